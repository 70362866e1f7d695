import { describe, expect, it } from 'vitest';
import { isActive, matchRoute } from './router';

describe('routes', () => {
  it.each([
    ['/', { page: 'dashboard' }],
    ['/weddings', { page: 'projects' }],
    ['/weddings/abc-123', { page: 'detail', id: 'abc-123' }],
    ['/weddings/a%20b', { page: 'detail', id: 'a b' }],
    ['/weddings/a/b', { page: 'unknown' }],
    ['/messages', { page: 'messages' }],
    ['/disks', { page: 'disks' }],
    ['/history', { page: 'history' }],
    ['/reports', { page: 'reports' }],
    ['/assistant', { page: 'assistant' }],
    ['/guide', { page: 'guide' }],
    ['/settings', { page: 'settings' }],
    ['/nereye', { page: 'unknown' }],
  ])('%s → %j', (path, match) => {
    expect(matchRoute(path)).toEqual(match);
  });

  it.each([
    ['/', '/', true],
    ['/', '/weddings', false],
    ['/weddings', '/weddings', true],
    ['/weddings', '/weddings/abc', true],
    ['/weddings', '/weddingsx', false],
    ['/settings', '/weddings', false],
  ])('entry %s is lit on %s: %s', (entry, path, lit) => {
    expect(isActive(entry, path)).toBe(lit);
  });
});
