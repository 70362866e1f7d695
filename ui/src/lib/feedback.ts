// The maker's service as the page reaches it: the address list the host put into the page,
// the release-note lines of an update offer, and the two feedback requests (inbox and
// message), each tried on every address in turn. Pure apart from `fetch` and storage.
import type { AppSettings } from './types';

export const UPDATE_HIDE_PREFIX = 'vl_update_hide_';
export const FEEDBACK_SEEN_PREFIX = 'vl_feedback_seen_';

/** The service addresses in order (configured first), from the host's meta tag. */
export function serviceAddresses(doc: Pick<Document, 'querySelector'> = document): string[] {
  const content = doc.querySelector('meta[name="velmora-service"]')?.getAttribute('content') ?? '';
  return content.split(' ').filter((a) => a !== '');
}

/** The offer's notes as points: split at line feeds, bullets and ";", a leading hyphen or
 * en dash removed only when it is a piece's very first character. */
export function releaseNoteLines(notes: string): string[] {
  return notes
    .split(/[\n•;]/)
    .map((piece) => (piece.startsWith('-') || piece.startsWith('–') ? piece.slice(1).replace(/^\s+/, '') : piece))
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

/** The address the maker answers to: the first non-empty of the studio's addresses. */
export function studioEmail(s: Pick<AppSettings, 'photographer_email' | 'smtp_from' | 'smtp_user'>): string {
  return s.photographer_email || s.smtp_from || s.smtp_user || '';
}

export interface FeedbackReply {
  body: string;
  created_at?: string;
}
export interface InboxEntry {
  id: string | number;
  message?: string;
  replies?: FeedbackReply[];
  reply?: string;
  replied_at?: string;
}

/** An entry's replies: its `replies` when not empty, else the older single `reply`. */
export function entryReplies(entry: InboxEntry): FeedbackReply[] {
  if (Array.isArray(entry.replies) && entry.replies.length > 0) return entry.replies;
  if (entry.reply) return [{ body: entry.reply, created_at: entry.replied_at }];
  return [];
}

export const seenKey = (entry: InboxEntry) => FEEDBACK_SEEN_PREFIX + String(entry.id);

export function unseenCount(entries: InboxEntry[], storage: Pick<Storage, 'getItem'> = localStorage): number {
  return entries.filter((e) => storage.getItem(seenKey(e)) === null).length;
}

type Fetch = typeof fetch;

/** The inbox of `email` (trimmed; under 5 characters nothing is asked). */
export async function fetchInbox(email: string, addresses: string[], fetchImpl: Fetch = fetch): Promise<InboxEntry[]> {
  const trimmed = email.trim();
  if (trimmed.length < 5) return [];
  let last: unknown = new Error('Geri bildirim hizmeti yok');
  for (const base of addresses) {
    try {
      const answer = await fetchImpl(`${base}/api/feedback/inbox?${new URLSearchParams({ email: trimmed })}`);
      const text = await answer.text();
      if (!answer.ok) throw new Error(text);
      const value: unknown = JSON.parse(text);
      return Array.isArray(value) ? (value as InboxEntry[]) : [];
    } catch (error) {
      last = error;
    }
  }
  throw last;
}

export interface FeedbackMessage {
  category: 'idea' | 'bug' | 'other';
  message: string;
  studio_name: string;
  email: string;
  app_version: string;
}

/** Sends the message to the first address that takes it; the last failure otherwise. */
export async function sendFeedback(message: FeedbackMessage, addresses: string[], fetchImpl: Fetch = fetch): Promise<void> {
  const body = JSON.stringify({
    category: message.category,
    message: message.message,
    studio_name: message.studio_name,
    email: message.email,
    app_version: message.app_version,
  });
  let last: unknown = new Error('Geri bildirim hizmeti yok');
  for (const base of addresses) {
    try {
      const answer = await fetchImpl(`${base}/api/feedback`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body,
      });
      let parsed: { error?: unknown } = {};
      try {
        parsed = JSON.parse(await answer.text()) ?? {};
      } catch {
        parsed = {};
      }
      if (answer.ok) return;
      throw new Error(typeof parsed.error === 'string' ? parsed.error : answer.statusText);
    } catch (error) {
      last = error;
    }
  }
  throw last;
}
