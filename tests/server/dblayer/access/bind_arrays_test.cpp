// Integer bind arrays from comma-separated lists and the IN-list rewrites
// (placeholders and collection subquery), including the lists that must be
// left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "access_internal.h"
#include "conn_test_util.h"
#include "db_access.h"
#include "qel_status.h"

namespace {

using conntest::make_conn;
using conntest::narrow;
using conntest::w;

// Builds "1,2,...,n", with a comma before each number except the first; n = 3 gives "1,2,3".
std::string numbers(int n) {
  std::string s;
  for (int i = 1; i <= n; i++) s += (i > 1 ? "," : "") + std::to_string(i);
  return s;
}

// An empty item counts as 0 here: "" gives one zero and "5," gives 5 and 0. The IN-list rewrite
// below is stricter and leaves a list with an empty item as it is.
TEST(BindArrays, Int64AndIntegerArraysFromLists) {
  struct Case {
    std::string list;
    std::vector<int64_t> values;
  } cases[] = {
      {"", {0}},
      {"42", {42}},
      {"1, 2,3", {1, 2, 3}},
      {"5,", {5, 0}},
      {"-9223372036854775808,9223372036854775807", {INT64_MIN, INT64_MAX}},
  };
  for (const Case &c : cases) {
    int32_t n = 0;
    int64_t *values = nullptr;
    char **names = nullptr;
    ASSERT_EQ(db_gen_int64_bind_array(c.list.c_str(), &n, &values, &names), 0) << c.list;
    // The count must be right before the loop indexes the arrays, so a mismatch ends the test.
    ASSERT_EQ(n, static_cast<int32_t>(c.values.size())) << c.list;
    for (int32_t i = 0; i < n; i++) {
      EXPECT_EQ(values[i], c.values[i]) << c.list;
      // Placeholder names count from 1 while the array counts from 0, so values[0] belongs to
      // ":s1".
      EXPECT_EQ(std::string(names[i]), ":s" + std::to_string(i + 1));
    }
    db_free_int64_bind_array(values, names, n);
  }
  int32_t n = 0;
  int32_t *ints = nullptr;
  char **names = nullptr;
  std::string thousand = numbers(1000);
  ASSERT_EQ(db_gen_integer_bind_array(thousand.c_str(), &n, &ints, &names), 0);
  ASSERT_EQ(n, 1000);
  EXPECT_EQ(ints[999], 1000);
  EXPECT_STREQ(names[999], ":s1000");
  // This release takes the address of the array and sets the pointer to null; the 64-bit one above
  // takes the pointer itself and can't do that.
  db_free_integer_bind_array(&ints, names, n);
  EXPECT_EQ(ints, nullptr);
  // A null list is an error, unlike the empty list, which gives one zero.
  EXPECT_EQ(db_gen_integer_bind_array(nullptr, &n, &ints, &names), SE_FAILURE);
  EXPECT_EQ(db_gen_int64_bind_array(nullptr, &n, nullptr, &names), SE_FAILURE);
}

// A number past the values' width is never taken for another number (the
// largest, or one wrapped around): the list is refused and nothing kept.
TEST(BindArrays, ItemsPastTheValuesWidthAreRefused) {
  const struct {
    const char *list;
    // Chooses the generator: each list lies just past or well past the range of the chosen width,
    // such as 2147483648, one more than an int32_t holds.
    bool int64;
  } cases[] = {{"1,9223372036854775808", true},
               {"-9223372036854775809", true},
               {"99999999999999999999999,2", true},
               {"2147483648", false},
               {"1,-2147483649", false},
               {"3000000000,4", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    // Starting at -1 shows that a refusal leaves the count unwritten. In "1,-2147483649" the first
    // item is good, so values already read must be dropped as well.
    int32_t n = -1;
    char **names = nullptr;
    if (c.int64) {
      int64_t *values = nullptr;
      EXPECT_EQ(db_gen_int64_bind_array(c.list, &n, &values, &names), SE_INVALID_PARAM_VALUE);
      EXPECT_EQ(values, nullptr);
    } else {
      int32_t *values = nullptr;
      EXPECT_EQ(db_gen_integer_bind_array(c.list, &n, &values, &names), SE_INVALID_PARAM_VALUE);
      EXPECT_EQ(values, nullptr);
    }
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(n, -1);
  }
}

struct Rewrite {
  const char16_t *name;
  const char16_t *where;
  int32_t count;
  const char16_t *expected;  // null: left unchanged
};

// Checks one result and takes over its memory: a rewritten text and its arrays are released here,
// so the caller must not use them again.
void expect_rewrite(const Rewrite &c, int status, int32_t n, int32_t *values, char **names,
                    SE_WCHAR *out) {
  EXPECT_EQ(status, 0) << narrow(c.name);
  EXPECT_EQ(n, c.count) << narrow(c.name);
  // Leaving the text alone is not an error: the status is 0, the count 0, and neither a text nor
  // values come back, so there is nothing to release.
  if (!c.expected) {
    EXPECT_EQ(out, nullptr) << narrow(c.name);
    EXPECT_EQ(values, nullptr) << narrow(c.name);
    return;
  }
  EXPECT_EQ(w(out), c.expected) << narrow(c.name);
  free(out);
  db_free_integer_bind_array(&values, names, n);
}

TEST(InListRewrite, Placeholders) {
  // The rewritten list is followed by a blank of its own, hence the two blanks before AND in the
  // first row. A list is taken only if all its items are integers that fit 32 bits and it stands
  // outside literals, comments and quoted names. An unterminated literal keeps the whole text
  // unchanged, even with a good list in front of it.
  const Rewrite cases[] = {
      {u"list and tail", u"A IN (1,2,3) AND B = 1", 3, u"A IN (:s1,:s2,:s3)  AND B = 1"},
      {u"single", u"X = 2 AND A IN ( 7 )", 1, u"X = 2 AND A IN (:s1) "},
      {u"subquery passed over", u"A IN (SELECT id FROM t)", 0, nullptr},
      {u"second list after subquery", u"A IN (SELECT 1 FROM d) OR A IN (4,-5)", 2,
       u"A IN (SELECT 1 FROM d) OR A IN (:s1,:s2) "},
      {u"quoted values kept", u"A IN ('7','8')", 0, nullptr},
      {u"decimal kept", u"A IN (1.5)", 0, nullptr},
      {u"empty item kept", u"A IN (1,2,)", 0, nullptr},
      {u"beyond 32 bits kept", u"A IN (2147483648)", 0, nullptr},
      {u"other column", u"B IN (1,2)", 0, nullptr},
      {u"no list", u"A = 1", 0, nullptr},
      {u"list in a literal left alone", u"N = 'A IN (1)' OR A IN (5)", 1,
       u"N = 'A IN (1)' OR A IN (:s1) "},
      {u"list in a q-literal left alone", u"N = q'[A IN (1)]' OR A IN (5)", 1,
       u"N = q'[A IN (1)]' OR A IN (:s1) "},
      {u"list in a quoted name left alone", u"\"A IN (1)\" = 2 OR A IN (5)", 1,
       u"\"A IN (1)\" = 2 OR A IN (:s1) "},
      {u"list in a comment left alone", u"/* A IN (1) */ A IN (5)", 1,
       u"/* A IN (1) */ A IN (:s1) "},
      {u"only the literal", u"N = 'A IN (1)'", 0, nullptr},
      {u"longer column name", u"XA IN (1)", 0, nullptr},
      {u"unterminated literal", u"A IN (1) OR N = 'x", 0, nullptr},
  };
  for (const Rewrite &c : cases) {
    // The count starts at -1, so the expected 0 shows that it is written even when nothing is
    // rewritten.
    int32_t n = -1, *values = nullptr;
    char **names = nullptr;
    SE_WCHAR *out = nullptr;
    int rc = db_gen_bind_string(c.where, u"A", &n, &values, &names, &out);
    expect_rewrite(c, rc, n, values, names, out);
  }
}

TEST(InListRewrite, ThousandValues) {
  std::string list = numbers(1000);
  // The list holds only digits and commas, so widening byte by byte is exact.
  std::u16string where = u"ID IN (" + std::u16string(list.begin(), list.end()) + u")";
  int32_t n = 0, *values = nullptr;
  char **names = nullptr;
  SE_WCHAR *out = nullptr;
  ASSERT_EQ(db_gen_bind_string(where.c_str(), u"ID", &n, &values, &names, &out), 0);
  ASSERT_EQ(n, 1000);
  std::u16string text = w(out);
  EXPECT_EQ(text.substr(0, 15), u"ID IN (:s1,:s2,");
  // The last nine units cover the final name, the closing parenthesis and the added blank, showing
  // that the text was not cut short.
  EXPECT_EQ(text.substr(text.size() - 9), u",:s1000) ");
  free(out);
  db_free_integer_bind_array(&values, names, n);
}

// Oracle folds unquoted names to upper case, so QEL can stand bare while gis needs quotes to keep
// its case. An owner that contains a double quote is refused, as the quote would end the name
// early and let the rest run as SQL.
TEST(InListRewrite, CollectionSubqueryWithQuotedOwner) {
  struct Case {
    const char16_t *owner;
    int status;
    const char16_t *expected;
  } cases[] = {
      {u"QEL", 0,
       u"A IN ( select t.column_value from table (CAST (:numtab as QEL.QELNumTab)) t)  AND B = 1"},
      {u"gis", 0,
       u"A IN ( select t.column_value from table (CAST (:numtab as \"gis\".QELNumTab)) t)  AND B "
       u"= 1"},
      {u"X\".T --", SE_INVALID_PARAM_VALUE, nullptr},
  };
  for (const Case &c : cases) {
    auto conn = make_conn();
    conntest::set(conn->schema_owner, c.owner);
    DB_StreamRecord stream{};
    // The owner is reached through the stream's connection, so the rest of the stream can stay
    // zeroed.
    stream.connection = conn.get();
    int32_t n = 0, *values = nullptr;
    char **names = nullptr;
    SE_WCHAR *out = nullptr;
    // The text gets a single :numtab however many values there are; the integers still come back
    // as an array for the caller to bind.
    int rc = db_gen_multiset_bind_string(&stream, u"A IN (1,2,3) AND B = 1", u"A", &n, &values,
                                         &names, &out);
    EXPECT_EQ(rc, c.status) << narrow(c.owner);
    if (!c.expected) {
      EXPECT_EQ(out, nullptr);
      // A refused owner leaves no text to release, and the checks below would read a null pointer.
      continue;
    }
    EXPECT_EQ(w(out), c.expected);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(values[2], 3);
    free(out);
    db_free_integer_bind_array(&values, names, n);
  }
}

TEST(LobRecords, InitialiseAndFreeWithoutRows) {
  auto conn = make_conn();
  DB_LOB_DEF lob;
  db_LOB_initialize(conn.get(), &lob);
  EXPECT_EQ(lob.position, -1);
  EXPECT_STREQ(lob.locator_stmt.marker, "SdA");
  EXPECT_EQ(lob.locators, nullptr);
  BLOBTYPE blob;
  db_BLOBTYPE_initialize(&blob);
  // The count covers both arrays that follow, so each gets two entries. Only entry 1 is marked as
  // a BLOB and initialised; entry 0 stays zeroed and must be passed over without harm.
  blob.definition_count = 2;
  blob.column_types = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
  blob.column_types[1] = DB_ORA_BLOB;
  blob.lob_records = static_cast<DB_LOB_DEF *>(calloc(2, sizeof(DB_LOB_DEF)));
  db_LOB_initialize(conn.get(), &blob.lob_records[1]);
  // Zero rows must be accepted as a valid size.
  ASSERT_EQ(db_LOB_alloc_bind_arrays(conn.get(), &blob.lob_records[1], 0), 0);
  // Gives the record a heap block, so the release has one to deal with; the test hands over its
  // allocations and frees none itself.
  blob.lob_records[1].fids = malloc(16);
  db_BLOBTYPE_free(&blob);
  // The record is left with no pointer and a count of 0, so nothing in it still refers to the
  // released entries.
  EXPECT_EQ(blob.lob_records, nullptr);
  EXPECT_EQ(blob.definition_count, 0);
}

}  // namespace
