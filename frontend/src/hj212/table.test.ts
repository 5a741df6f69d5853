import { describe, expect, it } from 'vitest'
import { buildDataTable, resultCell } from './table'

const unit = (symbol: string | null, status = 'KNOWN') => ({ symbol, status })

function cod(values: Record<string, unknown>, units: Record<string, unknown>, extra: Record<string, unknown> = {}) {
  return {
    catalogKey: 'catalog:COD', monitoringFactors: 'COD', sourceCode: 'w01018', instanceKey: 'i1', factorName: '化学需氧量',
    metadataStatus: 'RESOLVED', values, units, ...extra,
  }
}

describe('data table', () => {
  it('names a column with mixed units "单位见数据" and shows each cell its unit', () => {
    const packets = [
      { id: 1, dataType: 'HOURLY', dataTime: '2024-05-01 08:00:00', factorItems: [cod({ avg: 30, max: 33, min: 28, flag: 'N' }, { avg: unit('mg/L'), max: unit('mg/L'), min: unit('mg/L') })] },
      { id: 2, dataType: 'HOURLY', dataTime: '2024-05-01 09:00:00', factorItems: [cod({ avg: 31, max: 34, min: 29, flag: 'n&&' }, { avg: unit('mg/m3'), max: unit('mg/m3'), min: unit('mg/m3') })] },
    ]
    const table = buildDataTable(packets, 'HOURLY')
    expect(table.mode).toBe('statistics')
    expect(table.columns).toHaveLength(1)
    const col = table.columns[0]
    expect(col.title).toBe('化学需氧量（COD） · 单位见数据')
    expect(col.leaves.map((l) => l.title)).toEqual(['平均值', '最大值', '最小值', '标记'])
    const avg = col.leaves[0].id
    const flag = col.leaves[3].id
    expect(table.rows[0].cells[avg]).toEqual({ text: '30', unit: 'mg/L' })
    expect(table.rows[1].cells[avg]).toEqual({ text: '31', unit: 'mg/m3' })
    expect(table.rows[1].cells[flag]).toEqual({ text: '正常', tone: 'success' })
  })

  it('shows one unit in the title and none in the cells', () => {
    const p = { dataType: 'REALTIME', dataTime: 't', factorItems: [cod({ rtd: 5, flag: 'x' }, { rtd: unit('mg/L') })] }
    const table = buildDataTable([p])
    expect(table.mode).toBe('realtime')
    const col = table.columns[0]
    expect(col.title).toBe('化学需氧量（COD） · mg/L')
    expect(col.leaves).toHaveLength(1)
    expect(col.leaves[0]).toMatchObject({ title: '实时值', minWidth: 190 })
    expect(table.rows[0].cells[col.leaves[0].id]).toEqual({ text: '5', flag: { text: 'x（未定义标记）', tone: 'info' } })
  })

  it('keeps a factor reported twice under a second "#" key', () => {
    const p = { dataType: 'REALTIME', factorItems: [cod({ rtd: 1 }, { rtd: unit('mg/L') }), cod({ rtd: 2 }, { rtd: unit('mg/L') })] }
    const table = buildDataTable([p])
    expect(table.columns.map((c) => c.key)).toEqual([JSON.stringify(['catalog:COD', 'i1', 'w01018']), `${JSON.stringify(['catalog:COD', 'i1', 'w01018'])}#1`])
    expect(table.columns.map((c) => table.rows[0].cells[c.leaves[0].id].text)).toEqual(['1', '2'])
  })

  it('shows legacy packets under their code with the legacy unit', () => {
    const table = buildDataTable([{ dataType: 'REALTIME', dataTime: 't', factors: { COD: { rtd: 12, unit: 'mg/L', flag: 'N' } } }])
    expect(table.columns[0]).toMatchObject({ key: 'COD', title: 'COD · mg/L' })
  })

  it('builds check tables with result texts and an emission leaf with its unit', () => {
    const item = (v: Record<string, unknown>) => cod(v, { samplerd: unit('mg/L'), standardvalue: unit('mg/L'), cou: unit('kg') })
    const packets = [
      { dataType: 'CHECK', dataTime: 'a', factorItems: [item({ samplerd: 10, standardvalue: 10.2, resulttype: 1, cou: 3 })] },
      { dataType: 'CHECK', dataTime: 'b', factorItems: [item({ samplerd: 9, resulttype: '' })] },
    ]
    const table = buildDataTable(packets)
    const col = table.columns[0]
    expect(col.leaves.map((l) => l.title)).toEqual(['示值', '标液浓度', '结果', '排放量（kg）', '标记'])
    expect(table.rows[0].cells[col.leaves[2].id]).toEqual({ text: '通过', tone: 'success' })
    expect(table.rows[1].cells[col.leaves[2].id]).toEqual({ text: '未上传', tone: 'info' })
    expect(table.rows[1].cells[col.leaves[1].id]).toEqual({ text: '—' })
    expect(resultCell(0)).toEqual({ text: '未通过', tone: 'danger' })
    expect(resultCell('x')).toEqual({ text: '未知（x）', tone: 'info' })
  })

  it('lists the fields not shown as detail rows, with labels and units', () => {
    const p = {
      id: 'p', dataType: 'REALTIME', dataTime: 't',
      factorItems: [cod({ rtd: 5, value: 5, zsrtd: 7, i13004: 'ok', eflag: 'A', flag: 'N' }, { rtd: unit('mg/L'), zsrtd: unit('mg/L') }, { valueTypes: { i13004: 'TEXT' } })],
    }
    const table = buildDataTable([p])
    expect(table.hasDetails).toBe(true)
    expect(table.rows[0].details.map((d) => [d.label, d.text])).toEqual([
      ['折算实时值', '7 mg/L'],
      ['设备标记', 'A'],
      ['i13004', 'ok'],
    ])
    expect(buildDataTable([{ dataType: 'REALTIME', factorItems: [cod({ rtd: 1, flag: 'N' }, { rtd: unit('mg/L') })] }]).hasDetails).toBe(false)
  })

  it('keys rows by id and type, else by the tuple, repeating ones with "#n"', () => {
    const table = buildDataTable([
      { id: 5, dataType: 'HOURLY', factorItems: [] },
      { id: 5, dataType: 'HOURLY', factorItems: [] },
      { mnNumber: 'M', dataType: 'HOURLY', qnTime: 'q', factorItems: [] },
    ])
    expect(table.rows.map((r) => r.key)).toEqual(['5|HOURLY', '5|HOURLY#1', JSON.stringify(['M', 'HOURLY', null, null, 'q', null])])
    expect(table.rows.map((r) => r.time)).toEqual(['—', '—', 'q'])
  })

  it('reads value in an average leaf when avg is blank, and STATUS tables show "数值"', () => {
    const table = buildDataTable([{ dataType: 'DAILY', factorItems: [cod({ value: 4 }, { value: unit('mg/L') })] }])
    expect(table.rows[0].cells[table.columns[0].leaves[0].id].text).toBe('4')
    expect(table.columns[0].title).toBe('化学需氧量（COD） · mg/L')
    const status = buildDataTable([{ dataType: 'STATUS', factorItems: [cod({ rs: 1 }, {})] }])
    expect(status.columns[0].leaves[0].title).toBe('数值')
    expect(status.rows[0].cells[status.columns[0].leaves[0].id].text).toBe('1')
  })

  it('takes the best-named factor as the column representative', () => {
    const bare = { catalogKey: 'K', sourceCode: 'w01018', factorItems: undefined }
    const table = buildDataTable([
      { dataType: 'REALTIME', factorItems: [{ ...bare, monitoringFactors: 'w01018' }] },
      { dataType: 'REALTIME', factorItems: [{ ...bare, monitoringFactors: 'w01018', factorName: '化学需氧量' }] },
    ])
    expect(table.columns[0].name).toBe('化学需氧量')
  })
})
