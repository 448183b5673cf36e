// The one result type of host code for errors a user can cause (a bad option,
// an unreadable file, a malformed scenario): the value, or a message that names
// the bad input. Such errors never throw; whoever faces the user prints the
// message and exits with status 2.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tizo {

template <class T>
struct Result {
  std::optional<T> value;
  std::string error;

  bool ok() const { return value.has_value(); }
};

template <class T>
Result<T> success(T value) {
  return Result<T>{std::move(value), {}};
}

template <class T>
Result<T> failure(std::string message) {
  return Result<T>{std::nullopt, std::move(message)};
}

}  // namespace tizo
