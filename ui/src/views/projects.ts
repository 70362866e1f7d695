// The project list's pure rules: which projects are shown in which order, and what the
// create form sends.
import { projectLabel } from '../lib/format';
import { PLACEHOLDER_EMAIL, type WorkspaceKind } from '../lib/labels';
import { matchesProjectSearch } from '../lib/search';
import type { CreateWeddingInput, Wedding } from '../lib/types';

export type StatusFilter = 'all' | 'ready' | 'pending' | 'indexed' | 'delivered';
export type SortOrder = 'date-desc' | 'date-asc' | 'name-asc';

export interface ListControls {
  search: string;
  status: StatusFilter;
  sort: SortOrder;
  onlyMissing: boolean;
}

export const DEFAULT_CONTROLS: ListControls = { search: '', status: 'all', sort: 'date-desc', onlyMissing: false };

/** A project lacks contact while its e-mail is the placeholder address. */
export const lacksContact = (w: Wedding) => w.email_primary === PLACEHOLDER_EMAIL;

export const filterActive = (c: ListControls) =>
  c.status !== 'all' || c.onlyMissing || c.sort !== 'date-desc' || c.search.trim() !== '';

const collator = new Intl.Collator('tr');
const byDate = (a: Wedding, b: Wedding) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0);

export function visibleProjects(list: Wedding[], c: ListControls, kind: WorkspaceKind): Wedding[] {
  const shown = list.filter(
    (w) =>
      matchesProjectSearch(w, c.search) &&
      (c.status === 'all' || w.status === c.status) &&
      (!c.onlyMissing || lacksContact(w)),
  );
  if (c.sort === 'name-asc') {
    const name = new Map(shown.map((w) => [w, projectLabel(w.bride_name, w.groom_name, w.venue, kind)]));
    return shown.sort((a, b) => collator.compare(name.get(a)!, name.get(b)!));
  }
  return shown.sort(c.sort === 'date-asc' ? byDate : (a, b) => byDate(b, a));
}

export type CreateForm = Required<CreateWeddingInput>;

export const EMPTY_FORM: CreateForm = {
  date: '', time: '', venue: '', hall: '', bride_name: '', groom_name: '',
  email_primary: '', phone_primary: '', folder_path: '',
};

/** The input sent to the core: the four required values as typed, the others only when filled. */
export function createInput(form: CreateForm): CreateWeddingInput {
  const input: CreateWeddingInput = {
    date: form.date,
    venue: form.venue,
    email_primary: form.email_primary,
    phone_primary: form.phone_primary,
  };
  for (const key of ['time', 'hall', 'bride_name', 'groom_name', 'folder_path'] as const) {
    if (form[key] !== '') input[key] = form[key];
  }
  return input;
}
