import { describe, expect, it } from 'vitest'
import {
  applyEnterpriseChoice,
  emptyStationForm,
  levelFieldLabel,
  readCurrentPosition,
  stationDialogTitle,
  stationRequestBody,
  stationToForm,
  validateStationForm,
  type PositionSource,
} from './stationForm'

describe('station form', () => {
  it('requires name, type, level (not for treatment stations), status and enterprise', () => {
    const form = { ...emptyStationForm(), status: '' }
    expect(validateStationForm(form)).toEqual({
      stationName: '请输入站点名称',
      stationType: '请选择站点类型',
      stationLevel: '请选择站点级别',
      status: '请选择站点状态',
      orgCode: '请选择排污企业',
    })
    const treatment = { ...emptyStationForm('WASTEWATER_TREATMENT'), stationName: '甲', orgCode: 'E' }
    expect(validateStationForm(treatment)).toEqual({})
    expect(levelFieldLabel('WASTEWATER_TREATMENT')).toBe('站点级别（选填）')
    expect(levelFieldLabel('WATER')).toBe('站点级别')
  })

  it('names a new station after its enterprise while the name is empty or still automatic', () => {
    const ent = { orgCode: 'E1', orgName: '甲公司', address: '江苏省南京市甲路1号' }
    let state = applyEnterpriseChoice(emptyStationForm('ONLINE_MONITORING'), ent, true, '')
    expect(state.form.stationName).toBe('甲公司水质监测站')
    expect(state.form.address).toBe('江苏省南京市甲路1号')
    state = applyEnterpriseChoice(state.form, { orgCode: 'E2', orgName: '乙公司', address: '别处' }, true, state.automaticName)
    expect(state.form.stationName).toBe('乙公司水质监测站')
    expect(state.form.address).toBe('江苏省南京市甲路1号')
    const typed = { ...state.form, stationName: '自定义名称' }
    expect(applyEnterpriseChoice(typed, ent, true, state.automaticName).form.stationName).toBe('自定义名称')
    const untyped = { ...emptyStationForm(), stationType: '' }
    expect(applyEnterpriseChoice(untyped, ent, true, '').form.stationName).toBe('甲公司站点')
    const editing = { ...emptyStationForm(), stationName: '' }
    expect(applyEnterpriseChoice(editing, ent, false, '').form.stationName).toBe('')
  })

  it('titles the dialog', () => {
    expect(stationDialogTitle(true, 'ONLINE_MONITORING')).toBe('新增监测站点')
    expect(stationDialogTitle(true, 'WASTEWATER_TREATMENT')).toBe('新增污水处理站')
    expect(stationDialogTitle(true)).toBe('新增站点')
    expect(stationDialogTitle(false, 'ONLINE_MONITORING')).toBe('编辑站点')
  })

  it('never sends the business type', () => {
    const form = stationToForm({ id: 3, stationCode: 'S', stationType: 'WATER', stationBusinessType: 'WASTEWATER_TREATMENT', longitude: '118.5' })
    expect(form.stationType).toBe('WASTEWATER_TREATMENT')
    expect(form.longitude).toBe(118.5)
    const body = stationRequestBody(form)
    expect(body).not.toHaveProperty('stationBusinessType')
    expect(body).not.toHaveProperty('id')
    expect(body.stationType).toBe('WASTEWATER_TREATMENT')
  })
})

describe('current position', () => {
  it('reports a missing position service', async () => {
    expect(await readCurrentPosition(undefined)).toEqual({ ok: false, message: '浏览器不支持定位' })
  })

  it('reports a refusal', async () => {
    const denied: PositionSource = { getCurrentPosition: (_ok, fail) => fail({ code: 1 }) }
    expect(await readCurrentPosition(denied)).toEqual({ ok: false, message: '定位失败，请检查浏览器定位权限' })
  })

  it('asks for high accuracy within 10 seconds and keeps 6 decimals', async () => {
    let asked: unknown
    const source: PositionSource = {
      getCurrentPosition: (ok, _fail, options) => {
        asked = options
        ok({ coords: { longitude: 118.84021987, latitude: 32.2611004 } })
      },
    }
    expect(await readCurrentPosition(source)).toEqual({ ok: true, longitude: 118.84022, latitude: 32.2611, message: '已获取当前位置' })
    expect(asked).toMatchObject({ enableHighAccuracy: true, timeout: 10000 })
  })
})
