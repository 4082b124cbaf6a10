// The ST_GEOMETRY operators that compare, combine and move shapes, on the
// server through the family's shape codec: the overlays, the relations
// where the envelopes do not decide, ST_Disjoint and ST_Distance,
// ST_Verify, ST_Area in units, ST_Transform, and the aggregates over rows.
// Each family is a table of shapes and the answers the geometry engine
// gives for them (those PostGIS gives for the same shapes); a NULL value
// gives NULL, an empty one the empty answer, values of two srids are
// refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db_geometry.h"
#include "db_setup.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "setup_internal.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

const std::string kOps = "QEL.st_geometry_operators.";
const std::string kRel = "QEL.st_relation_operators.";

class StOperators : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    srid_ = st_srid(coordref(0));
  }
  // The ST srid of a coordinate reference.
  int32_t st_srid(KvrCoordRefRecord *c) {
    int32_t srid = 0;
    EXPECT_EQ(db_stgeom_get_srid_from_coordref(conn(), c, 0, &srid), 0)
        << repotest::utf8(conn()->xerr.message);
    return srid;
  }
  std::string value(const std::string &text, int32_t srid = 0) const {
    if (text == "NULL") return "NULL";
    return kOps + "ST_GeomFromText_f('" + text + "', " + std::to_string(srid ? srid : srid_) + ")";
  }
  // The answer of a SELECT item, "-" for NULL.
  std::string answer(const std::string &item) {
    return repotest::utf8(
        dbtest::query_text(conn(), W("SELECT NVL(TO_CHAR(" + item + "), '-') FROM dual")));
  }
  std::string text_of(const std::string &shape) {
    return answer(kOps + "ST_AsText_f(" + shape + ")");
  }
  // The kind of a shape's text and whether the shape equals that of the
  // text want (whichever vertex a ring starts at); "-" for NULL.
  std::string kind_and_equal(const std::string &shape, const std::string &want) {
    const std::string text = text_of(shape);
    if (text == "-") return text;
    return text.substr(0, text.find(" (")) + " " +
           answer(kRel + "ST_Equals_f(" + shape + ", " + value(want) + ")");
  }
  static std::string kind_of(const std::string &text) {
    return text == "-" ? text : text.substr(0, text.find(" (")) + " 1";
  }
  int32_t srid_ = 0;
};

TEST_F(StOperators, OverlaysMakeValuesOfTheFirstShapesSrid) {
  const std::string sq1 = "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))";
  const std::string sq2 = "POLYGON ((2 2, 6 2, 6 6, 2 6, 2 2))";
  const struct {
    const char *op;
    std::string a, b;
    const char *want, *area;  // "-": NULL
  } cases[] = {
      {"ST_Intersection_f", sq1, sq2, "POLYGON ((2 2, 4 2, 4 4, 2 4, 2 2))", "4"},
      {"ST_Union_f", sq1, sq2, "POLYGON ((0 0, 4 0, 4 2, 6 2, 6 6, 2 6, 2 4, 0 4, 0 0))", "28"},
      {"ST_Difference_f", sq1, sq2, "POLYGON ((0 0, 4 0, 4 2, 2 2, 2 4, 0 4, 0 0))", "12"},
      {"ST_SymmetricDiff_f", sq1, sq2,
       "MULTIPOLYGON (((0 0, 4 0, 4 2, 2 2, 2 4, 0 4, 0 0)), ((4 2, 6 2, 6 6, 2 6, 2 4, 4 4, 4 "
       "2)))",
       "24"},
      {"ST_Intersection_f", sq1, "POLYGON ((10 10, 11 10, 11 11, 10 11, 10 10))", "POLYGON EMPTY",
       "-"},
      {"ST_Intersection_f", "LINESTRING (-1 1, 5 1)", sq1, "LINESTRING (0 1, 4 1)", "0"},
      {"ST_Union_f", "POINT EMPTY", sq1, "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))", "16"},
      {"ST_Union_f", "NULL", sq1, "-", "-"},
      {"ST_Difference_f", sq1, "NULL", "-", "-"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.a + " / " + c.b);
    const std::string made = kOps + c.op + "(" + value(c.a) + ", " + value(c.b) + ")";
    EXPECT_EQ(kind_and_equal(made, c.want), kind_of(c.want))
        << text_of(made) << " " << repotest::utf8(conn()->xerr.message);
    EXPECT_EQ(answer(kOps + "ST_Area_f(" + made + ")"), c.area);
    if (std::string(c.want) != "-") {
      EXPECT_EQ(answer(kOps + "ST_Srid_f(" + made + ")"), std::to_string(srid_));
    }
  }
  // Values of two references are not combined.
  const int32_t other = st_srid([&] {
    KvrCoordRefRecord *c = coordref(0);
    KvrCoordRefSetXY(c, -5000, -5000, 100);
    return c;
  }());
  ASSERT_NE(other, srid_);
  EXPECT_EQ(db_execute_ddlsql(conn(),
                              W("BEGIN IF " + kOps + "ST_Union_f(" + value(sq1) + ", " +
                                value(sq2, other) + ") IS NULL THEN NULL; END IF; END;")
                                  .c_str(),
                              0, DB_EXEC_PLAIN),
            20041);
}

// The relations where the envelopes meet go to the shapes; where they do
// not, the envelopes answer.
TEST_F(StOperators, RelationsCompareTheShapes) {
  const std::string sq = "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))";
  const std::string tri = "POLYGON ((0 0, 4 0, 0 4, 0 0))";
  const struct {
    std::string op, a, b;
    const char *want;
  } cases[] = {
      {kRel + "ST_Intersects_f", tri, "POINT (3 3)", "0"},  // inside the envelope only
      {kRel + "ST_Intersects_f", tri, "POINT (1 1)", "1"},
      {kRel + "ST_Intersects_f", tri, "POINT (9 9)", "0"},
      {kRel + "ST_Touches_f", sq, "POINT (4 1)", "1"},
      {kRel + "ST_Touches_f", sq, "POINT (1 1)", "0"},
      {kRel + "ST_Crosses_f", "LINESTRING (-1 1, 5 1)", sq, "1"},
      {kRel + "ST_Crosses_f", "LINESTRING (0 0, 4 0)", sq, "0"},
      {kRel + "ST_Within_f", "POINT (1 1)", tri, "1"},
      {kRel + "ST_Within_f", "POINT (3 3)", tri, "0"},
      {kRel + "ST_Contains_f", sq, "LINESTRING (1 1, 3 3)", "1"},
      {kRel + "ST_Contains_f", tri, "LINESTRING (1 1, 3 3)", "0"},
      {kRel + "ST_Overlaps_f", sq, "POLYGON ((2 2, 6 2, 6 6, 2 6, 2 2))", "1"},
      {kRel + "ST_Overlaps_f", sq, tri, "0"},
      {kRel + "ST_Equals_f", sq, "POLYGON ((4 0, 4 4, 0 4, 0 0, 4 0))", "1"},
      {kRel + "ST_Equals_f", "LINESTRING (0 0, 2 2)", "LINESTRING (2 2, 1 1, 0 0)", "1"},
      {kRel + "ST_Orderingequals_f", "LINESTRING (0 0, 2 2)", "LINESTRING (2 2, 0 0)", "0"},
      {kRel + "ST_Orderingequals_f", "LINESTRING (0 0, 2 2)", "LINESTRING (0 0, 2 2)", "1"},
      {kRel + "st_buffer_intersects_f", sq, "POINT (6 4)", "1"},
      {kOps + "st_disjoint_f", tri, "POINT (3 3)", "1"},
      {kOps + "st_disjoint_f", tri, "POINT (1 1)", "0"},
      {kOps + "st_disjoint_f", tri, "POINT (9 9)", "1"},
      {kOps + "st_disjoint_f", "POINT EMPTY", tri, "1"},
      {kRel + "ST_Intersects_f", "POINT EMPTY", tri, "0"},
      {kRel + "ST_Intersects_f", "NULL", tri, "-"},
      {kOps + "st_disjoint_f", tri, "NULL", "-"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.op + " " + c.a + " / " + c.b);
    const std::string extra = c.op.find("buffer") != std::string::npos ? ", 2" : "";
    EXPECT_EQ(answer(c.op + "(" + value(c.a) + ", " + value(c.b) + extra + ")"), c.want)
        << repotest::utf8(conn()->xerr.message);
  }
  const struct {
    const char *matrix, *want;
  } matrices[] = {{"T*****FF*", "1"}, {"t*****ff*", "1"}, {"FF*FF****", "0"}};
  for (const auto &m : matrices)
    EXPECT_EQ(answer(kRel + "ST_Relate_f(" + value(sq) + ", " + value("POINT (1 1)") + ", '" +
                     m.matrix + "')"),
              m.want)
        << m.matrix;
  EXPECT_EQ(db_execute_ddlsql(conn(),
                              W("BEGIN IF " + kRel + "ST_Relate_f(" + value(sq) + ", " + value(sq) +
                                ", 'TTT') IS NULL THEN NULL; END IF; END;")
                                  .c_str(),
                              0, DB_EXEC_PLAIN),
            20041);

  const struct {
    std::string a, b;
    const char *want;
  } distances[] = {{sq, "POINT (7 8)", "5"},
                   {"LINESTRING (0 0, 10 0)", "POINT (5 3)", "3"},
                   {sq, "POINT (1 1)", "0"},
                   {"POINT EMPTY", "POINT (1 1)", "-"},
                   {"NULL", "POINT (1 1)", "-"}};
  for (const auto &d : distances)
    EXPECT_EQ(answer(kOps + "st_distance_f(" + value(d.a) + ", " + value(d.b) + ")"), d.want)
        << d.a << " / " << d.b;
}

TEST_F(StOperators, VerifyGivesBackTheShape) {
  EXPECT_EQ(text_of(kOps + "ST_Verify_f(" + value("POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))") + ")"),
            "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))");
  EXPECT_EQ(text_of(kOps + "ST_Verify_f(" + value("LINESTRING EMPTY") + ")"), "LINESTRING EMPTY");
  EXPECT_EQ(text_of(kOps + "ST_Verify_f(NULL)"), "-");
}

// The aggregates over three rows: the union of all, the part all share
// (empty once a row meets none of it), the hull of all; over one row the
// hull is that row's hull.
TEST_F(StOperators, AggregatesCombineTheRows) {
  // The release check makes the aggregates the type schema lacks.
  ASSERT_EQ(db_stgeom_check_features(conn()), 0) << repotest::utf8(conn()->xerr.message);
  db_execute_ddlsql(conn(), u"DROP TABLE st_agg", 0, DB_EXEC_PLAIN);  // left by a failed run
  repotest::exec(conn(), u"CREATE TABLE st_agg (id INTEGER, shape QEL.ST_GEOMETRY)");
  const char *const rows[] = {"POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))",
                              "POLYGON ((2 0, 6 0, 6 4, 2 4, 2 0))",
                              "POLYGON ((3 -1, 8 -1, 8 2, 3 2, 3 -1))"};
  int id = 0;
  for (const char *r : rows)
    ASSERT_EQ(repotest::exec(conn(), W("INSERT INTO st_agg VALUES (" + std::to_string(++id) + ", " +
                                       value(r) + ")")),
              0)
        << repotest::utf8(conn()->xerr.message);
  auto aggregate = [&](const char *fn, const char *what) {
    return answer(kOps + what + "((SELECT QEL." + fn + "(t.shape) FROM st_agg t))");
  };
  auto same = [&](const char *fn, const char *want) {
    return answer(kRel + "ST_Equals_f((SELECT QEL." + fn + "(t.shape) FROM st_agg t), " +
                  value(want) + ")");
  };
  EXPECT_EQ(aggregate("st_aggr_union", "ST_Area_f"), "33");
  EXPECT_EQ(same("st_aggr_union", "POLYGON ((0 0, 3 0, 3 -1, 8 -1, 8 2, 6 2, 6 4, 0 4, 0 0))"), "1")
      << aggregate("st_aggr_union", "ST_AsText_f");
  EXPECT_EQ(same("st_aggr_intersection", "POLYGON ((3 0, 4 0, 4 2, 3 2, 3 0))"), "1")
      << aggregate("st_aggr_intersection", "ST_AsText_f");
  EXPECT_EQ(same("st_aggr_convexhull", "POLYGON ((3 -1, 8 -1, 8 2, 6 4, 0 4, 0 0, 3 -1))"), "1")
      << aggregate("st_aggr_convexhull", "ST_AsText_f");
  // A row that meets none of the others leaves nothing all rows share.
  ASSERT_EQ(repotest::exec(conn(), W("INSERT INTO st_agg VALUES (4, " +
                                     value("POLYGON ((20 20, 21 20, 21 21, 20 21, 20 20))") + ")")),
            0);
  EXPECT_EQ(aggregate("st_aggr_intersection", "ST_AsText_f"), "POLYGON EMPTY");
  // One row with a notch: its hull closes it.
  ASSERT_EQ(repotest::exec(conn(), W("INSERT INTO st_agg VALUES (5, " +
                                     value("POLYGON ((0 0, 4 0, 2 1, 4 4, 0 4, 0 0))") + ")")),
            0);
  EXPECT_EQ(answer(kRel + "ST_Equals_f((SELECT QEL.st_aggr_convexhull(t.shape) FROM st_agg t " +
                   "WHERE t.id = 5), " + value("POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))") + ")"),
            "1")
      << answer(kOps + "ST_AsText_f((SELECT QEL.st_aggr_convexhull(t.shape) FROM st_agg t " +
                "WHERE t.id = 5))");
  repotest::exec(conn(), u"DROP TABLE st_agg");
}

// An installed schema keeps the aggregates' bodies it was made with; the
// upgrade loads this release's again. The stale body planted here answers
// one row's shape as its hull.
TEST_F(StOperators, TheUpgradeLoadsTheAggregatesBodiesAgain) {
  ASSERT_EQ(db_stgeom_check_features(conn()), 0) << repotest::utf8(conn()->xerr.message);
  const char *home = std::getenv("QELHOME");
  ASSERT_NE(home, nullptr);
  std::ifstream file(std::string(home) + "/lib/stgeom_aggr_convexhull.stb");
  std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string hull_of_first =
      "self.cur_geom := QEL.st_geometry_operators.st_convexhull_f(value);";
  const size_t at = body.find(hull_of_first);
  ASSERT_NE(at, std::string::npos);
  body.replace(at, hull_of_first.size(), "self.cur_geom := value;");
  body.erase(body.rfind("END;") + 4);
  ASSERT_EQ(repotest::exec(conn(), W(body)), 0) << repotest::utf8(conn()->xerr.message);

  db_execute_ddlsql(conn(), u"DROP TABLE st_agg_one", 0, DB_EXEC_PLAIN);  // left by a failed run
  repotest::exec(conn(), u"CREATE TABLE st_agg_one (shape QEL.ST_GEOMETRY)");
  ASSERT_EQ(repotest::exec(conn(), W("INSERT INTO st_agg_one VALUES (" +
                                     value("POLYGON ((0 0, 4 0, 2 1, 4 4, 0 4, 0 0))") + ")")),
            0);
  auto hull_closes_the_notch = [&] {
    return answer(kRel +
                  "ST_Equals_f((SELECT QEL.st_aggr_convexhull(t.shape) FROM st_agg_one t), " +
                  value("POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))") + ")");
  };
  EXPECT_EQ(hull_closes_the_notch(), "0");
  EXPECT_EQ(setup::S_upgrade_aggregate_bodies(conn()), 0) << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(hull_closes_the_notch(), "1");
  repotest::exec(conn(), u"DROP TABLE st_agg_one");
}

// The aggregates' Merge, through the server aggregate's combine function
// called directly: two parts of a group (the first row, then the other
// two) merge into the answer of the whole group; a part without rows
// leaves the other; a part whose rows share nothing makes the
// intersection empty.
TEST_F(StOperators, AggregatesMergeTwoPartsOfAGroup) {
  ASSERT_EQ(db_stgeom_check_features(conn()), 0) << repotest::utf8(conn()->xerr.message);
  const std::string r1 = value("POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))"),
                    r2 = value("POLYGON ((2 0, 6 0, 6 4, 2 4, 2 0))"),
                    r3 = value("POLYGON ((3 -1, 8 -1, 8 2, 3 2, 3 -1))"),
                    far = value("POLYGON ((20 20, 21 20, 21 21, 20 21, 20 20))"),
                    notch = value("POLYGON ((0 0, 4 0, 2 1, 4 4, 0 4, 0 0))");
  // The state after the rows of a part ("NULL" for none), merged, ended.
  auto merged = [&](const std::string &fn, const std::vector<std::string> &a,
                    const std::vector<std::string> &b) {
    const std::string helper = "\"QEL\".\"" + fn + ".oci_aggr_";
    auto state = [&](const std::vector<std::string> &rows) {
      std::string s = "NULL";
      for (const std::string &r : rows) s = helper + "step\"(" + s + ", " + r + ")";
      return s;
    };
    return helper + "final\"(" + helper + "merge\"(" + state(a) + ", " + state(b) + "))";
  };
  const struct {
    const char *fn;
    std::vector<std::string> a, b;
    const char *want;
  } cases[] = {
      {"ST_AGGR_UNION",
       {r1},
       {r2, r3},
       "POLYGON ((0 0, 3 0, 3 -1, 8 -1, 8 2, 6 2, 6 4, 0 4, 0 0))"},
      {"ST_AGGR_INTERSECTION", {r1}, {r2, r3}, "POLYGON ((3 0, 4 0, 4 2, 3 2, 3 0))"},
      {"ST_AGGR_CONVEXHULL", {r1}, {r2, r3}, "POLYGON ((3 -1, 8 -1, 8 2, 6 4, 0 4, 0 0, 3 -1))"},
      {"ST_AGGR_UNION", {}, {r1}, "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))"},
      {"ST_AGGR_INTERSECTION", {r2}, {}, "POLYGON ((2 0, 6 0, 6 4, 2 4, 2 0))"},
      {"ST_AGGR_CONVEXHULL", {}, {r3}, "POLYGON ((3 -1, 8 -1, 8 2, 3 2, 3 -1))"},
      {"ST_AGGR_CONVEXHULL", {notch}, {}, "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))"},
      {"ST_AGGR_INTERSECTION", {r1, far}, {r2}, "POLYGON EMPTY"},
      {"ST_AGGR_INTERSECTION", {r2}, {r1, far}, "POLYGON EMPTY"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.a.size()) + " + " +
                 std::to_string(c.b.size()));
    const std::string made = merged(c.fn, c.a, c.b);
    if (std::string(c.want).find("EMPTY") != std::string::npos) {
      EXPECT_EQ(text_of(made), c.want) << repotest::utf8(conn()->xerr.message);
      continue;
    }
    EXPECT_EQ(answer(kRel + "ST_Equals_f(" + made + ", " + value(c.want) + ")"), "1")
        << text_of(made) << " " << repotest::utf8(conn()->xerr.message);
  }
}

// ST_Transform through the coordinate systems of the two references, and
// ST_Area in units of a projected and of a geographic reference.
TEST_F(StOperators, TransformAndAreaInUnitsFollowTheCoordinateSystems) {
  auto wkt = [](int code) {
    kro_coordsys cs = kro_factory_coordsys(code);
    char buf[4096] = "";
    EXPECT_EQ(kro_coordsys_to_string(cs, buf, sizeof buf), KRO_OK);
    kro_coordsys_del(cs);
    return std::string(buf);
  };
  const std::string geographic = wkt(4326), mercator = wkt(3857);
  const int32_t geo = st_srid(coordref(0, geographic.c_str()));
  KvrCoordRefRecord *m = coordref(0, mercator.c_str());
  KvrCoordRefSetXY(m, 0, 0, 1000);  // the map's north-east quarter
  const int32_t merc = st_srid(m);
  ASSERT_GT(geo, 0);
  ASSERT_GT(merc, 0);
  const std::string moved = kOps + "ST_Transform_f(" + value("LINESTRING (0 0, 10 0)", geo) + ", " +
                            std::to_string(merc) + ")";
  EXPECT_EQ(text_of(moved), "LINESTRING (0 0, 1113194.908 0)")
      << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(answer(kOps + "ST_Srid_f(" + moved + ")"), std::to_string(merc));
  EXPECT_EQ(text_of(kOps + "ST_Transform_f(" + moved + ", " + std::to_string(geo) + ")"),
            "LINESTRING (0 0, 10 0)");
  EXPECT_EQ(
      text_of(kOps + "ST_Transform_geotranid_f(" + moved + ", " + std::to_string(geo) + ", 0)"),
      "LINESTRING (0 0, 10 0)");
  EXPECT_EQ(text_of(kOps + "ST_Transform_f(NULL, " + std::to_string(geo) + ")"), "-");
  auto status = [&](const std::string &item) {
    return db_execute_ddlsql(conn(),
                             W("BEGIN IF " + item + " IS NULL THEN NULL; END IF; END;").c_str(), 0,
                             DB_EXEC_PLAIN);
  };
  EXPECT_EQ(status(kOps + "ST_Transform_f(" + value("POINT (0 95)", geo) + ", " +
                   std::to_string(merc) + ")"),
            20041)
      << "not a latitude";
  EXPECT_EQ(
      status(kOps + "ST_Transform_geotranid_f(" + moved + ", " + std::to_string(geo) + ", 1241)"),
      20041)
      << "a transformation between NAD27 and NAD83";

  const std::string km2 = value("POLYGON ((0 0, 2000 0, 2000 3000, 0 3000, 0 0))", merc);
  EXPECT_EQ(answer(kOps + "st_areaunits_f(" + km2 + ", 'kilometer')"), "6");
  EXPECT_EQ(answer(kOps + "st_areaunits_f(" + km2 + ", 'METRE')"), "6000000");
  EXPECT_EQ(answer(kOps + "st_areaunits_f(NULL, 'metre')"), "-");
  EXPECT_EQ(status(kOps + "st_areaunits_f(" + km2 + ", 'furlongs')"), 20041);
  // A geographic reference measures on its ellipsoid.
  EXPECT_EQ(answer("ROUND(" + kOps + "st_areaunits_f(" +
                   value("POLYGON ((0 0, 1 0, 1 1, 0 1, 0 0))", geo) + ", 'kilometer'), 3)"),
            "12308.778")
      << repotest::utf8(conn()->xerr.message);
}

// ST_Transform through a named geographic transformation: NAD27 to WGS 84
// by code 1173 lands where the projection library puts the point through
// it, code 1172 elsewhere, the same code brings it back, and a code that
// joins other datums is refused.
TEST_F(StOperators, TransformTakesANamedGeographicTransformation) {
  auto srid_of = [&](int code) {
    kro_coordsys cs = kro_factory_coordsys(code);
    char buf[4096] = "";
    EXPECT_EQ(kro_coordsys_to_string(cs, buf, sizeof buf), KRO_OK);
    kro_coordsys_del(cs);
    KvrCoordRefRecord *c = coordref(0, buf);
    KvrCoordRefSetXY(c, -400, -400, 1e6);
    return st_srid(c);
  };
  const int32_t nad27 = srid_of(4267), wgs = srid_of(4326);
  ASSERT_GT(nad27, 0);
  ASSERT_GT(wgs, 0);
  const std::string point = value("POINT (-99 40)", nad27);
  auto moved = [&](const std::string &shape, int32_t srid, int code) {
    return kOps + "ST_Transform_geotranid_f(" + shape + ", " + std::to_string(srid) + ", " +
           std::to_string(code) + ")";
  };
  auto xy = [&](const std::string &shape) {
    return answer("ROUND(" + kOps + "ST_X_f(" + shape + "), 6)") + " " +
           answer("ROUND(" + kOps + "ST_Y_f(" + shape + "), 6)");
  };
  auto library = [](int code) {
    kro_coordsys from = kro_factory_coordsys(4267), to = kro_factory_coordsys(4326);
    kro_transform t = kro_transform_create_by_code(from, to, code);
    double x = -99, y = 40;
    EXPECT_EQ(kro_transform_point(t, &x, &y), KRO_OK);
    kro_transform_del(t);
    kro_coordsys_del(from);
    kro_coordsys_del(to);
    auto number = [](double v) {  // as TO_CHAR writes a NUMBER of six decimals
      char buf[64];
      snprintf(buf, sizeof buf, "%.6f", v);
      std::string out = buf;
      while (out.back() == '0') out.pop_back();
      if (out.back() == '.') out.pop_back();
      return out;
    };
    return number(x) + " " + number(y);
  };
  const std::string by1173 = xy(moved(point, wgs, 1173)), by1172 = xy(moved(point, wgs, 1172));
  EXPECT_EQ(by1173, library(1173)) << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(by1172, library(1172));
  EXPECT_NE(by1173, by1172);
  EXPECT_EQ(answer(kOps + "ST_Srid_f(" + moved(point, wgs, 1173) + ")"), std::to_string(wgs));
  EXPECT_EQ(xy(moved(moved(point, wgs, 1173), nad27, 1173)), "-99 40");
  EXPECT_EQ(text_of(moved("NULL", wgs, 1173)), "-");
  EXPECT_EQ(
      db_execute_ddlsql(
          conn(),
          W("BEGIN IF " + moved(point, wgs, 1188) + " IS NULL THEN NULL; END IF; END;").c_str(), 0,
          DB_EXEC_PLAIN),
      20041)
      << "a transformation between NAD83 and WGS 84";
}

}  // namespace
