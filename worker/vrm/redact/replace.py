"""What a hidden value becomes: its label ("[PAN]"), its masked form, or its code."""

import re

from .detect import US_END, IN_END

_KEEP_LAST = 4


def label(tag):
    return f"[{tag}]"


def _mask_keep_last(value):
    """Every letter and digit but the last four becomes "X"; separators stay."""
    total = sum(c.isalnum() for c in value)
    out = []
    seen = 0
    for c in value:
        if c.isalnum():
            seen += 1
            out.append(c if seen > total - _KEEP_LAST else "X")
        else:
            out.append(c)
    return "".join(out)


def _mask_phone(value):
    digits = [c for c in value if c.isdigit()]
    keep = digits[-_KEEP_LAST:]
    return "X" * (len(digits) - len(keep)) + "".join(keep)


def _mask_email(value):
    local, _, domain = value.rpartition("@")
    return f"{local[:1]}XXX@{domain}"


_YEAR = re.compile(r"(?<![0-9])[0-9]{4}(?![0-9])")
_LAST_NUMBER = re.compile(r"[0-9]+(?=[^0-9]*$)")


def _mask_date(value):
    """Letters and digits outside the year become "X"; a four-digit year wins over a two-digit
    one, which is then the last number ("XX/XX/85")."""
    year = _YEAR.search(value) or _LAST_NUMBER.search(value)
    start, end = year.span() if year else (len(value), len(value))
    return "".join(c if start <= i < end or not c.isalnum() else "X"
                   for i, c in enumerate(value))


def _mask_address(value):
    last = value.rstrip().split("\n")[-1]
    tail = US_END.search(last) or IN_END.search(last)
    return f"[ADDRESS] {tail.group('tail')}" if tail else "[ADDRESS]"


def _initials(value):
    letters = [next((c for c in word if c.isalnum()), "") for word in value.split()]
    return " ".join(f"{c.upper()}." for c in letters if c)


_MASKS = {
    "account": _mask_keep_last,
    "card": _mask_keep_last,
    "govId": _mask_keep_last,
    "phone": _mask_phone,
    "email": _mask_email,
    "dob": _mask_date,
    "address": _mask_address,
    "names": _initials,
}


def mask(category, value, tag):
    fn = _MASKS.get(category)
    return (fn(value) if fn else "") or label(tag)
