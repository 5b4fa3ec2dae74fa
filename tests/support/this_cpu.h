// What the CPU the tests run on calls for, read independently of the
// digest module's detection: under qemu-user the row of the CPU model it
// emulates (support/cpu_models.h), natively the kernel's feature flags in
// /proc/cpuinfo, or where the kernel lists none there, on POWER, its
// capability words AT_HWCAP and AT_HWCAP2 (RISC-V lists none, and no
// engine of its needs one).  The engine, clearing and register tests
// hold the module to it, and the agreement tests force the engines it names: an engine the CPU has
// but the module does not find, or one the module finds but the CPU lacks, fails them.
#ifndef TARNWICK_TESTS_THIS_CPU_H
#define TARNWICK_TESTS_THIS_CPU_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "support/cpu_models.h"
#include "support/engines.h"
#include "support/process.h"

#if defined(__powerpc64__) && defined(__linux__)
#include <asm/cputable.h>
#include <sys/auxv.h>
#endif

namespace testing_support {

struct cpu_expectation {
  std::string source;                // where it was read: a qemu CPU model, /proc/cpuinfo
  std::string problem;               // why there is none; empty where there is
  std::vector<std::string> engines;  // the table's engines this CPU runs, in the table's order
  std::string chosen;                // the engine the module must choose
  std::string clear;                 // the clearing routine it must choose
  std::size_t width = 0;             // vector register bytes as vector_registers.h stores them
};

// The build's architecture, as the model table names it.
inline const char* build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__i386__)
  return "i386";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
  return "armhf";
#elif defined(__arm__)
  return "armel";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  return "ppc64el";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__s390x__)
  return "s390x";
#else
  return "other";
#endif
}

inline std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

inline bool has(const std::vector<std::string>& words, const std::string& w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// The -cpu argument of the emulator words: the qemu CPU model's name, and
// its feature switches after commas ("Haswell,xsave=off"); "" where they
// name none.
inline std::string emulated_cpu(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "-cpu") return words[i + 1];
  return "";
}

inline std::vector<std::string> comma_separated(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(text.substr(start, comma - start));
  parts.push_back(text.substr(start));
  return parts;
}

// The row of kCpuModels for this architecture that a -cpu argument runs:
// of the rows of its model's name whose switches it all gives, the one
// that names the most ("Haswell,xsave=off" before "Haswell"; the switches
// a row leaves out only quieten qemu).  nullptr where there is none.
inline const cpu_model* model_row(const std::string& arch, const std::string& cpu) {
  const std::vector<std::string> given = comma_separated(cpu);
  const cpu_model* best = nullptr;
  std::size_t best_switches = 0;
  for (const cpu_model& m : kCpuModels) {
    const std::vector<std::string> row = comma_separated(m.model);
    if (arch != m.arch || row[0] != given[0]) continue;
    if (!std::all_of(row.begin() + 1, row.end(),
                     [&](const std::string& s) { return has(given, s); }))
      continue;
    if (best == nullptr || row.size() - 1 > best_switches) {
      best = &m;
      best_switches = row.size() - 1;
    }
  }
  return best;
}

// The kernel's feature flags of the first processor in /proc/cpuinfo (the
// "flags" line on x86, "Features" on ARM, "features" on s390x); false
// where there is no such line.
inline bool cpuinfo_flags(std::vector<std::string>& flags) {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::vector<std::string> key = words_of(line.substr(0, colon));
    if (key.size() == 1 && (key[0] == "flags" || key[0] == "Features" || key[0] == "features")) {
      flags = words_of(line.substr(colon + 1));
      return true;
    }
  }
  return false;
}

// POWER's capability words as flags, in the names that the C library's
// program loader gives their bits (LD_SHOW_AUXV=1), from the kernel
// header's bits: false elsewhere.
inline bool hwcap_flags([[maybe_unused]] std::vector<std::string>& flags) {
#if defined(__powerpc64__) && defined(__linux__)
  const unsigned long hwcap = ::getauxval(AT_HWCAP), hwcap2 = ::getauxval(AT_HWCAP2);
  if (hwcap & PPC_FEATURE_HAS_ALTIVEC) flags.emplace_back("altivec");
  if (hwcap & PPC_FEATURE_HAS_VSX) flags.emplace_back("vsx");
  if (hwcap2 & PPC_FEATURE2_VEC_CRYPTO) flags.emplace_back("vcrypto");
  return true;
#else
  return false;
#endif
}

// What an engine needs, in the kernel's names of the flags; false for an
// engine this reading does not know.
inline bool engine_flags(const std::string& engine, std::vector<std::string>& needs) {
  struct row {
    const char* engine;
    const char* flags;
  };
  static const row kNeeds[] = {
      {"portable", ""},
      {"x86_sha", "sha_ni ssse3 sse4_1"},
      {"x86_avx2", "avx avx2 bmi1 bmi2"},
      {"arm_sha2", "sha2"},
      {"ppc_vcrypto", "altivec vsx vcrypto"},
  };
  for (const row& r : kNeeds) {
    if (engine == r.engine) {
      needs = words_of(r.flags);
      return true;
    }
  }
  return false;
}

inline cpu_expectation read_this_cpu() {
  cpu_expectation cpu;
  const std::vector<std::string> emulator = emulator_words();
  const std::string arch = build_architecture();
  if (!emulator.empty()) {
    const std::string model = emulated_cpu(emulator);
    cpu.source = emulator[0];
    if (model.empty()) {
      cpu.source.append(" with its default CPU");
    } else {
      cpu.source.append(" -cpu ").append(model);
    }
    if (const cpu_model* m = model_row(arch, model)) {
      cpu.source.append(" (").append(m->kind).append(")");
      for (const auto& name : words_of(m->engines)) cpu.engines.push_back(name);
      cpu.chosen = m->chosen;
      cpu.clear = m->clear;
      cpu.width = m->width;
      return cpu;
    }
    cpu.problem.append("no row for ").append(arch).append(" under ").append(cpu.source);
    cpu.problem.append(" in tests/support/cpu_models.h: add what that model calls for");
    return cpu;
  }

  cpu.source = "/proc/cpuinfo";
  std::vector<std::string> flags;
  if (hwcap_flags(flags)) {
    cpu.source = "AT_HWCAP and AT_HWCAP2";
  } else if (!cpuinfo_flags(flags) && arch != "riscv64") {
    // RISC-V kernels list no flags there, nor does the table have an
    // engine for riscv64 that needs any.
    cpu.problem = "no feature flags in /proc/cpuinfo";
    return cpu;
  }
  int best = 0;
  for (const sealsum::engine& e : sealsum::kEngines) {
    std::vector<std::string> needs;
    if (!engine_flags(e.name, needs)) {
      cpu.problem.append("tests/support/this_cpu.h does not know the flags engine ");
      cpu.problem.append(e.name).append(" needs: add them");
      return cpu;
    }
    if (!std::all_of(needs.begin(), needs.end(),
                     [&](const std::string& f) { return has(flags, f); }))
      continue;
    cpu.engines.push_back(e.name);
    // The table's order of speed, among the engines this CPU runs.
    if (e.speed > best) {
      best = e.speed;
      cpu.chosen = e.name;
    }
  }
  const bool sse = has(flags, "sse"), avx = has(flags, "avx"), avx512f = has(flags, "avx512f");
  if (arch == "x86_64") {
    cpu.clear = avx512f ? (has(flags, "avx512vl") ? "avx512vl" : "avx512f")
                : avx   ? "avx"
                : sse   ? "sse"
                        : "nothing";
  } else if (arch == "i386") {
    // Eight vector registers, which VZEROALL clears whole in every width.
    cpu.clear = avx ? "avx" : sse ? "sse" : "nothing";
  } else if (arch == "aarch64") {
    cpu.clear = "neon";
  } else if (arch == "armhf") {
    cpu.clear = has(flags, "neon") && has(flags, "vfpd32") ? "neon32" : "vfp";
  } else if (arch == "ppc64el") {
    cpu.clear = "vsx";
  } else if (arch == "riscv64") {
    cpu.clear = "rv64";
  } else if (arch == "s390x") {
    cpu.clear = has(flags, "vx") ? "vx" : "fpr";
  } else {
    cpu.clear = "nothing";
  }
  if (arch == "x86_64" || arch == "i386") {
    cpu.width = avx512f ? 64 : avx ? 32 : sse ? 16 : 0;
  } else if (arch == "aarch64" || arch == "ppc64el") {
    cpu.width = 16;
  } else if (arch == "s390x") {
    cpu.width = has(flags, "vx") ? 16 : 8;
  }
  return cpu;
}

// Read once per test program.
inline const cpu_expectation& this_cpu() {
  static const cpu_expectation cpu = read_this_cpu();
  return cpu;
}

inline std::string names_of(const std::vector<sealsum::engine>& engines) {
  std::string out;
  for (const auto& e : engines) out.append(out.empty() ? "" : " ").append(e.name);
  return out;
}

// The engines the agreement tests force: the table's rows this CPU runs by
// the reading above, in the table's order.  The calling test fails where
// the module's own detection (runnable_engines) finds others, or where
// there is no reading.
inline std::vector<sealsum::engine> engines_to_test() {
  const cpu_expectation& cpu = this_cpu();
  if (!cpu.problem.empty()) {
    ADD_FAILURE() << cpu.problem;
    return runnable_engines();
  }
  std::vector<sealsum::engine> engines;
  for (const sealsum::engine& e : sealsum::kEngines)
    if (has(cpu.engines, e.name)) engines.push_back(e);
  const std::string found = names_of(runnable_engines()), want = names_of(engines);
  if (found != want)
    ADD_FAILURE() << "the module finds the engines [" << found << "] where " << cpu.source
                  << " has [" << want << "]";
  return engines;
}

}  // namespace testing_support

#endif
