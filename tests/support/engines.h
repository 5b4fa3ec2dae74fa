// The engines of the module's table that this CPU can run, for the
// white-box tests that force each engine in turn.
#ifndef TARNWICK_TESTS_ENGINES_H
#define TARNWICK_TESTS_ENGINES_H

#include <vector>

#include "engine.h"

namespace testing_support {

// The rows of the engine table whose features this CPU and system have,
// in the table's order (the portable engine first), test-only engines
// included.
inline std::vector<sealsum::engine> runnable_engines() {
  const sealsum::cpu_features f = sealsum::read_cpu_features();
  std::vector<sealsum::engine> engines;
  for (const sealsum::engine& e : sealsum::kEngines)
    if (sealsum::usable(e, f)) engines.push_back(e);
  return engines;
}

}  // namespace testing_support

#endif
