import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page, type Route } from '@playwright/test';
import { shot, skipOnboarding, useCore } from './core';

const core = useCore();

const answer = (route: Route, body: unknown) =>
  route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });

/** Stands in for the assistant's rows: one thread whose history holds the given reply. */
async function fakeAssistant(page: Page, reply: string, openAnswer: () => unknown) {
  // The page's day is 20 March 2026 in Istanbul (UTC+3): 11:05Z is 14:05 there.
  await page.clock.setFixedTime(new Date('2026-03-20T15:00:00Z'));
  const threads = [
    { id: 't1', title: 'Dönem raporu', createdAt: '2026-03-20T11:05:00Z', updatedAt: '2026-03-20T11:05:00Z', messageCount: 2 },
    { id: 't2', title: 'Eski sohbet', createdAt: '2026-03-03T06:00:00Z', updatedAt: '2026-03-03T06:00:00Z', messageCount: 0 },
  ];
  await page.route('**/ipc/list_assistant_threads_cmd', (r) => answer(r, { resolve: threads }));
  await page.route('**/ipc/activate_assistant_thread_cmd', (r) => answer(r, { resolve: null }));
  await page.route('**/ipc/get_studio_assistant_history', (r) =>
    answer(r, { resolve: [{ role: 'user', content: 'Son 3 ay için PDF rapor hazırla' }, { role: 'assistant', content: reply }] }));
  await page.route('**/ipc/open_assistant_export_cmd', (r) => answer(r, openAnswer()));
}

test('markers become buttons, PDF first; the fallback opens only after the core failed to start a program', async ({ page }) => {
  await skipOnboarding(core);
  const folder = join(core.home, 'Downloads', 'Velmora Raporlar');
  mkdirSync(folder, { recursive: true });
  const pdf = join(folder, 'velmora-rapor.pdf');
  const xlsx = join(folder, 'velmora-rapor.xlsx');
  writeFileSync(pdf, '%PDF-1.4\n');
  writeFileSync(xlsx, 'PK');
  let refusal = '';
  await fakeAssistant(page, `Rapor hazır.\n[[EXCEL:${xlsx}]]\n[[PDF:${pdf}]]\n[[PDF:   ]]`, () => ({ reject: refusal }));
  await page.goto(core.page('#/assistant'));
  await expect(page.getByRole('button', { name: /Dönem raporu/ })).toContainText('14:05 · 2 mesaj');
  await expect(page.getByRole('button', { name: /Eski sohbet/ })).toContainText('3 Mar');
  await page.getByRole('button', { name: /Dönem raporu/ }).click();
  const conversation = page.getByLabel('Konuşma');
  await expect(conversation.getByRole('button')).toHaveText(['PDF raporu aç', 'Excel dosyasını aç']);
  await expect(conversation).not.toContainText('[[');
  await shot(page, 'assistant');

  const cases: [string, string[]][] = [
    ['Yalnızca PDF ve Excel dosyaları açılabilir', []],
    ['Bu dosya konumu güvenlik nedeniyle açılamıyor', []],
    ['Dosya yolu boş', []],
    [`Dosya bulunamadı: ${pdf}`, []],
    ['Dosya açılamadı. İndirilenler/Velmora Raporlar klasöründen Excel veya Numbers ile açmayı deneyin.', [`open_path:${pdf}`]],
  ];
  for (const [text, opened] of cases) {
    refusal = text;
    const before = (await core.opened()).length;
    await conversation.getByRole('button', { name: 'PDF raporu aç' }).click();
    if (opened.length === 0) await expect(page.getByText(text, { exact: true })).toBeVisible();
    await expect.poll(async () => (await core.opened()).slice(before).map((o) => `${o.call}:${o.target}`)).toEqual(opened);
  }
});

test('the real assistant rows: a new thread and the empty state', async ({ page }) => {
  await skipOnboarding(core);
  await core.requires({ list_assistant_threads_cmd: {} });
  await page.goto(core.page('#/assistant'));
  await expect(page.getByText('Nasıl yardımcı olabilirim?')).toBeVisible();
  await expect(page.getByLabel('Mesaj')).toBeDisabled();
  await page.getByRole('button', { name: 'Yeni sohbet' }).first().click();
  await expect(page.getByRole('button', { name: 'Bugün kaç teslimat yaptım?' })).toBeVisible();
  await page.getByRole('button', { name: 'Sohbeti sil' }).click();
  await expect(page.getByText('Nasıl yardımcı olabilirim?')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Sohbeti sil' })).toBeDisabled();
});

test('threads against stand-in rows: examples send at once, a second question waits, the last deletion empties', async ({ page }) => {
  await skipOnboarding(core);
  const threads: { id: string; title: string; createdAt: string; updatedAt: string; messageCount: number }[] = [];
  const asked: string[] = [];
  let release: () => void = () => {};
  await page.route('**/ipc/list_assistant_threads_cmd', (r) => answer(r, { resolve: threads }));
  await page.route('**/ipc/create_assistant_thread_cmd', (r) => {
    const t = { id: `t${threads.length + 1}`, title: 'Yeni sohbet', createdAt: new Date().toISOString(), updatedAt: new Date().toISOString(), messageCount: 0 };
    threads.unshift(t);
    return answer(r, { resolve: t });
  });
  await page.route('**/ipc/activate_assistant_thread_cmd', (r) => answer(r, { resolve: null }));
  await page.route('**/ipc/get_studio_assistant_history', (r) => answer(r, { resolve: [] }));
  await page.route('**/ipc/delete_assistant_thread_cmd', (r) => {
    threads.splice(threads.findIndex((t) => t.id === r.request().postDataJSON().threadId), 1);
    return answer(r, { resolve: null });
  });
  await page.route('**/ipc/studio_assistant_chat', async (r) => {
    asked.push(r.request().postDataJSON().message);
    await new Promise<void>((done) => (release = done));
    threads[0] = { ...threads[0], title: 'Bugün kaç teslimat yaptım?', messageCount: 2 };
    await answer(r, { resolve: 'Bugün 3 teslimat yaptınız.' });
  });

  await page.goto(core.page('#/assistant'));
  await expect(page.getByText('Henüz sohbet yok')).toBeVisible();
  const input = page.getByLabel('Mesaj');
  await expect(input).toBeDisabled();
  await expect(input).toHaveAttribute('placeholder', 'Konuşmaya başlamak için «Yeni sohbet»e tıklayın');
  await expect(page.getByRole('button', { name: 'Sohbeti sil' })).toBeDisabled();

  await page.getByRole('button', { name: 'Yeni sohbet' }).first().click();
  await expect(input).toHaveAttribute('placeholder', 'Mesajınızı yazın…');
  await page.getByRole('button', { name: 'Bugün kaç teslimat yaptım?' }).click();
  await expect(page.getByText('Verilere bakıyor…')).toBeVisible();
  await expect(input).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Hangi kayıtlar teslime hazır?' })).toHaveCount(0);
  await expect.poll(() => asked.length).toBe(1);
  release();
  await expect(page.getByLabel('Konuşma')).toContainText('Bugün 3 teslimat yaptınız.');
  await expect(page.getByRole('button', { name: /Bugün kaç teslimat yaptım\?.*2 mesaj/ })).toBeVisible();
  expect(asked).toEqual(['Bugün kaç teslimat yaptım?']);

  await input.fill('  Bekleyen mesaj var mı?  ');
  await input.press('Enter');
  await expect(input).toHaveValue('');
  // While a question is answered the composer takes no second one.
  await expect(input).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Gönder' })).toBeDisabled();
  await expect.poll(() => asked.length).toBe(2);
  release();
  await expect(page.getByLabel('Konuşma')).toContainText('Bekleyen mesaj var mı?');
  expect(asked).toEqual(['Bugün kaç teslimat yaptım?', 'Bekleyen mesaj var mı?']);

  await page.getByRole('button', { name: 'Sohbeti sil' }).click(); // no question asked
  await expect(page.getByText('Nasıl yardımcı olabilirim?')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Sohbeti sil' })).toBeDisabled();
});
