// Helpers of the backend supervisor's integration tests: the demo backend's
// report server, the processes a program started, and the WSL layout.
import { after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { cleanup, waitFor, PATIENCE } from './harness.mjs';

// Receives the demo's reports and answers each with what `decide` returns, or
// what the promise it returns resolves to ({action: ...} tells the page what
// to do next).
export async function startReportServer(decide = () => ({})) {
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
    report: (name, index = 0, timeout = PATIENCE) => waitFor(() => reports.filter((r) => r.name === name)[index]?.value,
      { timeout, what: `report ${name} #${index}` }),
  };
}

export function alive(pid) {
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
export function processesOf(home) {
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
export function watchHome(home) {
  homes.push(home);
}
after(async () => {
  await cleanup();
  for (const home of homes) for (const pid of processesOf(home)) { try { process.kill(pid, 'SIGKILL'); } catch {} }
});

export const portOpen = (port, host = '127.0.0.1') => new Promise((resolve) => {
  const socket = net.connect({ host, port }, () => { socket.destroy(); resolve(true); });
  socket.on('error', () => resolve(false));
});

// The services' ports must be free, or the supervisor would see them open
// and start nothing.
export async function expectServicePortsFree() {
  for (const port of [4360, 4370, 5180]) assert.ok(!(await portOpen(port)), `port ${port} is already in use on 127.0.0.1`);
}

export async function expectNothingLeft(home) {
  await waitFor(() => processesOf(home).length === 0, { what: 'every started process to end' })
    .catch(() => assert.fail(`still running: ${processesOf(home).map((pid) => {
      try { return `${pid} ${fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ')}`; } catch { return pid; }
    }).join('; ')}`));
}

// The WSL checkout inside a private home, with a pnpm that serves the demo
// page on the service's port; answers the checkout's folder.
export async function layOutWslCheckout(home, installDir) {
  const checkout = path.join(home.home, 'root/personal/brimwold/packages');
  await fsp.mkdir(path.join(checkout, 'tessellane'), { recursive: true });
  await fsp.mkdir(path.join(checkout, 'tessellane-next'), { recursive: true });
  const pnpm = path.join(home.home, '.local/share/pnpm/pnpm');
  await fsp.mkdir(path.dirname(pnpm), { recursive: true });
  await fsp.writeFile(pnpm, [
    '#!/bin/sh',
    '[ "$1" = dev ] || exit 2',
    'case "$PWD" in *-next) port=5180 ;; *) port=4360 ;; esac',
    `ZIRT_TESSELLANE_PORT=$port ZIRT_TESSELLANE_APP_DIR='${path.join(installDir, 'app')}' exec node '${path.join(installDir, 'backend', 'server.mjs')}'`,
    '',
  ].join('\n'), { mode: 0o755 });
  return checkout;
}
