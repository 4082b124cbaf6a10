// A versioned table folded back into one version, and whether its delta
// tables hold anything. Folding writes into the base table what one
// lineage up to one state shows: the base rows that lineage deleted go,
// the live adds rows of the lineage come in (a LONG RAW column's values
// copied piece by piece after the rows). The delta tables themselves are
// left to the caller.
//
// Not here: saving the edits of a set of states (save_to_base.cpp); the
// delta tables' creation (delta_tables.cpp).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "db_access.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

struct S_FoldNames {
  std::u16string base, adds, deletes, rowid, schema;
  char state[24] = {}, lineage[24] = {};
};

int S_fold_names(DB_ConnectionRecord *conn, const SE_Registration *reg, int64_t state_id,
                 int64_t lineage_name, S_FoldNames *n) {
  int rc = db_quote_table_name(reg->owner, reg->table_name, &n->base);
  if (rc == SE_SUCCESS)
    rc = db_quote_table_name(reg->owner, db_wformat("A%d", reg->registration_id).c_str(), &n->adds);
  if (rc == SE_SUCCESS)
    rc = db_quote_table_name(reg->owner, db_wformat("D%d", reg->registration_id).c_str(),
                             &n->deletes);
  if (rc != SE_SUCCESS) return rc;
  n->rowid = db_sql_identifier(reg->rowid_column);
  n->schema = db_sql_identifier(conn->schema_owner);
  if (n->rowid.empty() || n->schema.empty()) return SE_INVALID_PARAM_VALUE;
  std::snprintf(n->state, sizeof n->state, "%" PRId64, state_id);
  std::snprintf(n->lineage, sizeof n->lineage, "%" PRId64, lineage_name);
  return SE_SUCCESS;
}

// Runs one folding statement: 0 (also for a value cut short), -37 for a
// missing table, -172 for no data, else -51 with the Oracle error kept.
int S_fold_statement(DB_ConnectionRecord *conn, DB_SQLstring *text) {
  int ora = db_execute_ddlsql(conn, text->text, 0, DB_EXEC_PLAIN);
  if (ora == 0 || ora == DB_ORA_TRUNCATED) return SE_SUCCESS;
  if (ora == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (ora == DB_ORA_NO_DATA) return SE_STATE_NOEXIST;
  return ora < 0 ? ora : SE_DB_IO_ERROR;
}

int S_delete_lineage_deletes(DB_ConnectionRecord *conn, const S_FoldNames &n, DB_SQLstring *t) {
  S_Pieces o{t};
  o.add("Delete from ").addW(n.base.c_str()).add(" b ").eol();
  o.add(" where b.").addW(n.rowid.c_str()).add(" ").eol();
  o.add(" IN (select d.qel_deletes_row_id ").eol();
  o.add("FROM ").addW(n.deletes.c_str()).add(" d ").eol();
  o.add(" where deleted_at IN ").add(" (Select l.lineage_id from ").addW(n.schema.c_str());
  o.add(".state_lineages l ").add(" where l.lineage_name = ").add(n.lineage);
  o.add(" and l.lineage_id <= ").add(n.state).add(" )) ");
  return o.status ? o.status : S_fold_statement(conn, t);
}

// The adds table's columns but the state column, each "a.<name>", as the
// insert's select list; a LONG RAW column, which no INSERT ... SELECT
// copies, stands as its placeholder (c->long_raw names it).
int S_adds_column_list(DB_ConnectionRecord *conn, const S_FoldNames &n, S_Pieces &o,
                       DB_CopyColumns *c) {
  int rc = db_copy_columns(conn, n.adds.c_str(), c);
  if (rc != SE_SUCCESS) return rc;
  bool first = true;
  for (size_t i = 0; i < c->names.size(); i++) {
    if (SES_wstrcasecmp(c->names[i].c_str(), u"QEL_STATE_ID") == 0) continue;
    if (!first) o.add(", ").eol();
    first = false;
    if (c->select[i] != c->names[i])
      o.addW(c->select[i].c_str());
    else
      o.add("a.").addW(c->names[i].c_str());
  }
  return o.status;
}

// The lineage's adds rows no state of it deleted or replaced, by an
// anti-join against the lineage's delete records (NOT EXISTS: no key column
// on either side takes a null, and the server compares a NOT IN list of
// pairs row by row once the records outgrow its hash memory).
void S_lineage_adds(const S_FoldNames &n, S_Pieces &o) {
  o.add(" FROM ").addW(n.adds.c_str()).add(" a ");
  o.add(" Where a.QEL_State_ID IN (Select Lineage_ID From ").eol();
  o.addW(n.schema.c_str()).add(".State_Lineages Where Lineage_name = ").add(n.lineage);
  o.add(" ").eol();
  o.add("And Lineage_id <= ").add(n.state).add(" ) AND ").eol();
  o.add(" NOT EXISTS (Select 1").eol();
  o.add(" FROM ").addW(n.deletes.c_str()).add(" d ").eol();
  o.add("WHERE d.qel_deletes_row_id = a.").addW(n.rowid.c_str());
  o.add(" AND d.qel_state_id = a.qel_state_id AND d.DELETED_AT IN ").eol();
  o.add("(SELECT lineage_id ").eol();
  o.add("FROM ").addW(n.schema.c_str()).add(".state_lineages ").eol();
  o.add("WHERE lineage_name = ").add(n.lineage).add(" AND ").eol();
  o.add("lineage_id <= ").add(n.state).add(")) ");
}

// The lineage's adds rows into the base table; a LONG RAW column's values
// follow, read whole from the same rows and written over the placeholders.
// A failed copy of them is undone with the whole fold (its savepoint), so
// that no placeholder stays.
int S_insert_lineage_adds(DB_ConnectionRecord *conn, const S_FoldNames &n, DB_SQLstring *t) {
  S_Pieces o{t};
  DB_CopyColumns c;
  o.add("Insert into ").addW(n.base.c_str()).add(" (Select ").eol();
  if (o.status == 0) o.status = S_adds_column_list(conn, n, o, &c);
  o.eol();
  S_lineage_adds(n, o);
  o.add(") ").eol();
  int rc = o.status ? o.status : S_fold_statement(conn, t);
  if (rc != SE_SUCCESS || c.long_raw.empty()) return rc;
  DB_SQLstring *select = nullptr;
  if ((rc = db_get_SQLstring(conn, &select)) != SE_SUCCESS) return rc;
  S_Pieces v{select};
  v.add("Select a.").addW(c.long_raw.c_str()).add(", a.").addW(n.rowid.c_str());
  S_lineage_adds(n, v);
  rc = v.status ? v.status
                : db_copy_longraw_selected(conn, select->text, n.base.c_str(), c.long_raw.c_str(),
                                           n.rowid.c_str(), nullptr);
  db_release_SQLstring(conn, select);
  return rc;
}

// Rows of one delta table: -37 counts as none.
int S_count_rows(DB_ConnectionRecord *conn, const std::u16string &table, int32_t *count) {
  *count = 0;
  int rc = DBS_table_get_row_count(conn, table.c_str(), count);
  if (rc == SE_TABLE_NOEXIST) {
    *count = 0;
    return SE_SUCCESS;
  }
  return rc;
}

}  // namespace

extern "C" {

int DB_registered_table_make_single_version(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                            int64_t state_id, int64_t lineage_name) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  S_FoldNames n;
  int rc = S_fold_names(conn, reg, state_id, lineage_name, &n);
  if (rc != SE_SUCCESS) return rc;
  // Inside the caller's transaction, which it neither commits nor ends: a
  // refused step undoes the fold's own deletes and inserts, nothing else.
  return db_undone_on_failure(conn, "qel_single_version", [&] {
    for (auto step : {S_delete_lineage_deletes, S_insert_lineage_adds}) {
      DB_SQLstring *text = nullptr;
      int step_rc = db_get_SQLstring(conn, &text);
      if (step_rc != SE_SUCCESS) return step_rc;
      step_rc = step(conn, n, text);
      db_release_SQLstring(conn, text);
      if (step_rc != SE_SUCCESS) return step_rc;
    }
    return int(SE_SUCCESS);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_registered_table_has_delta_rows(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                       int32_t *has_rows) try {
  if (!conn || !reg || !has_rows) return SE_INVALID_POINTER;
  *has_rows = 0;
  if (!(reg->object_flags & DB_REG_MULTIVERSION)) return SE_SUCCESS;
  for (const char *letter : {"A", "D"}) {
    std::u16string table;
    int rc = db_quote_table_name(reg->owner,
                                 db_wformat("%s%d", letter, reg->registration_id).c_str(), &table);
    int32_t count = 0;
    if (rc == SE_SUCCESS) rc = S_count_rows(conn, table, &count);
    if (rc != SE_SUCCESS) return rc;
    if (count != 0) {
      *has_rows = 1;
      return SE_SUCCESS;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
