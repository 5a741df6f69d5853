// Filling a verification from an HJ 212 check packet: the packet's reading and the standard in
// use enter the record only through the business-data unit check of the monitoring pages.
import { checkedUnit, factorMap, measurementMetadata, MeasurementMetadataError, rawValue, type Factor, type Loose } from '@/hj212/factors'
import { decimalValue, sameDecimal } from '@/hj212/extraction'
import type { StandardMatch } from './api'

export const NO_FACTOR = '所选数据不含当前监测因子，请核对因子后重新选择'
export const NO_READING = '所选数据没有有效的核查示值，请重新选择'
export const NO_STANDARD = '未找到与所选数据一致的在用标液，请核对标液后再获取'
export const NO_TIME = '所选数据缺少数据时间，请重新选择'

/** The factor of a packet that is the record's monitoring factor (protocol code or business code). */
export function checkFactor(packet: Loose, factorCode: string): Factor | null {
  if (!factorCode) return null
  const wanted = factorCode.trim().toLowerCase()
  for (const factor of Object.values(factorMap(packet))) {
    const names = [factor.sourceCode, factor.monitoringFactors, factor.businessKey]
    if (names.some((n) => typeof n === 'string' && n.trim().toLowerCase() === wanted)) return factor
  }
  return null
}

/**
 * The standard in use for a packet: the matched standard whose concentration is the packet's
 * standard value; without a standard value in the packet, the only matched standard.
 */
export function standardInUse(matches: readonly StandardMatch[], packetStandard: unknown): StandardMatch | null {
  if (decimalValue(packetStandard) !== null) return matches.find((m) => sameDecimal(m.parameter, packetStandard)) ?? null
  return matches.length === 1 ? matches[0] : null
}

export interface CheckFill {
  reading: number
  dataTime: string
  standard: StandardMatch
  /** the unit check's result for the reading; kept beside the item, never sent */
  metadata: Loose
}

/**
 * What a check packet gives the record, or an Error with the message to show. `business` is
 * the record's unit as the business-data check reads it (`unit`, or a checked `unitDefinition`).
 */
export function checkPacketFill(packet: Loose, factorCode: string, business: Loose, matches: readonly StandardMatch[]): CheckFill {
  const factor = checkFactor(packet, factorCode)
  if (!factor) throw new Error(NO_FACTOR)
  const metadata = measurementMetadata(factor, { field: 'samplerd', business })
  const reading = decimalValue(rawValue(factor, 'samplerd'))
  if (reading === null) throw new Error(NO_READING)
  const standard = standardInUse(matches, rawValue(factor, 'standardvalue'))
  if (!standard) throw new Error(NO_STANDARD)
  // the standard's own unit must be the packet's too
  measurementMetadata(factor, { field: 'samplerd', business: { unit: standard.parameterUnit || 'mg/L' } })
  const dataTime = typeof packet.dataTime === 'string' ? packet.dataTime.trim() : ''
  if (!dataTime) throw new Error(NO_TIME)
  return { reading, dataTime, standard, metadata }
}

/** The reason a value may not be evaluated in its unit, or '' when it may. */
export function evaluationUnitProblem(business: Loose): string {
  try {
    checkedUnit(business)
    return ''
  } catch (failure) {
    if (failure instanceof MeasurementMetadataError) return failure.message
    throw failure
  }
}
