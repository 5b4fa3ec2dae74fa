// Captures what the code under test writes to a standard descriptor, in
// memory, for fuzz targets: while a capture is active, the descriptor
// points at a memory file; when it ends, the descriptor points back where
// it was (libFuzzer reports through standard error).
#ifndef TARNWICK_FUZZ_CAPTURE_H
#define TARNWICK_FUZZ_CAPTURE_H

#include <string>

#include <sys/mman.h>
#include <unistd.h>

class fd_capture {
 public:
  explicit fd_capture(int fd) : fd_(fd), saved_(::dup(fd)) {
    static int memory[3] = {-1, -1, -1};
    if (memory[fd] < 0) memory[fd] = ::memfd_create("capture", 0);
    mem_ = memory[fd];
    (void)!::ftruncate(mem_, 0);
    ::lseek(mem_, 0, SEEK_SET);
    ::dup2(mem_, fd_);
  }
  ~fd_capture() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  fd_capture(const fd_capture&) = delete;
  fd_capture& operator=(const fd_capture&) = delete;

  // Everything written so far.
  std::string text() const {
    std::string s;
    const off_t size = ::lseek(mem_, 0, SEEK_CUR);
    s.resize(static_cast<std::size_t>(size));
    if (size > 0) (void)!::pread(mem_, s.data(), s.size(), 0);
    return s;
  }

 private:
  int fd_;
  int saved_;
  int mem_;
};

#endif
