// Holding what a procedure printed on the simulated console against what the
// same procedure printed on the console (the recorded lines, verbatim).
//
// Where the model deliberately differs (docs/conformance.md), a case lists the
// recorded line and what the model prints instead, with the reason; the
// test then expects the recording with those lines replaced, so any other
// difference still fails. A recording reproduced with no such line counts as
// reproduced exactly; main() reports "N of M recordings reproduced".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace conformance {

struct Deviation {
  std::string recorded;            // a recorded line, or a run of them joined by line
                                   // breaks: every occurrence of it
  std::vector<std::string> model;  // what the model prints there (none: nothing)
  const char* why;
};

// Splits a recorded block into lines (a leading line break is dropped).
std::vector<std::string> lines_of(std::string_view block);

// Expects printed to equal the recorded block with the deviations applied,
// and counts the recording as reproduced exactly when printed equals it as
// recorded. Trailing blank lines on either side are ignored.
void expect_recording(std::vector<std::string> printed, std::string_view recorded,
                      const std::vector<Deviation>& deviations = {});

}  // namespace conformance
