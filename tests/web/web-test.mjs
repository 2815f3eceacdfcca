#!/usr/bin/env node
// The browser build in headless Chromium, drawn with WebGL 2 (software): it boots to the home
// screen, plays a table of stages to the same dumps as the desktop build, putts from a touch drag,
// keeps progress over a reload and follows a viewport change.
//
//   web-test.mjs --native BIN --resources DIR [--build DIR]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {spawnSync} from 'node:child_process';
import {fileURLToPath} from 'node:url';
import {serve, launchBrowser, openGame, waitForExit} from '../../scripts/web-harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const opt = {build: path.join(here, '..', '..', 'build', 'web')};
for (let i = 0; i < argv.length; ++i) {
  if (argv[i] === '--native') opt.native = argv[++i];
  else if (argv[i] === '--resources') opt.resources = argv[++i];
  else if (argv[i] === '--build') opt.build = argv[++i];
  else { console.error(`web-test: unknown option ${argv[i]}`); process.exit(2); }
}
if (!opt.native) { console.error('web-test: give --native BIN'); process.exit(2); }

const fixed = ['--seed', '1', '--now', '2026-01-01T12:00', '--log-level', 'error'];
const dumpsOf = text => text.split('\n').filter(l => l.startsWith('{')).map(l => JSON.parse(l));

// Runs the game in a page until its script ends; resolves to {code, dumps, stderr, page}.
async function runWeb(target, url, options) {
  let out = '', err = '';
  const page = await openGame(target, url, {
    ...options, onStdout: l => { out += l + '\n'; options.onLine?.(l, page); }, onStderr: l => { err += l + '\n'; }});
  const code = await waitForExit(page, options.timeoutMs || 300000);
  return {code, dumps: dumpsOf(out), stderr: err, page};
}

function runNative(args, script) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-'));
  fs.writeFileSync(path.join(dir, 'script.txt'), script);
  const r = spawnSync(opt.native, [...args, '--script', path.join(dir, 'script.txt'), '--data-dir', path.join(dir, 'data'),
                                   ...(opt.resources ? ['--resources', opt.resources] : [])],
                      {encoding: 'utf8', maxBuffer: 1 << 28});
  fs.rmSync(dir, {recursive: true, force: true});
  return {code: r.status, dumps: dumpsOf(r.stdout), stderr: r.stderr};
}

// The parts of a dump that are the game's play: the scene and frame, the controller, the balls,
// the camera, the in-game screens and popups. The rest describes the machine (screen, locale,
// services); where things fall on the screen is compared in the viewport test, not here.
function comparable(dump) {
  const d = {};
  for (const k of ['scene', 'frame', 'time', 'controller', 'balls', 'camera', 'hud', 'results', 'screens', 'popups'])
    d[k] = structuredClone(dump[k]);
  for (const b of d.balls || []) delete b.viewport;
  return d;
}

// The first path at which two JSON values differ, or null.
function firstDifference(a, b, at = '') {
  if (typeof a !== typeof b || Array.isArray(a) !== Array.isArray(b) || (a === null) !== (b === null))
    return `${at || '/'}: ${JSON.stringify(a)} vs ${JSON.stringify(b)}`;
  if (a && typeof a === 'object') {
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    for (const k of keys) {
      const d = firstDifference(a[k], b[k], `${at}/${k}`);
      if (d) return d;
    }
    return null;
  }
  return Object.is(a, b) ? null : `${at}: ${JSON.stringify(a)} vs ${JSON.stringify(b)}`;
}

const results = [];
function check(name, ok, detail = '') {
  results.push(ok);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ': ' + detail : ''}`);
}

const server = await serve(opt.build);
const browser = await launchBrowser();
try {
  // Boot to the home screen, drawn; the time from opening the page to the home screen.
  {
    const context = await browser.createBrowserContext();
    const t0 = Date.now();
    let homeAt = 0;
    const r = await runWeb(context, server.url, {
      args: fixed, script: 'until /scene "MainScene" 60\ndump\n', width: 405, height: 720,
      onLine: l => { if (l.startsWith('{') && !homeAt) homeAt = Date.now(); }});
    const home = r.dumps.at(-1);
    check('boots to the home screen', r.code === 0 && home?.scene === 'MainScene' && home.screens.includes('StageSelectUI'),
          r.code === 0 ? `${((homeAt - t0) / 1000).toFixed(2)} s from opening the page` : r.stderr.trim().split('\n').pop());
    await context.close();
  }

  // Scripted putts on a table of stages, drawn on a 405x720 page: every dump equals
  // the desktop build's headless one.
  const table = [
    ['stage', 1, ['putt 0 62']],
    ['stage', 12, ['putt 0 40', 'putt -15 25']],
    ['stage', 134, ['putt 80 94', 'putt -68.52 92']],
    ['bonus', 4, ['putt 0 70']],
    ['multi', 1, ['putt 65 66', 'putt -58.86 54']],
  ];
  for (const [mode, course, putts] of table) {
    const args = [...fixed, '--mode', mode, '--stage', String(course)];
    const script = putts.map(p => `${p}\nwaitsec 1\ndump\n`).join('') + 'waitsec 6\ndump\n';
    const native = runNative(['--headless', '--size', '405x720', ...args], script);
    const context = await browser.createBrowserContext();
    const web = await runWeb(context, server.url, {args, script, width: 405, height: 720});
    await context.close();
    let diff = null;
    if (native.code !== 0 || web.code !== 0) diff = `exit ${native.code} (desktop), ${web.code} (browser)`;
    else if (native.dumps.length !== web.dumps.length) diff = `${native.dumps.length} dumps vs ${web.dumps.length}`;
    else {
      for (let i = 0; i < native.dumps.length && !diff; ++i) {
        const d = firstDifference(comparable(native.dumps[i]), comparable(web.dumps[i]));
        if (d) diff = `dump ${i + 1} ${d}`;
      }
    }
    check(`${mode} ${course} (${putts.join(', ')}) dumps as the desktop build`, !diff, diff || `${web.dumps.length} dumps`);
  }

  // A touch drag from the ball putts it.
  {
    const context = await browser.createBrowserContext();
    let started = false;
    const r = await runWeb(context, server.url, {
      args: [...fixed, '--realtime', '--mode', 'stage', '--stage', '1'], width: 405, height: 720, touch: true,
      script: 'until /controller/gameState "READY" 60\nwaitsec 1\ndump\nuntil /controller/_puttingCount 1 60\nwaitsec 1\ndump\n',
      onLine: (l, page) => {
        if (started || !l.startsWith('{')) return;
        started = true;
        const vp = JSON.parse(l).balls[0].viewport;
        const x = vp[0] * 405, y = (1 - vp[1]) * 720;
        (async () => {
          await page.touchscreen.touchStart(x, y);
          for (let k = 1; k <= 10; ++k) {
            await page.touchscreen.touchMove(x, y + 12 * k);
            await new Promise(res => setTimeout(res, 30));
          }
          await page.touchscreen.touchEnd();
        })();
      }});
    const after = r.dumps.at(-1);
    check('a touch drag putts the ball', r.code === 0 && after?.controller?._puttingCount === 1,
          r.code === 0 ? '' : r.stderr.trim().split('\n').pop());
    await context.close();
  }

  // Progress survives a reload: stage 1 holed in one, then the page opened again.
  {
    const context = await browser.createBrowserContext();
    const first = await runWeb(context, server.url, {
      args: [...fixed, '--mode', 'stage', '--stage', '1'], width: 405, height: 720,
      script: 'putt 0 62\nwaitsec 6\ndump\n'});
    await first.page.waitForFunction(() => (window.skyputtSynced || 0) > 0, {timeout: 30000}).catch(() => {});
    await first.page.close();
    const again = await runWeb(context, server.url, {
      args: fixed, width: 405, height: 720, script: 'until /scene "MainScene" 60\ndump\n'});
    const rows = again.dumps.at(-1)?.stageSelect?.rows || [];
    const stage2 = rows.flat().find(c => c.stage === 2);
    check('a reload keeps progress', first.code === 0 && again.code === 0 && stage2 && stage2.sprite !== 'ui/home/stage_lock',
          stage2 ? `stage 2 shows ${stage2.sprite}` : 'no stage 2 on the home screen');
    await context.close();
  }

  // A viewport change (a phone turned on its side) reaches the game as a new screen size, with
  // the device pixel ratio.
  {
    const context = await browser.createBrowserContext();
    let turned = false;
    const r = await runWeb(context, server.url, {
      args: fixed, width: 405, height: 720, dpr: 2,
      script: 'until /scene "MainScene" 60\ndump\nuntil /screen/width 1440 30\nwaitsec 1\ndump\n',
      onLine: (l, page) => {
        if (turned || !l.startsWith('{')) return;
        turned = true;
        page.setViewport({width: 720, height: 405, deviceScaleFactor: 2});
      }});
    const [before, after] = [r.dumps[0]?.screen, r.dumps.at(-1)?.screen];
    check('a viewport change resizes the game', r.code === 0 && before?.width === 810 && before?.height === 1440 &&
          after?.width === 1440 && after?.height === 810,
          `${JSON.stringify(before)} then ${JSON.stringify(after)}`);
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}
const failed = results.filter(ok => !ok).length;
console.log(`${results.length - failed} of ${results.length} browser checks passed`);
process.exit(failed ? 1 : 0);
