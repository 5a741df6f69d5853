import { nextTick, watch } from 'vue'
import { CLIENT_REALM } from '@/shell/identity'
import { decodeTokenClaims } from '@/session/jwt'
import { createPreviewAuthorization, snapshotKey } from './controller'
import { createNativePreviewTransport } from './transport'
import {
  registerPreviewAuthorization,
  runPreviewRevokeHandler,
  setPreviewRevokeHandler,
} from './registry'
import { identityToken } from '@/shared/identityToken'
import { previewLogicalSession, previewSessionSnapshot, type SnapshotStore } from './snapshot'

export interface DesktopPreviewDeps {
  document: unknown
  nativeFetch: (input: string, init: RequestInit) => Promise<Response>
  serverIdentity: () => string
  resetInPageOperations: () => void
}

/** Binds the preview authorization to the user store; runs once while the console boots. */
export function startDesktopPreview(store: SnapshotStore, deps: DesktopPreviewDeps): void {
  setPreviewRevokeHandler(deps.resetInPageOperations)
  watch(
    () =>
      identityToken({
        realm: CLIENT_REALM,
        serverStamp: deps.serverIdentity,
        sessionVersion: store.sessionVersion,
        signedIn: !!store.accessToken,
        info: store.info,
      }),
    () => runPreviewRevokeHandler(),
    { flush: 'sync' },
  )
  try {
    const getSnapshot = () =>
      previewSessionSnapshot(store, {
        realm: CLIENT_REALM,
        decodeClaims: decodeTokenClaims,
        serverIdentity: deps.serverIdentity,
      })
    const controller = createPreviewAuthorization({
      enabled: true,
      document: deps.document,
      transport: createNativePreviewTransport(deps.nativeFetch),
      getSnapshot,
      getLogicalSession: () => previewLogicalSession(store, CLIENT_REALM),
      afterTick: () => nextTick(),
    })
    registerPreviewAuthorization(controller)
    watch(
      () => snapshotKey(getSnapshot()),
      () => controller.notify(),
      { flush: 'sync' },
    )
    void controller.start()
  } catch {
    console.warn('桌面预览授权未就绪，请重新打开客户端')
  }
}
