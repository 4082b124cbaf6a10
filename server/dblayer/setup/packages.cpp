// The repository's PL/SQL packages: the catalogue of units with the
// releases this library expects, the release each unit reports in the
// database, and the loading of outdated units from their script files in
// QELHOME/lib, with the grant to PUBLIC and the recompile of current ones.
// The script runner is script_file.cpp's.
//
// Invariants:
//   1. The catalogue is process state: a check writes found_release and
//      recompile; recompile is never reset.
//   2. A check sets the setup flags; only the matching create clears them.
#include <strings.h>

#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// The rows are writable and shared by all connections in the process, so the found_release and
// recompile that one check writes are what S_package_create later acts on. The rows are loaded,
// recompiled and dropped in array order, and a failed row stops the run, so the position of a new
// row decides what has already been done when its turn comes.
DB_Package Package_List[] = {
    {"qel_util", 0, 1, 1, 1030, 0, 0},           {"metadata_util", 0, 1, 1, 1005, 0, 0},
    {"registry_util", 0, 1, 1, 1018, 0, 0},      {"pinfo_util", 0, 1, 1, 1016, 0, 0},
    {"lock_util", 0, 1, 1, 1010, 0, 0},          {"version_util", 0, 1, 1, 1080, 0, 0},
    {"sref_util", 0, 1, 1, 1003, 0, 0},          {"layers_util", 0, 1, 1, 1022, 0, 0},
    {"rastercolumns_util", 0, 1, 1, 1006, 0, 0}, {"locator_util", 0, 1, 1, 1007, 0, 0},
    {"dbtune_util", 0, 1, 1, 1006, 0, 0},        {"version_user_ddl", 0, 1, 1, 1024, 0, 0},
    {"svr_config_util", 0, 1, 1, 1001, 0, 0},    {"xml_util", 0, 1, 1, 1009, 0, 0},
    {"logfile_util", 0, 1, 1, 1004, 0, 0},       {"keyset_util", 0, 1, 1, 1012, 0, 0},
    {"archive_util", 0, 1, 1, 1004, 0, 0},       {"layer_stats_util", 0, 1, 1, 1001, 0, 0},
    {"sdo_util", 0, 1, 1, 1004, 0, 0},
};
DB_Package Master_Package_List[] = {{"instances_util", 1, 1, 1, 1003, 0, 0}};
DB_Package ROZ_Package_List[] = {{"roz_util", 0, 1, 1, 1005, 0, 0}};

// Derived from the arrays, so an added row is picked up by each loop without another edit; now 19,
// 1 and 1.
constexpr int16_t kPackageCount = sizeof Package_List / sizeof Package_List[0];
constexpr int16_t kMasterCount = sizeof Master_Package_List / sizeof Master_Package_List[0];
constexpr int16_t kRozCount = sizeof ROZ_Package_List / sizeof ROZ_Package_List[0];

SE_ERRLOG S_log(DB_ConnectionRecord *conn) { return db_conn_log(conn); }

// Decides the schema that S_package_get_release puts before the name: a master package is looked
// up under QEL whoever is connected, any other under the connection's own schema owner. The
// comparison ignores case.
bool S_is_master(const char *name) {
  for (const DB_Package &p : Master_Package_List)
    if (strcasecmp(p.name, name) == 0) return true;
  return false;
}

// Runs one file of a unit; 0 or its status with the reason logged.
int S_run_file(DB_ConnectionRecord *conn, const char *unit, const char *ending, const char *word) {
  std::string path;
  // S_execute_sql_file also returns SE_HOME_FILE_NOT_FOUND when the script text cannot be
  // converted from UTF-8, which is why the message below speaks of a missing or badly formatted
  // file.
  int rc = home_path("lib", (std::string(unit) + ending).c_str(), &path)
               ? S_execute_sql_file(conn, path.c_str())
               : SE_HOME_FILE_NOT_FOUND;
  if (rc == SE_HOME_FILE_NOT_FOUND)
    SES_print_qelerr(S_log(conn), 0,
                     "Unable to load %s %s, file %s not found or badly formatted.\n", word, unit,
                     path.c_str());
  else if (rc == SE_OUT_OF_MEMORY)
    SES_print_qelerr(S_log(conn), 0,
                     "Unable to load %s %s, Unable to allocate sufficient memory.\n", word, unit);
  else if (rc == SE_DB_IO_ERROR)
    SES_print_qelerr(S_log(conn), 0, "Unable to load %s %s, underlying DBMS error encountered.\n",
                     word, unit);
  // A status outside the three above is returned without a log line, so the caller must not take a
  // silent log for success.
  return rc;
}

// The specification (.sps) must be in place before the body (.spb), because a PL/SQL body is
// compiled against its specification. A failed specification therefore skips the body. The word
// serves only the log messages.
int S_run_unit_files(DB_ConnectionRecord *conn, const DB_Package &p, const char *word) {
  int rc = S_run_file(conn, p.name, ".sps", word);
  if (rc == 0 && p.has_body) rc = S_run_file(conn, p.name, ".spb", word);
  return rc;
}

int S_grant(DB_ConnectionRecord *conn, const char *name) {
  std::u16string sql = db_wformat("GRANT EXECUTE ON %s TO PUBLIC WITH GRANT OPTION", name);
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
}

// One row of the repository loader (the steps of S_packages_create).
int S_package_create(DB_ConnectionRecord *conn, DB_Package *p) {
  // An absent package has release 0 and so counts as outdated. With 1030 expected, 0 or 1029 loads
  // the scripts, while 1030 or 1031 leaves the package in place and at most recompiles it.
  if (p->found_release < p->expected_release) {
    int rc = S_run_unit_files(conn, *p, "package");
    // A failure may come after the specification was created, so the package is dropped rather
    // than left half loaded. The drop's own status is ignored, since there may be nothing to drop,
    // and the load's status is returned. found_release keeps its old, too low value, so another
    // attempt loads the unit again.
    if (rc != 0) {
      std::u16string drop = db_wformat("DROP PACKAGE %s", p->name);
      db_execute_ddlsql(conn, drop.c_str(), 1, DB_EXEC_RESET);
      return rc;
    }
    // Asking the database again shows that the new package can really be called and that the
    // script held the expected release. The test is for equality, stricter than the one that led
    // here: a script newer than the catalogue is refused too.
    p->found_release = S_package_get_release(conn, p->name);
    if (p->found_release != p->expected_release) {
      SES_print_qelerr(S_log(conn), 0,
                       "WARNING!! Release %u of package %s found, release %u expected.\n",
                       unsigned(p->found_release), p->name, unsigned(p->expected_release));
      return SE_RELEASE_TOO_OLD;
    }
    if (p->grant_public && S_grant(conn, p->name) != 0) {
      SES_print_qelerr(
          S_log(conn), 0,
          "WARNING: unable to make package %s accessible to PUBLIC -- manual action required!\n",
          p->name);
      return SE_DB_IO_ERROR;
    }
  } else if (p->recompile) {
    // Replacing a package specification invalidates the units that depend on it, so a package
    // whose own release is current may still need compiling after its neighbours were loaded.
    std::u16string sql = db_wformat("ALTER PACKAGE %s COMPILE", p->name);
    if (db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET) != 0) {
      SES_print_qelerr(S_log(conn), 0, "WARNING: package %s did not compile!\n", p->name);
      return SE_DB_IO_ERROR;
    }
  }
  return 0;
}

// Reads every row's release; true when one is outdated.
bool S_read_releases(DB_ConnectionRecord *conn, DB_Package *rows, int count) {
  bool outdated = false;
  // There is no early exit at the first outdated row: S_package_create needs a fresh found_release
  // in each row to choose between loading and recompiling.
  for (int i = 0; i < count; i++) {
    rows[i].found_release = S_package_get_release(conn, rows[i].name);
    if (rows[i].found_release < rows[i].expected_release) outdated = true;
  }
  return outdated;
}

// Outdated rows are marked as well, which does no extra work, since S_package_create tests the
// release first and recompiles only in the other branch.
void S_mark_recompile(DB_Package *rows, int count) {
  for (int i = 0; i < count; i++) rows[i].recompile = 1;
}

}  // namespace

// Returns the package's C_package_release constant, or 0 when it cannot be read for whatever
// reason. Callers rely on 0 being below the expected releases, so that an absent or invalid
// package looks outdated.
uint16_t S_package_get_release(DB_ConnectionRecord *conn, const char *name) {
  // Schema and package names are identifiers and cannot be bound, so they are formatted into the
  // block; only the result is a bind variable. If the package does not exist, the block itself
  // fails to compile and the error path below answers.
  std::u16string block =
      S_is_master(name)
          ? db_wformat("BEGIN /* Korvex plsql */ :package_release := %s.%s.C_package_release; END;",
                       "QEL", name)
          : db_wformat("BEGIN /* Korvex plsql */ :package_release := %U.%s.C_package_release; END;",
                       conn->schema_owner, name);
  uint16_t release = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, block.c_str());
  // The length of 2 is the size of the uint16_t that receives the value, so the two must change
  // together.
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":package_release", &release, 2, SQLT_UIN, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc != 0) {
    release = 0;
    int ora = sda.ora_status;
    // On a threaded connection a PL/SQL compile error is the ordinary sign of an absent package
    // and is neither logged nor recorded. Other errors, and this one on an unthreaded connection,
    // are logged and passed to dberr, which has to happen before db_sda_free releases the
    // statement.
    if (!(conn->threaded && ora == DB_ORA_PLSQL_COMPILE)) {
      SES_print_qelerr(S_log(conn), 0,
                       "DB_instance_stored_procedures_exists OCI Execute error (%d) when executing "
                       "%s package.\n",
                       ora, name);
      if (rc > 0 || ora > 0) dberr(conn, db_sda_oci_error(&sda));
    }
  }
  db_sda_free(&sda);
  return release;
}

// Stops at the first failing row. Rows already loaded have their new found_release, so a repeated
// call does not run their scripts again.
int S_packages_create(DB_ConnectionRecord *conn, int count, DB_Package *rows) {
  for (int i = 0; i < count; i++) {
    int rc = S_package_create(conn, &rows[i]);
    if (rc != 0) return rc;
  }
  return 0;
}

// The Oracle builtin packages the repository (stgeom: the ST_Geometry
// setup) calls must be executable by the administrator directly (not
// through a role).
int builtin_privileges(DB_ConnectionRecord *conn, bool stgeom) {
  // Receives the name of the builtin package that failed the check, for the messages below. It is
  // read only for the two package statuses.
  char package[32] = {0};
  int rc = stgeom ? DBS_stgeom_setup_privileges_check(conn, package)
                  : DBS_system_privileges_check(conn, package);
  if (rc == 0) return 0;
  if (rc == SE_PACKAGE_NOT_VISIBLE || rc == SE_PACKAGE_NOT_GRANTED) {
    // Each of these texts must keep exactly one %s, because the chosen one is used as the format
    // with the package name as its argument.
    const char *text =
        rc == SE_PACKAGE_NOT_VISIBLE
            ? "No execute privilege for required Oracle builtin package %s.\n"
        : stgeom ? "Execute privileges on required Oracle builtin package %s must be granted "
                   "directly to the QEL DBA user, granting them a ROLE with execute access is "
                   "insufficient.\n"
                 : "Execute privilege for required Oracle builtin package %s must be directly "
                   "granted for the QEL DBA user, granting them a ROLE with execute access is "
                   "insufficient.\n";
    SES_print_qelerr(S_log(conn), 0, text, package);
    return SE_NO_PERMISSIONS;
  }
  if (rc == SE_DB_IO_ERROR) {
    DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
    SES_print_qelerr(S_log(conn), 0,
                     "ERROR in testing builtin package execute privileges.\nError: %d\nDBMS error "
                     "code: %d\n%U\n%U\n",
                     rc, x.dbms_error, x.message, x.detail);
    return rc;
  }
  SES_print_qelerr(S_log(conn), 0,
                   "ERROR in testing builtin package execute privileges.\nError: %d\n", rc);
  return rc;
}

// The numbers are a contract: db_instance_drop_metadata_packages counts through 0 and 1, and
// DB_instance_units_read passes its family constants straight in. Any other value yields the ROZ
// list.
DB_Package *package_list(int which, int *count) {
  switch (which) {
    case 0:
      *count = kPackageCount;
      return Package_List;
    case 1:
      *count = kMasterCount;
      return Master_Package_List;
    default:
      *count = kRozCount;
      return ROZ_Package_List;
  }
}

}  // namespace setup

using namespace setup;

// Has three kinds of result: 0 when everything is current, 1 when something must be created, and
// any other value as an error status. Callers therefore test for both 0 and 1 before treating the
// result as a failure. A check of 0 skips all the work.
extern "C" int DB_instance_stored_procedures_exists(DB_ConnectionRecord *conn, int check) try {
  if (check == 0) return 0;
  int rc = builtin_privileges(conn, false);
  if (rc != 0) return rc;
  conn->privileges_checked = 1;
  int result = 0;
  // An outdated repository package flags the master package too, without reading its release; the
  // master list is read only when the repository list is current.
  if (S_read_releases(conn, Package_List, kPackageCount)) {
    S_mark_recompile(Package_List, kPackageCount);
    S_mark_recompile(Master_Package_List, kMasterCount);
    conn->setup_flags |= kFlagPackages | kFlagMasterPackage;
    result = 1;
  } else if (S_read_releases(conn, Master_Package_List, kMasterCount)) {
    S_mark_recompile(Master_Package_List, kMasterCount);
    conn->setup_flags |= kFlagMasterPackage;
    result = 1;
  }
  if (!S_st_raster_up_to_date(conn)) {
    conn->setup_flags |= kFlagRaster;
    result = 1;
  }
  return result;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Returns the full number of units in the family, even when max is smaller: with 19 repository
// rows and a max of 10, ten rows are filled and 19 is returned. Null rows with a max of 0 thus ask
// for the count alone.
extern "C" int DB_instance_units_read(DB_ConnectionRecord *conn, int32_t family, DB_Package *rows,
                                      int32_t max) try {
  if (!conn || (!rows && max > 0)) return SE_INVALID_POINTER;
  int count = 0;
  const DB_Package *list = nullptr;
  if (family == DB_UNITS_REPOSITORY || family == DB_UNITS_MASTER)
    list = package_list(family, &count);
  else if (family == DB_UNITS_ST_GEOMETRY)
    list = st_package_list(&count);
  else
    return SE_INVALID_PARAM_VALUE;
  for (int i = 0; i < count && i < max; i++) {
    // Works on a copy, so the releases read here do not disturb the catalogue that a pending
    // create depends on.
    rows[i] = list[i];
    rows[i].recompile = 0;
    rows[i].found_release = family == DB_UNITS_ST_GEOMETRY && list[i].is_type
                                ? S_type_get_release(conn, list[i])
                                : S_package_get_release(conn, list[i].name);
  }
  // Reading the release of an absent unit may leave an error on the connection, but here that is a
  // finding and not a failure.
  DB_instance_clear_xerr(conn);
  return count;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_stored_procedures_create(DB_ConnectionRecord *conn, void *) try {
  // The flag goes only after the whole list succeeded, so a failed load stays pending for the next
  // call.
  if (conn->setup_flags & kFlagPackages) {
    int rc = S_packages_create(conn, kPackageCount, Package_List);
    if (rc != 0) return rc;
    conn->setup_flags &= ~kFlagPackages;
  }
  // The master package and the raster part belong to the QEL schema; for another owner the work
  // ends here with success and their flags stay as they are.
  if (SES_wstrcasecmp(conn->schema_owner, u"QEL") != 0) return 0;
  int result = 0;
  if (conn->setup_flags & kFlagMasterPackage) {
    result = S_packages_create(conn, kMasterCount, Master_Package_List);
    conn->setup_flags &= ~kFlagMasterPackage;
  }
  if (conn->setup_flags & kFlagRaster) {
    result = DB_instance_st_raster_create(conn);
    if (result == 0) conn->setup_flags &= ~kFlagRaster;
  }
  return result;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Despite the name, 1 means that roz_util is absent or outdated and must be created, and 0 that it
// is current.
extern "C" int DB_roz_util_functions_exists(DB_ConnectionRecord *conn) try {
  return S_read_releases(conn, ROZ_Package_List, kRozCount) ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Unlike S_package_create, this runs the scripts whatever release is installed, drops nothing when
// a load fails and grants to PUBLIC without consulting grant_public.
extern "C" int DB_roz_util_functions_create(DB_ConnectionRecord *conn) try {
  for (DB_Package &p : ROZ_Package_List) {
    int rc = S_run_unit_files(conn, p, "Type");
    if (rc != 0) return rc;
    p.found_release = S_package_get_release(conn, p.name);
    if (p.found_release != p.expected_release) {
      SES_print_qelerr(
          S_log(conn), 0,
          "WARNING!! Release %u of ST_GEOMETRY Type/Package %s found, release %u expected.\n",
          unsigned(p.found_release), p.name, unsigned(p.expected_release));
      return SE_RELEASE_TOO_OLD;
    }
    if (S_grant(conn, p.name) != 0) {
      SES_print_qelerr(S_log(conn), 0,
                       "WARNING: unable to make Type/Package %s accessible to PUBLIC -- manual "
                       "action required!\n",
                       p.name);
      return SE_DB_IO_ERROR;
    }
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace setup {

// Builds the library's file name below the given home. One trailing slash is removed first, so
// "/opt/qel/" gives "/opt/qel/DatabaseSupport/Oracle/SunOS64/libst_kvrlib.so".
std::u16string st_library_path(const SE_WCHAR *home) {
  std::u16string path = home ? home : u"";
  if (!path.empty() && path.back() == u'/') path.pop_back();
  static const std::u16string kLong = u"program files (x86)";
  std::u16string lower = path;
  for (char16_t &ch : lower)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  size_t at = lower.find(kLong);
  // Replaces the long directory name by its short form, keeping the first six characters as
  // written: "C:/Program Files (x86)/QEL" becomes "C:/Progra~2/QEL". The position found in the
  // lowered copy is valid in path because lowering single ASCII letters keeps the length.
  if (at != std::u16string::npos)
    path = path.substr(0, at) + path.substr(at, 6) + u"~2" + path.substr(at + kLong.size());
  return db_wformat("%U%sDatabaseSupport%sOracle%s%s%s%s%s", path.c_str(), "/", "/", "/", "SunOS64",
                    "/", "libst_kvrlib", ".so");
}

// Oracle does not check the file when the library is created, so a wrong path shows up only when a
// function in it is first called.
int S_stgeom_create_library(DB_ConnectionRecord *conn) {
  const char *home = SES_getenv("QELHOME");
  std::u16string sql = db_wformat("CREATE OR REPLACE LIBRARY st_kvrlib IS '%U'",
                                  st_library_path(widen(home ? home : "").c_str()).c_str());
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
}

int S_stgeom_drop_library(DB_ConnectionRecord *conn) {
  return db_execute_ddlsql(conn, u"DROP LIBRARY st_kvrlib", 1, DB_EXEC_PLAIN);
}

}  // namespace setup

extern "C" int db_instance_drop_metadata_packages(DB_ConnectionRecord *conn, int master) try {
  for (int list = 0; list < (master ? 2 : 1); list++) {
    int count = 0;
    DB_Package *rows = package_list(list, &count);
    for (int i = 0; i < count; i++) {
      std::u16string sql = db_wformat("DROP PACKAGE %s ", rows[i].name);
      int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
      // A package that is already gone counts as dropped, so a deletion that broke off halfway can
      // be run again.
      if (rc == 0 || conn->xerr.dbms_error == DB_ORA_NO_OBJECT) continue;
      conn->xerr.status = rc;
      return rc;
    }
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Operations the installation calls that have no work of their own here.
extern "C" int DB_connection_is_roz_util_upgradeable(DB_ConnectionRecord *conn, int32_t *flag) try {
  if (!conn || !flag) return SE_INVALID_POINTER;
  int rc = DB_roz_util_functions_exists(conn);
  // Only 0 and 1 are answers; anything else is an error status, returned with the caller's flag
  // untouched.
  if (rc != 0 && rc != 1) return rc;
  *flag = rc;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_connection_is_instance_upgradeable(DB_ConnectionRecord *conn, int32_t *flag) try {
  if (!conn || !flag) return SE_INVALID_POINTER;
  *flag = 0;
  // More than a query: this check also sets the setup flags on the connection and the recompile
  // marks in the catalogue, so a later create acts on what was found here.
  int rc = DB_instance_stored_procedures_exists(conn, 1);
  if (rc != 0 && rc != 1) return rc;
  if (rc == 1) *flag = 1;
  rc = DB_instance_st_geometry_exists(conn, 1);
  if (rc != 0 && rc != 1) return rc;
  if (rc == 1) *flag = 1;
  int32_t missing_index = 0;
  rc = db_registry_indexes_need_upgrade(conn, &missing_index);
  // The flag may already be 1 when a later check fails, so it is meaningful only together with
  // SE_SUCCESS.
  if (rc != SE_SUCCESS) return rc;
  if (missing_index) *flag = 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Zero keeps to the convention above: nothing to create for a check, success for a create. The
// arguments are not looked at.
extern "C" int DB_instance_functions_exists(DB_ConnectionRecord *, ...) { return 0; }
extern "C" int DB_instance_functions_create(DB_ConnectionRecord *, ...) { return 0; }
extern "C" int DB_spatial_ref_create_default(DB_ConnectionRecord *, ...) { return 0; }
extern "C" int DB_instance_roz_schema_create(DB_ConnectionRecord *, ...) { return 0; }
extern "C" int DB_instance_st_geometry_upgrade(DB_ConnectionRecord *, ...) { return 0; }
