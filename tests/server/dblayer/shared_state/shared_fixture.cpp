// Set-up of the shared-state tests (see shared_fixture.h).
#include "shared_fixture.h"

#include "db_access.h"

namespace sharedtest {

// Works through its own short session as the owner, which ends on return. Both the per-test schema
// and the master schema QEL are filled this way.
void prepare_schema(const std::u16string &owner) {
  static const char *const kPackages[] = {"qel_util", "pinfo_util", "lock_util", "registry_util",
                                          nullptr};
  repotest::BareSchema schema(owner);
  // QEL's own registry exists already; the other tables are made here.
  for (const char16_t *sql : {u"CREATE TABLE table_registry (registration_id INTEGER, table_name "
                              u"NVARCHAR2(160), owner NVARCHAR2(32), rowid_column NVARCHAR2(32), "
                              u"description NVARCHAR2(65), object_flags INTEGER, registration_date "
                              u"INTEGER, config_keyword NVARCHAR2(32), minimum_id INTEGER, "
                              u"imv_view_name NVARCHAR2(32))",
                              u"CREATE TABLE raster_columns (rastercolumn_id INTEGER)",
                              u"CREATE TABLE versions (version_id INTEGER)",
                              u"CREATE TABLE locators (locator_id INTEGER)"}) {
    // The statement's text decides what is skipped: for QEL only the first of the four is passed
    // over, the other three still run.
    if (owner == u"QEL" && std::u16string(sql).find(u"table_registry") != std::u16string::npos)
      continue;
    repotest::exec(schema.get(), sql);
  }
  repotest::load_packages(schema.get(), kPackages);
}

void prepare_master() {
  static bool made = false;
  if (made) return;
  // Set before the work, so a failed first attempt is not repeated by later tests in this process.
  made = true;
  repotest::make_master_schema();
  {
    repotest::BareSchema qel(u"QEL");  // the master schema has no METADATA of its own
    repotest::exec(qel.get(), u"CREATE TABLE metadata (record_id INTEGER)");
  }
  prepare_schema(u"QEL");
  instancetest::Instance qel(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
  // A fatal assertion only returns from this function; the caller's SetUp carries on unless it
  // checks for the failure itself.
  ASSERT_EQ(qel.status(), 0);
  EXPECT_EQ(DB_instance_shared_memory_create(qel.get(), nullptr), 0)
      << utf8(qel.get()->xerr.message);
}

void SharedStateTest::SetUp() {
  RepositoryTest::SetUp();
  // A skip or fatal failure in the base SetUp merely returns here, so it has to be checked before
  // the connection is used.
  if (IsSkipped() || HasFatalFailure()) return;
  prepare_schema(owner());
  // Registered as an instance, so that the purges reach its rows.
  repotest::make_master_schema();
  // MAX without GROUP BY yields one row even from an empty table, so one instance is inserted
  // either way: id 1 when there is none, 8 when the highest is 7.
  EXPECT_EQ(instancetest::sys_exec(
                u"INSERT INTO QEL.INSTANCES (instance_id, instance_name, creation_date, status) "
                u"SELECT NVL(MAX(instance_id), 0) + 1, '" +
                owner() + u"', SYSDATE, 0 FROM QEL.INSTANCES"),
            0);
  ASSERT_EQ(DB_instance_shared_memory_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
}

std::unique_ptr<instancetest::Instance> SharedStateTest::open_another() const {
  auto other = std::make_unique<instancetest::Instance>(owner(), owner(),
                                                        instancetest::password_of(owner()));
  // ASSERT_EQ cannot be used in a function that returns a value, so after a failed log-on the
  // caller still receives the object.
  EXPECT_EQ(other->status(), 0);
  return other;
}

}  // namespace sharedtest
