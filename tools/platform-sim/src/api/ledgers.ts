// Operations ledgers: calibration, verification, exception and repair records with idempotent
// creation and version-checked writes, and the ledger approval procedure that ties them to the
// approval service.
import { createHash, randomUUID } from "node:crypto";
import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { contentDisposition, serveBytes } from "../core/files.js";
import { pageOf, pageRequest, readMultipart } from "../core/http.js";
import { Router } from "../core/router.js";
import type { Approval, Data, User } from "../seed/data.js";
import { HANDLED, type Ctx, type Principal, type Sim } from "../sim.js";
import { stationName, stationScope } from "./scope.js";
import { comparisonLedger } from "./comparison.js";

const DAY = 86_400_000;
const IDEMPOTENCY_KEY = /^[A-Za-z0-9_-]{16,64}$/;

export type Category = "CALIBRATION" | "VERIFICATION" | "EXCEPTION" | "MAINTENANCE" | "COMPARISON";
export type Rec = Record<string, unknown> & {
  id: number;
  recordNumber: string;
  stationCode: string;
  ledgerStatus: string;
  version: number;
  approvalId: string | null;
  submissionKey: string | null;
};

interface Meta {
  orgCode: string;
  creatorCode: string;
  deleted: boolean;
  /** a submission not yet synchronised with the approval service, and the status it left */
  pendingFrom?: string;
  assignee?: string;
}

interface Kind {
  path: string;
  category: Category;
  prefix: string;
  /** fields a create or update body may carry (the record's own, less what the server keeps) */
  writable: readonly string[];
  /** fields the body may carry that are not kept on the record */
  bodyOnly: readonly string[];
  defaults: Record<string, unknown>;
  /** may the record's content still change */
  editable(r: Rec): boolean;
}

// Content under approval must not change: only drafts and records sent back are written.
const OPEN_LEDGER = ["DRAFT", "REJECTED", "WITHDRAWN"];
const openLedger = (r: Rec) => OPEN_LEDGER.includes(r.ledgerStatus);

const CALIBRATION: Kind = {
  path: "calibrations", category: "CALIBRATION", prefix: "JZ",
  writable: [
    "serialNumber", "systemDeviceCode", "stationCode", "stationName", "deviceName", "deviceCode", "deviceModel", "calibrationTime", "calibrationMethod",
    "calibrationType", "monitoringFactors", "factorName", "unit", "isPassed", "operator", "standardSubstance", "standardItemNumber",
    "zeroCalibrationParameter", "rangeCalibrationParameter", "zeroSignalValue", "rangeSignalValue", "calibrationSlope", "calibrationIntercept",
    "remarks", "attachments", "ledgerStatus", "entryMode",
  ],
  bodyOnly: ["version", "clearFields"],
  defaults: { calibrationMethod: "MULTI_POINT_CALIBRATION", attachments: [], entryMode: "NORMAL", isPassed: null },
  editable: openLedger,
};

const VERIFICATION_ITEM = [
  "id", "verificationTime", "verificationParameter", "verificationValue", "verificationError", "relativeError", "allowableError", "errorType",
  "calculationError", "calculationSnapshot", "deviceResult", "isPassed", "unit", "verificationType", "verificationMethod", "standardSubstance",
  "standardItemNumber",
];

const VERIFICATION: Kind = {
  path: "verifications", category: "VERIFICATION", prefix: "HC",
  writable: [
    "serialNumber", "stationCode", "stationName", "deviceName", "deviceCode", "deviceModel", "factorName", "monitoringFactors", "standardSubstance",
    "standardItemNumber", "verificationMethod", "verificationType", "verificationTime", "operator", "remarks", "items", "attachments", "ledgerStatus", "entryMode",
  ],
  bodyOnly: ["version", "clearFields"],
  defaults: { verificationMethod: "routine_verification", verificationType: "AUTO", attachments: [], entryMode: "NORMAL", items: [] },
  editable: openLedger,
};

const EXCEPTION: Kind = {
  path: "exceptions", category: "EXCEPTION", prefix: "YC",
  writable: [
    "ledgerStatus", "stationName", "stationCode", "deviceName", "deviceCode", "serialNumber", "exceptionType", "exceptionLevel", "exceptionValue",
    "standardValue", "unit", "description", "exceptionTime", "foundBy", "foundByName", "status", "monitoringFactor", "factorName", "attachments",
    "remarks", "entryMode", "sourceAlertId",
  ],
  bodyOnly: ["version", "currentUser"],
  defaults: { status: "PENDING", unit: "", remarks: "", attachments: [], entryMode: "NORMAL" },
  editable: openLedger,
};

const REPAIR: Kind = {
  path: "repairs", category: "MAINTENANCE", prefix: "WX",
  writable: [
    "stationCode", "stationName", "deviceCode", "deviceName", "serialNumber", "maintenanceType", "maintenanceContent", "maintainer", "startTime", "remarks",
    "reportToAuthority", "reportTime", "authorityApprovalStatus", "authorityApprovalRef", "shutdownReportTime", "standbyDeviceCode",
    "postRepairComparisonPassed", "entryMode",
  ],
  bodyOnly: ["version", "completion"],
  defaults: { reportToAuthority: false, postRepairComparisonPassed: false, entryMode: "NORMAL", status: "DRAFT", result: null },
  editable: (r) => r.ledgerStatus === "DRAFT" && ["DRAFT", "IN_PROGRESS", "ON_HOLD"].includes(String(r.status)),
};

export const KINDS: readonly Kind[] = [CALIBRATION, VERIFICATION, EXCEPTION, REPAIR];
// Comparison records live in their own store (api/comparison.ts) and are written there; the
// approval procedure finds them by number like the others.
const COMPARISON: Kind = { path: "comparison-records", category: "COMPARISON", prefix: "BD", writable: [], bodyOnly: [], defaults: {}, editable: () => false };
const REPAIR_STATUSES = ["DRAFT", "IN_PROGRESS", "COMPLETED", "ACCEPTED", "REJECTED", "ON_HOLD", "CANCELLED"];
// A repair still open a day after it started is overdue.
const REPAIR_OVERDUE_MS = DAY;
function repairOverdue(x: Rec, now: number): boolean {
  if (!["DRAFT", "IN_PROGRESS", "ON_HOLD"].includes(String(x.status))) return false;
  const started = typeof x.startTime === "string" ? Date.parse(`${x.startTime.replace(" ", "T").slice(0, 19)}+08:00`) : NaN;
  return Number.isFinite(started) && now - started > REPAIR_OVERDUE_MS;
}
const REPAIR_RESULTS = ["FIXED", "PARTIALLY_FIXED", "TEMPORARY_FIXED", "NOT_FIXED", "REPLACED", "MAINTAINED", "INSPECTED", "CALIBRATED", "UPGRADED"];
const CATEGORY_WORD: Record<Category, string> = { CALIBRATION: "校准", VERIFICATION: "核查", EXCEPTION: "异常", MAINTENANCE: "维护", COMPARISON: "比对" };
// Roles that review ledgers of their organisation.
const REVIEWERS = ["ROLE_OPERATOR_ADMIN", "ROLE_ENTERPRISE_ADMIN", "ROLE_STATION_MANAGER", "ROLE_LAB_MANAGER", "ROLE_QC_INSPECTOR"];

export interface LedgerStore {
  rows: Map<Category, Rec[]>;
  meta: WeakMap<Rec, Meta>;
  /** Idempotency-Key → what it created and the body it was created with */
  keys: Map<string, { category: Category; id: number; digest: string }>;
  seq: number;
  /** submissions that the next submit calls leave unsynchronised (test control) */
  pendingSubmissions: number;
  /** attachment batches: fileKey → the uploader and the files, bound to one record once saved */
  batches: Map<string, { userCode: string; urls: string[]; boundTo: string | null }>;
  /** uploaded files by their reference */
  files: Map<string, { name: string; mime: string; data: Buffer }>;
}

const stores = new WeakMap<Data, LedgerStore>();

/** The ledger data of one seeded data set, made on first use (with their approvals). */
export function ledgerStore(sim: Sim): LedgerStore {
  let st = stores.get(sim.data);
  if (st) return st;
  st = { rows: new Map(KINDS.map((k) => [k.category, []])), meta: new WeakMap(), keys: new Map(), seq: 0, pendingSubmissions: 0, batches: new Map(), files: new Map() };
  stores.set(sim.data, st);
  seedLedgers(sim, st);
  return st;
}

function kindOf(category: string): Kind {
  const k = [...KINDS, COMPARISON].find((x) => x.category === category);
  if (!k) fail("BAD_REQUEST", "台账类别无效");
  return k!;
}

/** The records of a category under the approval procedure; comparison records with their owner. */
export function approvalRows(sim: Sim, category: string): Rec[] {
  const st = ledgerStore(sim);
  if (category !== "COMPARISON") return st.rows.get(category as Category) ?? [];
  const rows = comparisonLedger.records(sim) as unknown as Rec[];
  for (const r of rows) if (!st.meta.has(r)) st.meta.set(r, { ...comparisonLedger.owner(sim, r), deleted: false });
  return rows;
}

function add(sim: Sim, st: LedgerStore, kind: Kind, fields: Record<string, unknown>, orgCode: string, creator: User, at: number): Rec {
  const own = new Set([...kind.writable, ...Object.keys(kind.defaults)]);
  const ledgerStatus = (fields.ledgerStatus as string | undefined) ?? "DRAFT";
  fields = Object.fromEntries(Object.entries(fields).filter(([k]) => own.has(k)));
  st.seq += 1;
  const id = st.seq;
  const rec = {
    ...Object.fromEntries(kind.writable.map((f) => [f, null])),
    ...kind.defaults,
    ...fields,
    id,
    recordNumber: `${kind.prefix}${beijingText(at).slice(0, 10).replace(/-/g, "")}${String(id).padStart(4, "0")}`,
    stationName: stationName(sim, String(fields.stationCode)),
    version: 0,
    approvalId: null,
    submissionKey: null,
  } as unknown as Rec;
  rec.ledgerStatus = ledgerStatus;
  if (kind === EXCEPTION && rec.sourceAlertId === null) delete rec.sourceAlertId;
  if (kind === VERIFICATION) rec.items = normaliseItems(st, rec.items);
  st.rows.get(kind.category)!.push(rec);
  st.meta.set(rec, { orgCode, creatorCode: creator.userCode, deleted: false });
  return rec;
}

function normaliseItems(st: LedgerStore, raw: unknown): Record<string, unknown>[] {
  if (raw === null || raw === undefined) return [];
  if (!Array.isArray(raw)) fail("BAD_REQUEST", "核查明细必须是数组");
  return (raw as unknown[]).map((x) => {
    if (typeof x !== "object" || x === null || Array.isArray(x)) fail("BAD_REQUEST", "核查明细格式错误");
    const item = x as Record<string, unknown>;
    const unknown = Object.keys(item).filter((k) => !VERIFICATION_ITEM.includes(k));
    if (unknown.length) fail("BAD_REQUEST", `核查明细含未知字段：${unknown.join("、")}`);
    const out: Record<string, unknown> = Object.fromEntries(VERIFICATION_ITEM.map((f) => [f, item[f] ?? null]));
    if (out.id === null) {
      st.seq += 1;
      out.id = st.seq;
    }
    return out;
  });
}

function seedLedgers(sim: Sim, st: LedgerStore): void {
  const now = sim.clock.now();
  const engineer = sim.data.users.find((u) => u.username === "engineer")!;
  const cod = sim.data.devices.find((d) => d.deviceCode === "DEV-00001")!;
  const nh3 = sim.data.devices.find((d) => d.deviceCode === "DEV-00002")!;
  const tp = sim.data.devices.find((d) => d.deviceCode === "DEV-00007")!;
  const dev = (d: typeof cod) => ({ stationCode: d.stationCode, deviceCode: d.deviceCode, deviceName: d.deviceName, deviceModel: d.model, serialNumber: d.serialNumber });
  const at = (days: number, hour: number) => beijingText(now - days * DAY).slice(0, 10) + ` ${String(hour).padStart(2, "0")}:00:00`;
  const org = "OPR-JS-001";
  const cal = (d: typeof cod, days: number, factor: string, factorName: string, status: string, curve: [number, number, number, number]) =>
    add(sim, st, CALIBRATION, {
      ...dev(d), systemDeviceCode: d.deviceCode, calibrationTime: at(days, 10), calibrationType: "MANUAL", monitoringFactors: factor, factorName, unit: "mg/L",
      isPassed: status === "DRAFT" ? null : true, operator: engineer.realName, standardSubstance: `${factorName}标准溶液`, standardItemNumber: "CS240002",
      zeroCalibrationParameter: curve[0], rangeCalibrationParameter: curve[1], zeroSignalValue: curve[2], rangeSignalValue: curve[3],
      calibrationSlope: Math.round(((curve[3] - curve[2]) / (curve[1] - curve[0])) * 1e6) / 1e6,
      calibrationIntercept: Math.round((curve[2] - Math.round(((curve[3] - curve[2]) / (curve[1] - curve[0])) * 1e6) / 1e6 * curve[0]) * 1e6) / 1e6,
      remarks: "", ledgerStatus: status,
    }, org, engineer, now - days * DAY);
  cal(cod, 9, "w01018", "化学需氧量", "APPROVED", [0, 100, 0.021, 1.018]);
  const waiting = cal(nh3, 2, "w21003", "氨氮", "COMPLETED", [0, 10, 0.012, 1.012]);
  cal(tp, 1, "w21011", "总磷", "DRAFT", [0, 2, 0.004, 0.806]);
  add(sim, st, VERIFICATION, {
    ...dev(cod), factorName: "化学需氧量", monitoringFactors: "w01018", standardSubstance: "COD标准溶液", standardItemNumber: "CS240002",
    verificationTime: at(5, 11), operator: engineer.realName, remarks: "", ledgerStatus: "APPROVED",
    items: [{ verificationTime: at(5, 11), verificationParameter: 50, verificationValue: 51.2, verificationError: 1.2, relativeError: 2.4, allowableError: 10,
      errorType: "PERCENTAGE", calculationError: "", calculationSnapshot: null, deviceResult: null, isPassed: true, unit: "mg/L", verificationType: "AUTO",
      verificationMethod: "routine_verification", standardSubstance: "COD标准溶液", standardItemNumber: "CS240002" }],
  }, org, engineer, now - 5 * DAY);
  add(sim, st, EXCEPTION, {
    ...dev(tp), exceptionType: "DEVICE_MALFUNCTION", exceptionLevel: "HIGH", exceptionValue: null, standardValue: null, description: "总磷分析仪消解单元加热失败，无法出数",
    exceptionTime: at(3, 8).slice(0, 16), foundBy: engineer.userCode, foundByName: engineer.realName, status: "IN_PROGRESS", monitoringFactor: "w21011", factorName: "总磷",
    ledgerStatus: "DRAFT",
  }, org, engineer, now - 3 * DAY);
  add(sim, st, REPAIR, {
    ...dev(tp), maintenanceType: "CORRECTIVE", maintenanceContent: "更换消解单元加热丝", maintainer: engineer.userCode, startTime: at(2, 14).replace(" ", "T"),
    remarks: "故障时间：" + at(3, 8).slice(0, 16) + "；监测因子：总磷", status: "IN_PROGRESS", ledgerStatus: "DRAFT",
  }, org, engineer, now - 2 * DAY);
  // one calibration waits in the approval service
  submitLedger(sim, st, CALIBRATION, waiting, engineer, org, now - DAY);
}

// ---- reading and writing the body of a ledger record

function bodyFields(kind: Kind, body: Record<string, unknown>): Record<string, unknown> {
  const unknown = Object.keys(body).filter((k) => !kind.writable.includes(k) && !kind.bodyOnly.includes(k));
  if (unknown.length) fail("BAD_REQUEST", `未知字段：${unknown.join("、")}`);
  return Object.fromEntries(Object.entries(body).filter(([k]) => kind.writable.includes(k)));
}

function versionOf(raw: unknown, missing = "缺少记录版本号"): number {
  const n = typeof raw === "string" && /^\d+$/.test(raw) ? Number(raw) : raw;
  if (typeof n !== "number" || !Number.isSafeInteger(n) || n < 0) fail("BAD_REQUEST", missing);
  return n as number;
}

function digest(body: unknown): string {
  return createHash("sha256").update(JSON.stringify(body)).digest("hex");
}

function checkLedgerStatus(v: unknown): void {
  if (v !== undefined && v !== "DRAFT" && v !== "COMPLETED") fail("BAD_REQUEST", "台账状态只能是草稿或已完成");
}

function scoped(ctx: Ctx) {
  const { p, codes } = stationScope(ctx);
  if (!p.org) fail("ORG_SCOPE_DENIED");
  return { p, codes, orgCode: p.org!.orgCode };
}

function findRecord(ctx: Ctx, kind: Kind, id: string | number): Rec {
  const { codes } = scoped(ctx);
  const st = ledgerStore(ctx.sim);
  const rec = st.rows.get(kind.category)!.find((x) => String(x.id) === String(id) && !st.meta.get(x)!.deleted);
  if (!rec) fail("RESOURCE_NOT_FOUND");
  if (!codes.has(rec!.stationCode)) fail("STATION_ACCESS_DENIED");
  return rec!;
}

function create(kind: Kind) {
  return async (ctx: Ctx) => {
    const { p, codes, orgCode } = scoped(ctx);
    const key = ctx.req.headers["idempotency-key"];
    if (typeof key !== "string") fail("BAD_REQUEST", "缺少幂等键");
    if (!IDEMPOTENCY_KEY.test(key as string)) fail("BAD_REQUEST", "幂等键格式无效");
    const body = await ctx.object();
    const st = ledgerStore(ctx.sim);
    const sum = digest({ body, fileKey: ctx.query.get("fileKey") });
    const seen = st.keys.get(key as string);
    if (seen) {
      // a replay answers the record it made; the same key for other content is refused
      if (seen.category !== kind.category || seen.digest !== sum) fail("CONFLICT", "该请求编号已用于其他内容，请重新打开表单");
      return findRecord(ctx, kind, seen.id);
    }
    const fields = bodyFields(kind, body);
    checkLedgerStatus(fields.ledgerStatus);
    const code = typeof fields.stationCode === "string" ? fields.stationCode : "";
    if (!code) fail("VALIDATION_FAILED", "请选择站点");
    if (!codes.has(code)) fail("STATION_ACCESS_DENIED");
    if (kind === REPAIR) {
      const completion = body.completion;
      if (completion !== undefined && completion !== null) {
        const result = (completion as Record<string, unknown>).result;
        if (typeof result !== "string" || !REPAIR_RESULTS.includes(result)) fail("VALIDATION_FAILED", "完成维修须给出实际维修结果");
        Object.assign(fields, { status: "COMPLETED", result, ledgerStatus: "COMPLETED" });
      }
    }
    const batch = attachmentBatch(st, ctx.query.get("fileKey"), p.user.userCode);
    const rec = add(ctx.sim, st, kind, fields, orgCode, p.user, ctx.sim.clock.now());
    bindBatch(batch, kind, rec);
    st.keys.set(key as string, { category: kind.category, id: rec.id, digest: sum });
    return rec;
  };
}

function update(kind: Kind) {
  return async (ctx: Ctx) => {
    const rec = findRecord(ctx, kind, ctx.params.id);
    const body = await ctx.object();
    const version = versionOf(body.version, kind === REPAIR ? "缺少原维修版本，请刷新核对后保存" : "缺少记录版本号");
    if (version !== rec.version) fail("CONFLICT", "记录已被修改，请重新读取后编辑");
    if (!kind.editable(rec)) fail("INVALID_WORKFLOW_STATE", "当前记录状态不允许修改");
    const fields = bodyFields(kind, body);
    checkLedgerStatus(fields.ledgerStatus);
    if (fields.stationCode !== undefined && fields.stationCode !== rec.stationCode) fail("VALIDATION_FAILED", "记录的站点不能修改");
    const clear = body.clearFields ?? [];
    if (!Array.isArray(clear) || clear.some((f) => typeof f !== "string" || !kind.writable.includes(f) || f === "stationCode")) fail("BAD_REQUEST", "清空字段无效");
    if (kind === VERIFICATION && fields.items !== undefined) {
      const before = new Set((rec.items as Record<string, unknown>[]).map((i) => i.id));
      const items = normaliseItems(ledgerStore(ctx.sim), fields.items);
      if (items.some((i) => typeof i.id === "number" && !before.has(i.id) && (body.items as Record<string, unknown>[]).some((b) => b.id === i.id))) fail("VALIDATION_FAILED", "核查明细编号不匹配");
      fields.items = items;
    }
    // the repair update takes no attachment batch
    const batch = kind === REPAIR ? null : attachmentBatch(ledgerStore(ctx.sim), ctx.query.get("fileKey"), ctx.auth().user.userCode);
    Object.assign(rec, fields);
    for (const f of clear as string[]) rec[f] = kind.defaults[f] !== undefined && Array.isArray(kind.defaults[f]) ? [] : null;
    bindBatch(batch, kind, rec);
    rec.stationName = stationName(ctx.sim, rec.stationCode);
    rec.version += 1;
    return rec;
  };
}

// ---- attachments: files uploaded under a batch key join the record saved with that key

type Batch = LedgerStore["batches"] extends Map<string, infer B> ? B : never;

function attachmentBatch(st: LedgerStore, fileKey: string | null, userCode: string): Batch | null {
  if (fileKey === null || fileKey === "") return null;
  const batch = st.batches.get(fileKey);
  if (!batch || batch.userCode !== userCode) fail("VALIDATION_FAILED", "附件批次不存在或已失效，请重新上传附件");
  if (batch!.boundTo !== null) fail("VALIDATION_FAILED", "附件批次已用于其他记录，请重新上传附件");
  return batch!;
}

function bindBatch(batch: Batch | null, kind: Kind, rec: Rec): void {
  if (!batch) return;
  batch.boundTo = `${kind.category}:${rec.id}`;
  // a repair record has no attachment field: its batch is kept with it, not listed on it
  if (kind === REPAIR) return;
  const before = Array.isArray(rec.attachments) ? (rec.attachments as string[]) : [];
  rec.attachments = [...before, ...batch.urls.filter((u) => !before.includes(u))];
}

const LEDGER_FILE_TYPES: Record<string, string> = { ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".png": "image/png", ".pdf": "application/pdf" };
const LEDGER_FILE_MAX = 10 * 1024 * 1024;
const LEDGER_FILE_BASE = "/api/station-service/files/maintenance/records/";

function remove(kind: Kind) {
  return (ctx: Ctx) => {
    const rec = findRecord(ctx, kind, ctx.params.id);
    if (versionOf(ctx.query.get("version")) !== rec.version) fail("CONFLICT", "记录已被修改，请重新读取后删除");
    if (!openLedger(rec)) fail("INVALID_WORKFLOW_STATE", "仅草稿、驳回或撤回的记录可删除");
    ledgerStore(ctx.sim).meta.get(rec)!.deleted = true;
    return null;
  };
}

function list(kind: Kind, filter: (r: Rec, q: URLSearchParams) => boolean = () => true) {
  return (ctx: Ctx) => {
    const { codes } = scoped(ctx);
    const st = ledgerStore(ctx.sim);
    const q = ctx.query;
    const eq = (f: string) => (r: Rec) => !q.get(f) || String(r[f]) === q.get(f);
    const rows = st.rows.get(kind.category)!
      .filter((r) => !st.meta.get(r)!.deleted && codes.has(r.stationCode))
      .filter((r) => ["stationCode", "deviceCode", "ledgerStatus", "status", "exceptionType", "exceptionLevel", "maintenanceType"].every((f) => eq(f)(r)))
      .filter((r) => filter(r, q))
      .sort((a, b) => b.id - a.id);
    return pageOf(rows, pageRequest(q));
  };
}

// ---- the ledger approval procedure

function isReviewer(p: Principal, orgCode: string): boolean {
  return p.org?.orgCode === orgCode && p.user.roles.some((r) => REVIEWERS.includes(r));
}

function approvalNumber(sim: Sim): string {
  const day = beijingText(sim.clock.now()).slice(0, 10).replace(/-/g, "");
  return `AP${day}${String(sim.nextId()).padStart(5, "0")}`;
}

function openApproval(sim: Sim, st: LedgerStore, kind: Kind, rec: Rec, submitter: User, orgCode: string, at: number, purpose: "SUBMIT" | "VOID" | "CORRECTION", comment = ""): Approval {
  const submissionKey = `SK-${randomUUID()}`;
  const device = String(rec.deviceName ?? rec.deviceCode ?? "");
  const title = `${CATEGORY_WORD[kind.category]}记录审批 - ${device}` + (purpose === "VOID" ? "（作废申请）" : purpose === "CORRECTION" ? "（更正申请）" : "");
  const approval: Approval = {
    approvalId: approvalNumber(sim), approvalTitle: title, businessType: "LEDGER", businessId: rec.recordNumber, status: "PENDING", priority: "NORMAL",
    stationCode: rec.stationCode, submitterId: submitter.id, submitterCode: submitter.userCode, submitterName: submitter.realName, submitTime: beijingText(at),
    completeTime: null, currentStep: "台账审核", totalApprovers: 1, approvedCount: 0, processedCount: 0, rejectedCount: 0, approvalMode: "SINGLE",
    approvalDescription: comment, businessData: { ledgerCategory: kind.category, recordNumber: rec.recordNumber, deviceName: device, purpose },
    attachments: [], approveComment: null, rejectReason: null, orgCode, approvers: [],
    history: [{ action: "SUBMIT", operatorName: submitter.realName, comment, actionTime: beijingText(at), durationMinutes: null, processedCount: 0, totalApprovers: 1 }],
    ledger: { category: kind.category, recordId: rec.id, submissionKey, purpose },
  };
  sim.data.approvals.push(approval);
  rec.approvalId = approval.approvalId;
  rec.submissionKey = submissionKey;
  return approval;
}

function submitLedger(sim: Sim, st: LedgerStore, kind: Kind, rec: Rec, submitter: User, orgCode: string, at: number): void {
  if (st.pendingSubmissions > 0) {
    // accepted, not yet synchronised: the submission has a key but no approval yet
    st.pendingSubmissions -= 1;
    st.meta.get(rec)!.pendingFrom = rec.ledgerStatus;
    rec.ledgerStatus = "IN_REVIEW";
    rec.submissionKey = `SK-${randomUUID()}`;
    rec.approvalId = null;
  } else {
    openApproval(sim, st, kind, rec, submitter, orgCode, at, "SUBMIT");
    rec.ledgerStatus = "IN_APPROVAL";
  }
  rec.version += 1;
}

/** The current approval of a record, if one is open. */
function openApprovalOf(sim: Sim, rec: Rec): Approval | undefined {
  return rec.approvalId ? sim.data.approvals.find((a) => a.approvalId === rec.approvalId && a.status === "PENDING") : undefined;
}

interface LedgerCall {
  kind: Kind;
  rec: Rec;
  body: Record<string, unknown>;
  p: Principal;
  orgCode: string;
}

async function ledgerCall(ctx: Ctx): Promise<LedgerCall> {
  const body = await ctx.object();
  if (body.businessType !== "LEDGER") fail("BAD_REQUEST", "业务类型必须是台账");
  const kind = kindOf(String(body.ledgerCategory));
  const businessId = body.businessId;
  if (typeof businessId !== "string" || !businessId) fail("BAD_REQUEST", "缺少台账编号");
  const { p, codes } = scoped(ctx);
  const st = ledgerStore(ctx.sim);
  const rec = approvalRows(ctx.sim, kind.category).find((r) => r.recordNumber === businessId && !st.meta.get(r)!.deleted);
  if (!rec) fail("RESOURCE_NOT_FOUND", "台账不存在");
  if (!codes.has(rec!.stationCode)) fail("STATION_ACCESS_DENIED");
  if (body.stationCode !== undefined && body.stationCode !== rec!.stationCode) fail("VALIDATION_FAILED", "台账站点不一致");
  return { kind, rec: rec!, body, p, orgCode: st.meta.get(rec!)!.orgCode };
}

function expectVersion(body: Record<string, unknown>, rec: Rec, required: boolean): void {
  if (body.expectedVersion === undefined && !required) return;
  if (versionOf(body.expectedVersion, "缺少原台账版本") !== rec.version) fail("CONFLICT", "台账已被修改，请刷新核对");
}

function matchSubmission(body: Record<string, unknown>, rec: Rec): void {
  if (body.approvalId !== undefined && body.approvalId !== rec.approvalId) fail("CONFLICT", "审批批次已变化");
  if (body.submissionKey !== undefined && body.submissionKey !== rec.submissionKey) fail("CONFLICT", "审批批次已变化");
}

export type Decision = "APPROVE" | "REJECT" | "WITHDRAW" | "CANCEL";

/** Applies a decision on an open approval and the ledger record it decides. */
export function decide(sim: Sim, a: Approval, decision: Decision, actor: User, comment: string): void {
  const now = sim.clock.now();
  const last = a.history[a.history.length - 1];
  const minutes = last ? Math.max(0, Math.round((now - Date.parse(last.actionTime.replace(" ", "T") + "+08:00")) / 60_000)) : null;
  a.processedCount = Math.min(a.totalApprovers, a.processedCount + (decision === "APPROVE" || decision === "REJECT" ? 1 : 0));
  if (decision === "APPROVE") {
    a.approvedCount += 1;
    // several approvers: the approval completes with the last of them
    if (a.approvedCount >= a.totalApprovers) a.status = "APPROVED";
    a.approveComment = comment;
  } else if (decision === "REJECT") {
    a.rejectedCount += 1;
    a.status = "REJECTED";
    a.rejectReason = comment;
  } else {
    a.status = decision === "WITHDRAW" ? "WITHDRAWN" : "CANCELLED";
  }
  if (a.status !== "PENDING") a.completeTime = beijingText(now);
  a.history.push({ action: decision, operatorName: actor.realName, comment, actionTime: beijingText(now), durationMinutes: minutes, processedCount: a.processedCount, totalApprovers: a.totalApprovers });
  if (a.status === "PENDING") return;
  if (decision === "APPROVE") a.history.push({ action: "COMPLETED", operatorName: actor.realName, comment: "", actionTime: beijingText(now), durationMinutes: 0, processedCount: a.processedCount, totalApprovers: a.totalApprovers });
  if (!a.ledger) return;
  const rec = approvalRows(sim, a.ledger.category).find((r) => r.id === a.ledger!.recordId);
  if (!rec) return;
  const purpose = a.ledger.purpose;
  if (purpose === "SUBMIT") {
    rec.ledgerStatus = { APPROVE: "APPROVED", REJECT: "REJECTED", WITHDRAW: "WITHDRAWN", CANCEL: "WITHDRAWN" }[decision];
  } else if (decision === "APPROVE") {
    // an approved correction reopens the record for editing; an approved void ends it
    rec.ledgerStatus = purpose === "VOID" ? "VOID" : "DRAFT";
  } else {
    rec.ledgerStatus = "APPROVED";
  }
  rec.version += 1;
  if (a.ledger.category === "COMPARISON") comparisonLedger.decided(sim, rec, a.approvalId, purpose, decision, actor, comment);
}

function decisionAnswer(rec: Rec, a: Approval | undefined) {
  return { ledgerStatus: rec.ledgerStatus, approvalStatus: a?.status === "PENDING" ? "IN_APPROVAL" : a?.status ?? null, synchronizationPending: false, version: rec.version };
}

function submissionAnswer(rec: Rec, pending: boolean) {
  return { ledgerStatus: rec.ledgerStatus, submissionKey: rec.submissionKey, approvalId: rec.approvalId ?? "", submissionPending: pending, version: rec.version };
}

export function registerLedgers(r: Router<Ctx>): void {
  const S = "/station-service";
  for (const kind of KINDS) {
    const base = `${S}/${kind.path}`;
    if (kind === REPAIR) {
      r.get(`${base}/pending-acceptance`, list(kind, (x) => x.status === "COMPLETED"));
      r.get(`${base}/incomplete`, list(kind, (x) => ["DRAFT", "IN_PROGRESS", "ON_HOLD"].includes(String(x.status))));
      r.get(`${base}/by-status`, (ctx) => {
        const status = ctx.query.get("status") ?? "";
        if (!REPAIR_STATUSES.includes(status)) fail("BAD_REQUEST", "维修状态无效");
        return list(kind)(ctx);
      });
      r.get(`${base}/overdue`, (ctx) => list(kind, (x) => repairOverdue(x, ctx.sim.clock.now()))(ctx));
      r.get(`${base}/statistics`, (ctx) => {
        const { codes } = scoped(ctx);
        const st = ledgerStore(ctx.sim);
        const station = ctx.query.get("stationCode");
        const rows = st.rows.get(kind.category)!.filter((x) => !st.meta.get(x)!.deleted && codes.has(x.stationCode) && (!station || x.stationCode === station));
        const count = (field: string) => rows.reduce<Record<string, number>>((acc, x) => ({ ...acc, [String(x[field])]: (acc[String(x[field])] ?? 0) + 1 }), {});
        const now = ctx.sim.clock.now();
        return { totalCount: rows.length, statusCounts: count("status"), typeCounts: count("maintenanceType"), overdueCount: rows.filter((x) => repairOverdue(x, now)).length };
      });
    }
    r.get(base, list(kind));
    r.get(`${base}/:id`, (ctx) => findRecord(ctx, kind, ctx.params.id));
    r.post(base, create(kind));
    r.put(`${base}/:id`, update(kind));
    r.delete(`${base}/:id`, remove(kind));
  }

  // standard solutions in use for a device's span calibration
  // one file of an attachment batch; the batch key is the form's, made once like its idempotency key
  r.post(`${S}/ledger-files/upload`, async (ctx) => {
    const p = ctx.auth();
    const form = await readMultipart(ctx.req);
    const file = form.files.find((f) => f.field === "file");
    if (!file || form.files.length !== 1) fail("BAD_REQUEST", "请上传一个文件");
    const fileKey = form.fields.fileKey ?? "";
    if (!IDEMPOTENCY_KEY.test(fileKey)) fail("BAD_REQUEST", "附件批次编号无效");
    const ext = (/\.[^.]+$/.exec(file!.filename.toLowerCase()) ?? [""])[0];
    const mime = LEDGER_FILE_TYPES[ext];
    if (!mime) fail("VALIDATION_FAILED", "仅支持 JPG、JPEG、PNG、PDF 文件");
    if (file!.data.length === 0 || file!.data.length >= LEDGER_FILE_MAX) fail("VALIDATION_FAILED", "文件不能为空，且须小于 10MB");
    const st = ledgerStore(ctx.sim);
    let batch = st.batches.get(fileKey);
    if (!batch) st.batches.set(fileKey, (batch = { userCode: p.user.userCode, urls: [], boundTo: null }));
    if (batch.userCode !== p.user.userCode || batch.boundTo !== null) fail("VALIDATION_FAILED", "附件批次已用于其他记录，请重新上传附件");
    const url = `${LEDGER_FILE_BASE}${randomUUID().replace(/-/g, "")}${ext}`;
    st.files.set(url, { name: file!.filename, mime: mime!, data: file!.data });
    batch.urls.push(url);
    return { url, name: file!.filename, fileKey };
  });

  r.get(`${S}/files/maintenance/records/:name`, (ctx) => {
    ctx.auth();
    const file = ledgerStore(ctx.sim).files.get(`${LEDGER_FILE_BASE}${ctx.params.name}`);
    if (!file) fail("NOT_FOUND", "文件不存在");
    serveBytes(ctx.req, ctx.res, file!.data, file!.mime, { "Cache-Control": "private, no-store", "Content-Disposition": contentDisposition("inline", file!.name) });
    return HANDLED;
  });

  r.get(`${S}/calibrations/match-standard`, (ctx) => {
    const { codes } = scoped(ctx);
    const device = ctx.sim.data.devices.find((d) => d.deviceCode === ctx.query.get("deviceCode"));
    if (!device) fail("DEVICE_NOT_FOUND");
    if (!codes.has(device!.stationCode)) fail("STATION_ACCESS_DENIED");
    if (ctx.query.get("purpose") !== "RANGE_CALIBRATION_CONC") fail("BAD_REQUEST", "用途参数无效");
    const factor = ctx.query.get("monitoringFactor") ?? "";
    const table: Record<string, { itemNumber: string; parameter: number; parameterUnit: string }[]> = {
      // the last of each factor is the check standard the analyser's HJ 212 check packets report
      w01018: [{ itemNumber: "CS240006", parameter: 100, parameterUnit: "mg/L" }, { itemNumber: "CS240007", parameter: 50, parameterUnit: "mg/L" }, { itemNumber: "CS240009", parameter: 32, parameterUnit: "mg/L" }],
      w21003: [{ itemNumber: "CS240002", parameter: 10, parameterUnit: "mg/L" }, { itemNumber: "CS240010", parameter: 2.1, parameterUnit: "mg/L" }],
      w21011: [{ itemNumber: "CS240008", parameter: 2, parameterUnit: "mg/L" }, { itemNumber: "CS240011", parameter: 0.28, parameterUnit: "mg/L" }],
    };
    return table[factor] ?? [];
  });

  // where a standard solution in use came from, for the record's view
  r.get(`${S}/calibrations/standard-trace`, (ctx) => {
    scoped(ctx);
    const item = ctx.query.get("itemNumber") ?? "";
    const known: Record<string, [string, string, "SELF_PREPARED" | "PURCHASED"]> = {
      CS240002: ["氨氮标准溶液", "10 mg/L", "PURCHASED"],
      CS240006: ["COD标准溶液", "100 mg/L", "SELF_PREPARED"],
      CS240007: ["COD标准溶液", "50 mg/L", "SELF_PREPARED"],
      CS240008: ["总磷标准溶液", "2 mg/L", "PURCHASED"],
      CS240009: ["COD核查标准溶液", "32 mg/L", "SELF_PREPARED"],
      CS240010: ["氨氮核查标准溶液", "2.1 mg/L", "PURCHASED"],
      CS240011: ["总磷核查标准溶液", "0.28 mg/L", "PURCHASED"],
    };
    const k = known[item];
    if (!k) fail("RESOURCE_NOT_FOUND", "标液不存在");
    const now = ctx.sim.clock.now();
    return {
      itemNumber: item, standardName: k[0], concentration: k[1], batchNumber: `B${item.slice(2)}`, expiryDate: beijingText(now + 60 * DAY).slice(0, 10),
      preparer: k[2] === "SELF_PREPARED" ? "赵磊" : null, qualityChecker: k[2] === "SELF_PREPARED" ? "黄婷" : null, source: k[2],
      replacementOrderNumber: `GH${item.slice(2)}`, writeOffStatus: item === "CS240007" ? "SUCCESS" : null,
    };
  });

  // the server's judgement of a verification reading against its standard
  r.get(`${S}/comparison-rules/evaluate`, (ctx) => {
    scoped(ctx);
    const q = ctx.query;
    if (q.get("comparisonType") !== "VERIFICATION" || q.get("scene") !== "VERIFICATION") fail("BAD_REQUEST", "判定类型无效");
    const measured = Number(q.get("measuredValue"));
    const reference = Number(q.get("referenceValue"));
    if (!q.get("measuredValue") || !q.get("referenceValue") || !Number.isFinite(measured) || !Number.isFinite(reference)) fail("BAD_REQUEST", "缺少读数或标准值");
    const factor = q.get("monitoringFactor") ?? "";
    const absolute = factor === "w01001";
    const absoluteError = Math.round((measured - reference) * 1e6) / 1e6;
    const relativeError = reference === 0 ? null : Math.round(((measured - reference) / reference) * 100 * 1e4) / 1e4;
    const allowedError = absolute ? 0.5 : 10;
    const value = absolute ? Math.abs(absoluteError) : relativeError === null ? null : Math.abs(relativeError);
    const isPassed = value === null ? null : value <= allowedError;
    const errorType = absolute ? "ABSOLUTE" : "PERCENTAGE";
    return {
      absoluteError, relativeError, allowedError, errorType, isPassed,
      errorMessage: value === null ? "标准值为0，无法计算相对误差" : isPassed ? "核查合格" : "核查误差超出允许范围",
      calculationSnapshot: JSON.stringify({ rule: { errorType, allowedError, unit: q.get("unit") ?? "" }, measuredValue: measured, referenceValue: reference }),
    };
  });

  // ---- handling steps of an exception
  const step = (name: string, from: string[], to: string | null) =>
    r.patch(`${S}/exceptions/:id/${name}`, async (ctx) => {
      const rec = findRecord(ctx, EXCEPTION, ctx.params.id);
      const body = ((await ctx.body()) ?? {}) as Record<string, unknown>;
      if (body.version !== undefined && versionOf(body.version) !== rec.version) fail("CONFLICT", "记录已被修改，请重新读取");
      if (!from.includes(String(rec.status))) fail("INVALID_WORKFLOW_STATE", "当前处理状态不允许此操作");
      if (name === "assign") {
        if (typeof body.assignee !== "string" || !body.assignee) fail("VALIDATION_FAILED", "请选择处理人");
        ledgerStore(ctx.sim).meta.get(rec)!.assignee = body.assignee as string;
      }
      if (to) rec.status = to;
      if (name === "resolve" && typeof body.remarks === "string" && body.remarks) rec.remarks = rec.remarks ? `${rec.remarks}；${body.remarks}` : body.remarks;
      rec.version += 1;
      return rec;
    });
  step("assign", ["PENDING", "IN_PROGRESS"], null);
  step("start", ["PENDING"], "IN_PROGRESS");
  step("resolve", ["IN_PROGRESS"], "RESOLVED");
  step("close", ["RESOLVED"], "COMPLETED");

  // ---- acceptance of a completed repair
  r.post(`${S}/repairs/:id/accept`, async (ctx) => {
    const { p } = scoped(ctx);
    const rec = findRecord(ctx, REPAIR, ctx.params.id);
    const body = ((await ctx.body()) ?? {}) as Record<string, unknown>;
    if (versionOf(body.version, "缺少原维修版本，请刷新核对后保存") !== rec.version) fail("CONFLICT", "记录已被修改，请重新读取");
    if (rec.status !== "COMPLETED") fail("INVALID_WORKFLOW_STATE", "仅已完成的维修可以验收");
    if (!isReviewer(p, ledgerStore(ctx.sim).meta.get(rec)!.orgCode) && p.user.userCode === rec.maintainer) fail("ACCESS_DENIED", "维修人员不能验收自己的维修");
    rec.status = "ACCEPTED";
    rec.version += 1;
    return rec;
  });

  // ---- ledger approval
  const L = `${S}/ledger-approval`;
  r.post(`${L}/submit`, async (ctx) => {
    const { kind, rec, body, p, orgCode } = await ledgerCall(ctx);
    expectVersion(body, rec, true);
    if (!["DRAFT", "COMPLETED", "REJECTED"].includes(rec.ledgerStatus)) fail("INVALID_WORKFLOW_STATE", "当前台账状态不能提交审核");
    // a comparison's field data must be complete first
    if (kind === COMPARISON && rec.ledgerStatus === "DRAFT") fail("INVALID_WORKFLOW_STATE", "比对记录尚未完成现场填写，不能提交审核");
    const st = ledgerStore(ctx.sim);
    const pending = st.pendingSubmissions > 0;
    submitLedger(ctx.sim, st, kind, rec, p.user, orgCode, ctx.sim.clock.now());
    return submissionAnswer(rec, pending);
  });
  r.post(`${L}/context`, async (ctx) => {
    const { kind, rec } = await ledgerCall(ctx);
    const a = openApprovalOf(ctx.sim, rec);
    if (!a) fail("RESOURCE_NOT_FOUND", "该台账没有进行中的审批");
    return { approvalId: a!.approvalId, submissionKey: rec.submissionKey, version: rec.version, businessId: rec.recordNumber, businessType: "LEDGER", ledgerCategory: kind.category, status: a!.status };
  });
  r.post(`${L}/submission`, async (ctx) => {
    const { kind, rec, body } = await ledgerCall(ctx);
    expectVersion(body, rec, true);
    const pending = ledgerStore(ctx.sim).meta.get(rec)!.pendingFrom !== undefined;
    return {
      businessId: rec.recordNumber, ledgerCategory: kind.category, stationCode: rec.stationCode, version: rec.version, ledgerStatus: rec.ledgerStatus,
      submissionKey: rec.submissionKey, approvalId: rec.approvalId ?? "", submissionPending: pending, canCancelPending: pending,
    };
  });
  const decision = (name: string, kindOfDecision: Decision) =>
    r.post(`${L}/${name}`, async (ctx) => {
      const { rec, body, p, orgCode } = await ledgerCall(ctx);
      expectVersion(body, rec, false);
      matchSubmission(body, rec);
      const a = openApprovalOf(ctx.sim, rec);
      if (!a) fail("INVALID_WORKFLOW_STATE", "该台账没有进行中的审批");
      const comment = typeof body.comment === "string" ? body.comment.trim() : "";
      if (kindOfDecision === "WITHDRAW") {
        if (a!.submitterCode !== p.user.userCode) fail("ACCESS_DENIED", "只有提交人可以撤回");
        if (!comment) fail("VALIDATION_FAILED", "原因不能为空");
      } else {
        if (!isReviewer(p, orgCode)) fail("ACCESS_DENIED", "您不是该台账的审核人");
        if (kindOfDecision === "REJECT" && !comment) fail("VALIDATION_FAILED", "原因不能为空");
      }
      decide(ctx.sim, a!, kindOfDecision, p.user, comment);
      return decisionAnswer(rec, a);
    });
  decision("approve", "APPROVE");
  decision("reject", "REJECT");
  decision("recall", "WITHDRAW");
  r.post(`${L}/cancel-pending`, async (ctx) => {
    const { rec, body, p } = await ledgerCall(ctx);
    const meta = ledgerStore(ctx.sim).meta.get(rec)!;
    if (meta.pendingFrom === undefined) fail("INVALID_WORKFLOW_STATE", "申请已同步，请通过撤回处理");
    if (body.submissionKey !== undefined && body.submissionKey !== rec.submissionKey) fail("CONFLICT", "审批批次已变化");
    if (meta.creatorCode !== p.user.userCode) fail("ACCESS_DENIED", "只有提交人可以撤销");
    const key = rec.submissionKey;
    rec.ledgerStatus = meta.pendingFrom === "REJECTED" ? "COMPLETED" : meta.pendingFrom!;
    if (!["COMPLETED", "REVIEWED", "APPROVED"].includes(rec.ledgerStatus)) rec.ledgerStatus = "COMPLETED";
    meta.pendingFrom = undefined;
    rec.submissionKey = null;
    rec.approvalId = null;
    rec.version += 1;
    return { cancelled: true, submissionKey: key, submissionPending: false, approvalId: "", ledgerStatus: rec.ledgerStatus, version: rec.version };
  });
  r.post(`${L}/void`, async (ctx) => {
    const { rec, body, p, orgCode } = await ledgerCall(ctx);
    expectVersion(body, rec, true);
    if (!isReviewer(p, orgCode)) fail("ACCESS_DENIED", "您不能作废该台账");
    if (rec.ledgerStatus !== "APPROVED") fail("INVALID_WORKFLOW_STATE", "仅已审批的台账可作废");
    rec.ledgerStatus = "VOID";
    rec.version += 1;
    return decisionAnswer(rec, undefined);
  });
  for (const [name, purpose] of [["void-request", "VOID"], ["correct", "CORRECTION"]] as const) {
    r.post(`${L}/${name}`, async (ctx) => {
      const { kind, rec, body, p, orgCode } = await ledgerCall(ctx);
      expectVersion(body, rec, true);
      if (purpose === "VOID" ? rec.ledgerStatus !== "APPROVED" : !["APPROVED", "REJECTED"].includes(rec.ledgerStatus)) fail("INVALID_WORKFLOW_STATE", "当前台账状态不允许此操作");
      const comment = typeof body.comment === "string" ? body.comment.trim() : "";
      if (!comment) fail("VALIDATION_FAILED", "原因不能为空");
      // a comparison correction names what it changes: the corrected record and details
      const corrected = kind === COMPARISON && purpose === "CORRECTION" ? comparisonLedger.correctionOf(ctx.sim, rec, body.correctionData) : null;
      const a = openApproval(ctx.sim, ledgerStore(ctx.sim), kind, rec, p.user, orgCode, ctx.sim.clock.now(), purpose, comment);
      rec.ledgerStatus = "IN_REVIEW";
      rec.version += 1;
      if (kind === COMPARISON) comparisonLedger.filed(ctx.sim, rec, a.approvalId, purpose, corrected, p.user, comment);
      return submissionAnswer(rec, false);
    });
  }
}

/** Test control: the next `count` ledger submissions stay unsynchronised. */
export function holdSubmissions(sim: Sim, count: number): void {
  ledgerStore(sim).pendingSubmissions = count;
}

/** The ledger records of a category, deleted ones left out (test control). */
export function ledgerRows(sim: Sim, category: Category): Rec[] {
  const st = ledgerStore(sim);
  return st.rows.get(category)!.filter((r) => !st.meta.get(r)!.deleted);
}
