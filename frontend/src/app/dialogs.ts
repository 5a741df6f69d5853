import { ElMessageBox } from 'element-plus'
import 'element-plus/es/components/message-box/style/css'
import 'element-plus/es/components/button/style/css'

// Loaded on first use so that the login page does not carry the dialog code.

export async function alertDialog(title: string, message: string, button: string): Promise<void> {
  await ElMessageBox.alert(message, title, { type: 'error', confirmButtonText: button, showClose: false })
}

/** Resolves true when the user confirms. */
export async function confirmDialog(message: string, title: string, confirm: string, cancel: string): Promise<boolean> {
  try {
    await ElMessageBox.confirm(message, title, { type: 'warning', confirmButtonText: confirm, cancelButtonText: cancel })
    return true
  } catch {
    return false
  }
}
