// One conversation opened on the dashboard: its last messages, to correct or delete.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { IconEdit, IconTrash } from '../components/icons';
import { Button, Textarea } from '../components/ui';
import { useUndoableDeletion } from '../components/undoableDeletion';
import { api } from '../lib/api';
import type { SessionMessage } from '../lib/types';
import { UNDO_HINT } from '../lib/undo';
import { VISIBLE_MESSAGES } from './dashboard';

export function SessionThread({ sessionId }: { sessionId: string }) {
  const { remove } = useUndoableDeletion();
  const [messages, setMessages] = useState<SessionMessage[] | null>(null);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [toDelete, setToDelete] = useState<SessionMessage | null>(null);
  const alive = useRef(true);

  const load = useCallback(async () => {
    try {
      const list = await api.getSessionMessages(sessionId);
      if (alive.current) setMessages(list);
    } catch (e) {
      console.error('Mesajlar yüklenemedi', e);
    }
  }, [sessionId]);

  useEffect(() => {
    alive.current = true;
    setMessages(null);
    void load();
    return () => {
      alive.current = false;
    };
  }, [load]);

  const save = async () => {
    if (!editing) return;
    const text = editing.text.trim();
    if (!text) return;
    try {
      await api.updateMessage(editing.id, text);
      if (!alive.current) return;
      setEditing(null);
      await load();
    } catch (e) {
      console.error('Mesaj kaydedilemedi', e);
    }
  };

  const deleteMessage = (message: SessionMessage) => {
    setToDelete(null);
    const kept = messages;
    remove({
      id: message.id,
      message: 'Mesaj silindi.',
      hide: () => setMessages((list) => list && list.filter((m) => m.id !== message.id)),
      restore: () => setMessages(kept),
      commit: () => api.deleteMessage(message.id),
    });
  };

  let body;
  if (messages === null) body = <p className="muted small">Yükleniyor...</p>;
  else if (messages.length === 0) body = <p className="muted small">Bu konuşmada mesaj yok.</p>;
  else {
    const shown = messages.slice(-VISIBLE_MESSAGES);
    body = (
      <>
        {messages.length > shown.length && (
          <p className="muted small">Son {shown.length} mesaj gösteriliyor</p>
        )}
        {shown.map((m) => {
          const outbound = m.direction === 'outbound';
          const edit = editing?.id === m.id ? editing : null;
          return (
            <div key={m.id} className={outbound ? 'message message-out' : 'message message-in'} data-testid="message">
              {edit ? (
                <div className="message-edit">
                  <Textarea rows={3} value={edit.text} onChange={(e) => setEditing({ id: m.id, text: e.target.value })} />
                  <div className="row gap-sm">
                    <Button size="sm" onClick={() => void save()}>Kaydet</Button>
                    <Button size="sm" variant="outline" onClick={() => setEditing(null)}>İptal</Button>
                  </div>
                </div>
              ) : (
                <>
                  <div className="bubble">{m.content}</div>
                  <div className="message-tools">
                    <button type="button" className="icon-button" aria-label="Düzenle"
                      onClick={() => setEditing({ id: m.id, text: m.content })}>
                      <IconEdit size={14} />
                    </button>
                    <button type="button" className="icon-button danger" aria-label="Mesajı sil" onClick={() => setToDelete(m)}>
                      <IconTrash size={14} />
                    </button>
                  </div>
                </>
              )}
            </div>
          );
        })}
      </>
    );
  }

  return (
    <div className="thread">
      {body}
      <ConfirmDialog
        open={toDelete !== null}
        title="Mesajı sil"
        description={`Bu mesaj kalıcı olarak silinecek.\n\n${UNDO_HINT}`}
        confirmLabel="Sil"
        cancelLabel="Vazgeç"
        onConfirm={() => toDelete && deleteMessage(toDelete)}
        onCancel={() => setToDelete(null)}
      />
    </div>
  );
}
