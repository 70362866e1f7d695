// The assistant page against the real core (built with the test hooks, so its provider is
// a fake chat-completion service over HTTPS with a throw-away CA): a question answered,
// the report marker opened by the core, and a change of the studio's kind clearing threads.
import { readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { dirname, join } from 'node:path';
import { expect, test } from '@playwright/test';
import { skipOnboarding, useCore } from './core';
import { makePki, type Pki } from './peers';

const hooksBin = () => (process.env.VELMORA_BIN ? join(dirname(process.env.VELMORA_BIN), 'velmora-test-hooks') : undefined);

let pki: Pki;
let server: Server;
let base = '';
let reply = '';  // what the provider answers
const asked: { authorization: string; body: { model: string; messages: { role: string; content: string }[] } }[] = [];

test.beforeAll(async () => {
  pki = makePki();
  server = createServer({ cert: readFileSync(join(pki.dir, 'server-chain.pem')), key: readFileSync(join(pki.dir, 'server.key')) }, (req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      asked.push({ authorization: String(req.headers.authorization), body: JSON.parse(body) });
      res.writeHead(req.url === '/v1/chat/completions' ? 200 : 404, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: reply } }] }));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `https://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
test.afterAll(async () => {
  await new Promise((resolve) => server?.close(resolve));
  if (pki) rmSync(pki.dir, { recursive: true, force: true });
});

const core = useCore({ bin: hooksBin, env: () => ({ VELMORA_TEST_AI_BASE: base, VELMORA_TEST_CA_FILE: pki.ca }) });

test('questions reach the provider, a written report opens through the core, a new kind clears the threads', async ({ page }) => {
  await skipOnboarding(core);
  await core.requires({ list_assistant_threads_cmd: {} });
  const settings = (await core.call('get_settings')) as Record<string, unknown>;
  await core.call('save_settings', { settings: { ...settings, ai_provider: 'openai', openai_api_key: 'sk-deneme' } });
  reply = 'Bugün teslimat yok.';

  await page.goto(core.page('#/assistant'));
  await page.getByRole('button', { name: 'Yeni sohbet' }).first().click();
  const input = page.getByLabel('Mesaj');
  const conversation = page.getByLabel('Konuşma');
  await input.fill('Bugün kaç teslimat yaptım?');
  await input.press('Enter');
  await expect(conversation).toContainText('Bugün teslimat yok.');
  expect(asked.length).toBeGreaterThan(0);
  expect(asked[0].authorization).toBe('Bearer sk-deneme');
  // The question goes out with the studio's figures the core gathered for it.
  const question = asked.at(-1)!.body.messages.at(-1)!;
  expect(question.role).toBe('user');
  expect(question.content).toContain('Bugün kaç teslimat yaptım?');
  expect(question.content).toContain('Bugün tamamlanan teslimat: 0');

  // A report is written by the core into Downloads; its marker is a button that opens it.
  await input.fill('Son 3 ay için PDF rapor hazırla');
  await input.press('Enter');
  await expect(conversation.getByRole('button', { name: 'PDF raporu aç' })).toBeVisible();
  await expect(conversation).not.toContainText('[[');
  const before = (await core.opened()).length;
  await conversation.getByRole('button', { name: 'PDF raporu aç' }).click();
  await expect.poll(async () => (await core.opened()).length).toBe(before + 1);
  const [opened] = (await core.opened()).slice(before);
  expect(opened.call).toBe('open_path');
  expect(opened.target.startsWith(join(core.home, 'Downloads', 'Velmora Raporlar') + '/')).toBe(true);
  expect(readFileSync(opened.target).subarray(0, 5).toString()).toBe('%PDF-');
  await expect(page.getByRole('button', { name: /4 mesaj/ })).toBeVisible();

  // Another kind of studio empties the workspace, the assistant's threads with it.
  await core.call('save_settings', { settings: { ...((await core.call('get_settings')) as object), workspace_preset: 'photo' } });
  await page.reload();
  await expect(page.getByText('Henüz sohbet yok')).toBeVisible();
});
