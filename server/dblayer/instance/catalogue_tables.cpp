// The repository's catalogue tables LAYERS, SPATIAL_REFERENCES,
// GEOMETRY_COLUMNS, METADATA, RASTER_COLUMNS, TABLE_REGISTRY, LOCATORS and
// the log-file pool table: their creators (one table of layouts), their
// probes with the small in-place repairs, and the upgrades of older
// layouts. The versioning, column-registry and XML tables have creators of
// their own (versioning_tables.cpp, registry_tables.cpp).
//
// Creators build "CREATE TABLE name (columns, constraints) clause" where
// every key constraint takes the index clause and the table the table
// clause of the storage configuration (db_sys_tab_clause); their failure
// is the host status of the first failing statement.
#include <cstring>
#include <memory>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_status.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {

// Creates, probes and upgrades catalogue tables through SQL text built at run time. Creators pass
// a constant layout to S_create_table, which runs the CREATE, an optional extra statement and the
// grant. Probes describe a chosen column and read the layout from the answer; for LAYERS and
// SPATIAL_REFERENCES they note missing columns as bits in conn->system_table_upgrade_flags. The
// matching upgrade reads and clears those bits, so it must follow its probe on the same
// connection. SPATIAL_REFERENCES has to exist before the tables whose foreign keys refer to it.
constexpr int32_t kLayerZmMissing = 1;
constexpr int32_t kLayerSecondarySridMissing = 2;
// The value 2 is also kLayerSecondarySridMissing, in the same flags field. The bits of one table
// must therefore be used up by its upgrade before the other table is probed.
constexpr int32_t kSrefDescriptionMissing = 2;
constexpr int32_t kSrefObjectFlagsMissing = 4;
constexpr int32_t kSrefClusterTolMissing = 8;
// The next four are tested against the eflags column of LAYERS: the first two choose where
// S_fill_zm_extents takes the extents from, the other two say which extents an SDO_GEOMETRY layer
// has.
constexpr int32_t kQelBinary = 0x1000000;
constexpr int32_t kSdoGeometry = 0x8000000;
constexpr int32_t kHasZ = 0x10000;
constexpr int32_t kHasM = 0x80000;
// Both the number of rows asked for in a fetch and the length of the arrays in LayerRows; a larger
// fetch would write past them.
constexpr int kLayerBatch = 250;

// One catalogue table: its columns, its constraints ("%I" marks where the
// index clause goes) and what follows the CREATE.
struct CatalogueTable {
  const char *name;
  // Null when the column text is built at run time, as for METADATA; such a layout must go to
  // S_create_table and not to S_create.
  const char *columns;
  const char *constraints;
  // Run last, with the commit, so its status is the result of the creator.
  const char *grant;
  const char *after;  // a statement run after creation, failure ignored
};

// The foreign keys of GEOMETRY_COLUMNS, LAYERS and RASTER_COLUMNS refer to srid here, so this
// table is created before them and a row must exist before another table can use its srid. The
// check constraints refuse units below 1.
const CatalogueTable kSpatialReferences = {
    "SPATIAL_REFERENCES",
    "srid INTEGER NOT NULL, description NVARCHAR2(64) NULL, auth_name NVARCHAR2(256) NULL, "
    "auth_srid INTEGER NULL, "
    "falsex FLOAT(64) NOT NULL, falsey FLOAT(64) NOT NULL, xyunits FLOAT(64) NOT NULL, falsez "
    "FLOAT(64) NOT NULL, "
    "zunits FLOAT(64) NOT NULL, falsem FLOAT(64) NOT NULL, munits FLOAT(64) NOT NULL, "
    "xycluster_tol FLOAT(64) NULL, "
    "zcluster_tol FLOAT(64) NULL, mcluster_tol FLOAT(64) NULL, object_flags INTEGER NOT NULL, "
    "srtext VARCHAR2(1024) NOT NULL",
    "CONSTRAINT spatial_ref_ck1 CHECK (xyunits >= 1), CONSTRAINT spatial_ref_ck2 CHECK (zunits >= "
    "1), "
    "CONSTRAINT spatial_ref_ck3 CHECK (munits >= 1), CONSTRAINT spatial_ref_pk PRIMARY KEY (srid) "
    "USING INDEX %I",
    "GRANT SELECT ON spatial_references TO PUBLIC", nullptr};

// The column f_table_catalog must stay, as DB_instance_geocol_table_exists tells the current
// layout by it.
const CatalogueTable kGeometryColumns = {
    "GEOMETRY_COLUMNS",
    "f_table_catalog NVARCHAR2(32) NULL, f_table_schema NVARCHAR2(32) NOT NULL, f_table_name "
    "NVARCHAR2(160) NOT NULL, "
    "f_geometry_column NVARCHAR2(32) NOT NULL, g_table_catalog NVARCHAR2(32) NULL, g_table_schema "
    "NVARCHAR2(32) NOT "
    "NULL, g_table_name NVARCHAR2(160) NOT NULL, storage_type INTEGER NULL, geometry_type INTEGER "
    "NULL, "
    "coord_dimension INTEGER NULL, max_ppr INTEGER NULL, srid INTEGER NOT NULL",
    "CONSTRAINT geocol_fk FOREIGN KEY (srid) REFERENCES spatial_references (srid), CONSTRAINT "
    "geocol_pk PRIMARY KEY "
    "(f_table_schema, f_table_name, f_geometry_column) USING INDEX %I",
    "GRANT SELECT ON geometry_columns TO PUBLIC", nullptr};

const CatalogueTable kLayers = {
    "LAYERS",
    "layer_id INTEGER NOT NULL, description NVARCHAR2(65) NULL, database_name NVARCHAR2(32) NULL, "
    "owner NVARCHAR2(32) "
    "NOT NULL, table_name NVARCHAR2(160) NOT NULL, spatial_column NVARCHAR2(32) NOT NULL, eflags "
    "INTEGER NOT NULL, "
    "layer_mask INTEGER NOT NULL, gsize1 FLOAT(64) NOT NULL, gsize2 FLOAT(64) NOT NULL, gsize3 "
    "FLOAT(64) NOT NULL, "
    "minx FLOAT(64) NOT NULL, miny FLOAT(64) NOT NULL, maxx FLOAT(64) NOT NULL, maxy FLOAT(64) NOT "
    "NULL, cdate INTEGER "
    "NOT NULL, layer_config NVARCHAR2(32) NULL, optimal_array_size INTEGER NULL, stats_date "
    "INTEGER NULL, minimum_id "
    "INTEGER NULL, srid INTEGER NOT NULL, base_layer_id INTEGER NOT NULL, minz FLOAT(64) DEFAULT "
    "NULL, minm FLOAT(64) "
    "DEFAULT NULL, maxz FLOAT(64) DEFAULT NULL, maxm FLOAT(64) DEFAULT NULL, secondary_srid "
    "INTEGER NULL",
    "CONSTRAINT layers_fk FOREIGN KEY (srid) REFERENCES spatial_references (srid), CONSTRAINT "
    "layers_sfk FOREIGN KEY "
    "(secondary_srid) REFERENCES spatial_references (srid), CONSTRAINT layers_uk UNIQUE (layer_id) "
    "USING INDEX %I, "
    "CONSTRAINT layers_pk PRIMARY KEY (owner, table_name, spatial_column) USING INDEX %I",
    "grant select on layers to public", nullptr};

// The srid column and the constraint rascol_fk are repeated in DB_instance_rascol_table_exists,
// which adds them to an older table; a change here belongs there too.
const CatalogueTable kRasterColumns = {
    "RASTER_COLUMNS",
    "rastercolumn_id INTEGER NOT NULL, description NVARCHAR2(65) NULL, database_name NVARCHAR2(32) "
    "NULL, owner "
    "NVARCHAR2(32) NOT NULL, table_name NVARCHAR2(160) NOT NULL, raster_column NVARCHAR2(32) NOT "
    "NULL, cdate INTEGER "
    "NOT NULL, config_keyword NVARCHAR2(32) NULL, minimum_id INTEGER NULL, base_rastercolumn_id "
    "INTEGER NOT NULL, "
    "rastercolumn_mask INTEGER NOT NULL, srid INTEGER NULL",
    "CONSTRAINT rascol_fk FOREIGN KEY (srid) REFERENCES spatial_references (srid), CONSTRAINT "
    "rascol_uk UNIQUE "
    "(rastercolumn_id) USING INDEX %I, CONSTRAINT rascol_pk PRIMARY KEY (owner, table_name, "
    "raster_column) USING INDEX %I",
    "GRANT SELECT ON raster_columns TO PUBLIC", nullptr};

// The index on owner and imv_view_name is a separate statement because it is not a constraint. The
// table is usable without it, so its failure is logged and not returned.
const CatalogueTable kTableRegistry = {
    "TABLE_REGISTRY",
    "registration_id INTEGER NOT NULL, table_name NVARCHAR2(160) NOT NULL, owner NVARCHAR2(32) NOT "
    "NULL, rowid_column "
    "NVARCHAR2(32) NULL, description NVARCHAR2(65) NULL, object_flags INTEGER NOT NULL, "
    "registration_date INTEGER NOT "
    "NULL, config_keyword NVARCHAR2(32) NULL, minimum_id INTEGER NULL, imv_view_name NVARCHAR2(32) "
    "NULL",
    "CONSTRAINT registry_pk PRIMARY KEY (registration_id) USING INDEX %I, CONSTRAINT registry_uk2 "
    "UNIQUE (table_name, "
    "owner) USING INDEX %I",
    "GRANT SELECT ON table_registry TO PUBLIC",
    "CREATE INDEX OWNER_MVV_IX on table_registry(owner,imv_view_name)"};

// The order and number of the columns matter beyond this statement: S_migrate_from fills the table
// from the older one by position.
const CatalogueTable kLocators = {"LOCATORS",
                                  "locator_id INTEGER NOT NULL, name NVARCHAR2(32) NOT NULL, owner "
                                  "NVARCHAR2(32) NOT NULL, category NVARCHAR2(32) NOT "
                                  "NULL, type INTEGER NOT NULL, description NVARCHAR2(64) NULL",
                                  "CONSTRAINT locators_pk PRIMARY KEY (locator_id) USING INDEX %I, "
                                  "CONSTRAINT locators_uk UNIQUE (name, owner) USING "
                                  "INDEX %I",
                                  "GRANT SELECT ON locators TO PUBLIC", nullptr};

// Runs up to three statements: the CREATE, the extra statement if there is one, and the grant. The
// table names carry no owner, so the table lands in the current schema, while the probes look
// under conn->schema_owner; the two must be the same for the probes to find it.
int S_create_table(DB_ConnectionRecord *conn, const CatalogueTable &t,
                   const std::u16string &columns, const SYS_TAB_CONFIG *config) {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  std::u16string constraints = db_sys_with_index_clause(
      t.constraints, db_sys_tab_clause(config, SYS_TAB_B_INDEX_USER, kSysClauseI1));
  // For LOCATORS this gives CREATE TABLE LOCATORS (locator_id INTEGER NOT NULL, ..., CONSTRAINT
  // locators_pk ... USING INDEX and the index clause, ...) followed by the storage clause.
  std::u16string sql =
      db_wformat("CREATE TABLE %s (%U, %U) %U", t.name, columns.c_str(), constraints.c_str(),
                 db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kSysClauseT1));
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
  if (rc != SE_SUCCESS) return rc;
  if (t.after &&
      db_execute_ddlsql(conn, db_wformat("%s", t.after).c_str(), 1, DB_EXEC_RESET) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "Error creating index for %s table.\n", t.name);
    // Clears the error of the failed index so that it is not taken for an error of the grant or of
    // a later call.
    DB_instance_clear_xerr(conn);
  }
  // Oracle commits a CREATE TABLE by itself, so when the grant fails its status is returned but
  // the table stays.
  return db_execute_ddlsql(conn, db_wformat("%s", t.grant).c_str(), 1, DB_EXEC_COMMIT);
}

// For layouts with fixed columns; t.columns must not be null, since it is formatted as a string.
int S_create(DB_ConnectionRecord *conn, const CatalogueTable &t, const SYS_TAB_CONFIG *config) {
  return S_create_table(conn, t, db_wformat("%s", t.columns), config);
}

// A describe of some columns of "<owner>.<table>": 0, -37, -38 or -51.
int S_probe(DB_ConnectionRecord *conn, const char *columns, const char *table) {
  // With * for the columns only the table itself is in question. With a column name the answer
  // separates a missing table (SE_TABLE_NOEXIST) from a missing column (SE_ATTR_NOEXIST), and the
  // upgrades depend on that difference.
  std::u16string name = db_wformat("%U.%s", conn->schema_owner, table);
  return db_table_exists(conn, columns, name.c_str());
}

// The status still comes back: the raster and registry repairs pass it on, while the LAYERS and
// spatial-reference repairs drop it.
int S_run_quiet(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_COMMIT);
}

// ---- LAYERS z/m extents ------------------------------------------------------

struct LayerRows {
  // Each text is one character longer than its column (32 and 160) for the terminator. With two
  // bytes a character the whole block takes 115500 bytes for 250 rows, which is why
  // S_fill_zm_extents puts it on the heap.
  char16_t owner[kLayerBatch][33];
  char16_t table[kLayerBatch][161];
  char16_t column[kLayerBatch][33];
  int32_t layer_id[kLayerBatch];
  int32_t eflags[kLayerBatch];
};

// Lets the database work out the extents from the layer's feature table in one UPDATE. Layer 12 of
// owner GIS reads GIS.F12. A failure is logged and cleared and does not reach the caller, so one
// bad feature table does not stop the other layers.
void S_update_binary_extent(DB_ConnectionRecord *conn, const LayerRows &r, int i) {
  std::u16string feature = db_wformat("%U.F%d", r.owner[i], static_cast<int>(r.layer_id[i]));
  std::u16string sql = db_wformat(
      "UPDATE  %U.LAYERS set (minz, maxz, minm, maxm) = (SELECT min(eminz), max(emaxz), "
      "min(min_measure),"
      "max(max_measure) FROM %U) WHERE table_name = :name and owner = :owner and spatial_column = "
      ":col",
      conn->schema_owner, feature.c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  // A table name cannot be a bind variable and has to stand in the text, so its form is checked
  // first. A name that fails the check is not prepared, and rc carries the error past the bind and
  // execute steps.
  int rc = S_is_table_name(feature.c_str()) ? db_sda_prepare_stmt(&sda, sql.c_str())
                                            : SE_INVALID_PARAM_VALUE;
  // Goes by position with the names below: the table name comes first although the fetch delivers
  // the owner first.
  const SE_WCHAR *values[3] = {r.table[i], r.owner[i], r.column[i]};
  const char *names[3] = {":name", ":owner", ":col"};
  // The length is in bytes without the terminator, as SQLT_CHR expects: ROADS has 5 characters and
  // is bound with 10. The loop ends at the first bind that fails.
  for (int b = 0; rc == 0 && b < 3; b++)
    rc = db_sda_bind_by_name(&sda, names[b], const_cast<SE_WCHAR *>(values[b]),
                             static_cast<sb4>(SES_wstrlen(values[b]) * 2), SQLT_CHR, nullptr,
                             nullptr);
  // Each layer is committed on its own, so the layers already done stay done when a later one
  // fails.
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_COMMIT);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Warning: Fail to upgrade the ZM extent for layer %U.%U for %d \n", r.owner[i],
                     r.table[i], rc);
    DB_instance_clear_xerr(conn);
  }
  // Reached on success and on failure alike, so the description is freed once in both cases.
  db_sda_free(&sda);
}

// An SDO_GEOMETRY layer's z and m extents from the bounds of its third and
// fourth dimensions in the Oracle spatial metadata (a third dimension named
// "M" holds the measures). 0 (also without z and m) or the update's status.
int S_update_sdo_extent(DB_ConnectionRecord *conn, const LayerRows &r, int i) {
  // Takes the flags of row i only; the metadata lookup below is made for that one layer.
  int32_t eflags = r.eflags[i];
  bool has_z = eflags & kHasZ, has_m = eflags & kHasM;
  if (!has_z && !has_m) return SE_SUCCESS;
  // Zeroed because the status of the lookup is not read: if it finds nothing, dim_count is 0, no
  // dimension is taken and the four extents are written as NULL.
  DB_SdoGeomMetadataRecord meta{};
  db_instance_layers_services()->select_sdo_geom_metadata(conn, r.owner[i], r.table[i], r.column[i],
                                                          0, &meta);
  DB_instance_clear_xerr(conn);
  double values[4] = {0, 0, 0, 0};  // minz, maxz, minm, maxm
  // Indicators for the four values: -1 makes the database store NULL whatever the value is, 0
  // stores the value.
  sb2 nulls[4] = {-1, -1, -1, -1};
  // Copies the bounds of one dimension into a pair of values: slot 0 is minz and maxz, slot 2 is
  // minm and maxm. Dimensions count from 0, so dim 2 is the third.
  auto take = [&](int dim, int slot) {
    // A dimension the metadata does not have leaves its pair at NULL.
    if (dim >= meta.dim_count) return;
    values[slot] = meta.dims[dim].lower_bound;
    values[slot + 1] = meta.dims[dim].upper_bound;
    nulls[slot] = nulls[slot + 1] = 0;
  };
  // The count is tested first, so the name of a third dimension is read only when there is one.
  // Upper and lower case are treated alike.
  bool third_is_m = meta.dim_count > 2 && SES_wstrcasecmp(meta.dims[2].name, u"M") == 0;
  if (has_z && has_m) {
    // With dimensions X, Y, Z, M the third goes to slot 0 and the fourth to slot 2. With X, Y, M,
    // Z it is the other way round, so the measures still end in minm and maxm.
    take(2, third_is_m ? 2 : 0);
    take(3, third_is_m ? 0 : 2);
  } else {
    // With only one of z and m there is only the third dimension to take, and its name decides the
    // pair it fills.
    take(2, third_is_m ? 2 : 0);
  }
  std::u16string sql = db_wformat(
      "UPDATE  %U.LAYERS set minz = :minz, maxz = :maxz, minm = :minm, maxm = :maxm             "
      "                WHERE table_name = :table_name and owner = :owner and spatial_column = "
      ":spatial_column",
      conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // Four extents and three texts that pick the row, matching the two bind loops below.
  sda.nbind_cols = 7;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Warning: Failed to upgrade ZM extent for layer %U.%U for %d \n", r.owner[i],
                     r.table[i], rc);
    db_sda_free(&sda);
    return rc;
  }
  const char *names[4] = {":minz", ":maxz", ":minm", ":maxm"};
  // Binds the addresses of the local arrays, which are read at the execute; they must stay in
  // scope until then. Each value has its own indicator.
  for (int b = 0; rc == 0 && b < 4; b++)
    rc = db_sda_bind_by_name(&sda, names[b], &values[b], 8, SQLT_FLT, &nulls[b], nullptr);
  const SE_WCHAR *texts[3] = {r.table[i], r.owner[i], r.column[i]};
  const char *text_names[3] = {":table_name", ":owner", ":spatial_column"};
  for (int b = 0; rc == 0 && b < 3; b++)
    rc = db_sda_bind_by_name(&sda, text_names[b], const_cast<SE_WCHAR *>(texts[b]),
                             static_cast<sb4>(SES_wstrlen(texts[b]) * 2), SQLT_CHR, nullptr,
                             nullptr);
  if (rc != 0) {
    // A positive status is a host error, whose details are taken from the statement; a negative
    // one is a status of this layer and has none to fetch.
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    SES_print_qelerr(db_conn_log(conn), 0, "DB_instance_upgrade_sqltype_zmextent (%d)\n", rc);
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  // The status is returned as it is, host errors included; S_fill_zm_extents turns those into a
  // general one.
  rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_COMMIT);
  db_sda_free(&sda);
  return rc;
}

// The positions follow the select list in S_fill_zm_extents. Each define gets the start of an
// array and the size of one element, so row i of a batch lands in element i of every array.
int S_define_layers(DB_SDA_DEF *sda, LayerRows *r) {
  int rc = db_sda_define_by_pos(sda, 1, r->owner, sizeof r->owner[0], SQLT_STR, nullptr, nullptr,
                                nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, r->table, sizeof r->table[0], SQLT_STR, nullptr, nullptr,
                              nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 3, r->column, sizeof r->column[0], SQLT_STR, nullptr, nullptr,
                              nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 4, r->layer_id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 5, r->eflags, 4, SQLT_INT, nullptr, nullptr, nullptr);
  return rc;
}

// Every layer once: the extents of binary feature tables from their
// features, of SDO_GEOMETRY layers from their spatial metadata (the status
// of the last of those is the result). A fetch that fails ends the pass
// as the end of the rows does: the layers it did not reach keep NULL
// extents, and the column upgrade goes on.
int S_fill_zm_extents(DB_ConnectionRecord *conn) {
  std::u16string sql = db_wformat(
      "SELECT owner,table_name,spatial_column,layer_id,eflags FROM %U.LAYERS", conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 5;
  // Owned by the unique_ptr, so the block is released on every way out; it must outlive the
  // fetches, which write into it.
  auto rows = std::make_unique<LayerRows>();
  int sdo_status = SE_SUCCESS;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) rc = S_define_layers(&sda, rows.get());
  // An iteration count of 0 runs the query without fetching; the rows come with db_sda_fetch
  // below.
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  while (rc == 0) {
    // rows_processed is a running total, so the size of a batch is the difference. With 600 layers
    // the total goes 250, 500, 600 and n is 250, 250, 100.
    int32_t before = sda.rows_processed;
    rc = db_sda_fetch(&sda, kLayerBatch);
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
      rc = 0;
      break;
    }
    // Worked out before the end of the rows is tested, because the fetch that reports no more data
    // can still have delivered a last, shorter batch.
    int n = sda.rows_processed - before;
    for (int i = 0; i < n; i++) {
      if (rows->eflags[i] & kQelBinary) S_update_binary_extent(conn, *rows, i);
      if (rows->eflags[i] & kSdoGeometry) sdo_status = S_update_sdo_extent(conn, *rows, i);
    }
    // The test for n == 0 also ends the loop when a fetch succeeds but brings nothing, which would
    // otherwise repeat without end.
    if (rc == DB_ORA_NO_DATA || n == 0) {
      rc = 0;
      break;
    }
  }
  db_sda_free(&sda);
  // A failed prepare, define or execute takes precedence; the layers' own status counts only when
  // the query itself ran.
  if (rc == 0) rc = sdo_status;
  // Callers compare with negative statuses, so a positive host error becomes SE_DB_IO_ERROR and a
  // negative one passes unchanged.
  return rc > 0 ? SE_DB_IO_ERROR : rc;
}

// Probes again rather than relying on the flag alone. minz stands for all four columns, which are
// added in one ALTER.
int S_upgrade_zm_extent(DB_ConnectionRecord *conn) {
  int rc = S_probe(conn, "minz", "LAYERS");
  if (rc == SE_TABLE_NOEXIST) return SE_LAYERS_TABLE_NOEXIST;
  // When the column is there nothing is filled, so the extents are computed only in the run that
  // adds the columns.
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  if (rc != SE_ATTR_NOEXIST) return SE_FAILURE;
  rc = db_execute_ddlsql(conn,
                         db_wformat("ALTER TABLE %U.LAYERS ADD (minz FLOAT(64), minm FLOAT(64), "
                                    "maxz FLOAT(64), maxm FLOAT(64))",
                                    conn->schema_owner)
                             .c_str(),
                         1, DB_EXEC_COMMIT);
  // The fill selects and updates the new columns' table, so it starts only after the ALTER has
  // succeeded.
  if (rc != SE_SUCCESS) return rc;
  return S_fill_zm_extents(conn);
}

// Creates a current table from an older one of another name.
int S_migrate_from(DB_ConnectionRecord *conn, const char *table, const char *older,
                   int (*create)(DB_ConnectionRecord *, const SYS_TAB_CONFIG *),
                   const SYS_TAB_CONFIG *config) {
  // Three steps in a fixed order, each run only if the one before succeeded: create, copy, drop.
  // The create function is passed in so that the new table gets the same layout as a fresh one.
  int rc = create(conn, config);
  const SE_WCHAR *o = conn->schema_owner;
  if (rc == SE_SUCCESS)
    rc = db_execute_ddlsql(
        conn, db_wformat("insert into %U.%s select * from %U.%s", o, table, o, older).c_str(), 1,
        DB_EXEC_COMMIT);
  if (rc == SE_SUCCESS)
    rc = db_execute_ddlsql(conn, db_wformat("drop table %U.%s", o, older).c_str(), 1,
                           DB_EXEC_COMMIT);
  return rc;
}

}  // namespace

// ---- Creators ---------------------------------------------------------------

extern "C" int DB_instance_spatial_ref_table_create(DB_ConnectionRecord *conn,
                                                    const SYS_TAB_CONFIG *config) try {
  // Has to succeed before the geometry, layer and raster creators, which declare foreign keys to
  // this table.
  return S_create(conn, kSpatialReferences, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_geocol_table_create(DB_ConnectionRecord *conn,
                                               const SYS_TAB_CONFIG *config) try {
  return S_create(conn, kGeometryColumns, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_layers_table_create(DB_ConnectionRecord *conn,
                                               const SYS_TAB_CONFIG *config) try {
  return S_create(conn, kLayers, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_rascol_table_create(DB_ConnectionRecord *conn,
                                               const SYS_TAB_CONFIG *config) try {
  return S_create(conn, kRasterColumns, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
// Success does not prove that the index on owner and imv_view_name exists, as its failure is only
// logged.
extern "C" int DB_instance_registry_table_create(DB_ConnectionRecord *conn,
                                                 const SYS_TAB_CONFIG *config) try {
  return S_create(conn, kTableRegistry, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_qellocators_table_create(DB_ConnectionRecord *conn,
                                                    const SYS_TAB_CONFIG *config) try {
  return S_create(conn, kLocators, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
extern "C" int DB_instance_metadata_table_create(DB_ConnectionRecord *conn,
                                                 const SYS_TAB_CONFIG *config) try {
  // The columns are null because the width of object_name depends on the configuration; the text
  // is built below and passed on separately.
  static const CatalogueTable kMetadata = {
      "METADATA", nullptr, "CONSTRAINT metadata_pk PRIMARY KEY (record_id) USING INDEX %I",
      "GRANT SELECT ON metadata TO PUBLIC", nullptr};
  // A configuration of format 100 or more gives 160 characters, format 99 or no configuration at
  // all gives 32.
  int width = config && config->format >= 100 ? 160 : 32;
  std::u16string columns = db_wformat(
      "record_id INTEGER NOT NULL, object_name NVARCHAR2(%d) NOT NULL, object_owner NVARCHAR2(32) "
      "NOT NULL, "
      "object_type INTEGER NOT NULL, class_name NVARCHAR2(32) NULL, property NVARCHAR2(32) NULL, "
      "prop_value "
      "NVARCHAR2(255) NULL, description NVARCHAR2(65) NULL, creation_date DATE NOT NULL",
      width);
  return S_create_table(conn, kMetadata, columns, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Creates the pool table if needed, grants access and brings the pool to pool_size. It can be run
// again on an existing table, since that case is accepted and the later steps are repeated.
extern "C" int DB_instance_logfile_pool_tables_create(DB_ConnectionRecord *conn,
                                                      const SYS_TAB_CONFIG *config,
                                                      int32_t pool_size) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR table[80];
  db_make_logfile_pool_table_name(conn, table);
  // Without a configuration of format 100 or more a single blank stands for both clauses, so the
  // statement keeps its form and the database defaults apply.
  bool configured = config && config->format >= 100;
  std::u16string sql = db_wformat(
      "CREATE TABLE %U (table_id INTEGER NOT NULL, qel_id INTEGER NULL, CONSTRAINT logfile_pool_pk "
      "PRIMARY KEY "
      "(table_id) USING INDEX %U) %U",
      table, configured ? config->clause[SYS_TAB_B_INDEX_ROWID] : u" ",
      configured ? config->clause[SYS_TAB_B_STORAGE] : u" ");
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
  // A table that already exists is not a failure here; other errors end the work before the grant.
  if (rc != SE_SUCCESS && rc != SE_OBJECT_EXISTS) return rc;
  // Removes the error that an existing table has left on the connection, so the grant starts
  // clean.
  DB_instance_clear_xerr(conn);
  rc = db_execute_ddlsql(conn, db_wformat("GRANT SELECT ON %U TO PUBLIC", table).c_str(), 1,
                         DB_EXEC_COMMIT);
  if (rc != SE_SUCCESS) return rc;
  rc = db_connection_serve(DB_CONNECTION_LOGFILE_POOL_UPDATE, conn, pool_size);
  // A missing table reported by the pool update counts as success at this point.
  return rc == SE_TABLE_NOEXIST ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Probes and upgrades --------------------------------------------------------

extern "C" int DB_instance_layers_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  // Starts from zero, so that the final test sees only what this probe has found and no bits left
  // from another table.
  conn->system_table_upgrade_flags = 0;
  // A table without layer_mask is too old for the repairs below; SE_ATTR_NOEXIST goes back to the
  // caller as it is.
  int rc = S_probe(conn, "layer_mask", "LAYERS");
  if (rc == SE_TABLE_NOEXIST) return SE_LAYERS_TABLE_NOEXIST;
  if (rc != SE_SUCCESS) return rc == SE_ATTR_NOEXIST ? rc : SE_FAILURE;
  if (S_probe(conn, "base_layer_id", "LAYERS") == SE_ATTR_NOEXIST) {
    // Repaired on the spot and not flagged. The default of 0 is needed because a NOT NULL column
    // cannot be added to a table with rows otherwise. The probe goes on whatever the outcome.
    S_run_quiet(conn,
                db_wformat("ALTER TABLE %U.LAYERS ADD (base_layer_id INTEGER DEFAULT 0 NOT NULL)",
                           conn->schema_owner));
    DB_instance_clear_xerr(conn);
  }
  // Only noted here, because filling the extents goes through every layer;
  // DB_instance_layers_upgrade_columns does that work.
  rc = S_probe(conn, "minz", "LAYERS");
  if (rc == SE_ATTR_NOEXIST)
    conn->system_table_upgrade_flags |= kLayerZmMissing;
  else if (rc != SE_SUCCESS)
    return SE_FAILURE;
  rc = S_probe(conn, "secondary_srid", "LAYERS");
  if (rc == SE_ATTR_NOEXIST) {
    conn->system_table_upgrade_flags |= kLayerSecondarySridMissing;
    return SE_LAYERS_UPGRADE_NEEDED;
  }
  if (rc != SE_SUCCESS) return SE_FAILURE;
  // Reached when secondary_srid is present, so a bit set here can only be the one for the extents.
  // With both missing the flags are 3 and the function has already returned above.
  return conn->system_table_upgrade_flags ? SE_LAYERS_UPGRADE_NEEDED : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Works off the bits left by DB_instance_layers_table_exists; with no bits set it returns success
// without touching the table.
extern "C" int DB_instance_layers_upgrade_columns(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (conn->system_table_upgrade_flags & kLayerZmMissing) {
    int rc = S_upgrade_zm_extent(conn);
    if (rc != SE_SUCCESS) return rc;
    // Cleared only after the step has succeeded, so after a failure a repeated call takes up that
    // step again and skips the finished one.
    conn->system_table_upgrade_flags &= ~kLayerZmMissing;
  }
  if (conn->system_table_upgrade_flags & kLayerSecondarySridMissing) {
    // One ALTER adds the column and its foreign key together. The column allows NULL, so existing
    // rows need no value.
    int rc = db_execute_ddlsql(
        conn,
        db_wformat(
            " ALTER TABLE %U.LAYERS  ADD (secondary_srid INTEGER NULL, CONSTRAINT layers_sfk "
            "FOREIGN KEY (secondary_srid) REFERENCES spatial_references (srid))",
            conn->schema_owner)
            .c_str(),
        1, DB_EXEC_COMMIT);
    // The general missing-table status is turned into the one for LAYERS, as the probe does.
    if (rc == SE_TABLE_NOEXIST) return SE_LAYERS_TABLE_NOEXIST;
    if (rc != SE_SUCCESS) return rc;
    conn->system_table_upgrade_flags &= ~kLayerSecondarySridMissing;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_spatial_ref_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  // Pairs each column with the bit its absence sets. xycluster_tol stands for all three tolerance
  // columns, which the upgrade adds together.
  const struct {
    const char *column;
    int32_t bit;
  } probes[] = {{"description", kSrefDescriptionMissing},
                {"object_flags", kSrefObjectFlagsMissing},
                {"xycluster_tol", kSrefClusterTolMissing}};
  int rc = SE_SUCCESS;
  for (const auto &p : probes) {
    rc = S_probe(conn, p.column, "spatial_references");
    // A missing column does not stop the loop, so one pass collects the bits for all the columns;
    // any other failure, such as a missing table, ends it at once.
    if (rc == SE_ATTR_NOEXIST)
      conn->system_table_upgrade_flags |= p.bit;
    else if (rc != SE_SUCCESS)
      return rc;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Builds a single ALTER from the flags. Each piece ends in a comma, and the last comma becomes the
// closing bracket. With only the bit 4 set the text is ALTER TABLE spatial_references ADD
// (object_flags INTEGER DEFAULT 0 NOT NULL).
extern "C" int DB_instance_spatial_ref_table_upgrade(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  std::u16string sql = u"ALTER TABLE spatial_references ADD (";
  int32_t flags = conn->system_table_upgrade_flags;
  if (flags & kSrefDescriptionMissing) sql += u"description VARCHAR2(64) NULL,";
  if (flags & kSrefObjectFlagsMissing) sql += u"object_flags INTEGER DEFAULT 0 NOT NULL,";
  if (flags & kSrefClusterTolMissing)
    sql +=
        u"xycluster_tol FLOAT(64) NULL, zcluster_tol FLOAT(64) NULL, mcluster_tol FLOAT(64) NULL,";
  // Without any bit the text still ends in the opening bracket, so this test also keeps an empty
  // ALTER from being run.
  if (sql.back() == u',') {
    sql.back() = u')';
    // The outcome of the ALTER does not reach the caller; only a new probe shows whether the
    // columns are there.
    S_run_quiet(conn, sql);
    DB_instance_clear_xerr(conn);
  }
  // Clears the whole field, not just the bits used here, so pending LAYERS bits must have been
  // dealt with before.
  conn->system_table_upgrade_flags = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The table's first column tells its layout: the current one opens with
// f_table_catalog, the older one (without catalogue and schema columns)
// does not and answers -53, which the table-schema upgrade moves aside.
extern "C" int DB_instance_geocol_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[80];
  db_make_geocol_table_name(conn, table);
  int rc = db_table_exists(conn, "f_table_catalog", table);
  return rc == SE_ATTR_NOEXIST ? SE_INVALID_COLUMN_TYPE : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_metadata_table_exists(DB_ConnectionRecord *conn,
                                                 const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_probe(conn, "*", "metadata");
  // Every answer but a missing table is final, success included; the older table is looked for
  // only when there is no current one.
  if (rc != SE_TABLE_NOEXIST) return rc;
  // The older table is recognised by its column value, where the current layout has prop_value.
  // The copy goes by position, so the different name does not matter.
  rc = S_probe(conn, "value", "qelmetadata");
  // With neither table present this returns SE_TABLE_NOEXIST, which tells the caller that the
  // table has still to be created.
  if (rc != SE_SUCCESS) return rc;
  return S_migrate_from(conn, "metadata", "qelmetadata", DB_instance_metadata_table_create, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_qellocators_table_exists(DB_ConnectionRecord *conn,
                                                    const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  // Asks for the column type, so a locators table without it answers SE_ATTR_NOEXIST and is not
  // migrated.
  int rc = S_probe(conn, "type", "locators");
  if (rc != SE_TABLE_NOEXIST) return rc;
  rc = S_probe(conn, "*", "qellocators");
  if (rc != SE_SUCCESS) return rc;
  // The result is that of the last step run, so success means the rows were copied and the older
  // table is gone.
  return S_migrate_from(conn, "locators", "qellocators", DB_instance_qellocators_table_create,
                        config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_rascol_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_probe(conn, "srid", "raster_columns");
  // Only a missing srid column is repaired. Success and a missing table both go straight back to
  // the caller.
  if (rc != SE_ATTR_NOEXIST) return rc;
  // The column allows NULL, as existing rows have no srid to give. The probe then answers with the
  // status of this ALTER, so success means the layout is current.
  return S_run_quiet(
      conn,
      db_wformat(
          "ALTER TABLE %U.raster_columns ADD (srid INTEGER NULL, CONSTRAINT rascol_fk FOREIGN "
          "KEY (srid) REFERENCES spatial_references (srid))",
          conn->schema_owner));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_registry_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_probe(conn, "imv_view_name", "table_registry");
  // The same pattern as for the raster columns: only the missing column is repaired, and the
  // ALTER's status becomes the answer.
  if (rc != SE_ATTR_NOEXIST) return rc;
  return S_run_quiet(
      conn, db_wformat("ALTER TABLE %U.table_registry ADD (imv_view_name VARCHAR2(32) NULL)",
                       conn->schema_owner));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// More than a probe: when the table exists, the pool is also updated to pool_size and the status
// of that update is the answer.
extern "C" int DB_instance_logfile_pool_tables_exist(DB_ConnectionRecord *conn,
                                                     int32_t pool_size) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[80];
  db_make_logfile_pool_table_name(conn, table);
  int rc = db_table_exists(conn, "*", table);
  return rc == SE_SUCCESS ? db_connection_serve(DB_CONNECTION_LOGFILE_POOL_UPDATE, conn, pool_size)
                          : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_has_dbs_tables(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  // One table, process_information, stands for the whole set; the others are not looked at.
  return S_probe(conn, "*", "process_information");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Answers success without using the connection, so a null one is accepted here, unlike in the
// other probes.
extern "C" int DB_instance_csys_table_exists(DB_ConnectionRecord *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
// Creates nothing, in keeping with the probe above that reports the table as present.
extern "C" int DB_instance_csys_table_create(DB_ConnectionRecord *, const SYS_TAB_CONFIG *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
// Does no work; the columns of an older LAYERS table are added by
// DB_instance_layers_upgrade_columns.
extern "C" int DB_instance_layers_table_upgrade(DB_ConnectionRecord *, const SYS_TAB_CONFIG *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
// Does no work; the srid column of an older raster table is added by its probe,
// DB_instance_rascol_table_exists.
extern "C" int DB_instance_raster_tables_upgrade(void) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
// Does no work; the foreign key rascol_fk comes with the creator or with the repair in the probe.
extern "C" int DB_instance_rascol_constraint_upgrade(void) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Takes the name as narrow text, printed with %s; wide text goes to S_print_setup_errW.
extern "C" void S_print_setup_err(const char *name, SE_ERRLOG errlog) try {
  SES_print_qelerr(errlog, 0,
                   "\nError locating Korvex system tables and stored procedures (%s).\nUpgrade the "
                   "repository using "
                   "Telmar before starting yorbak.\n\n",
                   name);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The wide counterpart: SE_WCHAR text needs %U, because %s would stop at the first zero byte. The
// two messages are otherwise the same and should be changed together.
extern "C" void S_print_setup_errW(const SE_WCHAR *name, SE_ERRLOG errlog) try {
  SES_print_qelerr(errlog, 0,
                   "\nError locating Korvex system tables and stored procedures (%U).\nUpgrade the "
                   "repository using "
                   "Telmar before starting yorbak.\n\n",
                   name);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
