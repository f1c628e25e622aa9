// Browser tests of the init script (src/common/init_script.js) in Debian's
// chromium. Pages are served under the origins the script looks at
// (http://127.0.0.1:4370, http://pages/editor/...) by routing every request of
// the page to small fixture documents; `window.__shell` is a fake
// that records each invoke and lets the test answer it and hold listen().
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { ROOT } from './lib/browser.mjs';
import { PagePool, waitInPage } from './lib/pages.mjs';

const INIT_SCRIPT = await fs.readFile(path.join(ROOT, 'src/common/init_script.js'), 'utf8');

const pages = new PagePool();
after(() => pages.close());

// Installed after the init script, so the script must find it at call time.
function installFakeShell() {
  const fake = {
    calls: [],
    answers: {},          // command -> { ok, value }
    handlers: {},         // event -> [handler]
    holdListen: false,
    heldListens: [],      // resolvers of held listen() promises
    unlistened: [],
    rejections: 0,
    emit(event, payload) {
      for (const h of fake.handlers[event] || []) h({ event, payload });
    },
    releaseListens() {
      for (const release of fake.heldListens.splice(0)) release();
    },
  };
  window.addEventListener('unhandledrejection', () => { fake.rejections += 1; });
  window.__fake = fake;
  window.__shell = {
    invoke(command, args) {
      fake.calls.push(arguments.length > 1 && args !== undefined ? [command, args] : [command]);
      const answer = fake.answers[command] || { ok: true, value: null };
      return answer.ok ? Promise.resolve(answer.value) : Promise.reject(answer.value);
    },
    listen(event, handler) {
      const unlisten = () => {
        fake.unlistened.push(event);
        fake.handlers[event] = (fake.handlers[event] || []).filter((h) => h !== handler);
      };
      const register = () => {
        (fake.handlers[event] ||= []).push(handler);
        return unlisten;
      };
      if (!fake.holdListen) return Promise.resolve(register());
      return new Promise((resolve) => fake.heldListens.push(() => resolve(register())));
    },
  };
}

// Records the window's own properties before the init script runs, to show
// that it defines nothing but its bridge object.
function recordGlobals() {
  window.__globalsBefore = Object.getOwnPropertyNames(window);
}

const SHEET = `/* linked */ .side { -webkit-app-region: drag; }
.side .nodrag { app-region: no-drag !important; }`;

const PAGE = `<!doctype html><html><head><link rel="stylesheet" href="/regions.css"><style>
  .bar { app-region: drag; -webkit-app-region: drag; height: 40px; }
  .bar button { app-region: no-drag; -webkit-app-region: no-drag; }
</style></head><body>
  <div class="bar" id="bar"><span id="title">Tessellane</span><button id="btn">x</button></div>
  <p id="plain">text</p>
  <div class="side"><span id="side-inner">side</span><span class="nodrag" id="side-nodrag">x</span></div>
  <div id="inline" style="color: red; -webkit-app-region: drag">inline</div>
  <a id="ext" href="http://localhost:3000/docs?q=1#top"><span id="ext-inner">docs</span></a>
  <a id="same" href="/other">same origin</a>
  <a id="down" href="http://example.test/file.zip" download>file</a>
  <a id="mail" href="mailto:a@b.test">mail</a>
  <a id="https" href="https://example.test/">site</a>
</body></html>`;

// Plays an engine that drops app-region while parsing (as WebKitGTK does).
function hideAppRegionSupport() {
  const supports = CSS.supports.bind(CSS);
  CSS.supports = (property, value) => (/app-region/.test(property) ? false : supports(property, value));
}

const fixtures = (route) => (route.request().url().endsWith('.css')
  ? route.fulfill({ status: 200, contentType: 'text/css', body: SHEET })
  : route.fulfill({ status: 200, contentType: 'text/html', body: PAGE }));

async function openAt(url, { computesRegions = true } = {}) {
  const page = await pages.take({
    viewport: { width: 800, height: 600 },
    initScripts: [...(computesRegions ? [] : [hideAppRegionSupport]), recordGlobals, INIT_SCRIPT, installFakeShell],
    routes: [['**/*', fixtures]],
  });
  const close = () => pages.give(page);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url).catch(async (error) => { await close(); throw error; });
  // The shell hands over the linked sheets that declare regions, as it reads them.
  if (!computesRegions) {
    await page.evaluate((text) => window.__fake.emit('shell:style-sheet', { href: new URL('/regions.css', location.href).href, text }), SHEET);
  }
  return {
    page,
    errors,
    calls: () => page.evaluate(() => window.__fake.calls),
    clearCalls: () => page.evaluate(() => { window.__fake.calls.length = 0; }),
    close,
  };
}

describe('page kinds', () => {
  const cases = [
    ['http://127.0.0.1:4370/', 'tessellaneDesktop'],
    ['http://127.0.0.1:5180/app/board?x=1', 'tessellaneDesktop'],
    ['http://pages/editor/editor.html', 'captureEditor'],
    ['http://pages/quick/quick.html', 'quickCaptures'],
    ['http://localhost:5180/', null],
    ['http://localhost:4370/', null],
    ['http://127.0.0.1:3000/', null],
    ['http://localhost/', null],
    ['http://pages/index.html', null],
    ['http://pages/editorial/x.html', null],
    ['http://pages/app/quick/x.html', null],
    ['http://other/editor/editor.html', null],
  ];
  for (const [url, bridge] of cases) {
    test(`${url} gets ${bridge ?? 'nothing'}`, async () => {
      const p = await openAt(url);
      try {
        const added = await p.page.evaluate(() => {
          const before = new Set(window.__globalsBefore);
          return Object.getOwnPropertyNames(window)
            .filter((name) => !before.has(name) && !name.startsWith('__'));
        });
        assert.deepEqual(added, bridge ? [bridge] : []);
        // The drag handling comes with a bridge and only with one.
        await p.page.click('#title');
        assert.deepEqual(await p.calls(), bridge ? [['window_start_dragging']] : []);
        assert.deepEqual(p.errors, []);
      } finally {
        await p.close();
      }
    });
  }
});

describe('window.tessellaneDesktop', () => {
  let p;
  before(async () => { p = await openAt('http://127.0.0.1:4370/board'); });
  after(async () => { await p.close(); });

  test('each member sends its command with its arguments', async () => {
    await p.clearCalls();
    const results = await p.page.evaluate(() => {
      const d = window.tessellaneDesktop;
      return {
        platform: d.platform,
        returns: [
          d.minimize(), d.toggleMaximize(), d.close(), d.quit(), d.show(),
          d.setAttention({ count: 3, isUrgent: true }),
        ],
      };
    });
    assert.equal(results.platform, 'win32');
    assert.deepEqual(results.returns, Array(6).fill(undefined));
    assert.deepEqual(await p.calls(), [
      ['window_minimize'], ['window_toggle_maximize'], ['window_close'], ['window_quit'],
      ['window_show'], ['window_attention', { attention: { count: 3, isUrgent: true } }],
    ]);
  });

  test('promise members hand over the answer and the rejection unchanged', async () => {
    await p.clearCalls();
    const out = await p.page.evaluate(async () => {
      const f = window.__fake;
      f.answers.window_get_state = { ok: true, value: { isMaximized: false, isFullScreen: false, isFocused: true } };
      f.answers.backend_mode_get = { ok: true, value: { mode: 'windows' } };
      f.answers.backend_mode_set = { ok: false, value: 'modo no válido' };
      const d = window.tessellaneDesktop;
      const state = await d.getState();
      const mode = await d.getBackendMode();
      const failure = await d.setBackendMode(7).then(() => 'resolved', (e) => e);
      return { state, mode, failure };
    });
    assert.deepEqual(out.state, { isMaximized: false, isFullScreen: false, isFocused: true });
    assert.deepEqual(out.mode, { mode: 'windows' });
    assert.equal(out.failure, 'modo no válido');
    assert.deepEqual(await p.calls(), [['window_get_state'], ['backend_mode_get'], ['backend_mode_set', { mode: 7 }]]);
  });

  test('fire-and-forget members drop rejections', async () => {
    const unhandled = await p.page.evaluate(async () => {
      window.__fake.answers.window_minimize = { ok: false, value: 'Command window_minimize not allowed by ACL' };
      // A rejection left unhandled on purpose after the member's: the reports
      // come in order, so once this one is in, the member's would be too.
      const reasons = [];
      const control = new Promise((resolve) => {
        window.addEventListener('unhandledrejection', function seen(e) {
          reasons.push(e.reason);
          if (e.reason !== 'control') return;
          e.preventDefault();
          window.removeEventListener('unhandledrejection', seen);
          resolve();
        });
      });
      window.tessellaneDesktop.minimize();
      Promise.reject('control');
      await control;
      delete window.__fake.answers.window_minimize;
      return reasons;
    });
    assert.deepEqual(unhandled, ['control']);
  });

  test('onState hands the listener the payload only, until unsubscribed', async () => {
    const out = await p.page.evaluate(async () => {
      const f = window.__fake;
      const seen = [];
      const off = window.tessellaneDesktop.onState((s) => seen.push(s));
      await Promise.resolve(); await Promise.resolve();
      f.emit('window-state', { isMaximized: true, isFullScreen: false, isFocused: true });
      off();
      f.emit('window-state', { isMaximized: false, isFullScreen: false, isFocused: false });
      return { seen, unlistened: f.unlistened.splice(0) };
    });
    assert.deepEqual(out.seen, [{ isMaximized: true, isFullScreen: false, isFocused: true }]);
    assert.deepEqual(out.unlistened, ['window-state']);
  });

  test('unsubscribing before the registration finishes removes it once it does', async () => {
    const out = await p.page.evaluate(async () => {
      const f = window.__fake;
      f.holdListen = true;
      const seen = [];
      const off = window.tessellaneDesktop.onState((s) => seen.push(s));
      const kept = window.tessellaneDesktop.onState((s) => seen.push(['kept', s]));
      off();
      const unlistenedBefore = f.unlistened.length;
      f.holdListen = false;
      f.releaseListens();
      await new Promise((r) => setTimeout(r, 0));
      f.emit('window-state', { isMaximized: false, isFullScreen: true, isFocused: false });
      kept();
      return { seen, unlistenedBefore, unlistened: f.unlistened.splice(0) };
    });
    assert.equal(out.unlistenedBefore, 0);
    assert.deepEqual(out.seen, [['kept', { isMaximized: false, isFullScreen: true, isFocused: false }]]);
    assert.deepEqual(out.unlistened, ['window-state', 'window-state']);
  });
});

describe('external links of the web app', () => {
  let p;
  before(async () => {
    p = await openAt('http://127.0.0.1:4370/board');
    await p.page.evaluate(() => {
      window.__pageClicks = 0;
      document.addEventListener('click', (e) => { window.__pageClicks += 1; e.preventDefault(); });
    });
  });
  after(async () => { await p.close(); });

  const cases = [
    // selector, modifiers, sent to open_external
    ['#ext-inner', [], 'http://localhost:3000/docs?q=1#top'],
    ['#ext', ['Control'], 'http://localhost:3000/docs?q=1#top'],
    ['#https', ['Shift'], 'https://example.test/'],
    ['#same', [], null],
    ['#down', [], null],
    ['#mail', [], null],
  ];
  for (const [selector, modifiers, sent] of cases) {
    test(`${selector} ${modifiers.join('+')} ${sent ? 'opens with the system' : 'is left to the page'}`, async () => {
      await p.clearCalls();
      await p.page.evaluate(() => { window.__pageClicks = 0; });
      await p.page.click(selector, { modifiers });
      const pageClicks = await p.page.evaluate(() => window.__pageClicks);
      if (sent) {
        assert.deepEqual(await p.calls(), [['open_external', { url: sent }]]);
        assert.equal(pageClicks, 0, 'the page never sees the click');
      } else {
        assert.deepEqual(await p.calls(), []);
        assert.equal(pageClicks, 1);
      }
      assert.equal(p.page.url(), 'http://127.0.0.1:4370/board');
    });
  }

  test('a click that is not the primary button is left to the page', async () => {
    await p.clearCalls();
    await p.page.evaluate(() => {
      document.getElementById('ext').dispatchEvent(new MouseEvent('click', { button: 1, bubbles: true, cancelable: true }));
    });
    assert.deepEqual(await p.calls(), []);
  });
});

describe('window.captureEditor', () => {
  test('members, conversions and answers', async () => {
    const p = await openAt('http://pages/editor/editor.html');
    try {
      const out = await p.page.evaluate(async () => {
        const f = window.__fake;
        f.answers.capture_image = { ok: true, value: 'data:image/png;base64,AAAA' };
        f.answers.capture_save = { ok: true, value: { ok: false } };
        const e = window.captureEditor;
        const image = await e.image();
        const copied = await e.copy(12);
        const saved = await e.save('data:image/png;base64,BBBB');
        const closed = e.close();
        return { image, copied, saved, closed };
      });
      assert.deepEqual(out, { image: 'data:image/png;base64,AAAA', copied: null, saved: { ok: false }, closed: undefined });
      assert.deepEqual(await p.calls(), [
        ['capture_image'],
        ['capture_copy', { dataUrl: '12' }],
        ['capture_save', { dataUrl: 'data:image/png;base64,BBBB' }],
        ['capture_close'],
      ]);
    } finally {
      await p.close();
    }
  });
});

describe('window.quickCaptures', () => {
  test('onAdd takes the waiting cards at once and after every wake-up', async () => {
    const p = await openAt('http://pages/quick/quick.html');
    try {
      const out = await p.page.evaluate(async () => {
        const f = window.__fake;
        const seen = [];
        const tick = () => new Promise((r) => setTimeout(r, 0));
        f.answers.quick_take = { ok: true, value: [{ id: '1' }, { id: '2' }] };
        window.quickCaptures.onAdd((card, index, all) => seen.push([card.id, index, all.length]));
        await tick();
        f.answers.quick_take = { ok: true, value: [{ id: '3' }] };
        f.emit('quick-wake', null);
        await tick();
        f.answers.quick_take = { ok: false, value: 'boom' };
        f.emit('quick-wake', null);
        await tick();
        return { seen, rejections: f.rejections };
      });
      assert.deepEqual(out.seen, [['1', 0, 2], ['2', 1, 2], ['3', 0, 1]]);
      assert.equal(out.rejections, 0);
      assert.deepEqual(await p.calls(), [['quick_take'], ['quick_take'], ['quick_take']]);
    } finally {
      await p.close();
    }
  });

  test('members send their commands with converted arguments', async () => {
    const p = await openAt('http://pages/quick/quick.html');
    try {
      const out = await p.page.evaluate(async () => {
        const f = window.__fake;
        f.answers.quick_copy = { ok: true, value: { ok: true } };
        f.answers.quick_save = { ok: false, value: 'no' };
        const q = window.quickCaptures;
        return {
          layout: q.layout('132.5'),
          copy: await q.copy(7),
          save: await q.save('a-b').catch((e) => `rejected ${e}`),
          edit: q.edit(8),
          dismiss: q.dismiss(9),
        };
      });
      assert.deepEqual(out, { layout: undefined, copy: { ok: true }, save: 'rejected no', edit: undefined, dismiss: undefined });
      assert.deepEqual(await p.calls(), [
        ['quick_layout', { height: 132.5 }],
        ['quick_copy', { id: '7' }],
        ['quick_save', { id: 'a-b' }],
        ['quick_edit', { id: '8' }],
        ['quick_dismiss', { id: '9' }],
      ]);
    } finally {
      await p.close();
    }
  });
});

for (const computesRegions of [true, false]) {
  describe(`drag areas (${computesRegions ? 'computed style' : 'read from the style sheets'})`, () => {
    let p;
    before(async () => {
      p = await openAt('http://pages/editor/editor.html', { computesRegions });
      // A linked sheet may still be on its way once the page has loaded: the
      // areas are ready when a press on the sheet's drag area is taken.
      await waitInPage(p.page, () => {
        const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 });
        document.getElementById('side-inner').dispatchEvent(press);
        return press.defaultPrevented;
      });
      await p.page.evaluate(() => {
        window.__prevented = [];
        document.addEventListener('mousedown', (e) => window.__prevented.push(e.defaultPrevented));
      });
    });
    after(async () => { await p.close(); });

    const cases = [
      // what, action, commands sent
      ['a press in a drag area starts a drag', (page) => page.click('#title'), [['window_start_dragging']]],
      ['a double click drags, then toggles maximise', (page) => page.dblclick('#title'),
        [['window_start_dragging'], ['window_toggle_maximize']]],
      ['a no-drag button inside the area is a button', (page) => page.click('#btn'), []],
      ['outside any area nothing happens', (page) => page.click('#plain'), []],
      ['the right button does not drag', (page) => page.click('#title', { button: 'right' }), []],
      ['an area of a linked style sheet drags', (page) => page.click('#side-inner'), [['window_start_dragging']]],
      ['its no-drag child does not', (page) => page.click('#side-nodrag'), []],
      ['an area declared in the style attribute drags', (page) => page.click('#inline'), [['window_start_dragging']]],
    ];
    for (const [what, action, sent] of cases) {
      test(what, async () => {
        await p.clearCalls();
        await p.page.evaluate(() => { window.__prevented.length = 0; });
        await action(p.page);
        assert.deepEqual(await p.calls(), sent);
        const prevented = await p.page.evaluate(() => window.__prevented);
        assert.deepEqual(prevented, prevented.map(() => sent.length > 0));
      });
    }
  });
}
