import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PendingDeletions, UNDO_WINDOW_MS } from './undo';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('PendingDeletions', () => {
  it('runs a deletion after six seconds, once', () => {
    const pending = new PendingDeletions();
    const run = vi.fn();
    pending.schedule('s1', run);
    vi.advanceTimersByTime(UNDO_WINDOW_MS - 1);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
    expect(pending.size).toBe(0);
    // "Geri al" after the command went out only closes the toast.
    expect(pending.cancel('s1')).toBe(false);
  });

  it('undo within the window stops it', () => {
    const pending = new PendingDeletions();
    const run = vi.fn();
    pending.schedule('s1', run);
    vi.advanceTimersByTime(3000);
    expect(pending.cancel('s1')).toBe(true);
    vi.advanceTimersByTime(10_000);
    expect(run).not.toHaveBeenCalled();
  });

  it('keeps one timer per item and drops all when the page closes', () => {
    const pending = new PendingDeletions();
    const a = vi.fn();
    const b = vi.fn();
    pending.schedule('a', a);
    pending.schedule('b', b);
    pending.cancel('a');
    expect(pending.size).toBe(1);
    pending.clear();
    vi.advanceTimersByTime(10_000);
    expect(a).not.toHaveBeenCalled();
    expect(b).not.toHaveBeenCalled();
  });
});
