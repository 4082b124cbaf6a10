// Where a table's XMLType columns are, against the real local server: the
// position of an XML column of a name and whether a column is one, through
// the connection's XMLType table cache (a table described once is answered
// from the cache).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db_access.h"
#include "db_conn.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_test_db.h"
#include "xml_internal.h"

namespace {

using dbtest::Conn;

class XmlTypeColumns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    ready_ = dbtest::prepare_database(&why);
    if (!ready_) return;
    Conn c(dbtest::kUser, dbtest::kUserPassword);
    ASSERT_TRUE(c.ok());
    dbtest::exec(c.get(), u"CREATE TABLE PLAINCOLS (N4 NUMBER(4), V30 VARCHAR2(30), D DATE)",
                 DB_EXEC_COMMIT);
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "database not ready";
    conn_ = std::make_unique<Conn>(dbtest::kUser, dbtest::kUserPassword);
    ASSERT_TRUE(conn_->ok());
    std::u16string(dbtest::kUser).copy(conn()->user_name, 65);  // as the instance open reads it
  }
  DB_ConnectionRecord *conn() { return conn_->get(); }

  static bool ready_;
  std::unique_ptr<Conn> conn_;
};
bool XmlTypeColumns::ready_ = false;

TEST_F(XmlTypeColumns, LookupsThroughTheTableCache) {
  int32_t pos = -1;
  EXPECT_EQ(db_col_pos_xmldb(conn(), u"PLAINCOLS", u"V30", &pos), 0);
  EXPECT_EQ(pos, 3);  // no XML column of that name: the column count
  EXPECT_EQ(db_col_pos_xmldb(conn(), u"NO_SUCH_TABLE", u"X", &pos), SE_TABLE_NOEXIST);
  ASSERT_NE(conn()->xmldb_table_cache, nullptr);
  int32_t before = conn()->xmldb_table_cache->count;
  EXPECT_EQ(db_col_is_xmldb(conn(), nullptr, nullptr, u"PLAINCOLS", u"V30"), 0);
  EXPECT_EQ(conn()->xmldb_table_cache->count, before + 1);
  EXPECT_EQ(db_col_is_xmldb(conn(), nullptr, u"ACCESS_U", u"plaincols", u"V30"), 0);
  EXPECT_EQ(conn()->xmldb_table_cache->count, before + 1);  // answered from the cache
  EXPECT_EQ(db_col_is_xmldb(conn(), nullptr, nullptr, u"", u"V30"), 0);
}

}  // namespace
