// The matter of code-style redaction: the saved matters, fetched each time the picker is shown,
// and a field that makes a new one.
import { useEffect, useRef, useState } from 'preact/hooks';
import * as C from '../../commands.js';
import * as T from '../../texts.js';
import { rejectionText } from '../../logic/format.js';
import { matterPicker, NEW_MATTER_VALUE } from '../../logic/redaction.js';
import { Button } from '../common.jsx';
import { Field } from '../settings/fields.jsx';
import { useWhenShown } from './shown.js';

export function MatterPicker({ tool, matter, onMatter }) {
  const [list, setList] = useState(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState(null);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const field = useRef(null);
  const gone = useRef(false);
  const fetches = useRef(0);
  const live = useRef(onMatter);
  live.current = onMatter;
  useEffect(() => () => {
    gone.current = true;
  }, []);

  // Only the latest fetch's answer counts.
  const fetchList = async () => {
    const n = ++fetches.current;
    setLoading(true);
    try {
      const matters = await C.mattersList();
      if (gone.current || n !== fetches.current) return;
      setList(Array.isArray(matters) ? matters : []);
      setError(null);
    } catch (e) {
      if (gone.current || n !== fetches.current) return;
      setList(null);
      setError(rejectionText(e));
    } finally {
      if (!gone.current && n === fetches.current) setLoading(false);
    }
  };
  const ref = useWhenShown(fetchList);

  useEffect(() => {
    if (adding && field.current) field.current.focus();
  }, [adding]);

  const create = async () => {
    let made;
    try {
      made = await C.matterCreate(name);
    } catch (e) {
      if (!gone.current) setError(rejectionText(e));
      return;
    }
    if (gone.current) return;
    setAdding(false);
    setName('');
    setError(null);
    await fetchList();
    if (!gone.current && made && typeof made.id === 'string') live.current(made.id);
  };

  const picker = matterPicker(list, loading, matter);
  const id = `${tool}-redact-matter`;
  return (
    <Field label={T.MATTER} info={T.MATTER_INFO} htmlFor={id}>
      <div ref={ref} class="matter-picker">
        {adding ? (
          <div class="matter-new">
            <input ref={field} id={id} type="text" class="input" value={name} aria-label={T.NEW_MATTER_ARIA}
              placeholder={T.NEW_MATTER_PLACEHOLDER} spellcheck={false}
              onInput={(e) => setName(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  create();
                } else if (e.key === 'Escape') {
                  e.preventDefault();
                  e.stopPropagation();
                  setAdding(false);
                  setError(null);
                }
              }} />
            <Button small kind="primary" label={T.ADD} disabled={name.trim() === ''} onClick={create} />
          </div>
        ) : (
          <select id={id} class="input select" value={picker.value}
            onChange={(e) => {
              const value = e.currentTarget.value;
              if (value === NEW_MATTER_VALUE) {
                e.currentTarget.value = picker.value;
                setError(null);
                setAdding(true);
              } else if (value) {
                onMatter(value);
              }
            }}>
            {picker.options.map((o) => (
              <option key={o.value} value={o.value} disabled={o.disabled}>{o.label}</option>
            ))}
          </select>
        )}
        {!adding && picker.deleted && <div class="field-note warn-text" role="status">{T.MATTER_DELETED}</div>}
        {error && <div class="field-note warn-text selectable" role="alert">{error}</div>}
      </div>
    </Field>
  );
}
