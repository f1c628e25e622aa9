// The real program under Xvfb: a fixture web app on 127.0.0.1:4370 drives
// every member of window.tessellaneDesktop and reports the answers; the
// shortcut, a second start, the close button's hiding and the tray's "Salir"
// are played from outside as a user would.
//
// The program is copied beside a native install whose backend never has to
// start: the fixture server already listens on 4370, so the supervisor finds
// the port open and points the main window at it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startProgram, makeHome, startPageServer, cleanup, windowsNamed, windowGeometry, windowState, waitFor, run, sleep,
  key, resetInput, REPORT_SCRIPT, COMMAND_SCRIPT, pageCommands, nativeInstall, startTray, findMainWindow, openTrayMenu, chooseFromTray, quitFromTray,
  recordOpenedAddresses, windowManagerCaughtUp, dragWindow, pointerTo,
} from './lib/harness.mjs';

const PROGRAM = process.env.TESS_PROGRAM;

// The web app: reports its bridge, then runs the snippets the test posts at
// /command.json (one at a time, by sequence number) and reports each outcome.
const WEB_APP = `<!doctype html><html><head><meta charset="utf-8"><title>web app fixture</title>
<script>${REPORT_SCRIPT}</script></head><body>
<button id="popup" style="position:fixed;left:0;top:0;width:300px;height:120px"
  onclick="window.open('https://example.org/popup')">popup</button>
<style>
  .bar { position: fixed; left: 400px; top: 0; width: 600px; height: 60px; -webkit-app-region: drag; app-region: drag; }
  .bar button { -webkit-app-region: no-drag; app-region: no-drag; margin: 10px; }
</style>
<div class="bar"><button id="bar-button" onclick="report('bar-button', true)">x</button></div>
<a id="ext" href="http://localhost:3000/docs?q=1" style="position:fixed;top:200px">docs</a>
<script>
  const d = window.tessellaneDesktop;
  report('ready', { bridge: typeof d, platform: d && d.platform, members: d ? Object.keys(d).sort() : [] });
  ${COMMAND_SCRIPT}
</script></body></html>`;

let server;
let app;
let exe;
let opened;
let mainId;
// Runs `code` (a function body with `d` = window.tessellaneDesktop) in the
// web app and answers {ok, value} or {ok: false, error}.
let inPage;

// A hidden window may lose its X window altogether: that is not viewable either.
const viewable = async () => (await windowGeometry(mainId).catch(() => ({ viewable: false }))).viewable;

before(async () => {
  assert.ok(PROGRAM, 'TESS_PROGRAM names the program');
  exe = await nativeInstall(PROGRAM);
  await startTray();

  server = await startPageServer({ '/': WEB_APP });
  inPage = pageCommands(server);
  const home = await makeHome();
  opened = await recordOpenedAddresses(home);
  app = await startProgram(exe, { home });
  mainId = await findMainWindow();
});

after(cleanup);

test('the web app gets its bridge with every member', async () => {
  const ready = await server.report('ready');
  assert.deepEqual(ready, {
    bridge: 'object',
    platform: 'win32',
    members: ['close', 'getBackendMode', 'getState', 'minimize', 'onState', 'platform', 'quit', 'setAttention',
      'setBackendMode', 'show', 'toggleMaximize'],
  });
  const geometry = await windowGeometry(mainId);
  assert.deepEqual([geometry.width, geometry.height], [1440, 920]);
});

test('window state, maximising and the window-state event', async () => {
  const state = await inPage('return d.getState()');
  assert.equal(state.ok, true);
  assert.equal(state.value.isMaximized, false);
  assert.equal(state.value.isFullScreen, false);
  assert.deepEqual(Object.keys(state.value), ['isMaximized', 'isFullScreen', 'isFocused']);

  await inPage('window.states = []; window.unsubscribe = d.onState((s) => states.push(s)); d.toggleMaximize();');
  await waitFor(async () => (await windowState(mainId)).includes('_NET_WM_STATE_MAXIMIZED_VERT'), { what: 'maximised' });
  await waitFor(async () => (await inPage('return states')).value.some((s) => s.isMaximized), { what: 'window-state event' });
  assert.equal((await inPage('return d.getState()')).value.isMaximized, true);

  await inPage('d.toggleMaximize();');
  await waitFor(async () => !(await windowState(mainId)).includes('_NET_WM_STATE_MAXIMIZED_VERT'), { what: 'unmaximised' });
  await waitFor(async () => (await inPage('return d.getState()')).value.isMaximized === false, { what: 'state follows' });
  await inPage('unsubscribe();');
});

// Each toggle counts, also before the window manager has carried out the last.
test('toggles in quick succession: two leave the window as it was, three change it', async () => {
  const maximised = async () => (await windowState(mainId)).includes('_NET_WM_STATE_MAXIMIZED_VERT');
  let expected = false;
  for (const count of [2, 3, 2, 3, 2, 3, 2, 3]) {
    // The answer to a call comes after the toggles before it were handled.
    await inPage(`${'d.toggleMaximize();'.repeat(count)} return d.getState();`);
    if (count % 2) expected = !expected;
    await windowManagerCaughtUp(mainId);
    const what = `${count} toggles, expected ${expected ? 'maximised' : 'restored'}`;
    assert.equal(await maximised(), expected, what);
    assert.equal((await inPage('return d.getState()')).value.isMaximized, expected, what);
  }
});

test('backend mode: read, and switching refused with its reason', async () => {
  const mode = await inPage('return d.getBackendMode()');
  assert.equal(mode.ok, true);
  assert.equal(mode.value.mode, 'windows');
  assert.equal(mode.value.windowsAvailable, true);
  assert.deepEqual(await inPage('return d.setBackendMode(7)'), {
    ok: false, error: 'invalid args `mode` for command `backend_mode_set`: invalid type: integer `7`, expected a string',
  });
  assert.deepEqual(await inPage('return d.setBackendMode("linux")'), { ok: false, error: 'Este PC no tiene WSL con Ubuntu' });
});

test('links, refused navigations and new windows go to the system; other schemes go nowhere', async () => {
  await inPage("document.getElementById('ext').click();");
  await waitFor(() => opened().includes('http://localhost:3000/docs?q=1'), { what: 'link opened' });
  assert.deepEqual(await inPage("return __shell.invoke('open_external', { url: 'HTTPS://Example.COM' })"), { ok: true, value: null });
  assert.deepEqual(await inPage("return __shell.invoke('open_external', { url: 'file:///etc/passwd' })"), { ok: true, value: null });
  await inPage("location.href = 'http://localhost:3000/away';");
  // A page may open a window only from a user's click.
  const g = await windowGeometry(mainId);
  await pointerTo(g.x + 150, g.y + 60);
  await run('xdotool', ['click', '1']);
  await inPage("location.href = 'file:///etc/hostname';");
  await waitFor(() => opened().includes('https://example.org/popup'), { what: `new window handed on (opened: ${opened()})` });
  await sleep(500);
  // Each address starts a handler of its own, so they may be written down in any order.
  assert.deepEqual(opened().sort(), ['http://localhost:3000/away', 'http://localhost:3000/docs?q=1', 'https://example.com/', 'https://example.org/popup']);
  // The web app is still where it was, in the one window.
  assert.equal((await inPage('return location.href')).value, 'http://127.0.0.1:4370/');
  assert.deepEqual(await windowsNamed('^web app fixture$'), []);
});

test('minimise, attention while away, and show', async () => {
  await inPage('d.minimize();');
  await waitFor(async () => (await windowState(mainId)).includes('_NET_WM_STATE_HIDDEN'), { what: 'minimised' });
  await inPage('d.setAttention({ count: 2, isUrgent: true });');
  await waitFor(async () => (await windowState(mainId)).includes('_NET_WM_STATE_DEMANDS_ATTENTION'), { what: 'attention' });
  await inPage('d.show();');
  await waitFor(async () => !(await windowState(mainId)).includes('_NET_WM_STATE_HIDDEN'), { what: 'shown' });
  await inPage('d.setAttention([0, false]);');
  await waitFor(async () => !(await windowState(mainId)).includes('_NET_WM_STATE_DEMANDS_ATTENTION'), { what: 'attention withdrawn' });
});

test('a drag area moves the window; its no-drag button is a button', async () => {
  const start = await windowGeometry(mainId);
  await dragWindow(mainId, start.x + 800, start.y + 30, 120, 80);

  const moved = await windowGeometry(mainId);
  await pointerTo(moved.x + 410, moved.y + 20);
  await run('xdotool', ['click', '1']);
  await server.report('bar-button');
  assert.deepEqual(await windowGeometry(mainId).then((g) => [g.x, g.y]), [moved.x, moved.y]);
});

// No move starts without motion, so the page sees the second press.
test('a double click on a drag area maximises', async () => {
  const g = await windowGeometry(mainId);
  await pointerTo(g.x + 800, g.y + 30);
  await run('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
  await waitFor(async () => (await windowState(mainId)).includes('_NET_WM_STATE_MAXIMIZED_VERT'), { what: 'maximised by a double click' });
  await inPage('d.toggleMaximize();');
  await waitFor(async () => !(await windowState(mainId)).includes('_NET_WM_STATE_MAXIMIZED_VERT'), { what: 'unmaximised' });
});

test('closing hides the main window; a second start ends with 0 and shows it', async () => {
  await inPage('d.close();');
  await waitFor(async () => !(await viewable()), { what: 'hidden' });
  assert.equal(app.exitStatus, null);

  const second = await startProgram(exe, { home: app.home });
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  await waitFor(viewable, { what: 'shown again' });

  // The window manager's close (Alt+F4 in openbox) hides it too.
  await run('xdotool', ['windowactivate', '--sync', mainId]);
  await key('alt+F4');
  await waitFor(async () => !(await viewable()), { what: 'hidden by close' });
  assert.equal(app.exitStatus, null);
  await inPage('d.show();');
  mainId = await findMainWindow();
  assert.equal((await inPage('return location.href')).value, 'http://127.0.0.1:4370/', 'the same page comes back');

  // Another program destroying the X window is a close by the system: hidden
  // too, and the tray's "Mostrar Tessellane" brings it back in a new one.
  const destroyed = mainId;
  await run('xdotool', ['windowclose', destroyed]);
  await waitFor(async () => !(await viewable()), { what: 'hidden after the X window went' });
  await sleep(500);
  assert.equal(app.exitStatus, null, app.stderr.slice(-1500));
  await resetInput();
  await chooseFromTray(1);
  mainId = await findMainWindow();
  assert.notEqual(mainId, destroyed);
  assert.equal((await inPage('return location.href')).value, 'http://127.0.0.1:4370/', 'the same page again');
});

// The shortcut's own key grab must not count as the window losing the focus.
test('Ctrl+Alt+W hides the main window and brings it back', async () => {
  await resetInput();
  await run('xdotool', ['windowactivate', '--sync', mainId]).catch(() => {});
  await key('ctrl+alt+w');
  await waitFor(async () => !(await viewable()), { what: 'hidden by the shortcut' });
  await key('ctrl+alt+w');
  mainId = await findMainWindow();
});

// A menu's keyboard grab leaves the keys where they were: the window stays
// focused and its page hears of no change.
test('an open tray menu leaves the main window focused, without a window-state event', async () => {
  await run('xdotool', ['windowactivate', '--sync', mainId]).catch(() => {});
  await waitFor(async () => (await inPage('return d.getState()')).value.isFocused, { what: 'main window focused' });
  await inPage('window.focusStates = []; window.unsubscribe = d.onState((s) => focusStates.push(s.isFocused));');
  await openTrayMenu();
  await key('Escape');
  await sleep(500);
  assert.deepEqual((await inPage('return focusStates')).value, []);
  assert.equal((await inPage('return d.getState()')).value.isFocused, true);
  await inPage('unsubscribe();');
});

test('"Salir" in the tray menu ends the program with status 0', async () => {
  await quitFromTray();
  assert.deepEqual(await waitFor(() => app.exitStatus, { what: 'the program to end' }), { code: 0, signal: null });
});
