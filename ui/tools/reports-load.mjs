// Measures the reports page against the real core with a large studio: 5,000 projects,
// 5,000 rows in each log and 250 deliveries. Prints the size of each list answer and the
// time from opening the page to its four counts (median of the runs).
// Usage: VELMORA_BIN=build/velmora node ui/tools/reports-load.mjs [runs]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startCore } from './core.mjs';

const bin = process.env.VELMORA_BIN;
if (!bin) throw new Error('VELMORA_BIN is not set');
const runs = Number(process.argv[2] ?? 5);
const home = mkdtempSync(join(tmpdir(), 'velmora-reports-'));
const { core, url: address } = await startCore(bin, { HOME: home, XDG_DATA_HOME: join(home, 'data'), TZ: 'Europe/Istanbul' });
const base = /https?:\/\/127\.0\.0\.1:\d+/.exec(address)[0];
const token = /<meta name="velmora-bridge-token" content="([^"]+)"/.exec(await (await fetch(address)).text())[1];
const raw = (cmd, args = {}) =>
  fetch(`${base}/ipc/${cmd}`, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Velmora-Token': token }, body: JSON.stringify(args) })
    .then((r) => r.text());
await raw('complete_onboarding');

// Long Turkish names and venues, one folder each inside one watched root, as a studio of
// many years would have them.
const root = join(home, 'Arşiv');
execFileSync('mkdir', ['-p', root]);
await raw('add_watched_root', { path: root });
const db = join(home, 'data', 'Velmora', 'velmora.db');
execFileSync('sqlite3', ['-bail', '-cmd', '.timeout 5000', db, `
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
  INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, phone_primary, status, created_at, updated_at)
    SELECT 'w' || i, date('2015-01-01', '+' || (i % 3650) || ' days'), 'Çırağan Sarayı Büyük Balo Salonu ' || i,
      'Gülşen Özdemir-Çağlayan ' || i, 'Ömer Şükrü Karagöz ' || i, 'musteri' || i || '@example.com', '+90555' || printf('%07d', i),
      'ready', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z' FROM n;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
  INSERT INTO wedding_folders (id, wedding_id, path, label, accessible)
    SELECT 'f' || i, 'w' || i, '${root}/' || i, 'Ana klasör', 1 FROM n;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
  INSERT INTO activity_log (id, wedding_id, event_type, message, created_at)
    SELECT 'a' || i, 'w' || i, 'delivery_sent', 'Teslimat gönderildi: 248 dosya, 12,4 GB — müşteriye e-posta ile bildirildi', strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || ' minutes') FROM n;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
  INSERT INTO audit_log (id, actor, action, wedding_id, details, created_at)
    SELECT 'u' || i, 'photographer', 'delivery.send', 'w' || i, 'Teslimat oluşturuldu ve müşteriye gönderildi (KVKK kaydı)', strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || ' minutes') FROM n;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
  INSERT INTO deliveries (id, wedding_id, channel, file_count, zip_size, status, created_at)
    SELECT 'd' || i, 'w' || i, 'email', 248, 13314398618, 'sent', strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || ' minutes') FROM n;
`]);

for (const [cmd, args] of [['list_weddings', {}], ['list_deliveries', {}], ['list_activity', { limit: 5000 }], ['list_audit', { limit: 5000 }]]) {
  const t0 = performance.now();
  const body = await raw(cmd, args);
  const rows = JSON.parse(body).resolve.length;
  console.log(`${cmd}: ${rows} rows, ${(body.length / 1024).toFixed(0)} KB, ${(performance.now() - t0).toFixed(0)} ms`);
}

const exe = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath: exe, args: ['--disable-gpu', '--no-first-run'] });
const times = [];
for (let i = 0; i < runs; i++) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(`${base}/?token=${encodeURIComponent(token)}#/`);
  await page.locator('.page').first().waitFor();
  const t0 = performance.now();
  await page.evaluate(() => { window.location.hash = '#/reports'; });
  await page.locator('.count-value', { hasText: '5000' }).first().waitFor();
  times.push(performance.now() - t0);
  await page.close();
}
times.sort((a, b) => a - b);
console.log(`reports page counts shown: median ${times[Math.floor(times.length / 2)].toFixed(0)} ms (min ${times[0].toFixed(0)}, max ${times.at(-1).toFixed(0)})`);
await browser.close();
core.kill('SIGTERM');
await new Promise((r) => core.once('exit', r));
rmSync(home, { recursive: true, force: true });
