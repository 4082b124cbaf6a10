/*
 * Gives the versioning tests one shared Oracle connection, a small state tree to read, and helpers
 * that turn records and generated SQL into values easy to compare. The first call of conn() runs
 * the set-up script, and later calls return the same connection, so changes made by one test are
 * seen by the next. State encodes a lineage into the packed form that lineage_of decodes. A filter
 * clause is built from two such states, its binds are replaced by numbers, and the row helper can
 * then run it as an ordinary FROM item.
 */
#include "versioning_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_layers.h"
#include "db_versioning.h"
#include "kvr_coordref.h"
#include "qel_varint.h"

namespace versiontest {

namespace {

// Runs in order, tables before their rows. The states form a tree: 1 under 0, then 2, 3 and 4
// under 1, and 9 under 4 without lineage rows. An update is a delete plus an add: in state 2, D7
// row (2, 5, 1) removes the version of row 5 made in state 1, and A7 supplies 'e2'. State 2
// therefore shows 2:b2, 3:c, 4:d and 5:e2, while state 4 shows only 2:b4 and 4:d4. Tests rely on
// these exact rows.
const char16_t *const kSetUp[] = {
    u"CREATE TABLE parcels (objectid INTEGER NOT NULL, name VARCHAR2(10))",
    u"CREATE TABLE a7 (objectid INTEGER NOT NULL, name VARCHAR2(10), qel_state_id INTEGER NOT "
    u"NULL)",
    u"CREATE TABLE d7 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
    u"qel_state_id INTEGER NOT NULL)",
    u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
    u"INSERT INTO parcels VALUES (1, 'a')",
    u"INSERT INTO parcels VALUES (2, 'b')",
    u"INSERT INTO parcels VALUES (3, 'c')",
    u"INSERT INTO parcels VALUES (4, 'd')",
    u"INSERT INTO d7 VALUES (1, 1, 0)",
    u"INSERT INTO a7 VALUES (5, 'e', 1)",
    u"INSERT INTO d7 VALUES (2, 2, 0)",
    u"INSERT INTO a7 VALUES (2, 'b2', 2)",
    u"INSERT INTO d7 VALUES (2, 5, 1)",
    u"INSERT INTO a7 VALUES (5, 'e2', 2)",
    u"INSERT INTO d7 VALUES (3, 3, 0)",
    u"INSERT INTO a7 VALUES (6, 'f', 3)",
    u"INSERT INTO d7 VALUES (4, 2, 0)",
    u"INSERT INTO a7 VALUES (2, 'b4', 4)",
    u"INSERT INTO d7 VALUES (4, 5, 1)",
    u"INSERT INTO d7 VALUES (4, 4, 0)",
    u"INSERT INTO a7 VALUES (4, 'd4', 4)",
    u"INSERT INTO d7 VALUES (4, 3, 0)",
    u"INSERT INTO state_lineages VALUES (4, 0)",
    u"INSERT INTO state_lineages VALUES (4, 1)",
    u"INSERT INTO state_lineages VALUES (4, 4)",
    u"INSERT INTO state_lineages VALUES (1, 0)",
    u"INSERT INTO state_lineages VALUES (1, 1)",
    u"INSERT INTO state_lineages VALUES (1, 2)",
    u"INSERT INTO state_lineages VALUES (3, 0)",
    u"INSERT INTO state_lineages VALUES (3, 1)",
    u"INSERT INTO state_lineages VALUES (3, 3)",
    u"CREATE TABLE states (state_id INTEGER NOT NULL, owner NVARCHAR2(32), creation_time DATE, "
    u"closing_time DATE, parent_state_id INTEGER, lineage_name INTEGER)",
    u"CREATE TABLE versions (name VARCHAR2(64), state_id INTEGER)",
    u"INSERT INTO states VALUES (0, 'ACCESS_U', SYSDATE, SYSDATE, 0, 1)",
    u"INSERT INTO states VALUES (1, 'ACCESS_U', SYSDATE, SYSDATE, 0, 1)",
    u"INSERT INTO states VALUES (2, 'ACCESS_U', SYSDATE, NULL, 1, 1)",
    u"INSERT INTO states VALUES (3, 'ACCESS_U', SYSDATE, NULL, 1, 3)",
    u"INSERT INTO states VALUES (4, 'ACCESS_U', SYSDATE, NULL, 1, 4)",
    u"INSERT INTO states VALUES (9, 'ACCESS_U', SYSDATE, NULL, 4, 9)",
    u"INSERT INTO versions VALUES ('DEFAULT', 2)",
    u"COMMIT",
};

}  // namespace

// Leaves the record's buffer alone, so the caller still frees it where it owns it. A record
// without a list gives an empty vector.
std::vector<int64_t> lineage_of(const SE_StateRecord &rec) {
  std::vector<int64_t> ids;
  if (!rec.lineage) return ids;
  LONG length = 0;
  // The length is decoded only to step past it; the number of ids comes from lineage_count.
  const unsigned char *p = SES_decode_varLONG(rec.lineage, &length);
  for (int i = 0; i < rec.lineage_count; i++) {
    SE_INT64 id = 0;
    p = SES_decode_varINT64(p, &id);
    ids.push_back(id);
  }
  return ids;
}

DB_ConnectionRecord *conn() {
  // The static initializer runs once, on the first call. The connection is never deleted, so it
  // stays usable until the process ends. If connecting failed, the script is skipped and each call
  // reports the reason again.
  static dbtest::Conn *shared = [] {
    auto *c = new dbtest::Conn();
    if (!c->ok()) return c;
    // Copies the terminating zero as well, at two bytes per UTF-16 unit.
    std::memcpy(c->get()->schema_owner, dbtest::kUser,
                (std::char_traits<char16_t>::length(dbtest::kUser) + 1) * 2);
    // Without this flag the state reads succeed but hand back a cleared record.
    c->get()->repository_present = 1;
    for (const char16_t *sql : kSetUp) dbtest::exec(c->get(), sql);
    return c;
  }();
  EXPECT_TRUE(shared->ok()) << shared->why();
  return shared->get();
}

// Makes the packed list: a byte length, then the ids. rec.lineage points into this object's
// buffer, so it must not be freed and the record is good only while the State lives.
State::State(int64_t state_id, int64_t lineage_name, const std::vector<int64_t> &before) {
  std::memcpy(rec.marker, "StA", 4);
  rec.state_id = state_id;
  rec.lineage_name = lineage_name;
  rec.lineage_count = static_cast<int32_t>(before.size());
  // The ids are encoded here first because their byte length has to stand before them and itself
  // varies in width. Lineages passed in must encode to at most 48 bytes.
  unsigned char ids[48];
  unsigned char *end = ids;
  for (int64_t id : before) end = SES_encode_varINT64(end, id);
  unsigned char *p = SES_encode_varLONG(buffer, static_cast<LONG>(end - ids));
  std::memcpy(p, ids, static_cast<size_t>(end - ids));
  rec.lineage = buffer;
}

DB_StateSelectTable parcels_entry() {
  // Static because the returned entry keeps a pointer to this array after the function has ended.
  static const SE_WCHAR *const columns[] = {u"OBJECTID", u"NAME"};
  DB_StateSelectTable table{};
  table.table_name = u"PARCELS";
  table.registration_id = 7;
  table.rowid_column = u"OBJECTID";
  table.columns = columns;
  table.ncolumns = 2;
  table.alias_text = u"v";
  return table;
}

// Probes ids 1 to 6, the range the set-up script uses, and joins the visible ones, as in
// "2:b2,3:c,4:d,5:e2". A row that shows up twice keeps its count, so duplicates fail a comparison
// instead of hiding.
std::u16string rows_of(const std::u16string &from_item) {
  std::u16string rows;
  for (char16_t id = u'1'; id <= u'6'; id++) {
    // An aggregate without GROUP BY returns one row even when nothing matches, so an invisible id
    // reads as "0:".
    std::u16string sql =
        u"SELECT count(*) || ':' || max(name) FROM " + from_item + u" WHERE objectid = ";
    std::u16string found = dbtest::query_text(conn(), sql + id);
    if (found.empty() || found[0] == u'0') continue;  // the row is not visible
    if (!rows.empty()) rows += u",";
    // one visible version: "id:name"; more: the count stays in front
    rows += found[0] == u'1' && found[1] == u':' ? id + found.substr(1) : found;
  }
  return rows;
}

// Replaces every occurrence as plain text. A bind whose name begins another bind's name would
// damage the longer one; the names used by filter_clause do not overlap that way.
std::u16string with_value(std::u16string text, const std::u16string &bind, int64_t value) {
  std::u16string to;
  for (char c : std::to_string(value)) to += static_cast<char16_t>(c);
  for (size_t at; (at = text.find(bind)) != std::u16string::npos;)
    text.replace(at, bind.size(), to);
  return text;
}

// Builds the lineage and sublineage texts in both directions, makes the clause from them and
// writes the numbers in place of the binds, so that the result runs without binding anything.
// Failures are recorded without stopping, and a missing clause becomes an empty string.
std::u16string filter_clause(DB_ConnectionRecord *conn, int type, SE_StateRecord *source,
                             SE_StateRecord *difference, DB_StateSelectTable table,
                             const SE_WCHAR *owner, bool restore, const SE_LogFile *log) {
  SE_WCHAR *src = nullptr, *dif = nullptr, *srcsub = nullptr, *difsub = nullptr;
  int64_t ancestor = 0, dif_ancestor = 0;
  EXPECT_EQ(DB_state_lineage_string(conn, source, nullptr, nullptr, &src, 0, 0, 4), 0);
  EXPECT_EQ(DB_state_lineage_string(conn, difference, nullptr, nullptr, &dif, 0, 1, 5), 0);
  EXPECT_EQ(DB_state_sublineage_string(conn, source, difference, nullptr, nullptr, &ancestor,
                                       &srcsub, nullptr, 1),
            0);
  EXPECT_EQ(DB_state_sublineage_string(conn, difference, source, nullptr, nullptr, &dif_ancestor,
                                       &difsub, nullptr, 2),
            0);
  // The select only borrows the texts and the table entry, so they have to last until the clause
  // is made.
  DB_StateSelect select{};
  select.filter_type = type;
  select.source_state_id = source->state_id;
  select.difference_state_id = difference->state_id;
  select.source_lineage_name = source->lineage_name;
  select.source_lineage_text = src;
  select.difference_lineage_text = dif;
  select.source_sublineage_text = srcsub;
  select.difference_sublineage_text = difsub;
  select.tables = &table;
  select.log_file = log;
  SE_WCHAR *past = nullptr;
  if (restore) {
    // restores looked for among the deletes of the source lineage
    select.restore_lineage_text = src;
    EXPECT_EQ(
        DB_state_past_sublineage_string(conn, source, difference, nullptr, nullptr, nullptr, &past),
        0);
  }
  SE_WCHAR *text = nullptr;
  EXPECT_EQ(db_make_state_select_clause(conn, nullptr, &select, nullptr, table.table_name, owner, 0,
                                        0, &text, 0, nullptr),
            0);
  std::u16string clause = text ? text : u"";
  // The clause has been copied by now; texts that were not made are null, which free accepts.
  for (SE_WCHAR *t : {src, dif, srcsub, difsub, past, text}) std::free(t);
  clause = with_value(clause, u":source_lineage_name", source->lineage_name);
  clause = with_value(clause, u":source_state_id", source->state_id);
  clause = with_value(clause, u":source_common_ancestor", ancestor);
  clause = with_value(clause, u":diff_lineage_name", difference->lineage_name);
  clause = with_value(clause, u":diff_state_id", difference->state_id);
  int32_t lf_data_id = 0;
  // The log file bind is filled only when the clause just made left an id to take.
  if (db_state_select_take_lf_data_id(conn, &lf_data_id))
    clause = with_value(clause, u":lf_data_id", lf_data_id);
  return with_value(clause, u":diff_common_ancestor", dif_ancestor);
}

// Registers the layer, commits it and then creates its storage tables. A fatal assertion returns
// from this function only, so a caller that depends on the layer has to check for failure.
void make_layer(DB_ConnectionRecord *conn, const std::u16string &owner, int32_t id,
                const std::u16string &table, int32_t eflags, double gsize1) {
  SE_LayerRecord l{};
  l.layer_id = id;
  db_wcopy(l.owner, DB_OWNER_NAME_UNITS, owner.c_str());
  db_wcopy(l.table_name, DB_TABLE_NAME_UNITS, table.c_str());
  db_wcopy(l.spatial_column, DB_COLUMN_NAME_UNITS, u"SHAPE");
  l.eflags = eflags;
  l.gsize1 = gsize1;
  l.maxx = l.maxy = 1000;
  // With no z or m values yet, both ranges start at the empty limits, unlike x and y, which have a
  // real maximum of 1000.
  l.minz = l.minm = DB_LAYER_EMPTY_LOW;
  l.maxz = l.maxm = DB_LAYER_EMPTY_HIGH;
  l.minimum_id = 1;
  ASSERT_EQ(KvrCoordRefCreate(&l.coordref), 0);
  l.coordref->description = static_cast<char *>(calloc(1, 1024));
  strcpy(l.coordref->description, "UNKNOWN");
  KvrCoordRefSetXY(l.coordref, -1000, -1000, 1000);
  int rc = DB_sp_layers_def_insert(conn, &l);
  // Freed before rc is asserted, since a failing assertion returns at once and would leave it
  // behind.
  KvrCoordRefFree(l.coordref);
  ASSERT_EQ(rc, 0) << dbtest::utf8(conn->xerr.message);
  // The layer's row is committed on its own, so it stays even if making the tables fails.
  db_transaction_commit(conn);
  ASSERT_EQ(DB_layer_create_tables(conn, id, table.c_str(), 0, 0, 0, u""), 0)
      << dbtest::utf8(conn->xerr.message);
}

}  // namespace versiontest
