import { describe, expect, it } from 'vitest';
import { mayFallBack, readReply, threadTime } from './assistant';

describe('readReply', () => {
  it.each([
    ['Rapor hazır.\n[[EXCEL:/r/a.xlsx]]\n[[PDF:/r/a.pdf]]', 'Rapor hazır.', ['pdf:/r/a.pdf', 'excel:/r/a.xlsx']],
    ['Yok [[PDF:   ]] burada', 'Yok  burada', []],
    ['[[PDF: /r/b.pdf ]][[PDF:/r/c.pdf]]', '', ['pdf:/r/b.pdf', 'pdf:/r/c.pdf']],
    ['Düz metin', 'Düz metin', []],
    ['[[PDF:]] bozuk', '[[PDF:]] bozuk', []],
    ['[[WORD:/r/a.docx]]', '[[WORD:/r/a.docx]]', []],
  ])('%j', (content, text, buttons) => {
    const reply = readReply(content);
    expect(reply.text).toBe(text);
    expect(reply.buttons.map((b) => `${b.kind}:${b.path}`)).toEqual(buttons);
  });
});

describe('threadTime', () => {
  const now = new Date(2026, 2, 20, 18, 0);
  it.each([
    [new Date(2026, 2, 20, 14, 5).toISOString(), '14:05'],
    [new Date(2026, 2, 3, 9, 0).toISOString(), '3 Mar'],
    ['', ''],
    ['dün', ''],
  ])('%s → %s', (value, text) => expect(threadTime(value, now)).toBe(text));
});

describe('mayFallBack', () => {
  it.each([
    ['Dosya açılamadı. İndirilenler/Velmora Raporlar klasöründen Excel veya Numbers ile açmayı deneyin.', true],
    ['Yalnızca PDF ve Excel dosyaları açılabilir', false],
    ['Bu dosya konumu güvenlik nedeniyle açılamıyor', false],
    ['Dosya yolu boş', false],
    ['Dosya bulunamadı: /home/s/Downloads/x.pdf', false],
    ['', false],
  ])('%j → %s', (failure, allowed) => expect(mayFallBack(failure)).toBe(allowed));
});
