// A window search on an ST_GEOMETRY layer against the real server: rows
// whose shape envelope meets the window are found through the
// ST_EnvIntersects operator of the type's schema, each once, with their
// attribute columns; rows without shape are never found.
#include <gtest/gtest.h>

#include <set>

#include "query_fixture.h"
#include "query_layer_fixture.h"

namespace querytest {
namespace {

TEST_F(QueryLayerTest, AnStLayerIsSearchedThroughItsEnvelopeOperator) {
  // Envelopes in layer units (false origin -1000, 1000 units).
  const struct {
    int id;
    double minx, miny, maxx, maxy;
  } shapes[] = {{11, 0, 0, 10, 10}, {12, 10, 10, 20, 20}, {13, 50, 50, 60, 60}, {14, -5, -5, -1, -1}};
  for (const auto &s : shapes) {
    auto n = [](double v) { return std::to_string(v); };
    std::string sql = "INSERT INTO q_st VALUES (" + std::to_string(s.id) + ", 'st', " + "QEL.ST_GEOMETRY(8, 5, " +
                      n(s.minx) + ", " + n(s.miny) + ", " + n(s.maxx) + ", " + n(s.maxy) +
                      ", NULL, NULL, NULL, NULL, 1, 4, 9301, NULL))";
    repotest::exec(conn(), std::u16string(sql.begin(), sql.end()));
  }
  const struct {
    const char *name;
    double minx, miny, maxx, maxy;
    std::set<int32_t> ids;
  } cases[] = {{"inside the first", 2, 2, 3, 3, {11}},
               {"the shared corner", 10, 10, 10, 10, {11, 12}},
               {"everything", -100, -100, 100, 100, {11, 12, 13, 14}},
               {"nothing", 30, 30, 40, 40, {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DB_stream_free(stream_);
    free(stream_);
    DB_StreamSettings settings{};
    settings.array_size = 2;  // candidates in batches of two
    settings.attribute_buffer_size = 8192;
    stream_ = nullptr;
    ASSERT_EQ(DB_stream_init(&stream_, conn(), nullptr, &settings), 0);
    ASSERT_EQ(init({u"OBJECTID", u"NAME"}, {u"Q_ST"}), 0) << repotest::utf8(stream_->extended_error.message);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr, nullptr), 0);
    auto sys = [](double v) { return int64_t((v + 1000) * 1000 + 0.5); };
    const int64_t window[4] = {sys(c.minx), sys(c.miny), sys(c.maxx), sys(c.maxy)};
    EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 0, nullptr, window, 0), 0);
    EXPECT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
        << repotest::utf8(stream_->extended_error.message) << repotest::utf8(stream_->extended_error.detail);
    int32_t id = 0;
    char16_t name[32] = {};
    void *values[2] = {&id, name};
    int16_t indicators[2] = {};
    std::multiset<int32_t> found;
    int rc;
    while ((rc = DB_stream_fetch_row(stream_, 0, values, indicators, nullptr, nullptr)) == 0) {
      found.insert(id);
      EXPECT_EQ(db_search_current_id(stream_), id) << "the candidate is the row id";
      EXPECT_EQ(repotest::utf8(name), "st");
    }
    EXPECT_EQ(rc, SE_FINISHED) << repotest::utf8(stream_->extended_error.message);
    EXPECT_EQ(found, std::multiset<int32_t>(c.ids.begin(), c.ids.end()));
    DB_stream_close(stream_, 0, 1);
    stream_->column_defs = nullptr;
    free(defs);
  }
}

}  // namespace
}  // namespace querytest
