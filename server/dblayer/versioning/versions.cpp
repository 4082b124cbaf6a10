// Versions: named, owned pointers to states. Reads of VERSIONS (one version
// by owner and name or by id, kept per connection; a scan of 100 rows a
// batch), the direct insert with its search for a free name, the calls of
// the repository package version_util that create, move, change, rename
// and delete versions or clear modified-table marks. States are states.cpp
// and state_writes.cpp; the retired entry points are package_calls.cpp.
//
// Invariants:
//   1. Texts are read into the record's widths; longer values arrive cut
//      (status 1406 is a success).
//   2. A version scan keeps its statement in the connection's version-scan
//      holder while it runs; the close releases a scan left open.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_versioning.h"
#include "qel_memory.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

// Turns C entry points into SQL or PL/SQL on the repository schema and fetched rows into
// SE_VersionRecord values. The reads share one column list and one set of defines: a single read
// fetches into a one-row buffer kept with its cached statement, a scan into a batch buffer in the
// connection's holder, and both fill the caller's record through S_fill_record. Writes take two
// routes: a plain INSERT executed here, or a PL/SQL block handed to S_package_call with a binder
// function and its values. A scan is started, stepped and closed by operations 1, 2 and 3, one
// scan at a time per connection. A package call that succeeds ends with db_transaction_reset.
constexpr int kBatch = 100;

// The ten columns of a version row, in select order.
const char kVersionColumns[] =
    "name,owner,version_id,status,state_id,description,       "
    "parent_name,parent_owner,parent_version_id,creation_time";

// Rows of VERSIONS as they are fetched, columns side by side, with the
// NULL indicators of the four nullable columns.
template <int N>
struct S_VersionRows {
  // Cells have a fixed width, so row i of a column lies i cell sizes after its start.
  // S_define_rows passes the size of one cell, not of the whole array, for this reason.
  SE_WCHAR name[N][SE_VERSION_NAME_UNITS];
  SE_WCHAR owner[N][SE_VERSION_OWNER_UNITS];
  int32_t version_id[N];
  uint32_t status[N];
  int64_t state_id[N];
  SE_WCHAR description[N][SE_VERSION_NAME_UNITS];
  SE_WCHAR parent_name[N][SE_VERSION_NAME_UNITS];
  SE_WCHAR parent_owner[N][SE_VERSION_OWNER_UNITS];
  int32_t parent_version_id[N];
  // The 7-byte binary form of an Oracle DATE, turned into seconds when a record is filled.
  unsigned char created[N][7];
  // Column first, row second: ind[k] is then a run of N indicators, which can be handed to a
  // define as it stands. The value -1 means NULL.
  sb2 ind[4][N];  // description, parent name, parent owner, parent id
};

// The kept record of a single read: its row and bound keys.
struct S_VersionKeys {
  // The defines point into this row for as long as the statement is kept, so it must stay at one
  // address between reads.
  S_VersionRows<1> row;
  // Bound once, with the prepare; later reads by id just store a new value here.
  int32_t version_id;
  // Two units wider than the owner column, the same width as the buffer in DB_version_get_by_name,
  // so an owner given in double quotes still fits.
  SE_WCHAR owner[SE_VERSION_OWNER_UNITS + 2];
  SE_WCHAR name[SE_VERSION_NAME_UNITS];
};

// Ties the select list to the buffer for both sizes in use, one row and kBatch rows. The buffer
// must outlive the statement's fetches, since they write straight into it.
template <int N>
int S_define_rows(DB_SDA_DEF *sda, S_VersionRows<N> *r) {
  // The defines go by position, so the order here must be that of kVersionColumns. A column added
  // or moved in one place needs the same change in the other, in the count of 10 below and in the
  // column counts given at the prepares.
  struct Column {
    void *value;
    sb4 size;
    ub2 type;
    sb2 *ind;
  } const columns[] = {
      {r->name, sizeof r->name[0], SQLT_STR, nullptr},
      {r->owner, sizeof r->owner[0], SQLT_STR, nullptr},
      {r->version_id, 4, SQLT_INT, nullptr},
      {r->status, 4, SQLT_UIN, nullptr},
      {r->state_id, 8, SQLT_INT, nullptr},
      {r->description, sizeof r->description[0], SQLT_STR, r->ind[0]},
      {r->parent_name, sizeof r->parent_name[0], SQLT_STR, r->ind[1]},
      {r->parent_owner, sizeof r->parent_owner[0], SQLT_STR, r->ind[2]},
      {r->parent_version_id, 4, SQLT_INT, r->ind[3]},
      {r->created, 7, SQLT_DAT, nullptr},
  };
  int rc = SE_SUCCESS;
  // Positions start at 1 while the array starts at 0. The loop ends at the first failure, so the
  // status returned is that of the column that failed.
  for (ub4 i = 0; i < 10 && rc == SE_SUCCESS; i++)
    rc = db_sda_define_by_pos(sda, i + 1, columns[i].value, columns[i].size, columns[i].type,
                              columns[i].ind, nullptr, nullptr);
  return rc;
}

// Copies row i of a fetched batch into the caller's record; the single read passes 0, the scan its
// running index.
template <int N>
void S_fill_record(const S_VersionRows<N> &r, int i, SE_VersionRecord *rec) {
  // Clearing first gives the NULL columns their value: an empty text, or 0 for the parent id. It
  // also removes what an earlier row left when the caller reuses one record for a whole scan.
  std::memset(rec, 0, sizeof *rec);
  std::memcpy(rec->marker, "VeR", 4);
  db_wcopy(rec->name, SE_VERSION_NAME_UNITS, r.name[i]);
  db_wcopy(rec->owner, SE_VERSION_OWNER_UNITS, r.owner[i]);
  rec->version_id = r.version_id[i];
  rec->status = r.status[i];
  rec->state_id = r.state_id[i];
  // The test is for -1 and not for any nonzero indicator, because Oracle also sets the indicator
  // when a text was cut, and a cut text is still to be copied.
  if (r.ind[0][i] != -1) db_wcopy(rec->description, SE_VERSION_NAME_UNITS, r.description[i]);
  if (r.ind[1][i] != -1) db_wcopy(rec->parent_name, SE_VERSION_NAME_UNITS, r.parent_name[i]);
  if (r.ind[2][i] != -1) db_wcopy(rec->parent_owner, SE_VERSION_OWNER_UNITS, r.parent_owner[i]);
  if (r.ind[3][i] != -1) rec->parent_version_id = r.parent_version_id[i];
  rec->creation_time = S_date_seconds(r.created[i]);
}

// A text bound with its length (terminator included).
int S_bind_text(DB_SDA_DEF *sda, const char *name, const SE_WCHAR *value, sb2 *ind) {
  // The length is taken from the text as it is now: "abc" binds 4 units, 8 bytes. A text that
  // changes length afterwards has to be bound again, as the free-name search does.
  return db_sda_bind_by_name(sda, name, const_cast<SE_WCHAR *>(value),
                             static_cast<sb4>((db_wlen(value) + 1) * sizeof(SE_WCHAR)), SQLT_STR,
                             ind, nullptr);
}

// One version by id (version_id > 0) or by owner and name, through the
// connection's kept statement of that kind.
int S_query_versions_table(DB_ConnectionRecord *conn, const char *where, int32_t version_id,
                           const SE_WCHAR *owner, const SE_WCHAR *name, SE_VersionRecord *rec) {
  // Without a repository the read succeeds with a record of zeros. Callers can tell it from a real
  // row by the empty marker and the version id 0.
  if (!conn->repository_present) {
    std::memset(rec, 0, sizeof *rec);
    return SE_SUCCESS;
  }
  bool by_id = version_id > 0;
  // The two conditions give different SQL with different binds, so each has its own kept
  // statement. The where text must agree with version_id, which alone picks the slot and the
  // binds.
  DB_ConnectionCursor *slot = by_id ? &conn->versions_by_id_slot : &conn->versions_by_name_slot;
  std::u16string sql = db_wformat("SELECT /* VANU DAD_2 */ %s FROM %U.versions WHERE %s",
                                  kVersionColumns, conn->schema_owner, where);
  int rc = db_cache_slot_prepare(conn, slot, sizeof(S_VersionKeys), sql.c_str(), 10, by_id ? 1 : 2);
  if (rc != SE_SUCCESS) return rc;
  auto *k = static_cast<S_VersionKeys *>(slot->bind_buffer);
  // A hit count of 1 marks the first use after a prepare, when the statement has no defines yet.
  // Later reads skip this block and rely on the addresses set here.
  if (slot->hits == 1) {
    rc = S_define_rows(&slot->sda, &k->row);
    if (rc == SE_SUCCESS && by_id)
      rc = db_sda_bind_by_name(&slot->sda, ":version_id", &k->version_id, 4, SQLT_INT, nullptr,
                               nullptr);
    // Defines and binds are made once, with the prepare: a statement
    // without them is not kept, the next read prepares it again.
    if (rc != SE_SUCCESS) {
      // The error text is read from the statement's own handle, so it must be reported before the
      // slot is forgotten.
      dberr(conn, db_sda_oci_error(&slot->sda));
      db_cache_slot_forget(conn, slot);
      return SE_DB_IO_ERROR;
    }
  }
  // No new bind is needed: the statement already points at this field and reads it at the execute.
  if (rc == SE_SUCCESS && by_id) k->version_id = version_id;
  if (rc == SE_SUCCESS && !by_id) {
    // The keys are copied into the kept record, so the binds do not depend on the caller's strings
    // after this call returns. They are bound at their full width and, unlike the id, again on
    // every read.
    db_wcopy(k->owner, SE_VERSION_OWNER_UNITS + 2, owner);
    db_wcopy(k->name, SE_VERSION_NAME_UNITS, name);
    rc = db_sda_bind_by_name(&slot->sda, ":owner", k->owner, sizeof k->owner, SQLT_STR, nullptr,
                             nullptr);
    if (rc == SE_SUCCESS)
      rc = db_sda_bind_by_name(&slot->sda, ":name", k->name, sizeof k->name, SQLT_STR, nullptr,
                               nullptr);
  }
  // Clears the previous read's row, so that no old text or indicator can be taken for part of this
  // result.
  std::memset(&k->row, 0, sizeof k->row);
  // A count of 0 executes the query without fetching; the row comes with the fetch that follows.
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&slot->sda, 0, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS) rc = db_sda_fetch(&slot->sda, 1);
  // A cut text still counts as a found version. On the other outcomes below, rec is left as the
  // caller passed it.
  if (rc == SE_SUCCESS || rc == DB_ORA_TRUNCATED) {
    S_fill_record(k->row, 0, rec);
    db_cache_check_max_cursors(conn, &slot);
    return SE_SUCCESS;
  }
  if (rc == DB_ORA_NO_DATA) return SE_VERSION_NOEXIST;
  // The missing table may show in the returned status or in the one stored with the statement, so
  // both are looked at before the general error is reported.
  if (rc == DB_ORA_NO_TABLE || slot->sda.ora_status == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  dberr(conn, db_sda_oci_error(&slot->sda));
  return SE_DB_IO_ERROR;
}

}  // namespace

// Looks up the owner in upper case, as Oracle stores unquoted names, while the version name is
// compared exactly as given. The function-level try keeps C++ exceptions, such as a failed string
// allocation, from crossing the C interface; the other entry points do the same.
extern "C" int DB_version_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                      const SE_WCHAR *name, SE_VersionRecord *rec) try {
  if (!conn || !owner || !name || !rec) return SE_INVALID_POINTER;
  SE_WCHAR upper[SE_VERSION_OWNER_UNITS + 2];
  db_wcopy(upper, SE_VERSION_OWNER_UNITS + 2, owner);
  // An owner that starts with a double quote keeps its case and its quotes. For example, gis is
  // looked up as GIS, but "gis" is left unchanged.
  if (upper[0] != u'"') SES_wtoupper(upper, 0);
  return S_query_versions_table(conn, "owner = :owner AND name = :name", -1, upper, name, rec);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Ids start at 1. Zero and negative values are refused here because S_query_versions_table would
// take them as a request to read by name, and the owner and name passed are null.
extern "C" int DB_version_get_by_id(DB_ConnectionRecord *conn, int32_t version_id,
                                    SE_VersionRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  if (version_id <= 0) return SE_INVALID_PARAM_VALUE;
  return S_query_versions_table(conn, "version_id = :version_id", version_id, nullptr, nullptr,
                                rec);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- The version scan -----------------------------------------------------------

namespace {

// The scan's rows and position, the row buffer of the connection's
// version-scan holder.
struct S_VersionScan {
  S_VersionRows<kBatch> rows;
  // Set once a fetch has reported the end or brought nothing; rows of that last batch may still be
  // waiting in the buffer.
  bool end_seen;
  // Rows of the current batch not yet handed out, and the position of the next one.
  int left, index;
};

// Can be called at any time: a null holder or one without a statement is left alone, and clearing
// the flag makes a second call do nothing. The holder and its row buffer stay with the connection
// for the next scan.
void S_end_version_scan(DB_StatementHolder *h) {
  if (!h || !h->prepared) return;
  db_sda_free(&h->sda);
  h->prepared = 0;
}

int S_fetch_versions(DB_ConnectionRecord *conn, DB_StatementHolder *h) {
  auto *scan = static_cast<S_VersionScan *>(h->row_buffer);
  // The statement's row count runs over the whole scan, so the size of a batch is the difference
  // between two readings. With 250 rows the third fetch moves it from 200 to 250, which leaves 50.
  int32_t before = h->sda.rows_processed;
  int rc = db_sda_fetch(&h->sda, kBatch);
  // The end of data is no error here, since the last, partly filled batch arrives together with
  // that status.
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED) {
    dberr(conn, db_sda_oci_error(&h->sda));
    S_end_version_scan(h);
    return SE_DB_IO_ERROR;
  }
  scan->left = h->sda.rows_processed - before;
  scan->index = 0;
  // With exactly 100 rows the first fetch may succeed without reporting the end; the next one then
  // brings 0 rows and sets the flag.
  scan->end_seen = rc == DB_ORA_NO_DATA || scan->left == 0;
  return SE_SUCCESS;
}

// Prepares and executes the query and fetches the first batch, but hands out no row. An empty
// result is a success here; S_next_version then reports the end.
int S_start_version_scan(DB_ConnectionRecord *conn, const SE_WCHAR *where) {
  if (!conn->version_scan_stmt) {
    conn->version_scan_stmt =
        static_cast<DB_StatementHolder *>(std::calloc(1, sizeof(DB_StatementHolder)));
    if (!conn->version_scan_stmt) return SE_OUT_OF_MEMORY;
  }
  DB_StatementHolder *h = conn->version_scan_stmt;
  // A connection has one scan, so starting a new one silently ends a scan that is still open.
  S_end_version_scan(h);
  if (!h->row_buffer) {
    h->row_buffer = SES_buffer_alloc(sizeof(S_VersionScan));
    if (!h->row_buffer) return SE_OUT_OF_MEMORY;
    h->row_buffer_size = sizeof(S_VersionScan);
  }
  // A null or empty condition drops the WHERE keyword as well, and the scan then runs over the
  // whole table.
  bool none = !where || db_is_string_empty(where);
  std::u16string condition;  // the host's, in parentheses (an ORDER BY may follow)
  bool ordered = false;
  if (int rc = none ? SE_SUCCESS : db_condition_sql(where, &condition, &ordered); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  std::u16string sql =
      db_wformat("SELECT %s FROM   %U.versions %s %U", kVersionColumns, conn->schema_owner,
                 none ? " " : "WHERE", none ? u" " : condition.c_str());
  db_sda_init(conn, &h->sda);
  h->sda.ndfn_cols = 10;
  int rc = db_sda_prepare_stmt(&h->sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    // The holder is not marked as prepared yet, so S_end_version_scan would skip it; the statement
    // has to be freed directly.
    db_sda_free(&h->sda);
    return rc;
  }
  // From here on S_end_version_scan owns the cleanup, and the failures below go through it.
  h->prepared = 1;
  auto *scan = static_cast<S_VersionScan *>(h->row_buffer);
  std::memset(scan, 0, sizeof *scan);
  rc = S_define_rows(&h->sda, &scan->rows);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&h->sda, 0, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) {
    // Reported before the scan is ended, because ending it frees the handle that holds the error.
    dberr(conn, db_sda_oci_error(&h->sda));
    S_end_version_scan(h);
    return SE_DB_IO_ERROR;
  }
  return S_fetch_versions(conn, h);
}

// Hands out one buffered row and fetches a new batch when the buffer is used up.
int S_next_version(DB_ConnectionRecord *conn, SE_VersionRecord *rec) {
  DB_StatementHolder *h = conn->version_scan_stmt;
  if (!h || !h->prepared) return SE_NO_SCAN_OPEN;
  auto *scan = static_cast<S_VersionScan *>(h->row_buffer);
  if (scan->left == 0 && !scan->end_seen) {
    int rc = S_fetch_versions(conn, h);
    if (rc != SE_SUCCESS) return rc;
  }
  // Still empty after the fetch, so the scan is over and its statement is released at once. The
  // caller gets SE_FINISHED one time; a further step gets SE_NO_SCAN_OPEN.
  if (scan->left == 0) {
    S_end_version_scan(h);
    return SE_FINISHED;
  }
  S_fill_record(scan->rows, scan->index++, rec);
  scan->left--;
  return SE_SUCCESS;
}

}  // namespace

// Operation 1 starts a scan and also returns its first row, so it can already answer SE_FINISHED;
// 2 returns the next row and 3 closes. The where text is used by operation 1 alone. A caller that
// stops before the end should close, or the statement stays open until the next start.
extern "C" int DB_version_scan(DB_ConnectionRecord *conn, int operation, const SE_WCHAR *where,
                               SE_VersionRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  if (operation == 3) {
    S_end_version_scan(conn->version_scan_stmt);
    return SE_SUCCESS;
  }
  if (operation == 1) {
    int rc = S_start_version_scan(conn, where);
    if (rc != SE_SUCCESS) return rc;
  } else if (operation != 2) {
    return SE_INVALID_PARAM_VALUE;
  }
  return S_next_version(conn, rec);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- The direct insert ----------------------------------------------------------

namespace {

constexpr int kUniqueViolated = 1;
constexpr int kLastSuffix = 256;

// The two-character suffix of attempt i (1 to 256) of the free-name search:
// "01" to "99", then "0a" to "9f", then "a0" to "ff", last "00".
void S_name_suffix(int attempt, char out[3]) {
  // Attempts 1 to 99 are printed in decimal. From 160 to 255 the attempt is printed in hexadecimal
  // as it is, since 160 is a0 and 255 is ff.
  int value = attempt;
  // These 60 attempts fill the gaps decimal leaves, a digit followed by a letter, six per leading
  // digit. Attempt 100 gives 10, "0a"; attempt 106 gives 16 + 10 = 26, "1a"; attempt 159 gives 144
  // + 15 = 159, "9f". No suffix is therefore tried twice.
  if (attempt >= 100 && attempt < 160)
    value = 16 * ((attempt - 100) / 6) + 10 + (attempt - 100) % 6;
  if (attempt == kLastSuffix) value = 0;
  snprintf(out, 3, attempt < 100 ? "%02d" : "%02x", value);
}

struct S_VersionBinds {
  // A copy of its own, because the search writes suffixes into it while the caller's record is
  // const.
  SE_WCHAR name[SE_VERSION_NAME_UNITS];
  const SE_VersionRecord *rec;
  sb2 description_null, parent_name_null, parent_owner_null, parent_id_null;
};

// Binds the nine values of the insert. The numbers are bound in the caller's record itself, so it
// has to stay unchanged until the insert has run.
int S_bind_version_row(DB_SDA_DEF *sda, S_VersionBinds *b) {
  const SE_VersionRecord *r = b->rec;
  int rc = S_bind_text(sda, ":name", b->name, nullptr);
  if (rc == 0) rc = S_bind_text(sda, ":owner", r->owner, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":version_id", const_cast<int32_t *>(&r->version_id), 4, SQLT_INT,
                             nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":status", const_cast<uint32_t *>(&r->status), 4, SQLT_UIN,
                             nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":state_id", const_cast<int64_t *>(&r->state_id), 8, SQLT_INT,
                             nullptr, nullptr);
  if (rc == 0) rc = S_bind_text(sda, ":description", r->description, &b->description_null);
  if (rc == 0) rc = S_bind_text(sda, ":parent_name", r->parent_name, &b->parent_name_null);
  if (rc == 0) rc = S_bind_text(sda, ":parent_owner", r->parent_owner, &b->parent_owner_null);
  if (rc == 0)
    rc =
        db_sda_bind_by_name(sda, ":parent_version_id", const_cast<int32_t *>(&r->parent_version_id),
                            4, SQLT_INT, &b->parent_id_null, nullptr);
  return rc;
}

// Logs the name of the last attempt, suffix included, which may differ from the name in the
// record.
void S_log_version_insert(DB_ConnectionRecord *conn, int ora, const S_VersionBinds &b) {
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_version_def_insert() OCI Exec error (%d).\nversion_name   = \"%U\"\nowner   "
                   "       = \"%U\"\nstatus         = %x\nstate_id       = %lld\ndescription =  = "
                   "\"%U\"\n",
                   ora, b.name, b.rec->owner, b.rec->status,
                   static_cast<long long>(b.rec->state_id), b.rec->description);
}

// Executes the prepared insert, trying the suffixes of the free-name search
// after a unique-key failure when unique is set.
int S_insert_version_row(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, S_VersionBinds *b,
                         bool unique) {
  size_t base = db_wlen(b->rec->name);
  // Keeps room for two suffix characters and the terminator. A name too long for that loses its
  // tail once a suffix is added; the first attempt still uses the name as given.
  if (base > SE_VERSION_NAME_UNITS - 3) base = SE_VERSION_NAME_UNITS - 3;
  for (int attempt = 0;; attempt++) {
    if (attempt > 0) {
      char suffix[3];
      S_name_suffix(attempt, suffix);
      b->name[base] = static_cast<SE_WCHAR>(suffix[0]);
      b->name[base + 1] = static_cast<SE_WCHAR>(suffix[1]);
      b->name[base + 2] = 0;
      // A suffix changes the length of the name, and the length is part of the bind, so the row is
      // bound again before each retry.
      int rc = S_bind_version_row(sda, b);
      if (rc != SE_SUCCESS) return rc;
    }
    int rc = db_sda_execute_stmt(sda, 1, DB_EXEC_PLAIN);
    if (rc == SE_SUCCESS) return SE_SUCCESS;
    // The Oracle code is preferred when the statement has one; otherwise the returned status
    // stands in for it.
    int ora = sda->ora_status > 0 ? sda->ora_status : rc;
    // Just a duplicate key is worth another name. Other failures, and a duplicate when the caller
    // wants exactly this name, are logged and returned at once.
    if (!unique || ora != kUniqueViolated) {
      S_log_version_insert(conn, ora, *b);
      return rc;
    }
    // Checked after the execute, so the last suffix is tried too: at most 257 inserts, the plain
    // name and 256 suffixes.
    if (attempt == kLastSuffix) return SE_NO_FREE_VERSION_NAME;
  }
}

}  // namespace

extern "C" int DB_versions_def_insert(DB_ConnectionRecord *conn, const SE_VersionRecord *rec,
                                      int unique_name, SE_WCHAR *name_out) try {
  if (!conn || !rec || !name_out) return SE_INVALID_POINTER;
  S_VersionBinds b{};
  b.rec = rec;
  db_wcopy(b.name, SE_VERSION_NAME_UNITS, rec->name);
  // An empty text or a parent id of 0 is stored as NULL, the reverse of what S_fill_record does on
  // reading.
  b.description_null = rec->description[0] ? 0 : -1;
  b.parent_name_null = rec->parent_name[0] ? 0 : -1;
  b.parent_owner_null = rec->parent_owner[0] ? 0 : -1;
  b.parent_id_null = rec->parent_version_id ? 0 : -1;
  std::u16string sql = db_wformat(
      "INSERT INTO %U.versions (name, owner, version_id, status, state_id, description, "
      "parent_name, parent_owner, parent_version_id, creation_time) VALUES (:name, :owner, "
      ":version_id, :status, :state_id, :description, :parent_name, :parent_owner, "
      ":parent_version_id, SYSDATE)",
      conn->schema_owner);
  DB_SDA_DEF sda;
  int rc = S_prepare_direct_insert(conn, &sda, sql, 9, "DB_version_def_insert OCI oparse error.\n");
  if (rc != SE_SUCCESS) return rc;
  rc = S_bind_version_row(&sda, &b);
  if (rc == SE_SUCCESS) rc = S_insert_version_row(conn, &sda, &b, unique_name != 0);
  // Copied on failure as well, so after a failed execute the caller sees the last name tried.
  db_wcopy(name_out, SE_VERSION_NAME_UNITS, b.name);
  // This status comes from the search and not from Oracle, so the statement is freed here instead
  // of going through the common finish.
  if (rc == SE_NO_FREE_VERSION_NAME) {
    db_sda_free(&sda);
    return rc;
  }
  return S_finish_direct_insert(conn, &sda, rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Package calls --------------------------------------------------------------

namespace {

// The values of insert_version and update_version.
struct S_VersionCall {
  const SE_VersionRecord *rec;
  // A copy, because the insert may replace the record's owner with the connected user.
  SE_WCHAR owner[SE_VERSION_OWNER_UNITS + 2];
  int32_t status, version_id, parent_version_id, name_rule;
  int64_t state_id;
  sb2 description_null, parent_name_null, parent_owner_null, parent_id_null;
  // Also selects how much is bound: the update block has four of these placeholders, and binding
  // one that a block lacks is an Oracle error.
  SE_WCHAR *new_name;  // null: update_version
  ub2 new_name_length;
};

int S_bind_version_call(DB_SDA_DEF *sda, void *values) {
  auto *v = static_cast<S_VersionCall *>(values);
  const SE_VersionRecord *r = v->rec;
  int rc = S_bind_text(sda, ":name", r->name, nullptr);
  if (rc == 0) rc = S_bind_text(sda, ":owner", v->owner, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":status", &v->status, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = S_bind_text(sda, ":description", r->description, &v->description_null);
  // The update's binds end here; what follows exists in the insert block alone.
  if (rc != 0 || !v->new_name) return rc;
  rc = db_sda_bind_by_name(sda, ":version_id", &v->version_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":state_id", &v->state_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = S_bind_text(sda, ":parent_name", r->parent_name, &v->parent_name_null);
  if (rc == 0) rc = S_bind_text(sda, ":parent_owner", r->parent_owner, &v->parent_owner_null);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":parent_version_id", &v->parent_version_id, 4, SQLT_INT,
                             &v->parent_id_null, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":name_rule", &v->name_rule, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":new_version_name", v->new_name,
                             SE_VERSION_NAME_UNITS * sizeof(SE_WCHAR), SQLT_STR, nullptr,
                             &v->new_name_length);
  return rc;
}

void S_prepare_version_call(const SE_VersionRecord *rec, S_VersionCall *v) {
  v->rec = rec;
  v->status = static_cast<int32_t>(rec->status);
  v->version_id = rec->version_id;
  v->parent_version_id = rec->parent_version_id;
  v->state_id = rec->state_id;
  v->description_null = rec->description[0] ? 0 : -1;
  v->parent_name_null = rec->parent_name[0] ? 0 : -1;
  v->parent_owner_null = rec->parent_owner[0] ? 0 : -1;
  v->parent_id_null = rec->parent_version_id ? 0 : -1;
  db_wcopy(v->owner, SE_VERSION_OWNER_UNITS + 2, rec->owner);
}

// The values of the calls that take texts (delete, rename, move). The
// texts are the call's own copies: a text handed to a routine may be
// written back when the statement ends.
struct S_NamesCall {
  // Placeholder names in use come first; the first null ends the list.
  const char *names[3];
  std::u16string texts[3];
  int64_t old_state, new_state;
  bool with_states;
};

int S_bind_names_call(DB_SDA_DEF *sda, void *values) {
  auto *v = static_cast<S_NamesCall *>(values);
  int rc = SE_SUCCESS;
  // Texts and names are paired by index, and data() gives the writable copy held by the call.
  for (int i = 0; i < 3 && v->names[i] && rc == SE_SUCCESS; i++)
    rc = S_bind_text(sda, v->names[i], v->texts[i].data(), nullptr);
  if (rc == SE_SUCCESS && v->with_states)
    rc = db_sda_bind_by_name(sda, ":old_state_id", &v->old_state, 8, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS && v->with_states)
    rc = db_sda_bind_by_name(sda, ":new_state_id", &v->new_state, 8, SQLT_INT, nullptr, nullptr);
  return rc;
}

int S_after_call(DB_ConnectionRecord *conn, int rc) {
  if (rc == SE_SUCCESS) db_transaction_reset(conn);
  return rc;
}

}  // namespace

extern "C" int DB_sp_versions_def_insert(DB_ConnectionRecord *conn, const SE_VersionRecord *rec,
                                         int unique_name, SE_WCHAR *new_name,
                                         int in_transaction) try {
  if (!conn || !rec || !new_name) return SE_INVALID_POINTER;
  S_VersionCall v{};
  S_prepare_version_call(rec, &v);
  // The flag is a message to this function and is taken out of the status that gets stored.
  // Without it the record's owner is ignored and the connected user becomes the owner.
  if (rec->status & SE_VERSION_STATUS_OWNER_GIVEN) {
    v.status = static_cast<int32_t>(rec->status & ~SE_VERSION_STATUS_OWNER_GIVEN);
  } else {
    int rc = DB_instance_get_current_user(conn, v.owner);
    if (rc != SE_SUCCESS) return rc;
  }
  v.name_rule = unique_name ? 1 : 2;
  // The caller's buffer must hold SE_VERSION_NAME_UNITS units; all of it is cleared and offered
  // for the returned name.
  std::memset(new_name, 0, SE_VERSION_NAME_UNITS * sizeof(SE_WCHAR));
  v.new_name = new_name;
  // In bytes: the capacity before the call, the length of the returned name after it.
  v.new_name_length = SE_VERSION_NAME_UNITS * sizeof(SE_WCHAR);
  // The handler catches any PL/SQL error and passes it out through :sql_code and :error_string, so
  // a failed procedure does not show as a failed execute.
  std::u16string block = db_wformat(
      "DECLARE version  %U.version_util.version_record_t; BEGIN /* Korvex plsql */ version.name := "
      ":name; version.owner := :owner;version.version_id := :version_id; version.status := "
      ":status; version.state_id := :state_id; version.description := :description; "
      "version.parent_name := :parent_name; version.parent_owner := :parent_owner; "
      "version.parent_version_id := :parent_version_id; "
      "%U.version_util.insert_version%s(version,:name_rule,:new_version_name); :sql_code := "
      "%U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
      "SQLERRM; END;",
      conn->schema_owner, conn->schema_owner, in_transaction ? "_in_trans " : " ",
      conn->schema_owner);
  int rc = S_package_call(conn, nullptr, block, S_bind_version_call, &v,
                          u"Error executing stored procedure qel.version_util.insert_version");
  if (rc != SE_SUCCESS) return rc;
  size_t units = v.new_name_length / sizeof(SE_WCHAR);
  // Ends the text at the returned length, 10 bytes giving index 5, and never past the last unit of
  // the buffer.
  new_name[units < SE_VERSION_NAME_UNITS ? units : SE_VERSION_NAME_UNITS - 1] = 0;
  return S_after_call(conn, rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The owner and name identify the version; status and description are the values sent with them.
// The null new_name keeps S_bind_version_call to these four.
extern "C" int DB_sp_versions_def_update(DB_ConnectionRecord *conn,
                                         const SE_VersionRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  S_VersionCall v{};
  S_prepare_version_call(rec, &v);
  std::u16string block = db_wformat(
      "DECLARE version  %U.version_util.version_record_t; BEGIN /* Korvex plsql */ version.name := "
      ":name; version.owner := :owner; version.status := :status; version.description := "
      ":description; %U.version_util.update_version (version); :sql_code := "
      "%U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
      "SQLERRM; END;",
      conn->schema_owner, conn->schema_owner, conn->schema_owner);
  return S_after_call(
      conn, S_package_call(conn, nullptr, block, S_bind_version_call, &v,
                           u"Error executing stored procedure qel.version_util.update_version"));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_versions_def_delete(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                         const SE_WCHAR *name) try {
  if (!conn || !owner || !name) return SE_INVALID_POINTER;
  // The procedure takes one text, so owner GIS and name EDIT are sent as GIS.EDIT.
  std::u16string qualified = db_wformat("%U.%U", owner, name);
  S_NamesCall v{{":name", nullptr, nullptr}, {qualified}, 0, 0, false};
  return S_after_call(
      conn, S_package_call(conn, nullptr,
                           S_package_block(conn, "%U.version_util.delete_version (:name);"),
                           S_bind_names_call, &v,
                           u"Error executing stored procedure qel.version_util.delete_version"));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_versions_def_rename(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                         const SE_WCHAR *old_name, const SE_WCHAR *new_name) try {
  if (!conn || !owner || !old_name || !new_name) return SE_INVALID_POINTER;
  // Unlike the delete, this procedure takes the owner apart from the names, so nothing is joined.
  S_NamesCall v{{":owner", ":old_name", ":new_name"}, {owner, old_name, new_name}, 0, 0, false};
  return S_after_call(
      conn,
      S_package_call(
          conn, nullptr,
          S_package_block(conn, "%U.version_util.rename_version (:owner,:old_name,:new_name);"),
          S_bind_names_call, &v,
          u"Error executing stored procedure qel.version_util.rename_version"));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_versions_def_change_state(DB_ConnectionRecord *conn,
                                               const SE_VersionRecord *rec, int64_t new_state_id,
                                               int in_transaction) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  std::u16string qualified = db_wformat("%U.%U", rec->owner, rec->name);
  // The record's state goes along as the old state, so rec should hold the state the caller last
  // read.
  S_NamesCall v{{":name", nullptr, nullptr}, {qualified}, rec->state_id, new_state_id, true};
  const char *suffix = in_transaction ? "_in_trans " : " ";
  std::u16string block = S_package_block(
      conn,
      in_transaction
          ? "%U.version_util.change_version_state_in_trans(:name,:old_state_id,:new_state_id);"
          : "%U.version_util.change_version_state(:name,:old_state_id,:new_state_id);");
  std::u16string message =
      db_wformat("Error executing stored procedure %U.version_util.change_version%s",
                 conn->schema_owner, suffix);
  // The two blocks call different procedures, so each needs its own kept statement; a shared slot
  // could run the wrong one.
  DB_ConnectionCursor *slot =
      in_transaction ? &conn->change_version_state_trans_slot : &conn->change_version_state_slot;
  return S_after_call(conn,
                      S_package_call(conn, slot, block, S_bind_names_call, &v, message.c_str()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

struct S_ModBaseSave {
  DB_ConnectionCursor *slot;
  const int32_t *ids;
  int32_t count;
  // Filled while the list is bound; it lives in this struct so that its address holds until the
  // call has ended.
  ub4 bound;
  int64_t high_id, lineage_name;
};

int S_bind_mod_base_save(DB_SDA_DEF *sda, void *values) {
  auto *v = static_cast<S_ModBaseSave *>(values);
  int rc =
      S_bind_list_cells(sda, v->slot, ":reg_id_list", v->ids, v->count, sizeof(int32_t), &v->bound);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":high_id", &v->high_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":lineage_name", &v->lineage_name, 8, SQLT_INT, nullptr, nullptr);
  return rc;
}

}  // namespace

extern "C" int DB_sp_del_mvtables_mod_base_save(DB_ConnectionRecord *conn, const int32_t *ids,
                                                int count, int64_t high_state_id,
                                                int64_t lineage_name) try {
  // A null list is accepted with a count of 0.
  if (!conn || (!ids && count > 0)) return SE_INVALID_POINTER;
  if (count < 0) return SE_INVALID_PARAM_VALUE;
  // The slot is stored in the values as well, since the binder needs it for the list; it must be
  // the one passed to S_package_call.
  S_ModBaseSave v{&conn->del_mvmod_base_slot, ids, count, 0, high_state_id, lineage_name};
  std::u16string block = S_package_block(
      conn, "%U.version_util.del_mvmod_base_save(:reg_id_list,:high_id,:lineage_name);");
  return S_after_call(
      conn,
      S_package_call(conn, v.slot, block, S_bind_mod_base_save, &v,
                     u"Error executing stored procedure qel.version_util.del_mvmod_base_save"));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
