// Linked into the benchmark build of sealsum only (bench/sealsum_forced):
// makes the digest module use the engine that the environment variable
// SEALSUM_ENGINE names, a name of the engine table (engine.h), so that each
// engine can be timed alone.  Ends the program with status 2 before it
// starts if the name is missing, not in this build's table, or names an
// engine this CPU cannot run.  SEALSUM_ENGINE=list prints the table, which
// engines this CPU runs and the one the program chooses, and ends with 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine.h"

namespace {

[[noreturn]] void list_engines() {
  const sealsum::cpu_features f = sealsum::read_cpu_features();
  const sealsum::engine& chosen = sealsum::selected_engine();
  std::printf("%-16s %5s  %s\n", "engine", "speed", "on this CPU");
  for (const sealsum::engine& e : sealsum::kEngines)
    std::printf("%-16s %5d  %s%s\n", e.name, e.speed,
                !sealsum::usable(e, f) ? "cannot run"
                : &e == &chosen        ? "runs, chosen"
                                       : "runs",
                e.speed == 0 ? " (test only)" : "");
  std::exit(0);
}

struct force_engine {
  force_engine() {
    const char* name = std::getenv("SEALSUM_ENGINE");
    if (name != nullptr && std::strcmp(name, "list") == 0) list_engines();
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
