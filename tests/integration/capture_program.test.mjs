// The screen captures of the real program under Xvfb, played as a user would:
// a screenshot tool writes a PNG into ~/Pictures/Screenshots, the quick window
// shows its card at the bottom-left corner without taking the focus, the
// card's buttons copy it and open it in the editor, and the tray's check item
// switches the setting in settings.json (which the user keeps with other
// dotfiles and links in: it is read and written through the link). A screenshot whose file is cut short
// is never copied, and a card closed under the pointer leaves no hover behind.
//
// The program runs beside a native install whose backend never has to start:
// a fixture page already listens on 4370.
import { test, before, after } from 'node:test';
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import {
  startProgram, makeHome, startPageServer, cleanup, windowsNamed, windowGeometry, activeWindow, waitFor, run, sleep,
  key, resetInput, readClipboard, clipboardTargets, nativeInstall, startTray, findMainWindow, chooseFromTray,
  saveDialogs, newSaveDialog, answerSaveDialog, pixelsOfColour, windowState, webProcesses, pointerTo,
} from './lib/harness.mjs';
import {
  QUICK_TITLE, COPY_BUTTON, SAVE_BUTTON, EDIT_BUTTON, CLOSE_BUTTON, above, viewableWindow, quickHidden, holdNewCards, clickInQuick, workArea,
} from './lib/quick.mjs';

const PROGRAM = process.env.TESS_PROGRAM;
const EDITOR_TITLE = '^Captura · Tessellane$';

let app;
let home;
let mainId;
let shots;
let dotSettings;
let shotCount = 0;
let firstQuick;  // the quick window as the first card showed it

// Writes a new screenshot the way a capture tool does: complete, in one go.
// `canvas` is what ImageMagick paints (xc:red, plasma:). With `share`, only
// that share of the PNG's bytes is written: a file cut short.
async function takeScreenshot(width, height, canvas, { share = 1 } = {}) {
  shotCount += 1;
  const staging = path.join(home.home, `staging-${shotCount}.png`);
  await run('convert', ['-size', `${width}x${height}`, canvas, `png:${staging}`]);
  if (share < 1) {
    const bytes = await fsp.readFile(staging);
    await fsp.writeFile(staging, bytes.subarray(0, Math.floor(bytes.length * share)));
  }
  const file = path.join(shots, `Captura ${shotCount}.png`);
  await fsp.rename(staging, file);
  return file;
}

before(async () => {
  assert.ok(PROGRAM, 'TESS_PROGRAM names the program');
  const exe = await nativeInstall(PROGRAM);
  await startTray();
  await startPageServer({ '/': '<!doctype html><title>web app fixture</title><p>web app</p>' });

  home = await makeHome();
  shots = path.join(home.home, 'Pictures', 'Screenshots');
  await fsp.mkdir(shots, { recursive: true });
  // settings.json lives with the user's dotfiles, linked into the
  // configuration folder; the file itself does not exist yet.
  dotSettings = path.join(home.home, 'dotfiles', 'tessellane-settings.json');
  await fsp.mkdir(path.dirname(dotSettings), { recursive: true });
  const configDir = path.join(home.config, 'dev.mirolde.tessellane');
  await fsp.mkdir(configDir, { recursive: true, mode: 0o700 });
  await fsp.symlink('../../dotfiles/tessellane-settings.json', path.join(configDir, 'settings.json'));
  // Already there at start: never a card.
  await run('convert', ['-size', '10x10', 'xc:gray', `png:${path.join(shots, 'old.png')}`]);
  app = await startProgram(exe, { home });
  mainId = await findMainWindow();
});

after(cleanup);

test('a new screenshot becomes a card without taking the focus', async () => {
  await resetInput();
  await run('xdotool', ['windowactivate', '--sync', mainId]).catch(() => {});
  await waitFor(async () => (await activeWindow()) === mainId, { what: 'main window active' });
  // The watcher has listed the folder by now: the old file stays seen.
  await sleep(1500);
  assert.equal((await windowsNamed(QUICK_TITLE)).length, 0, 'no card for a screenshot that was already there');

  // Held, so that a loaded machine cannot let it leave before it is seen.
  ({ quick: firstQuick } = await holdNewCards(() => takeScreenshot(64, 48, 'xc:red')));
  assert.equal(firstQuick.width, 272);
  assert.equal(await activeWindow(), mainId, 'the main window keeps the focus');
});

test('the quick window sits on the work area\'s bottom-left corner, as high as its page', async () => {
  const quick = firstQuick;  // held since it showed
  const [areaX, areaY, , areaHeight] = await workArea();
  const where = `window ${JSON.stringify(quick)}, work area ${[areaX, areaY, areaHeight]}`;
  assert.equal(quick.x, areaX, where);
  assert.deepEqual([quick.width, quick.height], [272, 180], where);
  assert.equal(quick.y + quick.height, areaY + areaHeight, where);
});

test('Copiar leaves the card\'s image on the clipboard', async () => {
  // A card of its own: the first one goes once the pointer has left it.
  await pointerTo(firstQuick.x + 900, firstQuick.y - 300);
  await waitFor(quickHidden, { what: 'the first card gone by itself' });
  const { quick } = await holdNewCards(() => takeScreenshot(64, 48, 'xc:red'));
  await clickInQuick(quick, ...COPY_BUTTON);
  const png = await waitFor(async () => {
    const data = await readClipboard('image/png').catch(() => null);
    return data && data.length > 24 ? data : null;
  }, { what: 'an image on the clipboard' });
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [64, 48]);
  const targets = await clipboardTargets();
  assert.ok(targets.includes('image/png') && targets.includes('image/bmp'), targets.join(' '));
  assert.equal(await activeWindow(), mainId, 'clicking a card does not take the focus');
  // "Copiada", then the card leaves and the empty window hides.
  await waitFor(quickHidden, { what: 'the quick window hidden' });
});

test('Editar opens the capture in an editor window', async () => {
  const { quick } = await holdNewCards(() => takeScreenshot(80, 60, 'xc:blue'));
  await clickInQuick(quick, ...EDIT_BUTTON);
  const editor = await viewableWindow(EDITOR_TITLE);
  assert.ok(editor.width >= 980 && editor.height >= 420, `${editor.width}x${editor.height}`);
  // Closed through the window manager, as a user does: destroying the X
  // window from outside (xdotool windowclose) races GTK's drawing of it.
  await run('xdotool', ['windowactivate', '--sync', editor.id]).catch(() => {});
  await key('alt+F4');
  await waitFor(async () => !(await windowGeometry(editor.id).catch(() => ({ viewable: false }))).viewable, { what: 'the editor closed' });
});

const gone = async (id) => !(await windowGeometry(id).catch(() => ({ viewable: false }))).viewable;

test('the quick window and an editor destroyed by another program go; new cards and editors still come', async () => {
  const { quick } = await holdNewCards(() => takeScreenshot(70, 50, 'xc:green'));
  await run('xdotool', ['windowclose', quick.id]);
  await waitFor(() => gone(quick.id), { what: 'the quick window gone' });
  await sleep(500);
  assert.equal(app.exitStatus, null, app.stderr.slice(-1500));

  // The next screenshot comes in a new quick window, whose card works.
  const { quick: next } = await holdNewCards(() => takeScreenshot(90, 70, 'xc:yellow'));
  assert.notEqual(next.id, quick.id);
  await clickInQuick(next, ...EDIT_BUTTON);
  const editor = await viewableWindow(EDITOR_TITLE);
  await run('xdotool', ['windowclose', editor.id]);
  await waitFor(() => gone(editor.id), { what: 'the editor gone' });
  await sleep(500);
  assert.equal(app.exitStatus, null, app.stderr.slice(-1500));

  // The same capture opens again from the tray, in a new editor.
  await resetInput();
  await chooseFromTray(2);
  const again = await viewableWindow(EDITOR_TITLE);
  assert.notEqual(again.id, editor.id);
  await run('xdotool', ['windowactivate', '--sync', again.id]).catch(() => {});
  await key('alt+F4');
  await waitFor(() => gone(again.id), { what: 'the new editor closed' });
});

// The image on the clipboard once it is `width` x `height`.
async function clipboardImageOf(width, height) {
  return waitFor(async () => {
    const png = await readClipboard('image/png').catch(() => null);
    return png && png.length > 24 && png.readUInt32BE(16) === width && png.readUInt32BE(20) === height;
  }, { what: `a ${width}x${height} image on the clipboard` });
}

test('a save dialog blocks no window but its own editor; it has no title', async () => {
  // Two cards: the older one above, the newer one at the foot.
  const { quick, made: older } = await holdNewCards(async () => {
    const file = await takeScreenshot(50, 30, 'xc:orange');
    await takeScreenshot(66, 44, 'xc:purple');
    return file;
  }, { ready: (q) => q.height === 346 });
  await clickInQuick(quick, ...above(SAVE_BUTTON));
  const quickDialog = await newSaveDialog();
  assert.equal(await run('xdotool', ['getwindowname', quickDialog]), '');
  // Copiar on the other card works while the dialog is open.
  await clickInQuick(quick, ...COPY_BUTTON);
  await clipboardImageOf(66, 44);
  await answerSaveDialog(quickDialog, 'Return');
  const saved = await waitFor(async () => {
    const folder = path.join(home.pictures, 'Capturas');
    const names = await fsp.readdir(folder).catch(() => []);
    return names.length === 1 && path.join(folder, names[0]);
  }, { what: 'the saved card' });
  assert.deepEqual(await fsp.readFile(saved), await fsp.readFile(older));

  // An editor's dialog holds that editor only: the quick window still answers.
  await waitFor(async () => {
    for (const id of await windowsNamed(QUICK_TITLE)) if (!(await gone(id))) return false;
    return true;
  }, { what: 'no cards left' });
  const { quick: editing } = await holdNewCards(() => takeScreenshot(40, 20, 'xc:teal'));
  await clickInQuick(editing, ...EDIT_BUTTON);
  const editor = await viewableWindow(EDITOR_TITLE);
  await resetInput();
  await run('xdotool', ['windowactivate', '--sync', editor.id]).catch(() => {});
  // The page has its image once the 40 x 20 teal screenshot shows.
  await waitFor(async () => (await pixelsOfColour(editor.id, 'teal')) >= 40 * 20, { what: 'the editor showing its image' });
  await key('ctrl+s');
  const editorDialog = await newSaveDialog();
  assert.equal(await run('xdotool', ['getwindowname', editorDialog]), '');
  const { quick: next } = await holdNewCards(() => takeScreenshot(36, 28, 'xc:navy'));
  await clickInQuick(next, ...COPY_BUTTON);
  await clipboardImageOf(36, 28);
  await answerSaveDialog(editorDialog, 'Escape');
  await waitFor(async () => (await saveDialogs()).length === 0, { what: 'the dialog gone' });
  await run('xdotool', ['windowactivate', '--sync', editor.id]).catch(() => {});
  await key('alt+F4');
  await waitFor(() => gone(editor.id), { what: 'the editor closed' });
});

test('"Mostrar cada captura" in the tray menu writes settings.json through its link, and the watcher reads it there', async () => {
  await resetInput();
  const settings = path.join(home.config, 'dev.mirolde.tessellane', 'settings.json');
  // show, edit-latest, edit-each (separators are skipped).
  const choose = () => chooseFromTray(3);
  await choose();
  await waitFor(async () => (await fsp.readFile(dotSettings, 'utf8').catch(() => '')) === '{"editCaptures":false}',
    { what: 'the linked settings file with the mark off' });
  assert.ok((await fsp.lstat(settings)).isSymbolicLink(), 'the link stays');

  // With the mark off, read through the link, a new screenshot makes no card.
  await waitFor(quickHidden, { what: 'no card on screen' });
  await takeScreenshot(30, 20, 'xc:gray');
  await sleep(2500);
  assert.ok(await quickHidden(), 'no card while the setting is off');

  await choose();
  await waitFor(async () => (await fsp.readFile(dotSettings, 'utf8').catch(() => '')) === '{"editCaptures":true}',
    { what: 'the linked settings file with the mark on' });
  assert.ok((await fsp.lstat(settings)).isSymbolicLink(), 'the link stays');
});

test('Copiar on a screenshot cut short leaves the clipboard as it was', async (t) => {
  await resetInput();
  // Another program holds an image on the clipboard.
  const held = path.join(home.home, 'held.png');
  await run('convert', ['-size', '40x30', 'xc:green', `png:${held}`]);
  const heldBytes = await fsp.readFile(held);
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', held], { stdio: 'ignore' });
  t.after(() => owner.kill('SIGKILL'));
  await waitFor(async () => heldBytes.equals(await readClipboard('image/png')), { what: 'the held image on the clipboard' });

  for (const share of [0.3, 0.6, 0.95]) {
    const { quick } = await holdNewCards(() => takeScreenshot(320, 240, 'plasma:', { share }));
    await clickInQuick(quick, ...COPY_BUTTON);
    // A copy would show "Copiada" and take the card away within 1.1 s.
    await sleep(1500);
    assert.ok(!(await quickHidden()), `${share}: the card stays`);
    assert.ok(heldBytes.equals(await readClipboard('image/png')), `${share}: the clipboard keeps its image`);
    assert.equal(owner.exitCode, null, `${share}: the other program still owns the clipboard`);
    await clickInQuick(quick, ...CLOSE_BUTTON);
    await waitFor(quickHidden, { what: 'the quick window hidden' });
  }
});

test('after the last card is closed under the pointer, the next card leaves by itself', async () => {
  await resetInput();
  const { quick } = await holdNewCards(() => takeScreenshot(64, 48, 'xc:orange'));
  await clickInQuick(quick, ...CLOSE_BUTTON);
  await waitFor(quickHidden, { what: 'the quick window hidden' });
  await pointerTo(quick.x + 900, quick.y - 300);

  const made = Date.now();
  await takeScreenshot(64, 48, 'xc:purple');
  await viewableWindow(QUICK_TITLE);
  await waitFor(quickHidden, { what: 'the new card gone by itself', interval: 200 });
  // Its 12 s of countdown begin after the file is there, however late the test looks.
  assert.ok(Date.now() - made >= 12000, 'the card stayed for its countdown');
});

// The editor's bar is its title bar, declared in its linked style sheet under
// a content policy that lets the page fetch nothing.
test('an editor maximises from its title bar, also once its web process has ended and its page come back', async () => {
  await resetInput();
  const { quick } = await holdNewCards(() => takeScreenshot(120, 90, 'xc:purple'));
  const before = webProcesses(app.pid);
  await clickInQuick(quick, ...EDIT_BUTTON);
  const editor = await viewableWindow(EDITOR_TITLE);
  const editorWeb = await waitFor(() => {
    const fresh = webProcesses(app.pid).filter((pid) => !before.includes(pid));
    return fresh.length > 0 && fresh;
  }, { what: "the editor's web process" });
  const maximised = async () => (await windowState(editor.id)).includes('_NET_WM_STATE_MAXIMIZED_VERT');
  // A double click on the bar's empty middle toggles maximise; pressed again
  // until the page has its drag areas.
  const toggleTo = (wanted) => waitFor(async () => {
    const g = await windowGeometry(editor.id);
    await pointerTo(g.x + Math.round(g.width * 0.6), g.y + 26);
    await run('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
    return waitFor(async () => (await maximised()) === wanted, { timeout: 3000, what: 'maximise toggled' }).catch(() => false);
  }, { interval: 500, what: `the editor ${wanted ? 'maximised' : 'unmaximised'} from its bar` });
  await toggleTo(true);

  for (const pid of editorWeb) process.kill(pid, 'SIGKILL');
  await waitFor(() => webProcesses(app.pid).some((pid) => !before.includes(pid) && !editorWeb.includes(pid)),
    { what: 'a new web process for the editor' });
  await toggleTo(false);
  assert.equal(app.exitStatus, null);
  await run('xdotool', ['windowactivate', '--sync', editor.id]).catch(() => {});
  await key('alt+F4');
  await waitFor(() => gone(editor.id), { what: 'the editor closed' });
});
