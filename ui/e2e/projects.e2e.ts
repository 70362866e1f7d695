import { existsSync } from 'node:fs';
import { expect, test, type Page } from '@playwright/test';
import { jpegs } from './archive';
import { folder, seedWeddings, shot, skipOnboarding, useCore } from './core';

const core = useCore();
test.describe.configure({ mode: 'serial' });

test.beforeAll(async () => {
  await skipOnboarding(core);
  await seedWeddings(core, [
    { date: '2026-05-16', venue: 'Çırağan Sarayı İstanbul', bride_name: 'Ayşe', groom_name: 'Mehmet', status: 'ready', hall: 'Bahçe' },
    { date: '2026-06-20', venue: 'Hilton Bomonti', bride_name: 'Çağla', groom_name: 'Can', phone_primary: '05321234567' },
    { date: '2026-04-11', venue: 'Ankara Palas', bride_name: 'Derya', groom_name: 'Emre', status: 'ready' },
    { date: '2026-08-01', venue: 'Bodrum Marina', bride_name: 'Cemre', groom_name: 'Ali', email_primary: 'beklemede@musteri-yok.local', phone_primary: '+900000000000' },
    { date: '2026-09-12', venue: 'Kapadokya Otel', bride_name: 'İpek', groom_name: 'Onur', email_primary: 'beklemede@musteri-yok.local', phone_primary: '+900000000000' },
  ]);
});

const names = (page: Page) => page.getByTestId('project-card').locator('.project-name');

test('search, filter, sort and reset', async ({ page }) => {
  await page.goto(core.page('#/weddings'));
  await expect(page.getByRole('heading', { name: 'Düğünler' })).toBeVisible();
  await expect(page.getByText('5 düğün')).toBeVisible();
  await expect(page.getByRole('button', { name: '2 iletişim eksik' })).toBeVisible();
  await expect(names(page)).toHaveText(['İpek & Onur', 'Cemre & Ali', 'Çağla & Can', 'Ayşe & Mehmet', 'Derya & Emre']);
  await shot(page, 'projects-light');

  const search = page.getByPlaceholder('İsim, mekan, tarih veya e-posta ara…');
  await search.fill('İSTANBUL');
  await expect(names(page)).toHaveText(['Ayşe & Mehmet']);
  await expect(page.getByText('1 düğün / 5 düğün gösteriliyor')).toBeVisible();
  await search.fill('mayıs');
  await expect(names(page)).toHaveText(['Ayşe & Mehmet']);
  await search.fill('0532 123');
  await expect(names(page)).toHaveText(['Çağla & Can']);
  await page.getByRole('button', { name: 'Aramayı temizle' }).click();
  await expect(search).toHaveValue('');

  await page.getByLabel('Durum filtresi').selectOption('ready');
  await expect(names(page)).toHaveText(['Ayşe & Mehmet', 'Derya & Emre']);
  await page.getByLabel('Sıralama').selectOption('date-asc');
  await expect(names(page)).toHaveText(['Derya & Emre', 'Ayşe & Mehmet']);
  await page.getByLabel('Durum filtresi').selectOption('all');
  await page.getByLabel('Sıralama').selectOption('name-asc');
  await expect(names(page)).toHaveText(['Ayşe & Mehmet', 'Cemre & Ali', 'Çağla & Can', 'Derya & Emre', 'İpek & Onur']);

  await page.getByRole('button', { name: 'İletişim eksik', exact: true }).click();
  await expect(names(page)).toHaveText(['Cemre & Ali', 'İpek & Onur']);
  await search.fill('zzz');
  await expect(page.getByText('Eşleşen düğün yok')).toBeVisible();
  await page.getByRole('button', { name: 'Filtreleri sıfırla' }).click();
  await expect(names(page)).toHaveCount(5);
  await expect(page.getByRole('button', { name: 'Sıfırla' })).toHaveCount(0);
  await expect(page.getByLabel('Sıralama')).toHaveValue('date-desc');
});

test('the create form leaves empty optional keys out and the new project appears', async ({ page }) => {
  await page.goto(core.page('#/weddings'));
  await page.getByRole('button', { name: 'Ekle' }).click();
  await expect(page.getByRole('heading', { name: 'Manuel Düğün Ekle' })).toBeVisible();
  await page.getByRole('button', { name: 'Düğün Oluştur' }).click();
  // The browser's own check stops an empty form before anything is sent.
  await expect(page.getByText('Düğün oluşturuldu.')).toHaveCount(0);

  const chosen = folder(core, 'arsiv', 'yeni-proje');
  jpegs(chosen, 3);
  await core.queueDialog(chosen);
  await page.getByRole('button', { name: 'Seç' }).click();
  await expect(page.locator('#create-folder_path')).toHaveValue(chosen);
  await page.locator('#create-date').fill('2026-10-03');
  await page.locator('#create-venue').fill('Four Seasons Bosphorus');
  await page.locator('#create-bride_name').fill('Selin');
  await page.locator('#create-email_primary').fill('selin@example.com');
  await page.locator('#create-phone_primary').fill('0555 987 65 43');
  const sent = page.waitForRequest((r) => r.url().endsWith('/ipc/create_wedding'));
  await page.getByRole('button', { name: 'Düğün Oluştur' }).click();
  expect((await sent).postDataJSON()).toEqual({
    input: {
      date: '2026-10-03', venue: 'Four Seasons Bosphorus', email_primary: 'selin@example.com',
      phone_primary: '0555 987 65 43', bride_name: 'Selin', folder_path: chosen,
    },
  });
  await expect(page.getByText('Düğün oluşturuldu.')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Manuel Düğün Ekle' })).toHaveCount(0);
  await expect(names(page).first()).toHaveText('Selin');
  // The page indexes the new project's folder at once: its card counts the pictures.
  await expect(page.getByTestId('project-card').first()).toContainText('3 foto');
  await expect(page.getByText('6 düğün')).toBeVisible();
  expect(existsSync(chosen)).toBe(true);
});

test('the dark project list', async ({ page }) => {
  const settings = await core.call<Record<string, unknown>>('get_settings');
  await core.call('save_settings', { settings: { ...settings, dark_mode: true } });
  await page.goto(core.page('#/weddings'));
  await expect(page.locator('html')).toHaveClass(/dark/);
  await expect(names(page)).toHaveCount(6);
  await shot(page, 'projects-dark');
  await core.call('save_settings', { settings: { ...settings, dark_mode: false } });
});
