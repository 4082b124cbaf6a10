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
#include "xml_internal.h"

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
                        DB_StreamRecord *stream = nullptr, int32_t column_list = 0,
                        int expected = 0) {
    DB_StateSelectTable entry{
        u"T11",      11,   u"ID", columns.data(), static_cast<int16_t>(columns.size()),
        column_list, u" v"};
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
    EXPECT_EQ(rc, expected);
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

// The host's registered columns of T11, as its column-list callback hands
// them out: NAME with the flags of g_name_flags; the calls counted, and a
// failure when g_list_status says so.
int32_t g_name_flags = 0, g_list_calls = 0, g_list_status = 0;
int S_registered_columns(void *, const SE_WCHAR *table, void **defs, int16_t *count) {
  g_list_calls++;
  if (g_list_status != 0) return g_list_status;
  auto *cols =
      static_cast<SE_RegisteredColumnRecord *>(std::calloc(2, sizeof(SE_RegisteredColumnRecord)));
  SES_wstrcpy(cols[0].table_name, table);
  SES_wstrcpy(cols[0].column_name, u"ID");
  cols[0].object_flags = DB_REGCOL_ROWID;
  SES_wstrcpy(cols[1].table_name, table);
  SES_wstrcpy(cols[1].column_name, u"NAME");
  cols[1].object_flags = g_name_flags;
  *defs = cols;
  *count = 2;
  return 0;
}
void S_free_registered_columns(void *, int16_t, void *defs) { std::free(defs); }

// An entry with the column-list flag asks the host for the table's
// registered columns; a LONG RAW column among them (of a described select:
// one it lists) gives each branch row its union_rowid and state, as the
// BLOB reads by key need them. Without the flag the host is not asked.
TEST_F(ColumnLists, TheColumnListCallbackAddsTheUnionRowIdForLongRawColumns) {
  DB_HostBlock &host = conn()->host_block;
  const DB_HostBlock saved = host;
  struct Case {
    const char *what;
    int32_t column_list, name_flags, status;
    std::vector<std::u16string> described;  // empty: no described select
    bool union_rowid;
    int32_t calls;  // one per branch; the first failure ends the clause
  } const kCases[] = {
      {"a LONG RAW column", 1, DB_REGCOL_LONG_RAW, 0, {}, true, 2},
      {"no LONG RAW column", 1, DB_REGCOL_NULLABLE, 0, {}, false, 2},
      {"no column-list flag", 0, DB_REGCOL_LONG_RAW, 0, {}, false, 0},
      {"a LONG RAW column the described select lists",
       1,
       DB_REGCOL_LONG_RAW,
       0,
       {u"NAME", u"ID"},
       true,
       2},
      {"a LONG RAW column the described select leaves out",
       1,
       DB_REGCOL_LONG_RAW,
       0,
       {u"ID"},
       false,
       2},
      {"the callback fails", 1, DB_REGCOL_LONG_RAW, SE_TABLE_NOEXIST, {}, false, 1},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    DB_StreamRecord *stream = nullptr;
    if (!c.described.empty()) {
      describe(c.described);
      stream = stream_;
    }
    g_name_flags = c.name_flags;
    g_list_status = c.status;
    g_list_calls = 0;
    host.host_column_defs_cb = S_registered_columns;
    host.host_free_column_defs_cb = S_free_registered_columns;
    host.host_context = this;
    std::u16string text =
        clause({u"ID", u"NAME"}, DB_FILTER_STANDARD, stream, c.column_list, c.status);
    host = saved;
    EXPECT_EQ(g_list_calls, c.calls);
    if (c.status != 0) continue;
    EXPECT_EQ(text.find(u"rowid union_rowid") != std::u16string::npos, c.union_rowid)
        << repotest::utf8(text);
    if (!c.union_rowid) {
      EXPECT_EQ(repotest::query_list(conn(), u"SELECT v.id FROM " + text + u" ORDER BY v.id"),
                "1,2,3,4");
      continue;
    }
    // Each row's union_rowid is the row's own in the table it comes from,
    // with that table's state.
    EXPECT_EQ(repotest::query_list(
                  conn(), u"SELECT v.id || ':' || v.qel_state_id FROM " + text + u" ORDER BY v.id"),
              "1:0,2:5,3:0,4:0");
    EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM " + text +
                                          u", t11 t WHERE t.rowid = v.union_rowid AND t.id = v.id"),
              "3");
    EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM " + text +
                                          u", a11 a WHERE a.rowid = v.union_rowid AND a.id = v.id"),
              "1");
  }
  g_list_status = 0;
}

// A described select of the shape alone, in a query that joins the
// versioned table to another on its columns: each branch still carries the
// columns the join condition names.
TEST_F(ColumnLists, AOneColumnSelectKeepsTheColumnsOfItsJoin) {
  describe({u"SHAPE"});
  std::u16string text = clause({u"SHAPE", u"ID", u"NAME"}, DB_FILTER_STANDARD, stream_);
  EXPECT_NE(text.find(u"SELECT b.SHAPE,b.ID,b.NAME "), std::u16string::npos)
      << repotest::utf8(text);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT t.id || ':' || v.name FROM " + text +
                                             u" JOIN t11 t ON t.id = v.id AND t.shape = "
                                             u"v.shape ORDER BY t.id"),
            "1:n1,2:a2,3:n3,4:n4");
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

// A described select the stream builder marked for the shape's attributes
// adds to a branch of an ST_GEOMETRY layer the shape's attribute columns
// while the stream reads the shape from them, else the shape's points (not
// when the outer select reads them, for a document column kept in the
// system's own tables); a binary layer's branch adds nothing.
TEST_F(ColumnLists, AShapeAttributesMarkAddsTheShapesAttributesOrItsPoints) {
  describe({u"ID", u"SHAPE"});
  DB_DescribeListRecord *d = stream_->describe_entry;
  d->shape_position = 1;
  const std::string attributes =
      "b.SHAPE.points as st_points,b.SHAPE.numpts as st_numpts,b.SHAPE.entity as st_entity,"
      "b.SHAPE.minx as st_minx,b.SHAPE.miny as st_miny,b.SHAPE.maxx as st_maxx,"
      "b.SHAPE.maxy as st_maxy,b.SHAPE.minz as st_minz,b.SHAPE.maxz as st_maxz,"
      "b.SHAPE.minm as st_minm,b.SHAPE.maxm as st_maxm,b.SHAPE.area as st_area$,"
      "b.SHAPE.len as st_len$,b.rowid as st_rowid";
  // The stream's document column, kept in the system's own tables or not.
  DB_XmlColumnEntry column{};
  DB_XmlColumnEntry *columns[] = {&column};
  DB_XmlStreamHandle handle{};
  handle.column_count = 1;
  handle.columns = columns;
  SE_LayerRecord st_layer = *stream_->layer;
  st_layer.eflags |= DB_STORAGE_ST_GEOMETRY;
  SE_LayerRecord *binary_layer = stream_->layer;
  struct Case {
    const char *what;
    bool st, where_names_shape, archive_difference, filter;
    int32_t flags, xflags;
    std::string list;
  } const kCases[] = {
      {"ST layer, shape read from its attributes", true, false, false, false,
       DB_DESC_SHAPE_ATTRIBUTES, 0, "b.ID,b.SHAPE," + attributes + " "},
      {"ST layer, the where clause names the shape", true, true, false, false,
       DB_DESC_SHAPE_ATTRIBUTES, 0, "b.ID,b.SHAPE,b.SHAPE.points "},
      {"ST layer, archive difference", true, false, true, false, DB_DESC_SHAPE_ATTRIBUTES, 0,
       "b.ID,b.SHAPE,b.SHAPE.points "},
      {"ST layer, archive difference under a spatial filter", true, false, true, true,
       DB_DESC_SHAPE_ATTRIBUTES, 0, "b.ID,b.SHAPE," + attributes + " "},
      {"ST layer, outer select reads the points", true, true, false, false, 0x20600, XFLAG_QEL_XML,
       "b.ID,b.SHAPE "},
      {"ST layer, a native document column", true, true, false, false, 0x20600, XFLAG_DB_XML,
       "b.ID,b.SHAPE,b.SHAPE.points "},
      {"ST layer, not marked", true, false, false, false, 0, 0, "b.ID,b.SHAPE "},
      {"binary layer", false, false, false, false, DB_DESC_SHAPE_ATTRIBUTES, 0, "b.ID,b.SHAPE "},
      {"binary layer, where clause names the shape", false, true, false, false,
       DB_DESC_SHAPE_ATTRIBUTES, 0, "b.ID,b.SHAPE "},
  };
  const int32_t flags = d->flags;
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  DB_StateSelectTable entry{u"T11", 11, u"ID", names, 2, 0, u" v"};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    d->flags = flags | c.flags;
    column.xflags = c.xflags;
    stream_->layer = c.st ? &st_layer : binary_layer;
    stream_->query.where_names_shape = c.where_names_shape ? 1 : 0;
    stream_->archive.difference_query = c.archive_difference ? 1 : 0;
    stream_->query.filter_count = c.filter ? 1 : 0;
    stream_->xml_handle = &handle;
    DB_SQLstring text{};
    text.growable = 1;
    EXPECT_EQ(S_add_column_list(conn(), stream_, &entry, u"T11", "b", 0, nullptr, &text), 0);
    stream_->xml_handle = nullptr;
    EXPECT_EQ(repotest::utf8(text.text), c.list);
    std::free(text.text);
  }
  stream_->layer = binary_layer;
  stream_->query.where_names_shape = 0;
  stream_->archive.difference_query = 0;
  stream_->query.filter_count = 0;
  d->flags = flags;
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
