// Linked into the benchmark build of sealsum only (bench/sealsum_forced):
// makes the digest module use the engine that the environment variable
// SEALSUM_ENGINE names, a name of the engine table (engine.h), so that each
// engine can be timed alone.  Ends the program with status 2 before it
// starts if the name is missing, not in this build's table, or names an
// engine this CPU cannot run.
#include <cstdio>
#include <cstdlib>

#include "engine.h"

namespace {

struct force_engine {
  force_engine() {
    const char* name = std::getenv("SEALSUM_ENGINE");
    const sealsum::engine* e = name != nullptr ? sealsum::find_engine(name) : nullptr;
    if (e != nullptr && sealsum::usable(*e, sealsum::read_cpu_features())) {
      sealsum::select_blocks_for_testing(e->blocks);
      return;
    }
    std::fprintf(stderr,
                 "sealsum_forced: SEALSUM_ENGINE=%s: no such engine on this CPU; the table has:",
                 name != nullptr ? name : "");
    for (const sealsum::engine& row : sealsum::kEngines) std::fprintf(stderr, " %s", row.name);
    std::fputc('\n', stderr);
    std::exit(2);
  }
} forced;

}  // namespace
