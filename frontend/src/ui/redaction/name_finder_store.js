// One name-finder state for the OCR and extract panels alike, so that a download started in one
// shows in the other at once. It listens to the core's events while at least one control is shown.
import { useEffect, useState } from 'preact/hooks';
import * as C from '../../commands.js';
import { rejectionText } from '../../logic/format.js';
import { initialNameFinder, nameFinderReducer } from '../../logic/redaction.js';
import { createSharedStore } from '../shared_store.js';

function createNameFinderStore() {
  const shared = createSharedStore(initialNameFinder, [
    ['app://name-model-changed', () => refresh()],
    ['app://name-model-progress', (p) => {
      if (p) dispatch({ type: 'progress', downloaded: p.downloaded, total: p.total });
    }],
  ]);
  const dispatch = (action) => shared.update(nameFinderReducer(shared.get(), action));
  const refresh = () => C.nameModelStatus().then((status) => dispatch({ type: 'status', status }),
    (e) => {
      console.warn('Name finder status failed:', e);
      dispatch({ type: 'status', status: null });
    });

  return {
    get: shared.get,
    refresh,
    subscribe: shared.subscribe,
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
