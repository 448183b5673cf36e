// The plugin's call order against the lists the harness learns from
// (sim/harness/plugin_calls.h): a frame, an overlay pass, a tracker's start
// and its teardown, traced on a console in the system menu. A plugin that
// reorders its calls fails here, naming the sequence, rather than as a frame
// or a command the watch never reports or a bound the checker gets wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plugin/manager.h"
#include "plugin/monitor.h"
#include "sim/harness/plugin_calls.h"
#include "sim/model/kernel/scheduler.h"
#include "sim/model/kernel/trace.h"
#include "tests/plugin/plugin_rig.h"
#include "tracker/skin_tracker.h"

namespace {

namespace calls = sim::plugin_calls;
using test_support::Mode;
using test_support::PluginRig;

constexpr uint64_t kSecond = 1000000;

struct Sequence {
  const char* what;
  const char* thread;
  std::span<const char* const> expected;
  // The call that singles the sequence out; it begins at the last call of
  // expected's first before it.
  std::size_t anchor;
  // What the thread's next call may be: what the watch waits for.
  std::span<const char* const> next;
};

const char* const kFrameBegins[] = {calls::kFrame[calls::kFrameBegins]};
const char* const kPassBegins[] = {calls::kPass[calls::kPassBegins]};

const Sequence kSequences[] = {
    {"a frame", kCaptureThreadName, calls::kFrame, calls::kFrameRead, kFrameBegins},
    {"an overlay pass that draws", kMonitorThreadName, calls::kPass, calls::kPassFrameBuffer, kPassBegins},
    {"a tracker's start", kManagerThreadName, calls::kStart, 0, calls::kCommandDone},
    {"a tracker's teardown", kManagerThreadName, calls::kTeardown, 0, calls::kCommandDone},
};

// One thread's calls, in order.
std::vector<const sim::TraceRecord*> calls_of(PluginRig& rig, const std::string& thread) {
  std::vector<const sim::TraceRecord*> out;
  for (const sim::TraceRecord& r : rig.console().trace().records()) {
    if (rig.console().scheduler().thread_name(r.thread_id) == thread) out.push_back(&r);
  }
  return out;
}

std::string names(std::span<const sim::TraceRecord* const> records) {
  std::string text;
  for (const sim::TraceRecord* r : records) text += std::string(text.empty() ? "" : ", ") + r->call;
  return text;
}

std::string names(std::span<const char* const> list) {
  std::string text;
  for (const char* call : list) text += std::string(text.empty() ? "" : ", ") + call;
  return text;
}

// In the system menu: tracking starts at 7 s, storage mode on at 9 s stops
// it.
class CallOrder : public ::testing::TestWithParam<Sequence> {
 protected:
  static void SetUpTestSuite() {
    rig_ = new PluginRig(Mode::vsh);
    rig_->run_to(9 * kSecond);
    rig_->storage(true);
    rig_->run_to(10 * kSecond);
  }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }
  static PluginRig* rig_;
};

PluginRig* CallOrder::rig_ = nullptr;

TEST_P(CallOrder, IsTheOneTheHarnessLearnsFrom) {
  const Sequence& s = GetParam();
  const std::vector<const sim::TraceRecord*> thread = calls_of(*rig_, s.thread);
  const auto is = [](const char* call) {
    return [call](const sim::TraceRecord* r) { return std::string(r->call) == call; };
  };
  const auto anchor = std::find_if(thread.begin(), thread.end(), is(s.expected[s.anchor]));
  ASSERT_NE(anchor, thread.end()) << s.what << ": " << s.thread << " never calls " << s.expected[s.anchor];
  const auto begin_r = std::find_if(std::make_reverse_iterator(anchor + 1), thread.rend(), is(s.expected[0]));
  ASSERT_NE(begin_r, thread.rend()) << s.what << ": no " << s.expected[0] << " before " << s.expected[s.anchor];
  const auto begin = begin_r.base() - 1;
  const auto available = static_cast<std::size_t>(thread.end() - begin);
  ASSERT_GT(available, s.expected.size()) << s.what << ": the trace ends inside it";
  const std::span<const sim::TraceRecord* const> traced(&*begin, s.expected.size());
  EXPECT_EQ(names(traced), names(s.expected)) << s.what << ", as " << s.thread << " made it";
  const char* next = begin[static_cast<std::ptrdiff_t>(s.expected.size())]->call;
  EXPECT_TRUE(std::any_of(s.next.begin(), s.next.end(), [next](const char* c) { return std::string(c) == next; }))
      << s.what << " is followed by " << next << ", where the watch expects one of: " << names(s.next);
}

INSTANTIATE_TEST_SUITE_P(System, CallOrder, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& param) {
                           std::string name;
                           for (const char* c = param.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
