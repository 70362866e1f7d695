// Decides between the onboarding wizard and the application frame at start.
import { useEffect, useState, type ReactNode } from 'react';
import { api } from '../lib/api';
import { OnboardingWizard } from './OnboardingWizard';

export const GATE_SAFETY_MS = 4000;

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
  if (state === 'wizard') return <OnboardingWizard onDone={() => setState('frame')} />;
  return <>{children}</>;
}
