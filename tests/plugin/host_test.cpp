// The harness reads the plugin's state by plain names only; a plugin that
// lacks one is refused at once, by name, rather than watched half-blind.
#include <gtest/gtest.h>

#include "sim/harness/plugin_host.h"
#include "sim/model/kernel/console.h"

namespace {

TEST(PluginHostDeathTest, APluginWithoutTheStateTheHostReadsIsRefusedByName) {
  EXPECT_DEATH(
      {
        sim::Console console;
        sim::PluginHost host(console, TIZO_TEST_MODULE_PATH, sim::Mode::game);
      },
      "has no g_tracker");
}

}  // namespace
