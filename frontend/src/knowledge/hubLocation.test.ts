import { describe, expect, it } from 'vitest'
import { addressQuery, parseAddress } from './hubLocation'

describe('address state', () => {
  it.each([
    ['defaults for an empty query', {}, true, { section: 'all', q: '', manufacturerId: null, view: null, resource: null, topic: null }],
    ['unknown section falls back to all', { section: 'videos' }, true, { section: 'all' }],
    ['a topic opens the forum whatever the section', { section: 'manual', topic: '7' }, false, { section: 'forum', topic: 7 }],
    ['non-positive ids are ignored', { manufacturerId: '0', resource: '-3', topic: 'x' }, true, { manufacturerId: null, resource: null, topic: null }],
    ['ids must be whole numbers', { manufacturerId: '2.5', resource: '12' }, true, { manufacturerId: null, resource: 12 }],
    ['the query is trimmed', { q: '  COD  ' }, true, { q: 'COD' }],
    ['views only for logged-in users', { view: 'mine' }, false, { view: null }],
    ['views for logged-in users', { view: 'discussion' }, true, { view: 'discussion' }],
    ['other views are ignored', { view: 'admin' }, true, { view: null }],
  ])('%s', (_label, query, loggedIn, expected) => {
    expect(parseAddress(query as Record<string, string>, loggedIn as boolean)).toMatchObject(expected)
  })

  it('cuts a query longer than 100 characters to 100', () => {
    const state = parseAddress({ q: 'a'.repeat(150) }, true)
    expect(state.q).toHaveLength(100)
    expect(addressQuery({ ...state, q: 'b'.repeat(120) }).q).toHaveLength(100)
  })

  it('writes back only what differs from the defaults', () => {
    const state = parseAddress({ section: 'repair_video', q: 'AS950', manufacturerId: '3', view: 'mine', resource: '5' }, true)
    expect(addressQuery(state)).toEqual({ section: 'repair_video', q: 'AS950', manufacturerId: '3', view: 'mine', resource: '5' })
    expect(addressQuery(parseAddress({ section: 'all' }, true))).toEqual({})
    expect(addressQuery(parseAddress({ topic: '7', resource: '5' }, true))).toEqual({ section: 'forum', topic: '7' })
  })
})
