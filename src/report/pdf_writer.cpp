/*
 * Lays out text on A4-sized pages and writes the whole PDF by hand. paragraph and table_row wrap
 * their text, draw it into the last page's stream and move the shared cursor y down, opening a new
 * page when the next piece would not fit; PDF y grows upward, so down means subtracting. rule and
 * text draw at a given height and leave y alone. Measuring and printing both split text with
 * for_each_char, so they agree on what a character is. serialize comes last, because the footers
 * need the final page count.
 */
#include "report/pdf_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "model/unicode.h"

namespace keslo {
namespace {

// Calls f(bytes, code point) for every character; a byte that does not start a valid UTF-8
// sequence is a character of its own, taken as U+FFFD (so it measures and prints as any
// character outside WinAnsi).
template <class F>
void for_each_char(std::string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {  // most of the log is ASCII
      f(text.substr(i, 1), static_cast<char32_t>(byte));
      ++i;
      continue;
    }
    char32_t c = 0;
    std::size_t n = decode_code_point(text, i, c);
    if (n == 0) {
      // One byte is still consumed, or a bad sequence would hold the loop at the same place for
      // ever.
      n = 1;
      c = 0xFFFD;
    }
    f(text.substr(i, n), c);
    i += n;
  }
}

// Width in thousandths of the font size. The bold values are given, not derived at run time.
float per_mille(char32_t c, bool bold) {
  // Apart from 'r', bold is 1.04 times regular, so 556 gives 578.24. Anything unlisted, such as
  // 'A' or an accented letter, takes the default.
  switch (c) {
    case ' ': case '!': case '\'': case ',': case '.': case ':': case ';': case 'i': case 'j': case 'l': case '|':
      return bold ? 289.12f : 278.0f;
    case '(': case ')': case '-': case '/': case 'I': case '[': case ']': case 'f': case 't':
      return bold ? 346.32f : 333.0f;
    case 'r':
      return bold ? 404.56f : 333.0f;
    case 'M': case 'm':
      return bold ? 866.32f : 833.0f;
    case 'W': case 'w':
      return bold ? 981.76f : 944.0f;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'g': case 'h': case 'k': case 'n': case 'o':
    case 'p': case 'q': case 's': case 'u': case 'v': case 'x': case 'y': case 'z':
      return bold ? 578.24f : 556.0f;
    default:
      return bold ? 750.88f : 722.0f;
  }
}

// `sum` plus the widths of the text's characters, added one by one in text order. A width
// built up piece by piece this way equals the one summed from zero over the whole text.
float add_widths(float sum, std::string_view text, bool bold) {
  for_each_char(text, [&](std::string_view, char32_t c) { sum = sum + per_mille(c, bold); });
  return sum;
}

float points(float sum, float size) { return sum * size / 1000.0f; }

// WinAnsi bytes of the typographic marks outside Latin-1. U+2022 (bullet) deliberately prints
// as the middle dot.
int winansi_mark(char32_t c) {
  // The literals are octal, matching the escapes in the output: 0226 is byte 150 and prints as
  // \226. A result of -1 means no byte here.
  switch (c) {
    case 0x2013: return 0226;
    case 0x2014: return 0227;
    case 0x2018: return 0221;
    case 0x2019: return 0222;
    case 0x201C: return 0223;
    case 0x201D: return 0224;
    case 0x2022: return 0267;
    case 0x2026: return 0205;
    default: return -1;
  }
}

// All three digits are written, since a shorter escape could absorb a digit that follows it. Byte
// 233 becomes \351.
void append_octal(std::string& out, int byte) {
  out += '\\';
  out += static_cast<char>('0' + ((byte >> 6) & 7));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// x and y: one decimal, rounded from the exact stored float, as printf's "%.1f" does (nearest,
// an exact tie to even). Ten times a float is exact in a double, so rounding that product to an
// integer is the same rounding; done by hand since printf was a tenth of the whole log's time.
void append_tenths(std::string& out, float value) {
  // 56.25 becomes 562.5, ties to 562 and prints as 56.2. The sign is handled apart, so the
  // unsigned cast sees no negative value.
  const auto tenths =
      static_cast<unsigned long long>(std::nearbyint(std::fabs(static_cast<double>(value)) * 10.0));
  if (std::signbit(value)) out += '-';
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, tenths / 10).ptr;
  out.append(buf, end);
  out += '.';
  out += static_cast<char>('0' + tenths % 10);
}

// The font size in its shortest form (9, 12.5).
void append_shortest(std::string& out, float value) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

struct Column {
  float left;
  float width;
};
// Left edge and width in points, in the order of table_row's cells. Each column ends 8 points
// before the next begins, for example 56 + 186 = 242 against 250.
constexpr std::array<Column, 5> kColumns{{{56.0f, 186.0f}, {250.0f, 42.0f}, {300.0f, 52.0f},
                                          {360.0f, 72.0f}, {440.0f, 91.0f}}};
constexpr float kTableSize = 9.0f;

std::string footer(std::size_t page, std::size_t count) {
  return "BT /F1 8 Tf 56 30 Td (Redaction log \\267 page " + std::to_string(page) + " of " +
         std::to_string(count) + ") Tj ET\n";
}

}  // namespace

std::string pdf_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_pdf_string(out, text);
  return out;
}

void append_pdf_string(std::string& out, std::string_view text) {
  for_each_char(text, [&](std::string_view, char32_t c) {
    // Parentheses and the backslash come first: they lie inside the printable range below but are
    // syntax in a PDF string. From 160 to 255 WinAnsi follows Latin-1, so the code point is the
    // byte. What no branch takes, line breaks included, prints as a question mark.
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else if (c >= 160 && c <= 255) {
      append_octal(out, static_cast<int>(c));
    } else if (const int mark = winansi_mark(c); mark >= 0) {
      append_octal(out, mark);
    } else {
      out += '?';
    }
  });
}

float text_width(std::string_view text, bool bold, float size) {
  return points(add_widths(0.0f, text, bold), size);
}

// Fills each line greedily and breaks at spaces. The space at a break is dropped, leading spaces
// vanish, and other runs of spaces are kept where they fit.
std::vector<std::string> wrap_text(std::string_view text, bool bold, float limit, float size) {
  std::vector<std::string> lines;
  std::string line;
  float line_sum = 0.0f;  // the line's width in thousandths
  auto finish_line = [&] {
    lines.push_back(std::move(line));
    line.clear();
    line_sum = 0.0f;
  };
  const float space = per_mille(' ', bold);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(' ', start);
    const std::string_view word = text.substr(start, end == std::string_view::npos ? end : end - start);
    const float candidate = add_widths(line.empty() ? 0.0f : line_sum + space, word, bold);
    if (points(candidate, size) <= limit) {
      if (!line.empty()) line += ' ';
      line += word;
      line_sum = candidate;
    } else {
      if (!line.empty()) finish_line();
      // The word now starts on a line of its own and is split only where it outgrows it: at size 9
      // and limit 91, 25 digits become 18 and 7. The last piece stays open for the next word.
      for_each_char(word, [&](std::string_view bytes, char32_t c) {
        if (!line.empty() && points(line_sum + per_mille(c, bold), size) > limit) finish_line();
        line += bytes;
        line_sum = line_sum + per_mille(c, bold);
      });
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Empty text still gives one empty line, so it takes up height like any other line.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

Report::Report() : pages_(1) {}

void Report::new_page() {
  pages_.emplace_back();
  y = kPageTop;
}

void Report::text(bool bold, std::string_view text, float x, float at, float size) {
  std::string& out = pages_.back();
  out += bold ? "BT /F2 " : "BT /F1 ";
  append_shortest(out, size);
  out += " Tf ";
  append_tenths(out, x);
  out += ' ';
  append_tenths(out, at);
  out += " Td (";
  append_pdf_string(out, text);
  out += ") Tj ET\n";
}

void Report::paragraph(bool bold, std::string_view text, float size) {
  const float step = size * 1.35f;
  for (const auto& line : wrap_text(text, bold, kTextWidth, size)) {
    // Checked for each line, so a long paragraph can continue on the next page.
    if (y - step < kPageBottom) new_page();
    y = y - step;
    this->text(bold, line, kLeftMargin, y, size);
  }
}

void Report::table_row(bool bold, const std::array<std::string_view, 5>& cells) {
  std::array<std::vector<std::string>, 5> wrapped;
  std::size_t lines = 1;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    wrapped[i] = wrap_text(cells[i], bold, kColumns[i].width, kTableSize);
    lines = std::max(lines, wrapped[i].size());
  }
  // The cell with the most lines sets the row height: 2 lines make 2 * 11.7 + 3 = 26.4 points. The
  // page check uses that full height before anything is drawn, so a row's cells start on the same
  // page.
  const float height = static_cast<float>(lines) * 9.0f * 1.3f + 3.0f;
  if (y - height < kPageBottom) new_page();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (std::size_t k = 0; k < wrapped[i].size(); ++k) {
      // With y at 700 the first two baselines are 688.3 and 676.6, and after a two-line row y is
      // 673.6.
      const float line_y = y + (static_cast<float>(k + 1) * 9.0f) * -1.3f;
      text(bold, wrapped[i][k], kColumns[i].left, line_y, kTableSize);
    }
  }
  y = y - height;
}

// Grey is set for this line and black restored after it, as the stroke colour carries over to
// later strokes on the page.
void Report::rule(float at) {
  std::string& out = pages_.back();
  out += "0.75 G 0.5 w 56 ";
  append_tenths(out, at);
  out += " m 539.0 ";
  append_tenths(out, at);
  out += " l S 0 G\n";
}

std::string Report::serialize() const {
  const std::size_t count = pages_.size();
  std::vector<std::string> footers;
  footers.reserve(count);
  std::size_t stream_bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    footers.push_back(footer(i + 1, count));
    stream_bytes += pages_[i].size() + footers.back().size();
  }

  std::string out;
  out.reserve(stream_bytes + 600 + count * 220);
  std::vector<std::size_t> offsets;
  offsets.reserve(5 + 2 * count);
  out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // Object numbers come from the order of these calls, so reordering them breaks the references
  // written as numbers: 1 catalog, 2 page tree, 3 and 4 fonts, 5 info, then 6 + 2i for a page and
  // 7 + 2i for its content. Two pages give 6, 7, 8 and 9.
  auto begin_object = [&] {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n";
  };
  auto end_object = [&] { out += "\nendobj\n"; };
  auto object = [&](std::string_view body) {
    begin_object();
    out += body;
    end_object();
  };

  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) kids += ' ';
    kids += std::to_string(6 + 2 * i) + " 0 R";
  }
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  object("<< /Title (Redaction log) /Producer (Keslo PDF Tools) >>");
  for (std::size_t i = 0; i < count; ++i) {
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> "
           "/Contents " + std::to_string(7 + 2 * i) + " 0 R >>");
    begin_object();
    // Length must cover exactly the page's operators and the footer, up to the word endstream.
    out += "<< /Length " + std::to_string(pages_[i].size() + footers[i].size()) + " >>\nstream\n";
    out += pages_[i];
    out += footers[i];
    out += "endstream";
    end_object();
  }

  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[32];
    // Each entry is exactly 20 bytes, trailing space included, because readers find an entry by
    // multiplying its number.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace keslo
