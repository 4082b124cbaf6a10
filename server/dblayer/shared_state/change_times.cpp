// Change times of the repository instances in one database: stamping an
// instance changed in QEL's INSTANCES (the stored time always moves
// forward), and the refresh that reloads the registry of every other
// instance whose time moved since this connection last looked. The table
// change times of a server record (the five watched tables) are read at
// most once per interval and stamped, as is the moment of an archive
// operation; a lineage's time, which tells whether the DEFAULT version may
// have moved, is read at most once a second.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "qel_date.h"
#include "qel_env.h"
#include "shared_state_internal.h"

namespace {
// One fetch asks for this many rows, and the arrays of S_TimeRows are sized by it, so both must
// change together.
constexpr int kRows = 100;

// Turns a seven-byte Oracle DATE into seconds, read as local time. It mirrors S_date: a DATE
// carries no zone, so both directions must use the same local zone or a stamp would read back
// shifted.
int64_t S_seconds(const unsigned char *date) {
  struct tm when {};
  db_dbms_to_qel_date(date, &when);
  // The DATE has no daylight-saving flag, so mktime is told to work it out from the zone rules. A
  // 0 here would mean standard time and shift summer times by an hour.
  when.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&when));
}

// Seconds as an Oracle DATE, read as local time.
void S_date(int64_t when, unsigned char *date) {
  time_t t = static_cast<time_t>(when);
  struct tm local {};
  SES_localtime(&t, &local);
  db_qel_date_to_dbms(&local, date);
}

// The instance's entry of the connection's list; a new one at the head when
// there is none (null when memory fails).
DB_InstanceTlmRecord *S_entry(DB_ConnectionRecord *conn, const SE_WCHAR *name, bool *fresh) {
  // The match ignores case, so a name that differs only in case shares one entry and one stored
  // time.
  for (DB_InstanceTlmRecord *r = conn->instance_tlm_list; r; r = r->next)
    if (SES_wstrcasecmp(r->instance_name, name) == 0) return r;
  // The zeroed record has time 0, which is no stored time; fresh tells the caller so.
  auto *r = static_cast<DB_InstanceTlmRecord *>(calloc(1, sizeof(DB_InstanceTlmRecord)));
  if (!r) return nullptr;
  SES_wstrncpy(r->instance_name, name, 32);
  r->next = conn->instance_tlm_list;
  conn->instance_tlm_list = r;
  *fresh = true;
  return r;
}

// One batch of the refresh query, column by column: index i in all four arrays belongs to the same
// row. It lives in the slot's bind buffer, whose addresses are given to the statement once, so it
// must stay in place while the statement is prepared.
struct S_TimeRows {
  SE_WCHAR names[kRows][32];
  unsigned char dates[kRows][7];
  sb2 name_ind[kRows];
  sb2 date_ind[kRows];
};

// Compares each fetched row with the connection's entry and reloads the registry where they
// differ. The first failure ends the batch; entries already handled keep their new times, so the
// next refresh skips them unless they move again.
int S_apply_rows(DB_ConnectionRecord *conn, const S_TimeRows &rows, int n) {
  for (int i = 0; i < n; i++) {
    // An indicator of -1 is Oracle's mark for NULL, and then the array element holds no usable
    // value.
    if (rows.name_ind[i] == -1 || rows.date_ind[i] == -1) continue;
    bool fresh = false;
    DB_InstanceTlmRecord *e = S_entry(conn, rows.names[i], &fresh);
    if (!e) return SE_OUT_OF_MEMORY;
    int64_t t = S_seconds(rows.dates[i]);
    // The test is for a difference, not for a later time. With 1000 held, a row of 1000 is skipped
    // while 1001 or 999 reloads; an instance seen for the first time is loaded whatever its time.
    if (!fresh && e->time_last_modified == t) continue;
    int rc = DB_instance_registry_load(conn, e->instance_name);
    if (rc != SE_SUCCESS) return rc;
    // Stored only after the load has succeeded. A new entry whose load failed stays in the list
    // with time 0, differs from the row's real time at the next refresh and is tried again.
    e->time_last_modified = t;
  }
  return SE_SUCCESS;
}

}  // namespace

// Runs one PL/SQL block that locks the instance's row with FOR UPDATE, so two sessions stamping
// the same instance take turns and each moves the time on. With 12:00:05 stored, a given 12:00:03
// or 12:00:05 stores 12:00:06, and 12:00:09 is stored as given. For a name with no row the UPDATE
// matches nothing and the block still reports success.
extern "C" int DBS_instance_time_last_modified_set(DB_ConnectionRecord *conn,
                                                   const SE_WCHAR *schema, int64_t when) try {
  if (!conn || !schema) return SE_INVALID_POINTER;
  unsigned char date[7] = {0};
  S_date(when, date);
  // Its own transaction, committed at once: the caller's work stays open.
  // The stored time moves forward: the given time when later (or when none
  // is stored yet), else one second past the stored one.
  const SE_WCHAR *sql = S_sql(
      conn,
      "DECLARE PRAGMA AUTONOMOUS_TRANSACTION; CURSOR check_tlm_cursor (check_schema_name  IN  "
      "NVARCHAR2) IS SELECT time_last_modified FROM   %s.instances WHERE  instance_name = "
      "check_schema_name FOR UPDATE; passed_time_last_modified  DATE := :time_last_modified; "
      "found_time_last_modified   DATE; new_time_last_modified     DATE; passed_schema_name     "
      "    NVARCHAR2(30) := :schema_name; a_second                   NUMBER := 1/(24 * 60 * 60); "
      "BEGIN /* Korvex plsql */ OPEN check_tlm_cursor (passed_schema_name); FETCH "
      "check_tlm_cursor INTO found_time_last_modified; CLOSE check_tlm_cursor;IF "
      "found_time_last_modified IS NULL OR passed_time_last_modified > found_time_last_modified "
      "THEN new_time_last_modified := passed_time_last_modified; ELSE new_time_last_modified := "
      "found_time_last_modified + a_second; END IF; UPDATE %s.instances SET    time_last_modified "
      "= new_time_last_modified WHERE  instance_name = passed_schema_name; COMMIT; :sql_code := "
      "%s.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
      "SQLERRM; ROLLBACK; END;",
      "QEL", "QEL", "QEL");
  SE_WCHAR message[256];
  SES_wsnprintf(message, 256, "Error executing PL/SQL block to set time last modified for %U.",
                schema);
  // The place of a value within a bind's braces tells its kind: third is text, fourth a 64-bit
  // number, sixth a DATE. The block's :sql_code and :error_string are not in this list, which
  // holds the inputs only.
  return S_package_call(conn, &conn->instance_tlm_check_slot, sql,
                        {{":time_last_modified", nullptr, nullptr, nullptr, nullptr, date},
                         {":schema_name", nullptr, schema}},
                        message, DB_EXEC_PLAIN, true);
} catch (...) {
  // The handler covers the whole function body, so a C++ exception becomes a status instead of
  // passing through the C interface.
  return db_entry_failed(__func__, SE_FAILURE);
}

// Reads the time of each instance except the connection's own, in batches, and hands each batch to
// S_apply_rows. A status from a registry load is returned as it is and leaves the later rows for
// the next call.
extern "C" int DBS_instance_time_last_modified_refresh(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  // Kept prepared on the connection, its rows in the slot's record.
  DB_ConnectionCursor *slot = &conn->instance_tlm_get_slot;
  // Must be taken before the prepare, which changes the state it looks at. Binds and defines stay
  // with a prepared statement, so they are made only when it is new.
  bool fresh = !slot->prepared;
  int rc = db_cache_slot_prepare(conn, slot, sizeof(S_TimeRows),
                                 S_sql(conn,
                                       "SELECT instance_name,time_last_modified FROM   "
                                       "%s.instances WHERE instance_name <> :owner",
                                       "QEL"),
                                 2, 1);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF &sda = slot->sda;
  auto *rows = static_cast<S_TimeRows *>(slot->bind_buffer);
  if (fresh) {
    // The length is in bytes, two for each UTF-16 unit: a five-letter owner gives 10. The bind
    // points into the connection record, not at a copy.
    rc = db_sda_bind_by_name(&sda, ":owner", conn->schema_owner,
                             static_cast<sb4>(SES_wstrlen(conn->schema_owner) * 2), SQLT_CHR,
                             nullptr, nullptr);
    if (rc == 0)
      rc = db_sda_define_array_by_pos(&sda, 1, rows->names, sizeof rows->names[0], SQLT_STR,
                                      rows->name_ind, nullptr, sizeof rows->names[0], nullptr);
    if (rc == 0)
      rc = db_sda_define_array_by_pos(&sda, 2, rows->dates, 7, SQLT_DAT, rows->date_ind, nullptr, 7,
                                      nullptr);
  }
  // Zero iterations run the query without fetching; the rows come from the fetches below.
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  int fetched = 0;
  while (rc == 0) {
    rc = db_sda_fetch(&sda, kRows);
    // rows_processed is a running total over the fetches, so the batch size is the difference. For
    // 250 rows the totals are 100, 200 and 250, giving batches of 100, 100 and 50.
    int n = sda.rows_processed - fetched;
    fetched = sda.rows_processed;
    // The end-of-data code can arrive together with a last, partly filled batch, so it must not
    // break here: those rows are still applied, and then the loop condition ends the loop.
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    int applied = S_apply_rows(conn, *rows, n);
    // A registry that does not load is not the statement's failure: it
    // stays prepared.
    if (applied != SE_SUCCESS) return applied;
  }
  if (rc == DB_ORA_NO_DATA) {
    db_cache_check_max_cursors(conn, &slot);
    return SE_SUCCESS;
  }
  // A negative rc is the layer's own status, with Oracle's code kept in the sda; a positive one is
  // the Oracle code itself. It is read before the slot is forgotten, because the sda belongs to
  // the slot.
  int ora = rc < 0 ? sda.ora_status : rc;
  // A missing INSTANCES table is not recorded as an error; the caller learns of it from
  // SE_TABLE_NOEXIST.
  if (rc > 0 && rc != DB_ORA_NO_TABLE) dberr(conn, db_sda_oci_error(&sda));
  // After a failure the statement is prepared again by the next call.
  db_cache_slot_forget(conn, slot);
  if (ora == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  return rc < 0 ? rc : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Change times of the repository tables ------------------------------------------

namespace {

// The position in this list is the member number used by S_member and by the SM_ getters. The
// query text in DBS_table_time_last_modified_get also takes exactly five names, so an addition has
// to be made in all of these places.
const char *const kWatched[] = {"LAYERS", "TABLE_REGISTRY", "QEL_XML_COLUMNS", "RASTER_COLUMNS",
                                "QEL_ARCHIVES"};

// Maps a kWatched position to its field in the same order, 1 being TABLE_REGISTRY and
// registrations. The index is not checked and must be 0 to 4.
int32_t *S_member(SM_TableTimes *t, int i) {
  int32_t *members[] = {&t->layers, &t->registrations, &t->xml_columns, &t->raster_columns,
                        &t->archives};
  return members[i];
}

// Frees the caches whose table moved between before and the record's times.
void S_clear_moved_caches(SM_ServerRecord *rec, const SM_TableTimes &before) {
  // Any difference counts, in either direction. Only these two tables have a cache to empty here.
  if (before.registrations != rec->tlm.registrations) S_registration_cache_empty(rec);
  if (before.archives != rec->tlm.archives) S_archive_cache_empty(rec);
}

// One of the five times, read again when the interval has passed.
uint32_t S_read_time(SM_ServerRecord *rec, int member) {
  if (!rec) return 0;
  // Without a repository there is no table time to read, so the layer time is a counter that grows
  // at each call, and a caller comparing times sees a change every time.
  if (member == 0 && !rec->conn->repository_present)
    return static_cast<uint32_t>(++rec->tlm.layers);
  time_t now = time(nullptr);
  // With this variable set nothing is stamped or read; the present time is returned, so held data
  // looks out of date as soon as the second changes.
  if (SES_getenv("QELNOFLAGGING")) return static_cast<uint32_t>(now);
  // The copy must be taken before the read, which overwrites the record's times; the comparison
  // afterwards depends on it.
  SM_TableTimes before = rec->tlm;
  // Three switches can stop the reading: the bypass, SM_disable_tlm_check, and an interval of -1.
  // The times already held are then returned.
  bool checking = !rec->bypass_shared && !rec->tlm_check_disabled && rec->tlm_check_interval != -1;
  // One read fills all five times, so the interval is shared by the five getters. With an interval
  // of 10, a check 5 seconds ago means no read. A last check of 0 makes the difference huge and
  // forces one, and so does a clock set back, because the subtraction is taken as unsigned. After
  // a failed read the check time stays, so the next call tries again.
  if (checking &&
      static_cast<uint32_t>(now - rec->last_tlm_check) >=
          static_cast<uint32_t>(rec->tlm_check_interval) &&
      DBS_table_time_last_modified_get(rec->conn, &rec->tlm) == SE_SUCCESS)
    rec->last_tlm_check = static_cast<int32_t>(now);
  S_clear_moved_caches(rec, before);
  return static_cast<uint32_t>(*S_member(&rec->tlm, member));
}

// Stamps one owner-qualified table with when (the database's time when
// negative); reread: the next reader reads the table times at once.
int S_stamp_name(SM_ServerRecord *rec, const SE_WCHAR *name, bool reread, int64_t when) {
  // The database's clock is used rather than this machine's, so stamps set from different machines
  // can be compared.
  if (when < 0) {
    time_t now = 0;
    int rc = DB_dbms_current_time(rec->conn, &now);
    if (rc != SE_SUCCESS) return rc;
    when = now;
  }
  int rc = DBS_table_time_last_modified_set(rec->conn, name, when);
  if (rc == SE_SUCCESS && reread) rec->last_tlm_check = 0;
  return rc;
}

// Builds the name with the schema owner in front, which DBS_table_time_last_modified_set later
// parses and checks. With flagging off it reports success without touching the database.
int S_stamp(SM_ServerRecord *rec, const char *table, bool reread, int64_t when) {
  if (!rec) return SE_INVALID_POINTER;
  if (SES_getenv("QELNOFLAGGING")) return SE_SUCCESS;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  SES_wsnprintf(name, DB_QUALIFIED_NAME_UNITS, "%U.%s", rec->conn->schema_owner, table);
  return S_stamp_name(rec, name, reread, when);
}

// A table of the repository's admin user, qualified with it.
void S_admin_table(DB_ConnectionRecord *conn, const char *table, SE_WCHAR *out) {
  SE_WCHAR bare[DB_TABLE_NAME_UNITS];
  SES_wsnprintf(bare, DB_TABLE_NAME_UNITS, "%s", table);
  // An empty admin user means the schema owner holds the table.
  DB_table_make_name(nullptr, conn->admin_user[0] ? conn->admin_user : conn->schema_owner, bare,
                     out);
}

}  // namespace

namespace {

// Room for seven rows, while the query can name only five tables. The fetch asks for seven, so it
// normally reaches the end of the data in one call. Names are 32 units of two bytes, the 64 given
// to the define.
struct S_TableTimeRows {
  SE_WCHAR names[7][32];
  unsigned char dates[7][7];
  sb2 name_ind[7], date_ind[7];
};

// A kept read that met an Oracle error: recorded, the statement let go so
// that the next call prepares it again. -51, or the layer's own status.
int S_read_failed(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, int rc) {
  // The error text is read from the slot's sda, so it has to be recorded before the slot is
  // forgotten.
  if (rc > 0) dberr(conn, db_sda_oci_error(&slot->sda));
  db_cache_slot_forget(conn, slot);
  return rc < 0 ? rc : SE_DB_IO_ERROR;
}

}  // namespace

// Reads the watched tables' times in one fetch. The output is reset only after the fetch has
// succeeded: on failure the caller keeps its old times, and on success a watched table with no row
// or a NULL time comes back as 0.
extern "C" int DBS_table_time_last_modified_get(DB_ConnectionRecord *conn,
                                                SM_TableTimes *times) try {
  if (!conn || !times) return SE_INVALID_POINTER;
  // Kept prepared on the connection, its rows in the slot's record. Only
  // the watched tables' rows: the table holds a row for every table any
  // caller stamped, and the one fetch of seven rows would leave a watched
  // one out.
  DB_ConnectionCursor *slot = &conn->table_times_read_slot;
  bool fresh = !slot->prepared;
  int rc = db_cache_slot_prepare(
      conn, slot, sizeof(S_TableTimeRows),
      S_sql(conn,
            "SELECT table_name, time_last_modified FROM   %U.qel_tables_modified WHERE "
            "table_name IN ('%s','%s','%s','%s','%s')",
            conn->schema_owner, kWatched[0], kWatched[1], kWatched[2], kWatched[3], kWatched[4]),
      2, 0);
  if (rc != SE_SUCCESS) return rc;
  auto *rows = static_cast<S_TableTimeRows *>(slot->bind_buffer);
  DB_SDA_DEF &sda = slot->sda;
  if (fresh)
    rc = db_sda_define_array_by_pos(&sda, 1, rows->names, 64, SQLT_STR, rows->name_ind, nullptr, 64,
                                    nullptr);
  if (fresh && rc == 0)
    rc = db_sda_define_array_by_pos(&sda, 2, rows->dates, 7, SQLT_DAT, rows->date_ind, nullptr, 7,
                                    nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 7);
  int n = sda.rows_processed;
  // End of data is the usual result here, as fewer than seven rows are expected; the rows that
  // came with it are counted in n.
  if (rc != 0 && rc != DB_ORA_NO_DATA) return S_read_failed(conn, slot, rc);
  *times = SM_TableTimes{};
  for (int i = 0; i < n && i < 7; i++) {
    if (rows->name_ind[i] == -1 || rows->date_ind[i] == -1) continue;
    // The query has no ORDER BY, so a row is matched to its field by name and not by its position.
    for (int m = 0; m < 5; m++)
      if (SES_wa_strcmp(rows->names[i], kWatched[m]) == 0)
        *S_member(times, m) = static_cast<int32_t>(S_seconds(rows->dates[i]));
  }
  db_cache_check_max_cursors(conn, &slot);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_table_time_last_modified_set(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                                int64_t when) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  DB_table_parse_name(conn, table, database, owner, name);
  // Only tables of a repository admin user may be stamped. Another owner is refused before any SQL
  // runs, which is why callers must pass a name qualified with the right owner.
  if (!DB_instance_user_is_qel_admin(conn, owner)) return SE_TABLE_NOEXIST;
  unsigned char date[7] = {0};
  S_date(when, date);
  const SE_WCHAR *sql = S_package_block(
      conn,
      "DECLARE tlm %U.qel_util.tlm_record_t;BEGIN /* Korvex plsql */ tlm.table_name := "
      ":table_name; "
      "tlm.time_last_modified := :time_last_modified; %U.qel_util.set_table_last_modified(tlm); ",
      conn->schema_owner);
  SE_WCHAR message[256];
  SES_wsnprintf(message, 256, "Error executing PL/SQL block to set time last modified for %U.",
                name);
  // In the caller's transaction: the stamp commits with the caller's work.
  return S_package_call(conn, &conn->table_tlm_check_slot, sql,
                        {{":table_name", nullptr, name},
                         {":time_last_modified", nullptr, nullptr, nullptr, nullptr, date}},
                        message, DB_EXEC_PLAIN, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The number passed is the table's position in kWatched, here and in the four getters that follow.
// The return value has no room for a status, so an exception is reported through db_entry_failed
// and gives 0.
extern "C" uint32_t SM_layer_get_time_last_modified(SM_ServerRecord *rec) try {
  return S_read_time(rec, 0);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" uint32_t SM_registration_time_last_modified(SM_ServerRecord *rec, void *) try {
  return S_read_time(rec, 1);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" uint32_t SM_xml_get_time_last_modified(SM_ServerRecord *rec) try {
  return S_read_time(rec, 2);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" uint32_t SM_rastercolumn_get_time_last_modified(SM_ServerRecord *rec) try {
  return S_read_time(rec, 3);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" uint32_t SM_archive_time_last_modified(SM_ServerRecord *rec) try {
  return S_read_time(rec, 4);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

// The second argument is not used. The -1 asks for the database's present time, and true makes
// this record's next getter read the times again instead of waiting for the interval.
extern "C" int SM_layer_touch(SM_ServerRecord *rec, int32_t) try {
  return S_stamp(rec, "LAYERS", true, -1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_rastercolumn_touch(SM_ServerRecord *rec) try {
  return S_stamp(rec, "RASTER_COLUMNS", true, -1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_xml_touch(SM_ServerRecord *rec) try {
  if (!rec) return SE_INVALID_POINTER;
  // The ranges are dropped before the environment check, so they go even when flagging is off and
  // no stamp is made.
  S_free_list(&rec->xml_id_ranges);
  if (getenv("QELNOFLAGGING")) return SE_SUCCESS;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  S_admin_table(rec->conn, "QEL_XML_COLUMNS", name);
  return S_stamp_name(rec, name, true, -1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_archive_touch(SM_ServerRecord *rec) try {
  if (!rec) return SE_INVALID_POINTER;
  // Emptied here directly, so this record's cache is cleared whether or not the stamp succeeds or
  // flagging is on.
  S_archive_cache_empty(rec);
  if (getenv("QELNOFLAGGING")) return SE_SUCCESS;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_archives_table_name(rec->conn, name);
  return S_stamp_name(rec, name, true, -1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Hands out the database's time and stamps HISTORICAL_ARCHIVES with that same value, so the
// caller's moment and the table's stamp agree. If the stamp fails, now already holds the time, but
// the status is the failure.
extern "C" int db_archive_get_time(DB_ConnectionRecord *conn, time_t *now) try {
  if (!conn || !now) return SE_INVALID_POINTER;
  int rc = DB_dbms_current_time(conn, now);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  S_admin_table(conn, "HISTORICAL_ARCHIVES", name);
  return DBS_table_time_last_modified_set(conn, name, static_cast<int64_t>(*now));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_archive_get_time(SM_ServerRecord *rec, time_t *now) try {
  if (!rec || !now) return SE_INVALID_POINTER;
  // With flagging off, now is left as the caller set it although the result is success, so the
  // caller must give it a value beforehand.
  if (SES_getenv("QELNOFLAGGING")) return SE_SUCCESS;
  int rc = db_archive_get_time(rec->conn, now);
  if (rc == SE_SUCCESS) rec->last_tlm_check = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_states_set_last_modified(SM_ServerRecord *rec, uint32_t when) try {
  // STATES is not one of the watched tables, so there is nothing to read again. The unsigned time
  // widens to a value that is not negative, so the caller's time is used and not the database's.
  return S_stamp(rec, "STATES", false, static_cast<int64_t>(when));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_disable_tlm_check(SM_ServerRecord *rec) try {
  if (!rec) return SE_INVALID_POINTER;
  // Must come before the flag is set: it is the last chance to bring the held times up to date, if
  // the interval has passed. Afterwards the getters answer from those held times.
  SM_registration_time_last_modified(rec, nullptr);
  rec->tlm_check_disabled = 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_enable_tlm_check(SM_ServerRecord *rec) try {
  if (!rec) return SE_INVALID_POINTER;
  // Cleared before the call below, which would otherwise skip the database. The read still happens
  // only if the interval has passed.
  rec->tlm_check_disabled = 0;
  SM_registration_time_last_modified(rec, nullptr);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Change times of lineages --------------------------------------------------------

namespace {

// Bind value and result columns of the lineage query, kept in the slot's buffer: bound goes in,
// key and date come out. The statement holds these addresses, so a later call only has to fill in
// bound.
struct S_LineageTimeRow {
  int64_t bound, key;
  unsigned char date[7];
  sb2 key_ind, date_ind;
};

}  // namespace

// Gives the lineage's own time and the time of the all-lineages row, whose key is -1. Without a
// repository, or when the rows are missing, the results stay at 1 and 0. Asking for -1 itself sets
// both from the one row.
extern "C" int DBS_lineage_time_last_modified_get(DB_ConnectionRecord *conn, int64_t lineage,
                                                  int *time_out, int *all_time) try {
  if (!conn || !time_out || !all_time) return SE_INVALID_POINTER;
  *time_out = 1;
  *all_time = 0;
  if (!conn->repository_present) return SE_SUCCESS;
  // Kept prepared on the connection; the all-lineages row comes back with
  // every lineage.
  DB_ConnectionCursor *slot = &conn->lineage_time_read_slot;
  bool fresh = !slot->prepared;
  int rc = db_cache_slot_prepare(
      conn, slot, sizeof(S_LineageTimeRow),
      S_sql(conn,
            "SELECT lineage_name, time_last_modified FROM %U.%s WHERE lineage_name = "
            ":lineage_name OR lineage_name = %d",
            conn->schema_owner, "LINEAGES_MODIFIED", -1),
      2, 1);
  if (rc != SE_SUCCESS) return rc;
  auto *row = static_cast<S_LineageTimeRow *>(slot->bind_buffer);
  DB_SDA_DEF &sda = slot->sda;
  if (fresh)
    rc = db_sda_bind_by_name(&sda, ":lineage_name", &row->bound, 8, SQLT_INT, nullptr, nullptr);
  if (fresh && rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, &row->key, 8, SQLT_INT, &row->key_ind, nullptr, nullptr);
  if (fresh && rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, row->date, 7, SQLT_DAT, &row->date_ind, nullptr, nullptr);
  // Written at each call, after the prepare has provided the buffer and before the execute reads
  // it.
  row->bound = lineage;
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  while (rc == 0) {
    rc = db_sda_fetch(&sda, 1);
    if (rc != 0) break;
    // A NULL time counts as no row: the default set at the top stays.
    if (row->date_ind == -1) continue;
    int32_t t = static_cast<int32_t>(S_seconds(row->date));
    // For lineage 7 the row with key 7 gives time_out and the row with key -1 gives all_time. They
    // may come in either order, so the key decides.
    if (row->key == lineage) {
      *time_out = t;
      if (lineage == -1) *all_time = t;
    } else {
      *all_time = t;
    }
  }
  // The loop runs until a fetch returns something other than 0, and only end of data is a normal
  // finish.
  if (rc != DB_ORA_NO_DATA) return S_read_failed(conn, slot, rc);
  db_cache_check_max_cursors(conn, &slot);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The lineage's entry of the record, added at the head with time 0 when
// missing (null when memory fails).
SM_LineageTime *S_lineage_entry(SM_ServerRecord *rec, int64_t lineage) {
  // The all-lineages time is kept in the same list under key -1. Entries are added at the head, so
  // pointers to earlier entries stay valid.
  for (SM_LineageTime *e = rec->lineage_tlm; e; e = e->next)
    if (e->lineage == lineage) return e;
  auto *e = static_cast<SM_LineageTime *>(calloc(1, sizeof(SM_LineageTime)));
  if (!e) return nullptr;
  e->lineage = lineage;
  e->next = rec->lineage_tlm;
  rec->lineage_tlm = e;
  return e;
}

}  // namespace

// Answers from the record's list and goes to the database when the entry was not checked in this
// second. One read refreshes both the lineage's entry and the one for all lineages.
extern "C" int SM_lineage_get_last_modified(SM_ServerRecord *rec, int64_t lineage,
                                            uint32_t *time_out) try {
  if (!rec || !time_out) return SE_INVALID_POINTER;
  SM_LineageTime *e = S_lineage_entry(rec, lineage);
  // For lineage -1 both pointers are the same entry.
  SM_LineageTime *all = e ? S_lineage_entry(rec, -1) : nullptr;
  if (!e || !all) return SE_OUT_OF_MEMORY;
  int32_t now = static_cast<int32_t>(time(nullptr));
  // A difference below 1 means the same second: checked at 1000 and asked at 1000 gives the held
  // time, asked at 1001 reads again. A check time of 0 forces a read. With the bypass on, the held
  // time is returned without a read, which is 0 for a new entry.
  if (rec->bypass_shared || static_cast<uint32_t>(now - e->check_time) < 1) {
    *time_out = static_cast<uint32_t>(e->time);
    return SE_SUCCESS;
  }
  int read = 0, read_all = 0;
  // A failed read is not passed on: the caller gets the held time and success. The check time is
  // left alone, so the next call tries the database again.
  if (DBS_lineage_time_last_modified_get(rec->conn, lineage, &read, &read_all) != SE_SUCCESS) {
    *time_out = static_cast<uint32_t>(e->time);
    return SE_SUCCESS;
  }
  e->check_time = now;
  if (read != 0) e->time = read;
  *time_out = static_cast<uint32_t>(e->time);
  // Marked as checked too, so a request for -1 within the same second needs no read of its own.
  all->check_time = now;
  all->time = read_all;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_lineage_time_last_modified_set(DB_ConnectionRecord *conn, int64_t lineage,
                                                  int32_t when) try {
  if (!conn) return SE_INVALID_POINTER;
  unsigned char date[7] = {0};
  // Going through unsigned keeps times past the signed 32-bit limit: -2147483648 becomes
  // 2147483648 instead of a date before 1970.
  S_date(static_cast<uint32_t>(when), date);
  // The bind takes an address, so the value sits in a local that lives until the call has
  // returned.
  int64_t key = lineage;
  const SE_WCHAR *sql = S_package_block(conn,
                                        "BEGIN /* Korvex plsql */ %U.version_util.touch_lineage "
                                        "(:lineage_name,:time_last_modified); ",
                                        conn->schema_owner);
  SE_WCHAR message[160];
  SES_wsnprintf(message, 160,
                "Error executing PL/SQL block to set time last modified for lineage %lld.",
                static_cast<long long>(lineage));
  // The text is needed again after the call, for the log line, so a copy is kept here.
  const std::u16string block(sql);
  // In the caller's transaction, as the table stamp.
  DB_ConnectionCursor *slot = &conn->touch_lineage_slot;
  int rc = S_package_call(conn, slot, block.c_str(),
                          {{":lineage_name", nullptr, nullptr, &key},
                           {":time_last_modified", nullptr, nullptr, nullptr, nullptr, date}},
                          message, DB_EXEC_PLAIN, true);
  // A failure of the statement itself (not one the block reports) has
  // left the slot unprepared.
  if (rc != SE_SUCCESS && !slot->prepared)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Error in DBS_lineage_time_last_modified_set()\n\n%U\n\n", block.c_str());
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_lineage_set_last_modified(SM_ServerRecord *rec, int64_t lineage,
                                            uint32_t when) try {
  if (!rec) return SE_INVALID_POINTER;
  int rc = DBS_lineage_time_last_modified_set(rec->conn, lineage, static_cast<int32_t>(when));
  if (rc != SE_SUCCESS) return rc;
  // The entry is touched only after the stamp has succeeded. If memory fails now, the stamp has
  // still been made in the caller's transaction, although the result is an error.
  SM_LineageTime *e = S_lineage_entry(rec, lineage);
  if (!e) return SE_OUT_OF_MEMORY;
  e->check_time = 0;  // the next read goes to the database
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
