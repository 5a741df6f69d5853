import { cleanEntityName, codeText, kindOfField, readEntityRecord, type EntityKind } from './names'

export interface NameCodeProps {
  record?: unknown
  field?: string
  name?: unknown
  code?: unknown
  kind?: EntityKind
  empty?: string
}

export interface NameCodeView {
  kind: EntityKind
  code: string
  /** The record's own clean name, or "". */
  ownName: string
}

/** Kind, code and own name of what the component shows. */
export function nameCodeView(props: NameCodeProps): NameCodeView {
  const field = props.field || 'stationCode'
  const fromRecord = props.record !== undefined && props.record !== null ? readEntityRecord(props.record, field) : null
  const hasCode = props.code !== undefined && props.code !== null
  const code = hasCode ? codeText(props.code) : fromRecord?.code ?? ''
  const kind = props.kind ?? fromRecord?.kind ?? kindOfField(field)
  const ownName = cleanEntityName(props.name, code) || fromRecord?.name || ''
  return { kind, code, ownName }
}

export interface DirectoryView {
  useDirectory: boolean
  directoryName: string
  loading: boolean
  failed: boolean
}

/** The text shown in place of the name, and whether a retry is offered. */
export function shownName(view: NameCodeView, directory: DirectoryView, empty?: string): { text: string; found: boolean; retry: boolean } {
  if (view.ownName) return { text: view.ownName, found: true, retry: false }
  if (directory.useDirectory && view.code && directory.directoryName) {
    return { text: directory.directoryName, found: true, retry: false }
  }
  let text: string
  if (view.code) {
    if (directory.useDirectory && directory.loading) text = '正在加载名称…'
    else text = view.kind === 'station' ? '站点名称暂不可用' : '单位名称暂不可用'
  } else {
    text = empty || '未关联'
  }
  return { text, found: false, retry: directory.useDirectory && Boolean(view.code) && directory.failed && !directory.loading }
}
