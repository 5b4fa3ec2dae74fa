// A plain reference decoding of treelens's hex-dump input, written from the
// rules for the fuzz targets to compare against: pairs of hex digits, with
// blank, tab, line feed and carriage return skipped between and inside
// pairs; anything else ends the input with one of three messages.
#ifndef TARNWICK_FUZZ_HEX_REFERENCE_H
#define TARNWICK_FUZZ_HEX_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>

struct hex_decoding {
  std::string bytes;
  std::string message;  // what goes to standard error
};

inline hex_decoding decode_hex_reference(const std::uint8_t* data, std::size_t size) {
  hex_decoding d;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r'))
      ++i;
  };
  auto value = [](int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (;;) {
    skip();
    if (i == size) return d;
    const int high = value(data[i++]);
    if (high < 0) {
      d.message = "treelens: non hex-digit encountered\n\n";
      return d;
    }
    skip();
    if (i == size) {
      d.message = "treelens: error reading second hex nibble\n\n";
      return d;
    }
    const int low = value(data[i++]);
    if (low < 0) {
      d.message = "treelens: second hex nibble is not a hex-digit\n\n";
      return d;
    }
    d.bytes += static_cast<char>(high * 16 + low);
  }
}

#endif
