// States read one at a time from the fixture's STATES table: the record
// and its lineage list, the missing state, children and versions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "db_versioning.h"
#include "qel_varint.h"
#include "versioning_fixture.h"

namespace {

using versiontest::conn;

std::vector<int64_t> lineage_of(const SE_StateRecord &rec) {
  std::vector<int64_t> ids;
  if (!rec.lineage) return ids;
  LONG length = 0;
  const unsigned char *p = SES_decode_varLONG(rec.lineage, &length);
  for (int i = 0; i < rec.lineage_count; i++) {
    SE_INT64 id = 0;
    p = SES_decode_varINT64(p, &id);
    ids.push_back(id);
  }
  return ids;
}

TEST(States, GetByIdDecodesTheLineageUpToTheParent) {
  struct {
    int64_t id, lineage_name;
    std::vector<int64_t> lineage;
    bool open;
  } const cases[] = {
      {0, 1, {}, false}, {1, 1, {0}, false}, {2, 1, {0, 1}, true}, {3, 3, {0, 1}, true}, {4, 4, {0, 1}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    SE_StateRecord rec{};
    ASSERT_EQ(DB_state_get_by_id(conn(), c.id, 1, &rec), 0);
    EXPECT_STREQ(rec.marker, "StA");
    EXPECT_EQ(rec.state_id, c.id);
    EXPECT_EQ(rec.lineage_name, c.lineage_name);
    EXPECT_EQ(std::u16string(rec.owner), u"ACCESS_U");
    EXPECT_GT(rec.creation_time, 0);
    EXPECT_EQ(rec.closing_time == 0, c.open);
    EXPECT_EQ(lineage_of(rec), c.lineage);
    std::free(rec.lineage);
  }
}

TEST(States, MissingStateOrLineageIsNoState) {
  SE_StateRecord rec{};
  EXPECT_EQ(DB_state_get_by_id(conn(), 77, 1, &rec), -172);
  EXPECT_EQ(DB_state_get_by_id(conn(), 9, 1, &rec), -172);  // lineage 9 has no rows
  EXPECT_EQ(rec.lineage, nullptr);
  SE_StateRecord bare{};
  EXPECT_EQ(DB_state_get_by_id(conn(), 9, 0, &bare), 0);
  EXPECT_EQ(bare.lineage_count, 0);
}

TEST(States, LineageGetListsEveryIdBeforeTheState) {
  SE_StateRecord rec{};
  rec.state_id = 3;
  rec.lineage_name = 3;
  ASSERT_EQ(DB_state_lineage_get(conn(), &rec), 0);
  EXPECT_EQ(lineage_of(rec), (std::vector<int64_t>{0, 1}));
  // the record serves the lineage texts as it is
  SE_WCHAR *text = nullptr;
  EXPECT_EQ(DB_state_partial_lineage_string(conn(), &rec, 1, nullptr, &text), 0);
  std::free(text);
  std::free(rec.lineage);
}

TEST(States, ChildrenAndVersions) {
  struct {
    int64_t id;
    int children, versions;
  } const cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 0, 1}, {3, 0, 0}, {77, 0, 0}};
  for (const auto &c : cases) {
    int children = -1, versions = -1;
    EXPECT_EQ(DB_state_has_children(conn(), c.id, &children), 0);
    EXPECT_EQ(DB_state_has_versions(conn(), c.id, &versions), 0);
    EXPECT_EQ(children, c.children) << c.id;
    EXPECT_EQ(versions, c.versions) << c.id;
  }
}

TEST(States, WithoutARepositoryTheRecordIsCleared) {
  DB_ConnectionRecord *c = conn();
  c->repository_present = 0;
  SE_StateRecord rec{};
  rec.state_id = 5;
  EXPECT_EQ(DB_state_get_by_id(c, 2, 1, &rec), 0);
  c->repository_present = 1;
  EXPECT_EQ(rec.state_id, 0);
  EXPECT_EQ(rec.marker[0], 0);
}

}  // namespace
