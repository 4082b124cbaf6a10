// The master schema QEL of the ST_Geometry tests against the server: the
// repository fixture's master schema with the privileges an install asks
// for, QELHOME set to the source tree, and a connection as QEL. The family
// is removed again after each test (other tests of a binary must not find
// it).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db_instance_fixture.h"
#include "db_setup.h"
#include "qel_env.h"
#include "repo_fixture.h"
#include "setup_fixture.h"

namespace setuptest {

class StFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!repotest::prepare(&why)) GTEST_SKIP() << why;
    repotest::make_master_schema();
    instancetest::sys_exec(
        u"GRANT CREATE TRIGGER, CREATE SEQUENCE, CREATE VIEW, CREATE TYPE, CREATE LIBRARY, "
        u"CREATE PUBLIC SYNONYM, DROP PUBLIC SYNONYM, CREATE INDEXTYPE TO QEL");
    static const char *const kPackages[] = {"sref_util", nullptr};
    repotest::load_packages(u"QEL", kPackages);
    ASSERT_EQ(SES_putenv("QELHOME=" QEL_HOME_DIR), 0);
    qel_ =
        std::make_unique<instancetest::Instance>(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
    ASSERT_EQ(qel_->status(), 0) << utf8(conn()->xerr.message);
  }
  void TearDown() override {
    if (qel_) {
      exec(conn(), u"DELETE FROM spatial_references WHERE srid = 0");
      DB_instance_st_geometry_remove(conn());
    }
    qel_.reset();
    SES_putenv("QELHOME");
  }
  DB_ConnectionRecord *conn() const { return qel_->get(); }
  std::string objects() {
    return repotest::query_list(conn(),
                                u"SELECT object_name FROM user_objects WHERE object_name "
                                u"LIKE 'ST\\_%' ESCAPE '\\' OR object_name LIKE 'TG\\_ST%' "
                                u"ESCAPE '\\' ORDER BY object_name");
  }
  std::unique_ptr<instancetest::Instance> qel_;
};

}  // namespace setuptest
