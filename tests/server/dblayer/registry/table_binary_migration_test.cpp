// LONG RAW attribute columns of a registered table moved to BLOB against
// the real server (a repository schema with the shared-state packages, for
// the conversion lock): the values keep their bytes, the registered
// column's flags follow the new type and the migration flag is cleared;
// refused requests change nothing.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "qel_status.h"
#include "registry_internal.h"
#include "shared_fixture.h"

namespace {

class AttributeBinaryMigration : public sharedtest::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
    ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0);
    for (const char16_t *k : {u"('ATTR_BLOB', 'ATTRIBUTE_BINARY', 'BLOB')",
                              u"('ATTR_RAW', 'ATTRIBUTE_BINARY', 'LONG RAW')"})
      repotest::exec(conn(), std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, "
                                            u"config_string) VALUES ") +
                                 k);
    repotest::exec(conn(), u"CREATE TABLE DOCS (id INTEGER, body LONG RAW)");
    for (const char16_t *v :
         {u"(1, HEXTORAW('00FF10'))", u"(2, HEXTORAW('CAFEBABE00'))", u"(3, NULL)"})
      repotest::exec(conn(), std::u16string(u"INSERT INTO DOCS VALUES ") + v);
    repotest::exec(conn(),
                   u"INSERT INTO table_registry (registration_id, table_name, owner, "
                   u"rowid_column, object_flags, registration_date, minimum_id) VALUES "
                   u"(41, 'DOCS', '" +
                       owner() + u"', 'ID', 3, 0, 1)");
    repotest::exec(conn(),
                   u"INSERT INTO column_registry (table_name, owner, column_name, "
                   u"qel_type, object_flags) VALUES ('DOCS', '" +
                       owner() + u"', 'BODY', 6, 8)");
    repotest::exec(conn(), u"COMMIT");
  }
  std::string state() {
    return q(u"SELECT data_type FROM user_tab_columns WHERE table_name = 'DOCS' AND column_name "
             u"= 'BODY'") +
           " " + q(u"SELECT object_flags FROM column_registry WHERE column_name = 'BODY'") + " " +
           q(u"SELECT object_flags FROM table_registry WHERE registration_id = 41");
  }
  std::string values() {
    return repotest::query_list(conn(),
                                u"SELECT id || ':' || RAWTOHEX(body) FROM DOCS ORDER BY id");
  }
  int migrate(const std::u16string &table, const SE_WCHAR *keyword) {
    SE_WCHAR name[DB_TABLE_NAME_UNITS] = {};
    std::copy(table.begin(), table.end(), name);
    return DB_table_migrate_attribute_binary_storage(conn(), name, u"BODY", keyword);
  }
};

TEST_F(AttributeBinaryMigration, LongRawToBlob) {
  std::string before = values();
  ASSERT_EQ(before, "1:00FF10,2:CAFEBABE00,3:");
  struct Case {
    const char *name;
    std::u16string table;
    const SE_WCHAR *keyword;
    int status;
  } const refused[] = {
      {"another owner's table", u"SOMEONE.DOCS", u"ATTR_BLOB", SE_NOT_TABLE_OWNER},
      {"a keyword DBTUNE does not hold", u"DOCS", u"NO_SUCH", SE_INVALID_DBTUNE_KEYWORD},
      {"a target other than BLOB", u"DOCS", u"ATTR_RAW", SE_NOT_SUPPORTED_FOR_OBJECT},
  };
  for (const Case &c : refused) {
    EXPECT_EQ(migrate(c.table, c.keyword), c.status) << c.name;
    EXPECT_EQ(state(), "LONG RAW 8 3") << c.name;
  }
  ASSERT_EQ(migrate(u"docs", u"ATTR_BLOB"), 0) << sharedtest::utf8(conn()->xerr.message);
  EXPECT_EQ(values(), before);
  EXPECT_EQ(state(), "BLOB 16 3") << "flags (8 ^ 8) | 0x10; the migration flag cleared";
  EXPECT_EQ(migrate(u"DOCS", u"ATTR_BLOB"), 0) << "nothing left to convert";
  EXPECT_EQ(state(), "BLOB 16 3");
}

// The clean-up after a failed migration leaves the table unmarked, also
// when it was not marked (a second clean-up, or one of a table that never
// failed).
TEST_F(AttributeBinaryMigration, CleanUpUnmarks) {
  ASSERT_EQ(db_table_flag_migration_status(conn(), u"DOCS", 0), 0);
  repotest::exec(conn(), u"COMMIT");
  ASSERT_EQ(state(), "LONG RAW 8 " + std::to_string(3 | 0x200000));
  for (int run = 0; run < 2; run++) {
    EXPECT_EQ(db_table_rollback_attr_lraw_2_blob_migration(conn(), u"DOCS", 0), 0) << run;
    EXPECT_EQ(state(), "LONG RAW 8 3") << run;
  }
}

}  // namespace
