#!/usr/bin/env node
// The browser build in headless Chromium, drawn with WebGL 2 (software): it boots to the home
// screen, plays a table of stages and a race against the computer to the same dumps as the
// desktop build, breaks every text as the desktop build does, plays online through the game
// server against a desktop player and hands a cloud save to one, putts from a touch drag, keeps
// progress over a reload, pauses in a hidden tab and follows a viewport change; the committed
// solutions and shot files replay in the browser, and so do replays the desktop build recorded.
//
//   web-test.mjs --native BIN --tool SKYPUTT_TOOL --server SKYPUTT_SERVER --resources DIR
//                [--build DIR] [--only TEXT]
//   (--only runs the checks whose names contain TEXT)
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {spawn, spawnSync} from 'node:child_process';
import {fileURLToPath} from 'node:url';
import {serve, launchBrowser, openGame, waitForExit} from '../../scripts/web-harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const opt = {build: path.join(here, '..', '..', 'build', 'web')};
for (let i = 0; i < argv.length; ++i) {
  if (argv[i] === '--native') opt.native = argv[++i];
  else if (argv[i] === '--resources') opt.resources = argv[++i];
  else if (argv[i] === '--build') opt.build = argv[++i];
  else if (argv[i] === '--tool') opt.tool = argv[++i];
  else if (argv[i] === '--server') opt.server = argv[++i];
  else if (argv[i] === '--only') opt.only = argv[++i];
  else { console.error(`web-test: unknown option ${argv[i]}`); process.exit(2); }
}
if (!opt.native || !opt.tool || !opt.server) {
  console.error('web-test: give --native BIN, --tool SKYPUTT_TOOL and --server SKYPUTT_SERVER');
  process.exit(2);
}

const fixed = ['--seed', '1', '--now', '2026-01-01T12:00', '--country', 'US', '--log-level', 'error'];
const dumpsOf = text => text.split('\n').filter(l => l.startsWith('{')).map(l => JSON.parse(l));

// Runs the game in a page until its script ends; resolves to {code, dumps, stderr, page}.
async function runWeb(target, url, options) {
  let out = '', err = '', page;
  page = await openGame(target, url, {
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

// The desktop game in the background, with its data folder DATA (kept) and the resources given
// in ARGS; resolves to {code, dumps, stderr} when it ends.
function runNativeAsync(args, script, data) {
  const file = path.join(data, '..', path.basename(data) + '-script.txt');
  fs.writeFileSync(file, script);
  return new Promise(resolve => {
    const child = spawn(opt.native, [...args, '--script', file, '--data-dir', data], {stdio: ['ignore', 'pipe', 'pipe']});
    let out = '', err = '';
    child.stdout.on('data', d => { out += d; });
    child.stderr.on('data', d => { err += d; });
    child.on('close', code => resolve({code, dumps: dumpsOf(out), stderr: err}));
  });
}

// skyputt-server on free loopback ports for ENet and WebSocket, its store in DIR, with more
// options EXTRA; resolves to {port, wsPort, log(), stop()} once it listens (log() is what it has
// logged so far).
function startGameServer(dir, extra = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(opt.server, ['--listen', '127.0.0.1:0', '--listen-ws', '127.0.0.1:0', '--db', path.join(dir, 'server.db'),
                                     ...extra], {stdio: ['ignore', 'pipe', 'pipe']});
    let out = '', log = '';
    child.stderr.on('data', d => { log += d; });
    const timer = setTimeout(() => { child.kill(); reject(new Error('the game server did not start')); }, 30000);
    child.stdout.on('data', d => {
      out += d;
      const enet = /^listening 127\.0\.0\.1:(\d+)$/m.exec(out), ws = /^listening-ws 127\.0\.0\.1:(\d+)$/m.exec(out);
      if (!enet || !ws) return;
      clearTimeout(timer);
      resolve({port: Number(enet[1]), wsPort: Number(ws[1]), log: () => log,
               stop: () => new Promise(done => { child.on('close', done); child.kill('SIGTERM'); })});
    });
    child.on('error', reject);
  });
}

// A course the scripted straight putts hole out on, as stage 1 and every race course: a
// resources folder for the desktop game (links to the shipped files, the courses replaced) and
// the files to put into the page's resources.
const laneCourse = fs.readFileSync(path.join(here, '..', 'fixtures', 'play', 'Map', '3.bytes'));
function laneResources(dir) {
  const root = path.resolve(opt.resources || 'resources');
  spawnSync('cp', ['-rs', root + '/.', dir]);
  for (const f of fs.readdirSync(path.join(dir, 'NMap'))) if (f.endsWith('.bytes')) fs.rmSync(path.join(dir, 'NMap', f));
  fs.rmSync(path.join(dir, 'Map', '1.bytes'), {force: true});
  fs.writeFileSync(path.join(dir, 'Map', '1.bytes'), laneCourse);
  for (let n = 1; n <= 20; ++n) fs.writeFileSync(path.join(dir, 'NMap', `${n}.bytes`), laneCourse);
}
const laneFiles = {'/resources/Map/1.bytes': laneCourse};
for (let n = 1; n <= 20; ++n) laneFiles[`/resources/NMap/${n}.bytes`] = laneCourse;
const e2eScript = name => fs.readFileSync(path.join(here, '..', 'e2e', name), 'utf8');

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

// [ok, detail]: the desktop run and the browser run end alike and dump the same play.
function sameDumps(native, web) {
  if (native.code !== 0 || web.code !== 0)
    return [false, `exit ${native.code} (desktop), ${web.code} (browser): ${(native.code ? native.stderr : web.stderr).trim().split('\n').pop()}`];
  if (native.dumps.length !== web.dumps.length) return [false, `${native.dumps.length} dumps vs ${web.dumps.length}`];
  for (let i = 0; i < native.dumps.length; ++i) {
    const d = firstDifference(comparable(native.dumps[i]), comparable(web.dumps[i]));
    if (d) return [false, `dump ${i + 1} ${d}`];
  }
  return [true, `${web.dumps.length} dumps`];
}

const results = [];
function check(name, ok, detail = '') {
  results.push(ok);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ': ' + detail : ''}`);
}

// One check at a time: a check that throws (a page that never finishes, say) fails itself and
// the next ones still run.
// Each check gets a browser context of its own (a fresh profile), closed when it ends.
async function checked(name, run) {
  if (opt.only && !name.includes(opt.only)) return;
  const context = await browser.createBrowserContext();
  try {
    await run(context);
  } catch (e) {
    check(name, false, e.message.split('\n')[0]);
  } finally {
    await context.close().catch(() => {});
  }
}

// The text the game shows for ID in the language LANG, read from the shipped text table.
function tableText(id, lang) {
  const xml = fs.readFileSync(path.join(opt.resources || 'resources', 'Localization', 'Text.xml'), 'utf8');
  const rows = [...xml.matchAll(/<Row>([\s\S]*?)<\/Row>/g)].map(m =>
    [...m[1].matchAll(/<Data[^>]*>([\s\S]*?)<\/Data>/g)].map(c => c[1].replace(/&lt;/g, '<').replace(/&gt;/g, '>')
      .replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&')));
  const column = rows[0].indexOf(lang);
  const row = rows.find(r => r[0] === String(id));
  if (column < 0 || !row) throw new Error(`no text ${id} in ${lang}`);
  return row[column];
}

const server = await serve(opt.build);
const browser = await launchBrowser();
try {
  // Boot to the home screen, drawn; the time from opening the page to the home screen.
  await checked('boots to the home screen', async context => {
    const t0 = Date.now();
    let homeAt = 0;
    const r = await runWeb(context, server.url, {
      args: fixed, script: 'until /scene "MainScene" 60\ndump\n', width: 405, height: 720, timeoutMs: 120000,
      onLine: l => { if (l.startsWith('{') && !homeAt) homeAt = Date.now(); }});
    const home = r.dumps.at(-1);
    check('boots to the home screen', r.code === 0 && home?.scene === 'MainScene' && home.screens.includes('StageSelectUI'),
          r.code === 0 ? `${((homeAt - t0) / 1000).toFixed(2)} s from opening the page` : r.stderr.trim().split('\n').pop());
  });

  // Scripted putts on a table of stages: every dump equals the desktop build's headless one. The
  // first row is drawn on a 405x720 page (drawing changes nothing in play); the others run
  // headless in the page too, as fast as it goes, which is what makes the table affordable on a
  // software-rendered browser.
  const table = [
    ['stage', 1, ['putt 0 62'], 'drawn'],
    ['stage', 12, ['putt 0 40', 'putt -15 25']],
    ['stage', 134, ['putt 80 94', 'putt -68.52 92']],
    ['bonus', 4, ['putt 0 70']],
    ['multi', 1, ['putt -30.85 70', 'putt 59.39 60']],
  ];
  for (const [mode, course, putts, drawn] of table) {
    const name = `${mode} ${course} (${putts.join(', ')}${drawn ? ', drawn' : ''}) dumps as the desktop build`;
    await checked(name, async context => {
      const args = [...fixed, ...(drawn ? [] : ['--headless', '--size', '405x720']), '--mode', mode, '--stage', String(course)];
      const script = putts.map(p => `${p}\nwaitsec 1\ndump\n`).join('') + 'waitsec 6\ndump\n';
      const native = runNative(drawn ? ['--headless', '--size', '405x720', ...args] : args, script);
      const web = await runWeb(context, server.url, {args, script, width: 405, height: 720, timeoutMs: 180000});
      check(name, ...sameDumps(native, web));
    });
  }

  // The race against the computer, started from its button on the home screen, plays as on the
  // desktop.
  await checked('a race against the computer from the home screen plays as the desktop build', async context => {
    const name = 'a race against the computer from the home screen plays as the desktop build';
    const script = 'until /popups ["AttendancePopup"] 60\nkey back\nuntil /popups [] 20\ntap StageSelectUI/ButtonAi\n' +
                   'until /controller/gameState "READY" 60\ndump\nputt 10 60\nwaitsec 1\ndump\nwaitsec 6\ndump\n';
    const args = [...fixed, '--headless', '--size', '405x720'];
    const native = runNative(args, script);
    const web = await runWeb(context, server.url, {args, script, width: 405, height: 720, timeoutMs: 180000});
    const [ok, detail] = sameDumps(native, web);
    const race = web.dumps.at(-1);
    check(name, ok && race?.balls?.length === 2, ok ? `${race?.balls?.length} balls` : detail);
  });

  // The content check in the browser (skyputt-check, the desktop content check's replays): every
  // committed solution holes out as committed and every shot file sinks the computer's ball, on
  // the browser's own build of the physics.
  await checked('every committed solution and shot file replays in the browser', async context => {
    const name = 'every committed solution and shot file replays in the browser';
    const want = fs.readFileSync(path.join(here, '..', '..', 'tools', 'data', 'solutions.jsonl'), 'utf8')
      .split('\n').filter(l => l.trim()).length;
    let out = '';
    const r = await runWeb(context, server.url, {
      program: 'skyputt-check', args: ['--solutions', '/solutions.jsonl', '--shots'], timeoutMs: 1200000,
      onLine: l => { out += l + '\n'; }});
    const summary = out.split('\n').find(l => l.startsWith('skyputt-check:')) || '';
    const faults = out.split('\n').filter(l => l.startsWith('FAIL'));
    check(name, r.code === 0 && summary.includes(`${want}/${want} solutions replay, 60/60 shot files`),
          faults.length ? `${faults.length} faults, first ${faults[0]}` : summary || r.stderr.trim().split('\n').pop());
  });

  // ... and it names a solution that does not play as written: a table of changed lines, each with
  // the verdict it must get, beside one that still plays.
  await checked('the content check in the browser names a changed solution', async context => {
    const name = 'the content check in the browser names a changed solution';
    const cases = [
      ['{"family":0,"number":1,"putts":1,"line":[[0.0,30]]}', 'Map/1.bytes: the solution no longer holes out'],
      ['{"family":0,"number":2,"putts":2,"line":[[0.0,62],[0.0,40]]}', 'Map/2.bytes: holed after 1 putts, not 2'],
      ['{"family":2,"number":4,"putts":1,"line":[[40.0,70]]}', 'BMap/4.bytes: the solution no longer holes out'],
      ['{"family":0,"number":601,"putts":1,"line":[[0.0,62]]}', '/files/changed.jsonl: line 4: not a solved course'],
      ['{"family":1,"number":1,"putts":2,"line":[[-30.85,70],[59.39,60]]}', null],
      ['{"family":0,"number":3,"putts":1,"line":[[0.0,52]],"forgiveness":0.1,' +
       '"fair":{"putts":1,"line":[[0.0,10]],"forgiveness":0.5}}', 'Map/3.bytes: the fair line no longer holes out in 1 putts'],
    ];
    let out = '';
    const r = await runWeb(context, server.url, {
      program: 'skyputt-check', args: ['--solutions', '/files/changed.jsonl'], timeoutMs: 300000,
      files: {'/files/changed.jsonl': cases.map(c => c[0]).join('\n') + '\n'},
      onLine: l => { out += l + '\n'; }});
    const got = out.split('\n').filter(l => l.startsWith('FAIL ')).map(l => l.slice(5)).sort();
    const want = cases.map(c => c[1]).filter(Boolean).sort();
    const summary = out.split('\n').find(l => l.startsWith('skyputt-check:')) || '';
    check(name, r.code === 1 && JSON.stringify(got) === JSON.stringify(want) && summary.includes('1/5 solutions replay'),
          `exit ${r.code}: ${JSON.stringify(got)}; ${summary}`);
  });

  // Replays recorded by the desktop build (skyputt-tool sim --record) play as recorded in the
  // browser, over moving pieces, ice, a bonus game under another seed and two putts; one whose
  // putt's force was changed after recording is named.
  await checked('replays recorded by the desktop build play as recorded in the browser', async context => {
    const name = 'replays recorded by the desktop build play as recorded in the browser';
    const runs = [
      ['stage', 12, ['0,68'], 1], ['stage', 134, ['80,94', '-68.52,92'], 1], ['stage', 444, ['-160,86'], 1],
      ['stage', 157, ['40,86'], 1], ['bonus', 4, ['0,70'], 7],
    ];
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-replays-'));
    const files = {};
    try {
      for (const [mode, course, putts, seed] of runs) {
        const file = path.join(dir, `${mode}-${course}.replay`);
        const r = spawnSync(opt.tool, ['sim', '--mode', mode, '--course', String(course), '--seed', String(seed),
                                       ...putts.flatMap(p => ['--putt', p]), '--record', file,
                                       ...(opt.resources ? ['--resources', opt.resources] : [])], {encoding: 'utf8'});
        if (r.status !== 0) throw new Error(`skyputt-tool sim --record: ${r.stderr.trim()}`);
        files[`/files/${mode}-${course}.replay`] = fs.readFileSync(file, 'utf8');
      }
    } finally {
      fs.rmSync(dir, {recursive: true, force: true});
    }
    // A replay plays each putt's recorded force: a stronger one is a different run.
    const changed = files['/files/stage-12.replay'].replace(/force=-0p\+0,-0p\+0,1\.54p\+8/, 'force=-0p+0,-0p+0,1.6p+8');
    if (changed === files['/files/stage-12.replay']) throw new Error('the stage 12 replay has no putt of force 1.54p+8 ahead');
    files['/files/changed.replay'] = changed;
    let out = '';
    const r = await runWeb(context, server.url, {
      program: 'skyputt-check', args: ['--replay', ...Object.keys(files)], files, timeoutMs: 300000,
      onLine: l => { out += l + '\n'; }});
    const faults = out.split('\n').filter(l => l.startsWith('FAIL '));
    const summary = out.split('\n').find(l => l.startsWith('skyputt-check:')) || '';
    check(name, r.code === 1 && faults.length === 1 &&
          faults[0].startsWith('FAIL /files/changed.replay: does not play as recorded: ') &&
          summary.includes(`${runs.length}/${runs.length + 1} replays play as recorded`),
          `exit ${r.code}: ${summary}; ${faults.join('; ')}`);
  });

  // Every text of the table breaks across lines where the desktop build breaks it, in the
  // scripts written without spaces too: the browser's ICU carries only the break rules, and the
  // Thai dictionary comes with the Thai fonts.
  await checked('line breaks as the desktop build in every language', async context => {
    const langs = ['en', 'de', 'ru', 'vi', 'ko', 'ja', 'zhs', 'zht', 'th', 'hi'];
    const texts = {}, want = {};
    for (const lang of langs) {
      const r = spawnSync(opt.tool, ['loc', 'breaks', '--lang', lang, '--file',
                                     path.join(opt.resources || 'resources', 'Localization', 'Text.xml')],
                          {encoding: 'utf8', maxBuffer: 1 << 26});
      if (r.status !== 0) throw new Error(`skyputt-tool loc breaks --lang ${lang}: ${r.stderr.trim()}`);
      want[lang] = Object.fromEntries(r.stdout.trim().split('\n').map(l => l.split('\t')));
      texts[lang] = Object.fromEntries(Object.keys(want[lang]).map(id => [id, tableText(id, lang)]));
    }
    let dumped;
    const started = new Promise(resolve => { dumped = resolve; });
    const page = await openGame(context, server.url, {
      args: fixed, width: 405, height: 720, script: 'until /scene "MainScene" 60\ndump\nwaitsec 600\n',
      onStdout: l => { if (l.startsWith('{')) dumped(); }, onStderr: () => {}});
    await started;
    const got = await page.evaluate(async texts => {
      for (const script of ['thai', 'cjk', 'devanagari']) await Module.skyputtWantFonts(script);
      const out = {};
      for (const [lang, rows] of Object.entries(texts)) {
        out[lang] = {};
        for (const [id, text] of Object.entries(rows))
          out[lang][id] = Module.ccall('skyputt_line_breaks', 'string', ['string'], [text]);
      }
      return out;
    }, texts);
    const faults = [];
    for (const lang of langs)
      for (const id of Object.keys(want[lang]))
        if (got[lang][id] !== want[lang][id])
          faults.push(`${lang} ${id} ${JSON.stringify(texts[lang][id])}: ${got[lang][id]} vs ${want[lang][id]}`);
    const count = langs.reduce((n, l) => n + Object.keys(want[l]).length, 0);
    check('line breaks as the desktop build in every language', faults.length === 0,
          faults.length ? `${faults.length} differ, first ${faults[0]}` : `${count} texts in ${langs.length} languages`);
  });

  // Online play asked for with no game server answering: the matching popup says so and offers
  // to try again, as on the desktop (the browser reaches the server over WebSocket).
  await checked('online play with no server answering offers to try again as the desktop build', async context => {
    const name = 'online play with no server answering offers to try again as the desktop build';
    const closed = await new Promise(resolve => {  // a loopback port nothing listens on
      const probe = http.createServer();
      probe.listen(0, '127.0.0.1', () => { const p = probe.address().port; probe.close(() => resolve(p)); });
    });
    const script = 'until /popups ["AttendancePopup"] 60\nkey back\nuntil /popups [] 20\ntap StageSelectUI/ButtonMulti\n' +
                   'until /game/serverUnreachable true 30\ndump\n';
    // In real time: the desktop game gives up on a silent server after its connect timeout.
    const native = runNative([...fixed, '--headless', '--realtime', '--server', `127.0.0.1:${closed}`], script);
    const web = await runWeb(context, server.url, {
      args: [...fixed, '--headless', '--realtime', '--server', `ws://127.0.0.1:${closed}`], width: 405, height: 720,
      timeoutMs: 120000, script});
    const said = r => r.code === 0 && r.dumps.at(-1)?.game?.serverUnreachable === true &&
                      r.dumps.at(-1)?.popups?.includes('MultiPlayPopup') && !r.dumps.at(-1)?.services?.notice;
    check(name, said(native) && said(web),
          `desktop ${said(native) ? 'offers to try again' : 'exit ' + native.code}, browser ${
            said(web) ? 'offers to try again' : 'exit ' + web.code + ' ' + web.stderr.trim().split('\n').pop()}`);
  });

  // A browser player and a desktop player race through the game server (WebSocket and ENet) on
  // a lane both hole out on: one putt in the browser, two on the desktop; both reach the results
  // and name the same winner.
  await checked('a browser player races a desktop player through the server to a common winner', async context => {
    const name = 'a browser player races a desktop player through the server to a common winner';
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'web-race-'));
    const game = await startGameServer(dir);
    try {
      fs.mkdirSync(path.join(dir, 'res'));
      laneResources(path.join(dir, 'res'));
      const online = ['--headless', '--realtime', '--log-level', 'error'];
      const desk = runNativeAsync([...online, '--server', `127.0.0.1:${game.port}`, '--name', 'bob', '--seed', '2',
                                   '--resources', path.join(dir, 'res')], e2eScript('online_race_two_putts.txt'), path.join(dir, 'bob'));
      const web = runWeb(context, server.url, {
        args: [...online, '--server', `ws://127.0.0.1:${game.wsPort}`, '--name', 'alice', '--seed', '1'],
        script: e2eScript('online_race_one_putt.txt'), overlay: laneFiles, timeoutMs: 240000});
      const [b, a] = await Promise.all([desk, web]);
      const shown = r => r.dumps.find(d => d.controller?.resultsShown);
      const ra = shown(a), rb = shown(b);
      if (!ra || !rb) {
        check(name, false, `results: browser ${ra ? 'shown' : 'missing (exit ' + a.code + ')'}, desktop ${
          rb ? 'shown' : 'missing (exit ' + b.code + ') ' + b.stderr.trim().split('\n').slice(-3).join(' | ')}`);
        return;
      }
      const ca = ra.controller, cb = rb.controller;
      const faults = [];
      if (!ra.gameServices.server.startsWith('ws://')) faults.push('the browser did not use WebSocket');
      if (!(ra.game.gameMode === 'MULTI' && rb.game.gameMode === 'MULTI' && !ra.game.isComputer && !rb.game.isComputer &&
            ra.game.enemyName === 'bob' && rb.game.enemyName === 'alice')) faults.push('not a race against each other');
      if (ra.game.host === rb.game.host || ra.game.stage !== rb.game.stage) faults.push('not one host on one course');
      if (ca._multiPuttingCount !== 1 || cb._multiPuttingCount !== 2) faults.push('putts not as scripted');
      if (ca._multiEnemyPuttingCount !== 2 || cb._multiEnemyPuttingCount !== 1) faults.push("a side's putts did not reach the other");
      if (!(ca._multiWiner === cb._multiEnemyWiner && ca._multiEnemyWiner === cb._multiWiner && ca._multiWiner === 1))
        faults.push(`winners ${ca._multiWiner}/${ca._multiEnemyWiner} vs ${cb._multiWiner}/${cb._multiEnemyWiner}`);
      check(name, faults.length === 0, faults.length ? faults.join('; ') : 'alice (browser, one putt) won on both sides');
    } finally {
      await game.stop();
      fs.rmSync(dir, {recursive: true, force: true});
    }
  });

  // A cloud save written in the browser follows the player to the desktop: the browser clears
  // stage 1 and saves over WebSocket; a desktop game holding the same device secret (which the
  // page keeps in its data folder in IndexedDB, not in its address) signs in over ENet and has
  // that progress. The server closes quiet connections after a second, so the browser's save
  // goes over a new connection that resumes its session.
  await checked('a cloud save written in the browser is read by a desktop game of the same player', async context => {
    const name = 'a cloud save written in the browser is read by a desktop game of the same player';
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'web-cloud-'));
    const game = await startGameServer(dir, ['--idle-timeout', '1', '--log-level', 'info']);
    try {
      fs.mkdirSync(path.join(dir, 'res'));
      laneResources(path.join(dir, 'res'));
      const online = ['--headless', '--realtime', '--log-level', 'error', '--name', 'pat', '--seed', '3', '--now', '2024-05-01T10:00'];
      const w = await runWeb(context, server.url, {
        args: [...online, '--server', `ws://127.0.0.1:${game.wsPort}`], script: e2eScript('online_cloud_writer.txt'),
        overlay: laneFiles, timeoutMs: 180000});
      const secret = await w.page.evaluate(() => {
        try { return FS.readFile('/data/services_secret', {encoding: 'utf8'}); } catch (e) { return ''; }
      });
      const inAddress = secret && w.page.url().includes(secret.trim());
      fs.mkdirSync(path.join(dir, 'desk'));
      if (secret) fs.writeFileSync(path.join(dir, 'desk', 'services_secret'), secret, {mode: 0o600});
      const r = await runNativeAsync([...online, '--server', `127.0.0.1:${game.port}`, '--resources', path.join(dir, 'res')],
                                     e2eScript('online_cloud_reader.txt'), path.join(dir, 'desk'));
      const saved = w.dumps.at(-1)?.profile, loaded = r.dumps.at(-1)?.profile;
      const faults = [];
      if (w.code !== 0 || !w.dumps.at(-1)?.game?.isSignin || saved?.clearLevel !== 2) faults.push(`the browser did not sign in and clear stage 1 (exit ${w.code})`);
      if (!secret) faults.push('no device secret in the page\'s data folder');
      // The browser's connection is the first one (id 1): it was closed as idle and a later one
      // resumed the session.
      if (!/connection 1 closed: idle/.test(game.log()) || !/resumed session of account 1\b/.test(game.log()))
        faults.push('the browser did not reconnect and resume its session after the server closed its connection');
      if (inAddress) faults.push('the device secret is in the page address');
      if (r.code !== 0 || r.dumps.length !== 2) faults.push(`desktop exit ${r.code}, ${r.dumps.length} dumps: ${r.stderr.trim().split('\n').pop()}`);
      else if (!['gold', 'clearLevel', 'totalStar', 'itemUndo'].every(k => loaded[k] === saved[k]))
        faults.push(`desktop progress ${JSON.stringify(loaded)} is not the browser's ${JSON.stringify(saved)}`);
      else if (r.dumps[1].gameServices.name !== w.dumps.at(-1).gameServices.name) faults.push('not the same player');
      check(name, faults.length === 0, faults.length ? faults.join('; ') : `clearLevel ${loaded.clearLevel}, gold ${loaded.gold}`);
    } finally {
      await game.stop();
      fs.rmSync(dir, {recursive: true, force: true});
    }
  });
  // A touch drag from the ball putts it.
  await checked('a touch drag putts the ball', async context => {
    let started = false;
    const r = await runWeb(context, server.url, {
      args: [...fixed, '--realtime', '--mode', 'stage', '--stage', '1'], width: 405, height: 720, touch: true,
      // The ball drops onto the tee first (SHOOT, then READY again after about 1.5 s).
      script: 'waitsec 2\nuntil /controller/gameState "READY" 60\ndump\nuntil /controller/_puttingCount 1 60\nwaitsec 1\ndump\n',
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
  });

  // Progress survives a reload: stage 1 holed in one, then the page opened again in the same
  // browser profile opens stage 2; a fresh profile still has it locked.
  await checked('a reload keeps progress', async context => {
    const first = await runWeb(context, server.url, {
      args: [...fixed, '--headless', '--mode', 'stage', '--stage', '1'], width: 405, height: 720,
      script: 'putt 0 62\nwaitsec 6\ndump\n'});
    await first.page.waitForFunction(() => (window.skyputtSynced || 0) > 0, {timeout: 30000}).catch(() => {});
    await first.page.close();
    // The home screen fills its stage rows a few frames after it opens.
    const home = {args: [...fixed, '--headless'], width: 405, height: 720,
                  script: 'until /scene "MainScene" 60\nuntil /stageSelect/_maxStage 600 30\ndump\n'};
    const stageTwo = r => (r.dumps.at(-1)?.stageSelect?.rows || []).flat().find(c => c.stage === 2)?.sprite;
    const again = await runWeb(context, server.url, home);
    const fresh = await browser.createBrowserContext();
    const other = await runWeb(fresh, server.url, home).finally(() => fresh.close());
    check('a reload keeps progress', first.code === 0 && first.dumps.at(-1)?.controller?.gameState === 'GOAL' &&
          again.code === 0 && other.code === 0 && stageTwo(again) && stageTwo(again) !== 'ui/home/stage_lock' &&
          stageTwo(other) === 'ui/home/stage_lock',
          `stage 2 shows ${stageTwo(again)} after the reload, ${stageTwo(other)} in a fresh profile`);
  });

  // A hidden tab is the application sent to the background: the stage opens its pause popup.
  await checked('a hidden tab pauses the game', async context => {
    let hidden = false;
    const r = await runWeb(context, server.url, {
      args: [...fixed, '--headless', '--mode', 'stage', '--stage', '1'], width: 405, height: 720, timeoutMs: 120000,
      script: 'waitsec 2\nuntil /controller/gameState "READY" 60\ndump\nuntil /popups ["PausePopup"] 30\ndump\n',
      onLine: (l, page) => {
        if (hidden || !l.startsWith('{')) return;
        hidden = true;
        page.evaluate(() => {
          Object.defineProperty(document, 'hidden', {value: true, configurable: true});
          document.dispatchEvent(new Event('visibilitychange'));
        }).catch(() => {});
      }});
    const [before, after] = [r.dumps[0]?.popups, r.dumps.at(-1)?.popups];
    check('a hidden tab pauses the game', r.code === 0 && r.dumps.length === 2 && before?.length === 0 &&
          after?.includes('PausePopup'), `${JSON.stringify(before)} then ${JSON.stringify(after)}`);
  });

  // A viewport change (a phone turned on its side) reaches the game as a new screen size, with
  // the device pixel ratio.
  await checked('a viewport change resizes the game', async context => {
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
  });
} finally {
  await browser.close();
  server.close();
}
const failed = results.filter(ok => !ok).length;
console.log(`${results.length - failed} of ${results.length} browser checks passed`);
process.exit(failed ? 1 : 0);
