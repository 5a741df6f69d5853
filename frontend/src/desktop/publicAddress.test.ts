import { describe, expect, it } from 'vitest'
import { checkPublicAddress, consoleRouteFor, fileNameFromUrl } from './publicAddress'

const PAGE = 'http://corvane.localhost/#/dashboard'

describe('consoleRouteFor', () => {
  it.each([
    ['/stations', undefined, '#/stations'],
    ['http://corvane.localhost/stations?id=3', undefined, '#/stations?id=3'],
    ['http://corvane.localhost/index.html#/ledger/inspection', undefined, '#/ledger/inspection'],
    ['/api/files/1', undefined, undefined],
    ['https://ops.example.com/app/#/task-center', 'https://ops.example.com/app/', '#/task-center'],
    ['https://ops.example.com/app#/task-center', 'https://ops.example.com/app/', '#/task-center'],
    ['https://ops.example.com/app/', 'https://ops.example.com/app/', undefined],
    ['https://ops.example.com/other/#/x', 'https://ops.example.com/app/', undefined],
    ['https://elsewhere.example.com/app/#/x', 'https://ops.example.com/app/', undefined],
    ['https://ops.example.com/app/#/x', undefined, undefined],
  ])('%s against %s', (link, base, expected) => {
    expect(consoleRouteFor(link, base, PAGE)).toBe(expected)
  })
})

describe('checkPublicAddress', () => {
  it.each([
    ['https://ops.example.com/api', 'https://ops.example.com'],
    ['http://localhost:8080', 'http://localhost:8080'],
    ['http://127.0.0.1:9000/', 'http://127.0.0.1:9000'],
    ['http://[::1]:9000', 'http://[::1]:9000'],
  ])('accepts %s', (address, origin) => {
    expect(checkPublicAddress(address).origin).toBe(origin)
  })

  it.each([
    'http://ops.example.com',
    'https://corvane.localhost',
    'https://user:pw@ops.example.com',
    'https://ops.example.com/?a=1',
    'https://ops.example.com/#x',
    'ftp://ops.example.com',
    'not a url',
    '',
  ])('refuses %s', (address) => {
    expect(() => checkPublicAddress(address)).toThrow('桌面公开访问地址配置无效')
  })
})

describe('fileNameFromUrl', () => {
  it.each([
    ['/api/files/report%20%E4%B8%80.pdf?x=1', 'report 一.pdf'],
    ['https://a.example.com/dir/', 'download'],
    ['/files/%E0%A4%A', 'download'],
    ['blob:http://corvane.localhost/3f2a', '3f2a'],
  ])('%s → %s', (url, name) => {
    expect(fileNameFromUrl(url)).toBe(name)
  })
})
