// The module files the tests read: the two-function module of the fuzz seeds
// (small, committed) and the tizo.prx and tizo.elf this build made. Their bytes
// come from tizo::test::file_bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hostio/prx/module_reader.h"
#include "tests/tools/test_files.h"

namespace tizo::prx::test {

inline const std::filesystem::path kTinyModule = std::filesystem::path(TIZO_PRX_SEEDS) / "tiny-module.prx";
inline const std::filesystem::path kTinyElf = std::filesystem::path(TIZO_PRX_SEEDS) / "tiny-linked.elf";
inline const std::filesystem::path kBuiltModule = TIZO_PRX_PATH;
inline const std::filesystem::path kBuiltElf = TIZO_ELF_PATH;

inline Module read_ok(const std::vector<uint8_t>& bytes) {
  tizo::Result<Module> result = read_module(bytes);
  EXPECT_TRUE(result.ok()) << result.error;
  return result.ok() ? std::move(*result.value) : Module{};
}

// The file offset of the first section of a type, and its size.
inline const SectionHeader& first_section_of_type(const Module& module, uint32_t type) {
  for (const SectionHeader& section : module.sections) {
    if (section.type == type) return section;
  }
  ADD_FAILURE() << "no section of type " << type;
  static const SectionHeader none;
  return none;
}

// A parameterised case's name from its `what`: letters and digits kept, the
// rest turned into underscores.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& param) {
  std::string name;
  for (const char* c = param.param.what; *c != 0; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

}  // namespace tizo::prx::test
