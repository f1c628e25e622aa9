// Screenshot folders of a Spanish desktop in the real program under Xvfb:
// xdg-user-dirs names ~/Imágenes as the Pictures folder, and the desktop's
// screenshot tool makes "Capturas de pantalla" in it with the first
// screenshot ever, writing the file straight into the new folder. That first
// screenshot becomes a card; one in ~/Pictures/Screenshots does too.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import {
  startProgram, makeHome, startPageServer, cleanup, run, nativeInstall, findMainWindow,
} from './lib/harness.mjs';
import { holdNewCards } from './lib/quick.mjs';

const PROGRAM = process.env.TESS_PROGRAM;

let home;

before(async () => {
  assert.ok(PROGRAM, 'TESS_PROGRAM names the program');
  const exe = await nativeInstall(PROGRAM);
  await startPageServer({ '/': '<!doctype html><title>web app fixture</title><p>web app</p>' });
  home = await makeHome();
  await fsp.writeFile(path.join(home.config, 'user-dirs.dirs'),
    '# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR="$HOME/Escritorio"\nXDG_PICTURES_DIR="$HOME/Imágenes"\n');
  await fsp.mkdir(path.join(home.home, 'Imágenes'));
  await fsp.mkdir(path.join(home.pictures, 'Screenshots'), { recursive: true });
  await startProgram(exe, { home });
  await findMainWindow();
});

after(cleanup);

test('the first screenshot, made with its folder in the Spanish Pictures folder, becomes a card', async () => {
  const folder = path.join(home.home, 'Imágenes', 'Capturas de pantalla');
  await fsp.mkdir(folder);
  // Straight into the new folder, as the desktop's tool writes it. The
  // pointer holds the card, so that it stays while the next one comes.
  let second = 12;
  await holdNewCards(() => run('convert', ['-size', '64x48', 'xc:red',
    `png:${path.join(folder, `Captura desde 2026-12-14 10-11-${second++}.png`)}`]));
});

test('a screenshot in ~/Pictures/Screenshots is seen as well', async () => {
  // Its card joins the first: the window grows to two cards (346 pixels).
  // Without a compositor the window's shape lags its new size, the pointer
  // falls outside it for a moment and the page takes the hold as ended; the
  // pointer keeps moving, as a user's would.
  let shot = 0;
  await holdNewCards(async () => {
    const staging = path.join(home.home, 'staging.png');
    await run('convert', ['-size', '64x48', 'xc:blue', `png:${staging}`]);
    await fsp.rename(staging, path.join(home.pictures, 'Screenshots', `Screenshot${shot++ || ''}.png`));
  }, { ready: (quick) => quick.height === 346 });
});
