import type { IncomingMessage, ServerResponse } from "node:http";
import { ApiError } from "../core/errors.js";
import { serveBytes } from "../core/files.js";
import { gradientPng } from "../seed/files.js";
import type { Sim } from "../sim.js";

const HELP = `<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>帮助中心</title>
<style>body{font-family:sans-serif;margin:32px;color:#303133}h1{font-size:22px}li{margin:6px 0}</style></head>
<body><h1>Corvane 运维平台帮助中心</h1>
<ul><li>登录后在"工作台"查看待办、告警与预警。</li><li>台账写入前请先在站点打卡进站。</li><li>附件预览凭据 10 分钟内有效，过期后请重新打开。</li></ul>
</body></html>`;

const avatars = new Map<string, Buffer>();

// Files the platform serves outside the JSON services: help pages and user avatars.
export function serveStatic(sim: Sim, req: IncomingMessage, res: ServerResponse, path: string): void {
  if (req.method !== "GET" && req.method !== "HEAD") throw new ApiError("METHOD_NOT_ALLOWED");
  if (path === "/files/help/index.html") {
    serveBytes(req, res, Buffer.from(HELP, "utf8"), "text/html; charset=utf-8", { "Cache-Control": "public, max-age=300" });
    return;
  }
  const m = /^\/uploads\/avatars\/([A-Za-z0-9_-]+)\.png$/.exec(path);
  if (m && sim.userByCode(m[1])) {
    let png = avatars.get(m[1]);
    if (!png) {
      const n = Number(m[1].replace(/\D/g, "")) || 1;
      png = gradientPng(96, 96, [(n * 53) % 255, (n * 97) % 255, (n * 31) % 255]);
      avatars.set(m[1], png);
    }
    serveBytes(req, res, png, "image/png", { "Cache-Control": "public, max-age=3600" });
    return;
  }
  throw new ApiError("NOT_FOUND");
}
