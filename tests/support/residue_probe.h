// Runs digest_residue_probe (tests/digest_residue_probe.cpp) for the
// residue tests: one keyed call as the first of a fresh process, for every
// case of a table, and what the call left behind searched for key-derived
// words.
#ifndef TARNWICK_TESTS_RESIDUE_PROBE_H
#define TARNWICK_TESTS_RESIDUE_PROBE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/key_words.h"
#include "support/process.h"
#include "support/this_cpu.h"

namespace testing_support {

// The probe linked against the static library and against a shared build
// of the module, both without -z now: the program's first call of each
// library function runs the dynamic linker's lazy-binding entry.
struct probe_link {
  const char* name;
  const char* path;
  const char* library_dir;  // the folder of the shared library it needs, or ""
};
inline const probe_link kProbeLinks[] = {
    {"static library", DIGEST_PROBE_STATIC_PATH, ""},
    {"shared library", DIGEST_PROBE_SHARED_PATH, DIGEST_PROBE_LIBRARY_DIR},
};

// Runs the probe with args.  The loader finds the shared build of the
// module through LD_LIBRARY_PATH, which names its folder: a build without
// the build tree's run paths (CMAKE_SKIP_BUILD_RPATH, as Nix builds) gives
// the probe none.
inline run_result run_probe(const probe_link& link, const std::vector<std::string>& args) {
  run_options options;
  if (*link.library_dir != '\0') {
    std::string path = std::string("LD_LIBRARY_PATH=") + link.library_dir;
    const char* inherited = std::getenv("LD_LIBRARY_PATH");
    if (inherited != nullptr && *inherited != '\0') path.append(":").append(inherited);
    options.env.push_back(path);
  }
  return run(link.path, args, options);
}

// The keyed calls, by the probe's names for them and their own.
struct probe_call {
  const char* arg;
  const char* name;
};
inline const probe_call kProbeCalls[] = {
    {"new", "_tarn_sealsum_new"},
    {"finalize", "_tarn_sealsum_finalize"},
    {"file", "_tarn_sealsum_file"},
};

// A key shorter than a block, one that fills it, one hashed first.
inline const std::size_t kProbeKeyLengths[] = {20, 64, 100};

// Runs every case with the probe in mode ("registers" or "stack") and
// expects a probe that ran to the end with an image of image_size bytes
// (0: any) holding no key-derived word.
inline void expect_no_residue_after_first_calls(const char* mode, std::size_t image_size) {
  temp_dir dir;
  const std::string path = dir.file("message");
  write_file(path, patterned(100, 7));
  const auto engines = engines_to_test();
  for (const auto& link : kProbeLinks) {
    for (const auto& e : engines) {
      for (const auto& c : kProbeCalls) {
        for (std::size_t len : kProbeKeyLengths) {
          SCOPED_TRACE(std::string(link.name) + ", " + e.name + " engine, " + c.name + ", key of " +
                       std::to_string(len) + " bytes");
          std::vector<std::string> args = {mode, e.name, c.arg, std::to_string(len)};
          if (std::string(c.arg) == "file") args.push_back(path);
          const run_result r = run_probe(link, args);
          ASSERT_EQ(r.status, 0) << r.err;
          if (image_size != 0) {
            ASSERT_EQ(r.out.size(), image_size);
          }
          const std::string found =
              found_in_bytes(r.out, key_words(patterned(len, static_cast<unsigned>(len))));
          EXPECT_TRUE(found.empty()) << "key-derived words left behind:" << found;
        }
      }
    }
  }
}

}  // namespace testing_support

#endif
