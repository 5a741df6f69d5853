import { fail } from "../core/errors.js";
import type { Station } from "../seed/data.js";
import type { Ctx, Principal, Sim } from "../sim.js";

// Stations the caller's organisation owns (enterprise) or operates (operations company).
export function accessibleStations(sim: Sim, p: Principal): Station[] {
  const org = p.org;
  if (!org) return fail("NO_ACCESSIBLE_STATION");
  return sim.data.stations.filter((s) => (org.orgType === "OPERATOR" ? s.operatorCode === org.orgCode : s.orgCode === org.orgCode));
}

export function stationScope(ctx: Ctx): { p: Principal; stations: Station[]; codes: Set<string> } {
  const p = ctx.auth();
  const stations = accessibleStations(ctx.sim, p);
  return { p, stations, codes: new Set(stations.map((s) => s.stationCode)) };
}

export function requireStation(ctx: Ctx, code: string): Station {
  const { codes } = stationScope(ctx);
  const s = ctx.sim.data.stations.find((x) => x.stationCode === code);
  if (!s) fail("RESOURCE_NOT_FOUND", "站点不存在");
  if (!codes.has(code)) fail("STATION_ACCESS_DENIED");
  return s!;
}

export const stationName = (sim: Sim, code: string) => sim.data.stations.find((s) => s.stationCode === code)?.stationName ?? "";

export function stationView(sim: Sim, s: Station) {
  const x = s as Station & Partial<Record<"description" | "establishDate" | "acceptanceTime" | "executionStandard", string>>;
  return {
    id: s.id,
    stationCode: s.stationCode,
    stationName: s.stationName,
    stationType: s.stationType,
    // the type pair decides the station type wherever a station is shown
    stationBusinessType: s.stationBusinessType ?? null,
    stationLevel: s.stationLevel,
    status: s.status,
    longitude: s.longitude,
    latitude: s.latitude,
    address: s.address,
    description: x.description ?? null,
    establishDate: x.establishDate ?? null,
    acceptanceTime: x.acceptanceTime ?? null,
    executionStandard: x.executionStandard ?? null,
    operatorCode: s.operatorCode,
    operatorName: sim.org(s.operatorCode)?.orgName ?? "",
    orgCode: s.orgCode,
    enterpriseName: sim.org(s.orgCode)?.orgName ?? "",
    deviceCount: sim.data.devices.filter((d) => d.stationCode === s.stationCode).length,
  };
}
