import { describe, expect, it } from 'vitest';
import { coupleLabel, formatDateLong, formatFileSize, projectLabel, statusBadge } from './format';

describe('formatFileSize', () => {
  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1048576, '1 MB'],
    [2.3 * 1024 ** 3, '2.3 GB'],
    // A value that rounds to 1024 of one unit is one of the next.
    [1048575, '1 MB'],
    [1073741823, '1 GB'],
    [1024 ** 4, '1 TB'],
    // The unit stops at TB.
    [1024 ** 5, '1024 TB'],
    [3 * 1024 ** 6, '3145728 TB'],
    // Nothing below one byte, nothing that is not a number.
    [0.4, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
  ])('%s bytes → %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe('formatDateLong', () => {
  it.each([
    ['2026-05-01', '1 Mayıs 2026'],
    ['2025-12-31', '31 Aralık 2025'],
    ['2024-02-29', '29 Şubat 2024'],
    ['2026-01-01', '1 Ocak 2026'],
    ['2026-08-15', '15 Ağustos 2026'],
    // Texts that are no date stay as they are.
    ['', ''],
    ['tarih yok', 'tarih yok'],
    ['2025-02-29', '2025-02-29'],
    ['2026-13-01', '2026-13-01'],
  ])('%j → %j', (text, shown) => {
    expect(formatDateLong(text)).toBe(shown);
  });

  it('shows a calendar date as the same day west of UTC', () => {
    const zone = process.env.TZ;
    process.env.TZ = 'America/Los_Angeles';
    try {
      expect(new Date('2026-05-01').getDate()).toBe(30); // what a naive parse would show
      expect(formatDateLong('2026-05-01')).toBe('1 Mayıs 2026');
    } finally {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
  });
});

describe('coupleLabel', () => {
  it.each([
    ['Ayşe', 'Mehmet', 'Ayşe & Mehmet'],
    ['  Ayşe ', ' Mehmet  ', 'Ayşe & Mehmet'],
    ['Ayşe', '', 'Ayşe'],
    ['', 'Mehmet', 'Mehmet'],
    [null, '  ', ''],
    [undefined, undefined, ''],
  ])('%j + %j → %j', (a, b, text) => {
    expect(coupleLabel(a, b)).toBe(text);
  });
});

describe('projectLabel', () => {
  it.each([
    ['wedding', 'Ayşe', 'Mehmet', 'Hilton', 'Ayşe & Mehmet'],
    ['wedding', 'Ayşe', '', 'Hilton', 'Ayşe'],
    ['wedding', '', '', ' Hilton ', 'Hilton'],
    ['wedding', '', '', '', 'Gelin & Damat'],
    ['video', 'Acme', 'Ref', 'Kadıköy', 'Acme — Kadıköy'],
    ['video', '', 'Ref', 'Kadıköy', 'Kadıköy'],
    ['photo', 'Acme', 'Ref', '', 'Acme — Ref'],
    ['architecture', 'Acme', '', '', 'Acme'],
    ['real_estate', '', 'Ref', '  ', 'Ref'],
    ['generic', '', '', '', 'İsimsiz proje'],
  ] as const)('%s: %j %j %j → %j', (kind, primary, secondary, location, text) => {
    expect(projectLabel(primary, secondary, location, kind)).toBe(text);
  });

  it('takes the wedding kind when none is given', () => {
    expect(projectLabel(null, null, null)).toBe('Gelin & Damat');
  });
});

describe('statusBadge', () => {
  it.each([
    ['pending', 'Bekliyor', 'warning'],
    ['indexed', 'İndekslendi', 'secondary'],
    ['ready', 'Hazır', 'success'],
    ['delivered', 'Teslim Edildi', 'default'],
    ['IDLE', 'Boşta', 'outline'],
    ['WEDDING_SEARCH', 'Aranıyor', 'warning'],
    ['OTP_PENDING', 'Doğrulama', 'warning'],
    ['VERIFIED', 'Doğrulandı', 'success'],
    ['DELIVERED', 'Gönderildi', 'success'],
    ['BLOCKED', 'Engellendi', 'destructive'],
    ['archived', 'archived', 'outline'],
    ['CONTACT_VERIFY', 'CONTACT_VERIFY', 'outline'],
    ['toString', 'toString', 'outline'],
    ['', '', 'outline'],
  ])('%j → %s (%s)', (value, label, variant) => {
    expect(statusBadge(value)).toEqual({ label, variant });
  });
});
