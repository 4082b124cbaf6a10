// The describe cache against the real server: selects that differ only in
// their where clause (or in the case of their items) share one entry, a
// different select list or a tiling query gets its own; purging a table
// clears the slot of every join it takes part in; a failed describe leaves
// no entry; the slot array grows by 200 only once every cleared slot is
// taken again, the lowest first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_layers.h"
#include "db_registry.h"
#include "layers_internal.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// A select as the cache sees it, with storage for its texts.
struct Select {
  // q holds raw pointers into these strings and vectors. Build a Select in place and keep it alive
  // through the scan; a copy's q would still point into the storage of the Select it was copied
  // from.
  std::vector<std::u16string> table_text, item_text;
  std::vector<const SE_WCHAR *> tables, items;
  std::u16string where;
  DB_DescribeQuery q{};
  Select(std::vector<std::u16string> t, std::vector<std::u16string> i, std::u16string w = u"",
         int32_t tiling = 0)
      : table_text(std::move(t)), item_text(std::move(i)), where(std::move(w)) {
    // The pointers are taken from the members after the move, not from the parameters, whose short
    // strings would have had their characters elsewhere.
    for (auto &s : table_text) tables.push_back(reinterpret_cast<const SE_WCHAR *>(s.c_str()));
    for (auto &s : item_text) items.push_back(reinterpret_cast<const SE_WCHAR *>(s.c_str()));
    q.table_count = static_cast<int32_t>(tables.size());
    q.tables = tables.data();
    q.item_count = static_cast<int32_t>(items.size());
    q.items = items.data();
    q.where_clause = reinterpret_cast<const SE_WCHAR *>(where.c_str());
    q.tiling = tiling;
  }
};

class DescribeCache : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    // The server stores unquoted names in upper case, which is why the selects below ask for T1
    // and ID.
    exec(conn(), u"CREATE TABLE t1 (id INTEGER, name VARCHAR2(20), note VARCHAR2(40))");
    exec(conn(), u"CREATE TABLE t2 (id INTEGER, code VARCHAR2(8))");
  }
  DB_DescribeCache *cache() { return &conn()->describe_cache; }
  // ids needs one registration id for each table of the select, in the same order: just its
  // pointer is passed, and the length comes from q.table_count.
  int scan(const std::vector<int32_t> &ids, const Select &s, DB_DescribeListRecord **e,
           int32_t flags = 0) {
    return db_describe_cache_scan(cache(), ids.data(), &s.q, flags, e);
  }
  // The slot whose registration id is id, or null.
  DB_DescribeCacheSlot *slot_of(int32_t id) {
    // used_count also covers cleared slots, which no longer carry the id they had. The result
    // points into the slot array, so fetch it again after a scan that may grow the array.
    for (int32_t i = 0; i < cache()->used_count; i++)
      if (cache()->slots[i].reg_id == id) return &cache()->slots[i];
    return nullptr;
  }
};

TEST_F(DescribeCache, WhereClauseIsNoPartOfTheKey) {
  DB_DescribeListRecord *first = nullptr, *e = nullptr;
  ASSERT_EQ(scan({1}, Select({u"T1"}, {u"ID", u"NAME"}, u"ID > 3"), &first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->def_count, 2);
  // cached is 0 on an entry just described and turns 1 once a later scan finds it, as the shared
  // cases below check on this same record.
  EXPECT_EQ(first->cached, 0);
  EXPECT_EQ(cache()->tables_cached, 1);

  struct Case {
    Select select;
    int32_t flags;
    bool shared;
  } const cases[] = {
      {Select({u"T1"}, {u"ID", u"NAME"}, u"NAME = 'x'"), 0, true},
      {Select({u"T1"}, {u"ID", u"NAME"}), 0, true},
      {Select({u"t1"}, {u"id", u"name"}, u"ID < 0"), 0, true},
      {Select({u"T1"}, {u"ID", u"NOTE"}, u"ID > 3"), 0, false},
      {Select({u"T1"}, {u"ID"}, u"ID > 3"), 0, false},
      {Select({u"T1"}, {u"ID", u"NAME"}, u"ID > 3", 1), 0, false},
      {Select({u"T1"}, {u"ID", u"NAME"}, u"ID > 3"), DB_DESC_LOOKUP_STATE_ID, false},
  };
  // Three cases are shared and four are not, so the test ends with hits at 3 and, counting the
  // first select, five entries in the slot.
  int32_t hits = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.select.where.begin(), c.select.where.end()));
    int32_t before = cache()->tables_cached;
    ASSERT_EQ(scan({1}, c.select, &e, c.flags), 0);
    if (c.shared) {
      hits++;
      EXPECT_EQ(e, first);
      EXPECT_EQ(e->cached, 1);
      EXPECT_EQ(cache()->tables_cached, before);
    } else {
      EXPECT_NE(e, first);
      EXPECT_EQ(cache()->tables_cached, before + 1);
    }
  }
  // Every select of table 1 lives in its one slot.
  ASSERT_NE(slot_of(1), nullptr);
  // The first scan described its select and is no hit; the slot counts just the three shared
  // lookups.
  EXPECT_EQ(slot_of(1)->hits, hits);
  EXPECT_EQ(slot_of(1)->selects, cache()->tables_cached);
  EXPECT_EQ(cache()->used_count, 1);
}

TEST_F(DescribeCache, PurgingAJoinedTableClearsItsSlot) {
  DB_DescribeListRecord *single = nullptr, *join = nullptr, *other = nullptr, *e = nullptr;
  // The join is filed under the id of its first table. Slot 1 therefore holds two selects, the
  // single one and the join, while slot 2 holds the select of T2 alone.
  ASSERT_EQ(scan({1}, Select({u"T1"}, {u"ID"}), &single), 0);
  ASSERT_EQ(scan({1, 2}, Select({u"T1", u"T2"}, {u"T1.ID", u"T2.CODE"}), &join), 0);
  ASSERT_EQ(scan({2}, Select({u"T2"}, {u"CODE"}), &other), 0);
  EXPECT_EQ(join->table_count, 2);
  EXPECT_EQ(join->def_count, 2);
  EXPECT_EQ(cache()->joins_cached, 1);
  ASSERT_NE(slot_of(1), nullptr);
  EXPECT_EQ(slot_of(1)->selects, 2);

  // An id that no slot holds changes nothing.
  db_describe_cache_remove_reg_id(cache(), 77);
  EXPECT_EQ(slot_of(1)->selects, 2);

  // Table 2 is only the join's second table: table 1's slot goes whole,
  // its single-table select with it; table 2's own slot goes too.
  db_describe_cache_remove_reg_id(cache(), 2);
  EXPECT_EQ(slot_of(1), nullptr);
  EXPECT_EQ(slot_of(2), nullptr);
  // Clearing a slot does not lower used_count: both slots are empty here, yet the count stays 2
  // and the walk in slot_of still passes over them.
  EXPECT_EQ(cache()->used_count, 2);

  // The next lookup describes again, into the lowest free slot.
  ASSERT_EQ(scan({1}, Select({u"T1"}, {u"ID"}), &e), 0);
  // The select is the same as the first one of this test, so cached 0 proves that the purge really
  // dropped the old entry.
  EXPECT_EQ(e->cached, 0);
  EXPECT_EQ(&cache()->slots[0], slot_of(1));
}

TEST_F(DescribeCache, FailedDescribeLeavesNoEntry) {
  DB_DescribeListRecord *e = nullptr;
  // The last case names a real table and a real column, so its registration id of 0 is the sole
  // reason left for the refusal.
  struct Case {
    Select select;
    std::vector<int32_t> ids;
  } const cases[] = {
      {Select({u"NO_SUCH_TABLE"}, {u"ID"}), {5}},
      {Select({u"T1"}, {u"NO_SUCH_COLUMN"}), {1}},
      {Select({u"T1\"; DROP TABLE T2 --"}, {u"ID"}), {6}},
      {Select({u"T1"}, {u"ID FROM T2 --"}), {1}},
      {Select({u"T1", u"NO_SUCH_TABLE"}, {u"T1.ID"}), {1, 9}},
      {Select({u"T2"}, {u"ID"}), {0}},
  };
  // One good entry goes in first, so the checks after the loop can tell an untouched cache from an
  // emptied one. It also leaves e set, and the first failing scan must reset it to null.
  ASSERT_EQ(scan({1}, Select({u"T1"}, {u"NAME"}), &e), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.select.table_text[0].begin(), c.select.table_text[0].end()));
    EXPECT_NE(scan(c.ids, c.select, &e), 0);
    EXPECT_EQ(e, nullptr);
  }
  EXPECT_EQ(cache()->tables_cached, 1);
  ASSERT_NE(slot_of(1), nullptr);
  EXPECT_EQ(slot_of(1)->selects, 1);
  // The slot's entries form a list from head; a null next means that the failed column select of
  // table 1 was not left linked behind the good one.
  EXPECT_EQ(slot_of(1)->head->next, nullptr);
  EXPECT_EQ(slot_of(5), nullptr);
  // The count can be read just if t2 still exists, so the DROP text inside one of the table names
  // was not run.
  EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM t2"), "0");
}

TEST_F(DescribeCache, GrowsOnlyOnceClearedSlotsAreTakenAgain) {
  Select s({u"T1"}, {u"ID"});
  DB_DescribeListRecord *e = nullptr;
  // The same select of T1 is scanned under 200 ids and fills 200 slots: the registration id picks
  // the slot, not the table name.
  for (int32_t id = 1; id <= 200; id++) ASSERT_EQ(scan({id}, s, &e), 0) << id;
  EXPECT_EQ(cache()->entry_count, 200);
  EXPECT_EQ(cache()->used_count, 200);

  // Ids were added in order from 1, so id n sits at index n - 1: these two calls free indexes 39
  // and 6.
  db_describe_cache_remove_reg_id(cache(), 40);
  db_describe_cache_remove_reg_id(cache(), 7);
  ASSERT_EQ(scan({301}, s, &e), 0);
  EXPECT_EQ(cache()->slots[6].reg_id, 301);
  ASSERT_EQ(scan({302}, s, &e), 0);
  EXPECT_EQ(cache()->slots[39].reg_id, 302);
  // Both new ids went into cleared slots, so the array is still at its first size although 202 ids
  // have been added in all.
  EXPECT_EQ(cache()->entry_count, 200);

  // No cleared slot is left, so this id makes the array grow from 200 to 400 and lands at index
  // 200, the first one past the old end.
  ASSERT_EQ(scan({303}, s, &e), 0);
  EXPECT_EQ(cache()->entry_count, 400);
  EXPECT_EQ(cache()->used_count, 201);
  EXPECT_EQ(cache()->slots[200].reg_id, 303);
  // Entries kept before the growth are still found.
  DB_DescribeListRecord *again = nullptr;
  ASSERT_EQ(scan({150}, s, &again), 0);
  EXPECT_EQ(again->cached, 1);
}

// The host's registered columns of ROADS (OBJECTID kept by the server,
// NAME, SHAPE, OTHER_ID a second row-id column) and STREETS (SID, SNAME),
// owned by the user the host context names; any other table has none.
SE_RegisteredColumnRecord S_col(const std::u16string &owner, const char16_t *table,
                                const char16_t *name, int32_t type, int32_t flags) {
  // The record starts zeroed and the names are copied without a terminator, so the zeroes after
  // them end the strings.
  SE_RegisteredColumnRecord c{};
  std::u16string n = name, t = table;
  std::copy(n.begin(), n.end(), c.column_name);
  std::copy(owner.begin(), owner.end(), c.owner);
  std::copy(t.begin(), t.end(), c.table_name);
  c.qel_type = type;
  c.column_size = type == DB_COLTYPE_STRING ? 20 : 10;
  c.object_flags = flags;
  return c;
}
// The callback hands out a pointer into this vector and refills it on the next call. A caller can
// use the columns of one table just until it asks for those of another, and must not free them.
std::vector<SE_RegisteredColumnRecord> g_columns;
int S_registered_columns(void *context, const SE_WCHAR *table, void **defs, int16_t *count) {
  const std::u16string &owner = *static_cast<const std::u16string *>(context);
  std::u16string name = table;
  // The table may come with its owner in front: OWNER.ROADS becomes ROADS. rfind with position 0
  // matches at the start of the name alone, so an owner's name further in is left as it is.
  if (name.rfind(owner + u".", 0) == 0) name = name.substr(owner.size() + 1);
  g_columns.clear();
  if (name == u"ROADS") {
    g_columns = {
        S_col(owner, u"ROADS", u"OBJECTID", DB_COLTYPE_INT32,
              DB_REGCOL_ROWID | DB_REGCOL_SERVER_IDS),
        S_col(owner, u"ROADS", u"NAME", DB_COLTYPE_STRING, DB_REGCOL_NULLABLE),
        S_col(owner, u"ROADS", u"SHAPE", DB_COLTYPE_SHAPE, DB_REGCOL_NULLABLE),
        S_col(owner, u"ROADS", u"OTHER_ID", DB_COLTYPE_INT32, DB_REGCOL_ROWID),
    };
  } else if (name == u"PARKS") {
    g_columns = {
        S_col(owner, u"PARKS", u"PID", DB_COLTYPE_INT32, DB_REGCOL_ROWID | DB_REGCOL_SERVER_IDS),
        S_col(owner, u"PARKS", u"PNAME", DB_COLTYPE_STRING, DB_REGCOL_NULLABLE)};
  } else if (name == u"STREETS") {
    g_columns = {S_col(owner, u"STREETS", u"SID", DB_COLTYPE_INT32, DB_REGCOL_ROWID),
                 S_col(owner, u"STREETS", u"SNAME", DB_COLTYPE_STRING, DB_REGCOL_NULLABLE)};
  } else {
    // A table without registered columns is refused with defs and count left unset. The scan
    // passes the refusal on, which UnlistedItemsGoToTheDatabase checks with T1.
    return -220;
  }
  *defs = g_columns.data();
  *count = static_cast<int16_t>(g_columns.size());
  return 0;
}
int S_registration(void *context, const SE_WCHAR *table, SE_Registration *reg) {
  const std::u16string &owner = *static_cast<const std::u16string *>(context);
  std::u16string name = table;
  if (name.rfind(owner + u".", 0) == 0) name = name.substr(owner.size() + 1);
  *reg = SE_Registration{};
  // These ids must agree with the ones the tests pass to scan: 9 for ROADS, 10 for STREETS, 11 for
  // PARKS. A table outside this list gets 0, which the return below turns into a refusal.
  reg->registration_id = name == u"ROADS" ? 9 : name == u"STREETS" ? 10 : name == u"PARKS" ? 11 : 0;
  reg->object_flags = name == u"STREETS" ? 0 : DB_REG_HAS_LAYER;
  // PARKS alone names its row-id column in the registration itself; for ROADS and STREETS the row
  // id shows just in the flags of their columns.
  if (name == u"PARKS") {
    std::u16string pid = u"PID";
    std::copy(pid.begin(), pid.end(), reg->rowid_column);
    reg->object_flags |= DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM;
  }
  return reg->registration_id ? 0 : -220;
}

class DescribeRoutes : public DescribeCache {
 protected:
  void SetUp() override {
    DescribeCache::SetUp();
    if (IsSkipped()) return;
    // The callbacks receive the address of this string as their context, so it is a member: it has
    // to outlive every scan of the test.
    owner_ = owner();
    conn()->host_block.host_context = &owner_;
    conn()->host_block.host_column_defs_cb = S_registered_columns;
    conn()->host_block.host_registration_cb = S_registration;
  }
  std::u16string owner_;
  std::string names(const DB_DescribeListRecord *e) {
    std::string out;
    for (int32_t i = 0; i < e->def_count; i++) out += (i ? "," : "") + utf8(e->column_defs[i].name);
    return out;
  }
};

TEST_F(DescribeRoutes, RegisteredColumnsDescribeWithoutTheDatabase) {
  struct Case {
    const char *what;
    std::vector<std::u16string> items;
    const char *defs;
    // Other flags may be set as well; the check masks the entry's flags with these before it
    // compares.
    int32_t flags;  // expected among the entry's flags
    // With several row-id columns the last one counts. The lone star lists OBJECTID at 0 and
    // OTHER_ID at 3, so 3 is expected along with the mark for many row ids.
    int32_t rowid;  // row-id position
    int32_t shape;  // shape position
  } const cases[] = {
      {"lone star",
       {u"*"},
       "OBJECTID,NAME,SHAPE,OTHER_ID",
       DB_DESC_STAR_EXPANDED | DB_DESC_HAS_ROWID | DB_DESC_MANY_ROWIDS,
       3,
       2},
      {"qualified star among items",
       {u"NAME", u"ROADS.*"},
       "NAME,OBJECTID,NAME,SHAPE,OTHER_ID",
       DB_DESC_HAS_ROWID,
       4,
       3},
      {"shape attribute",
       {u"OBJECTID", u"SHAPE.AREA"},
       "OBJECTID,AREA",
       DB_DESC_HAS_ROWID | DB_DESC_FEATURE_TABLE_JOINED,
       0,
       -1},
      {"row-id pseudo-column",
       {u"SE_ROW_ID", u"name", u"NAME"},
       "SE_ROW_ID,NAME,NAME",
       DB_DESC_DUPLICATE_NAMES,
       -1,
       -1},
  };
  for (const Case &c : cases) {
    DB_DescribeListRecord *e = nullptr;
    ASSERT_EQ(scan({9}, Select({u"ROADS"}, c.items), &e), 0) << c.what;
    EXPECT_EQ(names(e), c.defs) << c.what;
    // column_count is the number of items as written, not as expanded: a lone star counts 1 while
    // names() lists four definitions.
    EXPECT_EQ(e->column_count, static_cast<int32_t>(c.items.size())) << c.what;
    EXPECT_EQ(e->flags & c.flags, c.flags) << c.what;
    EXPECT_EQ(e->rowid_position, c.rowid) << c.what;
    EXPECT_EQ(e->shape_position, c.shape) << c.what;
    // Purging the id lets the next case start without entries from this one.
    db_describe_cache_remove_reg_id(cache(), 9);
  }
  // This test creates no roads table, so the database could not have described these selects
  // anyway.
  EXPECT_EQ(conn()->describe_count, 0);  // nothing was described by the database
}

// A select with a by-clause is described with it: a GROUP BY select of an
// aggregate by the database, a join in ORDER BY from the registered
// columns; a by-clause that is no single clause is not described.
TEST_F(DescribeRoutes, SelectsAreDescribedWithTheirByClause) {
  exec(conn(), u"CREATE TABLE roads (objectid INTEGER, name VARCHAR2(20), other_id INTEGER)");
  exec(conn(), u"CREATE TABLE streets (sid INTEGER, sname VARCHAR2(20))");
  const struct {
    const char *what;
    std::vector<std::u16string> tables, items;
    // The second clause has extra blanks and a lower-case keyword on purpose, and must still be
    // read as ORDER BY.
    const char16_t *by;
    bool described;
  } cases[] = {
      {"aggregate by group",
       {u"ROADS"},
       {u"NAME", u"COUNT(ROADS.OBJECTID)"},
       u"GROUP BY NAME",
       true},
      {"join in order",
       {u"ROADS", u"STREETS"},
       {u"ROADS.NAME", u"STREETS.SNAME"},
       u"  order  by STREETS.SNAME DESC",
       true},
      {"no single clause",
       {u"ROADS"},
       {u"NAME", u"COUNT(ROADS.OBJECTID)"},
       u"GROUP BY NAME UNION SELECT 'x', 1 FROM dual",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Select select(c.tables, c.items);
    // The constructor leaves the by-clause unset, so it is filled in here. It points at a literal
    // and needs no storage in the Select.
    select.q.by_clause = c.by;
    DB_DescribeListRecord *e = nullptr;
    int rc = scan(c.tables.size() == 1 ? std::vector<int32_t>{9} : std::vector<int32_t>{9, 10},
                  select, &e);
    EXPECT_EQ(rc == 0, c.described) << rc << " " << utf8(conn()->xerr.message);
    if (rc == 0) {
      EXPECT_EQ(e->def_count, 2);
    }
    // The first and last cases have the same table and items and differ in the by-clause alone, so
    // the entry of the first is gone before the last is tried. Id 9 comes first in the join too,
    // so this purges that entry as well.
    db_describe_cache_remove_reg_id(cache(), 9);
  }
}

TEST_F(DescribeRoutes, UnlistedItemsGoToTheDatabase) {
  DB_DescribeListRecord *e = nullptr;
  // The host's refusal of a table's columns is the lookup's status.
  EXPECT_EQ(scan({1}, Select({u"T1"}, {u"ID", u"NAME"}), &e), SE_REGISTRATION_NOEXIST);
  // A column the registry does not list: the database describes the select.
  exec(conn(), u"CREATE TABLE roads (objectid INTEGER, name VARCHAR2(20), note VARCHAR2(5))");
  // The count is taken after the refused T1 lookup, so the later comparison covers the select of
  // ROADS alone. NOTE is in the table but not in the host's list, which is what sends that select
  // to the database.
  int32_t described = conn()->describe_count;
  ASSERT_EQ(scan({9}, Select({u"ROADS"}, {u"NAME", u"NOTE", u"OBJECTID"}), &e), 0);
  EXPECT_EQ(names(e), "NAME,NOTE,OBJECTID");
  EXPECT_EQ(e->shape_position, -1);
  EXPECT_GT(conn()->describe_count, described);
  // The registered row-id column is marked in the database's description.
  EXPECT_EQ(e->rowid_position, 2);
  EXPECT_EQ(e->column_defs[2].row_id_type, DB_ROWID_USER);
  EXPECT_EQ(e->flags & DB_DESC_HAS_ROWID, DB_DESC_HAS_ROWID);
}

// The where clause itself is not compared, but whether it uses a shape attribute is. The two
// clauses with shape.area and SHAPE.LEN share the marked entry, whatever the case or the
// attribute, while a plain clause and no clause share the other.
TEST_F(DescribeRoutes, FeatureAttributeMarkIsPartOfTheHit) {
  DB_DescribeListRecord *plain = nullptr, *marked = nullptr, *e = nullptr;
  ASSERT_EQ(scan({9}, Select({u"ROADS"}, {u"NAME"}, u"NAME = 'x'"), &plain), 0);
  EXPECT_EQ(plain->flags & DB_DESC_FEATURE_ATTRS, 0);
  ASSERT_EQ(scan({9}, Select({u"ROADS"}, {u"NAME"}, u"shape.area > 10"), &marked), 0);
  EXPECT_NE(marked, plain);
  EXPECT_EQ(marked->flags & DB_DESC_FEATURE_ATTRS, DB_DESC_FEATURE_ATTRS);
  ASSERT_EQ(scan({9}, Select({u"ROADS"}, {u"NAME"}, u"SHAPE.LEN < 3"), &e), 0);
  EXPECT_EQ(e, marked);
  ASSERT_EQ(scan({9}, Select({u"ROADS"}, {u"NAME"}), &e), 0);
  EXPECT_EQ(e, plain);
}

TEST_F(DescribeRoutes, JoinsFromTheRegisteredColumnsOfEachTable) {
  exec(conn(), u"CREATE TABLE roads (objectid INTEGER, name VARCHAR2(20), other_id INTEGER)");
  exec(conn(), u"CREATE TABLE streets (sid INTEGER, sname VARCHAR2(20))");
  struct Case {
    const char *what;
    std::vector<std::u16string> items;
    const char *defs;
    // Here -1 means that the position is not checked, not that a row id must be missing. In the
    // first case STREETS.SID, the third item, is the row id, hence 2.
    int32_t rowid;
    int32_t describes;  // statements the database described
  } const cases[] = {
      {"qualified items",
       {u"ROADS.NAME", u"STREETS.SNAME", u"STREETS.SID"},
       "NAME,SNAME,SID",
       2,
       1},
      {"an unqualified item goes to the database", {u"ROADS.NAME", u"SNAME"}, "NAME,SNAME", -1, 1},
      {"an aggregate goes to the database", {u"MAX(ROADS.NAME)", u"MIN(STREETS.SID)"}, "", -1, 1},
  };
  for (const Case &c : cases) {
    DB_DescribeListRecord *e = nullptr;
    int32_t before = conn()->describe_count;
    ASSERT_EQ(scan({9, 10}, Select({u"ROADS", u"STREETS"}, c.items), &e), 0)
        << c.what << ": " << utf8(conn()->xerr.message);
    // The comparison covers just as many characters as the case lists, so the empty text of the
    // aggregate case accepts whatever names the database gives.
    EXPECT_EQ(names(e).substr(0, std::string(c.defs).size()), c.defs) << c.what;
    EXPECT_EQ(e->table_count, 2) << c.what;
    if (c.rowid >= 0) {
      EXPECT_EQ(e->rowid_position, c.rowid) << c.what;
    }
    // The count is compared as a difference from before the scan, because it belongs to the
    // connection and goes on growing from case to case.
    EXPECT_EQ(conn()->describe_count - before, c.describes) << c.what;
    db_describe_cache_remove_reg_id(cache(), 9);
  }
}

TEST_F(DescribeRoutes, StreamsLookUpRegisteredTablesOnly) {
  exec(conn(), u"CREATE TABLE roads (objectid INTEGER, name VARCHAR2(20), other_id INTEGER)");
  // The host callbacks know nothing of this table, and its name alone makes the join acceptable:
  // T1, just as unregistered, is refused in the same position.
  exec(conn(), u"CREATE TABLE keyset_7 (objectid INTEGER)");
  DB_StreamRecord *stream = nullptr;
  ASSERT_EQ(DB_stream_init(&stream, conn(), nullptr, nullptr), 0);
  struct Case {
    const char *what;
    Select select;
    int status;
  } const cases[] = {
      {"a registered table", Select({u"ROADS"}, {u"NAME"}), 0},
      {"one unregistered table", Select({u"T1"}, {u"ID"}), -1},
      {"a keyset table in a join", Select({u"ROADS", u"KEYSET_7"}, {u"ROADS.NAME"}), 0},
      {"another unregistered table in a join", Select({u"ROADS", u"T1"}, {u"ROADS.NAME"}), -1},
  };
  DB_DescribeListRecord *join = nullptr;
  for (const Case &c : cases) {
    // Both fields are set again for each case because a successful lookup changes them: it stores
    // the entry and resets the flag to 0. A refused lookup leaves the flag in place.
    stream->describe_entry = nullptr;
    stream->describe_lookup_flag = DB_DESC_LOOKUP_STATE_ID;
    EXPECT_EQ(db_describe_cache_get_select_info(stream, &c.select.q), c.status) << c.what;
    EXPECT_EQ(stream->describe_lookup_flag, c.status ? DB_DESC_LOOKUP_STATE_ID : 0) << c.what;
    if (c.status != 0) continue;
    ASSERT_NE(stream->describe_entry, nullptr) << c.what;
    EXPECT_EQ(stream->describe_entry->flags & DB_DESC_STATE_ID, DB_DESC_STATE_ID) << c.what;
    // The refused join has already left the loop body above, so this keeps the entry of the join
    // with the keyset table.
    if (c.select.q.table_count == 2) join = stream->describe_entry;
  }
  ASSERT_NE(join, nullptr);
  // The keyset table has no registration, so its id in the entry is -1 and its place in the table
  // list, 1, is kept in keyset_position instead.
  EXPECT_EQ(join->reg_ids[1], -1);
  EXPECT_EQ(join->keyset_position, 1);
  EXPECT_EQ(join->flags & DB_DESC_KEYSET_JOIN, DB_DESC_KEYSET_JOIN);
  // DB_stream_free comes first, as it still needs the record; the record itself is then released
  // with free.
  DB_stream_free(stream);
  free(stream);
}

TEST_F(DescribeRoutes, UnreadableColumnsDoNotStopHits) {
  // The host has no columns of a keyset table: its join is still found
  // again instead of being added once more at every lookup.
  exec(conn(), u"CREATE TABLE roads (objectid INTEGER, name VARCHAR2(20), other_id INTEGER)");
  exec(conn(), u"CREATE TABLE keyset_7 (objectid INTEGER)");
  DB_DescribeListRecord *first = nullptr, *again = nullptr;
  Select join({u"KEYSET_7", u"ROADS"}, {u"KEYSET_7.OBJECTID", u"ROADS.NAME"});
  // The keyset table comes first here, with -1 in place of a registration id, while in the stream
  // test it is the second table.
  ASSERT_EQ(scan({-1, 9}, join, &first), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(scan({-1, 9}, join, &again), 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->cached, 1);
}

TEST_F(DescribeRoutes, DatabaseRouteResolvesLayerColumns) {
  exec(conn(),
       u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
       u"falsem, munits, object_flags, srtext) VALUES (1, -400, -300, 1000, 0, 1, 0, 1, "
       u"1, 'GEOGCS X')");
  struct Layer {
    int id;
    const char16_t *table;
    // The two values, 16777216 and 134217728 in the insert below, give the layers different kinds
    // of storage: layer 5 has the feature table f5, layer 6 has none.
    int eflags;
  } const layers[] = {{5, u"ROADS", 0x1000000}, {6, u"PARKS", 0x8000000}};
  // The layer id is turned into text as one digit added to '0', so this loop works for ids 0 to 9
  // alone.
  for (const Layer &l : layers)
    exec(conn(),
         u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
         u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, "
         u"srid, base_layer_id) VALUES (" +
             std::u16string(1, u'0' + l.id) + u", 'x', '" + owner() + u"', '" + l.table +
             u"', 'SHAPE', " + (l.eflags == 0x1000000 ? u"16777216" : u"134217728") +
             u", 0, 0, 0, 0, 0, 0, 1, 1, 5, 1, 0)");
  if (!conn()->layer_cache) {
    ASSERT_EQ(db_layers_cache_create(conn(), 5), 0);
  }
  exec(conn(),
       u"CREATE TABLE roads (objectid INTEGER, name VARCHAR2(20), note VARCHAR2(5), "
       u"shape INTEGER)");
  // The feature table's name is built from the layer id, so f5 belongs to layer 5 on ROADS. Its
  // AREA column is what SHAPE.AREA is resolved to, and it is joined for that.
  exec(conn(), u"CREATE TABLE f5 (fid INTEGER, area FLOAT, len FLOAT)");
  exec(conn(), u"CREATE TABLE parks (pid INTEGER, pname VARCHAR2(20), note VARCHAR2(5))");
  struct Case {
    const char *what;
    const char16_t *table;
    int32_t id;
    // NOTE is in both cases because the host does not list it for either table, which keeps the
    // select from being answered out of the registered columns.
    std::vector<std::u16string> items;
    const char *defs;
    // A 0 here checks nothing, since the masked comparison then holds for whatever flags the entry
    // has.
    int32_t flags;
  } const cases[] = {
      {"a feature-table attribute joins the feature table",
       u"ROADS",
       9,
       {u"NOTE", u"SHAPE.AREA"},
       "NOTE,AREA",
       DB_DESC_FEATURE_TABLE_JOINED},
      {"the row id of an SDO_GEOMETRY layer",
       u"PARKS",
       11,
       {u"NOTE", u"SE_ROW_ID"},
       "NOTE,SE_ROW_ID",
       0},
  };
  for (const Case &c : cases) {
    DB_DescribeListRecord *e = nullptr;
    ASSERT_EQ(scan({c.id}, Select({c.table}, c.items), &e), 0)
        << c.what << ": " << utf8(conn()->xerr.message);
    EXPECT_EQ(names(e), c.defs) << c.what;
    EXPECT_EQ(e->flags & c.flags, c.flags) << c.what;
  }
}

TEST_F(DescribeRoutes, NamedColumnsOfATableFromTheCache) {
  exec(conn(), u"CREATE TABLE roads (objectid INTEGER, name VARCHAR2(20), note VARCHAR2(5))");
  DB_StreamRecord *stream = nullptr;
  ASSERT_EQ(DB_stream_init(&stream, conn(), nullptr, nullptr), 0);
  const SE_WCHAR *names[] = {u"NOTE", u"OBJECTID"};
  int32_t described = 0;
  // The first round has NOTE, a column the host does not list, described by the database; the
  // second must give the same definitions without raising describe_count.
  for (int round = 0; round < 2; round++) {
    SE_COLUMN_DEFW *defs = nullptr;
    SE_LayerRecord **layers = nullptr;
    ASSERT_EQ(db_desc_cache_add_select(stream, u"ROADS", 2, names, &defs, &layers), 0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(utf8(defs[0].name), "NOTE");
    EXPECT_EQ(utf8(defs[1].name), "OBJECTID");
    EXPECT_EQ(defs[1].row_id_type, DB_ROWID_USER);
    // There is one layer pointer for each named column, null for one without a shape.
    EXPECT_EQ(layers[0], nullptr);
    // Both arrays belong to the caller after each successful call and are released with plain
    // free.
    free(defs);
    free(layers);
    if (round == 0) described = conn()->describe_count;
  }
  EXPECT_EQ(conn()->describe_count, described);  // the second came from the cache
  EXPECT_EQ(db_desc_cache_add_select(stream, u"T1", 1, names, nullptr, nullptr),
            SE_REGISTRATION_NOEXIST);
  DB_stream_free(stream);
  free(stream);
}

TEST_F(DescribeRoutes, NamesAreQuotedOrRefused) {
  exec(conn(), u"CREATE TABLE roads (objectid INTEGER, name VARCHAR2(20), note VARCHAR2(5))");
  struct Case {
    const char *what;
    std::vector<std::u16string> tables, items;
  } const cases[] = {
      {"quote in an item", {u"ROADS"}, {u"NAME\" FROM dual --"}},
      {"comment in an item", {u"ROADS"}, {u"NOTE--"}},
      {"statement in an item of a join", {u"ROADS", u"STREETS"}, {u"ROADS.NAME; DROP TABLE roads"}},
  };
  for (const Case &c : cases) {
    DB_DescribeListRecord *e = nullptr;
    std::vector<int32_t> ids = {9, 10};
    // The ids are cut to the number of tables, so the single-table cases pass just 9 and the join
    // passes 9 and 10.
    ids.resize(c.tables.size());
    EXPECT_NE(scan(ids, Select(c.tables, c.items), &e), 0) << c.what;
    EXPECT_EQ(e, nullptr) << c.what;
  }
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM roads"), "0");  // still there
  EXPECT_EQ(slot_of(9), nullptr);                                // nothing kept
}

TEST(DescribeKeysets, OnlyKeysetTablesAreVouchedFor) {
  // The cache is zeroed and tied to no connection, so the outcome rests on the table's name.
  DB_DescribeCache cache{};
  struct Case {
    const char16_t *table;
    int status;
  } const cases[] = {
      {u"KEYSET_12", 0}, {u"OWNER.KEYSET_1", 0}, {u"keyset_1", 0}, {u"ROADS", -1}, {u"KEYSET", -1}};
  for (const Case &c : cases) {
    // The id starts at 5 to show who writes it: an accepted keyset name sets it to -1, a refused
    // name leaves the 5. The owner in front and the letter case do not matter, but KEYSET without
    // an underscore and number is refused.
    int32_t id = 5;
    EXPECT_EQ(db_desc_cache_verify_tables(&cache, c.table, &id), c.status) << utf8(c.table);
    EXPECT_EQ(id, c.status ? 5 : -1) << utf8(c.table);
  }
}

}  // namespace
}  // namespace repotest
