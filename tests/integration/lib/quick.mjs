// The quick window's cards as a user meets them: a card shows for 12 s
// unless the pointer rests on the stack, which stops every countdown.
//
// A test that clicks a card first holds it: on a loaded machine a card can
// spend its 12 s before the test has even seen it, and a click on a card
// that has gone reaches nothing. `holdNewCards(make)` makes cards with
// `make` under a pointer that moves where the card will be, and waits until
// the card shows it is held (its buttons show); clicks then come in time.
import { spawn } from 'node:child_process';
import { windowsNamed, windowGeometry, waitFor, run, pointerTo } from './harness.mjs';

export const QUICK_TITLE = '^Capturas · Tessellane$';

// Within a one-card window the card (248 x 156) sits 12 pixels from the left
// and the bottom; Copiar is the upper pill in its middle, Guardar the lower,
// Editar the round button at its bottom-left corner, Cerrar at its top-left.
// Offsets from the window's bottom-left corner.
export const COPY_BUTTON = [12 + 124, -(12 + 156 - 42 - 16)];
export const SAVE_BUTTON = [12 + 124, -(12 + 156 - 82 - 16)];
export const EDIT_BUTTON = [12 + 8 + 14, -(12 + 8 + 14)];
export const CLOSE_BUTTON = [12 + 8 + 14, -(12 + 156 - 8 - 14)];
// The same on the card above the bottom one (cards 156 high, 10 apart).
export const above = ([dx, dy]) => [dx, dy - 166];
// Where the pointer holds the stack: on the bottom card, away from its buttons.
const HOLD_POINT = [212, -32];

// The shown windows whose title matches, with their geometry.
async function shownWindows(title) {
  const shown = [];
  for (const id of await windowsNamed(title)) {
    const g = await windowGeometry(id).catch(() => null);
    if (g && g.viewable) shown.push({ id, ...g });
  }
  return shown;
}

// The first shown window whose title matches, once there is one.
export async function viewableWindow(title, { timeout } = {}) {
  return waitFor(async () => (await shownWindows(title))[0] ?? null, { what: `window ${title}`, timeout });
}

// No quick window, or none that is shown.
export async function quickHidden() {
  return (await shownWindows(QUICK_TITLE)).length === 0;
}

// Whether the bottom card shows its buttons, as it does under the pointer:
// a strip of its upper pill, white over any image, above the pill's label.
async function bottomCardShowsButtons(quick) {
  const strip = `80x6+${12 + 72 + 12}+${quick.height - 12 - 156 + 42 + 2}`;
  const out = await run('bash', ['-c',
    'import -window "$1" png:- | convert png:- -alpha off -crop "$2" +repage -fx "r>0.9&&g>0.9&&b>0.9" -format "%[fx:mean]" info:',
    'strip', String(quick.id), strip]);
  return Number(out) > 0.8;
}

// The work area of the desktop: x, y, width, height.
export async function workArea() {
  const out = await run('xprop', ['-root', '_NET_WORKAREA']);
  return out.split('=')[1].split(',').slice(0, 4).map((v) => Number(v.trim()));
}

// Where the bottom card of every quick window has the hold point.
async function holdPoint() {
  const [areaX, areaY, , areaHeight] = await workArea();
  return [areaX + HOLD_POINT[0], areaY + areaHeight + HOLD_POINT[1]];
}

// Moves the pointer to and fro on `at` until stopped: a still pointer is no
// user's, and the page takes a move as one only 450 ms after its last layout.
// The moves go round three points a pixel apart: the engine measures a move
// from the last move it saw, which a window that appears under the pointer
// does not renew, so a move back to the point before would measure nothing.
// One xdotool makes a batch of moves with its own pauses: with a process
// started for each move, a loaded machine let seconds pass between them.
function startWiggling([x, y]) {
  const MOVES_PER_BATCH = 40;
  let wiggling = true;
  let batch = null;
  const done = (async () => {
    while (wiggling) {
      const args = [];
      for (let move = 0; move < MOVES_PER_BATCH; move += 1)
        args.push('mousemove', String(x), String(y - (move % 3)), 'sleep', '0.25');
      batch = spawn('xdotool', args, { stdio: 'ignore' });
      await new Promise((resolve) => { batch.on('exit', resolve); batch.on('error', resolve); });
    }
  })();
  return async () => {
    wiggling = false;
    batch?.kill();
    await done;
  };
}

// Runs `make` (which adds cards and answers what it made) with the pointer
// already moving on the place of the bottom card, where every quick window
// has it, until the window that shows and passes `ready` is held; answers
// { quick, made }. So the page takes its cards as held as soon as its rules
// let it, however late a loaded machine lets the test see them. Cards that
// leave before that are made again, `attempts` times at most.
export async function holdNewCards(make, { ready = () => true, attempts = 4 } = {}) {
  const at = await holdPoint();
  for (let attempt = 1; ; attempt += 1) {
    const stopWiggling = startWiggling(at);
    let outcome;
    let made;
    try {
      made = await make();
      let seen = false;
      outcome = await waitFor(async () => {
        const [quick] = await shownWindows(QUICK_TITLE);
        if (!quick) return seen && 'gone';
        seen = true;
        // At first sight too: `ready` may look at more than the window.
        if (!ready(quick)) return false;
        return (await bottomCardShowsButtons(quick).catch(() => false)) && quick;
      }, { interval: 250, what: 'the new cards held under the pointer' });
    } finally {
      await stopWiggling();
    }
    if (typeof outcome === 'object') return { quick: outcome, made };
    if (attempt === attempts) throw new Error(`${attempts} times the cards left before the pointer held them`);
  }
}

// Clicks the bottom card away from its buttons, which opens it in an
// editor, once a second while a quick window shows, until `done()` answers
// true; the pointer moves to and fro there all the while, so that a card
// that comes is held at once, however long the test takes to look.
export async function clickCardUntil(done, { what }) {
  const stopWiggling = startWiggling(await holdPoint());
  try {
    await waitFor(async () => {
      if (await done()) return true;
      if (!(await quickHidden())) await run('xdotool', ['click', '1']);
      return false;
    }, { interval: 1000, what });
  } finally {
    await stopWiggling();
  }
}

// Clicks at a point given relative to the quick window's bottom-left corner.
export async function clickInQuick(quick, dx, dy) {
  await pointerTo(quick.x + dx, quick.y + quick.height + dy);
  await run('xdotool', ['click', '1']);
}
