// Station, device and MN registration data beyond the shared seed: devices not yet
// installed at a station, per-MN registration details, removed stations and access
// applications. Kept beside the shared data and renewed whenever the data are reseeded.
import { beijingText } from "../core/clock.js";
import type { Data, Device, Station } from "./data.js";

export type OwnedDevice = Device & { orgCode?: string };

export interface MnRecord {
  /** Organisation that registered the MN (owner while it has no station). */
  ownerOrgCode: string;
  accessPassword: string;
  mnDescription: string;
  collectorType: string;
  collectorModel: string;
  collectorVersion: string;
  httpEndpoint: string;
  monitoringFactors: string;
  communicationProtocol: string;
  tcpPort: number;
  dataFormat: string;
  dataInterval: number;
  timeoutThreshold: number;
  dataCount: number;
  connectionCount: number;
  /** Last packet time (ms), null when none arrived since start. */
  lastSeen: number | null;
  remoteIp: string;
}

export interface Application {
  id: number;
  orgCode: string;
  deviceSn: string;
  stationName: string;
  stationCode: string;
  skCreateTime: string;
  status: string;
  activatedMn: string;
  provisionedAt: string;
  createTime: string;
  activatedAt: string;
}

export interface StationExtras {
  mn: Map<string, MnRecord>;
  removedStations: Station[];
  applications: Application[];
}

const DAY = 86_400_000;
const extras = new WeakMap<Data, StationExtras>();

export function blankMnRecord(ownerOrgCode: string): MnRecord {
  return {
    ownerOrgCode, accessPassword: "", mnDescription: "", collectorType: "", collectorModel: "", collectorVersion: "", httpEndpoint: "",
    monitoringFactors: "", communicationProtocol: "TCP", tcpPort: 8080, dataFormat: "HJ212", dataInterval: 60, timeoutThreshold: 300,
    dataCount: 0, connectionCount: 0, lastSeen: null, remoteIp: "",
  };
}

/** The extras of one seeded data set, made on first use. */
export function stationExtras(data: Data, now: number): StationExtras {
  let e = extras.get(data);
  if (e) return e;
  e = { mn: new Map(), removedStations: [], applications: [] };
  extras.set(data, e);

  // Devices carry their owner organisation; installed ones belong to their station's enterprise.
  for (const d of data.devices as OwnedDevice[]) d.orgCode ??= data.stations.find((s) => s.stationCode === d.stationCode)?.orgCode ?? "";
  let id = Math.max(0, ...data.devices.map((d) => d.id));
  const free = (orgCode: string, deviceName: string, deviceType: string, model: string, manufacturer: string): OwnedDevice => {
    id += 1;
    return {
      id, deviceCode: `DEV-${String(id).padStart(5, "0")}`, deviceName, deviceType, model, manufacturer, serialNumber: `SN2024${String(id * 7919).padStart(6, "0")}`,
      stationCode: "", status: "STOPPED", installDate: beijingText(now - 20 * DAY).slice(0, 10), orgCode,
    };
  };
  data.devices.push(
    free("ENT-JS-001", "总磷在线分析仪（备机）", "WATER", "TP-4000", "聚光科技（杭州）股份有限公司"),
    free("ENT-JS-001", "空气采样器", "AIR_SAMPLER", "AS-200", "崂应环境科技"),
    free("ENT-JS-001", "站房空调", "GENERAL", "KFR-35GW", "格力电器"),
    free("ENT-JS-002", "VOCs 在线监测仪", "VOC", "GC-955", "聚光科技（杭州）股份有限公司"),
    // The operations company's own portable reference instruments; the laboratory lends them out (custody pool).
    free("OPR-JS-001", "便携式COD比对仪", "WATER", "DR3900", "哈希水质分析仪器（上海）有限公司"),
    free("OPR-JS-001", "多参数水质分析仪", "WATER", "HQ4300", "哈希水质分析仪器（上海）有限公司"),
  );

  for (const b of data.mnBindings) {
    const station = data.stations.find((s) => s.stationCode === b.stationCode);
    const rec = blankMnRecord(station?.orgCode ?? "ENT-JS-001");
    rec.accessPassword = "123456";
    rec.collectorModel = station ? "GM-212 数采仪" : "";
    rec.collectorType = "数采仪";
    rec.dataCount = station ? 28_800 : 12;
    rec.connectionCount = station ? 412 : 3;
    rec.lastSeen = now - (station ? 60_000 : 5 * 3_600_000);
    rec.remoteIp = station ? `10.20.${station.id}.17` : "10.20.99.3";
    e.mn.set(b.mnNumber, rec);
  }

  e.applications.push(
    { id: 9001, orgCode: "ENT-JS-001", deviceSn: "GM2025A00017", stationName: "长芦化工园区雨水排口", stationCode: "", skCreateTime: "", status: "PENDING_APPROVAL", activatedMn: "", provisionedAt: "", createTime: beijingText(now - 2 * DAY), activatedAt: "" },
    { id: 9002, orgCode: "ENT-JS-001", deviceSn: "GM2025A00003", stationName: "长芦化工园区总排口", stationCode: "ST-JS-0001", skCreateTime: "20250301120000", status: "ACTIVATED", activatedMn: "32011600000001", provisionedAt: `${beijingText(now - 210 * DAY).replace(" ", "T")}+08:00`, createTime: beijingText(now - 211 * DAY), activatedAt: beijingText(now - 200 * DAY) },
  );
  return e;
}
