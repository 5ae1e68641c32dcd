/*
 * Looks up a command by its exact name, wraps its JSON arguments in Args and runs its body in the
 * mode it was registered with. Inline and async bodies return a Result, which run_guarded protects
 * from exceptions and answer turns into a resolve or a reject; a deferred body gets the responder
 * and answers itself. The Args readers return errors instead of throwing, so a body can pass a bad
 * argument straight back as the rejection.
 */
#include "lib/dispatcher.h"

#include <cmath>
#include <exception>
#include <thread>

namespace keslo {

namespace {

const char* type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_float: return "a number with a fraction";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "a number";
    default: return "an unreadable value";
  }
}

// Accepts a whole number in whichever form the JSON parser stored it: 7 and 7.0 both give 7, while
// -1 and 7.5 give nothing.
std::optional<std::uint64_t> as_job_id(const Json& v) {
  // Must come before the signed test, which is also true for unsigned values: read as int64, an id
  // above 9223372036854775807 would turn negative and be refused.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return std::nullopt;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The bound is 2^64, the first double too large for the result type; casting it or anything
    // larger would be undefined. Infinity fails this bound and NaN fails the first comparison.
    if (d >= 0 && std::floor(d) == d && d < 18446744073709551616.0) return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

void answer(const shell::Responder& reply, Result<Json> result) {
  if (result.ok()) {
    reply.resolve(std::move(result).value());
  } else {
    reply.reject(result.error());
  }
}

// An exception that left an async body would end the whole process, since nothing on that thread
// catches it; here a std::exception becomes an ordinary rejection naming the command.
Result<Json> run_guarded(const CommandBody& body, const Args& args) {
  try {
    return body(args);
  } catch (const std::exception& e) {
    return error("The command " + args.command() + " failed: " + e.what());
  }
}

}  // namespace

Error Args::invalid(const char* key, const std::string& why) const {
  return error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + why);
}

// Arguments that are not a JSON object count as having no keys, so required readers report a
// missing field. The pointer leads into args_ and is valid only while this Args lives.
const Json* Args::find(const char* key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Result<std::string> Args::text(const char* key) const {
  const Json* v = find(key);
  if (!v) return invalid(key, std::string("missing field `") + key + "`");
  if (!v->is_string()) return invalid(key, std::string("expected a text, found ") + type_name(*v));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::text_or_null(const char* key) const {
  const Json* v = find(key);
  // Absent and null both give an empty optional that is still a success; a value of another type
  // remains an error. Callers therefore test the Result first and the optional second.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return invalid(key, std::string("expected a text or null, found ") + type_name(*v));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::vector<std::string>> Args::texts(const char* key) const {
  const Json* v = find(key);
  if (!v) return invalid(key, std::string("missing field `") + key + "`");
  if (!v->is_array()) return invalid(key, std::string("expected a list of texts, found ") + type_name(*v));
  std::vector<std::string> out;
  for (const Json& item : *v) {
    // One wrong item fails the whole list, so a body never works on part of what the page sent.
    if (!item.is_string()) return invalid(key, std::string("expected a text in the list, found ") + type_name(item));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<bool> Args::boolean(const char* key) const {
  const Json* v = find(key);
  if (!v) return invalid(key, std::string("missing field `") + key + "`");
  if (!v->is_boolean()) return invalid(key, std::string("expected a boolean, found ") + type_name(*v));
  return v->get<bool>();
}

Result<std::uint64_t> Args::job_id(const char* key) const {
  const Json* v = find(key);
  if (!v) return invalid(key, std::string("missing field `") + key + "`");
  auto id = as_job_id(*v);
  // Prints the value itself, because the type name would not explain the refusal: for -3 it would
  // read "found a number".
  if (!id) return invalid(key, std::string("expected a non-negative whole number, found ") + v->dump());
  return *id;
}

Result<std::optional<std::uint64_t>> Args::job_id_or_null(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::uint64_t>();
  auto id = as_job_id(*v);
  if (!id) return invalid(key, std::string("expected a non-negative whole number or null, found ") + v->dump());
  return std::optional<std::uint64_t>(*id);
}

Result<std::vector<std::uint64_t>> Args::job_ids(const char* key) const {
  const Json* v = find(key);
  if (!v) return invalid(key, std::string("missing field `") + key + "`");
  if (!v->is_array()) return invalid(key, std::string("expected a list of job ids, found ") + type_name(*v));
  // Order and duplicates are kept as sent, and an empty list is a valid result.
  std::vector<std::uint64_t> out;
  for (const Json& item : *v) {
    auto id = as_job_id(item);
    if (!id) return invalid(key, std::string("expected a non-negative whole number, found ") + item.dump());
    out.push_back(*id);
  }
  return out;
}

Result<Json> Args::value(const char* key) const {
  const Json* v = find(key);
  if (!v) return invalid(key, std::string("missing field `") + key + "`");
  return *v;
}

void Dispatcher::add_inline(std::string name, CommandBody body) {
  // Registering a name again replaces the earlier command, whatever its mode was.
  commands_[std::move(name)] = Entry{Mode::inline_body, std::move(body), {}};
}

void Dispatcher::add_async(std::string name, CommandBody body) {
  commands_[std::move(name)] = Entry{Mode::async_body, std::move(body), {}};
}

void Dispatcher::add_deferred(std::string name, DeferredBody body) {
  commands_[std::move(name)] = Entry{Mode::deferred_body, {}, std::move(body)};
}

bool Dispatcher::has(std::string_view name) const { return commands_.count(std::string(name)) > 0; }

bool Dispatcher::handle(shell::CommandCall& call) const {
  auto it = commands_.find(call.name);
  // Returns before the arguments are moved out, so the caller still has the call intact and
  // unanswered.
  if (it == commands_.end()) return false;
  const Entry& entry = it->second;
  switch (entry.mode) {
    case Mode::inline_body:
      answer(call.reply, run_guarded(entry.body, Args(call.name, std::move(call.args))));
      break;
    case Mode::async_body:
      // Nothing keeps or waits for the task; it answers the call when its body ends.
      std::thread([body = entry.body, args = Args(call.name, std::move(call.args)), reply = call.reply] {
        // The task owns its copies of the body, arguments and responder, so it doesn't depend on
        // the call object after handle has returned.
        answer(reply, run_guarded(body, args));
      }).detach();
      break;
    case Mode::deferred_body:
      // Covers only what the body throws before it returns; a callback it leaves behind for later
      // runs outside this try.
      try {
        entry.deferred(Args(call.name, std::move(call.args)), call.reply);
      } catch (const std::exception& e) {
        call.reply.reject("The command " + call.name + " failed: " + e.what());
      }
      break;
  }
  return true;
}

}  // namespace keslo
