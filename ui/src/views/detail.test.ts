import { describe, expect, it } from 'vitest';
import { PLACEHOLDER_EMAIL } from '../lib/labels';
import type { FileIndexEntry, Wedding } from '../lib/types';
import {
  contactJsonPreview, deliveryStatusLabel, downloadLinkOf, editedRecord, fileCounts, fileKind, galleryErrorNote,
  linkDays, mailWaitsForPackage, pageAfterRemoval, pageCount, pageSlice, progressText, selectionOf, sendableEmail,
  sendNotes, shownPage,
} from './detail';

const MiB = 1024 * 1024;
const GiB = 1024 * MiB;

const wedding = (over: Partial<Wedding> = {}): Wedding => ({
  id: 'w1', date: '2026-05-16', time: null, venue: 'Çırağan', hall: null, bride_name: 'Ayşe', groom_name: 'Mehmet',
  email_primary: 'a@b.com', phone_primary: '+905551112233', email_secondary: null, phone_secondary: null,
  status: 'ready', created_at: '', updated_at: '', ...over,
});

const file = (id: string, file_type: string, size_bytes: number, extension = 'jpg'): FileIndexEntry => ({
  id, wedding_id: 'w1', full_path: `/a/${id}.${extension}`, filename: `${id}.${extension}`, extension, size_bytes,
  file_type, indexed_at: '',
});

describe('deliveryStatusLabel', () => {
  it.each([
    [{ status: 'sent', email_error: 'SMTP', email_sent_at: null }, 'ZIP hazır · e-posta bekliyor', 'warning'],
    [{ status: 'sent', email_error: 'SMTP', email_sent_at: '2026-05-01T10:00:00Z' }, 'Gönderildi', 'success'],
    [{ status: 'sent' }, 'Gönderildi', 'success'],
    [{ status: 'queued' }, 'Kuyrukta', 'warning'],
    [{ status: 'processing' }, 'ZIP oluşturuluyor', 'warning'],
    [{ status: 'failed' }, 'Başarısız', 'warning'],
    [{ status: 'archived' }, 'archived', 'warning'],
    [{ status: 'constructor' }, 'constructor', 'warning'],
  ])('%o', (d, label, variant) => {
    expect(deliveryStatusLabel(d)).toEqual({ label, variant });
  });
});

describe('contactJsonPreview', () => {
  it('wedding kind: names, venue and hall after the contact and date, nulls kept', () => {
    const preview = contactJsonPreview(wedding(), 'wedding');
    expect(Object.keys(preview)).toEqual(['email_primary', 'phone_primary', 'date', 'time', 'bride_name', 'groom_name', 'venue', 'hall']);
    expect(JSON.stringify(preview, null, 2)).toContain('"time": null');
  });
  it('other kinds: project, client, location and hall', () => {
    expect(contactJsonPreview(wedding({ hall: 'B' }), 'video')).toEqual({
      email_primary: 'a@b.com', phone_primary: '+905551112233', date: '2026-05-16', time: null,
      project: 'Çırağan', client: 'Ayşe', location: 'Çırağan', hall: 'B',
    });
    expect(Object.keys(contactJsonPreview(wedding(), 'generic')).slice(4)).toEqual(['project', 'client', 'location', 'hall']);
  });
});

describe('send notes and texts', () => {
  const single = 'Tek dosya: ZIP oluşturulmaz; gönderim saniyeler içinde tamamlanır (diskte kopya yok).';
  const multi = '512 MB üzeri çoklu dosya: e-posta hemen gider, ZIP arka planda hazırlanır. Müşteri sayfasında «paket hazırlanıyor» görünür.';
  const large = (size: string, days: number) =>
    `Büyük paket: ZIP oluşturma uzun sürebilir. Diskte yaklaşık ${size} ek alan gerekir. İndirme linki ${days} gün geçerlidir — müşterinin indirmeyi tamamlaması için yeterli süre tanınır.`;
  it.each([
    [1, 200 * MiB - 1, []],
    [1, 200 * MiB, [single]],
    [1, 300 * MiB, [single]],
    [2, 512 * MiB, []],
    [2, 512 * MiB + 1, [multi]],
    [3, 600 * MiB, [multi]],
    [1, 5 * GiB, [single, large('5 GB', 14)]],
    [40, 25 * GiB, [multi, large('25 GB', 21)]],
    [900, 50 * GiB, [multi, large('50 GB', 30)]],
  ])('%i files of %i bytes', (count, bytes, notes) => {
    expect(sendNotes({ count, bytes })).toEqual(notes);
  });

  it.each([
    [5 * GiB, 14], [20 * GiB - 1, 14], [20 * GiB, 21], [50 * GiB - 1, 21], [50 * GiB, 30],
  ])('link days of %i bytes: %i', (bytes, days) => expect(linkDays(bytes)).toBe(days));

  it.each([
    [1, 300 * MiB, 'Gönderiliyor (ZIP yok)…', false],
    [3, 600 * MiB, 'E-posta hazırlanıyor (600 MB)…', false],
    [3, 512 * MiB, 'ZIP paketleniyor (512 MB)…', true],
    [2, 1536, 'ZIP paketleniyor (1.5 KB)…', true],
  ])('progress of %i files, %i bytes', (count, bytes, text, waits) => {
    expect(progressText({ count, bytes })).toBe(text);
    expect(mailWaitsForPackage({ count, bytes })).toBe(waits);
  });

  it('the selection counts photos, videos and bytes of the chosen files only', () => {
    const files = [file('a', 'photo', 10), file('b', 'video', 20, 'mp4'), file('c', 'document', 30, 'pdf'), file('d', 'photo', 40)];
    expect(selectionOf(files, new Set(['a', 'b', 'c']))).toEqual({ count: 3, photos: 1, videos: 1, bytes: 60 });
    expect(selectionOf(files, new Set())).toEqual({ count: 0, photos: 0, videos: 0, bytes: 0 });
  });
});

describe('fileKind', () => {
  it.each([
    ['photo', 'raw', 'picture', 'RAW'],
    ['file', 'HEIC', 'picture', 'HEIC'],
    ['file', 'jpeg', 'picture', 'JPEG'],
    ['video', 'mp4', 'video', 'MP4'],
    ['document', 'pdf', 'file', 'PDF'],
    ['file', 'longextension', 'file', 'LONGEX'],
    ['file', 'ı', 'file', 'I'],
    ['file', '', 'file', 'DOSYA'],
  ])('%s .%s', (file_type, extension, kind, sign) => {
    expect(fileKind({ file_type, extension })).toEqual({ kind, sign });
  });
});

describe('grid paging', () => {
  it.each([[0, 1], [1, 1], [48, 1], [49, 2], [97, 3]])('%i files: %i pages', (n, pages) => expect(pageCount(n)).toBe(pages));
  it.each([
    [3, 96, 2], // the only file of page 3 went: page 2
    [3, 97, 3],
    [1, 0, 1], // never below the first page
    [2, 48, 1],
  ])('page %i with %i files left: %i', (page, left, shown) => expect(pageAfterRemoval(page, left)).toBe(shown));
  it('the page shown is held below the number of pages', () => {
    expect(shownPage(5, 97)).toBe(3);
    expect(shownPage(0, 97)).toBe(1);
  });
  it('slices 48 a page', () => {
    const list = Array.from({ length: 97 }, (_, i) => i);
    expect(pageSlice(list, 3)).toEqual([96]);
    expect(pageSlice(list, 2)[0]).toBe(48);
  });
  it('counts photos, videos and others', () => {
    expect(fileCounts([file('a', 'photo', 1), file('b', 'video', 1), file('c', 'document', 1), file('d', 'file', 1)]))
      .toEqual({ photos: 1, videos: 1, others: 2 });
  });
});

describe('editedRecord', () => {
  it('keeps the status a scan wrote meanwhile and applies only the edited fields', () => {
    const loaded = wedding({ status: 'pending', hall: 'A' });
    const fresh = wedding({ status: 'ready', hall: 'A', phone_primary: '+905559998877' });
    const edit = { ...loaded, venue: 'Hilton', hall: '' };
    const sent = editedRecord(fresh, loaded, edit);
    expect(sent.status).toBe('ready');
    expect(sent.venue).toBe('Hilton');
    expect(sent.phone_primary).toBe('+905559998877'); // untouched: the core's value
    expect('hall' in sent).toBe(false); // emptied optional field: key left out
    expect(sent.time).toBeNull(); // untouched optional null stays as the core holds it
  });
  it('sends an emptied required field as typed', () => {
    const loaded = wedding();
    expect(editedRecord(loaded, loaded, { ...loaded, venue: '' }).venue).toBe('');
  });
});

describe('small rules', () => {
  it.each([
    [PLACEHOLDER_EMAIL, false], ['yok', false], ['', false], [null, false], ['a@b.com', true],
  ])('sendable %s: %s', (email, ok) => expect(sendableEmail(email)).toBe(ok));

  it.each([
    ['Genel URL ayarlanmamış', 'Canlı link için Ayarlar → Teslimat bölümünden tünel durumunu kontrol edin.'],
    ['http://localhost:1234 yanıt vermiyor', 'Canlı link için Ayarlar → Teslimat bölümünden tünel durumunu kontrol edin.'],
    ['Müşteri linki şu an ulaşılamıyor.', 'Müşteri linki şu an ulaşılamıyor.'],
  ])('gallery note for %s', (error, note) => expect(galleryErrorNote(error)).toBe(note));

  it('the download link is the newest sent delivery with a link', () => {
    const d = (id: string, status: string, link_url: string | null) =>
      ({ id, wedding_id: 'w', status, channel: 'email', created_at: '', file_count: 1, zip_size: 1, link_url });
    expect(downloadLinkOf([d('1', 'queued', 'q'), d('2', 'sent', null), d('3', 'sent', 'x'), d('4', 'sent', 'y')])).toBe('x');
    expect(downloadLinkOf([])).toBeNull();
  });
});
