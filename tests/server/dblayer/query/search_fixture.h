// The spatial-search tests' shared set-up: features written through an
// array-insert stream into grid layers and an SDO_GEOMETRY table, search
// streams over a query description, window and filters, and the
// brute-force envelope test the rows found are compared with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_layers.h"
#include "db_query.h"
#include "kvr.h"
#include "kvr_relation.h"
#include "oci_fault.h"
#include "qel_extent_stats.h"
#include "qel_status.h"
#include "qel_string.h"
#include "query_fixture.h"
#include "search_internal.h"
#include "version_selection.h"
#include "write_fixture.h"

namespace writetest {
namespace {

using repotest::utf8;
using Feature = geomtest::Feature;

// The registration the host gives a table T<n> or G<n>: id n, row ids in ID.
inline int S_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string name(table);
  size_t digits = name.find_last_not_of(u"0123456789") + 1;
  if (digits >= name.size()) return SE_TABLE_NOEXIST;
  size_t dot = name.find(u'.');
  std::u16string owner = dot == std::u16string::npos ? u"" : name.substr(0, dot);
  *out = registration(std::stoi(std::string(name.begin() + long(digits), name.end())), owner,
                      name.substr(dot == std::u16string::npos ? 0 : dot + 1), 0x7);
  return SE_SUCCESS;
}

// A small deterministic generator (the same features on every run).
struct Lcg {
  uint64_t state;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state >> 11) / double(1ULL << 53);
  }
};

struct Env {
  double minx, miny, maxx, maxy;
};

struct Inserted {
  int32_t id;
  int64_t minx, miny, maxx, maxy;  // system units
};

class Search : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn()->host_block.host_registration_cb = S_registration;
  }

  // The SDO metadata of table's SHAPE column (in place of the row the
  // layer's set-up wrote): x -400 .. 2000, y -300 .. 2000, tolerance 0.001.
  void sdo_metadata(const std::u16string &table) {
    repotest::exec(conn(), u"DELETE FROM USER_SDO_GEOM_METADATA WHERE table_name = '" + table +
                               u"' AND column_name = 'SHAPE'");
    repotest::exec(conn(),
                   u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES "
                   u"('" +
                       table +
                       u"', 'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', -400, 2000, "
                       u"0.001), MDSYS.SDO_DIM_ELEMENT('Y', -300, 2000, 0.001)))");
  }

  // An SDO_GEOMETRY layer on G<id> (ID, SHAPE): the table, its LAYERS row
  // and the column's metadata.
  void make_sdo_layer(int32_t id) {
    const std::u16string table = u"G" + S16(id);
    repotest::exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
    insert_layer_row(id, table, DB_STORAGE_SDO_GEOMETRY | 0x1e);
    sdo_metadata(table);
  }

  // A topology layer on G<id> (ID, SHAPE): the topology PARCELS<id>, its
  // layer of the kind ('POLYGON', 'COLLECTION', ...) on the column, the
  // LAYERS row of SDO_TOPO_GEOMETRY storage and the column's metadata.
  void make_topology_layer(int32_t id, const std::u16string &kind) {
    const std::u16string topology = u"PARCELS" + S16(id), table = u"G" + S16(id);
    repotest::exec(conn(), u"BEGIN SDO_TOPO.CREATE_TOPOLOGY('" + topology + u"', 0.005); END;");
    repotest::exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER, shape SDO_TOPO_GEOMETRY)");
    repotest::exec(conn(), u"BEGIN SDO_TOPO.ADD_TOPO_GEOMETRY_LAYER('" + topology + u"', '" +
                               table + u"', 'SHAPE', '" + kind + u"'); END;");
    insert_layer_row(id, table, DB_STORAGE_SDO_TOPO_GEOMETRY | 0x1e);
    sdo_metadata(table);
  }

  // Writes rectangles through an array-insert stream of 50 rows into
  // T<id>(ID, SHAPE); returns their envelopes by ID.
  // With a state above 0 the rows go to the state's adds table A<id>;
  // their IDs count from first_id.
  std::vector<Inserted> insert(int32_t id, const std::vector<Env> &rects,
                               const char16_t *prefix = u"T", int32_t state = 0,
                               int32_t first_id = 1) {
    std::u16string table = prefix + S16(id);
    SE_Registration reg = registration(id, owner(), table, state > 0 ? 4 | 8 : 4);
    const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
    SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
    DB_StreamRecord *s = open_stream(id, 50);
    EXPECT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg, state, 2, names, nullptr), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << utf8(s->extended_error.message);
    std::vector<Inserted> out;
    std::vector<std::unique_ptr<Feature>> keep;
    for (size_t i = 0; i < rects.size(); i++) {
      keep.push_back(std::make_unique<Feature>());
      Feature *f = keep.back().get();
      rectangle(f, layer(id), rects[i]);
      Row row(2);
      row.set_int(0, first_id + int32_t(i));
      row.set_value(1, f);
      EXPECT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0),
                0)
          << i << " " << utf8(s->extended_error.message);
      out.push_back({first_id + int32_t(i), f->minx, f->miny, f->maxx, f->maxy});
    }
    EXPECT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
    return out;
  }

  // A rectangle, or a point when the envelope is one.
  static void rectangle(Feature *f, SE_LayerRecord *l, const Env &e) {
    ASSERT_EQ(KvrsShapeInit(f, l->coordref), 0);
    KvrShapeEnvelope env{e.minx, e.miny, e.maxx, e.maxy};
    const KvrShapePoint point{e.minx, e.miny};
    if (e.minx == e.maxx && e.miny == e.maxy)
      ASSERT_EQ(KvrShapeGeneratePoint(f, 1, &point, nullptr, nullptr), 0);
    else
      ASSERT_EQ(KvrShapeGenerateRectangle(f, &env), 0);
    ASSERT_EQ(SES_feature_compress(f, l->eflags), 0);
  }

  // The window in system units of the layer.
  static std::vector<int64_t> system_window(SE_LayerRecord *l, const Env &w) {
    KvrShapeEnvelope env{w.minx, w.miny, w.maxx, w.maxy};
    KvrsIntEnvelope out{};
    EXPECT_EQ(KvrsEnvelopeToSystem(l->coordref, &env, &out), 0);
    return {out.minx, out.miny, out.maxx, out.maxy};
  }

  struct Found {
    std::vector<int32_t> ids;   // attribute ID of each row, in order
    std::vector<int32_t> fids;  // the search's feature id of each row
    std::vector<std::vector<int32_t>> masks;
    int status = 0;     // the fetch status that ended the rows
    int after_end = 0;  // a fetch after the end
  };

  // A query stream of array size rows over d, set up, described, with the
  // window and filters (may be null; the stream keeps them by pointer, they
  // must outlive it) installed; null when a step fails (the failure is
  // recorded). before_init (may be empty) runs on the stream first.
  DB_StreamRecord *search_stream(
      querytest::Description &d, const std::vector<int64_t> &window,
      std::vector<SE_FILTERW> *filters = nullptr, int32_t rows = 7, int32_t mask_flag = 0,
      const std::function<void(DB_StreamRecord *)> &before_init = nullptr,
      DB_StateSelect *version = nullptr) {
    DB_StreamRecord *s = open_stream(0, rows);
    if (before_init) before_init(s);
    int rc = DB_stream_init_query_layer(s, d.info(), version, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    if (rc == 0) rc = DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << "described";
    if (rc == 0)
      rc = DB_stream_set_spatial_constraints(s, int16_t(filters ? filters->size() : 0),
                                             filters ? filters->data() : nullptr, window.data(),
                                             mask_flag);
    EXPECT_EQ(rc, 0) << "constrained";
    if (rc == 0) return s;
    end_search(s);
    return nullptr;
  }

  // Closes a stream of search_stream and frees its described columns.
  static void end_search(DB_StreamRecord *s) {
    SE_COLUMN_DEFW *defs = s->column_defs;  // the host's
    DB_stream_close(s, 0, 1);
    s->column_defs = nullptr;
    free(defs);
  }

  // The IDs (the stream's one column) the stream's query hands out, run
  // again from its execute.
  static std::set<int32_t> rows_of(DB_StreamRecord *s) {
    std::set<int32_t> ids;
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    int rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
    while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0)
      ids.insert(id);
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
    return ids;
  }

  // Searches table (a layer's) with the window and filters through a query
  // stream of array size rows selecting ID.
  Found search(const std::u16string &table, int32_t layer_id, const std::vector<int64_t> &window,
               std::vector<SE_FILTERW> filters = {}, int32_t rows = 7, int32_t mask_flag = 0) {
    Found out;
    querytest::Description d{.columns = {u"ID"}, .tables = {table}, .where = u"ID > 0"};
    DB_StreamRecord *s = search_stream(d, window, &filters, rows, mask_flag);
    if (!s) return out;
    EXPECT_EQ(s->layer ? s->layer->layer_id : 0, layer_id);
    int rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message) << " " << utf8(s->extended_error.detail);
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    std::vector<int32_t> masks(filters.size() + 1);
    while (rc == 0 &&
           (rc = DB_stream_fetch_row(s, 0, values, indicators, masks.data(), nullptr)) == 0) {
      out.ids.push_back(id);
      out.fids.push_back(db_search_current_id(s));
      out.masks.push_back(masks);
    }
    out.status = rc;
    out.after_end = DB_stream_fetch_row(s, 0, values, indicators, masks.data(), nullptr);
    if (rc != SE_FINISHED)
      ADD_FAILURE() << utf8(s->extended_error.message) << " " << utf8(s->extended_error.detail);
    end_search(s);
    return out;
  }

  void check_relations(int32_t id, const std::vector<Env> &rects);
  // Window searches of an SDO_GEOMETRY layer keeping annotation (anno) or
  // CAD data, each shape handed out compared with the one written; in the
  // version's state when one is given.
  void check_kept_parts(const std::u16string &table, SE_LayerRecord *l,
                        const std::vector<std::unique_ptr<Feature>> &shapes,
                        const std::vector<Inserted> &all, bool anno,
                        DB_StateSelect *version = nullptr);

  static std::set<int32_t> brute_force(const std::vector<Inserted> &all,
                                       const std::vector<int64_t> &w) {
    std::set<int32_t> ids;
    for (const Inserted &f : all)
      if (f.minx <= w[2] && f.maxx >= w[0] && f.miny <= w[3] && f.maxy >= w[1]) ids.insert(f.id);
    return ids;
  }
};

// Rectangles over [0, 1000) of sizes 1..40 and a few of 300 (they cover
// many cells of every level), fixed by the seed.
inline std::vector<Env> S_rectangles(int n, uint64_t seed) {
  Lcg g{seed};
  std::vector<Env> out;
  for (int i = 0; i < n; i++) {
    double w = i % 37 == 0 ? 300 : 1 + 39 * g.next(), h = i % 37 == 0 ? 300 : 1 + 39 * g.next();
    double x = 600 * g.next(), y = 600 * g.next();
    out.push_back({x, y, x + w, y + h});
  }
  return out;
}

// The statements the connection keeps for the layer's searches, in chain
// order.
inline std::vector<const DB_SpatialCursorNode *> S_cached(const DB_ConnectionRecord *c,
                                                          int32_t layer_id) {
  std::vector<const DB_SpatialCursorNode *> out;
  for (int i = 0; c->spatial_cache && i < c->spatial_cache_size; i++) {
    if (c->spatial_cache[i].key != layer_id) continue;
    for (auto *n = static_cast<const DB_SpatialCursorNode *>(c->spatial_cache[i].head); n;
         n = n->next)
      if (n->sda.stmthp) out.push_back(n);
  }
  return out;
}

// The IDs a search of the stream hands out (run again from its execute),
// in the order handed out, each row's logged id given to the fetch.
// A stream selecting the shape column alone gives the handed-out feature
// ids.
inline std::vector<int32_t> S_handed_out_ids(DB_StreamRecord *s, int32_t autolog_fd,
                                             DB_StateSelect *version,
                                             std::vector<int32_t> *row_ids = nullptr) {
  std::vector<int32_t> ids;
  int32_t id = 0;
  Feature shape;
  bool shapes = s->column_count == 1 && s->column_defs[0].qel_type == DB_COLTYPE_SHAPE;
  void *values[1] = {shapes ? static_cast<void *>(&shape) : &id};
  int16_t indicators[1] = {};
  int rc = DB_stream_execute_query(s, autolog_fd, 0, version, nullptr);
  EXPECT_EQ(rc, 0) << utf8(s->extended_error.message) << " " << utf8(s->extended_error.detail);
  int32_t row_id = 0;
  while (rc == 0 && (rc = DB_stream_fetch_row(s, 1, values, indicators, nullptr, &row_id)) == 0) {
    ids.push_back(shapes ? shape.fid : id);
    if (row_ids) row_ids->push_back(row_id);
  }
  EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message) << " "
                             << utf8(s->extended_error.detail);
  return ids;
}

// The same IDs in ascending order.
inline std::vector<int32_t> S_searched_ids(DB_StreamRecord *s, int32_t autolog_fd,
                                           DB_StateSelect *version,
                                           std::vector<int32_t> *row_ids = nullptr) {
  std::vector<int32_t> ids = S_handed_out_ids(s, autolog_fd, version, row_ids);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The grid cell (gx, gy) of each feature id of layer id's grid index: its
// first cell when it has several.
inline std::map<int32_t, std::pair<int64_t, int64_t>> S_first_cells(DB_ConnectionRecord *c,
                                                                    int32_t id) {
  std::map<int32_t, std::pair<int64_t, int64_t>> first;
  std::string rows = repotest::query_list(
      c, u"SELECT sp_fid || ':' || gx || ':' || gy FROM s" + S16(id) + u" ORDER BY sp_fid");
  for (size_t at = 0; at < rows.size();) {
    size_t end = std::min(rows.find(',', at), rows.size());
    long long fid = 0, gx = 0, gy = 0;
    if (sscanf(rows.substr(at, end - at).c_str(), "%lld:%lld:%lld", &fid, &gx, &gy) == 3) {
      auto cell = std::make_pair(int64_t(gx), int64_t(gy));
      auto it = first.find(int32_t(fid));
      if (it == first.end() || cell < it->second) first[int32_t(fid)] = cell;
    }
    at = end + 1;
  }
  return first;
}

// Whether the feature ids come in the order of their first cells.
inline bool S_in_cell_order(const std::vector<int32_t> &fids,
                            const std::map<int32_t, std::pair<int64_t, int64_t>> &cells) {
  for (size_t i = 1; i < fids.size(); i++)
    if (cells.at(fids[i]) < cells.at(fids[i - 1])) return false;
  return true;
}

inline std::vector<int32_t> S_sorted(const std::set<int32_t> &ids) {
  return std::vector<int32_t>(ids.begin(), ids.end());
}

}  // namespace
}  // namespace writetest
