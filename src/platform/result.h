#pragma once
// Failures cross every boundary of the program as values: a Result holds a
// value or an Error, from the platform layer up. An error the system gave
// carries the call that failed and the system's reason (errno, as a
// std::error_code); its message is the whole text for whoever reports it:
// "open /home/ana/.config/x: Permission denied".
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace tessellane_desktop::platform {

struct Error {
  std::string message;   // the whole text
  std::string call;      // the system call that failed ("open", "posix_spawn"); empty when none did
  std::error_code code;  // the system's reason; empty when the system gave none
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }
  // The value, or `fallback` when this is a failure (a failed query counts as `fallback`).
  T value_or(T fallback) const { return ok() ? std::get<0>(v_) : fallback; }

  // A failure equals no value.
  friend bool operator==(const Result& result, const T& value) { return result.ok() && result.value() == value; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

inline Result<void> success() { return {}; }

// A failure that is no system call's.
inline Error fail(std::string message) { return Error{std::move(message), {}, {}}; }

namespace detail {
inline std::string_view subject_text(std::string_view text) { return text; }
inline std::string_view subject_text(const char* text) { return text; }
inline std::string_view subject_text(const std::string& text) { return text; }
inline std::string_view subject_text(const std::filesystem::path& path) { return path.native(); }
}  // namespace detail

// The system call `call` on `subject` (a path, a program; may be empty)
// failed for `code`: "<call> <subject>: <reason>", the reason being the
// code's own text unless one is given.
template <class Subject = std::string_view>
Error os_error(std::string_view call, const Subject& subject, std::error_code code, std::string_view reason = {}) {
  std::string message(call);
  if (const std::string_view text = detail::subject_text(subject); !text.empty()) {
    message += ' ';
    message += text;
  }
  message += ": ";
  message += reason.empty() ? code.message() : std::string(reason);
  return Error{std::move(message), std::string(call), code};
}

// The same for the reason the system left in errno, read before anything
// else (the subject is taken as it is, so nothing is made that could change
// errno first).
template <class Subject = std::string_view>
Error os_error(std::string_view call, const Subject& subject = {}) {
  const int reason = errno;
  return os_error(call, subject, std::error_code(reason, std::generic_category()));
}

}  // namespace tessellane_desktop::platform
