// Where the tests find tests/data: the folder the build names
// (TEST_DATA_DIR), unless TARNWICK_TEST_DATA_DIR names another one, as the
// check that runs the suites without each folder of third-party data does.
// Tests of third-party data skip when their file is not there: a tree
// without it (a packager's, or one that removed it) still tests the
// project's own data.
#ifndef TARNWICK_TESTS_TEST_DATA_H
#define TARNWICK_TESTS_TEST_DATA_H

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support {

inline std::string test_data_dir() {
  const char* dir = std::getenv("TARNWICK_TEST_DATA_DIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string(TEST_DATA_DIR);
}

// The path of a file of tests/data, or "" when there is no such file.
inline std::string third_party_data(const std::string& name) {
  const std::string path = test_data_dir() + "/" + name;
  return std::filesystem::is_regular_file(path) ? path : std::string();
}

// Why a test of a missing file of third-party data skips.
inline std::string missing_data(const std::string& name) {
  return "third-party test data " + name + " is not in " + test_data_dir() +
         " (see tests/data/README.md)";
}

}  // namespace testing_support

#endif
