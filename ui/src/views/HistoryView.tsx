// The history page: recent deliveries and the activity log, and the KVKK audit log on a
// second tab. Loaded when opened and on "Yenile"; no timer.
import { useCallback, useEffect, useState } from 'react';
import { IconRefresh } from '../components/icons';
import { IconShield } from '../components/pageIcons';
import { Badge, Button, Card } from '../components/ui';
import { useWorkspace } from '../components/workspace';
import { useAlive } from '../lib/alive';
import { api } from '../lib/api';
import { emptyAuditText } from '../lib/labels';
import { activityLabel, auditLabel, deliverySizeLine, downloadLine, expiryLine, historyFigures, timeText } from '../lib/reports';
import { navigate } from '../lib/router';
import type { ActivityEntry, AuditEntry, Delivery } from '../lib/types';
import { LogIconOf } from './logIcons';
import './pages.css';

const ProjectLink = ({ id, children }: { id: string; children: string }) => (
  <a href={`#/weddings/${encodeURIComponent(id)}`} onClick={(e) => { e.preventDefault(); navigate(`/weddings/${encodeURIComponent(id)}`); }}>
    {children}
  </a>
);

export function HistoryView() {
  const { labels } = useWorkspace();
  const [activity, setActivity] = useState<ActivityEntry[]>([]);
  const [audit, setAudit] = useState<AuditEntry[]>([]);
  const [deliveries, setDeliveries] = useState<Delivery[]>([]);
  const [loading, setLoading] = useState(true);
  const [tab, setTab] = useState<'overview' | 'audit'>('overview');
  const alive = useAlive();

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [a, d, u] = await Promise.all([api.listActivity(150), api.listDeliveries(), api.listAudit(200)]);
      if (!alive.current) return;
      setActivity(a);
      setDeliveries(d);
      setAudit(u);
    } catch (e) {
      console.error('Geçmiş yüklenemedi', e);
    } finally {
      if (alive.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const figures = historyFigures(deliveries);
  return (
    <div className="page">
      <div className="head-row">
        <div>
          <h1 className="page-title">Geçmiş</h1>
          <p className="page-subtitle">Teslimatlar, indirmeler ve KVKK denetim kayıtları</p>
        </div>
        <div className="tab-buttons">
          <Button variant={tab === 'overview' ? 'default' : 'outline'} aria-pressed={tab === 'overview'} onClick={() => setTab('overview')}>Özet</Button>
          <Button variant={tab === 'audit' ? 'default' : 'outline'} aria-pressed={tab === 'audit'} onClick={() => setTab('audit')}>KVKK Denetim</Button>
          <Button variant="outline" onClick={() => void load()}><IconRefresh /> Yenile</Button>
        </div>
      </div>
      {tab === 'overview' ? (
        <>
          <div className="three-grid">
            <Card><div className="muted small">Toplam teslimat</div><div className="count-value" data-figure="total">{figures.total}</div></Card>
            <Card><div className="muted small">İndirilen</div><div className="count-value text-success" data-figure="downloaded">{figures.downloaded}</div></Card>
            <Card><div className="muted small">Bekleyen indirme</div><div className="count-value text-warning" data-figure="waiting">{figures.waiting}</div></Card>
          </div>
          <div className="two-grid">
            <Card title="Son Teslimatlar">
              <div className="scroll-480 log-list" aria-label="Son Teslimatlar">
                {loading ? <p className="muted small">Yükleniyor...</p> : deliveries.length === 0 ? <p className="muted small">Henüz teslimat yok.</p> :
                  deliveries.slice(0, 30).map((d) => {
                    const download = downloadLine(d);
                    const expiry = expiryLine(d);
                    return (
                      <div key={d.id} className="log-box delivery-box">
                        <div className="stack-tight min0" style={{ flex: 1 }}>
                          <div className="row between gap-sm">
                            <ProjectLink id={d.wedding_id}>{`${labels.project} detayı →`}</ProjectLink>
                            {d.downloaded_at ? <Badge variant="success">İndirildi</Badge> : <Badge variant="warning">Bekliyor</Badge>}
                          </div>
                          <div className="muted small">{deliverySizeLine(d)}</div>
                          {download && <div className="small text-success">{download}</div>}
                          {expiry && <div className="small text-warning">{expiry}</div>}
                        </div>
                      </div>
                    );
                  })}
              </div>
            </Card>
            <Card title="Aktivite Günlüğü">
              <div className="scroll-480 log-list" aria-label="Aktivite Günlüğü">
                {loading ? <p className="muted small">Yükleniyor...</p> : activity.length === 0 ? <p className="muted small">Henüz aktivite kaydı yok.</p> :
                  activity.map((a) => {
                    const { label, icon } = activityLabel(a.event_type);
                    return (
                      <div key={a.id} className="log-box activity-box">
                        <LogIconOf name={icon} />
                        <div className="stack-tight min0">
                          <div className="bold">{label}</div>
                          {a.wedding_label && <div className="text-primary">{a.wedding_label}</div>}
                          <div>{a.message}</div>
                          <div className="muted small">{timeText(a.created_at)}</div>
                        </div>
                      </div>
                    );
                  })}
              </div>
            </Card>
          </div>
        </>
      ) : (
        <Card title={<span className="row gap-sm"><IconShield />KVKK Denetim Günlüğü</span>}>
          <p className="muted small">Kişisel veri işleme, teslimat ve iletişim dışa aktarma kayıtları</p>
          <div className="scroll-640 log-list" aria-label="KVKK Denetim Günlüğü" style={{ marginTop: 12 }}>
            {loading ? <p className="muted small">Yükleniyor...</p> : audit.length === 0 ? <p className="muted small">{emptyAuditText(labels)}</p> :
              audit.map((a) => {
                const { label, icon } = auditLabel(a.action, labels.project);
                return (
                  <div key={a.id} className="log-box audit-box">
                    <LogIconOf name={icon} />
                    <div className="stack-tight min0">
                      <div className="row gap-sm"><span className="bold">{label}</span><Badge variant="outline">{a.actor}</Badge></div>
                      {a.wedding_label && (a.wedding_id ? <ProjectLink id={a.wedding_id}>{a.wedding_label}</ProjectLink> : <div>{a.wedding_label}</div>)}
                      <div>{a.details}</div>
                      <div className="muted small">{timeText(a.created_at)}</div>
                    </div>
                  </div>
                );
              })}
          </div>
        </Card>
      )}
    </div>
  );
}
