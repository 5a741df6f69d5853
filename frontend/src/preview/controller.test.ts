import { afterEach, describe, expect, it, vi } from 'vitest'
import { createPreviewAuthorization, sha256Hex } from './controller'
import { createPassThroughPreviewAuthorization } from './passThrough'
import { ticketHeaderText } from './document'
import type { PreviewBinding, PreviewDocument, PreviewTicket, PreviewTransport } from './types'

const DOC: PreviewDocument = { generation: 4, serverGeneration: 2, nonce: '0123456789abcdef0123456789abcdef' }
const fakeDigest = async (text: string) => {
  let h = 0
  for (const c of text) h = (h * 31 + c.charCodeAt(0)) >>> 0
  return h.toString(16).padStart(8, '0').repeat(8)
}

/** A host that checks revisions like the real coordinator and records the live binding. */
function fakeHost(overrides: Partial<Record<'claim' | 'bind' | 'invalidate', (...a: unknown[]) => unknown>> = {}) {
  let revision = -1
  let live: PreviewBinding | null = null
  const log: string[] = []
  const check = (ticket: PreviewTicket) => {
    if (ticket.revision !== revision) throw new Error('stale ticket ' + ticket.revision + ' vs ' + revision)
  }
  const transport: PreviewTransport = {
    async claim(document, options) {
      if (overrides.claim) return overrides.claim(document, options)
      revision = 0
      log.push('claim')
      return { document: { ...document }, revision }
    },
    async bind(ticket, binding, options) {
      if (overrides.bind) return overrides.bind(ticket, binding, options)
      check(ticket)
      if (live) throw new Error('double binding')
      revision += 1
      live = binding
      log.push('bind:' + binding.tokenSHA256.slice(0, 8))
      return { document: { ...ticket.document }, revision }
    },
    async invalidate(ticket, options) {
      if (overrides.invalidate) return overrides.invalidate(ticket, options)
      check(ticket)
      revision += 1
      live = null
      log.push('invalidate')
      return { document: { ...ticket.document }, revision }
    },
  }
  return {
    transport,
    log,
    get live() {
      return live
    },
    get revision() {
      return revision
    },
  }
}

function fakeSession() {
  const s = { token: 'tok-1' as string | null, version: 1, expiresAt: Date.now() + 3600_000 }
  const logical = () => JSON.stringify(['BUSINESS', s.version])
  return {
    s,
    getLogicalSession: logical,
    getSnapshot: () =>
      s.token ? { token: s.token, logicalSession: logical(), expiresAt: s.expiresAt, scope: 'scope:' + s.token } : undefined,
  }
}

function make(host = fakeHost(), session = fakeSession(), extra: Record<string, unknown> = {}) {
  const controller = createPreviewAuthorization({
    enabled: true,
    document: DOC,
    transport: host.transport,
    getSnapshot: session.getSnapshot,
    getLogicalSession: session.getLogicalSession,
    sha256: fakeDigest,
    ...extra,
  })
  return { controller, host, session }
}

afterEach(() => {
  vi.useRealTimers()
})

describe('preview authorization controller', () => {
  it('claims, binds and hands out the ticket header', async () => {
    const { controller, host } = make()
    await controller.start()
    expect(controller.status()).toMatchObject({ state: 'ready', revision: 1, pendingNative: 0 })
    expect(host.log).toEqual(['claim', 'bind:' + (await fakeDigest('tok-1')).slice(0, 8)])
    const seen = await controller.withTicket(undefined, async ({ headers, assertCurrent }) => {
      assertCurrent()
      return headers['X-Desktop-Preview-Ticket']
    })
    expect(JSON.parse(seen)).toEqual({ document: DOC, revision: 1 })
    expect(seen.indexOf('generation')).toBeLessThan(seen.indexOf('serverGeneration'))
    expect(host.live?.expiresAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
  })

  it.each([
    ['a claim answered with revision 1', { claim: async (d: unknown) => ({ document: d, revision: 1 }) }],
    ['a claim answered for another document', { claim: async () => ({ document: { ...DOC, generation: 5 }, revision: 0 }) }],
    ['a claim answer with an extra key', { claim: async (d: unknown) => ({ document: d, revision: 0, x: 1 }) }],
    ['a bind answered with the same revision', { bind: async (t: unknown) => ({ document: DOC, revision: (t as PreviewTicket).revision }) }],
    ['a refused call', { claim: async () => Promise.reject(new Error('409')) }],
  ])('fails for good after %s', async (_name, override) => {
    const { controller } = make(fakeHost(override as never))
    await controller.start()
    expect(controller.status().state).toBe('failed')
    await expect(controller.withTicket(undefined, async () => 'x')).rejects.toMatchObject({
      code: 'DESKTOP_PREVIEW_NATIVE_UNCONFIRMED',
      message: '无法确认桌面预览授权，请重新打开客户端',
    })
    controller.notify()
    controller.beforeMutation()
    expect(controller.status().state).toBe('failed')
  })

  it('aborts a host call after 10 s and fails', async () => {
    vi.useFakeTimers()
    let seenSignal: AbortSignal | undefined
    const host = fakeHost({
      claim: (_d, options) =>
        new Promise((_, reject) => {
          seenSignal = (options as { signal: AbortSignal }).signal
          seenSignal.addEventListener('abort', () => reject(new Error('aborted')))
        }),
    })
    const { controller } = make(host)
    const run = controller.start()
    await vi.advanceTimersByTimeAsync(9999)
    expect(controller.status()).toMatchObject({ state: 'blocked', pendingNative: 1 })
    await vi.advanceTimersByTimeAsync(1)
    await run
    expect(seenSignal?.aborted).toBe(true)
    expect(controller.status()).toMatchObject({ state: 'failed', pendingNative: 0 })
  })

  it('ends two quick token changes with one binding for the last token', async () => {
    const { controller, host, session } = make()
    await controller.start()
    const revisions: number[] = []
    session.s.token = 'tok-2'
    controller.notify()
    session.s.token = 'tok-3'
    controller.notify()
    await controller.whenReady()
    revisions.push(controller.status().revision as number)
    expect(host.live?.tokenSHA256).toBe(await fakeDigest('tok-3'))
    // every host answer was exactly one revision above the one before (the fake host enforces it)
    const binds = host.log.filter((e) => e.startsWith('bind')).length
    const invalidations = host.log.filter((e) => e === 'invalidate').length
    expect(binds - invalidations).toBe(1)
    expect(host.revision).toBe(binds + invalidations)
    expect(revisions[0]).toBe(host.revision)
  })

  it('withdraws a binding confirmed for a token that changed while it was being bound', async () => {
    const host = fakeHost()
    const session = fakeSession()
    const tok2 = await fakeDigest('tok-2')
    let controllerRef: ReturnType<typeof make>['controller'] | undefined
    const wrapped: PreviewTransport = {
      claim: host.transport.claim,
      invalidate: host.transport.invalidate,
      async bind(ticket, binding, options) {
        const answer = await host.transport.bind(ticket, binding, options)
        if (binding.tokenSHA256 === tok2) {
          session.s.token = 'tok-3'
          controllerRef?.notify()
        }
        return answer
      },
    }
    const { controller } = make({ ...host, transport: wrapped } as ReturnType<typeof fakeHost>, session)
    controllerRef = controller
    await controller.start()
    session.s.token = 'tok-2'
    controller.notify()
    await controller.whenReady()
    const tok3 = await fakeDigest('tok-3')
    expect(host.log.slice(2)).toEqual(['invalidate', 'bind:' + tok2.slice(0, 8), 'invalidate', 'bind:' + tok3.slice(0, 8)])
    expect(host.live?.tokenSHA256).toBe(tok3)
    expect(controller.status()).toMatchObject({ state: 'ready', revision: 5 })
  })

  it('cancels a prepare in flight when the token changes, then works for the new token', async () => {
    const { controller, session } = make()
    await controller.start()
    let prepareSignal: AbortSignal | undefined
    let release!: () => void
    const inFlight = controller.withTicket(undefined, async ({ signal }) => {
      prepareSignal = signal
      await new Promise<void>((r) => (release = r))
      return 'late'
    })
    await vi.waitFor(() => expect(prepareSignal).toBeDefined())
    session.s.token = 'tok-2'
    controller.beforeMutation()
    expect(prepareSignal?.aborted).toBe(true)
    release()
    await expect(inFlight).rejects.toMatchObject({ code: 'DESKTOP_PREVIEW_CANCELLED', name: 'AbortError' })
    await expect(controller.withTicket(undefined, async () => 'fresh')).resolves.toBe('fresh')
  })

  it('refuses a caller whose signal is already aborted', async () => {
    const { controller } = make()
    await controller.start()
    const abort = new AbortController()
    abort.abort()
    await expect(controller.withTicket(abort.signal, async () => 1)).rejects.toMatchObject({
      code: 'DESKTOP_PREVIEW_CANCELLED',
      message: '预览身份已变更，请重新打开附件',
    })
  })

  it('retires the captured session on logout and binds again for the next login', async () => {
    const { controller, host, session } = make()
    await controller.start()
    const handle = controller.capture()
    expect(handle).not.toBeNull()
    let revoked = 0
    await expect(controller.invalidateCaptured(handle, () => revoked++)).resolves.toBe(true)
    expect(revoked).toBe(1)
    expect(host.live).toBeNull()
    controller.beforeMutation()
    await expect(controller.whenReady()).rejects.toMatchObject({ code: 'DESKTOP_PREVIEW_BLOCKED' })
    expect(host.live).toBeNull()
    await expect(controller.invalidateCaptured(handle, () => revoked++)).resolves.toBe(false)
    session.s.version += 1
    session.s.token = 'tok-next'
    controller.notify()
    await expect(controller.whenReady()).resolves.toMatchObject({ document: DOC })
    expect(host.live?.tokenSHA256).toBe(await fakeDigest('tok-next'))
  })

  it('suspends for good and resolves the same ticket twice', async () => {
    const { controller, host } = make()
    await controller.start()
    const first = await controller.suspend()
    const second = await controller.suspend()
    expect(first).toEqual({ document: DOC, revision: 2 })
    expect(second).toBe(first)
    expect(host.live).toBeNull()
    expect(controller.status().state).toBe('suspended')
    await expect(controller.withTicket(undefined, async () => 1)).rejects.toMatchObject({ code: 'DESKTOP_PREVIEW_BLOCKED' })
  })

  it('claims before suspending a page that never logged in', async () => {
    const session = fakeSession()
    session.s.token = null
    const { controller, host } = make(fakeHost(), session)
    await expect(controller.suspend()).resolves.toEqual({ document: DOC, revision: 0 })
    expect(host.log).toEqual(['claim'])
  })

  it('stays blocked without a snapshot', async () => {
    const session = fakeSession()
    session.s.token = null
    const { controller, host } = make(fakeHost(), session)
    await controller.start()
    expect(controller.status().state).toBe('blocked')
    expect(host.log).toEqual(['claim'])
  })

  it('fails on a malformed digest', async () => {
    const { controller } = make(fakeHost(), fakeSession(), { sha256: async () => 'ABC' })
    await controller.start()
    expect(controller.status().state).toBe('failed')
  })

  it('computes real SHA-256 digests', async () => {
    expect(await sha256Hex('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad')
  })

  it.each([
    ['generation 0', { ...DOC, generation: 0 }],
    ['an upper-case nonce', { ...DOC, nonce: DOC.nonce.toUpperCase() }],
    ['an extra key', { ...DOC, extra: 1 }],
    ['no document', undefined],
  ])('refuses a page document with %s', (_name, document) => {
    expect(() =>
      createPreviewAuthorization({
        enabled: true,
        document,
        transport: fakeHost().transport,
        getSnapshot: () => undefined,
        getLogicalSession: () => undefined,
      }),
    ).toThrow(expect.objectContaining({ code: 'DESKTOP_PREVIEW_BOOTSTRAP_INVALID' }))
  })

  it('never sends a ticket over 512 bytes', () => {
    const oversize = { document: { ...DOC, nonce: 'a'.repeat(600) }, revision: 1 }
    expect(() => ticketHeaderText(oversize)).toThrow(expect.objectContaining({ code: 'DESKTOP_PREVIEW_TICKET_INVALID' }))
    expect(ticketHeaderText({ document: DOC, revision: 3 })).toBe(
      '{"document":{"generation":4,"serverGeneration":2,"nonce":"0123456789abcdef0123456789abcdef"},"revision":3}',
    )
  })
})

describe('pass-through controller', () => {
  it('calls through without headers', async () => {
    const controller = createPassThroughPreviewAuthorization()
    expect(controller.status()).toEqual({ state: 'web-pass-through' })
    expect(controller.capture()).toBeNull()
    await expect(controller.whenReady()).resolves.toBeNull()
    await expect(controller.invalidateCaptured({})).resolves.toBe(false)
    const abort = new AbortController()
    const result = await controller.withTicket(abort.signal, async ({ headers, signal, assertCurrent }) => {
      assertCurrent()
      abort.abort()
      expect(() => assertCurrent()).toThrow(expect.objectContaining({ code: 'DESKTOP_PREVIEW_CANCELLED' }))
      return { headers, same: signal === abort.signal }
    })
    expect(result).toEqual({ headers: {}, same: true })
  })
})
