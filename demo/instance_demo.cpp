// The instance part of the demonstration: as SYS it makes the main
// instance's owner QEL and an ordinary user (the repository itself is
// installed by the administration command, scripts/demo.sh runs it); then
// it opens the instance QEL as the ordinary user, prints who the session
// is, the releases, the DBTUNE keywords and some server parameters read
// back, shows a log-on refused for a wrong password, and closes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "instance_demo.h"
#include "qel_convert.h"
#include "qel_dblayer_version.h"

namespace {

// Converts in one pass into a buffer sized for the worst case, then cuts it to what was written. A
// conversion that returns 0 or less gives an empty string, so callers print the result unchecked;
// s itself must not be null.
std::string utf8(const char16_t *s) {
  // A UTF-16 unit takes at most three bytes in UTF-8 (a surrogate pair takes four for its two
  // units), plus one byte for the terminator: six units give a buffer of 19 bytes.
  std::string out(std::char_traits<char16_t>::length(s) * 3 + 1, '\0');
  LONG n = SES_ACharsFromWChars(out.data(), s, -1);
  // n counts the terminator, which must not become part of the string's text, hence n - 1.
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

// Demonstration passwords come from the environment, with defaults.
std::u16string password(const char *variable, const char *fallback) {
  // A variable set to the empty string counts as unset. The bytes are widened one by one into
  // UTF-16 units, which keeps ASCII text as it is.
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

// Removes both users with all they own before making them again, so it also wipes whatever an
// earlier run left in QEL's schema. The && chain stops at the first statement that fails, and what
// ran before it stays in place.
bool make_users(DB_ConnectionRecord *sys, const std::u16string &owner_pw,
                const std::u16string &user_pw) {
  // On a first run neither user exists and Oracle refuses the drops, so their results are ignored.
  db_execute_ddlsql(sys, u"DROP USER DEMO_USER CASCADE", 0, DB_EXEC_PLAIN);
  db_execute_ddlsql(sys, u"DROP USER QEL CASCADE", 0, DB_EXEC_PLAIN);
  return run(sys, u"CREATE USER QEL IDENTIFIED BY " + owner_pw) &&
         run(sys,
             u"GRANT CREATE SESSION, CREATE TABLE, CREATE VIEW, CREATE PROCEDURE, CREATE SEQUENCE, "
             u"CREATE TRIGGER, CREATE TYPE, CREATE INDEXTYPE, CREATE LIBRARY, CREATE PUBLIC "
             u"SYNONYM, "
             u"DROP PUBLIC SYNONYM, ADMINISTER DATABASE TRIGGER, CREATE OPERATOR TO QEL") &&
         run(sys, u"CREATE USER DEMO_USER IDENTIFIED BY " + user_pw) &&
         run(sys, u"GRANT CREATE SESSION, CREATE TABLE TO DEMO_USER");
}

// Fills the caller's record and hands it to DB_instance_init, after which the connection refers to
// it. The caller therefore keeps the record alive while the connection is open and detaches it
// before the close.
void show_configuration(DB_ConnectionRecord *conn, DB_ServerConfigRecord *config) {
  if (DB_server_config_read(conn, 0, config) == 0 && DB_instance_init(&conn, config) == 0)
    std::printf(
        "  SERVER_CONFIG read back: CONNECTIONS %d, AUTOCOMMIT %d, MAXARRAYSIZE %d, TEMP %s, layer "
        "cache %d\n",
        config->CONNECTIONS, config->AUTOCOMMIT, config->MAXARRAYSIZE, utf8(config->TEMP).c_str(),
        config->layer_cache_size);
  SE_WCHAR **keywords = nullptr;
  int32_t count = 0;
  if (DB_dbtune_get_keywords(conn, &keywords, &count) == 0) {
    std::printf("  DBTUNE keywords (%d):", count);
    for (int32_t i = 0; i < count; i++)
      std::printf("%s %s", i ? "," : "", utf8(keywords[i]).c_str());
    std::printf("\n");
  }
  // Runs whether or not the read succeeded; keywords and count start as null and 0 so that the
  // call has defined arguments either way.
  SES_dbtune_free_keyword_list(keywords, count);
  DBTUNE_KEYWORD_INFO *k = nullptr;
  if (db_read_layer_config(conn, nullptr, u"SDO_GEOMETRY", &k) == 0)
    std::printf("  keyword SDO_GEOMETRY: GEOMETRY_STORAGE %s, B_STORAGE %s (from DEFAULTS)\n",
                utf8(db_get_dbtune_str_param(k, 25)).c_str(),
                utf8(db_get_dbtune_str_param(k, 8)).c_str());
}

// Here the failed open is the expected outcome, and it does not count towards the result of
// run_instance_demo.
void show_refused_logon(SE_ERRLOG log) {
  DB_ConnectionRecord *conn = nullptr;
  int rc = DB_instance_open(nullptr, u"QEL", u"qel", u"DEMO_USER", u"not_the_password", nullptr, 0,
                            &conn, log);
  // The extended error is copied out before the close, because conn must not be used after it.
  DB_ExtendedErrorRecord xerr = DB_instance_get_xerr(conn);
  std::printf("  wrong password: status %d; extended error: status %d, Oracle %d, \"%s\"\n", rc,
              xerr.status, xerr.dbms_error, utf8(xerr.message).c_str());
  DB_instance_close(conn);
}

}  // namespace

std::string demo_utf8(const char16_t *s) { return utf8(s); }

// Digits and the minus sign are ASCII, so widening char by char is exact: -25 becomes the three
// units of u"-25".
std::u16string demo_number(long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Unlike run above, a failure is printed without the statement's text. The Oracle number is padded
// to five digits, so 942 shows as ORA-00942.
bool demo_run(DB_ConnectionRecord *conn, const std::u16string &sql) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_COMMIT);
  if (rc != 0) std::printf("  failed (%d): ORA-%05d\n", rc, conn->xerr.dbms_error);
  return rc == 0;
}

// On success the connection passes to the caller, who ends it with DB_instance_close. A failed
// open may still have left a record in c, so that path closes it before returning null.
DB_ConnectionRecord *demo_open_as_owner(const std::u16string &owner_pw, SE_ERRLOG log) {
  DB_ConnectionRecord *c = nullptr;
  int rc = DB_instance_open(nullptr, u"QEL", u"qel", u"QEL", owner_pw.c_str(), nullptr, 0, &c, log);
  if (rc == 0) return c;
  std::printf("  open as QEL failed: %d\n", rc);
  DB_instance_close(c);
  return nullptr;
}

// The two variables and their defaults must match those read in run_instance_demo: the users are
// made in one run of the program and logged on in another.
bool make_instance_users(DB_ConnectionRecord *sys) {
  std::u16string owner_pw = password("QEL_DEMO_OWNER_PASSWORD", "qel_owner_pw");
  std::u16string user_pw = password("QEL_DEMO_USER_PASSWORD", "demo_user_pw");
  std::printf("Making the main instance's owner QEL and the user DEMO_USER...\n");
  return make_users(sys, owner_pw, user_pw);
}

bool run_instance_demo(DB_ConnectionRecord *sys) {
  std::u16string user_pw = password("QEL_DEMO_USER_PASSWORD", "demo_user_pw");
  std::printf("Opening instance QEL on database qel as DEMO_USER...\n");
  DB_ConnectionRecord *conn = nullptr;
  int rc = DB_instance_open(nullptr, u"QEL", u"qel", u"DEMO_USER", user_pw.c_str(), nullptr, 0,
                            &conn, sys->errlog);
  if (rc != 0) {
    // After a failed open conn may be null, so both fields are guarded.
    std::printf("  open failed: %d (ORA-%05d %s)\n", rc, conn ? conn->xerr.dbms_error : 0,
                conn ? utf8(conn->xerr.message).c_str() : "");
    DB_instance_close(conn);
    return false;
  }
  std::printf("  library:             %s\n", DB_layer_release_text());
  std::printf("  session user:        %s\n", utf8(conn->user_name).c_str());
  std::printf("  repository schema:   %s\n", utf8(conn->schema_owner).c_str());
  std::printf("  database release:    index %d (11.2 is 16)\n", conn->dbms_release);
  std::printf("  repository release:  %d.%d.%d \"%s\" (release %d)\n", conn->release_major,
              conn->release_minor, conn->release_bugfix, utf8(conn->release_description).c_str(),
              conn->release_number);
  std::printf("  statements held at most: %d\n", conn->max_held_cursors);
  // The release numbers are copied because the summary is printed after the connection is closed.
  struct {
    int major, minor, bugfix;
  } release = {conn->release_major, conn->release_minor, conn->release_bugfix};
  DB_ServerConfigRecord config;
  show_configuration(conn, &config);
  conn->server_config = nullptr;  // the record is this function's
  DB_instance_close(conn);
  std::printf("  closed.\n");
  show_refused_logon(sys->errlog);
  std::u16string owner_pw = password("QEL_DEMO_OWNER_PASSWORD", "qel_owner_pw");
  SE_ERRLOG log = sys->errlog;
  // The parts build on each other: each runs when the one before it did.
  const struct {
    // The name is what the summary prints; the std::function lets one loop call parts that take
    // different arguments.
    const char *name;
    std::function<bool()> run;
  } parts[] = {
      {"shared state", [&] { return run_shared_state_demo(owner_pw, user_pw, log); }},
      {"layers", [&] { return run_layers_demo(owner_pw, log); }},
      {"shapes", [&] { return run_shapes_demo(owner_pw, log); }},
      {"query", [&] { return run_query_demo(owner_pw, log); }},
      {"search", [&] { return run_search_demo(owner_pw, log); }},
      {"versioning", [&] { return run_versioning_demo(user_pw, log); }},
  };
  std::string ran;
  const char *failed = nullptr;
  for (const auto &part : parts) {
    if (!part.run()) {
      failed = part.name;
      break;
    }
    // The separator is left out before the first name. If "shapes" fails, ran is "shared state,
    // layers", failed is "shapes", and the later parts are not tried.
    ran += std::string(ran.empty() ? "" : ", ") + part.name;
  }
  std::printf(
      "\nSummary: instance QEL opened as DEMO_USER at release %d.%d.%d; parts run: %s.%s%s\n",
      release.major, release.minor, release.bugfix, ran.empty() ? "none" : ran.c_str(),
      failed ? " Failed: " : "", failed ? failed : "");
  return failed == nullptr;
}
