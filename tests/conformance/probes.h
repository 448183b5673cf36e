// The probes the console's semaphore and thread tests print through: the
// semaphore state line and the two-step scheduling probe (A1B1C2E1D1F2).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace conformance {

// Ids the tests pass for "no such object": 0xDEADBEEF, negative as a signed
// id, and a positive one that no object has (some tests' state lines show
// their "invalid" id as one the state call was made for).
inline constexpr int32_t kBadId = static_cast<int32_t>(0xDEADBEEF);
inline constexpr int32_t kUnknownId = 0x7FFF0001;

// "Sema: OK (size=56,name='…',attr=0,init=0,cur=0,max=2,wait=0)". An id that
// is not positive is shown as "Sema: Failed (<id>)" without a call, unless
// unsigned_ids (some tests compare ids as unsigned); a failed call as
// "Sema: Invalid (<code>)".
std::string sema_state(int32_t id, bool unsigned_ids = false);

// "OK" or "Failed (<code>)".
std::string outcome(int32_t result);

// The two semaphores of a probe, schedTest1 (the worker waits on it) and
// schedTest2.
struct ProbeSemas {
  int32_t waited;
  int32_t other;
};
// A step of the probe; it may set the result the probe line shows as main=.
using ProbeStep = std::function<void(const ProbeSemas& semas, int32_t& main_result)>;

// Deletes schedTest1: the end step of the basic form.
void delete_waited(const ProbeSemas& semas, int32_t& main_result);

// Appends "<title>: A1B1C?…F? (thread=<worker's result>, main=<main_result>)"
// and flushes. init_waited and init_other are the semaphores' first counts.
void two_step_probe(const std::string& title, int32_t init_waited, int32_t init_other,
                    const ProbeStep& x, const ProbeStep& y = delete_waited);

// The basic form: counts 0 and 1, the given step x, then delete schedTest1.
// x's result shows as main=.
void basic_probe(const std::string& title, const std::function<int32_t(const ProbeSemas&)>& x);

// The thread tests' form: only schedTest1; after x, E, delete it, F; the
// worker is terminated at the end.
void thread_probe(const std::string& title, const std::function<int32_t()>& x);

}  // namespace conformance
