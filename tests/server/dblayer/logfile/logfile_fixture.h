// The log-file tests' connection: logged on as a user of their own, whose schema
// holds an empty storage-configuration table (so log-file tables take the
// built-in storage defaults), with log files enabled.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db_conn.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "instance_internal.h"
#include "qel_status.h"

namespace logtest {

inline constexpr const char16_t *kLogUser = u"LOG_U";
inline constexpr const char16_t *kPrivileges =
    u"CREATE SESSION, CREATE TABLE, CREATE SEQUENCE, CREATE PROCEDURE, CREATE TRIGGER";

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
inline void make_empty_dbtune(DB_ConnectionRecord *owner_conn) {
  db_execute_ddlsql(owner_conn,
                    u"CREATE TABLE dbtune (keyword NVARCHAR2(32), parameter_name NVARCHAR2(32), "
                    u"config_string NVARCHAR2(2000))",
                    0, DB_EXEC_PLAIN);
  db_execute_ddlsql(owner_conn, u"GRANT SELECT ON dbtune TO PUBLIC", 0, DB_EXEC_PLAIN);
}

inline void use_test_repository(DB_ConnectionRecord *conn, DB_ConnectionRecord *owner_conn) {
  make_empty_dbtune(owner_conn);
  db_wcopy(conn->schema_owner, 34, kLogUser);
}

// A record for a log of the log-file user's table with a registration
// that needs no lookup.
inline SE_LogFile record(const std::u16string &name, int32_t flags, const char16_t *table,
                         int32_t registration_id, const char16_t *rowid_column = u"",
                         const char16_t *owner = kLogUser) {
  SE_LogFile log{};
  db_wcopy(log.name, DB_LOG_NAME_UNITS, name.c_str());
  log.flags = flags;
  log.registration_id = registration_id;
  memcpy(log.registration.marker, "ReG", 4);
  log.registration.registration_id = registration_id;
  db_wcopy(log.registration.owner, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(log.registration.table_name, DB_TABLE_NAME_UNITS, table);
  db_wcopy(log.registration.rowid_column, DB_COLUMN_NAME_UNITS, rowid_column);
  return log;
}

// A number as UTF-16 text, for SQL texts.
inline std::u16string num16(int64_t v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Writes ids into the log the record names, emptied or created first.
inline void fill(DB_ConnectionRecord *conn, SE_LogFile log, const std::vector<int32_t> &ids) {
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn, &log, 1, &fd), SE_SUCCESS);
  ASSERT_EQ(DB_log_add_id_list(conn, fd, ids.data(), static_cast<int32_t>(ids.size())), SE_SUCCESS);
  ASSERT_EQ(DB_log_close(conn, fd), SE_SUCCESS);
}

// The distinct ids of a log, sorted.
inline std::vector<int32_t> ids_of(DB_ConnectionRecord *conn, const std::u16string &name) {
  SE_LogFile log{};
  db_wcopy(log.name, DB_LOG_NAME_UNITS, name.c_str());
  int32_t fd = 0, n = 0;
  std::vector<int32_t> ids(5000);
  EXPECT_EQ(DB_log_open(conn, &log, 0, &fd), SE_SUCCESS) << dbtest::utf8(name);
  EXPECT_EQ(DB_log_get_id_list(conn, fd, 5000, ids.data(), &n), SE_FINISHED);
  EXPECT_EQ(DB_log_close(conn, fd), SE_SUCCESS);
  ids.resize(static_cast<size_t>(n));
  std::sort(ids.begin(), ids.end());
  return ids;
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

  void Fill(const SE_LogFile &log, const std::vector<int32_t> &ids) { fill(conn(), log, ids); }
  std::vector<int32_t> Ids(const std::u16string &name) { return ids_of(conn(), name); }

  std::unique_ptr<dbtest::Conn> conn_;
};

}  // namespace logtest
