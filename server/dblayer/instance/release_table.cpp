// The release table VERSION of the repository: its creation with the one
// release row, the probe, the drop and the rewrite of the row by an
// upgrade. Reading the release into the connection is release.cpp.
#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_status.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {

// The binds hold addresses inside *r, so the record must stay alive and in place until the
// statement has been executed. The INSERT and the UPDATE use the same six placeholder names, which
// lets one binder serve both. The description's size is in bytes, hence two for each UTF-16 unit.
// The first refused bind ends the loop and its code is returned.
int S_bind_release(DB_SDA_DEF *sda, SE_ReleaseRecord *r) {
  struct {
    const char *name;
    void *value;
    sb4 size;
    ub2 type;
  } const binds[] = {{":major", &r->major, 4, SQLT_INT},
                     {":minor", &r->minor, 4, SQLT_INT},
                     {":bugfix", &r->bugfix, 4, SQLT_INT},
                     {":description", r->description, DB_RELEASE_DESCRIPTION_UNITS * 2, SQLT_STR},
                     {":release", &r->release, 4, SQLT_INT},
                     {":qelsvr_rel_low", &r->server_release_low, 4, SQLT_INT}};
  for (const auto &b : binds) {
    int rc = db_sda_bind_by_name(sda, b.name, b.value, b.size, b.type, nullptr, nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// Prepares, binds the record and executes one statement; -51 recorded.
int S_write_row(DB_ConnectionRecord *conn, const std::u16string &sql, SE_ReleaseRecord r) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // Must agree with the number of entries in the table of S_bind_release.
  sda.nbind_cols = 6;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) rc = S_bind_release(&sda, &r);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  // The Oracle error is read from the statement, so this has to come before db_sda_free. Storing
  // it on the connection matters to DB_instance_update_release, which looks there for the
  // missing-table code after getting only SE_DB_IO_ERROR from here.
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return rc == SE_SUCCESS ? SE_SUCCESS : SE_DB_IO_ERROR;
}

}  // namespace

// Creates the table, inserts the release row, grants read access to PUBLIC and commits, stopping
// at the first failure. The row is written only into a table made by this call.
extern "C" int DB_instance_release_table_create(DB_ConnectionRecord *conn,
                                                const SE_ReleaseRecord *release,
                                                const SYS_TAB_CONFIG *config) try {
  if (!conn || !release) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR table[80];
  db_make_release_table_name(conn, table);
  std::u16string sql = db_wformat("CREATE TABLE %U (%s,%s,%s,%s,%s,%s) %U", table,
                                  "MAJOR integer not null", "MINOR integer not null",
                                  "BUGFIX integer not null", "DESCRIPTION NVARCHAR2(96) not null",
                                  "RELEASE integer not null", "QELSVR_REL_LOW integer not null",
                                  db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kSysClauseT1));
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  // Kept apart from other failures so that the caller can tell an existing table from a broken
  // create. The row already in it is not touched.
  if (rc == DB_ORA_NAME_IN_USE) return SE_NAME_IN_USE;
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_instance_create_release_table() OCI execute Error(%d).\n", rc);
    return SE_DB_IO_ERROR;
  }
  rc = S_write_row(
      conn,
      db_wformat(
          "INSERT INTO %U (major, minor, bugfix, description, release, qelsvr_rel_low) VALUES "
          "(:major, :minor, :bugfix, :description, :release, :qelsvr_rel_low)",
          table),
      *release);
  if (rc != SE_SUCCESS) return rc;
  rc = db_execute_ddlsql(conn, db_wformat("GRANT SELECT ON %U TO PUBLIC", table).c_str(), 1,
                         DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) return rc;
  DB_trans_updt_commit(conn);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_release_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[80];
  db_make_release_table_name(conn, table);
  // Naming all six columns makes the probe check the layout too: a table lacking one of them does
  // not pass.
  int rc = db_table_exists(conn, "major,minor,bugfix,release,description,qelsvr_rel_low", table);
  if (rc != SE_SUCCESS) return rc;
  // A successful probe also renews the public read grant, and the status of that grant becomes the
  // result.
  return db_execute_ddlsql(conn, db_wformat("GRANT SELECT ON %U TO PUBLIC", table).c_str(), 1,
                           DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The status of the DROP is returned as it is, so a table that does not exist shows up as a
// failure.
extern "C" int DB_instance_release_table_drop(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[80];
  db_make_release_table_name(conn, table);
  return db_execute_ddlsql(conn, db_wformat("DROP TABLE %U", table).c_str(), 1, DB_EXEC_COMMIT);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Rewrites the row in place, finding it by the release it held before. The old number is written
// into the text because the bind :release already carries the new one. With old_release 100 and a
// new release 110, the statement sets release = 110 where release = 100.
extern "C" int DB_instance_update_release(DB_ConnectionRecord *conn, int32_t old_release,
                                          const SE_ReleaseRecord *release) try {
  if (!conn || !release) return SE_INVALID_POINTER;
  // Also needed by the test below: without it, a missing-table code from an earlier call could be
  // taken for this statement's.
  DB_instance_clear_xerr(conn);
  std::u16string sql = db_wformat(
      "UPDATE %U.version SET major = :major, minor = :minor, bugfix = :bugfix, description = "
      ":description, "
      "release = :release, qelsvr_rel_low = :qelsvr_rel_low WHERE release = %d",
      conn->schema_owner, static_cast<int>(old_release));
  int rc = S_write_row(conn, sql, *release);
  // A repository without the table has no release to rewrite, so this case gets the status
  // SE_RELEASE_TOO_OLD. Other failures keep SE_DB_IO_ERROR.
  if (rc != SE_SUCCESS && conn->xerr.dbms_error == DB_ORA_NO_TABLE) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_update_release() OCI Parse Error (%d)\nRELEASE table does not exist.\n",
                     DB_ORA_NO_TABLE);
    return SE_RELEASE_TOO_OLD;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
