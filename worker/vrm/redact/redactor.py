"""One file's redaction: finds, replaces and keeps count, for the log that goes with the file.

The log (`FileLog`) holds kinds, counts and pages only: no value, masked form, term or code,
since it is stored in the queue file and shown in the window.
"""

from . import detect
from .codes import CodeBook, value_key
from .replace import label, mask
from .settings import CATEGORIES

_CATEGORY_ORDER = {c: i for i, c in enumerate(CATEGORIES)}


def normalised(text):
    """How hidden values are compared when the OCR output is checked."""
    return " ".join(text.casefold().split())


class Redactor:
    def __init__(self, settings, file_name):
        self.settings = settings
        self.file_name = file_name
        self._terms = detect.compile_terms(settings.terms) if settings.searched("names") else []
        self.codes = (CodeBook(settings.mapping, settings.matter, file_name)
                      if settings.uses_codes() else None)
        self._items = {}
        self.hidden = set()

    def find(self, text, spans=()):
        return detect.find(text, self.settings.searched, self._terms, spans)

    def replacement(self, hit, value):
        """(replacement text, how it was hidden)."""
        if self.codes is not None:
            return self.codes.code(hit.category, hit.tag, value), "code"
        if self.settings.level(hit.category) == "partial":
            return mask(hit.category, value, hit.tag), "mask"
        return label(hit.tag), "tag"

    def hide(self, text, page, spans=(), hits=None):
        """The text with every hit replaced, and [(hit, replacement)]; counted for the log.
        `hits` when they were found already."""
        pieces = []
        done = []
        pos = 0
        for hit in self.find(text, spans) if hits is None else hits:
            value = text[hit.start:hit.end]
            new, how = self.replacement(hit, value)
            self._count(hit, value, page, how)
            pieces += [text[pos:hit.start], new]
            done.append((hit, new))
            pos = hit.end
        pieces.append(text[pos:])
        return "".join(pieces), done

    def hide_name(self, name, spans=()):
        """A file name as the log shows it: hits become labels, uncounted."""
        pieces = []
        pos = 0
        for hit in self.find(name, spans):
            pieces += [name[pos:hit.start], label(hit.tag)]
            pos = hit.end
        pieces.append(name[pos:])
        return "".join(pieces)

    def _count(self, hit, value, page, how):
        item = self._items.setdefault((hit.tag, hit.category), {
            "count": 0, "pages": set(), "how": {}, "values": set()})
        item["count"] += 1
        item["pages"].add(page)
        item["how"][how] = item["how"].get(how, 0) + 1
        item["values"].add(value_key(hit.category, value))
        self.hidden.add(normalised(value))

    def items(self):
        order = sorted(self._items, key=lambda k: (_CATEGORY_ORDER.get(k[1], len(CATEGORIES)),
                                                   k[0]))
        return [{"tag": tag, "kind": kind, "count": self._items[(tag, kind)]["count"],
                 "pages": sorted(self._items[(tag, kind)]["pages"]),
                 "how": dict(sorted(self._items[(tag, kind)]["how"].items())),
                 "distinct": len(self._items[(tag, kind)]["values"])} for tag, kind in order]

    def extras(self, page_count, unread_pages, shown_name):
        items = self.items()
        return {
            "redactedCount": sum(item["count"] for item in items),
            "unreadPages": unread_pages,
            "redactionLog": {
                "name": shown_name,
                "pageCount": page_count,
                "items": items,
                "levels": self.settings.logged_levels(),
                "terms": len(self.settings.terms),
                "findNames": self.settings.find_names,
                "style": self.settings.style,
                "unreadPages": unread_pages,
            },
        }
