// The studio's block at the foot of the sidebar, with its small menu above it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { useOutsidePress } from '../lib/outside';
import { openFeedback, PROFILE_UPDATED } from '../lib/events';
import { PRODUCT_NAME } from '../lib/labels';
import { navigate } from '../lib/router';
import type { AppSettings } from '../lib/types';
import { IconBook, IconChevronUp, IconMessage, IconSettings } from './icons';
import { ProfileAvatar } from './ProfileAvatar';

export const FALLBACK_MAILBOX = 'admin@velmora.app';

const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export function userOf(settings: Partial<AppSettings>) {
  return {
    name: trimmed(settings.photographer_name) || `${PRODUCT_NAME} Kullanıcı`,
    email:
      [settings.photographer_email, settings.smtp_from, settings.smtp_user].map(trimmed).find(Boolean) ??
      FALLBACK_MAILBOX,
    image: trimmed(settings.profile_image_path) || null,
  };
}

export function UserMenu() {
  const [user, setUser] = useState(() => userOf({}));
  const [open, setOpen] = useState(false);
  const block = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let alive = true;
    const load = () =>
      api.getSettings().then(
        (s) => alive && setUser(userOf(s)),
        (e: unknown) => console.error('Kullanıcı bilgisi okunamadı', e),
      );
    void load();
    window.addEventListener(PROFILE_UPDATED, load);
    return () => {
      alive = false;
      window.removeEventListener(PROFILE_UPDATED, load);
    };
  }, []);

  const closeMenu = useCallback(() => setOpen(false), []);
  useOutsidePress(block, open, closeMenu);

  const choose = (action: () => void) => () => {
    setOpen(false);
    action();
  };

  return (
    <div className="user-menu" ref={block}>
      {open && (
        <div className="user-menu-list" role="menu">
          <button type="button" role="menuitem" onClick={choose(() => navigate('/settings'))}>
            <IconSettings /> Ayarlar
          </button>
          <button type="button" role="menuitem" onClick={choose(() => navigate('/guide'))}>
            <IconBook /> Kullanım Kılavuzu
          </button>
          <button type="button" role="menuitem" onClick={choose(openFeedback)}>
            <IconMessage /> Geri bildirim
          </button>
        </div>
      )}
      <div className="user-block" role="button" tabIndex={0} aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && setOpen((o) => !o)}>
        <ProfileAvatar imagePath={user.image} size={40} editable />
        <div className="user-text">
          <div className="user-name">{user.name}</div>
          <div className="user-email">{user.email}</div>
        </div>
        <IconChevronUp className={open ? 'chevron chevron-open' : 'chevron'} />
      </div>
    </div>
  );
}
