// The wording of the history and reports pages: event and action labels with their icon
// names, the report kinds, suggested file names and the delivery lines.
import { activityEvents, auditActions } from './contract.json';
import { formatFileSize } from './format';
import type { WorkspaceLabels } from './labels';
import { utcDate } from './settings';
import type { Delivery } from './types';

export type LogIcon = 'history' | 'download' | 'link' | 'mail' | 'braces' | 'userPlus' | 'edit' | 'trash' | 'send' | 'shield';

const ACTIVITY: Record<string, [string, LogIcon]> = {
  delivery_sent: [activityEvents.delivery_sent, 'history'],
  delivery_downloaded: [activityEvents.delivery_downloaded, 'download'],
  link_refreshed: [activityEvents.link_refreshed, 'link'],
  reminder_sent: [activityEvents.reminder_sent, 'mail'],
  contact_json_saved: [activityEvents.contact_json_saved, 'braces'],
};

export function activityLabel(eventType: string): { label: string; icon: LogIcon } {
  const known = Object.hasOwn(ACTIVITY, eventType) ? ACTIVITY[eventType] : undefined;
  return known ? { label: known[0], icon: known[1] } : { label: eventType, icon: 'history' };
}

const AUDIT_ICONS: [string, LogIcon][] = [
  ['wedding.create', 'userPlus'],
  ['wedding.update', 'edit'],
  ['wedding.delete', 'trash'],
  ['delivery.send', 'send'],
  ['delivery.download', 'download'],
  ['contact.', 'braces'],
  ['reminder.', 'mail'],
];

/** The core's label of an action, the three about a project worded with the kind's noun. */
export function auditLabel(action: string, project: string): { label: string; icon: LogIcon } {
  const labels: Record<string, string> = {
    ...auditActions,
    'wedding.create': `${project} kaydı oluşturuldu`,
    'wedding.update': `${project} bilgileri güncellendi`,
    'wedding.delete': `${project} kaydı silindi`,
  };
  const icon = AUDIT_ICONS.find(([start]) => action.startsWith(start))?.[1] ?? 'shield';
  return { label: Object.hasOwn(labels, action) ? labels[action] : action, icon };
}

export type ReportId = 'weddings' | 'deliveries' | 'activity' | 'audit';
export type ReportFormat = 'excel' | 'pdf';

export interface ReportKind {
  id: ReportId;
  title: string;
  description: string;
  prefix: string;
}

export const reportKinds = (labels: WorkspaceLabels): ReportKind[] => [
  { id: 'weddings', title: labels.reportProjectsTitle, description: labels.reportProjectsDesc, prefix: 'projeler' },
  { id: 'deliveries', title: 'Teslimatlar', description: 'Gönderilen paketler, indirme sayısı, link süreleri ve e-posta durumu.', prefix: 'teslimatlar' },
  { id: 'activity', title: 'Aktivite Günlüğü', description: 'Sistem olayları — gönderim, indirme, hatırlatma ve link yenileme.', prefix: 'aktivite' },
  { id: 'audit', title: 'KVKK Denetim', description: 'Yasal denetim kayıtları — kim, ne zaman, hangi işlemi yaptı.', prefix: 'kvkk-denetim' },
];

export const reportFileName = (prefix: string, format: ReportFormat, now: Date) =>
  `velmora-${prefix}-${utcDate(now)}.${format === 'excel' ? 'xlsx' : 'pdf'}`;

export const reportFilter = (format: ReportFormat) =>
  format === 'excel' ? { name: 'Excel', extensions: ['xlsx'] } : { name: 'PDF', extensions: ['pdf'] };

export const exportToast = (title: string, rowCount: number, format: ReportFormat) =>
  `${title}: ${rowCount} satır ${format === 'excel' ? 'Excel' : 'PDF'}'e aktarıldı`;

export const rowsToExport = (count: number) => `${count} satır dışa aktarılacak`;

/** The webview's Turkish local date and time of a stored time; an unreadable one stays as it is. */
export function timeText(value: string | null | undefined): string {
  if (!value) return '';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : date.toLocaleString('tr-TR');
}

export function historyFigures(deliveries: Delivery[]) {
  return {
    total: deliveries.length,
    downloaded: deliveries.filter((d) => !!d.downloaded_at).length,
    waiting: deliveries.filter((d) => d.status === 'sent' && !d.downloaded_at).length,
  };
}

export const deliverySizeLine = (d: Delivery) =>
  `${timeText(d.created_at)} · ${d.file_count ?? 0} dosya · ${formatFileSize(d.zip_size ?? 0)}`;

export function downloadLine(d: Delivery): string | null {
  if (!d.downloaded_at) return null;
  const count = typeof d.download_count === 'number' && d.download_count > 1 ? ` (${d.download_count} kez)` : '';
  return `İndirme: ${timeText(d.downloaded_at as string)}${count}`;
}

export function expiryLine(d: Delivery): string | null {
  if (d.downloaded_at || !d.link_expires_at) return null;
  return `Link bitiş: ${timeText(d.link_expires_at as string)}${d.reminder_sent_at ? ' · Hatırlatma gönderildi' : ''}`;
}
