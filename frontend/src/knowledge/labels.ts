// Fixed vocabulary of the knowledge hub: keys as the service sends them, labels as shown.

export const KINDS = ['manual', 'repair_video', 'maintenance', 'article'] as const
export type ResourceKind = (typeof KINDS)[number]

export const KIND_LABELS: Record<string, string> = {
  manual: '使用说明书',
  repair_video: '维修视频',
  maintenance: '维护教程',
  article: '技术文章',
}

export const SECTIONS = ['all', ...KINDS, 'manufacturers', 'forum'] as const
export type Section = (typeof SECTIONS)[number]

export const SECTION_LABELS: Record<Section, string> = {
  all: '全部资料',
  manual: KIND_LABELS.manual,
  repair_video: KIND_LABELS.repair_video,
  maintenance: KIND_LABELS.maintenance,
  article: KIND_LABELS.article,
  manufacturers: '设备厂商',
  forum: '交流论坛',
}

export const ORIGIN_LABELS: Record<string, string> = {
  original: '原创',
  repost: '转载',
  unspecified: '来源未声明',
}

export const STATUS_LABELS: Record<string, string> = {
  draft: '草稿',
  published: '已公开',
  hidden: '已下架',
  pending_review: '待审核',
  rejected: '已驳回',
}

export const REVIEW_STATUS_LABELS: Record<string, string> = {
  pending_review: '待审核',
  published: '已公开',
  hidden: '已下架',
  rejected: '已驳回',
}

export const REPRINT_POLICIES = ['attribution', 'prohibited', 'permission_required'] as const

export const REPRINT_POLICY_LABELS: Record<string, string> = {
  attribution: '允许署名转载',
  prohibited: '禁止转载',
  permission_required: '须另行授权',
}

export function reprintNotice(policy: unknown): string {
  if (policy === 'attribution') return '允许署名转载，请保留原作者、来源链接及视频水印。'
  if (policy === 'prohibited') return '禁止转载，可分享本页链接。'
  return '转载须另行取得权利人授权，可分享本页链接。'
}

export const HISTORY_ACTION_LABELS: Record<string, string> = {
  submitted: '提交审核',
  approved: '审核通过',
  rejected: '审核驳回',
  withdrawn: '撤回审核',
  hidden: '下架',
  edited: '保存修改',
  migration: '历史资料转入审核',
  watermark_added: '视频已写入水印',
}

export const REPORT_TARGET_LABELS: Record<string, string> = {
  resource: '资料',
  topic: '讨论',
  reply: '回复',
}

export function reportStatusLabel(status: unknown): string {
  return status === 'open' ? '待处理' : '已处理'
}

export const CENTER_TABS = ['notifications', 'bookmarks', 'myreplies', 'myreports'] as const
export const ADMIN_CENTER_TABS = ['topics', 'replies', 'reports'] as const
export type CenterTab = (typeof CENTER_TABS)[number] | (typeof ADMIN_CENTER_TABS)[number]

export const CENTER_TAB_LABELS: Record<CenterTab, string> = {
  notifications: '站内通知',
  bookmarks: '我的收藏',
  myreplies: '我的回复',
  myreports: '我的举报',
  topics: '讨论审核',
  replies: '回复审核',
  reports: '举报处理',
}

export const ACCEPTED_UPLOADS = ['.pdf', '.mp4', '.webm', '.png', '.jpg', '.jpeg'] as const
export const MAX_ATTACHMENTS = 20

export const MSG = {
  serviceUnavailable: '知识库服务暂不可用，请稍后重试',
  requestFailed: '知识库请求失败',
  loginRequired: '请先登录后再操作',
  staleAnswer: '请求所属页面或账号已变化',
  manufacturerPaging: '厂商分页数据不完整，请重试',
  listIncomplete: '列表数据不完整，请重试',
  actionFailed: '操作失败，请重试',
  centerListFailed: '列表读取失败，请点击刷新重试。',
  repostRequirements: '转载资料须填写原作者、原始链接，并确认已取得发布授权',
  submitted: '已提交审核，通过后将公开展示',
  draftSaved: '草稿已保存，提交审核后才能公开',
  saved: '资料已保存',
  pendingNotEditable: '待审核资料不能编辑，请先撤回审核',
  editorHint: '视频水印和 PDF 检索在后台处理，可保存草稿；处理完成后才能提交审核。最多 20 个附件。',
  uploading: '正在上传文件，请保持页面打开…',
  cleanupPending: '删除已受理，文件清理将在后台重试。',
  fileDeleted: '附件已永久删除。',
  previewRefreshed: '预览已更新，请手动继续播放。',
  previewLoadFailed: '预览加载失败，请重新授权后重试。',
  previewEmpty: '预览地址为空，请重试',
  previewFailed: '预览授权失败，请重试',
  copied: '已复制，可粘贴发送。',
  copyManually: '当前浏览器无法自动复制，请选中上方文本手动复制。',
  reprintNotAllowed: '该资料当前未允许署名转载，请刷新后查看转载规则',
  reviewUpdated: '审核状态已更新',
  topicSubmitted: '讨论已提交，管理员审核通过后公开',
  replySubmitted: '回复已提交审核，可在个人中心查看审核结果',
  deleteTopic: '删除此讨论？公开页面及其回复将不可见。',
  reportPrompt: '请说明举报原因（5–1000 字），管理员将核查处理：',
  reportSubmitted: '举报已提交，可在个人中心查看处理结果',
  bookmarked: '已收藏，可在个人中心查看',
  noRecentBackup: '尚无近期成功备份，请检查服务',
} as const
