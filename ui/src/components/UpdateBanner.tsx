// The offer of a newer version above every page: checked at start, every 120 s and on
// focus and visibility changes; "Şimdi güncelle" installs it through the core, "Gizle"
// hides that version for good (and any offer until the page loads again).
import { useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { releaseNoteLines, UPDATE_HIDE_PREFIX } from '../lib/feedback';
import type { UpdateCheckResult } from '../lib/types';
import { IconX } from './icons';
import { useToast } from './toast';
import { Button } from './ui';

const IconDownload = () => (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <path d="M12 3v12M7 10l5 5 5-5M5 21h14" />
  </svg>
);

export function UpdateBanner() {
  const toast = useToast();
  const [offer, setOffer] = useState<UpdateCheckResult | null>(null);
  const [installing, setInstalling] = useState(false);
  const [hidden, setHidden] = useState(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const check = () => {
      api.checkAppUpdate().then(
        (result) => {
          if (!alive.current) return;
          setOffer(result.available ? result : null);
        },
        () => {},
      );
    };
    check();
    const timer = setInterval(check, 120_000);
    window.addEventListener('focus', check);
    document.addEventListener('visibilitychange', check);
    return () => {
      alive.current = false;
      clearInterval(timer);
      window.removeEventListener('focus', check);
      document.removeEventListener('visibilitychange', check);
    };
  }, []);

  useEffect(() => {
    if (offer && localStorage.getItem(UPDATE_HIDE_PREFIX + offer.latest_version) !== null) setHidden(true);
  }, [offer]);

  if (!offer || hidden) return null;
  const lines = releaseNoteLines(offer.notes);

  const install = async () => {
    setInstalling(true);
    try {
      await api.installAppUpdate(offer.download_url);
      toast.success('Güncelleme kuruluyor. Velmora yeniden açılacak.');
    } catch (error) {
      toast.error(String(error));
      setInstalling(false);
    }
  };
  const hide = () => {
    localStorage.setItem(UPDATE_HIDE_PREFIX + offer.latest_version, '1');
    setHidden(true);
  };

  return (
    <div className="service-banner update-banner" role="status">
      <div className="service-banner-text">
        <strong>{'Velmora ' + offer.latest_version + ' hazır'}</strong>
        {lines.length === 0 && <span> Yeni sürüm indirilmeye hazır.</span>}
        {lines.length === 1 && <span>{' Bu güncellemede: ' + lines[0]}</span>}
        {lines.length > 1 && (
          <>
            <span> Bu güncellemede: </span>
            <ul>
              {lines.map((line, i) => (
                <li key={i}>{line}</li>
              ))}
            </ul>
          </>
        )}
      </div>
      <Button onClick={install} disabled={installing}>
        <IconDownload />
        {installing ? 'Güncelleniyor…' : 'Şimdi güncelle'}
      </Button>
      <button type="button" className="icon-button" aria-label="Gizle" onClick={hide}>
        <IconX />
      </button>
    </div>
  );
}
