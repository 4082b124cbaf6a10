// What the host asks of the connected database, against the real server:
// installation privileges, the supported release, the database clock, the
// table probe, an initialization parameter and the session user.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "access_internal.h"
#include "db_access.h"
#include "db_instance.h"
#include "db_instance_fixture.h"
#include "instance_internal.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

class Checks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare_database(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(Checks, SpecialPrivilegesOfAnotherOwner) {
  create_user(u"INST_P");
  char missing[512];
  {
    Instance inst(kRepoUser, u"INST_P", password_of(u"INST_P"));
    ASSERT_EQ(inst.status(), 0);
    EXPECT_EQ(DB_check_special_privileges(inst.get(), 0), SE_NO_PERMISSIONS);
    // What lacks, as an administrator would grant it.
    ASSERT_EQ(DB_special_privileges_missing(inst.get(), 0, missing, sizeof missing), 0);
    EXPECT_STREQ(missing, "CREATE VIEW, CREATE SEQUENCE, CREATE TRIGGER, CREATE TYPE");
    ASSERT_EQ(DB_special_privileges_missing(inst.get(), 0, missing, 20), 0);
    EXPECT_STREQ(missing, "CREATE VIEW");  // cut at a name
  }
  sys_exec(u"GRANT CREATE VIEW, CREATE SEQUENCE, CREATE TRIGGER, CREATE TYPE TO INST_P");
  Instance inst(kRepoUser, u"INST_P", password_of(u"INST_P"));
  EXPECT_EQ(DB_check_special_privileges(inst.get(), 0), 0) << utf8(inst->xerr.message);
  ASSERT_EQ(DB_special_privileges_missing(inst.get(), 0, missing, sizeof missing), 0);
  EXPECT_STREQ(missing, "");
  EXPECT_EQ(DB_check_special_privileges(inst.get(), 1), SE_NO_PERMISSIONS);  // no ANY privileges
  ASSERT_EQ(DB_special_privileges_missing(inst.get(), 1, missing, sizeof missing), 0);
  EXPECT_STREQ(missing,
               "SELECT ANY TABLE, CREATE ANY VIEW, DROP ANY VIEW, CREATE ANY TRIGGER, "
               "DROP ANY INDEX, ALTER ANY INDEX, CREATE ANY INDEX");
  EXPECT_EQ(DB_special_privileges_missing(inst.get(), 1, nullptr, 8), SE_INVALID_POINTER);
}

// The repository owner QEL needs the longer lists: 13 privileges for a base
// installation, 20 for a full one; each one missing is refused.
TEST_F(Checks, SpecialPrivilegesOfTheQelOwner) {
  create_user(u"INST_Q");  // CREATE SESSION, CREATE TABLE, CREATE PROCEDURE
  auto check = [](int full) {
    Instance inst(kRepoUser, u"INST_Q", password_of(u"INST_Q"));
    EXPECT_EQ(inst.status(), 0);
    SES_wstrcpy(inst->schema_owner, u"QEL");
    return DB_check_special_privileges(inst.get(), full);
  };
  const struct {
    const char16_t *grant;
    int base, full;
  } steps[] = {
      {u"CREATE VIEW, CREATE SEQUENCE, CREATE TRIGGER, CREATE TYPE, CREATE INDEXTYPE, CREATE "
       u"LIBRARY, "
       u"CREATE PUBLIC SYNONYM, DROP PUBLIC SYNONYM, ADMINISTER DATABASE TRIGGER",
       -25, -25},  // all but CREATE OPERATOR
      {u"CREATE OPERATOR", 0, -25},
      {u"SELECT ANY TABLE, CREATE ANY VIEW, DROP ANY VIEW, CREATE ANY TRIGGER, DROP ANY INDEX, "
       u"ALTER ANY INDEX",
       0, -25},  // all but CREATE ANY INDEX
      {u"CREATE ANY INDEX", 0, 0},
  };
  EXPECT_EQ(check(0), SE_NO_PERMISSIONS);
  for (const auto &step : steps) {
    SCOPED_TRACE(utf8(step.grant));
    ASSERT_EQ(sys_exec(u"GRANT " + std::u16string(step.grant) + u" TO INST_Q"), 0);
    EXPECT_EQ(check(0), step.base);
    EXPECT_EQ(check(1), step.full);
  }
}

TEST_F(Checks, SupportedRelease) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0);
  SE_WCHAR message[128];
  int32_t answer = -1;
  ASSERT_EQ(DB_connection_is_dbms_ver_supported(inst.get(), &answer, message), 0);
  EXPECT_EQ(answer, 1);  // the banner names a 64-bit build
  const struct {
    int release;
    const char *message;
  } old[] = {{7, "Oracle version not supported.\n"},
             {12, "Oracle version 9.2.0.0.0 not supported.\n"},
             {1, "Oracle version 8.0.4.0.0 not supported.\n"}};
  int kept = inst->dbms_release;
  for (const auto &c : old) {
    inst->dbms_release = c.release;
    ASSERT_EQ(DB_connection_is_dbms_ver_supported(inst.get(), &answer, message), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(utf8(message), c.message);
  }
  inst->dbms_release = kept;
  setenv("ALLOWROZ32BIT", "1", 1);
  EXPECT_EQ(DB_connection_is_dbms_ver_supported(inst.get(), &answer, message), 0);
  unsetenv("ALLOWROZ32BIT");
  EXPECT_EQ(answer, 1);
}

TEST_F(Checks, DatabaseTimeIsMeasuredOnce) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0);
  EXPECT_EQ(inst->dbms_time_offset, 0x7fffffff);
  time_t now = 0;
  ASSERT_EQ(DB_dbms_current_time(inst.get(), &now), 0);
  EXPECT_NE(inst->dbms_time_offset, 0x7fffffff);
  inst->dbms_time_offset = 3600;  // a known offset: no database round trip any more
  ASSERT_EQ(DB_dbms_current_time(inst.get(), &now), 0);
  long diff = static_cast<long>(now - time(nullptr));
  EXPECT_TRUE(diff == 3600 || diff == 3599) << diff;
}

// The server test measures the database clock again, whatever offset the
// connection holds, and tells a lost connection (-409) from any other
// failure of that read (-51, logged with the Oracle error).
TEST_F(Checks, ServerTestTellsALostConnectionFromOtherFailures) {
  const struct {
    int ora;  // the clock read's failure, 0 for none
    int status;
  } cases[] = {{0, 0},       {28, -409},   {1012, -409},  {1089, -409}, {1092, -409},
               {3113, -409}, {3114, -409}, {12514, -409}, {942, -51},   {1555, -51}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ora);
    Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
    ASSERT_EQ(inst.status(), 0);
    inst->dbms_time_offset = 3600;  // measured before
    dbtest::LogCapture log;
    if (c.ora) QELOCIExecuteFault("SELECT SYSDATE FROM DUAL", c.ora);
    EXPECT_EQ(DB_instance_test_server(inst.get()), c.status);
    QELOCIExecuteFault(nullptr, 0);
    if (c.ora == 0) {
      EXPECT_LT(std::abs(inst->dbms_time_offset), 600) << "measured again";
    }
    EXPECT_EQ(log.contains("Error in testing server status(" + std::to_string(c.ora) + ")"),
              c.status == -51);
  }
}

TEST_F(Checks, TableProbe) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0);
  const struct {
    const char *columns;
    const char16_t *table;
    int status;
  } cases[] = {
      {"*", u"INST_R.LAYERS", 0},
      {"layer_id, minz", u"INST_R.LAYERS", 0},
      {"*", u"LAYERS", 0},
      {"*", u"INST_R.NO_SUCH", -37},
      {"no_such_column", u"INST_R.LAYERS", -38},
      {"*", u"INST_R.LAYERS WHERE 1=0", -66},
      {"1 FROM DUAL UNION SELECT 1", u"INST_R.LAYERS", -66},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(db_table_exists(inst.get(), c.columns, c.table), c.status) << utf8(c.table);
    EXPECT_EQ(inst->xerr.status, 0);  // answers, not failures
  }
}

TEST_F(Checks, InitializationParameters) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0);
  int32_t value = 0;
  ASSERT_EQ(db_get_sga_parameter(inst.get(), u"open_cursors", &value), 0);
  EXPECT_EQ(value, 300);
  EXPECT_EQ(db_get_sga_parameter(inst.get(), u"no_such_parameter", &value), SE_DB_IO_ERROR);
  EXPECT_EQ(inst->xerr.status, SE_DB_IO_ERROR);
  EXPECT_EQ(inst->xerr.dbms_error, -20000);
  EXPECT_EQ(utf8(inst->xerr.message), "Error executing dbms_utility function ");
  EXPECT_NE(inst->xerr.detail[0], 0);
}

TEST_F(Checks, SessionUserIsReadOnlyWhenUnknown) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0);
  SE_WCHAR name[66];
  ASSERT_EQ(DB_instance_get_real_user(inst.get(), name), 0);
  EXPECT_EQ(utf8(name), "INST_R");
  inst->user_name[0] = u'/';
  inst->user_name[1] = 0;
  ASSERT_EQ(DB_instance_get_real_user(inst.get(), name), 0);
  EXPECT_EQ(utf8(name), "INST_R");
  ASSERT_EQ(db_get_real_user_from_dual(inst.get()), 0);
  EXPECT_EQ(utf8(inst->user_name), "INST_R");
}

// The session's SQL trace switch answers 0 whatever happens; what it did,
// or why it failed, goes to the log.
TEST_F(Checks, SqlTraceSwitchLogsAndAnswersZero) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0);
  const struct {
    int on;
    const char *line;
  } cases[] = {{1, "SQL Trace Facility On..."}, {0, "SQL Trace Facility Off..."}};
  for (const auto &c : cases) {
    dbtest::LogCapture log;
    EXPECT_EQ(db_analyze_sql(inst.get(), c.on), 0);
    EXPECT_TRUE(log.contains(c.line)) << c.line;
  }
  qeltest::super_exec(
      "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
      "WHERE usename = '" +
      qeltest::database_name() + ".INST_R'");
  dbtest::LogCapture log;
  EXPECT_EQ(db_analyze_sql(inst.get(), 1), 0);
  EXPECT_TRUE(log.contains("db_analyze_sql SQL_TRACE SET Error (-409)."));
}

}  // namespace
}  // namespace instancetest
