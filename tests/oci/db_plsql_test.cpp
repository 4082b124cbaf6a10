// PL/SQL blocks through the client: autonomous transactions and DDL run by
// EXECUTE IMMEDIATE, with the library's own block texts (names filled in).
#include <gtest/gtest.h>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

class OciPlsql : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("PLQ", "pw"); }
};

// An autonomous block commits its own work: it survives the caller's
// rollback, while the caller's uncommitted row does not. Its writes are
// visible to the caller once committed.
TEST_F(OciPlsql, AutonomousWriteSurvivesCallersRollback) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE instances (instance_name NVARCHAR2(32), time_last_modified DATE)");
  s.must("CREATE TABLE tag_idx (tag_id NUMBER)");
  s.must("INSERT INTO tag_idx VALUES (1)");
  s.must("INSERT INTO tag_idx VALUES (2)");
  s.must("COMMIT");

  s.must("INSERT INTO instances VALUES ('CALLER', SYSDATE)");  // the caller's open transaction
  s.must("DECLARE PRAGMA AUTONOMOUS_TRANSACTION; BEGIN INSERT INTO instances VALUES ('AUTO', SYSDATE); COMMIT; "
         "EXCEPTION WHEN OTHERS THEN ROLLBACK; RAISE; END; ");
  EXPECT_EQ(s.count("SELECT count(*) FROM instances"), 2);
  s.must("ROLLBACK");
  EXPECT_EQ(s.scalar("SELECT instance_name FROM instances"), "AUTO");

  // The index-table cleanup block: a FORALL delete committed on its own.
  s.must("INSERT INTO instances VALUES ('CALLER2', SYSDATE)");
  s.must("DECLARE PRAGMA AUTONOMOUS_TRANSACTION; BEGIN /* Korvex plsql */ FORALL indx IN 1 .. 1 DELETE FROM "
         "tag_idx WHERE tag_id = 2; COMMIT; EXCEPTION WHEN OTHERS THEN ROLLBACK; RAISE; END; ");
  s.must("ROLLBACK");
  EXPECT_EQ(s.count("SELECT count(*) FROM tag_idx"), 1);
  EXPECT_EQ(s.count("SELECT count(*) FROM instances"), 1);

  // A block that leaves its transaction open is rolled back with ORA-06519.
  EXPECT_EQ(s.exec("DECLARE PRAGMA AUTONOMOUS_TRANSACTION; BEGIN INSERT INTO tag_idx VALUES (3); END;"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 6519) << errtext(s.err);
  EXPECT_EQ(s.count("SELECT count(*) FROM tag_idx"), 1);
}

// DDL in a block through EXECUTE IMMEDIATE of a literal, DROP USER included.
TEST_F(OciPlsql, ExecuteImmediateRunsDdlInABlock) {
  make_user("PLQ_GONE", "pw");
  Session sys;
  ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
  sys.must("BEGIN EXECUTE IMMEDIATE 'DROP USER PLQ_GONE CASCADE'; END;");
  EXPECT_EQ(sys.count("SELECT count(*) FROM dba_users WHERE username = 'PLQ_GONE'"), 0);
  EXPECT_EQ(sys.exec("BEGIN EXECUTE IMMEDIATE 'DROP USER PLQ_GONE CASCADE'; END;"), OCI_ERROR);
  EXPECT_EQ(errcode(sys.err), 1918) << errtext(sys.err);
}

}  // namespace
