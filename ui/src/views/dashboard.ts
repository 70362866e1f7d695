// The figures of the start page, worked out from the core's answers.
import { formatFileSize, projectLabel } from '../lib/format';
import type { WorkspaceKind, WorkspaceLabels } from '../lib/labels';
import type { DashboardStats, MessageSession, Wedding } from '../lib/types';

/** The session states that count as a customer waiting for an answer (as the core counts them). */
export const WAITING_STATES = new Set(['VERIFIED', 'OTP_PENDING', 'WEDDING_SEARCH', 'CONTACT_VERIFY', 'WEDDING_CONFIRMED']);

export interface FigureCard {
  title: string;
  value: string;
  lines: string[];
  text: string;
  hint: string;
  link: string;
  tone: 'violet' | 'emerald' | 'sky' | 'amber';
}

export function dashboardCards(
  stats: DashboardStats,
  projects: Wedding[],
  labels: WorkspaceLabels,
  kind: WorkspaceKind,
): FigureCard[] {
  const pending = stats.pending_messages ?? 0;
  const ready = stats.ready_weddings ?? 0;
  const today = stats.delivered_today ?? 0;
  const sessions = stats.recent_sessions ?? [];
  const projectsHint = `${labels.projects} sayfasına git`;
  return [
    {
      title: 'Bekleyen Mesaj',
      value: String(pending),
      lines: sessions.filter((s) => WAITING_STATES.has(s.state)).slice(0, 3).map((s) => s.sender_id),
      text: pending === 0 ? 'Bekleyen mesaj yok' : 'Mesajlar sayfasına git',
      hint: 'Mesajlar sayfasına git',
      link: '/messages',
      tone: 'violet',
    },
    {
      title: labels.readyProject,
      value: String(ready),
      lines: projects
        .filter((w) => w.status === 'ready')
        .slice(0, 3)
        .map((w) => projectLabel(w.bride_name, w.groom_name, w.venue, kind)),
      text: ready === 0 ? `Hazır ${labels.projectsLower} yok` : projectsHint,
      hint: projectsHint,
      link: '/weddings',
      tone: 'emerald',
    },
    {
      title: 'Bugün Gönderilen',
      value: String(today),
      lines: (stats.delivered_today_labels ?? []).slice(0, 3),
      text: today === 0 ? 'Bugün müşteriye teslimat yok' : 'Panelden manuel gönderimler sayılmaz',
      hint: 'Müşteri doğrulamasıyla gönderilenler',
      link: '/messages',
      tone: 'sky',
    },
    {
      title: 'Toplam Depolama',
      value: formatFileSize(Math.round((stats.total_size_gb ?? 0) * 1073741824)),
      lines: [],
      text: 'Diskler sayfasına git',
      hint: 'Diskler sayfasına git',
      link: '/disks',
      tone: 'amber',
    },
  ];
}

/** The figures without one conversation: it leaves the list and the waiting count. */
export function withoutSession(stats: DashboardStats, session: MessageSession): DashboardStats {
  const waiting = WAITING_STATES.has(session.state);
  return {
    ...stats,
    recent_sessions: (stats.recent_sessions ?? []).filter((s) => s.id !== session.id),
    pending_messages: Math.max(0, (stats.pending_messages ?? 0) - (waiting ? 1 : 0)),
  };
}

export const VISIBLE_MESSAGES = 4;
