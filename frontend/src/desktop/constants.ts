/** Host name under which the window shell serves the console. */
export const LOCAL_HOST_NAME = 'corvane.localhost'

export const UPLOAD_LIMIT_BYTES = 1073741824

export const MESSAGES = Object.freeze({
  paused: '桌面连接已暂停，请重新登录',
  callFailed: '桌面功能调用失败',
  runtimeLoadFailed: '桌面运行时加载失败，打印暂不可用；接口和文件保存仍可使用',
  actionFailed: '桌面操作失败，请重试',
  publicAddressInvalid: '桌面公开访问地址配置无效',
  serverChanged: '桌面服务器已变更，请重新登录',
  tooLarge: '文件超过 1024 MB，无法保存',
  saveBusy: '已有文件正在保存，请完成当前保存后重试',
  saveUnconfirmed: '文件保存结果未确认，请检查目标文件后重试',
  saveCancelled: '已取消保存',
  saved: '文件已保存',
  fileApiError: '文件接口返回错误，请重新登录或检查访问权限',
  unsupportedLink: '不支持的链接类型',
  printNotReady: '桌面打印运行时未就绪，请重新启动客户端',
  printBusy: '已有打印任务正在处理，请稍候',
  printTimeout: '打印响应超时，请确认打印窗口后重试',
  printImages: '打印图片加载失败，请检查内容后重试',
})
