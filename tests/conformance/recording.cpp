/*
 * Compares a procedure's printed lines with a recorded block, after swapping in the model's lines
 * wherever a Deviation names recorded ones. It also leaves a per-test property saying whether the
 * output matched the recording untouched. A listener installed by main reads those properties once
 * all tests have run and prints how many held exactly. lines_of turns raw-string blocks into
 * lines. trim_trailing_blanks drops empty or carriage-return-only tail lines, and line_diff lists
 * the differing lines for the failure message.
 */
#include "tests/conformance/recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace conformance {

namespace {

constexpr const char* kProperty = "recording_reproduced";
// The blocks of console output the recordings hold, whether a test holds the
// model to them or not (docs/conformance.md says which are left out, and why).
constexpr int kRecordedBlocks = 49;

void trim_trailing_blanks(std::vector<std::string>& lines) {
  // A lone "\r" counts as blank, so a carriage return left at the tail does not matter.
  while (!lines.empty() && (lines.back().empty() || lines.back() == "\r")) {
    lines.pop_back();
  }
}

// Counts the cases that hold the model to a recording and those whose
// recording it reproduced exactly, from the properties expect_recording leaves
// on each, against all the recordings hold.
class RecordingCount : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    int reproduced = 0;
    int recordings = 0;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
      const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
      for (int t = 0; t < suite.total_test_count(); ++t) {
        const ::testing::TestResult& result = *suite.GetTestInfo(t)->result();
        for (int p = 0; p < result.test_property_count(); ++p) {
          const ::testing::TestProperty& property = result.GetTestProperty(p);
          if (std::string(property.key()) == kProperty) {
            ++recordings;
            // A case counts only if it passed and its property is 1. A run that needed deviations
            // records 0 even when it passes.
            reproduced += result.Passed() && std::string(property.value()) == "1" ? 1 : 0;
          }
        }
      }
    }
    // kRecordedBlocks is the fixed total printed beside the two counts.
    std::printf("%d of %d held, of %d recorded\n", reproduced, recordings, kRecordedBlocks);
  }
};

// The lines where printed and expected part, for a readable failure.
std::string line_diff(const std::vector<std::string>& printed,
                      const std::vector<std::string>& expected) {
  std::string diff;
  // The loop runs to the longer side so that missing lines show as (none); the line numbers are
  // 1-based.
  const std::size_t n = std::max(printed.size(), expected.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string* got = i < printed.size() ? &printed[i] : nullptr;
    const std::string* want = i < expected.size() ? &expected[i] : nullptr;
    if (got == nullptr || want == nullptr || *got != *want) {
      diff += "line " + std::to_string(i + 1) + ":\n  printed:  " + (got ? *got : "(none)") +
              "\n  recorded: " + (want ? *want : "(none)") + "\n";
    }
  }
  return diff;
}

}  // namespace

std::vector<std::string> lines_of(std::string_view block) {
  // A raw-string block starts with the line break after R"(, which is dropped here.
  if (!block.empty() && block.front() == '\n') {
    block.remove_prefix(1);
  }
  std::vector<std::string> lines;
  // A trailing line break adds no empty line: "a\n\nb\n" gives a, "", b. An empty block gives no
  // lines.
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    lines.emplace_back(block.substr(0, end));
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
  }
  return lines;
}

void expect_recording(std::vector<std::string> printed, std::string_view recorded,
                      const std::vector<Deviation>& deviations) {
  std::vector<std::string> as_recorded = lines_of(recorded);
  trim_trailing_blanks(printed);
  trim_trailing_blanks(as_recorded);
  // A deviation matches a run of recorded lines: one line, or several.
  auto matches_at = [&as_recorded](const Deviation& d, std::size_t at) {
    const std::vector<std::string> run = lines_of(d.recorded);
    // An empty recorded text never matches, and a run reaching past the trimmed recording does not
    // either.
    return !run.empty() && at + run.size() <= as_recorded.size() &&
           std::equal(run.begin(), run.end(), as_recorded.begin() + static_cast<std::ptrdiff_t>(at));
  };
  std::vector<std::string> expected;
  std::vector<bool> used(deviations.size(), false);
  for (std::size_t at = 0; at < as_recorded.size();) {
    std::size_t match = deviations.size();
    // Every deviation is tried at each position, and the last one that matches wins.
    for (std::size_t d = 0; d < deviations.size(); ++d) {
      if (matches_at(deviations[d], at)) {
        match = d;
      }
    }
    if (match == deviations.size()) {
      expected.push_back(as_recorded[at++]);
    } else {
      used[match] = true;
      expected.insert(expected.end(), deviations[match].model.begin(), deviations[match].model.end());
      // Example: recorded x,y,z with a deviation turning y into w1,w2 gives expected x,w1,w2,z,
      // and at moves past the one recorded line.
      at += lines_of(deviations[match].recorded).size();
    }
  }
  trim_trailing_blanks(expected);
  for (std::size_t d = 0; d < deviations.size(); ++d) {
    // Each deviation must match at least once; it may match several times.
    EXPECT_TRUE(used[d]) << "a deviation names lines the recording does not hold: " << deviations[d].recorded;
  }
  // The property is recorded even when this fails, and RecordProperty stores the int as the string
  // the listener compares to "1".
  EXPECT_EQ(printed, expected) << line_diff(printed, expected);
  ::testing::Test::RecordProperty(kProperty, printed == as_recorded ? 1 : 0);
}

}  // namespace conformance

// Installs the counting listener; googletest's listener list takes ownership of it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new conformance::RecordingCount);
  return RUN_ALL_TESTS();
}
