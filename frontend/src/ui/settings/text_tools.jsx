// The Bulk OCR and Extract text panels: the two tools whose panels hold the Privacy section.
import { useRef } from 'preact/hooks';
import * as T from '../../texts.js';
import {
  deskewAvailable, languageChips, switchOcrSuffix, toggleLanguage, withKeys,
} from '../../logic/panels.js';
import { Icon } from '../Icon.jsx';
import { CheckField, Field, InfoTerms, Section, Select } from './fields.jsx';
import { PrivacySlot } from './PrivacySlot.jsx';
import { SaveTo } from './SaveTo.jsx';

/** The change callback of the Privacy section: OCR's Save to follows a switch of redaction. */
function usePrivacyChange(tool, settings, onChange) {
  const latest = useRef(settings);
  latest.current = settings;
  return (next) => {
    const before = latest.current;
    onChange(tool === 'ocr' ? switchOcrSuffix(before.redact, next.redact, next) : next);
  };
}

function LanguageChips({ settings, runtime, onChange }) {
  const installed = runtime ? runtime.languages : undefined;
  const chips = languageChips(installed, settings.languages);
  return (
    <div class="chips" role="group" aria-label={T.LANGUAGES}>
      {chips.map((chip) => (
        <button key={chip.code} type="button" class="lang-chip" data-code={chip.code}
          aria-pressed={chip.selected ? 'true' : 'false'} data-missing={chip.missing ? 'true' : undefined}
          title={chip.missing ? T.LANGUAGE_NOT_INSTALLED : undefined}
          onClick={() => {
            const languages = toggleLanguage(settings.languages, chip.code);
            if (languages) onChange(withKeys(settings, { languages }));
          }}>
          {chip.selected && <Icon name="check" size={13} />}
          <span>{chip.name}</span>
          {chip.missing && <Icon name="alert" size={13} className="chip-missing" />}
        </button>
      ))}
    </div>
  );
}

export function OcrMain({ tool, settings, runtime, onChange }) {
  const privacyChange = usePrivacyChange(tool, settings, onChange);
  const set = (key) => (value) => onChange(withKeys(settings, { [key]: value }));
  const deskewOn = deskewAvailable(settings);
  return (
    <>
      <Section title={T.LANGUAGES} info={T.LANGUAGES_INFO}>
        <LanguageChips settings={settings} runtime={runtime} onChange={onChange} />
      </Section>
      <Section title={T.PAGES_WITH_TEXT} info={<InfoTerms terms={T.PAGES_WITH_TEXT_INFO} />}>
        <Select id="ocr-mode" label={T.PAGES_WITH_TEXT} value={settings.mode} choices={T.OCR_MODE_CHOICES}
          onValue={set('mode')} />
      </Section>
      <PrivacySlot tool={tool} settings={settings} onChange={privacyChange} />
      <SaveTo tool={tool} settings={settings} onChange={onChange} />
      <Section title={T.CLEAN_UP_SCANS}>
        <CheckField id="ocr-rotatePages" label={T.FIX_ROTATION} info={T.FIX_ROTATION_INFO}
          checked={settings.rotatePages} onValue={set('rotatePages')} />
        {/* While existing OCR is redone the box shows off; the stored value stays as it is. */}
        <CheckField id="ocr-deskew" label={T.STRAIGHTEN}
          info={deskewOn ? T.STRAIGHTEN_INFO : T.STRAIGHTEN_INFO + T.STRAIGHTEN_NOT_WITH_REDO}
          checked={deskewOn && settings.deskew} disabled={!deskewOn} onValue={set('deskew')} />
      </Section>
    </>
  );
}

export function OcrAdvanced({ settings, onChange }) {
  const set = (key) => (value) => onChange(withKeys(settings, { [key]: value }));
  return (
    <Section title={T.FILE_FORMAT}>
      <Field label={T.FORMAT} info={T.FORMAT_INFO} htmlFor="ocr-outputType">
        <Select id="ocr-outputType" value={settings.outputType} choices={T.FORMAT_CHOICES} onValue={set('outputType')} />
      </Field>
      <Field label={T.OPTIMIZE} info={T.OPTIMIZE_INFO} htmlFor="ocr-optimize">
        <Select id="ocr-optimize" value={settings.optimize} choices={T.OPTIMIZE_CHOICES} onValue={set('optimize')} />
      </Field>
      <CheckField id="ocr-sidecar" label={T.SIDECAR} checked={settings.sidecar} onValue={set('sidecar')} />
      <CheckField id="ocr-invalidateSignatures" label={T.PROCESS_SIGNED} info={T.OCR_SIGNED_INFO}
        checked={settings.invalidateSignatures} onValue={set('invalidateSignatures')} />
    </Section>
  );
}

export function ExtractMain({ tool, settings, onChange }) {
  const privacyChange = usePrivacyChange(tool, settings, onChange);
  const set = (key) => (value) => onChange(withKeys(settings, { [key]: value }));
  return (
    <>
      <Section title={T.READING_ORDER} info={<InfoTerms terms={T.READING_ORDER_INFO} />}>
        <Select id="extract-layout" label={T.READING_ORDER} value={settings.layout} choices={T.LAYOUT_CHOICES}
          onValue={set('layout')} />
      </Section>
      <Section title={T.BETWEEN_PAGES}>
        <Select id="extract-pageSeparator" label={T.BETWEEN_PAGES} value={settings.pageSeparator}
          choices={T.SEPARATOR_CHOICES} onValue={set('pageSeparator')} />
        <CheckField id="extract-dehyphenate" label={T.DEHYPHENATE} info={T.DEHYPHENATE_INFO}
          checked={settings.dehyphenate} onValue={set('dehyphenate')} />
      </Section>
      <PrivacySlot tool={tool} settings={settings} onChange={privacyChange} />
      <SaveTo tool={tool} settings={settings} onChange={onChange} />
    </>
  );
}

export function ExtractAdvanced({ settings, onChange }) {
  return (
    <Section title={T.TEXT_FILE}>
      <Field label={T.LINE_ENDINGS} info={T.LINE_ENDINGS_INFO} htmlFor="extract-lineEndings">
        <Select id="extract-lineEndings" value={settings.lineEndings} choices={T.LINE_ENDING_CHOICES}
          onValue={(v) => onChange(withKeys(settings, { lineEndings: v }))} />
      </Field>
    </Section>
  );
}
