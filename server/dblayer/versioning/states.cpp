// States of the state tree: a state by id with its lineage list, whether a
// state has children or versions, a state's whole lineage, and the scans
// (states by condition, states of a lineage between two ids, parentage
// pairs) with the lineage cache that a full
// scan builds. The lineage list holds the states of the state's lineage
// before it, ending at its parent (see SE_StateRecord). State writes live
// elsewhere.
//
// Scan protocol: operation 1 starts (a running scan restarts) and delivers
// the first row, 2 the next, 3 ends early (0, also without a scan); -4
// after the last row (the scan is then over); -14 for 2 without a scan.
// Rows are fetched 100 at a time. The single-state statements and the
// lineage statement are kept per connection (prepared at their first use,
// bound and defined again on each, handed to the cursor ceiling after a
// success, dropped after an Oracle failure), and so is the range scan's
// (handed to the ceiling when a scan ends, dropped after a failure); the
// other scans prepare theirs at each start. A failing scan also drops the
// lineage source it read from (see S_scan_failed).
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "versioning_internal.h"

namespace {

constexpr int kBatch = 100;

// The connection's kept statement q: prepared from sql on its first use
// (and after the cursor ceiling released it), counted as held. 0 or the
// prepare's status (nothing kept).
int S_kept_statement(DB_ConnectionRecord *conn, DB_CachedQuery *q, const std::u16string &sql,
                     int32_t ndefines, int32_t nbinds) {
  if (q->prepared) {
    q->hits++;
    return SE_SUCCESS;
  }
  db_sda_init(conn, &q->sda);
  q->sda.ndfn_cols = ndefines;
  q->sda.nbind_cols = nbinds;
  int rc = db_sda_prepare_stmt(&q->sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&q->sda);
    return rc;
  }
  q->prepared = 1;
  q->hits = 1;
  conn->held_cursors++;
  return SE_SUCCESS;
}

// The ids of lineage_name up to state_id, ascending, through the
// connection's kept lineage statement. 0, -172 without rows, -51 with the
// failure recorded (the statement dropped), or a prepare status.
int S_read_lineage(DB_ConnectionRecord *conn, int64_t lineage_name, int64_t state_id,
                   std::vector<int64_t> *ids) {
  DB_CachedQuery *q = &conn->state_lineage_query;
  int rc = S_kept_statement(
      conn, q,
      db_wformat("SELECT /*+ INDEX(state_lineages LINEAGES_PK) VANU DAD_3  */  lineage_id FROM   "
                 "%U.state_lineages WHERE  "
                 "lineage_name = :lineage_name AND lineage_id <= :state_id ORDER BY lineage_id",
                 conn->schema_owner),
      1, 2);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF *sda = &q->sda;
  int64_t batch[kBatch];
  rc = db_sda_bind_by_name(sda, ":lineage_name", &lineage_name, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":state_id", &state_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 1, batch, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  int32_t seen = 0;
  while (rc == 0 || rc == DB_ORA_TRUNCATED) {
    rc = db_sda_fetch(sda, kBatch);
    if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED) break;
    ids->insert(ids->end(), batch, batch + (sda->rows_processed - seen));
    if (rc == DB_ORA_NO_DATA || sda->rows_processed == seen) rc = DB_ORA_NO_DATA;
    seen = sda->rows_processed;
  }
  if (rc != DB_ORA_NO_DATA) {
    if (rc > 0) dberr(conn, db_sda_oci_error(sda));
    db_cache_statement_forget(conn, sda, &q->prepared, &q->hits);
    return SE_DB_IO_ERROR;
  }
  db_cache_check_max_cursors_by_sda(conn, sda, &q->hits, &q->prepared);
  return ids->empty() ? SE_STATE_NOEXIST : SE_SUCCESS;
}

// Keeps the ids before the state (the last id is the state itself) up to
// the last occurrence of stop_id; all of them for stop_id -1 or one id.
std::vector<int64_t> S_cut_lineage(const std::vector<int64_t> &ids, int64_t stop_id) {
  size_t n = ids.empty() ? 0 : ids.size() - 1;
  if (stop_id == -1 || n <= 1) return std::vector<int64_t>(ids.begin(), ids.begin() + n);
  for (size_t k = n; k-- > 0;)
    if (ids[k] == stop_id) return std::vector<int64_t>(ids.begin(), ids.begin() + k + 1);
  return {};
}

// Encodes the list into a new buffer stored in the record (the old one is
// released). 0 or -12.
int S_store_lineage(SE_StateRecord *rec, const std::vector<int64_t> &ids) {
  size_t total = S_lineage_bytes(ids);
  unsigned char *buffer = static_cast<unsigned char *>(std::malloc(total > 0 ? total : 1));
  if (!buffer) return SE_OUT_OF_MEMORY;
  S_encode_lineage(ids, buffer);
  std::free(rec->lineage);
  rec->lineage = buffer;
  rec->lineage_count = static_cast<int32_t>(ids.size());
  return SE_SUCCESS;
}

int S_fill_lineage(DB_ConnectionRecord *conn, SE_StateRecord *rec, int64_t stop_id) {
  std::vector<int64_t> ids;
  int rc = S_read_lineage(conn, rec->lineage_name, rec->state_id, &ids);
  if (rc != SE_SUCCESS) {
    std::free(rec->lineage);
    rec->lineage = nullptr;
    rec->lineage_count = 0;
    return rc;
  }
  return S_store_lineage(rec, S_cut_lineage(ids, stop_id));
}

struct StateRow {
  int64_t id = 0, lineage_name = 0, parent = 0;
  char16_t owner[32] = {};
  unsigned char created[7] = {}, closed[7] = {};
  sb2 closed_null = 0;
};

const char *const kStateComments[] = {"/* VANU DAD_1 */", "/* VANU DAD_4 */", "/* VANU DAD_11 */"};

// The one state the where clause of the selector finds, through the
// connection's kept statement of that selector. 0; -172 no row; -37 no
// STATES table; -51 with the failure recorded and the statement dropped
// (the next query prepares it again); a prepare status.
int S_query_states_table(DB_ConnectionRecord *conn, int selector, int64_t id, StateRow *row) {
  std::u16string where =
      selector == 0 ? u"state_id = :id"
      : selector == 1
          ? u"parent_state_id = :id"
          : db_wformat("state_id IN (SELECT state_id FROM %U.versions WHERE state_id = :id)",
                       conn->schema_owner);
  DB_CachedQuery *q = &conn->states_queries[selector];
  int rc = S_kept_statement(
      conn, q,
      db_wformat("SELECT %s state_id,owner,creation_time,closing_time,lineage_name,parent_state_id "
                 "FROM %U.states WHERE %U",
                 kStateComments[selector], conn->schema_owner, where.c_str()),
      6, 1);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF *sda = &q->sda;
  rc = db_sda_bind_by_name(sda, ":id", &id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 1, &row->id, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, row->owner, 64, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 3, row->created, 7, SQLT_DAT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc =
        db_sda_define_by_pos(sda, 4, row->closed, 7, SQLT_DAT, &row->closed_null, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 5, &row->lineage_name, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 6, &row->parent, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(sda, 1);
  if (rc == 0 || rc == DB_ORA_TRUNCATED) {
    db_cache_check_max_cursors_by_sda(conn, sda, &q->hits, &q->prepared);
    return SE_SUCCESS;
  }
  if (rc == DB_ORA_NO_DATA) return SE_STATE_NOEXIST;
  if (rc == DB_ORA_NO_TABLE || sda->ora_status == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (rc > 0) dberr(conn, db_sda_oci_error(sda));
  db_cache_statement_forget(conn, sda, &q->prepared, &q->hits);
  return SE_DB_IO_ERROR;
}

}  // namespace

size_t S_lineage_bytes(const std::vector<int64_t> &ids) {
  size_t bytes = SES_size_varINT64_array(ids.data(), ids.size());
  LONG prefix = static_cast<LONG>(bytes);
  return SES_size_varLONG_array(&prefix, 1) + bytes;
}

void S_encode_lineage(const std::vector<int64_t> &ids, unsigned char *buffer) {
  LONG prefix = static_cast<LONG>(SES_size_varINT64_array(ids.data(), ids.size()));
  unsigned char *p = SES_encode_varLONG(buffer, prefix);
  for (int64_t id : ids) p = SES_encode_varINT64(p, id);
}

int32_t S_date_seconds(const unsigned char *date) {
  struct tm when {};
  db_dbms_to_qel_date(date, &when);
  return static_cast<int32_t>(mktime(&when));
}

extern "C" int DB_state_get_by_id(DB_ConnectionRecord *conn, int64_t state_id, int lineage_wanted,
                                  SE_StateRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  if (!conn->repository_present) {
    std::free(rec->lineage);
    std::memset(rec, 0, sizeof *rec);
    return SE_SUCCESS;
  }
  StateRow row;
  int rc = S_query_states_table(conn, 0, state_id, &row);
  if (rc != SE_SUCCESS) return rc;
  rec->state_id = row.id;
  rec->lineage_name = row.lineage_name;
  std::memcpy(rec->owner, row.owner, sizeof rec->owner);
  rec->owner[31] = 0;
  rec->creation_time = S_date_seconds(row.created);
  rec->closing_time = row.closed_null == -1 ? 0 : S_date_seconds(row.closed);
  rec->lineage = nullptr;
  rec->lineage_count = 0;
  if (lineage_wanted) {
    rc = S_fill_lineage(conn, rec, row.parent);
    if (rc != SE_SUCCESS) return rc;
  }
  std::memcpy(rec->marker, "StA", 4);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

int S_exists(DB_ConnectionRecord *conn, int selector, int64_t state_id, int *answer) {
  if (!conn || !answer) return SE_INVALID_POINTER;
  *answer = 0;
  StateRow row;
  int rc = S_query_states_table(conn, selector, state_id, &row);
  if (rc == SE_SUCCESS) *answer = 1;
  return rc == SE_STATE_NOEXIST ? SE_SUCCESS : rc;
}

}  // namespace

extern "C" int DB_state_has_children(DB_ConnectionRecord *conn, int64_t state_id, int *answer) try {
  return S_exists(conn, 1, state_id, answer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_has_versions(DB_ConnectionRecord *conn, int64_t state_id, int *answer) try {
  return S_exists(conn, 2, state_id, answer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_lineage_get(DB_ConnectionRecord *conn, SE_StateRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  std::free(rec->lineage);
  rec->lineage = nullptr;
  rec->lineage_count = 0;
  return S_fill_lineage(conn, rec, -1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Scans ------------------------------------------------------------------

// One scan over STATES rows, 100 rows a batch.
struct S_RowScan {
  bool active = false, end_seen = false, lineage_wanted = false;
  DB_SDA_DEF sda{};
  int64_t ids[kBatch], names[kBatch], parents[kBatch];
  char16_t owners[kBatch][32];
  unsigned char created[kBatch][7], closed[kBatch][7];
  sb2 closed_null[kBatch];
  int left = 0, index = 0;
  unsigned char *last_lineage = nullptr;
  int64_t binds[3] = {};  // the range scan's lineage name, low and high id
  // A statement kept between scans (the range scan's): counted as held
  // from its preparation, handed to the cursor ceiling when a scan ends,
  // dropped after a failure.
  bool kept = false;
  int32_t prepared = 0, hits = 0;
};

struct DB_StateScanContext {
  S_RowScan scan;   // states by condition
  S_RowScan range;  // states of one lineage between two ids
  // the lineage cache: STATE_LINEAGES sorted by name, then id
  bool cache_valid = false;
  std::vector<int64_t> cache_names, cache_ids;
  // the parentage scan
  bool p_active = false, p_end_seen = false;
  DB_SDA_DEF psda{};
  int64_t p_ids[kBatch], p_parents[kBatch];
  int p_left = 0, p_index = 0;
  // the scan of the older layouts (old_states.cpp)
  S_OldStateScan *old = nullptr;
};

namespace {

const char16_t kFullScan[] = u"1 = 1 ORDER BY state_id";

DB_StateScanContext *S_context(DB_ConnectionRecord *conn) {
  if (!conn->state_scan) conn->state_scan = new (std::nothrow) DB_StateScanContext();
  return conn->state_scan;
}

// Reads the whole of STATE_LINEAGES into the cache. 0, -51, -12.
int S_cache_lineages(DB_ConnectionRecord *conn, DB_StateScanContext *ctx) {
  ctx->cache_valid = false;
  ctx->cache_names.clear();
  ctx->cache_ids.clear();
  std::u16string sql = db_wformat(
      "SELECT  lineage_name,lineage_id FROM    %U.state_lineages ORDER BY lineage_name,lineage_id",
      conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 2;
  int64_t names[kBatch], ids[kBatch];
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = db_sda_define_by_pos(&sda, 1, names, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 2, ids, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  while (rc == 0 || rc == DB_ORA_TRUNCATED) {
    int32_t before = sda.rows_processed;
    rc = db_sda_fetch(&sda, kBatch);
    if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED) break;
    int n = sda.rows_processed - before;
    ctx->cache_names.insert(ctx->cache_names.end(), names, names + n);
    ctx->cache_ids.insert(ctx->cache_ids.end(), ids, ids + n);
    if (rc == DB_ORA_NO_DATA || n == 0) rc = DB_ORA_NO_DATA;
  }
  int status = SE_SUCCESS;
  if (rc != DB_ORA_NO_DATA) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    status = SE_DB_IO_ERROR;
    ctx->cache_names.clear();
    ctx->cache_ids.clear();
  }
  db_sda_free(&sda);
  ctx->cache_valid = status == SE_SUCCESS;
  return status;
}

// The lineage list of (name, state) from the cache, cut at stop_id. 0 or
// -172 when the cache has no such row.
int S_cached_lineage(const DB_StateScanContext *ctx, int64_t name, int64_t state, int64_t stop_id,
                     std::vector<int64_t> *out) {
  const auto &names = ctx->cache_names;
  const auto &ids = ctx->cache_ids;
  size_t lo = 0, hi = names.size();
  while (lo < hi) {  // first entry not before (name, state)
    size_t mid = (lo + hi) / 2;
    if (names[mid] < name || (names[mid] == name && ids[mid] < state))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == names.size() || names[lo] != name || ids[lo] != state) return SE_STATE_NOEXIST;
  size_t start = lo;
  while (start > 0 && names[start - 1] == name) start--;
  std::vector<int64_t> run(ids.begin() + static_cast<ptrdiff_t>(start),
                           ids.begin() + static_cast<ptrdiff_t>(lo));
  size_t k = run.size();
  if (stop_id == -1 || k <= 1 || run[k - 1] == stop_id) {
    *out = run;
    return SE_SUCCESS;
  }
  out->clear();
  for (size_t j = k - 1; j-- > 0;)
    if (run[j] == stop_id) {
      out->assign(run.begin(), run.begin() + static_cast<ptrdiff_t>(j + 1));
      break;
    }
  return SE_SUCCESS;
}

// Ends a running scan; a kept statement stays prepared (given conn, it is
// handed to the cursor ceiling).
void S_finish_scan(S_RowScan *rs, DB_ConnectionRecord *conn = nullptr) {
  if (!rs->active) return;
  if (!rs->kept)
    db_sda_free(&rs->sda);
  else if (conn)
    db_cache_check_max_cursors_by_sda(conn, &rs->sda, &rs->hits, &rs->prepared);
  rs->active = false;
  rs->left = 0;
  std::free(rs->last_lineage);
  rs->last_lineage = nullptr;
}

// The statement of a state scan under the host's condition. -66 for a
// condition that is not one piece of SQL.
int S_scan_sql(DB_ConnectionRecord *conn, const SE_WCHAR *where, std::u16string *sql) {
  const char *head =
      "SELECT state_id,owner,creation_time,closing_time, lineage_name,parent_state_id FROM "
      "%U.states ";
  bool none = !where || db_is_string_empty(where);
  if (none || SES_wstrcmp(where, kFullScan) == 0) {
    *sql = db_wformat(head, conn->schema_owner) + u" ORDER BY state_id";
    return SE_SUCCESS;
  }
  // The host's condition is SQL by nature; it may only be one expression,
  // which may end in its own ORDER BY.
  std::u16string condition;
  bool ordered = false;
  if (int rc = db_condition_sql(where, &condition, &ordered); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  *sql = db_wformat(head, conn->schema_owner) + u"WHERE " + condition;
  if (!ordered) *sql += u" ORDER BY state_id";
  return SE_SUCCESS;
}

// After an Oracle failure of a scan's own statement (recorded already):
// the scan ends, a kept statement is dropped, and so is the lineage source
// the scan read from: a range scan's the lineage statement, a state scan's
// the lineage cache when there is one, else the lineage statement.
void S_scan_failed(DB_ConnectionRecord *conn, S_RowScan *rs) {
  if (rs->active)
    S_finish_scan(rs);
  else if (!rs->kept)
    db_sda_free(&rs->sda);
  if (rs->kept) db_cache_statement_forget(conn, &rs->sda, &rs->prepared, &rs->hits);
  DB_CachedQuery *lineage = &conn->state_lineage_query;
  if (!rs->kept && conn->state_scan && conn->state_scan->cache_valid)
    db_free_lineage_cache(conn);
  else
    db_cache_statement_forget(conn, &lineage->sda, &lineage->prepared, &lineage->hits);
}

int S_fetch_batch(DB_ConnectionRecord *conn, S_RowScan *rs) {
  int32_t before = rs->sda.rows_processed;
  int rc = db_sda_fetch(&rs->sda, kBatch);
  if (rc == DB_ORA_NO_DATA)
    rs->end_seen = true;
  else if (rc != 0 && rc != DB_ORA_TRUNCATED) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&rs->sda));
    S_scan_failed(conn, rs);
    return SE_DB_IO_ERROR;
  }
  rs->left = rs->sda.rows_processed - before;
  rs->index = 0;
  if (rs->left == 0) rs->end_seen = true;
  return SE_SUCCESS;
}

// Prepares, defines, binds (binds names of rs->binds, or none) and
// executes the rows' statement, then fetches the first batch.
int S_open_rows(DB_ConnectionRecord *conn, S_RowScan *rs, const std::u16string &sql,
                const char *const *bind_names, int nbinds, int lineage_wanted) {
  int rc;
  if (rs->kept) {
    rc = db_cache_statement_prepare(conn, &rs->sda, &rs->prepared, sql.c_str(), 6, nbinds);
    if (rc != SE_SUCCESS) return rc;
    rs->hits++;
  } else {
    db_sda_init(conn, &rs->sda);
    rs->sda.ndfn_cols = 6;
    rs->sda.nbind_cols = nbinds;
    rc = db_sda_prepare_stmt(&rs->sda, sql.c_str());
    if (rc != SE_SUCCESS) {
      db_sda_free(&rs->sda);
      return rc;
    }
  }
  DB_SDA_DEF *sda = &rs->sda;
  rc = 0;
  for (int b = 0; b < nbinds && rc == 0; b++)
    rc = db_sda_bind_by_name(sda, bind_names[b], &rs->binds[b], 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 1, rs->ids, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, rs->owners, 64, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 3, rs->created, 7, SQLT_DAT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 4, rs->closed, 7, SQLT_DAT, rs->closed_null, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 5, rs->names, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 6, rs->parents, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  if (rc != 0) {
    if (rc > 0) dberr(conn, db_sda_oci_error(sda));
    S_scan_failed(conn, rs);
    return SE_DB_IO_ERROR;
  }
  rs->active = true;
  rs->end_seen = false;
  rs->lineage_wanted = lineage_wanted != 0;
  return S_fetch_batch(conn, rs);
}

int S_start_scan(DB_ConnectionRecord *conn, DB_StateScanContext *ctx, const SE_WCHAR *where,
                 int lineage_wanted) {
  if (ctx->scan.active) {  // a restart drops the cache with the running scan
    S_finish_scan(&ctx->scan);
    ctx->cache_valid = false;
  }
  std::u16string sql;
  int rc = S_scan_sql(conn, where, &sql);
  if (rc != SE_SUCCESS) return rc;
  bool full = where && SES_wstrcmp(where, kFullScan) == 0;
  if (lineage_wanted && full && (rc = S_cache_lineages(conn, ctx)) != SE_SUCCESS) return rc;
  return S_open_rows(conn, &ctx->scan, sql, nullptr, 0, lineage_wanted);
}

// Delivers the next row into rec. 0, -4 at the end, -172 for a state whose
// lineage is not found, -51, -12.
int S_next_state(DB_ConnectionRecord *conn, DB_StateScanContext *ctx, S_RowScan *rs,
                 SE_StateRecord *rec) {
  if (!rs->active) return SE_NO_SCAN_OPEN;
  if (rs->left == 0) {
    if (rs->end_seen) {
      S_finish_scan(rs, conn);
      return SE_FINISHED;
    }
    int rc = S_fetch_batch(conn, rs);
    if (rc != SE_SUCCESS) return rc;
    if (rs->left == 0) {
      S_finish_scan(rs, conn);
      return SE_FINISHED;
    }
  }
  int i = rs->index++;
  rs->left--;
  std::memset(rec, 0, sizeof *rec);
  std::memcpy(rec->marker, "StA", 4);
  rec->state_id = rs->ids[i];
  std::memcpy(rec->owner, rs->owners[i], sizeof rec->owner);
  rec->owner[31] = 0;
  rec->creation_time = S_date_seconds(rs->created[i]);
  rec->closing_time = rs->closed_null[i] == -1 ? 0 : S_date_seconds(rs->closed[i]);
  rec->lineage_name = rs->names[i];
  if (!rs->lineage_wanted) return SE_SUCCESS;
  std::free(rs->last_lineage);  // the record's buffer of the row before
  rs->last_lineage = nullptr;
  std::vector<int64_t> list;
  int rc;
  if (ctx->cache_valid) {
    rc = S_cached_lineage(ctx, rec->lineage_name, rec->state_id, rs->parents[i], &list);
  } else {
    std::vector<int64_t> ids;
    rc = S_read_lineage(conn, rec->lineage_name, rec->state_id, &ids);
    if (rc == SE_SUCCESS) list = S_cut_lineage(ids, rs->parents[i]);
  }
  if (rc == SE_SUCCESS) rc = S_store_lineage(rec, list);
  if (rc == SE_SUCCESS) rs->last_lineage = rec->lineage;
  return rc;
}

}  // namespace

extern "C" int DB_state_scan(DB_ConnectionRecord *conn, int operation, const SE_WCHAR *where,
                             int lineage_wanted, SE_StateRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  DB_StateScanContext *ctx = S_context(conn);
  if (!ctx) return SE_OUT_OF_MEMORY;
  if (operation == 3) {
    S_finish_scan(&ctx->scan);
    return SE_SUCCESS;
  }
  if (operation == 1) {
    int rc = S_start_scan(conn, ctx, where, lineage_wanted);
    if (rc != SE_SUCCESS) return rc;
  } else if (operation != 2) {
    return SE_INVALID_PARAM_VALUE;
  }
  int rc;
  while ((rc = S_next_state(conn, ctx, &ctx->scan, rec)) == SE_STATE_NOEXIST) {
    // a state whose lineage is not found is left out
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_range_scan(DB_ConnectionRecord *conn, int operation, int64_t low_id,
                                   int64_t high_id, int64_t lineage_name, int lineage_wanted,
                                   SE_StateRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  DB_StateScanContext *ctx = S_context(conn);
  if (!ctx) return SE_OUT_OF_MEMORY;
  S_RowScan *rs = &ctx->range;
  rs->kept = true;  // one statement for the connection's range scans
  if (operation == 3) {
    S_finish_scan(rs, conn);
    return SE_SUCCESS;
  }
  if (operation == 1) {
    if (rs->active) {
      S_finish_scan(rs);
      ctx->cache_valid = false;
    }
    static const char *const kBinds[] = {":lineage_name", ":low_id", ":high_id"};
    rs->binds[0] = lineage_name;
    rs->binds[1] = low_id;
    rs->binds[2] = high_id;
    std::u16string sql = db_wformat(
        "SELECT state_id,owner,creation_time,closing_time, lineage_name,parent_state_id FROM  "
        "%U.states WHERE  "
        "state_id > :low_id AND state_id < :high_id AND lineage_name = :lineage_name ORDER BY "
        "state_id",
        conn->schema_owner);
    int rc = S_open_rows(conn, rs, sql, kBinds, 3, lineage_wanted);
    if (rc != SE_SUCCESS) return rc;
  } else if (operation != 2) {
    return SE_INVALID_PARAM_VALUE;
  }
  return S_next_state(conn, ctx, rs, rec);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_free_lineage_cache(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->state_scan) return;
  DB_StateScanContext *ctx = conn->state_scan;
  ctx->cache_valid = false;
  std::vector<int64_t>().swap(ctx->cache_names);
  std::vector<int64_t>().swap(ctx->cache_ids);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

void S_finish_parentage(DB_StateScanContext *ctx) {
  if (!ctx->p_active) return;
  db_sda_free(&ctx->psda);
  ctx->p_active = false;
  ctx->p_left = 0;
}

int S_start_parentage(DB_ConnectionRecord *conn, DB_StateScanContext *ctx) {
  S_finish_parentage(ctx);
  std::u16string sql = db_wformat(
      "SELECT state_id,parent_state_id FROM %U.states ORDER BY state_id", conn->schema_owner);
  db_sda_init(conn, &ctx->psda);
  ctx->psda.ndfn_cols = 2;
  int rc = db_sda_prepare_stmt(&ctx->psda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&ctx->psda);
    return rc;
  }
  rc = db_sda_define_by_pos(&ctx->psda, 1, ctx->p_ids, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc =
        db_sda_define_by_pos(&ctx->psda, 2, ctx->p_parents, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&ctx->psda, 0, DB_EXEC_PLAIN);
  if (rc != 0) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&ctx->psda));
    db_sda_free(&ctx->psda);
    return SE_DB_IO_ERROR;
  }
  ctx->p_active = true;
  ctx->p_end_seen = false;
  return SE_SUCCESS;
}

int S_next_pair(DB_ConnectionRecord *conn, DB_StateScanContext *ctx, int64_t *state_id,
                int64_t *parent) {
  if (!ctx->p_active) return SE_NO_SCAN_OPEN;
  if (ctx->p_left == 0 && !ctx->p_end_seen) {
    int32_t before = ctx->psda.rows_processed;
    int rc = db_sda_fetch(&ctx->psda, kBatch);
    if (rc == DB_ORA_NO_DATA)
      ctx->p_end_seen = true;
    else if (rc != 0 && rc != DB_ORA_TRUNCATED) {
      if (rc > 0) dberr(conn, db_sda_oci_error(&ctx->psda));
      S_finish_parentage(ctx);
      return SE_DB_IO_ERROR;
    }
    ctx->p_left = ctx->psda.rows_processed - before;
    ctx->p_index = 0;
  }
  if (ctx->p_left == 0) {
    S_finish_parentage(ctx);
    return SE_FINISHED;
  }
  *state_id = ctx->p_ids[ctx->p_index];
  *parent = ctx->p_parents[ctx->p_index];
  ctx->p_index++;
  ctx->p_left--;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_state_parentage_scan(DB_ConnectionRecord *conn, int operation, int64_t *state_id,
                                       int64_t *parent) try {
  if (!conn || !state_id || !parent) return SE_INVALID_POINTER;
  DB_StateScanContext *ctx = S_context(conn);
  if (!ctx) return SE_OUT_OF_MEMORY;
  if (operation == 3) {
    S_finish_parentage(ctx);
    return SE_SUCCESS;
  }
  if (operation == 1) {
    int rc = S_start_parentage(conn, ctx);
    if (rc != SE_SUCCESS) return rc;
  } else if (operation != 2) {
    return SE_INVALID_PARAM_VALUE;
  }
  return S_next_pair(conn, ctx, state_id, parent);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

S_OldStateScan **S_old_state_scan_slot(DB_ConnectionRecord *conn) {
  DB_StateScanContext *ctx = S_context(conn);
  return ctx ? &ctx->old : nullptr;
}

void S_free_state_scans(DB_ConnectionRecord *conn) {
  if (!conn->state_scan) return;
  S_free_old_state_scan(conn->state_scan->old);
  conn->state_scan->old = nullptr;
  S_finish_scan(&conn->state_scan->scan);
  S_RowScan *range = &conn->state_scan->range;
  S_finish_scan(range);
  if (range->kept) db_cache_statement_forget(conn, &range->sda, &range->prepared, &range->hits);
  S_finish_parentage(conn->state_scan);
  delete conn->state_scan;
  conn->state_scan = nullptr;
}
