// Deleting the connected user's own instance: the refusals while other
// instances depend on the main one, connections are live or registered
// user data remains, then the instance's metadata tables, INSTANCES row,
// packages, sequences and number collection type. The ST_Geometry item
// table of the main instance goes first.
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_setup.h"
#include "instance_internal.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Deletes an instance in two phases: checks that can still refuse, then drops that cannot be
// rolled back, as Oracle commits DDL. The status is set to deleting between the connection check
// and the data checks, and S_refuse sets it back when registered data is found. The main instance,
// recognised by its schema being the default administrator's, also goes through the ST_Geometry
// steps; a project instance instead has its row removed by S_unregister. Packages, sequences and
// the collection type follow for both kinds, and a failing step ends the run with its status.
constexpr int32_t kStatusActive = 1;
constexpr int32_t kStatusDeleting = 2;

// The registered tables of the schema that are not the repository's own.
int S_user_table_count(DB_ConnectionRecord *conn, int32_t *count) {
  std::u16string sql = db_wformat(
      "SELECT COUNT(*) FROM %U.TABLE_REGISTRY WHERE NOT TABLE_NAME IN ( "
      "'GCDRULES','ROZ_ANNOSYMBOLS','ROZ_ATTRRULES','ROZ_CODEDDOMAINS',  "
      "'ROZ_DEFAULTVALUES','ROZ_DOMAINS','ROZ_EDGECONNRULES','ROZ_EXTENSIONDATASETS',  "
      "'ROZ_EXTENSIONS','ROZ_FEATURECLASSES','ROZ_FEATUREDATASET','ROZ_FIELDINFO',  "
      "'ROZ_GEOMNETWORKS','ROZ_HISTORICALMARKERS','ROZ_JNCONNRULES','ROZ_NETCLASSES',  "
      "'ROZ_NETWEIGHTASOCS','ROZ_NETWEIGHTS','ROZ_NETWORKS','ROZ_OBJECTCLASSES',  "
      "'ROZ_RANGEDOMAINS','ROZ_RASTERCATALOGS','ROZ_RELCLASSES','ROZ_RELEASE',  "
      "'ROZ_RELRULES','ROZ_REPLICADATASETS','ROZ_REPLICALOG','ROZ_REPLICAS',  "
      "'ROZ_REPLICASEX','ROZ_SPATIALRULES','ROZ_STRINGDOMAINS','ROZ_SUBTYPES',  "
      "'ROZ_TABLES_LAST_MODIFIED','ROZ_TOOLBOXES','ROZ_TOPOCLASSES',  "
      "'ROZ_TOPOLOGIES','ROZ_TOPORULES','ROZ_USERMETADATA','ROZ_VALIDRULES', "
      "'ROZ_ITEMS','ROZ_ITEMTYPES','ROZ_ITEMRELATIONSHIPS','ROZ_ITEMRELATIONSHIPTYPES')",
      conn->schema_owner);
  // A missing registry table is reported as a failure here, not as zero, so it cannot pass for a
  // schema without user data.
  return S_count_query(conn, sql, nullptr, false, count);
}

// Takes the instance's row out of QEL.INSTANCES (the name bound) and commits.
int S_unregister(DB_ConnectionRecord *conn) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  std::u16string sql = db_wformat("DELETE FROM %U.INSTANCES WHERE INSTANCE_NAME = :object_name",
                                  DEFAULT_ADMIN_USER_W);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":object_name", conn->schema_owner,
                             static_cast<sb4>((SES_wstrlen(conn->schema_owner) + 1) * 2), SQLT_STR,
                             nullptr, nullptr);
  // A DELETE needs an iteration count of 1 to run, whereas the queries pass 0 and get their rows
  // from the fetch.
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc != 0) return rc > 0 ? SE_DB_IO_ERROR : rc;
  rc = db_commit_ddlsql(conn);
  // The cached instance lists may still hold the deleted row, so they are dropped once the commit
  // has been tried, whatever its result.
  S_free_instance_lists(conn);
  return rc;
}

// Status back to active, then the refusal.
int S_refuse(DB_ConnectionRecord *conn, int status) {
  DB_instance_set_status(conn, kStatusActive);
  return status;
}

}  // namespace

extern "C" int db_remove_roz_stgeometry_column(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (!conn->st_geometry_owner[0]) return SE_SUCCESS;  // no ST_Geometry catalogue
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 3;
  // Zeroed so that the names are valid empty strings before the fetch fills them.
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {0}, table[DB_TABLE_NAME_UNITS] = {0},
           column[DB_COLUMN_NAME_UNITS] = {0};
  std::u16string sql = db_wformat("select owner,table_name,column_name from %U.St_Geometry_columns",
                                  conn->st_geometry_owner);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0)
    rc = S_define_texts(&sda,
                        {{owner, sizeof owner}, {table, sizeof table}, {column, sizeof column}});
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  // Reads a single row; the caller comes here when it has counted exactly one column.
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  // An empty catalogue leaves nothing to drop, which counts as success.
  if (rc == DB_ORA_NO_DATA) return SE_SUCCESS;
  if (rc != 0) return rc > 0 ? SE_DB_IO_ERROR : rc;
  // The table is dropped when the row names SHAPE of ROZ_ITEMS under the ST_Geometry owner.
  // Anything else is left alone and reported as success. The owner is compared without regard to
  // case, the other two names exactly.
  if (SES_wstrcasecmp(owner, conn->st_geometry_owner) != 0 ||
      SES_wstrcmp(table, u"ROZ_ITEMS") != 0 || SES_wstrcmp(column, u"SHAPE") != 0)
    return SE_SUCCESS;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  SES_wsnprintf(name, DB_QUALIFIED_NAME_UNITS, "%U.%U", owner, table);
  // Dropping with cascading constraints also removes foreign keys in other tables that refer to
  // this one and would otherwise block the drop.
  return db_table_drop_cascade_constraints(conn, name);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_delete_project_instance(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  bool master = SES_wstrcasecmp(conn->schema_owner, DEFAULT_ADMIN_USER_W) == 0;
  if (master && DB_instance_dependent_instances_exist(conn) == 1) return SE_INSTANCE_HAS_DEPENDENTS;
  int32_t count = 0;
  // Runs before the status changes, so a refusal for live connections has nothing to restore.
  int rc = DB_instance_has_connections(conn, &count);
  if (rc != SE_SUCCESS) return rc;
  if (count > 0) return SE_INSTANCE_HAS_CONNECTIONS;
  // From here on the instance is marked as deleting, so the refusals for registered data below go
  // through S_refuse to make it active again.
  if ((rc = DB_instance_set_status(conn, kStatusDeleting)) != SE_SUCCESS) return rc;
  if ((rc = S_user_table_count(conn, &count)) != SE_SUCCESS) return rc;
  if (count > 0) return S_refuse(conn, SE_INSTANCE_DELETE_REFUSED);
  // Cleared so that the test below sees this check's own result and nothing left from the one
  // before.
  count = 0;
  if ((rc = DB_instance_hasregdata_inother_instances(conn, &count)) != SE_SUCCESS) return rc;
  if (count > 0) return S_refuse(conn, SE_OWNER_REGISTERED_ELSEWHERE);
  if (master) {
    count = 0;
    if ((rc = db_has_stgeometry_columns(conn, &count)) != SE_SUCCESS) return rc;
    // One column is let through because it may be the item table's own SHAPE, which the next step
    // looks for. With two or more, at least one belongs to something else.
    if (count > 1) return SE_STGEOM_COLUMNS_EXIST;
    if (count == 1 && (rc = db_remove_roz_stgeometry_column(conn)) != SE_SUCCESS) return rc;
    db_stgeom_remove_all(conn);
    if ((rc = db_instance_drop_metadata_tables(conn, 1)) != SE_SUCCESS) return rc;
  } else {
    if ((rc = db_instance_drop_metadata_tables(conn, 0)) != SE_SUCCESS) return rc;
    // The row goes after the metadata tables, so when dropping them fails the instance is still
    // listed.
    if ((rc = S_unregister(conn)) != SE_SUCCESS) return rc;
  }
  if ((rc = db_instance_drop_metadata_packages(conn, master)) != SE_SUCCESS) return rc;
  if ((rc = db_instance_drop_metadata_sequences(conn, master)) != SE_SUCCESS) return rc;
  // FORCE drops the type even while other objects depend on it; Oracle marks those as invalid or
  // unusable instead of refusing.
  std::u16string drop = db_wformat("DROP TYPE %U.%s FORCE", conn->schema_owner, "QELNumTab");
  // Whatever the drop returns on failure is reported as one general database error.
  return db_execute_ddlsql(conn, drop.c_str(), 1, DB_EXEC_RESET) == SE_SUCCESS ? SE_SUCCESS
                                                                               : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
