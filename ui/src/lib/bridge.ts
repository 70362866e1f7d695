// The page side of the page <-> core protocol (docs/bridge.md): picks the transport (the
// window's WebKit message handler, or HTTP when the page was served by --http-bridge),
// answers every call with the command's result or a plain message string, keeps the event
// listeners, and forms the addresses of local pictures.

export type Answer = { resolve: unknown } | { reject: unknown };

export interface Transport {
  /** Sends one call and resolves with the answer object. */
  call(cmd: string, args: Record<string, unknown>): Promise<Answer>;
  /** Starts delivering the pushed events of one name (called once per name). */
  watch(name: string, deliver: (name: string, payload: unknown) => void): void;
  fileUrl(path: string): string;
}

interface WebkitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebkitHandler | undefined> };
    __velmoraEvent?: (name: string, payload: unknown) => void;
  }
}

/** Turns whatever a host or a rejected call carries into the one message text. */
export function messageOf(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object') {
    const { message, error } = reason as { message?: unknown; error?: unknown };
    if (typeof message === 'string') return message;
    if (typeof error === 'string') return error;
  }
  if (reason === undefined || reason === null) return 'Bilinmeyen hata';
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

function parseAnswer(raw: unknown): Answer {
  const value = typeof raw === 'string' ? (JSON.parse(raw) as unknown) : raw;
  if (value && typeof value === 'object' && ('resolve' in value || 'reject' in value)) {
    return value as Answer;
  }
  throw new Error('Geçersiz çekirdek yanıtı');
}

const encodePath = (path: string) => path.split('/').map(encodeURIComponent).join('/');

export function webkitTransport(handler: WebkitHandler): Transport {
  // The core may push an event before anyone listens; the entry point exists from the start.
  let deliver: (name: string, payload: unknown) => void = () => {};
  window.__velmoraEvent = (name, payload) => deliver(name, payload);
  return {
    call: async (cmd, args) => parseAnswer(await handler.postMessage({ cmd, args })),
    watch: (_name, fn) => {
      deliver = fn;
    },
    fileUrl: (path) => 'velmora-file://localhost' + encodePath(path),
  };
}

export function httpTransport(token: string): Transport {
  let source: EventSource | null = null;
  return {
    call: async (cmd, args) => {
      const response = await fetch(`/ipc/${cmd}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Velmora-Token': token },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      if (!text) throw new Error(`HTTP ${response.status}`);
      return parseAnswer(text);
    },
    watch: (name, deliver) => {
      source ??= new EventSource(`/events?token=${encodeURIComponent(token)}`);
      source.addEventListener(name, (event) => {
        deliver(name, JSON.parse((event as MessageEvent<string>).data));
      });
    },
    fileUrl: (path) =>
      `/file?path=${encodeURIComponent(path)}&token=${encodeURIComponent(token)}`,
  };
}

export type EventHandler = (event: { event: string; id: number; payload: unknown }) => void;

export class Bridge {
  private listeners = new Map<number, { name: string; handler: EventHandler }>();
  private nextId = 1;
  private watched = new Set<string>();

  constructor(private transport: Transport | null) {}

  async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    if (!this.transport) throw 'Çekirdek bağlantısı yok';
    let answer: Answer;
    try {
      answer = await this.transport.call(cmd, args);
    } catch (e) {
      throw messageOf(e);
    }
    if ('reject' in answer) throw messageOf(answer.reject);
    return answer.resolve as T;
  }

  /** Registers a handler; resolves with the function that stops it. */
  async listen(name: string, handler: EventHandler): Promise<() => void> {
    const id = this.nextId++;
    this.listeners.set(id, { name, handler });
    if (this.transport && !this.watched.has(name)) {
      this.watched.add(name);
      this.transport.watch(name, (event, payload) => this.dispatch(event, payload));
    }
    return () => {
      if (!this.listeners.delete(id)) return;
      this.invoke('host:unlisten', { event: name, id }).catch(() => {});
    };
  }

  dispatch(name: string, payload: unknown): void {
    for (const [id, entry] of [...this.listeners]) {
      if (entry.name === name) entry.handler({ event: name, id, payload });
    }
  }

  fileUrl(path: string): string {
    return this.transport ? this.transport.fileUrl(path) : path;
  }
}

function detectTransport(): Transport | null {
  if (typeof window === 'undefined') return null;
  const handler = window.webkit?.messageHandlers?.velmora;
  if (handler) return webkitTransport(handler);
  const token = document.querySelector<HTMLMetaElement>('meta[name="velmora-bridge-token"]');
  if (token?.content) return httpTransport(token.content);
  return null;
}

export const bridge = new Bridge(detectTransport());

export const invokeCommand = <T>(cmd: string, args: Record<string, unknown> = {}) =>
  bridge.invoke<T>(cmd, args);
export const listen = (name: string, handler: EventHandler) => bridge.listen(name, handler);
export const localFileUrl = (path: string) => bridge.fileUrl(path);
