// Calls back each time an element comes into view: when it is made, and whenever its screen or
// panel is shown again after being hidden (a hidden screen keeps its views, only undisplayed).
// An element that may itself show nothing is watched through its parent.
import { useEffect, useRef } from 'preact/hooks';

export function useWhenShown(onShown, { parent = false } = {}) {
  const ref = useRef(null);
  const handler = useRef(onShown);
  handler.current = onShown;
  useEffect(() => {
    const el = parent && ref.current ? ref.current.parentElement : ref.current;
    if (!el) return undefined;
    let shown = false;
    const check = () => {
      const now = el.getClientRects().length > 0;
      if (now && !shown) handler.current();
      shown = now;
    };
    const observer = new ResizeObserver(check);
    observer.observe(el);
    check();
    return () => observer.disconnect();
  }, []);
  return ref;
}
