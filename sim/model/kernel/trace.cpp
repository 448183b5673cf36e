/*
 * Keeps one record per platform call, in the order the calls began. begin appends a record and
 * returns its index, and the caller holds that index across the call and passes it to end, which
 * fills in the end time and result. The lookups scan every record by call name. format_record
 * renders one record as a text line.
 */
#include "sim/model/kernel/trace.h"

#include <cstdio>
#include <utility>

namespace sim {

std::size_t Trace::begin(uint64_t now_us, int32_t thread_id, const char* call, std::string args) {
  TraceRecord& r = records_.emplace_back();
  r.time_us = now_us;
  r.thread_id = thread_id;
  r.call = call;
  r.args = std::move(args);
  // An index, not a pointer, is returned because later begin calls may grow the vector and move
  // its records.
  return records_.size() - 1;
}

void Trace::end(std::size_t record, uint64_t now_us, int64_t result) {
  if (record >= records_.size()) {
    return;  // the trace was cleared while the call was blocked
  }
  TraceRecord& r = records_[record];
  r.end_us = now_us;
  r.result = result;
  r.returned = true;
}

std::vector<const TraceRecord*> Trace::calls(std::string_view call) const {
  std::vector<const TraceRecord*> found;
  for (const TraceRecord& r : records_) {
    // Names are compared as text, not as pointers.
    if (call == r.call) {
      found.push_back(&r);
    }
  }
  return found;
}

std::size_t Trace::count(std::string_view call) const {
  std::size_t n = 0;
  for (const TraceRecord& r : records_) {
    n += call == r.call ? 1 : 0;
  }
  return n;
}

std::string format_record(const TraceRecord& record, std::string_view thread_name) {
  // This text stays when the call never returned.
  char result[32] = "(no return)";
  if (record.returned) {
    // Negative results within the 32-bit range print as 32-bit hex, so -1 becomes 0xFFFFFFFF.
    // Other results print in decimal.
    if (record.result < 0 && record.result >= INT32_MIN) {
      std::snprintf(result, sizeof result, "0x%08X",
                    static_cast<unsigned>(static_cast<uint32_t>(record.result)));
    } else {
      std::snprintf(result, sizeof result, "%lld", static_cast<long long>(record.result));
    }
  }
  std::string line = std::to_string(record.time_us);
  line += ' ';
  line += thread_name.empty() ? std::string_view("-") : thread_name;
  line += ' ';
  line += record.call;
  line += '(';
  line += record.args;
  line += ") = ";
  line += result;
  return line;
}

}  // namespace sim
