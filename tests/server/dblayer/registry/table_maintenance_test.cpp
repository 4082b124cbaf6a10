// Optimizer statistics and index rebuilds on the real server: what the
// dictionary reports after a gathering, which indexes a rebuild touches by
// mask, and the refusals for companions a table does not have.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_raster.h"
#include "db_registry.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class TableMaintenance : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);  // as the settings make it
  }
};

SE_Registration registration(const std::u16string &owner, const char16_t *table, int32_t id,
                             int32_t flags) {
  SE_Registration r{};
  std::memcpy(r.marker, "ReG", 4);
  r.registration_id = id;
  r.object_flags = flags;
  SES_wstrcpy(r.owner, owner.c_str());
  SES_wstrcpy(r.table_name, table);
  SES_wstrcpy(r.rowid_column, u"ID");
  return r;
}

TEST_F(TableMaintenance, StatisticsReachTheDictionary) {
  exec(conn(), u"CREATE TABLE t (id INTEGER, v INTEGER)");
  exec(conn(), u"CREATE INDEX t_v ON t (v)");
  exec(conn(), u"INSERT INTO t VALUES (1, 2)");
  EXPECT_EQ(query(conn(),
                  u"SELECT nvl(to_char(num_rows), '-') FROM user_tables WHERE table_name "
                  u"= 'T'"),
            "-");
  // the table itself, then its indexes
  ASSERT_EQ(DB_table_update_dbms_stats(conn(), u"T", nullptr, nullptr, 0x20), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT num_rows FROM user_tables WHERE table_name = 'T'"), "1");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_indexes WHERE index_name = 'T_V' AND "
                  u"last_analyzed IS NOT NULL"),
            "1");
  struct Case {
    const char *name;
    const char16_t *index;
    int32_t mask;
    int status;
  } const cases[] = {
      {"adds of a table that is not multiversioned", nullptr, 0x22, -178},
      {"a named index in the tolerant mode", u"T_V", 246, SE_INDEX_NOEXIST},
      {"a named index of the table", u"T_V", 0x20, 0},
      {"an index the table does not have", u"NOPE", 0x20, SE_INDEX_NOEXIST},
      {"all indexes, lower case", u"all", 0x20, 0},
      {"no acting bit: the describe status", nullptr, 0x01, 0},
      {"no such table", nullptr, 0x20, SE_TABLE_NOEXIST},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const char16_t *table = c.status == SE_TABLE_NOEXIST ? u"NO_SUCH" : u"T";
    int rc = DB_table_update_dbms_stats(conn(), table, c.index, nullptr, c.mask);
    if (c.status == SE_TABLE_NOEXIST)
      EXPECT_NE(rc, 0);
    else
      EXPECT_EQ(rc, c.status) << utf8(conn()->xerr.message);
  }
}

// A table and an index whose names hold lower case and a blank are named
// as stored in every gathering, by the table's name as SQL writes it: with
// or without its owner, all its indexes, one index by its quoted name.
TEST_F(TableMaintenance, StatisticsOfAMixedCaseTable) {
  exec(conn(), u"CREATE TABLE \"Gs q\" (\"Row Id\" INTEGER, v INTEGER)");
  exec(conn(), u"CREATE INDEX \"Gs ix\" ON \"Gs q\" (v)");
  exec(conn(), u"INSERT INTO \"Gs q\" VALUES (1, 2)");
  struct Case {
    const char *name;
    std::u16string table;
    const char16_t *index;
  } const cases[] = {
      {"the table and its indexes", u"\"Gs q\"", nullptr},
      {"owner-qualified", owner() + u".\"Gs q\"", nullptr},
      {"all indexes", u"\"Gs q\"", u"ALL"},
      {"the index by its quoted name", u"\"Gs q\"", u"\"Gs ix\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DB_table_update_dbms_stats(conn(), c.table.c_str(), c.index, nullptr, 0x20), 0)
        << utf8(conn()->xerr.message);
  }
  EXPECT_EQ(query(conn(), u"SELECT num_rows FROM user_tables WHERE table_name = 'Gs q'"), "1");
}

// The raster tables of a table whose name holds lower case and a blank,
// its raster column made as the host makes one, are found by the table's
// name as SQL writes it (statistics) or by its registration (index
// rebuilds); those of "GS Q", another table, are not taken for them.
TEST_F(TableMaintenance, StatisticsAndRebuildsReachTheRasterTablesOfAMixedCaseTable) {
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0);
  static const char *const kPackages[] = {"rastercolumns_util", nullptr};
  load_packages(conn(), kPackages);
  exec(conn(),
       u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('DEFAULTS', "
       u"'RASTER_STORAGE', 'BLOB')");
  for (int32_t id : {31, 32}) {
    const std::u16string table = id == 31 ? u"\"Gs q\"" : u"\"GS Q\"";
    exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER)");
    SE_RasterColumnRecord r{};
    r.rastercolumn_id = r.base_rastercolumn_id = id;
    r.minimum_id = 1;
    r.rastercolumn_mask = DB_RASTER_KIND_BLOB << 16;
    SES_wstrcpy(r.table_name, table.c_str());
    SES_wstrcpy(r.column_name, u"IMG");
    ASSERT_EQ(DB_rastercolumn_verify_table(conn(), &r), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &r), 0) << utf8(conn()->xerr.message);
  }
  const std::u16string gathered =
      u"SELECT table_name FROM user_tables WHERE last_analyzed IS NOT NULL AND table_name "
      u"LIKE 'QEL%' ORDER BY 1";
  ASSERT_EQ(DB_table_update_dbms_stats(conn(), u"\"Gs q\"", nullptr, nullptr, 0x40), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query_list(conn(), gathered), "QEL_AUX_31,QEL_BLK_31,QEL_BND_31,QEL_RAS_31");
  SE_Registration r = registration(owner(), u"Gs q", 31, DB_REG_HAS_RASTER);
  dbtest::LogCapture log;
  ASSERT_EQ(DB_table_rebuild_index(conn(), u"\"Gs q\"", 0x01, r), 0) << utf8(conn()->xerr.message);
  EXPECT_TRUE(log.contains(".QEL_RAS_31_UK ")) << "the raster table's key rebuilt";
  EXPECT_FALSE(log.contains("_32")) << "nothing of the other table's";
}

TEST_F(TableMaintenance, RebuildTouchesTheIndexesTheMaskChooses) {
  exec(conn(), u"CREATE TABLE t (id INTEGER, v INTEGER, w INTEGER)");
  exec(conn(), u"CREATE UNIQUE INDEX R7_QEL_ROWID_UK ON t (id)");
  exec(conn(), u"CREATE INDEX t_v ON t (v)");
  exec(conn(), u"CREATE INDEX t_vw ON t (v, w)");
  exec(conn(), u"CREATE TABLE a7 (id INTEGER, state_id INTEGER)");
  exec(conn(), u"CREATE INDEX a7_ix ON a7 (state_id)");
  exec(conn(), u"CREATE TABLE d7 (id INTEGER)");
  struct Case {
    const char *name;
    int32_t mask, flags;
    std::vector<std::string> rebuilt, untouched;
  } const cases[] = {
      {"every index of the table",
       0x10,
       0x1,
       {".T_V ", ".T_VW ", ".R7_QEL_ROWID_UK "},
       {".A7_IX "}},
      {"the row-id index alone", 0, 0x1, {".R7_QEL_ROWID_UK "}, {".T_V ", ".A7_IX "}},
      {"nothing without a row-id column", 0, 0, {}, {".R7_QEL_ROWID_UK ", ".T_V "}},
      {"versioning companions", 0x14, 0x9, {".A7_IX ", ".T_V "}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_Registration r = registration(owner(), u"T", 7, c.flags);
    dbtest::LogCapture log;
    ASSERT_EQ(DB_table_rebuild_index(conn(), u"T", c.mask, r), 0) << utf8(conn()->xerr.message);
    for (const auto &ix : c.rebuilt) {
      bool found = false;
      for (const auto &l : log.lines())
        found =
            found || (l.find("REBUILD") != std::string::npos && l.find(ix) != std::string::npos);
      EXPECT_TRUE(found) << ix;
    }
    for (const auto &ix : c.untouched) EXPECT_FALSE(log.contains(ix)) << ix;
  }
  // the dictionary still knows every index, valid
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_indexes WHERE table_name IN ('T', 'A7') AND "
                  u"status = 'VALID'"),
            "4");
  // a layer asked of a table without one: the lookup's failure
  SE_Registration r = registration(owner(), u"T", 7, 0x1);
  EXPECT_NE(DB_table_rebuild_index(conn(), u"T", 0x02, r), 0);
}

// A registered, multiversioned table T2 (registration 21) with every kind
// of companion: a binary layer 21 on SHAPE (F21, S21, A21_IX1), a raster
// column 22 on IMG (its four tables), an XML column 23 on DOC (its document
// and index tables, QEL_XMLID_IX23), the adds and deletes tables and the
// row-id index; each companion table has one row and one index.
class Companions : public TableMaintenance {
 protected:
  void SetUp() override {
    TableMaintenance::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0);
    ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0);
    ASSERT_EQ(DB_instance_xml_tables_create(conn(), nullptr), 0);
    exec(conn(), u"CREATE TABLE t2 (id INTEGER, shape INTEGER, img INTEGER, doc INTEGER)");
    exec(conn(), u"INSERT INTO t2 VALUES (1, 1, 1, 1)");
    exec(conn(), u"CREATE UNIQUE INDEX r21_qel_rowid_uk ON t2 (id)");
    exec(conn(), u"CREATE INDEX a21_ix1 ON t2 (shape)");
    exec(conn(), u"CREATE INDEX qel_xmlid_ix23 ON t2 (doc)");
    for (const char16_t *t : {u"A21", u"D21", u"F21", u"S21", u"QEL_RAS_22", u"QEL_BND_22",
                              u"QEL_AUX_22", u"QEL_BLK_22", u"QEL_XML_DOC23", u"QEL_XML_IDX23"}) {
      std::u16string name(t);
      exec(conn(), u"CREATE TABLE " + name + u" (id INTEGER)");
      exec(conn(), u"INSERT INTO " + name + u" VALUES (1)");
      exec(conn(), u"CREATE INDEX " + name + u"_X ON " + name + u" (id)");
    }
    exec(conn(),
         u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
         u"falsem, munits, object_flags, srtext) VALUES (1, 0, 0, 1000, 0, 1, 0, 1, 1, "
         u"'UNKNOWN')");
    exec(conn(),
         u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
         u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, "
         u"base_layer_id) VALUES (21, 't2', '" +
             owner() + u"', 'T2', 'SHAPE', 16777216, 0, 100, 0, 0, 0, 0, 1, 1, 5, 1, 0)");
    exec(conn(),
         u"INSERT INTO raster_columns (rastercolumn_id, owner, table_name, raster_column, "
         u"cdate, base_rastercolumn_id, rastercolumn_mask) VALUES (22, '" +
             owner() + u"', 'T2', 'IMG', 0, 0, 0)");
    exec(conn(),
         u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
         u"object_flags, registration_date) VALUES (21, 'T2', '" +
             owner() + u"', 'ID', " + std::u16string(kFlagsText) + u", 0)");
    exec(conn(),
         u"INSERT INTO qel_xml_columns (column_id, registration_id, column_name) VALUES (23, "
         u"21, 'DOC')");
    conn()->host_block.host_context = conn();
    conn()->host_block.host_registration_cb = [](void *c, const SE_WCHAR *table,
                                                 SE_Registration *out) {
      return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(c), table, out);
    };
  }
  void TearDown() override {
    if (conn()) conn()->host_block.host_registration_cb = nullptr;
    TableMaintenance::TearDown();
  }
  // The companions whose statistics are gathered, by name.
  std::string analyzed() {
    return query_list(conn(),
                      u"SELECT table_name FROM user_tables WHERE last_analyzed IS NOT NULL "
                      u"ORDER BY table_name");
  }
  static constexpr int32_t kFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x40 | 0x2000;
  static constexpr const char16_t *kFlagsText = u"8271";
};

// Each bit of the mask gathers its companions, in addition to those of
// the bits before it; the tolerant mode over a table without companions
// answers 0.
TEST_F(Companions, StatisticsGatherTheCompanionsTheMaskChooses) {
  static_assert(kFlags == 8271, "the registration's flags as written");
  const struct {
    int32_t mask;
    const char *analyzed;
  } cases[] = {
      {0x02, "A21"},
      {0x04, "A21,D21"},
      {0x10, "A21,D21,F21,S21"},
      {0x40, "A21,D21,F21,QEL_AUX_22,QEL_BLK_22,QEL_BND_22,QEL_RAS_22,S21"},
      {0x80,
       "A21,D21,F21,QEL_AUX_22,QEL_BLK_22,QEL_BND_22,QEL_RAS_22,QEL_XML_DOC23,QEL_XML_IDX23,S21"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(DB_table_update_dbms_stats(conn(), u"T2", nullptr, nullptr, c.mask), 0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(analyzed(), c.analyzed);
  }
  exec(conn(), u"CREATE TABLE plain_u (id INTEGER)");
  EXPECT_EQ(DB_table_update_dbms_stats(conn(), u"PLAIN_U", nullptr, nullptr, 246), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tables WHERE table_name = 'PLAIN_U' AND "
                  u"last_analyzed IS NOT NULL"),
            "1");
  for (int32_t mask : {0x10, 0x40, 0x80})
    EXPECT_NE(DB_table_update_dbms_stats(conn(), u"PLAIN_U", nullptr, nullptr, mask), 0) << mask;
}

// The XML column of a table whose name holds lower case and a blank is
// found by the table's name as SQL writes it, so its document and index
// tables are gathered with the rest.
TEST_F(Companions, StatisticsReachTheXmlTablesOfAMixedCaseTable) {
  exec(conn(), u"CREATE TABLE \"Gs q\" (id INTEGER, doc INTEGER)");
  for (const char16_t *t : {u"QEL_XML_DOC24", u"QEL_XML_IDX24"}) {
    exec(conn(), u"CREATE TABLE " + std::u16string(t) + u" (id INTEGER)");
    exec(conn(), u"INSERT INTO " + std::u16string(t) + u" VALUES (1)");
  }
  exec(conn(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
       u"object_flags, registration_date) VALUES (22, 'Gs q', '" +
           owner() + u"', 'ID', 8192, 0)");
  exec(conn(),
       u"INSERT INTO qel_xml_columns (column_id, registration_id, column_name) VALUES (24, "
       u"22, 'DOC')");
  EXPECT_EQ(DB_table_update_dbms_stats(conn(), u"\"Gs q\"", nullptr, nullptr, 246), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(analyzed(), "Gs q,QEL_XML_DOC24,QEL_XML_IDX24");
}

// Each bit of the rebuild mask rebuilds its companions' indexes; a failed
// rebuild ends the call with -1 and the Oracle error as the status.
TEST_F(Companions, RebuildsTouchTheCompanionsTheMaskChooses) {
  const struct {
    int32_t mask;
    std::vector<std::string> rebuilt;
  } cases[] = {
      {0x01, {".QEL_RAS_22_X ", ".QEL_BND_22_X ", ".QEL_AUX_22_X ", ".QEL_BLK_22_X "}},
      {0x02, {".A21_IX1 ", ".F21_X ", ".S21_X "}},
      {0x04, {".R21_QEL_ROWID_UK ", ".A21_X ", ".D21_X "}},
      {0x08, {".QEL_XMLID_IX23 ", ".QEL_XML_DOC23_X ", ".QEL_XML_IDX23_X "}},
  };
  SE_Registration r = registration(owner(), u"T2", 21, kFlags);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mask);
    dbtest::LogCapture log;
    ASSERT_EQ(DB_table_rebuild_index(conn(), u"T2", c.mask, r), 0) << utf8(conn()->xerr.message);
    for (const auto &ix : c.rebuilt) {
      bool found = false;
      for (const auto &l : log.lines())
        found =
            found || (l.find("REBUILD") != std::string::npos && l.find(ix) != std::string::npos);
      EXPECT_TRUE(found) << ix;
    }
  }
  exec(conn(), u"DROP INDEX r21_qel_rowid_uk");
  EXPECT_EQ(DB_table_rebuild_index(conn(), u"T2", 0, r), -1);
  EXPECT_GT(conn()->xerr.status, 0) << "the Oracle error number";
}

// An Oracle Text index of an XML companion table is optimised, as the
// text index type wants, where the other indexes are rebuilt.
TEST_F(Companions, TextIndexesAreOptimisedNotRebuilt) {
  exec(conn(), u"ALTER TABLE qel_xml_doc23 ADD (xml_doc_val CLOB)");
  exec(conn(),
       u"CREATE INDEX xmldocix23_tx ON qel_xml_doc23 (xml_doc_val) INDEXTYPE IS CTXSYS.CONTEXT");
  EXPECT_EQ(query(conn(),
                  u"SELECT index_type || ':' || ityp_owner || '.' || ityp_name FROM user_indexes "
                  u"WHERE index_name = 'XMLDOCIX23_TX'"),
            "DOMAIN:CTXSYS.CONTEXT");
  SE_Registration r = registration(owner(), u"T2", 21, kFlags);
  dbtest::LogCapture log;
  ASSERT_EQ(DB_table_rebuild_index(conn(), u"T2", 0x08, r), 0) << utf8(conn()->xerr.message);
  int optimised = 0, rebuilt = 0;
  for (const auto &l : log.lines()) {
    if (l.rfind("S_rebuild_index_table: SQL \"BEGIN CTX_DDL.OPTIMIZE_INDEX('XMLDOCIX23_TX',"
                "'FAST'); END;\"",
                0) == 0)
      optimised++;
    if (l.find("XMLDOCIX23_TX REBUILD") != std::string::npos) rebuilt++;
  }
  EXPECT_EQ(optimised, 1);
  EXPECT_EQ(rebuilt, 0);
}

// The catalogue select of a table's indexes is prepared once for the whole
// call, however many tables the mask visits: every other statement parsed
// is one of the rebuilds, each of which logs its text.
TEST_F(Companions, OneCatalogueStatementServesEveryTableOfTheCall) {
  SE_Registration r = registration(owner(), u"T2", 21, kFlags);
  DB_SessionTrace trace{};
  trace.level = 1;
  DB_SessionTrace *kept = conn()->session_trace;
  conn()->session_trace = &trace;
  dbtest::LogCapture log;
  // the table itself, then the adds and deletes tables
  int rc = DB_table_rebuild_index(conn(), u"T2", 0x10 | 0x04, r);
  conn()->session_trace = kept;
  ASSERT_EQ(rc, 0) << utf8(conn()->xerr.message);
  int rebuilds = 0;
  for (const auto &l : log.lines())
    if (l.find(": SQL \"") != std::string::npos) rebuilds++;
  EXPECT_EQ(rebuilds, 5) << "three indexes of T2, one of A21, one of D21";
  EXPECT_EQ(trace.current.parse, rebuilds + 1);
}

// A bind or define the client refuses to the catalogue select of a
// table's indexes, or to the select of the XML columns, ends the call with
// that Oracle number, also as the extended error's status; the XML select
// binds the registration id, so one text serves every registration.
TEST_F(Companions, ARefusedBindOrDefineOfASelectIsItsOracleNumber) {
  SE_Registration r = registration(owner(), u"T2", 21, kFlags);
  const struct {
    const char *what;
    void (*arm)(const char *, sb4);
    const char *text;
    int32_t mask;
    int ora;
  } cases[] = {
      {"catalogue bind", QELOCIBindFault, "FROM ALL_INDEXES", 0x10, 1008},
      {"catalogue define", QELOCIDefineTextFault, "FROM ALL_INDEXES", 0x10, 1007},
      {"XML columns bind", QELOCIBindFault, "QEL_XML_COLUMNS", 0x08, 1008},
      {"XML columns define", QELOCIDefineTextFault, "QEL_XML_COLUMNS", 0x08, 1007},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    conn()->xerr = DB_ExtendedErrorRecord{};
    c.arm(c.text, c.ora);
    int rc = DB_table_rebuild_index(conn(), u"T2", c.mask, r);
    c.arm(nullptr, 0);
    EXPECT_EQ(rc, c.ora);
    EXPECT_EQ(conn()->xerr.status, c.ora);
    EXPECT_EQ(conn()->xerr.dbms_error, c.ora);
  }
  ub4 before = QELOCIStmtPrepares("QEL_XML_COLUMNS WHERE registration_id = :id");
  ASSERT_EQ(DB_table_rebuild_index(conn(), u"T2", 0x08, r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(QELOCIStmtPrepares("QEL_XML_COLUMNS WHERE registration_id = :id"), before + 1);
}

// A named system index that cannot be rebuilt ends the call with -1 and
// one log line in the words of the step that tried it: the row-id index of
// the table itself and of the versioning group, and the shape index, name
// the index; the XML id index gives only the Oracle error.
TEST_F(Companions, AFailedSystemIndexIsLoggedInItsStepsWords) {
  const struct {
    const char16_t *drop;  // the index taken away first (none: still gone)
    int32_t flags, mask;
    const char *line;   // how the failure line begins
    const char *index;  // what it names, or null when it names none
  } cases[] = {
      {u"qel_xmlid_ix23", kFlags, 0x08, "S_rebuild_index_table ExImmed Error (", nullptr},
      {u"a21_ix1", kFlags, 0x02, "S_rebuild_index_table (", ".A21_IX1) ExImmed Error ("},
      {u"r21_qel_rowid_uk", kFlags & ~0x1, 0x04, "S_rebuild_index_table (",
       ".R21_QEL_ROWID_UK) ExImmed Error ("},
      {nullptr, kFlags, 0, "DB_table_rebuild_index (", ".R21_QEL_ROWID_UK) ExImmed Error ("},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    if (c.drop) exec(conn(), u"DROP INDEX " + std::u16string(c.drop));
    SE_Registration r = registration(owner(), u"T2", 21, c.flags);
    dbtest::LogCapture log;
    EXPECT_EQ(DB_table_rebuild_index(conn(), u"T2", c.mask, r), -1);
    EXPECT_GT(conn()->xerr.status, 0) << "the Oracle error number";
    bool logged = false;
    for (const auto &l : log.lines())
      logged = logged || (l.rfind(c.line, 0) == 0 &&
                          (c.index ? l.find(c.index) != std::string::npos
                                   : l.find("QEL_XMLID_IX23") == std::string::npos));
    EXPECT_TRUE(logged);
  }
}

}  // namespace
}  // namespace repotest
