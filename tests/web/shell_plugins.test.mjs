// The dialog and opener plugins' page scripts in a real browser: with the
// permissions refusing their commands, alert shows nothing, confirm rejects,
// and new-window link clicks to web, mail and phone addresses open nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { ROOT, serveDir } from './lib/browser.mjs';
import { PagePool } from './lib/pages.mjs';

const FIXTURE = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<a id="blank" href="http://localhost:5180/x" target="_blank">blank</a>
<a id="plain" href="https://example.org/">plain</a>
<a id="mail" href="mailto:a@example.org" target="_blank">mail</a>
<a id="tel" href="tel:+3400" target="_blank">tel</a>
<a id="file" href="file:///etc/hosts" target="_blank">file</a>
<a id="local" href="tessellane://pages/index.html" target="_blank">local</a>
<a id="nested" href="http://localhost:5180/y" target="_blank"><span id="inner">inner</span></a>
</body></html>`;

// Stands in for the shell's page API: records the calls and refuses each one
// as the permissions do.
const FAKE_SHELL = `window.__calls = [];
window.__shell = { invoke(command, args) {
  window.__calls.push({ command, args });
  return Promise.reject('Command ' + command + ' not allowed by ACL');
} };`;

const pages = new PagePool();
let server, scripts;

before(async () => {
  server = await serveDir(ROOT, { '/fixture.html': { type: 'text/html; charset=utf-8', body: FIXTURE } });
  const read = (name) => fs.readFile(path.join(ROOT, 'src/shell', name), 'utf8');
  scripts = [await read('plugin_dialog.js'), await read('plugin_opener.js')];
});

after(async () => {
  await pages.close();
  await server?.close();
});

// Opens the fixture for test `t`, whose end hands the page back.
async function openFixture(t, { base } = {}) {
  const page = await pages.take({ initScripts: [FAKE_SHELL, ...scripts] });
  t.after(() => pages.give(page));
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.type()); d.dismiss(); });
  const popups = [];
  page.on('popup', (p) => popups.push(p.url()));
  await page.goto(`${server.url}/fixture.html`);
  if (base) await page.evaluate((t) => { const b = document.createElement('base'); b.target = t; document.head.append(b); }, base);
  // Watches every click last and stops navigation so the page stays put.
  await page.evaluate(() => {
    window.__seen = [];
    window.addEventListener('click', (e) => { window.__seen.push(e.defaultPrevented); e.preventDefault(); });
  });
  return { page, dialogs, popups };
}

// Clicks `id` with a synthetic event; answers whether the plugin prevented it
// and which commands it called.
async function click(page, id, init = {}) {
  return page.evaluate(({ id, init }) => {
    window.__calls.length = 0;
    window.__seen.length = 0;
    document.getElementById(id).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
    return { prevented: window.__seen[0], calls: window.__calls.map((c) => c.command) };
  }, { id, init });
}

test('alert shows nothing and confirm answers with a rejected promise', async (t) => {
  const { page, dialogs } = await openFixture(t);
  const result = await page.evaluate(async () => {
    const alerted = window.alert('hola');
    let rejection = null;
    try {
      await window.confirm('¿Seguro?');
    } catch (error) {
      rejection = String(error);
    }
    return { alerted, rejection, calls: window.__calls.map((c) => c.command) };
  });
  assert.equal(result.alerted, undefined);
  assert.equal(result.rejection, 'Command plugin:dialog|confirm not allowed by ACL');
  assert.deepEqual(result.calls, ['plugin:dialog|message', 'plugin:dialog|confirm']);
  assert.deepEqual(dialogs, []);
});

test('new-window clicks to web, mail and phone addresses are taken and open nothing', async (t) => {
  const { page, popups } = await openFixture(t);
  const cases = [
    ['blank', {}, true],
    ['nested', {}, true],
    ['mail', {}, true],
    ['tel', {}, true],
    ['plain', { ctrlKey: true }, true],
    ['plain', { shiftKey: true }, true],
    ['plain', {}, false],
    ['blank', { metaKey: true }, false],
    ['blank', { altKey: true }, false],
    ['blank', { button: 1 }, false],
    ['file', {}, false],
    ['local', {}, false],
  ];
  for (const [id, init, taken] of cases) {
    const target = id === 'nested' ? 'inner' : id;
    const r = await click(page, target, init);
    assert.equal(r.prevented, taken, `${id} ${JSON.stringify(init)}`);
    assert.deepEqual(r.calls, taken ? ['plugin:opener|open_url'] : [], `${id} ${JSON.stringify(init)}`);
  }
  assert.deepEqual(popups, []);
});

test("the document's base target counts, and a click the page took first is left alone", async (t) => {
  const { page } = await openFixture(t, { base: '_blank' });
  assert.deepEqual(await click(page, 'plain'), { prevented: true, calls: ['plugin:opener|open_url'] });
  await page.evaluate(() => document.addEventListener('click', (e) => e.preventDefault(), true));
  assert.deepEqual(await click(page, 'blank'), { prevented: true, calls: [] });
});
