// The studio assistant: conversation threads on the left, the open thread on the right.
// Report markers in a reply become buttons that open the written file.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { IconSend, IconTrash } from '../components/icons';
import { IconBot, IconDoc, IconNewChat, IconSheet } from '../components/pageIcons';
import { useToast } from '../components/toast';
import { Button, Card, Input } from '../components/ui';
import { useWorkspace } from '../components/workspace';
import { useAlive } from '../lib/alive';
import { api } from '../lib/api';
import { invokeCommand, messageOf } from '../lib/bridge';
import { buttonLabel, mayFallBack, OPEN_FAILED, readReply, REVEALED, threadTime, type ReportButton } from '../lib/assistant';
import { assistantExamples, assistantIntro, workspaceKindOf } from '../lib/labels';
import type { AssistantMessage, AssistantThread } from '../lib/types';
import './pages.css';

function AssistantBubble({ content, open }: { content: string; open: (b: ReportButton) => void }) {
  const { text, buttons } = readReply(content);
  return (
    <div className="chat-msg chat-assistant">
      {text}
      {buttons.length > 0 && (
        <div className="chat-reports">
          {buttons.map((b, n) => (
            <Button key={n} variant="outline" size="sm" onClick={() => open(b)}>
              {b.kind === 'pdf' ? <IconDoc size={14} /> : <IconSheet size={14} />} {buttonLabel(b)}
            </Button>
          ))}
        </div>
      )}
    </div>
  );
}

export function AssistantView() {
  const toast = useToast();
  const { preset } = useWorkspace();
  const [threads, setThreads] = useState<AssistantThread[]>([]);
  const [active, setActive] = useState<string | null>(null);
  const [messages, setMessages] = useState<AssistantMessage[]>([]);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [input, setInput] = useState('');
  const busyRef = useRef(false);
  const seenKind = useRef<string | null>(null);
  const presetRef = useRef<string>(preset);
  const scroller = useRef<HTMLDivElement>(null);
  const alive = useAlive();

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const list = await api.listAssistantThreads();
      if (!alive.current) return;
      setThreads(list);
    } catch (e) {
      console.error('Sohbetler yüklenemedi', e);
      if (!alive.current) return;
      setError(messageOf(e));
      setThreads([]);
    }
    setActive(null);
    setMessages([]);
    setLoading(false);
  }, []);

  // The kind the page starts with is read from the settings, so the workspace holder's own
  // start (from "wedding" to the stored kind) is no change; a later one clears every thread.
  useEffect(() => {
    void load();
    api.getSettings().then(
      (s) => (seenKind.current ??= workspaceKindOf(s.workspace_preset)),
      () => (seenKind.current ??= presetRef.current),
    );
  }, [load]);

  useEffect(() => {
    presetRef.current = preset;
    if (seenKind.current === null || seenKind.current === preset) return;
    seenKind.current = preset;
    setThreads([]);
    setMessages([]);
    setActive(null);
    api.clearAllAssistantThreads().catch((e: unknown) => console.error('Sohbetler silinemedi', e)).finally(() => void load());
  }, [preset, load]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages, busy, active]);

  const activate = async (id: string) => {
    try {
      await api.activateAssistantThread(id);
      setActive(id);
      const history = await api.getStudioAssistantHistory(id);
      if (alive.current) setMessages(history);
    } catch (e) {
      console.error('Sohbet açılamadı', e);
    }
  };

  const create = async () => {
    try {
      const thread = await api.createAssistantThread('Yeni sohbet');
      const list = await api.listAssistantThreads();
      setThreads([thread, ...list.filter((x) => x.id !== thread.id)]);
      setActive(thread.id);
      setMessages([]);
      setError(null);
    } catch (e) {
      toast.error(messageOf(e));
    }
  };

  const remove = async () => {
    if (!active) return;
    try {
      await api.deleteAssistantThread(active);
      const list = await api.listAssistantThreads();
      setThreads(list);
      if (list.length > 0) await activate(list[0].id);
      else {
        setActive(null);
        setMessages([]);
      }
    } catch (e) {
      toast.error(messageOf(e));
    }
  };

  const send = async (raw: string, typed: boolean) => {
    const text = raw.trim();
    if (!text || busyRef.current || !active) return;
    if (typed) setInput('');
    busyRef.current = true;
    setBusy(true);
    setMessages((m) => [...m, { role: 'user', content: text }]);
    try {
      const reply = await api.studioAssistantChat(text, active);
      setMessages((m) => [...m, { role: 'assistant', content: reply }]);
      setThreads(await api.listAssistantThreads());
      setError(null);
    } catch (e) {
      setMessages((m) => [...m, { role: 'assistant', content: messageOf(e) }]);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const openReport = async ({ path }: ReportButton) => {
    let failure: string;
    try {
      const result = await api.openAssistantExport(path);
      if (result.message) toast.success(result.message);
      return;
    } catch (e) {
      failure = messageOf(e);
    }
    // The core's own refusals stand: only its failure to start a program may try the desktop.
    if (mayFallBack(failure)) {
      try {
        await invokeCommand('host:open_path', { path });
        return;
      } catch {
        try {
          await invokeCommand('host:reveal_path', { path });
          toast.success(REVEALED);
          return;
        } catch {
          /* the core's text is shown below */
        }
      }
    }
    toast.error(failure || OPEN_FAILED);
  };

  const thread = threads.find((x) => x.id === active);
  const disabled = busy || loading || !active;
  return (
    <div className="page">
      <div>
        <h1 className="page-title row gap-sm"><IconBot size={28} />Stüdyo Asistanı</h1>
        <p className="page-subtitle">{assistantIntro}</p>
      </div>
      <div className="assistant">
        <Card className="thread-list" aria-label="Sohbetler">
          {loading ? <p className="muted small">Yükleniyor…</p> : threads.length === 0 ? <p className="muted small">Henüz sohbet yok</p> :
            threads.map((x) => (
              <button key={x.id} type="button" className={x.id === active ? 'thread-button thread-active' : 'thread-button'}
                aria-current={x.id === active ? 'true' : undefined} onClick={() => void activate(x.id)}>
                <div className="thread-title">{x.title}</div>
                <div className="muted small">{threadTime(x.updatedAt, new Date())}{x.messageCount > 0 ? ` · ${x.messageCount} mesaj` : ''}</div>
              </button>
            ))}
        </Card>
        <div className="card chat">
          <div className="chat-head">
            <div className="bold">{thread?.title ?? 'Stüdyo Asistanı'}</div>
            <div className="row gap-sm">
              <Button variant="outline" size="sm" disabled={loading} onClick={() => void create()}><IconNewChat size={14} /> Yeni sohbet</Button>
              <Button variant="ghost" size="icon" aria-label="Sohbeti sil" disabled={loading || !active} onClick={() => void remove()}><IconTrash /></Button>
            </div>
          </div>
          {error && <div className="chat-error" role="alert">{error}</div>}
          <div className="chat-scroll" ref={scroller}>
            {active ? (
              <div className="chat-column" aria-label="Konuşma">
                {messages.map((m, n) =>
                  m.role === 'user' ? <div key={n} className="chat-msg chat-user">{m.content}</div> : <AssistantBubble key={n} content={m.content} open={(b) => void openReport(b)} />,
                )}
                {busy && <div className="muted small">Verilere bakıyor…</div>}
              </div>
            ) : (
              <div className="chat-empty">
                <IconBot size={40} />
                <div className="bold">Nasıl yardımcı olabilirim?</div>
                <p className="muted small">Teslimatlar, müşteri mesajları ve raporlar hakkında soru sorabilirsiniz.</p>
                <Button onClick={() => void create()}>Yeni sohbet</Button>
              </div>
            )}
          </div>
          <div className="composer">
            {active && messages.length === 0 && (
              <div className="pills">
                {assistantExamples.map((q) => <button key={q} type="button" className="pill" disabled={busy} onClick={() => void send(q, false)}>{q}</button>)}
              </div>
            )}
            <form className="row gap-sm" onSubmit={(e) => { e.preventDefault(); void send(input, true); }}>
              <Input aria-label="Mesaj" value={input} disabled={disabled} onChange={(e) => setInput(e.target.value)}
                placeholder={!active || loading ? 'Konuşmaya başlamak için «Yeni sohbet»e tıklayın' : 'Mesajınızı yazın…'} />
              <Button type="submit" size="icon" aria-label="Gönder" disabled={disabled || !input.trim()}><IconSend /></Button>
            </form>
          </div>
        </div>
      </div>
    </div>
  );
}
