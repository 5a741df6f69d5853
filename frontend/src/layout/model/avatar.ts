// Where the header fetches the user's picture. The server names avatars by their own
// path (/uploads/avatars/…), which the host proxies as it stands: it must not be put
// under the API prefix.
export function avatarRequestUrl(address: string, origin: string): string {
  if (/^\/(uploads\/avatars|files)\/[^/]/.test(address)) return origin + address
  return address
}
