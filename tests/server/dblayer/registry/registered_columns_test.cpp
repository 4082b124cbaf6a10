// Registered columns kept in step with their table against the real
// server: the rows of a newly registered table, their synchronisation after
// the table changed outside the system, and the list in table order.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "registry_records.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

const char *const kRegistryPackages[] = {"registry_util", nullptr};

class RegisteredColumns : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0);
    ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0);
    load_packages(owner(), kRegistryPackages);
    exec(conn(), u"CREATE TABLE roads (objectid INTEGER NOT NULL, name VARCHAR2(40), "
                 u"len NUMBER(15,4), doc BLOB, k NUMBER(5))");
    reg_.registration_id = 3;
    put_text(reg_.owner, owner());
    put_text(reg_.table_name, u"ROADS");
    put_text(reg_.rowid_column, u"OBJECTID");
    put_text(reg_.description, u"roads of the town");
    reg_.object_flags = DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg_), 0) << utf8(conn()->xerr.message);
  }
  // "COLUMN:type:size:flags" of every row, by name.
  std::string rows() {
    return query_list(conn(), u"SELECT column_name || ':' || qel_type || ':' || "
                              u"NVL(TO_CHAR(column_size), '-') || ':' || object_flags FROM "
                              u"column_registry WHERE table_name = 'ROADS' ORDER BY column_name");
  }
  SE_Registration reg_{};
};

TEST_F(RegisteredColumns, CreatedSynchronisedAndListed) {
  SE_COLUMN_DEFW k{};
  put_text(k.name, u"k");
  k.qel_type = DB_COLTYPE_INT64;
  ASSERT_EQ(DB_registered_column_metadata_create(conn(), &reg_, &k, 1), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "DOC:6:-:20,K:11:18:4,LEN:4:15:4,NAME:5:40:4,OBJECTID:2:10:3");
  EXPECT_EQ(query(conn(), u"SELECT description FROM column_registry WHERE column_name = 'NAME'"),
            "roads of the town");

  exec(conn(), u"ALTER TABLE roads ADD (extra VARCHAR2(8))");
  exec(conn(), u"ALTER TABLE roads DROP (len)");
  exec(conn(), u"ALTER TABLE roads MODIFY (name VARCHAR2(80) NOT NULL)");
  ASSERT_EQ(DB_registered_column_metadata_update(conn(), &reg_, nullptr), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "DOC:6:-:20,EXTRA:5:8:4,K:11:18:4,NAME:5:80:0,OBJECTID:2:10:3");

  exec(conn(), u"ALTER TABLE roads ADD (late INTEGER)");
  SE_RegisteredColumnRecord *list = nullptr;
  int16_t count = 0;
  ASSERT_EQ(DB_registered_columns_get_list(conn(), u"roads", &list, &count), 0)
      << utf8(conn()->xerr.message);
  std::string names;
  for (int16_t i = 0; i < count; i++) names += (i ? "," : "") + utf8(list[i].column_name);
  free(list);
  EXPECT_EQ(names, "OBJECTID,NAME,DOC,K,EXTRA,LATE");
  EXPECT_EQ(DB_registered_columns_get_list(conn(), u"not_registered", &list, &count),
            SE_REGISTRATION_NOEXIST);
}

}  // namespace
}  // namespace repotest
