import { describe, expect, it } from 'vitest';
import { WORKSPACE_LABELS } from './labels';
import {
  backupFileName, backupToast, forImapTest, gmailFill, normaliseModel, normaliseSettings, overlayTyped, portValue,
  resultTone, SETTINGS_KEYS, studioDataValid, wizardStart, withGroqKey, withProvider, workspaceChangeMessage,
} from './settings';

const stored = normaliseSettings({
  smtp_host: 'smtp.gmail.com', smtp_user: 'studyo@gmail.com', smtp_password: 'uygulama-sifresi',
  ai_provider: 'groq', openai_model: 'llama-3.1-8b-instant', workspace_preset: 'video', update_base_url: 'https://x.example',
});

describe('normaliseSettings', () => {
  it('gives all 28 keys and keeps the ones the core adds', () => {
    expect(SETTINGS_KEYS).toHaveLength(28);
    for (const key of SETTINGS_KEYS) expect(stored).toHaveProperty(key);
    expect(stored.update_base_url).toBe('https://x.example');
  });
  it.each([
    [{}, { workspace_preset: 'wedding', tunnel_provider: 'auto', public_download_url: '', cloudflared_url: '', smtp_port: 587, imap_port: 993 }],
    [{ workspace_preset: null, tunnel_provider: null, ngrok_authtoken: null }, { workspace_preset: 'wedding', tunnel_provider: 'auto', ngrok_authtoken: '' }],
    [{ smtp_port: 0 }, { smtp_port: 0 }],
    [{ dark_mode: 'true' }, { dark_mode: false }],
  ])('%j', (raw, expected) => {
    expect(normaliseSettings(raw)).toMatchObject(expected);
  });
});

describe('normaliseModel', () => {
  it.each([
    ['groq', 'llama-3.1-8b-instant', 'llama-3.1-8b-instant'],
    ['groq', 'gpt-4o', 'llama-3.3-70b-versatile'],
    ['gemini', 'llama-3.1-8b-instant', 'gemini-2.5-flash'],
    ['openai', '', 'gpt-4o-mini'],
    ['openai', 'gpt-4.1-mini', 'gpt-4.1-mini'],
    ['off', 'gpt-4o', 'gemini-2.5-flash'],
    ['', 'gpt-4o', 'gemini-2.5-flash'],
  ])('%s with %s → %s', (provider, model, expected) => {
    expect(normaliseModel(provider, model)).toBe(expected);
  });
  it('a provider change keeps a model the new provider lists', () => {
    expect(withProvider({ ...stored, openai_model: 'gpt-4o' }, 'openai').openai_model).toBe('gpt-4o');
    expect(withProvider(stored, 'gemini').openai_model).toBe('gemini-2.5-flash');
  });
});

describe('records of the saves', () => {
  it('an emptied port is 0 and the IMAP test sends 993', () => {
    expect(portValue('')).toBe(0);
    expect(portValue('abc')).toBe(0);
    expect(portValue('465')).toBe(465);
    const sent = forImapTest({ ...stored, imap_port: 0 });
    expect(sent).toMatchObject({
      imap_port: 993, imap_host: 'imap.gmail.com', imap_user: 'studyo@gmail.com',
      imap_password: 'uygulama-sifresi', smtp_from: 'studyo@gmail.com',
    });
  });
  it('an IMAP account of its own is kept', () => {
    const own = { ...stored, imap_host: 'mail.example.com', imap_port: 143, imap_user: 'gelen', imap_password: 'p' };
    expect(forImapTest(own)).toMatchObject({ imap_host: 'mail.example.com', imap_port: 143, imap_user: 'gelen', imap_password: 'p' });
  });
  it('"Gmail ile doldur" takes the SMTP user and keeps an IMAP password', () => {
    expect(gmailFill({ ...stored, imap_password: 'kendi' })).toMatchObject({
      imap_host: 'imap.gmail.com', imap_port: 993, imap_user: 'studyo@gmail.com', imap_password: 'kendi',
    });
    expect(gmailFill({ ...stored, smtp_user: '', imap_user: 'eski' }).imap_user).toBe('eski');
  });
  it.each([
    ['Test e-postası a@b.c adresine gönderildi', 'success'],
    ['Hata: Giriş reddedildi', 'error'],
  ])('%s is shown as %s', (text, tone) => expect(resultTone(text)).toBe(tone));
});

describe('names and texts', () => {
  it('the backup is named with the UTC date', () => {
    // 01:30 in Istanbul on 2 June is still 1 June in UTC.
    expect(backupFileName(new Date('2025-06-01T22:30:00Z'))).toBe('velmora-yedek-2025-06-01.zip');
    expect(backupToast(1536)).toBe('Yedek oluşturuldu (2 KB)');
    expect(backupToast(0)).toBe('Yedek oluşturuldu (0 KB)');
  });
  it('the workspace reset asks in three paragraphs', () => {
    expect(workspaceChangeMessage('wedding', 'real_estate', WORKSPACE_LABELS.wedding)).toBe(
      'İş türünü «Düğün fotoğrafçılığı» → «Emlak fotoğraf / video» olarak değiştiriyorsunuz.\n\n' +
        'Tüm düğün, izlenen klasörler, mesajlar, teslimatlar ve asistan geçmişi silinecek. Ayarlarınız korunur; dosyalar diskte kalır.\n\n' +
        'Devam edilsin mi?',
    );
    expect(workspaceChangeMessage('studio', 'video', WORKSPACE_LABELS.wedding)).toContain('«studio» → «Video prodüksiyon»');
  });
});

describe('onboarding', () => {
  it('starts from the stored record, keeping the default kind for an empty one', () => {
    expect(wizardStart({})).toMatchObject({ ai_provider: 'groq', openai_model: 'llama-3.3-70b-versatile', workspace_preset: 'wedding', smtp_port: 587 });
    expect(wizardStart({ workspace_preset: '', smtp_host: 'h' })).toMatchObject({ workspace_preset: 'wedding', smtp_host: 'h' });
    expect(wizardStart({ workspace_preset: 'photo' }).workspace_preset).toBe('photo');
  });
  it.each([
    ['A', 'a@b', false],
    [' A ', 'a@b', false],
    ['Ab', 'ab', false],
    ['Ab', 'a@b', true],
  ])('name %j and e-mail %j valid: %s', (name, email, valid) => {
    expect(studioDataValid({ ...stored, photographer_name: name, photographer_email: email })).toBe(valid);
  });
  it('lays only the typed keys over the stored record', () => {
    const form = { ...wizardStart({}), photographer_name: 'Işık Stüdyo', smtp_password: '' };
    const record = overlayTyped(stored, form, new Set(['photographer_name']));
    expect(record).toMatchObject({ photographer_name: 'Işık Stüdyo', smtp_password: 'uygulama-sifresi', workspace_preset: 'video' });
  });
  it('a Groq key picks Groq, an emptied one goes back to Gemini', () => {
    expect(withGroqKey(stored, 'gsk_1')).toMatchObject({ ai_provider: 'groq', openai_model: 'llama-3.3-70b-versatile' });
    expect(withGroqKey(stored, '')).toMatchObject({ ai_provider: 'gemini', openai_model: 'gemini-2.5-flash', groq_api_key: '' });
  });
});
