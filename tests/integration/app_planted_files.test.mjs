// What the program reads from the user's folders at start-up cannot freeze or
// exhaust it: backend-mode.txt and settings.json planted as FIFOs, as links to
// /dev/zero or as a 2 GB sparse file. Each run still shows the web app (the
// mode rule read the file as empty: native, beside a complete install) and
// turns a new screenshot into a card (the setting read as on).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import {
  startProgram, makeHome, startPageServer, cleanup, run, REPORT_SCRIPT, nativeInstall, startTray, findMainWindow,
} from './lib/harness.mjs';
import { holdNewCards } from './lib/quick.mjs';

const PROGRAM = process.env.TESS_PROGRAM;
const CONFIG = 'dev.mirolde.tessellane';

let exe;
let server;
let loads = 0;

before(async () => {
  assert.ok(PROGRAM, 'TESS_PROGRAM names the program');
  exe = await nativeInstall(PROGRAM);
  await startTray();
  server = await startPageServer({ '/': `<!doctype html><title>web app fixture</title><script>${REPORT_SCRIPT}
    report('loaded', true);</script>` });
});

after(cleanup);

// Plants the two files with `plant(file)`, starts the program and checks that
// it shows the web app and makes a card of a new screenshot.
async function startWithPlantedFiles(plant) {
  const home = await makeHome();
  const config = path.join(home.config, CONFIG);
  await fsp.mkdir(config, { recursive: true, mode: 0o700 });
  for (const name of ['backend-mode.txt', 'settings.json']) await plant(path.join(config, name));
  const shots = path.join(home.pictures, 'Screenshots');
  await fsp.mkdir(shots, { recursive: true });

  const app = await startProgram(exe, { home });
  await findMainWindow();
  await server.report('loaded', { index: loads++ });

  // Held, so that a loaded machine cannot let it leave before it is seen.
  let shot = 0;
  await holdNewCards(async () => {
    shot += 1;
    await run('convert', ['-size', '64x48', 'xc:teal', `png:${path.join(home.home, 'shot.png')}`]);
    await fsp.rename(path.join(home.home, 'shot.png'), path.join(shots, `shot ${shot}.png`));
  });
  return app;
}

// The largest resident size the program's own process reached, in MiB.
function peakMemoryMiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmHWM:\s+(\d+) kB/)[1]) / 1024;
}

test('FIFOs in place of the configuration files block nothing', async () => {
  const app = await startWithPlantedFiles((file) => run('mkfifo', ['-m', '600', file]));
  assert.equal(app.exitStatus, null, 'still running');
  await app.stop();
});

test('a link to /dev/zero and a 2 GB sparse file are not read into memory', async () => {
  let first = true;
  const app = await startWithPlantedFiles(async (file) => {
    if (first) {
      await fsp.symlink('/dev/zero', file);
    } else {
      const handle = await fsp.open(file, 'w', 0o600);
      await handle.truncate(2 * 1024 ** 3);
      await handle.close();
    }
    first = false;
  });
  const peak = peakMemoryMiB(app.pid);
  assert.ok(peak < 1024, `the program's peak resident size stays small (${peak.toFixed(0)} MiB)`);
  await app.stop();
});
