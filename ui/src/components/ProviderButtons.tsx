// The four tunnel choices, on the settings page and in the onboarding wizard.
import { TUNNEL_PROVIDERS } from '../lib/settings';
import './onboarding.css';

export function ProviderButtons({ value, onPick }: { value: string; onPick: (value: string) => void }) {
  return (
    <div className="provider-grid">
      {TUNNEL_PROVIDERS.map((x) => (
        <button key={x.value} type="button" aria-pressed={x.value === value}
          className={x.value === value ? 'choice choice-active' : 'choice'} onClick={() => onPick(x.value)}>
          <span className="bold small">{x.label}</span>
          <span className="muted small">{x.description}</span>
        </button>
      ))}
    </div>
  );
}
