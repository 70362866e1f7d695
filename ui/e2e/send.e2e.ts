import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test, type Page } from '@playwright/test';
import { GiB, jpegs, MiB, seedProjects, sparse } from './archive';
import { shot, skipOnboarding, useCore } from './core';
import { decodeQr, makePki, startSmtpPeer, type Pki, type SmtpPeer } from './peers';

// The tunnel programs are the test stand-ins, which announce 127.0.0.2 and the download
// port: the customer links are checked for real, nothing leaves loopback.
const FAKE_TUNNELS = resolve(dirname(fileURLToPath(import.meta.url)), '../../tests/tunnel/fixtures');
let pki: Pki;
const core = useCore({
  env: () => {
    pki = makePki();
    return { VELMORA_TEST_CA_FILE: pki.ca, PATH: `${FAKE_TUNNELS}:${process.env.PATH}` };
  },
});
test.describe.configure({ mode: 'serial' });

let good: SmtpPeer;
let refusing: SmtpPeer;
let photos = '';
let oneBig = '';
let several = '';
let huge = '';
const scratch = mkdtempSync(join(tmpdir(), 'velmora-qr-'));

async function useSmtp(peer: SmtpPeer) {
  const settings = await core.call<Record<string, unknown>>('get_settings');
  await core.call('save_settings', {
    settings: {
      ...settings, smtp_host: '127.0.0.1', smtp_port: peer.port, smtp_user: 'studio', smtp_password: 'gizli',
      smtp_from: 'studio@example.com', public_download_url: `http://127.0.0.2:${core.downloadPort}`,
    },
  });
}

test.beforeAll(async () => {
  await skipOnboarding(core);
  [good, refusing] = await Promise.all([startSmtpPeer(pki), startSmtpPeer(pki, { refuseLogin: true })]);
  [{ id: photos }, { id: oneBig }, { id: several }, { id: huge }] = await seedProjects(core, [
    { date: '2026-05-16', venue: 'Çırağan Sarayı', bride_name: 'Ayşe', groom_name: 'Mehmet', files: (d) => jpegs(d, 3), scan: true },
    { date: '2026-06-01', venue: 'Hilton', bride_name: 'Zeynep', groom_name: 'Can', files: (d) => sparse(d, 'film.mp4', 300 * MiB), scan: true },
    { date: '2026-06-02', venue: 'Swissotel', bride_name: 'Elif', groom_name: 'Burak',
      files: (d) => ['a', 'b', 'c'].forEach((n) => sparse(d, `klip-${n}.mov`, 200 * MiB)), scan: true },
    { date: '2026-06-03', venue: 'Four Seasons', bride_name: 'Deniz', groom_name: 'Ali',
      files: (d) => [1, 2, 3, 4, 5].forEach((n) => sparse(d, `ham-${n}.mxf`, 5 * GiB)), scan: true },
  ]);
  await useSmtp(good);
});

test.afterAll(async () => {
  await Promise.all([good?.stop(), refusing?.stop()]);
  if (pki) rmSync(pki.dir, { recursive: true, force: true });
});

/** Opens the send dialog and holds the send until `release`, so the progress shows. */
async function heldSend(page: Page, id: string) {
  await page.goto(core.page(`#/weddings/${id}`));
  await page.getByRole('button', { name: 'Müşteriye Gönder' }).click();
  const dialog = page.getByRole('dialog', { name: 'Gönderim Onayı' });
  await expect(dialog.getByTestId('send-summary')).toBeVisible();
  let release: () => void = () => {};
  const held = new Promise<void>((r) => (release = r));
  await page.route('**/ipc/send_test_delivery', async (route) => {
    await held;
    await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ reject: 'Teslimat durduruldu' }) });
  });
  return { dialog, release };
}

test('one 300 MiB file: the single-file note and "Gönderiliyor (ZIP yok)…"', async ({ page }) => {
  const { dialog, release } = await heldSend(page, oneBig);
  await expect(dialog.getByTestId('send-summary')).toHaveText('Seçilen: 1 dosya (0 foto, 1 video) · 300 MB');
  await expect(dialog.getByTestId('send-note')).toHaveText(['Tek dosya: ZIP oluşturulmaz; gönderim saniyeler içinde tamamlanır (diskte kopya yok).']);
  await dialog.getByRole('button', { name: 'Onayla ve Gönder' }).click();
  await expect(dialog.getByTestId('send-progress')).toHaveText('Gönderiliyor (ZIP yok)…');
  await expect(dialog.getByText('Müşteri e-postası, paket hazır olduktan sonra gider.', { exact: false })).toHaveCount(0);
  await expect(dialog.getByRole('button', { name: 'İptal' })).toBeDisabled();
  await page.keyboard.press('Escape');
  await expect(dialog).toBeVisible();
  release();
  await expect(page.getByText('Teslimat durduruldu')).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'Onayla ve Gönder' })).toBeEnabled();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
});

test('600 MiB in three files: the 512 MiB note and "E-posta hazırlanıyor (600 MB)…"; the choice changes the summary', async ({ page }) => {
  const { dialog, release } = await heldSend(page, several);
  await expect(dialog.getByTestId('send-summary')).toHaveText('Seçilen: 3 dosya (0 foto, 3 video) · 600 MB');
  await expect(dialog.getByTestId('send-note')).toHaveText([/^512 MB üzeri çoklu dosya: e-posta hemen gider/]);
  await dialog.getByRole('button', { name: 'Seçimi kaldır' }).click();
  await expect(dialog.getByTestId('send-summary')).toHaveText('Seçilen: 0 dosya (0 foto, 0 video) · 0 B');
  await expect(dialog.getByRole('button', { name: 'Onayla ve Gönder' })).toBeDisabled();
  await dialog.getByRole('button', { name: 'Tümünü seç' }).click();
  await dialog.getByTestId('send-row').nth(1).locator('input').uncheck();
  await expect(dialog.getByTestId('send-summary')).toHaveText('Seçilen: 2 dosya (0 foto, 2 video) · 400 MB');
  await expect(dialog.getByTestId('send-note')).toHaveCount(0);
  await dialog.getByTestId('send-row').nth(1).locator('input').check();
  await shot(page, 'send-dialog-light');
  await dialog.getByRole('button', { name: 'Onayla ve Gönder' }).click();
  await expect(dialog.getByTestId('send-progress')).toHaveText('E-posta hazırlanıyor (600 MB)…');
  await expect(dialog.getByRole('button', { name: 'ZIP oluşturuluyor…' })).toBeDisabled();
  release();
  await expect(page.getByText('Teslimat durduruldu')).toBeVisible();
});

test('25 GiB: the large-package note with 21 days', async ({ page }) => {
  const { dialog } = await heldSend(page, huge);
  await expect(dialog.getByTestId('send-note')).toHaveText([
    /^512 MB üzeri çoklu dosya/,
    'Büyük paket: ZIP oluşturma uzun sürebilir. Diskte yaklaşık 25 GB ek alan gerekir. İndirme linki 21 gün geçerlidir — müşterinin indirmeyi tamamlaması için yeterli süre tanınır.',
  ]);
});

test('a list of 5,000 files is windowed; ticks, counts and "Tümünü seç" cover every file', async ({ page }) => {
  const files = Array.from({ length: 5000 }, (_, i) => ({
    id: `f${i}`, wedding_id: photos, full_path: `/arsiv/DSC_${i}.JPG`, filename: `DSC_${String(i).padStart(5, '0')}.JPG`,
    extension: 'jpg', size_bytes: 10 * MiB, file_type: 'photo', indexed_at: '',
  }));
  await page.route('**/ipc/get_delivery_preview', (route) => route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ resolve: { couple_label: 'Ayşe & Mehmet', venue: 'Çırağan Sarayı', email_primary: 'musteri@example.com', phone_primary: '+905551234567', files } }),
  }));
  await page.goto(core.page(`#/weddings/${photos}`));
  await page.getByRole('button', { name: 'Müşteriye Gönder' }).click();
  const dialog = page.getByRole('dialog', { name: 'Gönderim Onayı' });
  await expect(dialog.getByTestId('send-summary')).toHaveText('Seçilen: 5000 dosya (5000 foto, 0 video) · 48.8 GB');
  expect(await dialog.getByTestId('send-row').count()).toBeLessThan(60);
  await dialog.getByTestId('send-list').evaluate((el) => el.scrollTo(0, el.scrollHeight));
  const last = dialog.getByTestId('send-row').filter({ hasText: 'DSC_04999.JPG' });
  await expect(last).toBeVisible();
  await last.locator('input').uncheck();
  await expect(dialog.getByTestId('send-summary')).toHaveText('Seçilen: 4999 dosya (4999 foto, 0 video) · 48.8 GB');
  await dialog.getByRole('button', { name: 'Tümünü seç' }).click();
  await expect(dialog.getByTestId('send-summary')).toHaveText(/^Seçilen: 5000 dosya/);
  await expect(last.locator('input')).toBeChecked();
});

test('a real send: the delivery tab, the toasts, the mail with the link, and both QR codes', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.goto(core.page(`#/weddings/${photos}`));
  const card = page.getByTestId('share-card');
  const gallery = card.getByTestId('gallery-link');
  await expect(gallery).toHaveText(/\/galeri\?t=/, { timeout: 15_000 });
  await expect(card.getByTestId('qr-download')).toHaveCount(0);
  const galleryLink = (await gallery.textContent())!;
  expect(decodeQr(await card.getByTestId('qr-gallery').screenshot(), scratch)).toBe(galleryLink);

  await page.getByRole('button', { name: 'Müşteriye Gönder' }).click();
  const dialog = page.getByRole('dialog', { name: 'Gönderim Onayı' });
  await expect(dialog.getByTestId('send-summary')).toHaveText(/^Seçilen: 3 dosya \(3 foto, 0 video\) · /);
  await dialog.getByRole('button', { name: 'Onayla ve Gönder' }).click();
  await expect(page.getByRole('tab', { name: 'Teslimat (1)', selected: true })).toBeVisible({ timeout: 20_000 });
  await expect(dialog).toHaveCount(0);
  await expect(page.getByText('Dosyalar gönderildi: musteri@example.com')).toBeVisible();
  await expect(page.getByText('İndirme linki Teslimat sekmesinde.')).toBeVisible();
  const box = page.getByTestId('delivery');
  await expect(box).toContainText('Gönderildi');
  await expect(box).toContainText('3 dosya — ');
  const link = (await box.getByTestId('delivery-link').textContent())!;
  expect(link).toContain('/indir?t=');
  await expect.poll(() => good.mails().length).toBe(1);
  expect(good.mails()[0].body).toContain(link);
  await shot(page, 'deliveries-light');

  await page.getByRole('tab', { name: 'Bilgiler' }).click();
  await expect(card.getByTestId('download-link')).toHaveText(link, { timeout: 15_000 });
  const shownGallery = (await card.getByTestId('gallery-link').textContent())!;
  expect(decodeQr(await card.getByTestId('qr-gallery').screenshot(), scratch)).toBe(shownGallery);
  expect(decodeQr(await card.getByTestId('qr-download').screenshot(), scratch)).toBe(link);
  await card.scrollIntoViewIfNeeded();
  await shot(page, 'share-card-light');
  await card.getByRole('button', { name: 'Kopyala' }).nth(1).click();
  await expect(page.getByText('ZIP linki kopyalandı.')).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(link);
  await card.getByRole('button', { name: 'Kopyala' }).first().click();
  await expect(page.getByText('Galeri linki kopyalandı.')).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(shownGallery);
  await card.getByRole('button', { name: 'Aç' }).click();
  await expect.poll(async () => (await core.opened()).map((o) => o.target)).toContain(shownGallery);
});

test('a refused login leaves the ZIP ready and the e-mail waiting; "E-postayı Tekrar Gönder" sends it once the server accepts', async ({ page }) => {
  await useSmtp(refusing);
  await page.goto(core.page(`#/weddings/${photos}`));
  await page.getByRole('button', { name: 'Müşteriye Gönder' }).click();
  const dialog = page.getByRole('dialog', { name: 'Gönderim Onayı' });
  await expect(dialog.getByTestId('send-summary')).toBeVisible();
  await dialog.getByRole('button', { name: 'Onayla ve Gönder' }).click();
  await expect(page.getByRole('tab', { name: 'Teslimat (2)', selected: true })).toBeVisible({ timeout: 20_000 });
  await expect(page.getByText('ZIP hazır — teslimat kaydı oluşturuldu.')).toBeVisible();
  await expect(page.getByText(/^E-posta gitmedi \(internet\/SMTP\): .* · Teslimat sekmesinden «E-postayı Tekrar Gönder» kullanın\. ZIP yeniden oluşturulmaz\.$/)).toBeVisible();
  const newest = page.getByTestId('delivery').first();
  await expect(newest).toContainText('ZIP hazır · e-posta bekliyor');
  await expect(newest.getByTestId('email-note')).toContainText("WiFi veya SMTP kesildi — ZIP hazır. Müşteriye Gönder'e tekrar basmayın. «E-postayı Tekrar Gönder» yeterli.");
  await shot(page, 'deliveries-waiting');

  await useSmtp(good);
  await newest.getByRole('button', { name: 'E-postayı Tekrar Gönder' }).click();
  await expect(page.getByText('E-posta tekrar gönderildi.')).toBeVisible({ timeout: 15_000 });
  await expect.poll(() => good.mails().length).toBe(2);

  // Renewing reloads the page's data: the box shows the link the core now holds.
  const reloaded = page.waitForRequest((r) => r.url().endsWith('/ipc/list_deliveries'));
  await newest.getByRole('button', { name: 'Linki Yenile' }).click();
  await expect(page.getByText('Link yenilendi.')).toBeVisible({ timeout: 15_000 });
  await reloaded;
  const [stored] = await core.call<{ link_url: string }[]>('list_deliveries', { weddingId: photos });
  await expect(page.getByTestId('delivery').first().getByTestId('delivery-link')).toHaveText(stored.link_url);
});

test('an e-mail reply from the messages page reaches the customer', async ({ page }) => {
  core.sql(`INSERT INTO message_sessions (id, channel, sender_id, state, attempt_count, created_at, updated_at)
            VALUES ('s-mail', 'email', 'zeynep.kaya@gmail.com', 'VERIFIED', 0, '2026-05-01T10:00:00+00:00', '2026-05-01T10:00:00+00:00');`);
  await page.goto(core.page('#/messages'));
  await page.getByTestId('session-row').filter({ hasText: 'zeynep.kaya@gmail.com' }).click();
  const before = good.mails().length;
  await page.getByRole('textbox', { name: 'Mesaj' }).fill('Fotoğraflarınız hazır, linki e-postanızda bulabilirsiniz.');
  await page.getByRole('textbox', { name: 'Mesaj' }).press('Enter');
  await expect(page.getByTestId('message').locator('.bubble')).toHaveText(['Fotoğraflarınız hazır, linki e-postanızda bulabilirsiniz.']);
  await expect.poll(() => good.mails().length).toBe(before + 1);
  const mail = good.mails()[before];
  expect(mail.to).toContain('zeynep.kaya@gmail.com');
  expect(mail.body).toContain('Fotoğraflarınız hazır, linki e-postanızda bulabilirsiniz.');
});

test('the dark share card and send dialog', async ({ page }) => {
  const settings = await core.call<Record<string, unknown>>('get_settings');
  await core.call('save_settings', { settings: { ...settings, dark_mode: true } });
  await page.goto(core.page(`#/weddings/${photos}`));
  await expect(page.locator('html')).toHaveClass(/dark/);
  const card = page.getByTestId('share-card');
  await expect(card.getByTestId('qr-download')).toBeVisible({ timeout: 15_000 });
  await card.scrollIntoViewIfNeeded();
  await shot(page, 'share-card-dark');
  await page.getByRole('button', { name: 'Müşteriye Gönder' }).click();
  await expect(page.getByRole('dialog', { name: 'Gönderim Onayı' }).getByTestId('send-summary')).toBeVisible();
  await shot(page, 'send-dialog-dark');
  await core.call('save_settings', { settings: { ...settings, dark_mode: false } });
});

test('a failing gallery link shows its note and no QR code at all', async ({ page }) => {
  await core.call('stop_tunnel');
  await page.goto(core.page(`#/weddings/${photos}`));
  const card = page.getByTestId('share-card');
  await expect(card.locator('.note-amber')).toHaveText('Müşteri bağlantısı kapalı: tünel çalışmıyor. Üst çubuktan bağlantıyı başlatın.', { timeout: 20_000 });
  await expect(card.getByTestId('qr-gallery')).toHaveCount(0);
  await expect(card.getByTestId('qr-download')).toHaveCount(0);
  await expect(card.getByRole('button', { name: 'Linkleri Yenile' })).toBeEnabled();
});
