#pragma once
// Telling PDFs from other files when files are added: first by name, then by the first bytes.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace keslo {

// True when any component of the path is a partial name (output/partial_name.h), the file's
// own name included.
bool in_partial_folder(const std::filesystem::path& path);

// True when the last component is a plain name that does not begin with ".", whose text after
// its last "." is "pdf" in any ASCII case, and the path is not in a partial folder.
bool is_pdf_candidate(const std::filesystem::path& path);

// Only the extension part of is_pdf_candidate: ".pdf" in any case, the dot not the first
// character of `name`.
bool has_pdf_extension(std::string_view name);

// One read of up to 1024 bytes; true when "%PDF-" occurs anywhere in them. A file that cannot
// be opened or read gives false. `size` receives the file's length (0 when unknown).
bool looks_like_pdf(const std::filesystem::path& path, std::uint64_t* size = nullptr);

}  // namespace keslo
