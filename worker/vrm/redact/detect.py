"""Finding personal data in text: labels, formats and checksums, the user's own terms and the
name finder's spans. Every finder returns `Hit`s; `merge` turns overlapping ones into one.

Checksums come from python-stdnum; phone numbers from libphonenumber's Python port. A hit never
starts or ends inside a word: no ASCII letter or digit may stand directly around it.
"""

import re
from dataclasses import dataclass

import phonenumbers
from stdnum import luhn
from stdnum.in_ import aadhaar, epic, gstin
from stdnum.us import itin, rtn, ssn

# How sure a finder is; on a tie between overlapping hits of one length the surer one names it.
TERMS, LABELLED, CHECKSUMMED, PLAIN, MODEL = range(5)

# tag -> (category, code word); the order settles the last ties.
TAGS = {
    "ACCOUNT": ("account", "Account"),
    "IFSC": ("account", "IFSC"),
    "ROUTING": ("account", "Routing"),
    "UPI": ("account", "UPI"),
    "CARD": ("card", "Card"),
    "SSN": ("govId", "SSN"),
    "ITIN": ("govId", "SSN"),
    "AADHAAR": ("govId", "Aadhaar"),
    "PAN": ("govId", "PAN"),
    "GSTIN": ("govId", "GSTIN"),
    "VOTER_ID": ("govId", "VoterID"),
    "PASSPORT": ("govId", "Passport"),
    "LICENCE": ("govId", "Licence"),
    "UAN": ("govId", "UAN"),
    "EMAIL": ("email", "Email"),
    "PHONE": ("phone", "Phone"),
    "DOB": ("dob", "DOB"),
    "ADDRESS": ("address", "Address"),
    "REDACTED": ("names", "Client"),
    "NAME": ("names", "Client"),
}
_ORDER = {tag: i for i, tag in enumerate(TAGS)}


def category_of(tag):
    return TAGS.get(tag, ("names", "Item"))[0]


def code_word(tag):
    return TAGS[tag][1] if tag in TAGS else "Item"


@dataclass(frozen=True)
class Hit:
    start: int
    end: int
    tag: str
    rank: int

    @property
    def category(self):
        return category_of(self.tag)

    def __len__(self):
        return self.end - self.start


def _ascii_alnum(ch):
    return ch.isascii() and ch.isalnum()


def free(text, start, end):
    """No ASCII letter or digit directly before or after text[start:end]."""
    return (start == 0 or not _ascii_alnum(text[start - 1])) and \
        (end >= len(text) or not _ascii_alnum(text[end]))


# -- merging ------------------------------------------------------------------------------------

def _strength(hit):
    return (len(hit), -hit.rank, -_ORDER.get(hit.tag, len(_ORDER)))


def merge(hits):
    """Overlapping hits become their union, named by the longest of them (then by finder class,
    then by table order). Hits that only touch stay apart."""
    merged = []
    group = []
    end = -1
    for hit in sorted(hits, key=lambda h: (h.start, -h.end)):
        if group and hit.start >= end:
            merged.append(_union(group, end))
            group = []
        end = max(end, hit.end) if group else hit.end
        group.append(hit)
    if group:
        merged.append(_union(group, end))
    return merged


def _union(group, end):
    best = max(group, key=_strength)
    return Hit(group[0].start, end, best.tag, best.rank)


# -- shared pieces ------------------------------------------------------------------------------

# Between a label and its value: number words, "id" and a little punctuation, at most 20 chars.
_NUMBER_WORD = r"(?i:number|num|no|id)(?![A-Za-z0-9])"
_SEP = rf"(?P<sep>(?:{_NUMBER_WORD}|[ \t#:.\-])*)"
_MAX_SEP = 20
_GROUP_SEP = r"(?:-| {1,3})"
_MAX_GROUPS = 34


def _labelled(labels):
    """A label (case-insensitive, whole word) and the separator after it."""
    return re.compile(rf"(?<![A-Za-z0-9])(?i:{labels})(?![A-Za-z]){_SEP}")


def _groups(text, pos):
    """The groups of letters and digits starting at `pos`, split by a hyphen or 1-3 spaces:
    [(start, end)]. A group without a digit only continues a value when it is in capitals and a
    group with a digit follows it (the bank code inside an IBAN)."""
    found = []
    group = re.compile(r"[A-Za-z0-9]+")
    sep = re.compile(_GROUP_SEP)
    m = group.match(text, pos)
    # No value is longer than an IBAN's 34 characters, so no run of more groups is read.
    while m and len(found) < _MAX_GROUPS:
        found.append((m.start(), m.end()))
        s = sep.match(text, m.end())
        if not s:
            break
        nxt = group.match(text, s.end())
        if not nxt:
            break
        word = nxt.group()
        if not any(c.isdigit() for c in word):
            after = sep.match(text, nxt.end())
            follow = group.match(text, after.end()) if after else None
            if not (word.isupper() and follow and any(c.isdigit() for c in follow.group())):
                break
        m = nxt
    return found


def _label_values(text, pattern, accept, max_groups=None, needs_number_word=False):
    """Values after each label: the longest run of groups from the start (at most `max_groups`)
    that `accept(value)` takes. Yields (start, end, value)."""
    for m in pattern.finditer(text):
        sep = m.group("sep")
        if len(sep) > _MAX_SEP:
            continue
        if needs_number_word and not re.search(rf"#|(?<![A-Za-z]){_NUMBER_WORD}", sep, re.I):
            continue
        groups = _groups(text, m.end())
        if max_groups is not None:
            groups = groups[:max_groups]
        for n in range(len(groups), 0, -1):
            start, end = groups[0][0], groups[n - 1][1]
            value = text[start:end]
            if free(text, start, end) and accept(value):
                yield start, end, value
                break


def _alnum(value):
    return re.sub(r"[^A-Za-z0-9]", "", value)


def _digits(value):
    return re.sub(r"[^0-9]", "", value)


def _valid(module, number):
    try:
        return module.is_valid(number)
    except Exception:  # noqa: BLE001 - a checker that trips counts as "not valid"
        return False


# -- account ------------------------------------------------------------------------------------

_ACCOUNT_LABEL = _labelled(r"(?<!universal )(?:account|acct|a/c)")
_CUSTOMER_LABEL = _labelled(r"customer|cust|cif|loan|policy")
_ROUTING_LABEL = _labelled(r"routing|aba|rtn|transit")
# The fifth character is always a zero; OCR often reads it as the letter O, and a code it misses
# stays readable on the page, so an O counts there too when the branch part holds a digit.
_IFSC = re.compile(r"(?<![A-Za-z0-9])[A-Z]{4}(?:0|O(?=[A-Z0-9]{0,5}[0-9]))[A-Z0-9]{6}(?![A-Za-z0-9])")
_UPI = re.compile(r"(?<![A-Za-z0-9._-])[A-Za-z0-9][A-Za-z0-9._-]{1,255}@[A-Za-z][A-Za-z0-9]{1,63}"
                  r"(?![A-Za-z0-9])(?!\.[A-Za-z])")


def _account_number(value):
    chars = _alnum(value)
    return 6 <= len(chars) <= 34 and sum(c.isdigit() for c in chars) >= 4


def _routing_number(value):
    digits = _digits(value)
    return len(digits) == 9 and digits == _alnum(value) and _valid(rtn, digits)


def _account(text):
    for s, e, _ in _label_values(text, _ACCOUNT_LABEL, _account_number):
        yield Hit(s, e, "ACCOUNT", LABELLED)
    for s, e, _ in _label_values(text, _CUSTOMER_LABEL, _account_number, needs_number_word=True):
        yield Hit(s, e, "ACCOUNT", LABELLED)
    for s, e, _ in _label_values(text, _ROUTING_LABEL, _routing_number):
        yield Hit(s, e, "ROUTING", LABELLED)
    for m in _IFSC.finditer(text):
        yield Hit(m.start(), m.end(), "IFSC", PLAIN)
    for m in _UPI.finditer(text):
        yield Hit(m.start(), m.end(), "UPI", PLAIN)


# -- card ---------------------------------------------------------------------------------------

_DIGIT_CHAIN = re.compile(rf"(?<![A-Za-z0-9])[0-9]+(?:{_GROUP_SEP}[0-9]+)*(?![A-Za-z0-9])")
_DIGIT_GROUP = re.compile(r"[0-9]+")


def _issuer(digits):
    two, three, four = int(digits[:2]), int(digits[:3]), int(digits[:4])
    return (digits[0] == "4" or 51 <= two <= 55 or 2221 <= four <= 2720 or two in (34, 37)
            or 300 <= three <= 305 or two in (36, 38) or four == 6011 or 644 <= three <= 649
            or two == 65 or 3528 <= four <= 3589 or two in (60, 81, 82) or three == 508)


def _card_number(digits):
    return 13 <= len(digits) <= 19 and _issuer(digits) and _valid(luhn, digits)


def _card_groups(groups):
    """A card is written as one run or in groups of four or more digits (the last may hold
    three): a row of small numbers in a table is no card."""
    sizes = [e - s for s, e in groups]
    return len(sizes) == 1 or (all(n >= 4 for n in sizes[:-1]) and sizes[-1] >= 3)


def _card(text):
    """Card numbers may run on into other digits ("… 1111 12/25"): every run of whole groups
    inside a chain of digit groups is tried, longest first."""
    for chain in _DIGIT_CHAIN.finditer(text):
        groups = [g.span() for g in _DIGIT_GROUP.finditer(text, chain.start(), chain.end())]
        i = 0
        while i < len(groups):
            # Only runs of at most 19 digits can be a card: a long table row stays cheap.
            ends = []
            total = 0
            for j in range(i, len(groups)):
                total += groups[j][1] - groups[j][0]
                if total > 19:
                    break
                ends.append(j)
            found = None
            for j in reversed(ends):
                s, e = groups[i][0], groups[j][1]
                if _card_groups(groups[i:j + 1]) and _card_number(_digits(text[s:e])):
                    found = (s, e, j)
                    break
            if found:
                yield Hit(found[0], found[1], "CARD", CHECKSUMMED)
                i = found[2] + 1
            else:
                i += 1


# -- government IDs -----------------------------------------------------------------------------

# A number standing alone: no digit group joined to it by a group separator either side.
_ALONE_BEFORE = r"(?<![A-Za-z0-9])(?<![0-9][ -])(?<![0-9]  )(?<![0-9]   )"
_ALONE_AFTER = r"(?![A-Za-z0-9])(?! {0,3}-?[0-9])(?!-[0-9])"
_SSN_SHAPE = re.compile(rf"{_ALONE_BEFORE}[0-9]{{3}}(?P<s>[- ])[0-9]{{2}}(?P=s)[0-9]{{4}}"
                        rf"{_ALONE_AFTER}")
_SSN_LABEL = _labelled(r"ssn|itin|social security")
_AADHAAR_SHAPE = re.compile(rf"{_ALONE_BEFORE}(?:[0-9]{{4}}(?P<s>-| {{1,3}})[0-9]{{4}}(?P=s)"
                            rf"[0-9]{{4}}|[0-9]{{12}}){_ALONE_AFTER}")
_PAN = re.compile(r"(?<![A-Za-z0-9])[A-Z]{5}(?!0000)[0-9]{4}[A-Z](?![A-Za-z0-9])")
_GSTIN = re.compile(r"(?<![A-Za-z0-9])[0-9]{2}[0-9A-Z]{13}(?![A-Za-z0-9])")
_EPIC = re.compile(r"(?<![A-Za-z0-9])[A-Z]{3}[0-9]{7}(?![A-Za-z0-9])")
_PASSPORT_LABEL = _labelled(r"passport")
_LICENCE_LABEL = _labelled(r"driving licen[cs]e|driver['’]?s? licen[cs]e|dl")
_UAN_LABEL = _labelled(r"uan|universal account number")


def _us_tax_id(digits):
    if _valid(ssn, digits):
        return "SSN"
    if _valid(itin, digits):
        return "ITIN"
    return None


def _gov_id(text):
    for m in _SSN_SHAPE.finditer(text):
        tag = _us_tax_id(_digits(m.group()))
        if tag:
            yield Hit(m.start(), m.end(), tag, CHECKSUMMED)
    run = re.compile(r"[0-9]{9}")
    for s, e, value in _label_values(text, _SSN_LABEL, lambda v: bool(run.fullmatch(v))
                                     and _us_tax_id(v) is not None, max_groups=1):
        yield Hit(s, e, _us_tax_id(value), LABELLED)
    for m in _AADHAAR_SHAPE.finditer(text):
        if _valid(aadhaar, _digits(m.group())):
            yield Hit(m.start(), m.end(), "AADHAAR", CHECKSUMMED)
    for m in _PAN.finditer(text):
        yield Hit(m.start(), m.end(), "PAN", PLAIN)
    for m in _GSTIN.finditer(text):
        if _valid(gstin, m.group()):
            yield Hit(m.start(), m.end(), "GSTIN", CHECKSUMMED)
    for m in _EPIC.finditer(text):
        if _valid(epic, m.group()):
            yield Hit(m.start(), m.end(), "VOTER_ID", CHECKSUMMED)

    def passport(v):
        return re.fullmatch(r"[A-Za-z0-9]{6,9}", v) and sum(c.isdigit() for c in v) >= 5

    def licence(v):
        chars = _alnum(v)
        return 5 <= len(chars) <= 20 and sum(c.isdigit() for c in chars) >= 4

    def uan(v):
        return len(_digits(v)) == 12 and _digits(v) == _alnum(v)

    for s, e, _ in _label_values(text, _PASSPORT_LABEL, passport, max_groups=1):
        yield Hit(s, e, "PASSPORT", LABELLED)
    for s, e, _ in _label_values(text, _LICENCE_LABEL, licence, max_groups=3):
        yield Hit(s, e, "LICENCE", LABELLED)
    for s, e, _ in _label_values(text, _UAN_LABEL, uan):
        yield Hit(s, e, "UAN", LABELLED)


# -- e-mail and phone ---------------------------------------------------------------------------

_EMAIL = re.compile(r"(?<![A-Za-z0-9._%+-])[A-Za-z0-9._%+-]+@(?:[A-Za-z0-9-]+\.)+[A-Za-z]{2,}"
                    r"(?![A-Za-z0-9])")
_PHONE_REGIONS = ("US", "IN")


def _email(text):
    for m in _EMAIL.finditer(text):
        yield Hit(m.start(), m.end(), "EMAIL", PLAIN)


_MIN_PHONE_DIGITS = 7


def _phone_lines(text):
    """The lines that hold at least as many digits as the shortest phone number: the matcher is
    slow, most lines of a page can hold none, and it never reads a number across a line break."""
    return [(ls, le) for ls, le in _lines(text)
            if sum(c.isdigit() for c in text[ls:le]) >= _MIN_PHONE_DIGITS]


def _phone(text):
    seen = set()
    for ws, we in _phone_lines(text):
        window = text[ws:we]
        for region in _PHONE_REGIONS:
            matcher = phonenumbers.PhoneNumberMatcher(window, region,
                                                      leniency=phonenumbers.Leniency.VALID)
            for m in matcher:
                span = (ws + m.start, ws + m.end)
                if span in seen or not free(text, *span):
                    continue
                home = phonenumbers.region_code_for_number(m.number)
                if home in _PHONE_REGIONS or m.raw_string.lstrip().startswith("+"):
                    seen.add(span)
                    yield Hit(span[0], span[1], "PHONE", PLAIN)


# -- date of birth ------------------------------------------------------------------------------

_MONTH = (r"(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?"
          r"|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)")
_DATE = re.compile(
    r"(?i:[0-9]{1,2}(?P<a>[/.-])[0-9]{1,2}(?P=a)(?:[0-9]{4}|[0-9]{2})"
    r"|[0-9]{4}(?P<b>[/.-])[0-9]{1,2}(?P=b)[0-9]{1,2}"
    rf"|[0-9]{{1,2}}(?:st|nd|rd|th)?(?P<c>[ -]){_MONTH}\.?(?P=c),?[0-9]{{2,4}}"
    rf"|[0-9]{{1,2}}(?:st|nd|rd|th)? {_MONTH}\.?,? [0-9]{{4}}"
    rf"|{_MONTH}\.? [0-9]{{1,2}}(?:st|nd|rd|th)?,? [0-9]{{4}})(?![A-Za-z0-9])")
_DOB_LABEL = _labelled(r"date of birth|birth ?date|dob|d\.o\.b\.?|born(?: on)?|birthday")


def _dob(text):
    for m in _DOB_LABEL.finditer(text):
        if len(m.group("sep")) > _MAX_SEP:
            continue
        date = _DATE.match(text, m.end())
        if date and free(text, date.start(), date.end()):
            yield Hit(date.start(), date.end(), "DOB", LABELLED)


# -- addresses ----------------------------------------------------------------------------------

US_STATES = ("AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE "
             "NV NH NJ NM NY NC ND OH OK OR PA RI SC SD TN TX UT VT VA WA WV WI WY DC PR").split()
US_END = re.compile(rf"(?<![A-Za-z0-9])(?P<tail>(?:{'|'.join(US_STATES)})[ \t]+[0-9]{{5}}"
                    r"(?:-[0-9]{4})?)[ \t]*$")
IN_END = re.compile(r"(?:[,\-–]|(?<![A-Za-z])(?i:pin(?:code)?)[ \t]*:?)[ \t]*"
                    r"(?P<tail>[1-9][0-9]{2} ?[0-9]{3})[ \t]*$")
_HOUSE_NUMBER = re.compile(r"[ \t]*[0-9]+[A-Za-z]?[ \t,]+\S")
_ADDRESS_LABEL = re.compile(r"(?<![A-Za-z0-9])(?<!mail )(?<!e-mail )(?<!ip )(?<!web )"
                            r"(?i:address|addr)[ \t]*:[ \t]*")
_OTHER_LABEL = re.compile(r"[ \t]*[^\W\d_][^\W_]*(?:[ '/-][^\W\d_][^\W_]*){0,3}[ \t]*:")
_ADDRESS_LINES = 4


def _lines(text):
    """(start, end) of every line, without its line break."""
    spans = []
    pos = 0
    for line in text.split("\n"):
        spans.append((pos, pos + len(line)))
        pos += len(line) + 1
    return spans


def _first_char(text, span):
    line = text[span[0]:span[1]]
    return span[0] + len(line) - len(line.lstrip())


def _address(text):
    lines = _lines(text)
    for i, (ls, le) in enumerate(lines):
        line = text[ls:le]
        us = US_END.search(line)
        if us:
            first = i
            for k in (i, i - 1, i - 2):
                if k >= 0 and _HOUSE_NUMBER.match(text, lines[k][0], lines[k][1]):
                    first = k
                    break
            yield Hit(_first_char(text, lines[first]), ls + us.end("tail"), "ADDRESS", PLAIN)
            continue
        india = IN_END.search(line)
        if india:
            first = i
            for k in (i - 1, i - 2):
                if k < 0 or not text[lines[k][0]:lines[k][1]].rstrip().endswith(","):
                    break
                first = k
            yield Hit(_first_char(text, lines[first]), ls + india.end("tail"), "ADDRESS", PLAIN)
    for m in _ADDRESS_LABEL.finditer(text):
        i = next(n for n, (ls, le) in enumerate(lines) if ls <= m.end() <= le)
        start = m.end()
        if not text[start:lines[i][1]].strip():
            i += 1
            if i >= len(lines):
                continue
            start = _first_char(text, lines[i])
        end = None
        for k in range(i, min(i + _ADDRESS_LINES, len(lines))):
            body = text[lines[k][0]:lines[k][1]]
            if k > i and (not body.strip() or _OTHER_LABEL.match(body)):
                break
            if body.strip():
                end = lines[k][0] + len(body.rstrip())
        if end is not None and end > start:
            yield Hit(start, end, "ADDRESS", LABELLED)


# -- the user's terms and the name finder --------------------------------------------------------

def compile_terms(terms):
    """One pattern per term: any case, any run of white space between its words, and no letter
    or digit of any script directly around it."""
    patterns = []
    for term in terms:
        words = term.split()
        if words:
            body = r"\s+".join(re.escape(w) for w in words)
            patterns.append(re.compile(rf"(?<![^\W_]){body}(?![^\W_])", re.IGNORECASE))
    return patterns


def _terms(text, patterns):
    for pattern in patterns:
        for m in pattern.finditer(text):
            yield Hit(m.start(), m.end(), "REDACTED", TERMS)


_MODEL_TAGS = {"person": "NAME", "address": "ADDRESS"}


# -- all together -------------------------------------------------------------------------------

_FINDERS = (("account", _account), ("card", _card), ("govId", _gov_id), ("email", _email),
            ("phone", _phone), ("dob", _dob), ("address", _address))


def find(text, searched, terms=(), spans=()):
    """Every hit in `text`, merged. `searched(category)` says which categories count; `terms` are
    compiled terms (the "names" level); `spans` the name finder's (start, end, label, score)."""
    hits = []
    for category, finder in _FINDERS:
        if searched(category):
            hits.extend(finder(text))
    if searched("names"):
        hits.extend(_terms(text, terms))
    for start, end, label, _score in spans:
        tag = _MODEL_TAGS.get(label)
        if tag and searched(category_of(tag)) and end > start:
            hits.append(Hit(start, end, tag, MODEL))
    return merge(hits)
