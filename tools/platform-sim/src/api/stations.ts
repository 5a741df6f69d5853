import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { Router } from "../core/router.js";
import type { Ctx } from "../sim.js";
import { requireStation, stationName, stationScope, stationView } from "./scope.js";

const DAY = 86_400_000;

// station-service stations and device-service devices.
export function registerStations(r: Router<Ctx>): void {
  r.get("/station-service/dashboard/overview", (ctx) => {
    const { stations } = stationScope(ctx);
    const byType: Record<string, number> = {};
    for (const s of stations) byType[s.stationType] = (byType[s.stationType] ?? 0) + 1;
    return {
      stationTotal: stations.length,
      activeStations: stations.filter((s) => s.status === "ACTIVE").length,
      deviceTotal: ctx.sim.data.devices.filter((d) => stations.some((s) => s.stationCode === d.stationCode)).length,
      stationTypeStatistics: byType,
    };
  });
  r.get("/station-service/stations/simple", (ctx) => {
    const { stations } = stationScope(ctx);
    return stations.filter((s) => s.status === "ACTIVE").map((s) => ({ id: s.id, stationCode: s.stationCode, stationName: s.stationName, orgCode: s.orgCode, stationType: s.stationType, stationBusinessType: s.stationBusinessType ?? null }));
  });
  r.get("/station-service/stations", (ctx) => {
    const { stations } = stationScope(ctx);
    const q = ctx.query;
    const types = (q.get("stationType") ?? "").split(",").map((x) => x.trim()).filter(Boolean);
    const keyword = (q.get("keyword") ?? q.get("stationName") ?? "").trim();
    const items = stations
      .filter((s) => !types.length || types.includes(s.stationType))
      .filter((s) => !keyword || s.stationName.includes(keyword) || s.stationCode.includes(keyword));
    return pageOf(items.map((s) => stationView(ctx.sim, s)), pageRequest(q));
  });
  r.get("/station-service/stations/details/:stationCode", (ctx) => stationView(ctx.sim, requireStation(ctx, ctx.params.stationCode)));
  r.get("/station-service/stations/:id", (ctx) => {
    const { codes } = stationScope(ctx);
    const s = ctx.sim.data.stations.find((x) => String(x.id) === ctx.params.id);
    if (!s) fail("RESOURCE_NOT_FOUND", "站点不存在");
    if (!codes.has(s!.stationCode)) fail("STATION_ACCESS_DENIED");
    return stationView(ctx.sim, s!);
  });
  r.get("/station-service/station-certificates/expiring", (ctx) => {
    const { codes } = stationScope(ctx);
    const raw = ctx.query.get("days") ?? "30";
    if (!/^\d{1,4}$/.test(raw)) fail("BAD_REQUEST", "天数参数无效");
    const limit = beijingText(ctx.sim.clock.now() + Number(raw) * DAY).slice(0, 10);
    const today = beijingText(ctx.sim.clock.now()).slice(0, 10);
    return ctx.sim.data.certificates
      .filter((c) => codes.has(c.stationCode) && c.validUntil <= limit)
      .map((c) => ({ ...c, stationName: stationName(ctx.sim, c.stationCode), daysUntilExpiry: Math.round((Date.parse(c.validUntil) - Date.parse(today)) / DAY) }));
  });
  r.get("/device-service/devices", (ctx) => {
    const { codes } = stationScope(ctx);
    const sc = ctx.query.get("stationCode");
    const items = ctx.sim.data.devices.filter((d) => codes.has(d.stationCode) && (!sc || d.stationCode === sc));
    return pageOf(items.map((d) => ({ ...d, stationName: stationName(ctx.sim, d.stationCode) })), pageRequest(ctx.query));
  });
  r.get("/device-service/devices/station/:stationCode", (ctx) => {
    requireStation(ctx, ctx.params.stationCode);
    return ctx.sim.data.devices.filter((d) => d.stationCode === ctx.params.stationCode).map((d) => ({ ...d, stationName: stationName(ctx.sim, d.stationCode) }));
  });
  r.get("/device-service/devices/code/:deviceCode", (ctx) => {
    const { codes } = stationScope(ctx);
    const d = ctx.sim.data.devices.find((x) => x.deviceCode === ctx.params.deviceCode);
    if (!d) fail("DEVICE_NOT_FOUND");
    if (!codes.has(d!.stationCode)) fail("DEVICE_SCOPE_DENIED");
    return { ...d!, stationName: stationName(ctx.sim, d!.stationCode) };
  });
  r.get("/device-service/devices/:id", (ctx) => {
    const { codes } = stationScope(ctx);
    const d = ctx.sim.data.devices.find((x) => String(x.id) === ctx.params.id);
    if (!d) fail("DEVICE_NOT_FOUND");
    if (!codes.has(d!.stationCode)) fail("DEVICE_SCOPE_DENIED");
    return { ...d!, stationName: stationName(ctx.sim, d!.stationCode) };
  });
}
