// Start-up, memory and bridge benchmark of the shell against a minimal
// WebKitGTK program (bench/raw_webkit.c), run under a display:
//   scripts/with-display.sh node bench/startup.mjs BUILD_DIR [--runs N]
// For each side and run it measures: the time from exec to the first painted
// frame of the boot page (load event, then two animation frames, reported to
// the program's stdout); the PSS of the whole process tree (the program and
// its WebKit web and network processes, from /proc/*/smaps_rollup) one second
// after that; and the median round trip of 10,000 sequential page-to-native
// calls (timed in batches of 100, as the page's clock is coarse). Printed side
// by side with the ratio shell / raw.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = path.resolve(process.argv[2] ?? path.join(ROOT, 'build'));
const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 3;
const CALLS = 10000, BATCH = 100;

// The same page script on both sides; only `report` and `call` differ.
const pageScript = (report, call) => `
  (() => {
    const report = ${report};
    const call = ${call};
    addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
      report('painted');
      setTimeout(async () => {
        const samples = [];
        for (let i = 0; i < ${CALLS / BATCH}; i++) {
          const start = performance.now();
          for (let j = 0; j < ${BATCH}; j++) await call();
          samples.push((performance.now() - start) / ${BATCH});
        }
        samples.sort((a, b) => a - b);
        report('roundtrip ' + samples[samples.length >> 1]);
      }, 2000);
    })));
  })();`;

const sides = {
  shell: {
    command: path.join(build, 'tests/shell_fixture'),
    args: [],
    env: {
      TESS_FIXTURE_URL: 'tessellane://pages/index.html',
      TESS_FIXTURE_INIT_SCRIPT: pageScript(
        "(text) => window.__shell.invoke('window_get_state', { report: text })",
        "() => window.__shell.invoke('window_get_state', { bench: 1 })"),
    },
    parse: (line) => line.match(/^invoke main \{"report":"(.*)"\}$/)?.[1],
  },
  raw: {
    command: path.join(build, 'bench/raw_webkit'),
    args: ['file://' + path.join(ROOT, 'ui/index.html'),
      pageScript("(text) => webkit.messageHandlers.report.postMessage(text)", "() => webkit.messageHandlers.rt.postMessage(1)")],
    env: {},
    parse: (line) => line.match(/^report (.*)$/)?.[1],
  },
};

function descendants(pid) {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  return tree;
}

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      total += Number(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]);
    } catch {}
  }
  return total;
}

function once(side) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tess-bench-'));
  const runtime = path.join(home, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(side.command, side.args, {
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'), XDG_RUNTIME_DIR: runtime, NO_AT_BRIDGE: '1', ...side.env },
      stdio: ['pipe', 'pipe', 'ignore'],
      detached: true,
    });
    const result = {};
    let buffer = '';
    const finish = (error) => {
      clearTimeout(timer);
      try { process.kill(-child.pid, 'SIGKILL'); } catch {}
      fs.rmSync(home, { recursive: true, force: true });
      error ? reject(error) : resolve(result);
    };
    const timer = setTimeout(() => finish(new Error(`${side.command}: no result within 120 s`)), 120000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      let newline;
      while ((newline = buffer.indexOf('\n')) >= 0) {
        const text = side.parse(buffer.slice(0, newline));
        buffer = buffer.slice(newline + 1);
        if (text === 'painted') {
          result.paintMs = Number(process.hrtime.bigint() - start) / 1e6;
          setTimeout(() => { result.pssMiB = pssKiB(descendants(child.pid)) / 1024; }, 1000);
        } else if (text?.startsWith('roundtrip ')) {
          result.roundTripMs = Number(text.slice('roundtrip '.length));
          finish();
        }
      }
    });
    child.on('exit', (code) => finish(new Error(`${side.command} ended with ${code}`)));
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const results = { shell: [], raw: [] };
for (let run = 0; run < RUNS; run++)
  for (const name of ['raw', 'shell']) results[name].push(await once(sides[name]));

const rows = [
  ['exec to first paint (ms)', 'paintMs', 0],
  ['PSS of the process tree (MiB)', 'pssMiB', 1],
  ['median invoke round trip (ms)', 'roundTripMs', 3],
];
console.log(`runs: ${RUNS}; medians`);
console.log('measure'.padEnd(34) + 'shell'.padStart(12) + 'raw'.padStart(12) + 'shell/raw'.padStart(12));
for (const [label, key, digits] of rows) {
  const shell = median(results.shell.map((r) => r[key]));
  const raw = median(results.raw.map((r) => r[key]));
  console.log(label.padEnd(34) + shell.toFixed(digits).padStart(12) + raw.toFixed(digits).padStart(12) + (shell / raw).toFixed(2).padStart(12));
}
