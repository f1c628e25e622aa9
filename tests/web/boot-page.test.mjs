// Browser tests of the boot page ui/index.html: document, styles, the elapsed
// clock, the slow state, the copy button, the missing-WSL notice, the choice
// of background and reduced motion.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveDir, UI_DIR } from './lib/browser.mjs';
import { PagePool } from './lib/pages.mjs';
import { openBoot, waitInPage, T0, VIEWPORT } from './boot-helpers.mjs';

const pages = new PagePool();
// The system clipboard is one per browser, shared by all its contexts: the
// tests that read it have a browser of their own and take turns in it, so
// that no other test's copy can land between a write and its read.
const clipboardPages = new PagePool(1);
let server;

before(async () => {
  server = await serveDir(UI_DIR, {
    '/blank.html': { type: 'text/html; charset=utf-8', body: '<!doctype html><title>blank</title>' },
  });
});

after(async () => {
  await Promise.all([pages.close(), clipboardPages.close()]);
  await server?.close();
});

const LOG_PATH = '/tmp/tessellane-desktop-*.log';
const WSL_COMMAND = 'wsl --install -d Ubuntu';
const SLOW_TITLE = 'Está tardando más de lo normal';
const SLOW_DETAIL = 'Sigo intentando. Los logs quedan en WSL.';
const NOTICE_TITLE = 'Falta WSL con Ubuntu';
const NOTICE_DETAIL = 'Tessellane corre dentro de Ubuntu en WSL. Instálalo con este comando en una terminal y vuelve a abrir la app.';

// Everything the user can see or hear of the text block.
function textState(page) {
  return page.evaluate(() => {
    const $ = (s) => document.querySelector(s);
    const shown = (el) => !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length)
      && getComputedStyle(el).visibility !== 'hidden';
    return {
      title: $('#title').textContent,
      detail: $('#detail').textContent,
      slow: $('#boot').classList.contains('slow'),
      logShown: shown($('.log')),
      code: $('.log code').textContent,
      copyLabel: $('#copy').getAttribute('aria-label'),
      copyTitle: $('#copy').getAttribute('title'),
      clockShown: shown($('#elapsed')),
      clock: $('#elapsed').textContent,
    };
  });
}

describe('boot page', { concurrency: pages.size }, () => {
test('document: language, title, elements, texts and roles', async () => {
  const { page, requests, close } = await openBoot(pages, server);
  try {
    const doc = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      title: document.title,
      order: [...document.body.children].filter((e) => e.tagName !== 'SCRIPT').map((e) => `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}${e.className ? `.${e.className}` : ''}`),
      mainOrder: [...document.getElementById('boot').children].map((e) => `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}${e.className ? `.${e.className}` : ''}`),
      canvasesHidden: [...document.querySelectorAll('canvas')].map((c) => c.getAttribute('aria-hidden')),
      role: document.getElementById('detail').getAttribute('role'),
      copyType: document.getElementById('copy').type,
      copyInLog: document.getElementById('copy').parentElement.className,
      icons: document.querySelectorAll('#copy svg').length,
      bodyClasses: [...document.body.classList],
      scripts: [...document.scripts].map((s) => s.src),
      styleSheets: [...document.styleSheets].map((s) => s.href),
    }));
    assert.equal(doc.lang, 'es');
    assert.equal(doc.title, 'Tessellane');
    assert.deepEqual(doc.order, ['canvas.field', 'canvas.dots', 'main#boot']);
    assert.deepEqual(doc.mainOrder, ['h1#title', 'p#detail', 'div.log', 'div#elapsed.elapsed']);
    assert.deepEqual(doc.canvasesHidden, ['true', 'true']);
    assert.equal(doc.role, 'status');
    assert.equal(doc.copyType, 'button');
    assert.equal(doc.copyInLog, 'log');
    assert.equal(doc.icons, 2);
    assert.deepEqual(doc.bodyClasses, ['ninguno']);
    // Self-contained: inline script and style only, and nothing fetched but the page.
    assert.deepEqual(doc.scripts, ['']);
    assert.deepEqual(doc.styleSheets, [null]);
    assert.deepEqual(requests.map((u) => new URL(u).pathname), ['/index.html']);

    const state = await textState(page);
    assert.deepEqual(state, {
      title: 'Levantando Tessellane',
      detail: 'Arrancando el servidor.',
      slow: false,
      logShown: false,
      code: LOG_PATH,
      copyLabel: 'Copiar ruta',
      copyTitle: 'Copiar ruta',
      clockShown: true,
      clock: '0:00',
    });
  } finally {
    await close();
  }
});

test('styles: colours, fonts, sizes and the log box', async () => {
  const { page, close } = await openBoot(pages, server, { query: 'fondo=templo' });
  try {
    await page.clock.runFor(45000);
    await page.hover('#copy');
    const s = await page.evaluate(() => {
      const cs = (sel, pseudo) => getComputedStyle(document.querySelector(sel), pseudo);
      const pick = (sel, keys) => Object.fromEntries(keys.map((k) => [k, cs(sel)[k]]));
      return {
        body: pick('body', ['backgroundColor', 'color', 'fontSize', 'lineHeight', 'fontFamily', 'display', 'overflow', 'marginTop', 'colorScheme', 'justifyItems', 'alignItems']),
        bodyHeight: document.body.getBoundingClientRect().height,
        boot: pick('#boot', ['textAlign', 'paddingLeft', 'paddingRight', 'pointerEvents', 'position', 'zIndex']),
        title: pick('#title', ['fontWeight', 'fontSize', 'lineHeight', 'fontFamily', 'letterSpacing', 'textWrapStyle', 'textShadow']),
        detail: pick('#detail', ['marginTop', 'maxWidth', 'color']),
        elapsed: pick('#elapsed', ['marginTop', 'fontWeight', 'fontSize', 'fontFamily', 'color', 'fontVariantNumeric']),
        log: pick('.log', ['display', 'columnGap', 'marginTop', 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft', 'borderTopLeftRadius', 'backgroundColor', 'boxShadow', 'pointerEvents']),
        code: pick('.log code', ['fontSize', 'fontFamily', 'color']),
        copy: pick('#copy', ['width', 'height', 'borderTopLeftRadius', 'cursor', 'backgroundColor', 'color']),
        icon: pick('#copy svg', ['width', 'height', 'strokeWidth', 'strokeLinecap', 'strokeLinejoin']),
        field: pick('canvas.field', ['position', 'fontFamily', 'top', 'left']),
        fieldBox: document.querySelector('canvas.field').getBoundingClientRect().toJSON(),
        dots: pick('canvas.dots', ['position', 'top', 'left', 'imageRendering', 'transitionDuration', 'transitionTimingFunction', 'transitionProperty', 'maskSize', 'maskImage', 'maskRepeat']),
      };
    });
    assert.deepEqual(s.body, {
      backgroundColor: 'rgb(20, 20, 20)',
      color: 'rgb(237, 237, 237)',
      fontSize: '14px',
      lineHeight: '21px',
      fontFamily: '"Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif',
      display: 'grid',
      overflow: 'hidden',
      marginTop: '0px',
      colorScheme: 'dark',
      justifyItems: 'center',
      alignItems: 'center',
    });
    assert.equal(s.bodyHeight, VIEWPORT.height);
    assert.deepEqual(s.boot, { textAlign: 'center', paddingLeft: '24px', paddingRight: '24px', pointerEvents: 'none', position: 'relative', zIndex: '1' });
    assert.equal(s.title.fontWeight, '600');
    assert.equal(s.title.fontSize, '22px');
    assert.equal(s.title.lineHeight, '26.4px');
    assert.match(s.title.fontFamily, /^"Segoe UI Variable Display", /);
    assert.equal(s.title.letterSpacing, '-0.44px');
    assert.equal(s.title.textWrapStyle, 'balance');
    // The "templo" glow in the ground colour: 1, 2, 4, 8 and 14 px.
    assert.deepEqual(
      s.title.textShadow.split(/,\s*(?![^()]*\))/),
      [1, 2, 4, 8, 14].map((r) => `rgb(20, 20, 20) 0px 0px ${r}px`),
    );
    assert.deepEqual(s.detail, { marginTop: '8px', maxWidth: '360px', color: 'rgb(138, 138, 138)' });
    assert.deepEqual(s.elapsed, {
      marginTop: '14px',
      fontWeight: '500',
      fontSize: '12px',
      fontFamily: '"Cascadia Code", ui-monospace, Consolas, monospace',
      color: 'rgb(92, 92, 92)',
      fontVariantNumeric: 'tabular-nums',
    });
    assert.deepEqual(s.log, {
      display: 'inline-flex',
      columnGap: '4px',
      marginTop: '14px',
      paddingTop: '4px',
      paddingRight: '4px',
      paddingBottom: '4px',
      paddingLeft: '12px',
      borderTopLeftRadius: '10px',
      backgroundColor: 'rgba(20, 20, 20, 0.85)',
      boxShadow: 'rgba(255, 255, 255, 0.08) 0px 0px 0px 1px inset',
      pointerEvents: 'auto',
    });
    assert.equal(s.code.fontSize, '12px');
    assert.match(s.code.fontFamily, /monospace$/);
    assert.equal(s.code.color, 'rgb(237, 237, 237)');
    // Hovered: the light background and the ink colour.
    assert.deepEqual(s.copy, {
      width: '28px', height: '28px', borderTopLeftRadius: '7px', cursor: 'pointer',
      backgroundColor: 'rgba(255, 255, 255, 0.07)', color: 'rgb(237, 237, 237)',
    });
    assert.deepEqual(s.icon, { width: '14px', height: '14px', strokeWidth: '1.8px', strokeLinecap: 'round', strokeLinejoin: 'round' });
    assert.deepEqual(s.field, { position: 'fixed', fontFamily: '"Cascadia Code", ui-monospace, Consolas, monospace', top: '0px', left: '0px' });
    assert.equal(s.fieldBox.width, VIEWPORT.width);
    assert.equal(s.fieldBox.height, VIEWPORT.height);
    assert.equal(s.dots.position, 'fixed');
    assert.equal(s.dots.top, '0px');
    assert.equal(s.dots.left, '0px');
    assert.equal(s.dots.imageRendering, 'pixelated');
    assert.equal(s.dots.transitionProperty, 'opacity');
    assert.equal(s.dots.transitionDuration, '0.7s');
    assert.equal(s.dots.transitionTimingFunction, 'ease-out');
    assert.equal(s.dots.maskSize, '2px 2px');
    assert.equal(s.dots.maskRepeat, 'repeat');
    assert.match(s.dots.maskImage, /^radial-gradient\(.*rgb\(0, 0, 0\) 0\.8px, rgba\(0, 0, 0, 0\) 1\.2px\)$/);

    // Not hovered: transparent and dim.
    await page.mouse.move(5, 5);
    const rest = await page.evaluate(() => {
      const c = getComputedStyle(document.getElementById('copy'));
      return [c.backgroundColor, c.color];
    });
    assert.deepEqual(rest, ['rgba(0, 0, 0, 0)', 'rgb(138, 138, 138)']);
  } finally {
    await close();
  }
});

test('the page adds no globals of its own', async () => {
  const page = await pages.take({ clock: T0 });
  try {
    const names = async (url) => {
      await page.goto(url);
      return page.evaluate(() => Object.getOwnPropertyNames(window));
    };
    const blank = new Set(await names(`${server.url}/blank.html`));
    for (const fondo of ['letras', 'templo']) {
      const own = await names(`${server.url}/index.html?fondo=${fondo}#sin-wsl`);
      assert.deepEqual(own.filter((n) => !blank.has(n)), [], fondo);
    }
  } finally {
    await pages.give(page);
  }
});

test('clock: 0:00 at load, 1:05 after 65 s, 60:00 after an hour', async () => {
  const { page, close } = await openBoot(pages, server);
  try {
    assert.equal(await page.textContent('#elapsed'), '0:00');
    await page.clock.runFor(999);
    assert.equal(await page.textContent('#elapsed'), '0:00');
    await page.clock.runFor(1);
    assert.equal(await page.textContent('#elapsed'), '0:01');
    await page.clock.runFor(9000);
    assert.equal(await page.textContent('#elapsed'), '0:10');
    await page.clock.runFor(55000);
    assert.equal(await page.textContent('#elapsed'), '1:05');
    // A jump: each due timer fires once, and the clock still reads the time since load.
    await page.clock.fastForward(3600000 - 65000);
    assert.equal(await page.textContent('#elapsed'), '60:00');
    await page.clock.runFor(61000);
    assert.equal(await page.textContent('#elapsed'), '61:01');
  } finally {
    await close();
  }
});

test('slow state 45 s after load: heading, status and the log path', async () => {
  const { page, close } = await openBoot(pages, server);
  try {
    await page.clock.runFor(44999);
    let state = await textState(page);
    assert.equal(state.slow, false);
    assert.equal(state.logShown, false);
    assert.equal(state.title, 'Levantando Tessellane');
    await page.clock.runFor(1);
    state = await textState(page);
    assert.deepEqual(state, {
      title: SLOW_TITLE,
      detail: SLOW_DETAIL,
      slow: true,
      logShown: true,
      code: LOG_PATH,
      copyLabel: 'Copiar ruta',
      copyTitle: 'Copiar ruta',
      clockShown: true,
      clock: '0:45',
    });
    // It happens once; the clock goes on.
    await page.clock.runFor(60000);
    state = await textState(page);
    assert.equal(state.title, SLOW_TITLE);
    assert.equal(state.clock, '1:45');
  } finally {
    await close();
  }
});

const NOTICE = {
  title: NOTICE_TITLE,
  detail: NOTICE_DETAIL,
  slow: true,
  logShown: true,
  code: WSL_COMMAND,
  copyLabel: 'Copiar comando',
  copyTitle: 'Copiar comando',
  clockShown: false,
};

function withoutClock(state) {
  const { clock, ...rest } = state;
  void clock;
  return rest;
}

test('missing-WSL notice when the page loads with #sin-wsl, unchanged after 45 s', async () => {
  const { page, close } = await openBoot(pages, server, { hash: '#sin-wsl' });
  try {
    assert.deepEqual(withoutClock(await textState(page)), NOTICE);
    await page.clock.runFor(45000);
    assert.deepEqual(withoutClock(await textState(page)), NOTICE);
    await page.clock.runFor(120000);
    assert.deepEqual(withoutClock(await textState(page)), NOTICE);
  } finally {
    await close();
  }
});

test('missing-WSL notice when the fragment is set one second after load, unchanged after 45 s', async () => {
  const { page, url, close } = await openBoot(pages, server);
  try {
    await page.clock.runFor(1000);
    assert.equal(await page.textContent('#elapsed'), '0:01');
    // As the shell does it: the same address with the fragment, a same-document navigation.
    await page.evaluate(() => { window.sameDocumentMark = true; });
    await page.goto(`${url}#sin-wsl`);
    await waitInPage(page, (t) => document.getElementById('title').textContent === t, NOTICE_TITLE);
    assert.equal(await page.evaluate(() => window.sameDocumentMark), true);
    assert.deepEqual(withoutClock(await textState(page)), NOTICE);
    // The slow delay was cancelled: 45 s after load nothing changes.
    await page.clock.runFor(44000);
    assert.deepEqual(withoutClock(await textState(page)), NOTICE);
    await page.clock.runFor(60000);
    assert.deepEqual(withoutClock(await textState(page)), NOTICE);
  } finally {
    await close();
  }
});

test('missing-WSL notice also after the slow state, and another fragment does not undo it', async () => {
  const { page, close } = await openBoot(pages, server);
  try {
    await page.clock.runFor(50000);
    assert.equal((await textState(page)).title, SLOW_TITLE);
    await page.evaluate(() => { location.hash = 'otra-cosa'; });
    await page.clock.runFor(10);
    assert.equal((await textState(page)).title, SLOW_TITLE);
    await page.evaluate(() => { location.hash = 'sin-wsl'; });
    await waitInPage(page, (t) => document.getElementById('title').textContent === t, NOTICE_TITLE);
    assert.deepEqual(withoutClock(await textState(page)), NOTICE);
    await page.evaluate(() => { location.hash = ''; });
    await page.clock.runFor(5000);
    assert.deepEqual(withoutClock(await textState(page)), NOTICE);
  } finally {
    await close();
  }
});

async function copyMarks(page) {
  return page.evaluate(() => {
    const copy = document.getElementById('copy');
    const shown = (el) => getComputedStyle(el).display !== 'none';
    return {
      done: copy.classList.contains('done'),
      copyIcon: shown(copy.querySelector('.icon-copy')),
      checkIcon: shown(copy.querySelector('.icon-check')),
      color: getComputedStyle(copy).color,
    };
  });
}

// Clicks the copy button, waits for the (real, asynchronous) clipboard write
// to settle, and checks that the mark stays exactly 1600 ms of page time.
async function clickAndCheckMark(page) {
  await page.mouse.move(5, 5);
  assert.deepEqual(await copyMarks(page), { done: false, copyIcon: true, checkIcon: false, color: 'rgb(138, 138, 138)' });
  await page.click('#copy');
  await waitInPage(page, () => document.getElementById('copy').classList.contains('done'));
  await page.mouse.move(5, 5);
  assert.deepEqual(await copyMarks(page), { done: true, copyIcon: false, checkIcon: true, color: 'rgb(196, 240, 112)' });
  await page.clock.runFor(1599);
  assert.equal((await copyMarks(page)).done, true);
  await page.clock.runFor(1);
  assert.deepEqual(await copyMarks(page), { done: false, copyIcon: true, checkIcon: false, color: 'rgb(138, 138, 138)' });
}

test('copy button: a refused clipboard write still shows the check mark for 1600 ms', async () => {
  const { page, close } = await openBoot(pages, server);
  try {
    await page.clock.runFor(45000);
    await page.evaluate(() => {
      window.copyAttempts = [];
      navigator.clipboard.writeText = (text) => {
        window.copyAttempts.push(text);
        return Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
      };
    });
    await clickAndCheckMark(page);
    assert.deepEqual(await page.evaluate(() => window.copyAttempts), [LOG_PATH]);
  } finally {
    await close();
  }
});

describe('copy button and the clipboard', { concurrency: 1 }, () => {
  test('copy button: writes the log path and shows the check mark for 1600 ms', async () => {
    const { page, close } = await openBoot(clipboardPages, server, { permissions: ['clipboard-read', 'clipboard-write'] });
    try {
      await page.clock.runFor(45000);
      await clickAndCheckMark(page);
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), LOG_PATH);
    } finally {
      await close();
    }
  });

  test('copy button: in the notice it copies the install command', async () => {
    const { page, close } = await openBoot(clipboardPages, server, {
      hash: '#sin-wsl', permissions: ['clipboard-read', 'clipboard-write'],
    });
    try {
      await clickAndCheckMark(page);
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), WSL_COMMAND);
    } finally {
      await close();
    }
  });
});

// Which background runs: "letras" sizes the field canvas to the window at
// once; "templo" fetches the scene and marks the dots canvas ready.
async function backgroundState(page) {
  return page.evaluate(() => {
    const field = document.querySelector('canvas.field');
    const dots = document.querySelector('canvas.dots');
    const blank = (c) => c.getContext('2d').getImageData(0, 0, c.width, c.height).data.every((v) => v === 0);
    return {
      classes: [...document.body.classList],
      field: [field.width, field.height, blank(field)],
      dots: [dots.width, dots.height, dots.classList.contains('ready'), blank(dots)],
    };
  });
}

test('fondo=letras draws the letters and leaves the dots canvas empty', async () => {
  const { page, requests, close } = await openBoot(pages, server, { query: 'fondo=letras' });
  try {
    await page.clock.runFor(1500);
    assert.deepEqual(await backgroundState(page), {
      classes: ['letras'], field: [VIEWPORT.width, VIEWPORT.height, false], dots: [300, 150, false, true],
    });
    assert.deepEqual(requests.map((u) => new URL(u).pathname), ['/index.html']);
  } finally {
    await close();
  }
});

test('fondo=templo draws the dots from the scene picture and leaves the letters canvas empty', async () => {
  const { page, requests, close } = await openBoot(pages, server, { query: 'fondo=templo' });
  try {
    await waitInPage(page, () => document.querySelector('canvas.dots').classList.contains('ready'));
    await page.clock.runFor(1500);
    assert.deepEqual(await backgroundState(page), {
      classes: ['templo'], field: [300, 150, true], dots: [VIEWPORT.width / 2, VIEWPORT.height / 2, true, false],
    });
    assert.deepEqual(requests.map((u) => new URL(u).pathname), ['/index.html', '/empty-chat-scene.jpg']);
  } finally {
    await close();
  }
});

test('any other fondo draws neither background but still becomes a class', async () => {
  for (const value of ['ninguno', 'Templo']) {
    const { page, requests, close } = await openBoot(pages, server, { query: `fondo=${value}` });
    try {
      await page.clock.runFor(2000);
      assert.deepEqual(await backgroundState(page), {
        classes: [value], field: [300, 150, true], dots: [300, 150, false, true],
      });
      assert.deepEqual(requests.map((u) => new URL(u).pathname), ['/index.html']);
    } finally {
      await close();
    }
  }
});

test('without fondo, or with it empty, the page picks one of the two at random', async () => {
  const picked = new Set();
  for (const query of ['', 'fondo=']) {
    for (const random of [0, 0.999]) {
      const { page, close } = await openBoot(pages, server, {
        query,
        initScript: `Math.random = () => ${random};`,
      });
      try {
        const classes = await page.evaluate(() => [...document.body.classList]);
        assert.equal(classes.length, 1);
        assert.ok(['letras', 'templo'].includes(classes[0]), classes[0]);
        picked.add(`${query}|${classes[0]}`);
        if (classes[0] === 'templo') {
          await waitInPage(page, () => document.querySelector('canvas.dots').classList.contains('ready'));
        } else {
          assert.equal(await page.evaluate(() => document.querySelector('canvas.field').width), VIEWPORT.width);
        }
      } finally {
        await close();
      }
    }
  }
  assert.deepEqual([...picked].sort(), ['fondo=|letras', 'fondo=|templo', '|letras', '|templo']);
});

async function entrance(page) {
  return page.evaluate(() => ['#title', '#detail', '#elapsed'].map((sel) => {
    const el = document.querySelector(sel);
    const cs = getComputedStyle(el);
    return {
      name: cs.animationName,
      duration: cs.animationDuration,
      delay: cs.animationDelay,
      easing: cs.animationTimingFunction,
      running: el.getAnimations().length,
    };
  }));
}

test('entrance: heading, status and clock rise in with 60 ms steps', async () => {
  const { page, close } = await openBoot(pages, server);
  try {
    assert.deepEqual(await entrance(page), ['0s', '0.06s', '0.12s'].map((delay) => ({
      name: 'rise', duration: '0.26s', delay, easing: 'cubic-bezier(0.22, 1, 0.36, 1)', running: 1,
    })));
    const from = await page.evaluate(() => {
      const rule = [...document.styleSheets[0].cssRules].find((r) => r.type === CSSRule.KEYFRAMES_RULE && r.name === 'rise');
      const key = rule.findRule('0%');
      return { opacity: key.style.opacity, transform: key.style.transform };
    });
    assert.deepEqual(from, { opacity: '0', transform: 'translateY(8px)' });
  } finally {
    await close();
  }
});

test('reduced motion: heading, status and clock appear without the entrance animation', async () => {
  const { page, close } = await openBoot(pages, server, { reducedMotion: 'reduce' });
  try {
    assert.deepEqual(await entrance(page), ['0s', '0s', '0s'].map(() => ({
      name: 'none', duration: '0s', delay: '0s', easing: 'ease', running: 0,
    })));
    const look = await page.evaluate(() => ['#title', '#detail', '#elapsed'].map((s) => {
      const cs = getComputedStyle(document.querySelector(s));
      return [cs.opacity, cs.transform];
    }));
    assert.deepEqual(look, [['1', 'none'], ['1', 'none'], ['1', 'none']]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('canvas.dots')).transitionDuration), '0s');
  } finally {
    await close();
  }
});
});
