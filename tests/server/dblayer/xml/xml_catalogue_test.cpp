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
  ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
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
  // A refused alter (a tag without a name) keeps the index and its tags.
  SE_XmlIndexInfo refused = index_record(u"PARCELS_IDX", {{u"/a/y", 2}, {u"", 2}});
  EXPECT_NE(DB_xmlindex_alter(conn(), &refused), 0);
  ASSERT_EQ(DB_xmlindex_get_info(conn(), u"PARCELS_IDX", &back), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_EQ(back.index_id, changed.index_id);
  EXPECT_EQ(S_tags(back), "/a/z:3:0:");
  DB_xmlindex_free_tags(&back);

  ASSERT_EQ(DB_xmlindex_delete(conn(), u"PARCELS_IDX"), 0);
  EXPECT_EQ(DB_xmlindex_get_info(conn(), u"PARCELS_IDX", &back), SE_XML_INDEX_NOEXIST);
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_index_tags"), "0");
  // The package refuses an index that is not there.
  EXPECT_EQ(DB_xmlindex_delete(conn(), u"PARCELS_IDX"), SE_XML_INDEX_NOEXIST);
  EXPECT_EQ(conn()->xerr.dbms_error, 0);
  for (SE_XmlIndexInfo *i : {&idx, &empty, &changed, &refused}) DB_xmlindex_free_tags(i);
}

// An index id comes from the catalogue's generator: a value past the last
// 32-bit id is refused (-41), not handed out negative, and no index is
// written.
TEST_F(XmlCatalogue, IndexIdsPastThirtyTwoBitsAreRefused) {
  const std::u16string generator =
      std::u16string(conn()->schema_owner) + u".XML_INDEX_ID_GENERATOR";
  repotest::exec(conn(), u"DROP SEQUENCE " + generator);
  repotest::exec(conn(), u"CREATE SEQUENCE " + generator + u" START WITH 2147483648");
  SE_XmlIndexInfo idx = index_record(u"LAST_IDX", {{u"/a/b", 2}});
  EXPECT_EQ(DB_xmlindex_create(conn(), &idx), SE_VALUE_TOO_LARGE);
  SE_XmlIndexInfo back{};
  EXPECT_NE(DB_xmlindex_get_info(conn(), u"LAST_IDX", &back), 0) << "no index written";
  DB_xmlindex_free_tags(&idx);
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
  EXPECT_EQ(DB_xmlindex_delete(conn(), other.c_str()), SE_XML_INDEX_OTHER_USER);
  SE_XmlIndexInfo foreign = index_record(u"SHARED", {});
  db_wcopy(foreign.owner, 32, u"NOT_ME");
  EXPECT_EQ(DB_xmlindex_alter(conn(), &foreign), SE_XML_INDEX_OTHER_USER);
  DB_xmlindex_free_tags(&foreign);
  ASSERT_GT(xml_column(2, &idx), 0);
  EXPECT_EQ(DB_xmlindex_delete(conn(), u"SHARED"), SE_XML_INDEX_SHARED);
  EXPECT_EQ(DB_xmlindex_alter(conn(), &idx), SE_XML_INDEX_SHARED);
  // Removing one table's XML columns keeps the index the other still uses;
  // it goes with its last column.
  SE_Registration r2 = reg(2), r1 = reg(1);
  ASSERT_EQ(DB_xml_columns_delete_all(conn(), &r2), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_xmlindex_get_info(conn(), u"SHARED", &foreign), 0);
  DB_xmlindex_free_tags(&foreign);
  ASSERT_EQ(DB_xml_columns_delete_all(conn(), &r1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_xmlindex_get_info(conn(), u"SHARED", &foreign), SE_XML_INDEX_NOEXIST);
  EXPECT_EQ(DB_xml_columns_delete_all(conn(), &r1), SE_XML_COLUMN_NOEXIST);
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

namespace xmltest {
namespace {

// An index alteration against a column holding documents: each case starts
// from the stored index /a/b number, /a/c text, /a/d string over two
// documents and gives the desired tags; the catalogue's tags, the index
// rows left per tag and the changed flag say what reached the tables.
TEST_F(XmlCatalogue, AlterIndexReachesTheIndexTables) {
  struct Case {
    const char *name;
    std::vector<Tag> desired;
    const char16_t *changed_description;  // for /a/c, or none
    int32_t force;
    const char *tags;  // name:type after the alteration
    const char *rows;  // index rows per tag path after it
    int32_t changed;
  } cases[] = {
      {"unchanged",
       {{u"/a/b", 2}, {u"/a/c", 1}, {u"/a/d", 3}},
       nullptr,
       0,
       "/a/b:2,/a/c:1,/a/d:3",
       "/a/b=2,/a/c=2,/a/d=2",
       0},
      {"description only",
       {{u"/a/b", 2}, {u"/a/c", 1}, {u"/a/d", 3}},
       u"words",
       0,
       "/a/b:2,/a/c:1,/a/d:3",
       "/a/b=2,/a/c=2,/a/d=2",
       0},
      {"re-typed tag",
       {{u"/a/b", 3}, {u"/a/c", 1}, {u"/a/d", 3}},
       nullptr,
       0,
       "/a/c:1,/a/d:3,/a/b:3",
       "/a/c=2,/a/d=2",
       1},
      {"tag removed, tag added",
       {{u"/a/b", 2}, {u"/a/e", 1}, {u"/a/d", 3}},
       nullptr,
       0,
       "/a/b:2,/a/d:3,/a/e:1",
       "/a/b=2,/a/d=2",
       1},
      {"forced",
       {{u"/a/b", 2}, {u"/a/c", 1}, {u"/a/d", 3}},
       nullptr,
       1,
       "/a/b:2,/a/c:1,/a/d:3",
       "",
       1},
      {"every tag removed", {}, nullptr, 0, "", "", 1},
  };
  int32_t id = 60;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_XmlIndexInfo idx =
        index_record(u"ALTER" + S16(id), {{u"/a/b", 2}, {u"/a/c", 1}, {u"/a/d", 3}});
    ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    business_table(id);
    int32_t n = xml_column(id, &indexes_.back());
    insert_documents(
        id, {"<a><b>1</b><c>x y</c><d>p</d><e>q</e></a>", "<a><b>2</b><c>z</c><d>r</d></a>"});
    std::u16string table = owner() + u".T" + S16(id);
    SE_XmlColumnInfo column{};
    ASSERT_EQ(DB_xmlcolumn_get_info(conn(), table.c_str(), u"DOC", &column), 0);
    SE_XmlIndexInfo *read = column.index_info;
    SE_XmlIndexInfo stored = *read;
    SE_XmlIndexInfo desired = index_record(u"ALTER" + S16(id), c.desired);
    for (int32_t i = 0; i < desired.tag_count; i++)
      if (c.changed_description && utf8(desired.tags[i].tag_name) == "/a/c")
        db_wcopy(desired.tags[i].description, SE_XML_DESCRIPTION_UNITS, c.changed_description);
    column.index_info = &desired;
    int32_t changed = -1;
    ASSERT_EQ(DB_xml_alter_index(conn(), &column, &stored, c.force, &changed), 0)
        << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
    EXPECT_EQ(changed, c.changed);
    std::u16string I = S16(stored.index_id);
    EXPECT_EQ(
        list(u"SELECT tag_name || ':' || data_type FROM qel_xml_index_tags WHERE index_id = " + I +
             u" ORDER BY tag_id"),
        c.tags);
    EXPECT_EQ(list(u"SELECT t.tag_name || '=' || COUNT(*) FROM qel_xml_idx" + S16(n) +
                   u" x JOIN qel_xml_index_tags t ON t.tag_id = x.tag_id GROUP BY t.tag_name "
                   u"ORDER BY 1"),
              c.rows);
    // Tags inserted carry their new ids; kept ones 0.
    for (int32_t i = 0; i < desired.tag_count; i++) {
      std::string got = one(u"SELECT COUNT(*) FROM qel_xml_index_tags WHERE tag_id = " +
                            S16(desired.tags[i].tag_id));
      EXPECT_EQ(got, desired.tags[i].tag_id ? "1" : "0") << utf8(desired.tags[i].tag_name);
    }
    if (c.changed_description) {
      EXPECT_EQ(one(u"SELECT description FROM qel_xml_index_tags WHERE tag_name = '/a/c' AND "
                    u"index_id = " +
                    I),
                "words");
    }
    DB_xmlindex_free_tags(&stored);
    free(read);
    DB_xmlindex_free_tags(&desired);
    id++;
  }
}

}  // namespace
}  // namespace xmltest
