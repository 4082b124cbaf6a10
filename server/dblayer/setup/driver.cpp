// The setup driver: one call that opens its own connection, proves that it
// may administer the repository (administrator, database release, no other
// live server process), decides from the stored release whether the work is
// an install or an upgrade, runs it and closes the connection again.
//
// One call, as a sequence (each failure after the open closes the
// connection and returns):
//   environment -> open -> configuration -> init -> administrator ->
//   database release -> live processes -> stored release -> operation.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// 512 bytes of shared scratch, as the reporting routines keep them.
char err_str[512];

// Four grant texts, one for each pairing of upgrade or install with the qel account or a named
// account. The two qel texts go out as they stand, so a percent sign in them would be printed
// literally. They also ask for privileges the named-account texts leave out: indextype, library,
// operator, public synonyms and the database trigger.
const char kUpgradeGrantsQel[] =
    "To upgrade your Korvex for Oracle\nrepository, you will also have to grant the "
    "following\nadditional permissions "
    "to the qel user to accomplish\nthe upgrade:\n\nGRANT CREATE ANY VIEW,\n  CREATE ANY "
    "TRIGGER,\n  CREATE ANY "
    "INDEX,\n  CREATE TYPE,\n  CREATE TABLE,\n  CREATE INDEXTYPE,\n  CREATE LIBRARY,\n  CREATE "
    "PUBLIC SYNONYM,\n  "
    "CREATE OPERATOR,\n  SELECT ANY TABLE,\n  DROP ANY VIEW,\n  DROP ANY INDEX,\n  DROP PUBLIC "
    "SYNONYM,\n  ALTER ANY "
    "INDEX,\n  ADMINISTER DATABASE TRIGGER \nTO qel;\n\n";
// This is a printf format: both %s take the same account name, once in the sentence and once after
// TO. S_grants_text passes exactly two arguments, so a change here must keep exactly two
// conversions.
const char kUpgradeGrantsUser[] =
    "To upgrade your Korvex for Oracle\nrepository, you will also have to grant the "
    "following\nadditional permissions "
    "to the %s user to accomplish\nthe upgrade:\n\nGRANT CREATE ANY VIEW,\n  CREATE ANY TRIGGER,\n "
    " CREATE ANY "
    "INDEX,\n  CREATE TYPE,\n  CREATE TABLE,\n  SELECT ANY TABLE,\n  DROP ANY VIEW,\n  DROP ANY "
    "INDEX,\n  ALTER ANY "
    "INDEX \nTO %s;\n\n";
const char kInstallGrantsQel[] =
    "To install your Korvex for Oracle\nrepository, you will also have to grant the "
    "following\nadditional permissions "
    "to the qel user to accomplish\nthe install:\n\nGRANT CREATE SESSION,\n  CREATE TABLE,\n  "
    "CREATE VIEW,\n  CREATE "
    "PROCEDURE,\n  CREATE SEQUENCE,\n  CREATE TRIGGER,\n  CREATE TYPE,\n  CREATE INDEXTYPE,\n  "
    "CREATE LIBRARY,\n  "
    "CREATE PUBLIC SYNONYM,\n  DROP PUBLIC SYNONYM,\n  ADMINISTER DATABASE TRIGGER,\n  CREATE "
    "OPERATOR \nTO qel;\n\n";
const char kInstallGrantsUser[] =
    "To install your Korvex for Oracle\nrepository, you will also have to grant the "
    "following\nadditional permissions "
    "to the %s user to accomplish\nthe install:\n\nGRANT CREATE SESSION,\n  CREATE TABLE,\n  "
    "CREATE VIEW,\n  CREATE "
    "PROCEDURE,\n  CREATE SEQUENCE,\n  CREATE TRIGGER,\n  CREATE TYPE \nTO %s;\n\n";

// Null and zero-length text count as the same thing, so optional names need no separate null test.
bool S_empty(const SE_WCHAR *text) { return !text || !text[0]; }

// Everything one call holds; released by S_finish on every path.
struct SetupCall {
  // Borrowed from the caller of DB_korvex_setup and never freed here; they must stay valid until
  // the call returns.
  const SE_WCHAR *service, *admin_user, *login_user, *password, *database;
  std::string dbms;
  SE_ERRLOG errlog;
  SE_WCHAR **error_out;
  // Owned, zero-filled by calloc in S_setup and released with free, not delete.
  SYS_TAB_CONFIG *config = nullptr;
  DB_ServerConfigRecord server{};
  DB_HostConfigRecord host{};
  DB_HostBlock block{};
  // Null until the open succeeds in setting it. S_finish tests it, so a failure before the open
  // can take the same exit.
  DB_ConnectionRecord *conn = nullptr;
  std::string service_name;
};

// Hands the status back so that callers can release and return in one statement. Both pointers are
// nulled after release, which makes a second call harmless. The error log and error_out are left
// alone and stay usable afterwards.
int S_finish(SetupCall &c, int status) {
  if (c.conn) DB_instance_close(c.conn);
  c.conn = nullptr;
  free(c.config);
  c.config = nullptr;
  fflush(stdout);
  return status;
}

// A message into err_str, logged and copied to the caller.
int S_fail_with_text(SetupCall &c, int status, const char *text) {
  // The text goes through "%s", so percent signs in it are not read as conversions. Anything
  // beyond 511 characters is cut off.
  snprintf(err_str, sizeof err_str, "%s", text);
  print_conn_error(c.conn, status, err_str, c.errlog);
  S_alloc_copy_error(err_str, c.error_out);
  // The connection is closed last because print_conn_error above still takes it.
  return S_finish(c, status);
}

// Returns the open status untouched and reports nothing; S_setup decides which failures end the
// call. The host block has to be filled before this, since it is passed to the open.
int S_open(SetupCall &c) {
  return S_open_admin_connection(S_OPEN_SETUP, c.dbms.c_str(), c.admin_user, c.database,
                                 c.login_user, c.password, &c.block, &c.conn, c.errlog);
}

// Steps 8 to 10: the administrator, the database release, live processes.
int S_check_admin(SetupCall &c, const SE_WCHAR *login_user) {
  // With no login name given, the account is not known from the arguments, so it is read back from
  // the open connection and tested.
  if (S_empty(login_user)) {
    SE_WCHAR user[66] = {};
    DB_instance_get_current_user(c.conn, user);
    if (!DB_instance_user_is_qel_admin(c.conn, user))
      return S_fail_with_text(c, SE_INVALID_USER, "User must be qel admin.\n");
  }
  int32_t supported = 0;
  SE_WCHAR why[256] = {};
  // Two answers come back: rc tells whether the check could be made at all, and supported tells
  // what it found. The reason in why is used only when rc is 0 and supported is 0.
  int rc = DB_connection_is_dbms_ver_supported(c.conn, &supported, why);
  if (rc != 0)
    return S_fail_with_text(c, rc, "Unable to check if database version is supported.\n");
  if (!supported) {
    std::u16string text = db_wformat(" Error: %U\n", why);
    std::string text8 = narrow(text.c_str());
    SES_print_qelerr(c.errlog, 0, "%s", text8.c_str());
    S_alloc_copy_error(text8.c_str(), c.error_out);
    return S_finish(c, SE_DBMS_RELEASE_UNSUPPORTED);
  }
  // Rows of dead connections go first; the live ones are then counted.
  DBS_user_purge_recyclebin(c.conn);
  int32_t count = 0;
  // Counting depends on the purge having succeeded; otherwise count keeps its 0. A missing table
  // is tolerated, because a database without a repository has nothing to count yet.
  if (DBS_shared_tables_purge_unused(c.conn) == 0) {
    rc = DB_instance_get_process_count(c.conn, 0, &count);
    if (rc != 0 && rc != SE_TABLE_NOEXIST)
      return S_fail_with_text(c, rc, "Unable to initialize connection.\n");
  }
  // One registered process is accepted. A count of 1 goes on, a count of 2 ends the call.
  if (count > 1) {
    print_conn_error(c.conn, SE_SERVER_PROCESSES_RUNNING,
                     "Korvex instance has active client connections.\nDisconnect all connections "
                     "before upgrading "
                     "the instance.",
                     c.errlog);
    return S_finish(c, SE_SERVER_PROCESSES_RUNNING);
  }
  return 0;
}

// Step 11: the operation settled by the stored release; 0 or a status
// (the call finished).
int S_settle(SetupCall &c, int32_t *operation, SE_ReleaseRecord *release) {
  *release = SE_ReleaseRecord{};
  int rc = DB_instance_get_release(c.conn, release);
  // Two results mean that no usable release is stored: the too-old status, or a successful read
  // that yields -1. Other nonzero statuses are real read errors and are kept apart from this case.
  bool none = rc == SE_RELEASE_TOO_OLD || (rc == 0 && release->release == -1);
  int32_t op = *operation;
  if (op == SETUP_UPGRADE || op == SETUP_INSTALL) {
    if (rc != 0 && !none) {
      print_conn_error(c.conn, rc, "Error in getting QEL server Release", c.errlog);
      return S_finish(c, SE_RELEASE_UNREADABLE);
    }
    *operation = none ? SETUP_INSTALL : SETUP_UPGRADE;
  } else if (op == SETUP_ST_RASTER_INSTALL || op == SETUP_ST_RASTER_UPGRADE ||
             op == SETUP_ST_GEOMETRY_INSTALL || op == SETUP_ST_GEOMETRY_UPGRADE) {
    // Relies on the order of the operation constants: both raster values must lie above both
    // geometry values. Renumbering them would mix up the two families.
    bool raster = op >= SETUP_ST_RASTER_INSTALL;
    if (rc == SE_RELEASE_TOO_OLD || (rc == 0 && release->release == -1))
      *operation = raster ? SETUP_ST_RASTER_INSTALL : SETUP_ST_GEOMETRY_INSTALL;
    else if (rc == 0)
      *operation = raster ? SETUP_ST_RASTER_UPGRADE : SETUP_ST_GEOMETRY_UPGRADE;
    else
      print_conn_error(
          c.conn, rc,
          raster ? "INSTALL_ST_RASTER: Can not get QEL server release info. Continue...\n"
                 : "INSTALL_ST_GEOMETRY: Can not get QEL server release info. Continue...\n",
          c.errlog);
  } else if (none) {
    SES_print_qelerr(c.errlog, 0, "No %U table found for DBMS user \"qel\".\nError: %d\n",
                     u"version", SE_RELEASE_TOO_OLD);
    snprintf(err_str, sizeof err_str, "%s : Error (%d)\n", "version", SE_RELEASE_TOO_OLD);
    S_alloc_copy_error(err_str, c.error_out);
    return S_finish(c, SE_SETUP_PROBE_FAILED);
  } else if (rc != 0) {
    print_conn_error(c.conn, rc, "Error in getting QEL server Release", c.errlog);
    return S_finish(c, SE_RELEASE_UNREADABLE);
  }
  // Replaces a possible -1 with 0, so later code never sees the marker as a release number.
  if (none) release->release = release->major = 0;
  return 0;
}

// A failed read is only a warning. Callers get no status and carry on with the config as the read
// left it.
void S_read_storage(SetupCall &c) {
  int rc = DB_read_system_tab_storage_config(c.conn, u"DATA_DICTIONARY", c.config);
  if (rc != 0)
    SES_print_qelerr(c.errlog, 1,
                     "Warning: Unable to read system storage parameters from dbtune (%d)\n", rc);
}

// The account name is compared without regard to case, so "QEL" gets the fixed qel text. Another
// name, say "gis", is put into the format twice, giving "to the gis user" and "TO gis;".
std::string S_grants_text(const char *for_qel, const char *for_user, const SE_WCHAR *admin_user) {
  std::string user = narrow(admin_user);
  if (strcasecmp(user.c_str(), "qel") == 0) return for_qel;
  char text[sizeof err_str];
  snprintf(text, sizeof text, for_user, user.c_str(), user.c_str());
  return text;
}

int S_upgrade(SetupCall &c, const SE_ReleaseRecord &release) {
  // The second argument separates the two uses of this check: 1 for an upgrade, 0 for an install.
  // Here a failure is always returned as SE_NO_PERMISSIONS, while S_install returns the status of
  // the check itself.
  if (DB_check_special_privileges(c.conn, 1) != 0) {
    std::string text = S_grants_text(kUpgradeGrantsQel, kUpgradeGrantsUser, c.admin_user);
    SES_print_qelerr(c.errlog, 0, "%s", text.c_str());
    S_alloc_copy_error(text.c_str(), c.error_out);
    return S_finish(c, SE_NO_PERMISSIONS);
  }
  S_read_storage(c);
  // The schema is examined only when the release lies between 93001 and 109999, both included. The
  // message does not end the work: ADM_upgrade_release still runs. Upgrade_release is cleared only
  // above 102000, so 102000 leaves it as it was and 102001 sets it to 0.
  if (release.release >= 93001 && release.release <= 109999 &&
      S_is_table_schema_ok(c.conn, c.config)) {
    SES_print_qelerr(c.errlog, 0, "Korvex is already at an acceptable release:\n\t%d.%d.%d %U\n",
                     release.major, release.minor, release.bugfix, release.description);
    if (release.release > 102000) Upgrade_release = 0;
  }
  int rc = ADM_upgrade_release(c.conn, c.dbms.c_str(), c.admin_user, &release, quiet, 0, c.config,
                               c.errlog, c.error_out);
  if (rc != 0) SES_print_qelerr(c.errlog, 0, "QEL release upgrade not completed(%d).\n", rc);
  return S_finish(c, rc);
}

int S_install(SetupCall &c) {
  int rc = DB_check_user_schema(c.conn, c.admin_user);
  // A missing table arrives as a general I/O error, with the cause only in the connection's
  // database error. Translating it lets a first install pass the test further down, where just 0
  // and SE_TABLE_NOEXIST go on.
  if (rc == SE_DB_IO_ERROR && c.conn->xerr.dbms_error == DB_ORA_NO_TABLE)
    rc = SE_TABLE_NOEXIST;  // no INSTANCES yet
  if (rc == SE_INSTANCE_EXISTS) {
    std::u16string text = S_empty(c.admin_user)
                              ? std::u16string(u"Schema already Exists \n")
                              : db_wformat("Schema %U already Exists \n", c.admin_user);
    std::string text8 = narrow(text.c_str());
    SES_print_qelerr(c.errlog, 0, "%s", text8.c_str());
    S_alloc_copy_error(text8.c_str(), c.error_out);
    return S_finish(c, rc);
  }
  if (rc != 0 && rc != SE_TABLE_NOEXIST) return S_finish(c, rc);
  rc = DB_check_special_privileges(c.conn, 0);
  if (rc != 0) {
    std::string text = S_grants_text(kInstallGrantsQel, kInstallGrantsUser, c.admin_user);
    SES_print_qelerr(c.errlog, 0, "%s", text.c_str());
    S_alloc_copy_error(text.c_str(), c.error_out);
    return S_finish(c, rc);
  }
  S_read_storage(c);
  rc = ADM_install_release(c.conn, c.service, c.admin_user, quiet, c.config, c.errlog, c.error_out);
  if (rc != 0) {
    SES_print_qelerr(c.errlog, 0, "QEL schema object install not completed.\n");
    return S_finish(c, rc);
  }
  // The connection is closed and stdout flushed before success is reported. The message needs only
  // the error log, which S_finish does not release.
  S_finish(c, 0);
  SES_print_qelerr(c.errlog, 0, "\nSuccessfully installed Korvex.\n\n");
  return 0;
}

}  // namespace

// Tries the upgrade without force first. Only an invalid-release status leads to the question, and
// only an answer of exactly 1 leads to a second, forced attempt; there is no third. Refusal
// becomes SE_RASTER_UPGRADE_DECLINED and is logged like other failures. Database work and prompt
// come in as callables, so the sequence itself needs no connection.
int st_raster_upgrade_step(const std::function<int(int32_t force)> &upgrade,
                           const std::function<int()> &verify, FILE *out, SE_ERRLOG errlog) {
  int rc = upgrade(0);
  if (rc == DB_ST_RASTER_INVALID_RELEASE) {
    fputs("\tInvalid ST_RASTER release - Drop ST_RASTER type will drop raster column.\n\t", out);
    // The warning has no final newline, so it is flushed to be visible before verify asks for the
    // answer.
    fflush(out);
    rc = verify() == 1 ? upgrade(1) : SE_RASTER_UPGRADE_DECLINED;
  }
  if (rc != 0) SES_print_qelerr(errlog, 0, "ST_RASTER upgrade not completed (%d).\n", rc);
  return rc;
}

namespace {

// Runs the steps in a fixed order, each relying on the one before. S_check_admin and S_settle have
// already released everything when they return nonzero, so their status is passed on without
// another S_finish.
int S_setup(SetupCall &c, const SE_WCHAR *home, int32_t operation) {
  c.config = static_cast<SYS_TAB_CONFIG *>(calloc(1, sizeof(SYS_TAB_CONFIG)));
  if (!c.config) return SE_OUT_OF_MEMORY;
  int rc = S_initialize_DB_environment(&home, c.service, &c.service_name);
  if (rc != 0) {
    print_error(rc, "Unable to set up for DBMS connection.", c.errlog);
    return S_finish(c, rc);
  }
  S_fill_host_block(&c.block, true);
  rc = S_open(c);
  // A schema that is not a repository does not stop the call, since the work may turn out to be an
  // install; that is settled only after the stored release has been read.
  if (rc != 0 && rc != SE_SCHEMA_NOT_REPOSITORY) {
    print_conn_error(c.conn, rc, "DB_korvex_setup: Unable to connect", c.errlog);
    return S_finish(c, rc);
  }
  // A configuration that cannot be read is not fatal. The block then keeps the values from
  // S_fill_host_block, and the cache size is copied only after a successful read.
  if (check_configuration(c.conn, &c.host, &c.server, 1, c.errlog) == 0) {
    int32_t cache = c.server.layer_cache_size;
    memcpy(c.block.words + 3 * 4, &cache, sizeof cache);
  }
  // Takes the address of the connection pointer, so later steps must use c.conn and not a copy
  // saved earlier.
  rc = DB_instance_init(&c.conn, &c.server);
  if (rc != 0) {
    print_conn_error(c.conn, rc, "Unable to initialize connection", c.errlog);
    return S_finish(c, rc);
  }
  if ((rc = S_check_admin(c, c.login_user)) != 0) return rc;
  SE_ReleaseRecord release;
  if ((rc = S_settle(c, &operation, &release)) != 0) return rc;
  switch (operation) {
    case SETUP_UPGRADE:
      return S_upgrade(c, release);
    case SETUP_INSTALL:
      return S_install(c);
    case SETUP_ST_RASTER_INSTALL: {
      S_read_storage(c);
      rc =
          ADM_install_st_raster(c.conn, c.service, nullptr, quiet, c.config, c.errlog, c.error_out);
      if (rc != 0) SES_print_qelerr(c.errlog, 0, "ST_RASTER install not completed (%d).\n", rc);
      return S_finish(c, rc);
    }
    case SETUP_ST_RASTER_UPGRADE: {
      S_read_storage(c);
      // Captures by reference, which is fine because it runs only inside st_raster_upgrade_step.
      // That call is an argument of S_finish, so it completes before the connection is closed.
      auto upgrade = [&](int32_t force) {
        return ADM_upgrade_st_raster(c.conn, c.service, nullptr, quiet, c.config, c.errlog, force,
                                     c.error_out);
      };
      return S_finish(c, st_raster_upgrade_step(upgrade, verify_it, stdout, c.errlog));
    }
    // Operations without a case of their own end here: the checks have passed, the connection is
    // closed and 0 is returned with no further work.
    default:
      return S_finish(c, 0);
  }
}

}  // namespace
}  // namespace setup

using namespace setup;

// C entry point, written as a function try block so that no exception crosses into the C caller;
// whatever is thrown becomes the status from db_entry_failed. A geometry request for a DBMS other
// than postgresql returns 0 before anything is opened.
extern "C" int DB_korvex_setup(const SE_WCHAR *service, const SE_WCHAR *block_text,
                               const char *dbms_name, const SE_WCHAR *database,
                               const SE_WCHAR *admin_user, const SE_WCHAR *login_user,
                               const SE_WCHAR *password, const SE_WCHAR *home, int32_t operation,
                               SE_ERRLOG errlog, SE_WCHAR **error_out) try {
  (void)block_text;
  // A null name becomes an empty string, which keeps strcasecmp valid and counts as not being
  // postgresql.
  std::string dbms = dbms_name ? dbms_name : "";
  if (strcasecmp(dbms.c_str(), "postgresql") != 0 &&
      (operation == SETUP_ST_GEOMETRY_INSTALL || operation == SETUP_ST_GEOMETRY_UPGRADE))
    return 0;
  SetupCall call;
  call.service = service;
  call.admin_user = admin_user;
  call.login_user = login_user;
  call.password = password;
  call.database = database;
  call.dbms = dbms;
  call.errlog = errlog;
  call.error_out = error_out;
  return S_setup(call, home, operation);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
