// Integration-test harness: runs the real desktop program (or the shell's
// fixture) under the X display that scripts/with-display.sh provides, and
// reads back what a user would see.
//
// How to write an integration test on it
// --------------------------------------
// - A test is a `node --test` file tests/integration/<area>_*.test.mjs,
//   registered by a CMake fragment tests/integration/<area>.cmake with the
//   label "integration"; each file runs on a display and a network of its
//   own (`scripts/with-display.sh --own-network`), so files run side by
//   side. See shell.cmake for the pattern; the fragment passes the
//   program's path in an environment variable.
// - Waits end on what the program, a page or the desktop reports, with
//   PATIENCE as their limit: never a fixed time that a loaded machine could
//   overrun. A fixed pause is only for checking that something does not
//   happen.
// - `const app = await startProgram(exe, { env, args })` starts the program in
//   its own process group with a private HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
//   XDG_RUNTIME_DIR (0700), XDG_CACHE_HOME and a Pictures folder under one
//   temporary folder (`app.home`, also `app.dirs.*`). Standard output and
//   error are captured: `app.stdout`, `app.stderr`, `await app.waitForLine(/re/)`,
//   `await app.exited` ({code, signal}). `app.send(obj)` writes a JSON line to
//   its standard input. `await app.stop()` ends it and everything it started.
//   Start a second instance with the same `home` to share its folders:
//   `startProgram(exe, { home: app.home })`. Every program of one home runs
//   in a mount namespace of that home, where the user's single-instance
//   folders (/run/user/<uid>, /tmp/tessellane-desktop-<uid>) are empty
//   places of its own: programs of one home meet as starts of one user do,
//   and no other test's or run's. `home.lockFolders` are those two folders
//   as seen from here. An `env` value of undefined leaves the variable out.
// - Windows: `await findWindow(name)` (visible windows whose title matches),
//   `windowGeometry(id)`, `windowState(id)` (the _NET_WM_STATE atoms),
//   `activeWindow()`, `isViewable(id)`; save dialogs by their role:
//   `saveDialogs()`, `newSaveDialog(known)`, `answerSaveDialog(id, 'Return' | 'Escape')`.
// - Input: `key('ctrl+alt+w')`, `keyDown/keyUp`, `click(x, y, button)`,
//   `resetInput()` (releases modifiers and buttons, Caps Lock off; call it between tests).
// - Clipboard: `readClipboard('image/png')`, `clipboardTargets()`.
// - Screens: `screenshot(file, windowId?)`.
// - Pages: `const server = await startPageServer({ '/page.html': html })`
//   serves fixture pages on http://127.0.0.1:4370 (the address the built-in
//   permissions admit for "main"); a page reports back with
//   `fetch('/report/<name>', {method: 'POST', body: JSON.stringify(x)})`
//   and the test waits with `await server.report('<name>')`.
// - Processes: `processTree(pid)` lists the program's descendants (with the
//   WebKit web and network processes; `webProcesses(pid)` the web processes
//   alone), `programInstances(exe, home)` the
//   running instances of one executable for one private home.
// - Opening addresses with the system: `const opened = await recordOpenedAddresses(home)`
//   registers in the home's own XDG folders the handler a desktop would run
//   for web and mail addresses, which writes down what it gets; `opened()`
//   lists those addresses so far.
// - The program as installed: `await nativeInstall(exe)` copies it into a
//   temporary folder beside runtime/node (this node), backend/server.mjs (a
//   server that only waits) and app/, and answers the copy's path.
// - Tray: `await startTray()` runs a real X11 notification area (trayer) and
//   waits for it; start it before the program, whose icon docks only into a
//   tray that is already there. `await findTrayIcon()` answers the icon's
//   geometry, `await openTrayMenu()` opens its menu with a right click,
//   `await chooseFromTray(n)` opens it and activates the n-th entry
//   (separators are skipped), `await
//   quitFromTray()` chooses "Salir", the last of the four.
// - `await findMainWindow()` is the id of the program's visible main window.
// - Cards of the quick window: lib/quick.mjs. A card leaves by itself after
//   12 s unless the pointer holds it, so a test clicks only a card it holds:
//   `const { quick } = await holdNewCards(() => makeScreenshot())`, then
//   `clickInQuick(quick, ...EDIT_BUTTON)`.
// - Clean-up: everything started here is stopped by its own PID in
//   `cleanup()`; register it with `after(cleanup)` in each test file.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const execFileP = promisify(execFile);
export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// How long a wait for something the program or the desktop reports may take
// before it counts as never: far above the slowest run seen on a loaded
// two-core machine, so that no test depends on the machine's speed. A wait
// that ends early costs nothing.
export const PATIENCE = 180000;

const started = new Set();  // programs to stop at clean-up
const servers = new Set();
const homes = new Set();  // temporary folders to remove
const helpers = new Set();  // helper processes (the tray) to kill

// Runs a command and answers its standard output (trimmed); throws on failure.
export async function run(command, args, options = {}) {
  const { stdout } = await execFileP(command, args, { encoding: options.encoding ?? 'utf8', maxBuffer: 64 << 20, timeout: options.timeout ?? PATIENCE, env: options.env ?? process.env });
  return typeof stdout === 'string' ? stdout.trim() : stdout;
}

// Polls `probe` until it answers something truthy; throws after `timeout` ms.
export async function waitFor(probe, { timeout = PATIENCE, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}` + (last instanceof Error ? `: ${last.message}` : '') + programsSaid());
    }
    await sleep(interval);
  }
}

// The last lines each running program wrote on its error output: what it
// said of a failure a wait ran into.
function programsSaid() {
  let said = '';
  for (const app of started) {
    const tail = app.stderr.trimEnd().split('\n').slice(-20).join('\n');
    if (tail) said += `\n--- program ${app.pid} said:\n${tail}`;
  }
  return said;
}

// A private set of user folders under one temporary folder.
export async function makeHome() {
  const root = await fsp.mkdtemp(path.join(os.tmpdir(), 'tess-it-'));
  homes.add(root);
  const dirs = {
    home: root,
    config: path.join(root, '.config'),
    data: path.join(root, '.local/share'),
    cache: path.join(root, '.cache'),
    runtime: path.join(root, 'run'),
    pictures: path.join(root, 'Pictures'),
  };
  for (const dir of Object.values(dirs)) await fsp.mkdir(dir, { recursive: true, mode: 0o700 });
  await fsp.chmod(dirs.runtime, 0o700);
  return dirs;
}

function homeEnv(dirs) {
  return {
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    XDG_PICTURES_DIR: dirs.pictures,
  };
}

// The mount namespace of a home's programs (see the header), held by a
// process that sleeps in it; nothing when this system cannot make one (not
// root): the programs then share the machine's folders.
function lockNamespace(dirs) {
  // Starts at the same moment share the one being made.
  dirs.namespace ??= makeLockNamespace(dirs);
  return dirs.namespace;
}

async function makeLockNamespace(dirs) {
  const uid = process.getuid();
  const script = [
    'set -e',
    'mount -t tmpfs -o mode=0755,size=1m tess-run-user /run/user',
    `mkdir -m 0700 /run/user/${uid}`,
    `mkdir -p -m 0700 /tmp/tessellane-desktop-${uid}`,
    `mount -t tmpfs -o mode=0700,size=1m tess-own /tmp/tessellane-desktop-${uid}`,
    'echo ready',
    'exec sleep 1000000',
  ].join('\n');
  const holder = spawn('unshare', ['--mount', '--propagation', 'private', '--', 'sh', '-c', script], { stdio: ['ignore', 'pipe', 'ignore'] });
  helpers.add(holder);
  const ready = await new Promise((resolve) => {
    let out = '';
    holder.stdout.on('data', (chunk) => { out += chunk; if (out.includes('ready')) resolve(true); });
    holder.on('exit', () => resolve(false));
    holder.on('error', () => resolve(false));
  });
  if (!ready) return null;
  const root = `/proc/${holder.pid}/root`;
  dirs.lockFolders = { system: `${root}/run/user/${uid}`, own: `${root}/tmp/tessellane-desktop-${uid}` };
  return holder.pid;
}

// Starts `exe`; see the header for what the answer offers.
export async function startProgram(exe, { args = [], env = {}, home, cwd } = {}) {
  const dirs = home ?? (await makeHome());
  const namespace = await lockNamespace(dirs);
  const workingFolder = cwd ?? dirs.home;
  const environment = Object.fromEntries(Object.entries({ ...process.env, NO_AT_BRIDGE: '1', ...homeEnv(dirs), ...env })
    .filter(([, value]) => value !== undefined));
  // nsenter runs the program in its own process (same id) once inside.
  const [command, commandArgs] = namespace
    ? ['nsenter', [`--mount=/proc/${namespace}/ns/mnt`, `--wd=${workingFolder}`, '--', exe, ...args]]
    : [exe, args];
  const child = spawn(command, commandArgs, {
    cwd: workingFolder,
    env: environment,
    stdio: ['pipe', 'pipe', 'pipe'],
    detached: true,  // its own process group, so clean-up reaches what it starts
  });
  const app = {
    pid: child.pid,
    home: dirs,
    dirs,
    child,
    stdout: '',
    stderr: '',
    lines: [],
    exited: null,
    exitStatus: null,
  };
  const waiters = new Set();
  let partial = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    app.stdout += chunk;
    partial += chunk;
    let newline;
    while ((newline = partial.indexOf('\n')) >= 0) {
      const line = partial.slice(0, newline);
      partial = partial.slice(newline + 1);
      app.lines.push(line);
      for (const waiter of waiters) waiter();
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { app.stderr += chunk; });
  child.stdin.on('error', () => {});
  app.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      app.exitStatus = { code, signal };
      for (const waiter of waiters) waiter();
      resolve(app.exitStatus);
    });
  });
  started.add(app);

  // Resolves with the first captured line (from `from` on) matching `pattern`.
  // `orExit: false` keeps waiting after the process ended (a restarted
  // instance writes to the same output).
  app.waitForLine = (pattern, { timeout = PATIENCE, from = 0, orExit = true } = {}) => new Promise((resolve, reject) => {
    const check = () => {
      for (let i = from; i < app.lines.length; i++) {
        const match = app.lines[i].match(pattern);
        if (match) { done(); resolve(match); return true; }
      }
      if (app.exitStatus && orExit) { done(); reject(new Error(`program ended (${JSON.stringify(app.exitStatus)}) before ${pattern}\n${app.stderr.slice(-2000)}`)); return true; }
      return false;
    };
    const timer = setTimeout(() => { done(); reject(new Error(`timed out waiting for ${pattern}; output:\n${app.stdout.slice(-2000)}\n${app.stderr.slice(-2000)}`)); }, timeout);
    const done = () => { clearTimeout(timer); waiters.delete(check); };
    if (!check()) waiters.add(check);
  });
  // Lines matching `pattern` so far.
  app.matching = (pattern) => app.lines.filter((line) => pattern.test(line));
  app.send = (message) => child.stdin.write(JSON.stringify(message) + '\n');
  let nextId = 1;
  // Sends a control request (the shell fixture's protocol) and waits for its
  // "reply <rid> <json>" line.
  app.request = async (message, options) => {
    const id = nextId++;
    const from = app.lines.length;
    app.send({ ...message, rid: id });
    const match = await app.waitForLine(new RegExp(`^reply ${id} (.*)$`), { ...options, from });
    return JSON.parse(match[1]);
  };
  app.stop = async () => {
    await stopGroup(child.pid, app.exited);
    started.delete(app);
  };
  return app;
}

// Waits for `promise`, or `ms` at most; the timer goes with the wait, so it
// keeps nothing running once the promise has settled.
function atMost(promise, ms) {
  let timer;
  const limit = new Promise((resolve) => { timer = setTimeout(resolve, ms); });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function alive(pid) {
  try { process.kill(pid, 0); return true; } catch { return false; }
}

// Stops a process group: SIGTERM, then SIGKILL for whatever outlives the
// leader by a moment (helpers such as the accessibility bus ignore SIGTERM).
async function stopGroup(pgid, exited) {
  if (groupMembers(pgid).length === 0) return;
  try { process.kill(-pgid, 'SIGTERM'); } catch {}
  if (exited) await atMost(exited, 5000);
  const end = Date.now() + 500;
  while (Date.now() < end && groupMembers(pgid).length > 0) await sleep(50);
  try { process.kill(-pgid, 'SIGKILL'); } catch {}
  if (exited) await atMost(exited, 2000);
}

function readStat(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { pid, state: rest[0], ppid: Number(rest[1]), pgid: Number(rest[2]) };
  } catch {
    return null;
  }
}

function allProcesses() {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map((name) => readStat(Number(name))).filter((s) => s && s.state !== 'Z');
}

// The live members of a process group.
export function groupMembers(pgid) {
  return allProcesses().filter((p) => p.pgid === pgid).map((p) => p.pid);
}

// `pid` and all its live descendants (the WebKit web and network processes among them).
export function processTree(pid) {
  const all = allProcesses();
  const tree = [pid].filter(alive);
  for (let i = 0; i < tree.length; i++)
    for (const p of all) if (p.ppid === tree[i] && !tree.includes(p.pid)) tree.push(p.pid);
  return tree;
}

// The WebKit web processes among `pid`'s descendants.
export function webProcesses(pid) {
  return processTree(pid).filter((p) => {
    try { return fs.readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces'); } catch { return false; }
  });
}

function environOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  } catch {
    return [];
  }
}

// Running processes of `exe` (compared by resolved path) started with `home`'s
// runtime folder: the instances of one test's program, wherever they came from.
export function programInstances(exe, home) {
  const real = fs.realpathSync(exe);
  return allProcesses().filter((p) => {
    try {
      if (fs.readlinkSync(`/proc/${p.pid}/exe`) !== real) return false;
    } catch {
      return false;
    }
    return !home || environOf(p.pid).includes(`XDG_RUNTIME_DIR=${home.runtime}`);
  }).map((p) => p.pid);
}

// Stops an instance found by `programInstances` (not started by startProgram).
export async function stopPid(pid) {
  try { process.kill(pid, 'SIGTERM'); } catch { return; }
  await waitFor(() => !alive(pid) || readStat(pid)?.state === 'Z', { timeout: 3000 }).catch(() => {
    try { process.kill(pid, 'SIGKILL'); } catch {}
  });
}

// --- windows --------------------------------------------------------------------

// The id of the first visible window whose title matches `name` (a regular expression text).
export async function findWindow(name, { timeout = PATIENCE } = {}) {
  return waitFor(async () => (await run('xdotool', ['search', '--onlyvisible', '--name', name]).catch(() => '')).split('\n')[0],
    { timeout, what: `window ${name}` });
}

// All windows (visible or not) whose title matches `name`.
export async function windowsNamed(name) {
  const out = await run('xdotool', ['search', '--name', name]).catch(() => '');
  return out ? out.split('\n') : [];
}

// Position (root coordinates of the client area) and size of a window.
export async function windowGeometry(id) {
  const out = await run('xwininfo', ['-id', String(id)]);
  const field = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height'), viewable: /Map State: IsViewable/.test(out) };
}

export async function isViewable(id) {
  return (await windowGeometry(id)).viewable;
}

// The window manager's state atoms: e.g. ['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_HIDDEN'].
export async function windowState(id) {
  const out = await run('xprop', ['-id', String(id), '_NET_WM_STATE']);
  return out.includes('=') ? out.split('=')[1].split(',').map((s) => s.trim()) : [];
}

// An X property of a window as xprop prints it (after "=").
export async function windowProperty(id, name) {
  const out = await run('xprop', ['-id', String(id), name]);
  return out.includes('=') ? out.slice(out.indexOf('=') + 1).trim() : (out.includes(':') ? out.slice(out.indexOf(':') + 1).trim() : null);
}

// The visible save dialogs (GTK file choosers, which carry no title), by their window role.
export async function saveDialogs() {
  const ids = (await run('xdotool', ['search', '--onlyvisible', '--classname', '.']).catch(() => '')).split('\n').filter(Boolean);
  const found = [];
  for (const id of ids)
    if (/"GtkFileChooserDialog"/.test(await run('xprop', ['-id', id, 'WM_WINDOW_ROLE']).catch(() => ''))) found.push(id);
  return found;
}

// Waits for a save dialog that is not among `known` and answers its id.
export async function newSaveDialog(known = [], { timeout = PATIENCE } = {}) {
  return waitFor(async () => (await saveDialogs()).find((id) => !known.includes(id)), { timeout, what: 'a save dialog' });
}

// Answers a save dialog with a key: Return accepts, Escape cancels.
export async function answerSaveDialog(id, keyName) {
  await run('xdotool', ['windowactivate', '--sync', id]).catch(() => {});
  await run('xdotool', ['windowfocus', '--sync', id]);
  await waitFor(async () => (await activeWindow()) === id, { what: 'the save dialog active' });
  await run('xdotool', ['key', keyName]);
}

// Answers once the window manager has handled every request sent to it
// before the call (a maximise, a minimise), and leaves `windowId` active. The
// window manager takes requests in order, and an activation it has carried
// out shows on the root window: activating another window and then
// `windowId` again is a barrier behind what came earlier.
export async function windowManagerCaughtUp(windowId) {
  if (!barrier) {
    barrier = spawn('xmessage', ['-name', 'tess-barrier', '-geometry', '+0+0', 'barrier'], { stdio: 'ignore' });
    helpers.add(barrier);
  }
  const other = await waitFor(async () => (await run('xdotool', ['search', '--onlyvisible', '--classname', '^tess-barrier$']).catch(() => '')).split('\n')[0],
    { what: 'the barrier window' });
  await run('xdotool', ['windowactivate', '--sync', other]);
  await run('xdotool', ['windowactivate', '--sync', String(windowId)]);
}
let barrier = null;

export async function activeWindow() {
  return run('xdotool', ['getactivewindow']).catch(() => null);
}

// The program's main window: it shares the title with the tray icon and is the big one.
export async function findMainWindow({ timeout = PATIENCE } = {}) {
  return waitFor(async () => {
    for (const id of await windowsNamed('^Tessellane$')) {
      const g = await windowGeometry(id).catch(() => null);
      if (g && g.viewable && g.width > 200) return id;
    }
    return null;
  }, { what: 'main window', timeout });
}

// --- the system's handler of web and mail addresses ----------------------------------

// See the header. The handler is a desktop entry named the default for those
// schemes in the home's mimeapps.list, as a desktop's settings would.
export async function recordOpenedAddresses(dirs) {
  const log = path.join(dirs.home, 'opened.txt');
  const script = path.join(dirs.home, 'record-opened');
  await fsp.writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  await fsp.mkdir(path.join(dirs.data, 'applications'), { recursive: true });
  await fsp.writeFile(path.join(dirs.data, 'applications', 'tess-record-opened.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Record opened addresses', `Exec=${script} %u`, 'NoDisplay=true',
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;', '',
  ].join('\n'));
  await fsp.writeFile(path.join(dirs.config, 'mimeapps.list'), ['[Default Applications]',
    ...['http', 'https', 'mailto'].map((scheme) => `x-scheme-handler/${scheme}=tess-record-opened.desktop`), ''].join('\n'));
  return () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}

// --- the program as installed and its tray -----------------------------------------

// Copies `program` into a temporary folder laid out as a native install,
// whose backend never serves anything, and answers the copy's path. The
// folder goes at clean-up.
export async function nativeInstall(program) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'tess-install-'));
  homes.add(dir);
  const exe = path.join(dir, 'tessellane-desktop');
  await fsp.copyFile(program, exe);
  await fsp.chmod(exe, 0o755);
  for (const sub of ['runtime', 'backend', 'app']) await fsp.mkdir(path.join(dir, sub));
  await fsp.symlink(process.execPath, path.join(dir, 'runtime', 'node'));
  await fsp.writeFile(path.join(dir, 'backend', 'server.mjs'), 'setInterval(() => {}, 1 << 30);\n');
  return exe;
}

// A real X11 notification area at the top right, killed at clean-up.
export async function startTray() {
  const trayer = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '120', '--heighttype', 'pixel', '--height', '32'], { stdio: 'ignore' });
  helpers.add(trayer);
  // Its panel shows once the notification area has been set up in it.
  await waitFor(async () => (await run('xdotool', ['search', '--onlyvisible', '--class', 'trayer']).catch(() => '')) !== '', { what: 'trayer' });
  return trayer;
}

// The geometry of the program's tray icon (a small window with the program's title).
export async function findTrayIcon() {
  return waitFor(async () => {
    for (const id of await windowsNamed('^Tessellane$')) {
      const g = await windowGeometry(id).catch(() => null);
      if (g && g.viewable && g.width > 0 && g.width <= 64) return g;
    }
    return null;
  }, { what: 'tray icon' });
}

// The visible popup menus (GTK gives them the popup-menu window type).
export async function popupMenus() {
  const ids = (await run('xdotool', ['search', '--onlyvisible', '--classname', '.']).catch(() => '')).split('\n').filter(Boolean);
  const found = [];
  for (const id of ids)
    if (/_NET_WM_WINDOW_TYPE_POPUP_MENU/.test(await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']).catch(() => ''))) found.push(id);
  return found;
}

// Opens the tray icon's menu with a right click; answers once it shows (and
// so holds the keyboard).
export async function openTrayMenu() {
  const icon = await findTrayIcon();
  await pointerTo(icon.x + (icon.width >> 1), icon.y + (icon.height >> 1));
  await run('xdotool', ['click', '3']);
  await waitFor(async () => (await popupMenus()).length > 0, { what: 'the tray menu' });
}

// Opens the tray icon's menu and activates its `index`-th entry (from 1).
export async function chooseFromTray(index) {
  await openTrayMenu();
  for (let i = 0; i < index; i++) await key('Down');
  await key('Return');
}

// Mostrar Tessellane, Editar la última captura, Mostrar cada captura, Salir.
export const quitFromTray = () => chooseFromTray(4);

// --- input ------------------------------------------------------------------------

// Types key strokes as they are (held modifiers and Caps Lock stay as they are).
export async function key(...keys) {
  await run('xdotool', ['key', ...keys]);
}
export async function keyDown(...keys) { await run('xdotool', ['keydown', ...keys]); }
export async function keyUp(...keys) { await run('xdotool', ['keyup', ...keys]); }

export async function click(x, y, button = 1) {
  await pointerTo(x, y);
  await run('xdotool', ['click', String(button)]);
}

// Moves the pointer to (x, y) and answers once it is there. (xdotool's own
// --sync waits until the pointer moves, which it never does when it is at
// its goal already: then there is nothing to wait for.)
export async function pointerTo(x, y) {
  const at = await run('xdotool', ['getmouselocation', '--shell']);
  const [px, py] = ['X', 'Y'].map((axis) => Number(at.match(new RegExp(`^${axis}=(-?\\d+)$`, 'm'))?.[1]));
  if (px === Number(x) && py === Number(y)) return;
  await run('xdotool', ['mousemove', '--sync', String(x), String(y)]);
}

// Drags window `windowId` with the pointer: presses at (x, y) (where its
// page starts a move), moves by (dx, dy) and releases once the window stands
// that far from where it was. The window manager takes the pointer over a
// moment after the program asked it to, and moves made before that reach the
// page, so the pointer keeps moving between the goal and a point beside it
// until the window has followed it there.
export async function dragWindow(windowId, x, y, dx, dy) {
  const start = await windowGeometry(windowId);
  const arrived = async () => { const g = await windowGeometry(windowId); return g.x === start.x + dx && g.y === start.y + dy; };
  await pointerTo(x, y);
  await run('xdotool', ['mousedown', '1']);
  await waitFor(async () => {
    await pointerTo(x + dx - 7, y + dy - 5);
    await pointerTo(x + dx, y + dy);
    return waitFor(arrived, { timeout: 1000 }).catch(() => false);
  }, { what: `the window dragged by (${dx}, ${dy})` });
  await run('xdotool', ['mouseup', '1']);
}

// Releases every modifier and mouse button and turns Caps Lock off.
export async function resetInput() {
  await run('xdotool', ['keyup', 'ctrl', 'alt', 'shift', 'super', 'w']).catch(() => {});
  for (const button of ['1', '2', '3']) await run('xdotool', ['mouseup', button]).catch(() => {});
  if (await capsLockOn()) await run('xdotool', ['key', 'Caps_Lock']);
}

export async function capsLockOn() {
  const out = await run('xset', ['q']).catch(() => '');
  return /Caps Lock:\s+on/.test(out);
}

// --- clipboard and screen -------------------------------------------------------------

export async function readClipboard(target = 'image/png') {
  return run('xclip', ['-selection', 'clipboard', '-t', target, '-o'], { encoding: 'buffer' });
}

export async function clipboardTargets() {
  return (await run('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'])).split('\n');
}

export async function screenshot(file, windowId = 'root') {
  await run('import', ['-window', String(windowId), file]);
  return file;
}

// How many pixels of a window show exactly the colour `colour` (an
// ImageMagick colour such as "teal" or "rgb(0,128,128)").
export async function pixelsOfColour(windowId, colour) {
  const out = await run('bash', ['-c',
    'import -window "$1" png:- | convert png:- -alpha off -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:mean*w*h]" info:',
    'pixels', String(windowId), colour]);
  return Math.round(Number(out));
}

// --- fixture pages ------------------------------------------------------------------------

// Serves `pages` ({path: html text or {type, body, headers}}) on http://127.0.0.1:<port>.
// POST /report/<name> stores the body (JSON) for `report(name)`.
export async function startPageServer(pages = {}, { port = 4370 } = {}) {
  const reports = new Map();  // name -> list of bodies
  const waiting = new Set();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (req.method === 'POST' && url.pathname.startsWith('/report/')) {
      let body = '';
      req.on('data', (chunk) => { body += chunk; });
      req.on('end', () => {
        const name = decodeURIComponent(url.pathname.slice('/report/'.length));
        let value;
        try { value = JSON.parse(body); } catch { value = body; }
        if (!reports.has(name)) reports.set(name, []);
        reports.get(name).push(value);
        for (const wake of waiting) wake();
        res.writeHead(204, { 'Access-Control-Allow-Origin': '*' });
        res.end();
      });
      return;
    }
    const page = pages[url.pathname];
    if (page === undefined) { res.writeHead(404); res.end('not found'); return; }
    const { type, body, headers = {} } = typeof page === 'string' ? { type: 'text/html; charset=utf-8', body: page } : page;
    res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store', ...headers });
    res.end(body);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  servers.add(server);
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    pages,
    reports,
    // Resolves with the `index`-th report under `name`.
    report: (name, { timeout = PATIENCE, index = 0 } = {}) => new Promise((resolve, reject) => {
      const check = () => {
        const list = reports.get(name);
        if (list && list.length > index) { done(); resolve(list[index]); return true; }
        return false;
      };
      const timer = setTimeout(() => { done(); reject(new Error(`no report "${name}" within ${timeout} ms`)); }, timeout);
      const done = () => { clearTimeout(timer); waiting.delete(check); };
      if (!check()) waiting.add(check);
    }),
    close: () => new Promise((resolve) => { servers.delete(server); server.close(resolve); server.closeAllConnections(); }),
  };
}

// A script for fixture pages: `report(name, value)` posts to the page server.
export const REPORT_SCRIPT = `
  window.report = (name, value) => fetch('/report/' + encodeURIComponent(name), { method: 'POST', body: JSON.stringify(value === undefined ? null : value) });
`;

// A script for fixture web apps: runs the snippets a test posts at
// /command.json (one at a time, by sequence number) as function bodies, with
// d = window.tessellaneDesktop, and reports each outcome as result-<seq>:
// {ok, value} or {ok: false, error}. Needs REPORT_SCRIPT before it.
export const COMMAND_SCRIPT = `
  let lastCommand = 0;
  async function pollCommands() {
    try {
      const command = await (await fetch('/command.json', { cache: 'no-store' })).json();
      if (command.seq > lastCommand) {
        lastCommand = command.seq;
        let outcome;
        try {
          outcome = { ok: true, value: await new Function('d', command.code)(window.tessellaneDesktop) };
        } catch (e) {
          outcome = { ok: false, error: String(e) };
        }
        report('result-' + command.seq, outcome === undefined ? null : outcome);
      }
    } catch (e) {}
    setTimeout(pollCommands, 100);
  }
  pollCommands();
`;

// Runs `code` in the page of `server` that carries COMMAND_SCRIPT; answers its outcome.
export function pageCommands(server) {
  let seq = 0;
  server.pages['/command.json'] = { type: 'application/json', body: '{"seq":0}' };
  return async (code) => {
    seq += 1;
    server.pages['/command.json'] = { type: 'application/json', body: JSON.stringify({ seq, code }) };
    return server.report(`result-${seq}`);
  };
}

// Stops every program and server started through this module.
export async function cleanup() {
  for (const app of [...started]) await app.stop();
  for (const helper of [...helpers]) { helpers.delete(helper); helper.kill('SIGKILL'); }
  barrier = null;
  for (const server of [...servers]) { servers.delete(server); server.closeAllConnections(); server.close(); }
  await resetInput().catch(() => {});
  for (const root of [...homes]) { homes.delete(root); await fsp.rm(root, { recursive: true, force: true }).catch(() => {}); }
}
