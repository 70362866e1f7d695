import { expect, test } from '@playwright/test';
import { holdRoute, seedWeddings, shot, skipOnboarding, useCore } from './core';

const core = useCore();
test.describe.configure({ mode: 'serial' });

const today = new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Istanbul' }).format(new Date());

test.beforeAll(async () => {
  await skipOnboarding(core);
  const [ready1, ready2] = await seedWeddings(core, [
    { date: '2026-05-16', venue: 'Çırağan Sarayı', bride_name: 'Ayşe', groom_name: 'Mehmet', status: 'ready' },
    { date: '2026-06-20', venue: 'Hilton Bomonti', bride_name: 'Zeynep', groom_name: 'Can', status: 'ready' },
    { date: '2026-07-04', venue: 'Sait Halim Paşa Yalısı', bride_name: 'Elif', groom_name: 'Burak' },
  ]);
  const rows = [
    ['s1', '+905551110001', 'OTP_PENDING', ready1],
    ['s2', '+905551110002', 'VERIFIED', ready2],
    ['s3', '+905551110003', 'IDLE', null],
  ];
  const sessions = rows.map(([id, sender, state, wedding], i) =>
    `INSERT INTO message_sessions (id, channel, sender_id, wedding_id, state, attempt_count, created_at, updated_at)
     VALUES ('${id}', 'whatsapp', '${sender}', ${wedding ? `'${wedding}'` : 'NULL'}, '${state}', 0,
             '2026-05-0${i + 1}T10:00:00+00:00', '2026-05-0${9 - i}T10:00:00+00:00');`).join('\n');
  const messages = Array.from({ length: 7 }, (_, i) =>
    `INSERT INTO messages (id, session_id, direction, content, created_at)
     VALUES ('m${i + 1}', 's1', '${i % 2 ? 'outbound' : 'inbound'}', 'Mesaj ${i + 1}${i === 6 ? '\n<b>ikinci satır</b>' : ''}',
             '2026-05-01T10:0${i}:00+00:00');`).join('\n');
  core.sql(`${sessions}
    ${messages}
    INSERT INTO deliveries (id, wedding_id, session_id, channel, file_count, zip_size, status, created_at, completed_at)
      VALUES ('d1', '${ready1}', 's2', 'whatsapp', 3, 1000, 'sent', '${today}T09:00:00+03:00', '${today}T09:05:00+03:00');
    INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, file_type, indexed_at)
      VALUES ('f1', '${ready1}', '/x/a.jpg', 'a.jpg', 'jpg', 1610612736, 'photo', '2026-05-01T10:00:00+00:00');`);
});

test('the boot page gives way to the dashboard with its figures', async ({ page }) => {
  const release = await holdRoute(page, '**/assets/index.js');
  await page.goto(core.page(), { waitUntil: 'commit' });
  await expect(page.locator('#boot')).toContainText('Açılıyor…');
  await expect(page.locator('html')).not.toHaveClass(/dark/);
  release();

  const cards = page.getByTestId('figure-card');
  await expect(cards.nth(0)).toContainText('Bekleyen Mesaj');
  await expect(cards.nth(0).locator('.figure-value')).toHaveText('2');
  await expect(cards.nth(0).locator('li')).toHaveText(['+905551110001', '+905551110002']);
  await expect(cards.nth(1)).toContainText('Hazır Düğün');
  await expect(cards.nth(1).locator('.figure-value')).toHaveText('2');
  await expect(cards.nth(1).locator('li')).toHaveText(['Zeynep & Can', 'Ayşe & Mehmet']); // newest date first
  await expect(cards.nth(2).locator('.figure-value')).toHaveText('1');
  await expect(cards.nth(3).locator('.figure-value')).toHaveText('1.5 GB');
  await expect(page.locator('#boot')).toHaveCount(0);
  await expect(page.getByText('Düğün teslimatlarınızın genel görünümü')).toBeVisible();

  const boxes = page.getByTestId('session-box');
  await expect(boxes).toHaveCount(3);
  await expect(boxes.nth(0)).toContainText('Ayşe & Mehmet');
  await expect(boxes.nth(0)).toContainText('Doğrulama');
  await expect(boxes.nth(0)).toContainText('WhatsApp');
  await expect(boxes.nth(2)).toContainText('Düğün eşleştiriliyor');
  await shot(page, 'dashboard-light');
});

test('an open conversation shows its last four messages as text', async ({ page }) => {
  await page.goto(core.page());
  await page.getByTestId('session-box').nth(0).locator('.session-row').click();
  await expect(page.getByText('Son 4 mesaj gösteriliyor')).toBeVisible();
  const messages = page.getByTestId('message');
  await expect(messages).toHaveCount(4);
  await expect(messages.nth(0)).toContainText('Mesaj 4');
  await expect(messages.nth(3).locator('.bubble')).toHaveText('Mesaj 7\n<b>ikinci satır</b>');
  await expect(messages.nth(3).locator('b')).toHaveCount(0);
});

test('deleting a conversation can be undone, and otherwise runs after six seconds', async ({ page }) => {
  await page.clock.install();
  await page.goto(core.page());
  const boxes = page.getByTestId('session-box');
  const waiting = page.getByTestId('figure-card').nth(0).locator('.figure-value');
  await expect(boxes).toHaveCount(3);
  await expect(waiting).toHaveText('2');

  const remove = async () => {
    await boxes.nth(0).getByRole('button', { name: 'Konuşmayı sil', exact: true }).click();
    const dialog = page.getByRole('alertdialog');
    await expect(dialog).toContainText('"+905551110001" konuşması ve tüm mesajları silinecek.');
    await expect(dialog).toContainText('6 saniye içinde «Geri al» ile iptal edebilirsiniz.');
    await dialog.getByRole('button', { name: 'Sil' }).click();
    await expect(boxes).toHaveCount(2);
    await expect(waiting).toHaveText('1');
    await expect(page.getByText('"+905551110001" konuşması silindi.')).toBeVisible();
  };

  await remove();
  await page.clock.runFor(3000);
  await page.getByRole('button', { name: 'Geri al' }).click();
  await expect(boxes).toHaveCount(3);
  await expect(waiting).toHaveText('2');
  await page.clock.runFor(10_000);
  expect((await core.call<unknown[]>('list_sessions')).length).toBe(3);

  await remove();
  const deleted = page.waitForRequest((r) => r.url().endsWith('/ipc/delete_session'));
  await page.clock.runFor(6000);
  expect((await deleted).postDataJSON()).toEqual({ sessionId: 's1' });
  await expect.poll(async () => (await core.call<unknown[]>('list_sessions')).length).toBe(2);
  await expect(boxes).toHaveCount(2);
});

test('leaving the page drops a pending deletion', async ({ page }) => {
  await page.clock.install();
  await page.goto(core.page());
  const boxes = page.getByTestId('session-box');
  await expect(boxes).toHaveCount(2);
  await boxes.nth(0).getByRole('button', { name: 'Konuşmayı sil', exact: true }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Sil' }).click();
  await expect(boxes).toHaveCount(1);
  await page.clock.runFor(3000);
  await page.locator('.sidebar').getByRole('link', { name: 'Düğünler' }).click();
  await page.clock.runFor(10_000);
  await page.locator('.sidebar').getByRole('link', { name: 'Dashboard' }).click();
  await expect(boxes).toHaveCount(2);
  expect((await core.call<unknown[]>('list_sessions')).length).toBe(2);
});

test('the dark theme follows the stored setting', async ({ page }) => {
  const settings = await core.call<Record<string, unknown>>('get_settings');
  await core.call('save_settings', { settings: { ...settings, dark_mode: true } });
  await page.goto(core.page());
  await expect(page.locator('html')).toHaveClass(/dark/);
  await expect(page.getByTestId('figure-card').nth(0).locator('.figure-value')).toHaveText(/\d/);
  expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(42, 51, 70)');
  await shot(page, 'dashboard-dark');
  await core.call('save_settings', { settings: { ...settings, dark_mode: false } });
});
