// Connect-string resolution through the service map file named by
// QEL_OCI_SERVICES: lines "NAME = libpq conninfo", '#' comment lines, names
// compared without case, DEFAULT for the empty connect string. The test
// fixture's QEL_OCI_DATABASE replaces the database of every entry.
// Passwords never come from the map: a password keyword there is ignored.
// The map is read with a cap on its line length and its size: a map over
// them is refused with the reason, never read into memory whole.
#include "services.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

#include "oci_services.h"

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

// name's entry in the map QEL_OCI_SERVICES names: Absent when none is named.
MapEntry find_entry(const std::string &name, std::string &conninfo, std::string &why) {
  const char *path = std::getenv("QEL_OCI_SERVICES");
  if (!path || !*path) return MapEntry::Absent;
  return service_map_entry(path, name, conninfo, why);
}

std::string S_bytes(size_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

MapEntry service_map_entry(const char *path, const std::string &name, std::string &value,
                           std::string &why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::string("the service map ") + path + " cannot be opened";
    return MapEntry::Refused;
  }
  std::streambuf *buf = in.rdbuf();
  std::string line;
  size_t total = 0;
  for (;;) {
    int ch = buf->sbumpc();
    if (ch != std::char_traits<char>::eof() && ++total > kServiceMapMax) {
      why = std::string("the service map ") + path + " is larger than " + S_bytes(kServiceMapMax);
      return MapEntry::Refused;
    }
    if (ch != std::char_traits<char>::eof() && ch != '\n') {
      if (line.size() >= kServiceLineMax) {
        why = std::string("the service map ") + path + " has a line longer than " +
              S_bytes(kServiceLineMax);
        return MapEntry::Refused;
      }
      line.push_back(char(ch));
      continue;
    }
    std::string t = trim(line);
    size_t eq = t.find('=');
    if (!t.empty() && t[0] != '#' && eq != std::string::npos &&
        upper_ascii(trim(t.substr(0, eq))) == name) {
      value = trim(t.substr(eq + 1));
      return MapEntry::Found;
    }
    if (ch == std::char_traits<char>::eof()) return MapEntry::Absent;
    line.clear();
  }
}

bool resolve_service(const std::string &connect, Service &out, std::string *why) {
  std::string name = upper_ascii(trim(connect));
  if (name.empty()) name = "DEFAULT";
  std::string conninfo, reason;
  MapEntry found = find_entry(name, conninfo, reason);
  if (found == MapEntry::Absent) {
    // host:port/SERVICE (easy connect): the service name decides.
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
      found = find_entry(name.substr(slash + 1), conninfo, reason);
      name = name.substr(slash + 1);
    }
  }
  if (found != MapEntry::Found) {
    if (why) *why = reason;
    return false;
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

extern "C" int OCIQelServiceMapEntry(const char *path, const char *name, char *value,
                                     size_t value_cap, char *why, size_t why_cap) {
  auto put = [](const std::string &text, char *out, size_t cap) {
    if (!out || cap == 0) return;
    size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
    text.copy(out, n);
    out[n] = 0;
  };
  put("", value, value_cap);
  put("", why, why_cap);
  if (!path || !name) return -1;
  try {
    std::string found, reason;
    switch (
        oci_pg::service_map_entry(path, oci_pg::upper_ascii(oci_pg::trim(name)), found, reason)) {
      case oci_pg::MapEntry::Found:
        put(found, value, value_cap);
        return 1;
      case oci_pg::MapEntry::Absent:
        return 0;
      case oci_pg::MapEntry::Refused:
        put(reason, why, why_cap);
        return -1;
    }
  } catch (...) {
    put("the service map could not be read", why, why_cap);
  }
  return -1;
}
