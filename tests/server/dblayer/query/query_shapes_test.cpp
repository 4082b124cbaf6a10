// Shapes fetched by query streams against the real server. Rows are
// written through the insert streams of each storage (QELBINARY, QELLOB,
// OGCWKB, SDO_GEOMETRY) and read back through the query set-up, execute
// and fetch: every shape arrives byte for byte as it was written; a shape
// longer than its slot of the points buffer is read again whole by its
// row id through the connection's points-only cursor; repeated rows of one
// feature keep the shape already fetched; an execute with a log file puts
// every fetched id into it; spatial filters without a search window judge
// every fetched shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_connection_lists.h"
#include "db_cursor_slots.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_query.h"
#include "kvr.h"
#include "kvr_relation.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "query_fixture.h"
#include "query_internal.h"
#include "version_selection.h"
#include "write_fixture.h"

namespace writetest {
namespace {

using geomtest::Bytes;
using geomtest::Feature;
using repotest::utf8;

constexpr int32_t kShapeKinds = 0x1e;

struct Storage {
  const char *name;
  int32_t flag;
};
const Storage kStorages[] = {{"QELBINARY", DB_STORAGE_QELBINARY},
                             {"QELLOB", DB_STORAGE_QELLOB},
                             {"OGCWKB", DB_STORAGE_OGCWKB},
                             {"SDO_GEOMETRY", DB_STORAGE_SDO_GEOMETRY}};

// One fetched row as the host received it.
struct Fetched {
  int32_t id = 0;
  int16_t shape_indicator = 0;
  int32_t row_id = 0;
  int32_t fid = 0;
  int16_t entity = 0;
  int32_t points = 0;
  double area = -1, len = -1;
  Bytes bytes;
};

// The host's registration of "OWNER.T<n>": the layer table of id n with
// row-id column ID.
std::u16string g_owner;
int S_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string name(table);
  size_t digits = name.find_last_not_of(u"0123456789") + 1;
  if (digits >= name.size()) return SE_TABLE_NOEXIST;
  int32_t id = std::stoi(std::string(name.begin() + long(digits), name.end()));
  *out = registration(id, g_owner, u"T" + S16(id), DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
  return SE_SUCCESS;
}

class QueryShapes : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_owner = owner();
    conn()->host_block.host_registration_cb = S_registration;
    if (!conn()->feature_buffers) {
      DB_ConnectionRecord *c = conn();
      ASSERT_EQ(db_cache_init(&c), 0);
      cache_opened_ = true;
    }
  }
  void TearDown() override {
    for (DB_StreamRecord *s : queries_) querytest::free_query_stream(s);
    queries_.clear();
    kept_.clear();
    if (cache_opened_) db_cache_free(conn());
    WriteTest::TearDown();
  }

  // The layer T<id> of a storage: the feature-table storages with F<id>
  // and S<id>, SDO_GEOMETRY with its object column.
  // An SDO_GEOMETRY layer may take more flags and columns.
  void make_storage_layer(int32_t id, int32_t storage, int32_t more_flags = 0,
                          const std::u16string &more_columns = u"") {
    if (storage != DB_STORAGE_SDO_GEOMETRY) {
      make_layer(id, storage | kShapeKinds, 100);
      return;
    }
    repotest::exec(conn(), u"CREATE TABLE t" + S16(id) + u" (id INTEGER, shape MDSYS.SDO_GEOMETRY" +
                               more_columns + u")");
    insert_layer_row(id, u"T" + S16(id), storage | kShapeKinds | more_flags);
    repotest::exec(conn(),
                   u"UPDATE USER_SDO_GEOM_METADATA SET srid = NULL, diminfo = "
                   u"MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', -400, 1000, 0.0005), "
                   u"MDSYS.SDO_DIM_ELEMENT('Y', -300, 1000, 0.0005)) WHERE table_name = 'T" +
                       S16(id) + u"' AND column_name = 'SHAPE'");
  }

  // Writes rows ID first_id.. with the shapes (null: a NULL shape) through
  // an insert stream of the layer; with a state above 0 into the state's
  // adds table A<id>.
  void write_rows(int32_t id, const std::vector<Feature *> &shapes, int32_t state = 0,
                  int32_t first_id = 1) {
    SE_Registration reg = registration(id, owner(), u"T" + S16(id), state > 0 ? 4 | 8 : 4);
    const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
    SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
    DB_StreamRecord *s = open_stream(id);
    ASSERT_EQ(
        DB_stream_init_insert_table(s, (u"T" + S16(id)).c_str(), &reg, state, 2, names, nullptr), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 0), 0) << utf8(s->extended_error.message);
    for (size_t i = 0; i < shapes.size(); i++) {
      Row row(2);
      row.set_int(0, first_id + int32_t(i));
      if (shapes[i]) row.set_value(1, shapes[i]);
      ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0),
                0)
          << i << " " << utf8(s->extended_error.message);
    }
  }

  // A query stream of its own array size and points buffer.
  DB_StreamRecord *query_stream(int32_t rows, int32_t points_bytes) {
    queries_.push_back(querytest::new_query_stream(conn(), rows, points_bytes));
    return queries_.back();
  }

  // The shape cases of the indexes given (cycled over the case list), each
  // built for layer l and kept by the fixture.
  std::vector<Feature *> cases(SE_LayerRecord *l, const std::vector<size_t> &indexes) {
    std::vector<Feature *> out;
    const std::vector<shapecases::ShapeCase> all = shapecases::shape_cases();
    for (size_t k : indexes) {
      kept_.push_back(std::make_unique<Feature>());
      build(*kept_.back(), all[k % all.size()], l, false, false);
      out.push_back(kept_.back().get());
    }
    return out;
  }
  static std::vector<size_t> range(size_t from, size_t to) {
    std::vector<size_t> v;
    for (size_t k = from; k < to; k++) v.push_back(k);
    return v;
  }

  // Sets the stream up over the columns of T<id> with the where and by
  // texts, describes it and executes it (auto-log into autolog_fd).
  // Spatial filters (kept by the stream, null for none) are installed
  // without a search window between describe and execute.
  void run(DB_StreamRecord *s, int32_t id, const std::vector<std::u16string> &columns,
           const std::u16string &where, int32_t autolog_fd, Feature *shape,
           std::vector<SE_FILTERW> *filters = nullptr, int32_t join_pruning = 0) {
    querytest::Description d{.columns = columns,
                             .tables = {u"T" + S16(id)},
                             .where = where,
                             .by_clause = u"ORDER BY ID"};
    ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    SE_Registration reg =
        registration(id, owner(), u"T" + S16(id), DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
    ASSERT_EQ(DB_stream_describe_sql(s, &reg, &count, &defs, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(count, int16_t(columns.size())) << "the host sees its own columns";
    if (filters) {
      ASSERT_EQ(DB_stream_set_spatial_constraints(s, int16_t(filters->size()), filters->data(),
                                                  nullptr, 0),
                0);
    }
    values_.assign(size_t(count), nullptr);
    for (int16_t i = 0; i < count; i++)
      values_[size_t(i)] =
          defs[i].qel_type == DB_COLTYPE_SHAPE ? static_cast<void *>(shape) : &ids_[i];
    ASSERT_EQ(DB_stream_execute_query(s, autolog_fd, join_pruning, nullptr, values_.data()), 0)
        << utf8(s->extended_error.message);
  }

  // Fetches every row of an executed stream whose shape column is the last.
  std::vector<Fetched> fetch_all(DB_StreamRecord *s, Feature *shape, int32_t log_ids = 0) {
    std::vector<Fetched> rows;
    std::vector<int16_t> indicators(values_.size(), 0);
    int rc = 0;
    Fetched f;
    while ((rc = DB_stream_fetch_row(s, log_ids, values_.data(), indicators.data(), nullptr,
                                     &f.row_id)) == 0) {
      f.id = values_.size() > 1 ? ids_[0] : 0;
      f.shape_indicator = indicators.back();
      f.fid = shape->fid;
      f.entity = shape->entity;
      f.points = shape->numofpts;
      f.area = shape->area;
      f.len = shape->len;
      f.bytes = f.shape_indicator == 2 && shape->compressed ? shape->bytes() : Bytes{};
      rows.push_back(f);
    }
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
    return rows;
  }

  // A line of n points wandering over the layer, long enough to pass any
  // small slot.
  void long_line(Feature &f, SE_LayerRecord *l, int n) {
    std::vector<KvrShapePoint> pts;
    uint32_t r = 12345;
    for (int i = 0; i < n; i++) {
      r = r * 1103515245u + 12345u;
      pts.push_back({double(r % 90000) / 100.0, double((r >> 8) % 70000) / 100.0});
    }
    ASSERT_EQ(KvrsShapeInit(&f, l->coordref), 0);
    ASSERT_EQ(KvrShapeGenerateLine(&f, n, 1, nullptr, pts.data(), nullptr, nullptr), 0);
    ASSERT_EQ(SES_feature_compress(&f, l->eflags), 0);
  }

  // A new open log owner.name of T<id> with the flags (a column log of
  // column); its descriptor.
  int32_t open_log(const std::u16string &name, int32_t id, int32_t flags,
                   const std::u16string &column = u"") {
    SE_LogFile log{};
    db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + u"." + name).c_str());
    db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".T" + S16(id)).c_str());
    db_wcopy(log.column_name, DB_LOG_COLUMN_UNITS, column.c_str());
    log.flags = SE_LOG_PERSISTENT | flags;
    if (flags & SE_LOG_LAYER_LOG) log.layer_id = id;
    log.registration_id = id;
    log.registration = registration(id, owner(), u"T" + S16(id), 4);
    int32_t fd = 0;
    EXPECT_EQ(DB_log_open(conn(), &log, 3, &fd), SE_SUCCESS);
    return fd;
  }

  // The feature ids of rows first..last of T<id>, in ID order.
  std::vector<int32_t> fids_of(int32_t id, int first, int last) {
    std::vector<int32_t> fids;
    for (int row = first; row <= last; row++) {
      int32_t fid = 0;
      EXPECT_EQ(db_execute_select_int(
                    conn(),
                    (u"SELECT SHAPE FROM " + owner() + u".T" + S16(id) + u" WHERE ID = " + S16(row))
                        .c_str(),
                    &fid),
                0);
      fids.push_back(fid);
    }
    return fids;
  }

  std::vector<DB_StreamRecord *> queries_;
  std::vector<std::unique_ptr<Feature>> kept_;
  std::vector<void *> values_;
  int32_t ids_[4] = {};
  bool cache_opened_ = false;
};

// Every kind of shape, one long line and a NULL shape in each storage:
// fetched with an array of 4 rows and 200-byte slots, each shape comes back
// byte for byte with its own entity and point count; the long line comes
// whole, re-read by its row id.
TEST_F(QueryShapes, EveryFetchedShapeIsTheStoredOneInEachStorage) {
  int32_t id = 40;
  for (const Storage &st : kStorages) {
    SCOPED_TRACE(st.name);
    make_storage_layer(++id, st.flag);
    SE_LayerRecord *l = layer(id);
    std::vector<Feature *> shapes = cases(l, range(0, shapecases::shape_cases().size()));
    kept_.push_back(std::make_unique<Feature>());
    long_line(*kept_.back(), l, 400);
    shapes.push_back(kept_.back().get());
    shapes.push_back(nullptr);
    write_rows(id, shapes);
    if (HasFatalFailure()) return;
    ASSERT_GT(shapes[shapes.size() - 2]->bytes().size(), 200u) << "the long line passes its slot";

    DB_StreamRecord *s = query_stream(4, 800);
    Feature shape;
    run(s, id, {u"ID", u"SHAPE"}, u"", 0, &shape);
    if (HasFatalFailure()) return;
    EXPECT_EQ(s->query.plan, DB_PLAN_FEATURES);
    shape.len = 99;  // a value the host's shape held before
    std::vector<Fetched> rows = fetch_all(s, &shape);
    ASSERT_EQ(rows.size(), shapes.size());
    for (size_t i = 0; i < rows.size(); i++) {
      SCOPED_TRACE("row " + std::to_string(i + 1));
      EXPECT_EQ(rows[i].id, int32_t(i + 1));
      if (!shapes[i]) {
        EXPECT_EQ(rows[i].shape_indicator, 1) << "a NULL shape";
        continue;
      }
      ASSERT_EQ(rows[i].shape_indicator, 2);
      EXPECT_EQ(rows[i].bytes, shapes[i]->bytes());
      EXPECT_EQ(rows[i].entity, shapes[i]->entity);
      EXPECT_EQ(rows[i].points, shapes[i]->numofpts);
      if (st.flag != DB_STORAGE_SDO_GEOMETRY) {
        EXPECT_EQ(rows[i].fid, shapes[i]->fid) << "the feature id of the row";
        // A feature row's shape comes without an area or a length.
        EXPECT_EQ(rows[i].area, 0.0);
        EXPECT_EQ(rows[i].len, 0.0);
      }
      EXPECT_EQ(rows[i].row_id,
                st.flag == DB_STORAGE_SDO_GEOMETRY ? int32_t(i + 1) : shapes[i]->fid);
    }
    if (st.flag == DB_STORAGE_QELBINARY || st.flag == DB_STORAGE_QELLOB) {
      EXPECT_EQ(s->feature_fetch.points_only_reads, 1) << "only the long line is read again";
    }
  }
}

// The long shape of a feature-table layer is re-read through the layer's
// points-only cursor, prepared once on the connection and reused by the
// next stream; rows of one feature that follow each other keep the shape
// already fetched.
TEST_F(QueryShapes, LongShapesAreReadAgainByRowIdThroughTheCachedCursor) {
  const int32_t id = 50;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  SE_LayerRecord *l = layer(id);
  Feature small, big;
  build(small, shapecases::shape_cases()[6], l, false, false);
  long_line(big, l, 12000);
  write_rows(id, {&small, &big});
  if (HasFatalFailure()) return;
  // Rows 3 and 4 name the long line's feature again.
  for (int row : {3, 4})
    repotest::exec(conn(), u"INSERT INTO t50 (id, shape) SELECT " + S16(row) +
                               u", shape FROM t50 WHERE id = 2");
  ASSERT_GT(big.bytes().size(), size_t(6 * 10240)) << "read in several pieces";

  int32_t hits_before = conn()->ptsonly_cache_hits;
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE("stream " + std::to_string(pass + 1));
    DB_StreamRecord *s = query_stream(2, 2 * 128);
    Feature shape;
    run(s, id, {u"ID", u"SHAPE"}, u"", 0, &shape);
    if (HasFatalFailure()) return;
    std::vector<Fetched> rows = fetch_all(s, &shape);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].bytes, small.bytes());
    for (int r = 1; r < 4; r++) {
      EXPECT_EQ(rows[size_t(r)].bytes, big.bytes()) << r;
      EXPECT_EQ(rows[size_t(r)].fid, big.fid);
    }
    EXPECT_EQ(s->feature_fetch.points_only_reads, 1) << "one read for three rows of the feature";
    EXPECT_EQ(s->feature_fetch.shapes_reused, 2);
    EXPECT_EQ(s->feature_fetch.points_only_sda.stmthp, nullptr)
        << "the stream held no statement of its own";
  }
  int32_t entry = -1;
  DB_StreamRecord *probe = query_stream(2, 256);
  probe->layer = l;
  ASSERT_EQ(db_cache_ptsonly_scan_by_id(probe, id, &entry), 0) << "the layer's cursor is kept";
  EXPECT_TRUE(conn()->ptsonly_cache[entry].in_use);
  EXPECT_GE(conn()->ptsonly_cache_hits - hits_before, 2)
      << "the second stream found the first one's cursor";
  probe->layer = nullptr;
}

// A connection at its ceiling keeps the layer's points-only entry (counted
// once) while the entry's statement goes after each use: every stream's
// long shape is read through that one entry, and the entry's release
// leaves the connection holding what it held before.
TEST_F(QueryShapes, AtTheCeilingThePointsOnlyEntryStaysTheLayersAndCountsOnce) {
  const int32_t id = 80;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  SE_LayerRecord *l = layer(id);
  Feature small, big;
  build(small, shapecases::shape_cases()[6], l, false, false);
  long_line(big, l, 3000);
  write_rows(id, {&small, &big});
  if (HasFatalFailure()) return;
  db_cache_spatial_reset(conn());  // no points-only entry of another layer
  const int32_t ceiling = conn()->max_held_cursors;
  conn()->max_held_cursors = conn()->held_cursors;  // the entry's add passes it
  int32_t held = 0;  // after the first stream: its entry and what a stream keeps
  auto entries = [&] {
    int32_t n = 0;
    for (int32_t i = 0; i < conn()->ptsonly_cache_entries; i++)
      n += conn()->ptsonly_cache[i].layer_id == id;
    return n;
  };
  for (int pass = 0; pass < 4; pass++) {
    SCOPED_TRACE("stream " + std::to_string(pass + 1));
    DB_StreamRecord *s = query_stream(2, 2 * 128);
    Feature shape;
    run(s, id, {u"ID", u"SHAPE"}, u"", 0, &shape);
    if (HasFatalFailure()) break;
    std::vector<Fetched> rows = fetch_all(s, &shape);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].bytes, big.bytes());
    EXPECT_EQ(s->feature_fetch.points_only_reads, 1);
    EXPECT_EQ(entries(), 1) << "the layer's one entry, found again";
    if (pass == 0) held = conn()->held_cursors;
    EXPECT_EQ(conn()->held_cursors, held) << "the entry counts once";
  }
  conn()->max_held_cursors = ceiling;
  db_cache_spatial_reset(conn());
  EXPECT_EQ(entries(), 0);
  EXPECT_EQ(conn()->held_cursors, held - 1) << "the release uncounts the entry once";
}

// A select of the spatial column alone reads the feature table itself, the
// whole of it under a full-scan hint, each shape as stored.
TEST_F(QueryShapes, TheSpatialColumnAloneReadsTheFeatureTable) {
  const int32_t id = 52;
  make_storage_layer(id, DB_STORAGE_QELLOB);
  SE_LayerRecord *l = layer(id);
  std::vector<Feature *> shapes = cases(l, range(1, shapecases::shape_cases().size()));
  write_rows(id, shapes);
  if (HasFatalFailure()) return;
  DB_StreamRecord *s = query_stream(3, 3 * 256);
  Feature shape;
  run(s, id, {u"SHAPE"}, u"", 0, &shape);
  if (HasFatalFailure()) return;
  EXPECT_EQ(s->feature_fetch.features_only, 1);
  EXPECT_EQ(std::u16string(s->feature_sda.sql_text),
            u"SELECT /*+ FULL (F_) */ F_.fid,F_.numofpts,F_.entity,F_.points,F_.rowid FROM " +
                owner() + u".F52 F_");
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE("execute " + std::to_string(pass + 1));
    std::vector<Fetched> rows = fetch_all(s, &shape);
    ASSERT_EQ(rows.size(), shapes.size());
    // Past the end every fetch answers the end: the statement is not run
    // again behind the host's back.
    std::vector<int16_t> indicators(values_.size(), 0);
    for (int after = 0; after < 2; after++)
      EXPECT_EQ(DB_stream_fetch_row(s, 0, values_.data(), indicators.data(), nullptr, nullptr),
                SE_FINISHED)
          << "fetch " << after + 1 << " after the end";
    std::sort(rows.begin(), rows.end(),
              [](const Fetched &a, const Fetched &b) { return a.fid < b.fid; });
    for (size_t i = 0; i < rows.size(); i++) {
      EXPECT_EQ(rows[i].fid, shapes[i]->fid);
      EXPECT_EQ(rows[i].row_id, shapes[i]->fid);
      EXPECT_EQ(rows[i].bytes, shapes[i]->bytes()) << i;
    }
    shape.fid = 0;
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, values_.data()), 0);
  }
}

// The feature statement of a fid list: the attribute rows' spatial
// columns 7, 3, 3, NULL and 9 sort to 0, 3, 3, 7, 9 and give the list 0,
// 3, 7, 9 (the rest of the list zeroed); the statement returns the
// features of the list in fid order, and a rewritten list is read by
// running the same statement again.
TEST_F(QueryShapes, TheFeaturesOfAFidListComeInFidOrder) {
  const int32_t id = 53;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  SE_LayerRecord *l = layer(id);
  std::vector<Feature *> shapes = cases(l, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2});
  write_rows(id, shapes);
  if (HasFatalFailure()) return;
  ASSERT_EQ(shapes[9]->fid - shapes[0]->fid, 9) << "fids follow the rows";
  int32_t base = shapes[0]->fid - 1;  // row k's feature is fid base + k
  repotest::exec(conn(), u"CREATE TABLE t153 (id INTEGER, shape INTEGER)");
  const char16_t *rows[] = {u"1, 7", u"2, 3", u"3, 3", u"4, NULL", u"5, 9"};
  for (const char16_t *r : rows)
    repotest::exec(conn(), u"INSERT INTO t153 VALUES (" + std::u16string(r) + u")");
  repotest::exec(conn(), u"UPDATE t153 SET shape = shape + " + S16(base));
  // The attribute rows as a plan-5 stream of the layer fetches them.
  DB_StreamRecord *s = query_stream(5, 5 * 64);
  std::u16string sql = u"SELECT ID, SHAPE FROM T153 ORDER BY ID";
  ASSERT_EQ(DB_stream_prepare_sql(s, sql.c_str(), 1), 0);
  ASSERT_EQ(db_describe_select(conn(), s, &s->main_sda, &s->column_count, &s->column_defs,
                               &s->define_sizes, &s->define_types),
            0);
  s->column_defs[1].qel_type = DB_COLTYPE_SHAPE;
  s->shape_column_index = 1;
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0);
  int32_t first_id = 0;
  Feature unused;
  void *values[2] = {&first_id, &unused};
  int16_t indicators[2] = {};
  ASSERT_EQ(DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr), 0);
  s->layer = l;
  s->query.plan = DB_PLAN_ATTRIBUTES_BY_FID;
  ASSERT_EQ(db_init_feature_array(s, 0), 0);
  db_buildSortSpColList(s);
  std::vector<int32_t> sorted(s->ordered_fids, s->ordered_fids + 5),
      positions(s->sort_positions, s->sort_positions + 5);
  for (int32_t &f : sorted) f = f ? f - base : 0;
  EXPECT_EQ(sorted, (std::vector<int32_t>{0, 3, 3, 7, 9}));
  EXPECT_EQ(positions[0], 3) << "the NULL row";
  EXPECT_EQ(positions[4], 4);
  ASSERT_EQ(db_exec_feat_array_query(s), 0) << utf8(s->extended_error.message);
  std::vector<int32_t> list(s->fid_list, s->fid_list + 5);
  for (int32_t &f : list) f = f ? f - base : 0;
  EXPECT_EQ(list, (std::vector<int32_t>{0, 3, 7, 9, 0}));
  std::u16string text = s->feature_sda.sql_text;
  EXPECT_NE(text.find(u"/*+ INDEX(F_ F53_UK1) */"), std::u16string::npos) << utf8(text);
  EXPECT_NE(text.find(u" WHERE F_.FID IN (:fid1,:fid2,:fid3,:fid4,:fid5) ORDER BY F_.FID"),
            std::u16string::npos);
  // The features of the list, in fid order, byte for byte.
  auto read = [&] {
    std::vector<int32_t> fids;
    int rc = 0;
    Feature shape;
    s->feature = &shape;
    while ((rc = db_fetch_features_only(s, &indicators[1])) == 0) {
      fids.push_back(shape.fid - base);
      EXPECT_EQ(shape.bytes(), shapes[size_t(shape.fid - base - 1)]->bytes());
    }
    EXPECT_EQ(rc, SE_FINISHED);
    s->feature = nullptr;
    return fids;
  };
  EXPECT_EQ(read(), (std::vector<int32_t>{3, 7, 9}));
  OCIStmt *prepared = s->feature_sda.stmthp;
  s->fid_list[0] = base + 10;
  s->fid_list[1] = base + 1;
  s->fid_list[2] = s->fid_list[3] = 0;
  // A new list starts the feature counters afresh, as building one does.
  memset(s->feature_fetch.counters, 0, sizeof s->feature_fetch.counters);
  EXPECT_EQ(read(), (std::vector<int32_t>{1, 10})) << "the same statement reads the new list";
  EXPECT_EQ(s->feature_sda.stmthp, prepared);
  s->layer = nullptr;
}

// The annotation part of a feature row is appended to the shape the row
// gave: its stored head and the bytes past the shape's end, read by the
// row's ROWID from the anno column.
TEST_F(QueryShapes, TheAnnotationPartIsAppendedToTheFetchedShape) {
  const int32_t id = 57;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  repotest::exec(conn(), u"ALTER TABLE f57 ADD (anno BLOB)");
  Feature q;
  build(q, shapecases::shape_cases()[6], layer(id), false, false);
  write_rows(id, {&q});
  if (HasFatalFailure()) return;
  // The whole value: the shape's bytes under a head that counts a 20-byte
  // annotation part behind them.
  Bytes shape_bytes = q.bytes(), tail(20), whole;
  for (size_t i = 0; i < tail.size(); i++) tail[i] = static_cast<unsigned char>(0xa0 + i);
  Bytes head(shape_bytes.begin(), shape_bytes.begin() + 8);
  std::fill(head.begin(), head.begin() + 4, 0);
  SES_encode_varLONG(head.data(), LONG(shape_bytes.size() + tail.size() - 8));
  whole = head;
  whole.insert(whole.end(), shape_bytes.begin() + 8, shape_bytes.end());
  whole.insert(whole.end(), tail.begin(), tail.end());
  ASSERT_EQ(SES_get_compressed_buffer_size(whole.data()), int32_t(whole.size()));
  std::u16string hex;
  for (unsigned char b : Bytes(head.begin(), head.end()))
    hex += u"0123456789ABCDEF"[b >> 4], hex += u"0123456789ABCDEF"[b & 15];
  for (unsigned char b : tail)
    hex += u"0123456789ABCDEF"[b >> 4], hex += u"0123456789ABCDEF"[b & 15];
  repotest::exec(conn(),
                 u"UPDATE f57 SET anno = HEXTORAW('" + hex + u"') WHERE fid = " + S16(q.fid));

  DB_StreamRecord *s = query_stream(2, 2 * 256);
  Feature shape;
  run(s, id, {u"ID", u"SHAPE"}, u"", 0, &shape);
  if (HasFatalFailure()) return;
  std::vector<int16_t> indicators(2, 0);
  ASSERT_EQ(DB_stream_fetch_row(s, 0, values_.data(), indicators.data(), nullptr, nullptr), 0);
  ASSERT_EQ(shape.bytes(), shape_bytes);
  // The row's slot as a stored value with its annotation would head it.
  S_set_ptsbuf_position(s, 0, 0);
  memcpy(s->points_cursor, head.data(), head.size());
  ASSERT_EQ(db_fetch_anno_only(s, 0), 0) << utf8(s->extended_error.message);
  S_set_ptsbuf_position(s, 0, 1);
  EXPECT_EQ(shape.bytes(), whole);
}

// Each fetched feature's annotation text is its own: with one row an array
// every feature row lands in the same slot, and a shorter text after a
// longer one (or a NULL one) ends where it ends, with nothing of the
// earlier row's behind it.
TEST_F(QueryShapes, EachFeaturesAnnotationTextEndsAtItsOwnLength) {
  const int32_t id = 90;
  make_layer(id, DB_STORAGE_QELBINARY | kShapeKinds | SES_EFLAG_ANNO, 100);
  SE_LayerRecord *l = layer(id);
  std::vector<Feature *> shapes = cases(l, {1, 2, 3});
  write_rows(id, shapes);
  if (HasFatalFailure()) return;
  const char16_t *texts[] = {u"'A much longer label'", u"'Elm'", u"NULL"};
  for (size_t i = 0; i < shapes.size(); i++)
    repotest::exec(conn(), u"UPDATE f90 SET anno_text = " + std::u16string(texts[i]) +
                               u" WHERE fid = " + S16(shapes[i]->fid));
  DB_StreamRecord *s = query_stream(1, 256);
  Feature shape;
  ASSERT_EQ(SES_anno_create(&shape.anno), 0);
  run(s, id, {u"ID", u"SHAPE"}, u"", 0, &shape);
  if (HasFatalFailure()) return;
  std::vector<int16_t> indicators(2, 0);
  std::vector<std::string> read;
  while (DB_stream_fetch_row(s, 0, values_.data(), indicators.data(), nullptr, nullptr) == 0) {
    ASSERT_NE(shape.anno, nullptr);
    read.push_back(utf8(shape.anno->text));
  }
  EXPECT_EQ(read, (std::vector<std::string>{"A much longer label", "Elm", ""}));
}

// A points buffer below 16 bytes a row cannot hold the arrays.
TEST_F(QueryShapes, PointsBufferMustGiveSixteenBytesARow) {
  const int32_t id = 55;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  const struct {
    int32_t bytes;
    int status;
    int32_t slot;
  } cases[] = {{1599, SE_SHAPE_BUFFER_TOO_SMALL, 0}, {1600, 0, 16}, {2000, 0, 20}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    DB_StreamRecord *s = query_stream(100, c.bytes);
    s->layer = layer(id);
    EXPECT_EQ(db_get_feature_array_params(s), c.status);
    if (c.status == 0) {
      EXPECT_EQ(s->points_row_size, c.slot);
    }
    s->layer = nullptr;
  }
}

// Auto-log: an execute given an open log of the table puts each fetched
// row's id into it; the select list did not name the row-id column, so it
// is appended behind the host's columns, which stay the host's own.
TEST_F(QueryShapes, FetchedIdsLandInTheAutoLog) {
  const int32_t id = 60;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  SE_LayerRecord *l = layer(id);
  std::vector<Feature *> shapes = cases(l, range(1, 6));
  write_rows(id, shapes);
  if (HasFatalFailure()) return;
  start_logs();
  if (HasFatalFailure()) return;
  int32_t fd = open_log(u"fetched", id, SE_LOG_ROWID_LOG);

  DB_StreamRecord *s = query_stream(2, 512);
  Feature shape;
  run(s, id, {u"SHAPE"}, u"ID > 1", fd, &shape);
  if (HasFatalFailure()) return;
  EXPECT_EQ(s->autolog_column_added, 1);
  EXPECT_EQ(s->column_count, 1);
  std::vector<Fetched> rows = fetch_all(s, &shape, 1);
  ASSERT_EQ(rows.size(), 4u);
  std::vector<int32_t> row_ids;
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(rows[i].bytes, shapes[i + 1]->bytes());
    row_ids.push_back(rows[i].row_id);
  }
  EXPECT_EQ(row_ids, (std::vector<int32_t>{2, 3, 4, 5})) << "the row ids are the logged ids";
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);

  EXPECT_EQ(logged_ids(conn(), owner() + u".fetched"), (std::vector<int32_t>{2, 3, 4, 5}));
  end_logs();
}

// A log of the rows of a table names the table's layer only when the
// layer keeps its shapes in the table (an SDO_GEOMETRY layer): one of a
// layer of feature tables forgets the layer id and spatial column it was
// given, whether or not the host's registration says the table holds a
// layer; a column log keeps its column.
TEST_F(QueryShapes, ARowLogOfAFeatureTableLayerNamesNoLayer) {
  make_storage_layer(62, DB_STORAGE_QELBINARY);
  make_storage_layer(63, DB_STORAGE_SDO_GEOMETRY);
  start_logs();
  if (HasFatalFailure()) return;
  const struct {
    const char *name;
    int32_t id, registration_flags, log_flags;
    int32_t layer_id;
    const char *column;
  } cases[] = {
      {"feature tables, registered as a layer", 62, 7, SE_LOG_ROWID_LOG, 0, ""},
      {"feature tables, registered without its layer", 62, 3, SE_LOG_ROWID_LOG, 0, ""},
      {"feature tables, a column log", 62, 3, SE_LOG_COLUMN_LOG, 0, "ID"},
      {"SDO_GEOMETRY, registered without its layer", 63, 3, SE_LOG_ROWID_LOG, 63, "SHAPE"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SE_LogFile log{};
    db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + u".rows" + S16(++n)).c_str());
    db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".T" + S16(c.id)).c_str());
    log.flags = SE_LOG_PERSISTENT | c.log_flags;
    log.layer_id = c.id;
    db_wcopy(log.column_name, DB_LOG_COLUMN_UNITS,
             c.log_flags & SE_LOG_COLUMN_LOG ? u"ID" : u"SHAPE");
    log.registration_id = c.id;
    log.registration = registration(c.id, owner(), u"T" + S16(c.id), c.registration_flags);
    ASSERT_EQ(DB_log_create(conn(), &log), SE_SUCCESS) << utf8(conn()->xerr.message);
    EXPECT_EQ(log.layer_id, c.layer_id);
    EXPECT_EQ(utf8(log.column_name), c.column);
  }
  end_logs();
}

// A layer log holds feature ids. A query that fetches the layer's shapes
// logs theirs; one that does not gets the business table's spatial column
// (the feature id) appended, the feature table not joined for it, and logs
// the same ids. An execute allowed to prune drops the feature join even
// while the host selects the shape (not for a where text naming a feature
// column, through the spatial column or bare): every row still brings the
// shape stored for it.
TEST_F(QueryShapes, ALayerLogRecordsFeatureIdsWithOrWithoutShapes) {
  const int32_t id = 61;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  SE_LayerRecord *l = layer(id);
  std::vector<Feature *> shapes = cases(l, range(1, 6));
  write_rows(id, shapes);
  if (HasFatalFailure()) return;
  start_logs();
  if (HasFatalFailure()) return;
  const std::vector<int32_t> fids = fids_of(id, 2, 5);  // of the rows ID > 1
  const struct {
    const char *name;
    std::vector<std::u16string> columns;
    int32_t appended;
    const char16_t *sql;  // the statement after the set-up, the owner put in for %
    int32_t join_pruning = 0;
    std::u16string where = u"ID > 1";
    int32_t plan = 0;  // after the execute, when not 0
  } kCases[] = {
      {"shape fetched", {u"ID", u"SHAPE"}, 0, nullptr},
      {"no shape",
       {u"ID"},
       1,
       u"SELECT  ID,  %.T61.SHAPE  FROM  %.T61  WHERE (ID > 1) ORDER BY ID"},
      {"feature join pruned",
       {u"ID", u"SHAPE"},
       0,
       nullptr,
       1,
       u"ID > 1",
       DB_PLAN_ATTRIBUTES_BY_FID},
      {"feature join kept for the where text",
       {u"ID", u"SHAPE"},
       0,
       nullptr,
       1,
       u"ID > 1 AND SHAPE.NUMOFPTS > 0",
       DB_PLAN_FEATURES},
      {"feature join kept for the server's refusal",
       {u"ID", u"SHAPE"},
       0,
       nullptr,
       1,
       u"ID > 1 AND NUMOFPTS > 0",
       DB_PLAN_FEATURES},
  };
  int log_number = 0;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    std::u16string name = u"layer_" + S16(++log_number);
    int32_t fd = open_log(name, id, SE_LOG_LAYER_LOG);
    DB_StreamRecord *s = query_stream(2, 512);
    Feature shape;
    run(s, id, c.columns, c.where, fd, &shape, nullptr, c.join_pruning);
    if (HasFatalFailure()) return;
    EXPECT_EQ(s->autolog_column_added, c.appended);
    if (c.plan != 0) {
      EXPECT_EQ(s->query.plan, c.plan);
    }
    if (c.sql) {
      std::u16string want(c.sql);
      for (size_t at; (at = want.find(u'%')) != std::u16string::npos;) want.replace(at, 1, owner());
      EXPECT_EQ(utf8(s->main_sda.sql_text), utf8(want));
    }
    std::vector<int16_t> indicators(values_.size(), 0);
    std::vector<int32_t> row_ids;
    int32_t row_id = 0;
    int rc = 0;
    bool shape_selected = c.columns.back() == u"SHAPE";
    while ((rc = DB_stream_fetch_row(s, 1, values_.data(), indicators.data(), nullptr, &row_id)) ==
           0) {
      row_ids.push_back(row_id);
      if (!shape_selected || row_ids.size() > fids.size()) continue;
      // Each row brings the shape stored for it (rows ID > 1 in ID order).
      const Feature *want = shapes[row_ids.size()];
      SCOPED_TRACE(row_ids.size());
      EXPECT_EQ(indicators.back(), 2);
      EXPECT_EQ(shape.fid, fids[row_ids.size() - 1]);
      EXPECT_EQ(shape.numofpts, want->numofpts);
      EXPECT_EQ(shape.compressed ? shape.bytes() : Bytes{}, want->bytes());
    }
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
    EXPECT_EQ(row_ids, fids);
    ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    std::vector<int32_t> sorted = fids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(logged_ids(conn(), owner() + u"." + name), sorted);
  }
  end_logs();
}

// Each log given to an execute of one stream records its own ids: a row-id
// log the row ids, a layer log then the feature ids, a row-id log again
// the row ids, a column log after it the values of its integer column and
// a last row-id log the row ids, each id column found among the host's
// columns or appended behind them (and one an earlier log appended leaving
// the statement), whether the host selects the shape or the column. The
// host's columns stay its own.
TEST_F(QueryShapes, EachLogOfAStreamRecordsItsOwnIds) {
  const int32_t id = 66;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  SE_LayerRecord *l = layer(id);
  std::vector<Feature *> shapes = cases(l, range(1, 6));
  write_rows(id, shapes, 0, 101);  // row ids apart from the feature ids
  if (HasFatalFailure()) return;
  repotest::exec(conn(), u"ALTER TABLE t66 ADD (code INTEGER)");
  repotest::exec(conn(), u"UPDATE t66 SET code = 10 * id");
  std::vector<int32_t> fids = fids_of(id, 102, 105);  // of the rows ID > 101
  std::sort(fids.begin(), fids.end());
  start_logs();
  if (HasFatalFailure()) return;
  const std::vector<int32_t> row_ids = {102, 103, 104, 105}, codes = {1020, 1030, 1040, 1050};
  const struct {
    const char16_t *name;
    int32_t flags;
    const char16_t *column;
    std::vector<int32_t> ids;
  } logs[] = {{u"by_row", SE_LOG_ROWID_LOG, u"", row_ids},
              {u"by_layer", SE_LOG_LAYER_LOG, u"", fids},
              {u"by_row_again", SE_LOG_ROWID_LOG, u"", row_ids},
              {u"by_code", SE_LOG_COLUMN_LOG, u"CODE", codes},
              {u"by_row_last", SE_LOG_ROWID_LOG, u"", row_ids}};
  for (const char16_t *selected : {u"SHAPE", u"CODE"}) {
    SCOPED_TRACE(repotest::utf8(selected));
    DB_StreamRecord *s = query_stream(2, 512);
    Feature shape;
    for (size_t k = 0; k < std::size(logs); k++) {
      SCOPED_TRACE(repotest::utf8(logs[k].name));
      const std::u16string name = std::u16string(logs[k].name) + u"_" + selected;
      int32_t fd = open_log(name, id, logs[k].flags, logs[k].column);
      if (k == 0) {
        run(s, id, {selected}, u"ID > 101", fd, &shape);
        if (HasFatalFailure()) return;
      } else {
        ASSERT_EQ(DB_stream_execute_query(s, fd, 0, nullptr, values_.data()), 0)
            << utf8(s->extended_error.message);
      }
      EXPECT_EQ(s->column_count, 1) << "the host's columns stay its own";
      EXPECT_EQ(fetch_all(s, &shape, 1).size(), 4u);
      ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
      EXPECT_EQ(logged_ids(conn(), owner() + u"." + name), logs[k].ids);
    }
  }
  end_logs();
}

// Statements of a feature-table layer without the feature join (plan 5)
// that select the shape: the join pruned, or the shape selected alone by
// an auto-logging stream. The rows come in their own order over several
// attribute arrays, each array's features read by one fid-list query. A
// row repeating the feature just handed out reports it already in the
// buffer (3); one repeating an earlier feature gets it copied again; a row
// whose feature row is gone, and one without a shape, report no shape
// (1); a shape longer than its slot is read whole. The layer log holds
// each row's fid.
TEST_F(QueryShapes, StatementsWithoutTheFeatureJoinReadEachArraysShapesByFid) {
  const int32_t id = 64;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  SE_LayerRecord *l = layer(id);
  std::vector<Feature *> shapes = cases(l, range(1, 8));
  kept_.push_back(std::make_unique<Feature>());
  long_line(*kept_.back(), l, 400);
  shapes[1] = kept_.back().get();
  shapes[6] = nullptr;
  write_rows(id, shapes);
  if (HasFatalFailure()) return;
  auto fid_of = [&](int row) {
    int32_t fid = 0;
    EXPECT_EQ(db_execute_select_int(
                  conn(),
                  (u"SELECT SHAPE FROM " + owner() + u".T64 WHERE ID = " + S16(row)).c_str(), &fid),
              0);
    return fid;
  };
  int32_t fid1 = fid_of(1), fid2 = fid_of(2), fid3 = fid_of(3), fid5 = fid_of(5);
  repotest::exec(conn(), u"UPDATE t64 SET shape = " + S16(fid3) + u" WHERE id = 4");
  repotest::exec(conn(), u"UPDATE t64 SET shape = " + S16(fid1) + u" WHERE id = 6");
  repotest::exec(conn(), u"DELETE FROM f64 WHERE fid = " + S16(fid5));
  const struct {
    int32_t id;
    int16_t indicator;
    const Feature *shape;  // the shape in the buffer after the row
    int32_t row_id;
  } kRows[] = {
      {1, 2, shapes[0], fid1}, {2, 2, shapes[1], fid2}, {3, 2, shapes[2], fid3},
      {4, 3, shapes[2], fid3}, {5, 1, shapes[2], fid5}, {6, 2, shapes[0], fid1},
      {7, 1, shapes[0], -1},
  };
  std::vector<int32_t> logged = {fid1, fid2, fid3, fid5};
  std::sort(logged.begin(), logged.end());
  const struct {
    const char *name;
    std::vector<std::u16string> columns;
    int32_t join_pruning;
  } kCases[] = {{"join pruned", {u"ID", u"SHAPE"}, 1}, {"shape alone", {u"SHAPE"}, 0}};
  start_logs();
  if (HasFatalFailure()) return;
  int log_number = 0;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    std::u16string name = u"by_fid_" + S16(++log_number);
    int32_t fd = open_log(name, id, SE_LOG_LAYER_LOG);
    DB_StreamRecord *s = query_stream(3, 3 * 256);
    Feature shape;
    run(s, id, c.columns, u"", fd, &shape, nullptr, c.join_pruning);
    if (HasFatalFailure()) return;
    EXPECT_EQ(s->query.plan, DB_PLAN_ATTRIBUTES_BY_FID);
    EXPECT_EQ(std::u16string(s->main_sda.sql_text).find(u"F64"), std::u16string::npos)
        << utf8(s->main_sda.sql_text);
    std::vector<int16_t> indicators(values_.size(), 0);
    size_t k = 0;
    int32_t row_id = 0;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s, 1, values_.data(), indicators.data(), nullptr, &row_id)) ==
           0) {
      ASSERT_LT(k, std::size(kRows));
      const auto &w = kRows[k++];
      SCOPED_TRACE(w.id);
      if (values_.size() > 1) {
        EXPECT_EQ(ids_[0], w.id);
      }
      EXPECT_EQ(indicators.back(), w.indicator);
      EXPECT_EQ(row_id, w.row_id);
      EXPECT_EQ(shape.numofpts, w.shape->numofpts);
      EXPECT_EQ(shape.compressed ? shape.bytes() : Bytes{}, w.shape->bytes());
    }
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
    EXPECT_EQ(k, std::size(kRows));
    ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    EXPECT_EQ(logged_ids(conn(), owner() + u"." + name), logged);
  }
  end_logs();
}

// The separate-feature-query setting: with it a feature-table layer's
// query reads its shapes by a feature query of their own (plan 5, no join
// to the feature table) and hands out the rows and shapes the join does,
// NULL shapes, a long line and two rows of one feature among them. The
// setting outlives the stream's set-up.
TEST_F(QueryShapes, TheSeparateFeatureQueryHandsOutTheJoinsRowsAndShapes) {
  int32_t id = 66;
  for (const Storage &st : kStorages) {
    if (st.flag == DB_STORAGE_SDO_GEOMETRY) continue;  // no feature table
    SCOPED_TRACE(st.name);
    make_storage_layer(++id, st.flag);
    SE_LayerRecord *l = layer(id);
    std::vector<Feature *> shapes = cases(l, range(0, 9));
    kept_.push_back(std::make_unique<Feature>());
    long_line(*kept_.back(), l, 400);
    shapes[2] = kept_.back().get();
    shapes[5] = nullptr;
    write_rows(id, shapes);
    if (HasFatalFailure()) return;
    const std::u16string table = u"t" + S16(id);
    repotest::exec(conn(), u"UPDATE " + table + u" SET shape = (SELECT shape FROM " + table +
                               u" WHERE id = 4) WHERE id = 5");
    std::vector<std::vector<Fetched>> seen;
    for (int32_t on : {0, 1}) {
      SCOPED_TRACE(on ? "separate feature query" : "feature join");
      DB_StreamRecord *s = query_stream(3, 3 * 256);
      ASSERT_EQ(DB_stream_set_separate_feature_query(s, on), 0);
      Feature shape;
      run(s, id, {u"ID", u"SHAPE"}, u"ID > 1", 0, &shape);
      if (HasFatalFailure()) return;
      EXPECT_EQ(s->query.plan, on ? DB_PLAN_ATTRIBUTES_BY_FID : DB_PLAN_FEATURES);
      EXPECT_EQ(std::u16string(s->main_sda.sql_text).find(u"F" + S16(id)) == std::u16string::npos,
                on == 1)
          << utf8(s->main_sda.sql_text);
      std::vector<Fetched> rows = fetch_all(s, &shape);
      // 3: the shape buffer holds the row's feature already, the one the
      // row before brought.
      for (size_t i = 1; i < rows.size(); i++) {
        if (rows[i].shape_indicator != 3) continue;
        rows[i].shape_indicator = 2;
        rows[i].bytes = rows[i - 1].bytes;
      }
      seen.push_back(rows);
    }
    ASSERT_EQ(seen[0].size(), shapes.size() - 1);
    ASSERT_EQ(seen[1].size(), seen[0].size());
    for (size_t i = 0; i < seen[0].size(); i++) {
      SCOPED_TRACE("row " + std::to_string(seen[0][i].id));
      const Fetched &a = seen[0][i], &b = seen[1][i];
      EXPECT_EQ(a.id, int32_t(i + 2));
      EXPECT_EQ(b.id, a.id);
      EXPECT_EQ(b.shape_indicator, a.shape_indicator);
      EXPECT_EQ(b.row_id, a.row_id);
      if (a.shape_indicator != 2) continue;
      EXPECT_EQ(b.fid, a.fid);
      EXPECT_EQ(b.entity, a.entity);
      EXPECT_EQ(b.points, a.points);
      EXPECT_EQ(b.bytes, a.bytes);
      EXPECT_EQ(a.bytes, shapes[i + 1 == 4 ? 3 : i + 1]->bytes());
    }
  }
}

// A layer query whose select list holds a LONG RAW column besides the
// shape: the column's BLOB statement key, the auto-log's row-id column and
// the feature table's columns all follow the host's columns, and every row
// brings its own id, shape and value (a long one read again by its key).
TEST_F(QueryShapes, LongRawBesideShapesAndTheAutoLog) {
  const int32_t id = 62;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  SE_LayerRecord *l = layer(id);
  std::vector<Feature *> shapes = cases(l, range(1, 4));
  write_rows(id, shapes);
  if (HasFatalFailure()) return;
  repotest::exec(conn(), u"ALTER TABLE t62 ADD (doc LONG RAW)");
  auto doc = [](int32_t row) {
    std::string v(row == 2 ? 70000 : 10 * size_t(row), '\0');
    for (size_t k = 0; k < v.size(); k++) v[k] = char((k * 31 + size_t(row)) % 253);
    return v;
  };
  for (int32_t row : {1, 2}) {
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.nbind_cols = 2;
    ASSERT_EQ(db_sda_prepare_stmt(&sda, u"UPDATE t62 SET doc = :doc WHERE id = :id"), 0);
    std::string v = doc(row);
    ASSERT_EQ(
        db_sda_bind_by_name(&sda, ":doc", v.data(), sb4(v.size()), SQLT_LBI, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_bind_by_name(&sda, ":id", &row, 4, SQLT_INT, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN), 0);
    db_sda_free(&sda);
  }
  start_logs();
  if (HasFatalFailure()) return;
  int32_t fd = open_log(u"docs", id, SE_LOG_ROWID_LOG);

  DB_StreamRecord *s = query_stream(2, 512);
  querytest::Description d{
      .columns = {u"DOC", u"SHAPE"}, .tables = {u"T62"}, .by_clause = u"ORDER BY ID"};
  ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(s->blob_split, 1);
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  SE_Registration reg = registration(id, owner(), u"T62", DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
  ASSERT_EQ(DB_stream_describe_sql(s, &reg, &count, &defs, nullptr, nullptr), 0);
  ASSERT_EQ(count, 2);
  std::string store(60000, '\0');
  DB_BlobValue blob{};
  blob.data = store.data();
  Feature shape;
  void *values[2] = {&blob, &shape};
  int16_t indicators[2] = {};
  ASSERT_EQ(DB_stream_execute_query(s, fd, 0, nullptr, values), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(utf8(s->main_sda.sql_text),
            utf8(u"SELECT  DOC,  SHAPE,  T62.rowid,  " + owner() +
                 u".T62.ID,   SHAPE.fid,SHAPE.numofpts,"
                 u"SHAPE.entity,SHAPE.points,SHAPE.rowid FROM  " +
                 owner() + u".T62 , " + owner() + u".F62 SHAPE where SHAPE.FID(+) = " + owner() +
                 u".T62.SHAPE ORDER BY ID"));
  std::vector<int32_t> row_ids;
  int32_t row_id = 0;
  for (int32_t row = 1; row <= 3; row++) {
    SCOPED_TRACE(row);
    ASSERT_EQ(DB_stream_fetch_row(s, 1, values, indicators, nullptr, &row_id), 0)
        << utf8(s->extended_error.message);
    row_ids.push_back(row_id);
    EXPECT_EQ(shape.bytes(), shapes[size_t(row - 1)]->bytes());
    std::string got = indicators[0] == 1 ? "NULL"
                      : blob.length >= 0 ? std::string(store.data(), size_t(blob.length))
                                         : "";
    if (blob.length < 0) {
      std::vector<char> piece(60000);
      for (int32_t n = -1; n != 0;) {
        n = 0;
        ASSERT_EQ(DB_stream_get_blob_segment(s, 0, 60000, &n, piece.data()), 0);
        got.append(piece.data(), size_t(n));
      }
    }
    EXPECT_TRUE(got == (row == 3 ? "NULL" : doc(row))) << got.size();
  }
  EXPECT_EQ(DB_stream_fetch_row(s, 1, values, indicators, nullptr, &row_id), SE_FINISHED);
  EXPECT_EQ(row_ids, (std::vector<int32_t>{1, 2, 3}));
  ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
  EXPECT_EQ(logged_ids(conn(), owner() + u".docs"), (std::vector<int32_t>{1, 2, 3}));
  free(defs);
  s->column_defs = nullptr;
  end_logs();
}

// An SDO_GEOMETRY layer that keeps annotation and CAD data: the insert
// stream writes a shape that has either part whole into SE_ANNO_CAD_DATA,
// followed by its point count and entity little-endian, and its text into
// SE_ANNO_TEXT; a shape with neither writes NULL there. A query that
// selects the two columns gets the parts back on the object's shape, or,
// with layer_mask 0x80, the kept shape itself.
TEST_F(QueryShapes, AnnotationAndCadDataComeBackThroughTheReservedColumns) {
  const int32_t id = 63;
  make_storage_layer(id, DB_STORAGE_SDO_GEOMETRY, SES_EFLAG_ANNO | SES_EFLAG_CAD,
                     u", se_anno_cad_data BLOB, se_anno_text NVARCHAR2(256)");
  SE_LayerRecord *l = layer(id);
  std::vector<Feature *> shapes = cases(l, {6, 1});
  Feature &noted = *shapes[0];
  SE_ANNO note{};
  const char16_t text[] = u"Main St";
  memcpy(note.text, text, sizeof text);
  note.angle = 45;
  ASSERT_EQ(SES_anno_copy(&note, &noted), 0);
  const unsigned char cad[] = {0xAC, 0xDB, 0x91, 0x3A, 1, 2, 3};
  ASSERT_EQ(SES_comp_feature_set_cad(&noted, cad, sizeof cad), 0);
  ASSERT_EQ(SES_feature_compress(&noted, l->eflags), 0);
  shapes.push_back(nullptr);
  write_rows(id, shapes);
  if (HasFatalFailure()) return;

  Bytes kept = noted.bytes();
  for (int k = 0; k < 4; k++)
    kept.push_back(static_cast<unsigned char>(uint32_t(noted.numofpts) >> (8 * k)));
  kept.push_back(static_cast<unsigned char>(noted.entity & 0xff));
  kept.push_back(static_cast<unsigned char>(uint16_t(noted.entity) >> 8));
  EXPECT_EQ(bytes_of(u"SELECT rawtohex(se_anno_cad_data) FROM t63 WHERE id = 1"), kept);
  EXPECT_EQ(repotest::query(conn(), u"SELECT se_anno_text FROM t63 WHERE id = 1"), "Main St");
  EXPECT_TRUE(is_null(u"SELECT se_anno_cad_data FROM t63 WHERE id = 2")) << "a line without parts";
  EXPECT_TRUE(is_null(u"SELECT se_anno_text FROM t63 WHERE id = 2"));
  {
    // A shape whose buffer is shorter than its head says: a status, no row.
    SE_Registration reg = registration(id, owner(), u"T63", 4);
    const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
    SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
    DB_StreamRecord *w = open_stream(id);
    ASSERT_EQ(DB_stream_init_insert_table(w, u"T63", &reg, 0, 2, names, nullptr), 0);
    ASSERT_EQ(DB_stream_init_array_insert(w, 2, defs, 0), 0);
    Feature cut;
    build(cut, shapecases::shape_cases()[6], l, false, false);
    ASSERT_EQ(SES_anno_copy(&note, &cut), 0);
    ASSERT_EQ(SES_feature_compress(&cut, l->eflags), 0);
    cut.alloc_size = 12;
    Row row(2);
    row.set_int(0, 9);
    row.set_value(1, &cut);
    EXPECT_EQ(DB_stream_execute_insert_table(w, row.indicators.data(), row.values.data(), 0, 0),
              SE_INVALID_SHAPE);
    EXPECT_EQ(count_of(u"FROM t63"), 3);
  }

  // The host selects the reserved columns, or only its own: the query then
  // reads them behind the host's columns, hidden from it.
  for (bool reserved : {true, false})
    for (bool whole : {false, true}) {
      SCOPED_TRACE(
          std::string(whole ? "the kept shape" : "the object's shape with the kept parts") +
          (reserved ? ", reserved columns selected" : ", reserved columns not selected"));
      if (whole)
        l->layer_mask |= 0x80;
      else
        l->layer_mask &= ~0x80;
      DB_StreamRecord *s = query_stream(2, 800);
      querytest::Description d{.columns = {u"ID", u"SE_ANNO_TEXT", u"SE_ANNO_CAD_DATA", u"SHAPE"},
                               .tables = {u"T63"},
                               .by_clause = u"ORDER BY ID"};
      if (!reserved) d.columns = {u"ID", u"SHAPE"};
      const int16_t n = int16_t(d.columns.size());
      ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
          << utf8(s->extended_error.message);
      int16_t count = 0;
      SE_COLUMN_DEFW *defs = nullptr;
      SE_Registration reg = registration(id, owner(), u"T63", DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
      ASSERT_EQ(DB_stream_describe_sql(s, &reg, &count, &defs, nullptr, nullptr), 0);
      ASSERT_EQ(count, n);
      EXPECT_EQ(s->anno_cad_shape_position, 2);
      EXPECT_EQ(s->anno_cad_text_position, reserved ? 1 : 3);
      int32_t row_id = 0;
      SE_WCHAR label[257] = {};
      std::string store(60000, '\0');
      DB_BlobValue blob{};
      blob.data = store.data();
      Feature shape;
      std::vector<void *> values = reserved ? std::vector<void *>{&row_id, label, &blob, &shape}
                                            : std::vector<void *>{&row_id, &shape};
      std::vector<int16_t> indicators(size_t(n), 0);
      ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, values.data()), 0)
          << utf8(s->extended_error.message);
      for (size_t row = 0; row < shapes.size(); row++) {
        SCOPED_TRACE(row + 1);
        ASSERT_EQ(DB_stream_fetch_row(s, 0, values.data(), indicators.data(), nullptr, nullptr), 0)
            << utf8(s->extended_error.message);
        EXPECT_EQ(row_id, int32_t(row + 1));
        if (!shapes[row]) {
          EXPECT_EQ(indicators[size_t(n - 1)], 1);
          continue;
        }
        ASSERT_EQ(indicators[size_t(n - 1)], 2);
        EXPECT_EQ(shape.bytes(), shapes[row]->bytes());
        EXPECT_EQ(shape.numofpts, shapes[row]->numofpts);
        EXPECT_EQ(shape.entity, shapes[row]->entity);
        if (row != 0 || whole) continue;  // the kept shape's parts are in its bytes
        ASSERT_NE(shape.anno, nullptr);
        EXPECT_EQ(std::u16string(shape.anno->text), u"Main St");
        ASSERT_NE(shape.cad, nullptr);
        EXPECT_EQ(Bytes(shape.cad->data, shape.cad->data + shape.cad->length),
                  Bytes(cad, cad + sizeof cad));
      }
      EXPECT_EQ(DB_stream_fetch_row(s, 0, values.data(), indicators.data(), nullptr, nullptr),
                SE_FINISHED);
      free(defs);
      s->column_defs = nullptr;
    }
  l->layer_mask &= ~0x80;

  // Without the shape selected, spatial filters append it to the statement
  // and the shapes come through the SDO buffers: the reserved columns the
  // host selected then come as NULL; without filters they bring their
  // values.
  Feature everywhere;
  KvrShapeEnvelope all{-400, -300, 1000, 1000};
  ASSERT_EQ(KvrsShapeInit(&everywhere, l->coordref), 0);
  ASSERT_EQ(KvrShapeGenerateRectangle(&everywhere, &all), 0);
  ASSERT_EQ(SES_feature_compress(&everywhere, l->eflags), 0);
  SE_FILTERW filter{};
  db_wcopy(filter.table, DB_QUALIFIED_NAME_UNITS, u"T63");
  db_wcopy(filter.column, DB_COLUMN_NAME_UNITS, u"SHAPE");
  filter.filter_type = SE_SHAPE_FILTER;
  filter.shape = &everywhere;
  filter.method = KVR_SM_ENVP;
  filter.truth = 1;
  for (bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "with a filter" : "without filters");
    DB_StreamRecord *s = query_stream(2, 800);
    querytest::Description d{.columns = {u"ID", u"SE_ANNO_TEXT", u"SE_ANNO_CAD_DATA"},
                             .tables = {u"T63"},
                             .where = u"ID = 1"};
    ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    if (filtered) {
      ASSERT_EQ(DB_stream_set_spatial_constraints(s, 1, &filter, nullptr, 0), 0);
    }
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    SE_Registration reg = registration(id, owner(), u"T63", DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
    ASSERT_EQ(DB_stream_describe_sql(s, &reg, &count, &defs, nullptr, nullptr), 0);
    int32_t row_id = 0;
    SE_WCHAR label[257] = {};
    std::string store(60000, '\0');
    DB_BlobValue blob{};
    blob.data = store.data();
    void *values[3] = {&row_id, label, &blob};
    int16_t indicators[3] = {};
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, values), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(row_id, 1);
    const int16_t part = filtered ? 1 : 2;
    EXPECT_EQ(std::vector<int16_t>(indicators, indicators + 3),
              (std::vector<int16_t>{2, part, part}));
    free(defs);
    s->column_defs = nullptr;
  }
}

// Spatial filters without a search window: the query reads every row and
// each fetched shape is judged by the filters. A selected shape that fails
// keeps its attribute row and comes with feature id -1 and a cleared mask,
// a passing one keeps its own id; a row whose shape the host did not
// select is skipped when the shape fails.
TEST_F(QueryShapes, FiltersWithoutAWindowJudgeEachFetchedShape) {
  struct Case {
    const char *name;
    int32_t method;
    int32_t truth;
    std::vector<bool> kept;  // per row 1..4
  };
  const Case kCases[] = {
      {"envelopes meet", KVR_SM_ENVP, 1, {false, true, true, false}},
      {"shapes intersect", KVR_SM_INTERSECT, 1, {false, true, true, false}},
      {"shapes do not intersect", KVR_SM_INTERSECT, 0, {true, false, false, true}},
      {"within the filter", KVR_SM_WITHIN, 1, {false, true, false, false}}};
  const Storage kFiltered[] = {kStorages[0], kStorages[3]};
  int32_t id = 63;
  for (const Storage &st : kFiltered) {
    SCOPED_TRACE(st.name);
    make_storage_layer(++id, st.flag);
    SE_LayerRecord *l = layer(id);
    // Four squares along x: 10-20, 110-120, 210-220 (the last two meet the
    // filter 100-215), 310-320.
    std::vector<Feature *> shapes;
    for (int k = 0; k < 4; k++) {
      kept_.push_back(std::make_unique<Feature>());
      ASSERT_EQ(querytest::compressed_rectangle(kept_.back().get(), l,
                                                {10.0 + 100 * k, 10, 20.0 + 100 * k, 20}),
                0);
      shapes.push_back(kept_.back().get());
    }
    write_rows(id, shapes);
    if (HasFatalFailure()) return;
    Feature window;
    KvrShapeEnvelope w{100, 0, 215, 50};
    ASSERT_EQ(KvrsShapeInit(&window, l->coordref), 0);
    ASSERT_EQ(KvrShapeGenerateRectangle(&window, &w), 0);
    for (const Case &c : kCases) {
      SCOPED_TRACE(c.name);
      std::vector<SE_FILTERW> filters = querytest::shape_filter(&window, c.method, c.truth);
      DB_StreamRecord *s = query_stream(3, 3 * 256);
      Feature shape;
      run(s, id, {u"ID", u"SHAPE"}, u"", 0, &shape, &filters);
      if (HasFatalFailure()) return;
      EXPECT_EQ(s->query.plan, DB_PLAN_FEATURES) << "no search: the plain query fetches the shapes";
      std::vector<int16_t> indicators(values_.size(), 0);
      int32_t mask = -7;
      int rc = 0;
      std::vector<bool> kept;
      while ((rc = DB_stream_fetch_row(s, 0, values_.data(), indicators.data(), &mask, nullptr)) ==
             0) {
        bool passed = shape.fid != -1;
        kept.push_back(passed);
        if (!passed) {
          EXPECT_EQ(mask, 0) << "row " << ids_[0] << ": a failing shape has no mask";
        } else if (st.flag != DB_STORAGE_SDO_GEOMETRY) {
          EXPECT_EQ(shape.fid, shapes[size_t(ids_[0] - 1)]->fid);
        }
        EXPECT_EQ(indicators.back(), 2) << "the shape is still handed out";
      }
      EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
      EXPECT_EQ(kept, c.kept);
      // Without the shape among the host's columns the filters still judge
      // every row: the rows that fail are not handed out at all. The shape
      // alone (the feature table read by itself) likewise.
      std::vector<int32_t> expected_ids;
      for (size_t k = 0; k < c.kept.size(); k++)
        if (c.kept[k]) expected_ids.push_back(int32_t(k + 1));
      DB_StreamRecord *ids_only = query_stream(3, 3 * 256);
      run(ids_only, id, {u"ID"}, u"", 0, &shape, &filters);
      if (HasFatalFailure()) return;
      std::vector<int32_t> ids;
      while ((rc = DB_stream_fetch_row(ids_only, 0, values_.data(), indicators.data(), nullptr,
                                       nullptr)) == 0)
        ids.push_back(ids_[0]);
      EXPECT_EQ(rc, SE_FINISHED) << utf8(ids_only->extended_error.message);
      EXPECT_EQ(ids, expected_ids) << "rows whose shape fails are skipped";
      if (st.flag != DB_STORAGE_QELBINARY) continue;
      DB_StreamRecord *shapes_only = query_stream(3, 3 * 256);
      run(shapes_only, id, {u"SHAPE"}, u"", 0, &shape, &filters);
      if (HasFatalFailure()) return;
      EXPECT_EQ(shapes_only->feature_fetch.features_only, 1);
      std::vector<int32_t> fids, expected_fids;
      for (int32_t k : expected_ids) expected_fids.push_back(shapes[size_t(k - 1)]->fid);
      while ((rc = DB_stream_fetch_row(shapes_only, 0, values_.data(), indicators.data(), nullptr,
                                       nullptr)) == 0)
        fids.push_back(shape.fid);
      EXPECT_EQ(rc, SE_FINISHED) << utf8(shapes_only->extended_error.message);
      std::sort(fids.begin(), fids.end());
      EXPECT_EQ(fids, expected_fids) << "shapes that fail are skipped";
    }
  }
}

// An SDO_GEOMETRY layer's select list without its row-id column gets it
// behind the host's columns: the host still sees its own columns, every
// shape carries its row's id as feature id and the row id reaches the
// caller. AREA and LEN of the shape have no column and are selected as 0.
TEST_F(QueryShapes, AnSdoLayerWithoutItsRowIdColumnSelectedStillGivesRowIds) {
  const int32_t id = 70;
  make_storage_layer(id, DB_STORAGE_SDO_GEOMETRY);
  SE_LayerRecord *l = layer(id);
  std::vector<Feature *> shapes = cases(l, range(1, 4));
  write_rows(id, shapes);
  if (HasFatalFailure()) return;
  struct Case {
    std::vector<std::u16string> columns;
    std::u16string select;  // the select list before the appended column
  };
  const Case kCases[] = {{{u"SHAPE"}, u"SELECT  SHAPE,  "},
                         {{u"LEN", u"SHAPE"}, u"SELECT  0,  SHAPE,  "},
                         {{u"SHAPE.AREA", u"SHAPE"}, u"SELECT  0,  SHAPE,  "}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(utf8(c.columns.front()));
    DB_StreamRecord *s = query_stream(2, 2 * 256);
    Feature shape;
    ids_[0] = -1;
    run(s, id, c.columns, u"", 0, &shape);
    if (HasFatalFailure()) return;
    std::u16string sql(s->main_sda.sql_text);
    EXPECT_EQ(sql.substr(0, sql.find(u" FROM ")), c.select + owner() + u".T70.ID ");
    std::vector<Fetched> rows = fetch_all(s, &shape);
    ASSERT_EQ(rows.size(), shapes.size());
    for (size_t i = 0; i < rows.size(); i++) {
      EXPECT_EQ(rows[i].row_id, int32_t(i + 1));
      EXPECT_EQ(rows[i].fid, int32_t(i + 1));
      EXPECT_EQ(rows[i].bytes, shapes[i]->bytes());
    }
    if (c.columns.size() > 1) {
      EXPECT_EQ(ids_[0], 0) << "the pseudo column reads 0";
    }
  }
}

// Spatial filters without a window on a versioned feature-table layer
// whose shape the host does not select: the version's rows are read
// through its clause, joined to their feature rows, and only the rows whose
// shape meets the filter are handed out.
TEST_F(QueryShapes, FiltersWithoutAWindowReadTheVersionsRows) {
  const int32_t id = 71;
  make_storage_layer(id, DB_STORAGE_QELBINARY);
  SE_LayerRecord *l = layer(id);
  for (const char16_t *sql :
       {u"CREATE TABLE a71 (id INTEGER, shape INTEGER, qel_state_id INTEGER)",
        u"CREATE TABLE d71 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
        u"qel_state_id INTEGER NOT NULL)",
        u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (77, 0)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (77, 1)"})
    repotest::exec(conn(), sql);
  // Squares at x 10, 110 (base rows 1 and 2), 130 and 310 (rows 1001 and
  // 1002 of state 1, which deletes row 1).
  auto square = [&](double x) {
    kept_.push_back(std::make_unique<Feature>());
    KvrShapeEnvelope env{x, 10, x + 10, 20};
    EXPECT_EQ(KvrsShapeInit(kept_.back().get(), l->coordref), 0);
    EXPECT_EQ(KvrShapeGenerateRectangle(kept_.back().get(), &env), 0);
    EXPECT_EQ(SES_feature_compress(kept_.back().get(), l->eflags), 0);
    return kept_.back().get();
  };
  write_rows(id, {square(10), square(110)});
  write_rows(id, {square(130), square(310)}, 1, 1001);
  if (HasFatalFailure()) return;
  repotest::exec(conn(), u"INSERT INTO d71 VALUES (1, 1, 0)");
  Feature window;
  KvrShapeEnvelope w{100, 0, 215, 50};
  ASSERT_EQ(KvrsShapeInit(&window, l->coordref), 0);
  ASSERT_EQ(KvrShapeGenerateRectangle(&window, &w), 0);
  std::vector<SE_FILTERW> filters = querytest::shape_filter(&window, KVR_SM_INTERSECT, 1);
  dbtest::OneVersionedTable t71(u"T71", id, u"ID", u"SHAPE", 1, 77);
  DB_StreamRecord *s = query_stream(3, 3 * 256);
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T71"}, .by_clause = u"ORDER BY ID"};
  ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), &t71.select, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr, nullptr), 0);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(DB_stream_set_spatial_constraints(s, 1, filters.data(), nullptr, 0), 0);
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  EXPECT_NE(std::u16string(s->main_sda.sql_text).find(u":source_lineage_name"),
            std::u16string::npos);
  int32_t row = 0;
  void *values[1] = {&row};
  int16_t indicators[1] = {};
  std::vector<int32_t> ids;
  int rc = 0;
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0)
    ids.push_back(row);
  EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 1001}));
}

}  // namespace
}  // namespace writetest
