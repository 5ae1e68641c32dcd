"""What a request asks the redaction to do.

Only the top-level "redact" object is read (the core adds the name-model folder, and for codes the
matter's name and mapping, there). Whether redaction is on is decided from both places the core
writes the settings to, so that a request that says "on" anywhere is never treated as "off".
Unreadable parts never turn redaction off: they fall back to hiding more, not less.
"""

from dataclasses import dataclass, field

from ..protocol import InvalidInput
from . import names

CATEGORIES = ("names", "account", "card", "govId", "email", "phone", "dob", "address")
LEVELS = ("keep", "partial", "full")
STYLES = ("tags", "codes")

NO_SETTINGS = "The request asks for redaction but carries no redaction settings"


@dataclass
class Settings:
    style: str = "tags"
    levels: dict = field(default_factory=lambda: {c: "full" for c in CATEGORIES})
    terms: list = field(default_factory=list)
    find_names: bool = False
    name_model: str = None
    matter: str = ""
    mapping: object = None

    def level(self, category):
        return self.levels.get(category, "full")

    def searched(self, category):
        """A kept category is neither searched nor hidden."""
        return self.level(category) != "keep"

    def uses_codes(self):
        return self.style == "codes"

    def needs_name_model(self):
        return self.find_names and (self.searched("names") or self.searched("address"))

    def logged_levels(self):
        """The levels as they were applied: with codes a partly hidden value is coded too."""
        if not self.uses_codes():
            return dict(self.levels)
        return {c: ("full" if lv == "partial" else lv) for c, lv in self.levels.items()}


def requested(request):
    """True when the request (a protocol.Request) asks for redaction at the top level or inside
    "options"."""
    return request.asks_for_redaction()


def read_settings(request, tool):
    """The settings of a redacting request, or None when redaction is off. Raises code 2 when
    redaction is asked for but the top-level object is missing: nothing is read or written then."""
    if not requested(request):
        return None
    redact = request.redact
    if not isinstance(redact, dict):
        raise InvalidInput(NO_SETTINGS)
    levels = {}
    for category in CATEGORIES:
        value = redact.get(category)
        levels[category] = value if value in LEVELS else "full"
    style = redact.get("style") if redact.get("style") in STYLES else "tags"
    if tool != "extract":
        # Only the text tool can hand codes back; a PDF always gets labels.
        style = "tags"
    terms = redact.get("terms")
    terms = [t.strip() for t in terms if isinstance(t, str) and t.strip()] \
        if isinstance(terms, list) else []
    find_names = redact.get("findNames")
    model = redact.get("nameModel")
    matter = redact.get("matter")
    return Settings(
        style=style,
        levels=levels,
        terms=terms,
        find_names=find_names is not None and find_names is not False,
        name_model=model if isinstance(model, str) else None,
        matter=matter if isinstance(matter, str) else "",
        mapping=redact.get("mapping"),
    )


def read_checked(request, tool):
    """read_settings, and for settings that need the name finder, the check that it runs on this
    system (code 3, before the input is opened)."""
    settings = read_settings(request, tool)
    if settings is not None and settings.needs_name_model():
        names.check_runtime()
    return settings
