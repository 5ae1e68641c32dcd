#!/usr/bin/python3
"""The expected page streams of the redaction-log fixtures, computed apart from the writer: every
position in numpy.float32 (each constant an np.float32 too, since a Python number would turn the
sum into a float64), the texts and the order of the steps written out by hand.

  golden_streams.py --write   rewrites golden/<fixture>-<page>.txt
  golden_streams.py --check   fails when a stored file differs from what this computes

The fixtures' logs are the ones redaction_log_test.cpp builds; keep the two in step.
"""

import os
import sys

import numpy as np

F = np.float32
HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")

REGULAR = {}
BOLD = {}
for chars, regular, bold in [
    (" !',.:;ijl|", "278", "289.12"),
    ("()-/I[]ft", "333", "346.32"),
    ("r", "333", "404.56"),
    ("Mm", "833", "866.32"),
    ("Ww", "944", "981.76"),
    ("0123456789abcdeghknopqsuvxyz", "556", "578.24"),
]:
    for c in chars:
        REGULAR[c] = F(regular)
        BOLD[c] = F(bold)
OTHER = {False: F("722"), True: F("750.88")}

MARKS = {0x2013: 0o226, 0x2014: 0o227, 0x2018: 0o221, 0x2019: 0o222, 0x201C: 0o223, 0x201D: 0o224,
         0x2022: 0o267, 0x2026: 0o205}


def width(text, bold, size):
    table = BOLD if bold else REGULAR
    total = F(0)
    for c in text:
        total = F(total + table.get(c, OTHER[bold]))
    return F(F(total * size) / F(1000))


def wrap(text, bold, limit, size):
    lines, line = [], ""
    for word in text.split(" "):
        candidate = word if line == "" else line + " " + word
        if width(candidate, bold, size) <= limit:
            line = candidate
            continue
        if line:
            lines.append(line)
            line = ""
        for c in word:
            if line and width(line + c, bold, size) > limit:
                lines.append(line)
                line = ""
            line += c
    if line or not lines:
        lines.append(line)
    return lines


def escape(text):
    out = []
    for c in text:
        o = ord(c)
        if c in "()\\":
            out.append("\\" + c)
        elif 32 <= o <= 126:
            out.append(c)
        elif 160 <= o <= 255:
            out.append("\\%03o" % o)
        elif o in MARKS:
            out.append("\\%03o" % MARKS[o])
        else:
            out.append("?")
    return "".join(out)


def tenths(v):
    assert isinstance(v, np.float32), type(v)
    return "%.1f" % float(v)


def size_text(size):
    return str(int(size)) if size == int(size) else repr(float(size))


class Report:
    TOP, BOTTOM = F(786), F(56)
    COLUMNS = [(F(56), F(186)), (F(250), F(42)), (F(300), F(52)), (F(360), F(72)), (F(440), F(91))]

    def __init__(self):
        self.pages = [""]
        self.y = self.TOP

    def down(self, amount):
        self.y = F(self.y - F(amount))

    def new_page(self):
        self.pages.append("")
        self.y = self.TOP

    def text(self, bold, text, x, y, size):
        self.pages[-1] += "BT /F%d %s Tf %s %s Td (%s) Tj ET\n" % (
            2 if bold else 1, size_text(size), tenths(x), tenths(y), escape(text))

    def paragraph(self, bold, text, size):
        size = F(size)
        step = F(size * F("1.35"))
        for line in wrap(text, bold, F(483), size):
            if F(self.y - step) < self.BOTTOM:
                self.new_page()
            self.y = F(self.y - step)
            self.text(bold, line, F(56), self.y, size)

    def row(self, bold, cells):
        size = F(9)
        wrapped = [wrap(cell, bold, w, size) for cell, (_, w) in zip(cells, self.COLUMNS)]
        n = max(len(lines) for lines in wrapped)
        height = F(F(F(F(n) * F(9)) * F("1.3")) + F(3))
        if F(self.y - height) < self.BOTTOM:
            self.new_page()
        for lines, (left, _) in zip(wrapped, self.COLUMNS):
            for k, line in enumerate(lines):
                self.text(bold, line, left, F(self.y + F(F(F(k + 1) * F(9)) * F("-1.3"))), size)
        self.y = F(self.y - height)

    def header_row(self, cells):
        self.row(True, cells)
        rule = F(self.y - F(4))
        self.pages[-1] += "0.75 G 0.5 w 56 %s m 539.0 %s l S 0 G\n" % (tenths(rule), tenths(rule))
        self.y = F(rule - F(8))

    def section(self, name, facts, settings):
        self.down(14)
        if F(self.y - F(80)) < self.BOTTOM:
            self.new_page()
        self.paragraph(True, name, 12)
        self.paragraph(False, facts, 9)
        self.paragraph(False, settings, 8)

    def file_table(self):
        self.down(4)
        self.header_row(["Type", "Found", "Different", "Pages", "Hidden as"])

    def streams(self):
        n = len(self.pages)
        return [page + "BT /F1 8 Tf 56 30 Td (Redaction log \\267 page %d of %d) Tj ET\n" % (i + 1, n)
                for i, page in enumerate(self.pages)]


INTRO = ("This log lists what was hidden in each file: the type of information, how many times it was found, "
         "how many different values there were, and on which pages. It never contains the hidden values, their "
         "partly masked forms, the listed names and words, or which code stands for which value. File names are "
         "shown with what was found in them hidden. Redaction works from labels, formats and checksums, and can "
         "miss things: check each file yourself.")


def title(r, header):
    r.paragraph(True, "Redaction log", 20)
    r.down(4)
    r.paragraph(False, header, 10)
    r.down(6)
    r.paragraph(False, INTRO, 9)
    r.down(10)
    r.paragraph(True, "Summary", 13)


def no_items():
    r = Report()
    title(r, "Bulk OCR \u00b7 Keslo PDF Tools 1.2.3 \u00b7 Saved 2 May 2025, 10:04")
    r.paragraph(False, "1 file \u00b7 0 pages \u00b7 0 items hidden", 10)
    r.paragraph(True, "1 file with nothing found to hide: check it yourself.", 10)
    r.section("empty.pdf", "0 items hidden", "Settings: ")
    r.paragraph(True, "Nothing was found to hide in this file: check it yourself.", 9)
    return r.streams()


def two_files():
    r = Report()
    title(r, "Extract text \u00b7 Keslo PDF Tools 1.2.3 \u00b7 Saved 2 May 2025, 10:04")
    r.paragraph(False, "2 files \u00b7 15 pages \u00b7 10 items hidden", 10)
    r.paragraph(True, "2 pages with no text that could be read: check them yourself.", 10)
    r.down(6)
    r.header_row(["Type", "Found", "Files", "", ""])
    r.row(False, ["Names found automatically", "4", "1", "", ""])
    r.row(False, ["Your list of names and words", "2", "1", "", ""])
    r.row(False, ["IBAN", "1", "1", "", ""])
    r.row(False, ["EMAIL", "3", "1", "", ""])

    r.section("Statement [NAME] \u2013 M\u00e4rz (final).pdf", "3 pages \u00b7 5 items hidden",
              "Settings: Names and your words: hidden; Bank accounts: partly hidden; Emails: kept; "
              "2 listed names or words; names found automatically")
    r.file_table()
    r.row(False, ["Names found automatically", "4", "2", "1-3", "4 as its type"])
    r.row(False, ["IBAN", "1", "1", "2", "1 masked"])

    r.section("notes.pdf", "12 pages \u00b7 5 items hidden",
              "Settings: Names and your words: hidden; Emails: hidden; 1 listed name or word; "
              "values replaced by codes that can be put back")
    r.paragraph(True, "2 pages had no text that could be read: check them yourself.", 9)
    r.file_table()
    r.row(False, ["EMAIL", "3", "2", "1-3, 5, 9", "1 as a code, 2 as its type, 4 withheld"])
    r.row(False, ["Your list of names and words", "2", "1", "", ""])
    return r.streams()


FIXTURES = {"no_items": no_items, "two_files": two_files}


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "--check"
    bad = []
    for name, make in FIXTURES.items():
        for i, stream in enumerate(make(), start=1):
            path = os.path.join(GOLDEN, "%s-%d.txt" % (name, i))
            if mode == "--write":
                os.makedirs(GOLDEN, exist_ok=True)
                with open(path, "w", encoding="latin-1", newline="") as f:
                    f.write(stream)
            else:
                try:
                    with open(path, encoding="latin-1", newline="") as f:
                        stored = f.read()
                except OSError:
                    stored = None
                if stored != stream:
                    bad.append(path)
    if bad:
        print("differs from the computation: " + ", ".join(bad))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
