// A logout in progress: the server may already have revoked the tokens, so the
// requests of that session answer 401 before the session version moves on.
let endingVersion: number | null = null

export function markSessionEnding(version: number): void {
  endingVersion = version
}

export function isSessionEnding(currentVersion: number): boolean {
  return endingVersion !== null && endingVersion === currentVersion
}
