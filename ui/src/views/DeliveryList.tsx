// The "Teslimat" tab: one box per delivery, newest first, with its state, link and actions.
import { IconRefresh, IconSend } from '../components/icons';
import { Badge, Button } from '../components/ui';
import { formatFileSize } from '../lib/format';
import type { Delivery } from '../lib/types';
import { deliveryStatusLabel, localDateTime } from './detail';

const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

export interface DeliveryActions {
  copy: (link: string) => void;
  refresh: (d: Delivery) => void;
  resend: (d: Delivery) => void;
  open: (link: string) => void;
}

function DeliveryBox({ d, renewing, resending, actions }: { d: Delivery; renewing: boolean; resending: boolean; actions: DeliveryActions }) {
  const badge = deliveryStatusLabel(d);
  const downloaded = text(d.downloaded_at);
  const reminded = text(d.reminder_sent_at);
  const expires = text(d.link_expires_at);
  const emailError = text(d.email_error);
  const errorMsg = text(d.error_msg);
  const count = typeof d.download_count === 'number' ? d.download_count : 0;
  return (
    <div className="delivery-box" data-testid="delivery">
      <div className="row between">
        <Badge variant={badge.variant}>{badge.label}</Badge>
        <span className="muted small">{localDateTime(d.created_at)}</span>
      </div>
      <div className="small">
        {d.file_count ?? 0} dosya — {formatFileSize(d.zip_size ?? 0)}
        {d.channel ? ` · ${d.channel}` : ''}
      </div>
      <div className="row gap-sm wrap">
        {downloaded ? <Badge variant="success">Müşteri indirdi</Badge> : <Badge variant="outline">İndirme bekleniyor</Badge>}
        {reminded && <Badge variant="secondary">Hatırlatma gönderildi</Badge>}
      </div>
      {downloaded && (
        <div className="muted small">
          İndirme: {localDateTime(downloaded)}
          {count > 1 ? ` · ${count} kez` : ''}
        </div>
      )}
      {expires && <div className="muted small">Link bitiş: {localDateTime(expires)}</div>}
      {d.link_url && (
        <>
          <div className="link-text" data-testid="delivery-link">{d.link_url}</div>
          <div className="row gap-sm wrap">
            <Button size="sm" variant="outline" onClick={() => actions.copy(d.link_url!)}>Kopyala</Button>
            {d.status === 'sent' && (
              <>
                <Button size="sm" variant="outline" disabled={renewing} onClick={() => actions.refresh(d)}>
                  <IconRefresh size={14} className={renewing ? 'spin' : undefined} /> Linki Yenile
                </Button>
                <Button size="sm" variant="outline" disabled={resending} onClick={() => actions.resend(d)}>
                  <IconSend size={14} className={resending ? 'pulse' : undefined} /> E-postayı Tekrar Gönder
                </Button>
              </>
            )}
            <Button size="sm" variant="outline" onClick={() => actions.open(d.link_url!)}>Aç</Button>
          </div>
          <div className="muted small">
            Bağlantı kesilirse müşteri aynı linkten kaldığı yerden indirebilir (Chrome, Safari, Firefox). Linki yenile: süre uzar.
          </div>
        </>
      )}
      {emailError && !text(d.email_sent_at) && (
        <div className="note-amber small" data-testid="email-note">
          WiFi veya SMTP kesildi — ZIP hazır. <b>Müşteriye Gönder'e tekrar basmayın.</b> «E-postayı Tekrar Gönder» yeterli.
          <br />
          {emailError}
        </div>
      )}
      {errorMsg && <div className="error-text small">{errorMsg}</div>}
    </div>
  );
}

export function DeliveryList({ deliveries, renewing, resending, actions }: {
  deliveries: Delivery[];
  renewing: string | null;
  resending: string | null;
  actions: DeliveryActions;
}) {
  if (deliveries.length === 0) return <p className="muted">Henüz teslimat yapılmadı.</p>;
  return (
    <div className="stack">
      {deliveries.map((d) => (
        <DeliveryBox key={d.id} d={d} renewing={renewing === d.id} resending={resending === d.id} actions={actions} />
      ))}
    </div>
  );
}
