// Rules of the workspace page: its sections and the names of lists that failed to load.

export const SECTIONS = ['运行总览', '工艺与设施', '设备与维保', '巡检与工单', '水质测量', '班次工作台与台账'] as const

/** The initial section: the given index when it is an integer from 0 to 5, otherwise the last. */
export function initialSection(tab: unknown): number {
  const text = Array.isArray(tab) ? tab[0] : tab
  const n = typeof text === 'number' ? text : typeof text === 'string' && /^\d+$/.test(text.trim()) ? Number(text.trim()) : NaN
  return Number.isInteger(n) && n >= 0 && n < SECTIONS.length ? n : SECTIONS.length - 1
}

/** "班次、接班人员" from the lists that failed, in their order; empty when none did. */
export function failedListsWarning(failed: readonly string[]): string {
  return failed.join('、')
}

export const UNSAVED_QUESTION = '当前有未保存修改。请确认本机暂存成功；切换后可从本账号本站的本机未同步内容继续。是否切换？'

export const SUMMARY_NOTE = (overlap: unknown, partial: unknown) =>
  `仅汇总已审核有效记录；按对象、单位、表计、计量层级及业务维度分别计算。已排除 ${overlap ?? 0} 条重叠窗口记录，${partial ?? 0} 条跨统计区间记录。`

export const BACKFILL_LABELS: Record<string, string> = {
  SUCCESS: '回填成功', CREATED: '已创建', ALREADY_IMPORTED: '已入账', FAILED: '失败', NO_VALID_DATA: '无有效测量', SKIPPED: '已跳过', RUNNING: '执行中',
}
export const backfillLabel = (status: unknown): string => (status == null || status === '' ? '待核验' : BACKFILL_LABELS[String(status)] ?? String(status))
