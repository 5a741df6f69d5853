import { ANSWERS, type AnswerRule, type Shape } from "./schema.js";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Problems of one record against its shape; `at` names where it sits in the answer. */
export function checkRecord(value: unknown, s: Shape, at: string): string[] {
  if (!isObject(value)) return [`${at}: not an object`];
  const problems: string[] = [];
  const known = new Set([...s.fields, ...(s.optional ?? [])]);
  for (const key of Object.keys(value)) {
    if (!known.has(key)) problems.push(`${at}: field "${key}" is not one the console relies on`);
  }
  for (const key of s.fields) {
    if (!(key in value) || value[key] === undefined) problems.push(`${at}: field "${key}" is missing`);
  }
  for (const [key, inner] of Object.entries(s.nested ?? {})) {
    const v = value[key];
    if (v === null || v === undefined) continue;
    if (Array.isArray(v)) v.forEach((item, i) => problems.push(...checkRecord(item, inner, `${at}.${key}[${i}]`)));
    else problems.push(...checkRecord(v, inner, `${at}.${key}`));
  }
  return problems;
}

const RULES = new Map<string, AnswerRule>(ANSWERS.map((r) => [`${r.method} ${r.pattern}`, r]));

export function answerRule(method: string, pattern: string): AnswerRule | undefined {
  return RULES.get(`${method === "HEAD" ? "GET" : method} ${pattern}`);
}

/** Problems of the `data` of a successful answer on a route; none for routes without records. */
export function checkAnswer(method: string, pattern: string, data: unknown): string[] {
  const rule = answerRule(method, pattern);
  if (!rule || data === undefined) return [];
  // judged as it goes over the wire (fields holding undefined are not sent)
  data = JSON.parse(JSON.stringify(data));
  const where = `${method} ${pattern}`;
  switch (rule.holder) {
    case "one":
      return checkRecord(data, rule.record, where);
    case "list":
      if (!Array.isArray(data)) return [`${where}: answer is not a list`];
      return data.flatMap((item, i) => checkRecord(item, rule.record, `${where}[${i}]`));
    case "records": {
      if (!isObject(data) || !Array.isArray(data.records)) return [`${where}: answer is not a page of records`];
      return data.records.flatMap((item, i) => checkRecord(item, rule.record, `${where}.records[${i}]`));
    }
    case "page": {
      if (!isObject(data) || !Array.isArray(data.content)) return [`${where}: answer is not a page`];
      return data.content.flatMap((item, i) => checkRecord(item, rule.record, `${where}.content[${i}]`));
    }
  }
}
