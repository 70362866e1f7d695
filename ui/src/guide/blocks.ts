// The building blocks of the user guide, what a search looks at in each, and the rule that
// picks the section shown.
import { foldTurkish } from '../lib/search';

export interface ProblemItem {
  symptom: string;
  cause: string;
  fix: string;
}

export type GuideBlock =
  | { type: 'heading'; text: string }
  | { type: 'text'; text: string }
  | { type: 'steps'; items: string[] }
  | { type: 'if_then'; title?: string; items: string[] }
  | { type: 'problem'; title?: string; items: ProblemItem[] }
  | { type: 'example'; title: string; text: string }
  | { type: 'tip'; text: string }
  | { type: 'code'; text: string }
  | { type: 'image'; src: string; alt: string; caption?: string };

export interface GuideSection {
  id: string;
  title: string;
  blocks: GuideBlock[];
}

export const h = (text: string): GuideBlock => ({ type: 'heading', text });
export const t = (text: string): GuideBlock => ({ type: 'text', text });
export const s = (...items: string[]): GuideBlock => ({ type: 'steps', items });
export const i = (title: string | undefined, ...items: string[]): GuideBlock => ({ type: 'if_then', title, items });
export const p = (title: string | undefined, ...items: ProblemItem[]): GuideBlock => ({ type: 'problem', title, items });
export const e = (title: string, text: string): GuideBlock => ({ type: 'example', title, text });
export const tip = (text: string): GuideBlock => ({ type: 'tip', text });
export const code = (text: string): GuideBlock => ({ type: 'code', text });
export const img = (src: string, alt: string, caption?: string): GuideBlock => ({ type: 'image', src, alt, caption });

/** The text a search looks at; the titles of "if_then" and "problem" blocks are not searched. */
export function blockSearchText(block: GuideBlock): string {
  switch (block.type) {
    case 'heading':
    case 'text':
    case 'code':
    case 'tip':
      return block.text;
    case 'example':
      return `${block.title} ${block.text}`;
    case 'image':
      return `${block.alt} ${block.caption ?? ''}`;
    case 'steps':
    case 'if_then':
      return block.items.join(' ');
    case 'problem':
      return block.items.map((x) => `${x.symptom} ${x.cause} ${x.fix}`).join(' ');
  }
}

/** The sections a query finds, in guide order: all of them for a blank query. */
export function matchingSections(sections: GuideSection[], query: string): GuideSection[] {
  const q = foldTurkish(query.trim());
  if (!q) return sections;
  return sections.filter(
    (section) =>
      foldTurkish(section.title).includes(q) || section.blocks.some((b) => foldTurkish(blockSearchText(b)).includes(q)),
  );
}

/** The selected section while it is found, else the first one found (none when nothing is). */
export function shownSection(matches: GuideSection[], selected: string): GuideSection | undefined {
  return matches.find((x) => x.id === selected) ?? matches[0];
}
