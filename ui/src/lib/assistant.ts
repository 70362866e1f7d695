// The assistant's replies: the report markers at their end, the time text of a thread, and
// which refusals of the core may fall back to the desktop's own opener.
import { REPORTS_FOLDER_NAME } from './labels';

export interface ReportButton {
  kind: 'pdf' | 'excel';
  path: string;
}

const MARKER = /\[\[(PDF|EXCEL):([^\]]+)\]\]/g;

/** The text without its markers, and one button per marker with a path: PDF ones first. */
export function readReply(content: string): { text: string; buttons: ReportButton[] } {
  const found: ReportButton[] = [];
  for (const m of content.matchAll(MARKER)) {
    const path = m[2].trim();
    if (path) found.push({ kind: m[1] === 'PDF' ? 'pdf' : 'excel', path });
  }
  const text = content.replace(MARKER, '').trim();
  return { text, buttons: [...found.filter((b) => b.kind === 'pdf'), ...found.filter((b) => b.kind === 'excel')] };
}

export const buttonLabel = (b: ReportButton) => (b.kind === 'pdf' ? 'PDF raporu aç' : 'Excel dosyasını aç');

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** "14:05" for a time of today, "3 Mar" for another day, "" for an unreadable one. */
export function threadTime(updatedAt: string, now: Date): string {
  const date = new Date(updatedAt);
  if (!updatedAt || Number.isNaN(date.getTime())) return '';
  if (sameDay(date, now)) return date.toLocaleTimeString('tr-TR', { hour: '2-digit', minute: '2-digit' });
  return date.toLocaleDateString('tr-TR', { day: 'numeric', month: 'short' });
}

/**
 * Only the core's failure to start the file's program lets the page try the desktop's opener;
 * its refusals (wrong type, a place outside the report folders, no path, no file) stand.
 */
export const mayFallBack = (failure: string) => failure.startsWith('Dosya açılamadı.');

export const OPEN_FAILED = `Dosya açılamadı. İndirilenler/${REPORTS_FOLDER_NAME} klasöründen açmayı deneyin.`;
export const REVEALED = 'Dosya klasöründe gösterildi; Excel veya bir tablo programıyla elle açın.';
