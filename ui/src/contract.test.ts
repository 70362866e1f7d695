// The pages against lib/contract.json, the core's own tables (a test of the core holds the
// file to them): the workspace kinds, the labels the pages show of stored values, and the
// record types of lib/types.ts key by key.
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { channelLabel } from './lib/channels';
import contract from './lib/contract.json';
import { STATUS_BADGES } from './lib/format';
import { WORKSPACE_LABELS, workspaceKindOf, workspaceKindOptions } from './lib/labels';
import { activityLabel, auditLabel } from './lib/reports';
import { WAITING_STATES } from './views/dashboard';
import { deliveryStatusLabel } from './views/detail';

const kinds = Object.keys(contract.workspaceKinds);
const sorted = (list: string[]) => [...list].sort();

describe('contract', () => {
  it('knows the same workspace kinds', () => {
    expect(sorted(workspaceKindOptions.map((o) => o.id))).toEqual(sorted(kinds));
    expect(sorted(Object.keys(WORKSPACE_LABELS))).toEqual(sorted(kinds));
    for (const kind of kinds) expect(workspaceKindOf(kind)).toBe(kind);
  });

  it('shows the core labels of stored values', () => {
    for (const [status, label] of Object.entries(contract.weddingStatuses)) expect(STATUS_BADGES[status]?.[0]).toBe(label);
    const known = new Set([...Object.keys(contract.weddingStatuses), ...contract.sessionStates]);
    for (const value of Object.keys(STATUS_BADGES)) expect(known, value).toContain(value);
    for (const state of WAITING_STATES) expect(contract.sessionStates).toContain(state);
    for (const [status, label] of Object.entries(contract.deliveryStatuses)) expect(deliveryStatusLabel({ status }).label).toBe(label);
    expect(deliveryStatusLabel({ status: 'sent', email_error: 'SMTP', email_sent_at: null }).label).toBe(contract.deliveryEmailWaiting);
    for (const [channel, label] of Object.entries(contract.channels)) expect(channelLabel(channel)).toBe(label);
    for (const [event, label] of Object.entries(contract.activityEvents)) expect(activityLabel(event).label).toBe(label);
    // The core words the three project actions for weddings; the pages use the kind's noun.
    for (const [action, label] of Object.entries(contract.auditActions)) expect(auditLabel(action, 'Düğün').label).toBe(label);
  });

  // What the core sends of a record must fit the page's type (a null included), and what
  // the page sends of one must be what the core reads: no null, and no key left out, where
  // the core requires a value. The file writes the core's types in TypeScript.
  const SENT = new Set(['Wedding', 'CreateWeddingInput', 'FileIndexEntry', 'AppSettings']);
  const NEVER_RECEIVED = new Set(['CreateWeddingInput']);
  const source = ts.createSourceFile('types.ts', readFileSync(new URL('./lib/types.ts', import.meta.url), 'utf8'), ts.ScriptTarget.Latest, true);
  const interfaces = source.statements.filter(ts.isInterfaceDeclaration);
  const records: Record<string, Record<string, string>> = contract.records;
  const union = (type: string) => new Set(type.split('|').map((t) => t.trim()));

  it.each(interfaces.map((i) => [i.name.text, i] as const))('%s has the core form', (name, declaration) => {
    const record = records[name];
    expect(record, `the core has no record ${name}`).toBeDefined();
    const properties = declaration.members.filter(ts.isPropertySignature); // an index signature keeps further keys
    for (const property of properties) {
      const key = property.name.getText(source);
      expect(Object.keys(record), `${name}.${key}`).toContain(key);
      const pageType = union(property.type!.getText(source));
      const coreType = union(record[key]);
      if (!NEVER_RECEIVED.has(name)) for (const t of coreType) expect(pageType, `${name}.${key} as received`).toContain(t);
      if (SENT.has(name)) {
        for (const t of pageType) expect(coreType, `${name}.${key} as sent`).toContain(t);
        if (property.questionToken) expect(coreType, `${name}.${key} left out when sent`).toContain('null');
      }
    }
    if (SENT.has(name)) {
      const declared = properties.map((p) => p.name.getText(source));
      for (const [key, type] of Object.entries(record)) {
        if (!union(type).has('null')) expect(declared, `${name}.${key}, which the core requires`).toContain(key);
      }
    }
  });
});
