// Measures the project list and the dashboard at a studio's scale against the real core:
// 5,000 weddings and 500,000 indexed files seeded by SQL, in Debian's chromium.
//   route    the change to /weddings until the project cards are painted, and of it the
//            list_weddings command as the page saw it
//   keystroke one typed character of a query: its script, and until the updated list is painted
//   dashboard the change to / until the figures are painted
// Peer in the same run: the same card markup written as a static page into the same browser.
// Also a page of 48 tiles of 24-megapixel JPEGs: the visible tiles painted, all 48 after a
// scroll, and the renderer's memory.
// Usage: VELMORA_BIN=build/velmora node tools/list-scale.mjs [runs]
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startCore } from './core.mjs';

const bin = process.env.VELMORA_BIN;
if (!bin) throw new Error('VELMORA_BIN is not set');
const runs = Number(process.argv[2] ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms  (${xs.map((x) => x.toFixed(1)).join(', ')})`;

const home = mkdtempSync(join(tmpdir(), 'velmora-scale-'));
const root = join(home, 'Arşiv');
mkdirSync(root, { recursive: true });
const { core, url } = await startCore(bin, { XDG_DATA_HOME: join(home, 'data'), HOME: home, TZ: 'Europe/Istanbul' });
const base = /https?:\/\/127\.0\.0\.1:\d+/.exec(url)[0];
const token = decodeURIComponent(/token=([^&\s#]+)/.exec(url)[1]);
const call = async (cmd, args = {}) => {
  const res = await fetch(`${base}/ipc/${cmd}`, { method: 'POST', headers: { 'X-Velmora-Token': token }, body: JSON.stringify(args) });
  const answer = await res.json();
  if ('reject' in answer) throw new Error(`${cmd}: ${answer.reject}`);
  return answer.resolve;
};
await call('complete_onboarding');
await call('add_watched_root', { path: root });

// Long Turkish names, five venues, camera-like sizes: JPEGs of 6 to 14 MB, one video in ten.
const db = join(home, 'data', 'Velmora', 'velmora.db');
execFileSync('sqlite3', ['-bail', '-cmd', '.timeout 10000', db, `
  BEGIN;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
  INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, phone_primary, status, created_at, updated_at)
    SELECT printf('w%05d', i), printf('%04d-%02d-%02d', 2020 + i % 7, 1 + i % 12, 1 + i % 28),
      CASE i % 5 WHEN 0 THEN 'Çırağan Sarayı Kempinski İstanbul' WHEN 1 THEN 'Sait Halim Paşa Yalısı'
        WHEN 2 THEN 'Ankara Palas Devlet Konukevi' WHEN 3 THEN 'Bodrum Marina Yacht Club' ELSE 'Kapadokya Argos Otel' END,
      CASE i % 6 WHEN 0 THEN 'Ayşegül Nur' WHEN 1 THEN 'Çağla Şebnem' WHEN 2 THEN 'İpek Gülşen' WHEN 3 THEN 'Özge Ilgın'
        WHEN 4 THEN 'Derya Ünal' ELSE 'Büşra Çiğdem' END,
      CASE i % 4 WHEN 0 THEN 'Mehmet Emre Öztürk' WHEN 1 THEN 'Kağan Yiğit Şahin' WHEN 2 THEN 'İsmail Doğan' ELSE 'Uğur Çelik' END || ' ' || i,
      'musteri' || i || '@gmail.com', '+90555' || printf('%07d', i),
      CASE i % 4 WHEN 0 THEN 'ready' WHEN 1 THEN 'pending' WHEN 2 THEN 'indexed' ELSE 'delivered' END, '2025-01-01', '2025-01-01'
    FROM n;
  INSERT INTO wedding_folders (id, wedding_id, path, label, accessible)
    SELECT 'f' || substr(id, 2), id, '${root}/' || date || ' ' || bride_name, 'Ana klasör', 1 FROM weddings;
  WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < 100)
  INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, file_type, indexed_at)
    SELECT w.id || '-' || j, w.id, '${root}/' || w.id || '/DSC_' || printf('%04d', j) || CASE WHEN j % 10 = 0 THEN '.MP4' ELSE '.JPG' END,
      'DSC_' || printf('%04d', j) || CASE WHEN j % 10 = 0 THEN '.MP4' ELSE '.JPG' END,
      CASE WHEN j % 10 = 0 THEN 'mp4' ELSE 'jpg' END,
      CASE WHEN j % 10 = 0 THEN 1500000000 + j * 7919 ELSE 6000000 + (j * 104729) % 8000000 END,
      CASE WHEN j % 10 = 0 THEN 'video' ELSE 'photo' END, '2025-01-01'
    FROM weddings w, k;
  COMMIT;`]);

const exe = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath: exe, args: ['--disable-gpu', '--no-first-run'] });
const page = await browser.newPage({ viewport: { width: 1440, height: 900 }, locale: 'tr-TR' });
await page.goto(url.includes('?') ? url : `${url}/`);
await page.locator('.figure-value:not(.skeleton)').first().waitFor({ timeout: 60_000 });

// In the page: change the route and wait for the element to be painted (two frames).
const routeTo = (hash, selector, command = 'list_weddings') => page.evaluate(async ([hash, selector, command]) => {
  performance.clearResourceTimings();
  const t0 = performance.now();
  location.hash = hash;
  await new Promise((r) => {
    const seen = () => (document.querySelector(selector) ? r() : requestAnimationFrame(seen));
    seen();
  });
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const cmd = performance.getEntriesByType('resource').find((e) => e.name.endsWith(`/ipc/${command}`));
  const end = performance.now();
  return { total: end - t0, command: cmd ? cmd.duration : 0, before: cmd ? cmd.startTime - t0 : 0, after: cmd ? end - cmd.responseEnd : 0 };
}, [hash, selector, command]);

const route = [];
const command = [];
const before = [];
const after = [];
const dashboard = [];
const stats = [];
for (let i = 0; i < runs; i++) {
  const r = await routeTo('#/weddings', '[data-testid=project-card]');
  route.push(r.total);
  command.push(r.command);
  before.push(r.before);
  after.push(r.after);
  const d = await routeTo('#/', '.figure-value:not(.skeleton)', 'get_dashboard_stats');
  dashboard.push(d.total);
  stats.push(d.command);
}

// Typing: each character's script (the input event, handled at once) and until painted. The
// first character comes a second after the cards painted, as a user's would; the list
// prepares its search entries in that time.
await routeTo('#/weddings', '[data-testid=project-card]');
await page.waitForTimeout(1000);
const script = [];
const painted = [];
const query = 'çırağan ayşegül';
for (let run = 0; run < runs; run++) {
  const r = await page.evaluate(async (query) => {
    const input = document.querySelector('input[type=search]');
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const type = async (text) => {
      const t0 = performance.now();
      setter.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      const t1 = performance.now();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return [t1 - t0, performance.now() - t0];
    };
    const out = [];
    for (let n = 1; n <= query.length; n++) out.push(await type(query.slice(0, n)));
    await type('');
    return out;
  }, query);
  script.push(Math.max(...r.map((x) => x[0])));
  painted.push(median(r.map((x) => x[1])));
}

// The peer: the markup of the cards as drawn, written as a static page into the same browser.
const cards = await page.evaluate(() => document.querySelector('.project-grid').outerHTML);
const css = await page.evaluate(() => [...document.styleSheets].flatMap((s) => [...s.cssRules].map((r) => r.cssText)).join('\n'));
const peerPage = await browser.newPage({ viewport: { width: 1440, height: 900 } });
await peerPage.setContent(`<!doctype html><html><head><style>${css}</style></head><body><main class="main"><div class="page"></div></main></body></html>`);
const peer = [];
for (let i = 0; i < runs; i++) {
  peer.push(await peerPage.evaluate(async (cards) => {
    const holder = document.querySelector('.page');
    holder.innerHTML = '';
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const t0 = performance.now();
    holder.innerHTML = cards;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - t0;
  }, cards));
}

console.log(`route to painted cards   ${fmt(route)}`);
console.log(`  of it list_weddings    ${fmt(command)}`);
console.log(`  the page's own part    ${fmt(route.map((t, i) => t - command[i]))}`);
console.log(`    before the command   ${fmt(before)}`);
console.log(`    after its answer     ${fmt(after)}`);
console.log(`peer: static card markup ${fmt(peer)}`);
console.log(`keystroke script (max)   ${fmt(script)}`);
console.log(`keystroke to painted     ${fmt(painted)}`);
console.log(`dashboard figures        ${fmt(dashboard)}`);
console.log(`  of it get_dashboard_stats ${fmt(stats)}`);

// 48 tiles of 24-megapixel JPEGs (6000 x 4000), each file its own copy.
const shots = join(root, 'buyuk-kareler');
mkdirSync(shots, { recursive: true });
const first = join(shots, 'IMG_0001.jpg');
execFileSync('convert', ['-size', '6000x4000', 'plasma:fractal', '-quality', '85', first]);
for (let i = 2; i <= 48; i++) copyFileSync(first, join(shots, `IMG_${String(i).padStart(4, '0')}.jpg`));
const big = await call('create_wedding', { input: { date: '2026-05-16', venue: 'Büyük Kareler', email_primary: 'a@b.com', phone_primary: '05551112233', folder_path: shots } });
await call('scan_wedding_folder', { weddingId: big.id });
const tiles = [];
for (let i = 0; i < runs; i++) {
  await page.goto(`${url}#/weddings/${big.id}`);
  await page.getByRole('tab', { name: /^Dosyalar/ }).waitFor();
  tiles.push(await page.evaluate(async () => {
    const t0 = performance.now();
    [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.startsWith('Dosyalar')).click();
    await new Promise((r) => {
      const done = () => {
        const imgs = [...document.querySelectorAll('.tile-img')];
        const visible = imgs.filter((img) => img.getBoundingClientRect().top < innerHeight);
        return imgs.length === 48 && visible.length > 0 && visible.every((img) => img.complete && img.naturalWidth > 0);
      };
      const seen = () => (done() ? r() : requestAnimationFrame(seen));
      seen();
    });
    await Promise.all([...document.querySelectorAll('.tile-img')].filter((img) => img.complete).map((img) => img.decode().catch(() => {})));
    const visibleAt = performance.now() - t0;
    document.querySelector('.main').scrollTo(0, 1e6);
    await new Promise((r) => {
      const seen = () => ([...document.querySelectorAll('.tile-img')].every((img) => img.complete) ? r() : requestAnimationFrame(seen));
      seen();
    });
    await Promise.all([...document.querySelectorAll('.tile-img')].map((img) => img.decode().catch(() => {})));
    return { visibleAt, all: performance.now() - t0 };
  }));
}
const rss = execFileSync('sh', ['-c', "ps -eo rss,args | grep -- '--type=renderer' | grep -v grep | awk '{s+=$1} END {print s}'"], { encoding: 'utf8' }).trim();
console.log(`48 tiles, visible painted ${fmt(tiles.map((t) => t.visibleAt))}`);
console.log(`48 tiles, all painted     ${fmt(tiles.map((t) => t.all))}`);
console.log(`renderer memory (RSS, all renderers) ${(Number(rss) / 1024).toFixed(0)} MiB`);

await browser.close();
core.kill('SIGTERM');
await new Promise((r) => core.once('exit', r));
rmSync(home, { recursive: true, force: true });
