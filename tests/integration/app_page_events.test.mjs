// The web app's page in the real program, where the engine rather than the
// bridge meets it: drag areas declared in a linked style sheet under a
// content policy that forbids fetching it, downloads, a web process that
// ends, and a web app so busy that its page answers nothing for a minute.
//
// The program runs beside a native install whose backend never has to start:
// the fixture server already listens on 4370.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import {
  startProgram, makeHome, startPageServer, cleanup, windowsNamed, windowGeometry, waitFor, run, sleep, resetInput,
  REPORT_SCRIPT, COMMAND_SCRIPT, pageCommands, nativeInstall, findMainWindow, saveDialogs, newSaveDialog, answerSaveDialog, webProcesses, pointerTo,
} from './lib/harness.mjs';
import { holdNewCards, clickCardUntil } from './lib/quick.mjs';

const PROGRAM = process.env.TESS_PROGRAM;

// The page may load its sheet but may not fetch it: connections go only to
// the two addresses the fixture needs.
const POLICY = "default-src 'none'; style-src 'self'; script-src 'unsafe-inline' 'unsafe-eval'; frame-src 'self' http://127.0.0.1:4370; "
  + 'connect-src http://127.0.0.1:4370/report/ http://127.0.0.1:4370/command.json';
const SHEET = `.bar { position: fixed; left: 400px; top: 0; width: 600px; height: 60px; -webkit-app-region: drag; app-region: drag; }
.bar button { -webkit-app-region: no-drag; app-region: no-drag; margin: 10px; }
#download { position: fixed; left: 0; top: 200px; width: 300px; height: 100px; display: block; }`;

// Reports once per load, then runs the snippets the test posts.
const WEB_APP = `<!doctype html><html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${POLICY}">
<title>web app fixture</title><link rel="stylesheet" href="/app.css"><script>${REPORT_SCRIPT}</script></head><body>
<div class="bar"><button id="bar-button">x</button></div>
<a id="download" href="/file.txt" download="fichero.txt">descargar</a>
<script>
  report('ready', typeof window.tessellaneDesktop);
  ${COMMAND_SCRIPT}
</script></body></html>`;

const ATTACHMENT = { type: 'text/plain', body: 'adjunto', headers: { 'Content-Disposition': 'attachment; filename="adjunto.txt"' } };

let server;
let app;
let mainId;
let inPage;

// Every file under the program's home whose name is one of `names`.
function filesNamed(names) {
  return fs.readdirSync(app.home.home, { recursive: true }).filter((file) => names.includes(path.basename(file)));
}

before(async () => {
  assert.ok(PROGRAM, 'TESS_PROGRAM names the program');
  const exe = await nativeInstall(PROGRAM);
  server = await startPageServer({
    '/': WEB_APP,
    '/app.css': { type: 'text/css', body: SHEET },
    '/file.txt': { type: 'text/plain', body: 'descargado' },
    '/attach': ATTACHMENT,
  });
  inPage = pageCommands(server);
  const home = await makeHome();
  await fsp.mkdir(path.join(home.pictures, 'Screenshots'), { recursive: true });
  app = await startProgram(exe, { home });
  mainId = await findMainWindow();
  assert.equal(await server.report('ready'), 'object');
});

after(cleanup);

test('a drag area of a linked style sheet moves the window, under a policy that forbids fetching the sheet', async () => {
  await resetInput();
  const start = await windowGeometry(mainId);
  // The sheet reaches the page after it loads: press again until it drags.
  await waitFor(async () => {
    const g = await windowGeometry(mainId);
    await pointerTo(g.x + 800, g.y + 30);
    await run('xdotool', ['mousedown', '1']);
    for (let i = 0; i < 4; i++) await run('xdotool', ['mousemove_relative', '--sync', '30', '20']);
    await run('xdotool', ['mouseup', '1']);
    const moved = await windowGeometry(mainId);
    return moved.x >= start.x + 60 && moved.y >= start.y + 40;
  }, { interval: 500, what: 'the window dragged by its bar' });
});

test('downloads: none on a page\'s say alone; the one the user starts goes where the user chooses', async () => {
  await resetInput();
  // Attachments in a frame of the same site and of another, a scripted
  // download link (attached and not), and the page itself sent to an
  // attachment by a script: none is a user's.
  assert.deepEqual(await inPage(`
    for (const src of ['/attach', 'http://127.0.0.1:4370/attach']) {
      const frame = document.createElement('iframe');
      frame.src = src;
      document.body.append(frame);
    }
    const link = document.createElement('a');
    link.href = '/file.txt';
    link.download = 'guion.txt';
    document.body.append(link);
    link.click();
    const loose = document.createElement('a');
    loose.href = '/attach';
    loose.download = 'suelto.txt';
    loose.click();
    setTimeout(() => { location.href = '/attach'; }, 200);
    return true;`), { ok: true, value: true });
  await sleep(3000);
  assert.deepEqual(await saveDialogs(), []);
  assert.deepEqual(filesNamed(['adjunto.txt', 'guion.txt', 'suelto.txt', 'file.txt', 'attach']), []);
  assert.equal(await inPage('return location.pathname;').then((r) => r.value), '/', 'the page stayed');

  // The user clicks the page's own download link: a save dialog, then the file.
  const g = await windowGeometry(mainId);
  await pointerTo(g.x + 100, g.y + 250);
  await run('xdotool', ['click', '1']);
  const dialog = await newSaveDialog([]);
  await answerSaveDialog(dialog, 'Return');
  const saved = await waitFor(() => filesNamed(['fichero.txt'])[0], { what: 'the downloaded file' });
  await waitFor(() => fs.readFileSync(path.join(app.home.home, saved), 'utf8') === 'descargado', { what: 'its content' });
});

test('a web app whose web process ends comes back by itself', async () => {
  const loads = () => server.reports.get('ready').length;
  const before = loads();
  const killed = webProcesses(app.pid);
  assert.ok(killed.length > 0, 'a web process');
  for (const pid of killed) process.kill(pid, 'SIGKILL');
  await server.report('ready', { index: before });
  assert.equal(app.exitStatus, null, 'the program is still running');
});

// The web processes before the first card: those after it are the quick window's.
let beforeQuick = [];

test('a web app busy for a minute holds up no card', async () => {
  beforeQuick = webProcesses(app.pid);
  assert.deepEqual(await inPage(`
    setTimeout(() => { const end = Date.now() + 60000; while (Date.now() < end); report('busy-over', true); }, 100);
    return true;`), { ok: true, value: true });
  await sleep(500);
  // Held under the pointer, the card stays for the next test.
  let shots = 0;
  let busyWhenShown;
  await holdNewCards(async () => {
    shots += 1;
    const staging = path.join(app.home.home, 'shot.png');
    await run('convert', ['-size', '300x200', 'xc:red', `png:${staging}`]);
    await fsp.rename(staging, path.join(app.home.pictures, 'Screenshots', `Captura ${shots}.png`));
  }, {
    ready: () => { busyWhenShown ??= server.reports.get('busy-over') === undefined; return true; },
  });
  assert.ok(busyWhenShown, 'the card showed while the web app was busy');
});

test('a quick window whose web process ends shows its cards again', async () => {
  const quickWeb = webProcesses(app.pid).filter((pid) => !beforeQuick.includes(pid));
  assert.ok(quickWeb.length > 0, 'the quick window has a web process of its own');
  for (const pid of quickWeb) process.kill(pid, 'SIGKILL');
  // A click on the card away from its buttons opens the capture in an
  // editor: only a page that has the card again, shown, can do that.
  await clickCardUntil(async () => {
    for (const id of await windowsNamed('^Captura · Tessellane$'))
      if ((await windowGeometry(id).catch(() => ({}))).viewable) return true;
    return false;
  }, { what: 'the editor opened from the card that came back' });
});
