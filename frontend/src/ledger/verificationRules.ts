// The verification judgement: asked of the server whenever the standard value or the reading
// changes; only the answer to the last question counts.

export const AWAITING_INPUT = '待补充标液标准值和仪器读数'
export const EVALUATING = '正在计算判定…'

export interface JudgedFields {
  verificationError: number | null
  relativeError: number | null
  allowableError: number | null
  errorType: string | null
  isPassed: boolean | null
  calculationError: string
  calculationSnapshot: string | null
}

export const CLEARED: JudgedFields = Object.freeze({
  verificationError: null, relativeError: null, allowableError: null, errorType: null, isPassed: null, calculationError: AWAITING_INPUT, calculationSnapshot: null,
})

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null)

/** The item's fields from an evaluation answer. */
export function judgedFrom(answer: Record<string, unknown>): JudgedFields {
  return {
    verificationError: num(answer.absoluteError),
    relativeError: num(answer.relativeError),
    allowableError: num(answer.allowedError),
    errorType: typeof answer.errorType === 'string' ? answer.errorType : null,
    isPassed: typeof answer.isPassed === 'boolean' ? answer.isPassed : null,
    calculationError: typeof answer.errorMessage === 'string' ? answer.errorMessage : '',
    calculationSnapshot: typeof answer.calculationSnapshot === 'string' ? answer.calculationSnapshot : null,
  }
}

export interface EvaluationInput {
  monitoringFactor: string
  measuredValue: unknown
  referenceValue: unknown
  stationCode: string
  deviceCode: string
  standardItemNumber: string
  unit: string
  measurementTime: string
}

const filled = (v: unknown) => v !== null && v !== undefined && v !== ''

/** The query of the evaluation, or null while a value is missing. */
export function evaluationQuery(x: EvaluationInput): Record<string, unknown> | null {
  if (!filled(x.measuredValue) || !filled(x.referenceValue)) return null
  return {
    comparisonType: 'VERIFICATION', scene: 'VERIFICATION', monitoringFactor: x.monitoringFactor, measuredValue: x.measuredValue, referenceValue: x.referenceValue,
    stationCode: x.stationCode, deviceCode: x.deviceCode, standardItemNumber: x.standardItemNumber, unit: x.unit, measurementTime: x.measurementTime,
  }
}

/**
 * Numbers each question; an answer counts only when it is the last question's and the form
 * still shows the same record.
 */
export function createEvaluationGuard() {
  let generation = 0
  let identity = ''
  return {
    ask(formIdentity: string): number {
      identity = formIdentity
      return ++generation
    },
    /** the form changed identity: every open question is void */
    reset(formIdentity: string): void {
      identity = formIdentity
      generation++
    },
    counts(ticket: number, formIdentity: string): boolean {
      return ticket === generation && formIdentity === identity
    },
  }
}

export function relativeErrorText(v: unknown): string {
  return typeof v === 'number' && Number.isFinite(v) ? `${v}%` : '—'
}

export const HJ212_OVERWRITE_QUESTION = '当前已有核查时间或仪器读数，是否用所选 HJ212 数据覆盖？'
export const HJ212_FILLED = '已回填 HJ212 数据和在用标液，请核实采集时间、浓度和读数后保存'

/** The remark a fill from an HJ 212 check packet appends (separated by "；"). */
export function appendHj212Remark(remarks: string, dataTime: string): string {
  const note = `HJ212人工获取：DataTime=${dataTime}（采集时间，请核实）`
  return remarks.trim() ? `${remarks.trim()}；${note}` : note
}

type Read = { id?: unknown; version?: unknown; items?: unknown } | null | undefined

const itemIds = (read: Read): unknown[] | null => {
  if (!Array.isArray(read?.items) || read.items.length !== 1) return null
  const ids = read.items.map((x) => (x && typeof x === 'object' ? (x as { id?: unknown }).id : undefined))
  return ids.every((id) => typeof id === 'number') ? ids : null
}

/**
 * Opening a verification for editing reads the record, then its row in the list, then the
 * record again; editing starts only when the three agree. The reason they do not, or ''.
 */
export function verificationReadProblem(id: number, first: Read, row: Read, last: Read): string {
  for (const read of [first, last]) {
    if (!read || read.id !== id || typeof read.version !== 'number') return '核查详情或明细不完整，请重新读取记录'
  }
  if (!row || row.id !== id || typeof row.version !== 'number') return '核查明细未完整返回，请重新查询'
  const ids = [first, row, last].map(itemIds)
  if (ids.some((x) => x === null)) return '核查明细未完整返回，请重新查询'
  if (first!.version !== last!.version || row.version !== first!.version) return '核查记录或明细已更新，请重新读取后编辑'
  if (ids.some((x) => x![0] !== ids[0]![0])) return '核查明细编号不匹配，请重新读取记录'
  return ''
}
