import { beijingText } from "../core/clock.js";
import { hexId, type Data, type KnowledgeFile, type KnowledgeResource, type User } from "./data.js";
import { gradientPng } from "./files.js";
import { webmVideo } from "./video.js";

// Knowledge-service state beyond the shared seed: reports, bookmarks, notifications,
// deletions, and extra demo content (a video under review, a published repair video,
// a pending discussion and reply). Kept per seeded data set, made on first use.

export interface Report {
  id: number;
  targetType: "resource" | "topic" | "reply";
  targetId: number;
  reason: string;
  status: "open" | "resolved";
  resolution: string;
  reporterUserCode: string;
  createTime: string;
}

export interface KbNotification {
  id: number;
  userCode: string;
  title: string;
  content: string;
  read: boolean;
  createTime: string;
}

export interface FileDeletion {
  id: string;
  name: string;
  ownerUserCode: string;
  cleanupPending: boolean;
  deletedAt: string;
}

export interface KnowledgeExtras {
  reports: Report[];
  bookmarks: Map<string, number[]>;
  notifications: KbNotification[];
  deletions: FileDeletion[];
  /** Resources saved by a non-administrator through their own scope (video submissions). */
  submissions: Set<number>;
}

const extras = new WeakMap<Data, KnowledgeExtras>();

// A minute at ten frames a second and 1 MB/s: far more than a browser reads ahead, so it
// keeps fetching while it plays and a transfer cut off mid-way shows within seconds.
let videoCache: Buffer | undefined;
export function demoVideo(): Buffer {
  return (videoCache ??= webmVideo({ width: 160, height: 120, fps: 10, seconds: 60, frameBytes: () => 100_000 }));
}

export function knowledgeExtras(data: Data, now: number): KnowledgeExtras {
  let x = extras.get(data);
  if (x) return x;
  x = { reports: [], bookmarks: new Map(), notifications: [], deletions: [], submissions: new Set() };
  extras.set(data, x);
  seedExtras(data, x, now);
  return x;
}

function seedExtras(data: Data, x: KnowledgeExtras, now: number): void {
  const DAY = 86_400_000;
  const at = (deltaDays: number, hour = 9) => `${beijingText(now + deltaDays * DAY).slice(0, 10)} ${String(hour).padStart(2, "0")}:00:00`;
  const user = (name: string): User | undefined => data.users.find((u) => u.username === name);
  const engineer = user("engineer");
  const admin = user("ops.admin");
  const viewer = user("viewer");
  if (!engineer || !admin) return;

  const file = (name: string, mime: string, bytes: Buffer, owner: User, resourceId: number | null, retained: boolean, state: KnowledgeFile["processingState"] = "ready"): KnowledgeFile => ({
    id: hexId(), name, mime, data: bytes, ownerUserCode: owner.userCode, resourceId, processingState: state,
    indexState: mime === "application/pdf" ? "text_first_200_pages" : null, retainedForReview: retained, createdAt: now - 2 * DAY,
  });

  // The engineer's resource under review gets its repair video.
  const underReview = data.resources.find((r) => r.authorUserCode === engineer.userCode && r.status === "pending_review");
  if (underReview) {
    const video = file("采样管路清洗演示.webm", "video/webm", demoVideo(), engineer, underReview.id, true);
    data.files.push(video);
    underReview.attachmentIds.push(video.id);
    x.submissions.add(underReview.id);
  }

  const resource = (id: number, title: string, kind: KnowledgeResource["kind"], status: KnowledgeResource["status"], author: User, files: KnowledgeFile[], extra: Partial<KnowledgeResource> = {}): KnowledgeResource => {
    for (const f of files) {
      f.resourceId = id;
      data.files.push(f);
    }
    const r: KnowledgeResource = {
      id, title, kind, deviceModel: "AS950", summary: `${title}（摘要）`, content: `${title}的正文内容。`, tags: "采样器，维修", manufacturerId: 1,
      originType: "original", sourceAuthor: "", sourceUrl: "", externalUrl: "", sourceConfirmed: false, reprintPolicy: "attribution",
      status, version: 1, authorUserCode: author.userCode, authorName: author.realName, attachmentIds: files.map((f) => f.id), playCount: 3,
      reviewHistory: [], updatedAt: at(-2, 10), ...extra,
    };
    data.resources.push(r);
    return r;
  };

  resource(5, "AS950 采样器蠕动泵更换", "repair_video", "published", admin, [file("蠕动泵更换.webm", "video/webm", demoVideo(), admin, null, false)], {
    originType: "repost", sourceAuthor: "哈希售后服务中心", sourceUrl: "https://service.hach.example/as950-pump", sourceConfirmed: true,
    reviewHistory: [
      { action: "submitted", actor: admin.realName, time: at(-3, 9), version: 1, reason: "" },
      { action: "watermark_added", actor: "系统", time: at(-3, 10), version: 1, reason: "" },
      { action: "approved", actor: admin.realName, time: at(-2, 10), version: 1, reason: "" },
    ],
  });
  const draft = resource(6, "氨氮电极标定记录表", "maintenance", "draft", engineer, [file("标定记录.png", "image/png", gradientPng(240, 160, [90, 200, 120]), engineer, null, false)], {
    deviceModel: "Amtax sc", reprintPolicy: "permission_required", playCount: 0,
  });
  x.submissions.add(draft.id);

  data.manufacturers.push({ id: 3, name: "力合科技（湖南）股份有限公司", description: "水质自动监测系统", website: "https://www.lihe.example", phone: "400-888-0731", email: "service@lihe.example", address: "湖南省长沙市高新区", status: "published", version: 1 });

  const topic = data.topics[0];
  if (topic && viewer) {
    topic.replies.push({ id: 2, content: "我们站也遇到过，更换消解管后恢复。", status: "pending_review", reviewReason: "", version: 1, authorUserCode: viewer.userCode, authorName: viewer.realName, createTime: at(-1, 11) });
  }
  data.topics.push({
    id: 2, title: "CEMS 伴热管温度报警频繁", deviceModel: "CEMS-2000B", content: "冬季夜间伴热管温度频繁低于设定值，是否需要更换温控器？", status: "pending_review", locked: false, version: 1,
    authorUserCode: engineer.userCode, authorName: engineer.realName, createTime: at(-1, 15), replies: [],
  });

  x.reports.push({ id: 1, targetType: "topic", targetId: 1, reason: "帖子中包含联系方式广告", status: "open", resolution: "", reporterUserCode: viewer?.userCode ?? admin.userCode, createTime: at(-1, 16) });
  x.notifications.push({ id: 1, userCode: engineer.userCode, title: "资料已提交审核", content: "“采样管路结垢清洗经验”已提交，管理员审核后公开。", read: false, createTime: at(-1, 9) });
}

let seq = 1000;
export function nextKbId(): number {
  return ++seq;
}
