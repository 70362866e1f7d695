// The native dialogs of the host: open, save, message box, and the confirmation built on it.
import { invokeCommand } from './bridge';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: FileFilter[];
}

export const openDialog = (options: OpenOptions = {}) =>
  invokeCommand<string | string[] | null>('host:dialog_open', { ...options });

/** The one chosen path (the first of a list), or null when the dialog was cancelled. */
export async function pickPath(options: OpenOptions = {}): Promise<string | null> {
  const answer = await openDialog(options);
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer || null;
}

export const saveDialog = (options: { defaultPath?: string; filters?: FileFilter[] } = {}) =>
  invokeCommand<string | null>('host:dialog_save', { ...options });

export type MessageButtons = 'okcancel' | { ok: string; cancel: string };

export const messageDialog = (text: string, title: string | undefined, kind: 'info' | 'warning', buttons: MessageButtons) =>
  invokeCommand<string>('host:dialog_message', { text, title, kind, buttons });

export interface ConfirmOptions {
  title?: string;
  kind?: 'info' | 'warning';
  okLabel?: string;
  cancelLabel?: string;
}

/** The buttons a confirmation shows and the label that means yes. */
export function confirmButtons(options: ConfirmOptions): { buttons: MessageButtons; okLabel: string } {
  if (options.okLabel === undefined && options.cancelLabel === undefined) {
    return { buttons: 'okcancel', okLabel: 'Ok' };
  }
  const ok = options.okLabel ?? 'Ok';
  return { buttons: { ok, cancel: options.cancelLabel ?? 'Cancel' }, okLabel: ok };
}

export async function confirmNative(text: string, optionsOrTitle: ConfirmOptions | string = {}): Promise<boolean> {
  const options = typeof optionsOrTitle === 'string' ? { title: optionsOrTitle } : optionsOrTitle;
  const { buttons, okLabel } = confirmButtons(options);
  const chosen = await messageDialog(text, options.title, options.kind ?? 'info', buttons);
  return chosen === okLabel;
}
