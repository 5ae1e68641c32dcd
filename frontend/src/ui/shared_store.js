// A state that every view showing it shares, so that a change seen by one is seen by all at
// once. The core's events that move it are listened to while at least one view is subscribed.
import { listen } from '../bridge.js';

/** `events`: [event name, handler] pairs, listened to while anyone is subscribed. */
export function createSharedStore(initial, events) {
  let state = initial;
  const subscribers = new Set();
  let unlisteners = null;

  async function startListening() {
    const list = [];
    unlisteners = list;
    for (const [event, handler] of events) list.push(await listen(event, handler));
    if (unlisteners !== list) list.forEach((u) => u());
  }

  return {
    get: () => state,
    update(next) {
      state = next;
      for (const fn of subscribers) fn(state);
    },
    subscribe(fn) {
      subscribers.add(fn);
      if (subscribers.size === 1) startListening();
      return () => {
        subscribers.delete(fn);
        if (subscribers.size === 0 && unlisteners) {
          unlisteners.forEach((u) => u());
          unlisteners = null;
        }
      };
    },
  };
}
