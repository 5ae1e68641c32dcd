// Hooks shared by the views.
import { useEffect, useRef } from 'preact/hooks';
import { listen } from '../bridge.js';

/** Listens to an event while the view exists; the handler may change between renders. */
export function useListener(event, handler, onRegistered) {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    let unlisten = null;
    let gone = false;
    listen(event, (payload) => ref.current(payload)).then((un) => {
      if (gone) un();
      else unlisten = un;
      if (onRegistered) onRegistered();
    });
    return () => {
      gone = true;
      if (unlisten) unlisten();
    };
  }, [event]);
}
