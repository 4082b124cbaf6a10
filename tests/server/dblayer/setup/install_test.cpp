// Release installation against the server: an empty schema gets the whole
// repository, a second run creates nothing and keeps the configuration
// tables' contents, a VERSION locked elsewhere stops it, and a DBTUNE file
// that cannot be loaded leaves neither configuration table behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_archive.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "oci_fault.h"
#include "qel_env.h"
#include "qel_log.h"
#include "setup_fixture.h"
#include "setup_internal.h"
#include "test_schema_drop.h"

namespace setuptest {
namespace {

using repotest::query;
using repotest::query_list;
using repotest::utf8;

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!repotest::prepare(&why)) GTEST_SKIP() << why;
    repotest::make_master_schema();
    char dir[] = "/tmp/qelinstall_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    std::filesystem::create_directory_symlink(std::string(QEL_HOME_DIR) + "/lib", home_ + "/lib");
    ASSERT_EQ(SES_putenv(("QELHOME=" + home_).c_str()), 0);
    ASSERT_EQ(SES_errlog_open((home_ + "/install.log").c_str(), &log_), 0);
    SES_errlog_set_level(log_, 2);
    owner_ = test_owner("I_");
    repotest::make_user(owner_);
    repotest::drop_after_test(owner_);
    schema_ =
        std::make_unique<instancetest::Instance>(owner_, owner_, instancetest::password_of(owner_));
    // -416: this schema holds no repository yet (the master schema does).
    ASSERT_TRUE(schema_->status() == 0 || schema_->status() == SE_SCHEMA_NOT_REPOSITORY)
        << schema_->status();
    schema_->get()->errlog = log_;
  }
  void TearDown() override {
    if (schema_) schema_->get()->errlog = nullptr;
    schema_.reset();
    if (log_) SES_errlog_close(log_);
    if (!home_.empty()) std::filesystem::remove_all(home_);
    SES_putenv("QELHOME");
  }
  int install(SE_WCHAR **error_out) {
    return ADM_install_release(conn(), u"", owner_.c_str(), 0, nullptr, log_, error_out);
  }
  // The instance semaphore of a service.
  static std::string semaphore(const std::string &service) {
    return "/QEL_10.2_" + service + "_tesvak_shared_semaphore";
  }
  // The test's connection becomes the master schema's, given grants first;
  // each of names is planted as a semaphore an earlier server left held.
  void use_master_schema(const std::u16string &grants, const std::vector<std::string> &names) {
    instancetest::sys_exec(u"GRANT " + grants + u" TO QEL");
    schema_.reset();
    owner_ = u"QEL";
    schema_ =
        std::make_unique<instancetest::Instance>(owner_, owner_, instancetest::password_of(owner_));
    ASSERT_TRUE(schema_->status() == 0 || schema_->status() == -416) << schema_->status();
    conn()->errlog = log_;
    for (const std::string &name : names) {
      sem_t *planted = sem_open(name.c_str(), O_CREAT, 0700, 0);
      ASSERT_NE(planted, SEM_FAILED) << name;
      sem_close(planted);
    }
  }
  // Writes <home>/<relative>, its folders made as needed.
  void write_file(const std::string &relative, const std::string &text) {
    std::filesystem::path p(home_ + "/" + relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string log_text() const {
    std::ifstream in(home_ + "/install.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  DB_ConnectionRecord *conn() const { return schema_->get(); }
  // The rows of STATE_LINEAGES as "name-id" in order.
  std::string lineage_rows() const {
    return query_list(conn(),
                      u"SELECT lineage_name || '-' || lineage_id FROM state_lineages ORDER BY "
                      u"lineage_name, lineage_id");
  }
  // The repository's objects as the schema holds them: each object by kind
  // and name, each table column with its type and nullability, each index
  // with its columns and each constraint with its kind, by name (column
  // order and system-made names aside).
  std::string repository_objects() const {
    const char16_t *const kLists[] = {
        u"SELECT object_type || ' ' || object_name FROM user_objects WHERE object_name NOT LIKE "
        u"'SYS%' ORDER BY 1",
        u"SELECT table_name || '.' || column_name || ' ' || data_type || ' ' || nullable FROM "
        u"user_tab_columns ORDER BY 1",
        u"SELECT index_name || ' ' || column_position || ' ' || column_name FROM user_ind_columns "
        u"WHERE index_name NOT LIKE 'SYS%' ORDER BY 1",
        u"SELECT table_name || '.' || constraint_name || ' ' || constraint_type FROM "
        u"user_constraints WHERE constraint_name NOT LIKE 'SYS%' ORDER BY 1"};
    std::string out;
    for (const char16_t *sql : kLists) out += query_list(conn(), sql) + "\n";
    return out;
  }
  // Upgrades the schema from the release its VERSION row holds, without
  // the shared-state step; *said: what the run logged (and its short text).
  int upgrade(SE_WCHAR **error, std::string *said) {
    SE_ReleaseRecord old{};
    size_t before = log_text().size();
    int rc = DB_instance_get_release(conn(), &old);
    if (rc == 0)
      rc = ADM_upgrade_release(conn(), "sqlite", owner_.c_str(), &old, 1, 0, nullptr, log_, error);
    *said = (*error ? utf8(*error) : "") + log_text().substr(before);
    return rc;
  }
  // The TABLE_REGISTRY row of the user's table with row-id column ID.
  SE_Registration registered(int32_t id, const char16_t *table, int32_t flags) {
    SE_Registration reg{};
    reg.registration_id = id;
    db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, owner_.c_str());
    db_wcopy(reg.table_name, DB_TABLE_NAME_UNITS, table);
    db_wcopy(reg.rowid_column, DB_COLUMN_NAME_UNITS, u"ID");
    reg.object_flags = flags;
    EXPECT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << utf8(conn()->xerr.message);
    return reg;
  }
  std::u16string owner_;
  std::string home_;
  KeepWorkingDirectory cwd_;
  SE_ERRLOG log_ = nullptr;
  std::unique_ptr<instancetest::Instance> schema_;
};

TEST_F(Install, EmptySchemaGetsTheRepositoryAndASecondRunCreatesNothing) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "") << log_text();
  EXPECT_EQ(error, nullptr);

  // The system tables in their creation order, then the configuration.
  std::string log = log_text();
  size_t at = 0;
  for (const char *made : {"VERSION table created",
                           "SPATIAL_REFERENCES table being created",
                           "GEOMETRY_COLUMNS table being created",
                           "LAYERS table being created",
                           "METADATA table being created",
                           "RASTER_COLUMNS table being created",
                           "TABLE_REGISTRY table being created",
                           "COLUMN_REGISTRY table being created",
                           "STATES table being created",
                           "VERSIONS table being created",
                           "MVTABLES_MODIFIED table being created",
                           "STATE_LINEAGES table being created",
                           "LOCATORS table being created",
                           "XML tables being created",
                           "ARCHIVES table being created",
                           "LAYER_STATS table being created",
                           "LOGFILE_POOL tables being created",
                           "DBTUNE table being created",
                           "SERVER_CONFIG tables being created",
                           "QELNUMTAB type being created",
                           "DBMS stored procedures created or updated"}) {
    size_t found = log.find(made, at);
    EXPECT_NE(found, std::string::npos) << made << " (in order)\n" << log;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(log.find("Instances tables"), std::string::npos);  // only the master schema has them

  EXPECT_EQ(
      query_list(conn(),
                 u"SELECT major || ',' || minor || ',' || bugfix || ',' || description || ',' || "
                 u"release || ',' || qelsvr_rel_low FROM version"),
      "10,2,0,10.2.1 repository,102001,93001");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM states WHERE state_id = 0"), "1");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM state_lineages WHERE lineage_name = 0 AND lineage_id = 0"),
            "1");
  EXPECT_EQ(query(conn(), u"SELECT name FROM versions"), "DEFAULT");
  EXPECT_NE(query(conn(), u"SELECT count(*) FROM dbtune"), "0");
  EXPECT_NE(query(conn(), u"SELECT count(*) FROM server_config"), "0");
  EXPECT_EQ(
      query(conn(), u"SELECT count(*) FROM qel.instances WHERE instance_name = '" + owner_ + u"'"),
      "1");
  int count = 0;
  DB_Package *rows = setup::package_list(0, &count);
  for (int i = 0; i < count; i++)
    EXPECT_EQ(setup::S_package_get_release(conn(), rows[i].name), rows[i].expected_release)
        << rows[i].name;

  // A second run: nothing made, the configuration tables' contents kept.
  repotest::exec(conn(),
                 u"UPDATE server_config SET num_prop_value = 4242 WHERE prop_name = 'AUTOCOMMIT'");
  repotest::exec(conn(),
                 u"DELETE FROM dbtune WHERE keyword = 'DEFAULTS' AND parameter_name = 'B_STORAGE'");
  std::string dbtune_rows = query(conn(), u"SELECT count(*) FROM dbtune");
  size_t before = log_text().size();
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "") << log_text();
  std::string second = log_text().substr(before);
  EXPECT_EQ(second.find("being created"), std::string::npos) << second;
  EXPECT_EQ(
      query(conn(), u"SELECT num_prop_value FROM server_config WHERE prop_name = 'AUTOCOMMIT'"),
      "4242");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM dbtune"), dbtune_rows);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM version"), "1");
  EXPECT_EQ(
      query(conn(), u"SELECT count(*) FROM qel.instances WHERE instance_name = '" + owner_ + u"'"),
      "1");
  free(error);
}

// Deleting an instance's metadata takes its tables (a registered one with
// its row-id sequence and its XML column's tables and sequences), its
// sequences and its packages, and nothing else.
TEST_F(Install, MetadataDropsLeaveOnlyTheUsersOwnObjects) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  for (const char16_t *sql :
       {u"CREATE TABLE roz_items (objectid INTEGER, doc INTEGER)",
        u"CREATE TABLE keep_me (id INTEGER)", u"CREATE SEQUENCE keep_me_seq",
        u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
        u"object_flags, registration_date, minimum_id) SELECT NVL(MAX(registration_id), 0) + 1, "
        u"'ROZ_ITEMS', USER, 'OBJECTID', 8195, 0, 1 FROM table_registry"})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  std::string id = query(conn(),
                         u"SELECT registration_id FROM table_registry WHERE table_name = "
                         u"'ROZ_ITEMS'");
  ASSERT_EQ(repotest::exec(conn(), u"CREATE SEQUENCE r" + std::u16string(id.begin(), id.end())), 0);
  SE_Registration items{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), (owner_ + u".ROZ_ITEMS").c_str(), &items), 0);
  SE_XmlColumnInfo doc{};
  db_wcopy(doc.table_name, 226, (owner_ + u".ROZ_ITEMS").c_str());
  db_wcopy(doc.column_name, 32, u"DOC");
  ASSERT_EQ(DB_xmlcolumn_create(conn(), &doc, &items), 0) << utf8(conn()->xerr.message);
  ASSERT_NE(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name LIKE 'QEL_XML_%'"),
            "0");

  // In the order of the instance deletion: tables, packages, sequences.
  EXPECT_EQ(db_instance_drop_metadata_tables(conn(), 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(db_instance_drop_metadata_packages(conn(), 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(db_instance_drop_metadata_sequences(conn(), 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query_list(conn(), u"SELECT table_name FROM user_tables ORDER BY 1"), "KEEP_ME");
  EXPECT_EQ(query_list(conn(), u"SELECT sequence_name FROM user_sequences ORDER BY 1"),
            "KEEP_ME_SEQ");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_objects WHERE object_type = 'PACKAGE'"), "0");
  // Everything already gone: nothing to do, no failure.
  EXPECT_EQ(db_instance_drop_metadata_tables(conn(), 0), 0);
  EXPECT_EQ(db_instance_drop_metadata_sequences(conn(), 0), 0);
  repotest::exec(conn(), u"DELETE FROM qel.instances WHERE instance_name = '" + owner_ + u"'");
  free(error);
}

// The shared-state step of an upgrade gives each registered table of the
// user its missing row-id sequence, after the highest row id stored, and
// leaves other owners' tables alone unless it runs instance-wide (another
// owner's table the user cannot see is not even scanned: no R73 is made).
TEST_F(Install, SharedStateUpgradeMakesMissingRowIdSequences) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  for (const std::u16string &sql :
       {std::u16string(u"CREATE TABLE roads (objectid INTEGER)"),
        std::u16string(u"INSERT INTO roads VALUES (41)"),
        u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
        u"object_flags, registration_date, minimum_id) VALUES (71, 'ROADS', '" +
            owner_ + u"', 'OBJECTID', 3, 0, 1)",
        u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
        u"object_flags, registration_date, minimum_id) VALUES (72, 'GONE', '" +
            owner_ + u"', 'OBJECTID', 3, 0, 1)",
        std::u16string(u"INSERT INTO table_registry (registration_id, table_name, owner, "
                       u"rowid_column, object_flags, registration_date, minimum_id) VALUES (73, "
                       u"'THEIRS', 'SOMEONE_ELSE', 'OBJECTID', 3, 0, 1)")})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql.c_str());
  SE_ReleaseRecord old = setup::current_release();
  old.release = 93001;
  EXPECT_EQ(SM_convert(conn(), 0, &old, &log_), 0) << log_text();
  EXPECT_EQ(query_list(conn(),
                       u"SELECT sequence_name FROM user_sequences WHERE sequence_name "
                       u"LIKE 'R7%' ORDER BY 1"),
            "R71");
  uint32_t next = 0;
  ASSERT_EQ(DBS_sequence_get_nextval(conn(), (owner_ + u".R71").c_str(), &next), 0);
  EXPECT_EQ(next, 42u);
  std::string log = log_text();
  for (const char *said : {"Upgrade Type:   schema\n", "with a starting id of 42.\n",
                           ".GONE not found.\n", "Upgrade Finish.\n"})
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
  // A second run finds the sequence there.
  EXPECT_EQ(SM_convert(conn(), 0, &old, &log_), 0);
  EXPECT_NE(log_text().find("row id sequence " + utf8(owner_.c_str()) + ".R71 for table"),
            std::string::npos);
  free(error);
}

// The shared-state step gives each binary layer of the user's registered
// tables its missing feature-id sequence: after the highest feature id
// stored, raised to the layer's minimum id, counting by 10 with 100
// cached. An ST_GEOMETRY layer needs none; a layer whose feature table is
// gone is logged and the step goes on; a second run finds the sequences.
TEST_F(Install, SharedStateUpgradeMakesMissingFeatureIdSequences) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  const std::u16string me = owner_;
  ASSERT_EQ(
      repotest::exec(conn(),
                     u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, "
                     u"zunits, falsem, munits, object_flags, srtext) VALUES (1, 0, 0, 1000, "
                     u"0, 1000, 0, 1000, 1, 'UNKNOWN')"),
      0);
  const struct {
    int32_t layer, registration;
    const char16_t *table;
    int32_t storage, minimum_id;
    const char16_t *fids;  // the feature table's ids; null: no feature table
  } layers[] = {{31, 91, u"ROADS", DB_STORAGE_QELBINARY, 1, u"7,40"},
                {32, 92, u"PARCELS", DB_STORAGE_ST_GEOMETRY, 1, nullptr},
                {33, 93, u"GONE", DB_STORAGE_QELBINARY, 1, nullptr},
                {34, 94, u"WELLS", DB_STORAGE_QELLOB, 500, u""}};
  for (const auto &l : layers) {
    ASSERT_EQ(repotest::exec(
                  conn(), db_wformat("INSERT INTO layers (layer_id, owner, table_name, "
                                     "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, "
                                     "minx, miny, maxx, maxy, cdate, srid, base_layer_id, "
                                     "minimum_id) VALUES (%d, '%U', '%U', 'SHAPE', %d, 0, 100, 0, "
                                     "0, 0, 0, 1, 1, 5, 1, 0, %d)",
                                     l.layer, me.c_str(), l.table, l.storage, l.minimum_id)),
              0);
    ASSERT_EQ(repotest::exec(conn(), db_wformat("CREATE TABLE %U (shape INTEGER)", l.table)), 0);
    registered(l.registration, l.table, DB_REG_HAS_LAYER);
    if (!l.fids) continue;
    ASSERT_EQ(repotest::exec(conn(), db_wformat("CREATE TABLE f%d (fid INTEGER)", l.layer)), 0);
    for (const char16_t *fid : {u"7", u"40"})
      if (l.fids[0]) {
        ASSERT_EQ(repotest::exec(conn(), db_wformat("INSERT INTO f%d VALUES (%U)", l.layer, fid)),
                  0);
      }
  }
  SE_ReleaseRecord old = setup::current_release();
  old.release = 93001;
  size_t before = log_text().size();
  EXPECT_EQ(SM_convert(conn(), 0, &old, &log_), 0) << log_text().substr(before);
  EXPECT_EQ(query_list(conn(),
                       u"SELECT sequence_name || ':' || increment_by || ':' || cache_size FROM "
                       u"user_sequences WHERE sequence_name LIKE 'I3%' ORDER BY 1"),
            "I31:10:100,I34:10:100");
  uint32_t next = 0;
  ASSERT_EQ(DBS_sequence_get_nextval(conn(), (me + u".I31").c_str(), &next), 0);
  EXPECT_EQ(next, 41u);
  ASSERT_EQ(DBS_sequence_get_nextval(conn(), (me + u".I34").c_str(), &next), 0);
  EXPECT_EQ(next, 500u) << "raised to the layer's minimum id";
  const std::string o = utf8(me.c_str());
  std::string log = log_text().substr(before);
  for (const std::string &said :
       {"Sequence " + o + ".I31 successfully created for layer " + o +
            ".ROADS,SHAPE (31) with a starting id of 41.\n",
        "Layer " + o + ".PARCELS,SHAPE (32) is ST_GEOMETRY type layer, no sequence is required.\n",
        "Table " + o + ".F33 not found.\n"})
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
  before = log_text().size();
  EXPECT_EQ(SM_convert(conn(), 0, &old, &log_), 0);
  EXPECT_NE(log_text().find("Sequence " + o + ".I31 for layer " + o +
                                ".ROADS,SHAPE (31) already "
                                "exists.\n",
                            before),
            std::string::npos)
      << log_text().substr(before);
  free(error);
}

// A repository of an older release (10.0) with tables, a column, a package
// and its lineages missing is brought to this release in place: what is
// missing is made (the schema then holds what a fresh install makes), the
// configuration and the states are kept, and a second run finds nothing to
// do.
TEST_F(Install, OlderRepositoryUpgradedInPlace) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  const std::string fresh = repository_objects();
  ASSERT_NE(fresh.find("TABLE STATE_LINEAGES,"), std::string::npos) << fresh;
  for (const char16_t *sql :
       {u"UPDATE version SET minor = 0, release = 100001, description = '10.0 repository'",
        u"INSERT INTO states (state_id, owner, creation_time, parent_state_id, lineage_name) "
        u"VALUES (1, USER, SYSDATE, 0, 1)",
        u"INSERT INTO states (state_id, owner, creation_time, parent_state_id, lineage_name) "
        u"VALUES (2, USER, SYSDATE, 1, 1)",
        u"DROP TABLE state_lineages", u"DROP TABLE qel_layer_stats", u"DROP TABLE qel_archives",
        u"DROP TABLE locators",
        u"ALTER TABLE spatial_references DROP (xycluster_tol, zcluster_tol, mcluster_tol)",
        u"DROP PACKAGE layers_util"})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  // The instance-wide shared-state step needs the upgrade's privileges and
  // the sequence and procedure privileges of an administrator.
  ASSERT_EQ(instancetest::sys_exec(u"GRANT CREATE ANY VIEW, CREATE ANY TRIGGER, CREATE ANY INDEX, "
                                   u"SELECT ANY TABLE, DROP ANY VIEW, DROP ANY INDEX, ALTER ANY "
                                   u"INDEX, CREATE ANY SEQUENCE, SELECT ANY SEQUENCE, CREATE ANY "
                                   u"PROCEDURE, DROP ANY PROCEDURE, EXECUTE ANY PROCEDURE TO " +
                                   owner_),
            0);
  std::string dbtune_rows = query(conn(), u"SELECT count(*) FROM dbtune");
  std::string config_rows = query(conn(), u"SELECT count(*) FROM server_config");
  SE_ReleaseRecord old{};
  ASSERT_EQ(DB_instance_get_release(conn(), &old), 0);
  ASSERT_EQ(old.release, 100001);

  size_t before = log_text().size();
  EXPECT_EQ(
      ADM_upgrade_release(conn(), "postgresql", owner_.c_str(), &old, 1, 0, nullptr, log_, &error),
      0)
      << (error ? utf8(error) : "") << log_text().substr(before);
  std::string log = log_text().substr(before);
  for (const char *said : {"STATE_LINEAGES table being created", "LOCATORS table being created",
                           "ARCHIVES table being created", "LAYER_STATS table being created",
                           "SPATIAL_REFERENCES table upgraded", "DBMS stored procedures created"})
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
  EXPECT_EQ(query_list(conn(), u"SELECT release || ',' || description FROM version"),
            "102001,10.2.1 repository");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tables WHERE table_name IN ('LOCATORS', "
                  u"'QEL_ARCHIVES', 'QEL_LAYER_STATS', 'STATE_LINEAGES')"),
            "4");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tab_columns WHERE table_name = "
                  u"'SPATIAL_REFERENCES' AND column_name = 'XYCLUSTER_TOL'"),
            "1");
  EXPECT_EQ(lineage_rows(), "0-0,2-0,2-1,2-2");
  int count = 0;
  DB_Package *rows = setup::package_list(0, &count);
  for (int i = 0; i < count; i++)
    EXPECT_EQ(setup::S_package_get_release(conn(), rows[i].name), rows[i].expected_release)
        << rows[i].name;
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM dbtune"), dbtune_rows);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM server_config"), config_rows);
  EXPECT_EQ(repository_objects(), fresh) << "the objects a fresh install makes, no more";

  // Current now: a second run makes nothing.
  ASSERT_EQ(DB_instance_get_release(conn(), &old), 0);
  before = log_text().size();
  EXPECT_EQ(
      ADM_upgrade_release(conn(), "postgresql", owner_.c_str(), &old, 1, 0, nullptr, log_, &error),
      0)
      << (error ? utf8(error) : "");
  EXPECT_EQ(log_text().substr(before).find("being created"), std::string::npos)
      << log_text().substr(before);
  free(error);
}

// A repository taken back to the layout a release before 9.4 left: the
// STATES key under its older name STATES_UK and the 8.1 columns that held
// each state's lineage. From release 9.4.0 on the key is left as it is;
// below it the key is made again under its current name, without a word;
// a key that is missing is made and the log says so before and after; the
// older lineage columns go either way.
TEST_F(Install, StatesOfReleasesBelow94000) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  const std::string fresh = repository_objects();
  const std::u16string key =
      u"SELECT constraint_name FROM user_constraints WHERE table_name = 'STATES' AND "
      u"constraint_name LIKE 'STATES_%UK'";
  const std::u16string lineage_columns =
      u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'STATES' AND column_name IN "
      u"('LINEAGE', 'LINEAGE_LENGTH')";
  for (const char16_t *sql : {u"ALTER TABLE states RENAME CONSTRAINT states_cuk TO states_uk",
                              u"ALTER INDEX states_cuk RENAME TO states_uk"})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  ASSERT_EQ(query_list(conn(), key), "STATES_UK");
  struct Case {
    int32_t release;
    const char16_t *before;  // run first, when given
    const char *key;
    bool key_made_said;  // "being created" and "created" logged
  } cases[] = {{94000, nullptr, "STATES_UK", false},
               {93001, nullptr, "STATES_CUK", false},
               {93001, u"ALTER TABLE states DROP CONSTRAINT states_cuk", "STATES_CUK", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.release);
    if (c.before) {
      ASSERT_EQ(repotest::exec(conn(), c.before), 0) << utf8(c.before);
    }
    for (const std::u16string &sql :
         {std::u16string(u"ALTER TABLE states ADD (lineage_length INTEGER, lineage BLOB)"),
          db_wformat("UPDATE version SET release = %d", int(c.release))})
      ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
    std::string said;
    EXPECT_EQ(upgrade(&error, &said), 0) << said;
    EXPECT_EQ(query_list(conn(), key), c.key);
    for (const char *line :
         {"STATES table constraint being created...\n", "STATES table constraint created...\n"})
      EXPECT_EQ(said.find(line) != std::string::npos, c.key_made_said) << line << said;
    EXPECT_EQ(query(conn(), lineage_columns), "0") << "the 8.1 lineage columns dropped";
    EXPECT_EQ(query_list(conn(), u"SELECT release FROM version"), "102001");
    if (std::string(c.key) == "STATES_CUK") {
      EXPECT_EQ(repository_objects(), fresh) << "the objects of a fresh install";
    }
  }
  free(error);
}

// A repository taken back to the layout release 8.1 left: no
// STATE_LINEAGES table, each state's lineage in columns of STATES. The
// upgrade rebuilds the lineages from the states' tree.
TEST_F(Install, LineagesOfAn81RepositoryRebuilt) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  const std::string fresh = repository_objects();
  for (const char16_t *sql :
       {u"INSERT INTO states (state_id, owner, creation_time, parent_state_id, lineage_name) "
        u"VALUES (1, USER, SYSDATE, 0, 1)",
        u"INSERT INTO states (state_id, owner, creation_time, parent_state_id, lineage_name) "
        u"VALUES (2, USER, SYSDATE, 1, 1)",
        u"INSERT INTO states (state_id, owner, creation_time, parent_state_id, lineage_name) "
        u"VALUES (3, USER, SYSDATE, 0, 3)",
        u"DROP TABLE state_lineages",
        u"ALTER TABLE states ADD (lineage_length INTEGER, lineage BLOB)",
        u"UPDATE version SET minor = 1, release = 81100, description = '8.1 repository'"})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  std::string said;
  EXPECT_EQ(upgrade(&error, &said), 0) << said;
  EXPECT_EQ(lineage_rows(), "0-0,2-0,2-1,2-2,3-0,3-3");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'STATES' AND "
                  u"column_name IN ('LINEAGE', 'LINEAGE_LENGTH')"),
            "0");
  EXPECT_EQ(query_list(conn(), u"SELECT release FROM version"), "102001");
  EXPECT_EQ(repository_objects(), fresh) << "the objects of a fresh install";
  free(error);
}

// An 8.1 repository whose state tree cannot be followed (state 2's parent
// was trimmed away): its lineages come from the lists its states kept in
// STATES, the only place such a repository has them. STATES of release 8.1
// itself has neither parent_state_id nor lineage_name: the upgrade gives
// it both, each state's parent the one its list names, and the key on
// them.
TEST_F(Install, StoredListsGiveTheLineagesOfAn81Repository) {
  struct State {
    int id, parent;
    std::vector<int64_t> lineage;
  } states[] = {{0, 0, {}}, {1, 0, {0}}, {2, 9, {0, 1}}, {3, 0, {0}}, {4, 7, {0, 3, 7}}};
  struct Case {
    const char *shape;
    bool columns_of_81;
    const char *parents;  // state:parent after the upgrade
  } cases[] = {
      {"parents kept in STATES", false, "0:0,1:0,2:9,3:0,4:7"},
      {"the 8.1 STATES", true, "0:0,1:0,2:1,3:0,4:3"},
  };
  const std::u16string first_owner = owner_;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shape);
    if (c.columns_of_81) {  // a schema of its own
      schema_.reset();
      owner_ = first_owner + u"_8";
      repotest::make_user(owner_);
      schema_ = std::make_unique<instancetest::Instance>(owner_, owner_,
                                                         instancetest::password_of(owner_));
      ASSERT_TRUE(schema_->status() == 0 || schema_->status() == -416) << schema_->status();
      conn()->errlog = log_;
    }
    SE_WCHAR *error = nullptr;
    ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
    ASSERT_EQ(repotest::exec(conn(), u"DROP TABLE state_lineages"), 0);
    ASSERT_EQ(
        repotest::exec(conn(), u"ALTER TABLE states ADD (lineage_length INTEGER, lineage BLOB)"),
        0);
    for (const State &st : states) {
      std::u16string sql =
          st.id == 0
              ? db_wformat(
                    "UPDATE states SET lineage_length = 0, lineage = HEXTORAW('%U') "
                    "WHERE state_id = 0",
                    repotest::stored_lineage(st.lineage).c_str())
              : db_wformat(
                    "INSERT INTO states (state_id, owner, creation_time, parent_state_id, "
                    "lineage_name, lineage_length, lineage) VALUES (%d, USER, SYSDATE, %d, %d, "
                    "%d, HEXTORAW('%U'))",
                    st.id, st.parent, st.id, int(st.lineage.size()),
                    repotest::stored_lineage(st.lineage).c_str());
      ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
    }
    if (c.columns_of_81) {
      for (const char16_t *sql : {u"ALTER TABLE states DROP CONSTRAINT states_cuk",
                                  u"ALTER TABLE states DROP (parent_state_id)",
                                  u"ALTER TABLE states DROP (lineage_name)"})
        ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
    }
    ASSERT_EQ(repotest::exec(conn(),
                             u"UPDATE version SET minor = 1, release = 81100, "
                             u"description = '8.1 repository'"),
              0);
    std::string said;
    EXPECT_EQ(upgrade(&error, &said), 0) << said;
    // 2 hangs from 1 and 4 from 3, the last of their lists that exist.
    EXPECT_EQ(lineage_rows(), "0-0,2-0,2-1,2-2,4-0,4-3,4-4");
    EXPECT_EQ(query_list(conn(),
                         u"SELECT state_id || ':' || parent_state_id FROM states ORDER BY "
                         u"state_id"),
              c.parents);
    EXPECT_EQ(
        query_list(conn(), u"SELECT state_id || ':' || lineage_name FROM states ORDER BY state_id"),
        "0:0,1:2,2:2,3:4,4:4")
        << "the smallest lineage holding each state";
    EXPECT_EQ(query_list(conn(),
                         u"SELECT column_name || ':' || nullable FROM user_tab_columns WHERE "
                         u"table_name = 'STATES' AND column_name IN ('PARENT_STATE_ID', "
                         u"'LINEAGE_NAME', 'LINEAGE', 'LINEAGE_LENGTH') ORDER BY column_name"),
              "LINEAGE_NAME:N,PARENT_STATE_ID:N");
    EXPECT_EQ(query_list(conn(),
                         u"SELECT column_name FROM user_cons_columns WHERE constraint_name = "
                         u"'STATES_CUK' ORDER BY position"),
              "PARENT_STATE_ID,LINEAGE_NAME");
    EXPECT_EQ(query_list(conn(), u"SELECT release FROM version"), "102001");
    free(error);
  }
}

// The upgrade of the QEL schema starts the instance's shared state under
// the service its home names: a semaphore of that service left behind by
// an earlier server (held, value 0) is replaced and, with the shared state
// stopped again, gone; the semaphore of another service stays.
TEST_F(Install, UpgradeOfQelClearsItsServicesStaleSemaphore) {
  const std::string service = "upg" + std::to_string(getpid());
  const std::string stale = semaphore(service), other = semaphore(service + "x");
  write_file("etc/services.qel", service + "\t5151/tcp  # the instance\n");
  use_master_schema(u"CREATE TRIGGER, CREATE PROCEDURE", {stale, other});
  if (HasFatalFailure()) return;
  // The master schema as a repository of release 10.0 (not all of it).
  ASSERT_EQ(repotest::exec(conn(), u"UPDATE version SET minor = 0, release = 100001"), 0);
  SE_WCHAR *error = nullptr;
  std::string said;
  EXPECT_EQ(upgrade(&error, &said), 0) << said;
  free(error);
  errno = 0;
  EXPECT_EQ(sem_open(stale.c_str(), 0), SEM_FAILED) << "the service's semaphore is gone";
  EXPECT_EQ(errno, ENOENT);
  sem_t *kept = sem_open(other.c_str(), 0);
  EXPECT_NE(kept, SEM_FAILED) << "another service's semaphore stays";
  if (kept != SEM_FAILED) sem_close(kept);
  sem_unlink(other.c_str());
  sem_unlink(stale.c_str());
  EXPECT_EQ(query_list(conn(), u"SELECT release FROM version"), "102001");
}

// The install of the QEL schema probes the instance's shared state under
// the caller's service or, when the caller names none, the one the home's
// service file names: the probe replaces that service's semaphore left
// behind (held, value 0) and, stopping again, removes it; another
// service's semaphore stays.
TEST_F(Install, InstallOfQelProbesTheServiceTheHomeNames) {
  const std::string home_service = "ins" + std::to_string(getpid()), given = home_service + "g";
  auto there = [](const std::string &name) {
    sem_t *s = sem_open(name.c_str(), 0);
    if (s == SEM_FAILED) return false;
    sem_close(s);
    return true;
  };
  write_file("etc/services.qel", home_service + "\t5151/tcp  # the instance\n");
  const std::string from_home = semaphore(home_service), from_caller = semaphore(given);
  use_master_schema(
      u"CREATE TRIGGER, CREATE PROCEDURE, CREATE SEQUENCE, CREATE VIEW, CREATE TYPE, "
      u"CREATE LIBRARY, CREATE PUBLIC SYNONYM, DROP PUBLIC SYNONYM, CREATE INDEXTYPE",
      {from_home, from_caller});
  if (HasFatalFailure()) return;
  const struct {
    std::u16string service;
    bool home_kept, caller_kept;
  } cases[] = {
      {std::u16string(given.begin(), given.end()), true, false},
      {u"", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.service));
    SE_WCHAR *error = nullptr;
    EXPECT_EQ(
        ADM_install_release(conn(), c.service.c_str(), owner_.c_str(), 0, nullptr, log_, &error), 0)
        << (error ? utf8(error) : "") << log_text();
    free(error);
    EXPECT_EQ(there(from_home), c.home_kept);
    EXPECT_EQ(there(from_caller), c.caller_kept);
  }
  sem_unlink(from_home.c_str());
  sem_unlink(from_caller.c_str());
  // The master schema goes back to holding no ST_Geometry family.
  repotest::exec(conn(), u"DELETE FROM spatial_references WHERE srid = 0");
  EXPECT_EQ(DB_instance_st_geometry_remove(conn()), 0);
}

// Releases up to 9.4.4 kept a MAXBLOBSIZE limit: the upgrade lifts it (-1)
// in SERVER_CONFIG and says so; a later release's limit, and a limit that
// is lifted already, are left without a word.
TEST_F(Install, MaxBlobSizeLimitOfOlderReleasesLifted) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  const struct {
    int32_t release;
    int32_t limit, after;
    bool warned;
  } cases[] = {
      {94004, 5000000, -1, true}, {94005, 5000000, 5000000, false}, {94004, -1, -1, false}};
  const std::u16string limit =
      u"SELECT num_prop_value FROM server_config WHERE prop_name = 'MAXBLOBSIZE'";
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.release) + " " + std::to_string(c.limit));
    for (const std::u16string &sql :
         {db_wformat("UPDATE server_config SET num_prop_value = %d WHERE prop_name = "
                     "'MAXBLOBSIZE'",
                     int(c.limit)),
          db_wformat("UPDATE version SET release = %d", int(c.release))})
      ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
    std::string said;
    EXPECT_EQ(upgrade(&error, &said), 0) << said;
    EXPECT_EQ(query(conn(), limit), std::to_string(c.after));
    EXPECT_EQ(said.find("Warning: Resetting MAXBLOBSIZE value to remove maximum blobsize "
                        "restriction (-1). Old value (" +
                        std::to_string(c.limit) + ")") != std::string::npos,
              c.warned)
        << said;
  }
  free(error);
}

// The MVTABLES_MODIFIED upgrade runs for a stored release up to 4.0.2 and
// not after it; a DBTUNE table that is missing is made again and filled
// from the home's dbtune file (the built-in defaults when there is none),
// while a file that does not parse stops the run and takes the new table
// away again, the SERVER_CONFIG table that was there staying.
TEST_F(Install, UpgradeStepsOfOlderReleasesAndAMissingDbtune) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  const struct {
    int32_t release;
    bool upgraded;
  } releases[] = {{40002, true}, {40003, false}};
  for (const auto &c : releases) {
    SCOPED_TRACE(c.release);
    ASSERT_EQ(repotest::exec(conn(), db_wformat("UPDATE version SET release = %d", c.release)), 0);
    std::string said;
    EXPECT_EQ(upgrade(&error, &said), 0) << said;
    EXPECT_EQ(said.find("Upgrading MVTABLES_MODIFIED table ...") != std::string::npos, c.upgraded)
        << said;
  }
  const std::u16string tables =
      u"SELECT count(*) FROM user_tables WHERE table_name IN ('DBTUNE', 'SERVER_CONFIG')";
  const struct {
    const char *what, *file;
    int status;
    const char *tables;
  } files[] = {
      {"no dbtune file", nullptr, 0, "2"},
      {"a file that does not parse", "##DEFAULTS\nB_STORAGE \"PCTFREE 0\"\n", SE_SETUP_LOAD_FAILED,
       "1"},
  };
  for (const auto &c : files) {
    SCOPED_TRACE(c.what);
    if (c.file) write_file("etc/dbtune.qel", c.file);
    ASSERT_EQ(repotest::exec(conn(), u"DROP TABLE dbtune"), 0);
    std::string said;
    EXPECT_EQ(upgrade(&error, &said), c.status) << said;
    EXPECT_NE(said.find("DBTUNE table being created"), std::string::npos) << said;
    EXPECT_EQ(query(conn(), tables), c.tables);
    if (c.status == 0)
      EXPECT_NE(query(conn(), u"SELECT count(*) FROM dbtune WHERE keyword = 'DEFAULTS'"), "0");
    else
      EXPECT_NE(said.find("dbtune : Error ("), std::string::npos) << said;
  }
  free(error);
}

// A repository of release 9.4.3 has its layers' cascade triggers made
// again in the current form.
TEST_F(Install, OldCascadeTriggersRemade) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  for (const std::u16string &sql :
       {std::u16string(u"CREATE TABLE mig_t1 (id INTEGER, shape INTEGER)"),
        std::u16string(u"CREATE TABLE f956 (fid INTEGER)"),
        std::u16string(u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, "
                       u"zunits, falsem, munits, object_flags, srtext) VALUES (956, 0, 0, 1000, "
                       u"0, 1000, 0, 1000, 1, 'UNKNOWN')"),
        db_wformat("INSERT INTO layers (layer_id, description, owner, table_name, "
                   "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, "
                   "maxx, maxy, cdate, srid, base_layer_id) VALUES (956, 'old', '%U', 'MIG_T1', "
                   "'SHAPE', %d, 0, 100, 0, 0, 0, 0, 1, 1, 5, 956, 0)",
                   owner_.c_str(), DB_STORAGE_QELBINARY),
        std::u16string(u"CREATE OR REPLACE TRIGGER SPCOL_DEL_CASCADE_956 AFTER DELETE ON mig_t1 "
                       u"FOR EACH ROW BEGIN DELETE FROM f956 WHERE fid = :old.shape; END;"),
        std::u16string(u"UPDATE version SET release = 94003")})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  const std::u16string current =
      u"SELECT count(*) FROM user_triggers WHERE trigger_name = 'SPCOL_DEL_CASCADE_956' AND "
      u"trigger_body LIKE '%-- Korvex 9.2 --%'";
  EXPECT_EQ(query(conn(), current), "0");
  SE_ReleaseRecord old{};
  ASSERT_EQ(DB_instance_get_release(conn(), &old), 0);
  // The layers are read through the layers cache, which the shared-state
  // step makes for the database kinds; "sqlite" leaves that step out.
  ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
  size_t before = log_text().size();
  EXPECT_EQ(
      ADM_upgrade_release(conn(), "sqlite", owner_.c_str(), &old, 1, 0, nullptr, log_, &error), 0)
      << (error ? utf8(error) : "") << log_text().substr(before);
  EXPECT_EQ(query(conn(), current), "1");
  free(error);
}

// The shared-state step of an upgrade gives a raster column its missing
// raster-id and band-id sequences, each after the highest id stored.
TEST_F(Install, RasterSequencesMadeByTheSharedStateUpgrade) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  ASSERT_EQ(repotest::exec(conn(), u"CREATE TABLE rt (id INTEGER)"), 0);
  SE_Registration reg = registered(81, u"RT", DB_REG_HAS_ROWID | DB_REG_HAS_RASTER);
  SE_RasterColumnRecord column{};
  column.rastercolumn_id = 5;
  db_wcopy(column.owner, DB_OWNER_NAME_UNITS, owner_.c_str());
  db_wcopy(column.table_name, DB_TABLE_NAME_UNITS, u"RT");
  db_wcopy(column.column_name, DB_COLUMN_NAME_UNITS, u"RASTER");
  column.minimum_id = 1;
  column.base_rastercolumn_id = 5;
  column.rastercolumn_mask = DB_RASTER_KIND_BLOB << 16;
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &column), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &column), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &column, &reg), 0)
      << utf8(conn()->xerr.message);
  SE_RasterRecord raster{};
  raster.raster_id = 7;
  raster.rastercolumn_id = 5;
  ASSERT_EQ(DB_raster_def_insert(conn(), &raster), 0) << utf8(conn()->xerr.message);
  SE_RasterBandRecord band{};
  band.rasterband_id = 72;
  band.raster_id = 7;
  band.sequence_nbr = 1;
  band.rastercolumn_id = 5;
  band.band_width = band.band_height = 8;
  band.block_width = band.block_height = 4;
  ASSERT_EQ(DB_rasterband_def_insert(conn(), &band), 0) << utf8(conn()->xerr.message);
  // A repository of an older release: the column's sequences are missing.
  const std::u16string rid = owner_ + u".QEL_RID_5", bid = owner_ + u".QEL_BID_5";
  for (const std::u16string &sequence : {rid, bid}) DBS_sequence_delete(conn(), sequence.c_str());
  ASSERT_EQ(DBS_sequence_exists(conn(), rid.c_str()), SE_SEQUENCE_NOEXIST);
  SE_ReleaseRecord old = setup::current_release();
  old.release = 93001;
  EXPECT_EQ(SM_convert(conn(), 0, &old, &log_), 0) << log_text();
  uint32_t next = 0;
  ASSERT_EQ(DBS_sequence_get_nextval(conn(), rid.c_str(), &next), 0) << log_text();
  EXPECT_EQ(next, 8u);
  ASSERT_EQ(DBS_sequence_get_nextval(conn(), bid.c_str(), &next), 0);
  EXPECT_EQ(next, 73u);
  std::string log = log_text();
  for (const char *said : {"successfully created for raster column", "Raster band sequence",
                           "with a starting id of 8.\n", "with a starting id of 73.\n"})
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
  free(error);
}

// The shared-state step makes the multiversion views of an older release
// again: below release 81000 every view, below 94002 the views of archiving
// tables only, from 94002 none. The views stand afterwards either way.
TEST_F(Install, MultiversionViewsOfOlderReleasesMadeAgain) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  for (const char16_t *sql : {u"CREATE TABLE mvt (id INTEGER NOT NULL, name NVARCHAR2(20))",
                              u"CREATE TABLE art (id INTEGER NOT NULL, name NVARCHAR2(20))"})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  SE_Registration mv = registered(81, u"MVT", DB_REG_HAS_ROWID);
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &mv, 1), 0) << utf8(conn()->xerr.message);
  mv.object_flags |= DB_REG_MULTIVERSION;
  ASSERT_EQ(DB_sp_registry_def_update(conn(), &mv), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_registered_table_create_imv_view(conn(), &mv), 0) << utf8(conn()->xerr.message);
  SE_Registration art = registered(82, u"ART", DB_REG_HAS_ROWID);
  ASSERT_EQ(DB_archive_create_history(conn(), &art, u"", u"", u"", 0), 0)
      << utf8(conn()->xerr.message);
  // Enabling recorded the archiving flag and the edit view.
  ASSERT_EQ(DBS_registration_get_by_id(conn(), 82, &art), 0);
  ASSERT_TRUE(art.object_flags & DB_REG_ARCHIVING);
  const std::string owner = utf8(owner_.c_str());
  struct Case {
    int32_t release;
    bool mv, archive;
  } cases[] = {{80000, true, true}, {93001, false, true}, {94002, false, false}};
  for (const Case &c : cases) {
    SE_ReleaseRecord old = setup::current_release();
    old.release = c.release;
    size_t before = log_text().size();
    EXPECT_EQ(SM_convert(conn(), 0, &old, &log_), 0) << log_text().substr(before);
    std::string log = log_text().substr(before);
    for (auto [view, want] :
         {std::pair<const char *, bool>{"MVT_EVW", c.mv}, {"ART_EVW", c.archive}})
      EXPECT_EQ(
          log.find("Successfully recreated MV-view " + owner + "." + view) != std::string::npos,
          want)
          << "release " << c.release << ", " << view << "\n"
          << log;
    EXPECT_EQ(query_list(conn(),
                         u"SELECT view_name FROM user_views WHERE view_name IN "
                         u"('MVT_EVW', 'ART_EVW') ORDER BY 1"),
              "ART_EVW,MVT_EVW")
        << "release " << c.release;
  }

  // The deletes table's key made again: with the key in place, after it
  // was dropped, and for a registration without a deletes table (logged,
  // still 0).
  const std::u16string key_columns =
      u"SELECT column_name FROM user_cons_columns WHERE constraint_name = 'D81_PK' ORDER BY "
      u"position";
  EXPECT_EQ(S_upgrade_deletes_constraint(conn(), &mv, &log_), 0);
  EXPECT_EQ(query_list(conn(), key_columns), "DELETED_AT,QEL_DELETES_ROW_ID,QEL_STATE_ID");
  ASSERT_EQ(repotest::exec(conn(), u"ALTER TABLE d81 DROP CONSTRAINT d81_pk"), 0);
  size_t before = log_text().size();
  EXPECT_EQ(S_upgrade_deletes_constraint(conn(), &mv, &log_), 0);
  EXPECT_EQ(query_list(conn(), key_columns), "DELETED_AT,QEL_DELETES_ROW_ID,QEL_STATE_ID");
  EXPECT_NE(log_text().find("Constraint " + owner + ".D81_PK on deletes table", before),
            std::string::npos)
      << log_text().substr(before);
  before = log_text().size();
  EXPECT_EQ(S_upgrade_deletes_constraint(conn(), &art, &log_), 0);
  EXPECT_NE(log_text().find("Error creating constraint on " + owner + ".D82", before),
            std::string::npos)
      << log_text().substr(before);
  free(error);
}

// The upgrade of the registered tables gives the index table of an indexed
// XML column of an older release its string_tag column.
TEST_F(Install, UpgradeBringsXmlIndexTablesUpToDate) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  ASSERT_EQ(repotest::exec(conn(), u"CREATE TABLE xt (id INTEGER)"), 0);
  SE_Registration reg = registered(82, u"XT", DB_REG_HAS_ROWID);
  SE_XmlIndexInfo index{};
  index.index_type = 1;
  db_wcopy(index.index_name, 32, u"XT_IDX");
  SE_XmlIndexTag tag{};
  db_wcopy(tag.tag_name, SE_XML_TAG_NAME_UNITS, u"/a/b");
  tag.data_type = 2;
  index.tag_count = 1;
  index.tags = &tag;
  ASSERT_EQ(DB_xmlindex_create(conn(), &index), 0) << utf8(conn()->xerr.message);
  SE_XmlColumnInfo info{};
  const std::u16string table = owner_ + u".XT";
  db_wcopy(info.table_name, 226, table.c_str());
  db_wcopy(info.column_name, 32, u"doc");
  info.index_info = &index;
  ASSERT_EQ(DB_xmlcolumn_create(conn(), &info, &reg), 0) << utf8(conn()->xerr.message);
  const std::u16string n = db_wformat("%d", info.column_id);
  // The index table of an older release has no string_tag.
  ASSERT_EQ(repotest::exec(conn(), u"DROP INDEX xmlix" + n + u"_st"), 0);
  ASSERT_EQ(repotest::exec(conn(), u"ALTER TABLE qel_xml_idx" + n + u" DROP COLUMN string_tag"), 0);
  std::string said;
  EXPECT_EQ(upgrade(&error, &said), 0) << said;
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tab_columns WHERE table_name = "
                  u"'QEL_XML_IDX" +
                      n + u"' AND column_name = 'STRING_TAG'"),
            "1");
  EXPECT_EQ(
      query(conn(), u"SELECT count(*) FROM user_indexes WHERE index_name = 'XMLIX" + n + u"_ST'"),
      "1");
  free(error);
}

// The catalogue tables brought up to date on their own: a schema without
// VERSION is left alone; a repository missing TABLE_REGISTRY and
// GEOMETRY_COLUMNS and the newer SPATIAL_REFERENCES columns gets them, the
// TABLE_REGISTRY lines going to standard output only, and LAYERS, current,
// is passed over without a line.
TEST_F(Install, TableSchemaUpgrade) {
  SE_WCHAR *error = nullptr;
  EXPECT_EQ(ADM_upgrade_table_schema(conn(), 0, 0, log_, &error), -1);
  EXPECT_NE(log_text().find("VERSION table not found when locking!"), std::string::npos);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables"), "0") << "nothing made";

  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  for (const char16_t *sql :
       {u"DROP TABLE table_registry CASCADE CONSTRAINTS", u"DROP TABLE geometry_columns",
        u"ALTER TABLE spatial_references DROP (xycluster_tol, zcluster_tol, mcluster_tol)"})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  size_t before = log_text().size();
  testing::internal::CaptureStdout();
  int rc = ADM_upgrade_table_schema(conn(), 0, 0, log_, &error);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << (error ? utf8(error) : "") << log_text().substr(before);
  EXPECT_EQ(out, "TABLE_REGISTRY table being created...\nTABLE_REGISTRY table created...\n");
  std::string log = log_text().substr(before);
  EXPECT_EQ(log.find("TABLE_REGISTRY"), std::string::npos) << log;
  for (const char *said :
       {"SPATIAL_REFERENCES table upgraded...", "GEOMETRY_COLUMNS table created..."})
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
  EXPECT_EQ(log.find("LAYERS"), std::string::npos) << log;
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tables WHERE table_name IN "
                  u"('TABLE_REGISTRY', 'GEOMETRY_COLUMNS')"),
            "2");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tab_columns WHERE table_name = "
                  u"'SPATIAL_REFERENCES' AND column_name = 'XYCLUSTER_TOL'"),
            "1");

  // Quiet, and current: nothing said anywhere.
  before = log_text().size();
  testing::internal::CaptureStdout();
  EXPECT_EQ(ADM_upgrade_table_schema(conn(), 1, 0, log_, &error), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(log_text().substr(before).find("table"), std::string::npos)
      << log_text().substr(before);
  free(error);
}

// GEOMETRY_COLUMNS of the older layout (no catalogue or schema columns) is
// moved aside as GEOMETRY_COLUMNS_30 with its rows, and an empty current
// one made; while GEOMETRY_COLUMNS_30 is taken the move fails (-515). A
// LAYERS table whose missing column cannot be added fails with -514, the
// table named in the caller's text, and the next run adds it.
TEST_F(Install, TableSchemaUpgradeOfOlderLayouts) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  const char16_t *older =
      u"CREATE TABLE geometry_columns (f_table_name NVARCHAR2(160) NOT NULL, f_geometry_column "
      u"NVARCHAR2(32) NOT NULL, g_table_name NVARCHAR2(160) NOT NULL, storage_type INTEGER, "
      u"geometry_type INTEGER, coord_dimension INTEGER, max_ppr INTEGER, srid INTEGER NOT NULL)";
  for (const char16_t *sql :
       {u"DROP TABLE geometry_columns", older,
        u"INSERT INTO geometry_columns VALUES ('T', 'S', 'F1', 1, 1, 2, 0, 1)"})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  EXPECT_EQ(DB_instance_geocol_table_exists(conn()), SE_INVALID_COLUMN_TYPE);
  size_t before = log_text().size();
  ASSERT_EQ(ADM_upgrade_table_schema(conn(), 1, 0, log_, &error), 0)
      << (error ? utf8(error) : "") << log_text().substr(before);
  std::string log = log_text().substr(before);
  for (const char *said :
       {"Found previous version of GEOMETRY_COLUMNS table,\n", "renamed to GEOMETRY_COLUMNS_30\n",
        "GEOMETRY_COLUMNS table created...\n"})
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
  EXPECT_EQ(query(conn(), u"SELECT g_table_name FROM geometry_columns_30"), "F1");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM geometry_columns"), "0");
  EXPECT_EQ(DB_instance_geocol_table_exists(conn()), 0);

  // Older again, with GEOMETRY_COLUMNS_30 still there.
  for (const char16_t *sql : {u"DROP TABLE geometry_columns", older})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  EXPECT_EQ(ADM_upgrade_table_schema(conn(), 1, 0, log_, &error), SE_SETUP_RENAME_FAILED);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(utf8(error).rfind("GEOMETRY_COLUMNS : Error (", 0), 0u) << utf8(error);
  EXPECT_EQ(DB_instance_geocol_table_exists(conn()), SE_INVALID_COLUMN_TYPE) << "left as it was";
  ASSERT_EQ(repotest::exec(conn(), u"DROP TABLE geometry_columns_30"), 0);
  ASSERT_EQ(ADM_upgrade_table_schema(conn(), 1, 0, log_, &error), 0);

  for (const char16_t *sql : {u"ALTER TABLE layers DROP CONSTRAINT layers_sfk",
                              u"ALTER TABLE layers DROP COLUMN "
                              u"secondary_srid"})
    ASSERT_EQ(repotest::exec(conn(), sql), 0) << utf8(sql);
  before = log_text().size();
  QELOCIExecuteFault("ADD (secondary_srid", 1652);
  EXPECT_EQ(ADM_upgrade_table_schema(conn(), 1, 0, log_, &error), SE_SETUP_UPGRADE_FAILED);
  QELOCIExecuteFault(nullptr, 0);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(utf8(error).rfind("LAYERS : Error (", 0), 0u) << utf8(error);
  EXPECT_NE(log_text().find("ERROR in adding columns to the LAYERS table.\nError: ", before),
            std::string::npos)
      << log_text().substr(before);
  EXPECT_EQ(DB_instance_layers_table_exists(conn()), SE_LAYERS_UPGRADE_NEEDED);
  before = log_text().size();
  ASSERT_EQ(ADM_upgrade_table_schema(conn(), 1, 0, log_, &error), 0) << log_text().substr(before);
  EXPECT_NE(log_text().find("LAYERS table upgraded...\n", before), std::string::npos);
  EXPECT_EQ(DB_instance_layers_table_exists(conn()), 0);
  free(error);
}

TEST_F(Install, VersionLockedElsewhere) {
  SE_ReleaseRecord release = setup::current_release();
  ASSERT_EQ(DB_instance_release_table_create(conn(), &release, nullptr), 0);
  repotest::BareSchema other(owner_);
  // Held until the other session ends its transaction.
  ASSERT_EQ(db_execute_ddlsql(other.get(), u"LOCK TABLE version IN EXCLUSIVE MODE NOWAIT", 1,
                              DB_EXEC_PLAIN),
            0);
  SE_WCHAR *error = nullptr;
  EXPECT_EQ(install(&error), SE_SETUP_VERSION_LOCKED);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(utf8(error).rfind("VERSION : Error (-49)\n", 0), 0u) << utf8(error);
  EXPECT_NE(log_text().find("Lock conflict detected for underlying database."), std::string::npos)
      << log_text();
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'LAYERS'"), "0");
  free(error);
}

// The last step starts the shared state: when that cannot be done (here
// another registered instance's leftover rows cannot be purged, it has no
// packages) the install says so and answers -530.
TEST_F(Install, SharedStateThatCannotStartStopsIt) {
  std::u16string broken = test_owner("B_");
  repotest::make_user(broken);
  ASSERT_EQ(
      instancetest::sys_exec(u"INSERT INTO QEL.INSTANCES (instance_id, instance_name, "
                             u"creation_date, status) SELECT NVL(MAX(instance_id), 0) + 100000, '" +
                             broken + u"', SYSDATE, 0 FROM QEL.INSTANCES"),
      0);
  SE_WCHAR *error = nullptr;
  EXPECT_EQ(install(&error), SE_SETUP_SHARED_STATE_FAILED);
  instancetest::sys_exec(u"DELETE FROM QEL.INSTANCES WHERE instance_name = '" + broken + u"'");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(utf8(error).rfind("Unable to start up shared memory. Error: ", 0), 0u) << utf8(error);
  EXPECT_NE(log_text().find("If yorbak is up and running, shutdown and try again.\n"),
            std::string::npos);
  free(error);
  error = nullptr;
  EXPECT_EQ(install(&error), 0) << (error ? utf8(error) : "");  // once it can, all is well
}

// The probe of a finished repository: complete only with the ST_Geometry
// family of the master schema; a missing table, STATES constraint or
// QELNUMTAB is found.
TEST_F(Install, FinishedRepositoryProbeChecksTheStGeometryFamily) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "") << log_text();
  free(error);
  // The tests' master schema holds no ST_Geometry family.
  size_t before = log_text().size();
  EXPECT_EQ(DB_instance_system_tables_exists(conn()), SE_SYSTEM_OBJECT_MISSING);
  EXPECT_NE(log_text().find("ERROR in checking system st_geometry type (1).", before),
            std::string::npos)
      << log_text().substr(before);

  instancetest::sys_exec(
      u"GRANT CREATE TRIGGER, CREATE SEQUENCE, CREATE VIEW, CREATE TYPE, CREATE LIBRARY, "
      u"CREATE PUBLIC SYNONYM, DROP PUBLIC SYNONYM, CREATE INDEXTYPE TO QEL");
  static const char *const kPackages[] = {"sref_util", nullptr};
  repotest::load_packages(u"QEL", kPackages);
  instancetest::Instance qel(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
  ASSERT_EQ(qel.status(), 0) << utf8(qel.get()->xerr.message);
  ASSERT_EQ(DB_instance_st_geometry_exists(qel.get(), 1), 1);
  SE_WCHAR *message = nullptr;
  ASSERT_EQ(DB_instance_st_geometry_create(qel.get(), nullptr, &message), 0)
      << utf8(qel.get()->xerr.message) << " / " << (message ? utf8(message) : "");
  free(message);
  EXPECT_EQ(DB_instance_system_tables_exists(conn()), 0) << log_text().substr(before);

  // A missing STATES constraint, QELNUMTAB type or table.
  repotest::exec(conn(), u"ALTER TABLE states DROP CONSTRAINT states_cuk");
  EXPECT_EQ(DB_instance_system_tables_exists(conn()), SE_INDEX_NOEXIST);
  EXPECT_EQ(DB_instance_states_constraint_create(conn(), nullptr), 0);
  repotest::exec(conn(), u"DROP TYPE qelnumtab");
  before = log_text().size();
  EXPECT_EQ(DB_instance_system_tables_exists(conn()), SE_SYSTEM_OBJECT_MISSING);
  EXPECT_NE(log_text().find("ERROR in checking QELNUMTAB type", before), std::string::npos);
  repotest::exec(conn(), u"DROP TABLE qel_logfile_pool");
  EXPECT_EQ(DB_instance_system_tables_exists(conn()), SE_SYSTEM_OBJECT_MISSING);

  repotest::exec(qel.get(), u"DELETE FROM spatial_references WHERE srid = 0");
  EXPECT_EQ(DB_instance_st_geometry_remove(qel.get()), 0);
}

// A VERSION table that gives no row stops the system tables with the
// read's status, logged with the database's error.
TEST_F(Install, UnreadableReleaseStopsTheSystemTables) {
  ASSERT_EQ(DB_instance_system_tables_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(repotest::exec(conn(), u"DELETE FROM version"), 0);
  EXPECT_EQ(DB_instance_system_tables_create(conn(), nullptr), DB_ORA_NO_DATA);
  EXPECT_NE(log_text().find("ERROR getting QEL server Release. (1403)."), std::string::npos)
      << log_text();
}

// The table-schema probe holds a repository whole only with both its
// LAYERS and its STATE_LINEAGES table.
TEST_F(Install, TheTableSchemaProbeWantsLayersAndLineages) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  free(error);
  const struct {
    const char *what;
    const char16_t *away;  // the table renamed for the case, or none
    int ok;
  } cases[] = {{"both", nullptr, 1},
               {"no LAYERS", u"LAYERS", 0},
               {"no STATE_LINEAGES", u"STATE_LINEAGES", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string away = c.away ? std::u16string(c.away) : u"";
    if (c.away) {
      ASSERT_EQ(repotest::exec(conn(), u"RENAME " + away + u" TO " + away + u"_AWAY"), 0);
    }
    EXPECT_EQ(setup::S_is_table_schema_ok(conn(), nullptr), c.ok);
    if (c.away) {
      ASSERT_EQ(repotest::exec(conn(), u"RENAME " + away + u"_AWAY TO " + away), 0);
    }
  }
}

// What run printed to standard output.
std::string S_stdout_of(const std::function<void()> &run) {
  fflush(stdout);
  char path[] = "/tmp/qel_stdout_XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  dup2(fd, 1);
  run();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  close(fd);
  unlink(path);
  return text;
}

// The release row of an upgrade: rewritten with the line "updated to" on
// standard output unless the run is quiet; a VERSION table whose probe
// answers neither "there" nor "missing" (here the probe refused) is dropped
// and made again with the new release, and nothing is printed.
TEST_F(Install, TheReleaseRowPrintedUnlessQuietAndAVersionTableMadeAgain) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  const std::u16string stored = u"SELECT release || ':' || description FROM version";
  const struct {
    const char *what;
    int32_t quiet;
    bool refused_probe;
    bool printed;
  } cases[] = {{"quiet", 1, false, false},
               {"not quiet", 0, false, true},
               {"a VERSION table the probe refuses", 0, true, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(repotest::exec(conn(), u"UPDATE version SET release = 102000, description = 'old'"),
              0);
    SE_ReleaseRecord old{};
    ASSERT_EQ(DB_instance_get_release(conn(), &old), 0);
    size_t before = log_text().size();
    int rc = -1;
    if (c.refused_probe)
      QELOCIPrepareFault("major,minor,bugfix,release,description,qelsvr_rel_low", 1031);
    const std::string printed = S_stdout_of([&] {
      rc = ADM_upgrade_release(conn(), "sqlite", owner_.c_str(), &old, c.quiet, 0, nullptr, log_,
                               &error);
    });
    QELOCIPrepareFault(nullptr, 0);
    EXPECT_EQ(rc, 0) << (error ? utf8(error) : "") << log_text().substr(before);
    EXPECT_EQ(printed.find("VERSION/release table updated to:\n\t10.2 ") != std::string::npos,
              c.printed)
        << printed;
    EXPECT_EQ(
        log_text().find("VERSION/release table being created...", before) != std::string::npos,
        c.refused_probe)
        << log_text().substr(before);
    EXPECT_EQ(query(conn(), stored).rfind("102001:", 0), 0u) << query(conn(), stored);
  }
  free(error);
}

// A package step that fails takes away the configuration tables this run
// made, so that the next run makes and loads them again: SERVER_CONFIG and
// DBTUNE when both were missing, SERVER_CONFIG alone when DBTUNE was there
// (which stays). The run answers -529 with the step's texts.
TEST_F(Install, AFailedPackageStepTakesTheConfigurationTablesOfTheRunAway) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  const std::u16string tables =
      u"SELECT table_name FROM user_tables WHERE table_name IN ('DBTUNE', 'SERVER_CONFIG') "
      u"ORDER BY 1";
  const struct {
    const char *what;
    std::vector<const char16_t *> dropped;
    const char *left;
  } cases[] = {{"both made in the run", {u"DBTUNE", u"SERVER_CONFIG"}, ""},
               {"SERVER_CONFIG made in the run", {u"SERVER_CONFIG"}, "DBTUNE"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char16_t *t : c.dropped)
      ASSERT_EQ(repotest::exec(conn(), u"DROP TABLE " + std::u16string(t)), 0);
    ASSERT_EQ(repotest::exec(conn(), u"DROP PACKAGE layers_util"), 0);
    QELOCIExecuteFault("CREATE OR REPLACE PACKAGE layers_util AS", 1031);
    std::string said;
    EXPECT_EQ(upgrade(&error, &said), SE_SETUP_PACKAGES_FAILED) << said;
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_NE(said.find("ERROR in creating system stored procedures."), std::string::npos) << said;
    EXPECT_EQ(utf8(error).rfind(" Error (", 0), 0u) << utf8(error);
    EXPECT_EQ(query_list(conn(), tables), c.left);
    EXPECT_EQ(upgrade(&error, &said), 0) << said;
    EXPECT_EQ(query_list(conn(), tables), "DBTUNE,SERVER_CONFIG") << "made again";
    EXPECT_NE(query(conn(), u"SELECT COUNT(*) FROM server_config"), "0");
  }
  free(error);
}

// The shared-state step of an upgrade by a user without the special
// privileges it needs: -25, the text naming the grants (for Oracle) or a
// user with dbo privileges (for the other database kinds) logged and
// given to the caller, the user named in it.
TEST_F(Install, ASharedStateUpgradeWithoutPrivilegesNamesWhatItNeeds) {
  SE_WCHAR *error = nullptr;
  ASSERT_EQ(install(&error), 0) << (error ? utf8(error) : "");
  const std::string user = utf8(owner_.c_str());
  const std::string grants =
      "To upgrade your Korvex for Oracle \nrepository, you will also have to grant the "
      "following\nadditional permissions to the " +
      user +
      " user to accomplish\nthe upgrade:\n\nGRANT CREATE SESSION,\n  CREATE TABLE,\n  CREATE "
      "PROCEDURE,\n  CREATE SEQUENCE,\n  CREATE TRIGGER,\n  UNLIMITED TABLESPACE,\n  CREATE "
      "TYPE,\n  CREATE LIBRARY,\n  CREATE PUBLIC SYNONYM,\n  DROP PUBLIC SYNONYM,\n  ALTER ANY "
      "INDEX,\n  CREATE ANY INDEX,\n  DROP ANY INDEX,\n  CREATE ANY TRIGGER,\n  CREATE ANY "
      "VIEW,\n  DROP ANY VIEW,\n  SELECT ANY TABLE,\n  CREATE OPERATOR,\n  ADMINISTER DATABASE "
      "TRIGGER,\n  CREATE INDEXTYPE \nTO " +
      user + ";\n\n";
  const std::string dbo =
      "The " + user +
      " user cannot perform the upgrade.\nA user with dbo privileges is required.\n";
  const struct {
    const char *dbms;
    const std::string &text;
  } cases[] = {{"oracle11g", grants}, {"postgresql", dbo}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dbms);
    SE_ReleaseRecord old{};
    ASSERT_EQ(DB_instance_get_release(conn(), &old), 0);
    size_t before = log_text().size();
    EXPECT_EQ(
        ADM_upgrade_release(conn(), c.dbms, owner_.c_str(), &old, 1, 0, nullptr, log_, &error),
        SE_NO_PERMISSIONS);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(utf8(error), c.text);
    // The log line is the text without its closing line ends.
    const std::string line = c.text.substr(0, c.text.find_last_not_of('\n') + 1);
    EXPECT_NE(log_text().find(line, before), std::string::npos) << log_text().substr(before);
  }
  free(error);
}

TEST_F(Install, FailedDbtuneFileLeavesNeitherConfigurationTable) {
  std::filesystem::create_directories(home_ + "/etc");
  std::ofstream(home_ + "/etc/dbtune.qel") << "##DEFAULTS\nB_STORAGE \"PCTFREE 0\"\n";  // no END
  SE_WCHAR *error = nullptr;
  EXPECT_EQ(install(&error), SE_SETUP_LOAD_FAILED);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(utf8(error).rfind("dbtune : Error (", 0), 0u) << utf8(error);
  EXPECT_EQ(
      query(conn(),
            u"SELECT count(*) FROM user_tables WHERE table_name IN ('DBTUNE', 'SERVER_CONFIG')"),
      "0");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'LAYERS'"),
            "1");  // kept for the next run
  free(error);
}

}  // namespace
}  // namespace setuptest
