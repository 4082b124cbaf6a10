// The repository a connection works in and who works in it:
//   - which schema a new connection treats as its repository: the instance
//     schema when it holds a LAYERS table; the session user's own schema
//     (no repository) for the main instance without one, or when the host
//     asks for it; otherwise the open fails with -416 when the QEL schema
//     holds the repository and -434 when it does not;
//   - the session user: "SELECT USER FROM DUAL" into the record's
//     user_name, in double quotes when the name needs them;
//   - the repository release read from the VERSION table of the schema
//     owner, the small getters of the administrator, the admin database and
//     the current user, and the release of the layer bulk-fetch block;
//   - the exclusive repository lock: the VERSION table locked without
//     waiting, held until the transaction ends (shared instance state in
//     its shared mode coordinates otherwise, and then nothing is locked).
// Creating and rewriting the release table belongs to the installation
// path; the log-on itself is the statement layer's (access/logon.cpp).
#include <cstdlib>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_string.h"

namespace {

int S_probe_layers(DB_ConnectionRecord *conn) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  db_make_layer_table_name(conn, table);
  return db_table_exists(conn, "*", table);
}

void S_own_schema(DB_ConnectionRecord *conn) {
  db_wcopy(conn->schema_owner, 34, conn->user_name);
  UPPERCASE(conn, conn->schema_owner, 33);
}

// The instance schema has no LAYERS table: is there a repository in QEL?
int S_without_layers(DB_ConnectionRecord *conn) {
  if (SES_wstrcmp(conn->schema_owner, u"QEL") == 0) {
    conn->repository_present = 0;
    conn->system_tables_present = 0;
    S_own_schema(conn);
    return SE_SUCCESS;
  }
  SE_WCHAR kept[34];
  db_wcopy(kept, 34, conn->schema_owner);
  db_wcopy(conn->schema_owner, 34, u"QEL");
  int probe = S_probe_layers(conn);
  db_wcopy(conn->schema_owner, 34, kept);
  if (probe == SE_TABLE_NOEXIST) return SE_NO_REPOSITORY;
  conn->repository_present = 1;
  conn->system_tables_present = 1;
  return SE_SCHEMA_NOT_REPOSITORY;
}

}  // namespace

int S_choose_schema(DB_ConnectionRecord *conn) {
  int probe = S_probe_layers(conn);
  if (conn->host_block.own_schema_requested) {
    conn->repository_present = 0;
    S_own_schema(conn);
    if (probe == SE_TABLE_NOEXIST) conn->system_tables_present = 0;
    return SE_SUCCESS;
  }
  if (probe == SE_TABLE_NOEXIST) return S_without_layers(conn);
  if (probe == SE_SUCCESS) conn->repository_present = conn->system_tables_present = 1;
  return SE_SUCCESS;
}

namespace {

constexpr ub4 kUserBytes = 66;  // 32 characters fetched at most
constexpr size_t kMaxUnquotedChars = 30;

int S_query_user(DB_ConnectionRecord *conn) {
  DB_instance_clear_xerr(conn);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  SE_WCHAR name[kUserBytes / sizeof(SE_WCHAR)] = {};
  int rc = db_sda_prepare_stmt(&sda, u"SELECT USER FROM DUAL");
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = db_sda_define_by_pos(&sda, 1, name, kUserBytes, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  int status = SE_SUCCESS;
  if (rc == DB_ORA_NO_SEQUENCE || rc == SE_TABLE_NOEXIST) {
    status = SE_TABLE_NOEXIST;
  } else if (rc > 0) {
    dberr(conn, db_sda_oci_error(&sda));
    status = SE_DB_IO_ERROR;
  } else if (rc < 0) {
    status = rc;  // an execute failure, recorded by the statement layer
  }
  db_sda_free(&sda);
  if (status == SE_SUCCESS) db_wcopy(conn->user_name, 66, name);
  return status;
}

// A user name that needs quotes is kept quoted; at 30 characters the quotes
// would not fit an Oracle identifier.
int S_quote_if_needed(SE_WCHAR *name) {
  if (!db_username_needs_quotes(name)) return SE_SUCCESS;
  size_t n = SES_wstrlen(name);
  if (n == kMaxUnquotedChars) return SE_FAILURE;
  std::u16string quoted = u"\"" + std::u16string(name) + u"\"";
  db_wcopy(name, 66, quoted.c_str());
  return SE_SUCCESS;
}

int S_read_user(DB_ConnectionRecord *conn) {
  int rc = S_query_user(conn);
  if (rc != SE_SUCCESS) return rc;
  return S_quote_if_needed(conn->user_name);
}

}  // namespace

extern "C" int DB_instance_get_real_user(DB_ConnectionRecord *conn, SE_WCHAR *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  bool known = conn->user_name[0] && !(conn->user_name[0] == u'/' && conn->user_name[1] == 0);
  if (!known) rc = S_read_user(conn);
  if (out != conn->user_name) db_wcopy(out, 66, conn->user_name);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_get_real_user_from_dual(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_read_user(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

constexpr ub4 kDescriptionBytes = DB_RELEASE_DESCRIPTION_UNITS * 2;

void S_no_repository(DB_ConnectionRecord *conn, SE_ReleaseRecord *release) {
  *release = SE_ReleaseRecord{};
  release->release = -1;
  conn->release_number = -1;
}

int S_define_release(DB_SDA_DEF *sda, SE_ReleaseRecord *r) {
  struct {
    void *value;
    sb4 size;
    ub2 type;
  } const columns[] = {{&r->major, 4, SQLT_INT},   {&r->minor, 4, SQLT_INT},
                       {&r->bugfix, 4, SQLT_INT},  {r->description, kDescriptionBytes, SQLT_STR},
                       {&r->release, 4, SQLT_INT}, {&r->server_release_low, 4, SQLT_INT}};
  ub4 pos = 1;
  for (const auto &c : columns) {
    int rc = db_sda_define_by_pos(sda, pos++, c.value, c.size, c.type, nullptr, nullptr, nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

void S_keep_release(DB_ConnectionRecord *conn, const SE_ReleaseRecord &r) {
  conn->release_major = r.major;
  conn->release_minor = r.minor;
  conn->release_bugfix = r.bugfix;
  db_wcopy(conn->release_description, DB_RELEASE_DESCRIPTION_UNITS, r.description);
  conn->release_number = r.release;
  conn->release_server_low = r.server_release_low;
}

// The outcome of the define, execute and fetch of the release row.
int S_release_status(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int rc) {
  if (rc == 0) return SE_SUCCESS;
  if (rc == DB_ORA_NO_TABLE || rc == SE_TABLE_NOEXIST) {
    DB_instance_clear_xerr(conn);  // no VERSION table is an answer, not a failure
    return SE_RELEASE_TOO_OLD;
  }
  if (rc == DB_ORA_NO_DATA) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_instance_get_release() Error fetching Release record. (%d)\n",
                     DB_ORA_NO_DATA);
    return DB_ORA_NO_DATA;
  }
  if (rc > 0) dberr(conn, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_instance_get_release(DB_ConnectionRecord *conn, SE_ReleaseRecord *release) try {
  if (!conn || !release) return SE_INVALID_POINTER;
  if (!conn->repository_present) {
    S_no_repository(conn, release);
    return SE_SUCCESS;
  }
  DB_instance_clear_xerr(conn);
  std::u16string sql = db_wformat(
      "SELECT major, minor, bugfix, description, release, qelsvr_rel_low FROM %U.version",
      conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 6;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "DB_instance_get_release() OCI Parse Error(%d).\n", rc);
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  SE_ReleaseRecord r{};
  rc = S_define_release(&sda, &r);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  int status = S_release_status(conn, &sda, rc);
  db_sda_free(&sda);
  if (status != SE_SUCCESS) return status;
  *release = r;
  S_keep_release(conn, r);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_current_user(DB_ConnectionRecord *conn, SE_WCHAR *name) try {
  if (!conn || !name) return SE_INVALID_POINTER;
  db_wcopy(name, 66, conn->user_name);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_admin_user(DB_ConnectionRecord *conn, SE_WCHAR *name) try {
  if (!conn || !name) return SE_INVALID_POINTER;
  db_wcopy(name, 34, conn->admin_user[0] ? conn->admin_user : conn->schema_owner);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_admin_database(DB_ConnectionRecord *, SE_WCHAR *name) try {
  if (!name) return SE_INVALID_POINTER;
  SES_wstrcpy(name, u"QEL");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" DB_LayersFetchBuffer *db_free_layers_buf(DB_LayersFetchBuffer *buf) try {
  if (!buf) return nullptr;
  free(buf->rows);
  buf->rows = nullptr;
  for (int16_t *&ind : buf->indicators) {
    free(ind);
    ind = nullptr;
  }
  return buf;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

extern "C" int DB_instance_lock(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (conn->host_block.shared_state_mode) return SE_SUCCESS;
  int ora =
      db_execute_ddlsql(conn, u"LOCK TABLE VERSION IN EXCLUSIVE MODE NOWAIT", 0, DB_EXEC_PLAIN);
  if (ora == 0) return SE_SUCCESS;
  if (ora == DB_ORA_NO_TABLE || ora == DB_ORA_NO_DATA) return SE_FAILURE;
  db_commit_ddlsql(conn);
  return ora == DB_ORA_RESOURCE_BUSY ? SE_LOCK_CONFLICT : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
