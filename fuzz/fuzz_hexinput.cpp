// The hex-dump reader of treelens against a reference decoding: the bytes
// it delivers, one at a time and in bulk, and the message it reports.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture.h"
#include "fuzz_target.h"
#include "hex_reference.h"
#include "treelens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const hex_decoding want = decode_hex_reference(data, size);
  treelens::assume_hex = 1;
  std::string text(reinterpret_cast<const char*>(data), size);

  for (int bulk = 0; bulk < 2; ++bulk) {
    std::string got, message;
    fd_capture err(2);
    std::FILE* fp = ::fmemopen(text.empty() ? nullptr : text.data(), text.size(), "rb");
    if (fp == nullptr) std::abort();
    if (bulk) {
      const unsigned char* p;
      std::size_t n;
      while ((n = treelens::my_getbuf(fp, &p)) != 0)
        got.append(reinterpret_cast<const char*>(p), n);
    } else {
      int b;
      while ((b = treelens::my_getc(fp)) >= 0) got += static_cast<char>(b);
    }
    std::fclose(fp);
    message = err.text();
    if (got != want.bytes || message != want.message) std::abort();
  }
  return 0;
}
