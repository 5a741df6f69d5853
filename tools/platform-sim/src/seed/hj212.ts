// HJ 212 monitoring data of the simulated platform: the factors each kind of station
// reports, deterministic packets of every data type, CN2013 records, raw frames, and the
// state of export jobs, sent commands, alert handling, rules and recipients.
import { beijingText } from "../core/clock.js";
import type { Data, Device, MnBinding, Station } from "./data.js";

export const MINUTE = 60_000;
export const HOUR = 3_600_000;
export const DAY = 86_400_000;
const BEIJING = 8 * HOUR;

export interface FactorDef {
  code: string;
  business: string;
  name: string;
  unit: string | null;
  /** "DIMENSIONLESS" when `unit` is null, unless the unit is still to be configured. */
  unitStatus: "KNOWN" | "DIMENSIONLESS" | "UNSPECIFIED";
  base: number;
  spread: number;
  couUnit?: string;
  analyser?: boolean;
}

const f = (code: string, business: string, name: string, unit: string | null, base: number, spread: number, extra: Partial<FactorDef> = {}): FactorDef => ({
  code, business, name, unit, unitStatus: unit ? "KNOWN" : "DIMENSIONLESS", base, spread, ...extra,
});

export const WATER_FACTORS: FactorDef[] = [
  f("w01018", "COD", "化学需氧量", "mg/L", 32, 12, { couUnit: "kg", analyser: true }),
  f("w21003", "NH3N", "氨氮", "mg/L", 2.1, 1.5, { couUnit: "kg", analyser: true }),
  f("w21011", "TP", "总磷", "mg/L", 0.28, 0.15, { couUnit: "kg", analyser: true }),
  f("w01001", "PH", "pH值", null, 7.2, 0.5),
  // Temperature is identified but its unit is not configured yet on this platform.
  f("w01010", "WT", "水温", null, 18, 4, { unitStatus: "UNSPECIFIED" }),
  f("w00000", "FLOW", "废水流量", "L/s", 12, 5, { couUnit: "m³" }),
];

export const GAS_FACTORS: FactorDef[] = [
  f("a21026", "SO2", "二氧化硫", "mg/m³", 120, 60, { couUnit: "kg", analyser: true }),
  f("a21002", "NOX", "氮氧化物", "mg/m³", 85, 30, { couUnit: "kg", analyser: true }),
  f("a34013", "DUST", "颗粒物", "mg/m³", 6, 3, { couUnit: "kg", analyser: true }),
  f("a19001", "O2", "氧含量", "%", 9, 2),
  f("a00000", "FLOW", "废气流量", "m³/h", 52000, 8000, { couUnit: "m³" }),
];

export function factorsOf(station: Station | undefined): FactorDef[] {
  return station?.stationType === "GAS" ? GAS_FACTORS : WATER_FACTORS;
}

export function factorByCode(code: string): FactorDef | undefined {
  return [...WATER_FACTORS, ...GAS_FACTORS].find((x) => x.code === code || x.business === code);
}

// ---- reporting channels of instruments -------------------------------------------------------

// What the acquisition unit reports for each instrument model: an analyser reports on the
// channel of its factor ("factor:" and the source code), a multi-factor system on one channel
// per factor, auxiliary equipment on a unit channel. Devices of other models are not reported.
const MODEL_CHANNELS: Record<string, string[]> = {
  "CODmax plus sc": ["factor:w01018"],
  "Amtax sc": ["factor:w21003"],
  "TP-4000": ["factor:w21011"],
  "CEMS-2000B": ["factor:a21026", "factor:a21002", "factor:a34013"],
  AS950: ["unit:sampler"],
};

export function reportingChannels(device: Device): string[] {
  return MODEL_CHANNELS[device.model] ?? [];
}

// The Jiaxing COD analyser was reported again under a new instrument number after a firmware
// update; both rows are still current, so when the present association began cannot be told.
export const REREPORTED_DEVICES = new Set(["DEV-00008"]);

// ---- data types ------------------------------------------------------------------------

export interface TypeDef {
  ms: number;
  cn: string;
  /** Grid offset so that daily records fall on Beijing midnight. */
  offset: number;
}

export const TYPES: Record<string, TypeDef> = {
  REALTIME: { ms: MINUTE, cn: "2011", offset: 0 },
  MINUTE: { ms: 10 * MINUTE, cn: "2051", offset: 0 },
  HOURLY: { ms: HOUR, cn: "2061", offset: 0 },
  DAILY: { ms: DAY, cn: "2031", offset: -BEIJING },
  STATUS: { ms: HOUR, cn: "3020", offset: 0 },
  CHECK: { ms: 4 * HOUR, cn: "3090", offset: 0 },
};
// Older names still accepted by the service.
export const TYPE_ALIASES: Record<string, string> = { HOUR: "HOURLY", DAY: "DAILY" };

/** The record instants of a type inside [start, end], newest first. */
export function gridTimes(type: TypeDef, start: number, end: number): { first: number; last: number; count: number } {
  const first = Math.ceil((start - type.offset) / type.ms) * type.ms + type.offset;
  const last = Math.floor((end - type.offset) / type.ms) * type.ms + type.offset;
  const count = last >= first ? Math.round((last - first) / type.ms) + 1 : 0;
  return { first, last, count };
}

// ---- values --------------------------------------------------------------------------------

function hash(text: string): number {
  let h = 2166136261;
  for (const ch of text) h = Math.imul(h ^ ch.charCodeAt(0), 16777619);
  return h >>> 0;
}

/** Deterministic pseudo-measurement of an MN's factor at an instant. */
export function measured(mn: string, factor: FactorDef, t: number): number {
  const h = hash(`${mn}|${factor.code}|${Math.floor(t / MINUTE)}`);
  const wave = Math.sin(t / HOUR / 3) * 0.5 + (h % 1000) / 2000;
  const v = factor.base + factor.spread * (wave - 0.5);
  return Math.round(v * 100) / 100;
}

/** The data flag as the analyser reported it: mostly N, sometimes maintenance, calibration, faults or odd texts. */
export function reportedFlag(mn: string, factor: FactorDef, t: number): string {
  const r = hash(`flag|${mn}|${factor.code}|${Math.floor(t / MINUTE)}`) % 100;
  if (r < 84) return "N";
  if (r < 87) return "n&&"; // some acquisition units append the segment terminator
  if (r < 91) return "M";
  if (r < 94) return "C";
  if (r < 96) return "D";
  if (r < 98) return "T";
  return "X";
}

const unitOf = (factor: FactorDef) =>
  factor.unitStatus === "KNOWN" ? { symbol: factor.unit, status: "KNOWN" } : { symbol: null, status: factor.unitStatus };

const protocolOf = (b: MnBinding) => b.protocolVersion.replace("-", "_");

// MNs whose acquisition units still send the older packet form (factors keyed by code).
export const LEGACY_MNS = new Set(["32041200000004"]);

function indexOf(type: TypeDef, t: number): number {
  return Math.round((t - type.offset) / type.ms);
}

function item(b: MnBinding, factor: FactorDef, values: Record<string, unknown>, units: Record<string, unknown>, valueTypes: Record<string, string>, extra: Record<string, unknown> = {}) {
  const configured = factor.unitStatus !== "UNSPECIFIED";
  return {
    catalogKey: `catalog:${factor.business}`, businessKey: factor.business, monitoringFactors: factor.business, sourceCode: factor.code,
    instanceKey: `${b.mnNumber}:${factor.code}:1`, factorName: factor.name, values, units, valueTypes,
    metadataStatus: configured ? "RESOLVED" : "CONFIGURATION_REQUIRED", bindingStatus: "BOUND",
    resolutionStatus: configured ? "RESOLVED" : "PENDING", ...extra,
  };
}

/** One packet of a data type for an MN at a grid instant. */
export function packetAt(b: MnBinding, station: Station | undefined, typeName: string, t: number): Record<string, unknown> {
  const type = TYPES[typeName];
  const n = indexOf(type, t);
  const factors = factorsOf(station);
  const head = {
    id: `${b.mnNumber}-${typeName}-${n}`, mnNumber: b.mnNumber,
    dataType: typeName, protocolVersion: protocolOf(b), dataTime: beijingText(t), qnTime: beijingText(t + 2000), createdAt: beijingText(t + 5000),
    systemType: station?.stationType === "GAS" ? "31" : "32", rawMessageId: `RM-${type.cn}-${b.mnNumber.slice(-6)}-${n}`,
    dictionaryRevision: 3, sampleDictionaryRevision: 1,
  };

  if (LEGACY_MNS.has(b.mnNumber)) {
    const legacy: Record<string, unknown> = {};
    for (const factor of factors.filter((x) => x.analyser || x.business === "PH")) {
      const v = measured(b.mnNumber, factor, t);
      const entry: Record<string, unknown> = { factorName: factor.name, flag: reportedFlag(b.mnNumber, factor, t) };
      if (typeName === "REALTIME" || typeName === "STATUS") entry.rtd = v;
      else if (typeName === "CHECK") Object.assign(entry, { samplerd: v, standardvalue: factor.base, resulttype: 1 });
      else Object.assign(entry, { avg: v, min: Math.round(v * 90) / 100, max: Math.round(v * 110) / 100 });
      if (factor.unit) entry.unit = factor.unit;
      legacy[factor.code] = entry;
    }
    return { ...head, metadataIssues: [], factors: legacy };
  }

  const issues: unknown[] = [];
  const items = [];
  for (const factor of factors) {
    const v = measured(b.mnNumber, factor, t);
    const flag = reportedFlag(b.mnNumber, factor, t);
    const unit = unitOf(factor);
    if (typeName === "STATUS") {
      if (!factor.analyser) continue;
      const rs = flag === "D" ? 2 : flag === "M" ? 3 : 1;
      items.push(item(b, factor, { rs, rt: Math.round((n % 24) * 10 + 3) / 10, i12001: String(rs === 1 ? 0 : rs), flag: "N" },
        { rt: { symbol: "h", status: "KNOWN" } }, { rs: "ENUM", rt: "NUMBER", i12001: "ENUM", flag: "ENUM" }));
      continue;
    }
    if (typeName === "CHECK") {
      if (!factor.analyser) continue;
      const standard = Math.round(factor.base * 100) / 100;
      const reading = Math.round(standard * (0.95 + (hash(`chk|${b.mnNumber}|${factor.code}|${n}`) % 100) / 1000) * 100) / 100;
      const pass = Math.abs(reading - standard) / standard <= 0.1 ? 1 : 0;
      items.push(item(b, factor, { samplerd: reading, standardvalue: standard, resulttype: n % 11 === 0 ? "" : pass, flag: "N" },
        { samplerd: unit, standardvalue: unit }, { samplerd: "NUMBER", standardvalue: "NUMBER", resulttype: "ENUM", flag: "ENUM" }));
      continue;
    }
    const values: Record<string, unknown> = { flag };
    const units: Record<string, unknown> = {};
    const valueTypes: Record<string, string> = { flag: "ENUM" };
    let factorUnit: Record<string, unknown> = unit;
    let scale = 1;
    const extra: Record<string, unknown> = {};
    // Total phosphorus is now and then reported in µg/L by a reconfigured analyser.
    if (factor.business === "TP" && n % 5 === 0) {
      factorUnit = { symbol: "µg/L", status: "KNOWN" };
      scale = 1000;
    }
    if (factor.business === "TP" && n % 9 === 0) {
      extra.metadataStatus = "CONFLICT";
      extra.conflictingFields = ["unit"];
      extra.resolutionStatus = "CONFLICT";
      issues.push({ sourceCode: factor.code, issue: "UNIT_CONFLICT", message: "来源单位与目录单位不一致" });
    }
    const fields = typeName === "REALTIME" ? ["rtd"] : ["avg", "min", "max"];
    for (const k of fields) {
      const raw = k === "min" ? v * 0.9 : k === "max" ? v * 1.1 : v;
      values[k] = Math.round(raw * scale * 100) / 100;
      units[k] = factorUnit;
      valueTypes[k] = "NUMBER";
    }
    if (typeName === "REALTIME" && station?.stationType === "GAS" && factor.analyser) {
      values.zsrtd = Math.round(v * 1.18 * 100) / 100;
      units.zsrtd = factorUnit;
      valueTypes.zsrtd = "NUMBER";
    }
    if (typeName !== "REALTIME" && factor.couUnit) {
      const seconds = TYPES[typeName].ms / 1000;
      values.cou = Math.round(v * seconds * (factor.business === "FLOW" ? 0.001 : 0.00001) * 1000) / 1000;
      units.cou = { symbol: factor.couUnit, status: "KNOWN" };
      valueTypes.cou = "NUMBER";
    }
    if (typeName === "REALTIME" && factor.business === "COD") {
      values.i13007 = "165";
      valueTypes.i13007 = "TEXT";
    }
    items.push(item(b, factor, values, units, valueTypes, extra));
  }
  return { ...head, metadataIssues: issues, factorItems: items };
}

/** Normalised flag code of a reported flag (trailing "&" removed, canonical case). */
export function normalizeFlag(value: unknown): string {
  const text = String(value ?? "").trim().replace(/&+$/, "").trim();
  const codes = ["N", "D", "C", "M", "T", "Td", "St", "Stc", "Sth", "Sd", "B", "F", "Sr"];
  return codes.find((c) => c.toLowerCase() === text.toLowerCase()) ?? text;
}

export function packetFlags(packet: Record<string, unknown>): string[] {
  const out: string[] = [];
  if (Array.isArray(packet.factorItems)) {
    for (const it of packet.factorItems as Record<string, unknown>[]) out.push(normalizeFlag((it.values as Record<string, unknown>)?.flag));
  } else if (packet.factors && typeof packet.factors === "object") {
    for (const it of Object.values(packet.factors as Record<string, Record<string, unknown>>)) out.push(normalizeFlag(it.flag));
  }
  return out;
}

// ---- CN2013 original monitoring records ----------------------------------------------------

export const ORIGINAL_INTERVAL = 4 * HOUR;

export function originalRecords(b: MnBinding, station: Station | undefined, start: number, end: number): Record<string, unknown>[] {
  const out: Record<string, unknown>[] = [];
  const type = { ms: ORIGINAL_INTERVAL, cn: "2013", offset: 0 };
  const { first, last } = gridTimes(type, start, end);
  for (let t = last; t >= first; t -= ORIGINAL_INTERVAL) {
    if (t >= end) continue; // the end is not included
    for (const factor of factorsOf(station).filter((x) => x.analyser)) {
      const v = measured(b.mnNumber, factor, t + 7);
      const n = indexOf(type, t);
      out.push({
        id: `${b.mnNumber}-2013-${factor.code}-${n}`, mnNumber: b.mnNumber, dataTime: beijingText(t), factorCode: factor.business, sourceCode: factor.code,
        factorName: factor.name, monitoringValue: v, valueField: "rtd", units: { rtd: unitOf(factor) }, valueTypes: { rtd: "NUMBER" }, metadataStatus: "RESOLVED",
        sampleTime: beijingText(t - 40 * MINUTE), completeTime: beijingText(t - 5 * MINUTE), sampleType: n % 6 === 0 ? "人工触发" : "自动", flag: reportedFlag(b.mnNumber, factor, t),
        rawMessageId: `RM-2013-${b.mnNumber.slice(-6)}-${n}`, receivedAt: new Date(t + 9000).toISOString(),
        fields: { SampleTime: beijingText(t - 40 * MINUTE).replace(/[- :]/g, ""), Rtd: v, Flag: "N", EFlag: null, DigestTemp: factor.business === "COD" ? 165 : null },
      });
    }
  }
  return out;
}

// ---- raw frames --------------------------------------------------------------------------

// CRC16 of HJ 212 frames (the data segment, as text bytes).
export function crc16(text: string): string {
  let crc = 0xffff;
  for (const byte of Buffer.from(text, "utf8")) {
    crc = (crc >> 8) ^ byte;
    for (let i = 0; i < 8; i++) crc = crc & 1 ? (crc >> 1) ^ 0xa001 : crc >> 1;
  }
  return crc.toString(16).toUpperCase().padStart(4, "0");
}

export function frame(data: string): string {
  return `##${String(Buffer.byteLength(data)).padStart(4, "0")}${data}${crc16(data)}\r\n`;
}

const stamp = (t: number) => beijingText(t).replace(/[- :]/g, "");

export function dataFrame(b: MnBinding, station: Station | undefined, typeName: string, t: number, password = "123456"): string {
  const p = packetAt(b, station, typeName, t);
  const type = TYPES[typeName];
  const parts: string[] = [];
  if (Array.isArray(p.factorItems)) {
    for (const it of p.factorItems as Record<string, unknown>[]) {
      const values = it.values as Record<string, unknown>;
      const seg = Object.entries(values)
        .filter(([k]) => k !== "flag")
        .map(([k, v]) => `${it.sourceCode}-${k[0].toUpperCase()}${k.slice(1)}=${v}`);
      seg.push(`${it.sourceCode}-Flag=${String(values.flag ?? "N").replace(/&+$/, "")}`);
      parts.push(seg.join(","));
    }
  } else {
    for (const [code, v] of Object.entries(p.factors as Record<string, Record<string, unknown>>)) parts.push(`${code}-Rtd=${v.rtd ?? v.avg ?? ""},${code}-Flag=${v.flag}`);
  }
  const data = `QN=${stamp(t)}000;ST=${p.systemType};CN=${type.cn};PW=${password};MN=${b.mnNumber};Flag=5;CP=&&DataTime=${stamp(t)};${parts.join(";")}&&`;
  return frame(data);
}


// ---- state ----------------------------------------------------------------------------------

export interface ExportJob {
  id: number;
  ownerUserCode: string;
  fileName: string;
  status: "RUNNING" | "COMPLETED" | "FAILED" | "CANCELLED";
  rowCount: number;
  totalRows: number;
  createdAt: number;
  readyAt: number;
  error: string | null;
  csv: string | null;
  request: Record<string, unknown>;
}

export interface SentCommand {
  qn: string;
  mnNumber: string;
  commandId: string;
  sentAt: number;
  expectsData: boolean;
  rejected: boolean;
}

export interface AlertExtra {
  alertType: string;
  isAcknowledged: boolean;
  acknowledgedAt: string | null;
  acknowledgeNote: string | null;
  lastOperator: string | null;
  updatedAt: string | null;
  ruleId: number | null;
}

export interface HistoryAlert {
  id: number;
  ruleId: number | null;
  mnNumber: string;
  stationCode: string;
  monitoringFactors: string;
  factorName: string;
  alertType: string;
  alertLevel: "WARNING" | "ALERT";
  actualValue: number | null;
  thresholdValue: number | null;
  status: "RESOLVED" | "CLOSED";
  message: string;
  requireManualConfirm: boolean;
  isAcknowledged: boolean;
  createdAt: string;
  updatedAt: string;
  lastOperator: string;
}

export interface Rule extends Record<string, unknown> {
  id: number;
  stationCode: string;
  deviceCode: string;
  mnNumber: string;
  monitoringFactors: string;
}

export interface Recipient extends Record<string, unknown> {
  id: number;
  ruleId: number;
  recipientType: string;
  isEnabled: boolean;
}

export interface Hj212State {
  exports: ExportJob[];
  commands: Map<string, SentCommand>;
  alertExtras: Map<number, AlertExtra>;
  history: HistoryAlert[];
  rules: Rule[];
  recipients: Recipient[];
  switches: Map<string, boolean>;
  nextId: number;
  qnSeq: number;
}

const states = new WeakMap<Data, Hj212State>();

/** The HJ 212 state of one seeded data set, made on first use. */
export function hj212State(data: Data, now: number): Hj212State {
  let s = states.get(data);
  if (s) return s;
  const t = (deltaDays: number, hour: number) => `${beijingText(now + deltaDays * DAY).slice(0, 10)} ${String(hour).padStart(2, "0")}:00:00`;
  const types: Record<number, string> = { 1: "THRESHOLD_EXCEED", 2: "THRESHOLD_WARNING", 3: "THRESHOLD_WARNING", 4: "THRESHOLD_EXCEED" };
  const alertExtras = new Map<number, AlertExtra>();
  for (const a of data.alerts) {
    alertExtras.set(a.id, {
      alertType: types[a.id] ?? (a.level === "ALARM" ? "THRESHOLD_EXCEED" : "THRESHOLD_WARNING"),
      isAcknowledged: a.state === "ACKNOWLEDGED", acknowledgedAt: a.state === "ACKNOWLEDGED" ? t(0, 8) : null,
      acknowledgeNote: a.state === "ACKNOWLEDGED" ? "已通知现场复核" : null, lastOperator: a.state === "ACTIVE" ? null : "刘佳",
      updatedAt: a.state === "ACTIVE" ? null : t(0, 8), ruleId: a.factorCode === "w01018" ? 2 : a.factorCode === "w21003" ? 3 : 1,
    });
  }
  s = {
    exports: [],
    commands: new Map(),
    alertExtras,
    history: [
      { id: 101, ruleId: null, mnNumber: "32041200000003", stationCode: "ST-JS-0003", monitoringFactors: "SO2", factorName: "二氧化硫", alertType: "DEVICE_OFFLINE", alertLevel: "ALERT", actualValue: null, thresholdValue: null, status: "CLOSED", message: "数采仪离线超过 30 分钟", requireManualConfirm: false, isAcknowledged: false, createdAt: t(-6, 2), updatedAt: t(-6, 4), lastOperator: "系统" },
      { id: 102, ruleId: 2, mnNumber: "32011600000001", stationCode: "ST-JS-0001", monitoringFactors: "COD", factorName: "化学需氧量", alertType: "PARAM_CHANGE", alertLevel: "WARNING", actualValue: null, thresholdValue: null, status: "RESOLVED", message: "COD 分析仪量程参数由 0-500 改为 0-1000", requireManualConfirm: true, isAcknowledged: true, createdAt: t(-3, 10), updatedAt: t(-3, 15), lastOperator: "刘佳" },
      { id: 103, ruleId: null, mnNumber: "32011600000001", stationCode: "ST-JS-0001", monitoringFactors: "PH", factorName: "pH值", alertType: "DATA_STAGNATION", alertLevel: "WARNING", actualValue: 7.2, thresholdValue: null, status: "CLOSED", message: "pH 连续 6 小时无变化", requireManualConfirm: false, isAcknowledged: false, createdAt: t(-9, 6), updatedAt: t(-9, 12), lastOperator: "系统" },
    ],
    rules: [
      { id: 1, stationCode: "", deviceCode: "", mnNumber: "", monitoringFactors: "COD", dataType: "HOURLY", thresholdValue: 100, thresholdLowerValue: null, warningPercent: 80, alertLevel: "ALERT", useDefaultRecipients: true, isEnabled: true, requireManualConfirm: true, spikeEnabled: true, spikeMultiplier: null, spikeAbsoluteThreshold: null, spikeExcludeStart: "", spikeExcludeEnd: "", stagnationHours: 6, description: "平台默认 COD 小时均值上限" },
      { id: 2, stationCode: "ST-JS-0001", deviceCode: "DEV-00001", mnNumber: "32011600000001", monitoringFactors: "COD", dataType: "REALTIME", thresholdValue: 50, thresholdLowerValue: null, warningPercent: 80, alertLevel: "ALERT", useDefaultRecipients: true, isEnabled: true, requireManualConfirm: true, spikeEnabled: true, spikeMultiplier: 10, spikeAbsoluteThreshold: 20, spikeExcludeStart: "02:00", spikeExcludeEnd: "03:30", stagnationHours: 6, description: "排污许可 COD 限值" },
      { id: 3, stationCode: "ST-JS-0001", deviceCode: "DEV-00002", mnNumber: "32011600000001", monitoringFactors: "NH3N", dataType: "REALTIME", thresholdValue: 5, thresholdLowerValue: null, warningPercent: 90, alertLevel: "WARNING", useDefaultRecipients: false, isEnabled: true, requireManualConfirm: true, spikeEnabled: false, spikeMultiplier: null, spikeAbsoluteThreshold: null, spikeExcludeStart: "", spikeExcludeEnd: "", stagnationHours: 12, description: "" },
      { id: 4, stationCode: "ST-JS-0003", deviceCode: "DEV-00006", mnNumber: "32041200000003", monitoringFactors: "SO2", dataType: "REALTIME", thresholdValue: 200, thresholdLowerValue: null, warningPercent: 80, alertLevel: "WARNING", useDefaultRecipients: true, isEnabled: true, requireManualConfirm: false, spikeEnabled: true, spikeMultiplier: null, spikeAbsoluteThreshold: null, spikeExcludeStart: "", spikeExcludeEnd: "", stagnationHours: 6, description: "" },
    ],
    recipients: [
      { id: 1, ruleId: 3, recipientType: "ROLE", recipientRole: "ROLE_STATION_MANAGER", priority: 0, notificationChannels: JSON.stringify(["SYSTEM", "SMS"]), isEnabled: true },
      { id: 2, ruleId: 3, recipientType: "USER", recipientCode: "U1004", priority: 1, notificationChannels: JSON.stringify(["SYSTEM"]), isEnabled: true },
      // Configured before recipients were named by code.
      { id: 3, ruleId: 3, recipientType: "USER", recipientId: 42, recipientCode: null, priority: 2, notificationChannels: JSON.stringify(["EMAIL"]), isEnabled: false },
    ],
    switches: new Map(),
    nextId: 500,
    qnSeq: 0,
  };
  states.set(data, s);
  return s;
}
