import { startSim } from "./server.js";

function intEnv(name: string): number | undefined {
  const v = process.env[name];
  if (v === undefined || v === "") return undefined;
  if (!/^\d+$/.test(v)) {
    process.stderr.write(`platform-sim: ${name} must be a whole number\n`);
    process.exit(2);
  }
  return Number(v);
}

const arg = process.argv[2];
if (arg !== undefined && !/^\d+$/.test(arg)) {
  process.stderr.write("usage: node dist/main.js [PORT]\n");
  process.exit(2);
}
const port = arg !== undefined ? Number(arg) : intEnv("PORT") ?? 0;

try {
  const running = await startSim({
    port,
    jwtKey: process.env.SIM_JWT_KEY || undefined,
    accessTtlSec: intEnv("SIM_ACCESS_TTL"),
    refreshTtlSec: intEnv("SIM_REFRESH_TTL"),
    previewTtlSec: intEnv("SIM_PREVIEW_TTL"),
  });
  process.stdout.write(`platform-sim: listening ${running.url}\n`);
  const stop = () => void running.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
} catch (e) {
  process.stderr.write(`platform-sim: ${(e as Error).message}\n`);
  process.exit(1);
}
