/*
 * Turns the consent's two flags into JSON text and back, and carries that text to and from disk. A
 * read that fails at any step gives both flags false, while a write hands the failed call's
 * message to its caller. The file is truncated before the new text goes in, so a write cut short
 * leaves a prefix, which reading then refuses.
 */
#include "analytics/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "model/strict_json.h"
#include "platform/whole_file.h"

namespace keslo {

namespace {

Error system_error_text(int err) { return error(std::error_code(err, std::generic_category()).message()); }

}  // namespace

Prefs read_prefs(std::string_view text) {
  auto value = strict::parse(text);
  if (!value) return {};
  Prefs prefs;
  Status read = strict::read_record(*value, "struct Prefs", {"enabled", "asked"}, {true, true}, 2,
                                    [&prefs](std::size_t index, const strict::Value& field) -> Status {
                                      if (field.kind != strict::Value::Kind::boolean) {
                                        return error("invalid type: " + strict::describe(field) + ", expected a boolean");
                                      }
                                      (index == 0 ? prefs.enabled : prefs.asked) = field.boolean;
                                      return {};
                                    });
  // One flag may already be set when the other fails, so the partial result is dropped.
  if (!read) return {};
  return prefs;
}

Prefs load_prefs(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  return text ? read_prefs(*text) : Prefs{};
}

std::string prefs_text(const Prefs& prefs) {
  return std::string(R"({"enabled":)") + (prefs.enabled ? "true" : "false") + R"(,"asked":)" +
         (prefs.asked ? "true" : "false") + "}";
}

Status write_prefs(const std::filesystem::path& file, const Prefs& prefs) {
  const std::string text = prefs_text(prefs);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return system_error_text(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return system_error_text(err);
    }
    // After a short write the loop goes on from the first unwritten byte.
    written += static_cast<std::size_t>(n);
  }
  // EINTR is let through: on Linux the descriptor is already released, and a second close could
  // hit another thread's file.
  if (::close(fd) != 0 && errno != EINTR) return system_error_text(errno);
  return {};
}

}  // namespace keslo
