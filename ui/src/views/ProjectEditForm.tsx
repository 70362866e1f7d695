// The project's edit form on the "Bilgiler" tab, two fields a row; it makes no checks.
import { Input, Label } from '../components/ui';
import { useWorkspace } from '../components/workspace';
import type { Wedding } from '../lib/types';
import type { FormField } from './detail';

export function ProjectEditForm({ value, onChange }: { value: Wedding; onChange: (w: Wedding) => void }) {
  const { labels, preset } = useWorkspace();
  const field = (key: FormField, label: string, props: Record<string, unknown> = {}) => (
    <div className="field">
      <Label htmlFor={`edit-${key}`}>{label}</Label>
      <Input id={`edit-${key}`} name={key} value={value[key] ?? ''}
        onChange={(e) => onChange({ ...value, [key]: e.target.value })} {...props} />
    </div>
  );
  return (
    <div className="form-grid" data-testid="edit-form">
      {field('date', 'Tarih *', { type: 'date' })}
      {field('time', 'Saat', { type: 'time' })}
      {field('venue', `${labels.location} *`)}
      {field('hall', labels.hall, preset === 'wedding' ? { placeholder: 'A Salonu, B Salonu, Fuaye, Bahçe…' } : {})}
      {field('bride_name', labels.clientPrimary)}
      {field('groom_name', labels.clientSecondary)}
      {field('email_primary', 'E-posta', { type: 'email' })}
      {field('phone_primary', 'Telefon')}
      {field('email_secondary', 'İkinci E-posta', { type: 'email' })}
      {field('phone_secondary', 'İkinci Telefon')}
    </div>
  );
}
