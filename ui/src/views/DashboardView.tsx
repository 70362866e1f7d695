// The start page: four figure cards and the latest customer conversations.
import { useCallback, useEffect, useState } from 'react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { IconArrowRight, IconChevronDown, IconChevronUp, IconDisk, IconHeart, IconMessage, IconSend, IconTrash } from '../components/icons';
import { Badge, Card } from '../components/ui';
import { useUndoableDeletion } from '../components/undoableDeletion';
import { useWorkspace } from '../components/workspace';
import { useAlive } from '../lib/alive';
import { api } from '../lib/api';
import { channelLabel } from '../lib/channels';
import { statusBadge } from '../lib/format';
import { navigate } from '../lib/router';
import type { DashboardStats, MessageSession, Wedding } from '../lib/types';
import { UNDO_HINT } from '../lib/undo';
import { dashboardCards, withoutSession, type FigureCard } from './dashboard';
import { SessionThread } from './SessionThread';

export const DASHBOARD_REFRESH_MS = 30_000;

const CARD_ICONS = [IconMessage, IconHeart, IconSend, IconDisk];

function FigureCardView({ card, index, loaded }: { card: FigureCard; index: number; loaded: boolean }) {
  const Icon = CARD_ICONS[index];
  return (
    <a
      href={'#' + card.link}
      className="figure-card"
      data-testid="figure-card"
      onClick={(e) => {
        e.preventDefault();
        navigate(card.link);
      }}
    >
      <div className={`figure-head hue-${card.tone}`}>
        <Icon />
        <span>{card.title}</span>
      </div>
      <div className="figure-body">
        {loaded ? <div className="figure-value">{card.value}</div> : <div className="figure-value skeleton" />}
        {loaded &&
          (card.lines.length > 0 ? (
            <ul className="figure-lines">
              {card.lines.map((line, i) => (
                <li key={i}>{line}</li>
              ))}
            </ul>
          ) : (
            <div className="figure-text">{card.text}</div>
          ))}
      </div>
      <div className="figure-hint">
        {card.hint} <IconArrowRight size={14} />
      </div>
    </a>
  );
}

export function DashboardView() {
  const { labels, preset } = useWorkspace();
  const { remove } = useUndoableDeletion();
  const [stats, setStats] = useState<DashboardStats | null>(null);
  const [projects, setProjects] = useState<Wedding[]>([]);
  const [openId, setOpenId] = useState<string | null>(null);
  const [toDelete, setToDelete] = useState<MessageSession | null>(null);
  const alive = useAlive();

  const load = useCallback(async () => {
    try {
      const [figures, list] = await Promise.all([api.getDashboardStats(), api.listWeddings()]);
      if (!alive.current) return;
      setStats(figures);
      setProjects(list);
    } catch (e) {
      console.error('Dashboard yüklenemedi', e);
    }
  }, []);

  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), DASHBOARD_REFRESH_MS);
    return () => {
      clearInterval(timer);
    };
  }, [load]);

  const deleteConversation = (session: MessageSession) => {
    setToDelete(null);
    const kept = stats;
    const wasOpen = openId === session.id;
    remove({
      id: session.id,
      message: `"${session.sender_id}" konuşması silindi.`,
      hide: () => {
        setStats((s) => (s ? withoutSession(s, session) : s));
        if (wasOpen) setOpenId(null);
      },
      restore: () => {
        setStats(kept);
        if (wasOpen) setOpenId(session.id);
      },
      commit: async () => {
        await api.deleteSession(session.id);
        await load();
      },
    });
  };

  const cards = dashboardCards(stats ?? {}, projects, labels, preset);
  const sessions = stats?.recent_sessions ?? [];

  return (
    <div className="page">
      <h1 className="page-title">Dashboard</h1>
      <p className="page-subtitle">{labels.dashboardSubtitle}</p>

      <div className="figure-grid">
        {cards.map((card, i) => (
          <FigureCardView key={i} card={card} index={i} loaded={stats !== null} />
        ))}
      </div>

      <Card title="Son Mesajlar" className="recent-card">
        {stats === null ? (
          <div className="stack">
            <div className="skeleton skeleton-row" />
            <div className="skeleton skeleton-row" />
            <div className="skeleton skeleton-row" />
          </div>
        ) : sessions.length === 0 ? (
          <p className="muted">Henüz mesaj yok. Müşteriler e-posta veya WhatsApp ile yazdığında burada görünecek.</p>
        ) : (
          <div className="stack">
            {sessions.map((s) => {
              const open = openId === s.id;
              const badge = statusBadge(s.state);
              return (
                <div key={s.id} className="session-box" data-testid="session-box">
                  <div className="session-row" role="button" tabIndex={0} aria-expanded={open}
                    onClick={() => setOpenId(open ? null : s.id)}
                    onKeyDown={(e) => e.key === 'Enter' && setOpenId(open ? null : s.id)}>
                    {open ? <IconChevronUp /> : <IconChevronDown />}
                    <Badge variant="outline">{channelLabel(s.channel)}</Badge>
                    <div className="session-who">
                      <div className="session-sender">{s.sender_id}</div>
                      <div className="muted small">{s.wedding_label || labels.matchingProject}</div>
                    </div>
                    <Badge variant={badge.variant}>{badge.label}</Badge>
                    <button type="button" className="icon-button danger" aria-label="Konuşmayı sil"
                      onClick={(e) => {
                        e.stopPropagation();
                        setToDelete(s);
                      }}>
                      <IconTrash />
                    </button>
                  </div>
                  {open && <SessionThread sessionId={s.id} />}
                </div>
              );
            })}
          </div>
        )}
      </Card>

      <ConfirmDialog
        open={toDelete !== null}
        title="Konuşmayı sil"
        description={toDelete ? `"${toDelete.sender_id}" konuşması ve tüm mesajları silinecek.\n\n${UNDO_HINT}` : ''}
        confirmLabel="Sil"
        cancelLabel="Vazgeç"
        onConfirm={() => toDelete && deleteConversation(toDelete)}
        onCancel={() => setToDelete(null)}
      />
    </div>
  );
}
