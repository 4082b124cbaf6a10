// Document ids of an XML column from its sequence against the real server:
// a missing sequence made after the largest id in use, blocks kept in the
// record, the sequence's restart after a load, and its reset with the
// table's ids.
#include <gtest/gtest.h>

#include "db_instance.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_string.h"
#include "shared_fixture.h"

namespace {

using sharedtest::utf8;

class XmlIdRangesTest : public sharedtest::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rec_.conn = conn();
    // The XML catalogue refers to the registry's key.
    repotest::exec(conn(),
                   u"ALTER TABLE table_registry ADD CONSTRAINT registry_pk PRIMARY KEY "
                   u"(registration_id)");
    ASSERT_EQ(DB_instance_xml_tables_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    static const char *const kPackages[] = {"xml_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    repotest::exec(conn(), u"CREATE TABLE T9 (id INTEGER)");
    repotest::exec(conn(),
                   u"INSERT INTO table_registry (registration_id, table_name, owner, "
                   u"object_flags, registration_date, minimum_id) VALUES (9, 'T9', '" +
                       owner() + u"', 8192, 0, 1)");
    SE_XmlColumnInfo info{};
    std::u16string table = owner() + u".T9";
    db_wcopy(info.table_name, 226, table.c_str());
    db_wcopy(info.column_name, 32, u"DOC");
    reg_.registration_id = 9;
    reg_.object_flags = 0x2000;
    db_wcopy(reg_.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    db_wcopy(reg_.table_name, DB_TABLE_NAME_UNITS, u"T9");
    ASSERT_EQ(DB_xmlcolumn_create(conn(), &info, &reg_), 0) << utf8(conn()->xerr.message);
    column_ = info.column_id;
    std::u16string n = S_num(column_);
    doc_table_ = u"qel_xml_doc" + n;
    sequence_ = u"xml_doc" + n + u"_id_generator";
  }
  void TearDown() override {
    SM_shared_registration_touch(&rec_, 0);
    while (SM_XmlIdRange *e = rec_.xml_id_ranges) {
      rec_.xml_id_ranges = e->next;
      free(e);
    }
    SharedStateTest::TearDown();
  }
  static std::u16string S_num(int n) {
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
  }
  SM_ServerRecord rec_{};
  SE_Registration reg_{};
  int32_t column_ = 0;
  std::u16string doc_table_, sequence_;
};

TEST_F(XmlIdRangesTest, BlocksFromTheColumnsSequence) {
  // Documents already stored, and no sequence: it is made after them.
  for (int id : {5, 37})
    repotest::exec(conn(), u"INSERT INTO " + doc_table_ + u" (qel_xml_id, xml_doc) VALUES (" +
                               S_num(id) + u", hextoraw('00'))");
  repotest::exec(conn(), u"DROP SEQUENCE " + sequence_);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), 38) << utf8(conn()->xerr.message);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), 39);  // from the block
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 0), 40);
  // A negative count drops the block; the next id starts a new one.
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", -1), 0);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), 48);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"ID", 1), SE_XML_COLUMN_NOEXIST);
  // The record's blocks are kept under the name as given: another spelling
  // takes a block of its own from the same sequence.
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"doc", 1), 58);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), 49);

  // The start after a load: after the largest id, at least the minimum.
  ASSERT_EQ(SM_xml_set_id_start(&rec_, &reg_, u"doc", column_, 100), 0);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), 100);
  ASSERT_EQ(SM_xml_set_id_start(&rec_, &reg_, u"DOC", column_, 10), 0);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), 38);
  repotest::exec(conn(), u"DROP SEQUENCE " + sequence_);
  EXPECT_EQ(SM_xml_set_id_start(&rec_, &reg_, u"DOC", column_, 10), SE_TABLE_NOEXIST);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_sequences WHERE sequence_name = '" +
              std::u16string(u"XML_DOC") + S_num(column_) + u"_ID_GENERATOR'"),
            "0");
}

// Ids near the last 32-bit one: a block ends with it, and the next value
// past it is refused (-41) rather than handed out wrapped; so is a start
// after a largest id that is the last one.
TEST_F(XmlIdRangesTest, BlocksEndWithTheLastThirtyTwoBitId) {
  repotest::exec(conn(), u"DROP SEQUENCE " + sequence_);
  repotest::exec(conn(),
                 u"CREATE SEQUENCE " + sequence_ + u" START WITH 2147483640 INCREMENT BY 10");
  for (int64_t id = 2147483640; id <= 2147483647; id++)
    EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), id) << utf8(conn()->xerr.message);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), SE_VALUE_TOO_LARGE);
  // Nor does a restart after a load find an id after the last one.
  repotest::exec(conn(), u"INSERT INTO " + doc_table_ +
                             u" (qel_xml_id, xml_doc) VALUES (2147483647, hextoraw('00'))");
  EXPECT_EQ(SM_xml_set_id_start(&rec_, &reg_, u"DOC", column_, 10), SE_VALUE_TOO_LARGE);
}

// Resetting the table's ids restarts the column's sequence at its minimum.
TEST_F(XmlIdRangesTest, ResetWithTheTablesIds) {
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), 1);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", -1), 0);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), 11);
  ASSERT_EQ(SM_reset_ids(&rec_, u"T9", &reg_), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(SM_xml_get_id_range(&rec_, 9, u"DOC", 1), 1);
}

}  // namespace
