// Demo backend of the Tessellane web app: serves the app's page on the
// loopback address at the port the desktop program gives it.
//
//   ZIRT_TESSELLANE_PORT     the port (4370 when unset)
//   ZIRT_TESSELLANE_APP_DIR  the folder of the page's files (../app when unset)
//   TESSELLANE_DEMO_REPORT_URL  optional: an http address that receives this
//     server's start-up facts and the page's reports (used by the tests)
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const port = Number.parseInt(process.env.ZIRT_TESSELLANE_PORT ?? '4370', 10);
const appDir = path.resolve(process.env.ZIRT_TESSELLANE_APP_DIR ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'app'));
const reportUrl = process.env.TESSELLANE_DEMO_REPORT_URL ?? '';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

// Hands a report to the test's address and answers what it answers.
async function forward(name, body) {
  if (!reportUrl) return '{}';
  try {
    const response = await fetch(new URL(`report/${encodeURIComponent(name)}`, reportUrl.endsWith('/') ? reportUrl : `${reportUrl}/`), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body,
    });
    return (await response.text()) || '{}';
  } catch {
    return '{}';
  }
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > 1 << 20) {
        reject(new Error('too large'));
        request.destroy();
      } else chunks.push(chunk);
    });
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

function send(response, status, type, body) {
  response.writeHead(status, { 'content-type': type, 'cache-control': 'no-store', 'x-content-type-options': 'nosniff' });
  response.end(body);
}

// The file under the app folder that a request path names; never outside it.
function fileFor(pathname) {
  let decoded;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const relative = decoded.endsWith('/') ? `${decoded}index.html` : decoded;
  const file = path.resolve(appDir, `.${path.posix.normalize(`/${relative}`)}`);
  return file === appDir || file.startsWith(appDir + path.sep) ? file : null;
}

const server = http.createServer(async (request, response) => {
  const url = new URL(request.url ?? '/', 'http://localhost');
  try {
    if (url.pathname === '/__demo/config') {
      return send(response, 200, TYPES['.json'], JSON.stringify({ report: reportUrl !== '', reportUrl, port }));
    }
    if (url.pathname.startsWith('/__demo/report/') && request.method === 'POST') {
      const name = url.pathname.slice('/__demo/report/'.length);
      const answer = await forward(decodeURIComponent(name), await readBody(request));
      return send(response, 200, TYPES['.json'], answer);
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') return send(response, 405, 'text/plain; charset=utf-8', 'Método no admitido');
    const file = fileFor(url.pathname);
    if (!file) return send(response, 404, 'text/plain; charset=utf-8', 'No encontrado');
    const content = await fs.readFile(file);
    return send(response, 200, TYPES[path.extname(file)] ?? 'application/octet-stream', request.method === 'HEAD' ? undefined : content);
  } catch {
    return send(response, 404, 'text/plain; charset=utf-8', 'No encontrado');
  }
});

// A real backend takes a moment to come up; the run script asks the demo to
// do the same so that the boot page can be seen.
const startDelay = Number.parseInt(process.env.TESSELLANE_DEMO_START_DELAY_MS ?? '0', 10) || 0;

setTimeout(() => server.listen(port, '127.0.0.1', () => {
  console.log(`Tessellane (demo) escucha en http://127.0.0.1:${port}`);
  if (reportUrl) {
    forward('server-start', JSON.stringify({
      pid: process.pid,
      argv: process.argv.slice(1),
      cwd: process.cwd(),
      port: process.env.ZIRT_TESSELLANE_PORT ?? null,
      appDir: process.env.ZIRT_TESSELLANE_APP_DIR ?? null,
      path: process.env.PATH ?? null,
    }));
  }
}), startDelay);

// Idle keep-alive connections would hold a graceful close open: end at once.
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
