/*
 * Parses JSON text into a tree that keeps duplicate keys and number kinds, and converts or checks
 * that tree afterwards. parse() runs nlohmann's SAX parser, whose events drive a Builder; the
 * Builder tracks the open containers on a stack and places each new value in the innermost one.
 * The first failure stops the parse and supplies the error text. The typed readers then work on
 * single values and use describe() to word their refusals.
 */
#include "model/strict_json.h"

#include <cmath>

namespace keslo::strict {
namespace {

// Deeper documents are refused: nothing we store nests this far, and the recursive copy and
// destruction of a very deep tree could exhaust the stack.
constexpr std::size_t kMaxDepth = 512;

// Receives the parser's events in text order. Returning false from an event stops the parse, and
// parse() then reports `error`.
class Builder {
 public:
  using json = nlohmann::json;

  bool null() { return put(Value{}); }
  bool boolean(bool v) {
    Value x;
    x.kind = Value::Kind::boolean;
    x.boolean = v;
    return put(std::move(x));
  }
  bool number_integer(json::number_integer_t v) {
    Value x;
    // A zero written as "-0" can arrive as a signed integer; it is filed as unsigned, so that
    // `negative` holds only numbers below zero.
    if (v >= 0) {
      x.kind = Value::Kind::unsigned_integer;
      x.unsigned_integer = static_cast<std::uint64_t>(v);
    } else {
      x.kind = Value::Kind::negative;
      x.negative = v;
    }
    return put(std::move(x));
  }
  bool number_unsigned(json::number_unsigned_t v) {
    Value x;
    x.kind = Value::Kind::unsigned_integer;
    x.unsigned_integer = v;
    return put(std::move(x));
  }
  // Integers too large for 64 bits also come this way, such as 18446744073709551616, and are
  // therefore refused later where an integer is required.
  bool number_float(json::number_float_t v, const json::string_t&) {
    Value x;
    x.kind = Value::Kind::floating;
    x.floating = v;
    return put(std::move(x));
  }
  bool string(json::string_t& v) {
    Value x;
    x.kind = Value::Kind::string;
    x.text = std::move(v);
    return put(std::move(x));
  }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) {
    Value x;
    x.kind = Value::Kind::object;
    return open(std::move(x));
  }
  bool key(json::string_t& k) {
    // Appends without looking for an equal key, which is how duplicates survive. The null Value is
    // a placeholder that slot() hands out for the value that follows.
    stack_.back()->members.emplace_back(std::move(k), Value{});
    return true;
  }
  bool end_object() {
    // The container already sits in its parent, so closing it only makes the parent the innermost
    // one again.
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Value x;
    x.kind = Value::Kind::array;
    return open(std::move(x));
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  // The parser passes its exception here instead of throwing it; the message is kept as the error
  // text.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) { return fail(ex.what()); }

  Value root;
  std::string error;

 private:
  // Where the next value goes: the root, the last member of an object, or a new array item.
  Value* slot() {
    // With no container open the value is the document itself. For an object, key() has already
    // added the member to fill; for an array, the item is created here.
    if (stack_.empty()) return &root;
    Value* top = stack_.back();
    if (top->kind == Value::Kind::object) return &top->members.back().second;
    top->items.emplace_back();
    return &top->items.back();
  }
  bool put(Value v) {
    *slot() = std::move(v);
    return true;
  }
  bool open(Value v) {
    // Counts the containers already open: the 512th still opens, the 513th is refused. Scalars
    // inside the deepest one are not limited.
    if (stack_.size() >= kMaxDepth) return fail("nesting too deep");
    // The slot must be taken before the push, while the parent is still on top of the stack.
    Value* s = slot();
    *s = std::move(v);
    stack_.push_back(s);
    return true;
  }
  bool fail(std::string message) {
    // Keeps the first message, the one closest to the cause.
    if (error.empty()) error = std::move(message);
    return false;
  }

  // Pointers stay valid: a container is only appended to while it is the innermost open one.
  std::vector<Value*> stack_;
};

// dump() keeps a float recognizable as one: 2.0 prints as "2.0", so an error text shows why it was
// not taken as an integer.
std::string float_text(double d) { return nlohmann::json(d).dump(); }

}  // namespace

Result<Value> parse(std::string_view text) {
  Builder b;
  // Strict mode makes text after the value an error, and comments count as syntax errors.
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return keslo::error(b.error.empty() ? std::string("invalid JSON") : b.error);
  // A member of a local is not moved implicitly; without std::move the whole tree would be copied.
  return std::move(b.root);
}

// Recurses once per nesting level, which the depth limit bounds for trees that come from parse().
nlohmann::json to_json(const Value& value) {
  switch (value.kind) {
    case Value::Kind::null:
      return nullptr;
    case Value::Kind::boolean:
      return value.boolean;
    case Value::Kind::negative:
      return value.negative;
    case Value::Kind::unsigned_integer:
      return value.unsigned_integer;
    case Value::Kind::floating:
      return value.floating;
    case Value::Kind::string:
      return value.text;
    case Value::Kind::array: {
      nlohmann::json arr = nlohmann::json::array();
      for (const auto& item : value.items) arr.push_back(to_json(item));
      return arr;
    }
    case Value::Kind::object: {
      nlohmann::json obj = nlohmann::json::object();
      // Assignment overwrites an earlier equal key: {"k":1,"k":2} becomes {"k":2}.
      for (const auto& [k, v] : value.members) obj[k] = to_json(v);
      return obj;
    }
  }
  return nullptr;
}

std::string describe(const Value& value) {
  switch (value.kind) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case Value::Kind::negative:
      return "integer `" + std::to_string(value.negative) + "`";
    case Value::Kind::unsigned_integer:
      return "integer `" + std::to_string(value.unsigned_integer) + "`";
    case Value::Kind::floating:
      return "floating point `" + float_text(value.floating) + "`";
    case Value::Kind::string:
      // dump() adds the quotes and escapes control characters. It throws on invalid UTF-8, which
      // parse() refuses beforehand.
      return "string " + nlohmann::json(value.text).dump();
    case Value::Kind::array:
      return "sequence";
    case Value::Kind::object:
      return "map";
  }
  return "value";
}

// Tells a wrong range from a wrong type: -1 or a number above `max` is an "invalid value", while
// 2.0 or "5" is an "invalid type". `max` itself is accepted.
Result<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max, std::string_view expected) {
  if (value.kind == Value::Kind::unsigned_integer) {
    if (value.unsigned_integer > max)
      return keslo::error("invalid value: " + describe(value) + ", expected " + std::string(expected));
    return value.unsigned_integer;
  }
  if (value.kind == Value::Kind::negative)
    return keslo::error("invalid value: " + describe(value) + ", expected " + std::string(expected));
  return keslo::error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<double> read_float(const Value& value) {
  switch (value.kind) {
    case Value::Kind::floating:
      return value.floating;
    case Value::Kind::unsigned_integer:
      // Integers beyond 2^53 may be rounded, as a double cannot hold them all.
      return static_cast<double>(value.unsigned_integer);
    case Value::Kind::negative:
      return static_cast<double>(value.negative);
    default:
      return keslo::error("invalid type: " + describe(value) + ", expected f64");
  }
}

Result<std::string> read_string(const Value& value) {
  if (value.kind != Value::Kind::string) return keslo::error("invalid type: " + describe(value) + ", expected a string");
  return value.text;
}

}  // namespace keslo::strict
