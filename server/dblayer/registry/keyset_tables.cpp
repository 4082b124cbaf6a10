// Keyset tables: the one scratch table of a connection in which the host
// keeps sets of values, each under a keyset id handed out here, so that a
// query can limit its rows to one set (the query streams and the state-
// select clause write that limit). Creating the table (as the connecting
// user, else through the repository package keyset_util in the schema
// owner's schema), handing out ids, deleting one set and dropping the table.
// Not here: the limit itself (query and versioning subsystems); the drop at
// the connection's close is the instance subsystem's call of the remove.
//
// Invariants:
//   1. The connection has a keyset table exactly when keyset_table_name is
//      not empty; its ids then run from 1 and are never reused until the
//      table is removed.
//   2. keyset_ids lists the ids handed out and not yet deleted, oldest first.
//   3. keyset_via_package tells how the table was made; every later
//      statement on it goes the same way.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

struct DB_KeysetIdNode {
  int32_t id;
  DB_KeysetIdNode *next;
};

namespace {

constexpr int32_t kStorageParam = 101;  // LD_STORAGE of LOGFILE_DEFAULTS
constexpr size_t kNameUnits = 228;
constexpr int32_t kDeadlock = 60;  // ORA-00060

// The storage clause of the table: LD_STORAGE, a blank when it is empty.
int S_storage_clause(DB_ConnectionRecord *conn, std::u16string *clause) {
  DBTUNE_KEYWORD_INFO *config = nullptr;
  int rc = db_read_logfile_config(conn, u"LOGFILE_DEFAULTS", &config);
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *text = config ? db_get_dbtune_str_param(config, kStorageParam) : nullptr;
  *clause = text && text[0] ? std::u16string(text) : std::u16string(u" ");
  return SE_SUCCESS;
}

bool S_has_table(const DB_ConnectionRecord *conn) {
  return conn->keyset_table_name && conn->keyset_table_name[0];
}

// The name buffer of the connection, made on first use.
SE_WCHAR *S_name_buffer(DB_ConnectionRecord *conn) {
  if (!conn->keyset_table_name)
    conn->keyset_table_name = static_cast<SE_WCHAR *>(std::calloc(kNameUnits, sizeof(SE_WCHAR)));
  return conn->keyset_table_name;
}

void S_free_ids(DB_ConnectionRecord *conn) {
  for (DB_KeysetIdNode *n = conn->keyset_ids; n;) {
    DB_KeysetIdNode *next = n->next;
    std::free(n);
    n = next;
  }
  conn->keyset_ids = nullptr;
}

// A new table: its name recorded, ids from 1.
void S_take_table(DB_ConnectionRecord *conn, const SE_WCHAR *name, int via_package) {
  S_free_ids(conn);
  db_wcopy(conn->keyset_table_name, kNameUnits, name);
  conn->keyset_next_id = 1;
  conn->keyset_via_package = via_package;
}

void S_log_failure(DB_ConnectionRecord *conn, const char *what, const SE_WCHAR *name, int ora) {
  SES_print_qelerr(db_conn_log(conn), 0, "Unable to %s keyset table %U, error = %d.\n ", what, name,
                   ora);
  DB_ExtendedErrorRecord xerr = DB_instance_get_xerr(conn);
  SES_print_qelerr(db_conn_log(conn), 0, "DBMS error code: %d\n%U\n%U\n ", xerr.dbms_error,
                   xerr.message, xerr.detail);
}

// "owner.table" of a keyset table as SQL; -66 when it is no plain name.
int S_sql_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *out) {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, name, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc == SE_SUCCESS) *out = quoted;
  return rc;
}

// Runs a package block with ":table_name" and one more value bound.
struct S_KeysetCall {
  SE_WCHAR table[kNameUnits];
  SE_WCHAR user[DB_OWNER_NAME_UNITS];
  const SE_WCHAR *storage;
  int32_t keyset_id;
  int with_user;
  int with_id;
};

int S_bind_call(DB_SDA_DEF *sda, void *context) {
  auto *c = static_cast<S_KeysetCall *>(context);
  int rc = db_sda_bind_by_name(sda, ":table_name", c->table, sizeof c->table, SQLT_STR, nullptr,
                               nullptr);
  if (rc == 0 && c->with_user)
    rc =
        db_sda_bind_by_name(sda, ":user_name", c->user, sizeof c->user, SQLT_STR, nullptr, nullptr);
  if (rc == 0 && c->with_user)
    rc = db_sda_bind_by_name(sda, ":dbtune_str_param", const_cast<SE_WCHAR *>(c->storage),
                             static_cast<sb4>((db_wlen(c->storage) + 1) * sizeof(SE_WCHAR)),
                             SQLT_STR, nullptr, nullptr);
  if (rc == 0 && c->with_id)
    rc = db_sda_bind_by_name(sda, ":keyset_id", &c->keyset_id, 4, SQLT_INT, nullptr, nullptr);
  return rc;
}

int S_run_package(DB_ConnectionRecord *conn, const char *body, S_KeysetCall *call,
                  const char *procedure) {
  std::u16string block = db_package_block(body, conn->schema_owner);
  return db_package_run(conn, block.c_str(), procedure, S_bind_call, call, 8);
}

// The block itself; a failure recorded in the connection.
int S_drop_autonomous(DB_ConnectionRecord *conn, std::u16string name) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(
      &sda,
      u"DECLARE PRAGMA AUTONOMOUS_TRANSACTION; sqlstmt VARCHAR2(1024); tname   VARCHAR2(256); "
      u"BEGIN /* Korvex plsql */ tname  := :table_name; sqlstmt :='DROP TABLE '||tname||'';"
      u"EXECUTE IMMEDIATE sqlstmt; EXCEPTION WHEN OTHERS THEN ROLLBACK; RAISE; END; ");
  if (rc == SE_SUCCESS &&
      db_sda_bind_by_name(&sda, ":table_name", name.data(),
                          static_cast<sb4>((name.size() + 1) * sizeof(SE_WCHAR)), SQLT_STR, nullptr,
                          nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);  // records a failure
  db_sda_free(&sda);
  return rc;
}

// Drops the table in an autonomous block, so that the caller's open
// transaction is neither committed nor rolled back by the DDL. The name
// reaches the block's DROP only as the validated, quoted name, bound.
// Where the caller's own transaction holds the table (the server keeps a
// lock for every table a transaction has read), the block cannot have it
// (ORA-00060): the table is then dropped in the caller's session, which
// commits the caller's work, rather than left behind.
int S_drop_on_its_own(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  std::u16string name;
  int rc = S_sql_name(conn, table, &name);
  if (rc != SE_SUCCESS) return rc;
  rc = S_drop_autonomous(conn, name);
  if (rc == SE_SUCCESS || DB_instance_get_xerr(conn).dbms_error != kDeadlock) return rc;
  DB_instance_clear_xerr(conn);
  return db_execute_ddlsql(conn, (u"DROP TABLE " + name).c_str(), 0, DB_EXEC_PLAIN);
}

// The rows of one keyset id deleted from the table as the connecting user.
int S_delete_rows(DB_ConnectionRecord *conn, int32_t keyset_id) {
  std::u16string table;
  int rc = S_sql_name(conn, conn->keyset_table_name, &table);
  if (rc != SE_SUCCESS) return rc;
  std::u16string sql = u"DELETE FROM " + table + u" WHERE keyset_id = :keyset_id";
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  if ((rc = db_sda_prepare_stmt(&sda, sql.c_str())) != 0) {
    db_sda_free(&sda);  // a refused text keeps what the prepare allocated
    return rc;
  }
  if (db_sda_bind_by_name(&sda, ":keyset_id", &keyset_id, 4, SQLT_INT, nullptr, nullptr) != 0 ||
      db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return rc;
}

void S_forget_id(DB_ConnectionRecord *conn, int32_t keyset_id) {
  for (DB_KeysetIdNode **at = &conn->keyset_ids; *at; at = &(*at)->next) {
    if ((*at)->id != keyset_id) continue;
    DB_KeysetIdNode *gone = *at;
    *at = gone->next;
    std::free(gone);
    return;
  }
}

}  // namespace

extern "C" {

int DB_keysettable_create_QEL(DB_ConnectionRecord *conn, SE_WCHAR *table) try {
  if (!conn || !table) return SE_FAILURE;
  std::u16string storage;
  int rc = S_storage_clause(conn, &storage);
  if (rc != SE_SUCCESS) return rc;
  if (!S_name_buffer(conn)) return SE_OUT_OF_MEMORY;
  S_KeysetCall call{};
  db_make_keyset_table_name(conn, nullptr, call.table);
  db_wcopy(call.user, DB_OWNER_NAME_UNITS, conn->user_name);
  call.storage = storage.c_str();
  call.with_user = 1;
  rc = S_run_package(conn,
                     "BEGIN /* Korvex plsql */ %U.keyset_util.create_keyset_table(:table_name, "
                     ":user_name, :dbtune_str_param);",
                     &call, "keyset_util.create_keyset_table");
  db_make_keyset_table_name(conn, conn->schema_owner, table);
  if (rc != SE_SUCCESS) {
    S_log_failure(conn, "create", table, rc);
    return SE_KEYSET_CREATE_FAILED;
  }
  S_take_table(conn, table, 1);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_keysettable_create(DB_ConnectionRecord *conn, SE_WCHAR *table) try {
  if (!conn || !table) return SE_FAILURE;
  std::u16string storage;
  int rc = S_storage_clause(conn, &storage);
  if (rc != SE_SUCCESS) return rc;
  if (S_has_table(conn)) {
    db_wcopy(table, kNameUnits, conn->keyset_table_name);
    return SE_SUCCESS;
  }
  db_make_keyset_table_name(conn, conn->user_name, table);
  if (!S_name_buffer(conn)) return SE_OUT_OF_MEMORY;
  std::u16string name;
  if ((rc = S_sql_name(conn, table, &name)) != SE_SUCCESS) return rc;
  std::u16string sql = u"CREATE TABLE " + name +
                       u"(KEYSET_ID INTEGER NOT NULL,LONG_VAL\tINTEGER,STR_VAL\t\tVARCHAR2(256),"
                       u"DBL_VAL\t\tFLOAT(64),DATE_VAL\tDATE ) " +
                       storage;
  int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  if (ora != 0) {
    S_log_failure(conn, "create", table, ora);
    return DB_keysettable_create_QEL(conn, table);
  }
  S_take_table(conn, table, 0);
  // Other sessions of the host (proxy sessions) fill and read the table.
  db_execute_ddlsql(conn, (u"grant all on " + name + u" to public").c_str(), 1, DB_EXEC_PLAIN);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_keysettable_get_keyset_id(DB_ConnectionRecord *conn, int32_t *keyset_id) try {
  if (!conn || !keyset_id) return SE_FAILURE;
  if (!S_has_table(conn)) return SE_INVALID_MODE;
  auto *node = static_cast<DB_KeysetIdNode *>(std::calloc(1, sizeof(DB_KeysetIdNode)));
  if (!node) return SE_OUT_OF_MEMORY;
  node->id = conn->keyset_next_id++;
  DB_KeysetIdNode **tail = &conn->keyset_ids;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  *keyset_id = node->id;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_keysettable_delete_keyset(DB_ConnectionRecord *conn, int32_t keyset_id) try {
  if (!conn) return SE_FAILURE;
  if (!S_has_table(conn)) return SE_INVALID_MODE;
  if (!conn->keyset_ids) return SE_SUCCESS;
  int rc = SE_SUCCESS;
  if (conn->keyset_via_package) {
    S_KeysetCall call{};
    db_make_keyset_table_name(conn, nullptr, call.table);
    call.keyset_id = keyset_id;
    call.with_id = 1;
    rc = S_run_package(conn,
                       "BEGIN /* Korvex plsql */ %U.keyset_util.delete_keyset(:table_name, "
                       ":keyset_id);",
                       &call, "keyset_util.delete_keyset");
    if (rc != SE_SUCCESS) rc = SE_DB_IO_ERROR;
  } else {
    rc = S_delete_rows(conn, keyset_id);
  }
  if (rc != SE_SUCCESS) return rc;
  S_forget_id(conn, keyset_id);
  DB_trans_updt_commit(conn);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_keysettable_remove(DB_ConnectionRecord *conn, const SE_WCHAR *table) try {
  if (!conn || !table) return SE_FAILURE;
  int rc = SE_SUCCESS;
  if (conn->keyset_via_package) {
    S_KeysetCall call{};
    SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS];
    db_parse_table_name(conn, table, conn->user_name, database, owner, call.table);
    rc = S_run_package(conn,
                       "BEGIN /* Korvex plsql */ %U.keyset_util.remove_keyset_table(:table_name);",
                       &call, "keyset_util.remove_keyset_table");
  } else {
    rc = S_drop_on_its_own(conn, table);
  }
  if (rc != SE_SUCCESS) {
    S_log_failure(conn, "drop", table, rc);
    return SE_KEYSET_DROP_FAILED;
  }
  S_free_ids(conn);
  conn->keyset_next_id = 0;
  if (conn->keyset_table_name) conn->keyset_table_name[0] = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The connection close removes the session's keyset table through its slot.
int S_release_keyset_table(DB_ConnectionRecord *conn, int32_t) {
  return DB_keysettable_remove(conn, conn->keyset_table_name);
}
[[maybe_unused]] const int kServiceFilled =
    db_connection_set_service(DB_CONNECTION_RELEASE_KEYSET_TABLE, S_release_keyset_table);

}  // namespace
