/*
 * Reads the update manifest and decides whether it announces something newer than the running
 * version. The text passes through strict parsing, a check of the top-level fields and a version
 * comparison; only a newer version leads on to this platform's entry and its address. Helpers
 * return bare reasons, and read_update_manifest puts the common opening sentence before them.
 */
#include "updater/update_manifest.h"

#include <vector>

#include "model/strict_json.h"
#include "platform/build_constants.h"
#include "updater/semver.h"

namespace keslo {

namespace {

Error unreadable(const std::string& why) { return error("The update information can't be read: " + why); }

// An optional text: absent or null is none.
Status read_optional_text(const strict::Value& value, std::optional<std::string>& out) {
  // Leaves `out` as it was, so the caller's empty optional stays empty.
  if (value.is_null()) return {};
  auto text = strict::read_string(value);
  if (!text) return Error{text.error()};
  out = std::move(*text);
  return {};
}

Status read_text(const strict::Value& value, std::string& out) {
  auto text = strict::read_string(value);
  if (!text) return Error{text.error()};
  out = std::move(*text);
  return {};
}

struct Entry {
  std::string url;
  std::string signature;
};

// Takes an entry only when both fields are present and are strings. The address itself is judged
// by the caller.
Result<Entry> read_entry(const strict::Value& value) {
  if (value.kind != strict::Value::Kind::object) {
    return error("invalid type: " + strict::describe(value) + ", expected a platform entry");
  }
  Entry entry;
  // `field` is the position in the name list, so 0 is "url" and 1 is "signature"; reordering the
  // names means changing the lambda too.
  Status read = strict::read_record(value, "a platform entry", {"url", "signature"}, {true, true}, 0,
                                    [&](std::size_t field, const strict::Value& member) {
                                      return read_text(member, field == 0 ? entry.url : entry.signature);
                                    });
  if (!read) return Error{read.error()};
  return entry;
}

}  // namespace

bool is_allowed_address(std::string_view url, bool allow_loopback_http) {
  constexpr std::string_view https = "https://";
  if (url.starts_with(https)) {
    std::string_view rest = url.substr(https.size());
    return !rest.empty() && rest[0] != '/' && rest[0] != ':';
  }
  if (!allow_loopback_http) return false;
  constexpr std::string_view loopback = "http://127.0.0.1";
  return url.starts_with(loopback) && url.size() > loopback.size() &&
         (url[loopback.size()] == ':' || url[loopback.size()] == '/');
}

Result<std::optional<UpdateRecord>> read_update_manifest(std::string_view text, std::string_view current_version,
                                                         bool allow_loopback_http) {
  auto document = strict::parse(text);
  if (!document) return unreadable(document.error());
  if (document->kind != strict::Value::Kind::object) {
    return unreadable("invalid type: " + strict::describe(*document) + ", expected an update manifest");
  }

  UpdateRecord record;
  record.current_version = current_version;
  // Points into `document`, which must therefore outlive its use below.
  const strict::Value* platforms = nullptr;
  std::optional<std::string> pub_date;
  Status read = strict::read_record(
      *document, "an update manifest", {"version", "notes", "pub_date", "platforms"}, {true, false, false, false}, 0,
      [&](std::size_t field, const strict::Value& member) -> Status {
        switch (field) {
          case 0:
            return read_text(member, record.version);
          case 1:
            return read_optional_text(member, record.notes);
          case 2:
            // The date is stored nowhere in the record; reading it makes a value of the wrong type
            // an error.
            return read_optional_text(member, pub_date);
          default:
            // Null counts as absent, which ends in "no update package" if the version is newer.
            if (member.is_null()) return {};
            if (member.kind != strict::Value::Kind::object) {
              return error("invalid type: " + strict::describe(member) + ", expected a map of platforms");
            }
            platforms = &member;
            return {};
        }
      });
  if (!read) return unreadable(read.error());

  auto announced = parse_semver(record.version);
  if (!announced) return unreadable("the version \"" + record.version + "\" isn't a semantic version");
  auto running = parse_semver(current_version);
  if (!running) return unreadable("this app's version \"" + std::string(current_version) + "\" isn't a semantic version");
  // Returns before the entries are looked at, so an older version with a broken entry is no error.
  // A `platforms` value that isn't an object has already failed above.
  if (compare_precedence(*announced, *running) <= 0) return std::optional<UpdateRecord>();

  const strict::Value* ours = nullptr;
  if (platforms) {
    std::vector<std::string_view> seen;
    // Walks the whole list even after finding our key, so that a later repeat is still caught, for
    // other platforms' keys too. Only our entry's contents are read.
    for (const auto& [key, entry] : platforms->members) {
      for (std::string_view other : seen) {
        if (other == key) return unreadable("duplicate field `" + key + "`");
      }
      seen.push_back(key);
      if (key == kManifestPlatformKey) ours = &entry;
    }
  }
  // Uses error() directly, since this sentence stands without the "can't be read" opening.
  if (!ours) return error("There's no update package for this system");
  auto entry = read_entry(*ours);
  if (!entry) return unreadable(entry.error());
  if (!is_allowed_address(entry->url, allow_loopback_http)) return unreadable("the package's address isn't https");
  record.url = std::move(entry->url);
  record.signature = std::move(entry->signature);
  return std::optional<UpdateRecord>(std::move(record));
}

}  // namespace keslo
