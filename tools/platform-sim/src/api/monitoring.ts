import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { contentDisposition, serveBytes } from "../core/files.js";
import { pageOf, pageRequest } from "../core/http.js";
import { Router } from "../core/router.js";
import type { Alert, MnBinding, Station } from "../seed/data.js";
import {
  DAY,
  HOUR,
  MINUTE,
  TYPES,
  TYPE_ALIASES,
  dataFrame,
  factorByCode,
  factorsOf,
  frame,
  gridTimes,
  hj212State,
  normalizeFlag,
  originalRecords,
  packetAt,
  packetFlags,
  type ExportJob,
  type Hj212State,
  type HistoryAlert,
  type Recipient,
  type Rule,
} from "../seed/hj212.js";
import { permissionsFor } from "../seed/menus.js";
import { HANDLED, Reply, type Ctx, type Principal } from "../sim.js";
import { CHANNELS } from "./notifications.js";
import { stationName, stationScope } from "./scope.js";

const H = "/hj212-service";
// Access passwords never leave the service: frames are shown and exported with it masked.
const MASKED = "******";
const str = (v: unknown) => (typeof v === "string" ? v.trim() : "");
const stateOf = (ctx: Ctx): Hj212State => hj212State(ctx.sim.data, ctx.sim.clock.now());

function requirePermission(p: Principal, permission: string): void {
  if (!permissionsFor(p.user.roles).includes(permission)) fail("ACCESS_DENIED");
}

function parseTime(raw: string | null, label: string): number {
  if (!raw || !/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{1,3})?$/.test(raw)) fail("BAD_REQUEST", `${label}格式应为 YYYY-MM-DD HH:mm:ss`);
  const t = Date.parse(`${raw!.replace(" ", "T")}+08:00`);
  if (Number.isNaN(t)) fail("BAD_REQUEST", `${label}无效`);
  return t;
}

const stationOf = (ctx: Ctx, b: MnBinding): Station | undefined => ctx.sim.data.stations.find((s) => s.stationCode === b.stationCode);

/** MNs bound to stations the caller may see. */
function visibleBindings(ctx: Ctx): MnBinding[] {
  const { codes } = stationScope(ctx);
  return ctx.sim.data.mnBindings.filter((b) => b.stationCode && codes.has(b.stationCode));
}

function visibleBinding(ctx: Ctx, mn: string | null): MnBinding {
  if (!mn) fail("BAD_REQUEST", "缺少MN号");
  const { codes } = stationScope(ctx);
  const b = ctx.sim.data.mnBindings.find((x) => x.mnNumber === mn);
  if (!b) fail("RESOURCE_NOT_FOUND", "MN号不存在");
  if (!b!.stationCode || !codes.has(b!.stationCode)) fail("STATION_ACCESS_DENIED");
  return b!;
}

function typeName(raw: string | null): string {
  const name = TYPE_ALIASES[raw ?? ""] ?? raw ?? "";
  if (!TYPES[name]) fail("BAD_REQUEST", "数据类型无效");
  return name;
}

export function registerMonitoring(r: Router<Ctx>): void {
  registerData(r);
  registerExports(r);
  registerCommands(r);
  registerAlerts(r);
}

// ---- typed data, CN2013 records and raw messages -------------------------------------------

function registerData(r: Router<Ctx>): void {
  r.get(`${H}/time-range-data`, (ctx) => {
    const q = ctx.query;
    const b = visibleBinding(ctx, q.get("mnNumber"));
    const name = typeName(q.get("dataType"));
    const type = TYPES[name];
    const start = parseTime(q.get("startTime"), "开始时间");
    const end = Math.min(parseTime(q.get("endTime"), "结束时间"), ctx.sim.clock.now());
    if (start > end) fail("BAD_REQUEST", "开始时间不能晚于结束时间");
    const pageNo = Number(q.get("page") ?? "1");
    const pageSize = Number(q.get("pageSize") ?? "20");
    if (!Number.isInteger(pageNo) || pageNo < 1 || !Number.isInteger(pageSize) || pageSize < 1 || pageSize > 1000) fail("BAD_REQUEST", "分页参数无效");
    const flags = (q.get("flagValues") ?? "").split(",").map(normalizeFlag).filter(Boolean);
    const station = stationOf(ctx, b);
    const grid = gridTimes(type, start, end);
    let data: Record<string, unknown>[];
    let total: number;
    if (flags.length) {
      // Filtering needs every packet of the range; ranges are bounded by the console.
      const wanted = new Set(flags);
      const all: Record<string, unknown>[] = [];
      for (let t = grid.last; t >= grid.first && all.length < 50_000; t -= type.ms) {
        const p = packetAt(b, station, name, t);
        if (packetFlags(p).some((x) => wanted.has(x))) all.push(p);
      }
      total = all.length;
      data = all.slice((pageNo - 1) * pageSize, pageNo * pageSize);
    } else {
      total = grid.count;
      data = [];
      for (let i = (pageNo - 1) * pageSize; i < Math.min(total, pageNo * pageSize); i++) data.push(packetAt(b, station, name, grid.last - i * type.ms));
    }
    return { mnNumber: b.mnNumber, dataType: name, data, pagination: { totalCount: total, currentPage: pageNo, pageSize, currentCount: data.length, hasNext: pageNo * pageSize < total } };
  });

  const latest = (ctx: Ctx, limit: number) => {
    const b = visibleBinding(ctx, ctx.query.get("mnNumber"));
    const now = Math.floor(ctx.sim.clock.now() / MINUTE) * MINUTE;
    return Array.from({ length: limit }, (_, i) => packetAt(b, stationOf(ctx, b), "REALTIME", now - i * MINUTE));
  };
  r.get(`${H}/latest-realtime`, (ctx) => latest(ctx, 1));
  r.get(`${H}/latest`, (ctx) => latest(ctx, 1));
  r.get(`${H}/factor-timeseries`, (ctx) => {
    const raw = ctx.query.get("limit") ?? "100";
    if (!/^\d{1,4}$/.test(raw) || Number(raw) < 1 || Number(raw) > 1000) fail("BAD_REQUEST", "数量参数无效");
    const wanted = str(ctx.query.get("monitoringFactors")).toLowerCase();
    const packets = latest(ctx, Number(raw));
    if (!wanted) return packets;
    return packets.map((p) => ({ ...p, factorItems: (p.factorItems as Record<string, unknown>[] | undefined)?.filter((it) => String(it.monitoringFactors).toLowerCase() === wanted) }));
  });

  r.get(`${H}/original-monitoring`, (ctx) => {
    const b = visibleBinding(ctx, ctx.query.get("mnNumber"));
    const start = parseTime(ctx.query.get("startTime"), "开始时间");
    const end = Math.min(parseTime(ctx.query.get("endTime"), "结束时间"), ctx.sim.clock.now() + 1);
    if (end - start > 31 * DAY) fail("BAD_REQUEST", "原始监测查询最长 31 天");
    const factor = str(ctx.query.get("factorCode")).toLowerCase();
    const items = originalRecords(b, stationOf(ctx, b), start, end).filter(
      (x) => !factor || String(x.factorCode).toLowerCase() === factor || String(x.sourceCode).toLowerCase() === factor,
    );
    return pageOf(items, pageRequest(ctx.query));
  });

  r.get(`${H}/raw-messages`, (ctx) => {
    const req = pageRequest(ctx.query);
    const mn = str(ctx.query.get("mnNumber"));
    const cn = str(ctx.query.get("commandNumber"));
    const iso = (name: string) => {
      const raw = ctx.query.get(name);
      if (raw === null || raw === "") return null;
      const t = Date.parse(raw);
      if (Number.isNaN(t) || !/T/.test(raw)) fail("BAD_REQUEST", "时间格式应为 ISO 8601");
      return t;
    };
    const now = ctx.sim.clock.now();
    const end = Math.min(iso("endTime") ?? now, now);
    const start = Math.max(iso("startTime") ?? end - 2 * HOUR, end - DAY);
    const items: Record<string, unknown>[] = [];
    for (const b of visibleBindings(ctx).filter((x) => !mn || x.mnNumber.includes(mn))) {
      const station = stationOf(ctx, b);
      for (const name of ["REALTIME", "MINUTE", "HOURLY"]) {
        const type = TYPES[name];
        if (cn && cn !== type.cn) continue;
        const grid = gridTimes(type, start - 5000, end - 5000);
        for (let t = grid.last; t >= grid.first; t -= type.ms) {
          items.push({
            id: `${b.mnNumber.slice(-6)}${type.cn}${Math.round(t / 1000)}`, mnNumber: b.mnNumber, systemType: station?.stationType === "GAS" ? "31" : "32",
            commandNumber: type.cn, receivedAt: new Date(t + 5000).toISOString(), rawMessage: dataFrame(b, station, name, t, MASKED), t,
          });
        }
      }
    }
    items.sort((a, b) => (b.t as number) - (a.t as number));
    return pageOf(items.map(({ t: _t, ...rest }) => rest), req);
  });
}

// ---- CSV export jobs -------------------------------------------------------------------------

const SOURCES = ["REALTIME", "MINUTE", "HOURLY", "DAILY", "STATUS", "CHECK", "ORIGINAL", "RAW"];
const MAX_ROWS = 200_000;
const RETENTION = 2 * HOUR;

function csvCell(v: unknown): string {
  const s = v === null || v === undefined ? "" : typeof v === "string" ? v : JSON.stringify(v);
  return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

function buildCsv(ctx: Ctx, job: ExportJob, bindings: MnBinding[], start: number, end: number): { csv: string; rows: number } | { error: string } {
  const req = job.request;
  const sources = req.sources as string[];
  const factorCodes = new Set((req.factorCodes as string[]).map((x) => x.toLowerCase()));
  const flags = new Set((req.flags as string[]).map(normalizeFlag));
  const abnormalOnly = req.abnormalOnly === true;
  const commandNumber = str(req.commandNumber);
  const lines = ["来源,MN,站点编码,站点名称,时间,命令号,因子编码,业务因子,因子名称,数值字段,数值,单位,标记,扩展字段JSON,原报文编号"];
  const keepFlag = (flag: string) => (!flags.size || flags.has(flag)) && (!abnormalOnly || (flag !== "" && flag !== "N"));
  const keepFactor = (code: string, business: string) => !factorCodes.size || factorCodes.has(code.toLowerCase()) || factorCodes.has(business.toLowerCase());
  for (const b of bindings) {
    const station = stationOf(ctx, b);
    const name = station?.stationName ?? "";
    for (const source of sources) {
      if (source === "RAW") {
        for (const t0 of [TYPES.REALTIME, TYPES.MINUTE, TYPES.HOURLY]) {
          if (commandNumber && commandNumber !== t0.cn) continue;
          const grid = gridTimes(t0, start - 5000, end - 5001);
          if (grid.count > MAX_ROWS) return { error: "导出行数超过上限，请缩小时间范围" };
          const typeName = Object.keys(TYPES).find((k) => TYPES[k] === t0)!;
          for (let t = grid.first; t <= grid.last; t += t0.ms) {
            lines.push(["RAW", b.mnNumber, b.stationCode, name, beijingText(t + 5000), t0.cn, "", "", "", "", "", "", "", dataFrame(b, station, typeName, t, MASKED).trim(), ""].map(csvCell).join(","));
          }
        }
        continue;
      }
      if (source === "ORIGINAL") {
        for (const rec of originalRecords(b, station, start, end).reverse()) {
          const flag = normalizeFlag(rec.flag);
          if (!keepFactor(String(rec.sourceCode), String(rec.factorCode)) || !keepFlag(flag)) continue;
          lines.push(["ORIGINAL", b.mnNumber, b.stationCode, name, rec.dataTime, "2013", rec.sourceCode, rec.factorCode, rec.factorName, "rtd", rec.monitoringValue, (rec.units as any).rtd.symbol ?? "", flag, rec.fields, rec.rawMessageId].map(csvCell).join(","));
        }
        continue;
      }
      const type = TYPES[source];
      const grid = gridTimes(type, start, end - 1);
      if (grid.count * factorsOf(station).length > MAX_ROWS) return { error: "导出行数超过上限，请缩小时间范围" };
      for (let t = grid.first; t <= grid.last; t += type.ms) {
        const p = packetAt(b, station, source, t);
        const entries: [string, Record<string, unknown>][] = Array.isArray(p.factorItems)
          ? (p.factorItems as Record<string, unknown>[]).map((it) => [String(it.sourceCode), it])
          : Object.entries(p.factors as Record<string, Record<string, unknown>>).map(([code, v]) => [code, { sourceCode: code, monitoringFactors: code, factorName: v.factorName, values: v, units: {} }]);
        for (const [code, it] of entries) {
          const values = it.values as Record<string, unknown>;
          const flag = normalizeFlag(values.flag);
          if (!keepFactor(code, String(it.monitoringFactors)) || !keepFlag(flag)) continue;
          const field = ["rtd", "avg", "samplerd", "rs"].find((k) => values[k] !== undefined) ?? "rtd";
          const unit = ((it.units as Record<string, { symbol?: string | null }>)?.[field]?.symbol ?? (values.unit as string | undefined) ?? "") || "";
          lines.push([source, b.mnNumber, b.stationCode, name, p.dataTime, TYPES[source].cn, code, it.monitoringFactors, it.factorName, field, values[field], unit, flag, values, p.rawMessageId].map(csvCell).join(","));
        }
      }
    }
  }
  // The byte order mark lets spreadsheet programs read the file as UTF-8.
  return { csv: "\ufeff" + lines.join("\r\n") + "\r\n", rows: lines.length - 1 };
}

function jobView(job: ExportJob, now: number) {
  const running = job.status === "RUNNING";
  const progress = running ? Math.min(job.totalRows, Math.floor((job.totalRows * (now - job.createdAt)) / Math.max(1, job.readyAt - job.createdAt))) : job.rowCount;
  return { id: job.id, fileName: job.fileName, status: job.status, rowCount: progress, error: job.error };
}

function registerExports(r: Router<Ctx>): void {
  // Jobs finish a moment after they are created; expired files are removed.
  const settle = (ctx: Ctx) => {
    const s = stateOf(ctx);
    const now = ctx.sim.clock.now();
    s.exports = s.exports.filter((j) => now - j.createdAt < RETENTION);
    for (const j of s.exports) {
      if (j.status === "RUNNING" && now >= j.readyAt) {
        j.status = j.error ? "FAILED" : "COMPLETED";
        j.rowCount = j.error ? 0 : j.totalRows;
      }
    }
    return s;
  };
  const own = (ctx: Ctx) => {
    const p = ctx.auth();
    return { p, jobs: settle(ctx).exports.filter((j) => j.ownerUserCode === p.user.userCode) };
  };

  r.get(`${H}/exports`, (ctx) => {
    const { jobs } = own(ctx);
    const now = ctx.sim.clock.now();
    return jobs.slice().sort((a, b) => b.createdAt - a.createdAt).map((j) => jobView(j, now));
  });

  r.post(`${H}/exports`, async (ctx) => {
    const { p, jobs } = own(ctx);
    const body = await ctx.object();
    const sources = Array.isArray(body.sources) ? body.sources.map(str) : [];
    if (!sources.length || sources.some((x) => !SOURCES.includes(x))) fail("VALIDATION_FAILED", "请选择有效的数据类型");
    if (jobs.filter((j) => j.status === "RUNNING").length >= 1) fail("BUSINESS_RULE_VIOLATION", "已有导出任务正在生成，请稍后再试");
    const visible = visibleBindings(ctx);
    const wanted = Array.isArray(body.mnNumbers) ? body.mnNumbers.map(str).filter(Boolean) : [];
    for (const mn of wanted) if (!visible.some((b) => b.mnNumber === mn)) fail("STATION_ACCESS_DENIED");
    let bindings = wanted.length ? visible.filter((b) => wanted.includes(b.mnNumber)) : visible;
    const stationCode = str(body.stationCode);
    if (stationCode) bindings = bindings.filter((b) => b.stationCode === stationCode);
    const now = ctx.sim.clock.now();
    let start: number;
    let end: number;
    const hasRange = body.startTime !== undefined || body.endTime !== undefined;
    if (hasRange) {
      start = parseTime(typeof body.startTime === "string" ? body.startTime : null, "开始时间");
      end = parseTime(typeof body.endTime === "string" ? body.endTime : null, "结束时间");
      if (start >= end) fail("VALIDATION_FAILED", "开始时间必须早于结束时间");
    } else {
      // "All history": what this simulated platform keeps.
      end = now;
      start = now - 3 * DAY;
    }
    end = Math.min(end, now + 1);
    const onlyRaw = sources.length === 1 && sources[0] === "RAW";
    const request = {
      sources, mnNumbers: wanted, stationCode: stationCode || null, startTime: hasRange ? body.startTime : null, endTime: hasRange ? body.endTime : null,
      factorCodes: sources.includes("RAW") ? [] : (Array.isArray(body.factorCodes) ? body.factorCodes.map(str).filter(Boolean) : []),
      flags: sources.includes("RAW") ? [] : (Array.isArray(body.flags) ? body.flags.map(normalizeFlag).filter(Boolean) : []),
      abnormalOnly: sources.includes("RAW") ? false : body.abnormalOnly === true,
      commandNumber: onlyRaw ? str(body.commandNumber) || null : null,
    };
    if (request.commandNumber && !/^\d{4}$/.test(request.commandNumber)) fail("VALIDATION_FAILED", "命令号应为四位数字");
    const s = stateOf(ctx);
    const id = ++s.nextId;
    const job: ExportJob = {
      id, ownerUserCode: p.user.userCode, fileName: `HJ212导出_${beijingText(now).replace(/[- :]/g, "")}_${id}.csv`, status: "RUNNING",
      rowCount: 0, totalRows: 0, createdAt: now, readyAt: now + 3000, error: null, csv: null, request,
    };
    const built = buildCsv(ctx, job, bindings, start, end);
    if ("error" in built) job.error = built.error;
    else {
      job.csv = built.csv;
      job.totalRows = built.rows;
    }
    s.exports.push(job);
    return new Reply(jobView(job, now), { message: "导出任务已创建" });
  });

  r.get(`${H}/exports/:id/download`, (ctx) => {
    const { jobs } = own(ctx);
    const job = jobs.find((j) => String(j.id) === ctx.params.id);
    if (!job) fail("RESOURCE_NOT_FOUND", "导出文件不存在或已过期");
    if (job!.status !== "COMPLETED" || !job!.csv) fail("INVALID_WORKFLOW_STATE", "导出文件尚未生成");
    serveBytes(ctx.req, ctx.res, Buffer.from(job!.csv!, "utf8"), "text/csv;charset=UTF-8", { "Content-Disposition": contentDisposition("attachment", job!.fileName), "Cache-Control": "no-store" });
    return HANDLED;
  });

  r.delete(`${H}/exports/:id`, (ctx) => {
    const { jobs } = own(ctx);
    const job = jobs.find((j) => String(j.id) === ctx.params.id);
    if (!job) fail("RESOURCE_NOT_FOUND", "导出任务不存在或已过期");
    const s = stateOf(ctx);
    s.exports = s.exports.filter((j) => j !== job);
    return new Reply(null, { message: job!.status === "RUNNING" ? "导出任务已取消" : "导出文件已删除" });
  });
}

// ---- quick commands ------------------------------------------------------------------------------

interface CommandDef {
  id: string;
  name: string;
  cn: string;
  category: string;
  confirm?: string;
  fields: Record<string, unknown>[];
  expectsData?: boolean;
}

const FACTOR_OPTIONS = [
  { value: "w01018", label: "化学需氧量（w01018）", scope: "analyser-cod" },
  { value: "w21003", label: "氨氮（w21003）", scope: "analyser-nh3n" },
  { value: "w21011", label: "总磷（w21011）", scope: "analyser-tp" },
  { value: "a21026", label: "二氧化硫（a21026）", scope: "analyser-cems" },
];
const TIME_RANGE = [
  { key: "BeginTime", label: "开始时间", type: "datetime", required: false },
  { key: "EndTime", label: "结束时间", type: "datetime", required: false },
];

const COMMANDS: CommandDef[] = [
  { id: "get-realtime", name: "提取实时数据", cn: "2011", category: "data-fetch", fields: [], expectsData: true },
  { id: "get-hourly", name: "提取小时数据", cn: "2061", category: "data-fetch", fields: TIME_RANGE, expectsData: true },
  { id: "get-original", name: "提取原始监测数据", cn: "2013", category: "data-fetch", fields: TIME_RANGE, expectsData: true },
  { id: "get-time", name: "提取现场机时间", cn: "1011", category: "sync", fields: [{ key: "PolId", label: "监测因子", type: "select", required: false, options: FACTOR_OPTIONS }] },
  { id: "set-time", name: "设置现场机时间", cn: "1012", category: "sync", confirm: "将以所选时间校准现场机时钟，确认下发？", fields: [{ key: "SystemTime", label: "系统时间", type: "datetime", required: true }] },
  {
    id: "get-info", name: "提取现场机信息", cn: "3020", category: "sync", fields: [
      { key: "PolId", label: "监测因子", type: "select", required: false, options: FACTOR_OPTIONS },
      { key: "InfoId", label: "信息编码", type: "select", required: true, dependsOn: "PolId", options: [
        { value: "i11001", label: "数采仪时间", group: "整机信息", scope: "unit" },
        { value: "i11003", label: "数采仪软件版本", group: "整机信息", scope: "unit" },
        { value: "i12001", label: "工作状态", group: "仪表状态", scope: "instrument" },
        { value: "i12003", label: "报警代码", group: "仪表状态", scope: "instrument" },
        { value: "i13004", label: "消解温度", group: "仪器参数", scope: "analyser-cod" },
        { value: "i13005", label: "消解时长", group: "仪器参数", scope: "analyser-cod" },
        { value: "i13010", label: "测量量程", group: "仪器参数", scope: "analyser-nh3n" },
        { value: "i13011", label: "标气浓度", group: "仪器参数", scope: "analyser-cems" },
      ] },
    ],
  },
  { id: "set-interval", name: "设置实时数据间隔", cn: "1062", category: "interval", fields: [{ key: "RtdInterval", label: "上报间隔", type: "number", required: true, unit: "秒" }] },
  { id: "start-sampling", name: "启动即时采样", cn: "3012", category: "control", confirm: "即时采样将启动现场采样器并消耗试剂，确认下发？", fields: [{ key: "PolId", label: "监测因子", type: "select", required: true, options: FACTOR_OPTIONS }] },
];

const ACK_AFTER = 1500;
const DONE_AFTER = 4000;

function registerCommands(r: Router<Ctx>): void {
  r.get(`${H}/quick-commands`, (ctx) => (ctx.auth(), COMMANDS.map(({ expectsData: _e, ...c }) => c)));

  r.post(`${H}/quick-commands/execute`, async (ctx) => {
    ctx.auth();
    const body = await ctx.object();
    const command = COMMANDS.find((c) => c.id === body.commandId);
    if (!command) fail("VALIDATION_FAILED", "指令不存在");
    const mns = Array.isArray(body.mnNumbers) ? body.mnNumbers.map(str).filter(Boolean) : [];
    if (!mns.length) fail("VALIDATION_FAILED", "请选择站点");
    const params = body.params && typeof body.params === "object" && !Array.isArray(body.params) ? (body.params as Record<string, unknown>) : {};
    for (const field of command!.fields) {
      const v = params[field.key as string];
      if (field.required && (v === undefined || v === "")) fail("VALIDATION_FAILED", `缺少参数 ${field.label}`);
      if (v !== undefined && typeof v !== "string") fail("VALIDATION_FAILED", `参数 ${field.label} 应为文本`);
      if (typeof v === "string" && field.type === "datetime" && !/^\d{14}$/.test(v)) fail("VALIDATION_FAILED", `参数 ${field.label} 格式应为 YYYYMMDDHHmmss`);
    }
    const visible = visibleBindings(ctx);
    const s = stateOf(ctx);
    const now = ctx.sim.clock.now();
    const results = mns.map((mn) => {
      const b = visible.find((x) => x.mnNumber === mn);
      if (!b) return { mnNumber: mn, sent: false, online: false, error: "无权访问该 MN 或 MN 不存在", qn: null, frame: null };
      const online = b.isEnabled;
      if (!online) return { mnNumber: mn, sent: false, online: false, error: "设备离线", qn: null, frame: null };
      s.qnSeq = (s.qnSeq + 1) % 1000;
      const qn = `${beijingText(now).replace(/[- :]/g, "")}${String(s.qnSeq).padStart(3, "0")}`;
      const station = stationOf(ctx, b);
      const cp = Object.entries(params).map(([k, v]) => `${k}=${v}`).join(";");
      const text = `QN=${qn};ST=${station?.stationType === "GAS" ? "31" : "32"};CN=${command!.cn};PW=******;MN=${mn};Flag=5;CP=&&${cp}&&`;
      // Gas analysers here refuse on-demand sampling.
      const rejected = command!.id === "start-sampling" && station?.stationType === "GAS";
      s.commands.set(qn, { qn, mnNumber: mn, commandId: command!.id, sentAt: now, expectsData: command!.expectsData === true, rejected });
      return { mnNumber: mn, sent: true, online: true, error: null, qn, frame: frame(text).trim() };
    });
    const sent = results.filter((x) => x.sent).length;
    const offline = results.filter((x) => !x.online).length;
    return { results, summary: { sent, offline, total: results.length } };
  });

  r.get(`${H}/quick-commands/status`, (ctx) => {
    ctx.auth();
    const qn = str(ctx.query.get("qn"));
    const s = stateOf(ctx);
    const sent = s.commands.get(qn);
    if (!sent || !visibleBindings(ctx).some((b) => b.mnNumber === sent.mnNumber)) return { status: "unknown" };
    const elapsed = ctx.sim.clock.now() - sent.sentAt;
    if (elapsed < ACK_AFTER) return { status: "unknown" };
    if (sent.rejected) return { status: "REJECTED", qnRtn: 3 };
    if (elapsed < DONE_AFTER) return { status: "ACKNOWLEDGED", qnRtn: 1 };
    const b = ctx.sim.data.mnBindings.find((x) => x.mnNumber === sent.mnNumber)!;
    const station = stationOf(ctx, b);
    const answer: Record<string, unknown> = { status: "COMPLETED", qnRtn: 1, exeRtn: 1, expectsData: sent.expectsData };
    if (sent.commandId === "get-time") answer.dataCp = `SystemTime=${beijingText(sent.sentAt + 1200).replace(/[- :]/g, "")}`;
    if (sent.commandId === "get-info") answer.dataCp = "i11001=20240501083000;i12001=0";
    if (sent.expectsData) {
      const t = Math.floor(sent.sentAt / MINUTE) * MINUTE;
      if (sent.commandId === "get-original") {
        const records = originalRecords(b, station, sent.sentAt - 6 * HOUR, sent.sentAt);
        answer.dataStatus = records.length ? "COMPLETED_WITH_DATA" : "COMPLETED_EMPTY";
        answer.dataCount = records.length ? 1 : 0;
        answer.persistedRowCount = records.length;
      } else {
        const raw = [dataFrame(b, station, sent.commandId === "get-hourly" ? "HOURLY" : "REALTIME", sent.commandId === "get-hourly" ? Math.floor(t / HOUR) * HOUR : t, MASKED)].map((x) => x.trim());
        answer.dataStatus = "COMPLETED_WITH_DATA";
        answer.dataCount = raw.length;
        answer.persistedRowCount = factorsOf(station).length;
        answer.dataRaw = raw;
        answer.dataCp = raw[0].slice(raw[0].indexOf("CP=&&") + 5, raw[0].lastIndexOf("&&"));
      }
    }
    return answer;
  });
}

// ---- alerts, rules, recipients, station switches ---------------------------------------------------

const LEVEL: Record<Alert["level"], "WARNING" | "ALERT"> = { WARNING: "WARNING", ALARM: "ALERT" };

function alertView(ctx: Ctx, a: Alert) {
  const extra = stateOf(ctx).alertExtras.get(a.id);
  const factor = factorByCode(a.factorCode);
  return {
    id: a.id, ruleId: extra?.ruleId ?? null, mnNumber: a.mn,
    monitoringFactors: factor?.business ?? a.factorCode, alertType: extra?.alertType ?? "THRESHOLD_EXCEED",
    alertLevel: LEVEL[a.level], actualValue: a.value, thresholdValue: a.threshold, status: a.state, message: a.message,
    requireManualConfirm: a.requireManualConfirm, isAcknowledged: extra?.isAcknowledged ?? a.state === "ACKNOWLEDGED",
    acknowledgedAt: extra?.acknowledgedAt ?? null, acknowledgeNote: extra?.acknowledgeNote ?? null,
    dataPacketId: `${a.mn}-REALTIME-${Math.floor(Date.parse(`${a.createTime.replace(" ", "T")}+08:00`) / MINUTE)}`, dataTime: a.createTime,
    createdAt: a.createTime, updatedAt: extra?.updatedAt ?? null, lastOperator: extra?.lastOperator ?? null,
  };
}

/** An ended alert kept only in the history, as answered. */
function historyView(h: HistoryAlert) {
  return {
    id: h.id, ruleId: h.ruleId, mnNumber: h.mnNumber, monitoringFactors: h.monitoringFactors, alertType: h.alertType,
    alertLevel: h.alertLevel, actualValue: h.actualValue, thresholdValue: h.thresholdValue, status: h.status, message: h.message,
    requireManualConfirm: h.requireManualConfirm, isAcknowledged: h.isAcknowledged, acknowledgedAt: null, acknowledgeNote: null,
    dataPacketId: null, dataTime: h.createdAt, createdAt: h.createdAt, updatedAt: h.updatedAt, lastOperator: h.lastOperator,
  };
}

function ruleView(rule: Rule) {
  return {
    id: rule.id, stationCode: rule.stationCode, deviceCode: rule.deviceCode, mnNumber: rule.mnNumber, monitoringFactors: rule.monitoringFactors,
    dataType: rule.dataType, thresholdValue: rule.thresholdValue, thresholdLowerValue: rule.thresholdLowerValue, warningPercent: rule.warningPercent,
    alertLevel: rule.alertLevel, useDefaultRecipients: rule.useDefaultRecipients, isEnabled: rule.isEnabled, requireManualConfirm: rule.requireManualConfirm,
    spikeEnabled: rule.spikeEnabled, spikeMultiplier: rule.spikeMultiplier, spikeAbsoluteThreshold: rule.spikeAbsoluteThreshold,
    spikeExcludeStart: rule.spikeExcludeStart, spikeExcludeEnd: rule.spikeExcludeEnd, stagnationHours: rule.stagnationHours, description: rule.description,
  };
}

function recipientView(r: Recipient) {
  const out: Record<string, unknown> = {
    id: r.id, ruleId: r.ruleId, recipientType: r.recipientType, recipientCode: r.recipientCode ?? null, recipientRole: r.recipientRole ?? null,
    priority: r.priority, notificationChannels: r.notificationChannels, isEnabled: r.isEnabled,
  };
  if (r.recipientId !== undefined) out.recipientId = r.recipientId;
  return out;
}

const num = (v: unknown, label: string, opts: { min?: number; max?: number; optional?: boolean } = {}): number | null => {
  if ((v === null || v === undefined || v === "") && opts.optional) return null;
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() ? Number(v) : NaN;
  if (!Number.isFinite(n) || (opts.min !== undefined && n < opts.min) || (opts.max !== undefined && n > opts.max)) fail("VALIDATION_FAILED", `${label}无效`);
  return n;
};

function ruleFields(ctx: Ctx, body: Record<string, unknown>): { stationCode: string; deviceCode: string; mnNumber: string; monitoringFactors: string; [key: string]: unknown } {
  const { codes } = stationScope(ctx);
  const stationCode = str(body.stationCode);
  const mnNumber = str(body.mnNumber);
  if (!stationCode || !codes.has(stationCode)) fail("VALIDATION_FAILED", "企业端仅可配置本站点告警规则，请选择站点和有效 MN");
  if (!ctx.sim.data.mnBindings.some((b) => b.mnNumber === mnNumber && b.stationCode === stationCode)) fail("VALIDATION_FAILED", "企业端仅可配置本站点告警规则，请选择站点和有效 MN");
  const deviceCode = str(body.deviceCode);
  if (!ctx.sim.data.devices.some((d) => d.deviceCode === deviceCode && d.stationCode === stationCode)) fail("VALIDATION_FAILED", "请选择设备");
  const monitoringFactors = str(body.monitoringFactors);
  if (!monitoringFactors) fail("VALIDATION_FAILED", "请选择监测因子");
  const dataType = str(body.dataType) || "REALTIME";
  if (!["REALTIME", "MINUTE", "HOURLY", "DAILY"].includes(dataType)) fail("VALIDATION_FAILED", "请选择数据类型");
  const level = str(body.alertLevel) || "WARNING";
  if (!["WARNING", "ALERT"].includes(level)) fail("VALIDATION_FAILED", "请选择告警级别");
  const time = (v: unknown) => {
    const t = str(v);
    if (t && !/^([01]\d|2[0-3]):(00|30)$/.test(t)) fail("VALIDATION_FAILED", "排除时段应为半点时刻");
    return t;
  };
  return {
    stationCode, mnNumber, deviceCode, monitoringFactors, dataType,
    thresholdValue: num(body.thresholdValue, "上限"), thresholdLowerValue: num(body.thresholdLowerValue, "下限", { optional: true }),
    warningPercent: num(body.warningPercent, "预警百分比", { min: 1, max: 100 }), alertLevel: level,
    useDefaultRecipients: body.useDefaultRecipients !== false, isEnabled: body.isEnabled !== false, requireManualConfirm: body.requireManualConfirm !== false,
    spikeEnabled: body.spikeEnabled !== false, spikeMultiplier: num(body.spikeMultiplier, "突变倍数", { min: 1, optional: true }),
    spikeAbsoluteThreshold: num(body.spikeAbsoluteThreshold, "突变绝对阈值", { min: 0, optional: true }),
    spikeExcludeStart: time(body.spikeExcludeStart), spikeExcludeEnd: time(body.spikeExcludeEnd),
    stagnationHours: num(body.stagnationHours ?? 6, "停滞小时数", { min: 1, max: 72 }), description: str(body.description),
  };
}

function registerAlerts(r: Router<Ctx>): void {
  const openStates = new Set(["ACTIVE", "ACKNOWLEDGED"]);
  const findAlert = (ctx: Ctx) => {
    const { codes } = stationScope(ctx);
    const a = ctx.sim.data.alerts.find((x) => String(x.id) === ctx.params.id);
    if (!a) fail("RESOURCE_NOT_FOUND", "告警不存在");
    if (!codes.has(a!.stationCode)) fail("STATION_ACCESS_DENIED");
    return a!;
  };

  r.get(`${H}/alerts/records/active`, (ctx) => {
    const { codes } = stationScope(ctx);
    return ctx.sim.data.alerts.filter((a) => codes.has(a.stationCode) && openStates.has(a.state)).map((a) => alertView(ctx, a));
  });

  r.get(`${H}/alerts/records/history`, (ctx) => {
    const { codes } = stationScope(ctx);
    const q = ctx.query;
    const keyword = str(q.get("keyword")).toLowerCase();
    const stationCode = str(q.get("stationCode"));
    const status = str(q.get("status"));
    const level = str(q.get("level"));
    const from = str(q.get("createdFrom"));
    const to = str(q.get("createdTo"));
    // the station of an alert is that of its MN; the answered record does not carry it
    const ended = [
      ...ctx.sim.data.alerts.filter((a) => a.state === "RESOLVED").map((a) => ({ station: a.stationCode, view: alertView(ctx, a) })),
      ...stateOf(ctx).history.map((h) => ({ station: h.stationCode, view: historyView(h) })),
    ];
    const items = ended
      .filter((a) => codes.has(a.station))
      .filter((a) => !stationCode || a.station === stationCode)
      .map((a) => ({ ...a.view, stationName: stationName(ctx.sim, a.station) }))
      .filter((a) => !status || a.status === status)
      .filter((a) => !level || a.alertLevel === level)
      .filter((a) => !from || a.createdAt.slice(0, 10) >= from)
      .filter((a) => !to || a.createdAt.slice(0, 10) <= to)
      .filter((a) => !keyword || [a.mnNumber, a.message, a.stationName, a.monitoringFactors].some((t) => String(t ?? "").toLowerCase().includes(keyword)))
      .sort((a, b) => (a.createdAt < b.createdAt ? 1 : -1))
      .map(({ stationName: _name, ...record }) => record);
    return pageOf(items, pageRequest(q));
  });

  r.get(`${H}/alerts/records/:id`, (ctx) => alertView(ctx, findAlert(ctx)));

  r.post(`${H}/alerts/records/:id/acknowledge`, async (ctx) => {
    const p = ctx.auth();
    requirePermission(p, "HJ212_ALERT:handle");
    const a = findAlert(ctx);
    const body = await ctx.object();
    if (a.state !== "ACTIVE") fail("INVALID_WORKFLOW_STATE", "告警已确认或已解除");
    const extra = stateOf(ctx).alertExtras.get(a.id)!;
    a.state = "ACKNOWLEDGED";
    extra.isAcknowledged = true;
    extra.acknowledgedAt = beijingText(ctx.sim.clock.now());
    extra.acknowledgeNote = str(body.note).slice(0, 500) || null;
    extra.lastOperator = p.user.realName;
    extra.updatedAt = extra.acknowledgedAt;
    return new Reply(alertView(ctx, a), { message: "告警已确认" });
  });

  r.post(`${H}/alerts/records/:id/resolve`, (ctx) => {
    const p = ctx.auth();
    requirePermission(p, "HJ212_ALERT:handle");
    const a = findAlert(ctx);
    if (!openStates.has(a.state)) fail("INVALID_WORKFLOW_STATE", "告警已解除");
    const extra = stateOf(ctx).alertExtras.get(a.id)!;
    a.state = "RESOLVED";
    extra.lastOperator = p.user.realName;
    extra.updatedAt = beijingText(ctx.sim.clock.now());
    return new Reply(alertView(ctx, a), { message: "告警已解除" });
  });

  // Rules: the platform's global ones and those of the caller's stations.
  const visibleRules = (ctx: Ctx) => {
    const { codes } = stationScope(ctx);
    return stateOf(ctx).rules.filter((rule) => !rule.mnNumber || codes.has(rule.stationCode));
  };
  const ownRule = (ctx: Ctx, id: string) => {
    const rule = visibleRules(ctx).find((x) => String(x.id) === id);
    if (!rule) fail("RESOURCE_NOT_FOUND", "告警规则不存在");
    if (!rule!.mnNumber) fail("ACCESS_DENIED", "全局规则只读");
    return rule!;
  };

  r.get(`${H}/alerts/rules`, (ctx) => visibleRules(ctx).map((rule) => ruleView(rule)));
  r.post(`${H}/alerts/rules`, async (ctx) => {
    requirePermission(ctx.auth(), "HJ212_ALERT:handle");
    const fields = ruleFields(ctx, await ctx.object());
    const s = stateOf(ctx);
    const rule: Rule = { id: ++s.nextId, ...fields };
    s.rules.push(rule);
    return new Reply(ruleView(rule), { message: "规则创建成功" });
  });
  r.put(`${H}/alerts/rules/:id`, async (ctx) => {
    requirePermission(ctx.auth(), "HJ212_ALERT:handle");
    const rule = ownRule(ctx, ctx.params.id);
    Object.assign(rule, ruleFields(ctx, await ctx.object()));
    return new Reply(ruleView(rule), { message: "规则更新成功" });
  });
  r.delete(`${H}/alerts/rules/:id`, (ctx) => {
    requirePermission(ctx.auth(), "HJ212_ALERT:handle");
    const rule = ownRule(ctx, ctx.params.id);
    const s = stateOf(ctx);
    s.rules = s.rules.filter((x) => x !== rule);
    s.recipients = s.recipients.filter((x) => x.ruleId !== rule.id);
    return null;
  });

  r.get(`${H}/alerts/rules/:id/recipients`, (ctx) => {
    const rule = visibleRules(ctx).find((x) => String(x.id) === ctx.params.id);
    if (!rule) fail("RESOURCE_NOT_FOUND", "告警规则不存在");
    return stateOf(ctx).recipients.filter((x) => x.ruleId === rule!.id).sort((a, b) => Number(a.priority) - Number(b.priority)).map(recipientView);
  });
  r.post(`${H}/alerts/rules/:id/recipients`, async (ctx) => {
    requirePermission(ctx.auth(), "HJ212_ALERT:handle");
    const rule = ownRule(ctx, ctx.params.id);
    const body = await ctx.object();
    const type = str(body.recipientType);
    if (!["USER", "ROLE", "ALL"].includes(type)) fail("VALIDATION_FAILED", "接收人类型无效");
    const code = str(body.recipientCode);
    if (type === "USER" && !code) fail("VALIDATION_FAILED", "请输入用户编码");
    const role = str(body.recipientRole);
    if (type === "ROLE" && !["ROLE_OPERATOR", "ROLE_STATION_MANAGER", "ROLE_ENTERPRISE_MANAGER"].includes(role)) fail("VALIDATION_FAILED", "请选择角色");
    let channels: unknown;
    try {
      channels = JSON.parse(String(body.notificationChannels ?? ""));
    } catch {
      channels = null;
    }
    // Only channels enabled on this platform can carry a rule's notifications.
    if (!Array.isArray(channels) || !channels.length || channels.some((c) => !CHANNELS.includes(c))) fail("VALIDATION_FAILED", "请至少选择一种通知渠道");
    const s = stateOf(ctx);
    const recipient = {
      id: ++s.nextId, ruleId: rule.id, recipientType: type, recipientCode: type === "USER" ? code : null, recipientRole: type === "ROLE" ? role : null,
      priority: Math.trunc(Number(body.priority) || 0), notificationChannels: JSON.stringify(channels), isEnabled: body.isEnabled !== false,
    };
    s.recipients.push(recipient);
    return recipientView(recipient);
  });
  const ownRecipient = (ctx: Ctx) => {
    requirePermission(ctx.auth(), "HJ212_ALERT:handle");
    const recipient = stateOf(ctx).recipients.find((x) => String(x.id) === ctx.params.id);
    if (!recipient) fail("RESOURCE_NOT_FOUND", "接收人配置不存在");
    ownRule(ctx, String(recipient!.ruleId));
    return recipient!;
  };
  r.delete(`${H}/alerts/recipients/:id`, (ctx) => {
    const recipient = ownRecipient(ctx);
    const s = stateOf(ctx);
    s.recipients = s.recipients.filter((x) => x !== recipient);
    return null;
  });
  r.put(`${H}/alerts/recipients/:id/status`, async (ctx) => {
    const recipient = ownRecipient(ctx);
    const body = await ctx.object();
    if (typeof body.isEnabled !== "boolean") fail("VALIDATION_FAILED", "启用状态无效");
    recipient.isEnabled = body.isEnabled as boolean;
    recipient.updatedBy = str(body.updatedBy);
    return recipientView(recipient);
  });

  r.put(`${H}/alerts/stations/:stationCode/switch`, async (ctx) => {
    const p = ctx.auth();
    requirePermission(p, "HJ212_ALERT:handle");
    const { codes } = stationScope(ctx);
    if (!codes.has(ctx.params.stationCode)) fail("STATION_ACCESS_DENIED");
    const body = await ctx.object();
    if (typeof body.enabled !== "boolean") fail("VALIDATION_FAILED", "开关状态无效");
    stateOf(ctx).switches.set(ctx.params.stationCode, body.enabled as boolean);
    return { stationCode: ctx.params.stationCode, enabled: body.enabled, since: beijingText(ctx.sim.clock.now()) };
  });
}

/** The alert switch of a station as set on this platform (on unless turned off). */
export function stationAlertEnabled(ctx: Ctx, stationCode: string): boolean {
  return stateOf(ctx).switches.get(stationCode) ?? true;
}
