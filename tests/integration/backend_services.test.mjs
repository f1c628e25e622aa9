// The backend supervisor in the real program: the native demo backend starts
// with its arguments, folder and environment, the main window reaches the web
// app, a killed backend comes back, and nothing the program started outlives
// it, after "quit" or a switch to WSL mode (on this host WSL scripts run
// through bash, with a fake pnpm that serves the demo page).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { cleanup, startProgram, programInstances, waitFor, startTray, quitFromTray } from './lib/harness.mjs';

const exe = process.env.TESS_BACKEND_PROGRAM;
const installDir = exe ? path.dirname(exe) : '';
const demoServer = path.join(installDir, 'backend', 'server.mjs');

// Receives the demo's reports and answers each with what `decide` returns, or
// what the promise it returns resolves to ({action: ...} tells the page what
// to do next).
async function startReportServer(decide = () => ({})) {
  const reports = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', async () => {
      const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.replace(/^\/report\//, ''));
      let value;
      try { value = JSON.parse(body); } catch { value = body; }
      reports.push({ name, value });
      const answer = decide(name, value, reports.filter((r) => r.name === name).length - 1) ?? {};
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(await answer));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  after(() => { server.closeAllConnections(); server.close(); });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    all: (name) => reports.filter((r) => r.name === name).map((r) => r.value),
    // The `index`-th report under `name`.
    report: (name, index = 0, timeout = 60000) => waitFor(() => reports.filter((r) => r.name === name)[index]?.value,
      { timeout, what: `report ${name} #${index}` }),
  };
}

function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Every live process that inherited this test's private runtime folder: the
// program, its web views, and every service it started, whatever their group.
function processesOf(home) {
  const mark = `XDG_RUNTIME_DIR=${home.runtime}`;
  return fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number).filter((pid) => {
    if (pid === process.pid || !alive(pid)) return false;
    try {
      return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(mark);
    } catch {
      return false;
    }
  });
}

// Clean-up of a failed test: the services live outside the program's group.
const homes = [];
after(async () => {
  await cleanup();
  for (const home of homes) for (const pid of processesOf(home)) { try { process.kill(pid, 'SIGKILL'); } catch {} }
});

// The services' ports must be free, or the supervisor would see them open
// and start nothing.
async function expectServicePortsFree() {
  for (const port of [4360, 4370, 5180]) {
    const open = await new Promise((resolve) => {
      const socket = net.connect({ host: '127.0.0.1', port }, () => { socket.destroy(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    assert.ok(!open, `port ${port} is already in use on 127.0.0.1`);
  }
}

async function expectNothingLeft(home) {
  await waitFor(() => processesOf(home).length === 0, { timeout: 15000, what: 'every started process to end' })
    .catch(() => assert.fail(`still running: ${processesOf(home).map((pid) => {
      try { return `${pid} ${fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ')}`; } catch { return pid; }
    }).join('; ')}`));
}

test('native mode: starts the backend, shows the web app, restarts a killed backend, stops it on quit',
  { skip: !exe && 'TESS_BACKEND_PROGRAM not set', timeout: 150000 }, async () => {
    await expectServicePortsFree();
    const reports = await startReportServer((name, value, index) => (name === 'page' && index === 1 ? { action: 'quit' } : {}));
    const app = await startProgram(exe, { env: { TESSELLANE_DEMO_REPORT_URL: reports.url } });
    homes.push(app.home);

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
    const second = await reports.report('server-start', 1, 60000);
    assert.notEqual(second.pid, first.pid);
    const reloaded = await reports.report('page', 1, 30000);
    assert.equal(reloaded.href, 'http://127.0.0.1:4370/');

    // The page asked to quit: the program ends with 0 and takes its backend along.
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.ok(!alive(second.pid));
    await expectNothingLeft(app.home);
  });

test('"Salir" in the tray menu ends the program and its backend',
  { skip: !exe && 'TESS_BACKEND_PROGRAM not set', timeout: 90000 }, async () => {
    await startTray();
    await expectServicePortsFree();
    const reports = await startReportServer();
    const app = await startProgram(exe, { env: { TESSELLANE_DEMO_REPORT_URL: reports.url } });
    homes.push(app.home);
    const backend = await reports.report('server-start');
    await reports.report('page');

    await quitFromTray();

    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.ok(!alive(backend.pid));
    await expectNothingLeft(app.home);
  });

test('switching to WSL mode writes the file, stops the native backend and restarts into WSL mode',
  { skip: !exe && 'TESS_BACKEND_PROGRAM not set', timeout: 150000 }, async () => {
    await expectServicePortsFree();
    let pages = 0;
    let allowQuit;
    const quitAllowed = new Promise((resolve) => { allowQuit = resolve; });
    const reports = await startReportServer((name) => {
      if (name !== 'page') return {};
      pages += 1;
      return pages === 1 ? { action: 'setBackendMode', mode: 'wsl' } : quitAllowed.then(() => ({ action: 'quit' }));
    });
    const app = await startProgram(exe, { env: { TESSELLANE_DEMO_REPORT_URL: reports.url } });
    homes.push(app.home);

    // The WSL checkout inside the private home, with a pnpm that serves the
    // demo page on the service's port.
    const checkout = path.join(app.home.home, 'root/personal/brimwold/packages');
    await fsp.mkdir(path.join(checkout, 'tessellane'), { recursive: true });
    await fsp.mkdir(path.join(checkout, 'tessellane-next'), { recursive: true });
    const pnpm = path.join(app.home.home, '.local/share/pnpm/pnpm');
    await fsp.mkdir(path.dirname(pnpm), { recursive: true });
    await fsp.writeFile(pnpm, [
      '#!/bin/sh',
      '[ "$1" = dev ] || exit 2',
      'case "$PWD" in *-next) port=5180 ;; *) port=4360 ;; esac',
      `ZIRT_TESSELLANE_PORT=$port ZIRT_TESSELLANE_APP_DIR='${path.join(installDir, 'app')}' exec node '${demoServer}'`,
      '',
    ].join('\n'), { mode: 0o755 });

    const native = await reports.report('server-start');
    assert.equal(native.port, '4370');
    assert.equal((await reports.report('page')).backendMode.mode, 'windows');

    // The first instance writes the file, stops its backend and restarts.
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.equal(await fsp.readFile(path.join(app.home.config, 'dev.mirolde.tessellane', 'backend-mode.txt'), 'utf8'), 'wsl');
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
    await waitFor(() => programInstances(exe, app.home).length === 0, { timeout: 15000, what: 'the second instance to end' });
    for (const file of pidFiles) assert.ok(!fs.existsSync(file), file);
    await expectNothingLeft(app.home);
  });
