// ALTER USER client[, client]... {GRANT | REVOKE} CONNECT THROUGH proxy:
// the proxy-authentication clause of ALTER USER, as catalogue calls.
// Not here: the rest of ALTER USER (sql_admin.cpp).
#pragma once

#include <string>

#include "xlat.h"

namespace oci_pg {

// Translates the rest of an ALTER USER whose first user name was `first`
// and whose next token is "," or GRANT / REVOKE. Role clauses (WITH ROLE,
// WITH NO ROLES), enterprise users and certificate or distinguished-name
// authentication give ORA-03001: the server cannot hold a session to a
// subset of its user's roles.
std::string proxy_connect_through(Xlat &x, const std::string &first);

}  // namespace oci_pg
