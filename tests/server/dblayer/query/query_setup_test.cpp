// Stream set-up against the real server, one layer per geometry storage:
// each statement text the set-up prepares is compared with its golden
// text and then run; the set-up's refusals; rows restricted to a log
// file's ids, also in a statement prepared again after the server lost
// its cursor; the search envelope.
#include <gtest/gtest.h>

#include <algorithm>

#include "db_access.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_write.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "query_fixture.h"
#include "query_internal.h"
#include "query_layer_fixture.h"

namespace querytest {
namespace {

struct SetUpCase {
  const char *name;
  std::vector<std::u16string> columns, tables;
  std::u16string where, by;
  const char16_t *sql;
  int32_t plan;
  int rows;
};

TEST_F(QueryLayerTest, StatementsOfEachStorageRunOnTheServer) {
  const SetUpCase cases[] = {
      {"binary: attributes only",
       {u"NAME"},
       {u"Q_BIN"},
       u"OBJECTID < 3",
       u"",
       u"SELECT  NAME  FROM  QEL.Q_BIN  WHERE (OBJECTID < 3)",
       5,
       2},
      {"binary: shape with attributes, ORDER BY kept last",
       {u"NAME", u"SHAPE"},
       {u"Q_BIN"},
       u"OBJECTID < 3 ORDER BY NAME",
       u"",
       u"SELECT  NAME,  SHAPE,   SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points,SHAPE.rowid "
       u"FROM  QEL.Q_BIN , "
       u"QEL.F301 SHAPE WHERE (OBJECTID < 3) and SHAPE.FID(+) = QEL.Q_BIN.SHAPE ORDER BY NAME",
       2,
       2},
      {"binary: shape only",
       {u"SHAPE"},
       {u"Q_BIN"},
       u"",
       u"",
       u"SELECT  SHAPE  FROM  QEL.Q_BIN ",
       5,
       3},
      {"binary: SE_ROW_ID is the spatial column",
       {u"NAME", u"SE_ROW_ID"},
       {u"Q_BIN"},
       u"",
       u"",
       u"SELECT  NAME,  QEL.Q_BIN.SHAPE SE_ROW_ID  FROM  QEL.Q_BIN ",
       5,
       3},
      {"binary: feature attribute through the spatial column joins F<id>",
       {u"NAME", u"SHAPE.NUMOFPTS"},
       {u"Q_BIN"},
       u"",
       u"",
       u"SELECT  NAME,  SHAPE.NUMOFPTS  FROM  QEL.Q_BIN , QEL.F301 SHAPE where SHAPE.FID(+) = "
       u"QEL.Q_BIN.SHAPE",
       5,
       3},
      {"SDO: shape selected, the row-id column behind it",
       {u"NAME", u"SHAPE"},
       {u"Q_SDO"},
       u"",
       u"ORDER BY NAME",
       u"SELECT  NAME,  SHAPE,  QEL.Q_SDO.OBJECTID  FROM  QEL.Q_SDO  ORDER BY NAME",
       4,
       3},
      {"SDO: AREA and LEN of the shape are 0",
       {u"SHAPE.AREA", u"LEN", u"OBJECTID", u"SHAPE"},
       {u"Q_SDO"},
       u"",
       u"",
       u"SELECT  0,  0,  OBJECTID,  SHAPE  FROM  QEL.Q_SDO ",
       4,
       3},
      {"SDO: pseudo columns named in lower case",
       {u"shape.len", u"area", u"SHAPE"},
       {u"Q_SDO"},
       u"",
       u"",
       u"SELECT  0,  0,  SHAPE,  QEL.Q_SDO.OBJECTID  FROM  QEL.Q_SDO ",
       4,
       3},
      {"SDO: SE_ROW_ID is the registered row-id column",
       {u"SE_ROW_ID", u"NAME"},
       {u"Q_SDO"},
       u"NAME <> 'n2'",
       u"",
       u"SELECT  QEL.Q_SDO.OBJECTID SE_ROW_ID,  NAME  FROM  QEL.Q_SDO  WHERE (NAME <> 'n2')",
       5,
       2},
      {"ST: the shape comes as its points after the row id",
       {u"NAME", u"SHAPE"},
       {u"Q_ST"},
       u"",
       u"",
       u"SELECT  NAME,  Q_ST.SHAPE, Q_ST.OBJECTID,  Q_ST.SHAPE.points  FROM  QEL.Q_ST Q_ST ",
       2,
       3},
      {"ST: pseudo columns are the shape's attributes",
       {u"NAME", u"AREA", u"SHAPE.LEN"},
       {u"Q_ST"},
       u"",
       u"",
       u"SELECT  NAME,  Q_ST.SHAPE.area,  Q_ST.SHAPE.len  FROM  QEL.Q_ST Q_ST ",
       5,
       3},
      {"ST: a literal spelling the shape's area stays as written",
       {u"NAME"},
       {u"Q_ST"},
       u"NAME || ' shape.area' = 'n2 shape.area'",
       u"",
       u"SELECT  NAME  FROM  QEL.Q_ST Q_ST  WHERE (NAME || ' shape.area' = 'n2 shape.area')",
       5,
       1},
      {"ST: the shape's area beside a literal and a quoted name that spell it",
       {u"NAME"},
       {u"Q_ST"},
       u"shape.area IS NULL AND NAME <> 'x shape.len' AND \"NAME\" <> 'shape.area'",
       u"",
       u"SELECT  NAME  FROM  QEL.Q_ST Q_ST  WHERE (Q_ST.SHAPE.AREA  IS NULL AND NAME <> 'x "
       u"shape.len' AND \"NAME\" <> 'shape.area')",
       5,
       3},
      {"ST: SE_ROW_ID is the registered row-id column",
       {u"Q_ST.SE_ROW_ID"},
       {u"QEL.Q_ST"},
       u"OBJECTID = 2",
       u"",
       u"SELECT  Q_ST.OBJECTID SE_ROW_ID  FROM  QEL.Q_ST Q_ST  WHERE (OBJECTID = 2)",
       5,
       1},
      {"SDO: a row-id column whose name needs quotes",
       {u"NAME", u"SHAPE"},
       {u"Q_SDO_QID"},
       u"",
       u"",
       u"SELECT  NAME,  SHAPE,  QEL.Q_SDO_QID.\"Row Id\"  FROM  QEL.Q_SDO_QID ",
       4,
       2},
      {"ST: a row-id column whose name needs quotes",
       {u"NAME", u"SHAPE"},
       {u"Q_ST_QID"},
       u"",
       u"",
       u"SELECT  NAME,  Q_ST_QID.SHAPE, Q_ST_QID.\"Row Id\",  Q_ST_QID.SHAPE.points  FROM  "
       u"QEL.Q_ST_QID Q_ST_QID ",
       2,
       2},
  };
  for (const SetUpCase &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    ASSERT_EQ(init(c.columns, c.tables, c.where, c.by), 0) << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(dbtest::utf8(prepared_sql()), dbtest::utf8(c.sql));
    EXPECT_EQ(stream_->query.plan, c.plan);
    int n = -1;
    EXPECT_EQ(rows(&n), 0) << dbtest::utf8(prepared_sql());
    EXPECT_EQ(n, c.rows);
  }
}

// A search envelope turns the query into a spatial search: without an
// attribute condition plan 3, with one 4; a points-only layer (the binary
// layer's flags name no line, area, z, m or multipart shapes) takes the
// points-only plans 10 and 11. The attribute statement still runs as set up.
TEST_F(QueryLayerTest, SearchPlansFollowTheEnvelopeAndTheLayer) {
  struct Case {
    const char *name;
    std::vector<std::u16string> columns;
    const char16_t *table, *where;
    int32_t plan;
  } const cases[] = {
      {"SDO shape only", {u"SHAPE"}, u"Q_SDO", u"", DB_PLAN_SEARCH},
      {"SDO with an attribute condition",
       {u"NAME", u"SHAPE"},
       u"Q_SDO",
       u"OBJECTID > 1",
       DB_PLAN_SEARCH_ATTR},
      {"points-only binary shape only", {u"SHAPE"}, u"Q_BIN", u"", DB_PLAN_POINTS_SEARCH},
      {"points-only binary with an attribute condition",
       {u"NAME"},
       u"Q_BIN",
       u"OBJECTID > 1",
       DB_PLAN_POINTS_SEARCH_ATTR},
  };
  const int64_t envelope[4] = {0, 0, 1000000, 1000000};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    ASSERT_EQ(init(c.columns, {c.table}, c.where), 0);
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 0, nullptr, envelope, 0), 0);
    EXPECT_EQ(stream_->query.envelope_set, 1);
    EXPECT_EQ(db_set_query_plan(stream_), c.plan);
    int n = -1;
    EXPECT_EQ(rows(&n), 0);
  }
  // Spatial filters on an SDO_GEOMETRY table need its row ids.
  char filter[1000] = {};
  EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 1, filter, envelope, 0), 0);  // Q_BIN
  fresh_stream();
  ASSERT_EQ(init({u"OBJECTID"}, {u"Q_SDO_NOROWID"}), 0);
  EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 1, filter, envelope, 0), SE_NO_ROWID_COLUMN);
  EXPECT_EQ(stream_->extended_error.status, SE_NO_ROWID_COLUMN);
  // A search window alone reads the rows back by their ids as well.
  fresh_stream();
  ASSERT_EQ(init({u"OBJECTID"}, {u"Q_SDO_NOROWID"}), 0);
  EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 0, nullptr, envelope, 0),
            SE_NO_ROWID_COLUMN);
  fresh_stream();
  ASSERT_EQ(init({u"OBJECTID"}, {u"Q_SDO"}), 0);
  EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 1, filter, envelope, 0), 0);
  // An envelope with minx above maxx switches the search off again.
  const int64_t empty[4] = {10, 0, 5, 100};
  ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 0, nullptr, empty, 0), 0);
  EXPECT_EQ(stream_->query.envelope_set, 0);
  EXPECT_EQ(db_set_query_plan(stream_), DB_PLAN_ATTRIBUTES_BY_FID);
}

// Rows selected by their locks: the lock table holds row 1 for QEL and row
// 2 for another user; row 3 is not locked.
TEST_F(QueryLayerTest, RowLockModesSelectByTheirLocks) {
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.Q_BIN", &reg), 0);
  int rc = DB_row_lock_table_create(conn(), &reg);
  ASSERT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS) << rc;
  repotest::exec(conn(), u"DELETE FROM l301");
  repotest::exec(conn(), u"INSERT INTO l301 VALUES (1, 'QEL')");
  repotest::exec(conn(), u"INSERT INTO l301 VALUES (2, 'SOMEONE')");
  struct Case {
    const char *name;
    int32_t mode;
    int rows;
  } const cases[] = {
      {"mine", 0x20, 1},
      {"others'", 0x40, 1},
      {"unlocked", 0x80, 1},
      {"mine or unlocked", 0xA0, 2},
      {"locked by anyone", 0x60, 2},
      {"every row", 0xE0, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    ASSERT_EQ(DB_row_lock_set_reginfo(stream_, &reg), 0);
    ASSERT_EQ(DB_stream_set_rowlocking(stream_, c.mode, nullptr), 0);
    ASSERT_EQ(init({u"NAME"}, {u"Q_BIN"}), 0) << dbtest::utf8(conn()->xerr.message);
    if (c.mode == 0x20) {
      EXPECT_EQ(dbtest::utf8(prepared_sql()),
                "SELECT  NAME  FROM  QEL.Q_BIN  WHERE ( (EXISTS (SELECT row_id FROM QEL.L301 WHERE "
                "row_id = "
                "QEL.Q_BIN.OBJECTID AND user_name = 'QEL')) )");
    }
    int n = -1;
    EXPECT_EQ(rows(&n), 0) << dbtest::utf8(prepared_sql());
    EXPECT_EQ(n, c.rows) << dbtest::utf8(prepared_sql());
  }
  // A stream that locks the rows it fetches selects their row ids too,
  // unless the host did; describe names that column.
  for (const std::vector<std::u16string> &columns :
       {std::vector<std::u16string>{u"NAME"}, std::vector<std::u16string>{u"OBJECTID", u"NAME"}}) {
    fresh_stream();
    ASSERT_EQ(DB_row_lock_set_reginfo(stream_, &reg), 0);
    ASSERT_EQ(DB_stream_set_rowlocking(stream_, DB_ROWLOCK_LOCK_FETCHED, nullptr), 0);
    ASSERT_EQ(init(columns, {u"Q_BIN"}), 0);
    bool added = columns.size() == 1;
    EXPECT_EQ(dbtest::utf8(prepared_sql()), added
                                                ? "SELECT  NAME,  Q_BIN.OBJECTID  FROM  QEL.Q_BIN "
                                                : "SELECT  OBJECTID,  NAME  FROM  QEL.Q_BIN ");
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &n, &defs, nullptr, nullptr), 0);
    EXPECT_EQ(stream_->query.rowid_column_index, added ? 1 : 0);
    free(defs);
    stream_->column_defs = nullptr;
    int n_rows = -1;
    EXPECT_EQ(rows(&n_rows), 0);
    EXPECT_EQ(n_rows, 3);
  }
  // Without a lock table the set-up refuses to select by locks.
  fresh_stream();
  stream_->row_lock.mode = 0x20;
  EXPECT_EQ(init({u"NAME"}, {u"Q_BIN"}), SE_REGISTRATION_NOEXIST);
  stream_->row_lock.mode = 0;
}

// A query over a spatial-type layer's table and another table reads the
// layer's row ids through its registration: a look-up of it that fails
// ends the set-up with its status, where the statement would otherwise
// lack the row ids (its feature ids and row locks read none).
TEST_F(QueryLayerTest, AFailedRegistrationLookUpOfTheLayersTableEndsTheSetUp) {
  DB_HostBlock &host = conn()->host_block;
  const DB_RegistrationCallback kept = host.host_registration_cb;
  struct Restore {
    DB_HostBlock &host;
    DB_RegistrationCallback cb;
    ~Restore() { host.host_registration_cb = cb; }
  } restore{host, kept};
  for (const char16_t *layer : {u"Q_ST", u"Q_SDO"}) {
    SCOPED_TRACE(dbtest::utf8(layer));
    const std::u16string shape = std::u16string(layer) + u".SHAPE";
    fresh_stream();
    host.host_registration_cb = kept;
    ASSERT_EQ(init({shape, u"Q_PLAIN.NAME"}, {layer, u"Q_PLAIN"}), 0)
        << dbtest::utf8(stream_->extended_error.message);
    EXPECT_NE(prepared_sql().find(std::u16string(layer) + u".OBJECTID"), std::u16string::npos)
        << dbtest::utf8(prepared_sql());
    // The look-up of the layer's table fails (the registry cannot be read).
    host.host_registration_cb = [](void *context, const SE_WCHAR *table, SE_Registration *out) {
      std::u16string name(table);
      if (name.ends_with(u"Q_ST") || name.ends_with(u"Q_SDO")) return int(SE_DB_IO_ERROR);
      return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(context), table, out);
    };
    fresh_stream();
    EXPECT_EQ(init({shape, u"Q_PLAIN.NAME"}, {layer, u"Q_PLAIN"}), SE_DB_IO_ERROR);
  }
}

// Each refusal of the set-up with its status; a parse error is logged with
// its SQL and kept in the stream's extended error.
TEST_F(QueryLayerTest, RefusalsOfTheSetUp) {
  struct Case {
    const char *name;
    std::vector<std::u16string> columns;
    std::u16string table, where;
    int status;
  } const cases[] = {
      {"missing table", {u"OBJECTID"}, u"Q_NO_SUCH", u"", SE_TABLE_NOEXIST},
      {"misspelt column", {u"NAMEE"}, u"Q_SDO", u"", SE_ATTR_NOEXIST},
      {"misspelt column of a feature-table layer", {u"NAMEE"}, u"Q_BIN", u"", SE_ATTR_NOEXIST},
      {"syntax error", {u"NAME"}, u"Q_BIN", u"OBJECTID = = 1", SE_INVALID_SQL},
      {"a layer the user may not select from",
       {u"OBJECTID"},
       u"Q_OTHER.Q_HIDDEN",
       u"",
       SE_NO_PERMISSIONS},
      {"a user-defined type column without a layer",
       {u"OBJECTID", u"PAIR"},
       u"Q_PAIRS",
       u"",
       SE_OTHER_OBJECT_COLUMN},
      {"SE_ROW_ID without a layer among the tables",
       {u"SE_ROW_ID"},
       u"Q_PLAIN",
       u"",
       SE_INVALID_QUERY_QUALIFIER},
      {"SE_ROW_ID of a table outside the query",
       {u"NAME", u"Q_PLAIN.SE_ROW_ID"},
       u"Q_SDO",
       u"",
       SE_INVALID_QUERY_QUALIFIER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    dbtest::LogCapture log;
    EXPECT_EQ(init(c.columns, {c.table}, c.where), c.status);
    if (c.status == SE_INVALID_SQL) {
      EXPECT_EQ(stream_->extended_error.status, SE_INVALID_SQL);
      EXPECT_TRUE(log.contains(
          "Error parsing SQL statement: SELECT  NAME  FROM  QEL.Q_BIN  WHERE (OBJECTID = = 1)"));
    }
  }
  // The same table's other columns are served.
  fresh_stream();
  EXPECT_EQ(init({u"OBJECTID"}, {u"Q_PAIRS"}), 0);
  // A stream set up for one layer refuses a query of another.
  fresh_stream();
  ASSERT_EQ(init({u"NAME"}, {u"Q_BIN"}), 0);
  EXPECT_EQ(init({u"NAME", u"SHAPE"}, {u"Q_BIN"}), 0);
  EXPECT_EQ(init({u"NAME"}, {u"Q_SDO"}), SE_WRONG_LOG_TABLE);

  // An ST_GEOMETRY layer whose data the installed type could not verify
  // (the layer's mask bit 0x40) is refused with the obsolete-type message.
  repotest::exec(conn(), u"CREATE TABLE q_st_old (objectid INTEGER, shape QEL.ST_GEOMETRY)");
  add_layer(conn(), kStOldLayer, u"QEL", u"Q_ST_OLD", DB_STORAGE_ST_GEOMETRY, u"OBJECTID");
  repotest::exec(conn(), u"UPDATE layers SET layer_mask = 64 WHERE table_name = 'Q_ST_OLD'");
  fresh_stream();
  EXPECT_EQ(init({u"OBJECTID"}, {u"Q_ST_OLD"}), -445);
  EXPECT_EQ(stream_->extended_error.status, -445);
  EXPECT_EQ(dbtest::utf8(stream_->extended_error.message)
                .rfind("\nObsolete version of ST_GEOMETRY detected.\nST_GEOMETRY schema", 0),
            0u)
      << dbtest::utf8(stream_->extended_error.message);
}

// SE_ROW_ID is resolved through the layers of the query's tables: a table
// that is no layer (-20) is taken for one without, and so is every table
// on a connection without its layers cache (-1), which knows only the
// stream's layer; a look-up that fails otherwise ends the statement with
// its answer: here the count of layers that decides an unqualified
// SE_ROW_ID, with the second table's look-up refused (the session lost at
// its prepare). Another table's row id is its layer's spatial column, or
// for a spatial-type layer its registration's row-id column: a
// registration look-up refused (the session lost at its execute; the
// build looks the stream's table up first) is the answer too, where it was
// taken for a table without one (-144, as Q_SDO_NOROWID's registration
// has none).
TEST_F(QueryLayerTest, ALayerLookUpOfTheSelectListThatFailsEndsTheStatement) {
  using Refuse = void (*)();
  const Refuse layer = [] { QELOCIPrepareFault("ly.table_name = :table_name", 3114); };
  const Refuse registration = [] { QELOCIExecuteFaultAfter("DAD_6", 1, 3114); };
  struct Case {
    const char *name;
    std::vector<std::u16string> columns, tables;
    Refuse refuse;
    bool no_cache;
    int status;
    const char16_t *sql;
  } const cases[] = {
      {"two layers: unqualified SE_ROW_ID refused",
       {u"Q_BIN.NAME", u"SE_ROW_ID"},
       {u"Q_BIN", u"Q_SDO"},
       nullptr,
       false,
       SE_INVALID_QUERY_QUALIFIER,
       nullptr},
      {"the second table's look-up refused",
       {u"Q_BIN.NAME", u"SE_ROW_ID"},
       {u"Q_BIN", u"Q_SDO"},
       layer,
       false,
       SE_DB_IO_ERROR,
       nullptr},
      {"the layers counted without the layers cache",
       {u"Q_BIN.NAME", u"SE_ROW_ID"},
       {u"Q_BIN", u"Q_SDO"},
       nullptr,
       true,
       0,
       u"SELECT  Q_BIN.NAME,  QEL.Q_BIN.SHAPE SE_ROW_ID  FROM  QEL.Q_BIN, QEL.Q_SDO "},
      {"another table's row id: its spatial column",
       {u"Q_SDO.NAME", u"Q_BIN.SE_ROW_ID"},
       {u"Q_SDO", u"Q_BIN"},
       nullptr,
       false,
       0,
       u"SELECT  Q_SDO.NAME,  QEL.Q_BIN.SHAPE SE_ROW_ID  FROM  QEL.Q_SDO, QEL.Q_BIN "},
      {"another table's row id: its registered column",
       {u"Q_BIN.NAME", u"Q_SDO.SE_ROW_ID"},
       {u"Q_BIN", u"Q_SDO"},
       nullptr,
       false,
       0,
       u"SELECT  Q_BIN.NAME,  QEL.Q_SDO.OBJECTID SE_ROW_ID  FROM  QEL.Q_BIN, QEL.Q_SDO "},
      {"its registration's look-up refused",
       {u"Q_BIN.NAME", u"Q_SDO.SE_ROW_ID"},
       {u"Q_BIN", u"Q_SDO"},
       registration,
       false,
       SE_CONNECTION_LOST,
       nullptr},
      {"registered without row-id column",
       {u"Q_BIN.NAME", u"Q_SDO_NOROWID.SE_ROW_ID"},
       {u"Q_BIN", u"Q_SDO_NOROWID"},
       nullptr,
       false,
       SE_INVALID_QUERY_QUALIFIER,
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The stream takes its layer, the first table, through a set-up; the
    // other table is left to the select list, and the statement is built
    // for the second query on that layer.
    fresh_stream();
    ASSERT_EQ(init({u"NAME"}, {c.tables[0]}), 0);
    db_remove_cached_layer(conn(), c.tables[0] == u"Q_BIN" ? kSdoLayer : kBinaryLayer);
    Description d{.columns = c.columns, .tables = c.tables};
    ASSERT_EQ(db_set_queryinfo(stream_, d.info()), 0);
    DB_LayerCache *cache = conn()->layer_cache;
    if (c.no_cache) conn()->layer_cache = nullptr;
    if (c.refuse) c.refuse();
    SE_WCHAR *sql = nullptr;
    const int rc = db_stream_make_statement(stream_, &sql);
    QELOCIPrepareFault(nullptr, 0);
    QELOCIExecuteFault(nullptr, 0);
    conn()->layer_cache = cache;
    const std::string text = dbtest::utf8(sql ? sql : u"");
    free(sql);
    EXPECT_EQ(rc, c.status) << text;
    if (c.sql) {
      EXPECT_EQ(text, dbtest::utf8(c.sql));
    }
  }
}

// The set-up asks each table of the query whether it keeps native XMLType
// columns (its registration says so): a look-up refused (the session lost
// at its execute, after the layers cache's and the raster columns' look-ups
// of both tables) ends the set-up with its answer, where it was taken for a
// table without them and the query set up for the system's own XML
// storage; a table that is not registered (Q_PLAIN) keeps none. The
// look-ups before it, of the layers cache (the first) and of the raster
// columns (the third), refused end the set-up the same way, where the
// table was taken for one without layer or raster column. A query
// the describe cache knows (Q_BIN's, set up once before) reads its table's
// registration again for its archive bind: that look-up refused (the sixth
// of the set-up) is the answer too, where it was taken for a table without
// registration and the statement prepared without it.
TEST_F(QueryLayerTest, ARefusedRegistrationLookUpOfTheXmlTypeColumnsEndsTheSetUp) {
  struct Case {
    const char *name;
    std::vector<std::u16string> columns, tables;
    int refused_after;  // DAD_6 executes before the refused one; -1 none
    int status;
  } const cases[] = {
      {"Q_PLAIN not registered", {u"Q_PLAIN.NAME"}, {u"Q_PLAIN", u"Q_BIN"}, -1, 0},
      {"layers cache look-up refused",
       {u"Q_PLAIN.NAME"},
       {u"Q_PLAIN", u"Q_BIN"},
       0,
       SE_CONNECTION_LOST},
      {"raster look-up refused", {u"Q_PLAIN.NAME"}, {u"Q_PLAIN", u"Q_BIN"}, 2, SE_CONNECTION_LOST},
      {"XMLType look-up refused", {u"Q_PLAIN.NAME"}, {u"Q_PLAIN", u"Q_BIN"}, 4, SE_CONNECTION_LOST},
      {"described query", {u"OBJECTID", u"NAME"}, {u"Q_BIN"}, -1, 0},
      {"its archive look-up refused", {u"OBJECTID", u"NAME"}, {u"Q_BIN"}, 5, SE_CONNECTION_LOST},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Description d{.columns = c.columns, .tables = c.tables};
    fresh_stream();
    ASSERT_EQ(DB_stream_init_query_layer(stream_, d.info(), nullptr, nullptr, nullptr), 0);
    fresh_stream();
    if (c.refused_after >= 0) QELOCIExecuteFaultAfter("DAD_6", ub4(c.refused_after), 3114);
    const int rc = DB_stream_init_query_layer(stream_, d.info(), nullptr, nullptr, nullptr);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(rc, c.status) << dbtest::utf8(stream_->extended_error.message);
    EXPECT_EQ(stream_->xmldb_handle, nullptr);
  }
}

// Filters installed on a stream stay with it from one set-up to the next,
// and each set-up checks them against its own tables: a filter of Q_BIN's
// shape serves further queries of Q_BIN, also joined to another table,
// while a query without Q_BIN is refused (-24), and after a refusal the
// filter's table is served again. A stream set up the same way without
// filters takes every one of these queries.
TEST_F(QueryLayerTest, FiltersInstalledBeforeASetUpAreCheckedAgainstIt) {
  SE_FILTERW filter{};
  db_wcopy(filter.table, DB_QUALIFIED_NAME_UNITS, u"Q_BIN");
  db_wcopy(filter.column, DB_COLUMN_NAME_UNITS, u"SHAPE");
  filter.filter_type = SE_SHAPE_FILTER;
  const struct {
    const char *name;
    std::vector<std::u16string> columns, tables;
    int status;  // with the filter installed
  } cases[] = {
      {"other columns of the filter's table", {u"NAME", u"OBJECTID"}, {u"Q_BIN"}, 0},
      {"the filter's table joined to a plain table",
       {u"Q_BIN.NAME", u"Q_PLAIN.OBJECTID"},
       {u"Q_BIN", u"Q_PLAIN"},
       0},
      {"a plain table alone", {u"OBJECTID"}, {u"Q_PLAIN"}, SE_WRONG_LOG_TABLE},
      {"the filter's table after a refusal", {u"NAME"}, {u"Q_BIN"}, 0},
  };
  for (bool filtered : {true, false}) {
    SCOPED_TRACE(filtered ? "with the filter" : "without filters");
    fresh_stream();
    ASSERT_EQ(init({u"NAME"}, {u"Q_BIN"}), 0);
    if (filtered) {
      ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &filter, nullptr, 0), 0);
    }
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(init(c.columns, c.tables), filtered ? c.status : 0)
          << dbtest::utf8(stream_->extended_error.message);
      EXPECT_EQ(stream_->query.filter_count, filtered ? 1 : 0) << "the stream keeps its filters";
    }
  }
}

// A log file's record over a data table of the test's own.
SE_LogFile S_log(int32_t flags, const char16_t *table, const char16_t *data_table, int32_t data_id,
                 const char16_t *column = u"", int32_t layer_id = 0) {
  SE_LogFile log{};
  db_wcopy(log.name, DB_LOG_NAME_UNITS, u"QEL.Q_IDS");
  db_wcopy(log.table_name, DB_LOG_NAME_UNITS, table);
  db_wcopy(log.column_name, DB_LOG_COLUMN_UNITS, column);
  db_wcopy(log.owner, 32, u"QEL");
  db_wcopy(log.data_table, DB_LOG_NAME_UNITS, data_table);
  log.flags = flags;
  log.data_id = data_id;
  log.layer_id = layer_id;
  return log;
}

// The description's entity mask restricts a layer's rows to the shape
// kinds it names, through the feature table the condition needs (the
// fixture's features 1 and 2 are points; row 3 has no feature).
TEST_F(QueryLayerTest, TheEntityMaskKeepsTheShapeKindsItNames) {
  const struct {
    const char *name;
    int32_t mask;
    const char16_t *condition;  // in the prepared text
    int rows;
  } cases[] = {
      {"points", 0x2, u"(SHAPE.ENTITY = 1 )", 2},
      {"lines and areas", 0x4 | 0x10, u"(SHAPE.ENTITY = 2 OR SHAPE.ENTITY = 8 )", 0},
      {"points and their variants, areas", 0x2 | 0x10 | 0x40000,
       u"(SHAPE.ENTITY = 1 OR SHAPE.ENTITY = 257 OR SHAPE.ENTITY = 8 OR SHAPE.ENTITY = 264 )", 2},
      {"no kind: no condition", 0x1, nullptr, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    Description d{.columns = {u"OBJECTID", u"NAME"}, .tables = {u"Q_BIN"}};
    SE_QueryInfo *qi = d.info();
    qi->entity_mask = c.mask;
    ASSERT_EQ(DB_stream_init_query_layer(stream_, qi, nullptr, nullptr, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    if (c.condition) {
      EXPECT_NE(prepared_sql().find(c.condition), std::u16string::npos)
          << dbtest::utf8(prepared_sql());
    } else {
      EXPECT_EQ(prepared_sql().find(u"ENTITY"), std::u16string::npos)
          << dbtest::utf8(prepared_sql());
    }
    int count = -1;
    ASSERT_EQ(rows(&count), 0);
    EXPECT_EQ(count, c.rows);
  }
}

// The mask on an SDO_GEOMETRY layer keeps the rows whose gtype is of the
// kinds it names (a point 40, a polygon 41, a multipolygon 42); on an
// ST_GEOMETRY layer it tests the value's entity attribute; a query of a
// table that is no layer has no shapes to restrict (-20).
TEST_F(QueryLayerTest, TheEntityMaskKeepsAnSdoLayersGtypesAndNeedsALayer) {
  const char16_t *values[] = {
      u"40, 'p', MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(1, 1, NULL), NULL, NULL)",
      u"41, 'a', MDSYS.SDO_GEOMETRY(2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1), "
      u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 0, 1, 1, 0, 0))",
      u"42, 'm', MDSYS.SDO_GEOMETRY(2007, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1, 9, "
      u"1003, 1), MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 0, 1, 1, 0, 0, 5, 5, 6, 5, 6, 6, 5, 5))"};
  for (const char16_t *v : values)
    repotest::exec(conn(), u"INSERT INTO q_sdo VALUES (" + std::u16string(v) + u")");
  const struct {
    const char *name;
    const char16_t *table;
    int32_t mask;
    int status, rows;
  } cases[] = {
      {"points", u"Q_SDO", 0x2, 0, 1},
      {"areas", u"Q_SDO", 0x10, 0, 1},
      {"areas and their variants", u"Q_SDO", 0x10 | 0x40000, 0, 2},
      {"lines", u"Q_SDO", 0x4 | 0x8, 0, 0},
      {"an ST_GEOMETRY layer's entity attribute", u"Q_ST", 0x2, 0, 0},
      {"a table that is no layer", u"Q_PLAIN", 0x2, SE_LAYER_NOEXIST, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    Description d{.columns = {u"OBJECTID", u"NAME"},
                  .tables = {c.table},
                  .where = u"OBJECTID >= 40",
                  .entity_mask = c.mask};
    ASSERT_EQ(DB_stream_init_query_layer(stream_, d.info(), nullptr, nullptr, nullptr), c.status)
        << dbtest::utf8(stream_->extended_error.message);
    if (c.status != 0) continue;
    int count = -1;
    EXPECT_EQ(rows(&count), 0) << dbtest::utf8(prepared_sql());
    EXPECT_EQ(count, c.rows) << dbtest::utf8(prepared_sql());
  }
  // A join whose select list names no shape: the mask's layer is the first
  // layer among the tables (Q_SDO after Q_PLAIN), and its rows are kept by
  // their gtypes.
  repotest::exec(conn(),
                 u"INSERT INTO q_plain SELECT objectid, 'j' FROM q_sdo WHERE objectid >= 40");
  fresh_stream();
  Description join{.columns = {u"Q_PLAIN.OBJECTID", u"Q_SDO.NAME"},
                   .tables = {u"Q_PLAIN", u"Q_SDO"},
                   .where = u"Q_PLAIN.OBJECTID = Q_SDO.OBJECTID AND Q_SDO.OBJECTID >= 40",
                   .entity_mask = 0x10 | 0x40000};
  ASSERT_EQ(DB_stream_init_query_layer(stream_, join.info(), nullptr, nullptr, nullptr), 0)
      << dbtest::utf8(stream_->extended_error.message);
  ASSERT_NE(stream_->layer, nullptr);
  EXPECT_EQ(stream_->layer->layer_id, kSdoLayer);
  int count = -1;
  EXPECT_EQ(rows(&count), 0) << dbtest::utf8(prepared_sql());
  EXPECT_EQ(count, 2) << dbtest::utf8(prepared_sql());
  repotest::exec(conn(), u"DELETE FROM q_plain WHERE objectid >= 40");
  repotest::exec(conn(), u"DELETE FROM q_sdo WHERE objectid >= 40");
}

// A query restricted to kinds of shape takes the first layer among its
// tables (both cached, its select list naming no shape): a look-up of the
// first that fails (the session lost at the execute of Q_BIN's refresh, its
// record stale by the host's change time at every look-up) ends the set-up
// with its answer, where it was taken for a table without layer and the
// next table's layer (Q_SDO) became the stream's.
TEST_F(QueryLayerTest, AFailedLayerLookUpOfTheShapeKindsEndsTheSetUp) {
  struct Restore {
    DB_HostBlock &host;
    DB_LayerChangeTimeCallback cb;
    ~Restore() {
      QELOCIExecuteFault(nullptr, 0);
      host.layer_change_time_cb = cb;
    }
  } restore{conn()->host_block, conn()->host_block.layer_change_time_cb};
  conn()->host_block.layer_change_time_cb = [](void *, int32_t layer_id) -> uint32_t {
    static uint32_t changes = 0;
    return layer_id == kBinaryLayer ? ++changes : 1;
  };
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "Q_BIN's look-up refused" : "Q_BIN taken");
    for (const char16_t *table : {u"Q_BIN", u"Q_SDO"}) {
      SE_LayerRecord *cached = nullptr;
      ASSERT_EQ(DB_layer_get_info_by_table_name(conn(), nullptr, table, nullptr, u"QEL", &cached),
                0);
    }
    fresh_stream();
    Description d{.columns = {u"Q_BIN.NAME", u"Q_SDO.NAME"},
                  .tables = {u"Q_BIN", u"Q_SDO"},
                  .where = u"Q_BIN.OBJECTID = Q_SDO.OBJECTID",
                  .entity_mask = 0x10};
    // The set-up's own check of the cached layers refreshes Q_BIN first.
    if (refuse) QELOCIExecuteFaultAfter("ly.table_name = :table_name", 1, 3114);
    const int rc = DB_stream_init_query_layer(stream_, d.info(), nullptr, nullptr, nullptr);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(rc, refuse ? SE_DB_IO_ERROR : 0) << dbtest::utf8(stream_->extended_error.message);
    EXPECT_EQ(stream_->layer ? stream_->layer->layer_id : 0, refuse ? 0 : kBinaryLayer);
  }
}

TEST_F(QueryLayerTest, LogFileRestrictsTheRowsToItsIds) {
  // A shared data table keyed by the log's data id, and a standalone one
  // holding one log's ids only.
  repotest::exec(conn(), u"CREATE TABLE q_log_data (logfile_data_id INTEGER, qel_row_id INTEGER)");
  // Log 7 holds 1 and 3 (3 twice), log 8 holds 2.
  for (const char16_t *row : {u"(7, 1)", u"(7, 3)", u"(7, 3)", u"(8, 2)"})
    repotest::exec(conn(), u"INSERT INTO q_log_data VALUES " + std::u16string(row));
  repotest::exec(conn(), u"CREATE TABLE q_log_own (qel_row_id INTEGER)");
  repotest::exec(conn(), u"INSERT INTO q_log_own VALUES (2)");
  struct Case {
    const char *name;
    SE_LogFile log;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"log of a column, shared data table",
       S_log(SE_LOG_NAMED_TABLE, u"QEL.Q_BIN", u"QEL.Q_LOG_DATA", 7, u"OBJECTID"),
       {1, 3}},
      {"standalone data table",
       S_log(SE_LOG_OWN_TABLE, u"Q_BIN", u"Q_LOG_OWN", 0, u"OBJECTID"),
       {2}},
      {"layer log: feature ids of the spatial column",
       S_log(SE_LOG_NAMED_TABLE | SE_LOG_LAYER_LOG, u"QEL.Q_BIN", u"QEL.Q_LOG_DATA", 8, u"",
             kBinaryLayer),
       {2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every row of the log once, and no other row.
    for (int id = 0; id <= 3; id++) {
      fresh_stream();
      std::u16string where =
          id == 0 ? u"" : u"OBJECTID = " + std::u16string(1, char16_t(u'0' + id));
      Description d{.columns = {u"NAME"}, .tables = {u"Q_BIN"}, .where = where};
      ASSERT_EQ(DB_stream_init_query_layer(stream_, d.info(), nullptr, &c.log, nullptr), 0) << id;
      EXPECT_NE(prepared_sql().find(u"LF_"), std::u16string::npos);
      EXPECT_EQ(prepared_sql().find(u"SELECT /*+ LEADING(LF_) "), 0u)
          << "the log's ids lead the join";
      int count = -1;
      ASSERT_EQ(rows(&count), 0) << id;
      bool logged = std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end();
      EXPECT_EQ(count, id == 0 ? int(c.ids.size()) : logged ? 1 : 0) << id;
    }
  }
  // A log of another table, and a layer log of another layer.
  fresh_stream();
  Description d{.columns = {u"NAME"}, .tables = {u"Q_BIN"}};
  SE_LogFile other_table =
      S_log(SE_LOG_NAMED_TABLE, u"QEL.Q_SDO", u"QEL.Q_LOG_DATA", 7, u"OBJECTID");
  EXPECT_EQ(DB_stream_init_query_layer(stream_, d.info(), nullptr, &other_table, nullptr),
            SE_WRONG_LOG_TABLE);
  fresh_stream();
  SE_LogFile other_layer = S_log(SE_LOG_NAMED_TABLE | SE_LOG_LAYER_LOG, u"QEL.Q_BIN",
                                 u"QEL.Q_LOG_DATA", 7, u"", kSdoLayer);
  EXPECT_EQ(DB_stream_init_query_layer(stream_, d.info(), nullptr, &other_layer, nullptr),
            SE_MULTIPLE_NEW_LAYERS);
}

// A statement whose cursor the server lost before the first row is
// prepared again with every value the set-up bound: the log file's data id
// and the keyset id as well as the host's parameters (the stand-in's fault
// hook breaks the prepared handle).
TEST_F(QueryLayerTest, AStatementPreparedAgainKeepsItsLogAndKeysetIds) {
  repotest::exec(conn(), u"CREATE TABLE q_lost_log (logfile_data_id INTEGER, qel_row_id INTEGER)");
  for (const char16_t *row : {u"(7, 1)", u"(7, 3)", u"(8, 2)"})
    repotest::exec(conn(), u"INSERT INTO q_lost_log VALUES " + std::u16string(row));
  repotest::exec(conn(), u"CREATE TABLE q_lost_keys (keyset_id INTEGER, long_val INTEGER)");
  for (const char16_t *row : {u"(5, 2)", u"(5, 3)", u"(6, 1)"})
    repotest::exec(conn(), u"INSERT INTO q_lost_keys VALUES " + std::u16string(row));
  std::u16string keysets = u"QEL.Q_LOST_KEYS";
  SE_KeysetRecord keyset{};
  keyset.keyset_id = 5;
  db_wcopy(keyset.key_column, SE_KEYSET_NAME_UNITS, u"Q_BIN.OBJECTID");
  db_wcopy(keyset.table_name, SE_KEYSET_NAME_UNITS, u"Q_BIN");
  const SE_LogFile log = S_log(SE_LOG_NAMED_TABLE, u"QEL.Q_BIN", u"QEL.Q_LOST_LOG", 7, u"OBJECTID");
  const struct {
    const char *name;
    const SE_LogFile *log;
    bool keyset;
    std::vector<int32_t> ids;
  } cases[] = {
      {"log file", &log, false, {1, 3}},
      {"keyset", nullptr, true, {2, 3}},
      {"both", &log, true, {3}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    stream_->stream_settings.array_size = 2;
    stream_->stream_settings.attribute_buffer_size = 4096;
    conn()->keyset_table_name = c.keyset ? keysets.data() : nullptr;
    Description d{.columns = {u"Q_BIN.OBJECTID"}, .tables = {u"Q_BIN"}, .by_clause = u"ORDER BY 1"};
    SE_QueryInfo *qi = d.info();
    qi->keyset = c.keyset ? &keyset : nullptr;
    ASSERT_EQ(DB_stream_init_query_layer(stream_, qi, nullptr, c.log, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &n, &defs, nullptr, nullptr), 0);
    ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    OCIStmt *lost = stream_->main_sda.stmthp;
    ASSERT_EQ(QELOCIStmtBreak(lost, DB_ORA_PROTOCOL_FAILURE), OCI_SUCCESS);
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {0};
    std::vector<int32_t> got;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(stream_, 0, values, indicators, nullptr, nullptr)) == 0)
      got.push_back(id);
    EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(stream_->extended_error.message);
    EXPECT_EQ(got, c.ids);
    EXPECT_NE(stream_->main_sda.stmthp, lost) << "a new statement";
    free(defs);
    stream_->column_defs = nullptr;
  }
  conn()->keyset_table_name = nullptr;
}

// The whole chain a host runs: set-up with a where clause and ORDER BY,
// describe, execute and every row fetched in the query's order; then a
// query with a parameter marker, executed twice with two values.
TEST_F(QueryLayerTest, SetUpDescribeExecuteAndFetchEveryRow) {
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.Q_BIN", &reg), 0);
  // The rows of one execute as (OBJECTID, NAME) pairs, to the end.
  auto fetch_all = [&](std::vector<std::pair<int32_t, std::u16string>> *out) {
    const SE_COLUMN_DEFW *defs = stream_->column_defs;
    EXPECT_EQ(stream_->column_count, 2);
    int32_t id = 0;
    std::vector<char16_t> name(size_t(defs[1].size) + 2, u'\0');
    void *values[2] = {&id, name.data()};
    int16_t indicators[2] = {0, 0};
    int rc = 0;
    while ((rc = DB_stream_fetch_row(stream_, 0, values, indicators, nullptr, nullptr)) == 0) {
      EXPECT_EQ(indicators[0], 2);
      EXPECT_EQ(indicators[1], 2);
      out->emplace_back(id, std::u16string(name.data()));
    }
    return rc;
  };
  using Rows = std::vector<std::pair<int32_t, std::u16string>>;
  // The host's settings: arrays of two rows, so that three rows take two
  // array fetches.
  auto settings = [&] {
    stream_->stream_settings.array_size = 2;
    stream_->stream_settings.attribute_buffer_size = 4096;
  };
  settings();

  ASSERT_EQ(init({u"OBJECTID", u"NAME"}, {u"Q_BIN"}, u"OBJECTID <> 2 ORDER BY NAME DESC"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(dbtest::utf8(prepared_sql()),
            "SELECT  OBJECTID,  NAME  FROM  QEL.Q_BIN  WHERE (OBJECTID <> 2) ORDER BY NAME DESC");
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(stream_, &reg, &n, &defs, nullptr, nullptr), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(defs[0].qel_type, DB_COLTYPE_INT32);
  EXPECT_EQ(defs[1].qel_type, DB_COLTYPE_STRING);
  ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
      << dbtest::utf8(stream_->extended_error.message);
  Rows got;
  EXPECT_EQ(fetch_all(&got), SE_FINISHED);
  EXPECT_EQ(got, (Rows{{3, u"n3"}, {1, u"n1"}}));
  free(defs);
  stream_->column_defs = nullptr;

  // "OBJECTID > ?" bound to 1, then to 2 on the same prepared statement.
  fresh_stream();
  settings();
  int32_t above = 1;
  int16_t value_ind = 0;
  DB_ParameterType type{DB_COLTYPE_INT32, 0};
  DB_ParameterValue value{&above, nullptr, &value_ind, nullptr};
  DB_stream_set_parameter_info(stream_, 1, &type, &value);
  ASSERT_EQ(init({u"OBJECTID", u"NAME"}, {u"Q_BIN"}, u"OBJECTID > ? ORDER BY OBJECTID"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(dbtest::utf8(prepared_sql()),
            "SELECT  OBJECTID,  NAME  FROM  QEL.Q_BIN  where (OBJECTID > :i1) ORDER BY OBJECTID");
  ASSERT_EQ(DB_stream_describe_sql(stream_, &reg, &n, &defs, nullptr, nullptr), 0);
  const struct {
    int32_t above;
    Rows rows;
  } runs[] = {{1, {{2, u"n2"}, {3, u"n3"}}}, {2, {{3, u"n3"}}}};
  for (const auto &r : runs) {
    SCOPED_TRACE(r.above);
    above = r.above;
    ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    got.clear();
    EXPECT_EQ(fetch_all(&got), SE_FINISHED);
    EXPECT_EQ(got, r.rows);
  }
  free(defs);
  stream_->column_defs = nullptr;
  DB_stream_set_parameter_info(stream_, 0, nullptr, nullptr);
}

}  // namespace
}  // namespace querytest
