// Saving a state to the base table: what a state's lineage changed in a
// versioned table is written into the table's own rows. The rows the
// lineage deleted are deleted, the rows it inserted are inserted, the rows
// it updated are written over their base rows (and inserted where the base
// row is gone), and the lineage's rows leave the adds and deletes tables.
// The change filters of the state-select clause (inserted, updated and
// deleted rows since the common ancestor) say which rows each step moves.
// A LONG RAW column cannot be copied by INSERT ... SELECT: the inserted
// rows get a placeholder first and their values are copied afterwards,
// piece by piece, from the same rows of the lineage.
// Afterwards the shapes of a feature-table layer and the rasters that no
// row names any more are deleted, in the caller's transaction.
//
// Invariants:
//   1. The steps run in one order (deletes, inserts, updates, missing
//      updated rows, delta rows) and stop at the first failure, which
//      rolls the transaction back; inside the caller's user transaction
//      it undoes only the steps' own work (back to a savepoint), so the
//      caller's earlier work and its open transaction stay. Nothing is
//      committed on success (the logs of the clean-up, built before the
//      steps, may commit, and so does the duplicate-row repair of the last
//      step when it writes, both only outside a user transaction).
//   2. The statements name the lineage only through the state list's text
//      and the connection's two SL conditions, whose binds are the list's
//      ":lineage_name<c>" and ":state_id<c>".
//   3. Branches that survive the save keep what they see: their delete
//      records of row versions made in the saved states are pointed at the
//      base rows, which hold those rows' saved content now, and the
//      duplicate-row repair runs for their current states. It runs last,
//      once the saved states' delta rows are gone: before, a branch that
//      shares a saved state would see that state's rows beside the base
//      rows that now hold them, and the repair (which may commit) would
//      write deletes entries for row versions about to go.
// Not here: the filters (difference_filters.cpp); folding one lineage into
// one version (single_version.cpp).
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_lob.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

// What every step shares.
struct S_Save {
  DB_ConnectionRecord *conn = nullptr;
  const SE_Registration *reg = nullptr;
  const DB_ListSubquery *list = nullptr;
  std::u16string base, adds, deletes, rowid, alias;
  std::vector<std::u16string> columns;  // the table's, quoted, in order
  int long_raw = -1;                    // the first LONG RAW column's place, or -1
  bool long_raw_nullable = true;
  SE_COLUMN_DEFW long_raw_def{};  // its description
  DB_StateSelect select{};
  DB_StateSelectTable entry{};
  std::string state_bind, lineage_bind;  // ":state_id<c>", ":lineage_name<c>"
};

// The change filter of type over names (the entry's select list) under
// alias, appended to text.
int S_append_filter(S_Save &s, int type, const std::vector<const SE_WCHAR *> &names,
                    const char16_t *alias, DB_SQLstring *text, int update_selector = 0) {
  s.select.filter_type = type;
  s.entry.columns = names.data();
  s.entry.ncolumns = static_cast<int16_t>(names.size());
  s.alias = alias;
  s.entry.alias_text = s.alias.c_str();
  SE_WCHAR *unused = nullptr;
  return db_make_state_select_clause(s.conn, nullptr, &s.select, nullptr, s.base.c_str(),
                                     s.reg->owner, 0, 0, &unused, update_selector, text);
}

// The table's columns, the row id column unless with_rowid, the LONG RAW
// column unless with_long_raw.
std::vector<const SE_WCHAR *> S_names(const S_Save &s, bool with_rowid, bool with_long_raw = true) {
  std::vector<const SE_WCHAR *> names;
  for (size_t i = 0; i < s.columns.size(); i++)
    if ((with_rowid || s.columns[i] != s.rowid) && (with_long_raw || int(i) != s.long_raw))
      names.push_back(s.columns[i].c_str());
  return names;
}

// The select list of an insert into the base table: a LONG RAW value
// cannot be copied by INSERT ... SELECT, so its column gets a placeholder
// (a null RAW, or one zero byte when the column takes no null) that the
// piecewise copy replaces afterwards. The null is a RAW's, not a bare
// NULL, so that it keeps its type through the updated rows' inline view.
std::vector<const SE_WCHAR *> S_insert_names(const S_Save &s) {
  std::vector<const SE_WCHAR *> names = S_names(s, true);
  if (s.long_raw >= 0) names[s.long_raw] = db_longraw_placeholder(s.long_raw_nullable);
  return names;
}

// Prepares the statement and binds the list's values where it names them
// (when the list asks for it). 0 or the prepare's or bind's status.
int S_prepare(S_Save &s, DB_SDA_DEF *sda, const SE_WCHAR *sql, int64_t values[2]) {
  sda->nbind_cols = 3;
  int rc = db_sda_prepare_stmt(sda, sql);
  values[0] = s.list->lineage_name;
  values[1] = s.list->state_id;
  const std::string *names[2] = {&s.lineage_bind, &s.state_bind};
  for (int i = 0; i < 2 && rc == SE_SUCCESS; i++) {
    if (!s.list->bind || !SES_wa_strstr(sql, names[i]->c_str())) continue;
    rc = db_sda_bind_by_name(sda, names[i]->c_str(), &values[i], sizeof values[i], SQLT_INT,
                             nullptr, nullptr);
  }
  return rc;
}

// Ends a statement of the save: the end of its rows is success; a failure
// is recorded and, but for memory, answers -51. The statement is freed.
int S_finish(S_Save &s, DB_SDA_DEF *sda, int rc) {
  if (rc == DB_ORA_NO_DATA) rc = SE_SUCCESS;
  if (rc != SE_SUCCESS) {
    dberr(s.conn, db_sda_oci_error(sda));
    rc = rc == SE_OUT_OF_MEMORY ? rc : SE_DB_IO_ERROR;
  }
  db_sda_free(sda);
  return rc;
}

// Runs the statement once; *rows (when given) gets the rows it wrote. 0;
// the prepare's status; -51 with the Oracle error recorded.
int S_execute(S_Save &s, const DB_SQLstring *text, int32_t *rows) {
  DB_SDA_DEF sda;
  db_sda_init(s.conn, &sda);
  int64_t values[2];
  int rc = S_prepare(s, &sda, text->text, values);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rows) *rows = rc == SE_SUCCESS ? db_sda_get_rpc(&sda) : 0;
  return S_finish(s, &sda, rc);
}

// Builds one statement with build and runs it, in a pooled text.
template <typename Build>
int S_step(S_Save &s, Build build, int32_t *rows = nullptr) {
  DB_SQLstring *text = nullptr;
  int rc = db_get_SQLstring(s.conn, &text);
  if (rc != SE_SUCCESS) return rc;
  rc = build(text);
  if (rc == SE_SUCCESS) rc = S_execute(s, text, rows);
  db_release_SQLstring(s.conn, text);
  return rc;
}

// The base rows the lineage deleted.
int S_save_to_base_deletes(S_Save &s) {
  return S_step(s, [&](DB_SQLstring *t) {
    S_Pieces o{t};
    o.add("DELETE FROM ").addW(s.base.c_str()).add(" WHERE ").addW(s.rowid.c_str());
    o.add(" IN ").eol();
    if (o.status) return o.status;
    return S_append_filter(s, DB_FILTER_DIFF_DELETE, {s.rowid.c_str()}, u"", t);
  });
}

// The LONG RAW values of the rows the filter of type lists, written over
// the placeholders the inserts left (db_copy_longraw_values). 0; -12; -51
// with the Oracle error recorded.
int S_save_to_base_inserted_longraw(S_Save &s, int type) {
  const SE_WCHAR *column = s.columns[s.long_raw].c_str();
  DB_SQLstring *text = nullptr;
  int rc = db_get_SQLstring(s.conn, &text);
  if (rc != SE_SUCCESS) return rc;
  rc = S_append_filter(s, type, {column, s.rowid.c_str()}, u"", text);
  DB_SDA_DEF select;
  db_sda_init(s.conn, &select);
  int64_t values[2];
  select.ndfn_cols = 2;
  if (rc == SE_SUCCESS) rc = S_prepare(s, &select, text->text, values);
  db_release_SQLstring(s.conn, text);
  if (rc != SE_SUCCESS) return S_finish(s, &select, rc);
  return db_copy_longraw_values(s.conn, &select, s.base.c_str(), column, s.rowid.c_str(), nullptr);
}

// Mode 1: the rows the lineage inserted. Mode 2: the rows it updated that
// the base table no longer holds. The LONG RAW values of the rows written
// follow, taken from the same rows of the lineage.
int S_save_to_base_inserts(S_Save &s, int mode) {
  int32_t rows = 0;
  int rc = S_step(
      s,
      [&](DB_SQLstring *t) {
        S_Pieces o{t};
        o.add("INSERT INTO ").addW(s.base.c_str()).add(" ").eol();
        if (mode == 1)
          return o.status ? o.status
                          : S_append_filter(s, DB_FILTER_VERSION_INSERT, S_insert_names(s), u"", t);
        o.add("SELECT * FROM ").eol();
        if (o.status == 0)
          o.status = S_append_filter(s, DB_FILTER_DIFF_UPDATE, S_insert_names(s), u"u", t);
        // Neither row id takes a null: by NOT EXISTS, which the server
        // plans as a hash anti-join however many rows the base holds.
        o.add(" WHERE NOT EXISTS (SELECT ").add("/*+ HASH_AJ */").add(" 1 FROM ");
        o.addW(s.base.c_str()).add(" WHERE ").addW(s.rowid.c_str()).add(" = u.");
        o.addW(s.rowid.c_str()).add(")").eol();
        return o.status;
      },
      &rows);
  if (rc != SE_SUCCESS || rows <= 0 || s.long_raw < 0) return rc;
  return S_save_to_base_inserted_longraw(
      s, mode == 1 ? DB_FILTER_VERSION_INSERT : DB_FILTER_DIFF_UPDATE);
}

// The native raster column of the table, quoted; empty for a table
// without one. 0 or the raster column lookup's status.
int S_native_raster_column(S_Save &s, std::u16string *column) {
  column->clear();
  if (!(s.reg->object_flags & DB_REG_HAS_RASTER)) return SE_SUCCESS;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(nullptr, s.reg->owner, s.reg->table_name, table);
  SE_RasterColumnRecord raster{};
  int rc = DB_rastercolumn_get_info_by_name(s.conn, nullptr, table, nullptr, nullptr, &raster);
  if (rc != SE_SUCCESS) return rc;
  const int32_t kind = DB_RASTER_KIND(raster.rastercolumn_mask);
  if (kind != DB_RASTER_KIND_LONG_RAW && kind != DB_RASTER_KIND_BLOB) return SE_SUCCESS;
  *column = db_sql_identifier(raster.column_name);
  return column->empty() ? SE_INVALID_PARAM_VALUE : SE_SUCCESS;
}

// The raster column's trigger refuses to replace one raster id by another
// in a row: the base rows whose raster the lineage replaced let theirs go
// first (the trigger marks it unreferenced; the clean-up deletes it when no
// row names it any more), so that the update gives them the new one.
int S_save_to_base_release_rasters(S_Save &s) {
  std::u16string column;
  int rc = S_native_raster_column(s, &column);
  if (rc != SE_SUCCESS || column.empty()) return rc;
  const std::u16string alias = db_wformat("V__%d", s.reg->registration_id);
  const char16_t *a = alias.c_str(), *r = s.rowid.c_str(), *c = column.c_str();
  return S_step(s, [&](DB_SQLstring *t) {
    S_Pieces o{t};
    o.add("UPDATE ").addW(s.base.c_str()).add(" b SET ").addW(c).add(" = NULL ").eol();
    o.add("WHERE b.").addW(c).add(" IS NOT NULL AND EXISTS (SELECT 1 FROM ").eol();
    if (o.status == 0)
      o.status = S_append_filter(s, DB_FILTER_DIFF_UPDATE, S_names(s, true, false), a, t);
    o.add(" WHERE ").addW(a).add(".").addW(r).add(" = b.").addW(r).add(" AND ").addW(a);
    o.add(".").addW(c).add(" <> b.").addW(c).add(")").eol();
    return o.status;
  });
}

// The LONG RAW values of the rows the lineage updated, written over their
// base rows one row at a time: a LONG RAW value cannot be moved by an
// UPDATE ... SELECT, so each updated row's value is read again whole from
// its adds row (by the rowid the filter carries as union_rowid) and bound
// to the update of its base row. An empty value is a null. 0; -12; -51
// with the Oracle error recorded.
int S_save_to_base_updated_longraw(S_Save &s) {
  const std::u16string alias = db_wformat("V__%d", s.reg->registration_id);
  const char16_t *a = alias.c_str(), *r = s.rowid.c_str();
  DB_SQLstring *text = nullptr;
  int rc = db_get_SQLstring(s.conn, &text);
  if (rc != SE_SUCCESS) return rc;
  S_Pieces o{text};
  o.add("SELECT ").addW(a).add(".").addW(r).add(",").addW(a).add(".union_rowid FROM ").eol();
  rc = o.status ? o.status
                : S_append_filter(s, DB_FILTER_DIFF_UPDATE, {r}, a, text, /*update_selector=*/1);
  o.add(", ").addW(s.base.c_str()).add(" b WHERE b.").addW(r).add(" = ").addW(a).add(".");
  if (rc == SE_SUCCESS) rc = o.addW(r).eol().status;
  // The updated rows first, so that no re-read runs while the select is
  // open.
  std::vector<std::pair<int32_t, std::u16string>> rows;
  DB_SDA_DEF select;
  db_sda_init(s.conn, &select);
  select.ndfn_cols = 2;
  int64_t values[2];
  int32_t row_id = 0;
  SE_WCHAR union_rowid[kUnionRowidBytes / 2] = {};
  if (rc == SE_SUCCESS) rc = S_prepare(s, &select, text->text, values);
  db_release_SQLstring(s.conn, text);
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(&select, 1, &row_id, sizeof row_id, SQLT_INT, nullptr, nullptr,
                              nullptr);
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(&select, 2, union_rowid, sizeof union_rowid, SQLT_STR, nullptr,
                              nullptr, nullptr);
  if (rc == SE_SUCCESS) {
    for (rc = db_sda_execute_and_fetch(&select, 1); rc == SE_SUCCESS; rc = db_sda_fetch(&select, 1))
      rows.emplace_back(row_id, union_rowid);
  }
  if ((rc = S_finish(s, &select, rc)) != SE_SUCCESS || rows.empty()) return rc;
  DB_SDA_DEF update;
  db_sda_init(s.conn, &update);
  update.nbind_cols = 2;
  const std::u16string sql = db_wformat("UPDATE %U SET %U = :lr WHERE %U = :qel_row_id",
                                        s.base.c_str(), s.columns[s.long_raw].c_str(), r);
  rc = db_sda_prepare_stmt(&update, sql.c_str());
  void *buffer = nullptr;
  int32_t capacity = 0, length = 0;
  for (const auto &[id, adds_row] : rows) {
    if (rc != SE_SUCCESS) break;
    rc = db_fetch_truncated_longraw(s.conn, &s.long_raw_def, s.adds.c_str(), adds_row.c_str(),
                                    &length, &capacity, &buffer);
    if (rc != SE_SUCCESS) break;
    sb2 ind = length > 0 ? 0 : -1;
    row_id = id;
    rc = db_sda_bind_by_name(&update, ":lr", buffer, length, SQLT_LBI, &ind, nullptr);
    if (rc == SE_SUCCESS)
      rc = db_sda_bind_by_name(&update, ":qel_row_id", &row_id, sizeof row_id, SQLT_INT, nullptr,
                               nullptr);
    if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&update, 1, DB_EXEC_PLAIN);
    if (rc != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(s.conn), 0,
                       "DB_registered_table_save_to_base Error updating base table, Error "
                       "(%d).\n",
                       rc);
  }
  std::free(buffer);
  return S_finish(s, &update, rc);
}

// The rows the lineage updated, written over their base rows: every column
// but the row id takes the updated row's value; a LONG RAW column's values
// follow row by row.
int S_save_to_base_updates(S_Save &s) {
  const std::vector<const SE_WCHAR *> set = S_names(s, false, false),
                                      filter_names = S_names(s, true, false);
  int rc = S_save_to_base_release_rasters(s);
  if (rc != SE_SUCCESS || (s.long_raw < 0 && set.empty())) return rc;
  const std::u16string alias = db_wformat("V__%d", s.reg->registration_id);
  const char16_t *a = alias.c_str(), *r = s.rowid.c_str();
  if (!set.empty())
    rc = S_step(s, [&](DB_SQLstring *t) {
      S_Pieces o{t};
      o.add("UPDATE ").addW(s.base.c_str()).add(" b SET (");
      for (size_t i = 0; i < set.size(); i++) o.add(i ? "," : "").addW(set[i]);
      o.add(") = (SELECT ");
      for (size_t i = 0; i < set.size(); i++) o.add(i ? "," : "").addW(a).add(".").addW(set[i]);
      o.add(" FROM ").eol();
      if (o.status == 0) o.status = S_append_filter(s, DB_FILTER_DIFF_UPDATE, filter_names, a, t);
      o.add(" WHERE ").addW(a).add(".").addW(r).add(" = b.").addW(r).add(") ").eol();
      o.add("WHERE b.").addW(r).add(" IN (SELECT ").addW(a).add(".").addW(r).add(" FROM ").eol();
      if (o.status == 0) o.status = S_append_filter(s, DB_FILTER_DIFF_UPDATE, filter_names, a, t);
      o.add(")").eol();
      return o.status;
    });
  if (rc != SE_SUCCESS || s.long_raw < 0) return rc;
  return S_save_to_base_updated_longraw(s);
}

// The current states of the other versions that edited the table and are
// not among the saved states, with their lineages: the branches that
// survive the save. 0; -51 with the Oracle error recorded; the prepare's
// or the bind's status.
int S_find_surviving_branch_states(S_Save &s, std::vector<int64_t> *states,
                                   std::vector<int64_t> *lineages) {
  const std::u16string owner = db_sql_identifier(s.conn->schema_owner);
  if (owner.empty()) return SE_INVALID_PARAM_VALUE;
  DB_SQLstring *text = nullptr;
  int rc = db_get_SQLstring(s.conn, &text);
  if (rc != SE_SUCCESS) return rc;
  S_Pieces o{text};
  o.add("SELECT s.state_id,s.lineage_name ").eol();
  o.add("FROM ").addW(owner.c_str()).add(".states s, ").eol();
  o.addW(owner.c_str()).add(".versions v, ").eol();
  o.addW(owner.c_str()).add(".mvtables_modified m ").eol();
  o.add("WHERE s.state_id = v.state_id AND ").eol();
  o.add("s.state_id = m.state_id AND ").eol();
  o.add("m.registration_id = :registration_id AND ").eol();
  o.add("s.state_id NOT IN (").addW(s.list->text).add(")").eol();
  DB_SDA_DEF sda;
  db_sda_init(s.conn, &sda);
  sda.ndfn_cols = 2;
  int64_t values[2], state = 0, lineage = 0;
  int32_t registration = s.reg->registration_id;
  rc = o.status ? o.status : S_prepare(s, &sda, text->text, values);
  db_release_SQLstring(s.conn, text);
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_by_name(&sda, ":registration_id", &registration, sizeof registration, SQLT_INT,
                             nullptr, nullptr);
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(&sda, 1, &state, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(&sda, 2, &lineage, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == SE_SUCCESS) {
    for (rc = db_sda_execute_and_fetch(&sda, 1); rc == SE_SUCCESS; rc = db_sda_fetch(&sda, 1)) {
      states->push_back(state);
      lineages->push_back(lineage);
    }
  }
  return S_finish(s, &sda, rc);
}

// Other branches' delete records of row versions made in the saved states
// name the base row that now holds the saved content: otherwise a branch
// would see the row it replaced twice (its own version and the base row)
// and a row it deleted come back. Then the duplicate-row repair hides, in
// the view of each surviving branch, every row it would still see twice
// (it commits only when it writes deletes entries, and never inside the
// caller's user transaction).
int S_save_to_base_replace_deletes(S_Save &s) {
  int rc = S_step(s, [&](DB_SQLstring *t) {
    S_Pieces o{t};
    o.add("UPDATE ").addW(s.deletes.c_str()).add(" SET QEL_STATE_ID = 0 WHERE QEL_STATE_ID IN (");
    return o.addW(s.list->text).add(")").eol().status;
  });
  std::vector<int64_t> states, lineages;
  if (rc == SE_SUCCESS) rc = S_find_surviving_branch_states(s, &states, &lineages);
  if (rc != SE_SUCCESS || states.empty()) return rc;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS], adds[DB_QUALIFIED_NAME_UNITS],
      deletes[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(nullptr, s.reg->owner, s.reg->table_name, table);
  db_make_adds_table_name(s.reg->registration_id, s.reg->owner, adds);
  db_make_deletes_table_name(s.reg->registration_id, s.reg->owner, deletes);
  int32_t written = 0;
  return db_fix_duplicate_rows(s.conn, s.reg, table, adds, deletes, states.data(), lineages.data(),
                               int32_t(states.size()), &written);
}

// The lineage's rows of one delta table.
int S_delete_from_delta_table(S_Save &s, const std::u16string &table, const char *state_column) {
  return S_step(s, [&](DB_SQLstring *t) {
    S_Pieces o{t};
    o.add("DELETE FROM ").addW(table.c_str()).add(" WHERE ").add(state_column).add(" IN (");
    return o.addW(s.list->text).add(")").eol().status;
  });
}

// Names, columns, selection and the connection's two SL conditions.
int S_setup(S_Save &s) {
  const SE_Registration *reg = s.reg;
  int rc = db_quote_table_name(reg->owner, reg->table_name, &s.base);
  if (rc == SE_SUCCESS)
    rc = db_quote_table_name(reg->owner, db_wformat("A%d", reg->registration_id).c_str(), &s.adds);
  if (rc == SE_SUCCESS)
    rc = db_quote_table_name(reg->owner, db_wformat("D%d", reg->registration_id).c_str(),
                             &s.deletes);
  if (rc != SE_SUCCESS) return rc;
  s.rowid = db_sql_identifier(reg->rowid_column);
  if (s.rowid.empty()) return SE_INVALID_PARAM_VALUE;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *types = nullptr, *sizes = nullptr;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(nullptr, reg->owner, reg->table_name, table);
  if ((rc = db_describe_table_select(s.conn, table, &count, &defs, &types, &sizes)) != SE_SUCCESS)
    return rc;
  for (int16_t i = 0; i < count && rc == SE_SUCCESS; i++) {
    s.columns.push_back(db_sql_identifier(defs[i].name));
    if (s.columns.back().empty()) rc = SE_INVALID_PARAM_VALUE;
    if (types[i] == DB_ORA_LONG_RAW && s.long_raw < 0) {
      s.long_raw = i;
      s.long_raw_nullable = defs[i].nullable != 0;
      s.long_raw_def = defs[i];
    }
  }
  db_free_describe_arrays(&defs, &sizes, &types);
  if (rc != SE_SUCCESS) return rc;
  s.entry.table_name = s.base.c_str();
  s.entry.registration_id = reg->registration_id;
  s.entry.rowid_column = s.rowid.c_str();
  s.select.source_state_id = s.list->state_id;
  s.select.source_lineage_text = s.list->text;
  s.select.source_sublineage_text = s.list->text;
  s.select.tables = &s.entry;
  s.select.table_count = 1;
  const char c = s.list->suffix;
  s.state_bind = std::string(":state_id") + (c ? std::string(1, c) : "");
  s.lineage_bind = std::string(":lineage_name") + (c ? std::string(1, c) : "");
  const std::string sl =
      "SL.lineage_name = " + s.lineage_bind + " AND SL.lineage_id <= " + s.state_bind + " ";
  for (S_LineageConditionKind kind : {kSlSourceSub, kSlSource}) {
    DB_LineageCondition *cond = S_lineage_condition_reset(s.conn, kind);
    if (!cond) return SE_OUT_OF_MEMORY;
    S_Pieces o{&cond->text};
    if ((rc = o.add(kind == kSlSource ? " " : "").add(sl.c_str()).eol().status) != SE_SUCCESS)
      return rc;
    cond->lineage_name = s.list->lineage_name;
    cond->state_id = s.list->state_id;
  }
  return SE_SUCCESS;
}

// The shapes and rasters the save may leave unused: those of the base rows
// the saved states deleted or replaced and of the saved states' adds rows,
// gathered (in logs that may commit) before any row moves. The states come
// as the host's id list, else as the lineage's text, its binds written in
// as the numbers they stand for.
int S_gather_orphans(S_Save &s, const SE_WCHAR *states, S_OrphanLogs *orphans) {
  const std::u16string lineage =
      s.list->bind ? S_list_text_inlined(s.list, 1) : std::u16string(s.list->text);
  const SE_WCHAR *list = states && S_is_id_list(states) ? states : lineage.c_str();
  int rc = S_orphan_logs_open(s.conn, s.reg, orphans);
  const std::u16string replaced = s.rowid + u" IN (SELECT DISTINCT QEL_DELETES_ROW_ID FROM " +
                                  s.deletes + u" WHERE DELETED_AT IN (" + list + u"))";
  if (rc == SE_SUCCESS) rc = S_orphan_logs_add(s.conn, orphans, s.base.c_str(), replaced.c_str());
  const std::u16string own = u"QEL_STATE_ID IN (" + std::u16string(list) + u")";
  if (rc == SE_SUCCESS) rc = S_orphan_logs_add(s.conn, orphans, s.adds.c_str(), own.c_str());
  if (rc == SE_SUCCESS) rc = S_orphan_logs_close(s.conn, orphans);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(s.conn), 0,
                     "DB_registered_table_save_to_base: Error creating deleted-object logfiles, "
                     "rc = %d\n",
                     rc);
  return rc;
}

// The steps in their order; the first failure is logged and returned.
int S_run_steps(S_Save &s) {
  static const char kPrefix[] = "DB_registered_table_save_to_base: ";
  const struct {
    const char *failure;
    int (*run)(S_Save &);
  } steps[] = {
      {"Error writing deletes to base table", S_save_to_base_deletes},
      {"Error writing inserts to base table",
       [](S_Save &x) { return S_save_to_base_inserts(x, 1); }},
      {"Error writing updates to base table", S_save_to_base_updates},
      {"Error writing missing update rows to base table",
       [](S_Save &x) { return S_save_to_base_inserts(x, 2); }},
      {"Error deleting from adds table",
       [](S_Save &x) { return S_delete_from_delta_table(x, x.adds, "QEL_STATE_ID"); }},
      {"Error deleting from deletes table",
       [](S_Save &x) { return S_delete_from_delta_table(x, x.deletes, "DELETED_AT"); }},
      {"Error creating missing deletes entries", S_save_to_base_replace_deletes},
  };
  for (const auto &step : steps) {
    int rc = step.run(s);
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(s.conn), 1, "%s%s, rc = %d\n\n", kPrefix, step.failure, rc);
      return rc;
    }
  }
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_registered_table_save_to_base(DB_ConnectionRecord *conn,
                                                const SE_Registration *reg, int64_t state_id,
                                                int64_t, const DB_ListSubquery *lineage,
                                                const SE_WCHAR *states,
                                                const DB_ListSubquery *) try {
  if (!conn || !reg || !lineage || !lineage->text) return SE_INVALID_POINTER;
  S_Save s;
  s.conn = conn;
  s.reg = reg;
  s.list = lineage;
  int rc = S_setup(s);
  s.select.source_state_id = state_id;
  S_OrphanLogs orphans;
  if (rc == SE_SUCCESS) rc = S_gather_orphans(s, states, &orphans);
  // Inside the caller's user transaction a refused step undoes the steps'
  // own work alone (the logs go below); outside one the whole transaction
  // is rolled back.
  if (rc == SE_SUCCESS)
    rc = db_savepoint_or_undo(conn, "qel_save_to_base", [&] { return S_run_steps(s); });
  if (rc != SE_SUCCESS && !db_is_user_trans(conn)) S_undo(conn, rc);
  // In the caller's transaction: the shapes and rasters no row names now.
  const int cleaned = S_orphan_logs_finish(conn, reg, &orphans, rc == SE_SUCCESS, 0);
  return rc == SE_SUCCESS ? cleaned : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
