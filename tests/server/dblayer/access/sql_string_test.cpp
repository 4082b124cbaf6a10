// SQL text buffers: the per-connection pool, the growth rule, fixed and
// unbounded caller buffers, line appends and QELPRETTYSQL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "access_internal.h"
#include "conn_test_util.h"
#include "db_access.h"
#include "qel_status.h"

namespace {

using conntest::make_conn;
using conntest::w;

// Follows SQL text buffers from the connection's pool through append, release and pool free, then
// repeats the appends on buffers supplied by the caller. The pool is a linked list whose head node
// sits inside the connection record, so a count of one means no extra nodes. Lengths and
// capacities are in bytes, two per UTF-16 unit, and the capacity must also cover the terminator.
int pool_nodes(DB_ConnectionRecord *conn) {
  int n = 0;
  for (DB_SQLstringPoolNode *node = &conn->sql_string_pool; node; node = node->next) n++;
  return n;
}

TEST(SqlStringPool, HeadFirstThenOneExtraNodeThenReuse) {
  unsetenv("QELPRETTYSQL");
  auto conn = make_conn();
  DB_SQLstring *a = nullptr, *b = nullptr;
  ASSERT_EQ(db_get_SQLstring(conn.get(), &a), 0);
  EXPECT_EQ(a, &conn->sql_string_pool.string);
  EXPECT_EQ(a->growable, 1);
  ASSERT_EQ(db_get_SQLstring(conn.get(), &b), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(pool_nodes(conn.get()), 2);
  ASSERT_EQ(db_SQLstring_concat(b, "SELECT 1 FROM DUAL"), 0);
  db_release_SQLstring(conn.get(), a);
  db_release_SQLstring(conn.get(), b);
  EXPECT_EQ(b->text[0], 0);
  EXPECT_EQ(b->length, 0);
  EXPECT_EQ(b->capacity, 2048);  // memory kept for the next statement
  DB_SQLstring *c = nullptr, *d = nullptr;
  ASSERT_EQ(db_get_SQLstring(conn.get(), &c), 0);
  ASSERT_EQ(db_get_SQLstring(conn.get(), &d), 0);
  // Both requests are served by the two released nodes, so the list does not grow.
  EXPECT_EQ(pool_nodes(conn.get()), 2);
  db_release_SQLstring(conn.get(), nullptr);
  DB_SQLstring stranger{};
  db_release_SQLstring(conn.get(), &stranger);  // not the pool's: ignored
  db_free_SQLstring_pool(conn.get());
  // The extra node goes, but the head is part of the connection record and is only reset.
  EXPECT_EQ(pool_nodes(conn.get()), 1);
  EXPECT_EQ(conn->sql_string_pool.in_use, 0);
  EXPECT_EQ(conn->sql_string_pool.string.text, nullptr);
  ASSERT_EQ(db_get_SQLstring(conn.get(), &a), 0);  // usable again from scratch
  db_free_SQLstring_pool(conn.get());
}

TEST(SqlString, GrowthStepsOf2048Bytes) {
  auto conn = make_conn();
  DB_SQLstring *s = nullptr;
  ASSERT_EQ(db_get_SQLstring(conn.get(), &s), 0);
  // Null and empty pieces succeed without allocating anything.
  EXPECT_EQ(db_SQLstring_concat(s, nullptr), 0);
  EXPECT_EQ(db_SQLstring_concatW(s, u""), 0);
  EXPECT_EQ(s->text, nullptr);
  EXPECT_EQ(s->capacity, 0);
  ASSERT_EQ(db_SQLstring_concat(s, std::string(1023, 'x').c_str()), 0);
  // 1023 units take 2046 bytes, and with the 2-byte terminator they fill the first step exactly.
  EXPECT_EQ(s->capacity, 2048);
  EXPECT_EQ(s->length, 2046);
  ASSERT_EQ(db_SQLstring_concatW(s, u"y"), 0);
  // One more unit needs 2048 + 2 bytes, so a second step is added.
  EXPECT_EQ(s->capacity, 4096);
  EXPECT_EQ(s->length, 2048);
  EXPECT_EQ(w(s->text), std::u16string(1023, u'x') + u"y");
  db_free_SQLstring_pool(conn.get());
}

TEST(SqlString, LengthCountsUnitsOfNonAsciiPieces) {
  auto conn = make_conn();
  DB_SQLstring *s = nullptr;
  ASSERT_EQ(db_get_SQLstring(conn.get(), &s), 0);
  ASSERT_EQ(db_SQLstring_concat(s, "caf\xC3\xA9 \xF0\x9F\x98\x80"), 0);  // "café 😀"
  EXPECT_EQ(w(s->text), u"café 😀");
  // The first five characters take one unit each and the emoji takes a surrogate pair: 5 + 2 = 7
  // units, or 14 bytes.
  EXPECT_EQ(s->length, 2 * 7);
  db_free_SQLstring_pool(conn.get());
}

TEST(SqlString, FixedBufferRefusesWhatDoesNotFit) {
  SE_WCHAR buffer[5] = u"ABCD";
  // Four units and the terminator use all 10 bytes, so one further unit must be refused with the
  // text and length unchanged.
  DB_SQLstring s{buffer, 8, 10, 0, 0, 0};
  EXPECT_EQ(db_SQLstring_concat(&s, "E"), SE_SQL_TEXT_TOO_LONG);
  EXPECT_EQ(db_SQLstring_concatW(&s, u"E"), SE_SQL_TEXT_TOO_LONG);
  EXPECT_EQ(w(buffer), u"ABCD");
  EXPECT_EQ(s.length, 8);

  SE_WCHAR line[4] = u"";
  // The buffer has 8 bytes: "ab" with its terminator needs 6, but adding "cd" would need 10.
  DB_SQLstring l{line, 0, 8, 0, 1, 0};
  EXPECT_EQ(db_SQLstring_addline(&l, "ab", "cd", nullptr), SE_SQL_TEXT_TOO_LONG);
  EXPECT_EQ(w(line), u"ab");  // the pieces before the failure stay, no newline

  SE_WCHAR big[32] = u"";
  DB_SQLstring u{big, 0, 2, 0, 0, 1};  // declared without limit
  // The stated capacity of 2 bytes would hold just a terminator; the last field makes the append
  // ignore it.
  EXPECT_EQ(db_SQLstring_concat(&u, "no limit"), 0);
  EXPECT_EQ(w(big), u"no limit");
}

TEST(SqlString, LinesEndWithNewlineOnlyWhenPretty) {
  // No separator is put between lines, so without the newline "*" and "FROM" run together.
  struct Case {
    bool pretty;
    const char16_t *expected;
  } cases[] = {{false, u"SELECT *FROM T"}, {true, u"SELECT *\nFROM T\n"}};
  for (const Case &c : cases) {
    // The variable must be set before the buffer is taken, because the node keeps the setting it
    // found then.
    if (c.pretty)
      setenv("QELPRETTYSQL", "1", 1);
    else
      unsetenv("QELPRETTYSQL");
    auto conn = make_conn();
    DB_SQLstring *s = nullptr;
    ASSERT_EQ(db_get_SQLstring(conn.get(), &s), 0);
    unsetenv("QELPRETTYSQL");  // read once, when the node was first taken
    EXPECT_EQ(db_SQLstring_addline(s, "SELECT ", "*", nullptr), 0);
    EXPECT_EQ(db_SQLstring_addlineW(s, u"FROM ", u"T", nullptr), 0);
    EXPECT_EQ(w(s->text), c.expected) << "pretty " << c.pretty;
    EXPECT_EQ(s->length, 2 * static_cast<int64_t>(std::u16string(c.expected).size()));
    db_free_SQLstring_pool(conn.get());
  }
}

}  // namespace
