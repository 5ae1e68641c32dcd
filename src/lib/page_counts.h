#pragma once
// Counting the pages of PDF files with the worker runtime's Python: one interpreter per call,
// the paths going in on its standard input as JSON, the counts coming back as one JSON list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "runtime/worker_runtime.h"

namespace keslo {

// One entry per path the script answered for: the page count, or none for a file that could
// not be opened as a PDF.
using PageCounts = std::vector<std::optional<std::uint32_t>>;

// Blocks until the interpreter has ended. An empty list starts no process.
Result<PageCounts> count_pages(const WorkerRuntime& runtime, const std::vector<std::string>& paths);

// The compact JSON list of paths the script reads.
std::string page_count_request(const std::vector<std::string>& paths);

// Reads the script's output strictly: blanks, one list of nulls and 32-bit counts, blanks.
// Fails with "page count failed: {}" and where reading stopped.
Result<PageCounts> parse_page_counts(std::string_view output);

}  // namespace keslo
