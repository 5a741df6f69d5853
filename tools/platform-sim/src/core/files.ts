import { createHash } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";

// Serves a byte buffer with single-range support; multiple ranges fall back to the whole body.
export function serveBytes(req: IncomingMessage, res: ServerResponse, data: Buffer, mime: string, extra: Record<string, string> = {}): void {
  const etag = `"${createHash("sha256").update(data).digest("hex").slice(0, 32)}"`;
  const headers: Record<string, string | number> = { "Content-Type": mime, "Accept-Ranges": "bytes", ETag: etag, ...extra };
  const head = req.method === "HEAD";
  const range = req.headers["range"];
  const ifRange = req.headers["if-range"];
  const size = data.length;
  if (range && (!ifRange || ifRange === etag)) {
    const m = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
    if (m && (m[1] !== "" || m[2] !== "")) {
      let start: number;
      let end: number;
      if (m[1] === "") {
        const suffix = Number(m[2]);
        start = Math.max(0, size - suffix);
        end = size - 1;
        if (suffix === 0) start = size;
      } else {
        start = Number(m[1]);
        end = m[2] === "" ? size - 1 : Math.min(Number(m[2]), size - 1);
      }
      if (start >= size || start > end) {
        res.writeHead(416, { ...headers, "Content-Range": `bytes */${size}`, "Content-Length": 0 });
        res.end();
        return;
      }
      const part = data.subarray(start, end + 1);
      res.writeHead(206, { ...headers, "Content-Range": `bytes ${start}-${end}/${size}`, "Content-Length": part.length });
      res.end(head ? undefined : part);
      return;
    }
  }
  res.writeHead(200, { ...headers, "Content-Length": size });
  res.end(head ? undefined : data);
}

export function contentDisposition(kind: "inline" | "attachment", name: string): string {
  const ascii = name.replace(/[^\x20-\x7e]|["\\]/g, "_");
  return `${kind}; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(name)}`;
}

// Every cookie pair of all Cookie header lines, in order.
export function cookiePairs(req: IncomingMessage): { name: string; value: string }[] {
  const out: { name: string; value: string }[] = [];
  for (const line of req.headersDistinct["cookie"] ?? []) {
    for (const piece of line.split(";")) {
      const i = piece.indexOf("=");
      if (i <= 0) continue;
      out.push({ name: piece.slice(0, i).trim(), value: piece.slice(i + 1).trim() });
    }
  }
  return out;
}
