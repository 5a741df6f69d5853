import { beforeEach, describe, expect, it, vi } from 'vitest'

const answers: unknown[] = []
const calls: Array<Record<string, unknown>> = []
vi.mock('@/http', () => ({
  http: {
    get: vi.fn(async (options: Record<string, unknown>) => {
      calls.push(options)
      return answers.shift()
    }),
  },
}))

import { hj212Api } from './api'

beforeEach(() => {
  answers.length = 0
  calls.length = 0
})

describe('station list of the alert rule form', () => {
  it.each([
    ['a non-array list', { code: 200, data: { content: [] } }],
    ['a failure code', { code: 500, data: [] }],
    ['no answer', null],
  ])('refuses %s with the station list message', async (_name, answer) => {
    answers.push(answer)
    await expect(hj212Api.simpleStations()).rejects.toThrow('站点列表读取失败或返回格式异常，请重试')
  })

  it('reads the stations of a good answer, asking the client to stay quiet', async () => {
    answers.push({ code: 200, data: [{ stationCode: 'S1', stationName: '一号站' }] })
    await expect(hj212Api.simpleStations()).resolves.toEqual([{ stationCode: 'S1', stationName: '一号站' }])
    expect(calls[0]).toMatchObject({ url: 'station-service/stations/simple', showErrorMessage: false })
  })
})

describe('typed monitoring query', () => {
  it('asks the client to stay quiet: the page shows its own failure text once', async () => {
    answers.push({ code: 200, data: { data: [], pagination: { totalCount: 0 } } })
    await hj212Api.timeRangeData({ mnNumber: 'M', page: 1 })
    expect(calls[0]).toMatchObject({ url: 'hj212-service/time-range-data', showErrorMessage: false })
  })
})
