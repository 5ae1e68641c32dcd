#include "lib/page_counts.h"

#include <nlohmann/json.hpp>

#include "lib/page_count_script.h"
#include "platform/process.h"

namespace keslo {

namespace {

class StrictReader {
 public:
  explicit StrictReader(std::string_view text) : text_(text) {}

  Result<PageCounts> read() {
    PageCounts counts;
    skip_blanks();
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() != '[') return fail("expected a list");
    advance();
    skip_blanks();
    if (!at_end() && peek() == ']') {
      advance();
      return finish(std::move(counts));
    }
    while (true) {
      skip_blanks();
      if (at_end()) return fail("EOF while parsing a list");
      auto entry = read_entry();
      if (!entry) return Error{entry.error()};
      counts.push_back(*entry);
      skip_blanks();
      if (at_end()) return fail("EOF while parsing a list");
      char c = peek();
      advance();
      if (c == ']') return finish(std::move(counts));
      if (c != ',') return fail("expected `,` or `]`");
    }
  }

 private:
  Result<std::optional<std::uint32_t>> read_entry() {
    if (text_.substr(pos_, 4) == "null") {
      for (int i = 0; i < 4; ++i) advance();
      return std::optional<std::uint32_t>();
    }
    char c = peek();
    if (c == '-') return fail("invalid value: a negative number, expected a page count");
    if (c < '0' || c > '9') return fail("expected a page count or null");
    std::uint64_t value = 0;
    const std::size_t start = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      if (pos_ > start && text_[start] == '0') return fail("invalid number: leading zero");
      value = value * 10 + static_cast<std::uint64_t>(peek() - '0');
      if (value > 0xFFFFFFFFull) return fail("invalid value: a number out of range for a page count");
      advance();
    }
    if (!at_end() && (peek() == '.' || peek() == 'e' || peek() == 'E')) {
      return fail("invalid type: a number with a fraction or exponent, expected a page count");
    }
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
  }

  Result<PageCounts> finish(PageCounts counts) {
    skip_blanks();
    if (!at_end()) return fail("trailing characters");
    return counts;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    ++pos_;
  }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) advance();
  }
  Error fail(const std::string& what) const {
    // Columns count from 1 at the character where reading stopped (0 for an empty line).
    std::size_t column = at_end() ? column_ : column_ + 1;
    return error("page count failed: " + what + " at line " + std::to_string(line_) + " column " +
                 std::to_string(column));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
};

}  // namespace

std::string page_count_request(const std::vector<std::string>& paths) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& path : paths) list.push_back(path);
  // Paths that are not valid UTF-8 cannot be written as JSON strings; they go with the
  // invalid bytes replaced and come back as null, as any file the script cannot open.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<PageCounts> parse_page_counts(std::string_view output) { return StrictReader(output).read(); }

Result<PageCounts> count_pages(const WorkerRuntime& runtime, const std::vector<std::string>& paths) {
  if (paths.empty()) return PageCounts{};
  SpawnOptions options = runtime_spawn_options(runtime, runtime.python, {"-I", "-c", std::string(kPageCountScript)});
  // What the interpreter says on its standard error is collected and dropped: only the list
  // on its standard output counts, whatever the exit status.
  auto run = run_captured(std::move(options), page_count_request(paths));
  if (!run) return Error{run.error()};
  // A request that could not be handed over in full is no answer, whatever was printed.
  if (run->io_error) return Error{*run->io_error};
  return parse_page_counts(run->out);
}

}  // namespace keslo
