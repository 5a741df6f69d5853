import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { serveBytes, contentDisposition } from "../core/files.js";
import { Router } from "../core/router.js";
import { simplePdf } from "../seed/files.js";
import type { InventoryItem, Station } from "../seed/data.js";
import { HANDLED, Reply, type Ctx, type Principal, type Sim } from "../sim.js";
import { accessibleStations } from "./scope.js";
import { inventoryView } from "./business.js";

const DAY = 86_400_000;
const IDEMPOTENCY_KEY = /^[A-Za-z0-9_-]{16,64}$/;

interface LedgerRecord {
  id: number;
  recordNumber: string;
  stationCode: string;
  deviceCode: string | null;
  operatorName: string;
  recordTime: string;
  ledgerStatus: "DRAFT" | "IN_APPROVAL" | "APPROVED" | "REJECTED";
  version: number;
  fields: Record<string, unknown>;
  createTime: string;
  idempotencyKey?: string;
}

// Ledger tables live beside the seeded data set and are rebuilt with it.
const tables = new WeakMap<object, Map<string, LedgerRecord[]>>();

function table(sim: Sim, kind: string, prefix: string): LedgerRecord[] {
  let all = tables.get(sim.data);
  if (!all) tables.set(sim.data, (all = new Map()));
  let rows = all.get(kind);
  if (!rows) {
    rows = [];
    const now = sim.clock.now();
    let n = 0;
    for (const s of sim.data.stations) {
      const device = sim.data.devices.find((d) => d.stationCode === s.stationCode);
      for (let i = 0; i < 3; i++) {
        n++;
        const t = now - (n * 2 + 1) * DAY;
        rows.push({
          id: n, recordNumber: `${prefix}${beijingText(t).slice(0, 10).replace(/-/g, "")}${String(n).padStart(3, "0")}`, stationCode: s.stationCode,
          deviceCode: device?.deviceCode ?? null, operatorName: "陈志远", recordTime: beijingText(t), ledgerStatus: i === 0 ? "IN_APPROVAL" : "APPROVED",
          version: 1, fields: {}, createTime: beijingText(t),
        });
      }
    }
    all.set(kind, rows);
  }
  return rows;
}

const REPLACEMENT_FIELDS = ["deviceCode", "deviceName", "deviceModel", "serialNumber", "stationCode", "stationName", "replacementTime", "replacementReason", "operatorName", "operatorId", "remarks", "preparerName", "usagePurpose"];
const REPLACEMENT_REASONS = ["到期更换", "定期更换", "异常更换", "质量问题", "设备维护", "其他"];

export interface ReplacementRecord {
  id: number;
  itemNumber: string;
  consumableCode: string;
  consumableName: string;
  consumableType: string;
  stationCode: string;
  stationName: string;
  deviceCode: string;
  deviceName: string;
  replacementTime: string;
  replacementReason: string;
  operatorName: string;
  operatorId: string;
  usagePurpose: string | null;
  remarks: string;
  createTime: string;
}

const replacements = new WeakMap<object, { keys: Map<string, string>; records: ReplacementRecord[] }>();

export function replacementStore(sim: Sim) {
  let st = replacements.get(sim.data);
  if (!st) replacements.set(sim.data, (st = { keys: new Map(), records: [] }));
  return st;
}

function scopeCodes(ctx: Ctx): { p: Principal; codes: Set<string>; stations: Station[] } {
  const p = ctx.auth();
  const stations = accessibleStations(ctx.sim, p);
  return { p, stations, codes: new Set(stations.map((s) => s.stationCode)) };
}

function view(sim: Sim, r: LedgerRecord) {
  const station = sim.data.stations.find((s) => s.stationCode === r.stationCode);
  const device = sim.data.devices.find((d) => d.deviceCode === r.deviceCode);
  return { ...r.fields, id: r.id, recordNumber: r.recordNumber, stationCode: r.stationCode, stationName: station?.stationName ?? "", deviceCode: r.deviceCode,
    deviceName: device?.deviceName ?? null, operatorName: r.operatorName, recordTime: r.recordTime, ledgerStatus: r.ledgerStatus, version: r.version, createTime: r.createTime };
}

function versionOf(raw: unknown): number {
  const n = typeof raw === "string" && /^\d+$/.test(raw) ? Number(raw) : raw;
  if (typeof n !== "number" || !Number.isInteger(n) || n < 0) fail("BAD_REQUEST", "缺少记录版本号");
  return n as number;
}

// A ledger resource: paged list, one record, idempotent create, version-checked update and delete.
function ledger(r: Router<Ctx>, base: string, kind: string, prefix: string, requireKey: boolean): void {
  const find = (ctx: Ctx) => {
    const { codes } = scopeCodes(ctx);
    const rec = table(ctx.sim, kind, prefix).find((x) => String(x.id) === ctx.params.id);
    if (!rec) fail("RESOURCE_NOT_FOUND");
    if (!codes.has(rec!.stationCode)) fail("STATION_ACCESS_DENIED");
    return rec!;
  };
  r.get(base, (ctx) => {
    const { codes } = scopeCodes(ctx);
    const sc = ctx.query.get("stationCode");
    const rows = table(ctx.sim, kind, prefix).filter((x) => codes.has(x.stationCode) && (!sc || x.stationCode === sc)).sort((a, b) => b.recordTime.localeCompare(a.recordTime));
    return pageOf(rows.map((x) => view(ctx.sim, x)), pageRequest(ctx.query));
  });
  r.get(`${base}/:id`, (ctx) => view(ctx.sim, find(ctx)));
  r.post(base, async (ctx) => {
    const { p, codes } = scopeCodes(ctx);
    const key = ctx.req.headers["idempotency-key"] as string | undefined;
    if (key !== undefined && !IDEMPOTENCY_KEY.test(key)) fail("BAD_REQUEST", "幂等键格式无效");
    if (requireKey && key === undefined) fail("BAD_REQUEST", "缺少幂等键");
    const rows = table(ctx.sim, kind, prefix);
    const replay = key ? rows.find((x) => x.idempotencyKey === key) : undefined;
    if (replay) return { ...view(ctx.sim, replay), replayed: true };
    const body = await ctx.object();
    const stationCode = typeof body.stationCode === "string" ? body.stationCode : "";
    if (!stationCode) fail("VALIDATION_FAILED", "请选择站点");
    if (!codes.has(stationCode)) fail("STATION_ACCESS_DENIED");
    const id = Math.max(0, ...rows.map((x) => x.id)) + 1;
    const now = beijingText(ctx.sim.clock.now());
    const { stationCode: _s, deviceCode, version: _v, id: _i, ...fields } = body;
    const rec: LedgerRecord = {
      id, recordNumber: `${prefix}${now.slice(0, 10).replace(/-/g, "")}${String(id).padStart(3, "0")}`, stationCode,
      deviceCode: typeof deviceCode === "string" ? deviceCode : null, operatorName: p.user.realName, recordTime: now, ledgerStatus: "DRAFT",
      version: 1, fields, createTime: now, idempotencyKey: key,
    };
    rows.push(rec);
    return new Reply({ ...view(ctx.sim, rec), replayed: false }, { message: "保存成功" });
  });
  r.put(`${base}/:id`, async (ctx) => {
    const rec = find(ctx);
    const body = await ctx.object();
    if (versionOf(body.version ?? body.expectedVersion) !== rec.version) fail("CONFLICT");
    if (rec.ledgerStatus === "APPROVED" || rec.ledgerStatus === "IN_APPROVAL") fail("INVALID_WORKFLOW_STATE", "已提交审批的台账不能修改");
    const { stationCode: _s, version: _v, expectedVersion: _e, id: _i, ...fields } = body;
    rec.fields = { ...rec.fields, ...fields };
    rec.version += 1;
    return view(ctx.sim, rec);
  });
  r.delete(`${base}/:id`, (ctx) => {
    const rec = find(ctx);
    if (versionOf(ctx.query.get("version")) !== rec.version) fail("CONFLICT");
    if (rec.ledgerStatus !== "DRAFT" && rec.ledgerStatus !== "REJECTED") fail("INVALID_WORKFLOW_STATE", "仅草稿可删除");
    const rows = table(ctx.sim, kind, prefix);
    rows.splice(rows.indexOf(rec), 1);
    return null;
  });
}

const ITEMS = ["仪器运行状态检查", "数据传输检查", "采样管路检查", "试剂余量检查", "站房环境检查", "视频监控检查"];

export function registerOperations(r: Router<Ctx>): void {
  ledger(r, "/station-service/comparison-records", "comparisons", "BD", false);

  // ---- inspection records left by finished work orders
  // One record per finished work order, its items as they were checked; the engineers who did the
  // work and the user who submitted completion travel as names.
  const inspections = (ctx: Ctx) => {
    const { codes } = scopeCodes(ctx);
    return ctx.sim.data.workflows
      .filter((w) => w.finishedAt !== null && codes.has(w.stationCode))
      .map((w) => ({
        id: w.id, recordNumber: `XJ-${w.workflowNumber}`, workflowNo: w.workflowNumber, executionRound: 1, isCurrentRound: true, stationCode: w.stationCode,
        stationName: ctx.sim.data.stations.find((s) => s.stationCode === w.stationCode)?.stationName ?? "", flowKind: w.workflowType, flowStatus: w.flowStatus,
        finishedAt: w.finishedAt, overdueAt: null, totalCheckCount: w.totalItems, completedCheckCount: w.completedItems, recordedCheckCount: w.completedItems,
        passedCheckCount: w.completedItems - 1, abnormalCheckCount: 1, executorName: w.assigneeName, submitterName: w.assigneeName, approvalState: "APPROVED",
        source: null,
        items: ITEMS.map((itemName, i) => ({ itemName, content: `${itemName}（按HJ 355要求）`, itemStatus: "DONE", resultType: "J_NORMAL_ABNORMAL", resultState: i === 3 ? 0 : 1, attachments: [] })),
      }));
  };
  r.get("/task-service/inspection-records", (ctx) => {
    const kw = (ctx.query.get("keyword") ?? "").trim();
    const sc = ctx.query.get("stationCode");
    return pageOf(inspections(ctx).filter((x) => (!kw || x.recordNumber.includes(kw) || x.workflowNo.includes(kw) || x.stationName.includes(kw)) && (!sc || x.stationCode === sc)), pageRequest(ctx.query));
  });
  const inspection = (ctx: Ctx) => inspections(ctx).find((x) => x.recordNumber === ctx.params.recordNumber) ?? fail("RESOURCE_NOT_FOUND", "巡检记录不存在");
  r.get("/task-service/inspection-records/:recordNumber", (ctx) => inspection(ctx));
  r.get("/task-service/inspection-records/:recordNumber/pdf", (ctx) => {
    const rec = inspection(ctx);
    serveBytes(ctx.req, ctx.res, simplePdf([`Inspection record ${rec.recordNumber}`, `Station ${rec.stationCode}`, `Finished ${rec.finishedAt}`]), "application/pdf", { "Content-Disposition": contentDisposition("attachment", `巡检台账-${rec.recordNumber}.pdf`) });
    return HANDLED;
  });

  // ---- work order execution
  const workflow = (ctx: Ctx) => {
    const { p, codes } = scopeCodes(ctx);
    const w = ctx.sim.data.workflows.find((x) => String(x.id) === (ctx.params.id ?? ctx.params.workflowId));
    if (!w) fail("RESOURCE_NOT_FOUND", "工单不存在");
    if (!codes.has(w!.stationCode)) fail("STATION_ACCESS_DENIED");
    return { p, w: w! };
  };
  r.get("/task-service/workflow-items/task/:workflowId", (ctx) => {
    const { w } = workflow(ctx);
    const devices = ctx.sim.data.devices.filter((d) => d.stationCode === w.stationCode);
    return Array.from({ length: w.totalItems }, (_, i) => {
      const d = devices[i % Math.max(1, devices.length)];
      return { id: w.id * 100 + i + 1, workflowId: w.id, itemName: ITEMS[i % ITEMS.length], inspectionContent: `${ITEMS[i % ITEMS.length]}，记录结果`, deviceName: d?.deviceName ?? null,
        deviceCode: d?.deviceCode ?? null, status: i < w.completedItems ? "DONE" : "WAIT", resultType: "J_NORMAL_ABNORMAL", resultState: i < w.completedItems ? 1 : null, actualValue: null, remarks: "" };
    });
  });
  r.post("/task-service/workflows/:id/start", (ctx) => {
    const { p, w } = workflow(ctx);
    if (w.assigneeUserCode !== p.user.userCode) fail("ASSIGNEE_SCOPE_DENIED");
    if (w.flowStatus !== "WAIT_START" && w.flowStatus !== "RETURNED") fail("INVALID_WORKFLOW_STATE");
    w.flowStatus = "RUNNING";
    return { id: w.id, flowStatus: w.flowStatus };
  });
  r.post("/task-service/workflows/:id/complete", (ctx) => {
    const { p, w } = workflow(ctx);
    if (w.assigneeUserCode !== p.user.userCode) fail("ASSIGNEE_SCOPE_DENIED");
    if (w.flowStatus !== "RUNNING" && w.flowStatus !== "TIMEOUT") fail("INVALID_WORKFLOW_STATE");
    w.finishedAt = beijingText(ctx.sim.clock.now());
    w.completedItems = w.totalItems;
    if (w.flowStatus === "RUNNING") w.flowStatus = "FINISHED";
    return { id: w.id, flowStatus: w.flowStatus, finishedAt: w.finishedAt };
  });

  // ---- consumables: lookup and quick replacement
  const item = (ctx: Ctx) => {
    const p = ctx.auth();
    const it = ctx.sim.data.inventory.find((x) => x.itemNumber === ctx.params.itemNumber);
    if (!it) fail("RESOURCE_NOT_FOUND", "耗材不存在");
    if (it!.orgCode !== p.session.orgCode) fail("RESOURCE_ORG_MISMATCH");
    return it!;
  };
  const itemView = (ctx: Ctx, it: InventoryItem) => {
    const now = ctx.sim.clock.now();
    return inventoryView(it, beijingText(now).slice(0, 10), beijingText(now + 30 * DAY).slice(0, 10));
  };
  r.get("/consumable-service/consumable-inventory/available", (ctx) => {
    const p = ctx.auth();
    const type = ctx.query.get("consumableType");
    const today = beijingText(ctx.sim.clock.now()).slice(0, 10);
    return ctx.sim.data.inventory
      .filter((i) => i.orgCode === p.session.orgCode && i.quantity > 0 && i.status !== "USED" && i.status !== "EXHAUSTED" && i.unopenedExpiryDate >= today && (!type || i.consumableType === type))
      .map((i) => itemView(ctx, i));
  });
  r.get("/consumable-service/consumable-inventory/:itemNumber", (ctx) => itemView(ctx, item(ctx)));
  // One replacement uses exactly one piece: the write is keyed on Idempotency-Key, and a replay
  // of the same key and body answers again without touching the stock.
  r.post("/consumable-service/consumable-inventory/:itemNumber/replace", async (ctx) => {
    const p = ctx.auth();
    const it = item(ctx);
    const body = await ctx.object();
    const key = String(ctx.req.headers["idempotency-key"] ?? "");
    if (!IDEMPOTENCY_KEY.test(key)) fail("BAD_REQUEST", "缺少有效的请求编号");
    const st = replacementStore(ctx.sim);
    const content = JSON.stringify([it.itemNumber, body]);
    const seen = st.keys.get(key);
    if (seen !== undefined) {
      if (seen !== content) fail("CONFLICT", "请求编号已用于其他内容");
      return new Reply(null, { message: "更换已记录" });
    }
    for (const k of Object.keys(body)) if (!REPLACEMENT_FIELDS.includes(k)) fail("BAD_REQUEST", `未知字段 ${k}`);
    if (it.status === "USED" || it.status === "EXHAUSTED") fail("BUSINESS_RULE_VIOLATION", "该物品已使用，无法再次更换");
    if (it.status === "ISSUED" && it.heldByOperatorCode && it.heldByOperatorCode !== p.user.userCode) fail("BUSINESS_RULE_VIOLATION", "该物品由他人持有");
    const device = ctx.sim.data.devices.find((d) => d.deviceCode === body.deviceCode);
    if (!device) fail("DEVICE_NOT_FOUND");
    if (!accessibleStations(ctx.sim, p).some((s) => s.stationCode === device!.stationCode)) fail("DEVICE_SCOPE_DENIED");
    if (body.stationCode !== device!.stationCode) fail("VALIDATION_FAILED", "设备不属于所选站点");
    for (const k of ["replacementTime", "replacementReason", "operatorName"]) if (typeof body[k] !== "string" || !(body[k] as string).trim()) fail("VALIDATION_FAILED", `缺少 ${k}`);
    if (!REPLACEMENT_REASONS.includes(body.replacementReason as string)) fail("VALIDATION_FAILED", "更换原因无效");
    if ((it.consumableType === "STANDARD" || it.consumableType === "REAGENT") && !(typeof body.preparerName === "string" && body.preparerName.trim())) fail("VALIDATION_FAILED", "请输入配制人");
    if (it.quantity < 1) fail("BUSINESS_RULE_VIOLATION", "库存不足");
    it.quantity -= 1;
    if (it.quantity === 0) it.status = "EXHAUSTED";
    st.keys.set(key, content);
    st.records.unshift({
      id: ctx.sim.nextId(), itemNumber: it.itemNumber, consumableCode: it.consumableCode, consumableName: it.consumableName, consumableType: it.consumableType,
      stationCode: device!.stationCode, stationName: ctx.sim.data.stations.find((s) => s.stationCode === device!.stationCode)?.stationName ?? "",
      deviceCode: device!.deviceCode, deviceName: device!.deviceName, replacementTime: body.replacementTime as string, replacementReason: body.replacementReason as string,
      operatorName: body.operatorName as string, operatorId: (body.operatorId as string) ?? "", usagePurpose: (body.usagePurpose as string) || null, remarks: (body.remarks as string) ?? "",
      createTime: beijingText(ctx.sim.clock.now()),
    });
    return new Reply(null, { message: "更换已记录" });
  });
  r.get("/consumable-service/replacement-records", (ctx) => {
    const { codes } = scopeCodes(ctx);
    const q = ctx.query;
    const rows = replacementStore(ctx.sim).records.filter((x) => codes.has(x.stationCode) && (!q.get("stationCode") || x.stationCode === q.get("stationCode")) &&
      (!q.get("startDate") || x.replacementTime >= q.get("startDate")!) && (!q.get("endDate") || x.replacementTime <= q.get("endDate")!));
    return pageOf(rows, pageRequest(q));
  });
  r.get("/consumable-service/device-consumable-relationships/compatible-devices", (ctx) => {
    const { codes } = scopeCodes(ctx);
    const sc = ctx.query.get("stationCode");
    if (!ctx.query.get("consumableCode")) fail("BAD_REQUEST", "缺少耗材编码");
    return ctx.sim.data.devices
      .filter((d) => codes.has(d.stationCode) && (!sc || d.stationCode === sc) && d.deviceType !== "PROCESS_EQUIPMENT")
      .map((d) => ({ deviceCode: d.deviceCode, deviceName: d.deviceName, deviceType: d.deviceType, stationCode: d.stationCode }));
  });

  // ---- station detail helpers
  r.get("/station-service/treatment/stations/:stationCode", (ctx) => {
    const { codes } = scopeCodes(ctx);
    const s = ctx.sim.data.stations.find((x) => x.stationCode === ctx.params.stationCode);
    if (!s) fail("RESOURCE_NOT_FOUND", "站点不存在");
    if (!codes.has(s!.stationCode)) fail("STATION_ACCESS_DENIED");
    if (s!.stationType !== "WASTEWATER_TREATMENT") fail("BUSINESS_RULE_VIOLATION", "该站点不是污水处理站");
    return { stationCode: s!.stationCode, stationName: s!.stationName, designCapacity: 20000, processVersion: 1, shifts: ["早班", "中班", "夜班"] };
  });
}
