// The undoable deletion: the item leaves the page at once, and its delete command runs
// only after six seconds unless "Geri al" is pressed first. Closing the page drops the
// deletions still pending.
import { useCallback, useEffect, useRef } from 'react';
import { messageOf } from '../lib/bridge';
import { PendingDeletions } from '../lib/undo';
import { useToast } from './toast';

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
