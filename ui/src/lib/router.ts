// Hash routes: the route is the part of the address after "#". Every navigation, also to
// the page already shown, gets a new key so a page can load again on it.
import { useEffect, useState } from 'react';

export const currentPath = () => {
  const raw = window.location.hash.replace(/^#/, '');
  return raw.startsWith('/') ? raw : '/' + raw;
};

const NAVIGATED = 'velmora-navigated';

export function navigate(path: string): void {
  if (currentPath() === path) window.dispatchEvent(new Event(NAVIGATED));
  else window.location.hash = '#' + path;
}

export function useRoute(): { path: string; key: number } {
  const [route, setRoute] = useState(() => ({ path: currentPath(), key: 0 }));
  useEffect(() => {
    const update = () => setRoute((r) => ({ path: currentPath(), key: r.key + 1 }));
    window.addEventListener('hashchange', update);
    window.addEventListener(NAVIGATED, update);
    return () => {
      window.removeEventListener('hashchange', update);
      window.removeEventListener(NAVIGATED, update);
    };
  }, []);
  return route;
}

/** Whether a sidebar entry is lit: "/" only on itself, the others also on their sub-paths. */
export const isActive = (entry: string, path: string) =>
  entry === '/' ? path === '/' : path === entry || path.startsWith(entry + '/');

export type Match = { page: string; id?: string };

export function matchRoute(path: string): Match {
  const detail = /^\/weddings\/([^/]+)$/.exec(path);
  if (detail) return { page: 'detail', id: decodeURIComponent(detail[1]) };
  const pages: Record<string, string> = {
    '/': 'dashboard', '/weddings': 'projects', '/messages': 'messages', '/disks': 'disks',
    '/history': 'history', '/reports': 'reports', '/assistant': 'assistant', '/guide': 'guide',
    '/settings': 'settings',
  };
  return { page: pages[path] ?? 'unknown' };
}
