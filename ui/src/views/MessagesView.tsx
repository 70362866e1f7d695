// The inbox of customer conversations: the session list on the left, the open conversation
// with its messages and the composer on the right. Both lists poll while the page is open.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { IconMail, IconMessage, IconSend, IconTrash } from '../components/icons';
import { useToast } from '../components/toast';
import { Badge, Button, Card, Textarea } from '../components/ui';
import { useUndoableDeletion } from '../components/undoableDeletion';
import { useAlive } from '../lib/alive';
import { api } from '../lib/api';
import { messageOf } from '../lib/bridge';
import { statusBadge } from '../lib/format';
import { messagesSubtitle } from '../lib/labels';
import type { MessageSession, SessionMessage } from '../lib/types';
import { UNDO_HINT } from '../lib/undo';
import { MessageBubble, saveMessageEdit, type MessageEdit } from './MessageBubble';
import './views.css';

export const SESSIONS_REFRESH_MS = 20_000;
export const MESSAGES_REFRESH_MS = 15_000;

type Asked = { kind: 'message'; message: SessionMessage } | { kind: 'session'; session: MessageSession } | null;

const ChannelIcon = ({ channel }: { channel: string }) =>
  channel === 'whatsapp' ? <IconMessage size={16} /> : <IconMail size={16} />;

export function MessagesView() {
  const toast = useToast();
  const { remove } = useUndoableDeletion();
  const [sessions, setSessions] = useState<MessageSession[]>([]);
  const [open, setOpen] = useState<MessageSession | null>(null);
  const [messages, setMessages] = useState<SessionMessage[]>([]);
  const [editing, setEditing] = useState<MessageEdit | null>(null);
  const [composer, setComposer] = useState('');
  const [sending, setSending] = useState(false);
  const [asked, setAsked] = useState<Asked>(null);
  const live = useAlive();
  const openId = useRef<string | null>(null);
  openId.current = open?.id ?? null;
  // Rows whose deletion waits: a refresh meanwhile does not bring them back.
  const hiddenSessions = useRef(new Set<string>());
  const hiddenMessages = useRef(new Set<string>());
  const list = useRef<HTMLDivElement>(null);

  const refreshSessions = useCallback(async () => {
    try {
      const fresh = (await api.listSessions()).filter((s) => !hiddenSessions.current.has(s.id));
      if (!live.current) return;
      setSessions(fresh);
      setOpen((current) => (current ? (fresh.find((s) => s.id === current.id) ?? null) : null));
    } catch (e) {
      console.error('Konuşmalar yüklenemedi', e);
    }
  }, []);

  const loadMessages = useCallback(async (sessionId: string) => {
    try {
      const fresh = (await api.getSessionMessages(sessionId)).filter((m) => !hiddenMessages.current.has(m.id));
      if (live.current && openId.current === sessionId) setMessages(fresh);
    } catch (e) {
      console.error('Mesajlar yüklenemedi', e);
    }
  }, []);

  useEffect(() => {
    void refreshSessions();
    const timer = setInterval(() => void refreshSessions(), SESSIONS_REFRESH_MS);
    return () => clearInterval(timer);
  }, [refreshSessions]);

  const currentOpen = open?.id ?? null;
  useEffect(() => {
    setEditing(null);
    setComposer('');
    if (!currentOpen) {
      setMessages([]);
      return;
    }
    void loadMessages(currentOpen);
    const timer = setInterval(() => void loadMessages(currentOpen), MESSAGES_REFRESH_MS);
    return () => clearInterval(timer);
  }, [currentOpen, loadMessages]);

  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTo?.({ top: el.scrollHeight, behavior: 'smooth' });
  }, [messages, currentOpen]);

  const send = async () => {
    const text = composer.trim();
    if (!open || !text || sending) return;
    setSending(true);
    try {
      await api.sendSessionMessage(open.id, text);
      if (!live.current) return;
      setComposer('');
      await loadMessages(open.id);
      await refreshSessions();
    } catch (e) {
      console.error('Mesaj gönderilemedi', e);
      toast.error(messageOf(e));
    } finally {
      if (live.current) setSending(false);
    }
  };

  const onComposerKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  };

  const saveEdit = () => {
    if (!open) return;
    return saveMessageEdit(editing, () => live.current, () => {
      setEditing(null);
      return loadMessages(open.id);
    });
  };

  const deleteMessage = (message: SessionMessage) => {
    const kept = messages;
    const sessionId = open?.id;
    remove({
      id: `msg:${message.id}`,
      message: 'Mesaj silindi.',
      hide: () => {
        hiddenMessages.current.add(message.id);
        setMessages((l) => l.filter((m) => m.id !== message.id));
      },
      restore: () => {
        hiddenMessages.current.delete(message.id);
        if (openId.current === sessionId) setMessages(kept);
      },
      commit: async () => {
        await api.deleteMessage(message.id);
        hiddenMessages.current.delete(message.id);
      },
    });
  };

  const deleteSession = (session: MessageSession) => {
    const keptSessions = sessions;
    const wasOpen = open?.id === session.id;
    const keptOpen = open;
    const keptMessages = messages;
    remove({
      id: `session:${session.id}`,
      message: `"${session.sender_id}" konuşması silindi.`,
      hide: () => {
        hiddenSessions.current.add(session.id);
        setSessions((l) => l.filter((s) => s.id !== session.id));
        if (wasOpen) {
          setOpen(null);
          setMessages([]);
        }
      },
      restore: () => {
        hiddenSessions.current.delete(session.id);
        setSessions(keptSessions);
        if (wasOpen) {
          openId.current = keptOpen!.id;
          setOpen(keptOpen);
          setMessages(keptMessages);
        }
      },
      commit: async () => {
        await api.deleteSession(session.id);
        hiddenSessions.current.delete(session.id);
        await refreshSessions();
      },
    });
  };

  const confirmAsked = () => {
    const a = asked;
    setAsked(null);
    if (a?.kind === 'message') deleteMessage(a.message);
    else if (a?.kind === 'session') deleteSession(a.session);
  };

  const trash = (session: MessageSession) => (
    <button type="button" className="icon-button danger" aria-label="Konuşmayı sil" title="Konuşmayı sil"
      onClick={(e) => {
        e.stopPropagation();
        setAsked({ kind: 'session', session });
      }}>
      <IconTrash size={14} />
    </button>
  );

  const isEmail = open?.channel === 'email';

  return (
    <div className="messages-page">
      <div className="messages-side">
        <div>
          <h1 className="page-title">Mesajlar</h1>
          <p className="page-subtitle">{messagesSubtitle}</p>
        </div>
        <Card className="session-list-card">
          {sessions.length === 0 ? (
            <p className="muted small">Henüz mesaj yok. Müşteri stüdyo e-postanıza yazdığında burada görünür.</p>
          ) : (
            <div className="session-list">
              {sessions.map((s) => {
                const badge = statusBadge(s.state);
                return (
                  <div key={s.id} role="button" tabIndex={0} data-testid="session-row"
                    className={s.id === open?.id ? 'inbox-row inbox-row-open' : 'inbox-row'}
                    onClick={() => setOpen(s)}
                    onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && e.target === e.currentTarget && setOpen(s)}>
                    <ChannelIcon channel={s.channel} />
                    <div className="inbox-who">
                      <div className="inbox-sender">{s.sender_id}</div>
                      <Badge variant={badge.variant} className="badge-small">{badge.label}</Badge>
                      {s.wedding_label && <div className="inbox-label muted small">{s.wedding_label}</div>}
                    </div>
                    {trash(s)}
                  </div>
                );
              })}
            </div>
          )}
        </Card>
      </div>

      <div className="messages-main">
        {open ? (
          <Card className="conversation">
            <div className="conversation-head">
              <div className="row gap-sm">
                <ChannelIcon channel={open.channel} />
                <span className="bold conversation-sender" data-testid="open-sender">{open.sender_id}</span>
                <span className="grow" />
                {trash(open)}
              </div>
              {open.state === 'OTP_PENDING' && (
                <p className="muted small" data-testid="otp-note">Müşteri doğrulama kodunu e-postadaki bağlantıdan girmeli.</p>
              )}
            </div>
            <div className="conversation-list" ref={list}>
              {messages.length === 0 ? (
                <p className="muted small">Bu konuşmada henüz mesaj kaydı yok.</p>
              ) : (
                messages.map((m) => (
                  <MessageBubble key={m.id} message={m} editing={editing} editRows={4} onEdit={setEditing}
                    onSave={() => void saveEdit()} onDelete={() => setAsked({ kind: 'message', message: m })} />
                ))
              )}
            </div>
            <div className="composer">
              <div className="row gap-sm top">
                <Textarea rows={2} value={composer} disabled={sending} aria-label="Mesaj"
                  placeholder={isEmail ? 'Müşteriye mesaj yazın… (Enter: gönder, Shift+Enter: yeni satır)' : 'Mesaj yazın… (panele kaydedilir)'}
                  onChange={(e) => setComposer(e.target.value)} onKeyDown={onComposerKey} />
                <Button disabled={sending || composer.trim() === ''} onClick={() => void send()}>
                  <IconSend /> {sending ? '…' : 'Gönder'}
                </Button>
              </div>
              {isEmail && <p className="muted small">Mesaj müşterinin e-posta adresine gönderilir.</p>}
            </div>
          </Card>
        ) : (
          <Card className="conversation-empty">
            <div className="center-text">
              <p>Sol listeden bir konuşma seçin.</p>
              <p className="muted small">Müşteriler Ayarlar'daki e-posta adresinize yazdığında otomatik buraya düşer.</p>
            </div>
          </Card>
        )}
      </div>

      <ConfirmDialog
        open={asked !== null}
        title={asked?.kind === 'session' ? 'Konuşmayı sil' : 'Mesajı sil'}
        description={asked?.kind === 'session'
          ? `"${asked.session.sender_id}" konuşması ve tüm mesajları silinecek.\n\n${UNDO_HINT}`
          : `Bu mesaj kalıcı olarak silinecek.\n\n${UNDO_HINT}`}
        confirmLabel="Sil"
        cancelLabel="Vazgeç"
        onConfirm={confirmAsked}
        onCancel={() => setAsked(null)}
      />
    </div>
  );
}
