// DBTUNE against the real server: the table and its built-in keywords after
// creation, keyword lookup with inheritance and the typed accessors, the
// system-table storage configuration, dbtune files in and out (a file that
// does not parse leaves the table alone), deletes, obsolete storage
// parameters and the upgrade of an older table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "db_access.h"
#include "db_shared_state.h"
#include "instance_internal.h"
#include "log_capture.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// Each test runs on its own schema, made by RepositoryTest, with a newly created DBTUNE table and
// a private QELHOME under /tmp. Tests fill the table with load_defaults() or with a file from
// write_file() that the server code loads by its bare name. They then check the typed accessors,
// or compare whole snapshots taken by rows(). Creating the table does not insert the built-in
// keywords, so a test that needs them calls load_defaults() first.
class Dbtune : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before conn() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/qelhome_dbtuneXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    mkdir((home_ + "/etc").c_str(), 0700);
    setenv("QELHOME", home_.c_str(), 1);
    ASSERT_EQ(DB_instance_dbtune_table_exists(conn()), SE_TABLE_NOEXIST);
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_instance_dbtune_table_exists(conn()), 0);
  }
  void TearDown() override {
    RepositoryTest::TearDown();
    // home_ is still empty when SetUp stopped early, and then there is no directory to remove.
    if (!home_.empty()) std::system(("rm -rf '" + home_ + "'").c_str());
    unsetenv("QELHOME");
  }
  void write_file(const std::string &name, const std::string &text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is on disk before the server code opens the file.
    std::ofstream(home_ + "/etc/" + name) << text;
  }
  std::string read_file(const std::string &name) {
    std::stringstream ss;
    ss << std::ifstream(home_ + "/etc/" + name).rdbuf();
    return ss.str();
  }
  // Every row as "KEYWORD.PARAMETER=value", in order.
  std::map<std::string, std::string> rows() {
    std::map<std::string, std::string> out;
    SE_DBTUNE_KEYWORD_INFO **list = nullptr;
    int32_t count = 0;
    // EXPECT is used because ASSERT needs a function returning void. The strings are copied into
    // the map before the list is freed, and the map's sorted keys make two snapshots comparable
    // whatever order the rows arrive in.
    EXPECT_EQ(DB_dbtune_get_list(conn(), nullptr, nullptr, &list, &count), 0);
    for (int32_t i = 0; i < count; i++)
      for (LONG j = 0; j < list[i]->param_count; j++)
        out[utf8(list[i]->keyword) + "." + utf8(list[i]->params[j].name)] =
            utf8(list[i]->params[j].config_string);
    SES_dbtunekeywordinfo_free_list(list, count);
    return out;
  }
  size_t rows_of(const std::map<std::string, std::string> &all, const std::string &keyword) {
    size_t n = 0;
    // rfind with position 0 is a starts-with test. For NETWORK_DEFAULTS the prefix is
    // "NETWORK_DEFAULTS.", so rows of NETWORK_DEFAULTS::DESC, which have a colon there, are not
    // counted. The second condition drops keys with another dot after the prefix.
    for (const auto &r : all)
      n += r.first.rfind(keyword + ".", 0) == 0 &&
           r.first.find('.', keyword.size() + 1) == std::string::npos;
    return n;
  }
  // The null second argument selects the built-in keywords. An ASSERT that fails in here ends only
  // this helper, and the calling test goes on.
  void load_defaults() {
    SE_DBTUNE_ERROR_INFO error{};
    ASSERT_EQ(DB_dbtune_insert(conn(), nullptr, 0, 0, &error), 0)
        << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  }
  std::string home_;
};

TEST_F(Dbtune, BuiltinKeywordsAndParametersAfterCreation) {
  load_defaults();
  std::map<std::string, std::string> all = rows();
  const struct {
    const char *keyword;
    size_t rows;
  } keywords[] = {{"DEFAULTS", 50},
                  {"SDO_GEOMETRY", 4},
                  {"QELLOB", 4},
                  {"WKB_GEOMETRY", 2},
                  {"LOGFILE_DEFAULTS", 8},
                  {"NETWORK_DEFAULTS", 22},
                  {"NETWORK_DEFAULTS::DESC", 10},
                  {"NETWORK_DEFAULTS::NETWORK", 10},
                  {"DATA_DICTIONARY", 14},
                  {"TOPOLOGY_DEFAULTS", 20},
                  {"TOPOLOGY_DEFAULTS::DIRTYAREAS", 19},
                  {"ZUL_GAZETTEER", 2},
                  {"TERRAIN_DEFAULTS", 20},
                  {"TERRAIN_DEFAULTS::EMBEDDED", 19},
                  {"SDO_GEORASTER", 7}};
  size_t total = 0;
  for (const auto &k : keywords) {
    EXPECT_EQ(rows_of(all, k.keyword), k.rows) << k.keyword;
    total += k.rows;
  }
  // The counts above add up to 211. Equal sizes mean that no row belongs to a keyword missing from
  // the list.
  EXPECT_EQ(all.size(), total);
  const struct {
    const char *row, *value;
  } values[] = {
      {"DEFAULTS.GEOMETRY_STORAGE", "ST_GEOMETRY"},
      {"DEFAULTS.B_STORAGE", "PCTFREE 0 INITRANS 4"},
      {"DEFAULTS.XML_DOC_UNCOMPRESSED_TYPE", ""},
      {"SDO_GEOMETRY.GEOMETRY_STORAGE", "SDO_GEOMETRY"},
      {"WKB_GEOMETRY.GEOMETRY_STORAGE", "OGCWKB"},
      {"LOGFILE_DEFAULTS.SESSION_TEMP_TABLE", "0"},
      {"DATA_DICTIONARY.MVTABLES_MODIFIED_INDEX", "INITRANS 4 STORAGE (INITIAL  2M) NOLOGGING"},
      {"SDO_GEORASTER.RDT_STORAGE", "PCTFREE 0 INITRANS 8"}};
  // operator[] adds an empty entry for a missing key, so the empty expected value alone does not
  // prove that its row exists. The comparison with a fresh snapshot at the end of the test does,
  // since an added entry would make the maps differ.
  for (const auto &v : values) EXPECT_EQ(all[v.row], v.value) << v.row;

  SE_WCHAR **names = nullptr;
  int32_t count = 0;
  ASSERT_EQ(DB_dbtune_get_keywords(conn(), &names, &count), 0);
  EXPECT_EQ(count, 15);
  SES_dbtune_free_keyword_list(names, count);
  // Inserting the built-in keywords again changes nothing.
  load_defaults();
  EXPECT_EQ(rows(), all);
}

TEST_F(Dbtune, KeywordLookupInheritsFromDefaults) {
  load_defaults();
  // Loading a file merges: this DEFAULTS section replaces GEOMETRY_STORAGE only, and the other
  // built-in DEFAULTS rows stay. The CUSTOM values cover a quoted number with leading blanks, text
  // that is no number, and a number too large for 16 bits.
  write_file("custom.qel",
             "##DEFAULTS\nGEOMETRY_STORAGE  SDO_GEOMETRY\nEND\n"
             "##CUSTOM\nF_STORAGE  tablespace foo\nSDO_LEVEL  \"  -1.5e2\"\nSDO_NUMTILES  "
             "abc\nSDO_SRID 70000\nEND\n");
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_instance_load_dbtune_table(conn(), u"custom.qel", &error), 0)
      << utf8(conn()->xerr.message);
  // The row is inserted directly because the file loader refuses a parameter it does not know. The
  // reader has to tolerate such a row.
  exec(
      conn(),
      u"INSERT INTO dbtune VALUES ('CUSTOM', 'NO_SUCH_PARAMETER', 'x')");  // skipped with a warning

  DBTUNE_KEYWORD_INFO *k = nullptr;
  ASSERT_EQ(db_read_layer_config(conn(), nullptr, u"custom", &k), 0);
  // The result is the connection's own record, not a copy. The next layer read overwrites it, so
  // values must be checked before another keyword is read, and the caller does not free it.
  ASSERT_EQ(k, &conn()->layer_config);
  EXPECT_EQ(k->loaded, 1);
  EXPECT_EQ(utf8(k->keyword), "CUSTOM");
  // The accessors take fixed parameter numbers: 0 is F_STORAGE, 8 is B_STORAGE and 25 is
  // GEOMETRY_STORAGE. They are not positions in the catalogue's name list, which has 122 entries
  // while numbers here go up to 196.
  EXPECT_EQ(utf8(db_get_dbtune_str_param(k, 0)), "TABLESPACE FOO");  // own value, upper-cased
  EXPECT_EQ(utf8(db_get_dbtune_str_param(k, 25)), "SDO_GEOMETRY");   // from DEFAULTS
  EXPECT_EQ(utf8(db_get_dbtune_str_param(k, 8)),
            "PCTFREE 0 INITRANS 4");                    // DEFAULTS row of the built-ins
  EXPECT_EQ(utf8(db_get_dbtune_str_param(k, 55)), "");  // no value anywhere
  EXPECT_EQ(db_get_dbtune_int_param(k, 56), -150);      // "  -1.5e2"
  EXPECT_EQ(db_get_dbtune_int_param(k, 60), -1);        // "abc": not a number, default kept
  // The short accessor keeps the low 16 bits: 70000 - 65536 = 4464. The full value is still
  // available through db_get_sdo_layer_config, checked below.
  EXPECT_EQ(db_get_dbtune_short_param(k, 54), static_cast<int16_t>(70000 & 0xFFFF));
  EXPECT_EQ(db_get_dbtune_short_param(k, 104), 0);  // SESSION_TEMP_TABLE unset
  EXPECT_EQ(db_get_dbtune_bool_param(k, 196), 1);   // UNICODE_STRING "TRUE"
  EXPECT_EQ(db_get_dbtune_bool_param(k, 28), 0);    // "FALSE"

  // A second read of the same keyword is answered from the record.
  ASSERT_EQ(db_read_layer_config(conn(), nullptr, u"CUSTOM", &k), 0);
  // Another keyword with fewer parameters never shows CUSTOM's values.
  ASSERT_EQ(db_read_layer_config(conn(), nullptr, u"SDO_GEOMETRY", &k), 0);
  // CUSTOM's TABLESPACE FOO was in this same slot of the record, so a reader that did not reset it
  // would show here.
  EXPECT_EQ(utf8(db_get_dbtune_str_param(k, 0)), "PCTFREE 0 INITRANS 4");
  // An unknown keyword: DEFAULTS only, not loaded.
  ASSERT_EQ(db_read_layer_config(conn(), nullptr, u"NO_SUCH_KEYWORD", &k), 0);
  // loaded tells a caller that the keyword it asked for had no rows, because the call itself still
  // succeeds with the DEFAULTS values.
  EXPECT_EQ(k->loaded, 0);
  EXPECT_EQ(utf8(k->keyword), "DEFAULTS");
  EXPECT_EQ(utf8(db_get_dbtune_str_param(k, 25)), "SDO_GEOMETRY");
  // The empty keyword is DEFAULTS.
  ASSERT_EQ(db_read_layer_config(conn(), nullptr, u"", &k), 0);
  EXPECT_EQ(utf8(k->keyword), "DEFAULTS");

  // Log files fall back on LOGFILE_DEFAULTS, rasters refuse a keyword without rows.
  ASSERT_EQ(db_read_logfile_config(conn(), u"NO_SUCH_KEYWORD", &k), 0);
  // Unlike the layer read of an unknown keyword, loaded is 1 here, since the fallback keyword does
  // have rows.
  EXPECT_EQ(k->loaded, 1);
  EXPECT_EQ(utf8(k->keyword), "LOGFILE_DEFAULTS");
  EXPECT_EQ(db_read_raster_config(conn(), u"NO_SUCH_KEYWORD", &k), SE_RASTER_DBTUNE_EMPTY);
  EXPECT_EQ(db_read_raster_config(conn(), nullptr, &k), SE_INVALID_POINTER);
  EXPECT_EQ(db_read_raster_config(conn(), u"SDO_GEORASTER", &k), 0);
  EXPECT_EQ(utf8(db_get_dbtune_str_param(k, 121)), "SDO_GEORASTER");

  DB_SDO_LAYER_CONFIG sdo;
  // k was last set by the raster read, so CUSTOM has to be read again before its settings are
  // converted.
  ASSERT_EQ(db_read_layer_config(conn(), nullptr, u"CUSTOM", &k), 0);
  ASSERT_EQ(db_get_sdo_layer_config(k, &sdo), 0);
  EXPECT_EQ(sdo.level, -150);
  EXPECT_EQ(sdo.srid, 70000);
  EXPECT_EQ(sdo.dims[0].lower, -1);
  EXPECT_EQ(db_get_sdo_layer_config(nullptr, &sdo), SE_INVALID_PARAM_VALUE);
}

TEST_F(Dbtune, HistoryRegistrationsReadTheArchiveKeyword) {
  load_defaults();
  // The two sections differ only in the value of B_STORAGE, so the value read back shows which
  // keyword was used.
  write_file("h.qel", "##K\nB_STORAGE  plain\nEND\n##K_ARCHIVE\nB_STORAGE  archived\nEND\n");
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_instance_load_dbtune_table(conn(), u"h.qel", &error), 0);
  SE_Registration history{};
  // With this flag set on the registration, a lookup of K is answered from K_ARCHIVE.
  history.object_flags = 0x100000;
  DBTUNE_KEYWORD_INFO *k = nullptr;
  ASSERT_EQ(db_read_layer_config(conn(), &history, u"K", &k), 0);
  EXPECT_EQ(utf8(db_get_dbtune_str_param(k, 8)), "ARCHIVED");
  // The same name without a registration must read K again. A reader that compared only the
  // requested name with its kept record would wrongly return ARCHIVED.
  ASSERT_EQ(db_read_layer_config(conn(), nullptr, u"K", &k), 0);
  EXPECT_EQ(utf8(db_get_dbtune_str_param(k, 8)), "PLAIN");
}

TEST_F(Dbtune, SystemTableStorageAndCompressSettings) {
  auto config = std::make_unique<SYS_TAB_CONFIG>();
  ASSERT_EQ(DB_read_system_tab_storage_config(conn(), u"DATA_DICTIONARY", config.get()), 0);
  // A keyword without rows is no error: the call returns 0, and only format tells the cases apart,
  // 0 for nothing found and 100 once clauses were read.
  EXPECT_EQ(config->format, 0);  // the keyword has no rows yet
  load_defaults();
  ASSERT_EQ(DB_read_system_tab_storage_config(conn(), u"DATA_DICTIONARY", config.get()), 0);
  EXPECT_EQ(config->format, 100);
  EXPECT_EQ(utf8(config->clause[SYS_TAB_STATES_TABLE]), "INITRANS 4 STORAGE (INITIAL 1M)");
  EXPECT_EQ(utf8(config->clause[SYS_TAB_B_INDEX_ROWID]), "PCTFREE 0 INITRANS 4 NOLOGGING");

  DB_COMPRESS_CONFIG compress;
  ASSERT_EQ(db_read_compress_config(conn(), &compress), 0);
  // The built-in DEFAULTS name no rollback segment, which is reported through set and not as a
  // failure.
  EXPECT_EQ(compress.set, 0);
  write_file("c.qel", "##DEFAULTS\nCOMPRESS_ROLLBACK_SEGMENT  rbs_big\nEND\n");
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_instance_load_dbtune_table(conn(), u"c.qel", &error), 0);
  ASSERT_EQ(db_read_compress_config(conn(), &compress), 0);
  EXPECT_EQ(compress.set, 1);
  // The segment name keeps the case of the file, whereas string values read through the layer
  // configuration are upper-cased.
  EXPECT_EQ(utf8(compress.rollback_segment), "rbs_big");
}

// A schema without the DBTUNE table takes the system-table storage from the
// home's etc/dbtune.qel: the keyword's clauses (the file's other keywords
// ignored); a home without the file answers the reader's failure, and
// without QELHOME the configuration stays empty and says why on standard
// error (-37).
TEST_F(Dbtune, SystemTableStorageFromTheHomesFileWithoutTheTable) {
  exec(conn(), u"DROP TABLE dbtune");
  auto config = std::make_unique<SYS_TAB_CONFIG>();
  // Leaves stale contents in the record, so the checks after a read show that the reader clears
  // what it does not fill.
  auto spoil = [&] {
    config->format = 7;
    config->clause[SYS_TAB_B_STORAGE][0] = u'x';
    config->clause[SYS_TAB_B_STORAGE][1] = 0;
  };
  unsetenv("QELHOME");
  spoil();
  testing::internal::CaptureStderr();
  EXPECT_EQ(DB_read_system_tab_storage_config(conn(), u"DATA_DICTIONARY", config.get()),
            SE_TABLE_NOEXIST);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: QELHOME environment variable not found.\n");
  EXPECT_EQ(config->format, 0);
  EXPECT_EQ(utf8(config->clause[SYS_TAB_B_STORAGE]), "");

  setenv("QELHOME", home_.c_str(), 1);
  {
    dbtest::LogCapture log;
    // QELHOME is set again but no dbtune.qel has been written yet. The test requires only some
    // non-zero status, and that the log names the full path.
    EXPECT_NE(DB_read_system_tab_storage_config(conn(), u"DATA_DICTIONARY", config.get()), 0);
    EXPECT_TRUE(log.contains("Unable to read system table storage config from " + home_ +
                             "/etc/dbtune.qel"));
  }
  // OTHER comes first and sets the same parameter, so a reader that took the first match in the
  // file would give PCTFREE 99.
  write_file("dbtune.qel",
             "##OTHER\nB_STORAGE  PCTFREE 99\nEND\n##DATA_DICTIONARY\nB_STORAGE  PCTFREE "
             "7\nSTATES_TABLE  INITRANS 9\nEND\n");
  spoil();
  ASSERT_EQ(DB_read_system_tab_storage_config(conn(), u"DATA_DICTIONARY", config.get()), 0);
  EXPECT_EQ(config->format, 100);
  EXPECT_EQ(utf8(config->clause[SYS_TAB_B_STORAGE]), "PCTFREE 7");
  EXPECT_EQ(utf8(config->clause[SYS_TAB_STATES_TABLE]), "INITRANS 9");
  // A clause the file does not name stays empty.
  EXPECT_EQ(utf8(config->clause[SYS_TAB_VERSIONS_TABLE]), "");
}

// Compress mode names the DEFAULTS keyword's rollback segment for the
// transactions to come (none when the keyword names none); leaving it
// deletes the lineages of states that are gone, releases the kept
// state-mark query and uses no segment any more.
TEST_F(Dbtune, CompressModeSwitchesTheRollbackSegment) {
  // The table has no rows at this point, since load_defaults() was not called. Entering the mode
  // still succeeds and leaves the segment unused.
  ASSERT_EQ(DB_trans_set_compress_mode(conn(), 1), 0);
  EXPECT_EQ(conn()->use_rollback_segment, 0);
  write_file("c.qel", "##DEFAULTS\nCOMPRESS_ROLLBACK_SEGMENT  rbs_big\nEND\n");
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_instance_load_dbtune_table(conn(), u"c.qel", &error), 0);
  ASSERT_EQ(DB_trans_set_compress_mode(conn(), 1), 0);
  EXPECT_EQ(conn()->use_rollback_segment, 1);
  EXPECT_EQ(utf8(conn()->rollback_segment), "rbs_big");

  // Leaving the mode cleans up lineages by looking at the existing states, and the mark query
  // below needs the state locks, so all three tables must exist first.
  ASSERT_EQ(DB_instance_states_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_instance_lineages_table_create(conn(), nullptr, 0, 0, 0), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(DBS_state_locks_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  int32_t marked = -1;
  // Run for its side effect: it leaves a prepared query on the connection, which leaving compress
  // mode must release.
  ASSERT_EQ(DBS_state_is_marked(conn(), 0, &marked), 0);
  ASSERT_EQ(conn()->state_mark_prepared, 1);
  // Both inserted rows have lineage_id 7, and the test makes no state 7. Both must go, even the
  // second one with lineage_name 0. The 0-0 row expected below comes from creating the tables.
  exec(conn(), u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (7, 7)");
  exec(conn(), u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (0, 7)");
  ASSERT_EQ(DB_trans_set_compress_mode(conn(), 0), 0);
  EXPECT_EQ(query_list(conn(),
                       u"SELECT lineage_name || '-' || lineage_id FROM state_lineages ORDER BY 1"),
            "0-0");
  EXPECT_EQ(conn()->state_mark_prepared, 0);
  EXPECT_EQ(conn()->use_rollback_segment, 0);
}

TEST_F(Dbtune, ExportThenImportGivesTheSameRows) {
  load_defaults();
  // The quotes keep the leading and trailing blanks. Numbers are stored in a normalised form, so
  // -180 for SDO_LB_1 comes back as -180.000000, while the integer SDO_LEVEL stays 6.
  write_file("extra.qel",
             "##MINE\nB_STORAGE  \"  blanks kept \"\nSDO_LB_1  -180\nSDO_LEVEL 6\nEND\n");
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_instance_load_dbtune_table(conn(), u"extra.qel", &error), 0);
  std::map<std::string, std::string> before = rows();
  EXPECT_EQ(before["MINE.SDO_LB_1"], "-180.000000");
  EXPECT_EQ(before["MINE.SDO_LEVEL"], "6");
  EXPECT_EQ(before["MINE.B_STORAGE"], "  blanks kept ");
  ASSERT_EQ(DB_instance_export_dbtune(conn(), u"out.qel"), 0);
  // With MINE gone, the import has to insert its rows again, while the other keywords' rows
  // already exist and must come out unchanged.
  exec(conn(), u"DELETE FROM dbtune WHERE keyword = 'MINE'");
  ASSERT_EQ(DB_instance_import_dbtune(conn(), u"out.qel", &error), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), before);

  // File names stay within QELHOME/etc.
  const char16_t *outside[] = {u"../out.qel", u"/tmp/out.qel", u"..", u""};
  for (const char16_t *name : outside) {
    EXPECT_EQ(DB_instance_export_dbtune(conn(), name), SE_INVALID_PARAM_VALUE) << utf8(name);
    EXPECT_EQ(DB_instance_import_dbtune(conn(), name, &error), SE_INVALID_PARAM_VALUE)
        << utf8(name);
    EXPECT_EQ(DB_instance_load_dbtune_table(conn(), name, &error), SE_INVALID_PARAM_VALUE)
        << utf8(name);
  }
  EXPECT_EQ(rows(), before);

  // The file name is a valid one, so the only thing left to refuse is the missing QELHOME.
  unsetenv("QELHOME");
  EXPECT_EQ(DB_instance_export_dbtune(conn(), u"out.qel"), SE_NO_QELHOME);
}

TEST_F(Dbtune, FileThatDoesNotParseLeavesTheTableAlone) {
  load_defaults();
  std::map<std::string, std::string> before = rows();
  write_file("broken.qel", "##DEFAULTS\nB_STORAGE  x\nEND\n\n# a comment\nB_STORAGE outside\n");
  SE_DBTUNE_ERROR_INFO error{};
  EXPECT_EQ(DB_instance_import_dbtune(conn(), u"broken.qel", &error), SE_DBTUNE_FILE_SYNTAX);
  // Taken straight after the failing call, before rows() uses the same connection for its own
  // queries.
  DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn());
  EXPECT_EQ(x.status, SE_DBTUNE_FILE_SYNTAX);
  EXPECT_NE(utf8(x.message).find("line 6"), std::string::npos) << utf8(x.message);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(DB_instance_load_dbtune_table(conn(), u"broken.qel", &error), SE_DBTUNE_FILE_SYNTAX);
  EXPECT_EQ(rows(), before);
  // A parameter the catalogue lacks is refused before its keyword is written.
  write_file("unknown.qel", "##NEWKW\nB_STORAGE x\nNO_SUCH_PARAMETER y\nEND\n");
  EXPECT_EQ(DB_instance_load_dbtune_table(conn(), u"unknown.qel", &error),
            SE_DBTUNE_UNKNOWN_PARAMETER);
  EXPECT_EQ(utf8(error.keyword), "NEWKW");
  EXPECT_EQ(utf8(error.parameter_name), "NO_SUCH_PARAMETER");
  EXPECT_EQ(rows(), before);
}

TEST_F(Dbtune, DeleteRowsOfAKeyword) {
  load_defaults();
  // Keyword and parameter are given in lower case and still match the upper-case rows. One of the
  // keyword's two rows goes.
  EXPECT_EQ(DB_dbtune_delete_data(conn(), u"wkb_geometry", u"ui_text"), 0);
  std::map<std::string, std::string> all = rows();
  EXPECT_EQ(rows_of(all, "WKB_GEOMETRY"), 1u);
  EXPECT_EQ(DB_dbtune_delete_data(conn(), u"WKB_GEOMETRY", nullptr), 0);
  EXPECT_EQ(rows_of(rows(), "WKB_GEOMETRY"), 0u);
  EXPECT_EQ(DB_dbtune_delete_data(conn(), u"WKB_GEOMETRY", nullptr), SE_NO_ROW_DELETED);
  // An empty keyword is refused, so it can never mean every keyword.
  EXPECT_EQ(DB_dbtune_delete_data(conn(), u"", nullptr), SE_INVALID_PARAM_VALUE);
  // Keyword and parameter names are bound, never spliced.
  EXPECT_EQ(DB_dbtune_delete_data(conn(), u"X' OR '1'='1", nullptr), SE_NO_ROW_DELETED);
  // Had the quoted text above become part of the statement, its condition would have matched every
  // row and these 50 would be gone.
  EXPECT_EQ(rows_of(rows(), "DEFAULTS"), 50u);
}

TEST_F(Dbtune, ObsoleteStorageParametersBecomeCurrentClauses) {
  // Each keyword isolates one case: plain items, storage extents, a current clause next to an
  // obsolete parameter, the SDO items, only unset values, and set values mixed with unset ones.
  write_file("old.qel",
             "##OLD\nF_TBLSP  users\nF_PCTFRE  10.7\nEND\n"
             "##EXTENTS\nF_INIT  64K\nF_NEXT  128K\nF_MINX  1\nEND\n"
             "##OWN\nF_STORAGE  mine\nF_TBLSP  users\nEND\n"
             "##SDO\nSDO_INITIAL  10\nSDO_NEXT  20\nEND\n"
             "##UNSET\nF_MINX  -1\nEND\n"
             "##MIXED\nF_INIT  64K\nF_MINX  -1\nF_PCTI  -1\nEND\n");
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_instance_load_dbtune_table(conn(), u"old.qel", &error), 0)
      << utf8(conn()->xerr.message);
  std::map<std::string, std::string> all = rows();
  // The fraction is cut off, 10.7 to 10. The blanks around the items are part of the stored text
  // and of the comparison.
  EXPECT_EQ(all["OLD.F_STORAGE"], " TABLESPACE users  PCTFREE 10 ");
  EXPECT_EQ(all["EXTENTS.F_STORAGE"],
            "   STORAGE (FREELISTS 4  INITIAL 64K  NEXT 128K  MINEXTENTS 1)");
  // F_MINX also reaches the index clause, but F_INIT and F_NEXT do not. FREELISTS 4 is added to a
  // STORAGE clause although the file does not mention it.
  EXPECT_EQ(all["EXTENTS.F_INDEX_FID"], "   STORAGE (FREELISTS 4  MINEXTENTS 1)");
  // An F_STORAGE given in the file wins, and F_TBLSP is not merged into it.
  EXPECT_EQ(all["OWN.F_STORAGE"], "mine");
  EXPECT_EQ(all["SDO.SDO_INDEX_SHAPE"], "  INITIAL = 10, NEXT = 20  ");
  // -1 means unset: no item outside a STORAGE clause, none Oracle refuses.
  EXPECT_EQ(all.count("UNSET.F_STORAGE"), 0u);
  EXPECT_EQ(all.count("UNSET.F_INDEX_FID"), 0u);
  // Only F_INIT has a real value, so the two parameters set to -1 leave no trace in the clause.
  EXPECT_EQ(all["MIXED.F_STORAGE"], "   STORAGE (FREELISTS 4  INITIAL 64K )");
  EXPECT_EQ(all.count("OLD.F_TBLSP"), 0u);  // obsolete parameters are never written
}

TEST_F(Dbtune, UpgradeConvertsAnOlderTableAndAddsWhatIsMissing) {
  // The layout of an older release: config_string held as LONG.
  exec(conn(), u"DROP TABLE dbtune");
  exec(conn(),
       u"CREATE TABLE dbtune (keyword NVARCHAR2(32) NOT NULL, parameter_name NVARCHAR2(32) NOT "
       u"NULL, "
       u"config_string LONG NULL, CONSTRAINT dbtune_uk UNIQUE (keyword,parameter_name))");
  exec(conn(), u"INSERT INTO dbtune VALUES ('DEFAULTS', 'B_STORAGE', 'PCTFREE 7')");
  exec(conn(), u"INSERT INTO dbtune VALUES ('DEFAULTS', 'SDO_VERIFY', 'x')");
  exec(conn(), u"INSERT INTO dbtune VALUES ('DATA_DICTIONARY', 'ATTRIBUTE_BINARY', 'LONG RAW')");
  exec(conn(), u"INSERT INTO dbtune VALUES ('MINE', 'B_STORAGE', 'PCTFREE 9')");
  // exec commits each statement, so the old table and its rows outlast the closed connection, and
  // the migration starts on a new one.
  reopen();
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_dbtune_table_migrate(conn(), nullptr, &error), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT data_type FROM user_tab_columns WHERE table_name = 'DBTUNE' AND "
                  u"column_name = 'CONFIG_STRING'"),
            "NCLOB");
  std::map<std::string, std::string> all = rows();
  EXPECT_EQ(all["DEFAULTS.B_STORAGE"], "PCTFREE 7");  // kept
  EXPECT_EQ(all.count("DEFAULTS.SDO_VERIFY"), 0u);    // retired
  EXPECT_EQ(all["MINE.B_STORAGE"], "PCTFREE 9");
  // The stored value LONG RAW is itself converted, not just the type of the column that holds it.
  EXPECT_EQ(all["DATA_DICTIONARY.ATTRIBUTE_BINARY"], "BLOB");
  // The kept B_STORAGE row counts towards the 50, so the upgrade added the other 49 without
  // duplicating or overwriting it.
  EXPECT_EQ(rows_of(all, "DEFAULTS"), 50u);
  EXPECT_EQ(rows_of(all, "TERRAIN_DEFAULTS"), 20u);
  // A current table is left as it is.
  ASSERT_EQ(DB_dbtune_table_migrate(conn(), nullptr, &error), 0);
  EXPECT_EQ(rows(), all);
}

// Uses no fixture and passes a null connection: the catalogue of names is available without a
// database.
TEST(DbtuneCatalogue, ParameterNames) {
  SE_WCHAR **names = nullptr;
  int32_t count = 0;
  ASSERT_EQ(DB_dbtune_get_parameters(nullptr, &names, &count), 0);
  ASSERT_EQ(count, 122);
  EXPECT_EQ(utf8(names[0]), "F_STORAGE");
  EXPECT_EQ(utf8(names[count - 1]), "SESSION_TEMP_TABLE");
  // The caller owns both the strings and the array, so each name is freed before the array that
  // holds it.
  for (int32_t i = 0; i < count; i++) free(names[i]);
  free(names);
}

}  // namespace
}  // namespace repotest
