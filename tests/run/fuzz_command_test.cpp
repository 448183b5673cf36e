// tizo-sim fuzz as a user runs it: its lines, its summary and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/test_files.h"

namespace {

using tizo::test::ToolRun;

// Each test runs the tool with a scratch directory named after the current test. The call-trace
// test reads its output file from there.
class FuzzCommandTest : public testing::Test {
 protected:
  ToolRun tizo_sim(const std::vector<std::string>& args) const {
    return tizo::test::run_tool(scratch_.path(), TIZO_SIM_PATH, args);
  }

  const tizo::test::ScratchDir scratch_{testing::UnitTest::GetInstance()->current_test_info()->name()};
};

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // `rfind(prefix, 0) == 0` is true only when the line begins with the prefix.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST_F(FuzzCommandTest, EachSeedSaysWhatItChoseAndTheLastLineSumsUp) {
  // Three seeds starting at 41 are 41, 42 and 43. At 9 s each, the summary reports console 27.0 s.
  const ToolRun run = tizo_sim({"fuzz", "--seeds", "3", "--first", "41", "--seconds", "9", "--show-events"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> seeds = lines_starting(run.out, "SEED=");
  ASSERT_EQ(seeds.size(), 3u) << run.out;
  EXPECT_EQ(seeds[0].rfind("SEED=41 mode=", 0), 0u) << seeds[0];
  EXPECT_EQ(seeds[2].rfind("SEED=43 mode=", 0), 0u) << seeds[2];
  EXPECT_NE(seeds[0].find(" storage-on="), std::string::npos) << seeds[0];
  EXPECT_NE(seeds[0].find(" jitter="), std::string::npos) << seeds[0];
  EXPECT_NE(seeds[0].find(" early-wake="), std::string::npos) << seeds[0];
  // --show-events prints each drawn event as an indented "--event" line.
  EXPECT_FALSE(lines_starting(run.out, "  --event ").empty()) << run.out;
  EXPECT_TRUE(lines_starting(run.out, "FAIL").empty()) << run.out;
  EXPECT_NE(run.out.find("tizo-sim fuzz: seeds 3, console 27.0 s, faults injected "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(", failures 0, wall "), std::string::npos) << run.out;
}

// Two processes, so two loads of the plugin at other addresses, replay a
// seed's interleaving to the byte.
TEST_F(FuzzCommandTest, TheSameSeedWritesTheSameCallTraceInEveryProcess) {
  std::string traces[2];
  for (std::string& trace : traces) {
    // Both runs use seeds 7 and 8 and write to the same trace file in the scratch directory. Each
    // run's text is read back before the next run overwrites it.
    const ToolRun run = tizo_sim({"fuzz", "--seeds", "2", "--first", "7", "--seconds", "9", "--call-trace", "calls.txt"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    trace = tizo::test::file_text(scratch_.path() / "calls.txt");
  }
  // The trace starts with a header line for the first seed and has one for the second seed further
  // on.
  EXPECT_EQ(traces[0].rfind("SEED=7\n", 0), 0u);
  EXPECT_NE(traces[0].find("\nSEED=8\n"), std::string::npos);
  EXPECT_NE(traces[0].find("sceKernelDelayThread"), std::string::npos);
  // On a mismatch, the message gives the index of the first byte that differs.
  EXPECT_TRUE(traces[0] == traces[1]) << "the traces differ at byte "
                                      << std::mismatch(traces[0].begin(), traces[0].end(), traces[1].begin(), traces[1].end()).first -
                                             traces[0].begin();
}

TEST_F(FuzzCommandTest, BadOptionsAreNamedAndNothingRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // 9 s is the shortest accepted run, so 0 and 8.9 are both refused with the same wording.
  const Case cases[] = {
      {{"--seeds", "0"}, "--seeds: expected a whole number 1 or above, got '0'"},
      {{"--seeds", "many"}, "--seeds: expected a whole number 1 or above, got 'many'"},
      {{"--first", "-3"}, "--first: expected a whole number 0 or above, got '-3'"},
      {{"--seconds", "soon"}, "--seconds: malformed time 'soon'"},
      {{"--seconds", "0"}, "--seconds: '0' is too short; a run lasts at least 9 s"},
      {{"--seconds", "8.9"}, "--seconds: '8.9' is too short; a run lasts at least 9 s"},
      {{"--clip", "missing.mjpeg"}, "--clip missing.mjpeg: no such file or folder"},
      {{"--plugin", "nowhere.so"}, "--plugin nowhere.so: no such plugin file"},
      {{"--call-trace", "no/such/folder/calls.txt"}, "--call-trace no/such/folder/calls.txt: cannot be written"},
  };
  for (const Case& c : cases) {
    // Each case is run as a fuzz command. It must exit with 2, name the option on stderr and print
    // nothing on stdout, which shows that no seed ran.
    std::vector<std::string> args = {"fuzz"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = tizo_sim(args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(c.args);
    EXPECT_NE(run.err.find("tizo-sim fuzz: " + c.says), std::string::npos)
        << testing::PrintToString(c.args) << "\n" << run.err;
    EXPECT_EQ(run.out, "") << testing::PrintToString(c.args);
  }
}

}  // namespace
