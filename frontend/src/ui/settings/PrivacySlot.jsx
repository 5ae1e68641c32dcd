// The place of the Privacy section in the OCR and extract panels, between their first sections
// and Save to.
//
// Props:
//   tool      "ocr" or "extract"
//   settings  the tool's whole settings object (its `redact` object is what the section edits)
//   onChange  takes the whole new settings object, the new `redact` object in it; for OCR the
//             panel then applies the suffix switching (logic/panels.js, switchOcrSuffix) before
//             the change goes out, so the section only replaces `redact`.
import { PrivacySection } from '../redaction/Privacy.jsx';

export function PrivacySlot({ tool, settings, onChange }) {
  return <PrivacySection tool={tool} settings={settings} onChange={onChange} />;
}
