// The operations for several databases per server, which this DBMS does
// not offer: no current database, an empty list, a switch refused.
#include "db_access.h"
#include "db_guard.h"
#include "qel_printf.h"
#include "qel_status.h"

extern "C" {

void DB_database_get_current(DB_ConnectionRecord *, SE_WCHAR *out) try {
  if (out) out[0] = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int DB_database_list(DB_ConnectionRecord *, int32_t *count, SE_WCHAR ***list) try {
  if (count) *count = 0;
  if (list) *list = nullptr;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The switch answers -1008, the host's status for a request the storage
// cannot serve (its common name is the refused envelope filter's).
int DB_database_use(DB_ConnectionRecord *, const SE_WCHAR *) try {
  return SE_ENVELOPE_FILTER_REFUSED;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_database_version_get(DB_ConnectionRecord *, SE_WCHAR *out) try {
  if (out) SES_wsprintf(out, "To be implemented.");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_initialize_new_thread(void) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
