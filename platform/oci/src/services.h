// Resolution of Oracle connect strings to server connection parameters.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace oci_pg {

struct Service {
  std::string name;                                           // the map entry's name, upper case
  std::string dbname;                                         // database the users live in
  std::vector<std::pair<std::string, std::string>> keywords;  // libpq, dbname included
};

// The service map is read with limits: a line longer than kServiceLineMax
// bytes or a map larger than kServiceMapMax bytes is refused, not read on.
constexpr size_t kServiceLineMax = 4096;
constexpr size_t kServiceMapMax = 1 << 20;

enum class MapEntry { Found, Absent, Refused };

// The value of name's entry (name upper case, the entry's compared without
// case; blanks trimmed) in the map at path. Refused, with the reason in
// why, for a map that cannot be opened or is over the limits.
MapEntry service_map_entry(const char *path, const std::string &name, std::string &value,
                           std::string &why);

// Resolves a connect string ("" for DEFAULT, a name, or host:port/NAME).
// False when the service map has no such entry or is refused (ORA-12154
// for the caller; why says which when given).
bool resolve_service(const std::string &connect, Service &out, std::string *why = nullptr);

}  // namespace oci_pg
