// The building blocks of every settings panel: sections, fields, number inputs, selects, radio
// lists, check boxes and the term lists of the info popovers.
import { useState } from 'preact/hooks';
import * as T from '../../texts.js';
import { fieldValue } from '../../logic/fields.js';
import { InfoButton } from '../common.jsx';

export function Section({ title, info, children, class: cls }) {
  return (
    <section class={'panel-section' + (cls ? ' ' + cls : '')}>
      <h3 class="panel-section-title">
        <span>{title}</span>
        {info && <InfoButton label={T.aboutLabel(title)}>{info}</InfoButton>}
      </h3>
      {children}
    </section>
  );
}

export function Field({ label, info, children, htmlFor, indented }) {
  return (
    <div class={'field' + (indented ? ' indented' : '')}>
      <div class="field-label">
        <label for={htmlFor}>{label}</label>
        {info && <InfoButton label={T.aboutLabel(label)}>{info}</InfoButton>}
      </div>
      {children}
    </div>
  );
}

/** An info popover's list of terms, each with its explanation. */
export function InfoTerms({ terms }) {
  return (
    <dl class="info-terms">
      {terms.map(([term, text]) => (
        <div key={term}>
          <dt>{term}</dt>
          <dd>{text}</dd>
        </div>
      ))}
    </dl>
  );
}

/**
 * A number input that shows what is typed and hands on the whole number it stands for, by the
 * field's rule (`field`: min, max, whenEmptyOrZero, and whether the upper bound holds).
 */
export function NumberInput({ id, value, field, onValue }) {
  const [draft, setDraft] = useState(null);
  return (
    <input id={id} type="number" class="input number-input" min={field.min} max={field.max} step="1"
      value={draft ?? String(value ?? '')}
      onInput={(e) => {
        const text = e.currentTarget.value;
        setDraft(text);
        onValue(fieldValue(text, field));
      }}
      onBlur={() => setDraft(null)} />
  );
}

/** A text input that hands on the text exactly as typed. */
export function TextInput({ id, value, placeholder, label, invalid, describedBy, onValue, mono }) {
  return (
    <input id={id} type="text" class={'input text-input' + (mono ? ' mono' : '')} value={value ?? ''}
      placeholder={placeholder} aria-label={label} aria-invalid={invalid ? 'true' : undefined}
      aria-describedby={describedBy} spellcheck={false} autocomplete="off"
      onInput={(e) => onValue(e.currentTarget.value)} />
  );
}

/**
 * A select over [value, label] choices. The DOM gives strings; the choice's own value (a number
 * where the engine reads one) is what is handed on.
 */
export function Select({ id, value, choices, label, onValue }) {
  return (
    <select id={id} class="input select" aria-label={label} value={String(value)}
      onChange={(e) => {
        const picked = choices.find(([v]) => String(v) === e.currentTarget.value);
        if (picked) onValue(picked[0]);
      }}>
      {choices.map(([v, text]) => <option key={String(v)} value={String(v)}>{text}</option>)}
    </select>
  );
}

/** A check box with its label, optionally followed by an info popover on the same line. */
export function CheckField({ id, label, info, checked, disabled, indented, onValue }) {
  return (
    <div class={'panel-check' + (indented ? ' indented' : '') + (disabled ? ' disabled' : '')}>
      <input id={id} type="checkbox" checked={Boolean(checked)} disabled={disabled}
        onChange={(e) => onValue(e.currentTarget.checked)} />
      <span class="choice-text">
        <label for={id}>{label}</label>
        {info && <InfoButton label={T.aboutLabel(label)}>{info}</InfoButton>}
      </span>
    </div>
  );
}

/**
 * Radio choices for one key: each {value, label, note (muted, after " — "), info, after (shown
 * under the choice while it is chosen)}.
 */
export function RadioList({ name, label, value, choices, onValue }) {
  return (
    <div class="radio-list" role="radiogroup" aria-label={label}>
      {choices.map((c) => (
        <div key={c.value} class="radio-item">
          <div class="radio-row">
            <input id={`${name}-${c.value}`} type="radio" name={name} value={c.value}
              checked={value === c.value} onChange={(e) => {
                // The list shows the settings it is given: a choice that waits for a dialog,
                // or is refused, stays unchosen until the settings say otherwise.
                for (const r of e.currentTarget.closest('.radio-list').querySelectorAll('input[type="radio"]')) {
                  r.checked = r.value === String(value);
                }
                onValue(c.value);
              }} />
            <span class="choice-text">
              <label for={`${name}-${c.value}`}>
                {c.label}
                {c.note && <span class="radio-note">{T.PRESET_DASH}{c.note}</span>}
              </label>
              {c.info && <InfoButton label={T.aboutLabel(c.label)}>{c.info}</InfoButton>}
            </span>
          </div>
          {value === c.value && c.after}
        </div>
      ))}
    </div>
  );
}
