// The frame: sidebar and the six screens, all made at load and only hidden, the runtime
// information every tool screen shares, and the quit confirmation.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import * as C from '../commands.js';
import { listen } from '../bridge.js';
import { startScreen, TOOLS } from '../logic/frame.js';
import { Sidebar, QuitModal } from './frame.jsx';
import { ToolScreen } from './ToolScreen.jsx';
import { RestoreScreen } from './RestoreScreen.jsx';
import { IconSprite } from './Icon.jsx';

export function App() {
  // Read once; the page never writes it.
  const [screen, setScreen] = useState(() => startScreen(window.location.hash));
  const [runtime, setRuntime] = useState(null);
  const [statuses, setStatuses] = useState({});
  const waiting = useRef(new Set([...TOOLS, 'frame', 'quit']));

  const ready = useCallback((part) => {
    waiting.current.delete(part);
    if (waiting.current.size === 0) document.body.dataset.ready = 'true';
  }, []);

  useEffect(() => {
    let gone = false;
    let unlisten = null;
    const fetchRuntime = () => C.runtimeInfo().then((info) => !gone && setRuntime(info),
      (e) => {
        console.warn('Runtime information failed:', e);
        if (!gone) setRuntime(null);
      });
    listen('app://runtime-changed', fetchRuntime).then((un) => {
      if (gone) un();
      else unlisten = un;
      fetchRuntime();
      ready('frame');
    });
    return () => {
      gone = true;
      if (unlisten) unlisten();
    };
  }, []);

  const onStatus = useCallback((tool, status) => {
    setStatuses((all) => ({ ...all, [tool]: status }));
  }, []);

  const onSendTo = useCallback((target, paths) => {
    setScreen(target);
    C.addPaths(target, paths).catch((e) => console.warn(`Sending to ${target} failed:`, e));
  }, []);

  return (
    <div class="app">
      <IconSprite />
      <Sidebar screen={screen} onSelect={setScreen} statuses={statuses} />
      <main class="screens">
        {TOOLS.map((tool) => (
          <ToolScreen key={tool} tool={tool} visible={screen === tool} runtime={runtime}
            onStatus={onStatus} onReady={ready} onSendTo={onSendTo} />
        ))}
        <RestoreScreen visible={screen === 'restore'} />
      </main>
      <QuitModal onReady={() => ready('quit')} />
    </div>
  );
}
