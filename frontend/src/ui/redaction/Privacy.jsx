// The Privacy section of the OCR and extract panels: it edits the tool's `redact` object and
// hands back the whole object on every change.
import { useRef, useState } from 'preact/hooks';
import * as T from '../../texts.js';
import {
  areaText, categoryInfo, codesInUse, codesOffered, levelChoices, namesInfo, redactInfo, shownLevel,
  termsFromText,
} from '../../logic/redaction.js';
import { InfoButton } from '../common.jsx';
import { CheckField, Field, Section } from '../settings/fields.jsx';
import { MatterPicker } from './MatterPicker.jsx';
import { NameFinder } from './NameFinder.jsx';

/** One category: its label and info beside the select of its level. */
function LevelField({ id, label, info, value, codes, onLevel }) {
  return (
    <div class="field level-field">
      <div class="field-label">
        <label for={id}>{label}</label>
        <InfoButton label={T.aboutLabel(label)}>{info}</InfoButton>
      </div>
      <select id={id} class="input select" value={shownLevel(value, codes)}
        onChange={(e) => onLevel(e.currentTarget.value)}>
        {levelChoices(codes).map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
      </select>
    </div>
  );
}

/** The names area keeps what was typed; it takes `terms` again only when they changed elsewhere. */
function TermsArea({ id, terms, onTerms }) {
  const text = useRef(null);
  const seen = useRef(terms);
  const [, redraw] = useState(0);
  if (text.current === null) text.current = areaText('', terms);
  else if (seen.current !== terms) text.current = areaText(text.current, terms);
  seen.current = terms;
  return (
    <textarea id={id} class="input textarea" rows={3} value={text.current} placeholder={T.TERMS_PLACEHOLDER}
      aria-label={T.TERMS_ARIA} spellcheck={false}
      onInput={(e) => {
        text.current = e.currentTarget.value;
        redraw((n) => n + 1);
        onTerms(termsFromText(text.current));
      }} />
  );
}

export function Privacy({ tool, redact, onChange }) {
  const r = redact || {};
  const offered = codesOffered(tool);
  const codes = codesInUse(r, offered);
  const set = (key, value) => onChange({ ...r, [key]: value });
  const id = (key) => `${tool}-redact-${key}`;
  return (
    <Section title={T.PRIVACY}>
      <div class="privacy">
        <CheckField id={id('enabled')} label={T.REDACT_CHECKBOX} info={redactInfo(tool)} checked={r.enabled}
          onValue={(on) => set('enabled', on)} />
        {r.enabled && (
          <>
            {offered && (
              <Field label={T.REPLACE_WITH} info={T.REPLACE_WITH_INFO} htmlFor={id('style')}>
                <select id={id('style')} class="input select" value={r.style === 'codes' ? 'codes' : 'tags'}
                  onChange={(e) => set('style', e.currentTarget.value)}>
                  <option value="tags">{T.STYLE_LABELS.tags}</option>
                  <option value="codes">{T.STYLE_LABELS.codes}</option>
                </select>
              </Field>
            )}
            {codes && <MatterPicker tool={tool} matter={r.matter || ''} onMatter={(m) => set('matter', m)} />}
            <Field label={T.TERMS_LABEL} info={T.TERMS_INFO} htmlFor={id('terms')}>
              <TermsArea id={id('terms')} terms={r.terms} onTerms={(terms) => set('terms', terms)} />
            </Field>
            <NameFinder tool={tool} findNames={Boolean(r.findNames)} onFindNames={(on) => set('findNames', on)} />
            <div class="level-fields">
              <LevelField id={id('names')} label={T.NAMES_LABEL} info={namesInfo(codes)} value={r.names} codes={codes}
                onLevel={(v) => set('names', v)} />
              {T.CATEGORY_ROWS.map((row) => (
                <LevelField key={row.key} id={id(row.key)} label={row.label} info={categoryInfo(row, codes)}
                  value={r[row.key]} codes={codes} onLevel={(v) => set(row.key, v)} />
              ))}
            </div>
          </>
        )}
      </div>
    </Section>
  );
}

/** The section as a settings panel holds it: the tool's settings in, whole settings out. */
export function PrivacySection({ tool, settings, onChange }) {
  return <Privacy tool={tool} redact={settings.redact} onChange={(redact) => onChange({ ...settings, redact })} />;
}
