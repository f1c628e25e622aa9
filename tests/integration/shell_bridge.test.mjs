// The page bridge of the real runtime: command calls and their answers, the
// permission check, frames that must not reach the shell, events to pages and
// the local origin.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, startPageServer, cleanup, REPORT_SCRIPT } from './lib/harness.mjs';

const FIXTURE = process.env.TESS_SHELL_FIXTURE;
after(cleanup);

const callsPage = `<!doctype html><title>calls</title><script>${REPORT_SCRIPT}
  const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
  (async () => {
    const results = {
      echo: await settle(__shell.invoke('window_get_state', { n: 1, text: 'ñ "q"' })),
      bytes: await settle(__shell.invoke('window_get_state', new Uint8Array([1, 2, 3, 4, 5]))),
      fromWorker: await settle(__shell.invoke('backend_mode_set', { action: 'later', ms: 80, mark: 'w' })),
      handlerError: await settle(__shell.invoke('backend_mode_set', { action: 'nothing-like-this' })),
      notGranted: await settle(__shell.invoke('quick_take', {})),
      unknown: await settle(__shell.invoke('ping', {})),
      pluginCommand: await settle(__shell.invoke('plugin:opener|open_url', { url: 'https://example.com' })),
      shellFrozen: (() => { try { window.__shell = null; } catch {} return typeof window.__shell.invoke; })(),
    };
    report('calls', results);
  })();
</script>`;

// An iframe of the same site and one of another origin (127.0.0.1): neither
// gets the page API, and a post straight to the channel is never answered by a handler.
const framePage = `<!doctype html><title>frame</title><script>${REPORT_SCRIPT}
  (async () => {
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__shell_ipc;
    let direct = 'no channel';
    if (channel) {
      direct = await channel.postMessage(JSON.stringify({ key: 'guess', cmd: 'window_get_state', args: { from: 'frame' } }))
        .then((v) => 'answered ' + v, (e) => 'rejected ' + e);
    }
    report('frame-' + location.hostname, { api: typeof window.__shell, direct });
  })();
</script>`;
const parentPage = `<!doctype html><title>parent</title>
  <iframe src="http://localhost:4370/frame.html"></iframe>
  <iframe src="http://127.0.0.1:4370/frame.html"></iframe>
  <iframe srcdoc="<script>fetch('/report/srcdoc', { method: 'POST', body: 'true' })</script>"></iframe>`;

const listenPage = `<!doctype html><title>listen</title><script>${REPORT_SCRIPT}
  const name = new URLSearchParams(location.search).get('name');
  const seen = [];
  (async () => {
    const badName = await __shell.listen('bad name!', () => {}).then(() => 'accepted', (e) => String(e));
    const unlisten = await __shell.listen('ping', (e) => {
      seen.push(e);
      if (e.payload.last) { unlisten(); report('events-' + name, { seen, badName }); }
    });
    await __shell.listen('ping', () => {});
    report('listening-' + name, true);
  })();
</script>`;

let server;
before(async () => {
  server = await startPageServer({ '/calls.html': callsPage, '/frame.html': framePage, '/parent.html': parentPage, '/listen.html': listenPage });
});

test('a page calls commands: answers, worker answers, handler errors and the permission check', async () => {
  const app = await startProgram(FIXTURE, { env: { TESS_FIXTURE_URL: `${server.origin}/calls.html` } });
  const results = await server.report('calls');
  assert.deepEqual(results.echo, { value: { window: 'main', page: `${server.origin}/calls.html`, args: { n: 1, text: 'ñ "q"' } } });
  assert.deepEqual(results.bytes, { value: { window: 'main', page: `${server.origin}/calls.html`, args: 5 } });
  assert.equal(results.fromWorker.value.mark, 'w');
  assert.deepEqual(results.handlerError, { error: 'unknown action nothing-like-this' });
  assert.deepEqual(results.notGranted, { error: 'Command quick_take not allowed by ACL' });
  assert.deepEqual(results.unknown, { error: 'Command ping not allowed by ACL' });
  assert.deepEqual(results.pluginCommand, { error: 'Command plugin:opener|open_url not allowed by ACL' });
  assert.equal(results.shellFrozen, 'function');
  await app.stop();
});

test('iframes get no page API and their posts never reach a command handler', async () => {
  const app = await startProgram(FIXTURE, { env: { TESS_FIXTURE_URL: `${server.origin}/parent.html` } });
  for (const host of ['localhost', '127.0.0.1']) {
    const result = await server.report(`frame-${host}`);
    assert.equal(result.api, 'undefined', host);
    // The raw channel answers with the shell's failure envelope ("0" + text).
    assert.match(result.direct, /^answered 0|^rejected|^no channel/, host);
  }
  assert.deepEqual(app.matching(/^invoke /), []);
  // Frame loads pass the window's navigation handler; empty frame documents need not.
  assert.ok(app.matching(/^navigation allow http:\/\/127\.0\.0\.1:4370\/frame\.html$/).length > 0);
  assert.equal(await server.report('srcdoc'), true);
  await app.stop();
});

test('events reach the listeners of every window, or of one; unlisten stops them', async () => {
  const app = await startProgram(FIXTURE, { env: { TESS_FIXTURE_URL: `${server.origin}/listen.html?name=main` } });
  await server.report('listening-main');
  assert.deepEqual(await app.request({ action: 'create', label: 'second', url: `${server.origin}/listen.html?name=second` }), null);
  await server.report('listening-second');

  assert.deepEqual(await app.request({ action: 'emit', event: 'ping', payload: { n: 1 } }), null);
  assert.deepEqual(await app.request({ action: 'emit', to: 'second', event: 'ping', payload: { n: 2, last: true } }), null);
  assert.deepEqual(await app.request({ action: 'emit', event: 'ping', payload: { n: 3, text: '</script>\u2028', last: true } }), null);
  // Delivered after the listener is gone: must not show up anywhere.
  assert.deepEqual(await app.request({ action: 'emit', event: 'ping', payload: { n: 4 } }), null);

  const main = await server.report('events-main');
  const second = await server.report('events-second');
  assert.deepEqual(main.seen.map((e) => e.payload.n), [1, 3]);
  assert.deepEqual(main.seen[1], { event: 'ping', payload: { n: 3, text: '</script>\u2028', last: true } });
  assert.deepEqual(second.seen.map((e) => e.payload.n), [1, 2]);
  assert.match(main.badName, /invalid event name/);

  const refused = await app.request({ action: 'emit', event: 'bad name', payload: null });
  assert.match(refused.error, /event name/i);
  await app.stop();
});

test('the local origin serves the embedded pages with their type and answers 404 otherwise', async () => {
  const probe = `
    (async () => {
      const get = async (path) => {
        const r = await fetch(path);
        return { status: r.status, type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength };
      };
      const results = { index: await get('/index.html'), quick: await get('/quick/quick.js'), missing: await get('/nope.html'),
        protocol: location.protocol, host: location.hostname, api: typeof window.__shell };
      window.__shell.invoke('window_get_state', results);
    })();`;
  const app = await startProgram(FIXTURE, { env: { TESS_FIXTURE_URL: 'tessellane://pages/index.html', TESS_FIXTURE_INIT_SCRIPT: probe } });
  const [, json] = await app.waitForLine(/^invoke main (.*)$/);
  const results = JSON.parse(json);
  assert.equal(results.protocol, 'tessellane:');
  assert.equal(results.host, 'pages');
  assert.equal(results.index.status, 200);
  assert.match(results.index.type, /^text\/html/);
  assert.ok(results.index.size > 100);
  assert.match(results.quick.type, /javascript/);
  assert.equal(results.missing.status, 404);
  await app.stop();
});
