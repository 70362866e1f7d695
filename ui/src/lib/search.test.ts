import { describe, expect, it } from 'vitest';
import { foldTurkish, matchesProjectSearch, searchTokens } from './search';
import type { Wedding } from './types';

describe('foldTurkish', () => {
  it.each([
    ['İSTANBUL', 'istanbul'],
    ['ISPARTA', 'isparta'],
    ['Işık', 'isik'],
    ['ılık', 'ilik'],
    ['Ğüşöç ĞÜŞÖÇ', 'gusoc gusoc'],
    ['ＡＢＣ', 'abc'], // full-width letters fold through NFKC
    ['ﬁ', 'fi'],
    ['a\u00a0b', 'a b'],
    ['', ''],
  ])('%j → %j', (text, folded) => {
    expect(foldTurkish(text)).toBe(folded);
  });
});

describe('searchTokens', () => {
  it.each([
    ['Ayşe & Mehmet', ['ayse', 'mehmet']],
    ['ayseMehmet', ['ayse', 'mehmet']],
    ['çiçekŞahin', ['cicek', 'sahin']],
    ['ABC', ['abc']],
    ['ayse.yilmaz@ornek.com', ['ayse', 'yilmaz', 'ornek', 'com']],
    ['Grand-Hotel_İstanbul (A/B)', ['grand', 'hotel', 'istanbul', 'a', 'b']],
    ['a\u00a0b', ['a', 'b']],
    ['2026-05-01', ['2026', '05', '01']],
    ['“—·•–!?#', ['“']],
    ['.,;:|/\\+&()[]{}\'"!?#·•–—-@', []],
    ['   ', []],
  ])('%j → %j', (text, tokens) => {
    expect(searchTokens(text)).toEqual(tokens);
  });
});

const project = (over: Partial<Wedding> = {}): Wedding => ({
  id: 'w1',
  date: '2026-05-16',
  time: '18:00',
  venue: 'Çırağan Sarayı İstanbul',
  hall: 'Bahçe',
  bride_name: 'Ayşe',
  groom_name: 'Mehmet',
  email_primary: 'ayse.yilmaz@ornek.com',
  phone_primary: '+905551234567',
  email_secondary: null,
  phone_secondary: null,
  status: 'ready',
  created_at: '',
  updated_at: '',
  ...over,
});

describe('matchesProjectSearch', () => {
  it.each([
    ['', true],
    ['  ', true],
    ['.,;!?', true], // only punctuation: no tokens, every project matches
    ['ayşe', true],
    ['AYŞE', true],
    ['ayse', true],
    ['ist', true], // İstanbul folds to istanbul
    ['İSTANBUL', true],
    ['istanbullu', true], // begins with the project token istanbul
    ['ciragan', true],
    ['çırağan sarayı', true],
    ['mayıs', true], // from the long date
    ['Mayis 2026', true],
    ['hazır', true], // the status label
    ['ready', true],
    ['bahçe', true],
    ['18:00', true],
    ['5551234', true], // part of the phone
    ['yilmaz@ornek', true], // part of the e-mail
    ['ayşe mehmet', true],
    ['ayşe zeynep', false], // every token must match
    ['haziran', true], // begins with the status token hazir
    ['ekim', false],
    ['a', true], // one letter inside the folded text
    ['x', false],
    ['bekliyor', false],
  ])('%j → %s', (query, matched) => {
    expect(matchesProjectSearch(project(), query)).toBe(matched);
  });

  it('looks at the second contact too and skips empty fields', () => {
    const p = project({ email_secondary: 'damat@ornek.com', hall: null, time: null, bride_name: null });
    expect(matchesProjectSearch(p, 'damat@')).toBe(true);
    expect(matchesProjectSearch(p, 'bahce')).toBe(false);
    expect(matchesProjectSearch(p, 'mehmet')).toBe(true);
  });
});

describe('foldTurkish against the locale rule', () => {
  it.each(['İSTANBUL IĞDIR', 'Iİıi', 'ÇAĞLA Şebnem ÖZGE Ünal', 'ǅemal ﬁliz', 'ΣΟΦΊΑ', 'Ⅻ ＩＳＴ', 'İ̇'])('%s', (text) => {
    const byLocale = text.normalize('NFKC').toLocaleLowerCase('tr-TR').replace(/[ığüşöç]/g, (c) =>
      ({ ı: 'i', ğ: 'g', ü: 'u', ş: 's', ö: 'o', ç: 'c' })[c]!);
    expect(foldTurkish(text)).toBe(byLocale);
  });
});
