// The registered columns of a table kept in step with the table: the
// COLUMN_REGISTRY rows of a newly registered table made from its described
// columns, their synchronisation after the table changed outside the
// system (rows inserted, updated and deleted), and the list of a table's
// registered columns in table order.
// Not here: the rows' writers and reader (column_registry).
//
// Invariants:
//   1. Every changed row leaves the connection's described selects of the
//      registration behind (the describe cache is purged).
//   2. The archive columns of a table archived in place are never
//      registered nor listed.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "db_server_config.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

// Oracle datatype codes, compared in S_lob_bit with the data_type of a described column.
constexpr int kOraLongRaw = 24;
constexpr int kOraBlob = 113;
constexpr int kOraClob = 112;
// The null entry ends the walk in S_is_archive_column, so a further name belongs before it.
const char16_t *const kArchiveColumns[] = {u"ROZ_FROM_DATE", u"ROZ_TO_DATE", u"ROZ_ARCHIVE_OID",
                                           nullptr};

// Both bits are masked and compared with archiving alone, so a table that is archived and
// multiversioned as well gives false. Such a table has a history table, which
// DB_registered_column_metadata_alter looks up.
bool S_archives_in_place(const SE_Registration *reg) {
  return (reg->object_flags & (DB_REG_ARCHIVING | DB_REG_MULTIVERSION)) == DB_REG_ARCHIVING;
}

// On a table not archived in place, a column with one of these names is an ordinary column and is
// registered and listed like the rest.
bool S_is_archive_column(const SE_Registration *reg, const SE_WCHAR *name) {
  if (!S_archives_in_place(reg)) return false;
  for (const char16_t *const *c = kArchiveColumns; *c; c++)
    if (SES_wstrcasecmp(name, *c) == 0) return true;
  return false;
}

// The table's described columns with their Oracle descriptions.
struct S_Described {
  int16_t count = 0;
  // Both arrays are owned here and released with free. Pass the struct by reference, since a copy
  // would release the same arrays a second time.
  SE_COLUMN_DEFW *defs = nullptr;
  DB_COLUMN_PARAMS *params = nullptr;
  // The destructor covers the early returns of the methods that describe a table. A method that
  // hands an array on must set the pointer to null first, as S_registered_column_metadata_update
  // does with defs.
  ~S_Described() {
    free(defs);
    free(params);
  }
};

// The column type says that it is a LOB, the Oracle code says how it is stored: a BLOB column with
// code 24 gives DB_REGCOL_LONG_RAW, with 113 DB_REGCOL_BLOB. Other column types and other codes
// give 0, which leaves the flags unchanged when ORed in.
int32_t S_lob_bit(int32_t qel_type, int oracle_type) {
  if (qel_type != DB_COLTYPE_BLOB && qel_type != DB_COLTYPE_CLOB && qel_type != DB_COLTYPE_NCLOB)
    return 0;
  return oracle_type == kOraLongRaw ? DB_REGCOL_LONG_RAW
         : oracle_type == kOraBlob  ? DB_REGCOL_BLOB
         : oracle_type == kOraClob  ? DB_REGCOL_CLOB
                                    : 0;
}

// The record of a described column as registration gives it (requested:
// the caller's definition of the same name, or null).
int S_make_record(DB_ConnectionRecord *conn, const SE_Registration *reg, const SE_COLUMN_DEFW &def,
                  const DB_COLUMN_PARAMS &param, const SE_COLUMN_DEFW *requested, bool description,
                  SE_RegisteredColumnRecord *rec) {
  // The update path passes an uninitialised record, and the flags below are only ORed in, so the
  // record has to start from zero.
  memset(rec, 0, sizeof *rec);
  // Four bytes are the three letters and their terminating zero.
  memcpy(rec->marker, "CoL", 4);
  db_wcopy(rec->owner, DB_OWNER_NAME_UNITS, reg->owner);
  db_wcopy(rec->table_name, DB_TABLE_NAME_UNITS, reg->table_name);
  db_wcopy(rec->column_name, DB_COLUMN_NAME_CAPACITY, def.name);
  // Creation copies the table's description into each column's record; a column found later by the
  // update gets a record with an empty one.
  if (description) db_wcopy(rec->description, 64, reg->description);
  // The caller's type wins over the described one, while size and digits come from the table,
  // except in the INT64 case below.
  rec->qel_type = requested ? requested->qel_type : def.qel_type;
  rec->column_size = def.size;
  rec->decimal_digits = def.decimal_digits;
  // A 64-bit integer asked for without a size is registered with 18 digits, whatever the table
  // reports: a described size of 38 becomes 18.
  if (requested && requested->qel_type == DB_COLTYPE_INT64 && requested->size == 0)
    rec->column_size = 18;
  // A new record takes its row id flags from the registration, whereas S_sync_record takes them
  // from the row_id_type of the described column.
  if (SES_wstrcasecmp(def.name, reg->rowid_column) == 0) {
    if (reg->object_flags & DB_REG_HAS_ROWID) rec->object_flags |= DB_REGCOL_ROWID;
    if (reg->object_flags & DB_REG_ROWID_BY_SYSTEM) rec->object_flags |= DB_REGCOL_SERVER_IDS;
  }
  if (def.nullable) rec->object_flags |= DB_REGCOL_NULLABLE;
  // This reads the type in the record, so it has to follow the choice between the requested and
  // the described type.
  rec->object_flags |= S_lob_bit(rec->qel_type, param.data_type);
  if (rec->qel_type == DB_COLTYPE_XML) rec->object_flags |= DB_REGCOL_XML;
  // A failure here is the method's result, and both callers then stop before the record is
  // inserted.
  return db_registered_column_set_object_id(conn, rec);
}

// Tests a single definition, not an array: creation calls it for one element after another, the
// update for its one optional definition. Null gives null.
const SE_COLUMN_DEFW *S_requested(const SE_COLUMN_DEFW *requested, const SE_WCHAR *name) {
  return requested && SES_wstrcasecmp(requested->name, name) == 0 ? requested : nullptr;
}

// S_sync_record uses this to tell a change between number types from a real change of type, and
// S_size_change to pick the number rules.
bool S_is_number(int32_t type) {
  return type == DB_COLTYPE_INT16 || type == DB_COLTYPE_INT32 || type == DB_COLTYPE_INT64 ||
         type == DB_COLTYPE_FLOAT32 || type == DB_COLTYPE_FLOAT64;
}

// The registered record brought in line with its described column; true
// when anything changed.
int S_sync_record(DB_ConnectionRecord *conn, const SE_Registration *reg, bool unicode,
                  const SE_COLUMN_DEFW &def, const DB_COLUMN_PARAMS &param,
                  const SE_COLUMN_DEFW *requested, SE_RegisteredColumnRecord *rec, bool *changed) {
  // The copy is compared with the whole record at the end, so a change to whichever field below
  // makes the caller write the row.
  SE_RegisteredColumnRecord was = *rec;
  // A column registered as UUID keeps that type here, however the table describes it; only a
  // requested type can replace it further down.
  if (def.qel_type != rec->qel_type && rec->qel_type != DB_COLTYPE_UUID) {
    bool numbers = S_is_number(def.qel_type) &&
                   (S_is_number(rec->qel_type) || rec->qel_type == DB_COLTYPE_UUID);
    // Between number types the registered type normally stands. The exception is 16 and 32-bit
    // integers whose size differs and is now below 10: INT16 of size 4 described as INT32 of size
    // 9 becomes INT32 of size 9, but a described size of 10 changes nothing.
    bool small_ints = (def.qel_type == DB_COLTYPE_INT16 || def.qel_type == DB_COLTYPE_INT32) &&
                      (rec->qel_type == DB_COLTYPE_INT16 || rec->qel_type == DB_COLTYPE_INT32);
    if (numbers && small_ints && def.size != rec->column_size && def.size < 10) {
      rec->qel_type = def.qel_type;
      rec->column_size = def.size;
    } else if (!numbers) {
      // At least one side is not a number, for example a registered string now described as a
      // BLOB. The type is taken from the table and the object id is set again for it.
      rec->qel_type = def.qel_type;
      int rc = db_registered_column_set_object_id(conn, rec);
      if (rc != SE_SUCCESS) return rc;
    }
  }
  // The value returned in moved is not used: what the check alters in the record shows up in the
  // comparison at the end.
  if (def.qel_type == DB_COLTYPE_BLOB) {
    int32_t moved = 0;
    S_check_BLOB_column_change(param.data_type, &moved, rec);
  }
  // Both flags are cleared before they are set, so a row id that went from server to user values
  // loses DB_REGCOL_SERVER_IDS, and one described as DB_ROWID_NONE loses both.
  if (SES_wstrcasecmp(def.name, reg->rowid_column) == 0) {
    rec->object_flags &= ~(DB_REGCOL_ROWID | DB_REGCOL_SERVER_IDS);
    if (def.row_id_type == DB_ROWID_SERVER)
      rec->object_flags |= DB_REGCOL_ROWID | DB_REGCOL_SERVER_IDS;
    else if (def.row_id_type == DB_ROWID_USER)
      rec->object_flags |= DB_REGCOL_ROWID;
  } else if ((rec->object_flags & DB_REGCOL_ROWID) && def.row_id_type == DB_ROWID_NONE) {
    // The registration names another column as row id, and the table does not describe this one as
    // such, so the old mark goes.
    rec->object_flags &= ~DB_REGCOL_ROWID;
  }
  // Nullability follows the table in both directions, unlike the XML flag below, which is only
  // added.
  rec->object_flags = def.nullable ? rec->object_flags | DB_REGCOL_NULLABLE
                                   : rec->object_flags & ~DB_REGCOL_NULLABLE;
  if (def.qel_type == DB_COLTYPE_XML) rec->object_flags |= DB_REGCOL_XML;
  // String sizes follow the table. A number's size is left alone unless the small integer case
  // above applied.
  if (def.qel_type == DB_COLTYPE_STRING || def.qel_type == DB_COLTYPE_NSTRING)
    rec->column_size = def.size;
  // This comes last so that the caller's type overrides the one taken from the table.
  if (requested && requested->qel_type != rec->qel_type) {
    // With Unicode strings in force, a request for STRING on an NSTRING column, or for CLOB on an
    // NCLOB column, is already met by the national type and does not change the record.
    bool kept =
        unicode &&
        ((rec->qel_type == DB_COLTYPE_NSTRING && requested->qel_type == DB_COLTYPE_STRING) ||
         (rec->qel_type == DB_COLTYPE_NCLOB && requested->qel_type == DB_COLTYPE_CLOB));
    if (!kept) rec->qel_type = requested->qel_type;
  }
  *changed = memcmp(&was, rec, sizeof was) != 0;
  return SE_SUCCESS;
}

// Unicode is the default: it is turned off only by a configuration parameter that reads FALSE, in
// either case of letters.
bool S_unicode_string(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  constexpr int32_t kUnicodeString = 196;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  // The configuration is read only when the registration has a keyword. A failed read is not
  // reported to the caller but counts as the default.
  if (db_is_string_empty(reg->config_keyword) ||
      db_read_layer_config(conn, reg, reg->config_keyword, &kw) != SE_SUCCESS || !kw)
    return true;
  return SES_wstrcasecmp(db_registry_param(kw, kUnicodeString).c_str(), u"FALSE") != 0;
}

// The registered rows of the table: the host's list when it keeps one,
// else COLUMN_REGISTRY. from_host tells which release applies.
int S_registered(DB_ConnectionRecord *conn, const std::u16string &table,
                 SE_RegisteredColumnRecord **cols, int16_t *count, bool *from_host) {
  *from_host = conn->host_block.host_column_defs_cb != nullptr;
  // The two sources hand out arrays that are released differently, so from_host has to travel with
  // the array to S_release.
  if (*from_host) return db_get_reg_cols_list(conn, table.c_str(), cols, count);
  return S_fetch_registered_columns(conn, table.c_str(), cols, count);
}

// The flag must be the one S_registered gave for this array, as it chooses between the host's
// release call and free.
void S_release(DB_ConnectionRecord *conn, SE_RegisteredColumnRecord *cols, int16_t count,
               bool from_host) {
  if (from_host)
    db_free_reg_cols_list(conn, cols, count);
  else
    free(cols);
}

}  // namespace

// The caller keeps from_host and passes it to db_registered_columns_release with the same list and
// count.
extern "C" int db_registered_columns_read(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                          SE_RegisteredColumnRecord **cols, int16_t *count,
                                          int32_t *from_host) try {
  // On a null argument nothing is written to the outputs.
  if (!conn || !table || !cols || !count || !from_host) return SE_INVALID_POINTER;
  bool host = false;
  int rc = S_registered(conn, table, cols, count, &host);
  *from_host = host ? 1 : 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The method has no result, so an exception is reported to db_entry_failed and its return value is
// dropped.
extern "C" void db_registered_columns_release(DB_ConnectionRecord *conn,
                                              SE_RegisteredColumnRecord *cols, int16_t count,
                                              int32_t from_host) try {
  S_release(conn, cols, count, from_host != 0);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {}  // namespace

// The host's callback, when set, decides which lookup is used. There is no null check and no catch
// here: the callers check conn first and have their own handlers.
int db_registration_lookup(DB_ConnectionRecord *conn, const SE_WCHAR *table, SE_Registration *reg) {
  if (conn->host_block.host_registration_cb) return db_registration_get_by_name(conn, table, reg);
  return DBS_registration_get_by_name(conn, table, reg);
}

// Describes the table, pairs each described column with the caller's definition of the same name,
// and builds the records from both. Definitions that match no described column have no effect.
extern "C" int DB_registered_column_metadata_create(DB_ConnectionRecord *conn,
                                                    const SE_Registration *reg,
                                                    const SE_COLUMN_DEFW *requested,
                                                    int16_t nrequested) try {
  // A null requested is accepted when nrequested is 0; each column is then registered as
  // described.
  if (!conn || !reg || (nrequested > 0 && !requested)) return SE_INVALID_POINTER;
  S_Described d;
  int rc = db_table_describe_dbmstypes(conn, db_table_sql(reg->owner, reg->table_name).c_str(), reg,
                                       &d.count, &d.defs, &d.params);
  if (rc != SE_SUCCESS) return rc;
  std::vector<SE_RegisteredColumnRecord> recs(static_cast<size_t>(d.count));
  for (int16_t i = 0; i < d.count; i++) {
    const SE_COLUMN_DEFW *asked = nullptr;
    // The search stops at the first match, so of two definitions with the same name the earlier
    // one counts.
    for (int16_t k = 0; k < nrequested && !asked; k++)
      asked = S_requested(&requested[k], d.defs[i].name);
    rc = S_make_record(conn, reg, d.defs[i], d.params[i], asked, true, &recs[i]);
    if (rc != SE_SUCCESS) return rc;
  }
  // The insert comes after the whole loop, so a record that cannot be made leaves no row written
  // by this call.
  return DB_column_registry_def_insert(conn, recs.data(), d.count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Walks the described columns, inserting or updating their rows, then deletes the rows left
// unmatched. With A, B, C registered and A, C, D in the table, A and C are synchronised, D is
// inserted and B is deleted. On success the caller owns *defs and releases it with free; on
// failure it stays null. An error returns at once, after earlier rows may have been written.
int S_registered_column_metadata_update(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                        const SE_COLUMN_DEFW *requested, const SE_WCHAR *table,
                                        int16_t nregistered, SE_RegisteredColumnRecord *registered,
                                        int32_t *changed, int16_t *count, SE_COLUMN_DEFW **defs) {
  *changed = 0;
  *count = 0;
  *defs = nullptr;
  bool unicode = S_unicode_string(conn, reg);
  S_Described d;
  int rc = db_table_describe_dbmstypes(conn, table, reg, &d.count, &d.defs, &d.params);
  if (rc != SE_SUCCESS) return rc;
  // One mark per registered row, set when a described column claims it; the last loop deletes the
  // rows without a mark.
  std::vector<bool> seen(static_cast<size_t>(nregistered), false);
  for (int16_t i = 0; i < d.count; i++) {
    const SE_COLUMN_DEFW &def = d.defs[i];
    // The skip comes before the search, so an archive column that does have a row leaves it
    // unmarked and the last loop deletes it.
    if (S_is_archive_column(reg, def.name)) continue;
    const SE_COLUMN_DEFW *asked = S_requested(requested, def.name);
    int16_t at = -1;
    // Only the first row of a name is claimed. A second row with the same name stays unmarked and
    // is deleted below.
    for (int16_t k = 0; k < nregistered && at < 0; k++)
      if (SES_wstrcasecmp(registered[k].column_name, def.name) == 0) at = k;
    bool write = false;
    if (at < 0) {
      SE_RegisteredColumnRecord rec;
      rc = S_make_record(conn, reg, def, d.params[i], asked, false, &rec);
      if (rc == SE_SUCCESS) rc = DB_column_registry_def_insert(conn, &rec, 1);
      write = true;
    } else {
      seen[at] = true;
      // The row is changed in place in the caller's array, and write tells whether it differs from
      // what was stored.
      rc = S_sync_record(conn, reg, unicode, def, d.params[i], asked, &registered[at], &write);
      // A row already in step is not written, so reading the columns of an unchanged table needs
      // no right to write the registry.
      if (rc == SE_SUCCESS && write) rc = DB_column_registry_def_update(conn, &registered[at]);
    }
    if (rc != SE_SUCCESS) return rc;
    if (write) {
      *changed = 1;
      // The purge follows each write instead of waiting for the end, because a later column may
      // fail and return while this change stands.
      db_registry_layers_services()->describe_forget(&conn->describe_cache, reg->registration_id);
    }
  }
  for (int16_t k = 0; k < nregistered; k++) {
    if (seen[k]) continue;
    // The column has left the table, or is one the loop above passed over.
    if ((rc = DB_column_registry_def_delete(conn, &registered[k])) != SE_SUCCESS) return rc;
    *changed = 1;
    db_registry_layers_services()->describe_forget(&conn->describe_cache, reg->registration_id);
  }
  *count = d.count;
  *defs = d.defs;
  // Ownership has passed to the caller; without this the destructor of d would free the array just
  // handed out.
  d.defs = nullptr;
  return SE_SUCCESS;
}

// Here requested is one definition or null, not an array as in creation. It affects only the
// column of its name.
extern "C" int DB_registered_column_metadata_update(DB_ConnectionRecord *conn,
                                                    const SE_Registration *reg,
                                                    const SE_COLUMN_DEFW *requested) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  std::u16string table = db_table_sql(reg->owner, reg->table_name);
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t n = 0;
  bool from_host = false;
  int rc = S_registered(conn, table, &cols, &n, &from_host);
  if (rc != SE_SUCCESS) return rc;
  int32_t changed = 0;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  // The result is held until both arrays are released, so failure and success leave by the same
  // way.
  rc = S_registered_column_metadata_update(conn, reg, requested, table.c_str(), n, cols, &changed,
                                           &count, &defs);
  free(defs);
  S_release(conn, cols, n, from_host);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The records in the order of the described columns (archive columns of
// a table archived in place left out); -1 for a described column without
// a record.
int S_in_table_order(const SE_Registration *reg, const SE_COLUMN_DEFW *defs, int16_t ndefs,
                     const SE_RegisteredColumnRecord *cols, int16_t ncols,
                     SE_RegisteredColumnRecord **out, int16_t *count) {
  // Room for at least one record is asked for, since calloc of zero elements may return null,
  // which would be taken for lack of memory.
  auto *list = static_cast<SE_RegisteredColumnRecord *>(
      calloc(ndefs > 0 ? static_cast<size_t>(ndefs) : 1, sizeof(SE_RegisteredColumnRecord)));
  if (!list) return SE_OUT_OF_MEMORY;
  int16_t n = 0;
  for (int16_t i = 0; i < ndefs; i++) {
    if (S_is_archive_column(reg, defs[i].name)) continue;
    int16_t at = -1;
    for (int16_t k = 0; k < ncols && at < 0; k++)
      if (SES_wstrcasecmp(cols[k].column_name, defs[i].name) == 0) at = k;
    // The partial list is dropped, and out and count keep the values the caller gave them.
    if (at < 0) {
      free(list);
      return SE_FAILURE;
    }
    // The write position falls behind i when archive columns are skipped: for A, ROZ_FROM_DATE, B
    // in a table archived in place, three definitions give two records.
    list[n++] = cols[at];
  }
  *out = list;
  *count = n;
  return SE_SUCCESS;
}

}  // namespace

// Reading may write: the rows are first synchronised with the table, then listed. The rows come
// straight from COLUMN_REGISTRY, not from the host's list, so they are released with free. The
// list returned is a separate calloc block that the caller owns.
extern "C" int DB_registered_columns_get_list(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                              SE_RegisteredColumnRecord **out, int16_t *count) try {
  if (!conn || !table || !out || !count) return SE_INVALID_POINTER;
  *out = nullptr;
  *count = 0;
  SE_Registration reg{};
  int rc = db_registration_lookup(conn, table, &reg);
  if (rc != SE_SUCCESS) return rc;
  // The name is built from the stored owner and table, not from the spelling the caller passed.
  std::u16string qualified = db_table_sql(reg.owner, reg.table_name);
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t n = 0;
  if ((rc = S_fetch_registered_columns(conn, qualified.c_str(), &cols, &n)) != SE_SUCCESS)
    return rc;
  int32_t changed = 0;
  int16_t ndefs = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  rc = S_registered_column_metadata_update(conn, &reg, nullptr, qualified.c_str(), n, cols,
                                           &changed, &ndefs, &defs);
  // The table has changed, and this user may not write the rows that would follow it. The code is
  // replaced by one that says the registration is stale, with a message naming who can repeat the
  // operation.
  if (rc == SE_NO_PERMISSIONS) {
    db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS,
             u"Schema metadata is out of date Retry operation as Owner or Qeladmin");
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Column metadata is out of date for %U Retry operation as Owner or "
                     "Qeladmin. \n\n",
                     table);
    rc = SE_REGISTERED_COLUMN_STALE;
  }
  // Inserted and deleted rows are not reflected in the array, so it is read again. The pointer is
  // cleared between, or a failed read could lead to a second free of the old array below.
  if (rc == SE_SUCCESS && changed) {
    free(cols);
    cols = nullptr;
    rc = S_fetch_registered_columns(conn, qualified.c_str(), &cols, &n);
  }
  // ndefs still counts the archive columns, which S_in_table_order leaves out.
  if (rc == SE_SUCCESS) rc = S_in_table_order(&reg, defs, ndefs, cols, n, out, count);
  free(cols);
  free(defs);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Registered columns of a view ---------------------------------------------------- */

namespace {

// The shape bits of a view's column on a native layer.
int32_t S_view_shape_flags(const SE_LayerRecord &layer) {
  // The caller comes here only with one of the two storage bits set, so without SDO_GEOMETRY the
  // layer is ST_GEOMETRY. The column counts as nullable in both cases.
  return (layer.eflags & DB_STORAGE_SDO_GEOMETRY) ? DB_REGCOL_SDO_GEOMETRY | DB_REGCOL_NULLABLE
                                                  : DB_REGCOL_ST_GEOMETRY | DB_REGCOL_NULLABLE;
}

// One record per described column of the view.
void S_view_records(DB_ConnectionRecord *conn, const SE_Registration *reg,
                    const SE_LayerRecord &layer, const S_Described &d,
                    std::vector<SE_RegisteredColumnRecord> *out) {
  for (int16_t i = 0; i < d.count; i++) {
    const SE_COLUMN_DEFW &def = d.defs[i];
    SE_RegisteredColumnRecord r{};
    memcpy(r.marker, "CoL", 4);
    db_wcopy(r.owner, DB_OWNER_NAME_UNITS, reg->owner);
    db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, reg->table_name);
    db_wcopy(r.column_name, DB_COLUMN_NAME_CAPACITY, def.name);
    LOWERCASE(conn, r.column_name, DB_COLUMN_NAME_CAPACITY);
    r.qel_type = def.qel_type;
    r.column_size = def.size;
    r.decimal_digits = def.decimal_digits;
    // Either the type or the name of the layer's spatial column marks the shape. Its flags are
    // fixed by the layer, so the described nullability is not used.
    if (def.qel_type == DB_COLTYPE_SHAPE || SES_wstrcasecmp(def.name, layer.spatial_column) == 0) {
      r.object_flags = S_view_shape_flags(layer);
      r.object_id = layer.layer_id;
    } else if (SES_wstrcasecmp(def.name, u"SE_ANNO_CAD_DATA") == 0) {
      // This column gets fixed flags whatever its description says.
      r.object_flags = DB_REGCOL_NULLABLE | DB_REGCOL_BLOB;
    } else {
      if (def.row_id_type == DB_ROWID_SERVER)
        r.object_flags |= DB_REGCOL_ROWID | DB_REGCOL_SERVER_IDS;
      if (def.nullable) r.object_flags |= DB_REGCOL_NULLABLE;
    }
    out->push_back(r);
  }
}

}  // namespace

// Registers the columns of a view from the caller's records. They are replaced or completed from
// the described columns only when the view has a layer in native geometry storage; otherwise they
// are inserted as given.
extern "C" int DB_registered_column_metadata_view(DB_ConnectionRecord *conn, const SE_WCHAR *view,
                                                  SE_RegisteredColumnRecord *records,
                                                  int16_t count) try {
  if (!conn || !view || (count > 0 && !records)) return SE_INVALID_POINTER;
  SE_Registration reg{};
  int rc = db_registration_lookup(conn, view, &reg);
  if (rc != SE_SUCCESS) return rc;
  SE_LayerRecord *layer = nullptr;
  bool native = false;
  if (reg.object_flags & DB_REG_HAS_LAYER) {
    rc = db_registry_layers_services()->layer_by_stored_name(conn, nullptr, reg.owner,
                                                             reg.table_name, nullptr, &layer);
    // A missing layer is not an error: native stays false and the caller's records are used.
    if (rc != SE_SUCCESS && rc != SE_LAYER_NOEXIST) return rc;
    native = layer && (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY));
  }
  std::vector<SE_RegisteredColumnRecord> built;
  if (native) {
    S_Described d;
    rc = db_table_describe_dbmstypes(conn, db_table_sql(reg.owner, reg.table_name).c_str(), &reg,
                                     &d.count, &d.defs, &d.params);
    if (rc != SE_SUCCESS) return rc;
    // Three records for a view of five columns are too few, so five are built from the description
    // and the three are ignored. With equal counts only the shape records are completed; with more
    // records than columns they stay as they are.
    if (count < d.count) {
      S_view_records(conn, &reg, *layer, d, &built);
    } else if (count == d.count) {
      for (int16_t i = 0; i < count; i++)
        if (records[i].qel_type == DB_COLTYPE_SHAPE) {
          // This writes into the caller's own array.
          records[i].object_flags |= S_view_shape_flags(*layer);
          records[i].object_id = layer->layer_id;
        }
    }
  }
  // Records are built only in the case of too few; a filled vector therefore takes the place of
  // the caller's array.
  if (!built.empty())
    return DB_column_registry_def_insert(conn, built.data(), static_cast<int16_t>(built.size()));
  return DB_column_registry_def_insert(conn, records, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Altering one registered column ------------------------------------------------ */

namespace {

// Four bits, 0x100 to 0x800. S_alter leaves them out when it looks for forbidden flag changes.
constexpr int32_t kFreeBits = 0xf00;  // bits a definition may change alone
// The limit applies to a plain string column treated as national; S_size_change tests the old and
// the new size against it.
constexpr int32_t kNationalLimit = 2000;

// The tables a change of the column goes to: the base, and the adds table
// of a multiversioned registration (whose rows also count for emptiness,
// with those of the history table).
struct S_AlterTables {
  // The adds and history names stay empty for a table without them, and the loops over the names
  // skip empty ones.
  std::u16string base, adds, history;
};

// One table with rows is enough for false. The answer decides in S_alter whether the type may be
// replaced and whether sizes may shrink.
bool S_all_empty(DB_ConnectionRecord *conn, const S_AlterTables &t) {
  for (const std::u16string *name : {&t.base, &t.adds, &t.history})
    if (!name->empty() && !S_is_registered_table_empty(conn, name->c_str())) return false;
  return true;
}

// The new type text of a number column: sizes and digits only grow
// unless shrinking is allowed. -296, -56.
int S_number_change(const SE_RegisteredColumnRecord &was, const SE_RegisteredColumnRecord &now,
                    bool shrink, std::u16string *text) {
  // Floating types must keep their digits exactly, while other numbers may gain some. From size 10
  // to 12 passes, from 12 to 10 needs shrink, and a float going from 2 to 3 digits needs it too.
  bool is_float = now.qel_type == DB_COLTYPE_FLOAT32 || now.qel_type == DB_COLTYPE_FLOAT64;
  if (!shrink &&
      (now.column_size < was.column_size || (is_float ? now.decimal_digits != was.decimal_digits
                                                      : now.decimal_digits < was.decimal_digits)))
    return SE_REGISTERED_COLUMN_CHANGE;
  // Oracle's NUMBER holds at most 38 digits, so this applies even when shrinking is allowed.
  if (now.column_size > 38) return SE_INVALID_COLUMN_SIZE;
  SE_COLUMN_DEFW d{};
  d.qel_type = now.qel_type;
  d.size = now.column_size;
  d.decimal_digits = static_cast<int16_t>(now.decimal_digits);
  return db_column_number_text(d, 6, text);
}

// The MODIFY text of a size change (without the closing parenthesis).
int S_size_change(DB_ConnectionRecord *conn, const SE_RegisteredColumnRecord &was,
                  const SE_RegisteredColumnRecord &now, bool shrink, std::u16string *type) {
  if (now.qel_type == DB_COLTYPE_STRING || now.qel_type == DB_COLTYPE_NSTRING) {
    // A string has no use for digits, so a change in them alone is refused.
    if (now.decimal_digits != was.decimal_digits && now.column_size == was.column_size)
      return SE_REGISTERED_COLUMN_CHANGE;
    // A plain string passes when the host uses one string type and both sizes are at most 2000:
    // 100 to 200 gives NVARCHAR2(200), 100 to 3000 is refused. An NSTRING column is not held to
    // this limit here.
    bool national = now.qel_type == DB_COLTYPE_NSTRING ||
                    (conn->host_block.string_type_only && was.column_size <= kNationalLimit &&
                     now.column_size <= kNationalLimit);
    if (!national || (!shrink && now.column_size < was.column_size))
      return SE_REGISTERED_COLUMN_CHANGE;
    *type = db_wformat("NVARCHAR2(%d)", now.column_size);
    return SE_SUCCESS;
  }
  // Types that are neither strings nor numbers have no size to change and fall through to the
  // refusal.
  if (S_is_number(now.qel_type)) return S_number_change(was, now, shrink, type);
  return SE_REGISTERED_COLUMN_CHANGE;
}

// Runs "ALTER TABLE <table> MODIFY (<column> <change>)" on each table.
int S_modify(DB_ConnectionRecord *conn, const S_AlterTables &t, const SE_WCHAR *column,
             const std::u16string &change) {
  std::u16string quoted;
  if (db_column_quoted_name(column, &quoted) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  // The base table goes first. Oracle commits each DDL statement by itself, so if the adds table
  // then fails, the base table keeps its change.
  for (const std::u16string *name : {&t.base, &t.adds}) {
    if (name->empty()) continue;
    SE_WCHAR table[2 * DB_TABLE_NAME_UNITS];
    if (db_table_quoted_name(conn, name->c_str(), table, sizeof table / sizeof table[0]) != 0)
      return SE_INVALID_PARAM_VALUE;
    // A size change from 100 to 200 on NAME gives MODIFY (NAME NVARCHAR2(200)), with the table and
    // column names as quoted above.
    std::u16string sql =
        db_wformat("ALTER TABLE %U MODIFY (%U %U)", table, quoted.c_str(), change.c_str());
    if (db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET) != 0) {
      SES_print_qelerr(db_conn_log(conn), 0, "'%U' failed.\n", sql.c_str());
      return SE_DB_IO_ERROR;
    }
  }
  return SE_SUCCESS;
}

// The type of an empty table's column changes by dropping and adding it.
int S_replace_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                     const SE_RegisteredColumnRecord &now) {
  SE_COLUMN_DEFW def{};
  db_wcopy(def.name, DB_COLUMN_NAME_CAPACITY, now.column_name);
  def.qel_type = now.qel_type;
  def.size = now.column_size;
  def.decimal_digits = static_cast<int16_t>(now.decimal_digits);
  def.nullable = (now.object_flags & DB_REGCOL_NULLABLE) ? 1 : 0;
  // Row id columns are refused before S_alter is called, so the new column is an ordinary one.
  def.row_id_type = DB_ROWID_NONE;
  // Dropping loses the column's data, which is why S_alter comes here only when the tables are
  // empty. The add runs only after a successful drop, and a failure of either gives the same code.
  if (DB_registered_table_drop_column(conn, reg, &def) != SE_SUCCESS ||
      DB_registered_table_add_column(conn, reg, &def) != SE_SUCCESS)
    return SE_REGISTERED_COLUMN_CHANGE;
  return DB_column_registry_def_update(conn, &now);
}

// The decision over one column: the statement's change text (empty: no
// DDL) and whether the registry row is written.
int S_alter(DB_ConnectionRecord *conn, const SE_Registration *reg, const S_AlterTables &t,
            const SE_RegisteredColumnRecord &was, const SE_RegisteredColumnRecord &now,
            const DB_COLUMN_PARAMS &current) {
  bool type_change = now.qel_type != was.qel_type;
  // 64-bit integers can be introduced only when the server configuration is present and enables
  // them.
  if (type_change && now.qel_type == DB_COLTYPE_INT64 &&
      !(conn->server_config && conn->server_config->INT64TYPES))
    return SE_INVALID_COLUMN_TYPE;
  bool empty = S_all_empty(conn, t);
  if (type_change) return empty ? S_replace_column(conn, reg, now) : SE_REGISTERED_COLUMN_CHANGE;
  // The XOR leaves the flags that differ. Nullability and the free bits may: 0x100 becoming 0x300
  // differs in 0x200, which is masked out, while a changed row id or LOB flag is refused.
  if (((now.object_flags ^ was.object_flags) & ~(DB_REGCOL_NULLABLE | kFreeBits)) != 0)
    return SE_REGISTERED_COLUMN_CHANGE;
  if (now.object_id != was.object_id) return SE_INVALID_COLUMN_TYPE;
  std::u16string change;
  if (now.column_size != was.column_size || now.decimal_digits != was.decimal_digits) {
    // Empty tables allow shrinking, as no stored value can be too long.
    int rc = S_size_change(conn, was, now, empty, &change);
    if (rc != SE_SUCCESS) return rc;
  }
  bool wants_null = (now.object_flags & DB_REGCOL_NULLABLE) != 0;
  // The table must differ from the wish as well as the registered flag, since Oracle rejects a
  // MODIFY that sets a column to the nullability it already has.
  if (((now.object_flags ^ was.object_flags) & DB_REGCOL_NULLABLE) &&
      (current.nullable != 0) != wants_null) {
    // A versioned table's adds rows were written with the column allowed
    // NULL: it stays so, unless the change is the free bits' alone, which
    // only the registry records.
    if (!wants_null && !t.adds.empty() && !S_is_registered_table_empty(conn, t.adds.c_str())) {
      // A bit new to the record counts even if others were set: 0x100 becoming 0x300 adds 0x200.
      bool free_bits_added = (now.object_flags & kFreeBits & ~was.object_flags) != 0;
      return free_bits_added && change.empty() ? DB_column_registry_def_update(conn, &now)
                                               : SE_REGISTERED_COLUMN_CHANGE;
    }
    // The leading space separates this from a size change, as in NVARCHAR2(200) NOT NULL, so one
    // statement carries both.
    change += wants_null ? u" NULL" : u" NOT NULL";
  }
  if (change.empty()) {
    bool free_bits = (now.object_flags & kFreeBits) && !(was.object_flags & kFreeBits);
    return free_bits ? DB_column_registry_def_update(conn, &now) : SE_SUCCESS;
  }
  // The tables are altered first, so the registry row is written only when the DDL has succeeded.
  int rc = S_modify(conn, t, now.column_name, change);
  return rc != SE_SUCCESS ? rc : DB_column_registry_def_update(conn, &now);
}

}  // namespace

// Finds the column both in the registry and in the described table, refuses the kinds that may not
// change, and leaves the rest to S_alter. After the first read, errors are carried in rc so that
// both arrays are released at the end.
extern "C" int DB_registered_column_metadata_alter(DB_ConnectionRecord *conn,
                                                   const SE_Registration *reg,
                                                   const SE_RegisteredColumnRecord *column) try {
  if (!conn || !reg || !column) return SE_INVALID_POINTER;
  S_AlterTables t;
  t.base = db_table_sql(reg->owner, reg->table_name);
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t n = 0;
  bool from_host = false;
  int rc = S_registered(conn, t.base, &cols, &n, &from_host);
  if (rc != SE_SUCCESS) return rc;
  DB_COLUMN_PARAMS *params = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  rc = db_registry_describe_stored(conn, reg->owner, reg->table_name, &params, &count, &is_view,
                                   &object_id);
  // Negative codes are passed on as they are; a positive one is reported as a missing table.
  if (rc != SE_SUCCESS) rc = rc < 0 ? rc : SE_TABLE_NOEXIST;
  if (rc == SE_SUCCESS && (reg->object_flags & DB_REG_MULTIVERSION)) {
    SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
    db_make_adds_table_name(reg->registration_id, reg->owner, name);
    // The assignment copies the text, so the same buffer can be used again for the history name.
    t.adds = name;
    if ((reg->object_flags & DB_REG_ARCHIVING) &&
        db_make_history_table_name(conn, reg, name) == SE_SUCCESS)
      t.history = name;
  }
  // These point into cols and params, so both arrays must outlive the call to S_alter.
  const SE_RegisteredColumnRecord *was = nullptr;
  const DB_COLUMN_PARAMS *current = nullptr;
  for (int16_t i = 0; i < n && !was; i++)
    if (SES_wstrcasecmp(cols[i].column_name, column->column_name) == 0) was = &cols[i];
  for (int32_t i = 0; i < count && !current; i++)
    if (SES_wstrcasecmp(params[i].name, column->column_name) == 0) current = &params[i];
  // This check also protects the next one, which reads through was.
  if (rc == SE_SUCCESS && (!was || !current)) rc = SE_ATTR_NOEXIST;
  // Row id and shape columns are not altered by this path, whatever the requested change.
  if (rc == SE_SUCCESS &&
      ((was->object_flags & DB_REGCOL_ROWID) || was->qel_type == DB_COLTYPE_SHAPE))
    rc = SE_REGISTERED_COLUMN_CHANGE;
  if (rc == SE_SUCCESS) rc = S_alter(conn, reg, t, *was, *column, *current);
  free(params);
  S_release(conn, cols, n, from_host);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
