import type { IncomingMessage, ServerResponse } from "node:http";

export type Handler<C> = (ctx: C) => unknown;

interface Route<C> {
  method: string;
  pattern: string;
  parts: string[];
  literals: number;
  handler: Handler<C>;
}

export interface Match<C> {
  handler: Handler<C>;
  params: Record<string, string>;
  /** the pattern the route was registered with */
  pattern: string;
}

// Path patterns are "/"-separated; ":name" takes one segment, "*name" the rest (at least one).
export class Router<C> {
  private routes: Route<C>[] = [];

  add(method: string, pattern: string, handler: Handler<C>): this {
    const parts = pattern.split("/").filter((p) => p !== "");
    this.routes.push({ method, pattern, parts, literals: parts.filter((p) => !p.startsWith(":") && !p.startsWith("*")).length, handler });
    return this;
  }

  get(p: string, h: Handler<C>) { return this.add("GET", p, h); }
  post(p: string, h: Handler<C>) { return this.add("POST", p, h); }
  put(p: string, h: Handler<C>) { return this.add("PUT", p, h); }
  patch(p: string, h: Handler<C>) { return this.add("PATCH", p, h); }
  delete(p: string, h: Handler<C>) { return this.add("DELETE", p, h); }

  // "method" when the path is known but not for this method, null when unknown.
  match(method: string, segments: string[]): Match<C> | "method" | null {
    let best: { route: Route<C>; params: Record<string, string> } | null = null;
    let pathKnown = false;
    for (const route of this.routes) {
      const params = matchParts(route.parts, segments);
      if (!params) continue;
      const m = route.method === method || (method === "HEAD" && route.method === "GET");
      if (!m) {
        pathKnown = true;
        continue;
      }
      if (!best || route.literals > best.route.literals) best = { route, params };
    }
    if (best) return { handler: best.route.handler, params: best.params, pattern: best.route.pattern };
    return pathKnown ? "method" : null;
  }
}

function matchParts(parts: string[], segments: string[]): Record<string, string> | null {
  const params: Record<string, string> = {};
  for (let i = 0; i < parts.length; i++) {
    const p = parts[i];
    if (p.startsWith("*")) {
      if (i >= segments.length) return null;
      params[p.slice(1)] = segments.slice(i).join("/");
      return params;
    }
    if (i >= segments.length) return null;
    if (p.startsWith(":")) params[p.slice(1)] = segments[i];
    else if (p !== segments[i]) return null;
  }
  return parts.length === segments.length ? params : null;
}

export type { IncomingMessage, ServerResponse };
