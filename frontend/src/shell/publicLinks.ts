// Addresses of this product's public web presence (deployment settings fixed at build time).

type Env = Record<string, string | boolean | undefined>

const setting = (env: Env, key: string): string => {
  const value = env[key]
  return typeof value === 'string' ? value.trim() : ''
}

/** The platform's public web console, used in share links. */
export function publicConsoleAddress(env: Env): string {
  const base = setting(env, 'VITE_PUBLIC_CONSOLE_URL') || 'https://ops.corvane.example/'
  return base.endsWith('/') ? base : base + '/'
}

export interface HelpLink {
  name: string
  url: string
}

/** The fast-entry help links: documentation, support and the video channel of this product. */
export function helpLinks(env: Env): HelpLink[] {
  const base = publicConsoleAddress(env)
  return [
    { name: '官方文档', url: setting(env, 'VITE_HELP_DOCS_URL') || base + 'help/docs/' },
    { name: '技术支持', url: setting(env, 'VITE_HELP_SUPPORT_URL') || base + 'help/support/' },
    { name: '哔哩哔哩', url: setting(env, 'VITE_HELP_VIDEO_URL') || base + 'help/videos/' },
  ]
}

export const PUBLIC_CONSOLE_ADDRESS = publicConsoleAddress(import.meta.env)
export const HELP_LINKS = helpLinks(import.meta.env)
