// Window settings and operations of the real runtime, checked on the X
// windows that openbox manages; navigation decisions and the opener.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  startProgram, makeHome, startPageServer, cleanup, findWindow, windowGeometry, windowState, windowProperty, activeWindow,
  waitFor, run, sleep, REPORT_SCRIPT, recordOpenedAddresses, dragWindow, pointerTo,
} from './lib/harness.mjs';

const FIXTURE = process.env.TESS_SHELL_FIXTURE;
after(cleanup);

const page = (title, body = '') => `<!doctype html><title>${title}</title><script>${REPORT_SCRIPT}</script>${body}`;
let server;
let app;
let opened;

before(async () => {
  server = await startPageServer({
    '/main.html': page('main page'),
    '/other.html': page('other page', `<script>report('other' + location.search, true)</script>`),
    '/drag.html': page('drag', `<style>html,body{margin:0;height:100%}</style><script>
      addEventListener('mousedown', () => __shell.invoke('backend_mode_set', { action: 'start_dragging' }).catch(String));
      report('drag-ready', true);
    </script>`),
    // Draws every frame, and says when frames come again after a pause (a hide).
    '/busy.html': page('busy', `<style>div{width:100vw;height:100vh;background:linear-gradient(red,blue);animation:spin .4s linear infinite}
      @keyframes spin{to{transform:rotate(360deg)}}</style><div></div><script>
      let last = 0, resumed = 0, frames = 0;
      requestAnimationFrame(function frame(t) {
        if (++frames === 10) report('drawing', true);
        if (last && t - last > 500) report('resumed-' + ++resumed, true);
        last = t;
        requestAnimationFrame(frame);
      });
    </script>`),
    '/popup.html': page('popup', `<script>
      report('popup-opened', window.open('http://localhost:4370/other.html?via=script') === null);
    </script>`),
    '/blank.html': page('blank', `<iframe src="about:blank"></iframe><iframe srcdoc="<p>inside"></iframe><script>
      report('blank-loads', true);
      if (!sessionStorage.getItem('blanked')) {
        sessionStorage.setItem('blanked', '1');
        setTimeout(() => { location.href = 'about:blank#gone'; }, 200);
      }
    </script>`),
    '/links.html': page('links', `<style>html,body{margin:0;height:100%}</style><script>
      addEventListener('click', () => report('opened', window.open('http://localhost:4370/other.html?via=open') === null));
      report('links-ready', true);
    </script>`),
  });
  const home = await makeHome();
  opened = await recordOpenedAddresses(home);
  app = await startProgram(FIXTURE, { home, env: { TESS_FIXTURE_URL: `${server.origin}/main.html` } });
  await app.waitForLine(/^ready/);
});

async function createWindow(label, options = {}) {
  assert.deepEqual(await app.request({ action: 'create', label, title: `T ${label}`, url: `${server.origin}/main.html`, ...options }), null);
  return options.visible === false ? null : findWindow(`^T ${label}$`);
}

test('builder settings reach the X window', async () => {
  const id = await createWindow('plain', { decorations: false, width: 420, height: 310, min_width: 300, min_height: 200, skip_taskbar: true, always_on_top: true, center: true });
  const geometry = await windowGeometry(id);
  assert.deepEqual([geometry.width, geometry.height], [420, 310]);
  // Centred in the work area (1920x1080 under the test display).
  assert.deepEqual([geometry.x, geometry.y], [Math.round(960 - 210), Math.round(540 - 155)]);
  const state = await windowState(id);
  assert.ok(state.includes('_NET_WM_STATE_SKIP_TASKBAR'), state.join());
  assert.ok(state.includes('_NET_WM_STATE_ABOVE'), state.join());
  assert.match(await run('xprop', ['-id', id, 'WM_NORMAL_HINTS']), /minimum size: 300 by 200/);
  // Undecorated: openbox draws no frame, so the client sits at the frame's place.
  assert.match(await run('xprop', ['-id', id, '_MOTIF_WM_HINTS']), /_MOTIF_WM_HINTS/);

  assert.equal(await createWindow('hidden', { visible: false }), null);
  const hiddenState = await app.request({ action: 'state', label: 'hidden' });
  assert.equal(hiddenState.visible, false);
  assert.deepEqual(await app.request({ action: 'destroy', label: 'hidden' }), null);
  await app.waitForLine(/^window hidden Destroyed$/);
});

test('operations change the window and the queries follow', async () => {
  const id = await findWindow('^T plain$');
  const state = (label = 'plain') => app.request({ action: 'state', label });
  const wmState = () => windowState(id);

  assert.deepEqual(await app.request({ action: 'size', label: 'plain', width: 640, height: 480 }), null);
  await waitFor(async () => (await windowGeometry(id)).width === 640, { what: 'resize' });
  assert.equal((await windowGeometry(id)).height, 480);
  await app.waitForLine(/^window plain Resized 640x480$/);

  assert.deepEqual(await app.request({ action: 'position', label: 'plain', x: 100, y: 120 }), null);
  await waitFor(async () => { const g = await windowGeometry(id); return g.x === 100 && g.y === 120; }, { what: 'move' });

  await app.request({ action: 'maximize', label: 'plain' });
  await waitFor(async () => (await wmState()).includes('_NET_WM_STATE_MAXIMIZED_VERT'), { what: 'maximised' });
  await waitFor(async () => (await state()).maximized, { what: 'is_maximized' });
  await app.request({ action: 'unmaximize', label: 'plain' });
  await waitFor(async () => !(await state()).maximized, { what: 'unmaximised' });

  await app.request({ action: 'minimize', label: 'plain' });
  await waitFor(async () => (await wmState()).includes('_NET_WM_STATE_HIDDEN'), { what: 'iconified' });
  await waitFor(async () => (await state()).minimized, { what: 'is_minimized' });
  assert.equal((await state()).visible, true);  // minimised windows still count as visible
  await app.request({ action: 'unminimize', label: 'plain' });
  await waitFor(async () => !(await state()).minimized, { what: 'deiconified' });

  await app.request({ action: 'hide', label: 'plain' });
  await waitFor(async () => !(await windowGeometry(id)).viewable, { what: 'unmapped' });
  assert.equal((await state()).visible, false);
  await app.request({ action: 'show', label: 'plain' });
  await waitFor(async () => (await windowGeometry(id)).viewable, { what: 'mapped' });

  // From a thread that is not the event loop, without waiting.
  await app.request({ action: 'hide_async', label: 'plain' });
  await waitFor(async () => !(await windowGeometry(id)).viewable, { what: 'hidden asynchronously' });
  await app.request({ action: 'show', label: 'plain' });
  await waitFor(async () => (await windowGeometry(id)).viewable, { what: 'mapped again' });
  // On the loop the window is hidden before the next question: a hide left
  // for later would undo a show asked for in the same turn of the loop.
  assert.deepEqual(await app.request({ action: 'hide_async', label: 'plain', from: 'loop' }), { visible: false });
  await waitFor(async () => !(await windowGeometry(id)).viewable, { what: 'hidden from the loop' });
  await app.request({ action: 'show', label: 'plain' });

  assert.deepEqual(await app.request({ action: 'attention', label: 'plain', kind: 'informational' }), null);
  await waitFor(async () => /urgency hint bit is set|Urgent/i.test(await run('xprop', ['-id', id, 'WM_HINTS'])), { what: 'urgency' });
  await app.request({ action: 'attention', label: 'plain' });
  await waitFor(async () => !/urgency hint bit is set|Urgent/i.test(await run('xprop', ['-id', id, 'WM_HINTS'])), { what: 'urgency withdrawn' });

  const unknown = await app.request({ action: 'hide', label: 'nobody' });
  assert.match(unknown.error, /no window/);
});

test('focus: set_focus activates, show_without_activating never takes the focus', async () => {
  const mainId = await findWindow('^Fixture main$');
  await app.request({ action: 'focus', label: 'main' });
  await waitFor(async () => (await activeWindow()) === mainId, { what: 'main active' });
  await waitFor(async () => (await app.request({ action: 'state', label: 'main' })).focused, { what: 'main focused' });

  await createWindow('quiet', { visible: false, focused: false });
  assert.deepEqual(await app.request({ action: 'show_without_activating', label: 'quiet' }), null);
  const quietId = await findWindow('^T quiet$');
  await sleep(300);
  assert.equal(await activeWindow(), mainId);
  assert.equal((await app.request({ action: 'state', label: 'quiet' })).focused, false);
  assert.ok((await windowState(quietId)).includes('_NET_WM_STATE_ABOVE'));
  assert.match(await run('xprop', ['-id', quietId, 'WM_HINTS']), /accepts input or input focus: False/);

  await app.request({ action: 'focus', label: 'plain' });
  await app.waitForLine(/^window main Focused false$/);
  // It stays above everything: out of the way of the pointer tests.
  await app.request({ action: 'destroy', label: 'quiet' });
});

test('closing: the main window hides (close prevented), another window is destroyed', async () => {
  const plainId = await findWindow('^T plain$');
  await run('xdotool', ['windowactivate', '--sync', plainId]);
  await run('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
  await app.waitForLine(/^window plain CloseRequested$/);
  await app.waitForLine(/^window plain Destroyed$/);
  assert.match((await app.request({ action: 'state', label: 'plain' })).error, /no window/);

  const mainId = await findWindow('^Fixture main$');
  await run('xdotool', ['windowactivate', '--sync', mainId]);
  await run('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
  await app.waitForLine(/^window main CloseRequested$/);
  await waitFor(async () => !(await windowGeometry(mainId)).viewable, { what: 'main hidden' });
  assert.equal((await app.request({ action: 'state', label: 'main' })).visible, false);
  await app.request({ action: 'show', label: 'main' });
  await waitFor(async () => (await windowGeometry(mainId)).viewable, { what: 'main shown again' });
});

// xdotool windowclose destroys the X window while GTK and WebKit are drawing
// into it: a close by the system, after which their drawing fails for a while.
test('a window destroyed by another program: main is kept for a new X window, another one goes', async () => {
  // Big windows that draw all the time: GTK is drawing when they go.
  const big = { width: 1800, height: 1000 };
  let drawing = 0;
  for (const label of ['doomed-1', 'doomed-2', 'doomed-3']) {
    const id = await createWindow(label, { url: `${server.origin}/busy.html`, ...big });
    await server.report('drawing', { index: drawing++ });
    await run('xdotool', ['windowclose', id]);
    await app.waitForLine(new RegExp(`^window ${label} CloseRequested$`));
    await app.waitForLine(new RegExp(`^window ${label} Destroyed$`));
    assert.match((await app.request({ action: 'state', label })).error, /no window/);
  }

  await app.request({ action: 'navigate', label: 'main', url: `${server.origin}/busy.html` });
  await app.request({ action: 'size', label: 'main', ...big });
  let mainId = await findWindow('^Fixture main$');
  await server.report('drawing', { index: drawing++ });
  for (let round = 1; round <= 4; round++) {
    const from = app.lines.length;
    await run('xdotool', ['windowclose', mainId]);
    await app.waitForLine(/^window main CloseRequested$/, { from });
    await sleep(500);
    assert.equal(app.exitStatus, null, `still running after round ${round}\n${app.stderr.slice(-1500)}`);
    assert.deepEqual(app.matching(/^window main Destroyed$/), []);
    assert.equal((await app.request({ action: 'state', label: 'main' })).visible, false);

    await app.request({ action: 'show', label: 'main' });
    const shown = await findWindow('^Fixture main$');
    assert.notEqual(shown, mainId, 'a new X window');
    mainId = shown;
    // The page lives on and draws again in it.
    await server.report(`resumed-${round}`);
  }
  assert.equal(await app.request({ action: 'url', label: 'main' }), `${server.origin}/busy.html`);
  await app.request({ action: 'size', label: 'main', width: 800, height: 600 });
  // Windows come and go as before.
  await createWindow('after');
  assert.deepEqual(await app.request({ action: 'destroy', label: 'after' }), null);
  await app.waitForLine(/^window after Destroyed$/);
});

test('start_dragging from a page mousedown moves the window with the pointer', async () => {
  // Only "main" may call commands from this origin: drag it.
  await app.request({ action: 'navigate', label: 'main', url: `${server.origin}/drag.html` });
  await server.report('drag-ready');
  const id = await findWindow('^Fixture main$');
  await app.request({ action: 'position', label: 'main', x: 400, y: 300 });
  const start = await waitFor(async () => { const g = await windowGeometry(id); return g.x >= 400 && g.x < 420 && g; }, { what: 'placed' });
  await dragWindow(id, start.x + 50, start.y + 50, 160, 80);
});

test('monitor, URL, navigation decisions and the new-window guard', async () => {
  const monitor = await app.request({ action: 'monitor' });
  assert.deepEqual(monitor, { x: 0, y: 0, width: 1920, height: 1080, work: [0, 0, 1920, 1080], scale: 1 });

  assert.equal(await app.request({ action: 'url', label: 'main' }), `${server.origin}/drag.html`);
  await app.request({ action: 'navigate', label: 'main', url: `${server.origin}/other.html` });
  await server.report('other');
  assert.equal(await app.request({ action: 'url', label: 'main' }), `${server.origin}/other.html`);

  // The fixture's guard refuses other hosts: the page stays.
  await app.request({ action: 'navigate', label: 'main', url: 'http://example.invalid/x' });
  await app.waitForLine(/^navigation deny http:\/\/example\.invalid\/x$/);
  await sleep(300);
  assert.equal(await app.request({ action: 'url', label: 'main' }), `${server.origin}/other.html`);

  // window.open asks the new-window handler and opens nothing. (Links with
  // target=_blank are taken by the opener plugin's page script first.)
  await app.request({ action: 'navigate', label: 'main', url: `${server.origin}/links.html` });
  await server.report('links-ready');
  const g = await windowGeometry(await findWindow('^Fixture main$'));
  await pointerTo(g.x + 40, g.y + 40);
  await run('xdotool', ['click', '1']);
  assert.equal(await server.report('opened'), true);
  await app.waitForLine(/^new-window http:\/\/localhost:4370\/other\.html\?via=open$/);
  await sleep(300);
  assert.equal(server.reports.has('other?via=open'), false);
  assert.deepEqual(await run('xdotool', ['search', '--onlyvisible', '--name', 'other page']).catch(() => ''), '');
});

test('a script\'s window.open without a click asks the new-window handler too', async () => {
  await app.request({ action: 'navigate', label: 'main', url: `${server.origin}/popup.html` });
  assert.equal(await server.report('popup-opened'), true);
  await app.waitForLine(/^new-window http:\/\/localhost:4370\/other\.html\?via=script$/);
});

test('the top frame\'s empty documents go through the navigation handler; frames\' do not', async () => {
  const from = app.lines.length;
  await app.request({ action: 'navigate', label: 'main', url: `${server.origin}/blank.html` });
  // The page blanks itself; the handler refuses and the page is back.
  await app.waitForLine(/^navigation deny about:blank#gone$/, { from });
  await server.report('blank-loads', { index: 1 });
  assert.equal(await app.request({ action: 'url', label: 'main' }), `${server.origin}/blank.html`);
  // The frames' empty documents never asked.
  assert.deepEqual(app.lines.slice(from).filter((l) => /^navigation .* about:(blank|srcdoc)$/.test(l)), []);
});

test('open_url hands out only web and mail addresses', async () => {
  const cases = [
    ['https://example.com/a?b=1', true],
    ['http://localhost:9/x', true],
    ['mailto:someone@example.com', true],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['tessellane://pages/index.html', false],
    ['ms-settings:display', false],
    ['not a url', false],
  ];
  for (const [url, opens] of cases) {
    const answer = await app.request({ action: 'open_url', url });
    if (opens) assert.equal(answer, null, url);
    else assert.match(answer.error, /refusing to open|only http, https and mailto|not a URL/, url);
  }
  // Each address starts a handler of its own, so they may be written down in any order.
  const expected = cases.filter(([, opens]) => opens).map(([url]) => url).sort();
  await waitFor(() => opened().length >= expected.length, { what: `the handler for each address (so far: ${opened()})` });
  await sleep(500);
  assert.deepEqual(opened().sort(), expected);
});
