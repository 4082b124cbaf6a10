// Release installation: a complete repository in the schema owner's
// schema, as a forward sequence of steps that each probe first and create
// only what is missing (the system tables, the log-file pool, DBTUNE and
// SERVER_CONFIG with their contents, QELNUMTAB, the packages, the INSTANCES
// row and the coordinate systems), then a probe that the shared state
// starts. Only the configuration tables made in a
// failed run are taken back. The system tables' order is system_tables.cpp's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// What one installation run made, so that a failure can take it back.
struct InstallRun {
  DB_ConnectionRecord *conn;
  const SYS_TAB_CONFIG *config;
  SE_ERRLOG errlog;
  SE_WCHAR **error_out;
  // Filled by check_configuration before S_install starts. The pool step takes LOGFILEPOOLSIZE
  // from it, and S_fill_svr_config loads the whole record into SERVER_CONFIG, so no step may run
  // before that check has succeeded.
  DB_ServerConfigRecord server;
  std::string service; /* 8-bit service name, possibly empty */
  // True only once this run has created the table itself. The flag decides two things: whether the
  // table is filled, and whether a failure may drop it. A DBTUNE found by the probe therefore
  // keeps its contents in both cases.
  bool dbtune_created = false;
  bool svr_config_created = false;
};

// The text goes through "%s", so a percent sign in it is printed and not read as a format.
void S_say(const InstallRun &r, const char *text) { SES_print_qelerr(r.errlog, 0, "%s", text); }

// A long and a short text of one failure, both formatted with name and code.
void S_report(const InstallRun &r, const char *long_fmt, const char *short_fmt,
              const char16_t *name, int code) {
  // Both formats must take a UTF-16 name (%U) first and an int (%d) second, since the same two
  // arguments are passed to each.
  std::u16string long_text = db_wformat(long_fmt, name, code);
  std::u16string short_text = db_wformat(short_fmt, name, code);
  S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
}

void S_drop_table(const InstallRun &r, const char *table) {
  std::u16string sql = db_wformat("DROP TABLE %U.%s", r.conn->schema_owner, table);
  // The status of the drop is ignored: this runs while another failure is being handled, and that
  // failure's code is the one the step returns.
  db_execute_ddlsql(r.conn, sql.c_str(), 1, DB_EXEC_RESET);
}

// Takes back the configuration tables made in this run.
void S_undo_config(const InstallRun &r, bool dbtune, bool svr_config) {
  // A table goes only if the caller asks for it and this run made it. The caller's choice lets a
  // step spare a table that is already filled.
  if (dbtune && r.dbtune_created) S_drop_table(r, "DBTUNE");
  if (svr_config && r.svr_config_created) S_drop_table(r, "SERVER_CONFIG");
}

int S_lock(InstallRun &r) {
  int rc = lock_version(r.conn, r.errlog, r.error_out, true, false);
  // Just these two codes stop the installation; any other result of lock_version becomes 0 and the
  // steps go on.
  return rc == SE_DB_IO_ERROR || rc == SE_SETUP_VERSION_LOCKED ? rc : 0;
}

int S_logfile_pool(InstallRun &r) {
  // The same size serves the probe and the creation, so what is made matches what the next run
  // will look for.
  int32_t size = r.server.LOGFILEPOOLSIZE;
  int rc = DB_instance_logfile_pool_tables_exist(r.conn, size);
  if (rc == 0) return 0;
  // The probe has three outcomes: 0 means present, SE_TABLE_NOEXIST means missing, and any other
  // code means the state is unknown. Nothing is created in the unknown case.
  if (rc != SE_TABLE_NOEXIST) {
    S_report(r, "Unable to verify the existence of the %U table. Error:%d\n", "%U : Error (%d)\n",
             u"qel_logfile_pool", rc);
    return SE_SETUP_PROBE_FAILED;
  }
  S_say(r, "LOGFILE_POOL tables being created...\n");
  rc = DB_instance_logfile_pool_tables_create(r.conn, r.config, size);
  if (rc != 0) {
    S_report(r, "ERROR in creating %U table.\nError: %d\n", "%U : Error (%d)\n",
             u"qel_logfile_pool", rc);
    return SE_SETUP_CREATE_FAILED;
  }
  S_say(r, "LOGFILE_POOL tables created...\n");
  return 0;
}

// One configuration table: probed, made when missing. *created tells.
int S_config_table(InstallRun &r, const char16_t *name, const char *label,
                   int (*exists)(DB_ConnectionRecord *),
                   int (*create)(DB_ConnectionRecord *, const SYS_TAB_CONFIG *), bool *created) {
  int rc = exists(r.conn);
  if (rc == 0) return 0;
  // Only a definite "missing" leads to creation. On a failed probe *created stays false, so a
  // table that may already exist is neither filled nor dropped later.
  if (rc != SE_TABLE_NOEXIST) {
    S_report(r, "Unable to verify the existence of the %U table. Error:%d\n", "%U : Error (%d)\n",
             name, rc);
    return SE_SETUP_PROBE_FAILED;
  }
  SES_print_qelerr(r.errlog, 0, "%s being created...\n", label);
  rc = create(r.conn, r.config);
  if (rc != 0) {
    S_report(r, "ERROR in creating %U table.\nError: %d\n", "%U : Error (%d)\n", name, rc);
    return SE_SETUP_CREATE_FAILED;
  }
  SES_print_qelerr(r.errlog, 0, "%s created...\n", label);
  *created = true;
  return 0;
}

int S_numtab(InstallRun &r) {
  int rc = DB_instance_system_multiset_exists(r.conn);
  if (rc == 0) return 0;
  // The type's probe reports absence with kTypeMissing, not with SE_TABLE_NOEXIST as the table
  // probes do.
  if (rc != kTypeMissing) {
    S_report(r, "Unable to verify the existence of the %U type. Error:%d\n", "%U : Error (%d)\n",
             u"QELNUMTAB", rc);
    return SE_SETUP_PROBE_FAILED;
  }
  S_say(r, "QELNUMTAB type being created...\n");
  rc = DB_instance_system_multiset_create(r.conn);
  if (rc != 0) {
    S_report(r, "ERROR in creating %U type.\nError: %d\n", "%U : Error (%d)\n", u"QELNUMTAB", rc);
    return SE_SETUP_CREATE_FAILED;
  }
  S_say(r, "QELNUMTAB type created...\n");
  return 0;
}

int S_packages(InstallRun &r) {
  int rc = DB_instance_stored_procedures_exists(r.conn, 1);
  if (rc == 0) return 0;
  // Both 1 and SE_SYSTEM_OBJECT_MISSING lead to creation, which also serves as the update. Other
  // codes go back to S_install unchanged and end the run.
  if (rc != 1 && rc != SE_SYSTEM_OBJECT_MISSING) return rc;
  S_say(r, "DBMS stored procedures being created or updated...\n");
  rc = DB_instance_stored_procedures_create(r.conn, nullptr);
  if (rc != 0) {
    std::u16string long_text =
        db_wformat("ERROR in creating system stored procedures.\nError: %d\n", rc);
    std::u16string short_text = db_wformat(" Error (%d)\n", rc);
    S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
    // Both configuration tables are still unfilled here. If they stayed, the next run's probes
    // would find them, leave the created flags false and skip the filling, so they would remain
    // empty. Dropping them makes the next run create and fill them again.
    S_undo_config(r, true, true);
    return SE_SETUP_PACKAGES_FAILED;
  }
  S_say(r, "DBMS stored procedures created or updated...\n");
  return 0;
}

int S_fill_dbtune(InstallRun &r) {
  if (!r.dbtune_created) return 0;
  SE_DBTUNE_ERROR_INFO error{};
  int rc = DB_instance_load_dbtune_table(r.conn, u"dbtune.qel", &error);
  // An unreadable dbtune.qel does not fail the installation: the new table stays and the later
  // steps run.
  if (rc == 0 || rc == SE_DBTUNE_FILE_UNREADABLE) return 0;
  std::u16string long_text =
      db_wformat("ERROR in loading %U table.\n Error = %d.\n", u"dbtune", rc);
  std::u16string short_text = db_wformat("%U : Error (%d)\n", u"dbtune", rc);
  if (error.keyword[0]) {
    // The text so far is passed as an argument and not as the format, so percent signs in it do no
    // harm. The new string is complete before it replaces the old one.
    long_text = db_wformat("%U \tParameter %U of keyword %U failed to load.\n", long_text.c_str(),
                           error.parameter_name, error.keyword);
    short_text = db_wformat("%U \tParameter %U of keyword %U failed to load.\n", short_text.c_str(),
                            error.parameter_name, error.keyword);
  }
  S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
  // SERVER_CONFIG goes too if this run made it, because its own filling comes after this step and
  // has not happened yet.
  S_undo_config(r, true, true);
  return SE_SETUP_LOAD_FAILED;
}

int S_fill_svr_config(InstallRun &r) {
  if (!r.svr_config_created) return 0;
  DB_ServerConfigErrorRecord error{};
  int rc = DB_instance_load_svr_config_table(r.conn, &r.server, &error);
  // The loaded rows count only once committed. A failed commit is turned into SE_DB_IO_ERROR and
  // takes the same path as a failed load, including the drop of the table.
  if (rc == 0) rc = db_transaction_commit(r.conn) == 0 ? 0 : SE_DB_IO_ERROR;
  if (rc == 0) return 0;
  std::u16string long_text =
      db_wformat("ERROR in loading %U table.\n Error = %d.\n", u"server_config", rc);
  if (error.prop_name[0]) {
    long_text =
        db_wformat("%U \n\tParameter %U failed to load,\n", long_text.c_str(), error.prop_name);
    // The character value wins when there is one. With an empty char_prop_value and a
    // num_prop_value of 5, the line ends in "with Parameter value: 5".
    long_text = error.char_prop_value[0] ? db_wformat("%U \twith Parameter value: %U\n",
                                                      long_text.c_str(), error.char_prop_value)
                                         : db_wformat("%U \twith Parameter value: %d\n",
                                                      long_text.c_str(), error.num_prop_value);
  }
  std::u16string short_text = db_wformat("%U : Error (%d)\n", u"server_config", rc);
  S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
  // DBTUNE is spared: S_fill_dbtune has already succeeded by now.
  S_undo_config(r, false, true);
  return SE_SETUP_LOAD_FAILED;
}

int S_register_instance(InstallRun &r) {
  // Non-zero means the row is there, the reverse of the table probes, where 0 means present.
  if (DB_instance_instancename_exists(r.conn) != 0) return 0;
  int rc = DB_sp_instances_def_insert(r.conn, nullptr);
  if (rc == 0) rc = db_transaction_commit(r.conn) == 0 ? 0 : SE_DB_IO_ERROR;
  if (rc == 0) return 0;
  std::u16string long_text =
      db_wformat("ERROR in inserting into INSTANCES table.\n Error = %d.\n", rc);
  std::u16string short_text = db_wformat("INSTANCES : Error (%d)\n", rc);
  S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
  return SE_SETUP_LOAD_FAILED;
}

// The ST_Geometry type family of the master schema (other schemas use it):
// installed or brought up to date, with its default spatial references.
int S_st_geometry(InstallRun &r) {
  if (SES_wstrcasecmp(r.conn->schema_owner, u"QEL") != 0) return 0;
  int rc = DB_instance_st_geometry_exists(r.conn, 1);
  SE_WCHAR *message = nullptr;
  // Only 1 calls for the creation. 0 passes straight through as success, and any other probe
  // result falls to the report below with its own code.
  if (rc == 1) {
    S_say(r, "St_Geometry type being installed or updated...\n");
    rc = DB_instance_st_geometry_create(r.conn, r.config, &message);
    if (rc != 0 && message && message[0]) SES_print_qelerr(r.errlog, 0, "%U\n", message);
  }
  // The message belongs to this function once the creation has set it. It is released on both
  // success and failure, and is still null when no creation ran.
  free(message);
  if (rc == 0) return 0;
  S_report(r, "ERROR in creating the %U schema.\nError: %d\n", "%U : Error (%d)\n", u"ST_GEOMETRY",
           rc);
  return SE_SETUP_LOAD_FAILED;
}

int S_coordinate_systems(InstallRun &r) {
  // There is no separate probe here: the load is called on every installation that gets this far.
  int rc = DB_coordinate_sys_load(r.conn);
  if (rc == 0) return 0;
  S_report(r, "ERROR in updating the %U table.\nError: %d\n", "%U : Error (%d)\n",
           u"ST_COORDINATE_SYSTEMS", rc);
  return SE_SETUP_UPGRADE_FAILED;
}

int S_tables(InstallRun &r) {
  SE_WCHAR admin[66] = {};
  DB_instance_get_admin_user(r.conn, admin);
  int rc = DB_instance_system_tables_create(r.conn, r.config);
  // These two codes only add a hint to the log; they are still returned and end the run like any
  // other failure.
  if (rc == SE_DATABASE_MISMATCH || rc == SE_INVALID_DATABASE) {
    SES_print_qelerr(r.errlog, 0, "Warning: Invalid database to create Korvex system tables: %d\n",
                     rc);
    S_say(r, " If installing instance database, check if a pre-90 qel database\n");
    S_say(r, " exists on the same server.\n");
  }
  return rc;
}

// The shared state must start: a master record is made (the instance
// semaphore with it) and released again.
int S_probe_shared_state(InstallRun &r) {
  // A copy is changed, so run.service keeps its spelling. For example, "a:b\c" becomes "a_b_c".
  std::string name = r.service;
  for (char &ch : name)
    if (ch == ':' || ch == '\\') ch = '_';
  SM_ServerRecord *master = nullptr;
  // The master reads none of its ten integers.
  int rc = SM_master_create(r.conn, name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &master, &r.errlog);
  if (rc == 0) {
    SM_master_destroy(master);
    return 0;
  }
  // The fixed text is a little over a hundred characters and an int adds at most eleven, so the
  // buffer holds the whole message.
  char text[256];
  snprintf(text, sizeof text,
           "Unable to start up shared memory. Error: %d\nIf yorbak is up and running, shutdown "
           "and try again.\n",
           rc);
  SES_print_qelerr(r.errlog, 0, "%s", text);
  S_alloc_copy_error(text, r.error_out);
  return SE_SETUP_SHARED_STATE_FAILED;
}

// The steps after the configuration check, in order.
int S_install(InstallRun &r) {
  // Each step runs only while rc is 0, so the first failure skips the rest and its code is the
  // result.
  int rc = S_lock(r);
  if (rc == 0) rc = S_tables(r);
  if (rc == 0) rc = DB_instance_shared_memory_create(r.conn, r.config);
  if (rc == 0) rc = S_logfile_pool(r);
  if (rc == 0)
    rc = S_config_table(r, u"dbtune", "DBTUNE table", DB_instance_dbtune_table_exists,
                        DB_instance_dbtune_table_create, &r.dbtune_created);
  if (rc == 0) {
    rc = S_config_table(r, u"server_config", "SERVER_CONFIG tables",
                        DB_instance_svr_config_table_exists, DB_instance_svr_config_tables_create,
                        &r.svr_config_created);
    // Only DBTUNE needs dropping: the SERVER_CONFIG flag is set after a successful creation, so it
    // is still false here.
    if (rc != 0) S_undo_config(r, true, false);
  }
  if (rc == 0) rc = S_numtab(r);
  if (rc == 0) rc = S_packages(r);
  if (rc == 0) rc = S_fill_dbtune(r);
  if (rc == 0) rc = S_fill_svr_config(r);
  // From here on the configuration tables are filled, and a failure leaves them in place. A
  // repeated run finds them by its probes and continues without reloading them.
  if (rc == 0) rc = S_register_instance(r);
  if (rc == 0) rc = S_st_geometry(r);
  if (rc == 0) rc = S_coordinate_systems(r);
  if (rc == 0) rc = S_probe_shared_state(r);
  return rc;
}

}  // namespace
}  // namespace setup

using namespace setup;

extern "C" int ADM_install_release(DB_ConnectionRecord *conn, const SE_WCHAR *service,
                                   const SE_WCHAR *admin_user, int32_t quiet_flag,
                                   const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                                   SE_WCHAR **error_out) try {
  (void)admin_user;
  const char *home = SES_getenv("QELHOME");
  // The home is required even when the caller names a service, though only home_service reads it
  // here.
  if (!home) return SE_NO_QELHOME;
  // Without a service of the caller's, the one the home's service file names.
  InstallRun run{conn,      config, errlog,
                 error_out, {},     service && service[0] ? narrow(service) : home_service(home)};
  DB_HostConfigRecord host;
  int rc = check_configuration(conn, &host, &run.server, quiet_flag, errlog);
  if (rc != 0) return rc;
  return S_install(run);
} catch (...) {
  // Exceptions, such as a failed allocation while a message is built, must not leave a function
  // with C linkage, so they end as a status code.
  return db_entry_failed(__func__, SE_FAILURE);
}
