// The version query of the versioned writes: the rows of a multiversioned
// table as its edit state sees them (the state-select clause of the
// host's selection over the business table and A<id>, less the rows the
// lineage deleted), with each row's QEL_STATE_ID, limited by the host's
// where clause. Updates and deletes of an edit state read their rows here.
// Not here: the clause itself (versioning subsystem), what is done with
// the rows (dbupdate_state.cpp, dbdelete_state.cpp).
#include <cstdlib>
#include <vector>

#include "db_access.h"
#include "db_query.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

// A column as the catalogue stores it: a quoted name without its quotes.
U16 S_stored(const U16 &name) {
  if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"')
    return name.substr(1, name.size() - 2);
  return name;
}

bool S_listed(DB_ConnectionRecord *conn, const std::vector<U16> &stored, const U16 &name) {
  for (const U16 &n : stored)
    if (db_compare_wnames(conn, n.c_str(), S_stored(name).c_str()) == 0) return true;
  return false;
}

// Every column of the registration's table, as SQL names, into the view's
// column list (their stored names into stored): a condition the host's
// set-up accepted may name any of them. 0, or the describe's status.
int S_table_columns(DB_ConnectionRecord *conn, const SE_Registration &reg, std::vector<U16> *names,
                    std::vector<U16> *stored) {
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  int rc = db_oci_describe_all_columns(conn, reg.owner, reg.table_name, &cols, &count, &is_view,
                                       &object_id);
  if (rc != SE_SUCCESS) return rc > 0 ? SE_DB_IO_ERROR : rc;
  for (int32_t i = 0; i < count && rc == SE_SUCCESS; i++) {
    if (SES_wstrcasecmp(cols[i].name, u"QEL_STATE_ID") == 0) continue;
    U16 name;
    rc = db_sql_identifier(cols[i].name, &name);
    names->push_back(name);
    stored->emplace_back(cols[i].name);
  }
  std::free(cols);
  return rc;
}

}  // namespace

int S_version_query_make(DB_StreamRecord *s, const SE_Registration &reg, const DB_StateSelect &host,
                         const std::vector<U16> &select_list, const SE_WCHAR *where,
                         S_VersionQuery *q) {
  DB_ConnectionRecord *conn = s->connection;
  if (!host.tables || host.table_count < 1) return SE_INVALID_POINTER;
  const DB_StateSelectTable &entry = host.tables[0];
  q->select = host;
  q->entry = entry;
  q->select.tables = &q->entry;
  q->select.table_count = 1;
  q->entry.column_list = 0;
  q->entry.registration_id = reg.registration_id;
  q->entry.rowid_column = reg.rowid_column;
  // The view lists every column of the table (the host's entry may list
  // fewer than its condition names) and what the writes read, the row's
  // state last.
  std::vector<U16> stored;
  int rc = S_table_columns(conn, reg, &q->names, &stored);
  if (rc != SE_SUCCESS) return rc;
  for (const U16 &c : select_list)
    if (c != u"QEL_STATE_ID" && !S_listed(conn, stored, c)) {
      q->names.push_back(c);
      stored.push_back(S_stored(c));
    }
  q->names.emplace_back(u"QEL_STATE_ID");
  for (const U16 &n : q->names) q->columns.push_back(n.c_str());
  q->entry.columns = q->columns.data();
  q->entry.ncolumns = static_cast<int16_t>(q->columns.size());
  q->alias = entry.alias_text && !db_is_string_empty(entry.alias_text) ? U16(entry.alias_text)
                                                                       : U16(u" V_");
  q->entry.alias_text = q->alias.c_str();
  U16 table = S_registration_table(reg);
  SE_WCHAR *clause = nullptr;
  rc = db_make_version_from_item(conn, &q->select, table.c_str(), conn->user_name, 0, 1, &clause);
  if (rc != SE_SUCCESS) {
    std::free(clause);
    return rc;
  }
  q->clause = clause;
  std::free(clause);
  dbwrite::Items items;
  for (const U16 &c : select_list) items.add(c);
  q->sql = u"SELECT /*+ FIRST_ROWS */ " + items.text + u" FROM " + q->clause;
  const SE_WCHAR *w = where ? db_leftjust_where_clause(where) : nullptr;
  if (w && !db_is_string_empty(w)) {
    SE_WCHAR *condition = static_cast<SE_WCHAR *>(std::malloc((db_wlen(w) + 1) * sizeof(SE_WCHAR)));
    if (!condition) return SE_OUT_OF_MEMORY;
    db_wcopy(condition, db_wlen(w) + 1, w);
    rc = db_parse_user_clause(conn, &condition, &q->select, conn->user_name);
    if (rc == SE_SUCCESS) q->sql += u" WHERE (" + U16(condition) + u")";
    std::free(condition);
    if (rc != SE_SUCCESS) return rc;
  }
  // The clause carries the lineage with the selection's values as binds;
  // the reader binds what a text names, so the clause stands as the text.
  q->select.source_lineage_text = q->clause.c_str();
  q->select.difference_lineage_text = nullptr;
  q->select.source_sublineage_text = nullptr;
  q->select.difference_sublineage_text = nullptr;
  return SE_SUCCESS;
}

int S_version_query_bind(S_VersionQuery *q, DB_SDA_DEF *sda) {
  int32_t bound = 0;
  return db_state_select_bind_values(sda, &q->select, &bound);
}
