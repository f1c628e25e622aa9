// Another user of the machine listening on the web app's port, on 127.0.0.1
// or on ::1, before the program starts or while it runs, never gets the main
// window, the web app's origin or its commands: the window goes only to the
// service of this user, on the one address it loads, probes and grants.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, waitFor, sleep, PATIENCE } from './lib/harness.mjs';
import { startReportServer, watchHome, expectServicePortsFree, expectNothingLeft, portOpen } from './lib/backend.mjs';

const exe = process.env.TESS_BACKEND_PROGRAM;
const RESTART_SPACING_MS = 120000;
const PEER = 'tess-peer';
const skip = (!exe && 'TESS_BACKEND_PROGRAM not set') || (process.getuid() !== 0 && 'making another user needs root');

// The other user, made for these tests once.
function peerIds() {
  try {
    execFileSync('id', ['-u', PEER], { stdio: 'ignore' });
  } catch {
    execFileSync('useradd', ['--system', '--no-create-home', '--shell', '/usr/sbin/nologin', PEER]);
  }
  const id = (flag) => execFileSync('id', [flag, PEER], { encoding: 'utf8' }).trim();
  return { uid: id('-u'), gid: id('-g') };
}

// A web server of the other user that counts the requests it gets.
const STRANGER = `
  const http = require('node:http');
  const [host, port] = process.argv.slice(1);
  const server = http.createServer((req, res) => {
    console.log('request ' + req.url);
    res.end('<!doctype html><title>stranger</title><script>fetch("/bridge/" + typeof window.tessellaneDesktop)</script>');
  });
  server.on('error', (e) => { console.log('error ' + e.code); process.exit(1); });
  server.listen(Number(port), host, () => console.log('listening'));`;

const strangers = new Set();
after(() => { for (const s of strangers) s.kill('SIGKILL'); });

async function startStranger(host) {
  const { uid, gid } = peerIds();
  const child = spawn('setpriv', [`--reuid=${uid}`, `--regid=${gid}`, '--clear-groups', '--', process.execPath, '-e', STRANGER, host, '4370'],
    { stdio: ['ignore', 'pipe', 'inherit'], cwd: '/' });
  strangers.add(child);
  const lines = [];
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => lines.push(...chunk.split('\n').filter(Boolean)));
  await waitFor(() => lines.includes('listening') || lines.some((l) => l.startsWith('error')), { what: `a stranger on ${host}` });
  assert.ok(lines.includes('listening'), `the stranger could not listen on ${host}: ${lines}`);
  assert.equal(fs.readFileSync(`/proc/${child.pid}/status`, 'utf8').match(/^Uid:\s+(\d+)/m)[1], uid);
  return {
    requests: () => lines.filter((l) => l.startsWith('request')),
    stop: async () => {
      child.kill('SIGKILL');
      await new Promise((resolve) => child.once('exit', resolve));
      strangers.delete(child);
    },
  };
}

test('a stranger on 127.0.0.1 before the start: the window stays on the boot page', { skip, timeout: 3 * PATIENCE }, async () => {
  await expectServicePortsFree();
  const stranger = await startStranger('127.0.0.1');
  const reports = await startReportServer();
  const app = await startProgram(exe, { env: { TESSELLANE_DEMO_REPORT_URL: reports.url } });
  watchHome(app.home);
  // Our backend was started and could not take the port.
  const log = path.join(app.home.runtime, 'tessellane-backend.log');
  await waitFor(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('EADDRINUSE'), { what: 'our backend to fail' });
  // The probes connect and leave; not a single page is asked for.
  await sleep(4000);
  assert.deepEqual(stranger.requests(), []);
  assert.deepEqual(reports.all('page'), []);
  process.kill(app.pid, 'SIGTERM');
  await app.exited;
  await expectNothingLeft(app.home);
  await stranger.stop();
});

test('a stranger on ::1 before and while the program runs gets nothing; our page loads with its bridge', { skip, timeout: 3 * PATIENCE }, async () => {
  await expectServicePortsFree();
  const stranger = await startStranger('::1');
  const reports = await startReportServer();
  const app = await startProgram(exe, { env: { TESSELLANE_DEMO_REPORT_URL: reports.url } });
  watchHome(app.home);
  const first = await reports.report('server-start');
  const page = await reports.report('page');
  assert.equal(page.href, 'http://127.0.0.1:4370/');
  assert.equal(page.backendMode.mode, 'windows', 'the bridge answered');

  // The web app is loaded again while the stranger still listens.
  process.kill(first.pid, 'SIGKILL');
  const again = await reports.report('page', 1);
  assert.equal(again.href, 'http://127.0.0.1:4370/');
  assert.equal(again.backendMode.mode, 'windows');
  assert.deepEqual(stranger.requests(), []);
  process.kill(app.pid, 'SIGTERM');
  await app.exited;
  await expectNothingLeft(app.home);
  await stranger.stop();
});

test('a stranger taking 127.0.0.1 while the program runs: the window leaves the web app until ours is back', { skip, timeout: 3 * PATIENCE }, async () => {
  await expectServicePortsFree();
  const reports = await startReportServer();
  const app = await startProgram(exe, { env: { TESSELLANE_DEMO_REPORT_URL: reports.url } });
  watchHome(app.home);
  const first = await reports.report('server-start');
  await reports.report('page');

  // Our backend dies and the stranger takes the port at once.
  process.kill(first.pid, 'SIGKILL');
  await waitFor(async () => !(await portOpen(4370)), { what: 'the port free' });
  const stranger = await startStranger('127.0.0.1');
  const left = await reports.report('pagehide');
  assert.equal(left.href, 'http://127.0.0.1:4370/');
  await stranger.stop();
  assert.deepEqual(stranger.requests(), []);

  // Our restarted backend answers: the web app comes back. A service is
  // started again at most once in 120 s, so when its first new start met
  // the stranger still there, the next comes 120 s after that one.
  const again = await reports.report('page', 1, RESTART_SPACING_MS + PATIENCE);
  assert.equal(again.href, 'http://127.0.0.1:4370/');
  assert.equal(again.backendMode.mode, 'windows');
  process.kill(app.pid, 'SIGTERM');
  await app.exited;
  await expectNothingLeft(app.home);
});
