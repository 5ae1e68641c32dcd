// One OCR-engine setup status for every banner, so that a banner on another screen knows at
// once that a download started. It listens while at least one banner is shown.
import { useEffect, useState } from 'preact/hooks';
import * as C from '../commands.js';
import { progressPct } from '../logic/frame.js';
import { createSharedStore } from './shared_store.js';

function createEngineStore() {
  const shared = createSharedStore({ status: undefined, pct: 0 }, [
    ['app://runtime-changed', () => refresh()],
    ['app://runtime-progress', (p) => {
      if (p) set({ pct: progressPct(p.downloaded, p.total) });
    }],
  ]);
  const set = (next) => shared.update({ ...shared.get(), ...next });
  const refresh = () =>
    C.runtimeSetupStatus().then((status) => set({ status }), () => set({ status: null }));

  return {
    get: shared.get,
    refresh,
    subscribe: shared.subscribe,
    async run(action) {
      const { status } = shared.get();
      set({ pct: 0, status: status ? { ...status, downloading: true, error: null } : status });
      try {
        await action();
      } catch {
        // The failure comes back as the status's error.
      }
      await refresh();
    },
  };
}

export const engineStore = createEngineStore();

export function useEngineStatus() {
  const [state, setState] = useState(engineStore.get());
  useEffect(() => {
    const un = engineStore.subscribe(setState);
    engineStore.refresh();
    return un;
  }, []);
  return state;
}
