// Holds the studio's workspace kind and its label set; every page reads its nouns here.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { api } from '../lib/api';
import { WORKSPACE_LABELS, workspaceKindOf, type WorkspaceKind, type WorkspaceLabels } from '../lib/labels';

interface Workspace {
  preset: WorkspaceKind;
  labels: WorkspaceLabels;
  refreshWorkspace: () => Promise<void>;
}

const WorkspaceContext = createContext<Workspace>({
  preset: 'wedding',
  labels: WORKSPACE_LABELS.wedding,
  refreshWorkspace: async () => {},
});

export const useWorkspace = () => useContext(WorkspaceContext);

export function WorkspaceProvider({ children }: { children: ReactNode }) {
  const [preset, setPreset] = useState<WorkspaceKind>('wedding');
  const refreshWorkspace = useCallback(async () => {
    try {
      const settings = await api.getSettings();
      setPreset(workspaceKindOf(settings.workspace_preset));
    } catch (e) {
      console.error('Çalışma alanı okunamadı', e);
    }
  }, []);
  useEffect(() => {
    void refreshWorkspace();
  }, [refreshWorkspace]);
  const value = useMemo(
    () => ({ preset, labels: WORKSPACE_LABELS[preset], refreshWorkspace }),
    [preset, refreshWorkspace],
  );
  return <WorkspaceContext.Provider value={value}>{children}</WorkspaceContext.Provider>;
}
