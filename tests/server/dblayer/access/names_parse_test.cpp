// Splitting table, column, aggregate and version names, comparing names,
// and the cuts that keep a long host name inside its outputs.
#include <gtest/gtest.h>

#include <string>

#include "conn_test_util.h"
#include "db_names.h"

namespace {

using conntest::make_conn;
using conntest::narrow;
using conntest::set;
using conntest::w;

struct Parts {
  SE_WCHAR database[8] = u"junk";
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = u"junk";
  SE_WCHAR table[DB_TABLE_NAME_UNITS] = u"junk";
  SE_WCHAR column[DB_COLUMN_NAME_UNITS] = u"junk";
  SE_WCHAR aggregate[DB_TABLE_NAME_UNITS] = u"junk";
};

TEST(NameParse, TableNames) {
  struct Case {
    const char16_t *name, *owner, *table;
  } cases[] = {
      {u"gis.parcels", u"GIS", u"PARCELS"},
      {u"parcels", u"SCOTT", u"PARCELS"},
      {u"\"My.Owner\".parcels", u"\"My.Owner\"", u"PARCELS"},
      {u"\"Odd\"\"Owner\".t", u"\"Odd\"\"Owner\"", u"T"},
      {u"a.b.c", u"A.B", u"C"},
      {u"O'Brien.t--x", u"O'BRIEN", u"T--X"},
  };
  auto conn = make_conn();
  set(conn->user_name, u"SCOTT");
  for (const Case &c : cases) {
    Parts p;
    DB_table_parse_name(conn.get(), c.name, p.database, p.owner, p.table);
    EXPECT_EQ(w(p.database), u"") << narrow(c.name);
    EXPECT_EQ(w(p.owner), c.owner) << narrow(c.name);
    EXPECT_EQ(w(p.table), c.table) << narrow(c.name);
  }
}

TEST(NameParse, ColumnNames) {
  struct Case {
    const char16_t *name, *owner, *table, *column;
  } cases[] = {
      {u"area", u"", u"", u"AREA"},
      {u"parcels.area", u"SCOTT", u"PARCELS", u"AREA"},
      {u"gis.parcels.area", u"GIS", u"PARCELS", u"AREA"},
      {u"\"Gis\".parcels.\"Area\"", u"\"Gis\"", u"PARCELS", u"\"AREA\""},
      {u"x.gis.parcels.area", u"X.GIS", u"PARCELS", u"AREA"},
  };
  auto conn = make_conn();
  set(conn->user_name, u"SCOTT");
  for (const Case &c : cases) {
    Parts p;
    DB_column_parse_name(conn.get(), c.name, p.database, p.owner, p.table, p.column);
    EXPECT_EQ(w(p.owner), c.owner) << narrow(c.name);
    EXPECT_EQ(w(p.table), c.table) << narrow(c.name);
    EXPECT_EQ(w(p.column), c.column) << narrow(c.name);
  }
  Parts p;
  DB_column_parse_name_no_user(conn.get(), u"parcels.area", p.database, p.owner, p.table, p.column);
  EXPECT_EQ(w(p.owner), u"");
  EXPECT_EQ(w(p.table), u"PARCELS");
}

TEST(NameParse, LongPartsAreCutToTheirOutputs) {
  auto conn = make_conn();
  std::u16string owner(50, u'o'), table(300, u't'), column(40, u'c');
  Parts p;
  ASSERT_EQ(db_parse_column_name(conn.get(), (owner + u"." + table + u"." + column).c_str(), u"D",
                                 nullptr, p.owner, p.table, p.column),
            0);
  EXPECT_EQ(w(p.owner), std::u16string(31, u'O'));
  EXPECT_EQ(w(p.table), std::u16string(159, u'T'));
  EXPECT_EQ(w(p.column), std::u16string(31, u'C'));
  Parts q;
  db_parse_table_name(conn.get(), (owner + u"." + table).c_str(), u"D", nullptr, q.owner, q.table);
  EXPECT_EQ(w(q.owner), std::u16string(31, u'O'));
  EXPECT_EQ(w(q.table), std::u16string(159, u'T'));
  std::u16string huge(5000, u'z');
  ASSERT_EQ(
      db_parse_column_name(conn.get(), huge.c_str(), u"D", nullptr, q.owner, q.table, q.column), 0);
  EXPECT_EQ(w(q.column), std::u16string(31, u'Z'));
}

TEST(NameParse, Aggregates) {
  struct Case {
    const char16_t *name, *owner, *table, *column, *aggregate;
  } cases[] = {
      {u"SUM(GIS.PARCELS.AREA)", u"GIS", u"PARCELS", u"AREA", u"SUM"},
      {u"max(parcels.area)", u"DEF", u"PARCELS", u"AREA", u"MAX"},
      {u"SUM(AREA)", u"", u"", u"SUM(AREA)", u""},
      {u"GIS.PARCELS.AREA", u"GIS", u"PARCELS", u"AREA", u""},
      {u"PARCELS.F(X)", u"DEF", u"PARCELS", u"F(X)", u""},
  };
  auto conn = make_conn();
  for (const Case &c : cases) {
    Parts p;
    db_parse_column_with_aggregate(conn.get(), c.name, u"DEF", nullptr, p.owner, p.table, p.column,
                                   p.aggregate);
    EXPECT_EQ(w(p.owner), c.owner) << narrow(c.name);
    EXPECT_EQ(w(p.table), c.table) << narrow(c.name);
    EXPECT_EQ(w(p.column), c.column) << narrow(c.name);
    EXPECT_EQ(w(p.aggregate), c.aggregate) << narrow(c.name);
  }
}

TEST(NameParse, VersionNames) {
  auto conn = make_conn();
  set(conn->user_name, u"SCOTT");
  struct Case {
    const char16_t *name, *owner, *version;
  } cases[] = {{u"gis.Draft", u"GIS", u"Draft"},
               {u"Draft", u"SCOTT", u"Draft"},
               {u"\"Gis\".My.Edit", u"\"Gis\".My", u"Edit"}};
  for (const Case &c : cases) {
    Parts p;
    SE_WCHAR version[64];
    DB_version_parse_name(conn.get(), c.name, p.owner, version);
    EXPECT_EQ(w(p.owner), c.owner) << narrow(c.name);
    EXPECT_EQ(w(version), c.version) << narrow(c.name);
  }
}

TEST(NameCompare, TablesAndColumns) {
  auto conn = make_conn();
  set(conn->user_name, u"SCOTT");
  EXPECT_EQ(db_equal_table_names(conn.get(), u"parcels", u"scott", u"PARCELS"), 1);
  EXPECT_EQ(db_equal_table_names(conn.get(), u"gis.parcels", u"SCOTT", u"PARCELS"), 0);
  struct Case {
    const char16_t *name, *owner, *table, *column;
    int expected;
  } cases[] = {
      {u"area", u"GIS", u"PARCELS", u"AREA", 1},
      {u"area", u"GIS", u"PARCELS", u"area", 0},
      {u"gis.parcels.area", u"GIS", u"PARCELS", u"AREA", 1},
      {u"gis.parcels.area", u"gis", u"PARCELS", u"AREA", 0},
      {u"\"Gis\".parcels.area", u"\"GIS\"", u"PARCELS", u"AREA", 1},
      {u"parcels.area", u"DEF", u"PARCELS", u"AREA", 1},
      {u"roads.area", u"DEF", u"PARCELS", u"AREA", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(
        db_equal_column_names(conn.get(), c.name, u"DEF", nullptr, c.owner, c.table, c.column),
        c.expected)
        << narrow(c.name) << " vs " << narrow(c.owner);
}

}  // namespace
