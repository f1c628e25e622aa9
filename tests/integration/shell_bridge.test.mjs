// The page bridge of the real runtime: command calls and their answers, the
// permission check, frames that must not reach the shell, events to pages and
// the local origin.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  startProgram, startPageServer, cleanup, waitFor, webProcesses, findWindow, windowGeometry, click, REPORT_SCRIPT,
} from './lib/harness.mjs';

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
      // Refused before it is parsed, and larger than any call the program takes.
      deep: await settle(__shell.invoke('window_get_state', JSON.parse('['.repeat(100) + ']'.repeat(100)))),
      tooLarge: await settle(__shell.invoke('window_get_state', { bench: 'x'.repeat(129 << 20) })),
      afterThem: await settle(__shell.invoke('window_get_state', { n: 2 })),
      shellFrozen: (() => { try { window.__shell = null; } catch {} return typeof window.__shell.invoke; })(),
    };
    report('calls', results);
  })();
</script>`;

// An iframe of the same site and one of another origin (127.0.0.1): neither
// gets the page API, and what they post straight to the native channel is
// refused, with a made-up key and with the run key itself (as if a page had
// handed it over). The top page's own channel is gone before any frame exists.
const framePage = `<!doctype html><title>frame</title><script>${REPORT_SCRIPT}
  const post = window.__shell_post;
  const sendText = (text) => new Promise((resolve) => post(text, (ok, answer) => resolve((ok ? 'answered ' : 'refused ') + answer)));
  const send = (key) => sendText(JSON.stringify([key, 'window_get_state', { from: 'frame' }]));
  (async () => {
    let parentPost = 'unreachable';
    try { parentPost = typeof parent.__shell_post; } catch (e) {}
    report('frame-' + location.hostname, {
      api: typeof window.__shell,
      channel: typeof post,
      parentPost,
      guessed: await send('guess'),
      withKey: await send(new URLSearchParams(location.search).get('key')),
      malformed: [await sendText('not json'), await sendText('["k", 1, {}]')],
      // Refused from its first bytes, the rest unread: 48 MB of brackets.
      huge: await sendText('["k","window_show",' + '['.repeat(48 << 20)),
    });
  })();
</script>`;
const parentPage = (key) => `<!doctype html><title>parent</title>
  <iframe src="http://localhost:4370/frame.html?key=${key}"></iframe>
  <iframe src="http://127.0.0.1:4370/frame.html?key=${key}"></iframe>
  <iframe srcdoc="<script>fetch('/report/srcdoc', { method: 'POST', body: 'true' })</script>"></iframe>`;

// Page script wraps every built-in a call could go through, calls, and
// reports what the wrappers saw: the key must not be among it. An error text
// holding a NUL arrives whole.
const wrapPage = `<!doctype html><title>wrap</title><script>${REPORT_SCRIPT}
  const seen = [];
  const apply = Reflect.apply, join = Array.prototype.join, push = Array.prototype.push;
  let inside = false;
  const spy = (object, name) => {
    const original = object[name];
    object[name] = function (...args) {
      if (!inside) {
        inside = true;
        try { apply(push, seen, [apply(join, args, [','])]); } catch (e) {}
        inside = false;
      }
      return apply(original, this, args);
    };
  };
  spy(JSON, 'stringify'); spy(JSON, 'parse'); spy(window, 'String'); spy(window, 'btoa');
  // JSON.stringify asks every object it writes for a toJSON, through its prototypes.
  Object.defineProperty(Object.prototype, 'toJSON', {
    configurable: true, writable: true,
    value: function () {
      if (!inside) {
        inside = true;
        try { apply(push, seen, ['toJSON ' + apply(join, Object.values(this), [','])]); } catch (e) {}
        inside = false;
      }
      return this;
    },
  });
  spy(Function.prototype, 'call'); spy(Function.prototype, 'apply'); spy(Promise, 'resolve'); spy(Promise, 'reject');
  const seenThen = Promise.prototype.then;
  Promise.prototype.then = function (...args) { apply(push, seen, ['then']); return apply(seenThen, this, args); };
  (async () => {
    const answer = await __shell.invoke('window_get_state', { n: 1 }).then((v) => v.window, (e) => 'error ' + e);
    const nul = await __shell.invoke('window_show\\u0000').then(() => 'resolved', (e) => e);
    const bytes = await __shell.invoke('window_get_state', new Uint8Array([7, 8])).then((v) => v.args, (e) => 'error ' + e);
    Promise.prototype.then = seenThen;
    inside = true;
    report('wrapped', { answer, nul, nulLength: nul.length, bytes, seen: seen.join('|'), channel: typeof window.__shell_post });
  })();
</script>`;

// A remote page calls a command granted only to the local pages, in bursts,
// while it takes "main" to a local page: every call is judged by the page
// that made it, so none of them passes, whatever the moment.
const racePage = `<!doctype html><title>race</title><script>
  let calls = 0;
  const burst = () => {
    for (let i = 0; i < 20; i++) {
      calls++;
      __shell.invoke('quick_take').then(() => navigator.sendBeacon('/report/race-success', '1'), () => {});
    }
    setTimeout(burst, 0);
  };
  burst();
  setTimeout(() => { navigator.sendBeacon('/report/race-calls', String(calls)); location.href = 'tessellane://pages/index.html'; }, 300);
</script>`;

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

// Calls sent without waiting keep their order, and a call or an answer far
// larger than a socket's buffer arrives whole.
const largePage = `<!doctype html><title>large</title><script>${REPORT_SCRIPT}
  (async () => {
    const bytes = new Uint8Array(6 << 20);
    bytes[0] = 1; bytes[bytes.length - 1] = 2;
    const text = 'x'.repeat(3 << 20) + '\\u0000end';
    const order = [];
    const calls = [
      __shell.invoke('window_get_state', bytes).then((v) => { order.push('bytes'); return v.args; }),
      __shell.invoke('window_get_state', { bench: text }).then((v) => { order.push('text'); return v === text; }),
      ...Array.from({ length: 20 }, (_, i) => __shell.invoke('window_get_state', { bench: i }).then((v) => { order.push(v); })),
    ];
    const [size, sameText] = await Promise.all(calls);
    report('large', { size, sameText, order });
  })();
</script>`;

// A call still on its way when the page's web process ends.
const waitingPage = `<!doctype html><title>waiting</title><script>${REPORT_SCRIPT}
  __shell.invoke('backend_mode_set', { action: 'later', ms: 1500, mark: 'late' });
  report('waiting', true);
</script>`;
const afterPage = `<!doctype html><title>after</title><script>${REPORT_SCRIPT}
  __shell.invoke('window_get_state', { n: 2 }).then((v) => report('after', v.args), (e) => report('after', 'error ' + e));
</script>`;

// The engine's own dialogs, from frames of the same site and of another, and
// from a frame's realm taken by the top page: none shows or blocks; alert is
// gone, confirm and prompt are declined. The top page's own alert and confirm
// are the page API's (confirm answers a promise).
const dialogFrame = `<!doctype html><script>${REPORT_SCRIPT}
  report('dialogs-' + location.hostname, [String(alert('a')), String(confirm('c')), String(prompt('p', 'd'))]);
</script>`;
const dialogsPage = `<!doctype html><title>dialogs</title><script>${REPORT_SCRIPT}</script>
  <iframe src="/dialog-frame.html"></iframe><iframe src="http://localhost:4370/dialog-frame.html"></iframe>
  <iframe id="blank"></iframe>
  <script>
    window.onload = () => {
      const realm = document.getElementById('blank').contentWindow;
      window.onbeforeunload = (event) => { event.preventDefault(); event.returnValue = 'stay'; return 'stay'; };
      report('dialogs-top', {
        taken: [String(realm.alert('x')), String(realm.confirm('y')), String(realm.prompt('z'))],
        own: [String(alert('t')), confirm('u') instanceof Promise],
      });
    };
  </script>`;

let server;
before(async () => {
  server = await startPageServer({ '/calls.html': callsPage, '/frame.html': framePage, '/listen.html': listenPage,
    '/wrap.html': wrapPage, '/race.html': racePage,
    '/large.html': largePage, '/waiting.html': waitingPage, '/after.html': afterPage,
    '/dialogs.html': dialogsPage, '/dialog-frame.html': dialogFrame });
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
  assert.deepEqual(results.deep, { error: 'the command call is nested too deeply' });
  assert.deepEqual(results.tooLarge, { error: 'the call is too large' });
  assert.deepEqual(results.afterThem.value.args, { n: 2 });
  await app.stop();
});

// The fixture prints its run key: the tests play what a page could do with it.
async function runKeyOf(app) {
  return (await app.waitForLine(/^run-key (\w+)$/))[1];
}

test('frames get no page API and what they post is refused, with or without the key', async () => {
  const app = await startProgram(FIXTURE, { env: { TESS_FIXTURE_URL: `${server.origin}/parent.html` } });
  server.pages['/parent.html'] = parentPage(await runKeyOf(app));
  for (const host of ['localhost', '127.0.0.1']) {
    const result = await server.report(`frame-${host}`);
    assert.deepEqual(result, {
      api: 'undefined',
      channel: 'function',
      parentPost: host === new URL(server.origin).hostname ? 'undefined' : 'unreachable',
      guessed: 'refused Command window_get_state not allowed by ACL',
      withKey: 'refused Command window_get_state not allowed by ACL',
      malformed: Array(2).fill('refused malformed command call'),
      huge: 'refused Command window_show not allowed by ACL',
    }, host);
  }
  assert.deepEqual(app.matching(/^invoke |^unhandled /), []);
  // Frame loads pass the window's navigation handler; empty frame documents need not.
  assert.ok(app.matching(/^navigation allow http:\/\/127\.0\.0\.1:4370\/frame\.html/).length > 0);
  assert.equal(await server.report('srcdoc'), true);
  await app.stop();
});

test('script dialogs from any frame or realm show nothing, and leaving a page is never held up', async () => {
  const app = await startProgram(FIXTURE, { env: { TESS_FIXTURE_URL: `${server.origin}/dialogs.html` } });
  for (const host of ['localhost', '127.0.0.1'])
    assert.deepEqual(await server.report(`dialogs-${host}`), ['undefined', 'false', 'null'], host);
  assert.deepEqual(await server.report('dialogs-top'), { taken: ['undefined', 'false', 'null'], own: ['undefined', true] });
  // A click gives the page the user's attention, without which it could not ask to stay.
  const g = await windowGeometry(await findWindow('^Fixture main$'));
  await click(g.x + 400, g.y + 500);
  const seen = server.reports.get('after')?.length ?? 0;
  await app.request({ action: 'navigate', label: 'main', url: `${server.origin}/after.html` });
  assert.deepEqual(await server.report('after', { index: seen }), { n: 2 });
  await app.stop();
});

test('no page built-in ever sees the run key, and answers keep every byte', async () => {
  const app = await startProgram(FIXTURE, { env: { TESS_FIXTURE_URL: `${server.origin}/wrap.html` } });
  const key = await runKeyOf(app);
  const result = await server.report('wrapped');
  assert.equal(result.answer, 'main');
  assert.equal(result.nul, 'Command window_show\u0000 not allowed by ACL');
  assert.equal(result.nulLength, 'Command window_show\u0000 not allowed by ACL'.length);
  assert.equal(result.bytes, 2);
  assert.equal(result.channel, 'undefined');
  assert.ok(result.seen.length > 0, 'the wrappers ran');
  assert.ok(!result.seen.includes(key), 'a wrapper saw the run key');
  await app.stop();
});

test('a page that takes "main" to a local page is still judged as itself by its calls', async () => {
  const app = await startProgram(FIXTURE, { env: { TESS_FIXTURE_URL: `${server.origin}/race.html` } });
  await app.waitForLine(/^navigation allow tessellane:\/\/pages\/index\.html$/);
  assert.ok(Number(await server.report('race-calls')) > 0);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(server.reports.get('race-success'), undefined, 'a call of the remote page passed as a local page\'s');
  assert.deepEqual(app.matching(/^unhandled quick_take/), []);
  await app.stop();
});

test('calls keep their order, and large calls and answers come through whole', async () => {
  const app = await startProgram(FIXTURE, { env: { TESS_FIXTURE_URL: `${server.origin}/large.html` } });
  const result = await server.report('large');
  assert.deepEqual(result, { size: 6 << 20, sameText: true, order: ['bytes', 'text', ...Array.from({ length: 20 }, (_, i) => i)] });
  await app.stop();
});

test('a web process that ends with a call on its way: the page comes back by itself, the late answer goes nowhere', async () => {
  const app = await startProgram(FIXTURE, { env: { TESS_FIXTURE_URL: `${server.origin}/waiting.html` } });
  await server.report('waiting');
  const [web] = webProcesses(app.pid);
  assert.ok(web, 'a web process');
  process.kill(web, 'SIGKILL');
  await waitFor(() => !webProcesses(app.pid).includes(web), { what: 'the web process gone' });
  await server.report('waiting', { index: 1 });
  // The first page's answer comes after it is gone, and goes nowhere.
  await app.waitForLine(/^answered later late$/);
  const seen = server.reports.get('after')?.length ?? 0;
  await app.request({ action: 'navigate', label: 'main', url: `${server.origin}/after.html` });
  assert.deepEqual(await server.report('after', { index: seen }), { n: 2 });
  assert.equal(app.exitStatus, null, 'the program is still running');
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
