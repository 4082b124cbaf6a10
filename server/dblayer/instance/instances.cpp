// The instances of one database: the INSTANCES table of the master schema
// QEL (probe, create, scan, register and unregister through the
// instances_util package, counts and name checks), the user check of a
// session against an instance, the live-connection count, and the
// administrative checks and the session termination for a connection of
// this instance. Deleting a whole instance is instance_delete.cpp's.
// Instance names reach SQL only as bound values or as the schema
// owner, which the open accepted as an identifier.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_memory.h"
#include "qel_status.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {

// Tied to the fixed offsets in S_rows and to the size of the row buffer; changing one means
// changing them all.
constexpr int kScanRows = 100;
// Width in bytes of one name cell, char16_t[32], and so the step between names in an array fetch.
constexpr int kNameBytes = 64;
// Oracle errors that mean the session or the server is gone, as opposed to a statement that
// failed. DB_instance_test_server turns them into SE_CONNECTION_LOST.
constexpr int kConnectionLostCodes[] = {DB_ORA_SESSION_KILLED,       DB_ORA_NOT_LOGGED_ON,
                                        DB_ORA_SHUTDOWN_IN_PROGRESS, DB_ORA_INSTANCE_TERMINATED,
                                        DB_ORA_END_OF_CHANNEL,       DB_ORA_NOT_CONNECTED,
                                        DB_ORA_UNKNOWN_SERVICE};
const char16_t kMaster[] = u"QEL";

// The scan's row buffer: 100 rows of each column, one after the other.
struct ScanRows {
  // The pointers own nothing. They point into the scan's row buffer and are stale once
  // S_close_scan has freed it.
  int32_t *ids;
  char16_t (*names)[32];
  unsigned char (*dates)[7];
  int32_t *statuses;
};

// Splits the buffer by column for 100 rows: ids take 100 * 4 = 400 bytes, names 100 * 64 = 6400,
// dates 100 * 7 = 700. So names start at 400, dates at 6800 and statuses at 7500, which is still a
// multiple of 4, and the last status ends at 7900.
ScanRows S_rows(void *buffer) {
  char *b = static_cast<char *>(buffer);
  return {reinterpret_cast<int32_t *>(b), reinterpret_cast<char16_t(*)[32]>(b + 400),
          reinterpret_cast<unsigned char(*)[7]>(b + 400 + 6400),
          reinterpret_cast<int32_t *>(b + 400 + 6400 + 700)};
}

bool S_is_master(const SE_WCHAR *name) { return SES_wstrcasecmp(name, kMaster) == 0; }

// Releases the statement and the buffer but keeps the holder, which the connection uses again for
// its next scan. It also serves a start that failed before open was set.
void S_close_scan(DB_InstanceScanHolder *scan) {
  db_sda_free(&scan->sda);
  SES_buffer_free(scan->row_buffer, DB_INSTANCE_SCAN_BUFFER_BYTES);
  scan->row_buffer = nullptr;
  scan->open = 0;
}

// The next batch of up to 100 rows; 0 or -51 (the scan closed).
int S_fetch_batch(DB_ConnectionRecord *conn, DB_InstanceScanHolder *scan) {
  memset(scan->row_buffer, 0, DB_INSTANCE_SCAN_BUFFER_BYTES);
  // rows_processed counts from the start of the scan, so the size of this batch is the difference.
  // With 250 instances the counter goes 100, 200, 250 and the batches hold 100, 100 and 50 rows.
  int32_t before = scan->sda.rows_processed;
  int rc = db_sda_fetch(&scan->sda, kScanRows);
  // No-data is not a failure: a last, partly filled batch comes with that code and its rows still
  // have to be delivered.
  if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED) {
    dberr(conn, db_sda_oci_error(&scan->sda));
    S_close_scan(scan);
    return SE_DB_IO_ERROR;
  }
  // With exactly 100 instances the first fetch fills the batch without reporting the end. The next
  // one brings 0 rows and sets at_end, and S_deliver then finishes.
  scan->at_end = rc == DB_ORA_NO_DATA;
  scan->rows_left = scan->sda.rows_processed - before;
  scan->next_row = 0;
  scan->rows_fetched = scan->sda.rows_processed;
  return SE_SUCCESS;
}

// The positions follow the select list in S_start_scan and must change with it. The addresses are
// written again at each fetch, so the buffer has to stay in place until the scan is closed.
int S_define_scan(DB_SDA_DEF *sda, const ScanRows &r) {
  int rc = db_sda_define_by_pos(sda, 1, r.ids, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, r.names, kNameBytes, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 3, r.dates, 7, SQLT_DAT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 4, r.statuses, 4, SQLT_INT, nullptr, nullptr, nullptr);
  return rc;
}

int S_start_scan(DB_ConnectionRecord *conn, DB_InstanceScanHolder *scan, const SE_WCHAR *where) {
  // A connection has one scan holder, so starting a scan drops the one still open, along with its
  // undelivered rows.
  if (scan->open) S_close_scan(scan);
  std::u16string condition;
  // The host's condition is turned into SQL before anything is allocated, so a refused condition
  // needs no cleanup. The query uses this result and not the host's text.
  if (int rc = where && where[0] ? db_condition_sql(where, &condition) : SE_SUCCESS;
      rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  scan->row_buffer = SES_buffer_alloc(DB_INSTANCE_SCAN_BUFFER_BYTES);
  if (!scan->row_buffer) return SE_OUT_OF_MEMORY;
  // The subselect leaves out instances whose name is not among the database users this session can
  // see.
  std::u16string sql = db_wformat(
      "SELECT instance_id,UPPER(instance_name),creation_date,status FROM %s.instances WHERE "
      "instance_name in (select "
      "username from all_users)",
      "QEL");
  if (where && where[0]) sql += db_wformat(" AND %U ", condition.c_str());
  sql += u" ORDER BY instance_id";
  db_sda_init(conn, &scan->sda);
  scan->sda.ndfn_cols = 4;
  int rc = db_sda_prepare_stmt(&scan->sda, sql.c_str());
  if (rc == 0) rc = S_define_scan(&scan->sda, S_rows(scan->row_buffer));
  if (rc == 0) rc = db_sda_execute_stmt(&scan->sda, 0, DB_EXEC_PLAIN);
  if (rc != 0) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&scan->sda));
    S_close_scan(scan);
    // Oracle errors are positive and become SE_DB_IO_ERROR, their details being kept in the
    // extended error. Negative codes are already SE statuses and pass through.
    return rc > 0 ? SE_DB_IO_ERROR : rc;
  }
  // Set before the first fetch. If that fetch fails, S_fetch_batch closes the scan and resets the
  // flag.
  scan->open = 1;
  return S_fetch_batch(conn, scan);
}

int S_deliver(DB_ConnectionRecord *conn, DB_InstanceScanHolder *scan, SE_InstanceRecord *out) {
  // Fetches again once the batch is used up, unless the last fetch already reported the end.
  if (scan->rows_left == 0 && !scan->at_end) {
    int rc = S_fetch_batch(conn, scan);
    if (rc != SE_SUCCESS) return rc;
  }
  // Reached with an empty batch at the end of the rows, or at once when nothing matched. The scan
  // closes itself here, so a caller that reads up to SE_FINISHED need not close it.
  if (scan->rows_left == 0) {
    S_close_scan(scan);
    return SE_FINISHED;
  }
  ScanRows r = S_rows(scan->row_buffer);
  // next_row and rows_left move together: in a batch of 50, the first call takes row 0 and leaves
  // 49.
  int i = scan->next_row++;
  scan->rows_left--;
  memset(out, 0, sizeof *out);
  // Copies the three letters and their terminator.
  memcpy(out->marker, "InS", 4);
  out->instance_id = r.ids[i];
  db_wcopy(out->name, 33, r.names[i]);
  // The table has no owner column; an instance is named after the schema that owns it, so the name
  // fills both fields.
  db_wcopy(out->owner, 33, r.names[i]);
  db_wcopy(out->database, 33, u"qel");
  struct tm when {};
  db_dbms_to_qel_date(r.dates[i], &when);
  // mktime takes the database date as local time of this process.
  out->creation_time = mktime(&when);
  out->status = r.statuses[i];
  return SE_SUCCESS;
}

// A PL/SQL call of instances_util: its values.
struct CallValues {
  int32_t *id;
  const SE_WCHAR *name;
  int32_t *status;
};

// Binds just the values the call text has placeholders for: a null name or status means the
// placeholder is absent. The three addresses must stay valid until the block has run.
int S_bind_call(DB_SDA_DEF *sda, void *context) {
  auto *v = static_cast<CallValues *>(context);
  int rc = db_sda_bind_by_name(sda, ":instance_id", v->id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0 && v->name)
    rc =
        db_sda_bind_by_name(sda, ":instance_name", const_cast<SE_WCHAR *>(v->name),
                            static_cast<sb4>(SES_wstrlen(v->name) * 2), SQLT_CHR, nullptr, nullptr);
  if (rc == 0 && v->status)
    rc = db_sda_bind_by_name(sda, ":status", v->status, 4, SQLT_INT, nullptr, nullptr);
  return rc;
}

// Runs one procedure of the package and commits it. call is spliced into the block, so it has to
// be a fixed text whose placeholders match the non-null arguments; member serves the error message
// alone.
int S_call_instances_util(DB_ConnectionRecord *conn, const char *call, const char *member,
                          int32_t *id, const SE_WCHAR *name, int32_t *status) {
  std::string body = std::string("BEGIN /* Korvex plsql */ QEL.instances_util.") + call + ";";
  std::u16string message = db_wformat("Error executing stored procedure %U.instances_util.%s",
                                      conn->schema_owner, member);
  CallValues values{id, name, status};
  return db_package_run(conn, db_package_block(body.c_str(), u"QEL").c_str(), message.c_str(),
                        S_bind_call, &values, name ? 5 : 3, DB_EXEC_COMMIT);
}

// The rows of "<schema>.<table>", or a failure logged with the extended error.
int S_row_count(DB_ConnectionRecord *conn, const std::u16string &table, int32_t *count) {
  // The table name is part of the text, so callers pass a fixed name or an owner already checked
  // as an identifier.
  int rc = S_count_query(conn, u"SELECT COUNT(*) FROM " + table, nullptr, false, count);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "DBMS error code: %d\n%U\n%U\n", conn->xerr.dbms_error,
                     conn->xerr.message, conn->xerr.detail);
  return rc;
}

// Runs per_instance for every instance of a full scan; a failure of the
// scan other than its end sets the extended error with what.
template <typename F>
int S_for_each_instance(DB_ConnectionRecord *conn, const char *what, F per_instance) {
  // Uses the connection's one scan, so per_instance must not start a scan on the same connection:
  // that would close this one. Plain count queries are fine.
  SE_InstanceRecord rec;
  int rc = DB_instance_scan(conn, 1, nullptr, &rec);
  for (; rc == SE_SUCCESS; rc = DB_instance_scan(conn, 2, nullptr, &rec)) {
    int step = per_instance(rec);
    if (step != SE_SUCCESS) {
      // Stopping early leaves the scan open, so it is closed here. The step's own code is
      // returned, and the extended error stays as the step left it.
      DB_instance_scan(conn, 3, nullptr, &rec);
      return step;
    }
  }
  // Running out of rows is the normal end, also when there were no instances at all.
  if (rc == SE_FINISHED) return SE_SUCCESS;
  conn->xerr.status = rc;
  std::u16string message = db_wformat(what, "QEL");
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, message.c_str());
  return rc;
}

int S_registered_in(DB_ConnectionRecord *conn, const SE_WCHAR *schema, const SE_WCHAR *owner,
                    int32_t *count) {
  // A schema name cannot be bound, so it must pass as an identifier before it goes into the text.
  // The owner is a bound value and needs no such check.
  if (!S_is_identifier_part(schema)) return SE_INVALID_PARAM_VALUE;
  return S_count_query(
      conn,
      db_wformat("select count(*) FROM %U.table_registry where owner = upper(:object_name) ",
                 schema),
      owner, true, count);
}

}  // namespace

// Drops the three cached list statements and clears their flags, so a second call does nothing.
// Called after instances are registered or unregistered.
void S_free_instance_lists(DB_ConnectionRecord *conn) {
  for (int i = 0; i < 3; i++)
    S_free_if_prepared(&conn->instance_list_prepared[i], &conn->instance_list_stmts[i]);
}

// ---- INSTANCES table ------------------------------------------------------------------

extern "C" int DB_instance_instances_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = db_table_exists(conn, "time_last_modified", u"QEL.INSTANCES");
  // The probe asks for one column, which tells three cases apart: the table with the column, no
  // table, and a table without the column. In the last case the column is added, so this check can
  // change the database.
  if (rc != SE_ATTR_NOEXIST) return rc;
  return db_execute_ddlsql(conn,
                           u"ALTER TABLE QEL.INSTANCES ADD time_last_modified DATE DEFAULT SYSDATE",
                           1, DB_EXEC_RESET);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_instances_table_create(DB_ConnectionRecord *conn,
                                                  const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // The table name is unqualified, so the table is created in the session's current schema, while
  // the sequence below is named under schema_owner. The two are expected to be the same schema.
  std::u16string sql = db_wformat(
      "CREATE TABLE instances   (instance_id   INTEGER NOT NULL UNIQUE,   instance_name  "
      "NVARCHAR2(32) NOT NULL,   "
      "creation_date DATE NOT NULL, status INTEGER,   time_last_modified DATE DEFAULT SYSDATE, "
      "CONSTRAINT instances_pk "
      "PRIMARY KEY (instance_name)) %U",
      db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kSysClauseT1));
  db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);  // the table may already exist
  // Clears whatever the ignored CREATE TABLE left, so that the sequence step starts with a clean
  // error record.
  DB_instance_clear_xerr(conn);
  // MAXVALUE 2147483647 keeps the ids within the int32_t they are read into, and NOCYCLE keeps
  // them from being given out twice.
  int rc = db_execute_ddlsql(
      conn,
      db_wformat(
          "CREATE SEQUENCE %U.%s INCREMENT BY 1 START WITH 1 MAXVALUE 2147483647 NOCYCLE NOCACHE",
          conn->schema_owner, "INSTANCE_ID_GENERATOR")
          .c_str(),
      0, DB_EXEC_RESET);
  // An existing sequence is kept with its current value, which lets this function be run again
  // without reusing ids.
  if (rc != SE_SUCCESS && rc != DB_ORA_NAME_IN_USE) return rc;
  DB_instance_clear_xerr(conn);
  // Every instance takes its id from the master schema's sequence.
  rc = db_execute_ddlsql(
      conn,
      db_wformat("GRANT SELECT ON %U.%s TO PUBLIC", conn->schema_owner, "INSTANCE_ID_GENERATOR")
          .c_str(),
      1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) return rc;
  return db_execute_ddlsql(conn, u"GRANT SELECT, UPDATE ,INSERT, DELETE ON instances TO PUBLIC", 1,
                           DB_EXEC_COMMIT);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_set_schema_name(DB_ConnectionRecord *conn, const SE_WCHAR *name) try {
  if (!conn) return SE_INVALID_POINTER;
  // A null or empty name selects the master schema. At most 32 units and the terminator are kept.
  db_wcopy(conn->schema_owner, 33, name && name[0] ? name : kMaster);
  // Oracle stores unquoted names in upper case, and several queries compare this name as a value,
  // without UPPER.
  UPPERCASE(conn, conn->schema_owner, 32);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_schema_name(DB_ConnectionRecord *conn, SE_WCHAR *name) try {
  if (!conn || !name) return SE_INVALID_POINTER;
  db_wcopy(name, 34, conn->schema_owner);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Operation 1 starts a scan and delivers its first row, 3 closes it, and other values deliver the
// next row. Closing without an open scan is a success, while asking for a next row then gives
// SE_NO_SCAN_OPEN.
extern "C" int DB_instance_scan(DB_ConnectionRecord *conn, int32_t operation, const SE_WCHAR *where,
                                SE_InstanceRecord *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  if (!conn->instance_scan) {
    // Made at first use and kept on the connection. Zeroed memory means no scan is open.
    conn->instance_scan =
        static_cast<DB_InstanceScanHolder *>(calloc(1, sizeof(DB_InstanceScanHolder)));
    if (!conn->instance_scan) return SE_OUT_OF_MEMORY;
  }
  DB_InstanceScanHolder *scan = conn->instance_scan;
  if (operation == 3) {
    if (scan->open) S_close_scan(scan);
    return SE_SUCCESS;
  }
  if (operation == 1) {
    int rc = S_start_scan(conn, scan, where);
    if (rc != SE_SUCCESS) return rc;
  } else if (!scan->open) {
    return SE_NO_SCAN_OPEN;
  }
  return S_deliver(conn, scan, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// SE_SUCCESS means the name is still free; SE_INSTANCE_EXISTS means it is taken. The comparison
// ignores case.
extern "C" int DB_check_user_schema(DB_ConnectionRecord *conn, const SE_WCHAR *name) try {
  if (!conn || !name) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  int32_t count = 0;
  int rc = S_count_query(
      conn, u"SELECT COUNT(*) FROM  QEL.instances WHERE UPPER(INSTANCE_NAME)=UPPER(:object_name)",
      name, false, &count);
  if (rc != SE_SUCCESS) return rc;
  return count > 0 ? SE_INSTANCE_EXISTS : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The registered tables of the schema that are not the repository's own.
extern "C" int db_instance_user_table_count(DB_ConnectionRecord *conn, int32_t *count) try {
  if (!conn) return SE_INVALID_POINTER;
  // TABLE_REGISTRY is read in the connection's own schema, and the names in the list must be in
  // upper case to match.
  std::u16string sql = db_wformat(
      "SELECT COUNT(*) FROM %U.TABLE_REGISTRY WHERE NOT TABLE_NAME IN ( "
      "'GCDRULES','ROZ_ANNOSYMBOLS','ROZ_ATTRRULES','ROZ_CODEDDOMAINS',  "
      "'ROZ_DEFAULTVALUES','ROZ_DOMAINS','ROZ_EDGECONNRULES','ROZ_EXTENSIONDATASETS',  "
      "'ROZ_EXTENSIONS','ROZ_FEATURECLASSES','ROZ_FEATUREDATASET','ROZ_FIELDINFO',  "
      "'ROZ_GEOMNETWORKS','ROZ_HISTORICALMARKERS','ROZ_JNCONNRULES','ROZ_NETCLASSES',  "
      "'ROZ_NETWEIGHTASOCS','ROZ_NETWEIGHTS','ROZ_NETWORKS','ROZ_OBJECTCLASSES',  "
      "'ROZ_RANGEDOMAINS','ROZ_RASTERCATALOGS','ROZ_RELCLASSES','ROZ_RELEASE',  "
      "'ROZ_RELRULES','ROZ_REPLICADATASETS','ROZ_REPLICALOG','ROZ_REPLICAS',  "
      "'ROZ_REPLICASEX','ROZ_SPATIALRULES','ROZ_STRINGDOMAINS','ROZ_SUBTYPES',  "
      "'ROZ_TABLES_LAST_MODIFIED','ROZ_TOOLBOXES','ROZ_TOPOCLASSES',  "
      "'ROZ_TOPOLOGIES','ROZ_TOPORULES','ROZ_USERMETADATA','ROZ_VALIDRULES', "
      "'ROZ_ITEMS','ROZ_ITEMTYPES','ROZ_ITEMRELATIONSHIPS','ROZ_ITEMRELATIONSHIPTYPES')",
      conn->schema_owner);
  return S_count_query(conn, sql, nullptr, false, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Takes the instance's row out of QEL.INSTANCES (the name bound) and commits.
extern "C" int db_instance_unregister(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  std::u16string sql = db_wformat("DELETE FROM %U.INSTANCES WHERE INSTANCE_NAME = :object_name",
                                  DEFAULT_ADMIN_USER_W);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":object_name", conn->schema_owner,
                             static_cast<sb4>((SES_wstrlen(conn->schema_owner) + 1) * 2), SQLT_STR,
                             nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc != 0) return rc > 0 ? SE_DB_IO_ERROR : rc;
  // The delete ran without a commit, so nothing is final until this succeeds.
  rc = db_commit_ddlsql(conn);
  S_free_instance_lists(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Adds up the tables the connection's schema has registered in other instances. The sum is added
// to *count, so the caller sets it to 0 first.
extern "C" int DB_instance_hasregdata_inother_instances(DB_ConnectionRecord *conn,
                                                        int32_t *count) try {
  if (!conn || !count) return SE_INVALID_POINTER;
  return S_for_each_instance(conn, "Error in counting table registry entries for %s instance",
                             [&](const SE_InstanceRecord &r) {
                               // The schema's own registry is left out, as its tables are expected
                               // there.
                               if (SES_wstrcasecmp(r.owner, conn->schema_owner) == 0)
                                 return SE_SUCCESS;
                               int32_t n = 0;
                               int rc = S_registered_in(conn, r.owner, conn->schema_owner, &n);
                               *count += n;
                               return rc;
                             });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_instances_def_insert(DB_ConnectionRecord *conn, void *) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // A schema with tables registered in another instance may not become an instance itself. This
  // runs before an id is drawn, so a refusal uses up no sequence value. The master schema is
  // exempt.
  if (!S_is_master(conn->schema_owner)) {
    int32_t elsewhere = 0;
    int rc = DB_instance_hasregdata_inother_instances(conn, &elsewhere);
    if (rc != SE_SUCCESS) return rc;
    if (elsewhere > 0) return SE_OWNER_HAS_OTHER_TABLES;
  }
  // The master instance keeps id 0. Others take the next value of the sequence, read through the
  // count query because it too returns a single number.
  int32_t id = 0;
  if (!S_is_master(conn->schema_owner) &&
      S_count_query(conn, u"SELECT QEL.INSTANCE_ID_GENERATOR.NEXTVAL FROM dual", nullptr, false,
                    &id) != SE_SUCCESS)
    return SE_FAILURE;
  int32_t status = 1;
  int rc = S_call_instances_util(conn, "insert_instances (:instance_id,:instance_name,:status)",
                                 "insert_instances", &id, conn->schema_owner, &status);
  if (rc == SE_SUCCESS) S_free_instance_lists(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The text has one placeholder, so name and status are null and S_bind_call skips them.
extern "C" int DB_sp_instances_def_delete(DB_ConnectionRecord *conn, int32_t instance_id) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  int rc = S_call_instances_util(conn, "delete_instances(:instance_id)", "delete_instances",
                                 &instance_id, nullptr, nullptr);
  if (rc == SE_SUCCESS) S_free_instance_lists(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_instances_count(DB_ConnectionRecord *conn, int32_t *count) try {
  if (!conn || !count) return SE_INVALID_POINTER;
  *count = 0;
  // Counts the rows of the table itself, so it can exceed what a scan delivers, since the scan
  // drops names without a visible database user.
  return S_row_count(conn, db_wformat("%s.INSTANCES", "QEL"), count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_instance_get_instance_name_list(DB_ConnectionRecord *conn, int32_t *count,
                                                  SE_WCHAR ***list) try {
  if (!conn || !count || !list) return SE_INVALID_POINTER;
  *count = 0;
  *list = nullptr;
  // The copies are gathered here first because the number of instances is known only when the scan
  // ends.
  std::vector<SE_WCHAR *> names;
  int rc = S_for_each_instance(
      conn, "Error in listing the %s instances", [&](const SE_InstanceRecord &r) {
        SE_WCHAR *copy = static_cast<SE_WCHAR *>(calloc(33, sizeof(SE_WCHAR)));
        if (!copy) return SE_OUT_OF_MEMORY;
        db_wcopy(copy, 33, r.name);
        names.push_back(copy);
        return SE_SUCCESS;
      });
  // With no instances the call succeeds with a null list and a count of 0.
  if (rc == SE_SUCCESS && !names.empty()) {
    *list = static_cast<SE_WCHAR **>(calloc(names.size(), sizeof(SE_WCHAR *)));
    if (!*list) rc = SE_OUT_OF_MEMORY;
  }
  if (rc != SE_SUCCESS) {
    // On failure the copies are released here, and the caller sees the 0 and null set at the
    // start.
    for (SE_WCHAR *n : names) free(n);
    return rc;
  }
  // The caller now owns the array and the names in it; they come from calloc one by one, so each
  // needs its own free.
  for (SE_WCHAR *n : names) (*list)[(*count)++] = n;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Answers 1 or 0 and not a status: a null connection and a failed scan also give 0. It uses the
// connection's one scan, so a scan the host had open is closed.
extern "C" int DB_instance_instancename_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return 0;
  SE_InstanceRecord rec;
  std::u16string where = db_wformat(" INSTANCE_NAME='%U' ", conn->schema_owner);
  int rc = DB_instance_scan(conn, 1, where.c_str(), &rec);
  // Finding a row leaves the scan open, so it is closed whatever the result; rc already holds the
  // answer.
  DB_instance_scan(conn, 3, nullptr, &rec);
  return rc == SE_SUCCESS ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_dependent_instances_exist(DB_ConnectionRecord *conn) try {
  if (!conn) return 0;
  SE_InstanceRecord rec;
  // One row is enough: the first instance with another name settles the answer.
  std::u16string where = db_wformat(" INSTANCE_NAME != '%U' ", conn->schema_owner);
  int rc = DB_instance_scan(conn, 1, where.c_str(), &rec);
  DB_instance_scan(conn, 3, nullptr, &rec);
  return rc == SE_SUCCESS ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Decides whether the session's user may work in the connection's schema. A user without an
// instance is admitted to the master schema, but needs at least one registered table in another
// schema. A user with an instance needs a registered table in either case, unless the schema is
// the user's own.
extern "C" int db_instance_check_user(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  const SE_WCHAR *user = conn->user_name;
  const SE_WCHAR *schema = conn->schema_owner;
  if (SES_wstrcasecmp(user, schema) == 0) return SE_SUCCESS;
  bool owns_instance = false;
  int refusal = SE_SUCCESS;
  int rc = S_for_each_instance(
      conn, "Error in checking the user against the %s instances", [&](const SE_InstanceRecord &r) {
        if (SES_wstrcasecmp(r.name, user) != 0) return SE_SUCCESS;
        // The master user does not count as an instance owner, so in another schema it falls
        // through to the table check after the loop.
        if (!S_is_master(r.name)) owns_instance = true;
        int32_t n = 0;
        int step = S_registered_in(conn, schema, user, &n);
        if (step != SE_SUCCESS) return step;
        // For example, user A owns instance A and connects to QEL: with 0 tables registered there
        // the result is SE_INSTANCE_NOT_ALLOWED, with 2 it is admitted. Returning the refusal also
        // stops the scan.
        if (n == 0 && owns_instance)
          refusal = S_is_master(schema) ? SE_INSTANCE_NOT_ALLOWED : SE_INSTANCE_USER_NOT_ALLOWED;
        return refusal;
      });
  if (rc != SE_SUCCESS) return rc;
  // An owner who gets here has passed the check inside the loop.
  if (owns_instance || S_is_master(schema)) return SE_SUCCESS;
  int32_t n = 0;
  rc = S_registered_in(conn, schema, user, &n);
  // A failed count must not be read as no tables, so it is returned before n is looked at.
  if (rc != SE_SUCCESS) return rc;
  return n == 0 ? SE_INSTANCE_USER_NOT_ALLOWED : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_has_connections(DB_ConnectionRecord *conn, int32_t *count) try {
  if (!conn || !count) return SE_INVALID_POINTER;
  *count = 0;
  return S_for_each_instance(conn, "Error in counting connection entries for %s instance",
                             [&](const SE_InstanceRecord &r) {
                               // The owner becomes part of the table name, so one that is not an
                               // identifier is skipped and adds nothing to the sum.
                               if (!S_is_identifier_part(r.owner)) return SE_SUCCESS;
                               int32_t n = 0;
                               int rc = S_row_count(
                                   conn, db_wformat("%U.%s", r.owner, "PROCESS_INFORMATION"), &n);
                               *count += n;
                               return rc;
                             });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Number collection type, properties, fixed answers ---------------------------

extern "C" int DB_instance_system_multiset_create(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  // The type is created in the session's current schema but granted under schema_owner, so this
  // works when the two are the same.
  int rc = db_execute_ddlsql(
      conn, db_wformat("create or replace type %s is table of number", "QELNUMTAB").c_str(), 0,
      DB_EXEC_RESET);
  if (rc == SE_SUCCESS)
    rc = db_execute_ddlsql(
        conn,
        db_wformat("grant execute on %U.%s TO PUBLIC", conn->schema_owner, "QELNUMTAB").c_str(), 0,
        DB_EXEC_COMMIT);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Checks by asking for the type's descriptor, which is released at once. Only a missing object
// becomes SE_TYPE_NOT_INSTALLED, so other failures are not mistaken for a missing type.
extern "C" int DB_instance_system_multiset_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  OCIType *tdo = nullptr;
  std::u16string name = db_wformat("%U.%s", conn->schema_owner, "QELNUMTAB");
  int rc = db_oci_get_tdo(conn, name.c_str(), &tdo);
  if (rc == SE_SUCCESS) {
    db_oci_free_object(conn, tdo);
    return SE_SUCCESS;
  }
  return rc == DB_ORA_NO_OBJECT ? SE_TYPE_NOT_INSTALLED : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" DB_ConnectionRecord *DB_instance_set_property(DB_ConnectionRecord *conn,
                                                         const SE_WCHAR *name,
                                                         const SE_WCHAR *value) try {
  // Returns the connection it was given, also for a name it does not know, so the result does not
  // tell whether a property was set. Both names below drive the same flag, and a value other than
  // TRUE, null included, turns it off.
  if (!conn || !name) return conn;
  if (SES_wstrcasecmp(name, u"SE_UNICODE_STRING_TYPE_ONLY") == 0 ||
      SES_wstrcasecmp(name, u"SE_GENERIC_DDL_STRING_TYPE") == 0)
    conn->host_block.string_type_only = value && SES_wstrcasecmp(value, u"TRUE") == 0 ? 1 : 0;
  return conn;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

// A fixed answer: the database is not asked and the connection may be null. The functions that
// follow, up to DB_instance_is_isolation_allowed, work the same way.
extern "C" int DB_instance_layer_stats_table_upgrade(DB_ConnectionRecord *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_roz_tab_schema_upgrade(DB_ConnectionRecord *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_geocol_view_create(DB_ConnectionRecord *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_is_read_only(DB_ConnectionRecord *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
// The output argument is left untouched, so the caller must look at the status before reading it.
extern "C" int DB_instance_get_current_isolation_level(DB_ConnectionRecord *, int32_t *) try {
  return SE_NOT_SUPPORTED_FOR_OBJECT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_set_isolation_level(DB_ConnectionRecord *, int32_t) try {
  return SE_NOT_SUPPORTED_FOR_OBJECT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_is_isolation_allowed(DB_ConnectionRecord *, int32_t) try {
  return SE_NOT_SUPPORTED_FOR_OBJECT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_test_server(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  conn->dbms_time_offset = 0x7fffffff;
  time_t now = 0;
  // Asks for the database time as a probe of the connection; the time itself is not used.
  int rc = DB_dbms_current_time(conn, &now);
  // Success and failures other than an I/O error are passed on as they are. An I/O error alone is
  // looked into further.
  if (rc != SE_DB_IO_ERROR) return rc;
  // Relies on the failed call having put the Oracle code in the extended error. Codes outside the
  // list are logged and stay an I/O error.
  for (int code : kConnectionLostCodes)
    if (conn->xerr.dbms_error == code) return SE_CONNECTION_LOST;
  SES_print_qelerr(db_conn_log(conn), 0, "Error in testing server status(%d)\n",
                   conn->xerr.dbms_error);
  SES_print_qelerr(db_conn_log(conn), 0, "Error: << %U >>\n", conn->xerr.message);
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
