// hj212-service MN registration, binding and access: the binding list and its writes,
// assignment of pending MNs, per-MN access records, reported instruments, registered
// access ends and access applications of new devices.
import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { Router } from "../core/router.js";
import type { Device, MnBinding, Station } from "../seed/data.js";
import { DAY, REREPORTED_DEVICES, reportingChannels } from "../seed/hj212.js";
import { blankMnRecord, stationExtras, type MnRecord } from "../seed/stations.js";
import { Reply, type Ctx } from "../sim.js";
import { stationAlertEnabled } from "./monitoring.js";
import { accessibleStations, stationScope } from "./scope.js";
import { requirePermission, visibleOrgs } from "./stations.js";

const H = "/hj212-service";
const MN_PATTERN = /^[0-9A-Za-z]{1,24}$/;
const ONLINE_WINDOW = 10 * 60_000;

const str = (v: unknown) => (typeof v === "string" ? v.trim() : "");

interface View {
  binding: MnBinding;
  record: MnRecord;
  station: Station | undefined;
}

function extras(ctx: Ctx) {
  return stationExtras(ctx.sim.data, ctx.sim.clock.now());
}

function recordOf(ctx: Ctx, b: MnBinding): MnRecord {
  const e = extras(ctx);
  let rec = e.mn.get(b.mnNumber);
  if (!rec) {
    rec = blankMnRecord(ctx.sim.data.stations.find((s) => s.stationCode === b.stationCode)?.orgCode ?? "");
    e.mn.set(b.mnNumber, rec);
  }
  return rec;
}

// MNs the caller may manage: those bound to its stations, and pending ones registered
// by an organisation it owns or serves.
function visible(ctx: Ctx): View[] {
  const { stations } = stationScope(ctx);
  const orgs = visibleOrgs(ctx);
  const out: View[] = [];
  for (const b of ctx.sim.data.mnBindings) {
    const record = recordOf(ctx, b);
    const station = stations.find((s) => s.stationCode === b.stationCode);
    if (b.stationCode ? station : orgs.has(record.ownerOrgCode)) out.push({ binding: b, record, station });
  }
  return out;
}

function find(ctx: Ctx, mn: string): View {
  const v = visible(ctx).find((x) => x.binding.mnNumber === mn);
  if (!v) return fail("RESOURCE_NOT_FOUND", "MN号不存在");
  return v;
}

// A bound, enabled MN reports its realtime packet every minute (the data routes serve one
// for each minute up to now), so it was last seen at the latest of those packets.
function lastSeenOf(ctx: Ctx, v: View): number | null {
  if (!v.binding.stationCode || !v.binding.isEnabled) return v.record.lastSeen;
  const minute = Math.floor(ctx.sim.clock.now() / 60_000) * 60_000;
  return Math.max(v.record.lastSeen ?? minute, minute);
}

const isOnline = (ctx: Ctx, v: View) => {
  const seen = lastSeenOf(ctx, v);
  return v.binding.isEnabled && seen !== null && ctx.sim.clock.now() - seen < ONLINE_WINDOW;
};

function ownership(ctx: Ctx, v: View) {
  if (v.station) {
    return {
      enterpriseCode: v.station.orgCode, enterpriseName: ctx.sim.org(v.station.orgCode)?.orgName ?? "", status: "CONFIRMED",
      reason: "站点所属排污单位与接入登记一致", relationStatus: "CONSISTENT", stationStatus: "ASSOCIATED", registeredOrgCode: v.record.ownerOrgCode,
    };
  }
  const owner = ctx.sim.org(v.record.ownerOrgCode);
  const enterprise = owner?.orgType === "ENTERPRISE" ? owner : undefined;
  return {
    enterpriseCode: enterprise?.orgCode ?? null, enterpriseName: enterprise?.orgName ?? null, status: "PENDING",
    reason: "MN 尚未关联运维站点，归属待确认", relationStatus: null, stationStatus: "PENDING_ASSOCIATION", registeredOrgCode: v.record.ownerOrgCode,
  };
}

function canManage(ctx: Ctx): boolean {
  try {
    requirePermission(ctx.auth(), "HJ212_MN:manage");
    return true;
  } catch {
    return false;
  }
}

function row(ctx: Ctx, v: View) {
  const { binding: b, record: r } = v;
  return {
    mnNumber: b.mnNumber, stationCode: b.stationCode, stationName: v.station?.stationName ?? "", orgCode: v.station?.orgCode ?? r.ownerOrgCode,
    isEnabled: b.isEnabled, isOnline: isOnline(ctx, v), connectionCount: r.connectionCount, lastDataTime: lastSeenOf(ctx, v) === null ? null : beijingText(lastSeenOf(ctx, v)!),
    dataCount: r.dataCount, canAssign: !b.stationCode && canManage(ctx), assignmentOnly: false, ownership: ownership(ctx, v),
    version: b.version,
    mnDescription: r.mnDescription, collectorType: r.collectorType, collectorModel: r.collectorModel, collectorVersion: r.collectorVersion,
    httpEndpoint: r.httpEndpoint, monitoringFactors: r.monitoringFactors, bindingStatus: "ACTIVE", communicationProtocol: r.communicationProtocol,
    tcpPort: r.tcpPort, dataFormat: r.dataFormat, dataInterval: r.dataInterval, timeoutThreshold: r.timeoutThreshold,
  };
}

function int(v: unknown, lo: number, hi: number, fallback: number, label: string): number {
  if (v === undefined || v === null || v === "") return fallback;
  const n = Number(v);
  if (!Number.isInteger(n) || n < lo || n > hi) fail("VALIDATION_FAILED", `${label}无效`);
  return n;
}

// The registration form's optional fields, checked.
function details(body: Record<string, unknown>, into: MnRecord): void {
  const text = (k: keyof MnRecord, max: number) => {
    if (body[k] === undefined) return;
    const v = str(body[k]);
    if (v.length > max) fail("VALIDATION_FAILED", `${k} 过长`);
    (into as unknown as Record<string, unknown>)[k] = v;
  };
  text("mnDescription", 200);
  text("collectorType", 50);
  text("collectorModel", 100);
  text("collectorVersion", 50);
  text("httpEndpoint", 300);
  text("monitoringFactors", 500);
  if (body.communicationProtocol !== undefined) {
    const p = str(body.communicationProtocol).toUpperCase();
    if (!["TCP", "UDP", "HTTP", "MQTT"].includes(p)) fail("VALIDATION_FAILED", "通信协议无效");
    into.communicationProtocol = p;
  }
  into.tcpPort = int(body.tcpPort, 1, 65535, into.tcpPort, "端口");
  into.dataInterval = int(body.dataInterval, 1, 86_400, into.dataInterval, "上报间隔");
  into.timeoutThreshold = int(body.timeoutThreshold, 1, 86_400, into.timeoutThreshold, "超时阈值");
  if (typeof body.dataFormat === "string" && body.dataFormat.trim()) into.dataFormat = body.dataFormat.trim();
  const password = body.accessPassword;
  if (password !== undefined && password !== null) {
    if (typeof password !== "string" || password.length > 100) return fail("VALIDATION_FAILED", "接入密码无效");
    // An empty password keeps the stored one: the console never shows it back.
    if (password !== "") into.accessPassword = password;
  }
}

function targetStation(ctx: Ctx, code: string): Station | undefined {
  if (!code) return undefined;
  const s = accessibleStations(ctx.sim, ctx.auth()).find((x) => x.stationCode === code);
  if (!s) fail("STATION_ACCESS_DENIED");
  return s;
}

// Device records of the station an MN is bound to; an unbound MN reports for none.
function stationDevices(ctx: Ctx, v: View): Device[] {
  return v.station ? ctx.sim.data.devices.filter((d) => d.stationCode === v.binding.stationCode) : [];
}

function accessRecord(ctx: Ctx, v: View) {
  const b = v.binding;
  const reason = !b.isEnabled ? "DISABLED" : !b.stationCode ? "UNBOUND" : "ACTIVE";
  const r = v.record;
  const systemType = v.station?.stationType === "GAS" ? "31" : "32";
  return {
    stationCode: b.stationCode, stationName: v.station?.stationName ?? "", mnNumber: b.mnNumber, canEdit: canManage(ctx),
    access: { allowed: reason === "ACTIVE", reason, stationCode: b.stationCode },
    alert: { enabled: !!b.stationCode && stationAlertEnabled(ctx, b.stationCode) },
    diagnostic: lastSeenOf(ctx, v) === null ? null : { lastSeen: new Date(lastSeenOf(ctx, v)!).toISOString(), remoteIp: r.remoteIp, st: systemType, cn: "2011", reason: reason === "ACTIVE" ? null : reason },
  };
}

// The owner stays on the server; the row shows what was applied for and how far it got.
function applicationView(a: { id: number; deviceSn: string; skCreateTime: string; stationName: string; stationCode: string; status: string; activatedMn: string; provisionedAt: string; createTime: string; activatedAt: string }) {
  const { id, deviceSn, skCreateTime, stationName, stationCode, status, activatedMn, provisionedAt, createTime, activatedAt } = a;
  return { id, deviceSn, skCreateTime, stationName, stationCode, status, activatedMn, provisionedAt, createTime, activatedAt };
}

export function registerMnBinding(r: Router<Ctx>): void {
  r.get(`${H}/station-mn-binding/all`, (ctx) => visible(ctx).map((v) => row(ctx, v)));
  r.get(`${H}/station-mn-binding/stations`, (ctx) =>
    visible(ctx).filter((v) => v.station).map((v) => ({ mnNumber: v.binding.mnNumber, stationName: v.station!.stationName, protocolVersion: v.binding.protocolVersion, online: isOnline(ctx, v) })));
  r.get(`${H}/station-mn-binding/station/:stationCode/bindings`, (ctx) => {
    const { codes } = stationScope(ctx);
    if (!codes.has(ctx.params.stationCode)) fail("STATION_ACCESS_DENIED");
    return visible(ctx).filter((v) => v.binding.stationCode === ctx.params.stationCode).map((v) => row(ctx, v));
  });

  r.post(`${H}/station-mn-binding/create`, async (ctx) => {
    const p = ctx.auth();
    requirePermission(p, "HJ212_MN:manage");
    const body = await ctx.object();
    const mn = str(body.mnNumber);
    if (!MN_PATTERN.test(mn)) fail("VALIDATION_FAILED", "MN号格式不正确");
    if (ctx.sim.data.mnBindings.some((b) => b.mnNumber === mn)) fail("DATA_EXISTS", "MN号已注册");
    const station = targetStation(ctx, str(body.stationCode));
    let owner = station?.orgCode ?? str(body.orgCode);
    if (!owner) owner = p.org!.orgCode;
    if (!visibleOrgs(ctx).has(owner)) fail("ORG_SCOPE_DENIED");
    const record = blankMnRecord(owner);
    details(body, record);
    const now = ctx.sim.clock.now();
    const b: MnBinding = { mnNumber: mn, stationCode: station?.stationCode ?? "", isEnabled: true, protocolVersion: str(body.protocolVersion) || "HJ212-2025", version: 1, registeredAt: now };
    ctx.sim.data.mnBindings.push(b);
    extras(ctx).mn.set(mn, record);
    return new Reply(row(ctx, { binding: b, record, station }), { message: "MN号已注册" });
  });

  r.put(`${H}/station-mn-binding/mn/:mn`, async (ctx) => {
    requirePermission(ctx.auth(), "HJ212_MN:manage");
    const v = find(ctx, ctx.params.mn);
    const body = await ctx.object();
    const keys = Object.keys(body);
    if (keys.length === 1 && keys[0] === "isEnabled") {
      if (typeof body.isEnabled !== "boolean" && body.isEnabled !== 0 && body.isEnabled !== 1) fail("VALIDATION_FAILED", "启用状态无效");
      v.binding.isEnabled = body.isEnabled === true || body.isEnabled === 1;
      v.binding.version += 1;
      return row(ctx, v);
    }
    const mn = str(body.mnNumber) || v.binding.mnNumber;
    if (!MN_PATTERN.test(mn)) fail("VALIDATION_FAILED", "MN号格式不正确");
    if (mn !== v.binding.mnNumber && ctx.sim.data.mnBindings.some((b) => b.mnNumber === mn)) fail("DATA_EXISTS", "MN号已注册");
    const station = body.stationCode === undefined ? v.station : targetStation(ctx, str(body.stationCode));
    const record = { ...v.record };
    details(body, record);
    if (station) record.ownerOrgCode = station.orgCode;
    const e = extras(ctx);
    e.mn.delete(v.binding.mnNumber);
    v.binding.mnNumber = mn;
    v.binding.stationCode = station?.stationCode ?? "";
    v.binding.version += 1;
    e.mn.set(mn, record);
    return row(ctx, { binding: v.binding, record, station });
  });

  r.delete(`${H}/station-mn-binding/mn/:mn/unbind`, (ctx) => {
    requirePermission(ctx.auth(), "HJ212_MN:manage");
    const v = find(ctx, ctx.params.mn);
    if (!v.binding.stationCode) fail("INVALID_WORKFLOW_STATE", "MN号未绑定站点");
    v.record.ownerOrgCode = v.station?.orgCode ?? v.record.ownerOrgCode;
    v.binding.stationCode = "";
    v.binding.version += 1;
    return null;
  });

  r.delete(`${H}/station-mn-binding/mn/:mn`, (ctx) => {
    requirePermission(ctx.auth(), "HJ212_MN:manage");
    const v = find(ctx, ctx.params.mn);
    const list = ctx.sim.data.mnBindings;
    list.splice(list.indexOf(v.binding), 1);
    extras(ctx).mn.delete(v.binding.mnNumber);
    return null;
  });

  const optionsFor = (ctx: Ctx, v: View) => {
    const owner = ctx.sim.org(v.record.ownerOrgCode);
    const enterpriseCode = owner?.orgType === "ENTERPRISE" ? owner.orgCode : "";
    const stations = accessibleStations(ctx.sim, ctx.auth()).filter((s) => s.status === "ACTIVE" && (!enterpriseCode || s.orgCode === enterpriseCode));
    return {
      enterpriseCode,
      options: stations.map((s) => ({ orgCode: s.orgCode, orgName: ctx.sim.org(s.orgCode)?.orgName ?? "", stationCode: s.stationCode, stationName: s.stationName })),
    };
  };
  r.get(`${H}/station-mn-binding/mn/:mn/assignment-options`, (ctx) => {
    requirePermission(ctx.auth(), "HJ212_MN:manage");
    const v = find(ctx, ctx.params.mn);
    if (v.binding.stationCode) fail("INVALID_WORKFLOW_STATE", "MN号已绑定站点");
    const { enterpriseCode, options } = optionsFor(ctx, v);
    return { mnNumber: v.binding.mnNumber, version: v.binding.version, ...(enterpriseCode ? { enterpriseCode } : {}), options };
  });
  r.post(`${H}/station-mn-binding/mn/:mn/assign`, async (ctx) => {
    requirePermission(ctx.auth(), "HJ212_MN:manage");
    const v = find(ctx, ctx.params.mn);
    const body = await ctx.object();
    if (body.version !== v.binding.version || v.binding.stationCode) fail("CONFLICT", "MN 状态已变化，请重新加载");
    const option = optionsFor(ctx, v).options.find((o) => o.stationCode === body.stationCode);
    if (!option) fail("STATION_ACCESS_DENIED");
    v.binding.stationCode = option!.stationCode;
    v.binding.version += 1;
    v.record.ownerOrgCode = option!.orgCode;
    return row(ctx, { ...v, station: ctx.sim.data.stations.find((s) => s.stationCode === option!.stationCode) });
  });

  r.get(`${H}/connection-tests`, (ctx) => visible(ctx).map((v) => accessRecord(ctx, v)));

  r.get(`${H}/instruments`, (ctx) => {
    const now = ctx.sim.clock.now();
    return visible(ctx).filter((v) => v.station).flatMap((v) =>
      stationDevices(ctx, v).flatMap((d) => reportingChannels(d).flatMap((scopeKey, i) => {
        const commissioned = Date.parse(`${d.installDate}T10:00:00+08:00`) + 2 * DAY;
        const row = {
          id: `${v.binding.mnNumber}-${d.id}-${i + 1}`, mnNumber: v.binding.mnNumber, scopeKey,
          deviceSn: d.serialNumber, accessStationCode: v.binding.stationCode, accessStationName: v.station!.stationName, ownership: ownership(ctx, v),
          deviceCode: d.deviceCode, matchingStatus: "MATCHED", observedAt: beijingText(lastSeenOf(ctx, v) ?? now), isCurrent: true,
          activeSince: `${d.installDate} 00:00:00`, updateTime: beijingText(commissioned), stationCode: v.binding.stationCode,
        };
        if (!REREPORTED_DEVICES.has(d.deviceCode) || !scopeKey.startsWith("factor:")) return [row];
        // Reported again under a new instrument number; the old row was never retired.
        const since = commissioned + 180 * DAY;
        return [row, { ...row, id: `${row.id}-r`, activeSince: beijingText(since), updateTime: beijingText(since) }];
      })));
  });

  r.get(`${H}/device-inventory`, (ctx) =>
    visible(ctx).map((v) => ({
      mnNumber: v.binding.mnNumber, stationCode: v.binding.stationCode || null, stationName: v.station?.stationName ?? null, online: isOnline(ctx, v),
      protocolVersion: v.binding.protocolVersion.replace("-", "_"), ownership: ownership(ctx, v),
      devices: stationDevices(ctx, v).flatMap((d) => reportingChannels(d).map((infoId) => ({
        infoId, deviceType: d.deviceType, sn: d.serialNumber, deviceCode: d.deviceCode, matchingStatus: "MATCHED",
      }))),
    })));

  r.get(`${H}/device-provisioning`, (ctx) => {
    const p = ctx.auth();
    const status = (ctx.query.get("status") ?? "").trim();
    return extras(ctx).applications
      .filter((a) => a.orgCode === p.org?.orgCode && (!status || a.status === status))
      .map(applicationView);
  });
  r.post(`${H}/device-provisioning`, async (ctx) => {
    const p = ctx.auth();
    requirePermission(p, "HJ212_MN:manage");
    const body = await ctx.object();
    const deviceSn = str(body.deviceSn);
    if (!deviceSn || deviceSn.length > 64) fail("VALIDATION_FAILED", "设备 SN 无效");
    if (typeof body.initialKey !== "string" || !/^[0-9A-Za-z]{16}$/.test(body.initialKey)) fail("VALIDATION_FAILED", "初始密钥须为 16 位字符（0-9/a-z/A-Z）");
    const sk = str(body.skCreateTime);
    if (sk && !/^(\d{14}|\d{17})$/.test(sk)) fail("VALIDATION_FAILED", "密钥创建时间格式应为 YYYYMMDDhhmmss[SSS]");
    const stationName = str(body.stationName);
    if (!stationName || stationName.length > 200) fail("VALIDATION_FAILED", "站点名称无效");
    const station = targetStation(ctx, str(body.stationCode));
    if (body.accessPassword !== undefined && (typeof body.accessPassword !== "string" || body.accessPassword.length > 100)) fail("VALIDATION_FAILED", "接入密码无效");
    const e = extras(ctx);
    if (e.applications.some((a) => a.deviceSn === deviceSn && a.status !== "REJECTED")) fail("DATA_EXISTS", "该设备 SN 已提交申请");
    const a = {
      id: ctx.sim.nextId(), orgCode: p.org!.orgCode, deviceSn, stationName, stationCode: station?.stationCode ?? "", skCreateTime: sk, status: "PENDING_APPROVAL",
      activatedMn: "", provisionedAt: "", createTime: beijingText(ctx.sim.clock.now()), activatedAt: "",
    };
    e.applications.push(a);
    return new Reply(applicationView(a), { message: "申请已提交" });
  });
}
