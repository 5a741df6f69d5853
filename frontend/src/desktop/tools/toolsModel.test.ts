import { describe, expect, it, vi } from 'vitest'
import { createDesktopToolsModel, type ToolsDeps } from './toolsModel'

const INFO = { name: 'Corvane运维平台 · 企业端', version: '0.2.118', clientType: 'BUSINESS', platform: 'linux/amd64', server: 'https://ops.example.com' }

function setup(overrides: Partial<ToolsDeps> = {}, answers: Record<string, (body: unknown) => unknown> = {}) {
  const events: string[] = []
  const deps: ToolsDeps = {
    call: vi.fn(async (endpoint: string, body?: unknown) => {
      events.push('call:' + endpoint + (body ? ':' + JSON.stringify(body) : ''))
      if (answers[endpoint]) return answers[endpoint](body)
      if (endpoint === 'info') return INFO
      return null
    }) as ToolsDeps['call'],
    suspendPreview: async () => {
      events.push('suspend')
      return { document: { generation: 1, serverGeneration: 1, nonce: 'n' }, revision: 2 }
    },
    pauseDesktopConnection: () => void events.push('pause'),
    clearLocalSession: () => void events.push('clearSession'),
    nextTick: async () => void events.push('tick'),
    clearRealmStorage: () => void events.push('clearStorage'),
    setHash: (h) => void events.push('hash:' + h),
    reload: () => void events.push('reload'),
    confirm: async () => true,
    errorBox: async (m) => void events.push('box:' + m),
    warn: (m) => void events.push('warn:' + m),
    ...overrides,
  }
  return { model: createDesktopToolsModel(deps), events }
}

describe('desktop tools panel', () => {
  it('retries the page stamp when opened and shows why it still fails', async () => {
    let attempts = 0
    const failing = setup({ recoverServerStamp: async () => { attempts += 1; throw new Error('桌面公开访问地址配置无效') } })
    await failing.model.open()
    expect(attempts).toBe(1)
    expect(failing.model.state.info).toEqual(INFO)
    expect(failing.model.state.error).toBe('桌面公开访问地址配置无效')

    const fine = setup({ recoverServerStamp: async () => 'https://ops.example.com' })
    await fine.model.open()
    expect(fine.model.state.error).toBe('')
  })

  it('opens on the connection tab with the current server', async () => {
    const { model } = setup()
    await model.open()
    expect(model.state.visible).toBe(true)
    expect(model.state.tab).toBe('connection')
    expect(model.state.info).toEqual(INFO)
    expect(model.state.server).toBe('https://ops.example.com')
  })

  it('discards an information answer that arrives after closing', async () => {
    let release!: (v: unknown) => void
    const { model } = setup({}, { info: () => new Promise((r) => (release = r)) })
    const opening = model.open()
    expect(model.state.infoLoading).toBe(true)
    model.close()
    release(INFO)
    await opening
    expect(model.state.info).toBeNull()
    expect(model.state.infoLoading).toBe(false)
  })

  it('shows read failures in their own fields', async () => {
    const { model } = setup({}, { logs: () => Promise.reject(new Error('appcore: open local db: locked')), ports: () => Promise.reject({}) })
    await model.open()
    model.switchTab('logs')
    await model.loadTab()
    expect(model.state.tabError).toBe('appcore: open local db: locked')
    model.switchTab('ports')
    expect(model.state.tabError).toBe('')
    await model.loadTab()
    expect(model.state.tabError).toBe('本机查询失败，请重试')
  })

  it('only warns when the address is unchanged in another spelling', async () => {
    const { model, events } = setup()
    await model.open()
    model.state.server = 'https://OPS.example.com/api'
    await model.saveServer()
    expect(events.at(-1)).toBe('warn:服务器地址未变化')
    expect(model.state.saving).toBe(false)
  })

  it('warns about an invalid address and sends nothing', async () => {
    const { model, events } = setup()
    await model.open()
    model.state.server = 'http://192.168.1.5'
    await model.saveServer()
    expect(events.at(-1)).toBe('warn:远程服务器必须使用 HTTPS；HTTP 仅限本机调试')
    expect(events.filter((e) => e.startsWith('call:settings'))).toEqual([])
  })

  it('leaves everything as it was when the confirmation is cancelled', async () => {
    const { model, events } = setup({ confirm: async () => false })
    await model.open()
    model.state.server = 'https://new.example.com'
    await model.saveServer()
    expect(events).toEqual(['call:info'])
    expect(model.state.saving).toBe(false)
  })

  it('changes the server in order and reloads into the login page', async () => {
    const { model, events } = setup({}, { settings: () => ({ server: 'https://new.example.com', reloginRequired: true }) })
    await model.open()
    model.state.server = ' https://new.example.com/api/ '
    await model.saveServer()
    expect(events).toEqual([
      'call:info',
      'pause',
      'clearSession',
      'tick',
      'clearStorage',
      'hash:#/login',
      'suspend',
      'call:settings:{"server":"https://new.example.com","ticket":{"document":{"generation":1,"serverGeneration":1,"nonce":"n"},"revision":2}}',
      'hash:#/login',
      'reload',
    ])
    expect(model.state.saving).toBe(false)
  })

  it('still logs out and reloads after a host refusal past the point of no return', async () => {
    const { model, events } = setup({}, { settings: () => Promise.reject(new Error('桌面页面已失效，请重新打开设置')) })
    await model.open()
    model.state.server = 'https://new.example.com'
    await model.saveServer()
    expect(model.state.error).toBe('桌面页面已失效，请重新打开设置')
    expect(events.slice(-3)).toEqual([
      'box:桌面页面已失效，请重新打开设置。已退出登录，返回后请确认实际服务器地址再登录。',
      'hash:#/login',
      'reload',
    ])
    expect(events).toContain('clearSession')
  })

  it('ignores a change whose input moved during the confirmation', async () => {
    let answer!: (v: boolean) => void
    const { model, events } = setup({ confirm: () => new Promise<boolean>((r) => (answer = r)) })
    await model.open()
    model.state.server = 'https://new.example.com'
    const saving = model.saveServer()
    expect(model.state.saving).toBe(true)
    model.state.server = 'https://third.example.com'
    answer(true)
    await saving
    expect(events).toEqual(['call:info'])
    expect(model.state.saving).toBe(false)
  })
})
