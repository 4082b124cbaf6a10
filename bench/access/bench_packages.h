// Loading repository packages for the benchmarks that need the real ones:
// the package texts of the source's QELHOME tree (QEL_HOME_DIR, given by
// the target) run through a connection of the schema's owner, each
// granted to PUBLIC.
// Not here: the repository tables (bench_layer.h, each benchmark).
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_layer.h"

namespace bench {

// Loads each named package (its declarations, then its body) into conn's schema;
// false (the file or statement printed) on failure.
inline bool load_packages(DB_ConnectionRecord *conn, std::initializer_list<const char *> names) {
  for (const char *name : names) {
    for (const char *ending : {".sps", ".spb"}) {
      const std::string path = std::string(QEL_HOME_DIR) + "/lib/" + name + ending;
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      std::string body = text.str();
      if (body.empty()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
      }
      // The closing "/" of a script file is SQL*Plus's, not the unit's.
      size_t slash = body.rfind("\n/");
      if (slash != std::string::npos) body.resize(slash + 1);
      const std::u16string wide(body.begin(), body.end());  // the package files are ASCII
      if (!ddl(conn, wide)) return false;
    }
    const std::string grant = std::string("GRANT EXECUTE ON ") + name + " TO PUBLIC";
    if (!ddl(conn, std::u16string(grant.begin(), grant.end()))) return false;
  }
  return true;
}

}  // namespace bench
