#!/usr/bin/env node
// Takes the documentation screenshots of the boot page's two backgrounds at
// 1440 x 920: docs/boot-letras.png and docs/boot-templo.png.
//
// Usage: node scripts/boot-screenshots.mjs [output-folder]
// Uses the same static server and Debian chromium as the browser tests. The
// page's clock is driven by playwright so the letters' fade-in is complete
// without waiting for it in real time.
import fs from 'node:fs/promises';
import path from 'node:path';
import { ROOT, serveDir, launchBrowser } from '../tests/web/lib/browser.mjs';

const outDir = path.resolve(process.argv[2] || path.join(ROOT, 'docs'));
const VIEWPORT = { width: 1440, height: 920 };

await fs.mkdir(outDir, { recursive: true });
const server = await serveDir();
const browser = await launchBrowser();
try {
  for (const fondo of ['letras', 'templo']) {
    const context = await browser.newContext({ viewport: VIEWPORT, deviceScaleFactor: 1 });
    const page = await context.newPage();
    await page.clock.install();
    await page.goto(`${server.url}/index.html?fondo=${fondo}`);
    if (fondo === 'templo') {
      await page.waitForFunction(() => document.querySelector('canvas.dots').classList.contains('ready'));
    }
    // Past the letters' reveal and the dots' fade-in.
    await page.clock.runFor(2000);
    await page.waitForTimeout(800);
    const file = path.join(outDir, `boot-${fondo}.png`);
    await page.screenshot({ path: file });
    console.log(`wrote ${path.relative(process.cwd(), file)}`);
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
