// The system tables of a repository, made in their fixed order: the
// release table first, then each table probed and created only when it is
// missing, so that an installation stopped half-way can run again. The
// tables' layouts are their creators' (instance subsystem); this module
// owns only the order, the release check and the messages.
#include <strings.h>

#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// Both ends are accepted: 93001 and 109999 pass, 93000 and 110000 are refused. The release set in
// current_release() has to stay inside, or a VERSION table just made would be refused by the same
// call.
constexpr int32_t kLowestRelease = 93001;
constexpr int32_t kHighestRelease = 109999;

// How a step reports and which probe answers it deviate from the plain rule.
enum StepKind { K_PLAIN, K_TYPED, K_LAYERS, K_LINEAGES, K_XML, K_INSTANCES, K_DETAIL_APART };

// One row of kSteps, read by S_run_step. A probe answers 0 for a table that is there and
// SE_TABLE_NOEXIST for one to be made; for LAYERS, SE_LAYERS_TABLE_NOEXIST counts as missing too.
// Other codes end the run.
struct TableStep {
  const char *name;         // as the messages name it
  // Kept apart from name because the wording can differ: the row SPATIAL_REFERENCES reports a
  // failed creation as SPATIAL_REFERENCE.
  const char *create_name;  // in the creation-error text
  StepKind kind;
  int (*exists)(DB_ConnectionRecord *, const SYS_TAB_CONFIG *);
  // Null for STATE_LINEAGES, whose creator takes three more arguments and is called directly by
  // S_run_step. Another row with a null creator would need such a branch too.
  int (*create)(DB_ConnectionRecord *, const SYS_TAB_CONFIG *);
};

// Adapters: every probe and creator of the table in one shape.
#define PROBE(fn) [](DB_ConnectionRecord *c, const SYS_TAB_CONFIG *) { return fn(c); }
// A lambda without captures converts to a plain function pointer, which is what the exists and
// create fields hold.
#define PROBE_CFG(fn) [](DB_ConnectionRecord *c, const SYS_TAB_CONFIG *g) { return fn(c, g); }
#define MAKE(fn) [](DB_ConnectionRecord *c, const SYS_TAB_CONFIG *g) { return fn(c, g); }

// Steps 2 to 17 of the creation order (VERSION is made before them).
const TableStep kSteps[] = {
    {"SPATIAL_REFERENCES", "SPATIAL_REFERENCE", K_PLAIN,
     PROBE(DB_instance_spatial_ref_table_exists), MAKE(DB_instance_spatial_ref_table_create)},
    {"GEOMETRY_COLUMNS", "GEOMETRY_COLUMNS", K_TYPED, PROBE(DB_instance_geocol_table_exists),
     MAKE(DB_instance_geocol_table_create)},
    {"LAYERS", "LAYERS", K_LAYERS, PROBE(DB_instance_layers_table_exists),
     MAKE(DB_instance_layers_table_create)},
    {"METADATA", "METADATA", K_TYPED, PROBE_CFG(DB_instance_metadata_table_exists),
     MAKE(DB_instance_metadata_table_create)},
    {"RASTER_COLUMNS", "RASTER_COLUMNS", K_TYPED, PROBE(DB_instance_rascol_table_exists),
     MAKE(DB_instance_rascol_table_create)},
    {"TABLE_REGISTRY", "TABLE_REGISTRY", K_PLAIN, PROBE(DB_instance_registry_table_exists),
     MAKE(DB_instance_registry_table_create)},
    {"COLUMN_REGISTRY", "COLUMN_REGISTRY", K_PLAIN, PROBE(DB_instance_column_registry_table_exists),
     MAKE(DB_instance_column_registry_table_create)},
    {"STATES", "STATES", K_PLAIN, PROBE_CFG(DB_instance_states_table_exists),
     MAKE(DB_instance_states_table_create)},
    {"VERSIONS", "VERSIONS", K_PLAIN, PROBE_CFG(DB_instance_versions_table_exists),
     MAKE(DB_instance_versions_table_create)},
    {"MVTABLES_MODIFIED", "MVTABLES_MODIFIED", K_PLAIN, PROBE(DB_instance_modified_table_exists),
     MAKE(DB_instance_modified_table_create)},
    {"STATE_LINEAGES", "STATE_LINEAGES", K_LINEAGES, PROBE_CFG(DB_instance_lineages_table_exists),
     nullptr},
    {"LOCATORS", "LOCATORS", K_TYPED, PROBE_CFG(DB_instance_qellocators_table_exists),
     MAKE(DB_instance_qellocators_table_create)},
    {"XML tables", "XML tables", K_XML, PROBE(DB_instance_xmltags_table_exists),
     MAKE(DB_instance_xml_tables_create)},
    {"Instances", "instances", K_INSTANCES, PROBE(DB_instance_instances_table_exists),
     MAKE(DB_instance_instances_table_create)},
    {"ARCHIVES", "ARCHIVES", K_DETAIL_APART, PROBE(DB_instance_archives_table_exists),
     MAKE(DB_instance_archives_table_create)},
    {"LAYER_STATS", "LAYER_STATS", K_DETAIL_APART, PROBE(DB_instance_layer_stats_table_exists),
     MAKE(DB_instance_layer_stats_table_create)},
};
#undef PROBE
#undef PROBE_CFG
#undef MAKE

SE_ERRLOG S_log(DB_ConnectionRecord *conn) { return db_conn_log(conn); }

std::string S_what(const TableStep &s) {
  return s.kind == K_XML         ? s.name
         : s.kind == K_INSTANCES ? "Instances tables"
                                 : std::string(s.name) + " table";
}

// fmt must take its arguments in this order: %s for the name, %d for the status, %d for the DBMS
// code, then %U for the message and %U for the detail.
void S_log_detail(DB_ConnectionRecord *conn, const char *fmt, const char *name, int status) {
  const DB_ExtendedErrorRecord &x = conn->xerr;
  SES_print_qelerr(S_log(conn), 0, fmt, name, status, x.dbms_error, x.message, x.detail);
}

// Turns the creator's code into SE_FAILURE, so the original number survives in the log alone.
// S_probe_failed differs: it hands on codes that have no special text there.
int S_create_failed(DB_ConnectionRecord *conn, const TableStep &s, int status) {
  std::string what = s.kind == K_XML         ? "XML tables"
                     : s.kind == K_INSTANCES ? "instances tables"
                                             : std::string(s.create_name) + " table";
  if (s.kind == K_DETAIL_APART) {
    SES_print_qelerr(S_log(conn), 0, "ERROR in creating %s.\nError: %d\n", what.c_str(), status);
    SES_print_qelerr(S_log(conn), 0, "DBMS error code: %d\n%U\n%U\n", conn->xerr.dbms_error,
                     conn->xerr.message, conn->xerr.detail);
  } else {
    S_log_detail(conn, "ERROR in creating %s.\nError: %d\nDBMS error code: %d\n%U\n%U\n",
                 what.c_str(), status);
  }
  return SE_FAILURE;
}

int S_probe_failed(DB_ConnectionRecord *conn, const TableStep &s, int status) {
  std::string what = s.kind == K_XML ? "XML tables" : std::string("the ") + s.name + " table";
  if (s.kind == K_XML) what = "the XML tables";
  // For the K_TYPED rows this code means the table is there with a column of another type.
  // Creating it is no remedy, so the step stops with its own text.
  if (s.kind == K_TYPED && status == SE_INVALID_COLUMN_TYPE) {
    SES_print_qelerr(S_log(conn), 0, "Inconsistent data type in %s table.\n", s.name);
    return SE_FAILURE;
  }
  if (s.kind == K_LAYERS && status == SE_ATTR_NOEXIST) {
    SES_print_qelerr(S_log(conn), 0, "Need to upgrade QEL table schema.\n");
    return SE_FAILURE;
  }
  if (s.kind == K_DETAIL_APART) {
    SES_print_qelerr(S_log(conn), 0, "Unable to verify the existence of %s, error = %d.\n",
                     what.c_str(), status);
    SES_print_qelerr(S_log(conn), 0, "DBMS error code: %d\n%U\n%U\n", conn->xerr.dbms_error,
                     conn->xerr.message, conn->xerr.detail);
  } else {
    S_log_detail(conn,
                 "Unable to verify the existence of %s, error = %d.\nDBMS error code: %d\n%U\n%U\n",
                 what.c_str(), status);
  }
  return status;
}

// One step: 0, or the step's failure (logged).
int S_run_step(DB_ConnectionRecord *conn, const TableStep &s, const SYS_TAB_CONFIG *config,
               int32_t release, bool *states_created) {
  // For an owner other than QEL this step counts as done without a probe. The comparison ignores
  // case, so "qel" is the same owner.
  if (s.kind == K_INSTANCES && SES_wstrcasecmp(conn->schema_owner, u"QEL") != 0) return 0;
  int rc = s.exists(conn, config);
  if (rc == 0) return 0;
  bool missing = rc == SE_TABLE_NOEXIST || (s.kind == K_LAYERS && rc == SE_LAYERS_TABLE_NOEXIST);
  // A probe that broke for another reason must not lead to a CREATE, so only the codes for a
  // missing table get past this line.
  if (!missing) return S_probe_failed(conn, s, rc);
  std::string what = S_what(s);
  SES_print_qelerr(S_log(conn), 0, "%s being created...\n", what.c_str());
  // The lineage creator is told whether STATES was made in this same call. The flag starts false
  // in each call, so a STATES table left by an earlier, stopped run counts as one that was already
  // there.
  if (s.kind == K_LINEAGES)
    rc = DB_instance_lineages_table_create(conn, config, release < 81200 ? 1 : 0,
                                           *states_created ? 1 : 0, 0);
  else
    rc = s.create(conn, config);
  if (rc != 0) return S_create_failed(conn, s, rc);
  // The flag hangs on the literal name in kSteps, so changing that row's text would leave it
  // false. STATE_LINEAGES reads it three rows later, which is why STATES must stay ahead of it.
  if (s.kind == K_PLAIN && strcmp(s.name, "STATES") == 0) *states_created = true;
  SES_print_qelerr(S_log(conn), 0, "%s created...\n", what.c_str());
  return 0;
}

// The stored release, or VERSION made with the current one. 0 with
// *release, or the failure (logged).
int S_release(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config, int32_t *release,
              SE_ReleaseRecord *stored) {
  *stored = SE_ReleaseRecord{};
  int rc = DB_instance_get_release(conn, stored);
  // A successful read with release -1 holds no usable release and is treated like
  // SE_RELEASE_TOO_OLD below: VERSION is created. With 102001 stored, the function returns here
  // with that number.
  if (rc == 0 && stored->release != -1) {
    *release = stored->release;
    return 0;
  }
  if (rc != 0 && rc != SE_RELEASE_TOO_OLD) {
    SES_print_qelerr(S_log(conn), 0,
                     "DBMS error code: %d\n%U\n%U\nERROR getting QEL server Release. (%d).\n",
                     conn->xerr.dbms_error, conn->xerr.message, conn->xerr.detail, rc);
    return rc;
  }
  SE_ReleaseRecord current = current_release();
  rc = DB_instance_release_table_create(conn, &current, config);
  if (rc != 0) {
    SES_print_qelerr(S_log(conn), 0,
                     "Error creating VERSION table. (%d)\nDBMS error code: %d\n%U\n%U\n", rc,
                     conn->xerr.dbms_error, conn->xerr.message, conn->xerr.detail);
    return rc;
  }
  SES_print_qelerr(S_log(conn), 0, "VERSION table created...\n");
  *stored = current;
  *release = current.release;
  return 0;
}

}  // namespace

SE_ReleaseRecord current_release() {
  // Fields not set below stay zero. The upgrade uses this record too: unless Upgrade_release is
  // set, S_release_row leaves the stored row alone when its description equals this one, so a new
  // release needs a new description text.
  SE_ReleaseRecord r{};
  r.major = 10;
  r.minor = 2;
  r.bugfix = 0;
  db_wcopy(r.description, DB_RELEASE_DESCRIPTION_UNITS, u"10.2.1 repository");
  r.release = 102001;
  r.server_release_low = 93001;
  return r;
}

}  // namespace setup

using namespace setup;

extern "C" int DB_instance_system_tables_create(DB_ConnectionRecord *conn,
                                                const SYS_TAB_CONFIG *config) try {
  // For an owner other than QEL, registered data found in other instances refuses the creation
  // before the transaction starts and before a table is made.
  if (SES_wstrcasecmp(conn->schema_owner, u"QEL") != 0) {
    int32_t elsewhere = 0;
    int rc = DB_instance_hasregdata_inother_instances(conn, &elsewhere);
    if (rc != 0) return rc;
    if (elsewhere > 0) return SE_OWNER_HAS_OTHER_TABLES;
  }
  int rc = DB_trans_def_start(conn);
  if (rc != 0) {
    SES_print_qelerr(S_log(conn), 0,
                     "DBMS error code: %d\n%U\n%U\nERROR starting default transaction. (%d).\n",
                     conn->xerr.dbms_error, conn->xerr.message, conn->xerr.detail, rc);
    return rc;
  }
  int32_t release = 0;
  SE_ReleaseRecord stored;
  rc = S_release(conn, config, &release, &stored);
  if (rc != 0) return rc;
  // The literals 10, 2, 0 in the text repeat current_release() and have to change with it.
  if (release < kLowestRelease || release > kHighestRelease) {
    SES_print_qelerr(S_log(conn), 0,
                     "Previous QEL Server Release %d.%d.%d is not compatible with the current "
                     "Release %d.%d.%d.\n\n",
                     stored.major, stored.minor, stored.bugfix, 10, 2, 0);
    return SE_RELEASE_TOO_OLD;
  }
  bool states_created = false;
  // Array order is creation order. The first non-zero result ends the loop and the tables made so
  // far stay; a later call passes over them through their probes.
  for (const TableStep &s : kSteps) {
    rc = S_run_step(conn, s, config, release, &states_created);
    if (rc != 0) return rc;
  }
  return 0;
} catch (...) {
  // An exception must not cross the extern "C" boundary, so the function-level try turns it into a
  // status. The other exported functions end the same way.
  return db_entry_failed(__func__, SE_FAILURE);
}

// Checks the tables with one statement instead of a probe for each: a SELECT that names them all
// cannot be parsed when one is absent. The shared-memory objects, the states constraint and two
// types follow with their own probes.
extern "C" int DB_instance_system_tables_exists(DB_ConnectionRecord *conn) try {
  const SE_WCHAR *o = conn->schema_owner;
  // Eighteen %U need eighteen copies of the owner, so a table added to the list needs one more o.
  std::u16string sql = db_wformat(
      "SELECT DISTINCT 1 FROM %U.LAYERS, %U.SPATIAL_REFERENCES, %U.TABLE_REGISTRY, %U.VERSIONS, "
      "%U.GEOMETRY_COLUMNS, "
      "%U.RASTER_COLUMNS, %U.STATES, %U.STATE_LINEAGES, %U.LINEAGES_MODIFIED, "
      "%U.MVTABLES_MODIFIED, %U.METADATA, "
      "%U.LOCATORS, %U.SERVER_CONFIG, %U.COLUMN_REGISTRY, %U.qel_layer_stats, "
      "%U.QEL_XML_INDEX_TAGS, "
      "%U.QEL_logfile_pool, %U.DBTUNE",
      o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o);
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  if (rc == DB_ORA_NO_TABLE) {
    SES_print_qelerr(S_log(conn), 0, "DB_instance_system_tables_exists parse error.\n");
    return SE_SYSTEM_OBJECT_MISSING;
  }
  // Without a WHERE clause the SELECT is a cross join, which has no rows as soon as one table is
  // empty. No data is therefore a good answer; what counts is that the statement could be parsed.
  if (rc != 0 && rc != DB_ORA_NO_DATA) return SE_DB_IO_ERROR;
  rc = DB_instance_shared_memory_exists(conn);
  if (rc != 0) return rc;
  rc = DB_instance_states_constraint_exists(conn);
  if (rc != 0) return rc;
  rc = DB_instance_st_geometry_exists(conn, 1);
  if (rc != 0) {
    SES_print_qelerr(S_log(conn), 0, "ERROR in checking system st_geometry type (%d).\n", rc);
    // A result of 1 is given to the caller as SE_SYSTEM_OBJECT_MISSING, the code also used for a
    // missing table; other codes pass through.
    return rc == 1 ? SE_SYSTEM_OBJECT_MISSING : rc;
  }
  rc = DB_instance_system_multiset_exists(conn);
  if (rc == 0) return 0;
  SES_print_qelerr(S_log(conn), 0, "ERROR in checking QELNUMTAB type (%d).\n", rc);
  // A missing type is an answer, not a database error, so the DBMS detail is logged for the other
  // failures only.
  if (rc == kTypeMissing) return SE_SYSTEM_OBJECT_MISSING;
  SES_print_qelerr(S_log(conn), 0, "DBMS error code: %d\n%U\n%U\n", conn->xerr.dbms_error,
                   conn->xerr.message, conn->xerr.detail);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
