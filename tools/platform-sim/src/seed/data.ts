import { randomBytes } from "node:crypto";
import { beijingText } from "../core/clock.js";
import { gradientPng, simplePdf } from "./files.js";

export const DEMO_PASSWORD = "Corvane@2024";

export interface Platform { platformCode: string; platformName: string; region: string }

export interface Org {
  organizationId: number;
  orgCode: string;
  orgName: string;
  orgType: "OPERATOR" | "ENTERPRISE";
  platformCode: string;
  creditCode: string;
  status: "ACTIVE" | "INACTIVE";
  contactName: string;
  contactPhone: string;
  address: string;
}

export interface User {
  id: number;
  userCode: string;
  username: string;
  password: string;
  realName: string;
  email: string;
  phone: string;
  gender: "MALE" | "FEMALE";
  department: string;
  roles: string[];
  // How the role claim is written in tokens when it is not the plain list.
  rolesClaim?: string;
  memberships: string[];
  currentOrg?: string;
  platformCode?: string;
  status: "ACTIVE" | "DISABLED";
  loginCount: number;
  lastLoginTime?: number;
  lastLoginIp: string;
  knowledgeAdmin: boolean;
  nickname: string;
  onboardingPending: boolean;
}

export interface Station {
  id: number;
  stationCode: string;
  stationName: string;
  stationType: string;
  stationBusinessType?: string;
  stationLevel: string;
  orgCode: string;
  operatorCode: string;
  platformCode: string;
  regionCode: string;
  address: string;
  longitude: number;
  latitude: number;
  status: "ACTIVE" | "INACTIVE";
  mn?: string;
}

export interface Device {
  id: number;
  deviceCode: string;
  deviceName: string;
  deviceType: string;
  model: string;
  manufacturer: string;
  serialNumber: string;
  stationCode: string;
  status: "RUNNING" | "STOPPED" | "FAULT";
  installDate: string;
}

export interface Workflow {
  id: number;
  workflowNumber: string;
  workflowType: string;
  flowStatus: "WAIT_START" | "RUNNING" | "RETURNED" | "TIMEOUT" | "FINISHED";
  stationCode: string;
  orgCode: string;
  assigneeUserCode: string;
  assigneeName: string;
  planStartTime: string;
  deadline: string;
  finishedAt: string | null;
  completedItems: number;
  totalItems: number;
  createTime: string;
}

export interface Todo {
  id: number;
  todoNumber: string;
  todoKind: "WORK" | "EXCEPTION";
  itemName: string;
  content: string;
  status: "WAITING" | "POOLED" | "PROCESSING" | "DONE";
  urgency: "NORMAL" | "URGENT";
  stationCode: string;
  workflowId: number | null;
  deadline: string;
  assigneeUserCode: string;
}

export interface ApprovalHistoryEntry {
  action: string;
  operatorName: string;
  comment: string;
  actionTime: string;
  durationMinutes: number | null;
  processedCount: number;
  totalApprovers: number;
}

/** One approval of the approval service; ledger approvals also carry the ledger's submission. */
export interface Approval {
  approvalId: string;
  approvalTitle: string;
  businessType: string;
  businessId: string;
  status: "PENDING" | "APPROVED" | "REJECTED" | "WITHDRAWN" | "CANCELLED";
  priority: "URGENT" | "HIGH" | "NORMAL" | "LOW";
  stationCode: string;
  submitterId: number;
  submitterCode: string;
  submitterName: string;
  submitTime: string;
  completeTime: string | null;
  currentStep: string;
  totalApprovers: number;
  approvedCount: number;
  processedCount: number;
  rejectedCount: number;
  approvalMode: string;
  approvalDescription: string;
  businessData: Record<string, unknown>;
  attachments: string[];
  approveComment: string | null;
  rejectReason: string | null;
  orgCode: string;
  /** approver codes named by a free request; empty = the organisation's reviewers */
  approvers: string[];
  history: ApprovalHistoryEntry[];
  /** ledger approvals: the ledger's submission and what the approval decides */
  ledger?: { category: string; recordId: number; submissionKey: string; purpose: "SUBMIT" | "VOID" | "CORRECTION" };
}

export interface Alert {
  id: number;
  mn: string;
  stationCode: string;
  factorCode: string;
  factorName: string;
  level: "WARNING" | "ALARM";
  state: "ACTIVE" | "ACKNOWLEDGED" | "RESOLVED";
  requireManualConfirm: boolean;
  message: string;
  value: number;
  threshold: number;
  createTime: string;
}

// One station's service period under a contract; a renewal or a hand-over adds a period.
export interface ServicePeriod {
  id: number;
  stationCode: string;
  contractStatus: "ACTIVE" | "EXPIRED" | "TERMINATED";
  startDate: string;
  endDate: string;
  /** agreed at the first filing */
  initial: boolean;
}

export interface Contract {
  id: number;
  version: number;
  contractNumber: string;
  operatorCode: string;
  /** the enterprise */
  orgCode: string;
  termMode: "SHARED" | "INDEPENDENT";
  autoRenewal: boolean;
  hasPending: boolean;
  contractAmount: number | null;
  notes: string;
  /** every period, oldest first; the latest of a station is its current one */
  periods: ServicePeriod[];
}

// One bottle or piece; quantity and minimum stock keep the stock warnings and stay on the server.
export interface InventoryItem {
  id: number;
  itemNumber: string;
  consumableCode: string;
  consumableName: string;
  consumableType: "REAGENT" | "STANDARD" | "CONSUMABLE";
  status: "IN_STOCK" | "ISSUED" | "OPENED" | "USED" | "EXHAUSTED";
  heldByOperatorCode: string | null;
  heldByOperatorName: string | null;
  usedByStation: string | null;
  usedByDevice: string | null;
  preparerName: string | null;
  qualityCheckerName: string | null;
  packageDisplay: string;
  unopenedExpiryDate: string;
  openedExpiryDate: string;
  sourceType: "PREPARED" | "PURCHASED";
  quantity: number;
  minStock: number;
  orgCode: string;
}

export interface Certificate {
  id: number;
  certificateCode: string;
  certificateName: string;
  holderName: string;
  stationCode: string;
  validUntil: string;
  orgCode: string;
}

export interface Notification {
  id: number;
  receiverUserCode: string;
  title: string;
  content: string;
  notificationType: string;
  priority: "low" | "normal" | "high" | "urgent";
  isRead: boolean;
  readTime: string | null;
  createTime: string;
  senderUserName: string;
  stationCode: string | null;
  relatedEntityType: string | null;
  relatedEntityId: number | null;
  linkUrl: string | null;
  businessStatus: string | null;
  sendStatus: "SUCCESS" | "PENDING" | "FAILED";
  extraData: string | null;
}

export interface KnowledgeFile {
  id: string;
  name: string;
  mime: string;
  data: Buffer;
  ownerUserCode: string;
  resourceId: number | null;
  processingState: "queued" | "processing" | "ready" | "failed";
  indexState: string | null;
  retainedForReview: boolean;
  createdAt: number;
}

export interface KnowledgeResource {
  id: number;
  title: string;
  kind: "manual" | "repair_video" | "maintenance" | "article";
  deviceModel: string;
  summary: string;
  content: string;
  tags: string;
  manufacturerId: number | null;
  originType: "original" | "repost" | "unspecified";
  sourceAuthor: string;
  sourceUrl: string;
  externalUrl: string;
  sourceConfirmed: boolean;
  reprintPolicy: string;
  status: "draft" | "published" | "hidden" | "pending_review" | "rejected";
  version: number;
  authorUserCode: string;
  authorName: string;
  attachmentIds: string[];
  playCount: number;
  reviewHistory: { action: string; actor: string; time: string; version: number; reason: string }[];
  updatedAt: string;
}

export interface Manufacturer {
  id: number;
  name: string;
  description: string;
  website: string;
  phone: string;
  email: string;
  address: string;
  status: string;
  version: number;
}

export interface Topic {
  id: number;
  title: string;
  deviceModel: string;
  content: string;
  status: string;
  locked: boolean;
  version: number;
  authorUserCode: string;
  authorName: string;
  createTime: string;
  replies: { id: number; content: string; status: string; reviewReason: string; version: number; authorUserCode: string; authorName: string; createTime: string }[];
}

export interface MnBinding { mnNumber: string; stationCode: string; isEnabled: boolean; protocolVersion: string; version: number; registeredAt: number }

export interface CheckIn { id: number; userCode: string; stationCode: string; checkInTime: number; checkedOut: boolean }

export interface JoinApplication { id: number; userCode: string; orgCode: string; status: "PENDING" | "APPROVED" | "REJECTED"; remarks: string; approveRemarks: string; createTime: string }

export interface Invitation { code: string; inviteType: "ENTERPRISE" | "JOIN"; inviterName: string; targetOrgCode: string; platformCode: string; expiresAt: number; used: boolean }

export interface Preferences {
  enabled: boolean; taskEnabled: boolean; approvalEnabled: boolean; contractEnabled: boolean; stationEnabled: boolean;
  alarmEnabled: boolean; systemEnabled: boolean; enabledChannels: string; emailQuietEnabled: boolean;
  emailQuietStartHour: number | null; emailQuietEndHour: number | null;
}

export interface Data {
  platforms: Platform[];
  orgs: Org[];
  users: User[];
  stations: Station[];
  devices: Device[];
  workflows: Workflow[];
  todos: Todo[];
  approvals: Approval[];
  alerts: Alert[];
  contracts: Contract[];
  inventory: InventoryItem[];
  certificates: Certificate[];
  notifications: Notification[];
  files: KnowledgeFile[];
  resources: KnowledgeResource[];
  manufacturers: Manufacturer[];
  topics: Topic[];
  checkIns: CheckIn[];
  mnBindings: MnBinding[];
  joinApplications: JoinApplication[];
  invitations: Invitation[];
  preferences: Map<string, Preferences>;
  nextId: number;
}

export const hexId = () => randomBytes(16).toString("hex");

const DAY = 86_400_000;

export function seed(now: number): Data {
  const t = (deltaDays: number, hour = 9) => {
    const d = beijingText(now + deltaDays * DAY).slice(0, 10);
    return `${d} ${String(hour).padStart(2, "0")}:00:00`;
  };
  const date = (deltaDays: number) => beijingText(now + deltaDays * DAY).slice(0, 10);

  const platforms: Platform[] = [
    { platformCode: "JS01", platformName: "江苏运维平台", region: "320000" },
    { platformCode: "ZJ01", platformName: "浙江运维平台", region: "330000" },
  ];

  const org = (organizationId: number, orgCode: string, orgName: string, orgType: Org["orgType"], platformCode: string, creditCode: string, contactName: string, address: string): Org => ({
    organizationId, orgCode, orgName, orgType, platformCode, creditCode, status: "ACTIVE", contactName, contactPhone: "025-8" + String(organizationId).padStart(7, "0"), address,
  });
  const orgs: Org[] = [
    org(101, "OPR-JS-001", "苏环运维科技有限公司", "OPERATOR", "JS01", "91320100MA1X8K2Q3R", "周建华", "江苏省南京市江宁区天元中路128号"),
    org(102, "OPR-ZJ-001", "浙清环境运维有限公司", "OPERATOR", "ZJ01", "91330400MA2B7C9D1E", "钱晓东", "浙江省嘉兴市南湖区广益路705号"),
    org(201, "ENT-JS-001", "南京化工园区污水处理有限公司", "ENTERPRISE", "JS01", "91320116MA1P4L6N8T", "孙立明", "江苏省南京市六合区长芦街道方水路9号"),
    org(202, "ENT-JS-002", "常州精细化工股份有限公司", "ENTERPRISE", "JS01", "91320412MA1R2T5Y7U", "李海燕", "江苏省常州市新北区春江镇港区北路18号"),
    org(203, "ENT-ZJ-001", "嘉兴印染集团有限公司", "ENTERPRISE", "ZJ01", "91330402MA2C3D4F5G", "王志强", "浙江省嘉兴市秀洲区洪合镇工业园3号"),
  ];

  let uid = 1000;
  const user = (username: string, realName: string, roles: string[], memberships: string[], extra: Partial<User> = {}): User => {
    uid += 1;
    const home = memberships[0] ? orgs.find((o) => o.orgCode === memberships[0]) : undefined;
    return {
      id: uid, userCode: `U${uid}`, username, password: DEMO_PASSWORD, realName,
      email: `${username.replace(/\./g, "_")}@corvane.example`, phone: `139${String(uid).padStart(8, "0")}`,
      gender: "MALE", department: "", roles, memberships, currentOrg: memberships[0], platformCode: home?.platformCode,
      status: "ACTIVE", loginCount: 12, lastLoginTime: now - 2 * DAY, lastLoginIp: "10.20.3.41", knowledgeAdmin: false,
      nickname: realName, onboardingPending: false, ...extra,
    };
  };
  const users: User[] = [
    user("ent.admin", "孙立明", ["ROLE_ENTERPRISE_ADMIN"], ["ENT-JS-001"], { department: "环保部" }),
    user("ops.admin", "周建华", ["ROLE_OPERATOR_ADMIN"], ["OPR-JS-001", "OPR-ZJ-001"], { department: "运维管理部", knowledgeAdmin: true }),
    user("engineer", "陈志远", ["ROLE_ENGINEER", "ROLE_OPERATOR"], ["OPR-JS-001"], { department: "现场运维一组" }),
    user("station.manager", "刘佳", ["ROLE_STATION_MANAGER"], ["ENT-JS-001"], { gender: "FEMALE", department: "污水处理站" }),
    user("lab.manager", "吴敏", ["ROLE_LAB_MANAGER"], ["OPR-JS-001"], { gender: "FEMALE", department: "中心实验室" }),
    user("lab.tech", "赵磊", ["ROLE_LAB_TECHNICIAN"], ["OPR-JS-001"], { department: "中心实验室" }),
    user("qc.inspector", "黄婷", ["ROLE_QC_INSPECTOR"], ["OPR-JS-001"], { gender: "FEMALE", department: "质量控制部" }),
    user("viewer", "郑浩", ["ROLE_VIEWER"], ["ENT-JS-002"], { department: "安环科" }),
    user("zj.ops", "钱晓东", ["ROLE_OPERATOR_ADMIN"], ["OPR-ZJ-001"], { department: "运维部" }),
    user("newcomer", "林一帆", ["ROLE_USER"], [], { platformCode: "JS01", loginCount: 0, lastLoginTime: undefined, onboardingPending: true }),
    user("disabled.user", "马超", ["ROLE_OPERATOR"], ["OPR-JS-001"], { status: "DISABLED" }),
    // Administration-realm accounts: the first may only use the administration client; the second
    // holds a platform administrator role next to an ordinary one and so gets a business token
    // that a business client must refuse.
    user("sysadmin", "平台管理员", ["ROLE_SUPER_ADMIN"], [], { platformCode: undefined }),
    user("platform.admin", "蒋文", ["ROLE_OPERATOR", "ROLE_PLATFORM_ADMIN"], ["OPR-JS-001"], { rolesClaim: "ROLE_OPERATOR,ROLE_PLATFORM_ADMIN" }),
  ];

  const station = (id: number, stationCode: string, stationName: string, stationType: string, orgCode: string, operatorCode: string, regionCode: string, address: string, lng: number, lat: number, mn?: string): Station => ({
    id, stationCode, stationName, stationType, stationBusinessType: stationType === "WASTEWATER_TREATMENT" ? "WASTEWATER_TREATMENT" : undefined,
    stationLevel: id % 2 ? "PROVINCIAL" : "MUNICIPAL", orgCode, operatorCode,
    platformCode: orgs.find((o) => o.orgCode === orgCode)!.platformCode, regionCode, address, longitude: lng, latitude: lat, status: "ACTIVE", mn,
  });
  const stations: Station[] = [
    station(1, "ST-JS-0001", "长芦化工园区总排口", "WATER", "ENT-JS-001", "OPR-JS-001", "320116", "南京市六合区长芦街道方水路9号", 118.8402, 32.2611, "32011600000001"),
    station(2, "ST-JS-0002", "长芦污水处理厂", "WASTEWATER_TREATMENT", "ENT-JS-001", "OPR-JS-001", "320116", "南京市六合区长芦街道宁六路55号", 118.8321, 32.2544),
    station(3, "ST-JS-0003", "常州春江废气排口", "GAS", "ENT-JS-002", "OPR-JS-001", "320412", "常州市新北区春江镇港区北路18号", 119.9822, 31.9713, "32041200000003"),
    station(4, "ST-JS-0004", "常州精细化工雨水排口", "WATER", "ENT-JS-002", "OPR-JS-001", "320412", "常州市新北区春江镇港区北路20号", 119.9834, 31.9702, "32041200000004"),
    station(5, "ST-ZJ-0001", "洪合印染园区总排口", "WATER", "ENT-ZJ-001", "OPR-ZJ-001", "330411", "嘉兴市秀洲区洪合镇工业园3号", 120.6011, 30.8302, "33041100000001"),
  ];

  let did = 0;
  const device = (stationCode: string, deviceName: string, deviceType: string, model: string, manufacturer: string): Device => {
    did += 1;
    return { id: did, deviceCode: `DEV-${String(did).padStart(5, "0")}`, deviceName, deviceType, model, manufacturer, serialNumber: `SN2023${String(did * 7919).padStart(6, "0")}`, stationCode, status: did === 4 ? "FAULT" : "RUNNING", installDate: date(-400 + did * 11) };
  };
  const devices: Device[] = [
    device("ST-JS-0001", "COD在线分析仪", "WATER", "CODmax plus sc", "哈希水质分析仪器（上海）有限公司"),
    device("ST-JS-0001", "氨氮在线分析仪", "WATER", "Amtax sc", "哈希水质分析仪器（上海）有限公司"),
    device("ST-JS-0001", "水质自动采样器", "WATER_SAMPLER", "AS950", "哈希水质分析仪器（上海）有限公司"),
    device("ST-JS-0002", "鼓风机1#", "PROCESS_EQUIPMENT", "HV-TURBO 150", "南京风机厂"),
    device("ST-JS-0002", "加药泵A", "PROCESS_EQUIPMENT", "GM0240", "米顿罗（上海）泵业"),
    device("ST-JS-0003", "烟气连续监测系统", "AIR", "CEMS-2000B", "聚光科技（杭州）股份有限公司"),
    device("ST-JS-0004", "总磷在线分析仪", "WATER", "TP-4000", "聚光科技（杭州）股份有限公司"),
    device("ST-ZJ-0001", "COD在线分析仪", "WATER", "CODmax plus sc", "哈希水质分析仪器（上海）有限公司"),
  ];

  const wf = (id: number, workflowType: string, flowStatus: Workflow["flowStatus"], stationCode: string, assignee: User, planDays: number, deadlineDays: number, done: number, total: number): Workflow => ({
    id, workflowNumber: `WO${date(planDays).replace(/-/g, "")}${String(id).padStart(3, "0")}`, workflowType, flowStatus, stationCode,
    orgCode: stations.find((s) => s.stationCode === stationCode)!.operatorCode, assigneeUserCode: assignee.userCode, assigneeName: assignee.realName,
    planStartTime: t(planDays, 8), deadline: t(deadlineDays, 18), finishedAt: flowStatus === "FINISHED" ? t(planDays, 16) : null,
    completedItems: done, totalItems: total, createTime: t(planDays - 2, 10),
  });
  const engineer = users.find((u) => u.username === "engineer")!;
  const zjOps = users.find((u) => u.username === "zj.ops")!;
  const workflows: Workflow[] = [
    wf(1, "STATION_INSPECTION", "WAIT_START", "ST-JS-0001", engineer, 0, 2, 0, 12),
    wf(2, "MONTHLY_OPS", "RUNNING", "ST-JS-0001", engineer, -1, 3, 5, 18),
    wf(3, "STATION_INSPECTION", "TIMEOUT", "ST-JS-0003", engineer, -6, -1, 7, 12),
    wf(4, "EXCEPTION_HANDLE", "RETURNED", "ST-JS-0004", engineer, -2, 1, 3, 4),
    wf(5, "QUARTERLY_OPS", "FINISHED", "ST-JS-0001", engineer, -20, -15, 24, 24),
    wf(6, "PERIODIC_OPS", "WAIT_START", "ST-JS-0002", engineer, 1, 5, 0, 9),
    wf(7, "STATION_INSPECTION", "RUNNING", "ST-ZJ-0001", zjOps, 0, 2, 4, 12),
  ];

  const todos: Todo[] = [
    { id: 1, todoNumber: "TD20240001", todoKind: "WORK", itemName: "更换COD试剂", content: "COD分析仪试剂余量不足20%，请更换", status: "WAITING", urgency: "URGENT", stationCode: "ST-JS-0001", workflowId: 2, deadline: t(1, 18), assigneeUserCode: engineer.userCode },
    { id: 2, todoNumber: "TD20240002", todoKind: "WORK", itemName: "整理月度运维报告", content: "汇总本月巡检与校准记录", status: "PROCESSING", urgency: "NORMAL", stationCode: "ST-JS-0003", workflowId: null, deadline: t(4, 18), assigneeUserCode: engineer.userCode },
    { id: 3, todoNumber: "TD20240003", todoKind: "WORK", itemName: "采样器管路清洗", content: "采样管路出现结垢", status: "POOLED", urgency: "NORMAL", stationCode: "ST-JS-0001", workflowId: null, deadline: t(6, 18), assigneeUserCode: engineer.userCode },
  ];

  // Free approval requests; ledger approvals are made with the ledger records they decide.
  const free = (n: number, businessType: string, approvalTitle: string, stationCode: string, submitter: User, days: number, orgCode: string): Approval => ({
    approvalId: `AP${date(days).replace(/-/g, "")}${String(n).padStart(4, "0")}`, approvalTitle, businessType, businessId: `${businessType}-${stationCode}-${now + days * DAY}`,
    status: "PENDING", priority: n === 2 ? "HIGH" : "NORMAL", stationCode, submitterId: submitter.id, submitterCode: submitter.userCode, submitterName: submitter.realName,
    submitTime: t(days, 15), completeTime: null, currentStep: "审批", totalApprovers: 1, approvedCount: 0, processedCount: 0, rejectedCount: 0, approvalMode: "SINGLE",
    approvalDescription: `${approvalTitle}，请审批。`, businessData: { deviceName: approvalTitle.replace(/记录.*$/, "") }, attachments: [], approveComment: null, rejectReason: null,
    orgCode, approvers: [], history: [{ action: "SUBMIT", operatorName: submitter.realName, comment: "", actionTime: t(days, 15), durationMinutes: null, processedCount: 0, totalApprovers: 1 }],
  });
  const manager = users.find((u) => u.username === "station.manager")!;
  const approvals: Approval[] = [
    free(2, "MAINTENANCE_RECORD", "总磷分析仪维护记录审批", "ST-JS-0004", engineer, -2, "OPR-JS-001"),
    free(3, "COMPARISON_RECORD", "氨氮比对试验记录审批", "ST-JS-0001", manager, -3, "ENT-JS-001"),
  ];

  const alerts: Alert[] = [
    { id: 1, mn: "32011600000001", stationCode: "ST-JS-0001", factorCode: "w01018", factorName: "化学需氧量", level: "ALARM", state: "ACTIVE", requireManualConfirm: true, message: "化学需氧量超标", value: 62.4, threshold: 50, createTime: t(0, 7) },
    { id: 2, mn: "32011600000001", stationCode: "ST-JS-0001", factorCode: "w21003", factorName: "氨氮", level: "WARNING", state: "ACKNOWLEDGED", requireManualConfirm: true, message: "氨氮接近限值", value: 4.6, threshold: 5, createTime: t(-1, 22) },
    { id: 3, mn: "32041200000003", stationCode: "ST-JS-0003", factorCode: "a21026", factorName: "二氧化硫", level: "WARNING", state: "ACTIVE", requireManualConfirm: false, message: "二氧化硫浓度上升", value: 180, threshold: 200, createTime: t(0, 5) },
    { id: 4, mn: "32041200000004", stationCode: "ST-JS-0004", factorCode: "w21011", factorName: "总磷", level: "ALARM", state: "RESOLVED", requireManualConfirm: true, message: "总磷超标", value: 0.9, threshold: 0.5, createTime: t(-4, 3) },
  ];

  const period = (id: number, stationCode: string, contractStatus: ServicePeriod["contractStatus"], from: number, to: number): ServicePeriod => ({
    id, stationCode, contractStatus, startDate: `${date(from)}T00:00:00+08:00`, endDate: `${date(to)}T00:00:00+08:00`, initial: true,
  });
  const contracts: Contract[] = [
    { id: 1, version: 2, contractNumber: "HT-JS-2023-018", operatorCode: "OPR-JS-001", orgCode: "ENT-JS-001", termMode: "INDEPENDENT", autoRenewal: false, hasPending: false,
      contractAmount: 186000, notes: "长芦园区在线监测运维服务", periods: [period(1, "ST-JS-0001", "ACTIVE", -340, 12), period(2, "ST-JS-0002", "ACTIVE", -340, 200)] },
    { id: 2, version: 1, contractNumber: "HT-JS-2023-027", operatorCode: "OPR-JS-001", orgCode: "ENT-JS-002", termMode: "SHARED", autoRenewal: false, hasPending: true,
      contractAmount: 96000, notes: "常州精细化工运维服务", periods: [period(3, "ST-JS-0003", "EXPIRED", -380, -3), period(4, "ST-JS-0004", "EXPIRED", -380, -3)] },
    { id: 3, version: 0, contractNumber: "HT-ZJ-2024-003", operatorCode: "OPR-ZJ-001", orgCode: "ENT-ZJ-001", termMode: "SHARED", autoRenewal: true, hasPending: false,
      contractAmount: null, notes: "", periods: [period(5, "ST-ZJ-0001", "ACTIVE", -100, 265)] },
  ];

  const inv = (id: number, consumableCode: string, consumableName: string, consumableType: InventoryItem["consumableType"], packageDisplay: string, quantity: number, minStock: number, unopenedDays: number, openedDays: number, usedByStation: string | null): InventoryItem => ({
    id, itemNumber: `CS${String(240000 + id)}`, consumableCode, consumableName, consumableType, status: "IN_STOCK", heldByOperatorCode: null, heldByOperatorName: null,
    usedByStation, usedByDevice: null, preparerName: consumableType === "CONSUMABLE" ? null : "赵磊", qualityCheckerName: consumableType === "CONSUMABLE" ? null : "黄婷",
    packageDisplay, unopenedExpiryDate: date(unopenedDays), openedExpiryDate: date(openedDays), sourceType: consumableType === "CONSUMABLE" ? "PURCHASED" : "PREPARED",
    quantity, minStock, orgCode: "OPR-JS-001",
  });
  const inventory: InventoryItem[] = [
    inv(1, "RGT-COD-K2CR2O7", "COD试剂（重铬酸钾）", "REAGENT", "500mL/瓶", 2, 5, 40, 20, "ST-JS-0001"),
    inv(2, "STD-NH3N-10", "氨氮标准溶液 10mg/L", "STANDARD", "250mL/瓶", 6, 3, -5, -12, "ST-JS-0001"),
    inv(3, "RGT-TP-DIGEST", "总磷消解试剂", "REAGENT", "1L/瓶", 8, 4, 20, 10, "ST-JS-0004"),
    inv(4, "CSM-PUMP-TUBE-6", "采样泵管", "CONSUMABLE", "Φ6mm×1m", 15, 10, 700, 700, null),
    inv(5, "STD-PH-686", "pH缓冲液 6.86", "STANDARD", "500mL/瓶", 1, 2, 90, 30, "ST-JS-0001"),
  ];

  const certificates: Certificate[] = [
    { id: 1, certificateCode: "ZJ-CEMS-2023-0192", certificateName: "CEMS适用性检测报告", holderName: "常州春江废气排口", stationCode: "ST-JS-0003", validUntil: date(18), orgCode: "ENT-JS-002" },
    { id: 2, certificateCode: "JL-COD-2023-0455", certificateName: "COD分析仪计量检定证书", holderName: "长芦化工园区总排口", stationCode: "ST-JS-0001", validUntil: date(-2), orgCode: "ENT-JS-001" },
    { id: 3, certificateCode: "JL-NH3-2024-0031", certificateName: "氨氮分析仪计量检定证书", holderName: "长芦化工园区总排口", stationCode: "ST-JS-0001", validUntil: date(160), orgCode: "ENT-JS-001" },
  ];

  const notifications: Notification[] = [];
  let nid = 0;
  for (const u of users) {
    const add = (title: string, content: string, notificationType: string, priority: Notification["priority"], ageHours: number, isRead: boolean, extra: Partial<Notification> = {}) => {
      nid += 1;
      notifications.push({
        id: nid, receiverUserCode: u.userCode, title, content, notificationType, priority, isRead,
        readTime: isRead ? beijingText(now - (ageHours - 1) * 3600_000) : null, createTime: beijingText(now - ageHours * 3600_000),
        senderUserName: "系统", stationCode: null, relatedEntityType: null, relatedEntityId: null, linkUrl: null,
        businessStatus: null, sendStatus: "SUCCESS", extraData: null, ...extra,
      });
    };
    add("系统维护通知", "平台将于本周六 22:00-24:00 进行例行维护，期间部分功能不可用。", "system_announcement", "normal", 30, true);
    if (u.memberships.length === 0) continue;
    add("新的巡检任务", "长芦化工园区总排口 周巡检任务已生成，请按计划执行。", "task_generated", "normal", 3, false, { stationCode: "ST-JS-0001", relatedEntityType: "TASK", relatedEntityId: 1, extraData: JSON.stringify({ task_id: 1, station_code: "ST-JS-0001" }) });
    add("巡检任务已逾期", "常州春江废气排口 巡检任务已超过截止时间。", "task_urgent", "urgent", 20, false, { stationCode: "ST-JS-0003", relatedEntityType: "TASK", relatedEntityId: 3 });
    add("校准记录待审批", "陈志远 提交了 COD在线分析仪校准记录，请审批。", "approval_request", "high", 26, false, { stationCode: "ST-JS-0001", relatedEntityType: "CALIBRATION", relatedEntityId: 1, senderUserName: "陈志远" });
    add("化学需氧量超标告警已解除", "长芦化工园区总排口 化学需氧量已恢复正常。", "maintenance_reminder", "low", 70, true, { stationCode: "ST-JS-0001", businessStatus: "RESOLVED" });
  }

  const manufacturers: Manufacturer[] = [
    { id: 1, name: "哈希水质分析仪器（上海）有限公司", description: "水质在线分析仪器制造商", website: "https://www.hach.example", phone: "400-686-8899", email: "service@hach.example", address: "上海市浦东新区", status: "published", version: 1 },
    { id: 2, name: "聚光科技（杭州）股份有限公司", description: "环境监测仪器及系统", website: "https://www.fpi.example", phone: "400-700-2658", email: "support@fpi.example", address: "浙江省杭州市滨江区", status: "published", version: 1 },
  ];

  const opsAdmin = users.find((u) => u.username === "ops.admin")!;
  const kf = (name: string, mime: string, data: Buffer, owner: User, resourceId: number | null, retained = false): KnowledgeFile => ({
    id: hexId(), name, mime, data, ownerUserCode: owner.userCode, resourceId, processingState: "ready",
    indexState: mime === "application/pdf" ? "text_first_200_pages" : null, retainedForReview: retained, createdAt: now - 5 * DAY,
  });
  const files: KnowledgeFile[] = [
    kf("CODmax-plus-sc-操作手册.pdf", "application/pdf", simplePdf(["CODmax plus sc - Operation manual", "1. Safety", "2. Installation", "3. Calibration", "4. Maintenance"]), opsAdmin, 1),
    kf("氨氮分析仪结构示意图.png", "image/png", gradientPng(320, 200, [40, 160, 210]), opsAdmin, 2),
    kf("采样管路清洗步骤.png", "image/png", gradientPng(480, 320, [220, 120, 60]), engineer, 3, true),
    kf("采样管路清洗说明.pdf", "application/pdf", simplePdf(["Sampler tubing cleaning", "Step 1: stop the pump", "Step 2: flush with clean water", "Step 3: check seals"]), engineer, 3, true),
  ];
  const resource = (id: number, title: string, kind: KnowledgeResource["kind"], status: KnowledgeResource["status"], author: User, attachmentIds: string[], manufacturerId: number | null, extra: Partial<KnowledgeResource> = {}): KnowledgeResource => ({
    id, title, kind, deviceModel: "CODmax plus sc", summary: `${title}（摘要）`, content: `${title}的正文内容。`, tags: "COD,在线监测", manufacturerId,
    originType: "original", sourceAuthor: "", sourceUrl: "", externalUrl: "", sourceConfirmed: false, reprintPolicy: "permission_required",
    status, version: 1, authorUserCode: author.userCode, authorName: author.realName, attachmentIds, playCount: 0, reviewHistory: [], updatedAt: t(-5, 10), ...extra,
  });
  const resources: KnowledgeResource[] = [
    resource(1, "CODmax plus sc 操作手册", "manual", "published", opsAdmin, [files[0].id], 1),
    resource(2, "氨氮分析仪日常维护要点", "maintenance", "published", opsAdmin, [files[1].id], 1, { deviceModel: "Amtax sc", tags: "氨氮,维护" }),
    resource(3, "采样管路结垢清洗经验", "maintenance", "pending_review", engineer, [files[2].id, files[3].id], null, {
      deviceModel: "AS950", tags: "采样器,清洗",
      reviewHistory: [{ action: "submitted", actor: engineer.realName, time: t(-1, 9), version: 1, reason: "" }],
    }),
    resource(4, "CEMS 日常巡检技术要点", "article", "published", opsAdmin, [], 2, { deviceModel: "CEMS-2000B", tags: "CEMS,巡检" }),
  ];

  const topics: Topic[] = [
    { id: 1, title: "COD分析仪读数漂移怎么处理？", deviceModel: "CODmax plus sc", content: "最近一周读数持续偏高，已更换试剂仍无改善。", status: "published", locked: false, version: 1, authorUserCode: engineer.userCode, authorName: engineer.realName, createTime: t(-3, 14),
      replies: [{ id: 1, content: "建议检查消解池温度和比色皿是否污染。", status: "published", reviewReason: "", version: 1, authorUserCode: opsAdmin.userCode, authorName: opsAdmin.realName, createTime: t(-3, 16) }] },
  ];

  return {
    platforms, orgs, users, stations, devices, workflows, todos, approvals, alerts, contracts, inventory, certificates, notifications,
    files, resources, manufacturers, topics,
    checkIns: [{ id: 1, userCode: engineer.userCode, stationCode: "ST-JS-0001", checkInTime: now - 40 * 60_000, checkedOut: false }],
    mnBindings: [
      ...stations.filter((s) => s.mn).map((s) => ({ mnNumber: s.mn!, stationCode: s.stationCode, isEnabled: true, protocolVersion: s.stationType === "GAS" ? "HJ212-2017" : "HJ212-2025", version: 1, registeredAt: now - 200 * DAY })),
      // Registered but not yet assigned to a station.
      { mnNumber: "32011600000099", stationCode: "", isEnabled: true, protocolVersion: "HJ212-2025", version: 1, registeredAt: now - 3 * DAY },
    ],
    joinApplications: [],
    invitations: [
      { code: "INV-JOIN-OPRJS", inviteType: "JOIN", inviterName: opsAdmin.realName, targetOrgCode: "OPR-JS-001", platformCode: "JS01", expiresAt: now + 30 * DAY, used: false },
      { code: "INV-ENT-JS", inviteType: "ENTERPRISE", inviterName: opsAdmin.realName, targetOrgCode: "", platformCode: "JS01", expiresAt: now + 30 * DAY, used: false },
    ],
    preferences: new Map(),
    nextId: 10_000,
  };
}
