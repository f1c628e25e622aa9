// The desktop around the windows: the global shortcut, the tray icon and its
// menu (in a real X11 tray), the clipboard image and the save dialog.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  startProgram, cleanup, run, sleep, waitFor, key, keyDown, keyUp, resetInput, capsLockOn, windowsNamed, windowGeometry,
  readClipboard, clipboardTargets, saveDialogs, newSaveDialog, answerSaveDialog, ROOT, startTray, popupMenus, pointerTo,
} from './lib/harness.mjs';

const FIXTURE = process.env.TESS_SHELL_FIXTURE;
const ENV = { TESS_FIXTURE_URL: 'about:blank' };
let app;

before(async () => {
  // A real notification area for the status icon.
  await startTray();
  app = await startProgram(FIXTURE, { env: ENV });
  await app.waitForLine(/^ready$/);
});
after(cleanup);

const shortcutLines = () => app.matching(/^shortcut /);

test('Ctrl+Alt+W: one press and one release per stroke, with Caps Lock on too, and held keys do not repeat', async () => {
  await resetInput();
  await key('ctrl+alt+w');
  await waitFor(() => shortcutLines().length === 2, { what: 'press and release' });
  assert.deepEqual(shortcutLines(), ['shortcut Pressed ctrl+alt+w', 'shortcut Released ctrl+alt+w']);

  await run('xdotool', ['key', 'Caps_Lock']);
  assert.equal(await capsLockOn(), true);
  await key('ctrl+alt+w');
  await waitFor(() => shortcutLines().length === 4, { what: 'press with Caps Lock' });
  await resetInput();

  // Held for well past the autorepeat delay (a stroke of the hand, not a wait).
  await keyDown('ctrl', 'alt', 'w');
  await sleep(1500);
  await keyUp('w', 'alt', 'ctrl');
  await waitFor(() => shortcutLines().length >= 6, { what: 'held stroke' });
  await sleep(300);
  assert.deepEqual(shortcutLines().slice(4), ['shortcut Pressed ctrl+alt+w', 'shortcut Released ctrl+alt+w']);

  // W alone, or with another modifier set, is not the shortcut.
  await key('w');
  await key('ctrl+shift+w');
  await sleep(300);
  assert.equal(shortcutLines().length, 6);
});

test('a shortcut held by another program is refused with an error', async () => {
  // Another user's instance (its own runtime folder) on the same display.
  const other = await startProgram(FIXTURE, { env: ENV });
  await other.waitForLine(/^ready$/);
  assert.match(other.stdout, /^shortcut-error .*taken/m);
  assert.deepEqual(await other.request({ action: 'shortcut', text: 'ctrl+alt+w' }), { error: 'shortcut `ctrl+alt+w` is taken by another program' });
  assert.match((await other.request({ action: 'shortcut', text: 'ctrl+alt+nokey' })).error, /./);
  await other.stop();
});

async function trayIcon() {
  // The status icon's window carries the tray's title.
  const ids = await waitFor(() => windowsNamed('^Fixture$').then((list) => list.length && list), { what: 'tray icon' });
  for (const id of ids) {
    const g = await windowGeometry(id).catch(() => null);
    if (g && g.viewable && g.width > 0 && g.width <= 64) return g;
  }
  throw new Error('no visible tray icon');
}

test('tray: clicks report button and state; only the right button opens the menu; menu choices arrive', async () => {
  const icon = await trayIcon();
  const x = String(icon.x + Math.floor(icon.width / 2));
  const y = String(icon.y + Math.floor(icon.height / 2));
  const trayLines = () => app.matching(/^tray /);

  await pointerTo(x, y);
  await run('xdotool', ['click', '1']);
  await waitFor(() => trayLines().length >= 2, { what: 'left click' });
  assert.deepEqual(trayLines().slice(0, 2), ['tray Click Left Down', 'tray Click Left Up']);
  // No menu is open: keys reach no menu item.
  await key('Down');
  await key('Return');
  await sleep(300);
  assert.deepEqual(app.matching(/^menu /), []);

  await run('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
  // Up to its last release, which a loaded machine may report a while later.
  await waitFor(() => {
    const lines = trayLines();
    const pressed = lines.indexOf('tray DoubleClick Left Down');
    return pressed >= 0 && lines.slice(pressed + 1).includes('tray Click Left Up');
  }, { what: 'double click' });
  assert.equal(app.matching(/^tray DoubleClick Left Down$/).length, 1);

  // Right click: the menu opens; the second entry after the separator is the check item.
  const before = trayLines().length;
  await run('xdotool', ['click', '3']);
  await waitFor(() => trayLines().length >= before + 2, { what: 'right click' });
  assert.deepEqual(trayLines().slice(before, before + 2), ['tray Click Right Down', 'tray Click Right Up']);
  await waitFor(async () => (await popupMenus()).length > 0, { what: 'the menu' });
  await key('Down');
  await key('Down');
  await key('Return');
  await app.waitForLine(/^menu edit-each unchecked$/);
  assert.equal(await app.request({ action: 'checked', item: 'edit-each' }), false);
  assert.match((await app.request({ action: 'checked', item: 'show' })).error, /no check item/);
  assert.deepEqual(await app.request({ action: 'tooltip', text: 'Fixture · 2 esperando' }), null);
});

test('clipboard: an image is offered as PNG and BMP; bytes that are no image are refused', async () => {
  const png = fs.readFileSync(path.join(ROOT, 'icons/32x32.png'));
  assert.deepEqual(await app.request({ action: 'clipboard', base64: png.toString('base64') }), null);
  const targets = await clipboardTargets();
  assert.ok(targets.includes('image/png') && targets.includes('image/bmp'), targets.join());
  const read = await readClipboard('image/png');
  assert.deepEqual([...read.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const bmp = await readClipboard('image/bmp');
  assert.equal(bmp.subarray(0, 2).toString(), 'BM');
  assert.equal(bmp.readInt32LE(18), 32);  // width

  const refused = await app.request({ action: 'clipboard', base64: Buffer.from('not an image').toString('base64') });
  assert.match(refused.error, /cannot be decoded/);
  assert.ok((await clipboardTargets()).includes('image/png'), 'the earlier image stays');
});

test('save dialog: untitled; accept answers the chosen path, Escape nothing; two open at once answer in any order', async () => {
  const folder = app.home.pictures;
  const pending = app.request({ action: 'save_dialog', folder, name: 'captura 1.png', owner: 'main' });
  const dialog = await newSaveDialog();
  assert.equal(await run('xdotool', ['getwindowname', dialog]), '');
  await answerSaveDialog(dialog, 'Return');
  assert.equal(await pending, path.join(folder, 'captura 1.png'));

  // The first one answered while the second is still open.
  const first = app.request({ action: 'save_dialog', folder, name: 'first.png', owner: 'main' });
  const firstDialog = await newSaveDialog();
  const second = app.request({ action: 'save_dialog', folder, name: 'second.png' });
  const secondDialog = await newSaveDialog([firstDialog]);
  await answerSaveDialog(firstDialog, 'Escape');
  assert.equal(await first, null);
  // The first one goes a moment after it has answered.
  await waitFor(async () => (await saveDialogs()).join() === secondDialog, { what: 'the second dialog alone' });
  await answerSaveDialog(secondDialog, 'Return');
  assert.equal(await second, path.join(folder, 'second.png'));
});
