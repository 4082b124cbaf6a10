// Column metadata of an existing table, read from the catalogue into the
// host's column records: the column describe itself, the primary key, the
// columns the caller may write, default and generating expressions, the
// columns that alone form a unique index, the auto-increment column (by its
// trigger and sequence for the owner, by its comment for anybody else) and
// the grids and shape flags of spatial columns.
// Each reader stores the Oracle error number of a failed catalogue read as
// the extended error's status and returns -51 (the key reader the number).
// Not here: combining them into a table record (table_metadata.cpp).
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

// Turns Oracle dictionary rows into flags, texts and key lists on an array of column records. The
// describe builds that array; the checks then reset the fields they fill, query on cursor slots
// held by the connection and match returned names back through S_find. Order matters: privileges
// come before defaults, which put read_only back on virtual columns, and the auto-increment checks
// come after defaults, unique indexes and the primary key, whose results they read. The extern "C"
// functions are function-try blocks, so an exception from a string or vector becomes a status
// instead of crossing the C boundary.
constexpr int kNameUnits = 32;
constexpr int kConstraintUnits = 160;
constexpr int kDefaultUnits = 256;  // 512 bytes of default text
constexpr int kDefaultKept = 255;   // characters of a default kept
// Matched for equality against the stored column comment, so changing a single character here
// stops columns already marked with it from being recognised.
constexpr const char16_t *kAutoIncrementComment = u"VANU auto-incrementing";
constexpr int32_t kKindSt = 3, kKindSdo = 4;   // SE_DBMS_Column.spatial_kind
constexpr int32_t kNoSpatialIndex = 0x100000;  // in spatial_flags

// A failed catalogue read: its Oracle number becomes the extended error's
// status (dberr recorded it), the reader gives -51.
int S_catalogue_failed(DB_ConnectionRecord *conn) {
  conn->xerr.status = conn->xerr.dbms_error;
  return SE_DB_IO_ERROR;
}

// Returns a pointer into the caller's array, so a write through it changes the record in place.
// Null means the name is not in the array, and the readers skip such a row. With count 0 the array
// is not touched, which is why a null array is accepted then.
SE_DBMS_Column *S_find(SE_DBMS_Column *cols, int32_t count, const std::u16string &name) {
  for (int32_t i = 0; i < count; i++)
    if (SES_wstrcasecmp(cols[i].name, name.c_str()) == 0) return &cols[i];
  return nullptr;
}

// Runs a query of one column of names over owner and table on the reader's
// dedicated slot and hands each fetched name to mark. 0 or the failure.
template <class Mark>
int S_each_name(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const char16_t *sql,
                const SE_WCHAR *owner, const SE_WCHAR *table, Mark mark,
                std::vector<std::pair<const char *, std::u16string>> extra = {}) {
  DB_RegistryRows rows;
  // Owner and table are compared with "=" to dictionary columns, so they must arrive in stored
  // form, without quotes and in the exact case.
  extra.insert(extra.begin(), {{":owner_name", owner}, {":table_name", table}});
  int rc = db_registry_read_rows(conn, sql, {kNameUnits}, &rows, extra, slot);
  if (rc == SE_DB_IO_ERROR) return S_catalogue_failed(conn);
  if (rc != SE_SUCCESS) return rc;
  // Marking starts only after the whole result has been read, so a failed query leaves the columns
  // at the values the caller reset them to.
  for (const auto &row : rows.rows) mark(row[0]);
  return SE_SUCCESS;
}

// An absent and an empty default text both count as no default. The text comes from
// db_table_check_default_values, so running this earlier would let columns with a default pass.
bool S_is_integer_candidate(const SE_DBMS_Column &c) {
  return c.qel_type == DB_COLTYPE_INT32 && c.decimal_digits == 0 &&
         (!c.default_text || !c.default_text[0]);
}

// The first stage both auto-increment readers share: true when a column
// may be an auto-increment column at all.
bool S_has_auto_increment_candidate(SE_DBMS_Table *t) {
  // A cheap test on data already in memory; when it fails, the callers skip their catalogue query.
  bool any = false;
  // The loop does not stop at the first candidate, because it also has to clear auto_increment on
  // the remaining columns.
  for (int32_t i = 0; i < t->column_count; i++) {
    SE_DBMS_Column &c = t->columns[i];
    c.auto_increment = 0;
    if (S_is_integer_candidate(c) && c.is_unique && !c.nullable) any = true;
  }
  // The key is consulted only when no column qualified by itself, and only when it has exactly one
  // column. With pk_count 2 the answer stays false.
  if (any || t->pk_count != 1 || !t->pk_columns) return any;
  SE_DBMS_Column *key = S_find(t->columns, t->column_count, t->pk_columns[0]);
  // A sole primary key column is unique and not null by definition, so is_unique and nullable are
  // not asked for here; type, scale and default still are.
  return key && S_is_integer_candidate(*key);
}

// Marks the one column the rows name; more rows than one mark none.
int S_mark_auto_increment(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, SE_DBMS_Table *t,
                          const char16_t *sql, const SE_WCHAR *owner, const SE_WCHAR *table,
                          std::vector<std::pair<const char *, std::u16string>> extra) {
  // Names are collected before anything is marked, since whether the first may be marked depends
  // on there being no second.
  std::vector<std::u16string> names;
  int rc = S_each_name(
      conn, slot, sql, owner, table, [&](const std::u16string &n) { names.push_back(n); },
      std::move(extra));
  // No row and several rows both return success with no column marked; only a failed read gives
  // another status.
  if (rc != SE_SUCCESS || names.size() != 1) return rc;
  if (SE_DBMS_Column *c = S_find(t->columns, t->column_count, names[0])) c->auto_increment = 1;
  return SE_SUCCESS;
}

}  // namespace

// Describes the table and hands the caller calloc'ed arrays to free. A column that fails to
// convert does not withhold them: count and arrays are set although the status is an error, so the
// caller must free them in that case too.
extern "C" int db_table_describe_column_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                                 int32_t *count, SE_DBMS_Column **columns,
                                                 int32_t **types, int32_t **sizes, int32_t *is_view,
                                                 int32_t *object_id) try {
  if (!conn || !name || !count || !columns) return SE_INVALID_POINTER;
  *count = 0;
  *columns = nullptr;
  // The last four outputs are optional; those supplied are cleared first, so an early return
  // leaves no stale value in them.
  if (types) *types = nullptr;
  if (sizes) *sizes = nullptr;
  if (is_view) *is_view = 0;
  if (object_id) *object_id = 0;
  std::u16string owner, table;
  if (!db_table_stored_parts(conn, name, &owner, &table)) return SE_INVALID_PARAM_VALUE;
  // A name without an owner part is looked up in the schema of the connection's current user.
  if (owner.empty()) {
    SE_WCHAR user[DB_OWNER_NAME_UNITS];
    DB_instance_get_current_user(conn, user);
    owner = user;
  }
  DB_COLUMN_PARAMS *params = nullptr;
  int32_t n = 0, view = 0, id = 0;
  // Both read the names as SQL writes them: quoted, "Gsq" is not GSQ.
  if (db_registry_describe_stored(conn, owner.c_str(), table.c_str(), &params, &n, &view, &id) !=
      SE_SUCCESS) {
    // the existence check records the Oracle error and maps it
    int rc =
        db_oci_verify_table_existence(conn, db_sql_identifier(owner.c_str()).c_str(),
                                      db_sql_identifier(table.c_str()).c_str(), nullptr, nullptr);
    // Only the invalid-describe error means that the table is missing. If the check finds the
    // table although the describe failed, the result is the general -51, so success is not
    // reported without columns.
    return rc == DB_ORA_INVALID_DESCRIBE ? SE_TABLE_NOEXIST
           : rc == SE_SUCCESS            ? SE_DB_IO_ERROR
                                         : rc;
  }
  // calloc of zero elements may return null, which would be mistaken for lack of memory, hence at
  // least one element. The zero fill also leaves default_text null, which
  // db_table_check_default_values relies on when it frees the old text.
  auto *cols = static_cast<SE_DBMS_Column *>(calloc(n > 0 ? n : 1, sizeof(SE_DBMS_Column)));
  auto *t = static_cast<int32_t *>(calloc(n > 0 ? n : 1, sizeof(int32_t)));
  auto *s = static_cast<int32_t *>(calloc(n > 0 ? n : 1, sizeof(int32_t)));
  if (!cols || !t || !s) {
    free(params), free(cols), free(t), free(s);
    return SE_OUT_OF_MEMORY;
  }
  int rc = SE_SUCCESS;
  // Conversion carries on past a failing column so that each bad one is logged. The last failure
  // wins: if columns 1 and 3 fail, the status of column 3 is returned.
  for (int32_t i = 0; i < n; i++) {
    int mapped = db_extended_map_dbms_to_qel_type(conn, &params[i], &cols[i], &s[i], &t[i]);
    if (mapped != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 1,
                       "db_describe_describe_column_metadata::Error converting column %d\n", i);
      rc = mapped;
    }
  }
  free(params);
  *count = n;
  *columns = cols;
  // An array the caller did not ask for is still needed by the conversion above, so it is released
  // here.
  if (types)
    *types = t;
  else
    free(t);
  if (sizes)
    *sizes = s;
  else
    free(s);
  if (is_view) *is_view = view;
  if (object_id) *object_id = id;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Lists the key columns in key order. A table without a primary key is success with count 0, a
// null list and an empty constraint name. Otherwise the caller owns both the list and each name in
// it.
extern "C" int db_table_describe_primary_key(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                             const SE_WCHAR *table, SE_WCHAR *constraint,
                                             int32_t *count, SE_WCHAR ***names) try {
  if (!conn || !owner || !table || !constraint || !count || !names) return SE_INVALID_POINTER;
  // The caller's buffer must hold at least kConstraintUnits (160) units, the capacity given to the
  // copy at the end.
  constraint[0] = 0;
  *count = 0;
  *names = nullptr;
  DB_RegistryRows rows;
  int rc = db_registry_read_rows(
      conn,
      u"SELECT ac.constraint_name, acc.column_name FROM all_constraints ac,all_cons_columns acc "
      u"WHERE ac.owner = :owner_name AND ac.table_name = :table_name AND ac.constraint_type = "
      u":cons_type AND ac.owner = acc.owner AND ac.table_name = acc.table_name AND "
      u"ac.constraint_name = acc.constraint_name ORDER BY acc.position",
      {kConstraintUnits, kNameUnits}, &rows,
      {{":owner_name", owner}, {":table_name", table}, {":cons_type", u"P"}},
      &conn->primary_key_slot);
  if (rc == SE_DB_IO_ERROR) return conn->xerr.status = conn->xerr.dbms_error;
  if (rc != SE_SUCCESS || rows.rows.empty()) return rc;
  // The list is capped at 100 names: 3 rows give 3, 120 rows would give 100.
  size_t n = rows.rows.size() > 100 ? 100 : rows.rows.size();
  auto **list = static_cast<SE_WCHAR **>(calloc(n, sizeof(SE_WCHAR *)));
  if (!list) return SE_OUT_OF_MEMORY;
  for (size_t i = 0; i < n; i++) {
    list[i] = static_cast<SE_WCHAR *>(calloc(DB_PK_COLUMN_UNITS, sizeof(SE_WCHAR)));
    if (!list[i]) {
      // Only the names before i exist at this point: a failure at i = 2 frees entries 0 and 1,
      // then the list.
      for (size_t j = 0; j < i; j++) free(list[j]);
      free(list);
      return SE_OUT_OF_MEMORY;
    }
    db_wcopy(list[i], DB_PK_COLUMN_UNITS, rows.rows[i][1].c_str());
  }
  // The join repeats the constraint name on each row, so the first row is enough. The outputs are
  // filled only once all allocations have succeeded.
  db_wcopy(constraint, kConstraintUnits, rows.rows[0][0].c_str());
  *count = static_cast<int32_t>(n);
  *names = list;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_check_column_privileges(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                const SE_WCHAR *table, SE_DBMS_Column *cols,
                                                int32_t count) try {
  if (!conn || !owner || !table || (!cols && count > 0)) return SE_INVALID_POINTER;
  // Columns start as read-only and a listed privilege lifts that, so a failed query errs towards
  // read-only. A column listed for both INSERT and UPDATE is simply cleared twice.
  for (int32_t i = 0; i < count; i++) cols[i].read_only = 1;
  return S_each_name(conn, &conn->column_privs_slot,
                     u"SELECT column_name FROM all_col_privs WHERE table_schema = :owner_name AND "
                     u"table_name = :table_name AND privilege IN ('INSERT', 'UPDATE', 'DELETE') ",
                     owner, table, [&](const std::u16string &n) {
                       if (SE_DBMS_Column *c = S_find(cols, count, n)) c->read_only = 0;
                     });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Must run after db_table_check_column_privileges: that function rewrites read_only for the whole
// array and could make a virtual column writable again.
extern "C" int db_table_check_default_values(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                             const SE_WCHAR *table, SE_DBMS_Column *cols,
                                             int32_t count) try {
  if (!conn || !owner || !table || (!cols && count > 0)) return SE_INVALID_POINTER;
  for (int32_t i = 0; i < count; i++) {
    cols[i].is_virtual = 0;
    // Text from an earlier call is released, so the records may be read again. The pointer must
    // therefore be null or come from the malloc family, never an uninitialised value.
    free(cols[i].default_text);
    cols[i].default_text = nullptr;
  }
  DB_RegistryRows rows;
  int rc = db_registry_read_rows(
      conn,
      u"select column_name,default_length, decode(virtual_column,'YES',1,0),data_default from "
      u"all_tab_cols where owner = :owner_name and table_name = :table_name and hidden_column = "
      u":hidden and default_length > 0",
      {kNameUnits, 16, 4, kDefaultUnits}, &rows,
      {{":owner_name", owner}, {":table_name", table}, {":hidden", u"NO"}},
      &conn->default_values_slot);
  if (rc == SE_DB_IO_ERROR) return S_catalogue_failed(conn);
  if (rc != SE_SUCCESS) return rc;
  for (const auto &row : rows.rows) {
    SE_DBMS_Column *c = S_find(cols, count, row[0]);
    if (!c) continue;
    // Longer defaults are cut: 300 characters would become 255, which with the terminator takes
    // 256 units.
    std::u16string text = row[3].substr(0, kDefaultKept);
    c->default_text = static_cast<SE_WCHAR *>(calloc(text.size() + 1, sizeof(SE_WCHAR)));
    // Texts already stored for earlier columns stay attached to their records, and the caller
    // still has to free them.
    if (!c->default_text) return SE_OUT_OF_MEMORY;
    db_wcopy(c->default_text, text.size() + 1, text.c_str());
    c->is_virtual = row[2] == u"1";
    // A virtual column is computed by Oracle and cannot be assigned. The flag is only ever set
    // here, so an ordinary column keeps what the privilege check decided.
    if (c->is_virtual) c->read_only = 1;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The window count gives each index row the number of columns in its index, and only a count of 1
// survives. With unique indexes on (A) and on (A, B), the first marks A; both rows of the second
// carry 2 and are dropped, so B stays unmarked.
extern "C" int db_table_check_unique_indexes(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                             const SE_WCHAR *table, SE_DBMS_Column *cols,
                                             int32_t count) try {
  if (!conn || !owner || !table || (!cols && count > 0)) return SE_INVALID_POINTER;
  for (int32_t i = 0; i < count; i++) cols[i].is_unique = 0;
  return S_each_name(
      conn, &conn->unique_index_slot,
      u"SELECT column_name FROM (SELECT aic.column_name, COUNT (aic.column_name) OVER (PARTITION "
      u"BY aic.index_name) cnt FROM all_indexes ai, all_ind_columns aic WHERE ai.owner = "
      u":owner_name AND ai.table_name = :table_name AND ai.uniqueness = 'UNIQUE' AND "
      u"ai.index_name = aic.index_name AND ai.owner = aic.index_owner AND ai.table_name = "
      u"aic.table_name) WHERE cnt = 1",
      owner, table, [&](const std::u16string &n) {
        if (SE_DBMS_Column *c = S_find(cols, count, n)) c->is_unique = 1;
      });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Finds the column through the trigger that fills it. The trigger must bear the name derived from
// object_id, be an enabled BEFORE EACH ROW trigger on INSERT, and depend on the sequence derived
// from the same id; a matching name alone is not enough. A trigger that lists two columns returns
// two rows, so neither is marked.
extern "C" int db_table_check_auto_increment_cols(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                  const SE_WCHAR *table, int32_t object_id,
                                                  SE_DBMS_Table *t) try {
  if (!conn || !owner || !table || !t) return SE_INVALID_POINTER;
  // Success here still means that auto_increment was cleared on the columns, because the candidate
  // test does that as it goes.
  if (!S_has_auto_increment_candidate(t)) return SE_SUCCESS;
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS], trigger[DB_TABLE_NAME_UNITS];
  // Both names depend on object_id, so it must be the id these objects were named after; with
  // another id the query finds nothing and no column is marked.
  db_make_auto_incr_sequence_name(object_id, sequence);
  db_make_auto_incr_trigger_name(object_id, trigger);
  return S_mark_auto_increment(
      conn, &conn->auto_incr_slot, t,
      u"SELECT atc.column_name FROM ALL_TRIGGERS at, ALL_TRIGGER_COLS atc WHERE at.owner = "
      u"atc.trigger_owner AND at.trigger_name = atc.trigger_name AND at.table_owner = "
      u"atc.table_owner AND at.table_name = atc.table_name AND at.trigger_type = :t_type AND "
      u"at.triggering_event = :t_event AND at.status = :t_status AND at.table_owner = "
      u":owner_name AND at.table_name = :table_name AND at.trigger_name = :trig_name AND EXISTS "
      u"(SELECT 1 FROM ALL_DEPENDENCIES WHERE owner = :owner_name AND name =:trig_name AND TYPE "
      u"= :obj_type AND referenced_owner = :owner_name AND referenced_name = :r_obj AND "
      u"referenced_type = :r_obj_type)",
      owner, table,
      {{":t_type", u"BEFORE EACH ROW"},
       {":t_event", u"INSERT"},
       {":t_status", u"ENABLED"},
       {":trig_name", trigger},
       {":obj_type", u"TRIGGER"},
       {":r_obj", sequence},
       {":r_obj_type", u"SEQUENCE"}});
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Needs no object id, trigger or sequence: the column comment alone identifies the column, after
// the same candidate test as for the owner.
extern "C" int db_table_check_auto_increment_cols_nowner(DB_ConnectionRecord *conn,
                                                         const SE_WCHAR *owner,
                                                         const SE_WCHAR *table,
                                                         SE_DBMS_Table *t) try {
  if (!conn || !owner || !table || !t) return SE_INVALID_POINTER;
  if (!S_has_auto_increment_candidate(t)) return SE_SUCCESS;
  return S_mark_auto_increment(conn, &conn->auto_incr_nowner_slot, t,
                               u"SELECT column_name FROM ALL_COL_COMMENTS WHERE owner = "
                               u":owner_name AND table_name = :table_name AND comments = "
                               u":ai_comment ",
                               owner, table, {{":ai_comment", kAutoIncrementComment}});
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Works column by column and stops at the first failure, leaving earlier columns updated and later
// ones as they were. A nonzero flags_only skips the index look-up, so the no-index bit and the
// grids of ST columns keep their previous values.
extern "C" int db_table_check_spatial_properties(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                 const SE_WCHAR *table, SE_DBMS_Column *cols,
                                                 int32_t count, int32_t flags_only) try {
  if (!conn || !owner || !table || (!cols && count > 0)) return SE_INVALID_POINTER;
  for (int32_t i = 0; i < count; i++) {
    SE_DBMS_Column &c = cols[i];
    if (c.qel_type != DB_COLTYPE_SHAPE) {
      c.grid_sizes[0] = c.grid_sizes[1] = c.grid_sizes[2] = 0.0;
      c.spatial_flags = 0;
      continue;
    }
    // Shape columns of any other storage kind are passed over with their grids and flags
    // unchanged.
    if (c.spatial_kind != kKindSt && c.spatial_kind != kKindSdo) continue;
    bool st = c.spatial_kind == kKindSt;
    // Grid sizes are read for ST columns only, so an SDO column gets zeros whatever flags_only
    // says.
    if (!st) c.grid_sizes[0] = c.grid_sizes[1] = c.grid_sizes[2] = 0.0;
    if (!flags_only) {
      // Filled by the SDO look-up but not kept; for that kind only the return code matters, as it
      // tells whether an index exists.
      int32_t dims = 0;
      int rc = st ? db_stgeom_select_grid_sizes(conn, owner, table, c.name, &c.grid_sizes[0],
                                                &c.grid_sizes[1], &c.grid_sizes[2])
                  : db_sqltype_get_sidx_dims(conn, owner, table, c.name, &dims);
      // A missing index is a finding, not a failure. It sets 0x100000 and success clears it,
      // leaving the other bits alone: 0x100005 becomes 0x5.
      if (rc == SE_INDEX_NOEXIST)
        c.spatial_flags |= kNoSpatialIndex;
      else if (rc == SE_SUCCESS)
        c.spatial_flags &= ~kNoSpatialIndex;
      else
        return rc;
    }
    int32_t bits = 0;
    int rc = st ? db_table_get_st_geom_eflags(conn, owner, table, c.name, &bits)
                : db_table_get_sdo_eflags(conn, owner, table, c.name, &bits);
    if (rc != SE_SUCCESS) return rc;
    // The bits are added with OR, so the no-index bit settled above survives.
    c.spatial_flags |= bits;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
