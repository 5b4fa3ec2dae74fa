// Runs a piece of the test in a fresh child process, with its standard
// output and standard error captured.  For code whose state lives for the
// whole run of a program, such as treelens's display.
#ifndef TARNWICK_TESTS_CHILD_H
#define TARNWICK_TESTS_CHILD_H

#include <functional>
#include <string>

namespace testing_support {

struct captured {
  std::string out;
  std::string err;
  int status = -1;  // the child's exit status
};

// body runs in the child; the child then exits with status 0.
captured in_child(const std::function<void()>& body);

}  // namespace testing_support

#endif
