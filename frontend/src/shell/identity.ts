// Client identity, fixed when the console is built.

export type Realm = 'BUSINESS' | 'ADMIN'

export const CLIENT_REALM: Realm = 'BUSINESS'

export const ADMIN_ROLES: readonly string[] = Object.freeze([
  'ROLE_SUPER_ADMIN',
  'ROLE_SYSTEM_ADMIN',
  'ROLE_PLATFORM_ADMIN',
])

export const CLIENT_PLATFORM: string = 'DESKTOP'

export const DESKTOP_VERSION = '0.2.118'

export const DESKTOP_MODE: boolean = CLIENT_PLATFORM === 'DESKTOP'

export const SYSTEM_NAME = 'Corvane运维 · 企业业务端'

/** Client fields of the login body; a non-desktop build sends "WEB" and no version. */
export function loginClientFields(): { clientPlatform: string; clientVersion?: string } {
  if (CLIENT_PLATFORM === 'DESKTOP') {
    return { clientPlatform: 'DESKTOP', clientVersion: DESKTOP_VERSION.trim() }
  }
  return { clientPlatform: 'WEB' }
}

export const STORAGE_PREFIX = 'corvane.' + CLIENT_REALM + ':'
