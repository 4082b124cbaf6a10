// The stream and column tests' database set-up, shared with the registry's
// column definition tests: the ACCESS_U user with ALLTYPES (every column
// type), its view ALLTYPES_V and BIGIDS (NUMBER(38) ids beyond 32 bits),
// and a fresh connection as ACCESS_U per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "db_conn.h"

namespace streamstest {

class StreamsDb : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  DB_ConnectionRecord *conn() { return conn_->get(); }

  static bool ready_;
  std::unique_ptr<dbtest::Conn> conn_;
};

}  // namespace streamstest
