import { describe, expect, it } from 'vitest';
import { WORKSPACE_LABELS } from './labels';
import {
  activityLabel, auditLabel, downloadLine, expiryLine, exportToast, historyFigures, reportFileName, reportKinds, rowsToExport,
} from './reports';
import type { Delivery } from './types';

const delivery = (over: Partial<Delivery>): Delivery =>
  ({ id: 'd', wedding_id: 'w', status: 'sent', channel: 'email', created_at: '2025-06-01T10:00:00Z', file_count: null, zip_size: null, link_url: null, ...over }) as Delivery;

describe('labels', () => {
  it.each([
    ['delivery_sent', 'Teslimat gönderildi', 'history'],
    ['delivery_downloaded', 'İndirildi', 'download'],
    ['link_refreshed', 'Link yenilendi', 'link'],
    ['reminder_sent', 'Hatırlatma gönderildi', 'mail'],
    ['contact_json_saved', 'contact.json kaydedildi', 'braces'],
    ['gallery_opened', 'gallery_opened', 'history'],
    ['toString', 'toString', 'history'],
  ])('activity %s', (type, label, icon) => expect(activityLabel(type)).toEqual({ label, icon }));

  it.each([
    ['wedding.create', 'Proje kaydı oluşturuldu', 'userPlus'],
    ['wedding.update', 'Proje bilgileri güncellendi', 'edit'],
    ['wedding.delete', 'Proje kaydı silindi', 'trash'],
    ['delivery.send', 'Teslimat gönderildi', 'send'],
    ['delivery.download', 'Müşteri indirdi', 'download'],
    ['contact.export', 'İletişim bilgisi dışa aktarıldı', 'braces'],
    ['contact.import', 'contact.import', 'braces'],
    ['reminder.sent', 'Hatırlatma gönderildi', 'mail'],
    ['reminder.later', 'reminder.later', 'mail'],
    ['login', 'login', 'shield'],
  ])('audit %s in the video kind', (action, label, icon) => {
    expect(auditLabel(action, WORKSPACE_LABELS.video.project)).toEqual({ label, icon });
  });
});

describe('exports', () => {
  it('suggests names with the UTC date', () => {
    const late = new Date('2025-06-01T22:30:00Z'); // 01:30 on 2 June in Istanbul
    expect(reportFileName('projeler', 'excel', late)).toBe('velmora-projeler-2025-06-01.xlsx');
    expect(reportFileName('kvkk-denetim', 'pdf', late)).toBe('velmora-kvkk-denetim-2025-06-01.pdf');
  });
  it('words the toast and the count line', () => {
    expect(exportToast('KVKK Denetim', 17, 'pdf')).toBe("KVKK Denetim: 17 satır PDF'e aktarıldı");
    expect(exportToast('Teslimatlar', 42, 'excel')).toBe("Teslimatlar: 42 satır Excel'e aktarıldı");
    expect(rowsToExport(0)).toBe('0 satır dışa aktarılacak');
  });
  it('titles the projects report by the kind', () => {
    expect(reportKinds(WORKSPACE_LABELS.real_estate).map((k) => k.title)).toEqual(['İlan Listesi', 'Teslimatlar', 'Aktivite Günlüğü', 'KVKK Denetim']);
  });
});

describe('deliveries', () => {
  it('counts downloaded and waiting ones', () => {
    const list = [
      delivery({ downloaded_at: '2025-06-02T10:00:00Z' }),
      delivery({}),
      delivery({ status: 'failed' }),
    ];
    expect(historyFigures(list)).toEqual({ total: 3, downloaded: 1, waiting: 1 });
    expect(historyFigures([])).toEqual({ total: 0, downloaded: 0, waiting: 0 });
  });
  it.each([
    [{ downloaded_at: '2025-06-02T10:00:00Z', download_count: 1 }, false],
    [{ downloaded_at: '2025-06-02T10:00:00Z', download_count: 3 }, true],
  ])('download line %j shows a count: %s', (over, counted) => {
    const line = downloadLine(delivery(over))!;
    expect(line.startsWith('İndirme: ')).toBe(true);
    expect(line.endsWith(' (3 kez)')).toBe(counted);
  });
  it('the expiry line only before a download, with the reminder', () => {
    expect(expiryLine(delivery({ link_expires_at: '2025-06-08T10:00:00Z', reminder_sent_at: '2025-06-06T10:00:00Z' }))).toMatch(/^Link bitiş: .* · Hatırlatma gönderildi$/);
    expect(expiryLine(delivery({ link_expires_at: '2025-06-08T10:00:00Z', downloaded_at: '2025-06-02T10:00:00Z' }))).toBeNull();
    expect(downloadLine(delivery({}))).toBeNull();
  });
});
