// Set-ups answered from the connection's describe cache: a select set up a
// second time is neither described nor prepared for a describe again and
// gives the same rows; a select over two layer tables is described from
// its cache entry with the layer's shape column, and a join holding a
// raster column with its raster column; the connection's bypass, or a
// literal join item, sends the set-up through the database describe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "query_fixture.h"
#include "query_layer_fixture.h"

namespace querytest {
namespace {

// The stream's rows as "OBJECTID:NAME" joined by ",": described (with the
// table's registration), executed and fetched through the stream.
std::string S_fetch_rows(DB_StreamRecord *s, DB_ConnectionRecord *conn, const char16_t *table) {
  SE_Registration reg{};
  EXPECT_EQ(DBS_registration_get_by_name(conn, (u"QEL." + std::u16string(table)).c_str(), &reg), 0);
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  EXPECT_EQ(DB_stream_describe_sql(s, &reg, &n, &defs, nullptr, nullptr), 0);
  if (n != 2) return "described " + std::to_string(n) + " columns";
  HostRow row(s);
  EXPECT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, row.values.data()), 0)
      << dbtest::utf8(s->extended_error.message);
  std::string out;
  int rc = 0;
  while ((rc = DB_stream_fetch_row(s, 0, row.values.data(), row.indicators.data(), nullptr,
                                   nullptr)) == 0)
    out += (out.empty() ? "" : ",") + std::to_string(row.get<int32_t>(0)) + ":" +
           dbtest::utf8(row.text(1));
  EXPECT_EQ(rc, SE_FINISHED);
  return out;
}

TEST_F(QueryLayerTest, ASecondSetUpIsAnsweredFromTheDescribeCache) {
  Description d{.columns = {u"OBJECTID", u"NAME"},
                .tables = {u"Q_BIN"},
                .where = u"OBJECTID > 1",
                .by_clause = u"ORDER BY OBJECTID"};
  FetchStream first(conn(), 10, 65536);
  ASSERT_EQ(DB_stream_init_query_layer(first.get(), d.info(), nullptr, nullptr, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  const DB_DescribeListRecord *entry = first->describe_entry;
  ASSERT_NE(entry, nullptr);
  const std::u16string sql = first->main_sda.sql_text;
  EXPECT_EQ(S_fetch_rows(first.get(), conn(), u"Q_BIN"), "2:n2,3:n3");
  const int32_t describes = conn()->describe_count;

  // Another stream of the connection: the same entry, no describe.
  FetchStream second(conn(), 10, 65536);
  ASSERT_EQ(DB_stream_init_query_layer(second.get(), d.info(), nullptr, nullptr, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(second->describe_entry, entry);
  EXPECT_EQ(entry->cached, 1);
  EXPECT_EQ(std::u16string(second->main_sda.sql_text), sql);
  EXPECT_EQ(conn()->describe_count, describes) << "set-up";
  EXPECT_EQ(S_fetch_rows(second.get(), conn(), u"Q_BIN"), "2:n2,3:n3");
  EXPECT_EQ(conn()->describe_count, describes);

  // With the bypass raised the set-up describes through the database, and
  // the connection's flag is as it was afterwards.
  FetchStream third(conn(), 10, 65536);
  conn()->describe_bypass = 1;
  ASSERT_EQ(DB_stream_init_query_layer(third.get(), d.info(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(third->describe_entry, nullptr);
  EXPECT_GT(conn()->describe_count, describes);
  EXPECT_EQ(conn()->describe_bypass, 1);
  EXPECT_EQ(S_fetch_rows(third.get(), conn(), u"Q_BIN"), "2:n2,3:n3");
  conn()->describe_bypass = 0;

  // A join with a literal item (a text of the host's, not a table) is not
  // looked up in the cache either, and leaves the flag as it found it.
  JoinItem left(0, u"Q_BIN"), literal(SE_QUERY_ITEM_LITERAL, u"DUAL");
  SE_JoinExpression j{};
  j.join_left = &left.item;
  j.join_right = &literal.item;
  j.join_type = SE_JOIN_CROSS;
  Description joined = d;
  joined.joins = {j};
  FetchStream fourth(conn(), 10, 65536);
  ASSERT_EQ(DB_stream_init_query_layer(fourth.get(), joined.info(), nullptr, nullptr, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(fourth->describe_entry, nullptr);
  EXPECT_EQ(conn()->describe_bypass, 0);
  EXPECT_EQ(S_fetch_rows(fourth.get(), conn(), u"Q_BIN"), "2:n2,3:n3");
}

// A tiling query (the host's query record says so): each item is
// described as the integer ROZ_TILING from the cache, without the
// database, and fetched as one; the entry serves tiling queries alone, so
// the same items asked plainly are described afresh with their own kinds.
TEST_F(QueryLayerTest, ATilingQueryDescribesEachItemAsAnInteger) {
  // The host registers Q_BIN's OBJECTID (its row ids) and NAME.
  RegisteredColumns registered(conn(), u"Q_BIN",
                               {{u"OBJECTID", DB_COLTYPE_INT32}, {u"NAME", DB_COLTYPE_STRING}});
  Description tiled{.columns = {u"OBJECTID", u"MOD(OBJECTID, 2)"},
                    .tables = {u"Q_BIN"},
                    .by_clause = u"ORDER BY OBJECTID",
                    .tiling = 1};
  auto run = [&](Description &d, const char *want) {
    FetchStream s(conn(), 10, 65536);
    EXPECT_EQ(DB_stream_init_query_layer(s.get(), d.info(), nullptr, nullptr, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    const DB_DescribeListRecord *entry = s->describe_entry;
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    EXPECT_EQ(DB_stream_describe_sql(s.get(), nullptr, &n, &defs, nullptr, nullptr), 0);
    std::string kinds;
    for (int16_t i = 0; i < n; i++)
      kinds += (i ? "," : "") + dbtest::utf8(defs[i].name) + ":" + std::to_string(defs[i].qel_type);
    HostRow row(s.get());
    EXPECT_EQ(DB_stream_execute_query(s.get(), 0, 0, nullptr, row.values.data()), 0)
        << dbtest::utf8(s->extended_error.message);
    std::string rows;
    while (DB_stream_fetch_row(s.get(), 0, row.values.data(), row.indicators.data(), nullptr,
                               nullptr) == 0)
      rows += (rows.empty() ? "" : ",") + std::to_string(row.get<int32_t>(0)) + ":" +
              std::to_string(defs[1].qel_type == DB_COLTYPE_INT32 ? row.get<int32_t>(1)
                                                                  : int32_t(row.get<double>(1)));
    EXPECT_EQ(rows, want) << kinds;
    s->column_defs = nullptr;
    free(defs);
    return std::make_pair(entry, kinds);
  };
  const int32_t describes = conn()->describe_count;
  auto [entry, kinds] = run(tiled, "1:1,2:0,3:1");
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->flags & DB_DESC_TILING, 0);
  EXPECT_EQ(kinds, "ROZ_TILING:2,ROZ_TILING:2");
  EXPECT_EQ(conn()->describe_count, describes) << "described from the registered columns";
  EXPECT_EQ(run(tiled, "1:1,2:0,3:1").first, entry) << "a second tiling query takes it";
  Description plain = tiled;
  plain.tiling = 0;
  auto [other, plain_kinds] = run(plain, "1:1,2:0,3:1");
  EXPECT_NE(other, entry);
  EXPECT_EQ(plain_kinds.rfind("OBJECTID:2,", 0), 0u) << plain_kinds;
}

// A join of two layer tables described from its entry: the stream's layer
// is the first table's, its shape column is a shape with that layer, the
// other columns keep their types; the rows are the join's.
TEST_F(QueryLayerTest, AJoinedSelectTakesItsColumnKindsFromTheCache) {
  const std::vector<std::u16string> columns = {u"QEL.Q_SDO.OBJECTID", u"QEL.Q_SDO.SHAPE",
                                               u"QEL.Q_BIN.NAME"};
  const std::vector<std::u16string> tables = {u"QEL.Q_SDO", u"QEL.Q_BIN"};
  const std::u16string where = u"QEL.Q_SDO.OBJECTID = QEL.Q_BIN.OBJECTID";
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "described into the cache" : "taken from the cache");
    fresh_stream();
    ASSERT_EQ(init(columns, tables, where), 0) << dbtest::utf8(conn()->xerr.message);
    DB_DescribeListRecord *entry = stream_->describe_entry;
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(stream_->layer, nullptr);
    EXPECT_EQ(stream_->layer->layer_id, kSdoLayer);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    SE_LayerRecord **layers = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &n, &defs, &layers, nullptr), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(defs[0].qel_type, DB_COLTYPE_INT32);
    EXPECT_EQ(defs[1].qel_type, DB_COLTYPE_SHAPE);
    EXPECT_EQ(defs[2].qel_type, DB_COLTYPE_STRING);
    EXPECT_EQ(stream_->shape_column_index, 1);
    EXPECT_EQ(entry->shape_position, 1);
    EXPECT_NE(entry->flags & 0x100, 0) << "the entry's column kinds are set";
    EXPECT_EQ(layers[0], nullptr);
    EXPECT_EQ(layers[1], stream_->layer);
    EXPECT_EQ(layers[2], nullptr);
    EXPECT_EQ(stream_->raster_column_index, -1);
    int rows_seen = -1;
    EXPECT_EQ(rows(&rows_seen), 0) << dbtest::utf8(prepared_sql());
    EXPECT_EQ(rows_seen, 3);
    free(defs);
    free(layers);
    stream_->column_defs = nullptr;
  }
}

// A join holding a raster column, set up a second time from its cache
// entry: the raster column keeps its kind and position, and the rows are
// the join's.
TEST_F(QueryLayerTest, AJoinHoldingARasterColumnIsDescribedFromTheCache) {
  static bool made = false;
  if (!made) {
    made = true;
    repotest::exec(conn(), u"CREATE TABLE q_ras (objectid INTEGER, img INTEGER)");
    for (const char16_t *row : {u"(1, 11)", u"(2, 12)", u"(3, NULL)"})
      repotest::exec(conn(), u"INSERT INTO q_ras VALUES " + std::u16string(row));
    static_assert(kRasterRegistration == 308, "the registration row below");
    repotest::exec(conn(),
                   u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
                   u"object_flags, registration_date, minimum_id) VALUES (308, 'Q_RAS', 'QEL', "
                   u"'OBJECTID', 65, 0, 1)");
    if (DB_instance_rascol_table_exists(conn()) != 0) {
      ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0)
          << dbtest::utf8(conn()->xerr.message);
    }
    repotest::exec(
        conn(),
        u"INSERT INTO raster_columns (rastercolumn_id, owner, table_name, raster_column, cdate, "
        u"base_rastercolumn_id, rastercolumn_mask) VALUES (8, 'QEL', 'Q_RAS', 'IMG', 0, 0, 0)");
  }
  const std::vector<std::u16string> columns = {u"QEL.Q_BIN.NAME", u"QEL.Q_RAS.IMG"};
  const std::vector<std::u16string> tables = {u"QEL.Q_BIN", u"QEL.Q_RAS"};
  const std::u16string where = u"QEL.Q_BIN.OBJECTID = QEL.Q_RAS.OBJECTID";
  const DB_DescribeListRecord *first = nullptr;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "described into the cache" : "taken from the cache");
    fresh_stream();
    ASSERT_EQ(init(columns, tables, where), 0) << dbtest::utf8(conn()->xerr.message);
    DB_DescribeListRecord *entry = stream_->describe_entry;
    ASSERT_NE(entry, nullptr);
    if (round == 0) first = entry;
    EXPECT_EQ(entry, first);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &n, &defs, nullptr, nullptr), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(defs[0].qel_type, DB_COLTYPE_STRING);
    EXPECT_EQ(defs[1].qel_type, DB_COLTYPE_RASTER);
    EXPECT_EQ(stream_->raster_column_index, 1);
    EXPECT_EQ(stream_->rastercolumn_id, 8);
    int rows_seen = -1;
    EXPECT_EQ(rows(&rows_seen), 0) << dbtest::utf8(prepared_sql());
    EXPECT_EQ(rows_seen, 3);
    free(defs);
    stream_->column_defs = nullptr;
  }
  EXPECT_EQ(first->cached, 1);
}

}  // namespace
}  // namespace querytest
