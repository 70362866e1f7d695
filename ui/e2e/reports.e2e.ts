import { expect, test, type Page } from '@playwright/test';
import { seedWeddings, shot, skipOnboarding, useCore } from './core';

const core = useCore();

const figure = (page: Page, name: string) => page.locator(`[data-figure="${name}"]`);
const reportCard = (page: Page, title: string) => page.getByLabel(title, { exact: true });

test('empty logs in the video kind: zero figures, the empty texts, disabled exports', async ({ page }) => {
  await skipOnboarding(core);
  await core.call('save_settings', { settings: { ...(await core.call<Record<string, unknown>>('get_settings')), workspace_preset: 'video' } });
  await page.goto(core.page('#/history'));
  await expect(page.getByText('Henüz teslimat yok.')).toBeVisible();
  await expect(page.getByText('Henüz aktivite kaydı yok.')).toBeVisible();
  for (const name of ['total', 'downloaded', 'waiting']) await expect(figure(page, name)).toHaveText('0');
  await page.getByRole('button', { name: 'KVKK Denetim' }).click();
  await expect(page.getByText('Henüz denetim kaydı yok. Proje oluşturma, teslimat gönderimi ve diğer işlemler burada listelenir.')).toBeVisible();

  await page.goto(core.page('#/reports'));
  const projects = reportCard(page, 'Proje Listesi');
  await expect(projects).toContainText('0 satır dışa aktarılacak');
  await expect(projects.getByRole('button', { name: 'Excel' })).toBeDisabled();
  await expect(projects.getByRole('button', { name: 'PDF' })).toBeDisabled();

  // A created project: the audit log names it in the kind's words.
  await seedWeddings(core, [{ date: '2026-08-15', venue: 'Maslak Plaza', bride_name: 'Kule Yapı' }]);
  await page.goto(core.page('#/history'));
  await page.getByRole('button', { name: 'KVKK Denetim' }).click();
  const entry = page.locator('.audit-box').first();
  await expect(entry).toContainText('Proje kaydı oluşturuldu');
  await expect(entry.locator('[data-icon="userPlus"]')).toHaveCount(1);
  await core.call('save_settings', { settings: { ...(await core.call<Record<string, unknown>>('get_settings')), workspace_preset: 'wedding' } });
});

test('250 deliveries: 200 counted, 30 shown, download counts, expiry with reminder; unknown events as stored', async ({ page }) => {
  await skipOnboarding(core);
  const [wedding] = await seedWeddings(core, [{ date: '2026-06-01', venue: 'Sahil Köşkü', bride_name: 'Ada', groom_name: 'Emre' }]);
  core.sql(`
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
    INSERT INTO deliveries (id, wedding_id, channel, file_count, zip_size, status, created_at)
      SELECT 'd' || i, '${wedding}', 'email', 12, 1572864, 'sent', strftime('%Y-%m-%dT%H:%M:%SZ', '2025-05-01', '+' || i || ' minutes') FROM n;
    UPDATE deliveries SET downloaded_at = '2025-05-02T10:00:00Z', download_count = 3 WHERE id = 'd250';
    UPDATE deliveries SET downloaded_at = '2025-05-02T11:00:00Z', download_count = 1 WHERE id = 'd249';
    UPDATE deliveries SET link_expires_at = '2025-05-08T10:00:00Z', reminder_sent_at = '2025-05-06T10:00:00Z' WHERE id = 'd248';
    INSERT INTO activity_log (id, wedding_id, event_type, message, created_at) VALUES
      ('a1', '${wedding}', 'gallery_opened', 'Galeri açıldı', '2025-05-03T10:00:00Z'),
      ('a2', '${wedding}', 'delivery_downloaded', 'Müşteri paketi indirdi', '2025-05-02T10:00:00Z');
  `);
  await page.goto(core.page('#/history'));
  await expect(figure(page, 'total')).toHaveText('200');
  await expect(figure(page, 'downloaded')).toHaveText('2');
  await expect(figure(page, 'waiting')).toHaveText('198');
  const boxes = page.locator('.delivery-box');
  await expect(boxes).toHaveCount(30);
  await expect(boxes.nth(0)).toContainText('İndirildi');
  await expect(boxes.nth(0)).toContainText(/İndirme: .* \(3 kez\)/);
  await expect(boxes.nth(0)).toContainText('12 dosya · 1.5 MB');
  await expect(boxes.nth(1)).toContainText('İndirme: ');
  await expect(boxes.nth(1)).not.toContainText('kez');
  await expect(boxes.nth(2)).toContainText('Bekliyor');
  await expect(boxes.nth(2)).toContainText(/Link bitiş: .* · Hatırlatma gönderildi/);
  await expect(boxes.nth(0).getByRole('link', { name: 'Düğün detayı →' })).toHaveAttribute('href', `#/weddings/${wedding}`);
  const events = page.locator('.activity-box');
  await expect(events.nth(0)).toContainText('gallery_opened');
  await expect(events.nth(0).locator('[data-icon="history"]')).toHaveCount(1);
  await expect(events.nth(0)).toContainText('Ada & Emre');
  await expect(events.nth(1)).toContainText('İndirildi');
  await shot(page, 'history-overview');

  await page.goto(core.page('#/reports'));
  await expect(reportCard(page, 'Teslimatlar')).toContainText('200 satır dışa aktarılacak');
  await expect(reportCard(page, 'Aktivite Günlüğü')).toContainText('2 satır dışa aktarılacak');
  await expect(reportCard(page, 'Düğün Listesi')).toContainText('1 satır dışa aktarılacak');
  await shot(page, 'reports');
});

test('the suggested file name carries the UTC date; a cancelled dialog ends the export silently', async ({ page }) => {
  await skipOnboarding(core);
  await page.clock.setFixedTime(new Date('2025-06-01T22:30:00Z')); // 01:30 on 2 June in Istanbul
  const asked: unknown[] = [];
  page.on('request', (r) => r.url().endsWith('/ipc/host:dialog_save') && asked.push(r.postDataJSON()));
  const exports: string[] = [];
  page.on('request', (r) => /\/ipc\/export_report_/.test(r.url()) && exports.push(r.url()));
  await page.goto(core.page('#/reports'));
  const projects = reportCard(page, 'Düğün Listesi');
  await expect(projects.getByRole('button', { name: 'Excel' })).toBeEnabled();
  await projects.getByRole('button', { name: 'Excel' }).click();
  await expect.poll(() => asked).toEqual([{ defaultPath: 'velmora-projeler-2025-06-01.xlsx', filters: [{ name: 'Excel', extensions: ['xlsx'] }] }]);
  await reportCard(page, 'Teslimatlar').getByRole('button', { name: 'PDF' }).click();
  await expect.poll(() => asked.length).toBe(2);
  expect(asked[1]).toEqual({ defaultPath: 'velmora-teslimatlar-2025-06-01.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
  await expect(projects.getByRole('button', { name: 'Excel' })).toBeEnabled();
  expect(exports).toEqual([]);
});

test('an export writes the file and toasts its row count', async ({ page }) => {
  await skipOnboarding(core);
  await core.requires({ export_report_pdf: { reportType: 'audit', destPath: '' } });
  core.sql(`
    DELETE FROM audit_log;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 17)
    INSERT INTO audit_log (id, actor, action, details, created_at)
      SELECT 'u' || i, 'photographer', 'delivery.send', 'Teslimat ' || i, strftime('%Y-%m-%dT%H:%M:%SZ', '2025-05-01', '+' || i || ' hours') FROM n;
  `);
  const dest = `${core.home}/kvkk.pdf`;
  await page.goto(core.page('#/reports'));
  await core.queueDialog(dest);
  await reportCard(page, 'KVKK Denetim').getByRole('button', { name: 'PDF' }).click();
  await expect(page.getByText("KVKK Denetim: 17 satır PDF'e aktarıldı")).toBeVisible({ timeout: 15_000 });
});
