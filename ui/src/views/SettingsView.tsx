// The settings page: one settings record loaded when the page opens and edited in place,
// saved whole by each save. Nothing can be saved before a load has succeeded, so a record
// that was never read (blank passwords and keys) can never overwrite the stored one.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { IconBook, IconMail } from '../components/icons';
import { IconBot, IconBuilding, IconGlobe } from '../components/pageIcons';
import { useToast } from '../components/toast';
import { Button } from '../components/ui';
import { useWorkspace } from '../components/workspace';
import { api } from '../lib/api';
import { invokeCommand, listen, messageOf } from '../lib/bridge';
import { confirmNative, pickPath, saveDialog } from '../lib/dialogs';
import { notifyProfileUpdated } from '../lib/events';
import { navigate } from '../lib/router';
import {
  backupFileName, backupToast, FALLBACK_SETTINGS, forImapTest, normaliseSettings, RESTORE_MESSAGE,
  WORKSPACE_CHANGE_TITLE, withSmtpFrom, workspaceChangeMessage,
} from '../lib/settings';
import { applyDarkMode } from '../lib/theme';
import type { AppSettings, TunnelStatus, TunnelTools, WhatsAppStatus } from '../lib/types';
import { DeliveryTab, EmailTab, GeneralTab, GuideTab, IntegrationsTab, type SettingsPage, type TestName } from './settingsTabs';
import './pages.css';

type TabId = 'general' | 'email' | 'delivery' | 'integrations' | 'guide';

const TABS: { id: TabId; label: string; description: string; icon: ReactNode }[] = [
  { id: 'general', label: 'Genel', description: 'Stüdyo bilgileri, iş türü ve yedekleme', icon: <IconBuilding /> },
  { id: 'email', label: 'E-posta', description: 'Giden ve gelen posta', icon: <IconMail /> },
  { id: 'delivery', label: 'Teslimat', description: 'Müşteri indirme bağlantısı', icon: <IconGlobe /> },
  { id: 'integrations', label: 'Entegrasyonlar', description: 'AI ve WhatsApp', icon: <IconBot /> },
  { id: 'guide', label: 'Kullanım Kılavuzu', description: 'Adım adım kullanım rehberi', icon: <IconBook /> },
];

const SAVED_MS = 2000;

export function SettingsView() {
  const toast = useToast();
  const { labels, refreshWorkspace } = useWorkspace();
  const [form, setForm] = useState<AppSettings>(FALLBACK_SETTINGS);
  const formRef = useRef(form);
  formRef.current = form;
  const storedKind = useRef('wedding');
  const [attempted, setAttempted] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const [tab, setTab] = useState<TabId>('general');
  const [whatsapp, setWhatsapp] = useState<WhatsAppStatus | null>(null);
  const [tunnel, setTunnel] = useState<TunnelStatus | null>(null);
  const [tools, setTools] = useState<TunnelTools | null>(null);
  const [results, setResults] = useState<Partial<Record<TestName, string>>>({});
  const [busy, setBusy] = useState<Partial<Record<TestName, boolean>>>({});
  const [archiveBusy, setArchiveBusy] = useState(false);
  const [restartNotice, setRestartNotice] = useState<string | null>(null);
  const alive = useRef(true);

  const set = useCallback((patch: Partial<AppSettings>) => setForm((f) => ({ ...f, ...patch }) as AppSettings), []);
  const takeTunnel = useCallback(
    (status: TunnelStatus) => {
      setTunnel(status);
      if (status.url) set({ public_download_url: status.url });
    },
    [set],
  );

  const load = useCallback(async () => {
    setLoadError(null);
    try {
      const record = normaliseSettings(await api.getSettings());
      if (!alive.current) return;
      storedKind.current = record.workspace_preset;
      setForm(record);
      applyDarkMode(record.dark_mode);
      setLoaded(true);
    } catch (e) {
      if (!alive.current) return;
      console.error('Ayarlar yüklenemedi:', messageOf(e));
      setLoadError(messageOf(e));
    } finally {
      if (alive.current) setAttempted(true);
    }
    const [wa, status, found] = await Promise.allSettled([api.getWhatsappStatus(), api.getTunnelStatus(), api.getTunnelTools()]);
    if (!alive.current) return;
    if (wa.status === 'fulfilled') setWhatsapp(wa.value);
    if (status.status === 'fulfilled') takeTunnel(status.value);
    if (found.status === 'fulfilled') setTools(found.value as unknown as TunnelTools);
  }, [takeTunnel]);

  useEffect(() => {
    alive.current = true;
    void load();
    let stop: (() => void) | null = null;
    listen('tunnel-status', ({ payload }) => takeTunnel(payload as TunnelStatus)).then((unlisten) =>
      alive.current ? (stop = unlisten) : unlisten(),
    );
    return () => {
      alive.current = false;
      stop?.();
    };
  }, [load, takeTunnel]);

  /** Saves the form as a side step of another action: the stored kind is always sent. */
  const sideSave = (record: AppSettings) => api.saveSettings({ ...record, workspace_preset: storedKind.current });

  const mainSave = async () => {
    if (!loaded) return;
    const record = formRef.current;
    if (record.workspace_preset !== storedKind.current) {
      const ok = await confirmNative(workspaceChangeMessage(storedKind.current, record.workspace_preset, labels), {
        title: WORKSPACE_CHANGE_TITLE, kind: 'warning', okLabel: 'Sıfırla ve devam et', cancelLabel: 'İptal',
      });
      if (!ok) return;
    }
    const sent = withSmtpFrom(record);
    setForm(sent);
    let result;
    try {
      result = await api.saveSettings(sent);
    } catch (e) {
      toast.error(`Kaydetme hatası: ${messageOf(e)}`);
      return;
    }
    storedKind.current = sent.workspace_preset;
    await refreshWorkspace();
    applyDarkMode(sent.dark_mode);
    setSaved(true);
    setTimeout(() => alive.current && setSaved(false), SAVED_MS);
    if (result.tunnel_restarted) {
      set({ public_download_url: '' });
      toast.success('Tünel yeniden başlatılıyor…');
    }
    if (result.workspace_reset) {
      toast.success('İş türü güncellendi. Tüm veriler sıfırlandı — Diskler sayfasından yeni arşiv klasörünüzü ekleyin.');
      navigate('/disks');
    }
  };

  const flag = (name: TestName, on: boolean) => setBusy((b) => ({ ...b, [name]: on }));
  const result = (name: TestName, text: string | undefined) => setResults((r) => ({ ...r, [name]: text }));

  const runTest = async (name: Exclude<TestName, 'relay'>) => {
    if (!loaded) return;
    flag(name, true);
    result(name, undefined);
    const record = name === 'imap' ? forImapTest(formRef.current) : withSmtpFrom(formRef.current);
    const command = { smtp: api.testSmtp, imap: api.testImap, ai: api.testAi }[name];
    try {
      await sideSave(record);
      result(name, await command());
    } catch (e) {
      result(name, `Hata: ${messageOf(e)}`);
    } finally {
      flag(name, false);
    }
  };

  const relayTest = async () => {
    if (!loaded) return;
    flag('relay', true);
    result('relay', undefined);
    try {
      await sideSave(formRef.current);
      result('relay', await api.testWhatsappRelay());
      setWhatsapp(await api.getWhatsappStatus());
    } catch (e) {
      result('relay', messageOf(e));
    } finally {
      flag('relay', false);
    }
  };

  const whatsappSave = async () => {
    if (!loaded) return;
    const f = formRef.current;
    try {
      await sideSave(withSmtpFrom(f));
      setWhatsapp(await api.configureWhatsapp(f.whatsapp_phone_id, f.whatsapp_token, f.relay_url, f.relay_api_key));
      toast.success('WhatsApp ayarları kaydedildi.');
    } catch (e) {
      toast.error(messageOf(e));
    }
  };

  const toggleDark = async () => {
    if (!loaded) return;
    const next = { ...formRef.current, dark_mode: !formRef.current.dark_mode };
    setForm(next);
    applyDarkMode(next.dark_mode);
    await sideSave(next).catch((e: unknown) => toast.error(messageOf(e)));
  };

  const clearPicture = async () => {
    if (!loaded) return;
    try {
      await api.clearProfileImage();
      set({ profile_image_path: '' });
      notifyProfileUpdated();
      toast.success('Profil fotoğrafı kaldırıldı');
    } catch (e) {
      toast.error(messageOf(e));
    }
  };

  const backup = async () => {
    if (!loaded || archiveBusy) return;
    const path = await saveDialog({ defaultPath: backupFileName(new Date()), filters: [{ name: 'ZIP', extensions: ['zip'] }] })
      .catch((e: unknown) => void toast.error(messageOf(e)));
    if (!path) return;
    setArchiveBusy(true);
    try {
      toast.success(backupToast((await api.exportBackup(path)).size_bytes));
    } catch (e) {
      toast.error(messageOf(e));
    } finally {
      setArchiveBusy(false);
    }
  };

  const restore = async () => {
    if (!loaded || archiveBusy) return;
    try {
      const path = await pickPath({ multiple: false, filters: [{ name: 'ZIP', extensions: ['zip'] }] });
      if (!path) return;
      const ok = await confirmNative(RESTORE_MESSAGE, {
        title: 'Yedeği geri yükle', kind: 'warning', okLabel: 'Geri yükle', cancelLabel: 'İptal',
      });
      if (!ok) return;
      setArchiveBusy(true);
      const answer = await api.restoreBackup(path);
      if (answer.needs_restart) setRestartNotice(answer.message);
      else toast.success(answer.message);
    } catch (e) {
      toast.error(messageOf(e));
    } finally {
      setArchiveBusy(false);
    }
  };

  const reopenWizard = async () => {
    const ok = await confirmNative(
      'Kurulum sihirbazı yeniden açılsın mı?\n\nMevcut ayarlar ve projeler silinmez; sihirbazı adım adım tekrar gezebilirsiniz.',
      { title: 'Kurulum sihirbazı', kind: 'info', okLabel: 'Sihirbazı aç', cancelLabel: 'İptal' },
    );
    if (!ok) return;
    try {
      await api.resetOnboarding();
      window.location.reload();
    } catch (e) {
      toast.error(messageOf(e));
    }
  };

  if (!attempted) return <div className="page">Yükleniyor...</div>;

  const page: SettingsPage = {
    form, set, replace: setForm, loaded, saved, whatsapp, tunnel, tools, results, busy, archiveBusy,
    mainSave: () => void mainSave(), runTest: (n) => void runTest(n), relayTest: () => void relayTest(),
    whatsappSave: () => void whatsappSave(), toggleDark: () => void toggleDark(), clearPicture: () => void clearPicture(),
    backup: () => void backup(), restore: () => void restore(), reopenWizard: () => void reopenWizard(),
    openGuide: () => setTab('guide'),
  };
  const active = TABS.find((x) => x.id === tab)!;

  return (
    <div className="page settings-page">
      <div>
        <h1 className="page-title">Ayarlar</h1>
        <p className="page-subtitle">{active.description}</p>
      </div>
      {loadError !== null && (
        <div className="load-error" role="alert">
          <span>Ayarlar yüklenemedi: {loadError}</span>
          <Button variant="outline" size="sm" onClick={() => void load()}>Yeniden dene</Button>
        </div>
      )}
      <div className="settings-body">
        <nav className="settings-tabs" role="tablist" aria-label="Ayar sekmeleri">
          {TABS.map((x) => (
            <button key={x.id} type="button" role="tab" aria-selected={x.id === tab}
              className={x.id === tab ? 'settings-tab settings-tab-active' : 'settings-tab'} onClick={() => setTab(x.id)}>
              {x.icon}
              <span>{x.label}</span>
            </button>
          ))}
        </nav>
        <div className="settings-content" role="tabpanel" aria-label={active.label}>
          {tab === 'general' && <GeneralTab page={page} />}
          {tab === 'email' && <EmailTab page={page} />}
          {tab === 'delivery' && <DeliveryTab page={page} />}
          {tab === 'integrations' && <IntegrationsTab page={page} />}
          {tab === 'guide' && <GuideTab />}
        </div>
      </div>
      {restartNotice !== null && <RestartNotice message={restartNotice} />}
    </div>
  );
}

/** After a restore the program must start again: nothing else is usable until it closes. */
function RestartNotice({ message }: { message: string }) {
  const [failure, setFailure] = useState<string | null>(null);
  return (
    <div className="restart-notice" role="alertdialog" aria-modal="true" aria-label="Yeniden başlatma gerekli">
      <div className="dialog">
        <p>{message}</p>
        {failure && <p className="text-destructive small">{failure}</p>}
        <div className="dialog-foot">
          <Button onClick={() => invokeCommand('host:exit').catch((e: unknown) => setFailure(messageOf(e)))}>Velmora'yı kapat</Button>
        </div>
      </div>
    </div>
  );
}
