// Every form of the skin classifier by name, for tests that run each one.
// A form the machine cannot run (a vector form on another processor) is
// reported as missing so that its tests skip.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "analysis/skin_forms.h"
#include "analysis/skin_table.h"

inline constexpr const char* kSkinFormNames[] = {"per-pixel", "table", "sse2", "avx2", "avx512"};

inline const SkinForm* skin_form_named(const std::string& name) { return skin_form_named(name.c_str()); }

// One table per test program, built on first use.
inline const SkinTable& built_skin_table() {
  static const std::unique_ptr<SkinTable> table = [] {
    auto t = std::make_unique<SkinTable>();
    build_skin_table(*t);
    return t;
  }();
  return *table;
}

// Test names cannot hold a dash.
inline std::string skin_form_test_name(const testing::TestParamInfo<const char*>& param_info) {
  std::string name = param_info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}
