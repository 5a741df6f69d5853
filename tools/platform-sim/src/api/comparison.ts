// Comparison test records: the three reads of a record, candidates, the local submission with
// its preflight and replay by Idempotency-Key, the stored creation requests, record actions with
// versions, laboratory results, and the comparison rules with their segments.
import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { Router } from "../core/router.js";
import type { Device } from "../seed/data.js";
import { factorByCode, reportingChannels } from "../seed/hj212.js";
import { Reply, type Ctx, type Sim } from "../sim.js";
import { accessibleStations } from "./scope.js";

const DAY = 86_400_000;
const KEY = /^[A-Za-z0-9_-]{16,64}$/;
const C = "/station-service/comparison-records";
type Obj = Record<string, unknown>;

interface Item extends Obj {
  id: number; clientKey: string; deviceProjectId: number; configurationVersion: number; monitoringFactors: string;
  referenceAssignments: Obj[]; configurationSnapshot: Obj;
}
interface Rec extends Obj {
  id: number; recordNumber: string; version: number; stationCode: string; deviceCode: string; ledgerStatus: string;
  comparisonItems: Item[];
}
interface Rule extends Obj { id: number; ruleCode: string; monitoringFactors: string; segments: Obj[]; enabled: boolean }
interface Request { requestKey: string; requestState: "COMMITTED"; recordId: number; body: string }
interface State {
  records: Rec[]; details: Map<number, Obj[]>; rules: Rule[]; requests: Map<string, Request>; actionKeys: Map<string, number>;
  measurements: Map<string, { id: number; versionId: number }>; history: Map<number, Obj[]>; nextId: number;
}

const states = new WeakMap<object, State>();

// Each analyser has one water-quality comparison project per factor it reports.
function projectsOf(device: Device): Obj[] {
  return reportingChannels(device).filter((c) => c.startsWith("factor:")).map((c, i) => {
    const f = factorByCode(c.slice("factor:".length))!;
    return {
      deviceProjectId: device.id * 10 + i + 1, configurationVersion: 1, methodCode: `${f.business}_ACTUAL`, workflowKind: "WATER_QUALITY",
      referenceRoles: [], selectedRange: f.business === "COD" ? "0-200" : "0-50", experimentKey: `${f.business}-LAB`, enabled: true,
      monitoringFactors: f.business, factorName: f.name, unit: f.unit,
    };
  });
}

function seedRules(): Rule[] {
  const rule = (id: number, factor: string, name: string, errorType: string, allowedError: number, unit: string): Rule => ({
    id, ruleCode: `CMP-${factor}`, ruleName: name, comparisonType: "MONTHLY", monitoringFactors: factor, monitoringFactorName: name.replace(/比对.*$/, ""),
    totalSequences: 6, minPassedSequences: 5, errorType, allowedError, allowedErrorUnit: unit, ruleScene: null, actualSampleThreshold: null, thresholdUnit: null,
    basisDocument: "HJ 355-2019", basisClause: "表 2", description: null, enabled: true, ruleSource: "SYSTEM", version: 1, segments: [],
  });
  return [rule(1, "COD", "化学需氧量比对", "PERCENTAGE", 20, "%"), rule(2, "NH3N", "氨氮比对", "PERCENTAGE", 20, "%"), rule(3, "TP", "总磷比对", "ABSOLUTE", 0.06, "mg/L")];
}

function state(sim: Sim): State {
  let s = states.get(sim.data);
  if (s) return s;
  s = { records: [], details: new Map(), rules: seedRules(), requests: new Map(), actionKeys: new Map(), measurements: new Map(), history: new Map(), nextId: 100 };
  const now = sim.clock.now();
  let n = 0;
  for (const d of sim.data.devices.filter((x) => projectsOf(x).length)) {
    for (const [i, status] of (["APPROVED", "DRAFT"] as const).entries()) {
      n++;
      const t = now - (n * 3 + 2) * DAY;
      const rec = newRecord(sim, s, d, beijingText(t), n);
      rec.ledgerStatus = status;
      rec.isPassed = status === "APPROVED" ? (i === 0 && n % 3 === 0 ? "N" : "Y") : "";
      s.records.push(rec);
      s.details.set(rec.id, []);
    }
  }
  states.set(sim.data, s);
  return s;
}

function newRecord(sim: Sim, s: State, d: Device, at: string, n: number): Rec {
  const id = ++s.nextId;
  const station = sim.data.stations.find((x) => x.stationCode === d.stationCode);
  return {
    id, recordNumber: `BD${at.slice(0, 10).replace(/-/g, "")}${String(n).padStart(3, "0")}`, version: 1, schemaVersion: 3, comparisonRoundId: null, comparisonAt: at,
    comparisonType: "MONTHLY", stationCode: d.stationCode, stationName: station?.stationName ?? "", deviceCode: d.deviceCode, deviceName: d.deviceName,
    serialNumber: d.serialNumber, deviceModel: d.model, comparisonPersonnel: "陈志远", comparisonStartTime: at, comparisonEndTime: at, attachments: [], entryMode: "NORMAL",
    currentStep: 0, ledgerStatus: "DRAFT", resultStatus: null, labResultPending: false, approvalScope: null, isPassed: "",
    comparisonItems: projectsOf(d).map((p, i) => ({
      id: id * 10 + i + 1, clientKey: `item-${p.deviceProjectId}`, deviceProjectId: p.deviceProjectId as number, configurationVersion: 1, monitoringFactors: p.monitoringFactors as string,
      referenceAssignments: [], configurationSnapshot: snapshotOf(p),
    })),
  };
}

const snapshotOf = (p: Obj) => ({
  deviceProjectId: p.deviceProjectId, configurationVersion: p.configurationVersion, methodCode: p.methodCode, workflowKind: p.workflowKind,
  referenceRoles: p.referenceRoles, selectedRange: p.selectedRange, experimentKey: p.experimentKey, enabled: p.enabled,
});

const RECORD_FIELDS = [
  "id", "recordNumber", "version", "schemaVersion", "comparisonRoundId", "comparisonAt", "comparisonType", "stationCode", "stationName", "deviceCode", "deviceName",
  "serialNumber", "deviceModel", "comparisonPersonnel", "comparisonStartTime", "comparisonEndTime", "attachments", "entryMode", "currentStep", "ledgerStatus",
  "resultStatus", "labResultPending", "approvalScope", "isPassed", "comparisonItems",
] as const;
const view = (r: Rec): Obj => Object.fromEntries(RECORD_FIELDS.map((k) => [k, r[k] ?? null]));

export const DETAIL_FIELDS = [
  "id", "comparisonRecordId", "comparisonItemId", "deviceProjectId", "monitoringFactors", "detailType", "sequenceNumber", "sourceGroupKey", "measurementTime",
  "measuredValue", "comparisonValue1", "comparisonValue2", "comparisonAverageValue", "comparisonMode", "standardItemNumber", "sampleNumber", "unit", "unitDefinition",
  "flowStartValue", "flowEndValue", "comparisonFlowStartValue", "comparisonFlowEndValue", "flowDurationMinutes", "measuredErrorAbsolute", "measuredErrorPercentage",
  "allowedErrorType", "allowedErrorValue", "allowedErrorUnit", "calculationSnapshot", "screeningDecision", "detailResult", "adoptionReason", "sourceRef", "referenceRef",
  "verificationRef",
] as const;

function scope(ctx: Ctx) {
  const p = ctx.auth();
  return { p, codes: new Set(accessibleStations(ctx.sim, p).map((s) => s.stationCode)) };
}

function findRecord(ctx: Ctx, raw = ctx.params.id): Rec {
  const { codes } = scope(ctx);
  const rec = state(ctx.sim).records.find((x) => String(x.id) === raw);
  if (!rec) fail("RESOURCE_NOT_FOUND", "比对记录不存在");
  if (!codes.has(rec!.stationCode)) fail("STATION_ACCESS_DENIED");
  return rec!;
}

function versionOf(raw: unknown): number {
  const n = typeof raw === "string" && /^\d+$/.test(raw) ? Number(raw) : raw;
  if (typeof n !== "number" || !Number.isSafeInteger(n) || n < 0) fail("BAD_REQUEST", "缺少比对记录版本，请重新打开记录");
  return n as number;
}

function idempotencyKey(ctx: Ctx): string {
  const key = ctx.req.headers["idempotency-key"];
  if (typeof key !== "string" || !KEY.test(key)) fail("BAD_REQUEST", "缺少可靠的比对请求编号，请重新打开表单");
  return key as string;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const validRef = (r: unknown) => {
  const x = r as Obj | null;
  return !!x && (x.sourceType === "STATION_MEASUREMENT" || x.sourceType === "VERIFICATION_ITEM") && Number.isSafeInteger(x.sourceId) && (x.sourceId as number) > 0 &&
    Number.isSafeInteger(x.versionId) && (x.versionId as number) > 0;
};

// Judges each detail by the rule of its factor, frozen into its calculation snapshot.
function judge(s: State, recordId: number, items: Item[], raw: Obj[]): Obj[] {
  return raw.map((d, i) => {
    const item = items.find((it) => it.deviceProjectId === d.deviceProjectId)!;
    const rule = s.rules.find((r) => r.enabled && r.monitoringFactors === item.monitoringFactors) ?? null;
    const measured = num(d.measuredValue);
    const v1 = num(d.comparisonValue1);
    const v2 = num(d.comparisonValue2);
    const reference = v1 !== null && v2 !== null ? (v1 + v2) / 2 : v1;
    const out: Obj = Object.fromEntries(DETAIL_FIELDS.map((k) => [k, d[k] ?? null]));
    Object.assign(out, { id: (d.id as number) ?? recordId * 100 + i + 1, comparisonRecordId: recordId, comparisonItemId: item.id, comparisonAverageValue: reference });
    if (measured === null || reference === null || !rule) return { ...out, detailResult: "PENDING" };
    const abs = Math.round((measured - reference) * 1e6) / 1e6;
    const pct = reference === 0 ? null : Math.round((Math.abs(measured - reference) / reference) * 1e4) / 100;
    const error = rule.errorType === "PERCENTAGE" ? pct : Math.abs(abs);
    const passed = error !== null && error <= (rule.allowedError as number);
    const { segments: _s, ...frozen } = rule;
    return {
      ...out, measuredErrorAbsolute: abs, measuredErrorPercentage: pct, allowedErrorType: rule.errorType, allowedErrorValue: rule.allowedError,
      allowedErrorUnit: rule.allowedErrorUnit, calculationSnapshot: JSON.stringify({ rule: frozen }), detailResult: passed ? "PASSED" : "FAILED",
    };
  });
}

function verdict(rec: Rec, details: Obj[]): void {
  const judged = details.filter((d) => d.detailResult === "PASSED" || d.detailResult === "FAILED");
  if (!judged.length || judged.length < details.filter((d) => num(d.measuredValue) !== null).length) return void (rec.isPassed = "");
  rec.isPassed = judged.every((d) => d.detailResult === "PASSED") ? "Y" : "N";
}

function envelopeProblem(env: unknown): string {
  const e = env as Obj | null;
  if (!e || typeof e !== "object" || Object.keys(e).sort().join(",") !== "details,record") return "比对记录结构不明确，请重新打开表单";
  const record = e.record as Obj;
  const items = record?.comparisonItems as Obj[];
  if (record?.schemaVersion !== 3 || !Array.isArray(items) || !items.length || !Array.isArray(e.details) || !(e.details as unknown[]).length) return "请重新读取完整比对项目后保存";
  const details = e.details as Obj[];
  for (const d of details) {
    if (!items.some((it) => it.deviceProjectId === d.deviceProjectId && it.monitoringFactors === d.monitoringFactors) || typeof d.sourceGroupKey !== "string") {
      return "明细因子未包含在本次比对项目中，或测量来源身份缺失";
    }
    for (const f of ["sourceRef", "referenceRef", "verificationRef"]) if (d[f] !== null && d[f] !== undefined && !validRef(d[f])) return "比对来源版本无效，请重新选择来源";
    const carries = ["measuredValue", "comparisonValue1", "comparisonValue2", "measurementTime", "sampleNumber", "referenceRef", "verificationRef"].some((k) => d[k] !== null && d[k] !== undefined && d[k] !== "");
    if (carries && !validRef(d.sourceRef)) return "实际比对数据必须引用测量来源版本";
  }
  return "";
}

const ACTION_STATUS: Record<string, string> = { COMPLETE: "COMPLETED", COMPLETE_STATION: "COMPLETED", SCREENING: "DRAFT", CORRECTION: "IN_REVIEW" };

export function registerComparison(r: Router<Ctx>): void {
  // ---- reads
  r.get(C, (ctx) => {
    const { codes } = scope(ctx);
    const q = ctx.query;
    const eq = (k: string, v: unknown) => !q.get(k) || q.get(k) === v;
    const from = q.get("startDate") ?? "";
    const to = q.get("endDate") ?? "";
    const name = (q.get("stationName") ?? "").trim();
    const rows = state(ctx.sim).records
      .filter((x) => codes.has(x.stationCode) && eq("comparisonType", x.comparisonType) && eq("stationCode", x.stationCode) && eq("deviceCode", x.deviceCode) &&
        eq("isPassed", x.isPassed) && eq("ledgerStatus", x.ledgerStatus) && (!name || String(x.stationName).includes(name)) &&
        (!from || String(x.comparisonAt) >= from) && (!to || String(x.comparisonAt).slice(0, 10) <= to))
      .sort((a, b) => String(b.comparisonAt).localeCompare(String(a.comparisonAt)) || b.id - a.id);
    return pageOf(rows.map(view), pageRequest(ctx.query));
  });
  r.get(`${C}/editor-context`, (ctx) => {
    const { codes } = scope(ctx);
    const s = state(ctx.sim);
    const recordId = ctx.query.get("recordId");
    let record: Obj | null = null;
    let device: Device | undefined;
    if (recordId) {
      const rec = findRecord(ctx, recordId);
      record = view(rec);
      device = ctx.sim.data.devices.find((d) => d.deviceCode === rec.deviceCode);
    } else {
      device = ctx.sim.data.devices.find((d) => d.deviceCode === ctx.query.get("deviceCode"));
      if (!device) fail("DEVICE_NOT_FOUND");
      if (!codes.has(device!.stationCode)) fail("STATION_ACCESS_DENIED");
    }
    const projects = device ? projectsOf(device) : [];
    if (!projects.length) fail("BUSINESS_RULE_VIOLATION", "设备比对流程配置缺失，请在设备详情完善配置后重新打开；已有测量证据保持不变");
    return {
      record,
      comparisonItems: projects.map((p) => ({ ...p, configurationSnapshot: snapshotOf(p) })),
      projectRules: projects.map((p) => {
        const rule = s.rules.find((x) => x.enabled && x.monitoringFactors === p.monitoringFactors);
        const { segments: _s, ...frozen } = rule ?? ({} as Rule);
        return { deviceProjectId: p.deviceProjectId, rule: rule ? frozen : null };
      }),
    };
  });
  r.get(`${C}/standard-candidates`, (ctx) => {
    scope(ctx);
    return [{ itemNumber: "CS240009", standardSubstance: "COD核查标准溶液", parameter: 32, parameterUnit: "mg/L", monitoringFactors: "COD" }];
  });
  r.get(`${C}/reference-devices`, (ctx) => {
    scope(ctx);
    return [{ deviceId: 9001, deviceName: "便携式多参数水质仪", model: "HQ40d", custodyId: null, roles: ["DIRECT"] }];
  });
  r.get(`${C}/evidence-candidates`, (ctx) => {
    scope(ctx);
    return [];
  });
  r.get(`${C}/:id`, (ctx) => {
    const rec = findRecord(ctx);
    return { ...view(rec), details: state(ctx.sim).details.get(rec.id) ?? [] };
  });
  r.get(`${C}/:id/details`, (ctx) => state(ctx.sim).details.get(findRecord(ctx).id) ?? []);
  r.get(`${C}/:id/factor-summary`, (ctx) => {
    const rec = findRecord(ctx);
    const s = state(ctx.sim);
    const details = s.details.get(rec.id) ?? [];
    return rec.comparisonItems.map((it) => {
      const rows = details.filter((d) => d.comparisonItemId === it.id);
      const rule = s.rules.find((x) => x.monitoringFactors === it.monitoringFactors);
      const passed = rows.filter((d) => d.detailResult === "PASSED").length;
      const judged = rows.filter((d) => d.detailResult === "PASSED" || d.detailResult === "FAILED").length;
      const min = (rule?.minPassedSequences as number | undefined) ?? null;
      return {
        monitoringFactors: it.monitoringFactors, totalSequenceCount: rows.length, passedSequenceCount: passed, requiredMinPassed: min,
        isPassed: judged === 0 ? null : min !== null && passed >= Math.min(min, judged), errorMessage: rule ? null : "未匹配比对规则",
      };
    });
  });
  r.get(`${C}/:id/correction-history`, (ctx) => state(ctx.sim).history.get(findRecord(ctx).id) ?? []);
  r.get(`${C}/:id/lab-result-previews`, (ctx) => {
    const rec = findRecord(ctx);
    return rec.comparisonItems.map((it) => ({ monitoringFactors: it.monitoringFactors, sampleNumber: null, labValue: null, labResultVersion: null, status: "WAITING" }));
  });
  r.get(`${C}/:id/lab-result-revision`, (ctx) => ({ recordId: findRecord(ctx).id, labResultVersion: null, revisions: [] }));

  // ---- station measurements the details cite as their source
  r.post("/station-service/measurement-records", async (ctx) => {
    const { codes } = scope(ctx);
    const key = idempotencyKey(ctx);
    const s = state(ctx.sim);
    const known = s.measurements.get(key);
    if (known) return { sourceType: "STATION_MEASUREMENT", sourceId: known.id, versionId: known.versionId, replayed: true };
    const b = await ctx.object();
    if (typeof b.stationCode !== "string" || !codes.has(b.stationCode)) fail("STATION_ACCESS_DENIED");
    if (num(b.value) === null || typeof b.measurementTime !== "string") fail("VALIDATION_FAILED", "测量值或测量时间无效");
    const m = { id: ++s.nextId, versionId: 1 };
    s.measurements.set(key, m);
    return { sourceType: "STATION_MEASUREMENT", sourceId: m.id, versionId: m.versionId, replayed: false };
  });
  r.post("/station-service/measurement-records/mqtt-candidates", async (ctx) => {
    scope(ctx);
    const b = await ctx.object();
    const t = typeof b.measurementTime === "string" ? b.measurementTime : beijingText(ctx.sim.clock.now());
    return { complete: true, candidates: [{ key: `mqtt-${t}`, time: t, rawValue: "31.8", value: 31.8, unit: "mg/L", flag: "N", reason: "", historyWarning: "", durationMinutes: null }] };
  });

  // ---- the local submission
  const target = (ctx: Ctx, b: Obj): Rec | null => (b.recordId === null || b.recordId === undefined ? null : findRecord(ctx, String(b.recordId)));
  r.post(`${C}/local-submit/preflight`, async (ctx) => {
    scope(ctx);
    const b = await ctx.object();
    const s = state(ctx.sim);
    if (typeof b.requestId === "string" && s.requests.has(b.requestId)) {
      const done = s.requests.get(b.requestId)!;
      return { canSubmit: false, state: "ALREADY_SUBMITTED", differences: [], target: { recordId: done.recordId } };
    }
    const differences: Obj[] = [];
    const rec = target(ctx, b);
    const expected = versionOf(b.expectedVersion);
    if ((rec?.version ?? 0) !== expected) differences.push({ path: "expectedVersion", message: "记录版本已变化", expected: rec?.version ?? 0, actual: expected });
    if (rec && rec.ledgerStatus !== "DRAFT" && b.action !== "CORRECTION") differences.push({ path: "ledgerStatus", message: "仅草稿可直接编辑，请刷新列表", expected: "DRAFT", actual: rec.ledgerStatus });
    const problem = envelopeProblem(b.envelope);
    if (problem) differences.push({ path: "envelope", message: problem, expected: null, actual: null });
    return { canSubmit: differences.length === 0, state: differences.length ? "BLOCKED" : "READY", differences, target: { recordId: rec?.id ?? null } };
  });
  r.post(`${C}/local-submit`, async (ctx) => {
    const { p, codes } = scope(ctx);
    const key = idempotencyKey(ctx);
    const s = state(ctx.sim);
    const b = await ctx.object();
    if (b.requestId !== key) fail("BAD_REQUEST", "请求编号与幂等键不一致");
    const done = s.requests.get(key);
    if (done) {
      if (done.body !== JSON.stringify(b)) fail("CONFLICT", "同一请求编号的内容不一致");
      const rec = s.records.find((x) => x.id === done.recordId)!;
      return { id: rec.id, version: rec.version, ledgerStatus: rec.ledgerStatus, replayed: true };
    }
    const problem = envelopeProblem(b.envelope);
    if (problem) fail("BAD_REQUEST", problem);
    const action = String(b.action ?? "");
    if (!ACTION_STATUS[action]) fail("BAD_REQUEST", "提交动作无效");
    const env = b.envelope as { record: Obj; details: Obj[] };
    let rec = target(ctx, b);
    if (versionOf(b.expectedVersion) !== (rec?.version ?? 0)) fail("CONFLICT", "比对记录已被修改，请重新核对");
    if (rec) {
      if (rec.ledgerStatus !== "DRAFT") fail("INVALID_WORKFLOW_STATE", "仅草稿可直接编辑，请刷新列表");
    } else {
      const device = ctx.sim.data.devices.find((d) => d.deviceCode === env.record.deviceCode);
      if (!device) fail("DEVICE_NOT_FOUND");
      if (!codes.has(device!.stationCode) || env.record.stationCode !== device!.stationCode) fail("STATION_ACCESS_DENIED");
      const at = beijingText(ctx.sim.clock.now());
      rec = newRecord(ctx.sim, s, device!, at, s.records.length + 1);
      rec.comparisonPersonnel = p.user.realName;
      s.records.push(rec);
    }
    for (const k of ["comparisonType", "entryMode", "comparisonPersonnel", "comparisonStartTime", "comparisonEndTime", "comparisonAt"]) {
      if (env.record[k] !== undefined) rec[k] = env.record[k];
    }
    const wanted = new Set(env.details.map((d) => d.deviceProjectId));
    rec.comparisonItems = rec.comparisonItems.filter((it) => wanted.has(it.deviceProjectId));
    const details = judge(s, rec.id, rec.comparisonItems, env.details.filter((d) => d.detailType !== "DRAFT_PLACEHOLDER").map((d, i) => ({ ...d, id: rec!.id * 100 + i + 1 })));
    s.details.set(rec.id, details);
    verdict(rec, details);
    rec.ledgerStatus = ACTION_STATUS[action];
    if (action === "COMPLETE_STATION") rec.approvalScope = "FIELD_DATA";
    rec.currentStep = action === "SCREENING" ? 1 : 2;
    rec.version += 1;
    s.requests.set(key, { requestKey: key, requestState: "COMMITTED", recordId: rec.id, body: JSON.stringify(b) });
    return new Reply({ id: rec.id, version: rec.version, ledgerStatus: rec.ledgerStatus, replayed: false }, { message: "提交成功" });
  });
  r.get("/station-service/ledger-creation-requests/comparison-local-submit/:requestId", (ctx) => {
    scope(ctx);
    const done = state(ctx.sim).requests.get(ctx.params.requestId);
    if (!done) fail("RESOURCE_NOT_FOUND", "未找到该提交请求");
    return { requestState: done!.requestState, requestKey: done!.requestKey };
  });

  // ---- record actions: each with Idempotency-Key and the record version
  const versioned = (name: string, change: (rec: Rec, s: State) => void, allowed: string[]) =>
    r.post(`${C}/:id/${name}`, async (ctx) => {
      const key = idempotencyKey(ctx);
      const s = state(ctx.sim);
      const rec = findRecord(ctx);
      const seen = s.actionKeys.get(`${name}:${key}`);
      if (seen === rec.id) return { ...view(rec), replayed: true };
      const b = await ctx.object();
      if (versionOf(b.version) !== rec.version) fail("CONFLICT", "比对记录已被修改，请重新核对");
      if (!allowed.includes(rec.ledgerStatus)) fail("INVALID_WORKFLOW_STATE");
      change(rec, s);
      rec.version += 1;
      s.actionKeys.set(`${name}:${key}`, rec.id);
      return { ...view(rec), replayed: false };
    });
  versioned("confirm-screening", (rec) => void (rec.currentStep = 2), ["DRAFT"]);
  versioned("complete-station", (rec) => Object.assign(rec, { ledgerStatus: "COMPLETED", approvalScope: "FIELD_DATA" }), ["DRAFT"]);
  versioned("confirm-lab-data", (rec) => Object.assign(rec, { labResultPending: false }), ["DRAFT", "COMPLETED", "APPROVED"]);
  versioned("reference-device-reset", (rec, s) => {
    s.details.set(rec.id, (s.details.get(rec.id) ?? []).map((d) => ["PH_CHECK", "TEMP_CHECK", "FLOW_LEVEL", "FLOW_RATE"].includes(String(d.detailType))
      ? { ...d, comparisonValue1: null, comparisonValue2: null, comparisonAverageValue: null, measuredErrorAbsolute: null, measuredErrorPercentage: null, flowStartValue: null,
        flowEndValue: null, comparisonFlowStartValue: null, comparisonFlowEndValue: null, calculationSnapshot: null, detailResult: "PENDING",
        adoptionReason: "确认更换比对装置，解除旧参比采用关系；原测量事实保留", referenceRef: null }
      : d));
  }, ["DRAFT"]);
  const recalc = (ctx: Ctx, rec: Rec) => {
    const s = state(ctx.sim);
    const details = judge(s, rec.id, rec.comparisonItems, s.details.get(rec.id) ?? []);
    s.details.set(rec.id, details);
    verdict(rec, details);
    rec.version += 1;
    return view(rec);
  };
  r.post(`${C}/:id/recalculate`, (ctx) => {
    const rec = findRecord(ctx);
    if (rec.ledgerStatus !== "DRAFT") fail("INVALID_WORKFLOW_STATE", "仅草稿可重新计算");
    return recalc(ctx, rec);
  });
  r.post(`${C}/batch-recalculate`, async (ctx) => {
    const b = await ctx.object();
    const ids = Array.isArray(b.ids) ? b.ids : [];
    return ids.map((id) => {
      const rec = state(ctx.sim).records.find((x) => x.id === id);
      if (!rec || rec.ledgerStatus !== "DRAFT") return { id, confirmed: false, reason: "仅草稿可重新计算" };
      findRecord(ctx, String(id));
      recalc(ctx, rec);
      return { id, confirmed: true, reason: null };
    });
  });
  r.post(`${C}/:id/auto-match-lab`, (ctx) => {
    const rec = findRecord(ctx);
    return { recordId: rec.id, matched: 0, labResultPending: rec.labResultPending };
  });
  r.delete(`${C}/:id`, (ctx) => {
    const rec = findRecord(ctx);
    if (versionOf(ctx.query.get("version")) !== rec.version) fail("CONFLICT");
    if (rec.ledgerStatus !== "DRAFT") fail("INVALID_WORKFLOW_STATE", "仅草稿可删除");
    const s = state(ctx.sim);
    s.records.splice(s.records.indexOf(rec), 1);
    s.details.delete(rec.id);
    return null;
  });

  // ---- comparison rules and their segments
  const R = "/station-service/comparison-rules";
  const rule = (ctx: Ctx) => state(ctx.sim).rules.find((x) => String(x.id) === ctx.params.id) ?? fail("RESOURCE_NOT_FOUND", "比对规则不存在");
  const ruleView = ({ segments: _s, ...rest }: Rule) => rest;
  const checked = (b: Obj): Obj => {
    const screening = b.ruleScene === "SCREENING";
    const nonNeg = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v >= 0;
    if (screening && (!nonNeg(b.actualSampleThreshold) || typeof b.thresholdUnit !== "string" || !b.thresholdUnit.trim())) fail("VALIDATION_FAILED", "预比对分流须填写非负阈值和阈值单位");
    if (!screening && !nonNeg(b.allowedError)) fail("VALIDATION_FAILED", "请填写有效允许误差值");
    const n = b.totalSequences ?? 6;
    const m = b.minPassedSequences ?? 5;
    if (!Number.isInteger(n) || !Number.isInteger(m) || (m as number) < 1 || (m as number) > (n as number)) fail("VALIDATION_FAILED", "合格组数须在总组数范围内");
    return { ...b, totalSequences: n, minPassedSequences: m, errorType: b.errorType ?? "ABSOLUTE", allowedErrorUnit: b.allowedErrorUnit ?? "mg/L", allowedError: b.allowedError ?? 0, enabled: b.enabled ?? true };
  };
  const RULE_WRITABLE = ["ruleCode", "ruleName", "comparisonType", "monitoringFactors", "monitoringFactorName", "totalSequences", "minPassedSequences", "errorType", "allowedError",
    "allowedErrorUnit", "ruleScene", "actualSampleThreshold", "thresholdUnit", "basisDocument", "basisClause", "description", "enabled"];
  const pick = (b: Obj) => Object.fromEntries(RULE_WRITABLE.filter((k) => k in b).map((k) => [k, b[k]]));
  r.get(R, (ctx) => {
    ctx.auth();
    return pageOf(state(ctx.sim).rules.map(ruleView), pageRequest(ctx.query));
  });
  r.post(`${R}/cache/clear`, (ctx) => {
    ctx.auth();
    return null;
  });
  r.post(`${R}/initialize`, (ctx) => {
    ctx.auth();
    const s = state(ctx.sim);
    let added = 0;
    for (const seeded of seedRules()) if (!s.rules.some((x) => x.ruleCode === seeded.ruleCode)) (s.rules.push({ ...seeded, id: ++s.nextId }), added++);
    return { added };
  });
  r.post(R, async (ctx) => {
    ctx.auth();
    const s = state(ctx.sim);
    const b = checked(pick(await ctx.object()));
    if (typeof b.ruleCode !== "string" || !b.ruleCode.trim()) fail("VALIDATION_FAILED", "请填写规则编码");
    if (typeof b.monitoringFactors !== "string" || !b.monitoringFactors.trim()) fail("VALIDATION_FAILED", "请选择监测因子");
    if (s.rules.some((x) => x.ruleCode === b.ruleCode)) fail("DATA_EXISTS", "规则编码已存在");
    const created = { ruleName: null, comparisonType: null, monitoringFactorName: null, ruleScene: null, actualSampleThreshold: null, thresholdUnit: null, basisDocument: null,
      basisClause: null, description: null, ...b, id: ++s.nextId, ruleSource: "CUSTOM", version: 1, segments: [] } as unknown as Rule;
    s.rules.push(created);
    return ruleView(created);
  });
  r.put(`${R}/:id`, async (ctx) => {
    ctx.auth();
    const current = rule(ctx);
    const b = checked({ ...ruleView(current), ...pick(await ctx.object()) });
    Object.assign(current, b, { version: (current.version as number) + 1 });
    return ruleView(current);
  });
  r.patch(`${R}/:id/enabled`, (ctx) => {
    ctx.auth();
    const current = rule(ctx);
    const v = ctx.query.get("enabled");
    if (v !== "true" && v !== "false") fail("BAD_REQUEST", "enabled 参数无效");
    current.enabled = v === "true";
    return ruleView(current);
  });
  r.delete(`${R}/:id`, (ctx) => {
    ctx.auth();
    const s = state(ctx.sim);
    s.rules.splice(s.rules.indexOf(rule(ctx)), 1);
    return null;
  });
  r.get(`${R}/:id/segments`, (ctx) => {
    ctx.auth();
    return rule(ctx).segments;
  });
  r.put(`${R}/:id/segments`, async (ctx) => {
    ctx.auth();
    const current = rule(ctx);
    const b = (await ctx.body()) as unknown;
    const list = Array.isArray(b) ? b : fail("BAD_REQUEST", "分段须为数组");
    const segments = (list as Obj[]).map((x, i) => {
      const lower = num(x.lowerBound);
      const upper = num(x.upperBound);
      if ((lower !== null && upper !== null && lower >= upper) || num(x.allowedError) === null || (x.allowedError as number) < 0) fail("VALIDATION_FAILED", `第${i + 1}段区间或允许误差无效`);
      return { sequence: i + 1, lowerBound: lower, upperBound: upper, errorType: x.errorType === "PERCENTAGE" ? "PERCENTAGE" : "ABSOLUTE", allowedError: x.allowedError, allowedErrorUnit: typeof x.allowedErrorUnit === "string" ? x.allowedErrorUnit : null };
    });
    current.segments = segments;
    return segments;
  });
}

/** For the control interface: the records with their details, and the committed requests. */
export function comparisonRows(sim: Sim) {
  const s = state(sim);
  return {
    records: s.records.map((r) => ({ ...view(r), details: s.details.get(r.id) ?? [] })),
    requests: [...s.requests.values()].map((q) => ({ requestKey: q.requestKey, recordId: q.recordId, requestId: (JSON.parse(q.body) as Obj).requestId })),
  };
}
