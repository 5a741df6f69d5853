import { describe, expect, it } from 'vitest'
import { hj212Crc, parseHj212Frame } from './frame'

// The worked example of the HJ 212-2017 standard: length 0101, CRC 1C80.
const STANDARD_DATA = 'QN=20160801085857223;ST=32;CN=1062;PW=100000;MN=010000A8900016F000169DC0;Flag=5;CP=&&RtdInterval=30&&'
const STANDARD_FRAME = `##0101${STANDARD_DATA}1C80\r\n`

const frameOf = (data: string) => `##${String(new TextEncoder().encode(data).length).padStart(4, '0')}${data}${hj212Crc(new TextEncoder().encode(data))}\r\n`

const DATA_2011 =
  'QN=20261215103000000;ST=32;CN=2011;PW=123456;MN=32011600000001;Flag=5;CP=&&DataTime=20261215103000;w01018-Rtd=23.5,w01018-Flag=N;w21003-Rtd=1.02,w21003-Flag=D&&'

describe('hj212Crc', () => {
  it('gives the standard example its published CRC', () => {
    expect(hj212Crc(new TextEncoder().encode(STANDARD_DATA))).toBe('1C80')
  })
})

describe('parseHj212Frame', () => {
  it('reads the standard example: header in order, PW masked, length and CRC checked', () => {
    const parsed = parseHj212Frame(STANDARD_FRAME)
    expect(parsed.ok).toBe(true)
    if (!parsed.ok) return
    expect(parsed.header).toEqual([
      { key: 'QN', value: '20160801085857223' },
      { key: 'ST', value: '32' },
      { key: 'CN', value: '1062' },
      { key: 'PW', value: '******' },
      { key: 'MN', value: '010000A8900016F000169DC0' },
      { key: 'Flag', value: '5' },
    ])
    expect(parsed.check).toMatchObject({ declaredLength: 101, actualLength: 101, lengthMatches: true, givenCrc: '1C80', crcMatches: true })
    expect(parsed.cp).toEqual([{ code: '', fields: [{ key: 'RtdInterval', value: '30' }] }])
    expect(parsed.problems).toEqual([])
  })

  it('groups CP data items by factor code, code-less fields first as met', () => {
    const parsed = parseHj212Frame(frameOf(DATA_2011))
    if (!parsed.ok) throw new Error(parsed.error)
    expect(parsed.cp).toEqual([
      { code: '', fields: [{ key: 'DataTime', value: '20261215103000' }] },
      { code: 'w01018', fields: [{ key: 'Rtd', value: '23.5' }, { key: 'Flag', value: 'N' }] },
      { code: 'w21003', fields: [{ key: 'Rtd', value: '1.02' }, { key: 'Flag', value: 'D' }] },
    ])
    expect(JSON.stringify(parsed)).not.toContain('123456')
  })

  it.each([
    ['a changed CRC', `##0101${STANDARD_DATA}1C81\r\n`, false, true, ['CRC 校验失败：报文 1C81，计算 1C80']],
    ['a changed value under the old CRC', `##0101${STANDARD_DATA.replace('=30', '=31')}1C80`, false, true, ['CRC 校验失败：报文 1C80，计算 ']],
    ['a wrong declared length', `##0100${STANDARD_DATA}1C80`, true, false, ['长度不符：声明 100，实际 101']],
    ['lower-case CRC digits', `##0101${STANDARD_DATA}1c80`, true, true, []],
  ])('still shows a frame with %s, naming the problem', (_name, raw, crcOk, lengthOk, problems) => {
    const parsed = parseHj212Frame(raw)
    if (!parsed.ok) throw new Error(parsed.error)
    expect(parsed.check.crcMatches).toBe(crcOk)
    expect(parsed.check.lengthMatches).toBe(lengthOk)
    expect(parsed.problems.length).toBe(problems.length)
    parsed.problems.forEach((p, i) => expect(p.startsWith(problems[i])).toBe(true))
  })

  it('counts the length in UTF-8 bytes, so Chinese text in CP checks', () => {
    const data = 'QN=1;ST=32;CN=3020;PW=x;MN=1;Flag=5;CP=&&PolId=w01018,i12001-Info=设备正常&&'
    const parsed = parseHj212Frame(frameOf(data))
    if (!parsed.ok) throw new Error(parsed.error)
    expect(parsed.check.actualLength).toBe(new TextEncoder().encode(data).length)
    expect(parsed.check.actualLength).toBeGreaterThan(data.length)
    expect(parsed.problems).toEqual([])
  })

  it('names missing header fields', () => {
    const parsed = parseHj212Frame(frameOf('QN=1;CN=2011;Flag=5;CP=&&DataTime=1&&'))
    if (!parsed.ok) throw new Error(parsed.error)
    expect(parsed.problems).toEqual(['缺少 ST', '缺少 MN'])
  })

  it.each([
    ['nothing', ''],
    ['not a string', 42],
    ['no leading ##', STANDARD_FRAME.slice(2)],
    ['a length that is not four digits', `##01a1${STANDARD_DATA}1C80`],
    ['no CRC', `##0101${STANDARD_DATA}\r\n`],
    ['no CP segment', frameOf('QN=1;ST=32;CN=2011;MN=1;Flag=5')],
    ['an unterminated CP', frameOf('QN=1;ST=32;CN=2011;MN=1;Flag=5;CP=&&DataTime=1')],
    ['a header field without "="', frameOf('QN=1;ST;CN=2011;MN=1;CP=&&DataTime=1&&')],
    ['a CP item without "="', frameOf('QN=1;ST=32;CN=2011;MN=1;CP=&&DataTime=1;w01018-Rtd&&')],
  ])('refuses a malformed frame: %s', (_name, raw) => {
    const parsed = parseHj212Frame(raw)
    expect(parsed.ok).toBe(false)
    if (!parsed.ok) expect(parsed.error).not.toBe('')
  })
})
