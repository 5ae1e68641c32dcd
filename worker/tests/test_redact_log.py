"""Reading the request's redaction settings, and the per-file log built from what was hidden."""

import json

import pytest

from vrm.protocol import Request, WorkerError
from vrm.redact import settings as redact_settings
from vrm.redact.redactor import Redactor


def read_settings(value, tool):
    return redact_settings.read_settings(Request.from_value(value), tool)


@pytest.mark.parametrize("request_,on", [
    ({"redact": {"enabled": False}}, False),
    ({"redact": {}}, False),
    ({}, False),
    ({"redact": {"enabled": True}}, True),
    ({"redact": {"enabled": "yes"}}, True),
    ({"redact": {"enabled": 0}}, True),
    ({"redact": {"enabled": False}, "options": {"redact": {"enabled": True}}}, True),
])
def test_redaction_is_on_unless_plainly_off(request_, on):
    assert (read_settings(request_, "extract") is not None) == on


def test_on_without_a_top_level_object_is_refused():
    with pytest.raises(WorkerError) as e:
        read_settings({"redact": None, "options": {"redact": {"enabled": True}}}, "ocr")
    assert e.value.code == 2


def test_bad_parts_never_turn_redaction_off():
    redact = {"enabled": True, "style": "Codes", "names": "hidden", "card": "keep",
              "terms": ["  Anita Rao ", 7, None, "", "Rao"], "nameModel": 5, "findNames": "on",
              "matter": "Acme", "mapping": {"entries": []}}
    s = read_settings({"redact": redact}, "extract")
    assert (s.style, s.level("names"), s.level("card"), s.terms, s.name_model, s.find_names) == \
        ("tags", "full", "keep", ["Anita Rao", "Rao"], None, True)
    codes = read_settings({"redact": {**redact, "style": "codes"}}, "extract")
    assert codes.uses_codes()
    assert not read_settings({"redact": {**redact, "style": "codes"}}, "ocr").uses_codes()


def test_the_log_counts_kinds_pages_and_ways_and_holds_no_value():
    redact = {"enabled": True, "terms": ["Anita Rao"], "email": "partial", "card": "full",
              "address": "keep", "findNames": False}
    r = Redactor(read_settings({"redact": redact}, "extract"), "Anita Rao invoice.pdf")
    pages = ["Anita Rao pays with 4111 1111 1111 1111; mail anita@example.com",
             "ANITA RAO again, card 4111-1111-1111-1111 and 5555 5555 5555 4444, a@x.org",
             ""]
    out = [r.hide(text, n)[0] for n, text in enumerate(pages, 1)]
    assert out[1] == "[REDACTED] again, card [CARD] and [CARD], aXXX@x.org"
    extras = r.extras(3, 1, r.hide_name("Anita Rao invoice.pdf"))
    log = extras["redactionLog"]
    assert extras["redactedCount"] == 7 and extras["unreadPages"] == 1
    assert [(i["tag"], i["kind"], i["count"], i["pages"], i["how"], i["distinct"])
            for i in log["items"]] == [
        ("REDACTED", "names", 2, [1, 2], {"tag": 2}, 1),
        ("CARD", "card", 3, [1, 2], {"tag": 3}, 2),
        ("EMAIL", "email", 2, [1, 2], {"mask": 2}, 2),
    ]
    assert log["name"] == "[REDACTED] invoice.pdf"
    assert log["levels"] == {"names": "full", "account": "full", "card": "full", "govId": "full",
                             "email": "partial", "phone": "full", "dob": "full",
                             "address": "keep"}
    assert (log["pageCount"], log["terms"], log["findNames"], log["style"], log["unreadPages"]) \
        == (3, 1, False, "tags", 1)
    text = json.dumps(extras).casefold()
    for secret in ("anita", "rao", "4111", "5555", "example", "x.org"):
        assert secret not in text


def test_codes_log_partial_as_full_and_count_codes():
    redact = {"enabled": True, "style": "codes", "matter": "M", "email": "partial"}
    r = Redactor(read_settings({"redact": redact}, "extract"), "f.pdf")
    assert r.hide("a@b.co and A@B.CO", 1)[0] == "Email_1 and Email_1"
    log = r.extras(1, 0, "f.pdf")["redactionLog"]
    assert log["levels"]["email"] == "full" and log["style"] == "codes"
    assert log["items"][0]["how"] == {"code": 2} and log["items"][0]["distinct"] == 1
