"""The name finder: the GLiNER multi-PII model (ONNX, span mode) on the CPU.

It needs numpy, onnxruntime and tokenizers; where the runtime lacks them, finding names is
refused with code 3 before the input is opened, and the queue pauses with the sentence: names are
never skipped silently. One model (about 1 GB while it runs) is loaded at a time on the machine:
the workers take turns through a lock file beside the model folder.
"""

import contextlib
import fcntl
import os
import re

from ..protocol import MissingComponent

NOT_ON_THIS_SYSTEM = ("Finding names doesn't work on this version of the system — turn off "
                      "“Find names automatically”")
LOAD_FAILED = ("The name finder couldn't be loaded — download it again, or turn off "
               "“Find names automatically”")
WAITING = "Waiting to find names"
FINDING = "Finding names"

RUNTIME_MODULES = ("numpy", "onnxruntime", "tokenizers")
MODEL_FILES = ("tokenizer.json", "model_int8.onnx")
INPUTS = ("input_ids", "attention_mask", "words_mask", "text_lengths", "span_idx", "span_mask")

# GLiNER's own settings: spans of up to 12 words, windows the model was trained on.
MAX_WIDTH = 12
CHUNK_WORDS = 300
OVERLAP_WORDS = 50
THRESHOLD = 0.5
_WORD = re.compile(r"\w+(?:[-_]\w+)*|\S")


def check_runtime():
    """Imports what the model needs, or ends the job with code 3."""
    try:
        for module in RUNTIME_MODULES:
            __import__(module)
    except ImportError:
        raise MissingComponent(NOT_ON_THIS_SYSTEM)


def labels_for(settings):
    labels = ["person"]
    if settings.searched("address"):
        labels.append("address")
    return labels


class NameFinder:
    def __init__(self, session, tokenizer, labels, threshold=THRESHOLD):
        self._session = session
        self._tokenizer = tokenizer
        self._labels = list(labels)
        self._threshold = threshold

    def find(self, text):
        """Spans (start, end, label, score) in `text`, best first where they overlap."""
        words = [m.span() for m in _WORD.finditer(text)]
        best = {}
        step = CHUNK_WORDS - OVERLAP_WORDS
        for first in range(0, max(len(words), 1), step):
            chunk = words[first:first + CHUNK_WORDS]
            if not chunk:
                break
            for i, j, label, score in self._infer([text[s:e] for s, e in chunk]):
                key = (first + i, first + j, label)
                best[key] = max(score, best.get(key, 0.0))
            if first + CHUNK_WORDS >= len(words):
                break
        chosen = []
        for (i, j, label), score in sorted(best.items(), key=lambda kv: (-kv[1], kv[0])):
            if all(j < a or i > b for a, b, _, _ in chosen):
                chosen.append((i, j, label, score))
        return sorted((words[i][0], words[j][1], label, score) for i, j, label, score in chosen)

    def _infer(self, words):
        import numpy as np

        prompt = []
        for label in self._labels:
            prompt += ["<<ENT>>", label]
        prompt.append("<<SEP>>")
        encoding = self._tokenizer.encode(prompt + words, is_pretokenized=True,
                                          add_special_tokens=True)
        n = len(words)
        words_mask = []
        previous = None
        for word in encoding.word_ids:
            first = word is not None and word >= len(prompt) and word != previous
            words_mask.append(word - len(prompt) + 1 if first else 0)
            previous = word
        spans = [(i, i + w) for i in range(n) for w in range(MAX_WIDTH)]
        feeds = {
            "input_ids": np.array([encoding.ids], dtype=np.int64),
            "attention_mask": np.ones((1, len(encoding.ids)), dtype=np.int64),
            "words_mask": np.array([words_mask], dtype=np.int64),
            "text_lengths": np.array([[n]], dtype=np.int64),
            "span_idx": np.array([spans], dtype=np.int64).reshape(1, len(spans), 2),
            "span_mask": np.array([[j < n for _, j in spans]], dtype=bool),
        }
        logits = np.asarray(self._session.run(None, feeds)[0])
        probs = 1.0 / (1.0 + np.exp(-logits[0]))
        for i, w, c in zip(*np.nonzero(probs > self._threshold)):
            if i + w < n and c < len(self._labels):
                yield int(i), int(i + w), self._labels[c], float(probs[i, w, c])


def open_name_finder(folder, labels):
    """Loads the tokenizer and the model from `folder`, or ends the job with code 3."""
    if not isinstance(folder, str) or not folder:
        raise MissingComponent(LOAD_FAILED)
    paths = [os.path.join(folder, name) for name in MODEL_FILES]
    if not all(os.path.isfile(p) for p in paths):
        raise MissingComponent(LOAD_FAILED)
    try:
        import onnxruntime
        import tokenizers

        tokenizer = tokenizers.Tokenizer.from_file(paths[0])
        session = onnxruntime.InferenceSession(paths[1], providers=["CPUExecutionProvider"])
        inputs = {i.name for i in session.get_inputs()}
    except Exception:  # noqa: BLE001 - any failure to load is the same sentence
        raise MissingComponent(LOAD_FAILED)
    if not set(INPUTS) <= inputs:
        raise MissingComponent(LOAD_FAILED)
    return NameFinder(session, tokenizer, labels)


def lock_path(folder):
    return folder.rstrip(os.sep) + ".lock"


@contextlib.contextmanager
def model_lock(folder, out):
    """Held while the model is loaded; "Waiting to find names" while another worker holds it.
    A lock file that can't be opened (a read-only folder) doesn't stop the job."""
    try:
        fd = os.open(lock_path(folder), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW,
                     0o600)
    except OSError:
        yield
        return
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            out.stage(WAITING)
            fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def find_names(pages, settings, out, others=(), opener=open_name_finder):
    """The name finder's spans for each page (with progress per page) and for each of `others`
    (short texts such as the file name): (page spans, other spans)."""
    folder = settings.name_model
    if not isinstance(folder, str) or not folder:
        raise MissingComponent(LOAD_FAILED)
    with model_lock(folder, out):
        finder = opener(folder, labels_for(settings))
        out.stage(FINDING, total=len(pages), unit="page")
        spans = []
        for n, text in enumerate(pages, 1):
            spans.append(finder.find(text) if text.strip() else [])
            out.progress(n, len(pages))
        return spans, [finder.find(text) for text in others]
