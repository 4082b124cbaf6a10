// The instance part of the demonstration: as SYS it makes the main
// instance's owner QEL with a repository (the release table and the LAYERS
// catalogue) and an ordinary user, then opens the instance QEL as that
// user, prints who the session is and which releases it found, shows a log-on
// refused for a wrong password, and closes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "instance_demo.h"
#include "qel_convert.h"

namespace {

const char16_t *const kRepository[] = {
    u"CREATE TABLE SPATIAL_REFERENCES (srid INTEGER NOT NULL, description NVARCHAR2(64) NULL, "
    u"auth_name NVARCHAR2(256) NULL, auth_srid INTEGER NULL, falsex FLOAT(64) NOT NULL, "
    u"falsey FLOAT(64) NOT NULL, xyunits FLOAT(64) NOT NULL, falsez FLOAT(64) NOT NULL, "
    u"zunits FLOAT(64) NOT NULL, falsem FLOAT(64) NOT NULL, munits FLOAT(64) NOT NULL, "
    u"xycluster_tol FLOAT(64) NULL, zcluster_tol FLOAT(64) NULL, mcluster_tol FLOAT(64) NULL, "
    u"object_flags INTEGER NOT NULL, srtext VARCHAR2(1024) NOT NULL, "
    u"CONSTRAINT spatial_ref_pk PRIMARY KEY (srid))",
    u"CREATE TABLE LAYERS (layer_id INTEGER NOT NULL, description NVARCHAR2(65) NULL, "
    u"database_name NVARCHAR2(32) NULL, owner NVARCHAR2(32) NOT NULL, "
    u"table_name NVARCHAR2(160) NOT NULL, spatial_column NVARCHAR2(32) NOT NULL, "
    u"eflags INTEGER NOT NULL, layer_mask INTEGER NOT NULL, gsize1 FLOAT(64) NOT NULL, "
    u"gsize2 FLOAT(64) NOT NULL, gsize3 FLOAT(64) NOT NULL, minx FLOAT(64) NOT NULL, "
    u"miny FLOAT(64) NOT NULL, maxx FLOAT(64) NOT NULL, maxy FLOAT(64) NOT NULL, "
    u"cdate INTEGER NOT NULL, layer_config NVARCHAR2(32) NULL, optimal_array_size INTEGER NULL, "
    u"stats_date INTEGER NULL, minimum_id INTEGER NULL, srid INTEGER NOT NULL, "
    u"base_layer_id INTEGER NOT NULL, minz FLOAT(64) DEFAULT NULL, minm FLOAT(64) DEFAULT NULL, "
    u"maxz FLOAT(64) DEFAULT NULL, maxm FLOAT(64) DEFAULT NULL, secondary_srid INTEGER NULL, "
    u"CONSTRAINT layers_fk FOREIGN KEY (srid) REFERENCES spatial_references (srid), "
    u"CONSTRAINT layers_uk UNIQUE (layer_id), "
    u"CONSTRAINT layers_pk PRIMARY KEY (owner, table_name, spatial_column))",
    u"grant select on layers to public",
    u"CREATE TABLE VERSION (MAJOR INTEGER NOT NULL, MINOR INTEGER NOT NULL, BUGFIX INTEGER NOT "
    u"NULL, DESCRIPTION NVARCHAR2(96) NOT NULL, RELEASE INTEGER NOT NULL, QELSVR_REL_LOW "
    u"INTEGER NOT NULL)",
    u"INSERT INTO VERSION (major, minor, bugfix, description, release, qelsvr_rel_low) VALUES "
    u"(10, 2, 1, '10.2.1 repository', 102001, 93001)",
    u"GRANT SELECT ON version TO PUBLIC",
    u"CREATE OR REPLACE PACKAGE qel_util AS SE_SUCCESS CONSTANT INTEGER := 0; END qel_util;",
    u"GRANT EXECUTE ON qel_util TO PUBLIC",
};

std::string utf8(const char16_t *s) {
  std::string out(std::char_traits<char16_t>::length(s) * 3 + 1, '\0');
  LONG n = SES_ACharsFromWChars(out.data(), s, -1);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

// Demonstration passwords come from the environment, with defaults.
std::u16string password(const char *variable, const char *fallback) {
  const char *pw = std::getenv(variable);
  std::string s = pw && *pw ? pw : fallback;
  return std::u16string(s.begin(), s.end());
}

bool run(DB_ConnectionRecord *conn, const std::u16string &sql) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_COMMIT);
  if (rc != 0)
    std::printf("  %s failed: %d (ORA-%05d %s)\n", utf8(sql.c_str()).c_str(), rc,
                conn->xerr.dbms_error, utf8(conn->xerr.message).c_str());
  return rc == 0;
}

bool make_users(DB_ConnectionRecord *sys, const std::u16string &owner_pw,
                const std::u16string &user_pw) {
  db_execute_ddlsql(sys, u"DROP USER DEMO_USER CASCADE", 0, DB_EXEC_PLAIN);
  db_execute_ddlsql(sys, u"DROP USER QEL CASCADE", 0, DB_EXEC_PLAIN);
  return run(sys, u"CREATE USER QEL IDENTIFIED BY " + owner_pw) &&
         run(sys, u"GRANT CREATE SESSION, CREATE TABLE, CREATE PROCEDURE TO QEL") &&
         run(sys, u"CREATE USER DEMO_USER IDENTIFIED BY " + user_pw) &&
         run(sys, u"GRANT CREATE SESSION TO DEMO_USER");
}

bool make_repository(const std::u16string &owner_pw) {
  auto *owner = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  db_get_unicode_env(owner);
  owner->threaded = 1;
  ErrorVector v = db_connect(owner, u"QEL", owner_pw.c_str());
  bool ok = v.code == 0;
  for (const char16_t *sql : kRepository) ok = ok && run(owner, sql);
  db_disconnect(owner);
  free(owner);
  return ok;
}

void show_refused_logon(SE_ERRLOG log) {
  DB_ConnectionRecord *conn = nullptr;
  int rc = DB_instance_open(nullptr, u"QEL", u"qel", u"DEMO_USER", u"not_the_password", nullptr, 0,
                            &conn, log);
  DB_ExtendedErrorRecord xerr = DB_instance_get_xerr(conn);
  std::printf("  wrong password: status %d; extended error: status %d, Oracle %d, \"%s\"\n", rc,
              xerr.status, xerr.dbms_error, utf8(xerr.message).c_str());
  DB_instance_close(conn);
}

}  // namespace

bool run_instance_demo(DB_ConnectionRecord *sys) {
  std::u16string owner_pw = password("QEL_DEMO_OWNER_PASSWORD", "qel_owner_pw");
  std::u16string user_pw = password("QEL_DEMO_USER_PASSWORD", "demo_user_pw");
  std::printf("Making the main instance's repository (schema QEL) and user DEMO_USER...\n");
  if (!make_users(sys, owner_pw, user_pw) || !make_repository(owner_pw)) return false;
  std::printf("Opening instance QEL on database qel as DEMO_USER...\n");
  DB_ConnectionRecord *conn = nullptr;
  int rc = DB_instance_open(nullptr, u"QEL", u"qel", u"DEMO_USER", user_pw.c_str(), nullptr, 0,
                            &conn, sys->errlog);
  if (rc != 0) {
    std::printf("  open failed: %d (ORA-%05d %s)\n", rc, conn ? conn->xerr.dbms_error : 0,
                conn ? utf8(conn->xerr.message).c_str() : "");
    DB_instance_close(conn);
    return false;
  }
  std::printf("  session user:        %s\n", utf8(conn->user_name).c_str());
  std::printf("  repository schema:   %s\n", utf8(conn->schema_owner).c_str());
  std::printf("  database release:    index %d (11.2 is 16)\n", conn->dbms_release);
  std::printf("  repository release:  %d.%d.%d \"%s\" (release %d)\n", conn->release_major,
              conn->release_minor, conn->release_bugfix, utf8(conn->release_description).c_str(),
              conn->release_number);
  std::printf("  statements held at most: %d\n", conn->max_held_cursors);
  DB_instance_close(conn);
  std::printf("  closed.\n");
  show_refused_logon(sys->errlog);
  return true;
}
