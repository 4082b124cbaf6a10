// The lock tables of the instance: layer, state, table and object locks.
// Every add, change and removal is a call of the repository package
// lock_util, which decides conflicts inside the database (one serialized
// step per change, committed by the call); rows are read back by scans.
// The host's lock rules over them (autolocks, proxies, repeats) are the
// server record's (server_locks.cpp).
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "shared_state_internal.h"

namespace {
// The release_number from which DBS_all_locks_delete_user calls the procedure that takes :pid;
// lower ones get the procedure that takes :qel_id.
constexpr int32_t kPidRelease = 93004;

// A lock_util block with the schema owner for every %U.
const SE_WCHAR *S_block(DB_ConnectionRecord *conn, const std::string &body) {
  // The bodies passed in open a BEGIN and stop after their last statement without an END.
  // S_package_block completes the text, so a new body has to end the same way.
  return S_package_block(conn, body.c_str(), conn->schema_owner);
}

// Writes up to 96 units, so out must have at least that room. It returns out so that the text can
// be built inside the argument list of the call it belongs to.
SE_WCHAR *S_message(const char *procedure, SE_WCHAR *out) {
  SES_wsnprintf(out, 96, "Error executing stored procedure qel.lock_util.%s", procedure);
  return out;
}

// One lock_util call: on a fresh statement, or with slot on the
// connection's statement kept for that call. A session trace at level 2
// records the call under trace_type when one is given.
int S_call(DB_ConnectionRecord *conn, const char *procedure, const SE_WCHAR *sql,
           std::initializer_list<S_PlBind> binds, DB_ConnectionCursor *slot = nullptr,
           int32_t trace_type = 0) {
  // The type is set before the call runs, so the trace already carries it when the statement
  // executes. Without a trace type, a session trace or level 2 nothing is changed.
  if (trace_type && conn->session_trace && conn->session_trace->level == 2)
    conn->session_trace->sql_type = trace_type;
  SE_WCHAR message[96];
  // A slot keeps its statement from one call to the next, so it belongs to a single block text.
  // Procedures used with different names, such as those of S_delete_user, pass no slot.
  if (slot) return S_package_call(conn, slot, sql, binds, S_message(procedure, message));
  return S_package_call(conn, sql, binds, S_message(procedure, message));
}

const SE_WCHAR *S_flag(int32_t automatic) { return automatic ? u"Y" : u"N"; }

// ---- Codes and characters ---------------------------------------------------

struct S_Chars {
  // The two characters a lock row stores for one numeric lock code. The tables below are indexed
  // by that code, and the S_..._code functions turn the characters back into it, so a table and
  // its function must change together.
  const SE_WCHAR *lock_type;
  const SE_WCHAR *autolock;
};

// Codes 0 and 1 are S and E on the whole layer, 2 and 3 are S and E with an area, and 4 is the
// automatic E. The letters of 0 and 2 are equal; only the stored area tells them apart.
const S_Chars kLayerCodes[] = {
    {u"S", u"N"}, {u"E", u"N"}, {u"S", u"N"}, {u"E", u"N"}, {u"E", u"Y"}};
// Codes 0 to 3 are not automatic and 4 to 6 are. Code 6 stores M, the letter DBS_state_is_marked
// looks for.
const S_Chars kStateCodes[] = {{u"-", u"N"}, {u"X", u"N"}, {u"S", u"N"}, {u"E", u"N"},
                               {u"S", u"Y"}, {u"E", u"Y"}, {u"M", u"Y"}};
const S_Chars kObjectCodes[] = {{u"S", u"N"}, {u"E", u"N"}, {u"E", u"Y"}};

// Turns a stored row back into a layer code. An automatic lock is 4 whatever its letter or area;
// otherwise E without an area gives 1 and with one gives 3, and other letters give 0 or 2.
int S_layer_code(SE_WCHAR type, SE_WCHAR autolock, bool area) {
  if (autolock != u'N') return 4;
  if (type == u'E') return area ? 3 : 1;
  return area ? 2 : 0;
}

// Turns a stored row back into a state code. Code 4 is written as S and Y and comes back as 4. For
// X and - the autolock flag is not looked at, and a letter without a case of its own, M among
// them, gives 6.
int S_state_code(SE_WCHAR type, SE_WCHAR autolock) {
  switch (type) {
    case u'X':
      return 1;
    case u'-':
      return 0;
    case u'E':
      return autolock == u'Y' ? 5 : 3;
    case u'S':
      return autolock == u'Y' ? 4 : 2;
    default:
      return 6;
  }
}

// Any letter but E counts as code 0, whatever its autolock flag; the flag matters only for E,
// giving 2 for an automatic lock and 1 otherwise.
int S_object_code(SE_WCHAR type, SE_WCHAR autolock) {
  if (type != u'E') return 0;
  return autolock == u'Y' ? 2 : 1;
}

// ---- Layer lock writes -------------------------------------------------------

int S_layer_write(DB_ConnectionRecord *conn, const char *procedure, int32_t qel_id,
                  int32_t layer_id, int32_t code, const int64_t *area) {
  if (!conn) return SE_INVALID_POINTER;
  // The code is checked before it indexes kLayerCodes, which has five rows. Codes 2, 3 and 4 also
  // need an area, while 0 and 1 ignore one.
  if (code < 0 || code > 4 || (code >= 2 && !area)) return SE_INVALID_PARAM_VALUE;
  std::string body = std::string(
                         "DECLARE layer_lock  %U.lock_util.layer_lock_t; BEGIN /* Korvex plsql */ "
                         "layer_lock.qel_id     := :qel_id; layer_lock.layer_id   := :layer_id; "
                         "layer_lock.autolock   := :autolock; layer_lock.lock_type  := :lock_type; "
                         "layer_lock.minx       := :minx; layer_lock.miny       := :miny; "
                         "layer_lock.maxx       := :maxx; layer_lock.maxy       := :maxy; "
                         "%U.lock_util.") +
                     procedure + " (layer_lock);";
  int64_t box[4] = {0, 0, 0, 0};
  // An indicator of -1 makes Oracle take the four bounds as NULL whatever box contains.
  // DBS_layer_lock_scan relies on this, because a NULL minx is how it recognizes a lock without an
  // area.
  sb2 null_area = code >= 2 ? 0 : -1;
  // The area is four 64-bit values in the order minx, miny, maxx, maxy. The copy also gives the
  // binds addresses that are not const.
  if (code >= 2) std::memcpy(box, area, sizeof box);
  return S_call(conn, procedure, S_block(conn, body),
                {{":qel_id", &qel_id},
                 {":layer_id", &layer_id},
                 {":autolock", nullptr, kLayerCodes[code].autolock},
                 {":lock_type", nullptr, kLayerCodes[code].lock_type},
                 {":minx", nullptr, nullptr, &box[0], &null_area},
                 {":miny", nullptr, nullptr, &box[1], &null_area},
                 {":maxx", nullptr, nullptr, &box[2], &null_area},
                 {":maxy", nullptr, nullptr, &box[3], &null_area}});
}

// Removes one user's locks of a single kind, with the caller naming the procedure.
int S_delete_user(DB_ConnectionRecord *conn, const char *procedure, int32_t qel_id) {
  if (!conn) return SE_INVALID_POINTER;
  // Without a repository there is no lock package to call and there are no lock rows to remove, so
  // the request counts as done.
  if (!conn->repository_present) return SE_SUCCESS;
  std::string body =
      std::string("BEGIN /* Korvex plsql */ %U.lock_util.") + procedure + " (:qel_id); ";
  return S_call(conn, procedure, S_block(conn, body), {{":qel_id", &qel_id}});
}

// ---- Scans -------------------------------------------------------------------

// One scanned table: its select list and column kinds ('i' integer, 'c' one
// character), in select order.
struct S_ScanShape {
  // The text has three %U places: the schema owner, then WHERE or a blank, then the condition or a
  // blank.
  const char *select;
  // The length of this string is the number of columns defined, and its letters must follow the
  // select list in order. S_LockScan has room for eight columns, so a longer list needs larger
  // arrays there as well.
  const char *kinds;
};

// Uses all eight columns. DBS_layer_lock_scan reads them by position, so a change of order here
// has to be repeated there.
const S_ScanShape kLayerScan = {
    "SELECT qel_id,layer_id,autolock,lock_type,minx,miny,maxx,maxy FROM   %U.layer_locks %U %U",
    "iicciiii"};
const S_ScanShape kStateScan = {
    "SELECT qel_id,state_id,autolock,lock_type FROM   %U.state_locks %U %U", "iicc"};
const S_ScanShape kTableScan = {
    "SELECT qel_id,registration_id,lock_type FROM   %U.table_locks %U %U", "iic"};
const S_ScanShape kObjectScan = {
    "SELECT qel_id,object_id,object_type,application_id,autolock,lock_type FROM   "
    "%U.object_locks %U %U",
    "iiiicc"};

// One open scan: its statement and the rows of the last fetch, up to
// kScanRows of them, handed out one by one.
constexpr int kScanRows = 100;
// The arrays are stored column by column because Oracle writes a whole batch of rows straight into
// them. Their addresses are given to the statement once, at the start, so the object must stay at
// one place in memory until the scan is freed.
struct S_LockScan {
  DB_SDA_DEF sda;
  int64_t ints[8][kScanRows];
  // Two UTF-16 units per value, one for the character and one for the terminator. They make up the
  // 4 bytes given as size and stride when the column is defined.
  SE_WCHAR chars[8][kScanRows][2];
  // The indicator written beside each value; -1 means the column was NULL in that row.
  sb2 ind[8][kScanRows];
  int32_t fetched = 0;   // rows of the last fetch
  int32_t next = 0;      // the next of them to hand out
  // The statement reports a running total of rows, so this earlier total is needed to work out the
  // size of the latest batch.
  int32_t seen = 0;      // rows fetched so far
  bool at_end = false;   // the last fetch reached the end of the rows
  bool started = false;  // executed (a refused prepare leaves it unstarted)
};

// A scanned row: its column i's integer, null flag and first character.
struct S_ScanRow {
  // A row is a view into the scan's arrays and not a copy. It is valid until the next batch is
  // fetched or the scan is freed, so the scan functions copy its values out at once.
  const S_LockScan *scan;
  int32_t row;
  // A NULL reads as 0. Where NULL and 0 must be told apart, as for a layer lock's area, null has
  // to be asked as well.
  int64_t wide(int i) const { return scan->ind[i][row] == -1 ? 0 : scan->ints[i][row]; }
  int32_t integer(int i) const { return static_cast<int32_t>(wide(i)); }
  bool null(int i) const { return scan->ind[i][row] == -1; }
  SE_WCHAR ch(int i) const { return scan->chars[i][row][0]; }
};

// Ends a scan and empties the handle, so a second call on the same handle finds nothing to free.
// The statement is released before the object that contains it is deleted.
void S_scan_free(void **handle) {
  auto *scan = static_cast<S_LockScan *>(*handle);
  if (!scan) return;
  db_sda_free(&scan->sda);
  delete scan;
  *handle = nullptr;
}

// Counts the rows the execution or fetch that answered rc (0 or 1403)
// brought into the scan's arrays.
void S_scan_took(S_LockScan *scan, int rc) {
  // rows_processed grows over the whole scan. If 100 rows were seen and it now says 137, this
  // batch has 37 rows.
  scan->fetched = scan->sda.rows_processed - scan->seen;
  scan->seen = scan->sda.rows_processed;
  scan->next = 0;
  // A short batch also marks the end, which saves a fetch that would bring nothing. With exactly
  // 100 rows in the table the first batch is full, so the end may show only when the next fetch
  // brings 0 rows.
  scan->at_end = rc == DB_ORA_NO_DATA || scan->fetched < kScanRows;
}

int S_scan_start(DB_ConnectionRecord *conn, const S_ScanShape &shape, const SE_WCHAR *condition,
                 const int64_t *state_id, void **handle) {
  // Starting again on a handle in use ends its old scan first. The handle must therefore be null
  // or come from an earlier scan; an uninitialized pointer would be freed.
  S_scan_free(handle);
  bool where = condition && condition[0];
  // The condition stands checked and in parentheses: -66 for text that
  // is not one condition, before anything is kept.
  std::u16string checked;
  if (int rc = where ? db_condition_sql(condition, &checked) : SE_SUCCESS; rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  // The empty parentheses zero the whole object, so the character arrays and indicators start out
  // clean. A failed allocation gives null here rather than an exception.
  auto *scan = new (std::nothrow) S_LockScan();
  if (!scan) return SE_OUT_OF_MEMORY;
  *handle = scan;
  int n = static_cast<int>(std::strlen(shape.kinds));
  db_sda_init(conn, &scan->sda);
  scan->sda.ndfn_cols = n;
  // A bind is counted only when there is a condition, since that is the one part of the text where
  // :state_id can appear. The layer, table and object scans pass no state id.
  scan->sda.nbind_cols = where && state_id ? 1 : 0;
  int rc = db_sda_prepare_stmt(
      &scan->sda, S_sql(conn, shape.select, conn->schema_owner, where ? u"WHERE" : u" ",
                        where ? checked.c_str() : u" "));
  // After a refused prepare the handle keeps the scan, with started still false. A request for the
  // next row then answers SE_NO_SCAN_OPEN, and ending the scan or starting it again frees the
  // object.
  if (rc != SE_SUCCESS) return rc;
  // A local variable is enough for the bind, because the statement executes before this function
  // returns and the later fetches do not read it again.
  int64_t bound = state_id ? *state_id : 0;
  if (where && state_id)
    rc = db_sda_bind_by_name(&scan->sda, ":state_id", &bound, 8, SQLT_INT, nullptr, nullptr);
  // Oracle counts columns from 1, hence i + 1. The first define that fails ends the loop, and its
  // status also keeps the statement from being executed.
  for (int i = 0; i < n && rc == 0; i++) {
    // Integers are taken as 8 bytes whatever the column holds, so 64-bit state ids and the area's
    // bounds fit; integer() narrows the others on reading.
    if (shape.kinds[i] == 'i')
      rc = db_sda_define_array_by_pos(&scan->sda, i + 1, scan->ints[i], 8, SQLT_INT, scan->ind[i],
                                      nullptr, 8, nullptr);
    else
      rc = db_sda_define_array_by_pos(&scan->sda, i + 1, scan->chars[i], 4, SQLT_STR, scan->ind[i],
                                      nullptr, 4, nullptr);
  }
  // The execution brings the first kScanRows rows (a failure is recorded).
  if (rc == 0) rc = db_sda_execute_stmt(&scan->sda, kScanRows, DB_EXEC_PLAIN);
  // No data is not a failure here. It says that fewer than kScanRows rows exist, perhaps none, and
  // S_scan_took works out how many arrived.
  if (rc != 0 && rc != DB_ORA_NO_DATA) {
    S_scan_free(handle);
    // Negative values are statuses of this layer and pass through. Positive ones are Oracle error
    // numbers, which callers do not expect, so they become SE_DB_IO_ERROR.
    return rc < 0 ? rc : SE_DB_IO_ERROR;
  }
  scan->started = true;
  S_scan_took(scan, rc);
  return SE_SUCCESS;
}

// The next kScanRows rows into the scan: 0 (at_end set on the last
// ones), or -51 with the Oracle error recorded.
int S_scan_fetch(DB_ConnectionRecord *conn, S_LockScan *scan) {
  // Clears the letters of the previous batch, so that a NULL column does not show the character an
  // earlier row left in its place.
  std::memset(scan->chars, 0, sizeof scan->chars);
  int rc = db_sda_fetch(&scan->sda, kScanRows);
  // A truncated value still brings its row, and a missing rest of the batch is the normal end, so
  // both go on to the counting.
  if (rc != 0 && rc != DB_ORA_TRUNCATED && rc != DB_ORA_NO_DATA) {
    dberr(conn, db_sda_oci_error(&scan->sda));
    return SE_DB_IO_ERROR;
  }
  S_scan_took(scan, rc);
  return SE_SUCCESS;
}

// Runs one step of a scan; 0 with *row the scan's next row, -4, -14 or
// -51. The scan ends (its handle emptied) on -4 and -51.
int S_scan_step(DB_ConnectionRecord *conn, int32_t mode, const S_ScanShape &shape,
                const SE_WCHAR *condition, const int64_t *state_id, void **handle, S_ScanRow *row) {
  // Without a handle there is no scan to end (0) or to go on with (-14).
  if (!handle && mode != 1) return mode == 3 ? SE_SUCCESS : SE_NO_SCAN_OPEN;
  if (!conn || !handle) return SE_INVALID_POINTER;
  if (mode == 3) {
    S_scan_free(handle);
    return SE_SUCCESS;
  }
  // A successful start goes on to the code below, so the starting call already delivers a row, or
  // SE_FINISHED when the table has no matching one.
  if (mode == 1) {
    int rc = S_scan_start(conn, shape, condition, state_id, handle);
    if (rc != SE_SUCCESS) return rc;
  } else if (!*handle || !static_cast<S_LockScan *>(*handle)->started) {
    return SE_NO_SCAN_OPEN;
  }
  auto *scan = static_cast<S_LockScan *>(*handle);
  // A new batch is fetched only when the current one is used up and more may follow. For 137 rows
  // the start brings 100, the 101st request fetches 37, and the 138th finds at_end set and does
  // not fetch.
  if (scan->next >= scan->fetched && !scan->at_end && S_scan_fetch(conn, scan) != SE_SUCCESS) {
    S_scan_free(handle);
    return SE_DB_IO_ERROR;
  }
  // The scan frees itself after its last row, so a caller that reads to SE_FINISHED need not end
  // it. A further request for a row then gets SE_NO_SCAN_OPEN.
  if (scan->next >= scan->fetched) {
    S_scan_free(handle);
    return SE_FINISHED;
  }
  *row = S_ScanRow{scan, scan->next++};
  return SE_SUCCESS;
}

// The registration id of a table of the current user.
int S_conversion_target(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t *id) {
  // The name is built from the current user and the table, so a conversion lock applies to that
  // user's own table. *id is written even when the lookup fails; callers check the status before
  // using it.
  if (!conn || !table) return SE_INVALID_POINTER;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {0};
  DB_instance_get_current_user(conn, user);
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(nullptr, user, table, name);
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, name, &reg);
  *id = reg.registration_id;
  return rc;
}

}  // namespace

// Takes two locks for a conversion: a DBMS_LOCK user lock that admits one session at a time, and a
// row in the table locks that the lock scans can see.
extern "C" int DBS_add_conversion_lock(DB_ConnectionRecord *conn, const SE_WCHAR *table) try {
  int32_t id = 0;
  int rc = S_conversion_target(conn, table, &id);
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *o = conn->schema_owner;
  // For registration 42 the lock is named QEL_Conversion_ID#42. The timeout of 0 makes the request
  // answer at once, and FALSE keeps the lock across commits. A result other than 0 raises the
  // conflict, even when this session already holds the lock. When it is granted, lock_conflict
  // stays NULL, which IF treats as not true. The handler returns errors through :sql_code and
  // :error_string instead of raising them.
  const SE_WCHAR *sql = S_sql(
      conn,
      "DECLARE    C_conversion_lock_prefix VARCHAR2(30) DEFAULT 'QEL_Conversion_ID#';    "
      "table_lock    %U.lock_util.table_lock_t;    lock_name     VARCHAR2(30);    lock_handle   "
      "VARCHAR2(128);    lock_status   INTEGER;     lock_conflict BOOLEAN; BEGIN /* Korvex "
      "plsql */          lock_name := C_conversion_lock_prefix ||%d;          "
      "DBMS_LOCK.ALLOCATE_UNIQUE (lock_name,lock_handle);          lock_status := "
      "DBMS_LOCK.REQUEST (lock_handle,                                            "
      "DBMS_LOCK.X_MODE,                                            0,                       "
      "                     FALSE);          IF lock_status <> 0 THEN             "
      "lock_conflict := TRUE;          ELSIF lock_status = 0 THEN             "
      "table_lock.qel_id          := :qel_id;            table_lock.registration_id := "
      ":registration_id;            table_lock.lock_type       := :lock_type;            "
      "%U.lock_util.add_table_lock (table_lock);          END IF; \t       IF lock_conflict "
      "THEN            raise_application_error (%U.qel_util.SE_LOCK_CONFLICT,                 "
      "              'Attempt to place conversion lock  '||                                "
      "lock_name ||                               ' conflicts  with existing conversion "
      "lock');          END IF;    :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION      WHEN "
      "OTHERS THEN       :sql_code := SQLCODE;       :error_string := SQLERRM; END;",
      o, id, o, o, o);
  // The lock row is entered for this connection's own id, copied to a local variable because a
  // bind takes an address.
  int32_t own = conn->connection_qel_id;
  return S_package_call(
      conn, sql, {{":qel_id", &own}, {":registration_id", &id}, {":lock_type", nullptr, u"E"}},
      u"Error in PL/SQL block to add  conversion lock.");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Undoes DBS_add_conversion_lock after a pause that lets other readers notice the lock. It must
// run on the connection that took the lock, since DBMS_LOCK locks belong to a session and the row
// is found by the connection's id.
extern "C" int DBS_release_conversion_lock(DB_ConnectionRecord *conn, const SE_WCHAR *table) try {
  int32_t id = 0;
  int rc = S_conversion_target(conn, table, &id);
  if (rc != SE_SUCCESS) return rc;
  int32_t wait = conn->server_config ? conn->server_config->TLMINTERVAL : 0;
  // Others read the lock tables at most once per interval: let them see it.
  if (wait > 0) sleep(static_cast<unsigned>(wait < 5 ? wait : 5));
  const SE_WCHAR *o = conn->schema_owner;
  // The table lock row is removed while the named lock is still held, and the named lock is
  // released last. Another session can therefore not begin its conversion and still meet the old
  // row. The name must be built exactly as in DBS_add_conversion_lock, or a different lock would
  // be released.
  const SE_WCHAR *sql = S_sql(
      conn,
      "DECLARE    C_conversion_lock_prefix VARCHAR2(30) DEFAULT 'QEL_Conversion_ID#';    "
      "lock_name     VARCHAR2(30);    lock_handle   VARCHAR2(128);    lock_status   INTEGER;  "
      "BEGIN /* Korvex plsql */  %U.lock_util.delete_table_lock (:qel_id, :registration_id);  "
      "        lock_name := C_conversion_lock_prefix ||%d;          DBMS_LOCK.ALLOCATE_UNIQUE "
      "(lock_name,lock_handle);          lock_status := DBMS_LOCK.RELEASE (lock_handle);    "
      ":sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION      WHEN OTHERS THEN       :sql_code := "
      "SQLCODE;       :error_string := SQLERRM; END;",
      o, id, o);
  int32_t own = conn->connection_qel_id;
  return S_package_call(conn, sql, {{":qel_id", &own}, {":registration_id", &id}},
                        u"Error in PL/SQL block to release lock after conversion.");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_layer_lock_add(DB_ConnectionRecord *conn, int32_t qel_id, int32_t layer_id,
                                  int32_t code, const int64_t *area) try {
  return S_layer_write(conn, "add_layer_lock", qel_id, layer_id, code, area);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_layer_lock_modify(DB_ConnectionRecord *conn, int32_t qel_id, int32_t layer_id,
                                     int32_t code, const int64_t *area) try {
  return S_layer_write(conn, "modify_layer_lock", qel_id, layer_id, code, area);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// automatic selects which of the layer's locks goes: nonzero removes the one stored with autolock
// Y, zero the one stored with N.
extern "C" int DBS_layer_lock_delete(DB_ConnectionRecord *conn, int32_t qel_id, int32_t layer_id,
                                     int32_t automatic) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_call(
      conn, "delete_layer_lock",
      S_block(conn,
              "BEGIN /* Korvex plsql */ %U.lock_util.delete_layer_lock "
              "(:qel_id,:layer_id,:autolock); "),
      {{":qel_id", &qel_id}, {":layer_id", &layer_id}, {":autolock", nullptr, S_flag(automatic)}});
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_layer_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id) try {
  return S_delete_user(conn, "delete_layer_locks_by_qel_id", qel_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_state_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id) try {
  return S_delete_user(conn, "delete_state_locks_by_qel_id", qel_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_table_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id) try {
  return S_delete_user(conn, "delete_table_locks_by_qel_id", qel_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DBS_object_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id) try {
  return S_delete_user(conn, "delete_object_locks_by_qel_id", qel_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Adds one state lock for a user; the numeric code is translated to the stored letters by
// kStateCodes.
extern "C" int DBS_state_lock_add(DB_ConnectionRecord *conn, int32_t qel_id, int64_t state_id,
                                  int32_t code) try {
  if (!conn) return SE_INVALID_POINTER;
  if (code < 0 || code > 6) return SE_INVALID_PARAM_VALUE;
  // The state id is 64 bits wide and goes into the fourth member of the bind, while 32-bit ids use
  // the second. The statement is kept in the connection's slot, and the call is traced as type 9;
  // the matching delete uses type 8.
  return S_call(conn, "add_state_lock",
                S_block(conn,
                        "DECLARE state_lock  %U.lock_util.state_lock_t; BEGIN /* Korvex plsql */ "
                        "state_lock.qel_id     := :qel_id; state_lock.state_id   := :state_id; "
                        "state_lock.autolock   := :autolock; state_lock.lock_type  := :lock_type; "
                        "%U.lock_util.add_state_lock (state_lock);"),
                {{":qel_id", &qel_id},
                 {":state_id", nullptr, nullptr, &state_id},
                 {":autolock", nullptr, kStateCodes[code].autolock},
                 {":lock_type", nullptr, kStateCodes[code].lock_type}},
                &conn->add_state_lock_slot, 9);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_state_lock_delete(DB_ConnectionRecord *conn, int32_t qel_id, int64_t state_id,
                                     int32_t automatic) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_call(conn, "delete_state_lock",
                S_block(conn,
                        "BEGIN /* Korvex plsql */ %U.lock_util.delete_state_lock "
                        "(:qel_id,:state_id,:autolock); "),
                {{":qel_id", &qel_id},
                 {":state_id", nullptr, nullptr, &state_id},
                 {":autolock", nullptr, S_flag(automatic)}},
                &conn->delete_state_lock_slot, 8);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_table_lock_add(DB_ConnectionRecord *conn, int32_t qel_id,
                                  int32_t registration_id, int32_t code) try {
  if (!conn) return SE_INVALID_POINTER;
  // Table locks have just the codes 1 and 2, stored as S and E, and no autolock flag.
  // DBS_table_lock_scan turns the letters back into the same numbers.
  if (code != 1 && code != 2) return SE_INVALID_PARAM_VALUE;
  return S_call(conn, "add_table_lock",
                S_block(conn,
                        "DECLARE table_lock  %U.lock_util.table_lock_t; BEGIN /* Korvex plsql */ "
                        "table_lock.qel_id          := :qel_id; table_lock.registration_id := "
                        ":registration_id; table_lock.lock_type       := :lock_type; "
                        "%U.lock_util.add_table_lock (table_lock);"),
                {{":qel_id", &qel_id},
                 {":registration_id", &registration_id},
                 {":lock_type", nullptr, code == 2 ? u"E" : u"S"}},
                &conn->add_table_lock_slot, 9);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_table_lock_delete(DB_ConnectionRecord *conn, int32_t qel_id,
                                     int32_t registration_id) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_call(conn, "delete_table_lock",
                S_block(conn,
                        "BEGIN /* Korvex plsql */ %U.lock_util.delete_table_lock "
                        "(:qel_id,:registration_id); "),
                {{":qel_id", &qel_id}, {":registration_id", &registration_id}},
                &conn->delete_table_lock_slot, 8);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_object_lock_add(DB_ConnectionRecord *conn, const object_lock_t *lock,
                                   int32_t code) try {
  if (!conn || !lock) return SE_INVALID_POINTER;
  if (code < 0 || code > 2) return SE_INVALID_PARAM_VALUE;
  // The binds need addresses that are not const, so the caller's lock is copied. The stored lock
  // type comes from code and not from the lock_type in the structure.
  object_lock_t v = *lock;
  return S_call(conn, "add_object_lock",
                S_block(conn,
                        "DECLARE object_lock  %U.lock_util.object_lock_t; BEGIN /* Korvex plsql */ "
                        "object_lock.qel_id         := :qel_id; object_lock.object_id      := "
                        ":object_id; object_lock.object_type    := :object_type; "
                        "object_lock.application_id := :application_id; object_lock.autolock  "
                        "     := :autolock; object_lock.lock_type      := :lock_type; "
                        "%U.lock_util.add_object_lock (object_lock);"),
                {{":qel_id", &v.qel_id},
                 {":object_id", &v.object_id},
                 {":object_type", &v.object_type},
                 {":application_id", &v.application_id},
                 {":autolock", nullptr, kObjectCodes[code].autolock},
                 {":lock_type", nullptr, kObjectCodes[code].lock_type}},
                &conn->add_object_lock_slot);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The lock is identified by user, object, type, application and autolock flag. Its lock type is
// not sent, so the caller need not know whether S or E is stored.
extern "C" int DBS_object_lock_delete(DB_ConnectionRecord *conn, const object_lock_t *lock,
                                      int32_t automatic) try {
  if (!conn || !lock) return SE_INVALID_POINTER;
  object_lock_t v = *lock;
  return S_call(conn, "delete_object_lock",
                S_block(conn,
                        "DECLARE object_lock  %U.lock_util.object_lock_t; BEGIN /* Korvex plsql */ "
                        "object_lock.qel_id         := :qel_id; object_lock.object_id      := "
                        ":object_id; object_lock.object_type    := :object_type; "
                        "object_lock.application_id := :application_id; object_lock.autolock  "
                        "     := :autolock; %U.lock_util.delete_object_lock (object_lock);"),
                {{":qel_id", &v.qel_id},
                 {":object_id", &v.object_id},
                 {":object_type", &v.object_type},
                 {":application_id", &v.application_id},
                 {":autolock", nullptr, S_flag(automatic)}},
                &conn->delete_object_lock_slot);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Removes a user's locks of the different kinds with one call, where the four functions above take
// one kind each. The last parameter is ignored.
extern "C" int DBS_all_locks_delete_user(DB_ConnectionRecord *conn, int32_t qel_id, int32_t) try {
  if (!conn) return SE_INVALID_POINTER;
  // The choice affects the procedure and the name of its bind. The value bound is the qel_id
  // argument in both cases, so on newer releases the caller has to pass what the by-pid procedure
  // expects there.
  bool by_pid = conn->release_number >= kPidRelease;
  const char *procedure = by_pid ? "delete_all_locks_by_pid" : "delete_all_locks_by_qel_id";
  std::string body = std::string("BEGIN /* Korvex plsql */ %U.lock_util.") + procedure +
                     (by_pid ? " (:pid); " : " (:qel_id); ");
  return S_call(conn, procedure, S_block(conn, body), {{by_pid ? ":pid" : ":qel_id", &qel_id}},
                &conn->delete_all_locks_slot, 9);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Tells whether a state has a lock row with the letter M. The statement is prepared on first use
// and kept on the connection, and a state_id of -1 asks for it to be released.
extern "C" int DBS_state_is_marked(DB_ConnectionRecord *conn, int64_t state_id,
                                   int32_t *marked) try {
  if (!conn) return SE_INVALID_POINTER;
  // Tested before marked, so the releasing call may pass null for it. When nothing is prepared it
  // succeeds without doing anything.
  if (state_id == -1) {
    if (conn->state_mark_prepared) db_sda_free(&conn->state_mark_stmt);
    conn->state_mark_prepared = 0;
    return SE_SUCCESS;
  }
  if (!marked) return SE_INVALID_POINTER;
  int64_t found = 0;
  if (!conn->state_mark_prepared) {
    db_sda_init(conn, &conn->state_mark_stmt);
    conn->state_mark_stmt.ndfn_cols = 1;
    conn->state_mark_stmt.nbind_cols = 1;
    int rc = db_sda_prepare_stmt(&conn->state_mark_stmt,
                                 S_sql(conn,
                                       "SELECT state_id FROM   %U.state_locks WHERE  lock_type = "
                                       "'%s' AND state_id = :state_id",
                                       conn->schema_owner, "M"));
    // state_mark_prepared is still 0 here, so after a refused prepare the next call tries again
    // from the start.
    if (rc != SE_SUCCESS) return rc;
    conn->state_mark_prepared = 1;
  }
  // Binds and defines point at this call's variables.
  DB_SDA_DEF *sda = &conn->state_mark_stmt;
  sb2 ind = 0;
  // Bind and define are repeated on each call because they hold the addresses of this call's
  // parameter and local variables, which are gone once it returns.
  int rc = db_sda_bind_by_name(sda, ":state_id", &state_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 1, &found, 8, SQLT_INT, &ind, nullptr, nullptr);
  // Executing with 0 rows only opens the query; the fetch that follows asks for a single row,
  // which is enough to know whether one exists.
  if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(sda, 1);
  // The value fetched is not looked at. A row means marked, even if its value was reported as
  // truncated, and no data means not marked; both are successful answers.
  if (rc == 0 || rc == DB_ORA_NO_DATA || rc == DB_ORA_TRUNCATED) {
    *marked = rc == DB_ORA_NO_DATA ? 0 : 1;
    return SE_SUCCESS;
  }
  // Positive codes come from Oracle and are recorded on the connection. The statement is then
  // discarded and the flag cleared, so that the next call prepares a new one instead of reusing a
  // failed one.
  if (rc > 0) dberr(conn, db_sda_oci_error(sda));
  db_sda_free(sda);
  conn->state_mark_prepared = 0;
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Delivers the layer locks one per call through S_scan_step. The condition matters only in the
// starting mode, and out may be null only when the scan is being ended.
extern "C" int DBS_layer_lock_scan(DB_ConnectionRecord *conn, int32_t mode,
                                   const SE_WCHAR *condition, layer_lock_t *out,
                                   void **handle) try {
  if (mode != 3 && !out) return SE_INVALID_POINTER;
  S_ScanRow r{};
  int rc = S_scan_step(conn, mode, kLayerScan, condition, nullptr, handle, &r);
  // Ending a scan also reports success, so mode 3 has to leave here; no row was read and out may
  // be null.
  if (rc != SE_SUCCESS || mode == 3) return rc;
  std::memset(out, 0, sizeof *out);
  out->qel_id = r.integer(0);
  out->layer_id = r.integer(1);
  // A NULL minx stands for the whole area being absent, since S_layer_write sets the four bounds
  // to NULL together.
  bool area = !r.null(4);
  out->lock_type = S_layer_code(r.ch(3), r.ch(2), area);
  // A lock without an area gets minimums of 2147483647 and maximums of 0. Such a box has its
  // minimum above its maximum, so it cannot be taken for a real one.
  out->minx = area ? r.wide(4) : 2147483647;
  out->miny = area ? r.wide(5) : 2147483647;
  out->maxx = area ? r.wide(6) : 0;
  out->maxy = area ? r.wide(7) : 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_state_lock_scan(DB_ConnectionRecord *conn, int32_t mode,
                                   const SE_WCHAR *condition, int64_t state_id, state_lock_t *out,
                                   void **handle) try {
  if (mode != 3 && !out) return SE_INVALID_POINTER;
  S_ScanRow r{};
  // The state id is handed on in each mode, but S_scan_start binds it only when a scan starts with
  // a condition.
  int rc = S_scan_step(conn, mode, kStateScan, condition, &state_id, handle, &r);
  if (rc != SE_SUCCESS || mode == 3) return rc;
  std::memset(out, 0, sizeof *out);
  out->qel_id = r.integer(0);
  out->state_id = r.wide(1);
  out->lock_type = static_cast<int16_t>(S_state_code(r.ch(3), r.ch(2)));
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_table_lock_scan(DB_ConnectionRecord *conn, int32_t mode,
                                   const SE_WCHAR *condition, table_lock_t *out,
                                   void **handle) try {
  if (mode != 3 && !out) return SE_INVALID_POINTER;
  S_ScanRow r{};
  int rc = S_scan_step(conn, mode, kTableScan, condition, nullptr, handle, &r);
  if (rc != SE_SUCCESS || mode == 3) return rc;
  std::memset(out, 0, sizeof *out);
  out->qel_id = r.integer(0);
  out->registration_id = r.integer(1);
  // The stored letter E becomes code 2 and another letter code 1, the reverse of
  // DBS_table_lock_add.
  out->lock_type = r.ch(2) == u'E' ? 2 : 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_object_lock_scan(DB_ConnectionRecord *conn, int32_t mode,
                                    const SE_WCHAR *condition, object_lock_t *out,
                                    void **handle) try {
  if (mode != 3 && !out) return SE_INVALID_POINTER;
  S_ScanRow r{};
  int rc = S_scan_step(conn, mode, kObjectScan, condition, nullptr, handle, &r);
  if (rc != SE_SUCCESS || mode == 3) return rc;
  std::memset(out, 0, sizeof *out);
  out->qel_id = r.integer(0);
  out->object_id = r.integer(1);
  out->object_type = r.integer(2);
  out->application_id = r.integer(3);
  // The select list has the autolock flag in column 4 and the lock type in column 5, while
  // S_object_code takes the type first.
  out->lock_type = static_cast<int16_t>(S_object_code(r.ch(5), r.ch(4)));
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
