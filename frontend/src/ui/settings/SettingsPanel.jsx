// The settings panel's frame: title, close, the locked note, the tool's sections and the
// advanced options, whose open state all panels share through local storage.
import { useState } from 'preact/hooks';
import * as T from '../../texts.js';
import { Icon } from '../Icon.jsx';
import { Button } from '../common.jsx';
import { panelSections } from './panels.jsx';
import { memo } from '../hooks.js';

export const ADVANCED_KEY = 'vrm.settings.advanced';

function readAdvanced() {
  try {
    return window.localStorage.getItem(ADVANCED_KEY) === '1';
  } catch {
    return false;
  }
}

function writeAdvanced(open) {
  try {
    window.localStorage.setItem(ADVANCED_KEY, open ? '1' : '0');
  } catch {
    // A storage that cannot be written keeps the toggle for this panel only.
  }
}

function SettingsPanelView({ tool, settings, runtime, locked, sample, onClose, onChange }) {
  const [advanced, setAdvanced] = useState(readAdvanced);
  const { Main, Advanced } = panelSections(tool);
  const props = { tool, settings, runtime, locked, sample, onChange };
  const toggle = () => {
    const next = !advanced;
    setAdvanced(next);
    writeAdvanced(next);
  };
  return (
    <aside class="settings-panel island" aria-labelledby={`settings-title-${tool}`}>
      <div class="panel-head">
        <h2 id={`settings-title-${tool}`} class="panel-title">{T.SETTINGS}</h2>
        <Button iconOnly small icon="x" label={T.HIDE_SETTINGS} onClick={onClose} />
      </div>
      <div class="panel-body">
        {locked && (
          <div class="locked-note"><Icon name="clock" size={14} /><span>{T.LOCKED_NOTE}</span></div>
        )}
        {Main && <Main {...props} />}
        <button type="button" class="advanced-toggle" aria-expanded={advanced ? 'true' : 'false'}
          onClick={toggle}>
          <Icon name="chevron" size={14} className={advanced ? 'turned' : undefined} />
          <span>{T.ADVANCED_OPTIONS}</span>
        </button>
        {advanced && Advanced && <Advanced {...props} />}
      </div>
    </aside>
  );
}

/** Drawn again only when what it shows changed, not on every queue event. */
export const SettingsPanel = memo(SettingsPanelView);
