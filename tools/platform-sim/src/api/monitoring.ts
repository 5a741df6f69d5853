import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { Router } from "../core/router.js";
import type { MnBinding, Station } from "../seed/data.js";
import { Reply, type Ctx, type Sim } from "../sim.js";
import { accessibleStations, stationName, stationScope } from "./scope.js";

interface Factor { code: string; business: string; name: string; unit: string | null; base: number; spread: number }

const WATER: Factor[] = [
  { code: "w01018", business: "COD", name: "化学需氧量", unit: "mg/L", base: 32, spread: 12 },
  { code: "w21003", business: "NH3N", name: "氨氮", unit: "mg/L", base: 2.1, spread: 1.5 },
  { code: "w21011", business: "TP", name: "总磷", unit: "mg/L", base: 0.28, spread: 0.15 },
  { code: "w01001", business: "PH", name: "pH值", unit: null, base: 7.2, spread: 0.5 },
];
const GAS: Factor[] = [
  { code: "a21026", business: "SO2", name: "二氧化硫", unit: "mg/m³", base: 120, spread: 60 },
  { code: "a21002", business: "NOX", name: "氮氧化物", unit: "mg/m³", base: 85, spread: 30 },
  { code: "a34013", business: "DUST", name: "颗粒物", unit: "mg/m³", base: 6, spread: 3 },
];

const INTERVAL: Record<string, { ms: number; cn: string; field: string }> = {
  REALTIME: { ms: 60_000, cn: "2011", field: "rtd" },
  MINUTE: { ms: 600_000, cn: "2051", field: "avg" },
  HOUR: { ms: 3_600_000, cn: "2061", field: "avg" },
  DAY: { ms: 86_400_000, cn: "2031", field: "avg" },
};

type Binding = MnBinding;

const bindingsOf = (sim: Sim): Binding[] => sim.data.mnBindings;

function factorsFor(station: Station | undefined): Factor[] {
  return station?.stationType === "GAS" ? GAS : WATER;
}

// Deterministic pseudo-measurement for an MN, factor and instant.
function value(mn: string, f: Factor, t: number): number {
  let h = 2166136261;
  for (const ch of `${mn}|${f.code}|${Math.floor(t / 60_000)}`) h = Math.imul(h ^ ch.charCodeAt(0), 16777619);
  const wave = Math.sin(t / 3_600_000 / 3) * 0.5 + ((h >>> 0) % 1000) / 2000;
  return Math.round((f.base + f.spread * (wave - 0.5)) * 100) / 100;
}

function unitDef(f: Factor) {
  return f.unit ? { symbol: f.unit, status: "KNOWN" } : { symbol: null, status: "DIMENSIONLESS" };
}

function packet(sim: Sim, b: Binding, dataType: string, t: number) {
  const station = sim.data.stations.find((s) => s.stationCode === b.stationCode);
  const iv = INTERVAL[dataType];
  const factorItems = factorsFor(station).map((f) => {
    const v = value(b.mnNumber, f, t);
    const values: Record<string, unknown> = { flag: "N" };
    const units: Record<string, unknown> = {};
    const valueTypes: Record<string, string> = { flag: "ENUM" };
    const fields = iv.field === "rtd" ? ["rtd"] : ["avg", "min", "max"];
    for (const k of fields) {
      values[k] = k === "min" ? Math.round(v * 90) / 100 : k === "max" ? Math.round(v * 110) / 100 : v;
      units[k] = unitDef(f);
      valueTypes[k] = "NUMBER";
    }
    return {
      catalogKey: `catalog:${f.business}`, businessKey: f.business, monitoringFactors: f.business, sourceCode: f.code, instanceKey: `${f.code}#1`,
      factorName: f.name, values, units, valueTypes, metadataStatus: "RESOLVED", bindingStatus: "BOUND", resolutionStatus: "RESOLVED",
    };
  });
  const id = Math.floor(t / iv.ms);
  return {
    id: `${b.mnNumber}-${dataType}-${id}`, mnNumber: b.mnNumber, stationCode: b.stationCode || null, stationName: station?.stationName ?? null, dataType,
    protocolVersion: b.protocolVersion, dataTime: beijingText(t), qnTime: beijingText(t + 3000), createdAt: beijingText(t + 5000),
    systemType: station?.stationType === "GAS" ? "31" : "32", rawMessageId: `${b.mnNumber}-${iv.cn}-${id}`, dictionaryRevision: 3, sampleDictionaryRevision: 1,
    metadataIssues: [], factorItems,
  };
}

// CRC16 of HJ 212 frames (the data segment, as text bytes).
function crc16(text: string): string {
  let crc = 0xffff;
  for (const byte of Buffer.from(text, "utf8")) {
    crc = (crc >> 8) ^ byte;
    for (let i = 0; i < 8; i++) crc = crc & 1 ? (crc >> 1) ^ 0xa001 : crc >> 1;
  }
  return crc.toString(16).toUpperCase().padStart(4, "0");
}

function rawFrame(sim: Sim, b: Binding, t: number): string {
  const p = packet(sim, b, "REALTIME", t);
  const dt = p.dataTime.replace(/[- :]/g, "");
  const cp = p.factorItems.map((f) => `${f.sourceCode}-Rtd=${(f.values as Record<string, unknown>).rtd},${f.sourceCode}-Flag=N`).join(";");
  const data = `QN=${dt}000;ST=${p.systemType};CN=2011;PW=123456;MN=${b.mnNumber};Flag=5;CP=&&DataTime=${dt};${cp}&&`;
  return `##${String(data.length).padStart(4, "0")}${data}${crc16(data)}\r\n`;
}

function parseTime(raw: string | null, label: string): number {
  if (!raw || !/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(raw)) fail("BAD_REQUEST", `${label}格式应为 YYYY-MM-DD HH:mm:ss`);
  const t = Date.parse(`${raw!.replace(" ", "T")}+08:00`);
  if (Number.isNaN(t)) fail("BAD_REQUEST", `${label}无效`);
  return t;
}

function visibleBinding(ctx: Ctx, mn: string | null): Binding {
  if (!mn) fail("BAD_REQUEST", "缺少MN号");
  const codes = new Set(accessibleStations(ctx.sim, ctx.auth()).map((s) => s.stationCode));
  const b = bindingsOf(ctx.sim).find((x) => x.mnNumber === mn);
  if (!b) fail("RESOURCE_NOT_FOUND", "MN号不存在");
  if (!b!.stationCode || !codes.has(b!.stationCode)) fail("STATION_ACCESS_DENIED");
  return b!;
}

function bindingRow(sim: Sim, b: Binding) {
  const station = sim.data.stations.find((s) => s.stationCode === b.stationCode);
  return {
    mnNumber: b.mnNumber, stationCode: b.stationCode, stationName: station?.stationName ?? "", orgCode: station?.orgCode ?? null, enterpriseCode: station?.orgCode ?? null,
    isEnabled: b.isEnabled, isOnline: !!station && b.isEnabled, connectionCount: station ? 412 : 3, protocolVersion: b.protocolVersion, version: b.version,
    lastConnectTime: beijingText(sim.clock.now() - 60_000), registeredAt: beijingText(b.registeredAt),
  };
}

export function registerMonitoring(r: Router<Ctx>): void {
  const H = "/hj212-service";
  const scoped = (ctx: Ctx) => {
    const codes = new Set(accessibleStations(ctx.sim, ctx.auth()).map((s) => s.stationCode));
    return bindingsOf(ctx.sim).filter((b) => !b.stationCode || codes.has(b.stationCode));
  };

  r.get(`${H}/station-mn-binding/all`, (ctx) => scoped(ctx).map((b) => bindingRow(ctx.sim, b)));
  r.get(`${H}/station-mn-binding/stations`, (ctx) =>
    scoped(ctx).filter((b) => b.stationCode).map((b) => ({ mnNumber: b.mnNumber, stationCode: b.stationCode, stationName: bindingRow(ctx.sim, b).stationName, protocolVersion: b.protocolVersion, online: b.isEnabled })));
  r.get(`${H}/station-mn-binding/station/:stationCode/bindings`, (ctx) => scoped(ctx).filter((b) => b.stationCode === ctx.params.stationCode).map((b) => bindingRow(ctx.sim, b)));
  r.post(`${H}/station-mn-binding/create`, async (ctx) => {
    const body = await ctx.object();
    const mn = typeof body.mnNumber === "string" ? body.mnNumber.trim() : "";
    if (!/^[0-9A-Za-z]{1,24}$/.test(mn)) fail("VALIDATION_FAILED", "MN号格式不正确");
    if (bindingsOf(ctx.sim).some((b) => b.mnNumber === mn)) fail("DATA_EXISTS", "MN号已注册");
    const stationCode = typeof body.stationCode === "string" ? body.stationCode : "";
    if (stationCode && !accessibleStations(ctx.sim, ctx.auth()).some((s) => s.stationCode === stationCode)) fail("STATION_ACCESS_DENIED");
    const b: Binding = { mnNumber: mn, stationCode, isEnabled: true, protocolVersion: String(body.protocolVersion ?? "HJ212-2025"), version: 1, registeredAt: ctx.sim.clock.now() };
    bindingsOf(ctx.sim).push(b);
    return new Reply(bindingRow(ctx.sim, b), { message: "MN号已注册" });
  });
  const own = (ctx: Ctx) => scoped(ctx).find((b) => b.mnNumber === ctx.params.mn) ?? fail("RESOURCE_NOT_FOUND", "MN号不存在");
  r.put(`${H}/station-mn-binding/mn/:mn`, async (ctx) => {
    const b = own(ctx);
    const body = await ctx.object();
    if (body.isEnabled !== undefined) {
      if (typeof body.isEnabled !== "boolean" && body.isEnabled !== 0 && body.isEnabled !== 1) fail("VALIDATION_FAILED", "启用状态无效");
      b.isEnabled = body.isEnabled === true || body.isEnabled === 1;
    }
    if (typeof body.protocolVersion === "string") b.protocolVersion = body.protocolVersion;
    b.version += 1;
    return bindingRow(ctx.sim, b);
  });
  r.delete(`${H}/station-mn-binding/mn/:mn/unbind`, (ctx) => {
    const b = own(ctx);
    if (!b.stationCode) fail("INVALID_WORKFLOW_STATE", "MN号未绑定站点");
    b.stationCode = "";
    b.version += 1;
    return null;
  });
  r.delete(`${H}/station-mn-binding/mn/:mn`, (ctx) => {
    const b = own(ctx);
    const list = bindingsOf(ctx.sim);
    list.splice(list.indexOf(b), 1);
    return null;
  });
  r.get(`${H}/station-mn-binding/mn/:mn/assignment-options`, (ctx) => {
    const b = own(ctx);
    const options = accessibleStations(ctx.sim, ctx.auth()).map((s) => ({ orgCode: s.orgCode, orgName: ctx.sim.org(s.orgCode)?.orgName ?? "", stationCode: s.stationCode, stationName: s.stationName }));
    return { mnNumber: b.mnNumber, version: b.version, options };
  });
  r.post(`${H}/station-mn-binding/mn/:mn/assign`, async (ctx) => {
    const b = own(ctx);
    const body = await ctx.object();
    if (body.version !== b.version) fail("CONFLICT");
    const station = accessibleStations(ctx.sim, ctx.auth()).find((s) => s.stationCode === body.stationCode);
    if (!station) fail("STATION_ACCESS_DENIED");
    b.stationCode = station!.stationCode;
    b.version += 1;
    return bindingRow(ctx.sim, b);
  });
  r.get(`${H}/connection-tests`, (ctx) =>
    scoped(ctx).map((b) => ({ ...bindingRow(ctx.sim, b), mn: b.mnNumber, online: b.isEnabled && !!b.stationCode, lastDataTime: beijingText(ctx.sim.clock.now() - 60_000), testResult: "PASS" })));
  r.get(`${H}/instruments`, (ctx) =>
    scoped(ctx).filter((b) => b.stationCode).flatMap((b) =>
      ctx.sim.data.devices.filter((d) => d.stationCode === b.stationCode).map((d) => ({
        mnNumber: b.mnNumber, stationCode: b.stationCode, instrumentCode: `${b.mnNumber}-${d.id}`, deviceCode: d.deviceCode, deviceName: d.deviceName,
        model: d.model, serialNumber: d.serialNumber, manufacturer: d.manufacturer, isCurrent: true, activeSince: `${d.installDate} 00:00:00`, updateTime: beijingText(ctx.sim.clock.now() - 3600_000),
      }))));
  r.get(`${H}/device-inventory`, (ctx) =>
    scoped(ctx).map((b) => ({ mnNumber: b.mnNumber, protocolVersion: b.protocolVersion, registeredAt: beijingText(b.registeredAt), stationCode: b.stationCode || null,
      devices: ctx.sim.data.devices.filter((d) => d.stationCode === b.stationCode).map((d) => ({ deviceCode: d.deviceCode, serialNumber: d.serialNumber, model: d.model })) })));
  r.get(`${H}/device-provisioning`, (ctx) => (ctx.auth(), []));

  r.get(`${H}/time-range-data`, (ctx) => {
    const q = ctx.query;
    const b = visibleBinding(ctx, q.get("mnNumber"));
    const dataType = q.get("dataType") ?? "";
    const iv = INTERVAL[dataType];
    if (!iv) fail("BAD_REQUEST", "数据类型无效");
    const start = parseTime(q.get("startTime"), "开始时间");
    const end = Math.min(parseTime(q.get("endTime"), "结束时间"), ctx.sim.clock.now());
    if (start > end) fail("BAD_REQUEST", "开始时间不能晚于结束时间");
    const pageNo = Number(q.get("page") ?? "1");
    const pageSize = Number(q.get("pageSize") ?? "20");
    if (!Number.isInteger(pageNo) || pageNo < 1 || !Number.isInteger(pageSize) || pageSize < 1 || pageSize > 1000) fail("BAD_REQUEST", "分页参数无效");
    const first = Math.ceil(start / iv.ms) * iv.ms;
    const last = Math.floor(end / iv.ms) * iv.ms;
    const total = last >= first ? (last - first) / iv.ms + 1 : 0;
    const data = [];
    for (let i = (pageNo - 1) * pageSize; i < Math.min(total, pageNo * pageSize); i++) data.push(packet(ctx.sim, b, dataType, last - i * iv.ms));
    return { mnNumber: b.mnNumber, dataType, data, pagination: { totalCount: total, currentPage: pageNo, pageSize, currentCount: data.length, hasNext: pageNo * pageSize < total } };
  });
  const latest = (ctx: Ctx, limit: number) => {
    const b = visibleBinding(ctx, ctx.query.get("mnNumber"));
    const now = Math.floor(ctx.sim.clock.now() / 60_000) * 60_000;
    return Array.from({ length: limit }, (_, i) => packet(ctx.sim, b, "REALTIME", now - i * 60_000));
  };
  r.get(`${H}/latest-realtime`, (ctx) => latest(ctx, 1));
  r.get(`${H}/latest`, (ctx) => latest(ctx, 1));
  r.get(`${H}/factor-timeseries`, (ctx) => {
    const raw = ctx.query.get("limit") ?? "100";
    if (!/^\d{1,4}$/.test(raw) || Number(raw) < 1 || Number(raw) > 1000) fail("BAD_REQUEST", "数量参数无效");
    return latest(ctx, Number(raw));
  });
  r.get(`${H}/original-monitoring`, (ctx) => {
    const b = visibleBinding(ctx, ctx.query.get("mnNumber"));
    const req = pageRequest(ctx.query);
    const now = Math.floor(ctx.sim.clock.now() / 3_600_000) * 3_600_000;
    const items = Array.from({ length: 48 }, (_, i) => ({ ...packet(ctx.sim, b, "HOUR", now - i * 3_600_000), cn: "2013" }));
    return pageOf(items, req);
  });
  r.get(`${H}/raw-messages`, (ctx) => {
    const req = pageRequest(ctx.query);
    const mn = ctx.query.get("mnNumber");
    const list = scoped(ctx).filter((b) => b.stationCode && (!mn || b.mnNumber === mn));
    const now = Math.floor(ctx.sim.clock.now() / 60_000) * 60_000;
    const items = [];
    for (let i = 0; i < 60; i++) {
      for (const b of list) {
        const t = now - i * 60_000;
        items.push({ id: `${b.mnNumber}-${i}`, mnNumber: b.mnNumber, commandNumber: "2011", receivedAt: new Date(t + 5000).toISOString(), rawMessage: rawFrame(ctx.sim, b, t), crcValid: true });
      }
    }
    return pageOf(items, req);
  });
  r.get(`${H}/quick-commands`, (ctx) => (ctx.auth(), [
    { id: "get-realtime", name: "提取实时数据", cn: "2011", description: "请数采仪立即上传实时数据", params: [] },
    { id: "get-time", name: "提取现场机时间", cn: "1011", description: "读取数采仪当前时间", params: [] },
    { id: "set-time", name: "设置现场机时间", cn: "1012", description: "校准数采仪时间", params: [{ key: "SystemTime", label: "系统时间", format: "YYYYMMDDHHmmss" }] },
  ]));
  r.get(`${H}/alerts/records/:id`, (ctx) => {
    const codes = new Set(accessibleStations(ctx.sim, ctx.auth()).map((s) => s.stationCode));
    const a = ctx.sim.data.alerts.find((x) => String(x.id) === ctx.params.id);
    if (!a) fail("RESOURCE_NOT_FOUND", "告警不存在");
    if (!codes.has(a!.stationCode)) fail("STATION_ACCESS_DENIED");
    return { ...a!, alertLevel: a!.level, status: a!.state };
  });
  r.get(`${H}/alerts/rules`, (ctx) => (ctx.auth(), [
    { id: 1, ruleName: "化学需氧量超标", factorCode: "w01018", level: "ALARM", threshold: 50, operator: "GT", isEnabled: true },
    { id: 2, ruleName: "氨氮接近限值", factorCode: "w21003", level: "WARNING", threshold: 4.5, operator: "GT", isEnabled: true },
  ]));
  r.get(`${H}/exports`, (ctx) => (ctx.auth(), []));

  // ---- alerts
  const alertView = (ctx: Ctx, a: (typeof ctx.sim.data.alerts)[number]) => ({ ...a, alertLevel: a.level, status: a.state, stationName: stationName(ctx.sim, a.stationCode) });
  r.get("/hj212-service/alerts/records/active", (ctx) => {
    const { codes } = stationScope(ctx);
    return ctx.sim.data.alerts.filter((a) => codes.has(a.stationCode) && a.state !== "RESOLVED").map((a) => alertView(ctx, a));
  });
  r.get("/hj212-service/alerts/records/history", (ctx) => {
    const { codes } = stationScope(ctx);
    return pageOf(ctx.sim.data.alerts.filter((a) => codes.has(a.stationCode)).map((a) => alertView(ctx, a)), pageRequest(ctx.query));
  });
  for (const action of ["acknowledge", "resolve"] as const) {
    r.post(`/hj212-service/alerts/records/:id/${action}`, (ctx) => {
      const { codes } = stationScope(ctx);
      const a = ctx.sim.data.alerts.find((x) => String(x.id) === ctx.params.id);
      if (!a) fail("RESOURCE_NOT_FOUND", "告警不存在");
      if (!codes.has(a!.stationCode)) fail("STATION_ACCESS_DENIED");
      if (a!.state === "RESOLVED" || (action === "acknowledge" && a!.state !== "ACTIVE")) fail("INVALID_WORKFLOW_STATE");
      a!.state = action === "acknowledge" ? "ACKNOWLEDGED" : "RESOLVED";
      return alertView(ctx, a!);
    });
  }
  r.get("/hj212-service/connection-tests", (ctx) => {
    const { stations } = stationScope(ctx);
    return stations.filter((s) => s.mn).map((s) => ({ mn: s.mn, stationCode: s.stationCode, stationName: s.stationName, online: true, lastDataTime: beijingText(ctx.sim.clock.now() - 60_000) }));
  });
}
