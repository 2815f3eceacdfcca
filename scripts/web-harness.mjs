// Runs the browser build (build/web) in Debian's headless Chromium through puppeteer-core: a small
// HTTP server for the folder, a browser, and pages that start the game with given arguments and
// script. Used by scripts/web-run and the browser tests.
import {createRequire} from 'node:module';
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const cache = process.env.SKYPUTT_DEPS_CACHE || process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache');
const npmDir = path.join(cache, 'skyputt-web', 'npm');

export function loadPuppeteer() {
  const require = createRequire(path.join(npmDir, 'package.json'));
  try {
    return require('puppeteer-core');
  } catch (e) {
    throw new Error(`puppeteer-core is not installed under ${npmDir}: run scripts/install-web-deps`);
  }
}

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml',
};

// Serves DIR on 127.0.0.1 at a free port; resolves to {url, close()}.
export function serve(dir) {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.resolve(dir, rel);
    if (!file.startsWith(path.resolve(dir)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                        'Cache-Control': 'no-cache'});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => {
    resolve({url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close()});
  }));
}

export async function launchBrowser() {
  const puppeteer = loadPuppeteer();
  const executablePath = process.env.SKYPUTT_CHROMIUM || '/usr/bin/chromium';
  return puppeteer.launch({
    executablePath,
    headless: true,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
           '--ignore-gpu-blocklist', '--autoplay-policy=no-user-gesture-required',
           '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
           '--disable-backgrounding-occluded-windows'],
  });
}

// Opens the game in a new page. options: {args, script, files, overlay, program, width, height,
// dpr, touch, onStdout, onStderr}: `files` ({"/path": "text"}) are written into the page's file
// system before the start, `overlay` ({"/path": bytes}) once the shipped resources are in place,
// over them; `program` "skyputt-check" runs the content check instead of the game. The page
// prints the program's standard output through console.log and its standard error through
// console.warn.
export async function openGame(browser, url, options = {}) {
  const page = await browser.newPage();
  await page.setViewport({width: options.width || 405, height: options.height || 720,
                          deviceScaleFactor: options.dpr || 1, hasTouch: !!options.touch,
                          isMobile: !!options.touch});
  const args = [...(options.args || [])];
  const config = {args, noServiceWorker: options.serviceWorker !== true, files: options.files || {},
                  program: options.program || 'skyputt'};
  if (options.overlay)
    config.overlay = Object.fromEntries(Object.entries(options.overlay).map(([k, v]) => [k, Buffer.from(v).toString('base64')]));
  if (options.script !== undefined) {
    config.script = options.script;
    args.unshift('--script', '/script.txt');
  }
  await page.evaluateOnNewDocument(c => { window.skyputtConfig = c; }, config);
  const out = options.onStdout || (line => process.stdout.write(line + '\n'));
  const err = options.onStderr || (line => process.stderr.write(line + '\n'));
  page.on('console', msg => (msg.type() === 'log' ? out : err)(msg.text()));
  page.on('pageerror', e => err('page error: ' + e.message));
  await page.goto(url, {waitUntil: 'load'});
  return page;
}

// Waits until the game's run ends (script done, frame limit or quit); resolves to its exit code.
export async function waitForExit(page, timeoutMs = 600000) {
  await page.waitForFunction(() => window.skyputtExit !== undefined, {timeout: timeoutMs, polling: 100});
  return page.evaluate(() => window.skyputtExit);
}
