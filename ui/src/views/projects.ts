// The project list's pure rules: which projects are shown in which order, and what the
// create form sends.
import { projectLabel } from '../lib/format';
import { PLACEHOLDER_EMAIL, type WorkspaceKind } from '../lib/labels';
import { matchesSearchEntry, projectSearchEntry, searchTokens, type ProjectSearchEntry } from '../lib/search';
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

/** Per project, what filtering and sorting compare: kept for each loaded list, filled on first use. */
export interface PreparedProject {
  search: ProjectSearchEntry;
  name: string;
}
export type PreparedList = Map<Wedding, PreparedProject>;

/** The project's prepared entry, made and kept on first use. */
export function preparedOf(list: PreparedList, w: Wedding, kind: WorkspaceKind): PreparedProject {
  let p = list.get(w);
  if (!p) {
    p = { search: projectSearchEntry(w), name: projectLabel(w.bride_name, w.groom_name, w.venue, kind) };
    list.set(w, p);
  }
  return p;
}

export function visibleProjects(list: Wedding[], c: ListControls, kind: WorkspaceKind, prepared?: PreparedList): Wedding[] {
  const ready = prepared ?? new Map<Wedding, PreparedProject>();
  const info = (w: Wedding) => preparedOf(ready, w, kind);
  const wanted = searchTokens(c.search);
  const shown = list.filter(
    (w) =>
      (c.status === 'all' || w.status === c.status) &&
      (!c.onlyMissing || lacksContact(w)) &&
      (wanted.length === 0 || matchesSearchEntry(info(w).search, wanted)),
  );
  if (c.sort === 'name-asc') return shown.sort((a, b) => collator.compare(info(a).name, info(b).name));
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
