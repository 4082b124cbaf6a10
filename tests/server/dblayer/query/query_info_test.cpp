// The stream's copy of the host's query description and the plan choice,
// over zeroed stream records (no server).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_query.h"
#include "qel_status.h"
#include "qel_string.h"
#include "query_internal.h"

namespace {

// The stream and its connection come from calloc, so every pointer in them starts null and every
// number at 0. A test fills in just the members its call reads.
struct StreamBox {
  DB_StreamRecord *s = static_cast<DB_StreamRecord *>(calloc(1, sizeof(DB_StreamRecord)));
  DB_ConnectionRecord *conn =
      static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  StreamBox() { s->connection = conn; }
  ~StreamBox() {
    // The copy is reached through s, so it has to go before s itself. After a refused call the
    // pointer is still null here.
    db_query_info_free(s->query_info);
    free(s);
    free(conn);
  }
};

// A null text becomes "<null>", so a missing text shows up as a readable mismatch and no string is
// ever built from a null pointer.
std::u16string str(const SE_WCHAR *t) { return t ? std::u16string(t) : u"<null>"; }

TEST(QueryInfoCopy, DeepCopyOwnedByTheStream) {
  std::u16string col = u"NAME", table = u"OWNER.T1 a", empty = u"", by = u"ORDER BY NAME",
                 over = u"", cond = u"ON a.ID = b.ID", left_text = u"T1", right_text = u"T2";
  // data() hands out the strings' own buffers, so a later write to col or table changes exactly
  // what the description points at.
  SE_WCHAR *cols[] = {col.data()}, *tables[] = {table.data()};
  SE_SQL_CONSTRUCTW construct{1, tables, empty.data()};
  SE_QueryTableItem left{0, left_text.data(), u"a"}, right{0, right_text.data(), u"b"};
  SE_JoinExpression join{&left, SE_JOIN_INNER, u"", cond.data(), &right};
  SE_QueryInfo info{};
  // The fields are filled in after this call, so it cannot overwrite them.
  SES_initialize_queryinfo(&info);
  info.num_columns = 1;
  info.columns = cols;
  info.sql_construct = &construct;
  info.by_clause = by.data();
  // The override is present but empty, and the copy is still expected to carry ORDER BY NAME: an
  // empty override replaces nothing.
  info.by_clause_override = over.data();
  info.num_joins = 1;
  info.joins = &join;
  StreamBox box;
  ASSERT_EQ(db_set_queryinfo(box.s, &info), 0);
  SE_QueryInfo *copy = box.s->query_info;
  ASSERT_NE(copy, nullptr);
  // One unit of four host texts is overwritten after the call. Had the copy kept the host's
  // pointer, columns[0] would now read "XAME" instead of "NAME".
  col[0] = table[0] = cond[0] = left_text[0] = u'X';  // the host reuses its texts
  EXPECT_EQ(str(copy->columns[0]), u"NAME");
  EXPECT_EQ(str(copy->sql_construct->tables[0]), u"OWNER.T1 a");
  // The host passed an empty where text, not a null one; the copy holds null for it.
  EXPECT_EQ(copy->sql_construct->where, nullptr);
  EXPECT_EQ(str(copy->by_clause), u"ORDER BY NAME");
  ASSERT_EQ(copy->num_joins, 1);
  EXPECT_EQ(str(copy->joins[0].join_condition), u"ON a.ID = b.ID");
  EXPECT_EQ(str(copy->joins[0].join_left->text), u"T1");
  EXPECT_EQ(str(copy->joins[0].join_right->alias), u"b");
  // This compares addresses, not texts: the query uses the copy's own table array, so it is valid
  // only as long as query_info is.
  EXPECT_EQ(box.s->query.tables, copy->sql_construct->tables);
  // A zeroed record would hold 0 here, so -1 proves that the call itself marked the keyset as
  // absent.
  EXPECT_EQ(box.s->query.keyset_id, -1);
  EXPECT_EQ(box.s->query.keyset_table_position, -1);
}

TEST(QueryInfoCopy, OverrideLongTextsAndRefusals) {
  std::u16string by = u"ORDER BY A", over = u"GROUP BY B", where = u"A = 1";
  std::u16string long_col(400, u'C');  // wider than the copy's column buffers
  SE_WCHAR *cols[] = {long_col.data()};
  // No tables and a null table array are accepted; the first block below expects status 0 with
  // them.
  SE_SQL_CONSTRUCTW construct{0, nullptr, where.data()};
  SE_QueryInfo info{};
  info.num_columns = 1;
  info.columns = cols;
  info.sql_construct = &construct;
  info.by_clause = by.data();
  info.by_clause_override = over.data();
  {
    // Each block takes a new box, so a copy left by one call cannot hide that the next one made
    // none.
    StreamBox box;
    ASSERT_EQ(db_set_queryinfo(box.s, &info), 0);
    EXPECT_EQ(str(box.s->query_info->by_clause), u"GROUP BY B");
    EXPECT_EQ(str(box.s->query_info->columns[0]), long_col);
    EXPECT_EQ(str(box.s->query.where), u"A = 1");
  }
  {
    StreamBox box;
    EXPECT_EQ(db_set_queryinfo(box.s, nullptr), SE_NULL_QUERY_INFO);
    EXPECT_EQ(box.s->query_info, nullptr);
  }
  {
    // A text longer than the checks read is refused by its size, the where
    // text too (it is read for its markers before its own check), and no
    // copy is kept; a text that is no piece of SQL is refused as such.
    std::u16string too_long(DB_HOST_TEXT_MAX_UNITS + 1, u' ');
    // Five units replace five, so the length stays one above the limit. The text is a valid
    // condition followed by blanks, which leaves its size as the reason to refuse it.
    too_long.replace(0, 5, u"A = 1");
    const std::u16string not_sql = u"A = 1; DROP TABLE T";
    const struct {
      const char *name;
      const std::u16string *column, *where;
      int status;
    } cases[] = {
        {"where text over the limit", &long_col, &too_long, SE_SQL_TEXT_TOO_LONG},
        {"select item over the limit", &too_long, &where, SE_SQL_TEXT_TOO_LONG},
        {"select item that is no piece of SQL", &not_sql, &where, SE_INVALID_PARAM_VALUE},
    };
    for (const auto &c : cases) {
      std::u16string column = *c.column, condition = *c.where;
      SE_WCHAR *items[] = {column.data()};
      SE_SQL_CONSTRUCTW refused{0, nullptr, condition.data()};
      // The other fields are shared with info, whose long column and short where text were
      // accepted above. Each case therefore changes one text, and the status can be traced to it.
      SE_QueryInfo q = info;
      q.columns = items;
      q.sql_construct = &refused;
      StreamBox box;
      EXPECT_EQ(db_set_queryinfo(box.s, &q), c.status) << c.name;
      EXPECT_EQ(box.s->query_info, nullptr) << c.name;
    }
  }
  {
    StreamBox box;
    // A keyset needs the connection's keyset table name. The first call is refused without one,
    // and the same stream then succeeds once the name is set, with keyset[0], 12, as its keyset
    // id.
    int32_t keyset[2] = {12, 0};
    info.keyset = keyset;
    EXPECT_EQ(db_set_queryinfo(box.s, &info), SE_NO_KEYSET_TABLE);
    std::u16string ks = u"KEYSET_1";
    box.conn->keyset_table_name = ks.data();
    EXPECT_EQ(db_set_queryinfo(box.s, &info), 0);
    EXPECT_EQ(box.s->query.keyset_id, 12);
    // ks and keyset end with this block, so the connection and the longer-lived info drop their
    // pointers to them here.
    box.conn->keyset_table_name = nullptr;
    info.keyset = nullptr;
  }
}

// The plan for each kind of layer and select list.
TEST(QueryPlan, ChosenFromLayerAndFlags) {
  struct Case {
    const char *name;
    // False gives the stream a null layer pointer. That differs from a layer record whose id is
    // -1: the two reach different plans below.
    bool has_layer;
    int32_t layer_id;
    int32_t eflags;
    // Without a layer record this value decides: 2 comes back as plan 2, while 0 gives
    // DB_PLAN_SEARCH_ATTR.
    int32_t query_type;
    // With an envelope on the SDO layer, shape_only 1 gives DB_PLAN_SEARCH and 0 gives
    // DB_PLAN_SEARCH_ATTR, although attributes is 1 in both cases.
    int32_t envelope, shape_only, attributes, spatial, shape_column_def;
    int32_t plan;
  } cases[] = {
      {"no layer, no shape column", true, -1, 0, 0, 0, 0, 1, 0, 0, DB_PLAN_ATTRIBUTES},
      {"no layer, a shape column", true, -1, 0, 0, 0, 0, 1, 0, 1, DB_PLAN_FEATURES},
      {"feature table, spatial column and attributes", true, 3, DB_STORAGE_QELBINARY, 0, 0, 0, 1, 1,
       0, DB_PLAN_FEATURES},
      {"feature table, shape only", true, 3, DB_STORAGE_QELBINARY, 0, 0, 1, 0, 1, 0,
       DB_PLAN_ATTRIBUTES_BY_FID},
      {"feature table, spatial column not selected", true, 3, DB_STORAGE_QELLOB, 0, 0, 0, 1, 0, 0,
       DB_PLAN_ATTRIBUTES_BY_FID},
      {"SDO layer without described shape", true, 3, DB_STORAGE_SDO_GEOMETRY, 0, 0, 0, 1, 1, 0,
       DB_PLAN_SEARCH_ATTR},
      {"no layer record, query type kept", false, 0, 0, 2, 0, 0, 1, 1, 0, 2},
      {"no layer record, query type 0", false, 0, 0, 0, 0, 0, 1, 1, 0, DB_PLAN_SEARCH_ATTR},
      {"envelope, attribute condition", true, 3, DB_STORAGE_SDO_GEOMETRY | 0x1, 0, 1, 0, 1, 1, 0,
       DB_PLAN_SEARCH_ATTR},
      {"envelope, shape only", true, 3, DB_STORAGE_SDO_GEOMETRY | 0x1, 0, 1, 1, 1, 1, 0,
       DB_PLAN_SEARCH},
      {"points only, no attribute condition", true, 3, DB_STORAGE_QELBINARY | 0x2, 0, 1, 0, 0, 1, 0,
       DB_PLAN_POINTS_SEARCH},
      {"points only with attribute condition", true, 3, DB_STORAGE_QELBINARY | 0x2, 0, 1, 0, 1, 1,
       0, DB_PLAN_POINTS_SEARCH_ATTR},
      {"lines are not points only", true, 3, DB_STORAGE_QELBINARY | 0x4, 0, 1, 0, 1, 1, 0,
       DB_PLAN_SEARCH_ATTR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StreamBox box;
    SE_LayerRecord layer{};
    layer.layer_id = c.layer_id;
    layer.eflags = c.eflags;
    SE_COLUMN_DEFW def{};
    // For layer id -1 the type of this one column is the whole difference between
    // DB_PLAN_ATTRIBUTES and DB_PLAN_FEATURES.
    def.qel_type = c.shape_column_def ? DB_COLTYPE_SHAPE : DB_COLTYPE_INT32;
    box.s->layer = c.has_layer ? &layer : nullptr;
    box.s->column_count = 1;
    box.s->column_defs = &def;
    SE_QueryInfo info{};
    SE_SQL_CONSTRUCTW construct{};
    info.sql_construct = &construct;
    info.query_type = c.query_type;
    // This call writes members of query, so it must come before the flags below are set by hand;
    // they stand in for what a real select list would produce.
    ASSERT_EQ(db_set_queryinfo(box.s, &info), 0);
    box.s->query.envelope_set = c.envelope;
    box.s->query.shape_only = c.shape_only;
    box.s->query.attributes_needed = c.attributes;
    box.s->query.spatial_selected = c.spatial;
    EXPECT_EQ(db_set_query_plan(box.s), c.plan);
    EXPECT_EQ(box.s->query.plan, c.plan);
    // def is destroyed before box, so the stream lets go of the borrowed pointer first.
    box.s->column_defs = nullptr;
  }
}

}  // namespace
