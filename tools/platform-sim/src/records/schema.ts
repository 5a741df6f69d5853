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

export const assignmentOptions = shape(["mnNumber", "version", "options"], ["enterpriseCode"], {
  options: shape(["orgCode", "orgName", "stationCode", "stationName"]),
});

// the access station's name travels beside its code, as the name directory reads it
export const instrument = shape([
  "id", "mnNumber", "scopeKey", "deviceSn", "accessStationCode", "accessStationName", "ownership", "deviceCode", "matchingStatus",
  "observedAt", "isCurrent", "activeSince", "updateTime", "stationCode",
], [], { ownership });

export const accessEnd = shape(["mnNumber", "stationCode", "stationName", "online", "protocolVersion", "ownership", "devices"], [], {
  ownership,
  devices: shape(["infoId", "deviceType", "sn", "deviceCode", "matchingStatus"]),
});

export const accessApplication = shape([
  "id", "deviceSn", "skCreateTime", "stationName", "stationCode", "status", "activatedMn", "provisionedAt", "createTime", "activatedAt",
]);

// ---- HJ 212: packets, CN2013 records, raw messages -------------------------------------------------

const factorItem = shape(
  ["catalogKey", "businessKey", "monitoringFactors", "sourceCode", "instanceKey", "factorName", "values", "units", "valueTypes", "metadataStatus", "bindingStatus", "resolutionStatus"],
  ["conflictingFields", "sourceSnapshot", "unitDefinition", "unit", "valueField"],
);

// current packets carry `factorItems`; the older form keys its factors by code under `factors`
export const packet = shape(
  ["id", "mnNumber", "dataType", "protocolVersion", "dataTime", "qnTime", "createdAt", "systemType", "rawMessageId", "dictionaryRevision", "sampleDictionaryRevision", "metadataIssues"],
  ["factorItems", "factors"],
  { factorItems: factorItem },
);

export const timeRangeAnswer = shape(["mnNumber", "dataType", "data", "pagination"], [], {
  data: packet,
  pagination: shape(["totalCount", "currentPage", "pageSize", "currentCount", "hasNext"]),
});

export const originalRecord = shape([
  "id", "mnNumber", "dataTime", "factorCode", "sourceCode", "factorName", "monitoringValue", "valueField", "units", "valueTypes", "metadataStatus",
  "sampleTime", "completeTime", "sampleType", "flag", "rawMessageId", "receivedAt", "fields",
]);

export const rawMessage = shape(["id", "mnNumber", "systemType", "commandNumber", "rawMessage", "receivedAt"]);

// ---- knowledge hub ------------------------------------------------------------------------------

export const knowledgeFile = shape(["id", "name", "mime", "size", "processingState", "processingError", "indexState", "retainedForReview"]);

// lists carry no body text and no history; one resource carries both
export const resource = shape(
  [
    "id", "title", "kind", "deviceModel", "summary", "tags", "manufacturerId", "manufacturerName", "originType", "sourceAuthor", "sourceUrl",
    "externalUrl", "sourceConfirmed", "reprintPolicy", "status", "version", "authorName", "reviewRequired", "attachments", "review",
  ],
  ["content", "reviewHistory"],
  {
    attachments: knowledgeFile,
    review: shape(["canSubmit", "canWithdraw"]),
    reviewHistory: shape(["action", "actor", "time", "version", "reason"]),
  },
);

export const topic = shape(["id", "title", "deviceModel", "content", "status", "locked", "version", "authorName", "canReview", "createTime", "replyCount", "mine"]);

export const reply = shape(["id", "topicId", "topicTitle", "content", "status", "reviewReason", "version", "authorName", "createTime", "mine"]);

// ---- knowledge hub: manufacturers, the user's own centre, reports, moderation figures ----------

const KB = "/knowledge-service";

export const manufacturer = shape(["id", "name", "description", "website", "phone", "email", "address", "status", "version"]);
export const knowledgeMe = shape(["name", "canManage"]);
export const knowledgeProfile = shape(["nickname"]);
// `pendingProcessing`: the caller's uploads still waiting for background processing
export const knowledgeQuota = shape(["usedBytes", "maxBytes", "dailyFiles", "maxDailyFiles", "dailyBytes", "maxDailyBytes", "pendingProcessing"]);
export const knowledgeNotification = shape(["id", "title", "content", "read", "createTime"]);
export const knowledgeUnread = shape(["count"]);
// a bookmark is the bookmarked resource, named by its own id
export const bookmark = shape(["id", "title", "kind", "status"]);
export const bookmarkState = shape(["bookmarked"]);
export const report = shape(["id", "targetType", "targetId", "reason", "status", "resolution"]);
export const fileDeletion = shape(["id", "name", "cleanupPending", "deletedAt"]);
export const fileDeleted = shape(["cleanupPending"]);
export const knowledgeDashboard = shape(["pendingResources", "pendingTopics", "pendingReplies", "openReports"]);
export const knowledgeOperations = shape(["freeBytes", "failedFiles", "backup", "lowDisk", "backupOverdue"], [], { backup: shape(["completedAt"]) });

const KNOWLEDGE_CENTRE_ANSWERS: readonly AnswerRule[] = [
  { method: "GET", pattern: `${KB}/public/manufacturers`, holder: "page", record: manufacturer },
  { method: "POST", pattern: `${KB}/admin/manufacturers`, holder: "one", record: manufacturer },
  { method: "PUT", pattern: `${KB}/admin/manufacturers/:id`, holder: "one", record: manufacturer },
  { method: "GET", pattern: `${KB}/me`, holder: "one", record: knowledgeMe },
  { method: "GET", pattern: `${KB}/mine/profile`, holder: "one", record: knowledgeProfile },
  { method: "PUT", pattern: `${KB}/mine/profile`, holder: "one", record: knowledgeProfile },
  { method: "GET", pattern: `${KB}/mine/quota`, holder: "one", record: knowledgeQuota },
  { method: "GET", pattern: `${KB}/mine/notifications`, holder: "page", record: knowledgeNotification },
  { method: "GET", pattern: `${KB}/mine/notifications/unread`, holder: "one", record: knowledgeUnread },
  { method: "GET", pattern: `${KB}/mine/bookmarks`, holder: "page", record: bookmark },
  ...(["GET", "POST", "DELETE"] as const).map((method): AnswerRule => ({ method, pattern: `${KB}/mine/bookmarks/:id`, holder: "one", record: bookmarkState })),
  { method: "POST", pattern: `${KB}/reports`, holder: "one", record: report },
  { method: "GET", pattern: `${KB}/mine/reports`, holder: "page", record: report },
  { method: "GET", pattern: `${KB}/admin/reports`, holder: "page", record: report },
  { method: "POST", pattern: `${KB}/admin/reports/:id/resolve`, holder: "one", record: report },
  { method: "GET", pattern: `${KB}/mine/file-deletions`, holder: "page", record: fileDeletion },
  { method: "DELETE", pattern: `${KB}/mine/files/:id`, holder: "one", record: fileDeleted },
  { method: "GET", pattern: `${KB}/admin/dashboard`, holder: "one", record: knowledgeDashboard },
  { method: "GET", pattern: `${KB}/admin/operations`, holder: "one", record: knowledgeOperations },
];

// ---- registration, organisation guide, organisation switch, name directory, notification filters --

export const invitation = shape(["valid", "reason", "inviteType", "inviterName", "targetOrgName", "targetOrgCode"]);
export const organisationFound = shape(["orgCode", "orgName", "creditCode"]);
export const joinApplication = shape(["id", "orgCode", "orgName", "status", "approveRemarks"]);
export const onboarding = shape(["pending"]);
export const organisationSwitched = shape(["switchSuccess"]);
export const activeEnterprise = shape(["orgCode", "orgName", "orgType"]);
export const notificationFilter = shape(["code", "name"]);
export const unreadCount = shape(["unreadCount"]);

const ACCOUNT_ANSWERS: readonly AnswerRule[] = [
  { method: "GET", pattern: "/auth-service/invitations/:code/validate", holder: "one", record: invitation },
  { method: "GET", pattern: "/auth-service/org-join/search", holder: "list", record: organisationFound },
  { method: "GET", pattern: "/auth-service/org-join/my-applications", holder: "list", record: joinApplication },
  { method: "GET", pattern: "/auth-service/profile/onboarding", holder: "one", record: onboarding },
  { method: "POST", pattern: "/auth-service/org-switch/switch/user-code/:userCode/org/:orgCode", holder: "one", record: organisationSwitched },
  { method: "GET", pattern: "/auth-service/organizations/:platformCode/enterprises/active", holder: "list", record: activeEnterprise },
  { method: "GET", pattern: "/auth-service/notification/types", holder: "list", record: notificationFilter },
  { method: "GET", pattern: "/auth-service/notification/priorities", holder: "list", record: notificationFilter },
  { method: "GET", pattern: "/auth-service/notification/user/unread-count", holder: "one", record: unreadCount },
];

// ---- devices: configured factors, range compliance, code check, QR image, station assignment ---

// the factor's measuring range travels with it for the compliance view
export const deviceFactor = shape(["factorCode", "factorName", "unit", "rangeMin", "rangeMax"]);
export const rangeCompliance = shape(["deviceId", "deviceCode", "compliant", "checkedFactors", "issues"]);
export const deviceCodeCheck = shape(["deviceCode", "exists"]);
export const deviceQrCode = shape(["qrcodeUrl"]);
export const assignedCount = shape(["successCount"]);

const DEVICE_ANSWERS: readonly AnswerRule[] = [
  { method: "GET", pattern: "/device-service/param-instances/device/:deviceCode/factors", holder: "list", record: deviceFactor },
  { method: "GET", pattern: "/device-service/devices/range-compliance/:id", holder: "one", record: rangeCompliance },
  { method: "GET", pattern: "/device-service/devices/range-compliance/station/:stationCode", holder: "list", record: rangeCompliance },
  { method: "GET", pattern: "/device-service/devices/check-code", holder: "one", record: deviceCodeCheck },
  { method: "POST", pattern: "/qrcode-service/device-service/devices/code/:deviceCode", holder: "one", record: deviceQrCode },
  { method: "POST", pattern: "/station-service/stations/:stationCode/devices/batch", holder: "one", record: assignedCount },
  { method: "DELETE", pattern: "/station-service/stations/:stationCode/devices/batch", holder: "one", record: assignedCount },
];

// ---- HJ 212 export jobs and inspection records --------------------------------------------------

// `rowCount`: the rows written so far
export const exportJob = shape(["id", "fileName", "status", "rowCount", "error"]);

const inspectionItem = shape(["itemName", "content", "itemStatus", "resultState", "resultType", "attachments"], [], {
  attachments: shape(["fileUrl", "originalName"]),
});
// the engineers who did the work as `executorName`, the user who submitted completion as `submitterName`
export const inspectionRecord = shape(
  [
    "id", "recordNumber", "workflowNo", "executionRound", "isCurrentRound", "stationCode", "stationName", "flowKind", "flowStatus", "finishedAt",
    "overdueAt", "totalCheckCount", "completedCheckCount", "recordedCheckCount", "passedCheckCount", "abnormalCheckCount", "executorName",
    "submitterName", "approvalState", "source", "items",
  ],
  [],
  { items: inspectionItem },
);

const RECORD_ANSWERS: readonly AnswerRule[] = [
  { method: "GET", pattern: "/hj212-service/exports", holder: "list", record: exportJob },
  { method: "POST", pattern: "/hj212-service/exports", holder: "one", record: exportJob },
  { method: "GET", pattern: "/task-service/inspection-records", holder: "page", record: inspectionRecord },
  { method: "GET", pattern: "/task-service/inspection-records/:recordNumber", holder: "one", record: inspectionRecord },
];

// ---- work orders (the home console's work cards) -----------------------------------------------

export const workOrder = shape(
  [
    "id", "workflowNo", "type", "flowStatus", "stationCode", "stationName", "version", "approvalState", "approvalId", "approvalSubmissionPending",
    "maintenanceState", "assigneeName", "assigneeUserCode", "planStartTime", "deadline", "finishedAt", "startedAt", "completedItems", "totalItems",
    "createTime", "onSite", "taskExecution",
  ],
  [],
  { taskExecution: shape(["id", "canExecute", "allowedActions", "blockedReasons"]) },
);

// ---- work-order execution --------------------------------------------------------------------

const W = "/task-service/workflows";
export const workOrderWithAssignees = shape([...workOrder.fields, "assignees"], [], { ...workOrder.nested, assignees: shape(["userCode", "realName"]) });
export const itemAttachment = shape(["id", "fileName", "fileUrl", "description", "size"]);
// `scope` ON_SITE or REMOTE; `recordType` the ledger the item asks for (null for none)
export const checkItem = shape(
  [
    "id", "workflowId", "itemName", "inspectionContent", "deviceCode", "deviceName", "deviceModel", "serialNumber", "scope", "status", "resultType",
    "resultMeaning", "resultState", "actualValue", "remarks", "recordType", "attachments",
  ],
  [],
  { attachments: itemAttachment },
);
export const completionIssue = shape(["itemId", "itemName", "factor", "reason", "nextStep"]);
export const completionCheck = shape(["canComplete", "issueCount"]);
export const checkInRecord = shape(["id", "userCode", "stationCode", "checkInTime", "checkedOut", "supplementary"]);
export const recordLink = shape(["id", "workflowId", "itemId", "recordType", "recordId", "recordNumber", "linkStatus", "reason", "createTime"]);
export const maintenancePeriod = shape(["id", "startTime", "endTime"]);
export const manualMonitoring = shape(
  ["compliant", "pending", "message", "maintenanceDurationHours", "totalSamples", "maxIntervalHours", "evaluatedUntil", "maintenanceStartTime", "byDay"],
  [],
  { byDay: shape(["date", "count", "maxIntervalHours"]) },
);
export const completion = shape(["workflow", "inspectionRecordNumber"], [], { workflow: workOrder });
// two handlers answer this pair (the inspection ledger's and the work orders'): the short answer is theirs in common
export const workflowApproval = shape(["workflowId", "approvalState", "approvalId", "submissionPending", "contentLocked", "version"]);
export const supplementaryCheckIn = shape(["id", "stationCode", "supplementary", "checkInTime"]);

const TASK_ANSWERS: readonly AnswerRule[] = [
  { method: "GET", pattern: `${W}/:id/with-assignees`, holder: "one", record: workOrderWithAssignees },
  { method: "GET", pattern: `${W}/:id/items`, holder: "list", record: checkItem },
  { method: "GET", pattern: "/task-service/workflow-items/task/:workflowId", holder: "list", record: checkItem },
  { method: "GET", pattern: `${W}/:id/completion-details`, holder: "list", record: completionIssue },
  { method: "GET", pattern: `${W}/:id/completion-check`, holder: "one", record: completionCheck },
  { method: "GET", pattern: `${W}/:id/check-in-records`, holder: "list", record: checkInRecord },
  ...["start", "suspend", "resume", "return", "cancel", "maintenance/enter", "maintenance/exit", "correct"].map(
    (a): AnswerRule => ({ method: "POST", pattern: `${W}/:id/${a}`, holder: "one", record: workOrder }),
  ),
  { method: "POST", pattern: `${W}/:id/complete`, holder: "one", record: completion },
  { method: "GET", pattern: `${W}/:id/maintenance-periods`, holder: "list", record: maintenancePeriod },
  { method: "GET", pattern: `${W}/:id/manual-monitoring`, holder: "one", record: manualMonitoring },
  { method: "POST", pattern: "/task-service/workflow-items/:id/complete", holder: "one", record: checkItem },
  { method: "POST", pattern: "/task-service/workflow-items/:id/skip", holder: "one", record: checkItem },
  { method: "PUT", pattern: "/task-service/workflow-items/:id", holder: "one", record: checkItem },
  { method: "GET", pattern: "/task-service/attachments/workflow-items/:id", holder: "list", record: itemAttachment },
  { method: "POST", pattern: "/task-service/files/workflow-items/:id/attachments", holder: "one", record: itemAttachment },
  { method: "GET", pattern: "/task-service/workflow-record-links/workflow/:id", holder: "list", record: recordLink },
  { method: "GET", pattern: "/task-service/workflow-record-links/item/:itemId", holder: "list", record: recordLink },
  { method: "POST", pattern: "/task-service/workflow-record-links", holder: "one", record: recordLink },
  { method: "POST", pattern: "/task-service/workflow-record-links/:linkId/replace", holder: "one", record: recordLink },
  { method: "POST", pattern: "/task-service/workflow-approval/submit", holder: "one", record: workflowApproval },
  { method: "POST", pattern: "/task-service/workflow-approval/recall", holder: "one", record: workflowApproval },
  { method: "POST", pattern: "/task-service/check-ins/supplementary", holder: "one", record: supplementaryCheckIn },
];

// ---- home console card sources: to-dos, contracts, stock, certificates ----------------------------

// the fields the to-do card reads, and the kind it filters by
export const todo = shape([
  "id", "todoNumber", "todoKind", "itemName", "content", "status", "urgency", "stationCode", "stationName", "workflowId", "deadline",
]);

const servicePeriod = shape(["id", "stationCode", "orgCode", "operatorCode", "contractStatus", "isActive", "startDate", "endDate", "canRenew"]);

// `display.stationName` holds the current name of each station by its code
export const contract = shape(
  [
    "id", "version", "orgCode", "operatorCode", "contractNumber", "termMode", "autoRenewal", "hasPending", "contractAmount", "notes",
    "stations", "history", "initialTerms", "display",
  ],
  [],
  {
    stations: servicePeriod,
    history: servicePeriod,
    initialTerms: shape(["stationCode", "startDate", "endDate"]),
    display: shape(["platformCode", "orgName", "operatorName", "stationName", "warning"]),
  },
);

// one bottle or piece, as the quick replacement reads it; the stock cards add the opened expiry and the two warning states
export const inventoryItem = shape([
  "id", "itemNumber", "consumableCode", "consumableName", "consumableType", "status", "heldByOperatorCode", "heldByOperatorName",
  "usedByStation", "usedByDevice", "preparerName", "qualityCheckerName", "packageDisplay", "unopenedExpiryDate", "openedExpiryDate",
  "sourceType", "expiryStatus", "stockStatus",
]);

// a device that takes the consumable, in the camel-case form of its keys
export const compatibleDevice = shape(["deviceCode", "deviceName", "deviceType", "stationCode"]);

export const expiringCertificate = shape([
  "id", "certificateCode", "certificateName", "holderName", "stationCode", "stationName", "validUntil", "daysUntilExpiry",
]);

// ---- contracts: renewals, filing, policy, close and hand-over ------------------------------------

export const renewalRequest = shape(
  [
    "id", "version", "serviceContractId", "orgCode", "operatorCode", "contractNumber", "status", "approvalMode", "requesterCode", "proposedAmount",
    "notes", "terms", "processorCode", "processTime", "rejectReason",
  ],
  [],
  { terms: shape(["relationId", "stationCode", "endDate"]) },
);
export const filingStation = shape(["stationCode", "stationName", "orgCode", "orgName", "operatorCode"]);
export const renewalPolicy = shape(["orgCode", "autoRenewal", "version"]);
// the contract after closing: the same one, or the receiver's new contract on a hand-over
export const contractClosed = shape(["previousContractId", "previousVersion", "closedStationCodes", "contract"], [], { contract });
export const activeOperator = shape(["orgCode", "orgName", "orgType"]);

const CONTRACT_ANSWERS: readonly AnswerRule[] = [
  { method: "GET", pattern: "/auth-service/contracts/portfolio/renewals", holder: "list", record: renewalRequest },
  { method: "GET", pattern: "/auth-service/contracts/portfolio/filing-stations", holder: "list", record: filingStation },
  { method: "GET", pattern: "/auth-service/contracts/renewal-policy", holder: "one", record: renewalPolicy },
  { method: "PUT", pattern: "/auth-service/contracts/renewal-policy", holder: "one", record: renewalPolicy },
  { method: "POST", pattern: "/auth-service/contracts/portfolio", holder: "one", record: contract },
  { method: "POST", pattern: "/auth-service/contracts/portfolio/:id/renewals", holder: "one", record: renewalRequest },
  { method: "POST", pattern: "/auth-service/contracts/portfolio/renewals/:id/:action", holder: "one", record: renewalRequest },
  { method: "POST", pattern: "/auth-service/contracts/portfolio/:id/close", holder: "one", record: contractClosed },
  { method: "GET", pattern: "/auth-service/organizations/:platformCode/operators/active", holder: "list", record: activeOperator },
];

const HOME_CARD_ANSWERS: readonly AnswerRule[] = [
  { method: "GET", pattern: "/task-service/todos", holder: "page", record: todo },
  { method: "GET", pattern: "/auth-service/contracts/portfolio", holder: "list", record: contract },
  { method: "GET", pattern: "/consumable-service/inventory/page", holder: "page", record: inventoryItem },
  { method: "GET", pattern: "/consumable-service/consumable-inventory/available", holder: "list", record: inventoryItem },
  { method: "GET", pattern: "/consumable-service/consumable-inventory/:itemNumber", holder: "one", record: inventoryItem },
  { method: "GET", pattern: "/station-service/station-certificates/expiring", holder: "list", record: expiringCertificate },
  { method: "GET", pattern: "/consumable-service/device-consumable-relationships/compatible-devices", holder: "list", record: compatibleDevice },
];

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

// a station as its form holds it, with the names of its two organisations and its device count
export const station = shape([
  "id", "stationCode", "stationName", "stationType", "stationBusinessType", "stationLevel", "status", "longitude", "latitude", "address",
  "description", "establishDate", "acceptanceTime", "executionStandard", "operatorCode", "operatorName", "orgCode", "enterpriseName", "deviceCount",
]);

export const device = shape([
  "id", "deviceCode", "deviceName", "deviceType", "model", "manufacturer", "serialNumber", "status", "installDate",
  "stationCode", "stationName", "orgCode", "orgName",
]);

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

// ==== ledgers, approvals and station presence ====================================================
// (kept together: calibration, verification, exception and repair records, the ledger approval
// answers, the approval service, the check-in state and the verification judgement)

// what every ledger record carries for writing and approval: its number, version and submission
const ledgerCommon = ["id", "recordNumber", "ledgerStatus", "version", "entryMode", "approvalId", "submissionKey"] as const;

export const calibrationRecord = shape([
  ...ledgerCommon, "serialNumber", "systemDeviceCode", "stationCode", "stationName", "deviceName", "deviceCode", "deviceModel", "calibrationTime",
  "calibrationMethod", "calibrationType", "monitoringFactors", "factorName", "unit", "isPassed", "operator", "standardSubstance", "standardItemNumber",
  "zeroCalibrationParameter", "rangeCalibrationParameter", "zeroSignalValue", "rangeSignalValue", "calibrationSlope", "calibrationIntercept",
  "remarks", "attachments",
]);

export const verificationItem = shape([
  "id", "verificationTime", "verificationParameter", "verificationValue", "verificationError", "relativeError", "allowableError", "errorType",
  "calculationError", "calculationSnapshot", "deviceResult", "isPassed", "unit", "verificationType", "verificationMethod", "standardSubstance",
  "standardItemNumber",
]);

export const verificationRecord = shape(
  [
    ...ledgerCommon, "serialNumber", "stationCode", "stationName", "deviceName", "deviceCode", "deviceModel", "factorName", "monitoringFactors",
    "standardSubstance", "standardItemNumber", "verificationMethod", "verificationType", "verificationTime", "operator", "remarks", "items", "attachments",
  ],
  [],
  { items: verificationItem },
);

// a record made from an alert carries the alert
export const exceptionRecord = shape(
  [
    ...ledgerCommon, "stationName", "stationCode", "deviceName", "deviceCode", "serialNumber", "exceptionType", "exceptionLevel", "exceptionValue",
    "standardValue", "unit", "description", "exceptionTime", "foundBy", "foundByName", "status", "monitoringFactor", "factorName", "attachments", "remarks",
  ],
  ["sourceAlertId"],
);

export const repairRecord = shape([
  ...ledgerCommon, "stationCode", "stationName", "deviceCode", "deviceName", "serialNumber", "maintenanceType", "maintenanceContent", "maintainer",
  "startTime", "remarks", "reportToAuthority", "reportTime", "authorityApprovalStatus", "authorityApprovalRef", "shutdownReportTime", "standbyDeviceCode",
  "postRepairComparisonPassed", "status", "result",
]);

export const repairStatistics = shape(["totalCount", "statusCounts", "typeCounts", "overdueCount"]);
export const devicePurposeMap = shape([], ["AUTO_CALIBRATION_CYCLE", "AUTO_CALIBRATION_CYCLE_UNIT", "AUTO_CALIBRATION_TIME"]);
export const standardMatch = shape(["itemNumber", "parameter", "parameterUnit"]);
export const standardTrace = shape([
  "itemNumber", "standardName", "concentration", "batchNumber", "expiryDate", "preparer", "qualityChecker", "source", "replacementOrderNumber", "writeOffStatus",
]);
export const ledgerFile = shape(["url", "name", "fileKey"]);
export const evaluation = shape(["absoluteError", "relativeError", "allowedError", "errorType", "isPassed", "errorMessage", "calculationSnapshot"]);
export const checkInStatus = shape(["checkedIn", "checkInTime", "stationCode"]);
export const checkOut = shape(["checkedOut", "requiresConfirmation", "stationCode", "checkInId"]);

export const ledgerSubmission = shape(["ledgerStatus", "submissionKey", "approvalId", "submissionPending", "version"]);
export const ledgerContext = shape(["approvalId", "submissionKey", "version", "businessId", "businessType", "ledgerCategory", "status"]);
export const submissionState = shape([
  "businessId", "ledgerCategory", "stationCode", "version", "ledgerStatus", "submissionKey", "approvalId", "submissionPending", "canCancelPending",
]);
export const ledgerDecision = shape(["ledgerStatus", "approvalStatus", "synchronizationPending", "version"]);
export const pendingCancelled = shape(["cancelled", "submissionKey", "submissionPending", "approvalId", "ledgerStatus", "version"]);

export const approval = shape([
  "approvalId", "approvalTitle", "businessType", "businessId", "status", "priority", "stationCode", "stationName", "submitterId", "submitterName",
  "submitTime", "completeTime", "currentStep", "currentApproverName", "totalApprovers", "approvedCount", "processedCount", "rejectedCount",
  "approvalMode", "approvalDescription", "businessData", "attachments", "approveComment", "rejectReason",
]);
export const approvalHistory = shape(["action", "operatorName", "comment", "actionTime", "durationMinutes", "processedCount", "totalApprovers"]);
export const approvalStatistics = shape(["pendingCount", "submittedCount", "approvedCount", "rejectedCount"]);

const S = "/station-service";
const AP = "/approval-service/approvals";
const LA = `${S}/ledger-approval`;
const LEDGER_ANSWERS: readonly AnswerRule[] = [
  ...([["calibrations", calibrationRecord], ["verifications", verificationRecord], ["exceptions", exceptionRecord], ["repairs", repairRecord]] as const).flatMap(
    ([path, record]): AnswerRule[] => [
      { method: "GET", pattern: `${S}/${path}`, holder: "page", record },
      { method: "GET", pattern: `${S}/${path}/:id`, holder: "one", record },
      { method: "POST", pattern: `${S}/${path}`, holder: "one", record },
      { method: "PUT", pattern: `${S}/${path}/:id`, holder: "one", record },
    ],
  ),
  ...["assign", "start", "resolve", "close"].map((step): AnswerRule => ({ method: "PATCH", pattern: `${S}/exceptions/:id/${step}`, holder: "one", record: exceptionRecord })),
  { method: "GET", pattern: `${S}/repairs/pending-acceptance`, holder: "page", record: repairRecord },
  { method: "GET", pattern: `${S}/repairs/incomplete`, holder: "page", record: repairRecord },
  { method: "GET", pattern: `${S}/repairs/by-status`, holder: "page", record: repairRecord },
  { method: "GET", pattern: `${S}/repairs/overdue`, holder: "page", record: repairRecord },
  { method: "GET", pattern: `${S}/repairs/statistics`, holder: "one", record: repairStatistics },
  { method: "POST", pattern: `${S}/repairs/:id/accept`, holder: "one", record: repairRecord },
  { method: "GET", pattern: `${S}/calibrations/match-standard`, holder: "list", record: standardMatch },
  { method: "GET", pattern: "/device-service/param-instances/device/:deviceCode/purpose-map", holder: "one", record: devicePurposeMap },
  { method: "GET", pattern: `${S}/calibrations/standard-trace`, holder: "one", record: standardTrace },
  { method: "GET", pattern: `${S}/comparison-rules/evaluate`, holder: "one", record: evaluation },
  { method: "POST", pattern: `${S}/ledger-files/upload`, holder: "one", record: ledgerFile },
  { method: "GET", pattern: "/task-service/check-ins/current-status", holder: "one", record: checkInStatus },
  { method: "POST", pattern: "/task-service/check-ins/check-out", holder: "one", record: checkOut },
  { method: "POST", pattern: `${LA}/submit`, holder: "one", record: ledgerSubmission },
  { method: "POST", pattern: `${LA}/void-request`, holder: "one", record: ledgerSubmission },
  { method: "POST", pattern: `${LA}/correct`, holder: "one", record: ledgerSubmission },
  { method: "POST", pattern: `${LA}/context`, holder: "one", record: ledgerContext },
  { method: "POST", pattern: `${LA}/submission`, holder: "one", record: submissionState },
  ...["approve", "reject", "recall", "void"].map((d): AnswerRule => ({ method: "POST", pattern: `${LA}/${d}`, holder: "one", record: ledgerDecision })),
  { method: "POST", pattern: `${LA}/cancel-pending`, holder: "one", record: pendingCancelled },
  { method: "GET", pattern: `${AP}/pending`, holder: "records", record: approval },
  { method: "GET", pattern: `${AP}/submissions`, holder: "records", record: approval },
  { method: "GET", pattern: `${AP}/statistics`, holder: "one", record: approvalStatistics },
  { method: "GET", pattern: `${AP}/:id`, holder: "one", record: approval },
  { method: "GET", pattern: `${AP}/:id/history`, holder: "list", record: approvalHistory },
  { method: "GET", pattern: `${AP}/:id/action-context`, holder: "one", record: ledgerContext },
  ...["approve", "reject", "withdraw", "cancel"].map((a): AnswerRule => ({ method: "POST", pattern: `${AP}/:id/${a}`, holder: "one", record: approval })),
  { method: "POST", pattern: `${AP}/submit`, holder: "one", record: approval },
];
// ==== end of ledgers, approvals and station presence ===========================================

// ---- comparison records and rules ---------------------------------------------------------------

const configurationSnapshot = shape(["deviceProjectId", "configurationVersion", "methodCode", "workflowKind", "referenceRoles", "selectedRange", "experimentKey", "enabled"]);
const comparisonItem = shape(
  ["id", "clientKey", "deviceProjectId", "configurationVersion", "monitoringFactors", "referenceAssignments", "configurationSnapshot"], [],
  { configurationSnapshot },
);
const sourceRef = shape(["sourceType", "sourceId", "versionId"]);
export const comparisonDetail = shape(
  [
    "id", "comparisonRecordId", "comparisonItemId", "deviceProjectId", "monitoringFactors", "detailType", "sequenceNumber", "sourceGroupKey", "measurementTime",
    "measuredValue", "comparisonValue1", "comparisonValue2", "comparisonAverageValue", "comparisonMode", "standardItemNumber", "sampleNumber", "unit", "unitDefinition",
    "flowStartValue", "flowEndValue", "comparisonFlowStartValue", "comparisonFlowEndValue", "flowDurationMinutes", "measuredErrorAbsolute", "measuredErrorPercentage",
    "allowedErrorType", "allowedErrorValue", "allowedErrorUnit", "calculationSnapshot", "screeningDecision", "detailResult", "adoptionReason", "sourceRef", "referenceRef",
    "verificationRef",
  ],
  [],
  { sourceRef, referenceRef: sourceRef, verificationRef: sourceRef },
);
const COMPARISON_RECORD_FIELDS = [
  "id", "recordNumber", "version", "schemaVersion", "comparisonRoundId", "comparisonAt", "comparisonType", "stationCode", "stationName", "deviceCode", "deviceName",
  "serialNumber", "deviceModel", "comparisonPersonnel", "comparisonStartTime", "comparisonEndTime", "attachments", "entryMode", "currentStep", "ledgerStatus",
  "resultStatus", "labResultPending", "approvalScope", "isPassed", "comparisonItems",
];
// the list rows; a single record carries its `details` as well, and a record action answers `replayed`
export const comparisonRecord = shape(COMPARISON_RECORD_FIELDS, ["details", "replayed"], { comparisonItems: comparisonItem, details: comparisonDetail });
// a device's comparison project as the editor context offers it, with the factor's name and unit
const comparisonProject = shape(
  ["deviceProjectId", "configurationVersion", "methodCode", "workflowKind", "referenceRoles", "selectedRange", "experimentKey", "enabled", "monitoringFactors", "factorName", "unit", "configurationSnapshot"],
  [],
  { configurationSnapshot },
);
export const comparisonRule = shape([
  "id", "ruleCode", "ruleName", "comparisonType", "monitoringFactors", "monitoringFactorName", "totalSequences", "minPassedSequences", "errorType", "allowedError",
  "allowedErrorUnit", "ruleScene", "actualSampleThreshold", "thresholdUnit", "basisDocument", "basisClause", "description", "enabled", "ruleSource", "version",
]);
export const comparisonEditorContext = shape(["record", "comparisonItems", "projectRules"], [], {
  record: comparisonRecord,
  comparisonItems: comparisonProject,
  projectRules: shape(["deviceProjectId", "rule"], [], { rule: comparisonRule }),
});
export const comparisonPreflight = shape(["canSubmit", "state", "differences", "target"], [], {
  differences: shape(["path", "message", "expected", "actual"]),
  target: shape(["recordId"]),
});
export const comparisonSubmitted = shape(["id", "version", "ledgerStatus", "replayed"]);
export const creationRequest = shape(["requestState", "requestKey"]);
export const factorSummary = shape(["monitoringFactors", "totalSequenceCount", "passedSequenceCount", "requiredMinPassed", "isPassed", "errorMessage"]);
export const ruleSegment = shape(["sequence", "lowerBound", "upperBound", "errorType", "allowedError", "allowedErrorUnit"]);
export const measurementSource = shape(["sourceType", "sourceId", "versionId", "replayed"]);
const readingCandidate = shape(["key", "time", "rawValue", "value", "unit", "flag", "reason", "historyWarning", "durationMinutes"]);
export const mqttCandidates = shape(["complete", "candidates"], [], { candidates: readingCandidate });
export const referenceDevice = shape(["deviceId", "deviceName", "model", "custodyId", "roles"]);
export const labResultPreview = shape(["monitoringFactors", "sampleNumber", "labValue", "labResultVersion", "status"]);
export const labResultRevision = shape(["recordId", "labResultVersion", "revisions"]);
export const correctionEntry = shape(["version", "ledgerStatus", "operatorName", "operatedAt", "reason"]);

const CR = "/station-service/comparison-records";
const CRULES = "/station-service/comparison-rules";
const COMPARISON_ANSWERS: readonly AnswerRule[] = [
  { method: "GET", pattern: CR, holder: "page", record: comparisonRecord },
  { method: "GET", pattern: `${CR}/:id`, holder: "one", record: comparisonRecord },
  { method: "GET", pattern: `${CR}/:id/details`, holder: "list", record: comparisonDetail },
  { method: "GET", pattern: `${CR}/editor-context`, holder: "one", record: comparisonEditorContext },
  { method: "POST", pattern: `${CR}/local-submit/preflight`, holder: "one", record: comparisonPreflight },
  { method: "POST", pattern: `${CR}/local-submit`, holder: "one", record: comparisonSubmitted },
  { method: "GET", pattern: "/station-service/ledger-creation-requests/comparison-local-submit/:requestId", holder: "one", record: creationRequest },
  ...["confirm-screening", "complete-station", "confirm-lab-data", "reference-device-reset"].map((a): AnswerRule => ({ method: "POST", pattern: `${CR}/:id/${a}`, holder: "one", record: comparisonRecord })),
  { method: "POST", pattern: `${CR}/:id/recalculate`, holder: "one", record: comparisonRecord },
  { method: "GET", pattern: `${CR}/:id/factor-summary`, holder: "list", record: factorSummary },
  { method: "GET", pattern: `${CR}/reference-devices`, holder: "list", record: referenceDevice },
  { method: "GET", pattern: `${CR}/:id/lab-result-previews`, holder: "list", record: labResultPreview },
  { method: "GET", pattern: `${CR}/:id/lab-result-revision`, holder: "one", record: labResultRevision },
  { method: "GET", pattern: `${CR}/:id/correction-history`, holder: "list", record: correctionEntry },
  { method: "POST", pattern: "/station-service/measurement-records", holder: "one", record: measurementSource },
  { method: "POST", pattern: "/station-service/measurement-records/mqtt-candidates", holder: "one", record: mqttCandidates },
  { method: "GET", pattern: CRULES, holder: "page", record: comparisonRule },
  { method: "POST", pattern: CRULES, holder: "one", record: comparisonRule },
  { method: "PUT", pattern: `${CRULES}/:id`, holder: "one", record: comparisonRule },
  { method: "PATCH", pattern: `${CRULES}/:id/enabled`, holder: "one", record: comparisonRule },
  { method: "GET", pattern: `${CRULES}/:id/segments`, holder: "list", record: ruleSegment },
  { method: "PUT", pattern: `${CRULES}/:id/segments`, holder: "list", record: ruleSegment },
];
// ==== end of comparison records ==================================================================

/** How an answer holds its records. */
/** "records": the approval service's pages (`records`, `total`, `current`, `size`, `pages`). */
export type Holder = "one" | "list" | "page" | "records";

export interface AnswerRule {
  method: string;
  /** the route pattern as registered, e.g. "/hj212-service/alerts/records/:id" */
  pattern: string;
  holder: Holder;
  record: Shape;
}

const H = "/hj212-service";
const K = "/knowledge-service";
const N = "/auth-service/notification";

// ---- wastewater treatment ---------------------------------------------------------------------

const TS = "/station-service/treatment/stations/:stationCode";
const TT = "/station-service/treatment";

const treatmentItem = shape([
  "clientKey", "id", "targetType", "targetCode", "unitCode", "deviceCode", "pointCode", "factorCode", "sourceType", "sourceKey", "sourceSnapshot",
  "targetSnapshot", "qualityFlag", "observedAt", "details", "value", "unit", "originalItemId", "correctionAction", "correctionReason",
]);
export const treatmentRecord = shape(
  [
    "id", "recordNumber", "version", "kind", "stationCode", "shiftCode", "observedAt", "windowStart", "windowEnd", "remarks", "attachments", "items",
    "requestId", "processVersionId", "workflowId", "workflowItemId", "pendingEvidenceRefs", "evidenceReplacement", "correctionOf", "correctionReason",
    "correctionItems", "ledgerStatus", "confirmedBy", "createdBy", "handoverTo", "acceptedBy", "entryBusinessDate", "shiftWindowStartAt",
  ],
  [],
  { items: treatmentItem },
);
// the payload is the entry as the page holds it, kept as sent
export const entryDraft = shape([
  "id", "version", "status", "clientDraftId", "baseRecordId", "baseRecordVersion", "businessDate", "shiftCode", "kind", "payload", "committedRecordId",
]);
const processVersion = shape(["id", "version", "name", "stationCode", "effectiveAt", "stages", "units", "edges", "points", "deviceLinks"], [], {
  stages: shape(["code", "name"]),
  units: shape(["code", "name", "stageCode", "kind"]),
  edges: shape(["from", "to", "kind"]),
  points: shape(["code", "name", "unitCode", "kind"]),
  deviceLinks: shape(["deviceCode", "unitCode", "relationType"]),
});
const processTemplate = shape(["id", "name", "version", "enabled", "config"]);
const shift = shape(["id", "version", "stationCode", "code", "name", "startTime", "endTime", "enabled"]);
const inspectionPlan = shape([
  "id", "version", "stationCode", "code", "planCode", "name", "periodType", "shiftCode", "shiftStart", "shiftEnd", "timezone", "items", "enabled",
]);
const sourceBinding = shape([
  "id", "version", "stationCode", "pointCode", "sourceStationCode", "mn", "deviceCode", "factorCode", "unit", "protocolFactor", "scopeKey", "validFrom",
  "validUntil", "enabled",
]);
const backfillRule = shape(["id", "version", "stationCode", "bindingId", "periodMinutes", "windowMinutes", "selection", "dataType", "enabled"]);
const backfillRun = shape(["id", "ruleId", "stationCode", "ruleVersion", "windowStart", "windowEnd", "status", "recordId", "message", "createdAt"]);
const treatmentOverview = shape(["stationName", "metrics", "pendingWorkflows", "abnormalDevices"], [], {
  metrics: shape(["label", "value", "unit", "ledgerStatus", "sourceType", "observedAt"]),
});
const workbenchCategory = shape([
  "kind", "requiredTasks", "completedTasks", "pendingTasks", "drafts", "pendingConfirmation", "pendingAcceptance", "pendingApproval", "archived",
  "pendingEvidence", "abnormal", "failedBackfills",
]);
const workbench = shape(
  ["businessDate", "shiftCode", "windowStart", "windowEnd", "historicalWindows", "missingConfigurations", "processVersionId", "categories", "plannedItems", "drafts"],
  [],
  { categories: workbenchCategory, drafts: entryDraft },
);
const commitAnswer = shape(["record", "draft"], [], { record: treatmentRecord, draft: entryDraft });
const recordVersion = shape(["version", "ledgerStatus", "createdAt", "snapshot"]);
const maintenanceLink = shape(["exceptionId", "exceptionNumber", "repairId"]);
const handoverReceiver = shape(["userCode", "realName"]);
const planProject = shape(["projectCode", "projectName", "requiredLedgerKind"]);
const timelineEntry = shape(["type", "id", "recordNumber", "kind", "ledgerStatus", "occurredAt", "repairId"]);
const treatmentSummary = shape(["overlapExcluded", "partialWindowExcluded", "groups"], [], {
  groups: shape(["kind", "targetCode", "dimension", "meterCode", "meterScope", "amount", "unit", "itemCount"]),
});
const waterCandidate = shape([
  "candidateId", "pointCode", "deviceCode", "factorCode", "value", "unit", "dataTime", "mn", "flag", "manualEligible", "alreadyImported", "importedRecordId",
  "qualityReason",
]);
const labCandidate = shape([
  "candidateId", "pointCode", "deviceCode", "factorCode", "value", "unit", "measuredAt", "recordNumber", "resultVersion", "manualEligible", "alreadyImported",
  "importedRecordId", "ineligibleReason", "method",
]);
const importCheck = shape(["candidateId", "eligible", "reason"]);

const monitoringFactor = shape(["factorCode", "factorName", "unit", "factorType", "enabled"]);

const TREATMENT_ANSWERS: AnswerRule[] = [
  { method: "GET", pattern: "/station-service/monitoring-factors", holder: "list", record: monitoringFactor },
  { method: "GET", pattern: `${TS}/overview`, holder: "one", record: treatmentOverview },
  { method: "GET", pattern: `${TS}/process`, holder: "one", record: processVersion },
  { method: "POST", pattern: `${TS}/process`, holder: "one", record: processVersion },
  { method: "GET", pattern: `${TS}/process/history`, holder: "list", record: processVersion },
  { method: "GET", pattern: `${TT}/templates`, holder: "list", record: processTemplate },
  { method: "POST", pattern: `${TT}/templates`, holder: "one", record: processTemplate },
  { method: "PUT", pattern: `${TT}/templates/:id`, holder: "one", record: processTemplate },
  { method: "GET", pattern: `${TS}/workbench`, holder: "one", record: workbench },
  { method: "GET", pattern: `${TS}/entry-drafts`, holder: "list", record: entryDraft },
  { method: "GET", pattern: `${TS}/entry-drafts/:id`, holder: "one", record: entryDraft },
  { method: "POST", pattern: `${TS}/entry-drafts`, holder: "one", record: entryDraft },
  { method: "PUT", pattern: `${TS}/entry-drafts/:id`, holder: "one", record: entryDraft },
  { method: "POST", pattern: `${TS}/entry-drafts/:id/commit`, holder: "one", record: commitAnswer },
  { method: "POST", pattern: `${TS}/entry-drafts/:id/discard`, holder: "one", record: entryDraft },
  { method: "GET", pattern: `${TS}/records`, holder: "page", record: treatmentRecord },
  { method: "GET", pattern: `${TS}/records/:id`, holder: "one", record: treatmentRecord },
  { method: "POST", pattern: `${TS}/records/:id/:action`, holder: "one", record: treatmentRecord },
  { method: "GET", pattern: `${TS}/records/:id/history`, holder: "list", record: recordVersion },
  { method: "POST", pattern: `${TS}/records/:id/approval-context`, holder: "one", record: shape(["approvalId"]) },
  { method: "GET", pattern: `${TS}/items/:itemId/record`, holder: "one", record: treatmentRecord },
  { method: "GET", pattern: `${TS}/items/:itemId/maintenance`, holder: "one", record: maintenanceLink },
  { method: "POST", pattern: `${TS}/items/:itemId/maintenance`, holder: "one", record: maintenanceLink },
  { method: "GET", pattern: `${TS}/handover-receivers`, holder: "list", record: handoverReceiver },
  { method: "GET", pattern: `${TS}/plan-projects`, holder: "list", record: planProject },
  { method: "GET", pattern: `${TS}/timeline`, holder: "list", record: timelineEntry },
  { method: "GET", pattern: `${TS}/summary`, holder: "one", record: treatmentSummary },
  { method: "GET", pattern: `${TS}/shifts`, holder: "list", record: shift },
  { method: "POST", pattern: `${TS}/shifts`, holder: "one", record: shift },
  { method: "PUT", pattern: `${TS}/shifts/:id`, holder: "one", record: shift },
  { method: "GET", pattern: `${TS}/inspection-plans`, holder: "list", record: inspectionPlan },
  { method: "POST", pattern: `${TS}/inspection-plans`, holder: "one", record: inspectionPlan },
  { method: "PUT", pattern: `${TS}/inspection-plans/:id`, holder: "one", record: inspectionPlan },
  { method: "GET", pattern: `${TT}/source-bindings`, holder: "list", record: sourceBinding },
  { method: "POST", pattern: `${TT}/source-bindings`, holder: "one", record: sourceBinding },
  { method: "PUT", pattern: `${TT}/source-bindings/:id`, holder: "one", record: sourceBinding },
  { method: "GET", pattern: `${TT}/backfill-rules`, holder: "list", record: backfillRule },
  { method: "POST", pattern: `${TT}/backfill-rules`, holder: "one", record: backfillRule },
  { method: "PUT", pattern: `${TT}/backfill-rules/:id`, holder: "one", record: backfillRule },
  { method: "POST", pattern: `${TT}/backfill-rules/:id/run`, holder: "one", record: backfillRun },
  { method: "GET", pattern: `${TT}/backfill-runs`, holder: "list", record: backfillRun },
  { method: "POST", pattern: `${TT}/backfill-runs/:id/retry`, holder: "one", record: backfillRun },
  { method: "GET", pattern: `${TT}/water-candidates`, holder: "list", record: waterCandidate },
  { method: "GET", pattern: `${TT}/lab-candidates`, holder: "list", record: labCandidate },
  { method: "POST", pattern: `${TT}/water-candidates/import`, holder: "list", record: importCheck },
  { method: "POST", pattern: `${TT}/lab-candidates/import`, holder: "list", record: importCheck },
];

// ---- consumable replacement, laboratory and device custody ----------------------------------------

// one replacement ledger entry, as the replacement list shows it
export const replacementRecord = shape([
  "id", "itemNumber", "consumableCode", "consumableName", "consumableType", "stationCode", "stationName", "deviceCode", "deviceName",
  "replacementTime", "replacementReason", "operatorName", "operatorId", "usagePurpose", "remarks", "createTime",
]);

const materialLine = shape(["itemNumber", "materialName", "materialCode", "unit", "role", "theoreticalUsage", "actualUsage"]);
export const cancellation = shape(["id", "preparationId", "mode", "reason", "evidence", "status", "requestedBy", "requestTime", "reviewer", "reviewReason", "reviewTime"]);
export const preparationRecord = shape(
  [
    "id", "version", "preparationNumber", "consumableType", "targetType", "consumableCode", "consumableName", "itemNumber", "monitoringFactors",
    "actualParameter", "parameterUnit", "targetParameter", "preparationDate", "preparationTime", "preparer", "preparerName", "labCode", "labName",
    "storageLocation", "preparationMethod", "preparationFormula", "preparationQuantity", "theoreticalQuantity", "actualQuantity", "lossRate",
    "shelfLifeAfterPreparation", "shelfLifeAfterOpening", "calculatedExpiryDate", "qualityCheckResult", "status", "remarks", "materials",
    "sourceSolutionNumber", "cancellations",
  ],
  // a dilution's figures as they were sent
  ["sourceParameter", "targetProductVolume", "diluentItemNumber", "sourceActualUsage", "diluentActualUsage"],
  { materials: materialLine, cancellations: cancellation },
);
export const rawMaterialBottle = shape(["id", "itemNumber", "materialName", "materialCode", "labCode", "qualityStatus", "status", "availableQuantity", "packageUnit", "expiryDate"]);
export const stockSolution = shape([
  "id", "solutionNumber", "solutionName", "solutionType", "labCode", "status", "qualityStatus", "availableQuantity", "packageUnit", "concentration",
  "concentrationUnit", "monitoringFactors", "expiryDate",
]);
const writeAnswer = shape(["id", "preparationNumber"]);
export const preparationTrace = shape(["preparationNumber", "materials", "sourceSolution", "cancellations"], [], { materials: materialLine, sourceSolution: stockSolution, cancellations: cancellation });

export const awaitingSample = shape(["id", "sampleCode", "sampleName", "stationCode", "stationName", "factors", "sentAt", "receiverLabCode", "validUntil"]);
export const labSampleView = shape([...awaitingSample.fields, "labCode", "receivedAt", "bottlePlanVersion"]);
export const sampleRetain = shape(["id", "sampleCode", "sampleName", "status", "location", "deadline", "disposalTime", "disposalReason"]);
export const sharingRule = shape(["id", "labCode", "name", "purpose", "factors", "container", "preservation", "methodBasis", "minVolumeUl", "holdHours", "enabled"]);
const measurementDetail = shape(["monitoringFactors", "deviceCode", "deviceName", "detectionMethod", "measurementValue1", "measurementValue2", "averageValue", "unit"]);
export const measurementCorrection = shape(
  ["id", "reason", "details", "description", "status", "requestedBy", "requestTime", "reviewer", "reviewComment", "reviewTime"],
  [],
  { details: measurementDetail },
);

export const measurementRecord = shape(
  [
    "id", "version", "recordNumber", "sampleNumber", "sampleName", "stationCode", "stationName", "labCode", "labName", "source", "comparisonRecordId",
    "operator", "ledgerStatus", "description", "attachments", "approvalSubmissionKey", "approvalId", "correctionId", "details",
  ],
  [],
  { details: measurementDetail },
);
const aliquot = shape(["factor", "volumeMl", "confirmedBy", "confirmedAt"]);

export const custodyRecord = shape([
  "id", "version", "mode", "status", "borrower", "borrowerName", "purpose", "labCode", "expectedReturnAt", "returnCondition", "returnPhotos",
  "issuePhotos", "acceptancePhotos", "issueNote", "returnNote", "acceptanceNote", "requestedAt", "usageStartedAt", "usageEndedAt", "returnCompletedAt",
]);
export const custodyDevice = shape(
  [
    "deviceId", "deviceVersion", "deviceName", "model", "labCode", "labName", "custodyMode", "availability", "calibrationCertificate", "calibrationValidUntil",
    "canRequest", "canIssue", "canCancel", "canReturn", "canReceive", "canRejectReturn", "canRegister", "canReturnRegister", "canManagePolicy",
    "active", "lastPersonalCustody",
  ],
  ["history"],
  { active: custodyRecord, lastPersonalCustody: custodyRecord, history: custodyRecord },
);

const LAB = "/lab-service";
const LM = `${LAB}/lab-measurement-records`;
const LAB_ANSWERS: readonly AnswerRule[] = [
  { method: "GET", pattern: "/consumable-service/replacement-records", holder: "page", record: replacementRecord },
  { method: "GET", pattern: `${LAB}/labs`, holder: "list", record: shape(["labCode", "labName"]) },
  { method: "GET", pattern: `${LAB}/preparations`, holder: "page", record: preparationRecord },
  { method: "GET", pattern: `${LAB}/preparations/:id`, holder: "one", record: preparationRecord },
  { method: "GET", pattern: `${LAB}/preparations/number/:number`, holder: "one", record: preparationRecord },
  { method: "GET", pattern: `${LAB}/preparations/trace/:number`, holder: "one", record: preparationTrace },
  { method: "POST", pattern: `${LAB}/preparations`, holder: "one", record: writeAnswer },
  { method: "POST", pattern: `${LAB}/preparations/dilution`, holder: "one", record: writeAnswer },
  { method: "POST", pattern: `${LAB}/preparations/from-formula`, holder: "one", record: writeAnswer },
  { method: "POST", pattern: `${LAB}/preparations/:id/quality-check`, holder: "one", record: preparationRecord },
  { method: "POST", pattern: `${LAB}/preparations/:id/cancellations`, holder: "one", record: cancellation },
  { method: "POST", pattern: `${LAB}/preparations/:id/cancellations/:cid/review`, holder: "one", record: cancellation },
  { method: "GET", pattern: `${LAB}/raw-materials/inventory`, holder: "page", record: rawMaterialBottle },
  { method: "GET", pattern: `${LAB}/stock-solutions`, holder: "page", record: stockSolution },
  { method: "GET", pattern: `${S}/manual-sampling-records/awaiting-receive`, holder: "page", record: awaitingSample },
  { method: "GET", pattern: `${LAB}/manual-sampling-records/lookup`, holder: "one", record: labSampleView },
  { method: "GET", pattern: `${LAB}/manual-sampling-records/received`, holder: "list", record: labSampleView },
  { method: "GET", pattern: `${LAB}/sample-retains`, holder: "page", record: sampleRetain },
  { method: "POST", pattern: `${LAB}/manual-sampling-records/:sampleCode/retain`, holder: "one", record: sampleRetain },
  { method: "POST", pattern: `${LAB}/manual-sampling-records/:sampleCode/dispose-retain`, holder: "one", record: sampleRetain },
  { method: "GET", pattern: `${LAB}/sample-sharing-rules`, holder: "list", record: sharingRule },
  { method: "POST", pattern: `${LAB}/sample-sharing-rules`, holder: "one", record: sharingRule },
  { method: "GET", pattern: LM, holder: "page", record: measurementRecord },
  { method: "POST", pattern: LM, holder: "one", record: shape(["id", "version"]) },
  { method: "PUT", pattern: `${LM}/:id`, holder: "one", record: shape(["id", "version"]) },
  { method: "GET", pattern: `${LM}/:id`, holder: "one", record: measurementRecord },
  { method: "GET", pattern: `${LM}/by-sample/:sampleNumber`, holder: "list", record: measurementRecord },
  { method: "GET", pattern: `${LM}/station-options`, holder: "list", record: shape(["stationCode", "stationName"]) },
  { method: "GET", pattern: `${LM}/:id/aliquots`, holder: "list", record: aliquot },
  { method: "GET", pattern: `${LM}/:id/corrections`, holder: "list", record: measurementCorrection },
  { method: "POST", pattern: `${LM}/:id/corrections`, holder: "one", record: measurementCorrection },
  { method: "POST", pattern: `${LM}/:id/corrections/approve`, holder: "one", record: measurementCorrection },
  { method: "POST", pattern: `${LM}/:id/corrections/reject`, holder: "one", record: measurementCorrection },
  { method: "POST", pattern: `${LM}/:id/aliquots`, holder: "one", record: aliquot },
  ...["submit", "approve", "reject", "recall"].map((a): AnswerRule => ({ method: "POST", pattern: `${LAB}/lab-measurement-approvals/:id/${a}`, holder: "one", record: measurementRecord })),
  { method: "GET", pattern: `${LAB}/device-custody/pool`, holder: "list", record: custodyDevice },
  { method: "GET", pattern: `${LAB}/device-custody/devices/:deviceId`, holder: "one", record: custodyDevice },
  { method: "POST", pattern: `${LAB}/device-custody/devices/:deviceId/:action`, holder: "one", record: shape(["deviceId", "custody"], [], { custody: custodyRecord }) },
  { method: "POST", pattern: `${LAB}/device-custody/devices/:deviceId/policy`, holder: "one", record: shape(["deviceId", "deviceVersion", "custodyMode"]) },
];

export const ANSWERS: readonly AnswerRule[] = [
  ...HOME_CARD_ANSWERS,
  ...KNOWLEDGE_CENTRE_ANSWERS,
  ...ACCOUNT_ANSWERS,
  ...DEVICE_ANSWERS,
  ...RECORD_ANSWERS,
  ...TASK_ANSWERS,
  ...CONTRACT_ANSWERS,
  ...(["public", "mine", "admin"] as const).flatMap((scope): AnswerRule[] => [
    { method: "GET", pattern: `${K}/${scope}/resources`, holder: "page", record: resource },
    { method: "GET", pattern: `${K}/${scope}/resources/:id`, holder: "one", record: resource },
  ]),
  { method: "POST", pattern: `${K}/mine/resources`, holder: "one", record: resource },
  { method: "PUT", pattern: `${K}/mine/resources/:id`, holder: "one", record: resource },
  { method: "POST", pattern: `${K}/mine/resources/:id/:action`, holder: "one", record: resource },
  { method: "POST", pattern: `${K}/admin/resources`, holder: "one", record: resource },
  { method: "PUT", pattern: `${K}/admin/resources/:id`, holder: "one", record: resource },
  { method: "POST", pattern: `${K}/admin/resources/:id/:action`, holder: "one", record: resource },
  { method: "GET", pattern: `${K}/public/topics`, holder: "page", record: topic },
  { method: "GET", pattern: `${K}/mine/topics`, holder: "page", record: topic },
  { method: "GET", pattern: `${K}/admin/topics`, holder: "page", record: topic },
  { method: "GET", pattern: `${K}/public/topics/:id`, holder: "one", record: topic },
  { method: "POST", pattern: `${K}/topics`, holder: "one", record: topic },
  { method: "PUT", pattern: `${K}/mine/topics/:id`, holder: "one", record: topic },
  { method: "PUT", pattern: `${K}/admin/topics/:id`, holder: "one", record: topic },
  { method: "POST", pattern: `${K}/admin/topics/:id/review`, holder: "one", record: topic },
  { method: "GET", pattern: `${K}/public/topics/:id/replies`, holder: "page", record: reply },
  { method: "GET", pattern: `${K}/mine/replies`, holder: "page", record: reply },
  { method: "GET", pattern: `${K}/admin/replies`, holder: "page", record: reply },
  { method: "POST", pattern: `${K}/topics/:id/replies`, holder: "one", record: reply },
  { method: "PUT", pattern: `${K}/admin/replies/:id`, holder: "one", record: reply },
  { method: "POST", pattern: `${K}/admin/replies/:id/review`, holder: "one", record: reply },
  { method: "GET", pattern: `${K}/mine/files`, holder: "page", record: knowledgeFile },
  { method: "POST", pattern: `${K}/mine/files`, holder: "one", record: knowledgeFile },
  { method: "POST", pattern: `${K}/admin/files`, holder: "one", record: knowledgeFile },
  { method: "GET", pattern: `${K}/mine/files/:id/status`, holder: "one", record: knowledgeFile },
  { method: "GET", pattern: `${K}/admin/files/:id/status`, holder: "one", record: knowledgeFile },
  { method: "POST", pattern: `${K}/mine/files/:id/retry`, holder: "one", record: knowledgeFile },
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
  { method: "GET", pattern: `${H}/station-mn-binding/station/:stationCode/bindings`, holder: "list", record: mnBindingRow },
  { method: "POST", pattern: `${H}/station-mn-binding/create`, holder: "one", record: mnBindingRow },
  { method: "PUT", pattern: `${H}/station-mn-binding/mn/:mn`, holder: "one", record: mnBindingRow },
  { method: "GET", pattern: `${H}/station-mn-binding/mn/:mn/assignment-options`, holder: "one", record: assignmentOptions },
  { method: "POST", pattern: `${H}/station-mn-binding/mn/:mn/assign`, holder: "one", record: mnBindingRow },
  { method: "GET", pattern: `${H}/time-range-data`, holder: "one", record: timeRangeAnswer },
  { method: "GET", pattern: `${H}/latest-realtime`, holder: "list", record: packet },
  { method: "GET", pattern: `${H}/latest`, holder: "list", record: packet },
  { method: "GET", pattern: `${H}/factor-timeseries`, holder: "list", record: packet },
  { method: "GET", pattern: `${H}/original-monitoring`, holder: "page", record: originalRecord },
  { method: "GET", pattern: `${H}/raw-messages`, holder: "page", record: rawMessage },
  { method: "GET", pattern: `${H}/instruments`, holder: "list", record: instrument },
  { method: "GET", pattern: `${H}/device-inventory`, holder: "list", record: accessEnd },
  { method: "GET", pattern: `${H}/device-provisioning`, holder: "list", record: accessApplication },
  { method: "POST", pattern: `${H}/device-provisioning`, holder: "one", record: accessApplication },
  { method: "GET", pattern: `${H}/connection-tests`, holder: "list", record: accessRecord },
  { method: "GET", pattern: "/task-service/workflows", holder: "page", record: workOrder },
  { method: "GET", pattern: "/task-service/workflows/:id", holder: "one", record: workOrder },
  { method: "GET", pattern: "/station-service/stations/simple", holder: "list", record: stationOption },
  { method: "GET", pattern: "/station-service/stations", holder: "page", record: station },
  { method: "GET", pattern: "/station-service/stations/details/:stationCode", holder: "one", record: station },
  { method: "GET", pattern: "/station-service/stations/:id", holder: "one", record: station },
  { method: "POST", pattern: "/station-service/stations", holder: "one", record: station },
  { method: "PUT", pattern: "/station-service/stations/:id", holder: "one", record: station },
  { method: "PUT", pattern: "/station-service/stations/:id/status", holder: "one", record: station },
  { method: "PUT", pattern: "/station-service/stations/:id/toggle-status", holder: "one", record: station },
  { method: "PUT", pattern: "/station-service/stations/:id/restore", holder: "one", record: station },
  { method: "GET", pattern: "/device-service/devices", holder: "page", record: device },
  { method: "GET", pattern: "/device-service/devices/search", holder: "page", record: device },
  { method: "GET", pattern: "/device-service/devices/station/:stationCode", holder: "list", record: device },
  { method: "GET", pattern: "/device-service/devices/code/:deviceCode", holder: "one", record: device },
  { method: "GET", pattern: "/device-service/devices/:id", holder: "one", record: device },
  { method: "POST", pattern: "/device-service/devices", holder: "one", record: device },
  { method: "PUT", pattern: "/device-service/devices/:id", holder: "one", record: device },
  { method: "GET", pattern: "/station-service/dashboard/overview", holder: "one", record: stationOverview },
  { method: "GET", pattern: "/auth-service/org-switch/current-user-orgs", holder: "one", record: organisationList },
  { method: "GET", pattern: `${N}/user`, holder: "page", record: notification },
  { method: "GET", pattern: `${N}/user/:id`, holder: "one", record: notification },
  { method: "GET", pattern: `${N}/user/statistics`, holder: "one", record: notificationStatistics },
  { method: "GET", pattern: `${N}/preferences/:userCode`, holder: "one", record: notificationPreferences },
  { method: "PUT", pattern: `${N}/preferences/:userCode`, holder: "one", record: notificationPreferences },
  { method: "POST", pattern: `${N}/preferences/:userCode/reset`, holder: "one", record: notificationPreferences },
  ...LEDGER_ANSWERS,
  ...TREATMENT_ANSWERS,
  ...COMPARISON_ANSWERS,
  ...LAB_ANSWERS,
];
