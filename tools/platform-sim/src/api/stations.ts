import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { Router } from "../core/router.js";
import { permissionsFor } from "../seed/menus.js";
import { gradientPng } from "../seed/files.js";
import { stationExtras, type OwnedDevice } from "../seed/stations.js";
import type { Station } from "../seed/data.js";
import { Reply, type Ctx, type Principal } from "../sim.js";
import { requireStation, stationName, stationScope, stationView } from "./scope.js";

const DAY = 86_400_000;

const STATION_TYPES = new Set([
  "WATER", "WASTEWATER", "WASTEWATER_TREATMENT", "HYDROLOGICAL", "AIR", "GAS", "VOC", "RADIATION", "DUST", "NOISE", "SOIL", "METEOROLOGICAL", "SOLID_WASTE", "COMPREHENSIVE",
]);
const LEVELS = new Set(["NATIONAL", "PROVINCIAL", "MUNICIPAL", "DISTRICT"]);
const STATUSES = new Set(["ACTIVE", "INACTIVE", "MAINTENANCE"]);
const DEVICE_TYPES = new Set([
  "PROCESS_EQUIPMENT", "WATER", "WASTEWATER", "HYDROLOGICAL", "AIR", "DUST", "NOISE", "SOIL", "METEOROLOGICAL", "SOLID_WASTE", "SAMPLER", "WATER_SAMPLER", "AIR_SAMPLER", "GENERAL",
]);

export function requirePermission(p: Principal, permission: string): void {
  if (!permissionsFor(p.user.roles).includes(permission)) fail("ACCESS_DENIED");
}

const str = (v: unknown) => (typeof v === "string" ? v.trim() : "");
const extrasOf = (ctx: Ctx) => stationExtras(ctx.sim.data, ctx.sim.clock.now());

/** Organisations whose devices the caller sees: its own, and for an operations company the enterprises it serves. */
export function visibleOrgs(ctx: Ctx): Set<string> {
  const { p, stations } = stationScope(ctx);
  const orgs = new Set<string>([p.org!.orgCode]);
  for (const s of stations) orgs.add(s.orgCode);
  return orgs;
}

function deviceVisible(ctx: Ctx, d: OwnedDevice): boolean {
  extrasOf(ctx);
  const { codes } = stationScope(ctx);
  if (d.stationCode) return codes.has(d.stationCode);
  return visibleOrgs(ctx).has(d.orgCode ?? "");
}

function deviceView(ctx: Ctx, d: OwnedDevice) {
  return {
    id: d.id, deviceCode: d.deviceCode, deviceName: d.deviceName, deviceType: d.deviceType, model: d.model, manufacturer: d.manufacturer,
    serialNumber: d.serialNumber, status: d.status, installDate: d.installDate,
    stationCode: d.stationCode, stationName: stationName(ctx.sim, d.stationCode), orgCode: d.orgCode ?? "", orgName: ctx.sim.org(d.orgCode)?.orgName ?? "",
  };
}

function requireDevice(ctx: Ctx, find: (d: OwnedDevice) => boolean): OwnedDevice {
  extrasOf(ctx);
  const d = (ctx.sim.data.devices as OwnedDevice[]).find(find);
  if (!d) return fail("DEVICE_NOT_FOUND");
  if (!deviceVisible(ctx, d)) fail("DEVICE_SCOPE_DENIED");
  return d;
}

function stationOfId(ctx: Ctx, id: string): Station {
  const { codes } = stationScope(ctx);
  const s = ctx.sim.data.stations.find((x) => String(x.id) === id);
  if (!s) return fail("RESOURCE_NOT_FOUND", "站点不存在");
  if (!codes.has(s.stationCode)) fail("STATION_ACCESS_DENIED");
  return s;
}

// Checks a station body and returns the fields it sets.
function stationFields(ctx: Ctx, p: Principal, body: Record<string, unknown>, current?: Station) {
  const stationName = str(body.stationName);
  if (!stationName || stationName.length > 100) fail("VALIDATION_FAILED", "站点名称不能为空且不超过100个字符");
  const stationType = str(body.stationType).toUpperCase();
  if (!STATION_TYPES.has(stationType)) fail("VALIDATION_FAILED", "站点类型无效");
  const level = str(body.stationLevel).toUpperCase();
  if (level && !LEVELS.has(level)) fail("VALIDATION_FAILED", "站点级别无效");
  if (!level && stationType !== "WASTEWATER_TREATMENT") fail("VALIDATION_FAILED", "请选择站点级别");
  const status = str(body.status).toUpperCase() || "ACTIVE";
  if (!STATUSES.has(status)) fail("VALIDATION_FAILED", "站点状态无效");
  const orgCode = str(body.orgCode);
  const org = ctx.sim.org(orgCode);
  if (!org || org.orgType !== "ENTERPRISE") fail("VALIDATION_FAILED", "请选择排污企业");
  const own = p.org!;
  if (own.orgType === "ENTERPRISE" && orgCode !== own.orgCode) fail("ORG_SCOPE_DENIED");
  if (org!.platformCode !== own.platformCode) fail("PLATFORM_MISMATCH");
  const num = (v: unknown, lo: number, hi: number, label: string): number | null => {
    if (v === null || v === undefined || v === "") return null;
    const n = Number(v);
    if (!Number.isFinite(n) || n < lo || n > hi) fail("VALIDATION_FAILED", `${label}无效`);
    return n;
  };
  const longitude = num(body.longitude, -180, 180, "经度");
  const latitude = num(body.latitude, -90, 90, "纬度");
  const address = str(body.address);
  if (address.length > 300) fail("VALIDATION_FAILED", "地址过长");
  return {
    stationName, stationType, stationBusinessType: stationType === "WASTEWATER_TREATMENT" ? "WASTEWATER_TREATMENT" : undefined,
    stationLevel: level, status: status as Station["status"], orgCode, platformCode: org!.platformCode,
    operatorCode: current?.operatorCode ?? (own.orgType === "OPERATOR" ? own.orgCode : ""),
    address, longitude: longitude ?? 0, latitude: latitude ?? 0,
    description: str(body.description), establishDate: str(body.establishDate), acceptanceTime: str(body.acceptanceTime), executionStandard: str(body.executionStandard),
  };
}

const FACTORS: Record<string, { factorCode: string; factorName: string; unit: string; rangeMin: number; rangeMax: number }[]> = {
  WATER: [
    { factorCode: "w01018", factorName: "化学需氧量", unit: "mg/L", rangeMin: 0, rangeMax: 500 },
    { factorCode: "w21003", factorName: "氨氮", unit: "mg/L", rangeMin: 0, rangeMax: 50 },
  ],
  AIR: [
    { factorCode: "a21026", factorName: "二氧化硫", unit: "mg/m³", rangeMin: 0, rangeMax: 1000 },
    { factorCode: "a21002", factorName: "氮氧化物", unit: "mg/m³", rangeMin: 0, rangeMax: 1000 },
  ],
};

// Automatic calibration of the analysers; nitrogen oxides leave the cycle unit to its default.
const AUTO_CALIBRATION: Record<string, Record<string, string>> = {
  w01018: { AUTO_CALIBRATION_CYCLE: "24", AUTO_CALIBRATION_CYCLE_UNIT: "h", AUTO_CALIBRATION_TIME: "02:00" },
  w21003: { AUTO_CALIBRATION_CYCLE: "48", AUTO_CALIBRATION_CYCLE_UNIT: "h", AUTO_CALIBRATION_TIME: "03:30" },
  a21026: { AUTO_CALIBRATION_CYCLE: "1", AUTO_CALIBRATION_CYCLE_UNIT: "d", AUTO_CALIBRATION_TIME: "01:00" },
  a21002: { AUTO_CALIBRATION_CYCLE: "24", AUTO_CALIBRATION_TIME: "01:15" },
};

// station-service stations and device-service devices.
export function registerStations(r: Router<Ctx>): void {
  r.get("/station-service/dashboard/overview", (ctx) => {
    const { stations } = stationScope(ctx);
    return { stationTotal: stations.length };
  });
  r.get("/station-service/stations/simple", (ctx) => {
    const { stations } = stationScope(ctx);
    return stations.filter((s) => s.status === "ACTIVE").map((s) => ({ id: s.id, stationCode: s.stationCode, stationName: s.stationName, orgCode: s.orgCode, stationType: s.stationType, stationBusinessType: s.stationBusinessType ?? null }));
  });
  r.get("/station-service/stations", (ctx) => {
    const { stations } = stationScope(ctx);
    const q = ctx.query;
    const types = [q.get("stationType") ?? "", q.get("stationTypes") ?? ""].join(",").split(",").map((x) => x.trim().toUpperCase()).filter(Boolean);
    const keyword = (q.get("keyword") ?? q.get("stationName") ?? "").trim().toLowerCase();
    const level = (q.get("stationLevel") ?? "").trim().toUpperCase();
    const status = (q.get("status") ?? "").trim().toUpperCase();
    const province = (q.get("provinceCode") ?? "").trim();
    const sortBy = q.get("sortBy") ?? "createTime";
    const desc = (q.get("sortDir") ?? "desc").toLowerCase() !== "asc";
    if (!["createTime", "stationName", "stationCode", "id"].includes(sortBy)) fail("BAD_REQUEST", "排序字段无效");
    const typeOf = (s: Station) => (s.stationBusinessType === "WASTEWATER_TREATMENT" ? "WASTEWATER_TREATMENT" : s.stationType);
    const items = stations
      .filter((s) => !types.length || types.includes(typeOf(s)))
      .filter((s) => !keyword || s.stationName.toLowerCase().includes(keyword) || s.stationCode.toLowerCase().includes(keyword))
      .filter((s) => !level || s.stationLevel === level)
      .filter((s) => !status || s.status === status)
      .filter((s) => !province || s.regionCode.startsWith(province.slice(0, 2)));
    const key = (s: Station) => (sortBy === "stationName" ? s.stationName : sortBy === "stationCode" ? s.stationCode : s.id);
    items.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0) * (desc ? -1 : 1));
    return pageOf(items.map((s) => stationView(ctx.sim, s)), pageRequest(q, 10));
  });
  r.get("/station-service/stations/details/:stationCode", (ctx) => stationView(ctx.sim, requireStation(ctx, ctx.params.stationCode)));
  r.get("/station-service/stations/:id", (ctx) => stationView(ctx.sim, stationOfId(ctx, ctx.params.id)));

  r.post("/station-service/stations", async (ctx) => {
    const p = ctx.auth();
    requirePermission(p, "STATION:manage");
    const body = await ctx.object();
    const fields = stationFields(ctx, p, body);
    if (!fields.operatorCode) fail("BUSINESS_RULE_VIOLATION", "请先确定站点的运维单位");
    const id = ctx.sim.nextId();
    const prefix = fields.platformCode.slice(0, 2);
    const station: Station = { id, stationCode: `ST-${prefix}-${String(id).padStart(5, "0")}`, regionCode: "", ...fields };
    ctx.sim.data.stations.push(station);
    return new Reply(stationView(ctx.sim, station), { message: "创建成功" });
  });
  r.put("/station-service/stations/:id", async (ctx) => {
    const p = ctx.auth();
    requirePermission(p, "STATION:manage");
    const s = stationOfId(ctx, ctx.params.id);
    const body = await ctx.object();
    Object.assign(s, stationFields(ctx, p, body, s));
    return stationView(ctx.sim, s);
  });
  r.put("/station-service/stations/:id/status", async (ctx) => {
    requirePermission(ctx.auth(), "STATION:manage");
    const s = stationOfId(ctx, ctx.params.id);
    const status = str((await ctx.object()).status).toUpperCase();
    if (!STATUSES.has(status)) fail("VALIDATION_FAILED", "站点状态无效");
    s.status = status as Station["status"];
    return stationView(ctx.sim, s);
  });
  r.put("/station-service/stations/:id/toggle-status", (ctx) => {
    requirePermission(ctx.auth(), "STATION:manage");
    const s = stationOfId(ctx, ctx.params.id);
    const enabled = ctx.query.get("enabled");
    if (enabled !== "true" && enabled !== "false") fail("BAD_REQUEST", "enabled 参数无效");
    s.status = enabled === "true" ? "ACTIVE" : "INACTIVE";
    return stationView(ctx.sim, s);
  });
  r.delete("/station-service/stations/:id", (ctx) => {
    requirePermission(ctx.auth(), "STATION:manage");
    const s = stationOfId(ctx, ctx.params.id);
    const data = ctx.sim.data;
    if (data.devices.some((d) => d.stationCode === s.stationCode) || data.mnBindings.some((b) => b.stationCode === s.stationCode)) {
      fail("BUSINESS_RULE_VIOLATION", "站点下仍有设备或MN绑定，请先移出后再删除");
    }
    data.stations.splice(data.stations.indexOf(s), 1);
    extrasOf(ctx).removedStations.push(s);
    return null;
  });
  r.put("/station-service/stations/:id/restore", (ctx) => {
    const p = ctx.auth();
    requirePermission(p, "STATION:manage");
    const removed = extrasOf(ctx).removedStations;
    const s = removed.find((x) => String(x.id) === ctx.params.id);
    if (!s) return fail("RESOURCE_NOT_FOUND", "站点不存在");
    const own = p.org;
    if (!own || (own.orgType === "OPERATOR" ? s.operatorCode !== own.orgCode : s.orgCode !== own.orgCode)) fail("STATION_ACCESS_DENIED");
    removed.splice(removed.indexOf(s), 1);
    ctx.sim.data.stations.push(s);
    return stationView(ctx.sim, s);
  });

  r.post("/station-service/stations/:stationCode/devices/batch", async (ctx) => {
    const p = ctx.auth();
    requirePermission(p, "DEVICE:manage");
    const station = requireStation(ctx, ctx.params.stationCode);
    const body = await ctx.body();
    if (!Array.isArray(body) || body.length === 0 || body.length > 500) fail("BAD_REQUEST", "请提供要分配的设备列表");
    extrasOf(ctx);
    // unknown, foreign, already placed or other organisations' devices are skipped; only the count is answered
    let successCount = 0;
    for (const ref of body as unknown[]) {
      const key = String(ref);
      const d = (ctx.sim.data.devices as OwnedDevice[]).find((x) => String(x.id) === key || x.deviceCode === key);
      if (d && deviceVisible(ctx, d) && !d.stationCode && d.orgCode === station.orgCode) {
        d.stationCode = station.stationCode;
        d.status = "RUNNING";
        successCount += 1;
      }
    }
    return { successCount };
  });
  r.delete("/station-service/stations/:stationCode/devices/batch", async (ctx) => {
    requirePermission(ctx.auth(), "DEVICE:manage");
    const station = requireStation(ctx, ctx.params.stationCode);
    const body = await ctx.body();
    if (!Array.isArray(body) || body.length === 0) fail("BAD_REQUEST", "请提供要移出的设备编码");
    let successCount = 0;
    for (const code of body as unknown[]) {
      const d = ctx.sim.data.devices.find((x) => x.deviceCode === String(code) && x.stationCode === station.stationCode);
      if (d) {
        d.stationCode = "";
        d.status = "STOPPED";
        successCount += 1;
      }
    }
    return { successCount };
  });

  r.get("/station-service/station-certificates/expiring", (ctx) => {
    const { codes } = stationScope(ctx);
    const raw = ctx.query.get("days") ?? "30";
    if (!/^\d{1,4}$/.test(raw)) fail("BAD_REQUEST", "天数参数无效");
    const limit = beijingText(ctx.sim.clock.now() + Number(raw) * DAY).slice(0, 10);
    const today = beijingText(ctx.sim.clock.now()).slice(0, 10);
    return ctx.sim.data.certificates
      .filter((c) => codes.has(c.stationCode) && c.validUntil <= limit)
      .map((c) => ({
        id: c.id, certificateCode: c.certificateCode, certificateName: c.certificateName, holderName: c.holderName, stationCode: c.stationCode,
        stationName: stationName(ctx.sim, c.stationCode), validUntil: c.validUntil, daysUntilExpiry: Math.round((Date.parse(c.validUntil) - Date.parse(today)) / DAY),
      }));
  });

  // ---- devices
  r.get("/device-service/devices", (ctx) => {
    const { codes } = stationScope(ctx);
    const sc = ctx.query.get("stationCode");
    const items = ctx.sim.data.devices.filter((d) => codes.has(d.stationCode) && (!sc || d.stationCode === sc));
    return pageOf(items.map((d) => deviceView(ctx, d)), pageRequest(ctx.query));
  });
  r.get("/device-service/devices/search", (ctx) => {
    const q = ctx.query;
    const orgCode = (q.get("orgCode") ?? "").trim();
    const unassigned = q.get("unassigned") === "true";
    const type = (q.get("deviceType") ?? "").trim().toUpperCase();
    const keyword = (q.get("keyword") ?? "").trim().toLowerCase();
    const req = pageRequest(q);
    extrasOf(ctx);
    const items = (ctx.sim.data.devices as OwnedDevice[])
      .filter((d) => deviceVisible(ctx, d))
      .filter((d) => !orgCode || d.orgCode === orgCode)
      .filter((d) => !unassigned || !d.stationCode)
      .filter((d) => !type || d.deviceType === type || (type === "WATER" && d.deviceType === "WASTEWATER"))
      .filter((d) => !keyword || [d.deviceName, d.deviceCode, d.serialNumber, d.model].some((f) => f.toLowerCase().includes(keyword)));
    return pageOf(items.map((d) => deviceView(ctx, d)), req);
  });
  r.get("/device-service/devices/check-code", (ctx) => {
    ctx.auth();
    const code = (ctx.query.get("deviceCode") ?? "").trim();
    if (!code) fail("BAD_REQUEST", "缺少设备编码");
    return { deviceCode: code, exists: ctx.sim.data.devices.some((d) => d.deviceCode === code) };
  });
  r.get("/device-service/devices/station/:stationCode", (ctx) => {
    requireStation(ctx, ctx.params.stationCode);
    extrasOf(ctx);
    return ctx.sim.data.devices.filter((d) => d.stationCode === ctx.params.stationCode).map((d) => deviceView(ctx, d));
  });
  r.get("/device-service/devices/code/:deviceCode", (ctx) => deviceView(ctx, requireDevice(ctx, (x) => x.deviceCode === ctx.params.deviceCode)));
  r.get("/device-service/devices/:id", (ctx) => deviceView(ctx, requireDevice(ctx, (x) => String(x.id) === ctx.params.id)));
  r.post("/device-service/devices", async (ctx) => {
    const p = ctx.auth();
    requirePermission(p, "DEVICE:manage");
    extrasOf(ctx);
    const body = await ctx.object();
    const deviceName = str(body.deviceName);
    if (!deviceName || deviceName.length > 100) fail("VALIDATION_FAILED", "设备名称不能为空且不超过100个字符");
    const deviceType = str(body.deviceType).toUpperCase();
    if (!DEVICE_TYPES.has(deviceType)) fail("VALIDATION_FAILED", "设备类型无效");
    const orgCode = str(body.orgCode) || p.org!.orgCode;
    if (!visibleOrgs(ctx).has(orgCode)) fail("ORG_SCOPE_DENIED");
    const id = ctx.sim.nextId();
    const deviceCode = str(body.deviceCode) || `DEV-${String(id).padStart(5, "0")}`;
    if (ctx.sim.data.devices.some((d) => d.deviceCode === deviceCode)) fail("DATA_EXISTS", "设备编码已存在");
    const d: OwnedDevice = {
      id, deviceCode, deviceName, deviceType, model: str(body.model), manufacturer: str(body.manufacturer), serialNumber: str(body.serialNumber),
      stationCode: "", status: "STOPPED", installDate: str(body.installDate) || beijingText(ctx.sim.clock.now()).slice(0, 10), orgCode,
    };
    ctx.sim.data.devices.push(d);
    return new Reply(deviceView(ctx, d), { message: "创建成功" });
  });
  r.put("/device-service/devices/:id", async (ctx) => {
    requirePermission(ctx.auth(), "DEVICE:manage");
    const d = requireDevice(ctx, (x) => String(x.id) === ctx.params.id);
    const body = await ctx.object();
    if (body.deviceName !== undefined) {
      const name = str(body.deviceName);
      if (!name || name.length > 100) fail("VALIDATION_FAILED", "设备名称不能为空且不超过100个字符");
      d.deviceName = name;
    }
    if (body.deviceType !== undefined) {
      const type = str(body.deviceType).toUpperCase();
      if (!DEVICE_TYPES.has(type)) fail("VALIDATION_FAILED", "设备类型无效");
      d.deviceType = type;
    }
    for (const k of ["model", "manufacturer", "serialNumber"] as const) if (body[k] !== undefined) d[k] = str(body[k]);
    return deviceView(ctx, d);
  });
  r.delete("/device-service/devices/:id", (ctx) => {
    requirePermission(ctx.auth(), "DEVICE:manage");
    const d = requireDevice(ctx, (x) => String(x.id) === ctx.params.id);
    if (d.stationCode) fail("BUSINESS_RULE_VIOLATION", "设备仍归属站点，请先移出站点");
    ctx.sim.data.devices.splice(ctx.sim.data.devices.indexOf(d), 1);
    return null;
  });
  r.get("/device-service/param-instances/device/:deviceCode/factors", (ctx) => {
    const d = requireDevice(ctx, (x) => x.deviceCode === ctx.params.deviceCode);
    const type = d.deviceType === "WASTEWATER" ? "WATER" : d.deviceType;
    return FACTORS[type] ?? [];
  });
  // the device parameters of one factor keyed by their purpose; values are the configured texts
  r.get("/device-service/param-instances/device/:deviceCode/purpose-map", (ctx) => {
    const d = requireDevice(ctx, (x) => x.deviceCode === ctx.params.deviceCode);
    const type = d.deviceType === "WASTEWATER" ? "WATER" : d.deviceType;
    const factor = ctx.query.get("monitoringFactor") ?? "";
    if (!(FACTORS[type] ?? []).some((f) => f.factorCode === factor)) fail("BAD_REQUEST", "设备未配置该监测因子");
    return AUTO_CALIBRATION[factor] ?? {};
  });
  const compliance = (d: OwnedDevice) => {
    const factors = FACTORS[d.deviceType === "WASTEWATER" ? "WATER" : d.deviceType] ?? [];
    return { deviceId: d.id, deviceCode: d.deviceCode, compliant: true, checkedFactors: factors.length, issues: [] as string[] };
  };
  r.get("/device-service/devices/range-compliance/station/:stationCode", (ctx) => {
    requireStation(ctx, ctx.params.stationCode);
    return ctx.sim.data.devices.filter((d) => d.stationCode === ctx.params.stationCode).map(compliance);
  });
  r.get("/device-service/devices/range-compliance/:id", (ctx) => compliance(requireDevice(ctx, (x) => String(x.id) === ctx.params.id)));

  // QR code of a device: an image address (inline PNG) that the console shows and saves.
  r.post("/qrcode-service/device-service/devices/code/:deviceCode", (ctx) => {
    const d = requireDevice(ctx, (x) => x.deviceCode === ctx.params.deviceCode);
    const png = gradientPng(160, 160, [(d.id * 53) % 255, (d.id * 97) % 255, (d.id * 31) % 255]);
    return { qrcodeUrl: `data:image/png;base64,${png.toString("base64")}` };
  });
}
