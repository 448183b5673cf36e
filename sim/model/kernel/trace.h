// The trace of platform calls: when, on which thread, which call with which
// arguments, and what it returned. Tests read it to check order and timing.
//
// Arguments are kept as text. Addresses are shown only as "ptr" or "null", so
// that the same scenario gives the same trace in every run; calls that return
// a pointer record a stable stand-in (the module's id, the block's id, or 0).
// A call whose thread was terminated or exited inside it never returns and
// keeps returned == false. Switched off, the trace costs one branch per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct TraceRecord {
  uint64_t time_us = 0;   // when the call was made
  uint64_t end_us = 0;    // when it returned
  int32_t thread_id = 0;  // 0: not on a simulated thread (test code, an event)
  const char* call = "";  // the platform function
  std::string args;
  int64_t result = 0;
  bool returned = false;
};

class Trace {
 public:
  static constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);

  bool enabled() const { return enabled_; }
  void set_enabled(bool on) { enabled_ = on; }
  void clear() { records_.clear(); }

  std::size_t begin(uint64_t now_us, int32_t thread_id, const char* call, std::string args);
  void end(std::size_t record, uint64_t now_us, int64_t result);

  const std::vector<TraceRecord>& records() const { return records_; }
  // The records of one call, in order.
  std::vector<const TraceRecord*> calls(std::string_view call) const;
  std::size_t count(std::string_view call) const;

 private:
  bool enabled_ = true;
  std::vector<TraceRecord> records_;
};

// One line: "<time> <thread> <call>(<args>) = <result>", results below zero in
// hex as the console's error codes are written.
std::string format_record(const TraceRecord& record, std::string_view thread_name);

}  // namespace sim
