// The menu tree as the platform stores it. Each entry names the area that grants it;
// a user receives the entries of the areas their roles open, for the client asked for.

type Area =
  | "dashboard" | "operations" | "approval" | "notifications" | "ledger" | "audit" | "station" | "hj212" | "hj212admin"
  | "treatment" | "certificates" | "mqtt" | "consumables" | "lab" | "contracts" | "billing" | "organization"
  | "usercenter" | "embedded" | "knowledge" | "admin";

interface Def {
  id: number;
  path: string;
  name: string;
  title: string;
  component?: string;
  area?: Area;
  icon?: string;
  redirect?: string;
  clientType?: "BUSINESS" | "ADMIN" | "ALL";
  hidden?: boolean;
  keepAlive?: boolean;
  fixedTab?: boolean;
  link?: string;
  iframe?: boolean;
  children?: Def[];
}

const LAYOUT = "/index/index";

const TREE: Def[] = [
  { id: 1, path: "/dashboard", name: "Dashboard", title: "仪表盘", icon: "&#xe721;", area: "dashboard", clientType: "ALL", children: [
    { id: 11, path: "console", name: "Console", title: "工作台", component: "/dashboard/console/index", keepAlive: false, fixedTab: true },
  ] },
  { id: 2, path: "/operations", name: "Operations", title: "运维作业", icon: "&#xe7f5;", area: "operations", children: [
    { id: 21, path: "todo-center", name: "TodoCenter", title: "待办中心", component: "/operations/todo/index", keepAlive: true },
    { id: 22, path: "task", name: "OperationsTask", title: "运维任务", component: "/operations/task/index", keepAlive: true },
    { id: 23, path: "reports", name: "OperationsReports", title: "运维报告", component: "/operations/reports/index" },
  ] },
  { id: 3, path: "/approval", name: "Approval", title: "审批管理", icon: "&#xe70f;", area: "approval", children: [
    { id: 31, path: "unified-center", name: "ApprovalCenter", title: "统一审批", component: "/approval/unified-center", keepAlive: true },
  ] },
  { id: 4, path: "/notifications", name: "Notifications", title: "消息通知", icon: "&#xe7c5;", area: "notifications", clientType: "ALL", children: [
    { id: 41, path: "center", name: "NotificationCenter", title: "通知中心", component: "/notifications/NotificationCenter" },
    { id: 42, path: "settings", name: "NotificationSettings", title: "通知设置", component: "/notifications/NotificationSettings" },
  ] },
  { id: 5, path: "/ledger", name: "Ledger", title: "运维台账", icon: "&#xe7b9;", area: "ledger", redirect: "/ledger/abnormal", children: [
    { id: 51, path: "inspection", name: "LedgerInspection", title: "巡检记录", component: "/ledger/inspection", keepAlive: true },
    { id: 52, path: "inspection-detail", name: "LedgerInspectionDetail", title: "巡检详情", component: "/ledger/inspection-detail", hidden: true },
    { id: 53, path: "calibration", name: "LedgerCalibration", title: "校准记录", component: "/ledger/calibration", keepAlive: true },
    { id: 54, path: "verification", name: "LedgerVerification", title: "核查记录", component: "/ledger/verification" },
    { id: 55, path: "comparison", name: "LedgerComparison", title: "比对记录", component: "/ledger/comparison" },
    { id: 56, path: "metrology-verification", name: "LedgerMetrology", title: "计量检定", component: "/ledger/metrology-verification" },
    { id: 57, path: "manual-sampling", name: "LedgerManualSampling", title: "人工采样", component: "/ledger/manual-sampling" },
    { id: 58, path: "exception", name: "LedgerException", title: "异常记录", component: "/ledger/exception" },
    // the exception ledger's own address, also where "/ledger" leads
    { id: 514, path: "abnormal", name: "LedgerAbnormal", title: "异常记录", component: "/ledger/exception", hidden: true },
    { id: 59, path: "maintenance", name: "LedgerMaintenance", title: "维修记录", component: "/ledger/maintenance" },
    { id: 510, path: "replace", name: "LedgerReplace", title: "耗材更换", component: "/ledger/replace" },
    { id: 511, path: "device-parameter-change", name: "LedgerParameterChange", title: "参数变更", component: "/ledger/device-parameter-change" },
    { id: 512, path: "station-environment", name: "LedgerStationEnvironment", title: "站房环境", component: "/ledger/station-environment" },
    { id: 513, path: "station-access-logs", name: "StationAccessLogs", title: "站点访问记录", component: "/ledger/station-access-logs", area: "audit" },
  ] },
  { id: 6, path: "/station", name: "Station", title: "站点管理", icon: "&#xe7ae;", area: "station", children: [
    { id: 61, path: "list", name: "StationList", title: "站点列表", component: "/station/index", keepAlive: true },
    { id: 62, path: "detail", name: "StationDetail", title: "站点详情", component: "/station/detail", hidden: true },
    { id: 63, path: "device", name: "StationDevice", title: "设备管理", component: "/station/device/index", keepAlive: true },
    { id: 64, path: "device/detail", name: "StationDeviceDetail", title: "设备详情", component: "/station/device/detail", hidden: true },
    { id: 65, path: "map", name: "StationMap", title: "站点地图", component: "/station/map/index" },
    { id: 66, path: "personnel", name: "StationPersonnel", title: "站点人员", component: "/station/personnel/index" },
    { id: 67, path: "assign-devices", name: "StationAssignDevices", title: "设备分配", component: "/station/assign-devices", hidden: true },
    { id: 68, path: "treatment", name: "StationTreatment", title: "污水处理运维", component: "/treatment/index", area: "treatment" },
    { id: 69, path: "/station-certificates", name: "StationCertificates", title: "站点证书", component: "/station-certificate/index", area: "certificates" },
  ] },
  { id: 7, path: "/hj212", name: "Hj212", title: "在线监测", icon: "&#xe81d;", area: "hj212", redirect: "/hj212/monitoring", children: [
    { id: 70, path: "monitoring", name: "Hj212Monitoring", title: "实时监测", component: "/hj212/index" },
    { id: 71, path: "history", name: "Hj212History", title: "历史数据", component: "/hj212/TimeRangeQuery", keepAlive: true },
    { id: 72, path: "raw-messages", name: "Hj212RawMessages", title: "原始报文", component: "/hj212/raw-messages/index" },
    { id: 73, path: "alert", name: "Hj212Alert", title: "告警管理", component: "/hj212/AlertManagement", keepAlive: true },
    { id: 74, path: "mn-management", name: "Hj212MnManagement", title: "MN号管理", component: "/hj212/MnBindingManagement", area: "hj212admin" },
    { id: 75, path: "access-apply", name: "Hj212AccessApply", title: "设备接入申请", component: "/hj212/DeviceAccessApply", area: "hj212admin" },
    { id: 76, path: "device-identity", name: "Hj212DeviceIdentity", title: "仪器身份", component: "/hj212/DeviceIdentity", area: "hj212admin" },
    { id: 77, path: "quick-commands", name: "Hj212QuickCommands", title: "快速指令", component: "/hj212/QuickCommands", area: "hj212admin" },
  ] },
  { id: 8, path: "/mqtt", name: "Mqtt", title: "MQTT接入", icon: "&#xe6b3;", area: "mqtt", component: "/mqtt/index" },
  { id: 9, path: "/consumables", name: "Consumables", title: "耗材管理", icon: "&#xe7b4;", area: "consumables", children: [
    { id: 91, path: "/consumables", name: "ConsumableInventory", title: "耗材库存", component: "/consumables/index", keepAlive: true },
    { id: 910, path: "quick-replace", name: "ConsumableQuickReplace", title: "扫码快速更换耗材", component: "/consumables/quick-replace" },
    { id: 92, path: "my-box", name: "ConsumableMyBox", title: "我的耗材箱", component: "/consumables/my-box/index" },
    { id: 93, path: "inventory-check", name: "ConsumableInventoryCheck", title: "库存盘点", component: "/consumables/inventory-check/index" },
    { id: 94, path: "scrap-records", name: "ConsumableScrap", title: "报废记录", component: "/consumables/scrap-records/index" },
    { id: 95, path: "waste-liquid", name: "ConsumableWasteLiquid", title: "废液管理", component: "/consumables/waste-liquid/index" },
    { id: 96, path: "expiry-warning-config", name: "ConsumableExpiryWarning", title: "到期预警", component: "/consumables/expiry-warning-config/index" },
    { id: 97, path: "stock-warning-config", name: "ConsumableStockWarning", title: "库存预警", component: "/consumables/stock-warning-config/index" },
    { id: 98, path: "requisition", name: "ConsumableRequisition", title: "领用申请", component: "/consumables/requisition/index" },
    // borrowed instruments sit with the other requisitions (engineers and the laboratory manager both see it)
    { id: 911, path: "/device-custody", name: "DeviceCustody", title: "公司设备领用", component: "/device-custody/index" },
    { id: 99, path: "records", name: "ConsumableRecords", title: "出入库记录", component: "/consumables/records/index" },
  ] },
  { id: 10, path: "/lab", name: "Lab", title: "实验室", icon: "&#xe625;", area: "lab", children: [
    { id: 101, path: "list", name: "LabList", title: "实验室档案", component: "/lab/list", keepAlive: true },
    { id: 102, path: "delegation", name: "LabDelegation", title: "委托关系", component: "/lab/delegation" },
    { id: 103, path: "measurement", name: "LabMeasurement", title: "实验室测量", component: "/lab-v2/measurement" },
    { id: 104, path: "materials", name: "LabMaterials", title: "原料", component: "/lab-v2/materials/index" },
    { id: 105, path: "stock-solutions", name: "LabStockSolutions", title: "母液", component: "/lab-v2/stock-solutions/index" },
    { id: 106, path: "preparations", name: "LabPreparations", title: "配制记录", component: "/lab-v2/preparations/index" },
    { id: 107, path: "formulas", name: "LabFormulas", title: "配方", component: "/lab-v2/formulas/index" },
    { id: 108, path: "certificates", name: "LabCertificates", title: "证书", component: "/lab-v2/certificates/index" },
    { id: 109, path: "cas-registry", name: "LabCasRegistry", title: "CAS 登记", component: "/lab-v2/cas-registry/index" },
    { id: 1010, path: "lab-devices", name: "LabDevices", title: "实验室设备", component: "/lab-v2/lab-devices/index" },
    { id: 1011, path: "preparation-expiry-rules", name: "LabPreparationExpiry", title: "配制有效期规则", component: "/lab-v2/preparation-expiry-rules/index" },
  ] },
  { id: 11, path: "/contracts", name: "Contracts", title: "合同管理", icon: "&#xe70b;", area: "contracts", children: [
    { id: 111, path: "portfolio", name: "ContractPortfolio", title: "运维合同", component: "/contracts/portfolio" },
  ] },
  { id: 12, path: "/billing", name: "Billing", title: "费用账务", icon: "&#xe7b4;", area: "billing", children: [
    { id: 121, path: "bills", name: "BillingBills", title: "账单", component: "/billing/bills/index" },
    { id: 122, path: "bills/detail", name: "BillingBillDetail", title: "账单详情", component: "/billing/bills/detail", hidden: true },
    { id: 123, path: "payments", name: "BillingPayments", title: "支付记录", component: "/billing/payments/index" },
    { id: 124, path: "invoices", name: "BillingInvoices", title: "发票管理", component: "/billing/invoices/index" },
    { id: 125, path: "overdue", name: "BillingOverdue", title: "逾期管理", component: "/billing/overdue/index" },
    { id: 126, path: "statistics", name: "BillingStatistics", title: "收费统计", component: "/billing/statistics/index" },
  ] },
  { id: 13, path: "/organization", name: "Organization", title: "组织管理", icon: "&#xe70b;", area: "organization", children: [
    { id: 131, path: "personnel", name: "OrganizationPersonnel", title: "组织成员", component: "/organization/personnel/index" },
  ] },
  { id: 14, path: "/system", name: "System", title: "系统", icon: "&#xe7b9;", clientType: "ALL", children: [
    { id: 141, path: "operation-log", name: "OperationLog", title: "操作日志", component: "/system/operation-log/index", area: "audit" },
    { id: 142, path: "/user-center", name: "UserCenter", title: "个人中心", component: "/system/user-center/index", area: "usercenter", hidden: true },
  ] },
  { id: 15, path: "/knowledge-center", name: "KnowledgeCenter", title: "知识库", icon: "&#xe7c6;", area: "knowledge", clientType: "ALL", children: [
    { id: 151, path: "hub", name: "KnowledgeHubPage", title: "设备知识库", component: "/knowledge/index" },
  ] },
  { id: 16, path: "/help-center", name: "HelpCenter", title: "帮助中心", icon: "&#xe6f2;", area: "embedded", clientType: "ALL", iframe: true, link: "/files/help/index.html" },
  { id: 17, path: "/official-site", name: "OfficialSite", title: "Corvane 官网", icon: "&#xe6f2;", area: "embedded", clientType: "ALL", link: "https://www.corvane.example/" },
  // Administration client only.
  { id: 90, path: "/platform", name: "PlatformAdmin", title: "平台管理", icon: "&#xe7b9;", area: "admin", clientType: "ADMIN", children: [
    { id: 901, path: "organizations", name: "PlatformOrganizations", title: "组织管理", component: "/platform/organizations/index" },
    { id: 902, path: "menus", name: "PlatformMenus", title: "菜单管理", component: "/platform/menus/index" },
  ] },
];

const ALL_BUSINESS: Area[] = [
  "dashboard", "operations", "approval", "notifications", "ledger", "audit", "station", "hj212", "hj212admin", "treatment",
  "certificates", "mqtt", "consumables", "lab", "contracts", "billing", "organization", "usercenter", "embedded", "knowledge",
];

const ROLE_AREAS: Record<string, Area[]> = {
  ROLE_OPERATOR_ADMIN: ALL_BUSINESS,
  ROLE_PLATFORM_ADMIN: ALL_BUSINESS,
  ROLE_ENTERPRISE_ADMIN: ALL_BUSINESS.filter((a) => a !== "lab"),
  ROLE_ENGINEER: ["dashboard", "operations", "notifications", "ledger", "station", "hj212", "treatment", "certificates", "consumables", "usercenter", "embedded", "knowledge"],
  ROLE_OPERATOR: ["dashboard", "operations", "notifications", "ledger", "station", "hj212", "treatment", "consumables", "usercenter", "embedded", "knowledge"],
  ROLE_STATION_MANAGER: ["dashboard", "operations", "approval", "notifications", "ledger", "station", "hj212", "treatment", "certificates", "consumables", "usercenter", "embedded", "knowledge"],
  ROLE_LAB_MANAGER: ["dashboard", "approval", "notifications", "lab", "consumables", "usercenter", "embedded", "knowledge"],
  ROLE_LAB_TECHNICIAN: ["dashboard", "notifications", "lab", "usercenter", "embedded", "knowledge"],
  ROLE_QC_INSPECTOR: ["dashboard", "approval", "notifications", "lab", "ledger", "usercenter", "knowledge"],
  ROLE_VIEWER: ["dashboard", "notifications", "ledger", "station", "hj212", "usercenter", "knowledge"],
  ROLE_USER: ["dashboard", "notifications", "usercenter", "knowledge"],
  ROLE_SUPER_ADMIN: ["admin", "dashboard", "notifications", "usercenter"],
  ROLE_SYSTEM_ADMIN: ["admin", "dashboard", "notifications", "usercenter"],
};

export function areasFor(roles: string[]): Set<Area> {
  const out = new Set<Area>();
  for (const r of roles) for (const a of ROLE_AREAS[r] ?? []) out.add(a);
  return out;
}

export function menuFor(roles: string[], client: "BUSINESS" | "ADMIN", hasOrg: boolean): unknown[] {
  const areas = areasFor(roles);
  // Without an organisation there is nothing to operate on yet.
  if (!hasOrg) for (const a of [...areas]) if (!["dashboard", "notifications", "usercenter", "knowledge", "admin"].includes(a)) areas.delete(a);
  const build = (defs: Def[], parentId: number, inherited: { area?: Area; clientType: string }, sortBase: number): unknown[] => {
    const out: unknown[] = [];
    defs.forEach((d, i) => {
      const area = d.area ?? inherited.area;
      const clientType = d.clientType ?? inherited.clientType;
      if (clientType !== client && clientType !== "ALL") return;
      if (area && !areas.has(area)) return;
      const children = d.children ? build(d.children, d.id, { area, clientType }, 0) : undefined;
      if (d.children && children!.length === 0) return;
      const isFolder = !!d.children;
      const meta: Record<string, unknown> = { title: d.title };
      if (d.icon) meta.icon = d.icon;
      if (d.hidden) meta.isHide = true;
      if (d.keepAlive !== undefined) meta.keepAlive = d.keepAlive;
      if (d.fixedTab) meta.fixedTab = true;
      if (d.link) meta.link = d.link;
      if (d.iframe) meta.isIframe = true;
      const entry: Record<string, unknown> = {
        id: d.id,
        parent_id: parentId,
        path: d.path,
        name: d.name,
        component: isFolder ? LAYOUT : d.component ?? "",
        type: isFolder ? "DIRECTORY" : "MENU",
        clientType,
        status: "ACTIVE",
        visible: 1,
        meta,
      };
      if (d.redirect) entry.redirect = d.redirect;
      if (children) entry.children = children;
      out.push(entry);
    });
    return out;
  };
  return build(TREE, 0, { clientType: "BUSINESS" }, 0);
}

const PERMISSIONS: Record<string, string[]> = {
  ROLE_OPERATOR_ADMIN: ["STATION:view", "STATION:manage", "DEVICE:view", "DEVICE:manage", "TASK:view", "TASK:assign", "TASK:execute", "LEDGER:view", "LEDGER:approve", "REPAIR:create", "CALIBRATION:create", "APPROVAL:handle", "HJ212_ALERT:handle", "HJ212_MN:manage", "HJ212_COMMAND:send", "MQTT:control", "CONSUMABLE:manage", "LAB:view", "CONTRACT:manage", "CUSTOMER:manage", "BILLING:view", "ORG_MEMBER:manage", "NOTIFICATION:update", "KNOWLEDGE:manage"],
  ROLE_PLATFORM_ADMIN: ["STATION:view", "LEDGER:view"],
  ROLE_ENTERPRISE_ADMIN: ["STATION:view", "STATION:manage", "DEVICE:view", "DEVICE:manage", "TASK:view", "LEDGER:view", "LEDGER:approve", "APPROVAL:handle", "HJ212_ALERT:handle", "HJ212_MN:manage", "CONTRACT:approve", "BILLING:view", "ORG_MEMBER:manage", "NOTIFICATION:update"],
  ROLE_ENGINEER: ["STATION:view", "DEVICE:view", "DEVICE:maintain", "TASK:view", "TASK:execute", "LEDGER:view", "LEDGER:create", "REPAIR:create", "CALIBRATION:create", "HJ212_ALERT:handle", "CONSUMABLE:replace", "NOTIFICATION:update", "TREATMENT:CREATE", "TREATMENT:UPDATE", "TREATMENT:CONFIRM", "TREATMENT:SUBMIT", "TREATMENT:ACCEPT", "TREATMENT:EXPORT"],
  ROLE_OPERATOR: ["STATION:view", "DEVICE:view", "TASK:view", "TASK:execute", "LEDGER:view", "LEDGER:create", "CONSUMABLE:replace", "NOTIFICATION:update"],
  ROLE_STATION_MANAGER: ["STATION:view", "DEVICE:view", "DEVICE:manage", "TASK:view", "TASK:assign", "LEDGER:view", "LEDGER:approve", "APPROVAL:handle", "HJ212_ALERT:handle", "TREATMENT:manage", "TREATMENT:CONFIGURE", "TREATMENT:CREATE", "TREATMENT:UPDATE", "TREATMENT:CONFIRM", "TREATMENT:SUBMIT", "TREATMENT:ACCEPT", "TREATMENT:EXPORT", "NOTIFICATION:update"],
  ROLE_LAB_MANAGER: ["LAB:view", "LAB:manage", "LAB_MEASURE:approve", "LAB_MEASURE:submit", "PREPARATION:create", "APPROVAL:handle", "CONSUMABLE:manage", "NOTIFICATION:update"],
  ROLE_LAB_TECHNICIAN: ["LAB:view", "LAB_MEASURE:submit", "PREPARATION:create", "NOTIFICATION:update"],
  ROLE_QC_INSPECTOR: ["LAB:view", "LAB_MEASURE:review", "LEDGER:view", "APPROVAL:handle", "NOTIFICATION:update"],
  ROLE_VIEWER: ["STATION:view", "DEVICE:view", "LEDGER:view", "NOTIFICATION:update"],
  ROLE_USER: ["NOTIFICATION:update"],
  ROLE_SUPER_ADMIN: ["PLATFORM:manage"],
  ROLE_SYSTEM_ADMIN: ["PLATFORM:manage"],
};

export function permissionsFor(roles: string[]): string[] {
  const out = new Set<string>();
  for (const r of roles) for (const p of PERMISSIONS[r] ?? []) out.add(p);
  return [...out].sort();
}
