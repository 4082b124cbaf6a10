// Release upgrade: an existing repository brought to this library's release
// as a forward sequence of steps that each probe first and then create what
// is missing or upgrade what is old: the VERSION lock, the four catalogue
// tables (table-schema upgrade, also exported on its own), the versioning,
// raster, metadata, locator, XML, column-registry, archive, instance and
// layer-statistics tables, the shared-state tables, the log-file pool, the
// configuration tables with their contents, the packages, the INSTANCES
// row, the coordinate systems, the registered tables, the shared-state
// conversion and last the release row. The first failure ends the run after
// a long text was logged and a short one handed to the caller; what the
// steps before it made stays, except a SERVER_CONFIG (and DBTUNE) table
// made in the failing run.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// The answer of lock_version when there is no VERSION table. S_lock lets the full upgrade go on,
// while ADM_upgrade_table_schema returns the code without running its steps.
constexpr int kNoVersionTable = -1;
// From a probe this means the table is there but lacks a column. SPATIAL_REFERENCES is then
// upgraded where it stands, while STATE_LINEAGES and LAYER_STATS go to their creators.
constexpr int kColumnMissing = SE_ATTR_NOEXIST;
constexpr int kDbtuneUnreadable = SE_DBTUNE_FILE_UNREADABLE;

// One run's state: what the texts name and what a failure takes back.
struct UpgradeRun {
  DB_ConnectionRecord *conn;
  // May be null: S_is_one_of then matches nothing and S_shared_state_upgrade returns 0 without
  // converting.
  const char *dbms_name;
  // Null or empty has two fallbacks: S_drop_config_table takes the connection's schema owner,
  // S_update_server_config_table takes "qel". Unless it names qel, S_system_tables leaves the
  // instances tables out.
  const SE_WCHAR *admin_user;
  // The release as the caller states it, borrowed and not copied. S_upgrade also reads the stored
  // release into a local named current; the two steer different decisions and need not be equal.
  const SE_ReleaseRecord *old_release;
  int32_t quiet;
  const SYS_TAB_CONFIG *config;
  SE_ERRLOG errlog;
  SE_WCHAR **error_out;
  // Filled by check_configuration at the start of S_upgrade and adjusted on the way (MAXBLOBSIZE,
  // LOGFILEPOOLSIZE). S_configuration loads it into a SERVER_CONFIG table made in this run.
  DB_ServerConfigRecord server{};
  // S_report puts this into both texts, so a step has to set it before its first call that can
  // fail; otherwise the texts name an earlier step.
  std::u16string name;  // the object of the current step
  bool states_created = false;
  // Decides two things in S_configuration: whether the contents are loaded at its end, and whether
  // a failure on the way drops the table again.
  bool svr_config_created = false;
  // Steers the later parts of S_configuration: 0 is a table that was there, SE_TABLE_NOEXIST one
  // made in this run, SE_INVALID_COLUMN_TYPE one found with other column types.
  int dbtune_probe = 0;
};

void S_say(const UpgradeRun &r, const char *text) { SES_print_qelerr(r.errlog, 0, "%s", text); }

// A failure's long and short texts, both formatted with the step's name
// and the code.
void S_report(UpgradeRun &r, const char *long_fmt, const char *short_fmt, int code) {
  // The arguments are fixed here, so both formats must take %U for the name first and %d for the
  // code second.
  std::u16string long_text = db_wformat(long_fmt, r.name.c_str(), code);
  std::u16string short_text = db_wformat(short_fmt, r.name.c_str(), code);
  S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
}

// The caller gets the general SE_SETUP_PROBE_FAILED; the probe's own number is kept in the texts.
int S_verify_failed(UpgradeRun &r, int code) {
  S_report(r, "Unable to verify the existence of the %U table. Error:%d\n", "%U : Error (%d)\n",
           code);
  return SE_SETUP_PROBE_FAILED;
}

// The create pattern: progress lines around the creator, -511 on failure.
template <typename Create>
int S_create(UpgradeRun &r, const char *label, Create create) {
  SES_print_qelerr(r.errlog, 0, "%s being created...\n", label);
  int rc = create();
  if (rc != 0) {
    // The failure text takes r.name while the progress lines take label, so r.name must be set
    // before S_create is called.
    S_report(r, "ERROR in creating %U table.\nError: %d\n", "%U : Error (%d)\n", rc);
    return SE_SETUP_CREATE_FAILED;
  }
  SES_print_qelerr(r.errlog, 0, "%s created...\n", label);
  return 0;
}

void S_drop_config_table(UpgradeRun &r, const char *table) {
  const SE_WCHAR *user = r.admin_user && r.admin_user[0] ? r.admin_user : r.conn->schema_owner;
  std::u16string name = db_wformat("%U.%s", user, table);
  // The result is not looked at: the drop runs while another failure is on its way back, and that
  // is the one the caller has to see.
  DB_table_drop(r.conn, name.c_str());
}

// Does nothing for a SERVER_CONFIG table that was there before the run, so existing settings
// outlive a failed upgrade.
void S_drop_new_svr_config(UpgradeRun &r) {
  if (r.svr_config_created) S_drop_config_table(r, "SERVER_CONFIG");
}

int S_lock(UpgradeRun &r) {
  int rc = lock_version(r.conn, r.errlog, r.error_out, false, false);
  if (rc == kNoVersionTable) {
    S_say(r, "VERSION table not found when locking!\n");
    // The run goes on after this, so the DBMS error of the failed lock is cleared and cannot turn
    // up in the texts of a later step.
    DB_instance_clear_xerr(r.conn);
    return 0;
  }
  return rc;
}

// ---- The four catalogue tables --------------------------------------------------

int S_create_geocol_table(UpgradeRun &r) {
  // Shared by the two paths that need a new table: GEOMETRY_COLUMNS is missing, or an old one was
  // just renamed out of the way.
  return S_create(r, "GEOMETRY_COLUMNS table",
                  [&] { return DB_instance_geocol_table_create(r.conn, r.config); });
}

// Runs for both exported functions. ADM_upgrade_table_schema gives it a run without dbms_name and
// admin_user and with a zeroed old_release, so the steps here must not depend on those fields.
int S_table_schema(UpgradeRun &r) {
  r.name = u"TABLE_REGISTRY";
  int rc = DB_instance_registry_table_exists(r.conn);
  if (rc == SE_TABLE_NOEXIST) {
    if (!r.quiet) printf("TABLE_REGISTRY table being created...\n");
    rc = DB_instance_registry_table_create(r.conn, r.config);
    if (rc != 0) {
      S_report(r, "ERROR in creating %U table.\nError: %d\n", "%U : Error (%d)\n", rc);
      return SE_SETUP_CREATE_FAILED;
    }
    if (!r.quiet) printf("TABLE_REGISTRY table created...\n");
    // Oracle commits around DDL, so locks a transaction held before a CREATE TABLE do not outlast
    // it. This call therefore belongs after the creation, and its result is not checked.
    DB_instance_lock(r.conn);
  } else if (rc != 0) {
    S_report(r, "Unable to verify the existence of the %U table. Error (%d).\n",
             "%U : Error (%d)\n", rc);
    return SE_SETUP_PROBE_FAILED;
  }

  r.name = u"SPATIAL_REFERENCES";
  rc = DB_instance_spatial_ref_table_exists(r.conn);
  if (rc == SE_TABLE_NOEXIST) {
    rc = S_create(r, "SPATIAL_REFERENCES table",
                  [&] { return DB_instance_spatial_ref_table_create(r.conn, r.config); });
    if (rc != 0) return rc;
  } else if (rc == kColumnMissing) {
    S_say(r, "SPATIAL_REFERENCES table being upgraded...\n");
    // The table is there and lacks a column, so it is upgraded where it stands; calling the
    // creator would meet an existing table.
    rc = DB_instance_spatial_ref_table_upgrade(r.conn);
    if (rc != 0) {
      S_report(r, "ERROR in upgrading %U table.\n Error = %d.\n", "%U : Error (%d)\n", rc);
      return SE_SETUP_UPGRADE_FAILED;
    }
    S_say(r, "SPATIAL_REFERENCES table upgraded...\n");
  } else if (rc != 0) {
    S_report(r, "Unable to verify the existence of the %U table, error = %d.\n",
             "%U : Error (%d)\n", rc);
    return SE_SETUP_PROBE_FAILED;
  }

  r.name = u"GEOMETRY_COLUMNS";
  rc = DB_instance_geocol_table_exists(r.conn);
  if (rc == SE_TABLE_NOEXIST) {
    rc = S_create_geocol_table(r);
    if (rc != 0) return rc;
  } else if (rc == SE_INVALID_COLUMN_TYPE) {
    S_say(r, "Found previous version of GEOMETRY_COLUMNS table,\n");
    // The old table is kept under the new name, which frees GEOMETRY_COLUMNS for the creator
    // below. Oracle refuses the rename if GEOMETRY_COLUMNS_30 is already taken, and the run then
    // ends with SE_SETUP_RENAME_FAILED.
    rc = db_execute_ddlsql(r.conn, u"RENAME GEOMETRY_COLUMNS TO GEOMETRY_COLUMNS_30", 1,
                           DB_EXEC_RESET);
    if (rc != 0) {
      S_report(r, "ERROR in renaming %U table.\n Error = %d.\n", "%U : Error (%d)\n", rc);
      return SE_SETUP_RENAME_FAILED;
    }
    S_say(r, "renamed to GEOMETRY_COLUMNS_30\n");
    rc = S_create_geocol_table(r);
    if (rc != 0) return rc;
  } else if (rc != 0) {
    S_report(r, "Unable to verify the existence of the %U table, error = %d.\n",
             "%U : Error (%d)\n", rc);
    return SE_SETUP_PROBE_FAILED;
  }

  r.name = u"LAYERS";
  rc = DB_instance_layers_table_exists(r.conn);
  if (rc == 0) return 0;
  if (rc == SE_LAYERS_TABLE_NOEXIST)
    return S_create(r, "LAYERS table",
                    [&] { return DB_instance_layers_table_create(r.conn, r.config); });
  // SE_FAILURE is the one code read as a broken probe. What is left after it, neither 0 nor
  // missing, is taken as an older layout and leads to the upgrade.
  if (rc == SE_FAILURE) {
    S_report(r, "Unable to verify the existence of the %U table, error = %d.\n",
             "%U : Error (%d)\n", rc);
    return SE_SETUP_PROBE_FAILED;
  }
  S_say(r, "Upgrade LAYERS table...\n");
  // Two stages in fixed order: columns are added first, then the table is upgraded. They end in
  // different codes, SE_SETUP_UPGRADE_FAILED here and SE_SETUP_LOAD_FAILED below, so the caller
  // can tell which one stopped.
  rc = DB_instance_layers_upgrade_columns(r.conn);
  if (rc != 0) {
    SES_print_qelerr(r.errlog, 0, "ERROR in adding columns to the %U table.\nError: %d\n",
                     r.name.c_str(), rc);
    // S_alloc_copy_error is given narrow text, so the wide string is formatted and then narrowed.
    // Both temporaries live until the whole statement ends, which is long enough for the call.
    S_alloc_copy_error(narrow(db_wformat("%U : Error (%d)\n", r.name.c_str(), rc).c_str()).c_str(),
                       r.error_out);
    return SE_SETUP_UPGRADE_FAILED;
  }
  rc = DB_instance_layers_table_upgrade(r.conn, r.config);
  if (rc != 0) {
    SES_print_qelerr(r.errlog, 0, "ERROR in upgrading columns for the %U table.\nError: %d\n",
                     r.name.c_str(), rc);
    S_alloc_copy_error(narrow(db_wformat("%U : Error (%d)\n", r.name.c_str(), rc).c_str()).c_str(),
                       r.error_out);
    return SE_SETUP_LOAD_FAILED;
  }
  S_say(r, "LAYERS table upgraded...\n");
  return 0;
}

// ---- The system tables (step 6) -------------------------------------------------

// Probe result 0 (then `current` when given), -37 (create pattern) or a
// failure; extra_missing is one more result read as -37, extra_ok one read
// as 0.
template <typename Probe, typename Create>
int S_table(UpgradeRun &r, const char16_t *name, const char *label, Probe probe, Create create,
            int extra_missing = 1, int extra_ok = 1) {
  r.name = name;
  int rc = probe();
  // extra_ok is compared before extra_missing, so a code given as both counts as present. VERSIONS
  // passes SE_INVALID_COLUMN_TYPE as extra_ok, and a table answering that is left as it is.
  if (rc == 0 || rc == extra_ok) return 0;
  if (rc == SE_TABLE_NOEXIST || rc == extra_missing) return S_create(r, label, create);
  return S_verify_failed(r, rc);
}

// rc is the result of an upgrade that the caller runs inside the argument list. The work is done
// by the time this is entered, so r.name has to be right before the call.
int S_in_place(UpgradeRun &r, int rc, const char *long_fmt) {
  if (rc == 0) return 0;
  S_report(r, long_fmt, "%U : Error (%d)\n", rc);
  return SE_SETUP_UPGRADE_FAILED;
}

int S_states_key(UpgradeRun &r) {
  r.name = u"states";
  int rc = DB_instance_states_constraint_exists(r.conn);
  bool missing = rc == SE_INDEX_NOEXIST, create = missing;
  if (rc == 0) {
    // A key that is there is still handed to the creator when the old release is below 94000 and
    // STATES was not made in this run. From 93001 the creator runs; from 94000 on, the function
    // returns 0 two steps later.
    create = r.old_release->release < 94000 && !r.states_created;
  } else if (missing) {
    S_say(r, "STATES table constraint being created...\n");
  } else {
    S_report(r, "Unable to verify the existence of the %U table constraint. Error:%d\n",
             "%U : Error (%d)\n", rc);
    return SE_SETUP_KEY_PROBE_FAILED;
  }
  if (!create) return 0;
  rc = DB_instance_states_constraint_create(r.conn, r.config);
  if (rc != 0) {
    S_report(r, "ERROR in creating %U table constraint.\nError: %d\n", "%U : Error (%d)\n", rc);
    return SE_SETUP_KEY_FAILED;
  }
  // Progress is logged for a missing key only; renewing the key of an older release stays silent
  // unless it fails.
  if (missing) S_say(r, "STATES table constraint created...\n");
  return 0;
}

// STATES comes first because states_created steers two later steps: the lineage creator gets it as
// an argument, and S_states_key uses it to leave a new table's key alone. The first failure
// returns at once.
int S_system_tables(UpgradeRun &r) {
  DB_ConnectionRecord *c = r.conn;
  const SYS_TAB_CONFIG *cfg = r.config;
  r.name = u"states";
  int rc = DB_instance_states_table_exists(c, cfg);
  if (rc == SE_TABLE_NOEXIST) {
    rc = S_create(r, "STATES table", [&] { return DB_instance_states_table_create(c, cfg); });
    if (rc != 0) return rc;
    r.states_created = true;
  } else if (rc != 0) {
    return S_verify_failed(r, rc);
  }
  rc = S_table(
      r, u"versions", "VERSIONS table", [&] { return DB_instance_versions_table_exists(c, cfg); },
      [&] { return DB_instance_versions_table_create(c, cfg); }, 1, SE_INVALID_COLUMN_TYPE);
  if (rc != 0) return rc;
  rc = S_table(
      r, u"mvtables_modified", "MVTABLES_MODIFIED table",
      [&] { return DB_instance_modified_table_exists(c); },
      [&] { return DB_instance_modified_table_create(c, cfg); });
  if (rc != 0) return rc;

  r.name = u"state_lineages";
  rc = DB_instance_lineages_table_exists(c, cfg);
  if (rc == 0) {
    // A table that is there goes through this conversion on every run that gets here. Its failure
    // code is returned as it is, without the texts of S_report.
    rc = DB_instance_lineages_convert_iot_table(c, cfg);
    if (rc != 0) return rc;
  } else if (rc == SE_TABLE_NOEXIST || rc == kColumnMissing) {
    int32_t old = r.old_release->release;
    // The flag is 1 when the table lacks a column, or when it is missing and the old release lies
    // from 81000 to 81199. A missing table gives 1 for release 81150 and 0 for 81200.
    int rebuild = rc == kColumnMissing || (old >= 81000 && old <= 81199);
    rc = S_create(r, "STATE_LINEAGES table", [&] {
      return DB_instance_lineages_table_create(c, cfg, rebuild, r.states_created ? 1 : 0, 0);
    });
    if (rc != 0) return rc;
  } else {
    return S_verify_failed(r, rc);
  }

  if ((rc = S_states_key(r)) != 0) return rc;
  r.name = u"states";
  rc = S_in_place(r, DB_instance_states_table_upgrade(c),
                  "ERROR in upgrading %U table schema.\nError: %d\n");
  if (rc != 0) return rc;
  // Statistics are no condition for the upgrade, so a failure is logged as a warning and the DBMS
  // error is cleared before the next step.
  if (DB_instance_update_system_table_stats(c, u"STATES") != 0) {
    S_say(r, "Warning: Unable to update statistics for STATES table.\n");
    DB_instance_clear_xerr(c);
  }

  r.name = u"raster_columns";
  rc = DB_instance_rascol_table_exists(c);
  if (rc == 0) {
    rc = S_in_place(r, DB_instance_raster_tables_upgrade(),
                    "ERROR in upgrading %U tables.\nError: %d\n");
  } else if (rc == SE_TABLE_NOEXIST) {
    rc = S_create(r, "RASTER_COLUMNS table",
                  [&] { return DB_instance_rascol_table_create(c, cfg); });
  } else if (rc == SE_RASTER_CONSTRAINT_FAILED) {
    // The table is there but its constraint did not pass the probe, so the constraint alone is
    // updated. A failure gets its own code, SE_SETUP_CONSTRAINT_FAILED.
    rc = DB_instance_rascol_constraint_upgrade();
    if (rc != 0) {
      S_report(r, "ERROR in updating %U table constraint.\nError: %d\n", "%U : Error (%d)\n", rc);
      rc = SE_SETUP_CONSTRAINT_FAILED;
    }
  } else {
    rc = S_verify_failed(r, rc);
  }
  if (rc != 0) return rc;

  rc = S_table(
      r, u"metadata", "METADATA table", [&] { return DB_instance_metadata_table_exists(c, cfg); },
      [&] { return DB_instance_metadata_table_create(c, cfg); });
  // Each of these steps runs only if the one before returned 0, so the single check after the last
  // one covers all three and r.name still names the step that failed.
  if (rc == 0)
    rc = S_table(
        r, u"locators", "LOCATORS table",
        [&] { return DB_instance_qellocators_table_exists(c, cfg); },
        [&] { return DB_instance_qellocators_table_create(c, cfg); });
  // The probe for the tags table answers for the whole group: when it reports the table missing,
  // the creator of the XML tables runs.
  if (rc == 0)
    rc = S_table(
        r, u"QEL_xml_index_tags", "XML tables", [&] { return DB_instance_xmltags_table_exists(c); },
        [&] { return DB_instance_xml_tables_create(c, cfg); });
  if (rc != 0) return rc;

  r.name = u"column_registry";
  rc = DB_instance_column_registry_table_exists(c);
  if (rc == 0)
    rc = S_in_place(r, DB_instance_column_registry_table_upgrade(c),
                    "ERROR in upgrading %U table.\n Error = %d.\n");
  else if (rc == SE_TABLE_NOEXIST)
    rc = S_create(r, "COLUMN_REGISTRY table",
                  [&] { return DB_instance_column_registry_table_create(c, cfg); });
  else
    rc = S_verify_failed(r, rc);
  if (rc != 0) return rc;

  r.name = u"QELNUMTAB";
  // A type, not a table: its probe answers kTypeMissing instead of SE_TABLE_NOEXIST and the texts
  // say "type", so S_table does not fit here.
  rc = DB_instance_system_multiset_exists(c);
  if (rc == kTypeMissing) {
    S_say(r, "QELNUMTAB type being created...\n");
    rc = DB_instance_system_multiset_create(c);
    if (rc != 0) {
      S_report(r, "ERROR in creating %U type.\nError: %d\n", "%U : Error (%d)\n", rc);
      return SE_SETUP_CREATE_FAILED;
    }
    S_say(r, "QELNUMTAB type created...\n");
  } else if (rc != 0) {
    S_report(r, "Unable to verify the existence of the %U type. Error:%d\n", "%U : Error (%d)\n",
             rc);
    return SE_SETUP_PROBE_FAILED;
  }

  rc = S_table(
      r, u"qel_archives", "ARCHIVES table", [&] { return DB_instance_archives_table_exists(c); },
      [&] { return DB_instance_archives_table_create(c, cfg); });
  // The instances tables are handled for the admin user qel alone, in upper or lower case. With a
  // null or other admin_user the step is left out and rc stays 0.
  if (rc == 0 && r.admin_user && SES_wstrcasecmp(r.admin_user, u"qel") == 0)
    rc = S_table(
        r, u"instances", "Instances tables", [&] { return DB_instance_instances_table_exists(c); },
        [&] { return DB_instance_instances_table_create(c, cfg); });
  if (rc != 0) return rc;

  r.name = u"qel_layer_stats";
  rc = DB_instance_layer_stats_table_exists(c);
  if (rc == 0)
    return S_in_place(r, DB_instance_layer_stats_table_upgrade(c),
                      "ERROR in upgrading %U table.\n Error = %d.\n");
  if (rc == SE_TABLE_NOEXIST || rc == kColumnMissing)
    return S_create(r, "LAYER_STATS table",
                    [&] { return DB_instance_layer_stats_table_create(c, cfg); });
  return S_verify_failed(r, rc);
}

// ---- Configuration, packages and the rest ----------------------------------------

// The texts of a SERVER_CONFIG parameter that failed (steps 12 and 16).
void S_parameter_failure(UpgradeRun &r, const char *long_fmt, int code,
                         const DB_ServerConfigErrorRecord &e) {
  std::u16string long_text = db_wformat(long_fmt, u"server_config", code);
  std::u16string short_text = db_wformat("%U : Error (%d)\n", u"server_config", code);
  // An empty prop_name means the failure belongs to no single parameter, as when the commit in
  // S_configuration fails, and the general text stands alone. Otherwise the value is shown as text
  // if char_prop_value holds one, and as a number if not.
  if (e.prop_name[0]) {
    std::string name = narrow(e.prop_name);
    long_text =
        db_wformat("%U \n\tParameter %s failed to load,\n", long_text.c_str(), name.c_str());
    long_text =
        e.char_prop_value[0]
            ? db_wformat("%U \twith Parameter value: %s\n", long_text.c_str(),
                         narrow(e.char_prop_value).c_str())
            : db_wformat("%U \twith Parameter value: %d\n", long_text.c_str(), e.num_prop_value);
    short_text =
        db_wformat("%U \n\tParameter %s failed to load.\n", short_text.c_str(), name.c_str());
  }
  S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
}

// The texts of a DBTUNE row that failed to load or migrate.
void S_dbtune_failure(UpgradeRun &r, const char *long_fmt, int code,
                      const SE_DBTUNE_ERROR_INFO &e) {
  std::u16string long_text = db_wformat(long_fmt, u"dbtune", code);
  std::u16string short_text = db_wformat("%U : Error (%d)\n", u"dbtune", code);
  // An empty keyword means that no DBTUNE row was named. The row's configuration string goes into
  // the long text only; the short one stops at parameter and keyword.
  if (e.keyword[0]) {
    short_text = db_wformat("%U \tParameter %U of keyword %U failed to load.\n", short_text.c_str(),
                            e.parameter_name, e.keyword);
    long_text = db_wformat("%U \tParameter %U of keyword %U failed to load (%U).\n",
                           long_text.c_str(), e.parameter_name, e.keyword, e.config_string);
  }
  S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
}

// The MAXBLOBSIZE limit of older releases lifted (-1) in SERVER_CONFIG.
int S_update_server_config_table(UpgradeRun &r) {
  const SE_WCHAR *user = r.admin_user && r.admin_user[0] ? r.admin_user : u"qel";
  SES_print_qelerr(r.errlog, 0,
                   "Warning: Resetting MAXBLOBSIZE value to remove maximum blobsize restriction "
                   "(-1). Old value (%d)\n",
                   r.server.MAXBLOBSIZE);
  // Set after the old value was logged and before the row is updated. If the update fails the run
  // ends, so no later step works with a value the table does not have.
  r.server.MAXBLOBSIZE = -1;
  std::u16string table;
  int rc = db_quote_table_name(user, u"SERVER_CONFIG", &table);
  if (rc == 0)
    rc = db_execute_ddlsql(r.conn,
                           db_wformat("UPDATE %U SET num_prop_value = -1 WHERE  prop_name = "
                                      "'MAXBLOBSIZE'",
                                      table.c_str())
                               .c_str(),
                           1, DB_EXEC_COMMIT);
  // The message is held back in quiet mode, but the code is returned either way and ends the
  // upgrade.
  if (rc != 0 && !r.quiet)
    SES_print_qelerr(r.errlog, 0,
                     "ERROR: DB_stream_execute_query, Cannot update SERVER_CONFIG table (%d)\n",
                     rc);
  return rc;
}

// Tables come first, then the stored procedures, then the contents. Contents are loaded only into
// tables made in this run, so a new table left behind by a failure would look finished to the next
// run and stay unloaded. That is why the failure paths below drop it.
int S_configuration(UpgradeRun &r, const SE_ReleaseRecord &current) {
  DB_ConnectionRecord *c = r.conn;
  r.name = u"server_config";
  int rc = DB_instance_svr_config_table_exists(c);
  if (rc == SE_TABLE_NOEXIST) {
    r.svr_config_created = true;
    rc = S_create(r, "SERVER_CONFIG tables",
                  [&] { return DB_instance_svr_config_tables_create(c, r.config); });
    if (rc != 0) return rc;
  } else if (rc == 0) {
    // The stored release decides. At 94004 or below, a MAXBLOBSIZE other than -1 is reset first
    // and the table is then migrated; at 94005 an existing SERVER_CONFIG table is left untouched.
    if (current.release <= 94004) {
      if (r.server.MAXBLOBSIZE != -1 && (rc = S_update_server_config_table(r)) != 0) return rc;
      DB_ServerConfigErrorRecord error{};
      rc = DB_svr_config_table_migrate(c, &error);
      if (rc != 0) {
        S_parameter_failure(r, "ERROR in upgrading %U table.\n Error = %d.\n", rc, error);
        return SE_SETUP_LOAD_FAILED;
      }
    }
  } else {
    return S_verify_failed(r, rc);
  }

  r.name = u"dbtune";
  r.dbtune_probe = DB_instance_dbtune_table_exists(c);
  if (r.dbtune_probe == SE_TABLE_NOEXIST) {
    rc = S_create(r, "DBTUNE table", [&] { return DB_instance_dbtune_table_create(c, r.config); });
    if (rc != 0) {
      S_drop_new_svr_config(r);
      return rc;
    }
  } else if (r.dbtune_probe != 0 && r.dbtune_probe != SE_INVALID_COLUMN_TYPE) {
    // The texts are written before the drop, which is one more database call on the same
    // connection.
    rc = S_verify_failed(r, r.dbtune_probe);
    S_drop_new_svr_config(r);
    return rc;
  }

  rc = DB_instance_stored_procedures_exists(c, 1);
  // Both codes count as missing or outdated and lead to the creator. Other failures are returned
  // as they are further down, without a drop or a text.
  if (rc == 1 || rc == SE_SYSTEM_OBJECT_MISSING) {
    S_say(r, "DBMS stored procedures being created or updated...\n");
    rc = DB_instance_stored_procedures_create(c, const_cast<SYS_TAB_CONFIG *>(r.config));
    if (rc != 0) {
      std::u16string long_text =
          db_wformat("ERROR in creating system stored procedures.\nError: %d\n", rc);
      std::u16string short_text = db_wformat(" Error (%d)\n", rc);
      S_alloc_write_xerr(c, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
      // A non-zero probe here is SE_TABLE_NOEXIST or SE_INVALID_COLUMN_TYPE, as other codes have
      // already returned. The drop has to come before the rename, which needs the name DBTUNE to
      // be free.
      if (r.dbtune_probe != 0) S_drop_config_table(r, "DBTUNE");
      if (r.dbtune_probe == SE_INVALID_COLUMN_TYPE)
        db_execute_ddlsql(c, u"RENAME DBTUNE_TEMP TO DBTUNE", 1, DB_EXEC_RESET);
      S_drop_new_svr_config(r);
      return SE_SETUP_PACKAGES_FAILED;
    }
    S_say(r, "DBMS stored procedures created or updated...\n");
  } else if (rc != 0) {
    return rc;
  }

  SE_DBTUNE_ERROR_INFO dbtune_error{};
  if (r.dbtune_probe == SE_TABLE_NOEXIST) {
    rc = DB_instance_load_dbtune_table(c, u"dbtune.qel", &dbtune_error);
    // A dbtune.qel that cannot be read is no failure: the run goes on without its contents. Other
    // load errors take back both configuration tables, as far as this run made them.
    if (rc != 0 && rc != kDbtuneUnreadable) {
      S_dbtune_failure(r, "ERROR in loading %U table.\n Error = %d.\n", rc, dbtune_error);
      S_drop_config_table(r, "DBTUNE");
      S_drop_new_svr_config(r);
      return SE_SETUP_LOAD_FAILED;
    }
  } else {
    // This path is for a DBTUNE table that was there before the run, so a failed migration drops
    // only a newly made SERVER_CONFIG and leaves DBTUNE in place.
    rc = DB_dbtune_table_migrate(c, nullptr, &dbtune_error);
    if (rc != 0) {
      S_dbtune_failure(r, "ERROR in upgrading %U table.\n Error = %d.\n", rc, dbtune_error);
      S_drop_new_svr_config(r);
      return SE_SETUP_LOAD_FAILED;
    }
  }

  if (r.svr_config_created) {
    DB_ServerConfigErrorRecord error{};
    rc = DB_instance_load_svr_config_table(c, &r.server, &error);
    // The commit makes the loaded rows lasting. If it fails after a good load, the code becomes
    // SE_DB_IO_ERROR and the table is dropped below like after a failed load.
    if (rc == 0) rc = db_transaction_commit(c) == 0 ? 0 : SE_DB_IO_ERROR;
    if (rc != 0) {
      S_parameter_failure(r, "ERROR in loading %U table.\n Error = %d.\n", rc, error);
      S_drop_config_table(r, "SERVER_CONFIG");
      return SE_SETUP_LOAD_FAILED;
    }
  }
  return 0;
}

// The system functions, made when their probe misses one.
int S_functions(UpgradeRun &r) {
  // Any non-zero answer leads to the creator. Unlike the table steps, this one does not tell a
  // missing function from a probe that failed.
  if (DB_instance_functions_exists(r.conn) == 0) return 0;
  S_say(r, "DBMS functions being created...\n");
  int rc = DB_instance_functions_create(r.conn);
  if (rc != 0) {
    std::u16string long_text = db_wformat("ERROR in creating system functions.\nError: %d\n", rc);
    std::u16string short_text = db_wformat(" Error (%d)\n", rc);
    S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
    return SE_SETUP_FUNCTIONS_FAILED;
  }
  S_say(r, "DBMS functions created...\n");
  return 0;
}

// Used as an snprintf format in S_shared_state_upgrade with the user name given twice, once for
// each %s. A literal percent sign added to the text would have to be doubled.
const char kUpgradeGrantText[] =
    "To upgrade your Korvex for Oracle \nrepository, you will also have to grant the "
    "following\nadditional permissions to the %s user to accomplish\nthe upgrade:\n\nGRANT "
    "CREATE SESSION,\n  CREATE TABLE,\n  CREATE PROCEDURE,\n  CREATE SEQUENCE,\n  CREATE "
    "TRIGGER,\n  UNLIMITED TABLESPACE,\n  CREATE TYPE,\n  CREATE LIBRARY,\n  CREATE PUBLIC "
    "SYNONYM,\n  DROP PUBLIC SYNONYM,\n  ALTER ANY INDEX,\n  CREATE ANY INDEX,\n  DROP ANY "
    "INDEX,\n  CREATE ANY TRIGGER,\n  CREATE ANY VIEW,\n  DROP ANY VIEW,\n  SELECT ANY "
    "TABLE,\n  CREATE OPERATOR,\n  ADMINISTER DATABASE TRIGGER,\n  CREATE INDEXTYPE \nTO "
    "%s;\n\n";

// Compares whole names without regard to case: "Oracle11G" matches "oracle11g", while "oracle12c"
// matches nothing in the lists used here. A null name gives false.
bool S_is_one_of(const char *name, std::initializer_list<const char *> list) {
  for (const char *n : list)
    if (name && strcasecmp(name, n) == 0) return true;
  return false;
}

int S_shared_state_upgrade(UpgradeRun &r) {
  if (!S_is_one_of(r.dbms_name, {"oracle", "oracle10g", "oracle11g", "sqlserver", "informix", "db2",
                                 "postgresql"}))
    return 0;
  // SM_convert takes the log by address; passing a local copy keeps r.errlog out of its reach.
  SE_ERRLOG log = r.errlog;
  int rc = SM_convert(r.conn, 1, r.old_release, &log);
  if (rc == 0) return 0;
  if (rc == SE_NO_PERMISSIONS) {
    // Zero-filled, and the result of the lookup is not checked: if nothing is written, the text
    // shows an empty user name.
    SE_WCHAR user[66] = {};
    DB_instance_get_current_user(r.conn, user);
    std::string user8 = narrow(user);
    char text[1200];
    if (S_is_one_of(r.dbms_name, {"sqlserver", "informix", "db2", "postgresql"}))
      snprintf(text, sizeof text,
               "The %s user cannot perform the upgrade.\nA user with dbo privileges is "
               "required.\n",
               user8.c_str());
    else
      snprintf(text, sizeof text, kUpgradeGrantText, user8.c_str(), user8.c_str());
    // The text contains a user name, so it is passed as an argument to "%s" and not as the format;
    // a percent sign in the name is then printed as it is.
    SES_print_qelerr(r.errlog, 0, "%s", text);
    S_alloc_copy_error(text, r.error_out);
    return rc;
  }
  std::u16string long_text = db_wformat("Tables not converted to DBS.\nError: %d\n", rc);
  std::u16string short_text = db_wformat("Error (%d)\n", rc);
  S_alloc_write_xerr_with_code(r.conn, rc, short_text.c_str(), long_text.c_str(), r.errlog,
                               r.error_out);
  return rc;
}

// Called after the conversions, so a run that fails earlier leaves the stored release as it was
// and the next run repeats the steps meant for that release.
int S_release_row(UpgradeRun &r, const SE_ReleaseRecord &current) {
  SE_ReleaseRecord release = current_release();
  char suffix[64] = {0}, date[64] = {0}, build[64] = {0}, description[128] = {0};
  DB_dbms_get_rev(suffix, date, build, description);
  r.name = u"version";
  int rc = DB_instance_release_table_exists(r.conn);
  if (rc == 0) {
    // With Upgrade_release at 0, an equal description means the row is up to date and nothing is
    // written. A non-zero value has the row rewritten even then.
    if (Upgrade_release == 0 && SES_wstrcmp(current.description, release.description) == 0)
      return 0;
    // The release given here is the one the caller named, not the one read from the table.
    rc = DB_instance_update_release(r.conn, r.old_release->release, &release);
    if (rc != 0) {
      S_report(r, "ERROR updating %U table with current release.\nError: %d\n", "%U : Error (%d)\n",
               rc);
      return SE_SETUP_LOAD_FAILED;
    }
    if (!r.quiet)
      printf("VERSION/release table updated to:\n\t%s %s %s %s\n", "10.2", suffix, build, date);
    return 0;
  }
  // The probe failed for a reason other than a missing table, so what is there gets dropped and
  // made anew. If the drop finds no table, that is as good as a successful one.
  if (rc != SE_TABLE_NOEXIST) {
    rc = DB_instance_release_table_drop(r.conn);
    if (rc != 0 && rc != SE_TABLE_NOEXIST) {
      S_report(r, "ERROR deleting old %U table.\nError: %d\n", "%U : Error (%d)\n", rc);
      return SE_SETUP_DROP_FAILED;
    }
  }
  return S_create(r, "VERSION/release table",
                  [&] { return DB_instance_release_table_create(r.conn, &release, r.config); });
}

int S_upgrade(UpgradeRun &r) {
  // Checked before the database is used. The service name for SM_master_create is derived from
  // this directory.
  const char *home = SES_getenv("QELHOME");
  if (!home || !home[0]) return SE_HOME_NOEXIST;
  const std::string service = home_service(home);
  DB_HostConfigRecord host;
  int rc = check_configuration(r.conn, &host, &r.server, r.quiet, r.errlog);
  if (rc != 0) return rc;
  // The lock comes ahead of the table steps, since they alter and create tables that other
  // sessions may use.
  if ((rc = S_lock(r)) != 0) return rc;
  if ((rc = S_table_schema(r)) != 0) return rc;
  if ((rc = S_system_tables(r)) != 0) return rc;
  if ((rc = DB_instance_shared_memory_create(r.conn, r.config)) != 0) return rc;

  // Read once and kept for the rest of the run. The decisions at 40002, 94004 and 94003 use this
  // stored release, whereas S_states_key and the lineage step use the caller's old_release.
  SE_ReleaseRecord current{};
  rc = DB_instance_get_release(r.conn, &current);
  if (rc != 0) {
    std::u16string long_text = db_wformat("ERROR getting QEL server Release.\nError: %d\n", rc);
    std::u16string short_text = db_wformat("%U : Error (%d)\n", r.name.c_str(), rc);
    S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
    return SE_RELEASE_UNREADABLE;
  }
  // Release 40002 is still upgraded, 40003 is not. r.name is set before S_in_place because the
  // upgrade call sits in its argument list.
  if (current.release <= 40002) {
    S_say(r, "Upgrading MVTABLES_MODIFIED table ...\n");
    r.name = u"mvtables_modified";
    if ((rc = S_in_place(r, DB_instance_modified_table_upgrade(r.conn),
                         "ERROR in upgrading %U table.\nError: %d\n")) != 0)
      return rc;
  }

  // Set before S_configuration, so a SERVER_CONFIG table made in this run is loaded with a pool
  // size of 0, the same value the pool probe and creator get below.
  r.server.LOGFILEPOOLSIZE = 0;
  r.name = u"qel_logfile_pool";
  rc = DB_instance_logfile_pool_tables_exist(r.conn, 0);
  if (rc == SE_TABLE_NOEXIST)
    rc = S_create(r, "LOGFILE_POOL tables",
                  [&] { return DB_instance_logfile_pool_tables_create(r.conn, r.config, 0); });
  else if (rc != 0)
    rc = S_verify_failed(r, rc);
  if (rc != 0) return rc;
  if ((rc = S_functions(r)) != 0) return rc;

  if ((rc = S_configuration(r, current)) != 0) return rc;

  // Unlike with the table probes, a result of 0 leads to the insert here; any other result, errors
  // included, skips it.
  if (DB_instance_instancename_exists(r.conn) == 0) {
    rc = DB_sp_instances_def_insert(r.conn, nullptr);
    if (rc == 0) rc = db_transaction_commit(r.conn) == 0 ? 0 : SE_DB_IO_ERROR;
    if (rc != 0) {
      std::u16string long_text =
          db_wformat("ERROR in inserting into INSTANCES table.\n Error = %d.\n", rc);
      std::u16string short_text = db_wformat("INSTANCES : Error (%d)\n", rc);
      S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
      return SE_SETUP_LOAD_FAILED;
    }
  }
  // The result of the instance check is not reported, so an error it left on the connection is
  // cleared before the next steps build their texts.
  DB_instance_clear_xerr(r.conn);

  rc = DB_coordinate_sys_load(r.conn);
  if (rc != 0) {
    std::u16string long_text =
        db_wformat("ERROR in updating the ST_COORDINATE_SYSTEMS table.\nError: %d\n", rc);
    std::u16string short_text = db_wformat("ST_COORDINATE_SYSTEMS : Error (%d)\n", rc);
    S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
    return SE_SETUP_UPGRADE_FAILED;
  }

  SM_ServerRecord *master = nullptr;
  // The shared state is started just for the upgrade of the registered tables. When it cannot
  // start, the run ends before those tables are touched.
  rc = SM_master_create(r.conn, service.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &master, nullptr);
  if (rc != 0) {
    S_say(r, "Unable to start up shared memory. ");
    char text[160];
    snprintf(text, sizeof text,
             "Error: %d\n If yorbak is up and running, shutdown and try again.\n", rc);
    S_say(r, text);
    S_alloc_copy_error(text, r.error_out);
    return SE_SETUP_SHARED_STATE_FAILED;
  }
  // The registry and GlobalID indexes and the XML index tables.
  rc = DB_registered_tables_upgrade(r.conn);
  // Ended before rc is looked at, so success and failure both release it, and
  // S_shared_state_upgrade starts after it is gone.
  SM_master_destroy(master);
  if (rc != 0) {
    std::u16string long_text = db_wformat("ERROR in upgrading registered tables.\nError: %d\n", rc);
    std::u16string short_text = db_wformat("Error (%d)\n", rc);
    S_alloc_write_xerr(r.conn, short_text.c_str(), long_text.c_str(), r.errlog, r.error_out);
    return SE_SETUP_UPGRADE_FAILED;
  }

  if ((rc = S_shared_state_upgrade(r)) != 0) return rc;
  // The row is rewritten here, but current still holds the release read earlier. The trigger
  // decision below needs that older number: read again now, it would be the new release.
  if ((rc = S_release_row(r, current)) != 0) return rc;
  // Layers of a release before 9.4 get the current form of their cascade
  // triggers.
  if (current.release <= 94003) return DB_layer_upgrade_user_triggers(r.conn);
  return 0;
}

}  // namespace
}  // namespace setup

using namespace setup;

extern "C" int ADM_upgrade_release(DB_ConnectionRecord *conn, const char *dbms_name,
                                   const SE_WCHAR *admin_user, const SE_ReleaseRecord *release,
                                   int32_t quiet_flag, int32_t reserved,
                                   const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                                   SE_WCHAR **error_out) try {
  (void)reserved;
  // The connection and the release are read without further checks in the steps, so null is
  // refused here. admin_user and dbms_name may be null.
  if (!conn || !release) return SE_INVALID_POINTER;
  UpgradeRun run{};
  run.conn = conn;
  run.dbms_name = dbms_name;
  run.admin_user = admin_user;
  run.old_release = release;
  run.quiet = quiet_flag;
  run.config = config;
  run.errlog = errlog;
  run.error_out = error_out;
  return S_upgrade(run);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int ADM_upgrade_table_schema(DB_ConnectionRecord *conn, int32_t quiet_flag,
                                        int32_t reserved, SE_ERRLOG errlog,
                                        SE_WCHAR **error_out) try {
  (void)reserved;
  if (!conn) return SE_INVALID_POINTER;
  // Zero-filled so that the record is usable even if the read below fails: that is only a warning,
  // and fields it did not set are then 0.
  SYS_TAB_CONFIG *config = static_cast<SYS_TAB_CONFIG *>(calloc(1, sizeof(SYS_TAB_CONFIG)));
  if (!config) return SE_OUT_OF_MEMORY;
  int rc = DB_read_system_tab_storage_config(conn, u"DATA_DICTIONARY", config);
  if (rc != 0)
    SES_print_qelerr(errlog, 1,
                     "Warning: Unable to read system storage parameters from dbtune (%d)\n", rc);
  // Gives old_release a valid target. It is a local, as is the run, and both live until
  // S_table_schema has returned.
  SE_ReleaseRecord none{};
  UpgradeRun run{};
  run.conn = conn;
  run.old_release = &none;
  run.quiet = quiet_flag;
  run.config = config;
  run.errlog = errlog;
  run.error_out = error_out;
  rc = lock_version(conn, errlog, error_out, true, true);
  // Unlike in the full upgrade, a missing VERSION table ends the call: the steps are skipped and
  // the caller gets -1.
  if (rc == kNoVersionTable) {
    SES_print_qelerr(errlog, 0, "VERSION table not found when locking!\n");
  } else if (rc == 0) {
    rc = S_table_schema(run);
  }
  // run.config points to this memory, so it is freed only after S_table_schema is done. The paths
  // for a failed lock and a missing VERSION table come through here as well.
  free(config);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
