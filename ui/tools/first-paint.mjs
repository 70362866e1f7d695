// Measures the start of the page against the real core: the time from starting
// `velmora --headless --http-bridge=127.0.0.1:0` to the dashboard's first figures in
// Debian's chromium, split into the core's start and the page's own part.
// Usage: VELMORA_BIN=build/velmora node tools/first-paint.mjs [runs]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startCore } from './core.mjs';

const bin = process.env.VELMORA_BIN;
if (!bin) throw new Error('VELMORA_BIN is not set');
const runs = Number(process.argv[2] ?? 5);
const exe = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath: exe, args: ['--disable-gpu', '--no-first-run'] });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const rows = [];
for (let i = 0; i < runs; i++) {
  const home = mkdtempSync(join(tmpdir(), 'velmora-paint-'));
  const t0 = performance.now();
  const { core, url } = await startCore(bin, { XDG_DATA_HOME: home, HOME: home });
  const ready = performance.now();
  // The first start goes through the onboarding gate; mark it done as a studio would have.
  const token = /token=([^&\s#]+)/.exec(url)?.[1];
  const base = /https?:\/\/127\.0\.0\.1:\d+/.exec(url)[0];
  await fetch(`${base}/ipc/complete_onboarding`, { method: 'POST', headers: { 'X-Velmora-Token': token ?? '' }, body: '{}' });
  const page = await browser.newPage();
  const opened = performance.now();
  await page.goto(url.includes('?') ? url : `${url}/`);
  await page.locator('.figure-value:not(.skeleton)').first().waitFor();
  const painted = performance.now();
  rows.push({ core: ready - t0, page: painted - opened, total: painted - t0 });
  await page.close();
  core.kill('SIGTERM');
  await new Promise((r) => core.once('exit', r));
  rmSync(home, { recursive: true, force: true });
}
await browser.close();
for (const key of ['core', 'page', 'total']) {
  console.log(`${key.padEnd(5)} median ${median(rows.map((r) => r[key])).toFixed(0)} ms  (${rows.map((r) => r[key].toFixed(0)).join(', ')})`);
}
