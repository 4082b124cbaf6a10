// The select lists of a versioned layer's clause, on the server: the list a
// stream's described select orders (and the lists that do not follow it),
// and the updated-unchanged difference's list, whose SDO_GEOMETRY shape is a
// constant. The versioned binary layer T11 of the write tests (rows 1..4
// named n1..n4); state 5 renames row 2 to a2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_layers.h"
#include "db_versioning.h"
#include "qel_query.h"
#include "qel_string.h"
#include "versioning_internal.h"
#include "write_fixture.h"

namespace {

using writetest::VersionedWriteTest;

class ColumnLists : public VersionedWriteTest {
 protected:
  void SetUp() override {
    VersionedWriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(),
                   u"INSERT INTO a11 (id, shape, name, qel_state_id) SELECT id, shape, "
                   u"'a2', 5 FROM t11 WHERE id = 2");
    repotest::exec(
        conn(), u"INSERT INTO d11 (deleted_at, qel_deletes_row_id, qel_state_id) VALUES (5, 2, 0)");
    stream_ = open_stream(11);
  }
  // The stream's described select of items over T11 (the layers' describe
  // cache).
  void describe(std::vector<std::u16string> items) {
    items_ = std::move(items);
    item_texts_.clear();
    for (const std::u16string &i : items_) item_texts_.push_back(i.c_str());
    const SE_WCHAR *tables[] = {u"T11"};
    DB_DescribeQuery q{};
    q.table_count = 1;
    q.tables = tables;
    q.item_count = static_cast<int32_t>(item_texts_.size());
    q.items = item_texts_.data();
    ASSERT_EQ(db_describe_cache_get_select_info(stream_, &q), 0);
    ASSERT_NE(stream_->describe_entry, nullptr);
  }
  // The clause of type over T11 with these columns, state 5 seen from the
  // base for the difference types.
  std::u16string clause(std::vector<const SE_WCHAR *> columns, int type = DB_FILTER_STANDARD,
                        DB_StreamRecord *stream = nullptr) {
    DB_StateSelectTable entry{
        u"T11", 11, u"ID", columns.data(), static_cast<int16_t>(columns.size()), 0, u" v"};
    DB_StateSelect sel{};
    sel.filter_type = type;
    sel.source_state_id = 5;
    sel.source_lineage_name = 1;
    sel.source_lineage_text = u"0,5";
    sel.difference_lineage_text = u"0";
    sel.source_sublineage_text = u"5";
    sel.tables = &entry;
    sel.table_count = 1;
    SE_WCHAR *text = nullptr;
    int rc = db_make_state_select_clause(conn(), stream, &sel, nullptr, u"T11", owner().c_str(), 0,
                                         0, &text, 0, nullptr);
    EXPECT_EQ(rc, 0);
    std::u16string out = text ? text : u"";
    std::free(text);
    return out;
  }
  // Each row's first column, by id.
  std::string first_column(const std::u16string &clause) {
    return repotest::query_list(conn(), u"SELECT * FROM " + clause + u" ORDER BY v.id");
  }
  DB_StreamRecord *stream_ = nullptr;
  std::vector<std::u16string> items_;
  std::vector<const SE_WCHAR *> item_texts_;
};

// A described select without a where clause orders the branch's columns:
// its positions first, then the entry's other columns, then its row-id
// column when the entry does not list it. A where clause, an update
// condition, an auto-log or a described function item leave the entry's
// order.
TEST_F(ColumnLists, ADescribedSelectOrdersTheColumnsOfAStreamsClause) {
  describe({u"NAME", u"ID"});
  EXPECT_EQ(first_column(clause({u"ID", u"NAME"}, DB_FILTER_STANDARD, stream_)), "n1,a2,n3,n4");
  EXPECT_EQ(first_column(clause({u"ID", u"NAME"})), "1,2,3,4");
  std::u16string text = clause({u"SHAPE", u"ID", u"NAME"}, DB_FILTER_STANDARD, stream_);
  EXPECT_NE(text.find(u"SELECT b.NAME,b.ID,b.SHAPE "), std::u16string::npos)
      << repotest::utf8(text);
  EXPECT_NE(text.find(u"SELECT a.NAME,a.ID,a.SHAPE "), std::u16string::npos)
      << repotest::utf8(text);
  // The row-id column the described select holds (the table registers
  // none: the describe is told) joins a list without it.
  DB_DescribeListRecord *d = stream_->describe_entry;
  d->flags |= DB_DESC_HAS_ROWID;
  d->rowid_position = 1;
  SES_wstrcpy(d->rowid_column, (owner() + u".T11.ID").c_str());
  text = clause({u"NAME"}, DB_FILTER_STANDARD, stream_);
  EXPECT_NE(text.find(u"SELECT b.NAME,b.ID "), std::u16string::npos) << repotest::utf8(text);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT v.id FROM " + text + u" ORDER BY v.id"),
            "1,2,3,4");

  struct Case {
    const char *why;
    void (*set)(DB_StreamRecord *s, bool on);
  };
  static SE_WCHAR where[] = u"ID > 0", condition[] = u"ID = 2";
  const Case kCases[] = {
      {"where clause", [](DB_StreamRecord *s, bool on) { s->query.where = on ? where : nullptr; }},
      {"update condition",
       [](DB_StreamRecord *s, bool on) { s->update.delete_condition = on ? condition : nullptr; }},
      {"auto-log", [](DB_StreamRecord *s, bool on) { s->autolog_on = on ? 1 : 0; }},
      {"function item",
       [](DB_StreamRecord *s, bool on) {
         if (on)
           s->describe_entry->flags |= DB_DESC_FUNCTION_ITEM;
         else
           s->describe_entry->flags &= ~DB_DESC_FUNCTION_ITEM;
       }},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.why);
    c.set(stream_, true);
    text = clause({u"ID", u"NAME"}, DB_FILTER_STANDARD, stream_);
    c.set(stream_, false);
    EXPECT_NE(text.find(u"SELECT b.ID,b.NAME "), std::u16string::npos) << repotest::utf8(text);
    EXPECT_EQ(first_column(text), "1,2,3,4");
  }
}

// The updated-unchanged difference reads the state's updated row; on a
// layer without SDO_GEOMETRY shapes every column is read as it is, and the
// described order holds there too.
TEST_F(ColumnLists, TheUpdatedUnchangedListFollowsTheDescribedSelect) {
  std::u16string text = clause({u"ID", u"NAME", u"SHAPE"}, DB_FILTER_UPDATE_NOCHANGE);
  EXPECT_NE(text.find(u"DISTINCT a.ID,a.NAME,a.SHAPE "), std::u16string::npos)
      << repotest::utf8(text);
  EXPECT_EQ(first_column(text), "2");
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT v.name FROM " + text), "a2");
  describe({u"NAME", u"ID"});
  text = clause({u"ID", u"NAME"}, DB_FILTER_UPDATE_NOCHANGE, stream_);
  EXPECT_NE(text.find(u"DISTINCT a.NAME,a.ID "), std::u16string::npos) << repotest::utf8(text);
  EXPECT_EQ(first_column(text), "a2");
}

// With the mark, the changed column and SE_ANNO_CAD_DATA are written as
// the constant 1 under their names, in both branches' alias.
TEST_F(ColumnLists, TheUpdatedUnchangedListWritesTheMarkedColumnsAsConstants) {
  const SE_WCHAR *columns[] = {u"ID", u"SHAPE", u"SE_ANNO_CAD_DATA", u"NAME"};
  DB_StateSelectTable entry{u"T11", 11, u"ID", columns, 4, 0, u" v"};
  struct Case {
    int mark;
    const SE_WCHAR *changed;
    const char16_t *list;
  } const kCases[] = {
      {1, u"shape", u"a.ID,1 SHAPE,1 SE_ANNO_CAD_DATA,a.NAME "},
      {1, u"SHAPE2", u"a.ID,a.SHAPE,1 SE_ANNO_CAD_DATA,a.NAME "},
      {0, u"SHAPE", u"a.ID,a.SHAPE,a.SE_ANNO_CAD_DATA,a.NAME "},
  };
  for (const Case &c : kCases) {
    DB_SQLstring text{};
    text.growable = 1;
    ASSERT_EQ(S_add_column_list_update_nochg(conn(), nullptr, &entry, u"T11", "asec", c.mark,
                                             c.changed, &text),
              0);
    EXPECT_EQ(repotest::utf8(text.text), repotest::utf8(c.list));
    std::free(text.text);
  }
}

// The SDO_GEOMETRY test reads the table's registration and its layer: the
// binary layer T11 is none, a table without a registration has no layer.
TEST_F(ColumnLists, OnlyAnSdoGeometryLayerIsFound) {
  SE_WCHAR column[DB_COLUMN_NAME_UNITS] = u"X";
  int found = -1;
  ASSERT_EQ(S_verify_spatialtype(conn(), u"T11", &found, column), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(column[0], 0);
  repotest::exec(conn(), u"CREATE TABLE plain_rows (id INTEGER)");
  ASSERT_EQ(S_verify_spatialtype(conn(), u"PLAIN_ROWS", &found, column), 0);
  EXPECT_EQ(found, 0);
}

}  // namespace
