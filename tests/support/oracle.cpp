#include "oracle.h"

#include <cstdint>
#include <cstdio>

#include "process.h"

namespace testing_support {
namespace {

// Records of an 8-byte big-endian length and the bytes: the key first,
// then each message.
constexpr char kScript[] =
    "import hashlib, hmac, struct, sys\n"
    "d = open(sys.argv[1], 'rb').read()\n"
    "pos = 0\n"
    "def record():\n"
    "    global pos\n"
    "    (n,) = struct.unpack('>Q', d[pos:pos + 8])\n"
    "    pos += 8 + n\n"
    "    return d[pos - n:pos]\n"
    "key = record()\n"
    "while pos < len(d):\n"
    "    print(hmac.new(key, record(), hashlib.sha256).hexdigest())\n";

void put_record(std::string& out, const std::string& bytes) {
  const auto n = static_cast<std::uint64_t>(bytes.size());
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
  out += bytes;
}

}  // namespace

std::optional<std::vector<std::string>> oracle_hmac_hex(const std::string& key,
                                                        const std::vector<std::string>& messages) {
  temp_dir dir;
  std::string records;
  put_record(records, key);
  for (const auto& m : messages) put_record(records, m);
  write_file(dir.file("records"), records);
  write_file(dir.file("oracle.py"), kScript);

  // Started directly, not through run(): the oracle is a host program and
  // never goes under the wrapper that the programs under test may get.
  const std::string command =
      "python3 '" + dir.file("oracle.py") + "' '" + dir.file("records") + "' 2>/dev/null";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string text;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) text.append(chunk, n);
  if (::pclose(p) != 0) return std::nullopt;

  std::vector<std::string> digests;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    digests.push_back(text.substr(at, nl - at));
  if (digests.size() != messages.size()) return std::nullopt;
  return digests;
}

}  // namespace testing_support
