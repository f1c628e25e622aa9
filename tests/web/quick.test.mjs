// Browser tests of the quick-cards page (ui/quick) in Debian's chromium. The
// shell's bridge is replaced by a fake `window.quickCaptures` that records
// every call and lets the test answer copy and save; the page's clock is
// paused from before the page loads, so that countdowns run only when the
// test advances time.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveDir } from './lib/browser.mjs';
import { PagePool, waitInPage } from './lib/pages.mjs';

const VIEWPORT = { width: 400, height: 760 };
// A 1 x 1 PNG.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const T0 = new Date('2025-03-01T09:00:00Z').getTime();

const pages = new PagePool();
let server;

before(async () => {
  server = await serveDir();
});

after(async () => {
  await pages.close();
  await server?.close();
});

// Runs in the page before its own script.
function installFakeBridge() {
  const fake = {
    calls: [],
    layouts: [],
    listeners: [],
    pending: { quick_copy: [], quick_save: [] },
    animations: [],
    violations: [],
    add(cards) { for (const listener of fake.listeners) cards.forEach(listener); },
    answer(command, value, rejected = false) {
      const { resolve, reject } = fake.pending[command].shift();
      if (rejected) reject(value); else resolve(value);
    },
  };
  const ask = (command, id) => {
    fake.calls.push([command, id]);
    return new Promise((resolve, reject) => fake.pending[command].push({ resolve, reject }));
  };
  window.__fake = fake;
  window.quickCaptures = {
    onAdd(listener) { fake.listeners.push(listener); },
    layout(height) { fake.layouts.push(height); },
    copy: (id) => ask('quick_copy', id),
    save: (id) => ask('quick_save', id),
    edit(id) { fake.calls.push(['quick_edit', id]); },
    dismiss(id) { fake.calls.push(['quick_dismiss', id]); },
  };
  const animate = Element.prototype.animate;
  Element.prototype.animate = function spyAnimate(keyframes, options) {
    fake.animations.push({ keyframes: JSON.parse(JSON.stringify(keyframes)), options });
    return animate.call(this, keyframes, options);
  };
  document.addEventListener('securitypolicyviolation', (e) => {
    fake.violations.push(e.effectiveDirective);
  });
}

// Opens the page for test `t`; the page goes back at the end of the test, or
// earlier by close().
async function openPage(t, { reducedMotion = 'no-preference' } = {}) {
  const page = await pages.take({ viewport: VIEWPORT, reducedMotion, initScripts: [installFakeBridge], clock: T0 });
  let given;
  const close = () => { given ??= pages.give(page); return given; };
  t.after(close);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.url}/quick/quick.html`);

  let nextId = 1;
  const q = {
    page,
    errors,
    close,
    // Hands new cards to the page as the shell's "quick-wake" would.
    add: (n = 1) => {
      const cards = Array.from({ length: n }, () => ({ id: String(nextId++), thumbnail: PNG }));
      return page.evaluate((c) => window.__fake.add(c), cards);
    },
    run: (ms) => page.clock.runFor(ms),
    lastLayout: () => page.evaluate(() => window.__fake.layouts.at(-1)),
    calls: () => page.evaluate(() => window.__fake.calls),
    dismissed: () => page.evaluate(() => window.__fake.calls
      .filter(([c]) => c === 'quick_dismiss').map(([, id]) => id)),
    answer: (command, value, rejected) => page.evaluate(
      ([c, v, r]) => window.__fake.answer(c, v, r), [command, value, rejected]),
    // Presses Cerrar on the card at `index` (oldest first) without moving
    // the pointer.
    pressCerrar: (index) => page.evaluate((i) => document.querySelectorAll('.card')[i]
      .querySelector('[data-action="dismiss"]').click(), index),
    stackClass: () => page.evaluate(() => document.getElementById('stack').className),
    // The cards in document order, oldest first.
    cards: () => page.evaluate(() => Array.from(document.querySelectorAll('#stack > .card'), (el) => {
      const more = el.querySelector('.more');
      const done = el.querySelector('.done');
      return {
        classes: el.className,
        transform: el.style.transform,
        zIndex: el.style.zIndex,
        depth: el.style.getPropertyValue('--depth'),
        more: more.hidden ? null : more.textContent,
        done: done.hidden ? null : done.textContent,
      };
    })),
    // Real pointer moves; the first move of a page carries no movement.
    hover: async (x, y) => {
      await page.mouse.move(x - 5, y - 5);
      await page.mouse.move(x, y);
    },
    leave: () => page.mouse.move(-20, -20),
  };
  return q;
}

// Centre of the newest card while the stack is unfolded or folded.
const FRONT = { x: 12 + 124, y: VIEWPORT.height - 12 - 78 };
// Centre of the card k places above the newest in an unfolded stack.
const above = (k) => ({ x: FRONT.x, y: FRONT.y - k * 166 });

describe('stack height and deck', () => {
  test('cards stack upward and more than three fold into a deck', async (t) => {
    for (const reducedMotion of ['reduce', 'no-preference']) {
      const q = await openPage(t, { reducedMotion });

      await q.add(1);
      assert.equal(await q.lastLayout(), 180);
      await q.add(2);
      assert.equal(await q.lastLayout(), 512);
      assert.doesNotMatch(await q.stackClass(), /is-deck/);

      await q.add(1);
      assert.equal(await q.lastLayout(), 214);
      assert.match(await q.stackClass(), /is-deck/);
      const cards = await q.cards();
      assert.deepEqual(cards.map((c) => c.depth), ['3', '2', '1', '0']);
      assert.deepEqual(cards.map((c) => c.more), [null, null, null, '+3']);
      assert.deepEqual(cards.map((c) => c.zIndex), ['1', '2', '3', '4']);
      assert.deepEqual(cards.map((c) => /is-front/.test(c.classes)), [false, false, false, true]);
      assert.deepEqual(cards.map((c) => /is-hidden-in-deck/.test(c.classes)), [true, false, false, false]);

      // Entrances, glides and transitions play in real time: end them.
      await q.page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
      // Two cards peek above the front one, 17 and 34 px higher and 95 % and
      // 90 % in size; the fourth newest is invisible.
      const boxes = await q.page.evaluate(() => Array.from(document.querySelectorAll('.card'), (el) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, bottom: r.bottom, width: r.width, opacity: getComputedStyle(el).opacity };
      }));
      const foot = VIEWPORT.height - 12;
      const expected = [[3, '0'], [2, '1'], [1, '1'], [0, '1']].map(([depth, opacity]) => {
        const width = 248 * (1 - depth * 0.05);
        return { left: 12 + (248 - width) / 2, bottom: foot - depth * 17, width, opacity };
      });
      boxes.forEach((box, i) => {
        for (const key of ['left', 'bottom', 'width']) {
          assert.ok(Math.abs(box[key] - expected[i][key]) < 0.5, `${reducedMotion}: card ${i} ${key}: ${box[key]} vs ${expected[i][key]}`);
        }
        assert.equal(box.opacity, expected[i].opacity, `${reducedMotion}: card ${i} opacity`);
      });
      // Only the front card shows its countdown bar and overlay.
      const visibility = await q.page.evaluate(() => Array.from(document.querySelectorAll('.card'),
        (el) => getComputedStyle(el.querySelector('.timer')).visibility));
      assert.deepEqual(visibility, ['hidden', 'hidden', 'hidden', 'visible']);
      await q.close();
    }
  });

  test('a leaving card no longer counts for the deck but still for the height', async (t) => {
    const q = await openPage(t);
    await q.add(4);
    await q.pressCerrar(3);
    assert.deepEqual(await q.dismissed(), ['4']);
    assert.doesNotMatch(await q.stackClass(), /is-deck/);
    assert.equal(await q.lastLayout(), 678, 'the leaving card keeps its place');
    await q.run(200);
    assert.equal(await q.lastLayout(), 512);
    assert.equal((await q.cards()).length, 3);
  });

  test('a ninth card makes the oldest leave at once', async (t) => {
    const q = await openPage(t);
    await q.add(8);
    assert.deepEqual(await q.dismissed(), []);
    await q.add(1);
    assert.deepEqual(await q.dismissed(), ['1']);
    const cards = await q.cards();
    assert.match(cards[0].classes, /is-leaving/);
    assert.equal(cards[8].more, '+7');
    await q.run(200);
    assert.equal((await q.cards()).length, 8);
    assert.equal(await q.lastLayout(), 214);
  });
});

describe('countdowns', () => {
  test('a card left alone leaves after 12 s; the last departure reports 0 after 200 ms', async (t) => {
    const q = await openPage(t);
    await q.add(1);
    await q.run(11_999);
    assert.deepEqual(await q.dismissed(), []);
    await q.run(1);
    assert.deepEqual(await q.dismissed(), ['1']);
    assert.match((await q.cards())[0].classes, /is-leaving/);
    await q.run(199);
    assert.equal(await q.lastLayout(), 180);
    await q.run(1);
    assert.equal((await q.cards()).length, 0);
    assert.equal(await q.lastLayout(), 0);
  });

  test('hovering spreads the deck and stops the countdowns; leaving resumes them', async (t) => {
    const q = await openPage(t);
    await q.add(4);
    await q.run(5_000);

    await q.hover(FRONT.x, FRONT.y);
    assert.equal(await q.lastLayout(), 678);
    assert.match(await q.stackClass(), /is-hovered/);
    assert.doesNotMatch(await q.stackClass(), /is-deck/);
    let cards = await q.cards();
    assert.deepEqual(cards.map((c) => c.transform), ['', '', '', '']);
    assert.deepEqual(cards.map((c) => c.more), [null, null, null, null]);
    assert.match(cards[3].classes, /is-hover\b/);

    // The pointer moves on to the card above; only that one shows its actions.
    // The spread plays in real time: on a busy machine it may not have ended.
    await q.run(500);
    await q.page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
    await q.hover(above(1).x, above(1).y);
    cards = await q.cards();
    assert.deepEqual(cards.map((c) => /is-hover\b/.test(c.classes)), [false, false, true, false]);

    await q.run(60_000);
    assert.deepEqual(await q.dismissed(), []);
    // A card that arrives under the pointer starts paused.
    await q.add(1);
    await q.run(60_000);
    assert.deepEqual(await q.dismissed(), []);

    await q.leave();
    assert.doesNotMatch(await q.stackClass(), /is-hovered/);
    assert.match(await q.stackClass(), /is-deck/);
    assert.equal(await q.lastLayout(), 214);
    assert.ok((await q.cards()).every((c) => !/is-hover\b/.test(c.classes)));

    await q.run(6_999);
    assert.deepEqual(await q.dismissed(), []);
    await q.run(1);
    assert.deepEqual(await q.dismissed(), ['1', '2', '3', '4']);
    await q.run(4_999);
    assert.deepEqual(await q.dismissed(), ['1', '2', '3', '4']);
    await q.run(1);
    assert.deepEqual(await q.dismissed(), ['1', '2', '3', '4', '5']);
  });
});

describe('pointer', () => {
  test('moves right after a layout change or without movement are not the user\'s', async (t) => {
    const q = await openPage(t);
    await q.add(1);
    await q.run(449);
    await q.hover(FRONT.x, FRONT.y);
    assert.doesNotMatch(await q.stackClass(), /is-hovered/);
    assert.doesNotMatch((await q.cards())[0].classes, /is-hover\b/);

    await q.run(1);
    await q.page.evaluate(() => document.querySelector('.card').dispatchEvent(
      new MouseEvent('mousemove', { bubbles: true, movementX: 0, movementY: 0 })));
    assert.doesNotMatch(await q.stackClass(), /is-hovered/);

    await q.page.mouse.move(FRONT.x + 3, FRONT.y);
    assert.match(await q.stackClass(), /is-hovered/);
    assert.match((await q.cards())[0].classes, /is-hover\b/);
    // The countdown stood still from here on.
    await q.run(30_000);
    assert.deepEqual(await q.dismissed(), []);
  });

  test('closing the last card under the pointer ends the hover: the next card counts down', async (t) => {
    const q = await openPage(t);
    await q.add(2);
    await q.run(500);
    await q.hover(FRONT.x, FRONT.y);
    assert.match(await q.stackClass(), /is-hovered/);

    // A card is left, and the pointer with it: the hover holds.
    await q.page.click('.card:nth-child(2) [data-action="dismiss"]');
    await q.run(700);
    assert.deepEqual(await q.dismissed(), ['2']);
    assert.match(await q.stackClass(), /is-hovered/);

    // The last card: its window hides under the pointer, which never leaves.
    await q.page.click('.card [data-action="dismiss"]');
    await q.run(200);
    assert.equal(await q.lastLayout(), 0);
    assert.doesNotMatch(await q.stackClass(), /is-hovered/);

    await q.add(1);
    assert.ok((await q.cards()).every((c) => !/is-hover\b/.test(c.classes)));
    await q.run(11_999);
    assert.deepEqual(await q.dismissed(), ['2', '1']);
    await q.run(1);
    assert.deepEqual(await q.dismissed(), ['2', '1', '3']);
  });
});

describe('actions', () => {
  test('copy and save answered ok show their label and leave 900 ms later', async (t) => {
    for (const [action, command, label] of [['copy', 'quick_copy', 'Copiada'], ['save', 'quick_save', 'Guardada']]) {
      const q = await openPage(t);
      await q.add(1);
      await q.run(500);
      await q.page.click(`.card [data-action="${action}"]`);
      assert.deepEqual(await q.calls(), [[command, '1']]);
      assert.equal((await q.cards())[0].done, null);
      await q.answer(command, action === 'save' ? { ok: true, path: '/tmp/a.png' } : { ok: true });
      assert.equal((await q.cards())[0].done, label);
      await q.run(899);
      assert.deepEqual(await q.dismissed(), [], action);
      await q.run(1);
      assert.deepEqual(await q.dismissed(), ['1'], action);
      await q.run(200);
      assert.equal(await q.lastLayout(), 0);
      await q.close();
    }
  });

  test('copy or save answered not ok, or rejected, change nothing', async (t) => {
    const cases = [
      ['copy', 'quick_copy', { ok: false }, false],
      ['save', 'quick_save', { ok: false }, false],
      ['copy', 'quick_copy', 'clipboard busy', true],
    ];
    for (const [action, command, answer, rejected] of cases) {
      const q = await openPage(t);
      await q.add(1);
      await q.run(500);
      await q.page.click(`.card [data-action="${action}"]`);
      await q.answer(command, answer, rejected);
      const [card] = await q.cards();
      assert.equal(card.done, null, action);
      assert.doesNotMatch(card.classes, /is-leaving/);
      // The card goes on counting down once the pointer has gone.
      await q.leave();
      await q.run(12_000);
      assert.deepEqual(await q.dismissed(), ['1']);
      await q.close();
    }
  });

  test('clicks on the card edit it or dismiss it', async (t) => {
    const cases = [
      ['the image', null, [['quick_edit', '1'], ['quick_dismiss', '1']]],
      ['Editar', '[data-action="edit"]', [['quick_edit', '1'], ['quick_dismiss', '1']]],
      ['Cerrar', '[data-action="dismiss"]', [['quick_dismiss', '1']]],
    ];
    for (const [name, selector, expected] of cases) {
      const q = await openPage(t);
      await q.add(1);
      await q.run(500);
      if (selector) await q.page.click(`.card ${selector}`);
      else await q.page.mouse.click(FRONT.x + 60, FRONT.y + 40);
      assert.deepEqual(await q.calls(), expected, name);
      assert.match((await q.cards())[0].classes, /is-leaving/, name);
      await q.close();
    }
  });

  test('a sideways scroll shifts a card and past 60 px removes it', async (t) => {
    const q = await openPage(t);
    await q.add(2);
    await q.run(500);
    const transformOf = () => q.page.evaluate(() => document.querySelectorAll('.card')[1].style.transform);
    const wheel = async (dx, dy, expected) => {
      await q.page.mouse.move(FRONT.x, FRONT.y);
      await q.page.mouse.wheel(dx, dy);
      await waitInPage(q.page, (want) => document.querySelectorAll('.card')[1].style.transform === want, expected);
    };
    await wheel(-40, 0, 'translateX(0px)'); // never shifted to the right
    await wheel(30, 0, 'translateX(-30px)');
    await wheel(0, 50, 'translateX(-30px)');
    assert.equal(await transformOf(), 'translateX(-30px)', 'vertical scrolling is ignored');
    await wheel(20, 0, 'translateX(-50px)');
    assert.deepEqual(await q.dismissed(), []);
    await q.page.mouse.wheel(20, 0);
    await waitInPage(q.page, () => document.querySelectorAll('.card')[1].classList.contains('is-leaving'));
    assert.deepEqual(await q.dismissed(), ['2']);
  });
});

describe('motion', () => {
  // Pending: after another page has run in the same browser, headless chromium
  // starts the cards' 160 ms transform transition from a stale frame time under
  // the paused page clock, so the page's second measurement catches it part-way
  // and every glide comes out about 5 % short. Alone, the test passes.
  test('cards glide from where they stood when the deck folds', { todo: 'transition timing in headless chromium' }, async (t) => {
    const q = await openPage(t);
    await q.add(4);
    await q.run(500);
    await q.hover(FRONT.x, FRONT.y);
    // Let every entrance, glide and transition end so the spread stack
    // stands still (the same card tops twice running), then fold it.
    await q.page.waitForFunction(() => {
      document.getAnimations().forEach((a) => a.finish());
      const tops = Array.from(document.querySelectorAll('.card'), (c) => c.getBoundingClientRect().top).join();
      const still = tops === window.__lastTops;
      window.__lastTops = tops;
      return still;
    }, null, { polling: 50 });
    await q.page.evaluate(() => { window.__fake.animations.length = 0; });
    await q.leave();
    const glides = await q.page.evaluate(() => window.__fake.animations);
    // Each older card starts where it stood in the spread stack, one card
    // and gap higher per place, and drops onto the deck.
    assert.deepEqual(glides.map((g) => g.keyframes.map((k) => k.transform)), [
      ['translateY(-498px)', 'translateY(0)'],
      ['translateY(-332px)', 'translateY(0)'],
      ['translateY(-166px)', 'translateY(0)'],
    ]);
    for (const { options } of glides) {
      assert.deepEqual(options, { duration: 420, easing: 'cubic-bezier(0.2, 0.9, 0.25, 1.15)', composite: 'add' });
    }
  });

  test('a leaving card slides out to the left', async (t) => {
    const q = await openPage(t);
    await q.add(1);
    await q.pressCerrar(0);
    const [leave] = await q.page.evaluate(() => window.__fake.animations);
    assert.deepEqual(leave.keyframes, [
      { transform: 'translateX(0)', opacity: 1 },
      { transform: 'translateX(-32px)', opacity: 0 },
    ]);
    assert.deepEqual(leave.options, { duration: 200, easing: 'ease-in', composite: 'add', fill: 'forwards' });
  });

  test('reduced motion plays no entrance, leaving or glide animation', async (t) => {
    const q = await openPage(t, { reducedMotion: 'reduce' });
    await q.add(4);
    assert.equal(await q.page.evaluate(() => getComputedStyle(document.querySelector('.card')).animationName), 'none');
    await q.pressCerrar(3);
    await q.run(200);
    assert.deepEqual(await q.page.evaluate(() => window.__fake.animations), []);
    assert.deepEqual(await q.dismissed(), ['4']);
  });
});

describe('page', () => {
  test('the security policy admits the page itself and data: images only', async (t) => {
    const q = await openPage(t);
    await q.add(1);
    await waitInPage(q.page, () => document.querySelector('.card img').complete);
    assert.equal(await q.page.evaluate(() => document.querySelector('.card img').naturalWidth), 1);
    assert.deepEqual(await q.page.evaluate(() => window.__fake.violations), []);

    await q.page.evaluate((origin) => {
      const script = document.createElement('script');
      script.textContent = 'window.__inline = true';
      document.body.append(script);
      const img = document.createElement('img');
      img.src = `${origin}/quick/quick.html`;
      document.body.append(img);
      const style = document.createElement('style');
      style.textContent = 'body { color: red }';
      document.head.append(style);
    }, server.url);
    await waitInPage(q.page, () => window.__fake.violations.length >= 3);
    const violations = await q.page.evaluate(() => window.__fake.violations.sort());
    assert.deepEqual(violations, ['img-src', 'script-src-elem', 'style-src-elem']);
    assert.equal(await q.page.evaluate(() => window.__inline), undefined);
    assert.deepEqual(q.errors, []);
  });
});
