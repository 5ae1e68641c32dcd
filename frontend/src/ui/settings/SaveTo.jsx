// The Save to section every panel ends its main sections with: the tool's modes, the name
// ending, the output folder and what happens when the output name is taken.
import { useRef } from 'preact/hooks';
import * as T from '../../texts.js';
import { dialog } from '../../bridge.js';
import { abbreviateHome } from '../../logic/format.js';
import {
  chooseFolderMode, folderChosen, saveToModes, suffixPlaceholder, withKeys,
} from '../../logic/panels.js';
import { Button } from '../common.jsx';
import { Field, RadioList, Section, Select, TextInput } from './fields.jsx';

/** The folder dialog for one output folder: the chosen path, or null when it was closed. */
async function pickFolder() {
  try {
    const chosen = await dialog.open({ multiple: false, directory: true });
    return typeof chosen === 'string' ? chosen : null;
  } catch (e) {
    console.warn('The folder dialog failed:', e);
    return null;
  }
}

/**
 * The tool gives the name field's placeholder; a tool without one has no name field. The
 * dialog's answer is laid over the settings as they are when it comes back, not as they were
 * when it opened.
 */
export function SaveTo({ tool, settings, onChange }) {
  const latest = useRef(settings);
  latest.current = settings;
  const modes = saveToModes(tool, settings);
  const placeholder = suffixPlaceholder(tool);
  const mode = settings.outputMode;

  const chooseAgain = async () => {
    const chosen = await pickFolder();
    const next = folderChosen(latest.current, chosen);
    if (next) onChange(next);
  };

  const setMode = async (value) => {
    if (value !== 'folder') {
      onChange(withKeys(latest.current, { outputMode: value }));
      return;
    }
    const step = chooseFolderMode(latest.current);
    if (!step.dialog) {
      onChange(step.settings);
      return;
    }
    const next = folderChosen(latest.current, await pickFolder());
    if (next) onChange(next);
  };

  const choices = [];
  if (modes.includes('suffix')) {
    choices.push({
      value: 'suffix', label: T.NEXT_TO_ORIGINAL,
      after: placeholder !== null && (
        <Field label={T.NAME_ENDS_WITH} htmlFor={`${tool}-suffix`} indented>
          <TextInput id={`${tool}-suffix`} value={settings.suffix} placeholder={placeholder}
            onValue={(v) => onChange(withKeys(latest.current, { suffix: v }))} />
        </Field>
      ),
    });
  }
  if (modes.includes('folder')) {
    const dir = settings.outputDir;
    choices.push({
      value: 'folder', label: T.ANOTHER_FOLDER, info: T.ANOTHER_FOLDER_INFO,
      after: (
        <div class="indented">
          <Button small icon="folder" class="folder-button" id={`${tool}-outputDir`}
            label={dir ? abbreviateHome(dir) : T.CHOOSE_FOLDER} tooltip={dir || undefined}
            onClick={chooseAgain} />
        </div>
      ),
    });
  }
  if (modes.includes('replace')) {
    choices.push({ value: 'replace', label: T.REPLACE_ORIGINAL, info: T.replaceOriginalInfo(T.WASTE_BASKET) });
  }

  return (
    <Section title={T.SAVE_TO}>
      <RadioList name={`${tool}-outputMode`} label={T.SAVE_TO} value={mode} choices={choices} onValue={setMode} />
      {mode !== 'replace' && (
        <Field label={T.IF_FILE_EXISTS} htmlFor={`${tool}-conflict`}>
          <Select id={`${tool}-conflict`} value={settings.conflict} choices={T.CONFLICT_CHOICES}
            onValue={(v) => onChange(withKeys(latest.current, { conflict: v }))} />
        </Field>
      )}
    </Section>
  );
}
