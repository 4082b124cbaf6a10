// ST_GEOMETRY shapes fetched by query streams against the real server:
// rows written into the fixture's ST_GEOMETRY layer, once by the geometry
// subsystem's writer and once through an insert stream, come back through
// a query stream, each with its shape byte for byte (a long one included)
// and the row's id as feature id; a NULL value is an empty shape with the
// NULL indicator; a long points value cut in its fetched slot is read again
// whole; spatial filters judge the shapes of plain and versioned layers;
// the current rows of an archiving table, also from the describe cache;
// the shapes of a difference query's changed objects.
// Each test writes its own range of OBJECTID values, as the layer's table
// is shared by the binary's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "db_write.h"
#include "geometry_internal.h"
#include "kvr.h"
#include "kvr_relation.h"
#include "qel_string.h"
#include "query_fixture.h"
#include "query_internal.h"
#include "query_layer_fixture.h"
#include "search_internal.h"
#include "shape_cases.h"
#include "st_internal.h"  // the fetched slots a test fills as an attribute fetch would
#include "statement_log.h"
#include "version_selection.h"

namespace querytest {
namespace {

using sttest::Feature;

std::u16string S_number_text(int32_t v) {
  const std::string t = std::to_string(v);
  return std::u16string(t.begin(), t.end());
}

// A stream borrows a layer record (the cache's) and column definitions
// (the test's frame) for a while: handed back however the test ends.
struct Lend {
  DB_StreamRecord *s;
  ~Lend() {
    s->layer = nullptr;
    s->column_defs = nullptr;
  }
};

class StFetch : public QueryLayerTest {
 protected:
  void SetUp() override {
    QueryLayerTest::SetUp();
    ASSERT_EQ(DB_layer_get_info(conn(), nullptr, kStLayer, &layer_), 0);
    reg_ = SE_Registration{};
    memcpy(reg_.marker, "ReG", 4);
    reg_.registration_id = kStLayer;
    SES_wstrcpy(reg_.owner, u"QEL");
    SES_wstrcpy(reg_.table_name, u"Q_ST");
    SES_wstrcpy(reg_.rowid_column, u"OBJECTID");
    reg_.object_flags = 7;
    reg_.permissions = -1;
  }
  void TearDown() override {
    for (DB_StreamRecord *s : streams_) free_query_stream(s);
    for (int32_t id : state_rows_)
      repotest::exec(conn(), u"DELETE FROM a307 WHERE objectid = " + S_number_text(id));
    QueryLayerTest::TearDown();
  }
  DB_StreamRecord *new_stream(int32_t rows, int32_t points_bytes) {
    streams_.push_back(new_query_stream(conn(), rows, points_bytes));
    return streams_.back();
  }
  // A stream of three rows (512-byte points slots) set up on the
  // description and the version selection and described (without a
  // registration); null, the failure recorded, when either step fails.
  DB_StreamRecord *described_stream(Description &d, DB_StateSelect *select) {
    DB_StreamRecord *s = new_stream(3, 3 * 512);
    int rc = DB_stream_init_query_layer(s, d.info(), select, nullptr, nullptr);
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    if (rc == 0) rc = DB_stream_describe_sql(s, nullptr, &count, &described, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << dbtest::utf8(s->extended_error.message);
    return rc == 0 ? s : nullptr;
  }
  // Sets s up on the description (no version selection) and describes it
  // with reg; the described count, or -1 with the failure recorded.
  int16_t set_up_described(DB_StreamRecord *s, Description &d, const SE_Registration *reg) {
    int rc = DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr);
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    if (rc == 0) rc = DB_stream_describe_sql(s, reg, &count, &described, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << dbtest::utf8(s->extended_error.message);
    return rc == 0 ? count : -1;
  }
  // Every shape case but the nil one, a line of 3,000 points and a NULL
  // (the last entry), compressed for the layer.
  std::vector<Feature *> shapes() {
    std::vector<Feature *> out;
    for (const shapecases::ShapeCase &c : shapecases::shape_cases()) {
      if (std::string(c.name) == "nil") continue;
      keep_.push_back(std::make_unique<Feature>());
      EXPECT_EQ(KvrsShapeInit(keep_.back().get(), layer_->coordref), 0);
      EXPECT_EQ(shapecases::build(c, keep_.back().get(), false, false), 0) << c.name;
      EXPECT_EQ(SES_feature_compress(keep_.back().get(), layer_->eflags), 0);
      out.push_back(keep_.back().get());
    }
    keep_.push_back(std::make_unique<Feature>());
    sttest::make_line(keep_.back().get(), layer_->coordref, 3000, false, false);
    out.push_back(keep_.back().get());
    out.push_back(nullptr);
    return out;
  }
  // Writes the shapes (nullptr: a NULL) as OBJECTID first on through the
  // insert stream of the layer's table, one row a call or buffered.
  void write_rows(int32_t first, const std::vector<Feature *> &written, int32_t array_flag);
  // Reads OBJECTID first .. first + shapes - 1 through a plan-2 query of
  // four-row arrays and compares every shape with the one written.
  void expect_read_back(int32_t first, const std::vector<Feature *> &written);
  // A stream of rows over the layer with its attribute fetch's slots, each
  // row's points slot 512 bytes; the test lends the layer (Lend).
  DB_StreamRecord *points_stream(SE_LayerRecord *layer, int32_t rows) {
    DB_StreamRecord *s = new_stream(rows, rows * 512);
    s->layer = layer;
    EXPECT_EQ(db_stgeom_alloc_define_buffers(s), 0);
    EXPECT_EQ(s->st_state ? s->st_state->points_row_size : 0, 512);
    return s;
  }
  // Row r's ROWID in the stream's slots, as an attribute fetch defines it,
  // from a one-row select of it.
  void fetched_rowid(DB_StreamRecord *s, int32_t r, const char16_t *select) {
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.ndfn_cols = 1;
    ASSERT_EQ(db_sda_prepare_stmt(&sda, select), 0);
    ASSERT_EQ(db_sda_define_by_pos(&sda, 1, s->st_state->define.row_ids + r * DB_ST_ROWID_BYTES,
                                   DB_ST_ROWID_BYTES, SQLT_CHR, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_execute_and_fetch(&sda, 1), 0);
    db_sda_free(&sda);
  }
  // The versioned ST_GEOMETRY layer Q_VST (layer 307) and its edit state,
  // made once for the binary (see the filters' test below).
  void make_versioned_layer();
  // The versioned layer (make_versioned_layer), and a line of `points`
  // points (sttest::make_line, kept in keep_) written as OBJECTID id and
  // added to the edit state's rows of Q_VST; taken out of the state again
  // however the test ends (the binary's other tests read the state
  // without it).
  void add_state_line(int32_t id, int32_t points) {
    make_versioned_layer();
    if (HasFatalFailure()) return;
    keep_.push_back(std::make_unique<Feature>());
    sttest::make_line(keep_.back().get(), layer_->coordref, points, false, false);
    write_rows(id, {keep_.back().get()}, 0);
    if (HasFatalFailure()) return;
    state_rows_.push_back(id);
    repotest::exec(conn(),
                   u"INSERT INTO a307 SELECT objectid, 'a', shape, (SELECT qel_state_id "
                   u"FROM a307 WHERE objectid = 702) FROM q_st WHERE objectid = " +
                       S_number_text(id));
  }

  SE_LayerRecord *layer_ = nullptr;
  SE_Registration reg_{};
  std::vector<std::unique_ptr<Feature>> keep_;
  std::vector<DB_StreamRecord *> streams_;
  std::vector<int32_t> state_rows_;
};

void StFetch::expect_read_back(int32_t first, const std::vector<Feature *> &written) {
  DB_StreamRecord *s = new_stream(4, 4 * 512);
  const std::string last = std::to_string(first + int32_t(written.size()) - 1);
  const std::string text = "OBJECTID BETWEEN " + std::to_string(first) + " AND " + last;
  const std::u16string range(text.begin(), text.end());
  Description d{.columns = {u"OBJECTID", u"SHAPE"},
                .tables = {u"Q_ST"},
                .where = range,
                .by_clause = u"ORDER BY OBJECTID"};
  ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
      << dbtest::utf8(s->extended_error.message);
  int16_t count = 0;
  SE_COLUMN_DEFW *described = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(s, &reg_, &count, &described, nullptr, nullptr), 0)
      << dbtest::utf8(s->extended_error.message);
  ASSERT_EQ(count, 2);
  int32_t id = 0;
  Feature shape;
  void *values[2] = {&id, &shape};
  int16_t indicators[2] = {};
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, values), 0)
      << dbtest::utf8(s->extended_error.message);
  size_t n = 0;
  int rc = 0;
  int32_t row_id = 0;
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, &row_id)) == 0) {
    SCOPED_TRACE("OBJECTID " + std::to_string(id));
    ASSERT_LT(n, written.size());
    EXPECT_EQ(id, first + int32_t(n));
    if (!written[n]) {
      EXPECT_EQ(indicators[1], 1) << "a NULL value";
      EXPECT_EQ(shape.entity, 0);
    } else {
      EXPECT_EQ(indicators[1], 2);
      EXPECT_EQ(shape.bytes(), written[n]->bytes());
      EXPECT_EQ(shape.entity, written[n]->entity);
      EXPECT_EQ(shape.numofpts, written[n]->numofpts);
      EXPECT_EQ(shape.fid, id) << "the row id is the feature id";
      EXPECT_EQ(row_id, id);
    }
    n++;
  }
  EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message);
  EXPECT_EQ(n, written.size());
}

// A stream that locks the rows it fetches reads each row's id from the
// row-id column its statement appends behind the host's, hidden from the
// describe: a row whose id is NULL there names no row (-1) and locks
// nothing, where its slot of the array still held the id of the row an
// earlier fetch put there (two rows a fetch: 1 and 2, then 3 and the NULL
// in 2's slot).
TEST_F(StFetch, ANullRowIdBehindTheHostsColumnsNamesNoRow) {
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.Q_ST", &reg), 0);
  reg.object_flags |= DB_REG_ROW_LOCKS;
  int rc = DB_row_lock_table_create(conn(), &reg);
  ASSERT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS) << rc;
  repotest::exec(conn(), u"DELETE FROM l303");
  repotest::exec(conn(), u"INSERT INTO q_st VALUES (NULL, 'none', NULL)");
  struct Remove {
    DB_ConnectionRecord *c;
    ~Remove() { repotest::exec(c, u"DELETE FROM q_st WHERE objectid IS NULL"); }
  } remove{conn()};
  DB_StreamRecord *s = new_stream(2, 2 * 512);
  ASSERT_EQ(DB_row_lock_set_reginfo(s, &reg), 0);
  ASSERT_EQ(DB_stream_set_rowlocking(s, DB_ROWLOCK_LOCK_FETCHED, nullptr), 0);
  Description d{.columns = {u"NAME", u"SHAPE"},
                .tables = {u"Q_ST"},
                .where = u"OBJECTID <= 3 OR OBJECTID IS NULL",
                .by_clause = u"ORDER BY OBJECTID"};
  // NAME, SHAPE and the lock's id
  ASSERT_EQ(set_up_described(s, d, &reg_), 3) << dbtest::utf8(s->main_sda.sql_text);
  HostRow r(s);
  Feature shape;
  r.values[1] = &shape;
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << dbtest::utf8(s->extended_error.message);
  std::vector<int32_t> ids;
  int32_t row_id = 0;
  while ((rc = DB_stream_fetch_row(s, 0, r.values.data(), r.indicators.data(), nullptr, &row_id)) ==
         0)
    ids.push_back(row_id);
  EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, -1})) << dbtest::utf8(s->main_sda.sql_text);
  DB_stream_close(s, 0, 1);
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM l303"), "3");
}

TEST_F(StFetch, ShapesOfTheGeometryWriterComeBackFromTheObjectColumn) {
  const std::vector<Feature *> written = shapes();
  const int32_t first = 100;
  // The geometry subsystem's ST_GEOMETRY writer: array binds of the
  // value's attributes and points.
  DB_StreamRecord *w = new_stream(1, 65536);
  w->layer = layer_;
  w->main_sda.nbind_cols = 15;
  ASSERT_EQ(db_sda_prepare_stmt(&w->main_sda,
                                u"INSERT INTO q_st (objectid, shape) VALUES (:id, "
                                u"QEL.ST_GEOMETRY(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,"
                                u":st9,:st10,:st11,:st12,:st13,:st14))"),
            0);
  int32_t id = 0;
  ASSERT_EQ(db_sda_bind_by_name(&w->main_sda, ":id", &id, 4, SQLT_INT, nullptr, nullptr), 0);
  ASSERT_EQ(db_stgeom_init_feature(w), 0) << dbtest::utf8(conn()->xerr.message);
  for (size_t i = 0; i < written.size(); i++) {
    id = first + int32_t(i);
    w->feature = written[i];
    if (written[i]) {
      ASSERT_EQ(db_stgeom_set_attr_bind(w), 0) << i << " " << dbtest::utf8(conn()->xerr.message);
    } else {
      db_stgeom_set_update_kind(w, 1, nullptr);
      db_stgeom_set_indicator(w, -1, 0, 1);
      db_stgeom_add_null_shape(w, id, nullptr);
    }
    ASSERT_EQ(db_stgeom_bind_points_batch(w, &w->main_sda), 0);
    ASSERT_EQ(db_sda_execute_stmt(&w->main_sda, 1, DB_EXEC_PLAIN), 0)
        << i << " " << dbtest::utf8(conn()->xerr.message);
    ASSERT_EQ(db_stgeom_execute_insert_update(w), 0);
    ASSERT_EQ(db_stgeom_reset_points(w), 0);
  }
  w->feature = nullptr;
  w->layer = nullptr;
  expect_read_back(first, written);
}

void StFetch::write_rows(int32_t first, const std::vector<Feature *> &written, int32_t array_flag) {
  write_shape_rows(conn(), layer_, reg_, 0, first,
                   std::vector<COMPRESSED_FEATURE *>(written.begin(), written.end()), array_flag);
}

// A pass of rows written through the insert stream: from OBJECTID first
// on, one row a call or buffered (array_flag).
struct WritePass {
  const char *name;
  int32_t first;
  int32_t array_flag;
};

// The insert stream of the layer's table, one row at a time and in
// arrays: every row written through the stream reads back identical.
TEST_F(StFetch, RowsOfAnInsertStreamReadBackIdentical) {
  const std::vector<Feature *> written = shapes();
  const WritePass cases[] = {{"one row at a time", 200, 0}, {"buffered arrays", 300, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_rows(c.first, written, c.array_flag);
    if (HasFatalFailure()) return;
    expect_read_back(c.first, written);
  }
}

// A row the insert stream is given without a shape is written with the
// value's attributes unset and then set NULL by its object id, one UPDATE
// of the layer's table per such row, once a row at a time and once after a
// buffered array; read back as an object, the column is NULL (-999), not a
// value without a shape (-998). The rows with shapes are never updated.
TEST_F(StFetch, ShapesGivenAsNullAreSetNullAfterTheInsert) {
  keep_.push_back(std::make_unique<Feature>());
  sttest::make_line(keep_.back().get(), layer_->coordref, 4, false, false);
  Feature *line = keep_.back().get();
  const std::vector<Feature *> written = {line, nullptr, line, nullptr, nullptr};
  const WritePass cases[] = {{"one row at a time", 1100, 0}, {"buffered arrays", 1200, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qeltest::StatementLog log;
    write_rows(c.first, written, c.array_flag);
    if (HasFatalFailure()) return;
    EXPECT_EQ(log.calls("%update%q_st%set%shape%where%objectid%"), "3x1");
    const std::u16string range = S_number_text(c.first) + u" AND " + S_number_text(c.first + 4);
    DB_StreamRecord *r = new_stream(1, 1 << 16);
    Lend lend{r};
    r->layer = layer_;
    ASSERT_EQ(sttest::run_object_select(r, (u"SELECT t.shape FROM q_st t WHERE objectid BETWEEN " +
                                            range + u" ORDER BY objectid")
                                               .c_str()),
              0);
    std::vector<int> kinds;
    while (db_sda_fetch(&r->main_sda, 1) == 0) kinds.push_back(db_stgeom_get_udt_indicator(r, 0));
    EXPECT_EQ(kinds, (std::vector<int>{2, SE_SDO_GEOMETRY_NULL, 2, SE_SDO_GEOMETRY_NULL,
                                       SE_SDO_GEOMETRY_NULL}));
  }
}

// A versioned insert writes into the adds table, which holds a row of the
// object for every state that changed it: a shape given as NULL is set
// NULL in the row of the stream's state alone, by one UPDATE that names
// the object and the state.
TEST_F(StFetch, AShapeGivenAsNullInAStateIsSetNullInThatStatesRowAlone) {
  make_versioned_layer();
  if (HasFatalFailure()) return;
  const int32_t id = 1301;
  state_rows_.push_back(id);
  repotest::exec(conn(),
                 u"INSERT INTO a307 SELECT 1301, 'a', shape, 1 FROM q_vst WHERE objectid = 700");
  SE_LayerRecord *versioned = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, kVersionedStLayer, &versioned), 0);
  SE_Registration reg = reg_;
  reg.registration_id = kVersionedStLayer;
  SES_wstrcpy(reg.table_name, u"Q_VST");
  reg.object_flags |= DB_REG_MULTIVERSION;
  qeltest::StatementLog log;
  write_shape_rows(conn(), versioned, reg, 2, id, {nullptr});
  if (HasFatalFailure()) return;
  EXPECT_EQ(log.calls("%update%a307%set%shape%where%objectid%qel_state_id%"), "1x1");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT qel_state_id || ':' || NVL2(t.shape.numpts, "
                                 u"'shape', 'null') FROM a307 t WHERE objectid = 1301 "
                                 u"ORDER BY qel_state_id"),
            "1:shape,2:null");
}

// A points value longer than its slot of the fetched points (its head
// there, the rest cut) is read again whole from the layer's table: by the
// row's ROWID, or by its object id for a layer keyed by its row-id column;
// a marked row of that layer (a versioned stream's, branch 1) by its ROWID,
// though the connection keeps the layer's cursor of the other text.
TEST_F(StFetch, LongPointsAreReadAgainByRowIdOrObjectId) {
  keep_.push_back(std::make_unique<Feature>());
  sttest::make_line(keep_.back().get(), layer_->coordref, 3000, false, false);
  const std::vector<Feature *> written = {keep_.back().get()};
  write_rows(400, written, 0);
  if (HasFatalFailure()) return;
  const sttest::Bytes stored = written[0]->bytes();
  DB_StreamRecord *s = points_stream(layer_, 4);
  Lend lend{s};
  ASSERT_FALSE(HasFailure());
  DB_StgeomStreamState *st = s->st_state;
  ASSERT_GT(stored.size(), 512u);
  memcpy(st->fetch_points.data() + 512, stored.data(), 512);  // row 1: its cut value
  fetched_rowid(s, 1, u"SELECT ROWID FROM q_st WHERE objectid = 400");
  if (HasFatalFailure()) return;
  st->define.ids[1] = 400;
  // The keyed form as a layer of its own (the connection keeps one
  // points-only cursor per layer id).
  SE_LayerRecord keyed = *layer_;
  keyed.layer_id += 1000;
  keyed.eflags |= 0x20000000;
  const struct {
    const char *name;
    SE_LayerRecord *layer;
    int32_t marked, id;
  } cases[] = {{"by ROWID", layer_, 0, 400},
               {"marked, by ROWID", &keyed, 1, 1},
               {"by object id", &keyed, 0, 400},
               {"marked again", &keyed, 1, 1},
               {"by object id again", &keyed, 0, 400}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    s->layer = c.layer;
    s->query.st_marker_form = c.marked;
    st->define.ids[1] = c.id;
    Feature shape;
    s->feature = &shape;
    EXPECT_EQ(db_fetch_points_only(s, 1), 0) << dbtest::utf8(s->extended_error.message);
    EXPECT_EQ(shape.bytes(), stored);
    s->feature = nullptr;
  }
  s->query.st_marker_form = 0;
}

// A query of type 6 on an archiving ST_GEOMETRY table reads its current
// rows: those whose archive period is open (roz_to_date the open-ended
// date bound as ":max_date"), with or without a where text of its own.
// The archiving ST_GEOMETRY table Q_ST_ARCH (layer 306): rows 1 and 3
// current (roz_to_date the open-ended date), row 2 closed.
void S_make_archiving_table(DB_ConnectionRecord *conn) {
  static bool made = false;
  if (made) return;
  made = true;
  repotest::exec(
      conn,
      u"CREATE TABLE q_st_arch (objectid INTEGER, name VARCHAR2(20), shape QEL.ST_GEOMETRY, "
      u"roz_to_date DATE)");
  for (const char16_t *sql :
       {u"INSERT INTO q_st_arch VALUES (1, 'now', NULL, TO_DATE('9999-12-31 23:59:59', 'YYYY-MM-DD "
        u"HH24:MI:SS'))",
        u"INSERT INTO q_st_arch VALUES (2, 'old', NULL, TO_DATE('2020-01-01', 'YYYY-MM-DD'))",
        u"INSERT INTO q_st_arch VALUES (3, 'now', NULL, TO_DATE('9999-12-31 23:59:59', 'YYYY-MM-DD "
        u"HH24:MI:SS'))"})
    repotest::exec(conn, sql);
  add_layer(conn, kStArchLayer, u"QEL", u"Q_ST_ARCH", DB_STORAGE_ST_GEOMETRY, u"OBJECTID",
            7 | DB_REG_ARCHIVING);
}

// The OBJECTID values a described stream's execute hands out.
std::vector<int32_t> S_fetched_ids(DB_StreamRecord *s) {
  std::vector<int32_t> ids;
  EXPECT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << dbtest::utf8(s->extended_error.message);
  HostRow r(s);
  int rc = 0;
  while ((rc = DB_stream_fetch_row(s, 0, r.values.data(), r.indicators.data(), nullptr, nullptr)) ==
         0)
    ids.push_back(r.get<int32_t>(0));
  EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message);
  return ids;
}

TEST_F(StFetch, CurrentRowsOfAnArchivingTable) {
  S_make_archiving_table(conn());
  struct Case {
    std::u16string where;
    int32_t query_type;
    const char *sql_end;
    std::vector<int32_t> ids;
  } const cases[] = {
      {u"", 6, "WHERE roz_to_date = :max_date ORDER BY OBJECTID", {1, 3}},
      {u"OBJECTID > 1",
       6,
       "WHERE (OBJECTID > 1) AND roz_to_date = :max_date ORDER BY OBJECTID",
       {3}},
      {u"", 0, "Q_ST_ARCH  ORDER BY OBJECTID", {1, 2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.where) + " type " + std::to_string(c.query_type));
    DB_StreamRecord *s = new_stream(4, 4 * 512);
    Description d{.columns = {u"OBJECTID", u"NAME"},
                  .tables = {u"Q_ST_ARCH"},
                  .where = c.where,
                  .by_clause = u"ORDER BY OBJECTID",
                  .query_type = c.query_type};
    ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    std::string sql = dbtest::utf8(s->main_sda.sql_text);
    EXPECT_TRUE(sql.ends_with(c.sql_end)) << sql;
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr, nullptr), 0);
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message);
    HostRow r(s);
    std::vector<int32_t> ids;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s, 0, r.values.data(), r.indicators.data(), nullptr,
                                     nullptr)) == 0)
      ids.push_back(r.get<int32_t>(0));
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message);
    EXPECT_EQ(ids, c.ids);
  }
}

// A difference query (type 9) of an archiving ST_GEOMETRY table hands out
// each changed object's shape with its row: the connection's lists name
// objects 1 (inserted) and 2 (updated) of Q_ST_DIFF, whose versions are
// current at both moments.
TEST_F(StFetch, ADifferenceQueryHandsOutTheShapesOfTheChangedObjects) {
  repotest::exec(conn(),
                 u"CREATE TABLE q_st_diff (objectid INTEGER, shape QEL.ST_GEOMETRY, "
                 u"roz_archive_oid INTEGER, roz_from_date TIMESTAMP, roz_to_date TIMESTAMP)");
  add_layer(conn(), kStDiffLayer, u"QEL", u"Q_ST_DIFF", DB_STORAGE_ST_GEOMETRY, u"OBJECTID",
            7 | DB_REG_ARCHIVING);
  SE_LayerRecord *layer = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, kStDiffLayer, &layer), 0);
  SE_Registration reg = reg_;
  reg.registration_id = kStDiffLayer;
  SES_wstrcpy(reg.table_name, u"Q_ST_DIFF");
  std::vector<Feature *> written = shapes();
  written.resize(3);
  // Written as a plain table's rows, their archive columns set below.
  write_shape_rows(conn(), layer, reg, 0, 1,
                   std::vector<COMPRESSED_FEATURE *>(written.begin(), written.end()));
  reg.object_flags = 7 | DB_REG_ARCHIVING;
  if (HasFatalFailure()) return;
  repotest::exec(conn(),
                 u"UPDATE q_st_diff SET roz_archive_oid = objectid, roz_from_date = TIMESTAMP "
                 u"'2020-01-01 00:00:00', roz_to_date = TIMESTAMP '9999-12-31 00:00:00'");
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
  const std::u16string numtab = std::u16string(conn()->schema_owner) + u".QELNUMTAB";
  ASSERT_EQ(db_oci_get_tdo(conn(), numtab.c_str(), &conn()->numtab_tdo), 0);
  // The lists a scan between 2021-01-01 and 2022-01-01 leaves.
  DB_ArchiveDiffArrays &d = conn()->archive_diff;
  d.from_moment = 44197, d.to_moment = 44562;
  const int32_t listed[3][2] = {{1, 0}, {2, 0}, {0, 0}};
  for (int i = 0; i < 3; i++) {
    free(d.object_ids[i]);
    free(d.indicators[i]);
    d.object_ids[i] = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
    d.indicators[i] = static_cast<int16_t *>(calloc(2, sizeof(int16_t)));
    d.rooms[i] = 2;
    d.counts[i] = listed[i][0] ? 1 : 0;
    d.object_ids[i][0] = listed[i][0];
  }
  // With the row-id column among the host's items, and without it (the
  // query adds it: the row id is each shape's feature id).
  const std::vector<std::vector<std::u16string>> selects = {{u"OBJECTID", u"SHAPE"}, {u"SHAPE"}};
  for (const std::vector<std::u16string> &columns : selects) {
    SCOPED_TRACE(std::to_string(columns.size()) + " items");
    DB_StreamRecord *s = new_stream(4, 4 * 512);
    s->archive.difference_query = 1;  // as the scan leaves it
    Description q{.columns = columns, .tables = {u"Q_ST_DIFF"}, .query_type = 9};
    ASSERT_EQ(DB_stream_init_query_layer(s, q.info(), nullptr, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message) << dbtest::utf8(conn()->xerr.message);
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, &reg, &count, &described, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message);
    ASSERT_EQ(count, int16_t(columns.size()));
    const size_t at = columns.size() - 1;  // the shape's position
    int32_t id = 0;
    Feature shape;
    void *values[2] = {&id, &id};
    values[at] = &shape;
    int16_t indicators[2] = {};
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, values), 0)
        << dbtest::utf8(s->extended_error.message);
    std::vector<int32_t> ids;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      SCOPED_TRACE("feature " + std::to_string(shape.fid));
      ids.push_back(shape.fid);
      ASSERT_TRUE(shape.fid == 1 || shape.fid == 2);
      if (at == 1) {
        EXPECT_EQ(id, shape.fid);
      }
      EXPECT_EQ(indicators[at], 2);
      EXPECT_EQ(shape.bytes(), written[size_t(shape.fid - 1)]->bytes());
      EXPECT_EQ(shape.numofpts, written[size_t(shape.fid - 1)]->numofpts);
    }
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2})) << "in the order of their classes";
  }
}

// The same select of type 6 set up a second time is answered from the
// describe cache: its statement names ":max_date" once, the open-ended
// date is bound on it, and it reads the current rows only, at every
// execute.
TEST_F(StFetch, CurrentRowsOfAnArchivingTableFromTheDescribeCache) {
  S_make_archiving_table(conn());
  Description d{.columns = {u"OBJECTID", u"NAME"},
                .tables = {u"Q_ST_ARCH"},
                .where = u"OBJECTID < 9",
                .by_clause = u"ORDER BY OBJECTID",
                .query_type = 6};
  const DB_DescribeListRecord *entry = nullptr;
  int32_t describes = 0;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "described into the cache" : "taken from the cache");
    DB_StreamRecord *s = new_stream(4, 4 * 512);
    ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    ASSERT_NE(s->describe_entry, nullptr);
    if (round == 0) {
      entry = s->describe_entry;
      describes = conn()->describe_count;
    }
    EXPECT_EQ(s->describe_entry, entry);
    EXPECT_EQ(conn()->describe_count, describes) << "no describe at the second set-up";
    std::u16string sql = s->main_sda.sql_text;
    EXPECT_EQ(sql.find(u":max_date"), sql.rfind(u":max_date")) << dbtest::utf8(sql);
    EXPECT_TRUE(dbtest::utf8(sql).ends_with(
        "WHERE (OBJECTID < 9) AND roz_to_date = :max_date ORDER BY OBJECTID"))
        << dbtest::utf8(sql);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr, nullptr), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(S_fetched_ids(s), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(S_fetched_ids(s), (std::vector<int32_t>{1, 3})) << "a second execute";
  }
  EXPECT_EQ(entry->cached, 1);
}

// An asterisk over an archiving table whose describe-cache entry lists
// its columns names those columns, not the table's archive columns the
// entry leaves out: the host sees the entry's columns, and the row id
// appended behind them reads each row's id.
TEST_F(StFetch, AnAsteriskOverAnArchivingTableNamesTheCachedColumns) {
  S_make_archiving_table(conn());
  // The host's registered columns of Q_ST_ARCH (its archive column is
  // none of them), from which the cache describes the asterisk.
  RegisteredColumns registered(conn(), u"Q_ST_ARCH",
                               {{u"OBJECTID", DB_COLTYPE_INT32},
                                {u"NAME", DB_COLTYPE_STRING},
                                {u"SHAPE", DB_COLTYPE_SHAPE}});
  Description d{.columns = {u"*"},
                .tables = {u"Q_ST_ARCH"},
                .where = u"OBJECTID < 9",
                .by_clause = u"ORDER BY OBJECTID",
                .query_type = 6};
  DB_StreamRecord *s = new_stream(4, 4 * 512);
  ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  ASSERT_NE(s->describe_entry, nullptr);
  const std::string sql = dbtest::utf8(s->main_sda.sql_text);
  EXPECT_EQ(sql.find("*"), std::string::npos) << sql;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr, nullptr), 0);
  std::string names;
  for (int16_t i = 0; i < count; i++) names += (i ? "," : "") + dbtest::utf8(defs[i].name);
  EXPECT_EQ(names, "OBJECTID,NAME,SHAPE") << sql;
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << dbtest::utf8(s->extended_error.message) << "\n"
      << sql;
  HostRow r(s);
  Feature shape;
  for (int16_t i = 0; i < count; i++)
    if (defs[i].qel_type == DB_COLTYPE_SHAPE) r.values[size_t(i)] = &shape;
  std::vector<int32_t> ids, fids;
  int rc = 0;
  while ((rc = DB_stream_fetch_row(s, 0, r.values.data(), r.indicators.data(), nullptr, nullptr)) ==
         0) {
    ids.push_back(r.get<int32_t>(0));
    fids.push_back(db_get_current_fid(s));
  }
  EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message) << "\n" << sql;
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3})) << sql;
  EXPECT_EQ(fids, ids) << sql;
}

// An asterisk over the ST_GEOMETRY layer's table without a describe-cache
// entry (the host lists no registered columns; a stream that locks the
// rows it fetches never takes one): the host sees the table's columns
// (and the lock's id column the stream appended), the shape among them,
// and each row's id is its feature id (and the id its lock takes).
TEST_F(StFetch, AnAsteriskOverTheLayersTableWithoutACachedDescribe) {
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.Q_ST", &reg), 0);
  reg.object_flags |= DB_REG_ROW_LOCKS;
  const int made = DB_row_lock_table_create(conn(), &reg);
  ASSERT_TRUE(made == 0 || made == SE_OBJECT_EXISTS) << made;
  repotest::exec(conn(), u"DELETE FROM l303");
  for (int32_t lock_mode : {0, DB_ROWLOCK_LOCK_FETCHED}) {
    SCOPED_TRACE(lock_mode ? "locking what it reads" : "plain");
    DB_StreamRecord *s = new_stream(4, 4 * 512);
    if (lock_mode) {
      ASSERT_EQ(DB_row_lock_set_reginfo(s, &reg), 0);
      ASSERT_EQ(DB_stream_set_rowlocking(s, lock_mode, nullptr), 0);
    }
    Description d{.columns = {u"*"},
                  .tables = {u"Q_ST"},
                  .where = u"OBJECTID < 4",
                  .by_clause = u"ORDER BY 1"};
    ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(s->describe_entry, nullptr);
    const std::string sql = dbtest::utf8(s->main_sda.sql_text);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, &reg, &count, &defs, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message) << "\n"
        << sql;
    std::string names;
    for (int16_t i = 0; i < count; i++) names += (i ? "," : "") + dbtest::utf8(defs[i].name);
    EXPECT_EQ(names, lock_mode ? "OBJECTID,NAME,SHAPE,OBJECTID" : "OBJECTID,NAME,SHAPE") << sql;
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message) << "\n"
        << sql;
    HostRow r(s);
    Feature shape;
    for (int16_t i = 0; i < count; i++)
      if (defs[i].qel_type == DB_COLTYPE_SHAPE) r.values[size_t(i)] = &shape;
    std::vector<int32_t> ids, fids, row_ids;
    int rc = 0;
    int32_t row_id = 0;
    while ((rc = DB_stream_fetch_row(s, 0, r.values.data(), r.indicators.data(), nullptr,
                                     &row_id)) == 0) {
      ids.push_back(r.get<int32_t>(0));
      fids.push_back(db_get_current_fid(s));
      row_ids.push_back(row_id);
    }
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message) << "\n" << sql;
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3})) << sql;
    EXPECT_EQ(fids, ids) << sql;
    EXPECT_EQ(row_ids, ids) << sql;
  }
  repotest::exec(conn(), u"DELETE FROM l303");
}

// Spatial filters without a search window on the ST_GEOMETRY layer: with
// the shape among the host's columns a failing row keeps its attributes
// with feature id -1; without it the shape object is appended behind the
// host's columns and the rows whose shape fails (or is NULL) are skipped.
// A filter shape of kind 3 (an ST_GEOMETRY column without layer) makes the
// stream's layer record describe that column alone (nothing of an earlier
// geodetic record stays), and the shape becomes the stream's feature,
// staged as the column's values. A missing shape is refused.
TEST_F(StFetch, AFilterShapeOfKindThreeDescribesItsColumn) {
  Feature shape;
  ASSERT_EQ(compressed_rectangle(&shape, layer_, {10, 10, 20, 20}), 0);
  ASSERT_EQ(DB_stream_set_spatial_filter_shape(stream_, 5, 0, 4326, 2, 0, 0, nullptr, nullptr,
                                               nullptr, &shape),
            0);
  stream_->layer->layer_mask |= 0x2;
  ASSERT_EQ(DB_stream_set_spatial_filter_shape(stream_, 3, 8, 4326, 2, 0, 0, nullptr, nullptr,
                                               nullptr, &shape),
            0)
      << dbtest::utf8(stream_->extended_error.message);
  EXPECT_EQ(stream_->storage_kind, DB_STORAGE_ST_GEOMETRY);
  EXPECT_EQ(stream_->layer->layer_id, -1);
  EXPECT_EQ(stream_->layer->eflags, 0x4400080);
  EXPECT_EQ(stream_->layer->layer_mask & 0x2, 0);
  EXPECT_EQ(stream_->layer->coordref->srid, 4326);
  EXPECT_EQ(stream_->feature, &shape);
  EXPECT_EQ(stream_->filter_shape_kind, 3);
  EXPECT_EQ(stream_->filter_shape_value, 8);
  EXPECT_EQ(stream_->filter_shape_set, 1);
  EXPECT_EQ(DB_stream_set_spatial_filter_shape(stream_, 3, 8, 4326, 2, 0, 0, nullptr, nullptr,
                                               nullptr, nullptr),
            SE_INVALID_POINTER);
  stream_->feature = nullptr;  // the test's
}

// A filter shape bound into SQL of the host's own: the predicate
// DB_connection_get_spatial_filter_sql writes for the column kind and
// method, prepared on a stream that holds the filter shape, selects the
// rows a brute-force test of their rectangles selects, on an ST_GEOMETRY
// column and an SDO_GEOMETRY column of no layer alike.
TEST_F(StFetch, HostSqlComparesAColumnWithTheStreamsFilterShape) {
  // Squares 10 wide at x = 20k, rows 850 + k, in both tables.
  std::vector<KvrShapeEnvelope> squares;
  std::vector<Feature *> written;
  for (int k = 0; k < 8; k++) {
    squares.push_back({20.0 * k, 10, 20.0 * k + 10, 20});
    keep_.push_back(std::make_unique<Feature>());
    ASSERT_EQ(compressed_rectangle(keep_.back().get(), layer_, squares.back()), 0);
    written.push_back(keep_.back().get());
    const KvrShapeEnvelope &e = squares.back();
    repotest::exec(conn(), u"INSERT INTO q_sdo_free VALUES (" + S_number_text(850 + k) +
                               u", MDSYS.SDO_GEOMETRY(2003, NULL, NULL, "
                               u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), "
                               u"MDSYS.SDO_ORDINATE_ARRAY(" +
                               S_number_text(int32_t(e.minx)) + u", 10, " +
                               S_number_text(int32_t(e.maxx)) + u", 20)))");
  }
  write_rows(850, written, 0);
  if (HasFatalFailure()) return;
  const int32_t st_srid = std::stoi(
      repotest::query_list(conn(), u"SELECT t.shape.srid FROM q_st t WHERE objectid = 850"));
  // The relation operator as the ST_Geometry installer's last step makes it.
  repotest::exec(conn(),
                 u"CREATE OR REPLACE OPERATOR ST_Intersects BINDING(QEL.ST_GEOMETRY, "
                 u"QEL.ST_GEOMETRY) RETURN NUMBER USING "
                 u"QEL.st_relation_operators.ST_Intersects_f");
  const KvrShapeEnvelope windows[] = {{35, 0, 85, 30}, {-5, 12, 12, 14}, {300, 0, 400, 30}};
  const struct {
    int32_t kind, method;
    const char16_t *table;
  } cases[] = {{3, 1, u"Q_ST"}, {3, 2, u"Q_ST"}, {4, 1, u"Q_SDO_FREE"}, {4, 2, u"Q_SDO_FREE"}};
  for (const auto &c : cases) {
    for (const KvrShapeEnvelope &w : windows) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + " method " + std::to_string(c.method) +
                   " window x " + std::to_string(w.minx));
      std::vector<int32_t> expected;
      for (size_t k = 0; k < squares.size(); k++)
        if (squares[k].minx <= w.maxx && squares[k].maxx >= w.minx && squares[k].miny <= w.maxy &&
            squares[k].maxy >= w.miny)
          expected.push_back(850 + int32_t(k));
      Feature window;
      ASSERT_EQ(compressed_rectangle(&window, layer_, w), 0);
      DB_StreamRecord *s = new_stream(3, 3 * 512);
      ASSERT_EQ(DB_stream_set_spatial_filter_shape(s, c.kind, c.method, c.kind == 3 ? st_srid : 0,
                                                   0, 0, 0, nullptr, nullptr, nullptr, &window),
                0)
          << dbtest::utf8(s->extended_error.message);
      SE_WCHAR predicate[512] = {};
      ASSERT_EQ(DB_connection_get_spatial_filter_sql(conn(), u"SHAPE", c.kind, c.method, u"",
                                                     predicate, 512),
                0);
      const std::u16string sql = u"SELECT OBJECTID FROM QEL." + std::u16string(c.table) +
                                 u" WHERE OBJECTID BETWEEN 850 AND 857 AND " +
                                 std::u16string(predicate) + u" ORDER BY OBJECTID";
      ASSERT_EQ(DB_stream_prepare_sql(s, sql.c_str(), 1), 0)
          << dbtest::utf8(s->extended_error.message) << dbtest::utf8(sql);
      int16_t count = 0;
      SE_COLUMN_DEFW *described = nullptr;
      ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &described, nullptr, nullptr), 0)
          << dbtest::utf8(s->extended_error.message);
      EXPECT_EQ(S_fetched_ids(s), expected) << dbtest::utf8(sql);
      s->feature = nullptr;  // the test's
    }
  }
  repotest::exec(conn(), u"DELETE FROM q_sdo_free WHERE objectid >= 850");
}

TEST_F(StFetch, FiltersJudgeTheShapeOfEveryRow) {
  // Squares at x 10, 110, 210 and 310 as OBJECTID 600 to 603 (the middle
  // two meet the filter 100-215), and a NULL shape as 604.
  std::vector<Feature *> written;
  for (int k = 0; k < 4; k++) {
    keep_.push_back(std::make_unique<Feature>());
    ASSERT_EQ(
        compressed_rectangle(keep_.back().get(), layer_, {10.0 + 100 * k, 10, 20.0 + 100 * k, 20}),
        0);
    written.push_back(keep_.back().get());
  }
  written.push_back(nullptr);
  write_rows(600, written, 0);
  if (HasFatalFailure()) return;
  Feature window;
  KvrShapeEnvelope w{100, 0, 215, 50};
  ASSERT_EQ(KvrsShapeInit(&window, layer_->coordref), 0);
  ASSERT_EQ(KvrShapeGenerateRectangle(&window, &w), 0);
  std::vector<SE_FILTERW> filters = shape_filter(&window, KVR_SM_INTERSECT, 1);
  struct Case {
    std::vector<std::u16string> columns;
    const char *select;              // the select list, appended columns included
    std::vector<int32_t> ids, fids;  // rows handed out, their feature ids (0: a NULL shape)
  } const cases[] = {
      {{u"OBJECTID", u"SHAPE"},
       "SELECT  OBJECTID,  Q_ST.SHAPE, ",
       {600, 601, 602, 603, 604},
       {-1, 601, 602, -1, 0}},
      {{u"OBJECTID"}, "SELECT  OBJECTID,  Q_ST.SHAPE  ", {601, 602}, {601, 602}},
      // the row-id column appended for the feature ids
      {{u"NAME"}, "SELECT  NAME,  Q_ST.OBJECTID,  Q_ST.SHAPE  ", {0, 0}, {601, 602}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.columns.back()));
    DB_StreamRecord *s = new_stream(3, 3 * 512);
    Description d{.columns = c.columns,
                  .tables = {u"Q_ST"},
                  .where = u"OBJECTID BETWEEN 600 AND 604",
                  .by_clause = u"ORDER BY OBJECTID"};
    ASSERT_EQ(set_up_described(s, d, &reg_), int16_t(c.columns.size()));
    ASSERT_EQ(DB_stream_set_spatial_constraints(s, 1, filters.data(), nullptr, 0), 0);
    int32_t id = 0;
    SE_WCHAR name[32] = {};
    Feature shape;
    void *values[2] = {c.columns[0] == u"NAME" ? static_cast<void *>(name) : &id, &shape};
    int16_t indicators[2] = {};
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, values), 0)
        << dbtest::utf8(s->extended_error.message);
    EXPECT_EQ(s->query.plan, DB_PLAN_FEATURES);
    std::string sql = dbtest::utf8(s->main_sda.sql_text);
    EXPECT_EQ(sql.rfind(c.select, 0), 0u) << sql;
    std::vector<int32_t> ids, fids;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      ids.push_back(id);
      if (c.columns.size() == 1)
        fids.push_back(s->feature->fid);
      else
        fids.push_back(indicators[1] == 2 ? shape.fid : 0);
    }
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(fids, c.fids);
  }
}

// The versioned ST_GEOMETRY layer Q_VST read in an edit state. State 1 of
// lineage 907 adds OBJECTID 702 and 703 (named 'a') and deletes base row
// 704; base rows 700 and 701 (named 'b') stay. Each shape is a rectangle 10
// wide from y 10, as high as kVersionedHeight says (areas 50 to 400).
constexpr int32_t kVersionedLayer = kVersionedStLayer;
constexpr double kVersionedX[] = {10.0, 110.0, 130.0, 310.0, 200.0};
constexpr double kVersionedHeight[] = {5, 10, 20, 30, 40};

void StFetch::make_versioned_layer() {
  static bool made = false;
  if (made) return;
  made = true;
  std::vector<Feature *> written;
  for (size_t k = 0; k < std::size(kVersionedX); k++) {
    keep_.push_back(std::make_unique<Feature>());
    const double x = kVersionedX[k], top = 10 + kVersionedHeight[k];
    ASSERT_EQ(compressed_rectangle(keep_.back().get(), layer_, {x, 10, x + 10, top}), 0);
    written.push_back(keep_.back().get());
  }
  write_rows(700, written, 0);
  if (HasFatalFailure()) return;
  // The lineages' table, unless another suite of the binary made it.
  if (repotest::query(
          conn(), u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'STATE_LINEAGES'") == "0")
    repotest::exec(conn(),
                   u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id "
                   u"INTEGER NOT NULL)");
  for (const char16_t *sql :
       {u"CREATE TABLE q_vst (objectid INTEGER NOT NULL, name VARCHAR2(20), shape QEL.ST_GEOMETRY)",
        u"CREATE TABLE a307 (objectid INTEGER NOT NULL, name VARCHAR2(20), shape QEL.ST_GEOMETRY, "
        u"qel_state_id INTEGER NOT NULL)",
        u"CREATE TABLE d307 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
        u"qel_state_id INTEGER NOT NULL)",
        u"INSERT INTO q_vst SELECT objectid, 'b', shape FROM q_st WHERE objectid IN (700, 701, "
        u"704)",
        u"INSERT INTO a307 SELECT objectid, 'a', shape, 1 FROM q_st WHERE objectid IN (702, 703)",
        u"INSERT INTO d307 VALUES (1, 704, 0)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (907, 0)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (907, 1)"})
    repotest::exec(conn(), sql);
  add_layer(conn(), kVersionedLayer, u"QEL", u"Q_VST", DB_STORAGE_ST_GEOMETRY, u"OBJECTID",
            7 | DB_REG_MULTIVERSION);
}

// The same filters on a versioned ST_GEOMETRY layer read in an edit state:
// the shape object comes through the version's clause under the alias.
// Without the shape among the host's columns only the passing rows of the
// state come, each with its row id as feature id; with it every row of the
// state comes, a failing one with feature id -1. Of the rows of the state
// 701 and 702 meet the filter, 700 and 703 do not (nor deleted 704 would).
TEST_F(StFetch, FiltersJudgeTheShapesOfAVersionedLayerInAnEditState) {
  make_versioned_layer();
  if (HasFatalFailure()) return;
  Feature window;
  KvrShapeEnvelope w{100, 0, 215, 50};
  ASSERT_EQ(KvrsShapeInit(&window, layer_->coordref), 0);
  ASSERT_EQ(KvrShapeGenerateRectangle(&window, &w), 0);
  std::vector<SE_FILTERW> filters = shape_filter(&window, KVR_SM_INTERSECT, 1);
  dbtest::OneVersionedTable q_vst(u"Q_VST", kVersionedLayer, u"OBJECTID", u"SHAPE", 1, 907);
  struct Case {
    std::vector<std::u16string> columns;
    const char *select;              // the select list, the appended shape included
    std::vector<int32_t> ids, fids;  // rows handed out, their feature ids
  } const cases[] = {
      {{u"OBJECTID"}, "SELECT  OBJECTID,  v.SHAPE  FROM ", {701, 702}, {701, 702}},
      {{u"OBJECTID", u"SHAPE"},
       "SELECT  OBJECTID,  v.SHAPE,",
       {700, 701, 702, 703},
       {-1, 701, 702, -1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.columns.back()));
    Description d{.columns = c.columns, .tables = {u"Q_VST"}, .by_clause = u"ORDER BY OBJECTID"};
    DB_StreamRecord *s = described_stream(d, &q_vst.select);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->column_count, int16_t(c.columns.size()));
    ASSERT_EQ(DB_stream_set_spatial_constraints(s, 1, filters.data(), nullptr, 0), 0);
    int32_t id = 0;
    Feature shape;
    void *values[2] = {&id, &shape};
    int16_t indicators[2] = {};
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, values), 0)
        << dbtest::utf8(s->extended_error.message);
    EXPECT_EQ(s->query.plan, DB_PLAN_FEATURES);
    std::string sql = dbtest::utf8(s->main_sda.sql_text);
    EXPECT_EQ(sql.rfind(c.select, 0), 0u) << sql;
    std::vector<int32_t> ids, fids;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      ids.push_back(id);
      fids.push_back(c.columns.size() == 1 ? s->feature->fid : shape.fid);
    }
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message) << "\n" << sql;
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(fids, c.fids);
  }
}

// A stream that reads the versioned layer's shapes from their attributes
// gets, in each branch of the version clause over the layer's table, the
// branch marker in place of the shape column (1 for the base table's rows,
// 2 for the adds table's) and the shape's attributes under st_ names, the
// row's own rowid among them; other streams get the shape column itself.
TEST_F(StFetch, TheVersionClauseMarksEachBranchAndNamesTheShapesAttributes) {
  make_versioned_layer();
  if (HasFatalFailure()) return;
  dbtest::OneVersionedTable q_vst(u"Q_VST", kVersionedLayer, u"OBJECTID", u"SHAPE", 1, 907);
  q_vst.select.source_lineage_text = u"0,1";
  SE_LayerRecord *versioned = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, kVersionedLayer, &versioned), 0);
  DB_StreamRecord *s = new_stream(1, 512);
  s->layer = versioned;
  Lend lend{s};
  auto clause = [&](int32_t form) {
    s->query.st_marker_form = form;
    SE_WCHAR *text = nullptr;
    EXPECT_EQ(db_make_state_select_clause(conn(), s, &q_vst.select, nullptr, u"Q_VST", u"QEL", 0, 0,
                                          &text, 0, nullptr),
              0);
    std::u16string out = text ? text : u"";
    free(text);
    return out;
  };
  const std::u16string plain = clause(0);
  EXPECT_NE(plain.find(u"SELECT b.OBJECTID,b.SHAPE "), std::u16string::npos) << dbtest::utf8(plain);
  EXPECT_EQ(plain.find(u"st_"), std::u16string::npos) << dbtest::utf8(plain);

  const std::u16string marked = clause(1);
  const std::u16string attributes =
      u".SHAPE.points as st_points,%.SHAPE.numpts as st_numpts,%.SHAPE.entity as st_entity,"
      u"%.SHAPE.minx as st_minx,%.SHAPE.miny as st_miny,%.SHAPE.maxx as st_maxx,%.SHAPE.maxy as "
      u"st_maxy,%.SHAPE.minz as st_minz,%.SHAPE.maxz as st_maxz,%.SHAPE.minm as st_minm,"
      u"%.SHAPE.maxm as st_maxm,%.SHAPE.area as st_area$,%.SHAPE.len as st_len$,%.rowid as "
      u"st_rowid";
  for (const char16_t *branch : {u"b", u"a"}) {
    std::u16string list = u"SELECT " + std::u16string(branch) + u".OBJECTID," +
                          (branch[0] == u'b' ? u"1" : u"2") + u" st_SHAPE$ ," + branch;
    for (char16_t c : attributes)
      if (c == u'%')
        list += branch;
      else
        list += c;
    EXPECT_NE(marked.find(list), std::u16string::npos) << dbtest::utf8(list) << "\n"
                                                       << dbtest::utf8(marked);
  }
  const std::u16string from = u" FROM " + marked;
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT v.st_SHAPE$ FROM " + marked +
                                             u" ORDER BY "
                                             u"v.objectid"),
            "1,1,2,2");
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT v.objectid" + from + u" ORDER BY v.objectid"),
            "700,701,702,703");
  // Every row's attributes are its rectangle's, its rowid its branch
  // table's row.
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*)" + from +
                                        u" WHERE v.st_numpts = 5 AND v.st_points IS NOT NULL AND "
                                        u"v.st_area$ = (v.st_maxx - v.st_minx) * (v.st_maxy - "
                                        u"v.st_miny) AND v.st_len$ = 2 * (v.st_maxx - v.st_minx "
                                        u"+ v.st_maxy - v.st_miny) AND v.st_miny = 10"),
            "4");
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*)" + from +
                                        u" WHERE (v.st_SHAPE$ = 1 AND v.st_rowid IN (SELECT rowid "
                                        u"FROM q_vst)) OR (v.st_SHAPE$ = 2 AND v.st_rowid IN "
                                        u"(SELECT rowid FROM a307))"),
            "4");
}

// A stream reading marked versioned rows reads a cut points value again by
// the row's rowid from the table its branch marker names: 1 the layer's
// table, 2 its adds table (a row of a state no selection of these tests
// reads), whichever read came before.
TEST_F(StFetch, LongPointsOfMarkedVersionedRowsAreReadFromTheirBranchesTable) {
  make_versioned_layer();
  if (HasFatalFailure()) return;
  keep_.push_back(std::make_unique<Feature>());
  sttest::make_line(keep_.back().get(), layer_->coordref, 3000, false, false);
  write_rows(790, {keep_.back().get()}, 0);
  if (HasFatalFailure()) return;
  repotest::exec(
      conn(), u"INSERT INTO a307 SELECT objectid, 'a', shape, 99 FROM q_st WHERE objectid = 790");
  const sttest::Bytes long_line = keep_.back()->bytes();
  SE_LayerRecord *versioned = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, kVersionedLayer, &versioned), 0);
  DB_StreamRecord *s = points_stream(versioned, 2);
  Lend lend{s};
  ASSERT_FALSE(HasFailure());
  DB_StgeomStreamState *st = s->st_state;
  auto read = [&](int32_t r) {
    Feature shape;
    s->feature = &shape;
    EXPECT_EQ(db_fetch_points_only(s, r), 0) << dbtest::utf8(s->extended_error.message);
    s->feature = nullptr;
    return shape.bytes();
  };
  // Base row 700's rectangle whole in its slot; the long line cut in its.
  Feature rectangle;
  ASSERT_EQ(compressed_rectangle(&rectangle, layer_, {10, 10, 20, 15}), 0);
  const sttest::Bytes row_700 = rectangle.bytes();
  ASSERT_LE(row_700.size(), 512u);
  ASSERT_GT(long_line.size(), 512u);
  memcpy(st->fetch_points.data(), row_700.data(), row_700.size());
  memcpy(st->fetch_points.data() + 512, long_line.data(), 512);
  s->query.st_marker_form = 1;
  fetched_rowid(s, 0, u"SELECT ROWID FROM q_vst WHERE objectid = 700");
  fetched_rowid(s, 1, u"SELECT ROWID FROM a307 WHERE objectid = 790");
  if (HasFatalFailure()) return;
  st->define.ids[0] = 1;
  st->define.ids[1] = 2;
  EXPECT_EQ(read(0), row_700);
  EXPECT_EQ(read(1), long_line);
  EXPECT_EQ(read(0), row_700) << "the layer's own statement after an adds table's read";
  st->define.ids[1] = 3;
  Feature shape;
  s->feature = &shape;
  EXPECT_EQ(db_fetch_points_only(s, 1), SE_INVALID_SHAPE) << "no branch has marker 3";
  s->feature = nullptr;
}

// The statement builder notes whether the WHERE clause of a query of the
// versioned layer names the shape column (such a query reads whole shapes).
TEST_F(StFetch, TheBuilderNotesAWhereClauseThatNamesTheShape) {
  make_versioned_layer();
  if (HasFatalFailure()) return;
  dbtest::OneVersionedTable q_vst(u"Q_VST", kVersionedLayer, u"OBJECTID", u"SHAPE", 1, 907);
  const struct {
    const char16_t *where;
    int32_t names;
  } cases[] = {{u"OBJECTID > 700 AND SHAPE IS NOT NULL", 1},
               {u"Q_VST.SHAPE IS NOT NULL", 1},
               {u"OBJECTID > 700", 0},
               {u"NAME <> 'SHAPE'", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.where));
    DB_StreamRecord *s = new_stream(3, 3 * 512);
    Description d{.columns = {u"OBJECTID"}, .tables = {u"Q_VST"}, .where = c.where};
    ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), &q_vst.select, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message);
    EXPECT_EQ(s->query.where_names_shape, c.names);
  }
}

// A query of the versioned layer in an edit state whose WHERE clause names
// the shape reads whole shape objects: the describe (with no registration)
// types the shape column as a shape, and each row hands out its shape, its
// row id as feature id, and its area. The same query whose WHERE clause
// does not name the shape reads it from the version clause's branch marker
// and st_ columns (its area and length by st_area$ and st_len$, in the
// select list, the WHERE clause and the ORDER BY) and hands out the same:
// rows, feature ids, shapes, areas. A long line of the adds table, cut in
// its 512-byte slot, is read again from that table.
TEST_F(StFetch, MarkedVersionedRowsHandOutTheShapesOfWholeObjects) {
  add_state_line(791, 3000);
  if (HasFatalFailure()) return;
  dbtest::OneVersionedTable q_vst(u"Q_VST", kVersionedLayer, u"OBJECTID", u"SHAPE", 1, 907);
  struct Row {
    int32_t id, fid, entity, numofpts;
    double area;
    sttest::Bytes bytes;
    bool operator==(const Row &) const = default;
  };
  auto read = [&](const char16_t *where, const char16_t *by, int32_t marked, const char *text) {
    std::vector<Row> rows;
    DB_StreamRecord *s = new_stream(3, 3 * 512);
    Description d{.columns = {u"OBJECTID", u"SHAPE", u"AREA"},
                  .tables = {u"Q_VST"},
                  .where = where,
                  .by_clause = by};
    EXPECT_EQ(DB_stream_init_query_layer(s, d.info(), &q_vst.select, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message);
    EXPECT_EQ(s->query.st_marker_form, marked);
    EXPECT_EQ(s->query.where_names_shape, 1 - marked);
    std::string sql = dbtest::utf8(s->main_sda.sql_text);
    EXPECT_NE(sql.find(text), std::string::npos) << sql;
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    EXPECT_EQ(DB_stream_describe_sql(s, nullptr, &count, &described, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message) << "\n"
        << sql;
    EXPECT_EQ(count, 3);
    if (count != 3) return rows;
    EXPECT_EQ(described[1].qel_type, DB_COLTYPE_SHAPE) << marked << " " << sql;
    EXPECT_EQ(dbtest::utf8(described[1].name), "SHAPE");
    EXPECT_EQ(described[2].qel_type, DB_COLTYPE_FLOAT64) << marked << " " << sql;
    int32_t id = 0;
    Feature shape;
    double area = 0;
    void *values[3] = {&id, &shape, &area};
    int16_t indicators[3] = {};
    EXPECT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, values), 0)
        << dbtest::utf8(s->extended_error.message) << "\n"
        << sql;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      rows.push_back({id, shape.fid, shape.entity, shape.numofpts, area, shape.bytes()});
    }
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message) << "\n" << sql;
    return rows;
  };
  const std::vector<Row> whole =
      read(u"SHAPE IS NOT NULL AND SHAPE.LEN > 35", u"ORDER BY SHAPE.AREA DESC", 0, "v.SHAPE,");
  const std::vector<Row> marked = read(u"SHAPE.LEN > 35", u"ORDER BY SHAPE.AREA DESC", 1,
                                       "SELECT  OBJECTID,  v.st_SHAPE$, v.st_area$,  "
                                       "st_points,st_numpts,");
  ASSERT_FALSE(HasFailure());
  std::vector<int32_t> ids;
  for (const Row &r : marked) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{703, 702, 701, 791}));
  EXPECT_EQ(marked, whole);
  for (const Row &r : marked) {
    SCOPED_TRACE("OBJECTID " + std::to_string(r.id));
    EXPECT_EQ(r.fid, r.id) << "the row id is the feature id";
    if (r.id == 791) {
      EXPECT_EQ(r.bytes, keep_.back()->bytes());
      continue;
    }
    Feature rectangle;
    const double x = kVersionedX[r.id - 700], top = 10 + kVersionedHeight[r.id - 700];
    ASSERT_EQ(compressed_rectangle(&rectangle, layer_, {x, 10, x + 10, top}), 0);
    EXPECT_EQ(r.bytes, rectangle.bytes());
    EXPECT_NEAR(r.area, 10 * kVersionedHeight[r.id - 700], 1e-6);
  }
}

// A query of the versioned layer in an edit state restricted by its entity
// mask or by its rows' locks names the shape and the row-id column through
// the alias of the version clause, as its FROM item is that clause. A
// query that locks the rows it fetches without the row-id column among the
// host's items (marked rows: the shape read from its st_ columns) gets the
// lock's id column besides the one its shape's fetch appends, and reads
// the same rows and shapes, each with its row id as feature id.
TEST_F(StFetch, MasksAndRowLocksOfAVersionedLayerNameTheClausesAlias) {
  make_versioned_layer();
  if (HasFatalFailure()) return;
  dbtest::OneVersionedTable q_vst(u"Q_VST", kVersionedLayer, u"OBJECTID", u"SHAPE", 1, 907);
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.Q_VST", &reg), 0);
  reg.object_flags |= DB_REG_ROW_LOCKS;
  const int made = DB_row_lock_table_create(conn(), &reg);
  ASSERT_TRUE(made == 0 || made == SE_OBJECT_EXISTS) << made;
  repotest::exec(conn(), u"DELETE FROM l307");
  repotest::exec(conn(), u"INSERT INTO l307 VALUES (701, 'QEL')");
  repotest::exec(conn(), u"INSERT INTO l307 VALUES (702, 'SOMEONE')");
  const struct {
    const char *name;
    int32_t mask, lock_mode, marked;
    const char *condition;  // in the statement's text
    std::vector<int32_t> fids;
  } cases[] = {
      {"areas", 0x10 | 0x40000, 0, 0, "v.SHAPE.ENTITY = 8 ", {700, 701, 702, 703}},
      {"points", 0x2, 0, 0, "(v.SHAPE.ENTITY = 1 )", {}},
      {"locked by the user", 0, 0x20, 0, "row_id = v.OBJECTID AND user_name = 'QEL'", {701}},
      {"locked by anyone", 0, 0x60, 0, "row_id = v.OBJECTID))", {701, 702}},
      {"not locked",
       0,
       0x80,
       0,
       "(NOT EXISTS (SELECT row_id FROM QEL.L307 WHERE row_id = "
       "v.OBJECTID))",
       {700, 703}},
      {"locking what it reads",
       0,
       DB_ROWLOCK_LOCK_FETCHED,
       1,
       "v.st_SHAPE$,",
       {700, 701, 702, 703}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamRecord *s = new_stream(3, 3 * 512);
    if (c.lock_mode) {
      ASSERT_EQ(DB_row_lock_set_reginfo(s, &reg), 0);
      ASSERT_EQ(DB_stream_set_rowlocking(s, c.lock_mode, nullptr), 0);
    }
    Description d{.columns = {u"SHAPE"}, .tables = {u"Q_VST"}, .by_clause = u"ORDER BY OBJECTID"};
    SE_QueryInfo *info = d.info();
    info->entity_mask = c.mask;
    ASSERT_EQ(DB_stream_init_query_layer(s, info, &q_vst.select, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message);
    EXPECT_EQ(s->query.st_marker_form, c.marked);
    const std::string sql = dbtest::utf8(s->main_sda.sql_text);
    EXPECT_NE(sql.find(c.condition), std::string::npos) << sql;
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &described, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message) << "\n"
        << sql;
    ASSERT_GE(count, 1);
    EXPECT_EQ(described[0].qel_type, DB_COLTYPE_SHAPE);
    Feature shape;
    int32_t id = 0;  // the lock's row id, which the host sees too
    void *values[2] = {&shape, &id};
    int16_t indicators[2] = {};
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, values), 0)
        << dbtest::utf8(s->extended_error.message) << "\n"
        << sql;
    std::vector<int32_t> fids;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      fids.push_back(shape.fid);
      SCOPED_TRACE("feature " + std::to_string(shape.fid));
      if (shape.fid < 700 || shape.fid > 703) continue;
      Feature rectangle;
      const double x = kVersionedX[shape.fid - 700], top = 10 + kVersionedHeight[shape.fid - 700];
      ASSERT_EQ(compressed_rectangle(&rectangle, layer_, {x, 10, x + 10, top}), 0);
      EXPECT_EQ(shape.bytes(), rectangle.bytes());
    }
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message) << "\n" << sql;
    EXPECT_EQ(fids, c.fids) << sql;
  }
  repotest::exec(conn(), u"DELETE FROM l307");
}

// A versioned search of the layer in an edit state whose shape filter
// tests the candidates' points reads a points value its fetch slot cut
// whole (a row id of a versioned table may stand for rows of several
// states, so it cannot read the value again by that id): a long line of
// the adds table that meets the filter only past its cut head is found,
// and alone. Without the shape among the host's items the search reads
// the clause's marked rows, and the cut value again by its ROWID from the
// table its branch marker names; with it the host's item is the shape
// object, through which the line is read and handed out whole.
TEST_F(StFetch, AVersionedSearchReadsCutPointsWhole) {
  add_state_line(792, 8000);
  if (HasFatalFailure()) return;
  dbtest::OneVersionedTable q_vst(u"Q_VST", kVersionedLayer, u"OBJECTID", u"SHAPE", 1, 907);
  // The line's last points run along y 8.5 from x 8; its first ones along
  // y 0.5. The layer's rectangles lie at y 10 and above.
  Feature window;
  KvrShapeEnvelope w{10, 8.2, 20, 8.8};
  ASSERT_EQ(KvrsShapeInit(&window, layer_->coordref), 0);
  ASSERT_EQ(KvrShapeGenerateRectangle(&window, &w), 0);
  std::vector<SE_FILTERW> filters = shape_filter(&window, KVR_SM_INTERSECT, 1);
  const KvrCoordRefRecord *c = layer_->coordref;
  auto sys = [&](double v, double origin) { return int64_t((v - origin) * c->xyunits + 0.5); };
  const int64_t envelope[4] = {sys(-100, c->falsex), sys(-100, c->falsey), sys(1000, c->falsex),
                               sys(1000, c->falsey)};
  const struct {
    std::vector<std::u16string> columns;
    const char *shape_columns;  // the candidate columns from the point count on
  } cases[] = {{{u"OBJECTID"}, "v.st_numpts, v.st_points, v.st_SHAPE$, v.st_rowid FROM"},
               {{u"OBJECTID", u"SHAPE"}, "v.SHAPE.numpts, v.SHAPE.points FROM"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(dbtest::utf8(k.columns.back()));
    Description d{.columns = k.columns, .tables = {u"Q_VST"}};
    DB_StreamRecord *s = described_stream(d, &q_vst.select);
    ASSERT_TRUE(s);
    ASSERT_EQ(DB_stream_set_spatial_constraints(s, 1, filters.data(), envelope, 0), 0);
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, &q_vst.select, nullptr), 0)
        << dbtest::utf8(s->extended_error.message);
    dbsearch::SearchState *st = dbsearch::search_state(s);
    ASSERT_TRUE(st && st->sda && st->sda->sql_text);
    const std::string sql = dbtest::utf8(st->sda->sql_text);
    EXPECT_NE(sql.find(k.shape_columns), std::string::npos) << sql;
    int32_t id = 0;
    Feature shape;
    void *values[2] = {&id, &shape};
    int16_t indicators[2] = {};
    std::vector<int32_t> ids;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      ids.push_back(id);
      if (k.columns.size() == 2) {
        EXPECT_EQ(shape.bytes(), keep_.back()->bytes());
      }
    }
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message) << "\n" << sql;
    EXPECT_EQ(ids, std::vector<int32_t>{792});
    EXPECT_EQ(st->whole_reads, 1) << "the line's points read whole once";
  }
}

// The shape columns a spatial search appends to read candidates' shape
// objects, by whether the host's items name the shape, the search reads a
// version (its alias the qualifier), the stream records its row-id column
// and the plan; each column's place among them comes back.
TEST_F(StFetch, SearchShapeColumnsFollowTheItemsTheVersionAndTheRowId) {
  DB_StreamRecord *s = new_stream(1, 512);
  s->layer = layer_;
  Lend lend{s};
  const struct {
    int32_t listed, versioned, rowid_index, plan;
    const char *text;
    int32_t rowid, object, points;
  } cases[] = {
      {0, 1, 0, DB_PLAN_SEARCH_ATTR, ",q.SHAPE,q.SHAPE.POINTS", -1, 0, 1},
      {0, 1, -1, DB_PLAN_SEARCH_ATTR, ",q.SHAPE,q.SHAPE.POINTS,q.OBJECTID ", 2, 0, 1},
      {0, 0, 0, DB_PLAN_SEARCH, ",Q_ST.SHAPE,Q_ST.SHAPE.POINTS ", -1, 0, 1},
      {0, 0, -1, DB_PLAN_SEARCH, ",Q_ST.OBJECTID,Q_ST.SHAPE,Q_ST.SHAPE.POINTS ", 0, 1, 2},
      {1, 1, -1, DB_PLAN_SEARCH, ",q.SHAPE,q.OBJECTID ", 1, 0, -1},
      {1, 1, -1, DB_PLAN_SEARCH_ATTR, "", -1, -1, -1},
      {1, 0, 2, DB_PLAN_SEARCH_ATTR, "", -1, -1, -1},
      {1, 0, -1, DB_PLAN_SEARCH_ATTR, ",q.OBJECTID ", 0, -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    s->query.spatial_selected = c.listed;
    s->query.versioned = c.versioned;
    s->query.rowid_column_index = c.rowid_index;
    s->query.plan = c.plan;
    std::u16string sql;
    DB_StgeomSearchColumns columns;
    ASSERT_EQ(db_stgeom_search_add_feature(s, &sql, 1, u"q", u"SHAPE", &columns), 0);
    EXPECT_EQ(dbtest::utf8(sql), c.text);
    EXPECT_EQ(columns.rowid, c.rowid);
    EXPECT_EQ(columns.object, c.object);
    EXPECT_EQ(columns.points, c.points);
    EXPECT_TRUE(columns.object_defined);
  }
}

// A described column's number as a double, whichever numeric type the
// describe gave it.
double S_number(const DB_StreamRecord *s, const HostRow &r, int i) {
  switch (s->column_defs[i].qel_type) {
    case DB_COLTYPE_INT16:
      return r.get<int16_t>(i);
    case DB_COLTYPE_INT32:
      return r.get<int32_t>(i);
    case DB_COLTYPE_INT64:
      return double(r.get<int64_t>(i));
    case DB_COLTYPE_FLOAT32:
      return r.get<float>(i);
    case DB_COLTYPE_FLOAT64:
      return r.get<double>(i);
    default:
      ADD_FAILURE() << "column " << i << " type " << s->column_defs[i].qel_type;
      return 0;
  }
}

// The pseudo columns of the versioned layer's shape in an edit state read
// the shape object the state-select clause lists under its alias: in the
// select list (named bare or through the spatial column), in the where
// clause (through the spatial column or the table) and in the ORDER BY.
TEST_F(StFetch, PseudoColumnsOfAVersionedLayerInAnEditState) {
  make_versioned_layer();
  if (HasFatalFailure()) return;
  dbtest::OneVersionedTable q_vst(u"Q_VST", kVersionedLayer, u"OBJECTID", u"SHAPE", 1, 907);
  // Every mapped name: the values of a 2D rectangle, then Z and M (which
  // only have to select).
  const std::vector<std::u16string> columns = {
      u"OBJECTID", u"AREA", u"SHAPE.LEN", u"NUMPTS", u"ENTITY", u"MINX",      u"SHAPE.MAXX",
      u"MINY",     u"MAXY", u"MINZ",      u"MAXZ",   u"MINM",   u"SHAPE.MAXM"};
  {
    DB_StreamRecord *s = new_stream(3, 3 * 512);
    Description d{.columns = columns, .tables = {u"Q_VST"}, .by_clause = u"ORDER BY OBJECTID"};
    ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), &q_vst.select, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message);
    std::string sql = dbtest::utf8(s->main_sda.sql_text);
    EXPECT_EQ(
        sql.rfind(
            "SELECT  OBJECTID,  v.SHAPE.area,  v.SHAPE.len,  v.SHAPE.numpts,  v.SHAPE.entity,  "
            "v.SHAPE.minx,  v.SHAPE.maxx,  v.SHAPE.miny,  v.SHAPE.maxy,  v.SHAPE.minz,  "
            "v.SHAPE.maxz,  "
            "v.SHAPE.minm,  v.SHAPE.maxm  FROM  (",
            0),
        0u)
        << sql;
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &described, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message) << "\n"
        << sql;
    ASSERT_EQ(count, int16_t(columns.size()));
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message);
    HostRow r(s);
    std::vector<int32_t> ids;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s, 0, r.values.data(), r.indicators.data(), nullptr,
                                     nullptr)) == 0) {
      const int32_t id = r.get<int32_t>(0);
      ids.push_back(id);
      SCOPED_TRACE("OBJECTID " + std::to_string(id));
      ASSERT_TRUE(id >= 700 && id <= 703);
      const double x = kVersionedX[id - 700], h = kVersionedHeight[id - 700];
      // The entity kind as the state's row stores it: the base table's, or
      // the adds table's for the rows the state added.
      const std::string n = std::to_string(id);
      const std::u16string of_id = u" t WHERE objectid = " + std::u16string(n.begin(), n.end());
      std::string stored = repotest::query(conn(), u"SELECT t.shape.entity FROM q_vst" + of_id);
      if (stored.empty())
        stored = repotest::query(conn(), u"SELECT t.shape.entity FROM a307" + of_id);
      const double entity = std::stod(stored);
      const double want[] = {10 * h, 2 * (10 + h), 5, entity, x, x + 10, 10, 10 + h};
      for (int i = 1; i <= 8; i++)
        EXPECT_NEAR(S_number(s, r, i), want[i - 1], 1e-6) << dbtest::utf8(columns[size_t(i)]);
    }
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message) << "\n" << sql;
    EXPECT_EQ(ids, (std::vector<int32_t>{700, 701, 702, 703}));
  }
  // Areas 50, 100, 200 and 300, lengths 30, 40, 60 and 80 in the state;
  // deleted 704 (400, 100) is the base table's only. Without the selection
  // the base table's rows 700, 701 and 704 (named 'b') are read: the
  // rewrite leaves a literal as written. A window search over every row
  // with the same clause finds the same rows.
  struct Case {
    const char16_t *where, *by;
    bool versioned;
    const char *sql_end;
    std::vector<int32_t> ids;
  } const cases[] = {
      {u"SHAPE.AREA > 75 AND shape.len < 70",
       u"ORDER BY OBJECTID",
       true,
       ") v  WHERE (v.SHAPE.AREA  > 75 AND v.SHAPE.LEN  < 70) ORDER BY OBJECTID",
       {701, 702}},
      {u"Q_VST.SHAPE.AREA >= 200 OR (SHAPE.LEN < 35)",
       u"ORDER BY SHAPE.AREA DESC",
       true,
       ") v  WHERE (v.SHAPE.AREA >= 200 OR (v.SHAPE.LEN  < 35)) ORDER BY v.SHAPE.AREA DESC",
       {703, 702, 700}},
      {u"SHAPE.AREA > 75 AND name = 'b'",
       u"ORDER BY OBJECTID",
       false,
       "QEL.Q_VST Q_VST  WHERE (Q_VST.SHAPE.AREA  > 75 AND name = 'b') ORDER BY OBJECTID",
       {701, 704}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(dbtest::utf8(c.where));
    DB_StreamRecord *s = new_stream(3, 3 * 512);
    Description d{.columns = {u"OBJECTID", u"AREA"},
                  .tables = {u"Q_VST"},
                  .where = c.where,
                  .by_clause = c.by};
    ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), c.versioned ? &q_vst.select : nullptr,
                                         nullptr, nullptr),
              0)
        << dbtest::utf8(s->extended_error.message);
    std::string sql = dbtest::utf8(s->main_sda.sql_text);
    EXPECT_TRUE(sql.ends_with(c.sql_end)) << sql;
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &described, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message) << "\n"
        << sql;
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << dbtest::utf8(s->extended_error.message);
    HostRow r(s);
    std::vector<int32_t> ids;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s, 0, r.values.data(), r.indicators.data(), nullptr,
                                     nullptr)) == 0) {
      ids.push_back(r.get<int32_t>(0));
      EXPECT_NEAR(S_number(s, r, 1), 10 * kVersionedHeight[ids.back() - 700], 1e-6);
    }
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message) << "\n" << sql;
    EXPECT_EQ(ids, c.ids);
    // The same clause on a window search over every row finds the same rows.
    DB_StreamRecord *t = new_stream(3, 3 * 512);
    ASSERT_EQ(DB_stream_init_query_layer(t, d.info(), c.versioned ? &q_vst.select : nullptr,
                                         nullptr, nullptr),
              0)
        << dbtest::utf8(t->extended_error.message);
    ASSERT_EQ(DB_stream_describe_sql(t, nullptr, &count, &described, nullptr, nullptr), 0);
    const int64_t window[4] = {0, 0, 2000000000, 2000000000};
    ASSERT_EQ(DB_stream_set_spatial_constraints(t, 0, nullptr, window, 0), 0);
    ASSERT_EQ(DB_stream_execute_query(t, 0, 0, c.versioned ? &q_vst.select : nullptr, nullptr), 0)
        << dbtest::utf8(t->extended_error.message) << dbtest::utf8(t->extended_error.detail);
    HostRow found(t);
    std::vector<int32_t> searched;
    while ((rc = DB_stream_fetch_row(t, 0, found.values.data(), found.indicators.data(), nullptr,
                                     nullptr)) == 0)
      searched.push_back(found.get<int32_t>(0));
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(t->extended_error.message);
    const dbsearch::SearchState *st = dbsearch::search_state(t);
    ASSERT_TRUE(st && st->sda && st->sda->sql_text);
    const std::string searched_sql = dbtest::utf8(st->sda->sql_text);
    EXPECT_NE(searched_sql.find("ST_EnvIntersects"), std::string::npos) << searched_sql;
    EXPECT_NE(searched_sql.find(c.versioned ? "v.SHAPE.AREA " : "Q_VST.SHAPE.AREA "),
              std::string::npos)
        << searched_sql;
    std::sort(searched.begin(), searched.end());
    std::vector<int32_t> want = c.ids;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(searched, want);
  }
}

}  // namespace
}  // namespace querytest
