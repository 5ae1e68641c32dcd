// The control of the downloadable name finder: the "Find names automatically" check box once the
// model is here, its download with progress and Cancel before.
import { useEffect, useRef } from 'preact/hooks';
import * as T from '../../texts.js';
import { nameFinderView } from '../../logic/redaction.js';
import { Button, InfoButton, Progress } from '../common.jsx';
import { CheckField } from '../settings/fields.jsx';
import { nameFinderStore, useNameFinder } from './name_finder_store.js';
import { useWhenShown } from './shown.js';

export function NameFinder({ tool, findNames, onFindNames }) {
  const state = useNameFinder();
  const ref = useWhenShown(() => nameFinderStore.refresh(), { parent: true });
  const mounted = useRef(true);
  const live = useRef(onFindNames);
  live.current = onFindNames;
  useEffect(() => () => {
    mounted.current = false;
  }, []);

  const download = async () => {
    if ((await nameFinderStore.download()) && mounted.current) live.current(true);
  };

  const view = nameFinderView(state, findNames);
  const id = `${tool}-redact-findNames`;
  return (
    <div ref={ref} class="name-finder" data-state={view ? view.kind : 'none'}>
      {view && (
        <>
          {view.kind === 'installed' ? (
            <CheckField id={id} label={T.FIND_NAMES} info={T.FIND_NAMES_INFO} checked={findNames}
              onValue={(on) => onFindNames(on)} />
          ) : (
            <div class="field-label">
              <span class="field-label-text">{T.FIND_NAMES}</span>
              <InfoButton label={T.aboutLabel(T.FIND_NAMES)}>{T.FIND_NAMES_INFO}</InfoButton>
            </div>
          )}
          {view.kind === 'installed' && view.remove && (
            <Button small class="name-finder-remove" label={view.remove} onClick={() => nameFinderStore.remove()} />
          )}
          {view.kind === 'downloading' && (
            <div class="name-finder-progress">
              <Progress value={view.pct} label={T.NAME_FINDER_PROGRESS_LABEL} />
              <div class="name-finder-status">
                <span class="muted">{view.text}</span>
                <Button small label={T.CANCEL} onClick={() => nameFinderStore.cancel()} />
              </div>
            </div>
          )}
          {view.kind === 'download' && (
            <Button small class="name-finder-download" icon="down" label={view.download} onClick={download} />
          )}
          {view.error && <div class="field-note error-text selectable" role="alert">{view.error}</div>}
        </>
      )}
    </div>
  );
}
