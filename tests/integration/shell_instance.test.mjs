// One instance per user: hand-over to the running instance, simultaneous
// starts, a killed first instance, restart, and how the program ends.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, makeHome, cleanup, programInstances, waitFor } from './lib/harness.mjs';

const FIXTURE = process.env.TESS_SHELL_FIXTURE;
const ENV = { TESS_FIXTURE_URL: 'about:blank' };
after(cleanup);

test('a second start hands its arguments and folder over and ends with 0', async () => {
  const first = await startProgram(FIXTURE, { env: ENV });
  await first.waitForLine(/^ready$/);
  const folder = path.join(first.home.home, 'somewhere');
  fs.mkdirSync(folder);
  const second = await startProgram(FIXTURE, { home: first.home, env: ENV, args: ['--flag', 'two words', 'ñ'], cwd: folder });
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  assert.equal(second.stdout, '');
  const [, json] = await first.waitForLine(/^second-instance (.*)$/);
  const handed = JSON.parse(json);
  assert.deepEqual(handed.args.slice(1), ['--flag', 'two words', 'ñ']);
  assert.equal(handed.cwd, folder);
  assert.deepEqual(programInstances(FIXTURE, first.home), [first.pid]);

  // The lock dies with its holder: after kill -9 the next start runs.
  process.kill(first.pid, 'SIGKILL');
  await first.exited;
  const third = await startProgram(FIXTURE, { home: first.home, env: ENV });
  await third.waitForLine(/^ready$/);
  await first.stop();
  await third.stop();
});

// The lock belongs to the user, not to what a start's environment says.
test('starts whose runtime and temporary folders differ meet the running instance', async () => {
  const first = await startProgram(FIXTURE, { env: ENV });
  await first.waitForLine(/^ready$/);
  const elsewhere = path.join(first.home.home, 'elsewhere');
  fs.mkdirSync(elsewhere, { mode: 0o700 });
  const environments = [
    { XDG_RUNTIME_DIR: undefined },
    { XDG_RUNTIME_DIR: elsewhere },
    { XDG_RUNTIME_DIR: undefined, TMPDIR: elsewhere },
  ];
  for (const [i, env] of environments.entries()) {
    const later = await startProgram(FIXTURE, { home: first.home, env: { ...ENV, ...env } });
    assert.deepEqual(await later.exited, { code: 0, signal: null }, JSON.stringify(env));
    await waitFor(() => first.matching(/^second-instance /).length === i + 1, { what: `hand-over ${JSON.stringify(env)}` });
  }
  // Both of the user's folders hold it.
  assert.ok(first.home.lockFolders, 'a namespace of the home');
  for (const folder of Object.values(first.home.lockFolders)) assert.ok(fs.existsSync(path.join(folder, 'dev.mirolde.tessellane.sock')), folder);
  await first.stop();
});

// A first instance that does not run (stopped, or hung) cannot take the
// hand-over: a later start still ends, with 0, and the message waits for it.
test('a second start ends with 0 while the running instance is stopped', async () => {
  const first = await startProgram(FIXTURE, { env: ENV });
  await first.waitForLine(/^ready$/);
  process.kill(first.pid, 'SIGSTOP');
  try {
    const later = await startProgram(FIXTURE, { home: first.home, env: ENV, args: ['--while-stopped'] });
    assert.deepEqual(await later.exited, { code: 0, signal: null });
    assert.match(later.stderr, /single instance: the running instance did not answer/);
  } finally {
    process.kill(first.pid, 'SIGCONT');
  }
  const [, json] = await first.waitForLine(/^second-instance (.*)$/);
  assert.deepEqual(JSON.parse(json).args.slice(1), ['--while-stopped']);
  await first.stop();
});

test('eight simultaneous starts leave exactly one instance', async () => {
  const home = await makeHome();
  const starts = await Promise.all(Array.from({ length: 8 }, () => startProgram(FIXTURE, { home, env: ENV })));
  await waitFor(() => starts.filter((s) => s.exitStatus).length === 7, { what: 'seven later starts to end' });
  for (const s of starts.filter((s) => s.exitStatus)) assert.deepEqual(s.exitStatus, { code: 0, signal: null });
  const [running] = starts.filter((s) => !s.exitStatus);
  await running.waitForLine(/^ready$/);
  assert.deepEqual(programInstances(FIXTURE, home), [running.pid]);
  // Every later start reached the running one.
  await waitFor(() => running.matching(/^second-instance /).length === 7, { what: 'seven hand-overs' });
  for (const s of starts) await s.stop();
});

test('restart replaces the process with one new instance; the old one ends with 0', async () => {
  const app = await startProgram(FIXTURE, { env: ENV });
  await app.waitForLine(/^ready$/);
  const from = app.lines.length;
  app.send({ rid: 1, action: 'restart' });
  assert.deepEqual(await app.exited, { code: 0, signal: null });
  // The new process writes to the same output.
  await app.waitForLine(/^ready$/, { from, orExit: false });
  const instances = await waitFor(() => { const list = programInstances(FIXTURE, app.home); return list.length === 1 && list; }, { what: 'one instance' });
  assert.notEqual(instances[0], app.pid);
  // And it holds the lock: another start hands over.
  const later = await startProgram(FIXTURE, { home: app.home, env: ENV });
  assert.deepEqual(await later.exited, { code: 0, signal: null });
  await app.waitForLine(/^second-instance /, { from, orExit: false });
  await app.stop();  // same process group as the restarted instance
  await waitFor(() => programInstances(FIXTURE, app.home).length === 0, { what: 'no instance left' });
});

test('the loop ends with the requested code; SIGTERM and SIGINT end it with 0', async () => {
  const cases = [
    [(app) => app.send({ rid: 1, action: 'exit', code: 3 }), 3],
    [(app) => process.kill(app.pid, 'SIGTERM'), 0],
    [(app) => process.kill(app.pid, 'SIGINT'), 0],
  ];
  for (const [end, code] of cases) {
    const app = await startProgram(FIXTURE, { env: ENV });
    await app.waitForLine(/^ready$/);
    end(app);
    assert.deepEqual(await app.exited, { code, signal: null });
    assert.equal(app.lines.at(-1), 'exit');  // the exit run event came last
    await app.stop();
  }
});
