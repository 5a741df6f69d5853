// Custody of the company's portable measuring devices. Actions are keyed on the body's
// `requestKey`: a replay answers the first result, the same key with other content is 409.
import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import type { Router } from "../core/router.js";
import type { Ctx, Principal, Sim } from "../sim.js";
import { ledgerStore } from "./ledgers.js";
import { stationExtras, type OwnedDevice } from "../seed/stations.js";

type Row = Record<string, unknown>;
type Mode = "REGISTRATION" | "APPROVAL";

interface Custody {
  id: number;
  version: number;
  deviceId: number;
  mode: Mode;
  status: "REQUESTED" | "IN_USE" | "RETURN_PENDING" | "CLOSED" | "CANCELLED";
  borrower: string;
  borrowerName: string;
  purpose: string;
  labCode: string;
  expectedReturnAt: string | null;
  returnCondition: "NORMAL" | "QUARANTINE" | null;
  returnPhotos: string[];
  issuePhotos: string[];
  acceptancePhotos: string[];
  issueNote: string | null;
  returnNote: string | null;
  acceptanceNote: string | null;
  requestedAt: string | null;
  usageStartedAt: string | null;
  usageEndedAt: string | null;
  returnCompletedAt: string | null;
}

interface Device {
  deviceId: number;
  deviceVersion: number;
  deviceName: string;
  model: string;
  labCode: string;
  labName: string;
  custodyMode: Mode;
  calibrationCertificate: string;
  calibrationValidUntil: string;
  available: boolean;
}

export interface CustodyStore {
  devices: Device[];
  custodies: Custody[];
  keys: Map<string, { content: string; answer: unknown }>;
  /** the next this many action answers report the custody at another version (the write itself happens) */
  skewedReceipts: number;
}

const stores = new WeakMap<object, CustodyStore>();

export function custodyStore(sim: Sim): CustodyStore {
  let st = stores.get(sim.data);
  if (st) return st;
  const until = (days: number) => beijingText(sim.clock.now() + days * 86_400_000).slice(0, 10);
  // A pool entry is the same device as the company's device record: its deviceId is that record's id.
  stationExtras(sim.data, sim.clock.now());
  const idOf = (model: string) => (sim.data.devices as OwnedDevice[]).find((d) => d.orgCode === "OPR-JS-001" && d.model === model)!.id;
  st = {
    devices: [
      { deviceId: idOf("DR3900"), deviceVersion: 1, deviceName: "便携式COD比对仪", model: "DR3900", labCode: "LAB-JS-001", labName: "中心实验室", custodyMode: "REGISTRATION", calibrationCertificate: "JL-DR3900-2026-011", calibrationValidUntil: until(200), available: true },
      { deviceId: idOf("HQ4300"), deviceVersion: 1, deviceName: "多参数水质分析仪", model: "HQ4300", labCode: "LAB-JS-001", labName: "中心实验室", custodyMode: "APPROVAL", calibrationCertificate: "JL-HQ4300-2026-004", calibrationValidUntil: until(90), available: true },
    ],
    custodies: [],
    keys: new Map(),
    skewedReceipts: 0,
  };
  stores.set(sim.data, st);
  return st;
}

const PHOTO = /^\/api\/station-service\/files\/maintenance\/records\/[0-9a-f]{32}\.(?:jpg|jpeg|png)$/;
const ACTIONS = ["request", "issue", "cancel", "return", "receive", "reject-return", "register", "return-register"] as const;
type Action = (typeof ACTIONS)[number];
const RESULT: Record<Action, Custody["status"]> = {
  request: "REQUESTED", issue: "IN_USE", cancel: "CANCELLED", return: "RETURN_PENDING", receive: "CLOSED", "reject-return": "RETURN_PENDING", register: "IN_USE", "return-register": "CLOSED",
};

const isManager = (p: Principal) => p.user.roles.some((r) => r === "ROLE_LAB_MANAGER" || r === "ROLE_OPERATOR_ADMIN");
const mayBorrow = (p: Principal) => p.user.roles.some((r) => ["ROLE_ENGINEER", "ROLE_OPERATOR", "ROLE_LAB_TECHNICIAN", "ROLE_LAB_MANAGER", "ROLE_OPERATOR_ADMIN"].includes(r));

function user(ctx: Ctx): Principal {
  const p = ctx.auth();
  if (p.session.orgCode !== "OPR-JS-001") fail("ORG_SCOPE_DENIED");
  return p;
}

const activeOf = (st: CustodyStore, d: Device) => st.custodies.find((c) => c.deviceId === d.deviceId && c.status !== "CLOSED" && c.status !== "CANCELLED") ?? null;

function permissions(st: CustodyStore, d: Device, p: Principal) {
  const a = activeOf(st, d);
  const mine = !!a && a.borrower === p.user.userCode;
  const m = isManager(p);
  return {
    canRequest: !a && d.available && d.custodyMode === "APPROVAL" && mayBorrow(p),
    canIssue: !!a && a.mode === "APPROVAL" && a.status === "REQUESTED" && m,
    canCancel: !!a && a.mode === "APPROVAL" && a.status === "REQUESTED" && (m || mine),
    canReturn: !!a && a.mode === "APPROVAL" && (a.status === "IN_USE" || a.status === "RETURN_PENDING") && mine,
    canReceive: !!a && a.mode === "APPROVAL" && a.status === "RETURN_PENDING" && m,
    canRejectReturn: !!a && a.mode === "APPROVAL" && a.status === "RETURN_PENDING" && m,
    canRegister: d.available && d.custodyMode === "REGISTRATION" && mayBorrow(p) && (!a || (a.status === "REQUESTED" && mine)),
    canReturnRegister: !!a && a.mode === "REGISTRATION" && a.status === "IN_USE" && mine,
    canManagePolicy: m,
  };
}

const custodyView = (c: Custody | null) => (c ? { ...c, deviceId: undefined } : null);

function availability(st: CustodyStore, d: Device, p: Principal): string {
  const a = activeOf(st, d);
  if (!d.available) return "UNAVAILABLE";
  if (!a) return "AVAILABLE";
  if (a.status === "REQUESTED") return "REQUESTED";
  if (a.status === "RETURN_PENDING") return "RETURN_PENDING";
  return a.borrower === p.user.userCode ? "MINE" : "IN_USE";
}

function deviceView(st: CustodyStore, d: Device, p: Principal): Row {
  const last = [...st.custodies].reverse().find((c) => c.deviceId === d.deviceId && c.borrower === p.user.userCode) ?? null;
  return {
    deviceId: d.deviceId, deviceVersion: d.deviceVersion, deviceName: d.deviceName, model: d.model, labCode: d.labCode, labName: d.labName, custodyMode: d.custodyMode,
    availability: availability(st, d, p), calibrationCertificate: d.calibrationCertificate, calibrationValidUntil: d.calibrationValidUntil, ...permissions(st, d, p),
    active: custodyView(activeOf(st, d)), lastPersonalCustody: custodyView(last),
  };
}

function device(ctx: Ctx): { st: CustodyStore; d: Device } {
  const st = custodyStore(ctx.sim);
  const d = st.devices.find((x) => String(x.deviceId) === ctx.params.deviceId);
  if (!d) fail("DATA_NOT_EXISTS", "设备不存在");
  return { st, d: d! };
}

function keyed(st: CustodyStore, body: Row, run: () => unknown): unknown {
  const key = typeof body.requestKey === "string" ? body.requestKey : "";
  if (!/^device-custody-[0-9a-f-]{36}$/.test(key)) fail("BAD_REQUEST", "请求号无效");
  const content = JSON.stringify(body);
  const seen = st.keys.get(key);
  if (seen) {
    if (seen.content !== content) fail("CONFLICT", "请求号已用于其他提交");
    return seen.answer;
  }
  const answer = run();
  st.keys.set(key, { content, answer });
  return answer;
}

export function registerCustody(r: Router<Ctx>): void {
  const B = "/lab-service/device-custody";
  r.get(`${B}/pool`, (ctx) => {
    const p = user(ctx);
    const st = custodyStore(ctx.sim);
    const q = ctx.query;
    const keyword = q.get("keyword") ?? "";
    return st.devices
      .filter((d) => (!q.get("labCode") || d.labCode === q.get("labCode")) && (!q.get("custodyMode") || d.custodyMode === q.get("custodyMode")) && (!keyword || d.deviceName.includes(keyword) || d.model.includes(keyword)))
      .map((d) => deviceView(st, d, p))
      .filter((v) => !q.get("availability") || v.availability === q.get("availability"));
  });
  r.get(`${B}/devices/:deviceId`, (ctx) => {
    const p = user(ctx);
    const { st, d } = device(ctx);
    const history = ctx.query.get("scope") === "history" ? st.custodies.filter((c) => c.deviceId === d.deviceId).reverse().map(custodyView) : [];
    return { ...deviceView(st, d, p), history };
  });
  r.post(`${B}/devices/:deviceId/policy`, async (ctx) => {
    const p = user(ctx);
    const { st, d } = device(ctx);
    const body = await ctx.object();
    return keyed(st, body, () => {
      if (!isManager(p)) fail("ACCESS_DENIED", "当前身份无权设置此设备的领用模式");
      if (body.mode !== "REGISTRATION" && body.mode !== "APPROVAL") fail("VALIDATION_FAILED", "请选择设备领用模式");
      if (body.version !== d.deviceVersion) fail("CONFLICT");
      d.custodyMode = body.mode as Mode;
      d.deviceVersion += 1;
      return { deviceId: d.deviceId, deviceVersion: d.deviceVersion, custodyMode: d.custodyMode };
    });
  });
  r.post(`${B}/devices/:deviceId/:action`, async (ctx) => {
    const p = user(ctx);
    const { st, d } = device(ctx);
    const action = ctx.params.action as Action;
    if (!ACTIONS.includes(action)) fail("NOT_FOUND");
    const body = await ctx.object();
    for (const k of Object.keys(body)) if (!["requestKey", "custodyId", "version", "reason", "evidencePhotos", "condition", "expectedReturnAt"].includes(k)) fail("BAD_REQUEST", `未知字段 ${k}`);
    const answer = keyed(st, body, () => {
      const perms = permissions(st, d, p) as Record<string, boolean>;
      const permission = { request: "canRequest", issue: "canIssue", cancel: "canCancel", return: "canReturn", receive: "canReceive", "reject-return": "canRejectReturn", register: "canRegister", "return-register": "canReturnRegister" }[action];
      if (!perms[permission]) fail("INVALID_WORKFLOW_STATE", "当前状态不允许此操作，请刷新设备交接记录");
      const reason = typeof body.reason === "string" ? body.reason.trim() : "";
      if (!reason) fail("VALIDATION_FAILED", "请填写处理说明");
      const now = beijingText(ctx.sim.clock.now());
      const active = activeOf(st, d);
      const returning = action === "return" || action === "return-register";
      const photos = Array.isArray(body.evidencePhotos) ? (body.evidencePhotos as unknown[]) : [];
      if (returning) {
        const files = ledgerStore(ctx.sim).files;
        if (photos.length < 1 || photos.length > 6 || new Set(photos).size !== photos.length || photos.some((x) => typeof x !== "string" || !PHOTO.test(x) || !files.has(x))) fail("VALIDATION_FAILED", "交接照片须为 1–6 张已上传的不重复图片");
        if (body.condition !== "NORMAL" && body.condition !== "QUARANTINE") fail("VALIDATION_FAILED", "请选择归还设备状况");
        if (active?.returnCondition === "QUARANTINE" && body.condition === "NORMAL") fail("VALIDATION_FAILED", "已申报异常的设备不能改为正常，请补充归还资料后等待验收");
      }
      let c: Custody;
      const fresh = action === "request" || (action === "register" && !active);
      if (fresh) {
        if (body.custodyId !== 0 || body.version !== d.deviceVersion) fail("CONFLICT");
        if (typeof body.expectedReturnAt !== "string" || body.expectedReturnAt <= now) fail("VALIDATION_FAILED", "预计归还时间须晚于当前时间");
        c = {
          id: ctx.sim.nextId(), version: 1, deviceId: d.deviceId, mode: d.custodyMode, status: RESULT[action], borrower: p.user.userCode, borrowerName: p.user.realName, purpose: reason,
          labCode: d.labCode, expectedReturnAt: body.expectedReturnAt as string, returnCondition: null, returnPhotos: [], issuePhotos: [], acceptancePhotos: [], issueNote: null, returnNote: null,
          acceptanceNote: null, requestedAt: now, usageStartedAt: action === "register" ? now : null, usageEndedAt: null, returnCompletedAt: null,
        };
        st.custodies.push(c);
      } else {
        if (!active || body.custodyId !== active.id || body.version !== active.version) fail("CONFLICT", "交接记录已变化，请刷新后核对");
        c = active!;
        c.version += 1;
        c.status = RESULT[action];
        if (action === "register") {
          c.mode = "REGISTRATION";
          c.usageStartedAt = now;
          if (typeof body.expectedReturnAt === "string") c.expectedReturnAt = body.expectedReturnAt;
        }
        if (action === "issue") { c.issueNote = reason; c.usageStartedAt = now; }
        if (action === "cancel") c.issueNote = reason;
        if (returning) {
          c.returnPhotos = photos as string[];
          c.returnCondition = body.condition as Custody["returnCondition"];
          c.returnNote = reason;
          c.usageEndedAt ??= now;
        }
        if (action === "receive" || action === "return-register") c.returnCompletedAt = now;
        if (action === "receive" || action === "reject-return") c.acceptanceNote = reason;
        if ((action === "receive" || action === "return-register") && c.returnCondition === "QUARANTINE") d.available = false;
      }
      return { deviceId: d.deviceId, custody: custodyView(c) };
    }) as { deviceId: number; custody: Row };
    if (st.skewedReceipts > 0) {
      st.skewedReceipts -= 1;
      return { ...answer, custody: { ...answer.custody, version: Number(answer.custody.version) + 1 } };
    }
    return answer;
  });
}
