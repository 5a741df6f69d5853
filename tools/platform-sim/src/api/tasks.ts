import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { readMultipart } from "../core/http.js";
import { Router } from "../core/router.js";
import type { Workflow } from "../seed/data.js";
import { Reply, type Ctx, type Principal, type Sim } from "../sim.js";
import { ledgerRows, type Category } from "./ledgers.js";
import { stationName, stationScope } from "./scope.js";
import { followApproval, storeInspectionRecord } from "./patrolRecord.js";
import { treatmentItemRecord } from "./treatment.js";

// Work-order execution: the state the seed does not hold (version, approval, maintenance, items,
// attachments, record links, check-in records) lives beside each seeded work order.

const ITEM_NAMES = ["仪器运行状态检查", "数据传输检查", "采样管路检查", "试剂余量检查", "站房环境检查", "视频监控检查"];
const HOUR = 3_600_000;

export interface Item {
  id: number; workflowId: number; itemName: string; inspectionContent: string; deviceCode: string | null; deviceName: string | null;
  deviceModel: string | null; serialNumber: string | null; scope: "ON_SITE" | "REMOTE"; status: "WAIT" | "RUNNING" | "DONE" | "SKIPPED";
  resultType: string; resultMeaning: string | null; resultState: number | null; actualValue: string | null; remarks: string;
  recordType: string | null; skipReason: string | null; attachments: Attachment[];
}
interface Attachment { id: number; fileName: string; fileUrl: string; description: string; size: number }
interface Link { id: number; workflowId: number; itemId: number; recordType: string; recordId: number; recordNumber: string; linkStatus: "ACTIVE" | "REPLACED"; reason: string; createTime: string }
interface Period { id: number; startTime: number; endTime: number | null }
interface Exec {
  version: number; approvalState: string | null; approvalId: string; approvalSubmissionPending: boolean; maintenanceState: string | null;
  startedAt: string | null; items: Item[]; periods: Period[]; round: number; submitterName: string | null;
}
interface TaskStore { exec: WeakMap<Workflow, Exec>; links: Link[]; seq: number; checkOutConfirmation: number; supplementary: Record<string, unknown>[] }

const stores = new WeakMap<object, TaskStore>();
export function taskStore(sim: Sim): TaskStore {
  let st = stores.get(sim.data);
  if (!st) {
    st = { exec: new WeakMap(), links: [], seq: 1000, checkOutConfirmation: 0, supplementary: [] };
    stores.set(sim.data, st);
  }
  return st;
}

/** The next check-outs answer that they still need confirmation (tests only). */
export function requireCheckOutConfirmation(sim: Sim, count: number): void {
  taskStore(sim).checkOutConfirmation = count;
}

export function execOf(sim: Sim, w: Workflow): Exec {
  const st = taskStore(sim);
  let e = st.exec.get(w);
  if (e) return e;
  const devices = sim.data.devices.filter((d) => d.stationCode === w.stationCode);
  const items: Item[] = Array.from({ length: w.totalItems }, (_, i) => {
    const d = i % 3 === 2 ? undefined : devices[i % Math.max(1, devices.length)];
    const done = i < w.completedItems;
    return {
      id: w.id * 100 + i + 1, workflowId: w.id, itemName: ITEM_NAMES[i % ITEM_NAMES.length], inspectionContent: `${ITEM_NAMES[i % ITEM_NAMES.length]}，记录结果`,
      deviceCode: d?.deviceCode ?? null, deviceName: d?.deviceName ?? null, deviceModel: d?.model ?? null, serialNumber: d?.serialNumber ?? null,
      scope: i % 6 === 1 ? "REMOTE" : "ON_SITE", status: done ? "DONE" : "WAIT", resultType: i % 6 === 3 ? "N_NUMERIC" : "J_NORMAL_ABNORMAL",
      resultMeaning: null, resultState: done ? 1 : null, actualValue: done && i % 6 === 3 ? "1.0" : null, remarks: "",
      // the first item of an analyser asks for its calibration record
      recordType: i === 0 && !done && d && d.deviceType === "WATER" ? "calibration" : null, skipReason: null, attachments: [],
    };
  });
  e = {
    version: 1, approvalState: null, approvalId: "", approvalSubmissionPending: false, maintenanceState: null,
    startedAt: w.flowStatus === "WAIT_START" ? null : w.planStartTime, items, periods: [], round: 1, submitterName: null,
  };
  st.exec.set(w, e);
  return e;
}

const ALL = ["START", "SUSPEND", "RESUME", "COMPLETE", "SUBMIT", "RECALL", "FILL"];

function allowedActions(sim: Sim, w: Workflow, e: Exec, mine: boolean): string[] {
  if (!mine) return [];
  const s = w.flowStatus as string;
  const finished = w.finishedAt !== null;
  const locked = e.approvalState === "IN_APPROVAL" || e.approvalState === "APPROVED";
  const out: string[] = [];
  if (!finished && !locked) {
    if (["WAIT_START", "RETURNED", "TIMEOUT"].includes(s) && !(s === "TIMEOUT" && e.startedAt)) out.push("START");
    if (s === "SUSPENDED") out.push("RESUME");
    if (["WAIT_START", "RUNNING", "RETURNED"].includes(s)) out.push("SUSPEND");
    if ((s === "RUNNING" || s === "TIMEOUT") && e.startedAt) {
      out.push("FILL");
      if (e.items.every((i) => i.status === "DONE" || i.status === "SKIPPED")) out.push("COMPLETE");
    }
  }
  if (finished && (e.approvalState === null || ["REJECTED", "WITHDRAWN", "CANCELLED"].includes(e.approvalState))) out.push("SUBMIT");
  if (e.approvalState === "IN_APPROVAL") out.push("RECALL");
  return ALL.filter((a) => out.includes(a));
}

export function workflowView(sim: Sim, w: Workflow, p: Principal) {
  const e = execOf(sim, w);
  const mine = w.assigneeUserCode === p.user.userCode;
  const allowed = allowedActions(sim, w, e, mine);
  const done = e.items.filter((i) => i.status === "DONE" || i.status === "SKIPPED").length;
  return {
    id: w.id, workflowNo: w.workflowNumber, type: w.workflowType, flowStatus: w.flowStatus, stationCode: w.stationCode, stationName: stationName(sim, w.stationCode),
    version: e.version, approvalState: e.approvalState, approvalId: e.approvalId, approvalSubmissionPending: e.approvalSubmissionPending,
    maintenanceState: e.maintenanceState, assigneeName: w.assigneeName, assigneeUserCode: w.assigneeUserCode,
    planStartTime: w.planStartTime, deadline: w.deadline, finishedAt: w.finishedAt, startedAt: e.startedAt,
    completedItems: done, totalItems: e.items.length, createTime: w.createTime, onSite: w.workflowType !== "MANUAL_WORK",
    taskExecution: { id: w.id, canExecute: mine, allowedActions: allowed, blockedReasons: mine ? {} : Object.fromEntries(ALL.map((a) => [a, "仅任务执行人可执行"])) },
  };
}

const itemView = (i: Item) => {
  const { skipReason: _s, ...rest } = i;
  return { ...rest, attachments: i.attachments.map((a) => ({ ...a })) };
};

export function registerTasks(r: Router<Ctx>): void {
  const order = (ctx: Ctx) => {
    const { p, codes } = stationScope(ctx);
    const w = ctx.sim.data.workflows.find((x) => String(x.id) === (ctx.params.id ?? ctx.params.workflowId));
    if (!w) fail("RESOURCE_NOT_FOUND", "工单不存在");
    if (!codes.has(w!.stationCode)) fail("STATION_ACCESS_DENIED");
    return { p, w: w!, e: execOf(ctx.sim, w!) };
  };
  const mine = (ctx: Ctx) => {
    const o = order(ctx);
    if (o.w.assigneeUserCode !== o.p.user.userCode) fail("ASSIGNEE_SCOPE_DENIED");
    return o;
  };
  const allowed = (ctx: Ctx, o: ReturnType<typeof order>, action: string) => {
    if (!allowedActions(ctx.sim, o.w, o.e, true).includes(action)) fail("INVALID_WORKFLOW_STATE", "当前工单状态不允许此操作");
  };
  const view = (ctx: Ctx, o: ReturnType<typeof order>) => workflowView(ctx.sim, o.w, o.p);
  const now = (ctx: Ctx) => beijingText(ctx.sim.clock.now());
  const itemOf = (ctx: Ctx) => {
    const { p, codes } = stationScope(ctx);
    for (const w of ctx.sim.data.workflows) {
      if (!codes.has(w.stationCode)) continue;
      const it = execOf(ctx.sim, w).items.find((i) => String(i.id) === ctx.params.id);
      if (it) return { p, w, e: execOf(ctx.sim, w), it };
    }
    return fail("RESOURCE_NOT_FOUND", "检查项不存在");
  };
  const fillable = (ctx: Ctx, o: { p: Principal; w: Workflow; e: Exec }) => {
    if (o.w.assigneeUserCode !== o.p.user.userCode) fail("ASSIGNEE_SCOPE_DENIED");
    allowed(ctx, o as ReturnType<typeof order>, "FILL");
  };

  // ---- reads
  r.get("/task-service/workflows/:id/with-assignees", (ctx) => {
    const o = order(ctx);
    return { ...view(ctx, o), assignees: [{ userCode: o.w.assigneeUserCode, realName: o.w.assigneeName }] };
  });
  const items = (ctx: Ctx) => order(ctx).e.items.map(itemView);
  r.get("/task-service/workflows/:id/items", items);
  r.get("/task-service/workflow-items/task/:workflowId", items);
  const issues = (ctx: Ctx, e: Exec, w: Workflow) => {
    const st = taskStore(ctx.sim);
    const out: { itemId: number; itemName: string; factor: string; reason: string; nextStep: string }[] = [];
    for (const i of e.items) {
      if (i.status !== "DONE" && i.status !== "SKIPPED") out.push({ itemId: i.id, itemName: i.itemName, factor: i.deviceName ?? "站点通用", reason: "检查项未完成", nextStep: "完成或跳过该检查项" });
      else if (i.status === "DONE" && i.recordType && !st.links.some((l) => l.workflowId === w.id && l.itemId === i.id && l.linkStatus === "ACTIVE")) {
        out.push({ itemId: i.id, itemName: i.itemName, factor: i.deviceName ?? "站点通用", reason: "缺少关联台账", nextStep: "填写记录单并关联" });
      }
    }
    return out;
  };
  r.get("/task-service/workflows/:id/completion-details", (ctx) => {
    const o = order(ctx);
    return issues(ctx, o.e, o.w);
  });
  r.get("/task-service/workflows/:id/completion-check", (ctx) => {
    const o = order(ctx);
    const list = issues(ctx, o.e, o.w);
    return { canComplete: list.length === 0 && allowedActions(ctx.sim, o.w, o.e, o.w.assigneeUserCode === o.p.user.userCode).includes("COMPLETE"), issueCount: list.length };
  });
  r.get("/task-service/workflows/:id/check-in-records", (ctx) => {
    const o = order(ctx);
    return ctx.sim.data.checkIns
      .filter((c) => c.stationCode === o.w.stationCode)
      .map((c) => ({ id: c.id, userCode: c.userCode, stationCode: c.stationCode, checkInTime: beijingText(c.checkInTime), checkedOut: c.checkedOut, supplementary: false }));
  });
  r.get("/task-service/workflows/:id/report", (ctx) => {
    const o = order(ctx);
    const st = taskStore(ctx.sim);
    return {
      workflowNo: o.w.workflowNumber, stationCode: o.w.stationCode, stationName: stationName(ctx.sim, o.w.stationCode), flowStatus: o.w.flowStatus,
      finishedAt: o.w.finishedAt, assigneeName: o.w.assigneeName,
      items: o.e.items.map((i) => ({ itemName: i.itemName, deviceName: i.deviceName, status: i.status, resultState: i.resultState, actualValue: i.actualValue, remarks: i.remarks })),
      "record:links": st.links.filter((l) => l.workflowId === o.w.id).map((l) => ({ recordType: l.recordType, recordNumber: l.recordNumber, linkStatus: l.linkStatus })),
      attachments: o.e.items.flatMap((i) => i.attachments.map((a) => ({ itemName: i.itemName, fileName: a.fileName }))),
    };
  });

  // ---- state changes
  r.post("/task-service/workflows/:id/start", (ctx) => {
    const o = mine(ctx);
    allowed(ctx, o, "START");
    o.w.flowStatus = "RUNNING";
    o.e.startedAt = now(ctx);
    o.e.version += 1;
    return view(ctx, o);
  });
  r.post("/task-service/workflows/:id/suspend", (ctx) => {
    const o = mine(ctx);
    allowed(ctx, o, "SUSPEND");
    (o.w as { flowStatus: string }).flowStatus = "SUSPENDED";
    o.e.version += 1;
    return view(ctx, o);
  });
  r.post("/task-service/workflows/:id/resume", (ctx) => {
    const o = mine(ctx);
    allowed(ctx, o, "RESUME");
    o.w.flowStatus = "WAIT_START";
    o.e.startedAt = null;
    o.e.version += 1;
    return view(ctx, o);
  });
  for (const [action, status] of [["return", "RETURNED"], ["cancel", "CANCELLED"]] as const) {
    r.post(`/task-service/workflows/:id/${action}`, async (ctx) => {
      const o = order(ctx);
      const body = await ctx.object();
      if (typeof body.reason !== "string" || !body.reason.trim()) fail("VALIDATION_FAILED", "请填写原因");
      if (o.w.finishedAt !== null) fail("INVALID_WORKFLOW_STATE");
      (o.w as { flowStatus: string }).flowStatus = status;
      o.e.version += 1;
      return view(ctx, o);
    });
  }
  r.post("/task-service/workflows/:id/complete", async (ctx) => {
    const o = mine(ctx);
    allowed(ctx, o, "COMPLETE");
    const body = await ctx.object();
    if (issues(ctx, o.e, o.w).length) fail("BUSINESS_RULE_VIOLATION", "请先处理完成检查中列出的事项");
    o.w.finishedAt = now(ctx);
    o.w.completedItems = o.e.items.length;
    if (o.w.flowStatus === "RUNNING") o.w.flowStatus = "FINISHED";
    o.e.version += 1;
    o.e.submitterName = o.p.user.realName;
    const remarks = typeof body.remarks === "string" ? body.remarks : "";
    const record = storeInspectionRecord(ctx.sim, o.w, o.e, remarks);
    return { workflow: view(ctx, o), inspectionRecordNumber: record.recordNumber };
  });

  // ---- maintenance and manual monitoring
  r.post("/task-service/workflows/:id/maintenance/enter", (ctx) => {
    const o = mine(ctx);
    if (o.w.flowStatus !== "RUNNING" || o.e.maintenanceState) fail("INVALID_WORKFLOW_STATE");
    o.e.maintenanceState = "MAINTENANCE";
    o.e.periods.push({ id: ++taskStore(ctx.sim).seq, startTime: ctx.sim.clock.now(), endTime: null });
    o.e.version += 1;
    return view(ctx, o);
  });
  r.post("/task-service/workflows/:id/maintenance/exit", (ctx) => {
    const o = mine(ctx);
    if (!o.e.maintenanceState) fail("INVALID_WORKFLOW_STATE", "当前未处于维护状态");
    o.e.maintenanceState = null;
    o.e.periods[o.e.periods.length - 1].endTime = ctx.sim.clock.now();
    o.e.version += 1;
    return view(ctx, o);
  });
  r.get("/task-service/workflows/:id/maintenance-periods", (ctx) =>
    order(ctx).e.periods.map((p) => ({ id: p.id, startTime: beijingText(p.startTime), endTime: p.endTime === null ? null : beijingText(p.endTime) })),
  );
  r.get("/task-service/workflows/:id/manual-monitoring", (ctx) => {
    const o = order(ctx);
    const p = o.e.periods.find((x) => String(x.id) === ctx.query.get("periodId"));
    if (!p) fail("RESOURCE_NOT_FOUND", "维护时段不存在");
    const end = p!.endTime ?? ctx.sim.clock.now();
    const hours = Math.round(((end - p!.startTime) / HOUR) * 10) / 10;
    const pending = p!.endTime === null;
    return {
      compliant: hours <= 6, pending, message: hours <= 6 ? "维护未超过6小时，无需人工监测" : "维护超过6小时，须人工监测", maintenanceDurationHours: hours,
      totalSamples: 0, maxIntervalHours: null, evaluatedUntil: beijingText(end), maintenanceStartTime: beijingText(p!.startTime),
      byDay: hours <= 6 ? [] : [{ date: beijingText(p!.startTime).slice(0, 10), count: 0, maxIntervalHours: null }],
    };
  });
  r.post("/task-service/workflows/:id/correct", async (ctx) => {
    const o = mine(ctx);
    const body = await ctx.object();
    if (typeof body.reason !== "string" || !body.reason.trim()) fail("VALIDATION_FAILED", "请输入更正原因");
    if (body.version !== o.e.version) fail("CONFLICT", "工作流版本已变化，请刷新");
    if (o.e.approvalState !== "APPROVED") fail("INVALID_WORKFLOW_STATE", "仅已通过的工单可发起更正");
    const id = Math.max(...ctx.sim.data.workflows.map((w) => w.id)) + 1;
    const copy: Workflow = { ...o.w, id, workflowNumber: `${o.w.workflowNumber}-C${id}`, flowStatus: "WAIT_START", finishedAt: null, completedItems: 0, createTime: now(ctx) };
    ctx.sim.data.workflows.push(copy);
    return workflowView(ctx.sim, copy, o.p);
  });

  // ---- items
  r.post("/task-service/workflow-items/:id/complete", async (ctx) => {
    const o = itemOf(ctx);
    fillable(ctx, o);
    const body = await ctx.object();
    const state = body.resultState === 1 || body.resultState === "NORMAL" ? 1 : body.resultState === 0 || body.resultState === "ABNORMAL" ? 0 : null;
    if (o.it.resultType === "N_NUMERIC") {
      const v = Number(body.actualValue);
      if (body.actualValue === null || body.actualValue === undefined || body.actualValue === "" || !Number.isFinite(v)) fail("VALIDATION_FAILED", "请输入有效数值");
      o.it.actualValue = String(body.actualValue);
      o.it.resultState = v >= 0 && v <= 10 ? 1 : 0; // the item's range is 0-10
    } else {
      if (state === null) fail("VALIDATION_FAILED", "请选择检查结果");
      o.it.resultState = state;
      o.it.actualValue = typeof body.actualValue === "string" ? body.actualValue : null;
    }
    if (typeof body.remarks === "string") o.it.remarks = body.remarks;
    o.it.status = "DONE";
    o.it.skipReason = null;
    return itemView(o.it);
  });
  r.post("/task-service/workflow-items/:id/skip", async (ctx) => {
    const o = itemOf(ctx);
    fillable(ctx, o);
    const body = await ctx.object();
    if (typeof body.reason !== "string" || !body.reason.trim()) fail("VALIDATION_FAILED", "请填写跳过原因");
    o.it.status = "SKIPPED";
    o.it.skipReason = body.reason as string;
    o.it.remarks = o.it.remarks || (body.reason as string);
    return itemView(o.it);
  });
  r.put("/task-service/workflow-items/:id", async (ctx) => {
    const o = itemOf(ctx);
    fillable(ctx, o);
    const body = await ctx.object();
    if (body.remarks !== undefined && typeof body.remarks !== "string") fail("BAD_REQUEST", "备注格式无效");
    if (typeof body.remarks === "string") o.it.remarks = body.remarks;
    return itemView(o.it);
  });
  r.get("/task-service/attachments/workflow-items/:id", (ctx) => itemOf(ctx).it.attachments.map((a) => ({ ...a })));
  r.post("/task-service/files/workflow-items/:id/attachments", async (ctx) => {
    const o = itemOf(ctx);
    fillable(ctx, o);
    const form = await readMultipart(ctx.req);
    const file = form.files.find((f) => f.field === "file");
    if (!file) fail("BAD_REQUEST", "缺少文件");
    if (file!.data.length > 20 * 1024 * 1024) fail("PAYLOAD_TOO_LARGE", "单个附件不能超过 20MB");
    const id = ++taskStore(ctx.sim).seq;
    const a = { id, fileName: file!.filename, fileUrl: `/api/task-service/files/workflow-items/${o.it.id}/attachments/${id}`, description: form.fields.description ?? "", size: file!.data.length };
    o.it.attachments.push(a);
    return { ...a };
  });
  r.delete("/task-service/files/workflow-items/:id/attachments/:attachmentId", (ctx) => {
    const o = itemOf(ctx);
    fillable(ctx, o);
    const at = o.it.attachments.findIndex((a) => String(a.id) === ctx.params.attachmentId);
    if (at < 0) fail("RESOURCE_NOT_FOUND", "附件不存在");
    o.it.attachments.splice(at, 1);
    return null;
  });

  // ---- record links
  const CATEGORY: Record<string, Category> = { calibration: "CALIBRATION", verification: "VERIFICATION", repair: "MAINTENANCE", exception: "EXCEPTION" };
  const linkView = (l: Link) => ({ ...l });
  const findRecord = (ctx: Ctx, recordType: string, recordId: unknown) => {
    if (recordType === "TREATMENT_ITEM") return treatmentItemRecord(ctx.sim, recordId);
    const cat = CATEGORY[recordType];
    if (!cat) fail("VALIDATION_FAILED", "台账类型无效");
    const rec = ledgerRows(ctx.sim, cat).find((x) => String(x.id) === String(recordId));
    if (!rec) fail("RESOURCE_NOT_FOUND", "台账不存在");
    return rec!;
  };
  r.get("/task-service/workflow-record-links/workflow/:id", (ctx) => {
    const o = order(ctx);
    const type = ctx.query.get("recordType");
    return taskStore(ctx.sim).links.filter((l) => l.workflowId === o.w.id && (!type || l.recordType === type)).map(linkView);
  });
  r.get("/task-service/workflow-record-links/item/:itemId", (ctx) => {
    ctx.params.id = ctx.params.itemId;
    const o = itemOf(ctx);
    return taskStore(ctx.sim).links.filter((l) => l.itemId === o.it.id).map(linkView);
  });
  r.post("/task-service/workflow-record-links", async (ctx) => {
    const body = await ctx.object();
    ctx.params.id = String(body.itemId);
    const o = itemOf(ctx);
    if (String(o.w.id) !== String(body.workflowId)) fail("VALIDATION_FAILED", "检查项不属于该工单");
    fillable(ctx, o);
    const type = String(body.recordType ?? "");
    const rec = findRecord(ctx, type, body.recordId);
    const st = taskStore(ctx.sim);
    const same = st.links.find((l) => l.itemId === o.it.id && l.linkStatus === "ACTIVE" && l.recordType === type && l.recordId === rec.id);
    if (same) return linkView(same);
    if (st.links.some((l) => l.itemId === o.it.id && l.linkStatus === "ACTIVE")) fail("CONFLICT", "该检查项已关联台账，请使用补充有效证据");
    const link: Link = { id: ++st.seq, workflowId: o.w.id, itemId: o.it.id, recordType: type, recordId: rec.id as number, recordNumber: rec.recordNumber, linkStatus: "ACTIVE", reason: "", createTime: now(ctx) };
    st.links.push(link);
    return linkView(link);
  });
  r.post("/task-service/workflow-record-links/:linkId/replace", async (ctx) => {
    if (ctx.req.headers["x-treatment-entry-version"] !== "2") fail("BAD_REQUEST", "缺少 X-Treatment-Entry-Version");
    const st = taskStore(ctx.sim);
    const old = st.links.find((l) => String(l.id) === ctx.params.linkId && l.linkStatus === "ACTIVE");
    if (!old) fail("RESOURCE_NOT_FOUND", "关联不存在");
    ctx.params.id = String(old!.itemId);
    const o = itemOf(ctx);
    fillable(ctx, o);
    const body = await ctx.object();
    if (typeof body.reason !== "string" || !body.reason.trim()) fail("VALIDATION_FAILED", "请输入补证原因");
    // a treatment plant's replacement names the record type it now links
    const type = typeof body.recordType === "string" && body.recordType ? body.recordType : old!.recordType;
    const rec = findRecord(ctx, type, body.recordId);
    old!.linkStatus = "REPLACED";
    const link: Link = { ...old!, id: ++st.seq, recordType: type, recordId: rec.id as number, recordNumber: rec.recordNumber, linkStatus: "ACTIVE", reason: body.reason as string, createTime: now(ctx) };
    st.links.push(link);
    return linkView(link);
  });
  r.delete("/task-service/workflow-record-links/:linkId", (ctx) => {
    const st = taskStore(ctx.sim);
    const at = st.links.findIndex((l) => String(l.id) === ctx.params.linkId && l.linkStatus === "ACTIVE");
    if (at < 0) fail("RESOURCE_NOT_FOUND", "关联不存在");
    ctx.params.id = String(st.links[at].itemId);
    fillable(ctx, itemOf(ctx));
    st.links.splice(at, 1);
    return null;
  });

  // ---- approval of a finished work order
  r.post("/task-service/workflow-approval/submit", async (ctx) => {
    const body = await ctx.object();
    ctx.params.id = String(body.workflowId);
    const o = mine(ctx);
    allowed(ctx, o, "SUBMIT");
    o.e.approvalState = "IN_APPROVAL";
    o.e.approvalId = `WA${o.w.id}${String(++taskStore(ctx.sim).seq)}`;
    o.e.approvalSubmissionPending = false;
    o.e.version += 1;
    followApproval(ctx.sim, o.w, o.e.approvalState);
    return { workflowId: o.w.id, approvalState: o.e.approvalState, approvalId: o.e.approvalId, submissionPending: false, contentLocked: true, version: o.e.version };
  });
  r.post("/task-service/workflow-approval/recall", async (ctx) => {
    const body = await ctx.object();
    ctx.params.id = String(body.workflowId);
    const o = mine(ctx);
    allowed(ctx, o, "RECALL");
    o.e.approvalState = "WITHDRAWN";
    o.e.version += 1;
    followApproval(ctx.sim, o.w, o.e.approvalState);
    return { workflowId: o.w.id, approvalState: o.e.approvalState, approvalId: o.e.approvalId, submissionPending: false, contentLocked: false, version: o.e.version };
  });

  // ---- check-out and make-up check-in
  r.post("/task-service/check-ins/check-out", async (ctx) => {
    const p = ctx.auth();
    const c = ctx.sim.data.checkIns.find((x) => x.userCode === p.user.userCode && !x.checkedOut);
    if (!c) fail("INVALID_WORKFLOW_STATE", "当前未打卡进站");
    const body = await ctx.object();
    if (body.stationCode !== undefined && body.stationCode !== c!.stationCode) fail("VALIDATION_FAILED", "出站站点与进站站点不一致");
    for (const k of ["latitude", "longitude"] as const) {
      if (body[k] !== undefined && (typeof body[k] !== "number" || !Number.isFinite(body[k] as number))) fail("VALIDATION_FAILED", "定位坐标无效");
    }
    if (body.completeWorkflowIds !== undefined && !Array.isArray(body.completeWorkflowIds)) fail("BAD_REQUEST", "completeWorkflowIds 须为列表");
    const st = taskStore(ctx.sim);
    if (st.checkOutConfirmation > 0) {
      st.checkOutConfirmation -= 1;
      return new Reply({ checkedOut: false, requiresConfirmation: true, stationCode: c!.stationCode, checkInId: c!.id }, { message: "出站位置距站点较远，需运维主管确认" });
    }
    c!.checkedOut = true;
    return new Reply({ checkedOut: true, requiresConfirmation: false, stationCode: c!.stationCode, checkInId: c!.id }, { message: "已离站" });
  });
  r.post("/task-service/check-ins/supplementary", async (ctx) => {
    const { p, codes } = stationScope(ctx);
    const body = await ctx.object();
    if (typeof body.stationCode !== "string" || !codes.has(body.stationCode)) fail("STATION_ACCESS_DENIED");
    if (typeof body.supplementaryReason !== "string" || !body.supplementaryReason.trim()) fail("VALIDATION_FAILED", "请填写补打卡原因");
    if (!Array.isArray(body.workflowStartItems)) fail("BAD_REQUEST", "workflowStartItems 须为列表");
    const st = taskStore(ctx.sim);
    const rec = { id: ++st.seq, userCode: p.user.userCode, stationCode: body.stationCode, supplementary: true, supplementaryReason: body.supplementaryReason, checkInTime: now(ctx), workflowIds: (body.workflowStartItems as { workflowId?: unknown }[]).map((x) => x?.workflowId) };
    st.supplementary.push(rec);
    return { id: rec.id, stationCode: rec.stationCode, supplementary: true, checkInTime: rec.checkInTime };
  });
}
