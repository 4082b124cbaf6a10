// COLUMN_REGISTRY rows: one per column of a registered table, written
// through the schema owner's registry_util package (insert, update,
// delete, each committed; the migration writer's rename and rewrite in one
// call, left to the caller's transaction) and read for one table at a
// time on a statement the connection keeps; the object id and storage bits
// of shape columns and the LOB storage bits that follow a column's Oracle
// type.
// Not here: keeping the rows in step with the table (registered_columns).
//
// Invariants:
//   1. Every value is a bind; the schema owner is the only text formatted
//      into a statement.
//   2. A writer commits only after its last record; a failing record
//      leaves the earlier ones uncommitted in the transaction.
//   3. NULL columns by host type: size, digits and object id are bound
//      NULL where the type carries no such value.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr char kRecordFields[] =
    "reg_column.table_name := :table_name; reg_column.owner := :owner; reg_column.column_name := "
    ":column_name; ";
constexpr char kValueFields[] =
    "reg_column.qel_type := :qel_type; reg_column.column_size := :column_size; "
    "reg_column.decimal_digits := :decimal_digits; reg_column.description := :description; "
    "reg_column.object_flags := :object_flags; reg_column.object_id := :object_id; ";

constexpr int kReadRows = 1024;
constexpr int kOraLongRaw = 24;
constexpr int kOraBlob = 113;
constexpr int kNativeGeometry = 31;  // a spatial-type column described without a layer

// The writer block of one registry_util call: procedure with its
// arguments (values: the value fields are set too).
std::u16string S_block(DB_ConnectionRecord *conn, const char *call, bool values) {
  const SE_WCHAR *o = conn->schema_owner;
  std::string body = std::string(kRecordFields) + (values ? kValueFields : "");
  return db_wformat(
      "DECLARE reg_column  %U.registry_util.registered_column_record_t; BEGIN /* Korvex plsql */ "
      "%s%U.registry_util.%s; :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN "
      "OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
      o, body.c_str(), o, call, o);
}

// The binds of one record; failed names the placeholder whose bind
// failed.
struct S_ColumnBinds {
  const SE_RegisteredColumnRecord *rec;
  bool values;
  int32_t qel_type, size, digits, flags, object_id;
  sb2 size_ind, digits_ind, id_ind;
  DB_TextBind texts[4];
  const char *failed;
};

// Which of size, digits and object id the host type carries.
void S_indicators(S_ColumnBinds *b) {
  bool size = true, digits = false, id = false;
  switch (b->qel_type) {
    case DB_COLTYPE_FLOAT32:
    case DB_COLTYPE_FLOAT64:
      digits = true;
      break;
    case DB_COLTYPE_BLOB:
    case DB_COLTYPE_XML:
    case DB_COLTYPE_CLOB:
    case DB_COLTYPE_NCLOB:
      size = false;
      break;
    case DB_COLTYPE_SHAPE:
    case DB_COLTYPE_RASTER:
      size = false;
      id = true;
      break;
    default:
      break;
  }
  b->size_ind = size ? 0 : -1;
  b->digits_ind = digits ? 0 : -1;
  b->id_ind = id ? 0 : -1;
}

int S_bind_column(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<S_ColumnBinds *>(context);
  const SE_RegisteredColumnRecord *r = b->rec;
  int rc = 0;
  // Each bind in turn, until one fails.
  auto bind = [&](const char *name, auto &&call) {
    if (rc == 0 && (rc = call(name)) != 0) b->failed = name;
  };
  auto text = [&](const SE_WCHAR *value, DB_TextBind *slot) {
    return [=](const char *name) { return db_bind_text_copy(sda, name, value, false, slot); };
  };
  auto integer = [&](int32_t *value, sb2 *indicator) {
    return [=](const char *name) {
      return db_sda_bind_by_name(sda, name, value, 4, SQLT_INT, indicator, nullptr);
    };
  };
  bind(":table_name", text(r->table_name, &b->texts[0]));
  bind(":owner", text(r->owner, &b->texts[1]));
  bind(":column_name", text(r->column_name, &b->texts[2]));
  if (rc != 0 || !b->values) return rc;
  b->qel_type = r->qel_type;
  b->size = r->column_size;
  b->digits = r->decimal_digits;
  b->flags = r->object_flags;
  b->object_id = r->object_id;
  S_indicators(b);
  bind(":qel_type", integer(&b->qel_type, nullptr));
  bind(":column_size", integer(&b->size, &b->size_ind));
  bind(":decimal_digits", integer(&b->digits, &b->digits_ind));
  bind(":description", text(r->description, &b->texts[3]));
  bind(":object_flags", integer(&b->flags, nullptr));
  bind(":object_id", integer(&b->object_id, &b->id_ind));
  return rc;
}

// The binds of the migration writer: the record's, then the name the row
// is registered under now.
struct S_RenameBinds {
  S_ColumnBinds column;
  const SE_WCHAR *old_name;
  DB_TextBind old_text;
};

int S_bind_rename(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<S_RenameBinds *>(context);
  return S_bind_column(sda, &b->column) ||
         db_bind_text_copy(sda, ":old_column_name", b->old_name, false, &b->old_text);
}

// The record's fields in the log after a failed execute (the keys alone
// for a delete); the flags as "0x%x", or as bare hexadecimal digits.
void S_log_fields(DB_ConnectionRecord *conn, const SE_RegisteredColumnRecord &r, bool values,
                  bool hex_prefix = true) {
  SE_ERRLOG log = db_conn_log(conn);
  SES_print_qelerr(log, 0,
                   "table_name       = \"%U\"\nowner            = \"%U\"\ncolumn_name      = "
                   "\"%U\"\n",
                   r.table_name, r.owner, r.column_name);
  if (values)
    SES_print_qelerr(
        log, 0,
        hex_prefix ? "qel_type         = %d\nsize             = %d\ndecimal_digits   = "
                     "%d\ndescription      = \"%U\"\nobject_flags     = 0x%x\n"
                     "object_id        = %d\n"
                   : "qel_type         = %d\nsize             = %d\ndecimal_digits   = "
                     "%d\ndescription      = \"%U\"\nobject_flags     = %x\n"
                     "object_id        = %d\n",
        r.qel_type, r.column_size, r.decimal_digits, r.description, r.object_flags, r.object_id);
}

// Prepares a writer block of operation op. A lost connection (ORA-3114,
// ORA-1092) is -69 in the extended error; any other failure is logged as
// op's parse error and its status returned.
int S_prepare(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const std::u16string &block,
              const char *op) {
  int rc = db_sda_prepare_stmt(sda, block.c_str());
  if (rc == SE_SUCCESS) return rc;
  int ora = db_sda_oci_error(sda).code;
  if (ora == DB_ORA_NOT_CONNECTED || ora == DB_ORA_INSTANCE_TERMINATED) {
    conn->xerr.status = SE_CONNECTION_GONE;
    return SE_CONNECTION_GONE;
  }
  SES_print_qelerr(db_conn_log(conn), 0, "%s OCI oparse error.\n", op);
  return rc;
}

// Runs a prepared writer block once for record. A failed execute logs the
// record's fields under op and is -51 with the Oracle error recorded; a
// package error follows the package status convention under procedure.
int S_run_record(DB_SDA_DEF *sda, DB_PackageBinder bind, void *binds,
                 const SE_RegisteredColumnRecord &record, bool values, const char *op,
                 const char *procedure, bool hex_prefix = true) {
  DB_ConnectionRecord *conn = sda->connection;
  DB_PackageOutcome outcome;
  int rc = db_package_execute(sda, bind, binds, DB_EXEC_PLAIN, &outcome);
  if (rc == SE_DB_IO_ERROR) {
    SES_print_qelerr(db_conn_log(conn), 0, "%s() OCI Exec error (%d).\n", op,
                     conn->xerr.dbms_error);
    S_log_fields(conn, record, values, hex_prefix);
  }
  return rc == SE_SUCCESS ? db_package_outcome_status(conn, &outcome, procedure) : rc;
}

// Runs the procedure for each record on one statement, then commits unless
// told not to (steps of S_prepare and S_run_record).
int S_write(DB_ConnectionRecord *conn, const SE_RegisteredColumnRecord *records, int16_t count,
            const char *procedure, bool values, bool commit = true) {
  if (!conn || (count > 0 && !records)) return SE_INVALID_POINTER;
  const char *op = !values ? "DB_column_registry_def_delete"
                   : strcmp(procedure, "insert_registered_column") == 0
                       ? "DB_column_registry_def_insert"
                       : "DB_column_registry_def_update";
  std::string name = std::string("qel.registry_util.") + procedure;
  DB_ScopedSda sda(conn, values ? 11 : 5);
  int rc = S_prepare(conn, sda,
                     S_block(conn, (std::string(procedure) + " (reg_column)").c_str(), values), op);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < count && rc == SE_SUCCESS; i++) {
    if (values && records[i].qel_type == DB_COLTYPE_UNSUPPORTED) {
      rc = SE_UNSUPPORTED_COLUMN_TYPE;
      break;
    }
    S_ColumnBinds b{};
    b.rec = &records[i];
    b.values = values;
    rc = S_run_record(sda, S_bind_column, &b, records[i], values, op, name.c_str());
  }
  if (rc != SE_SUCCESS || !commit) return rc;
  rc = db_transaction_commit(conn);
  return rc == 0 ? SE_SUCCESS : rc < 0 ? rc : SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_column_registry_def_insert(DB_ConnectionRecord *conn,
                                             const SE_RegisteredColumnRecord *records,
                                             int16_t count) try {
  return S_write(conn, records, count, "insert_registered_column", true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_column_registry_def_update(DB_ConnectionRecord *conn,
                                             const SE_RegisteredColumnRecord *record) try {
  return S_write(conn, record, 1, "update_registered_column", true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// One registry_util call: the row registered as old_name takes the
// record's name and values, in the caller's transaction. -69 when the
// connection is lost at the prepare; -51 with the record logged when the
// block fails; the package's status otherwise.
extern "C" int db_update_column_registry(DB_ConnectionRecord *conn,
                                         const SE_RegisteredColumnRecord *record,
                                         const SE_WCHAR *old_name) try {
  if (!conn || !record || !old_name) return SE_INVALID_POINTER;
  const char *op = "DB_column_registry_def_update";
  DB_ScopedSda sda(conn, 13);
  int rc =
      S_prepare(conn, sda,
                S_block(conn, "update_registered_column (reg_column, :old_column_name)", true), op);
  if (rc != SE_SUCCESS) return rc;
  S_RenameBinds b{};
  b.column.rec = record;
  b.column.values = true;
  b.old_name = old_name;
  return S_run_record(sda, S_bind_rename, &b, *record, true, op,
                      "qel.registry_util.update_registered_column", false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_column_registry_def_delete(DB_ConnectionRecord *conn,
                                             const SE_RegisteredColumnRecord *record) try {
  return S_write(conn, record, 1, "delete_registered_column", false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Reading one table's rows ------------------------------------------------- */

namespace {

// The slot's row buffer: the two bind values and kReadRows rows.
struct S_ReadBuffer {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  SE_WCHAR column[kReadRows][DB_COLUMN_NAME_CAPACITY];
  int32_t qel_type[kReadRows], size[kReadRows], digits[kReadRows];
  int32_t flags[kReadRows], object_id[kReadRows];
  sb2 size_ind[kReadRows], digits_ind[kReadRows], id_ind[kReadRows], desc_ind[kReadRows];
  SE_WCHAR description[kReadRows][64];
};

int S_define_read(DB_SDA_DEF *sda, S_ReadBuffer *b) {
  auto def_int = [&](ub4 pos, int32_t *values, sb2 *ind) {
    return db_sda_define_array_by_pos(sda, pos, values, 4, SQLT_INT, ind, nullptr, 4, nullptr);
  };
  return db_sda_define_array_by_pos(sda, 1, b->column, sizeof b->column[0], SQLT_STR, nullptr,
                                    nullptr, sizeof b->column[0], nullptr) ||
         def_int(2, b->qel_type, nullptr) || def_int(3, b->size, b->size_ind) ||
         def_int(4, b->digits, b->digits_ind) || def_int(5, b->flags, nullptr) ||
         def_int(6, b->object_id, b->id_ind) ||
         db_sda_define_array_by_pos(sda, 7, b->description, sizeof b->description[0], SQLT_STR,
                                    b->desc_ind, nullptr, sizeof b->description[0], nullptr);
}

// The records of the fetched rows (one block for the caller).
int S_make_records(const S_ReadBuffer *b, int n, SE_RegisteredColumnRecord **out) {
  if (n == 0) return SE_SUCCESS;
  auto *recs = static_cast<SE_RegisteredColumnRecord *>(calloc(n, sizeof **out));
  if (!recs) return SE_OUT_OF_MEMORY;
  for (int i = 0; i < n; i++) {
    SE_RegisteredColumnRecord *r = &recs[i];
    memcpy(r->marker, "CoL", 4);
    db_wcopy(r->owner, DB_OWNER_NAME_UNITS, b->owner);
    db_wcopy(r->table_name, DB_TABLE_NAME_UNITS, b->table);
    db_wcopy(r->column_name, DB_COLUMN_NAME_CAPACITY, b->column[i]);
    r->qel_type = b->qel_type[i];
    r->object_flags = b->flags[i];
    r->column_size = b->size_ind[i] == -1 ? 0 : b->size[i];
    r->decimal_digits = b->digits_ind[i] == -1 ? 0 : b->digits[i];
    r->object_id = b->id_ind[i] == -1 ? 0 : b->object_id[i];
    if (b->desc_ind[i] != -1) db_wcopy(r->description, 64, b->description[i]);
  }
  *out = recs;
  return SE_SUCCESS;
}

}  // namespace

int S_fetch_registered_columns(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                               SE_RegisteredColumnRecord **out, int16_t *count) {
  if (!conn || !name || !out || !count) return SE_INVALID_POINTER;
  *out = nullptr;
  *count = 0;
  // Each part as stored: a quoted one keeps its case ("Gsq" is not GSQ).
  std::u16string stored_owner, stored_table;
  if (!db_table_stored_parts(conn, name, conn->user_name, &stored_owner, &stored_table) ||
      stored_owner.size() >= DB_OWNER_NAME_UNITS || stored_table.size() >= DB_TABLE_NAME_UNITS)
    return SE_INVALID_PARAM_VALUE;
  const SE_WCHAR *owner = stored_owner.c_str(), *table = stored_table.c_str();
  DB_ConnectionCursor *slot = &conn->column_registry_slot;
  std::u16string sql = db_wformat(
      "SELECT /* VANU DAD_8 */ column_name,qel_type,column_size,decimal_digits,object_flags,"
      "object_id,description FROM   %U.column_registry WHERE  owner = :owner AND table_name = "
      ":table_name",
      conn->schema_owner);
  int rc = db_cache_slot_prepare(conn, slot, sizeof(S_ReadBuffer), sql.c_str(), 7, 2);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_ReadBuffer *>(slot->bind_buffer);
  memset(b, 0, sizeof *b);
  db_wcopy(b->owner, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(b->table, DB_TABLE_NAME_UNITS, table);
  rc = S_define_read(&slot->sda, b) || db_bind_wtext(&slot->sda, ":owner", b->owner) ||
       db_bind_wtext(&slot->sda, ":table_name", b->table);
  if (rc == 0) rc = db_sda_execute_and_fetch(&slot->sda, kReadRows);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    SES_print_qelerr(db_conn_log(conn), 0, "Error in S_fetch_registered_columns() \n");
    if (rc > 0) dberr(conn, db_sda_oci_error(&slot->sda));
    return SE_DB_IO_ERROR;
  }
  int n = slot->sda.rows_processed < kReadRows ? slot->sda.rows_processed : kReadRows;
  if ((rc = S_make_records(b, n, out)) != SE_SUCCESS) return rc;
  *count = static_cast<int16_t>(n);
  DB_ConnectionCursor *ref = slot;
  db_cache_check_max_cursors(conn, &ref);
  return SE_SUCCESS;
}

/* ---- Object ids and storage bits ----------------------------------------------- */

namespace {

int32_t S_storage_bit(int32_t eflags) {
  if (eflags & DB_STORAGE_QELBINARY) return 0x10000;
  if (eflags & DB_STORAGE_ST_GEOMETRY) return DB_REGCOL_ST_GEOMETRY;
  if (eflags & (DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY))
    return DB_REGCOL_SDO_GEOMETRY;
  if (eflags & DB_STORAGE_QELLOB) return 0x40000;
  return 0;
}

// The storage bit of a spatial-type column from its Oracle type name.
int S_native_storage(DB_ConnectionRecord *conn, SE_RegisteredColumnRecord *rec) {
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  int rc = db_registry_describe_stored(conn, rec->owner, rec->table_name, &cols, &count, &is_view,
                                       &object_id);
  if (rc != SE_SUCCESS) return rc < 0 ? rc : SE_DB_IO_ERROR;
  int32_t bit = 0;
  for (int32_t i = 0; i < count; i++)
    if (SES_wstrcasecmp(cols[i].name, rec->column_name) == 0) {
      if (SES_wa_strcmp(cols[i].type_name, "ST_GEOMETRY") == 0) bit = DB_REGCOL_ST_GEOMETRY;
      if (SES_wa_strcmp(cols[i].type_name, "SDO_GEOMETRY") == 0) bit = DB_REGCOL_SDO_GEOMETRY;
      break;
    }
  free(cols);
  if (bit == 0) {
    conn->xerr.status = SE_INVALID_LAYER_STORAGE;
    db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, u"Invalid Geometry Storage type");
    return SE_INVALID_LAYER_STORAGE;
  }
  rec->object_flags |= bit;
  return SE_SUCCESS;
}

// The raster column behind a raster column's row: its id, description
// and the storage bit of its kind (0x10000000 with mask bit 0x20000, else
// 0x80000). A table without that raster column is id 0 and success.
// The table is named as SQL writes it from its stored parts ("Gs q" is not
// the table GS Q, which the look-up reads a plain name as).
int S_raster_column(DB_ConnectionRecord *conn, SE_RegisteredColumnRecord *rec) {
  std::u16string table;
  int rc = db_quote_table_name(rec->owner, rec->table_name, &table);
  if (rc != SE_SUCCESS) return rc;
  SE_RasterColumnRecord raster{};
  rc = DB_rastercolumn_get_info_by_name(conn, nullptr, table.c_str(), rec->column_name, nullptr,
                                        &raster);
  if (rc == SE_RASTER_COLUMN_NOEXIST) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  rec->object_id = raster.rastercolumn_id;
  if (!rec->description[0]) db_wcopy(rec->description, 64, raster.description);
  rec->object_flags |= (raster.rastercolumn_mask & 0x20000) ? 0x10000000 : 0x80000;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_registered_column_set_object_id(DB_ConnectionRecord *conn,
                                                  SE_RegisteredColumnRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  rec->object_id = 0;
  if (rec->qel_type == kNativeGeometry) return S_native_storage(conn, rec);
  if (rec->qel_type == DB_COLTYPE_RASTER) return S_raster_column(conn, rec);
  if (rec->qel_type != DB_COLTYPE_SHAPE) return SE_SUCCESS;
  SE_LayerRecord *layer = nullptr;
  int rc = db_registry_layers_services()->layer_by_stored_name(
      conn, nullptr, rec->owner, rec->table_name, rec->column_name, &layer);
  if (rc == SE_LAYER_NOEXIST) return SE_SUCCESS;
  if (rc != SE_SUCCESS || !layer) return rc;
  rec->object_id = layer->layer_id;
  if (!rec->description[0]) db_wcopy(rec->description, 64, layer->description);
  rec->object_flags |= S_storage_bit(layer->eflags);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void S_check_BLOB_column_change(int32_t oracle_type, int32_t *changed,
                                SE_RegisteredColumnRecord *rec) {
  if (oracle_type == kOraLongRaw && !(rec->object_flags & DB_REGCOL_LONG_RAW)) {
    rec->object_flags = (rec->object_flags | DB_REGCOL_LONG_RAW) & ~DB_REGCOL_BLOB;
    *changed = 1;
  } else if (oracle_type == kOraBlob && !(rec->object_flags & DB_REGCOL_BLOB)) {
    rec->object_flags = (rec->object_flags | DB_REGCOL_BLOB) & ~DB_REGCOL_LONG_RAW;
    *changed = 1;
  }
}

/* ---- Plain inserts, while the package cannot be relied on ------------------------ */

extern "C" int DB_column_registry_def_direct_insert(DB_ConnectionRecord *conn,
                                                    const SE_RegisteredColumnRecord *records,
                                                    int16_t count) try {
  if (!conn || (count > 0 && !records)) return SE_INVALID_POINTER;
  std::u16string sql = db_wformat(
      "INSERT INTO %U.column_registry (table_name, owner, column_name, qel_type, column_size, "
      "decimal_digits, description, object_flags, object_id) VALUES (:table_name, :owner, "
      ":column_name, :qel_type, :column_size, :decimal_digits, :description, :object_flags, "
      ":object_id)",
      conn->schema_owner);
  DB_ScopedSda sda(conn, 9);
  // A lost connection is -69, any other refused prepare logged.
  int rc = S_prepare(conn, sda, sql, "DB_column_registry_def_direct_insert");
  for (int16_t i = 0; rc == SE_SUCCESS && i < count; i++) {
    S_ColumnBinds b{};
    b.rec = &records[i];
    b.values = true;
    if (S_bind_column(sda, &b) != 0) {
      SES_print_qelerr(db_conn_log(conn), 0, "Error in binding %s\n", b.failed);
      dberr(conn, db_sda_oci_error(sda));
      rc = SE_DB_IO_ERROR;
    } else if (db_sda_execute_stmt(sda, 1, DB_EXEC_PLAIN) != SE_SUCCESS) {
      ErrorVector v = db_sda_oci_error(sda);
      SES_print_qelerr(db_conn_log(conn), 0,
                       "DB_column_registry_def_direct_insert() OCI Exec error (%d).\n", v.code);
      S_log_fields(conn, records[i], true);
      dberr(conn, v);
      rc = SE_DB_IO_ERROR;
    }
  }
  if (rc != SE_SUCCESS) return rc;
  rc = db_transaction_commit(conn);
  return rc == 0 ? SE_SUCCESS : rc < 0 ? rc : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
