// Oracle users, log-on, system and object privileges, roles, SYSDBA, password
// change, session kill and tear-down, against the real server: each step
// runs as the superuser or as an emulated user logged on with libpq.
#include <gtest/gtest.h>

#include "catalog_session.h"
#include "qel_test_db.h"

namespace catalog_test {
namespace {

// Checks emulated Oracle users on a real server: a long table of steps against the test's own
// database, then two tests that build scratch databases from a template. Roles belong to the whole
// PostgreSQL cluster, so each database's users carry its name as a prefix ("{DB}.SCOTT"), and the
// tests find a database's roles by that prefix. The table's steps build on each other: each starts
// from the users, grants and open sessions that the steps above it left. The scratch tests hold
// their sessions in blocks, so that these are over before a database is copied or dropped.
constexpr const char *kSystem = "SYSTEM/{SYSPW}";

// Each step names who runs it (nullptr for the superuser, else "USER/password"), the statement,
// and what must come back: a value, an ORA- number, or a mark such as "!login" for a refused
// log-on. Order matters. CREATE VIEW is tried as V, V2, V3 and V4 because each success leaves a
// view behind, and a fresh name keeps a name clash from hiding the privilege result. A session
// stays open between steps, so SCOTT has to disconnect before his old password can be seen to
// fail, and again before DROP USER gets past ORA-01940.
const Step kUserSteps[] = {
    // setup_database made SYS and SYSTEM, with the configured password.
    {nullptr,
     R"(SELECT string_agg("USERNAME", ',' ORDER BY "USER_ID") FROM "SYS"."ALL_USERS" WHERE "USER_ID" < 100)",
     "SYS,SYSTEM"},
    {"SYS/{SYSPW}", "SELECT oci_sys.ora_user()", "SYS"},
    {kSystem, "SELECT oci_sys.ora_user()", "SYSTEM"},
    {kSystem, "SHOW search_path", "\"SYSTEM\", \"SYS\", public, oracle"},
    // The Oracle name of a server role: this database's users by name, the
    // cluster superuser as SYS, any other role as none.
    {nullptr, "SELECT oci_sys.name_of_role('{DB}.SYSTEM')", "SYSTEM"},
    {nullptr, "SELECT oci_sys.name_of_role(current_user::text)", "SYS"},
    {nullptr, "SELECT coalesce(oci_sys.name_of_role('pg_monitor'), 'none')", "none"},
    {nullptr, "SELECT coalesce(oci_sys.name_of_role('no such role'), 'none')", "none"},
    {"SYSTEM/wrong", "", "!login"},
    // CREATE USER; log-on needs CREATE SESSION, directly or through a role.
    {kSystem, "SELECT oci_sys.create_user('SCOTT', 'tiger')", ""},
    {"SCOTT/tiger", "", "!login"},
    {kSystem, "SELECT oci_sys.grant_sys_priv('CREATE SESSION', 'SCOTT', false)", ""},
    {"SCOTT/tiger", "SELECT oci_sys.ora_user()", "SCOTT"},
    {"SCOTT/wrong", "", "!login"},
    {"SCOTT/tiger", R"(SELECT "PRIVILEGE" FROM "USER_SYS_PRIVS")", "CREATE SESSION"},
    // Without the privileges Oracle asks for, refusals.
    {"SCOTT/tiger", R"(CREATE TABLE "T" ("A" numeric))", "ORA-01031"},
    {"SCOTT/tiger", R"(CREATE SEQUENCE "S")", "ORA-01031"},
    {"SCOTT/tiger", "SELECT oci_sys.create_user('MALLORY', 'x')", "ORA-01031"},
    {"SCOTT/tiger", "SELECT oci_sys.grant_sys_priv('DBA', 'SCOTT', false)", "ORA-01031"},
    {"SCOTT/tiger", "SELECT oci_sys.setup_database('x')", "!deny"},
    {kSystem, "SELECT oci_sys.grant_role('RESOURCE', 'SCOTT', false)", ""},
    {"SCOTT/tiger", R"(CREATE TABLE "T" ("A" numeric))", ""},
    {"SCOTT/tiger", R"(INSERT INTO "T" VALUES (1))", ""},
    {"SCOTT/tiger", R"(CREATE VIEW "V" AS SELECT * FROM "T")", "ORA-01031"},
    {nullptr,
     R"(SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = '"SCOTT"."T"'::regclass)",
     "{DB}.SCOTT"},
    // A system privilege held directly, through PUBLIC, or through a role
    // granted to a role the user holds: each lets the DDL through.
    {kSystem, "SELECT oci_sys.grant_sys_priv('CREATE VIEW', 'SCOTT', false)", ""},
    {"SCOTT/tiger", R"(CREATE VIEW "V" AS SELECT * FROM "T")", ""},
    {kSystem, "SELECT oci_sys.revoke_sys_priv('CREATE VIEW', 'SCOTT')", ""},
    {"SCOTT/tiger", R"(CREATE VIEW "V2" AS SELECT * FROM "T")", "ORA-01031"},
    {kSystem, "SELECT oci_sys.grant_sys_priv('CREATE VIEW', 'PUBLIC', false)", ""},
    {"SCOTT/tiger", R"(CREATE VIEW "V2" AS SELECT * FROM "T")", ""},
    {kSystem, "SELECT oci_sys.revoke_sys_priv('CREATE VIEW', 'PUBLIC')", ""},
    {"SCOTT/tiger", R"(CREATE VIEW "V3" AS SELECT * FROM "T")", "ORA-01031"},
    {kSystem, "SELECT oci_sys.create_role('VIEWS')", ""},
    {kSystem, "SELECT oci_sys.grant_sys_priv('CREATE VIEW', 'VIEWS', false)", ""},
    {kSystem, "SELECT oci_sys.create_role('TEAM')", ""},
    {kSystem, "SELECT oci_sys.grant_role('VIEWS', 'TEAM', false)", ""},
    {kSystem, "SELECT oci_sys.grant_role('TEAM', 'SCOTT', false)", ""},
    {"SCOTT/tiger", R"(CREATE VIEW "V3" AS SELECT * FROM "T")", ""},
    {kSystem, "SELECT oci_sys.revoke_role('TEAM', 'SCOTT')", ""},
    {"SCOTT/tiger", R"(CREATE VIEW "V4" AS SELECT * FROM "T")", "ORA-01031"},
    // Errors of the user and grant statements.
    {kSystem, "SELECT oci_sys.create_user('SCOTT', 'x')", "ORA-01920"},
    {kSystem, "SELECT oci_sys.create_user('NOPW', '')", "ORA-00988"},
    {kSystem, "SELECT oci_sys.create_user('A\"B', 'x')", "ORA-00911"},
    {kSystem, "SELECT oci_sys.drop_user('NOBODY', false)", "ORA-01918"},
    {kSystem, "SELECT oci_sys.grant_sys_priv('FLY', 'SCOTT', false)", "ORA-00990"},
    {kSystem, "SELECT oci_sys.grant_sys_priv('CREATE VIEW', 'NOBODY', false)", "ORA-01917"},
    {kSystem, "SELECT oci_sys.grant_role('NOROLE', 'SCOTT', false)", "ORA-01919"},
    {kSystem, "SELECT oci_sys.revoke_sys_priv('CREATE VIEW', 'SCOTT')", "ORA-01952"},
    {kSystem, "SELECT oci_sys.revoke_role('DBA', 'SCOTT')", "ORA-01951"},
    {kSystem, "SELECT oci_sys.grant_role('CONNECT', 'CONNECT', false)", "ORA-01934"},
    // Object privileges are enforced by the server.
    {kSystem, "SELECT oci_sys.create_user('ADAMS', 'pw')", ""},
    {kSystem, "SELECT oci_sys.grant_role('CONNECT', 'ADAMS', false)", ""},
    {"ADAMS/pw", R"(SELECT count(*) FROM "SCOTT"."T")", "!deny"},
    {"ADAMS/pw", R"(SELECT count(*) FROM "ALL_TABLES" WHERE "OWNER" = 'SCOTT')", "0"},
    {"ADAMS/pw", "SELECT oci_sys.grant_obj_priv('SELECT', 'SCOTT', 'T', 'ADAMS', false)",
     "ORA-01749"},
    {"SCOTT/tiger", "SELECT oci_sys.grant_obj_priv('SELECT', 'SCOTT', 'NOTHERE', 'ADAMS', false)",
     "ORA-00942"},
    {"SCOTT/tiger", "SELECT oci_sys.grant_obj_priv('EXECUTE', 'SCOTT', 'T', 'ADAMS', false)",
     "ORA-02224"},
    {"SCOTT/tiger", "SELECT oci_sys.grant_obj_priv('SELECT', 'SCOTT', 'T', 'ADAMS', false)", ""},
    {"ADAMS/pw", R"(SELECT count(*) FROM "SCOTT"."T")", "1"},
    {"ADAMS/pw", R"(SELECT count(*) FROM "ALL_TABLES" WHERE "OWNER" = 'SCOTT')", "1"},
    {"ADAMS/pw",
     R"(SELECT "GRANTOR" || ':' || "PRIVILEGE" FROM "ALL_TAB_PRIVS_RECD" WHERE "TABLE_NAME" = 'T')",
     "SCOTT:SELECT"},
    {"ADAMS/pw", R"(INSERT INTO "SCOTT"."T" VALUES (2))", "!deny"},
    {"ADAMS/pw", "SELECT oci_sys.grant_obj_priv('SELECT', 'SCOTT', 'T', 'SYSTEM', false)",
     "ORA-01031"},
    {"SCOTT/tiger", "SELECT oci_sys.revoke_obj_priv('SELECT', 'SCOTT', 'T', 'ADAMS')", ""},
    {"ADAMS/pw", R"(SELECT count(*) FROM "SCOTT"."T")", "!deny"},
    {"SCOTT/tiger", "SELECT oci_sys.revoke_obj_priv('SELECT', 'SCOTT', 'T', 'ADAMS')", "ORA-01927"},
    // The ANY privileges reach every table through their internal roles.
    {kSystem, "SELECT oci_sys.grant_sys_priv('SELECT ANY TABLE', 'ADAMS', false)", ""},
    {"ADAMS/pw", R"(SELECT count(*) FROM "SCOTT"."T")", "1"},
    {"ADAMS/pw", R"(SELECT count(*) FROM "SESSION_PRIVS" WHERE "PRIVILEGE" = 'SELECT ANY TABLE')",
     "1"},
    {kSystem, "SELECT oci_sys.revoke_sys_priv('SELECT ANY TABLE', 'ADAMS')", ""},
    {"ADAMS/pw", R"(SELECT count(*) FROM "SCOTT"."T")", "!deny"},
    // A role of one's own: creator holds it WITH ADMIN OPTION.
    {kSystem, "SELECT oci_sys.create_role('READER')", ""},
    {kSystem, "SELECT oci_sys.create_role('READER')", "ORA-01921"},
    {"SCOTT/tiger", "SELECT oci_sys.grant_obj_priv('SELECT', 'SCOTT', 'T', 'READER', false)", ""},
    {kSystem, "SELECT oci_sys.grant_role('READER', 'ADAMS', false)", ""},
    {"ADAMS/pw", R"(SELECT count(*) FROM "SCOTT"."T")", "1"},
    {"ADAMS/pw", R"(SELECT string_agg("ROLE", ',' ORDER BY "ROLE") FROM "SESSION_ROLES")",
     "CONNECT,READER"},
    {"ADAMS/pw", "SELECT oci_sys.grant_role('READER', 'SCOTT', false)", "ORA-01031"},
    {kSystem, "SELECT oci_sys.revoke_role('READER', 'ADAMS')", ""},
    {"ADAMS/pw", R"(SELECT count(*) FROM "SCOTT"."T")", "!deny"},
    // Dictionary views beyond ALL_/USER_ need the dictionary privilege.
    {"ADAMS/pw", R"(SELECT count(*) FROM "DBA_USERS")", "!deny"},
    {kSystem, R"(SELECT count(*) FROM "DBA_USERS" WHERE "USERNAME" IN ('SCOTT', 'ADAMS'))", "2"},
    // AS SYSDBA: SET ROLE to SYS's role, for members only.
    {"ADAMS/pw", R"(SET ROLE "{DB}.SYS")", "!deny"},
    {kSystem, "SELECT oci_sys.grant_sys_priv('SYSDBA', 'ADAMS', false)", "ORA-01031"},
    {"SYS/{SYSPW}", "SELECT oci_sys.grant_sys_priv('SYSDBA', 'ADAMS', false)", ""},
    {"ADAMS/pw", R"(SET ROLE "{DB}.SYS")", ""},
    {"ADAMS/pw", "SELECT oci_sys.ora_user()", "SYS"},
    {"ADAMS/pw", "RESET ROLE", ""},
    // Passwords: one's own, and ALTER USER by a DBA; SYS's only by SYS.
    {"SCOTT/tiger", "SELECT oci_sys.change_password('lion')", ""},
    {"SCOTT/tiger", "<disconnect>", ""},
    {"SCOTT/tiger", "", "!login"},
    {"SCOTT/lion", "SELECT oci_sys.ora_user()", "SCOTT"},
    {"SCOTT/lion", "SELECT oci_sys.alter_user_password('ADAMS', 'x')", "ORA-01031"},
    {kSystem, "SELECT oci_sys.alter_user_password('SYS', 'x')", "ORA-01031"},
    {kSystem, "SELECT oci_sys.alter_user_password('ADAMS', 'pw2')", ""},
    {"ADAMS/pw2", "SELECT oci_sys.ora_user()", "ADAMS"},
    // ALTER SYSTEM KILL SESSION 'sid,serial#'.
    {kSystem, "SELECT oci_sys.kill_session('abc')", "ORA-00026"},
    {kSystem, "SELECT oci_sys.kill_session('1,1')", "ORA-00030"},
    {"ADAMS/pw2", "SELECT oci_sys.kill_session('1,1')", "ORA-01031"},
    {kSystem,
     R"(SELECT oci_sys.kill_session("SID" || ',' || "SERIAL#") FROM "V$SESSION" WHERE "USERNAME" = 'ADAMS')",
     ""},
    {"ADAMS/pw2", "SELECT 1", "!error"},
    // DROP USER: not while connected, CASCADE when it owns objects.
    {kSystem, "SELECT oci_sys.drop_user('SCOTT', false)", "ORA-01940"},
    {"SCOTT/lion", "<disconnect>", ""},
    {kSystem, "SELECT oci_sys.drop_user('SCOTT', false)", "ORA-01922"},
    {kSystem, "SELECT oci_sys.drop_user('SCOTT', true)", ""},
    {nullptr, "SELECT count(*) FROM pg_roles WHERE rolname = '{DB}.SCOTT'", "0"},
    {nullptr, R"(SELECT to_regnamespace('"SCOTT"') IS NULL)", "t"},
    {kSystem, "SELECT oci_sys.drop_user('SYS', true)", "ORA-01031"},
};

// Needs a database where the table has not run yet: its steps drop SCOTT but leave ADAMS and the
// roles READER, VIEWS and TEAM, so a second create_user('ADAMS') would meet ORA-01920 where
// success is expected. Since later steps rest on earlier ones, the first failure reported is the
// one to look at; those after it may only follow from it.
TEST(OracleUsers, PrivilegesAreCheckedAndEnforced) {
  Script script;
  script.run(kUserSteps, std::size(kUserSteps));
}

// setup_database on a fresh clone, then teardown_database drops every role of
// that database, leaving those of other databases alone.
TEST(OracleUsers, TeardownDropsTheDatabaseRoles) {
  // An unset and an empty variable count alike: both fall back to "qel_template" below.
  const char *tmpl = std::getenv("QEL_PGTEMPLATE");
  // The suffix keeps this database and its roles apart from the test's own. The role counts below
  // look for "<scratch>." with the dot, so they do not pick up "<database>.SYSTEM".
  std::string scratch = qeltest::database_name() + "_td";
  // A run that stopped at one of the ASSERTs below leaves the scratch database behind, and CREATE
  // DATABASE would then fail on the name.
  qeltest::super_exec("DROP DATABASE IF EXISTS " + scratch);
  // The name goes in unquoted and PostgreSQL folds it to lower case, while the sessions below
  // connect with it as written; it therefore has to be a plain lower-case name.
  qeltest::super_exec("CREATE DATABASE " + scratch + " TEMPLATE " +
                      (tmpl && *tmpl ? tmpl : "qel_template"));
  {
    // An empty user and password give the superuser's session. It is declared before KING's, so
    // KING's is destroyed first when the block ends.
    Session super("", "", scratch);
    ASSERT_TRUE(super.connected()) << super.error();
    EXPECT_TRUE(super.run("SELECT oci_sys.setup_database('pw')").ok);
    EXPECT_TRUE(super.run("SELECT oci_sys.create_user('KING', 'pw')").ok);
    // DBA is the one grant KING gets, so both his log-on and his CREATE TABLE below rest on what
    // that role carries.
    EXPECT_TRUE(super.run("SELECT oci_sys.grant_role('DBA', 'KING', false)").ok);
    Session king("KING", "pw", scratch);
    ASSERT_TRUE(king.connected()) << king.error();
    // The table gives teardown something to deal with: PostgreSQL refuses to drop a role that
    // still owns objects.
    EXPECT_TRUE(king.run(R"(CREATE TABLE "KT" ("A" numeric))").ok);
    // KING's role is one of the 14. The number is exact, so a change in the roles that
    // setup_database or create_user makes has to be followed here.
    EXPECT_EQ(
        super.run("SELECT count(*) FROM pg_roles WHERE starts_with(rolname, '" + scratch + ".')")
            .value,
        "14");
    // Runs while KING is still connected and owns a table; neither may stop it. It has to come
    // before the database is dropped, because DROP DATABASE removes the database's objects but not
    // the cluster's roles.
    Outcome down = super.run("SELECT oci_sys.teardown_database()");
    EXPECT_TRUE(down.ok) << down.message;
    EXPECT_EQ(
        super.run("SELECT count(*) FROM pg_roles WHERE starts_with(rolname, '" + scratch + ".')")
            .value,
        "0");
  }
  // Asked through the test's own connection, not the scratch one: SYSTEM of the neighbouring
  // database must have outlived the teardown.
  EXPECT_EQ(qeltest::super_exec("SELECT count(*) FROM pg_roles WHERE rolname = '" +
                                qeltest::database_name() + ".SYSTEM'"),
            "1");
  // FORCE ends sessions the server still counts as connected, which would otherwise make the drop
  // fail.
  qeltest::super_exec("DROP DATABASE IF EXISTS " + scratch + " WITH (FORCE)");
}

// A clone of a set-up database made its own: its twins of the source's
// roles log on with the same passwords, own what the source's owned and hold
// what they held (a privilege granted on by a grantee included), the
// source's roles hold nothing in it, and the source stays as it was.
TEST(OracleUsers, AdoptedCloneHasUsersOfItsOwn) {
  const char *tmpl = std::getenv("QEL_PGTEMPLATE");
  // src is set up and filled, dst is then copied from it. Both names extend the test database's
  // own, so their roles have prefixes of their own.
  const std::string src = qeltest::database_name() + "_as", dst = qeltest::database_name() + "_ad";
  // Clears what an earlier, broken-off run may have left. The helper takes the database's roles
  // along with it, as the last loop of this test checks.
  for (const std::string &db : {dst, src}) qeltest::drop_database(db);
  qeltest::super_exec("CREATE DATABASE " + src + " TEMPLATE " +
                      (tmpl && *tmpl ? tmpl : "qel_template"));
  // Lists a database's roles without their prefix, with '+' after those that can log on, so that
  // the lists of two databases can be compared as strings. substr counts from 1, so length + 2
  // skips the name and the dot: for "abc.SCOTT" it starts at 3 + 2 = 5, the 'S'. Ordering by the
  // full name is ordering by the rest, the prefix being the same in each row.
  auto roles_of = [](const std::string &db) {
    return qeltest::super_exec(
        "SELECT string_agg(substr(rolname, length('" + db +
        "') + 2) || (CASE WHEN rolcanlogin THEN '+' ELSE '' END), ',' ORDER BY rolname) "
        "FROM pg_roles WHERE starts_with(rolname, '" +
        db + ".')");
  };
  {
    Session super("", "", src);
    ASSERT_TRUE(super.connected()) << super.error();
    // Users come before the grants that name them. CONNECT lets the three log on; SCOTT also gets
    // RESOURCE, as he creates a table.
    for (const char *sql :
         {"SELECT oci_sys.setup_database('pw')", "SELECT oci_sys.create_user('SCOTT', 'tiger')",
          "SELECT oci_sys.grant_role('CONNECT', 'SCOTT', false)",
          "SELECT oci_sys.grant_role('RESOURCE', 'SCOTT', false)",
          "SELECT oci_sys.create_user('ADAMS', 'pw')", "SELECT oci_sys.create_user('KING', 'pw')",
          "SELECT oci_sys.grant_role('CONNECT', 'ADAMS', false)",
          "SELECT oci_sys.grant_role('CONNECT', 'KING', false)"}) {
      Outcome o = super.run(sql);
      // Stops at the first failure, since the sessions below need these users.
      ASSERT_TRUE(o.ok) << sql << ": " << o.message;
    }
    Session scott("SCOTT", "tiger", src);
    ASSERT_TRUE(scott.connected()) << scott.error();
    // The last argument, true, lets ADAMS pass the privilege on. With false, as in the table of
    // steps above, his own grant is refused with ORA-01031.
    for (const char *sql : {R"(CREATE TABLE "T" ("A" numeric))", R"(INSERT INTO "T" VALUES (1))",
                            "SELECT oci_sys.grant_obj_priv('SELECT', 'SCOTT', 'T', 'ADAMS', true)"})
      EXPECT_TRUE(scott.run(sql).ok) << sql;
    // ADAMS, not the owner, grants to KING, so KING's right hangs on ADAMS's. Adoption has to
    // carry over the whole chain for KING's count in the clone to work.
    Session adams("ADAMS", "pw", src);
    ASSERT_TRUE(adams.connected()) << adams.error();
    EXPECT_TRUE(
        adams.run("SELECT oci_sys.grant_obj_priv('SELECT', 'SCOTT', 'T', 'KING', false)").ok);
  }
  // Taken before the copy and used twice: the clone's list must equal it after adoption, and so
  // must the source's at the end.
  const std::string before = roles_of(src);
  // PostgreSQL will not copy a database that others are connected to, which is why the three
  // sessions above live in a block that has ended by now.
  qeltest::super_exec("CREATE DATABASE " + dst + " TEMPLATE " + src);
  {
    Session super("", "", dst);
    ASSERT_TRUE(super.connected()) << super.error();
    // A source that does not exist is refused, and the same session must then still manage the
    // real adoption.
    Outcome refused = super.run("SELECT oci_sys.adopt_database('no_such_database')");
    EXPECT_FALSE(refused.ok);
    Outcome adopted = super.run("SELECT oci_sys.adopt_database('" + src + "')");
    ASSERT_TRUE(adopted.ok) << adopted.message;
    EXPECT_EQ(roles_of(dst), before);
    // A copied catalog holds owners as role ids, so before adoption this table still belongs to
    // the source's SCOTT.
    EXPECT_EQ(
        super
            .run(
                R"(SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = '"SCOTT"."T"'::regclass)")
            .value,
        dst + ".SCOTT");
    // pg_shdepend is shared by the cluster and records which objects of which database depend on a
    // role, through ownership or through a privilege. The dbid condition limits the count to the
    // clone; without it the source's own objects would be counted too.
    EXPECT_EQ(
        super
            .run("SELECT count(*) FROM pg_shdepend d JOIN pg_roles r ON r.oid = d.refobjid "
                 "WHERE d.dbid = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                 "AND starts_with(r.rolname, '" +
                 src + ".')")
            .value,
        "0")
        << "the source's roles hold nothing in the clone";
    // Order matters here as well: SCOTT's insert makes the two rows that ADAMS and KING then
    // count, and his table U has to exist before KING is refused on it.
    const struct {
      const char *user, *password, *sql, *expect;
    } steps[] = {
        {"SCOTT", "tiger", R"(INSERT INTO "T" VALUES (2))", ""},
        {"SCOTT", "tiger", R"(CREATE TABLE "U" ("B" numeric))", ""},
        {"ADAMS", "pw", R"(SELECT count(*) FROM "SCOTT"."T")", "2"},
        {"KING", "pw", R"(SELECT count(*) FROM "SCOTT"."T")", "2"},
        {"KING", "pw", R"(SELECT count(*) FROM "SCOTT"."U")", "!deny"},
        {"ADAMS", "pw", R"(INSERT INTO "SCOTT"."T" VALUES (3))", "!deny"},
        {"SCOTT", "lion", "SELECT 1", "!login"},
    };
    for (const auto &st : steps) {
      SCOPED_TRACE(std::string(st.user) + ": " + st.sql);
      // Each step logs on anew, so each one also checks that the source's password works in the
      // clone.
      Session user(st.user, st.password, dst);
      // Handled before the ASSERT below, which would take the expected failure to log on for a
      // broken test.
      if (std::string(st.expect) == "!login") {
        EXPECT_FALSE(user.connected());
        continue;
      }
      ASSERT_TRUE(user.connected()) << user.error();
      Outcome o = user.run(st.sql);
      if (std::string(st.expect) == "!deny") {
        // 42501 is the SQLSTATE for insufficient privilege. Checking the code keeps another
        // failure, such as a missing table, from passing as a refusal.
        EXPECT_EQ(o.sqlstate, "42501") << o.message;
      } else {
        EXPECT_TRUE(o.ok) << o.message;
        EXPECT_EQ(o.value, st.expect);
      }
    }
  }
  {
    // The source as it was: its users, their table and its one row.
    EXPECT_EQ(roles_of(src), before);
    // The clone's table has two rows by now. One row here shows that the insert did not reach the
    // source, and KING's log-on that his role there still works.
    Session king("KING", "pw", src);
    ASSERT_TRUE(king.connected()) << king.error();
    EXPECT_EQ(king.run(R"(SELECT count(*) FROM "SCOTT"."T")").value, "1");
  }
  for (const std::string &db : {dst, src}) {
    EXPECT_NO_THROW(qeltest::drop_database(db));
    // string_agg over no rows is NULL, which arrives here as an empty string: no role with the
    // prefix is left.
    EXPECT_EQ(roles_of(db), "");
  }
}

}  // namespace
}  // namespace catalog_test
