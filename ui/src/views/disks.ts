// The disks page's pure rules: fill level, gauge colour, type labels and the scan texts.
import type { WorkspaceLabels } from '../lib/labels';
import type { DiskStatus, ScanResult } from '../lib/types';

/** Used share in whole percent, 0..100, or null when the counts are unknown. */
export function fillLevel(d: Pick<DiskStatus, 'total_bytes' | 'available_bytes'>): number | null {
  const total = d.total_bytes;
  const free = d.available_bytes;
  if (total == null || total === 0 || free == null) return null;
  return Math.min(100, Math.max(0, Math.round(((total - free) / total) * 100)));
}

export const MUTED = 'var(--color-muted-foreground)';

export function gaugeColor(d: Pick<DiskStatus, 'accessible' | 'total_bytes' | 'available_bytes'>): string {
  if (!d.accessible) return '#ef4444';
  const level = fillLevel(d);
  if (level === null) return MUTED;
  if (level >= 90) return '#ef4444';
  if (level >= 75) return '#f59e0b';
  return '#10b981';
}

export function diskTypeLabel(type: string, labels: Pick<WorkspaceLabels, 'project'>): string {
  if (type === 'volume') return 'Sürücü';
  if (type === 'watched_root') return 'İzlenen';
  if (type === 'wedding_folder') return labels.project;
  return type;
}

export const scanSummary = (r: ScanResult, l: Pick<WorkspaceLabels, 'projectsLower'>) =>
  `${r.discovered} yeni ${l.projectsLower} keşfedildi, ${r.updated} klasör güncellendi (${r.folders_scanned} klasör tarandı, ${r.skipped} atlandı).`;

/** The error text of a scan that found folders but accepted none. */
export const skippedNote = (r: ScanResult) =>
  r.discovered === 0 && r.updated === 0 && r.skipped > 0
    ? `${r.skipped} klasör atlandı. Klasör adı örneği: «2026_05_01 Proje Adı» veya içinde görsel/video / contact.json olmalı.`
    : null;

export const LOAD_ERROR =
  "Disk bilgileri yüklenemedi. Velmora'nın masaüstü programı olarak açık olduğundan emin olun.";

export const GAUGE_SIZE = 76;
export const gaugeStroke = (size: number) => Math.max(4, Math.round(size * 0.08));
