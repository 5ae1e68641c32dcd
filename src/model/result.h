#pragma once
// An operation's value, or the one user-facing sentence that says why there is none.
// A lower-level cause is appended to the sentence after ": ".

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace keslo {

struct Error {
  std::string message;
};

inline Error error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error err) : v_(std::move(err)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

// Nothing, or a sentence.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error err) : message_(std::move(err.message)) {}
  static Status success() { return {}; }

  bool ok() const { return !message_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *message_; }

 private:
  std::optional<std::string> message_;
};

}  // namespace keslo
