/*
 * Runs the scheduling probes that the semaphore tests print. A worker thread at priority 0x12,
 * ahead of main's 0x20, waits on a semaphore while main runs one or two steps. Each thread logs a
 * letter tagged with the thread that ran before it, giving lines such as A1B1C2E1D1F2. Both probe
 * functions share a ProbeState between main and the worker by reference and append every piece to
 * the program's buffer. The whole line is flushed only after the semaphores are deleted. The
 * worker is terminated at the end of each probe. sema_state and outcome format single results for
 * the test lines.
 */
#include "tests/conformance/probes.h"

#include "platform/errors.h"
#include "platform/threadman.h"
#include "sim/model/kernel/kernel_extras.h"
#include "tests/conformance/program.h"

namespace conformance {

namespace {

constexpr int32_t kWorkerPriority = 0x12;
constexpr int32_t kMain = 1;
constexpr int32_t kWorker = 2;

// Who ran last, and the worker's final wait result.
struct ProbeState {
  int32_t last = kMain;
  int32_t thread_result = -1;

  // Appends the letter with the id of the thread that ran before this one, then records the
  // caller. Main's first log gives A1; the worker's next log gives B1 and sets last to 2.
  void log(char letter, int32_t who) {
    program().append(strf("%c%d", letter, last));
    last = who;
  }
};

// The worker: waits on the semaphore it is given in 1 us slices until a wait
// ends otherwise than by timing out.
Program::Body worker_body(ProbeState& state) {
  // state is captured by reference, so the worker must not run after the probe that owns it
  // returns; both probes terminate it at their end.
  return [&state](uint32_t, void* argp) {
    const int32_t sema = *static_cast<int32_t*>(argp);
    state.log('B', kWorker);
    int32_t result = 0;
    do {
      // Each 1 us timeout means the worker ran again, so it marks itself last. A main log after
      // that shows 2, as in E2 of the Same timeout line.
      state.last = kWorker;
      uint32_t timeout_us = 1;
      result = sceKernelWaitSema(sema, 1, &timeout_us);
    } while (result == psp_error::kWaitTimeout);
    state.log('D', kWorker);
    state.thread_result = result;
    return 0;
  };
}

}  // namespace

std::string sema_state(int32_t id, bool unsigned_ids) {
  // As signed ids, 0 and negatives fail without a call, so kBadId prints Sema: Failed (DEADBEEF).
  // With unsigned_ids, only 0 does.
  if (unsigned_ids ? id == 0 : id <= 0) {
    return strf("Sema: Failed (%08X)", static_cast<unsigned>(id));
  }
  SceKernelSemaInfo info{};
  info.size = static_cast<int32_t>(sizeof info);
  const int32_t result = sceKernelReferSemaStatus(id, &info);
  if (result < 0) {
    return strf("Sema: Invalid (%08X)", static_cast<unsigned>(result));
  }
  return strf("Sema: OK (size=%d,name='%s',attr=%u,init=%d,cur=%d,max=%d,wait=%d)", info.size,
              info.name, info.attribute, info.initial_count, info.current_count, info.max_count,
              info.waiting_threads);
}

std::string outcome(int32_t result) {
  return result < 0 ? strf("Failed (%08X)", static_cast<unsigned>(result)) : "OK";
}

void delete_waited(const ProbeSemas& semas, int32_t& /*main_result*/) {
  sceKernelDeleteSema(semas.waited);
}

void two_step_probe(const std::string& title, int32_t init_waited, int32_t init_other,
                    const ProbeStep& x, const ProbeStep& y) {
  Program& p = program();
  ProbeState state;
  const int32_t worker =
      p.create_thread("scheduleTest", kWorkerPriority, 0x10000, 0, worker_body(state));
  const ProbeSemas semas{sceKernelCreateSema("schedTest1", 0, init_waited, 1, nullptr),
                         sceKernelCreateSema("schedTest2", 0, init_other, 1, nullptr)};
  p.append(title + ": ");
  state.log('A', kMain);
  int32_t waited = semas.waited;
  sceKernelStartThread(worker, sizeof waited, &waited);
  state.log('C', kMain);
  int32_t main_result = 0;
  // The worker's D and its result land here only if x ends its wait. Otherwise they come after E,
  // once y deletes schedTest1.
  x(semas, main_result);
  state.log('E', kMain);
  y(semas, main_result);
  state.log('F', kMain);
  // thread_result stays -1 and prints as FFFFFFFF if the worker has not yet left its loop.
  p.append(strf(" (thread=%08X, main=%08X)\n", static_cast<unsigned>(state.thread_result),
                static_cast<unsigned>(main_result)));
  // Deleting schedTest1 ends any wait still pending before the worker is terminated.
  sceKernelDeleteSema(semas.waited);
  sceKernelDeleteSema(semas.other);
  p.flush();
  sceKernelTerminateDeleteThread(worker);
}

void basic_probe(const std::string& title, const std::function<int32_t(const ProbeSemas&)>& x) {
  two_step_probe(title, 0, 1, [&x](const ProbeSemas& semas, int32_t& main_result) {
    main_result = x(semas);
  });
}

void thread_probe(const std::string& title, const std::function<int32_t()>& x) {
  Program& p = program();
  ProbeState state;
  const int32_t worker =
      p.create_thread("scheduleTest", kWorkerPriority, 0x10000, 0, worker_body(state));
  int32_t sema = sceKernelCreateSema("schedTest1", 0, 0, 1, nullptr);
  p.append(title + ": ");
  state.log('A', kMain);
  sceKernelStartThread(worker, sizeof sema, &sema);
  state.log('C', kMain);
  const int32_t main_result = x();
  state.log('E', kMain);
  sceKernelDeleteSema(sema);
  state.log('F', kMain);
  p.append(strf(" (thread=%08X, main=%08X)\n", static_cast<unsigned>(state.thread_result),
                static_cast<unsigned>(main_result)));
  p.flush();
  sceKernelTerminateDeleteThread(worker);
}

}  // namespace conformance
