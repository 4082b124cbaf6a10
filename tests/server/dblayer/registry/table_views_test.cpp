// Views of tables on the real server: column lists from view names or the
// quoted select columns, aliases, "*", refusals of names and conditions that
// are not SQL, and the text of a view read back.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "oci_fault.h"
#include "qel_query.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// Gives each test a PARCELS table with two rows, areas 10 and 20, so that a condition such as area
// > 15 picks exactly one of them, and a short way to call DB_table_create_view.
class TableViews : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // A skip in the base SetUp returns from that function only. Without this check the statements
    // below would run although the test has been skipped.
    if (IsSkipped()) return;
    ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
    ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0);
    exec(conn(), u"CREATE TABLE parcels (id INTEGER, name VARCHAR2(20), area NUMBER)");
    exec(conn(), u"INSERT INTO parcels VALUES (1, 'one', 10)");
    exec(conn(), u"INSERT INTO parcels VALUES (2, 'two', 20)");
  }

  // Makes a view and returns the status of DB_table_create_view. An empty names list is passed as
  // a null pointer with a count of 0, and the view then takes its column names from the selected
  // columns. A null where means no condition.
  int create(const char16_t *view, std::vector<const SE_WCHAR *> select,
             std::vector<const SE_WCHAR *> names, std::vector<SE_WCHAR *> tables, SE_WCHAR *where) {
    // The construct borrows the table pointers from the by-value vector, which lives until the
    // call has returned. Members not set here stay zero.
    SE_SQL_CONSTRUCTW c{};
    c.num_tables = static_cast<int32_t>(tables.size());
    c.tables = tables.data();
    c.where = where;
    // The call reports the layer and raster it found through these. The tests look at the views
    // themselves, so the values are dropped.
    int32_t layer = 0, raster = 0;
    SE_WCHAR spatial[32] = {0}, raster_name[32] = {0};
    return DB_table_create_view(conn(), view, static_cast<int16_t>(names.size()),
                                static_cast<int16_t>(select.size()),
                                names.empty() ? nullptr : names.data(), select.data(), &c, &layer,
                                spatial, &raster, raster_name);
  }
};

TEST_F(TableViews, ColumnListsAliasesAndConditions) {
  // Writable arrays, because the construct takes non-const pointers. The condition brings its own
  // "where" keyword, which the call has to accept without doubling it.
  SE_WCHAR parcels[] = u"PARCELS", aliased[] = u"parcels p", cond[] = u"where area > 15";
  ASSERT_EQ(create(u"V_NAMED", {u"id", u"name"}, {u"pid", u"label"}, {parcels}, nullptr), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query_list(conn(),
                       u"SELECT column_name FROM user_tab_columns WHERE table_name = "
                       u"'V_NAMED' ORDER BY column_id"),
            "PID,LABEL");
  // The columns are named through the table's alias, but the view's own columns must come out as
  // ID and NAME, without the prefix.
  ASSERT_EQ(create(u"V_ALIAS", {u"p.ID", u"p.NAME"}, {}, {aliased}, cond), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query_list(conn(),
                       u"SELECT column_name FROM user_tab_columns WHERE table_name = "
                       u"'V_ALIAS' ORDER BY column_id"),
            "ID,NAME");
  // Parcel one has area 10 and falls to the condition, while parcel two has 20 and stays. This
  // shows that the condition became part of the view.
  EXPECT_EQ(query_list(conn(), u"SELECT name FROM v_alias"), "two");
  ASSERT_EQ(create(u"V_STAR", {u"*"}, {}, {parcels}, nullptr), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM v_star"), "2");

  // The first row depends on V_STAR having been created above. The other two use a view name that
  // is free, so their refusals come from the column.
  struct Case {
    const char *name;
    const char16_t *view;
    const SE_WCHAR *column;
    SE_WCHAR *where;
    int status;
  } const cases[] = {
      {"view name taken", u"V_STAR", u"id", nullptr, -238},
      {"column missing", u"V_BAD", u"nope", nullptr, SE_ATTR_NOEXIST},
      {"column that is no name", u"V_BAD", u"id) FROM dual; --", nullptr, SE_INVALID_PARAM_VALUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(create(c.view, {c.column}, {}, {parcels}, c.where), c.status);
  }
  // A condition followed by a second statement must be refused as a whole. The row count at the
  // end of the test shows that PARCELS still exists with its two rows.
  SE_WCHAR injected[] = u"1 = 1; DROP TABLE parcels";
  EXPECT_EQ(create(u"V_BAD", {u"id"}, {}, {parcels}, injected), SE_INVALID_PARAM_VALUE);
  SE_WCHAR missing[] = u"NO_SUCH_TABLE";
  EXPECT_EQ(create(u"V_BAD", {u"id"}, {}, {missing}, nullptr), SE_TABLE_NOEXIST);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM parcels"), "2");
}

// The host's registration callback for these tests. The context it is handed must be the
// connection, so host_context has to be set together with the callback. The lookup's status is
// passed on unchanged.
int S_registration(void *context, const SE_WCHAR *table, SE_Registration *out) {
  return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(context), table, out);
}

// A view over an SDO_GEOMETRY layer of a registered table selecting only
// the shape (the table named or aliased) gets SE_SDO_ROWID from the
// table's row-id column and a metadata row of its own with the layer's
// srid and dimensions; dropping it takes the statements cached for the
// view's layer along.
TEST_F(TableViews, AViewOfAnSdoLayer) {
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  // Creates TABLE_REGISTRY, which has to exist before the registration of GEO is inserted below.
  ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0);
  // Reference 1 is the one both layer rows below name in their srid column. It is not the Oracle
  // srid 4326 that GEO's geometry metadata carries.
  exec(conn(),
       u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
       u"munits, object_flags, srtext) VALUES (1, 0, 0, 1000, 0, 1, 0, 1, 1, 'UNKNOWN')");
  exec(conn(), u"CREATE TABLE geo (objectid INTEGER, shape MDSYS.SDO_GEOMETRY)");
  // Layer 9 belongs to the table and layer 10 to the view, whose layer row is in place before the
  // view is made. The cached statement further down is filed under this 10.
  for (const char16_t *row : {u"9, 'GEO'", u"10, 'GEO_V'"})
    exec(conn(),
         u"INSERT INTO layers (layer_id, table_name, owner, description, spatial_column, eflags, "
         u"layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, "
         u"base_layer_id) VALUES (" +
             std::u16string(row) + u", '" + owner() +
             u"', 'geo', 'SHAPE', 134217728, 0, 0, 0, 0, 0, 0, 100, 100, 5, 1, 0)");
  // The registration names OBJECTID as the row-id column, and from there the view gets its
  // SE_SDO_ROWID.
  exec(conn(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
       u"object_flags, registration_date) VALUES (9, 'GEO', '" +
           owner() + u"', 'OBJECTID', 7, 0)");
  // Y ends at 50 here but at 100 in the layer row, and the srid is 4326 and not 1. The view's
  // metadata can thus be told apart from values taken from the layer record.
  exec(conn(),
       u"INSERT INTO user_sdo_geom_metadata (table_name, column_name, diminfo, srid) VALUES "
       u"('GEO', 'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', 0, 100, 0.005), "
       u"MDSYS.SDO_DIM_ELEMENT('Y', 0, 50, 0.005)), 4326)");
  conn()->host_block.host_context = conn();
  conn()->host_block.host_registration_cb = S_registration;
  SE_WCHAR geo[] = u"GEO", aliased[] = u"GEO g";
  // The same view is made twice, once from the bare table name and once through an alias, as the
  // shape column has to be recognised in both spellings.
  const struct {
    const char16_t *view, *shape;
    SE_WCHAR *table;
  } views[] = {{u"GEO_V", u"SHAPE", geo}, {u"GEO_A", u"g.SHAPE", aliased}};
  for (const auto &v : views) {
    ASSERT_EQ(create(v.view, {v.shape}, {}, {v.table}, nullptr), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(query_list(conn(), u"SELECT column_name FROM user_tab_columns WHERE table_name = '" +
                                     std::u16string(v.view) + u"' ORDER BY column_id"),
              "SHAPE,SE_SDO_ROWID");
  }
  // Lists one srid:dimension:upper bound entry per dimension. A table without a metadata row gives
  // an empty list.
  auto metadata = [this](const char16_t *table) {
    return query_list(conn(),
                      u"SELECT m.srid || ':' || d.sdo_dimname || ':' || d.sdo_ub FROM "
                      u"user_sdo_geom_metadata m, TABLE(m.diminfo) d WHERE "
                      u"m.table_name = '" +
                          std::u16string(table) + u"'");
  };
  // Equality alone would also hold if neither had a metadata row, so the next line checks the
  // values themselves.
  EXPECT_EQ(metadata(u"GEO_V"), metadata(u"GEO"));
  EXPECT_EQ(metadata(u"GEO_V"), "4326:X:100,4326:Y:50");

  // A statement cached for the view's layer.
  ASSERT_EQ(db_cache_spatial_initialize(conn(), nullptr), 0);
  // Builds by hand the state a cached statement leaves: a slot keyed by layer id 10 with one node.
  // The node's descriptor is initialised because dropping the view releases it, and the
  // connection's counters are raised to match, so that the release brings them back to where they
  // were.
  DB_CursorCacheSlot &slot = conn()->spatial_cache[0];
  slot.key = 10;
  slot.node_count = 1;
  db_sda_init(conn(), &static_cast<DB_SpatialCursorNode *>(slot.head)->sda);
  conn()->spatial_cache_slots_used = 1;
  conn()->spatial_cache_nodes++;
  conn()->held_cursors++;
  // The view was created as GEO_V and is dropped by its lower-case name. Key 0 afterwards means
  // the slot is free again.
  EXPECT_EQ(DB_view_drop(conn(), u"geo_v"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(slot.key, 0);
  EXPECT_EQ(conn()->spatial_cache_nodes, 0);
  EXPECT_EQ(DB_view_drop(conn(), u"geo_v"), SE_VIEW_NOEXIST);
  conn()->host_block.host_registration_cb = nullptr;
}

TEST_F(TableViews, ViewTextIsReadBack) {
  exec(conn(), u"CREATE VIEW big_parcels AS SELECT id, name FROM parcels WHERE area > 15");
  // The text is handed over to the caller, who releases it with free().
  SE_WCHAR *text = nullptr;
  ASSERT_EQ(DB_table_get_view_definition(conn(), u"big_parcels", &text), 0);
  ASSERT_NE(text, nullptr);
  std::string t = utf8(text);
  free(text);
  // The search below should not depend on letter case. The cast to unsigned char is needed because
  // toupper is undefined for negative values other than EOF.
  for (char &ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_NE(t.find("AREA"), std::string::npos) << t;
  // Cleared after the free above, so that the free below releases nothing twice if the failing
  // call leaves the pointer as it was.
  text = nullptr;
  EXPECT_EQ(DB_table_get_view_definition(conn(), u"no_view", &text), SE_VIEW_NOEXIST);
  free(text);
  EXPECT_EQ(DB_table_get_view_definition(conn(), nullptr, &text), SE_INVALID_POINTER);
  EXPECT_EQ(DB_table_get_owner(), 0);
}

using LobDescribe = RepositoryTest;

TEST_F(LobDescribe, LobColumnsGetRecordsAndTheFirstLayerIsSeen) {
  exec(conn(), u"CREATE TABLE docs (id INTEGER, body BLOB, note VARCHAR2(10), text CLOB, d DATE)");
  // The count is the number of selected columns and must match the statement. A select without
  // LOBs still gets its definitions, but no array of LOB records.
  struct Case {
    const char *name;
    const char16_t *sql;
    int32_t count, lobs;
    bool records;
  } const cases[] = {
      {"five columns, two LOBs", u"SELECT id, body, note, text, d FROM docs", 5, 2, true},
      {"no LOB", u"SELECT id, note FROM docs", 2, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BLOBTYPE blob{};
    ASSERT_EQ(db_table_describe_blob_types(conn(), &blob, c.sql, c.count), 0);
    EXPECT_EQ(blob.lob_count, c.lobs);
    EXPECT_EQ(blob.definition_count, c.count);
    EXPECT_EQ(blob.lob_records != nullptr, c.records);
    EXPECT_EQ(blob.described, 1);
    db_BLOBTYPE_free(&blob);
  }
  // Only the names are filled in. The types have to come from describing the table: TEXT, at index
  // 1, is found to be a CLOB.
  SE_COLUMN_DEFW defs[2] = {};
  SES_wstrcpy(defs[0].name, u"ID");
  SES_wstrcpy(defs[1].name, u"TEXT");
  BLOBTYPE blob{};
  ASSERT_EQ(db_table_describe_by_column_defs(conn(), &blob, owner().c_str(), u"DOCS", 2, defs), 0);
  EXPECT_EQ(blob.lob_count, 1);
  EXPECT_EQ(blob.column_types[1], DB_ORA_CLOB);
  // The same record is used again below. It has to be empty by then, because a filled one keeps
  // its arrays and would not take the five columns.
  db_BLOBTYPE_free(&blob);

  // A stream's columns of a registered table by their names: the describe
  // cache describes them once, and a record already filled keeps its
  // arrays.
  ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0);
  exec(conn(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
       u"registration_date) VALUES (3, 'DOCS', '" +
           owner() + u"', 0, 0)");
  conn()->host_block.host_context = conn();
  conn()->host_block.host_registration_cb = S_registration;
  DB_StreamRecord *stream = nullptr;
  ASSERT_EQ(DB_stream_init(&stream, conn(), nullptr, nullptr), 0);
  // The types come back in the order of these names, so index 3 is TEXT, and the two LOBs are BODY
  // and TEXT.
  const SE_WCHAR *names[] = {u"ID", u"BODY", u"NOTE", u"TEXT", u"D"};
  ASSERT_EQ(db_table_describe_by_column_names(stream, &blob, owner().c_str(), u"DOCS", 5, names), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(blob.lob_count, 2);
  EXPECT_EQ(blob.column_types[3], DB_ORA_CLOB);
  EXPECT_NE(blob.lob_records, nullptr);
  EXPECT_EQ(conn()->describe_cache.tables_cached, 1) << "the select is in the describe cache";
  EXPECT_EQ(stream->describe_entry, nullptr) << "the stream's own entry is left as it was";
  // Both the describe count and the array's address are noted before the second call. The first
  // shows that the server was not asked again, the second that the record was not filled anew.
  const int32_t described = conn()->describe_count;
  const int32_t *types = blob.column_types;
  ASSERT_EQ(db_table_describe_by_column_names(stream, &blob, owner().c_str(), u"DOCS", 5, names),
            0);
  EXPECT_EQ(blob.column_types, types) << "a filled record keeps its arrays";
  EXPECT_EQ(conn()->describe_count, described) << "the describe cache answered";
  db_BLOBTYPE_free(&blob);
  // DB_stream_free releases what the stream holds and leaves the record itself, which is freed
  // separately afterwards.
  DB_stream_free(stream);
  free(stream);
  conn()->host_block.host_registration_cb = nullptr;

  // while layer discovery is skipped nothing is asked
  conn()->layers_only_count = 1;
  EXPECT_EQ(DB_is_first_layer(conn()), 0);
  // With discovery on again the layers table is asked. It has no rows in this test, so the answer
  // is that the next layer would be the first.
  conn()->layers_only_count = 0;
  EXPECT_EQ(DB_is_first_layer(conn()), 1);
  // a select the server will not prepare answers as for no layer; one it
  // refuses at execute is a failure, left in the connection's error
  struct FaultCase {
    const char *what;
    bool at_prepare;
    int answer;
  } faults[] = {
      {"refused prepare", true, 1},
      {"refused execute", false, SE_DB_IO_ERROR},
  };
  for (const FaultCase &k : faults) {
    SCOPED_TRACE(k.what);
    // Clears what an earlier round left, so that error 1031 checked below can only come from this
    // one.
    DB_instance_clear_xerr(conn());
    // The fault is aimed by a piece of the statement's text, so that it strikes the layer query
    // and not another statement on the connection.
    if (k.at_prepare)
      QELOCIPrepareFault("layers where rownum", 3114);
    else
      QELOCIExecuteFault("layers where rownum", 1031);
    EXPECT_EQ(DB_is_first_layer(conn()), k.answer);
    // Both faults are disarmed whichever was set, so neither reaches the next round or later
    // statements.
    QELOCIPrepareFault(nullptr, 0);
    QELOCIExecuteFault(nullptr, 0);
    if (!k.at_prepare) {
      EXPECT_EQ(conn()->xerr.dbms_error, 1031);
    }
  }
}

using UuidColumns = RepositoryTest;

// The registration of the owner's table whose row ids are in OID.
SE_Registration S_oid_registration(const std::u16string &owner, int32_t id, int32_t flags,
                                   const char16_t *table) {
  SE_Registration reg{};
  // The id also leads to the table's adds table: registration 9 goes with A9 in the tests below.
  reg.registration_id = id;
  reg.object_flags = flags;
  SES_wstrcpy(reg.owner, owner.c_str());
  SES_wstrcpy(reg.table_name, table);
  SES_wstrcpy(reg.rowid_column, u"OID");
  return reg;
}

// T holds rows 1 and 2, the adds table A9 holds rows 2 and 3. Row 2 is in both and must end with
// the same UUID in each, while row 3 has no counterpart in T and needs a new one.
TEST_F(UuidColumns, RowsOfTheSameIdShareTheirUuid) {
  exec(conn(), u"CREATE TABLE t (oid INTEGER, g CHAR(38))");
  exec(conn(), u"CREATE TABLE a9 (oid INTEGER, g CHAR(38), state_id INTEGER)");
  for (const char16_t *sql : {u"INSERT INTO t (oid) VALUES (1)", u"INSERT INTO t (oid) VALUES (2)",
                              u"INSERT INTO a9 (oid, state_id) VALUES (2, 5)",
                              u"INSERT INTO a9 (oid, state_id) VALUES (3, 5)"})
    exec(conn(), sql);
  SE_Registration reg =
      S_oid_registration(owner(), 9, DB_REG_HAS_ROWID | DB_REG_MULTIVERSION, u"T");
  ASSERT_EQ(DB_table_populate_uuid_column(conn(), &reg, u"G"), 0) << utf8(conn()->xerr.message);
  exec(conn(), u"COMMIT");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM t WHERE g LIKE '{%}'"), "2");
  EXPECT_EQ(query(conn(), u"SELECT count(DISTINCT g) FROM t"), "2");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM a9, t WHERE a9.oid = t.oid AND a9.g = t.g"), "1");
  // NOT IN yields no row if the subquery returns a null, so this count also depends on all of T
  // being filled, as checked above.
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM a9 WHERE oid = 3 AND g IS NOT NULL AND g NOT IN "
                  u"(SELECT g FROM t)"),
            "1");
  // an empty table: nothing to do
  exec(conn(), u"CREATE TABLE e (oid INTEGER, g CHAR(38))");
  // The registration is reused for the empty table E. Its id is still 9, so the multiversion flag
  // is dropped to keep A9 out of this run.
  SES_wstrcpy(reg.table_name, u"E");
  reg.object_flags = DB_REG_HAS_ROWID;
  EXPECT_EQ(DB_table_populate_uuid_column(conn(), &reg, u"G"), 0);
}

// Of two tables whose names differ only in case, "Gs q" and GS Q, the UUID
// column of the registration of "Gs q" is filled in that table alone.
TEST_F(UuidColumns, TheTableAsStoredIsFilled) {
  for (const char16_t *t : {u"\"Gs q\"", u"\"GS Q\""}) {
    exec(conn(), u"CREATE TABLE " + std::u16string(t) + u" (oid INTEGER, g CHAR(38))");
    exec(conn(), u"INSERT INTO " + std::u16string(t) + u" (oid) VALUES (1)");
  }
  // The name is given as stored, without quotes. Folding it to upper case would give GS Q, which
  // is the other table.
  SE_Registration reg = S_oid_registration(owner(), 9, DB_REG_HAS_ROWID, u"Gs q");
  ASSERT_EQ(DB_table_populate_uuid_column(conn(), &reg, u"G"), 0) << utf8(conn()->xerr.message);
  exec(conn(), u"COMMIT");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM \"Gs q\" WHERE g LIKE '{%}'"), "1");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM \"GS Q\" WHERE g IS NOT NULL"), "0");
}

// The host's archive record of T names H9 as its history table.
std::u16string g_history;
// Answers for whatever table is asked about and ignores its context, so the test must set
// g_history before it installs the callback. The record is zeroed first and only the history name
// is filled in.
int S_history_of_t(void *, const SE_WCHAR *, int32_t, SE_ArchiveInfo *info) {
  *info = SE_ArchiveInfo{};
  SES_wstrcpy(info->history_table, g_history.c_str());
  return 0;
}

// With a history of its own, a multiversioned table's history rows take
// the UUID of their row id from the table or from the adds table and the
// rest get new ones; without multiversioning only the table is filled,
// history or not.
TEST_F(UuidColumns, HistoryRowsTakeTheUuidOfTheTableOrTheAddsTable) {
  exec(conn(), u"CREATE TABLE t (oid INTEGER, g CHAR(38))");
  exec(conn(), u"CREATE TABLE a9 (oid INTEGER, g CHAR(38), state_id INTEGER)");
  exec(conn(), u"CREATE TABLE h9 (oid INTEGER, g CHAR(38))");
  // Each history row has a different source for its UUID: row 1 is in T, row 3 is in the adds
  // table, and row 5 is in neither and needs a new one.
  for (const char16_t *sql :
       {u"INSERT INTO t (oid) VALUES (1)", u"INSERT INTO a9 (oid, state_id) VALUES (3, 5)",
        u"INSERT INTO h9 (oid) VALUES (1)", u"INSERT INTO h9 (oid) VALUES (3)",
        u"INSERT INTO h9 (oid) VALUES (5)"})
    exec(conn(), sql);
  g_history = owner() + u".H9";
  conn()->host_block.host_archive_info_cb = S_history_of_t;
  // Archiving is on but multiversioning is not, so this first run must leave both A9 and H9 empty.
  SE_Registration reg = S_oid_registration(owner(), 9, DB_REG_HAS_ROWID | DB_REG_ARCHIVING, u"T");
  ASSERT_EQ(DB_table_populate_uuid_column(conn(), &reg, u"G"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM t WHERE g IS NOT NULL"), "1");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM a9 WHERE g IS NOT NULL"), "0");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM h9 WHERE g IS NOT NULL"), "0")
      << "not multiversioned: the table alone";

  // The first run filled T. Clearing it lets the second run, now with multiversioning, start from
  // empty columns in all three tables.
  exec(conn(), u"UPDATE t SET g = NULL");
  reg.object_flags |= DB_REG_MULTIVERSION;
  ASSERT_EQ(DB_table_populate_uuid_column(conn(), &reg, u"G"), 0) << utf8(conn()->xerr.message);
  conn()->host_block.host_archive_info_cb = nullptr;
  exec(conn(), u"COMMIT");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM h9, t WHERE h9.oid = 1 AND h9.g = t.g"), "1");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM h9, a9 WHERE h9.oid = 3 AND h9.g = a9.g"), "1");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM h9 WHERE oid = 5 AND g LIKE '{%}' AND g NOT IN (SELECT g "
                  u"FROM t UNION SELECT g FROM a9)"),
            "1");
}

// Rows are given their UUIDs one at a time and committed every auto-commit
// interval: an UPDATE the server refuses rolls back the rows since the last
// commit, keeps the refusal in the extended error and answers -51; with no
// interval nothing was committed before it.
TEST_F(UuidColumns, ARefusedUpdateRollsBackTheRowsSinceTheLastCommit) {
  exec(conn(), u"CREATE TABLE u (oid INTEGER, g CHAR(38))");
  exec(conn(), u"BEGIN FOR i IN 1 .. 5 LOOP INSERT INTO u (oid) VALUES (i); END LOOP; END;");
  // The trigger refuses row 4 only when it is given a UUID, so the UPDATE that sets the column
  // back to NULL before each case still goes through.
  exec(conn(),
       u"CREATE OR REPLACE TRIGGER u_refuse BEFORE UPDATE ON u FOR EACH ROW BEGIN IF :NEW.oid = 4 "
       u"AND :NEW.g IS NOT NULL THEN raise_application_error(-20017, 'row 4 refused'); END IF; "
       u"END;");
  SE_Registration reg = S_oid_registration(owner(), 10, DB_REG_HAS_ROWID, u"U");
  // With an interval of 2, rows 1 and 2 are committed, row 3 is updated, row 4 is refused, and the
  // rollback takes row 3 back: "1,2" remain. With 0 there was no commit, so rows 1 to 3 are all
  // taken back.
  const struct {
    int32_t interval;
    const char *kept;  // the rows that keep their UUID
  } cases[] = {{2, "1,2"}, {0, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.interval);
    exec(conn(), u"UPDATE u SET g = NULL");
    conn()->autocommit_interval = c.interval;
    // The count starts from 0 in each case. A count left over from earlier work would move the
    // commit to another row and change which UUIDs are kept.
    conn()->autocommit_count = 0;
    EXPECT_EQ(DB_table_populate_uuid_column(conn(), &reg, u"G"), SE_DB_IO_ERROR);
    // The trigger raises -20017, and the connection's error holds the number without its sign.
    EXPECT_EQ(conn()->xerr.dbms_error, 20017) << utf8(conn()->xerr.message);
    conn()->autocommit_interval = 0;
    EXPECT_EQ(query_list(conn(), u"SELECT oid FROM u WHERE g IS NOT NULL ORDER BY oid"), c.kept);
  }
}

}  // namespace
}  // namespace repotest
