// The backend supervisor in the real program: the native demo backend starts
// with its arguments, folder and environment, the main window reaches the web
// app, a killed backend comes back, and nothing the program started outlives
// it, after "quit" or a switch to WSL mode (on this host WSL scripts run
// through bash, with a fake pnpm that serves the demo page).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { makeHome, startProgram, programInstances, waitFor, startTray, quitFromTray } from './lib/harness.mjs';
import {
  startReportServer, alive, watchHome, expectServicePortsFree, expectNothingLeft, layOutWslCheckout,
} from './lib/backend.mjs';

const exe = process.env.TESS_BACKEND_PROGRAM;
const installDir = exe ? path.dirname(exe) : '';
const demoServer = path.join(installDir, 'backend', 'server.mjs');

test('native mode: starts the backend, shows the web app, restarts a killed backend, stops it on quit',
  { skip: !exe && 'TESS_BACKEND_PROGRAM not set' }, async () => {
    await expectServicePortsFree();
    const reports = await startReportServer((name, value, index) => (name === 'page' && index === 1 ? { action: 'quit' } : {}));
    const app = await startProgram(exe, { env: { TESSELLANE_DEMO_REPORT_URL: reports.url } });
    watchHome(app.home);

    const first = await reports.report('server-start');
    assert.deepEqual(first.argv, [demoServer]);
    assert.equal(first.cwd, path.join(installDir, 'backend'));
    assert.equal(first.port, '4370');
    assert.equal(first.appDir, path.join(installDir, 'app'));
    assert.ok(first.path.startsWith(`${path.join(installDir, 'runtime')}:`), first.path);

    const page = await reports.report('page');
    assert.equal(page.href, 'http://127.0.0.1:4370/');
    assert.deepEqual(page.backendMode, { mode: 'windows', windowsAvailable: true, wslAvailable: true });
    const log = await fsp.readFile(path.join(app.home.runtime, 'tessellane-backend.log'), 'utf8');
    assert.match(log, /escucha en http:\/\/127\.0\.0\.1:4370/);

    // The supervisor notices the closed port and starts the backend again,
    // then sends the main window back to the web app.
    process.kill(first.pid, 'SIGKILL');
    const second = await reports.report('server-start', 1);
    assert.notEqual(second.pid, first.pid);
    const reloaded = await reports.report('page', 1);
    assert.equal(reloaded.href, 'http://127.0.0.1:4370/');

    // The page asked to quit: the program ends with 0 and takes its backend along.
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.ok(!alive(second.pid));
    await expectNothingLeft(app.home);
  });

test('"Salir" in the tray menu ends the program and its backend',
  { skip: !exe && 'TESS_BACKEND_PROGRAM not set' }, async () => {
    await startTray();
    await expectServicePortsFree();
    const reports = await startReportServer();
    const app = await startProgram(exe, { env: { TESSELLANE_DEMO_REPORT_URL: reports.url } });
    watchHome(app.home);
    const backend = await reports.report('server-start');
    await reports.report('page');

    await quitFromTray();

    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.ok(!alive(backend.pid));
    await expectNothingLeft(app.home);
  });

test('switching to WSL mode writes the file (through the link the user keeps it by), stops the native backend and restarts into WSL mode',
  { skip: !exe && 'TESS_BACKEND_PROGRAM not set' }, async () => {
    await expectServicePortsFree();
    let pages = 0;
    let allowQuit;
    const quitAllowed = new Promise((resolve) => { allowQuit = resolve; });
    const reports = await startReportServer((name) => {
      if (name !== 'page') return {};
      pages += 1;
      return pages === 1 ? { action: 'setBackendMode', mode: 'wsl' } : quitAllowed.then(() => ({ action: 'quit' }));
    });
    // backend-mode.txt is kept with the user's dotfiles and linked in.
    const home = await makeHome();
    const dotMode = path.join(home.home, 'dotfiles', 'backend-mode.txt');
    await fsp.mkdir(path.dirname(dotMode), { recursive: true });
    await fsp.writeFile(dotMode, 'windows');
    const modeFile = path.join(home.config, 'dev.mirolde.tessellane', 'backend-mode.txt');
    await fsp.mkdir(path.dirname(modeFile), { recursive: true, mode: 0o700 });
    await fsp.symlink(dotMode, modeFile);
    const app = await startProgram(exe, { home, env: { TESSELLANE_DEMO_REPORT_URL: reports.url } });
    watchHome(app.home);

    const checkout = await layOutWslCheckout(app.home, installDir);

    const native = await reports.report('server-start');
    assert.equal(native.port, '4370');
    assert.equal((await reports.report('page')).backendMode.mode, 'windows');

    // The first instance writes the file, stops its backend and restarts.
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.equal(await fsp.readFile(dotMode, 'utf8'), 'wsl');
    assert.ok((await fsp.lstat(modeFile)).isSymbolicLink(), 'the link stays');
    assert.ok(!alive(native.pid));
    assert.equal(reports.all('set-mode').length, 0, 'a successful switch does not answer');

    // The new instance runs both WSL services and shows the user interface's port.
    await reports.report('server-start', 2);
    const ports = reports.all('server-start').slice(1).map((s) => s.port).sort();
    assert.deepEqual(ports, ['4360', '5180']);
    for (const started of reports.all('server-start').slice(1)) {
      assert.equal(started.cwd, path.join(checkout, started.port === '5180' ? 'tessellane-next' : 'tessellane'));
    }
    const wslPage = await reports.report('page', 1);
    assert.equal(wslPage.href, 'http://127.0.0.1:5180/');
    assert.deepEqual(wslPage.backendMode, { mode: 'wsl', windowsAvailable: true, wslAvailable: true });
    assert.equal(programInstances(exe, app.home).length, 1);
    // In the private runtime folder, owner-only.
    const pidFiles = ['backend', 'ui'].map((name) => path.join(app.home.runtime, `tessellane-desktop-${name}.pid`));
    for (const file of pidFiles) assert.equal(fs.statSync(file).mode & 0o777, 0o600, file);

    // Now the page quits: the kill script ends both services' sessions.
    allowQuit();
    await waitFor(() => programInstances(exe, app.home).length === 0, { what: 'the second instance to end' });
    for (const file of pidFiles) assert.ok(!fs.existsSync(file), file);
    await expectNothingLeft(app.home);
  });
