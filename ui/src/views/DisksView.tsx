// Where the archive lives: the drives with their fill gauges, the project folders found
// under the watched roots, and the roots themselves (added, scanned again, removed).
import { useCallback, useEffect, useRef, useState } from 'react';
import { ContactWizard, missingContactAmong } from '../components/ContactWizard';
import { IconFolder, IconPlus, IconRefresh, IconTrash } from '../components/icons';
import { useToast } from '../components/toast';
import { Badge, Button, Card } from '../components/ui';
import { useWorkspace } from '../components/workspace';
import { useAlive } from '../lib/alive';
import { api } from '../lib/api';
import { messageOf } from '../lib/bridge';
import { confirmNative, pickPath } from '../lib/dialogs';
import { formatFileSize } from '../lib/format';
import { navigate } from '../lib/router';
import type { DiskStatus, ScanResult, WatchedRoot, Wedding } from '../lib/types';
import { diskTypeLabel, fillLevel, GAUGE_SIZE, gaugeColor, gaugeStroke, LOAD_ERROR, scanSummary, skippedNote } from './disks';
import { localDateTime } from './detail';
import './views.css';

export function Gauge({ disk, size = GAUGE_SIZE }: { disk: DiskStatus; size?: number }) {
  const level = fillLevel(disk);
  const stroke = gaugeStroke(size);
  const r = (size - stroke) / 2;
  const circumference = 2 * Math.PI * r;
  const shown = disk.accessible && level !== null ? level : 100;
  return (
    <div className="gauge" style={{ width: size, height: size }} data-testid="gauge" data-colour={gaugeColor(disk)}>
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="var(--color-border)" strokeWidth={stroke} />
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke={gaugeColor(disk)} strokeWidth={stroke}
          strokeLinecap="round" strokeDasharray={circumference} strokeDashoffset={circumference * (1 - shown / 100)}
          transform={`rotate(-90 ${size / 2} ${size / 2})`} className="gauge-arc" />
      </svg>
      <span className="gauge-text">{level === null ? '—' : `${level}%`}</span>
    </div>
  );
}

function VolumeTile({ disk }: { disk: DiskStatus }) {
  const known = disk.total_bytes != null && disk.available_bytes != null;
  return (
    <div className={disk.accessible ? 'volume-tile' : 'volume-tile volume-off'} data-testid="volume">
      <Gauge disk={disk} />
      <div className="min0 stack-tight">
        <div className="bold">{disk.label || 'Disk'}</div>
        <div className="muted small path-text">{disk.path}</div>
        <div>{disk.accessible ? <Badge variant="success">Bağlı</Badge> : <Badge variant="warning">Erişilemiyor</Badge>}</div>
        {known ? (
          <div className="small">{formatFileSize(disk.total_bytes! - disk.available_bytes!)} / {formatFileSize(disk.total_bytes!)}</div>
        ) : (
          disk.accessible && <div className="muted small">Kapasite bilgisi alınamadı</div>
        )}
      </div>
    </div>
  );
}

export function DisksView() {
  const { labels } = useWorkspace();
  const toast = useToast();
  const [entries, setEntries] = useState<DiskStatus[]>([]);
  const [roots, setRoots] = useState<WatchedRoot[]>([]);
  const [scan, setScan] = useState<ScanResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [adding, setAdding] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [wizard, setWizard] = useState<Wedding[] | null>(null);
  const live = useAlive();
  const drawnAt = useRef(new Date().toISOString());

  const reload = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const [disks, watched] = await Promise.all([api.getDiskStatus(), api.listWatchedRoots()]);
      if (!live.current) return;
      setEntries(disks);
      setRoots(watched);
    } catch (e) {
      console.error('Disk bilgileri yüklenemedi', e);
      if (live.current) setError(LOAD_ERROR);
    } finally {
      if (live.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  // `known`: the projects that existed before a root was added. Adding a root imports it
  // already, so the scan after it finds nothing new; the projects that appeared meanwhile
  // are offered to the wizard all the same.
  const offerWizard = async (result: ScanResult, known?: Set<string>) => {
    try {
      const list = known
        ? (await api.listWeddingsMissingContact()).filter((w) => !known.has(w.id) || result.discovered_ids?.includes(w.id))
        : await missingContactAmong(result.discovered_ids ?? []);
      if (live.current && list.length > 0) setWizard(list);
    } catch (e) {
      console.error('İletişim listesi alınamadı', e);
    }
  };

  const runScan = async (known?: Set<string>) => {
    const result = await api.discoverWeddingsFromFolders();
    if (!live.current) return;
    setScan(result);
    const note = skippedNote(result);
    await reload();
    if (note && live.current) setError(note);
    await offerWizard(result, known);
  };

  const add = async () => {
    setAdding(true);
    setError(null);
    try {
      const path = await pickPath({ directory: true, multiple: false, title: 'İzlenecek klasörü seçin' });
      if (!path) return;
      const known = new Set((await api.listWeddings()).map((w) => w.id));
      await api.addWatchedRoot(path);
      await runScan(known);
    } catch (e) {
      console.error('Klasör eklenemedi', e);
      if (live.current) setError(`Klasör eklenemedi: ${messageOf(e)}`);
    } finally {
      if (live.current) setAdding(false);
    }
  };

  const rescan = async () => {
    setScanning(true);
    setError(null);
    try {
      await runScan();
    } catch (e) {
      console.error('Klasör taraması başarısız', e);
      if (live.current) setError(`Klasör taraması başarısız: ${messageOf(e)}`);
    } finally {
      if (live.current) setScanning(false);
    }
  };

  const removeRoot = async (root: { id: string; path: string }) => {
    try {
      const yes = await confirmNative(
        `«${root.path}» izlemesi kaldırılsın mı?\n\nBu klasör altından keşfedilen ${labels.projectsLower} kayıtları Projeler listesinden de silinir. Dosyalar diskten silinmez.`,
        { title: 'İzlemeyi kaldır', kind: 'warning', okLabel: 'Kaldır', cancelLabel: 'İptal' },
      );
      if (!yes) return;
      const result = await api.removeWatchedRoot(root.id);
      toast.success(result.removed_projects > 0
        ? `${result.removed_projects} ${labels.projectsLower} kaydı listeden kaldırıldı.`
        : 'İzlenen klasör kaldırıldı.');
      await reload();
    } catch (e) {
      if (live.current) setError(`Klasör kaldırılamadı: ${messageOf(e)}`);
    }
  };

  const volumes = entries.filter((e) => e.disk_type === 'volume');
  const folders = entries.filter((e) => e.disk_type === 'wedding_folder');
  const rootEntries = entries.filter((e) => e.disk_type === 'watched_root');
  const rootRows: { id: string | null; path: string; added_at: string }[] = roots.length > 0
    ? roots
    : rootEntries.map((e) => ({ id: e.id, path: e.path, added_at: drawnAt.current }));
  const reachable = (path: string) => rootEntries.find((e) => e.path === path)?.accessible ?? true;

  return (
    <div className="page">
      <div className="row between top wrap gap">
        <div>
          <h1 className="page-title">Diskler</h1>
          <p className="page-subtitle">Ana arşiv klasörünüzü ekleyin — {labels.projectsLower} otomatik keşfedilir</p>
        </div>
        <div className="row gap-sm">
          <Button variant="outline" disabled={scanning || loading} onClick={() => void rescan()}>
            <IconRefresh className={scanning ? 'spin' : undefined} /> {scanning ? 'Taranıyor...' : 'Klasörleri Tara'}
          </Button>
          <Button variant="outline" disabled={loading} onClick={() => void reload()}>
            <IconRefresh className={loading ? 'spin' : undefined} /> Yenile
          </Button>
        </div>
      </div>

      {scan && <div className="box-success" data-testid="scan-result">{scanSummary(scan, labels)}</div>}
      {error && <div className="box-destructive" data-testid="disk-error">{error}</div>}

      <Card title="Disk durumu">
        <p className="muted small card-lead">Yuvarlak göstergeler doluluk oranını gösterir</p>
        {loading ? (
          <div className="volume-grid">{[0, 1, 2, 3].map((i) => <div key={i} className="skeleton volume-skeleton" />)}</div>
        ) : volumes.length === 0 ? (
          <p className="muted small">
            Bağlı sürücü bulunamadı. <a href="#/disks" onClick={(e) => { e.preventDefault(); navigate('/disks'); }}>Diskler sayfasına gidin</a>.
          </p>
        ) : (
          <div className="volume-grid">{volumes.map((v) => <VolumeTile key={v.path} disk={v} />)}</div>
        )}
      </Card>

      <h2 className="section-title">{labels.projects} Klasörleri</h2>
      {folders.length > 0 ? (
        <div className="folder-grid">
          {folders.map((f) => (
            <div key={f.id ?? f.path} className="card folder-card" data-testid="project-folder">
              <span className={f.accessible ? 'folder-sign folder-sign-ok' : 'folder-sign folder-sign-off'}><IconFolder /></span>
              <div className="min0 stack-tight">
                <div className="row gap-sm">
                  <span className="bold ellipsis">{f.label || `${labels.project} klasörü`}</span>
                  <Badge variant="outline">{diskTypeLabel(f.disk_type, labels)}</Badge>
                </div>
                <div className="muted small ellipsis" title={f.path}>{f.path}</div>
                <div>{f.accessible ? <Badge variant="success">Erişilebilir</Badge> : <Badge variant="destructive">Kopuk / Disk takılı değil</Badge>}</div>
              </div>
            </div>
          ))}
        </div>
      ) : (
        !loading && <p className="muted small">Henüz {labels.projectsLower} klasörü keşfedilmedi. Yukarıdan ana arşiv klasörünüzü ekleyin.</p>
      )}

      <Card>
        <div className="row between">
          <h3 className="card-title">İzlenen Kök Klasörler</h3>
          <Button disabled={adding} onClick={() => void add()}>
            <IconPlus /> {adding ? 'Ekleniyor...' : 'Klasör Ekle'}
          </Button>
        </div>
        <div className="stack root-list">
          {rootRows.length === 0 ? (
            <p className="muted small">
              Proje arşivinizin kök klasörünü ekleyin. Alt klasörlerden kayıtlar otomatik keşfedilir. Klasör içinde görsel/video olmalı veya{' '}
              <code>contact.json</code> / <code>.velmora.json</code> dosyası koyabilirsiniz. Örnek: <code>Villa_Modern_Musteri_Adi</code>.
            </p>
          ) : (
            rootRows.map((r) => (
              <div key={r.id ?? r.path} className="root-row" data-testid="root-row">
                <span className="ellipsis grow" title={r.path}>{r.path}</span>
                {reachable(r.path) ? <Badge variant="success">Bağlı</Badge> : <Badge variant="destructive">Kopuk</Badge>}
                <span className="muted small">{localDateTime(r.added_at)}</span>
                {r.id && (
                  <button type="button" className="icon-button danger" aria-label="İzlemeyi kaldır" title="İzlemeyi kaldır"
                    onClick={() => void removeRoot({ id: r.id!, path: r.path })}>
                    <IconTrash size={14} />
                  </button>
                )}
              </div>
            ))
          )}
        </div>
      </Card>

      <ContactWizard projects={wizard ?? []} open={wizard !== null} onClose={() => setWizard(null)} />
    </div>
  );
}
