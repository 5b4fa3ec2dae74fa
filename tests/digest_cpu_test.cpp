// The module's choices for the CPU the suite runs on against what that CPU
// calls for, read independently of the module (support/this_cpu.h): the
// engines it finds, the engine it chooses and the stack burn that follows
// from it, the register-clearing routine and the width of the registers
// the residue test stores.  Natively that is the host's own kind; the
// CPU-model runs (tests/CMakeLists.txt, label cpu_model) start the suite
// under qemu-user CPU models of the other kinds the engine and clearing
// tables tell apart, and the cross builds run it under their preset's
// model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine.h"
#include "support/engines.h"
#include "support/this_cpu.h"
#include "support/vector_registers.h"

namespace {

using testing_support::this_cpu;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class CpuKind : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(this_cpu().problem, "");
    sealsum::select_blocks_for_testing(nullptr);
  }
  void TearDown() override { sealsum::select_blocks_for_testing(nullptr); }
};

// Every engine this CPU runs is found, and none it lacks.
TEST_F(CpuKind, ModuleFindsTheEnginesThisCpuRuns) {
  std::vector<std::string> found;
  for (const auto& e : testing_support::runnable_engines()) found.emplace_back(e.name);
  EXPECT_EQ(sorted(found), sorted(this_cpu().engines)) << "on " << this_cpu().source;
}

TEST_F(CpuKind, ChoicesAreWhatThisCpuCallsFor) {
  const auto& cpu = this_cpu();
  SCOPED_TRACE(cpu.source);
  EXPECT_STREQ(sealsum::selected_engine().name, cpu.chosen.c_str());
  // The burn after a keyed call reaches as deep as the chosen engine's
  // allowance.
  const sealsum::engine* row = sealsum::find_engine(cpu.chosen.c_str());
  ASSERT_NE(row, nullptr) << cpu.chosen << " is not in the engine table";
  EXPECT_EQ(sealsum::selected_block_stack(), row->stack);
  EXPECT_STREQ(sealsum::selected_register_clear().name, cpu.clear.c_str());
  EXPECT_EQ(sealsum::register_save_stack(), sealsum::selected_register_clear().save_stack);
  EXPECT_EQ(testing_support::vector_registers::register_width(), cpu.width);
  std::string engines;
  for (const auto& e : cpu.engines) engines += " " + e;
  std::printf("[ cpu      ] %s: engines%s; chosen %s; clearing %s; registers of %zu bytes\n",
              cpu.source.c_str(), engines.c_str(), sealsum::selected_engine().name,
              sealsum::selected_register_clear().name, cpu.width);
}

}  // namespace
