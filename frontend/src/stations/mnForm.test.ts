import { describe, expect, it } from 'vitest'
import { applyStationChoice, defaultMnForm, formFromRow, generateMn, mnRequestBody, validateMnForm } from './mnForm'

const valid = { ...defaultMnForm(), mnNumber: 'AB12' }

describe('MN registration form', () => {
  it('starts with the fixed defaults', () => {
    expect(defaultMnForm()).toMatchObject({
      bindingStatus: 'ACTIVE',
      communicationProtocol: 'TCP',
      tcpPort: 8080,
      dataFormat: 'HJ212',
      dataInterval: 60,
      timeoutThreshold: 300,
      accessPassword: '',
    })
  })

  it.each([
    ['', '请输入MN号'],
    ['A'.repeat(21), 'MN号应为1-20位字母或数字'],
    ['AB-12', 'MN号应为1-20位字母或数字'],
    ['mn 1', 'MN号应为1-20位字母或数字'],
    ['1', undefined],
    ['Ab'.repeat(10), undefined],
  ])('MN %j → %s', (mnNumber, message) => {
    expect(validateMnForm({ ...valid, mnNumber }, { isNew: true, isAdmin: false }).mnNumber).toBe(message)
  })

  it('checks the station name only when a station is chosen', () => {
    const ctx = { isNew: false, isAdmin: false }
    expect(validateMnForm({ ...valid, stationCode: 'S1', stationName: '' }, ctx).stationName).toBe('请输入站点名称')
    expect(validateMnForm({ ...valid, stationCode: 'S1', stationName: '甲' }, ctx).stationName).toBe('站点名称长度应为2-200个字符')
    expect(validateMnForm({ ...valid, stationCode: 'S1', stationName: '甲'.repeat(201) }, ctx).stationName).toBe('站点名称长度应为2-200个字符')
    expect(validateMnForm({ ...valid, stationCode: '', stationName: '' }, ctx).stationName).toBeUndefined()
  })

  it('makes a platform administrator name the organisation of a new MN without a station', () => {
    const message = '未选择站点时，必须明确所属排污单位'
    expect(validateMnForm({ ...valid, orgCode: ' ' }, { isNew: true, isAdmin: true }).orgCode).toBe(message)
    expect(validateMnForm({ ...valid, orgCode: 'E1' }, { isNew: true, isAdmin: true }).orgCode).toBeUndefined()
    expect(validateMnForm({ ...valid, stationCode: 'S1', stationName: '站点' }, { isNew: true, isAdmin: true }).orgCode).toBeUndefined()
    expect(validateMnForm(valid, { isNew: true, isAdmin: false }).orgCode).toBeUndefined()
    expect(validateMnForm(valid, { isNew: false, isAdmin: true }).orgCode).toBeUndefined()
  })

  it('generates "20" and the last ten digits of the time', () => {
    expect(generateMn(1765785600123)).toBe('205785600123')
    expect(generateMn(1765785600123)).toHaveLength(12)
    expect(validateMnForm({ ...valid, mnNumber: generateMn(Date.now()) }, { isNew: true, isAdmin: false })).toEqual({})
  })

  it('copies a row without its password', () => {
    const form = formFromRow({ mnNumber: 'M1', stationCode: 'S1', stationName: '站', accessPassword: 'secret', tcpPort: '9000', isOnline: true })
    expect(form).toMatchObject({ mnNumber: 'M1', stationCode: 'S1', accessPassword: '', tcpPort: 9000 })
    expect(form).not.toHaveProperty('isOnline')
  })

  it('fills and clears the station name with the station', () => {
    const stations = [{ stationCode: 'S1', stationName: '长芦总排口' }]
    const chosen = applyStationChoice({ ...valid, orgCode: 'E1' }, 'S1', stations)
    expect(chosen).toMatchObject({ stationCode: 'S1', stationName: '长芦总排口', orgCode: '' })
    expect(applyStationChoice(chosen, '', stations)).toMatchObject({ stationCode: '', stationName: '' })
    expect(mnRequestBody(chosen)).toEqual({ ...chosen })
  })
})
