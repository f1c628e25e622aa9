// Helpers shared by the boot page's browser tests (boot-page.test.mjs and
// boot-backgrounds.test.mjs). The page's timers, animation frames and clock
// are driven through playwright's page.clock, so seconds and hours of the
// page's time take no real time.
import assert from 'node:assert/strict';
import zlib from 'node:zlib';

export { waitInPage } from './lib/pages.mjs';

export const T0 = Date.UTC(2025, 2, 1, 9, 0, 0);
export const VIEWPORT = { width: 480, height: 360 };

// Opens the boot page on a page of `pages` with the page clock installed and
// paused: nothing time-driven happens until the test advances the clock.
//   query: the query string without "?" (default: a background that draws
//          nothing, so the text tests do not pay for animation frames)
//   hash: e.g. "#sin-wsl"
// close() hands the page back.
export async function openBoot(pages, server, options = {}) {
  const {
    query = 'fondo=ninguno',
    hash = '',
    viewport = VIEWPORT,
    reducedMotion = null,
    permissions = [],
    initScript = null,
    route = null,
  } = options;
  const page = await pages.take({
    viewport,
    reducedMotion,
    permissions,
    initScripts: initScript ? [initScript] : [],
    routes: route ? [[route.url, route.handler]] : [],
    clock: T0,
  });
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const url = `${server.url}/index.html${query ? `?${query}` : ''}${hash}`;
  const close = () => pages.give(page);
  await page.goto(url).catch(async (error) => { await close(); throw error; });
  return { page, requests, url, close };
}

// The pixels of a canvas, RGBA. The canvas travels as a PNG data URL, which
// is far quicker to hand over than the raw pixels, and is decoded here.
export async function readCanvas(page, selector) {
  const url = await page.evaluate((sel) => document.querySelector(sel).toDataURL('image/png'), selector);
  return decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}

// A minimal PNG decoder for what canvases encode: 8-bit RGB or RGBA, not
// interlaced. Returns { width, height, data } with RGBA data.
export function decodePng(png) {
  assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'PNG signature');
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colourType, , , interlace] = body.subarray(8, 13);
      assert.equal(depth, 8);
      assert.equal(interlace, 0);
      channels = { 2: 3, 6: 4 }[colourType];
      assert.ok(channels, `colour type ${colourType}`);
    } else if (type === 'IDAT') {
      idat.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      const i = x * channels;
      out[o] = line[i];
      out[o + 1] = line[i + 1];
      out[o + 2] = line[i + 2];
      out[o + 3] = channels === 4 ? line[i + 3] : 255;
    }
    prev = line;
  }
  return { width, height, data: out };
}

// Counts pixels of a canvas image inside a disc (centre and radius in the
// image's own pixels) that satisfy `test(data, index)`.
export function countInDisc(image, cx, cy, radius, test) {
  let n = 0;
  const x0 = Math.max(0, Math.floor(cx - radius));
  const x1 = Math.min(image.width - 1, Math.ceil(cx + radius));
  const y0 = Math.max(0, Math.floor(cy - radius));
  const y1 = Math.min(image.height - 1, Math.ceil(cy + radius));
  for (let y = y0; y <= y1; y++) {
    for (let x = x0; x <= x1; x++) {
      if ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > radius * radius) continue;
      if (test(image.data, (y * image.width + x) * 4, x, y)) n++;
    }
  }
  return n;
}

// Pixels of two images of the same size that differ, inside a disc.
export function diffInDisc(a, b, cx, cy, radius) {
  assert.equal(a.width, b.width);
  assert.equal(a.height, b.height);
  return countInDisc(a, cx, cy, radius, (data, i) => (
    data[i] !== b.data[i] || data[i + 1] !== b.data[i + 1] || data[i + 2] !== b.data[i + 2] || data[i + 3] !== b.data[i + 3]
  ));
}

// The text block's quiet ellipse, as the page measures it (CSS px).
export async function quietZone(page) {
  return page.evaluate(() => {
    const r = document.getElementById('boot').getBoundingClientRect();
    return { qx: r.left + r.width / 2, qy: r.top + r.height / 2, rx: r.width / 2 + 60, ry: r.height / 2 + 60 };
  });
}

export function quietDistance(q, x, y) {
  return Math.hypot((x - q.qx) / q.rx, (y - q.qy) / q.ry);
}

// Centre of an element's box in CSS px (for clicks that must land on what
// lies behind the text block, which lets pointer events through).
export async function centreOf(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}
