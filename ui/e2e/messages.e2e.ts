import { expect, test, type Page } from '@playwright/test';
import { seedProjects } from './archive';
import { shot, skipOnboarding, useCore } from './core';

const core = useCore();
test.describe.configure({ mode: 'serial' });

const SESSIONS: [string, string, string, string][] = [
  ['s-wa', 'whatsapp', '+905551110001', 'VERIFIED'],
  ['s-mail', 'email', 'ayse.yilmaz@gmail.com', 'OTP_PENDING'],
  ['s-conf', 'whatsapp', '+905551110003', 'WEDDING_CONFIRMED'],
  ['s-old', 'whatsapp', '+905551110004', 'IDLE'],
];

test.beforeAll(async () => {
  await skipOnboarding(core);
  const [{ id }] = await seedProjects(core, [{ date: '2026-05-16', venue: 'Çırağan Sarayı', bride_name: 'Ayşe', groom_name: 'Mehmet' }]);
  const sessions = SESSIONS.map(([sid, channel, sender, state], i) =>
    `INSERT INTO message_sessions (id, channel, sender_id, wedding_id, state, attempt_count, created_at, updated_at)
     VALUES ('${sid}', '${channel}', '${sender}', ${i === 1 ? `'${id}'` : 'NULL'}, '${state}', 0,
             '2026-05-01T10:00:00+00:00', '2026-05-0${9 - i}T10:00:00+00:00');`).join('\n');
  const messages = ['s-wa', 's-mail'].flatMap((sid) => [1, 2, 3].map((n) =>
    `INSERT INTO messages (id, session_id, direction, content, created_at)
     VALUES ('${sid}-m${n}', '${sid}', '${n === 2 ? 'outbound' : 'inbound'}', '${sid} mesaj ${n}${n === 3 ? '\n<b>kalın değil</b>' : ''}',
             '2026-05-01T10:0${n}:00+00:00');`)).join('\n');
  core.sql(`${sessions}\n${messages}`);
});

const rows = (page: Page) => page.getByTestId('session-row');
const bubbles = (page: Page) => page.getByTestId('message').locator('.bubble');

test('the inbox lists the sessions with their states; a conversation opens with its messages as text', async ({ page }) => {
  await page.goto(core.page('#/messages'));
  await expect(page.getByRole('heading', { name: 'Mesajlar' })).toBeVisible();
  await expect(page.getByText('Müşterilerinizden gelen e-postalar')).toBeVisible();
  await expect(page.getByText('Sol listeden bir konuşma seçin.')).toBeVisible();
  await expect(rows(page)).toHaveCount(4);
  await expect(rows(page).nth(0)).toContainText('Doğrulandı');
  await expect(rows(page).nth(1)).toContainText('Doğrulama');
  await expect(rows(page).nth(1)).toContainText('Ayşe & Mehmet');
  await expect(rows(page).nth(2)).toContainText('WEDDING_CONFIRMED');

  await rows(page).nth(1).click();
  await expect(page.getByTestId('open-sender')).toHaveText('ayse.yilmaz@gmail.com');
  await expect(page.getByTestId('otp-note')).toHaveText('Müşteri doğrulama kodunu e-postadaki bağlantıdan girmeli.');
  await expect(bubbles(page)).toHaveText(['s-mail mesaj 1', 's-mail mesaj 2', 's-mail mesaj 3\n<b>kalın değil</b>']);
  await expect(page.getByTestId('message').locator('b')).toHaveCount(0);
  await expect(page.getByTestId('message').nth(1)).toHaveClass(/message-out/);
  await expect(page.getByPlaceholder('Müşteriye mesaj yazın… (Enter: gönder, Shift+Enter: yeni satır)')).toBeVisible();
  await expect(page.getByText('Mesaj müşterinin e-posta adresine gönderilir.')).toBeVisible();
  await shot(page, 'messages-light');

  await rows(page).nth(0).click();
  await expect(page.getByPlaceholder('Mesaj yazın… (panele kaydedilir)')).toBeVisible();
  await expect(page.getByText('Mesaj müşterinin e-posta adresine gönderilir.')).toHaveCount(0);
  await expect(page.getByTestId('otp-note')).toHaveCount(0);
});

test('Enter sends, Shift+Enter breaks the line, a blank text sends nothing; WhatsApp without a relay is stored and says so', async ({ page }) => {
  const sends: string[] = [];
  page.on('request', (r) => r.url().endsWith('/ipc/send_session_message') && sends.push(r.postData() ?? ''));
  await page.goto(core.page('#/messages'));
  await rows(page).nth(0).click();
  const box = page.getByRole('textbox', { name: 'Mesaj' });
  await box.fill('   ');
  await box.press('Enter');
  await expect(page.getByRole('button', { name: 'Gönder' })).toBeDisabled();
  await box.fill('Merhaba');
  await box.press('Shift+Enter');
  await box.pressSequentially('fotoğraflar hazır');
  await expect(box).toHaveValue('Merhaba\nfotoğraflar hazır');
  expect(sends).toHaveLength(0);
  await box.press('Enter');
  await expect(page.getByText('Mesaj kaydedildi ancak WhatsApp mesajı gönderilemedi: Relay sunucu adresi yapılandırılmamış')).toBeVisible();
  await expect(box).toHaveValue('Merhaba\nfotoğraflar hazır');
  expect(sends.map((s) => JSON.parse(s))).toEqual([{ sessionId: 's-wa', content: 'Merhaba\nfotoğraflar hazır' }]);
  await page.reload();
  await rows(page).nth(0).click();
  await expect(bubbles(page).last()).toHaveText('Merhaba\nfotoğraflar hazır');
});

test('an e-mail reply that cannot be mailed says so and stays listed', async ({ page }) => {
  await page.goto(core.page('#/messages'));
  await rows(page).filter({ hasText: 'ayse.yilmaz@gmail.com' }).click();
  await expect(bubbles(page)).toHaveCount(3);
  await page.getByRole('textbox', { name: 'Mesaj' }).fill('Linkiniz yolda');
  await page.getByRole('button', { name: 'Gönder' }).click();
  await expect(page.getByText(/^Mesaj kaydedildi ancak e-posta gönderilemedi: /)).toBeVisible();
  await expect(page.getByRole('textbox', { name: 'Mesaj' })).toHaveValue('Linkiniz yolda');
  await page.reload();
  await rows(page).filter({ hasText: 'ayse.yilmaz@gmail.com' }).click();
  await expect(bubbles(page).last()).toHaveText('Linkiniz yolda');
});

test('two deletions keep their own timers; undoing one leaves the other running', async ({ page }) => {
  await page.clock.install();
  await page.goto(core.page('#/messages'));
  await rows(page).filter({ hasText: '+905551110001' }).click();
  await expect(bubbles(page)).toHaveCount(4);
  const removeMessage = async (n: number) => {
    await page.getByTestId('message').nth(n).hover();
    await page.getByTestId('message').nth(n).getByRole('button', { name: 'Mesajı sil' }).click();
    const dialog = page.getByRole('alertdialog');
    await expect(dialog).toContainText('Bu mesaj kalıcı olarak silinecek.');
    await dialog.getByRole('button', { name: 'Sil' }).click();
  };
  await removeMessage(0);
  await page.clock.runFor(2000);
  await removeMessage(0);
  await expect(bubbles(page)).toHaveCount(2);
  await expect(page.getByText('Mesaj silindi.')).toHaveCount(2);
  const deleted = page.waitForRequest((r) => r.url().endsWith('/ipc/delete_message'));
  await page.getByRole('button', { name: 'Geri al' }).last().click();
  await expect(bubbles(page)).toHaveCount(3);
  await page.clock.runFor(4500);
  expect((await deleted).postDataJSON()).toEqual({ messageId: 's-wa-m1' });
  await page.clock.runFor(5000);
  const left = await core.call<{ id: string }[]>('get_session_messages', { sessionId: 's-wa' });
  expect(left.map((m) => m.id)).toEqual(['s-wa-m2', 's-wa-m3', expect.any(String)]);
});

test('a refresh while a deletion waits does not bring the row back', async ({ page }) => {
  await page.clock.install();
  await page.goto(core.page('#/messages'));
  await rows(page).filter({ hasText: '+905551110001' }).click();
  await expect(bubbles(page).first()).toBeVisible();
  const n = await bubbles(page).count();
  await page.clock.runFor(12_000);
  await page.getByTestId('message').first().hover();
  await page.getByTestId('message').first().getByRole('button', { name: 'Mesajı sil' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Sil' }).click();
  await expect(bubbles(page)).toHaveCount(n - 1);
  const polled = page.waitForRequest((r) => r.url().endsWith('/ipc/get_session_messages'));
  await page.clock.runFor(4000); // the 15 s poll answers inside the 6 s
  await polled;
  await page.waitForTimeout(200);
  await expect(bubbles(page)).toHaveCount(n - 1);
  await page.getByRole('button', { name: 'Geri al' }).click();
  await expect(bubbles(page)).toHaveCount(n);
});

test('the open conversation deleted and undone comes back with its messages; Escape cancels the dialog', async ({ page }) => {
  await page.clock.install();
  await page.goto(core.page('#/messages'));
  await rows(page).filter({ hasText: 'ayse.yilmaz@gmail.com' }).click();
  await expect(bubbles(page)).toHaveCount(4);
  const header = page.locator('.conversation-head').getByRole('button', { name: 'Konuşmayı sil' });
  await header.click();
  const asked = page.getByRole('alertdialog');
  await expect(asked).toContainText('"ayse.yilmaz@gmail.com" konuşması ve tüm mesajları silinecek.');
  // The focus stays among the dialog's controls.
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    expect(await asked.evaluate((el) => el.contains(document.activeElement))).toBe(true);
  }
  await page.keyboard.press('Shift+Tab');
  expect(await asked.evaluate((el) => el.contains(document.activeElement))).toBe(true);
  await page.keyboard.press('Escape');
  await expect(page.getByRole('alertdialog')).toHaveCount(0);
  await header.click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Sil' }).click();
  await expect(page.getByText('Sol listeden bir konuşma seçin.')).toBeVisible();
  await expect(rows(page)).toHaveCount(3);
  await expect(page.getByText('"ayse.yilmaz@gmail.com" konuşması silindi.')).toBeVisible();
  await page.clock.runFor(2000);
  await page.getByRole('button', { name: 'Geri al' }).click();
  await expect(rows(page)).toHaveCount(4);
  await expect(page.getByTestId('open-sender')).toHaveText('ayse.yilmaz@gmail.com');
  await expect(bubbles(page)).toHaveCount(4);
  await page.clock.runFor(8000);
  expect((await core.call<unknown[]>('list_sessions')).length).toBe(4);
});

test('leaving within six seconds keeps the conversation; a vanished one closes at the next refresh', async ({ page }) => {
  await page.clock.install();
  await page.goto(core.page('#/messages'));
  await rows(page).filter({ hasText: '+905551110004' }).getByRole('button', { name: 'Konuşmayı sil' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Sil' }).click();
  await expect(rows(page)).toHaveCount(3);
  await page.clock.runFor(3000);
  await page.locator('.sidebar').getByRole('link', { name: 'Düğünler' }).click();
  await page.clock.runFor(10_000);
  await page.locator('.sidebar').getByRole('link', { name: 'Mesajlar' }).click();
  await expect(rows(page)).toHaveCount(4);

  await rows(page).filter({ hasText: '+905551110003' }).click();
  await expect(page.getByTestId('open-sender')).toHaveText('+905551110003');
  await expect(page.getByText('Bu konuşmada henüz mesaj kaydı yok.')).toBeVisible();
  core.sql("DELETE FROM message_sessions WHERE id = 's-conf';");
  await page.clock.runFor(20_000);
  await expect(page.getByText('Sol listeden bir konuşma seçin.')).toBeVisible();
  await expect(rows(page)).toHaveCount(3);

  // The customer verifies meanwhile: the next refresh brings the state and the note goes.
  await rows(page).filter({ hasText: 'ayse.yilmaz@gmail.com' }).click();
  await expect(page.getByTestId('otp-note')).toBeVisible();
  core.sql("UPDATE message_sessions SET state = 'VERIFIED' WHERE id = 's-mail';");
  await page.clock.runFor(20_000);
  await expect(page.getByTestId('otp-note')).toHaveCount(0);
  await expect(rows(page).filter({ hasText: 'ayse.yilmaz@gmail.com' })).toContainText('Doğrulandı');
});

test('the dark inbox', async ({ page }) => {
  const settings = await core.call<Record<string, unknown>>('get_settings');
  await core.call('save_settings', { settings: { ...settings, dark_mode: true } });
  await page.goto(core.page('#/messages'));
  await expect(page.locator('html')).toHaveClass(/dark/);
  await rows(page).first().click();
  await expect(bubbles(page).first()).toBeVisible();
  await shot(page, 'messages-dark');
  await core.call('save_settings', { settings: { ...settings, dark_mode: false } });
});
