// The connection's extended error as the host sees it: a whole-record copy
// out, a whole-record copy in, and the clear that every public operation
// reporting through the connection starts with. Recording Oracle errors is
// the statement layer's (access/error.cpp).
#include "db_guard.h"
#include "instance_internal.h"

extern "C" DB_ExtendedErrorRecord DB_instance_get_xerr(DB_ConnectionRecord *conn) try {
  if (!conn) return DB_ExtendedErrorRecord{};
  return conn->xerr;
} catch (...) {
  DB_ExtendedErrorRecord failed{};
  failed.status = db_entry_failed(__func__, SE_FAILURE);
  return failed;
}

extern "C" void db_instance_set_xerr(DB_ConnectionRecord *conn,
                                     const DB_ExtendedErrorRecord *xerr) try {
  if (conn && xerr) conn->xerr = *xerr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The host's name for the statement layer's clear.
extern "C" void DB_instance_clear_xerr(DB_ConnectionRecord *conn) try {
  db_clear_qel_error(conn);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
