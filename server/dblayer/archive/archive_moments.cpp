/* archive_moments.cpp -- the moments of archiving on their way to the
 * database: the open-ended date of current rows, the server's UTC moment,
 * the moment of a stream's edits, and the binds of the archive query kinds
 * (current rows, predefined queries, historical queries at moments).
 *
 * A DATE is 7 bytes (century + 100, year of the century + 100, month, day,
 * hour + 1, minute + 1, second + 1); a TIMESTAMP adds the nanoseconds as a
 * big-endian 32-bit number. Building the query texts is the query streams'.
 */
#include <string.h>

#include "archive_internal.h"
#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_query.h"
#include "db_registry.h"
#include "qel_date.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

// Century 199 - 100 = 99, year 199 - 100 = 99, then December 31 and 24 - 1, 60 - 1, 60 - 1 for the
// time, which reads 9999-12-31 23:59:59.
const unsigned char kMaxDate[DB_DATE_BYTES] = {199, 199, 12, 31, 24, 60, 60};

// The parts of a fetched TIMESTAMP descriptor; 0 or the OCI status.
int S_datetime_parts(DB_ConnectionRecord *conn, OCIDateTime *dt, struct tm *tm, int *msec,
                     bool year_from_1900) {
  sb2 year = 0;
  ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
  ub4 nanos = 0;
  OCIEnv *env = conn->primary_session.envhp;
  OCIError *err = conn->primary_session.errhp;
  // The time is read only when the date could be, so rc holds the first failure. The record is
  // filled either way: after a failed date call the zeroed parts give month -1, so the parts mean
  // something only when 0 is returned.
  int rc = OCIDateTimeGetDate(env, err, dt, &year, &month, &day);
  if (rc == OCI_SUCCESS) rc = OCIDateTimeGetTime(env, err, dt, &hour, &minute, &second, &nanos);
  memset(tm, 0, sizeof *tm);
  // The two callers need different years: for 2024 the record holds 124 with year_from_1900 and
  // 2024 without it. Months are shifted to 0-11 in both forms.
  tm->tm_year = year_from_1900 ? year - 1900 : year;
  tm->tm_mon = month - 1;
  tm->tm_mday = day;
  tm->tm_hour = hour;
  tm->tm_min = minute;
  tm->tm_sec = second;
  *msec = static_cast<int>(nanos / 1000000);
  return rc;
}

// Binds values[i] of the stream's parameters as ":i<n>" after convert
// turned each into the bytes at slot(i); 0 or the Oracle error number.
template <typename Convert>
int S_bind_parameters(DB_StreamRecord *stream, DB_SDA_DEF *sda, ub2 dty, sb4 size,
                      Convert convert) {
  // Without a parameter array nothing is bound and the answer is 0. The binds hand over addresses,
  // not values, so convert must return storage that outlives this call and lasts until the
  // statement is executed; both users return slots of the stream. A null from convert stops the
  // loop, with the earlier parameters already bound.
  auto *values = static_cast<DB_ParameterValue *>(stream->query.param_values);
  for (int16_t i = 0; values && i < stream->query.param_count; i++) {
    void *bytes = convert(i, values[i].value);
    if (!bytes) return SE_INVALID_PARAM_VALUE;
    char name[16];
    // Placeholders count from 1 while parameters count from 0: values[0] is bound as ":i1".
    snprintf(name, sizeof name, ":i%d", i + 1);
    int rc = db_sda_bind_by_name(sda, name, bytes, size, dty, nullptr, nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// A failed parameter bind: logged, recorded on the stream, statement freed.
int S_parameter_bind_failed(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *fmt, int rc) {
  // The error is taken from the statement before that is freed. A value refused by convert may
  // leave no Oracle code, in which case rc is logged; the caller gets SE_DB_IO_ERROR in both
  // cases.
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(stream->connection), 0, fmt, e.code ? e.code : rc);
  db_stream_err(stream, e);
  db_sda_free(sda);
  return SE_DB_IO_ERROR;
}

}  // namespace

void S_archive_set_pdq_time_bind(DB_StreamRecord *stream) {
  const DB_ArchiveDiffArrays &d = stream->connection->archive_diff;
  // The pair is written twice because each of the four placeholders has a slot of its own: slots 0
  // and 2 hold the from moment, 1 and 3 the to moment.
  const double span[4] = {d.from_moment, d.to_moment, d.from_moment, d.to_moment};
  for (int i = 0; i < 4; i++) db_OleDate_to_dbms_timestamp(span[i], stream->archive.moments[i]);
}

int db_archive_moment_to_timestamp(const struct tm *tm_full_year, int msec, unsigned char *out) {
  // Works on a copy, since the caller's record is const and the OLE conversion takes years since
  // 1900: 2024 becomes 124.
  struct tm tm = *tm_full_year;
  tm.tm_year -= 1900;
  return db_OleDate_to_dbms_timestamp(SES_OleDateFromTm(&tm, msec), out);
}

int S_dbms_datetime_to_tm(DB_ConnectionRecord *conn, OCIDateTime *dt, struct tm *tm, int *msec) {
  return S_datetime_parts(conn, dt, tm, msec, true);
}

// Reads one row from dual. The sysdate column is defined straight onto local_date, which must
// therefore have room for DB_DATE_BYTES; ole_date and julian_day are written only after a
// successful fetch.
int S_get_utc_dbms_time(DB_ConnectionRecord *conn, double *ole_date, double *julian_day,
                        unsigned char *local_date) {
  OCIDateTime *dt = nullptr;
  int rc = OCIDescriptorAlloc(conn->primary_session.envhp, reinterpret_cast<void **>(&dt),
                              OCI_DTYPE_TIMESTAMP, 0, nullptr);
  if (rc != OCI_SUCCESS) return rc;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 0;
  // Must match the three columns of the select list and the three defines below.
  sda.ndfn_cols = 3;
  rc = db_sda_prepare_stmt(
      &sda,
      u"select sys_extract_utc(systimestamp),sysdate, to_date('9999/12/31 23:59:59',"
      u"'YYYY/MM/DD HH24:MI:SS')from dual");
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    OCIDescriptorFree(dt, OCI_DTYPE_TIMESTAMP);
    return rc;
  }
  // Receives the third column, which is fetched but not used afterwards.
  unsigned char scratch[DB_DATE_BYTES] = {};
  // A descriptor is defined by the address of its pointer, hence &dt and the size of a pointer.
  int orc =
      db_sda_define_by_pos(&sda, 1, &dt, sizeof dt, SQLT_TIMESTAMP, nullptr, nullptr, nullptr);
  if (orc == 0)
    orc = db_sda_define_by_pos(&sda, 2, local_date, DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr,
                               nullptr);
  if (orc == 0)
    orc =
        db_sda_define_by_pos(&sda, 3, scratch, DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr, nullptr);
  // Recorded before db_sda_free, while the statement still holds its error.
  if (orc != 0) dberr(conn, db_sda_oci_error(&sda));
  rc = orc != 0 ? SE_DB_IO_ERROR : db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  db_sda_free(&sda);
  if (rc == SE_SUCCESS) {
    struct tm tm;
    int msec = 0;
    // The order matters here: the Julian day is computed from the full year, and only then is 1900
    // subtracted for the OLE date.
    S_datetime_parts(conn, dt, &tm, &msec, false);
    *julian_day = SES_qel_date_to_julian_day(&tm, msec);
    tm.tm_year -= 1900;
    *ole_date = SES_OleDateFromTm(&tm, msec);
  }
  // The descriptor must outlive the statement, because the fetched moment is read from it after
  // db_sda_free.
  OCIDescriptorFree(dt, OCI_DTYPE_TIMESTAMP);
  return rc;
}

extern "C" {

unsigned char *db_archive_max_dbms_date(unsigned char *out) {
  if (out) memcpy(out, kMaxDate, DB_DATE_BYTES);
  return out;
}

int DB_stream_get_archive_time(DB_StreamRecord *stream, const SE_WCHAR *table, double *julian_day,
                               struct tm *local_date) try {
  if (!stream || !stream->connection || !julian_day || !local_date) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  // The lock comes before the clock is read, so the moment is taken with the table already held.
  // Row share mode lets other sessions go on editing rows but keeps them from locking the table
  // exclusively; Oracle holds it until the transaction ends. A null or empty name skips the lock.
  if (table && table[0]) {
    SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
    int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
    if (rc != SE_SUCCESS) return rc;
    rc = db_execute_ddlsql(conn, db_wformat("LOCK TABLE %U IN ROW SHARE MODE", quoted).c_str(), 0,
                           DB_EXEC_PLAIN);
    if (rc != 0) return rc;
  }
  double ole = 0;
  unsigned char local[DB_DATE_BYTES] = {};
  int rc = S_get_utc_dbms_time(conn, &ole, julian_day, local);
  if (rc != SE_SUCCESS) return rc;
  // local_date is the server's own sysdate while julian_day is UTC, so the two can differ by the
  // server's offset although they come from the same row.
  db_dbms_to_qel_date(local, local_date);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_set_archive_time(DB_StreamRecord *stream, double julian_day) try {
  if (!stream) return SE_INVALID_POINTER;
  struct tm tm;
  int msec = 0;
  // A day that cannot be converted returns before the stream is touched, so a moment set earlier
  // stays in force.
  if (SES_julian_day_to_qel_date(julian_day, &tm, &msec) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  db_archive_moment_to_timestamp(&tm, msec, stream->archive.moment);
  stream->archive.moment_set = 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_set_max_date(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  if (!stream || !sda) return SE_INVALID_POINTER;
  // Value, indicator and length live in the stream because the bind keeps their addresses until
  // execution. Indicator 0 marks the value as not null.
  DB_StreamArchiveMoments &a = stream->archive;
  db_archive_max_dbms_date(a.max_date);
  a.max_date_indicator = 0;
  a.max_date_length = DB_DATE_BYTES;
  int rc = db_sda_bind_by_name(sda, ":max_date", a.max_date, DB_DATE_BYTES, SQLT_DAT,
                               &a.max_date_indicator, &a.max_date_length);
  if (rc == 0) return SE_SUCCESS;
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(nullptr), 1, "db_archive_set_max_date OCI Bind Error (%d).\n",
                   e.code ? e.code : rc);
  // Unlike a failed parameter bind, this leaves the statement unfreed, so it remains the caller's.
  db_stream_err(stream, e);
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Each parameter value must point to a struct tm. When a bind fails, sda has already been freed on
// return; when reserving the slots fails, it has not.
int db_archive_set_pdq_binds(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  if (!stream || !sda) return SE_INVALID_POINTER;
  // The DATEs go into the stream's parameter slots: the host's calendar
  // records stay as written, so the query executed again binds them again.
  if (int rc = db_stream_reserve_param_slots(stream)) return rc;
  int rc =
      S_bind_parameters(stream, sda, SQLT_DAT, DB_DATE_BYTES, [stream](int16_t i, void *value) {
        if (!value) return static_cast<void *>(nullptr);
        struct tm tm;
        memcpy(&tm, value, sizeof tm);
        unsigned char *slot = stream->query.param_slots[i];
        db_qel_date_to_dbms(&tm, slot);
        return static_cast<void *>(slot);
      });
  if (rc != 0)
    return S_parameter_bind_failed(stream, sda,
                                   "db_stream_set_parameter_values OCI Bind Error (%d).\n", rc);
  stream->fetch_counters[0] = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_binds_pdq_dates(DB_ConnectionRecord *conn, int32_t registration_id) try {
  if (!conn || registration_id <= 0) return 0;
  SE_Registration reg{};
  if (db_archive_registration_by_id(conn, registration_id, &reg) != SE_SUCCESS ||
      reg.registration_id == 0)
    return 0;
  // Both flags are masked and compared with the archiving flag alone: archiving without
  // multiversion gives 1, while both flags, multiversion alone or neither give 0.
  return (reg.object_flags & (DB_REG_ARCHIVING | DB_REG_MULTIVERSION)) == DB_REG_ARCHIVING ? 1 : 0;
} catch (...) {
  // The answer is only yes or no, so the status is dropped and an exception reads as 0, like a
  // failed lookup.
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

// Here each parameter value points to a double holding an OLE date. The slots are the same moments
// area that S_archive_set_pdq_time_bind fills, so one stream cannot keep both sets at once. A
// failed bind frees sda; a refused parameter count does not.
int db_archive_set_historical_utc_binds(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  if (!stream || !sda) return SE_INVALID_POINTER;
  // The moments area holds four moments: a query with more parameters is
  // refused rather than written past it.
  if (stream->query.param_count > DB_STREAM_ARCHIVE_MOMENTS) return SE_INVALID_PARAM_VALUE;
  int rc = S_bind_parameters(stream, sda, kTimestampType, DB_TIMESTAMP_BYTES,
                             [stream](int16_t i, void *value) {
                               unsigned char *slot = stream->archive.moments[i];
                               // A null value is refused before it is dereferenced, which ends the
                               // binding with SE_DB_IO_ERROR.
                               if (!value) return static_cast<void *>(nullptr);
                               db_OleDate_to_dbms_timestamp(*static_cast<double *>(value), slot);
                               return static_cast<void *>(slot);
                             });
  if (rc != 0)
    return S_parameter_bind_failed(
        stream, sda, "db_archive_set_historical_utc_binds OCI Bind Error (%d).\n", rc);
  stream->fetch_counters[0] = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
