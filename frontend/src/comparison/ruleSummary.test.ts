import { describe, expect, it } from 'vitest'
import { ruleForSave, ruleSaveProblem, ruleSummary, RULE_SAVE_MESSAGES } from './ruleSummary'

describe('rule summary', () => {
  it.each([
    ['no rule', null, undefined, '等待服务端判定'],
    ['an empty rule', {}, undefined, '模式已确认，正式规则待参考证据匹配'],
    [
      'an absolute rule with basis and source',
      { ruleName: 'COD 实际水样', ruleSource: 'SYSTEM', basisDocument: 'HJ 355-2019', basisClause: '表 3', errorType: 'ABSOLUTE', allowedError: 5, allowedErrorUnit: 'mg/L', totalSequences: 6, minPassedSequences: 5, effectiveTime: '2026-01-01 00:00:00' },
      undefined,
      'COD 实际水样；配置来源：系统；依据：HJ 355-2019 表 3；允许绝对误差 5 mg/L；6 组，至少 5 组合格；生效时间 2026-01-01 00:00:00',
    ],
    ['a relative rule named by code, custom', { ruleCode: 'R-9', ruleSource: 'CUSTOM', errorType: 'PERCENTAGE', allowedError: 10, totalSequences: 3 }, undefined, 'R-9；配置来源：自定义；允许相对误差 10 %；3 组，至少 待确认 组合格'],
    [
      'a screening rule with a decision',
      { ruleName: '预比对分流', ruleScene: 'SCREENING', actualSampleThreshold: 30, thresholdUnit: 'mg/L', allowedError: 0 },
      { reason: '初测浓度低于阈值', normalizedValue: 12.5, normalizedUnit: 'mg/L', operator: '<', threshold: 30, thresholdUnit: 'mg/L', mode: 'STANDARD_SAMPLE' },
      '预比对分流；初测浓度低于阈值；预比对换算值 12.5 mg/L < 30 mg/L，采用替代标准样；实际水样阈值 30 mg/L',
    ],
    ['a screening decision for actual samples', { ruleScene: 'SCREENING' }, { normalizedValue: 40, normalizedUnit: 'mg/L', operator: '≥', threshold: 30, mode: 'ACTUAL_SAMPLE' }, '预比对换算值 40 mg/L ≥ 30 mg/L，采用实际水样'],
  ])('%s', (_, rule, screening, text) => expect(ruleSummary(rule as never, screening as never)).toBe(text))
})

describe('saving a rule', () => {
  it.each([
    [{ ruleScene: 'SCREENING', actualSampleThreshold: 30, thresholdUnit: 'mg/L', totalSequences: 6, minPassedSequences: 5 }, ''],
    [{ ruleScene: 'SCREENING', actualSampleThreshold: -1, thresholdUnit: 'mg/L', totalSequences: 6, minPassedSequences: 5 }, RULE_SAVE_MESSAGES.screening],
    [{ ruleScene: 'SCREENING', actualSampleThreshold: 30, thresholdUnit: ' ', totalSequences: 6, minPassedSequences: 5 }, RULE_SAVE_MESSAGES.screening],
    [{ ruleScene: '', allowedError: null, totalSequences: 6, minPassedSequences: 5 }, RULE_SAVE_MESSAGES.allowed],
    [{ ruleScene: '', allowedError: 0, totalSequences: 6, minPassedSequences: 5 }, ''],
    [{ allowedError: 1, totalSequences: 6, minPassedSequences: 7 }, RULE_SAVE_MESSAGES.sequences],
    [{ allowedError: 1, totalSequences: 6, minPassedSequences: 0 }, RULE_SAVE_MESSAGES.sequences],
    [{ allowedError: 1, totalSequences: 6, minPassedSequences: 2.5 }, RULE_SAVE_MESSAGES.sequences],
  ])('%o: "%s"', (rule, problem) => expect(ruleSaveProblem(rule as never)).toBe(problem))
  it('saves a screening rule without an allowed error with 0', () => {
    expect(ruleForSave({ ruleScene: 'SCREENING', allowedError: null }).allowedError).toBe(0)
    expect(ruleForSave({ ruleScene: '', allowedError: null }).allowedError).toBeNull()
  })
})
