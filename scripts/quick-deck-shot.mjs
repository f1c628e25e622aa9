// Takes docs/quick-deck.png: the quick-cards window with four cards folded
// into a deck, rendered by Debian's chromium from ui/quick with sample
// screenshots drawn here.
//
//   node scripts/quick-deck-shot.mjs [output.png]
import path from 'node:path';
import { ROOT, serveDir, launchBrowser } from '../tests/web/lib/browser.mjs';

const OUT = path.resolve(process.argv[2] || path.join(ROOT, 'docs/quick-deck.png'));
// The quick window's size with a folded deck.
const WINDOW = { width: 272, height: 214 };

// Small made-up screenshots: a window with a title bar, a side bar and
// some text lines, each in its own accent colour.
function drawSamples(accents) {
  return accents.map((accent, n) => {
    const canvas = document.createElement('canvas');
    canvas.width = 496;
    canvas.height = 312;
    const g = canvas.getContext('2d');
    g.fillStyle = '#f4f4f5';
    g.fillRect(0, 0, 496, 312);
    g.fillStyle = accent;
    g.fillRect(0, 0, 496, 36);
    g.fillStyle = '#e4e4e7';
    g.fillRect(0, 36, 120, 276);
    g.fillStyle = '#a1a1aa';
    for (let i = 0; i < 6; i += 1) g.fillRect(16, 60 + i * 28, 88, 10);
    g.fillStyle = '#52525b';
    for (let i = 0; i < 7; i += 1) g.fillRect(144, 64 + i * 30, 300 - ((i * 53 + n * 31) % 140), 12);
    g.fillStyle = accent;
    g.fillRect(144, 262, 120, 28);
    return canvas.toDataURL('image/png');
  });
}

const server = await serveDir();
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: WINDOW, deviceScaleFactor: 2 });
  const thumbnails = await page.evaluate(drawSamples, ['#6366f1', '#0ea5e9', '#10b981', '#f59e0b']);

  // Stands in for the shell's bridge: only the calls the page makes on its own.
  await page.addInitScript(() => {
    window.quickCaptures = {
      onAdd(listener) { window.showCards = (cards) => cards.forEach(listener); },
      layout() {},
      dismiss() {},
      edit() {},
      copy: async () => ({ ok: false }),
      save: async () => ({ ok: false }),
    };
  });
  await page.goto(`${server.url}/quick/quick.html`);
  // A desktop behind the transparent window.
  await page.evaluate(() => {
    document.documentElement.style.background = 'linear-gradient(160deg, #334155, #0f172a)';
  });
  await page.evaluate((list) => window.showCards(list.map((thumbnail, i) => ({ id: String(i + 1), thumbnail }))),
    thumbnails);
  // Everything but the countdown bars settles.
  await page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.animationName !== 'drain')
    .map((a) => a.finished)));
  await page.screenshot({ path: OUT });
  console.log(`wrote ${path.relative(process.cwd(), OUT) || OUT}`);
} finally {
  await browser.close();
  await server.close();
}
