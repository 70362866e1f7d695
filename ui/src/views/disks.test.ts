import { describe, expect, it } from 'vitest';
import { WORKSPACE_LABELS } from '../lib/labels';
import { diskTypeLabel, fillLevel, gaugeColor, gaugeStroke, MUTED, scanSummary, skippedNote } from './disks';

const GB = 1e9;
const disk = (accessible: boolean, total_bytes: number | null, available_bytes: number | null) =>
  ({ accessible, total_bytes, available_bytes });

describe('gauge', () => {
  it.each([
    ['no counts', disk(true, null, null), null, MUTED],
    ['total 0', disk(true, 0, 0), null, MUTED],
    ['free unknown', disk(true, 100 * GB, null), null, MUTED],
    ['empty', disk(true, 100 * GB, 100 * GB), 0, '#10b981'],
    ['74 %', disk(true, 100 * GB, 26 * GB), 74, '#10b981'],
    ['75 %', disk(true, 100 * GB, 25 * GB), 75, '#f59e0b'],
    ['80 %', disk(true, 100 * GB, 20 * GB), 80, '#f59e0b'],
    ['90 %', disk(true, 100 * GB, 10 * GB), 90, '#ef4444'],
    ['95 %', disk(true, 100 * GB, 5 * GB), 95, '#ef4444'],
    ['more free than total', disk(true, 100 * GB, 120 * GB), 0, '#10b981'],
    ['inaccessible', disk(false, 100 * GB, 50 * GB), 50, '#ef4444'],
    ['inaccessible, no counts', disk(false, null, null), null, '#ef4444'],
  ])('%s', (_name, d, level, colour) => {
    expect(fillLevel(d)).toBe(level);
    expect(gaugeColor(d)).toBe(colour);
  });
  it('stroke: the larger of 4 and 8 % of the size', () => {
    expect(gaugeStroke(76)).toBe(6);
    expect(gaugeStroke(30)).toBe(4);
  });
});

describe('texts', () => {
  it.each([
    ['volume', 'wedding', 'Sürücü'],
    ['watched_root', 'wedding', 'İzlenen'],
    ['wedding_folder', 'wedding', 'Düğün'],
    ['wedding_folder', 'real_estate', 'İlan'],
    ['network', 'wedding', 'network'],
  ] as const)('type %s in %s', (type, kind, label) => expect(diskTypeLabel(type, WORKSPACE_LABELS[kind])).toBe(label));

  it('scan summary and the skipped note', () => {
    const r = { discovered: 0, updated: 0, skipped: 3, folders_scanned: 5, discovered_ids: [] };
    expect(scanSummary(r, WORKSPACE_LABELS.wedding)).toBe('0 yeni düğün keşfedildi, 0 klasör güncellendi (5 klasör tarandı, 3 atlandı).');
    expect(skippedNote(r)).toBe('3 klasör atlandı. Klasör adı örneği: «2026_05_01 Proje Adı» veya içinde görsel/video / contact.json olmalı.');
    expect(skippedNote({ ...r, discovered: 1 })).toBeNull();
    expect(skippedNote({ ...r, skipped: 0 })).toBeNull();
  });
});
