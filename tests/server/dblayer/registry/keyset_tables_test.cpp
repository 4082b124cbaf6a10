// Keyset tables against the real server: the connection's one table, the
// ids handed out from 1, the rows of one keyset deleted, the table dropped
// and made again, and the package way taken when the plain create fails.
#include <gtest/gtest.h>

#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_registry.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class KeysetTables : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    SE_DBTUNE_ERROR_INFO error{};
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
    ASSERT_EQ(DB_dbtune_insert(conn(), nullptr, 0, 0, &error), 0);
  }
  std::u16string expected_name() const {
    return owner() + u".keyset_" + db_wformat("%d", conn()->connection_qel_id);
  }
  std::string rows_of(const SE_WCHAR *table) {
    return query_list(conn(), u"SELECT keyset_id || ':' || long_val FROM " + std::u16string(table) +
                                  u" ORDER BY keyset_id, long_val");
  }
};

TEST_F(KeysetTables, OneTableIdsFromOneDeletesAndDropAndMakeAgain) {
  int32_t id = 0;
  EXPECT_EQ(DB_keysettable_get_keyset_id(conn(), &id), SE_INVALID_MODE);
  EXPECT_EQ(DB_keysettable_delete_keyset(conn(), 1), SE_INVALID_MODE);
  SE_WCHAR name[228] = {}, again[228] = {};
  EXPECT_EQ(DB_keysettable_create(conn(), nullptr), SE_FAILURE);
  ASSERT_EQ(DB_keysettable_create(conn(), name), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(std::u16string(name), expected_name());
  // nothing handed out yet: nothing to delete
  EXPECT_EQ(DB_keysettable_delete_keyset(conn(), 1), 0);
  ASSERT_EQ(DB_keysettable_create(conn(), again), 0);
  EXPECT_EQ(std::u16string(again), std::u16string(name));
  for (int32_t expected : {1, 2, 3}) {
    ASSERT_EQ(DB_keysettable_get_keyset_id(conn(), &id), 0);
    EXPECT_EQ(id, expected);
    for (int v : {10, 20})
      exec(conn(),
           db_wformat("INSERT INTO %U (keyset_id, long_val) VALUES (%d, %d)", name, id, v * id));
  }
  EXPECT_EQ(rows_of(name), "1:10,1:20,2:20,2:40,3:30,3:60");
  EXPECT_EQ(DB_keysettable_delete_keyset(conn(), 2), 0);
  EXPECT_EQ(rows_of(name), "1:10,1:20,3:30,3:60");
  // an id handed out later is still new
  ASSERT_EQ(DB_keysettable_get_keyset_id(conn(), &id), 0);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(DB_keysettable_remove(conn(), nullptr), SE_FAILURE);
  // a name is only ever one quoted name: nothing else is dropped
  EXPECT_EQ(DB_keysettable_remove(conn(), u"x; DROP TABLE dbtune"), SE_KEYSET_DROP_FAILED);
  EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM dbtune WHERE 1 = 0"), "0");
  ASSERT_EQ(DB_keysettable_remove(conn(), name), 0);
  EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM user_tables WHERE table_name LIKE 'KEYSET%'"),
            "0");
  EXPECT_EQ(DB_keysettable_get_keyset_id(conn(), &id), SE_INVALID_MODE);
  EXPECT_EQ(DB_keysettable_remove(conn(), name), SE_KEYSET_DROP_FAILED);
  ASSERT_EQ(DB_keysettable_create(conn(), again), 0);
  ASSERT_EQ(DB_keysettable_get_keyset_id(conn(), &id), 0);
  EXPECT_EQ(id, 1);
  // a delete the server refuses (the table moved away under it) answers
  // -51 with the Oracle error and keeps the id, which a later delete takes
  std::u16string bare = u"KEYSET_" + db_wformat("%d", conn()->connection_qel_id);
  exec(conn(), u"RENAME " + bare + u" TO KEYSET_AWAY");
  EXPECT_EQ(DB_keysettable_delete_keyset(conn(), 1), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 942);
  exec(conn(), u"RENAME KEYSET_AWAY TO " + bare);
  ASSERT_NE(conn()->keyset_ids, nullptr);
  EXPECT_EQ(DB_keysettable_delete_keyset(conn(), 1), 0);
  EXPECT_EQ(conn()->keyset_ids, nullptr);
  // dropped as a table, it goes with its ids
  ASSERT_EQ(DB_table_drop(conn(), again), 0);
  EXPECT_EQ(DB_keysettable_get_keyset_id(conn(), &id), SE_INVALID_MODE);
}

// Dropping the table leaves the caller's transaction open: its uncommitted
// row goes with a rollback after the drop, and the table is gone for good.
// Where the caller's transaction has read the table (and so holds it on
// this server), the table is dropped all the same, in the caller's session.
TEST_F(KeysetTables, RemoveLeavesTheCallersTransactionOpen) {
  exec(conn(), u"CREATE TABLE caller_rows (x INTEGER)");
  const struct {
    bool reads_table;
    const char *rows_after_rollback;
  } cases[] = {{false, "0"}, {true, "1"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reads_table);
    exec(conn(), u"DELETE FROM caller_rows");
    SE_WCHAR name[228] = {};
    ASSERT_EQ(DB_keysettable_create(conn(), name), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(dbtest::exec(conn(), u"INSERT INTO caller_rows VALUES (1)", DB_EXEC_PLAIN), 0);
    if (c.reads_table) {
      EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM " + std::u16string(name)), "0");
    }
    ASSERT_EQ(DB_keysettable_remove(conn(), name), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(db_transaction_rollback(conn()), 0);
    EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM caller_rows"), c.rows_after_rollback);
    EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM user_tables WHERE table_name LIKE 'KEYSET%'"),
              "0");
    int32_t id = 0;
    EXPECT_EQ(DB_keysettable_get_keyset_id(conn(), &id), SE_INVALID_MODE);
  }
}

// A table of that name already there: the plain create fails and the
// package is asked; it fails as well here (the schema owner is the user),
// and the connection is left without a keyset table.
TEST_F(KeysetTables, FailedCreateFallsBackToThePackage) {
  static const char *const kPackages[] = {"keyset_util", nullptr};
  load_packages(owner(), kPackages);
  exec(conn(), u"CREATE TABLE " + expected_name() + u" (x INTEGER)");
  SE_WCHAR name[228] = {};
  EXPECT_EQ(DB_keysettable_create(conn(), name), SE_KEYSET_CREATE_FAILED);
  EXPECT_EQ(std::u16string(name),
            owner() + u".keyset_" + db_wformat("%d", conn()->connection_qel_id));
  int32_t id = 0;
  EXPECT_EQ(DB_keysettable_get_keyset_id(conn(), &id), SE_INVALID_MODE);
}

// A user whose plain CREATE fails (here: no right to make a table in the
// user's schema) gets the table through the package, in the schema owner's
// schema under the owner's name, granted to the user; the package then
// deletes its keysets and drops it. The connection names another user
// while its session stays the owner's: the stand-in runs no DDL inside
// another user's definer-rights unit (platform/README.md).
TEST_F(KeysetTables, APlainCreateRefusedGoesThroughThePackageToTheEnd) {
  static const char *const kPackages[] = {"keyset_util", nullptr};
  load_packages(owner(), kPackages);
  dbtest::create_user(u"KS_USER", u"pw_ksu", u"CREATE SESSION");
  SE_WCHAR own_name[DB_OWNER_NAME_UNITS * 2];
  SES_wstrcpy(own_name, conn()->user_name);
  SES_wstrcpy(conn()->user_name, u"KS_USER");
  SE_WCHAR name[228] = {};
  int rc = DB_keysettable_create(conn(), name);
  SES_wstrcpy(conn()->user_name, own_name);
  ASSERT_EQ(rc, 0) << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  EXPECT_EQ(std::u16string(name), expected_name()) << "the owner's, not the user's";
  EXPECT_EQ(conn()->keyset_via_package, 1);
  const std::u16string bare = u"KEYSET_" + db_wformat("%d", conn()->connection_qel_id);
  EXPECT_EQ(query(conn(),
                  u"SELECT privilege FROM user_tab_privs WHERE grantee = 'KS_USER' AND "
                  u"table_name = '" +
                      bare + u"' AND privilege = 'DELETE'"),
            "DELETE");
  int32_t id = 0;
  for (int32_t expected : {1, 2}) {
    ASSERT_EQ(DB_keysettable_get_keyset_id(conn(), &id), 0);
    EXPECT_EQ(id, expected);
    exec(conn(),
         db_wformat("INSERT INTO %U (keyset_id, long_val) VALUES (%d, %d)", name, id, 10 * id));
  }
  const ub4 deletes = QELOCIStmtPrepares("keyset_util.delete_keyset");
  ASSERT_EQ(DB_keysettable_delete_keyset(conn(), 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(QELOCIStmtPrepares("keyset_util.delete_keyset") - deletes, 1u);
  EXPECT_EQ(rows_of(name), "2:20");
  const ub4 drops = QELOCIStmtPrepares("keyset_util.remove_keyset_table");
  ASSERT_EQ(DB_keysettable_remove(conn(), name), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(QELOCIStmtPrepares("keyset_util.remove_keyset_table") - drops, 1u);
  EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM user_tables WHERE table_name LIKE 'KEYSET%'"),
            "0");
  EXPECT_EQ(DB_keysettable_get_keyset_id(conn(), &id), SE_INVALID_MODE);
}

// The package makes a table with its owner's rights: the storage text it
// appends to the CREATE TABLE may only be physical attributes.
TEST_F(KeysetTables, ThePackageTakesOnlyAStorageClause) {
  static const char *const kPackages[] = {"keyset_util", nullptr};
  load_packages(owner(), kPackages);
  dbtest::create_user(u"KS_GRANTEE", u"pw_ksg");
  struct {
    const char16_t *table, *storage;
    int oracle;  // the block's Oracle error (-1: any), 0 when the table is made
  } const cases[] = {
      {u"keyset_901", u"PCTFREE 10 INITRANS 4 STORAGE (INITIAL 64K)", 0},
      {u"keyset_902", u"PCTFREE 10; DROP TABLE dbtune", 20066},
      {u"keyset_903", u"PCTFREE 10 -- x", 20066},
      {u"keyset_904", u"/* x */ PCTFREE 10", 20066},
      {u"keyset_905", u"TABLESPACE x'' || ''y", 20066},
      {u"keyset_906", u"AS SELECT * FROM dbtune", 20066},
      {u"keyset_907", u"AS SELECT keyword FROM dbtune", -1},  // no query for a table with columns
  };
  for (const auto &c : cases) {
    std::u16string block = u"BEGIN " + owner() + u".keyset_util.create_keyset_table('" + c.table +
                           u"', 'KS_GRANTEE', '" + c.storage + u"'); END;";
    int rc = db_execute_ddlsql(conn(), block.c_str(), 0, DB_EXEC_COMMIT);
    if (c.oracle < 0) {
      EXPECT_NE(rc, 0) << utf8(c.storage);
    } else {
      EXPECT_EQ(rc, c.oracle) << utf8(c.storage) << " " << utf8(conn()->xerr.message);
    }
  }
  EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM user_tables WHERE table_name LIKE 'KEYSET_90%'"),
            "1");
  EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM dbtune WHERE 1 = 0"), "0");
}

}  // namespace
}  // namespace repotest
