// Connect-string resolution through the service map file named by
// QEL_OCI_SERVICES: lines "NAME = libpq conninfo", '#' comment lines, names
// compared without case, DEFAULT for the empty connect string. The test
// fixture's QEL_OCI_DATABASE replaces the database of every entry.
// Passwords never come from the map: a password keyword there is ignored.
#include "services.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace oci_pg {
namespace {

std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string upper_ascii(std::string s) {
  for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The map's entry for `name`, or false.
bool find_entry(const std::string &name, std::string &conninfo) {
  const char *path = std::getenv("QEL_OCI_SERVICES");
  if (!path || !*path) return false;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (upper_ascii(trim(t.substr(0, eq))) == name) {
      conninfo = trim(t.substr(eq + 1));
      return true;
    }
  }
  return false;
}

}  // namespace

bool resolve_service(const std::string &connect, Service &out) {
  std::string name = upper_ascii(trim(connect));
  if (name.empty()) name = "DEFAULT";
  std::string conninfo;
  if (!find_entry(name, conninfo)) {
    // host:port/SERVICE (easy connect): the service name decides.
    size_t slash = name.rfind('/');
    if (slash == std::string::npos || !find_entry(name.substr(slash + 1), conninfo)) return false;
    name = name.substr(slash + 1);
  }
  char *err = nullptr;
  PQconninfoOption *opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    if (err) PQfreemem(err);
    return false;
  }
  out = Service{};
  out.name = name;
  const char *override_db = std::getenv("QEL_OCI_DATABASE");
  for (PQconninfoOption *o = opts; o->keyword; ++o) {
    if (!o->val) continue;
    std::string k = o->keyword;
    if (k == "password" || k == "user" || k == "passfile") continue;
    if (k == "dbname") {
      out.dbname = o->val;
      continue;
    }
    out.keywords.emplace_back(k, o->val);
  }
  PQconninfoFree(opts);
  if (override_db && *override_db) out.dbname = override_db;
  if (out.dbname.empty()) return false;
  out.keywords.emplace_back("dbname", out.dbname);
  return true;
}

}  // namespace oci_pg
