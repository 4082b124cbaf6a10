// Counts and id bitmaps the host sizes its caches with: layers (and spatial
// columns that are no layer), metadata rows, raster columns and states,
// and one bit per layer id or raster column id up to the largest the host
// expects, read 100 ids a fetch (an id outside 1..largest means the host's
// expectation is wrong, and no bitmap is returned). Each clears the
// extended error and zeroes its result first; statements are prepared,
// used once and freed.
#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Answers sizing questions with single-column queries that run through two helpers. S_count_query
// reads one number, optionally with one bound name, and sorts the outcome into a count, a
// tolerated absence, a lost session or a recorded failure. S_bitmap creates a bitmap and S_fill
// sets its bits batch by batch, with S_fail undoing both bitmap and statement on an error. The
// entry points check their arguments first, because they read the connection to build the table
// names in the SQL. S_define_texts is a separate helper that defines several text columns at once.
const char kSpatialTables[] =
    "SELECT count(*) FROM (SELECT DISTINCT owner,table_name FROM all_tab_columns WHERE "
    "((data_type = 'SDO_GEOMETRY' AND data_type_owner = 'MDSYS' AND owner <> 'MDSYS') OR "
    "(data_type = 'ST_GEOMETRY' AND data_type_owner <> 'MDSYS')))";

// The SDO columns that are layers of an instance or belong to an adds or
// a multiversion table, one member per instance schema.
std::u16string S_unregistered_columns_query(DB_ConnectionRecord *conn) {
  // The NOT IN list opened here is closed by the last member's final parenthesis. Two usable
  // instances give two LAYERS members and then the metadata member, joined by UNION ALL. With no
  // instance the metadata member stands alone, so the list is never empty.
  std::u16string sql =
      db_wformat("SELECT count(*) FROM %s m  WHERE (m.owner,m.table_name,m.column_name) NOT IN ( ",
                 "ALL_SDO_GEOM_METADATA");
  bool members = false;
  SE_InstanceRecord rec{};
  // The first call passes operation 1 and later ones 2. A skipped name still moves on to 2, so the
  // scan does not start over.
  for (int op = 1; DB_instance_scan(conn, op, nullptr, &rec) == SE_SUCCESS; op = 2) {
    if (!S_is_identifier_part(rec.owner)) continue;  // names only reach the SQL text
    if (members) sql += u" UNION ALL ";
    sql += db_wformat(
        "(SELECT to_char(owner),to_char(table_name),to_char(spatial_column)  FROM "
        "%U.LAYERS) ",
        rec.owner);
    members = true;
  }
  // Operation 3 follows however the loop ended, since the scan keeps its state in the connection
  // between calls.
  DB_instance_scan(conn, 3, nullptr, &rec);
  if (members) sql += u" UNION ALL ";
  // The LIKE wildcard is passed as an argument, because a bare percent sign in the format would be
  // read as a conversion.
  sql += db_wformat(
      "(SELECT md.owner,md.table_name,md.column_name  FROM %s md, table(md.diminfo) d  WHERE "
      "(md.table_name LIKE 'A%s' AND d.sdo_dimname = '%s') OR (md.table_name LIKE 'A%s' AND "
      "d.sdo_dimname = '%U') OR d.sdo_dimname = '%s' OR d.sdo_dimname = '%U'))",
      "ALL_SDO_GEOM_METADATA", "%", "_Korvex Delta Table_", "%", DB_SQLTYPE_ADDS_DIM_NAME_W,
      "_Korvex IMV Table_", DB_SQLTYPE_IMV_DIM_NAME_W);
  return sql;
}

// Callers read fields of the connection right after this succeeds, so the null check has to come
// first.
int S_start(DB_ConnectionRecord *conn, int32_t *count) {
  if (!conn || !count) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *count = 0;
  return SE_SUCCESS;
}

}  // namespace

// One COUNT row. 0 with *count (0 for no row, or for a missing table when
// missing_is_zero); the prepare's status; -409 when the session is lost;
// -51 with the failure recorded.
int S_count_query(DB_ConnectionRecord *conn, const std::u16string &sql, const SE_WCHAR *bind_value,
                  bool missing_is_zero, int32_t *count) {
  // Negative codes are the layer's own statuses and positive ones are Oracle error numbers, so
  // dberr is called for positive codes alone. It has to run before the statement is freed, because
  // it reads the error through it.
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = bind_value ? 1 : 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  int32_t value = 0;
  sb2 indicator = 0;
  // The bound length is in bytes and includes the terminator that SQLT_STR expects: a name of 5
  // units is bound as (5 + 1) * 2 = 12 bytes.
  if (bind_value)
    rc = db_sda_bind_by_name(&sda, ":object_name", const_cast<SE_WCHAR *>(bind_value),
                             static_cast<sb4>((SES_wstrlen(bind_value) + 1) * 2), SQLT_STR, nullptr,
                             nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, &value, 4, SQLT_INT, &indicator, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  bool missing = sda.ora_status == DB_ORA_NO_TABLE || rc == DB_ORA_NO_TABLE;
  int status = SE_SUCCESS;
  // These outcomes count as success, so the extended error is cleared to keep a tolerated failure
  // from showing up later. The count is not written here and keeps the zero its caller set.
  if (rc == DB_ORA_NO_DATA || (missing && missing_is_zero)) {
    DB_instance_clear_xerr(conn);
  } else if (rc == SE_CONNECTION_LOST ||
             (rc > 0 && db_oracle_to_exec_status(rc) == SE_CONNECTION_LOST)) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    status = SE_CONNECTION_LOST;
  } else if (rc != 0) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    status = SE_DB_IO_ERROR;
  } else if (indicator != -1) {
    *count = value;
  }
  db_sda_free(&sda);
  return status;
}

extern "C" int DB_instance_get_layer_count(DB_ConnectionRecord *conn, int32_t *count) try {
  int rc = S_start(conn, count);
  if (rc != SE_SUCCESS) return rc;
  // Without a repository there is no LAYERS table to ask, so the distinct tables holding a spatial
  // column in the data dictionary are counted instead. The narrow text is widened character by
  // character, without its terminator.
  std::u16string layers =
      conn->repository_present
          ? db_wformat("SELECT count(*) FROM  %U.layers", conn->schema_owner)
          : std::u16string(kSpatialTables, kSpatialTables + sizeof kSpatialTables - 1);
  int32_t first = 0, second = 0;
  rc = S_count_query(conn, layers, nullptr, false, &first);
  if (rc != SE_SUCCESS) return rc;  // a failed first count is never read as 0
  if (conn->layers_only_count) {
    *count = first;
    return rc;
  }
  // A missing table is taken as zero here, unlike in the first count. With 12 layers and 3
  // unregistered columns the result is 15; if this second query fails, the count is 0 and not 12.
  int rc2 = S_count_query(conn, S_unregistered_columns_query(conn), nullptr, true, &second);
  *count = rc2 == SE_SUCCESS ? first + second : 0;
  return rc2;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_metadata_count(DB_ConnectionRecord *conn, const SE_WCHAR *where,
                                              int32_t *count) try {
  int rc = S_start(conn, count);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  db_make_qelmetadata_table_name(conn, table);
  // A null or empty condition, or one with nothing left after the adjustment, counts the whole
  // table.
  const SE_WCHAR *condition =
      where && !db_is_string_empty(where) ? db_leftjust_where_clause(where) : nullptr;
  if (!condition || !condition[0])
    return S_count_query(conn, db_wformat("SELECT count(*) FROM %U", table), nullptr, false, count);
  // The host's condition is SQL by nature; it may only be one expression.
  if (int rc = db_check_condition(condition); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  return S_count_query(conn, db_wformat("SELECT count(*) FROM %U WHERE (%U)", table, condition),
                       nullptr, false, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_metadata_count_by_table(DB_ConnectionRecord *conn,
                                                       const SE_WCHAR *table_name,
                                                       int32_t *count) try {
  int rc = S_start(conn, count);
  if (rc != SE_SUCCESS) return rc;
  if (!table_name) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  db_make_qelmetadata_table_name(conn, table);
  // The upper-casing works in place and the host's string is const, so a copy is changed and
  // bound. The comparison in the query is exact, so a name in lower case would otherwise miss rows
  // stored in upper case.
  std::u16string name(table_name);
  UPPERCASE(conn, name.data(), 0);
  // The table name is a value of the query, so it is bound.
  return S_count_query(
      conn, db_wformat("SELECT count(*) FROM %U WHERE object_name = :object_name", table),
      name.c_str(), false, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_rascol_count(DB_ConnectionRecord *conn, int32_t *count) try {
  int rc = S_start(conn, count);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  db_make_rascol_table_name(conn, table);
  return S_count_query(conn, db_wformat("SELECT count(*) FROM %U", table), nullptr, false, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_state_count(DB_ConnectionRecord *conn, int32_t *count) try {
  int rc = S_start(conn, count);
  if (rc != SE_SUCCESS) return rc;
  return S_count_query(conn, db_wformat("SELECT count(*) FROM  %U.states", conn->schema_owner),
                       nullptr, false, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

constexpr int kIdsPerFetch = 100;

// Destroys the bitmap and clears the caller's handle, so a half-filled bitmap never gets out and
// the handle cannot be destroyed twice. The status is passed through to let callers return this
// call directly.
int S_fail(SE_BITMAP *bitmap, DB_SDA_DEF *sda, int status) {
  SES_Bitmap_Destroy(*bitmap);
  *bitmap = nullptr;
  db_sda_free(sda);
  return status;
}

// Sets the bit of every id the query returns.
int S_fill(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t largest, int out_of_range,
           SE_BITMAP *bitmap) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) return S_fail(bitmap, &sda, rc);
  int32_t ids[kIdsPerFetch];
  // Ids lie back to back in the array, so both the element size and the step from one row to the
  // next are 4 bytes.
  rc = db_sda_define_array_by_pos(&sda, 1, ids, 4, SQLT_INT, nullptr, nullptr, 4, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  int seen = 0;
  while (rc == 0) {
    rc = db_sda_fetch(&sda, kIdsPerFetch);
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    // The running total minus the rows already seen gives the rows of this fetch. For 130 ids the
    // passes handle 100 and then 30.
    for (int i = 0; i < sda.rows_processed - seen; i++) {
      // Ids start at 1 and bits at 0. With a largest of 64, id 1 sets bit 0 and id 64 sets bit 63,
      // while 65 ends the read with the status the caller chose. The test also keeps the bit index
      // inside the bitmap.
      if (ids[i] < 1 || ids[i] > largest) return S_fail(bitmap, &sda, out_of_range);
      SES_Bitmap_Set(*bitmap, ids[i] - 1);
    }
    seen = sda.rows_processed;
    // Tested after the bits are set, because the last fetch can report the end of data together
    // with rows.
    if (rc == DB_ORA_NO_DATA) {
      db_sda_free(&sda);
      return SE_SUCCESS;
    }
  }
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  return S_fail(bitmap, &sda, SE_DB_IO_ERROR);
}

// The largest id is also the number of bits created. On success the bitmap passes to the caller,
// who has to destroy it.
int S_bitmap(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t largest,
             int out_of_range, SE_BITMAP *bitmap) {
  if (!conn || !bitmap) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *bitmap = SES_Bitmap_Create(largest, 0);
  if (!*bitmap) return SE_OUT_OF_MEMORY;
  return S_fill(conn, sql, largest, out_of_range, bitmap);
}

}  // namespace

extern "C" int DB_instance_get_layer_number_bitmap(DB_ConnectionRecord *conn, int32_t largest,
                                                   SE_BITMAP *bitmap) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_bitmap(conn, db_wformat("SELECT layer_id FROM %U.layers", conn->schema_owner), largest,
                  SE_LAYER_ID_OUT_OF_RANGE, bitmap);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_rascol_number_bitmap(DB_ConnectionRecord *conn, int32_t largest,
                                                    SE_BITMAP *bitmap) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  db_make_rascol_table_name(conn, table);
  return S_bitmap(conn, db_wformat("SELECT rastercolumn_id FROM %U", table), largest,
                  SE_RASTER_ID_OUT_OF_RANGE, bitmap);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The order of the list decides the column positions, starting at 1, so it has to match the select
// list. Sizes are in bytes, and the first define that fails ends the loop with its status.
int S_define_texts(DB_SDA_DEF *sda, std::initializer_list<S_TextColumn> columns) {
  ub4 position = 1;
  for (const S_TextColumn &c : columns) {
    int rc = db_sda_define_by_pos(sda, position++, c.buffer, c.bytes, SQLT_STR, nullptr, nullptr,
                                  nullptr);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}
