// The studio's profile picture, or the product mark when there is none. When editable, a
// click picks a new picture through the file dialog and stores it in the core.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { api } from '../lib/api';
import { localFileUrl, messageOf } from '../lib/bridge';
import { pickPath } from '../lib/dialogs';
import { notifyProfileUpdated, profileImageVersion } from '../lib/events';
import { PRODUCT_NAME } from '../lib/labels';
import { ProductMark } from './ProductMark';

/** The picture's address; the "v" parameter changes with every stored picture. */
export function avatarUrl(path: string, version: number): string {
  const url = localFileUrl(path);
  return `${url}${url.includes('?') ? '&' : '?'}v=${version}`;
}

export function ProfileAvatar({
  imagePath,
  size = 36,
  editable = false,
  onChange,
}: {
  imagePath?: string | null;
  size?: number;
  editable?: boolean;
  onChange?: (path: string) => void;
}) {
  const [stored, setStored] = useState<string | null>(null);
  const busy = useRef(false);
  useEffect(() => setStored(null), [imagePath]);
  const path = (stored ?? imagePath ?? '').trim();

  const change = async (event: MouseEvent) => {
    event.stopPropagation();
    if (!editable || busy.current) return;
    busy.current = true;
    try {
      const chosen = await pickPath({
        multiple: false,
        filters: [{ name: 'Görsel', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }],
      });
      if (!chosen) return;
      const saved = await api.setProfileImage(chosen);
      setStored(saved);
      notifyProfileUpdated();
      onChange?.(saved);
    } catch (e) {
      console.error('Profil fotoğrafı kaydedilemedi', e);
      window.alert(messageOf(e));
    } finally {
      busy.current = false;
    }
  };

  const picture = path ? (
    <img className="avatar-img" src={avatarUrl(path, profileImageVersion())} alt={PRODUCT_NAME} width={size} height={size} />
  ) : (
    <ProductMark size={size} />
  );
  if (!editable) return <span className="avatar">{picture}</span>;
  return (
    <button type="button" className="avatar avatar-editable" title="Profil fotoğrafını değiştir" onClick={change}>
      {picture}
    </button>
  );
}
