// The card that creates a project by hand.
import type { FormEvent } from 'react';
import { IconX } from '../components/icons';
import { Button, Input, Label } from '../components/ui';
import { useWorkspace } from '../components/workspace';
import { pickPath } from '../lib/dialogs';
import type { CreateForm } from './projects';

export function ProjectCreateForm({
  values,
  onChange,
  creating,
  onSubmit,
  onClose,
}: {
  values: CreateForm;
  onChange: (values: CreateForm) => void;
  creating: boolean;
  onSubmit: () => void;
  onClose: () => void;
}) {
  const { labels } = useWorkspace();
  const set = (key: keyof CreateForm) => (e: { target: { value: string } }) => onChange({ ...values, [key]: e.target.value });
  const chooseFolder = async () => {
    try {
      const path = await pickPath({ directory: true, multiple: false });
      if (path) onChange({ ...values, folder_path: path });
    } catch (e) {
      console.error('Klasör seçilemedi', e);
    }
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!creating) onSubmit();
  };
  const field = (id: keyof CreateForm, label: string, props: Record<string, unknown> = {}) => (
    <div className="field">
      <Label htmlFor={`create-${id}`}>{label}</Label>
      <Input id={`create-${id}`} name={id} value={values[id]} onChange={set(id)} {...props} />
    </div>
  );

  return (
    <div className="card create-card">
      <div className="card-header row between">
        <h3 className="card-title">{labels.manualAddProject}</h3>
        <button type="button" className="icon-button" aria-label="Kapat" onClick={onClose}>
          <IconX />
        </button>
      </div>
      <form className="card-content form-grid" onSubmit={submit}>
        {field('date', 'Tarih *', { type: 'date', required: true })}
        {field('time', 'Saat', { type: 'time' })}
        {field('venue', `${labels.location} *`, { required: true, placeholder: 'Grand Hotel İstanbul' })}
        {field('hall', labels.hall, { placeholder: 'A Salonu, B Salonu, Fuaye, Bahçe…' })}
        {field('bride_name', labels.clientPrimary)}
        {field('groom_name', labels.clientSecondary)}
        {field('email_primary', 'E-posta *', { type: 'email', required: true })}
        {field('phone_primary', 'Telefon *', { type: 'tel', required: true, placeholder: '0555 123 45 67' })}
        <div className="field">
          <Label htmlFor="create-folder_path">Fotoğraf Klasörü</Label>
          <div className="row gap-sm">
            <Input id="create-folder_path" readOnly value={values.folder_path} placeholder="Klasör seçin..." />
            <Button variant="outline" onClick={() => void chooseFolder()}>Seç</Button>
          </div>
        </div>
        <div className="form-actions">
          <Button type="submit" disabled={creating}>{creating ? 'Kaydediliyor...' : labels.createProject}</Button>
        </div>
      </form>
    </div>
  );
}
