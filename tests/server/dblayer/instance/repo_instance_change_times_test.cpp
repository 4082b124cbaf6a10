// Registry sets and change times against the real server: a schema's
// registered tables loaded into a set (one set per schema), a touch that
// forgets only that schema's set, and the refresh under QELNOFLAGGING.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "db_instance.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class ChangeTimes : public RepositoryTest {
 protected:
  // A touch stamps the instance in the master schema's INSTANCES.
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_master_schema();
  }
  void TearDown() override {
    unsetenv("QELNOFLAGGING");
    RepositoryTest::TearDown();
  }
  static std::string entries(const DB_RegistrySet *set) {
    std::string out;
    for (const DB_RegistrySetEntry *e = set->entries; e; e = e->next)
      out += (out.empty() ? "" : ",") + utf8(e->owner) + "." + utf8(e->table_name);
    return out;
  }
};

TEST_F(ChangeTimes, RegistrySetsLoadedAndForgotten) {
  {
    BareSchema schema(owner());
    ASSERT_EQ(DB_instance_registry_table_create(schema.get(), nullptr), 0);
  }
  exec(conn(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
       u"registration_date) "
       u"VALUES (1, 'ROADS', 'A', 0, 0)");
  exec(conn(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
       u"registration_date) "
       u"VALUES (2, 'PARCELS', 'B', 0, 0)");
  EXPECT_EQ(DB_instance_registry_load(conn(), u"NO_SUCH_SCHEMA"), SE_TABLE_NOEXIST);
  ASSERT_EQ(DB_instance_registry_load(conn(), owner().c_str()), 0);
  ASSERT_NE(conn()->registry_sets, nullptr);
  EXPECT_EQ(entries(conn()->registry_sets), "B.PARCELS,A.ROADS");    // pushed at the head
  ASSERT_EQ(DB_instance_registry_load(conn(), owner().c_str()), 0);  // a reload replaces the set
  EXPECT_EQ(utf8(conn()->registry_sets->schema), utf8(owner()));
  EXPECT_EQ(utf8(conn()->registry_sets->next->schema), "NO_SUCH_SCHEMA");
  EXPECT_EQ(conn()->registry_sets->next->next, nullptr);
  EXPECT_EQ(DB_instance_registry_load(conn(), u"X; DROP TABLE layers"), SE_INVALID_PARAM_VALUE);

  ASSERT_EQ(DB_instance_tlm_touch(conn(), owner().c_str()), 0);
  ASSERT_NE(conn()->registry_sets, nullptr);
  EXPECT_EQ(utf8(conn()->registry_sets->schema),
            "NO_SUCH_SCHEMA");  // only the touched schema's set went
  setenv("QELNOFLAGGING", "1", 1);
  EXPECT_NE(DB_instance_time_last_modified_refresh(conn()), 0);
  unsetenv("QELNOFLAGGING");
  EXPECT_EQ(DB_instance_time_last_modified_refresh(conn()), 0);
}

}  // namespace
}  // namespace repotest
