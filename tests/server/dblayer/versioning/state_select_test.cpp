// The state-select clause executed on the server over the fixture's
// versioned table: each standard and insert filter type shows the rows of
// the selected state; the dispatcher's refusals and the sizing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_fixture.h"
#include "versioning_internal.h"

namespace {

using versiontest::conn;
using versiontest::rows_of;
using versiontest::State;

// Holds a one-table selection and the lineage text it points to. select.tables refers to the table
// member of the same object, so a copy would still point into the original and both destructors
// would free the same lineage.
struct Selection {
  DB_StateSelectTable table{};
  DB_StateSelect select{};
  SE_WCHAR *lineage = nullptr;
  Selection(int type, const State &state) {
    table = versiontest::parcels_entry();
    select.filter_type = type;
    select.source_state_id = state.rec.state_id;
    select.source_lineage_name = state.rec.lineage_name;
    select.tables = &table;
    // The first 0 after the output pointer asks for the lineage with its values written in, so the
    // clause needs no binds. EXPECT is used because a fatal gtest assertion returns from the
    // function, which a constructor does not allow.
    EXPECT_EQ(DB_state_lineage_string(conn(), &state.rec, nullptr, nullptr, &lineage, 0, 0, 6), 0);
    select.source_lineage_text = lineage;
  }
  // Frees only the text made by the constructor. A test that points select.source_lineage_text at
  // another text frees that one itself.
  ~Selection() { std::free(lineage); }
  // With size 0 the clause is allocated and the caller frees *text; with a size, it is written
  // into the area *text already points to, and size counts the terminator too.
  int make(SE_WCHAR **text, int size = 0) {
    return db_make_state_select_clause(conn(), nullptr, &select, nullptr, u"PARCELS", u"ACCESS_U",
                                       0, size, text, 0, nullptr);
  }
};

// before lists the ancestors from the base state down, without the state itself; rows is the
// expected answer of rows_of as id:value pairs.
struct ClauseCase {
  const char *name;
  int64_t state, lineage;
  std::initializer_list<int64_t> before;
  const char16_t *rows;
};

// States 2 and 3 are both children of state 1. State 3 has lineage 3 of its own, so it keeps 2:b
// and 5:e where state 2 shows 2:b2 and 5:e2.
const ClauseCase kClauseCases[] = {
    {"base state shows the base rows", 0, 1, {}, u"1:a,2:b,3:c,4:d"},
    {"state 1 hides its delete and shows its add", 1, 1, {0}, u"2:b,3:c,4:d,5:e"},
    {"state 2 shows its updates, not the rows they supersede", 2, 1, {0, 1}, u"2:b2,3:c,4:d,5:e2"},
    {"state 3 sees state 1 but not its sibling 2", 3, 3, {0, 1}, u"2:b,4:d,5:e,6:f"},
};

TEST(StateSelectClause, EveryOneStateFilterShowsTheStatesRows) {
  for (int type : {2, 3, 4, 5}) {
    for (const ClauseCase &c : kClauseCases) {
      SCOPED_TRACE(std::string(c.name) + ", filter type " + std::to_string(type));
      State state(c.state, c.lineage, c.before);
      Selection s(type, state);
      SE_WCHAR *text = nullptr;
      ASSERT_EQ(s.make(&text), 0);
      EXPECT_EQ(rows_of(text), c.rows) << dbtest::utf8(text);
      std::free(text);
    }
  }
}

// The clause a history table is filled from shows the rows the state sees,
// each once with its rowid as union_rowid and the state that wrote it as
// QEL_STATE_ID (0 for a base row).
TEST(StateSelectClause, TheArchivingClauseGivesEachRowItsRowidAndState) {
  // Matched to kClauseCases by index, each entry being objectid:state. For state 2, rows 2 and 5
  // were rewritten there and give 2:2 and 5:2, while rows 3 and 4 still come from the base as 3:0
  // and 4:0.
  const char16_t *const states[] = {u"1:0,2:0,3:0,4:0", u"2:0,3:0,4:0,5:1", u"2:2,3:0,4:0,5:2",
                                    u"2:0,4:0,5:1,6:3"};
  static_assert(std::size(states) == std::size(kClauseCases));
  for (size_t k = 0; k < std::size(kClauseCases); k++) {
    const ClauseCase &c = kClauseCases[k];
    SCOPED_TRACE(c.name);
    State state(c.state, c.lineage, c.before);
    Selection s(2, state);
    SE_WCHAR *text = nullptr;
    ASSERT_EQ(db_make_archiving_state_select_clause(conn(), nullptr, &s.select, nullptr, u"PARCELS",
                                                    u"ACCESS_U", 0, 0, &text, 0, nullptr),
              0);
    const std::u16string clause(text);
    std::free(text);
    EXPECT_EQ(rows_of(clause), c.rows);
    std::u16string seen;
    // Asks for one id at a time, so a wrong row is named in the failure. The ids 1 to 6 cover
    // every row expected in any case.
    for (char16_t id = u'1'; id <= u'6'; id++) {
      std::u16string found = dbtest::query_text(
          conn(), u"SELECT COUNT(DISTINCT union_rowid) || ':' || MAX(qel_state_id) FROM " + clause +
                      u" WHERE objectid = " + id);
      // With no matching row COUNT gives 0 and MAX gives NULL, which concatenates to "0:". A
      // visible row without a rowid also counts 0 and is skipped, and then its id is lacking in
      // the comparison below.
      if (found.size() > 1 && found[0] == u'0' && found[1] == u':') continue;  // not visible
      // A count of 1 is replaced by the id, so "1:2" for row 5 becomes "5:2". Any other answer is
      // kept whole after "=", which cannot match and shows what the server said.
      seen += (seen.empty() ? u"" : u",") + std::u16string(1, id) +
              (found.size() > 1 && found[0] == u'1' && found[1] == u':' ? found.substr(1)
                                                                        : u"=" + found);
    }
    EXPECT_EQ(seen, states[k]) << dbtest::utf8(clause);
  }
}

// Both filters give the same rows, so only the clause text can tell them apart: type 2 has an IN
// list and no lineage table, type 3 joins state_lineages.
TEST(StateSelectClause, TypeTwoUsesTheListTypeThreeTheLineageJoin) {
  State state(2, 1, {0, 1});
  Selection two(2, state), three(3, state);
  SE_WCHAR *t2 = nullptr, *t3 = nullptr;
  ASSERT_EQ(two.make(&t2), 0);
  ASSERT_EQ(three.make(&t3), 0);
  std::u16string s2(t2), s3(t3);
  EXPECT_NE(s2.find(u"a.QEL_STATE_ID IN ("), std::u16string::npos);
  EXPECT_EQ(s2.find(u"state_lineages SL"), std::u16string::npos);
  EXPECT_NE(s3.find(u",ACCESS_U.state_lineages SL"), std::u16string::npos);
  // The bound is inclusive, so the join takes in state 2 itself as well as its ancestors.
  EXPECT_NE(s3.find(u"SL.lineage_name = 1 AND SL.lineage_id <= 2"), std::u16string::npos);
  EXPECT_EQ(s2.substr(s2.size() - 3), u") v");
  std::free(t2);
  std::free(t3);
}

TEST(StateSelectClause, LineageWithSourceBindsIsJoinedByTheBinds) {
  State state(2, 1, {0, 1});
  Selection s(3, state);
  SE_WCHAR *bound = nullptr;
  ASSERT_EQ(DB_state_lineage_string(conn(), &state.rec, nullptr, nullptr, &bound, 1, 0, 4), 0);
  // The form of the lineage text decides between placeholders and values: the numeric source
  // fields are still set to 1 and 2, yet the clause names the binds. The text must stay allocated
  // until make has read it.
  s.select.source_lineage_text = bound;
  SE_WCHAR *text = nullptr;
  ASSERT_EQ(s.make(&text), 0);
  std::u16string clause(text);
  EXPECT_NE(
      clause.find(u"SL.lineage_name = :source_lineage_name AND SL.lineage_id <= :source_state_id"),
      std::u16string::npos);
  std::free(text);
  std::free(bound);
}

TEST(StateSelectClause, OpenSelectionLeavesTheClosingParenthesisToTheCaller) {
  State state(1, 1, {0});
  Selection s(2, state);
  s.table.alias_text = u"";
  s.select.open = 1;
  SE_WCHAR *text = nullptr;
  ASSERT_EQ(s.make(&text), 0);
  // The test supplies the ") v" that a clause that is not open ends with; without it the statement
  // would not parse.
  EXPECT_EQ(rows_of(std::u16string(text) + u") v"), u"2:b,3:c,4:d,5:e");
  std::free(text);
}

TEST(StateSelectClause, TypesWithoutAFilterAreRefused) {
  State state(1, 1, {0});
  // 16 and 18 are refused here although db_state_select_has_set_operator answers 1 for them, so
  // that answer does not mean a clause can be made.
  for (int type : {0, 1, 16, 18, -1}) {
    SCOPED_TRACE(type);
    Selection s(type, state);
    SE_WCHAR *text = nullptr;
    EXPECT_EQ(s.make(&text), SE_INVALID_PARAM_VALUE);
    std::free(text);
  }
}

TEST(StateSelectClause, SizeMatchesTheTextAndAFixedAreaTooSmallIsRefused) {
  for (int64_t id : {0, 2}) {
    SCOPED_TRACE(id);
    State state(id, 1, {0, 1});
    Selection s(2, state);
    SE_WCHAR *text = nullptr;
    ASSERT_EQ(s.make(&text), 0);
    int length = static_cast<int>(SES_wstrlen(text));
    int size = db_sizeof_state_select_clause(conn(), nullptr, &s.select, nullptr, u"PARCELS",
                                             u"ACCESS_U", 0);
    // Sizing is exact for state 2, the text plus its terminator. For state 0 it asks for 828 more
    // than the text needs, so there the size is an upper limit and not the length.
    EXPECT_EQ(size, length + 1 + (id == 0 ? 828 : 0));
    std::u16string exact(static_cast<size_t>(length + 1), u'#');
    SE_WCHAR *pos = exact.data();
    EXPECT_EQ(s.make(&pos, length + 1), 0);
    EXPECT_EQ(std::u16string(exact.c_str()), std::u16string(text));
    // One unit short, with room for the text but not for its terminator.
    std::u16string small(static_cast<size_t>(length), u'#');
    pos = small.data();
    EXPECT_EQ(s.make(&pos, length), -250);
    std::free(text);
  }
}

TEST(StateSelectClause, FilterTypeOfASelection) {
  DB_StateSelect select{};
  select.filter_type = 3;
  EXPECT_EQ(db_state_select_filter_type(&select), 3);
  EXPECT_EQ(db_state_select_filter_type(nullptr), 0);
}

// For types 6 and 7 the answer depends on the source state, 0 for the base state and 1 for the
// others tried; the other types are tried with state 1 only.
TEST(StateSelectClause, SetOperatorByType) {
  struct {
    int type;
    int64_t state;
    int expected;
  } const cases[] = {{0, 1, 0},  {1, 1, 0},  {2, 1, 1},  {3, 1, 1},  {4, 1, 1},  {5, 1, 1},
                     {6, 0, 0},  {6, 1, 1},  {7, 0, 0},  {7, 2, 1},  {8, 1, 1},  {9, 1, 1},
                     {10, 1, 0}, {11, 1, 0}, {12, 1, 0}, {13, 1, 1}, {14, 1, 0}, {15, 1, 0},
                     {16, 1, 1}, {17, 1, 0}, {18, 1, 1}};
  for (const auto &c : cases) {
    DB_StateSelect select{};
    select.filter_type = c.type;
    select.source_state_id = c.state;
    EXPECT_EQ(db_state_select_has_set_operator(&select, nullptr), c.expected)
        << c.type << " " << c.state;
  }
}

}  // namespace

namespace {

// Runs "SELECT count(*) FROM <clause>" with the selection's version values
// bound by db_state_select_bind_values; the count, or -1000 - status.
int64_t bound_count(DB_StateSelect *select, const SE_WCHAR *clause, int32_t *nbound) {
  std::u16string sql = std::u16string(u"SELECT count(*) FROM ") + clause;
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = 6;
  int64_t count = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // Runs after the prepare and before the execute. If the prepare fails, *nbound keeps the value
  // the caller gave it.
  if (rc == 0) rc = db_state_select_bind_values(&sda, select, nbound);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &count, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  db_sda_free(&sda);
  // The offset keeps a failure apart from a row count: status -250 comes back as -1250.
  return rc == 0 ? count : -1000 + rc;
}

}  // namespace

// The reader binds what the selection's texts ask for: the source values
// for a bind-form lineage, nothing for a lineage written with its values;
// a difference state id without a difference lineage text gives the plain
// view and asks for no difference binds.
TEST(StateSelectClause, VersionValuesAreBoundAsTheTextsAskForThem) {
  State state(2, 1, {0, 1});
  struct Case {
    const char *name;
    int type;
    int lineage_bind;  // DB_state_lineage_string's bind form
    int64_t difference_state;
    int32_t nbound;
  } const cases[] = {
      {"values written in the lineage", 2, 0, 0, 0},
      {"bind-form lineage, list filter", 2, 1, 0, 2},
      {"bind-form lineage, lineage join", 3, 1, 0, 2},
      {"difference state without a difference text", 3, 1, 9, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Selection s(c.type, state);
    SE_WCHAR *lineage = nullptr;
    ASSERT_EQ(DB_state_lineage_string(conn(), &state.rec, nullptr, nullptr, &lineage,
                                      c.lineage_bind, 0, 6),
              0);
    s.select.source_lineage_text = lineage;
    // Only the numeric difference fields are set and the difference text stays null, so the last
    // case must still bind just the two source values.
    s.select.difference_state_id = c.difference_state;
    s.select.difference_lineage_name = c.difference_state;
    SE_WCHAR *text = nullptr;
    ASSERT_EQ(s.make(&text), 0);
    // Starts at -1 so that a bind step that never ran cannot pass for the case that expects 0
    // binds.
    int32_t nbound = -1;
    // state 2 of lineage 1 shows four rows: 2:b2, 3:c, 4:d, 5:e2
    EXPECT_EQ(bound_count(&s.select, text, &nbound), 4) << dbtest::utf8(text);
    EXPECT_EQ(nbound, c.nbound);
    std::free(text);
    std::free(lineage);
  }
}
