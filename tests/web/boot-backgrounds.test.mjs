// Browser tests of the boot page's two backgrounds: the noise functions, the
// quiet zone behind the text, ripples and their limits, the settling of the
// dots, clicks that must not ripple, reduced motion and resize rebuilds.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { serveDir, UI_DIR } from './lib/browser.mjs';
import { PagePool } from './lib/pages.mjs';
import {
  openBoot, readCanvas, countInDisc, diffInDisc, quietZone, quietDistance, centreOf, waitInPage, VIEWPORT,
} from './boot-helpers.mjs';

const pages = new PagePool();
let server;

before(async () => {
  server = await serveDir();
});

after(async () => {
  await pages.close();
  await server?.close();
});

// ---------------------------------------------------------------- references

// The integer hash, computed independently with BigInt in exact arithmetic
// and reduced to 32 bits where the definition wraps.
const i32 = (v) => BigInt.asIntN(32, v);
const u32 = (v) => BigInt.asUintN(32, v);
function hash3Ref(x, y, z) {
  let h = i32(i32(BigInt(x) * 374761393n) + i32(BigInt(y) * 668265263n) + i32(BigInt(z) * 1274126177n));
  let u = u32(h);
  h = i32((u ^ (u >> 13n)) * 1274126177n);
  u = u32(h);
  return Number(u ^ (u >> 16n)) / 4294967296;
}

function smoothstepRef(a, b, v) {
  const t = Math.min(1, Math.max(0, (v - a) / (b - a)));
  return t * t * (3 - 2 * t);
}
const lerpRef = (a, b, t) => a + (b - a) * t;

function noise3Ref(x, y, z) {
  const x0 = Math.floor(x);
  const y0 = Math.floor(y);
  const z0 = Math.floor(z);
  const fx = smoothstepRef(0, 1, x - x0);
  const fy = smoothstepRef(0, 1, y - y0);
  const plane = (zz) => lerpRef(
    lerpRef(hash3Ref(x0, y0, zz), hash3Ref(x0 + 1, y0, zz), fx),
    lerpRef(hash3Ref(x0, y0 + 1, zz), hash3Ref(x0 + 1, y0 + 1, zz), fx),
    fy,
  );
  return lerpRef(plane(z0), plane(z0 + 1), smoothstepRef(0, 1, z - z0));
}

// A small deterministic generator for the test inputs.
function mulberry32(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The source text of a function declared in the page's script.
function functionSource(html, name) {
  const start = html.indexOf(`function ${name}(`);
  assert.ok(start >= 0, `function ${name} not found in index.html`);
  let depth = 0;
  for (let i = html.indexOf('{', start); i < html.length; i++) {
    if (html[i] === '{') depth++;
    else if (html[i] === '}' && --depth === 0) return html.slice(start, i + 1);
  }
  throw new Error(`unbalanced function ${name}`);
}

// ---------------------------------------------------------------- pixels

const isAccent = (d, i) => d[i + 3] > 60 && d[i + 1] - d[i + 2] > 60;
const accentCount = (img, cx, cy, r) => countInDisc(img, cx, cy, r, isAccent);
const allAccent = (img) => countInDisc(img, img.width / 2, img.height / 2, img.width + img.height, isAccent);
const isLit = (d, i) => d[i + 3] === 255;

function sameImage(a, b) {
  return a.width === b.width && a.height === b.height && a.data.equals(b.data);
}

// The "templo" canvas has one pixel per 2 x 2 CSS px; these convert.
const cellDisc = (img, x, y, r, base) => diffInDisc(img, base, x / 2, y / 2, r / 2);

// Each test draws in the smallest window that still shows its rule; the
// text block in the middle is 440 x 135 px, its quiet zone 60 px more each way.
// (VIEWPORT, the default, holds the text block and little more.)
// RIPPLES: room for seven rings around the text. FIRST is the ripple that
// later clicks push out; every other spot lies more than 216 px from it (two
// rings' reach at that age) and, for the letters, outside the quiet zone.
const RIPPLES = { width: 800, height: 500 };
const FIRST = { x: 50, y: 250 };
const OTHERS = [
  { x: 330, y: 40 }, { x: 560, y: 40 }, { x: 760, y: 120 },
  { x: 330, y: 460 }, { x: 560, y: 460 }, { x: 760, y: 380 },
];
// For the dots: four spots on the right half, so that the rectangle their
// ripples touch leaves out FIRST's; only the repaint of the previous frame's
// rectangle can bring FIRST's dots back once its ripple is pushed out.
const RIGHT = [{ x: 520, y: 60 }, { x: 760, y: 60 }, { x: 520, y: 440 }, { x: 760, y: 440 }];

// Resizes the window and waits for the page's resize event, whose handler
// (installed first) has then run.
async function resize(page, width, height) {
  await page.evaluate(() => { window.resizeSeen = new Promise((r) => addEventListener('resize', r, { once: true })); });
  await page.setViewportSize({ width, height });
  await page.evaluate(() => window.resizeSeen);
}

async function openTemplo(options = {}) {
  const opened = await openBoot(pages, server, { query: 'fondo=templo', viewport: RIPPLES, ...options });
  await waitInPage(opened.page, () => document.querySelector('canvas.dots').classList.contains('ready'));
  return opened;
}

// ---------------------------------------------------------------- tests

describe('boot page backgrounds', { concurrency: pages.size }, () => {
  test('hash3 and noise3 match an independent computation', async () => {
    const html = await fs.readFile(path.join(UI_DIR, 'index.html'), 'utf8');
    const code = ['smoothstep', 'lerp', 'hash3', 'noise3'].map((n) => functionSource(html, n)).join('\n');

    const rnd = mulberry32(20250301);
    const int = () => Math.floor(rnd() * 4294967296) - 2147483648;
    const hashCases = [
      [0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 2, 3], [-1, -1, -1], [-7, 13, -29],
      [2147483647, 2147483647, 2147483647], [-2147483648, -2147483648, -2147483648],
      [2147483647, -2147483648, 0], [123456789, -987654321, 55555],
    ];
    for (let i = 0; i < 300; i++) hashCases.push([int(), int(), int()]);
    for (let i = 0; i < 100; i++) hashCases.push([Math.floor(rnd() * 2000) - 1000, Math.floor(rnd() * 200) - 100, Math.floor(rnd() * 3000)]);
    const noiseCases = [[0, 0, 0], [0.5, 0.5, 0.5], [-0.25, 3.75, 17], [2, 3, 4], [-1e-9, 1e-9, 0.999999]];
    for (let i = 0; i < 300; i++) noiseCases.push([rnd() * 40 - 20, rnd() * 40 - 20, rnd() * 1500]);

    const { page, close } = await openBoot(pages, server);
    try {
      const got = await page.evaluate(({ code, hashCases, noiseCases }) => {
        const { hash3, noise3 } = new Function(`${code}\nreturn { hash3, noise3 };`)();
        return {
          hash: hashCases.map(([x, y, z]) => hash3(x, y, z)),
          noise: noiseCases.map(([x, y, z]) => noise3(x, y, z)),
        };
      }, { code, hashCases, noiseCases });
      hashCases.forEach(([x, y, z], i) => {
        assert.equal(got.hash[i], hash3Ref(x, y, z), `hash3(${x}, ${y}, ${z})`);
        assert.ok(got.hash[i] >= 0 && got.hash[i] < 1);
      });
      noiseCases.forEach(([x, y, z], i) => {
        const want = noise3Ref(x, y, z);
        assert.ok(Math.abs(got.noise[i] - want) < 1e-12, `noise3(${x}, ${y}, ${z}) = ${got.noise[i]}, want ${want}`);
      });
      // On the lattice the noise is the hash itself.
      assert.equal(noise3Ref(2, 3, 4), hash3Ref(2, 3, 4));
      assert.equal(got.noise[3], hash3Ref(2, 3, 4));
    } finally {
      await close();
    }
  });

  test('letras: letters show around the text but not behind it, at most 0.18 opaque', async () => {
    // Wide enough that the letters around the text never fall short of the
    // count below, whatever the noise.
    const viewport = { width: 1040, height: 640 };
    const { page, close } = await openBoot(pages, server, { query: 'fondo=letras', viewport });
    try {
      // The fade-in starts at the first frame after the build; then a jump
      // past it draws one frame at full strength.
      await page.clock.runFor(20);
      await page.clock.fastForward(1300);
      const q = await quietZone(page);
      let img = await readCanvas(page, 'canvas.field');
      assert.equal(img.width, viewport.width);
      assert.equal(img.height, viewport.height);
      let maxAlpha = 0;
      let inside = 0;
      let outside = 0;
      for (let y = 0; y < img.height; y++) {
        for (let x = 0; x < img.width; x++) {
          const a = img.data[(y * img.width + x) * 4 + 3];
          maxAlpha = Math.max(maxAlpha, a);
          const d = quietDistance(q, x + 0.5, y + 0.5);
          if (d < 0.4 && a > 1) inside++;
          if (d > 1.35 && a > 8) outside++;
        }
      }
      assert.ok(maxAlpha <= Math.round(255 * 0.18) + 1, `max alpha ${maxAlpha}`);
      assert.equal(inside, 0, 'no letter behind the text');
      assert.ok(outside > 2000, `letters around the text: ${outside}`);

      // A ring from a click on the heading spreads out but stays out of the text's core.
      const title = await centreOf(page, '#title');
      await page.mouse.click(title.x, title.y);
      await page.clock.fastForward(300);
      img = await readCanvas(page, 'canvas.field');
      assert.ok(allAccent(img) > 200, 'the heading lets the click through');
      let accentInside = 0;
      for (let y = 0; y < img.height; y++) {
        for (let x = 0; x < img.width; x++) {
          if (quietDistance(q, x + 0.5, y + 0.5) < 0.4 && img.data[(y * img.width + x) * 4 + 3] > 1) accentInside++;
        }
      }
      assert.equal(accentInside, 0);
    } finally {
      await close();
    }
  });

  test('letras: a seventh ripple drops the oldest', async () => {
    const { page, close } = await openBoot(pages, server, { query: 'fondo=letras', viewport: RIPPLES });
    try {
      await page.clock.runFor(200);
      let img = await readCanvas(page, 'canvas.field');
      assert.equal(allAccent(img), 0);

      await page.mouse.click(FIRST.x, FIRST.y);
      await page.clock.runFor(64);
      img = await readCanvas(page, 'canvas.field');
      assert.ok(accentCount(img, FIRST.x, FIRST.y, 100) > 50, 'the first ring shows');

      for (const p of OTHERS) await page.mouse.click(p.x, p.y);
      await page.clock.runFor(64);
      img = await readCanvas(page, 'canvas.field');
      assert.equal(accentCount(img, FIRST.x, FIRST.y, 100), 0, 'the oldest ripple is gone');
      for (const p of OTHERS) {
        assert.ok(accentCount(img, p.x, p.y, 100) > 50, `ring at ${p.x},${p.y}`);
      }
    } finally {
      await close();
    }
  });

  test('letras: a click on the log box makes no ripple, a click on the heading does', async () => {
    const { page, close } = await openBoot(pages, server, { query: 'fondo=letras', viewport: RIPPLES });
    try {
      await page.clock.fastForward(45000);
      assert.equal(await page.isVisible('.log'), true);
      await page.click('.log code');
      await page.click('#copy');
      const log = await centreOf(page, '.log');
      await page.mouse.click(log.x + 30, log.y + 2); // on the code text, by coordinates
      await page.clock.fastForward(600);
      assert.equal(allAccent(await readCanvas(page, 'canvas.field')), 0);
      // Not the primary button: no ripple either.
      await page.mouse.click(FIRST.x, FIRST.y, { button: 'right' });
      await page.mouse.click(FIRST.x, FIRST.y, { button: 'middle' });
      await page.clock.fastForward(100);
      assert.equal(allAccent(await readCanvas(page, 'canvas.field')), 0);

      const title = await centreOf(page, '#title');
      await page.mouse.click(title.x, title.y);
      await page.clock.fastForward(600);
      assert.ok(allAccent(await readCanvas(page, 'canvas.field')) > 200);
    } finally {
      await close();
    }
  });

  test('letras under reduced motion: stands still, still ripples, and returns to the same picture', async () => {
    const { page, close } = await openBoot(pages, server, { query: 'fondo=letras', viewport: RIPPLES, reducedMotion: 'reduce' });
    try {
      await page.clock.runFor(100);
      const still = await readCanvas(page, 'canvas.field');
      assert.ok(countInDisc(still, 400, 250, 2000, (d, i) => d[i + 3] > 0) > 1000, 'drawn at once, without a fade-in');
      await page.clock.runFor(500);
      assert.ok(sameImage(await readCanvas(page, 'canvas.field'), still), 'not drawn again');
      // Past a pattern change; the ripple's frames then show whether the field moved.
      await page.clock.fastForward(25000);

      await page.mouse.click(FIRST.x, FIRST.y);
      await page.clock.runFor(100);
      const rippled = await readCanvas(page, 'canvas.field');
      assert.ok(accentCount(rippled, FIRST.x, FIRST.y, 120) > 50, 'the ripple shows');
      await page.clock.runFor(2600);
      assert.ok(sameImage(await readCanvas(page, 'canvas.field'), still), 'no drift, no letter changes, no ripple left');
    } finally {
      await close();
    }
  });

  test('letras: a resize rebuilds 120 ms after the last resize of a run', async () => {
    const { page, close } = await openBoot(pages, server, { query: 'fondo=letras', viewport: { width: 640, height: 400 } });
    try {
      await page.clock.fastForward(1300);
      const size = () => page.evaluate(() => {
        const c = document.querySelector('canvas.field');
        return [c.width, c.height];
      });
      await resize(page, 720, 450);
      await page.clock.runFor(100);
      await resize(page, 800, 500);
      await page.clock.runFor(119);
      assert.deepEqual(await size(), [640, 400]);
      await page.clock.runFor(1);
      assert.deepEqual(await size(), [800, 500]);
      // The rebuild fades in again: a moment later the letters are fainter than after the reveal.
      await page.clock.runFor(100);
      const early = await readCanvas(page, 'canvas.field');
      await page.clock.fastForward(1300);
      const late = await readCanvas(page, 'canvas.field');
      const maxAlpha = (img) => countInDisc(img, 400, 250, 2000, (d, i) => d[i + 3] > 20);
      assert.ok(maxAlpha(early) < maxAlpha(late) / 2, `${maxAlpha(early)} vs ${maxAlpha(late)}`);
    } finally {
      await close();
    }
  });

  test('templo: dots are sparse behind the text and dense elsewhere', async () => {
    const { page, close } = await openTemplo();
    try {
      const q = await quietZone(page);
      const img = await readCanvas(page, 'canvas.dots');
      assert.equal(img.width, RIPPLES.width / 2);
      assert.equal(img.height, RIPPLES.height / 2);
      let quiet = 0;
      let quietLit = 0;
      let open = 0;
      let openLit = 0;
      for (let row = 0; row < img.height; row++) {
        for (let col = 0; col < img.width; col++) {
          const i = (row * img.width + col) * 4;
          const a = img.data[i + 3];
          assert.ok(a === 0 || a === 255);
          if (a === 255) assert.deepEqual([...img.data.subarray(i, i + 3)], [196, 240, 112]);
          const d = quietDistance(q, 2 * col, 2 * row + 1);
          if (d < 0.5) { quiet++; quietLit += a === 255; }
          if (d > 1.35) { open++; openLit += a === 255; }
        }
      }
      // In the quiet zone the density is at most 0.15 of the strongest: the
      // lowest 8 of the 64 Bayer thresholds, 1/8 of the cells.
      assert.ok(quiet > 1000);
      assert.ok(quietLit / quiet <= 0.125, `lit behind the text: ${quietLit / quiet}`);
      assert.ok(openLit / open > 0.2, `lit elsewhere: ${openLit / open}`);
      // No resting dot stands alone: each has another within 2 cells each way.
      let strays = 0;
      for (let row = 0; row < img.height; row++) {
        for (let col = 0; col < img.width; col++) {
          if (img.data[(row * img.width + col) * 4 + 3] !== 255) continue;
          let neighbours = 0;
          for (let r = Math.max(0, row - 2); r <= Math.min(img.height - 1, row + 2); r++) {
            for (let c = Math.max(0, col - 2); c <= Math.min(img.width - 1, col + 2); c++) {
              if ((r !== row || c !== col) && img.data[(r * img.width + c) * 4 + 3] === 255) neighbours++;
            }
          }
          if (neighbours === 0) strays++;
        }
      }
      assert.equal(strays, 0, 'stray dots');
      // The canvas is shown at 2 CSS px per dot and fades in with "ready".
      const look = await page.evaluate(() => {
        const c = document.querySelector('canvas.dots');
        return [c.style.width, c.style.height, c.classList.contains('ready')];
      });
      assert.deepEqual(look, [`${RIPPLES.width}px`, `${RIPPLES.height}px`, true]);
    } finally {
      await close();
    }
  });

  test('templo: a fifth ripple drops the oldest', async () => {
    const { page, close } = await openTemplo();
    try {
      const rest = await readCanvas(page, 'canvas.dots');
      await page.mouse.click(FIRST.x, FIRST.y);
      await page.clock.runFor(48);
      let img = await readCanvas(page, 'canvas.dots');
      assert.ok(cellDisc(img, FIRST.x, FIRST.y, 60, rest) > 20, 'the first ring shows');

      for (const p of RIGHT) await page.mouse.click(p.x, p.y);
      await page.clock.runFor(48);
      img = await readCanvas(page, 'canvas.dots');
      assert.equal(cellDisc(img, FIRST.x, FIRST.y, 60, rest), 0, 'the oldest ripple is gone and its dots are back');
      for (const p of RIGHT) {
        assert.ok(cellDisc(img, p.x, p.y, 60, rest) > 20, `ring at ${p.x},${p.y}`);
      }
    } finally {
      await close();
    }
  });

  test('templo: no dot is left lit or missing once the last ripple has died out', async () => {
    // A smaller window: this test draws every frame of the ripples' lives.
    const { page, close } = await openTemplo({ viewport: { width: 640, height: 400 } });
    try {
      const rest = await readCanvas(page, 'canvas.dots');
      const title = await centreOf(page, '#title');
      await page.mouse.click(title.x, title.y);
      await page.mouse.click(160, 120);
      await page.clock.runFor(300);
      await page.mouse.click(520, 336);
      await page.mouse.click(168, 128);
      await page.clock.runFor(300);
      const during = await readCanvas(page, 'canvas.dots');
      assert.ok(diffInDisc(during, rest, 160, 100, 1000) > 500);
      // Crests are lighter than the accent.
      assert.ok(countInDisc(during, 160, 100, 1000, (d, i) => d[i + 3] === 255 && d[i] > 200) > 0);
      await page.clock.runFor(2400);
      const after = await readCanvas(page, 'canvas.dots');
      assert.equal(diffInDisc(after, rest, 160, 100, 1000), 0);
      assert.ok(sameImage(after, rest));
    } finally {
      await close();
    }
  });

  test('templo: clicks on the log box or with another button make no ripple', async () => {
    const { page, close } = await openTemplo({ viewport: VIEWPORT });
    try {
      await page.clock.fastForward(45000);
      const rest = await readCanvas(page, 'canvas.dots');
      await page.click('.log code');
      await page.click('#copy');
      await page.mouse.click(20, 20, { button: 'right' });
      await page.clock.fastForward(300);
      assert.ok(sameImage(await readCanvas(page, 'canvas.dots'), rest));

      const detail = await centreOf(page, '#detail');
      await page.mouse.click(detail.x, detail.y);
      await page.clock.runFor(100);
      assert.ok(cellDisc(await readCanvas(page, 'canvas.dots'), detail.x, detail.y, 150, rest) > 20, 'the status line lets the click through');
    } finally {
      await close();
    }
  });

  test('templo under reduced motion: no ripples', async () => {
    const { page, close } = await openTemplo({ viewport: VIEWPORT, reducedMotion: 'reduce' });
    try {
      const rest = await readCanvas(page, 'canvas.dots');
      await page.mouse.click(40, 180);
      await page.mouse.click(VIEWPORT.width / 2, VIEWPORT.height / 2);
      await page.clock.runFor(300);
      assert.ok(sameImage(await readCanvas(page, 'canvas.dots'), rest));
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('canvas.dots')).opacity), '0.5');
    } finally {
      await close();
    }
  });

  test('templo: a resize rebuilds the dots for the new size 120 ms after the last resize', async () => {
    const { page, close } = await openTemplo({ viewport: { width: 640, height: 400 } });
    try {
      const size = () => page.evaluate(() => {
        const c = document.querySelector('canvas.dots');
        return [c.width, c.height, c.style.width, c.style.height];
      });
      await resize(page, 560, 360);
      await page.clock.runFor(60);
      await resize(page, 481, 321);
      await page.clock.runFor(119);
      assert.deepEqual(await size(), [320, 200, '640px', '400px']);
      await page.clock.runFor(1);
      assert.deepEqual(await size(), [241, 161, '482px', '322px']);
      const img = await readCanvas(page, 'canvas.dots');
      assert.ok(countInDisc(img, 120, 80, 1000, isLit) > 5000);
    } finally {
      await close();
    }
  });

  test('templo: a scene picture that cannot be decoded leaves the background empty', async () => {
    const { page, close } = await openBoot(pages, server, {
      query: 'fondo=templo',
      route: {
        url: '**/empty-chat-scene.jpg',
        handler: (route) => route.fulfill({ status: 200, contentType: 'image/jpeg', body: 'not a picture' }),
      },
    });
    try {
      // The same fetch and decode from the test's side fails as well; once it
      // has, the page's own attempt, started earlier, has failed too.
      const probe = await page.evaluate(() => fetch('empty-chat-scene.jpg')
        .then((r) => r.blob())
        .then((b) => createImageBitmap(b))
        .then(() => 'decoded', () => 'failed'));
      assert.equal(probe, 'failed');
      await page.clock.runFor(1000);
      const state = await page.evaluate(() => {
        const c = document.querySelector('canvas.dots');
        return [c.width, c.height, c.classList.contains('ready')];
      });
      assert.deepEqual(state, [300, 150, false]);
    } finally {
      await close();
    }
  });
});
