// The first-start wizard: eight steps, and everything stored at once on "Başla". A record
// that was never read from the core is never saved: without a successful read, "Başla"
// asks again and saves nothing when that fails too.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { api } from '../lib/api';
import { messageOf } from '../lib/bridge';
import { confirmNative, pickPath } from '../lib/dialogs';
import { PRODUCT_NAME, workspaceKindOptions } from '../lib/labels';
import {
  labelsOfKind, normaliseSettings, overlayTyped, studioDataValid, WIZARD_DEFAULTS, wizardStart, withGroqKey,
  WORKSPACE_CHANGE_TITLE, workspaceChangeMessage,
} from '../lib/settings';
import type { TextKey } from '../lib/settings';
import type { AppSettings, Wedding } from '../lib/types';
import { ContactWizard } from './ContactWizard';
import { IconArrowRight, IconCheck } from './icons';
import { ProductMark } from './ProductMark';
import { ProviderButtons } from './ProviderButtons';
import { Button, Input, Label } from './ui';
import { useWorkspace } from './workspace';
import './onboarding.css';

const STEPS: [string, string][] = [
  ['Hoş Geldiniz', `${PRODUCT_NAME} kurulum sihirbazı`],
  ['İş Alanı', 'Hangi alanda çalışıyorsunuz?'],
  ['Stüdyo Bilgileri', 'Temel bilgilerinizi girin'],
  ['Klasörler', 'Arşiv klasörünüzü seçin'],
  ['E-posta', 'Mail ayarlarını yapılandırın'],
  ['Müşteri Bağlantısı', 'İndirme linki için tünel (opsiyonel)'],
  ['WhatsApp', 'Relay ve Business API (opsiyonel)'],
  ['Tamamlandı', 'Hazırsınız!'],
];
const LAST = STEPS.length - 1;
const KIND_STEP = 1;
const STUDIO_STEP = 2;

export const READ_FAILED = 'Ayarlar okunamadı; kurulum kaydedilmedi. Lütfen tekrar deneyin.';

export function OnboardingWizard({ onDone }: { onDone: () => void }) {
  const { refreshWorkspace } = useWorkspace();
  const [form, setForm] = useState<AppSettings>(WIZARD_DEFAULTS);
  const formRef = useRef(form);
  formRef.current = form;
  const typed = useRef(new Set<string>());
  const stored = useRef<AppSettings | null>(null);
  const [folder, setFolder] = useState('');
  const folderTouched = useRef(false);
  const [step, setStep] = useState(0);
  const [busy, setBusy] = useState(false);
  const [contacts, setContacts] = useState<Wedding[]>([]);
  const [contactsOpen, setContactsOpen] = useState(false);
  const labels = labelsOfKind(form.workspace_preset);

  useEffect(() => {
    let alive = true;
    api.getSettings().then(
      (raw) => {
        if (!alive) return;
        stored.current = normaliseSettings(raw);
        setForm(overlayTyped(wizardStart(raw), formRef.current, typed.current));
      },
      (e: unknown) => console.error('Kurulum ayarları okunamadı', messageOf(e)),
    );
    api.listWatchedRoots().then(
      (roots) => alive && roots.length > 0 && !folderTouched.current && setFolder(roots[0].path),
      (e: unknown) => console.error('İzlenen klasörler okunamadı', e),
    );
    return () => {
      alive = false;
    };
  }, []);

  const change = (next: AppSettings, keys: string[]) => {
    keys.forEach((k) => typed.current.add(k));
    setForm(next);
  };
  const set = (patch: Partial<AppSettings>) => change({ ...formRef.current, ...patch } as AppSettings, Object.keys(patch));

  /** The record to store, or null when the stored one cannot be read (nothing is saved then). */
  const recordToSave = async (): Promise<AppSettings | null> => {
    if (stored.current) return formRef.current;
    try {
      stored.current = normaliseSettings(await api.getSettings());
    } catch (e) {
      console.error('Kurulum ayarları okunamadı', messageOf(e));
      return null;
    }
    return overlayTyped(stored.current, formRef.current, typed.current);
  };

  /** A kind change over existing projects erases them: asked first, as on the settings page. */
  const kindChangeAccepted = async (record: AppSettings): Promise<boolean> => {
    const before = stored.current!.workspace_preset;
    if (record.workspace_preset === before) return true;
    const projects = await api.listWeddings().catch(() => [null]);
    if (projects.length === 0) return true;
    return confirmNative(workspaceChangeMessage(before, record.workspace_preset, labelsOfKind(before)), {
      title: WORKSPACE_CHANGE_TITLE, kind: 'warning', okLabel: 'Sıfırla ve devam et', cancelLabel: 'İptal',
    });
  };

  const finish = async () => {
    if (!studioDataValid(formRef.current)) {
      setStep(STUDIO_STEP);
      return;
    }
    setBusy(true);
    try {
      const record = await recordToSave();
      if (!record) {
        window.alert(READ_FAILED);
        return;
      }
      if (!(await kindChangeAccepted(record))) {
        setStep(KIND_STEP);
        return;
      }
      await api.saveSettings(record);
      stored.current = record;
      await refreshWorkspace();
      if (folder) {
        // Adding the root already imports its folders, so the scan's own list of new
        // projects is usually empty: the new ones are those missing contacts that were not
        // missing before.
        const before = new Set((await api.listWeddingsMissingContact()).map((w) => w.id));
        await api.addWatchedRoot(folder);
        const scan = await api.bulkScanWeddings();
        const discovered = new Set(scan.discovered_ids ?? []);
        const missing = (await api.listWeddingsMissingContact()).filter((w) => discovered.has(w.id) || !before.has(w.id));
        await api.completeOnboarding();
        if (missing.length > 0) {
          setContacts(missing);
          setContactsOpen(true);
          return;
        }
      } else {
        await api.completeOnboarding();
      }
      onDone();
    } catch (e) {
      console.error('Kurulum tamamlanamadı', messageOf(e));
      window.alert(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  const field = (name: TextKey, label: string, type = 'text', placeholder?: string) => (
    <div className="field">
      <Label htmlFor={`wizard-${name}`}>{label}</Label>
      <Input id={`wizard-${name}`} type={type} placeholder={placeholder} autoComplete={type === 'password' ? 'off' : undefined}
        value={form[name] as string} onChange={(e) => set({ [name]: e.target.value })} />
    </div>
  );

  const contents: ReactNode[] = [
    <div key="welcome" className="stack">
      <p><b>{PRODUCT_NAME}</b> stüdyolar ve üreticiler için bir dosya teslim platformudur. Fotoğraf, video ve dijital çıktılarınız bilgisayarınızda kalır; program klasörleri bulur, müşteriyle konuşur, ZIP oluşturur ve güvenli indirme linki gönderir.</p>
      <p className="muted small">WeTransfer veya USB ile uğraşmak yerine: müşteri yazışması, kimlik doğrulama ve teslimat tek yerden yönetilir. Kurulumda seçeceğiniz iş alanı yalnızca menü isimlerini değiştirir (ör. Düğünler, Projeler, İlanlar) — çekirdek iş her zaman dosya teslimidir.</p>
      <p className="small">Müşteri size yazdığında sistem otomatik olarak:</p>
      <ul>{labels.welcomeBullets.map((b) => <li key={b}>{b}</li>)}</ul>
    </div>,
    <div key="kind" className="wizard-kinds">
      {workspaceKindOptions.map((k) => (
        <button key={k.id} type="button" aria-pressed={k.id === form.workspace_preset}
          className={k.id === form.workspace_preset ? 'choice choice-active' : 'choice'} onClick={() => set({ workspace_preset: k.id })}>
          <span className="bold small">{k.title}</span>
          <span className="muted small">{k.description}</span>
        </button>
      ))}
    </div>,
    <div key="studio" className="stack">
      {field('photographer_name', labels.businessNameLabel)}
      {field('photographer_email', 'E-posta', 'email')}
      <p className="muted small">Stüdyo adı ve e-posta zorunludur.</p>
    </div>,
    <div key="folder" className="stack">
      <p className="small">{labels.archiveFolderHint}</p>
      <div className="row gap-sm">
        <Input aria-label="Arşiv klasörü" readOnly placeholder="Klasör seçin..." value={folder} />
        <Button variant="outline" onClick={async () => {
          const chosen = await pickPath({ directory: true }).catch(() => null);
          if (chosen) {
            folderTouched.current = true;
            setFolder(chosen);
          }
        }}>Seç</Button>
      </div>
      <p className="muted small">Kurulum bitince bu klasör otomatik taranır; <code>2026_08_15 proje adı</code> gibi alt klasörler keşfedilir.</p>
    </div>,
    <div key="mail" className="stack">
      {field('smtp_host', 'SMTP Sunucu', 'text', 'smtp.gmail.com')}
      {field('smtp_user', 'SMTP Kullanıcı')}
      {field('smtp_password', 'SMTP Şifre', 'password')}
      <div className="field">
        <Label htmlFor="wizard-groq_api_key">Groq API (opsiyonel)</Label>
        <p className="muted small">Ücretsiz AI için <a href="https://console.groq.com/keys" target="_blank" rel="noreferrer">console.groq.com/keys</a> üzerinden anahtar alın.</p>
        <Input id="wizard-groq_api_key" type="password" autoComplete="off" placeholder="Groq API anahtarı (gsk_...)" value={form.groq_api_key}
          onChange={(e) => change(withGroqKey(formRef.current, e.target.value), ['groq_api_key', 'ai_provider', 'openai_model'])} />
      </div>
    </div>,
    <div key="tunnel" className="stack">
      <p className="small">Müşteri indirme linkleri uygulama açılınca otomatik kurulur. Çoğu kullanıcı için <b>Otomatik</b> yeterlidir.</p>
      <ProviderButtons value={form.tunnel_provider || 'auto'} onPick={(value) => set({ tunnel_provider: value })} />
      {form.tunnel_provider === 'cloudflared' && (
        <>
          {field('cloudflared_token', 'Cloudflare tünel token', 'password', 'Opsiyonel')}
          {field('cloudflared_url', 'Cloudflare public URL', 'url', 'https://indir.studyonuz.com')}
        </>
      )}
      {form.tunnel_provider === 'ngrok' && field('ngrok_authtoken', 'ngrok token', 'password', 'Opsiyonel')}
    </div>,
    <div key="whatsapp" className="stack">
      <p className="small">WhatsApp kullanmayacaksanız bu adımı atlayabilirsiniz. Relay sunucusu için <code>cloud/relay</code> klasörüne bakın.</p>
      {field('relay_url', 'Relay URL', 'url', 'http://127.0.0.1:3200')}
      {field('relay_api_key', 'Relay API Key', 'password')}
      {field('whatsapp_phone_id', 'WhatsApp Phone Number ID')}
      {field('whatsapp_token', 'WhatsApp Access Token', 'password')}
    </div>,
    <div key="done" className="wizard-done">
      <span className="done-badge"><IconCheck size={28} /></span>
      <div className="bold">Kurulum tamamlandı!</div>
      <p className="muted small">{folder ? 'Klasörünüz taranacak; yeni projeler için iletişim bilgisi istenebilir.' : labels.firstProjectHint}</p>
    </div>,
  ];

  const nextBlocked = busy || (step === STUDIO_STEP && !studioDataValid(form));
  return (
    <div className="gate">
      <div className="card wizard-card" role="dialog" aria-label="Kurulum sihirbazı">
        <div className="row gap">
          <ProductMark size={48} />
          <div>
            <div className="product-name">{PRODUCT_NAME}</div>
            <div className="muted small">Adım {step + 1} / {STEPS.length}</div>
          </div>
        </div>
        <div className="wizard-bar" aria-hidden="true">
          {STEPS.map((_, n) => <span key={n} className={n <= step ? 'on' : undefined} />)}
        </div>
        <div>
          <h2 className="dialog-title">{STEPS[step][0]}</h2>
          <p className="muted small">{STEPS[step][1]}</p>
        </div>
        {contents[step]}
        <div className="row between">
          {step > 0 && step < LAST ? <Button variant="outline" disabled={busy} onClick={() => setStep(step - 1)}>Geri</Button> : <span />}
          <div className="row gap-sm">
            {(step === 5 || step === 6) && <Button variant="ghost" disabled={busy} onClick={() => setStep(step + 1)}>Atla</Button>}
            {step < LAST ? (
              <Button disabled={nextBlocked} onClick={() => setStep(step + 1)}>İleri <IconArrowRight /></Button>
            ) : (
              <Button disabled={busy} onClick={() => void finish()}>{busy ? 'Hazırlanıyor…' : 'Başla'}</Button>
            )}
          </div>
        </div>
      </div>
      <ContactWizard projects={contacts} open={contactsOpen} onClose={() => { setContactsOpen(false); onDone(); }} />
    </div>
  );
}
