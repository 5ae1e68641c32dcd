/*
 * Reads and writes the text of the stored queue. Reading parses the bytes into a strict value tree
 * and fills a Persisted field by field, turning away the whole text at the first error. Writing
 * joins the same keys by hand around the job records. In-flight records are read in two forms but
 * written in one, so text stored in the older form becomes the newer form at the next write.
 */
#include "model/persisted.h"

#include <limits>

#include "model/json_text.h"
#include "model/strict_json.h"
#include "model/unicode.h"

namespace keslo {
namespace {

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

// Both in-flight forms read their paths through here, so the NUL rule holds for each of them.
Result<std::filesystem::path> read_path(const strict::Value& v) {
  auto s = strict::read_string(v);
  if (!s) return error(s.error());
  // A NUL would cut the path short at the system call, and these paths are deleted.
  if (s->find('\0') != std::string::npos) return error("path contains a NUL character");
  return std::filesystem::path(*s);
}

// The JSON kind alone picks the form: an array is tried as V1, an object as V2, and nothing falls
// back from one to the other. Whatever goes wrong inside, the caller gets the one kNoVariant
// message.
Result<InFlight> read_in_flight(const strict::Value& v) {
  constexpr const char* kNoVariant = "data did not match any variant of untagged enum InFlight";
  // V1: [pid, path]
  if (v.kind == strict::Value::Kind::array) {
    if (v.items.size() != 2) return error(kNoVariant);
    auto pid = strict::read_unsigned(v.items[0], kU32, "u32");
    auto path = read_path(v.items[1]);
    if (!pid || !path) return error(kNoVariant);
    return InFlight{InFlightV1{static_cast<std::uint32_t>(*pid), std::move(*path)}};
  }
  // V2: {"pid":…, "partials":[…]}
  if (v.kind != strict::Value::Kind::object) return error(kNoVariant);
  InFlightV2 rec;
  Status s = strict::read_record(v, "struct InFlightV2", {"pid", "partials"}, {true, true}, 2,
                                 [&](std::size_t i, const strict::Value& x) -> Status {
                                   // i is the key's place in the name list given to read_record: 0
                                   // is pid, 1 is partials. Reordering that list means changing
                                   // this test too.
                                   if (i == 0) {
                                     auto pid = strict::read_unsigned(x, kU32, "u32");
                                     if (!pid) return error(pid.error());
                                     rec.pid = static_cast<std::uint32_t>(*pid);
                                     return {};
                                   }
                                   if (x.kind != strict::Value::Kind::array) return error("expected a sequence");
                                   for (const auto& item : x.items) {
                                     auto p = read_path(item);
                                     if (!p) return error(p.error());
                                     rec.partials.push_back(std::move(*p));
                                   }
                                   return {};
                                 });
  // The detailed error from the callback is dropped here; it only serves to stop the record.
  if (!s) return error(kNoVariant);
  return InFlight{std::move(rec)};
}

// The two lists run in parallel, and the switch in from_json uses the same positions as its case
// numbers, so a new key needs all three changed together. Only in_flight may be absent; the vector
// then stays empty.
const std::vector<std::string_view> kFields = {"version", "settings", "jobs", "next_id", "state", "in_flight"};
const std::vector<bool> kRequired = {true, true, true, true, true, false};

}  // namespace

std::uint32_t pid_of(const InFlight& record) {
  return std::visit([](const auto& r) { return r.pid; }, record);
}

Result<Persisted> Persisted::from_json(std::string_view bytes) {
  auto doc = strict::parse(bytes);
  if (!doc) return error(doc.error());
  Persisted p;
  Status s = strict::read_record(
      *doc, "struct Persisted", kFields, kRequired, kFields.size(), [&](std::size_t i, const strict::Value& v) -> Status {
        switch (i) {
          case 0: {
            auto ver = strict::read_unsigned(v, kU32, "u32");
            if (!ver) return error(ver.error());
            p.version = static_cast<std::uint32_t>(*ver);
            return {};
          }
          case 1:
            // Kept as plain JSON and not checked against the settings types here; that is left to
            // whoever lays it over the defaults.
            p.settings = strict::to_json(v);
            return {};
          case 2: {
            if (v.kind != strict::Value::Kind::array)
              return error("invalid type: " + strict::describe(v) + ", expected a sequence");
            p.jobs.clear();
            for (const auto& item : v.items) {
              // One job that does not read refuses the whole queue; no job is skipped, so a
              // shortened list is never returned as if it were complete.
              auto job = job_from_strict(item);
              if (!job) return error(job.error());
              p.jobs.push_back(std::move(*job));
            }
            return {};
          }
          case 3: {
            // Ids use the full 64-bit range, unlike version and the pids, which must fit in 32
            // bits.
            auto id = strict::read_unsigned(v, kU64, "u64");
            if (!id) return error(id.error());
            p.next_id = *id;
            return {};
          }
          case 4: {
            auto st = engine_state_from_strict(v);
            if (!st) return error(st.error());
            p.state = *st;
            return {};
          }
          case 5: {
            if (v.kind != strict::Value::Kind::array)
              return error("invalid type: " + strict::describe(v) + ", expected a sequence");
            p.in_flight.clear();
            for (const auto& item : v.items) {
              auto rec = read_in_flight(item);
              if (!rec) return error(rec.error());
              p.in_flight.push_back(std::move(*rec));
            }
            return {};
          }
        }
        return {};
      });
  // p may be partly filled at this point, so it is returned only when the whole record was read.
  if (!s) return error(s.error());
  return p;
}

Result<std::string> write_persisted_json(const ToolSettings& settings, const std::vector<Job>& jobs,
                                         std::uint64_t next_id, EngineState state,
                                         const std::vector<InFlightV2>& in_flight) {
  // outputDir is a path too; settings texts are not (a suffix came in as JSON text).
  if (settings.output.outputDir && !is_valid_utf8(settings.output.outputDir->native()))
    return error(std::string(kInvalidUtf8PathError));
  // Built before the main text, so a bad partial path fails before any job is written out.
  ordered_json flights = ordered_json::array();
  for (const auto& rec : in_flight) {
    ordered_json r = ordered_json::object();
    r["pid"] = rec.pid;
    ordered_json partials = ordered_json::array();
    for (const auto& p : rec.partials) {
      // A path on this platform is a string of bytes that need not be UTF-8, while JSON text must
      // be. Such a path fails the write instead of being stored in an altered form that would name
      // another file.
      if (!is_valid_utf8(p.native())) return error(std::string(kInvalidUtf8PathError));
      partials.push_back(p.native());
    }
    r["partials"] = std::move(partials);
    flights.push_back(std::move(r));
  }

  // The jobs are written as text one by one: with thousands queued, a value per job would cost
  // several times the text itself. The rest is small and goes through the library.
  std::string out = "{\"version\":1,\"settings\":";
  out += dump_compact(settings.to_text_form());
  out += ",\"jobs\":[";
  // Room is set aside at 600 bytes a job, so 1000 jobs reserve 600256 bytes beyond the text so
  // far. It is an estimate: longer records still fit, at the cost of a reallocation.
  out.reserve(out.size() + jobs.size() * 600 + 256);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (i) out.push_back(',');
    Status s = append_job_text(out, jobs[i], JobKeys::declared);
    // The partly built text is dropped with the error, so a caller never receives half a queue.
    if (!s) return error(s.error());
  }
  out += "],\"next_id\":";
  json_text::append_unsigned(out, next_id);
  out += ",\"state\":";
  json_text::append_string(out, name_of(state));
  out += ",\"in_flight\":";
  out += dump_compact(flights);
  out.push_back('}');
  return out;
}

// journal_path_for derives the journal's name from this one by swapping the extension, so a change
// here moves both files.
std::filesystem::path queue_file_path(const std::filesystem::path& data_dir, ToolId tool) {
  return data_dir / (std::string(name_of(tool)) + "-queue.json");
}

}  // namespace keslo
