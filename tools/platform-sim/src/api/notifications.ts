import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { Router } from "../core/router.js";
import type { Notification, Preferences } from "../seed/data.js";
import { Reply, type Ctx, type Principal } from "../sim.js";

const TYPES: [string, string][] = [
  ["task_generated", "巡检生成"], ["task_reminder", "巡检提醒"], ["task_urgent", "紧急巡检"], ["task_completed", "巡检完成"],
  ["approval_request", "审批申请"], ["approval_completed", "审批完成"], ["system_announcement", "系统公告"],
  ["personnel_assignment", "人员分配"], ["ledger_update", "台账更新"], ["maintenance_reminder", "维护提醒"],
];
const PRIORITIES: [string, string][] = [["low", "低优先级"], ["normal", "普通"], ["high", "高优先级"], ["urgent", "紧急"]];
/** Notification channels enabled on this platform. */
export const CHANNELS = ["SYSTEM", "EMAIL", "SMS"];
const SWITCHES = ["enabled", "taskEnabled", "approvalEnabled", "contractEnabled", "stationEnabled", "alarmEnabled", "systemEnabled"] as const;

const defaults = (): Preferences => ({
  enabled: true, taskEnabled: true, approvalEnabled: true, contractEnabled: true, stationEnabled: true, alarmEnabled: true, systemEnabled: true,
  enabledChannels: JSON.stringify(["SYSTEM"]), emailQuietEnabled: false, emailQuietStartHour: null, emailQuietEndHour: null,
});

const ended = (n: Notification) => n.businessStatus === "RESOLVED" || n.businessStatus === "CLOSED";

function mine(ctx: Ctx, p: Principal): Notification[] {
  return ctx.sim.data.notifications.filter((n) => n.receiverUserCode === p.user.userCode);
}

function view(ctx: Ctx, n: Notification, p: Principal) {
  const station = n.stationCode ? ctx.sim.data.stations.find((s) => s.stationCode === n.stationCode) : undefined;
  return { ...n, receiverUserCode: undefined, receiverUserName: p.user.realName, stationName: station?.stationName ?? null, scheduledTime: null, expiryTime: null };
}

function idParam(raw: string): number {
  if (!/^[1-9]\d{0,15}$/.test(raw)) fail("BAD_REQUEST", "通知编号无效");
  return Number(raw);
}

function ids(body: Record<string, unknown>): number[] {
  const v = body.ids;
  if (!Array.isArray(v) || v.length === 0 || v.length > 500 || !v.every((x) => Number.isSafeInteger(x) && (x as number) > 0)) fail("BAD_REQUEST", "通知编号列表无效");
  return v as number[];
}

function own(ctx: Ctx, p: Principal, id: number): Notification {
  return mine(ctx, p).find((n) => n.id === id) ?? fail("NOT_FOUND", "通知不存在或已被删除");
}

function prefs(ctx: Ctx, p: Principal): Preferences {
  const userCode = ctx.params.userCode;
  if (userCode !== p.user.userCode) fail("ACCESS_DENIED", "只能查看本人的通知设置");
  let pr = ctx.sim.data.preferences.get(userCode);
  if (!pr) ctx.sim.data.preferences.set(userCode, (pr = defaults()));
  return pr;
}

const prefsView = (userCode: string, pr: Preferences) => ({ userCode, ...pr });

export function registerNotifications(r: Router<Ctx>): void {
  const N = "/auth-service/notification";
  r.get(`${N}/user`, (ctx) => {
    const p = ctx.auth();
    const q = ctx.query;
    const req = pageRequest(q);
    const keyword = (q.get("keyword") ?? "").trim();
    const status = q.get("status") ?? "";
    if (!["", "unread", "read"].includes(status)) fail("BAD_REQUEST", "状态参数无效");
    const alertState = q.get("alertState") ?? "";
    if (!["", "open", "ended"].includes(alertState)) fail("BAD_REQUEST", "业务状态参数无效");
    const dir = q.get("sortDirection") ?? "desc";
    if (dir !== "asc" && dir !== "desc") fail("BAD_REQUEST", "排序方向无效");
    let items = mine(ctx, p)
      .filter((n) => !keyword || n.title.includes(keyword) || n.content.includes(keyword))
      .filter((n) => !q.get("type") || n.notificationType === q.get("type"))
      .filter((n) => !q.get("priority") || n.priority === q.get("priority"))
      .filter((n) => (status === "unread" ? !n.isRead : status === "read" ? n.isRead : true))
      .filter((n) => !q.get("stationCode") || n.stationCode === q.get("stationCode"))
      .filter((n) => !q.get("startTime") || n.createTime >= q.get("startTime")!)
      .filter((n) => !q.get("endTime") || n.createTime <= q.get("endTime")!)
      .filter((n) => (alertState === "open" ? !ended(n) : alertState === "ended" ? ended(n) : true));
    items = items.sort((a, b) => (dir === "asc" ? 1 : -1) * a.createTime.localeCompare(b.createTime) || b.id - a.id);
    return pageOf(items.map((n) => view(ctx, n, p)), req);
  });
  r.get(`${N}/user/unread-count`, (ctx) => {
    const p = ctx.auth();
    return { unreadCount: mine(ctx, p).filter((n) => !n.isRead && !ended(n)).length };
  });
  r.get(`${N}/user/statistics`, (ctx) => {
    const p = ctx.auth();
    const all = mine(ctx, p);
    const today = beijingText(ctx.sim.clock.now()).slice(0, 10);
    const count = (key: (n: Notification) => string) => all.reduce<Record<string, number>>((acc, n) => ((acc[key(n)] = (acc[key(n)] ?? 0) + 1), acc), {});
    return {
      totalCount: all.length, unreadCount: all.filter((n) => !n.isRead).length, todayCount: all.filter((n) => n.createTime.startsWith(today)).length,
      urgentCount: all.filter((n) => n.priority === "urgent").length, typeStatistics: count((n) => n.notificationType), priorityStatistics: count((n) => n.priority),
    };
  });
  r.get(`${N}/user/:id`, (ctx) => {
    const p = ctx.auth();
    return view(ctx, own(ctx, p, idParam(ctx.params.id)), p);
  });
  r.get(`${N}/types`, (ctx) => (ctx.auth(), TYPES.map(([code, name]) => ({ code, name }))));
  r.get(`${N}/priorities`, (ctx) => (ctx.auth(), PRIORITIES.map(([code, name]) => ({ code, name }))));
  r.get(`${N}/channels`, (ctx) => (ctx.auth(), CHANNELS));
  r.post(`${N}/all/read`, (ctx) => {
    const p = ctx.auth();
    const now = beijingText(ctx.sim.clock.now());
    let n = 0;
    for (const x of mine(ctx, p)) if (!x.isRead) ((x.isRead = true), (x.readTime = now), n++);
    return new Reply(n, { message: "已全部标记为已读" });
  });
  r.post(`${N}/batch/read`, async (ctx) => {
    const p = ctx.auth();
    const list = ids(await ctx.object());
    const now = beijingText(ctx.sim.clock.now());
    let n = 0;
    for (const x of mine(ctx, p)) if (list.includes(x.id) && !x.isRead) ((x.isRead = true), (x.readTime = now), n++);
    return n;
  });
  r.delete(`${N}/batch`, async (ctx) => {
    const p = ctx.auth();
    const list = ids(await ctx.object());
    const before = ctx.sim.data.notifications.length;
    ctx.sim.data.notifications = ctx.sim.data.notifications.filter((x) => !(x.receiverUserCode === p.user.userCode && list.includes(x.id)));
    return before - ctx.sim.data.notifications.length;
  });
  r.post(`${N}/:id/read`, (ctx) => {
    const p = ctx.auth();
    const n = own(ctx, p, idParam(ctx.params.id));
    if (!n.isRead) ((n.isRead = true), (n.readTime = beijingText(ctx.sim.clock.now())));
    return null;
  });
  r.delete(`${N}/:id`, (ctx) => {
    const p = ctx.auth();
    const n = own(ctx, p, idParam(ctx.params.id));
    ctx.sim.data.notifications = ctx.sim.data.notifications.filter((x) => x !== n);
    return null;
  });
  r.get(`${N}/preferences/:userCode`, (ctx) => {
    const p = ctx.auth();
    return prefsView(p.user.userCode, prefs(ctx, p));
  });
  r.put(`${N}/preferences/:userCode`, async (ctx) => {
    const p = ctx.auth();
    const pr = prefs(ctx, p);
    const body = await ctx.object();
    const next: Preferences = { ...pr };
    for (const k of SWITCHES) {
      if (body[k] === undefined) continue;
      if (typeof body[k] !== "boolean") fail("VALIDATION_FAILED", `${k} 必须是布尔值`);
      next[k] = body[k] as boolean;
    }
    if (body.enabledChannels !== undefined) {
      let list: unknown;
      try {
        list = JSON.parse(String(body.enabledChannels));
      } catch {
        fail("VALIDATION_FAILED", "通知渠道格式错误");
      }
      if (typeof body.enabledChannels !== "string" || !Array.isArray(list) || !list.every((c) => c === "NONE" || CHANNELS.includes(c as string))) fail("VALIDATION_FAILED", "通知渠道格式错误");
      next.enabledChannels = body.enabledChannels as string;
    }
    if (body.emailQuietEnabled !== undefined) {
      if (typeof body.emailQuietEnabled !== "boolean") fail("VALIDATION_FAILED", "免打扰开关格式错误");
      next.emailQuietEnabled = body.emailQuietEnabled as boolean;
    }
    if (next.emailQuietEnabled) {
      const s = body.emailQuietStartHour;
      const e = body.emailQuietEndHour;
      const hour = (v: unknown) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 23;
      if (!hour(s) || !hour(e) || s === e) fail("VALIDATION_FAILED", "免打扰时段无效");
      next.emailQuietStartHour = s as number;
      next.emailQuietEndHour = e as number;
    } else {
      next.emailQuietStartHour = null;
      next.emailQuietEndHour = null;
    }
    ctx.sim.data.preferences.set(p.user.userCode, next);
    return new Reply(prefsView(p.user.userCode, next), { message: "通知设置已保存" });
  });
  r.post(`${N}/preferences/:userCode/reset`, (ctx) => {
    const p = ctx.auth();
    prefs(ctx, p);
    const d = defaults();
    ctx.sim.data.preferences.set(p.user.userCode, d);
    return prefsView(p.user.userCode, d);
  });
}
