// Hooks shared by the views.
import { Component, h } from 'preact';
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

/** A component that renders again only when one of its props changed (shallow). */
export function memo(Inner) {
  class Memo extends Component {
    shouldComponentUpdate(next) {
      const prev = this.props;
      for (const key in next) if (next[key] !== prev[key]) return true;
      for (const key in prev) if (!(key in next)) return true;
      return false;
    }

    render(props) {
      return h(Inner, props);
    }
  }
  Memo.displayName = `Memo(${Inner.name})`;
  return Memo;
}
