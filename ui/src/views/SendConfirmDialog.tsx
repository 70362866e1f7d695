// The send dialog: the customer, the chosen files with their notes, and "Onayla ve Gönder".
// Long file lists are windowed: only the rows near the view exist.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { IconMail, IconX } from '../components/icons';
import { Badge, Button } from '../components/ui';
import { api } from '../lib/api';
import { messageOf } from '../lib/bridge';
import { useDialogKeys } from '../lib/dialog';
import { formatFileSize } from '../lib/format';
import type { DeliveryPreview, FileIndexEntry } from '../lib/types';
import { mailWaitsForPackage, progressText, selectionOf, sendNotes } from './detail';

export const WINDOW_ABOVE = 2000;
const ROW_HEIGHT = 34;
const LIST_HEIGHT = 280;
const OVERSCAN = 10;

function FileRows({ files, chosen, toggle }: { files: FileIndexEntry[]; chosen: Set<string>; toggle: (id: string) => void }) {
  const [top, setTop] = useState(0);
  const windowed = files.length > WINDOW_ABOVE;
  const first = windowed ? Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN) : 0;
  const last = windowed ? Math.min(files.length, Math.ceil((top + LIST_HEIGHT) / ROW_HEIGHT) + OVERSCAN) : files.length;
  const rows = [];
  for (let i = first; i < last; i++) {
    const f = files[i];
    rows.push(
      <label key={f.id} className="send-row" data-testid="send-row"
        style={windowed ? { position: 'absolute', top: i * ROW_HEIGHT, left: 0, right: 0 } : undefined}>
        <input type="checkbox" checked={chosen.has(f.id)} onChange={() => toggle(f.id)} />
        <span className="send-name" title={f.filename}>{f.filename}</span>
        <span className="muted small">{formatFileSize(f.size_bytes)}</span>
      </label>,
    );
  }
  return (
    <div className="send-list" data-testid="send-list" style={{ maxHeight: LIST_HEIGHT }}
      onScroll={windowed ? (e) => setTop(e.currentTarget.scrollTop) : undefined}>
      {windowed ? <div style={{ position: 'relative', height: files.length * ROW_HEIGHT }}>{rows}</div> : rows}
    </div>
  );
}

export function SendConfirmDialog({
  weddingId,
  sending,
  onSend,
  onClose,
}: {
  weddingId: string;
  sending: boolean;
  onSend: (fileIds: string[]) => void;
  onClose: () => void;
}) {
  const [preview, setPreview] = useState<DeliveryPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    api.getDeliveryPreview(weddingId).then(
      (p) => {
        if (!live) return;
        setPreview(p);
        setChosen(new Set(p.files.map((f) => f.id)));
      },
      (e) => live && setError(messageOf(e)),
    );
    return () => {
      live = false;
    };
  }, [weddingId]);

  const close = useCallback(() => {
    if (!sending) onClose();
  }, [sending, onClose]);
  useDialogKeys(box, true, close);

  const files = preview?.files ?? [];
  const selection = useMemo(() => selectionOf(files, chosen), [files, chosen]);
  const allChosen = files.length > 0 && selection.count === files.length;
  const toggle = useCallback((id: string) => {
    setChosen((old) => {
      const next = new Set(old);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  }, []);
  const loading = preview === null && error === null;

  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="dialog send-dialog" role="dialog" aria-modal="true" aria-label="Gönderim Onayı" ref={box} tabIndex={-1}>
        <button type="button" className="dialog-close" aria-label="Kapat" disabled={sending} onClick={close}>
          <IconX />
        </button>
        <div>
          <h2 className="dialog-title">Gönderim Onayı</h2>
          <p className="muted small">ZIP oluşturulur ve müşteriye e-posta ile iletilir</p>
        </div>
        {loading && <p className="muted small">Dosyalar hazırlanıyor...</p>}
        {error !== null && <div className="note-amber">{error}</div>}
        {preview && (
          <>
            <div className="customer-box">
              <div className="bold">{preview.couple_label}</div>
              <div className="muted small">{preview.venue}</div>
              <div className="row gap-sm small">
                <IconMail size={14} /> <span>{preview.email_primary}</span>
                <Badge variant="outline">{preview.phone_primary}</Badge>
              </div>
              <div className="small" data-testid="send-summary">
                Seçilen: <b>{selection.count}</b> dosya ({selection.photos} foto, {selection.videos} video) · {formatFileSize(selection.bytes)}
              </div>
            </div>
            {sendNotes(selection).map((note) => (
              <div key={note} className="note-amber small" data-testid="send-note">{note}</div>
            ))}
            <div className="row between">
              <span className="bold small">Gönderilecek dosyalar</span>
              <Button size="sm" variant="ghost" disabled={sending || files.length === 0}
                onClick={() => setChosen(allChosen ? new Set() : new Set(files.map((f) => f.id)))}>
                {allChosen ? 'Seçimi kaldır' : 'Tümünü seç'}
              </Button>
            </div>
            {files.length === 0 ? (
              <p className="muted small">Gönderilecek dosya yok. Önce klasörü tarayın.</p>
            ) : (
              <FileRows files={files} chosen={chosen} toggle={toggle} />
            )}
            <p className="muted small">
              ZIP bilgisayarınızda oluşturulur (internet gerekmez). E-posta aşamasında bağlantı kesilirse ZIP silinmez — Teslimat sekmesinden yalnızca e-postayı tekrar göndermeniz yeterli.
            </p>
          </>
        )}
        <div className="send-foot">
          <div className="send-progress">
            {sending && selection.bytes > 0 && (
              <>
                <div className="small bold" data-testid="send-progress">{progressText(selection)}</div>
                {mailWaitsForPackage(selection) && (
                  <div className="muted small">Müşteri e-postası, paket hazır olduktan sonra gider. Büyük dosyalarda birkaç dakika sürebilir; pencereyi kapatmayın.</div>
                )}
                <div className="pulse-bar" />
              </>
            )}
          </div>
          <div className="row gap-sm">
            <Button variant="outline" disabled={sending} onClick={close}>İptal</Button>
            <Button disabled={sending || loading || selection.count === 0} onClick={() => onSend(files.filter((f) => chosen.has(f.id)).map((f) => f.id))}>
              {sending ? 'ZIP oluşturuluyor…' : 'Onayla ve Gönder'}
            </Button>
          </div>
        </div>
      </div>
    </div>
  );
}
