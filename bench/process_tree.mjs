// Readings of a program's process tree for bench/startup.mjs: memory, threads
// and CPU time per process, from /proc, grouped by the part each process
// plays (the program's own UI process, WebKit's web and network processes,
// the backend's node).
import fs from 'node:fs';
import { processTree, run } from '../tests/integration/lib/harness.mjs';

const KiB_PER_MiB = 1024;
let ticksPerSecond;

// One process: PSS and USS (Private_Clean + Private_Dirty) in MiB, its
// threads, and its CPU time (utime + stime) in clock ticks; null once gone.
export function readProcess(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const kib = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');  // from field 3, the state, on
    return {
      pid,
      comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
      pssMiB: kib('Pss') / KiB_PER_MiB,
      ussMiB: (kib('Private_Clean') + kib('Private_Dirty')) / KiB_PER_MiB,
      threads: Number(fields[17]),
      cpuTicks: Number(fields[11]) + Number(fields[12]),
    };
  } catch {
    return null;
  }
}

const treePids = (roots) => [...new Set(roots.flatMap((root) => processTree(root)))];

// Every live process under `roots` (each root included), read once.
export function readTree(roots) {
  return treePids(roots).map(readProcess).filter(Boolean);
}

function socketInodes(pid) {
  const inodes = [];
  try {
    for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
      try {
        const inode = fs.readlinkSync(`/proc/${pid}/fd/${fd}`).match(/^socket:\[(\d+)\]$/)?.[1];
        if (inode) inodes.push(inode);
      } catch {}
    }
  } catch {}
  return inodes;
}

// Whether a WebKit network process under `roots` holds an established
// connection to `port` on this host: a page of the tree has asked for it.
export function networkProcessConnectedTo(roots, port) {
  const sockets = new Set();
  for (const pid of treePids(roots)) {
    let comm = '';
    try { comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8'); } catch {}
    if (comm.startsWith('WebKitNetworkP')) for (const inode of socketInodes(pid)) sockets.add(inode);
  }
  if (sockets.size === 0) return false;
  const remotePort = `:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try { text = fs.readFileSync(table, 'utf8'); } catch {}
    for (const line of text.split('\n').slice(1)) {
      // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
      const fields = line.trim().split(/\s+/);
      if (fields[2]?.endsWith(remotePort) && fields[3] === '01' && sockets.has(fields[9])) return true;
    }
  }
  return false;
}

export function roleOf(reading, uiPid) {
  if (reading.pid === uiPid) return 'UI process';
  if (reading.comm.startsWith('WebKitWebProces')) return 'web process';
  if (reading.comm.startsWith('WebKitNetworkP')) return 'network process';
  if (reading.comm === 'node') return 'node (backend)';
  if (reading.comm === 'service-guard') return 'service guard';
  return reading.comm;
}

// Sums of the readings per role and for the whole tree:
// { role: { count, pssMiB, ussMiB, threads, cpuSPerMin? } }; the whole tree is 'tree'.
export function byRole(readings, uiPid) {
  const sums = {};
  const add = (role, reading) => {
    const sum = (sums[role] ??= { count: 0, pssMiB: 0, ussMiB: 0, threads: 0, cpuSPerMin: 0 });
    sum.count += 1;
    for (const key of ['pssMiB', 'ussMiB', 'threads', 'cpuSPerMin']) sum[key] += reading[key] ?? 0;
  };
  for (const reading of readings) {
    add(roleOf(reading, uiPid), reading);
    add('tree', reading);
  }
  return sums;
}

const sleep = (seconds) => new Promise((resolve) => setTimeout(resolve, seconds * 1000));

// Reads the tree after `seconds`, each reading with the CPU seconds per
// minute it spent in them, the first `settle` seconds left out (a process
// born meanwhile counts from its start).
export async function readTreeAfterRest(roots, seconds, settle) {
  ticksPerSecond ??= Number(await run('getconf', ['CLK_TCK']));
  await sleep(settle);
  const before = new Map(readTree(roots).map((reading) => [reading.pid, reading.cpuTicks]));
  const start = performance.now();
  await sleep(seconds - settle);
  const minutes = (performance.now() - start) / 60000;
  return readTree(roots).map((reading) => ({
    ...reading,
    cpuSPerMin: (reading.cpuTicks - (before.get(reading.pid) ?? 0)) / ticksPerSecond / minutes,
  }));
}
