// Removing a repository's metadata when its instance is deleted: the
// system and item tables of the schema (each registered one with its row-id
// sequence and its XML columns) and the id-generator sequences; with the master schema also
// INSTANCES and its generator. The repository packages are dropped by
// packages.cpp.
#include "db_access.h"
#include "db_guard.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "db_xml.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "setup_internal.h"

namespace {

const char *const QEL_Metadata_Tables[] = {
    "ROZ_ANNOSYMBOLS", "ROZ_ATTRRULES", "ROZ_CODEDDOMAINS", "ROZ_DEFAULTVALUES", "ROZ_DOMAINS",
    "ROZ_EDGECONNRULES", "ROZ_EXTENSIONDATASETS", "ROZ_EXTENSIONS", "ROZ_FEATURECLASSES",
    "ROZ_FEATUREDATASET", "ROZ_FIELDINFO", "ROZ_GEOMNETWORKS", "ROZ_HISTORICALMARKERS",
    "ROZ_JNCONNRULES", "ROZ_NETCLASSES", "ROZ_NETWEIGHTASOCS", "ROZ_NETWEIGHTS", "ROZ_NETWORKS",
    "ROZ_OBJECTCLASSES", "ROZ_RANGEDOMAINS", "ROZ_RASTERCATALOGS", "ROZ_RELCLASSES", "ROZ_RELEASE",
    "ROZ_RELRULES", "ROZ_REPLICADATASETS", "ROZ_REPLICALOG", "ROZ_REPLICAS", "ROZ_REPLICASEX",
    "ROZ_SPATIALRULES", "ROZ_SUBTYPES", "ROZ_TABLES_LAST_MODIFIED", "ROZ_TOOLBOXES",
    "ROZ_TOPOCLASSES", "ROZ_TOPOLOGIES", "ROZ_TOPORULES", "ROZ_USERMETADATA", "ROZ_VALIDRULES",
    "ROZ_ITEMS", "ROZ_ITEMTYPES", "ROZ_ITEMRELATIONSHIPS", "ROZ_ITEMRELATIONSHIPTYPES",
    // The system tables.
    "COLUMN_REGISTRY", "DBTUNE", "GCDRULES", "GEOMETRY_COLUMNS", "SPATIAL_REFERENCES", "LAYERS",
    "LAYER_LOCKS", "LINEAGES_MODIFIED", "LOCATORS", "METADATA", "MVTABLES_MODIFIED", "OBJECT_LOCKS",
    "PROCESS_INFORMATION", "RASTER_COLUMNS", "QEL_ARCHIVES", "QEL_LAYER_STATS", "QEL_LOGFILE_POOL",
    "QEL_TABLES_MODIFIED", "QEL_XML_COLUMNS", "QEL_XML_INDEX_TAGS", "QEL_XML_INDEXES",
    "SERVER_CONFIG", "STATES", "STATE_LINEAGES", "STATE_LOCKS", "TABLE_LOCKS", "TABLE_REGISTRY",
    "VERSION", "VERSIONS"};
const char *const QEL_Master_Metadata_Tables[] = {"INSTANCES"};
const char *const QEL_Metadata_Sequences[] = {
    "CONNECTION_ID_GENERATOR", "LAYER_ID_GENERATOR",        "LOCATOR_ID_GENERATOR",
    "METADATA_ID_GENERATOR",   "RASTERCOLUMN_ID_GENERATOR", "STATE_ID_GENERATOR_NC",
    "TABLE_ID_GENERATOR",      "VERSION_ID_GENERATOR",      "XML_COLUMN_ID_GENERATOR",
    "XML_INDEX_ID_GENERATOR",  "XML_TAG_ID_GENERATOR"};
const char *const QEL_Master_Metadata_Sequences[] = {"INSTANCE_ID_GENERATOR"};

// A registered table gives up its XML columns (their document and index
// tables, sequences and catalogue rows) and the sequence of its row ids
// first; the XML columns' status (0 when it has none).
int S_drop_registered_parts(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  SE_Registration reg;
  if (DBS_registration_get_by_name(conn, table, &reg) != SE_SUCCESS) return SE_SUCCESS;
  int rc = SE_SUCCESS;
  if (reg.object_flags & DB_REG_HAS_XML) {
    rc = DB_xml_columns_delete_all(conn, &reg);
    if (rc == SE_XML_COLUMN_NOEXIST) rc = SE_SUCCESS;
  }
  if (!(reg.object_flags & DB_REG_ROWID_BY_SYSTEM)) return rc;
  SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
  DBS_registered_table_make_sequence_name(conn, &reg, sequence);
  DBS_sequence_delete(conn, sequence);
  return rc;
}

int S_drop_sequence(DB_ConnectionRecord *conn, const char *name) {
  SE_WCHAR wide[64];
  SES_wsnprintf(wide, 64, "%s", name);
  int rc = DBS_sequence_delete(conn, wide);
  return rc == SE_TABLE_NOEXIST ? SE_SUCCESS : rc;  // already gone
}

}  // namespace

extern "C" int db_instance_drop_metadata_tables(DB_ConnectionRecord *conn, int master) try {
  if (!conn) return SE_INVALID_POINTER;
  for (const char *name : QEL_Metadata_Tables) {
    SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
    SES_wsnprintf(table, DB_QUALIFIED_NAME_UNITS, "%U.%s", conn->schema_owner, name);
    int rc = S_drop_registered_parts(conn, table);
    if (rc != SE_SUCCESS) return rc;
    rc = db_table_drop_cascade_constraints(conn, table);
    if (rc != SE_SUCCESS && rc != SE_TABLE_NOEXIST) return rc;
  }
  if (!master) return SE_SUCCESS;
  for (const char *name : QEL_Master_Metadata_Tables) {
    SE_WCHAR table[DB_TABLE_NAME_UNITS];
    SES_wsnprintf(table, DB_TABLE_NAME_UNITS, "%s", name);
    int rc = db_table_drop_cascade_constraints(conn, table);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_instance_drop_metadata_sequences(DB_ConnectionRecord *conn, int master) try {
  if (!conn) return SE_INVALID_POINTER;
  for (const char *name : QEL_Metadata_Sequences)
    if (int rc = S_drop_sequence(conn, name); rc != SE_SUCCESS) return rc;
  if (master)
    for (const char *name : QEL_Master_Metadata_Sequences)
      if (int rc = S_drop_sequence(conn, name); rc != SE_SUCCESS) return rc;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
