// One name-finder state for the OCR and extract panels alike, so that a download started in one
// shows in the other at once. It listens to the core's events while at least one control is shown.
import { useEffect, useState } from 'preact/hooks';
import * as C from '../../commands.js';
import { listen } from '../../bridge.js';
import { rejectionText } from '../../logic/format.js';
import { initialNameFinder, nameFinderReducer } from '../../logic/redaction.js';

function createNameFinderStore() {
  let state = initialNameFinder;
  const subscribers = new Set();
  let unlisteners = null;

  const dispatch = (action) => {
    state = nameFinderReducer(state, action);
    for (const fn of subscribers) fn(state);
  };

  const refresh = () => C.nameModelStatus().then((status) => dispatch({ type: 'status', status }),
    (e) => {
      console.warn('Name finder status failed:', e);
      dispatch({ type: 'status', status: null });
    });

  async function startListening() {
    const list = [];
    unlisteners = list;
    const changed = await listen('app://name-model-changed', () => refresh());
    const progress = await listen('app://name-model-progress', (p) => {
      if (p) dispatch({ type: 'progress', downloaded: p.downloaded, total: p.total });
    });
    list.push(changed, progress);
    if (unlisteners !== list) list.forEach((u) => u());
  }

  return {
    get: () => state,
    refresh,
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
    /** Downloads the model; true when it is there afterwards. */
    async download() {
      dispatch({ type: 'download' });
      let ok = false;
      try {
        await C.downloadNameModel();
        ok = true;
      } catch (e) {
        dispatch({ type: 'failed', message: rejectionText(e) });
      }
      await refresh();
      return ok;
    },
    async remove() {
      dispatch({ type: 'remove' });
      try {
        await C.removeNameModel();
      } catch (e) {
        dispatch({ type: 'failed', message: rejectionText(e) });
      }
      await refresh();
    },
    cancel: () => C.cancelNameModel().catch((e) => console.warn('Cancel failed:', e)),
  };
}

export const nameFinderStore = createNameFinderStore();

export function useNameFinder() {
  const [state, setState] = useState(nameFinderStore.get());
  useEffect(() => nameFinderStore.subscribe(setState), []);
  return state;
}
