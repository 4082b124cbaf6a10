// Spatial-type columns and the row id of their tables: recognising a
// column of a native spatial type from its described type, giving a table
// the reserved integer column OBJECTID (with its unique index) when it has
// no row-id column, and finding an existing single-column unique key that
// can serve as the registered table's row id.
//
// Invariants:
//   1. Catalogue queries take the owner and table as binds; the one
//      statement that names a column and table (the row-id column's
//      describe) writes them in db_quote_identifier's form.
//   2. Only a 32-bit integer column, or a NOT NULL NUMBER without
//      precision, is ever made a row-id column: a composite key never is.
//   3. A registration that names a row-id column already is left as it is.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

using Text = std::u16string;

constexpr uint16_t kOracleNumber = 2;
constexpr int16_t kNoPrecisionScale = -127;
constexpr int32_t kFetchRows = 100;
constexpr int32_t kNameBytes = 64;

// One fetched column name: 64 bytes of text.
struct NameRow {
  SE_WCHAR name[kNameBytes / sizeof(SE_WCHAR)];
};

// The owner and table bound to the discovery queries, and the constant
// values of the uniqueness and constraint kind.
struct DiscoveryBinds {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  SE_WCHAR uniqueness[8];
  SE_WCHAR constraint_type[2];
};

// Binds one UTF-16 text by name, to its exact length.
int S_bind_text(DB_SDA_DEF *sda, const char *name, SE_WCHAR *text) {
  return db_sda_bind_by_name(sda, name, text, sb4(SES_wstrlen(text) * sizeof(SE_WCHAR)), SQLT_CHR,
                             nullptr, nullptr);
}

// Whether column can serve as the layer table's row id: 0 with *usable 1,
// -53 when it cannot, or the prepare's or describe's status.
int S_validate_rowid_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                            const SE_WCHAR *column, int32_t *usable) {
  *usable = 0;
  Text quoted_column, quoted_table;
  int rc = db_sql_identifier(column, &quoted_column);
  if (rc == SE_SUCCESS) rc = db_quote_table_name(layer->owner, layer->table_name, &quoted_table);
  if (rc != SE_SUCCESS) return rc;
  Text sql = db_wformat("SELECT %U FROM %U", quoted_column.c_str(), quoted_table.c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  DB_COLUMN_PARAMS param{};
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) rc = db_sda_describe_params(&sda, &param, 1);
  db_sda_free(&sda);
  if (rc != SE_SUCCESS) return rc;
  SE_COLUMN_DEFW def{};
  int32_t define_size = 0, define_type = 0;
  rc = db_map_dbms_to_qel_type(conn, &param, &def, &define_size, &define_type);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 1,
                     "S_validate_rowid_column::Error mapping rowid column data-type\n");
    return rc;
  }
  bool integer = def.qel_type == DB_COLTYPE_INT32;
  bool plain_number = param.data_type == kOracleNumber && param.precision == 0 &&
                      param.scale == kNoPrecisionScale && !param.nullable;
  if (!integer && !plain_number) return SE_INVALID_COLUMN_TYPE;
  *usable = 1;
  return SE_SUCCESS;
}

// Makes column the registration's row-id column.
void S_take_rowid(SE_Registration *reg, const SE_WCHAR *column) {
  db_wcopy(reg->rowid_column, DB_COLUMN_NAME_UNITS, column);
  reg->object_flags |= DB_REG_HAS_ROWID;
}

// Runs one discovery query over the binds: *rows gets the column names of
// each fetch (at most 100), handed to each_batch batch by batch until it
// answers true or the rows run out. 1403 then; else the prepare's status,
// -51 for a bind or define, or the fetch's Oracle error number (recorded
// in the connection).
template <typename EachBatch>
int S_discover(DB_ConnectionRecord *conn, const Text &sql, int32_t binds, DiscoveryBinds *b,
               bool with_constraint, NameRow *rows, EachBatch each_batch) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = binds;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  bool bound = S_bind_text(&sda, ":owner", b->owner) == 0 &&
               S_bind_text(&sda, ":table_name", b->table) == 0 &&
               S_bind_text(&sda, ":uniqueness", b->uniqueness) == 0 &&
               (!with_constraint || S_bind_text(&sda, ":cons_type", b->constraint_type) == 0) &&
               db_sda_define_array_by_pos(&sda, 1, rows[0].name, kNameBytes, SQLT_STR, nullptr,
                                          nullptr, ub4(sizeof rows[0]), nullptr) == 0;
  if (!bound) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  int fetched = db_sda_execute_and_fetch(&sda, kFetchRows);
  int32_t seen = 0;
  while (fetched == 0 || fetched == DB_ORA_NO_DATA) {
    int32_t batch = int32_t(sda.rows_processed) - seen;
    seen = int32_t(sda.rows_processed);
    if (batch <= 0 || each_batch(batch)) {
      fetched = DB_ORA_NO_DATA;
      break;
    }
    if (fetched == DB_ORA_NO_DATA) break;
    fetched = db_sda_fetch(&sda, kFetchRows);
  }
  if (fetched != 0 && fetched != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return fetched == 0 ? DB_ORA_NO_DATA : fetched;
}

}  // namespace

extern "C" {

int db_sqltype_host_registration(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                 SE_Registration *out) {
  *out = SE_Registration{};
  DB_RegistrationCallback cb = conn->host_block.host_registration_cb;
  if (!cb) return SE_REGISTRATION_NOEXIST;
  return cb(conn->host_block.host_context, table, out);
}

int db_is_dbmstype_Spatial_type(const DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *col) {
  if (!col) return 0;
  Text type = col->schema_name[0] ? db_wformat("%U.%U", col->schema_name, col->type_name)
                                  : Text(col->type_name);
  if (SES_wstrcasecmp(type.c_str(), db_st_type_name(conn, "ST_GEOMETRY").c_str()) == 0) return 1;
  // A topology geometry counts only as the bare type name: a described
  // column names its owner, and such a column is neither read nor copied
  // as an SDO_GEOMETRY value.
  for (const char *name : {"MDSYS.SDO_GEOMETRY", "SDO_TOPO_GEOMETRY"})
    if (SES_wa_strcasecmp(type.c_str(), name) == 0) return 1;
  return 0;
}

int db_sqltype_add_objectid_column(DB_ConnectionRecord *conn, void * /*unused*/,
                                   const SE_WCHAR *table, const SE_WCHAR *adds_table,
                                   SE_Registration *reg) try {
  if (!conn || !table || !reg) return SE_INVALID_POINTER;
  SE_Registration found;
  int rc = db_sqltype_host_registration(conn, table, &found);
  if (rc != SE_SUCCESS && rc != SE_REGISTRATION_NOEXIST) return rc;
  if ((rc == SE_SUCCESS && (found.object_flags & DB_REG_HAS_ROWID)) ||
      (reg->object_flags & DB_REG_HAS_ROWID))
    return SE_SUCCESS;
  SE_COLUMN_DEFW def{};
  db_wcopy(def.name, DB_COLUMN_NAME_CAPACITY, SDO_SE_OBJECTID_COL_W);
  def.qel_type = DB_COLTYPE_INT32;
  def.size = 38;
  def.decimal_digits = 0;
  def.nullable = 0;
  rc = DB_table_add_column(conn, table, &def, reg);
  if (rc != SE_SUCCESS && rc != SE_COLUMN_EXISTS) return rc;
  bool added = rc == SE_SUCCESS;
  if (added) reg->object_flags |= DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM;
  if (reg->object_flags & DB_REG_MULTIVERSION) {
    if (!adds_table) return SE_INVALID_POINTER;
    rc = DB_table_add_column(conn, adds_table, &def, reg);
    if (rc != SE_SUCCESS && rc != SE_COLUMN_EXISTS) return rc;
  }
  if (added || !reg->rowid_column[0])
    db_wcopy(reg->rowid_column, DB_COLUMN_NAME_UNITS, SDO_SE_OBJECTID_COL_W);
  if (!added) return SE_SUCCESS;
  SE_WCHAR index[DB_TABLE_NAME_UNITS] = {0};
  db_make_business_rowid_index_name(reg->registration_id, reg->owner, index);
  Text quoted_index, quoted_table, quoted_column;
  if (db_sql_name(conn, index, &quoted_index) == SE_SUCCESS &&
      db_sql_name(conn, table, &quoted_table) == SE_SUCCESS &&
      db_sql_identifier(reg->rowid_column, &quoted_column) == SE_SUCCESS)
    db_execute_ddlsql(conn,
                      db_wformat("CREATE UNIQUE INDEX %U on %U (%U) ", quoted_index.c_str(),
                                 quoted_table.c_str(), quoted_column.c_str())
                          .c_str(),
                      1, DB_EXEC_RESET);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_find_rowid_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                 void * /*unused*/, SE_Registration *reg) try {
  if (!conn || !layer || !reg) return SE_INVALID_POINTER;
  SE_Registration found;
  int rc = db_sqltype_host_registration(conn, db_table_sql(layer->owner, layer->table_name).c_str(),
                                        &found);
  if (rc != SE_SUCCESS && rc != SE_REGISTRATION_NOEXIST) return rc;
  if (rc == SE_SUCCESS && (found.object_flags & DB_REG_HAS_ROWID)) return SE_SUCCESS;

  auto *b = static_cast<DiscoveryBinds *>(calloc(1, sizeof(DiscoveryBinds)));
  auto *rows = static_cast<NameRow *>(calloc(kFetchRows, sizeof(NameRow)));
  if (!b || !rows) {
    free(b);
    free(rows);
    return SE_OUT_OF_MEMORY;
  }
  db_wcopy(b->owner, DB_OWNER_NAME_UNITS, layer->owner);
  db_strip_delimiters(b->owner);
  db_wcopy(b->table, DB_TABLE_NAME_UNITS, layer->table_name);
  db_wcopy(b->uniqueness, 8, u"UNIQUE");
  db_wcopy(b->constraint_type, 2, u"P");

  // The primary key's column when the key is one column with a unique
  // index of its own.
  int32_t first_rows = 0;
  int status = SE_SUCCESS;
  rc = S_discover(
      conn,
      db_wformat(
          "select column_name from (SELECT aic.column_name, count(aic.column_name) over "
          "(partition by aic.index_name) cnt from  all_indexes ai,all_constraints "
          "ac,all_ind_columns aic, all_cons_columns acc WHERE (ai.owner = :owner and "
          "ai.table_name = :table_name and ai.uniqueness =  :uniqueness and ac.owner = :owner and "
          "ac.table_name = :table_name and ac.constraint_type = :cons_type and acc.owner = :owner "
          "and acc.table_name = :table_name) and aic.index_name = ai.index_name and "
          "acc.constraint_name = ac.constraint_name and aic.column_name = acc.column_name) where "
          "cnt = %d",
          1),
      4, b, true, rows, [&](int32_t n) {
        first_rows = n;
        return true;
      });
  if (rc != DB_ORA_NO_DATA) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_sqltype_find_rowid_column:: OCI Exec/Fetch error (%d).\n", rc);
    free(b);
    free(rows);
    return rc > 0 ? SE_DB_IO_ERROR : rc;
  }
  if (first_rows == 1) {
    int32_t usable = 0;
    status = S_validate_rowid_column(conn, layer, rows[0].name, &usable);
    if (status == SE_SUCCESS && usable) S_take_rowid(reg, rows[0].name);
    if (status != SE_INVALID_COLUMN_TYPE) {
      free(b);
      free(rows);
      return status;
    }
    status = SE_SUCCESS;
  }

  // Otherwise the first usable column of a single-column unique index.
  rc = S_discover(
      conn,
      db_wformat("SELECT column_name from (SELECT aic.column_name, count(aic.column_name) over "
                 "(partition by aic.index_name) cnt FROM all_indexes ai,all_ind_columns aic WHERE "
                 "(ai.owner = :owner and ai.table_name = :table_name and ai.uniqueness = "
                 ":uniqueness) and  aic.index_name = ai.index_name ) where cnt = %d",
                 1),
      3, b, false, rows, [&](int32_t n) {
        for (int32_t i = 0; i < n; i++) {
          int32_t usable = 0;
          int v = S_validate_rowid_column(conn, layer, rows[i].name, &usable);
          if (v == SE_SUCCESS && usable) {
            S_take_rowid(reg, rows[i].name);
            return true;
          }
          if (v != SE_SUCCESS && v != SE_INVALID_COLUMN_TYPE) {
            status = v;
            return true;
          }
        }
        return false;
      });
  free(b);
  free(rows);
  if (rc != DB_ORA_NO_DATA) {
    SES_print_qelerr(db_conn_log(conn), 0, "db_sqltype_find_rowid_column Bind Error (%d)\n", rc);
    return SE_DB_IO_ERROR;
  }
  return status;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
