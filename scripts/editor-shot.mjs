// Takes docs/editor-annotated.png: the capture editor with an annotated
// screenshot, rendered by Debian's chromium from ui/editor with a made-up
// screenshot drawn here and the annotations drawn with the pointer.
//
//   node scripts/editor-shot.mjs [output.png]
import path from 'node:path';
import { ROOT, serveDir, launchBrowser } from '../tests/web/lib/browser.mjs';

const OUT = path.resolve(process.argv[2] || path.join(ROOT, 'docs/editor-annotated.png'));
const WINDOW = { width: 1320, height: 800 };

// A made-up app window: title bar, side bar, a settings form and a button.
function drawScreenshot() {
  const c = document.createElement('canvas');
  c.width = 1440;
  c.height = 880;
  const g = c.getContext('2d');
  const font = (size, weight = 400) => `${weight} ${size}px Inter, system-ui, sans-serif`;
  g.fillStyle = '#f8fafc';
  g.fillRect(0, 0, 1440, 880);
  g.fillStyle = '#0f172a';
  g.fillRect(0, 0, 1440, 56);
  g.fillStyle = '#f8fafc';
  g.font = font(22, 700);
  g.fillText('Tessellane', 28, 36);
  g.fillStyle = '#e2e8f0';
  g.fillRect(0, 56, 260, 824);
  g.font = font(18, 500);
  ['Inicio', 'Proyectos', 'Equipo', 'Facturación', 'Ajustes'].forEach((label, i) => {
    if (i === 4) {
      g.fillStyle = '#cbd5e1';
      g.fillRect(12, 84 + i * 52, 236, 42);
    }
    g.fillStyle = '#334155';
    g.fillText(label, 32, 112 + i * 52);
  });
  g.fillStyle = '#0f172a';
  g.font = font(34, 700);
  g.fillText('Ajustes de la cuenta', 320, 130);
  const field = (y, label, value) => {
    g.fillStyle = '#475569';
    g.font = font(17, 600);
    g.fillText(label, 320, y);
    g.fillStyle = '#ffffff';
    g.fillRect(320, y + 14, 620, 52);
    g.strokeStyle = '#cbd5e1';
    g.lineWidth = 2;
    g.strokeRect(320, y + 14, 620, 52);
    g.fillStyle = '#0f172a';
    g.font = font(20);
    g.fillText(value, 340, y + 48);
  };
  field(200, 'Nombre', 'Lucía Ferrán');
  field(310, 'Correo electrónico', 'lucia.ferran@ejemplo.es');
  field(420, 'Teléfono', '+34 612 345 678');
  g.fillStyle = '#475569';
  g.font = font(18);
  g.fillText('Los cambios se aplican a todos los proyectos del equipo.', 320, 560);
  g.fillStyle = '#2563eb';
  g.fillRect(320, 610, 240, 56);
  g.fillStyle = '#ffffff';
  g.font = font(20, 700);
  g.fillText('Guardar cambios', 340, 646);
  g.fillStyle = '#e2e8f0';
  g.fillRect(1010, 180, 370, 330);
  g.fillStyle = '#64748b';
  for (let i = 0; i < 6; i += 1) g.fillRect(1040, 220 + i * 46, 300 - ((i * 67) % 130), 14);
  return c.toDataURL('image/png');
}

const server = await serveDir();
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: WINDOW });
  const shot = await page.evaluate(drawScreenshot);

  // Stands in for the shell's bridge.
  await page.addInitScript((image) => {
    window.captureEditor = {
      image: async () => image,
      copy: async () => ({ ok: true }),
      save: async () => ({ ok: false }),
      close() {},
    };
  }, shot);
  await page.goto(`${server.url}/editor/editor.html`);
  await page.waitForSelector('[data-tool][aria-pressed="true"]');

  const box = await page.$eval('#canvas', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left, y: r.top, scale: r.width / c.width };
  });
  const at = ([x, y]) => [box.x + x * box.scale, box.y + y * box.scale];
  const drag = async (from, to, via = []) => {
    await page.mouse.move(...at(from));
    await page.mouse.down();
    for (const p of [...via, to]) await page.mouse.move(...at(p), { steps: 8 });
    await page.mouse.up();
  };
  const tool = (key) => page.keyboard.press(key);
  const color = (value) => page.click(`[data-color="${value}"]`);

  await tool('b');
  await drag([330, 318], [940, 382]);
  await tool('r');
  await drag([306, 596], [574, 680]);
  await tool('a');
  await drag([750, 760], [590, 652]);
  await tool('n');
  await page.mouse.click(...at([292, 216]));
  await page.mouse.click(...at([292, 326]));
  await page.mouse.click(...at([292, 436]));
  await tool('h');
  await color('#facc15');
  await drag([318, 554], [836, 554]);
  await tool('t');
  await color('#f43f5e');
  await page.mouse.click(...at([770, 770]));
  await page.waitForFunction(() => document.activeElement?.id === 'text-input');
  await page.keyboard.type('Pulsa aquí al terminar');
  await page.keyboard.press('Enter');
  await tool('e');
  await color('#3b82f6');
  await drag([1000, 170], [1390, 520]);
  await page.keyboard.press('Control+c');
  await page.waitForFunction(() => document.getElementById('status').textContent !== '');
  await page.mouse.move(0, WINDOW.height - 1);
  await page.screenshot({ path: OUT });
  console.log(`wrote ${path.relative(process.cwd(), OUT) || OUT}`);
} finally {
  await browser.close();
  await server.close();
}
