import { describe, expect, it } from 'vitest'
import { avatarRequestUrl } from './avatar'

describe('avatar address', () => {
  it.each([
    ['/uploads/avatars/U1001.png', 'http://corvane.localhost/uploads/avatars/U1001.png'],
    ['/files/avatars/a.png', 'http://corvane.localhost/files/avatars/a.png'],
    // a service path stays relative to the API prefix
    ['user-service/avatar/U1001', 'user-service/avatar/U1001'],
    ['//uploads/avatars/x.png', '//uploads/avatars/x.png'],
    ['https://cdn.example/a.png', 'https://cdn.example/a.png'],
  ])('%s is fetched from %s', (address, expected) => {
    expect(avatarRequestUrl(address, 'http://corvane.localhost')).toBe(expected)
  })
})
