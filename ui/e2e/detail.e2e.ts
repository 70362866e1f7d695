import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from '@playwright/test';
import { jpegs, seedProjects } from './archive';
import { folder, shot, skipOnboarding, useCore } from './core';

const core = useCore();
test.describe.configure({ mode: 'serial' });

let full = '';
let fresh = '';
let single = '';
let doomed = '';
let placeholder = '';

test.beforeAll(async () => {
  await skipOnboarding(core);
  [{ id: full }, { id: fresh }, { id: single }, { id: doomed }, { id: placeholder }] = await seedProjects(core, [
    { date: '2026-05-16', venue: 'Çırağan Sarayı', bride_name: 'Ayşe', groom_name: 'Mehmet', hall: 'Bahçe', time: '19:30',
      files: (d) => jpegs(d, 97), scan: true },
    { date: '2026-06-20', venue: 'Hilton Bomonti', bride_name: 'Zeynep', groom_name: 'Can', hall: 'Balo Salonu',
      files: (d) => {
        jpegs(d, 2);
        writeFileSync(join(d, 'IMG_0001.HEIC'), 'ftypheic, not decodable here');
      } },
    { date: '2026-07-04', venue: 'Sait Halim Paşa Yalısı', bride_name: 'Elif', groom_name: 'Burak', files: (d) => jpegs(d, 1), scan: true },
    { date: '2026-08-01', venue: 'Bodrum Marina', bride_name: 'Deniz', groom_name: 'Ali' },
    { date: '2026-09-12', venue: 'Kapadokya Otel', bride_name: 'İpek', groom_name: 'Onur',
      email_primary: 'beklemede@musteri-yok.local', phone_primary: '+900000000000' },
  ]);
});

test('the page loads the project, its folders, files and deliveries together', async ({ page }) => {
  const asked: string[] = [];
  page.on('request', (r) => r.url().includes('/ipc/') && asked.push(r.url().split('/ipc/')[1]));
  await page.goto(core.page(`#/weddings/${full}`));
  await expect(page.getByRole('heading', { name: 'Ayşe & Mehmet' })).toBeVisible();
  for (const cmd of ['get_wedding', 'get_wedding_folders', 'get_file_index', 'list_deliveries']) expect(asked).toContain(cmd);
  await expect(page.getByTestId('detail-when')).toHaveText('16 Mayıs 2026 • 19:30 — Çırağan Sarayı · Bahçe');
  await expect(page.locator('.detail-page .badge').first()).toHaveText('Hazır');
  await expect(page.getByRole('tab')).toHaveText(['Bilgiler', 'Dosyalar (97)', 'Teslimat (0)']);
  await expect(page.getByTestId('folder')).toHaveCount(1);
  await expect(page.getByTestId('folder')).toContainText('Bağlı');
  expect(JSON.parse((await page.getByTestId('contact-preview').textContent())!)).toEqual({
    email_primary: 'musteri@example.com', phone_primary: expect.any(String), date: '2026-05-16', time: '19:30',
    bride_name: 'Ayşe', groom_name: 'Mehmet', venue: 'Çırağan Sarayı', hall: 'Bahçe',
  });
  await shot(page, 'detail-light');

  await page.getByRole('button', { name: 'Klasöre Kaydet' }).click();
  await expect(page.getByText(/^contact\.json kaydedildi: /)).toBeVisible();
  const [{ path }] = await core.call<{ path: string }[]>('get_wedding_folders', { weddingId: full });
  expect(JSON.parse(readFileSync(join(path, 'contact.json'), 'utf8')).email_primary).toBe('musteri@example.com');
});

test('a project without a folder cannot write its contact file; "Klasör Ekle" links one', async ({ page }) => {
  core.sql(`DELETE FROM wedding_folders WHERE wedding_id = '${doomed}';`);
  await page.goto(core.page(`#/weddings/${doomed}`));
  await expect(page.getByText('Henüz klasör bağlanmadı.')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Klasöre Kaydet' })).toBeDisabled();
  const chosen = folder(core, 'arsiv', 'bodrum-ek');
  await core.queueDialog(chosen);
  await page.getByRole('button', { name: 'Klasör Ekle' }).click();
  await expect(page.getByText('Klasör bağlandı.')).toBeVisible();
  await expect(page.getByTestId('folder')).toContainText(chosen);
  await expect(page.getByRole('button', { name: 'Klasöre Kaydet' })).toBeEnabled();
});

test('"Kaydet" keeps the status a scan wrote while the form was open, and drops an emptied field', async ({ page }) => {
  await page.goto(core.page(`#/weddings/${fresh}`));
  await expect(page.locator('.detail-page .badge').first()).toHaveText('Bekliyor');
  await page.getByRole('button', { name: 'Düzenle' }).click();
  await expect(page.getByRole('button', { name: 'Şimdi Tara' })).toHaveCount(0);
  await page.locator('#edit-venue').fill('Hilton Bomonti İstanbul');
  await page.locator('#edit-hall').fill('');
  await core.call('scan_wedding_folder', { weddingId: fresh });
  const sent = page.waitForRequest((r) => r.url().endsWith('/ipc/update_wedding'));
  await page.getByRole('button', { name: 'Kaydet', exact: true }).click();
  const body = (await sent).postDataJSON().wedding;
  expect(body.status).toBe('ready');
  expect('hall' in body).toBe(false);
  await expect(page.getByText('Bilgiler kaydedildi.')).toBeVisible();
  await expect(page.locator('.detail-page .badge').first()).toHaveText('Hazır');
  await expect(page.getByTestId('detail-when')).toHaveText('20 Haziran 2026 — Hilton Bomonti İstanbul');
  const stored = await core.call<Record<string, unknown>>('get_wedding', { id: fresh });
  expect(stored).toMatchObject({ status: 'ready', venue: 'Hilton Bomonti İstanbul', hall: null });
});

test('a picture the browser cannot draw (HEIC) shows its sign', async ({ page }) => {
  await page.goto(core.page(`#/weddings/${fresh}`));
  await page.getByRole('tab', { name: 'Dosyalar (3)' }).click();
  const heic = page.getByTestId('file-tile').filter({ hasText: 'IMG_0001.HEIC' });
  await expect(heic.getByTestId('tile-sign')).toHaveText('HEIC');
  await expect(page.getByTestId('file-tile').filter({ hasText: 'DSC_0001.jpg' }).locator('img')).toBeVisible();
  await expect(page.getByTestId('file-summary')).toHaveText('3 dosya · 3 foto · 0 video');
});

test('files: three pages, removing the only file of page 3 shows page 2, "Geri al" brings it back', async ({ page }) => {
  await page.clock.install();
  await page.goto(core.page(`#/weddings/${full}`));
  await page.getByRole('tab', { name: 'Dosyalar (97)' }).click();
  await expect(page.getByTestId('page-label')).toHaveText('Sayfa 1 / 3');
  await expect(page.getByTestId('file-tile')).toHaveCount(48);
  const img = page.getByTestId('file-tile').first().locator('img');
  await expect(img).toHaveAttribute('loading', 'lazy');
  await expect(img).toHaveAttribute('decoding', 'async');
  await expect(page.getByRole('button', { name: 'Önceki' })).toBeDisabled();
  await page.getByRole('button', { name: 'Sonraki' }).click();
  await page.getByRole('button', { name: 'Sonraki' }).click();
  await expect(page.getByTestId('page-label')).toHaveText('Sayfa 3 / 3');
  await expect(page.getByTestId('file-tile')).toHaveCount(1);
  await expect(page.getByRole('button', { name: 'Sonraki' })).toBeDisabled();
  await shot(page, 'detail-files');

  await page.getByTestId('file-tile').getByRole('button', { name: 'Kaldır', exact: true }).click();
  const dialog = page.getByRole('alertdialog');
  await expect(dialog).toContainText('«DSC_0097.jpg» teslimat listesinden kaldırılacak.');
  await dialog.getByRole('button', { name: 'Kaldır' }).click();
  await expect(page.getByTestId('page-label')).toHaveText('Sayfa 2 / 2');
  await expect(page.getByRole('tab', { name: 'Dosyalar (96)' })).toBeVisible();
  await expect(page.getByText('"DSC_0097.jpg" listeden kaldırıldı.')).toBeVisible();
  await page.clock.runFor(3000);
  await page.getByRole('button', { name: 'Geri al' }).click();
  await expect(page.getByRole('tab', { name: 'Dosyalar (97)' })).toBeVisible();
  await page.clock.runFor(10_000);
  expect((await core.call<unknown[]>('get_file_index', { weddingId: full })).length).toBe(97);
});

test('after six seconds the removal reaches the core and the status follows it', async ({ page }) => {
  await page.clock.install();
  await page.goto(core.page(`#/weddings/${single}`));
  await expect(page.locator('.detail-page .badge').first()).toHaveText('Hazır');
  await page.getByRole('tab', { name: 'Dosyalar (1)' }).click();
  await page.getByRole('button', { name: 'Listeden kaldır' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Kaldır' }).click();
  await expect(page.getByText('Dosya bulunamadı. Klasör bağlayıp "Şimdi Tara" butonuna basın.')).toBeVisible();
  const removed = page.waitForRequest((r) => r.url().endsWith('/ipc/delete_file_index_entry'));
  await page.clock.runFor(6000);
  await removed;
  await expect(page.locator('.detail-page .badge').first()).toHaveText('İndekslendi');
  expect((await core.call<unknown[]>('get_file_index', { weddingId: single })).length).toBe(0);
});

test('a placeholder e-mail opens no send dialog; an unknown id keeps loading', async ({ page }) => {
  await page.goto(core.page(`#/weddings/${placeholder}`));
  await expect(page.getByText('Eksik', { exact: true })).toBeVisible();
  await page.getByRole('button', { name: 'Müşteriye Gönder' }).click();
  await expect(page.getByText('Önce geçerli bir müşteri e-postası ekleyin.')).toBeVisible();
  await expect(page.getByRole('dialog')).toHaveCount(0);

  await page.goto(core.page('#/weddings/yok-boyle-bir-kayit'));
  await expect(page.getByText('Yükleniyor...')).toBeVisible();
  await page.waitForTimeout(1000);
  await expect(page.getByText('Yükleniyor...')).toBeVisible();
});

test('"Sil" asks natively, deletes the record and goes back to the list', async ({ page }) => {
  await page.goto(core.page(`#/weddings/${doomed}`));
  await core.queueDialog('İptal');
  await page.getByRole('button', { name: 'Sil', exact: true }).click();
  await page.waitForTimeout(300);
  await expect(page.getByRole('heading', { name: 'Deniz & Ali' })).toBeVisible();
  await core.queueDialog('Sil');
  await page.getByRole('button', { name: 'Sil', exact: true }).click();
  await expect(page.getByText('Düğün kaydı silindi.')).toBeVisible();
  await expect(page).toHaveURL(/#\/weddings$/);
  const ids = (await core.call<{ id: string }[]>('list_weddings')).map((w) => w.id);
  expect(ids).not.toContain(doomed);
  expect(existsSync(join(core.home, 'arsiv', 'bodrum-ek'))).toBe(true);
});

test('the dark project page', async ({ page }) => {
  const settings = await core.call<Record<string, unknown>>('get_settings');
  await core.call('save_settings', { settings: { ...settings, dark_mode: true } });
  await page.goto(core.page(`#/weddings/${full}`));
  await expect(page.locator('html')).toHaveClass(/dark/);
  await expect(page.getByRole('heading', { name: 'Ayşe & Mehmet' })).toBeVisible();
  await shot(page, 'detail-dark');
  await core.call('save_settings', { settings: { ...settings, dark_mode: false } });
});
