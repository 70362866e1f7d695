import { expect, test } from '@playwright/test';
import { seedWeddings, shot, skipOnboarding, useCore } from './core';

const core = useCore();

// Screenshots of the history, reports, assistant, guide and onboarding pages in both themes,
// as artefacts of the run (VELMORA_SHOTS names their folder).
test('every page of this part, light and dark', async ({ page }) => {
  await skipOnboarding(core);
  await seedWeddings(core, [{ date: '2026-08-15', venue: 'Grand Hotel', bride_name: 'Elif', groom_name: 'Can' }]);
  for (const dark of [false, true]) {
    await core.call('save_settings', { settings: { ...(await core.call<Record<string, unknown>>('get_settings')), dark_mode: dark } });
    for (const [hash, name] of [['#/history', 'history'], ['#/reports', 'reports'], ['#/assistant', 'assistant'], ['#/guide', 'guide']]) {
      await page.goto('about:blank');
      await page.goto(core.page(hash));
      await expect(page.locator('html')).toHaveClass(dark ? /dark/ : /^(?!.*dark)/);
      await expect(page.locator('main h1').first()).toBeVisible();
      await shot(page, `${name}-${dark ? 'dark' : 'light'}`);
    }
    await core.call('reset_onboarding');
    await page.goto('about:blank');
    await page.goto(core.page());
    await expect(page.getByRole('dialog', { name: 'Kurulum sihirbazı' })).toBeVisible();
    await shot(page, `onboarding-${dark ? 'dark' : 'light'}`);
    await skipOnboarding(core);
  }
});
