// The five tabs of the settings page. Every field edits one key of the page's record.
import type { ReactNode } from 'react';
import { IconBook, IconMessage } from '../components/icons';
import { IconBot, IconDatabase, IconGlobe } from '../components/pageIcons';
import { ProfileAvatar } from '../components/ProfileAvatar';
import { ProviderButtons } from '../components/ProviderButtons';
import { Badge, Button, Card, Input, Label } from '../components/ui';
import { useWorkspace } from '../components/workspace';
import { GuideContent } from '../guide/GuideContent';
import { invokeCommand } from '../lib/bridge';
import { storageSentence, workspaceKindOptions } from '../lib/labels';
import { AI_MODELS, AI_PROVIDERS, GMAIL_SMTP, gmailFill, portValue, resultTone, shownProvider, withProvider } from '../lib/settings';
import type { TextKey } from '../lib/settings';
import type { AppSettings, TunnelStatus, TunnelTools, WhatsAppStatus } from '../lib/types';

export type TestName = 'smtp' | 'imap' | 'ai' | 'relay';

/** Everything a tab reads and does; the page owns it all. */
export interface SettingsPage {
  form: AppSettings;
  set: (patch: Partial<AppSettings>) => void;
  replace: (next: AppSettings) => void;
  loaded: boolean;
  saved: boolean;
  whatsapp: WhatsAppStatus | null;
  tunnel: TunnelStatus | null;
  tools: TunnelTools | null;
  results: Partial<Record<TestName, string>>;
  busy: Partial<Record<TestName, boolean>>;
  archiveBusy: boolean;
  mainSave: () => void;
  runTest: (name: Exclude<TestName, 'relay'>) => void;
  relayTest: () => void;
  whatsappSave: () => void;
  toggleDark: () => void;
  clearPicture: () => void;
  backup: () => void;
  restore: () => void;
  reopenWizard: () => void;
  openGuide: () => void;
}

const openUrl = (url: string) => void invokeCommand('host:open_url', { url }).catch(() => {});

function Field({ page, name, label, type = 'text', placeholder, wide }: {
  page: SettingsPage; name: TextKey; label: string; type?: 'text' | 'email' | 'password' | 'url'; placeholder?: string; wide?: boolean;
}) {
  const id = `setting-${name}`;
  return (
    <div className={wide ? 'field span-2' : 'field'}>
      <Label htmlFor={id}>{label}</Label>
      <Input id={id} type={type} placeholder={placeholder} autoComplete={type === 'password' ? 'off' : undefined}
        value={page.form[name] as string} onChange={(e) => page.set({ [name]: e.target.value })} />
    </div>
  );
}

function PortField({ page, name }: { page: SettingsPage; name: 'smtp_port' | 'imap_port' }) {
  const id = `setting-${name}`;
  return (
    <div className="field">
      <Label htmlFor={id}>Port</Label>
      <Input id={id} type="number" value={String(page.form[name])} onChange={(e) => page.set({ [name]: portValue(e.target.value) })} />
    </div>
  );
}

function SaveButton({ page }: { page: SettingsPage }) {
  return <Button disabled={!page.loaded} onClick={page.mainSave}>{page.saved ? 'Kaydedildi!' : 'Kaydet'}</Button>;
}

function Result({ text, plain }: { text?: string; plain?: boolean }) {
  if (!text) return null;
  const tone = plain ? 'muted' : resultTone(text) === 'error' ? 'text-destructive' : 'text-success';
  return <p className={`small test-result ${tone}`} role="status">{text}</p>;
}

const Note = ({ children, amber }: { children: ReactNode; amber?: boolean }) => (
  <p className={amber ? 'note note-amber small' : 'muted small'}>{children}</p>
);

const CardTitle = ({ icon, children }: { icon?: ReactNode; children: ReactNode }) => (
  <span className="row gap-sm">{icon}{children}</span>
);

export function GeneralTab({ page }: { page: SettingsPage }) {
  const { labels } = useWorkspace();
  const { form } = page;
  return (
    <div className="settings-grid">
      <Card title="Stüdyo Bilgileri">
        <div className="stack">
          <div className="field">
            <Label htmlFor="setting-workspace_preset">İş türü</Label>
            <select id="setting-workspace_preset" className="input" value={form.workspace_preset}
              onChange={(e) => page.set({ workspace_preset: e.target.value })}>
              {workspaceKindOptions.map((k) => <option key={k.id} value={k.id}>{k.title}</option>)}
              {!workspaceKindOptions.some((k) => k.id === form.workspace_preset) && (
                <option value={form.workspace_preset}>{form.workspace_preset}</option>
              )}
            </select>
            <Note>Menü ve formlardaki etiketler seçtiğiniz alana göre değişir.</Note>
            <p className="small text-warning">İş türünü değiştirip kaydettiğinizde projeler, diskler, mesajlar ve teslimat geçmişi sıfırlanır.</p>
          </div>
          <div className="framed row gap">
            <ProfileAvatar imagePath={form.profile_image_path} size={64} editable onChange={(path) => page.set({ profile_image_path: path })} />
            <div className="min0 stack-tight">
              <div className="bold">Profil fotoğrafı</div>
              <Note>Kenar çubuğunda görünür. PNG, JPG veya WEBP seçebilirsiniz.</Note>
              {form.profile_image_path && (
                <div><Button variant="outline" size="sm" disabled={!page.loaded} onClick={page.clearPicture}>Varsayılana dön</Button></div>
              )}
            </div>
          </div>
          <Field page={page} name="photographer_name" label="Stüdyo / İşletme Adı" />
          <Field page={page} name="photographer_email" label="İletişim E-postası" type="email" />
          <div className="framed row between gap">
            <div>
              <div className="bold">Gece modu</div>
              <Note>{form.dark_mode ? 'Koyu tema açık — bu bilgisayarda hatırlanır.' : 'Koyu tema kapalı.'}</Note>
            </div>
            <button type="button" role="switch" aria-checked={form.dark_mode} aria-label="Gece modu" disabled={!page.loaded}
              className={form.dark_mode ? 'switch switch-on' : 'switch'} onClick={page.toggleDark}>
              <span className="switch-knob" />
            </button>
          </div>
          <div><SaveButton page={page} /></div>
        </div>
      </Card>
      <Card className="span-2" title={<CardTitle icon={<IconDatabase />}>Yedekleme</CardTitle>}>
        <div className="stack">
          <Note>{storageSentence(labels)}</Note>
          <div className="row gap-sm">
            <Button variant="outline" disabled={!page.loaded || page.archiveBusy} onClick={page.backup}>Yedek Al</Button>
            <Button variant="outline" disabled={!page.loaded || page.archiveBusy} onClick={page.restore}>Geri Yükle</Button>
          </div>
        </div>
      </Card>
      <Card className="span-2" title="Kurulum sihirbazı">
        <div className="stack">
          <Note>İlk kurulum adımlarını (iş alanı, klasör, e-posta, tünel, WhatsApp) yeniden açar. Projeleriniz ve ayarlarınız korunur; sihirbazda bilgileri güncelleyebilirsiniz.</Note>
          <div className="row gap-sm">
            <Button variant="outline" onClick={page.reopenWizard}>Sihirbazı tekrar çalıştır</Button>
            <Button variant="ghost" onClick={page.openGuide}>Kullanım kılavuzu</Button>
          </div>
        </div>
      </Card>
    </div>
  );
}

function TestButton({ page, name, label }: { page: SettingsPage; name: 'smtp' | 'imap' | 'ai'; label: string }) {
  const off = name === 'ai' && page.form.ai_provider === 'off';
  return (
    <Button variant="outline" disabled={!page.loaded || !!page.busy[name] || off} onClick={() => page.runTest(name)}>
      {page.busy[name] ? 'Test ediliyor...' : label}
    </Button>
  );
}

export function EmailTab({ page }: { page: SettingsPage }) {
  return (
    <Card title="E-posta Ayarları">
      <div className="stack">
        <h4 className="section-title">Giden posta (SMTP)</h4>
        <Note>Müşteriye teslimat ve doğrulama e-postaları bu hesaptan gider. Gmail için: {GMAIL_SMTP}, port 587, uygulama şifresi.</Note>
        <div className="form-grid">
          <Field page={page} name="smtp_host" label="SMTP Sunucu" />
          <PortField page={page} name="smtp_port" />
          <Field page={page} name="smtp_user" label="Kullanıcı" />
          <Field page={page} name="smtp_password" label="Şifre" type="password" />
          <Field page={page} name="smtp_from" label="Gönderen Adres" type="email" placeholder="studyoniz@gmail.com" wide />
        </div>
        <div className="row gap-sm">
          <SaveButton page={page} />
          <TestButton page={page} name="smtp" label="SMTP Test Et" />
        </div>
        <Result text={page.results.smtp} />
        <h4 className="section-title">Gelen posta (IMAP)</h4>
        <Note>Müşteri e-postaları buradan okunur. IMAP çalışmazsa otomatik cevap verilemez.</Note>
        <div className="form-grid">
          <Field page={page} name="imap_host" label="IMAP Sunucu" />
          <PortField page={page} name="imap_port" />
          <Field page={page} name="imap_user" label="Kullanıcı" />
          <Field page={page} name="imap_password" label="Şifre" type="password" />
        </div>
        <div className="row gap-sm">
          <SaveButton page={page} />
          <Button variant="outline" onClick={() => page.replace(gmailFill(page.form))}>Gmail ile doldur</Button>
          <TestButton page={page} name="imap" label="IMAP Test Et" />
        </div>
        <Result text={page.results.imap} />
      </div>
    </Card>
  );
}

export function DeliveryTab({ page }: { page: SettingsPage }) {
  const { form, tunnel, tools } = page;
  const provider = form.tunnel_provider || 'auto';
  const ngrok = provider === 'ngrok' || (tunnel?.url ?? '').toLowerCase().includes('ngrok');
  const address = tunnel?.url || form.public_download_url;
  const title = (
    <span className="row gap-sm">
      <IconGlobe />Müşteri İndirme Bağlantısı
      {tunnel && (tunnel.ready ? <Badge variant="success">Aktif</Badge> : <Badge variant="warning">Hazırlanıyor</Badge>)}
    </span>
  );
  return (
    <Card title={title}>
      <div className="stack">
        <Note>Müşteri linkleri uygulama açılınca otomatik kurulur. Büyük dosyalar (5 GB+) için <b>Cloudflare</b> önerilir — ücretsiz ve veri kotası ngrok gibi dolmaz.</Note>
        {tools && !tools.cloudflaredInstalled && (
          <Note amber>Cloudflare tüneli için terminalde: <code>sudo apt install ./cloudflared-linux-amd64.deb</code> — sonra uygulamayı yeniden başlatın.</Note>
        )}
        {ngrok && <Note amber>ngrok veri kotası büyük ZIP'lerde hızla dolar. Cloudflare seçip kaydedin; müşteriye yeni link gönderin.</Note>}
        <div className="stack-tight">
          <div className="bold small">Tünel Sağlayıcısı</div>
          <Note>Şimdilik <b>otomatik (bore)</b> yeterli. Domain hazır olunca Cloudflare token + adres ekleyin.</Note>
          <ProviderButtons value={provider} onPick={(value) => page.set({ tunnel_provider: value })} />
        </div>
        <div className="framed stack-tight" aria-label="Durum">
          <div className="bold small">Durum</div>
          <div className="small">{tunnel ? tunnel.message : 'Kontrol ediliyor...'}</div>
          {tunnel?.provider && <div className="muted small">Sağlayıcı: {tunnel.provider}</div>}
        </div>
        {address && (
          <div className="field">
            <Label htmlFor="setting-active-address">Aktif adres</Label>
            <Input id="setting-active-address" readOnly value={address} />
          </div>
        )}
        <div className="stack-tight">
          <Field page={page} name="cloudflared_token" type="password" label="Gelişmiş — Cloudflare (ileride, sabit adres için)"
            placeholder="Şimdilik boş bırakın — domain hazır olunca token yapıştırın" />
          <Note>
            <b>Şimdilik gerekmez.</b> bore ile teslimat yapın. Kendi alan adınızı Cloudflare'e bağladıktan sonra buraya token + public URL
            girersiniz (ör. https://indir.studyonuz.com).{' '}
            <a href="https://one.dash.cloudflare.com/" onClick={(e) => { e.preventDefault(); openUrl('https://one.dash.cloudflare.com/'); }}>Cloudflare One</a> → Tunnels.
          </Note>
          {form.cloudflared_token && (
            <>
              <Field page={page} name="cloudflared_url" type="url" label="Cloudflare public URL (Cloudflare panelindeki gerçek adres)"
                placeholder="https://indir.studyonuz.com" />
              <Note amber>Örnek metin değil, Cloudflare'de tanımladığınız gerçek hostname olmalı. Emin değilseniz token ve URL'yi boş bırakıp kaydedin.</Note>
            </>
          )}
        </div>
        <Field page={page} name="ngrok_authtoken" type="password" label="Gelişmiş — ngrok token (küçük testler, büyük dosya için önerilmez)" placeholder="Opsiyonel" />
        {tunnel?.error && <Note amber>Sistem otomatik yeniden deniyor. İnternet bağlantınızı kontrol edin.</Note>}
        <div><SaveButton page={page} /></div>
      </div>
    </Card>
  );
}

export function IntegrationsTab({ page }: { page: SettingsPage }) {
  const { form, whatsapp } = page;
  const provider = shownProvider(form.ai_provider);
  const models = Object.hasOwn(AI_MODELS, provider) ? AI_MODELS[provider].models : [];
  const waTitle = (
    <span className="row gap-sm">
      <IconMessage />WhatsApp
      {whatsapp && (whatsapp.connected ? <Badge variant="success">Bağlı</Badge> : <Badge variant="warning">Kapalı</Badge>)}
    </span>
  );
  return (
    <div className="stack">
      <Card title={<CardTitle icon={<IconBot />}>Yapay Zeka</CardTitle>}>
        <div className="stack">
          <Note>Müşteri mesajlarını anlamak ve otomatik cevap vermek için.</Note>
          <div className="form-grid">
            <div className="field">
              <Label htmlFor="setting-ai_provider">AI Sağlayıcı</Label>
              <select id="setting-ai_provider" className="input" value={provider} onChange={(e) => page.replace(withProvider(form, e.target.value))}>
                {AI_PROVIDERS.map((x) => <option key={x.value} value={x.value}>{x.label}</option>)}
              </select>
            </div>
            {models.length > 0 && (
              <div className="field">
                <Label htmlFor="setting-openai_model">Model</Label>
                <select id="setting-openai_model" className="input" value={form.openai_model} onChange={(e) => page.set({ openai_model: e.target.value })}>
                  {models.map((x) => <option key={x.value} value={x.value}>{x.label}</option>)}
                </select>
              </div>
            )}
          </div>
          {provider === 'groq' && (
            <>
              <Field page={page} name="groq_api_key" label="Groq API Anahtarı" type="password" />
              <Note>
                <a href="https://console.groq.com/keys" onClick={(e) => { e.preventDefault(); openUrl('https://console.groq.com/keys'); }}>console.groq.com/keys</a>{' '}
                üzerinden ücretsiz API anahtarı alın. Ücretsiz planda dakikada ~12.000 token limiti vardır; sık asistan kullanımı için «Llama 3.1 8B» modelini seçin.
              </Note>
            </>
          )}
          {provider === 'gemini' && (
            <>
              <Field page={page} name="gemini_api_key" label="Gemini API Anahtarı" type="password" />
              <Note>
                <a href="https://aistudio.google.com/app/apikey" onClick={(e) => { e.preventDefault(); openUrl('https://aistudio.google.com/app/apikey'); }}>Google AI Studio</a>{' '}
                üzerinden ücretsiz API anahtarı alın.
              </Note>
            </>
          )}
          {provider === 'openai' && <Field page={page} name="openai_api_key" label="OpenAI API Anahtarı" type="password" />}
          <div className="row gap-sm">
            <SaveButton page={page} />
            <TestButton page={page} name="ai" label="AI Test Et" />
          </div>
          <Result text={page.results.ai} />
        </div>
      </Card>
      <Card title={waTitle}>
        <div className="stack">
          {whatsapp && <Note>{whatsapp.message}</Note>}
          <div className="form-grid">
            <Field page={page} name="whatsapp_phone_id" label="Phone Number ID" />
            <Field page={page} name="whatsapp_token" label="Access Token" type="password" />
            <Field page={page} name="relay_url" label="Relay Sunucu URL" placeholder="http://127.0.0.1:3200" />
            <Field page={page} name="relay_api_key" label="Relay API Key" type="password" />
          </div>
          <Note>Relay: <code>cloud/relay</code> → <code>npm start</code></Note>
          <div className="row gap-sm">
            <Button disabled={!page.loaded} onClick={page.whatsappSave}>Kaydet</Button>
            <Button variant="outline" disabled={!page.loaded || !!page.busy.relay} onClick={page.relayTest}>
              {page.busy.relay ? 'Test…' : 'Relay Test'}
            </Button>
          </div>
          <Result text={page.results.relay} plain />
        </div>
      </Card>
    </div>
  );
}

export function GuideTab() {
  return (
    <Card title={<CardTitle icon={<IconBook />}>Kullanım Kılavuzu</CardTitle>}>
      <GuideContent embedded />
    </Card>
  );
}
