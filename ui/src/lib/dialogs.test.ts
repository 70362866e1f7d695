import { beforeEach, describe, expect, it, vi } from 'vitest';

const sent: { cmd: string; args: Record<string, unknown> }[] = [];
let chosen: unknown = null;
vi.mock('./bridge', () => ({
  invokeCommand: (cmd: string, args: Record<string, unknown>) => {
    sent.push({ cmd, args });
    return Promise.resolve(chosen);
  },
}));
const { confirmNative, pickPath } = await import('./dialogs');

beforeEach(() => {
  sent.length = 0;
});

describe('confirmNative', () => {
  it.each([
    // options, the buttons shown, the chosen label, the answer
    [{}, 'okcancel', 'Ok', true],
    [{}, 'okcancel', 'Cancel', false],
    [{ okLabel: 'Sil', cancelLabel: 'Vazgeç' }, { ok: 'Sil', cancel: 'Vazgeç' }, 'Sil', true],
    [{ okLabel: 'Sil', cancelLabel: 'Vazgeç' }, { ok: 'Sil', cancel: 'Vazgeç' }, 'Vazgeç', false],
    [{ okLabel: 'Sil' }, { ok: 'Sil', cancel: 'Cancel' }, 'Sil', true],
    [{ cancelLabel: 'Hayır' }, { ok: 'Ok', cancel: 'Hayır' }, 'Ok', true],
    [{ okLabel: 'Sil' }, { ok: 'Sil', cancel: 'Cancel' }, 'Ok', false],
  ] as const)('%j shows %j; %j answers %s', async (options, buttons, label, yes) => {
    chosen = label;
    await expect(confirmNative('Emin misiniz?', options)).resolves.toBe(yes);
    expect(sent[0]).toEqual({
      cmd: 'host:dialog_message',
      args: { text: 'Emin misiniz?', title: undefined, kind: 'info', buttons },
    });
  });

  it('takes a title in place of options', async () => {
    chosen = 'Ok';
    await confirmNative('Metin', 'Başlık');
    expect(sent[0].args).toMatchObject({ title: 'Başlık', buttons: 'okcancel' });
  });
});

describe('pickPath', () => {
  it.each([
    ['/a', '/a'],
    [['/a', '/b'], '/a'],
    [[], null],
    [null, null],
  ])('%j → %j', async (answer, path) => {
    chosen = answer;
    await expect(pickPath({ directory: true })).resolves.toBe(path);
  });
});
