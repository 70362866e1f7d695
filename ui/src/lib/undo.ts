// The timers of undoable deletions: each delete command waits six seconds and runs then
// unless it was called off first.

export const UNDO_WINDOW_MS = 6000;
export const UNDO_HINT = '6 saniye içinde «Geri al» ile iptal edebilirsiniz.';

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
