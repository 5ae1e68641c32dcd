// The PDF writer on its own: escaping, widths, wrapping, page breaks, rows and the file's
// structure, read back by our checker, qpdf and pdftotext.
#include "report/pdf_writer.h"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"
#include "report/tests/pdf_check.h"

namespace keslo::testing {
namespace {

// Letters such as é keep their Latin-1 number (U+00E9 is octal 351), while dashes, quotes, bullet
// and ellipsis have WinAnsi codes of their own. A character that cannot be shown gives one "?"
// however many bytes it has, but a cut sequence gives one for each stray byte.
TEST(PdfString, EscapesEveryCodePointForALiteralStringInWinAnsi) {
  struct Case {
    std::string text, written;
  } cases[] = {
      {"(a)\\", "\\(a\\)\\\\"},
      {"plain text ~ 123", "plain text ~ 123"},
      {"é — …", "\\351 \\227 \\205"},
      {"\u00a0\u00b7\u00ff", "\\240\\267\\377"},
      {"\u2013\u2014\u2018\u2019\u201c\u201d\u2022\u2026", "\\226\\227\\221\\222\\223\\224\\267\\205"},
      {"中 😀 \u0100 \u20ac", "? ? ? ?"},
      {"tab\there\nnew\x7f\u0085", "tab?here?new??"},
      {"bad \xff byte, cut \xe2\x80", "bad ? byte, cut ??"},
      // A name that tries to end the string and draw on its own stays one literal text.
      {"x) Tj ET BT /F2 99 Tf 0 0 Td (owned", "x\\) Tj ET BT /F2 99 Tf 0 0 Td \\(owned"},
      {"\\) Tj (", "\\\\\\) Tj \\("},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_string(c.text), c.written) << c.text;
}

TEST(PdfString, AnInjectedNameIsShownAsTextAndAddsNoOperator) {
  TempDir dir;
  // Unescaped, this name would close the string, fill the whole page with a rectangle and open a
  // second string. Its last backslash would also escape the closing parenthesis the writer adds.
  const std::string name = "a) Tj ET 1 0 0 RG 0 0 595 842 re f BT /F2 40 Tf 100 400 Td (PWNED\\";
  Report report;
  report.paragraph(true, name, 9.0f);
  const auto path = write_pdf(dir / "injected.pdf", report.serialize());
  const auto streams = checked_streams(report.serialize());
  ASSERT_EQ(streams.size(), 1u);
  const auto shown = shown_texts(streams[0]);
  ASSERT_EQ(shown.size(), 2u);  // the name and the footer, nothing else
  // One newline for each of the two operators. shown_texts passes over lines it does not
  // recognise, so this count is what catches an extra one.
  EXPECT_EQ(std::count(streams[0].begin(), streams[0].end(), '\n'), 2);
  expect_qpdf_check(path);
  EXPECT_NE(pdftotext(path).find(name.substr(0, 40)), std::string::npos) << pdftotext(path);
}

// At size 1000 the result equals the sum of the widths in thousandths. Bold is 1.04 times regular:
// 722 for a capital A becomes 750.88.
TEST(TextWidth, SumsTheClassWidthsAsFloats) {
  struct Case {
    std::string text;
    bool bold;
    float size;
    float width;
  } cases[] = {
      {"Mmm", false, 10.0f, 24.99f},
      {"Mmm", true, 10.0f, 25.9896f},
      {"", true, 12.0f, 0.0f},
      {" !',.:;ijl|", false, 1000.0f, 11 * 278.0f},
      {"()-/I[]ft", false, 1000.0f, 9 * 333.0f},
      {"r", true, 1000.0f, 404.56f},
      {"Ww", true, 1000.0f, 2 * 981.76f},
      {"0a", false, 1000.0f, 2 * 556.0f},
      {"A", true, 1000.0f, 750.88f},
      // Every character outside ASCII, and a byte that is not UTF-8, is as wide as a capital.
      {"é中\xff", false, 1000.0f, 3 * 722.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(text_width(c.text, c.bold, c.size), c.width) << c.text << " bold " << c.bold;
  }
  // EXPECT_FLOAT_EQ lets the last bits differ; these two ask for the exact float, which a
  // different order of operations could miss.
  EXPECT_EQ(text_width("Mmm", false, 10.0f), 24.99f);
  EXPECT_EQ(text_width("Mmm", true, 10.0f), 25.9896f);
}

// Two spaces hold an empty word between them: it is kept while the line has room and vanishes at a
// break. A word too wide for a line starts on a fresh one, and even at limit 0 a line takes one
// character.
TEST(WrapText, SplitsAtEverySpaceAndBreaksOnlyWordsThatCannotFit) {
  // The limit is exactly the width of "ab", so these cases also need a line as wide as the limit
  // to count as fitting.
  const float ab = text_width("ab", false, 9.0f);
  const std::string ws(100, 'W');  // 8.496 points each at 9: 56 fit in 483
  struct Case {
    std::string text;
    float limit;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 483.0f, {""}},
      {"a  b", 483.0f, {"a  b"}},
      {"ab cd ef", ab, {"ab", "cd", "ef"}},
      {"ab  cd", ab, {"ab", "cd"}},
      {" ab", ab, {"ab"}},
      {"abc", ab, {"ab", "c"}},
      {ws, 483.0f, {ws.substr(0, 56), ws.substr(56)}},
      {"ab " + ws, 483.0f, {"ab", ws.substr(0, 56), ws.substr(56)}},
      {"ééé", text_width("éé", false, 9.0f), {"éé", "é"}},
      {"x", 0.0f, {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, false, c.limit, 9.0f), c.lines) << c.text;
}

TEST(ReportLayout, ATableRowIsAsHighAsItsTallestCellAndWritesEveryCell) {
  Report report;
  report.y = 700.0f;
  const std::string tall = "WWWWWWWWWWWW WWWWWWWWWWWW WWWWWWWWWWWW";  // one word per line in 186
  report.table_row(false, {tall, "1", "", "2-3", "x"});
  // Three lines of 11.7 points and 3 points below them make 38.1.
  EXPECT_EQ(report.y, 700.0f - 38.1f);
  const auto shown = shown_texts(report.pages()[0]);
  std::vector<std::string> at;
  for (const auto& t : shown) at.push_back(t.x + " " + t.y + " (" + t.text + ")");
  // Cells are written one after another, each with all its lines, and all start at the same
  // height.
  EXPECT_EQ(at, (std::vector<std::string>{
                    "56.0 688.3 (WWWWWWWWWWWW)", "56.0 676.6 (WWWWWWWWWWWW)", "56.0 664.9 (WWWWWWWWWWWW)",
                    "250.0 688.3 (1)", "300.0 688.3 ()", "360.0 688.3 (2-3)", "440.0 688.3 (x)"}));
  EXPECT_EQ(shown[0].size, "9");

  // A row that does not fit goes whole to a new page.
  report.y = 56.0f + 38.0f;
  // From 94 the row would end at 55.9, a tenth of a point under the bottom margin, which is enough
  // to move it.
  report.table_row(true, {tall, "", "", "", ""});
  ASSERT_EQ(report.pages().size(), 2u);
  EXPECT_TRUE(report.pages()[1].starts_with("BT /F2 9 Tf 56.0 774.3 Td (WWWWWWWWWWWW) Tj ET\n")) << report.pages()[1];
  EXPECT_EQ(report.y, 786.0f - 38.1f);
}

TEST(ReportLayout, AParagraphBreaksThePageBeforeTheLineThatDoesNotFit) {
  Report report;
  // Lines are 13.5 apart, so from 84 they land on 70.5 and 57.0; a third would be at 43.5, below
  // the margin.
  report.y = 56.0f + 2 * 13.5f + 1.0f;  // room for two lines of size 10
  report.paragraph(false, "one two three", 10.0f);
  // A W is 9.44 points wide here, so 51 fit in 483 and the other 9 share the next line with "end".
  report.paragraph(false, std::string(60, 'W') + " end", 10.0f);  // 60 W do not fit on one line
  ASSERT_EQ(report.pages().size(), 2u);
  EXPECT_EQ(report.pages()[0], "BT /F1 10 Tf 56.0 70.5 Td (one two three) Tj ET\n"
                               "BT /F1 10 Tf 56.0 57.0 Td (" + std::string(51, 'W') + ") Tj ET\n");
  EXPECT_EQ(report.pages()[1], "BT /F1 10 Tf 56.0 772.5 Td (WWWWWWWWW end) Tj ET\n");
  EXPECT_EQ(report.y, 772.5f);

  // A rule never starts a page, wherever it is drawn.
  report.y = 10.0f;
  report.rule(10.0f);
  report.rule(601.36f);
  EXPECT_EQ(report.pages().size(), 2u);
  EXPECT_TRUE(report.pages()[1].ends_with("0.75 G 0.5 w 56 10.0 m 539.0 10.0 l S 0 G\n"
                                          "0.75 G 0.5 w 56 601.4 m 539.0 601.4 l S 0 G\n"));
  // A direct text call makes no page check either: a baseline of 12 is below the margin and stays
  // on this page.
  report.text(true, "x", 440.0f, 12.0f, 12.5f);
  EXPECT_TRUE(report.pages()[1].ends_with("BT /F2 12.5 Tf 440.0 12.0 Td (x) Tj ET\n")) << report.pages()[1];
}

TEST(ReportLayout, PositionsPrintWithOneDecimalAsPrintfDoesFromTheStoredFloat) {
  Report report;
  std::string expected;
  // The reference is printf on the stored float, not on the decimal in the source: 699.05f is
  // stored slightly low and prints 699.0, and the exact tie 0.25 prints 0.2.
  auto tenths = [](float v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
    return std::string(buf);
  };
  std::vector<float> values = {0.0f, -0.0f, 0.05f, 0.25f, 0.75f, 12.25f, 699.05f, 601.36f, 786.0f, -0.04f, 1e7f};
  // Steps through the height of a page; each value is written as x and its negative as y, which
  // covers both signs.
  for (float v = 0.0f; v < 850.0f; v += 0.0137f) values.push_back(v);
  for (const float v : values) {
    report.text(false, "", v, -v, 9.0f);
    expected += "BT /F1 9 Tf " + tenths(v) + " " + tenths(-v) + " Td () Tj ET\n";
  }
  // Compared as a bool, so that a failure does not print two strings of some 62000 lines.
  EXPECT_TRUE(report.pages()[0] == expected);
}

TEST(ReportFile, OneAndManyPagesHaveSoundStructureAndFooters) {
  TempDir dir;
  for (std::size_t pages : {1u, 3u, 12u}) {
    Report report;
    // A Report starts with one page, so one new_page fewer is needed, and the last page holds
    // nothing but its footer.
    for (std::size_t i = 1; i < pages; ++i) {
      report.paragraph(false, "Page text (" + std::to_string(i) + ")", 9.0f);
      report.new_page();
    }
    const std::string pdf = report.serialize();
    const auto streams = checked_streams(pdf);
    ASSERT_EQ(streams.size(), pages);
    for (std::size_t i = 0; i < pages; ++i) {
      EXPECT_TRUE(streams[i].ends_with("BT /F1 8 Tf 56 30 Td (Redaction log \\267 page " + std::to_string(i + 1) +
                                       " of " + std::to_string(pages) + ") Tj ET\n"))
          << streams[i];
    }
    if (pages == 1) {
      // 7 objects; the first right after the 15-byte header.
      EXPECT_EQ(pdf.substr(15, 8), "1 0 obj\n");
      // The 8 counts the free entry 0 as well as the 7 objects, five fixed ones and two for the
      // page.
      EXPECT_NE(pdf.find("xref\n0 8\n"), std::string::npos);
      EXPECT_NE(pdf.find("/Kids [6 0 R] /Count 1"), std::string::npos);
      EXPECT_NE(pdf.find("5 0 obj\n<< /Title (Redaction log) /Producer (Keslo PDF Tools) >>\nendobj\n"),
                std::string::npos);
    }
    expect_qpdf_check(write_pdf(dir / ("pages-" + std::to_string(pages) + ".pdf"), pdf));
  }
}

}  // namespace
}  // namespace keslo::testing
