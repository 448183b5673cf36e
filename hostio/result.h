// The one way host code reports an error a caller can recover from (a bad
// option, an unreadable or malformed file, a device that would not open):
// Result<T>, the value or a message that names what was wrong, never empty.
// Result<void> is the same for an operation that gives nothing back. Such
// errors never throw; an object that fails while it works on its own (the
// outputs a run writes as it goes) keeps its first failure as a Result<void>
// for its owner to read at the end. Whoever faces the user prints the message
// and exits with status 2.
//
// A decoder's outcome that its caller tells apart by kind (the JPEG and PNG
// statuses, which the console's decoder model turns into its distinct error
// codes) is a value, not an error report, and keeps its own type.
//
// The one way for a fatal error (a test or a model misusing the simulated
// console) is sim::fatal (sim/model/kernel/fatal.h): a line on stderr, then
// abort.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tizo {

template <class T>
struct [[nodiscard]] Result {
  std::optional<T> value;
  std::string error;

  bool ok() const { return value.has_value(); }
};

template <>
struct [[nodiscard]] Result<void> {
  std::string error;

  bool ok() const { return error.empty(); }
};

template <class T>
Result<T> success(T value) {
  return Result<T>{std::move(value), {}};
}

inline Result<void> success() {
  return {};
}

template <class T>
Result<T> failure(std::string message) {
  if constexpr (std::is_void_v<T>) {
    return Result<void>{std::move(message)};
  } else {
    return Result<T>{std::nullopt, std::move(message)};
  }
}

}  // namespace tizo
