// Shared set-up of the objects tests: a connection as OBJ_U, a user that may
// create tables and types, and statement helpers over the access layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db_access.h"
#include "db_conn.h"

namespace objectstest {

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  DB_ConnectionRecord *conn() { return conn_->get(); }
  // Runs one statement through db_execute_ddlsql, failing the test on error.
  void exec(const std::u16string &sql) { dbtest::exec(conn(), sql); }
  std::unique_ptr<dbtest::Conn> conn_;
};

}  // namespace objectstest
