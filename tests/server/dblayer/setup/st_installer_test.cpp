// The ST_Geometry type family as a whole in the master schema QEL against
// the server: the existence check's requests, the install with its
// coordinate systems and default spatial references, the subtypes with
// the operators that return them, an outdated unit brought up to date, and
// the removal that ST_GEOMETRY columns (of the type or a subtype) refuse.
// The family is removed again after each test (other tests of this binary
// must not find it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "db_instance_fixture.h"
#include "db_raster.h"
#include "db_setup.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_env.h"
#include "qel_test_db.h"
#include "repo_fixture.h"
#include "setup_fixture.h"
#include "setup_internal.h"
#include "st_family_fixture.h"

namespace setuptest {
namespace {

using StInstaller = StFamilyTest;

TEST_F(StInstaller, InstallUpgradeAndRemove) {
  conn()->setup_flags = 0;
  EXPECT_EQ(DB_instance_st_geometry_exists(conn(), 0), 0);
  ASSERT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1) << utf8(conn()->xerr.message);
  EXPECT_EQ(conn()->setup_flags, 0x08) << "install";

  SE_WCHAR *message = nullptr;
  ASSERT_EQ(DB_instance_st_geometry_create(conn(), nullptr, &message), 0)
      << utf8(conn()->xerr.message) << " / " << (message ? utf8(message) : "");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(utf8(message), "");
  free(message);
  EXPECT_EQ(conn()->setup_flags, 0);
  EXPECT_EQ(conn()->st_geometry_release, 1012);
  int count = 0;
  DB_Package *rows = setup::st_package_list(&count);
  std::string units;
  for (int i = 0; i < count; i++) {
    uint16_t found = rows[i].is_type ? setup::S_type_get_release(conn(), rows[i])
                                     : setup::S_package_get_release(conn(), rows[i].name);
    EXPECT_EQ(found, rows[i].expected_release) << rows[i].name;
    units += std::string(units.empty() ? "" : " ") + rows[i].name;
  }
  // The whole family, in load order: each declaration before its body, the
  // index packages after the type, the index types' bodies last.
  std::string subtypes;
  for (const char *t : {"point", "curve", "surface", "geomcollection", "linestring", "polygon",
                        "multipoint", "multicurve", "multisurface", "multilinestring",
                        "multipolygon", "pointfromtext", "mpointfromtext", "linefromtext",
                        "mlinefromtext", "polyfromtext", "mpolyfromtext", "geomfromtext"})
    subtypes += std::string(" st_") + t + " st_" + t + "_body";
  EXPECT_EQ(units,
            "st_geometry_kvrlib_pkg st_type_user st_type_util st_geom_util st_geom_cols_util "
            "st_spref_util st_cref_util st_geometry st_geometry_body spx_util st_type_export" +
                subtypes +
                " st_domain_operators st_relation_operators st_geometry_operators "
                "st_domain_methods st_domain_methods_body st_domain_stats st_domain_stats_body");
  // The subtypes, each under its supertype, and the operators that return
  // one of them.
  struct Sub {
    const char16_t *type;
    const char *under;
  } subs[] = {{u"ST_POINT", "ST_GEOMETRY"},
              {u"ST_LINESTRING", "ST_CURVE"},
              {u"ST_MULTIPOLYGON", "ST_MULTISURFACE"},
              {u"ST_POLYFROMTEXT", "ST_POLYGON"}};
  for (const Sub &t : subs)
    EXPECT_EQ(query(conn(), u"SELECT supertype_name FROM user_types WHERE type_name = '" +
                                std::u16string(t.type) + u"'"),
              t.under);
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_types WHERE type_name = 'ST_GEOMETRY' "
                  u"OR supertype_name LIKE 'ST%'"),
            "19");
  struct Op {
    const char16_t *name;
    const char *returns;
  } ops[] = {{u"ST_ENVELOPE", "ST_POLYGON"},
             {u"ST_STARTPOINT", "ST_POINT"},
             {u"ST_ENDPOINT", "ST_POINT"},
             {u"ST_POINTONSURFACE", "ST_POINT"},
             {u"ST_EXTERIORRING", "ST_LINESTRING"},
             {u"ST_INTERIORRINGN", "ST_LINESTRING"},
             {u"ST_POINTN", "ST_POINT"}};
  for (const Op &o : ops)
    EXPECT_EQ(query(conn(), u"SELECT return_type FROM user_opbindings WHERE operator_name = '" +
                                std::u16string(o.name) + u"'"),
              o.returns);
  // The coordinate systems of the file, a default reference for each one
  // in range, Unknown_CoordSys and srid 0 (also in the repository's table).
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM st_coordinate_systems WHERE id > 0"), "10");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM st_spatial_references s, st_coordinate_systems "
                  u"c WHERE s.srid = c.id AND c.id BETWEEN 2000 AND 300000"),
            query(conn(),
                  u"SELECT count(*) FROM st_coordinate_systems WHERE id BETWEEN 2000 AND "
                  u"300000"));
  EXPECT_EQ(query(conn(), u"SELECT sr_name FROM st_spatial_references WHERE srid = 300000"),
            "Unknown_CoordSys");
  EXPECT_EQ(query(conn(), u"SELECT description FROM st_spatial_references WHERE srid = 0"),
            "Default Spatial Reference SRID 0");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM spatial_references WHERE srid = 0"), "1");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM dual WHERE st_spref_seq.nextval > 300000"), "1")
      << "users' references come after the defaults";

  // Everything current: nothing to do, but the light upgrade steps run,
  // which remove the external-procedure functions of an older install.
  for (const char16_t *f : {u"getLibraryVersion", u"checkLibraryVersion"})
    exec(conn(), u"CREATE OR REPLACE FUNCTION " + std::u16string(f) +
                     u" RETURN NUMBER IS BEGIN RETURN 1; END;");
  EXPECT_EQ(DB_instance_st_geometry_exists(conn(), 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(conn()->setup_flags, 0);
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_objects WHERE object_name IN "
                  u"('GETLIBRARYVERSION', 'CHECKLIBRARYVERSION')"),
            "0");
  // A schema from before the bodies' release function, whose types a table
  // holds: declarations without it and no bodies. The upgrade extends the
  // declarations in place and loads the bodies; the table keeps its row.
  exec(conn(), u"CREATE TABLE geom_keeper (id INTEGER, shape ST_GEOMETRY)");
  exec(conn(), u"INSERT INTO geom_keeper (id) VALUES (1)");
  for (const char16_t *type : {u"st_geometry", u"st_domain_methods", u"st_domain_stats"}) {
    exec(conn(), u"ALTER TYPE " + std::u16string(type) +
                     u" DROP STATIC FUNCTION get_release RETURN NUMBER CASCADE");
    exec(conn(), u"CREATE OR REPLACE TYPE BODY " + std::u16string(type) + u" AS END;");
  }
  ASSERT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1);
  EXPECT_EQ(conn()->setup_flags, 0x04) << "upgrade";
  ASSERT_EQ(DB_stgeom_create_schema(conn(), nullptr, nullptr), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_type_methods WHERE method_name = 'GET_RELEASE' AND "
                  u"type_name IN ('ST_GEOMETRY', 'ST_DOMAIN_METHODS', 'ST_DOMAIN_STATS')"),
            "3");
  for (int i = 0; i < count; i++) {
    if (!rows[i].is_type) continue;
    EXPECT_EQ(setup::S_type_get_release(conn(), rows[i]), rows[i].expected_release) << rows[i].name;
  }
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM geom_keeper"), "1");

  // The declaration as an older release left it: its text names that
  // release. Tables and types are built on it, so Oracle refuses to
  // replace it (ORA-02303): the upgrade brings it forward in place and the
  // release check then finds nothing to do. A declaration that cannot be
  // brought forward in place is refused with its name, the table intact.
  auto mark_release = [](const char *type, const char *from, const char *to) {
    qeltest::super_exec(std::string("DO $$ BEGIN EXECUTE format('COMMENT ON TYPE %s IS %L', "
                                    "'\"QEL\".\"") +
                        type + "\"'::regtype, replace(obj_description('\"QEL\".\"" + type +
                        "\"'::regtype, 'pg_type'), 'C_Type_Release " + from +
                        "', 'C_Type_Release " + to + "')); END $$");
  };
  exec(conn(), u"ALTER TYPE st_geometry DROP STATIC FUNCTION get_release RETURN NUMBER CASCADE");
  mark_release("ST_GEOMETRY", "1012", "1007");
  ASSERT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1);
  EXPECT_EQ(conn()->setup_flags, 0x04) << "upgrade";
  message = nullptr;
  ASSERT_EQ(DB_stgeom_create_schema(conn(), nullptr, &message), 0)
      << utf8(conn()->xerr.message) << " / " << (message ? utf8(message) : "");
  free(message);
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_type_methods WHERE method_name = 'GET_RELEASE' AND "
                  u"type_name = 'ST_GEOMETRY'"),
            "1");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM geom_keeper"), "1");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_types WHERE type_name = 'ST_POINT'"), "1");
  EXPECT_EQ(DB_instance_st_geometry_exists(conn(), 1), 0) << "current in place";
  EXPECT_EQ(conn()->setup_flags, 0);
  mark_release("ST_GEOMETRY", "1007", "1012");

  exec(conn(), u"CREATE TABLE point_keeper (id INTEGER, shape ST_POINT)");
  exec(conn(), u"INSERT INTO point_keeper (id) VALUES (1)");
  mark_release("ST_POINT", "1001", "1000");
  ASSERT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1);
  message = nullptr;
  EXPECT_EQ(DB_stgeom_create_schema(conn(), nullptr, &message), SE_DB_IO_ERROR);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(utf8(message),
            "Unable to load Type st_point, tables or types depend on it and its declaration "
            "cannot be brought forward in place.\n");
  free(message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM point_keeper"), "1");
  mark_release("ST_POINT", "1000", "1001");
  conn()->setup_flags = 0;
  exec(conn(), u"DROP TABLE point_keeper");
  exec(conn(), u"DROP TABLE geom_keeper");

  // One unit gone: an upgrade that loads it again.
  exec(conn(), u"DROP PACKAGE st_cref_util");
  ASSERT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1);
  EXPECT_EQ(conn()->setup_flags, 0x04) << "upgrade";
  message = nullptr;
  ASSERT_EQ(DB_stgeom_create_schema(conn(), nullptr, &message), 0) << utf8(conn()->xerr.message);
  free(message);
  EXPECT_EQ(setup::S_package_get_release(conn(), "st_cref_util"), 1001);
  EXPECT_EQ(conn()->setup_flags, 0);
  EXPECT_EQ(DB_stgeom_create_schema(conn(), nullptr, nullptr), 0) << "no request, no work";

  // An ST_GEOMETRY column, or one of a subtype, keeps the family; without
  // them everything goes.
  std::string installed = objects();
  exec(conn(), u"CREATE TABLE point_holder (shape ST_POINT)");
  EXPECT_EQ(DB_instance_st_geometry_remove(conn()), SE_STGEOM_COLUMNS_EXIST);
  exec(conn(), u"DROP TABLE point_holder");
  exec(conn(), u"CREATE TABLE geom_holder (shape ST_GEOMETRY)");
  exec(conn(),
       u"INSERT INTO st_geometry_columns (owner, table_name, column_name, geometry_type, "
       u"srid) VALUES ('QEL', 'GEOM_HOLDER', 'SHAPE', 'ST_GEOMETRY', 0)");
  EXPECT_EQ(DB_instance_st_geometry_remove(conn()), SE_STGEOM_COLUMNS_EXIST);
  EXPECT_EQ(objects(), installed);
  exec(conn(), u"DELETE FROM st_geometry_columns");
  exec(conn(), u"DROP TABLE geom_holder");
  EXPECT_EQ(DB_instance_st_geometry_remove(conn()), 0);
  EXPECT_EQ(objects(), "");
  conn()->setup_flags = 0;
  EXPECT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1);
  EXPECT_EQ(conn()->setup_flags, 0x08);
}

// The files an install runs: a unit whose file is missing fails it, and
// the install then removes what it made, the caller's message naming the
// file; a 10g server runs the 10g forms of the index package and the index
// type's body (the other forms may be missing), and a missing 10g form
// fails it.
TEST_F(StInstaller, InstallRunsTheServersFiles) {
  const struct {
    int dbms_release;
    std::vector<std::string> missing;
    int status;
    const char *unit, *file;  // the message's
  } cases[] = {
      {16, {"st_geom_util.spb"}, SE_HOME_FILE_NOT_FOUND, "st_geom_util", "st_geom_util.spb"},
      {16,
       {"st_domain_stats.stb"},
       SE_HOME_FILE_NOT_FOUND,
       "st_domain_stats_body",
       "st_domain_stats.stb"},
      {14, {"spx_util.sps", "spx_util.spb", "st_domain_methods.stb"}, 0, "", ""},
      {14, {"spx_util_10g.spb"}, SE_HOME_FILE_NOT_FOUND, "spx_util", "spx_util_10g.spb"},
      {14,
       {"st_domain_methods_10g.stb"},
       SE_HOME_FILE_NOT_FOUND,
       "st_domain_methods_body",
       "st_domain_methods_10g.stb"},
  };
  int release = conn()->dbms_release;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.missing.front() + " missing, server release " + std::to_string(c.dbms_release));
    char dir[] = "/tmp/qelsthome_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string home = dir;
    std::filesystem::create_directories(home + "/lib");
    for (const auto &f : std::filesystem::directory_iterator(std::string(QEL_HOME_DIR) + "/lib"))
      if (std::find(c.missing.begin(), c.missing.end(), f.path().filename()) == c.missing.end())
        std::filesystem::copy(f.path(), home + "/lib/" + f.path().filename().string());
    ASSERT_EQ(SES_putenv(("QELHOME=" + home).c_str()), 0);
    conn()->dbms_release = c.dbms_release;
    conn()->setup_flags = 0;
    ASSERT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1);
    SE_WCHAR *message = nullptr;
    EXPECT_EQ(DB_instance_st_geometry_create(conn(), nullptr, &message), c.status)
        << (message ? utf8(message) : "");
    ASSERT_NE(message, nullptr);
    EXPECT_NE(
        utf8(message).find(*c.unit ? std::string("Unable to load Type ") + c.unit + ", file " +
                                         home + "/lib/" + c.file + " not found or badly formatted."
                                   : ""),
        std::string::npos)
        << utf8(message);
    free(message);
    if (c.status == 0) {
      for (const char *unit : {"spx_util", "st_domain_methods_body"}) {
        int count = 0;
        DB_Package *rows = setup::st_package_list(&count);
        for (int i = 0; i < count; i++) {
          if (strcmp(rows[i].name, unit) != 0) continue;
          EXPECT_EQ(rows[i].is_type ? setup::S_type_get_release(conn(), rows[i])
                                    : setup::S_package_get_release(conn(), unit),
                    rows[i].expected_release)
              << unit;
        }
      }
      EXPECT_EQ(query(conn(),
                      u"SELECT grantee FROM user_tab_privs WHERE table_name = "
                      u"'ST_DOMAIN_METHODS' AND privilege = 'EXECUTE'"),
                "PUBLIC");
      DB_instance_st_geometry_remove(conn());
    }
    EXPECT_EQ(objects(), "");
    std::filesystem::remove_all(home);
  }
  conn()->dbms_release = release;
}

// The removal that deleting the main instance runs: every object of the
// family goes, the library and the public synonyms with it, whatever
// column still uses the type; with nothing installed it does nothing.
TEST_F(StInstaller, RemoveAllOfTheInstalledOwner) {
  EXPECT_EQ(db_stgeom_remove_all(conn()), 0) << "nothing installed";
  conn()->setup_flags = 0;
  ASSERT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1);
  SE_WCHAR *message = nullptr;
  ASSERT_EQ(DB_instance_st_geometry_create(conn(), nullptr, &message), 0)
      << utf8(conn()->xerr.message);
  free(message);
  ASSERT_NE(objects(), "");
  conn()->st_geometry_owner[0] = 0;  // as a fresh connection has it
  EXPECT_EQ(db_stgeom_remove_all(conn()), 0);
  EXPECT_EQ(objects(), "");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_libraries"), "0");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_types WHERE type_name IN ('FLT_ARRAY_TAB', "
                  u"'SP_GRID_INFO', 'ST_FUNCS_ARRAY')"),
            "0");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM all_synonyms WHERE table_owner = 'QEL'"), "0");
  EXPECT_EQ(conn()->st_geometry_owner[0], 0);
}

// The administrator's entry points: ST_Geometry installed through the
// check and the builder, then nothing to do; ST_Raster installed, then up
// to date; a VERSION locked elsewhere or no home stops each of them.
TEST_F(StInstaller, AdministratorEntryPoints) {
  SE_WCHAR *msg = nullptr;
  KeepWorkingDirectory cwd;
  conn()->setup_flags = 0;
  ASSERT_EQ(ADM_install_st_geometry(conn(), u"", nullptr, 1, nullptr, nullptr, &msg), 0)
      << (msg ? utf8(msg) : "") << utf8(conn()->xerr.message);
  EXPECT_EQ(conn()->st_geometry_release, 1012);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM st_spatial_references WHERE srid = 300000"), "1");
  EXPECT_EQ(ADM_install_st_geometry(conn(), u"", nullptr, 1, nullptr, nullptr, &msg), 0);
  EXPECT_EQ(ADM_upgrade_st_geometry(conn(), u"", nullptr, 1, nullptr, nullptr, 0, &msg), 0);
  instancetest::sys_exec(u"GRANT CREATE LIBRARY TO QEL");
  EXPECT_EQ(ADM_install_st_raster(conn(), u"", nullptr, 1, nullptr, nullptr, &msg), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_st_raster_is_up_to_date(conn()), 1);
  EXPECT_EQ(ADM_upgrade_st_raster(conn(), u"", nullptr, 1, nullptr, nullptr, 0, &msg), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_instance_st_raster_remove(conn()), 0) << utf8(conn()->xerr.message);
  db_transaction_commit(conn());

  struct Case {
    const char *what;
    int (*run)(DB_ConnectionRecord *, SE_WCHAR **);
  };
  const Case cases[] = {{"install st_geometry",
                         [](DB_ConnectionRecord *c, SE_WCHAR **m) {
                           return ADM_install_st_geometry(c, u"", nullptr, 1, nullptr, nullptr, m);
                         }},
                        {"upgrade st_geometry",
                         [](DB_ConnectionRecord *c, SE_WCHAR **m) {
                           return ADM_upgrade_st_geometry(c, u"", nullptr, 1, nullptr, nullptr, 0,
                                                          m);
                         }},
                        {"install st_raster",
                         [](DB_ConnectionRecord *c, SE_WCHAR **m) {
                           return ADM_install_st_raster(c, u"", nullptr, 1, nullptr, nullptr, m);
                         }},
                        {"upgrade st_raster", [](DB_ConnectionRecord *c, SE_WCHAR **m) {
                           return ADM_upgrade_st_raster(c, u"", nullptr, 1, nullptr, nullptr, 0, m);
                         }}};
  {
    repotest::BareSchema other(u"QEL");
    ASSERT_EQ(db_execute_ddlsql(other.get(), u"LOCK TABLE version IN EXCLUSIVE MODE NOWAIT", 1,
                                DB_EXEC_PLAIN),
              0);
    for (const Case &c : cases) {
      EXPECT_EQ(c.run(conn(), &msg), SE_SETUP_VERSION_LOCKED) << c.what;
      ASSERT_NE(msg, nullptr);
      EXPECT_EQ(utf8(msg).rfind("VERSION : Error (-49)\n", 0), 0u) << c.what << utf8(msg);
      db_transaction_rollback(conn());
    }
  }
  SES_putenv("QELHOME");
  for (const Case &c : cases) EXPECT_EQ(c.run(conn(), &msg), SE_NO_QELHOME) << c.what;
  free(msg);
}

// An install whose metadata tables the server refuses: everything made is
// removed again, the extended error keeps the refusal (the log names the
// refused CREATE), and the caller's message says so; for a user without quota on its
// tablespace (ORA-01950) it adds how to grant one.
TEST_F(StInstaller, RefusedMetadataTablesLeaveNothingAndSayWhy) {
  const std::string failed = "Failed to create the ST_Geometry metadata tables during install.\n";
  const struct {
    int ora;
    bool advice;
  } cases[] = {{1950, true}, {1652, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ora);
    conn()->setup_flags = 0;
    ASSERT_EQ(DB_instance_st_geometry_exists(conn(), 1), 1);
    SE_WCHAR *message = nullptr;
    dbtest::LogCapture log;
    QELOCIExecuteFault("CREATE TABLE ST_SPATIAL_REFERENCES", c.ora);
    EXPECT_NE(DB_instance_st_geometry_create(conn(), nullptr, &message), 0);
    QELOCIExecuteFault(nullptr, 0);
    DB_ExtendedErrorRecord x = conn()->xerr;
    EXPECT_EQ(x.dbms_error, c.ora) << "the refusal's, kept through the removal";
    EXPECT_TRUE(log.contains("SQL Stmt: <CREATE TABLE ST_SPATIAL_REFERENCES"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(utf8(message),
              c.advice ? failed + utf8(x.message) + "\n" + utf8(x.detail) +
                             "\nYou can grant UNLIMITED TABLESPACE privilege to user QEL.\nOr, "
                             "alternatively you can grant a specific quota on the qel user's "
                             "tablespace to qel user.\n"
                       : failed);
    free(message);
    EXPECT_EQ(objects(), "") << "removed whole";
  }
  conn()->setup_flags = 0;
}

// Privileges the install asks of the master schema's owner.
void S_grant_install_privileges() {
  instancetest::sys_exec(
      u"GRANT CREATE PROCEDURE, CREATE INDEXTYPE, CREATE LIBRARY, CREATE "
      u"PUBLIC SYNONYM, DROP PUBLIC SYNONYM, ADMINISTER DATABASE TRIGGER, "
      u"CREATE OPERATOR, CREATE ANY VIEW, CREATE ANY TRIGGER, CREATE ANY "
      u"INDEX, SELECT ANY TABLE, DROP ANY VIEW, DROP ANY INDEX, ALTER ANY "
      u"INDEX TO QEL");
}

// The stand-alone entry points as QEL with the source tree's home. The
// test's own connection ends its transaction first, so that its reads hold
// no locks the other connection's DDL would wait for.
int S_setup_st_geometry(DB_ConnectionRecord *conn, int32_t op, SE_WCHAR **msg) {
  db_transaction_commit(conn);
  const std::u16string password = instancetest::password_of(u"QEL");
  const SE_WCHAR *home = QEL_HOME_DIR_U;
  return DB_setup_st_geometry(u"", "oracle", nullptr, u"qel", u"QEL", u"QEL", password.c_str(),
                              &home, op, nullptr, msg);
}

int S_uninstall_st_geometry(DB_ConnectionRecord *conn) {
  db_transaction_commit(conn);
  const std::u16string password = instancetest::password_of(u"QEL");
  const SE_WCHAR *home = QEL_HOME_DIR_U;
  return DB_uninstall_st_geometry(u"", "oracle", nullptr, u"qel", u"QEL", u"QEL", password.c_str(),
                                  &home, nullptr);
}

// The stand-alone setup refuses a user without the install's privileges
// (-532, the GRANT to give in the caller's message, per operation) and a
// server release it does not support (-494), each before anything is made.
TEST_F(StInstaller, SetupRefusesMissingPrivilegesAndUnsupportedServers) {
  KeepWorkingDirectory cwd;
  auto setup = [&](int32_t op, SE_WCHAR **msg) { return S_setup_st_geometry(conn(), op, msg); };
  S_grant_install_privileges();
  instancetest::sys_exec(u"REVOKE CREATE OPERATOR FROM QEL");
  const struct {
    int32_t op;
    const char *opening;
  } refusals[] = {{SETUP_ST_GEOMETRY_INSTALL, "To install the St_Geometry type for Oracle,\n"},
                  {SETUP_ST_GEOMETRY_UPGRADE, "To upgrade the St_Geometry type for Oracle,\n"}};
  for (const auto &r : refusals) {
    SCOPED_TRACE(r.op);
    SE_WCHAR *msg = nullptr;
    EXPECT_EQ(setup(r.op, &msg), SE_STGEOM_NO_PRIVILEGES);
    ASSERT_NE(msg, nullptr);
    const std::string said = utf8(msg);
    EXPECT_EQ(said.rfind(r.opening, 0), 0u) << said;
    EXPECT_NE(said.find("to be granted to the QEL user"), std::string::npos) << said;
    EXPECT_NE(said.find("\nTO QEL;\n\n"), std::string::npos) << said;
    free(msg);
  }
  instancetest::sys_exec(u"GRANT CREATE OPERATOR TO QEL");
  // A server whose version banner names no 64-bit build.
  exec(conn(), u"CREATE TABLE \"V$VERSION\" (banner VARCHAR2(80))");
  exec(conn(), u"INSERT INTO \"V$VERSION\" VALUES ('Oracle Database 11g Release 11.2.0.4.0')");
  SE_WCHAR *msg = nullptr;
  EXPECT_EQ(setup(SETUP_ST_GEOMETRY_INSTALL, &msg), SE_DBMS_RELEASE_UNSUPPORTED);
  exec(conn(), u"DROP TABLE \"V$VERSION\"");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(utf8(msg).rfind(" Error: ", 0), 0u) << utf8(msg);
  free(msg);
  EXPECT_EQ(objects(), "") << "nothing made";
}

// The stand-alone entry points open their own connection: the family is
// installed, found current, removed, and all of it once more.
TEST_F(StInstaller, SetupAndUninstallTwiceInARow) {
  KeepWorkingDirectory cwd;
  auto setup = [&](int32_t op, SE_WCHAR **msg) { return S_setup_st_geometry(conn(), op, msg); };
  auto uninstall = [&]() { return S_uninstall_st_geometry(conn()); };
  S_grant_install_privileges();
  for (int32_t op : {SETUP_INSTALL, SETUP_ST_GEOMETRY_INSTALL}) {
    SCOPED_TRACE(op);
    SE_WCHAR *msg = nullptr;
    ASSERT_EQ(setup(op, &msg), 0) << (msg ? utf8(msg) : "");
    EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM user_types WHERE type_name = 'ST_GEOMETRY'"),
              "1");
    EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM st_spatial_references WHERE srid = 300000"),
              "1");
    EXPECT_EQ(DB_stgeom_check_metadata(conn()), 0) << "the catalogue has its geometry ids";
    EXPECT_EQ(setup(SETUP_ST_GEOMETRY_UPGRADE, &msg), SE_OBJECT_EXISTS) << "everything current";
    EXPECT_EQ(setup(2, &msg), SE_NO_AUXILIARY_OBJECT);
    EXPECT_EQ(uninstall(), 0);
    EXPECT_EQ(objects(), "") << "removed whole";
    EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM user_types WHERE type_name = 'ST_GEOMETRY'"),
              "0");
    free(msg);
  }
  EXPECT_EQ(uninstall(), 0) << "nothing left to remove";
}

// A catalogue from before the geometry id: the column is added, filled and
// numbered by the new sequence, with the naming triggers made again.
TEST_F(StInstaller, OlderCatalogueGetsItsGeometryIds) {
  ASSERT_EQ(db_stgeom_install(conn()), 0) << utf8(conn()->xerr.message);
  exec(conn(), u"DELETE FROM st_geometry_columns");
  ASSERT_EQ(db_execute_ddlsql(conn(), u"DROP TRIGGER TG_GCOL_NAME", 1, DB_EXEC_PLAIN), 0);
  ASSERT_EQ(db_execute_ddlsql(conn(), u"ALTER TABLE st_geometry_columns DROP COLUMN geom_id", 1,
                              DB_EXEC_PLAIN),
            0);
  ASSERT_EQ(db_execute_ddlsql(conn(), u"DROP SEQUENCE ST_GEOM_ID_SEQ", 1, DB_EXEC_PLAIN), 0);
  ASSERT_EQ(db_execute_ddlsql(conn(), u"CREATE SEQUENCE ST_GEOM_INDEX_SEQ", 1, DB_EXEC_PLAIN), 0);
  ASSERT_EQ(db_execute_ddlsql(conn(),
                              u"CREATE OR REPLACE TRIGGER TG_GCOL_NAME BEFORE INSERT ON "
                              u"ST_GEOMETRY_COLUMNS FOR EACH ROW BEGIN :NEW.OWNER := "
                              u"UPPER(:NEW.OWNER); END;",
                              1, DB_EXEC_PLAIN),
            0);
  exec(conn(),
       u"INSERT INTO st_spatial_references (sr_name, x_offset, y_offset, xyunits, "
       u"z_offset, z_scale, m_offset, m_scale, min_x, max_x, min_y, max_y, cs_name, "
       u"cs_type, definition, cs_id) VALUES ('s', 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 'c', "
       u"'UNSPECIFIED', 'UNKNOWN', 0)");
  int32_t srid = dbtest::query_int(conn(), u"SELECT MAX(srid) FROM st_spatial_references");
  for (const char16_t *t : {u"A", u"B"})
    exec(
        conn(),
        u"INSERT INTO st_geometry_columns (owner, table_name, column_name, "
        u"geometry_type, srid) VALUES ('qel', '" +
            std::u16string(t) + u"', 'G', 'ST_GEOMETRY', " + std::u16string(u"") +
            [&] {
              std::string v = std::to_string(srid);
              return std::u16string(v.begin(), v.end());
            }() +
            u")");
  ASSERT_EQ(DB_stgeom_check_metadata(conn()), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT table_name || ':' || geom_id FROM "
                                 u"st_geometry_columns ORDER BY table_name"),
            "A:1,B:2");
  EXPECT_EQ(query(conn(),
                  u"SELECT nullable FROM user_tab_columns WHERE table_name = "
                  u"'ST_GEOMETRY_COLUMNS' AND column_name = 'GEOM_ID'"),
            "N");
  // New rows are numbered by the new trigger and sequence.
  exec(conn(),
       u"INSERT INTO st_geometry_columns (owner, table_name, column_name, geometry_type, "
       u"srid) SELECT owner, 'C', column_name, geometry_type, srid FROM "
       u"st_geometry_columns WHERE table_name = 'A'");
  EXPECT_EQ(query(conn(), u"SELECT geom_id FROM st_geometry_columns WHERE table_name = 'C'"), "3");
  EXPECT_EQ(DB_stgeom_check_metadata(conn()), 0);
}

// The process's standard input reading text while this object lives.
class StdinText {
 public:
  explicit StdinText(const std::string &text) : saved_(dup(0)) {
    FILE *f = tmpfile();
    fputs(text.c_str(), f);
    fflush(f);
    rewind(f);
    fflush(stdin);
    dup2(fileno(f), 0);
    fclose(f);
    clearerr(stdin);
  }
  ~StdinText() {
    fflush(stdin);
    dup2(saved_, 0);
    close(saved_);
    clearerr(stdin);
  }
  StdinText(const StdinText &) = delete;
  StdinText &operator=(const StdinText &) = delete;

 private:
  int saved_;
};

// The ST_Raster family with its ST_RASTER type's body answering release
// (the other units as shipped), and a table with a column of the type.
void S_raster_type_of_release(DB_ConnectionRecord *conn, int release) {
  exec(conn, u"CREATE TABLE raster_holder (id INTEGER, r QEL.ST_RASTER)");
  std::string body =
      "CREATE OR REPLACE TYPE BODY st_raster AS STATIC FUNCTION getVersion RETURN NUMBER IS "
      "BEGIN RETURN " +
      std::to_string(release) +
      "; END getVersion; CONSTRUCTOR FUNCTION st_raster (raster_id NUMBER, raster_type NUMBER, "
      "extent se_extent, description VARCHAR2, rasterband_list st_rasterband_list, properties "
      "se_rasterproperty_list, content BLOB) RETURN SELF AS RESULT IS BEGIN SELF.raster_id := "
      "raster_id; RETURN; END; END;";
  exec(conn, std::u16string(body.begin(), body.end()));
}

std::string S_raster_release(DB_ConnectionRecord *conn) {
  return query(conn, u"SELECT QEL.st_raster.getVersion() FROM dual");
}

std::string S_holder_columns(DB_ConnectionRecord *conn) {
  return repotest::query_list(conn,
                              u"SELECT column_name FROM user_tab_columns WHERE table_name = "
                              u"'RASTER_HOLDER' ORDER BY column_id");
}

// The ST_Raster upgrade of an installed ST_RASTER type: one of a release
// the family knows (an older one) is brought up to date in place, its
// columns kept; one of a release it does not know (above the one shipped,
// below its first) answers 6 and changes nothing, unless forced: then the
// type goes with its columns and the family is installed anew.
TEST_F(StInstaller, AnStRasterTypeOfAnUnknownReleaseGoesOnlyWhenForced) {
  KeepWorkingDirectory cwd;
  SE_WCHAR *msg = nullptr;
  const struct {
    const char *name;
    int release;
    bool known;
  } cases[] = {{"an older release", 1090, true},
               {"a release above the one shipped", 2000, false},
               {"below the family's first release", 900, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DB_st_raster_setup_run(conn()), 0) << utf8(conn()->xerr.message);
    S_raster_type_of_release(conn(), c.release);
    EXPECT_EQ(DB_st_raster_release_known(conn()), c.known ? 1 : 0);
    {
      dbtest::LogCapture log;
      EXPECT_EQ(ADM_upgrade_st_raster(conn(), u"", nullptr, 1, nullptr, nullptr, 0, &msg),
                c.known ? 0 : DB_ST_RASTER_INVALID_RELEASE)
          << utf8(conn()->xerr.message);
      EXPECT_EQ(log.contains("of a release this installation does not know"), !c.known);
    }
    EXPECT_EQ(S_raster_release(conn()), c.known ? "1100" : std::to_string(c.release));
    EXPECT_EQ(S_holder_columns(conn()), "ID,R");
    if (!c.known) {
      EXPECT_EQ(ADM_upgrade_st_raster(conn(), u"", nullptr, 1, nullptr, nullptr, 1, &msg), 0)
          << utf8(conn()->xerr.message);
      EXPECT_EQ(S_raster_release(conn()), "1100");
      EXPECT_EQ(S_holder_columns(conn()), "ID") << "the column went with its type";
      EXPECT_EQ(DB_st_raster_is_up_to_date(conn()), 1);
    }
    exec(conn(), u"DROP TABLE raster_holder");
    EXPECT_EQ(DB_st_raster_setup_remove(conn()), 0);
    db_transaction_commit(conn());
  }
  free(msg);
}

// The setup driver's ST_Raster upgrade (operation 14) over a type of a
// release the family does not know: it shows what a drop costs and asks;
// declined, -480 and nothing changes; confirmed, the forced upgrade
// replaces the type and its column goes.
TEST_F(StInstaller, TheSetupDriverAsksBeforeAnStRasterTypeIsDropped) {
  KeepWorkingDirectory cwd;
  ASSERT_EQ(DB_st_raster_setup_run(conn()), 0) << utf8(conn()->xerr.message);
  S_raster_type_of_release(conn(), 2000);
  db_transaction_commit(conn());
  const std::u16string password = instancetest::password_of(u"QEL");
  const std::u16string home = QEL_HOME_DIR_U;
  auto upgrade = [&](const char *answer) {
    StdinText in(answer);
    SE_WCHAR *error = nullptr;
    int rc = DB_korvex_setup(u"", nullptr, "oracle", u"qel", u"QEL", u"QEL", password.c_str(),
                             home.c_str(), SETUP_ST_RASTER_UPGRADE, nullptr, &error);
    free(error);
    return rc;
  };
  {
    dbtest::LogCapture log;
    EXPECT_EQ(upgrade("n\n"), SE_RASTER_UPGRADE_DECLINED);
    EXPECT_TRUE(log.contains("ST_RASTER upgrade not completed (-480)."));
  }
  EXPECT_EQ(S_raster_release(conn()), "2000");
  EXPECT_EQ(S_holder_columns(conn()), "ID,R");
  EXPECT_EQ(upgrade("y\n"), 0);
  EXPECT_EQ(S_raster_release(conn()), "1100");
  EXPECT_EQ(S_holder_columns(conn()), "ID");
  EXPECT_EQ(upgrade(""), 0) << "current: nothing asked";
  exec(conn(), u"DROP TABLE raster_holder");
  EXPECT_EQ(DB_st_raster_setup_remove(conn()), 0);
  db_transaction_commit(conn());
}

// No geometry id follows an index id that is the last 32-bit one: the
// older catalogue is refused (-41) and left as it was.
TEST_F(StInstaller, OlderCatalogueAfterTheLastIndexIdIsLeftAsItWas) {
  ASSERT_EQ(db_stgeom_install(conn()), 0) << utf8(conn()->xerr.message);
  exec(conn(),
       u"INSERT INTO st_spatial_references (sr_name, x_offset, y_offset, xyunits, "
       u"z_offset, z_scale, m_offset, m_scale, min_x, max_x, min_y, max_y, cs_name, "
       u"cs_type, definition, cs_id) VALUES ('s', 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 'c', "
       u"'UNSPECIFIED', 'UNKNOWN', 0)");
  exec(conn(),
       u"INSERT INTO st_geometry_columns (owner, table_name, column_name, geometry_type, srid) "
       u"SELECT 'QEL', 'X', 'G', 'ST_GEOMETRY', MAX(srid) FROM st_spatial_references");
  exec(conn(),
       u"INSERT INTO st_geometry_index (owner, table_name, column_name, grid, srid, index_name) "
       u"SELECT owner, table_name, column_name, SP_GRID_INFO(1, 0, 0), srid, 'X_IX' FROM "
       u"st_geometry_columns WHERE table_name = 'X'");
  exec(conn(), u"UPDATE st_geometry_index SET index_id = 2147483647 WHERE table_name = 'X'");
  ASSERT_EQ(db_execute_ddlsql(conn(), u"ALTER TABLE st_geometry_columns DROP COLUMN geom_id", 1,
                              DB_EXEC_PLAIN),
            0);
  EXPECT_EQ(DB_stgeom_check_metadata(conn()), SE_VALUE_TOO_LARGE);
  EXPECT_EQ(query(conn(),
                  u"SELECT COUNT(*) FROM user_tab_columns WHERE table_name = "
                  u"'ST_GEOMETRY_COLUMNS' AND column_name = 'GEOM_ID'"),
            "0");
}

}  // namespace
}  // namespace setuptest
