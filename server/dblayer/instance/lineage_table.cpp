// STATE_LINEAGES, the states of every lineage of the state tree: its
// creator, which computes the rows from the tree in STATES (one lineage per
// leaf, named after it, listing the path from state 0 to the leaf), the
// probe that repairs the base row and the lineage_id index, and the
// rebuild of an index-organized table as a heap table. STATES and its
// upgrades are versioning_tables.cpp. A tree that cannot be followed (the
// first state not 0, a parent not found) is read again from the lineages
// the states store in the older layouts (the versioning subsystem's scan,
// which it sets here when the library is loaded), and so is a STATES table
// of release 8.1, which has no parent_state_id (nor lineage_name): it gets
// the column, each state's parent taken from the tree its stored lineages
// give, before the lineage names are filled.
//
// Invariants of the computed rows:
//   1. Leaves appear in ascending state order, each with its path from the
//      root to itself.
//   2. Unless the tree is state 0 alone, the base row (0, 0) comes first.
#include <cstring>
#include <vector>

#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_state_records.h"
#include "instance_internal.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "system_table_ddl.h"

namespace {

DB_OldStateScan g_old_state_scan = nullptr;

int S_old_state_scan(DB_ConnectionRecord *conn, int operation, const SE_WCHAR *where, int per_state,
                     SE_StateRecord *rec) {
  return g_old_state_scan ? g_old_state_scan(conn, operation, where, per_state, rec) : SE_FAILURE;
}

constexpr int kBatchRows = 250;
constexpr int kCommitEvery = 10;

struct StateEntry {
  int64_t id;
  int64_t parent;  // index into the entries, -1: none
  int32_t children;
};

struct LineageRows {
  std::vector<int64_t> names;
  std::vector<int64_t> ids;
  // Only for a STATES table without parents: each state with the parent
  // its stored lineage gives (0 for the base state and for a state none
  // of whose lineage ids is a state).
  std::vector<int64_t> states;
  std::vector<int64_t> parents;
};

// Every state with its parent in state order. -38 when STATES keeps no
// parents: the column is missing (release 8.1), or a state has none (the
// column added by an upgrade that stopped before it was filled).
int S_read_states(DB_ConnectionRecord *conn, std::vector<std::pair<int64_t, int64_t>> *out) {
  std::u16string sql = db_wformat(
      "SELECT state_id, parent_state_id FROM %U.states ORDER BY state_id", conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 2;
  int64_t ids[kBatchRows], parents[kBatchRows];
  sb2 parent_null[kBatchRows];
  bool unparented = false;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, ids, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, parents, 8, SQLT_INT, parent_null, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  while (rc == 0) {
    int32_t before = sda.rows_processed;
    rc = db_sda_fetch(&sda, kBatchRows);
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    for (int i = 0; i < sda.rows_processed - before; i++) {
      unparented = unparented || parent_null[i] == -1;
      out->emplace_back(ids[i], parents[i]);
    }
    if (rc == DB_ORA_NO_DATA || sda.rows_processed == before) rc = DB_ORA_NO_DATA;
  }
  bool no_column = rc == DB_ORA_INVALID_IDENTIFIER || sda.ora_status == DB_ORA_INVALID_IDENTIFIER;
  if (rc > 0 && rc != DB_ORA_NO_DATA && !no_column) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (no_column || (rc == DB_ORA_NO_DATA && unparented)) {
    DB_instance_clear_xerr(conn);
    out->clear();
    return SE_ATTR_NOEXIST;
  }
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : rc > 0 ? SE_DB_IO_ERROR : rc;
}

// The tree of entries from (state, parent) pairs in state order. False,
// with the reason logged, when the first state is not 0 or a parent is not
// among the states read before it: the stored lineages must tell then.
bool S_build_tree(DB_ConnectionRecord *conn, const std::vector<std::pair<int64_t, int64_t>> &states,
                  std::vector<StateEntry> *entries) {
  for (const auto &s : states) {
    StateEntry e{s.first, -1, 0};
    if (!entries->empty()) {
      for (int64_t k = static_cast<int64_t>(entries->size()) - 1; k >= 0; k--)
        if ((*entries)[k].id == s.second) {
          e.parent = k;
          break;
        }
    }
    if ((entries->empty() && s.first != 0) || (!entries->empty() && e.parent < 0)) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "State Id %d's parent state ID %d not found, fallingback to old lineage "
                       "information to create "
                       "STATE_LINEAGES.\n",
                       static_cast<int>(s.first), static_cast<int>(s.second));
      return false;
    }
    if (e.parent >= 0) (*entries)[e.parent].children++;
    entries->push_back(e);
  }
  return true;
}

// The ids of a stored lineage: a length prefix, then count ids.
std::vector<int64_t> S_lineage_ids(const SE_StateRecord &rec) {
  std::vector<int64_t> ids;
  if (!rec.lineage || rec.lineage_count <= 0) return ids;
  LONG prefix = 0;
  const unsigned char *at = SES_decode_varLONG(rec.lineage, &prefix);
  const unsigned char *end = at + prefix;
  for (int32_t i = 0; i < rec.lineage_count && at && at < end; i++) {
    SE_INT64 id = 0;
    at = SES_decode_varINT64_checked(at, static_cast<size_t>(end - at), &id);
    if (at) ids.push_back(id);
  }
  return ids;
}

// The tree from the stored lineages of the states: each state's parent is
// the last id of its lineage found among the states read before it; a
// state without one starts a lineage of its own. The lineages are read
// where the older releases kept them, in STATES (a repository of release
// 8.1 has no lineage table to read); only a rebuild of a repository whose
// STATES keeps none reads them as the current layout keeps them.
int S_tree_from_stored_lineages(DB_ConnectionRecord *conn, int rebuild,
                                std::vector<StateEntry> *entries) {
  entries->clear();
  SE_StateRecord rec{};
  int per_state = 0;
  int rc = S_old_state_scan(conn, 1, u"1 = 1 ORDER BY state_id", per_state, &rec);
  if (rc != SE_SUCCESS && rc != SE_STATE_NOEXIST && rc != SE_FINISHED && rebuild) {
    DB_instance_clear_xerr(conn);
    per_state = 1;
    rc = S_old_state_scan(conn, 1, u"1 = 1 ORDER BY state_id", per_state, &rec);
  }
  for (; rc == SE_SUCCESS || rc == SE_STATE_NOEXIST;
       rc = S_old_state_scan(conn, 2, nullptr, per_state, &rec)) {
    StateEntry e{rec.state_id, -1, 0};
    std::vector<int64_t> ids = rc == SE_SUCCESS ? S_lineage_ids(rec) : std::vector<int64_t>();
    for (auto it = ids.rbegin(); it != ids.rend() && e.parent < 0; ++it)
      for (int64_t k = static_cast<int64_t>(entries->size()) - 1; k >= 0; k--)
        if ((*entries)[k].id == *it) {
          e.parent = k;
          break;
        }
    if (e.parent >= 0) (*entries)[e.parent].children++;
    entries->push_back(e);
  }
  if (rc == SE_FINISHED) return SE_SUCCESS;
  entries->clear();
  return rc;
}

LineageRows S_compute_rows(const std::vector<StateEntry> &entries) {
  LineageRows rows;
  for (const StateEntry &leaf : entries) {
    if (leaf.children) continue;
    std::vector<int64_t> path;
    for (int64_t k = &leaf - entries.data(); k >= 0; k = entries[k].parent)
      path.push_back(entries[k].id);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      rows.names.push_back(leaf.id);
      rows.ids.push_back(*it);
    }
  }
  if (rows.names.size() != 1) {
    rows.names.insert(rows.names.begin(), 0);
    rows.ids.insert(rows.ids.begin(), 0);
  }
  return rows;
}

int S_ddl(DB_ConnectionRecord *conn, const std::u16string &sql, bool logged) {
  return db_execute_ddlsql(conn, sql.c_str(), logged ? 1 : 0, DB_EXEC_COMMIT);
}

// Runs sql once for each pair of values, bound as arrays to the two names
// in batches of kBatchRows, committing every kCommitEvery batches and after
// the last. 0; -51 when the preparation fails; else the failing batch's
// status, with sda's Oracle error in *ora and recorded on the connection.
int S_execute_pairs(DB_ConnectionRecord *conn, const std::u16string &sql, const char *name1,
                    const std::vector<int64_t> &values1, const char *name2,
                    const std::vector<int64_t> &values2, int *ora) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  *ora = 0;
  if (db_sda_prepare_stmt(&sda, sql.c_str()) != SE_SUCCESS) {
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  int rc = SE_SUCCESS;
  size_t total = values1.size();
  for (size_t at = 0, batch = 0; at < total && rc == SE_SUCCESS; at += kBatchRows, batch++) {
    ub4 n = static_cast<ub4>(std::min<size_t>(kBatchRows, total - at));
    int64_t first[kBatchRows], second[kBatchRows];
    std::copy(values1.begin() + at, values1.begin() + at + n, first);
    std::copy(values2.begin() + at, values2.begin() + at + n, second);
    rc = db_sda_bind_array_by_name(&sda, name1, first, 8, SQLT_INT, nullptr, nullptr, 0, nullptr, 0,
                                   nullptr);
    if (rc == 0)
      rc = db_sda_bind_array_by_name(&sda, name2, second, 8, SQLT_INT, nullptr, nullptr, 0, nullptr,
                                     0, nullptr);
    bool commit = (batch + 1) % kCommitEvery == 0 || total - at < kBatchRows;
    if (rc == 0) rc = db_sda_execute_stmt(&sda, n, commit ? DB_EXEC_COMMIT : DB_EXEC_PLAIN);
  }
  if (rc != SE_SUCCESS) {
    *ora = sda.ora_status;
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  }
  db_sda_free(&sda);
  return rc;
}

int S_insert_rows(DB_ConnectionRecord *conn, const LineageRows &rows) {
  std::u16string sql = db_wformat(
      "INSERT INTO %U.state_lineages (lineage_name,                                 lineage_id)    "
      "                    "
      "VALUES (:lineage_name,                                :lineage_id)",
      conn->schema_owner);
  int ora = 0;
  int rc = S_execute_pairs(conn, sql, ":lineage_name", rows.names, ":lineage_id", rows.ids, &ora);
  if (rc == SE_DB_IO_ERROR && ora == 0) {
    SES_print_qelerr(db_conn_log(conn), 0, "DB_instance_lineage_table_create parse error.\n");
    return SE_DB_IO_ERROR;
  }
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "DB_instance_lineage_table_create() Exec error (%d).\n",
                     ora);
    for (size_t i = 0; i < rows.names.size(); i++)
      SES_print_qelerr(db_conn_log(conn), 0, "[%10d]: Lineage Name = %10lld, Lineage Id = %10lld\n",
                       static_cast<int>(i + 1), static_cast<long long>(rows.names[i]),
                       static_cast<long long>(rows.ids[i]));
    rc = SE_DB_IO_ERROR;
  }
  return rc;
}

// Gives a STATES table without parents its parent_state_id column (unless
// an earlier run added it), each state's parent, and the NOT NULL the
// current layout has; the unique key on it comes with the lineage names.
int S_add_parents(DB_ConnectionRecord *conn, const LineageRows &rows) {
  int rc = S_ddl(conn, u"ALTER TABLE states ADD (parent_state_id INTEGER)", false);
  if (rc == DB_ORA_COLUMN_EXISTS) {
    DB_instance_clear_xerr(conn);
    rc = SE_SUCCESS;
  }
  if (rc != SE_SUCCESS) return rc;
  int ora = 0;
  rc = S_execute_pairs(
      conn,
      db_wformat("UPDATE %U.states SET parent_state_id = :parent_state_id WHERE state_id = "
                 ":state_id",
                 conn->schema_owner),
      ":parent_state_id", rows.parents, ":state_id", rows.states, &ora);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_instance_lineage_table_create() Error (%d) setting the parent states "
                     "of STATES.\n",
                     ora);
    return SE_DB_IO_ERROR;
  }
  return S_ddl(conn, u"ALTER TABLE states MODIFY (parent_state_id NOT NULL)", false);
}

int S_create_lineage_index(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config,
                           const SE_WCHAR *fixed) {
  return S_ddl(conn,
               db_wformat("CREATE INDEX lineage_id_idx2  ON state_lineages(lineage_id) %U ",
                          db_sys_tab_clause(config, SYS_TAB_STATE_LINEAGES_INDEX, fixed)),
               false);
}

int S_lineage_index_exists(DB_ConnectionRecord *conn) {
  int32_t count = 0;
  int rc = S_count_query(conn,
                         u"SELECT COUNT(*) FROM user_ind_columns  WHERE table_name = "
                         u"'STATE_LINEAGES'  and column_name = "
                         u"'LINEAGE_ID' and index_name = :object_name",
                         u"LINEAGE_ID_IDX2", false, &count);
  if (rc != SE_SUCCESS) return rc;
  return count < 1 ? SE_INDEX_NOEXIST : SE_SUCCESS;
}

int S_add_lineage_index(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) {
  int rc = S_create_lineage_index(conn, config, kSysClauseL3);
  if (rc == DB_ORA_NAME_IN_USE || rc == DB_ORA_COLUMNS_INDEXED) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_instance_add_lineage_id_index:Error creating index (%d)Error: << %U >>\n",
                     rc, conn->xerr.message);
  return rc;
}

void S_gather_stats(DB_ConnectionRecord *conn) {
  const SE_WCHAR *user = conn->user_name[0] ? conn->user_name : conn->schema_owner;
  int rc = S_ddl(
      conn, db_wformat("BEGIN DBMS_STATS.gather_table_stats ('%U','state_lineages'); END;", user),
      false);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Error %d when analyzing STATE_LINEAGES -- table not analyzed.\n", rc);
    DB_instance_clear_xerr(conn);
  }
}

// Undo of a failed creation: the new table goes, the old one comes back
// with its key and index.
int S_restore(DB_ConnectionRecord *conn, bool drop_new, bool rebuild, int status) {
  DB_ExtendedErrorRecord xerr = conn->xerr;
  // A new table that cannot be dropped keeps its name: the old one stays
  // aside for the next rebuild to settle.
  if (drop_new && S_ddl(conn, u"DROP TABLE state_lineages", false) != SE_SUCCESS) rebuild = false;
  if (rebuild) {
    S_ddl(conn, u"RENAME state_lineages_old TO state_lineages", false);
    S_ddl(conn,
          u"ALTER TABLE state_lineages ADD CONSTRAINT lineages_pk PRIMARY KEY (lineage_name, "
          u"lineage_id)",
          false);
    S_ddl(conn, u"CREATE INDEX lineage_id_idx2  ON state_lineages(lineage_id)", false);
  }
  conn->xerr = xerr;  // the failure that ended the creation
  return status;
}

// What an earlier rebuild left under the name state_lineages_old: without
// STATE_LINEAGES (the rebuild stopped before its new table, or could not
// drop it), the old table takes its name back with its key and index;
// beside a STATE_LINEAGES that has its lineage_id index (made only once
// every row is in: the rebuild was done and only the drop failed), it is
// dropped. Beside a table without that index it stays (and the rebuild's
// rename is refused): neither is known to be whole.
void S_settle_old_table(DB_ConnectionRecord *conn) {
  int32_t old = 0, current = 0, indexed = 0;
  if (db_execute_select_int(conn,
                            u"SELECT COUNT(*) FROM user_tables WHERE table_name = "
                            u"'STATE_LINEAGES_OLD'",
                            &old) != SE_SUCCESS ||
      old == 0 ||
      db_execute_select_int(conn,
                            u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'STATE_LINEAGES'",
                            &current) != SE_SUCCESS ||
      db_execute_select_int(conn,
                            u"SELECT COUNT(*) FROM user_indexes WHERE table_name = "
                            u"'STATE_LINEAGES' AND index_name = 'LINEAGE_ID_IDX2'",
                            &indexed) != SE_SUCCESS) {
    DB_instance_clear_xerr(conn);
    return;
  }
  if (current == 0)
    S_restore(conn, false, true, SE_SUCCESS);
  else if (indexed > 0)
    S_ddl(conn, u"DROP TABLE state_lineages_old", false);
  DB_instance_clear_xerr(conn);
}

// A rebuild moves the table aside without its key and index, whose names
// the new table takes. A release that kept no such table (8.1 held each
// state's lineage in STATES) has nothing to move: *moved stays false.
int S_move_aside(DB_ConnectionRecord *conn, bool *moved) {
  *moved = false;
  S_settle_old_table(conn);
  int rc = S_ddl(conn, u"RENAME state_lineages TO state_lineages_old", true);
  if (rc == SE_TABLE_NOEXIST) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  if (rc != SE_SUCCESS) return rc;
  *moved = true;
  S_ddl(conn, u"ALTER TABLE state_lineages_old DROP CONSTRAINT lineages_pk", false);
  S_ddl(conn, u"DROP INDEX lineage_id_idx2", false);
  DB_instance_clear_xerr(conn);
  return SE_SUCCESS;
}

int S_compute(DB_ConnectionRecord *conn, int rebuild, LineageRows *rows) {
  std::vector<std::pair<int64_t, int64_t>> states;
  int rc = S_read_states(conn, &states);
  bool no_parents = rc == SE_ATTR_NOEXIST;
  if (rc != SE_SUCCESS && !no_parents) return rc;
  std::vector<StateEntry> entries;
  if (no_parents || states.empty() || !S_build_tree(conn, states, &entries)) {
    rc = S_tree_from_stored_lineages(conn, rebuild, &entries);
    if (rc != SE_SUCCESS) return rc;
  }
  if (entries.empty()) return SE_SUCCESS;
  *rows = S_compute_rows(entries);
  if (no_parents)
    for (const StateEntry &e : entries) {
      rows->states.push_back(e.id);
      rows->parents.push_back(e.parent >= 0 ? entries[e.parent].id : 0);
    }
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_lineages_set_old_state_scan(DB_OldStateScan scan) try {
  g_old_state_scan = scan;
  return 1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" int DB_instance_lineages_table_create(DB_ConnectionRecord *conn,
                                                 const SYS_TAB_CONFIG *config, int rebuild,
                                                 int table_only, int) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  LineageRows rows;
  int rc = table_only ? SE_SUCCESS : S_compute(conn, rebuild, &rows);
  if (rc != SE_SUCCESS) return rc;
  bool moved = false;
  if (rebuild && (rc = S_move_aside(conn, &moved)) != SE_SUCCESS) return rc;
  rc = S_ddl(conn,
             db_wformat("CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id "
                        "INTEGER NOT NULL, "
                        "CONSTRAINT lineages_pk PRIMARY KEY (lineage_name, lineage_id)) %U",
                        db_sys_tab_clause(config, SYS_TAB_STATE_LINEAGES_TABLE, kSysClauseL1)),
             false);
  if (rc != SE_SUCCESS) return S_restore(conn, false, moved, rc);
  rc = S_ddl(conn, u"GRANT SELECT ON state_lineages TO PUBLIC", true);
  if (rc != SE_SUCCESS) return S_restore(conn, true, moved, rc);
  if (!table_only && rows.names.empty()) {
    SES_print_qelerr(db_conn_log(conn), 0, "No states found in %U.STATES table.\n",
                     conn->schema_owner);
    return SE_SUCCESS;
  }
  if (table_only) {
    rc = DB_instance_lineages_table_exists(conn, config);
    if (rc != SE_SUCCESS) return rc;
  } else {
    rc = S_insert_rows(conn, rows);
    if (rc == SE_SUCCESS && !rows.states.empty()) rc = S_add_parents(conn, rows);
    if (rc != SE_SUCCESS) return S_restore(conn, true, moved, rc);
    DB_instance_states_table_exists(conn, config);
    DB_instance_clear_xerr(conn);
    rc = S_create_lineage_index(conn, config, kSysClauseL2);
    if (rc != SE_SUCCESS) return S_restore(conn, true, moved, rc);
  }
  S_gather_stats(conn);
  if (moved && S_ddl(conn, u"DROP TABLE state_lineages_old", false) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Error %d when attempting to drop STATE_LINEAGES_OLD, continuing.\n",
                     conn->xerr.dbms_error);
    DB_instance_clear_xerr(conn);
  }
  return table_only ? SE_SUCCESS : S_upgrade_states_table(conn, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_lineages_table_exists(DB_ConnectionRecord *conn,
                                                 const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  int32_t count = 0;
  int rc = S_count_query(
      conn,
      db_wformat(
          "SELECT count(*) FROM   %U.state_lineages WHERE  lineage_name = 0 AND lineage_id = 0",
          conn->schema_owner),
      nullptr, false, &count);
  if (rc != SE_SUCCESS)
    return rc == SE_DB_IO_ERROR && conn->xerr.dbms_error == DB_ORA_NO_TABLE ? SE_TABLE_NOEXIST : rc;
  if (count == 0) {
    rc = S_ddl(conn,
               db_wformat("INSERT INTO %U.state_lineages SELECT state_id,state_id FROM   %U.states "
                          "WHERE  state_id = %d",
                          conn->schema_owner, conn->schema_owner, 0),
               false);
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "DB_instance_lineages_table_exists:Error inserting base state entry into "
                       "state_lineages table. (%d)",
                       rc);
      return rc;
    }
  }
  rc = S_lineage_index_exists(conn);
  if (rc != SE_INDEX_NOEXIST) return rc;
  rc = S_add_lineage_index(conn, config);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(
        db_conn_log(conn), 0,
        "DB_instance_lineages_table_exists:Error creating STATE_LINEAGE(lineage_id) index (%d)",
        rc);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_lineages_convert_iot_table(DB_ConnectionRecord *conn,
                                                      const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  int32_t count = 0;
  int rc = S_count_query(
      conn,
      u"SELECT count(*) FROM user_tables WHERE table_name = 'STATE_LINEAGES' AND iot_type = 'IOT'",
      nullptr, false, &count);
  if (rc != SE_SUCCESS) return SE_DB_IO_ERROR;
  if (count == 0) return SE_SUCCESS;
  rc = S_ddl(conn,
             db_wformat("CREATE TABLE state_lineages__temp  (lineage_name,lineage_id)  %U  AS "
                        "SELECT lineage_name,"
                        "lineage_id FROM state_lineages ORDER BY lineage_name,lineage_id",
                        db_sys_tab_clause(config, SYS_TAB_STATE_LINEAGES_TABLE, kSysClauseL1)),
             false);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_instance_lineages_convert_iot_table - Error creating temporary "
                     "state_lineages table (%d)\n",
                     rc);
    return SE_SUCCESS;
  }
  rc = S_ddl(conn, u"DROP TABLE state_lineages", false);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_instance_lineages_convert_iot_table - Error dropping old IOT "
                     "state_lineages table (%d)\n",
                     rc);
    S_ddl(conn, u"DROP TABLE state_lineages__temp", false);
    return SE_SUCCESS;
  }
  const char *renamed =
      "DB_instance_lineages_convert_iot_table - Error renaming new state_lineages table (%d)\n";
  rc = S_ddl(conn, u"RENAME state_lineages__temp TO state_lineages", false);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, renamed, rc);
    S_ddl(conn, u"DROP TABLE state_lineages__temp", false);
    return rc;
  }
  rc = S_ddl(conn,
             u"ALTER TABLE state_lineages ADD CONSTRAINT lineages_pk PRIMARY KEY "
             u"(lineage_name,lineage_id)",
             false);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, renamed, rc);
    return rc;
  }
  rc = S_create_lineage_index(conn, config, kSysClauseL2);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(
        db_conn_log(conn), 0,
        "DB_instance_lineages_convert_iot_table - Error creating lineage_id index(2) (%d)\n", rc);
    return rc;
  }
  rc = S_ddl(conn, u"GRANT SELECT ON state_lineages TO PUBLIC", true);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(
        db_conn_log(conn), 0,
        "DB_instance_lineages_convert_iot_table - Error granting select to public (%d)\n", rc);
    return rc;
  }
  DB_instance_update_system_table_stats(conn, u"STATE_LINEAGES");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
