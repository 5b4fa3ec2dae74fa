// The documents that list the engines list exactly those of this build's
// engine table that the choice may take, fastest first: sealsum(1)
// ENGINES, tarn_sealsum(3) Engines and README.md's "### Engines".  Each
// entry gives the engine's name and then, up to a colon, the Debian
// architectures it is built for ("every architecture" for all); only the
// entries for this build's architecture are compared, so each build
// checks its own family (x86, ARM, the others).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "engine.h"

namespace {

// This build's Debian architecture.
#if defined(__x86_64__)
constexpr const char* kArch = "amd64";
#elif defined(__i386__)
constexpr const char* kArch = "i386";
#elif defined(__aarch64__)
constexpr const char* kArch = "arm64";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
constexpr const char* kArch = "armhf";
#elif defined(__arm__)
constexpr const char* kArch = "armel";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
constexpr const char* kArch = "ppc64el";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr const char* kArch = "riscv64";
#elif defined(__s390x__)
constexpr const char* kArch = "s390x";
#else
constexpr const char* kArch = "";
#endif

const std::vector<std::string> kDebianArches = {"amd64", "arm64",   "armel",   "armhf",
                                                "i386",  "ppc64el", "riscv64", "s390x"};

struct entry {
  std::string name;
  std::string text;  // what follows the name
};

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The .TP entries of a manual page's section or subsection whose heading
// line is heading: a line ".B name", then the entry's first line of text.
std::vector<entry> man_entries(const std::vector<std::string>& lines, const std::string& heading) {
  std::vector<entry> entries;
  auto at = std::find(lines.begin(), lines.end(), heading);
  if (at == lines.end()) return entries;
  for (++at; at != lines.end() && at->rfind(".SH", 0) != 0 && at->rfind(".SS", 0) != 0; ++at) {
    if (*at != ".TP" || at + 2 >= lines.end() || at[1].rfind(".B ", 0) != 0) continue;
    entries.push_back({at[1].substr(3), at[2]});
  }
  return entries;
}

// The list items "- `name`..." under a Markdown heading line.
std::vector<entry> markdown_entries(const std::vector<std::string>& lines,
                                    const std::string& heading) {
  std::vector<entry> entries;
  auto at = std::find(lines.begin(), lines.end(), heading);
  if (at == lines.end()) return entries;
  for (++at; at != lines.end() && at->rfind("#", 0) != 0; ++at) {
    if (at->rfind("- `", 0) != 0) continue;
    const auto end = at->find('`', 3);
    if (end == std::string::npos) continue;
    entries.push_back({at->substr(3, end - 3), at->substr(end + 1)});
  }
  return entries;
}

// The Debian architectures an entry names before its first colon.
std::vector<std::string> arches_of(const entry& e) {
  const std::string head = e.text.substr(0, e.text.find(':'));
  if (head.find("every architecture") != std::string::npos) return kDebianArches;
  std::vector<std::string> arches;
  std::string word;
  for (const char c : head + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      word += c;
      continue;
    }
    if (std::find(kDebianArches.begin(), kDebianArches.end(), word) != kDebianArches.end())
      arches.push_back(word);
    word.clear();
  }
  return arches;
}

// The names of the table's engines that the choice may take, fastest first.
std::vector<std::string> table_engines() {
  std::vector<const sealsum::engine*> rows;
  for (const sealsum::engine& e : sealsum::kEngines)
    if (e.speed > 0) rows.push_back(&e);
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->speed > b->speed; });
  std::vector<std::string> names;
  for (const auto* e : rows) names.emplace_back(e->name);
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

TEST(EngineDocs, ListThisBuildsEngines) {
  ASSERT_STRNE(kArch, "") << "no Debian architecture known for this build";
  const std::string src = TARNWICK_SOURCE_DIR;
  struct doc_case {
    const char* name;
    std::vector<entry> entries;
  };
  const doc_case docs[] = {
      {"doc/sealsum.1, ENGINES", man_entries(read_lines(src + "/doc/sealsum.1"), ".SH ENGINES")},
      {"doc/tarn_sealsum.3, Engines",
       man_entries(read_lines(src + "/doc/tarn_sealsum.3"), ".SS Engines")},
      {"README.md, Engines", markdown_entries(read_lines(src + "/README.md"), "### Engines")},
  };
  const std::string want = joined(table_engines());
  for (const auto& d : docs) {
    SCOPED_TRACE(d.name);
    EXPECT_FALSE(d.entries.empty()) << "no engine list found";
    std::vector<std::string> listed;
    for (const auto& e : d.entries) {
      const auto arches = arches_of(e);
      EXPECT_FALSE(arches.empty()) << e.name << " names no Debian architecture before a colon";
      if (std::find(arches.begin(), arches.end(), kArch) != arches.end()) listed.push_back(e.name);
    }
    EXPECT_EQ(joined(listed), want)
        << "the engines listed for " << kArch << ", fastest first, against the table's";
  }
}

}  // namespace
