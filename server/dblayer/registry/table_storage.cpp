// Storage DDL of table columns that the storage migrations share: a
// table's logging, a LOB column's cache, the temporary conversion columns
// (BLOB, ST_GEOMETRY, ST_RASTER) and the rename that puts a converted column
// in place, and the tablespace a DBTUNE LOB storage clause names.
// Not here: the migrations themselves (the layers subsystem for geometry
// storage, table_binary_migration for LONG RAW attribute columns).
//
// Invariants:
//   1. Tables reach SQL only through db_table_quoted_name, columns and
//      tablespaces only through db_quote_identifier (-66 otherwise).
//   2. Every statement runs in DDL mode (the transaction counted as ended).
#include <algorithm>
#include <cstdint>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kStGeomLobStorage = 27;

// The quoted table and column; false when either is refused.
bool S_names(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
             std::u16string *qtable, std::u16string *qcolumn) {
  SE_WCHAR t[DB_QUALIFIED_NAME_UNITS + 8], c[DB_COLUMN_NAME_UNITS + 3];
  if (!table || db_table_quoted_name(conn, table, t, sizeof t / sizeof t[0]) != SE_SUCCESS)
    return false;
  *qtable = t;
  if (!qcolumn) return true;
  if (!column || db_quote_identifier(column, c, sizeof c / sizeof c[0]) != SE_SUCCESS) return false;
  *qcolumn = c;
  return true;
}

// One statement with the failure reported as the statement layer maps it.
int S_run(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
}

bool S_space(SE_WCHAR c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xa0 || c == 0x3000;
}

}  // namespace

extern "C" int db_get_lob_tablespace_name(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                          int32_t param, SE_WCHAR *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_read_layer_config(conn, nullptr, keyword ? keyword : u"", &kw);
  if (rc != SE_SUCCESS) return rc;
  std::u16string clause = db_get_dbtune_str_param(kw, param);
  SES_wtoupper(clause.data(), 0);
  size_t at = clause.find(u"STORE AS");
  if (at == std::u16string::npos) return SE_SUCCESS;
  at = clause.find(u"TABLESPACE", at);
  if (at == std::u16string::npos) return SE_SUCCESS;
  at += 10;
  while (at < clause.size() && S_space(clause[at])) at++;
  size_t end = at;
  while (end < clause.size() && !S_space(clause[end]) && clause[end] != u')') end++;
  std::u16string name = clause.substr(at, std::min<size_t>(end - at, DB_TABLE_NAME_UNITS - 1));
  db_wcopy(out, DB_TABLE_NAME_UNITS, name.c_str());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_alter_logging(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                      int32_t logging) try {
  std::u16string t;
  if (!conn) return SE_INVALID_POINTER;
  if (!S_names(conn, table, nullptr, &t, nullptr)) return SE_INVALID_PARAM_VALUE;
  return S_run(conn, db_wformat(logging ? "ALTER TABLE %U LOGGING" : "ALTER TABLE %U NOLOGGING",
                                t.c_str()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_alter_blob_column_cache(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                                const SE_WCHAR *column) try {
  std::u16string t, c;
  if (!conn) return SE_INVALID_POINTER;
  if (!S_names(conn, table, column, &t, &c)) return SE_INVALID_PARAM_VALUE;
  return S_run(conn, db_wformat("ALTER TABLE %U MODIFY LOB (%U) (CACHE)", t.c_str(), c.c_str()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_add_blob_conversion_column(DB_ConnectionRecord *conn,
                                                   const SE_WCHAR *table,
                                                   const SE_WCHAR *column) try {
  std::u16string t, c;
  if (!conn) return SE_INVALID_POINTER;
  if (!S_names(conn, table, column, &t, &c)) return SE_INVALID_PARAM_VALUE;
  return S_run(conn, db_wformat("ALTER TABLE %U ADD %U BLOB NOCACHE", t.c_str(), c.c_str()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_add_stgeom_conversion_column(DB_ConnectionRecord *conn,
                                                     const SE_WCHAR *table, const SE_WCHAR *column,
                                                     const SE_WCHAR *keyword) try {
  std::u16string t, c;
  if (!conn) return SE_INVALID_POINTER;
  if (!S_names(conn, table, column, &t, &c)) return SE_INVALID_PARAM_VALUE;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_read_layer_config(conn, nullptr, keyword ? keyword : u"", &kw);
  if (rc != SE_SUCCESS) return rc;
  return S_run(conn, db_wformat("ALTER TABLE %U ADD (%U %s NULL) LOB (%U.points) %U", t.c_str(),
                                c.c_str(), "QEL.ST_GEOMETRY", c.c_str(),
                                db_get_dbtune_str_param(kw, kStGeomLobStorage)));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_add_straster_conversion_column(DB_ConnectionRecord *conn,
                                                       const SE_WCHAR *table,
                                                       const SE_WCHAR *column) try {
  std::u16string t, c;
  if (!conn) return SE_INVALID_POINTER;
  if (!S_names(conn, table, column, &t, &c)) return SE_INVALID_PARAM_VALUE;
  return S_run(conn, db_wformat("ALTER TABLE %U ADD (%U QEL.ST_RASTER NULL)", t.c_str(), c.c_str()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_alter_rename_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                            const SE_WCHAR *old_name,
                                            const SE_WCHAR *new_name) try {
  std::u16string t, from, to;
  if (!conn) return SE_INVALID_POINTER;
  if (!S_names(conn, table, old_name, &t, &from) || !S_names(conn, table, new_name, &t, &to))
    return SE_INVALID_PARAM_VALUE;
  return db_execute_ddlsql(
      conn,
      db_wformat("ALTER TABLE %U RENAME COLUMN %U TO %U", t.c_str(), from.c_str(), to.c_str())
          .c_str(),
      0, DB_EXEC_RESET);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_add_objectid_pkcluster_xmlindex(void) { return SE_SUCCESS; }
