import { expect, test } from '@playwright/test';
import { folder, holdRoute, skipOnboarding, useCore } from './core';

const core = useCore();
test.describe.configure({ mode: 'serial' });

const COUNT = 5000;

test.beforeAll(async () => {
  await skipOnboarding(core);
  const root = folder(core, 'arsiv');
  await core.call('add_watched_root', { path: root });
});

test('the list shows a loading state until its first answer, not the empty page', async ({ page }) => {
  const release = await holdRoute(page, '**/ipc/list_weddings');
  await page.goto(core.page('#/weddings'));
  await expect(page.getByTestId('projects-loading')).toBeVisible();
  await expect(page.getByText('Henüz düğün yok')).toHaveCount(0);
  release();
  await expect(page.getByText('Henüz düğün yok')).toBeVisible();
  await expect(page.getByTestId('projects-loading')).toHaveCount(0);
});

test(`${COUNT} projects: counts, search and the cards drawn in steps`, async ({ page }) => {
  const root = `${core.home}/arsiv`;
  core.sql(`
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT})
    INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, phone_primary, status, created_at, updated_at)
      SELECT printf('w%05d', i), printf('2025-%02d-%02d', 1 + i % 12, 1 + i % 28),
             CASE i % 3 WHEN 0 THEN 'Çırağan Sarayı İstanbul' WHEN 1 THEN 'Ankara Palas' ELSE 'Bodrum Marina' END,
             CASE i % 4 WHEN 0 THEN 'Ayşe' WHEN 1 THEN 'Çağla' WHEN 2 THEN 'İpek' ELSE 'Derya' END, 'Damat ' || i,
             'musteri' || i || '@example.com', '0555' || printf('%07d', i), 'ready', '2025-01-01', '2025-01-01'
      FROM n;
    INSERT INTO wedding_folders (id, wedding_id, path, label, accessible)
      SELECT 'f' || substr(id, 2), id, '${root}/seed-' || id, 'Ana klasör', 1 FROM weddings WHERE id LIKE 'w%';`);
  await page.goto(core.page('#/weddings'));
  await expect(page.getByText(`${COUNT} düğün`, { exact: true })).toBeVisible({ timeout: 15_000 });
  const cards = page.getByTestId('project-card');
  await expect(cards).toHaveCount(60);
  await page.locator('.grid-sentinel').scrollIntoViewIfNeeded();
  await expect(cards).toHaveCount(120);
  await page.getByPlaceholder('İsim, mekan, tarih veya e-posta ara…').fill('ankara çağla');
  // i % 3 == 1 and i % 4 == 1: one in twelve
  await expect(page.getByText(`${Math.floor((COUNT - 1) / 12) + 1} düğün / ${COUNT} düğün gösteriliyor`)).toBeVisible();
  await expect(cards).toHaveCount(60);
  await page.getByPlaceholder('İsim, mekan, tarih veya e-posta ara…').fill('musteri4999@');
  await expect(cards).toHaveCount(1);
  await expect(cards).toContainText('Derya & Damat 4999');
});
