// The project's indexed files, 48 a page, each tile with its picture (or sign), size and a
// removal from the delivery list.
import { memo, useState } from 'react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { IconX } from '../components/icons';
import { Button } from '../components/ui';
import { localFileUrl } from '../lib/bridge';
import { formatFileSize } from '../lib/format';
import type { FileIndexEntry } from '../lib/types';
import { UNDO_HINT } from '../lib/undo';
import { fileCounts, fileKind, pageAfterRemoval, pageCount, pageSlice, shownPage } from './detail';

export const TILE_SIZE = 160;

function Preview({ file }: { file: FileIndexEntry }) {
  const kind = fileKind(file);
  const [failed, setFailed] = useState(false);
  if (kind.kind === 'picture' && !failed) {
    return (
      <img className="tile-img" src={localFileUrl(file.full_path)} alt="" loading="lazy" decoding="async"
        width={TILE_SIZE} height={TILE_SIZE} onError={() => setFailed(true)} />
    );
  }
  return (
    <div className={`tile-sign${kind.kind === 'video' ? ' tile-sign-video' : ''}`} data-testid="tile-sign">
      {kind.kind === 'video' ? <span className="play-sign" aria-hidden="true">▶</span> : kind.sign}
    </div>
  );
}

const Tile = memo(function Tile({ file, onRemove }: { file: FileIndexEntry; onRemove: (f: FileIndexEntry) => void }) {
  return (
    <div className="tile" data-testid="file-tile">
      <div className="tile-preview">
        <Preview file={file} />
        {file.file_type === 'video' && <span className="video-mark">VIDEO</span>}
        <button type="button" className="tile-remove" aria-label="Listeden kaldır" title="Listeden kaldır" onClick={() => onRemove(file)}>
          <IconX size={14} />
        </button>
      </div>
      <div className="tile-name" title={file.filename}>{file.filename}</div>
      <div className="row between">
        <span className="muted small">{formatFileSize(file.size_bytes)}</span>
        <button type="button" className="link-plain small" onClick={() => onRemove(file)}>Kaldır</button>
      </div>
    </div>
  );
});

export function FileGrid({ files, onRemove }: { files: FileIndexEntry[]; onRemove: (file: FileIndexEntry) => void }) {
  const [page, setPage] = useState(1);
  const [asked, setAsked] = useState<FileIndexEntry | null>(null);
  const pages = pageCount(files.length);
  const current = shownPage(page, files.length);
  const counts = fileCounts(files);

  const confirm = () => {
    if (!asked) return;
    setPage(pageAfterRemoval(current, files.length - 1));
    setAsked(null);
    onRemove(asked);
  };

  return (
    <div className="stack">
      <div className="row between">
        <span className="muted small" data-testid="file-summary">
          {files.length} dosya · {counts.photos} foto · {counts.videos} video
          {counts.others > 0 ? ` · ${counts.others} diğer` : ''}
        </span>
        {pages > 1 && <span className="muted small" data-testid="page-label">Sayfa {current} / {pages}</span>}
      </div>
      <div className="tile-grid">
        {pageSlice(files, current).map((f) => (
          <Tile key={f.id} file={f} onRemove={setAsked} />
        ))}
      </div>
      {pages > 1 && (
        <div className="row gap-sm center">
          <Button variant="outline" size="sm" disabled={current <= 1} onClick={() => setPage(current - 1)}>Önceki</Button>
          <Button variant="outline" size="sm" disabled={current >= pages} onClick={() => setPage(current + 1)}>Sonraki</Button>
        </div>
      )}
      <ConfirmDialog
        open={asked !== null}
        title="Dosyayı listeden kaldır"
        description={asked ? `«${asked.filename}» teslimat listesinden kaldırılacak.\n\nDiskteki orijinal dosya silinmez. «Şimdi Tara» ile yeniden eklenebilir.\n\n${UNDO_HINT}` : ''}
        confirmLabel="Kaldır"
        cancelLabel="Vazgeç"
        onConfirm={confirm}
        onCancel={() => setAsked(null)}
      />
    </div>
  );
}
