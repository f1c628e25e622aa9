#!/usr/bin/env node
// Draws the boot page's scene picture, ui/empty-chat-scene.jpg: a classical
// temple on a hill under a cloudy sky, 800 x 450 pixels, entirely procedural
// (no outside artwork). The page only uses its luminance, so the drawing aims
// for a clear light and dark structure: bright cloud tops and marble, dark
// gaps between the columns, a lit slope and a pale path, dark cypresses.
//
// Usage: node scripts/make-scene-image.mjs [output.jpg]
// The pixels are rendered here and handed to ImageMagick's `convert` as a
// PPM, which writes a baseline (non-progressive) JPEG. The output is
// deterministic for a given ImageMagick build.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const OUT = path.resolve(process.argv[2] || path.join(ROOT, 'ui', 'empty-chat-scene.jpg'));

const W = 800;
const H = 450;
const SUPER = 3; // samples per pixel in each direction

// ---------------------------------------------------------------- helpers
const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);
const smooth = (a, b, v) => { const t = clamp01((v - a) / (b - a)); return t * t * (3 - 2 * t); };
const mix = (a, b, t) => a + (b - a) * t;
const mixRgb = (a, b, t) => [mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)];
const scale = (c, k) => [c[0] * k, c[1] * k, c[2] * k];

function hash2(ix, iy, s) {
  let h = Math.imul(ix, 374761393) ^ Math.imul(iy, 668265263) ^ Math.imul(s + 1, 982451653);
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}

function vnoise(x, y, s) {
  const x0 = Math.floor(x);
  const y0 = Math.floor(y);
  const fx = smooth(0, 1, x - x0);
  const fy = smooth(0, 1, y - y0);
  return mix(
    mix(hash2(x0, y0, s), hash2(x0 + 1, y0, s), fx),
    mix(hash2(x0, y0 + 1, s), hash2(x0 + 1, y0 + 1, s), fx),
    fy,
  );
}

function fbm(x, y, s, octaves = 5) {
  let sum = 0;
  let amp = 0.5;
  let norm = 0;
  for (let i = 0; i < octaves; i++) {
    sum += amp * vnoise(x, y, s + i * 17);
    norm += amp;
    x = x * 2.03 + 11.7;
    y = y * 2.03 - 5.3;
    amp *= 0.5;
  }
  return sum / norm;
}

// ---------------------------------------------------------------- palette
const SKY_TOP = [36, 44, 62];
const SKY_LOW = [98, 108, 124];
const CLOUD_LIT = [248, 242, 228];
const CLOUD_SHADE = [118, 122, 136];
const RIDGE = [58, 66, 80];
const GRASS_LIT = [150, 156, 92];
const GRASS_SHADE = [34, 42, 28];
const PATH = [226, 214, 180];
const MARBLE = [240, 234, 218];
const MARBLE_SHADE = [120, 114, 104];
const CELLA = [22, 20, 20];
const CYPRESS = [20, 30, 22];

// ---------------------------------------------------------------- shapes
// Hill crest line (y in px) for a column x.
function hillBase(x) {
  const u = x / W;
  return H * (0.5 + 0.32 * (1 - Math.exp(-(((u - 0.73) / 0.3) ** 4))));
}
function hillY(x) {
  const g = Math.exp(-(((x / W - 0.73) / 0.3) ** 4));
  return hillBase(x) + (fbm(x / 90, 3.1, 7, 3) - 0.5) * 10 * (1 - g);
}

// Distant ridge behind the hill.
const ridgeY = (x) => H * 0.6 + (fbm(x / 140, 1.7, 3, 4) - 0.5) * 70;

// Pale path winding from the bottom edge up to the temple's steps.
function pathAt(x, y) {
  const v = y / H;
  if (v < 0.5) return 0;
  const t = smooth(0.5, 1, v);
  const centre = W * (0.7 - 0.27 * t + 0.05 * Math.sin(t * 5.2));
  const half = 4 + 34 * t * t;
  return 1 - smooth(half - 1.5, half + 1.5, Math.abs(x - centre));
}

// The temple: a three-step base, eight columns, an entablature and a pediment.
const T = (() => {
  const cx = W * 0.73;
  const base = hillY(cx) + 4;
  const width = 208;
  const step = 6;
  const colTop = base - 3 * step - 84;
  const entTop = colTop - 16;
  const pedTop = entTop - 30;
  return { cx, base, width, step, colTop, entTop, pedTop, left: cx - width / 2, right: cx + width / 2 };
})();

// Returns a colour or null when the temple does not cover (x, y).
function temple(x, y) {
  const { cx, base, width, step, colTop, entTop, pedTop } = T;
  // Steps: lit treads, darker risers.
  for (let i = 0; i < 3; i++) {
    const top = base - (i + 1) * step;
    const half = width / 2 - i * 7;
    if (y >= top && y < top + step && Math.abs(x - cx) <= half) {
      const tread = y < top + 2;
      const k = tread ? 1 : 0.72 - 0.1 * smooth(cx, cx + half, x);
      return scale(MARBLE, k);
    }
  }
  const inner = width / 2 - 18;
  // Columns with their dark gaps.
  if (y >= colTop && y < base - 3 * step && Math.abs(x - cx) <= inner + 6) {
    const n = 8;
    const pitch = (2 * inner) / (n - 1);
    const r = 7.5;
    let best = Infinity;
    for (let i = 0; i < n; i++) {
      const c = cx - inner + i * pitch;
      if (Math.abs(x - c) < Math.abs(best)) best = x - c;
    }
    // Capital slightly wider at the top.
    const capital = y < colTop + 5 ? 2.5 : 0;
    if (Math.abs(best) <= r + capital) {
      const t = best / (r + capital); // -1 at the lit side, 1 at the shaded side
      const flute = 0.06 * Math.cos(t * Math.PI * 4);
      const k = clamp01(0.98 - 0.55 * smooth(-0.7, 1, t) + flute);
      return mixRgb(MARBLE_SHADE, MARBLE, k);
    }
    // The cella behind the colonnade: deep shadow, a touch lighter low down.
    const depth = smooth(colTop, base, y);
    return mixRgb(CELLA, [52, 46, 40], depth * 0.6);
  }
  // Entablature: architrave, a dark frieze line, cornice.
  if (y >= entTop && y < colTop && Math.abs(x - cx) <= width / 2 - 10) {
    if (y >= colTop - 4) return scale(MARBLE, 0.62);
    if (y >= entTop + 6 && y < entTop + 8) return scale(MARBLE, 0.35);
    return scale(MARBLE, 0.95 - 0.12 * smooth(cx - width / 2, cx + width / 2, x));
  }
  // Pediment: bright raking cornice, darker tympanum.
  if (y >= pedTop && y < entTop) {
    const halfW = (width / 2 - 6) * ((y - pedTop) / (entTop - pedTop));
    const dx = Math.abs(x - cx);
    if (dx <= halfW) {
      const edge = halfW - dx;
      if (edge < 4 || y > entTop - 3) return scale(MARBLE, 0.98);
      return mixRgb(MARBLE_SHADE, MARBLE, 0.55 - 0.25 * smooth(cx - 60, cx + 60, x));
    }
  }
  return null;
}

// Cypresses: narrow dark flames with a lit left rim.
const TREES = [
  { x: W * 0.52, h: 70, w: 9 }, { x: W * 0.555, h: 92, w: 11 }, { x: W * 0.585, h: 60, w: 8 },
  { x: W * 0.905, h: 84, w: 10 }, { x: W * 0.935, h: 62, w: 8 },
  { x: W * 0.12, h: 54, w: 8 }, { x: W * 0.15, h: 74, w: 10 },
];
function tree(x, y) {
  for (const t of TREES) {
    const foot = hillY(t.x) + 6;
    const top = foot - t.h;
    if (y < top || y > foot) continue;
    const v = (y - top) / t.h; // 0 at the tip, 1 at the foot
    const half = t.w * Math.sqrt(Math.sin(Math.min(1, v * 1.15) * Math.PI * 0.5)) * (1 - 0.25 * v);
    const dx = x - t.x;
    if (Math.abs(dx) <= half) {
      const rim = 1 - smooth(-half, -half + 3, dx);
      const tex = 0.8 + 0.4 * fbm(x / 3, y / 4, 41, 2);
      return mixRgb(scale(CYPRESS, tex), [90, 104, 70], rim * 0.8);
    }
  }
  return null;
}

// ---------------------------------------------------------------- sky
function cloudCover(x, y) {
  const v = y / H;
  const band = smooth(0.02, 0.14, v) * (1 - smooth(0.4, 0.6, v));
  const c = fbm(x / 190, y / 60, 1) * 0.8 + fbm(x / 60, y / 26, 2, 3) * 0.2;
  return smooth(0.44, 0.6, c * (0.55 + 0.5 * band));
}

function sky(x, y) {
  const v = y / H;
  let c = mixRgb(SKY_TOP, SKY_LOW, smooth(0, 0.62, v));
  // Glow of a low sun behind the clouds, up and left.
  const glow = Math.exp(-(((x - W * 0.24) / 180) ** 2 + ((y - H * 0.22) / 110) ** 2));
  c = mixRgb(c, [230, 220, 196], glow * 0.45);
  const cover = cloudCover(x, y);
  if (cover > 0) {
    // Lit where the cloud does not continue towards the light (up and left).
    const towardsLight = cloudCover(x - 7, y - 12);
    const lit = clamp01(1 - 0.85 * towardsLight) * (0.75 + 0.25 * fbm(x / 20, y / 12, 9, 3));
    const cloud = mixRgb(CLOUD_SHADE, CLOUD_LIT, lit);
    c = mixRgb(c, cloud, cover);
  }
  return c;
}

// ---------------------------------------------------------------- ground
function ground(x, y, crest) {
  const below = y - crest;
  // Slope of the crest line: facing the light (left) is brighter.
  const slope = (hillBase(x + 3) - hillBase(x - 3)) / 6; // < 0 where the hill rises to the right
  // Lower down the ground flattens out and takes an even light.
  const facing = mix(clamp01(0.55 - slope * 1.4), 0.62, smooth(0, 140, below));
  const tex = fbm(x / 14, y / 6, 23, 3);
  let light = facing * (0.8 + 0.4 * tex);
  // Falls off into the foreground, darkest at the bottom corners.
  const fore = smooth(H * 0.78, H, y);
  const corner = Math.abs(x / W - 0.5) * 2;
  light *= 1 - 0.55 * fore * (0.5 + 0.5 * corner);
  // Shadow of the temple thrown to the right along the plateau.
  if (x > T.right - 30 && x < T.right + 110 && below < 22) light *= 0.45 + 0.55 * smooth(T.right - 30, T.right + 110, x);
  let c = mixRgb(GRASS_SHADE, GRASS_LIT, clamp01(light));
  // A thin bright rim along the crest where the light grazes it.
  c = mixRgb(c, [200, 196, 140], (1 - smooth(0, 3, below)) * facing * 0.6);
  const p = pathAt(x, y);
  if (p > 0) c = mixRgb(c, scale(PATH, 0.75 + 0.25 * (1 - fore)), p);
  return c;
}

function shade(x, y) {
  const crest = hillY(x);
  const t = temple(x, y);
  if (t) return t;
  const tr = tree(x, y);
  if (tr) return tr;
  if (y >= crest) return ground(x, y, crest);
  const ridge = ridgeY(x);
  if (y >= ridge) {
    const haze = smooth(ridge, ridge + 60, y);
    return mixRgb(RIDGE, [44, 54, 56], haze * 0.6);
  }
  return sky(x, y);
}

// ---------------------------------------------------------------- render
const rgb = Buffer.alloc(W * H * 3);
for (let py = 0; py < H; py++) {
  for (let px = 0; px < W; px++) {
    let r = 0; let g = 0; let b = 0;
    for (let sy = 0; sy < SUPER; sy++) {
      for (let sx = 0; sx < SUPER; sx++) {
        const c = shade(px + (sx + 0.5) / SUPER, py + (sy + 0.5) / SUPER);
        r += c[0]; g += c[1]; b += c[2];
      }
    }
    const n = SUPER * SUPER;
    const i = (py * W + px) * 3;
    rgb[i] = Math.max(0, Math.min(255, Math.round(r / n)));
    rgb[i + 1] = Math.max(0, Math.min(255, Math.round(g / n)));
    rgb[i + 2] = Math.max(0, Math.min(255, Math.round(b / n)));
  }
}

const ppm = Buffer.concat([Buffer.from(`P6\n${W} ${H}\n255\n`, 'ascii'), rgb]);
const res = spawnSync('convert', [
  'ppm:-', '-strip', '-interlace', 'none', '-sampling-factor', '4:2:0', '-quality', '88', `jpg:${OUT}`,
], { input: ppm, stdio: ['pipe', 'inherit', 'inherit'] });
if (res.error || res.status !== 0) {
  console.error('convert failed:', res.error ? res.error.message : `exit ${res.status}`);
  process.exit(1);
}
console.log(`wrote ${path.relative(process.cwd(), OUT)} (${W}x${H})`);
