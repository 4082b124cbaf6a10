// Extent statistics of a query: for each requested envelope, cut into nx by
// ny tiles, the features and points of the query's rows that fall in each
// tile. The counts come from the layer's stored statistics (quick), or
// from a nested search over each envelope on the same connection, one
// table of the query at a time, so that the host's where clause and each
// table's entry of its version selection apply: its row count (refined, the points estimated
// from the stored average), its rows' point counts summed (aggregate), or
// each row's envelope spread over the tiles it meets (tiled).
//
// Answers the host asks to keep (flag 8) live in the connection's cache
// (extent_stats_cache.cpp). Not here: the search itself (search_*.cpp).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_versioning.h"
#include "extent_stats_internal.h"
#include "kvr_coordref.h"
#include "kvr_shape.h"
#include "qel_extent_stats.h"
#include "qel_status.h"
#include "search_internal.h"
#include "ses_shape_error_map.h"

namespace {

using Text = std::u16string;

enum Method { kQuick = 0, kRefined = 1, kAggregate = 2, kTiled = 3 };
constexpr int32_t kAllowQuick = 1, kAskRefined = 2, kRefusedFlags = 0xfffff0;

// A tile's envelope in system units and its counts, kept in 64 bits: the
// host's record holds 32, and a count past that is refused (-41), not
// wrapped.
struct Tile {
  int64_t minx, miny, maxx, maxy;
  int64_t features, points;
};

// The width of one of n tiles over [lo, hi] in system units (at least 1),
// and the offset of v from lo: a window may span more units than 63 bits
// hold, so both are worked out in 128.
int64_t S_tile_width(int64_t lo, int64_t hi, int32_t n) {
  const __int128 w = (__int128(hi) - lo) / n;
  return w < 1 ? 1 : w > INT64_MAX ? INT64_MAX : int64_t(w);
}
int64_t S_tile_of(int64_t v, int64_t lo, int64_t width) {
  const __int128 k = (__int128(v) - lo) / width;
  return k > INT64_MAX ? INT64_MAX : k < INT64_MIN ? INT64_MIN : int64_t(k);
}
// The edge of tile i of the given width from lo (inside the window).
int64_t S_tile_edge(int64_t lo, int32_t i, int64_t width) {
  return int64_t(__int128(lo) + __int128(i) * width);
}

bool S_valid(double minx, double miny, double maxx, double maxy) {
  return minx <= maxx && miny <= maxy;
}

int S_method(int32_t flags, int32_t n, const SE_EXTENT_STATS_ENVP *r) {
  int m = (flags & kAllowQuick)   ? (n == 1 ? kQuick : kRefined)
          : (flags & kAskRefined) ? kRefined
                                  : kAggregate;
  for (int32_t i = 0; i < n; i++) {
    if (m == kQuick && S_valid(r[i].minx, r[i].miny, r[i].maxx, r[i].maxy)) m = kRefined;
    if (r[i].nx > 1 || r[i].ny > 1) return kTiled;
  }
  return m;
}

// The request's envelope, or the overall one, in system units.
int S_window(const SE_LayerRecord *l, const SE_EXTENT_STATS_ENVP &r, const double overall[4],
             KvrsIntEnvelope *w) {
  KvrShapeEnvelope e = S_valid(r.minx, r.miny, r.maxx, r.maxy)
                           ? KvrShapeEnvelope{r.minx, r.miny, r.maxx, r.maxy}
                           : KvrShapeEnvelope{overall[0], overall[1], overall[2], overall[3]};
  int rc = KvrsEnvelopeToSystem(l->coordref, &e, w);
  return rc == 0 ? 0 : SES_map_shape_error_to_qel(rc);
}

// All the layer's coordinate reference can hold, in system units.
int S_whole_reference(const SE_LayerRecord *l, KvrsIntEnvelope *w) {
  KvrShapeEnvelope e{};
  int rc = KvrCoordRefGetXYEnvelope(l->coordref, &e);
  if (rc == 0) rc = KvrsEnvelopeToSystem(l->coordref, &e, w);
  return rc == 0 ? 0 : SES_map_shape_error_to_qel(rc);
}

// Each request's tiles (column + row * nx), the last column and row ending
// at the envelope's edge: their envelopes in the layer's system units, the
// counts they already hold kept.
int S_tiles(const SE_LayerRecord *l, int32_t n, const SE_EXTENT_STATS_ENVP *r,
            const double overall[4], std::vector<Tile> *tiles) {
  size_t at = 0;
  for (int32_t q = 0; q < n; q++) {
    KvrsIntEnvelope w{};
    if (int rc = S_window(l, r[q], overall, &w)) return rc;
    const int64_t width = S_tile_width(w.minx, w.maxx, r[q].nx);
    const int64_t height = S_tile_width(w.miny, w.maxy, r[q].ny);
    for (int32_t k = 0; k < r[q].ny; k++)
      for (int32_t i = 0; i < r[q].nx; i++, at++) {
        Tile &t = (*tiles)[at];
        t.minx = S_tile_edge(w.minx, i, width), t.miny = S_tile_edge(w.miny, k, height);
        t.maxx = i == r[q].nx - 1 ? w.maxx : S_tile_edge(w.minx, i + 1, width);
        t.maxy = k == r[q].ny - 1 ? w.maxy : S_tile_edge(w.miny, k + 1, height);
      }
  }
  return 0;
}

bool S_versioned(const DB_StateSelect *sel) {
  return sel && sel->filter_type != 0 && sel->tables && sel->table_count > 0;
}

// The layer's stored totals (zero without a statistics row): under a
// versioned selection those of the admin user's DEFAULT version, else
// those kept without a version.
int S_layer_totals(DB_ConnectionRecord *c, const DB_StateSelect *sel, int32_t layer_id,
                   int32_t *features, int32_t *points) {
  *features = *points = 0;
  SE_WCHAR table[80] = {0};
  db_make_layer_stats_table_name(c, table);
  Text version = u"IS NULL";
  if (S_versioned(sel)) {
    SE_WCHAR admin[DB_OWNER_NAME_UNITS * 2 + 2] = {0};
    SE_VersionRecord v{};
    int rc = DB_instance_get_admin_user(c, admin);
    if (rc == 0) rc = DB_version_get_by_name(c, admin, u"DEFAULT", &v);
    if (rc != 0) return rc;
    version = db_wformat("= %d", v.version_id);
  }
  Text where = db_wformat(" FROM %U WHERE layer_id = %d AND version_id %U", table, layer_id,
                          version.c_str());
  int rc = db_execute_select_int(c, (u"SELECT total_features" + where).c_str(), features);
  if (rc == 0) rc = db_execute_select_int(c, (u"SELECT total_points" + where).c_str(), points);
  return rc;
}

// One nested search of the query over a window: each row's envelope and
// point count handed to `row`; without a window, a plain query of the rows
// (only counted: no envelope, no points).
template <typename Row>
int S_search(DB_StreamRecord *caller, const SE_QueryInfo *qi, DB_StateSelect *sel,
             const SE_LayerRecord *l, const KvrsIntEnvelope *w, Row row) {
  DB_ConnectionRecord *c = caller->connection;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  db_get_user_table_name(l->owner, l->table_name, name);
  SE_Registration reg{};
  int rc = db_registration_get_by_name(c, name, &reg);
  if (rc != 0) return rc;
  if (!reg.rowid_column[0]) return SE_NO_ROWID_COLUMN;
  SE_WCHAR *columns[1] = {reg.rowid_column};
  SE_QueryInfo own = *qi;
  own.num_columns = 1;
  own.columns = columns;
  DB_StreamRecord *s = nullptr;
  if ((rc = DB_stream_init(&s, c, nullptr, &caller->stream_settings)) != 0) return rc;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  rc = DB_stream_init_query_layer(s, &own, sel, nullptr, nullptr);
  if (rc == 0) rc = DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr, nullptr);
  if (rc == 0 && w) {
    const int64_t window[4] = {w->minx, w->miny, w->maxx, w->maxy};
    rc = DB_stream_set_spatial_constraints(s, 0, nullptr, window, 0);
  }
  if (rc == 0) rc = DB_stream_execute_query(s, 0, 0, sel, nullptr);
  int32_t id = 0;
  void *values[1] = {&id};
  int16_t indicators[1] = {};
  while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
    int64_t e[4] = {0, 0, 0, 0};
    int32_t points = 0;
    if (!w || (rc = dbsearch::current_candidate(s, e, &points)) == 0) row(e, points);
  }
  if (rc == SE_FINISHED) rc = 0;
  if (rc != 0 && caller != s) caller->extended_error = s->extended_error;
  DB_stream_free(s);
  s->column_defs = nullptr;
  free(defs);
  free(s);
  return rc;
}

bool S_same_envelope(const SE_EXTENT_STATS_ENVP &a, const SE_EXTENT_STATS_ENVP &b) {
  return a.minx == b.minx && a.miny == b.miny && a.maxx == b.maxx && a.maxy == b.maxy;
}

// A feature's envelope spread over one request's tiles within W.
void S_spread(const KvrsIntEnvelope &W, const SE_EXTENT_STATS_ENVP &r, Tile *first,
              const int64_t e[4], int32_t points) {
  if (e[2] < W.minx || e[3] < W.miny) return;
  int64_t cminx = std::max(e[0], W.minx), cminy = std::max(e[1], W.miny);
  int64_t cmaxx = std::min(e[2], W.maxx), cmaxy = std::min(e[3], W.maxy);
  if (r.nx == 1 && r.ny == 1) {
    first->features++, first->points += points;
    return;
  }
  const int64_t width = S_tile_width(W.minx, W.maxx, r.nx),
                height = S_tile_width(W.miny, W.maxy, r.ny);
  auto limit = [](int64_t v, int32_t n) {
    return std::min<int64_t>(std::max<int64_t>(v, 0), n - 1);
  };
  int64_t c0 = limit(S_tile_of(cminx, W.minx, width), r.nx),
          c1 = limit(S_tile_of(cmaxx, W.minx, width), r.nx);
  int64_t r0 = limit(S_tile_of(cminy, W.miny, height), r.ny),
          r1 = limit(S_tile_of(cmaxy, W.miny, height), r.ny);
  for (int64_t k = r0; k <= r1; k++)
    for (int64_t i = c0; i <= c1; i++) {
      Tile &t = first[i + k * r.nx];
      t.features++, t.points += points;
    }
}

// The version selection one table of the query is read through: a copy
// holding that table's entry of the host's selection alone (for the first
// table the host's first entry), its view listing the columns the
// method's nested search reads; a table without an entry, or a first
// entry without an alias, is read without versions. Without a versioned
// selection the host's (or none) stands.
struct TableSelection {
  DB_StateSelect select{};
  DB_StateSelectTable entry{};
  const SE_WCHAR *columns[2] = {};
  SE_Registration reg{};
  DB_StateSelect *in_use = nullptr;
};

int S_table_selection(DB_ConnectionRecord *c, DB_StateSelect *sel, int32_t t, const SE_WCHAR *user,
                      const SE_WCHAR *table, const SE_LayerRecord *l, int method,
                      const SE_EXTENT_STATS_ENVP &first, TableSelection *out) {
  out->in_use = sel;
  if (!S_versioned(sel)) return 0;
  out->select = *sel;
  out->select.tables = &out->entry;
  out->select.table_count = 1;
  out->in_use = &out->select;
  if (t == 0) {
    out->entry = sel->tables[0];
    if (!out->entry.alias_text || !out->entry.alias_text[0]) out->select.filter_type = 0;
  } else {
    SE_WCHAR database[DB_OWNER_NAME_UNITS] = {0}, owner[DB_OWNER_NAME_UNITS] = {0},
             name[DB_TABLE_NAME_UNITS] = {0};
    db_parse_table_name(c, table, user, database, owner, name);
    int32_t found = -1;
    for (int32_t e = 0; found < 0 && e < sel->table_count; e++)
      if (sel->tables[e].table_name &&
          db_equal_table_names(c, sel->tables[e].table_name, owner, name))
        found = e;
    if (found < 0) {
      out->select.filter_type = 0;
      out->entry = DB_StateSelectTable{};
      return 0;
    }
    out->entry = sel->tables[found];
  }
  if (out->select.filter_type == 0) return 0;
  SE_WCHAR qualified[DB_QUALIFIED_NAME_UNITS] = {0};
  db_get_user_table_name(l->owner, l->table_name, qualified);
  int rc = db_registration_get_by_name(c, qualified, &out->reg);
  if (rc != 0) return rc;
  // The columns the method's nested query reads: the row id and the
  // spatial column; for a refined count without an envelope (no window)
  // the row id alone. The tiled spread reads the spatial column through a
  // search that identifies each row by its row id: both are listed.
  int16_t n = 0;
  out->columns[n++] = out->reg.rowid_column;
  if (method != kRefined || S_valid(first.minx, first.miny, first.maxx, first.maxy))
    out->columns[n++] = l->spatial_column;
  out->entry.columns = out->columns;
  out->entry.ncolumns = n;
  return 0;
}

// The counts of one table of the query (its own nested searches, its
// layer's stored totals), added to the tiles laid over its layer.
int S_table_counts(DB_StreamRecord *s, const SE_QueryInfo *own, DB_StateSelect *sel, int method,
                   int32_t n, const SE_EXTENT_STATS_ENVP *r, const double overall[4],
                   const SE_LayerRecord &l, std::vector<Tile> *tiles) {
  if (method != kQuick &&
      !(l.eflags & (DB_FEATURE_TABLE_STORAGE | DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)))
    return SE_INVALID_LAYER_STORAGE;
  int rc = S_tiles(&l, n, r, overall, tiles);
  if (rc != 0) return rc;
  int32_t total_features = 0, total_points = 0;
  if ((method == kQuick || method == kRefined) &&
      (rc = S_layer_totals(s->connection, sel, l.layer_id, &total_features, &total_points)) != 0)
    return rc;
  if (method == kQuick) {
    for (Tile &t : *tiles) t.features += total_features, t.points += total_points;
    return 0;
  }
  // Runs of requests with the same envelope share one search.
  size_t at = 0;
  for (int32_t q0 = 0; q0 < n;) {
    int32_t q1 = q0 + 1;
    while (q1 < n && S_same_envelope(r[q1], r[q0])) q1++;
    KvrsIntEnvelope W{};
    if ((rc = S_window(&l, r[q0], overall, &W)) != 0) return rc;
    int64_t rows = 0, points = 0;
    std::vector<size_t> starts;
    for (int32_t k = q0, from = int32_t(at); k < q1; from += r[k].nx * r[k].ny, k++)
      starts.push_back(size_t(from));  // the tiles are fewer than 2^31 (the entry's check)
    // A count over a request without an envelope of its own counts every
    // row of the query, those without a shape too (no window: a refined
    // count's version view need not carry the spatial column); the
    // aggregate's points are then those of all the rows' shapes, read by a
    // search over all the layer's coordinate reference can hold.
    // The tiled spread over the overall envelope reads every row with a
    // shape (a search over all the layer's coordinate reference can hold)
    // and clips each to the envelope: a shape beyond the layers' recorded
    // extents falls into the edge tiles rather than out of the count.
    const bool own_envelope = S_valid(r[q0].minx, r[q0].miny, r[q0].maxx, r[q0].maxy);
    const bool windowed = method == kTiled || own_envelope;
    KvrsIntEnvelope all{};
    if (method == kTiled && !own_envelope && (rc = S_whole_reference(&l, &all)) != 0) return rc;
    const KvrsIntEnvelope *window = !windowed ? nullptr : own_envelope ? &W : &all;
    rc = S_search(s, own, sel, &l, window, [&](const int64_t e[4], int32_t p) {
      rows++, points += p;
      if (method == kTiled)
        for (int32_t k = q0; k < q1; k++)
          S_spread(W, r[k], &(*tiles)[starts[size_t(k - q0)]], e, p);
    });
    if (rc == 0 && method == kAggregate && !windowed) {
      if ((rc = S_whole_reference(&l, &all)) != 0) return rc;
      points = 0;
      rc = S_search(s, own, sel, &l, &all, [&](const int64_t *, int32_t p) { points += p; });
    }
    if (rc != 0) return rc;
    for (int32_t k = q0; k < q1; k++) {
      Tile *t0 = &(*tiles)[starts[size_t(k - q0)]];
      if (method == kRefined) {
        // The stored average per row, times the rows; anything past the
        // host's 32 bits is kept as just past them (refused at the end).
        double per = total_features > 0 ? double(total_points) / total_features : 0;
        const double estimate = per * double(rows);
        const int64_t estimated = estimate < 2147483648.0 ? int64_t(estimate) : 2147483648LL;
        for (int32_t i = 0; i < r[k].nx * r[k].ny; i++)
          t0[i].features += rows, t0[i].points += estimated;
      } else if (method == kAggregate) {
        for (int32_t i = 0; i < r[k].nx * r[k].ny; i++)
          t0[i].features += rows, t0[i].points += points;
      }
      at += size_t(r[k].nx * r[k].ny);
    }
    q0 = q1;
  }
  return 0;
}

// The statistics of a query: each of its tables counted alone, by a query
// of that table with the host's where clause and the table's own entry of
// the version selection, into one list of tiles laid over the first
// table's layer.
int S_calculate(DB_StreamRecord *s, const SE_QueryInfo *qi, DB_StateSelect *sel, int method,
                int32_t n, const SE_EXTENT_STATS_ENVP *r, double overall[4], int32_t *count_out,
                SE_EXTENT_STATS **out) {
  DB_ConnectionRecord *c = s->connection;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2] = {0};
  int rc = DB_instance_get_current_user(c, user);
  if (rc != 0) return rc;
  // The overall envelope: the union of the query's layers' extents.
  overall[0] = overall[1] = 9.999e35;
  overall[2] = overall[3] = -9.999e35;
  const SE_SQL_CONSTRUCTW *q = qi->sql_construct;
  std::vector<Text> tables;
  std::vector<SE_LayerRecord> layers;
  for (int32_t t = 0; t < q->num_tables; t++) {
    Text table(q->tables[t] ? q->tables[t] : u"");
    tables.push_back(table.substr(0, table.find(u' ')));  // an alias after the name is not the name
    SE_LayerRecord *l = nullptr;
    rc = DB_layer_get_info_by_table_name(c, nullptr, tables.back().c_str(), nullptr, user, &l);
    if (rc == SE_LAYER_NOEXIST || (rc == 0 && !l)) return SE_LAYER_NOEXIST;
    if (rc != 0) return rc;
    layers.push_back(*l);
    overall[0] = std::min(overall[0], l->minx), overall[1] = std::min(overall[1], l->miny);
    overall[2] = std::max(overall[2], l->maxx), overall[3] = std::max(overall[3], l->maxy);
  }
  size_t tile_count = 0;  // below 2^31 (the entry's check)
  for (int32_t i = 0; i < n; i++) tile_count += size_t(r[i].nx) * size_t(r[i].ny);
  std::vector<Tile> tiles(tile_count, Tile{});
  for (size_t t = 0; t < tables.size(); t++) {
    SE_WCHAR *one[1] = {tables[t].data()};
    SE_SQL_CONSTRUCTW construct{1, one, q->where};
    SE_QueryInfo own = *qi;
    own.sql_construct = &construct;
    TableSelection version;
    rc = S_table_selection(c, sel, int32_t(t), user, tables[t].c_str(), &layers[t], method, r[0],
                           &version);
    if (rc == 0)
      rc = S_table_counts(s, &own, version.in_use, method, n, r, overall, layers[t], &tiles);
    if (rc != 0) return rc;
  }
  const SE_LayerRecord &first = layers[0];
  if (tables.size() > 1 && (rc = S_tiles(&first, n, r, overall, &tiles)) != 0) return rc;
  auto *res = static_cast<SE_EXTENT_STATS *>(calloc(tiles.size(), sizeof(SE_EXTENT_STATS)));
  if (!res) return SE_OUT_OF_MEMORY;
  for (size_t i = 0; i < tiles.size(); i++) {
    KvrsIntEnvelope ie{tiles[i].minx, tiles[i].miny, tiles[i].maxx, tiles[i].maxy};
    KvrShapeEnvelope pe{};
    if ((rc = KvrsEnvelopeToPlane(first.coordref, &ie, &pe)) != 0) {
      free(res);
      return SES_map_shape_error_to_qel(rc);
    }
    if (tiles[i].features > INT32_MAX || tiles[i].points > INT32_MAX) {
      free(res);
      return SE_VALUE_TOO_LARGE;
    }
    res[i] = {
        pe.minx, pe.miny, pe.maxx, pe.maxy, int32_t(tiles[i].features), int32_t(tiles[i].points)};
  }
  *out = res;
  *count_out = int32_t(tiles.size());
  return 0;
}

}  // namespace

extern "C" int DB_stream_calculate_extent_stats(DB_StreamRecord *stream,
                                                const SE_QueryInfo *query_info,
                                                DB_StateSelect *state_select, int32_t flags,
                                                int32_t count, const SE_EXTENT_STATS_ENVP *requests,
                                                int32_t *result_count,
                                                SE_EXTENT_STATS **results) try {
  if (!stream || !stream->connection || !requests || !result_count || !results)
    return SE_INVALID_POINTER;
  if (count < 1) return SE_INVALID_PARAM_VALUE;
  if (!query_info || !query_info->sql_construct || query_info->sql_construct->num_tables < 1)
    return SE_INVALID_POINTER;
  if (flags & kRefusedFlags) return SE_INVALID_PARAM_VALUE;
  // Every tile is one record of the answer, whose count is 32 bits.
  int64_t tiles = 0;
  for (int32_t i = 0; i < count; i++) {
    if (requests[i].nx < 1 || requests[i].ny < 1) return SE_INVALID_PARAM_VALUE;
    tiles += int64_t(requests[i].nx) * requests[i].ny;
    if (tiles > INT32_MAX) return SE_INVALID_PARAM_VALUE;
  }
  *results = nullptr;
  *result_count = 0;
  // Answers kept at the host's request (flag 8) are handed out again.
  const DB_ExtentStatsKey key{S_method(flags, count, requests), flags, count, requests};
  double overall[4] = {0, 0, 0, 0};
  int rc =
      db_extent_stats_cached(stream, query_info, state_select, key, overall, result_count, results);
  if (rc != 0) return rc == 1 ? 0 : rc;
  rc = S_calculate(stream, query_info, state_select, key.method, count, requests, overall,
                   result_count, results);
  if (rc == 0)
    rc = db_extent_stats_store(stream, query_info, state_select, key, overall, *result_count,
                               *results);
  if (rc != 0) {
    free(*results);
    *results = nullptr;
    *result_count = 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
