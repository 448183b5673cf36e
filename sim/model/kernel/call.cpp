/*
 * Interns call names into process-wide indices and formats each kind of traced argument for
 * format_args.
 */
#include "sim/model/kernel/call.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sim {

uint32_t intern_call(std::string_view name) {
  static std::mutex mutex;
  static std::unordered_map<std::string, uint32_t> ids;
  std::lock_guard<std::mutex> lock(mutex);
  // A new name gets the map's size before insertion as its id, so ids run 0, 1, 2 in first-seen
  // order, and a name seen again keeps its first id; the mutex keeps this consistent across
  // consoles and threads.
  auto [it, inserted] = ids.try_emplace(std::string(name), static_cast<uint32_t>(ids.size()));
  return it->second;
}

CallSite::CallSite(const char* name) : name_(name), id_(intern_call(name)) {
}

namespace detail {

void append_arg(std::string& out, const char* text) {
  if (text == nullptr) {
    out += "null";
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void append_arg(std::string& out, Hex value) {
  char text[16];
  // Sixteen bytes hold "0x", at most eight hex digits and the terminator.
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value.value));
  out += text;
}

void append_arg(std::string& out, std::nullptr_t) {
  out += "null";
}

void append_arg(std::string& out, const void* address) {
  // Only whether a pointer is null is traced, never its value, so the trace text does not depend
  // on host addresses.
  out += address != nullptr ? "ptr" : "null";
}

void append_arg(std::string& out, long long value) {
  out += std::to_string(value);
}

void append_arg(std::string& out, unsigned long long value) {
  out += std::to_string(value);
}

}  // namespace detail

}  // namespace sim
