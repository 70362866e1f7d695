// The guide as a page of its own.
import { IconBook } from '../components/icons';
import { IconExternal } from '../components/pageIcons';
import { useWorkspace } from '../components/workspace';
import { GuideContent } from '../guide/GuideContent';
import { PRODUCT_NAME } from '../lib/labels';
import { navigate } from '../lib/router';
import './pages.css';

export function GuideView() {
  const { labels } = useWorkspace();
  return (
    <div className="guide-page">
      <header className="guide-header">
        <div className="row gap-sm">
          <span className="text-primary"><IconBook size={24} /></span>
          <div>
            <h1 className="page-title">Kullanım Kılavuzu</h1>
            <p className="muted small">{PRODUCT_NAME} — {labels.tagline}</p>
          </div>
        </div>
        <a className="btn btn-outline btn-size-sm" href="#/settings" onClick={(e) => { e.preventDefault(); navigate('/settings'); }}>
          Ayarlara git <IconExternal size={14} />
        </a>
      </header>
      <div className="guide-page-body">
        <GuideContent />
      </div>
    </div>
  );
}
