// The project page's pure rules: delivery labels, the contact file preview, the send
// dialog's notes and progress text, file kinds, grid paging and the edit form's record.
import { deliveryEmailWaiting, deliveryStatuses } from '../lib/contract.json';
import type { BadgeVariant } from '../lib/format';
import { formatFileSize } from '../lib/format';
import { PLACEHOLDER_EMAIL, type WorkspaceKind } from '../lib/labels';
import type { Delivery, FileIndexEntry, Wedding } from '../lib/types';

const MiB = 1024 * 1024;
const GiB = 1024 * MiB;
export const SINGLE_FILE_NOTE_BYTES = 200 * MiB;
export const BACKGROUND_ZIP_BYTES = 512 * MiB;
export const LARGE_PACKAGE_BYTES = 5 * GiB;

export function deliveryStatusLabel(d: Pick<Delivery, 'status'> & { email_error?: unknown; email_sent_at?: unknown }): {
  label: string;
  variant: BadgeVariant;
} {
  if (d.status === 'sent') {
    return d.email_error && !d.email_sent_at
      ? { label: deliveryEmailWaiting, variant: 'warning' }
      : { label: deliveryStatuses.sent, variant: 'success' };
  }
  const known = Object.hasOwn(deliveryStatuses, d.status);
  return { label: known ? deliveryStatuses[d.status as keyof typeof deliveryStatuses] : d.status, variant: 'warning' };
}

/** What the contact file will hold, in its key order; nulls stay null. */
export function contactJsonPreview(w: Wedding, kind: WorkspaceKind): Record<string, string | null> {
  const head = { email_primary: w.email_primary ?? null, phone_primary: w.phone_primary ?? null, date: w.date ?? null, time: w.time ?? null };
  if (kind === 'wedding') {
    return { ...head, bride_name: w.bride_name ?? null, groom_name: w.groom_name ?? null, venue: w.venue ?? null, hall: w.hall ?? null };
  }
  return { ...head, project: w.venue ?? null, client: w.bride_name ?? null, location: w.venue ?? null, hall: w.hall ?? null };
}

/** Days a download link stays valid for a package of this size. */
export function linkDays(bytes: number): number {
  if (bytes >= 50 * GiB) return 30;
  if (bytes >= 20 * GiB) return 21;
  return 14;
}

export interface Selection {
  count: number;
  photos: number;
  videos: number;
  bytes: number;
}

export function selectionOf(files: FileIndexEntry[], chosen: ReadonlySet<string>): Selection {
  const s: Selection = { count: 0, photos: 0, videos: 0, bytes: 0 };
  for (const f of files) {
    if (!chosen.has(f.id)) continue;
    s.count += 1;
    if (f.file_type === 'photo') s.photos += 1;
    else if (f.file_type === 'video') s.videos += 1;
    s.bytes += f.size_bytes || 0;
  }
  return s;
}

/** The notes over the file list for the chosen files (several may show). */
export function sendNotes({ count, bytes }: Pick<Selection, 'count' | 'bytes'>): string[] {
  const notes: string[] = [];
  if (count === 1 && bytes >= SINGLE_FILE_NOTE_BYTES) {
    notes.push('Tek dosya: ZIP oluşturulmaz; gönderim saniyeler içinde tamamlanır (diskte kopya yok).');
  }
  if (count > 1 && bytes > BACKGROUND_ZIP_BYTES) {
    notes.push('512 MB üzeri çoklu dosya: e-posta hemen gider, ZIP arka planda hazırlanır. Müşteri sayfasında «paket hazırlanıyor» görünür.');
  }
  if (bytes >= LARGE_PACKAGE_BYTES) {
    notes.push(
      ['Büyük paket: ZIP oluşturma uzun sürebilir. Diskte yaklaşık', formatFileSize(bytes), 'ek alan gerekir. İndirme linki',
        String(linkDays(bytes)), 'gün geçerlidir — müşterinin indirmeyi tamamlaması için yeterli süre tanınır.'].join(' '),
    );
  }
  return notes;
}

/** The footer's text while sending. */
export function progressText({ count, bytes }: Pick<Selection, 'count' | 'bytes'>): string {
  if (count === 1) return 'Gönderiliyor (ZIP yok)…';
  if (bytes > BACKGROUND_ZIP_BYTES) return `E-posta hazırlanıyor (${formatFileSize(bytes)})…`;
  return `ZIP paketleniyor (${formatFileSize(bytes)})…`;
}

/** The package is built before the e-mail only for several files up to 512 MiB. */
export const mailWaitsForPackage = ({ count, bytes }: Pick<Selection, 'count' | 'bytes'>) =>
  count > 1 && bytes <= BACKGROUND_ZIP_BYTES;

const PICTURE_EXTENSIONS = new Set(['jpg', 'jpeg', 'png', 'webp', 'gif', 'heic', 'heif', 'bmp']);

export interface FileKind {
  kind: 'picture' | 'video' | 'file';
  /** The extension in capitals cut to 6, or "DOSYA": drawn when no picture shows. */
  sign: string;
}

export function fileKind(f: Pick<FileIndexEntry, 'file_type' | 'extension'>): FileKind {
  const ext = (f.extension ?? '').replace(/^\./, '');
  const sign = ext ? ext.toLocaleUpperCase('en-US').slice(0, 6) : 'DOSYA';
  if (f.file_type === 'photo' || PICTURE_EXTENSIONS.has(ext.toLowerCase())) return { kind: 'picture', sign };
  return { kind: f.file_type === 'video' ? 'video' : 'file', sign };
}

export const FILES_PER_PAGE = 48;

export const pageCount = (files: number) => Math.max(1, Math.ceil(files / FILES_PER_PAGE));

/** The page shown: held below the number of pages (pages count from 1). */
export const shownPage = (page: number, files: number) => Math.min(Math.max(1, page), pageCount(files));

/** After a removal: back by one when the page lies beyond the shorter list's last page. */
export const pageAfterRemoval = (page: number, filesLeft: number) =>
  page > pageCount(filesLeft) && page > 1 ? page - 1 : page;

export const pageSlice = <T>(files: T[], page: number) =>
  files.slice((page - 1) * FILES_PER_PAGE, page * FILES_PER_PAGE);

export function fileCounts(files: FileIndexEntry[]): { photos: number; videos: number; others: number } {
  let photos = 0;
  let videos = 0;
  for (const f of files) {
    if (f.file_type === 'photo') photos++;
    else if (f.file_type === 'video') videos++;
  }
  return { photos, videos, others: files.length - photos - videos };
}

export const FORM_FIELDS = [
  'date', 'time', 'venue', 'hall', 'bride_name', 'groom_name',
  'email_primary', 'phone_primary', 'email_secondary', 'phone_secondary',
] as const;
export type FormField = (typeof FORM_FIELDS)[number];
const REQUIRED = new Set<FormField>(['date', 'venue', 'email_primary', 'phone_primary']);

/**
 * The record "Kaydet" sends: the record as the core holds it now, with only the fields the
 * user changed taken from the form, so that what a scan wrote meanwhile (the status) stays.
 * An emptied optional field leaves its key out.
 */
export function editedRecord(fresh: Wedding, loaded: Wedding, edit: Wedding): Wedding {
  const out: Record<string, unknown> = { ...fresh };
  for (const key of FORM_FIELDS) {
    const typed = edit[key] ?? '';
    if (typed === (loaded[key] ?? '')) continue;
    if (!REQUIRED.has(key) && typed === '') delete out[key];
    else out[key] = typed;
  }
  return out as unknown as Wedding;
}

/** "Müşteriye Gönder" needs a real customer address. */
export const sendableEmail = (email: string | null | undefined) =>
  !!email && email !== PLACEHOLDER_EMAIL && email.includes('@');

/** The share card's note for a failed gallery link. */
export function galleryErrorNote(error: string): string {
  return error.includes('localhost') || error.includes('ayarlanmamış')
    ? 'Canlı link için Ayarlar → Teslimat bölümünden tünel durumunu kontrol edin.'
    : error;
}

/** The newest sent delivery's link (the core sends the deliveries newest first). */
export const downloadLinkOf = (deliveries: Delivery[]) =>
  deliveries.find((d) => d.status === 'sent' && d.link_url)?.link_url ?? null;

const LOCAL = new Intl.DateTimeFormat('tr-TR', { dateStyle: 'short', timeStyle: 'short' });
/** A stored time as local date and time in Turkish form; anything else unchanged. */
export function localDateTime(text: string | null | undefined): string {
  if (!text) return '';
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? text : LOCAL.format(d);
}
