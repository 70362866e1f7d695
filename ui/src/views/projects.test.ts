import { describe, expect, it } from 'vitest';
import { PLACEHOLDER_EMAIL } from '../lib/labels';
import type { Wedding } from '../lib/types';
import { createInput, DEFAULT_CONTROLS, EMPTY_FORM, filterActive, lacksContact, visibleProjects } from './projects';

const w = (id: string, date: string, bride: string, over: Partial<Wedding> = {}): Wedding => ({
  id, date, time: null, venue: 'Hilton', hall: null, bride_name: bride, groom_name: null,
  email_primary: `${id}@ornek.com`, phone_primary: '', email_secondary: null, phone_secondary: null,
  status: 'pending', created_at: '', updated_at: '', ...over,
});

const LIST = [
  w('1', '2026-06-01', 'Cem', { status: 'ready' }),
  w('2', '2026-05-01', 'Çağla', { email_primary: PLACEHOLDER_EMAIL }),
  w('3', '2026-07-01', 'Derya', { status: 'ready' }),
  w('4', '2026-05-01', 'Ceyda', { status: 'delivered', email_primary: 'eksik' }),
  w('5', '2026-08-01', 'İpek', { venue: 'İstanbul Kongre' }),
  w('6', '2026-04-01', 'Ilgın'),
];
const ids = (list: Wedding[]) => list.map((p) => p.id).join(',');

describe('visibleProjects', () => {
  it.each([
    [{}, '5,3,1,2,4,6'], // newest first; equal dates keep the core's order
    [{ sort: 'date-asc' }, '6,2,4,1,3,5'],
    // Turkish collation: C < Ç < D, I < İ
    [{ sort: 'name-asc' }, '1,4,2,3,6,5'],
    [{ status: 'ready' }, '3,1'],
    [{ status: 'delivered' }, '4'],
    [{ onlyMissing: true }, '2'], // only the placeholder address counts here
    [{ search: 'ist' }, '5'],
    [{ search: 'çağla' }, '2'],
    [{ search: 'cagla' }, '2'],
    [{ search: 'hazır' }, '3,1'],
    [{ search: '!!' }, '5,3,1,2,4,6'],
    [{ search: 'hilton', status: 'ready', sort: 'date-asc' }, '1,3'],
  ] as const)('%j → %s', (controls, shown) => {
    expect(ids(visibleProjects([...LIST], { ...DEFAULT_CONTROLS, ...controls }, 'wedding'))).toBe(shown);
  });

  it('leaves the list it was given in place', () => {
    const list = [...LIST];
    visibleProjects(list, { ...DEFAULT_CONTROLS, sort: 'name-asc' }, 'wedding');
    expect(ids(list)).toBe(ids(LIST));
  });
});

describe('filterActive', () => {
  it.each([
    [{}, false],
    [{ search: '   ' }, false],
    [{ search: 'a' }, true],
    [{ status: 'ready' }, true],
    [{ sort: 'name-asc' }, true],
    [{ onlyMissing: true }, true],
  ] as const)('%j → %s', (controls, active) => {
    expect(filterActive({ ...DEFAULT_CONTROLS, ...controls })).toBe(active);
  });
});

describe('lacksContact', () => {
  it('counts only the placeholder address', () => {
    expect(LIST.filter(lacksContact).map((p) => p.id)).toEqual(['2']);
  });
});

describe('createInput', () => {
  it('sends the four required values as typed and the others only when filled', () => {
    const form = { ...EMPTY_FORM, date: '2026-05-01', venue: ' Hilton ', email_primary: 'a@b.c', phone_primary: '0555',
      bride_name: 'Ayşe', hall: '' };
    expect(createInput(form)).toEqual({ date: '2026-05-01', venue: ' Hilton ', email_primary: 'a@b.c',
      phone_primary: '0555', bride_name: 'Ayşe' });
  });

  it('keeps every optional key that is filled, blanks included', () => {
    const form = { date: 'd', venue: 'v', email_primary: 'e', phone_primary: 'p', time: '18:00', hall: ' ',
      bride_name: 'b', groom_name: 'g', folder_path: '/f' };
    expect(Object.keys(createInput(form))).toEqual(Object.keys(form));
  });
});
