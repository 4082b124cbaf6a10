// B-tree indexes of plain tables as the host describes them
// (DB_IndexDefinition): creating several in one call (all or none), reading
// a table's indexes back from the catalogue, the table of an index, one
// index from a column list and a storage clause of the configuration, and
// the release of described definitions.
// Not here: one index from a column text (DB_table_create_index,
// table_create), dropping an index (dbtable_ddl), spatial indexes.
//
// Invariants:
//   1. Index, table and column names reach CREATE INDEX only through the
//      one quoting path; catalogue queries bind every name.
//   2. A definition array from DB_table_describe_indexes owns its column
//      names and sort orders; db_free_index_defs releases all of it.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kBIndexUser = 11;        // DBTUNE B_INDEX_USER
constexpr int32_t kAIndexUser = 19;        // DBTUNE A_INDEX_USER
constexpr int32_t kDIndexStateRowid = 23;  // DBTUNE D_INDEX_STATE_ROWID

// An array of definitions grows by this many records, so its capacity is a multiple of five and
// S_add_def can tell from the count alone when it is full.
constexpr int kGrowBy = 5;
constexpr int kColumnNameUnits = 33;

// True only when the archiving bit is set and the multiversion bit is clear; a table with both
// bits set gives false.
bool S_archives_in_place(const SE_Registration &reg) {
  return (reg.object_flags & (DB_REG_ARCHIVING | DB_REG_MULTIVERSION)) == DB_REG_ARCHIVING;
}

// The registration of the current user's table of that name (owner part
// of the name, when given, kept); its status. The host is given the table
// as SQL writes it from its stored parts ("Gsq" is not the table GSQ).
int S_lookup(DB_ConnectionRecord *conn, const SE_WCHAR *table, SE_Registration *reg) {
  std::u16string owner, name, qualified;
  // The user name is passed as the owner to fall back on when the table name carries none. A name
  // that cannot be split ends here, before the registry is asked.
  if (!db_table_stored_parts(conn, table, conn->user_name, &owner, &name))
    return SE_INVALID_PARAM_VALUE;
  int rc = db_quote_table_name(owner.c_str(), name.c_str(), &qualified);
  if (rc != SE_SUCCESS) return rc;
  return db_registration_get_by_name(conn, qualified.c_str(), reg);
}

// Picks the configuration parameter whose text ends the CREATE INDEX statement: kind 1 gives 19,
// kind 2 gives 23, and any other value, 0 included, falls back to 11.
int32_t S_index_param(int32_t kind) {
  return kind == 1 ? kAIndexUser : kind == 2 ? kDIndexStateRowid : kBIndexUser;
}

// "CREATE [UNIQUE] INDEX <index> on <table> (<col> ASC|DESC, ...)".
int S_create_text(const DB_IndexDefinition &d, const SE_WCHAR *table, bool archives,
                  const DBTUNE_KEYWORD_INFO *kw, int32_t kind, std::u16string *index,
                  std::u16string *sql) {
  if (d.column_count < 1 || !d.column_names) return SE_INVALID_PARAM_VALUE;
  if (db_column_quoted_name(d.index_name, index) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  std::u16string columns;
  for (int16_t i = 0; i < d.column_count; i++) {
    std::u16string column;
    if (!d.column_names[i] || db_column_quoted_name(d.column_names[i], &column) != SE_SUCCESS)
      return SE_INVALID_PARAM_VALUE;
    // Without a sort order array all columns ascend. With one, only the value 1 means ascending,
    // so a zeroed entry gives DESC.
    bool ascending = !d.sort_orders || d.sort_orders[i] == 1;
    columns += db_wformat("%s%U %s", i ? "," : "", column.c_str(), ascending ? "ASC" : "DESC");
  }
  // With ROZ_TO_DATE as last key column, rows that agree in the caller's columns are accepted as
  // long as that date differs. A unique index on ID becomes "(ID ASC,ROZ_TO_DATE)", leaving
  // quoting aside; S_describe_sql hides the extra column again when the index is read back.
  if (d.unique == 1 && archives) columns += u",ROZ_TO_DATE";
  *sql = db_wformat("CREATE %s INDEX %U on %U (%U)", d.unique == 1 ? "UNIQUE" : "", index->c_str(),
                    table, columns.c_str());
  // Without a keyword the statement ends at the column list and the database's defaults apply.
  if (kw) *sql += u" " + db_registry_param(kw, S_index_param(kind));
  return SE_SUCCESS;
}

int S_create_failed(DB_ConnectionRecord *conn, const SE_WCHAR *table, const std::u16string &sql,
                    int ora) {
  // Callers come here only with a nonzero result. Negative values are the library's own status
  // codes and pass through unchanged; positive ones are Oracle error numbers, and the expected
  // ones are mapped without a log entry.
  if (ora < 0) return ora;
  if (ora == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (ora == DB_ORA_INVALID_IDENTIFIER) return SE_ATTR_NOEXIST;
  if (ora == DB_ORA_COLUMNS_INDEXED || ora == DB_ORA_NAME_IN_USE) return SE_INDEX_EXISTS;
  SES_print_qelerr(db_conn_log(conn), 0, "DB_table_create_index() Execute Error (%d)\n", ora);
  SES_print_qelerr(db_conn_log(conn), 0, "SQL \"%U\"\n", sql.c_str());
  dberr_append_msg(conn, table);
  return SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_table_create_indexes(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                       int16_t count, const DB_IndexDefinition *defs,
                                       const SE_WCHAR *keyword, int32_t kind) try {
  // A null definition array is accepted as long as count is not positive, because no definition is
  // read then.
  if (!conn || !table || (count > 0 && !defs)) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_Registration reg{};
  // A failed lookup does not stop the call: an unregistered table is indexed like one that does
  // not archive in place. The status itself is returned only when there is neither a keyword nor a
  // definition.
  int found = S_lookup(conn, table, &reg);
  bool archives = found == SE_SUCCESS && S_archives_in_place(reg);
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if (db_is_string_empty(keyword)) {
    if (count < 1) return found;
  } else {
    int rc = db_registry_keyword(conn, keyword, &kw);
    if (rc != SE_SUCCESS) return rc;
    // With a keyword but no definitions the call only proves that the keyword can be read.
    if (count < 1) return SE_SUCCESS;
  }
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  std::vector<std::u16string> made;
  // Stops at the first definition that fails, and rc keeps that failure through the clean-up
  // below. Names are collected in quoted form, ready for DROP INDEX.
  for (int16_t i = 0; i < count && rc == SE_SUCCESS; i++) {
    std::u16string index, sql;
    rc = S_create_text(defs[i], quoted, archives, kw, kind, &index, &sql);
    if (rc != SE_SUCCESS) break;
    int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
    if (ora == 0)
      made.push_back(index);
    else
      rc = S_create_failed(conn, table, sql, ora);
  }
  // Oracle commits each DDL statement by itself, so a rollback could not take back the earlier
  // indexes. They are dropped one by one instead: if the third of four definitions fails, the
  // first two are dropped and the fourth is never tried.
  if (rc != SE_SUCCESS)
    for (const std::u16string &index : made)
      db_execute_ddlsql(conn, db_wformat(" DROP INDEX %U", index.c_str()).c_str(), 0,
                        DB_EXEC_RESET);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_get_name_from_index_name(DB_ConnectionRecord *conn, const SE_WCHAR *index,
                                                 SE_WCHAR *table) try {
  if (!conn || !index || !table) return SE_INVALID_POINTER;
  SE_WCHAR name[DB_INDEX_NAME_UNITS], found[DB_TABLE_NAME_UNITS] = {0};
  // The name is copied because it is changed to upper case, the form in which Oracle stores
  // unquoted names; the caller's text stays as it was. The query reads user_indexes, so only
  // indexes in the connected user's own schema are found.
  db_wcopy(name, DB_INDEX_NAME_UNITS, index);
  UPPERCASE(conn, name, DB_INDEX_NAME_UNITS);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda,
                               u"SELECT table_name FROM user_indexes WHERE index_name = "
                               u":index_name");
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  // The || stops at the first call that fails and reduces the statuses to 0 or 1. With 1 the
  // statement is not executed.
  rc = db_bind_wtext(&sda, ":index_name", name) ||
       db_sda_define_by_pos(&sda, 1, found, sizeof found, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  // The caller's buffer must hold DB_TABLE_NAME_UNITS units; it is written only when a row was
  // found.
  if (rc == SE_SUCCESS) db_wcopy(table, DB_TABLE_NAME_UNITS, found);
  // The error is read through sda, so this has to come before db_sda_free.
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc == DB_ORA_NO_DATA) return SE_INDEX_NOEXIST;
  return rc == SE_SUCCESS ? SE_SUCCESS : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Describing the indexes of a table ------------------------------------------ */

namespace {

// One fetched row of the index query.
struct S_IndexRow {
  SE_WCHAR index[DB_INDEX_NAME_UNITS];
  // The longer of the two catalogue values, NONUNIQUE, takes nine units and a terminator.
  SE_WCHAR uniqueness[12];
  SE_WCHAR column[4000];
};

// A new definition at the end of *defs (grown by kGrowBy records).
DB_IndexDefinition *S_add_def(DB_IndexDefinition **defs, int16_t *count, const S_IndexRow &row) {
  // The array is full exactly when the count is a multiple of kGrowBy: at 0, 5 and 10 records it
  // grows to 5, 10 and 15. realloc may move it, so pointers to earlier records must not be kept
  // across this call. If it fails, the old array and its count stay valid for the caller to
  // release.
  if (*count % kGrowBy == 0) {
    void *grown = realloc(*defs, (static_cast<size_t>(*count) + kGrowBy) * sizeof **defs);
    if (!grown) return nullptr;
    *defs = static_cast<DB_IndexDefinition *>(grown);
  }
  DB_IndexDefinition *d = &(*defs)[*count];
  // Zeroed first, so that a record whose allocations fail below still holds only null or owned
  // pointers.
  memset(d, 0, sizeof *d);
  // Both arrays get their full size at once, so S_add_column never has to grow them.
  d->column_names = static_cast<SE_WCHAR **>(calloc(DB_INDEX_MAX_COLUMNS, sizeof(SE_WCHAR *)));
  d->sort_orders = static_cast<int32_t *>(calloc(DB_INDEX_MAX_COLUMNS, sizeof(int32_t)));
  (*count)++;
  // Tested only after the count was raised, so that db_free_index_defs also reaches this record
  // and frees whichever of the two arrays was allocated.
  if (!d->column_names || !d->sort_orders) return nullptr;
  db_wcopy(d->index_name, DB_INDEX_NAME_UNITS, row.index);
  d->unique = SES_wa_strcmp(row.uniqueness, "UNIQUE") == 0 ? 1 : 0;
  return d;
}

// Appends the row's column, ascending; false when memory runs out.
bool S_add_column(DB_IndexDefinition *d, const SE_WCHAR *column) {
  // Columns beyond the limit are left out and the index keeps the ones it has; true is returned
  // because memory did not run out.
  if (d->column_count >= DB_INDEX_MAX_COLUMNS) return true;
  SE_WCHAR *name = static_cast<SE_WCHAR *>(calloc(kColumnNameUnits, sizeof(SE_WCHAR)));
  if (!name) return false;
  db_wcopy(name, kColumnNameUnits, column);
  d->column_names[d->column_count] = name;
  // Oracle keeps descending index columns as function-based indexes, and S_describe_sql filters
  // those out, so the columns that arrive here ascend.
  d->sort_orders[d->column_count] = 1;
  d->column_count++;
  return true;
}

// For a table that archives in place the archive's own indexes and columns are left out: an index
// on (ID, ROZ_TO_DATE) is read back as (ID), and one made only of those columns yields no row and
// so no definition.
std::u16string S_describe_sql(bool archives) {
  std::u16string sql =
      u"SELECT ind.index_name, ind.uniqueness, col.column_name FROM all_indexes ind, "
      u"all_ind_columns col WHERE ind.table_owner = :owner_name and ind.table_name = :table_name "
      u"and ind.index_name = col.index_name and ind.table_owner = col.table_owner and "
      u"ind.table_name = col.table_name and ind.index_type not like 'FUNCTION%' ";
  if (archives)
    sql +=
        u"and col.index_name not like 'ROZ_CT1_%' and col.index_name not like 'ROZ_CT2_%' and "
        u"col.index_name not like 'ROZ_CT3_%' and col.column_name != 'ROZ_FROM_DATE' and "
        u"col.column_name != 'ROZ_TO_DATE' and col.column_name != 'ROZ_ARCHIVE_OID' ";
  // S_fetch_defs relies on this order: the rows of one index must follow each other, with their
  // columns in key order.
  return sql + u"ORDER BY ind.index_name, col.column_position";
}

// Fetches the rows of a prepared, bound and defined describe into defs.
int S_fetch_defs(DB_SDA_DEF *sda, S_IndexRow *row, DB_IndexDefinition **defs, int16_t *count) {
  int rc = db_sda_execute_and_fetch(sda, 1);
  for (; rc == SE_SUCCESS; rc = db_sda_fetch(sda, 1)) {
    // Skipped before a definition is made, so an index whose columns all have a dot in their names
    // does not appear at all.
    if (SES_wstrchr(row->column, u'.')) continue;
    DB_IndexDefinition *d = *count > 0 ? &(*defs)[*count - 1] : nullptr;
    // A change of index name starts a new definition. The rows (A_IX, ID), (A_IX, NAME), (B_IX,
    // ID) give two definitions, with two columns and one. The last record is looked up again for
    // each row because S_add_def may have moved the array.
    if (!d || SES_wstrcmp(d->index_name, row->index) != 0) d = S_add_def(defs, count, *row);
    if (!d || !S_add_column(d, row->column)) return SE_OUT_OF_MEMORY;
  }
  // The loop ends on the first status other than success, normally DB_ORA_NO_DATA, which the
  // caller takes as the regular end.
  return rc;
}

}  // namespace

extern "C" int DB_table_describe_indexes(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                         int16_t *count, DB_IndexDefinition **defs) try {
  if (!conn || !table || !count || !defs) return SE_INVALID_POINTER;
  *count = 0;
  *defs = nullptr;
  std::u16string stored_owner, stored_table;
  if (!db_table_stored_parts(conn, table, &stored_owner, &stored_table))
    return SE_INVALID_PARAM_VALUE;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  // A name without an owner is looked up in the connected user's schema. The catalogue stores
  // names without delimiters, so they are stripped before the bind.
  db_wcopy(owner, DB_OWNER_NAME_UNITS,
           stored_owner.empty() ? conn->user_name : stored_owner.c_str());
  db_strip_delimiters(owner);
  db_wcopy(name, DB_TABLE_NAME_UNITS, stored_table.c_str());
  SE_Registration reg{};
  // If the registration cannot be read, the table counts as not archiving in place and none of its
  // columns are hidden.
  bool archives = S_lookup(conn, table, &reg) == SE_SUCCESS && S_archives_in_place(reg);
  // The row buffer must outlive the fetches, because the defines below point into it; it lives on
  // the heap for its size.
  auto row = std::make_unique<S_IndexRow>();
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 3;
  int rc = db_sda_prepare_stmt(&sda, S_describe_sql(archives).c_str());
  if (rc == SE_SUCCESS) {
    rc = db_bind_wtext(&sda, ":owner_name", owner) || db_bind_wtext(&sda, ":table_name", name) ||
         db_sda_define_by_pos(&sda, 1, row->index, sizeof row->index, SQLT_STR, nullptr, nullptr,
                              nullptr) ||
         db_sda_define_by_pos(&sda, 2, row->uniqueness, sizeof row->uniqueness, SQLT_STR, nullptr,
                              nullptr, nullptr) ||
         db_sda_define_by_pos(&sda, 3, row->column, sizeof row->column, SQLT_STR, nullptr, nullptr,
                              nullptr);
    if (rc == 0) rc = S_fetch_defs(&sda, row.get(), defs, count);
  }
  // Only positive codes come with an Oracle error to report. Running out of memory in S_fetch_defs
  // is negative and goes straight to the caller.
  if (rc > 0 && rc != DB_ORA_NO_DATA) {
    dberr(conn, db_sda_oci_error(&sda));
    QelOCI::printError(conn, "DB_table_describe_indexes()", "fetch", rc, nullptr);
  }
  db_sda_free(&sda);
  // A table without indexes is a success with a count of zero and a null array.
  if (rc == DB_ORA_NO_DATA || rc == SE_SUCCESS) return SE_SUCCESS;
  // On failure the definitions read so far are released, so the caller never receives part of a
  // list.
  db_free_index_defs(*defs, *count);
  *defs = nullptr;
  *count = 0;
  return rc < 0 ? rc : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The count must be the one delivered with the array. Names are freed up to column_count, the
// number S_add_column filled in; an array that was never allocated is null, which free accepts.
extern "C" void db_free_index_defs(DB_IndexDefinition *defs, int16_t count) try {
  if (!defs) return;
  for (int16_t i = 0; i < count; i++) {
    if (defs[i].column_names)
      for (int16_t c = 0; c < defs[i].column_count; c++) free(defs[i].column_names[c]);
    free(defs[i].column_names);
    free(defs[i].sort_orders);
  }
  free(defs);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Makes a plain, non-unique index and consults neither the registration nor a configuration
// keyword: no archive column is added and the storage text comes from the caller.
extern "C" int db_table_create_index_by_config_string(DB_ConnectionRecord *conn,
                                                      const SE_WCHAR *table,
                                                      const SE_WCHAR *const *columns,
                                                      int32_t ncolumns, const SE_WCHAR *index,
                                                      const SE_WCHAR *storage) try {
  if (!conn || !table || !columns || !index) return SE_INVALID_POINTER;
  if (ncolumns < 1) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  std::u16string name, list;
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  if (db_column_quoted_name(index, &name) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  for (int32_t i = 0; i < ncolumns; i++) {
    std::u16string column;
    if (!columns[i] || db_column_quoted_name(columns[i], &column) != SE_SUCCESS)
      return SE_INVALID_PARAM_VALUE;
    // No sort direction is written, so Oracle's default, ascending, applies.
    list += (i ? u"," : u"") + column;
  }
  std::u16string sql = db_wformat("CREATE INDEX %U ON %U(%U)", name.c_str(), quoted, list.c_str());
  // The text follows the column list as it stands, so it has to be complete index clauses in
  // Oracle's syntax. Null or empty adds nothing.
  if (storage && storage[0]) sql += u" " + std::u16string(storage);
  int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  if (ora == 0) return SE_SUCCESS;
  // An index that is already there is an answer the caller can expect, so it is returned without a
  // log entry; any other failure is logged with its statement.
  if (ora == DB_ORA_NAME_IN_USE || ora == DB_ORA_COLUMNS_INDEXED) return SE_INDEX_EXISTS;
  SES_print_qelerr(db_conn_log(conn), 1,
                   "db_table_create_index_by_config_string: \nError creating index %U on table "
                   "%U, Oracle Error %d\nSQL: %U\n\n",
                   index, table, ora, sql.c_str());
  return ora < 0 ? ora : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
