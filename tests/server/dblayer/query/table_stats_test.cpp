// Column statistics against the real server: the numbers and distinct
// values of columns of every fetched type compared with values computed
// here from the rows the test wrote; the column found in a layer's feature
// table; a versioned table seen as of an edit state; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "db_query.h"
#include "db_registry.h"
#include "hostile_text.h"
#include "qel_column_stats.h"
#include "qel_status.h"
#include "query_internal.h"
#include "write_fixture.h"

namespace writetest {
namespace {

using repotest::utf8;

// std::to_string writes six decimals, so 1.5 becomes "1.500000"; the text is plain ASCII, which is
// why each char can be widened to UTF-16 one by one.
std::u16string S_num16(double v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// One row of CITIES. Expected values are mostly computed from kCities, but some tests spell theirs
// out (the maximum 400, two rows named Oslo, "100:2" and "200:1" under a limit of 2), so a changed
// row may need those changed too.
struct City {
  int32_t pop;  // 0: NULL
  const char16_t *name;
  double area;
  int day;  // of January 2020
};

// Populations with repeats and a NULL; names with repeats.
const City kCities[] = {{300, u"Oslo", 1.5, 1},  {100, u"Bern", 2.25, 2}, {0, u"Riga", 2.25, 3},
                        {300, u"Oslo", 7.0, 1},  {200, u"Kiel", 1.5, 5},  {300, u"Graz", 0.5, 1},
                        {100, u"Bern", 9.75, 2}, {400, u"Lyon", 3.0, 9}};

// Creates and fills CITIES on top of the versioned tables of the base fixture. The tests call
// run() for the statistics, turn the returned list into text with distinct() and compare it with
// literals or with expected_distinct(). A list that comes back belongs to the test, which releases
// it with db_column_stats_free.
class TableStats : public VersionedWriteTest {
 protected:
  void SetUp() override {
    VersionedWriteTest::SetUp();
    // A skip or fatal failure in the base set-up returns from that function alone, so it has to be
    // checked here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(),
                   u"CREATE TABLE cities (pop NUMBER(9), name VARCHAR2(12), area NUMBER(8,2), "
                   u"founded DATE, shape_blob BLOB)");
    // Population 0 is written as NULL, and a one-digit day gets a leading zero for the date mask:
    // day 5 becomes '2020-01-05'.
    for (const City &c : kCities)
      repotest::exec(conn(), u"INSERT INTO cities (pop, name, area, founded) VALUES (" +
                                 (c.pop ? S16(c.pop) : std::u16string(u"NULL")) + u", '" + c.name +
                                 u"', " + S_num16(c.area) + u", TO_DATE('2020-01-" +
                                 (c.day < 10 ? u"0" : u"") + S16(c.day) + u"', 'YYYY-MM-DD'))");
  }

  // The statistics start zeroed, so a refused call can be seen to have left no list, and size
  // starts at -1, which no column has.
  struct Result {
    int status = 0;
    SE_COLUMN_STATS stats{};
    int32_t size = -1;
  };

  // With a state selection the call goes through the log file variant with a null log, otherwise
  // through the plain one. The status is returned and not asserted, so that refusals can be tested
  // the same way.
  Result run(const std::u16string &column, int32_t flags, const std::u16string &table,
             const std::u16string &where, int32_t limit = 0, DB_StateSelect *sel = nullptr) {
    // The construct wants writable pointers. It borrows the caller's table text, which outlives
    // the call.
    SE_WCHAR *tables[1] = {const_cast<SE_WCHAR *>(table.c_str())};
    // The copy gives the condition a writable buffer; an empty condition is passed as a null
    // pointer, meaning all rows.
    std::u16string w = where;
    SE_SQL_CONSTRUCTW construct{1, tables, w.empty() ? nullptr : w.data()};
    Result r;
    r.status = sel ? DB_table_calculate_stats_by_logfile(conn(), column.c_str(), flags, &construct,
                                                         sel, nullptr, limit, &r.size, &r.stats)
                   : DB_table_calculate_stats(conn(), column.c_str(), flags, &construct, limit,
                                              &r.size, &r.stats);
    return r;
  }

  // "value:frequency" of each distinct entry, in order.
  static std::vector<std::string> distinct(const SE_COLUMN_STATS &s) {
    std::vector<std::string> out;
    const SE_DISTINCT_LIST *l = s.distinct;
    // A null list and an empty one both give an empty vector, so tests that care about the
    // difference check the pointer itself.
    for (int32_t i = 0; l && i < l->count; i++) {
      const SE_DISTINCT_VALUE &e = l->entries[i];
      std::string v;
      // The list's column type tells which member of the value is filled; types without a case
      // here are read as text.
      switch (l->column_type) {
        case DB_COLTYPE_INT32:
          v = std::to_string(e.value.integer);
          break;
        case DB_COLTYPE_FLOAT64:
          v = std::to_string(e.value.real);
          break;
        case DB_COLTYPE_DATE:
          // tm_year counts from 1900 and tm_mon from 0, so 5 January 2020 is stored as 120, 0, 5
          // and printed as "2020-1-5", without padding.
          v = std::to_string(e.value.date.tm_year + 1900) + "-" +
              std::to_string(e.value.date.tm_mon + 1) + "-" + std::to_string(e.value.date.tm_mday);
          break;
        default:
          v = utf8(e.value.text);
      }
      out.push_back(v + ":" + std::to_string(e.frequency));
    }
    return out;
  }

  // Counts the kept rows per key. The map yields its keys in ascending order, which is the order
  // the library's list is compared in: the areas start with "0.500000:1", "1.500000:2",
  // "2.250000:2". Date keys are compared as text, so they sort properly only while days have one
  // digit; "2020-1-10" would come before "2020-1-2".
  template <typename Key, typename F>
  static std::vector<std::string> expected_distinct(F key, bool (*keep)(const City &)) {
    std::map<Key, int> counts;
    for (const City &c : kCities)
      if (keep(c)) counts[key(c)]++;
    std::vector<std::string> out;
    for (const auto &[k, n] : counts) {
      if constexpr (std::is_same_v<Key, std::string>)
        out.push_back(k + ":" + std::to_string(n));
      else
        out.push_back(std::to_string(k) + ":" + std::to_string(n));
    }
    return out;
  }
};

// Leaves out the row whose population was written as NULL, as the SQL condition POP > 0 does.
bool S_with_pop(const City &c) { return c.pop > 0; }
bool S_any(const City &) { return true; }

// Seven rows have a population: they sum to 1700, giving a mean of about 242.86 and a sample
// deviation of about 113.39.
TEST_F(TableStats, NumbersMatchTheRowsWritten) {
  std::vector<double> pops;
  for (const City &c : kCities)
    if (c.pop > 0) pops.push_back(c.pop);
  double sum = 0;
  for (double p : pops) sum += p;
  double mean = sum / double(pops.size()), squares = 0;
  for (double p : pops) squares += (p - mean) * (p - mean);
  // Dividing by n - 1, here 6, matches Oracle's STDDEV; dividing by n would miss the tolerance by
  // far.
  const double stddev = std::sqrt(squares / double(pops.size() - 1));  // the sample's
  Result r =
      run(u"POP", SE_STATS_MIN | SE_STATS_AVG | SE_STATS_MAX | SE_STATS_STDDEV | SE_STATS_COUNT,
          u"CITIES", u"POP > 0");
  ASSERT_EQ(r.status, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(r.stats.count, int32_t(pops.size()));
  EXPECT_DOUBLE_EQ(r.stats.min, *std::min_element(pops.begin(), pops.end()));
  EXPECT_DOUBLE_EQ(r.stats.max, *std::max_element(pops.begin(), pops.end()));
  // Average and deviation get a tolerance because the server computes in decimal and the test in
  // binary doubles; minimum and maximum are whole numbers and compare exactly.
  EXPECT_NEAR(r.stats.avg, mean, 1e-9);
  EXPECT_NEAR(r.stats.stddev, stddev, 1e-9);
  EXPECT_EQ(r.stats.distinct, nullptr) << "no list without the flag";
  // Only some numbers: the others stay 0; the count alone needs no column.
  r = run(u"POP", SE_STATS_MAX, u"CITIES", u"");
  EXPECT_EQ(r.status, 0);
  EXPECT_DOUBLE_EQ(r.stats.max, 400);
  EXPECT_EQ(r.stats.min, 0);
  EXPECT_EQ(r.stats.count, 0);
  r = run(u"", SE_STATS_COUNT, u"CITIES", u"NAME = 'Oslo'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.stats.count, 2);
  // No row selected: NULL aggregates leave 0, the count is 0, the list empty.
  r = run(u"POP", SE_STATS_MIN | SE_STATS_COUNT | SE_STATS_DISTINCT, u"CITIES", u"POP > 1000");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.stats.min, 0);
  EXPECT_EQ(r.stats.count, 0);
  // An asked-for list exists even when it has no entries, so it still has to be freed.
  ASSERT_NE(r.stats.distinct, nullptr);
  EXPECT_EQ(r.stats.distinct->count, 0);
  db_column_stats_free(&r.stats);
}

// Covers one column for each way a value is delivered, then a list cut short by the limit, then
// one that has to grow.
TEST_F(TableStats, DistinctValuesOfEachTypeWithTheirFrequencies) {
  const struct {
    const char *name;
    const char16_t *column;
    int32_t type, size;
    std::vector<std::string> expected;
  } cases[] = {
      {"integers, the NULL row left out", u"POP", DB_COLTYPE_INT32, 22,
       expected_distinct<int>([](const City &c) { return c.pop; }, S_with_pop)},
      {"reals", u"AREA", DB_COLTYPE_FLOAT64, 22,
       expected_distinct<double>([](const City &c) { return c.area; }, S_any)},
      {"texts", u"NAME", DB_COLTYPE_STRING, 12,
       expected_distinct<std::string>([](const City &c) { return utf8(c.name); }, S_any)},
      {"dates", u"FOUNDED", DB_COLTYPE_DATE, 7,
       expected_distinct<std::string>(
           [](const City &c) { return "2020-1-" + std::to_string(c.day); }, S_any)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.column, SE_STATS_DISTINCT, u"CITIES", u"");
    ASSERT_EQ(r.status, 0) << utf8(conn()->xerr.message);
    ASSERT_NE(r.stats.distinct, nullptr);
    EXPECT_EQ(r.stats.distinct->column_type, c.type);
    // For text the size is the declared length, 12 for VARCHAR2(12).
    if (c.type == DB_COLTYPE_STRING) {
      EXPECT_EQ(r.size, c.size);
    }
    EXPECT_EQ(distinct(r.stats), c.expected);
    db_column_stats_free(&r.stats);
    // Freeing also clears the pointer, so the same structure can be filled again.
    EXPECT_EQ(r.stats.distinct, nullptr);
  }
  // A limit below the number of values: the values up to it, -1003.
  Result r = run(u"POP", SE_STATS_DISTINCT, u"CITIES", u"", 2);
  // POP has four distinct values; the first two come back with their full frequencies. The list is
  // filled in spite of the error status and must be freed.
  EXPECT_EQ(r.status, SE_TOO_MANY_DISTINCTS);
  EXPECT_EQ(distinct(r.stats), (std::vector<std::string>{"100:2", "200:1"}));
  db_column_stats_free(&r.stats);
  // More values than one block of entries: 60 values, each twice.
  repotest::exec(conn(), u"CREATE TABLE many (v INTEGER)");
  for (int32_t i = 0; i < 60; i++)
    repotest::exec(conn(), u"INSERT INTO many VALUES (" + S16(i) + u")");
  // The SELECT sees the table as it was when the statement began, so the 60 rows are doubled
  // exactly once, to 120.
  repotest::exec(conn(), u"INSERT INTO many SELECT v FROM many");
  r = run(u"V", SE_STATS_DISTINCT | SE_STATS_COUNT, u"MANY", u"");
  ASSERT_EQ(r.status, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(r.stats.count, 120);
  ASSERT_EQ(r.stats.distinct->count, 60);
  // Room for 100 entries with 60 in use shows that the list grew beyond its first block.
  EXPECT_EQ(r.stats.distinct->capacity, 100);
  // The list is in ascending order, so entry i holds value i; this also shows that growing kept
  // the earlier entries.
  for (int32_t i = 0; i < 60; i++) {
    EXPECT_EQ(r.stats.distinct->entries[i].value.integer, i);
    EXPECT_EQ(r.stats.distinct->entries[i].frequency, 2);
  }
  db_column_stats_free(&r.stats);
}

// Numbers of 38 digits, in a table the library makes from the host's
// columns: a scaled one keeps its fraction, an integer one its values past
// 32 bits (delivered as reals then); one within 32 bits stays an integer.
TEST_F(TableStats, DistinctValuesOfNumbersOf38DigitsKeepTheirValues) {
  // The order matters: the INSERTs below name no columns and give their values as AMOUNT, BIG,
  // SMALL.
  SE_COLUMN_DEFW defs[] = {column(u"AMOUNT", DB_COLTYPE_INT64, 38),
                           column(u"BIG", DB_COLTYPE_INT64), column(u"SMALL", DB_COLTYPE_INT32)};
  defs[0].decimal_digits = 2;  // NUMBER(38,2); the others INTEGER, NUMBER(38)
  ASSERT_EQ(DB_table_create(conn(), u"WIDE", 3, defs, u"", 0), 0) << utf8(conn()->xerr.message);
  for (const char16_t *row :
       {u"1.25, 3000000000, 1", u"1.30, 3000000000, 1", u"2.50, 7, 2", u"1.25, -3000000000, 2"})
    repotest::exec(conn(), u"INSERT INTO wide VALUES (" + std::u16string(row) + u")");
  // Read as integers, 1.25 and 1.30 would both become 1 and merge. 3000000000 is above 2147483647,
  // the largest 32-bit integer, so the whole BIG column comes as reals, the 7 included. The order
  // is numeric: -3000000000, 7, 3000000000.
  const struct {
    const char16_t *column;
    int32_t type;
    std::vector<std::string> expected;
  } cases[] = {
      {u"AMOUNT", DB_COLTYPE_FLOAT64, {"1.250000:2", "1.300000:1", "2.500000:1"}},
      {u"BIG", DB_COLTYPE_FLOAT64, {"-3000000000.000000:1", "7.000000:1", "3000000000.000000:2"}},
      {u"SMALL", DB_COLTYPE_INT32, {"1:2", "2:2"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.column));
    Result r = run(c.column, SE_STATS_DISTINCT, u"WIDE", u"");
    ASSERT_EQ(r.status, 0) << utf8(conn()->xerr.message);
    ASSERT_NE(r.stats.distinct, nullptr);
    EXPECT_EQ(r.stats.distinct->column_type, c.type);
    EXPECT_EQ(distinct(r.stats), c.expected);
    db_column_stats_free(&r.stats);
  }
  // A limit counts the values as they are: -3e9 and 7, then -1003.
  Result r = run(u"BIG", SE_STATS_DISTINCT, u"WIDE", u"", 2);
  EXPECT_EQ(r.status, SE_TOO_MANY_DISTINCTS);
  EXPECT_EQ(distinct(r.stats), (std::vector<std::string>{"-3000000000.000000:1", "7.000000:1"}));
  db_column_stats_free(&r.stats);
}

// The condition is on ID, a column of T11 itself, while the statistics are on a column of its
// feature table, so both tables have to be brought together row by row. A unit square has 5 points
// because its ring repeats the first corner at the end.
TEST_F(TableStats, AColumnOfTheLayersFeatureTableIsFoundThere) {
  // T11's four features are unit squares: 5 points each.
  Result r = run(u"NUMOFPTS", SE_STATS_MIN | SE_STATS_MAX | SE_STATS_COUNT | SE_STATS_DISTINCT,
                 u"T11", u"ID > 1");
  ASSERT_EQ(r.status, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(r.stats.count, 3);
  EXPECT_EQ(r.stats.min, 5);
  EXPECT_EQ(r.stats.max, 5);
  EXPECT_EQ(distinct(r.stats), (std::vector<std::string>{"5:3"}));
  db_column_stats_free(&r.stats);
}

TEST_F(TableStats, AVersionedTableIsSeenAsOfTheState) {
  // State 5 adds row 7 and deletes row 2; state 6 sees the base rows.
  repotest::exec(conn(),
                 u"INSERT INTO a11 (id, shape, name, qel_state_id) VALUES (7, NULL, 'n7', 5)");
  repotest::exec(conn(), u"INSERT INTO d11 VALUES (5, 2, 0)");
  // Confirms the set-up through the versioned view first, so a later mismatch points to the
  // statistics.
  ASSERT_EQ(view(5), "1:n1,3:n3,4:n4,7:n7");
  // Both states have four rows, since state 5 loses one and gains one; the count alone could not
  // tell them apart, the ids do.
  const struct {
    int64_t state;
    int32_t count;
    std::vector<std::string> ids;
  } cases[] = {{5, 4, {"1:1", "3:1", "4:1", "7:1"}}, {6, 4, {"1:1", "2:1", "3:1", "4:1"}}};
  // A placeholder's name spelt in a literal is text: nothing is bound to it.
  for (const auto &c : cases)
    for (const char16_t *where : {u"ID > 0", u"ID > 0 AND NAME <> ':lf_data_id'"}) {
      SCOPED_TRACE(c.state);
      SCOPED_TRACE(utf8(where));
      Result r = run(u"ID", SE_STATS_MAX | SE_STATS_COUNT | SE_STATS_DISTINCT, u"T11", where, 0,
                     selection(c.state));
      ASSERT_EQ(r.status, 0) << utf8(conn()->xerr.message);
      EXPECT_EQ(r.stats.count, c.count);
      EXPECT_EQ(distinct(r.stats), c.ids);
      db_column_stats_free(&r.stats);
    }
}

// Row 1 is logged under data id 4, so it turns up in a result if the restriction to data id 3 is
// lost.
TEST_F(TableStats, ALogFileRestrictsTheRows) {
  // A log of rows 2 and 7 (data id 3 in the shared data table); state 5
  // deletes row 2 and adds row 7.
  for (const char16_t *sql :
       {u"INSERT INTO a11 (id, shape, name, qel_state_id) VALUES (7, NULL, 'n7', 5)",
        u"INSERT INTO d11 VALUES (5, 2, 0)",
        u"CREATE TABLE qel_logfile_data (logfile_data_id INTEGER, qel_row_id INTEGER)",
        u"INSERT INTO qel_logfile_data VALUES (3, 2)",
        u"INSERT INTO qel_logfile_data VALUES (3, 7)",
        u"INSERT INTO qel_logfile_data VALUES (4, 1)"})
    repotest::exec(conn(), sql);
  SE_LogFile log{};
  const std::u16string name = owner() + u".LG11", table = owner() + u".T11", id = u"ID";
  // The copies carry no terminator; the zeroed structure supplies it as long as each name is
  // shorter than its array.
  std::copy(name.begin(), name.end(), log.name);
  std::copy(table.begin(), table.end(), log.table_name);
  std::copy(id.begin(), id.end(), log.registration.rowid_column);
  log.registration_id = 11;
  log.data_id = 3;
  log.flags = SE_LOG_ROWID_LOG;
  // Without a version row 7 is missing because it exists only among the rows added by state 5; in
  // state 5 row 2 is missing because it is deleted there. Each case therefore leaves one of the
  // two logged rows.
  const struct {
    const char *name;
    int64_t state;  // 0: no version
    std::vector<std::string> ids;
  } cases[] = {{"the base rows of the log", 0, {"2:1"}},
               {"the state's rows of the log", 5, {"7:1"}}};
  // An OR in the caller's condition stays inside it: the log still restricts the rows.
  for (const auto &c : cases)
    for (std::u16string where : {u"ID > 0", u"ID > 0 OR ID > 0"}) {
      SCOPED_TRACE(std::string(c.name) + " where " + utf8(where));
      SE_WCHAR *tables[1] = {const_cast<SE_WCHAR *>(table.c_str())};
      // AND binds tighter than OR, so if "ID > 0 OR ID > 0" were joined to the log's condition
      // without parentheses, its first half would let in rows outside the log.
      SE_SQL_CONSTRUCTW construct{1, tables, where.data()};
      // A zeroed selection stands for no version.
      DB_StateSelect none{};
      SE_COLUMN_STATS stats{};
      int32_t size = 0;
      // Called directly because run() passes no log.
      ASSERT_EQ(DB_table_calculate_stats_by_logfile(
                    conn(), u"ID", SE_STATS_COUNT | SE_STATS_DISTINCT, &construct,
                    c.state ? selection(c.state) : &none, &log, 0, &size, &stats),
                0)
          << utf8(conn()->xerr.message);
      EXPECT_EQ(stats.count, int32_t(c.ids.size()));
      EXPECT_EQ(distinct(stats), c.ids);
      db_column_stats_free(&stats);
    }
}

// A where text that is no single condition is refused before it runs.
TEST_F(TableStats, AWhereTextIsOneCondition) {
  // Each text starts with a valid condition and then adds a further clause, or closes a
  // surrounding parenthesis to open another.
  for (const char16_t *hostile :
       {u"POP > 0 UNION ALL SELECT 1 FROM dual", u"POP > 0 FOR UPDATE", u"POP > 0 GROUP BY POP",
        u"POP > 0) OR (1 = 1", u"POP > 0 ORDER BY POP"}) {
    Result r = run(u"POP", SE_STATS_COUNT | SE_STATS_MIN, u"CITIES", hostile);
    EXPECT_EQ(r.status, SE_INVALID_PARAM_VALUE) << utf8(hostile);
    EXPECT_EQ(r.stats.distinct, nullptr);
  }
  hostiletest::CanaryWatch watch(conn());
  for (const auto &h : hostiletest::hostile_texts(u"POP > 0")) {
    SCOPED_TRACE(h.name);
    Result r = run(u"POP", SE_STATS_COUNT, u"CITIES", h.text);
    // Texts that cannot stand as one condition must be refused with this very status. The others
    // may be refused or may run, but if they run they must select nothing.
    if (!h.may_run) {
      EXPECT_EQ(r.status, SE_INVALID_PARAM_VALUE);
    } else if (r.status == 0) {
      EXPECT_EQ(r.stats.count, 0);  // the condition holds for no row
    }
    db_column_stats_free(&r.stats);
    // Checked after each text, while the trace still names it.
    watch.expect_untouched();
  }
  // A UNION inside a parenthesised subquery is still part of one condition, so refusing by keyword
  // alone would be too strict.
  EXPECT_EQ(run(u"POP", SE_STATS_COUNT, u"CITIES",
                u"POP > 0 OR POP IN (SELECT 1 FROM dual UNION SELECT 2 FROM dual)")
                .status,
            0)
      << utf8(conn()->xerr.message);
}

TEST_F(TableStats, Refusals) {
  // The expected status depends on the flags as well as the column: SHAPE gives one status for
  // numbers and another for distinct values, and when both are asked for the one for numbers wins.
  // An empty column, accepted for a bare count, is refused here.
  const struct {
    const char *name;
    const char16_t *column;
    int32_t flags;
    const char16_t *table;
    int status;
  } cases[] = {
      {"statistics of no column", u"", SE_STATS_MIN, u"CITIES", SE_ATTR_NOEXIST},
      {"distinct values of no column", u"", SE_STATS_DISTINCT, u"CITIES", SE_ATTR_NOEXIST},
      {"an unknown column", u"NOPE", SE_STATS_MIN, u"CITIES", SE_ATTR_NOEXIST},
      {"no such table", u"POP", SE_STATS_MIN, u"NO_SUCH_TABLE", SE_TABLE_NOEXIST},
      {"the layer's spatial column", u"SHAPE", SE_STATS_MIN, u"T11", SE_INVALID_STATS_TYPE},
      {"distinct values of the layer's spatial column", u"SHAPE", SE_STATS_DISTINCT, u"T11",
       SE_INVALID_DISTINCT_TYPE},
      {"statistics and distinct values of the spatial column", u"SHAPE",
       SE_STATS_MAX | SE_STATS_DISTINCT, u"T11", SE_INVALID_STATS_TYPE},
      {"distinct values of a BLOB", u"SHAPE_BLOB", SE_STATS_DISTINCT, u"CITIES",
       SE_INVALID_DISTINCT_TYPE},
      {"a column that is no plain name", u"POP) FROM cities; --", SE_STATS_MIN, u"CITIES",
       SE_INVALID_PARAM_VALUE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.column, c.flags, c.table, u"");
    EXPECT_EQ(r.status, c.status) << utf8(conn()->xerr.message);
    // A refused call leaves no list, so nothing is freed in this loop.
    EXPECT_EQ(r.stats.distinct, nullptr);
  }
}

}  // namespace
}  // namespace writetest
