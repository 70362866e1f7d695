// The reports page: counts of the four report kinds and their export as Excel or PDF at a
// path the user picks. Loaded when opened and on "Yenile"; no timer.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { IconChart, IconHeart, IconRefresh, IconSend, Spinner } from '../components/icons';
import { IconDoc, IconHistory, IconSheet, IconShield } from '../components/pageIcons';
import { useToast } from '../components/toast';
import { Button, Card } from '../components/ui';
import { useWorkspace } from '../components/workspace';
import { useAlive } from '../lib/alive';
import { api } from '../lib/api';
import { messageOf } from '../lib/bridge';
import { saveDialog } from '../lib/dialogs';
import { exportToast, reportFileName, reportFilter, reportKinds, rowsToExport, type ReportFormat, type ReportId, type ReportKind } from '../lib/reports';
import './pages.css';

const ICONS: Record<ReportId, ReactNode> = {
  weddings: <IconHeart />, deliveries: <IconSend />, activity: <IconHistory />, audit: <IconShield />,
};
const NO_COUNTS: Record<ReportId, number> = { weddings: 0, deliveries: 0, activity: 0, audit: 0 };

export function ReportsView() {
  const { labels } = useWorkspace();
  const toast = useToast();
  const [counts, setCounts] = useState(NO_COUNTS);
  const [loading, setLoading] = useState(true);
  const [running, setRunning] = useState<{ id: ReportId; format: ReportFormat } | null>(null);
  const alive = useAlive();

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [w, d, a, u] = await Promise.all([api.listWeddings(), api.listDeliveries(), api.listActivity(5000), api.listAudit(5000)]);
      if (alive.current) setCounts({ weddings: w.length, deliveries: d.length, activity: a.length, audit: u.length });
    } catch (e) {
      console.error('Rapor sayıları yüklenemedi', e);
    } finally {
      if (alive.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const exportReport = async (kind: ReportKind, format: ReportFormat) => {
    const path = await saveDialog({ defaultPath: reportFileName(kind.prefix, format, new Date()), filters: [reportFilter(format)] })
      .catch((e: unknown) => void toast.error(messageOf(e)));
    if (!path) return;
    const marker = { id: kind.id, format };
    setRunning(marker);
    try {
      const result = await (format === 'excel' ? api.exportReportExcel : api.exportReportPdf)(kind.id, path);
      toast.success(exportToast(kind.title, result.rowCount, format));
    } catch (e) {
      toast.error(messageOf(e));
    } finally {
      // One marker for the page: the end of any export clears it.
      if (alive.current) setRunning(null);
    }
  };

  const kinds = reportKinds(labels);
  return (
    <div className="page">
      <div className="head-row">
        <div>
          <h1 className="page-title row gap-sm"><IconChart size={28} />Raporlar</h1>
          <p className="page-subtitle">Verileri Excel (.xlsx) veya PDF (.pdf) olarak dışa aktarın</p>
        </div>
        <Button variant="outline" disabled={loading} onClick={() => void load()}>
          <span className={loading ? 'spin row' : 'row'}><IconRefresh /></span> Yenile
        </Button>
      </div>
      <div className="four-grid">
        {kinds.map((k) => (
          <Card key={k.id} data-count={k.id}>
            <div className="muted small">{k.title}</div>
            <div className="count-value">{loading ? '…' : counts[k.id]}</div>
            <div className="muted small">kayıt</div>
          </Card>
        ))}
      </div>
      <div className="two-grid">
        {kinds.map((k) => {
          const off = loading || counts[k.id] === 0 || running?.id === k.id;
          const turning = (format: ReportFormat) => running?.id === k.id && running.format === format;
          return (
            <Card key={k.id} className="report-card" aria-label={k.title}>
              <div className="row gap top">
                <span className="log-tile">{ICONS[k.id]}</span>
                <div className="stack-tight">
                  <div className="bold">{k.title}</div>
                  <div className="muted small">{k.description}</div>
                </div>
              </div>
              <div className="report-foot">
                <span className="muted small">{loading ? 'Yükleniyor…' : rowsToExport(counts[k.id])}</span>
                <div className="row gap-sm">
                  <Button variant="outline" size="sm" disabled={off} onClick={() => void exportReport(k, 'excel')}>
                    {turning('excel') ? <Spinner size={14} /> : <IconSheet size={14} />} Excel
                  </Button>
                  <Button size="sm" disabled={off} onClick={() => void exportReport(k, 'pdf')}>
                    {turning('pdf') ? <Spinner size={14} /> : <IconDoc size={14} />} PDF
                  </Button>
                </div>
              </div>
            </Card>
          );
        })}
      </div>
      <Card className="dashed">
        <div className="row gap top small muted">
          <IconSheet />
          <p>
            Raporlar yalnızca uygulama veritabanındaki kayıtları içerir. Fotoğraf dosyaları dışa aktarılmaz. Excel tüm sütunları
            içerir; PDF özet tablo formatındadır. Düzenli yedek için <b>Ayarlar → Yedekleme</b> bölümünü kullanın.
          </p>
        </div>
      </Card>
    </div>
  );
}
