// Start-up, memory and CPU benchmark of the program against a minimal
// WebKitGTK program (bench/raw_webkit.c) showing the same pages. Run it under
// a display, in a private network namespace (it uses port 4370), e.g.:
//   unshare --net bash -c 'ip link set lo up; taskset -c 4-7 \
//     bash scripts/with-display.sh node bench/startup.mjs build'
// Options: --runs N (runs per side and background, default 5), --rest S
// (seconds at rest in part two, default 60), --part 1|2 (only that part).
// Every figure is the median of the runs; memory is in MiB, from
// /proc/PID/smaps_rollup summed over the whole process tree (the program,
// its WebKit web and network processes, the backend's node): PSS, and USS
// (Private_Clean + Private_Dirty, what the process alone holds). PSS shares
// each page among all processes that map it, other programs' included (the
// bench is itself a node process, like the backend): USS is the steadier one.
//
// Part one, start-up on the same page: the boot page with each background
// pinned (?fondo=letras, ?fondo=templo), shown by the shell's fixture program
// (tests/shell_fixture, on tessellane://pages/) and by raw_webkit serving the
// same files of ui/ on a scheme of its own (raw://pages/), runs alternating.
//   exec to first paint: from exec to the page's load event plus two
//     animation frames, as reported on the program's standard output;
//   PSS, USS: the process tree one second after that first paint;
//   invoke round trip: the mean of 10,000 sequential page-to-native calls
//     and their answers, each awaited before the next (window.__shell.invoke
//     on the shell, a script message handler with reply on raw_webkit; both
//     answer a call with what it carried). A mean, not a median of batches:
//     the page's clock counts whole milliseconds, and on the animated
//     background the frames drawn meanwhile fall into some batches only.
//   The sides run one after another in each round, in alternating order; a
//   ratio is the median of the rounds' ratios, as this kind of machine's
//   speed drifts from one minute to the next.
// In both parts raw_webkit runs twice: as WebKitGTK comes (it composites,
// in software where there is no GPU) and with compositing off, as the
// program renders when it finds no GPU (--no-compositing).
//
// Part two, the program at rest: build/app-run/tessellane-desktop as users
// run it (private HOME and XDG folders, the demo backend laid out beside it),
// untouched: its boot page picks its background at random as it does for
// users, and the page it rests on is the web app the demo backend serves, the
// same page on both sides. From the moment its main window asks for the web
// app on http://127.0.0.1:4370 (its WebKit network process connects to the
// backend), it rests --rest seconds; then per process role: PSS, USS, threads and CPU time
// (utime + stime) per minute of rest, counted after its first 10 s (or half,
// if shorter), while the page loads.
// Then one screenshot arrives in ~/Pictures/Screenshots (a shot of the screen,
// written elsewhere and renamed in): the time from the rename until the quick
// window is viewable (a proxy of the card's first paint), and the tree's
// memory once the card has left, the window has hidden again and the program
// has given it back (about 30 s later), with what a quick window's web
// process still holds then. The baseline is raw_webkit at the
// same window size on the same web app page (without the program's bridge
// the page shows its notice instead), served by the same demo backend
// (started here), whose node counts on both sides.
import fsp from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import {
  ROOT, makeHome, startProgram, processTree, windowsNamed, windowGeometry, screenshot, waitFor, sleep, cleanup,
} from '../tests/integration/lib/harness.mjs';
import { byRole, networkProcessConnectedTo, readTree, readTreeAfterRest } from './process_tree.mjs';

const { values: options, positionals } = parseArgs({
  options: { runs: { type: 'string', default: '5' }, rest: { type: 'string', default: '60' }, part: { type: 'string' } },
  allowPositionals: true,
});
const BUILD = path.resolve(positionals[0] ?? path.join(ROOT, 'build'));
const RUNS = Number(options.runs);
const REST_S = Number(options.rest);
const PARTS = options.part ? [Number(options.part)] : [1, 2];
if (!(RUNS >= 1) || !(REST_S >= 1) || !PARTS.every((part) => part === 1 || part === 2)) {
  console.error('usage: node bench/startup.mjs [BUILD_DIR] [--runs N] [--rest S] [--part 1|2]');
  process.exit(2);
}

const BACKGROUNDS = ['letras', 'templo'];
const RAW = path.join(BUILD, 'bench/raw_webkit');
const PROGRAM = path.join(BUILD, 'app-run/tessellane-desktop');
const SHELL_FIXTURE = path.join(BUILD, 'tests/shell_fixture');
const APP_PORT = 4370;
const MAIN_WINDOW_SIZE = '1440x920';  // the program's main window
const QUICK_TITLE = '^Capturas · Tessellane$';
const CALLS = 10000;
// raw_webkit as WebKitGTK comes, and with compositing off.
const RAW_SIDES = [{ name: 'raw', flags: [] }, { name: 'raw-nocomp', flags: ['--no-compositing'] }];
const RAW_NAMES = RAW_SIDES.map(({ name }) => name);
const SETTLE_S = Math.min(10, REST_S / 2);  // the web app's loading, left out of the CPU at rest

// --- helpers ----------------------------------------------------------------------

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Stops a started program, then whatever of its tree outlived it.
async function stop(app) {
  const tree = processTree(app.pid);
  await app.stop();
  for (const pid of tree) try { process.kill(pid, 'SIGKILL'); } catch {}
  await waitFor(() => tree.every((pid) => processTree(pid).length === 0), { timeout: 5000, what: 'the tree ended' });
}

const portOpen = (port) => new Promise((resolve) => {
  const socket = net.connect(port, '127.0.0.1');
  socket.once('connect', () => { socket.destroy(); resolve(true); });
  socket.once('error', () => resolve(false));
});

async function portFree(port) {
  await waitFor(async () => !(await portOpen(port)), { timeout: 10000, what: `port ${port} free` });
}

// Waits until the window under `roots` has asked for the web app; its rest starts then.
async function webAppRequested(roots) {
  await waitFor(() => networkProcessConnectedTo(roots, APP_PORT), { timeout: 60000, what: 'the web app requested' });
}

function printTable(title, header, rows) {
  const width = Math.max(...rows.map(([label]) => label.length), header[0].length) + 2;
  console.log(`\n${title}`);
  const line = ([label, ...cells]) => label.padEnd(width) + cells.map((cell) => String(cell).padStart(17)).join('');
  console.log(line(header));
  for (const row of rows) console.log(line(row));
}

const fixed = (value, digits) => (value === undefined || Number.isNaN(value) ? '-' : value.toFixed(digits));

// --- part one: start-up on the same page ---------------------------------------------

// The page script of both sides; only `report` and `call` differ. It reports
// "painted" after the load event and two animation frames, then times the
// round trips.
const startUpScript = (report, call) => `
  (() => {
    const report = ${report};
    const call = ${call};
    addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
      report('painted');
      setTimeout(async () => {
        const start = performance.now();
        for (let i = 0; i < ${CALLS}; i++) await call();
        report('roundtrip ' + (performance.now() - start) / ${CALLS});
      }, 2000);
    })));
  })();`;

function startUpSides(background) {
  return {
    shell: {
      exe: SHELL_FIXTURE,
      args: [],
      env: {
        TESS_FIXTURE_URL: `tessellane://pages/index.html?fondo=${background}`,
        TESS_FIXTURE_INIT_SCRIPT: startUpScript(
          "(text) => window.__shell.invoke('window_get_state', { report: text })",
          "() => window.__shell.invoke('window_get_state', { bench: 1 })"),
      },
      line: (text) => new RegExp(`^invoke main \\{"report":"${text}"\\}$`),
    },
    ...Object.fromEntries(RAW_SIDES.map(({ name, flags }) => [name, {
      exe: RAW,
      args: [...flags, '--serve', path.join(ROOT, 'ui'), `raw://pages/index.html?fondo=${background}`,
        startUpScript('(text) => webkit.messageHandlers.report.postMessage(text)',
          '() => webkit.messageHandlers.rt.postMessage(1)')],
      env: {},
      line: (text) => new RegExp(`^report ${text}$`),
    }])),
  };
}

async function startUpRun(side) {
  const home = await makeHome();
  const start = performance.now();
  const app = await startProgram(side.exe, { args: side.args, env: side.env, home });
  try {
    await app.waitForLine(side.line('painted'), { timeout: 60000 });
    const paintMs = performance.now() - start;
    await sleep(1000);
    const { tree } = byRole(readTree([app.pid]), app.pid);
    const [, roundTrip] = await app.waitForLine(side.line('roundtrip (.*)'), { timeout: 120000 });
    return { paintMs, pssMiB: tree.pssMiB, ussMiB: tree.ussMiB, roundTripMs: Number(roundTrip) };
  } finally {
    await stop(app);
    await fsp.rm(home.home, { recursive: true, force: true });
  }
}

async function partOne() {
  for (const background of BACKGROUNDS) {
    const sides = startUpSides(background);
    const names = ['shell', ...RAW_NAMES];
    const results = Object.fromEntries(names.map((name) => [name, []]));
    for (let run = 0; run < RUNS; run++) {
      const order = run % 2 ? names : [...names].reverse();
      for (const name of order) results[name].push(await startUpRun(sides[name]));
    }
    const rows = [
      ['exec to first paint (ms)', 'paintMs', 0],
      ['PSS of the process tree (MiB)', 'pssMiB', 1],
      ['USS of the process tree (MiB)', 'ussMiB', 1],
      ['invoke round trip (ms)', 'roundTripMs', 3],
    ].map(([label, key, digits]) => {
      const [shell, ...raws] = names.map((name) => median(results[name].map((r) => r[key])));
      const pairedRatio = (name) => median(results.shell.map((r, run) => r[key] / results[name][run][key]));
      return [label, fixed(shell, digits), ...raws.map((raw) => fixed(raw, digits)),
        ...RAW_NAMES.map((name) => fixed(pairedRatio(name), 2))];
    });
    printTable(`Part one: start-up on the boot page, background "${background}" (medians of ${RUNS} runs per side)`,
      ['measure', 'shell', ...RAW_NAMES, ...RAW_NAMES.map((name) => `shell/${name}`)], rows);
  }
}

// --- part two: the program at rest ---------------------------------------------------------

async function quickWindowShown() {
  const ids = await windowsNamed(QUICK_TITLE);
  const viewable = await Promise.all(ids.map((id) => windowGeometry(id).then((g) => g.viewable, () => false)));
  return viewable.includes(true);
}

// The program from its start to the quick window's hiding; answers the
// readings at rest and after the quick window, and the quick window's delay.
async function programRun() {
  await portFree(APP_PORT);
  const home = await makeHome();
  const shots = path.join(home.pictures, 'Screenshots');
  await fsp.mkdir(shots, { recursive: true });
  const app = await startProgram(PROGRAM, { home });
  try {
    await webAppRequested([app.pid]);
    const rest = await readTreeAfterRest([app.pid], REST_S, SETTLE_S);

    const staging = path.join(home.home, 'shot.png');
    await screenshot(staging);
    const renamed = performance.now();
    await fsp.rename(staging, path.join(shots, 'Captura 1.png'));
    await waitFor(quickWindowShown, { timeout: 20000, interval: 2, what: 'the quick window' });
    const quickMs = performance.now() - renamed;
    await waitFor(async () => !(await quickWindowShown()), { timeout: 40000, interval: 100, what: 'the quick window hidden' });
    await waitFor(async () => (await windowsNamed(QUICK_TITLE)).length === 0, { timeout: 90000, interval: 200, what: 'the quick window given back' });
    await sleep(1000);
    const afterQuick = readTree([app.pid]);

    // The quick window's own web process, if it has one: born after the rest.
    const restPids = new Set(rest.map((reading) => reading.pid));
    const quickWeb = byRole(afterQuick.filter((reading) => !restPids.has(reading.pid)), app.pid)['web process'];
    return { rest: byRole(rest, app.pid), afterQuick: byRole(afterQuick, app.pid), quickWeb, quickMs };
  } finally {
    await stop(app);
    await fsp.rm(home.home, { recursive: true, force: true });
  }
}

// raw_webkit on the web app page, served by the demo backend started here.
async function rawRun(flags) {
  await portFree(APP_PORT);
  const home = await makeHome();
  const backend = await startProgram(process.execPath, {
    home,
    args: [path.join(ROOT, 'demo/backend/server.mjs')],
    env: { ZIRT_TESSELLANE_PORT: String(APP_PORT), ZIRT_TESSELLANE_APP_DIR: path.join(ROOT, 'demo/app') },
  });
  let raw;
  try {
    await waitFor(() => portOpen(APP_PORT), { timeout: 10000, what: 'the demo backend' });
    raw = await startProgram(RAW, { home, args: [...flags, '--size', MAIN_WINDOW_SIZE, `http://127.0.0.1:${APP_PORT}/`] });
    await webAppRequested([raw.pid]);
    return { rest: byRole(await readTreeAfterRest([raw.pid, backend.pid], REST_S, SETTLE_S), raw.pid) };
  } finally {
    if (raw) await stop(raw);
    await stop(backend);
    await fsp.rm(home.home, { recursive: true, force: true });
  }
}

// Rows of one figure per role: the median over runs of each column's runs
// (a role missing from a run counts as 0 there).
function roleRows(columns, figures) {
  const roles = [...new Set(columns.flatMap((runs) => runs.flatMap((sums) => Object.keys(sums))))]
    .filter((role) => role !== 'tree');
  const rows = [];
  for (const role of [...roles.sort(), 'tree']) {
    const count = Math.max(...columns.flatMap((runs) => runs.map((sums) => sums[role]?.count ?? 0)));
    const name = role === 'tree' ? 'whole tree' : count > 1 ? `${role} x${count}` : role;
    figures.forEach(([label, key, digits], i) => {
      rows.push([(i === 0 ? name : '').padEnd(26) + label,
        ...columns.map((runs) => fixed(median(runs.map((sums) => sums[role]?.[key] ?? 0)), digits))]);
    });
  }
  return rows;
}

async function partTwo() {
  const program = [];
  const raw = RAW_SIDES.map(() => []);
  for (let run = 0; run < RUNS; run++) {
    for (const [i, { flags }] of RAW_SIDES.entries()) raw[i].push(await rawRun(flags));
    program.push(await programRun());
  }

  const rawTreePss = raw.map((runs) => median(runs.map((r) => r.rest.tree.pssMiB)));
  const ratios = (label, key) => RAW_NAMES.map((name, i) => [`${label}, program/${name}`,
    fixed(median(program.map((r) => r[key].tree.pssMiB)) / rawTreePss[i], 2)]);
  const figures = [['PSS (MiB)', 'pssMiB', 1], ['USS (MiB)', 'ussMiB', 1], ['threads', 'threads', 0], ['CPU (s/min)', 'cpuSPerMin', 3]];
  printTable(`Part two: the program after ${REST_S} s at rest on the web app (medians of ${RUNS} runs)`,
    ['process'.padEnd(26) + 'figure', 'program', ...RAW_NAMES],
    [
      ...roleRows([program.map((r) => r.rest), ...raw.map((runs) => runs.map((r) => r.rest))], figures),
      ...ratios('tree PSS', 'rest'),
    ]);

  const quickFigure = (pick, digits) => fixed(median(program.map(pick)), digits);
  printTable(`Part two: one screenshot, then the quick window hidden and given back (medians of ${RUNS} runs)`,
    ['measure', 'program'],
    [
      ['rename to quick window viewable (ms)', quickFigure((r) => r.quickMs, 0)],
      ...roleRows([program.map((r) => r.afterQuick)], figures.slice(0, 3)),
      ['tree PSS growth since rest (MiB)', quickFigure((r) => r.afterQuick.tree.pssMiB - r.rest.tree.pssMiB, 1)],
      ['tree USS growth since rest (MiB)', quickFigure((r) => r.afterQuick.tree.ussMiB - r.rest.tree.ussMiB, 1)],
      ["quick window's web process PSS (MiB)", quickFigure((r) => r.quickWeb?.pssMiB ?? 0, 1)],
      ["quick window's web process USS (MiB)", quickFigure((r) => r.quickWeb?.ussMiB ?? 0, 1)],
      ...ratios('tree PSS now', 'afterQuick'),
    ]);
}

// --- main ----------------------------------------------------------------------------

const load = () => os.loadavg().map((value) => value.toFixed(2)).join(' ');
console.log(`build ${BUILD}; ${RUNS} runs; load average at start ${load()} (${os.availableParallelism()} CPUs usable)`);
try {
  if (PARTS.includes(1)) await partOne();
  if (PARTS.includes(2)) await partTwo();
} finally {
  await cleanup();
}
console.log(`\nload average at end ${load()}`);
