// DDL of registered tables that keeps their companions in step: the adds
// table A<id> of a multiversioned table and the history table of one that
// also archives get the same columns and matching (never unique) indexes as
// the base table; UUID columns added NOT NULL to tables with rows are
// filled first; the column streams use as the row id; whether a table is
// empty; the side tables of a registration that exist.
// Not here: the plain DDL of one table (dbtable_ddl, table_columns,
// table_indexes), COLUMN_REGISTRY rows (column_registry).
//
// Invariants:
//   1. Index creation and removal and column renaming are the owner's: a
//      connection of another user changes nothing (-25).
//   2. A failing companion step undoes what this call did to the base
//      table where the operation says so; the first failure is returned.
//   3. A refused column rename is undone on every table and registry row
//      it had reached: all of them keep one name for the column.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kUniqueAllowed = 0x10000;  // unique indexes allowed although versioned
constexpr int32_t kFlaggedColumn = 0x100;    // a registered column that may lead a unique key
constexpr char kUuidFiller[] = "{00000000-0000-0000-0000-000000000000}";

bool S_versioned(const SE_Registration *reg) {
  return (reg->object_flags & DB_REG_MULTIVERSION) != 0;
}

// The archiving flag counts only together with the multiversion flag: a registration with
// DB_REG_ARCHIVING alone is treated as a plain table, and no history table is looked up for it.
bool S_archives(const SE_Registration *reg) {
  return S_versioned(reg) && (reg->object_flags & DB_REG_ARCHIVING) != 0;
}

// Index and rename entry points call this before their first DDL. The comparison is exact, so a
// user name that differs from the stored owner in case alone gets SE_NO_PERMISSIONS.
int S_owner_rule(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  SE_WCHAR user[2 * DB_OWNER_NAME_UNITS] = {0};
  DB_instance_get_current_user(conn, user);
  // compared as stored: "r_own" is another user than R_OWN
  return SES_wstrcmp(user, reg->owner) == 0 ? SE_SUCCESS : SE_NO_PERMISSIONS;
}

std::u16string S_adds(const SE_Registration *reg) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_adds_table_name(reg->registration_id, reg->owner, name);
  return name;
}

// The history table and its registration id; the lookup's status.
int S_history(DB_ConnectionRecord *conn, const SE_Registration *reg, std::u16string *table,
              int32_t *id) {
  // table and id are written only after both lookups succeed, so on failure the caller's variables
  // keep what they held before.
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  int rc = db_make_history_table_name(conn, reg, name);
  if (rc != SE_SUCCESS) return rc;
  SE_Registration history{};
  rc = db_registration_get_by_name(conn, name, &history);
  if (rc != SE_SUCCESS) return rc;
  *table = name;
  *id = history.registration_id;
  return SE_SUCCESS;
}

std::u16string S_adds_index(const SE_WCHAR *index) {
  SE_WCHAR name[DB_INDEX_NAME_UNITS] = {0};
  db_make_adds_index_name(index, name);
  return name;
}

// The id is the registration id of the history table, as S_history returns it, not that of the
// base table. Creation and removal must pass the same one, or the drop would look for another
// name.
std::u16string S_history_index(const SE_WCHAR *index, int32_t id) {
  SE_WCHAR name[DB_INDEX_NAME_UNITS] = {0};
  db_make_history_index_name(index, id, name);
  return name;
}

// An explicit keyword wins; a null or empty one falls back to the registration's own, so the base
// index and its companions share one storage configuration.
const SE_WCHAR *S_keyword(const SE_Registration *reg, const SE_WCHAR *keyword) {
  return db_is_string_empty(keyword) ? reg->config_keyword : keyword;
}

}  // namespace

/* ---- Indexes ------------------------------------------------------------------- */

extern "C" int DB_registered_table_create_index(DB_ConnectionRecord *conn,
                                                const SE_Registration *reg, const SE_WCHAR *columns,
                                                int32_t unique, void *reserved,
                                                const SE_WCHAR *index,
                                                const SE_WCHAR *keyword) try {
  if (!conn || !reg || !columns || !index) return SE_INVALID_POINTER;
  // A unique index on a versioned table is refused before anything is made, unless the
  // registration carries kUniqueAllowed. Even then the companions below get a plain index.
  if (S_versioned(reg) && unique && !(reg->object_flags & kUniqueAllowed))
    return SE_UNIQUE_INDEX_REFUSED;
  int rc = S_owner_rule(conn, reg);
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *kw = S_keyword(reg, keyword);
  std::u16string base = db_table_sql(reg->owner, reg->table_name);
  rc = DB_table_create_index(conn, base.c_str(), columns, unique, reserved, index, kw, 0);
  // For an unversioned table the work ends here; nothing has to be undone on failure because this
  // is the first index made.
  if (rc != SE_SUCCESS || !S_versioned(reg)) return rc;
  // The adds index name is kept in a variable because the undo after a failed history step has to
  // drop the index by that same name.
  std::u16string adds = S_adds(reg), adds_index = S_adds_index(index);
  rc = DB_table_create_index(conn, adds.c_str(), columns, 0, reserved, adds_index.c_str(), kw, 1);
  if (rc != SE_SUCCESS) {
    // The result of this drop is not used: the caller gets the status of the creation that failed.
    DB_table_drop_index(conn, base.c_str(), index);
    return rc;
  }
  if (!S_archives(reg)) return SE_SUCCESS;
  std::u16string history;
  int32_t history_id = 0;
  // A failed lookup of the history table lands in the same undo as a failed creation, since by now
  // two indexes exist that have no partner.
  rc = S_history(conn, reg, &history, &history_id);
  if (rc == SE_SUCCESS)
    rc = DB_table_create_index(conn, history.c_str(), columns, 0, reserved,
                               S_history_index(index, history_id).c_str(), kw, 3);
  if (rc != SE_SUCCESS) {
    DB_table_drop_index(conn, base.c_str(), index);
    DB_table_drop_index(conn, adds.c_str(), adds_index.c_str());
  }
  return rc;
} catch (...) {
  // Each extern "C" entry is a function try block: an exception, such as std::bad_alloc from the
  // strings and vectors, becomes a status here and does not cross into C callers.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_drop_index(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                              const SE_WCHAR *index) try {
  if (!conn || !reg || !index) return SE_INVALID_POINTER;
  int rc = S_owner_rule(conn, reg);
  if (rc != SE_SUCCESS) return rc;
  // The base index goes first. If it is missing or its drop is refused, the companions' indexes
  // stay as they were.
  if ((rc = DB_table_drop_index(conn, nullptr, index)) != SE_SUCCESS) return rc;
  if (!S_versioned(reg)) return SE_SUCCESS;
  rc = DB_table_drop_index(conn, nullptr, S_adds_index(index).c_str());
  // A companion without its index is no error: the goal, no index of that name, is already
  // reached. The base index gets no such leniency.
  if (rc == SE_INDEX_NOEXIST) rc = SE_SUCCESS;
  if (!S_archives(reg)) return rc;
  std::u16string history;
  int32_t history_id = 0;
  // The history table's registration id is part of the index name, so the lookup is needed even
  // though the drop itself names no table.
  rc = S_history(conn, reg, &history, &history_id);
  if (rc != SE_SUCCESS) return rc;
  rc = DB_table_drop_index(conn, nullptr, S_history_index(index, history_id).c_str());
  return rc == SE_INDEX_NOEXIST ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Index definitions for a companion: the same columns, never unique, under
// the companion's index names (kept in names).
std::vector<DB_IndexDefinition> S_companion_defs(const DB_IndexDefinition *defs, int16_t count,
                                                 std::vector<std::u16string> *names) {
  // Works on copies because the caller needs defs unchanged afterwards: S_drop_indexes uses the
  // original names to take the base table's indexes back. names must hold at least count entries,
  // in the order of defs.
  std::vector<DB_IndexDefinition> copies(defs, defs + count);
  for (int16_t i = 0; i < count; i++) {
    copies[i].unique = 0;
    db_wcopy(copies[i].index_name, DB_INDEX_NAME_UNITS, (*names)[i].c_str());
  }
  return copies;
}

// The one unique key a versioned table may have without the allowance: a
// flagged registered column followed by the row-id column.
int S_unique_key_allowed(DB_ConnectionRecord *conn, const SE_Registration *reg,
                         const DB_IndexDefinition *defs, int16_t count, bool *allowed) {
  *allowed = false;
  // A shape that does not fit is no failure: the status is success with allowed still false, and
  // the caller then refuses the unique definitions. A key of three columns, or two definitions in
  // one request, ends here.
  if (count != 1 || defs[0].column_count != 2 || !defs[0].unique) return SE_SUCCESS;
  // The order of the columns matters: the row-id column has to be the second. A key of row id
  // first and flagged column second is not allowed.
  if (SES_wstrcasecmp(defs[0].column_names[1], reg->rowid_column) != 0) return SE_SUCCESS;
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t n = 0;
  int rc = S_fetch_registered_columns(conn, db_table_sql(reg->owner, reg->table_name).c_str(),
                                      &cols, &n);
  if (rc != SE_SUCCESS) return rc;
  // Names are matched without regard to case. A leading column that is not registered matches
  // nothing, so allowed stays false and the key is refused.
  for (int16_t i = 0; i < n; i++)
    if (SES_wstrcasecmp(cols[i].column_name, defs[0].column_names[0]) == 0)
      *allowed = (cols[i].object_flags & kFlaggedColumn) != 0;
  free(cols);
  return SE_SUCCESS;
}

// Used to take back a set whose creation had succeeded, after a later step failed. It is best
// effort: a name that cannot be quoted is skipped and the drops' results are not used, so the
// caller can go on returning the first failure.
void S_drop_indexes(DB_ConnectionRecord *conn, const DB_IndexDefinition *defs, int16_t count) {
  for (int16_t i = 0; i < count; i++) {
    std::u16string index;
    if (db_column_quoted_name(defs[i].index_name, &index) == SE_SUCCESS)
      db_execute_ddlsql(conn, db_wformat(" DROP INDEX %U", index.c_str()).c_str(), 0,
                        DB_EXEC_RESET);
  }
}

}  // namespace

extern "C" int DB_registered_table_create_indexes(DB_ConnectionRecord *conn,
                                                  const SE_Registration *reg, int16_t count,
                                                  const DB_IndexDefinition *defs,
                                                  const SE_WCHAR *keyword) try {
  // A count of 0 may come with null defs. That holds further down because S_unique_key_allowed
  // reads defs[0] only when count is 1 and the loops run no turn.
  if (!conn || !reg || (count > 0 && !defs)) return SE_INVALID_POINTER;
  int rc = S_owner_rule(conn, reg);
  if (rc != SE_SUCCESS) return rc;
  std::u16string base = db_table_sql(reg->owner, reg->table_name);
  // The check for unique definitions runs before the first CREATE INDEX, so a refused request
  // leaves all tables untouched.
  if (S_versioned(reg) && !(reg->object_flags & kUniqueAllowed)) {
    bool allowed = false;
    if ((rc = S_unique_key_allowed(conn, reg, defs, count, &allowed)) != SE_SUCCESS) return rc;
    // allowed can be true only for a request of exactly one definition, so skipping the loop
    // cannot let a second unique index through.
    for (int16_t i = 0; i < count && !allowed; i++)
      if (defs[i].unique) return SE_UNIQUE_INDEX_REFUSED;
  }
  const SE_WCHAR *kw = S_keyword(reg, keyword);
  rc = DB_table_create_indexes(conn, base.c_str(), count, defs, kw, 0);
  if (rc != SE_SUCCESS || !S_versioned(reg)) return rc;
  std::vector<std::u16string> names;
  // Names are collected in the order of defs because S_companion_defs pairs definition i with name
  // i.
  for (int16_t i = 0; i < count; i++) names.push_back(S_adds_index(defs[i].index_name));
  std::vector<DB_IndexDefinition> adds = S_companion_defs(defs, count, &names);
  rc = DB_table_create_indexes(conn, S_adds(reg).c_str(), count, adds.data(), kw, 1);
  // Entered only when the adds table's set is complete, so the undo inside this block may drop
  // that whole set.
  if (rc == SE_SUCCESS && S_archives(reg)) {
    std::u16string history;
    int32_t history_id = 0;
    rc = S_history(conn, reg, &history, &history_id);
    // names can be reused although adds is still needed for the undo: S_companion_defs copied the
    // adds names into its records.
    names.clear();
    // When the history lookup failed, these names are built from id 0. They go unused, since the
    // creation below runs only on success.
    for (int16_t i = 0; i < count; i++)
      names.push_back(S_history_index(defs[i].index_name, history_id));
    std::vector<DB_IndexDefinition> copies = S_companion_defs(defs, count, &names);
    if (rc == SE_SUCCESS)
      rc = DB_table_create_indexes(conn, history.c_str(), count, copies.data(), kw, 3);
    // The adds table's copies go too: left behind, their names would
    // refuse the same request made again.
    if (rc != SE_SUCCESS) S_drop_indexes(conn, adds.data(), count);
  }
  // Reached by a failure on either companion. The base set was created in full before them, so it
  // is dropped in full and the request can be made again under the same names.
  if (rc != SE_SUCCESS) S_drop_indexes(conn, defs, count);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Columns -------------------------------------------------------------------- */

namespace {

// Declared early for the UUID steps; its definition stands with the row-id helpers further down.
int S_recorded(DB_ConnectionRecord *conn, int ora);

// Fills a UUID column added NOT NULL with the filler value and makes it
// NOT NULL; -53 for any other column. Without an AUTOCOMMIT setting one
// UPDATE fills it; with one, the fill block writes it in slices, each
// committed. kind: 0 the table, 1 its adds table.
int S_alter_uuid_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                        const SE_WCHAR *table, const SE_COLUMN_DEFW *def, int kind) {
  // Callers test S_fills_uuid first, which holds the same condition. The check here guards against
  // a column whose values the filler would overwrite.
  if (def->qel_type != DB_COLTYPE_UUID || def->nullable) return SE_INVALID_COLUMN_TYPE;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  std::u16string column;
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_column_quoted_name(def->name, &column)) != SE_SUCCESS) return rc;
  // The threshold chooses the path: 0 means one UPDATE over the whole table, another value means
  // the block that fill_block writes for slices of that size.
  const int32_t autocommit = conn->host_block.autocommit_threshold;
  const char *failed = "S_alter_uuid_column: Error updating UUID column.\nresult = %d.\n\n";
  if (autocommit == 0) {
    // There is no WHERE clause, so rows that already hold a UUID would lose it. That suits a
    // column just added, in which no row has a value yet.
    rc = db_execute_ddlsql(
        conn, db_wformat("UPDATE %U SET %U = '%s'", quoted, column.c_str(), kUuidFiller).c_str(), 0,
        DB_EXEC_PLAIN);
  } else {
    SE_WCHAR *block = nullptr;
    // fill_block hands over the block's text and this function frees it. kind tells it whether the
    // table or its adds table is to be filled.
    rc = db_registry_versioning_services()->fill_block(conn, reg, autocommit, 0, def, kind, &block);
    if (rc != SE_SUCCESS) return rc;
    rc = db_execute_ddlsql(conn, block, 0, DB_EXEC_PLAIN);
    free(block);
    failed = "S_alter_uuid_column: Error executing update block.\nresult = %d.\n\n";
  }
  // The execution returns 0 or an Oracle error number, or a negative host status; S_recorded turns
  // that into the status the callers expect.
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(conn), 1, failed, rc);
    return S_recorded(conn, rc);
  }
  // The order matters: Oracle refuses NOT NULL with ORA-02296 while a row holds NULL, so the
  // filling has to come first. As DDL the ALTER also commits the single UPDATE made above.
  rc = db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U MODIFY (%U NOT NULL)", quoted, column.c_str()).c_str(), 0,
      DB_EXEC_RESET);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(conn), 1,
                     "S_alter_uuid_column: Error altering UUID column.\nresult = %d.\n\n", rc);
    return S_recorded(conn, rc);
  }
  return SE_SUCCESS;
}

bool S_fills_uuid(const SE_COLUMN_DEFW *def) {
  return def->qel_type == DB_COLTYPE_UUID && !def->nullable;
}

// The column on the table (kind 0) or its adds table (1).
int S_add_to(DB_ConnectionRecord *conn, const SE_Registration *reg, const std::u16string &table,
             const SE_COLUMN_DEFW *def, int kind) {
  // The UUID filling needs the column to exist, so it runs only after a successful add. A nullable
  // UUID or a column of another type is finished with the add alone.
  int rc = DB_table_add_column(conn, table.c_str(), def, reg);
  if (rc == SE_SUCCESS && S_fills_uuid(def))
    rc = S_alter_uuid_column(conn, reg, table.c_str(), def, kind);
  return rc;
}

}  // namespace

extern "C" int DB_registered_table_add_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                              const SE_COLUMN_DEFW *def) try {
  if (!conn || !reg || !def) return SE_INVALID_POINTER;
  std::u16string base = db_table_sql(reg->owner, reg->table_name);
  int rc = S_add_to(conn, reg, base, def, 0);
  if (rc != SE_SUCCESS || !S_versioned(reg)) return rc;
  // failed starts as the adds table and becomes the history table once that has been found. It
  // serves the log message, and its difference from adds tells the undo that the adds table had
  // already taken the column.
  std::u16string adds = S_adds(reg), failed = adds;
  const char *which = "adds";
  rc = S_add_to(conn, reg, adds, def, 1);
  if (rc == SE_SUCCESS && S_archives(reg)) {
    int32_t history_id = 0;
    // which goes into the log message only; it separates a failure on the history table from one
    // on the adds table.
    which = "archive";
    rc = S_history(conn, reg, &failed, &history_id);
    if (rc == SE_SUCCESS) rc = DB_table_add_column(conn, failed.c_str(), def, reg);
  }
  if (rc == SE_SUCCESS) {
    // The multiversioned view lists the table's columns: made again.
    if (!reg->imv_view_name[0]) return SE_SUCCESS;
    // The view is rebuilt after the last table has its column, because its column list comes from
    // them. A failure here is returned without taking the column off the tables again.
    const DB_RegistryVersioningServices *versioning = db_registry_versioning_services();
    versioning->delete_imv_view(conn, reg);
    return versioning->create_imv_view(conn, reg);
  }
  SES_print_qelerr(db_conn_log(conn), 1,
                   "DB_registered_table_add_column: Adding column %U to %s table, %U, failed, rc "
                   "= %d.\n",
                   def->name, which, failed.c_str(), rc);
  // Only the tables this call gave the column lose it again: a companion
  // that had it already keeps it with its data.
  DB_ExtendedErrorRecord kept = conn->xerr;
  // The base table has the column for certain at this point, since a failure there returned
  // earlier. The adds table is tried only when this drop succeeds.
  int undone = DB_table_drop_column(conn, base.c_str(), def->name);
  if (undone == SE_SUCCESS && failed != adds)
    undone = DB_table_drop_column(conn, adds.c_str(), def->name);
  if (undone != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 1,
                     "DB_registered_table_add_column: Dropping column %U from %U failed, rc = "
                     "%d.\n",
                     def->name, base.c_str(), undone);
  // The drops above may overwrite the extended error, so the record saved before them is put back:
  // the caller then sees the Oracle error that belongs to rc.
  conn->xerr = kept;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_registered_table_drop_column(DB_ConnectionRecord *conn,
                                               const SE_Registration *reg,
                                               const SE_COLUMN_DEFW *def) try {
  if (!conn || !reg || !def) return SE_INVALID_POINTER;
  // The base table goes first, so a refused drop leaves the adds table as it was. The history
  // table is not touched and keeps the column, even for a registration that archives.
  int rc = DB_table_drop_column(conn, db_table_sql(reg->owner, reg->table_name).c_str(), def->name);
  if (rc != SE_SUCCESS || !S_versioned(reg)) return rc;
  return DB_table_drop_column(conn, S_adds(reg).c_str(), def->name);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// One table's part in a column rename: the table and, when it is
// registered, the registered column of the old name (exact) and the
// record it becomes.
struct S_RenameTarget {
  // before and after mean something only when registered is true. They differ in column_name
  // alone, so writing before over after restores the row's old name and leaves its other fields
  // equal.
  std::u16string table;
  bool registered = false;
  SE_RegisteredColumnRecord before{}, after{};
};

// Reads the registered columns of the target's table (the host's list when
// it keeps one) and keeps the record of old_name; the read's status.
int S_rename_target(DB_ConnectionRecord *conn, const SE_WCHAR *old_name, const SE_WCHAR *new_name,
                    S_RenameTarget *t) {
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t n = 0;
  int32_t from_host = 0;
  // The list may belong to the host's cache or to this call; from_host records which, and the
  // release below must get it back for that reason.
  int rc = db_registered_columns_read(conn, t->table.c_str(), &cols, &n, &from_host);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < n && !t->registered; i++) {
    // The match is exact, so a column whose name differs in case alone is not taken for the one
    // being renamed. Without a match registered stays false and the registry steps do nothing.
    if (SES_wstrcmp(cols[i].column_name, old_name) != 0) continue;
    t->registered = true;
    // The whole record is copied, since the registry update takes a full record: flags, type and
    // the like stay as read while the new name goes into after.
    t->before = t->after = cols[i];
    db_wcopy(t->after.column_name, DB_COLUMN_NAME_CAPACITY, new_name);
    // The registry gets the new name after UPPERCASE, while the table rename is given the name as
    // the caller wrote it.
    UPPERCASE(conn, t->after.column_name, DB_COLUMN_NAME_CAPACITY);
  }
  db_registered_columns_release(conn, cols, n, from_host);
  return SE_SUCCESS;
}

// The registered column given the record's name, keyed by the name it has
// now, and committed (the rename of a table's column commits anyway).
int S_write_registered(DB_ConnectionRecord *conn, const SE_RegisteredColumnRecord *to,
                       const SE_WCHAR *from) {
  // from must be the name the row has at this moment: the old one on the way forward, the new one
  // when undoing. With the wrong one the row would not be found.
  int rc = db_update_column_registry(conn, to, from);
  if (rc != SE_SUCCESS) return rc;
  rc = db_transaction_commit(conn);
  // Status mapping of the commit: 0 is success, a negative host status passes unchanged, and a
  // positive Oracle number becomes SE_DB_IO_ERROR.
  return rc == 0 ? SE_SUCCESS : rc < 0 ? rc : SE_DB_IO_ERROR;
}

// The steps of a rename done so far, undone in reverse when a later one is
// refused, so the registry and every table keep one name for the column.
class S_RenameSteps {
 public:
  S_RenameSteps(DB_ConnectionRecord *conn, const SE_WCHAR *old_name, const SE_WCHAR *new_name)
      : conn_(conn), old_(old_name), new_(new_name) {}
  int registry(const S_RenameTarget &t) {
    // An unregistered table counts as success and adds no entry to done_, so undo does not try to
    // restore a registry row that was not changed.
    if (!t.registered) return SE_SUCCESS;
    int rc = S_write_registered(conn_, &t.after, t.before.column_name);
    if (rc == SE_SUCCESS) done_.push_back({&t, true});
    return rc;
  }
  int table(const S_RenameTarget &t) {
    // The step is recorded only after it succeeds; a refused rename has changed no name and needs
    // no way back.
    int rc = DB_table_rename_column(conn_, t.table.c_str(), old_, new_);
    if (rc == SE_SUCCESS) done_.push_back({&t, false});
    return rc;
  }
  // Undoes what was done (best effort, each failure logged) and returns
  // the refusal, with its extended error kept.
  int undo(int refused) {
    // The undo steps run statements of their own that may replace the extended error, so the
    // refusal's record is saved first and put back at the end.
    DB_ExtendedErrorRecord kept = conn_->xerr;
    // Reverse order mirrors the way forward. If the adds table refuses, done_ holds the base
    // registry row and the base table: the table gets its old name back first, then the row.
    for (auto step = done_.rbegin(); step != done_.rend(); ++step) {
      const S_RenameTarget &t = *step->target;
      // Both calls swap their arguments: the registry row is found under the new name and given
      // before, and the table column goes from new_ back to old_.
      int rc = step->registry ? S_write_registered(conn_, &t.before, t.after.column_name)
                              : DB_table_rename_column(conn_, t.table.c_str(), new_, old_);
      if (rc != SE_SUCCESS)
        SES_print_qelerr(db_conn_log(conn_), 1,
                         "DB_registered_table_rename_column: Renaming %U back on %U failed, rc = "
                         "%d.\n",
                         new_, t.table.c_str(), rc);
    }
    conn_->xerr = kept;
    return refused;
  }

 private:
  struct Step {
    const S_RenameTarget *target;
    bool registry;
  };
  DB_ConnectionRecord *conn_;
  const SE_WCHAR *old_, *new_;
  std::vector<Step> done_;
};

}  // namespace

extern "C" int DB_registered_table_rename_column(DB_ConnectionRecord *conn,
                                                 const SE_Registration *reg,
                                                 const SE_WCHAR *old_name,
                                                 const SE_WCHAR *new_name) try {
  if (!conn || !reg || !old_name || !new_name) return SE_INVALID_POINTER;
  int rc = S_owner_rule(conn, reg);
  if (rc != SE_SUCCESS) return rc;
  // Everything is read before anything changes.
  S_RenameTarget base, adds, history;
  // base, adds and history are declared ahead of steps and filled before its first call, as steps
  // keeps their addresses until the function ends.
  base.table = db_table_sql(reg->owner, reg->table_name);
  if ((rc = S_rename_target(conn, old_name, new_name, &base)) != SE_SUCCESS) return rc;
  // The history table has a registration of its own, hence its own registry rows to read and
  // rename. The adds table has none, so only its table name is needed.
  if (S_archives(reg)) {
    int32_t history_id = 0;
    if ((rc = S_history(conn, reg, &history.table, &history_id)) != SE_SUCCESS ||
        (rc = S_rename_target(conn, old_name, new_name, &history)) != SE_SUCCESS)
      return rc;
  }
  // The name is built even for an unversioned table; it is used only under the S_versioned test
  // below.
  adds.table = S_adds(reg);
  S_RenameSteps steps(conn, old_name, new_name);
  // For an archiving table the full order is base row, base table, adds table, history row,
  // history table. If the fifth step is refused, the four before it are undone. The || stops at
  // the first failure, so rc holds that one.
  if ((rc = steps.registry(base)) != SE_SUCCESS || (rc = steps.table(base)) != SE_SUCCESS)
    return steps.undo(rc);
  if (S_versioned(reg) && (rc = steps.table(adds)) != SE_SUCCESS) return steps.undo(rc);
  if (S_archives(reg) &&
      ((rc = steps.registry(history)) != SE_SUCCESS || (rc = steps.table(history)) != SE_SUCCESS))
    return steps.undo(rc);
  // The cached description still lists the old column name. It is dropped only after full success,
  // because after a refusal the old name is valid again.
  db_registry_layers_services()->describe_forget(&conn->describe_cache, reg->registration_id);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Row-query column, emptiness ------------------------------------------------- */

extern "C" int DB_registered_table_get_row_query_column(DB_ConnectionRecord *conn,
                                                        const SE_Registration *reg,
                                                        SE_WCHAR *column) try {
  // column must have room for DB_COLUMN_NAME_UNITS. The sources are tried in a fixed order:
  // system-kept row id, numeric row-id column, the layer's spatial column, the raster column.
  if (!conn || !reg || !column) return SE_INVALID_POINTER;
  // A row id kept by the system is taken without looking at the table; the checks of type below
  // concern row ids that come from elsewhere.
  if (reg->object_flags & DB_REG_ROWID_BY_SYSTEM) {
    db_wcopy(column, DB_COLUMN_NAME_UNITS, reg->rowid_column);
    return SE_SUCCESS;
  }
  std::u16string base = db_table_sql(reg->owner, reg->table_name);
  if (reg->object_flags & DB_REG_HAS_ROWID) {
    const SE_WCHAR *names[] = {reg->rowid_column};
    SE_COLUMN_DEFW *defs = nullptr;
    // A failed describe is returned as it is and does not fall through to the spatial or raster
    // column.
    int rc = DB_table_get_column_defs(conn, nullptr, base.c_str(), reg, 1, names, &defs, nullptr);
    if (rc != SE_SUCCESS) return rc;
    // FLOAT64 counts only with size 38, which is how Oracle's INTEGER, a NUMBER(38), is described.
    // A FLOAT64 of size 20 is not usable, and the search goes on with the layer.
    bool usable =
        defs && (defs[0].qel_type == DB_COLTYPE_INT16 || defs[0].qel_type == DB_COLTYPE_INT32 ||
                 (defs[0].qel_type == DB_COLTYPE_FLOAT64 && defs[0].size == 38));
    free(defs);
    if (usable) {
      db_wcopy(column, DB_COLUMN_NAME_UNITS, reg->rowid_column);
      return SE_SUCCESS;
    }
  }
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    int rc = db_registry_layers_services()->layer_by_stored_name(conn, nullptr, reg->owner,
                                                                 reg->table_name, nullptr, &layer);
    // The flag promises a layer, so finding none is an error even when the lookup itself reports
    // success.
    if (rc != SE_SUCCESS || !layer) return rc != SE_SUCCESS ? rc : SE_LAYER_NOEXIST;
    db_wcopy(column, DB_COLUMN_NAME_UNITS, layer->spatial_column);
    return SE_SUCCESS;
  }
  if (reg->object_flags & DB_REG_HAS_RASTER) {
    SE_RasterColumnRecord raster{};
    int rc =
        DB_rastercolumn_get_info_by_name(conn, nullptr, base.c_str(), nullptr, nullptr, &raster);
    if (rc != SE_SUCCESS) return rc;
    db_wcopy(column, DB_COLUMN_NAME_UNITS, raster.column_name);
    return SE_SUCCESS;
  }
  // Reached when no flag offers a source, or when the row-id column has an unusable type and the
  // table has neither layer nor raster.
  return SE_NO_ROWID_COLUMN;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Returns 1 only when the count ran and gave 0. A failure reads as 0, not empty, so a caller
// cannot mistake an unreadable table for an empty one. Only the named table is counted, not its
// adds table.
int S_is_registered_table_empty(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  if (db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS)
    return 0;
  // Starts at -1 so that a count which was not delivered cannot pass for an empty table.
  int32_t count = -1;
  int rc =
      db_execute_select_int(conn, db_wformat("select count(*) from %U", quoted).c_str(), &count);
  return rc == SE_SUCCESS && count == 0 ? 1 : 0;
}

/* ---- Side tables of a registration ----------------------------------------------- */

namespace {

// Appends the table part of name to the list when the table exists.
int S_table_exists_add_to_list(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR ***names,
                               int32_t *count) {
  // An empty name or a table that is not found is the normal case of a side table not yet made: it
  // is skipped with success. The error the probe left behind is cleared, or the caller would see
  // it after a successful call.
  if (!name[0] || db_table_exists(conn, "*", name) != SE_SUCCESS) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  DB_table_parse_name(conn, name, nullptr, owner, table);
  // The array grows by one pointer per table: with count at 2 it gets room for 3. If realloc
  // fails, the old array is still valid in *names and *count still matches it.
  void *grown = realloc(*names, (static_cast<size_t>(*count) + 1) * sizeof(SE_WCHAR *));
  if (!grown) return SE_OUT_OF_MEMORY;
  *names = static_cast<SE_WCHAR **>(grown);
  // One unit more than the length, so the memcpy below takes the terminator along. The array and
  // each name are malloc memory that passes to the caller.
  size_t units = db_wlen(table) + 1;
  SE_WCHAR *copy = static_cast<SE_WCHAR *>(malloc(units * sizeof(SE_WCHAR)));
  // count has not been raised yet, so the enlarged array describes just the names that were
  // stored, and freeing by count stays right.
  if (!copy) return SE_OUT_OF_MEMORY;
  memcpy(copy, table, units * sizeof(SE_WCHAR));
  (*names)[(*count)++] = copy;
  return SE_SUCCESS;
}

// The ids of the registration's XML columns; -51 recorded.
int S_xml_column_ids(DB_ConnectionRecord *conn, int32_t registration_id,
                     std::vector<int32_t> *ids) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_xmlcolumns_table_name(conn, table);
  int rc = db_registry_select_ints(
      conn,
      db_wformat("SELECT column_id FROM %U WHERE registration_id = %d", table, registration_id),
      nullptr, nullptr, ids);
  // Negative host statuses pass through; a positive Oracle number becomes SE_DB_IO_ERROR.
  return rc == SE_SUCCESS ? rc : rc < 0 ? rc : SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_registration_get_dependent_tables(DB_ConnectionRecord *conn,
                                                    const SE_Registration *reg,
                                                    const SE_WCHAR *table, SE_WCHAR ***names,
                                                    int32_t *count) try {
  if (!conn || !reg || !table || !names || !count) return SE_INVALID_POINTER;
  *names = nullptr;
  *count = 0;
  // Candidates are collected first and tested for existence at the end. An error while collecting
  // therefore leaves *names null and *count 0.
  std::vector<std::u16string> candidates;
  // One buffer for all names: push_back makes a string of its own from it, so the next call may
  // overwrite it.
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  // The table as SQL writes it, taken to its stored parts ("Gs q" is not
  // the table GS Q); the registration's owner where it names none.
  std::u16string owner, bare, quoted;
  // Later lookups by stored name use owner and bare, while names made from the registration id
  // take reg->owner.
  db_table_stored_parts(conn, table, reg->owner, &owner, &bare);
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    int rc = db_registry_layers_services()->layer_by_stored_name(conn, nullptr, owner.c_str(),
                                                                 bare.c_str(), nullptr, &layer);
    if (rc != SE_SUCCESS || !layer) return rc != SE_SUCCESS ? rc : SE_LAYER_NOEXIST;
    // A layer adds two candidates. With a versioned registration that also has a raster and two
    // XML columns, the list reaches 2 + 2 + 4 + 4 = 12 names before the existence test.
    db_make_feature_table_name(conn, nullptr, layer->layer_id, name);
    candidates.push_back(name);
    db_make_spix_table_name(conn, nullptr, layer->layer_id, name);
    candidates.push_back(name);
  }
  if (S_versioned(reg)) {
    db_make_adds_table_name(reg->registration_id, reg->owner, name);
    candidates.push_back(name);
    db_make_deletes_table_name(reg->registration_id, reg->owner, name);
    candidates.push_back(name);
  }
  if (reg->object_flags & DB_REG_HAS_RASTER) {
    SE_RasterColumnRecord raster{};
    // The raster lookup takes a name as SQL writes it, so the stored parts are quoted again here;
    // the layer lookup above takes them bare.
    int rc = db_quote_table_name(owner.c_str(), bare.c_str(), &quoted);
    if (rc == SE_SUCCESS)
      rc = DB_rastercolumn_get_info_by_name(conn, nullptr, quoted.c_str(), nullptr, nullptr,
                                            &raster);
    if (rc != SE_SUCCESS) return rc;
    // The four name functions share one signature, so a single loop covers them. They use the
    // raster column's id, not the registration's.
    for (auto make : {db_make_raster_table_name, db_make_band_table_name, db_make_block_table_name,
                      db_make_auxiliary_table_name}) {
      make(conn, nullptr, raster.rastercolumn_id, name);
      candidates.push_back(name);
    }
  }
  if (reg->object_flags & DB_REG_HAS_XML) {
    std::vector<int32_t> ids;
    int rc = S_xml_column_ids(conn, reg->registration_id, &ids);
    if (rc != SE_SUCCESS) return rc;
    // Two tables belong to each XML column, named by the column's id; a registration with no such
    // rows adds none.
    for (int32_t id : ids) {
      db_make_xmldoc_table_name(id, reg->owner, name);
      candidates.push_back(name);
      db_make_xmlidx_table_name(id, reg->owner, name);
      candidates.push_back(name);
    }
  }
  for (const std::u16string &candidate : candidates) {
    // A failure here is running out of memory. The names stored up to then stay in *names with a
    // matching *count.
    int rc = S_table_exists_add_to_list(conn, candidate.c_str(), names, count);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- The row-id column of a registered table ------------------------------------- */

namespace {

constexpr int32_t kBIndexRowid = 12;  // DBTUNE B_INDEX_ROWID
// ORA-01452: a unique index was refused because the column holds duplicate values. It leads to
// renumbering, not to an error.
constexpr int kDuplicateKeys = 1452;
// ORA-02296: NOT NULL was refused because rows hold NULL.
constexpr int kNullsPresent = 2296;

// Registration 57 gives R57_qel_rowid_uk. The name is of mixed case, so comparisons with described
// index names ignore case and S_name_taken converts it to its stored form first.
std::u16string S_rowid_index_name(const SE_Registration *reg) {
  return db_wformat("R%d_qel_rowid_uk", reg->registration_id);
}

// What the row-id column still needs.
struct S_RowidPlan {
  // fill and index are work still to do. not_null is the reverse: true means the column is NOT
  // NULL already and no ALTER is needed.
  bool fill = false, index = false, not_null = false;
};

// Runs one statement; the Oracle error is left in the extended error. 0 or
// the Oracle error number (a host status for a statement that never ran).
int S_run_ora(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
}

int S_recorded(DB_ConnectionRecord *conn, int ora) {
  // A negative value is a host status of a statement that did not run, so it passes through and
  // the extended error stays. A positive one such as 2296 is stored as the Oracle error, and
  // SE_DB_IO_ERROR is returned.
  if (ora < 0) return ora;
  conn->xerr.status = SE_DB_IO_ERROR;
  conn->xerr.dbms_error = ora;
  return SE_DB_IO_ERROR;
}

// The primary-key constraint of the table when its only column is column.
std::u16string S_key_on(DB_ConnectionRecord *conn, const SE_Registration *reg,
                        const SE_WCHAR *column) {
  SE_WCHAR table[DB_TABLE_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS] = {0};
  SE_WCHAR col[DB_COLUMN_NAME_UNITS] = {0};
  db_wcopy(table, DB_TABLE_NAME_UNITS, reg->table_name);
  db_wcopy(owner, DB_OWNER_NAME_UNITS, reg->owner);
  // Stays 0 when the table has no primary key and no row is fetched, which the test at the end
  // treats like a key on other columns.
  int32_t columns = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 3;
  // A table has at most one primary key, so one fetched row is enough. MIN of the column names is
  // the key's column itself when COUNT is 1; for a key on two columns the count is 2 and the name
  // is disregarded.
  int rc = db_sda_prepare_stmt(
      &sda,
      u"SELECT c.constraint_name, MIN(k.column_name), COUNT(*) FROM all_constraints c, "
      u"all_cons_columns k WHERE c.owner = :owner_name AND c.table_name = :table_name AND "
      u"c.constraint_type = 'P' AND k.owner = c.owner AND k.constraint_name = "
      u"c.constraint_name GROUP BY c.constraint_name");
  if (rc == SE_SUCCESS)
    rc = db_bind_wtext(&sda, ":owner_name", owner) || db_bind_wtext(&sda, ":table_name", table) ||
                 db_sda_define_by_pos(&sda, 1, name, sizeof name, SQLT_STR, nullptr, nullptr,
                                      nullptr) ||
                 db_sda_define_by_pos(&sda, 2, col, sizeof col, SQLT_STR, nullptr, nullptr,
                                      nullptr) ||
                 db_sda_define_by_pos(&sda, 3, &columns, 4, SQLT_INT, nullptr, nullptr, nullptr)
             ? SE_DB_IO_ERROR
             : db_sda_execute_and_fetch(&sda, 1);
  // Freed before the result is looked at, so the failing paths release it as well.
  db_sda_free(&sda);
  // An empty string stands for no usable key: a failed query, no primary key, a key on several
  // columns or on another column.
  if (rc != SE_SUCCESS || columns != 1 || SES_wstrcasecmp(col, column) != 0) return u"";
  return name;
}

// Whether an object of the current user holds the name (as stored).
int S_name_taken(DB_ConnectionRecord *conn, const std::u16string &name, bool *taken) {
  int32_t count = 0;
  // The dictionary view holds names as stored, so the name is converted before it is compared as a
  // literal. Objects of other kinds count too, since one may block the index name.
  const std::u16string stored = db_sql_part_stored(name.c_str(), name.size());
  int rc = db_execute_select_int(
      conn,
      (u"SELECT COUNT(*) FROM user_objects WHERE object_name = " + db_sql_literal(stored.c_str()))
          .c_str(),
      &count);
  *taken = count > 0;
  return rc;
}

// The existing indexes decide after the row-id index could not be made
// (ORA-955 or ORA-1408): renamed, re-created or kept.
int S_reconcile(DB_ConnectionRecord *conn, const SE_Registration *reg, int ora,
                const std::u16string &table, S_RowidPlan *plan) {
  int16_t count = 0;
  DB_IndexDefinition *defs = nullptr;
  int rc = DB_table_describe_indexes(conn, table.c_str(), &count, &defs);
  if (rc != SE_SUCCESS) return rc;
  // The first single-column index on the row-id column is taken. An index where that column is one
  // of several does not count.
  const DB_IndexDefinition *found = nullptr;
  for (int16_t i = 0; i < count && !found; i++)
    if (defs[i].column_count == 1 &&
        SES_wstrcasecmp(defs[i].column_names[0], reg->rowid_column) == 0)
      found = &defs[i];
  std::u16string wanted = S_rowid_index_name(reg), key = S_key_on(conn, reg, reg->rowid_column);
  std::u16string index = found ? found->index_name : u"";
  // What is needed later is copied out here, because found points into defs, which is freed below.
  // After that only the question whether found is null may be asked of it.
  bool named = found && SES_wstrcasecmp(found->index_name, wanted.c_str()) == 0;
  bool unique = found && found->unique;
  db_free_index_defs(defs, count);
  // With ORA-955 and no index on the column, the name belongs to something else, so the index
  // cannot be made. With ORA-1408 the call goes on without changing an index.
  if (!found) return ora == DB_ORA_NAME_IN_USE ? SE_INDEX_EXISTS : SE_SUCCESS;
  // Right name and uniqueness ensured, by the index or by a primary key: nothing to do. Past this
  // line a non-empty key means the index has another name.
  if (named && (unique || !key.empty())) return SE_SUCCESS;
  // The key or index of the column goes only when the index made in its
  // place can take the name: another object holding it would leave the
  // column with neither.
  bool taken = false;
  // The check covers the cases that drop something first. A unique index without a key is merely
  // renamed, and a refused rename leaves it in place. An index that already has the wanted name
  // frees that name by its own drop.
  if (!named && (!key.empty() || !unique) &&
      (rc = S_name_taken(conn, wanted, &taken)) != SE_SUCCESS)
    return rc;
  if (taken) return SE_INDEX_EXISTS;
  // The index names are quoted before the first DDL, and a key's names before its DROP, so a name
  // that cannot be written stops the call while the old index or key still stands.
  std::u16string quoted_index, quoted_key, quoted_wanted;
  if (db_column_quoted_name(index.c_str(), &quoted_index) != SE_SUCCESS ||
      db_column_quoted_name(wanted.c_str(), &quoted_wanted) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  if (!key.empty()) {
    std::u16string owner_table;
    if (db_quote_table_name(reg->owner, reg->table_name, &owner_table) != SE_SUCCESS ||
        db_column_quoted_name(key.c_str(), &quoted_key) != SE_SUCCESS)
      return SE_INVALID_PARAM_VALUE;
    int ora2 = S_run_ora(conn, db_wformat("ALTER TABLE %U DROP CONSTRAINT %U", owner_table.c_str(),
                                          quoted_key.c_str()));
    if (ora2 != 0) return S_recorded(conn, ora2);
    // Uniqueness passes from the dropped constraint to an index with the expected name.
    rc = S_create_rowid_index(conn, reg, wanted.c_str());
    return rc == SE_SUCCESS ? SE_SUCCESS : S_recorded(conn, conn->xerr.dbms_error);
  }
  // A unique index under another name is renamed, which keeps it in force without building it
  // again.
  if (unique) {
    int ora2 = S_run_ora(conn, db_wformat("ALTER INDEX %U RENAME TO %U", quoted_index.c_str(),
                                          quoted_wanted.c_str()));
    return ora2 == 0 ? SE_SUCCESS : S_recorded(conn, ora2);
  }
  // What remains is a plain index: it is dropped and a unique one is made in its place.
  if ((rc = DB_table_drop_index(conn, nullptr, index.c_str())) != SE_SUCCESS) return rc;
  // Clears what the drop may have left, so that the Oracle error tested below can only come from
  // the creation.
  DB_instance_clear_xerr(conn);
  rc = S_create_rowid_index(conn, reg, wanted.c_str());
  // Values 3, 3, 4 pass a plain index but not a unique one. The plan then asks for numbering and
  // for the index afterwards, and S_finish_rowid does both in that order.
  if (rc != SE_SUCCESS && conn->xerr.dbms_error == kDuplicateKeys) {
    plan->fill = plan->index = true;
    return SE_SUCCESS;
  }
  return rc;
}

// The existing row-id column: its type, nullability and what else uses it.
int S_check_existing(DB_ConnectionRecord *conn, const SE_Registration *reg,
                     const std::u16string &table, S_RowidPlan *plan) {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int rc = DB_table_describe_from_dbms(conn, table.c_str(), nullptr, &count, &defs);
  if (rc != SE_SUCCESS) return rc;
  // nullable starts at 1, so NOT NULL is assumed only when the describe shows it.
  int32_t type = 0, nullable = 1;
  for (int16_t i = 0; i < count; i++)
    if (SES_wstrcasecmp(defs[i].name, reg->rowid_column) == 0) {
      type = defs[i].qel_type;
      nullable = defs[i].nullable;
    }
  free(defs);
  // Narrower than the row-query column's choice: INT16 is refused here, since the column has to
  // take newly assigned numbers for the whole table.
  if (type != DB_COLTYPE_INT32 && type != DB_COLTYPE_FLOAT64) return SE_INVALID_COLUMN_TYPE;
  plan->not_null = !nullable;
  // The row-id column must not also be the layer's spatial column. The lookup asks for that very
  // column, so here success is the bad answer and SE_LAYER_NOEXIST the good one; other failures
  // are returned.
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    rc = db_registry_layers_services()->layer_by_stored_name(
        conn, nullptr, reg->owner, reg->table_name, reg->rowid_column, &layer);
    if (rc == SE_SUCCESS) return SE_INVALID_COLUMN_TYPE;
    if (rc != SE_LAYER_NOEXIST) return rc;
  }
  if (reg->object_flags & DB_REG_HAS_RASTER) {
    SE_RasterColumnRecord raster{};
    rc = DB_rastercolumn_get_info_by_name(conn, nullptr, table.c_str(), reg->rowid_column, nullptr,
                                          &raster);
    if (rc == SE_SUCCESS) return SE_INVALID_COLUMN_TYPE;
    if (rc != SE_RASTER_COLUMN_NOEXIST) return rc;
  }
  if (reg->object_flags & DB_REG_HAS_XML) {
    SE_XmlColumnInfo xml{};
    rc = DB_xmlcolumn_get_info(conn, table.c_str(), reg->rowid_column, &xml);
    // Released before rc is examined, so each of the returns below leaves nothing behind.
    if (xml.index_info) free(DB_xmlindex_free_tags(xml.index_info));
    if (rc == SE_SUCCESS) return SE_INVALID_COLUMN_TYPE;
    if (rc != SE_XML_COLUMN_NOEXIST) return rc;
  }
  // The expected not-found answers above may have left an error in the connection; clearing it
  // keeps later reads of dbms_error meaningful.
  DB_instance_clear_xerr(conn);
  return SE_SUCCESS;
}

// Whether the column exists; false with *status set for a failed describe.
bool S_has_column(DB_ConnectionRecord *conn, const SE_Registration *reg, int *status) {
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  *status = db_registry_describe_stored(conn, reg->owner, reg->table_name, &cols, &count, &is_view,
                                        &object_id);
  // A negative status is kept; a positive one becomes SE_TABLE_NOEXIST. The caller must look at
  // status when the result is false, or a failed describe would read as a missing column and lead
  // to an ALTER TABLE.
  if (*status != SE_SUCCESS) *status = *status < 0 ? *status : SE_TABLE_NOEXIST;
  bool found = false;
  for (int32_t i = 0; i < count && !found; i++)
    found = SES_wstrcasecmp(cols[i].name, reg->rowid_column) == 0;
  free(cols);
  return found;
}

// Steps 5 to 8: the lowest id, the numbering, NOT NULL and the index.
int S_finish_rowid(DB_ConnectionRecord *conn, const SE_Registration *reg, const SE_WCHAR *table,
                   const std::u16string &column, S_RowidPlan plan) {
  // Looks for ids below 1 only when numbering is not already decided; a column just added or one
  // with duplicates is renumbered in any case.
  if (!plan.fill) {
    int32_t low = 0;
    // NVL gives 1 for an empty table or a column of NULLs alone, so these do not trigger numbering
    // here; NULLs show up in the NOT NULL step. Ids 0, 1, 2 give 0 and are renumbered, ids 5, 6
    // give 5 and stay.
    int rc = db_execute_select_int(
        conn, db_wformat("SELECT NVL(MIN(%U), 1) FROM %U", column.c_str(), table).c_str(), &low);
    if (rc != SE_SUCCESS) return rc;
    if (low < 1) plan.fill = true;
  }
  std::u16string not_null =
      db_wformat("ALTER TABLE %U MODIFY (%U NOT NULL)", table, column.c_str());
  // Setting NOT NULL doubles as the test for NULLs, without a query of its own. ORA-02296 means
  // some rows have no id, and the whole column is then numbered; other errors end the call.
  if (!plan.fill && !plan.not_null) {
    int ora = S_run_ora(conn, not_null);
    if (ora == 0)
      plan.not_null = true;
    else if (ora == kNullsPresent)
      plan.fill = true;
    else
      return S_recorded(conn, ora);
  }
  if (plan.fill) {
    // Numbered 1..N in ROWID order, slice by slice, each slice committed.
    SE_WCHAR *block = nullptr;
    // A null definition asks for the row-id numbering, where S_alter_uuid_column passes the column
    // whose filler is to be written.
    int rc = db_registry_versioning_services()->fill_block(
        conn, reg, conn->host_block.autocommit_threshold, 0, nullptr, 0, &block);
    if (rc != SE_SUCCESS) return rc;
    int ora = db_execute_ddlsql(conn, block, 0, DB_EXEC_PLAIN);
    free(block);
    if (ora != 0) return S_recorded(conn, ora);
  }
  // Second chance for NOT NULL after the numbering, which has removed the NULLs. Skipped when the
  // column had it from the start or the first try succeeded.
  if (!plan.not_null) {
    int ora = S_run_ora(conn, not_null);
    if (ora != 0) return S_recorded(conn, ora);
  }
  // Comes last because old duplicates would refuse a unique index until the numbering has replaced
  // them.
  if (plan.index && S_create_rowid_index(conn, reg, S_rowid_index_name(reg).c_str()) != 0)
    return S_recorded(conn, conn->xerr.dbms_error);
  return SE_SUCCESS;
}

}  // namespace

// Makes the index with the storage settings of the registration's keyword. The table is written
// without an owner, so Oracle resolves it in the connection's own schema.
int S_create_rowid_index(DB_ConnectionRecord *conn, const SE_Registration *reg,
                         const SE_WCHAR *index) {
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  // Without a keyword kw stays null and the statement ends after the column list. A keyword that
  // cannot be loaded is an error and not a reason for default storage.
  if (!db_is_string_empty(reg->config_keyword)) {
    int rc = db_read_layer_config(conn, reg, reg->config_keyword, &kw);
    if (rc != SE_SUCCESS) return rc;
    if (!kw || !kw->loaded) return SE_INVALID_DBTUNE_KEYWORD;
  }
  // the stored table quoted where it needs it ("Gsq" is not the table GSQ)
  std::u16string table = db_sql_identifier(reg->table_name), name, column;
  if (table.empty() || db_column_quoted_name(index, &name) != SE_SUCCESS ||
      db_column_quoted_name(reg->rowid_column, &column) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  // The trailing blank separates the column list from the storage text that may be appended.
  std::u16string sql =
      db_wformat("CREATE UNIQUE INDEX %U on %U (%U) ", name.c_str(), table.c_str(), column.c_str());
  if (kw) sql += db_registry_param(kw, kBIndexRowid);
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
  // An index that exists counts as success here, but the Oracle error stays in conn->xerr.
  // DB_registered_table_add_rowid_column reads it there to tell a new index from one that needs
  // S_reconcile.
  return rc == SE_INDEX_EXISTS ? SE_SUCCESS : rc;
}

extern "C" int DB_registered_table_add_rowid_column(DB_ConnectionRecord *conn,
                                                    const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  // Decisions below rest on conn->xerr.dbms_error, so an error from an earlier call must not be
  // left in it.
  DB_instance_clear_xerr(conn);
  // the stored table quoted where it needs it ("Gsq" is not the table GSQ)
  std::u16string table = db_sql_identifier(reg->table_name), column,
                 index = S_rowid_index_name(reg);
  if (table.empty() || db_column_quoted_name(reg->rowid_column, &column) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  S_RowidPlan plan;
  int rc = SE_SUCCESS;
  // False can also mean that the describe failed, so rc is checked before the column is added.
  if (!S_has_column(conn, reg, &rc)) {
    if (rc != SE_SUCCESS) return rc;
    // Added as NULL because Oracle refuses a NOT NULL column without a default on a table that has
    // rows. S_finish_rowid numbers the rows and then sets NOT NULL.
    int ora = S_run_ora(
        conn, db_wformat("ALTER TABLE %U ADD %U INTEGER NULL", table.c_str(), column.c_str()));
    if (ora != 0) return S_recorded(conn, ora);
    plan.fill = plan.index = true;
    return S_finish_rowid(conn, reg, table.c_str(), column, plan);
  }
  if ((rc = S_check_existing(conn, reg, db_table_sql(reg->owner, reg->table_name), &plan)) !=
      SE_SUCCESS)
    return rc;
  // Wipes what the checks left, so ora below belongs to the index creation alone.
  DB_instance_clear_xerr(conn);
  rc = S_create_rowid_index(conn, reg, index.c_str());
  int ora = conn->xerr.dbms_error;
  // Failure without an Oracle error, such as a DBTUNE keyword that cannot be loaded: no statement
  // was refused, and the status itself is the answer.
  if (ora == 0 && rc != SE_SUCCESS) return rc;
  // The registered object is a view, which cannot carry an index. It is accepted as it is, without
  // numbering or NOT NULL.
  if (ora == DB_ORA_VIEW_NOT_APPROPRIATE) return SE_SUCCESS;
  if (ora == kDuplicateKeys) {
    // Ids 1, 1, 2 end up here: the rows are renumbered 1, 2, 3 and the index is made after that.
    plan.fill = plan.index = true;
  } else if (ora == DB_ORA_NAME_IN_USE || ora == DB_ORA_COLUMNS_INDEXED) {
    // The name is in use or the column is indexed already: S_reconcile settles which index stays,
    // and may add numbering to the plan.
    if ((rc = S_reconcile(conn, reg, ora, db_table_sql(reg->owner, reg->table_name), &plan)) !=
        SE_SUCCESS)
      return rc;
  } else if (ora != 0) {
    return S_recorded(conn, ora);
  }
  // When the index was made at the first try, plan.index is false and just the lowest id and NOT
  // NULL are left to check.
  return S_finish_rowid(conn, reg, table.c_str(), column, plan);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Row-id information taken over, upgrade --------------------------------------- */

namespace {

constexpr char16_t kSdoRowid[] = u"SE_SDO_ROWID";
// Flags copied from the base registration whatever the layer's storage, unlike the row-id flags,
// which depend on native storage.
constexpr int32_t kTakenOver = DB_REG_CARRIED_FROM_SPATIAL | DB_REG_HAS_XML;

// Whether the registration's own table has an integer column of that name.
bool S_has_integer_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                          const SE_WCHAR *column) {
  const SE_WCHAR *names[] = {column};
  SE_COLUMN_DEFW *defs = nullptr;
  // A failed describe counts as no such column, and its error is cleared: this is a probe, and its
  // caller goes on with another name.
  bool found =
      DB_table_get_column_defs(conn, nullptr, db_table_sql(reg->owner, reg->table_name).c_str(),
                               nullptr, 1, names, &defs, nullptr) == SE_SUCCESS &&
      defs && defs[0].qel_type == DB_COLTYPE_INT32;
  free(defs);
  DB_instance_clear_xerr(conn);
  return found;
}

}  // namespace

// Works on the record in memory and writes nothing to the registry tables. Failing returns come
// before the first assignment to reg, so on an error it is unchanged.
extern "C" int DB_registration_set_rowid_info(DB_ConnectionRecord *conn, SE_Registration *reg,
                                              int32_t layer_id, const SE_WCHAR *column) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  // Without a layer or a column there is nothing to take over, and that is success. So is a layer
  // id that no longer leads to a layer, just below.
  if (layer_id <= 0 || db_is_string_empty(column)) return SE_SUCCESS;
  SE_LayerRecord *layer = nullptr;
  int rc = db_registry_layers_services()->layer_by_id(conn, nullptr, layer_id, &layer);
  if (rc == SE_LAYER_NOEXIST) return SE_SUCCESS;
  if (rc != SE_SUCCESS || !layer) return rc != SE_SUCCESS ? rc : SE_LAYER_NOEXIST;
  // the layer's table as SQL writes it: its registration, not that of a
  // table whose name differs in case alone
  std::u16string qualified;
  if ((rc = db_quote_table_name(layer->owner, layer->table_name, &qualified)) != SE_SUCCESS)
    return rc;
  // sdo is a narrower case of native: both storage kinds take over the row id, but only SDO
  // storage has a substitute name for it.
  bool native = (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) != 0;
  bool sdo = (layer->eflags & DB_STORAGE_SDO_GEOMETRY) != 0;
  SE_Registration base{};
  if ((rc = db_registration_lookup(conn, qualified.c_str(), &base)) != SE_SUCCESS) return rc;
  // base is the registration of the layer's own table, while reg may describe another table or
  // view over it. Without a row-id column in base, or with other storage, only the kTakenOver
  // flags are copied.
  if (native && base.rowid_column[0]) {
    reg->object_flags |= DB_REG_HAS_LAYER | DB_REG_ROWID_FROM_NATIVE;
    // The base column's name is used when reg's own table has it as an integer. Otherwise SDO
    // storage gets kSdoRowid, while ST_GEOMETRY keeps the base name all the same.
    if (S_has_integer_column(conn, reg, base.rowid_column))
      db_wcopy(reg->rowid_column, DB_COLUMN_NAME_UNITS, base.rowid_column);
    else
      db_wcopy(reg->rowid_column, DB_COLUMN_NAME_UNITS, sdo ? kSdoRowid : base.rowid_column);
    reg->object_flags |= DB_REG_HAS_ROWID;
    if (base.object_flags & DB_REG_ROWID_BY_SYSTEM) reg->object_flags |= DB_REG_ROWID_BY_SYSTEM;
  }
  reg->object_flags |= base.object_flags & kTakenOver;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Three steps in a fixed order; the first failure stops the rest and is returned, and what earlier
// steps did is not undone here.
extern "C" int DB_registered_tables_upgrade(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = db_upgrade_registry_indexes(conn);
  if (rc == SE_SUCCESS) rc = db_upgrade_globalid_index(conn);
  if (rc == SE_SUCCESS) rc = db_update_xml_index_tables(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
