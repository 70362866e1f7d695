// "Şimdi güncelle" to the end, with the core run from a temporary copy of the program built
// with the test hooks: the toast, then the program ends and its helper puts the package in
// its place (the package is the small test program built beside the C++ suites).
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { expect, test } from '@playwright/test';
import { shot, skipOnboarding, useCore } from './core';
import { offer, ServiceFake, UpdateKey } from './service-fake';

const built = process.env.VELMORA_BIN ? dirname(process.env.VELMORA_BIN) : '';
const packagePath = join(built, 'tests', 'commands', 'update_test_package');
const service = new ServiceFake();
const key = new UpdateKey();
const copyDir = mkdtempSync(join(tmpdir(), 'velmora-update-'));
const program = join(copyDir, 'velmora');

test.beforeAll(async () => {
  await service.start();
  if (existsSync(join(built, 'velmora-test-hooks'))) copyFileSync(join(built, 'velmora-test-hooks'), program);
});
test.afterAll(async () => {
  await service.stop();
  rmSync(copyDir, { recursive: true, force: true });
});

const core = useCore({
  bin: () => (existsSync(program) && existsSync(packagePath) ? program : undefined),
  env: () => ({
    VELMORA_TEST_SERVICE_URL: service.url,
    VELMORA_TEST_UPDATE_KEY: key.publicPem,
    VELMORA_TEST_MARKER: join(copyDir, 'started'),
  }),
});

test('the install says so, the program ends and the new version is in its place', async ({ page }) => {
  const pkg = readFileSync(packagePath);
  service.on('GET', '/api/app/latest', { status: 200, body: offer('0.1.17', `${service.url}/pkg`, key.sign('0.1.17', pkg), '- Yeni') });
  service.on('GET', '/pkg', { status: 200, body: pkg, type: 'application/octet-stream' });
  service.on('GET', '/api/feedback/inbox', { status: 200, body: '[]' });
  await skipOnboarding(core);
  await page.goto(core.page());
  await page.getByRole('button', { name: 'Şimdi güncelle' }).click();
  await expect(page.getByText('Güncelleme kuruluyor. Velmora yeniden açılacak.')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Güncelleniyor…' })).toBeDisabled();
  await shot(page, 'update-installing');
  await expect.poll(() => existsSync(join(copyDir, 'started')), { timeout: 15_000 }).toBe(true);
  expect(readFileSync(program).equals(pkg)).toBe(true);
  expect(existsSync(program + '.old')).toBe(true);
});
