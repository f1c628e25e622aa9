// The real program under Xvfb: a fixture web app on localhost:4370 drives
// every member of window.tessellaneDesktop and reports the answers; the
// shortcut, a second start, the close button's hiding and the tray's "Salir"
// are played from outside as a user would.
//
// The program is copied beside a native install whose backend never has to
// start: the fixture server already listens on 4370, so the supervisor finds
// the port open and points the main window at it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import {
  startProgram, makeHome, startPageServer, cleanup, windowsNamed, windowGeometry, windowState, waitFor, run, sleep,
  key, resetInput, REPORT_SCRIPT,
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
  let last = 0;
  async function poll() {
    try {
      const command = await (await fetch('/command.json', { cache: 'no-store' })).json();
      if (command.seq > last) {
        last = command.seq;
        let outcome;
        try {
          outcome = { ok: true, value: await new Function('d', command.code)(d) };
        } catch (e) {
          outcome = { ok: false, error: String(e) };
        }
        report('result-' + command.seq, outcome === undefined ? null : outcome);
      }
    } catch (e) {}
    setTimeout(poll, 100);
  }
  poll();
</script></body></html>`;

let server;
let app;
let installDir;
let openLog;
let trayer;
let mainId;
let seq = 0;

// Runs `code` (a function body with `d` = window.tessellaneDesktop) in the
// web app and answers {ok, value} or {ok: false, error}.
async function inPage(code) {
  seq += 1;
  server.pages['/command.json'] = { type: 'application/json', body: JSON.stringify({ seq, code }) };
  return server.report(`result-${seq}`, { timeout: 30000 });
}

const opened = () => (fs.existsSync(openLog) ? fs.readFileSync(openLog, 'utf8').split('\n').filter(Boolean) : []);
// The main window and the tray icon share the title; the main window is the big one.
const findMain = () => waitFor(async () => {
  for (const id of await windowsNamed('^Tessellane$')) {
    const g = await windowGeometry(id).catch(() => null);
    if (g && g.viewable && g.width > 200) return id;
  }
  return null;
}, { what: 'main window' });
// A hidden window may lose its X window altogether: that is not viewable either.
const viewable = async () => (await windowGeometry(mainId).catch(() => ({ viewable: false }))).viewable;

before(async () => {
  assert.ok(PROGRAM, 'TESS_PROGRAM names the program');
  // A native install: runtime/node and backend/server.mjs beside the program.
  installDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'tess-app-it-'));
  await fsp.copyFile(PROGRAM, path.join(installDir, 'tessellane-desktop'));
  await fsp.chmod(path.join(installDir, 'tessellane-desktop'), 0o755);
  for (const dir of ['runtime', 'backend', 'app']) await fsp.mkdir(path.join(installDir, dir));
  await fsp.symlink(process.execPath, path.join(installDir, 'runtime', 'node'));
  await fsp.writeFile(path.join(installDir, 'backend', 'server.mjs'), 'setInterval(() => {}, 1 << 30);\n');

  trayer = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '120', '--heighttype', 'pixel', '--height', '32'], { stdio: 'ignore' });
  // The tray icon goes into the notification area only when that is there first.
  await waitFor(async () => (await run('xdotool', ['search', '--class', 'trayer']).catch(() => '')) !== '', { what: 'trayer' });
  await sleep(300);

  server = await startPageServer({ '/': WEB_APP, '/command.json': { type: 'application/json', body: '{"seq":0}' } });
  const home = await makeHome();
  // The opener records here what it would hand the system.
  openLog = path.join(home.home, 'opened.txt');
  app = await startProgram(path.join(installDir, 'tessellane-desktop'), { home, env: { TESS_TEST_OPEN_LOG: openLog } });
  mainId = await findMain();
});

after(async () => {
  await cleanup();
  trayer?.kill('SIGKILL');
  if (installDir) await fsp.rm(installDir, { recursive: true, force: true });
});

test('the web app gets its bridge with every member', async () => {
  const ready = await server.report('ready', { timeout: 60000 });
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
  await waitFor(async () => (await inPage('return states')).value.some((s) => s.isMaximized), { what: 'window-state event', timeout: 20000 });
  assert.equal((await inPage('return d.getState()')).value.isMaximized, true);

  await inPage('d.toggleMaximize();');
  await waitFor(async () => !(await windowState(mainId)).includes('_NET_WM_STATE_MAXIMIZED_VERT'), { what: 'unmaximised' });
  await waitFor(async () => (await inPage('return d.getState()')).value.isMaximized === false, { what: 'state follows' });
  await inPage('unsubscribe();');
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
  await run('xdotool', ['mousemove', '--sync', String(g.x + 150), String(g.y + 60), 'click', '1']);
  await inPage("location.href = 'file:///etc/hostname';");
  await waitFor(() => opened().includes('https://example.org/popup'), { what: `new window handed on (opened: ${opened()})` });
  await sleep(500);
  assert.deepEqual(opened(), ['http://localhost:3000/docs?q=1', 'https://example.com/', 'http://localhost:3000/away', 'https://example.org/popup']);
  // The web app is still where it was, in the one window.
  assert.equal((await inPage('return location.href')).value, 'http://localhost:4370/');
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
  const grip = () => windowGeometry(mainId).then((g) => [g.x + 800, g.y + 30].map(String));
  await run('xdotool', ['mousemove', '--sync', ...(await grip()), 'mousedown', '1']);
  for (let i = 0; i < 4; i++) await run('xdotool', ['mousemove_relative', '--sync', '30', '20']);
  await run('xdotool', ['mouseup', '1']);
  await waitFor(async () => { const g = await windowGeometry(mainId); return g.x >= start.x + 60 && g.y >= start.y + 40; }, { what: 'window moved' });

  const moved = await windowGeometry(mainId);
  await run('xdotool', ['mousemove', '--sync', String(moved.x + 410), String(moved.y + 20), 'click', '1']);
  await server.report('bar-button');
  assert.deepEqual(await windowGeometry(mainId).then((g) => [g.x, g.y]), [moved.x, moved.y]);
});

// The move that the first press starts takes the pointer away from the page,
// which then never sees the second press of the double click.
test('a double click on a drag area maximises', { todo: 'second press lost to the window move under openbox' }, async () => {
  const g = await windowGeometry(mainId);
  await run('xdotool', ['mousemove', '--sync', String(g.x + 800), String(g.y + 30), 'click', '--repeat', '2', '--delay', '80', '1']);
  await waitFor(async () => (await windowState(mainId)).includes('_NET_WM_STATE_MAXIMIZED_VERT'), { what: 'maximised by a double click' });
  await inPage('d.toggleMaximize();');
  await waitFor(async () => !(await windowState(mainId)).includes('_NET_WM_STATE_MAXIMIZED_VERT'), { what: 'unmaximised' });
});

test('closing hides the main window; a second start ends with 0 and shows it', async () => {
  await inPage('d.close();');
  await waitFor(async () => !(await viewable()), { what: 'hidden' });
  assert.equal(app.exitStatus, null);

  const second = await startProgram(path.join(installDir, 'tessellane-desktop'), { home: app.home });
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  await waitFor(viewable, { what: 'shown again' });

  // The window manager's close (Alt+F4 in openbox) hides it too.
  await run('xdotool', ['windowactivate', '--sync', mainId]);
  await key('alt+F4');
  await waitFor(async () => !(await viewable()), { what: 'hidden by close' });
  assert.equal(app.exitStatus, null);
  await inPage('d.show();');
  mainId = await findMain();
  assert.equal((await inPage('return location.href')).value, 'http://localhost:4370/', 'the same page comes back');
});

// The desktop runtime reports the window as unfocused while the key grab of
// the shortcut is active, so the first press shows instead of hiding.
test('Ctrl+Alt+W hides the main window and brings it back', { todo: 'focus query during the shortcut key grab' }, async () => {
  await resetInput();
  await run('xdotool', ['windowactivate', '--sync', mainId]).catch(() => {});
  await key('ctrl+alt+w');
  await waitFor(async () => !(await viewable()), { what: 'hidden by the shortcut' });
  await key('ctrl+alt+w');
  mainId = await findMain();
});

test('"Salir" in the tray menu ends the program with status 0', async () => {
  const icon = await waitFor(async () => {
    for (const id of await windowsNamed('^Tessellane$')) {
      const g = await windowGeometry(id).catch(() => null);
      if (g && g.viewable && g.width > 0 && g.width <= 64) return g;
    }
    return null;
  }, { what: 'tray icon' });
  await run('xdotool', ['mousemove', '--sync', String(icon.x + (icon.width >> 1)), String(icon.y + (icon.height >> 1)), 'click', '3']);
  await sleep(500);
  // show, edit-latest, edit-each, quit (separators are skipped).
  for (let i = 0; i < 4; i++) await key('Down');
  await key('Return');
  assert.deepEqual(await Promise.race([app.exited, sleep(15000).then(() => 'still running')]), { code: 0, signal: null });
});
