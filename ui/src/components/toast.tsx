// Toasts: a stack in the top right corner, newest below, each closing by itself when its
// lifetime ends. An action runs and closes its toast.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { IconCheck, IconError, IconInfo, IconX } from './icons';

export type ToastKind = 'success' | 'error' | 'info';
export interface ToastAction {
  label: string;
  onClick: () => void;
}
interface ToastItem {
  id: number;
  message: string;
  kind: ToastKind;
  action?: ToastAction;
}

export interface ToastApi {
  toast(message: string, kind?: ToastKind, lifetime?: number): number;
  success(message: string): number;
  error(message: string): number;
  info(message: string): number;
  withAction(message: string, action: ToastAction, kind?: ToastKind, lifetime?: number): number;
  dismiss(id: number): void;
}

const ToastContext = createContext<ToastApi | null>(null);

export function useToast(): ToastApi {
  const value = useContext(ToastContext);
  if (!value) throw new Error('useToast outside ToastProvider');
  return value;
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [items, setItems] = useState<ToastItem[]>([]);
  const nextId = useRef(1);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: number) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setItems((list) => list.filter((t) => t.id !== id));
  }, []);

  const push = useCallback(
    (message: string, kind: ToastKind, lifetime: number, action?: ToastAction) => {
      const id = nextId.current++;
      setItems((list) => [...list, { id, message, kind, action }]);
      timers.current.set(id, setTimeout(() => dismiss(id), lifetime));
      return id;
    },
    [dismiss],
  );

  useEffect(() => {
    const all = timers.current;
    return () => all.forEach(clearTimeout);
  }, []);

  const api = useMemo<ToastApi>(
    () => ({
      toast: (message, kind = 'info', lifetime = 4500) => push(message, kind, lifetime),
      success: (message) => push(message, 'success', 4500),
      error: (message) => push(message, 'error', 4500),
      info: (message) => push(message, 'info', 4500),
      withAction: (message, action, kind = 'info', lifetime = 8000) => push(message, kind, lifetime, action),
      dismiss,
    }),
    [push, dismiss],
  );

  return (
    <ToastContext.Provider value={api}>
      {children}
      <div className="toasts" role="region" aria-live="polite">
        {items.map((t) => (
          <div key={t.id} className={`toast toast-${t.kind}`} role={t.kind === 'error' ? 'alert' : 'status'}>
            <span className="toast-icon">
              {t.kind === 'success' ? <IconCheck /> : t.kind === 'error' ? <IconError /> : <IconInfo />}
            </span>
            <span className="toast-message">{t.message}</span>
            {t.action && (
              <button
                type="button"
                className="toast-action"
                onClick={() => {
                  t.action!.onClick();
                  dismiss(t.id);
                }}
              >
                {t.action.label}
              </button>
            )}
            <button type="button" className="toast-close" aria-label="Kapat" onClick={() => dismiss(t.id)}>
              <IconX size={14} />
            </button>
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}
