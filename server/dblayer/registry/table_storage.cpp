// Storage DDL of table columns that the storage migrations share: a
// table's logging, a LOB column's cache, the temporary conversion columns
// (BLOB, ST_GEOMETRY, ST_RASTER) and the rename that puts a converted column
// in place, the tablespace a DBTUNE LOB storage clause names, and the
// in-place change of a LONG RAW column to BLOB.
// Not here: the migrations themselves (the layers subsystem for geometry
// storage, table_binary_migration for LONG RAW attribute columns).
//
// Invariants:
//   1. Tables reach SQL only through db_table_quoted_name, columns and
//      tablespaces only through db_quote_identifier (-66 otherwise).
//   2. Every statement runs in DDL mode (the transaction counted as ended).
//   3. A LONG RAW column changed to BLOB is finished before it is used:
//      LOB CACHE on, every index of its table rebuilt.
#include <algorithm>
#include <cstdint>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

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
int S_run_status(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
}

bool S_space(SE_WCHAR c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xa0 || c == 0x3000;
}

}  // namespace

extern "C" int db_get_lob_tablespace_name(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                          int32_t param, SE_WCHAR *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  if (!keyword || !keyword[0]) return SE_SUCCESS;  // no keyword names no tablespace
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_read_layer_config(conn, nullptr, keyword, &kw);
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
  return S_run_status(
      conn, db_wformat(logging ? "ALTER TABLE %U LOGGING" : "ALTER TABLE %U NOLOGGING", t.c_str()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_alter_blob_column_cache(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                                const SE_WCHAR *column) try {
  std::u16string t, c;
  if (!conn) return SE_INVALID_POINTER;
  if (!S_names(conn, table, column, &t, &c)) return SE_INVALID_PARAM_VALUE;
  return S_run_status(conn,
                      db_wformat("ALTER TABLE %U MODIFY LOB (%U) (CACHE)", t.c_str(), c.c_str()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_add_blob_conversion_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                                   const SE_WCHAR *column) try {
  std::u16string t, c;
  if (!conn) return SE_INVALID_POINTER;
  if (!S_names(conn, table, column, &t, &c)) return SE_INVALID_PARAM_VALUE;
  return S_run_status(conn, db_wformat("ALTER TABLE %U ADD %U BLOB NOCACHE", t.c_str(), c.c_str()));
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
  return S_run_status(
      conn, db_wformat("ALTER TABLE %U ADD (%U %U NULL) LOB (%U.points) %U", t.c_str(), c.c_str(),
                       db_st_type_name(conn, "ST_GEOMETRY").c_str(), c.c_str(),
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
  return S_run_status(conn, db_wformat("ALTER TABLE %U ADD (%U %U NULL)", t.c_str(), c.c_str(),
                                       db_st_type_name(conn, "ST_RASTER").c_str()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Every row of table whose raster (the record's column) has band rows
// gets in target a QEL.ST_RASTER of that raster id: band definitions (kind
// -1), the property rastercolumnID and the bands of the band table in band
// order; committed. One set-based statement stands in for a cursor loop.
extern "C" int db_table_copy_blob_to_straster(DB_ConnectionRecord *conn,
                                              const SE_RasterColumnRecord *record,
                                              const SE_WCHAR *table, const SE_WCHAR *target) try {
  std::u16string t, c, col;
  if (!conn || !record) return SE_INVALID_POINTER;
  if (!S_names(conn, table, target, &t, &c)) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR q[DB_COLUMN_NAME_UNITS + 3];
  if (db_quote_identifier(record->column_name, q, sizeof q / sizeof q[0]) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  col = q;
  SE_WCHAR bnd[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_band_table_name(conn, nullptr, record->rastercolumn_id, bnd);
  auto st = [conn](const char *type) { return db_st_type_name(conn, type); };
  std::u16string sql = db_wformat(
      "UPDATE %U t SET t.%U = %U(t.%U, -1, NULL, NULL, NULL, NULL, NULL, "
      "%U(%U('rastercolumnID', %d, NULL)), "
      "CAST(MULTISET(SELECT %U(b.rasterband_id, b.sequence_nbr, b.band_types, "
      "b.band_width, b.band_height, %U(b.eminx, b.eminy, b.emaxx, b.emaxy), "
      "%U(b.block_origin_x, b.block_origin_y), b.block_width, b.block_height, "
      "b.band_flags) FROM %U b WHERE b.raster_id = t.%U ORDER BY b.rasterband_id) AS "
      "%U), NULL, NULL) WHERE t.%U IN (SELECT raster_id FROM %U)",
      t.c_str(), c.c_str(), st("ST_RASTER").c_str(), col.c_str(),
      st("SE_RASTERPROPERTY_LIST").c_str(), st("SE_RASTERPROPERTY").c_str(),
      int(record->rastercolumn_id), st("ST_RASTERBAND").c_str(), st("SE_EXTENT").c_str(),
      st("SE_COORD").c_str(), bnd, col.c_str(), st("ST_RASTERBAND_LIST").c_str(), col.c_str(), bnd);
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_COMMIT);
  if (rc > 0) rc = SE_DB_IO_ERROR;
  return rc;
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

// ---- LONG RAW column to BLOB -----------------------------------------------------------

namespace {

// The table's own tablespace from ALL_TABLES (empty when it names none).
// 0, -51 (no row included), or the prepare's status.
int S_table_tablespace(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                       SE_WCHAR *out) {
  SE_WCHAR o[DB_OWNER_NAME_UNITS], t[DB_TABLE_NAME_UNITS];
  db_wcopy(o, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(t, DB_TABLE_NAME_UNITS, table);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(
      &sda, u"SELECT tablespace_name FROM all_tables WHERE owner = :owner AND table_name = :name");
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  sb2 ind = 0;
  bool failed = db_sda_bind_by_name(&sda, ":owner", o, sizeof o, SQLT_STR, nullptr, nullptr) != 0 ||
                db_sda_bind_by_name(&sda, ":name", t, sizeof t, SQLT_STR, nullptr, nullptr) != 0 ||
                db_sda_define_by_pos(&sda, 1, out, DB_TABLE_NAME_UNITS * 2, SQLT_STR, &ind, nullptr,
                                     nullptr) != 0;
  int fetched = failed ? SE_DB_IO_ERROR : db_sda_execute_and_fetch(&sda, 1);
  // No row, or no tablespace named: the LOB stays where the table is.
  if (fetched == DB_ORA_NO_DATA) ind = -1, fetched = SE_SUCCESS;
  if (fetched != SE_SUCCESS) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (ind != 0) out[0] = 0;
  return fetched != SE_SUCCESS ? SE_DB_IO_ERROR : SE_SUCCESS;
}

}  // namespace

extern "C" int db_table_finish_blob_column(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                           const SE_WCHAR *table, const SE_WCHAR *column) try {
  if (!conn || !owner || !table || !column) return SE_INVALID_POINTER;
  // The table as stored, in the statements and in the index list: the
  // indexes of "Gsq" are its own, never GSQ's.
  std::u16string t = db_table_sql(owner, table), c, unused;
  SE_WCHAR o[DB_OWNER_NAME_UNITS + 3];
  if (t.empty() || !S_names(conn, t.c_str(), column, &unused, &c) ||
      db_quote_identifier(owner, o, sizeof o / sizeof o[0]) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  int rc = S_run_status(conn,
                        db_wformat("ALTER TABLE %U MODIFY LOB (%U) (CACHE)", t.c_str(), c.c_str()));
  if (rc != SE_SUCCESS) return rc;
  int16_t count = 0;
  DB_IndexDefinition *defs = nullptr;
  rc = DB_table_describe_indexes(conn, t.c_str(), &count, &defs);
  for (int16_t i = 0; rc == SE_SUCCESS && i < count; i++) {
    SE_WCHAR index[DB_INDEX_NAME_UNITS + 3];
    if (db_quote_identifier(defs[i].index_name, index, sizeof index / sizeof index[0]) != 0) {
      rc = SE_INVALID_PARAM_VALUE;
      break;
    }
    rc = S_run_status(conn, db_wformat("ALTER INDEX %U.%U REBUILD PARALLEL", o, index));
  }
  db_free_index_defs(defs, count);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_alter_lraw_to_blob(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                           const SE_WCHAR *table, const SE_WCHAR *column,
                                           const SE_WCHAR *keyword, int32_t param) try {
  if (!conn || !owner || !table || !column) return SE_INVALID_POINTER;
  std::u16string t = db_table_sql(owner, table), c, unused;
  if (t.empty() || !S_names(conn, t.c_str(), column, &unused, &c)) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR space[DB_TABLE_NAME_UNITS] = {0};
  int rc = db_get_lob_tablespace_name(conn, keyword, param, space);
  if (rc == SE_SUCCESS && !space[0]) rc = S_table_tablespace(conn, owner, table, space);
  if (rc != SE_SUCCESS) return rc;
  std::u16string store = u"NOCACHE NOLOGGING PCTVERSION 0";
  if (space[0]) {
    SE_WCHAR quoted[DB_TABLE_NAME_UNITS + 3];
    if (db_quote_identifier(space, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS)
      return SE_INVALID_PARAM_VALUE;
    store = u"TABLESPACE " + std::u16string(quoted) + u" " + store;
  }
  rc = S_run_status(conn, db_wformat("ALTER TABLE %U MODIFY (%U BLOB) LOB (%U) STORE AS (%U)",
                                     t.c_str(), c.c_str(), c.c_str(), store.c_str()));
  return rc != SE_SUCCESS ? rc : db_table_finish_blob_column(conn, owner, table, column);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_add_objectid_pkcluster_xmlindex(void) { return SE_SUCCESS; }
