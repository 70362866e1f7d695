// The project search: Turkish folding, tokens, and the match rule of the project list.
import { coupleLabel, formatDateLong, statusBadge } from './format';
import type { Wedding } from './types';

const FOLD: Record<string, string> = { ı: 'i', ğ: 'g', ü: 'u', ş: 's', ö: 'o', ç: 'c' };

const normalise = (text: string) => text.normalize('NFKC').replace(/\u00a0/g, ' ');

/**
 * Turkish lower case without the locale machinery, which is the costly step at thousands of
 * projects: only "I" and "İ" lower differently from the root rule.
 */
const turkishLower = (text: string) => text.replace(/I/g, 'ı').replace(/İ/g, 'i').toLowerCase();

export function foldTurkish(text: string): string {
  return turkishLower(normalise(text)).replace(/[ığüşöç]/g, (c) => FOLD[c]);
}

const CAMEL = /([a-zğüşıöç])([A-ZĞÜŞİÖÇ])/g;
const SEPARATORS = /[\s_.,;:|/\\+&()[\]{}'"!?#·•–—@-]+/u;

export function searchTokens(text: string): string[] {
  return foldTurkish(normalise(text).replace(CAMEL, '$1 $2'))
    .split(SEPARATORS)
    .filter(Boolean);
}

const present = (values: (string | null | undefined)[]) =>
  values.filter((v): v is string => typeof v === 'string' && v.trim() !== '');

/** What the search compares of one project, prepared once per load of the list. */
export interface ProjectSearchEntry {
  tokens: Set<string>;
  folded: string;
  contact: string;
}

export function projectSearchEntry(project: Wedding): ProjectSearchEntry {
  const fields = present([
    coupleLabel(project.bride_name, project.groom_name),
    project.bride_name,
    project.groom_name,
    project.venue,
    project.hall,
    project.date,
    project.date ? formatDateLong(project.date) : '',
    project.time,
    statusBadge(project.status).label,
    project.status,
  ]);
  return {
    tokens: new Set(fields.flatMap(searchTokens)),
    folded: foldTurkish(fields.join(' ')),
    contact: foldTurkish(
      present([project.email_primary, project.phone_primary, project.email_secondary, project.phone_secondary]).join(' '),
    ),
  };
}

/** Whether every one of the query's tokens (`searchTokens`) matches the prepared project. */
export function matchesSearchEntry({ tokens, folded, contact }: ProjectSearchEntry, wanted: string[]): boolean {
  return wanted.every((token) => {
    if (tokens.has(token) || folded.includes(token) || contact.includes(token)) return true;
    for (const own of tokens) {
      if (token.length >= 2 && own.startsWith(token)) return true;
      if (own.length >= 3 && token.startsWith(own)) return true;
    }
    return false;
  });
}

export function matchesProjectSearch(project: Wedding, query: string): boolean {
  const wanted = searchTokens(query);
  return wanted.length === 0 || matchesSearchEntry(projectSearchEntry(project), wanted);
}
