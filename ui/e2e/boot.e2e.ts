import { copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from '@playwright/test';
import { skipOnboarding, useCore } from './core';

const core = useCore();

test('a page whose script never loads says so after ten seconds', async ({ page }) => {
  await page.clock.install();
  await page.route('**/assets/index.js', (route) => route.abort());
  await page.goto(core.page());
  await expect(page.locator('#boot')).toContainText('Açılıyor…');
  await page.clock.runFor(10_000);
  await expect(page.locator('#boot')).toContainText('Arayüz yüklenemedi');
});

test('an error in a handler replaces the application, as text', async ({ page }) => {
  await skipOnboarding(core);
  await page.goto(core.page());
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
  await page.goto(core.page());
  const nav = page.locator('.sidebar');
  await expect(nav.locator('.nav-active')).toHaveText('Dashboard');
  for (const [entry, path] of [['Mesajlar', '/messages'], ['Asistan', '/assistant'], ['Raporlar', '/reports'],
    ['Geçmiş', '/history'], ['Diskler', '/disks'], ['Ayarlar', '/settings'], ['Kullanım Kılavuzu', '/guide']]) {
    await nav.getByRole('link', { name: entry, exact: true }).click();
    await expect(page).toHaveURL(new RegExp(`#${path}$`));
    await expect(page.locator('main h1, .page-title').first()).toBeVisible();
    await expect(nav.locator('.nav-active')).toHaveText(entry);
  }
  await page.goto(core.page('#/weddings/abc'));
  await expect(nav.locator('.nav-active')).toHaveText('Düğünler');
  await expect(page.getByText('v0.1.16 — Yerel depolama')).toBeVisible();
  await expect(page.locator('.user-name')).toHaveText('Velmora Kullanıcı');
  await page.locator('.user-block').click();
  await page.getByRole('menuitem', { name: 'Geri bildirim' }).click();
  await expect(page.getByRole('dialog', { name: 'Geri bildirim' })).toBeVisible();
});

test('a late "onboarding complete" replaces the wizard shown after four seconds', async ({ page }) => {
  await skipOnboarding(core);
  // Paused from the first instant: a slow machine's loading time never counts towards the four seconds.
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 1000);
  let release: () => void = () => {};
  const held = new Promise<void>((r) => (release = r));
  await page.route('**/ipc/is_onboarding_complete', async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(core.page());
  await expect(page.getByText('Yükleniyor…')).toBeVisible();
  await page.clock.runFor(3900);
  await expect(page.getByText('Yükleniyor…')).toBeVisible();
  await page.clock.runFor(100);
  await expect(page.getByRole('dialog', { name: 'Kurulum sihirbazı' })).toBeVisible();
  release();
  await expect(page.getByRole('heading', { name: 'Dashboard' })).toBeVisible();
});

test('failing settings at start leave the light theme, the wedding words and the default name', async ({ page }) => {
  await skipOnboarding(core);
  await page.route('**/ipc/get_settings', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ reject: 'Ayarlar okunamadı' }) }));
  await page.goto(core.page('#/weddings'));
  await expect(page.getByRole('heading', { name: 'Düğünler' })).toBeVisible();
  await expect(page.locator('.user-name')).toHaveText('Velmora Kullanıcı');
  await expect(page.locator('.tagline')).toHaveText('Fotoğraf Teslimat');
  await expect(page.locator('html')).not.toHaveClass(/dark/);
  await expect(page.locator('.toast')).toHaveCount(0);
});

test('a new profile picture shows in the user menu at once', async ({ page }) => {
  await skipOnboarding(core);
  const picture = join(core.home, 'portre.png');
  copyFileSync(join(import.meta.dirname, '..', 'public', 'velmora-logo.png'), picture);
  await page.goto(core.page());
  const avatar = page.locator('.user-block .avatar-editable');
  await expect(avatar).toHaveAttribute('title', 'Profil fotoğrafını değiştir');
  await core.queueDialog(picture);
  await avatar.click();
  const img = avatar.locator('img.avatar-img');
  await expect(img).toHaveAttribute('src', /\/file\?path=.*profile-avatar\.png.*&v=1$/);
  await expect.poll(() => img.evaluate((el: HTMLImageElement) => el.complete && el.naturalWidth)).toBe(256);
  await expect(page.getByRole('menu')).toHaveCount(0); // the click on the picture does not open the menu
  const settings = await core.call<Record<string, string>>('get_settings');
  expect(settings.profile_image_path).toMatch(/profile-avatar\.png$/);
});
