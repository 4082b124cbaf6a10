// Describe of a set-up stream for the host: the columns the statement
// appended for the library's own work are hidden, the layer's shape column
// is a shape with the stream's layer, row-id types follow the
// registration; and statements kept under a key in the generic cache.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "query_fixture.h"
#include "query_internal.h"
#include "query_layer_fixture.h"

namespace querytest {
namespace {

struct DescribeCase {
  const char *name;
  std::vector<std::u16string> columns;
  const char16_t *table;
  const char *names;   // described names, "," between them
  const char *types;   // host types, "," between them
  const char *rowids;  // row-id types
  int shape_column;    // -1: none
};

std::string S_join(const SE_COLUMN_DEFW *defs, int16_t n, int what) {
  std::string out;
  for (int16_t i = 0; i < n; i++) {
    if (i) out += ",";
    if (what == 0) out += dbtest::utf8(defs[i].name);
    if (what == 1) out += std::to_string(defs[i].qel_type);
    if (what == 2) out += std::to_string(defs[i].row_id_type);
  }
  return out;
}

TEST_F(QueryLayerTest, DescribeShowsTheHostsColumns) {
  const DescribeCase cases[] = {
      {"binary under plan 2: five feature columns hidden",
       {u"OBJECTID", u"NAME", u"SHAPE"},
       u"Q_BIN",
       "OBJECTID,NAME,SHAPE",
       "2,5,8",
       "1,3,3",
       2},
      {"binary without the shape: nothing hidden",
       {u"NAME", u"OBJECTID"},
       u"Q_BIN",
       "NAME,OBJECTID",
       "5,2",
       "3,1",
       -1},
      {"SDO: the object column is the shape",
       {u"OBJECTID", u"SHAPE"},
       u"Q_SDO",
       "OBJECTID,SHAPE",
       "2,8",
       "1,3",
       1},
      {"ST: the appended row id and points hidden",
       {u"NAME", u"SHAPE"},
       u"Q_ST",
       "NAME,SHAPE",
       "5,8",
       "3,3",
       1},
  };
  for (const DescribeCase &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    ASSERT_EQ(init(c.columns, {c.table}), 0) << dbtest::utf8(conn()->xerr.message);
    SE_Registration reg{};
    ASSERT_EQ(
        DBS_registration_get_by_name(conn(), (u"QEL." + std::u16string(c.table)).c_str(), &reg), 0);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    SE_LayerRecord **layers = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, &reg, &n, &defs, &layers, nullptr), 0);
    EXPECT_EQ(S_join(defs, n, 0), c.names);
    EXPECT_EQ(S_join(defs, n, 1), c.types);
    EXPECT_EQ(S_join(defs, n, 2), c.rowids);
    EXPECT_EQ(stream_->column_count, n);
    EXPECT_EQ(stream_->column_defs, defs);
    for (int16_t i = 0; i < n; i++) {
      EXPECT_EQ(layers[i], i == c.shape_column ? stream_->layer : nullptr) << i;
    }
    if (c.shape_column >= 0) {
      EXPECT_EQ(stream_->shape_column_index, c.shape_column);
    }
    // Without a registration no column is a row-id column.
    SE_COLUMN_DEFW *again = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &n, &again, nullptr, nullptr), 0);
    std::string none;
    for (int16_t i = 0; i < n; i++) none += i ? ",3" : "3";
    EXPECT_EQ(S_join(again, n, 2), none);
    free(again);
    free(defs);
    free(layers);
    stream_->column_defs = nullptr;
  }
}

// An SDO_GEOMETRY column of a table without registration gives the stream a
// layer of its own, under which the shape column is described; a later
// set-up of a registered layer replaces (and releases) it.
TEST_F(QueryLayerTest, UnregisteredShapeColumnsUseTheStreamsOwnLayer) {
  ASSERT_EQ(init({u"OBJECTID", u"SHAPE"}, {u"Q_SDO_FREE"}), 0);
  ASSERT_NE(stream_->layer, nullptr);
  EXPECT_EQ(stream_->layer->layer_id, -1);
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &n, &defs, nullptr, nullptr), 0);
  EXPECT_EQ(S_join(defs, n, 1), "2,8");
  EXPECT_EQ(db_set_query_plan(stream_), DB_PLAN_FEATURES);
  ASSERT_EQ(init({u"NAME"}, {u"Q_BIN"}), 0);
  ASSERT_NE(stream_->layer, nullptr);
  EXPECT_EQ(stream_->layer->layer_id, kBinaryLayer);
  free(defs);
  stream_->column_defs = nullptr;
  stream_->column_count = 0;
}

// A stream carrying a key prepares its statement once into the generic
// cache; preparing again under the key reuses it, and describe reads it.
TEST_F(QueryLayerTest, KeyedStatementsAreReused) {
  const SE_WCHAR *sql = u"SELECT objectid, name FROM q_bin WHERE objectid > 1";
  stream_->generic_table_id = 301;
  stream_->generic_query_type = 7;
  ASSERT_EQ(DB_stream_prepare_sql(stream_, sql, 0), 0);
  int32_t adds = conn()->generic_cache_adds;
  ASSERT_EQ(DB_stream_prepare_sql(stream_, sql, 0), 0);
  EXPECT_EQ(conn()->generic_cache_adds, adds);
  EXPECT_EQ(stream_->main_sda.sql_text, nullptr);  // the stream's own statement was never used
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &n, &defs, nullptr, nullptr), 0);
  EXPECT_EQ(S_join(defs, n, 0), "OBJECTID,NAME");
  free(defs);
  stream_->column_defs = nullptr;
  stream_->generic_query_type = 0;
}

// A keyed statement has a slot for every value the stream binds into it,
// as the stream's own statement has: a log file's data id and the host's
// parameters alike.
TEST_F(QueryLayerTest, KeyedStatementsHaveASlotForEachValueTheStreamBinds) {
  const SE_WCHAR *sql = u"SELECT objectid, name FROM q_bin WHERE objectid > :lf_data_id";
  stream_->generic_table_id = 302;
  stream_->generic_query_type = 7;
  stream_->query.lf_data_id = 1;
  ASSERT_EQ(DB_stream_prepare_sql(stream_, sql, 0), 0);
  DB_SDA_DEF *kept = stream_->query.borrowed_sda;  // the cache's, lent to the stream
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(db_stream_bind_log_data_id(stream_, kept), 0);
  stream_->query.lf_data_id = 0;
  stream_->generic_query_type = 0;
}

// A keyed statement serves the stream it is lent to until the stream lets
// it go: another stream preparing another text under the same key gets a
// statement of its own, the first one's is not prepared again under it;
// the statement a stream let go of is found again.
TEST_F(QueryLayerTest, AKeyedStatementLentToAStreamIsNotPreparedAgainForAnother) {
  const SE_WCHAR *first_sql = u"SELECT objectid, name FROM q_bin WHERE objectid > 1";
  const SE_WCHAR *other_sql = u"SELECT objectid FROM q_bin WHERE objectid > 2";
  stream_->generic_table_id = 303;
  stream_->generic_query_type = 7;
  ASSERT_EQ(DB_stream_prepare_sql(stream_, first_sql, 0), 0);
  DB_SDA_DEF *lent = stream_->query.borrowed_sda;
  ASSERT_NE(lent, nullptr);
  {
    FetchStream other(conn(), 10, 65536);
    other->generic_table_id = 303;
    other->generic_query_type = 7;
    ASSERT_EQ(DB_stream_prepare_sql(other.get(), other_sql, 0), 0)
        << dbtest::utf8(other->extended_error.message);
    ASSERT_NE(other->query.borrowed_sda, nullptr);
    EXPECT_NE(other->query.borrowed_sda, lent);
    ASSERT_NE(lent->sql_text, nullptr);
    EXPECT_EQ(dbtest::utf8(lent->sql_text), dbtest::utf8(first_sql));
    EXPECT_EQ(dbtest::utf8(other->query.borrowed_sda->sql_text), dbtest::utf8(other_sql));
  }
  // A new prepare of the stream lets its statement go, and finds it again.
  ASSERT_EQ(DB_stream_prepare_sql(stream_, first_sql, 0), 0);
  EXPECT_EQ(stream_->query.borrowed_sda, lent);
  stream_->generic_query_type = 0;
}

// The database describe retried with an ST_GEOMETRY layer's table under
// its own alias: the alias follows that table's entry of the FROM list,
// not a longer name the table's name begins nor words of a select item.
TEST_F(QueryLayerTest, TheDescribesStTableAliasFollowsItsOwnEntry) {
  const SE_WCHAR *tables[] = {u"Q_ST_QID", u"Q_ST"};
  const SE_WCHAR *items[] = {u"Q_ST.SHAPE.area"};
  DB_DescribeQuery q{2, tables, 1, items, nullptr, 0, nullptr};
  DB_DescribeListRecord entry{};
  std::u16string text = u"SELECT Q_ST.SHAPE.area \"QEL.Q_ST FROM\" FROM QEL.Q_ST_QID,QEL.Q_ST";
  int32_t position = 0;  // Q_ST_QID passed over
  db_desc_add_feature_table(&conn()->describe_cache, &q, &position, &entry, &text);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(dbtest::utf8(text),
            "SELECT Q_ST.SHAPE.area \"QEL.Q_ST FROM\" FROM QEL.Q_ST_QID,QEL.Q_ST Q_ST");
}

}  // namespace
}  // namespace querytest
