"""Finding and hiding personal data in the text and OCR tools (settings, detectors, replacement,
codes, the per-file log, the name finder and the OCR pipeline)."""
