// Opening a connection to one repository instance (DB_instance_open): the
// record, the host's configuration, the log-on and the mapping of its
// failures, the session user and database release, the repository schema
// and release, the caches, the environment switches, ST_Geometry and the
// whole-table select construct, in this order. Also opening as a database
// administrator and its checks: the administrator password (kept only as a
// salted SHA-256 digest of its upper-cased text, never in the clear),
// whether a name is the instance's administrator, and the password syntax
// check. The schema choice, the switches, the caches and the trace are
// their own modules; closing is instance_close.cpp. What higher subsystems
// read into the record (the describe cache, ST_Geometry, the deltas' keys)
// comes through their service slots (connection_slots.cpp).
//
// Invariants:
//   1. Once allocated, the record is handed to the caller whatever follows;
//      a failed open leaves its reason in xerr (except -456).
//   2. Every later step finds the fields of the earlier ones set, so the
//      close can release a record that stopped at any step.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <cstdlib>
#include <cstring>
#include <new>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_env.h"
#include "qel_memory.h"
#include "qel_string.h"

namespace {

constexpr int32_t kTimeNotMeasured = 0x7fffffff;

int S_fail(DB_ConnectionRecord *conn, int status) {
  conn->xerr.status = status;
  return status;
}

// Steps 2 and 3: host block, log, flags, schema owner and administrator.
int S_set_identity(DB_ConnectionRecord *conn, const SE_WCHAR *instance, const DB_HostBlock *host,
                   SE_ERRLOG errlog) {
  if (host) conn->host_block = *host;
  conn->errlog = errlog;
  conn->dbms_time_offset = kTimeNotMeasured;
  conn->repository_present = 1;
  conn->system_tables_present = 1;
  db_wcopy(conn->schema_owner, 34, instance);
  UPPERCASE(conn, conn->schema_owner, 32);
  db_wcopy(conn->admin_user, 33, conn->schema_owner);
  // The schema owner is spliced into the repository's SQL text throughout
  // the library, so only an identifier is accepted.
  if (!S_is_identifier_part(conn->schema_owner)) return S_fail(conn, SE_INVALID_PARAM_VALUE);
  return SE_SUCCESS;
}

// Step 4: "name;language" sets NLS_LANG for the client library.
void S_set_nls_lang(const SE_WCHAR *database) {
  const SE_WCHAR *semi = database ? SES_wstrchr(database, u';') : nullptr;
  if (!semi) return;
  std::u16string text = u"NLS_LANG=" + std::u16string(semi + 1);
  SES_putenvW(text.c_str());
}

// Step 7: the log-on's outcome as the open's status.
int S_logon_status(DB_ConnectionRecord *conn, const ErrorVector &v) {
  switch (v.code) {
    case 0:
    case DB_ORA_PASSWORD_EXPIRES_SOON:
      return SE_SUCCESS;
    case DB_ORA_NULL_PASSWORD:
    case DB_ORA_INVALID_LOGON:
      dberr(conn, v);
      return SE_INVALID_USER;
    case DB_ORA_SHUTDOWN_IN_PROGRESS:
    case DB_ORA_UNKNOWN_SERVICE:
      dberr(conn, v);
      return SE_CONNECTION_LOST;
    case DB_ORA_PASSWORD_EXPIRED:
      dberr(conn, v);
      return SE_PASSWORD_EXPIRED;
    case SE_CONNECT_STRING_TOO_LONG:
      return SE_CONNECT_STRING_TOO_LONG;
    default:
      SES_print_qelerr(db_conn_log(conn), 0, "DB_open_instance()::db_connect (OCI8) error: %d\n",
                       v.code);
      dberr(conn, v);
      return SE_DB_IO_ERROR;
  }
}

// Step 16: the collection type of the repository's id lists.
void S_lookup_numtab(DB_ConnectionRecord *conn) {
  if (!conn->repository_present) return;
  std::u16string name = db_wformat("%U.%s", conn->schema_owner, "QELNumTab");
  // The result is ignored, and so is what a failed lookup records: a
  // missing type must not leave a failure in the record of a good open.
  DB_ExtendedErrorRecord kept = conn->xerr;
  if (db_oci_get_tdo(conn, name.c_str(), &conn->numtab_tdo) != SE_SUCCESS) conn->xerr = kept;
}

// Step 18: state that later work fills.
void S_clear_open_state(DB_ConnectionRecord *conn) {
  for (int32_t &flag : conn->instance_list_prepared) flag = 0;
  conn->load_only_mode = 0;
  conn->ptsonly_cache_bypass = 0;
  conn->registry_sets = nullptr;
  conn->instance_tlm_list = nullptr;
  conn->keyset_table_name = nullptr;
}

// Step 19: the installed ST_Geometry release and its partition index.
int S_read_st_geometry(DB_ConnectionRecord *conn) {
  DB_ConnectionService read = db_connection_service_of(DB_CONNECTION_OPEN_ST_GEOMETRY);
  int rc = read ? read(conn, 0) : SE_TYPE_NOT_INSTALLED;
  if (rc == SE_TYPE_NOT_INSTALLED) {
    conn->st_partition_index_present = 0;
    SES_print_qelerr(db_conn_log(conn), 0, "\nST_Geometry is not installed.");
    return SE_SUCCESS;
  }
  if (rc != SE_SUCCESS) return rc;
  std::u16string table = db_wformat("%U.%s", DEFAULT_ADMIN_USER_W, "ST_PARTITION_INDEX");
  conn->st_partition_index_present = db_table_exists(conn, "*", table.c_str()) == SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "\nST_Geometry Schema Owner: (%U) Type Release: %d\n",
                   conn->st_geometry_owner, conn->st_geometry_release);
  return SE_SUCCESS;
}

// Step 20: whether deltas are written with referential integrity (the
// status is ignored).
void S_read_delta_ri(DB_ConnectionRecord *conn) {
  if (!conn->repository_present) return;
  db_connection_serve(DB_CONNECTION_OPEN_DELTA_RI, conn, 0);
}

// Step 21: "SELECT * FROM <one table>", the table filled in by its users.
int S_make_describe_construct(DB_ConnectionRecord *conn) {
  DB_SelectConstruct &c = conn->table_describe_construct;
  c = DB_SelectConstruct{};
  c.column_count = 1;
  int rc = SES_allocate_wstring_array(&c.columns, 1, DB_CONSTRUCT_COLUMN_UNITS);
  if (rc != SE_SUCCESS) return rc;
  SES_wstrcpy(c.columns[0], u"*");
  c.tables = static_cast<DB_SelectTableList *>(calloc(1, sizeof(DB_SelectTableList)));
  if (!c.tables) return SE_FAILURE;
  c.tables->count = 1;
  return SES_allocate_wstring_array(&c.tables->tables, 1, DB_QUALIFIED_NAME_UNITS);
}

// Steps 8 to 11: who we are, which database and which repository.
int S_identify(DB_ConnectionRecord *conn) {
  DB_instance_get_real_user(conn, conn->user_name);
  int rc = db_get_dbms_release(conn, &conn->dbms_release);
  if (rc != SE_SUCCESS) return rc;
  rc = S_choose_schema(conn);
  if (rc != SE_SUCCESS) return S_fail(conn, rc);
  SE_ReleaseRecord release;
  rc = DB_instance_get_release(conn, &release);
  return rc == SE_RELEASE_TOO_OLD ? SE_SUCCESS : rc;
}

// Steps 12 to 21: caches, switches and the rest of the connection state.
int S_set_up(DB_ConnectionRecord *conn) {
  db_get_unicode_env(conn);
  conn->tables_modified_prepared = 0;
  db_cache_init(&conn);  // without a ceiling the connection still works
  conn->describe_cache.connection = conn;
  conn->describe_cache.owner_connection = conn;
  conn->describe_cache.user_name = conn->user_name;
  int rc = db_connection_serve(DB_CONNECTION_OPEN_DESCRIBE_CACHE, conn, 0);
  if (rc != SE_SUCCESS) return rc;
  conn->edit_cache = nullptr;
  conn->archive_edit_cache = nullptr;
  S_lookup_numtab(conn);
  if ((rc = S_read_environment_switches(&conn)) != SE_SUCCESS) return rc;
  S_clear_open_state(conn);
  if ((rc = S_read_st_geometry(conn)) != SE_SUCCESS) return rc;
  S_read_delta_ri(conn);
  return S_make_describe_construct(conn);
}

int S_open(DB_ConnectionRecord *conn, const SE_WCHAR *instance, const SE_WCHAR *database,
           const SE_WCHAR *user, const SE_WCHAR *password, const DB_HostBlock *host,
           int single_threaded, SE_ERRLOG errlog) {
  int rc = S_set_identity(conn, instance ? instance : u"", host, errlog);
  if (rc != SE_SUCCESS) return rc;
  S_set_nls_lang(database);
  conn->threaded = single_threaded == 0 ? 1 : 0;
  if (conn->threaded) S_create_process_mutex_once();
  S_write_name_constants();
  ErrorVector v = db_connect(conn, user ? user : u"", password ? password : u"");
  if ((rc = S_logon_status(conn, v)) != SE_SUCCESS) return rc;
  if ((rc = S_identify(conn)) != SE_SUCCESS) return rc;
  if ((rc = S_set_up(conn)) != SE_SUCCESS) return rc;
  SES_print_qelerr(db_conn_log(conn), 0, "Instance initialized for ((%U)) . . .\n\n",
                   user ? user : u"");
  if (v.code != DB_ORA_PASSWORD_EXPIRES_SOON) return SE_SUCCESS;
  conn->xerr.status = SE_PASSWORD_EXPIRES_SOON;
  conn->xerr.dbms_error = conn->password_grace_days;
  return SE_PASSWORD_EXPIRES_SOON;
}

}  // namespace

extern "C" int DB_instance_open(void *, const SE_WCHAR *instance, const SE_WCHAR *database,
                                const SE_WCHAR *user, const SE_WCHAR *password,
                                const DB_HostBlock *host, int single_threaded,
                                DB_ConnectionRecord **out, SE_ERRLOG errlog) try {
  if (!out) return SE_INVALID_POINTER;
  *out = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  if (!*out) return SE_OUT_OF_MEMORY;
  try {
    return S_open(*out, instance, database, user, password, host, single_threaded, errlog);
  } catch (const std::bad_alloc &) {
    return S_fail(*out, SE_OUT_OF_MEMORY);
  } catch (...) {
    return S_fail(*out, SE_FAILURE);
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

constexpr int kPasswordUnits = 256;

// Digest of salt and the upper-cased password; false when it cannot be made.
bool S_digest(DB_ConnectionRecord *conn, const SE_WCHAR *password, const unsigned char *salt,
              unsigned char *digest) {
  SE_WCHAR upper[kPasswordUnits + 1];
  db_wcopy(upper, kPasswordUnits + 1, password ? password : u"");
  UPPERCASE(conn, upper, kPasswordUnits);
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, salt, sizeof conn->dba_password_salt) == 1 &&
            EVP_DigestUpdate(ctx, upper, SES_wstrlen(upper) * sizeof(SE_WCHAR)) == 1 &&
            EVP_DigestFinal_ex(ctx, digest, nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  volatile SE_WCHAR *wipe = upper;
  for (int i = 0; i <= kPasswordUnits; i++) wipe[i] = 0;
  return ok;
}

bool S_keep_password(DB_ConnectionRecord *conn, const SE_WCHAR *password) {
  if (RAND_bytes(conn->dba_password_salt, sizeof conn->dba_password_salt) != 1) return false;
  return S_digest(conn, password, conn->dba_password_salt, conn->dba_password_digest);
}

}  // namespace

extern "C" int DB_instance_open_as_dba(void *, const SE_WCHAR *schema_user,
                                       const SE_WCHAR *admin_user, const SE_WCHAR *password,
                                       const DB_HostBlock *host, DB_ConnectionRecord **out,
                                       SE_ERRLOG errlog) try {
  db_wcopy(DEFAULT_DATABASE_NAME_W, 4, u"qel");
  bool named_admin = admin_user && admin_user[0];
  const SE_WCHAR *logon = named_admin ? admin_user : schema_user;
  int rc = DB_instance_open(nullptr, schema_user, DEFAULT_DATABASE_NAME_W, logon, password, host, 0,
                            out, errlog);
  if (rc == SE_INVALID_USER) return SE_INVALID_DBA_PASSWORD;
  if (rc != SE_SUCCESS && rc != SE_PASSWORD_EXPIRES_SOON) return rc;
  DB_ConnectionRecord *conn = *out;
  db_wcopy(conn->schema_owner, 34, schema_user);
  UPPERCASE(conn, conn->schema_owner, 32);
  db_wcopy(conn->admin_user, 33, named_admin ? admin_user : conn->schema_owner);
  if (!S_keep_password(conn, password)) return SE_FAILURE;
  conn->opened_as_dba = 1;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_check_dba_password(DB_ConnectionRecord *conn,
                                              const SE_WCHAR *password) try {
  if (!conn || !conn->opened_as_dba) return SE_FAILURE;
  if (SES_wstrcmp(conn->schema_owner, DEFAULT_ADMIN_USER_W) != 0) return SE_SUCCESS;
  unsigned char digest[sizeof conn->dba_password_digest];
  if (!S_digest(conn, password, conn->dba_password_salt, digest)) return SE_FAILURE;
  bool equal = CRYPTO_memcmp(digest, conn->dba_password_digest, sizeof digest) == 0;
  return equal ? SE_SUCCESS : SE_INVALID_DBA_PASSWORD;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_user_is_qel_admin(DB_ConnectionRecord *conn, const SE_WCHAR *name) try {
  if (!conn || !name) return 0;
  const SE_WCHAR *admin = name[0] && conn->admin_user[0] ? conn->admin_user : conn->schema_owner;
  return SES_wstrcasecmp(name, admin) == 0 ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_check_password(const char *text) try {
  return text && std::strchr(text, '@') ? SE_INVALID_USER : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
