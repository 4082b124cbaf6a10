// The environment of the administrative operations: the installation home
// (QELHOME) and the administrator who owns it, the service name and the
// settings it keeps (QELHOME/etc/services.qel and etc/dbinit.qel), the
// server parameters the operations work with (SERVER_CONFIG, else the
// defaults file QELHOME/etc/yorbak.defs), a usable temporary directory and
// the home as the working directory.
// Reporting is admin_report.cpp's.
//
// Invariants:
//   1. The home is at most kHomeMax - 1 bytes: a longer one is refused, never cut.
//   2. These operations change process state (environment, working
//      directory, user id): they are for single-threaded administration.
#include <errno.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "qel_convert.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// The installation home kept for the process.
char home_buffer[kHomeMax];

// Both texts are passed to each format, so a message with one text ends in a spare %s and gets ""
// for it, as the one for an undefined QELHOME does.
void S_say(int quiet_flag, SE_ERRLOG errlog, const char *fmt, const char *a, const char *b) {
  if (!quiet_flag) SES_print_qelerr(errlog, 0, fmt, a, b);
}

// A directory this process can read and search.
bool S_readable_dir(const char *path) {
  struct stat st;
  // access() judges by the real user id, not the effective one, so both directory tests answer for
  // the user who started the process.
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, R_OK | X_OK) == 0;
}

// A directory this process can write into.
bool S_writable_dir(const char *path) {
  struct stat st;
  return *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, W_OK | X_OK) == 0;
}

// dst must hold DB_SERVER_CONFIG_TEXT_UNITS units. A failed conversion leaves an empty text, not a
// partial one.
void S_copy_wide(SE_WCHAR *dst, const char *src) {
  if (SES_wstrfromUTF8(dst, src, DB_SERVER_CONFIG_TEXT_UNITS) != 0) dst[0] = 0;
}

// The parameters the defaults file may set: name, field (null: a text).
struct DefaultsParam {
  const char *name;
  size_t offset;
  bool is_text;
};
// The field's own name serves as the parameter name in the file. An N field must be an int32_t and
// a T field an SE_WCHAR array of DB_SERVER_CONFIG_TEXT_UNITS, because S_apply_default writes
// through the offset with just those types.
#define N(field) \
  { #field, offsetof(DB_ServerConfigRecord, field), false }
#define T(field) \
  { #field, offsetof(DB_ServerConfigRecord, field), true }
// The entry with the null name ends the walk in S_apply_default and must stay last.
const DefaultsParam kDefaultsParams[] = {
    N(CONNECTIONS),    N(AUTOCOMMIT), N(MAXTIMEDIFF), N(TLMINTERVAL),     N(LOGFILEPOOLSIZE),
    N(STREAMPOOLSIZE), T(TEMP),       T(LOGS),        {nullptr, 0, false}};
#undef N
#undef T

// Names match without regard to case, and a name outside the table is ignored. Numbers go through
// strtol, so "12x" sets 12 and a value with no leading digits sets 0.
void S_apply_default(DB_ServerConfigRecord *r, const char *name, const char *value) {
  for (const DefaultsParam *p = kDefaultsParams; p->name; p++) {
    if (strcasecmp(p->name, name) != 0) continue;
    char *field = reinterpret_cast<char *>(r) + p->offset;
    if (p->is_text)
      S_copy_wide(reinterpret_cast<SE_WCHAR *>(field), value);
    else
      *reinterpret_cast<int32_t *>(field) = static_cast<int32_t>(strtol(value, nullptr, 10));
    return;
  }
}

// The lines of a configuration file's text that say something: neither
// blank nor a "#" comment, each from its first character that is no blank.
std::vector<std::string> S_content_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // The newline is not in the skipped set, so on a blank line the search stops at the newline
    // and first equals end; at the end of the text it gives npos, which is greater than end.
    // Either way the line is dropped. A trailing carriage return stays in the line, where sscanf
    // takes it as white space.
    size_t first = text.find_first_not_of(" \t\r", at);
    if (first < end && text[first] != '#') lines.push_back(text.substr(first, end - first));
    // For "# x\nTEMP /t" the first line ends at 3 and the next starts at 4. A last line without a
    // newline has end at text.size(), so this step ends the loop.
    at = end + 1;
  }
  return lines;
}

// The defaults file: "NAME value" lines, "#" comments. -280 without a file.
int S_read_defaults(DB_ServerConfigRecord *r, const std::string &path) {
  std::string text;
  // Tells a file that could not be opened, which the caller tolerates, from one that failed while
  // being read, which it reports.
  bool opened = false;
  if (file_read(path.c_str(), &text, &opened) != 0)
    return opened ? SE_FAILURE : SE_DEFAULTS_FILE_MISSING;
  for (const std::string &line : S_content_lines(text)) {
    char name[64] = {}, value[512] = {};
    // The widths leave one byte for the terminator. A line with a name alone yields 1 and is
    // skipped, and a value ends at its first blank: "TEMP /a b" sets "/a".
    if (sscanf(line.c_str(), "%63s %511s", name, value) == 2) S_apply_default(r, name, value);
  }
  return 0;
}

// Server parameters from SERVER_CONFIG, else built-in defaults and the
// defaults file.
int S_read_parameters(DB_ConnectionRecord *conn, DB_ServerConfigRecord *server, const char *home,
                      int quiet_flag, SE_ERRLOG errlog) {
  // Zero means the table is there. Its values are then final and the defaults file is not read.
  if (DB_instance_svr_config_table_exists(conn) == 0) {
    int rc = DB_server_config_read(conn, 0, server);
    if (rc != 0 && !quiet_flag)
      SES_print_qelerr(errlog, 0, "ERROR, Cannot Read SERVER_CONFIG table (%d)\n", rc);
    return rc;
  }
  int32_t present = conn->repository_present;
  conn->repository_present = 0;  // no table to read: the built-in defaults only
  int rc = DB_server_config_read(conn, 0, server);
  // Restored before rc is looked at, so the connection gets its flag back whether the read worked
  // or not.
  conn->repository_present = present;
  if (rc == 0) rc = S_read_defaults(server, std::string(home) + "/etc/yorbak.defs");
  // A missing defaults file is no failure: the built-in values read above stand and the answer is
  // 0.
  if (rc != 0 && rc != SE_DEFAULTS_FILE_MISSING) {
    if (!quiet_flag)
      SES_print_qelerr(errlog, 0, "ERROR, Cannot Read Defaults from yorbak.def File (%d)\n", rc);
    return rc;
  }
  return 0;
}

// TEMP when usable, else QELTMP, else "/tmp"; false when none is usable.
bool S_choose_temp(const DB_ServerConfigRecord *server, std::string *temp) {
  *temp = narrow(server->TEMP);
  if (S_writable_dir(temp->c_str())) return true;
  // "/tmp" is tried just when QELTMP is not set; a QELTMP that is set but not writable ends in
  // false. temp then holds the path that was refused, which check_configuration prints.
  const char *env = SES_getenv("QELTMP");
  *temp = env ? env : "/tmp";
  return S_writable_dir(temp->c_str());
}

}  // namespace

// Empty when no service can be read; S_initialize_DB_environment then falls back to its fixed
// name.
std::string home_service(const char *home) {
  char service[kHomeMax];
  return Etc_service_get(home, service, sizeof service) == 0 ? service : "";
}

// capacity counts the terminator, so a home of capacity - 1 bytes still fits. An empty QELHOME
// counts as not set, and out is written on success alone.
int get_home_path(char *out, size_t capacity) {
  const char *home = SES_getenv("QELHOME");
  if (!home || !*home) return SE_FAILURE;
  if (strlen(home) >= capacity) return kHomeTooLong;
  strcpy(out, home);
  return 0;
}

// Each step uses what the one before it settled: the home locates the defaults file, the
// parameters supply TEMP, and the working directory moves last, once the rest has passed. A
// failure returns with host and server partly filled, so their contents count only after 0.
int check_configuration(DB_ConnectionRecord *conn, DB_HostConfigRecord *host,
                        DB_ServerConfigRecord *server, int quiet_flag, SE_ERRLOG errlog) {
  memset(host, 0, sizeof *host);
  S_copy_wide(server->LOGS, "UNUSED");
  server->TEMP[0] = 0;
  strcpy(host->logs, "UNUSED");
  int home_rc = get_home_path(host->home, sizeof host->home);
  if (home_rc == kHomeTooLong) {
    if (!quiet_flag)
      SES_print_qelerr(errlog, 0, "ERROR, %s: path longer than %d characters\n", "QELHOME",
                       int(kHomeMax - 1));
    return SE_FAILURE;
  }
  if (home_rc != 0) {
    S_say(quiet_flag, errlog, "ERROR, Environment Variable: %s not defined.%s\n", "QELHOME", "");
    return SE_FAILURE;
  }
  S_copy_wide(server->install_home, host->home);
  int rc = S_read_parameters(conn, server, host->home, quiet_flag, errlog);
  if (rc != 0) return rc;
  // Copied before the temporary directory is chosen: host->server keeps the configured TEMP, while
  // host->temp and server->TEMP receive the one found usable.
  host->server = *server;
  host->word_64 = 64;
  snprintf(host->logs, sizeof host->logs, "%s", narrow(server->LOGS).c_str());
  std::string temp;
  if (!S_choose_temp(server, &temp)) {
    S_say(quiet_flag, errlog, "ERROR, %s: Cannot access %s\n", "QELTMP", temp.c_str());
    return SE_FAILURE;
  }
  snprintf(host->temp, sizeof host->temp, "%s", temp.c_str());
  if (!S_readable_dir(host->home)) {
    S_say(quiet_flag, errlog, "ERROR, %s: Cannot access %s\n", "QELHOME", host->home);
    return SE_FAILURE;
  }
  if (chdir(host->home) != 0) {
    if (!quiet_flag)
      SES_print_qelerr(errlog, 0, "ERROR, %d: Cannot set working directory to %s\n", errno,
                       host->home);
    perror("chdir");
    return SE_FAILURE;
  }
  S_copy_wide(server->TEMP, temp.c_str());
  // Set a second time because S_read_parameters was given the whole record to fill after the
  // first.
  S_copy_wide(server->install_home, host->home);
  return 0;
}

// A home passed in wins over QELHOME. The chosen one is put into the environment first, since the
// later steps and other functions here read it from there. The service is the caller's, else the
// one kept under the home, else the fixed name.
int S_initialize_DB_environment(const SE_WCHAR **home, const SE_WCHAR *service,
                                std::string *service_out) {
  if (home && *home && (*home)[0]) {
    std::string path = narrow(*home);
    // Measured after conversion to bytes, as a path can take more bytes than it has wide units.
    if (path.size() >= kHomeMax) return SE_HOME_NOEXIST;
    strcpy(home_buffer, path.c_str());
  } else {
    const char *env = SES_getenv("QELHOME");
    if (!env) return SE_NO_QELHOME;
    if (strlen(env) >= kHomeMax) return SE_HOME_NOEXIST;
    strcpy(home_buffer, env);
  }
  if (QELADM_set_qelhome(home_buffer) != 0 || !QELADM_qelhome_exists()) return SE_HOME_NOEXIST;
  *service_out = service && service[0] ? narrow(service) : home_service(home_buffer);
  if (service_out->empty()) *service_out = "vanu_qel";
  Etc_dbinit_set(home_buffer, service_out->c_str(), 0);
  // The settings may have moved QELHOME: the buffer follows it.
  const char *env = SES_getenv("QELHOME");
  if (!env || strlen(env) >= kHomeMax) return SE_HOME_NOEXIST;
  strcpy(home_buffer, env);
  return 0;
}

void S_fill_host_block(DB_HostBlock *block, bool setup_word) {
  memset(block, 0, sizeof *block);
  const char *locale = SES_icu_getDefaultLocaleID();
  if (locale && (strncmp(locale, "tr", 2) == 0 || strncmp(locale, "az", 2) == 0))
    block->case_locale = "en_US";
  if (setup_word) {
    int32_t one = 1;
    memcpy(block->words + 297 * 4, &one, sizeof one);
  }
}

// Chooses between an ordinary open and one as DBA. With "postgresql" or "sqlite" the open is
// ordinary under S_OPEN_SETUP but as DBA under another rule; a null or unlisted dbms also goes to
// the DBA open, which is not given the database.
int S_open_admin_connection(S_OpenRule rule, const char *dbms, const SE_WCHAR *admin_user,
                            const SE_WCHAR *database, const SE_WCHAR *login_user,
                            const SE_WCHAR *password, const DB_HostBlock *block,
                            DB_ConnectionRecord **conn, SE_ERRLOG errlog) {
  auto is = [dbms](const char *name) { return dbms && strcasecmp(dbms, name) == 0; };
  bool plain = is("sqlserver") || is("db2") || is("informix");
  bool single = false;
  if (rule == S_OPEN_SETUP && (is("postgresql") || is("sqlite"))) {
    plain = true;
    single = is("sqlite");
  }
  // A password that is missing, or starts with "@" and so has nothing before it, turns the three
  // Oracle names from the DBA open to the ordinary one, with the single flag set.
  if ((is("oracle") || is("oracle11g") || is("oracle10g")) &&
      (!password || !password[0] || password[0] == u'@')) {
    plain = true;
    single = true;
  }
  if (plain)
    return DB_instance_open(nullptr, admin_user, database, login_user, password, block,
                            single ? 1 : 0, conn, errlog);
  return DB_instance_open_as_dba(nullptr, admin_user, login_user, password, block, conn, errlog);
}

int S_open_tool_connection(S_OpenRule rule, const SE_WCHAR *service, const char *dbms,
                           const SE_WCHAR *database, const SE_WCHAR *admin_user,
                           const SE_WCHAR *login_user, const SE_WCHAR *password,
                           const SE_WCHAR *home, SE_ERRLOG errlog, DB_ConnectionRecord **conn) {
  *conn = nullptr;
  std::string service_name;
  // Must come before the open, so that the home and the service's settings are in place. If it
  // fails, *conn is already null and there is nothing to close.
  int rc = S_initialize_DB_environment(&home, service, &service_name);
  if (rc != 0) return rc;
  DB_HostBlock block;
  S_fill_host_block(&block, false);
  rc = S_open_admin_connection(rule, dbms, admin_user, database, login_user, password, &block, conn,
                               errlog);
  if (rc != 0) {
    // A failed open may leave a connection behind; it is closed and cleared here, so the caller
    // owns a connection only when the answer is 0.
    DB_instance_close(*conn);
    *conn = nullptr;
  }
  return rc;
}

// in_list is SQL text, a list of quoted names separated by commas, and goes into the statement
// twice. UNION drops duplicates: with CREATE TABLE granted directly, and CREATE TABLE and CREATE
// VIEW through a role, the count is 2.
int S_count_system_privileges(DB_ConnectionRecord *conn, const char *in_list, int32_t *count) {
  *count = 0;
  DB_instance_clear_xerr(conn);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  std::u16string sql = db_wformat(
      "SELECT DISTINCT COUNT (*)FROM   (SELECT privilege FROM   user_sys_privs WHERE  privilege "
      "IN (%s)UNION SELECT privilege FROM   role_sys_privs WHERE  privilege IN (%s))",
      in_list, in_list);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  sb2 null_count = 0;
  rc = db_sda_define_by_pos(&sda, 1, count, 4, SQLT_INT, &null_count, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  // The server's notice that an aggregate skipped nulls still comes with a row, so it counts as an
  // answer, whether it shows up in rc or in the statement's own status.
  bool answered =
      rc == 0 || rc == DB_ORA_NULL_IN_AGGREGATE || sda.ora_status == DB_ORA_NULL_IN_AGGREGATE;
  if (!answered && rc > 0) {
    // The error is read out of sda, so this has to happen before db_sda_free. Only positive codes
    // are turned into SE_DB_IO_ERROR; negative ones go back unchanged.
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  if (!answered) return rc;
  // A nonzero indicator means count holds no fetched number, so it is set to 0.
  if (null_count != 0) *count = 0;
  return SE_SUCCESS;
}

}  // namespace setup

using namespace setup;

extern "C" int QELADM_set_qelhome(const char *path) try {
  if (!path || strlen(path) >= kHomeMax) return -1;  // refused: the home buffer holds 511 bytes
  return SES_putenv((std::string("QELHOME=") + path).c_str());
} catch (...) {
  return db_entry_failed(__func__, -1);
}

extern "C" int QELADM_qelhome_exists(void) {
  // F_OK asks for existence alone; whether the home is a directory that can be read is tested in
  // check_configuration.
  const char *home = SES_getenv("QELHOME");
  return home && access(home, F_OK) == 0 ? 1 : 0;
}

// The administrator is whoever owns the QELHOME directory. The call can change the process:
// started as root, it becomes that owner and answers 1.
extern "C" int QELADM_are_we_admin(void) {
  const char *home = SES_getenv("QELHOME");
  if (!home) {
    fputs("$QELHOME is not set.\n", stderr);
    return 0;
  }
  struct stat st;
  if (stat(home, &st) != 0) {
    fputs("$QELHOME directory not found.\n", stderr);
    return 0;
  }
  struct passwd *owner = getpwuid(st.st_uid);
  // An owner id without an entry in the user database answers 0, even for root.
  if (!owner) return 0;
  if (geteuid() == 0) {
    // For root, setuid replaces the real, effective and saved ids together, so the process cannot
    // return to root afterwards. Work that needs root has to come before this call.
    if (setuid(owner->pw_uid) != 0) return 0;  // a switch that failed leaves root: refuse
    return 1;
  }
  // Compares the real user id, so a changed effective id alone does not make the caller the
  // administrator.
  return getuid() == owner->pw_uid ? 1 : 0;
}
