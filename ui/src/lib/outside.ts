import { useEffect, type RefObject } from 'react';

/** While `active`, a mouse press anywhere outside the element runs `close`. */
export function useOutsidePress(ref: RefObject<HTMLElement | null>, active: boolean, close: () => void): void {
  useEffect(() => {
    if (!active) return;
    const outside = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [ref, active, close]);
}
