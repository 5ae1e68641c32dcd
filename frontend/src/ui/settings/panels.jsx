// Each tool's settings sections: the main ones and the advanced ones. Every change hands back
// the whole settings object with its key replaced.
import * as T from '../../texts.js';
import { PERFORMANCE_FIELDS } from '../../logic/fields.js';
import { Field, NumberInput, Section } from './fields.jsx';

const PERFORMANCE_TEXTS = {
  parallelFiles: [T.FILES_AT_ONCE, T.FILES_AT_ONCE_INFO],
  jobsPerFile: [T.THREADS_PER_FILE, T.THREADS_PER_FILE_INFO],
  maxRetries: [T.AUTO_RETRY, T.AUTO_RETRY_INFO],
  stallTimeoutMin: [T.STALL_TIMEOUT, T.STALL_TIMEOUT_INFO],
};

export function Performance({ tool, settings, onChange }) {
  return (
    <Section title={T.PERFORMANCE}>
      {PERFORMANCE_FIELDS.filter((f) => !f.only || f.only === tool).map((f) => {
        const [label, info] = PERFORMANCE_TEXTS[f.key];
        const id = `${tool}-${f.key}`;
        return (
          <Field key={f.key} label={label} info={info} htmlFor={id}>
            <NumberInput id={id} value={settings[f.key]} min={f.min} max={f.max}
              whenEmptyOrZero={f.whenEmptyOrZero} onValue={(v) => onChange({ ...settings, [f.key]: v })} />
          </Field>
        );
      })}
    </Section>
  );
}

// The tools' own sections come in here; until then each panel holds Performance only.
const SECTIONS = {
  ocr: { Main: null, Advanced: Performance },
  merge: { Main: null, Advanced: Performance },
  split: { Main: null, Advanced: Performance },
  compress: { Main: null, Advanced: Performance },
  extract: { Main: null, Advanced: Performance },
};

export function panelSections(tool) {
  return SECTIONS[tool];
}
