// One project: its data and folders, its indexed files and its deliveries, with the
// actions that edit, delete, re-index, link folders, write the contact file and send.
import { useCallback, useEffect, useRef, useState } from 'react';
import { IconChevronRight, IconFolder, IconRefresh, IconSend } from '../components/icons';
import { useToast } from '../components/toast';
import { Badge, Button, Card } from '../components/ui';
import { useUndoableDeletion } from '../components/undoableDeletion';
import { useWorkspace } from '../components/workspace';
import { api } from '../lib/api';
import { messageOf } from '../lib/bridge';
import { copyText } from '../lib/clipboard';
import { confirmNative, pickPath } from '../lib/dialogs';
import { formatDateLong, projectLabel, statusBadge } from '../lib/format';
import { contactFileName, contactFileSentence, PLACEHOLDER_EMAIL } from '../lib/labels';
import { openUrl } from '../lib/opener';
import { navigate } from '../lib/router';
import type { Delivery, FileIndexEntry, Wedding, WeddingFolder } from '../lib/types';
import { CustomerShareCard } from './CustomerShareCard';
import { DeliveryList } from './DeliveryList';
import { contactJsonPreview, downloadLinkOf, editedRecord, sendableEmail } from './detail';
import { FileGrid } from './FileGrid';
import { ProjectEditForm } from './ProjectEditForm';
import { SendConfirmDialog } from './SendConfirmDialog';
import './views.css';

type Tab = 'info' | 'files' | 'deliveries';

interface Loaded {
  wedding: Wedding;
  folders: WeddingFolder[];
  files: FileIndexEntry[];
  deliveries: Delivery[];
}

export function ProjectDetailView({ id }: { id: string }) {
  const { labels, preset } = useWorkspace();
  const toast = useToast();
  const { remove } = useUndoableDeletion();
  const [data, setData] = useState<Loaded | null>(null);
  const [edit, setEdit] = useState<Wedding | null>(null);
  const [tab, setTab] = useState<Tab>('info');
  const [editing, setEditing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [sending, setSending] = useState(false);
  const [sendOpen, setSendOpen] = useState(false);
  const [writing, setWriting] = useState(false);
  const [renewing, setRenewing] = useState<string | null>(null);
  const [resending, setResending] = useState<string | null>(null);
  const live = useRef(true);
  const currentId = useRef(id);
  currentId.current = id;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const asked = id;
    try {
      const [wedding, folders, files, deliveries] = await Promise.all([
        api.getWedding(asked), api.getWeddingFolders(asked), api.getFileIndex(asked), api.listDeliveries(asked),
      ]);
      if (!live.current || currentId.current !== asked) return;
      setData({ wedding, folders, files, deliveries });
      setEdit(wedding);
    } catch (e) {
      console.error('Proje yüklenemedi', e);
    }
  }, [id]);

  useEffect(() => {
    setData(null);
    setEditing(false);
    void load();
  }, [load]);

  if (!data || !edit) return <div className="page"><p className="muted">Yükleniyor...</p></div>;
  const { wedding, folders, files, deliveries } = data;
  const name = projectLabel(wedding.bride_name, wedding.groom_name, wedding.venue, preset);
  const badge = statusBadge(wedding.status);
  const busy = scanning || sending;

  const fail = (e: unknown) => toast.error(messageOf(e));
  const alive = () => live.current && currentId.current === wedding.id;

  const scan = async () => {
    setScanning(true);
    try {
      await api.scanWeddingFolder(wedding.id);
      await load();
      toast.success('Klasör tarandı.');
    } catch (e) {
      fail(e);
    } finally {
      if (live.current) setScanning(false);
    }
  };

  const addFolder = async () => {
    try {
      const path = await pickPath({ directory: true, multiple: false });
      if (!path) return;
      await api.addWeddingFolder(wedding.id, path);
      await load();
      toast.success('Klasör bağlandı.');
    } catch (e) {
      fail(e);
    }
  };

  const save = async () => {
    setSaving(true);
    try {
      const fresh = await api.getWedding(wedding.id);
      await api.updateWedding(editedRecord(fresh, wedding, edit));
      await load();
      if (!alive()) return;
      setEditing(false);
      toast.success('Bilgiler kaydedildi.');
    } catch (e) {
      fail(e);
    } finally {
      if (live.current) setSaving(false);
    }
  };

  const deleteProject = async () => {
    const shown = name || wedding.venue;
    try {
      const yes = await confirmNative(labels.deleteProjectConfirm(shown), {
        title: labels.deleteProjectTitle, kind: 'warning', okLabel: 'Sil', cancelLabel: 'İptal',
      });
      if (!yes) return;
      await api.deleteWedding(wedding.id);
      toast.success(labels.projectDeleted);
      navigate('/weddings');
    } catch (e) {
      fail(e);
    }
  };

  const writeContact = async () => {
    setWriting(true);
    try {
      const result = await api.writeContactJson(wedding.id);
      toast.success(`contact.json kaydedildi: ${result.folder_label || 'klasör'}`);
    } catch (e) {
      fail(e);
    } finally {
      if (live.current) setWriting(false);
    }
  };

  const openSend = () => {
    if (!sendableEmail(wedding.email_primary)) {
      toast.error('Önce geçerli bir müşteri e-postası ekleyin.');
      return;
    }
    setSendOpen(true);
  };

  const send = async (fileIds: string[]) => {
    setSending(true);
    try {
      const result = await api.sendTestDelivery(wedding.id, fileIds);
      await load();
      if (!alive()) return;
      setSendOpen(false);
      setTab('deliveries');
      if (result.email_sent) {
        toast.success(`Dosyalar gönderildi: ${wedding.email_primary}`);
      } else {
        toast.success('ZIP hazır — teslimat kaydı oluşturuldu.');
        toast.info(result.email_error
          ? `E-posta gitmedi (internet/SMTP): ${result.email_error} · Teslimat sekmesinden «E-postayı Tekrar Gönder» kullanın. ZIP yeniden oluşturulmaz.`
          : 'E-posta gitmedi. Teslimat sekmesinden tekrar gönderebilirsiniz.');
      }
      if (result.delivery?.link_url) toast.info('İndirme linki Teslimat sekmesinde.');
    } catch (e) {
      fail(e);
    } finally {
      if (live.current) setSending(false);
    }
  };

  const removeFile = (file: FileIndexEntry) => {
    const kept = files;
    const put = (list: FileIndexEntry[]) => setData((d) => (d && d.wedding.id === wedding.id ? { ...d, files: list } : d));
    remove({
      id: file.id,
      message: `"${file.filename}" listeden kaldırıldı.`,
      hide: () => put(kept.filter((f) => f.id !== file.id)),
      restore: () => put(kept),
      commit: async () => {
        await api.deleteFileIndexEntry(file.id);
        const fresh = await api.getWedding(wedding.id).catch(() => null);
        if (fresh && alive()) setData((d) => (d && d.wedding.id === fresh.id ? { ...d, wedding: fresh } : d));
      },
    });
  };

  const deliveryActions = {
    copy: (link: string) => copyText(link).then(() => toast.success('Link kopyalandı.'), () => toast.error('Link kopyalanamadı.')),
    open: (link: string) => openUrl(link).catch(fail),
    refresh: async (d: Delivery) => {
      setRenewing(d.id);
      try {
        await api.refreshDeliveryLink(d.id);
        await load();
        toast.success('Link yenilendi.');
      } catch (e) {
        fail(e);
      } finally {
        if (live.current) setRenewing((r) => (r === d.id ? null : r));
      }
    },
    resend: async (d: Delivery) => {
      setResending(d.id);
      try {
        await api.resendDeliveryEmail(d.id);
        toast.success('E-posta tekrar gönderildi.');
      } catch (e) {
        fail(e);
      } finally {
        if (live.current) setResending((r) => (r === d.id ? null : r));
      }
    },
  };

  const contactFile = contactFileName(preset);

  return (
    <div className="page detail-page">
      <Card>
        <div className="stack">
          <nav className="crumbs small" aria-label="Yol">
            <a href="#/weddings" onClick={(e) => { e.preventDefault(); navigate('/weddings'); }}>
              <span className="back-arrow" aria-hidden="true">←</span> <IconFolder size={14} /> {labels.projects}
            </a>
            <IconChevronRight size={12} />
            <span>{name}</span>
          </nav>
          <div className="row between top wrap gap">
            <div className="min0">
              <div className="row gap-sm wrap">
                <h1 className="page-title">{name}</h1>
                <Badge variant={badge.variant}>{badge.label}</Badge>
              </div>
              <p className="muted" data-testid="detail-when">
                {formatDateLong(wedding.date)}
                {wedding.time ? ` • ${wedding.time}` : ''}
                {' — '}
                {wedding.venue}
                {wedding.hall ? ` · ${wedding.hall}` : ''}
              </p>
            </div>
            <div className="row gap-sm">
              {editing ? (
                <>
                  <Button variant="outline" disabled={saving} onClick={() => { setEditing(false); setEdit(wedding); }}>İptal</Button>
                  <Button disabled={saving} onClick={() => void save()}>{saving ? 'Kaydediliyor...' : 'Kaydet'}</Button>
                </>
              ) : (
                <>
                  <Button variant="outline" onClick={() => { setEdit(wedding); setEditing(true); setTab('info'); }}>Düzenle</Button>
                  <Button variant="destructive" onClick={() => void deleteProject()}>Sil</Button>
                </>
              )}
            </div>
          </div>
          {!editing && (
            <div className="row gap-sm wrap">
              <Button variant="outline" disabled={busy} onClick={() => void scan()}>
                <IconRefresh className={scanning ? 'spin' : undefined} /> {scanning ? 'Taranıyor...' : 'Şimdi Tara'}
              </Button>
              <Button disabled={busy} onClick={openSend}>
                <IconSend /> {sending ? 'Gönderiliyor...' : 'Müşteriye Gönder'}
              </Button>
            </div>
          )}
        </div>
      </Card>

      <div className="tabs" role="tablist">
        {([['info', 'Bilgiler'], ['files', `Dosyalar (${files.length})`], ['deliveries', `Teslimat (${deliveries.length})`]] as const).map(
          ([key, title]) => (
            <button key={key} type="button" role="tab" aria-selected={tab === key} className={tab === key ? 'tab tab-active' : 'tab'}
              onClick={() => setTab(key)}>
              {title}
            </button>
          ),
        )}
      </div>

      {tab === 'info' && (
        <div className="stack">
          <Card title="İletişim Bilgileri">
            {editing ? (
              <ProjectEditForm value={edit} onChange={setEdit} />
            ) : (
              <div className="stack small">
                <div className="row gap-sm">
                  <span>{wedding.email_primary}</span>
                  {wedding.email_primary === PLACEHOLDER_EMAIL && <Badge variant="outline">Eksik</Badge>}
                </div>
                <div>{wedding.phone_primary}</div>
                {wedding.email_secondary && <div>İkincil e-posta: {wedding.email_secondary}</div>}
                {wedding.phone_secondary && <div>İkincil telefon: {wedding.phone_secondary}</div>}
              </div>
            )}
          </Card>
          <Card title="Bağlı Klasörler">
            <div className="stack">
              {folders.length === 0 ? (
                <p className="muted small">Henüz klasör bağlanmadı.</p>
              ) : (
                folders.map((f) => (
                  <div key={f.id} className="folder-box" data-testid="folder">
                    <div className="row gap-sm">
                      <IconFolder size={14} />
                      <span className="bold small">{f.label || 'Klasör'}</span>
                      {f.accessible ? <Badge variant="success">Bağlı</Badge> : <Badge variant="destructive">Erişilemiyor</Badge>}
                    </div>
                    <div className="muted small path-text">{f.path}</div>
                  </div>
                ))
              )}
              <div>
                <Button variant="outline" onClick={() => void addFolder()}>Klasör Ekle</Button>
              </div>
            </div>
          </Card>
          <Card title="contact.json">
            <div className="stack">
              <p className="muted small">
                {contactFileSentence(labels)} <code>{contactFile}</code> olarak yazar. Sonraki klasör taramasında iletişim bilgileri otomatik okunur.
              </p>
              <pre className="json-preview" data-testid="contact-preview">{JSON.stringify(contactJsonPreview(wedding, preset), null, 2)}</pre>
              <div>
                <Button variant="outline" disabled={writing || folders.length === 0} onClick={() => void writeContact()}>
                  {writing ? 'Kaydediliyor...' : 'Klasöre Kaydet'}
                </Button>
              </div>
            </div>
          </Card>
          <CustomerShareCard weddingId={wedding.id} downloadLink={downloadLinkOf(deliveries)} />
        </div>
      )}

      {tab === 'files' && (
        files.length === 0 ? (
          <p className="muted">Dosya bulunamadı. Klasör bağlayıp "Şimdi Tara" butonuna basın.</p>
        ) : (
          <FileGrid files={files} onRemove={removeFile} />
        )
      )}

      {tab === 'deliveries' && (
        <DeliveryList deliveries={deliveries} renewing={renewing} resending={resending} actions={deliveryActions} />
      )}

      {sendOpen && (
        <SendConfirmDialog weddingId={wedding.id} sending={sending} onSend={(ids) => void send(ids)} onClose={() => setSendOpen(false)} />
      )}
    </div>
  );
}
