// The text that tells the user which rule will judge a comparison item.

export interface RuleLike {
  ruleName?: string | null
  ruleCode?: string | null
  ruleSource?: string | null
  ruleScene?: string | null
  basisDocument?: string | null
  basisClause?: string | null
  errorType?: string | null
  allowedError?: number | null
  allowedErrorUnit?: string | null
  totalSequences?: number | null
  minPassedSequences?: number | null
  actualSampleThreshold?: number | null
  thresholdUnit?: string | null
  effectiveTime?: string | null
}

/** The server's screening decision of a pre-test, as the detail carries it. */
export interface ScreeningLike {
  reason?: string | null
  normalizedValue?: number | null
  normalizedUnit?: string | null
  operator?: string | null
  threshold?: number | null
  thresholdUnit?: string | null
  mode?: string | null
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '')
const given = (v: unknown) => v !== null && v !== undefined && v !== ''

export const NO_RULE = '等待服务端判定'
export const NOTHING_TO_LIST = '模式已确认，正式规则待参考证据匹配'

export function ruleSummary(rule: RuleLike | null | undefined, screening?: ScreeningLike | null): string {
  if (!rule) return NO_RULE
  const parts: string[] = []
  const name = text(rule.ruleName) || text(rule.ruleCode)
  if (name) parts.push(name)
  if (text(screening?.reason)) parts.push(text(screening!.reason))
  if (text(rule.ruleSource)) parts.push(`配置来源：${rule.ruleSource === 'SYSTEM' ? '系统' : '自定义'}`)
  const basis = [text(rule.basisDocument), text(rule.basisClause)].filter(Boolean).join(' ')
  if (basis) parts.push(`依据：${basis}`)
  if (screening && given(screening.normalizedValue)) {
    const unit = text(screening.normalizedUnit)
    const tUnit = text(screening.thresholdUnit) || unit
    const mode = screening.mode === 'STANDARD_SAMPLE' ? '替代标准样' : '实际水样'
    parts.push(`预比对换算值 ${screening.normalizedValue} ${unit} ${text(screening.operator)} ${screening.threshold ?? ''} ${tUnit}，采用${mode}`)
  }
  const screeningRule = rule.ruleScene === 'SCREENING'
  if (given(rule.actualSampleThreshold)) parts.push(`实际水样阈值 ${rule.actualSampleThreshold} ${text(rule.thresholdUnit)}`.trimEnd())
  if (!screeningRule && given(rule.allowedError)) {
    const relative = rule.errorType === 'PERCENTAGE'
    const unit = text(rule.allowedErrorUnit) || (relative ? '%' : '')
    parts.push(`允许${relative ? '相对' : '绝对'}误差 ${rule.allowedError} ${unit}`.trimEnd())
  }
  if (given(rule.totalSequences)) parts.push(`${rule.totalSequences} 组，至少 ${given(rule.minPassedSequences) ? rule.minPassedSequences : '待确认'} 组合格`)
  if (text(rule.effectiveTime)) parts.push(`生效时间 ${text(rule.effectiveTime)}`)
  return parts.length ? parts.join('；') : NOTHING_TO_LIST
}

// ---- rules tab: what a rule must hold before it is saved --------------------------------------

export const RULE_SAVE_MESSAGES = Object.freeze({
  screening: '预比对分流须填写非负阈值和阈值单位',
  allowed: '请填写有效允许误差值',
  sequences: '合格组数须在总组数范围内',
})

/** The problem of a rule about to be saved, or "" ; a screening rule without an allowed error gets 0. */
export function ruleSaveProblem(rule: RuleLike): string {
  const nonNegative = (v: unknown) => typeof v === 'number' && Number.isFinite(v) && v >= 0
  if (rule.ruleScene === 'SCREENING') {
    if (!nonNegative(rule.actualSampleThreshold) || !text(rule.thresholdUnit)) return RULE_SAVE_MESSAGES.screening
  } else if (!nonNegative(rule.allowedError)) return RULE_SAVE_MESSAGES.allowed
  const n = rule.totalSequences
  const m = rule.minPassedSequences
  if (!Number.isInteger(n) || !Number.isInteger(m) || m! < 1 || m! > n!) return RULE_SAVE_MESSAGES.sequences
  return ''
}

export function ruleForSave<T extends RuleLike>(rule: T): T {
  return rule.ruleScene === 'SCREENING' && !given(rule.allowedError) ? { ...rule, allowedError: 0 } : rule
}
