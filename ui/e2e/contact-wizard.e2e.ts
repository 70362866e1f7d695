import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from '@playwright/test';
import { seedWeddings, shot, skipOnboarding, useCore } from './core';

const core = useCore();

test('the contact wizard walks two projects and writes their contact files', async ({ page }) => {
  await skipOnboarding(core);
  await core.requires({ list_weddings_missing_contact: {}, write_contact_json: { weddingId: 'none' } });
  const placeholder = { email_primary: 'beklemede@musteri-yok.local', phone_primary: '+900000000000' };
  const [first, second] = await seedWeddings(core, [
    { date: '2026-08-01', venue: 'Bodrum Marina', bride_name: 'Cemre', groom_name: 'Ali', ...placeholder },
    { date: '2026-09-12', venue: 'Kapadokya Otel', bride_name: 'İpek', groom_name: 'Onur', ...placeholder, phone_primary: '05329998877' },
    { date: '2026-05-16', venue: 'Çırağan Sarayı', bride_name: 'Ayşe', groom_name: 'Mehmet' },
  ]);

  const order: string[] = [];
  page.on('request', (r) => {
    const m = /\/ipc\/(get_wedding|update_wedding|write_contact_json)$/.exec(r.url());
    if (m) order.push(m[1]);
  });
  await page.goto(core.page('#/weddings'));
  await page.getByRole('button', { name: 'İletişimleri tamamla' }).click();
  const wizard = page.getByRole('dialog', { name: 'Müşteri iletişimi' });
  await expect(wizard).toContainText('İletişim bilgisi · 1 / 2');
  await expect(wizard).toContainText('İpek & Onur'); // newest date first, as the core sends them
  await expect(wizard).toContainText('12 Eylül 2026 · Kapadokya Otel');
  const email = wizard.getByLabel('Müşteri e-postası *');
  const phone = wizard.getByLabel('Telefon *');
  await expect(email).toBeFocused();
  await expect(email).toHaveValue('');
  await expect(phone).toHaveValue('+905329998877'); // the core keeps phones normalised
  await shot(page, 'contact-wizard');

  await email.fill('  beklemede@musteri-yok.local ');
  await wizard.getByRole('button', { name: 'Kaydet ve devam' }).click();
  await expect(page.getByText('Geçerli bir müşteri e-postası girin.')).toBeVisible();
  await email.fill('ipek@example.com');
  await phone.fill('555 12');
  await wizard.getByRole('button', { name: 'Kaydet ve devam' }).click();
  await expect(page.getByText('Geçerli bir telefon numarası girin (en az 10 rakam).')).toBeVisible();
  await phone.fill('0532 999 88 77');
  await wizard.getByRole('button', { name: 'Kaydet ve devam' }).click();
  await expect(page.getByText('İletişim kaydedildi: İpek & Onur')).toBeVisible();

  await expect(wizard).toContainText('İletişim bilgisi · 2 / 2');
  await expect(wizard).toContainText('Cemre & Ali');
  await expect(phone).toHaveValue('');
  await email.fill('cemre@example.com');
  await phone.fill('0555 123 45 67');
  await wizard.getByRole('button', { name: 'Kaydet ve devam' }).click();
  await expect(page.getByText('İletişim kaydedildi: Cemre & Ali')).toBeVisible();
  await expect(wizard).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'İletişimleri tamamla' })).toHaveCount(0);

  // Each save reads the record again first, so a scan's new status is never written back.
  expect(order).toEqual(['get_wedding', 'update_wedding', 'write_contact_json', 'get_wedding', 'update_wedding', 'write_contact_json']);
  for (const [id, address, n] of [[second, 'ipek@example.com', 2], [first, 'cemre@example.com', 1]] as const) {
    const record = await core.call<Record<string, string>>('get_wedding', { id });
    expect(record.email_primary).toBe(address);
    const contact = JSON.parse(readFileSync(join(core.home, 'arsiv', `proje-${n}`, 'contact.json'), 'utf8'));
    expect(JSON.stringify(contact)).toContain(address);
  }
  expect((await core.call<unknown[]>('list_weddings_missing_contact')).length).toBe(0);
});
