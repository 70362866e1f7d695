// Decides between the onboarding wizard and the application frame at start.
import { useEffect, useState, type ReactNode } from 'react';
import { api } from '../lib/api';
import { Button } from './ui';
import { ProductMark } from './ProductMark';

export const GATE_SAFETY_MS = 4000;

function OnboardingPlaceholder({ onDone }: { onDone: () => void }) {
  const [busy, setBusy] = useState(false);
  return (
    <div className="gate">
      <div className="card onboarding-card">
        <ProductMark size={48} />
        <h1 className="page-title">Kurulum</h1>
        <p className="muted">Hazırlanıyor</p>
        <Button
          disabled={busy}
          onClick={() => {
            setBusy(true);
            api.completeOnboarding().catch((e: unknown) => console.error('Kurulum kaydedilemedi', e)).finally(onDone);
          }}
        >
          Devam
        </Button>
      </div>
    </div>
  );
}

export function OnboardingGate({ children }: { children: ReactNode }) {
  const [state, setState] = useState<'waiting' | 'wizard' | 'frame'>('waiting');
  useEffect(() => {
    let alive = true;
    const safety = setTimeout(() => alive && setState((s) => (s === 'waiting' ? 'wizard' : s)), GATE_SAFETY_MS);
    api.isOnboardingComplete().then(
      (done) => alive && setState((s) => (done ? 'frame' : s === 'frame' ? s : 'wizard')),
      () => alive && setState((s) => (s === 'frame' ? s : 'wizard')),
    ).finally(() => clearTimeout(safety));
    return () => {
      alive = false;
      clearTimeout(safety);
    };
  }, []);

  if (state === 'waiting') return <div className="gate gate-waiting">Yükleniyor…</div>;
  if (state === 'wizard') return <OnboardingPlaceholder onDone={() => setState('frame')} />;
  return <>{children}</>;
}
