"""Round-trip codes: reuse across files, numbering, and the mapping handed back whole."""

import copy
import json
import random

import pytest

from vrm.protocol import WorkerError
from vrm.redact.codes import CodeBook


def entry(code, value, kind, files=None):
    e = {"code": code, "value": value, "kind": kind}
    if files is not None:
        e["files"] = files
    return e


def book(entries, name="b.pdf", **top):
    return CodeBook({"version": 1, "matter": "Acme 2024", "entries": entries, **top},
                    "Acme 2024", name)


@pytest.mark.parametrize("entries,category,tag,value,expected", [
    # Known in another form: same code, this file added.
    ([entry("Card_1", "4111 1111 1111 1111", "card", {"a.pdf": 2})],
     "card", "CARD", "4111-1111-1111-1111", "Card_1"),
    ([entry("Client_A", "Anita Rao", "names", {"a.pdf": 1})],
     "names", "REDACTED", "ANITA\n  rao", "Client_A"),
    # New values: after the largest suffix in use, gaps are not filled.
    ([entry("PAN_2", "AAPPV8261K", "govId"), entry("PAN_7", "ABCPE1234F", "govId")],
     "govId", "PAN", "BBBPE1234F", "PAN_8"),
    ([entry("SSN_3", "536-90-4399", "govId")], "govId", "ITIN", "912-70-1234", "SSN_4"),
    ([entry("Client_Z", "Z Person", "names")], "names", "NAME", "Someone Else", "Client_AA"),
    ([entry("Client_AZ", "x y", "names"), entry("Client_B", "b", "names")],
     "names", "NAME", "Someone", "Client_BA"),
    ([entry("Client_ZZ", "x y", "names")], "names", "NAME", "Someone", "Client_AAA"),
    # Same value, another category: another code.
    ([entry("Phone_1", "5551234567", "phone")], "account", "ACCOUNT", "5551234567", "Account_1"),
    # A code of an unreadable entry is still in use.
    ([{"code": "Email_4", "value": None}, "junk"], "email", "EMAIL", "a@b.co", "Email_5"),
    ([], "address", "ADDRESS", "1 Road", "Address_1"),
])
def test_codes_are_reused_or_numbered_after_the_largest(entries, category, tag, value, expected):
    codes = book(copy.deepcopy(entries))
    assert codes.code(category, tag, value) == expected
    assert codes.code(category, tag, value) == expected
    mapping = codes.mapping()
    used = next(e for e in mapping["entries"] if isinstance(e, dict) and e.get("code") == expected)
    assert used["files"]["b.pdf"] == 2
    if len(mapping["entries"]) > len(entries):
        assert used == {"code": expected, "value": value, "kind": category,
                        "files": {"b.pdf": 2}}


@pytest.mark.parametrize("last,word,tag,category", [
    ("Client_ZZZ", "Client", "NAME", "names"),
    ("PAN_99999", "PAN", "PAN", "govId"),
])
def test_a_matter_without_free_codes_ends_with_code_2(last, word, tag, category):
    codes = book([entry(last, "old", category)])
    with pytest.raises(WorkerError) as e:
        codes.code(category, tag, "new value")
    assert e.value.code == 2
    assert e.value.msg == f"This matter has no free codes left for {word}"


def test_every_received_entry_comes_back_unchanged_over_a_large_mapping():
    rng = random.Random(7)
    kinds = [("card", "Card"), ("names", "Client"), ("email", "Email"), ("govId", "PAN")]
    entries = []
    for n in range(1, 400):
        kind, word = kinds[n % len(kinds)]
        suffix = "".join(rng.choice("ABCDEFGHIJ") for _ in range(2)) if word == "Client" else n
        entries.append(entry(f"{word}_{suffix}", f"value {n} ünï", kind,
                             {f"f{n}.pdf": n, "nested": {"x": [1, 2.5, None, True]}}))
    entries.insert(5, ["an", "array"])
    entries.insert(9, {"code": 17})
    received = {"version": 1, "matter": "Acme", "note": {"kept": True}, "entries": entries}
    wire = json.loads(json.dumps(received))
    codes = CodeBook(wire, "ignored", "new.pdf")
    codes.code("email", "EMAIL", "VALUE 14 ÜNÏ")          # a received one, another case
    codes.code("card", "CARD", "4111 1111 1111 1111")     # a new one
    back = json.loads(json.dumps(codes.mapping()))
    assert {k: v for k, v in back.items() if k != "entries"} == \
        {"version": 1, "matter": "Acme", "note": {"kept": True}}
    assert len(back["entries"]) == len(entries) + 1
    for before, after in zip(entries, back["entries"]):
        if isinstance(before, dict) and before.get("value") == "value 14 ünï":
            assert after == {**before, "files": {**before["files"], "new.pdf": 1}}
        else:
            assert after == before
    assert back["entries"][-1]["code"] == "Card_397"


@pytest.mark.parametrize("mapping", [None, [], {"version": 1}, {"entries": {}}, "x"])
def test_an_unreadable_mapping_starts_empty_under_the_matters_name(mapping):
    codes = CodeBook(mapping, "Acme 2024", "a.pdf")
    codes.code("card", "CARD", "4111 1111 1111 1111")
    assert codes.mapping() == {"version": 1, "matter": "Acme 2024", "entries": [
        {"code": "Card_1", "value": "4111 1111 1111 1111", "kind": "card",
         "files": {"a.pdf": 1}}]}
