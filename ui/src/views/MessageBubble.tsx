// One message of a conversation, on the messages page and on the dashboard: its bubble with
// the edit and delete buttons or, while it is being corrected, its text field.
import { IconEdit, IconTrash } from '../components/icons';
import { Button, Textarea } from '../components/ui';
import { api } from '../lib/api';
import type { SessionMessage } from '../lib/types';

/** The message being corrected and its text so far. */
export interface MessageEdit {
  id: string;
  text: string;
}

/**
 * Stores a correction; a blank text is not sent. `done` runs after it while the page is
 * still `live` (it closes the field and loads the messages again); a failure goes to the
 * console only.
 */
export async function saveMessageEdit(edit: MessageEdit | null, live: () => boolean, done: () => Promise<void>) {
  const text = edit?.text.trim();
  if (!edit || !text) return;
  try {
    await api.updateMessage(edit.id, text);
    if (live()) await done();
  } catch (e) {
    console.error('Mesaj kaydedilemedi', e);
  }
}

export function MessageBubble({ message, editing, editRows, onEdit, onSave, onDelete }: {
  message: SessionMessage;
  /** The page's one correction under way, of whichever message. */
  editing: MessageEdit | null;
  editRows: number;
  /** Starts, continues (each keystroke) or, with null, cancels the correction. */
  onEdit: (edit: MessageEdit | null) => void;
  onSave: () => void;
  onDelete: () => void;
}) {
  const m = message;
  const edit = editing?.id === m.id ? editing : null;
  return (
    <div data-testid="message" className={m.direction === 'outbound' ? 'message message-out' : 'message message-in'}>
      {edit ? (
        <div className="message-edit">
          <Textarea rows={editRows} value={edit.text} onChange={(e) => onEdit({ id: m.id, text: e.target.value })} />
          <div className="row gap-sm">
            <Button size="sm" onClick={onSave}>Kaydet</Button>
            <Button size="sm" variant="outline" onClick={() => onEdit(null)}>İptal</Button>
          </div>
        </div>
      ) : (
        <>
          <div className="bubble">{m.content}</div>
          <div className="message-tools">
            <button type="button" className="icon-button" aria-label="Düzenle" onClick={() => onEdit({ id: m.id, text: m.content })}>
              <IconEdit size={14} />
            </button>
            <button type="button" className="icon-button danger" aria-label="Mesajı sil" onClick={onDelete}>
              <IconTrash size={14} />
            </button>
          </div>
        </>
      )}
    </div>
  );
}
