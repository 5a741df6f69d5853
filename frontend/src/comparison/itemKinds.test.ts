import { describe, expect, it } from 'vitest'
import { CONFIGURATION_MESSAGES as M, configurationProblem, directRole, itemKind, levelGroupCount, roleUnit, temperaturePartner } from './itemKinds'

const project = (workflowKind: string, referenceRoles: unknown[], methodCode = '', enabled = true) => ({ workflowKind, methodCode, enabled, configurationSnapshot: { workflowKind, methodCode, enabled, referenceRoles } })

describe('comparison item kinds', () => {
  it.each([
    ['a flow item with both roles', project('FLOW', [{ role: 'FLOW_LEVEL', scene: 'FLOW_LEVEL', unit: 'mm' }, { role: 'FLOW_RATE', scene: 'FLOW_RATE', unit: 'm3' }]), null],
    ['a flow item with its level only', project('FLOW', [{ role: 'FLOW_LEVEL', scene: 'FLOW_LEVEL', unit: 'mm' }]), null],
    ['a flow item without roles', project('FLOW', []), M.flowRoles],
    ['a flow item with a direct role', project('FLOW', [{ role: 'FLOW_LEVEL', scene: 'FLOW_LEVEL' }, { role: 'DIRECT', scene: 'PH_CHECK' }]), M.flowRoles],
    ['a pH item', project('PH_TEMPERATURE', [{ role: 'DIRECT', scene: 'PH_CHECK', unit: '' }]), null],
    ['a direct item with another scene', project('PH_TEMPERATURE', [{ role: 'DIRECT', scene: 'FLOW_LEVEL' }]), M.scene],
    ['a direct item with two roles', project('PH_TEMPERATURE', [{ role: 'DIRECT', scene: 'PH_CHECK' }, { role: 'FLOW_RATE', scene: 'FLOW_RATE' }]), M.scene],
    ['a role twice', project('FLOW', [{ role: 'FLOW_LEVEL', scene: 'FLOW_LEVEL' }, { role: 'FLOW_LEVEL', scene: 'FLOW_LEVEL' }]), M.roles],
    ['a role without its scene', project('FLOW', [{ role: 'FLOW_LEVEL', scene: '' }]), M.roles],
    ['an unknown role', project('FLOW', [{ role: 'LAB', scene: 'LAB' }]), M.roles],
    ['a water-quality item', project('WATER_QUALITY', []), null],
    ['an unknown workflow', project('ODOUR', []), M.missing],
  ])('%s: %s', (_name, p, problem) => {
    expect(configurationProblem(p)).toBe(problem)
  })

  it('reads the kind, the direct scene and the role units', () => {
    const flow = project('FLOW', [{ role: 'FLOW_LEVEL', scene: 'FLOW_LEVEL', unit: 'mm' }, { role: 'FLOW_RATE', scene: 'FLOW_RATE', unit: 'm3' }])
    expect(itemKind(flow)).toBe('FLOW')
    expect(itemKind(project('X', []))).toBeNull()
    expect(roleUnit(flow, 'FLOW_RATE')).toBe('m3')
    expect(roleUnit(flow, 'DIRECT')).toBe('')
    expect(directRole(project('PH_TEMPERATURE', [{ role: 'DIRECT', scene: 'TEMP_CHECK', unit: '℃' }]))).toEqual({ scene: 'TEMP_CHECK', unit: '℃' })
    expect(directRole(flow)).toBeNull()
  })

  const ph = project('PH_TEMPERATURE', [{ role: 'DIRECT', scene: 'PH_CHECK' }], 'PH_DIRECT')
  const temp = project('PH_TEMPERATURE', [{ role: 'DIRECT', scene: 'TEMP_CHECK' }], 'TEMPERATURE_DIRECT')
  const offTemp = project('PH_TEMPERATURE', [{ role: 'DIRECT', scene: 'TEMP_CHECK' }], 'TEMPERATURE_DIRECT', false)
  it.each([
    ['the one temperature item', [ph, temp], ph, temp],
    ['a disabled one does not count', [ph, temp, offTemp], ph, temp],
    ['two temperature items: none', [ph, temp, { ...temp }], ph, null],
    ['no temperature item', [ph], ph, null],
    ['not a pH item', [ph, temp], temp, null],
  ])('pairs %s', (_name, projects, p, partner) => {
    expect(temperaturePartner(projects, p)).toBe(partner)
  })

  it.each([[{ totalSequences: 4 }, 4], [{ totalSequences: 0 }, 6], [{ totalSequences: 2.5 }, 6], [null, 6]])('level groups of %o: %i', (rule, n) => {
    expect(levelGroupCount(rule)).toBe(n)
  })
})
