// The page's start: error boundary, toasts, workspace wording, then side by side the dark
// mode start, the install-context query and the onboarding gate in front of the frame.
import { useEffect } from 'react';
import { AppErrorBoundary } from './components/AppErrorBoundary';
import { AppLayout } from './components/AppLayout';
import { OnboardingGate } from './components/OnboardingGate';
import { ToastProvider } from './components/toast';
import { WorkspaceProvider } from './components/workspace';
import { api } from './lib/api';
import { matchRoute, useRoute } from './lib/router';
import { applyDarkMode } from './lib/theme';
import { AssistantView } from './views/AssistantView';
import { DashboardView } from './views/DashboardView';
import { DisksView } from './views/DisksView';
import { GuideView } from './views/GuideView';
import { HistoryView } from './views/HistoryView';
import { MessagesView } from './views/MessagesView';
import { ProjectDetailView } from './views/ProjectDetailView';
import { ProjectListView } from './views/ProjectListView';
import { ReportsView } from './views/ReportsView';
import { SettingsView } from './views/SettingsView';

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

function Routes() {
  const { path, key } = useRoute();
  const match = matchRoute(path);
  let page;
  if (match.page === 'dashboard') page = <DashboardView />;
  else if (match.page === 'projects') page = <ProjectListView navKey={key} />;
  else if (match.page === 'history') page = <HistoryView key={key} />;
  else if (match.page === 'reports') page = <ReportsView key={key} />;
  else if (match.page === 'assistant') page = <AssistantView key={key} />;
  else if (match.page === 'guide') page = <GuideView key={key} />;
  else if (match.page === 'settings') page = <SettingsView key={key} />;
  else if (match.page === 'detail') page = <ProjectDetailView id={match.id!} />;
  else if (match.page === 'messages') page = <MessagesView />;
  else if (match.page === 'disks') page = <DisksView />;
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
