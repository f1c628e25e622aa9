// However the program ends, nothing it started keeps running: the signals a
// desktop sends, a crash, SIGKILL and the loss of its display, in native mode
// and (killed) in WSL mode, whose services leave for sessions of their own.
// ("Salir", window_quit and the mode switch are in backend_services.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { startProgram, makeHome, waitFor, PATIENCE } from './lib/harness.mjs';
import {
  startReportServer, watchHome, expectServicePortsFree, expectNothingLeft, layOutWslCheckout, alive, portOpen,
} from './lib/backend.mjs';

const exe = process.env.TESS_BACKEND_PROGRAM;
const installDir = exe ? path.dirname(exe) : '';
const skip = !exe && 'TESS_BACKEND_PROGRAM not set';

// An X server of the program's own, to be taken away from under it.
async function startDisplay() {
  let n = 150;
  while (fs.existsSync(`/tmp/.X11-unix/X${n}`) || fs.existsSync(`/tmp/.X${n}-lock`)) n += 1;
  const server = spawn('Xvfb', [`:${n}`, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  await waitFor(() => fs.existsSync(`/tmp/.X11-unix/X${n}`), { what: `display :${n}` });
  return { name: `:${n}`, server };
}

const ENDINGS = [
  { how: 'SIGTERM', end: (app) => process.kill(app.pid, 'SIGTERM'), exit: { code: 0, signal: null } },
  { how: 'SIGINT', end: (app) => process.kill(app.pid, 'SIGINT'), exit: { code: 0, signal: null } },
  { how: 'SIGHUP', end: (app) => process.kill(app.pid, 'SIGHUP'), exit: { code: 0, signal: null } },
  // An abort, as a failed check ends a program. (A SIGSEGV sent from outside
  // is no crash: the web engine's handler takes it for a fault of its own.)
  { how: 'a crash', end: (app) => process.kill(app.pid, 'SIGABRT'), exit: { code: null, signal: 'SIGABRT' } },
  { how: 'SIGKILL', end: (app) => process.kill(app.pid, 'SIGKILL'), exit: { code: null, signal: 'SIGKILL' } },
  { how: 'the display going away', display: true, end: (app, display) => display.server.kill('SIGKILL'), exit: { code: 1, signal: null } },
];

for (const { how, display: ownDisplay, end, exit } of ENDINGS) {
  test(`native mode, ended by ${how}: the backend and its group end too`, { skip, timeout: 3 * PATIENCE }, async () => {
    await expectServicePortsFree();
    const reports = await startReportServer();
    const display = ownDisplay ? await startDisplay() : null;
    try {
      const env = { TESSELLANE_DEMO_REPORT_URL: reports.url, ...(display ? { DISPLAY: display.name } : {}) };
      const app = await startProgram(exe, { env });
      watchHome(app.home);
      const backend = await reports.report('server-start');
      await reports.report('page');

      end(app, display);
      assert.deepEqual(await app.exited, exit);
      await expectNothingLeft(app.home);
      assert.ok(!alive(backend.pid));
      assert.ok(!(await portOpen(4370)), 'port 4370 is free again');
    } finally {
      display?.server.kill('SIGKILL');
    }
  });
}

// The WSL services run "pnpm dev" in sessions of their own; their records
// lead the program's guards to them when the program is killed.
test('WSL mode, killed: both services and their sessions end, and their records go', { skip, timeout: 3 * PATIENCE }, async () => {
  await expectServicePortsFree();
  const reports = await startReportServer();
  const home = await makeHome();
  await layOutWslCheckout(home, installDir);
  const configFolder = path.join(home.config, 'dev.mirolde.tessellane');
  await fsp.mkdir(configFolder, { recursive: true });
  await fsp.writeFile(path.join(configFolder, 'backend-mode.txt'), 'wsl');
  const app = await startProgram(exe, { home, env: { TESSELLANE_DEMO_REPORT_URL: reports.url } });
  watchHome(app.home);
  await reports.report('server-start', 1);
  const page = await reports.report('page');
  assert.equal(page.href, 'http://127.0.0.1:5180/');
  const pidFiles = ['backend', 'ui'].map((name) => path.join(home.runtime, `tessellane-desktop-${name}.pid`));
  for (const file of pidFiles) assert.ok(fs.existsSync(file), file);

  process.kill(app.pid, 'SIGKILL');
  await app.exited;
  await expectNothingLeft(app.home);
  for (const file of pidFiles) await waitFor(() => !fs.existsSync(file), { what: `${file} removed` });
  for (const started of reports.all('server-start')) assert.ok(!alive(started.pid), `service ${started.port}`);
});
