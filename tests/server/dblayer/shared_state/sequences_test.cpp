// Sequences of the shared state against the real server: create, exists,
// values, increments, reset and drop, the grant to PUBLIC, and the names.
#include <gtest/gtest.h>

#include "db_shared_state.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace {

using repotest::exec;
using repotest::query;
using repotest::utf8;

// Runs the sequence calls on the fixture's connection and compares their status codes and results
// with what Oracle's sequence rules give. Names are qualified with the connected owner through one
// helper, and the steps inside a test build on each other because a sequence keeps its last value.
// Two tests also look beneath the results, at prepare counts and the cursor slot on the
// connection, to hold the increment query to one prepare. The naming test needs no database: it
// passes a null connection and records filled by hand.
class SequencesTest : public repotest::RepositoryTest {
 protected:
  std::u16string seq(const char16_t *name) { return owner() + u"." + name; }
};

TEST_F(SequencesTest, LifecycleOfOneSequence) {
  std::u16string s = seq(u"S1");
  // Prepares are counted by this piece of statement text, spacing included, so it must follow any
  // rewording of the increment query.
  const char *const increment_read = "increment_by FROM   all_sequences";
  const ub4 prepares = QELOCIStmtPrepares(increment_read);
  EXPECT_EQ(DBS_sequence_exists(conn(), s.c_str()), SE_SEQUENCE_NOEXIST);
  uint32_t v = 99;
  EXPECT_EQ(DBS_sequence_get_nextval(conn(), s.c_str(), &v), SE_SEQUENCE_NOEXIST);
  int32_t inc = 0;
  EXPECT_EQ(DBS_sequence_get_increment(conn(), s.c_str(), &inc), SE_SEQUENCE_NOEXIST);
  // Dropping a missing sequence answers with the table status, unlike the three calls above.
  EXPECT_EQ(DBS_sequence_delete(conn(), s.c_str()), SE_TABLE_NOEXIST);

  ASSERT_EQ(DBS_sequence_create(conn(), s.c_str(), 5, 10, DBS_NO_MAXVALUE, 0, DBS_NO_CACHE_CLAUSE),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(DBS_sequence_create(conn(), s.c_str(), 5, 10, DBS_NO_MAXVALUE, 0, -1),
            SE_SEQUENCE_EXISTS);
  EXPECT_EQ(DBS_sequence_exists(conn(), s.c_str()), 0);  // no current value yet
  // Before this session's first next value the dictionary answers.
  EXPECT_EQ(DBS_sequence_get_currval(conn(), s.c_str(), &v), 0);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(DBS_sequence_get_nextval(conn(), s.c_str(), &v), 0);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(DBS_sequence_get_nextval(conn(), s.c_str(), &v), 0);
  EXPECT_EQ(v, 15u);
  EXPECT_EQ(DBS_sequence_get_currval(conn(), s.c_str(), &v), 0);
  EXPECT_EQ(v, 15u);
  EXPECT_EQ(DBS_sequence_get_increment(conn(), s.c_str(), &inc), 0);
  EXPECT_EQ(inc, 10);
  // Setting the increment it already has succeeds as well.
  EXPECT_EQ(DBS_sequence_set_increment(conn(), s.c_str(), 10), 0);
  EXPECT_EQ(DBS_sequence_set_increment(conn(), s.c_str(), 1), 0);
  EXPECT_EQ(DBS_sequence_get_increment(conn(), s.c_str(), &inc), 0);
  EXPECT_EQ(inc, 1);
  // Five reads of the increment (two of them by the changes), one prepare:
  // the statement stays prepared on the connection.
  EXPECT_LE(QELOCIStmtPrepares(increment_read) - prepares, 1u);
  EXPECT_EQ(conn()->sequence_increment_slot.prepared, 1);
  // The new step counts from the last value handed out: 15 + 1 = 16, not a restart at 5.
  EXPECT_EQ(DBS_sequence_get_nextval(conn(), s.c_str(), &v), 0);
  EXPECT_EQ(v, 16u);
  // Nothing in the test grants this privilege; it comes with the create. Oracle lists a sequence
  // under table_name here.
  EXPECT_EQ(query(conn(),
                  u"SELECT privilege FROM all_tab_privs WHERE grantee = 'PUBLIC' AND "
                  u"table_name = 'S1' AND table_schema = '" +
                      owner() + u"'"),
            "SELECT");

  // Without the restart the next value would be 17.
  EXPECT_EQ(DBS_sequence_reset(conn(), s.c_str(), 100, 1, 2147483647u, 1, DBS_NOCACHE), 0);
  EXPECT_EQ(DBS_sequence_get_nextval(conn(), s.c_str(), &v), 0);
  EXPECT_EQ(v, 100u);
  EXPECT_EQ(DBS_sequence_delete(conn(), s.c_str()), 0);
  EXPECT_EQ(DBS_sequence_exists(conn(), s.c_str()), SE_SEQUENCE_NOEXIST);
}

// A sequence past the 32-bit ids it hands out is refused (-41), its value
// not cut to its low bits: a next value of 2^32, an increment of 2^32 + 1.
TEST_F(SequencesTest, ValuesPastThirtyTwoBitsAreRefused) {
  // Oracle folds unquoted names to upper case, hence S_BIG and S_WIDE in the calls below.
  exec(conn(), u"CREATE SEQUENCE s_big START WITH 4294967296");
  // Cut to 32 bits, this increment would read as a believable 1.
  exec(conn(), u"CREATE SEQUENCE s_wide INCREMENT BY 4294967297");
  uint32_t v = 7;
  EXPECT_EQ(DBS_sequence_get_nextval(conn(), seq(u"S_BIG").c_str(), &v), SE_VALUE_TOO_LARGE);
  EXPECT_EQ(DBS_sequence_get_currval(conn(), seq(u"S_BIG").c_str(), &v), SE_VALUE_TOO_LARGE);
  int32_t inc = 7;
  EXPECT_EQ(DBS_sequence_get_increment(conn(), seq(u"S_WIDE").c_str(), &inc), SE_VALUE_TOO_LARGE);
  // The refusal also clears the result, which held 7.
  EXPECT_EQ(inc, 0);
}

TEST_F(SequencesTest, CycleAndMaxvalueClauses) {
  std::u16string s = seq(u"S_CYCLE");
  // Oracle wants a cache smaller than one cycle, and this cycle has only two values, so caching is
  // off.
  ASSERT_EQ(DBS_sequence_create(conn(), s.c_str(), 1, 1, 2, 1, DBS_NOCACHE), 0);
  uint32_t v = 0;
  std::vector<uint32_t> got;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(DBS_sequence_get_nextval(conn(), s.c_str(), &v), 0);
    got.push_back(v);
  }
  // After the maximum of 2 the sequence wraps to its minimum, which is 1 by default and here
  // equals the start.
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 1}));
}

// The increment query is prepared once on the connection and serves every
// sequence after it, found or not, with the values of the call.
TEST_F(SequencesTest, IncrementQueryIsKeptOnTheConnection) {
  ASSERT_EQ(
      DBS_sequence_create(conn(), seq(u"S_BY3").c_str(), 1, 3, DBS_NO_MAXVALUE, 0, DBS_NOCACHE), 0);
  ASSERT_EQ(
      DBS_sequence_create(conn(), seq(u"S_BY7").c_str(), 1, 7, DBS_NO_MAXVALUE, 0, DBS_NOCACHE), 0);
  // A reference, so the checks in the loop see the slot as each call leaves it.
  const DB_ConnectionCursor &slot = conn()->sequence_increment_slot;
  EXPECT_EQ(slot.prepared, 0);
  // Differing increments expose a value left from the call before, and the last case shows that a
  // miss leaves the statement usable.
  const struct {
    const char16_t *name;
    int rc;
    int32_t increment;
  } cases[] = {
      {u"S_BY3", 0, 3}, {u"S_BY7", 0, 7}, {u"NO_SUCH", SE_SEQUENCE_NOEXIST, 0}, {u"S_BY3", 0, 3}};
  const OCIStmt *kept = nullptr;
  int32_t held = 0;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const auto &c = cases[i];
    // Starts at -1 so that the miss has to write its 0.
    int32_t inc = -1;
    EXPECT_EQ(DBS_sequence_get_increment(conn(), seq(c.name).c_str(), &inc), c.rc) << i;
    EXPECT_EQ(inc, c.increment) << i;
    ASSERT_EQ(slot.prepared, 1) << i;
    // The preparing call and the miss count too: NO_SUCH, at index 2, brings hits to 3.
    EXPECT_EQ(slot.hits, static_cast<int32_t>(i + 1)) << i;
    // The baseline is taken once the first call has prepared the statement, so its own cursor is
    // already counted.
    if (i == 0) {
      kept = slot.sda.stmthp;
      held = conn()->held_cursors;
    }
    EXPECT_EQ(slot.sda.stmthp, kept) << "prepared again at call " << i;
    EXPECT_EQ(conn()->held_cursors, held) << i;
  }
}

TEST(SequenceNames, MadeFromOwnerAndId) {
  SE_LayerRecord layer{};
  layer.layer_id = 12;
  std::u16string o = u"OWNER";
  // Copies no terminator; the zeroed record supplies it.
  std::copy(o.begin(), o.end(), layer.owner);
  SE_Registration reg{};
  reg.registration_id = 7;
  std::copy(o.begin(), o.end(), reg.owner);
  SE_RasterColumnRecord ras{};
  ras.rastercolumn_id = 3;
  std::copy(o.begin(), o.end(), ras.owner);
  SE_WCHAR out[DB_TABLE_NAME_UNITS * 2];
  DBS_layer_make_sequence_name(nullptr, &layer, out);
  EXPECT_EQ(utf8(out), "OWNER.I12");
  DBS_registered_table_make_sequence_name(nullptr, &reg, out);
  EXPECT_EQ(utf8(out), "OWNER.R7");
  // Kind 3 is unknown and must empty the buffer, which still holds the name made for kind 2.
  struct {
    int kind;
    const char *name;
  } kinds[] = {{1, "OWNER.QEL_RID_3"}, {2, "OWNER.QEL_BID_3"}, {3, ""}};
  for (auto &k : kinds) {
    DBS_rastercolumn_make_sequence_name(nullptr, &ras, k.kind, out, nullptr, nullptr);
    EXPECT_EQ(utf8(out), k.name) << k.kind;
  }
}

}  // namespace
