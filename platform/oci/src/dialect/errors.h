// PostgreSQL failure -> Oracle error: the one table that turns a server
// failure into an Oracle error number and message text. Owned by the dialect
// side (it knows what the translated SQL and the catalogue functions raise);
// called by the runtime for every failed server call.
//
// Convention for failures raised on purpose by translated PL/SQL and by the
// catalogue functions: the message starts with "ORA-nnnnn: " (five digits,
// raise_application_error included), which is taken as it stands.
#pragma once

#include <string>

namespace oci_pg {

struct OraError {
  int code = 0;         // Oracle error number (positive), 0 for none
  std::string message;  // text after "ORA-nnnnn: "
};

// Maps a server failure (SQLSTATE, primary message, and the object name the
// server reported, when any) to the Oracle error.
OraError ora_from_server(const char *sqlstate, const char *message);

// Client-side failures: the session's connection is gone (ORA-03113/03114),
// a failed log-on, and the runtime's own refusals use this to build the text.
OraError ora_error(int code, const std::string &detail = {});

// "ORA-00942: table or view does not exist" for code 942 (and the detail
// appended where Oracle would name something).
std::string ora_format(const OraError &e);

}  // namespace oci_pg
