// Duplicate rows and redundant deletes entries of a versioned table as
// seen from the states of a version-state list: the four queries that
// define them, the repair of duplicates (new deletes entries that hide
// every copy of a row id but the newest, written in one array insert), the
// removal of redundant deletes entries and their count for the diagnosis.
// The runs that lock the tables and call these live in
// state_tree_tables.cpp; the versioning subsystem's save to the base table
// calls db_fix_duplicate_rows.
//
// The view of a state S of lineage L (bound as ":bind_value1" and
// ":bind_value2"): the base rows no deletes row of state 0 deletes at a
// state of L up to S, with the adds rows made in such a state that no
// deletes row of the same row id and state deletes there.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_setup.h"
#include "qel_log.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {
constexpr int kVarnum = 24;

// The lines of the queries. {X} stands for the value of letter X; a line
// starting with '?' is written only when the log's ids share their data
// table with other logs. The groups of lines the queries share:
// the lineage of the state up to it, without its last line,
#define S_LINEAGE_OF_STATE \
  "(SELECT l.lineage_id ", "FROM {O}.state_lineages l ", "WHERE l.lineage_name = {B2} AND "
// the deletes rows of that lineage (anti-join of a base row), without the
// lineage's last line,
#define S_BASE_DELETES                                                               \
  "(SELECT /*+ HASH_AJ */ QEL_DELETES_ROW_ID ", "FROM {D} ", "WHERE DELETED_AT IN ", \
      S_LINEAGE_OF_STATE, "l.lineage_id <= {B1}) AND "
// the same for an adds row (row id and state),
#define S_ADDS_DELETES                                                                            \
  "(SELECT /*+ HASH_AJ */ QEL_DELETES_ROW_ID,QEL_STATE_ID ", "FROM {D} ", "WHERE DELETED_AT IN ", \
      S_LINEAGE_OF_STATE
// the adds rows made in the lineage, closing the view,
#define S_ADDS_IN_LINEAGE "a.QEL_STATE_ID = sl.lineage_id AND ", "sl.lineage_name = {B2} AND "
// the deletes rows of the lineage as a subquery,
#define S_LINEAGE_DELETES                                                        \
  "FROM (SELECT DELETED_AT,QEL_DELETES_ROW_ID,QEL_STATE_ID ", "FROM {D} ",       \
      "WHERE DELETED_AT IN (SELECT l.lineage_id ", "FROM {O}.state_lineages l ", \
      "WHERE l.lineage_name = {B2} AND "
// and the ids of the log file.
#define S_LOG_IDS                                                    \
  "(SELECT /*+ USE_HASH ({H}) */ DISTINCT qel_row_id ", "FROM {F} ", \
      "? WHERE {F}.logfile_data_id = {N}", ") LF_ "

const char *const kCountNotExists[] = {
    "SELECT {V}.{R},COUNT({V}.{R}) ",
    "FROM (SELECT b.{R} ",
    "FROM {T} b ",
    "WHERE NOT EXISTS ",
    S_BASE_DELETES,
    "b.{R} = QEL_DELETES_ROW_ID AND ",
    "QEL_STATE_ID = 0) ",
    " UNION ALL ",
    "SELECT a.{R} ",
    "FROM {A} a,{O}.state_lineages sl ",
    "WHERE NOT EXISTS ",
    S_ADDS_DELETES,
    "l.lineage_id <= {B1}) AND ",
    "a.{R} = QEL_DELETES_ROW_ID AND a.QEL_STATE_ID = QEL_STATE_ID) AND ",
    S_ADDS_IN_LINEAGE,
    "sl.lineage_id <= {B1}) {V} ",
    "GROUP BY {V}.{R} ",
    "HAVING COUNT({V}.{R}) > 1",
    nullptr};

const char *const kCountNotIn[] = {"SELECT {V}.{R},COUNT({V}.{R}) ",
                                   "FROM (SELECT b.{R} ",
                                   "FROM {T} b ",
                                   "WHERE b.{R} NOT IN ",
                                   S_BASE_DELETES,
                                   "QEL_STATE_ID = 0) ",
                                   "UNION ALL ",
                                   "SELECT a.{R} ",
                                   "FROM {A} a,{O}.state_lineages sl ",
                                   "WHERE (a.{R},a.QEL_STATE_ID) NOT IN ",
                                   S_ADDS_DELETES,
                                   "l.lineage_id <= {B1})) AND ",
                                   S_ADDS_IN_LINEAGE,
                                   "sl.lineage_id <= {B1}) {V} ",
                                   "GROUP BY {V}.{R} ",
                                   "HAVING COUNT({V}.{R}) > 1",
                                   nullptr};

const char *const kCopies[] = {"SELECT {V}.{R},{V}.QEL_STATE_ID ",
                               "FROM (SELECT b.{R},0 QEL_STATE_ID ",
                               "FROM {T} b, ",
                               S_LOG_IDS,
                               "WHERE b.{R} NOT IN ",
                               S_BASE_DELETES,
                               "QEL_STATE_ID = 0) AND ",
                               "LF_.qel_row_id = b.{R} ",
                               "UNION ALL ",
                               "SELECT a.{R},a.QEL_STATE_ID ",
                               "FROM {A} a,{O}.state_lineages sl, ",
                               S_LOG_IDS,
                               "WHERE (a.{R},a.QEL_STATE_ID) NOT IN ",
                               S_ADDS_DELETES,
                               "l.lineage_id <= {B1})) AND ",
                               S_ADDS_IN_LINEAGE,
                               "sl.lineage_id <= {B1} AND ",
                               "LF_.qel_row_id = a.{R}) {V} ",
                               "ORDER BY {V}.{R} ASC,{V}.QEL_STATE_ID DESC",
                               nullptr};

const char *const kRedundant[] = {
    "SELECT d.DELETED_AT, d.QEL_DELETES_ROW_ID, d.QEL_STATE_ID ",
    S_LINEAGE_DELETES,
    "l.lineage_id <= {B1})) d, ",
    "(SELECT dsec.DELETED_AT, dsec.QEL_DELETES_ROW_ID, dsec.QEL_STATE_ID ",
    S_LINEAGE_DELETES,
    "l.lineage_id <= {B1})) dsec, ",
    "(SELECT {R},QEL_STATE_ID ",
    "FROM {A} ",
    "WHERE QEL_STATE_ID IN (SELECT l.lineage_id ",
    "FROM {O}.state_lineages l ",
    "WHERE l.lineage_name = {B2} AND ",
    "l.lineage_id <= {B1})) asec ",
    "WHERE dsec.QEL_DELETES_ROW_ID = asec.{R} AND ",
    "dsec.DELETED_AT = asec.QEL_STATE_ID ",
    "UNION ALL ",
    "SELECT dsec2.DELETED_AT, dsec2.QEL_DELETES_ROW_ID, dsec2.QEL_STATE_ID ",
    S_LINEAGE_DELETES,
    "l.lineage_id <= {B1})) dsec2, ",
    "{T} b ",
    "WHERE dsec2.QEL_DELETES_ROW_ID = b.{R} AND ",
    "dsec2.DELETED_AT = 0) dels ",
    "WHERE d.QEL_DELETES_ROW_ID = dels.QEL_DELETES_ROW_ID AND ",
    "d.QEL_STATE_ID = dels.QEL_STATE_ID AND ",
    "d.DELETED_AT > dels.DELETED_AT",
    nullptr};

#undef S_LINEAGE_OF_STATE
#undef S_BASE_DELETES
#undef S_ADDS_DELETES
#undef S_ADDS_IN_LINEAGE
#undef S_LINEAGE_DELETES
#undef S_LOG_IDS

struct S_QueryValue {
  const char *letter;
  std::u16string value;
};

// One line with its letters replaced by their values.
std::u16string S_fill_line(const char *line, const std::vector<S_QueryValue> &values) {
  std::u16string out;
  for (const char *p = line; *p;) {
    const char *close = *p == '{' ? std::strchr(p, '}') : nullptr;
    if (close) {
      std::string letter(p + 1, close);
      for (const S_QueryValue &v : values)
        if (letter == v.letter) out += v.value;
      p = close + 1;
    } else {
      out += char16_t(static_cast<unsigned char>(*p++));
    }
  }
  return out;
}

// The log's data table and index-hint table, and whether its ids share a
// data table with other logs.
void S_log_tables(DB_ConnectionRecord *conn, const SE_LogFile *log, std::u16string *data,
                  std::u16string *hint, bool *shared) {
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, log->name, conn->user_name, database, owner, name);
  SE_WCHAR table[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS + 3] = {}, index[DB_LOG_NAME_UNITS] = {};
  db_make_logfile_data_table_name(nullptr, log, owner, table);
  db_make_logdata_table_for_index_hint(conn, log, index);
  *data = table;
  *hint = index;
  *shared = !((log->flags & SE_LOG_OWN_TABLE) && log->pool_table_id <= 0);
}

// A log of row ids; its deletion keeps the connection's extended error.
int S_open_duplicate_rowid_logfile(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                   const SE_WCHAR *table, const std::vector<int64_t> &ids,
                                   SE_LogFile *log) {
  std::memset(log, 0, sizeof *log);
  int rc = DB_log_make_name(conn, log->name);
  if (rc != SE_SUCCESS) return rc;
  db_wcopy(log->table_name, DB_LOG_NAME_UNITS, table);
  log->registration_id = reg->registration_id;
  log->registration = *reg;
  log->layer_id = 0;
  log->flags |= SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;
  int32_t descriptor = 0;
  if ((rc = DB_log_open(conn, log, 1, &descriptor)) != SE_SUCCESS) return rc;
  std::vector<int32_t> ids32(ids.begin(), ids.end());
  rc = DB_log_add_id_list(conn, descriptor, ids32.data(), int32_t(ids32.size()));
  int close_rc = DB_log_close(conn, descriptor);
  if (rc == SE_SUCCESS) rc = close_rc;
  if (rc != SE_SUCCESS) S_delete_log_keeping_error(conn, log);
  return rc;
}

// One deletes row to write: the copy of row made in older is deleted as of
// newer.
struct S_DeleteEntry {
  int32_t row;
  int64_t newer, older;
  bool operator==(const S_DeleteEntry &o) const {
    return row == o.row && newer == o.newer && older == o.older;
  }
};

// Writes the entries in one array insert and commits, unless the
// connection is inside the caller's transaction (a save to the base
// table's, which the caller commits or rolls back whole). 0; -12; -51;
// the commit's status.
int S_insert_delete_entries(DB_ConnectionRecord *conn, const SE_WCHAR *deletes,
                            const std::vector<S_DeleteEntry> &entries) {
  std::u16string sql = db_wformat("INSERT INTO %U (%s,%s,%s) VALUES (:d1,:d2,:d3)", deletes,
                                  "QEL_STATE_ID", "QEL_DELETES_ROW_ID", "DELETED_AT");
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  if (db_sda_prepare_stmt(&sda, sql.c_str()) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "S_insert_deletes_entries.\n");
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  const size_t n = entries.size();
  std::vector<unsigned char> older(n * kVarnum, 0), newer(n * kVarnum, 0);
  std::vector<int32_t> rows(n);
  for (size_t i = 0; i < n; i++) {
    db_int64_to_varnumber(entries[i].older, &older[i * kVarnum]);
    db_int64_to_varnumber(entries[i].newer, &newer[i * kVarnum]);
    rows[i] = entries[i].row;
  }
  if (db_sda_bind_by_name(&sda, ":d1", older.data(), kVarnum, SQLT_VNU, nullptr, nullptr) != 0 ||
      db_sda_bind_by_name(&sda, ":d2", rows.data(), 4, SQLT_INT, nullptr, nullptr) != 0 ||
      db_sda_bind_by_name(&sda, ":d3", newer.data(), kVarnum, SQLT_VNU, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  if (db_sda_execute_nrows(&sda, ub4(n)) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "S_insert_deletes_entries OCI Execute error (%d).\n",
                     sda.ora_status);
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  int rc = db_commit_unless_user_trans(conn);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_insert_delete_entries Error (%d) when commiting changes to %U.\n", rc,
                     deletes);
  return rc;
}

// The kind-2 rows of one state (row ids ascending, states descending)
// paired into deletes entries not yet held: every copy but the newest is
// deleted as of the next newer one.
void S_pair_copies(const std::vector<int64_t> &rows, const std::vector<int64_t> &states,
                   std::vector<S_DeleteEntry> *entries) {
  for (size_t k = 0; k + 1 < rows.size(); k++) {
    if (rows[k] != rows[k + 1]) continue;
    S_DeleteEntry e{int32_t(rows[k]), states[k], states[k + 1]};
    if (std::find(entries->begin(), entries->end(), e) == entries->end()) entries->push_back(e);
  }
}

// The entries that hide the duplicates of one version state.
int S_fix_state_duplicates(DB_ConnectionRecord *conn, const SE_Registration *reg,
                           const SE_WCHAR *table, const SE_WCHAR *adds, const SE_WCHAR *deletes,
                           const std::u16string &count_query, int64_t state, int64_t lineage,
                           std::vector<S_DeleteEntry> *entries) {
  const int32_t kind = S_use_not_in_query() ? S_IDS_DUPLICATE_COUNT_NOT_IN : S_IDS_DUPLICATE_COUNT;
  std::vector<int64_t> ids;
  int32_t nids = 0;
  int rc = S_select_ids_into_arrays(conn, count_query.c_str(), 2, 2, state, lineage, kind, &ids,
                                    nullptr, nullptr, &nids);
  if (rc != SE_SUCCESS || nids == 0) return rc;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "Repair Tables: %d duplicates found in %U at state %lld, lineage name %lld.\n",
                   nids, table, static_cast<long long>(state), static_cast<long long>(lineage));
  SE_LogFile log;
  if ((rc = S_open_duplicate_rowid_logfile(conn, reg, table, ids, &log)) != SE_SUCCESS) return rc;
  std::u16string copies;
  rc = S_make_duplicate_query(conn, reg, table, adds, deletes, S_IDS_COPIES, &log, &copies);
  std::vector<int64_t> rows, states;
  int32_t nrows = 0;
  if (rc == SE_SUCCESS)
    rc = S_select_ids_into_arrays(conn, copies.c_str(), 2, 2, state, lineage, S_IDS_COPIES, &rows,
                                  &states, nullptr, &nrows);
  S_delete_log_keeping_error(conn, &log);
  if (rc == SE_SUCCESS) S_pair_copies(rows, states, entries);
  return rc;
}

}  // namespace

bool S_use_not_in_query() { return std::getenv("QELREPAIR_USE_NOT_IN_QRY") != nullptr; }

int S_make_duplicate_query(DB_ConnectionRecord *conn, const SE_Registration *reg,
                           const SE_WCHAR *table, const SE_WCHAR *adds, const SE_WCHAR *deletes,
                           int32_t kind, const SE_LogFile *log, std::u16string *sql) {
  sql->clear();
  const char *const *lines = kind == S_IDS_DUPLICATE_COUNT          ? kCountNotExists
                             : kind == S_IDS_COPIES                 ? kCopies
                             : kind == S_IDS_DUPLICATE_COUNT_NOT_IN ? kCountNotIn
                             : kind == S_IDS_REDUNDANT              ? kRedundant
                                                                    : nullptr;
  if (!lines) return SE_SUCCESS;
  if (kind == S_IDS_COPIES && !log) return SE_INVALID_POINTER;
  std::vector<S_QueryValue> values = {
      {"V", db_wformat("V__%d", reg->registration_id)},
      {"R", reg->rowid_column},
      {"T", table},
      {"A", adds},
      {"D", deletes},
      {"O", conn->schema_owner},
      {"B1", u":bind_value1"},
      {"B2", u":bind_value2"},
  };
  bool shared = true;
  if (log) {
    std::u16string data, hint;
    S_log_tables(conn, log, &data, &hint, &shared);
    values.push_back({"H", hint});
    values.push_back({"F", data});
    values.push_back({"N", db_wformat("%d", log->data_id)});
  }
  DB_SQLstring text{};
  text.growable = 1;
  text.pretty = std::getenv("QELPRETTYSQL") ? 1 : 0;
  int rc = SE_SUCCESS;
  for (size_t i = 0; rc == SE_SUCCESS && lines[i]; i++) {
    const char *line = lines[i];
    if (*line == '?') {
      if (!shared) continue;
      line++;
    }
    rc = db_SQLstring_concatW(&text, S_fill_line(line, values).c_str());
    if (rc == SE_SUCCESS) rc = db_SQLstring_eol(&text);
  }
  if (rc == SE_SUCCESS && text.text) *sql = text.text;
  std::free(text.text);
  return rc;
}

extern "C" int db_fix_duplicate_rows(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     const SE_WCHAR *table, const SE_WCHAR *adds,
                                     const SE_WCHAR *deletes, const int64_t *states,
                                     const int64_t *lineages, int32_t count, int32_t *written) try {
  if (!conn || !reg || !table || !adds || !deletes || !written ||
      (count > 0 && (!states || !lineages)))
    return SE_INVALID_POINTER;
  std::u16string count_query;
  const int32_t kind = S_use_not_in_query() ? S_IDS_DUPLICATE_COUNT_NOT_IN : S_IDS_DUPLICATE_COUNT;
  int rc = S_make_duplicate_query(conn, reg, table, adds, deletes, kind, nullptr, &count_query);
  if (rc != SE_SUCCESS) return rc;
  *written = 0;
  std::vector<S_DeleteEntry> entries;
  for (int32_t i = 0; rc == SE_SUCCESS && i < count; i++)
    rc = S_fix_state_duplicates(conn, reg, table, adds, deletes, count_query, states[i],
                                lineages[i], &entries);
  // Released on every ending, so that no later caller runs this table's
  // count query in place of its own.
  S_free_repair_ids_statement(conn);
  if (rc != SE_SUCCESS || entries.empty()) return rc;
  rc = S_insert_delete_entries(conn, deletes, entries);
  if (rc == SE_SUCCESS) *written = int32_t(entries.size());
  return rc;
} catch (...) {
  S_free_repair_ids_statement(conn);
  return db_entry_failed(__func__, SE_FAILURE);
}

int S_delete_redundant_deletes(DB_ConnectionRecord *conn, const SE_Registration *reg,
                               const SE_WCHAR *table, const SE_WCHAR *adds, const SE_WCHAR *deletes,
                               const S_VersionStateList &list, int32_t *count) {
  std::u16string query;
  int rc =
      S_make_duplicate_query(conn, reg, table, adds, deletes, S_IDS_REDUNDANT, nullptr, &query);
  if (rc != SE_SUCCESS) return rc;
  std::u16string sql = db_wformat("DELETE FROM %U WHERE (%s,%s,%s) IN (%U)", deletes, "DELETED_AT",
                                  "QEL_DELETES_ROW_ID", "QEL_STATE_ID", query.c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  if ((rc = db_sda_prepare_stmt(&sda, sql.c_str())) != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  unsigned char binds[2][kVarnum] = {};
  if (db_sda_bind_by_name(&sda, ":bind_value1", binds[0], kVarnum, SQLT_VNU, nullptr, nullptr) !=
          0 ||
      db_sda_bind_by_name(&sda, ":bind_value2", binds[1], kVarnum, SQLT_VNU, nullptr, nullptr) !=
          0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  *count = 0;
  for (size_t i = 0; i < list.states.size(); i++) {
    db_int64_to_varnumber(list.states[i], binds[0]);
    db_int64_to_varnumber(list.lineages[i], binds[1]);
    rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
    if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
      dberr(conn, db_sda_oci_error(&sda));
      db_sda_free(&sda);
      return rc;
    }
    *count += sda.rows_processed;
  }
  db_sda_free(&sda);
  // Inside the caller's transaction the deletions are the caller's to end.
  rc = db_commit_unless_user_trans(conn);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_delete_redundant_deletes Error (%d) when commiting changes to %U.\n", rc,
                     deletes);
  return rc;
}

int S_check_for_redundant_deletes(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                  const SE_WCHAR *table, const SE_WCHAR *adds,
                                  const SE_WCHAR *deletes, const S_VersionStateList &list,
                                  SE_BITMAP problems, int32_t *count) {
  std::u16string query;
  int rc =
      S_make_duplicate_query(conn, reg, table, adds, deletes, S_IDS_REDUNDANT, nullptr, &query);
  if (rc != SE_SUCCESS) return rc;
  *count = 0;
  struct Triple {
    int64_t deleted_at, row, state;
    bool operator==(const Triple &o) const {
      return deleted_at == o.deleted_at && row == o.row && state == o.state;
    }
  };
  std::vector<Triple> gathered;
  for (size_t i = 0; rc == SE_SUCCESS && i < list.states.size(); i++) {
    std::vector<int64_t> at, rows, states;
    int32_t n = 0;
    rc = S_select_ids_into_arrays(conn, query.c_str(), 3, 2, list.states[i], list.lineages[i],
                                  S_IDS_REDUNDANT, &at, &rows, &states, &n);
    if (rc != SE_SUCCESS) break;
    if (problems && n > 0) SES_Bitmap_Set(problems, LONG(i));
    for (int32_t k = 0; k < n; k++) {
      Triple t{at[size_t(k)], rows[size_t(k)], states[size_t(k)]};
      if (std::find(gathered.begin(), gathered.end(), t) == gathered.end()) gathered.push_back(t);
    }
  }
  S_free_repair_ids_statement(conn);
  if (rc == SE_SUCCESS) *count = int32_t(gathered.size());
  return rc;
}

}  // namespace setup
