// Deleting the main instance (the master schema QEL) against the real
// server, in a database of its own: refused while another instance is
// registered (-461) and while more than one ST_GEOMETRY column exists
// (-464, the status put back); otherwise the one ST_GEOMETRY column
// the repository keeps (ROZ_ITEMS.SHAPE) goes with its table, and the whole
// ST_Geometry family (operators, index type, statistics, types, packages,
// library, public synonyms) with the repository's tables, packages and
// sequences.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_instance.h"
#include "db_setup.h"
#include "qel_env.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class MasterDelete : public MasterSchemaTest {
 protected:
  void SetUp() override {
    MasterSchemaTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(SES_putenv("QELHOME=" QEL_HOME_DIR), 0);
    ASSERT_EQ(instancetest::sys_exec(
                  u"GRANT CREATE TRIGGER, CREATE SEQUENCE, CREATE VIEW, CREATE TYPE, CREATE "
                  u"LIBRARY, CREATE PUBLIC SYNONYM, DROP PUBLIC SYNONYM, CREATE INDEXTYPE TO QEL"),
              0);
    qel_ = open(u"QEL", u"QEL");
    SE_WCHAR *error = nullptr;
    int rc = ADM_install_release(conn(), u"", u"QEL", 1, nullptr, nullptr, &error);
    std::string why = error ? utf8(error) : "";
    free(error);
    ASSERT_EQ(rc, 0) << why << " / " << utf8(conn()->xerr.message);
  }
  void TearDown() override {
    qel_.reset();
    SES_putenv("QELHOME");
  }
  DB_ConnectionRecord *conn() { return qel_->get(); }
  std::string q(const std::u16string &sql) { return query(conn(), sql); }
  std::unique_ptr<instancetest::Instance> qel_;
};

TEST_F(MasterDelete, RefusedWhileOthersDependThenTakesTheFamilyAlong) {
  ASSERT_EQ(q(u"SELECT count(*) FROM user_operators WHERE operator_name = 'ST_ENVINTERSECTS'"), "1")
      << "the install made the family";
  int32_t status = 0;

  // Another instance registered (of a user that exists): nothing happens.
  make_user(u"R_OTHER");
  ASSERT_EQ(exec(conn(),
                 u"INSERT INTO instances (instance_id, instance_name, creation_date, status) "
                 u"VALUES (9001, 'R_OTHER', SYSDATE, 1)"),
            0);
  EXPECT_EQ(DB_instance_delete_project_instance(conn()), -461);
  ASSERT_EQ(exec(conn(), u"DELETE FROM instances WHERE instance_id = 9001"), 0);
  ASSERT_EQ(DB_instance_get_status(conn(), &status), 0);
  EXPECT_EQ(status, 1);

  // Two ST_GEOMETRY columns: refused with the status put back (nothing was
  // taken), and the family kept.
  ASSERT_EQ(exec(conn(), u"CREATE TABLE roz_items (id INTEGER, shape QEL.ST_GEOMETRY)"), 0);
  ASSERT_EQ(exec(conn(), u"CREATE TABLE parcels (id INTEGER, shape QEL.ST_GEOMETRY)"), 0);
  EXPECT_EQ(DB_instance_delete_project_instance(conn()), SE_STGEOM_COLUMNS_EXIST);
  ASSERT_EQ(DB_instance_get_status(conn(), &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(q(u"SELECT count(*) FROM user_types WHERE type_name = 'ST_GEOMETRY'"), "1");

  // The repository's own ST column only: the table goes, then the family
  // and the repository.
  ASSERT_EQ(exec(conn(), u"DROP TABLE parcels"), 0);
  ASSERT_EQ(exec(conn(),
                 u"INSERT INTO st_geometry_columns (owner, table_name, column_name, "
                 u"geometry_type, srid) VALUES ('QEL', 'ROZ_ITEMS', 'SHAPE', 'ST_GEOMETRY', 0)"),
            0);
  ASSERT_EQ(DB_instance_set_status(conn(), 1), 0);
  ASSERT_EQ(DB_instance_delete_project_instance(conn()), 0) << utf8(conn()->xerr.message);
  struct Gone {
    const char16_t *sql;
  };
  const Gone gone[] = {
      {u"SELECT count(*) FROM user_tables WHERE table_name IN ('ROZ_ITEMS', "
       u"'ST_GEOMETRY_COLUMNS', 'ST_SPATIAL_REFERENCES', 'LAYERS', 'TABLE_REGISTRY')"},
      {u"SELECT count(*) FROM user_operators"},
      {u"SELECT count(*) FROM user_indextypes"},
      {u"SELECT count(*) FROM user_associations"},
      {u"SELECT count(*) FROM user_types WHERE type_name LIKE 'ST\\_%' ESCAPE '\\'"},
      {u"SELECT count(*) FROM user_libraries"},
      {u"SELECT count(*) FROM all_synonyms WHERE owner = 'PUBLIC' AND table_owner = 'QEL'"},
      {u"SELECT count(*) FROM user_sequences"},
  };
  for (const Gone &g : gone) EXPECT_EQ(q(g.sql), "0") << utf8(g.sql);
}

}  // namespace
}  // namespace repotest
