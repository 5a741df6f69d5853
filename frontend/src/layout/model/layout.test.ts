import { describe, expect, it } from 'vitest'
import type { WorkTab } from '@/navigation/types'
import { menuItems, menuTarget, menuTrail } from './menu'
import { tabMenuItems } from './tabMenu'
import { isSearchShortcut, moveHighlight, pushHistory, removeHistory, searchMenu } from './search'
import { isCachedPage, pageMinHeight, transitionName } from './pageArea'
import { isToolShown, quickLinks } from './headerTools'
import { holidayToShow } from './holiday'

const menu = menuItems([
  {
    path: '/workbench',
    name: 'W',
    meta: { title: '工作台' },
    children: [
      { path: '/dashboard/console', name: 'C', meta: { title: '总览' } },
      { path: 'hidden', name: 'H', meta: { title: '隐藏页', isHide: true } },
    ],
  },
  {
    path: '/help',
    name: 'Help',
    meta: { title: '帮助' },
    children: [
      { path: 'docs', name: 'Docs', meta: { title: 'menus.help.Docs', link: 'https://example.com/docs' } },
      { path: 'embed', name: 'Embed', meta: { title: '内嵌', link: 'https://example.com', isIframe: true } },
    ],
  },
  { path: '/ledger', name: 'L', meta: { title: '台账' }, children: [{ path: 'inner', name: 'I', meta: { title: 'x', hidden: true } }] },
])

describe('menu model', () => {
  it('leaves hidden entries out and makes paths absolute', () => {
    expect(menu[0].children.map((c) => c.path)).toEqual(['/dashboard/console'])
    expect(menu[1].children.map((c) => [c.path, c.title])).toEqual([
      ['/help/docs', 'Docs'],
      ['/help/embed', '内嵌'],
    ])
  })

  it.each([
    ['folder leads to its first leaf', menu[0], { kind: 'route', path: '/dashboard/console' }],
    ['folder whose first leaf is an outside link', menu[1], { kind: 'external', url: 'https://example.com/docs' }],
    ['embedded page opens its route', menu[1].children[1], { kind: 'route', path: '/help/embed' }],
    ['folder with only hidden children opens itself', menu[2], { kind: 'route', path: '/ledger' }],
  ])('%s', (_, item, expected) => {
    expect(menuTarget(item)).toEqual(expected)
  })

  it('finds the trail to a page', () => {
    expect(menuTrail(menu, '/help/embed').map((i) => i.title)).toEqual(['帮助', '内嵌'])
    expect(menuTrail(menu, '/nowhere')).toEqual([])
  })
})

const tab = (path: string, fixedTab = false): WorkTab => ({ title: path, path, fixedTab })

describe('work tab context menu', () => {
  const state = (items: ReturnType<typeof tabMenuItems>) =>
    Object.fromEntries(items.map((i) => [i.command, i.disabled ? 'off' : 'on']))

  it.each([
    ['only tab, current', [tab('/a')], 0, '/a', { refresh: 'on', fixed: 'on', left: 'off', right: 'off', other: 'off', all: 'off' }],
    ['first of three, not current', [tab('/a'), tab('/b'), tab('/c')], 0, '/b', { fixed: 'on', left: 'off', right: 'on', other: 'on', all: 'on' }],
    ['middle with fixed left', [tab('/a', true), tab('/b'), tab('/c')], 1, '/b', { refresh: 'on', fixed: 'on', left: 'off', right: 'on', other: 'on', all: 'on' }],
    ['last of three', [tab('/a'), tab('/b'), tab('/c')], 2, '/a', { fixed: 'on', left: 'on', right: 'off', other: 'on', all: 'on' }],
    ['everything else fixed', [tab('/a', true), tab('/b', true), tab('/c')], 2, '/c', { refresh: 'on', fixed: 'on', left: 'off', right: 'off', other: 'off', all: 'on' }],
    ['all fixed', [tab('/a', true), tab('/b', true)], 0, '/a', { refresh: 'on', fixed: 'on', left: 'off', right: 'off', other: 'off', all: 'off' }],
  ])('%s', (_, tabs, index, current, expected) => {
    expect(state(tabMenuItems(tabs, index, current))).toEqual(expected)
  })

  it('labels the fixing command by the tab state', () => {
    expect(tabMenuItems([tab('/a', true)], 0, '/a').find((i) => i.command === 'fixed')?.label).toBe('取消固定')
    expect(tabMenuItems([tab('/a')], 0, '/a').find((i) => i.command === 'fixed')?.label).toBe('固定标签')
  })
})

describe('global search', () => {
  it('matches titles case-insensitively and skips hidden entries', () => {
    expect(searchMenu(menu, 'docs')).toEqual([{ title: 'Docs', path: '/help/docs' }])
    expect(searchMenu(menu, '隐藏')).toEqual([])
    expect(searchMenu(menu, '  ')).toEqual([])
  })

  it('keeps one entry per page, newest first', () => {
    let history = pushHistory([], { title: 'A', path: '/a' })
    history = pushHistory(history, { title: 'B', path: '/b' })
    history = pushHistory(history, { title: 'A', path: '/a' })
    expect(history.map((e) => e.path)).toEqual(['/a', '/b'])
  })

  it('drops the oldest entry at the eleventh', () => {
    let history: ReturnType<typeof pushHistory> = []
    for (let i = 1; i <= 11; i++) history = pushHistory(history, { title: 'P' + i, path: '/p' + i })
    expect(history).toHaveLength(10)
    expect(history[0].path).toBe('/p11')
    expect(history.some((e) => e.path === '/p1')).toBe(false)
  })

  it('removes an entry and ignores broken stored entries', () => {
    expect(removeHistory([{ title: 'A', path: '/a' }, 'junk', { title: 'B', path: '/b' }], 0)).toEqual([{ title: 'B', path: '/b' }])
  })

  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [-1, 1, 3, 0],
    [-1, -1, 3, 2],
    [0, 1, 0, -1],
  ])('highlight %i moved by %i in %i items is %i', (index, delta, length, expected) => {
    expect(moveHighlight(index, delta, length)).toBe(expected)
  })

  it.each([
    [{ key: 'k', ctrlKey: true, metaKey: false }, false, true],
    [{ key: 'K', ctrlKey: true, metaKey: false }, false, true],
    [{ key: 'k', ctrlKey: false, metaKey: true }, false, false],
    [{ key: 'k', ctrlKey: false, metaKey: true }, true, true],
    [{ key: 'k', ctrlKey: true, metaKey: false }, true, false],
    [{ key: 'j', ctrlKey: true, metaKey: false }, false, false],
  ])('shortcut %o on apple=%s is %s', (event, apple, expected) => {
    expect(isSearchShortcut(event, apple)).toBe(expected)
  })
})

describe('page area', () => {
  it.each([
    ['keepAlive route', { name: 'A', meta: { keepAlive: true } }, [], true],
    ['route not kept', { name: 'A', meta: {} }, [], false],
    ['closed tab dropped from the cache', { name: 'A', meta: { keepAlive: true } }, ['A'], false],
    ['route without a name', { meta: { keepAlive: true } }, [], false],
  ])('%s', (_, route, exclude, expected) => {
    expect(isCachedPage(route, exclude)).toBe(expected)
  })

  it.each([
    ['tab-default', true, undefined, 879],
    ['tab-default', false, undefined, 925],
    ['tab-card', true, undefined, 861],
    ['tab-google', false, undefined, 905],
    ['unknown', true, undefined, 861],
    ['tab-default', true, 60, 803],
  ])('style %s, tabs %s, header %s gives %i at 1000 px', (style, tabs, header, expected) => {
    expect(pageMinHeight(1000, style, tabs, header)).toBe(expected)
  })

  it('switches pages without animation around full-page routes', () => {
    expect(transitionName('slide-left', false, false)).toBe('slide-left')
    expect(transitionName('slide-left', true, false)).toBe('')
    expect(transitionName('fade', false, true)).toBe('')
  })
})

describe('header tools and holidays', () => {
  const settings = { showMenuButton: true, showRefreshButton: false, showFastEnter: true, showCrumbs: false }
  it.each([
    ['menuButton', true],
    ['refreshButton', false],
    ['breadcrumb', false],
    ['globalSearch', true],
  ] as const)('%s shown: %s', (tool, expected) => {
    expect(isToolShown(tool, settings)).toBe(expected)
  })

  it('celebrates a holiday once per date', () => {
    const day = new Date(2027, 0, 1)
    expect(holidayToShow(day, '')?.date).toBe('01-01')
    expect(holidayToShow(day, '2027-01-01')).toBeUndefined()
    expect(holidayToShow(new Date(2027, 0, 2), '')).toBeUndefined()
  })
})

describe('quick entry links', () => {
  it.each([
    [true, ['个人中心']],
    [false, ['登录', '注册', '忘记密码']],
  ])('signed in %s offers %j', (signedIn, names) => {
    expect(quickLinks(signedIn).map((l) => l.name)).toEqual(names)
  })
})
