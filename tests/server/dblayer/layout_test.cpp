// The shape of the library as a whole: the library includes the platform's
// public headers, never the reverse; a subsystem reaches another only through
// that subsystem's one header, db_<subsystem>.h; the shared records below
// them include no subsystem; each subsystem reaches only the subsystems its
// row of the table below names, by its includes and by the symbols its
// archive needs; the floor, access/, reaches none and the instance
// subsystem only the floor. Above them the rows are not one direction:
// subsystems that serve each other name each other, so the table holds
// cycles (the twelve subsystems above the instance all reach one another
// through its edges), and what it enforces is that no edge outside it
// appears. No weak symbol of the project's own code is left, in the sources
// or in the built libqeldb.so.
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

// "server/dblayer/<part>/..." -> part ("include" or a subsystem).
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
      if (inc != "db_" + to + ".h") bad.push_back(S_rel(file) + " -> " + it->second.front());
    }
  }
  EXPECT_TRUE(bad.empty()) << S_join(bad);
}

// Which subsystems each subsystem may reach (the README's table); an edge
// not listed fails. The floor reaches none, the instance subsystem only
// the floor, and the registry not the layers: where they need such a
// subsystem's work, the call is turned around (a release or service slot, a record of services or a
// pointer the higher subsystem fills when the library is loaded), or the operation lives below its
// callers.
const std::map<std::string, std::set<std::string>> kMayCall = {
    {"access", {}},
    {"instance", {"access"}},
    {"layers",
     {"access", "instance", "registry", "geometry", "query", "versioning", "shared_state", "xml",
      "raster"}},
    {"registry",
     {"access", "instance", "geometry", "write", "shared_state", "xml", "raster", "archive"}},
    {"geometry", {"access", "instance", "layers", "registry", "query", "write", "shared_state"}},
    {"query",
     {"access", "instance", "layers", "registry", "geometry", "write", "versioning", "logfile",
      "xml", "raster", "archive"}},
    {"write",
     {"access", "instance", "layers", "registry", "geometry", "query", "versioning", "logfile",
      "xml", "raster", "archive"}},
    {"versioning",
     {"access", "instance", "layers", "registry", "geometry", "query", "shared_state", "logfile",
      "xml", "raster", "archive", "setup"}},
    {"shared_state",
     {"access", "instance", "layers", "registry", "versioning", "xml", "raster", "archive",
      "setup"}},
    {"logfile", {"access", "instance", "layers", "registry"}},
    {"xml", {"access", "instance", "layers", "registry", "shared_state", "logfile", "raster"}},
    {"raster",
     {"access", "instance", "layers", "registry", "query", "versioning", "shared_state",
      "logfile"}},
    {"archive",
     {"access", "instance", "layers", "registry", "geometry", "query", "versioning", "shared_state",
      "xml", "raster"}},
    {"setup",
     {"access", "instance", "layers", "registry", "geometry", "versioning", "shared_state",
      "logfile", "xml", "raster"}},
};

// An edge from one subsystem to another, as the direction table judges it.
bool S_may_call(const std::string &from, const std::string &to) {
  auto it = kMayCall.find(from);
  return it != kMayCall.end() && it->second.count(to);
}

TEST(Layout, TheDirectionTableNamesEverySubsystemFolder) {
  std::vector<std::string> bad;
  for (const auto &e : fs::directory_iterator(kRoot / "server/dblayer")) {
    std::string name = e.path().filename().string();
    if (e.is_directory() && name != "include" && fs::exists(e.path() / ("db_" + name + ".h")) &&
        !kMayCall.count(name))
      bad.push_back(name);
  }
  EXPECT_TRUE(bad.empty()) << S_join(bad);
}

// A subsystem includes the headers of the subsystems it may call only; the
// floor includes the platform, the shared records and its own headers.
TEST(Layout, EachSubsystemIncludesOnlyWhatItMayCall) {
  auto library = S_headers(kRoot / "server/dblayer");
  std::vector<std::string> bad;
  for (const fs::path &file : S_sources(kRoot / "server/dblayer")) {
    std::string from = S_library_part(S_rel(file));
    if (!kMayCall.count(from)) continue;
    for (const std::string &inc : S_includes(file)) {
      auto it = library.find(inc);
      if (it == library.end()) continue;
      std::string to = S_library_part(it->second.front());
      if (to != from && to != "include" && !S_may_call(from, to))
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
      undefined->insert(b);
    } else if (n == 3 && std::string(b) != "U" && std::string(b) != "w" && std::string(b) != "v") {
      defined->insert(c);
    }
  }
  ASSERT_EQ(pclose(pipe), 0) << cmd;
}

struct ArchiveSymbols {
  std::set<std::string> defined, undefined;
};

// Each subsystem's archive (QEL_SUBSYSTEM_ARCHIVES: name=path|name=path...).
std::map<std::string, ArchiveSymbols> S_subsystem_archives() {
  std::map<std::string, ArchiveSymbols> out;
  std::string list = QEL_SUBSYSTEM_ARCHIVES;
  for (size_t at = 0; at <= list.size();) {
    size_t bar = list.find('|', at);
    if (bar == std::string::npos) bar = list.size();
    std::string item = list.substr(at, bar - at);
    size_t eq = item.find('=');
    if (eq != std::string::npos) {
      ArchiveSymbols &a = out[item.substr(0, eq)];
      S_archive_symbols(item.substr(eq + 1), &a.defined, &a.undefined);
    }
    at = bar + 1;
  }
  return out;
}

// A subsystem links with the platform, the shared records and the
// subsystems it may call: nothing its archive leaves undefined is defined
// by the archive of a subsystem it may not call (the floor: by any other).
TEST(Layout, EachSubsystemLinksOnlyWithWhatItMayCall) {
  auto archives = S_subsystem_archives();
  ASSERT_TRUE(archives.count("access")) << QEL_SUBSYSTEM_ARCHIVES;
  ASSERT_FALSE(archives["access"].defined.empty());
  std::vector<std::string> bad;
  for (const auto &[from, symbols] : archives)
    for (const auto &[to, other] : archives) {
      if (to == from || S_may_call(from, to)) continue;
      for (const std::string &name : symbols.undefined)
        if (!symbols.defined.count(name) && other.defined.count(name))
          bad.push_back(from + " -> " + to + ": " + name);
    }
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
