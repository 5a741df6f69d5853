// Saving through the host's save dialog, reading a file's bytes, and the in-page preview
// of images and PDFs (anything else is saved).
import { fileNameFromUrl } from './publicAddress'
import { MESSAGES, UPLOAD_LIMIT_BYTES } from './constants'
import type { Overlay } from './overlay'
import { desktopCall, pausedError, toastError, type RuntimeState } from './runtimeState'

export interface SaveResult {
  cancelled: boolean
  filename: string
  [key: string]: unknown
}

export interface OpenFileOptions {
  filename?: string
  isCurrent?: () => boolean
  onOpened?: (close: () => void) => void
  onClosed?: (close: () => void) => void
}

function isBlobLike(value: unknown): value is Blob {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as Blob).size === 'number' &&
    typeof (value as Blob).type === 'string' &&
    typeof (value as Blob).slice === 'function'
  )
}

export function createFileActions(s: RuntimeState) {
  const { win, doc } = s
  const objectUrls = new Map<string, Blob>()
  let currentSave: { blob: Blob; name: string; promise: Promise<SaveResult> } | null = null

  function saveBlob(blob: Blob, name?: string, isCurrent: () => boolean = () => true): Promise<SaveResult> {
    if (s.paused) return Promise.reject(pausedError())
    if (blob.size > UPLOAD_LIMIT_BYTES) return Promise.reject(new Error(MESSAGES.tooLarge))
    const filename = name || 'download'
    if (currentSave) {
      if (currentSave.blob === blob && currentSave.name === filename) return currentSave.promise
      return Promise.reject(new Error(MESSAGES.saveBusy))
    }
    const generation = s.operationGeneration
    const promise = (async () => {
      const data = await desktopCall<SaveResult>(s, '/desktop/save?filename=' + encodeURIComponent(filename), {
        method: 'POST',
        body: blob,
        headers: { 'Content-Type': blob.type || 'application/octet-stream' },
      })
      if (!data || typeof data.cancelled !== 'boolean' || typeof data.filename !== 'string') {
        throw new Error(MESSAGES.saveUnconfirmed)
      }
      if (!s.paused && generation === s.operationGeneration && isCurrent()) {
        if (data.cancelled) s.env.toast.info(MESSAGES.saveCancelled)
        else s.env.toast.success(MESSAGES.saved)
      }
      return data
    })()
    const record = { blob, name: filename, promise }
    currentSave = record
    const clear = () => {
      if (currentSave === record) currentSave = null
    }
    promise.then(clear, clear)
    return promise
  }

  async function loadFileBlob(url: string): Promise<Blob> {
    const known = objectUrls.get(url)
    if (known) return known
    const response = await win.fetch(url)
    if (!response.ok) throw new Error('文件加载失败（HTTP ' + response.status + '）')
    const blob = await response.blob()
    if ((url.includes('/api/') || url.includes('/files/')) && blob.type.toLowerCase().includes('application/json')) {
      throw new Error(MESSAGES.fileApiError)
    }
    return blob
  }

  async function openFile(url: string, options: OpenFileOptions = {}): Promise<void> {
    const generation = s.operationGeneration
    const blob = await loadFileBlob(url)
    const current = () => !s.paused && generation === s.operationGeneration && options.isCurrent?.() !== false
    if (!current()) return
    const type = blob.type.toLowerCase()
    const isImage = type.startsWith('image/')
    const isPdf = type.includes('pdf')
    if (!isImage && !isPdf) {
      await saveBlob(blob, options.filename || fileNameFromUrl(url), current)
      return
    }
    // the viewer of a blob shows its random address as the title: the heading names the file
    const kind = isPdf ? 'PDF预览' : '图片预览'
    const overlay: Overlay = s.overlays.open(options.filename ? kind + ' · ' + options.filename : kind)
    const close = () => overlay.close()
    if (options.onClosed) {
      const onClosed = options.onClosed
      overlay.onClose(() => onClosed(close))
    }
    options.onOpened?.(close)
    const objectUrl = win.URL.createObjectURL(blob)
    overlay.onClose(() => win.URL.revokeObjectURL(objectUrl))

    if (isImage) {
      const status = doc.createElement('p')
      status.className = 'corvane-desktop-preview-status'
      status.setAttribute('role', 'status')
      status.textContent = '正在加载图片…'
      const image = doc.createElement('img')
      image.alt = '图片预览'
      image.hidden = true
      image.addEventListener('load', () => {
        status.remove()
        image.hidden = false
      })
      image.addEventListener('error', () => {
        status.remove()
        image.remove()
        const alert = doc.createElement('div')
        alert.className = 'corvane-desktop-preview-alert'
        alert.setAttribute('role', 'alert')
        alert.textContent = '图片无法预览，可能已损坏或格式不受支持。可保存原文件后检查。'
        overlay.content.appendChild(alert)
      })
      image.src = objectUrl
      overlay.content.append(status, image)
    } else {
      const frame = doc.createElement('iframe')
      frame.title = options.filename || 'PDF预览'
      frame.src = objectUrl
      overlay.content.appendChild(frame)
    }

    const saveName =
      options.filename || (url.startsWith('blob:') ? (isPdf ? 'report.pdf' : 'image.png') : fileNameFromUrl(url))
    const saveButton = overlay.addButton('保存文件', () => {
      saveButton.disabled = true
      const stillShown = () => !overlay.closed && current()
      saveBlob(blob, saveName, stillShown)
        .catch((error) => {
          if (stillShown()) toastError(s, error)
        })
        .finally(() => {
          saveButton.disabled = false
        })
    })
  }

  /** Remembers the blobs behind object URLs, so opening or saving one needs no fetch. */
  function trackObjectUrls(): void {
    const urlApi = win.URL
    const originalCreate = urlApi.createObjectURL?.bind(urlApi)
    const originalRevoke = urlApi.revokeObjectURL?.bind(urlApi)
    if (originalCreate) {
      urlApi.createObjectURL = (object: Blob | MediaSource) => {
        const url = originalCreate(object)
        if (isBlobLike(object)) objectUrls.set(url, object)
        return url
      }
    }
    if (originalRevoke) {
      urlApi.revokeObjectURL = (url: string) => {
        originalRevoke(url)
        win.setTimeout(() => objectUrls.delete(url), 5000)
      }
    }
  }

  return { saveBlob, loadFileBlob, openFile, trackObjectUrls }
}

export type FileActions = ReturnType<typeof createFileActions>
