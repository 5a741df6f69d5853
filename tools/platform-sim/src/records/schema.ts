// The records this stand-in answers, with exactly the field names the console relies on.
// Every field of an answered record must be named here, and every field named here (other
// than those listed as optional) must be present, possibly null. Where the platform's
// interface leaves a name open, the name chosen is noted in the README.

export interface Shape {
  /** always present (the value may be null) */
  fields: readonly string[];
  /** may be absent */
  optional?: readonly string[];
  /** nested records: an object (or null), or a list of objects */
  nested?: Record<string, Shape>;
}

const shape = (fields: readonly string[], optional: readonly string[] = [], nested: Record<string, Shape> = {}): Shape => ({ fields, optional, nested });

// ---- HJ 212: alerts, rules, recipients --------------------------------------------------------

export const alertRecord = shape([
  "id", "ruleId", "mnNumber", "monitoringFactors", "alertType", "alertLevel", "actualValue", "thresholdValue", "status",
  "message", "requireManualConfirm", "isAcknowledged", "acknowledgedAt", "acknowledgeNote", "dataPacketId", "dataTime",
  "createdAt", "updatedAt", "lastOperator",
]);

export const alertRule = shape([
  "id", "stationCode", "deviceCode", "mnNumber", "monitoringFactors", "dataType", "thresholdValue", "thresholdLowerValue",
  "warningPercent", "alertLevel", "useDefaultRecipients", "isEnabled", "requireManualConfirm", "spikeEnabled",
  "spikeMultiplier", "spikeAbsoluteThreshold", "spikeExcludeStart", "spikeExcludeEnd", "stagnationHours", "description",
]);

export const recipient = shape(["id", "ruleId", "recipientType", "recipientCode", "recipientRole", "priority", "notificationChannels", "isEnabled"], ["recipientId"]);

// ---- HJ 212: remote commands --------------------------------------------------------------------

const commandOption = shape(["value", "label"], ["group", "scope"]);
const commandField = shape(["key", "label", "type", "required"], ["unit", "dependsOn", "options"], { options: commandOption });
export const command = shape(["id", "name", "cn", "category", "fields"], ["confirm"], { fields: commandField });

export const commandResult = shape(["mnNumber", "sent", "online", "error", "qn", "frame"], ["ack"]);
export const commandExecution = shape(["results", "summary"], [], { results: commandResult, summary: shape(["sent", "offline", "total"]) });
// An answer grows as the device reports: only the status is always there.
export const commandAck = shape(["status"], ["qnRtn", "exeRtn", "dataStatus", "dataCount", "expectsData", "persistedRowCount", "dataCp", "dataRaw"]);

// ---- HJ 212: MN bindings and access records ----------------------------------------------------

// the relation pair is read "when present"
const ownership = shape(["enterpriseCode", "enterpriseName", "status", "reason", "stationStatus", "registeredOrgCode"], ["relationStatus", "relationReason"]);

export const mnBindingRow = shape(
  [
    "mnNumber", "stationCode", "stationName", "isEnabled", "isOnline", "connectionCount", "lastDataTime", "dataCount", "canAssign",
    "assignmentOnly", "ownership", "mnDescription", "collectorModel", "collectorType",
    // the registration form is filled from the row, and updates carry its version
    "orgCode", "collectorVersion", "httpEndpoint", "monitoringFactors", "bindingStatus", "communicationProtocol", "tcpPort",
    "dataFormat", "dataInterval", "timeoutThreshold", "version",
  ],
  [],
  { ownership },
);

export const bindingStation = shape(["mnNumber", "stationName", "protocolVersion", "online"]);

export const accessRecord = shape(["stationCode", "stationName", "mnNumber", "canEdit", "access", "alert", "diagnostic"], [], {
  access: shape(["allowed", "reason", "stationCode"]),
  alert: shape(["enabled"]),
  diagnostic: shape(["lastSeen", "remoteIp", "st", "cn", "reason"]),
});

// ---- notifications --------------------------------------------------------------------------------

export const notification = shape([
  "id", "title", "content", "notificationType", "priority", "isRead", "readTime", "createTime", "scheduledTime", "expiryTime",
  "senderUserName", "receiverUserName", "stationCode", "stationName", "relatedEntityType", "relatedEntityId", "linkUrl",
  "businessStatus", "sendStatus", "extraData",
]);

export const notificationStatistics = shape(["totalCount", "unreadCount", "todayCount", "urgentCount", "typeStatistics", "priorityStatistics"]);

export const notificationPreferences = shape([
  "userCode", "enabled", "taskEnabled", "approvalEnabled", "contractEnabled", "stationEnabled", "alarmEnabled", "systemEnabled",
  "enabledChannels", "emailQuietEnabled", "emailQuietStartHour", "emailQuietEndHour",
]);

// ---- stations and organisations as the name directory and the organisation switch read them ----

// the type pair decides the station type wherever a station is shown
export const stationOption = shape(["stationCode", "stationName", "orgCode"], ["id", "stationType", "stationBusinessType"]);

export const organisationList = shape(["currentOrgCode", "accessibleOrgs"], [], {
  accessibleOrgs: shape(["orgCode", "orgName", "status", "isActive", "isCurrent"], ["orgType", "platformCode"]),
});

export const stationOverview = shape(["stationTotal"]);

// ---- session: login, refresh, profile, menu ---------------------------------------------------

const profileUser = shape([
  "id", "userCode", "userName", "realName", "avatar", "email", "phone", "department", "gender", "role", "enabled",
  "loginCount", "lastLoginTime", "lastLoginIp",
]);
const profileFields = ["user", "roles", "permissions", "sessionId", "session"] as const;
const profileOptional = ["organization", "platformCode"] as const;
const profileNested = {
  user: profileUser,
  session: shape(["tokenExpiresIn"]),
  organization: shape(["organizationId", "orgCode", "orgName", "platformCode"]),
};

export const profile = shape(profileFields, profileOptional, profileNested);
export const sessionAnswer = shape(["accessToken", "refreshToken", "expiresIn", ...profileFields], profileOptional, profileNested);

const menuMeta = shape(["title"], ["icon", "isHide", "hidden", "isFullPage", "isAuthButton", "link", "isIframe", "keepAlive", "isHideTab", "fixedTab"]);
// the tree holds itself: children are menu entries
export const menuEntry: Shape = shape(
  ["id", "parent_id", "path", "name", "component", "type", "clientType", "status", "visible", "meta"],
  ["redirect", "children"],
  { meta: menuMeta },
);
menuEntry.nested!.children = menuEntry;

/** How an answer holds its records. */
export type Holder = "one" | "list" | "page";

export interface AnswerRule {
  method: string;
  /** the route pattern as registered, e.g. "/hj212-service/alerts/records/:id" */
  pattern: string;
  holder: Holder;
  record: Shape;
}

const H = "/hj212-service";
const N = "/auth-service/notification";

export const ANSWERS: readonly AnswerRule[] = [
  { method: "POST", pattern: "/auth-service/login", holder: "one", record: sessionAnswer },
  { method: "POST", pattern: "/auth-service/saas-refresh", holder: "one", record: sessionAnswer },
  { method: "GET", pattern: "/auth-service/saas-user-info", holder: "one", record: profile },
  { method: "GET", pattern: "/auth-service/menus/user-routes", holder: "list", record: menuEntry },
  { method: "GET", pattern: `${H}/alerts/records/active`, holder: "list", record: alertRecord },
  { method: "GET", pattern: `${H}/alerts/records/history`, holder: "page", record: alertRecord },
  { method: "GET", pattern: `${H}/alerts/records/:id`, holder: "one", record: alertRecord },
  { method: "POST", pattern: `${H}/alerts/records/:id/acknowledge`, holder: "one", record: alertRecord },
  { method: "POST", pattern: `${H}/alerts/records/:id/resolve`, holder: "one", record: alertRecord },
  { method: "GET", pattern: `${H}/alerts/rules`, holder: "list", record: alertRule },
  { method: "POST", pattern: `${H}/alerts/rules`, holder: "one", record: alertRule },
  { method: "PUT", pattern: `${H}/alerts/rules/:id`, holder: "one", record: alertRule },
  { method: "GET", pattern: `${H}/alerts/rules/:id/recipients`, holder: "list", record: recipient },
  { method: "POST", pattern: `${H}/alerts/rules/:id/recipients`, holder: "one", record: recipient },
  { method: "PUT", pattern: `${H}/alerts/recipients/:id/status`, holder: "one", record: recipient },
  { method: "GET", pattern: `${H}/quick-commands`, holder: "list", record: command },
  { method: "POST", pattern: `${H}/quick-commands/execute`, holder: "one", record: commandExecution },
  { method: "GET", pattern: `${H}/quick-commands/status`, holder: "one", record: commandAck },
  { method: "GET", pattern: `${H}/station-mn-binding/all`, holder: "list", record: mnBindingRow },
  { method: "GET", pattern: `${H}/station-mn-binding/stations`, holder: "list", record: bindingStation },
  { method: "GET", pattern: `${H}/connection-tests`, holder: "list", record: accessRecord },
  { method: "GET", pattern: "/station-service/stations/simple", holder: "list", record: stationOption },
  { method: "GET", pattern: "/station-service/dashboard/overview", holder: "one", record: stationOverview },
  { method: "GET", pattern: "/auth-service/org-switch/current-user-orgs", holder: "one", record: organisationList },
  { method: "GET", pattern: `${N}/user`, holder: "page", record: notification },
  { method: "GET", pattern: `${N}/user/:id`, holder: "one", record: notification },
  { method: "GET", pattern: `${N}/user/statistics`, holder: "one", record: notificationStatistics },
  { method: "GET", pattern: `${N}/preferences/:userCode`, holder: "one", record: notificationPreferences },
  { method: "PUT", pattern: `${N}/preferences/:userCode`, holder: "one", record: notificationPreferences },
  { method: "POST", pattern: `${N}/preferences/:userCode/reset`, holder: "one", record: notificationPreferences },
];
