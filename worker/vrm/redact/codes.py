"""Round-trip codes: the same value gets the same code in every file of a matter.

The matter's mapping comes in with the request and goes back whole on one "mapping" line: every
entry received stays as it was (an entry used again only gains this file under "files"), new
entries are added at the end. The core refuses a mapping that drops or changes a stored code.
"""

import copy
import re

from ..protocol import InvalidInput
from .detect import code_word

_MAX_DIGITS = 99999
_MAX_LETTERS = 3
_WORDS = ("Aadhaar", "Account", "Address", "Licence", "Passport", "Routing", "VoterID", "Client",
          "Email", "GSTIN", "Phone", "Card", "IFSC", "Item", "DOB", "PAN", "SSN", "UAN", "UPI")
_CODE = re.compile(rf"({'|'.join(_WORDS)})_([1-9][0-9]{{0,4}}|[A-Z]{{1,{_MAX_LETTERS}}})")
_LETTER_KEYED = ("names", "address")


def value_key(category, value):
    """Names, terms and addresses are the same value in any case and spacing; numbers and the
    like in any case and with any separators."""
    folded = value.casefold()
    if category in _LETTER_KEYED:
        return " ".join(folded.split())
    return "".join(c for c in folded if c.isalnum())


def _letters_value(suffix):
    n = 0
    for c in suffix:
        n = n * 26 + (ord(c) - ord("A") + 1)
    return n


def _letters(n):
    out = ""
    while n:
        n, r = divmod(n - 1, 26)
        out = chr(ord("A") + r) + out
    return out


_MAX_CLIENT = _letters_value("Z" * _MAX_LETTERS)


def no_free_codes(word):
    return InvalidInput(f"This matter has no free codes left for {word}")


class CodeBook:
    def __init__(self, mapping, matter, file_name):
        if isinstance(mapping, dict) and isinstance(mapping.get("entries"), list):
            self._mapping = copy.deepcopy(mapping)
        else:
            self._mapping = {"version": 1, "matter": matter, "entries": []}
        self._mapping.setdefault("matter", matter)
        self._mapping["version"] = 1
        self._entries = self._mapping["entries"]
        self._file = file_name
        self._known = {}
        self._largest = {}
        self._used = {}
        for i, entry in enumerate(self._entries):
            if not isinstance(entry, dict):
                continue
            code, value, kind = entry.get("code"), entry.get("value"), entry.get("kind")
            if isinstance(code, str):
                self._note_code(code)
            if isinstance(code, str) and isinstance(value, str) and isinstance(kind, str):
                self._known.setdefault((kind, value_key(kind, value)), i)

    def _note_code(self, code):
        m = _CODE.fullmatch(code)
        if not m:
            return
        word, suffix = m.groups()
        if (word == "Client") != suffix.isalpha():
            return
        n = _letters_value(suffix) if suffix.isalpha() else int(suffix)
        self._largest[word] = max(self._largest.get(word, 0), n)

    def _next_code(self, word):
        n = self._largest.get(word, 0) + 1
        if n > (_MAX_CLIENT if word == "Client" else _MAX_DIGITS):
            raise no_free_codes(word)
        self._largest[word] = n
        return f"{word}_{_letters(n) if word == 'Client' else n}"

    def code(self, category, tag, value):
        """The code of `value` (first form met is the one kept), counted as used in this file."""
        key = (category, value_key(category, value))
        i = self._known.get(key)
        if i is None:
            i = len(self._entries)
            self._entries.append({"code": self._next_code(code_word(tag)), "value": value,
                                  "kind": category, "files": {}})
            self._known[key] = i
        self._used[i] = self._used.get(i, 0) + 1
        return self._entries[i]["code"]

    def mapping(self):
        """The whole mapping to send back, with this file's occurrences under "files"."""
        for i, count in self._used.items():
            entry = self._entries[i]
            files = entry.get("files")
            if files is None:
                entry["files"] = {self._file: count}
            elif isinstance(files, dict):
                files[self._file] = count
        return self._mapping
