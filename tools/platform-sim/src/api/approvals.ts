// The approval service: pending and submitted lists (pages counted from 1), figures, one
// approval with its history and action context, the centre's actions and free requests.
import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { Router } from "../core/router.js";
import type { Approval } from "../seed/data.js";
import type { Ctx, Principal, Sim } from "../sim.js";
import { approvalRows, decide, ledgerStore, type Decision } from "./ledgers.js";
import { stationName } from "./scope.js";

const REVIEWERS = ["ROLE_OPERATOR_ADMIN", "ROLE_ENTERPRISE_ADMIN", "ROLE_STATION_MANAGER", "ROLE_LAB_MANAGER", "ROLE_QC_INSPECTOR"];
const FREE_TYPES = ["LEDGER_RECORD", "MAINTENANCE_RECORD", "CALIBRATION_RECORD", "VERIFICATION_RECORD", "COMPARISON_RECORD", "REAGENT_RECORD", "CONSUMABLE_RECORD", "EXCEPTION_RECORD"];
const MODES = ["SINGLE", "MULTI", "SEQUENCE", "CONCURRENT"];
const APPROVER_CHOICES = ["admin", "operations_manager", "tech_manager", "quality_manager"];

/** The approval as answered: the record without what the service keeps to itself. */
export function approvalView(sim: Sim, a: Approval) {
  return {
    approvalId: a.approvalId, approvalTitle: a.approvalTitle, businessType: a.businessType, businessId: a.businessId, status: a.status, priority: a.priority,
    stationCode: a.stationCode, stationName: stationName(sim, a.stationCode), submitterId: a.submitterId, submitterName: a.submitterName, submitTime: a.submitTime,
    completeTime: a.completeTime, currentStep: a.currentStep, currentApproverName: a.status === "PENDING" ? "待审核人处理" : null, totalApprovers: a.totalApprovers,
    approvedCount: a.approvedCount, processedCount: a.processedCount, rejectedCount: a.rejectedCount, approvalMode: a.approvalMode,
    approvalDescription: a.approvalDescription, businessData: a.businessData, attachments: a.attachments, approveComment: a.approveComment, rejectReason: a.rejectReason,
  };
}

function canDecide(p: Principal, a: Approval): boolean {
  if (a.submitterCode === p.user.userCode) return false;
  if (a.history.some((h) => (h.action === "APPROVE" || h.action === "REJECT") && h.operatorName === p.user.realName)) return false;
  return p.org?.orgCode === a.orgCode && p.user.roles.some((r) => REVIEWERS.includes(r));
}

function approvals(ctx: Ctx): { p: Principal; all: Approval[] } {
  const p = ctx.auth();
  ledgerStore(ctx.sim); // ledger approvals are seeded with their records
  return { p, all: ctx.sim.data.approvals };
}

function filtered(ctx: Ctx, rows: Approval[]): Approval[] {
  const q = ctx.query;
  const type = q.get("businessType");
  const status = q.get("status");
  const from = q.get("startTime");
  const to = q.get("endTime");
  return rows
    .filter((a) => (!type || a.businessType === type) && (!status || a.status === status) && (!from || a.submitTime >= from) && (!to || a.submitTime <= to))
    .sort((a, b) => b.submitTime.localeCompare(a.submitTime));
}

// This service counts pages from 1 and answers them in its own paging words.
function page(ctx: Ctx, rows: Approval[]) {
  const req = pageRequest(ctx.query, 20, 1);
  const p = pageOf(rows.map((a) => approvalView(ctx.sim, a)), req);
  return { records: p.content, total: p.totalElements, current: req.page + 1, size: req.size, pages: p.totalPages };
}

function one(ctx: Ctx): { p: Principal; a: Approval } {
  const { p, all } = approvals(ctx);
  const a = all.find((x) => x.approvalId === ctx.params.id);
  if (!a) fail("RESOURCE_NOT_FOUND", "审批不存在");
  if (a!.orgCode !== p.org?.orgCode) fail("RESOURCE_ORG_MISMATCH");
  return { p, a: a! };
}

function actionContext(sim: Sim, a: Approval) {
  if (!a.ledger) return { approvalId: a.approvalId, submissionKey: null, version: null, businessId: a.businessId, businessType: a.businessType, ledgerCategory: null, status: a.status };
  const rec = approvalRows(sim, a.ledger.category).find((r) => r.id === a.ledger!.recordId);
  return {
    approvalId: a.approvalId, submissionKey: rec?.approvalId === a.approvalId ? rec.submissionKey : null, version: rec?.version ?? null, businessId: a.businessId,
    businessType: a.businessType, ledgerCategory: a.ledger.category, status: a.status,
  };
}

export function registerApprovals(r: Router<Ctx>): void {
  const A = "/approval-service/approvals";
  r.get(`${A}/pending`, (ctx) => {
    const { p, all } = approvals(ctx);
    return page(ctx, filtered(ctx, all.filter((a) => a.status === "PENDING" && canDecide(p, a))));
  });
  r.get(`${A}/submissions`, (ctx) => {
    const { p, all } = approvals(ctx);
    return page(ctx, filtered(ctx, all.filter((a) => a.submitterCode === p.user.userCode)));
  });
  r.get(`${A}/statistics`, (ctx) => {
    const { p, all } = approvals(ctx);
    const mine = all.filter((a) => a.orgCode === p.org?.orgCode);
    return {
      pendingCount: mine.filter((a) => a.status === "PENDING" && canDecide(p, a)).length,
      submittedCount: mine.filter((a) => a.submitterCode === p.user.userCode).length,
      approvedCount: mine.filter((a) => a.status === "APPROVED").length,
      rejectedCount: mine.filter((a) => a.status === "REJECTED").length,
    };
  });
  r.get(`${A}/:id`, (ctx) => approvalView(ctx.sim, one(ctx).a));
  r.get(`${A}/:id/history`, (ctx) => one(ctx).a.history);
  r.get(`${A}/:id/action-context`, (ctx) => actionContext(ctx.sim, one(ctx).a));

  const action = (name: string, decision: Decision) =>
    r.post(`${A}/:id/${name}`, async (ctx) => {
      const { p, a } = one(ctx);
      const body = await ctx.object();
      if (a.status !== "PENDING") fail("INVALID_WORKFLOW_STATE", "该审批已处理");
      const comment = typeof body.comment === "string" ? body.comment.trim() : "";
      if (typeof body.operator !== "string" || !body.operator) fail("VALIDATION_FAILED", "缺少操作人");
      if (decision === "APPROVE" || decision === "REJECT") {
        if (!canDecide(p, a)) fail("ACCESS_DENIED", "您不是该审批的审批人");
        if (decision === "REJECT" && !comment) fail("VALIDATION_FAILED", "驳回原因不能为空");
        if (comment.length > 500) fail("VALIDATION_FAILED", "意见不能超过500个字符");
      } else if (a.submitterCode !== p.user.userCode) {
        fail("ACCESS_DENIED", "只有提交人可以撤回或取消");
      }
      if (a.ledger) {
        // a ledger approval is decided for exactly the submission and version it was read with
        const ctxNow = actionContext(ctx.sim, a);
        if (body.submissionKey !== ctxNow.submissionKey) fail("CONFLICT", "审批批次已变化，请刷新核对");
        if (typeof body.expectedVersion !== "number" || body.expectedVersion !== ctxNow.version) fail("CONFLICT", "台账已被修改，请刷新核对");
      }
      decide(ctx.sim, a, decision, p.user, comment);
      return approvalView(ctx.sim, a);
    });
  action("approve", "APPROVE");
  action("reject", "REJECT");
  action("withdraw", "WITHDRAW");
  action("cancel", "CANCEL");

  r.post(`${A}/submit`, async (ctx) => {
    const { p } = approvals(ctx);
    if (!p.org) fail("ORG_SCOPE_DENIED");
    const b = await ctx.object();
    const text = (k: string) => (typeof b[k] === "string" ? (b[k] as string).trim() : "");
    if (!FREE_TYPES.includes(text("businessType"))) fail("VALIDATION_FAILED", "业务类型无效");
    const title = text("approvalTitle");
    if (title.length < 5 || title.length > 100) fail("VALIDATION_FAILED", "标题长度须为5到100个字符");
    const description = text("approvalDescription");
    if (description.length < 10 || description.length > 500) fail("VALIDATION_FAILED", "说明长度须为10到500个字符");
    if (!MODES.includes(text("approvalMode"))) fail("VALIDATION_FAILED", "审批类型无效");
    const approvers = b.approvers;
    if (!Array.isArray(approvers) || approvers.length === 0 || approvers.some((x) => !APPROVER_CHOICES.includes(x as string))) fail("VALIDATION_FAILED", "请选择审批人");
    const hours = b.deadlineHours;
    if (typeof hours !== "number" || !Number.isInteger(hours) || hours < 1 || hours > 168) fail("VALIDATION_FAILED", "审批时限须为1到168小时");
    const station = ctx.sim.data.stations.find((s) => s.stationCode === text("stationCode"));
    if (!station) fail("VALIDATION_FAILED", "请选择站点");
    if (text("sourceService") !== "corvane-operations" || !text("businessId")) fail("VALIDATION_FAILED", "缺少业务来源");
    if (b.submitterId !== p.user.id) fail("VALIDATION_FAILED", "提交人与当前用户不一致");
    const attachments = b.attachments ?? [];
    if (!Array.isArray(attachments) || attachments.length > 5 || attachments.some((x) => typeof x !== "string")) fail("VALIDATION_FAILED", "附件无效");
    const now = beijingText(ctx.sim.clock.now());
    const a: Approval = {
      approvalId: `AP${now.slice(0, 10).replace(/-/g, "")}${String(ctx.sim.nextId()).padStart(5, "0")}`, approvalTitle: title, businessType: text("businessType"),
      businessId: text("businessId"), status: "PENDING", priority: "NORMAL", stationCode: station!.stationCode, submitterId: p.user.id, submitterCode: p.user.userCode,
      submitterName: p.user.realName, submitTime: now, completeTime: null, currentStep: "审批", totalApprovers: (approvers as string[]).length, approvedCount: 0,
      processedCount: 0, rejectedCount: 0, approvalMode: text("approvalMode"), approvalDescription: description, businessData: { deadlineHours: hours },
      attachments: attachments as string[], approveComment: null, rejectReason: null, orgCode: p.org!.orgCode, approvers: approvers as string[],
      history: [{ action: "SUBMIT", operatorName: p.user.realName, comment: "", actionTime: now, durationMinutes: null, processedCount: 0, totalApprovers: (approvers as string[]).length }],
    };
    ctx.sim.data.approvals.push(a);
    return approvalView(ctx.sim, a);
  });
}
