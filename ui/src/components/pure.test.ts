import { describe, expect, it } from 'vitest';
import { validContactEmail, validContactPhone } from './ContactWizard';
import { renewsLinks, tunnelBarState } from './TunnelStatusBar';
import { userOf } from './UserMenu';
import type { TunnelStatus } from '../lib/types';

const tunnel = (over: Partial<TunnelStatus>): TunnelStatus => ({ running: true, ready: false, message: '', ...over });

describe('tunnel status bar', () => {
  it.each([
    [null, 'waiting', 'Bağlantı kontrol ediliyor', false],
    [tunnel({ ready: true, url: 'https://a.trycloudflare.com' }), 'ready', 'Bağlantı aktif — müşteri teslimatlarına hazır', true],
    [tunnel({ ready: true, url: 'https://A.NGROK-free.app' }), 'ready', 'Bağlantı aktif — müşteri teslimatlarına hazır', false],
    [tunnel({ ready: true, url: '', message: 'Adres bekleniyor' }), 'pending', 'Adres bekleniyor', false],
    [tunnel({ ready: true, url: null, message: '' }), 'pending', 'Bağlantı hazırlanıyor', false],
    [tunnel({ ready: false, url: 'https://b.bore.pub', message: 'Sağlık kontrolü' }), 'pending', 'Sağlık kontrolü', false],
    [tunnel({ ready: false }), 'pending', 'Bağlantı hazırlanıyor', false],
  ])('%j → %s %j, renewal %s', (status, tone, text, renews) => {
    expect(tunnelBarState(status)).toEqual({ tone, text });
    if (status) expect(renewsLinks(status)).toBe(renews);
  });
});

describe('contact wizard checks', () => {
  it.each([
    ['ayse@ornek.com', true],
    ['  ayse@ornek.com ', true],
    ['ayse', false],
    ['', false],
    [' beklemede@musteri-yok.local ', false],
  ])('e-mail %j → %s', (text, ok) => expect(validContactEmail(text)).toBe(ok));

  it.each([
    ['0555 123 45 67', true],
    ['+90 (555) 123-4567', true],
    ['555 12', false],
    ['05551234', false],
  ])('phone %j → %s', (text, ok) => expect(validContactPhone(text)).toBe(ok));
});

describe('user menu', () => {
  it.each([
    [{}, 'Velmora Kullanıcı', 'admin@velmora.app', null],
    [{ photographer_name: '  Işık Stüdyo ', profile_image_path: ' /p/a.png ' }, 'Işık Stüdyo', 'admin@velmora.app', '/p/a.png'],
    [{ photographer_email: ' ', smtp_from: 'from@x.com', smtp_user: 'user@x.com' }, 'Velmora Kullanıcı', 'from@x.com', null],
    [{ smtp_user: ' user@x.com ' }, 'Velmora Kullanıcı', 'user@x.com', null],
    [{ photographer_email: 'me@x.com', smtp_from: 'from@x.com' }, 'Velmora Kullanıcı', 'me@x.com', null],
  ])('%j → %s <%s>', (settings, name, email, image) => {
    expect(userOf(settings)).toEqual({ name, email, image });
  });
});
