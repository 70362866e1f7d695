import { describe, expect, it } from 'vitest';
import { WORKSPACE_LABELS } from '../lib/labels';
import type { MessageSession, Wedding } from '../lib/types';
import { dashboardCards, withoutSession } from './dashboard';

const session = (id: string, state: string): MessageSession => ({
  id, channel: 'email', sender_id: `${id}@ornek.com`, wedding_id: null, state, attempt_count: 0,
  created_at: '', updated_at: '', wedding_label: null,
});
const wedding = (id: string, status: string, bride: string): Wedding => ({
  id, date: '2026-05-01', time: null, venue: 'Hilton', hall: null, bride_name: bride, groom_name: null,
  email_primary: 'a@b.c', phone_primary: '', email_secondary: null, phone_secondary: null, status,
  created_at: '', updated_at: '',
});

describe('dashboardCards', () => {
  const wedding_ = WORKSPACE_LABELS.wedding;

  it('treats absent figures as 0 and says so', () => {
    const cards = dashboardCards({}, [], wedding_, 'wedding');
    expect(cards.map((c) => [c.title, c.value, c.lines, c.text, c.link])).toEqual([
      ['Bekleyen Mesaj', '0', [], 'Bekleyen mesaj yok', '/messages'],
      ['Hazır Düğün', '0', [], 'Hazır düğün yok', '/weddings'],
      ['Bugün Gönderilen', '0', [], 'Bugün müşteriye teslimat yok', '/messages'],
      ['Toplam Depolama', '0 B', [], 'Diskler sayfasına git', '/disks'],
    ]);
    expect(cards.map((c) => c.hint)).toEqual([
      'Mesajlar sayfasına git', 'Düğünler sayfasına git', 'Müşteri doğrulamasıyla gönderilenler', 'Diskler sayfasına git',
    ]);
  });

  it('lists the first three waiting senders and ready projects', () => {
    const sessions = ['VERIFIED', 'IDLE', 'OTP_PENDING', 'CONTACT_VERIFY', 'WEDDING_CONFIRMED', 'WEDDING_SEARCH']
      .map((state, i) => session(`s${i}`, state));
    const projects = [wedding('a', 'ready', 'Ayşe'), wedding('b', 'pending', 'Banu'), wedding('c', 'ready', ''),
      wedding('d', 'ready', 'Deniz'), wedding('e', 'ready', 'Ece')];
    const [pending, ready] = dashboardCards({ pending_messages: 5, ready_weddings: 4, recent_sessions: sessions },
      projects, wedding_, 'wedding');
    expect(pending.lines).toEqual(['s0@ornek.com', 's2@ornek.com', 's3@ornek.com']);
    expect(ready.lines).toEqual(['Ayşe', 'Hilton', 'Deniz']);
  });

  it('shows the hint when a figure has nothing to list', () => {
    const cards = dashboardCards({ pending_messages: 2, recent_sessions: [session('s', 'IDLE')], delivered_today: 3,
      delivered_today_labels: [], ready_weddings: 1 }, [], wedding_, 'wedding');
    expect(cards[0]).toMatchObject({ value: '2', lines: [], text: 'Mesajlar sayfasına git' });
    expect(cards[1]).toMatchObject({ value: '1', text: 'Düğünler sayfasına git' });
    expect(cards[2]).toMatchObject({ value: '3', text: 'Panelden manuel gönderimler sayılmaz' });
  });

  it.each([
    [0, '0 B'],
    [1, '1 GB'],
    [0.5, '512 MB'],
    [2.25, '2.3 GB'],
    [1536, '1.5 TB'],
  ])('total %s GiB reads %s', (gb, text) => {
    expect(dashboardCards({ total_size_gb: gb }, [], wedding_, 'wedding')[3].value).toBe(text);
  });

  it('speaks the kind: no ready listing for real estate', () => {
    const cards = dashboardCards({}, [], WORKSPACE_LABELS.real_estate, 'real_estate');
    expect([cards[1].title, cards[1].text, cards[1].hint]).toEqual(['Hazır İlan', 'Hazır ilan yok', 'İlanlar sayfasına git']);
  });
});

describe('withoutSession', () => {
  it.each([
    ['OTP_PENDING', 2, 1],
    ['CONTACT_VERIFY', 2, 1],
    ['WEDDING_CONFIRMED', 1, 0],
    ['VERIFIED', 0, 0], // never below 0
    ['IDLE', 2, 2],
    ['DELIVERED', 2, 2],
  ])('removing a %s conversation: %i → %i waiting', (state, before, after) => {
    const gone = session('x', state);
    const stats = { pending_messages: before, recent_sessions: [session('a', 'IDLE'), gone] };
    const next = withoutSession(stats, gone);
    expect(next.pending_messages).toBe(after);
    expect(next.recent_sessions!.map((s) => s.id)).toEqual(['a']);
    expect(stats.recent_sessions).toHaveLength(2); // the kept copy is untouched
  });
});
