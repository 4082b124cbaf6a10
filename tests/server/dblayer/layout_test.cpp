// The shape of the library as a whole: dependencies point one way (the
// library includes the platform's public headers, never the reverse; a
// subsystem reaches another only through that subsystem's one header,
// db_<subsystem>.h; the shared records below them include no subsystem; the
// floor, access/, includes no other subsystem), and no weak symbol of the
// project's own code is left, in the sources or in the built libqeldb.so.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = QEL_SOURCE_DIR;

bool S_is_source(const fs::path &p) {
  std::string e = p.extension().string();
  return e == ".h" || e == ".cpp" || e == ".hpp" || e == ".c";
}

std::vector<fs::path> S_sources(const fs::path &dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && S_is_source(e.path())) out.push_back(e.path());
  return out;
}

std::vector<std::string> S_includes(const fs::path &file) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, kInclude))
      out.push_back(fs::path(m[1].str()).filename().string());
  return out;
}

// The path of a file relative to the root, with forward slashes.
std::string S_rel(const fs::path &p) { return fs::relative(p, kRoot).generic_string(); }

// Every header of a tree by its file name.
std::map<std::string, std::vector<std::string>> S_headers(const fs::path &dir) {
  std::map<std::string, std::vector<std::string>> out;
  for (const fs::path &p : S_sources(dir))
    if (p.extension() == ".h" || p.extension() == ".hpp")
      out[p.filename().string()].push_back(S_rel(p));
  return out;
}

// "server/dblayer/<part>/..." -> part ("include", a subsystem, "standins").
std::string S_library_part(const std::string &rel) {
  const std::string prefix = "server/dblayer/";
  if (rel.rfind(prefix, 0) != 0) return "";
  std::string rest = rel.substr(prefix.size());
  size_t slash = rest.find('/');
  return slash == std::string::npos ? "" : rest.substr(0, slash);
}

std::string S_join(const std::vector<std::string> &lines) {
  std::string out;
  for (const auto &l : lines) out += "\n  " + l;
  return out;
}

TEST(Layout, ThePlatformNeverIncludesTheLibrary) {
  auto library = S_headers(kRoot / "server/dblayer");
  auto platform = S_headers(kRoot / "platform");
  std::vector<std::string> bad;
  for (const fs::path &file : S_sources(kRoot / "platform"))
    for (const std::string &inc : S_includes(file))
      if (library.count(inc) && !platform.count(inc)) bad.push_back(S_rel(file) + " -> " + inc);
  EXPECT_TRUE(bad.empty()) << S_join(bad);
}

TEST(Layout, TheLibraryIncludesOnlyThePlatformsPublicHeaders) {
  auto library = S_headers(kRoot / "server/dblayer");
  auto platform = S_headers(kRoot / "platform");
  auto tests = S_headers(kRoot / "tests");
  std::vector<std::string> bad;
  for (const fs::path &file : S_sources(kRoot / "server/dblayer")) {
    for (const std::string &inc : S_includes(file)) {
      if (library.count(inc)) continue;
      if (tests.count(inc)) {
        bad.push_back(S_rel(file) + " -> " + inc + " (a test header)");
        continue;
      }
      auto it = platform.find(inc);
      if (it == platform.end()) continue;
      bool is_public = false;
      for (const std::string &where : it->second)
        if (where.find("/include/") != std::string::npos) is_public = true;
      if (!is_public) bad.push_back(S_rel(file) + " -> " + it->second.front());
    }
  }
  EXPECT_TRUE(bad.empty()) << S_join(bad);
}

TEST(Layout, SubsystemsMeetOnlyThroughTheirDeclaredHeaders) {
  auto library = S_headers(kRoot / "server/dblayer");
  std::vector<std::string> bad;
  for (const fs::path &file : S_sources(kRoot / "server/dblayer")) {
    std::string from = S_library_part(S_rel(file));
    if (from.empty()) continue;
    for (const std::string &inc : S_includes(file)) {
      auto it = library.find(inc);
      if (it == library.end()) continue;
      ASSERT_EQ(it->second.size(), 1u) << inc << " exists twice:" << S_join(it->second);
      std::string to = S_library_part(it->second.front());
      if (to == from || to == "include") continue;
      if (from == "include") {
        bad.push_back(S_rel(file) + " -> " + it->second.front() +
                      " (shared records include no subsystem)");
        continue;
      }
      // Each subsystem has one header of its operations, named after it.
      if (to == "standins" || inc != "db_" + to + ".h")
        bad.push_back(S_rel(file) + " -> " + it->second.front());
    }
  }
  EXPECT_TRUE(bad.empty()) << S_join(bad);
}

// The floor includes the platform, the shared records and its own headers
// only: a call above it is turned around (a release slot, a pointer the
// higher subsystem sets) or its service moves up.
TEST(Layout, TheFloorIncludesNoSubsystemAboveIt) {
  auto library = S_headers(kRoot / "server/dblayer");
  std::vector<std::string> bad;
  for (const fs::path &file : S_sources(kRoot / "server/dblayer/access")) {
    for (const std::string &inc : S_includes(file)) {
      auto it = library.find(inc);
      if (it == library.end()) continue;
      std::string to = S_library_part(it->second.front());
      if (to != "access" && to != "include")
        bad.push_back(S_rel(file) + " -> " + it->second.front());
    }
  }
  EXPECT_TRUE(bad.empty()) << S_join(bad);
}

// The symbols an archive defines and those it leaves undefined (nm).
void S_archive_symbols(const std::string &archive, std::set<std::string> *defined,
                       std::set<std::string> *undefined) {
  std::string cmd = "nm '" + archive + "' 2>/dev/null";
  FILE *pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  while (fgets(buf, sizeof buf, pipe)) {
    char a[4000] = {}, b[4000] = {}, c[4000] = {};
    int n = sscanf(buf, "%3999s %3999s %3999s", a, b, c);
    if (n == 2 && std::string(a) == "U") {
      if (undefined) undefined->insert(b);
    } else if (n == 3 && std::string(b) != "U" && std::string(b) != "w" && std::string(b) != "v") {
      defined->insert(c);
    }
  }
  ASSERT_EQ(pclose(pipe), 0) << cmd;
}

// The floor links with the platform and the shared records alone: nothing
// it leaves undefined is defined by a subsystem above it.
TEST(Layout, TheFloorLinksWithoutTheSubsystemsAboveIt) {
  std::set<std::string> floor_defined, floor_undefined, upper_defined;
  S_archive_symbols(QEL_FLOOR_ARCHIVE, &floor_defined, &floor_undefined);
  ASSERT_FALSE(floor_defined.empty()) << QEL_FLOOR_ARCHIVE;
  std::string upper = QEL_UPPER_ARCHIVES;
  for (size_t at = 0; at <= upper.size();) {
    size_t bar = upper.find('|', at);
    if (bar == std::string::npos) bar = upper.size();
    if (bar > at) S_archive_symbols(upper.substr(at, bar - at), &upper_defined, nullptr);
    at = bar + 1;
  }
  ASSERT_FALSE(upper_defined.empty());
  std::vector<std::string> bad;
  for (const std::string &name : floor_undefined)
    if (!floor_defined.count(name) && upper_defined.count(name)) bad.push_back(name);
  EXPECT_TRUE(bad.empty()) << S_join(bad);
}

TEST(Layout, NoWeakDefinitionInTheSources) {
  static const std::regex kWeak(R"(__attribute__\s*\(\(\s*weak|#\s*pragma\s+weak)");
  std::vector<std::string> bad;
  for (const char *dir : {"server", "platform"})
    for (const fs::path &file : S_sources(kRoot / dir)) {
      std::ifstream in(file);
      std::string line;
      for (int n = 1; std::getline(in, line); n++)
        if (std::regex_search(line, kWeak)) bad.push_back(S_rel(file) + ":" + std::to_string(n));
    }
  EXPECT_TRUE(bad.empty()) << S_join(bad);
}

TEST(Layout, NoWeakSymbolOfTheProjectInTheSharedLibrary) {
  // C-linkage symbols are the project's own; the weak symbols with C++ names
  // are the compiler's inline and template instances.
  std::string cmd = std::string("nm --defined-only '") + QEL_DBLAYER_LIBRARY + "'";
  FILE *pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  int symbols = 0;
  std::vector<std::string> weak;
  while (fgets(buf, sizeof buf, pipe)) {
    char type = 0;
    char name[4000] = {};
    if (sscanf(buf, "%*s %c %3999s", &type, name) != 2) continue;
    symbols++;
    std::string n(name);
    if ((type == 'W' || type == 'V' || type == 'w' || type == 'v') && n.rfind("_Z", 0) != 0)
      weak.push_back(n);
  }
  ASSERT_EQ(pclose(pipe), 0) << cmd;
  ASSERT_GT(symbols, 0) << "no symbols read from " << QEL_DBLAYER_LIBRARY;
  EXPECT_TRUE(weak.empty()) << S_join(weak);
}

}  // namespace
