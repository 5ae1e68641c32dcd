// Each tool's settings sections: the main ones and the advanced ones. Every change hands back
// the whole settings object with its key (or two keys) replaced.
import * as T from '../../texts.js';
import { PERFORMANCE_FIELDS } from '../../logic/fields.js';
import { withKeys } from '../../logic/panels.js';
import { Field, NumberInput, Section } from './fields.jsx';
import { ExtractAdvanced, ExtractMain, OcrAdvanced, OcrMain } from './text_tools.jsx';
import { CompressAdvanced, CompressMain, MergeAdvanced, MergeMain, SplitMain } from './file_tools.jsx';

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
            <NumberInput id={id} value={settings[f.key]} field={f}
              onValue={(v) => onChange(withKeys(settings, { [f.key]: v }))} />
          </Field>
        );
      })}
    </Section>
  );
}

/** The tool's own advanced sections, then Performance, which every tool has. */
const withPerformance = (Own) => function Advanced(props) {
  return (
    <>
      {Own && <Own {...props} />}
      <Performance {...props} />
    </>
  );
};

const SECTIONS = {
  ocr: { Main: OcrMain, Advanced: withPerformance(OcrAdvanced) },
  merge: { Main: MergeMain, Advanced: withPerformance(MergeAdvanced) },
  split: { Main: SplitMain, Advanced: withPerformance(null) },
  compress: { Main: CompressMain, Advanced: withPerformance(CompressAdvanced) },
  extract: { Main: ExtractMain, Advanced: withPerformance(ExtractAdvanced) },
};

export function panelSections(tool) {
  return SECTIONS[tool];
}
