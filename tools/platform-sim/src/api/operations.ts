import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { serveBytes, contentDisposition } from "../core/files.js";
import { Router } from "../core/router.js";
import { storedInspectionRecords } from "./patrolRecord.js";
import { execOf } from "./tasks.js";
import { simplePdf } from "../seed/files.js";
import type { InventoryItem, Station, Workflow } from "../seed/data.js";
import { HANDLED, Reply, type Ctx, type Principal, type Sim } from "../sim.js";
import { accessibleStations } from "./scope.js";
import { inventoryView } from "./business.js";

const DAY = 86_400_000;
const IDEMPOTENCY_KEY = /^[A-Za-z0-9_-]{16,64}$/;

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

const ITEMS = ["仪器运行状态检查", "数据传输检查", "采样管路检查", "试剂余量检查", "站房环境检查", "视频监控检查"];

export function registerOperations(r: Router<Ctx>): void {
  // ---- inspection records left by finished work orders
  // One record per execution of a finished work order, its items as they were checked; the
  // engineers who did the work and the user who submitted completion travel as names. The
  // quarterly work order was sent back once, so its first execution is kept as a non-current round.
  // the current execution's approval is the work order's own (submitted and recalled through task-service)
  const approvalOf = (ctx: Ctx, w: Workflow) => execOf(ctx.sim, w).approvalState;
  const inspections = (ctx: Ctx) => {
    const { codes } = scopeCodes(ctx);
    // rounds completed in this run keep the record made at completion
    const kept = storedInspectionRecords(ctx.sim).filter((r) => codes.has(r.stationCode));
    const keptOrders = new Set(kept.map((r) => r.workflowNo));
    return [...kept.slice().reverse(), ...ctx.sim.data.workflows
      .filter((w) => w.finishedAt !== null && codes.has(w.stationCode) && !keptOrders.has(w.workflowNumber))
      .flatMap((w) => {
        const base = {
          workflowNo: w.workflowNumber, stationCode: w.stationCode, stationName: ctx.sim.data.stations.find((s) => s.stationCode === w.stationCode)?.stationName ?? "",
          flowKind: w.workflowType, flowStatus: w.flowStatus, finishedAt: w.finishedAt, overdueAt: null, totalCheckCount: w.totalItems, completedCheckCount: w.completedItems,
          recordedCheckCount: w.completedItems, executorName: w.assigneeName, submitterName: w.assigneeName, source: null,
        };
        const items = (abnormal: number) =>
          ITEMS.map((itemName, i) => ({ itemName, content: `${itemName}（按HJ 355要求）`, itemStatus: "DONE", resultType: i === 1 ? "J_PASS_FAIL" : "J_NORMAL_ABNORMAL", resultState: i === abnormal ? 0 : 1, attachments: [] }));
        const current = {
          ...base, id: w.id, recordNumber: `XJ-${w.workflowNumber}`, executionRound: w.workflowType === "QUARTERLY_OPS" ? 2 : 1, isCurrentRound: true,
          passedCheckCount: w.completedItems - 1, abnormalCheckCount: 1, approvalState: approvalOf(ctx, w), items: items(3),
        };
        if (w.workflowType !== "QUARTERLY_OPS") return [current];
        const earlier = {
          ...base, id: w.id * 1000 + 1, recordNumber: `XJ-${w.workflowNumber}-R1`, executionRound: 1, isCurrentRound: false, flowStatus: "FINISHED",
          passedCheckCount: w.completedItems - 3, abnormalCheckCount: 3, approvalState: "REJECTED", items: items(2),
        };
        return [current, earlier];
      })];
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
  r.get("/task-service/reports/monthly-sheet", (ctx) => {
    const { codes } = scopeCodes(ctx);
    const station = ctx.query.get("stationCode") ?? "";
    const month = ctx.query.get("month") ?? "";
    if (!/^\d{4}-(0[1-9]|1[0-2])$/.test(month)) fail("BAD_REQUEST", "月份格式应为 YYYY-MM");
    if (!codes.has(station)) fail("STATION_ACCESS_DENIED");
    serveBytes(ctx.req, ctx.res, simplePdf([`Monthly operations sheet ${station}`, `Month ${month}`]), "application/pdf", { "Content-Disposition": contentDisposition("attachment", `月度运维记录_${station}_${month}.pdf`) });
    return HANDLED;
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
