// Settle to card in the real program: each screenshot is written elsewhere
// and renamed into ~/Pictures/Screenshots (the moment it is complete), and
// the time until the quick window is shown, or has grown by its card, is
// measured. The first screenshot of a run, which also builds the quick
// window and loads its page, is reported apart; the pointer then rests on the
// cards so that they stay, and two more follow (a fourth card could fold the
// stack into a deck). Each run starts the program afresh. Give it a build
// folder whose app-run/ holds the program; run it under a display, in a
// private network namespace (it uses port 4370), e.g.:
//   unshare --net bash -c 'ip link set lo up; taskset -c 4-7 \
//     bash scripts/with-display.sh node bench/settle_to_card.mjs build [--runs N]'
//
// Measured with a load average of 17 to 22 on 8 cores, 3 runs a side, two
// rounds: before the watcher heard of new files from the system, the next
// cards took a median of 1395 and 1547 ms (960 to 1917); since, 1014 and
// 918 ms (873 to 1206). The watcher's own share is 700 ms (watcher_bench).
import fsp from 'node:fs/promises';
import path from 'node:path';
import { parseArgs } from 'node:util';
import {
  ROOT, makeHome, startProgram, startPageServer, windowsNamed, windowGeometry, waitFor, run, sleep, cleanup,
  findMainWindow,
} from '../tests/integration/lib/harness.mjs';

const { values: options, positionals } = parseArgs({ options: { runs: { type: 'string', default: '3' } }, allowPositionals: true });
const BUILD = path.resolve(positionals[0] ?? path.join(ROOT, 'build'));
const RUNS = Number(options.runs);
const SHOTS = 2;

async function quickHeight() {
  for (const id of await windowsNamed('^Capturas · Tessellane$')) {
    const g = await windowGeometry(id).catch(() => null);
    if (g && g.viewable) return g;
  }
  return null;
}

// Milliseconds from rename to card for the screenshots of one run of the program.
async function oneRun() {
  const home = await makeHome();
  const shots = path.join(home.pictures, 'Screenshots');
  await fsp.mkdir(shots, { recursive: true });
  const app = await startProgram(path.join(BUILD, 'app-run/tessellane-desktop'), { home });
  await findMainWindow({ timeout: 60000 });
  await sleep(3000);
  const figures = [];
  for (let i = 0; i <= SHOTS; i++) {
    const staging = path.join(home.home, 'shot.png');
    await run('convert', ['-size', '320x200', 'plasma:', `png:${staging}`]);
    await sleep(150 + (i * 233) % 700);  // a varying phase against the watcher's polls
    const before = (await quickHeight())?.height ?? 0;
    const renamed = performance.now();
    await fsp.rename(staging, path.join(shots, `Captura ${i}.png`));
    const quick = await waitFor(async () => {
      const g = await quickHeight();
      return g && g.height > before && g;
    }, { timeout: 30000, interval: 2, what: `card ${i} (the quick window was ${before} pixels high)` });
    figures.push(performance.now() - renamed);
    if (i === 0) await run('xdotool', ['mousemove', '--sync', String(quick.x + 130), String(quick.y + quick.height - 90)]);
    await sleep(300);
  }
  await app.stop();
  return figures;
}

try {
  await startPageServer({ '/': '<!doctype html><title>web app fixture</title><p>web app</p>' });
  const firsts = [];
  const figures = [];
  for (let r = 0; r < RUNS; r++) {
    const [first, ...rest] = await oneRun();
    firsts.push(first);
    figures.push(...rest);
  }
  firsts.sort((a, b) => a - b);
  figures.sort((a, b) => a - b);
  console.log(`first card of a run (builds the quick window): median ${firsts[firsts.length >> 1].toFixed(0)} ms over ${RUNS} runs`);
  console.log(`next ${figures.length} cards: median ${figures[figures.length >> 1].toFixed(0)} ms, min ${figures[0].toFixed(0)} ms, max ${figures.at(-1).toFixed(0)} ms`);
} finally {
  await cleanup();
}
