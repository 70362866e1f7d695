// Display helpers shared by every page: a project's name, status badges, sizes and dates.
import { weddingStatuses } from './contract.json';
import type { WorkspaceKind } from './labels';

export function coupleLabel(first?: string | null, second?: string | null): string {
  const a = (first ?? '').trim();
  const b = (second ?? '').trim();
  if (a && b) return `${a} & ${b}`;
  return a || b;
}

export function projectLabel(
  clientPrimary?: string | null,
  clientSecondary?: string | null,
  location?: string | null,
  kind: WorkspaceKind = 'wedding',
): string {
  const primary = (clientPrimary ?? '').trim();
  const secondary = (clientSecondary ?? '').trim();
  const place = (location ?? '').trim();
  if (kind === 'wedding') return coupleLabel(primary, secondary) || place || 'Gelin & Damat';
  if (place && primary) return `${primary} — ${place}`;
  if (place) return place;
  if (primary && secondary) return `${primary} — ${secondary}`;
  return primary || secondary || 'İsimsiz proje';
}

export type BadgeVariant = 'default' | 'secondary' | 'success' | 'warning' | 'destructive' | 'outline';

/** The badges of project statuses (in the core's words) and of message-session states. */
export const STATUS_BADGES: Readonly<Record<string, [string, BadgeVariant]>> = {
  pending: [weddingStatuses.pending, 'warning'],
  indexed: [weddingStatuses.indexed, 'secondary'],
  ready: [weddingStatuses.ready, 'success'],
  delivered: [weddingStatuses.delivered, 'default'],
  IDLE: ['Boşta', 'outline'],
  WEDDING_SEARCH: ['Aranıyor', 'warning'],
  OTP_PENDING: ['Doğrulama', 'warning'],
  VERIFIED: ['Doğrulandı', 'success'],
  DELIVERED: ['Gönderildi', 'success'],
  BLOCKED: ['Engellendi', 'destructive'],
};

export function statusBadge(value: string): { label: string; variant: BadgeVariant } {
  const known = Object.hasOwn(STATUS_BADGES, value) ? STATUS_BADGES[value] : undefined;
  return known ? { label: known[0], variant: known[1] } : { label: value, variant: 'outline' };
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];
const roundTenth = (v: number) => Math.round(v * 10) / 10;

/** 512 B, 1.5 KB, 1 MB, 2.3 GB; a value that rounds up to 1024 moves to the next unit. */
export function formatFileSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1) return '0 B';
  let unit = 0;
  while (unit < UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit++;
  let value = roundTenth(bytes / 1024 ** unit);
  if (value >= 1024 && unit < UNITS.length - 1) value = roundTenth(bytes / 1024 ** ++unit);
  return `${value} ${UNITS[unit]}`;
}

const LONG_DATE = new Intl.DateTimeFormat('tr-TR', { day: 'numeric', month: 'long', year: 'numeric' });
const LONG_DATE_UTC = new Intl.DateTimeFormat('tr-TR', {
  day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC',
});

/**
 * "1 Mayıs 2026". A calendar date ("YYYY-MM-DD") is formatted from its own parts, so it
 * shows the same day in every time zone; a text that is no date is returned unchanged.
 */
export function formatDateLong(text: string | null | undefined): string {
  const value = text ?? '';
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (day) {
    const [y, m, d] = [Number(day[1]), Number(day[2]), Number(day[3])];
    const date = new Date(Date.UTC(y, m - 1, d));
    date.setUTCFullYear(y);
    const exists = date.getUTCMonth() === m - 1 && date.getUTCDate() === d;
    return exists ? LONG_DATE_UTC.format(date) : value;
  }
  if (!value.trim()) return value;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : LONG_DATE.format(date);
}
