// The log-file tests' connection: logged on as a user of their own, whose schema
// holds an empty storage-configuration table (so log-file tables take the
// built-in storage defaults), with log files enabled.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db_conn.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "qel_status.h"

namespace logtest {

inline constexpr const char16_t *kLogUser = u"LOG_U";
inline constexpr const char16_t *kPrivileges =
    u"CREATE SESSION, CREATE TABLE, CREATE SEQUENCE, CREATE PROCEDURE";

// Creates a log-file test user once per binary.
inline void ensure_user(const std::u16string &name, const std::u16string &password) {
  static std::vector<std::u16string> made;
  for (const auto &m : made)
    if (m == name) return;
  dbtest::create_user(name, password, kPrivileges);
  made.push_back(name);
}

// Makes conn's schema owner the log-file test user and gives that schema an empty
// DBTUNE table readable by everyone.
inline void use_test_repository(DB_ConnectionRecord *conn, DB_ConnectionRecord *owner_conn) {
  db_execute_ddlsql(owner_conn,
                    u"CREATE TABLE dbtune (keyword NVARCHAR2(32), parameter_name NVARCHAR2(32), "
                    u"config_string NVARCHAR2(2000))",
                    0, DB_EXEC_PLAIN);
  db_execute_ddlsql(owner_conn, u"GRANT SELECT ON dbtune TO PUBLIC", 0, DB_EXEC_PLAIN);
  db_wcopy(conn->schema_owner, 34, kLogUser);
}

class LogConn : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_user(kLogUser, u"pw_lu");
    conn_ = std::make_unique<dbtest::Conn>(kLogUser, u"pw_lu");
    ASSERT_TRUE(conn_->ok()) << conn_->why();
    db_wcopy(conn()->user_name, 66, kLogUser);
    use_test_repository(conn(), conn());
    ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  }
  void TearDown() override {
    if (!conn_ || !conn_->ok()) return;
    DB_log_end(conn());
    db_dbtune_config_free(conn());
    db_cache_free(conn());
  }
  DB_ConnectionRecord *conn() const { return conn_->get(); }

  std::unique_ptr<dbtest::Conn> conn_;
};

}  // namespace logtest
