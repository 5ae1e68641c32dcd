"""The name finder: span decoding over a fake model session (numpy real), the one-model-at-a-time
lock between two real processes, and the refusals with code 3."""

import json
import os
import stat
import subprocess
import textwrap

import numpy as np
import pytest

from conftest import PYTHON, WORKER_DIR
from vrm.protocol import WorkerError
from vrm.redact import names


class FakeEncoding:
    def __init__(self, words):
        # Two tokens a word, framed by two special tokens.
        self.ids = [1] + [100 + i for i, _ in enumerate(words) for _ in range(2)] + [2]
        self.word_ids = [None] + [i for i, _ in enumerate(words) for _ in range(2)] + [None]


class FakeTokenizer:
    def __init__(self):
        self.words = None

    def encode(self, words, is_pretokenized, add_special_tokens):
        assert is_pretokenized and add_special_tokens
        self.words = list(words)
        return FakeEncoding(words)


class FakeSession:
    """Scores the spans whose words appear in `scores` {(first word, last word, label): p}."""

    def __init__(self, tokenizer, labels, scores):
        self.tokenizer, self.labels, self.scores = tokenizer, labels, scores
        self.calls = 0

    def run(self, outputs, feeds):
        self.calls += 1
        assert outputs is None and set(feeds) == set(names.INPUTS)
        words = self.tokenizer.words
        prompt = 2 * len(self.labels) + 1
        assert words[:prompt] == [w for label in self.labels for w in ("<<ENT>>", label)] + \
            ["<<SEP>>"]
        text = words[prompt:]
        n = len(text)
        assert feeds["text_lengths"].tolist() == [[n]]
        marked = feeds["words_mask"][0][feeds["words_mask"][0] > 0].tolist()
        assert marked == list(range(1, n + 1))
        assert feeds["span_idx"].shape == (1, n * names.MAX_WIDTH, 2)
        ends = feeds["span_idx"][0][:, 1]
        assert (feeds["span_mask"][0] == (ends < n)).all()
        logits = np.full((1, n, names.MAX_WIDTH, len(self.labels)), -9.0, dtype=np.float32)
        for i in range(n):
            for w in range(names.MAX_WIDTH):
                if i + w >= n:
                    continue
                for c, label in enumerate(self.labels):
                    p = self.scores.get((text[i], text[i + w], label))
                    if p:
                        logits[0, i, w, c] = np.log(p / (1 - p))
        return [logits]


def finder(scores, labels=("person", "address")):
    tokenizer = FakeTokenizer()
    session = FakeSession(tokenizer, list(labels), scores)
    return names.NameFinder(session, tokenizer, labels), session


def test_spans_are_decoded_to_characters_best_first_without_overlap():
    text = "Dear Anita Rao, please visit 12 Main Road."
    found, _ = finder({("Anita", "Rao", "person"): 0.9, ("Rao", ",", "person"): 0.7,
                       ("12", "Road", "address"): 0.8, ("Dear", "Dear", "person"): 0.3})
    spans = [(text[s:e], label, round(p, 3)) for s, e, label, p in found.find(text)]
    assert spans == [("Anita Rao", "person", 0.9), ("12 Main Road", "address", 0.8)]


def test_long_texts_are_read_in_overlapping_windows():
    words = [f"w{i}" for i in range(700)]
    words[280:282] = ["Anita", "Rao"]      # in the overlap of the first two windows
    words[650:652] = ["Vikram", "Shah"]
    text = " ".join(words)
    found, session = finder({("Anita", "Rao", "person"): 0.9, ("Vikram", "Shah", "person"): 0.8})
    assert [text[s:e] for s, e, _, _ in found.find(text)] == ["Anita Rao", "Vikram Shah"]
    assert session.calls == 3               # words 0-299, 250-549, 500-699


class Out:
    def __init__(self):
        self.lines = []

    def stage(self, desc, total=None, unit=None):
        self.lines.append(("stage", desc, total, unit))

    def progress(self, current, total=None):
        self.lines.append(("progress", current, total))


def test_the_finder_is_loaded_under_the_lock_and_reports_per_page(tmp_path):
    from vrm.redact.settings import Settings
    settings = Settings(find_names=True, name_model=str(tmp_path / "model"))
    out = Out()
    fake, _ = finder({("Anita", "Rao", "person"): 0.9}, labels=("person",))
    spans, others = names.find_names(["Hi Anita Rao", "", "no one"], settings, out,
                                     others=["Anita Rao.pdf"], opener=lambda folder, labels: fake)
    assert [len(s) for s in spans] == [1, 0, 0] and others == [[(0, 9, "person", spans[0][0][3])]]
    assert out.lines[0] == ("stage", "Finding names", 3, "page")
    assert out.lines[-1] == ("progress", 3, 3)
    assert stat.S_IMODE(os.stat(tmp_path / "model.lock").st_mode) == 0o600


@pytest.mark.parametrize("folder,files", [
    (None, ()), ("", ()), ("model", ("tokenizer.json",)), ("model", ()),
])
def test_a_finder_that_cannot_be_loaded_ends_with_code_3(tmp_path, folder, files):
    if folder:
        (tmp_path / folder).mkdir()
        for name in files:
            (tmp_path / folder / name).write_text("{}")
        folder = str(tmp_path / folder)
    with pytest.raises(WorkerError) as e:
        names.open_name_finder(folder, ["person"])
    assert (e.value.code, e.value.msg) == (3, names.LOAD_FAILED)


LOCKER = textwrap.dedent("""
    import os, sys
    sys.path.insert(0, sys.argv[1])
    from vrm.protocol import Emitter
    from vrm.redact.names import model_lock
    with model_lock(sys.argv[2], Emitter(1)):
        os.write(1, b'{"t":"held"}\\n')
        sys.stdin.readline()
""")


def test_a_second_process_waits_for_the_model_until_the_first_lets_go(tmp_path):
    folder = str(tmp_path / "name-model")

    def start():
        return subprocess.Popen([PYTHON, "-c", LOCKER, WORKER_DIR, folder], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)

    first = start()
    assert json.loads(first.stdout.readline()) == {"t": "held"}
    second = start()
    try:
        assert json.loads(second.stdout.readline()) == {"t": "stage",
                                                         "desc": "Waiting to find names"}
        assert second.poll() is None
        first.communicate("\n", timeout=30)
        assert json.loads(second.stdout.readline()) == {"t": "held"}
        second.communicate("\n", timeout=30)
    finally:
        for p in (first, second):
            if p.poll() is None:
                p.kill()
                p.wait()
    assert first.returncode == 0 and second.returncode == 0
