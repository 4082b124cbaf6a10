// Administration of an instance's live connections and the tables beside
// its catalogue: whether the session may terminate other sessions, the
// termination of one connection of this instance with the database
// sessions of its process family, the builtin-package and ST_GEOMETRY
// checks of storage migration, and the archives and layer-statistics
// tables. The INSTANCES table is instances.cpp.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"

#include "instance_internal.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {

// The privilege check yields either this level or 0; no value between is produced here.
constexpr int32_t kTerminateLevel = 2;
constexpr int32_t kLowestTerminateRelease = 100000;
constexpr int32_t kPidDeleteRelease = 93004;  // process rows removed by connection id
constexpr int kSessionRows = 100;

int S_held_count(DB_ConnectionRecord *conn, const std::u16string &sql, const SE_WCHAR *value,
                 int32_t *count) {
  return S_count_query(conn, sql, value, false, count);
}

// The roles DBA and SELECT_CATALOG_ROLE of the session, in fetch order.
int S_terminate_roles(DB_ConnectionRecord *conn, std::vector<std::u16string> *roles) {
  // The filter names two roles, so one fetch of two rows takes them. Each row has 31 two-byte
  // units, terminator included, which is the 62 bytes given to the define.
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  char16_t rows[2][31] = {};
  int rc = db_sda_prepare_stmt(&sda,
                               u"SELECT granted_role FROM user_role_privs WHERE granted_role IN "
                               u"('DBA', 'SELECT_CATALOG_ROLE')");
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, rows, 62, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 2);
  // Fewer than two matches end in DB_ORA_NO_DATA, which is normal here; rows_processed tells how
  // many rows hold a name. A user with neither role gives an empty list and success.
  if (rc == 0 || rc == DB_ORA_NO_DATA)
    for (int i = 0; i < sda.rows_processed; i++) roles->emplace_back(rows[i]);
  else if (rc > 0)
    dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return rc == 0 || rc == DB_ORA_NO_DATA ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// The fetch writes straight into an array of these, stepping sizeof(SessionRow) bytes from row to
// row. The field order is free, but each field must stay a 4-byte integer to match the defines.
struct SessionRow {
  int32_t sid, serial, qel_id, instance;
};

// Collects the database sessions of a connection, its children, its siblings and its parent. If 10
// is the parent of 11 and 12, asking for 11 finds 11 by its own id, 12 through the shared parent,
// and 10 as the parent. Connections without a matching database session are not returned.
int S_family_sessions(DB_ConnectionRecord *conn, bool cluster, int32_t id,
                      std::vector<SessionRow> *out) {
  SE_WCHAR pinfo[80];
  db_make_process_info_table_name(conn, pinfo);
  std::u16string family = db_wformat(
      "(SELECT audsid, qel_id FROM %U WHERE (audsid != 0 AND (qel_id = %d OR parent_qel_id = %d)) "
      "OR (parent_qel_id = "
      "(SELECT parent_qel_id FROM %U  WHERE qel_id = %d)) OR (qel_id = (SELECT parent_qel_id FROM "
      "%U WHERE qel_id = %d))) pinfo",
      pinfo, id, id, pinfo, id, pinfo, id);
  // On a cluster the sessions of all database instances are searched and the instance number comes
  // along. Otherwise a constant 0 takes its place, so both queries return four columns and share
  // the defines below.
  std::u16string sql =
      cluster ? u"SELECT ses.sid, ses.serial#, pinfo.qel_id, ses.inst_id FROM gv$session ses," +
                    family + u" WHERE ses.audsid = pinfo.audsid AND ses.username IS NOT NULL"
              : u"SELECT ses.sid, ses.serial#, pinfo.qel_id, 0 FROM v$session ses," + family +
                    u" WHERE ses.audsid = pinfo.audsid";
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 4;
  SessionRow rows[kSessionRows];
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // Addresses in row 0 only; the stride passed to the define leads to the same field in the
  // following rows.
  int32_t *columns[4] = {&rows[0].sid, &rows[0].serial, &rows[0].qel_id, &rows[0].instance};
  for (ub4 i = 0; rc == 0 && i < 4; i++)
    rc = db_sda_define_array_by_pos(&sda, i + 1, columns[i], 4, SQLT_INT, nullptr, nullptr,
                                    sizeof(SessionRow), nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  while (rc == 0) {
    // rows_processed counts over the whole statement, not per fetch. With 250 sessions the third
    // fetch starts at 200 and ends at 250, so 50 rows are copied from the front of the buffer.
    int32_t before = sda.rows_processed;
    rc = db_sda_fetch(&sda, kSessionRows);
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    // Copied before the end is tested, because the last, partly filled batch arrives together with
    // DB_ORA_NO_DATA.
    out->insert(out->end(), rows, rows + (sda.rows_processed - before));
    // A fetch that adds no rows also ends the loop, which could otherwise go on for ever.
    if (rc == DB_ORA_NO_DATA || sda.rows_processed == before) rc = DB_ORA_NO_DATA;
  }
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  // The loop ends well only through DB_ORA_NO_DATA. Positive codes are database errors and become
  // SE_DB_IO_ERROR; negative ones are already this layer's statuses and pass through.
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : rc > 0 ? SE_DB_IO_ERROR : rc;
}

// The connection id must name a connection of this instance: its row is
// in the instance's process-information table.
int S_check_own_connection(DB_ConnectionRecord *conn, int32_t id) {
  SE_WCHAR pinfo[80];
  db_make_process_info_table_name(conn, pinfo);
  int32_t count = 0;
  int rc = S_count_query(conn, db_wformat("SELECT count(*) FROM %U WHERE qel_id = %d", pinfo, id),
                         nullptr, true, &count);
  if (rc != SE_SUCCESS) return rc;
  if (count > 0) return SE_SUCCESS;
  // The refusal is written to the connection's error record as well as returned, so a caller can
  // show which id was turned down.
  conn->xerr.status = SE_NO_PERMISSIONS;
  std::u16string message =
      db_wformat("Connection %d is not a connection of instance %U", id, conn->schema_owner);
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, message.c_str());
  return SE_NO_PERMISSIONS;
}

// The builtin packages storage migration needs, each tested through one
// of its constants.
const struct {
  const char *package;
  const char *constant;
} kMigrationPackages[] = {{"DBMS_SQL", "v6"}, {"DBMS_LOCK", "maxwait"}};

// The session may read the constant; -25 when the package is not granted.
int S_package_readable(DB_ConnectionRecord *conn, const char *package, const char *constant,
                       bool admin) {
  // Package and constant are put into the text because PL/SQL names cannot be bound; both come
  // from the fixed table above. Only the fetched value is a bind.
  std::u16string sql =
      db_wformat("BEGIN /* Korvex plsql */ :fetched_value := %s.%s; END;", package, constant);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  uint32_t value = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":fetched_value", &value, 4, SQLT_UIN, nullptr, nullptr);
  // One iteration, since a PL/SQL block must be executed once; the queries in this file pass 0 and
  // get their rows by fetching.
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  // Copied now because the descriptor is freed before the code is examined.
  int ora = sda.ora_status;
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc == 0 || admin) return SE_SUCCESS;  // the administrator's test is the procedure's
  // A package the session may not use shows up as a compile error of the block. The code is looked
  // for both in the statement's status and in the connection's error record.
  if (ora == DB_ORA_PLSQL_COMPILE || conn->xerr.dbms_error == DB_ORA_PLSQL_COMPILE) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "No execute privilege for required Oracle builtin package %s.\n", package);
    return SE_NO_PERMISSIONS;
  }
  SES_print_qelerr(db_conn_log(conn), 0, "db_check_migration_privileges OCI Execute error (%d).\n",
                   ora);
  SES_print_qelerr(db_conn_log(conn), 0,
                   "ERROR in testing builtin package execute privileges.\nError: %d\nDBMS error "
                   "code: %d\n%U\n%U\n",
                   SE_DB_IO_ERROR, conn->xerr.dbms_error, conn->xerr.message, conn->xerr.detail);
  return SE_DB_IO_ERROR;
}

// A definer-rights procedure must compile against the package: the right
// must be granted to the user directly, not through a role.
int S_package_granted_directly(DB_ConnectionRecord *conn, const char *package,
                               const char *constant) {
  // The process id goes into the procedure's name, so tests run by different processes do not
  // replace each other's procedure: process 4321 creates and drops QEL4321_TEST.
  int pid = static_cast<int>(getpid());
  std::u16string create = db_wformat(
      "CREATE OR REPLACE PROCEDURE QEL%d_TEST AS /* Test EXECUTE Access to %s.%s */ pvalue  "
      "INTEGER; BEGIN /* Korvex "
      "plsql */ pvalue := %s.%s; END;",
      pid, package, constant, package, constant);
  int rc = db_execute_ddlsql(conn, create.c_str(), 0, DB_EXEC_COMMIT);
  // Dropped whatever the create returned, since Oracle keeps a procedure that compiled with
  // errors. Only the create's result decides the test.
  db_execute_ddlsql(conn, db_wformat("DROP PROCEDURE QEL%d_TEST", pid).c_str(), 0, DB_EXEC_COMMIT);
  if (rc == SE_SUCCESS) {
    // Removes any error the drop may have recorded, so success leaves a clear error record.
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  SES_print_qelerr(db_conn_log(conn), 0,
                   "Execute privilege for required Oracle builtin package %s must be directly "
                   "granted for the user, "
                   "granting them a ROLE with execute access is insufficient.\n",
                   package);
  return SE_NO_PERMISSIONS;
}

// Runs the create, then grants read access to everyone. A table that already exists counts as
// created, so the call can be repeated, and the grant is then issued again.
int S_create_beside_table(DB_ConnectionRecord *conn, const std::u16string &sql,
                          const SE_WCHAR *table) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
  if (rc != SE_SUCCESS && rc != SE_OBJECT_EXISTS) return rc;
  // Clears the "already exists" error, which would otherwise stay on the connection after a
  // successful call.
  DB_instance_clear_xerr(conn);
  return db_execute_ddlsql(conn, db_wformat("GRANT SELECT ON %U TO PUBLIC", table).c_str(), 1,
                           DB_EXEC_COMMIT);
}

}  // namespace

// The answer is in *level, not in the status: success with level 0 means the session may not
// terminate others. The user name argument is ignored, because the views queried describe the
// current user.
extern "C" int DB_connection_user_has_terminate_priv(DB_ConnectionRecord *conn, const SE_WCHAR *,
                                                     int32_t *level) try {
  if (!conn || !level) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *level = 0;
  std::vector<std::u16string> roles;
  int rc = S_terminate_roles(conn, &roles);
  if (rc != SE_SUCCESS) return rc;
  // DBA is enough by itself, while SELECT_CATALOG_ROLE counts only together with ALTER SYSTEM.
  // Fetch order does not matter: if the catalogue role comes first without that privilege, the
  // loop goes on and can still find DBA.
  for (const std::u16string &role : roles) {
    if (SES_wstrcasecmp(role.c_str(), u"DBA") == 0) {
      *level = kTerminateLevel;
      break;
    }
    if (SES_wstrcasecmp(role.c_str(), u"SELECT_CATALOG_ROLE") != 0) continue;
    int32_t held = 0;
    // user_sys_privs lists privileges granted to the user directly, so ALTER SYSTEM received
    // through a role is not counted.
    rc = S_held_count(conn, u"SELECT count(*) FROM user_sys_privs WHERE  privilege = :object_name",
                      u"ALTER SYSTEM", &held);
    if (rc != SE_SUCCESS) return rc;
    if (held > 0) {
      *level = kTerminateLevel;
      break;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// All refusals come first: the release, the session's right, then whether the id belongs to this
// instance. Only then are sessions killed and their rows removed. The whole family is affected,
// not just the id passed in.
extern "C" int DB_connection_terminate_process(DB_ConnectionRecord *conn, int32_t qel_id,
                                               int32_t further) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  if (conn->release_number < kLowestTerminateRelease) return SE_RELEASE_TOO_OLD;
  int32_t level = 0;
  int rc = DB_connection_user_has_terminate_priv(conn, conn->user_name, &level);
  if (rc != SE_SUCCESS) return rc;
  if (level < kTerminateLevel) {
    conn->xerr.status = SE_NO_PERMISSIONS;
    db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS,
             u"The session may not terminate other sessions");
    return SE_NO_PERMISSIONS;
  }
  if ((rc = S_check_own_connection(conn, qel_id)) != SE_SUCCESS) return rc;
  int32_t cluster = 0;
  // This one answer picks both the session view and the form of the kill statement. The two must
  // agree, because the instance number is a real one only when the cluster view was read.
  rc = S_count_query(
      conn, u"SELECT count(*) FROM v$parameter WHERE  name = 'cluster_database'AND value = 'TRUE'",
      nullptr, false, &cluster);
  if (rc != SE_SUCCESS) return rc;
  std::vector<SessionRow> sessions;
  // The list is complete before the first kill, because the loop deletes rows from the table this
  // query joins.
  if ((rc = S_family_sessions(conn, cluster > 0, qel_id, &sessions)) != SE_SUCCESS) return rc;
  SE_WCHAR pinfo[80];
  db_make_process_info_table_name(conn, pinfo);
  for (const SessionRow &s : sessions) {
    // Session 145 with serial 3021 gives '145,3021', and on instance 2 of a cluster '145,3021,@2'.
    // The serial number keeps a later session that reuses the sid from being hit.
    std::u16string kill =
        cluster > 0
            ? db_wformat("ALTER SYSTEM KILL SESSION '%d,%d,@%d'", s.sid, s.serial, s.instance)
            : db_wformat("ALTER SYSTEM KILL SESSION '%d,%d'", s.sid, s.serial);
    // A failed kill is logged and its error cleared, and the loop carries on: the rows of this
    // connection are still removed and the rest of the family is still handled.
    if (db_execute_ddlsql(conn, kill.c_str(), 0, DB_EXEC_PLAIN) != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "DB_connection_terminate_process()::\n\t Error (%d) Terminate process with "
                       "qel_id = %d: sid = %d: serial# = %d\n",
                       conn->xerr.dbms_error, s.qel_id, s.sid, s.serial);
      DB_instance_clear_xerr(conn);
    }
    // The killed connection's lock rows and process row go with it.
    const DB_SharedStateServices *shared = db_instance_shared_state_services();
    shared->delete_locks_of(conn, s.qel_id, further);
    rc = conn->release_number < kPidDeleteRelease ? shared->delete_process(conn, s.qel_id)
                                                  : shared->delete_process_for_pid(conn, s.qel_id);
    // Falls back to deleting the process row directly when the shared-state service reports a
    // failure.
    if (rc != SE_SUCCESS)
      db_execute_ddlsql(conn,
                        db_wformat("DELETE FROM %U WHERE qel_id = %d", pinfo, s.qel_id).c_str(), 1,
                        DB_EXEC_PLAIN);
  }
  // The kills and the fallback delete run without a commit of their own, so the work is committed
  // here once. The result is that of the commit; failures inside the loop do not show in it.
  return db_commit_ddlsql(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Stops at the first package that fails. An ordinary user only has to be able to read the
// constant; an administrator must also pass the procedure test, as a role's grant does not reach
// definer-rights code.
extern "C" int db_check_migration_privileges(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR user[66] = {};
  DB_instance_get_current_user(conn, user);
  // Only a result of exactly 1 counts as administrator; an error code from the lookup is treated
  // as an ordinary user.
  bool admin = DB_instance_user_is_qel_admin(conn, user) == 1;
  for (const auto &p : kMigrationPackages) {
    int rc = S_package_readable(conn, p.package, p.constant, admin);
    if (rc == SE_SUCCESS && admin) rc = S_package_granted_directly(conn, p.package, p.constant);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Adds to *count rather than setting it, so the caller must give it a starting value: 3 on entry
// and 2 matching columns give 5. All_Tab_Columns covers only the tables this user can access.
extern "C" int db_has_stgeometry_columns(DB_ConnectionRecord *conn, int32_t *count) try {
  if (!conn || !count) return SE_INVALID_POINTER;
  int32_t n = 0;
  int rc = S_count_query(
      conn,
      u"Select count(*) from All_Tab_Columns where data_type in ('ST_GEOMETRY', 'ST_POINT', "
      u"'ST_CURVE','ST_SURFACE','ST_GEOMCOLLECTION','ST_LINESTRING','ST_POLYGON','ST_MULTIPOINT',"
      u"'ST_MULTILINESTRING','ST_MULTIPOLYGON','ST_MULTICURVE','ST_MULTISURFACE','ST_GEOMFROMTEXT',"
      u"'ST_POINTFROMTEXT','ST_LINEFROMTEXT','ST_POLYFROMTEXT','ST_MPOINTFROMTEXT','ST_"
      u"MLINEFROMTEXT',"
      u"'ST_MPOLYFROMTEXT') ",
      nullptr, false, &n);
  *count += n;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The registration table must exist first, since both ids refer to it. The keys allow one row per
// archiving_regid and let each history_regid appear once, so archived tables and their histories
// pair one to one.
extern "C" int DB_instance_archives_table_create(DB_ConnectionRecord *conn,
                                                 const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR table[80], registry[80];
  db_make_archives_table_name(conn, table);
  db_make_registration_table_name(conn, registry);
  // Used twice in the statement, so the primary key's index and the unique index get the same
  // storage settings.
  const SE_WCHAR *index = db_sys_tab_clause(config, SYS_TAB_B_INDEX_USER, kSysClauseN2);
  std::u16string sql = db_wformat(
      "CREATE TABLE %U  (archiving_regid INTEGER NOT NULL, history_regid   INTEGER NOT NULL, "
      "from_date       NVARCHAR2(32) "
      "NOT NULL, to_date         NVARCHAR2(32) NOT NULL, archive_date    INTEGER NOT NULL, "
      "archive_flags   INTEGER NOT "
      "NULL, CONSTRAINT archives_pk  PRIMARY KEY (archiving_regid) USING INDEX %U, CONSTRAINT "
      "archives_uk  UNIQUE "
      "(history_regid) USING INDEX %U, CONSTRAINT archives_fk1 FOREIGN KEY (archiving_regid)   "
      "REFERENCES %U "
      "(registration_id), CONSTRAINT archives_fk2 FOREIGN KEY (history_regid)   REFERENCES %U "
      "(registration_id)) %U",
      table, index, index, registry, registry,
      db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kSysClauseN1));
  return S_create_beside_table(conn, sql, table);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_archives_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[80];
  db_make_archives_table_name(conn, table);
  return db_table_exists(conn, "*", table);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The layer and version tables must exist first; deleting a layer or version removes its
// statistics by cascade. version_id may be null, yet Oracle still allows just one row (5, null)
// for layer 5, because a partly null key is compared on its other columns.
extern "C" int DB_instance_layer_stats_table_create(DB_ConnectionRecord *conn,
                                                    const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR table[80], layers[80], versions[80];
  db_make_layer_stats_table_name(conn, table);
  db_make_layer_table_name(conn, layers);
  db_make_versions_table_name(conn, versions);
  std::u16string sql = db_wformat(
      "CREATE TABLE %U (layer_id          INTEGER NOT NULL, version_id         INTEGER, minx       "
      "        DOUBLE "
      "PRECISION NOT NULL,miny               DOUBLE PRECISION NOT NULL,maxx               DOUBLE "
      "PRECISION NOT NULL,maxy "
      "              DOUBLE PRECISION NOT NULL,minz               DOUBLE PRECISION,minm            "
      "   DOUBLE PRECISION,"
      "maxz               DOUBLE PRECISION,maxm               DOUBLE PRECISION,total_features     "
      "INTEGER NOT NULL,"
      "total_points       INTEGER NOT NULL,last_analyzed      TIMESTAMP NOT NULL,  CONSTRAINT "
      "layer_stats_uk  UNIQUE "
      "(layer_id, version_id) USING INDEX %U, CONSTRAINT layer_stats_fk1 FOREIGN KEY (layer_id)   "
      "REFERENCES %U "
      "(layer_id) ON DELETE CASCADE, CONSTRAINT layer_stats_fk2 FOREIGN KEY (version_id)   "
      "REFERENCES %U (version_id) ON "
      "DELETE CASCADE) %U",
      table, db_sys_tab_clause(config, SYS_TAB_B_INDEX_USER, kSysClauseN2), layers, versions,
      db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kSysClauseN1));
  return S_create_beside_table(conn, sql, table);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Passes version_id as the column to look for, where the archives check passes "*". The result of
// db_table_exists is returned unchanged.
extern "C" int DB_instance_layer_stats_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  SE_WCHAR table[80];
  db_make_layer_stats_table_name(conn, table);
  return db_table_exists(conn, "version_id", table);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
