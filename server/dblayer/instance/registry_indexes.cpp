// Indexes that older repositories lack: OWNER_MVV_IX on the table registry
// of every repository schema (checked and created on the default
// repository owner's connection only), and the indexes pairing the GlobalID
// column with the row-id column on multiversioned tables and their adds
// tables. Names read from the registry reach DDL only when they are plain
// identifiers; values are bound.
#include <cstdlib>
#include <memory>
#include <vector>

#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_string.h"

namespace {

constexpr int32_t kGlobalIdColumnFlag = 0x100;
constexpr int32_t kMultiversionedFlag = 8;
constexpr int kBatchRows = 100;

struct NameList {
  int32_t count = 0;
  SE_WCHAR **names = nullptr;
  ~NameList() {
    for (int32_t i = 0; i < count; i++) free(names[i]);
    free(names);
  }
};

// Whether the schema's TABLE_REGISTRY has OWNER_MVV_IX, into *found. 0,
// or the Oracle error (stored as the connection's status).
int S_registry_index_found(DB_ConnectionRecord *conn, const SE_WCHAR *schema, const char *who,
                           int level, bool *found) {
  int32_t count = 0;
  *found = false;
  int rc = S_count_query(conn,
                         u"select count(*) from all_indexes where owner = :object_name and "
                         u"table_name = 'TABLE_REGISTRY' "
                         u"and index_name = 'OWNER_MVV_IX'",
                         schema, false, &count);
  if (rc == SE_SUCCESS) {
    *found = count > 0;
    return SE_SUCCESS;
  }
  int ora = conn->xerr.dbms_error;
  SES_print_qelerr(db_conn_log(conn), level, "%s - OCI Exec/Fetch error (%d) INDEX.\n", who, ora);
  conn->xerr.status = ora;
  return ora > 0 ? ora : rc;
}

bool S_is_repository_owner(DB_ConnectionRecord *conn) {
  return SES_wstrcmp(conn->schema_owner, DEFAULT_ADMIN_USER_W) == 0;
}

int S_schemas(DB_ConnectionRecord *conn, NameList *list) {
  int rc = db_instance_get_instance_name_list(conn, &list->count, &list->names);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 1, "Error in getting instance list. (%d)\n", rc);
  return rc;
}

struct GlobalIdRow {
  std::u16string owner, table, column, rowid_column;
  int32_t registration_id, flags;
};

// The GlobalID columns, read in batches of kBatchRows: the execute brings
// the first batch, each fetch the next. A failing call ends the reading
// without its batch; the rows read before it are kept.
int S_read_globalid_rows(DB_ConnectionRecord *conn, std::vector<GlobalIdRow> *out) {
  std::u16string sql = db_wformat(
      "SELECT a.owner,a.table_name,a.column_name,b.registration_id,b.object_flags,b.rowid_column "
      "FROM %U.column_registry "
      "a,%U.table_registry b WHERE a.object_flags = %d and a.owner = b.owner and a.table_name = "
      "b.table_name and "
      "b.table_name NOT LIKE 'ROZ_%s'",
      conn->schema_owner, conn->schema_owner, kGlobalIdColumnFlag, "%");
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 6;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  struct Batch {
    char16_t owner[kBatchRows][33], table[kBatchRows][161], column[kBatchRows][33],
        rowid[kBatchRows][33];
    int32_t id[kBatchRows], flags[kBatchRows];
    sb2 rowid_ind[kBatchRows];
  };
  auto batch = std::make_unique<Batch>();
  Batch &b = *batch;
  rc = db_sda_define_by_pos(&sda, 1, b.owner, sizeof b.owner[0], SQLT_STR, nullptr, nullptr,
                            nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, b.table, sizeof b.table[0], SQLT_STR, nullptr, nullptr,
                              nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 3, b.column, sizeof b.column[0], SQLT_STR, nullptr, nullptr,
                              nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 4, b.id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 5, b.flags, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 6, b.rowid, sizeof b.rowid[0], SQLT_STR, b.rowid_ind, nullptr,
                              nullptr);
  if (rc != 0) {
    // A refused define is the Oracle error's to report, as the statement's.
    int ora = db_sda_oci_error(&sda).code;
    if (ora == 0) ora = rc;
    db_sda_free(&sda);
    conn->xerr.status = ora;
    return ora;
  }
  int32_t handled = 0;
  rc = db_sda_execute_and_fetch(&sda, kBatchRows);
  for (;;) {
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "db_upgrade_globalid_index - OCI Exec/Fetch error (%d) INDEX.\n",
                       sda.ora_status);
      break;
    }
    for (int32_t i = 0; i < sda.rows_processed - handled; i++)
      out->push_back({b.owner[i], b.table[i], b.column[i], b.rowid_ind[i] == -1 ? u"" : b.rowid[i],
                      b.id[i], b.flags[i]});
    handled = sda.rows_processed;
    if (rc == DB_ORA_NO_DATA) break;
    rc = db_sda_fetch(&sda, kBatchRows);
  }
  db_sda_free(&sda);
  return SE_SUCCESS;  // a fetch failure ends the pass with the rows read before it
}

// The Oracle error of the probe's refused bind or define (-51 when none
// was recorded), stored as the connection's status.
int S_probe_refused(DB_ConnectionRecord *conn, DB_SDA_DEF *sda) {
  int ora = db_sda_oci_error(sda).code;
  if (ora == 0) ora = SE_DB_IO_ERROR;
  conn->xerr.status = ora;
  return ora;
}

// Binds the probe's owner, table and column names (values, never text of
// the statement).
int S_bind_probe_names(DB_SDA_DEF *sda, GlobalIdRow &r) {
  struct Name {
    const char *bind;
    std::u16string *value;
  } names[] = {{":owner", &r.owner}, {":table_name", &r.table}, {":column_name", &r.column}};
  for (const Name &n : names) {
    int rc = db_sda_bind_by_name(sda, n.bind, n.value->data(),
                                 static_cast<sb4>((n.value->size() + 1) * 2), SQLT_STR, nullptr,
                                 nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// Whether the old index UUID_<registration id> is on the GlobalID column,
// into *found (a failed execute or fetch is logged and counts as not
// found). 0, or the status to end the upgrade with: a refused prepare's
// own, or the Oracle error of a refused bind or define (stored as the
// connection's status).
int S_old_index_exists(DB_ConnectionRecord *conn, const GlobalIdRow &row, bool *found) {
  *found = false;
  GlobalIdRow r = row;  // the binds point into the copy's names
  std::u16string sql = db_wformat(
      "select 1 from all_ind_columns where index_owner = :owner and table_name = :table_name and "
      "column_name = :column_name and index_name = 'UUID_%d'",
      r.registration_id);
  DB_ScopedSda sda(conn, 3, 1);
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc != SE_SUCCESS) return rc;
  int32_t one = 0;
  if (S_bind_probe_names(sda, r) != 0 ||
      db_sda_define_by_pos(sda, 1, &one, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0)
    return S_probe_refused(conn, sda);
  rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(sda, 1);
  if (rc == 0) {
    *found = one != 0;
    return SE_SUCCESS;
  }
  if (rc != DB_ORA_NO_DATA)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_upgrade_globalid_index - OCI Exec/Fetch error (%d) INDEX.\n",
                     sda->ora_status != 0 ? sda->ora_status : rc);
  return SE_SUCCESS;
}

void S_run_quiet(DB_ConnectionRecord *conn, const std::u16string &sql, int *rc_out = nullptr) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  if (rc_out) *rc_out = rc;
  DB_instance_clear_xerr(conn);
}

void S_rebuild_globalid_indexes(DB_ConnectionRecord *conn, const GlobalIdRow &r) {
  const SE_WCHAR *o = r.owner.c_str();
  int id = r.registration_id;
  int unique_rc = 0;
  S_run_quiet(conn,
              db_wformat("CREATE UNIQUE INDEX %U.UUID_OID_%d ON %U.%U(%U,%U)", o, id, o,
                         r.table.c_str(), r.column.c_str(), r.rowid_column.c_str()),
              &unique_rc);
  if (unique_rc != 0) {
    S_run_quiet(conn, db_wformat("DROP INDEX %U.UUID_OID_%d", o, id));
    S_run_quiet(conn, db_wformat("CREATE INDEX %U.UUID_OID_%d ON %U.%U(%U,%U)", o, id, o,
                                 r.table.c_str(), r.column.c_str(), r.rowid_column.c_str()));
  }
  S_run_quiet(
      conn, db_wformat("CREATE INDEX %U.UUID_%d_A ON %U.A%d(%U)", o, id, o, id, r.column.c_str()));
  S_run_quiet(conn, db_wformat("CREATE INDEX %U.UUID_OID_%d_A ON %U.A%d(%U,%U)", o, id, o, id,
                               r.column.c_str(), r.rowid_column.c_str()));
  S_run_quiet(conn, db_wformat("BEGIN DBMS_STATS.gather_table_stats ('%U','%U'); END;", o,
                               r.table.c_str()));
  S_run_quiet(conn, db_wformat("BEGIN DBMS_STATS.gather_table_stats ('%U','A%d'); END;", o, id));
}

bool S_names_are_identifiers(const GlobalIdRow &r) {
  return S_is_identifier_part(r.owner) && S_is_identifier_part(r.table) &&
         S_is_identifier_part(r.column) && S_is_identifier_part(r.rowid_column);
}

}  // namespace

extern "C" int db_registry_indexes_need_upgrade(DB_ConnectionRecord *conn, int32_t *flag) try {
  if (!conn || !flag) return SE_INVALID_POINTER;
  *flag = 0;
  if (!S_is_repository_owner(conn)) return SE_SUCCESS;
  NameList list;
  int rc = S_schemas(conn, &list);
  for (int32_t i = 0; rc == SE_SUCCESS && i < list.count; i++) {
    bool found = false;
    int failed =
        S_registry_index_found(conn, list.names[i], "db_registry_indexes_need_upgrade", 1, &found);
    if (failed != SE_SUCCESS) return failed;
    if (!found) {
      *flag = 1;
      break;
    }
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_upgrade_registry_indexes(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (!S_is_repository_owner(conn)) return SE_SUCCESS;
  NameList list;
  int rc = S_schemas(conn, &list);
  for (int32_t i = 0; rc == SE_SUCCESS && i < list.count; i++) {
    const SE_WCHAR *schema = list.names[i];
    bool found = false;
    int failed = S_registry_index_found(conn, schema, "db_upgrade_registry_indexes", 0, &found);
    if (failed != SE_SUCCESS) return failed;
    if (!found && S_is_identifier_part(schema))
      S_run_quiet(
          conn, db_wformat("CREATE INDEX %U.OWNER_MVV_IX on %U.table_registry(owner,imv_view_name)",
                           schema, schema));
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_upgrade_globalid_index(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  std::vector<GlobalIdRow> rows;
  int rc = S_read_globalid_rows(conn, &rows);
  if (rc != SE_SUCCESS) return rc;
  for (const GlobalIdRow &r : rows) {
    if (!(r.flags & kMultiversionedFlag) || !S_names_are_identifiers(r)) continue;
    bool found = false;
    rc = S_old_index_exists(conn, r, &found);
    if (rc != SE_SUCCESS) return rc;
    if (found) S_rebuild_globalid_indexes(conn, r);
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
