// tizo-prx as a user runs it: what each command prints, its exit status, and
// that a failed make leaves the file it would have replaced untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/prx/prx_files.h"
#include "tests/tools/test_files.h"

namespace tizo::prx {
namespace {

using tizo::test::file_bytes;
using tizo::test::run_tool;
using tizo::test::ScratchDir;

// Each test gets a scratch directory. run passes that directory, the tool's path and the arguments
// to run_tool.
class PrxTool : public testing::Test {
 protected:
  tizo::test::ToolRun run(const std::vector<std::string>& args) { return run_tool(dir_.path(), TIZO_PRX_TOOL, args); }
  ScratchDir dir_{"prx_tool"};
};

TEST_F(PrxTool, InspectTellsTheRecordTheSizesTheExportsAndTheImports) {
  const auto run_result = run({"inspect", test::kBuiltModule.string()});
  ASSERT_EQ(run_result.status, 0) << run_result.err;
  // Each line is matched as a substring of stdout, so prefixes such as "sizes       text " pin
  // only the start of their line.
  for (const char* line : {"name \"tizo\" (6 characters), attribute 0x1000 (kernel), version 1.1",
                           "sizes       text ", "0xD632ACDB module_start", "0xF01D73A7 module_info",
                           "import      sceJpeg (attribute 0x4009, weak, version 0.0): 5 functions",
                           "0x0D5BC6D2 sceUtilityLoadUsbModule", "relocations "}) {
    EXPECT_NE(run_result.out.find(line), std::string::npos) << line << "\n" << run_result.out;
  }
}

TEST_F(PrxTool, CheckPassesTheBuiltModuleAndFailsAnother) {
  const auto passed = run({"check", test::kBuiltModule.string()});
  EXPECT_EQ(passed.status, 0) << passed.out;
  // The two-function module is well formed but is not tizo: its record and its
  // imports say so.
  const auto failed = run({"check", test::kTinyModule.string()});
  // Check exits with 1 when a check fails. The record and imports checks fail for the tiny module,
  // and the instructions check still passes.
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  EXPECT_NE(failed.out.find("FAILED  record and exports: the record names the module tiny"), std::string::npos)
      << failed.out;
  EXPECT_NE(failed.out.find("FAILED  imports: "), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("ok      instructions: "), std::string::npos) << failed.out;
}

TEST_F(PrxTool, RefusesWhatIsNoModuleWithOneLineAndStatus2) {
  const auto garbage = dir_ / "garbage.prx";
  std::ofstream(garbage) << "not a module at all";
  for (const char* command : {"inspect", "check"}) {
    const auto refused = run({command, garbage.string()});
    // Both commands refuse input with no ELF magic using exit status 2 and exactly this one stderr
    // line.
    EXPECT_EQ(refused.status, 2) << command;
    EXPECT_EQ(refused.err, "tizo-prx: " + garbage.string() + ": not an ELF file (no ELF magic at its start)\n");
  }
  const auto missing = run({"inspect", (dir_ / "missing.prx").string()});
  // A missing file also gives status 2, with the system's message after the file name.
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("missing.prx: No such file or directory"), std::string::npos) << missing.err;
}

TEST_F(PrxTool, AFailedMakeKeepsTheFileItWouldHaveReplaced) {
  const auto out = dir_ / "kept.prx";
  std::ofstream(out) << "what was there";
  // A module file is not a linked ELF.
  const auto refused = run({"make", test::kTinyModule.string(), out.string()});
  // A module file is not a linked executable, so make refuses it with status 2.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("is not a linked executable"), std::string::npos) << refused.err;
  // The refused make leaves the old contents in place and leaves no .part file behind.
  EXPECT_EQ(tizo::test::file_text(out), "what was there");
  EXPECT_FALSE(std::filesystem::exists(out.string() + ".part"));

  const auto made = run({"make", test::kTinyElf.string(), out.string()});
  EXPECT_EQ(made.status, 0) << made.err;
  // Making from the tiny linked ELF reproduces the committed tiny module byte for byte.
  EXPECT_EQ(file_bytes(out), file_bytes(test::kTinyModule));
}

TEST_F(PrxTool, DiffNamesTheSectionOfTheFirstDifference) {
  const auto copy = dir_ / "copy.prx";
  std::filesystem::copy_file(test::kBuiltModule, copy);
  EXPECT_EQ(run({"diff", test::kBuiltModule.string(), copy.string()}).status, 0);

  const Module module = test::read_ok(file_bytes(copy));
  std::vector<uint8_t> bytes = file_bytes(copy);
  // The record address is a segment-relative address, so the segment's file offset plus that
  // address locates the record in the file. Adding 4 moves 4 bytes into it before bit 0x20 is
  // flipped.
  const uint32_t at = module.segments[0].offset + module.record_address + 4;
  bytes[at] ^= 0x20;
  std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const auto differ = run({"diff", test::kBuiltModule.string(), copy.string()});
  EXPECT_EQ(differ.status, 1);
  // Diff exits with 1 and reports the file offset of the changed byte along with the section that
  // holds it.
  EXPECT_NE(differ.out.find("first differ at byte " + std::to_string(at) + " (in .rodata.sceModuleInfo)"),
            std::string::npos)
      << differ.out;
}

}  // namespace
}  // namespace tizo::prx
