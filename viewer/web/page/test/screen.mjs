// The virtual display as a picture: captured with xwd, read for QR codes by
// zbarimg, and kept as PNG (written here: the machine needs no converter).

import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { crc32, deflateSync } from 'node:zlib';

// The whole screen: {xwd, width, height, rgba}.
export function captureScreen() {
  const xwd = execFileSync('xwd', ['-root', '-silent'], { maxBuffer: 256 << 20 });
  const field = (i) => xwd.readUInt32BE(4 * i);
  const [headerSize, , , , width, height, , byteOrder, , , , bitsPerPixel, bytesPerLine] = Array.from(
    { length: 13 },
    (_, i) => field(i),
  );
  const colors = field(19);
  if (bitsPerPixel !== 24 && bitsPerPixel !== 32)
    throw new Error(`xwd gave ${bitsPerPixel} bits per pixel; 24 and 32 are read here`);
  const bytes = bitsPerPixel / 8;
  const pixels = headerSize + 12 * colors;
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const at = pixels + y * bytesPerLine + bytes * x;
      const value = byteOrder === 0 ? xwd.readUIntLE(at, bytes) : xwd.readUIntBE(at, bytes);
      const out = 4 * (y * width + x);
      rgba[out] = (value >> 16) & 255;
      rgba[out + 1] = (value >> 8) & 255;
      rgba[out + 2] = value & 255;
      rgba[out + 3] = 255;
    }
  return { xwd, width, height, rgba };
}

// A part of the screen: {width, height, rgba}.
export function crop({ width, rgba }, { x, y, w, h }) {
  const out = Buffer.alloc(w * h * 4);
  for (let row = 0; row < h; row++) rgba.copy(out, row * w * 4, ((y + row) * width + x) * 4, ((y + row) * width + x + w) * 4);
  return { width: w, height: h, rgba: out };
}

export function writePng(path, { width, height, rgba }) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const check = Buffer.alloc(4);
    check.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, check]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA
  const rows = Buffer.alloc(height * (1 + 4 * width));
  for (let y = 0; y < height; y++) rgba.copy(rows, y * (1 + 4 * width) + 1, 4 * width * y, 4 * width * (y + 1));
  writeFileSync(
    path,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', header),
      chunk('IDAT', deflateSync(rows)),
      chunk('IEND', Buffer.alloc(0)),
    ]),
  );
}

// The texts of the QR codes on the screen (zbarimg reads the xwd itself).
export function readQrCodes(screen, scratch) {
  writeFileSync(scratch, screen.xwd);
  try {
    return execFileSync('zbarimg', ['-q', '--raw', scratch], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return []; // zbarimg ends with 4 when it finds none
  }
}
