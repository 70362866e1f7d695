import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from '@playwright/test';
import { folder, skipOnboarding, useCore } from './core';

const core = useCore();

test('finding new folders opens the contact wizard for them; updating files reports the count', async ({ page }) => {
  await skipOnboarding(core);
  const root = folder(core, 'arsiv');
  await core.call('add_watched_root', { path: root });
  await page.goto(core.page('#/weddings'));
  await expect(page.getByText('Henüz düğün yok')).toBeVisible();
  await expect(page.getByText('Diskteki klasörlerden otomatik keşfedilir')).toBeVisible();

  const found = folder(core, 'arsiv', '2026-06-15 Elif & Kerem');
  writeFileSync(join(found, 'IMG_0001.jpg'), Buffer.alloc(2048, 1));
  writeFileSync(join(found, 'klip.mp4'), Buffer.alloc(4096, 2));
  await page.getByRole('button', { name: 'Tara' }).click();
  await expect(page.getByText('Diskteki yeni düğün klasörlerini keşfeder')).toBeVisible();
  await page.getByRole('menuitem', { name: /Yeni klasörleri bul/ }).click();
  await expect(page.getByText('Yeni klasörler tarandı.')).toBeVisible();

  const wizard = page.getByRole('dialog', { name: 'Müşteri iletişimi' });
  await expect(wizard).toContainText('İletişim bilgisi · 1 / 1');
  await expect(wizard).toContainText('Elif & Kerem');
  await expect(wizard).toContainText('15 Haziran 2026');
  await wizard.getByRole('button', { name: 'Sonra' }).click();
  await expect(wizard).toHaveCount(0);
  await expect(page.getByTestId('project-card')).toHaveCount(1);
  await expect(page.getByRole('button', { name: '1 iletişim eksik' })).toBeVisible();

  await page.getByRole('button', { name: 'Tara' }).click();
  await page.getByRole('menuitem', { name: /Dosyaları güncelle/ }).click();
  await expect(page.getByText('1 düğün tarandı, 2 dosya indekslendi.')).toBeVisible();
  const card = page.getByTestId('project-card');
  await expect(card).toContainText('1 foto');
  await expect(card).toContainText('1 video');
  await expect(card).toContainText('6 KB');
  await expect(card).toContainText('Hazır');
});
