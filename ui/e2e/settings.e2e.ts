import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { seedWeddings, shot, skipOnboarding, useCore } from './core';
import { makePki, startSmtpPeer, type Pki, type SmtpPeer } from './peers';

// The core trusts the test CA only when told so at its start: this hook runs before the
// core's own one, which hands the CA to this file's core alone.
let pki: Pki;
let good: SmtpPeer;
let refusing: SmtpPeer;
test.beforeAll(async () => {
  pki = makePki();
  const account = { user: 'studyo@example.com', password: 'uygulama-sifresi' };
  [good, refusing] = await Promise.all([startSmtpPeer(pki, account), startSmtpPeer(pki, { ...account, refuseLogin: true })]);
});
test.afterAll(async () => {
  await good?.stop();
  await refusing?.stop();
  if (pki) rmSync(pki.dir, { recursive: true, force: true });
});

const core = useCore({ env: () => ({ VELMORA_TEST_CA_FILE: pki.ca }) });

type Settings = Record<string, unknown>;
const stored = () => core.call<Settings>('get_settings');
const store = async (patch: Settings) => core.call('save_settings', { settings: { ...(await stored()), ...patch } });

const tab = (page: Page, name: string) => page.getByRole('tab', { name }).click();
const panel = (page: Page) => page.getByRole('tabpanel');

/** Answers the page's event stream with the queued tunnel statuses, one per connection. */
async function tunnelEvents(page: Page) {
  const queue: string[] = [];
  let wake: () => void = () => {};
  await page.route('**/events?*', async (route) => {
    while (queue.length === 0) await new Promise<void>((r) => (wake = r));
    await route.fulfill({
      status: 200,
      headers: { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' },
      body: `retry: 50\nevent: tunnel-status\ndata: ${queue.shift()}\n\n`,
    });
  });
  return (status: Settings) => {
    queue.push(JSON.stringify(status));
    wake();
  };
}

test('after a failed load nothing can be saved until "Yeniden dene" has read the settings', async ({ page }) => {
  await skipOnboarding(core);
  await store({ photographer_name: 'Işık Stüdyo', smtp_password: 'gizli-sifre', groq_api_key: 'gsk_gizli' });
  const saves: string[] = [];
  page.on('request', (r) => r.url().endsWith('/ipc/save_settings') && saves.push(r.postData() ?? ''));
  const console: string[] = [];
  page.on('console', (m) => console.push(m.text()));
  let failing = true;
  await page.route('**/ipc/get_settings', (route) =>
    failing
      ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ reject: 'Veritabanı meşgul' }) })
      : route.continue());

  await page.goto(core.page('#/settings'));
  const banner = page.getByRole('alert').filter({ hasText: 'Ayarlar yüklenemedi: Veritabanı meşgul' });
  await expect(banner).toBeVisible();
  for (const name of ['Kaydet', 'Yedek Al', 'Geri Yükle']) await expect(panel(page).getByRole('button', { name, exact: true })).toBeDisabled();
  await expect(page.getByRole('switch', { name: 'Gece modu' })).toBeDisabled();
  await tab(page, 'E-posta');
  for (const name of ['Kaydet', 'SMTP Test Et', 'IMAP Test Et']) await expect(panel(page).getByRole('button', { name }).first()).toBeDisabled();
  await tab(page, 'Teslimat');
  await expect(panel(page).getByRole('button', { name: 'Kaydet' })).toBeDisabled();
  await tab(page, 'Entegrasyonlar');
  for (const name of ['Kaydet', 'AI Test Et', 'Relay Test']) await expect(panel(page).getByRole('button', { name }).first()).toBeDisabled();
  await shot(page, 'settings-load-failed');
  expect(saves).toEqual([]);

  failing = false;
  await page.getByRole('button', { name: 'Yeniden dene' }).click();
  await expect(banner).toHaveCount(0);
  await tab(page, 'Genel');
  await expect(page.getByLabel('Stüdyo / İşletme Adı')).toHaveValue('Işık Stüdyo');
  await page.getByLabel('İletişim E-postası').fill('isik@example.com');
  await panel(page).getByRole('button', { name: 'Kaydet' }).click();
  await expect(panel(page).getByRole('button', { name: 'Kaydedildi!' })).toBeVisible();
  const after = await stored();
  expect(after).toMatchObject({ photographer_email: 'isik@example.com', smtp_password: 'gizli-sifre', groq_api_key: 'gsk_gizli' });
  expect(saves).toHaveLength(1);
  expect(Object.keys(JSON.parse(saves[0]).settings)).toHaveLength(Object.keys(after).length);

  // Secrets stay in password fields and out of the console.
  await tab(page, 'E-posta');
  await expect(page.getByLabel('Şifre').first()).toHaveAttribute('type', 'password');
  await expect(page.getByLabel('Şifre').nth(1)).toHaveAttribute('type', 'password');
  await tab(page, 'Entegrasyonlar');
  for (const label of ['Access Token', 'Relay API Key']) await expect(page.getByLabel(label)).toHaveAttribute('type', 'password');
  expect(console.join('\n')).not.toMatch(/gizli-sifre|gsk_gizli/);
});

test('SMTP Test Et: green against the test server, red "Hata: …" when it refuses the login', async ({ page }) => {
  await skipOnboarding(core);
  await page.goto(core.page('#/settings'));
  await tab(page, 'E-posta');
  await page.getByLabel('SMTP Sunucu').fill('127.0.0.1');
  await page.getByLabel('Port').first().fill(String(good.port));
  await page.getByLabel('Kullanıcı').first().fill('studyo@example.com');
  await page.getByLabel('Şifre').first().fill('uygulama-sifresi');
  await page.getByRole('button', { name: 'SMTP Test Et' }).click();
  const result = page.locator('.test-result').first();
  await expect(result).toHaveText('Test e-postası studyo@example.com adresine gönderildi', { timeout: 15_000 });
  await expect(result).toHaveClass(/text-success/);
  // The test saved the form first, the empty sender filled from the user.
  expect(await stored()).toMatchObject({ smtp_port: good.port, smtp_from: 'studyo@example.com' });

  await page.getByLabel('Port').first().fill(String(refusing.port));
  await page.getByRole('button', { name: 'SMTP Test Et' }).click();
  await expect(result).toHaveText(/^Hata: /, { timeout: 15_000 });
  await expect(result).toHaveClass(/text-destructive/);
  await shot(page, 'settings-email');

  // An emptied port is stored as 0.
  await page.getByLabel('Port').first().fill('');
  await panel(page).getByRole('button', { name: 'Kaydet' }).first().click();
  await expect.poll(async () => (await stored()).smtp_port).toBe(0);
});

test('a pushed tunnel-status fills "Aktif adres" and the next save stores it', async ({ page }) => {
  await skipOnboarding(core);
  const push = await tunnelEvents(page);
  await page.goto(core.page('#/settings'));
  await tab(page, 'Teslimat');
  await expect(panel(page).getByText(/Durum/).first()).toBeVisible();
  const address = 'https://ornek-studyo.trycloudflare.com';
  push({ running: true, ready: true, url: address, error: null, provider: 'cloudflared', message: 'Müşteri bağlantısı hazır' });
  await expect(page.getByLabel('Aktif adres')).toHaveValue(address);
  const tools = await core.call<Record<string, boolean>>('get_tunnel_tools');
  if (!tools.cloudflaredInstalled) await expect(panel(page).locator('code', { hasText: 'sudo apt install ./cloudflared-linux-amd64.deb' })).toBeVisible();
  await expect(panel(page).getByText('Aktif', { exact: true })).toBeVisible();
  await expect(panel(page).getByText('Sağlayıcı: cloudflared')).toBeVisible();
  await panel(page).getByRole('button', { name: 'Kaydet' }).click();
  await expect.poll(async () => (await stored()).public_download_url).toBe(address);
  await shot(page, 'settings-delivery');
});

test('a kind change resets only through the confirmed main save', async ({ page }) => {
  await skipOnboarding(core);
  await store({ workspace_preset: 'wedding', ai_provider: 'gemini' });
  await seedWeddings(core, [
    { date: '2026-08-15', venue: 'Grand Hotel', bride_name: 'Elif', groom_name: 'Can' },
    { date: '2026-09-01', venue: 'Sahil Evi', bride_name: 'Zeynep', groom_name: 'Mert' },
  ]);
  const untouched = async () => {
    expect((await stored()).workspace_preset).toBe('wedding');
    expect(await core.call<unknown[]>('list_weddings')).toHaveLength(2);
  };
  await page.goto(core.page('#/settings'));
  await page.getByLabel('İş türü').selectOption('video');

  await page.getByRole('switch', { name: 'Gece modu' }).click();
  await expect(page.locator('html')).toHaveClass(/dark/);
  await expect.poll(async () => (await stored()).dark_mode).toBe(true);
  await untouched();
  await tab(page, 'E-posta');
  for (const name of ['SMTP Test Et', 'IMAP Test Et']) {
    await page.getByRole('button', { name }).click();
    await expect(page.getByRole('button', { name })).toBeEnabled({ timeout: 15_000 });
    await untouched();
  }
  await tab(page, 'Entegrasyonlar');
  await page.getByRole('button', { name: 'AI Test Et' }).click();
  await expect(page.getByRole('button', { name: 'AI Test Et' })).toBeEnabled({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Relay Test' }).click();
  await expect(page.getByRole('button', { name: 'Relay Test' })).toBeEnabled();
  await page.getByLabel('Phone Number ID').fill('1234567890');
  await panel(page).getByRole('button', { name: 'Kaydet' }).nth(1).click();
  await expect(page.getByText('WhatsApp ayarları kaydedildi.')).toBeVisible();
  await untouched();
  expect((await stored()).whatsapp_phone_id).toBe('1234567890');

  // Cancelled: nothing is stored, not even the other edited fields.
  await tab(page, 'Genel');
  await page.getByLabel('Stüdyo / İşletme Adı').fill('Yeni Ad');
  await core.queueDialog('İptal');
  await panel(page).getByRole('button', { name: 'Kaydet' }).click();
  await expect(page.getByLabel('İş türü')).toHaveValue('video');
  await untouched();
  expect((await stored()).photographer_name).not.toBe('Yeni Ad');

  await core.queueDialog('Sıfırla ve devam et');
  await panel(page).getByRole('button', { name: 'Kaydet' }).click();
  await expect(page.getByText('İş türü güncellendi. Tüm veriler sıfırlandı — Diskler sayfasından yeni arşiv klasörünüzü ekleyin.')).toBeVisible();
  await expect(page).toHaveURL(/#\/disks$/);
  expect(await stored()).toMatchObject({ workspace_preset: 'video', photographer_name: 'Yeni Ad' });
  expect(await core.call<unknown[]>('list_weddings')).toHaveLength(0);
  await expect(page.locator('.sidebar')).toContainText('Projeler');
  await store({ dark_mode: false });
});

test('screenshots of every tab, light and dark', async ({ page }) => {
  await skipOnboarding(core);
  for (const dark of [false, true]) {
    await store({ dark_mode: dark });
    await page.goto('about:blank');
    await page.goto(core.page('#/settings'));
    await expect(page.locator('html')).toHaveClass(dark ? /dark/ : /^(?!.*dark)/);
    for (const [name, file] of [['Genel', 'general'], ['E-posta', 'email'], ['Teslimat', 'delivery'], ['Entegrasyonlar', 'integrations'], ['Kullanım Kılavuzu', 'guide']]) {
      await tab(page, name);
      await expect(page.getByRole('tabpanel', { name })).toBeVisible();
      await shot(page, `settings-${file}-${dark ? 'dark' : 'light'}`);
    }
  }
  await store({ dark_mode: false });
});

test('"Sihirbazı tekrar çalıştır" asks, resets onboarding and reloads into the wizard', async ({ page }) => {
  await skipOnboarding(core);
  await page.goto(core.page('#/settings'));
  await core.queueDialog('İptal');
  await page.getByRole('button', { name: 'Sihirbazı tekrar çalıştır' }).click();
  await expect(page.getByRole('heading', { name: 'Ayarlar' })).toBeVisible();
  expect(await core.call('is_onboarding_complete')).toBe(true);
  await core.queueDialog('Sihirbazı aç');
  await page.getByRole('button', { name: 'Sihirbazı tekrar çalıştır' }).click();
  await expect(page.getByRole('dialog', { name: 'Kurulum sihirbazı' })).toBeVisible();
  expect(await core.call('is_onboarding_complete')).toBe(false);
});

test('backup and restore as the page handles the documented answers; the notice blocks the page', async ({ page }) => {
  await skipOnboarding(core);
  const calls: string[] = [];
  const answer = (body: unknown) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  await page.route('**/ipc/export_backup_cmd', (r) => (calls.push(`backup:${r.request().postDataJSON().destPath}`), r.fulfill(answer({ resolve: { path: '/x.zip', size_bytes: 1_572_864 } }))));
  await page.route('**/ipc/restore_backup_cmd', (r) => (calls.push(`restore:${r.request().postDataJSON().srcPath}`),
    r.fulfill(answer({ resolve: { needs_restart: true, message: 'Yedek geri yüklendi. Değişikliklerin uygulanması için uygulamayı yeniden başlatın.' } }))));
  await page.route('**/ipc/host:exit', (r) => (calls.push('exit'), r.fulfill(answer({ resolve: null }))));
  const saveDialogs: unknown[] = [];
  page.on('request', (r) => r.url().endsWith('/ipc/host:dialog_save') && saveDialogs.push(r.postDataJSON()));
  await page.clock.setFixedTime(new Date('2025-06-01T22:30:00Z'));
  await page.goto(core.page('#/settings'));

  await core.queueDialog('/tmp/yedek.zip');
  await page.getByRole('button', { name: 'Yedek Al' }).click();
  await expect(page.getByText('Yedek oluşturuldu (1536 KB)')).toBeVisible();
  expect(saveDialogs).toEqual([{ defaultPath: 'velmora-yedek-2025-06-01.zip', filters: [{ name: 'ZIP', extensions: ['zip'] }] }]);

  await core.queueDialog('/tmp/yedek.zip');
  await core.queueDialog('İptal');
  await page.getByRole('button', { name: 'Geri Yükle' }).click();
  await expect(page.getByRole('button', { name: 'Geri Yükle' })).toBeEnabled();
  expect(calls).toEqual(['backup:/tmp/yedek.zip']);

  await core.queueDialog('/tmp/yedek.zip');
  await core.queueDialog('Geri yükle');
  await page.getByRole('button', { name: 'Geri Yükle' }).click();
  const notice = page.getByRole('alertdialog', { name: 'Yeniden başlatma gerekli' });
  await expect(notice).toContainText('Yedek geri yüklendi.');
  // Nothing else is usable meanwhile: the notice covers the page and takes every click.
  const blocked = await page.getByRole('tab', { name: 'E-posta' }).click({ timeout: 1000 }).then(() => false, () => true);
  expect(blocked).toBe(true);
  await notice.getByRole('button', { name: "Velmora'yı kapat" }).click();
  await expect.poll(() => calls).toEqual(['backup:/tmp/yedek.zip', 'restore:/tmp/yedek.zip', 'exit']);
});

test('backup and restore through the dialogs; the restore notice ends the core', async ({ page }) => {
  await skipOnboarding(core);
  await core.requires({ export_backup_cmd: { destPath: '' }, restore_backup_cmd: { srcPath: '' } });
  await page.goto(core.page('#/settings'));
  const archive = join(core.home, 'Downloads', 'velmora-yedek.zip');
  mkdirSync(join(core.home, 'Downloads'), { recursive: true });
  await core.queueDialog(archive);
  await page.getByRole('button', { name: 'Yedek Al' }).click();
  await expect(page.getByText(/^Yedek oluşturuldu \(\d+ KB\)$/)).toBeVisible();

  await core.queueDialog(archive);
  await core.queueDialog('İptal');
  await page.getByRole('button', { name: 'Geri Yükle' }).click();
  await expect(page.getByRole('button', { name: 'Geri Yükle' })).toBeEnabled();
  await expect(page.getByRole('alertdialog', { name: 'Yeniden başlatma gerekli' })).toHaveCount(0);

  await core.queueDialog(archive);
  await core.queueDialog('Geri yükle');
  await page.getByRole('button', { name: 'Geri Yükle' }).click();
  const notice = page.getByRole('alertdialog', { name: 'Yeniden başlatma gerekli' });
  await expect(notice).toContainText('Yedek geri yüklendi. Değişikliklerin uygulanması için uygulamayı yeniden başlatın.');
  await shot(page, 'settings-restore-notice');
  await notice.getByRole('button', { name: "Velmora'yı kapat" }).click();
  await expect.poll(() => fetch(core.url).then(() => 'up', () => 'down'), { timeout: 10_000 }).toBe('down');
});
