// The update banner and the feedback dialog against the real core (built with the test
// hooks, so its service address is the fake's) and a fake of the maker's service.
import { dirname, join } from 'node:path';
import { expect, test } from '@playwright/test';
import { shot, skipOnboarding, useCore } from './core';
import { offer, ServiceFake, UpdateKey } from './service-fake';

const service = new ServiceFake();
const configured = new ServiceFake();
const key = new UpdateKey();
const hooksBin = () => (process.env.VELMORA_BIN ? join(dirname(process.env.VELMORA_BIN), 'velmora-test-hooks') : undefined);

test.beforeAll(async () => {
  await service.start();
  await configured.start();
});
test.afterAll(async () => {
  await service.stop();
  await configured.stop();
});

const core = useCore({
  bin: hooksBin,
  env: () => ({ VELMORA_TEST_SERVICE_URL: service.url, VELMORA_TEST_UPDATE_KEY: key.publicPem }),
});

const PACKAGE = Buffer.alloc(120 * 1024, 7);

test.beforeEach(async () => {
  await skipOnboarding(core);
  service.routes.clear();
  configured.routes.clear();
  service.requests.length = 0;
  service.on('GET', '/api/feedback/inbox', { status: 200, body: '[]' });
  core.sql("DELETE FROM settings WHERE key IN ('update_base_url', 'photographer_email', 'smtp_from', 'smtp_user', 'dark_mode');");
});

test('an offer shows its notes; "Gizle" keeps it away over a reload; no offer removes it', async ({ page }) => {
  service.on('GET', '/api/app/latest', { status: 200, body: offer('0.1.17', `${service.url}/pkg`, key.sign('0.1.17', PACKAGE), '- Daha hızlı tarama\n\n- Yeni rapor\n- Koyu tema') });
  await page.goto(core.page());
  const banner = page.locator('.update-banner');
  await expect(banner.getByText('Velmora 0.1.17 hazır')).toBeVisible();
  await expect(banner.locator('li')).toHaveText(['Daha hızlı tarama', 'Yeni rapor', 'Koyu tema']);
  await shot(page, 'update-banner-light');

  service.on('GET', '/api/app/latest', { status: 200, body: '{}' });
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await expect(banner).toHaveCount(0);

  service.on('GET', '/api/app/latest', { status: 200, body: offer('0.1.17', `${service.url}/pkg`, 'c2ln') });
  await page.reload();
  await expect(banner).toBeVisible();
  await banner.getByRole('button', { name: 'Gizle' }).click();
  await expect(banner).toHaveCount(0);
  expect(await page.evaluate(() => localStorage.getItem('vl_update_hide_0.1.17'))).toBe('1');
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Dashboard' })).toBeVisible();
  await expect(banner).toHaveCount(0);
});

test('a package signed with another key is refused and the button works again', async ({ page }) => {
  service.on('GET', '/api/app/latest', { status: 200, body: offer('0.1.18', `${service.url}/pkg`, new UpdateKey().sign('0.1.18', PACKAGE)) });
  service.on('GET', '/pkg', { status: 200, body: PACKAGE, type: 'application/octet-stream' });
  await page.goto(core.page());
  const button = page.getByRole('button', { name: 'Şimdi güncelle' });
  await button.click();
  await expect(page.getByText('İmza doğrulanamadı')).toBeVisible();
  await expect(button).toBeEnabled();
  expect(service.count('GET', '/pkg')).toBe(1);
});

test('feedback: too short refused; the configured address fails, the built-in one takes it', async ({ page }) => {
  service.on('GET', '/api/app/latest', { status: 200, body: '{}' });
  configured.on('POST', '/api/feedback', { status: 500, body: JSON.stringify({ error: 'dolu' }) });
  service.on('POST', '/api/feedback', { status: 201, body: '{}' });
  core.sql(`INSERT INTO settings (key, value) VALUES ('update_base_url', '${configured.url}/');`);
  await page.goto(core.page());
  await page.getByRole('button', { name: 'Geri bildirim' }).first().click();
  const dialog = page.getByRole('dialog', { name: 'Geri bildirim' });
  await dialog.getByLabel('Mesaj').fill('  kısa1  ');
  await dialog.getByRole('button', { name: 'Gönder' }).click();
  await expect(page.getByText('Mesaj en az 8 karakter olsun.')).toBeVisible();
  expect(service.count('POST', '/api/feedback')).toBe(0);

  await dialog.getByLabel('Tür').selectOption('bug');
  await dialog.getByLabel('Mesaj').fill('Tarama yarıda kaldı');
  await dialog.getByRole('button', { name: 'Gönder' }).click();
  await expect(page.getByText('Geri bildiriminiz iletildi. Teşekkürler.')).toHaveCount(1);
  await expect(dialog).toHaveCount(0);
  expect(configured.count('POST', '/api/feedback')).toBe(1);
  expect(JSON.parse(service.requests.find((r) => r.method === 'POST')!.body)).toEqual({
    category: 'bug', message: 'Tarama yarıda kaldı', studio_name: '', email: '', app_version: '0.1.16',
  });
  // No e-mail in the settings: no inbox was asked.
  expect(service.count('GET', '/api/feedback/inbox')).toBe(0);
});

test('answers: the banner counts the unseen ones, the dialog shows them as text', async ({ page }) => {
  service.on('GET', '/api/app/latest', { status: 200, body: '{}' });
  service.on('GET', '/api/feedback/inbox', {
    status: 200,
    body: JSON.stringify([
      { id: 1, message: 'Eski soru', reply: 'Eski cevap' },
      { id: 2, message: '<b>Yeni</b> soru', replies: [{ body: 'Birinci\nikinci satır', created_at: 'x' }] },
    ]),
  });
  core.sql("INSERT INTO settings (key, value) VALUES ('photographer_email', 'studyo@example.com'), ('dark_mode', 'true');");
  await page.addInitScript(() => localStorage.setItem('vl_feedback_seen_1', '1'));
  await page.goto(core.page());
  const banner = page.getByRole('button', { name: /Geri bildiriminize 1 cevap var\./ });
  await expect(banner).toBeVisible();
  await banner.click();
  const dialog = page.getByRole('dialog', { name: 'Geri bildirim' });
  await expect(dialog.getByText('Gelen cevaplar')).toBeVisible();
  await expect(dialog.getByText('Siz: <b>Yeni</b> soru')).toBeVisible();
  await expect(dialog.getByText('Birinci')).toBeVisible();
  await expect(dialog.getByLabel('E-posta')).toHaveValue('studyo@example.com');
  await shot(page, 'feedback-dialog-dark');
  expect(await page.evaluate(() => localStorage.getItem('vl_feedback_seen_2'))).toBe('1');
});
