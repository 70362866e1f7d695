import { describe, expect, it } from 'vitest';
import { contactFileName, WORKSPACE_LABELS, type WorkspaceKind } from '../lib/labels';
import { blockSearchText, matchingSections, shownSection, type GuideBlock } from './blocks';
import { buildGuideSections, contactFileExample } from './sections';

const wedding = buildGuideSections(WORKSPACE_LABELS.wedding, 'wedding');
const titles = (query: string) => matchingSections(wedding, query).map((x) => x.title);

// The block kinds of each section in order: h heading, t text, s steps, i if_then,
// p problem with its number of cards, e example, tip, code, img image.
const SHAPES: Record<string, string> = {
  baslangic: 'h t t h t s h t e h i h t img h s h s i tip p5',
  gunluk: 'h s i e',
  dashboard: 'img h i p2',
  kurulum: 'h t s p2 img h s i e p2',
  baglanti: 'h t i p2',
  klasor: 'h t e i t code',
  iletisim: 'img h t i p3',
  projeler: 'img h i h i p2',
  detay: 'img h i p2',
  teslimat: 'img h s i p4',
  mesajlar: 'img i p3',
  diskler: 'img i p2 tip',
  asistan: 'h t e i p2',
  raporlar: 'i p1',
  gecmis: 'i',
  ayarlar: 'img i p2',
  yedek: 's i tip',
  sorunlar: 'h p10',
  musteri: 'h e e i',
};
const SHORT: Record<GuideBlock['type'], string> = {
  heading: 'h', text: 't', steps: 's', if_then: 'i', problem: 'p', example: 'e', tip: 'tip', code: 'code', image: 'img',
};
const shape = (b: GuideBlock) => SHORT[b.type] + (b.type === 'problem' ? b.items.length : '');

describe('the sections', () => {
  it('are the 19 sections in order, each with its block kinds', () => {
    expect(wedding.map((x) => x.id)).toEqual(Object.keys(SHAPES));
    for (const section of wedding) expect([section.id, section.blocks.map(shape).join(' ')]).toEqual([section.id, SHAPES[section.id]]);
  });
  it('use ten screenshots', () => {
    expect(wedding.flatMap((x) => x.blocks).filter((b) => b.type === 'image')).toHaveLength(10);
  });
});

describe('the search', () => {
  it.each([
    ['GMAIL', ['İlk kurulum', 'Sorunlar ve çözümler']],
    ['gmaıl', ['İlk kurulum', 'Sorunlar ve çözümler']],
    ['günlük senaryolar', []],
    ['İlk gün sık görülen durumlar', []], // the title of a problem block
    ['bulunamadı xyz', []],
  ])('%j finds %j', (query, expected) => {
    expect(titles(query)).toEqual(expected);
  });
  it('finds "İlk kurulum" for ilk and ILK', () => {
    expect(titles('ilk')).toContain('İlk kurulum');
    expect(titles('ILK')).toContain('İlk kurulum');
    expect(titles('yedek')).toContain('Yedekleme');
  });
  it.each(['', '   ', '\t'])('a blank query %j lists all and keeps the selection', (query) => {
    const matches = matchingSections(wedding, query);
    expect(matches).toHaveLength(19);
    expect(shownSection(matches, 'yedek')?.id).toBe('yedek');
  });
  it('shows the first match while the selection is not found', () => {
    expect(shownSection(matchingSections(wedding, 'GMAIL'), 'yedek')?.id).toBe('kurulum');
    expect(shownSection(matchingSections(wedding, 'zzzz'), 'yedek')).toBeUndefined();
  });
  it('looks at the fields of each block kind', () => {
    expect(blockSearchText({ type: 'image', src: 'x', alt: 'Ana ekran' })).toBe('Ana ekran ');
    expect(blockSearchText({ type: 'example', title: 'Başlık', text: 'metin' })).toBe('Başlık metin');
    expect(blockSearchText({ type: 'if_then', title: 'Gizli', items: ['a → b', 'c → d'] })).toBe('a → b c → d');
    expect(blockSearchText({ type: 'problem', title: 'Gizli', items: [{ symptom: 's', cause: 'c', fix: 'f' }, { symptom: 'x', cause: 'y', fix: 'z' }] })).toBe('s c f x y z');
  });
});

describe('the wording by kind', () => {
  it.each([
    ['wedding', 'Düğünler listesi', 'Düğün detayı', 'contact.json', ['email_primary', 'phone_primary', 'date', 'bride_name', 'groom_name', 'venue']],
    ['real_estate', 'İlanlar listesi', 'İlan detayı', '.velmora.json', ['email_primary', 'phone_primary', 'date', 'project', 'client', 'location']],
    ['video', 'Projeler listesi', 'Proje detayı', '.velmora.json', ['email_primary', 'phone_primary', 'date', 'project', 'client']],
  ] as const)('%s', (kind, list, detail, file, keys) => {
    const sections = buildGuideSections(WORKSPACE_LABELS[kind as WorkspaceKind], kind);
    expect(sections[7].title).toBe(list);
    expect(sections[8].title).toBe(detail);
    expect(contactFileName(kind)).toBe(file);
    expect(Object.keys(JSON.parse(contactFileExample(kind)))).toEqual(keys);
    const folder = sections.find((x) => x.id === 'klasor')!;
    expect(folder.blocks).toContainEqual({ type: 'text', text: `Önceden iletişim biliyorsanız ${file} dosyası:` });
    expect(folder.blocks).toContainEqual({ type: 'code', text: contactFileExample(kind) });
  });
  it('pretty-prints the example with two spaces', () => {
    expect(contactFileExample('real_estate')).toContain('\n  "email_primary": "emlakci@example.com",');
  });
});
