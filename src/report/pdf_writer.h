#pragma once
// A small PDF 1.4 writer of our own for the redaction log: A4 pages of text in the two standard
// fonts Helvetica (F1) and Helvetica-Bold (F2), WinAnsi-encoded, measured with a built-in table
// of character widths; no font file is read and no PDF library is involved.
//
// Every position is a 32-bit float computed in a fixed order, so that the printed numbers are
// the same on every machine (the writer's sources are compiled without contracted
// multiply-adds). Text reaches the page only through `pdf_string`, which is what keeps a file
// name from closing the string and adding operators of its own.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace keslo {

inline constexpr float kPageTop = 786.0f;     // the baseline a new page starts at
inline constexpr float kPageBottom = 56.0f;   // nothing is placed below it
inline constexpr float kLeftMargin = 56.0f;
inline constexpr float kTextWidth = 483.0f;

// The text as the inside of a PDF literal string in WinAnsi: "(", ")" and "\" escaped,
// printable ASCII as it is, U+00A0..U+00FF and eight typographic marks as octal escapes,
// anything else (control characters, a byte that is not UTF-8 included) as "?".
std::string pdf_string(std::string_view text);
void append_pdf_string(std::string& out, std::string_view text);

// Width in points of the text at `size`: the characters' widths in thousandths, summed in text
// order, times the size, divided by 1000.
float text_width(std::string_view text, bool bold, float size);

// The text in lines no wider than `limit`, split at every single space; a word wider than the
// limit is broken between characters. An empty text gives one empty line.
std::vector<std::string> wrap_text(std::string_view text, bool bold, float limit, float size);

// The document under construction: one content stream per page, and the current baseline.
class Report {
 public:
  Report();

  // One text-showing operator on the last page.
  void text(bool bold, std::string_view text, float x, float y, float size);
  // The text wrapped to the text width, line by line at the left margin, each line first
  // moving `y` down by size x 1.35 and starting a new page when that would pass the bottom.
  void paragraph(bool bold, std::string_view text, float size);
  // One row of the five-column table at size 9, moved whole to a new page when it does not fit
  // above the bottom; `y` ends below it. An empty cell is still written, as "()".
  void table_row(bool bold, const std::array<std::string_view, 5>& cells);
  // A thin grey line across the text width at `at`; never starts a page.
  void rule(float at);
  // A new empty page; `y` back at the top.
  void new_page();

  const std::vector<std::string>& pages() const { return pages_; }

  // The PDF file: every page with its footer "page i of n", the objects, the cross-reference
  // table and the trailer, joined into one buffer.
  std::string serialize() const;

  float y = kPageTop;  // the current baseline, in points from the bottom of the page

 private:
  std::vector<std::string> pages_;
};

}  // namespace keslo
