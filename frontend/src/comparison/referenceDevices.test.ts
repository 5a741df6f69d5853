import { describe, expect, it } from 'vitest'
import { assign, assignedDevice, assignmentsOf, changesSavedDevice, devicesForRole, itemRoles } from './referenceDevices'

describe('reference devices of an item', () => {
  it.each([
    ['a water-quality item without roles', { workflowKind: 'WATER_QUALITY', referenceRoles: [] }, [{ role: 'DIRECT', scene: null, unit: null, required: false }]],
    ['a flow item', { workflowKind: 'FLOW', referenceRoles: [{ role: 'FLOW_LEVEL', scene: 'FLOW_LEVEL', unit: 'mm' }, { role: 'FLOW_RATE', scene: 'FLOW_RATE', unit: 'm³' }] },
      [{ role: 'FLOW_LEVEL', scene: 'FLOW_LEVEL', unit: 'mm', required: true }, { role: 'FLOW_RATE', scene: 'FLOW_RATE', unit: 'm³', required: true }]],
    ['a pH item', { workflowKind: 'PH_TEMPERATURE', referenceRoles: [{ role: 'DIRECT', scene: 'PH_CHECK', unit: '' }] }, [{ role: 'DIRECT', scene: 'PH_CHECK', unit: null, required: true }]],
    ['a flow item whose roles are missing', { workflowKind: 'FLOW', referenceRoles: [] }, []],
    ['roles without a name are left out', { workflowKind: 'FLOW', referenceRoles: [{ role: ' ' }, null] }, []],
    ['no snapshot', null, []],
  ])('%s', (_name, snapshot, roles) => {
    expect(itemRoles(snapshot)).toEqual(roles)
  })

  const devices = [
    { deviceId: 1, custodyId: 7, roles: ['DIRECT'] },
    { deviceId: 2, custodyId: null, roles: ['FLOW_LEVEL', 'FLOW_RATE'] },
    { deviceId: 3, roles: null },
  ]
  it('offers a role only the devices that can fill it', () => {
    expect(devicesForRole(devices, 'DIRECT').map((d) => d.deviceId)).toEqual([1])
    expect(devicesForRole(devices, 'FLOW_RATE').map((d) => d.deviceId)).toEqual([2])
  })
  it('keeps one device per role, its custody when it has one, and a detection method while the device stays', () => {
    let a = assign([], 'DIRECT', devices[0])
    expect(a).toEqual([{ role: 'DIRECT', deviceId: 1, custodyId: 7 }])
    a = assign(a, 'FLOW_LEVEL', devices[1])
    expect(a).toEqual([{ role: 'DIRECT', deviceId: 1, custodyId: 7 }, { role: 'FLOW_LEVEL', deviceId: 2 }])
    expect(assign([{ role: 'DIRECT', deviceId: 1, detectionMethod: 'GB 11914' }], 'DIRECT', devices[0])).toEqual([{ role: 'DIRECT', deviceId: 1, custodyId: 7, detectionMethod: 'GB 11914' }])
    expect(assign(a, 'DIRECT', null)).toEqual([{ role: 'FLOW_LEVEL', deviceId: 2 }])
    expect(assignedDevice(a, 'FLOW_LEVEL')).toBe(2)
    expect(assignedDevice(a, 'FLOW_RATE')).toBeNull()
  })
  it('reads assignments back, leaving out malformed ones', () => {
    expect(assignmentsOf([{ role: 'DIRECT', deviceId: 9001, custodyId: null }, { role: '', deviceId: 1 }, { role: 'DIRECT', deviceId: '9' }, { role: 'FLOW_RATE', deviceId: 0 }])).toEqual([{ role: 'DIRECT', deviceId: 9001 }])
    expect(assignmentsOf(null)).toEqual([])
  })
  it.each([
    [[], 1, false],
    [[{ role: 'DIRECT', deviceId: 1 }], 1, false],
    [[{ role: 'DIRECT', deviceId: 1 }], 2, true],
    [[{ role: 'DIRECT', deviceId: 1 }], null, true],
  ])('saved %o changed to %s resets: %s', (saved, to, resets) => {
    expect(changesSavedDevice(saved, 'DIRECT', to)).toBe(resets)
  })
})
