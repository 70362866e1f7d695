// The confirmation panel over the dimmed page; a click beside it or on "Kapat" cancels.
import { useRef } from 'react';
import { useDialogKeys } from '../lib/dialog';
import { IconAlert, IconX } from './icons';
import { Button } from './ui';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  description?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
  loading?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({
  open,
  title,
  description,
  confirmLabel = 'Sil',
  cancelLabel = 'İptal',
  destructive = true,
  loading = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const cancel = () => {
    if (!loading) onCancel();
  };
  useDialogKeys(box, open, cancel);
  if (!open) return null;
  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && cancel()}>
      <div className="dialog confirm-dialog" role="alertdialog" aria-modal="true" aria-label={title} ref={box} tabIndex={-1}>
        <button type="button" className="dialog-close" aria-label="Kapat" disabled={loading} onClick={cancel}>
          <IconX />
        </button>
        <div className="confirm-head">
          {destructive && (
            <span className="confirm-sign">
              <IconAlert size={20} />
            </span>
          )}
          <h2 className="dialog-title">{title}</h2>
        </div>
        {description && <p className="confirm-text">{description}</p>}
        <div className="dialog-foot">
          <Button variant="outline" disabled={loading} onClick={cancel}>
            {cancelLabel}
          </Button>
          <Button variant={destructive ? 'destructive' : 'default'} disabled={loading} onClick={onConfirm}>
            {loading ? 'Siliniyor…' : confirmLabel}
          </Button>
        </div>
      </div>
    </div>
  );
}
