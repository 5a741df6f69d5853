import type { IncomingMessage, ServerResponse } from "node:http";
import { ApiError, fail } from "./errors.js";

export const JSON_TYPE = "application/json;charset=UTF-8";
export const MAX_JSON_BYTES = 1 << 20;
export const MAX_UPLOAD_BYTES = 32 << 20;

export function successEnvelope(data: unknown, message = "操作成功", now = Date.now()) {
  return { code: 200, success: true, message, data: data === undefined ? null : data, timestamp: now };
}

export function errorEnvelope(err: ApiError, now = Date.now()) {
  return { code: err.code, success: false, errorCode: err.errorCode, message: err.message, data: null, timestamp: now };
}

export function sendJson(res: ServerResponse, status: number, body: unknown, extraHeaders: Record<string, string | string[]> = {}): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    "Content-Type": JSON_TYPE,
    "Content-Length": Buffer.byteLength(text),
    "Cache-Control": "no-store",
    ...extraHeaders,
  });
  res.end(text);
}

export function readRaw(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let failed = false;
    req.on("data", (chunk: Buffer) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(new ApiError("PAYLOAD_TOO_LARGE"));
        req.resume();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => {
      if (!failed) resolve(Buffer.concat(chunks));
    });
    req.on("error", (e) => {
      if (!failed) reject(e);
    });
  });
}

export function mediaType(header: string | undefined): string {
  return (header ?? "").split(";")[0].trim().toLowerCase();
}

// Reads a JSON request body. An empty body gives undefined; anything that is not JSON,
// or is sent with another declared type or encoding, is refused.
export async function readJson(req: IncomingMessage, limit = MAX_JSON_BYTES): Promise<unknown> {
  const encoding = (req.headers["content-encoding"] ?? "").trim();
  if (encoding !== "" && encoding !== "identity") fail("BAD_REQUEST", "不支持的请求内容编码");
  const raw = await readRaw(req, limit);
  if (raw.length === 0) return undefined;
  const type = mediaType(req.headers["content-type"]);
  if (type !== "application/json" && !type.endsWith("+json")) fail("BAD_REQUEST", "请求体必须是JSON格式");
  try {
    return JSON.parse(raw.toString("utf8"));
  } catch {
    return fail("BAD_REQUEST", "请求体不是有效的JSON");
  }
}

export interface UploadedFile {
  field: string;
  filename: string;
  contentType: string;
  data: Buffer;
}

export interface MultipartForm {
  files: UploadedFile[];
  fields: Record<string, string>;
}

// Minimal multipart/form-data reader, enough for the platform's single-file uploads.
export async function readMultipart(req: IncomingMessage): Promise<MultipartForm> {
  const header = req.headers["content-type"] ?? "";
  if (mediaType(header) !== "multipart/form-data") fail("BAD_REQUEST", "上传请求必须是multipart/form-data");
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(header);
  if (!m) fail("BAD_REQUEST", "上传请求缺少分隔符");
  const boundary = Buffer.from(`--${(m![1] ?? m![2]).trim()}`);
  const raw = await readRaw(req, MAX_UPLOAD_BYTES);
  const form: MultipartForm = { files: [], fields: {} };
  let pos = raw.indexOf(boundary);
  if (pos < 0) fail("BAD_REQUEST", "上传内容格式错误");
  for (;;) {
    pos += boundary.length;
    if (raw.subarray(pos, pos + 2).toString() === "--") break;
    if (raw.subarray(pos, pos + 2).toString() !== "\r\n") fail("BAD_REQUEST", "上传内容格式错误");
    pos += 2;
    const headerEnd = raw.indexOf("\r\n\r\n", pos);
    if (headerEnd < 0) fail("BAD_REQUEST", "上传内容格式错误");
    const headers = raw.subarray(pos, headerEnd).toString("utf8").split("\r\n");
    const next = raw.indexOf(Buffer.concat([Buffer.from("\r\n"), boundary]), headerEnd + 4);
    if (next < 0) fail("BAD_REQUEST", "上传内容格式错误");
    const body = raw.subarray(headerEnd + 4, next);
    let name = "";
    let filename: string | undefined;
    let type = "application/octet-stream";
    for (const line of headers) {
      const [key, ...rest] = line.split(":");
      const value = rest.join(":").trim();
      if (key.trim().toLowerCase() === "content-disposition") {
        name = /\bname="([^"]*)"/i.exec(value)?.[1] ?? "";
        filename = /\bfilename="([^"]*)"/i.exec(value)?.[1];
      } else if (key.trim().toLowerCase() === "content-type") {
        type = value;
      }
    }
    if (filename !== undefined) form.files.push({ field: name, filename, contentType: type, data: Buffer.from(body) });
    else form.fields[name] = body.toString("utf8");
    pos = next + 2;
  }
  return form;
}

export interface PageRequest {
  page: number;
  size: number;
}

function intParam(raw: string | null, fallback: number, min: number, max: number, label: string): number {
  if (raw === null || raw === "") return fallback;
  if (!/^\d+$/.test(raw)) fail("BAD_REQUEST", `分页参数${label}无效`);
  const n = Number(raw);
  if (n < min || n > max) fail("BAD_REQUEST", `分页参数${label}超出范围`);
  return n;
}

// page counts from 0 unless the service says otherwise; size 1-1000, default 20.
export function pageRequest(query: URLSearchParams, defaultSize = 20, firstPage = 0): PageRequest {
  return {
    page: intParam(query.get("page"), firstPage, firstPage, 1_000_000, "page") - firstPage,
    size: intParam(query.get("size"), defaultSize, 1, 1000, "size"),
  };
}

export function pageOf<T>(items: T[], req: PageRequest) {
  const totalElements = items.length;
  const totalPages = Math.ceil(totalElements / req.size);
  const content = items.slice(req.page * req.size, (req.page + 1) * req.size);
  return {
    content,
    totalElements,
    totalPages,
    number: req.page,
    size: req.size,
    numberOfElements: content.length,
    first: req.page === 0,
    last: req.page + 1 >= totalPages,
    empty: content.length === 0,
  };
}
