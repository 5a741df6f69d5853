import { createHmac, timingSafeEqual } from "node:crypto";

export type Claims = Record<string, unknown>;

const b64url = (buf: Buffer) => buf.toString("base64url");

export function signJwt(claims: Claims, key: Buffer): string {
  const header = b64url(Buffer.from(JSON.stringify({ alg: "HS256", typ: "JWT" })));
  const payload = b64url(Buffer.from(JSON.stringify(claims)));
  const sig = b64url(createHmac("sha256", key).update(`${header}.${payload}`).digest());
  return `${header}.${payload}.${sig}`;
}

const B64URL = /^[A-Za-z0-9_-]+$/;

// Returns the claims when the token is a well-formed HS256 JWT signed with key; null otherwise.
// Expiry is the caller's business (it depends on the simulated clock).
export function verifyJwt(token: string, key: Buffer): Claims | null {
  const parts = token.split(".");
  if (parts.length !== 3 || !parts.every((p) => B64URL.test(p))) return null;
  const [h, p, s] = parts;
  let header: unknown;
  let claims: unknown;
  try {
    header = JSON.parse(Buffer.from(h, "base64url").toString("utf8"));
    claims = JSON.parse(Buffer.from(p, "base64url").toString("utf8"));
  } catch {
    return null;
  }
  if (!isObject(header) || header.alg !== "HS256" || !isObject(claims)) return null;
  const expected = createHmac("sha256", key).update(`${h}.${p}`).digest();
  const given = Buffer.from(s, "base64url");
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
  return claims;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}
