// Browser tests of the capture editor page (ui/editor) in Debian's chromium.
// The shell's bridge is replaced by a fake window.captureEditor; every drawing
// is checked on the exported PNG, decoded here pixel by pixel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { serveDir } from './lib/browser.mjs';
import { PagePool } from './lib/pages.mjs';

const RED = [0xf4, 0x3f, 0x5e];
const GREEN = [0x22, 0xc5, 0x5e];
const GREY = [128, 128, 128];
const SAVED_PATH = '/home/ana/Imágenes/Capturas/Captura 2024-05-02 10.11.12.png';

// The main fixture: 800 x 500, mid grey, with a busy pattern in
// x 480..719, y 240..479 where every pixel differs from its neighbours.
const PATTERN = { x: 480, y: 240, w: 240, h: 240 };

// The page clock is paused from before the page loads: a status message
// lasts until the test moves the clock on, however slow the machine.
const T0 = Date.UTC(2024, 4, 2, 10, 0, 0);

const pages = new PagePool();
let server;
let fixture;
let bigFixture;

function makeFixtures(pattern) {
  const make = (w, h, paint) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    paint(c.getContext('2d'));
    return c.toDataURL('image/png');
  };
  const main = make(800, 500, (g) => {
    g.fillStyle = 'rgb(128,128,128)';
    g.fillRect(0, 0, 800, 500);
    const img = g.createImageData(pattern.w, pattern.h);
    for (let y = 0; y < pattern.h; y += 1) {
      for (let x = 0; x < pattern.w; x += 1) {
        const i = (y * pattern.w + x) * 4;
        img.data[i] = (x * 7) % 256;
        img.data[i + 1] = (y * 11) % 256;
        img.data[i + 2] = ((x + y) * 3) % 256;
        img.data[i + 3] = 255;
      }
    }
    g.putImageData(img, pattern.x, pattern.y);
  });
  const big = make(1200, 800, (g) => {
    g.fillStyle = 'rgb(40,60,80)';
    g.fillRect(0, 0, 1200, 800);
  });
  return [main, big];
}

before(async () => {
  server = await serveDir();
  const page = await pages.take({ clock: T0 });
  try {
    [fixture, bigFixture] = await page.evaluate(makeFixtures, PATTERN);
  } finally {
    await pages.give(page);
  }
});

after(async () => {
  await pages.close();
  await server?.close();
});

// ---- PNG decoding (8-bit RGB or RGBA, not interlaced) -----------------

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

function decodePng(dataUrl) {
  assert.ok(dataUrl.startsWith('data:image/png;base64,'), 'a PNG data URL');
  const buf = Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');
  assert.equal(buf.readUInt32BE(0), 0x89504e47);
  let off = 8;
  let ihdr;
  const idat = [];
  while (off < buf.length) {
    const len = buf.readUInt32BE(off);
    const kind = buf.toString('latin1', off + 4, off + 8);
    const body = buf.subarray(off + 8, off + 8 + len);
    if (kind === 'IHDR') ihdr = body;
    if (kind === 'IDAT') idat.push(body);
    if (kind === 'IEND') break;
    off += 12 + len;
  }
  const width = ihdr.readUInt32BE(0);
  const height = ihdr.readUInt32BE(4);
  const [depth, type, , , interlace] = ihdr.subarray(8, 13);
  assert.ok(depth === 8 && (type === 6 || type === 2) && interlace === 0, 'PNG layout the decoder knows');
  const bpp = type === 6 ? 4 : 3;
  const stride = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rgba = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y += 1) {
    const start = y * (stride + 1);
    const filter = raw[start];
    const line = Buffer.from(raw.subarray(start + 1, start + 1 + stride));
    for (let i = 0; i < stride; i += 1) {
      const a = i >= bpp ? line[i - bpp] : 0;
      const b = prev[i];
      const c = i >= bpp ? prev[i - bpp] : 0;
      const add = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; x += 1) {
      for (let k = 0; k < 4; k += 1) rgba[(y * width + x) * 4 + k] = k < bpp ? line[x * bpp + k] : 255;
    }
    prev = line;
  }
  const px = (x, y) => [...rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 3)];
  const region = (x0, y0, w, h) => {
    const out = [];
    for (let y = y0; y < y0 + h; y += 1) for (let x = x0; x < x0 + w; x += 1) out.push(px(x, y));
    return out;
  };
  return { width, height, px, region };
}

const near = (p, c, tol = 24) => p.every((v, i) => Math.abs(v - c[i]) <= tol);
const neutral = (p) => Math.max(...p) - Math.min(...p) <= 10;
const isLightNeutral = (p) => neutral(p) && Math.min(...p) > 200;
const isDarkNeutral = (p) => neutral(p) && Math.max(...p) < 80;
const sameRegion = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// cases: [what, [x, y], expected colour, tolerance?]
function assertColours(png, cases) {
  for (const [what, [x, y], colour, tol = 24] of cases) {
    assert.ok(near(png.px(x, y), colour, tol), `${what}: ${png.px(x, y)} at ${x},${y}`);
  }
}

// ---- The editor page with a fake bridge --------------------------------

function installFakeBridge(cfg) {
  const fake = { copies: [], saves: [], closes: 0, copyAnswer: cfg.copy, saveAnswer: cfg.save };
  window.__fake = fake;
  const answer = (a) => (a === 'reject' ? Promise.reject(new Error('refused')) : Promise.resolve(a));
  window.captureEditor = {
    image: () => answer(cfg.image),
    copy: (dataUrl) => {
      fake.copies.push(String(dataUrl));
      return answer(fake.copyAnswer);
    },
    save: (dataUrl) => {
      fake.saves.push(String(dataUrl));
      return answer(fake.saveAnswer);
    },
    close: () => {
      fake.closes += 1;
    },
  };
}

async function openEditor(t, {
  image = fixture,
  viewport = { width: 1000, height: 700 },
  copy = { ok: true },
  save = { ok: true, path: SAVED_PATH },
} = {}) {
  const page = await pages.take({ viewport, initScripts: [[installFakeBridge, { image, copy, save }]], clock: T0 });
  t.after(() => pages.give(page));
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text());
  });
  await page.goto(`${server.url}/editor/editor.html`);
  if (image === fixture || image === bigFixture) {
    await page.waitForSelector('[data-tool][aria-pressed="true"]');
  }

  const ed = {
    page,
    problems,
    box: null,
    async canvasBox() {
      const [box, w, h] = await page.evaluate(() => {
        const c = document.getElementById('canvas');
        const r = c.getBoundingClientRect();
        return [{ x: r.left, y: r.top, width: r.width, height: r.height }, c.width, c.height];
      });
      ed.box = { ...box, natural: { width: w, height: h } };
      return ed.box;
    },
    // Image coordinates to page coordinates.
    async screen([x, y]) {
      const b = ed.box || await ed.canvasBox();
      return { x: b.x + (x * b.width) / b.natural.width, y: b.y + (y * b.height) / b.natural.height };
    },
    async click(pt) {
      const s = await ed.screen(pt);
      await page.mouse.click(s.x, s.y);
    },
    async drag(from, to, { shift = false, via = [] } = {}) {
      const s = await ed.screen(from);
      await page.mouse.move(s.x, s.y);
      await page.mouse.down();
      if (shift) await page.keyboard.down('Shift');
      for (const pt of [...via, to]) {
        const p = await ed.screen(pt);
        await page.mouse.move(p.x, p.y, { steps: 3 });
      }
      await page.mouse.up();
      if (shift) await page.keyboard.up('Shift');
    },
    async pick({ tool, color, width } = {}) {
      if (tool) await page.click(`[data-tool="${tool}"]`);
      if (color) await page.click(`[data-color="${color}"]`);
      if (width !== undefined) await page.click(`[data-width="${width}"]`);
    },
    fake: () => page.evaluate(() => ({ ...window.__fake, copies: window.__fake.copies.length, saves: window.__fake.saves.length })),
    answer: (which, value) => page.evaluate(([k, v]) => { window.__fake[k] = v; }, [which, value]),
    status: () => page.textContent('#status'),
    disabled: (id) => page.evaluate((i) => document.getElementById(i).disabled, id),
    // Copies through Ctrl+C and decodes what reached the bridge.
    async exported() {
      const before = (await ed.fake()).copies;
      await page.keyboard.press('Control+c');
      await page.waitForFunction((n) => window.__fake.copies.length > n, before);
      return decodePng(await page.evaluate(() => window.__fake.copies.at(-1)));
    },
  };
  t.after(() => assert.deepEqual(problems, [], 'no script errors or policy violations'));
  return ed;
}

// Resolves in a task after the current one: the page's promise chains
// started by an input have settled. (Not a timer: the page clock is paused.)
const nextTask = (page) => page.evaluate(() => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = resolve;
  channel.port2.postMessage(null);
}));

// ---- Tests -------------------------------------------------------------

test('loads the capture at its natural size and marks the toolbar', async (t) => {
  const ed = await openEditor(t);
  const { page } = ed;
  const info = await page.evaluate(() => ({
    title: document.title,
    lang: document.documentElement.lang,
    canvas: [document.getElementById('canvas').width, document.getElementById('canvas').height],
    colors: [...document.querySelectorAll('#colors button')].map((b) => [
      b.dataset.color, b.getAttribute('aria-label'), b.dataset.tip, b.getAttribute('role'), b.getAttribute('aria-checked'),
      getComputedStyle(b.querySelector('.swatch')).backgroundColor,
    ]),
    pressed: [...document.querySelectorAll('[data-tool]')].filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.dataset.tool),
    width: [...document.querySelectorAll('[data-width]')].map((b) => b.getAttribute('aria-checked')),
  }));
  assert.equal(info.title, 'Captura · Tessellane');
  assert.equal(info.lang, 'es');
  assert.deepEqual(info.canvas, [800, 500]);
  assert.deepEqual(info.colors, [
    ['#f43f5e', 'Rojo', 'Rojo', 'radio', 'true', 'rgb(244, 63, 94)'],
    ['#f472b6', 'Rosa', 'Rosa', 'radio', 'false', 'rgb(244, 114, 182)'],
    ['#facc15', 'Amarillo', 'Amarillo', 'radio', 'false', 'rgb(250, 204, 21)'],
    ['#22c55e', 'Verde', 'Verde', 'radio', 'false', 'rgb(34, 197, 94)'],
    ['#3b82f6', 'Azul', 'Azul', 'radio', 'false', 'rgb(59, 130, 246)'],
    ['#ffffff', 'Blanco', 'Blanco', 'radio', 'false', 'rgb(255, 255, 255)'],
    ['#111111', 'Negro', 'Negro', 'radio', 'false', 'rgb(17, 17, 17)'],
  ]);
  assert.deepEqual(info.pressed, ['arrow']);
  assert.deepEqual(info.width, ['false', 'true', 'false']);
  assert.equal(await ed.disabled('undo'), true);
  assert.equal(await ed.disabled('redo'), true);
});

test('tools, colours and widths follow clicks and keys', async (t) => {
  const ed = await openEditor(t);
  const { page } = ed;
  const current = () => page.evaluate(() => ({
    tool: document.querySelector('[data-tool][aria-pressed="true"]')?.dataset.tool,
    color: document.querySelector('[data-color][aria-checked="true"]')?.dataset.color,
    width: document.querySelector('[data-width][aria-checked="true"]')?.dataset.width,
    cursor: getComputedStyle(document.getElementById('canvas')).cursor,
  }));
  const steps = [
    [() => page.keyboard.press('l'), { tool: 'line' }],
    [() => page.keyboard.press('Shift+E'), { tool: 'ellipse' }],
    [() => page.keyboard.press('Alt+b'), { tool: 'blur' }],
    [() => page.keyboard.press('Control+a'), { tool: 'blur' }],
    [() => page.keyboard.press('x'), { tool: 'blur' }],
    [() => page.keyboard.press('t'), { tool: 'text', cursor: 'text' }],
    [() => page.click('[data-tool="number"] svg'), { tool: 'number', cursor: 'crosshair' }],
    [() => page.click('[data-color="#3b82f6"] .swatch'), { color: '#3b82f6' }],
    [() => page.click('[data-width="2"]'), { tool: 'number', color: '#3b82f6', width: '2' }],
  ];
  for (const [act, expected] of steps) {
    await act();
    const now = await current();
    for (const [k, v] of Object.entries(expected)) assert.equal(now[k], v, `${k} after ${act}`);
  }
});

test('tooltips show 8 px below, centred or aligned to the right edge', async (t) => {
  const ed = await openEditor(t);
  const { page } = ed;
  for (const [selector, text, align] of [
    ['[data-tool="blur"]', 'Tapar datos · B', 'centre'],
    ['[data-color="#111111"]', 'Negro', 'centre'],
    ['#save', 'Guardar PNG · Ctrl S', 'right'],
    ['#copy', 'Copiar · Ctrl C (Enter copia y cierra)', 'right'],
    ['#close', 'Cerrar · Esc', 'right'],
  ]) {
    await page.hover(selector);
    const [el, tip, shown] = await page.evaluate((sel) => {
      const r = (e) => { const b = e.getBoundingClientRect(); return { left: b.left, right: b.right, bottom: b.bottom, top: b.top, mid: b.left + b.width / 2 }; };
      const tipEl = document.getElementById('tip');
      return [r(document.querySelector(sel)), r(tipEl), !tipEl.hidden && tipEl.textContent];
    }, selector);
    assert.equal(shown, text);
    assert.ok(Math.abs(tip.top - (el.bottom + 8)) < 0.5, `${selector} tip 8 px below`);
    if (align === 'right') assert.ok(Math.abs(tip.right - el.right) < 0.5, `${selector} right-aligned`);
    else assert.ok(Math.abs(tip.mid - el.mid) < 0.5, `${selector} centred`);
  }
});

test('every tool draws its shape at image coordinates in the export', async (t) => {
  const ed = await openEditor(t);
  await ed.pick({ tool: 'arrow' });
  await ed.drag([50, 50], [250, 50]);
  await ed.pick({ tool: 'line' });
  await ed.drag([300, 50], [400, 50]);
  await ed.pick({ tool: 'rect' });
  await ed.drag([50, 100], [200, 180]);
  await ed.pick({ tool: 'ellipse' });
  await ed.drag([250, 100], [350, 160]);
  await ed.pick({ tool: 'pen' });
  await ed.drag([400, 100], [500, 100], { via: [[450, 150]] });
  await ed.pick({ tool: 'highlighter', color: '#facc15' });
  await ed.drag([50, 220], [250, 220]);
  const png = await ed.exported();
  assert.deepEqual([png.width, png.height], [800, 500]);

  // Highlighter: yellow multiplied into grey at 35 %, not painted over it.
  const mult = GREY.map((b, i) => b * 0.65 + 0.35 * ((b * [0xfa, 0xcc, 0x15][i]) / 255));
  const cases = [
    ['arrow head at the tip', [245, 50], RED],
    ['arrow head wider than the shaft', [232, 57], RED],
    ['arrow shaft 6 px wide', [200, 56], GREY],
    ['nothing past the tip', [253, 50], GREY],
    ['line', [350, 50], RED],
    ['line 6 px wide', [350, 55], GREY],
    ['rect top edge', [125, 100], RED],
    ['rect right edge', [200, 140], RED],
    ['rect inside', [125, 140], GREY],
    ['rect corner rounded', [48, 98], GREY],
    ['ellipse top', [300, 100], RED],
    ['ellipse right', [350, 130], RED],
    ['ellipse centre', [300, 130], GREY],
    ['ellipse leaves the box corner', [253, 103], GREY],
    ['pen turning point', [450, 150], RED],
    ['pen segment', [425, 125], RED],
    ['pen leaves the inside', [450, 120], GREY],
    ['highlighter multiplies', [150, 220], mult, 3],
    ['highlighter 24 px wide', [150, 231], mult, 3],
    ['highlighter edge', [150, 234], GREY],
    ['highlighter butt cap', [254, 220], GREY],
  ];
  assertColours(png, cases);
});

test('Shift snaps lines and arrows to 45 degrees and makes squares', async (t) => {
  const ed = await openEditor(t);
  await ed.pick({ tool: 'line' });
  await ed.drag([100, 100], [200, 130], { shift: true }); // 17 deg -> 0 deg, length 104.4
  await ed.pick({ tool: 'arrow' });
  await ed.drag([100, 200], [200, 260], { shift: true }); // 31 deg -> 45 deg
  await ed.pick({ tool: 'rect' });
  await ed.drag([300, 100], [340, 180], { shift: true }); // 80 x 80
  await ed.drag([600, 200], [580, 120], { shift: true }); // up and left: 520..600
  await ed.pick({ tool: 'ellipse' });
  await ed.drag([300, 300], [300, 380], { shift: true }); // no sideways move counts as rightwards
  await ed.pick({ tool: 'blur' });
  await ed.drag([500, 260], [530, 300], { shift: true }); // 40 x 40 cover, blocks of 10 px
  const png = await ed.exported();
  const cases = [
    ['snapped line keeps its length', [203, 100], RED],
    ['unsnapped line path', [150, 115], GREY],
    ['arrow on the diagonal', [150, 250], RED],
    ['unsnapped arrow path', [150, 230], GREY],
    ['arrow tip moved off the pointer', [200, 260], GREY],
    ['square right edge', [380, 140], RED],
    ['pointer edge not used', [340, 140], GREY],
    ['square grown leftwards', [520, 160], RED],
    ['circle right', [380, 340], RED],
    ['circle top', [340, 300], RED],
    ['circle centre', [340, 340], GREY],
  ];
  assertColours(png, cases);
  const uniform = (cells) => cells.every((p) => sameRegion(p, cells[0]));
  assert.ok(uniform(png.region(530, 290, 10, 10)), 'square cover reaches y 300');
  assert.ok(!uniform(png.region(530, 301, 10, 10)), 'pattern below the square cover');
});

test('short drags leave no record, a click with the number tool always does', async (t) => {
  const ed = await openEditor(t);
  const cases = [
    ['pen click', 'pen', [100, 100], null, false],
    ['line of 2 px', 'line', [100, 100], [102, 100], false],
    ['arrow of 2 px', 'arrow', [100, 100], [100, 102], false],
    ['rect of 2.8 px', 'rect', [100, 100], [102, 102], false],
    ['ellipse of 2 px', 'ellipse', [100, 100], [102, 100], false],
    ['cover of 2.8 px', 'blur', [500, 300], [502, 302], false],
    ['line of 3 px', 'line', [100, 100], [103, 100], true],
    ['flat rect', 'rect', [100, 150], [160, 150], true],
    ['flat cover', 'blur', [500, 300], [560, 300], true],
    ['number click', 'number', [100, 100], null, true],
  ];
  for (const [what, tool, from, to, kept] of cases) {
    await ed.pick({ tool });
    if (to) await ed.drag(from, to);
    else await ed.click(from);
    assert.equal(await ed.disabled('undo'), !kept, what);
    if (kept) {
      await ed.page.keyboard.press('Control+z');
      assert.equal(await ed.disabled('undo'), true, `${what} undone`);
    }
  }
  // A flat rectangle still shows as a line; a flat cover draws nothing.
  await ed.page.keyboard.press('Control+y'); // the number
  await ed.page.keyboard.press('Control+z');
  await ed.pick({ tool: 'rect' });
  await ed.drag([100, 150], [160, 150]);
  await ed.pick({ tool: 'blur' });
  await ed.drag([500, 300], [560, 300]);
  const png = await ed.exported();
  const original = decodePng(fixture);
  assert.ok(near(png.px(130, 150), RED));
  assert.ok(sameRegion(png.region(495, 290, 70, 20), original.region(495, 290, 70, 20)), 'flat cover draws nothing');
});

test('undo and redo move records and keep their buttons in step', async (t) => {
  const ed = await openEditor(t);
  const { page } = ed;
  const buttons = async () => [await ed.disabled('undo'), await ed.disabled('redo')];
  await ed.pick({ tool: 'line' });
  await ed.drag([100, 100], [300, 100]);
  assert.deepEqual(await buttons(), [false, true], 'undo enabled after the first shape');
  await ed.drag([100, 200], [300, 200]);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await buttons(), [false, false]);
  let png = await ed.exported();
  assert.ok(near(png.px(200, 100), RED) && near(png.px(200, 200), GREY), 'last line undone');
  await page.keyboard.press('Control+Shift+Z');
  assert.deepEqual(await buttons(), [false, true]);
  png = await ed.exported();
  assert.ok(near(png.px(200, 200), RED), 'redone');
  await page.click('#undo');
  await page.click('#undo');
  assert.deepEqual(await buttons(), [true, false]);
  await page.keyboard.press('Control+z'); // nothing left: no change
  await page.keyboard.press('Control+y');
  assert.deepEqual(await buttons(), [false, false]);
  await ed.drag([100, 300], [300, 300]);
  assert.deepEqual(await buttons(), [false, true], 'a new shape empties the redo list');
  await page.click('#redo', { force: true }); // disabled: nothing happens
  png = await ed.exported();
  assert.deepEqual([png.px(200, 100), png.px(200, 200), png.px(200, 300)].map((p) => near(p, RED)), [true, false, true]);
});

test('step numbers count the discs in the list, so an undone number comes back', async (t) => {
  const ed = await openEditor(t);
  const { page } = ed;
  await page.keyboard.press('n');
  const disc = (png, x) => png.region(x - 20, 80, 40, 40);
  await ed.click([100, 100]);
  await ed.click([200, 100]);
  await page.keyboard.press('a');
  await ed.drag([50, 200], [300, 200]); // not a number: does not count
  await page.keyboard.press('n');
  await ed.click([300, 100]);
  const first = await ed.exported();
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+z'); // the arrow goes too
  await ed.click([300, 100]);
  const second = await ed.exported();
  assert.ok(sameRegion(disc(first, 300), disc(second, 300)), 'the new disc carries the same number');
  const shifted = second.region(180, 80, 40, 40);
  assert.ok(!sameRegion(disc(second, 300), shifted), 'and a different number than its neighbour');
  assert.ok(near(second.px(200, 200), GREY), 'arrow undone');
});

test('step number discs: outline and digit colour by disc colour', async (t) => {
  const ed = await openEditor(t);
  const cases = [
    ['#ffffff', [100, 100], 'dark'],
    ['#facc15', [200, 100], 'dark'],
    ['#22c55e', [300, 100], 'light'],
    ['#111111', [400, 100], 'light'],
  ];
  await ed.pick({ tool: 'number' });
  for (const [color, at] of cases) {
    await ed.pick({ color });
    await ed.click(at);
  }
  const png = await ed.exported();
  for (const [color, [x, y], digits] of cases) {
    const fill = [1, 3, 5].map((i) => parseInt(color.slice(i, i + 2), 16));
    assert.ok(near(png.px(x + 12, y), fill), `${color} disc`);
    assert.ok(near(png.px(x + 18, y), [255, 255, 255], 40), `${color} white outline at r = 18`);
    const centre = png.region(x - 6, y - 8, 12, 16);
    if (digits === 'dark') {
      assert.ok(centre.some((p) => Math.max(...p) < 40), `${color} gets dark digits`);
    } else {
      assert.ok(centre.some(isLightNeutral), `${color} gets white digits`);
      if (color !== '#111111') assert.ok(!centre.some((p) => Math.max(...p) < 40), `${color} no dark digits`);
    }
  }
});

test('pixelated cover hides earlier annotations in blocks of 12 px, later ones stay on top', async (t) => {
  const ed = await openEditor(t);
  await ed.pick({ tool: 'arrow', width: 2 });
  await ed.drag([440, 300], [760, 300]);
  await ed.pick({ tool: 'blur' });
  await ed.drag([480, 252], [720, 468]); // 240 x 216: 20 x 18 blocks
  await ed.pick({ tool: 'line', color: '#22c55e' });
  await ed.drag([600, 200], [600, 460]);
  const png = await ed.exported();
  assert.ok(near(png.px(460, 300), RED), 'arrow before the cover');
  assert.ok(near(png.px(750, 300), RED), 'arrow head after the cover');
  assert.ok(near(png.px(600, 400), GREEN), 'later line over the cover');
  const colours = new Set();
  for (let by = 0; by < 18; by += 1) {
    for (let bx = 0; bx < 20; bx += 1) {
      if (bx === 9 || bx === 10) continue; // under the later line
      const cells = png.region(480 + bx * 12, 252 + by * 12, 12, 12);
      assert.ok(cells.every((p) => sameRegion(p, cells[0])), `block ${bx},${by} is one colour`);
      assert.ok(!near(cells[0], RED, 40), `block ${bx},${by} hides the arrow`);
      colours.add(cells[0].join());
    }
  }
  assert.ok(colours.size > 200, `blocks show the pattern (${colours.size} colours)`);
});

test('text box: Enter commits, Shift+Enter breaks the line, Escape and blanks leave nothing', async (t) => {
  const ed = await openEditor(t);
  const { page } = ed;
  const original = decodePng(fixture);
  // The box takes the focus at the next animation frame.
  const open = async (at) => {
    await ed.click(at);
    await page.clock.runFor(16);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'text-input');
  };
  await page.keyboard.press('t');
  await ed.pick({ width: 2, color: '#111111' });
  await open([40, 40]);
  const [boxAt, pointer] = await Promise.all([
    page.evaluate(() => {
      const el = document.getElementById('text-input');
      const r = el.getBoundingClientRect();
      return { x: r.left, y: r.top, font: getComputedStyle(el).fontSize, color: getComputedStyle(el).color };
    }),
    ed.screen([40, 40]),
  ]);
  assert.deepEqual(boxAt, { x: pointer.x, y: pointer.y, font: '46px', color: 'rgb(17, 17, 17)' });
  await page.keyboard.type('Hn'); // a tool key typed in the box stays text
  await page.keyboard.press('Enter');
  assert.equal(await page.isHidden('#text-input'), true);
  assert.equal(await ed.disabled('undo'), false);

  await ed.pick({ color: '#f43f5e' });
  await open([40, 150]);
  await page.keyboard.type('HH');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('HH');
  const size = await page.$eval('#text-input', (el) => [el.style.width, el.style.height]);
  assert.deepEqual(size, [`${(2 * 0.62 + 1) * 46}px`, `${2 * 46 * 1.25 + 4}px`]);
  await page.keyboard.press('Enter');

  await ed.pick({ color: '#ffffff' });
  await open([300, 40]);
  await page.keyboard.type('HH');
  await ed.click([300, 400]); // a press elsewhere only commits
  assert.equal(await page.isHidden('#text-input'), true);

  await open([300, 300]);
  await page.keyboard.type('zz');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#text-input'), true);
  await open([300, 400]);
  await page.keyboard.type('   ');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('[data-tool="text"]', (b) => b.getAttribute('aria-pressed')), 'true');

  const png = await ed.exported();
  const box = (x, y) => png.region(x, y, 90, 55);
  const light = (x, y) => box(x, y).some(isLightNeutral);
  const dark = (x, y) => box(x, y).some(isDarkNeutral);
  assert.ok(light(40, 40), 'black text gets a light halo');
  assert.ok(dark(40, 150) && !light(40, 150), 'red text gets a dark halo');
  assert.ok(box(40, 205).some((p) => near(p, RED, 10)), 'second line 1.2 x size lower');
  assert.ok(dark(300, 40), 'white text gets a dark halo');
  assert.ok(sameRegion(png.region(290, 290, 150, 150), original.region(290, 290, 150, 150)), 'Escape and blanks left nothing');
  assert.equal((await ed.fake()).closes, 0, 'Escape in the box keeps the window');
  await page.keyboard.press('Control+z'); // the last record is the white text
  const undone = await ed.exported();
  assert.ok(!undone.region(300, 40, 90, 55).some(isDarkNeutral), 'blanks made no record');
});

test('copy, save and close report their answers', async (t) => {
  const ed = await openEditor(t);
  const { page } = ed;
  const cases = [
    ['Enter, copy ok', 'Enter', { copyAnswer: { ok: true } }, 'Copiada al portapapeles', 1],
    ['Enter, copy failed', 'Enter', { copyAnswer: { ok: false } }, 'No se pudo copiar', 0],
    ['Enter, no answer', 'Enter', { copyAnswer: null }, 'No se pudo copiar', 0],
    ['Enter, ok not true', 'Shift+Enter', { copyAnswer: { ok: 'yes' } }, 'No se pudo copiar', 0],
    ['Enter, rejected', 'Enter', { copyAnswer: 'reject' }, '', 0],
    ['Ctrl+C', 'Control+c', { copyAnswer: { ok: true } }, 'Copiada al portapapeles', 0],
    ['Copiar button', '#copy', { copyAnswer: { ok: false } }, 'No se pudo copiar', 0],
    ['Ctrl+S', 'Control+s', { saveAnswer: { ok: true, path: SAVED_PATH } }, `Guardada en ${SAVED_PATH}`, 0],
    ['Guardar button', '#save', { saveAnswer: { ok: true, path: 'C:\\x.png' } }, 'Guardada en C:\\x.png', 0],
    ['save cancelled', 'Control+s', { saveAnswer: { ok: false } }, '', 0],
    ['save rejected', 'Control+s', { saveAnswer: 'reject' }, '', 0],
    ['Escape', 'Escape', {}, '', 1],
    ['close button', '#close', {}, '', 1],
  ];
  for (const [what, input, answers, message, closes] of cases) {
    for (const [k, v] of Object.entries(answers)) await ed.answer(k, v);
    await page.$eval('#status', (el) => { el.textContent = ''; });
    const before = await ed.fake();
    if (input.startsWith('#')) await page.click(input);
    else await page.keyboard.press(input);
    await nextTask(page);
    const now = await ed.fake();
    assert.equal(await ed.status(), message, what);
    assert.equal(now.closes - before.closes, closes, `${what}: closes`);
  }
  const sent = await page.evaluate(() => [...window.__fake.copies, ...window.__fake.saves]);
  for (const url of sent) assert.deepEqual([decodePng(url).width, decodePng(url).height], [800, 500]);
});

test('a status message stays 1800 ms after the last one', async (t) => {
  const ed = await openEditor(t);
  const { page } = ed;
  await page.keyboard.press('Control+c');
  assert.equal(await ed.status(), 'Copiada al portapapeles');
  await page.clock.runFor(1000);
  await page.keyboard.press('Control+s');
  assert.equal(await ed.status(), `Guardada en ${SAVED_PATH}`);
  await page.clock.runFor(1000); // the first message's timer would end here
  assert.equal(await ed.status(), `Guardada en ${SAVED_PATH}`);
  await page.clock.runFor(799);
  assert.equal(await ed.status(), `Guardada en ${SAVED_PATH}`);
  await page.clock.runFor(1);
  assert.equal(await ed.status(), '');
});

test('the export has the natural size whatever the window size', async (t) => {
  const ed = await openEditor(t, { image: bigFixture, viewport: { width: 700, height: 500 } });
  const { page } = ed;
  const small = await ed.canvasBox();
  assert.ok(small.width <= 700 - 48 && small.height <= 500 - 52 - 48, 'fits inside the stage margins');
  assert.ok(Math.abs(small.width / small.height - 1.5) < 0.01, 'keeps its proportions');
  assert.ok(Math.abs(small.x + small.width / 2 - 350) < 1, 'centred');
  await ed.pick({ tool: 'rect' });
  await ed.drag([300, 200], [900, 600]);
  let png = await ed.exported();
  assert.deepEqual([png.width, png.height], [1200, 800]);
  const rowHasRed = (p, y, x0, x1) => p.region(x0, y, x1 - x0, 1).some((c) => near(c, RED));
  assert.ok(rowHasRed(png, 400, 296, 305) && !rowHasRed(png, 400, 310, 890), 'left edge lands at image x 300');

  await page.setViewportSize({ width: 1600, height: 1000 });
  const large = await ed.canvasBox();
  assert.deepEqual([large.width, large.height], [1200, 800], 'never enlarged');
  png = await ed.exported();
  assert.deepEqual([png.width, png.height], [1200, 800]);
});

for (const [what, image] of [['an empty answer', ''], ['a text that is no picture', 'data:text/plain,hola'], ['a rejected call', 'reject']]) {
  test(`${what} leaves the default canvas, which can still be drawn on and exported`, async (t) => {
    const ed = await openEditor(t, { image });
    const { page } = ed;
    assert.equal(await page.locator('[aria-pressed], [aria-checked]').count(), 0, 'nothing marked');
    await ed.drag([20, 75], [200, 75]);
    const png = await ed.exported();
    assert.deepEqual([png.width, png.height], [300, 150]);
    assert.ok(near(png.px(100, 75), RED));
    assert.equal(await ed.status(), 'Copiada al portapapeles');
  });
}

test('a narrow window scrolls the tools while status and actions stay visible', async (t) => {
  const ed = await openEditor(t, { viewport: { width: 588, height: 420 } });
  const { page } = ed;
  await page.keyboard.press('Control+s'); // a long status text
  const layout = () => page.evaluate(() => {
    const box = (sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width };
    };
    const s = document.querySelector('.bar-scroll');
    return {
      scroll: { ...box('.bar-scroll'), scrollWidth: s.scrollWidth, clientWidth: s.clientWidth, bar: s.offsetHeight - s.clientHeight },
      redo: box('#redo'),
      arrow: box('[data-tool="arrow"]'),
      fixed: ['#status', '#save', '#copy', '#close'].map(box),
    };
  });
  let l = await layout();
  assert.ok(l.scroll.scrollWidth > l.scroll.clientWidth, 'tools overflow');
  assert.equal(l.scroll.bar, 0, 'no visible scroll bar');
  assert.ok(l.redo.left >= l.scroll.right, 'redo starts out of view');
  assert.ok(l.fixed[0].width > 100 && l.fixed[0].width <= 220, 'status shown, at most 220 px');
  for (const b of l.fixed) assert.ok(b.left >= l.scroll.right && b.right <= 588 && b.bottom <= 52, 'fixed part visible');

  const s = await page.$eval('.bar-scroll', (el) => { const r = el.getBoundingClientRect(); return { x: r.left + 20, y: r.top + 26 }; });
  await page.mouse.move(s.x, s.y);
  await page.mouse.wheel(2000, 0);
  await page.waitForFunction(() => {
    const el = document.querySelector('.bar-scroll');
    return el.scrollLeft >= el.scrollWidth - el.clientWidth - 1;
  });
  l = await layout();
  assert.ok(l.redo.right <= l.scroll.right + 0.5, 'redo scrolled into view');
  assert.ok(l.arrow.right <= l.scroll.left, 'first tool scrolled away');
  for (const b of l.fixed) assert.ok(b.left >= l.scroll.right && b.right <= 588, 'fixed part still visible');
});
