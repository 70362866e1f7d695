import { describe, expect, it, vi } from 'vitest';
import { entryReplies, fetchInbox, releaseNoteLines, sendFeedback, serviceAddresses, studioEmail, unseenCount } from './feedback';

const json = (status: number, body: unknown, statusText = '') =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, statusText });

describe('release notes', () => {
  it.each([
    ['- bir\n\n- iki\n-  üç', ['bir', 'iki', 'üç']],
    ['bir; - iki• – üç', ['bir', '- iki', '– üç']],
    ['– en dash', ['en dash']],
    ['', []],
  ])('%j', (notes, lines) => expect(releaseNoteLines(notes)).toEqual(lines));
});

describe('studio and entries', () => {
  it('takes the first address of the studio', () => {
    expect(studioEmail({ photographer_email: '', smtp_from: 'a@b.tr', smtp_user: 'c@d.tr' })).toBe('a@b.tr');
    expect(studioEmail({ photographer_email: '', smtp_from: '', smtp_user: '' })).toBe('');
  });
  it('reads both reply forms', () => {
    expect(entryReplies({ id: 1, replies: [{ body: 'a' }] })).toEqual([{ body: 'a' }]);
    expect(entryReplies({ id: 1, replies: [], reply: 'eski', replied_at: 't' })).toEqual([{ body: 'eski', created_at: 't' }]);
    expect(entryReplies({ id: 1 })).toEqual([]);
  });
  it('counts entries not seen yet', () => {
    const seen = new Map([['vl_feedback_seen_1', '1']]);
    expect(unseenCount([{ id: 1 }, { id: '2' }], { getItem: (k) => seen.get(k) ?? null })).toBe(1);
  });
  it('reads the addresses the host put into the page', () => {
    const doc = { querySelector: () => ({ getAttribute: () => 'https://a.example https://b.example' }) };
    expect(serviceAddresses(doc as unknown as Document)).toEqual(['https://a.example', 'https://b.example']);
    expect(serviceAddresses({ querySelector: () => null } as unknown as Document)).toEqual([]);
  });
});

describe('inbox', () => {
  it('asks nothing for a short address', async () => {
    const f = vi.fn();
    expect(await fetchInbox(' a@b ', ['https://x'], f)).toEqual([]);
    expect(f).not.toHaveBeenCalled();
  });
  it('tries the next address and counts an object as no entries', async () => {
    const f = vi.fn().mockResolvedValueOnce(json(500, 'kapalı')).mockResolvedValueOnce(json(200, { id: 1 }));
    expect(await fetchInbox('a@b.tr', ['https://x', 'https://y'], f)).toEqual([]);
    expect(f.mock.calls[1][0]).toBe('https://y/api/feedback/inbox?email=a%40b.tr');
  });
  it('fails with the last failure', async () => {
    const f = vi.fn().mockResolvedValue(json(503, 'bakımda'));
    await expect(fetchInbox('a@b.tr', ['https://x'], f)).rejects.toThrow('bakımda');
  });
});

describe('sending', () => {
  const message = { category: 'bug' as const, message: 'Bir hata var', studio_name: 'S', email: 'e@x.tr', app_version: '0.1.16' };
  it('keeps the key order and moves on after a failure', async () => {
    const f = vi.fn().mockResolvedValueOnce(json(500, { error: 'dolu' })).mockResolvedValueOnce(json(200, 'ok'));
    await sendFeedback(message, ['https://x', 'https://y'], f);
    expect(f).toHaveBeenCalledTimes(2);
    expect(f.mock.calls[0][1].body).toBe('{"category":"bug","message":"Bir hata var","studio_name":"S","email":"e@x.tr","app_version":"0.1.16"}');
  });
  it('names the error text, else the status text', async () => {
    await expect(sendFeedback(message, ['https://x'], vi.fn().mockResolvedValue(json(500, { error: 'dolu' })))).rejects.toThrow('dolu');
    await expect(sendFeedback(message, ['https://x'], vi.fn().mockResolvedValue(json(502, 'x', 'Bad Gateway')))).rejects.toThrow('Bad Gateway');
  });
});
