// The undoable deletion: the item leaves the page at once, and its delete command runs
// only after six seconds unless "Geri al" is pressed first. Closing the page drops the
// deletions still pending.
import { useCallback, useEffect, useRef } from 'react';
import { messageOf } from './bridge';
import { useToast } from '../components/toast';

export const UNDO_WINDOW_MS = 6000;
export const UNDO_HINT = '6 saniye içinde «Geri al» ile iptal edebilirsiniz.';

export interface Deletion {
  /** The item's id; one timer per id. */
  id: string;
  /** The toast's text. */
  message: string;
  /** Takes the item off the page. */
  hide: () => void;
  /** Puts the kept copy back (on "Geri al" and when the command fails). */
  restore: () => void;
  /** The delete command and whatever follows it. */
  commit: () => Promise<unknown>;
}

/** Timers of pending deletions by id, stopped all at once when their owner goes away. */
export class PendingDeletions {
  private timers = new Map<string, ReturnType<typeof setTimeout>>();

  schedule(id: string, run: () => void, delay = UNDO_WINDOW_MS): void {
    this.cancel(id);
    this.timers.set(id, setTimeout(() => {
      this.timers.delete(id);
      run();
    }, delay));
  }

  /** Stops a deletion still pending; false once its command has been sent. */
  cancel(id: string): boolean {
    const timer = this.timers.get(id);
    if (timer === undefined) return false;
    clearTimeout(timer);
    this.timers.delete(id);
    return true;
  }

  clear(): void {
    this.timers.forEach(clearTimeout);
    this.timers.clear();
  }

  get size(): number {
    return this.timers.size;
  }
}

export function useUndoableDeletion() {
  const toast = useToast();
  const pending = useRef<PendingDeletions>(null!);
  pending.current ??= new PendingDeletions();
  useEffect(() => {
    const deletions = pending.current;
    return () => deletions.clear();
  }, []);

  const remove = useCallback(
    ({ id, message, hide, restore, commit }: Deletion) => {
      hide();
      pending.current.schedule(id, () => {
        commit().catch((e: unknown) => {
          toast.error(messageOf(e));
          restore();
        });
      });
      toast.withAction(message, {
        label: 'Geri al',
        onClick: () => {
          if (pending.current.cancel(id)) restore();
        },
      });
    },
    [toast],
  );
  const dropAll = useCallback(() => pending.current.clear(), []);
  return { remove, dropAll };
}
