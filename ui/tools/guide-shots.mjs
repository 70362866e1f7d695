// Takes the user guide's eight screenshots from the real core in Debian's chromium
// (1440 x 900 at scale 2, so 2880 x 1800 pictures) into src/assets/guide-*.png.
// The core runs headless on a scratch data folder seeded with a small studio.
// Usage: VELMORA_BIN=build/velmora node ui/tools/guide-shots.mjs
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startCore } from './core.mjs';

const bin = process.env.VELMORA_BIN;
if (!bin) throw new Error('VELMORA_BIN is not set');
const assets = join(dirname(fileURLToPath(import.meta.url)), '..', 'src', 'assets');
const home = mkdtempSync(join(tmpdir(), 'velmora-shots-'));
const { core, url: address } = await startCore(bin, { HOME: home, XDG_DATA_HOME: join(home, 'data'), TZ: 'Europe/Istanbul' });
// A failure below must not leave the core running.
process.on('uncaughtException', (e) => {
  core.kill('SIGTERM');
  throw e;
});
const base = /https?:\/\/127\.0\.0\.1:\d+/.exec(address)[0];
const token = /<meta name="velmora-bridge-token" content="([^"]+)"/.exec(await (await fetch(address)).text())[1];
const call = async (cmd, args = {}) => {
  const res = await fetch(`${base}/ipc/${cmd}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Velmora-Token': token }, body: JSON.stringify(args),
  });
  const answer = await res.json();
  if ('reject' in answer) throw new Error(`${cmd}: ${answer.reject}`);
  return answer.resolve;
};

// A small studio: four weddings with photos and videos, one still without a customer address.
const archive = join(home, 'Arşiv');
const studio = [
  ['2026-06-14', 'Çırağan Sarayı', 'Ayşe', 'Mehmet', 'ayse.mehmet@example.com'],
  ['2026-07-05', 'Bodrum Marina', 'Cemre', 'Ali', 'cemre@example.com'],
  ['2026-08-15', 'Grand Hotel', 'Elif', 'Can', 'beklemede@musteri-yok.local'],
  ['2026-09-12', 'Kapadokya Otel', 'İpek', 'Onur', 'ipek.onur@example.com'],
];
await call('complete_onboarding');
const settings = await call('get_settings');
await call('save_settings', { settings: { ...settings, photographer_name: 'Işık Fotoğraf', photographer_email: 'isik@example.com' } });
/** A sparse file of a camera-like size: the index reads sizes, not contents. */
const sized = (path, bytes) => {
  writeFileSync(path, '');
  truncateSync(path, bytes);
};
const ids = [];
for (const [date, venue, bride, groom, email] of studio) {
  const dir = join(archive, `${date.replaceAll('-', '_')} ${bride} ${groom}`);
  mkdirSync(dir, { recursive: true });
  for (let n = 1; n <= 24; n++) sized(join(dir, `IMG_${String(n).padStart(4, '0')}.jpg`), 3_400_000 + n * 7_919);
  sized(join(dir, 'klip.mp4'), 1_480_000_000);
  const wedding = await call('create_wedding', {
    input: { date, venue, bride_name: bride, groom_name: groom, email_primary: email, phone_primary: email.startsWith('beklemede') ? '+900000000000' : '05551234567', folder_path: dir },
  });
  ids.push(wedding.id);
}
// The root is watched only once every folder belongs to its wedding, so nothing is imported twice.
await call('add_watched_root', { path: archive });
await call('bulk_scan_weddings');

const exe = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath: exe, args: ['--disable-gpu', '--no-first-run'] });
const page = await browser.newPage({ viewport: { width: 1440, height: 900 }, deviceScaleFactor: 2, locale: 'tr-TR', timezoneId: 'Europe/Istanbul' });
const open = async (hash) => {
  await page.goto('about:blank');
  await page.goto(`${base}/?token=${encodeURIComponent(token)}#${hash}`);
  await page.locator('.page, .guide-page, .messages-page').first().waitFor();
  await page.waitForTimeout(600);
};
const take = async (name) => {
  await page.screenshot({ path: join(assets, `guide-${name}.png`) });
  console.log(`guide-${name}.png`);
};
/** Clicks a control when the page shows one; the screenshot is taken either way. */
const tryClick = async (name) => {
  const button = page.getByRole('button', { name }).first();
  if (await button.count()) await button.click();
  await page.waitForTimeout(400);
};

await open('/');
await take('dashboard');
await open('/weddings');
await take('weddings');
await tryClick('İletişimleri tamamla');
await take('contact-wizard');
await open(`/weddings/${ids[0]}`);
await take('detail');
await tryClick(/Müşteriye Gönder/);
await take('delivery');
await open('/messages');
await take('messages');
await open('/disks');
await take('disks');
await open('/settings');
await take('settings');

await browser.close();
core.kill('SIGTERM');
await new Promise((r) => core.once('exit', r));
rmSync(home, { recursive: true, force: true });
