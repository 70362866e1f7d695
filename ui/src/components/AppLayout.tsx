// The frame around every page: the sidebar on the left, the scrolling main area on the right
// with the tunnel status bar above the current page.
import { useEffect, useState, type ReactNode } from 'react';
import { OPEN_FEEDBACK, openFeedback } from '../lib/events';
import { PRODUCT_NAME } from '../lib/labels';
import { isActive, navigate } from '../lib/router';
import { FeedbackDialog, FeedbackReplyBanner } from './FeedbackDialog';
import { IconBook, IconChart, IconClock, IconDisk, IconHeart, IconHome, IconMessage, IconSettings, IconSpark } from './icons';
import { ProductMark } from './ProductMark';
import { TunnelStatusBar } from './TunnelStatusBar';
import { UpdateBanner } from './UpdateBanner';
import { UserMenu } from './UserMenu';
import { useWorkspace } from './workspace';

function NavLink({ to, path, icon, children }: { to: string; path: string; icon: ReactNode; children: ReactNode }) {
  return (
    <a
      href={'#' + to}
      className={isActive(to, path) ? 'nav-link nav-active' : 'nav-link'}
      onClick={(e) => {
        e.preventDefault();
        navigate(to);
      }}
    >
      {icon}
      <span>{children}</span>
    </a>
  );
}

export function AppLayout({ path, children }: { path: string; children: ReactNode }) {
  const { labels } = useWorkspace();
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  useEffect(() => {
    const open = () => setFeedbackOpen(true);
    window.addEventListener(OPEN_FEEDBACK, open);
    return () => window.removeEventListener(OPEN_FEEDBACK, open);
  }, []);

  return (
    <div className="layout">
      <aside className="sidebar">
        <div className="sidebar-head">
          <ProductMark size={40} />
          <div>
            <div className="product-name">{PRODUCT_NAME}</div>
            <div className="tagline">{labels.tagline}</div>
          </div>
        </div>
        <nav className="nav">
          <NavLink to="/" path={path} icon={<IconHome />}>Dashboard</NavLink>
          <NavLink to="/weddings" path={path} icon={<IconHeart />}>{labels.projects}</NavLink>
          <NavLink to="/messages" path={path} icon={<IconMessage />}>Mesajlar</NavLink>
          <NavLink to="/assistant" path={path} icon={<IconSpark />}>Asistan</NavLink>
          <NavLink to="/reports" path={path} icon={<IconChart />}>Raporlar</NavLink>
          <NavLink to="/history" path={path} icon={<IconClock />}>Geçmiş</NavLink>
          <NavLink to="/disks" path={path} icon={<IconDisk />}>Diskler</NavLink>
        </nav>
        <div className="sidebar-foot">
          <NavLink to="/settings" path={path} icon={<IconSettings />}>Ayarlar</NavLink>
          <NavLink to="/guide" path={path} icon={<IconBook />}>Kullanım Kılavuzu</NavLink>
          <button type="button" className="nav-link" onClick={openFeedback}>
            <IconMessage />
            <span>Geri bildirim</span>
          </button>
          <UserMenu />
          <div className="version-line">v0.1.16 — Yerel depolama</div>
        </div>
      </aside>
      <main className="main">
        <TunnelStatusBar />
        <UpdateBanner />
        <FeedbackReplyBanner onOpen={() => setFeedbackOpen(true)} />
        {children}
      </main>
      <FeedbackDialog open={feedbackOpen} onClose={() => setFeedbackOpen(false)} />
    </div>
  );
}
