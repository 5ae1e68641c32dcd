"""The detectors, one table of published or hand-checked values and one of near misses, and the
merging of overlapping hits."""

import pytest

from vrm.redact import detect
from vrm.redact.detect import Hit
from vrm.redact.redactor import Redactor
from vrm.redact.replace import mask
from vrm.redact.settings import Settings

EVERYTHING = Settings()


def hits(text, terms=(), settings=EVERYTHING):
    return [(h.tag, text[h.start:h.end])
            for h in detect.find(text, settings.searched, detect.compile_terms(terms))]


# (text, tag, value as found, its partial form)
FOUND = [
    ("Account No: 1234 5678 9012 ends", "ACCOUNT", "1234 5678 9012", "XXXX XXXX 9012"),
    ("A/c 00112233445566.", "ACCOUNT", "00112233445566", "XXXXXXXXXX5566"),
    ("Customer ID: CUST004512", "ACCOUNT", "CUST004512", "XXXXXX4512"),
    ("Policy # 99887766", "ACCOUNT", "99887766", "XXXX7766"),
    ("IBAN account GB82 WEST 1234 5698 7654 32 at Bank", "ACCOUNT",
     "GB82 WEST 1234 5698 7654 32", "XXXX XXXX XXXX XXXX XX54 32"),
    ("branch SBIN0000300, Mumbai", "IFSC", "SBIN0000300", "XXXXXXX0300"),
    ("IFSC SBINO000300 (as OCR reads it)", "IFSC", "SBINO000300", "XXXXXXX0300"),
    ("Routing number: 021000021", "ROUTING", "021000021", "XXXXX0021"),
    ("ABA 111000025", "ROUTING", "111000025", "XXXXX0025"),
    ("pay to ramesh.k@okaxis now", "UPI", "ramesh.k@okaxis", "XXXXXX.X@XXaxis"),
    ("Visa 4111 1111 1111 1111 12/25", "CARD", "4111 1111 1111 1111", "XXXX XXXX XXXX 1111"),
    ("MC 5555-5555-5555-4444", "CARD", "5555-5555-5555-4444", "XXXX-XXXX-XXXX-4444"),
    ("Amex 378282246310005", "CARD", "378282246310005", "XXXXXXXXXXX0005"),
    ("Discover 6011111111111117", "CARD", "6011111111111117", "XXXXXXXXXXXX1117"),
    ("JCB 3530111333300000", "CARD", "3530111333300000", "XXXXXXXXXXXX0000"),
    ("Diners 30569309025904", "CARD", "30569309025904", "XXXXXXXXXX5904"),
    ("MC 2223 0031 2200 3222", "CARD", "2223 0031 2200 3222", "XXXX XXXX XXXX 3222"),
    ("SSN 536-90-4399", "SSN", "536-90-4399", "XXX-XX-4399"),
    ("ssn 536 90 4399", "SSN", "536 90 4399", "XXX XX 4399"),
    ("SSN: 536904399", "SSN", "536904399", "XXXXX4399"),
    ("ITIN 912-70-1234", "ITIN", "912-70-1234", "XXX-XX-1234"),
    ("Aadhaar 2341 2341 2346", "AADHAAR", "2341 2341 2346", "XXXX XXXX 2346"),
    ("Aadhaar 234123412346", "AADHAAR", "234123412346", "XXXXXXXX2346"),
    ("PAN AAPPV8261K", "PAN", "AAPPV8261K", "XXXXXX261K"),
    ("GSTIN 27AAPFU0939F1ZV", "GSTIN", "27AAPFU0939F1ZV", "XXXXXXXXXXXF1ZV"),
    ("EPIC WKH1186253", "VOTER_ID", "WKH1186253", "XXXXXX6253"),
    ("Passport No: K1234567", "PASSPORT", "K1234567", "XXXX4567"),
    ("Driving Licence: MH12 20110012345", "LICENCE", "MH12 20110012345", "XXXX XXXXXXX2345"),
    ("DL No. MH-1220110012345", "LICENCE", "MH-1220110012345", "XX-XXXXXXXXX2345"),
    ("UAN: 100123456789", "UAN", "100123456789", "XXXXXXXX6789"),
    ("Universal Account Number: 100123456789", "UAN", "100123456789", "XXXXXXXX6789"),
    ("Mail john.smith@example.com.", "EMAIL", "john.smith@example.com", "jXXX@example.com"),
    ("call +1 202-456-1111 today", "PHONE", "+1 202-456-1111", "XXXXXXX1111"),
    ("call (202) 456-1111 today", "PHONE", "(202) 456-1111", "XXXXXX1111"),
    ("mobile +91 98765 43210", "PHONE", "+91 98765 43210", "XXXXXXXX3210"),
    ("London +44 20 7946 0958", "PHONE", "+44 20 7946 0958", "XXXXXXXX0958"),
    ("notes\nmobile +91 98765 43210\nend", "PHONE", "+91 98765 43210", "XXXXXXXX3210"),
    ("Date of birth: 12/03/1985", "DOB", "12/03/1985", "XX/XX/1985"),
    ("born on 12 March 1985", "DOB", "12 March 1985", "XX XXXXX 1985"),
    ("DOB: March 12, 1985", "DOB", "March 12, 1985", "XXXXX XX, 1985"),
    ("D.O.B. 12-Mar-1985", "DOB", "12-Mar-1985", "XX-XXX-1985"),
    ("Birth date 1985-03-12", "DOB", "1985-03-12", "1985-XX-XX"),
    ("birthday: 12.03.85", "DOB", "12.03.85", "XX.XX.85"),
    ("To:\n221 Baker Street\nSpringfield, IL 62704\n", "ADDRESS",
     "221 Baker Street\nSpringfield, IL 62704", "[ADDRESS] IL 62704"),
    ("Ms A\n1600 Pennsylvania Ave NW\nSuite 1\nWashington, DC 20500-0003", "ADDRESS",
     "1600 Pennsylvania Ave NW\nSuite 1\nWashington, DC 20500-0003", "[ADDRESS] DC 20500-0003"),
    ("Flat 4B, Rose Apartments,\nMG Road, Bengaluru - 560001", "ADDRESS",
     "Flat 4B, Rose Apartments,\nMG Road, Bengaluru - 560001", "[ADDRESS] 560001"),
    ("Pune PIN 411 001", "ADDRESS", "Pune PIN 411 001", "[ADDRESS] 411 001"),
    ("Address: 12 Main Road\nKoramangala\n\nNext", "ADDRESS", "12 Main Road\nKoramangala",
     "[ADDRESS]"),
    ("Permanent address:\n7 Hill View\nNear Temple\nOoty\nTamil Nadu\nIndia", "ADDRESS",
     "7 Hill View\nNear Temple\nOoty\nTamil Nadu", "[ADDRESS]"),
]


@pytest.mark.parametrize("text,tag,value,partial", FOUND)
def test_each_detector_finds_its_value_whole(text, tag, value, partial):
    assert hits(text) == [(tag, value)]
    category = detect.category_of(tag)
    assert mask(category, value, tag) == partial


NEAR_MISSES = [
    "Visa 4111 1111 1111 1112",            # a digit changed: Luhn fails
    "card 1111 1111 1111 1117",            # Luhn holds, no issuer starts with 1
    "row 2 3 4 5 6 7 8 9 10 11 12 13 14",  # Luhn and issuer hold, but these are no card groups
    "SSN 000-12-3456",                     # area 000
    "SSN 536-90-43991",                    # a longer digit run
    "ref 536904399",                       # a 9-digit run without its label
    "Aadhaar 2341 2341 2347",              # check digit
    "pan aappv8261k",                      # lower case
    "PAN AAPPV0000K",                      # all-zero digits
    "GSTIN 27AAPFU0939F1ZW",               # check character
    "EPIC WKH1186254",                     # check digit
    "Routing 021000022",                   # check digit
    "number 021000021",                    # label missing
    "Loan 12345678",                       # customer-type label without a number word
    "Account holder: Anita",               # no digits
    "Passport: AB12C34",                   # four digits
    "UAN 10012345678",                     # eleven digits
    "IFSC sbin0000300 SBIN1000300",        # lower case; fifth character not 0
    "CODE ABCDOEFGHIJ",                    # an O in fifth place, but no digit after it
    "Mail john@example.c",                 # one-letter domain end, and no UPI handle either
    "call 202-456-111",                    # a digit short
    "Meeting on 12/03/1985",               # a date without a birth label
    "Springfield, IL",                     # no ZIP
    "Springfield, il 62704",               # lower-case state
    "Email address: x",                    # an e-mail address label is no postal address
    "X4111111111111111",                   # a letter directly before
]


@pytest.mark.parametrize("text", NEAR_MISSES)
def test_near_misses_are_left_alone(text):
    assert hits(text) == []


@pytest.mark.parametrize("text,terms,expected", [
    ("Dear anita\n  RAO,", ["Anita Rao"], [("REDACTED", "anita\n  RAO")]),
    ("Raofield and Rao's", ["Rao"], [("REDACTED", "Rao")]),
    ("Raoक Rao", ["Rao"], [("REDACTED", "Rao")]),   # a Devanagari letter is a letter too
    ("ramesh.k@okaxis", ["ramesh"], [("UPI", "ramesh.k@okaxis")]),
])
def test_terms_match_in_any_case_and_spacing_as_whole_words(text, terms, expected):
    assert hits(text, terms) == expected


def test_a_kept_category_is_not_searched_and_names_keep_covers_terms():
    settings = Settings(levels={**EVERYTHING.levels, "card": "keep", "names": "keep"})
    assert hits("Rao paid with 4111 1111 1111 1111, mail rao@example.com", ["Rao"],
                settings) == [("EMAIL", "rao@example.com")]


@pytest.mark.parametrize("text,terms,expected", [
    # The PAN inside a GSTIN goes under the longer GSTIN (built from hits: in running text the
    # digit before it already keeps the PAN finder off).
    (None, None, [("GSTIN", 0, 15)]),
    ("Address: 5 Park Lane, tel +91 98765 43210\nPune\n\n", [],
     [("ADDRESS", "5 Park Lane, tel +91 98765 43210\nPune")]),
    ("Pay Anita Rao 4111 1111 1111 1111.", ["Rao 4111"],
     [("CARD", "Rao 4111 1111 1111 1111")]),
    ("Pay 4111 1111 1111 1111.", ["4111 1111 1111 1111"],
     [("REDACTED", "4111 1111 1111 1111")]),
])
def test_overlapping_hits_merge_into_the_longest(text, terms, expected):
    if text is None:
        merged = detect.merge([Hit(2, 12, "PAN", detect.PLAIN),
                               Hit(0, 15, "GSTIN", detect.CHECKSUMMED)])
        assert [(h.tag, h.start, h.end) for h in merged] == expected
    else:
        assert hits(text, terms) == expected


def test_merge_ties_and_touching_hits():
    same = detect.merge([Hit(0, 10, "PAN", detect.PLAIN), Hit(0, 10, "ACCOUNT", detect.LABELLED),
                         Hit(20, 30, "IFSC", detect.PLAIN), Hit(20, 30, "UPI", detect.PLAIN)])
    assert [h.tag for h in same] == ["ACCOUNT", "IFSC"]
    chain = detect.merge([Hit(0, 5, "PAN", 3), Hit(4, 9, "UPI", 3), Hit(8, 20, "EMAIL", 3),
                          Hit(20, 24, "CARD", 2)])
    assert [(h.tag, h.start, h.end) for h in chain] == [("EMAIL", 0, 20), ("CARD", 20, 24)]


def test_replacement_forms_per_level_and_style():
    text = "SSN 536-90-4399, Anita Rao"
    levels = {**EVERYTHING.levels, "govId": "partial"}
    for settings, expected in [
        (Settings(levels=levels, terms=["Anita Rao"]), "SSN XXX-XX-4399, [REDACTED]"),
        (Settings(levels={**levels, "names": "partial"}, terms=["Anita Rao"]),
         "SSN XXX-XX-4399, A. R."),
        (Settings(style="codes", levels=levels, terms=["Anita Rao"]), "SSN SSN_1, Client_A"),
    ]:
        assert Redactor(settings, "f.pdf").hide(text, 1)[0] == expected
