// A real, playable WebM (VP8) video made without an encoder, for preview demos and tests.
//
// Every frame is a VP8 key frame whose two partitions consist of zero bytes only. A boolean
// decoder fed zeros decodes every flag and tree branch as 0 whatever its probability, and
// for a key frame that spells a valid picture: no segmentation, no loop filter, quantiser 0,
// no probability updates, every macroblock B_PRED with B_DC_PRED sub-blocks and DC chroma,
// and every block's first token end-of-block. The result is a uniform grey picture. Zero
// padding at the end of the token partition is ignored by decoders and only sets the bit
// rate, so that a browser has to keep fetching while it plays (and can be cut off).

export interface VideoOptions {
  width: number
  height: number
  fps: number
  seconds: number
  /** Bytes of frame number i (at least what the picture needs). */
  frameBytes: (i: number) => number
}

function vp8KeyFrame(width: number, height: number, frameBytes: number): Buffer {
  const mbs = Math.ceil(width / 16) * Math.ceil(height / 16)
  // Generous upper bounds for the bits the decoder will consume.
  const firstPartition = 1200 + mbs * 24
  const tokens = Math.max(mbs * 32, frameBytes - firstPartition - 10)
  const out = Buffer.alloc(10 + firstPartition + tokens)
  const tag = 0 /* key frame */ | (0 << 1) /* version */ | (1 << 4) /* shown */ | (firstPartition << 5)
  out[0] = tag & 0xff
  out[1] = (tag >> 8) & 0xff
  out[2] = (tag >> 16) & 0xff
  out[3] = 0x9d
  out[4] = 0x01
  out[5] = 0x2a
  out.writeUInt16LE(width & 0x3fff, 6)
  out.writeUInt16LE(height & 0x3fff, 8)
  return out
}

// ---- EBML

function id(value: number): Buffer {
  const bytes: number[] = []
  for (let v = value; v > 0; v = Math.floor(v / 256)) bytes.unshift(v & 0xff)
  return Buffer.from(bytes)
}

function size(n: number): Buffer {
  // Always the 8-byte form: simple, and valid for every element.
  const b = Buffer.alloc(8)
  b[0] = 0x01
  b.writeUIntBE(Math.floor(n / 2 ** 32) & 0xffffff, 1, 3)
  b.writeUInt32BE(n >>> 0, 4)
  return b
}

function el(elementId: number, ...content: Buffer[]): Buffer {
  const body = Buffer.concat(content)
  return Buffer.concat([id(elementId), size(body.length), body])
}

function uint(elementId: number, value: number): Buffer {
  const b = Buffer.alloc(8)
  b.writeBigUInt64BE(BigInt(value))
  let i = 0
  while (i < 7 && b[i] === 0) i++
  return el(elementId, b.subarray(i))
}

function float(elementId: number, value: number): Buffer {
  const b = Buffer.alloc(8)
  b.writeDoubleBE(value)
  return el(elementId, b)
}

function str(elementId: number, value: string): Buffer {
  return el(elementId, Buffer.from(value, 'ascii'))
}

export function webmVideo(opts: VideoOptions): Buffer {
  const frames = new Map<number, Buffer>()
  const frame = (i: number) => {
    const n = opts.frameBytes(i)
    let f = frames.get(n)
    if (!f) frames.set(n, (f = vp8KeyFrame(opts.width, opts.height, n)))
    return f
  }
  const frameMs = Math.round(1000 / opts.fps)
  const total = opts.fps * opts.seconds
  const header = el(0x1a45dfa3, uint(0x4286, 1), uint(0x42f7, 1), uint(0x42f2, 4), uint(0x42f3, 8), str(0x4282, 'webm'), uint(0x4287, 2), uint(0x4285, 2))
  const info = el(0x1549a966, uint(0x2ad7b1, 1_000_000), float(0x4489, total * frameMs), str(0x4d80, 'corvane-platform-sim'), str(0x5741, 'corvane-platform-sim'))
  const tracks = el(
    0x1654ae6b,
    el(0xae, uint(0xd7, 1), uint(0x73c5, 1), uint(0x83, 1), str(0x86, 'V_VP8'), uint(0x9c, 0), uint(0x23e383, frameMs * 1_000_000), el(0xe0, uint(0xb0, opts.width), uint(0xba, opts.height))),
  )
  const clusters: Buffer[] = []
  for (let start = 0; start < total; start += opts.fps) {
    const blocks: Buffer[] = [uint(0xe7, start * frameMs)]
    for (let i = 0; i < opts.fps && start + i < total; i++) {
      const head = Buffer.alloc(4)
      head[0] = 0x81 // track 1
      head.writeInt16BE(i * frameMs, 1)
      head[3] = 0x80 // key frame
      blocks.push(el(0xa3, head, frame(start + i)))
    }
    clusters.push(el(0x1f43b675, ...blocks))
  }
  const segment = el(0x18538067, info, tracks, ...clusters)
  return Buffer.concat([header, segment])
}
