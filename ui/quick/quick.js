// Quick-cards page: one card per new screenshot, stacked at the bottom-left
// corner. The page sizes its own window by reporting the stack's height.
'use strict';

(() => {
  const MAX_CARDS = 8;
  const STACK_AFTER = 3;
  const DISMISS_MS = 12000;
  const DONE_MS = 900;
  const LEAVE_MS = 200;
  const SWIPE_DISMISS_PX = 60;
  const DECK_STEP_PX = 17;
  const DECK_SCALE_STEP = 0.05;
  const DECK_PEEK = 2;
  const GLIDE_MS = 420;
  const SPRING = 'cubic-bezier(0.2, 0.9, 0.25, 1.15)';
  const LAYOUT_SETTLE_MS = 450;

  const bridge = window.quickCaptures;
  const stack = document.getElementById('stack');
  const template = document.getElementById('card-template');
  const motionQuery = window.matchMedia('(prefers-reduced-motion: reduce)');

  // Countdowns of the cards that are not leaving.
  const timers = new Set();
  // Card element -> { id, el, offset, countdown }.
  const cards = new WeakMap();
  let isHovered = false;
  let hoveredCard = null;
  let lastLayoutAt = 0;

  const now = () => performance.now();
  const isMotionReduced = () => motionQuery.matches;
  const isLeaving = (el) => el.classList.contains('is-leaving');
  const cardsStaying = () => Array.from(stack.children).filter((el) => !isLeaving(el));

  // The top of each card as a y offset from the stack's foot (negative:
  // above it). The window grows and shrinks upward, so the foot is the only
  // point that stays put between two measurements.
  function topsFromFoot(els) {
    const foot = stack.getBoundingClientRect().bottom;
    return els.map((el) => el.getBoundingClientRect().top - foot);
  }

  function reportLayout() {
    bridge.layout(stack.children.length > 0 ? stack.offsetHeight : 0);
  }

  function arrange() {
    lastLayoutAt = now();
    const staying = cardsStaying();
    const before = topsFromFoot(staying);
    const deck = staying.length > STACK_AFTER && !isHovered;
    stack.classList.toggle('is-deck', deck);

    const count = staying.length;
    for (let depth = 0; depth < count; depth += 1) {
      const el = staying[count - 1 - depth];
      el.style.setProperty('--depth', String(depth));
      if (deck) {
        el.style.transform = `translateY(${-depth * DECK_STEP_PX}px) scale(${1 - depth * DECK_SCALE_STEP})`;
        el.style.zIndex = String(count - depth);
      } else {
        el.style.transform = '';
        el.style.zIndex = '';
      }
      el.classList.toggle('is-hidden-in-deck', deck && depth > DECK_PEEK);
      el.classList.toggle('is-front', depth === 0);
      const more = el.querySelector('.more');
      const showMore = deck && depth === 0;
      more.hidden = !showMore;
      more.textContent = showMore ? `+${count - 1}` : '';
    }

    stack.style.height = deck
      ? `calc(var(--card-height) + ${DECK_PEEK * DECK_STEP_PX + 24}px)`
      : '';

    if (!isMotionReduced()) {
      const after = topsFromFoot(staying);
      staying.forEach((el, i) => {
        const shift = before[i] - after[i];
        if (Math.abs(shift) < 1) return;
        el.animate(
          [{ transform: `translateY(${shift}px)` }, { transform: 'translateY(0)' }],
          { duration: GLIDE_MS, easing: SPRING, composite: 'add' },
        );
      });
    }

    reportLayout();
  }

  function remove(card) {
    const { el } = card;
    if (isLeaving(el)) return;
    clearTimeout(card.countdown.timeout);
    timers.delete(card.countdown);
    el.classList.add('is-leaving');
    if (!isMotionReduced()) {
      el.animate(
        [{ transform: 'translateX(0)', opacity: 1 }, { transform: 'translateX(-32px)', opacity: 0 }],
        { duration: LEAVE_MS, easing: 'ease-in', composite: 'add', fill: 'forwards' },
      );
    }
    bridge.dismiss(card.id);
    setTimeout(() => {
      el.remove();
      // The empty stack hides the window, and a window that hides under the
      // pointer sees no pointer leave: the hover ends with the last card.
      if (stack.children.length === 0) endHover();
      arrange();
    }, LEAVE_MS);
    arrange();
  }

  function makeCountdown(onEnd) {
    const countdown = {
      remaining: DISMISS_MS,
      startedAt: 0,
      timeout: 0,
      resume() {
        clearTimeout(countdown.timeout);
        countdown.startedAt = now();
        countdown.timeout = setTimeout(onEnd, countdown.remaining);
      },
      pause() {
        clearTimeout(countdown.timeout);
        countdown.remaining = Math.max(0, countdown.remaining - (now() - countdown.startedAt));
      },
    };
    return countdown;
  }

  function addCard({ id, thumbnail }) {
    const el = template.content.firstElementChild.cloneNode(true);
    el.querySelector('img').src = thumbnail;
    el.style.setProperty('--dismiss-ms', `${DISMISS_MS}ms`);
    const card = { id, el, offset: 0, countdown: null };
    card.countdown = makeCountdown(() => remove(card));
    cards.set(el, card);

    stack.append(el);
    timers.add(card.countdown);
    card.countdown.resume();
    if (isHovered) card.countdown.pause();

    const staying = cardsStaying();
    if (staying.length > MAX_CARDS) {
      staying[0].querySelector('[data-action="dismiss"]').click();
    }
    arrange();
  }

  function finish(card, label) {
    const done = card.el.querySelector('.done');
    done.textContent = label;
    done.hidden = false;
    setTimeout(() => remove(card), DONE_MS);
  }

  function setHovered(next) {
    if (next === isHovered) return;
    isHovered = next;
    stack.classList.toggle('is-hovered', next);
    for (const countdown of timers) {
      if (next) countdown.pause();
      else countdown.resume();
    }
    arrange();
  }

  function setHoveredCard(el) {
    if (el === hoveredCard) return;
    if (hoveredCard) hoveredCard.classList.remove('is-hover');
    hoveredCard = el;
    if (el) el.classList.add('is-hover');
  }

  const cardOf = (target) => {
    const el = target instanceof Element ? target.closest('.card') : null;
    return el && stack.contains(el) ? cards.get(el) : undefined;
  };

  stack.addEventListener('click', async (event) => {
    const card = cardOf(event.target);
    if (!card) return;
    const holder = event.target.closest('[data-action]');
    const action = holder && card.el.contains(holder) ? holder.dataset.action : 'edit';
    switch (action) {
      case 'copy': {
        const result = await bridge.copy(card.id);
        if (result && result.ok === true) finish(card, 'Copiada');
        break;
      }
      case 'save': {
        const result = await bridge.save(card.id);
        if (result && result.ok === true) finish(card, 'Guardada');
        break;
      }
      case 'dismiss':
        remove(card);
        break;
      default:
        bridge.edit(card.id);
        remove(card);
    }
  });

  stack.addEventListener('wheel', (event) => {
    const card = cardOf(event.target);
    if (!card || isLeaving(card.el) || event.deltaX === 0) return;
    card.offset = Math.min(0, card.offset - event.deltaX);
    if (card.offset < -SWIPE_DISMISS_PX) {
      remove(card);
    } else {
      card.el.style.transform = `translateX(${card.offset}px)`;
    }
  }, { passive: true });

  // A still pointer under a window that changes size or place produces moves
  // too; those must not spread the deck or stop the countdowns.
  document.addEventListener('mousemove', (event) => {
    if (event.movementX === 0 && event.movementY === 0) return;
    if (now() - lastLayoutAt < LAYOUT_SETTLE_MS) return;
    setHovered(true);
    const card = cardOf(event.target);
    setHoveredCard(card ? card.el : null);
  });

  function endHover() {
    setHovered(false);
    setHoveredCard(null);
  }

  document.documentElement.addEventListener('mouseleave', endHover);

  new ResizeObserver(reportLayout).observe(stack);

  bridge.onAdd(addCard);
})();
