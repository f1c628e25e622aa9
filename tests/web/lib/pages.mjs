// Pages for the browser tests: one browser per test file, launched at the
// first take(), and a few pages in it, each in a context of its own, lent to
// one test at a time and reset between tests. A new page costs a new
// renderer, the dearest step of a page test; a lent one costs a navigation to
// about:blank.
//
//   const pages = new PagePool();
//   after(() => pages.close());
//   const page = await pages.take({ viewport, clock: T0 });
//   try { ... } finally { await pages.give(page); }
//
// take() options:
//   viewport       { width, height }, default DEFAULT_VIEWPORT
//   reducedMotion  'reduce' | 'no-preference' | null (the browser's own)
//   permissions    e.g. ['clipboard-read', 'clipboard-write']
//   initScripts    scripts run before the page's own: a function, a string,
//                  or [function, argument]
//   routes         [[url, handler], ...] as page.route takes them
//   clock          a time (ms): the page clock installed and paused an hour
//                  later, before any page is loaded, so that nothing
//                  time-driven happens until the test advances it
// Listeners a test adds with page.on() for the events in LISTENED go at give().
import os from 'node:os';
import { launchBrowser, PATIENCE } from './browser.mjs';

// Pages that work at once per browser. Each is a renderer that competes for
// the cores with the other test files' browsers: on two cores one page per
// file keeps them busy, and more only adds switching.
export const PAGES_AT_ONCE = Math.max(1, Math.min(4, Math.floor(os.availableParallelism() / 2)));

export const DEFAULT_VIEWPORT = { width: 800, height: 600 };
const LISTENED = ['console', 'pageerror', 'request', 'dialog', 'popup'];
const HOUR = 3600000;

// Waits for `fn` to answer truthy in the page; for conditions that depend on
// real asynchronous work (decoding, the clipboard, events), not on the page
// clock.
export async function waitInPage(page, fn, arg) {
  await page.waitForFunction(fn, arg, { timeout: PATIENCE, polling: 20 });
}

export class PagePool {
  #browser = null; // a promise, from the first page on
  #free = [];
  #waiting = [];
  #lent = 0;
  #state = new WeakMap(); // page -> what take() set on it

  constructor(size = PAGES_AT_ONCE) {
    this.size = size;
  }

  async close() {
    const browser = await this.#browser;
    await browser?.close();
  }

  async take({
    viewport = DEFAULT_VIEWPORT, reducedMotion = null, permissions = [], initScripts = [], routes = [], clock = null,
  } = {}) {
    await this.#slot();
    let page = this.#free.pop();
    // A context keeps its page clock for good: a test without one gets a
    // context that never had one.
    if (page && this.#state.get(page).clocked && clock === null) {
      await page.context().close();
      page = undefined;
    }
    try {
      page ??= await this.#open();
      const state = this.#state.get(page);
      const { width, height } = page.viewportSize();
      if (width !== viewport.width || height !== viewport.height) await page.setViewportSize(viewport);
      if (state.reducedMotion !== reducedMotion) {
        await page.emulateMedia({ reducedMotion });
        state.reducedMotion = reducedMotion;
      }
      if (permissions.length) {
        await page.context().grantPermissions(permissions);
        state.permissions = true;
      }
      for (const script of initScripts) {
        const [fn, arg] = Array.isArray(script) ? script : [script];
        state.scripts.push(await page.addInitScript(fn, arg));
      }
      for (const [url, handler] of routes) await page.route(url, handler);
      state.routed = routes.length > 0;
      if (clock !== null) {
        // Paused well ahead of the install time, which cannot then lie in
        // the past however slow the machine; the jump fires nothing, since
        // no page is loaded yet.
        await page.clock.install({ time: clock });
        await page.clock.pauseAt(clock + HOUR);
        state.clocked = true;
      }
      return page;
    } catch (error) {
      if (page) await this.#discard(page);
      else this.#release();
      throw error;
    }
  }

  // Hands the page back once it is reset; a page that cannot be reset is
  // closed and a fresh one opened when next needed.
  async give(page) {
    const state = this.#state.get(page);
    try {
      for (const event of LISTENED) page.removeAllListeners(event);
      if (state.routed) await page.unrouteAll({ behavior: 'ignoreErrors' });
      await page.goto('about:blank');
      for (const script of state.scripts.splice(0)) await script.dispose();
      if (state.permissions) {
        await page.context().clearPermissions();
        state.permissions = false;
      }
      // Away from where the next page's content may lie.
      await page.mouse.move(-20, -20);
    } catch {
      await this.#discard(page);
      return;
    }
    this.#free.push(page);
    this.#release();
  }

  async #open() {
    // As many renderers as pages: a page that moves to another site then
    // keeps its renderer instead of starting a new one.
    this.#browser ??= launchBrowser({ args: [`--renderer-process-limit=${this.size}`] });
    const context = await (await this.#browser).newContext({ viewport: DEFAULT_VIEWPORT, deviceScaleFactor: 1 });
    context.setDefaultTimeout(PATIENCE);
    const page = await context.newPage();
    this.#state.set(page, {
      reducedMotion: null, permissions: false, scripts: [], routed: false, clocked: false,
    });
    return page;
  }

  async #discard(page) {
    await page.context().close().catch(() => {});
    this.#release();
  }

  // A free slot goes straight to the first test waiting for one.
  async #slot() {
    if (this.#lent < this.size) this.#lent += 1;
    else await new Promise((resolve) => this.#waiting.push(resolve));
  }

  #release() {
    const next = this.#waiting.shift();
    if (next) next();
    else this.#lent -= 1;
  }
}
