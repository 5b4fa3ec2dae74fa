// Prints how deep below its caller each engine this CPU runs writes, in
// the build this program is compiled in, one line per engine: its name and
// the depth in bytes.  tests/stack_depths.sh compiles it with the module
// under each optimisation and hardening setting, to measure the figures
// of the engine table's stack allowances (HACKING.md, "Measure an
// engine's stack"); the stack test checks the same depth in each build.

#include <cstdio>

#include "support/engine_depth.h"
#include "support/engines.h"

int main() {
  for (const auto& e : testing_support::runnable_engines())
    std::printf("%s %zu\n", e.name, testing_support::engine_depth::deepest_write(e.blocks));
  return 0;
}
