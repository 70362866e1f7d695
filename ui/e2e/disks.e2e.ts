import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { jpegs } from './archive';
import { folder, shot, skipOnboarding, useCore } from './core';

const core = useCore();
test.describe.configure({ mode: 'serial' });

test.beforeAll(async () => {
  await skipOnboarding(core);
});

const rootRows = (page: Page) => page.getByTestId('root-row');

test('a scan that accepts no folder names the skipped ones', async ({ page }) => {
  const root = folder(core, 'Karisik');
  for (const name of ['notlar', 'yedek', 'eski']) folder(core, 'Karisik', name);
  const added = await core.call<{ id: string }>('add_watched_root', { path: root });
  await page.goto(core.page('#/disks'));
  await expect(rootRows(page)).toHaveCount(1);
  await page.getByRole('button', { name: 'Klasörleri Tara' }).click();
  await expect(page.getByTestId('scan-result')).toHaveText('0 yeni düğün keşfedildi, 0 klasör güncellendi (3 klasör tarandı, 3 atlandı).');
  await expect(page.getByTestId('disk-error')).toHaveText(
    '3 klasör atlandı. Klasör adı örneği: «2026_05_01 Proje Adı» veya içinde görsel/video / contact.json olmalı.');
  await core.call('remove_watched_root', { id: added.id });
});

test('a root added through the folder dialog is imported and opens the wizard for the new projects', async ({ page }) => {
  const root = folder(core, 'Arsiv2026');
  jpegs(folder(core, 'Arsiv2026', '2026_05_01 Ayşe & Mehmet'), 3);
  jpegs(folder(core, 'Arsiv2026', '2026_06_14 Zeynep & Can'), 2);
  await page.goto(core.page('#/disks'));
  await expect(page.getByRole('heading', { name: 'Diskler' })).toBeVisible();
  await expect(page.getByText('Ana arşiv klasörünüzü ekleyin — düğün otomatik keşfedilir')).toBeVisible();
  await expect(page.getByText(/^Proje arşivinizin kök klasörünü ekleyin\./)).toBeVisible();
  await expect(page.getByText('Henüz düğün klasörü keşfedilmedi. Yukarıdan ana arşiv klasörünüzü ekleyin.')).toBeVisible();

  await core.queueDialog(null);
  await page.getByRole('button', { name: 'Klasör Ekle' }).click();
  await expect(page.getByRole('button', { name: 'Klasör Ekle' })).toBeEnabled();
  await expect(rootRows(page)).toHaveCount(0);
  await expect(page.getByTestId('disk-error')).toHaveCount(0);

  await core.queueDialog(root);
  await page.getByRole('button', { name: 'Klasör Ekle' }).click();
  const wizard = page.getByRole('dialog', { name: 'Müşteri iletişimi' });
  await expect(wizard).toBeVisible();
  await expect(wizard).toContainText('İletişim bilgisi · 1 / 2');
  // The root's own import made the two projects; the scan after it finds them known.
  await expect(page.getByTestId('scan-result')).toHaveText('0 yeni düğün keşfedildi, 2 klasör güncellendi (2 klasör tarandı, 0 atlandı).');
  await page.keyboard.press('Escape');
  await expect(wizard).toHaveCount(0);
  await expect(rootRows(page)).toHaveCount(1);
  await expect(rootRows(page)).toContainText(root);
  await expect(rootRows(page)).toContainText('Bağlı');
  await expect(page.getByTestId('project-folder')).toHaveCount(2);
  await expect(page.getByTestId('project-folder').first()).toContainText('Erişilebilir');
  await shot(page, 'disks-light');
});

test('removing a root names the projects it takes; a root whose folder is gone is "Kopuk"', async ({ page }) => {
  const second = folder(core, 'Disk2');
  jpegs(folder(core, 'Disk2', '2026_09_01 Elif & Burak'), 1);
  await core.call('add_watched_root', { path: second });
  await page.goto(core.page('#/disks'));
  await expect(rootRows(page)).toHaveCount(2);
  rmSync(second, { recursive: true, force: true });
  await page.getByRole('button', { name: 'Yenile' }).click();
  await expect(rootRows(page).filter({ hasText: second })).toContainText('Kopuk');

  await core.queueDialog('İptal');
  await rootRows(page).filter({ hasText: join(core.home, 'Arsiv2026') }).getByRole('button', { name: 'İzlemeyi kaldır' }).click();
  await page.waitForTimeout(300);
  await expect(rootRows(page)).toHaveCount(2);
  await core.queueDialog('Kaldır');
  await rootRows(page).filter({ hasText: join(core.home, 'Arsiv2026') }).getByRole('button', { name: 'İzlemeyi kaldır' }).click();
  await expect(page.getByText('2 düğün kaydı listeden kaldırıldı.')).toBeVisible();
  await expect(rootRows(page)).toHaveCount(1);
});

test('drive tiles: gauges by fill level, unknown counts and an unreachable drive', async ({ page }) => {
  const TB = 1e12;
  const volume = (path: string, accessible: boolean, total: number | null, free: number | null, label: string | null) =>
    ({ id: null, path, accessible, label, wedding_id: null, disk_type: 'volume', total_bytes: total, available_bytes: free });
  await page.route('**/ipc/get_disk_status', (route) => route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ resolve: [
      volume('/', true, 1 * TB, 0.2 * TB, 'Sistem'),
      volume('/media/arsiv', true, 4 * TB, 0.2 * TB, 'Arşiv'),
      volume('/media/yedek', false, 2 * TB, 1 * TB, 'Yedek'),
      volume('/mnt/ag', true, null, null, null),
    ] }),
  }));
  await page.goto(core.page('#/disks'));
  const tiles = page.getByTestId('volume');
  await expect(tiles).toHaveCount(4);
  const gauge = (i: number) => tiles.nth(i).getByTestId('gauge');
  await expect(gauge(0)).toHaveText('80%');
  await expect(gauge(0)).toHaveAttribute('data-colour', '#f59e0b');
  await expect(gauge(1)).toHaveText('95%');
  await expect(gauge(1)).toHaveAttribute('data-colour', '#ef4444');
  await expect(tiles.nth(2)).toContainText('Erişilemiyor');
  await expect(gauge(2)).toHaveAttribute('data-colour', '#ef4444');
  await expect(gauge(3)).toHaveText('—');
  await expect(tiles.nth(3)).toContainText('Disk');
  await expect(tiles.nth(3)).toContainText('Kapasite bilgisi alınamadı');
  await expect(tiles.nth(0)).toContainText('745.1 GB / 931.3 GB');
  await shot(page, 'disks-gauges');
});

test('a failing disk list shows the load error', async ({ page }) => {
  await page.route('**/ipc/get_disk_status', (route) => route.fulfill({
    contentType: 'application/json', body: JSON.stringify({ reject: 'disk okunamadı' }),
  }));
  await page.goto(core.page('#/disks'));
  await expect(page.getByTestId('disk-error')).toHaveText(
    "Disk bilgileri yüklenemedi. Velmora'nın masaüstü programı olarak açık olduğundan emin olun.");
});

test('the dark disks page', async ({ page }) => {
  const settings = await core.call<Record<string, unknown>>('get_settings');
  await core.call('save_settings', { settings: { ...settings, dark_mode: true } });
  await page.goto(core.page('#/disks'));
  await expect(page.locator('html')).toHaveClass(/dark/);
  await expect(page.getByRole('heading', { name: 'Diskler' })).toBeVisible();
  await shot(page, 'disks-dark');
  await core.call('save_settings', { settings: { ...settings, dark_mode: false } });
});
