// The page's start: error boundary, toasts, workspace wording, then side by side the dark
// mode start, the install-context query and the onboarding gate in front of the frame.
import { useEffect } from 'react';
import { AppErrorBoundary } from './components/AppErrorBoundary';
import { AppLayout } from './components/AppLayout';
import { OnboardingGate } from './components/OnboardingGate';
import { Placeholder } from './components/Placeholder';
import { ToastProvider } from './components/toast';
import { WorkspaceProvider } from './components/workspace';
import { api } from './lib/api';
import { matchRoute, useRoute } from './lib/router';
import { applyDarkMode } from './lib/theme';
import { DashboardView } from './views/DashboardView';
import { DisksView } from './views/DisksView';
import { MessagesView } from './views/MessagesView';
import { ProjectDetailView } from './views/ProjectDetailView';
import { ProjectListView } from './views/ProjectListView';

function DarkModeStart() {
  useEffect(() => {
    api.getSettings().then(
      (s) => applyDarkMode(s.dark_mode === true),
      () => applyDarkMode(false),
    );
  }, []);
  return null;
}

function InstallContextQuery() {
  useEffect(() => {
    // The installed program never needs an install step; the answer is asked once and
    // nothing is shown for it.
    api.getInstallContext().catch(() => {});
  }, []);
  return null;
}

const LATER_PAGES: Record<string, string> = {
  history: 'Geçmiş',
  reports: 'Raporlar',
  assistant: 'Asistan',
  guide: 'Kullanım Kılavuzu',
  settings: 'Ayarlar',
};

function Routes() {
  const { path, key } = useRoute();
  const match = matchRoute(path);
  let page;
  if (match.page === 'dashboard') page = <DashboardView />;
  else if (match.page === 'projects') page = <ProjectListView navKey={key} />;
  else if (match.page === 'detail') page = <ProjectDetailView id={match.id!} />;
  else if (match.page === 'messages') page = <MessagesView />;
  else if (match.page === 'disks') page = <DisksView />;
  else if (match.page in LATER_PAGES) page = <Placeholder key={path} title={LATER_PAGES[match.page]} />;
  else page = <DashboardView />;
  return <AppLayout path={path}>{page}</AppLayout>;
}

export function App() {
  return (
    <AppErrorBoundary>
      <ToastProvider>
        <WorkspaceProvider>
          <DarkModeStart />
          <InstallContextQuery />
          <OnboardingGate>
            <Routes />
          </OnboardingGate>
        </WorkspaceProvider>
      </ToastProvider>
    </AppErrorBoundary>
  );
}
