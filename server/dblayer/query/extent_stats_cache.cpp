// The connection's cache of extent statistics: answers the host asked to
// keep (request flag 8), found again by the query's tables (as their
// registration ids), its where clause, the version state, the method, the
// flags and the requests, and handed out as fresh copies. Nothing expires;
// the connection's close frees it all.
//
// Invariants:
//   1. Entries 0 .. extent_stats_count - 1 are complete: a store that runs
//      out of memory leaves the cache as it was.
//   2. Every array an entry points to is its own (copies of the caller's).
//   3. Two queries of the same tables whose where clauses differ never share
//      an entry: their rows, and so their figures, differ.
//
// Not here: computing the statistics (query_extent_stats.cpp).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_state_records.h"
#include "extent_stats_internal.h"
#include "qel_string.h"
#include "query_internal.h"

struct DB_ExtentStatsEntry {
  int32_t table_count;
  int32_t *registration_ids;
  SE_WCHAR *where;  // the query's where clause, empty for none
  int32_t method;
  int32_t flags;
  int64_t state_id;
  int32_t request_count;
  SE_EXTENT_STATS_ENVP *requests;
  double overall[4];
  int32_t result_count;
  SE_EXTENT_STATS *results;
};

namespace {

constexpr int32_t kCacheFlag = 8;

int64_t S_state_id(const DB_StateSelect *sel) {
  return sel && sel->filter_type != 0 && sel->table_count > 0 ? sel->source_state_id : -1;
}

const SE_WCHAR *S_where(const SE_QueryInfo *qi) {
  const SE_WCHAR *w = qi->sql_construct->where;
  return w ? w : u"";
}

// The registration id of each table of the query, in its order.
int S_registration_ids(DB_ConnectionRecord *c, const SE_QueryInfo *qi, std::vector<int32_t> *ids) {
  const SE_SQL_CONSTRUCTW *q = qi->sql_construct;
  ids->clear();
  for (int32_t t = 0; t < q->num_tables; t++) {
    std::u16string table(q->tables[t] ? q->tables[t] : u"");
    table = table.substr(0, table.find(u' '));  // an alias after the name
    SE_Registration reg{};
    int rc = db_registration_get_by_name(c, table.c_str(), &reg);
    if (rc != 0) return rc;
    ids->push_back(reg.registration_id);
  }
  return 0;
}

bool S_same_requests(int32_t n, const SE_EXTENT_STATS_ENVP *a, const SE_EXTENT_STATS_ENVP *b) {
  for (int32_t i = 0; i < n; i++)
    if (a[i].nx != b[i].nx || a[i].ny != b[i].ny || a[i].minx != b[i].minx ||
        a[i].miny != b[i].miny || a[i].maxx != b[i].maxx || a[i].maxy != b[i].maxy)
      return false;
  return true;
}

template <typename T>
T *S_copy(const T *from, int32_t n) {
  if (n <= 0) return nullptr;
  auto *to = static_cast<T *>(malloc(sizeof(T) * size_t(n)));
  if (to) memcpy(to, from, sizeof(T) * size_t(n));
  return to;
}

void S_free_entry(DB_ExtentStatsEntry *e) {
  free(e->registration_ids);
  free(e->where);
  free(e->requests);
  free(e->results);
}

}  // namespace

int db_extent_stats_cached(DB_StreamRecord *s, const SE_QueryInfo *qi, const DB_StateSelect *sel,
                           const DB_ExtentStatsKey &key, double overall[4], int32_t *result_count,
                           SE_EXTENT_STATS **results) {
  if (!(key.flags & kCacheFlag)) return 0;
  DB_ConnectionRecord *c = s->connection;
  const int64_t state = S_state_id(sel);
  const int32_t tables = qi->sql_construct->num_tables;
  std::vector<int32_t> ids;
  bool ids_read = false;
  for (int32_t i = 0; i < c->extent_stats_count; i++) {
    const DB_ExtentStatsEntry &e = c->extent_stats[i];
    if (e.method != key.method || e.flags != key.flags || e.request_count != key.count ||
        e.table_count != tables || e.state_id != state)
      continue;
    if (!ids_read) {
      if (int rc = S_registration_ids(c, qi, &ids)) return rc;
      ids_read = true;
    }
    if (memcmp(e.registration_ids, ids.data(), sizeof(int32_t) * size_t(tables)) != 0) continue;
    if (SES_wstrcmp(e.where, S_where(qi)) != 0) continue;
    if (!S_same_requests(key.count, e.requests, key.requests)) continue;
    SE_EXTENT_STATS *copy = S_copy(e.results, e.result_count);
    if (e.result_count > 0 && !copy) return SE_OUT_OF_MEMORY;
    memcpy(overall, e.overall, sizeof e.overall);
    *result_count = e.result_count;
    *results = copy;
    return 1;
  }
  return 0;
}

int db_extent_stats_store(DB_StreamRecord *s, const SE_QueryInfo *qi, const DB_StateSelect *sel,
                          const DB_ExtentStatsKey &key, const double overall[4],
                          int32_t result_count, const SE_EXTENT_STATS *results) {
  if (!(key.flags & kCacheFlag)) return 0;
  DB_ConnectionRecord *c = s->connection;
  std::vector<int32_t> ids;
  if (int rc = S_registration_ids(c, qi, &ids)) return rc;
  DB_ExtentStatsEntry e{};
  e.table_count = int32_t(ids.size());
  e.registration_ids = S_copy(ids.data(), e.table_count);
  e.where = SES_wstrdup(S_where(qi));
  e.method = key.method;
  e.flags = key.flags;
  e.state_id = S_state_id(sel);
  e.request_count = key.count;
  e.requests = S_copy(key.requests, key.count);
  memcpy(e.overall, overall, sizeof e.overall);
  e.result_count = result_count;
  e.results = S_copy(results, result_count);
  auto *grown =
      (e.table_count == 0 || e.registration_ids) && e.where && e.requests &&
              (result_count == 0 || e.results)
          ? static_cast<DB_ExtentStatsEntry *>(realloc(
                c->extent_stats, sizeof(DB_ExtentStatsEntry) * size_t(c->extent_stats_count + 1)))
          : nullptr;
  if (!grown) {
    S_free_entry(&e);
    return SE_OUT_OF_MEMORY;
  }
  c->extent_stats = grown;
  c->extent_stats[c->extent_stats_count++] = e;
  return 0;
}

extern "C" void db_extent_stats_cache_free(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->extent_stats) {
    if (conn) conn->extent_stats_count = 0;
    return;
  }
  for (int32_t i = 0; i < conn->extent_stats_count; i++) S_free_entry(&conn->extent_stats[i]);
  free(conn->extent_stats);
  conn->extent_stats = nullptr;
  conn->extent_stats_count = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The connection close releases the extent statistics cache through its slot.
[[maybe_unused]] const int kServiceFilled = db_connection_set_service(
    DB_CONNECTION_RELEASE_EXTENT_STATS, db_connection_release_service<db_extent_stats_cache_free>);

}  // namespace
