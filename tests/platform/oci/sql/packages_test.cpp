// Instance views, built-in packages and the session helpers: V$VERSION,
// V$PARAMETER, V$SESSION, DBMS_UTILITY, DBMS_LOCK, DBMS_SESSION,
// DBMS_STATS, SYS_CONTEXT and the sequence helpers with Oracle's errors.
#include <gtest/gtest.h>

#include "catalog_session.h"

namespace catalog_test {
namespace {

// PKG also gets RESOURCE, which it needs to create the sequence "SQ".
constexpr const char *kPkg = "PKG/pw";
// PEER is the second session that competes for PKG's lock, and a user without rights on PKG's
// sequence, for whom it is reported as not existing.
constexpr const char *kPeer = "PEER/pw";

// The steps build on session state. In DBMS_LOCK results, 0 is success, 1 a timeout, 4 a lock
// already held on request or not held on release, and 5 an illegal handle. PKG takes lock 4711 and
// gets 4 on asking again; PEER gets 1 for modes 6 and 4 alike, and 0 only after PKG's release.
// GET_PARAMETER_VALUE returns the number, the text and the type: for COMPATIBLE that is 10, the
// length of "11.2.0.4.0", and type 1 for a string.
const Step kSteps[] = {
    {nullptr, "SELECT oci_sys.create_user('PKG', 'pw')", ""},
    {nullptr, "SELECT oci_sys.create_user('PEER', 'pw')", ""},
    {nullptr, "SELECT oci_sys.grant_role('CONNECT', 'PKG', false)", ""},
    {nullptr, "SELECT oci_sys.grant_role('RESOURCE', 'PKG', false)", ""},
    {nullptr, "SELECT oci_sys.grant_role('CONNECT', 'PEER', false)", ""},
    // Version and parameters, readable by every user.
    {kPkg, R"(SELECT "BANNER" FROM "V$VERSION" LIMIT 1)",
     "Oracle Database 11g Enterprise Edition Release 11.2.0.4.0 - 64bit Production"},
    {kPkg, R"(SELECT count(*) FROM "V$VERSION" WHERE "BANNER" LIKE '%64bi%')", "1"},
    {kPkg, R"(SELECT "VALUE", "TYPE" FROM "V$PARAMETER" WHERE "NAME" = 'open_cursors')", "300|3"},
    {kPkg, R"(SELECT 1 FROM "V$PARAMETER" WHERE "NAME" = 'cluster_database' AND "VALUE" = 'TRUE')",
     ""},
    {kPkg, R"(CALL "SYS"."DBMS_UTILITY.DB_VERSION"(NULL, NULL))", "11.2.0.4.0|11.2.0.4.0"},
    {kPkg, R"(CALL "SYS"."DBMS_UTILITY.GET_PARAMETER_VALUE"('open_cursors', NULL, NULL, NULL))",
     "300||0"},
    {kPkg, R"(CALL "SYS"."DBMS_UTILITY.GET_PARAMETER_VALUE"('COMPATIBLE', 0, '', NULL))",
     "10|11.2.0.4.0|1"},
    {kPkg, R"(CALL "SYS"."DBMS_UTILITY.GET_PARAMETER_VALUE"('cluster_database', NULL, NULL, NULL))",
     "0||0"},
    {kPkg, R"(CALL "SYS"."DBMS_UTILITY.GET_PARAMETER_VALUE"('no_such', NULL, NULL, NULL))",
     "ORA-20000"},
    // Sessions: V$SESSION needs the dictionary privilege.
    {kPkg, R"(SELECT count(*) FROM "V$SESSION")", "!deny"},
    {kPkg, "SELECT oci_sys.sys_context('USERENV', 'SESSION_USER')", "PKG"},
    {kPkg, R"(CALL "SYS"."DBMS_SESSION.SET_IDENTIFIER"('client-7'))", ""},
    {kPkg, "SELECT oci_sys.sys_context('userenv', 'client_identifier')", "client-7"},
    {nullptr, R"(SELECT "STATUS", "TYPE" FROM "SYS"."V$SESSION" WHERE "USERNAME" = 'PKG')",
     "INACTIVE|USER"},
    {nullptr, R"(SELECT "INST_ID" FROM "SYS"."GV$SESSION" WHERE "USERNAME" = 'PKG')", "1"},
    // DBMS_LOCK: exclusive user locks between two sessions.
    {kPkg, R"(SELECT "SYS"."DBMS_LOCK.REQUEST"(4711, "SYS"."DBMS_LOCK.X_MODE"(), 0, false))", "0"},
    {kPkg, R"(SELECT "SYS"."DBMS_LOCK.REQUEST"(4711, 6, 0, false))", "4"},
    {kPeer, R"(SELECT "SYS"."DBMS_LOCK.REQUEST"(4711, 6, 0, false))", "1"},
    {kPeer, R"(SELECT "SYS"."DBMS_LOCK.REQUEST"(4711, 4, 0, false))", "1"},
    {kPeer, R"(SELECT "SYS"."DBMS_LOCK.RELEASE"(4711))", "4"},
    {kPkg, R"(SELECT "SYS"."DBMS_LOCK.RELEASE"(4711))", "0"},
    {kPeer, R"(SELECT "SYS"."DBMS_LOCK.REQUEST"(4711, 6, 0, false))", "0"},
    {kPeer, R"(SELECT "SYS"."DBMS_LOCK.REQUEST"('not a handle'))", "5"},
    {kPkg, R"(CALL "SYS"."DBMS_LOCK.SLEEP"(0))", ""},
    // Sequence helpers.
    {kPkg, R"(CREATE SEQUENCE "SQ")", ""},
    {kPkg, R"(SELECT oci_sys.currval('"SQ"'))",
     "ORA-08002: sequence SQ.CURRVAL is not yet defined in this session"},
    {kPkg, R"(SELECT oci_sys.nextval('"PKG"."SQ"'), oci_sys.currval('"SQ"'))", "1|1"},
    {kPkg, R"(SELECT oci_sys.nextval('"NOSUCH"'))", "ORA-02289: sequence does not exist"},
    {kPkg, R"(SELECT oci_sys.nextval('no..such'))", "ORA-02289"},
    {kPeer, R"(SELECT oci_sys.nextval('"PKG"."SQ"'))", "ORA-02289"},
    {kPkg, R"(CALL "SYS"."DBMS_STATS.GATHER_TABLE_STATS"('pkg', 'nosuch'))", "ORA-20000"},
};

TEST(Packages, InstanceViewsPackagesAndSequences) {
  // Opens each user's session at its first step and keeps it to the end of the test. The steps
  // need that: user locks, the client identifier and CURRVAL belong to a session, so a fresh
  // log-on per step would lose them. PKG's session is also idle while the superuser looks, hence
  // INACTIVE in V$SESSION.
  Script script;
  script.run(kSteps, std::size(kSteps));
}

}  // namespace
}  // namespace catalog_test
