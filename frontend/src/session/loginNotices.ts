// The login's success notice and failure dialog, loaded on the first submit rather than with the
// login page.
import 'element-plus/es/components/message-box/style/css'
import 'element-plus/es/components/notification/style/css'

export { ElMessageBox, ElNotification } from 'element-plus'
