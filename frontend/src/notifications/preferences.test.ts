import { describe, expect, it } from 'vitest'
import { checkChannels, preferenceBody, readPreferences } from './preferences'

describe('notification preferences', () => {
  const good = {
    userCode: 'U1',
    enabled: true,
    taskEnabled: true,
    approvalEnabled: false,
    contractEnabled: true,
    stationEnabled: true,
    alarmEnabled: true,
    systemEnabled: true,
    enabledChannels: '["email"," SYSTEM ","FAX"]',
    emailQuietEnabled: false,
    emailQuietStartHour: null,
    emailQuietEndHour: null,
  }
  const available = ['SYSTEM', 'EMAIL']

  it('reads a valid answer, cleaning the channel codes', () => {
    const form = readPreferences(good, 'U1', available)
    expect(form.channels).toEqual(['EMAIL', 'SYSTEM'])
    expect(form.switches.approvalEnabled).toBe(false)
    expect([form.startHour, form.endHour]).toEqual([22, 8])
  })

  it('treats an empty channel list as every available channel, a comma list as a list', () => {
    expect(readPreferences({ ...good, enabledChannels: '[]' }, 'U1', available).channels).toEqual(available)
    expect(readPreferences({ ...good, enabledChannels: 'sms,email' }, 'U1', available).channels).toEqual(['EMAIL'])
    expect(readPreferences({ ...good, enabledChannels: '["NONE"]' }, 'U1', available).channels).toEqual([])
  })

  it.each([
    [[], 'U1', '通知偏好格式错误'],
    [{ ...good, userCode: 'U2' }, 'U1', '通知偏好所属用户不一致，请重新加载'],
    [{ ...good, taskEnabled: 'yes' }, 'U1', '通知开关格式错误'],
    [{ ...good, enabledChannels: '[1]' }, 'U1', '通知渠道设置格式错误'],
    [{ ...good, enabledChannels: null }, 'U1', '通知渠道设置格式错误'],
    [{ ...good, emailQuietStartHour: 22, emailQuietEndHour: null }, 'U1', '邮件免打扰时段格式错误'],
    [{ ...good, emailQuietStartHour: 24, emailQuietEndHour: 8 }, 'U1', '邮件免打扰时段格式错误'],
  ])('refuses %j', (data, userCode, message) => {
    expect(() => readPreferences(data, userCode, available)).toThrow(message)
  })

  it('refuses a capability list with unknown codes', () => {
    expect(checkChannels(['SYSTEM', 'WECHAT'])).toEqual(['SYSTEM', 'WECHAT'])
    expect(() => checkChannels(['SYSTEM', 'PIGEON'])).toThrow('通知渠道能力格式错误')
    expect(() => checkChannels('SYSTEM')).toThrow('通知渠道能力格式错误')
  })

  it('saves ["NONE"] when no channel is chosen and the hours only when quiet hours are on', () => {
    const form = readPreferences(good, 'U1', available)
    form.channels = []
    const body = preferenceBody(form, available)
    expect(body.enabledChannels).toBe('["NONE"]')
    expect(body).not.toHaveProperty('emailQuietStartHour')
    form.channels = ['EMAIL', 'SMS']
    form.emailQuietEnabled = true
    form.startHour = 23
    form.endHour = 7
    expect(preferenceBody(form, available)).toMatchObject({ enabledChannels: '["EMAIL"]', emailQuietStartHour: 23, emailQuietEndHour: 7 })
    form.endHour = 23
    expect(() => preferenceBody(form, available)).toThrow('开始与结束时间不能相同')
  })
})
