// Row locks against the real server: the L<id> table, locks taken and
// released by ids and by query for the stream's user, another user's lock
// found as a conflict before anything is written, a missing row refused,
// pending ids of a buffered record written only at the flush and never
// past the batch, the mode rules, and rows locked as an insert stream
// writes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "db_access.h"
#include "db_instance_fixture.h"
#include "hostile_text.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_fixture.h"
#include "write_internal.h"

namespace writetest {
namespace {

using repotest::utf8;

// The 0x20 bit is what makes a table lockable: ModeRules registers one with only 0x1 | 0x2 and
// gets SE_ROW_LOCKS_NOT_ENABLED. Tests of versioned tables add 8 to this value.
constexpr int32_t kLockable = 0x20 | 0x1 | 0x2;

// One lock call of a table of cases: its ids, status and conflicting id.
struct LockCase {
  const char *name;
  std::vector<int32_t> ids;
  int status;
  // The row id reported back when the call is refused, or 0 when every id is locked.
  int32_t conflict;
};

// Runs the cases in order on one stream, so locks taken by an earlier case are still held in the
// later ones. The conflict starts at -1, a value no case expects, so a call that forgets to write
// it fails even where 0 is expected.
void S_expect_locks(DB_StreamRecord *s, const std::vector<LockCase> &cases) {
  for (const LockCase &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t conflict = -1;
    EXPECT_EQ(DB_row_lock_add(s, int32_t(c.ids.size()), c.ids.data(), -1, nullptr, &conflict),
              c.status)
        << utf8(s->extended_error.message);
    EXPECT_EQ(conflict, c.conflict);
  }
}

// Gives each test a table t9 with rows 1 to 400, its lock table l9 and helpers that compare l9 as
// text. Tests that need another table shape or registration replace t9 or reg_ before they open a
// stream.
class RowLocks : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(), u"CREATE TABLE t9 (id INTEGER, name NVARCHAR2(20))");
    // Ids stop at 400, which lets the tests use 401 and above as rows the base table lacks.
    for (int i = 1; i <= 400; i++)
      repotest::exec(conn(), u"INSERT INTO t9 (id, name) VALUES (" + S16(i) + u", 'r')");
    reg_ = registration(9, owner(), u"T9", kLockable);
    ASSERT_EQ(DB_row_lock_table_create(conn(), &reg_), 0);
  }
  // A stream whose row-lock record is set up for reg_ with the mode.
  DB_StreamRecord *locking_stream(int32_t mode, int32_t buffered, int32_t batch = 0) {
    DB_StreamRecord *s = plain_stream();
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. The
    // stream is returned even when the setup failed.
    EXPECT_EQ(DB_row_lock_init(s, &reg_, buffered, 0, batch, mode), 0)
        << utf8(s->extended_error.message);
    return s;
  }
  // The whole lock table as "id:user" entries in row id order, whoever holds the locks, so a stray
  // or missing lock shows up in the comparison.
  std::string locks() {
    return repotest::query_list(conn(),
                                u"SELECT row_id || ':' || user_name FROM l9 ORDER BY row_id");
  }
  // Builds the text locks() gives when the owner holds the ids: "1,2" becomes "1:OWNER,2:OWNER"
  // for an owner named OWNER. The ids must be in ascending order to match, and an empty list is
  // not supported, since it yields ":OWNER".
  std::string me(const std::string &ids) {
    std::string out, u = utf8(owner());
    size_t at = 0;
    // The last id has no comma after it, so comma is set to the size and at ends one past it,
    // which stops the loop.
    while (at <= ids.size()) {
      size_t comma = ids.find(',', at);
      if (comma == std::string::npos) comma = ids.size();
      if (!out.empty()) out += ",";
      out += ids.substr(at, comma - at) + ":" + u;
      at = comma + 1;
    }
    return out;
  }
  SE_Registration reg_{};
};

TEST_F(RowLocks, LockTableIsMadeOnceAndNamedByItsId) {
  // SetUp has already made the table, so a second create must report that it exists.
  EXPECT_EQ(DB_row_lock_table_create(conn(), &reg_), SE_OBJECT_EXISTS);
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  db_make_row_lock_table_name(9, u"OWN", name);
  EXPECT_EQ(utf8(name), "OWN.L9");
  db_make_row_lock_table_name(9, nullptr, name);
  EXPECT_EQ(utf8(name), "L9");
  // The row belongs to a user other than the stream's, so the truncate has to clear the locks of
  // everyone.
  repotest::exec(conn(), u"INSERT INTO l9 (row_id, user_name) VALUES (1, 'X')");
  EXPECT_EQ(DB_row_lock_table_truncate(conn(), &reg_), 0);
  EXPECT_EQ(count_of(u"FROM l9"), 0);
  EXPECT_EQ(DB_row_lock_table_drop(conn(), &reg_), 0);
  // Creating it again succeeds only if the drop really removed the table; it also leaves the lock
  // table in place as SetUp made it.
  EXPECT_EQ(DB_row_lock_table_create(conn(), &reg_), 0);
}

TEST_F(RowLocks, LockAndUnlockByIdsAndByQueryForTheStreamsUser) {
  DB_StreamRecord *s = locking_stream(DB_ROWLOCK_LOCK_FETCHED, 0, 150);
  int32_t conflict = -1;
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= 400; i++) ids.push_back(i);
  ASSERT_EQ(DB_row_lock_add(s, 400, ids.data(), -1, nullptr, &conflict), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(count_of(u"FROM l9 WHERE user_name = '" + owner() + u"'"), 400)
      << "three batches of 150, 150 and 100";
  // Ids 1 and 2 are already locked by the same user: that is success, not a conflict, and it must
  // not add second rows.
  ASSERT_EQ(DB_row_lock_add(s, 2, ids.data(), -1, nullptr, &conflict), 0) << "held already";
  EXPECT_EQ(count_of(u"FROM l9"), 400);
  int32_t count = 0, *got = nullptr;
  SE_WCHAR **users = nullptr;
  // The user is looked up by a lower-case spelling of the owner, while the names returned must be
  // spelled as the owner is.
  std::u16string lower = owner();
  for (auto &ch : lower) ch = char16_t(tolower(ch));
  ASSERT_EQ(DB_row_lock_get_by_user(s, lower.c_str(), &count, &got, &users), 0);
  ASSERT_EQ(count, 400);
  EXPECT_EQ(got[399], 400);
  EXPECT_EQ(utf8(users[0]), utf8(owner()));
  EXPECT_EQ(users[0], users[399]) << "one copy of the name";
  // The names are not freed one by one, since all entries point to the same copy; the caller
  // releases just the two arrays.
  free(got);
  free(users);

  // Removing locks takes a stream in an unlock mode. The add tried on this one below is refused
  // with SE_INVALID_MODE.
  DB_StreamRecord *u = locking_stream(DB_ROWLOCK_UNLOCK_FETCHED, 0);
  const int32_t drop[] = {1, 2, 3};
  ASSERT_EQ(DB_row_lock_remove_by_ids(u, 3, drop, -1, nullptr, &conflict), 0);
  EXPECT_EQ(DB_row_lock_add(u, 3, drop, -1, nullptr, &conflict), SE_INVALID_MODE);
  // Without a FROM list the condition applies to the lock table itself, hence ROW_ID. Locks 1 to 3
  // are already gone, so dropping those above 10 leaves 4 to 10.
  ASSERT_EQ(DB_row_lock_remove_by_query(u, nullptr, -1, nullptr, nullptr, nullptr, u"ROW_ID > 10"),
            0);
  EXPECT_EQ(locks(), me("4,5,6,7,8,9,10"));
  // Here the condition is on the table's own ID column. Rows 1 and 2 join the seven locks left,
  // which makes 9.
  ASSERT_EQ(db_row_lock_add_by_query(s, 0, nullptr, u"ID BETWEEN 1 AND 2"), 0);
  EXPECT_EQ(count_of(u"FROM l9"), 9);
  std::u16string from = owner() + u".T9";
  // With a FROM list the condition selects rows of T9 and their locks are released: of 1, 2 and 4
  // to 10, those below 6 go and 6 to 10 stay.
  ASSERT_EQ(DB_row_lock_remove_by_query(u, nullptr, -1, nullptr, nullptr, from.c_str(), u"ID < 6"),
            0);
  EXPECT_EQ(locks(), me("6,7,8,9,10"));
}

// A table whose row-id column needs quotes ("ROW ID"): locks by ids (its
// rows found through that column) and by query, plain and versioned.
TEST_F(RowLocks, ARowIdColumnNeedingQuotesIsQuotedInTheLockSelects) {
  repotest::exec(conn(), u"DROP TABLE t9");
  repotest::exec(conn(), u"CREATE TABLE t9 (\"ROW ID\" INTEGER, name NVARCHAR2(20))");
  repotest::exec(conn(),
                 u"CREATE TABLE a9 (\"ROW ID\" INTEGER, name NVARCHAR2(20), "
                 u"qel_state_id INTEGER)");
  repotest::exec(conn(),
                 u"CREATE TABLE d9 (qel_deletes_row_id INTEGER, qel_state_id INTEGER, "
                 u"deleted_at INTEGER)");
  for (int i = 1; i <= 3; i++)
    repotest::exec(conn(), u"INSERT INTO t9 VALUES (" + S16(i) + u", 'r')");
  // This row exists only in state 5, and its name differs from 'r', so the query by name below
  // must pass it over in the versioned round too.
  repotest::exec(conn(), u"INSERT INTO a9 VALUES (401, 'added', 5)");
  for (int32_t flags : {kLockable, kLockable | 8}) {
    SCOPED_TRACE(flags & 8 ? "versioned" : "plain");
    // The second round has to take its locks itself; left-over ones from the plain round would
    // make the final comparison pass without it.
    repotest::exec(conn(), u"DELETE FROM l9");
    reg_ = registration(9, owner(), u"T9", flags);
    // The name is stored bare, with its space and no quotes, so the quoting is left to the code
    // that builds the selects.
    SES_wstrcpy(reg_.rowid_column, u"ROW ID");
    DB_StreamRecord *s = locking_stream(DB_ROWLOCK_LOCK_FETCHED, 0);
    // The versioned lookup sees rows through the states listed here, set by hand because no state
    // is opened in this test.
    if (flags & 8) s->row_lock.state_list = SES_wstrdup(u"0,5");
    S_expect_locks(s, {{"rows by their ids", {1, 2}, 0, 0},
                       {"a row id the table lacks", {9}, SE_ROW_NOEXIST, 9}});
    // Rows 1 and 2 are held from the case above, so the query meets the user's own locks and adds
    // only row 3.
    EXPECT_EQ(db_row_lock_add_by_query(s, 0, nullptr, u"name = 'r'"), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(locks(), me("1,2,3"));
  }
}

// The host's condition, FROM list and select item of a lock query are
// refused when they are not one condition, a list of tables and one item;
// nothing of them reaches the server.
TEST_F(RowLocks, LockQueriesTakeTheHostsPiecesOnlyAsWhatTheyClaim) {
  DB_StreamRecord *s = locking_stream(DB_ROWLOCK_LOCK_FETCHED, 0);
  DB_StreamRecord *u = locking_stream(DB_ROWLOCK_UNLOCK_FETCHED, 0);
  hostiletest::CanaryWatch watch(conn());
  const std::u16string table = owner() + u".T9";
  using Call = std::function<int(const std::u16string &)>;
  // One entry for each argument that takes the host's text. The lead is a well-formed piece for
  // that argument, from which the hostile texts are built; run puts the text there and keeps the
  // other arguments valid, so a refusal can only come from that text.
  const struct {
    const char *call;
    std::u16string lead;
    Call run;
  } calls[] = {
      {"add by query", u"ID = 1",
       [&](const std::u16string &t) { return db_row_lock_add_by_query(s, 0, nullptr, t.c_str()); }},
      {"add by query, FROM", table,
       [&](const std::u16string &t) {
         return db_row_lock_add_by_query(s, 0, t.c_str(), u"ID = 1");
       }},
      {"remove by query", u"ROW_ID = 1",
       [&](const std::u16string &t) {
         return DB_row_lock_remove_by_query(u, nullptr, -1, nullptr, nullptr, nullptr, t.c_str());
       }},
      {"remove by query, select item", u"ID",
       [&](const std::u16string &t) {
         return DB_row_lock_remove_by_query(u, nullptr, -1, nullptr, t.c_str(), table.c_str(),
                                            u"ID = 1");
       }},
      {"conflict by query", u"ID = 1",
       [&](const std::u16string &t) {
         int32_t conflict = 0;
         return DB_row_lock_conflict_by_query(s, -1, nullptr, nullptr, nullptr, t.c_str(),
                                              &conflict);
       }},
      {"get where", u"ROW_ID = 1",
       [&](const std::u16string &t) {
         int32_t count = 0, *ids = nullptr;
         int rc = DB_row_lock_get_where(s, t.c_str(), 1, 0, &count, &ids, nullptr);
         // The ids start as null, so this is harmless when the call was refused and returned no
         // array.
         free(ids);
         return rc;
       }},
  };
  for (const auto &c : calls)
    for (const auto &h : hostiletest::hostile_texts(c.lead)) {
      SCOPED_TRACE(std::string(c.call) + ": " + h.name);
      int rc = c.run(h.text);
      // Texts marked may_run are allowed to succeed or fail, so their status is not checked, but
      // they too must leave the canary untouched.
      if (!h.may_run) {
        EXPECT_EQ(rc, SE_INVALID_SQL);
      }
      watch.expect_untouched();
    }
  EXPECT_EQ(count_of(u"FROM l9"), 0);
}

TEST_F(RowLocks, AnotherUsersLockIsAConflictAndAMissingRowIsRefused) {
  DB_StreamRecord *s = locking_stream(DB_ROWLOCK_LOCK_FETCHED, 0);
  repotest::exec(conn(), u"INSERT INTO l9 (row_id, user_name) VALUES (7, 'SOMEONE')");
  // The order matters: the two refused batches both contain 5 and 6, and the last case then locks
  // them as free rows. Row 401 is one past the last row of t9.
  S_expect_locks(s, {
                        {"another user's row", {5, 6, 7, 8}, SE_LOCK_CONFLICT, 7},
                        {"a row id the table lacks", {5, 401, 6}, SE_ROW_NOEXIST, 401},
                        {"only free rows", {5, 6}, 0, 0},
                    });
  EXPECT_EQ(locks(), me("5,6") + ",7:SOMEONE") << "nothing of a refused batch was written";
  int32_t conflict = 0;
  const int32_t probe[] = {1, 7};
  // The conflict calls only look: row 1 is free and 7 belongs to SOMEONE, so 7 is reported and no
  // lock is taken on 1.
  EXPECT_EQ(DB_row_lock_conflict_by_ids(s, 2, probe, &conflict), SE_LOCK_CONFLICT);
  EXPECT_EQ(conflict, 7);
  // Rows 1 to 4 carry no lock, so the query form finds no conflict.
  EXPECT_EQ(DB_row_lock_conflict_by_query(s, -1, nullptr, nullptr, nullptr, u"ID < 5", &conflict),
            0);
  // Locking by query runs into the other user's row through the unique
  // ROW_ID of the lock table.
  EXPECT_EQ(db_row_lock_add_by_query(s, 0, nullptr, u"ID = 7"), SE_LOCK_CONFLICT);
  EXPECT_EQ(locks(), me("5,6") + ",7:SOMEONE");
}

TEST_F(RowLocks, ASecondUsersLocksMeetTheFirstUsers) {
  // Swapping the first letter for W gives a second name of the same length as the owner's.
  std::u16string second = u"W" + owner().substr(1);
  instancetest::create_user(second);
  // The second user needs to read t9 to check that the rows exist, and to read and write l9 to
  // find, take and release locks.
  for (const char16_t *grant :
       {u"GRANT SELECT ON t9 TO ", u"GRANT SELECT, INSERT, DELETE ON l9 TO "})
    repotest::exec(conn(), grant + second);
  DB_StreamRecord *mine = locking_stream(DB_ROWLOCK_LOCK_FETCHED, 0);
  const int32_t held[] = {5, 6};
  int32_t conflict = 0;
  ASSERT_EQ(DB_row_lock_add(mine, 2, held, -1, nullptr, &conflict), 0);
  // Another session sees only committed rows. Left uncommitted, the locks would not be reported as
  // conflicts, and an insert of the same unique row id would wait for this transaction.
  repotest::exec(conn(), u"COMMIT");

  dbtest::Conn other(second, instancetest::password_of(second));
  ASSERT_TRUE(other.ok()) << other.why();
  // The current user, as the instance open sets it.
  SES_wstrcpy(other->user_name, second.c_str());
  DB_StreamSettings settings{};
  settings.array_size = 10;
  DB_StreamRecord *theirs = nullptr;
  ASSERT_EQ(DB_stream_init(&theirs, other.get(), nullptr, &settings), 0);
  ASSERT_EQ(DB_row_lock_init(theirs, &reg_, 0, 0, 0, DB_ROWLOCK_LOCK_FETCHED), 0);
  // Row 6 is held by the first user, so the pair is refused as a whole. The next call passes a
  // count of 1 and so asks for row 4 alone, which must still be free.
  const int32_t wanted[] = {4, 6};
  EXPECT_EQ(DB_row_lock_add(theirs, 2, wanted, -1, nullptr, &conflict), SE_LOCK_CONFLICT);
  EXPECT_EQ(conflict, 6);
  EXPECT_EQ(DB_row_lock_add(theirs, 1, wanted, -1, nullptr, &conflict), 0);
  // Counted over the second user's own connection, which sees its lock whether or not it has been
  // committed.
  EXPECT_EQ(dbtest::query_int(other.get(), u"SELECT COUNT(*) FROM " + owner() +
                                               u".l9 WHERE "
                                               u"user_name = '" +
                                               second + u"'"),
            1);
  // DB_stream_free releases what the record holds but not the record, so the free follows it. Both
  // come before the connection closes at the end of the scope.
  DB_stream_free(theirs);
  free(theirs);
}

TEST_F(RowLocks, VersionedRowsAreSeenThroughTheirState) {
  repotest::exec(conn(), u"CREATE TABLE a9 (id INTEGER, name NVARCHAR2(20), qel_state_id INTEGER)");
  repotest::exec(conn(),
                 u"CREATE TABLE d9 (qel_deletes_row_id INTEGER, qel_state_id INTEGER, "
                 u"deleted_at INTEGER)");
  repotest::exec(conn(), u"INSERT INTO a9 (id, name, qel_state_id) VALUES (401, 'added', 5)");
  repotest::exec(conn(), u"INSERT INTO a9 (id, name, qel_state_id) VALUES (402, 'other', 6)");
  // Marks base row 2 (state 0) as deleted in state 5, so it is still in t9 but not visible to the
  // lineage 0,5.
  repotest::exec(conn(),
                 u"INSERT INTO d9 (qel_deletes_row_id, qel_state_id, deleted_at) "
                 u"VALUES (2, 0, 5)");
  // Bit 8 makes the registration versioned. It has to be set before the stream is opened, because
  // the row-lock setup derives row_lock.versioned from it.
  reg_ = registration(9, owner(), u"T9", kLockable | 8);
  DB_StreamRecord *s = locking_stream(DB_ROWLOCK_LOCK_FETCHED, 0);
  ASSERT_EQ(s->row_lock.versioned, 1);
  s->row_lock.state_list = SES_wstrdup(u"0,5");
  // With the lineage 0,5, row 1 comes from the base and 401 from state 5. Row 2 is hidden by its
  // delete, and 402 belongs to state 6, outside the lineage. Row 3 is visible but shares a batch
  // with 2, so it is not locked either.
  S_expect_locks(s, {
                        {"a base row and the state's own added row", {1, 401}, 0, 0},
                        {"a row the lineage deleted", {3, 2}, SE_ROW_NOEXIST, 2},
                        {"a row added in another state", {402}, SE_ROW_NOEXIST, 402},
                    });
  EXPECT_EQ(locks(), me("1,401"));
}

TEST_F(RowLocks, BufferedIdsWaitForTheFlush) {
  DB_StreamRecord *s = locking_stream(DB_ROWLOCK_LOCK_FETCHED, 1, 4);
  const int32_t ids[] = {1, 2, 3, 4, 5, 6};
  int32_t conflict = 0;
  ASSERT_EQ(DB_row_lock_add(s, 3, ids, -1, nullptr, &conflict), 0);
  EXPECT_EQ(count_of(u"FROM l9"), 0) << "held";
  // Three pending ids and three new ones make six: the batch of 4 fills and is written, and 5 and
  // 6 stay pending until the flush.
  ASSERT_EQ(DB_row_lock_add(s, 3, ids + 3, -1, nullptr, &conflict), 0);
  EXPECT_EQ(count_of(u"FROM l9"), 4) << "a full batch is written";
  ASSERT_EQ(DB_row_lock_flush(s), 0);
  EXPECT_EQ(locks(), me("1,2,3,4,5,6"));
  const int32_t more[] = {7, 8};
  ASSERT_EQ(DB_row_lock_add(s, 2, more, -1, nullptr, &conflict), 0);
  EXPECT_EQ(count_of(u"FROM l9"), 6);
  DB_stream_close(s, 1, 0);
  EXPECT_EQ(count_of(u"FROM l9"), 8) << "the close writes what is pending";
  // Closing also resets the record, so neither a state nor pending ids carry over to the stream's
  // next use.
  EXPECT_EQ(s->row_lock.state_id, -1);
  EXPECT_EQ(s->row_lock.pending_row_lock_count, 0);
}

// A full batch whose flush is refused keeps its ids for the next flush,
// and no id is ever written past it: the next add flushes the kept batch
// first (refused again while the cause stays, the new id not taken), and
// once the cause is gone a flush writes just the kept ids. A batch set up
// smaller later keeps what the larger one left pending.
TEST_F(RowLocks, APendingBatchNeverRunsPastItsEnd) {
  const std::u16string mine = u"'" + owner() + u"'";
  struct Case {
    const char *name;
    int32_t mode;
    bool others_lock;  // else the lock table is away
    int status;
    const char *after;  // this user's locks at the end
  } const cases[] = {
      {"lock, another user's lock", DB_ROWLOCK_LOCK_FETCHED, true, SE_LOCK_CONFLICT, "1,2,3,9"},
      {"lock, no lock table", DB_ROWLOCK_LOCK_FETCHED, false, SE_DB_IO_ERROR, "1,2,3,9"},
      {"unlock, no lock table", DB_ROWLOCK_UNLOCK_FETCHED, false, SE_DB_IO_ERROR, "9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    repotest::exec(conn(), u"DELETE FROM l9");
    // Row 9 is a lock of the same user that no batch names. It must survive every case, so an
    // unlock that removed more than its ids would show.
    repotest::exec(conn(), u"INSERT INTO l9 (row_id, user_name) VALUES (9, " + mine + u")");
    // The unlock case needs locks to release, so rows 1 to 3 are locked beforehand.
    if (c.mode == DB_ROWLOCK_UNLOCK_FETCHED)
      for (const char16_t *id : {u"1", u"2", u"3"})
        repotest::exec(conn(), u"INSERT INTO l9 (row_id, user_name) VALUES (" + std::u16string(id) +
                                   u", " + mine + u")");
    DB_StreamRecord *s = locking_stream(c.mode, 1, 2);
    const bool lock = c.mode == DB_ROWLOCK_LOCK_FETCHED;
    auto by_ids = [&](std::vector<int32_t> ids) {
      int32_t conflict = 0;
      return lock ? DB_row_lock_add(s, int32_t(ids.size()), ids.data(), -1, nullptr, &conflict)
                  : DB_row_lock_remove_by_ids(s, int32_t(ids.size()), ids.data(), -1, nullptr,
                                              &conflict);
    };
    // Either way the first flush must fail: row 2 of the batch is held by someone else, or the
    // lock table is missing under its name.
    if (c.others_lock)
      repotest::exec(conn(), u"INSERT INTO l9 (row_id, user_name) VALUES (2, 'SOMEONE')");
    else
      repotest::exec(conn(), u"ALTER TABLE l9 RENAME TO l9_away");
    // Two ids fill the batch of 2, so this call flushes at once and returns the flush's own error.
    EXPECT_EQ(by_ids({1, 2}), c.status);
    EXPECT_EQ(s->row_lock.pending_row_lock_count, 2) << "kept for the next flush";
    EXPECT_EQ(by_ids({3}), c.status) << "the kept batch is refused again";
    EXPECT_EQ(s->row_lock.pending_row_lock_count, 2) << "the new id not taken";
    if (c.others_lock)
      repotest::exec(conn(), u"DELETE FROM l9 WHERE user_name = 'SOMEONE'");
    else
      repotest::exec(conn(), u"ALTER TABLE l9_away RENAME TO l9");
    // With the cause gone, this flush handles the kept ids 1 and 2. Id 3 was turned away before,
    // so it is given again below and needs a flush of its own.
    EXPECT_EQ(DB_row_lock_flush(s), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(by_ids({3}), 0);
    EXPECT_EQ(DB_row_lock_flush(s), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(locks(), me(c.after));
  }

  repotest::exec(conn(), u"DELETE FROM l9");
  DB_StreamRecord *s = locking_stream(DB_ROWLOCK_LOCK_FETCHED, 1, 4);
  const int32_t three[] = {4, 5, 6}, one[] = {7};
  int32_t conflict = 0;
  ASSERT_EQ(DB_row_lock_add(s, 3, three, -1, nullptr, &conflict), 0);
  ASSERT_EQ(DB_stream_set_rowlocking(s, DB_ROWLOCK_LOCK_FETCHED | DB_ROWLOCK_LOCK_UPDATED, nullptr),
            0);
  // The batch shrinks from 4 to 2 while three ids are pending, more than the new size holds. The
  // registration is null here, yet the stream goes on writing to l9, as the final check shows.
  ASSERT_EQ(DB_row_lock_init(s, nullptr, 1, -1, 2, 0), 0);
  EXPECT_EQ(DB_row_lock_add(s, 1, one, -1, nullptr, &conflict), 0);
  EXPECT_EQ(DB_row_lock_flush(s), 0);
  EXPECT_EQ(locks(), me("4,5,6,7")) << "the ids the larger batch left pending are written";
}

TEST_F(RowLocks, ModeRules) {
  DB_StreamRecord *s = plain_stream();
  struct Case {
    const char *name;
    // The mode is put straight into the record as before, then requested through the call. A fetch
    // unlock replaces a fetch lock (0x1 becomes 0x8), while bits for different operations add up:
    // 0x2 kept with 0x10 gives 0x12.
    int32_t before, mode;
    int status;
    int32_t after;
  } const cases[] = {
      {"lock fetched then unlock fetched", 0x1, 0x8, 0, 0x8},
      {"update lock and unlock together", 0, 0x4 | 0x10, SE_ROW_LOCK_MODE_CONFLICT, 0},
      {"a bit outside the mask", 0, 0x200, SE_INVALID_PARAM_VALUE, 0},
      {"0x100 without a fetch bit", 0, 0x2 | 0x100, SE_INVALID_PARAM_VALUE, 0},
      {"0x20 without 0x80 on fetch locks", 0, 0x1 | 0x20, SE_ROW_LOCK_MODE_CONFLICT, 0},
      {"insert lock kept with update unlock", 0x2, 0x10, 0, 0x12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s->row_lock.mode = c.before;
    EXPECT_EQ(DB_stream_set_rowlocking(s, c.mode, nullptr), c.status);
    int32_t mode = 0;
    DB_stream_get_rowlocking(s, &mode);
    // A refused request must leave the earlier mode as it was, so after is compared only when the
    // call succeeds.
    EXPECT_EQ(mode, c.status == 0 ? c.after : c.before);
  }
  s->row_lock.mode = 0;
  // Locking inserted rows while unlocking fetched ones is accepted by the mode call but refused by
  // the row-lock setup, which still leaves the record marked as initialised.
  ASSERT_EQ(DB_stream_set_rowlocking(s, 0x2 | 0x8, nullptr), 0);
  EXPECT_EQ(DB_row_lock_init(s, &reg_, 0, 0, 0, 0), SE_ROW_LOCK_MODE_CONFLICT);
  EXPECT_EQ(s->row_lock.initialised, 1);
  int status = 0;
  SE_Registration plain = registration(10, owner(), u"T9", 0x1 | 0x2);
  // The call itself returns 0 for a table without row locks; the reason comes back through status.
  EXPECT_EQ(DB_row_lock_is_enable(&plain, &status), 0);
  EXPECT_EQ(status, SE_ROW_LOCKS_NOT_ENABLED);
}

TEST_F(RowLocks, InsertedRowsAreLockedForTheUser) {
  SE_Registration reg = registration(9, owner(), u"T9", kLockable);
  DB_StreamRecord *s = plain_stream();
  // Only the mode is set, with no call to DB_row_lock_init; the insert setup that follows is given
  // the registration of the table to lock in.
  ASSERT_EQ(DB_stream_set_rowlocking(s, DB_ROWLOCK_LOCK_INSERTED, nullptr), 0);
  const SE_WCHAR *names[] = {u"ID", u"NAME"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32),
                           column(u"NAME", DB_COLTYPE_NSTRING, 20)};
  ASSERT_EQ(DB_stream_init_insert_table(s, u"T9", &reg, 0, 2, names, nullptr), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 0), 0);
  // A NULL row id (no value, or a value the indicator says to leave) names
  // no row to lock.
  int32_t left = 503;
  const struct {
    int32_t id;  // 0: NULL
    void *value;
  } rows[] = {{501, nullptr}, {0, nullptr}, {502, nullptr}, {0, &left}};
  for (const auto &r : rows) {
    Row row(2);
    if (r.id)
      row.set_int(0, r.id);
    else
      row.values[0] = r.value;
    row.set_text(1, u"new");
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0), 0)
        << utf8(s->extended_error.message);
  }
  EXPECT_EQ(count_of(u"FROM l9"), 0) << "pending in the stream's batch";
  ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0);
  // Only the two rows with an id are locked, and 503 is absent. The rows with a NULL id are still
  // inserted, as the count below shows.
  EXPECT_EQ(locks(), me("501,502"));
  EXPECT_EQ(count_of(u"FROM t9 WHERE id IS NULL"), 2);
}

}  // namespace
}  // namespace writetest
