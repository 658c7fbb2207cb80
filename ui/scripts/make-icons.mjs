// Draws the Tavelin logo as RGBA PNGs and packs them into the bundle icons.
// The output is committed; run `npm run icons` after changing the drawing.
//
// The mark: a rounded green square holding a white "T" whose stem ends in a
// small arrow head pointing right, the path a request travels.
import { deflateSync } from 'node:zlib'
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const uiDir = join(here, '..')
const iconsDir = join(uiDir, '..', 'icons')

const GREEN = [16, 185, 129]
const WHITE = [250, 250, 250]

/** Coverage tests in the unit square (0..1 on both axes). */
function insideRoundedSquare(x, y) {
  const r = 0.22
  const cx = Math.min(Math.max(x, r), 1 - r)
  const cy = Math.min(Math.max(y, r), 1 - r)
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
}

function insideMark(x, y) {
  const bar = x >= 0.2 && x <= 0.8 && y >= 0.22 && y <= 0.34
  const stem = x >= 0.44 && x <= 0.56 && y >= 0.34 && y <= 0.66
  // Arrow head under the stem, pointing right.
  const tip = y >= 0.6 && y <= 0.82 && x >= 0.5 && x <= 0.74 && Math.abs(y - 0.71) <= (0.74 - x) * 0.46
  const shaft = x >= 0.3 && x <= 0.56 && y >= 0.66 && y <= 0.76
  return bar || stem || tip || shaft
}

/** Renders the logo at size × size with 4 × 4 supersampling; returns RGBA bytes. */
function render(size) {
  const px = Buffer.alloc(size * size * 4)
  const n = 4
  for (let j = 0; j < size; j++) {
    for (let i = 0; i < size; i++) {
      let bg = 0
      let fg = 0
      for (let sj = 0; sj < n; sj++) {
        for (let si = 0; si < n; si++) {
          const x = (i + (si + 0.5) / n) / size
          const y = (j + (sj + 0.5) / n) / size
          if (!insideRoundedSquare(x, y)) continue
          if (insideMark(x, y)) fg++
          else bg++
        }
      }
      const cover = (bg + fg) / (n * n)
      const o = (j * size + i) * 4
      if (cover === 0) continue
      const t = fg / (bg + fg)
      for (let c = 0; c < 3; c++) px[o + c] = Math.round(GREEN[c] * (1 - t) + WHITE[c] * t)
      px[o + 3] = Math.round(cover * 255)
    }
  }
  return px
}

const crcTable = new Uint32Array(256).map((_, k) => {
  let c = k
  for (let b = 0; b < 8; b++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

function crc32(buf) {
  let c = 0xffffffff
  for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function chunk(type, data) {
  const len = Buffer.alloc(4)
  len.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([len, body, crc])
}

function png(size) {
  const rgba = render(size)
  const header = Buffer.alloc(13)
  header.writeUInt32BE(size, 0)
  header.writeUInt32BE(size, 4)
  header[8] = 8 // bit depth
  header[9] = 6 // colour type RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1))
  for (let y = 0; y < size; y++) {
    rows[y * (size * 4 + 1)] = 0 // filter: none
    rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4)
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

/** ICO holding PNG images (allowed since Windows Vista). */
function ico(images) {
  const head = Buffer.alloc(6)
  head.writeUInt16LE(1, 2)
  head.writeUInt16LE(images.length, 4)
  let offset = 6 + 16 * images.length
  const entries = images.map(({ size, data }) => {
    const e = Buffer.alloc(16)
    e[0] = size >= 256 ? 0 : size
    e[1] = size >= 256 ? 0 : size
    e.writeUInt16LE(1, 4) // planes
    e.writeUInt16LE(32, 6) // bits per pixel
    e.writeUInt32LE(data.length, 8)
    e.writeUInt32LE(offset, 12)
    offset += data.length
    return e
  })
  return Buffer.concat([head, ...entries, ...images.map((i) => i.data)])
}

/** ICNS holding PNG images under their size codes. */
function icns(images) {
  const parts = images.map(({ type, data }) => {
    const h = Buffer.alloc(8)
    h.write(type, 0, 'ascii')
    h.writeUInt32BE(data.length + 8, 4)
    return Buffer.concat([h, data])
  })
  const body = Buffer.concat(parts)
  const h = Buffer.alloc(8)
  h.write('icns', 0, 'ascii')
  h.writeUInt32BE(body.length + 8, 4)
  return Buffer.concat([h, body])
}

const p32 = png(32)
const p128 = png(128)
const p256 = png(256)
const p512 = png(512)

mkdirSync(iconsDir, { recursive: true })
writeFileSync(join(iconsDir, '32x32.png'), p32)
writeFileSync(join(iconsDir, '128x128.png'), p128)
writeFileSync(join(iconsDir, '128x128@2x.png'), p256)
writeFileSync(join(iconsDir, 'icon.png'), p512)
writeFileSync(join(iconsDir, 'icon.ico'), ico([{ size: 32, data: p32 }, { size: 256, data: p256 }]))
writeFileSync(join(iconsDir, 'icon.icns'), icns([
  { type: 'ic07', data: p128 },
  { type: 'ic08', data: p256 },
  { type: 'ic09', data: p512 },
]))
writeFileSync(join(uiDir, '32x32.png'), p32)
console.log('icons written')
