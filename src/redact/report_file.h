#pragma once
// Putting a saved redaction log in place: the bytes go to a partial file beside the chosen
// name, are flushed to disk, and one rename puts them there, so a log that is replaced never
// becomes an empty or half-written file, not even after a power cut.

#include <filesystem>
#include <string_view>

#include "model/result.h"

namespace keslo {

// The chosen path with the extension of its file name (what follows the last dot, unless that
// dot is the name's first character) replaced by "pdf.vrm-partial", or that extension added
// when the name has none: "log.pdf" -> "log.pdf.vrm-partial", "a.b.c" -> "a.b.pdf.vrm-partial",
// "report" and ".report" -> "report.pdf.vrm-partial" and ".report.pdf.vrm-partial". A dot in
// a folder name does not count.
std::filesystem::path report_partial_path(const std::filesystem::path& path);

// The partial file of one save. Created without following a link (a link standing at its name
// is removed first); removed again, with a plain unlink, unless it was renamed into place.
class ReportPartial {
 public:
  static Result<ReportPartial> create(const std::filesystem::path& path);
  ReportPartial(ReportPartial&& other) noexcept;
  ReportPartial& operator=(ReportPartial&&) = delete;
  ~ReportPartial();

  Status write(std::string_view bytes);
  // fsync of the file: a failed flush is a failed save.
  Status sync();
  // Closes the file and renames it onto the chosen path (then flushes the folder, which can
  // only make the finished rename durable and so is not checked).
  Status commit();

 private:
  ReportPartial(std::filesystem::path target, std::filesystem::path partial, int fd);
  std::filesystem::path target_;
  std::filesystem::path partial_;
  int fd_ = -1;
  bool committed_ = false;
};

// The whole save: partial, write, sync, rename. On failure nothing is left at the partial's
// name, a file already at `path` is as it was, and the sentence is "Couldn't save the log: "
// with the system's error text.
Status save_report_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace keslo
