// Feedback to the maker and the maker's answers: the reply banner (polled every 120 s)
// and the dialog (opened from the sidebar, the user menu and the banner). The page talks
// to the maker's service itself, at the addresses the host put into the page.
import { useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { useDialogKeys } from '../lib/dialog';
import {
  entryReplies,
  fetchInbox,
  sendFeedback,
  serviceAddresses,
  seenKey,
  studioEmail,
  unseenCount,
  type FeedbackMessage,
  type InboxEntry,
} from '../lib/feedback';
import { IconX } from './icons';
import { useToast } from './toast';
import { Button, Input, Label, Textarea } from './ui';

export function FeedbackReplyBanner({ onOpen }: { onOpen: () => void }) {
  const [count, setCount] = useState(0);
  useEffect(() => {
    let alive = true;
    const poll = async () => {
      try {
        const settings = await api.getSettings();
        const entries = await fetchInbox(studioEmail(settings), serviceAddresses());
        if (alive) setCount(unseenCount(entries));
      } catch {
        if (alive) setCount(0);
      }
    };
    void poll();
    const timer = setInterval(poll, 120_000);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);
  if (count <= 0) return null;
  return (
    <button type="button" className="service-banner reply-banner" onClick={onOpen}>
      {'Geri bildiriminize ' + count + ' cevap var.'}
      <span className="muted"> Okumak için tıklayın.</span>
    </button>
  );
}

const IconMessagePlus = () => (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <path d="M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z" />
    <path d="M12 7v6M9 10h6" />
  </svg>
);

/** Stays mounted while the frame lives, so its fields survive closing. */
export function FeedbackDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const toast = useToast();
  const [category, setCategory] = useState<FeedbackMessage['category']>('idea');
  const [studio, setStudio] = useState('');
  const [email, setEmail] = useState('');
  const [message, setMessage] = useState('');
  const [sending, setSending] = useState(false);
  const [inbox, setInbox] = useState<InboxEntry[]>([]);
  const openCount = useRef(0);
  const box = useRef<HTMLDivElement>(null);
  useDialogKeys(box, open, onClose);

  useEffect(() => {
    if (!open) return;
    const opening = ++openCount.current;
    (async () => {
      let settings;
      try {
        settings = await api.getSettings();
      } catch {
        return;
      }
      if (opening !== openCount.current) return;
      const address = studioEmail(settings);
      setStudio(settings.photographer_name || '');
      setEmail(address);
      try {
        const entries = await fetchInbox(address, serviceAddresses());
        entries.forEach((e) => localStorage.setItem(seenKey(e), '1'));
        setInbox(entries);
      } catch {
        setInbox([]);
      }
    })();
  }, [open]);

  if (!open) return null;

  const send = async () => {
    const text = message.trim();
    if (text.length < 8) {
      toast.error('Mesaj en az 8 karakter olsun.');
      return;
    }
    setSending(true);
    try {
      const [settings, version] = await Promise.all([api.getSettings(), api.getAppVersion().catch(() => '0.1.16')]);
      await sendFeedback(
        {
          category,
          message: text,
          studio_name: studio.trim() || settings.photographer_name || '',
          email: email.trim() || settings.photographer_email || '',
          app_version: version,
        },
        serviceAddresses(),
      );
      toast.success('Geri bildiriminiz iletildi. Teşekkürler.');
      setMessage('');
      onClose();
    } catch (error) {
      toast.error(String(error));
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="dialog feedback-dialog" role="dialog" aria-modal="true" aria-labelledby="feedback-title" ref={box} tabIndex={-1}>
        <button type="button" className="dialog-close" aria-label="Kapat" onClick={onClose}>
          <IconX />
        </button>
        <h2 className="dialog-title" id="feedback-title">
          Geri bildirim
        </h2>
        <p className="muted">Hata, öneri veya sorun — doğrudan bize gelir. Cevaplar da burada görünür.</p>
        {inbox.length > 0 && (
          <section className="feedback-answers">
            <h3>Gelen cevaplar</h3>
            {inbox.map((entry) => (
              <div className="feedback-answer" key={String(entry.id)}>
                <p>{'Siz: ' + (entry.message ?? '')}</p>
                {entryReplies(entry).map((reply, i) => (
                  <p key={i} className="feedback-reply">
                    <strong>Velmora: </strong>
                    {reply.body}
                  </p>
                ))}
              </div>
            ))}
          </section>
        )}
        <div className="feedback-form">
          <div className="field">
            <Label htmlFor="feedback-kind">Tür</Label>
            <select id="feedback-kind" className="input select" value={category} onChange={(e) => setCategory(e.target.value as FeedbackMessage['category'])}>
              <option value="idea">Öneri</option>
              <option value="bug">Hata</option>
              <option value="other">Diğer</option>
            </select>
          </div>
          <div className="field">
            <Label htmlFor="feedback-studio">Stüdyo</Label>
            <Input id="feedback-studio" value={studio} onChange={(e) => setStudio(e.target.value)} />
          </div>
          <div className="field">
            <Label htmlFor="feedback-email">E-posta</Label>
            <Input id="feedback-email" type="email" placeholder="yanıt için" value={email} onChange={(e) => setEmail(e.target.value)} />
          </div>
          <div className="field">
            <Label htmlFor="feedback-message">Mesaj</Label>
            <Textarea
              id="feedback-message"
              rows={5}
              placeholder="Ne yaşadınız veya ne eklenmesini istersiniz?"
              value={message}
              onChange={(e) => setMessage(e.target.value)}
            />
          </div>
        </div>
        <div className="dialog-foot">
          <Button variant="outline" onClick={onClose} disabled={sending}>
            Vazgeç
          </Button>
          <Button onClick={send} disabled={sending}>
            <IconMessagePlus />
            {sending ? 'Gönderiliyor…' : 'Gönder'}
          </Button>
        </div>
      </div>
    </div>
  );
}

