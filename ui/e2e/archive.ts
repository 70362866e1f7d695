// A generated archive for the browser suites: project folders with tiny JPEGs and sparse
// camera-sized files (no disk space used), and projects created on them through the core.
import { truncateSync, writeFileSync, closeSync, openSync } from 'node:fs';
import { join } from 'node:path';
import { folder, type Core, type SeedWedding } from './core';

const TINY_JPEG = Buffer.from(
  '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAoHBwgHBgoICAgLCgoLDhgQDg0NDh0VFhEYIx8lJCIfIiEmKzcvJik0KSEiMEExNDk7Pj4+JS5ESUM8SDc9Pjv/' +
  '2wBDAQoLCw4NDhwQEBw7KCIoOzs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozv/wAARCAAIAAgDASIAAhEBAxEB/8QAFQAB' +
  'AQAAAAAAAAAAAAAAAAAAAAT/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAABQb/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIR' +
  'AxEAPwCoBOnn/9k=',
  'base64',
);

export const MiB = 1024 * 1024;
export const GiB = 1024 * MiB;

/** Writes `count` tiny JPEGs named DSC_0001.jpg, ... into the folder. */
export function jpegs(dir: string, count: number, prefix = 'DSC_'): void {
  for (let i = 1; i <= count; i++) writeFileSync(join(dir, `${prefix}${String(i).padStart(4, '0')}.jpg`), TINY_JPEG);
}

/** A file of `bytes` that takes no space on disk. */
export function sparse(dir: string, name: string, bytes: number): void {
  const path = join(dir, name);
  closeSync(openSync(path, 'w'));
  truncateSync(path, bytes);
}

export interface ProjectSeed extends Omit<SeedWedding, 'status'> {
  /** Fills the project's folder before the project is made. */
  files?: (dir: string) => void;
  /** Indexes the folder after creation (status "ready" when files were found). */
  scan?: boolean;
}

/** Makes the watched root "arsiv" once and one project per seed with its own folder. */
export async function seedProjects(core: Core, seeds: ProjectSeed[]): Promise<{ id: string; dir: string }[]> {
  const root = folder(core, 'arsiv');
  await core.call('add_watched_root', { path: root });
  const out = [];
  for (const { files, scan, ...input } of seeds) {
    const dir = folder(core, 'arsiv', `proje-${out.length + 1}`);
    files?.(dir);
    const created = await core.call<{ id: string }>('create_wedding', {
      input: { email_primary: 'musteri@example.com', phone_primary: '05551234567', ...input, folder_path: dir },
    });
    if (scan) await core.call('scan_wedding_folder', { weddingId: created.id });
    out.push({ id: created.id, dir });
  }
  return out;
}
