#pragma once
// Reading back what the writer made: a structure check of the whole file (header, every xref
// offset, startxref, /Size, every /Length, the page tree), the text operators of a page stream,
// and the outside tools qpdf and pdftotext on a file written to disk.

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace keslo::testing {

// Checks the file with gtest assertions; returns the page streams (footer included) in page order.
inline std::vector<std::string> checked_streams(const std::string& pdf) {
  std::vector<std::string> streams;
  EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  const std::string tail = "\n%%EOF\n";
  EXPECT_TRUE(pdf.size() > tail.size() && pdf.compare(pdf.size() - tail.size(), tail.size(), tail) == 0);
  const std::size_t sx = pdf.rfind("startxref\n");
  if (sx == std::string::npos) {
    ADD_FAILURE() << "no startxref";
    return streams;
  }
  const std::size_t xref = std::stoull(pdf.substr(sx + 10));
  if (pdf.compare(xref, 5, "xref\n") != 0) {
    ADD_FAILURE() << "startxref " << xref << " does not point at the xref line";
    return streams;
  }
  std::size_t at = xref + 5;
  EXPECT_EQ(pdf.compare(at, 2, "0 "), 0);
  const std::size_t size = std::stoull(pdf.substr(at + 2));
  at = pdf.find('\n', at) + 1;
  EXPECT_EQ(pdf.substr(at, 20), "0000000000 65535 f \n");
  at += 20;
  std::vector<std::size_t> offsets;
  for (std::size_t k = 1; k < size; ++k, at += 20) {
    const std::string entry = pdf.substr(at, 20);
    const bool digits = entry.size() == 20 && std::all_of(entry.begin(), entry.begin() + 10, ::isdigit);
    if (!digits || entry.compare(10, 10, " 00000 n \n") != 0) {
      ADD_FAILURE() << "xref entry " << k << ": " << entry;
      return streams;
    }
    offsets.push_back(std::stoull(entry.substr(0, 10)));
  }
  EXPECT_EQ(pdf.substr(at, sx - at),
            "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Info 5 0 R >>\n");

  // Objects follow each other without a gap, each "k 0 obj\n...\nendobj\n".
  std::vector<std::string> bodies;
  for (std::size_t k = 1; k <= offsets.size(); ++k) {
    const std::string head = std::to_string(k) + " 0 obj\n";
    const std::size_t start = offsets[k - 1];
    if (pdf.compare(start, head.size(), head) != 0) {
      ADD_FAILURE() << "xref offset of object " << k << " lands on: " << pdf.substr(start, 12);
      return streams;
    }
    const std::size_t end = k < offsets.size() ? offsets[k] : xref;
    const std::string trailer = "\nendobj\n";
    EXPECT_EQ(pdf.compare(end - trailer.size(), trailer.size(), trailer), 0) << "object " << k;
    bodies.push_back(pdf.substr(start + head.size(), end - trailer.size() - start - head.size()));
  }
  if (bodies.size() < 7 || (bodies.size() - 5) % 2 != 0) {
    ADD_FAILURE() << bodies.size() << " objects";
    return streams;
  }
  const std::size_t pages = (bodies.size() - 5) / 2;
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) kids += (i ? " " : "") + std::to_string(6 + 2 * i) + " 0 R";
  EXPECT_EQ(bodies[1], "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (std::size_t i = 0; i < pages; ++i) {
    EXPECT_NE(bodies[5 + 2 * i].find("/Contents " + std::to_string(7 + 2 * i) + " 0 R"), std::string::npos);
    const std::string& stream = bodies[6 + 2 * i];
    const std::string open = "<< /Length ", close = " >>\nstream\n";
    const std::size_t digits_end = stream.find_first_not_of("0123456789", open.size());
    if (stream.compare(0, open.size(), open) != 0 || digits_end == open.size() ||
        stream.compare(digits_end, close.size(), close) != 0) {
      ADD_FAILURE() << "stream object " << 7 + 2 * i << ": " << stream.substr(0, 40);
      continue;
    }
    const std::size_t length = std::stoull(stream.substr(open.size()));
    const std::size_t begin = digits_end + close.size();
    EXPECT_EQ(stream.size(), begin + length + 9) << "the /Length of page " << i + 1;
    EXPECT_EQ(stream.compare(begin + length, std::string::npos, "endstream"), 0) << "page " << i + 1;
    streams.push_back(stream.substr(begin, length));
  }
  return streams;
}

// One text operator of a page stream, its text still escaped as in the file.
struct ShownText {
  bool bold;
  std::string size, x, y, text;
};

// Lines "BT /F{1|2} {size} Tf {x} {y} Td ({text}) Tj ET"; every other line is passed over.
inline std::vector<ShownText> shown_texts(const std::string& stream) {
  std::vector<ShownText> out;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t end = std::min(stream.find('\n', at), stream.size());
    const std::string line = stream.substr(at, end - at);
    at = end + 1;
    const std::string tail = ") Tj ET";
    const std::size_t td = line.find(" Td (");
    if (line.rfind("BT /F", 0) != 0 || td == std::string::npos || !line.ends_with(tail)) continue;
    std::istringstream head(line.substr(6, td - 6));
    ShownText t{line[5] == '2', {}, {}, {}, {}};
    std::string tf;
    if (!(head >> t.size >> tf >> t.x >> t.y) || tf != "Tf") continue;
    const std::size_t text = td + 5;
    if (line.size() < text + tail.size()) continue;
    t.text = line.substr(text, line.size() - tail.size() - text);
    out.push_back(std::move(t));
  }
  return out;
}

// The texts shown on all pages, in order (footers left out).
inline std::vector<std::string> texts_of(const std::vector<std::string>& streams) {
  std::vector<std::string> out;
  for (const auto& stream : streams) {
    for (const auto& t : shown_texts(stream)) {
      if (t.text.rfind("Redaction log \\267 page ", 0) != 0) out.push_back(t.text);
    }
  }
  return out;
}

struct ToolRun {
  int status;
  std::string output;
};

// A command line's exit status and standard output (and error).
inline ToolRun run_tool(const std::string& command) {
  ToolRun run{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.output.append(buf.data(), n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

inline std::filesystem::path write_pdf(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// `qpdf --check` passes on the file.
inline void expect_qpdf_check(const std::filesystem::path& path) {
  const ToolRun run = run_tool("qpdf --check '" + path.string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
}

inline std::string pdftotext(const std::filesystem::path& path) {
  return run_tool("pdftotext -enc UTF-8 '" + path.string() + "' -").output;
}

}  // namespace keslo::testing
