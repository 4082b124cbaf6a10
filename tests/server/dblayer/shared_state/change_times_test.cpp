// Change times of the watched repository tables against the real server:
// stamps read back by the record's readers, the interval and switches that
// keep the cached times, and the caches a moved time empties.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "db_access.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_registry.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "shared_fixture.h"

namespace {

using sharedtest::utf8;

class ChangeTimesTest : public sharedtest::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    rec_.conn = conn();
    std::memset(&rec_.tlm, 1, sizeof rec_.tlm);
    rec_.tlm_check_interval = 0;
  }
  SM_ServerRecord rec_{};
};

TEST_F(ChangeTimesTest, StampsAreReadBack) {
  const uint32_t unread = 0x01010101u;
  ASSERT_EQ(
      DBS_table_time_last_modified_set(conn(), (owner() + u".RASTER_COLUMNS").c_str(), 1700000000),
      0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  EXPECT_EQ(SM_rastercolumn_get_time_last_modified(&rec_), 1700000000u);
  EXPECT_EQ(DBS_table_time_last_modified_set(conn(), u"SOMEONE_ELSE.LAYERS", 1700000000),
            SE_TABLE_NOEXIST);
  // Rows of other stamped tables beside the seven the table starts with:
  // a watched row stamped after them is still read.
  for (const char16_t *other : {u".LOCATORS", u".METADATA"})
    ASSERT_EQ(DBS_table_time_last_modified_set(conn(), (owner() + other).c_str(), 1700000000), 0);
  ASSERT_EQ(
      DBS_table_time_last_modified_set(conn(), (owner() + u".RASTER_COLUMNS").c_str(), 1710000000),
      0);
  EXPECT_EQ(SM_rastercolumn_get_time_last_modified(&rec_), 1710000000u);
  time_t before = time(nullptr);
  ASSERT_EQ(SM_layer_touch(&rec_, 0), 0);
  EXPECT_EQ(rec_.last_tlm_check, 0);
  uint32_t stamped = SM_layer_get_time_last_modified(&rec_);
  EXPECT_GE(stamped + 2, static_cast<uint32_t>(before));

  // Switched off, never read: the cached times stand.
  SM_ServerRecord idle = rec_;
  std::memset(&idle.tlm, 1, sizeof idle.tlm);
  idle.registration_cache = nullptr;
  idle.archive_cache = nullptr;
  for (int how = 0; how < 3; how++) {
    SM_ServerRecord r = idle;
    if (how == 0) r.tlm_check_interval = -1;
    if (how == 1) r.bypass_shared = 1;
    if (how == 2) r.tlm_check_disabled = 1;
    EXPECT_EQ(SM_layer_get_time_last_modified(&r), unread) << how;
  }
}

TEST_F(ChangeTimesTest, AMovedRegistrationTimeEmptiesTheCache) {
  SM_RegistrationEntry *entry =
      static_cast<SM_RegistrationEntry *>(calloc(1, sizeof(SM_RegistrationEntry)));
  entry->range_held = 1;
  entry->count = 16;
  rec_.registration_cache = entry;
  EXPECT_GT(SM_registration_time_last_modified(&rec_, nullptr), 0u);  // first read moves it
  EXPECT_EQ(rec_.registration_cache, nullptr);
  ASSERT_EQ(SM_disable_tlm_check(&rec_), 0);
  EXPECT_EQ(rec_.tlm_check_disabled, 1);
  ASSERT_EQ(SM_enable_tlm_check(&rec_), 0);
  EXPECT_EQ(rec_.tlm_check_disabled, 0);
}

// The XML columns and archives stamps free what the record keeps for them
// first (also with flagging off) and are read back by their readers; the
// archive moment is the database's time, stamped on the history table.
TEST_F(ChangeTimesTest, XmlAndArchiveStampsAndTheArchiveMoment) {
  for (bool flagging : {true, false}) {
    if (!flagging) setenv("QELNOFLAGGING", "1", 1);
    rec_.xml_id_ranges = static_cast<SM_XmlIdRange *>(calloc(1, sizeof(SM_XmlIdRange)));
    rec_.archive_cache = static_cast<SM_ArchiveEntry *>(calloc(1, sizeof(SM_ArchiveEntry)));
    repotest::exec(conn(), u"DELETE FROM qel_tables_modified");
    rec_.last_tlm_check = 1;
    time_t moment = 0;
    EXPECT_EQ(SM_xml_touch(&rec_), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(SM_archive_touch(&rec_), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(SM_archive_get_time(&rec_, &moment), 0) << utf8(conn()->xerr.message);
    unsetenv("QELNOFLAGGING");
    EXPECT_EQ(rec_.xml_id_ranges, nullptr);
    EXPECT_EQ(rec_.archive_cache, nullptr);
    EXPECT_EQ(rec_.last_tlm_check, flagging ? 0 : 1) << flagging;
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM qel_tables_modified WHERE table_name IN "
                u"('QEL_XML_COLUMNS', 'QEL_ARCHIVES', 'HISTORICAL_ARCHIVES')"),
              flagging ? "3" : "0");
    if (!flagging) {
      EXPECT_EQ(moment, 0);  // left as it was
      continue;
    }
    time_t now = time(nullptr);
    EXPECT_LE(now - moment, 5);
    EXPECT_GE(now - moment, -5);
    EXPECT_GE(SM_xml_get_time_last_modified(&rec_) + 5, static_cast<uint32_t>(now));
    EXPECT_GE(SM_archive_time_last_modified(&rec_) + 5, static_cast<uint32_t>(now));
  }
}

// The instance stamp commits on its own: the caller's open work stays open
// (and goes with its rollback) whichever way the stamp is reached, while
// the stamp stays; and the stored time moves forward, one second past a
// stored time not older than the given one.
TEST_F(ChangeTimesTest, TheInstanceStampLeavesTheCallersWorkOpen) {
  const std::u16string stored =
      u"SELECT ROUND((time_last_modified - DATE '2000-01-01') * 86400) FROM qel.instances "
      u"WHERE instance_name = '" +
      owner() + u"'";
  struct Case {
    const char *name;
    std::function<int()> stamp;
  } cases[] = {
      {"the stamp itself",
       [&] { return DBS_instance_time_last_modified_set(conn(), owner().c_str(), 1700000000); }},
      {"the instance touch", [&] { return DB_instance_tlm_touch(conn(), owner().c_str()); }},
      {"registering a table",
       [&] {
         SE_Registration r{};
         r.registration_id = 41;
         SES_wstrcpy(r.table_name, u"ROADS");
         SES_wstrcpy(r.owner, owner().c_str());
         return DB_sp_registry_def_insert(conn(), &r);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = q(stored);
    ASSERT_EQ(dbtest::exec(conn(), u"INSERT INTO versions VALUES (1)"), 0);
    ASSERT_EQ(c.stamp(), 0) << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
    const std::string stamped = q(stored);
    EXPECT_NE(stamped, before) << "stamped";
    ASSERT_EQ(db_transaction_rollback(conn()), 0);
    EXPECT_EQ(q(stored), stamped) << "the stamp stays after the caller's rollback";
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM versions"), "0");
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM table_registry WHERE registration_id = 41"), "0");
  }
  ASSERT_EQ(DBS_instance_time_last_modified_set(conn(), owner().c_str(), 1600000000), 0);
  long long once = std::stoll(q(stored));
  ASSERT_EQ(DBS_instance_time_last_modified_set(conn(), owner().c_str(), 1600000000), 0);
  EXPECT_EQ(std::stoll(q(stored)) - once, 1);
}

// The table and lineage stamps write in the caller's transaction and commit
// nothing: whichever operation stamps, the caller's rollback takes its open
// work and the stamp with it.
TEST_F(ChangeTimesTest, TableAndLineageStampsStayInTheCallersTransaction) {
  static const char *const kVersionPackage[] = {"version_util", nullptr};
  repotest::load_packages(owner(), kVersionPackage);
  ASSERT_EQ(repotest::exec(conn(),
                           u"UPDATE qel_tables_modified SET time_last_modified = "
                           u"SYSDATE - 1"),
            0);
  ASSERT_EQ(repotest::exec(conn(), u"DELETE FROM lineages_modified"), 0);
  const std::u16string fresh =
      u"SELECT (SELECT COUNT(*) FROM qel_tables_modified WHERE time_last_modified > SYSDATE - "
      u"0.5) + (SELECT COUNT(*) FROM lineages_modified) FROM DUAL";
  const int64_t now = time(nullptr);
  SE_Registration reg{};
  time_t moment = 0;
  struct Case {
    const char *name;
    std::function<int()> stamp;
  } cases[] = {
      {"a table stamp",
       [&] {
         return DBS_table_time_last_modified_set(conn(), (owner() + u".LAYERS").c_str(), now);
       }},
      {"the layers touch", [&] { return SM_layer_touch(&rec_, 0); }},
      {"the raster columns touch", [&] { return SM_rastercolumn_touch(&rec_); }},
      {"the XML columns touch", [&] { return SM_xml_touch(&rec_); }},
      {"the archives touch", [&] { return SM_archive_touch(&rec_); }},
      {"an archive moment", [&] { return SM_archive_get_time(&rec_, &moment); }},
      {"the registrations touch", [&] { return SM_shared_registration_touch(&rec_, 3); }},
      {"a registration written back", [&] { return SM_shared_registration_set(&rec_, 3, &reg); }},
      {"the states stamp",
       [&] { return SM_states_set_last_modified(&rec_, static_cast<uint32_t>(now)); }},
      {"a lineage stamp",
       [&] { return DBS_lineage_time_last_modified_set(conn(), 7, static_cast<int32_t>(now)); }},
      {"a lineage stamp of the record",
       [&] { return SM_lineage_set_last_modified(&rec_, 7, static_cast<uint32_t>(now)); }},
      {"a new default state", [&] { return SM_default_state_id_set(&rec_, 5); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(dbtest::exec(conn(), u"INSERT INTO versions VALUES (1)"), 0);
    ASSERT_EQ(c.stamp(), 0) << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
    EXPECT_EQ(q(fresh), "1") << "stamped, in the open transaction";
    ASSERT_EQ(db_transaction_rollback(conn()), 0);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM versions"), "0");
    EXPECT_EQ(q(fresh), "0") << "the stamp went with the rollback";
  }
  while (SM_LineageTime *e = rec_.lineage_tlm) {
    rec_.lineage_tlm = e->next;
    free(e);
  }
}

// The table, lineage and instance stamps and the instance refresh keep
// their statement prepared on the connection, each in its own slot: a
// second call runs it again without preparing it. A call the server fails
// releases the statement, and the next call prepares it afresh.
TEST_F(ChangeTimesTest, StampsAndReadsStayPreparedOnTheConnection) {
  static const char *const kVersionPackage[] = {"version_util", nullptr};
  repotest::load_packages(owner(), kVersionPackage);
  // The other instances of the database, whose registries a refresh would
  // load, are out of this transaction's sight (the rollback below brings
  // them back).
  ASSERT_EQ(repotest::exec(conn(),
                           u"DELETE FROM qel.instances WHERE instance_name <> '" + owner() + u"'"),
            0)
      << utf8(conn()->xerr.message);
  const int64_t now = time(nullptr);
  struct Case {
    const char *name;
    DB_ConnectionCursor *slot;
    const char *text;  // a piece of its statement
    std::function<int()> call;
    const char *failure_line = nullptr;  // logged when the server fails the call
  } cases[] = {
      {"a table stamp", &conn()->table_tlm_check_slot, "set_table_last_modified",
       [&] {
         return DBS_table_time_last_modified_set(conn(), (owner() + u".LAYERS").c_str(), now);
       }},
      {"a lineage stamp", &conn()->touch_lineage_slot, "touch_lineage",
       [&] { return DBS_lineage_time_last_modified_set(conn(), 7, static_cast<int32_t>(now)); },
       "Error in DBS_lineage_time_last_modified_set()"},
      {"the instance stamp", &conn()->instance_tlm_check_slot, "check_tlm_cursor",
       [&] { return DBS_instance_time_last_modified_set(conn(), owner().c_str(), now); }},
      {"the instance refresh", &conn()->instance_tlm_get_slot,
       "SELECT instance_name,time_last_modified",
       [&] { return DBS_instance_time_last_modified_refresh(conn()); }},
      {"the table-times read", &conn()->table_times_read_slot, "qel_tables_modified",
       [&] {
         SM_TableTimes times{};
         return DBS_table_time_last_modified_get(conn(), &times);
       }},
      {"the lineage-time read", &conn()->lineage_time_read_slot,
       "SELECT lineage_name, time_last_modified",
       [&] {
         int t = 0, all = 0;
         return DBS_lineage_time_last_modified_get(conn(), 7, &t, &all);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ub4 before = QELOCIStmtPrepares(c.text);
    for (int round = 1; round <= 2; round++)
      ASSERT_EQ(c.call(), 0) << round << utf8(conn()->xerr.message);
    EXPECT_EQ(QELOCIStmtPrepares(c.text) - before, 1u) << "two calls, one prepare";
    EXPECT_EQ(c.slot->prepared, 1);
    EXPECT_EQ(c.slot->hits, 2);
    ASSERT_EQ(QELOCIStmtBreak(c.slot->sda.stmthp, 3106), OCI_SUCCESS);
    {
      dbtest::LogCapture log;
      EXPECT_LT(c.call(), 0);
      if (c.failure_line) {
        EXPECT_TRUE(log.contains(c.failure_line));
        EXPECT_TRUE(log.contains(std::string(c.text) + " (:lineage_name"));
      }
    }
    EXPECT_EQ(c.slot->prepared, 0) << "released after the failure";
    ASSERT_EQ(c.call(), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(c.slot->prepared, 1);
    EXPECT_EQ(QELOCIStmtPrepares(c.text) - before, 2u) << "prepared again";
  }
  ASSERT_EQ(db_transaction_rollback(conn()), 0);
}

// Lineage times are read with the all-lineages time beside them; a record
// that bypasses the shared state answers its own time.
TEST_F(ChangeTimesTest, LineageTimes) {
  int t = 0, all = 0;
  ASSERT_EQ(DBS_lineage_time_last_modified_get(conn(), 7, &t, &all), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(t, 1);  // no row yet
  EXPECT_EQ(all, 0);
  ASSERT_EQ(repotest::exec(conn(),
                           u"INSERT INTO lineages_modified (lineage_name, "
                           u"time_last_modified) SELECT 7, SYSDATE - 1 FROM DUAL UNION "
                           u"ALL SELECT -1, SYSDATE - 2 FROM DUAL UNION ALL SELECT 9, "
                           u"SYSDATE FROM DUAL"),
            0);
  int day_ago = 0, two_days_ago = 0;
  ASSERT_EQ(DBS_lineage_time_last_modified_get(conn(), 7, &day_ago, &two_days_ago), 0);
  EXPECT_EQ(day_ago - two_days_ago, 86400);
  struct Case {
    int64_t lineage;
    int time, all_time;
  } cases[] = {{-1, two_days_ago, two_days_ago}, {8, 1, two_days_ago}};
  for (const Case &c : cases) {
    ASSERT_EQ(DBS_lineage_time_last_modified_get(conn(), c.lineage, &t, &all), 0);
    EXPECT_EQ(t, c.time) << c.lineage;
    EXPECT_EQ(all, c.all_time) << c.lineage;
  }

  uint32_t got = 0;
  ASSERT_EQ(SM_lineage_get_last_modified(&rec_, 7, &got), 0);
  EXPECT_EQ(got, static_cast<uint32_t>(day_ago));
  repotest::exec(conn(), u"UPDATE lineages_modified SET time_last_modified = SYSDATE");
  rec_.bypass_shared = 1;
  ASSERT_EQ(SM_lineage_get_last_modified(&rec_, 7, &got), 0);
  EXPECT_EQ(got, static_cast<uint32_t>(day_ago));  // the record's time, unread
  int entries = 0;
  for (SM_LineageTime *e = rec_.lineage_tlm; e; e = e->next) {
    entries++;
    if (e->lineage == -1) {
      EXPECT_EQ(e->time, two_days_ago);
    }
  }
  EXPECT_EQ(entries, 2);  // the lineage and the all-lineages entry
  while (SM_LineageTime *e = rec_.lineage_tlm) {
    rec_.lineage_tlm = e->next;
    free(e);
  }
}

}  // namespace
