// A proxy session's connection id without a server: the repository's
// failure is answered and logged with the connection's extended error.
#include <gtest/gtest.h>

#include <string>

#include "conn_test_util.h"
#include "db_access.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "log_capture.h"

namespace {

TEST(ConnectionIds, FailedProxyIdIsLoggedWithTheExtendedError) {
  auto conn = conntest::make_conn();
  conn->xerr.dbms_error = DB_ORA_PLSQL_COMPILE;
  conntest::set(conn->xerr.message, u"ORA-06550: broken");
  conntest::set(conn->xerr.detail, u"BEGIN x; END;");
  dbtest::LogCapture log;
  int32_t id = db_get_qel_id_for_proxy(conn.get());  // never logged on: no id
  EXPECT_LT(id, 0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0],
            "ERROR in obtaining connection id for proxy.\nError: " + std::to_string(id) +
                "\nDBMS error code: 6550\nORA-06550: broken\nBEGIN x; END;");
}

}  // namespace
