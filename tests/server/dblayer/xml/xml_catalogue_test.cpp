// The XML catalogue against the server: indexes with their tags written
// through xml_util and read back, the checks of delete and alter, and the
// package's refusals mapped to host statuses.
#include <gtest/gtest.h>

#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"

namespace xmltest {
namespace {

class XmlCatalogue : public XmlTest {};

std::string S_tags(const SE_XmlIndexInfo &index) {
  std::string out;
  for (int32_t i = 0; i < index.tag_count; i++) {
    const SE_XmlIndexTag &t = index.tags[i];
    out += (i ? "," : "") + utf8(t.tag_name) + ":" + std::to_string(t.data_type) + ":" +
           std::to_string(t.tag_alias) + ":" + utf8(t.description);
  }
  return out;
}

// Created indexes are stored under an upper-cased name and the current
// user, their tags read back in tag id order with NULL alias and
// description as 0 and empty; a list holds only indexes of type 1.
TEST_F(XmlCatalogue, IndexesAndTagsRoundTrip) {
  SE_XmlIndexInfo idx = index_record(u"parcels_idx", {{u"/a/b", 2}, {u"/a/c", 1}, {u"/a/d", 3}});
  db_wcopy(idx.owner, 32, u"SOMEONE");
  idx.tags[1].tag_alias = 5;
  db_wcopy(idx.tags[1].description, 64, u"the c");
  ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0) << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_GT(idx.index_id, 0);
  EXPECT_LT(idx.tags[0].tag_id, idx.tags[2].tag_id);
  SE_XmlIndexInfo empty = index_record(u"EMPTY_IDX", {});
  empty.index_type = 2;
  ASSERT_EQ(DB_xmlindex_create(conn(), &empty), 0);

  SE_XmlIndexInfo back{};
  ASSERT_EQ(DB_xmlindex_get_info(conn(), u"parcels_idx", &back), 0);
  EXPECT_EQ(utf8(back.index_name), "PARCELS_IDX");
  EXPECT_EQ(utf8(back.owner), utf8(owner()));
  EXPECT_EQ(back.index_id, idx.index_id);
  EXPECT_EQ(S_tags(back), "/a/b:2:0:,/a/c:1:5:the c,/a/d:3:0:");
  DB_xmlindex_free_tags(&back);
  std::u16string qualified = owner() + u".EMPTY_IDX";
  ASSERT_EQ(DB_xmlindex_get_info(conn(), qualified.c_str(), &back), 0);
  EXPECT_EQ(back.tag_count, 0);
  EXPECT_EQ(back.tags, nullptr);

  int32_t count = 0;
  SE_XmlIndexInfo *list = nullptr;
  ASSERT_EQ(DB_xmlindex_get_list(conn(), &count, &list), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(utf8(list[0].index_name), "PARCELS_IDX");
  EXPECT_EQ(list[0].tag_count, 3);
  DB_xmlindex_free_tags(&list[0]);
  free(list);

  // Altering replaces the index under a new id.
  SE_XmlIndexInfo changed = index_record(u"PARCELS_IDX", {{u"/a/z", 3}});
  ASSERT_EQ(DB_xmlindex_alter(conn(), &changed), 0) << utf8(conn()->xerr.message);
  EXPECT_NE(changed.index_id, idx.index_id);
  ASSERT_EQ(DB_xmlindex_get_info(conn(), u"PARCELS_IDX", &back), 0);
  EXPECT_EQ(S_tags(back), "/a/z:3:0:");
  DB_xmlindex_free_tags(&back);
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_index_tags"), "1");

  ASSERT_EQ(DB_xmlindex_delete(conn(), u"PARCELS_IDX"), 0);
  EXPECT_EQ(DB_xmlindex_get_info(conn(), u"PARCELS_IDX", &back), -334);
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_index_tags"), "0");
  // The package refuses an index that is not there.
  EXPECT_EQ(DB_xmlindex_delete(conn(), u"PARCELS_IDX"), -334);
  EXPECT_EQ(conn()->xerr.dbms_error, 0);
  for (SE_XmlIndexInfo *i : {&idx, &empty, &changed}) DB_xmlindex_free_tags(i);
}

// An index used by two columns can be neither deleted nor altered; another
// user's index is refused.
TEST_F(XmlCatalogue, IndexUseAndOwnership) {
  SE_XmlIndexInfo idx = index_record(u"SHARED", {{u"/a/b", 2}});
  ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
  business_table(1);
  business_table(2);
  ASSERT_GT(xml_column(1, &idx), 0);
  std::u16string other = u"NOT_ME.SHARED";
  EXPECT_EQ(DB_xmlindex_delete(conn(), other.c_str()), -337);
  SE_XmlIndexInfo foreign = index_record(u"SHARED", {});
  db_wcopy(foreign.owner, 32, u"NOT_ME");
  EXPECT_EQ(DB_xmlindex_alter(conn(), &foreign), -337);
  DB_xmlindex_free_tags(&foreign);
  ASSERT_GT(xml_column(2, &idx), 0);
  EXPECT_EQ(DB_xmlindex_delete(conn(), u"SHARED"), -336);
  EXPECT_EQ(DB_xmlindex_alter(conn(), &idx), -336);
  // Removing one table's XML columns keeps the index the other still uses;
  // it goes with its last column.
  SE_Registration r2 = reg(2), r1 = reg(1);
  ASSERT_EQ(DB_xml_columns_delete_all(conn(), &r2), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_xmlindex_get_info(conn(), u"SHARED", &foreign), 0);
  DB_xmlindex_free_tags(&foreign);
  ASSERT_EQ(DB_xml_columns_delete_all(conn(), &r1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_xmlindex_get_info(conn(), u"SHARED", &foreign), -334);
  EXPECT_EQ(DB_xml_columns_delete_all(conn(), &r1), -343);
  for (SE_XmlIndexInfo *i : {&idx, &foreign}) DB_xmlindex_free_tags(i);
}

TEST_F(XmlCatalogue, DataTypesOfIndexTags) {
  for (int32_t type : {0, 1, 2, 3, 4}) {
    int expected = type >= 1 && type <= 3 ? 0 : -478;
    EXPECT_EQ(DB_xmlindex_validate_datatype(conn(), type), expected) << type;
  }
  EXPECT_EQ(utf8(conn()->xerr.message), "4");
}

}  // namespace
}  // namespace xmltest
