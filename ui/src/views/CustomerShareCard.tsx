// The gallery and download links of a project with their QR codes, to share with the customer.
import { useCallback, useEffect, useRef, useState } from 'react';
import { IconRefresh } from '../components/icons';
import { useToast } from '../components/toast';
import { Button, Card } from '../components/ui';
import { api } from '../lib/api';
import { messageOf } from '../lib/bridge';
import { copyText } from '../lib/clipboard';
import { openUrl } from '../lib/opener';
import { QR_SIZE, qrDataUrl } from '../lib/qr';
import { galleryErrorNote } from './detail';

function QrBox({ title, link, caption, testId }: { title: string; link: string; caption: string; testId: string }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    qrDataUrl(link).then((url) => live && setSrc(url), (e) => console.error('QR çizilemedi', e));
    return () => {
      live = false;
    };
  }, [link]);
  return (
    <div className="qr-box">
      <div className="bold small">{title}</div>
      <div className="qr-frame" data-testid={testId}>
        {src ? <img src={src} width={QR_SIZE} height={QR_SIZE} alt={title} /> : <div style={{ width: QR_SIZE, height: QR_SIZE }} />}
      </div>
      <div className="muted small">{caption}</div>
    </div>
  );
}

export function CustomerShareCard({ weddingId, downloadLink }: { weddingId: string; downloadLink: string | null }) {
  const toast = useToast();
  const [gallery, setGallery] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const link = await api.getGalleryLink(weddingId);
      if (live.current) setGallery(link);
    } catch (e) {
      if (!live.current) return;
      setGallery(null);
      setError(messageOf(e));
    } finally {
      if (live.current) setLoading(false);
    }
  }, [weddingId]);

  useEffect(() => {
    void load();
  }, [load]);

  const copy = async (link: string, name: string) => {
    try {
      await copyText(link);
      toast.success(`${name} kopyalandı.`);
    } catch {
      toast.error('Kopyalanamadı.');
    }
  };
  const open = (link: string) => openUrl(link).catch((e: unknown) => toast.error(messageOf(e)));

  return (
    <Card title="Müşteri Paylaşımı" data-testid="share-card">
      <div className="stack">
        <p className="muted small">Müşteriye QR kod veya link ile galeri gönderin. Galeride fotoğrafları önizleyip seçerek indirebilirler.</p>
        {error !== null && <div className="note-amber">{galleryErrorNote(error)}</div>}
        {gallery && (
          <>
            <div className="qr-row">
              <QrBox title="Galeri QR" link={gallery} caption="Önizleme + seçerek indirme" testId="qr-gallery" />
              {downloadLink && <QrBox title="ZIP İndirme QR" link={downloadLink} caption="Tüm dosyalar tek ZIP" testId="qr-download" />}
            </div>
            <div className="link-box">
              <div className="bold small">Galeri linki</div>
              <div className="link-text" data-testid="gallery-link">{gallery}</div>
              <div className="row gap-sm">
                <Button size="sm" variant="outline" onClick={() => void copy(gallery, 'Galeri linki')}>Kopyala</Button>
                <Button size="sm" variant="outline" onClick={() => void open(gallery)}>Aç</Button>
              </div>
            </div>
            {downloadLink && (
              <div className="link-box">
                <div className="bold small">ZIP indirme linki</div>
                <div className="link-text" data-testid="download-link">{downloadLink}</div>
                <div className="row gap-sm">
                  <Button size="sm" variant="outline" onClick={() => void copy(downloadLink, 'ZIP linki')}>Kopyala</Button>
                </div>
              </div>
            )}
          </>
        )}
        <div>
          <Button variant="outline" disabled={loading} onClick={() => void load()}>
            <IconRefresh className={loading ? 'spin' : undefined} /> {loading ? 'Yenileniyor...' : 'Linkleri Yenile'}
          </Button>
        </div>
      </div>
    </Card>
  );
}
