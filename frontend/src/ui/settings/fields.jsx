// The building blocks of every settings panel: sections, fields and number inputs.
import { useState } from 'preact/hooks';
import * as T from '../../texts.js';
import { wholeNumber } from '../../logic/fields.js';
import { InfoButton } from '../common.jsx';

export function Section({ title, info, children }) {
  return (
    <section class="panel-section">
      <h3 class="panel-section-title">
        <span>{title}</span>
        {info && <InfoButton label={T.aboutLabel(title)}>{info}</InfoButton>}
      </h3>
      {children}
    </section>
  );
}

export function Field({ label, info, children, htmlFor }) {
  return (
    <div class="field">
      <div class="field-label">
        <label for={htmlFor}>{label}</label>
        {info && <InfoButton label={T.aboutLabel(label)}>{info}</InfoButton>}
      </div>
      {children}
    </div>
  );
}

/** A number input that shows what is typed and hands on the whole number it stands for. */
export function NumberInput({ id, value, min, max, whenEmptyOrZero, onValue }) {
  const [draft, setDraft] = useState(null);
  return (
    <input id={id} type="number" class="input number-input" min={min} max={max} step="1"
      value={draft ?? String(value ?? '')}
      onInput={(e) => {
        const text = e.currentTarget.value;
        setDraft(text);
        onValue(wholeNumber(text, { min, whenEmptyOrZero }));
      }}
      onBlur={() => setDraft(null)} />
  );
}
