// The pieces a stream's own work adds to the one-state filters, executed
// on the server over the fixture's PARCELS (registration 7): a spatial
// search through a grid index S21 whose candidates are joined by feature
// id (here the row id), the spatial-type searches, the bound id list of an
// update or delete by ids and the stream's XPath filters.
//
// Seen from state 2 (lineage 1) PARCELS holds 2:b2, 3:c, 4:d, 5:e2; from
// state 3 (lineage 3) 2:b, 4:d, 5:e, 6:f. A row is reported as
// objectid * 10 + length(name), so 22 is row 2 as updated in state 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_versioning.h"
#include "db_xml_records.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_fixture.h"
#include "xml_internal.h"

namespace {

using versiontest::conn;
using versiontest::State;

constexpr int32_t kLayerId = 21;

struct Bind {
  const char *name;
  int64_t value;
};

// The row codes of "SELECT ... FROM <clause>" with binds by name; a failed statement gives the one
// code -1000 + its status.
std::vector<int64_t> codes(const SE_WCHAR *clause, std::vector<Bind> binds) {
  std::u16string sql =
      u"SELECT v.objectid * 10 + length(v.name) FROM " + std::u16string(clause) + u" ORDER BY 1";
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = static_cast<int32_t>(binds.size()) + 1;
  int64_t code = 0;
  std::vector<int64_t> out;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  for (Bind &b : binds)
    if (rc == 0) rc = db_sda_bind_by_name(&sda, b.name, &b.value, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &code, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  while (rc == 0 && (rc = db_sda_fetch(&sda, 1)) == 0) out.push_back(code);
  db_sda_free(&sda);
  if (rc != 0 && rc != DB_ORA_NO_DATA) return {-1000 + rc};
  return out;
}

// The selection of one state of the fixture with its lineage written in.
struct Selection {
  DB_StateSelectTable table = versiontest::parcels_entry();
  DB_StateSelect select{};
  SE_WCHAR *lineage = nullptr;
  Selection(int type, const State &state) {
    select.filter_type = type;
    select.source_state_id = state.rec.state_id;
    select.source_lineage_name = state.rec.lineage_name;
    select.tables = &table;
    select.table_count = 1;
    EXPECT_EQ(DB_state_lineage_string(conn(), &state.rec, nullptr, nullptr, &lineage, 0, 0, 6), 0);
    select.source_lineage_text = lineage;
  }
  ~Selection() { std::free(lineage); }
};

class SearchPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(conn(), nullptr);
    ASSERT_EQ(DB_stream_init(&stream, conn(), nullptr, nullptr), 0);
    SES_wstrcpy(layer.owner, dbtest::kUser);
    SES_wstrcpy(layer.table_name, u"PARCELS");
    SES_wstrcpy(layer.spatial_column, u"OBJECTID");  // the row id stands for the feature id
    layer.layer_id = kLayerId;
    layer.eflags = DB_STORAGE_QELBINARY;
    SES_wstrcpy(spatial.table_name, u"PARCELS");
    SES_wstrcpy(spatial.spatial_column, u"OBJECTID");
    spatial.layer_id = kLayerId;
    spatial.query_plan = DB_PLAN_SEARCH;
  }
  void TearDown() override {
    if (!stream) return;
    stream->layer = nullptr;
    stream->xml_handle = nullptr;
    stream->update.id_list_flag = 0;
    DB_stream_free(stream);
    std::free(stream);
  }
  int make(Selection &s, DB_SpatialTableRecord *sp, SE_WCHAR **text) {
    return db_make_state_select_clause(conn(), stream, &s.select, sp, u"PARCELS", dbtest::kUser, 0,
                                       0, text, 0, nullptr);
  }
  DB_StreamRecord *stream = nullptr;
  SE_LayerRecord layer{};
  DB_SpatialTableRecord spatial{};
};

// The grid index S21: rows 1 to 5 each in the cell of its own number with
// an envelope of ten times it, row 6 too large for any cell (the overflow
// cell -1/-1, a candidate of every search).
void make_grid_index() {
  static bool made = false;
  if (made) return;
  made = true;
  dbtest::exec(conn(),
               u"CREATE TABLE s21 (sp_fid INTEGER, gx INTEGER, gy INTEGER, eminx INTEGER, "
               u"eminy INTEGER, emaxx INTEGER, emaxy INTEGER)");
  for (int fid = 1; fid <= 5; fid++)
    dbtest::exec(conn(), db_wformat("INSERT INTO s21 VALUES (%d, %d, %d, %d, %d, %d, %d)", fid, fid,
                                    fid, fid * 10, fid * 10, fid * 10 + 5, fid * 10 + 5));
  dbtest::exec(conn(), u"INSERT INTO s21 VALUES (6, -1, -1, 0, 0, 100, 100)");
  dbtest::exec(conn(), u"COMMIT");
}

// Cells 3 to 5 in both directions, envelopes meeting 0..1000.
const std::vector<Bind> kWindow = {{":1", 3},    {":2", 5},    {":3", 3}, {":4", 5},
                                   {":5", 1000}, {":6", 1000}, {":7", 0}, {":8", 0}};

TEST_F(SearchPieces, GridSearchShowsTheVersionsRowsAmongTheCandidates) {
  make_grid_index();
  stream->layer = &layer;
  stream->grid_sizes[0] = 1;
  struct Case {
    int64_t state, lineage;
    std::vector<int64_t> before;
    std::vector<int64_t> rows;
  };
  const Case cases[] = {{2, 1, {0, 1}, {31, 41, 52}}, {3, 3, {0, 1}, {41, 51, 61}}};
  for (int32_t plan : {DB_PLAN_SEARCH, DB_PLAN_SEARCH_ATTR, DB_PLAN_POINTS_SEARCH}) {
    for (int type : {2, 3}) {
      for (const Case &c : cases) {
        SCOPED_TRACE("plan " + std::to_string(plan) + ", type " + std::to_string(type) +
                     ", state " + std::to_string(c.state));
        State state(c.state, c.lineage, c.before);
        Selection s(type, state);
        spatial.query_plan = plan;
        SE_WCHAR *text = nullptr;
        ASSERT_EQ(make(s, &spatial, &text), 0);
        std::string sql = dbtest::utf8(text);
        EXPECT_EQ(codes(text, kWindow), c.rows) << sql;
        EXPECT_NE(sql.find("SELECT /*+ LEADING */"), std::string::npos);
        EXPECT_NE(sql.find("S_.SP_FID = a.OBJECTID"), std::string::npos);
        bool points = plan == DB_PLAN_POINTS_SEARCH;
        EXPECT_EQ(sql.find(",S_.sp_fid,S_.emaxx,S_.emaxy") != std::string::npos, points);
        EXPECT_EQ(sql.find(",S_.sp_fid,S_.eminx,S_.eminy,S_.emaxx,S_.emaxy") != std::string::npos,
                  !points);
        EXPECT_EQ(sql.find("HASH_AJ INDEX(") != std::string::npos, points);
        std::free(text);
      }
    }
  }
}

// A plan that is no search, a record without its stream's layer or for a
// filter other than the standard one are refused.
TEST_F(SearchPieces, SpatialRecordsTheFiltersCannotServeAreRefused) {
  State state(2, 1, {0, 1});
  SE_WCHAR *text = nullptr;
  Selection s(2, state);
  EXPECT_EQ(make(s, &spatial, &text), SE_INVALID_PARAM_VALUE);  // no layer
  std::free(text);
  text = nullptr;
  stream->layer = &layer;
  spatial.query_plan = DB_PLAN_ATTRIBUTES_BY_FID;
  EXPECT_EQ(make(s, &spatial, &text), SE_INVALID_QUERY_PLAN);
  std::free(text);
  spatial.query_plan = DB_PLAN_SEARCH;
  for (int type : {4, 5, 6, 11}) {
    SCOPED_TRACE(type);
    Selection other(type, state);
    text = nullptr;
    EXPECT_EQ(make(other, &spatial, &text), SE_INVALID_PARAM_VALUE);
    std::free(text);
  }
  text = nullptr;
  EXPECT_EQ(db_make_state_select_clause(conn(), nullptr, &s.select, &spatial, u"PARCELS",
                                        dbtest::kUser, 0, 0, &text, 0, nullptr),
            SE_INVALID_PARAM_VALUE);
  std::free(text);
}

// The window predicate of a spatial type replaced, for the run on the
// server, by a range test of the row id (3 to 5): the type itself is not
// installed in the fixture's schema.
std::u16string with_range_window(std::u16string sql, const std::u16string &predicate_start,
                                 const std::u16string &predicate_end) {
  for (size_t at; (at = sql.find(predicate_start)) != std::u16string::npos;) {
    size_t end = sql.find(predicate_end, at);
    char16_t alias = sql[at + predicate_start.size()];
    sql.replace(at, end + predicate_end.size() - at,
                std::u16string(1, alias) + u".OBJECTID BETWEEN 3 AND 5");
  }
  return sql;
}

// The spatial types carry the branch's whole version condition after the
// window predicate, with the lineages bound by number; the adds branch is
// tied to the lineage table also for type 2.
TEST_F(SearchPieces, SpatialTypesWriteTheVersionConditionWithTheWindow) {
  stream->layer = &layer;
  SES_wstrcpy(conn()->st_geometry_owner, u"SDE_T");
  State state(2, 1, {0, 1});
  const std::vector<Bind> binds = {{":lineage_name1", 1}, {":state_id1", 2},
                                   {":lineage_name2", 1}, {":state_id2", 2},
                                   {":lineage_name3", 1}, {":state_id3", 2}};
  struct Form {
    int32_t storage;
    const char16_t *predicate_start, *predicate_end, *written;
  };
  const Form forms[] = {
      {DB_STORAGE_ST_GEOMETRY, u"SDE_T.ST_EnvIntersects(", u":4) = 1",
       u"SDE_T.ST_EnvIntersects(b.OBJECTID,:1,:2,:3,:4) = 1"},
      {DB_STORAGE_SDO_GEOMETRY, u"mdsys.sdo_filter(", u"'querytype=window') = 'TRUE'",
       u"mdsys.sdo_filter(a.OBJECTID, MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,"
       u":ordinates1), 'querytype=window') = 'TRUE'"}};
  for (const Form &form : forms) {
    for (int type : {2, 3}) {
      SCOPED_TRACE("storage " + std::to_string(form.storage) + ", type " + std::to_string(type));
      Selection s(type, state);
      layer.eflags = form.storage;
      SE_WCHAR *text = nullptr;
      ASSERT_EQ(make(s, &spatial, &text), 0);
      std::u16string sql(text);
      std::free(text);
      EXPECT_NE(sql.find(form.written), std::u16string::npos) << dbtest::utf8(sql.c_str());
      EXPECT_NE(sql.find(u"SL.lineage_name = :lineage_name3 AND SL.lineage_id <= :state_id3"),
                std::u16string::npos);
      EXPECT_NE(sql.find(u"A7 a,ACCESS_U.state_lineages SL"), std::u16string::npos);
      EXPECT_EQ(sql.find(u"S_."), std::u16string::npos);
      std::u16string run = with_range_window(sql, form.predicate_start, form.predicate_end);
      EXPECT_EQ(codes(run.c_str(), binds), (std::vector<int64_t>{31, 41, 52}))
          << dbtest::utf8(run.c_str());
    }
  }
  conn()->st_geometry_owner[0] = 0;
}

// The stream's XPath filter on PARCELS (its document column here the row
// id) keeps the rows whose document matches, in both branches; the filter
// counts as joined.
TEST_F(SearchPieces, XPathFilterKeepsTheRowsOfTheMatchingDocuments) {
  constexpr int32_t kColumnId = 31;
  SE_WCHAR doc[DB_QUALIFIED_NAME_UNITS];
  db_make_xmldoc_table_name(kColumnId, dbtest::kUser, doc);
  static bool made = false;
  if (!made) {
    made = true;
    dbtest::exec(conn(), u"CREATE TABLE " + std::u16string(doc) +
                             u" (qel_xml_id INTEGER, tag VARCHAR2(10))");
    for (const char *row : {"(2, 'keep')", "(4, 'keep')", "(5, 'drop')", "(6, 'keep')"})
      dbtest::exec(conn(),
                   u"INSERT INTO " + std::u16string(doc) + u" VALUES " + db_wformat("%s", row));
    dbtest::exec(conn(), u"COMMIT");
  }
  DB_XmlColumnEntry column{};
  SES_wstrcpy(column.owner, dbtest::kUser);
  SES_wstrcpy(column.table, u"PARCELS");
  SES_wstrcpy(column.column, u"OBJECTID");
  column.column_id = kColumnId;
  DB_XmlColumnEntry *columns[] = {&column};
  std::u16string condition = u" " + std::u16string(doc) + u".tag = 'keep'";
  SE_WCHAR *conditions[] = {condition.data()};
  int32_t data_ids[] = {0}, joined[] = {0};
  DB_XmlStreamHandle handle{};
  handle.xpath_count = 1;
  handle.xpath_columns = columns;
  handle.xpath_sql = conditions;
  handle.xpath_data_ids = data_ids;
  handle.xpath_joined = joined;
  stream->xml_handle = &handle;
  struct Case {
    int64_t state, lineage;
    std::vector<int64_t> rows;
  };
  const Case cases[] = {{2, 1, {22, 41}}, {3, 3, {21, 41, 61}}};
  for (int type : {2, 3}) {
    for (const Case &c : cases) {
      SCOPED_TRACE("type " + std::to_string(type) + ", state " + std::to_string(c.state));
      State state(c.state, c.lineage, {0, 1});
      Selection s(type, state);
      SE_WCHAR *text = nullptr;
      ASSERT_EQ(make(s, nullptr, &text), 0);
      EXPECT_EQ(codes(text, {}), c.rows) << dbtest::utf8(text);
      std::free(text);
    }
  }
  EXPECT_EQ(joined[0], 1);
}

}  // namespace
