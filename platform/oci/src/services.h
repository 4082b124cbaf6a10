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

// Resolves a connect string ("" for DEFAULT, a name, or host:port/NAME).
// False when the service map has no such entry (ORA-12154 for the caller).
bool resolve_service(const std::string &connect, Service &out);

}  // namespace oci_pg
