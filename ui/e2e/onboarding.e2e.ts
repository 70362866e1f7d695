import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { folder, seedWeddings, shot, useCore } from './core';

const core = useCore();

type Settings = Record<string, unknown>;
const stored = () => core.call<Settings>('get_settings');
const fresh = () => core.call('reset_onboarding');
const wizard = (page: Page) => page.getByRole('dialog', { name: 'Kurulum sihirbazı' });
const next = (page: Page) => wizard(page).getByRole('button', { name: 'İleri' });

/** From the welcome step through the studio data to the last step, skipping the rest. */
async function walk(page: Page, name = 'Işık Fotoğraf', email = 'isik@example.com', atFolder = async () => {}) {
  await next(page).click();
  await next(page).click();
  await page.getByLabel('Stüdyo / Fotoğrafçı Adı').fill(name);
  await page.getByLabel('E-posta', { exact: true }).fill(email);
  await next(page).click();
  await atFolder();
  for (let n = 3; n < 7; n++) await next(page).click();
  await expect(wizard(page)).toContainText('Adım 8 / 8');
}

test('step 3 wants a name of two letters and an e-mail with "@"; the kind renames steps 3 and 4', async ({ page }) => {
  await fresh();
  await page.goto(core.page());
  await expect(wizard(page)).toContainText('Adım 1 / 8');
  await shot(page, 'onboarding-welcome');
  await next(page).click();
  await wizard(page).getByRole('button', { name: /Emlak fotoğraf/ }).click();
  await next(page).click();
  await expect(page.getByLabel('İşletme Adı')).toBeVisible();
  for (const [name, email] of [['A', 'a@b.c'], ['Ab', 'ab.c'], [' A ', 'a@b.c']]) {
    await page.getByLabel('İşletme Adı').fill(name);
    await page.getByLabel('E-posta', { exact: true }).fill(email);
    await expect(next(page)).toBeDisabled();
  }
  await page.getByLabel('İşletme Adı').fill('Ev Medya');
  await expect(next(page)).toBeEnabled();
  await next(page).click();
  await expect(wizard(page)).toContainText('İlan medyalarınızın bulunduğu ana klasörü seçin.');
  await wizard(page).getByRole('button', { name: 'Geri' }).click();
  await wizard(page).getByRole('button', { name: 'Geri' }).click();
  await wizard(page).getByRole('button', { name: /Düğün fotoğrafçılığı/ }).click();
  await next(page).click();
  await expect(page.getByLabel('Stüdyo / Fotoğrafçı Adı')).toBeVisible();
  expect(await core.call('is_onboarding_complete')).toBe(false);
});

test('finishing without a folder stores the settings, keeps skipped values and shows the frame', async ({ page }) => {
  await fresh();
  await page.goto(core.page());
  await next(page).click();
  await next(page).click();
  await page.getByLabel('Stüdyo / Fotoğrafçı Adı').fill('Işık Fotoğraf');
  await page.getByLabel('E-posta', { exact: true }).fill('isik@example.com');
  await next(page).click();
  await next(page).click();
  await page.getByLabel('SMTP Kullanıcı').fill('isik@gmail.com');
  await page.getByLabel('Groq API (opsiyonel)').fill('gsk_deneme');
  await next(page).click();
  await wizard(page).getByRole('button', { name: /ngrok/ }).click();
  await page.getByLabel('ngrok token').fill('ngrok-belirteci');
  await wizard(page).getByRole('button', { name: 'Atla' }).click();
  await wizard(page).getByRole('button', { name: 'Atla' }).click();
  await expect(wizard(page)).toContainText('İlk düğününüzü ekleyerek başlayabilirsiniz.');
  await shot(page, 'onboarding-done');
  await wizard(page).getByRole('button', { name: 'Başla' }).click();
  await expect(page.getByRole('heading', { name: 'Dashboard' })).toBeVisible();
  expect(await core.call('is_onboarding_complete')).toBe(true);
  expect(await stored()).toMatchObject({
    photographer_name: 'Işık Fotoğraf', photographer_email: 'isik@example.com', smtp_user: 'isik@gmail.com',
    groq_api_key: 'gsk_deneme', ai_provider: 'groq', openai_model: 'llama-3.3-70b-versatile',
    tunnel_provider: 'ngrok', ngrok_authtoken: 'ngrok-belirteci', workspace_preset: 'wedding',
  });
  expect(await core.call<unknown[]>('list_watched_roots')).toHaveLength(0);
});

test('finishing with an archive runs the import and shows the frame once the contact wizard closes', async ({ page }) => {
  await fresh();
  const root = folder(core, 'arsiv-kurulum');
  const project = folder(core, 'arsiv-kurulum', '2026-08-15 Elif & Can');
  writeFileSync(join(project, 'IMG_0001.jpg'), Buffer.alloc(4096, 1));
  await page.goto(core.page());
  await walk(page, undefined, undefined, async () => {
    await expect(wizard(page)).toContainText('Arşiv klasörünüzü seçin');
    await core.queueDialog(root);
    await wizard(page).getByRole('button', { name: 'Seç' }).click();
    await expect(page.getByLabel('Arşiv klasörü')).toHaveValue(root);
  });
  await expect(wizard(page).getByRole('button', { name: 'Geri' })).toHaveCount(0); // an empty place on the last step
  await expect(wizard(page)).toContainText('Klasörünüz taranacak; yeni projeler için iletişim bilgisi istenebilir.');
  await wizard(page).getByRole('button', { name: 'Başla' }).click();

  const contacts = page.getByRole('dialog', { name: 'Müşteri iletişimi' });
  await expect(contacts).toContainText('Elif & Can', { timeout: 15_000 });
  await expect(page.getByRole('heading', { name: 'Dashboard' })).toHaveCount(0);
  expect(await core.call('is_onboarding_complete')).toBe(true);
  await contacts.getByRole('button', { name: 'Sonra' }).click();
  await expect(page.getByRole('heading', { name: 'Dashboard' })).toBeVisible();
  expect((await core.call<{ path: string }[]>('list_watched_roots')).map((r) => r.path)).toEqual([root]);

  // Run again over the installation: the folder field shows the root and finishing adds it again.
  await fresh();
  await page.reload();
  await expect(wizard(page)).toBeVisible();
  await walk(page, undefined, undefined, () => expect(page.getByLabel('Arşiv klasörü')).toHaveValue(root));
  await wizard(page).getByRole('button', { name: 'Başla' }).click();
  await expect(page.getByRole('heading', { name: 'Dashboard' })).toBeVisible({ timeout: 15_000 });
  expect(await core.call<unknown[]>('list_watched_roots')).toHaveLength(1);
});

test('two failed reads refuse to save; a later read keeps the stored secrets under what was typed', async ({ page }) => {
  await fresh();
  await core.call('save_settings', { settings: { ...(await stored()), smtp_password: 'saklı-şifre', relay_api_key: 'relay-anahtar' } });
  const saves: string[] = [];
  page.on('request', (r) => r.url().endsWith('/ipc/save_settings') && saves.push(r.postData() ?? ''));
  const alerts: string[] = [];
  page.on('dialog', (d) => {
    alerts.push(d.message());
    void d.accept();
  });
  let failing = true;
  await page.route('**/ipc/get_settings', (route) =>
    failing
      ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ reject: 'Veritabanı meşgul' }) })
      : route.continue());
  await page.goto(core.page());
  await walk(page, 'Kare Film', 'kare@example.com');
  await wizard(page).getByRole('button', { name: 'Başla' }).click();
  await expect.poll(() => alerts).toEqual(['Ayarlar okunamadı; kurulum kaydedilmedi. Lütfen tekrar deneyin.']);
  await expect(wizard(page).getByRole('button', { name: 'Başla' })).toBeEnabled();
  expect(saves).toEqual([]);
  expect(await core.call('is_onboarding_complete')).toBe(false);

  failing = false;
  await wizard(page).getByRole('button', { name: 'Başla' }).click();
  await expect(page.getByRole('heading', { name: 'Dashboard' })).toBeVisible();
  expect(saves).toHaveLength(1);
  expect(await stored()).toMatchObject({
    photographer_name: 'Kare Film', photographer_email: 'kare@example.com', smtp_password: 'saklı-şifre', relay_api_key: 'relay-anahtar',
  });
});

test('a kind change over existing projects asks first; "İptal" stores nothing and goes back to the kind', async ({ page }) => {
  await fresh();
  await core.call('save_settings', { settings: { ...(await stored()), workspace_preset: 'wedding' } });
  await seedWeddings(core, [{ date: '2026-05-01', venue: 'Bağ Evi', bride_name: 'Deniz', groom_name: 'Ece' }]);
  const before = await stored();
  const projects = (await core.call<unknown[]>('list_weddings')).length;
  expect(projects).toBeGreaterThan(0);
  await page.goto(core.page());
  await next(page).click();
  await wizard(page).getByRole('button', { name: /Video prodüksiyon/ }).click();
  await next(page).click();
  await page.getByLabel('Stüdyo / İşletme Adı').fill('Kare Film');
  for (let n = 2; n < 7; n++) await next(page).click();
  await core.queueDialog('İptal');
  await wizard(page).getByRole('button', { name: 'Başla' }).click();
  await expect(wizard(page)).toContainText('Adım 2 / 8');
  await expect(wizard(page)).toContainText('Hangi alanda çalışıyorsunuz?');
  expect(await stored()).toEqual(before);
  expect(await core.call<unknown[]>('list_weddings')).toHaveLength(projects);
  expect(await core.call('is_onboarding_complete')).toBe(false);

  for (let n = 1; n < 7; n++) await next(page).click();
  await core.queueDialog('Sıfırla ve devam et');
  await wizard(page).getByRole('button', { name: 'Başla' }).click();
  await expect(page.getByRole('heading', { name: 'Dashboard' })).toBeVisible();
  expect(await stored()).toMatchObject({ workspace_preset: 'video', photographer_name: 'Kare Film' });
  expect(await core.call<unknown[]>('list_weddings')).toHaveLength(0);
  await expect(page.locator('.sidebar')).toContainText('Projeler');
});
