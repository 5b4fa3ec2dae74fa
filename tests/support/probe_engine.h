// The residue probe's choice of engine (support/probe_engine.cpp).
#ifndef TARNWICK_TESTS_PROBE_ENGINE_H
#define TARNWICK_TESTS_PROBE_ENGINE_H

// Makes the digest module use the engine of that name (a name from
// support/engines.h); -1 when this build has none of that name.
extern "C" [[gnu::visibility("default")]] int tarnwick_probe_select(const char* name);

#endif
