// Registration lookups against the real server: a TABLE_REGISTRY row read
// by name and by id with NULL columns taken as their defaults, the
// multiversion view kept only while it exists, the statement prepared once
// per connection, and names that are no identifiers simply not found.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class RegistrationLookup : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    exec(conn(), u"CREATE TABLE roads (objectid INTEGER NOT NULL, name VARCHAR2(20))");
    exec(conn(),
         u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
         u"registration_date) VALUES (7, 'ROADS', '" +
             owner() + u"', 4, 1200)");
    exec(conn(),
         u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
         u"description, "
         u"object_flags, registration_date, config_keyword, minimum_id, imv_view_name) VALUES (8, "
         u"'PARCELS', '" +
             owner() + u"', 'OBJECTID', 'land parcels', 11, 1300, 'DEFAULTS', 500, 'PARCELS_MV')");
  }
};

TEST_F(RegistrationLookup, NullColumnsReadAsDefaults) {
  SE_Registration by_name{}, by_id{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"roads", &by_name), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(DBS_registration_get_by_id(conn(), 7, &by_id), 0) << utf8(conn()->xerr.message);
  for (const SE_Registration *r : {&by_name, &by_id}) {
    EXPECT_STREQ(r->marker, "ReG");
    EXPECT_EQ(r->registration_id, 7);
    EXPECT_EQ(utf8(r->owner), utf8(owner().c_str()));
    EXPECT_EQ(utf8(r->table_name), "ROADS");
    EXPECT_EQ(utf8(r->rowid_column), "");
    EXPECT_EQ(utf8(r->description), "");
    EXPECT_EQ(utf8(r->config_keyword), "");
    EXPECT_EQ(utf8(r->imv_view_name), "");
    EXPECT_EQ(r->object_flags, DB_REG_HAS_LAYER);
    EXPECT_EQ(r->registration_date, 1200);
    EXPECT_EQ(r->minimum_id, 1u);
    EXPECT_EQ(r->permissions, 0);
  }
}

TEST_F(RegistrationLookup, EveryColumnAndTheViewWhileItExists) {
  exec(conn(), u"CREATE TABLE parcels (objectid INTEGER NOT NULL)");
  exec(conn(), u"CREATE VIEW parcels_mv AS SELECT * FROM parcels");
  SE_Registration r{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), (owner() + u".PARCELS").c_str(), &r), 0);
  EXPECT_EQ(utf8(r.rowid_column), "OBJECTID");
  EXPECT_EQ(utf8(r.description), "land parcels");
  EXPECT_EQ(utf8(r.config_keyword), "DEFAULTS");
  EXPECT_EQ(r.minimum_id, 500u);
  EXPECT_EQ(r.object_flags, DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM | DB_REG_MULTIVERSION);
  EXPECT_EQ(utf8(r.imv_view_name), "PARCELS_MV");

  // The view dropped: the registration still reads, without the view.
  exec(conn(), u"DROP VIEW parcels_mv");
  ASSERT_EQ(DBS_registration_get_by_id(conn(), 8, &r), 0);
  EXPECT_STREQ(r.marker, "ReG");
  EXPECT_EQ(utf8(r.imv_view_name), "");
}

TEST_F(RegistrationLookup, MissesClearTheRecord) {
  struct Case {
    const char *what;
    const char16_t *name; /* null: by id 99 */
  } const cases[] = {
      {"unknown id", nullptr},
      {"unknown table", u"RIVERS"},
      {"other owner", u"SYSTEM.ROADS"},
      {"quote in the name", u"ROADS' OR 'A'='A"},
      {"comment in the name", u"ROADS--"},
      {"statement in the name", u"ROADS; DROP TABLE ROADS"},
  };
  for (const Case &c : cases) {
    SE_Registration r;
    memset(&r, 0x5a, sizeof r);
    int rc = c.name ? DBS_registration_get_by_name(conn(), c.name, &r)
                    : DBS_registration_get_by_id(conn(), 99, &r);
    EXPECT_EQ(rc, SE_REGISTRATION_NOEXIST) << c.what;
    EXPECT_EQ(r.marker[0], 0) << c.what;
    EXPECT_EQ(r.registration_id, 0) << c.what;
    EXPECT_EQ(r.table_name[0], 0) << c.what;
  }
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM roads"), "0");  // still there
}

TEST_F(RegistrationLookup, EachLookupPreparesOnce) {
  SE_Registration r{};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(DBS_registration_get_by_name(conn(), u"ROADS", &r), 0);
    ASSERT_EQ(DBS_registration_get_by_id(conn(), 8, &r), 0);
  }
  EXPECT_EQ(conn()->registry_by_name_slot.prepared, 1);
  EXPECT_EQ(conn()->registry_by_name_slot.hits, 3);
  EXPECT_EQ(conn()->registry_by_id_slot.prepared, 1);
  EXPECT_EQ(conn()->registry_by_id_slot.hits, 3);
  EXPECT_EQ(utf8(r.table_name), "PARCELS");
}

// A schema without TABLE_REGISTRY is an answer, not a failure: -37 and a
// cleared record from both lookups, with nothing written to the log (the
// Oracle error still on the connection).
TEST_F(RegistrationLookup, MissingRegistryTable) {
  exec(conn(), u"DROP TABLE table_registry");
  dbtest::LogCapture log;
  SE_Registration r;
  memset(&r, 0x5a, sizeof r);
  EXPECT_EQ(DBS_registration_get_by_id(conn(), 7, &r), SE_TABLE_NOEXIST);
  EXPECT_EQ(r.marker[0], 0);
  memset(&r, 0x5a, sizeof r);
  EXPECT_EQ(DBS_registration_get_by_name(conn(), u"ROADS", &r), SE_TABLE_NOEXIST);
  EXPECT_EQ(r.marker[0], 0);
  EXPECT_EQ(conn()->xerr.dbms_error, 942);
  EXPECT_EQ(conn()->xerr.status, SE_DB_IO_ERROR);
  std::string written;
  for (const std::string &line : log.lines()) written += line;
  EXPECT_EQ(written, "");
}

// A lookup by id failing for another reason logs its own statement, also
// when another slot has been prepared since (the connection's statement
// text buffer then holds that one).
TEST_F(RegistrationLookup, AFailedLookupByIdLogsItsOwnStatement) {
  SE_Registration r{};
  ASSERT_EQ(DBS_registration_get_by_id(conn(), 7, &r), 0);
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"ROADS", &r), 0);
  ASSERT_EQ(QELOCIStmtBreak(conn()->registry_by_id_slot.sda.stmthp, 3106), OCI_SUCCESS);
  dbtest::LogCapture log;
  EXPECT_EQ(DBS_registration_get_by_id(conn(), 7, &r), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 3106);
  EXPECT_TRUE(
      log.contains("Error in S_query_registry_table_by_id(), SQL: SELECT /* VANU DAD_7 */"));
  EXPECT_FALSE(log.contains("DAD_6"));
}

}  // namespace
}  // namespace repotest
