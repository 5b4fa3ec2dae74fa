// The documents that list the engines list exactly those of the engine
// table that the choice may take, fastest first, for every Debian
// architecture: sealsum(1) ENGINES, tarn_sealsum(3) Engines and
// README.md's "### Engines".  Each entry gives the engine's name and then,
// up to a colon, the Debian architectures it is built for ("every
// architecture" for all).  This build's own table is compiled in; every
// architecture's, this one's included, is read from engine.h as the build
// preprocessed it under that architecture's predefined macros
// (tests/engine_tables), so that one build checks all eight lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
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

// The rows of an engine table as the documents see them.
struct row {
  std::string name;
  int speed;
};

// The names of the engines that the choice may take, fastest first.
std::vector<std::string> chosen_engines(std::vector<row> rows) {
  std::erase_if(rows, [](const row& r) { return r.speed <= 0; });
  std::stable_sort(rows.begin(), rows.end(),
                   [](const row& a, const row& b) { return a.speed > b.speed; });
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  return names;
}

// This build's table, as compiled.
std::vector<row> compiled_rows() {
  std::vector<row> rows;
  for (const sealsum::engine& e : sealsum::kEngines) rows.push_back({e.name, e.speed});
  return rows;
}

// The rows of kEngines in engine.h preprocessed for one architecture: each
// brace-enclosed row of the array's initialiser with its ".name" string
// and its ".speed" number.  Anything else found there is an error.
std::vector<row> preprocessed_rows(const std::string& text, std::string& error) {
  std::vector<row> rows;
  const auto table = text.find("kEngines[]");
  const auto open = text.find('{', table);
  if (table == std::string::npos || open == std::string::npos) {
    error = "no kEngines[] = {...} found";
    return rows;
  }
  const std::regex name_re(R"re(\.name\s*=\s*"([^"]*)")re");
  const std::regex speed_re(R"re(\.speed\s*=\s*(-?[0-9]+)\s*[,}])re");
  int depth = 0;
  std::size_t row_start = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = text.find('"', i + 1);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '{' && ++depth == 2) row_start = i;
    if (c != '}') continue;
    if (--depth == 0) return rows;
    if (depth != 1) continue;
    const std::string body = text.substr(row_start, i + 1 - row_start);
    std::smatch name;
    std::smatch speed;
    if (!std::regex_search(body, name, name_re) || !std::regex_search(body, speed, speed_re)) {
      error = "a row without a .name string and a .speed number: " + body;
      return {};
    }
    rows.push_back({name[1], std::stoi(speed[1])});
  }
  error = "kEngines' initialiser does not end";
  return {};
}

// One architecture's table, preprocessed by the build (tests/CMakeLists.txt).
std::vector<row> architecture_rows(const std::string& arch, std::string& error) {
  const std::string path = std::string(TARNWICK_ENGINE_TABLES) + "/" + arch + ".ii";
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto rows = preprocessed_rows(text.str(), error);
  if (error.empty() && rows.empty()) error = "no rows in " + path;
  return rows;
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

std::string joined(const std::vector<row>& rows) {
  std::string s;
  for (const auto& r : rows) s += (s.empty() ? "" : " ") + r.name + "/" + std::to_string(r.speed);
  return s;
}

struct doc_case {
  const char* name;
  std::vector<entry> entries;
};

std::vector<doc_case> engine_docs() {
  const std::string src = TARNWICK_SOURCE_DIR;
  return {
      {"doc/sealsum.1, ENGINES", man_entries(read_lines(src + "/doc/sealsum.1"), ".SH ENGINES")},
      {"doc/tarn_sealsum.3, Engines",
       man_entries(read_lines(src + "/doc/tarn_sealsum.3"), ".SS Engines")},
      {"README.md, Engines", markdown_entries(read_lines(src + "/README.md"), "### Engines")},
  };
}

// Each document lists for arch exactly the engines want, in that order.
void expect_listed(const std::vector<doc_case>& docs, const std::string& arch,
                   const std::vector<std::string>& want) {
  for (const auto& d : docs) {
    SCOPED_TRACE(d.name);
    EXPECT_FALSE(d.entries.empty()) << "no engine list found";
    std::vector<std::string> listed;
    for (const auto& e : d.entries) {
      const auto arches = arches_of(e);
      EXPECT_FALSE(arches.empty()) << e.name << " names no Debian architecture before a colon";
      if (std::find(arches.begin(), arches.end(), arch) != arches.end()) listed.push_back(e.name);
    }
    EXPECT_EQ(joined(listed), joined(want))
        << "the engines listed for " << arch << ", fastest first, against the table's";
  }
}

TEST(EngineDocs, ListThisBuildsEngines) {
  ASSERT_STRNE(kArch, "") << "no Debian architecture known for this build";
  expect_listed(engine_docs(), kArch, chosen_engines(compiled_rows()));
}

// The tables read for the other architectures are right only if the one
// read for this build's is the one compiled in: the same rows in the same
// order.  Each architecture's own build checks its macros so.
TEST(EngineDocs, PreprocessedTableIsThisBuilds) {
  ASSERT_STRNE(kArch, "") << "no Debian architecture known for this build";
  std::string error;
  const auto rows = architecture_rows(kArch, error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(joined(rows), joined(compiled_rows()))
      << "engine.h preprocessed under tests/engine_tables/" << kArch
      << ".macros against the table compiled here: a row's guard tests a macro missing there "
         "(tests/engine_tables/refresh.sh)";
}

TEST(EngineDocs, ListEveryArchitecturesEngines) {
  const auto docs = engine_docs();
  for (const auto& arch : kDebianArches) {
    SCOPED_TRACE(arch);
    std::string error;
    const auto rows = architecture_rows(arch, error);
    EXPECT_EQ(error, "");
    if (!error.empty()) continue;
    expect_listed(docs, arch, chosen_engines(rows));
  }
}

}  // namespace
