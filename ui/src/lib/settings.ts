// The settings record as the settings page and the onboarding wizard handle it: the
// normalisation on load, the AI model lists, the provider choices, and the records each
// save sends.
import { WORKSPACE_LABELS, workspaceKindOf, workspaceKindOptions, type WorkspaceLabels } from './labels';
import type { AppSettings } from './types';

export const SETTINGS_KEYS = [
  'smtp_host', 'smtp_port', 'smtp_user', 'smtp_password', 'smtp_from', 'imap_host', 'imap_port',
  'imap_user', 'imap_password', 'ai_provider', 'gemini_api_key', 'groq_api_key', 'openai_api_key',
  'openai_model', 'photographer_name', 'photographer_email', 'profile_image_path', 'relay_url',
  'relay_api_key', 'whatsapp_phone_id', 'whatsapp_token', 'public_download_url', 'ngrok_authtoken',
  'dark_mode', 'workspace_preset', 'tunnel_provider', 'cloudflared_token', 'cloudflared_url',
] as const satisfies readonly (keyof AppSettings)[];

/** The keys that hold texts. */
export type TextKey = Exclude<(typeof SETTINGS_KEYS)[number], 'smtp_port' | 'imap_port' | 'dark_mode'>;

export const GMAIL_SMTP = 'smtp.gmail.com';
export const GMAIL_IMAP = 'imap.gmail.com';

export interface Choice {
  value: string;
  label: string;
}

export const AI_MODELS: Record<string, { models: Choice[]; fallback: string }> = {
  gemini: {
    models: [
      { value: 'gemini-2.5-flash', label: 'Gemini 2.5 Flash (önerilen)' },
      { value: 'gemini-2.5-flash-lite', label: 'Gemini 2.5 Flash Lite' },
      { value: 'gemini-2.0-flash', label: 'Gemini 2.0 Flash' },
    ],
    fallback: 'gemini-2.5-flash',
  },
  groq: {
    models: [
      { value: 'llama-3.1-8b-instant', label: 'Llama 3.1 8B (hızlı, düşük kota)' },
      { value: 'llama-3.3-70b-versatile', label: 'Llama 3.3 70B (kaliteli, yüksek kota)' },
      { value: 'llama-3.1-70b-versatile', label: 'Llama 3.1 70B' },
    ],
    fallback: 'llama-3.3-70b-versatile',
  },
  openai: {
    models: [
      { value: 'gpt-4o-mini', label: 'GPT-4o Mini (önerilen)' },
      { value: 'gpt-4o', label: 'GPT-4o' },
      { value: 'gpt-4.1-mini', label: 'GPT-4.1 Mini' },
    ],
    fallback: 'gpt-4o-mini',
  },
};

export const AI_PROVIDERS: Choice[] = [
  { value: 'groq', label: 'Groq (kendi API anahtarım)' },
  { value: 'gemini', label: 'Gemini (kendi API anahtarım)' },
  { value: 'openai', label: 'OpenAI (kendi API anahtarım)' },
  { value: 'off', label: 'Kapalı (kural tabanlı)' },
];

/** The provider the selector shows: a stored value outside the four choices shows Gemini. */
export const shownProvider = (provider: string) =>
  AI_PROVIDERS.some((p) => p.value === provider) ? provider : 'gemini';

export const TUNNEL_PROVIDERS: (Choice & { description: string })[] = [
  { value: 'auto', label: 'Otomatik', description: 'Önerilen · bore' },
  { value: 'bore', label: 'bore', description: 'Hızlı yedek' },
  { value: 'cloudflared', label: 'Cloudflare', description: 'Domain + token' },
  { value: 'ngrok', label: 'ngrok', description: 'Küçük testler' },
];

/** The model kept for a provider: one of its own, else its default ("gemini-2.5-flash" without a list). */
export function normaliseModel(provider: string, model: unknown): string {
  const list = Object.hasOwn(AI_MODELS, provider) ? AI_MODELS[provider] : undefined;
  if (!list) return 'gemini-2.5-flash';
  return typeof model === 'string' && list.models.some((m) => m.value === model) ? model : list.fallback;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const port = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isInteger(v) ? v : fallback);

/**
 * The record as the page edits it: every one of the 28 keys present with its type, the
 * load rules applied; keys the core sends beyond the 28 stay as they came.
 */
export function normaliseSettings(raw: Record<string, unknown>): AppSettings {
  const provider = text(raw.ai_provider);
  return {
    ...raw,
    smtp_host: text(raw.smtp_host),
    smtp_port: port(raw.smtp_port, 587),
    smtp_user: text(raw.smtp_user),
    smtp_password: text(raw.smtp_password),
    smtp_from: text(raw.smtp_from),
    imap_host: text(raw.imap_host),
    imap_port: port(raw.imap_port, 993),
    imap_user: text(raw.imap_user),
    imap_password: text(raw.imap_password),
    ai_provider: provider,
    gemini_api_key: text(raw.gemini_api_key),
    groq_api_key: text(raw.groq_api_key),
    openai_api_key: text(raw.openai_api_key),
    openai_model: normaliseModel(provider, raw.openai_model),
    photographer_name: text(raw.photographer_name),
    photographer_email: text(raw.photographer_email),
    profile_image_path: text(raw.profile_image_path),
    relay_url: text(raw.relay_url),
    relay_api_key: text(raw.relay_api_key),
    whatsapp_phone_id: text(raw.whatsapp_phone_id),
    whatsapp_token: text(raw.whatsapp_token),
    public_download_url: text(raw.public_download_url),
    ngrok_authtoken: text(raw.ngrok_authtoken),
    dark_mode: raw.dark_mode === true,
    workspace_preset: text(raw.workspace_preset) || 'wedding',
    tunnel_provider: text(raw.tunnel_provider) || 'auto',
    cloudflared_token: text(raw.cloudflared_token),
    cloudflared_url: text(raw.cloudflared_url),
  };
}

/** What the settings page shows before a load succeeded; it is never sent to the core. */
export const FALLBACK_SETTINGS: AppSettings = normaliseSettings({ ai_provider: 'gemini' });

/** The value a number field stores: the whole number typed, 0 for an empty or unreadable input. */
export function portValue(input: string): number {
  const n = Number.parseInt(input, 10);
  return Number.isFinite(n) ? n : 0;
}

export const withSmtpFrom = (s: AppSettings): AppSettings => ({ ...s, smtp_from: s.smtp_from || s.smtp_user });

/** The record the IMAP test saves first: the incoming account filled from the outgoing one. */
export function forImapTest(s: AppSettings): AppSettings {
  const r = withSmtpFrom(s);
  return {
    ...r,
    imap_user: r.imap_user || r.smtp_user,
    imap_password: r.imap_password || r.smtp_password,
    imap_host: r.imap_host || GMAIL_IMAP,
    imap_port: r.imap_port === 0 ? 993 : r.imap_port,
  };
}

/** "Gmail ile doldur": the incoming account set for Gmail, nothing saved. */
export const gmailFill = (s: AppSettings): AppSettings => ({
  ...s,
  imap_host: GMAIL_IMAP,
  imap_port: 993,
  imap_user: s.smtp_user || s.imap_user,
  imap_password: s.imap_password || s.smtp_password,
});

/** A new AI provider with its model kept when it lists it, else its default. */
export const withProvider = (s: AppSettings, provider: string): AppSettings => ({
  ...s,
  ai_provider: provider,
  openai_model: normaliseModel(provider, s.openai_model),
});

/** Test results that begin with "Hata" are failures. */
export const resultTone = (result: string) => (result.startsWith('Hata') ? 'error' : 'success');

/** Today's date in UTC, "2025-06-01". */
export const utcDate = (now: Date) => now.toISOString().slice(0, 10);

export const backupFileName = (now: Date) => `velmora-yedek-${utcDate(now)}.zip`;

export const backupToast = (sizeBytes: number) => `Yedek oluşturuldu (${Math.round(sizeBytes / 1024)} KB)`;

export const kindTitle = (id: string) => workspaceKindOptions.find((k) => k.id === id)?.title ?? id;

export const WORKSPACE_CHANGE_TITLE = 'Alanı değiştir ve sıfırla';

/** The three paragraphs of the workspace reset confirmation. */
export function workspaceChangeMessage(stored: string, next: string, labels: WorkspaceLabels): string {
  return [
    `İş türünü «${kindTitle(stored)}» → «${kindTitle(next)}» olarak değiştiriyorsunuz.`,
    `Tüm ${labels.projectsLower}, izlenen klasörler, mesajlar, teslimatlar ve asistan geçmişi silinecek. ` +
      'Ayarlarınız korunur; dosyalar diskte kalır.',
    'Devam edilsin mi?',
  ].join('\n\n');
}

export const RESTORE_MESSAGE =
  'Bu bilgisayardaki kayıtlar yedekteki kayıtlarla değiştirilecek. Mevcut veritabanının bir kopyası saklanır.' +
  '\n\nDevam edilsin mi?';

// The onboarding wizard.

export const WIZARD_DEFAULTS: AppSettings = {
  ...normaliseSettings({ ai_provider: 'groq', openai_model: 'llama-3.3-70b-versatile' }),
};

/** The wizard's record after its opening load: every stored key over the defaults. */
export function wizardStart(stored: Record<string, unknown>): AppSettings {
  const record = normaliseSettings({ ...WIZARD_DEFAULTS, ...stored });
  if (!text(stored.workspace_preset)) record.workspace_preset = WIZARD_DEFAULTS.workspace_preset;
  return record;
}

/** The stored record with the keys the user changed in the wizard laid over it. */
export function overlayTyped(stored: AppSettings, form: AppSettings, typed: ReadonlySet<string>): AppSettings {
  const record: AppSettings = { ...stored };
  for (const key of typed) record[key] = form[key];
  return record;
}

export const studioDataValid = (s: AppSettings) =>
  s.photographer_name.trim().length >= 2 && s.photographer_email.includes('@');

/** Typing a Groq key chooses Groq; emptying it goes back to Gemini and its model. */
export function withGroqKey(s: AppSettings, key: string): AppSettings {
  if (key) return { ...s, groq_api_key: key, ai_provider: 'groq', openai_model: 'llama-3.3-70b-versatile' };
  return { ...s, groq_api_key: '', ai_provider: s.ai_provider === 'groq' ? 'gemini' : s.ai_provider, openai_model: 'gemini-2.5-flash' };
}

export const labelsOfKind = (kind: string) => WORKSPACE_LABELS[workspaceKindOf(kind)];
