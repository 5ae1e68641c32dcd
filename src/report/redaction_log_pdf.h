#pragma once
// The "Redaction log" document: a title block, a summary over all files with a table of what
// was hidden, and one section per file with its facts, the settings used and a table of its
// rows. Built from the logs alone, which hold no hidden value.

#include <string>
#include <vector>

#include "redact/file_log.h"

namespace keslo {

struct RedactionLogHeader {
  std::string label;    // "Bulk OCR", "Extract text" or the tool id
  std::string version;  // the application's
  std::string when;     // the saved-at text, as the page formatted it
};

// The bytes of the PDF file. The logs come in collected order and are never empty.
std::string build_redaction_log(const RedactionLogHeader& header, const std::vector<FileLog>& logs);

// Pieces of the layout, exposed for their tests.
// Sorted, repeats removed, runs of consecutive pages as "a-b", joined with ", ".
std::string pages_text(std::vector<std::uint32_t> pages);
// One phrase per non-zero entry of `how`, in byte order of the keys, joined with ", ".
std::string hidden_as_text(const std::map<std::string, std::uint64_t>& how);
// "Settings: " and the parts joined with "; ", in the order of the category table.
std::string settings_text(const FileLog& log);

}  // namespace keslo
