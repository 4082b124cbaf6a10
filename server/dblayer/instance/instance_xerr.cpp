// The connection's extended error as the host sees it: a whole-record copy
// out, a whole-record copy in, and the clear that every public operation
// reporting through the connection starts with. Recording Oracle errors is
// the statement layer's (access/error.cpp).
#include "instance_internal.h"

extern "C" DB_ExtendedErrorRecord DB_instance_get_xerr(DB_ConnectionRecord *conn) {
  if (!conn) return DB_ExtendedErrorRecord{};
  return conn->xerr;
}

extern "C" void db_instance_set_xerr(DB_ConnectionRecord *conn, const DB_ExtendedErrorRecord *xerr) {
  if (conn && xerr) conn->xerr = *xerr;
}

extern "C" void DB_instance_clear_xerr(DB_ConnectionRecord *conn) {
  if (!conn) return;
  conn->xerr.status = 0;
  conn->xerr.dbms_error = 0;
  conn->xerr.message[0] = 0;
  conn->xerr.detail[0] = 0;
}
