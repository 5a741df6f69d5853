import { startSim, type RunningSim } from "../server.js";
import type { SimOptions } from "../sim.js";

export const PASSWORD = "Corvane@2024";

export interface Answer {
  status: number;
  headers: Headers;
  body: any;
  raw: Buffer;
}

export class Client {
  constructor(readonly sim: RunningSim) {}

  async call(method: string, path: string, opts: { body?: unknown; rawBody?: string; token?: string; headers?: Record<string, string>; realm?: string | null } = {}): Promise<Answer> {
    const headers: Record<string, string> = { ...(opts.headers ?? {}) };
    if (opts.realm !== null) headers["X-App-Client"] = opts.realm ?? "BUSINESS";
    if (opts.token) headers["Authorization"] = `Bearer ${opts.token}`;
    let body: string | undefined = opts.rawBody;
    if (opts.body !== undefined) {
      body = JSON.stringify(opts.body);
      headers["Content-Type"] ??= "application/json;charset=UTF-8";
    }
    const res = await fetch(this.sim.url + path, { method, headers, body });
    const raw = Buffer.from(await res.arrayBuffer());
    let parsed: unknown = undefined;
    if ((res.headers.get("content-type") ?? "").includes("json")) parsed = JSON.parse(raw.toString("utf8"));
    return { status: res.status, headers: res.headers, body: parsed, raw };
  }

  async login(username: string, realm = "BUSINESS", password = PASSWORD): Promise<{ accessToken: string; refreshToken: string; data: any }> {
    const a = await this.call("POST", "/api/auth-service/login", {
      realm,
      body: { username, password, clientType: realm, clientPlatform: "DESKTOP", clientVersion: "0.2.118" },
    });
    if (a.status !== 200) throw new Error(`login ${username} failed: ${a.status} ${JSON.stringify(a.body)}`);
    return { accessToken: a.body.data.accessToken, refreshToken: a.body.data.refreshToken, data: a.body.data };
  }

  control(method: string, path: string, body?: unknown) {
    return this.call(method, `/__sim${path}`, { body, realm: null });
  }
}

export async function withSim(opts: SimOptions, fn: (c: Client) => Promise<void>): Promise<void> {
  const sim = await startSim(opts);
  try {
    await fn(new Client(sim));
    // every answer of every test passed the record check (a drift also failed its request)
    if (sim.sim.recordProblems.length) throw new Error(`record drift:\n${sim.sim.recordProblems.join("\n")}`);
  } finally {
    await sim.close();
  }
}

export function claimsOf(token: string): Record<string, any> {
  return JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString("utf8"));
}
