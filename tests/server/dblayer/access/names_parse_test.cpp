// Splitting table, column, aggregate and version names, comparing names,
// and the cuts that keep a long host name inside its outputs.
#include <gtest/gtest.h>

#include <string>

#include "conn_test_util.h"
#include "db_access.h"

namespace {

using conntest::make_conn;
using conntest::narrow;
using conntest::set;
using conntest::w;

// Output buffers for one parse. They start as "junk", so a parser that leaves an output unwritten
// fails the comparison, where a zeroed buffer would pass for an empty result.
struct Parts {
  SE_WCHAR database[8] = u"junk";
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = u"junk";
  SE_WCHAR table[DB_TABLE_NAME_UNITS] = u"junk";
  SE_WCHAR column[DB_COLUMN_NAME_UNITS] = u"junk";
  SE_WCHAR aggregate[DB_TABLE_NAME_UNITS] = u"junk";
};

TEST(NameParse, TableNames) {
  // Plain parts are folded to upper case and quoted parts keep their case and quotes. The split
  // falls at the last dot outside quotes, so a.b.c gives owner A.B and table C, while
  // "My.Owner".parcels is not cut inside the owner. A doubled quote does not end a quoted part. A
  // name without owner takes the connection's user, SCOTT.
  struct Case {
    const char16_t *name, *owner, *table;
  } cases[] = {
      {u"gis.parcels", u"GIS", u"PARCELS"},
      {u"parcels", u"SCOTT", u"PARCELS"},
      {u"\"My.Owner\".parcels", u"\"My.Owner\"", u"PARCELS"},
      {u"\"Odd\"\"Owner\".t", u"\"Odd\"\"Owner\"", u"T"},
      {u"a.b.c", u"A.B", u"C"},
      {u"O'Brien.t--x", u"O'BRIEN", u"T--X"},
      {u"gis.\"Gsq\"", u"GIS", u"\"Gsq\""},
      {u"\"Gx q\"", u"SCOTT", u"\"Gx q\""},
      {u"\"Gis\".\"Gsq.x\"", u"\"Gis\"", u"\"Gsq.x\""},
  };
  auto conn = make_conn();
  set(conn->user_name, u"SCOTT");
  for (const Case &c : cases) {
    Parts p;
    DB_table_parse_name(conn.get(), c.name, p.database, p.owner, p.table);
    // The database output must be emptied for every form, even where the name has more parts than
    // owner and table.
    EXPECT_EQ(w(p.database), u"") << narrow(c.name);
    EXPECT_EQ(w(p.owner), c.owner) << narrow(c.name);
    EXPECT_EQ(w(p.table), c.table) << narrow(c.name);
  }
}

TEST(NameParse, ColumnNames) {
  // The number of parts decides what is filled: area alone leaves owner and table empty,
  // parcels.area takes owner SCOTT from the connection, and x.gis.parcels.area puts all that
  // precedes the table into the owner. A quoted column is folded inside its quotes, "Area" to
  // "AREA", while the quoted owner "Gis" keeps its case.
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
  // The variant without user leaves the owner empty where the call above fills in SCOTT for the
  // same name.
  DB_column_parse_name_no_user(conn.get(), u"parcels.area", p.database, p.owner, p.table, p.column);
  EXPECT_EQ(w(p.owner), u"");
  EXPECT_EQ(w(p.table), u"PARCELS");
}

// A part that is no whole Oracle identifier (over 30 bytes, or a quote left
// open) is refused with every output empty: a cut name would name another
// object, or leave the quote open in the SQL it reaches.
TEST(NameParse, LongOrOpenPartsAreRefused) {
  auto conn = make_conn();
  // Each part sits exactly on the 30-byte limit, so the first case fails if the check is off by
  // one.
  const std::u16string o30(30, u'o'), t30(30, u't'), c30(30, u'c');
  const std::u16string euro10(10, u'\u20AC'), euro11(11, u'\u20AC');  // 30 and 33 bytes
  const std::u16string quoted_huge = u"\"" + std::u16string(10000, u'A') + u"\"";
  // Ten euro signs pass and eleven do not, though both are far below 30 characters, so the limit
  // has to be measured in encoded bytes. One bad part empties all three outputs, including parts
  // that were valid by themselves. Null expectations mean that only the status is compared.
  const struct {
    const char *name;
    std::u16string column_name;
    int status;
    const char16_t *owner, *table, *column;
  } cases[] = {
      {"all parts at 30 bytes", o30 + u"." + t30 + u"." + c30, 0, nullptr, nullptr, nullptr},
      {"owner of 50", std::u16string(50, u'o') + u".t.c", -66, u"", u"", u""},
      {"table of 300", u"o." + std::u16string(300, u't') + u".c", -66, u"", u"", u""},
      {"column of 40", u"o.t." + std::u16string(40, u'c'), -66, u"", u"", u""},
      {"bare column of 5000", std::u16string(5000, u'z'), -66, u"", u"", u""},
      {"quoted table of 10000", u"o." + quoted_huge + u".c", -66, u"", u"", u""},
      {"open quote", u"o.\"Open.c", -66, u"", u"", u""},
      {"ten three-byte characters", u"o.t." + euro10, 0, u"O", u"T", euro10.c_str()},
      {"eleven three-byte characters", u"o.t." + euro11, -66, u"", u"", u""},
  };
  for (const auto &c : cases) {
    Parts p;
    // The default owner D must not show up in a refused result: the bare column of 5000 has no
    // owner of its own and still expects an empty one.
    EXPECT_EQ(db_parse_column_name(conn.get(), c.column_name.c_str(), u"D", nullptr, p.owner,
                                   p.table, p.column),
              c.status)
        << c.name;
    if (c.owner) {
      EXPECT_EQ(w(p.owner), c.owner) << c.name;
      EXPECT_EQ(w(p.table), c.table) << c.name;
      EXPECT_EQ(w(p.column), c.column) << c.name;
    }
  }
  // Only the outputs are compared here, so a refusal shows as two empty names. The last two cases
  // have no owner part and therefore also check that the default D is not left behind.
  const struct {
    const char *name;
    std::u16string table_name;
    const char16_t *owner, *table;
  } tables[] = {
      {"owner and table at 30 bytes", o30 + u"." + t30, u"OOOOOOOOOOOOOOOOOOOOOOOOOOOOOO",
       u"TTTTTTTTTTTTTTTTTTTTTTTTTTTTTT"},
      {"owner of 50", std::u16string(50, u'o') + u".t", u"", u""},
      {"table of 300", u"o." + std::u16string(300, u't'), u"", u""},
      {"quoted table of 10000", quoted_huge, u"", u""},
      {"open quote", u"\"AAA", u"", u""},
  };
  for (const auto &t : tables) {
    // Fresh buffers for each name keep an empty result of the previous case from hiding an output
    // that was not written.
    Parts q;
    db_parse_table_name(conn.get(), t.table_name.c_str(), u"D", nullptr, q.owner, q.table);
    EXPECT_EQ(w(q.owner), t.owner) << t.name;
    EXPECT_EQ(w(q.table), t.table) << t.name;
  }
}

TEST(NameParse, Aggregates) {
  // An aggregate is split off only when the text inside its parentheses is a qualified column.
  // SUM(GIS.PARCELS.AREA) gives SUM and three parts, but SUM(AREA) stays whole as the column. In
  // PARCELS.F(X) the dot comes before the parenthesis, so F(X) is the column of PARCELS and there
  // is no aggregate.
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
    // The default owner is passed in as DEF, so it applies without a user name on the connection,
    // and only where a table was given without an owner.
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
  // The version follows the last dot and keeps its case, unlike the owner, which is folded:
  // gis.Draft gives GIS and Draft. An owner that begins with a quoted part is left as written, so
  // My keeps its case in "Gis".My.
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

// The version part is copied only when it fits the host's version name;
// a longer one leaves both outputs empty instead of writing past them.
TEST(NameParse, VersionNamesBeyondTheLimitAreRefused) {
  auto conn = make_conn();
  const std::u16string v64(64, u'v');
  // A version of 64 units is the longest form accepted here. An owner of 40 empties the version
  // too, although v alone would fit, so a caller never gets half of a refused name.
  const struct {
    const char *name;
    std::u16string version_name;
    const char16_t *owner;
    std::u16string version;
  } cases[] = {
      {"64 units", u"GIS." + v64, u"GIS", v64},
      {"200 units", u"GIS." + std::u16string(200, u'v'), u"", u""},
      {"200 units without owner", std::u16string(200, u'v'), u"", u""},
      {"owner of 40", std::u16string(40, u'o') + u".v", u"", u""},
  };
  for (const auto &c : cases) {
    Parts p;
    // This buffer is not initialised, so the empty result of a refusal has to be written by the
    // call itself.
    SE_WCHAR version[DB_VERSION_NAME_UNITS];
    DB_version_parse_name(conn.get(), c.version_name.c_str(), p.owner, version);
    EXPECT_EQ(w(p.owner), c.owner) << c.name;
    EXPECT_EQ(w(version), c.version) << c.name;
  }
}

TEST(NameCompare, TablesAndColumns) {
  auto conn = make_conn();
  set(conn->user_name, u"SCOTT");
  // A quoted part is its stored name, quotes off and case kept; plain
  // parts on both sides compare ignoring case.
  const struct {
    const char16_t *name, *owner, *table;
    int expected;
  } tables[] = {
      {u"parcels", u"scott", u"PARCELS", 1},   {u"gis.parcels", u"SCOTT", u"PARCELS", 0},
      {u"\"Gsq\"", u"SCOTT", u"Gsq", 1},       {u"\"Gsq\"", u"SCOTT", u"GSQ", 0},
      {u"gsq", u"SCOTT", u"\"Gsq\"", 0},       {u"\"GSQ\"", u"SCOTT", u"GSQ", 1},
      {u"\"Gx q\"", u"SCOTT", u"\"Gx q\"", 1}, {u"\"Gis\".t", u"GIS", u"T", 0},
      {u"\"Gis\".t", u"Gis", u"T", 1},
  };
  for (const auto &t : tables)
    EXPECT_EQ(db_equal_table_names(conn.get(), t.name, t.owner, t.table), t.expected)
        << narrow(t.name) << " vs " << narrow(t.owner) << "." << narrow(t.table);
  // A bare column is compared by column alone, whatever the owner and table. The name being tested
  // is folded first but the plain owner and column it is held against are not, so area matches
  // AREA and not area, and gis matches GIS and not gis. Quoted owners match here even when their
  // case differs. parcels.area takes the default owner DEF.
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
