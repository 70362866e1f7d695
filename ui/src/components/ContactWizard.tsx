// Walks through projects without customer contact data, one by one: saves the e-mail and
// phone into the record and writes the contact file into the project's folder.
import { useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { useDialogKeys } from '../lib/dialog';
import { messageOf } from '../lib/bridge';
import { formatDateLong, projectLabel } from '../lib/format';
import { PLACEHOLDER_EMAIL, PLACEHOLDER_PHONE } from '../lib/labels';
import type { Wedding } from '../lib/types';
import { IconHeart, IconX } from './icons';
import { useToast } from './toast';
import { Button, Input, Label } from './ui';
import { useWorkspace } from './workspace';

/** The projects of the core's missing-contact list whose id is among `ids`. */
export async function missingContactAmong(ids: string[]): Promise<Wedding[]> {
  if (ids.length === 0) return [];
  const wanted = new Set(ids);
  return (await api.listWeddingsMissingContact()).filter((w) => wanted.has(w.id));
}

export const validContactEmail = (text: string) => {
  const email = text.trim();
  return email.includes('@') && email !== PLACEHOLDER_EMAIL;
};
export const validContactPhone = (text: string) => (text.match(/\d/g)?.length ?? 0) >= 10;

export function ContactWizard({
  projects,
  open,
  onClose,
  onComplete,
}: {
  projects: Wedding[];
  open: boolean;
  onClose: () => void;
  onComplete?: () => void;
}) {
  const { preset } = useWorkspace();
  const toast = useToast();
  const [position, setPosition] = useState(0);
  const [email, setEmail] = useState('');
  const [phone, setPhone] = useState('');
  const [saving, setSaving] = useState(false);
  const emailField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (open) setPosition(0);
  }, [open, projects]);

  const project = open ? projects[position] : undefined;
  useEffect(() => {
    if (!project) return;
    setEmail(project.email_primary === PLACEHOLDER_EMAIL ? '' : (project.email_primary ?? ''));
    setPhone(project.phone_primary === PLACEHOLDER_PHONE ? '' : (project.phone_primary ?? ''));
    emailField.current?.focus();
  }, [project]);

  const box = useRef<HTMLDivElement>(null);
  useDialogKeys(box, project !== undefined, () => {
    if (!saving) onClose();
  });

  if (!project) return null;
  const name = projectLabel(project.bride_name, project.groom_name, project.venue, preset);

  const next = () => {
    if (position + 1 < projects.length) {
      setPosition(position + 1);
      return;
    }
    onComplete?.();
    onClose();
  };

  const save = async () => {
    if (!validContactEmail(email)) {
      toast.error('Geçerli bir müşteri e-postası girin.');
      return;
    }
    if (!validContactPhone(phone)) {
      toast.error('Geçerli bir telefon numarası girin (en az 10 rakam).');
      return;
    }
    setSaving(true);
    try {
      // Read the record again so that what a scan changed meanwhile is not written back.
      const fresh = await api.getWedding(project.id);
      await api.updateWedding({ ...fresh, email_primary: email.trim(), phone_primary: phone.trim() });
      await api.writeContactJson(project.id).catch(() => {});
      toast.success(`İletişim kaydedildi: ${name}`);
      next();
    } catch (e) {
      toast.error(messageOf(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && !saving && onClose()}>
      <div className="dialog wizard" role="dialog" aria-modal="true" aria-label="Müşteri iletişimi" ref={box} tabIndex={-1}>
        <button type="button" className="dialog-close" aria-label="Kapat" disabled={saving} onClick={onClose}>
          <IconX />
        </button>
        <div className="eyebrow">İletişim bilgisi · {position + 1} / {projects.length}</div>
        <h2 className="dialog-title">Müşteri iletişimi</h2>
        <p className="muted small">Yeni keşfedilen proje için e-posta ve telefon girin. Teslimat ve mesajlar için gereklidir.</p>
        <div className="wizard-project">
          <IconHeart />
          <div>
            <div className="bold">{name || project.venue}</div>
            <div className="muted small">
              {formatDateLong(project.date)}
              {project.venue ? ` · ${project.venue}` : ''}
            </div>
          </div>
        </div>
        <form
          className="stack"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            if (!saving) void save();
          }}
        >
          <div className="field">
            <Label htmlFor="wizard-email">Müşteri e-postası *</Label>
            <Input id="wizard-email" ref={emailField} type="email" placeholder="musteri@example.com"
              value={email} onChange={(e) => setEmail(e.target.value)} />
          </div>
          <div className="field">
            <Label htmlFor="wizard-phone">Telefon *</Label>
            <Input id="wizard-phone" type="tel" placeholder="05XX XXX XX XX"
              value={phone} onChange={(e) => setPhone(e.target.value)} />
          </div>
          <div className="dialog-foot">
            <Button variant="ghost" disabled={saving} onClick={onClose}>Sonra</Button>
            <Button variant="outline" disabled={saving} onClick={next}>Atla</Button>
            <Button type="submit" disabled={saving}>{saving ? 'Kaydediliyor…' : 'Kaydet ve devam'}</Button>
          </div>
        </form>
      </div>
    </div>
  );
}
