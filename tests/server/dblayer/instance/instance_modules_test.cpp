// The pure modules of the instance subsystem: the environment switches, the
// name constants, the identifier checks that guard SQL text, the password
// and administrator checks, and the extended error copies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_mutex.h"
#include "qel_string.h"

namespace {

TEST(EnvironmentSwitches, TraceLevel) {
  // Text that is not a usable number still counts as a set switch: "abc", "-3" and the empty text
  // all give level 1, so of these rows only "0" yields level 0. Larger numbers are capped at 2,
  // which is how "7" becomes 2.
  const struct {
    const char *value;
    int level;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"7", 2}, {"abc", 1}, {"-3", 1}, {"", 1}};
  for (const auto &c : cases) EXPECT_EQ(S_trace_level_from_text(c.value), c.level) << c.value;
}

TEST(EnvironmentSwitches, SpatialCursorsPerLayer) {
  // An unset or a negative value gives the default of 10. Values above 250 are cut to 250, even
  // one with too many digits for an integer. Text without digits reads as 0, not as the default.
  const struct {
    const char *value;
    int cursors;
  } cases[] = {{nullptr, 10}, {"0", 0},       {"17", 17}, {"250", 250},
               {"500", 250},  {"70000", 250}, {"-3", 10}, {"99999999999999999999", 250},
               {"x", 0}};
  for (const auto &c : cases)
    EXPECT_EQ(S_spatial_cursors_from_text(c.value), c.cursors) << (c.value ? c.value : "unset");
}

TEST(NameConstants, EveryOpenWritesTheSameFifty) {
  S_write_name_constants();
  // The second call writes over targets that are already filled, so a writer that appended instead
  // of overwriting would fail the comparison below.
  S_write_name_constants();
  for (const DB_NameConstant &k : db_name_constants_table) {
    std::string value = k.value;
    // Strictly less, because the terminating zero takes one unit of the capacity.
    ASSERT_LT(value.size(), static_cast<size_t>(k.capacity)) << value;
    EXPECT_EQ(std::u16string(k.target), std::u16string(value.begin(), value.end()));
  }
  EXPECT_EQ(std::u16string(SDO_DIMINFO_ARRAY_W), u"SDO_DIM_ARRAY");
  EXPECT_EQ(std::u16string(DEFAULT_ADMIN_USER_W), u"QEL");
}

TEST(SqlTextGuards, IdentifiersAndTableNames) {
  // A part is one single name; a table name may also carry one owner in front. A dot inside double
  // quotes belongs to the name, so "a.b".LAYERS has two parts and passes as a table, while A.B.C
  // has three and fails both checks.
  const struct {
    const char16_t *name;
    bool part;
    bool table;
  } cases[] = {
      {u"QEL", true, true},
      {u"INST_R", true, true},
      {u"SCOTT$#1", true, true},
      {u"\"Mixed Case\"", true, true},
      {u"QEL.LAYERS", false, true},
      {u"\"a.b\".LAYERS", false, true},
      {u"gis.\"a.b\"", false, true},
      {u"SELECT", false, false},
      {u"1ABC", false, false},
      {u"A.B.C", false, false},
      {u"X.LAYERS WHERE 1=1", false, false},
      {u"X;DROP TABLE T", false, false},
      {u"X--", false, false},
      {u"\"X\"\"Y\"", false, false},
      {u"", false, false},
      {u"A.", false, false},
  };
  for (const auto &c : cases) {
    std::u16string name = c.name;
    EXPECT_EQ(S_is_identifier_part(name), c.part) << std::string(name.begin(), name.end());
    EXPECT_EQ(S_is_table_name(c.name), c.table) << std::string(name.begin(), name.end());
  }
  EXPECT_TRUE(S_is_column_list("*"));
  EXPECT_TRUE(S_is_column_list("layer_id, minz"));
  EXPECT_FALSE(S_is_column_list("1 FROM DUAL UNION SELECT password"));
  EXPECT_FALSE(S_is_column_list(""));
}

TEST(PasswordChecks, AtSignAndAdministrator) {
  EXPECT_EQ(DB_instance_check_password("secret"), 0);
  EXPECT_EQ(DB_instance_check_password("secret@conn"), SE_INVALID_USER);
  auto *conn = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  SES_wstrcpy(conn->schema_owner, u"QEL");
  EXPECT_EQ(DB_instance_check_dba_password(conn, u"x"), -1);  // not opened as administrator
  const struct {
    const char16_t *admin;
    const char16_t *name;
    int is_admin;
  } cases[] = {{u"", u"qel", 1},
               {u"", u"OTHER", 0},
               {u"BOSS", u"boss", 1},
               {u"BOSS", u"QEL", 0},
               {u"BOSS", u"", 0}};
  // While admin_user is empty, the name QEL, also the schema owner set above, is the
  // administrator. A set admin_user replaces it, so QEL is refused once BOSS is stored. Case is
  // ignored, and an empty name does not match.
  for (const auto &c : cases) {
    SES_wstrcpy(conn->admin_user, c.admin);
    EXPECT_EQ(DB_instance_user_is_qel_admin(conn, c.name), c.is_admin);
  }
  free(conn);
}

TEST(ExtendedError, CopiesAndClear) {
  auto *conn = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  DB_ExtendedErrorRecord rec{};
  rec.status = -51;
  rec.dbms_error = DB_ORA_NO_TABLE;
  SES_wstrcpy(rec.message, u"ORA-00942");
  SES_wstrcpy(rec.detail, u"SELECT 1");
  db_instance_set_xerr(conn, &rec);
  // A null record must leave the stored error alone; emptying it is the job of the separate clear
  // call below.
  db_instance_set_xerr(conn, nullptr);
  DB_ExtendedErrorRecord out = DB_instance_get_xerr(conn);
  EXPECT_EQ(out.dbms_error, DB_ORA_NO_TABLE);
  EXPECT_EQ(std::u16string(out.detail), u"SELECT 1");
  DB_instance_clear_xerr(conn);
  out = DB_instance_get_xerr(conn);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.dbms_error, 0);
  EXPECT_EQ(out.message[0], 0);
  EXPECT_EQ(out.detail[0], 0);
  free(conn);
}

// Threads opening at once create the one process mutex once, and it keeps
// them out of each other's environment creation.
TEST(ProcessMutex, CreatedOnceAndExclusiveAcrossThreads) {
  const int threads = 8, rounds = 2000;
  // Holds the threads back until all of them exist, so that their calls to create the mutex
  // compete.
  std::atomic<bool> go{false};
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<SE_MUTEX> seen(threads);
  long counter = 0;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      S_create_process_mutex_once();
      seen[t] = OCIEnv_mutex;
      for (int i = 0; i < rounds; i++) {
        SES_Mutex_Lock(OCIEnv_mutex);
        // fetch_add returns the count before the addition, so anything but 0 means another thread
        // was already between lock and unlock.
        if (inside.fetch_add(1) != 0) overlaps++;
        // The plain counter is read and written back in two steps with a yield between them. Two
        // threads inside together could both read 5 and both store 6, and the total would fall
        // short of 8 * 2000 = 16000.
        long v = counter;
        std::this_thread::yield();
        counter = v + 1;
        inside.fetch_sub(1);
        SES_Mutex_UnLock(OCIEnv_mutex);
      }
    });
  }
  go = true;
  for (std::thread &t : pool) t.join();
  // Checked first, because the comparison below would also hold if every thread had seen a null
  // mutex.
  ASSERT_NE(seen[0], nullptr);
  for (SE_MUTEX m : seen) EXPECT_EQ(m, seen[0]);
  EXPECT_EQ(counter, (long)threads * rounds);
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
