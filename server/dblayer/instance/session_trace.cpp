// The session trace of a connection: its two tables, the trace record, the
// session rows written at each end of an SQL-trace period and at close,
// the SQL rows of a period, and the pseudo-statements that switch SQL
// tracing from a stream. The statement layer counts into the record.
//
// Invariants:
//   1. While the trace writes its own rows, level is 0, so they are not
//      counted (a failed write leaves it at 0: tracing of counts stops).
//   2. Each prepared INSERT counts as one held statement of the connection.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_convert.h"
#include "qel_string.h"

namespace {

// Keeps one counter record per connection and turns it into table rows through two INSERT
// statements, prepared on first use and held in the record. db_session_trace_init has to install
// the record before the other entry points do any work. Starting a period folds the running counts
// into the totals and zeroes them; stopping it writes the period's counts as one session row, and
// the close writes a last row before the record is freed. Both row writers take the same path:
// save the level, set it to 0, prepare, bind, execute, restore the level.
constexpr int kSessionBinds = 29;
constexpr size_t kTagUnits = DB_TRACE_TAG_BYTES;

const char kCreateSession[] =
    "CREATE TABLE %s (session_id int, user_tag NVARCHAR2(32), user_id int, start_time date "
    "default sysdate,selects int, inserts int, updates int, deletes int,parse int, execute int, "
    "fetch int,rows_fetched int, commits int,describes int, desc_hits int, desc_misses int,"
    "desc_tables int, desc_columns int,desc_bytes int,spatial_selects int, sp_hits int, "
    "sp_misses int,sp_layers int, sp_cursors int, sp_bytes int,cursors_allocated int, "
    "cursors_free int,held_cursors int, elapsed_time int)";
const char kCreateSql[] =
    "CREATE TABLE %s (user_id int,sql_id int,sql_type int,text NVARCHAR2(4000))";
// The column order fixes the bind numbers: S_fill_session_row places its 25 figures at :5 to :29
// in exactly this order. A new column therefore needs this text, the CREATE text, that array with
// its loop bound, and kSessionBinds changed together.
const char kInsertSession[] =
    "INSERT INTO %s (session_id,user_tag,user_id,start_time,selects,inserts,updates,deletes,parse,"
    "execute,fetch,rows_fetched,commits,describes,desc_hits,desc_misses,desc_tables,desc_columns,"
    "desc_bytes,spatial_selects,sp_hits,sp_misses,sp_layers,sp_cursors,sp_bytes,cursors_allocated,"
    "cursors_free,held_cursors,elapsed_time) VALUES (:1,:2,:3,:4,:5,:6,:7,:8,:9,:10,:11,:12,:13,"
    ":14,:15,:16,:17,:18,:19,:20,:21,:22,:23,:24,:25,:26,:27,:28,:29)";
const char kInsertSql[] = "INSERT INTO %s (user_id,sql_id,sql_type,text) VALUES (:1,:2,:3,:4)";

// Creates a trace table, or empties it when it exists; false (logged) when
// neither works.
bool S_make_table(DB_ConnectionRecord *conn, const char *table, const char *create) {
  std::u16string sql = db_wformat(create, table);
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  const char *what = "creating";
  // An existing table is kept but emptied, so rows of earlier traces are lost. CREATE and TRUNCATE
  // are both DDL, so Oracle also commits whatever the connection has pending.
  if (rc == DB_ORA_NAME_IN_USE) {
    what = "truncating";
    sql = db_wformat("TRUNCATE TABLE %s REUSE STORAGE", table);
    rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  }
  if (rc == 0) return true;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "db_session_trace_init:Error %s table %s (%d)Error: << %U >>\nKorvex Session "
                   "Trace Aborted\n\n",
                   what, table, conn->xerr.dbms_error, conn->xerr.message);
  return false;
}

void S_add_counters(DB_TraceStatementCounters &total, const DB_TraceStatementCounters &cur) {
  total.selects += cur.selects;
  total.updates += cur.updates;
  total.inserts += cur.inserts;
  total.deletes += cur.deletes;
  total.parse += cur.parse;
  total.execute += cur.execute;
  total.fetch += cur.fetch;
  total.rows_fetched += cur.rows_fetched;
  total.commits += cur.commits;
}

// Leaves the current counts standing. They must be cleared with S_clear_current before the next
// call, or they are added to the totals twice.
void S_total_current(DB_SessionTrace *t) {
  S_add_counters(t->total, t->current);
  t->describe_total.describes += t->describe_current.describes;
  t->describe_total.desc_hits += t->describe_current.desc_hits;
  t->spatial_total.spatial_selects += t->spatial_current.spatial_selects;
  t->spatial_total.sp_hits += t->spatial_current.sp_hits;
  t->spatial_total.sp_misses += t->spatial_current.sp_misses;
}

void S_clear_current(DB_SessionTrace *t) {
  t->current = DB_TraceStatementCounters{};
  t->describe_current = DB_TraceDescribeCounters{};
  t->spatial_current = DB_TraceSpatialCounters{};
}

// Prepares only when *prepared is 0; later writes reuse the held statement and just bind again.
// sda and prepared must belong to the same INSERT.
int S_prepare_insert(DB_ConnectionRecord *conn, const char *fmt, const char *table, int binds,
                     int32_t *prepared, DB_SDA_DEF *sda) {
  if (*prepared) return SE_SUCCESS;
  return db_cache_statement_prepare(conn, sda, prepared, db_wformat(fmt, table).c_str(), 0, binds);
}

// The values of one session row, bound by position name ":n".
struct SessionRow {
  int32_t values[kSessionBinds + 1] = {};  // by bind number; :2 and :4 are not integers
  // One unit for each byte of the record's tag is enough, as a byte never converts to more than
  // one unit.
  SE_WCHAR tag[kTagUnits] = {};
  sb2 tag_indicator = 0;
  unsigned char start[DB_DATE_BYTES] = {};
};

// At level 2 the row carries the period's own counts, otherwise the totals. With 5 selects in the
// totals and 3 more in the period just folded in, a level 2 row shows 3 and a level 1 row shows 8.
// S_total_current must have run first, or the totals lack the latest counts.
void S_fill_session_row(const DB_SessionTrace *t, int kept_level, SessionRow *row) {
  bool period = kept_level == 2;
  const DB_TraceStatementCounters &c = period ? t->current : t->total;
  const DB_TraceDescribeCounters &d = period ? t->describe_current : t->describe_total;
  const DB_TraceSpatialCounters &s = period ? t->spatial_current : t->spatial_total;
  int32_t *v = row->values;
  v[1] = t->session_id;
  v[3] = t->user_id;
  int32_t rest[] = {c.selects,       c.inserts,
                    c.updates,       c.deletes,
                    c.parse,         c.execute,
                    c.fetch,         c.rows_fetched,
                    c.commits,       d.describes,
                    d.desc_hits,     d.desc_misses,
                    t->desc_tables,  t->desc_columns,
                    t->desc_bytes,   s.spatial_selects,
                    s.sp_hits,       s.sp_misses,
                    t->sp_layers,    t->sp_cursors,
                    t->sp_bytes,     t->cursors_allocated,
                    t->cursors_free, t->held_cursors,
                    t->elapsed_time};
  // Binds :1 to :4 are filled separately, so rest[0] (selects) goes to :5 and rest[24]
  // (elapsed_time) to :29, the last slot of values.
  for (int i = 0; i < 25; i++) v[5 + i] = rest[i];
  SES_WCharsFromAChars(row->tag, t->user_tag, -1);
  // An indicator of -1 binds NULL. The tag stays in the record after its period ends, so a row
  // written at level 1 must suppress it here.
  row->tag_indicator = (kept_level == 1 || !t->user_tag[0]) ? -1 : 0;
  time_t start = static_cast<time_t>(t->start_time);
  struct tm tm;
  // The trace's start time is written in the local time zone of this process, and it is the same
  // for each row of the trace, not the start of the period.
  localtime_r(&start, &tm);
  db_qel_date_to_dbms(&tm, row->start);
}

// The binds hold the addresses of the row's fields, so the row must stay alive and in place until
// the execute. As each write uses a new SessionRow, all 29 binds are made again each time. The
// loop ends at the first failed bind and returns its status.
int S_bind_session_row(DB_SDA_DEF *sda, SessionRow *row) {
  int rc = 0;
  for (int n = 1; rc == 0 && n <= kSessionBinds; n++) {
    char name[8];
    snprintf(name, sizeof name, ":%d", n);
    if (n == 2)
      rc = db_sda_bind_by_name(sda, name, row->tag, sizeof row->tag, SQLT_STR, &row->tag_indicator,
                               nullptr);
    else if (n == 4)
      rc = db_sda_bind_by_name(sda, name, row->start, DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr);
    else
      rc = db_sda_bind_by_name(sda, name, &row->values[n], 4, SQLT_INT, nullptr, nullptr);
  }
  return rc;
}

// Totals, the cache figures and the elapsed time for a session row.
int S_prepare_session_figures(DB_ConnectionRecord *conn, DB_SessionTrace *t) {
  time_t now = 0;
  int rc = DB_dbms_current_time(conn, &now);
  if (rc != SE_SUCCESS) return rc;
  // Seconds since the trace was set up, with both ends taken from DB_dbms_current_time: a start of
  // 1000 and a now of 1090 give 90. Like start_time, it does not restart with a period.
  t->elapsed_time = static_cast<int32_t>(now - t->start_time);
  return SE_SUCCESS;
}

// Folds the current counts into the totals before the row is filled, whatever read_caches says.
// The flag decides only whether the cache and cursor figures are read afresh from the connection.
void S_cache_figures(DB_ConnectionRecord *conn, DB_SessionTrace *t, bool read_caches) {
  S_total_current(t);
  if (!read_caches) return;
  t->describe_current.desc_misses = conn->describe_cache.tables_cached;
  t->desc_tables = conn->describe_cache.tables_cached;
  t->sp_cursors = conn->spatial_cache_nodes;
  t->held_cursors = conn->held_cursors;
}

// A failed bind (an Oracle number) is recorded here; a failed execute was
// recorded by the statement layer.
int S_write_failed(DB_ConnectionRecord *conn, int rc, int32_t *prepared, DB_SDA_DEF *sda) {
  // The error is read from the statement before the next line gives that statement up.
  if (rc > 0) dberr(conn, db_sda_oci_error(sda));
  db_cache_statement_forget(conn, sda, prepared, nullptr);
  return SE_DB_IO_ERROR;
}

// The ceiling itself is still allowed: with a maximum of 10, the INSERT is kept at 10 held
// statements and given up at 11. The next write then has to prepare it again.
void S_release_over_ceiling(DB_ConnectionRecord *conn, int32_t *prepared, DB_SDA_DEF *sda) {
  if (conn->held_cursors > conn->max_held_cursors)
    db_cache_statement_forget(conn, sda, prepared, nullptr);
}

}  // namespace

extern "C" int db_session_trace_init(DB_ConnectionRecord **conn_ref, int level) try {
  if (!conn_ref || !*conn_ref) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = *conn_ref;
  // A table that can be neither created nor emptied does not fail the call: it reports success
  // with no record installed, and the connection goes on untraced.
  if (!S_make_table(conn, DB_TRACE_SESSION_TABLE, kCreateSession)) return SE_SUCCESS;
  if (!S_make_table(conn, DB_TRACE_SQL_TABLE, kCreateSql)) return SE_SUCCESS;
  // The zeroed memory matters: both prepared flags start at 0, the tag is empty and the counters
  // start from nothing.
  auto *t = static_cast<DB_SessionTrace *>(calloc(1, sizeof(DB_SessionTrace)));
  if (!t) return SE_OUT_OF_MEMORY;
  time_t start = 0;
  int rc = DB_dbms_current_time(conn, &start);
  if (rc != SE_SUCCESS) {
    free(t);
    return rc;
  }
  t->level = level;
  t->write_sql_row = db_sql_trace_insert;
  t->start_time = start;
  t->session_id = 1;
  // Installed last, so a failure above never leaves the connection with a half-filled record.
  conn->session_trace = t;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// One session row; read_caches false keeps the cache figures already in the
// record (the close takes them before it frees the caches).
int S_insert_session_row(DB_ConnectionRecord *conn, DB_SessionTrace *t, bool read_caches) {
  int kept = t->level;
  t->level = 0;
  int rc = S_prepare_session_figures(conn, t);
  if (rc == SE_SUCCESS)
    rc = S_prepare_insert(conn, kInsertSession, DB_TRACE_SESSION_TABLE, kSessionBinds,
                          &t->session_insert_prepared, &t->session_insert);
  if (rc != SE_SUCCESS) return rc;
  t->level = kept;
  // Runs after the prepare, so the held statement count written to the row already includes this
  // INSERT when it was newly prepared.
  S_cache_figures(conn, t, read_caches);
  SessionRow row;
  S_fill_session_row(t, kept, &row);
  t->level = 0;
  rc = S_bind_session_row(&t->session_insert, &row);
  if (rc == 0) rc = db_sda_execute_stmt(&t->session_insert, 1, DB_EXEC_PLAIN);
  if (rc != 0) return S_write_failed(conn, rc, &t->session_insert_prepared, &t->session_insert);
  // The trace shares the connection's transaction, so this commit also makes permanent any other
  // work pending on it.
  db_transaction_commit(conn);
  // The counts are already in the totals, so the next period starts from zero without losing them.
  // A failed write returns earlier and leaves them in place.
  S_clear_current(t);
  t->session_id++;
  t->level = kept;
  S_release_over_ceiling(conn, &t->session_insert_prepared, &t->session_insert);
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_session_trace_insert(DB_ConnectionRecord *conn, DB_SessionTrace **trace) try {
  if (!conn || !trace || !*trace) return SE_INVALID_POINTER;
  return S_insert_session_row(conn, *trace, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The status of the last row is ignored, so a failed write does not keep the record from being
// freed.
void db_session_trace_close(DB_ConnectionRecord *conn) {
  if (!conn || !conn->session_trace) return;
  S_insert_session_row(conn, conn->session_trace, false);
  db_session_trace_free(conn);
}

extern "C" void db_session_trace_free(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->session_trace) return;
  DB_SessionTrace *t = conn->session_trace;
  // Both statements live inside the record, so they must be given up before its memory is freed.
  db_cache_statement_forget(conn, &t->session_insert, &t->session_insert_prepared, nullptr);
  db_cache_statement_forget(conn, &t->sql_insert, &t->sql_insert_prepared, nullptr);
  free(t);
  conn->session_trace = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Opens a period: SQL rows are numbered from 1 again, and counts gathered since the last row move
// into the totals so that the period begins at zero.
extern "C" int db_sql_trace_start(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->session_trace) return SE_INVALID_POINTER;
  DB_SessionTrace *t = conn->session_trace;
  t->level = 2;
  t->sql_id = 1;
  S_total_current(t);
  S_clear_current(t);
  // Numbers the periods: the first gets 100, its stop raises session_id to 2, and the next start
  // gets 101. While no session row has been written, a repeated start stays at 100.
  t->user_id = t->session_id == 1 ? 100 : t->user_id + 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sql_trace_stop(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->session_trace) return SE_INVALID_POINTER;
  // The level is still 2 here when a period is open, which is what selects the period's counts and
  // tag for the row. It drops to 1 only after the write succeeded.
  int rc = db_session_trace_insert(conn, &conn->session_trace);
  if (rc != SE_SUCCESS) return rc;
  conn->session_trace->level = 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Looks for the switch anywhere in the text and leaves other statements untouched. A recognised
// one is replaced by a trivial query, so the caller still has valid SQL to run. If stopping fails,
// *sql keeps its original text.
extern "C" int db_session_trace_parse_sql(DB_ConnectionRecord *conn, const SE_WCHAR **sql) try {
  if (!conn || !sql || !*sql || !conn->session_trace) return SE_SUCCESS;
  const SE_WCHAR *on = SES_wa_strstr(*sql, "QELSESSIONTRACE ON");
  const SE_WCHAR *off = on ? nullptr : SES_wa_strstr(*sql, "QELSESSIONTRACE OFF");
  if (!on && !off) return SE_SUCCESS;
  if (on) {
    // The phrase "QELSESSIONTRACE ON" is 18 characters long, so "QELSESSIONTRACE ON nightly"
    // yields the tag "nightly", and the bare phrase yields an empty tag.
    const SE_WCHAR *tag = on + 18;
    if (*tag) tag++;  // the one separating character
    std::u16string cut(tag);
    if (cut.size() > DB_TRACE_TAG_BYTES - 1) cut.resize(DB_TRACE_TAG_BYTES - 1);
    char *tag8 = conn->session_trace->user_tag;
    // Characters of several bytes: shorten the tag until its bytes fit.
    while (SES_ACharsFromWChars_n(tag8, DB_TRACE_TAG_BYTES, cut.c_str(), -1) < 0 && !cut.empty())
      cut.pop_back();
    db_sql_trace_start(conn);
  } else {
    int rc = db_sql_trace_stop(conn);
    if (rc != SE_SUCCESS) return rc;
  }
  *sql = TOWSTR(conn, "SELECT 1 FROM DUAL", 1);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Writes the statement text and type kept in the record as one SQL row. It issues no commit of its
// own, unlike the session row writer.
extern "C" int db_sql_trace_insert(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->session_trace) return SE_INVALID_POINTER;
  DB_SessionTrace *t = conn->session_trace;
  int kept = t->level;
  t->level = 0;
  int rc = S_prepare_insert(conn, kInsertSql, DB_TRACE_SQL_TABLE, 4, &t->sql_insert_prepared,
                            &t->sql_insert);
  if (rc != SE_SUCCESS) return rc;
  // Copies that stay in scope until the execute, since the binds refer to their addresses.
  int32_t user_id = t->user_id, sql_id = t->sql_id, sql_type = t->sql_type;
  std::u16string text(DB_TRACE_SQL_BYTES, u'\0');  // a byte never gives more than a unit
  SES_WCharsFromAChars(text.data(), t->sql_text, -1);
  // Cuts the buffer at the first zero unit, so the bind length below follows the real text: 18
  // characters give (18 + 1) * 2 = 38 bytes, terminator included.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  DB_SDA_DEF *sda = &t->sql_insert;
  rc = db_sda_bind_by_name(sda, ":1", &user_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":2", &sql_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":3", &sql_type, 4, SQLT_INT, nullptr, nullptr);
  // The kept 4,000 bytes can be up to 4,000 units: bound as national
  // text without the plain bind's 4,000-byte cap.
  if (rc == 0)
    rc = db_sda_bind_by_name_with_charset(sda, ":4", text.data(),
                                          static_cast<sb4>((text.size() + 1) * 2), SQLT_STR,
                                          nullptr, nullptr, SQLCS_NCHAR, conn->utf16_charset_id);
  if (rc == 0) rc = db_sda_execute_stmt(sda, 1, DB_EXEC_PLAIN);
  if (rc != 0) return S_write_failed(conn, rc, &t->sql_insert_prepared, sda);
  t->level = kept;
  // Only a written row clears the kept text and type and moves sql_id on, so the rows of a period
  // are numbered 1, 2, 3 without gaps.
  t->sql_type = 0;
  t->sql_text[0] = 0;
  t->sql_id++;
  S_release_over_ceiling(conn, &t->sql_insert_prepared, sda);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
