#include "analytics/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "model/strict_json.h"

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
  if (!read) return {};
  return prefs;
}

Prefs load_prefs(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return read_prefs(text);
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
      const int err = errno;
      ::close(fd);
      return system_error_text(err);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return system_error_text(errno);
  return {};
}

}  // namespace keslo
