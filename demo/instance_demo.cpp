// The instance part of the demonstration: as SYS it makes the main
// instance's owner QEL and an ordinary user; as QEL it creates the
// repository's system tables through their creators, loads the repository
// packages from QELHOME/lib, fills DBTUNE with the built-in keywords and
// SERVER_CONFIG with the default parameters and registers the instance;
// then it opens the instance QEL as the ordinary user, prints who the
// session is, the releases, the DBTUNE keywords and some server parameters
// read back, shows a log-on refused for a wrong password, and closes.
// The shared-state part is in shared_state_demo.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "db_access.h"
#include "db_config.h"
#include "db_instance.h"
#include "db_shared_state.h"
#include "db_system_tables.h"
#include "instance_demo.h"
#include "qel_convert.h"

namespace {

// The system tables in the order the installation makes them.
const struct {
  const char *name;
  int (*create)(DB_ConnectionRecord *, const SYS_TAB_CONFIG *);
} kSystemTables[] = {
    {"SPATIAL_REFERENCES", DB_instance_spatial_ref_table_create},
    {"GEOMETRY_COLUMNS", DB_instance_geocol_table_create},
    {"LAYERS", DB_instance_layers_table_create},
    {"METADATA", DB_instance_metadata_table_create},
    {"RASTER_COLUMNS", DB_instance_rascol_table_create},
    {"TABLE_REGISTRY", DB_instance_registry_table_create},
    {"COLUMN_REGISTRY", DB_instance_column_registry_table_create},
    {"STATES", DB_instance_states_table_create},
    {"VERSIONS", DB_instance_versions_table_create},
    {"MVTABLES_MODIFIED", DB_instance_modified_table_create},
    {"LOCATORS", DB_instance_qellocators_table_create},
    {"QEL_XML_*", DB_instance_xml_tables_create},
    {"INSTANCES", DB_instance_instances_table_create},
    {"QEL_ARCHIVES", DB_instance_archives_table_create},
    {"QEL_LAYER_STATS", DB_instance_layer_stats_table_create},
    {"DBTUNE", DB_instance_dbtune_table_create},
    {"SERVER_CONFIG", DB_instance_svr_config_tables_create},
};

const char *const kPackages[] = {"qel_util",       "dbtune_util", "svr_config_util",
                                 "instances_util", "pinfo_util",  "lock_util"};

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
         run(sys, u"GRANT CREATE SESSION, CREATE TABLE, CREATE PROCEDURE, CREATE SEQUENCE, CREATE TYPE TO QEL") &&
         run(sys, u"CREATE USER DEMO_USER IDENTIFIED BY " + user_pw) &&
         run(sys, u"GRANT CREATE SESSION TO DEMO_USER");
}

std::string home() {
  const char *env = std::getenv("QELHOME");
  return env && *env ? env : QEL_DEFAULT_HOME;
}

// One package: its specification, then its body, from QELHOME/lib.
bool load_package(DB_ConnectionRecord *owner, const char *name) {
  for (const char *ending : {".sps", ".spb"}) {
    std::ifstream in(home() + "/lib/" + name + ending);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (s.empty() || !run(owner, std::u16string(s.begin(), s.end()))) return false;
  }
  return run(owner, u"GRANT EXECUTE ON " + std::u16string(name, name + strlen(name)) + u" TO PUBLIC");
}

bool create_tables(DB_ConnectionRecord *owner) {
  SE_ReleaseRecord release{};
  release.major = 10;
  release.minor = 2;
  release.bugfix = 1;
  const char16_t text[] = u"10.2.1 repository";
  std::copy(std::begin(text), std::end(text), release.description);
  release.release = 102001;
  release.server_release_low = 93001;
  int rc = DB_instance_release_table_create(owner, &release, nullptr);
  for (const auto &t : kSystemTables) {
    if (rc != 0) break;
    rc = t.create(owner, nullptr);
    if (rc != 0) std::printf("  creating %s failed: %d (%s)\n", t.name, rc, utf8(owner->xerr.message).c_str());
  }
  if (rc == 0) rc = DB_instance_lineages_table_create(owner, nullptr, 0, 0, 0);
  if (rc == 0) rc = DB_instance_logfile_pool_tables_create(owner, nullptr, 0);
  std::printf("  system tables created: %s\n", rc == 0 ? "yes" : "no");
  return rc == 0;
}

bool fill_configuration(DB_ConnectionRecord *owner) {
  for (const char *p : kPackages)
    if (!load_package(owner, p)) return false;
  SE_DBTUNE_ERROR_INFO dbtune_error{};
  int rc = DB_instance_load_dbtune_table(owner, u"dbtune.qel", &dbtune_error);
  DB_ServerConfigRecord defaults;
  if (rc == 0) rc = DB_server_config_read(owner, 0, &defaults);  // no repository yet: the defaults
  DB_ServerConfigErrorRecord config_error{};
  if (rc == 0) rc = DB_instance_load_svr_config_table(owner, &defaults, &config_error);
  if (rc == 0) rc = db_commit_ddlsql(owner);
  std::printf("  DBTUNE and SERVER_CONFIG filled: %s\n", rc == 0 ? "yes" : "no");
  return rc == 0;
}

// As QEL, through the creators; the connection is the statement layer's
// own, with QEL as schema owner.
bool make_repository(const std::u16string &owner_pw) {
  auto *owner = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  db_get_unicode_env(owner);
  owner->threaded = 1;
  std::copy(std::begin(u"QEL"), std::end(u"QEL"), owner->schema_owner);
  ErrorVector v = db_connect(owner, u"QEL", owner_pw.c_str());
  bool ok = v.code == 0 && create_tables(owner) && fill_configuration(owner);
  db_disconnect(owner);
  free(owner);
  return ok;
}

bool register_instance(const std::u16string &owner_pw, SE_ERRLOG log) {
  DB_ConnectionRecord *conn = nullptr;
  int rc = DB_instance_open(nullptr, u"QEL", u"qel", u"QEL", owner_pw.c_str(), nullptr, 0, &conn, log);
  if (rc == 0) rc = DB_sp_instances_def_insert(conn, nullptr);
  std::printf("  instance QEL registered: %s\n", rc == 0 ? "yes" : "no");
  if (rc == 0) rc = DB_instance_shared_memory_create(conn, nullptr);
  std::printf("  shared-state tables and id generators made: %s\n", rc == 0 ? "yes" : "no");
  DB_instance_close(conn);
  return rc == 0;
}

void show_configuration(DB_ConnectionRecord *conn, DB_ServerConfigRecord *config) {
  if (DB_server_config_read(conn, 0, config) == 0 && DB_instance_init(&conn, config) == 0)
    std::printf("  SERVER_CONFIG read back: CONNECTIONS %d, AUTOCOMMIT %d, MAXARRAYSIZE %d, TEMP %s, layer cache %d\n",
                config->CONNECTIONS, config->AUTOCOMMIT, config->MAXARRAYSIZE, utf8(config->TEMP).c_str(),
                config->layer_cache_size);
  SE_WCHAR **keywords = nullptr;
  int32_t count = 0;
  if (DB_dbtune_get_keywords(conn, &keywords, &count) == 0) {
    std::printf("  DBTUNE keywords (%d):", count);
    for (int32_t i = 0; i < count; i++) std::printf("%s %s", i ? "," : "", utf8(keywords[i]).c_str());
    std::printf("\n");
  }
  SES_dbtune_free_keyword_list(keywords, count);
  DBTUNE_KEYWORD_INFO *k = nullptr;
  if (db_read_layer_config(conn, nullptr, u"SDO_GEOMETRY", &k) == 0)
    std::printf("  keyword SDO_GEOMETRY: GEOMETRY_STORAGE %s, B_STORAGE %s (from DEFAULTS)\n",
                utf8(db_get_dbtune_str_param(k, 25)).c_str(), utf8(db_get_dbtune_str_param(k, 8)).c_str());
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
  if (!make_users(sys, owner_pw, user_pw) || !make_repository(owner_pw) || !register_instance(owner_pw, sys->errlog))
    return false;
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
  DB_ServerConfigRecord config;
  show_configuration(conn, &config);
  conn->server_config = nullptr;  // the record is this function's
  DB_instance_close(conn);
  std::printf("  closed.\n");
  show_refused_logon(sys->errlog);
  return run_shared_state_demo(owner_pw, user_pw, sys->errlog);
}
