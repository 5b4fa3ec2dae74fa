// The one way the residue probe reaches into the digest module: choosing
// the engine by the name that support/engines.h gives it.  Linked into the
// probe with the static library, and into the probe's own build of the
// shared library, which exports it beside the five interface functions.

#include "support/probe_engine.h"

#include <string_view>

#include "engine.h"
#include "support/engines.h"

int tarnwick_probe_select(const char* name) {
  for (const auto& e : testing_support::runnable_engines()) {
    if (std::string_view(e.name) == name) {
      sealsum::select_blocks_for_testing(e.blocks);
      return 0;
    }
  }
  return -1;
}
