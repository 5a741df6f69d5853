import { describe, expect, it } from 'vitest'
import { TOUR_SEEN_KEY, markTourSeen, shouldShowTour } from './onboarding'

function memory(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial))
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data }
}

describe('usage guide', () => {
  it('is shown once per user', () => {
    const storage = memory()
    expect(shouldShowTour(storage, 'U1')).toBe(true)
    markTourSeen(storage, 'U1')
    expect(shouldShowTour(storage, 'U1')).toBe(false)
    expect(shouldShowTour(storage, 'U2')).toBe(true)
    markTourSeen(storage, 'U2')
    markTourSeen(storage, 'U1')
    expect(JSON.parse(storage.data.get(TOUR_SEEN_KEY)!)).toEqual(['U1', 'U2'])
  })

  it('starts over from an unreadable record and never shows without a user', () => {
    expect(shouldShowTour(memory({ [TOUR_SEEN_KEY]: '{oops' }), 'U1')).toBe(true)
    expect(shouldShowTour(memory({ [TOUR_SEEN_KEY]: '"U1"' }), 'U1')).toBe(true)
    expect(shouldShowTour(memory(), '')).toBe(false)
  })
})
