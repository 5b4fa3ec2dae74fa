/*
 * Runs a callable in a forked child and returns its status with the output and error text, caught
 * in temporary files.
 */
#include "child.h"

#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
namespace {

std::string drain(std::FILE* f) {
  // The child's writes moved the shared file offset to the end.
  std::rewind(f);
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(::fileno(f), buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

}  // namespace

captured in_child(const std::function<void()>& body) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // Text still buffered here would otherwise be written again by the child.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    body();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  captured c;
  // Death by signal gives 128 plus its number: SIGABRT (6) gives 134.
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  c.out = drain(out);
  c.err = drain(err);
  std::fclose(out);
  std::fclose(err);
  return c;
}

}  // namespace testing_support
