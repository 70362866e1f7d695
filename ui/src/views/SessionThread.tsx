// One conversation opened on the dashboard: its last messages, to correct or delete.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { useUndoableDeletion } from '../components/undoableDeletion';
import { api } from '../lib/api';
import type { SessionMessage } from '../lib/types';
import { UNDO_HINT } from '../lib/undo';
import { VISIBLE_MESSAGES } from './dashboard';
import { MessageBubble, saveMessageEdit, type MessageEdit } from './MessageBubble';

export function SessionThread({ sessionId }: { sessionId: string }) {
  const { remove } = useUndoableDeletion();
  const [messages, setMessages] = useState<SessionMessage[] | null>(null);
  const [editing, setEditing] = useState<MessageEdit | null>(null);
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

  const save = () =>
    saveMessageEdit(editing, () => alive.current, () => {
      setEditing(null);
      return load();
    });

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
        {shown.map((m) => (
          <MessageBubble key={m.id} message={m} editing={editing} editRows={3} onEdit={setEditing}
            onSave={() => void save()} onDelete={() => setToDelete(m)} />
        ))}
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
