// The one-line strip above every page: whether customer links work, and the renewal of
// all delivery links whenever the tunnel comes up at a new address.
import { useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { listen } from '../lib/bridge';
import type { TunnelStatus } from '../lib/types';
import { Spinner } from './icons';

export type TunnelBarState = { tone: 'waiting' | 'ready' | 'pending'; text: string };

export function tunnelBarState(status: TunnelStatus | null): TunnelBarState {
  if (!status) return { tone: 'waiting', text: 'Bağlantı kontrol ediliyor' };
  if (status.ready && status.url) return { tone: 'ready', text: 'Bağlantı aktif — müşteri teslimatlarına hazır' };
  return { tone: 'pending', text: status.message || 'Bağlantı hazırlanıyor' };
}

/** Links are renewed for a ready tunnel at an address that is not an ngrok one. */
export const renewsLinks = (status: TunnelStatus) =>
  status.ready === true && !!status.url && !status.url.toLowerCase().includes('ngrok');

export function TunnelStatusBar() {
  const [status, setStatus] = useState<TunnelStatus | null>(null);
  const lastText = useRef('');

  useEffect(() => {
    let alive = true;
    let stop: (() => void) | null = null;
    listen('tunnel-status', ({ payload }) => {
      const next = payload as TunnelStatus;
      const text = JSON.stringify(next);
      if (text === lastText.current) return;
      lastText.current = text;
      setStatus(next);
      if (renewsLinks(next)) api.refreshAllDeliveryLinks().catch(() => {});
    }).then((unlisten) => (alive ? (stop = unlisten) : unlisten()));
    api.getTunnelStatus().then(
      (first) => {
        if (!alive) return;
        lastText.current = JSON.stringify(first);
        setStatus(first);
      },
      (e: unknown) => console.error('Tünel durumu okunamadı', e),
    );
    return () => {
      alive = false;
      stop?.();
    };
  }, []);

  const view = tunnelBarState(status);
  return (
    <div className={`tunnel-bar tunnel-${view.tone}`} role="status">
      {view.tone === 'waiting' ? <Spinner size={12} /> : <span className="tunnel-dot" />}
      <span>{view.text}</span>
    </div>
  );
}
