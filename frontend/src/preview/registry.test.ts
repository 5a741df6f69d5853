import { afterEach, describe, expect, it } from 'vitest'
import { registerPreviewAuthorization, resetPreviewRegistry, suspendPreviewForServerChange } from './registry'
import type { PreviewAuthorization, PreviewStatus } from './types'

function controller(suspend: () => Promise<unknown>, state: PreviewStatus['state']): PreviewAuthorization {
  return { suspend, status: () => ({ state }) } as unknown as PreviewAuthorization
}

afterEach(() => resetPreviewRegistry())

describe('suspending previews for a server change', () => {
  it('has nothing to suspend when preview start-up never registered a controller', async () => {
    await expect(suspendPreviewForServerChange()).resolves.toBeUndefined()
  })

  it('lets the change go on when the controller has failed', async () => {
    registerPreviewAuthorization(controller(() => Promise.reject(new Error('preview failed')), 'failed'))
    await expect(suspendPreviewForServerChange()).resolves.toBeUndefined()
  })

  it('passes on the ticket of a working controller, and its failures', async () => {
    const ticket = { document: { generation: 1, serverGeneration: 1, nonce: 'n' }, revision: 2 }
    registerPreviewAuthorization(controller(async () => ticket, 'suspended'))
    await expect(suspendPreviewForServerChange()).resolves.toBe(ticket)
    resetPreviewRegistry()
    registerPreviewAuthorization(controller(() => Promise.reject(new Error('cancelled')), 'suspended'))
    await expect(suspendPreviewForServerChange()).rejects.toThrow('cancelled')
  })
})
