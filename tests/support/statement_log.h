// The server's statement log of the binary's database (pg_stat_statements,
// which scripts/pg.sh loads: every statement of the database, those run
// inside functions and blocks too), read over the superuser's session:
// emptied, then asked which statements a call ran and how often.
#pragma once

#include <string>

#include "qel_test_db.h"

namespace qeltest {

class StatementLog {
 public:
  StatementLog() { reset(); }
  void reset() {
    super_exec(
        "SELECT pg_stat_statements_reset(0, (SELECT oid FROM pg_database WHERE datname = "
        "current_database()), 0)");
  }
  // "<calls>x<rows a call>" of each logged statement whose text is like
  // pattern (case ignored), most rows a call first, joined by ",".
  std::string calls(const std::string &pattern) {
    return super_exec(
        "SELECT COALESCE(string_agg(calls || 'x' || rows / calls, ',' ORDER BY rows / calls DESC), "
        "'') FROM pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database WHERE datname = "
        "current_database()) AND calls > 0 AND query ILIKE '" +
        pattern + "'");
  }
};

}  // namespace qeltest
