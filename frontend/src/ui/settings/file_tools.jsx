// The Compress, Split and Merge panels.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import * as T from '../../texts.js';
import * as C from '../../commands.js';
import { COMPRESS_FIELDS, PAGES_PER_FILE_FIELD } from '../../logic/fields.js';
import { createRangeCheck, rangesLine, withKeys } from '../../logic/panels.js';
import { splitPreview } from '../../logic/split_preview.js';
import { CheckField, Field, InfoTerms, NumberInput, RadioList, Section, Select, TextInput } from './fields.jsx';
import { SaveTo } from './SaveTo.jsx';

const setter = (settings, onChange) => (key) => (value) => onChange(withKeys(settings, { [key]: value }));

export function CompressMain({ tool, settings, onChange }) {
  const set = setter(settings, onChange);
  const custom = (
    <div class="indented choice-fields">
      <Field label={T.IMAGE_RESOLUTION} info={T.IMAGE_RESOLUTION_INFO} htmlFor="compress-targetDpi">
        <NumberInput id="compress-targetDpi" value={settings.targetDpi} field={COMPRESS_FIELDS.targetDpi}
          onValue={set('targetDpi')} />
      </Field>
      <Field label={T.JPEG_QUALITY} info={T.JPEG_QUALITY_INFO} htmlFor="compress-jpegQuality">
        <NumberInput id="compress-jpegQuality" value={settings.jpegQuality} field={COMPRESS_FIELDS.jpegQuality}
          onValue={set('jpegQuality')} />
      </Field>
      <CheckField id="compress-reduceColours" label={T.REDUCE_COLOURS} info={T.REDUCE_COLOURS_INFO}
        checked={settings.reduceColours} onValue={set('reduceColours')} />
    </div>
  );
  const choices = T.PRESET_CHOICES.map(([value, label, note]) => ({
    value, label, note, after: value === 'custom' ? custom : null,
  }));
  return (
    <>
      <Section title={T.COMPRESSION}>
        <RadioList name="compress-preset" label={T.COMPRESSION} value={settings.preset} choices={choices}
          onValue={set('preset')} />
      </Section>
      <SaveTo tool={tool} settings={settings} onChange={onChange} />
    </>
  );
}

export function CompressAdvanced({ settings, onChange }) {
  const set = setter(settings, onChange);
  return (
    <Section title={T.CLEAN_UP}>
      <CheckField id="compress-removeThumbnails" label={T.REMOVE_THUMBNAILS} checked={settings.removeThumbnails}
        onValue={set('removeThumbnails')} />
      <CheckField id="compress-removeMetadata" label={T.REMOVE_METADATA} info={T.REMOVE_METADATA_INFO}
        checked={settings.removeMetadata} onValue={set('removeMetadata')} />
      <CheckField id="compress-invalidateSignatures" label={T.PROCESS_SIGNED} info={T.COMPRESS_SIGNED_INFO}
        checked={settings.invalidateSignatures} onValue={set('invalidateSignatures')} />
    </Section>
  );
}

/**
 * The last answer of the page-range check, panel state. The text is checked whenever it or the
 * mode changes while ranges are chosen, and when the panel opens in that mode.
 */
function useRangeCheck(settings) {
  const [answer, setAnswer] = useState(null);
  const checker = useRef(null);
  if (!checker.current) checker.current = createRangeCheck((text) => C.validateRanges(text), setAnswer);
  const active = settings.mode === 'ranges';
  useEffect(() => {
    if (active) checker.current.check(settings.ranges ?? '');
    else checker.current.forget();
  }, [active, settings.ranges]);
  useEffect(() => () => checker.current.forget(), []);
  return answer;
}

export function SplitMain({ tool, settings, sample, onChange }) {
  const set = setter(settings, onChange);
  const answer = useRangeCheck(settings);
  const line = rangesLine(answer);
  const rangeCount = answer && !answer.error ? answer.count : null;
  const preview = useMemo(() => splitPreview(settings, sample, rangeCount),
    [settings.mode, settings.every, settings.template, settings.folderPerFile, sample && sample.input,
      sample && sample.pages, rangeCount]);

  const choices = T.SPLIT_MODE_CHOICES.map(([value, label]) => ({ value, label, after: null }));
  choices[0].after = (
    <div class="indented choice-fields">
      <Field label={T.PAGES_PER_FILE} htmlFor="split-every">
        <NumberInput id="split-every" value={settings.every} field={PAGES_PER_FILE_FIELD} onValue={set('every')} />
      </Field>
    </div>
  );
  choices[1].after = (
    <div class="indented choice-fields">
      <TextInput id="split-ranges" label={T.SPLIT_MODE_CHOICES[1][1]} value={settings.ranges}
        placeholder={T.RANGES_PLACEHOLDER} invalid={line.invalid} describedBy="split-ranges-line"
        onValue={set('ranges')} />
      <p id="split-ranges-line" class={'field-line' + (line.invalid ? ' error-text' : '')}
        data-invalid={line.invalid ? 'true' : undefined}>{line.text}</p>
    </div>
  );
  choices[3].after = <p class="indented field-line">{T.BOOKMARKS_LINE}</p>;

  return (
    <>
      <Section title={T.SPLIT}>
        <RadioList name="split-mode" label={T.SPLIT} value={settings.mode} choices={choices} onValue={set('mode')} />
      </Section>
      <Section title={T.FILE_NAMES} info={<InfoTerms terms={T.FILE_NAMES_INFO} />}>
        <TextInput id="split-template" label={T.FILE_NAMES} value={settings.template}
          placeholder={T.TEMPLATE_PLACEHOLDER} mono onValue={set('template')} />
        <div class="split-preview mono" title={preview}>{preview}</div>
        <CheckField id="split-folderPerFile" label={T.FOLDER_PER_FILE} info={T.FOLDER_PER_FILE_INFO}
          checked={settings.folderPerFile} onValue={set('folderPerFile')} />
      </Section>
      <SaveTo tool={tool} settings={settings} onChange={onChange} />
    </>
  );
}

export function MergeMain({ tool, settings, onChange }) {
  const set = setter(settings, onChange);
  const choices = [
    { value: 'single', label: T.GROUPING_SINGLE },
    {
      value: 'per_folder', label: T.GROUPING_PER_FOLDER, info: T.GROUPING_PER_FOLDER_INFO,
      after: (
        <CheckField id="merge-leafFolders" label={T.LEAF_FOLDERS} indented checked={settings.leafFolders}
          onValue={set('leafFolders')} />
      ),
    },
  ];
  return (
    <>
      <Section title={T.MERGE}>
        <RadioList name="merge-grouping" label={T.MERGE} value={settings.grouping} choices={choices}
          onValue={set('grouping')} />
        <Field label={T.ORDER} info={T.ORDER_INFO} htmlFor="merge-order">
          <Select id="merge-order" value={settings.order} choices={T.ORDER_CHOICES} onValue={set('order')} />
        </Field>
      </Section>
      <Section title={T.CONTENTS}>
        <CheckField id="merge-bookmarks" label={T.BOOKMARK_EACH_FILE} checked={settings.bookmarks}
          onValue={set('bookmarks')} />
        <CheckField id="merge-keepOutlines" label={T.KEEP_OUTLINES} checked={settings.keepOutlines}
          onValue={set('keepOutlines')} />
        <CheckField id="merge-blankAfterOdd" label={T.BLANK_AFTER_ODD} info={T.BLANK_AFTER_ODD_INFO}
          checked={settings.blankAfterOdd} onValue={set('blankAfterOdd')} />
      </Section>
      <SaveTo tool={tool} settings={settings} onChange={onChange} />
    </>
  );
}

export function MergeAdvanced({ settings, onChange }) {
  return (
    <Section title={T.DOCUMENT}>
      <Field label={T.TITLE} info={T.TITLE_INFO} htmlFor="merge-title">
        <Select id="merge-title" value={settings.title} choices={T.TITLE_CHOICES}
          onValue={(v) => onChange(withKeys(settings, { title: v }))} />
      </Field>
    </Section>
  );
}
