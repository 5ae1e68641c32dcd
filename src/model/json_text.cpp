/*
 * Writes JSON values as compact text at the end of a caller's buffer. append_value picks a writer
 * by the value's kind and calls itself for the items of arrays and objects; strings, unsigned
 * integers and floats go through the functions that callers may also use on their own, so both
 * routes give the same bytes. Calls only append: the buffer is not cleared first, and no state is
 * kept between calls.
 */
#include "model/json_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "model/json_util.h"
#include "model/unicode.h"

namespace keslo::json_text {

void append_string(std::string& out, std::string_view text) {
  // Pure ASCII is valid UTF-8, so the validity check below runs only when a byte of 0x80 or more
  // turns up.
  bool plain = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  // Replacing bad sequences has rules of its own (how many bytes one U+FFFD stands for); the
  // rare invalid text goes through the library writer so both agree byte for byte.
  if (!plain && !is_valid_utf8(text)) {
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Bytes are copied in runs, not one by one. For the text a"b the quote at i = 1 first flushes
    // a, run moves to 2, and the append after the loop copies b.
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
  // The tail after the last escape: the whole text when nothing was escaped, nothing when the last
  // byte was.
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_unsigned(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its error
  // code is not looked at.
  std::array<char, 24> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), r.ptr);
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The library's shortest round-trip digits, with "." or an exponent...
  std::array<char, 64> buf;
  // This call needs a finite value, hence the early return above. It writes no terminating NUL, so
  // the length comes from the returned pointer.
  char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), value);
  const std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) {
    out.append(text);
    return;
  }
  // ...but an exponent without "+" and leading zeros ("1e-7", "1e21", not "1e-07", "1e+21").
  out.append(text.substr(0, e + 1));
  // For "1e-07" this is "-07": the minus is written and dropped, then the loop strips the zero. It
  // stops at one digit, so the exponent cannot become empty.
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
    if (exponent.front() == '-') out.push_back('-');
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out.append(exponent);
}

namespace {

// One body serves both JSON types, whose only difference here is the order in which items() yields
// the members. Recursion goes as deep as the value is nested.
template <class Json>
void append_value_of(std::string& out, const Json& value) {
  using Type = typename Json::value_t;
  switch (value.type()) {
    case Type::null:
      out += "null";
      return;
    case Type::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case Type::number_integer: {
      std::array<char, 24> buf;
      auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value.template get<std::int64_t>());
      out.append(buf.data(), r.ptr);
      return;
    }
    case Type::number_unsigned:
      append_unsigned(out, value.template get<std::uint64_t>());
      return;
    case Type::number_float:
      append_double(out, value.template get<double>());
      return;
    case Type::string:
      append_string(out, value.template get_ref<const std::string&>());
      return;
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        append_value_of(out, item);
      }
      out.push_back(']');
      return;
    }
    case Type::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_value_of(out, item);
      }
      out.push_back('}');
      return;
    }
    default:  // binary and discarded values never reach a record
      out += "null";
      return;
  }
}

}  // namespace

void append_value(std::string& out, const nlohmann::json& value) { append_value_of(out, value); }
void append_value(std::string& out, const nlohmann::ordered_json& value) { append_value_of(out, value); }

}  // namespace keslo::json_text
