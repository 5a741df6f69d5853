import { ElMessage } from 'element-plus'
import 'element-plus/es/components/message/style/css'

// Toasts used by non-component code; the look comes from Element Plus.
export const toast = {
  error(message: string): void {
    ElMessage({ type: 'error', message, grouping: true })
  },
  success(message: string): void {
    ElMessage({ type: 'success', message })
  },
  info(message: string): void {
    ElMessage({ type: 'info', message })
  },
  warning(message: string): void {
    ElMessage({ type: 'warning', message })
  },
}
