// Set-up shared by the instance database tests (see db_instance_fixture.h).
#include "db_instance_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "db_access.h"
#include "qel_convert.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

// The repository tables as the system-table layouts give them, with their
// built-in storage clauses.
const char16_t *const kRepositoryDdl[] = {
    u"CREATE TABLE SPATIAL_REFERENCES (srid INTEGER NOT NULL, description NVARCHAR2(64) NULL, "
    u"auth_name NVARCHAR2(256) NULL, auth_srid INTEGER NULL, falsex FLOAT(64) NOT NULL, "
    u"falsey FLOAT(64) NOT NULL, xyunits FLOAT(64) NOT NULL, falsez FLOAT(64) NOT NULL, "
    u"zunits FLOAT(64) NOT NULL, falsem FLOAT(64) NOT NULL, munits FLOAT(64) NOT NULL, "
    u"xycluster_tol FLOAT(64) NULL, zcluster_tol FLOAT(64) NULL, mcluster_tol FLOAT(64) NULL, "
    u"object_flags INTEGER NOT NULL, srtext VARCHAR2(1024) NOT NULL, "
    u"CONSTRAINT spatial_ref_ck1 CHECK (xyunits >= 1), CONSTRAINT spatial_ref_ck2 CHECK "
    u"(zunits >= 1), CONSTRAINT spatial_ref_ck3 CHECK (munits >= 1), "
    u"CONSTRAINT spatial_ref_pk PRIMARY KEY (srid) USING INDEX PCTFREE 5 INITRANS 2 STORAGE "
    u"(FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0)) "
    u"PCTFREE 5 PCTUSED 90 INITRANS 1 STORAGE (FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 "
    u"MAXEXTENTS 200 PCTINCREASE 0)",
    u"GRANT SELECT ON spatial_references TO PUBLIC",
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
    u"CONSTRAINT layers_sfk FOREIGN KEY (secondary_srid) REFERENCES spatial_references (srid), "
    u"CONSTRAINT layers_uk UNIQUE (layer_id) USING INDEX PCTFREE 5 INITRANS 2 STORAGE "
    u"(FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0), "
    u"CONSTRAINT layers_pk PRIMARY KEY (owner, table_name, spatial_column) USING INDEX "
    u"PCTFREE 5 INITRANS 2 STORAGE (FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 "
    u"MAXEXTENTS 200 PCTINCREASE 0)) PCTFREE 5 PCTUSED 90 INITRANS 1 STORAGE (FREELISTS 4 "
    u"INITIAL 40K NEXT 40K MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0)",
    u"grant select on layers to public",
    u"CREATE TABLE VERSION (MAJOR INTEGER NOT NULL, MINOR INTEGER NOT NULL, BUGFIX INTEGER NOT "
    u"NULL, DESCRIPTION NVARCHAR2(96) NOT NULL, RELEASE INTEGER NOT NULL, QELSVR_REL_LOW "
    u"INTEGER NOT NULL) PCTFREE 5 PCTUSED 90 INITRANS 1 STORAGE (FREELISTS 4 INITIAL 40K NEXT "
    u"40K MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0)",
    u"INSERT INTO VERSION (major, minor, bugfix, description, release, qelsvr_rel_low) VALUES "
    u"(10, 2, 1, '10.2.1 repository', 102001, 93001)",
    u"GRANT SELECT ON version TO PUBLIC",
    u"CREATE TABLE METADATA (record_id INTEGER NOT NULL, object_name NVARCHAR2(32) NOT NULL, "
    u"object_owner NVARCHAR2(32) NOT NULL, object_type INTEGER NOT NULL, class_name "
    u"NVARCHAR2(32) NULL, property NVARCHAR2(32) NULL, prop_value NVARCHAR2(255) NULL, "
    u"description NVARCHAR2(65) NULL, creation_date DATE NOT NULL, CONSTRAINT metadata_pk "
    u"PRIMARY KEY (record_id))",
    u"GRANT SELECT ON metadata TO PUBLIC",
    u"CREATE OR REPLACE PACKAGE qel_util AS SE_SUCCESS CONSTANT INTEGER := 0; END qel_util;",
    u"GRANT EXECUTE ON qel_util TO PUBLIC",
};

bool write_service_map(std::string *why) {
  return qeltest::write_service_map({"DEFAULT", "CONN", "B", utf8(long_service_name())}, why);
}

// A statement-layer connection as SYS, for set-up only.
struct SysConnection {
  DB_ConnectionRecord *rec =
      static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  ErrorVector logon;
  SysConnection() {
    db_get_unicode_env(rec);
    rec->threaded = 1;
    logon = db_connect(rec, u"SYS", sys_password().c_str());
  }
  ~SysConnection() {
    db_disconnect(rec);
    free(rec);
  }
};

int S_exec_as(DB_ConnectionRecord *conn, const std::u16string &sql) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_COMMIT);
  if (rc != 0)
    ADD_FAILURE() << utf8(sql) << " -> " << rc << " ORA-" << conn->xerr.dbms_error << " "
                  << utf8(conn->xerr.message);
  return rc;
}

}  // namespace

std::string utf8(const std::u16string &s) {
  std::string out(s.size() * 3 + 1, '\0');
  LONG n = SES_ACharsFromWChars(out.data(), s.c_str(), -1);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

std::u16string sys_password() {
  std::string s = qeltest::sys_password();
  return std::u16string(s.begin(), s.end());
}

std::u16string long_service_name() { return u"S" + std::u16string(158, u'L'); }

std::u16string password_of(const std::u16string &user) {
  std::u16string pw = u"pw_" + user;
  for (auto &c : pw) c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
  return pw;
}

int sys_exec(const std::u16string &sql) {
  SysConnection sys;
  EXPECT_EQ(sys.logon.code, 0) << "SYS log-on";
  return sys.logon.code == 0 ? S_exec_as(sys.rec, sql) : -1;
}

void create_user(const std::u16string &name) {
  SysConnection sys;
  ASSERT_EQ(sys.logon.code, 0) << "SYS log-on: " << utf8(sys.logon.message);
  S_exec_as(sys.rec, u"CREATE USER " + name + u" IDENTIFIED BY " + password_of(name));
  S_exec_as(sys.rec, u"GRANT CREATE SESSION, CREATE TABLE, CREATE PROCEDURE TO " + name);
}

void create_repository(const std::u16string &user) {
  DB_ConnectionRecord *rec =
      static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  db_get_unicode_env(rec);
  rec->threaded = 1;
  ErrorVector v = db_connect(rec, user.c_str(), password_of(user).c_str());
  EXPECT_EQ(v.code, 0) << utf8(user) << " log-on: " << utf8(v.message);
  if (v.code == 0)
    for (const char16_t *sql : kRepositoryDdl) S_exec_as(rec, sql);
  db_disconnect(rec);
  free(rec);
}

bool prepare_database(std::string *why) {
  static std::once_flag once;
  static bool ready = false;
  static std::string reason;
  std::call_once(once, [] {
    if (!write_service_map(&reason)) return;
    SysConnection sys;
    if (sys.logon.code != 0) {
      reason = "SYS cannot log on: " + utf8(sys.logon.message);
      return;
    }
    create_user(kRepoUser);
    create_user(kPlainUser);
    create_repository(kRepoUser);
    ready = !::testing::Test::HasFailure();
    if (!ready) reason = "the test users or repository could not be made";
  });
  *why = reason;
  return ready;
}

int server_sessions(int expected) {
  std::string sql = "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                    "AND starts_with(usename::text, current_database() || '.')";
  int n = -1;
  for (int i = 0; i < 100; i++) {
    n = std::stoi(qeltest::super_exec(sql));
    if (n == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // backends leave asynchronously
  }
  return n;
}

Instance::Instance(const std::u16string &instance, const std::u16string &user,
                   const std::u16string &password, const std::u16string &database) {
  status_ = DB_instance_open(nullptr, instance.c_str(), database.c_str(), user.c_str(),
                             password.c_str(), nullptr, 0, &conn_, nullptr);
}

Instance::~Instance() { DB_instance_close(conn_); }

}  // namespace instancetest
