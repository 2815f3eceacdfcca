#!/usr/bin/env node
// The physics golden table: each row plays a course with given putts and pins where the ball
// ends (position and velocity as exact numbers), the game state it ends in and the frame it got
// there. The same table must hold for the desktop build and the browser build, bit for bit.
//
//   golden.mjs --native BIN --resources DIR [--table FILE]   check the desktop build
//   golden.mjs --web [--build DIR] [--table FILE]            check the browser build (headless Chromium)
//   ... --write                                              print the table as this build plays it
//                                                            (rows need only MODE COURSE PUTTS STATE)
//
// Rows: MODE COURSE PUTTS STATE FRAME then each ball's X Y Z VX VY VZ (the player's, then the
// computer's in a race); PUTTS as YAW,POWER;YAW,POWER...
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {spawnSync} from 'node:child_process';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const opt = {table: path.join(here, 'physics_golden.txt'), build: path.join(here, '..', '..', 'build', 'web')};
for (let i = 0; i < argv.length; ++i) {
  const a = argv[i];
  if (a === '--native') opt.native = argv[++i];
  else if (a === '--resources') opt.resources = argv[++i];
  else if (a === '--web') opt.web = true;
  else if (a === '--build') opt.build = argv[++i];
  else if (a === '--table') opt.table = argv[++i];
  else if (a === '--write') opt.write = true;
  else { console.error(`golden: unknown option ${a}`); process.exit(2); }
}
if (!opt.native === !opt.web) { console.error('golden: give --native BIN or --web'); process.exit(2); }

export function parseTable(text) {
  const rows = [];
  for (const [n, raw] of text.split('\n').entries()) {
    const line = raw.replace(/#.*/, '').trim();
    if (!line) continue;
    const f = line.split(/\s+/);
    if (f.length < 4 || (f.length > 4 && f.length < 11))
      throw new Error(`${opt.table}:${n + 1}: expected MODE COURSE PUTTS STATE [FRAME VALUES...]`);
    rows.push({line: n + 1, mode: f[0], course: Number(f[1]), putts: f[2].split(';').map(p => p.split(',').map(Number)),
               state: f[3], frame: Number(f[4]), values: f.slice(5).map(Number)});
  }
  return rows;
}

// The script: every putt, then frames until the ball has stopped (the state READY, or the state
// holing out leads to), then a dump.
function scriptFor(row) {
  const lines = row.putts.map(([yaw, power]) => `putt ${yaw} ${power}`);
  lines.push('wait 1');
  lines.push(`until /controller/gameState "${row.state}" 60`);
  lines.push('dump');
  return lines.join('\n') + '\n';
}
const argsFor = row => ['--headless', '--size', '720x1280', '--seed', '1', '--now', '2026-01-01T12:00',
                        '--mode', row.mode, '--stage', String(row.course)];

function outcome(dump) {
  return {state: dump.controller.gameState, frame: dump.frame,
          values: dump.balls.flatMap(b => [...b.position, ...b.velocity])};
}

function lastDump(stdout) {
  const dumps = stdout.split('\n').filter(l => l.startsWith('{'));
  return dumps.length ? JSON.parse(dumps[dumps.length - 1]) : null;
}

async function playAll(rows) {
  const results = [];
  if (opt.native) {
    for (const row of rows) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'golden-'));
      fs.writeFileSync(path.join(dir, 'script.txt'), scriptFor(row));
      const r = spawnSync(opt.native, [...argsFor(row), '--script', path.join(dir, 'script.txt'),
                                       '--data-dir', path.join(dir, 'data'), '--log-level', 'error',
                                       ...(opt.resources ? ['--resources', opt.resources] : [])],
                          {encoding: 'utf8', maxBuffer: 1 << 28});
      fs.rmSync(dir, {recursive: true, force: true});
      results.push(r.status === 0 ? lastDump(r.stdout) : {error: `exit ${r.status}: ${r.stderr.trim().split('\n').pop()}`});
    }
    return results;
  }
  const {serve, launchBrowser, openGame, waitForExit} = await import('../../scripts/web-harness.mjs');
  const server = await serve(opt.build);
  const browser = await launchBrowser();
  try {
    for (const row of rows) {
      const context = await browser.createBrowserContext();  // a fresh profile per row
      let out = '', err = '';
      const page = await openGame(context, server.url, {
        args: [...argsFor(row), '--log-level', 'error'], script: scriptFor(row),
        onStdout: l => { out += l + '\n'; }, onStderr: l => { err += l + '\n'; }});
      const code = await waitForExit(page);
      await context.close();
      results.push(code === 0 ? lastDump(out) : {error: `exit ${code}: ${err.trim().split('\n').pop()}`});
    }
  } finally {
    await browser.close();
    server.close();
  }
  return results;
}

const rows = parseTable(fs.readFileSync(opt.table, 'utf8'));
const results = await playAll(rows);
let failed = 0;
for (const [i, row] of rows.entries()) {
  const got = results[i];
  const where = `${row.mode} ${row.course} ${row.putts.map(p => p.join(',')).join(';')}`;
  if (!got || got.error) {
    console.log(`FAIL ${where}: ${got ? got.error : 'no dump'}`);
    ++failed;
    continue;
  }
  const o = outcome(got);
  if (opt.write) {
    const exact = v => (Object.is(v, -0) ? '-0' : String(v));
    console.log([row.mode, row.course, row.putts.map(p => p.join(',')).join(';'), o.state, o.frame,
                 ...o.values.map(exact)].join(' '));
    continue;
  }
  const same = o.state === row.state && o.frame === row.frame && o.values.length === row.values.length &&
               o.values.every((v, k) => Object.is(v, row.values[k]));
  if (!same) {
    ++failed;
    console.log(`FAIL ${where}: want ${row.state} frame ${row.frame} [${row.values.join(' ')}]\n` +
                `                 got  ${o.state} frame ${o.frame} [${o.values.join(' ')}]`);
  } else {
    console.log(`ok   ${where}: ${o.state} frame ${o.frame}`);
  }
}
if (!opt.write) console.log(`${rows.length - failed} of ${rows.length} rows as pinned`);
process.exit(failed ? 1 : 0);
