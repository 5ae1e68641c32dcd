// One OCR-engine setup status for every banner, so that a banner on another screen knows at
// once that a download started. It listens while at least one banner is shown.
import { useEffect, useState } from 'preact/hooks';
import * as C from '../commands.js';
import { listen } from '../bridge.js';
import { progressPct } from '../logic/frame.js';

function createEngineStore() {
  let state = { status: undefined, pct: 0 };
  const subscribers = new Set();
  let unlisteners = null;

  const set = (next) => {
    state = { ...state, ...next };
    for (const fn of subscribers) fn(state);
  };

  const refresh = () =>
    C.runtimeSetupStatus().then((status) => set({ status }), () => set({ status: null }));

  async function startListening() {
    const list = [];
    unlisteners = list;
    const changed = await listen('app://runtime-changed', () => refresh());
    const progress = await listen('app://runtime-progress', (p) => {
      if (p) set({ pct: progressPct(p.downloaded, p.total) });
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
    async run(action) {
      set({ pct: 0, status: state.status ? { ...state.status, downloading: true, error: null } : state.status });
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
