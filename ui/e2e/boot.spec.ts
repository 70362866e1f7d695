import { expect, test } from '@playwright/test';
import { skipOnboarding, useCore } from './core';

const core = useCore();

test('a page whose script never loads says so after ten seconds', async ({ page }) => {
  await page.clock.install();
  await page.route('**/assets/index.js', (route) => route.abort());
  await page.goto(core.url + '/');
  await expect(page.locator('#boot')).toContainText('Açılıyor…');
  await page.clock.runFor(10_000);
  await expect(page.locator('#boot')).toContainText('Arayüz yüklenemedi');
});

test('an error in a handler replaces the application, as text', async ({ page }) => {
  await skipOnboarding(core);
  await page.goto(core.url + '/');
  await expect(page.getByRole('heading', { name: 'Dashboard' })).toBeVisible();
  await page.evaluate(() => setTimeout(() => {
    throw new Error('<i>bozuk</i> düğme');
  }));
  await expect(page.locator('#boot strong')).toHaveText('Velmora açılamadı');
  await expect(page.locator('#boot .boot-error')).toHaveText('<i>bozuk</i> düğme');
  await expect(page.locator('#boot i')).toHaveCount(0);
});

test('the sidebar leads to every page and lights the current one', async ({ page }) => {
  await skipOnboarding(core);
  await page.goto(core.url + '/');
  const nav = page.locator('.sidebar');
  await expect(nav.locator('.nav-active')).toHaveText('Dashboard');
  for (const [entry, path] of [['Mesajlar', '/messages'], ['Asistan', '/assistant'], ['Raporlar', '/reports'],
    ['Geçmiş', '/history'], ['Diskler', '/disks'], ['Ayarlar', '/settings'], ['Kullanım Kılavuzu', '/guide']]) {
    await nav.getByRole('link', { name: entry, exact: true }).click();
    await expect(page).toHaveURL(new RegExp(`#${path}$`));
    await expect(page.getByText('Hazırlanıyor')).toBeVisible();
    await expect(nav.locator('.nav-active')).toHaveText(entry);
  }
  await page.goto(core.url + '/#/weddings/abc');
  await expect(nav.locator('.nav-active')).toHaveText('Düğünler');
  await expect(page.getByText('v0.1.16 — Yerel depolama')).toBeVisible();
  await expect(page.locator('.user-name')).toHaveText('Velmora Kullanıcı');
  await page.locator('.user-block').click();
  await page.getByRole('menuitem', { name: 'Geri bildirim' }).click();
  await expect(page.getByRole('dialog', { name: 'Geri bildirim' })).toBeVisible();
});
