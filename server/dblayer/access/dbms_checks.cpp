// What the library checks about the connected database:
//   - the release index: the version text dbms_utility.db_version reports,
//     matched against the releases this library knows (1 "8.0.4" to 17
//     "12.1");
//   - whether that release is supported: 10.1 (index 13) or later, on a
//     64-bit server unless ALLOWROZ32BIT allows a 32-bit one;
//   - whether the session user holds the system privileges an installation
//     needs: four fixed lists (full or base, for the owner QEL or another),
//     each tested with one COUNT over the user's own and role privileges;
//   - the database's clock as the host sees it (SYSDATE read once per
//     connection, kept as an offset to the local clock) and the session's
//     SQL trace switch.
// Other DBMS answers (names, reserved words, properties) are
// dbms_properties.cpp.
#include <cstring>
#include <ctime>
#include <string>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "qel_convert.h"
#include "qel_env.h"
#include "qel_printf.h"
#include "qel_string.h"

namespace {

constexpr int kVersionUnits = 32;  // each output bind: 64 bytes of UTF-16

// In index order; a version text matches when it starts with the prefix.
const char *const kReleasePrefixes[DB_RELEASE_COUNT] = {
    "8.0.4", "8.0.5", "8.0.6", "8.1.0", "8.1.3", "8.1.5", "8.1.6", "8.1.7", "8.2",
    "9.0",   "9.1",   "9.2",   "10.1",  "10.2",  "11.1",  "11.2",  "12.1"};

// Releases the descriptor on the early exits of db_get_dbms_release. The Oracle error must be read
// with db_sda_oci_error before this call, because the descriptor it is read from is freed here.
int S_fail(DB_SDA_DEF *sda, int status) {
  db_sda_free(sda);
  return status;
}

}  // namespace

// Returns the 1-based position of the first prefix that starts the version text, or 0 for a null
// or unknown version. "11.2.0.4.0" matches the entry at i = 15 and gives 16; "12.2.0.1.0" matches
// nothing and gives 0. The result depends on the order of kReleasePrefixes, and kFirstSupported is
// an index into that order, so a new release belongs at the end.
extern "C" int32_t db_dbms_release_index(const SE_WCHAR *version) try {
  if (!version) return 0;
  for (int i = 0; i < DB_RELEASE_COUNT; i++) {
    size_t n = strlen(kReleasePrefixes[i]);
    bool match = true;
    // The loop stops at the first difference, so a version shorter than the prefix is not read
    // past its terminator: the zero unit differs from every prefix character.
    for (size_t k = 0; match && k < n; k++) match = version[k] == SE_WCHAR(kReleasePrefixes[i][k]);
    if (match) return i + 1;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// *release is written only on success; on every failure the caller's value stays as it was. A
// version text that is read but not in the table counts as a failure too, so a successful call
// stores 1 or more.
extern "C" int db_get_dbms_release(DB_ConnectionRecord *conn, int32_t *release) try {
  if (!conn || !release) return SE_INVALID_POINTER;
  SE_WCHAR version[kVersionUnits] = {};
  SE_WCHAR compatibility[kVersionUnits] = {};
  ub2 version_len = 0, compatibility_len = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  // The procedure has two output parameters, so both must be bound for the block to run, although
  // only the version is used afterwards.
  int rc = db_sda_prepare_stmt(
      &sda, u"BEGIN /* Korvex plsql */ dbms_utility.db_version (:version,:compatibility); END;");
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":version", version, sizeof version, SQLT_STR, nullptr,
                             &version_len);
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":compatibility", compatibility, sizeof compatibility, SQLT_STR,
                             nullptr, &compatibility_len);
  if (rc != 0) {
    // Only a positive status is an Oracle error that can be read from the descriptor; a negative
    // one is the library's own and has nothing to fetch.
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    return S_fail(&sda, SE_DB_IO_ERROR);
  }
  rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc != 0) return S_fail(&sda, SE_DB_IO_ERROR);
  if (sda.rows_processed == 0) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_get_dbms_release:: Cannot determine DBMS release using "
                     "dbms_utility.db_version function.\n");
    return S_fail(&sda, SE_DB_IO_ERROR);
  }
  db_sda_free(&sda);
  // The returned length is in bytes and the buffer is indexed in UTF-16 units: 20 bytes for
  // "11.2.0.4.0" put the terminator at unit 10. A length of 64 bytes or more is held to unit 31,
  // the last one of the buffer.
  size_t units = version_len / sizeof(SE_WCHAR);
  version[units < kVersionUnits ? units : kVersionUnits - 1] = 0;
  int32_t index = db_dbms_release_index(version);
  if (index == 0) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_get_dbms_release:: Invalid Release (%U) Cannot determine DBMS release "
                     "using dbms_utility.db_version function.\n",
                     version);
    return SE_DB_IO_ERROR;
  }
  *release = index;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Index of "10.1" in kReleasePrefixes. It is also the size of the text table below, which
// therefore covers exactly the refused indexes 0 to 12; raising it leaves the added entries null
// until texts are supplied.
constexpr int kFirstSupported = 13;
constexpr size_t kMessageUnits = 64;  // the caller's message holds at least this

// Version text named in the refusal, by release index (null: none named).
const char *S_version_text(int index) {
  // Positions follow the release index, so the null entries at 6 and 7 (8.1.5 and 8.1.6) must stay
  // to keep the later texts in place. Those two releases get the message without a version.
  static const char *const kTexts[kFirstSupported] = {
      nullptr, "8.0.4.0.0", "8.0.5.0.0", "8.0.6.0.0", "8.1.0.0.0", "8.1.3.0.0", nullptr,
      nullptr, "8.1.7.0.0", "8.2.0.0.0", "9.0.0.0.0", "9.1.0.0.0", "9.2.0.0.0"};
  return index > 0 && index < kFirstSupported ? kTexts[index] : nullptr;
}

// 1 when V$VERSION names a 64-bit build, 0 when not, -51 on failure.
int S_server_is_64bit(DB_ConnectionRecord *conn) {
  // The percent signs of the LIKE pattern are passed as arguments, since a bare one in the format
  // would be taken for a conversion. The finished pattern is '%64bi%'.
  std::u16string sql =
      db_wformat("SELECT COUNT(*) FROM v$version WHERE banner LIKE '%s64bi%s'", "%", "%");
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  int32_t count = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, &count, sizeof count, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc != 0) return SE_DB_IO_ERROR;
  return count > 0 ? 1 : 0;
}

}  // namespace

// SE_SUCCESS means only that the question was answered; the verdict is in *answer. The message is
// filled just for a release that is too old, so a refused 32-bit server gives *answer 0 with an
// empty message. conn->dbms_release must be set beforehand: 0 is refused as an old release with no
// version named.
extern "C" int DB_connection_is_dbms_ver_supported(DB_ConnectionRecord *conn, int32_t *answer,
                                                   SE_WCHAR *message) try {
  if (!conn || !answer || !message) return SE_INVALID_POINTER;
  message[0] = 0;
  *answer = 0;
  if (conn->dbms_release < kFirstSupported) {
    const char *text = S_version_text(conn->dbms_release);
    if (text)
      SES_wsnprintf(message, kMessageUnits, "Oracle version %s not supported.\n", text);
    else
      SES_wsnprintf(message, kMessageUnits, "Oracle version not supported.\n");
    return SE_SUCCESS;
  }
  // The value of the variable is not looked at, only whether there is one. When it is set,
  // V$VERSION is not queried.
  if (SES_getenv("ALLOWROZ32BIT")) {
    *answer = 1;
    return SE_SUCCESS;
  }
  int rc = S_server_is_64bit(conn);
  if (rc < 0) return rc;
  *answer = rc;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// In all four lists a name may appear only once and must be spelt as Oracle's privilege views
// spell it. DB_check_special_privileges compares the list length with a count of distinct rows, so
// a repeated or misspelt name would make the check fail for every user.
const char *const kFullOwner[] = {"SELECT ANY TABLE",    "CREATE ANY VIEW",
                                  "DROP ANY VIEW",       "CREATE ANY TRIGGER",
                                  "DROP ANY INDEX",      "ALTER ANY INDEX",
                                  "CREATE ANY INDEX",    "CREATE TYPE",
                                  "CREATE TABLE",        "CREATE INDEXTYPE",
                                  "CREATE LIBRARY",      "CREATE PUBLIC SYNONYM",
                                  "DROP PUBLIC SYNONYM", "ADMINISTER DATABASE TRIGGER",
                                  "CREATE OPERATOR",     "CREATE SESSION",
                                  "CREATE TRIGGER",      "CREATE PROCEDURE",
                                  "CREATE VIEW",         "CREATE SEQUENCE"};
const char *const kBaseOwner[] = {
    "CREATE SESSION",        "CREATE TABLE",        "CREATE VIEW",
    "CREATE PROCEDURE",      "CREATE SEQUENCE",     "CREATE TRIGGER",
    "CREATE TYPE",           "CREATE INDEXTYPE",    "CREATE LIBRARY",
    "CREATE PUBLIC SYNONYM", "DROP PUBLIC SYNONYM", "ADMINISTER DATABASE TRIGGER",
    "CREATE OPERATOR"};
// Not a superset of kBaseOther: CREATE VIEW and CREATE TRIGGER are absent here, where the ANY
// forms are listed. Passing the full check therefore does not imply passing the base one.
const char *const kFullOther[] = {"SELECT ANY TABLE",   "CREATE ANY VIEW",  "DROP ANY VIEW",
                                  "CREATE ANY TRIGGER", "DROP ANY INDEX",   "ALTER ANY INDEX",
                                  "CREATE ANY INDEX",   "CREATE TYPE",      "CREATE TABLE",
                                  "CREATE SESSION",     "CREATE PROCEDURE", "CREATE SEQUENCE"};
const char *const kBaseOther[] = {"CREATE SESSION",   "CREATE TABLE",    "CREATE VIEW",
                                  "CREATE PROCEDURE", "CREATE SEQUENCE", "CREATE TRIGGER",
                                  "CREATE TYPE"};

// A view of one of the static arrays above; it owns nothing and can be copied freely.
struct PrivilegeList {
  const char *const *names;
  int count;
};

// Taking the array by reference lets the compiler deduce its length, so the count follows when a
// name is added or removed.
template <size_t N>
PrivilegeList S_list(const char *const (&names)[N]) {
  return {names, static_cast<int>(N)};
}

// The owner's name is compared without regard to case, and any non-zero full selects the longer
// list.
PrivilegeList S_choose(DB_ConnectionRecord *conn, int full) {
  bool owner = SES_wa_strcasecmp(conn->schema_owner, "QEL") == 0;
  if (owner) return full ? S_list(kFullOwner) : S_list(kBaseOwner);
  return full ? S_list(kFullOther) : S_list(kBaseOther);
}

// Builds the inside of an IN list, such as 'CREATE SESSION','CREATE TABLE'. Quotes within a name
// are not doubled, so it suits only the fixed names above.
std::string S_quoted_list(const PrivilegeList &list) {
  std::string text;
  for (int i = 0; i < list.count; i++)
    text += std::string(i ? "," : "") + "'" + list.names[i] + "'";
  return text;
}

// Runs a query that yields one integer. A failed prepare returns its own status unchanged, while a
// later failure becomes SE_DB_IO_ERROR with any Oracle error handed to dberr first. A null result
// is reported as 0.
int S_count(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t *count) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sb2 indicator = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = db_sda_define_by_pos(&sda, 1, count, sizeof *count, SQLT_INT, &indicator, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  if (rc == DB_ORA_NULL_IN_AGGREGATE) rc = 0;  // a null in the aggregate is no failure
  int status = SE_SUCCESS;
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  if (rc != 0) status = SE_DB_IO_ERROR;
  if (indicator == -1) *count = 0;
  db_sda_free(&sda);
  return status;
}

}  // namespace

// Asks about each privilege in a query of its own, because the single count of
// DB_check_special_privileges cannot tell which names are absent. The text is collected separately
// and copied at the end, so a failed query leaves out empty.
extern "C" int DB_special_privileges_missing(DB_ConnectionRecord *conn, int full, char *out,
                                             size_t size) try {
  if (!conn || !out || size == 0) return SE_INVALID_POINTER;
  out[0] = 0;
  db_clear_qel_error(conn);
  PrivilegeList list = S_choose(conn, full);
  std::string missing;
  for (int i = 0; i < list.count; i++) {
    std::string one = std::string("'") + list.names[i] + "'";
    // UNION removes duplicates, so the count is 1 whether the privilege is held directly, through
    // a role or both ways, and 0 when it is not held.
    std::u16string sql = db_wformat(
        "SELECT COUNT (*) FROM (SELECT privilege FROM user_sys_privs WHERE privilege = %s UNION "
        "SELECT privilege FROM role_sys_privs WHERE privilege = %s)",
        one.c_str(), one.c_str());
    int32_t count = 0;
    int rc = S_count(conn, sql, &count);
    if (rc != SE_SUCCESS) return rc;
    if (count > 0) continue;
    std::string next = (missing.empty() ? "" : ", ") + std::string(list.names[i]);
    // Names are added whole or not at all, and >= keeps a byte for the terminator. With size 20,
    // "CREATE VIEW" (11) fits, but ", CREATE TABLE" (14) would make 25, so the list ends after the
    // first name and the remaining privileges are not queried.
    if (missing.size() + next.size() >= size) break;
    missing += next;
  }
  memcpy(out, missing.c_str(), missing.size() + 1);
  return SE_SUCCESS;
} catch (...) {
  // The string building above can throw, for instance when memory runs out, and an exception must
  // not pass through the extern "C" boundary to the host.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_check_special_privileges(DB_ConnectionRecord *conn, int full) try {
  if (!conn) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  PrivilegeList list = S_choose(conn, full);
  std::string in = S_quoted_list(list);
  // The UNION makes the rows distinct, so a privilege held both directly and through a role counts
  // once. The DISTINCT outside acts on a single row and changes nothing.
  std::u16string sql = db_wformat(
      "SELECT DISTINCT COUNT (*)FROM   (SELECT privilege FROM   user_sys_privs WHERE  "
      "privilege IN (%s)UNION SELECT privilege FROM   role_sys_privs WHERE  privilege IN (%s))",
      in.c_str(), in.c_str());
  int32_t count = 0;
  int rc = S_count(conn, sql, &count);
  if (rc != SE_SUCCESS) return rc;
  // Every name must be found: for the seven of kBaseOther, a count of 6 gives SE_NO_PERMISSIONS.
  return count == list.count ? SE_SUCCESS : SE_NO_PERMISSIONS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Marks a connection whose offset has not been read yet. A new connection must start with this
// value, because 0 is a valid offset meaning that both clocks agree.
constexpr int32_t kNotMeasured = 0x7fffffff;

int S_read_sysdate(DB_ConnectionRecord *conn, time_t *now) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  unsigned char date[DB_DATE_BYTES] = {};
  int rc = db_sda_prepare_stmt(&sda, u"SELECT SYSDATE FROM DUAL ");
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, date, DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  int status = SE_SUCCESS;
  // Errors that mean the session is gone get a status of their own, so the caller can tell them
  // from a failed query; they are not passed to dberr here.
  if (rc == SE_CONNECTION_LOST || rc == DB_ORA_END_OF_CHANNEL || rc == DB_ORA_NOT_CONNECTED ||
      rc == DB_ORA_SESSION_KILLED) {
    status = SE_CONNECTION_LOST;
  } else if (rc != 0) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    status = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  if (status != SE_SUCCESS) return status;
  struct tm tm;
  // SYSDATE carries no time zone, and mktime reads it as local time of the host, deciding on
  // daylight saving itself because tm_isdst is -1. The result is thus the database's wall clock
  // expressed in the host's zone.
  db_dbms_to_qel_date(date, &tm);
  *now = mktime(&tm);
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_dbms_current_time(DB_ConnectionRecord *conn, time_t *now) try {
  if (!conn || !now) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  // Once measured, the offset is used for the life of the connection without another query, so a
  // later change to either clock's setting is not noticed.
  if (conn->dbms_time_offset != kNotMeasured) {
    *now = time(nullptr) + conn->dbms_time_offset;
    return SE_SUCCESS;
  }
  time_t database = 0;
  int rc = S_read_sysdate(conn, &database);
  if (rc != SE_SUCCESS) return rc;
  *now = database;
  // In whole seconds, negative when the database is behind. If SYSDATE shows 12:00 while the
  // host's clock shows 14:00, the offset is -7200, and later calls add it to the host's time.
  conn->dbms_time_offset = static_cast<int32_t>(database - time(nullptr));
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Switching the trace is a diagnostic aid: a refused ALTER SESSION is written to the log and the
// function still returns SE_SUCCESS, so the caller cannot learn from the status whether tracing
// changed.
extern "C" int db_analyze_sql(DB_ConnectionRecord *conn, int on) try {
  const SE_WCHAR *sql =
      on ? u"ALTER SESSION SET SQL_TRACE = TRUE" : u"ALTER SESSION SET SQL_TRACE = FALSE";
  int rc = db_execute_ddlsql(conn, sql, 1, DB_EXEC_NROWS);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "db_analyze_sql SQL_TRACE SET Error (%d).\n", rc);
  else
    SES_print_qelerr(db_conn_log(conn), 0,
                     on ? "SQL Trace Facility On...\n" : "SQL Trace Facility Off...\n");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
