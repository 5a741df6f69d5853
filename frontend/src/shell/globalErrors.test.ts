import { beforeEach, describe, expect, it } from 'vitest'
import { createRealmStorage } from './realmStorage'
import { isChunkLoadFailure, isResizeObserverNoise, reloadOnceForChunkFailure } from './globalErrors'

describe('global error handling', () => {
  beforeEach(() => sessionStorage.clear())

  it('reloads once per browser session after a chunk failure', () => {
    const storage = createRealmStorage(() => sessionStorage, 'corvane.BUSINESS:')
    let reloads = 0
    expect(reloadOnceForChunkFailure(storage, () => reloads++)).toBe(true)
    expect(reloadOnceForChunkFailure(storage, () => reloads++)).toBe(false)
    expect(reloads).toBe(1)
    expect(sessionStorage.getItem('corvane.BUSINESS:__chunk_reloaded__')).toBe('1')
  })

  it.each([
    ['Failed to fetch dynamically imported module: http://corvane.localhost/assets/a.js', true],
    ['importing a module script failed.', true],
    ['error loading dynamically imported module', true],
    ['TypeError: x is undefined', false],
  ])('chunk failure: %s', (message, expected) => {
    expect(isChunkLoadFailure(message)).toBe(expected)
    expect(isChunkLoadFailure(new Error(message))).toBe(expected)
  })

  it('recognises ResizeObserver noise', () => {
    expect(isResizeObserverNoise('ResizeObserver loop limit exceeded')).toBe(true)
    expect(isResizeObserverNoise(new Error('ResizeObserver loop completed with undelivered notifications.'))).toBe(true)
    expect(isResizeObserverNoise('Script error.')).toBe(false)
  })
})
