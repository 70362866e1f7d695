import { expect, test, type Page } from '@playwright/test';
import { shot, skipOnboarding, useCore } from './core';

const core = useCore();

const topics = (page: Page) => page.getByRole('navigation', { name: 'Kılavuz konuları' }).getByRole('button');
const current = (page: Page) => page.getByRole('navigation', { name: 'Kılavuz konuları' }).locator('[aria-current="true"]');

test('the guide page: 19 topics, the search keeps the selection, the title shown once', async ({ page }) => {
  await skipOnboarding(core);
  await page.goto(core.page('#/guide'));
  await expect(topics(page)).toHaveCount(19);
  await expect(current(page)).toHaveText('Hoş Geldiniz');
  await expect(page.getByText('Kullanım Kılavuzu', { exact: true }).and(page.locator('h1'))).toHaveCount(1);
  await expect(page.getByText('Velmora — Fotoğraf Teslimat')).toBeVisible();
  await expect(page.getByText(/^Soldan konu seçin/)).toHaveCount(0);
  await shot(page, 'guide-page');

  await topics(page).filter({ hasText: 'Yedekleme' }).click();
  await expect(page.getByRole('region', { name: 'Yedekleme' })).toBeVisible();
  const search = page.getByRole('searchbox', { name: 'Konu veya sorun ara' });
  await search.fill('GMAIL');
  await expect(topics(page)).toHaveText(['İlk kurulum', 'Sorunlar ve çözümler']);
  await expect(current(page)).toHaveText('İlk kurulum');
  await expect(page.getByRole('region', { name: 'İlk kurulum' })).toContainText('Gmail kurulumu');
  await search.fill('   ');
  await expect(topics(page)).toHaveCount(19);
  await expect(current(page)).toHaveText('Yedekleme');
  await search.fill('günlük senaryolar');
  await expect(page.getByText('Aramanızla eşleşen konu bulunamadı.')).toBeVisible();
  await expect(topics(page)).toHaveCount(0);
  await search.fill('');
  await expect(current(page)).toHaveText('Yedekleme');

  await page.getByRole('link', { name: /Ayarlara git/ }).click();
  await expect(page).toHaveURL(/#\/settings$/);
});

test('embedded in the settings: the hint, no title of its own, the example file of the kind', async ({ page }) => {
  await skipOnboarding(core);
  await page.goto(core.page('#/settings'));
  await page.getByRole('tab', { name: 'Kullanım Kılavuzu' }).click();
  await expect(page.getByText('Soldan konu seçin. Her bölümde adım adım anlatım, «yaparsanız ne olur» senaryoları ve sorun çözümleri bulunur.')).toBeVisible();
  await expect(topics(page)).toHaveCount(19);
  await topics(page).filter({ hasText: 'Klasör adlandırma' }).click();
  const section = page.getByRole('region', { name: 'Klasör adlandırma' });
  await expect(section).toContainText('Önceden iletişim biliyorsanız contact.json dosyası:');
  await expect(section.locator('pre')).toContainText('"bride_name"');
  await expect(section).toContainText('✅ 2026_08_15 villa modern bahçeşehir');
  await shot(page, 'guide-embedded');
});
