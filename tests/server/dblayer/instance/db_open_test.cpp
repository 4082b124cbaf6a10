// Opening and closing an instance against the real server: what an open
// reads, the log-on failures and their mapping, the log-on strings, password
// expiry, and that closing leaves nothing behind on the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_instance_fixture.h"
#include "db_ora_errors.h"
#include "qel_status.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

class Open : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare_database(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(Open, ReadsUserReleasesAndRepository) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
  EXPECT_EQ(std::u16string(inst->user_name), u"INST_R");
  EXPECT_EQ(std::u16string(inst->schema_owner), u"INST_R");
  EXPECT_EQ(std::u16string(inst->admin_user), u"INST_R");
  EXPECT_EQ(inst->dbms_release, 16);  // 11.2
  EXPECT_EQ(inst->repository_present, 1);
  EXPECT_EQ(inst->system_tables_present, 1);
  EXPECT_EQ(inst->release_number, 102001);
  EXPECT_EQ(inst->release_major, 10);
  EXPECT_EQ(std::u16string(inst->release_description), u"10.2.1 repository");
  EXPECT_EQ(inst->max_held_cursors, 240);  // open_cursors 300
  EXPECT_EQ(inst->max_spatial_cursors_per_layer, 10);
  EXPECT_EQ(inst->describe_cache.entry_count, 200);
  EXPECT_EQ(inst->describe_cache.connection, inst.get());
  EXPECT_EQ(std::u16string(inst->table_describe_construct.columns[0]), u"*");
  EXPECT_EQ(inst->xerr.status, 0);
}

TEST_F(Open, WrongPasswordsMapToHostStatuses) {
  Instance wrong(kRepoUser, kRepoUser, u"not_the_password");
  EXPECT_EQ(wrong.status(), SE_INVALID_USER);
  ASSERT_NE(wrong.get(), nullptr);  // the record stays for the host to read
  DB_ExtendedErrorRecord xerr = DB_instance_get_xerr(wrong.get());
  EXPECT_EQ(xerr.status, SE_DB_IO_ERROR);
  EXPECT_EQ(xerr.dbms_error, 1017);

  DB_ConnectionRecord *conn = nullptr;
  EXPECT_EQ(DB_instance_open_as_dba(nullptr, u"QEL", u"SYS", u"wrong", nullptr, &conn, nullptr),
            -93);
  EXPECT_EQ(DB_instance_get_xerr(conn).dbms_error, 1017);
  DB_instance_close(conn);
}

TEST_F(Open, InstanceNameMustBeAnIdentifier) {
  const char16_t *names[] = {u"INST_R.LAYERS x", u"X;DROP", u""};
  for (const char16_t *name : names) {
    Instance inst(name, kRepoUser, password_of(kRepoUser));
    EXPECT_EQ(inst.status(), SE_INVALID_PARAM_VALUE) << utf8(name);
    EXPECT_EQ(inst->xerr.status, SE_INVALID_PARAM_VALUE);
    EXPECT_EQ(inst->primary_session.envhp, nullptr);  // refused before the log-on
  }
}

struct LogonCase {
  const char *name;
  std::u16string user;
  std::u16string credentials;
  const char *two_task;
  int status;
  std::u16string attach;  // upper-cased connect string of the attachment
  int mode;
};

TEST_F(Open, LogonStrings) {
  const std::u16string sys = sys_password();
  const std::u16string pw = password_of(kRepoUser);
  const std::u16string long_name = long_service_name();
  std::u16string long_upper = long_name;
  for (auto &c : long_upper) c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
  const LogonCase cases[] = {
      {"at_connect", kRepoUser, pw + u"@conn", nullptr, 0, u"CONN", OCI_DEFAULT},
      {"sysdba", u"SYS", sys + u"@qel:oracle11g:conn as sysdba", nullptr, 0, u"CONN", OCI_SYSDBA},
      {"connect_159", kRepoUser, pw + u"@" + long_name, nullptr, 0, long_upper, OCI_DEFAULT},
      {"connect_160", kRepoUser, pw + u"@" + long_name + u"X", nullptr, -456, u"", OCI_DEFAULT},
      {"two_task_159", kRepoUser, pw,
       "S"
       "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"
       "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL",
       0, long_upper, OCI_DEFAULT},
      {"two_task_160", kRepoUser, pw,
       "SX"
       "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"
       "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL",
       -456, u"", OCI_DEFAULT},
      {"two_task_second_name", kRepoUser, pw, "a,b", 0, u"B", OCI_DEFAULT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.two_task)
      setenv("TWO_TASK", c.two_task, 1);
    else
      unsetenv("TWO_TASK");
    Instance inst(kRepoUser, c.user, c.credentials);
    unsetenv("TWO_TASK");
    EXPECT_EQ(inst.status(), c.status) << utf8(inst->xerr.message);
    if (c.status != 0) {
      EXPECT_EQ(inst->primary_session.envhp, nullptr);  // nothing attached
      EXPECT_EQ(inst->xerr.status, 0);                  // nothing recorded
      continue;
    }
    std::u16string attach = inst->primary_session.connection_info.attach;
    for (auto &ch : attach) ch = ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch;
    EXPECT_EQ(utf8(attach), utf8(c.attach));
    EXPECT_EQ(inst->primary_session.session_mode, c.mode);
  }
}

TEST_F(Open, PasswordChangeAtLogon) {
  create_user(u"INST_PW");
  {
    Instance inst(kRepoUser, u"INST_PW", password_of(u"INST_PW") + u"^ ^new_pw_1");
    EXPECT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
  }
  EXPECT_EQ(Instance(kRepoUser, u"INST_PW", password_of(u"INST_PW")).status(), SE_INVALID_USER);
  EXPECT_EQ(Instance(kRepoUser, u"INST_PW", u"new_pw_1").status(), 0);
}

TEST_F(Open, ExpiredPasswordGives563) {
  create_user(u"INST_X");
  qeltest::super_exec("SELECT oci_sys.expire_password('INST_X')");
  Instance inst(kRepoUser, u"INST_X", password_of(u"INST_X"));
  EXPECT_EQ(inst.status(), SE_PASSWORD_EXPIRED);
  EXPECT_EQ(inst->xerr.status, SE_DB_IO_ERROR);
  EXPECT_EQ(inst->xerr.dbms_error, DB_ORA_PASSWORD_EXPIRED);
  // A password change at log-on ends the expiry.
  Instance changed(kRepoUser, u"INST_X", password_of(u"INST_X") + u"^ ^fresh_pw");
  EXPECT_EQ(changed.status(), 0) << utf8(changed->xerr.message);
}

TEST_F(Open, GracePeriodOpensWithDaysLeft) {
  create_user(u"INST_G");
  qeltest::super_exec("SELECT oci_sys.set_password_grace('INST_G', 5)");
  Instance inst(kRepoUser, u"INST_G", password_of(u"INST_G"));
  ASSERT_EQ(inst.status(), SE_PASSWORD_EXPIRES_SOON) << utf8(inst->xerr.message);
  DB_ExtendedErrorRecord xerr = DB_instance_get_xerr(inst.get());
  EXPECT_EQ(xerr.status, SE_PASSWORD_EXPIRES_SOON);
  EXPECT_EQ(xerr.dbms_error, 5);
  EXPECT_EQ(inst->password_grace_days, 5);
  EXPECT_EQ(db_execute_ddlsql(inst.get(), u"SELECT 1 FROM DUAL", 1, DB_EXEC_PLAIN), 0);
  EXPECT_EQ(std::u16string(inst->user_name), u"INST_G");
}

TEST_F(Open, DatabaseArgumentSetsNlsLang) {
  unsetenv("NLS_LANG");
  { Instance plain(kRepoUser, kRepoUser, u"wrong", u"qel"); }
  EXPECT_EQ(getenv("NLS_LANG"), nullptr);
  { Instance with_lang(kRepoUser, kRepoUser, u"wrong", u"qel;AMERICAN_AMERICA.AL32UTF8"); }
  ASSERT_NE(getenv("NLS_LANG"), nullptr);
  EXPECT_STREQ(getenv("NLS_LANG"), "AMERICAN_AMERICA.AL32UTF8");
  unsetenv("NLS_LANG");
}

TEST_F(Open, EnvironmentSwitchesReachTheRecord) {
  setenv("MAX_SPATIAL_CURSORS_PER_LAYER", "500", 1);
  setenv("QELDISLOGCUR", "", 1);
  setenv("DISABLE_SPATIAL_CACHE", "1", 1);
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  unsetenv("MAX_SPATIAL_CURSORS_PER_LAYER");
  unsetenv("QELDISLOGCUR");
  unsetenv("DISABLE_SPATIAL_CACHE");
  ASSERT_EQ(inst.status(), 0);
  EXPECT_EQ(inst->max_spatial_cursors_per_layer, 250);
  EXPECT_EQ(inst->log_cursor_disabled, 1);
  EXPECT_EQ(inst->spatial_cache_disabled, 1);
}

// Every open and close pair leaves the server as it found it.
TEST_F(Open, HundredOpenCloseCyclesLeaveNoSessions) {
  int before = server_sessions(0);
  for (int i = 0; i < 100; i++) {
    DB_ConnectionRecord *conn = nullptr;
    int rc = DB_instance_open(nullptr, kRepoUser, u"qel", kRepoUser, password_of(kRepoUser).c_str(),
                              nullptr, 0, &conn, nullptr);
    DB_instance_close(conn);
    ASSERT_EQ(rc, 0) << "cycle " << i;
  }
  EXPECT_EQ(server_sessions(before), before);
}

// The slots the open and the close call, each recorded as it is called and
// passed on to the service the library filled it with.
std::vector<int> g_served;
DB_ConnectionService g_filled[DB_CONNECTION_SLOTS] = {};

template <int Slot>
int S_recording(DB_ConnectionRecord *conn, int32_t value) {
  g_served.push_back(Slot);
  return g_filled[Slot](conn, value);
}

// Puts the recording services in the slots for its lifetime.
template <int... Slots>
struct Recording {
  Recording() {
    g_served.clear();
    ((g_filled[Slots] = db_connection_service_of(static_cast<DB_ConnectionSlot>(Slots))), ...);
    (db_connection_set_service(static_cast<DB_ConnectionSlot>(Slots), S_recording<Slots>), ...);
  }
  ~Recording() {
    (db_connection_set_service(static_cast<DB_ConnectionSlot>(Slots), g_filled[Slots]), ...);
  }
};

// What higher subsystems keep in the record is set up and released through
// the connection's service slots: every slot is filled once the library is
// loaded, a slot out of range is refused, and the open and the close call
// their slots once each, in their fixed order.
TEST_F(Open, ServiceSlotsAreFilledAndCalledInTheirOrder) {
  for (int slot = 0; slot < DB_CONNECTION_SLOTS; slot++)
    EXPECT_NE(db_connection_service_of(static_cast<DB_ConnectionSlot>(slot)), nullptr) << slot;
  EXPECT_EQ(db_connection_set_service(DB_CONNECTION_SLOTS, nullptr), 0);
  EXPECT_EQ(db_connection_service_of(DB_CONNECTION_SLOTS), nullptr);
  {
    Recording<DB_CONNECTION_OPEN_DESCRIBE_CACHE, DB_CONNECTION_OPEN_ST_GEOMETRY,
              DB_CONNECTION_OPEN_DELTA_RI, DB_CONNECTION_RELEASE_LAYERS_CACHE,
              DB_CONNECTION_RELEASE_XML_CACHE, DB_CONNECTION_RELEASE_RASTER_CACHE,
              DB_CONNECTION_RELEASE_DESCRIBE_CACHE, DB_CONNECTION_RELEASE_VERSIONING,
              DB_CONNECTION_RELEASE_EXTENT_STATS>
        recording;
    Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
    ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
    EXPECT_EQ(inst->describe_cache.entry_count, 200);  // started through its slot
    EXPECT_EQ(g_served,
              (std::vector<int>{DB_CONNECTION_OPEN_DESCRIBE_CACHE, DB_CONNECTION_OPEN_ST_GEOMETRY,
                                DB_CONNECTION_OPEN_DELTA_RI}));
    g_served.clear();
  }
  EXPECT_EQ(g_served, (std::vector<int>{
                          DB_CONNECTION_RELEASE_LAYERS_CACHE, DB_CONNECTION_RELEASE_XML_CACHE,
                          DB_CONNECTION_RELEASE_RASTER_CACHE, DB_CONNECTION_RELEASE_DESCRIBE_CACHE,
                          DB_CONNECTION_RELEASE_VERSIONING, DB_CONNECTION_RELEASE_EXTENT_STATS}));
}

// The shared instance state's record is filled when the library is loaded:
// its entries do that subsystem's work (each would answer -1 unfilled).
TEST_F(Open, SharedStateServicesAreFilled) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
  const DB_SharedStateServices *shared = db_instance_shared_state_services();
  int32_t marked = 1;
  EXPECT_EQ(shared->state_is_marked(inst.get(), -1, &marked), 0);
  // The instance's user may not create sequences: the creator's own
  // refusal reached the server and is recorded.
  EXPECT_EQ(shared->create_sequence(inst.get(), u"OPEN_SEQ", 1, 1, 2147483647u, 0, 1),
            SE_DB_IO_ERROR);
  EXPECT_EQ(inst->xerr.dbms_error, 1031);
}

// The layers fill their record when the library is loaded: the metadata
// read answers for a column without a row (the unfilled entry would give
// -1) and leaves the record cleared.
TEST_F(Open, LayersServicesAreFilled) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0) << utf8(inst->xerr.message);
  DB_SdoGeomMetadataRecord meta;
  meta.srid = 7;
  meta.dim_count = 3;
  EXPECT_EQ(db_instance_layers_services()->select_sdo_geom_metadata(
                inst.get(), kRepoUser, u"NO_SUCH_TABLE", u"SHAPE", 0, &meta),
            SE_NO_SDO_METADATA);
  EXPECT_EQ(meta.srid, 0);
  EXPECT_EQ(meta.dim_count, 0);
}

}  // namespace
}  // namespace instancetest
