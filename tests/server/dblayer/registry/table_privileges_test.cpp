// Table privileges against the real server: the statement the connection
// keeps prepared for them, after a failure.
#include <gtest/gtest.h>

#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

using TablePrivileges = RepositoryTest;

// The table-privilege statement failing after it was prepared, once broken
// as the server breaks a cursor it no longer knows and once refusing its
// define: the question fails with the database's status (it is no table
// without privileges), the Oracle error is on the connection, and the next
// question prepares the statement again.
TEST_F(TablePrivileges, StatementRecoversAfterAFailure) {
  exec(conn(), u"CREATE TABLE rivers (id INTEGER)");
  std::u16string other = owner().substr(0, 20) + u"_M";
  make_user(other);
  exec(conn(), u"GRANT SELECT ON rivers TO " + other);
  instancetest::Instance as_other(owner(), other, instancetest::password_of(other));
  ASSERT_EQ(as_other.status(), 0);
  DB_ConnectionRecord *c = as_other.get();
  std::u16string rivers = owner() + u".RIVERS";
  const struct {
    const char *what;
    sword (*arm)(OCIStmt *, sb4);
    sb4 code;
  } cases[] = {{"execute", QELOCIStmtBreak, DB_ORA_INSUFFICIENT_PRIVILEGES},
               {"define", QELOCIDefineFault, 1007}};
  for (const auto &f : cases) {
    SCOPED_TRACE(f.what);
    int32_t mask = 0;
    ASSERT_EQ(db_get_access_info_table(c, nullptr, rivers.c_str(), &mask), 0);
    ASSERT_EQ(c->access_info_prepared, 1);
    db_clear_qel_error(c);
    ASSERT_EQ(f.arm(c->access_info_stmt.stmthp, f.code), OCI_SUCCESS);
    EXPECT_EQ(db_get_access_info_table(c, nullptr, rivers.c_str(), &mask), SE_DB_IO_ERROR);
    EXPECT_EQ(c->access_info_prepared, 0);
    EXPECT_EQ(c->xerr.status, SE_DB_IO_ERROR);
    EXPECT_EQ(c->xerr.dbms_error, f.code);
    EXPECT_EQ(db_get_access_info_table(c, nullptr, rivers.c_str(), &mask), 0);
    EXPECT_EQ(mask, 2);
  }
}

}  // namespace
}  // namespace repotest
