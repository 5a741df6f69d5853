import { describe, expect, it } from 'vitest'
import { updateBody } from './updateBody'

const FIELDS = ['zeroSignalValue', 'rangeSignalValue', 'calibrationSlope', 'remarks'] as const

describe('the update body', () => {
  it.each([
    ['nothing changed', { zeroSignalValue: 0.012, remarks: '' }, { zeroSignalValue: 0.012, remarks: '' }, {}],
    ['a changed value', { zeroSignalValue: 0.012 }, { zeroSignalValue: 0.02 }, { zeroSignalValue: 0.02 }],
    ['numeric text equal to the stored number', { rangeSignalValue: 1.012 }, { rangeSignalValue: '1.012' }, {}],
    ['a cleared value is named, not sent', { rangeSignalValue: 1.012, calibrationSlope: 0.1 }, { rangeSignalValue: '', calibrationSlope: null }, { clearFields: ['rangeSignalValue', 'calibrationSlope'] }],
    ['empty before and after is no change', { remarks: null }, { remarks: '' }, {}],
    ['zero is a value, not empty', { zeroSignalValue: null }, { zeroSignalValue: 0 }, { zeroSignalValue: 0 }],
  ])('%s', (_name, stored, edited, body) => {
    expect(updateBody(stored, edited, FIELDS)).toEqual(body)
  })
})
