// The one list of platform calls: each NID is what the console's SHA-1 rule
// makes of the call's name, and no call or library is listed twice.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hostio/prx/elf_file.h"
#include "hostio/prx/nid.h"
#include "platform/imports.h"
#include "platform/module_file.h"

namespace tizo::prx {
namespace {

TEST(ImportList, EveryNidIsTheSha1OfItsName) {
  for (const auto& import : platform_imports::kImports) {
    EXPECT_EQ(hex32(import.nid), hex32(nid_of(import.function))) << import.function;
  }
  EXPECT_EQ(nid_of("module_start"), module_file::kNidModuleStart);
  EXPECT_EQ(nid_of("module_stop"), module_file::kNidModuleStop);
  EXPECT_EQ(nid_of("module_info"), module_file::kNidModuleInfo);
}

TEST(ImportList, ListsEachCallOnce) {
  std::set<std::string> functions;
  std::set<std::string> libraries;
  for (const auto& import : platform_imports::kImports) {
    EXPECT_TRUE(functions.insert(std::string(import.function)).second) << import.function;
  }
  for (const auto& library : platform_imports::kLibraries) {
    EXPECT_TRUE(libraries.insert(std::string(library.name)).second) << library.name;
  }
}

}  // namespace
}  // namespace tizo::prx
