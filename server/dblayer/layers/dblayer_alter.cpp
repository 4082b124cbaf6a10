// The columns and objects a layer adds to an existing user table: its
// spatial column (INTEGER feature ids for the feature-table kinds, an
// ST_GEOMETRY or SDO_GEOMETRY column for the spatial types) in the business
// table and a versioned table's adds table, with the row-id column, the
// spatial-type metadata and index, the cascade trigger and A<n>_IX1; the
// annotation columns (SE_ANNO_CAD_DATA and SE_ANNO_TEXT of an SDO_GEOMETRY
// layer's business table, anno_text of a feature table); and the SDO index
// an SDO_GEOMETRY layer gets back when it leaves load-only mode.
// Not here: the cascade trigger's text (dblayer_triggers), the indexes and
// the mode switches (dblayer_indexes).
//
// Invariants:
//   1. Names reach SQL only as db_quote_identifier gives them.
//   2. An annotation column that exists already is success.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "layers_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {
constexpr int32_t kSpatialTypeKinds = 0xc800000;
constexpr int32_t kLoadOnly = 0x100000;
constexpr int32_t kMaskGeodetic = 0x2;
constexpr int32_t kMaskMetadataKept = 0x40;
constexpr int32_t kSystemMadeMetadata = 0x20000;
constexpr int32_t kStGeomLobStorage = 27;
constexpr const SE_WCHAR *kCascadeTrigger = u"SPCOL_DEL_CASCADE";

// One column added without statement logging: 0 also when it exists; -37;
// -51.
int S_add_column(DB_ConnectionRecord *conn, const std::u16string &table, const char *definition) {
  int ora = db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U%s", table.c_str(), definition).c_str(), 0, DB_EXEC_PLAIN);
  if (ora == SE_SUCCESS || ora == DB_ORA_COLUMN_EXISTS) return SE_SUCCESS;
  return ora == DB_ORA_NO_TABLE ? SE_TABLE_NOEXIST : SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_layer_add_anno_column(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  std::u16string table;
  bool sdo = (layer->eflags & DB_STORAGE_SDO_GEOMETRY) != 0;
  if (!(sdo ? db_layer_quoted_name(layer->owner, layer->table_name, &table)
            : db_layer_quoted_name(layer->owner, db_wformat("F%d", layer_id).c_str(), &table)))
    return SE_INVALID_PARAM_VALUE;
  if (!sdo) return S_add_column(conn, table, " ADD anno_text NVARCHAR2(256) NULL");
  S_add_column(conn, table, " ADD SE_ANNO_CAD_DATA BLOB NULL");  // result not used
  return S_add_column(conn, table, " ADD SE_ANNO_TEXT NVARCHAR2(256) NULL");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_delete_anno_column(void) { return SE_NOT_SUPPORTED; }

extern "C" int db_enable_mdsys_spatial_type_index(DB_ConnectionRecord *conn,
                                                  const SE_LayerRecord *layer,
                                                  const SE_Registration *reg,
                                                  DBTUNE_KEYWORD_INFO *kw, int32_t build,
                                                  int32_t release) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  DB_SdoGeomMetadataRecord md;
  int rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                               layer->spatial_column, release, &md);
  if (rc == SE_NO_SDO_METADATA) {
    SE_LayerRecord copy = *layer;
    rc = db_sqltype_get_sdo_metadata(conn, &copy, kw, 1, &md);
    if (rc == SE_SUCCESS) rc = db_sqltype_insert_sdo_geom_metadata(conn, &md, release);
  }
  if (rc != SE_SUCCESS) return rc;
  rc = DB_layer_disable_attr_indices(conn, layer->layer_id);
  if (rc != SE_SUCCESS && rc != SE_INDEX_NOEXIST) return rc;
  if (!build) return SE_SUCCESS;
  if (!kw && (rc = db_read_layer_config(conn, nullptr, u"", &kw)) != SE_SUCCESS) return rc;
  DB_SDO_LAYER_CONFIG sdo;
  if ((rc = db_get_sdo_layer_config(kw, &sdo)) != SE_SUCCESS ||
      (rc = db_sqltype_create_index(conn, layer, &sdo)) != SE_SUCCESS)
    return rc;
  if (!reg || !(reg->object_flags & DB_REG_MULTIVERSION)) return SE_SUCCESS;
  // The adds table and its index by their names in the layer owner's (the
  // connection's) schema: each is spliced as one identifier.
  return db_sqltype_create_index_by_param(
      conn, db_wformat("A%d", reg->registration_id).c_str(),
      db_layer_adds_index_name(layer->layer_id).c_str(), layer->spatial_column,
      db_sqltype_index_parameters(&sdo).c_str(), reg->config_keyword);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Making a layer's spatial column in an existing table ---------------------------

namespace {

constexpr int32_t kSdoElemInfoStorage = 64;
constexpr int32_t kSdoOrdinatesStorage = 65;

// The names one alteration uses, quoted; adds empty unless versioned.
struct AlterNames {
  std::u16string business, adds, column, rowid;
};

// The count of non-NULL values of the column the layer will use: 0 when
// the column is not there. 0, -21 (busy), -51.
int S_count_values(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, const AlterNames &n,
                   int32_t *count) {
  const std::u16string &col =
      (layer->eflags & kSpatialTypeKinds) && !n.rowid.empty() ? n.rowid : n.column;
  std::u16string sql =
      n.adds.empty()
          ? db_wformat("SELECT COUNT(*) FROM %U t WHERE t.%U IS NOT NULL", n.business.c_str(),
                       n.column.c_str())
          : db_wformat(
                "SELECT COUNT(*) FROM (SELECT t.%U FROM %U t WHERE t.%U IS NOT NULL UNION "
                "SELECT tt.%U FROM %U tt WHERE tt.%U IS NOT NULL)",
                col.c_str(), n.adds.c_str(), col.c_str(), col.c_str(), n.business.c_str(),
                col.c_str());
  *count = 0;
  int rc = db_execute_select_int(conn, sql.c_str(), count);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  if (conn->xerr.dbms_error == DB_ORA_INVALID_IDENTIFIER) {
    DB_instance_clear_xerr(conn);
    *count = 0;
    return SE_SUCCESS;
  }
  db_transaction_commit(conn);
  return conn->xerr.dbms_error == DB_ORA_RESOURCE_BUSY ? SE_TABLE_BUSY : SE_DB_IO_ERROR;
}

// ALTER TABLE ... ADD of one column in DDL mode without logging: 0 also
// when it exists; -25 when the table cannot be seen; -51 with the Oracle
// error recorded.
int S_add_spatial_column(DB_ConnectionRecord *conn, const std::u16string &table,
                         const std::u16string &definition) {
  int ora = db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U ADD %U", table.c_str(), definition.c_str()).c_str(), 0,
      DB_EXEC_RESET);
  if (ora == SE_SUCCESS || ora == DB_ORA_COLUMN_EXISTS) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "DB_alter_spatial_table() Error executing SQL (%d).\n",
                   ora);
  if (ora == DB_ORA_NO_TABLE) return SE_NO_PERMISSIONS;
  if (ora > 0) conn->xerr.dbms_error = ora;
  conn->xerr.status = SE_DB_IO_ERROR;
  return SE_DB_IO_ERROR;
}

// The spatial-type column of the business table (DDL mode, no statement
// logging): 0 also when it exists. A storage clause the server refuses
// (ORA-01735) is -51 with its own message; any other failure the extended
// error's status with the Oracle error.
int S_add_type_column(DB_ConnectionRecord *conn, const std::u16string &table,
                      const std::u16string &definition) {
  int ora = db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U ADD %U", table.c_str(), definition.c_str()).c_str(), 0,
      DB_EXEC_RESET);
  if (ora == SE_SUCCESS || ora == DB_ORA_COLUMN_EXISTS) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "S_enable_spatial_type_column::Error adding column(%d)",
                   ora);
  if (ora == DB_ORA_INVALID_ALTER_OPTION) {
    conn->xerr.status = SE_DB_IO_ERROR;
    conn->xerr.dbms_error = ora;
    db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, u"Invalid STORAGE option or clause.");
    return SE_DB_IO_ERROR;
  }
  if (ora > 0) conn->xerr.dbms_error = ora;
  if (conn->xerr.status == SE_SUCCESS) conn->xerr.status = ora < 0 ? ora : SE_DB_IO_ERROR;
  return conn->xerr.status;
}

// The same column of a versioned table's adds table (plain mode): 0 also
// when it exists, else the Oracle error number (logged).
int S_add_adds_type_column(DB_ConnectionRecord *conn, const std::u16string &table,
                           const std::u16string &definition) {
  int ora = db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U ADD %U", table.c_str(), definition.c_str()).c_str(), 0,
      DB_EXEC_PLAIN);
  if (ora == SE_SUCCESS || ora == DB_ORA_COLUMN_EXISTS) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "S_alter_spatial_column::Error adding %s adds column (%d)\n",
                   "MDSYS.SDO_GEOMETRY", ora);
  return ora;
}

// The spatial-type column's definition from the keyword's storage clauses.
std::u16string S_spatial_type_definition(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                         const std::u16string &column,
                                         const DBTUNE_KEYWORD_INFO *kw) {
  if (layer->eflags & DB_STORAGE_SDO_GEOMETRY)
    return u"(" + column + u" MDSYS.SDO_GEOMETRY NULL)" +
           (db_layer_keyword_clause(kw, kSdoElemInfoStorage).empty()
                ? u""
                : u" VARRAY " + column + u".SDO_ELEM_INFO" +
                      db_layer_keyword_clause(kw, kSdoElemInfoStorage)) +
           (db_layer_keyword_clause(kw, kSdoOrdinatesStorage).empty()
                ? u""
                : u" VARRAY " + column + u".SDO_ORDINATES" +
                      db_layer_keyword_clause(kw, kSdoOrdinatesStorage));
  std::u16string type_owner;
  db_layer_quoted_name(nullptr, db_st_type_owner(conn), &type_owner);
  const SE_WCHAR *lob = kw ? db_get_dbtune_str_param(kw, kStGeomLobStorage)
                           : u" STORE AS (CHUNK 8K CACHE ENABLE STORAGE IN ROW PCTVERSION 1)";
  return u"(" + column + u" " + type_owner + u".ST_GEOMETRY NULL) LOB (" + column + u".points) " +
         lob;
}

// A registration record handed over unfilled (no "ReG" marker) filled from
// the registry by the business table's name: the host's lookup when it
// has one, else TABLE_REGISTRY. The flags and row-id column the record
// carries already (the caller's, or this alteration's) are kept on top of
// the row's. A table not registered leaves the record as it came; any
// other failure of the lookup is returned.
int S_fill_registration(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                        SE_Registration *reg) {
  if (memcmp(reg->marker, "ReG", 4) == 0) return SE_SUCCESS;
  SE_Registration found;
  int rc = db_layer_registration(conn, db_wformat("%U.%U", layer->owner, layer->table_name).c_str(),
                                 &found);
  if (rc == SE_REGISTRATION_NOEXIST) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  found.object_flags |= reg->object_flags;
  if ((reg->object_flags & DB_REG_HAS_ROWID) && reg->rowid_column[0])
    db_wcopy(found.rowid_column, DB_COLUMN_NAME_UNITS, reg->rowid_column);
  *reg = found;
  return SE_SUCCESS;
}

// The registration's row-id column: OBJECTID made and registered when it
// has none.
int S_rowid_step(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, SE_Registration *reg) {
  if (!reg) return SE_SUCCESS;
  int rc = S_fill_registration(conn, layer, reg);
  if (rc != SE_SUCCESS) return rc;
  if (layer->eflags & DB_STORAGE_SDO_GEOMETRY) reg->object_flags |= kSystemMadeMetadata;
  if (reg->object_flags & DB_REG_HAS_ROWID) return SE_SUCCESS;
  if (!reg->owner[0]) db_wcopy(reg->owner, DB_OWNER_NAME_UNITS, layer->owner);
  if (!reg->table_name[0]) db_wcopy(reg->table_name, DB_TABLE_NAME_UNITS, layer->table_name);
  db_wcopy(reg->rowid_column, DB_COLUMN_NAME_UNITS, u"OBJECTID");
  reg->object_flags |= DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM;
  return DB_registered_table_add_rowid_column(conn, reg);
}

// ---- The existing column, the one-column table, the annotation columns ----

constexpr uint16_t kOracleNumber = 2, kOracleInteger = 3, kLongRaw = 24;
constexpr int32_t kNoAnnoColumns = 0x20;
constexpr int32_t kAnnoText = 0x200000, kAnnoCad = 0x400000;
constexpr int32_t kAnnoCadLobStorage = 63;

// What a table holds of a column: whether it is there, its Oracle type,
// whether that is a native spatial type, and how many columns the table has.
struct ColumnFacts {
  bool exists = false;
  bool spatial_type = false;
  uint16_t type = 0;
  int32_t columns = 0;
};

int S_column_facts(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                   const SE_WCHAR *column, ColumnFacts *out) {
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  int rc = db_oci_describe_all_columns(conn, owner, table, &cols, &count, &is_view, &object_id);
  if (rc != SE_SUCCESS) return rc;
  *out = ColumnFacts{};
  out->columns = count;
  for (int32_t i = 0; i < count && !out->exists; i++) {
    if (SES_wstrcasecmp(cols[i].name, column) != 0) continue;
    out->exists = true;
    out->type = cols[i].data_type;
    out->spatial_type = db_is_dbmstype_Spatial_type(conn, &cols[i]) != 0;
  }
  free(cols);
  return SE_SUCCESS;
}

// An Oracle error number of a DDL statement as a host status.
int S_ddl_status(int ora) { return ora > 0 ? SE_DB_IO_ERROR : ora; }

// "ALTER TABLE <from> RENAME TO <to>" (from quoted whole, to one quoted
// name), DDL mode without logging: 0 or the Oracle error number.
int S_rename_table(DB_ConnectionRecord *conn, const std::u16string &from, const SE_WCHAR *to) {
  std::u16string name;
  if (!db_layer_quoted_name(nullptr, to, &name)) return SE_INVALID_PARAM_VALUE;
  return db_execute_ddlsql(
      conn, db_wformat("ALTER TABLE %U RENAME TO %U", from.c_str(), name.c_str()).c_str(), 0,
      DB_EXEC_RESET);
}

// The table put aside by a replacement given back its name, the new
// table (when made) dropped first; the failure being answered stays in
// the extended error.
void S_put_back(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, const SE_WCHAR *table,
                const std::u16string &aside, bool made) {
  DB_ExtendedErrorRecord kept = conn->xerr;
  if (!made || DB_table_drop(conn, table) == SE_SUCCESS) {
    std::u16string quoted;
    if (db_layer_quoted_name(layer->owner, aside.c_str(), &quoted))
      S_rename_table(conn, quoted, layer->table_name);
  }
  conn->xerr = kept;
}

// A column of the adds table replaced by the spatial-type column of the
// same name: the old column renamed aside, the new one added, then the old
// one dropped; a refused add gives the old column back its name. 0 or the
// Oracle error number.
int S_replace_adds_column(DB_ConnectionRecord *conn, const AlterNames &n,
                          const SE_LayerRecord *layer, const SE_Registration *reg,
                          const std::u16string &definition) {
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_adds_table_name(reg->registration_id, layer->owner, adds);
  const std::u16string aside = db_wformat("QEL_REPLACED_%d", layer->layer_id);
  int ora = db_table_alter_rename_column(conn, adds, layer->spatial_column, aside.c_str());
  if (ora == SE_SUCCESS) {
    ora = S_add_adds_type_column(conn, n.adds, definition);
    if (ora != SE_SUCCESS) {
      db_table_alter_rename_column(conn, adds, aside.c_str(), layer->spatial_column);
      return ora;
    }
    std::u16string column;
    db_layer_quoted_name(nullptr, aside.c_str(), &column);
    ora = db_execute_ddlsql(
        conn, db_wformat("ALTER TABLE %U DROP COLUMN %U", n.adds.c_str(), column.c_str()).c_str(),
        0, DB_EXEC_PLAIN);
  }
  if (ora != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_alter_spatial_column::Error dropping adds column (%d)\n", ora);
  return ora;
}

// A business table whose only column is to become the spatial-type column
// is made again with that column alone (its values were feature ids or
// nothing, which a spatial type cannot hold) and the row-id column
// OBJECTID when the registration names none; a versioned table's adds
// table gets the column made again. The old table is put aside under
// another name, not dropped, until the new one stands with its row-id
// column: a step the server refuses gives the table back as it was, with
// its rows. -220 without a registration; -114 for a column that is no
// number; the rename's, create's, row-id column's or drop's status; the
// adds table's Oracle error number.
int S_replace_one_column_table(DB_ConnectionRecord *conn, const AlterNames &n,
                               const SE_LayerRecord *layer, SE_Registration *reg, uint16_t type,
                               const std::u16string &definition) {
  if (!reg || (reg->registration_id == 0 && !reg->table_name[0])) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_alter_spatial_column:: Business table is not registed \n");
    return SE_REGISTRATION_NOEXIST;
  }
  if (type != kOracleNumber && type != kOracleInteger) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_alter_spatial_column:: spatial column not INTEGER type. \n");
    return SE_INVALID_STORAGE_TYPE;
  }
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0}, old[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, layer->owner, layer->table_name, table);
  const std::u16string aside = db_wformat("QEL_REPLACED_%d", layer->layer_id);
  DB_table_make_name(nullptr, layer->owner, aside.c_str(), old);
  int ora = S_rename_table(conn, n.business, aside.c_str());
  if (ora != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_enable_spatial_type_column:: Attempted to drop table and re-create(%d)\n",
                     ora);
    return S_ddl_status(ora);
  }
  ora = db_execute_ddlsql(
      conn, db_wformat("CREATE TABLE %U %U", n.business.c_str(), definition.c_str()).c_str(), 0,
      DB_EXEC_RESET);
  if (ora != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_recreate_spatial_type_table::Error creating table(%d).\n", ora);
    S_put_back(conn, layer, table, aside, false);
    return S_ddl_status(ora);
  }
  // The new table's row id: OBJECTID, unless the registration names one.
  SE_Registration before = *reg;
  reg->object_flags |= kSystemMadeMetadata;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {0};
  if (!n.adds.empty()) db_make_adds_table_name(reg->registration_id, layer->owner, adds);
  int rc = db_sqltype_add_objectid_column(conn, nullptr, table, adds, reg);
  if (rc == SE_SUCCESS && (rc = DB_table_drop(conn, old)) != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_enable_spatial_type_column:: Attempted to drop table and re-create(%d)\n",
                     rc);
  if (rc != SE_SUCCESS) {
    *reg = before;
    S_put_back(conn, layer, table, aside, true);
    return rc;
  }
  db_cache_spatial_free_orphans_by_id(conn, layer->layer_id);
  // The multiversion view reads the re-made table: make it again.
  if ((reg->object_flags & DB_REG_MULTIVERSION) && reg->imv_view_name[0]) {
    DB_registered_table_delete_imv_view(conn, reg);
    if ((rc = DB_registered_table_create_imv_view(conn, reg)) != SE_SUCCESS) return rc;
  }
  return n.adds.empty() ? SE_SUCCESS : S_replace_adds_column(conn, n, layer, reg, definition);
}

// One ALTER TABLE in plain mode; its Oracle error number or 0.
int S_alter(DB_ConnectionRecord *conn, const std::u16string &table, const std::u16string &rest) {
  return db_execute_ddlsql(conn, (u"ALTER TABLE " + table + u" " + rest).c_str(), 0, DB_EXEC_PLAIN);
}

// The SDO annotation columns of one table (owner and name as stored, and
// quoted): SE_ANNO_CAD_DATA as a BLOB (a LONG RAW one made again), and
// SE_ANNO_TEXT when the layer has annotation; a column there already is
// success. 0 or the Oracle error number.
int S_anno_columns(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *name,
                   const std::u16string &table, const SE_LayerRecord *layer,
                   const DBTUNE_KEYWORD_INFO *kw) {
  std::u16string clause = db_layer_keyword_clause(kw, kAnnoCadLobStorage);
  std::u16string cad =
      u"ADD SE_ANNO_CAD_DATA BLOB" + (clause.empty() ? u"" : u" LOB (SE_ANNO_CAD_DATA)" + clause);
  int ora = S_alter(conn, table, cad);
  ColumnFacts f;
  if (ora == DB_ORA_COLUMN_EXISTS &&
      S_column_facts(conn, owner, name, u"SE_ANNO_CAD_DATA", &f) == 0 && f.type == kLongRaw) {
    if ((ora = S_alter(conn, table, u"DROP COLUMN SE_ANNO_CAD_DATA")) != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "S_alter_spatial_column::Error dropping adds column (%d)\n", ora);
      return ora;
    }
    ora = S_alter(conn, table, cad);
  }
  if (ora == SE_SUCCESS || ora == DB_ORA_COLUMN_EXISTS)
    ora = (layer->eflags & kAnnoText) ? S_alter(conn, table, u"ADD SE_ANNO_TEXT NVARCHAR2(256)")
                                      : SE_SUCCESS;
  if (ora == SE_SUCCESS || ora == DB_ORA_COLUMN_EXISTS) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "S_alter_spatial_column::Error adding %s column (%d)\n",
                   "SE_ANNO", ora);
  return ora;
}

// The annotation columns of an SDO layer that carries annotation or CAD
// data, on the business table and a versioned table's adds table.
int S_sdo_anno_columns(DB_ConnectionRecord *conn, const AlterNames &n, const SE_LayerRecord *layer,
                       const SE_Registration *reg, const DBTUNE_KEYWORD_INFO *kw) {
  if (!(layer->eflags & DB_STORAGE_SDO_GEOMETRY) || (layer->eflags & kNoAnnoColumns) ||
      !(layer->eflags & (kAnnoText | kAnnoCad)))
    return SE_SUCCESS;
  int rc = S_anno_columns(conn, layer->owner, layer->table_name, n.business, layer, kw);
  if (rc != SE_SUCCESS || n.adds.empty()) return rc;
  return S_anno_columns(conn, layer->owner, db_wformat("A%d", reg->registration_id).c_str(), n.adds,
                        layer, kw);
}

// The ST spatial index of a column that has none: grid sizes computed from
// the values when the layer has none and the table holds some.
int S_st_spatial_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                       const DBTUNE_KEYWORD_INFO *kw, int32_t count) {
  if (layer->gsize1 == 0.0 && count > 0) {
    int rc =
        DB_layer_calculate_grid_sizes(conn, layer, &layer->gsize1, &layer->gsize2, &layer->gsize3);
    if (rc != SE_SUCCESS && rc != SE_NO_SHAPES) return rc;
  }
  int indexed = db_stgeom_has_index(conn, layer);
  if (indexed < 0) return indexed;
  return indexed ? SE_SUCCESS : db_stgeom_create_index(conn, layer, 0, kw);
}

// The SDO metadata row of the layer (made from the layer and its keyword
// when there is none), then its SDO index: only for a table (no view)
// whose registration says the system made its metadata, and only when the
// connecting user owns the layer or the repository, who may index it.
int S_sdo_metadata_and_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                             const SE_Registration *reg, DBTUNE_KEYWORD_INFO *kw) {
  DB_SdoGeomMetadataRecord md;
  int rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                               layer->spatial_column, conn->dbms_release, &md);
  if (rc == SE_NO_SDO_METADATA) {
    SE_LayerRecord copy = *layer;
    rc = db_sqltype_get_sdo_metadata(conn, &copy, kw, 1, &md);
    if (rc == SE_SUCCESS) rc = db_sqltype_insert_sdo_geom_metadata(conn, &md, conn->dbms_release);
  }
  if (rc != SE_SUCCESS) return rc;
  if ((layer->eflags & DB_LAYER_IS_VIEW) || !reg || !(reg->object_flags & kSystemMadeMetadata))
    return SE_SUCCESS;
  if (SES_wstrcasecmp(conn->user_name, layer->owner) != 0 &&
      SES_wstrcasecmp(conn->user_name, conn->schema_owner) != 0)
    return SE_SUCCESS;
  if (!kw && (rc = db_read_layer_config(conn, nullptr, u"", &kw)) != SE_SUCCESS) return rc;
  DB_SDO_LAYER_CONFIG sdo;
  if ((rc = db_get_sdo_layer_config(kw, &sdo)) != SE_SUCCESS) return rc;
  return db_sqltype_create_index(conn, layer, &sdo);
}

// The spatial-type column with its metadata, row-id column and index.
int S_enable_spatial_type_column(DB_ConnectionRecord *conn, const AlterNames &n,
                                 SE_LayerRecord *layer, SE_Registration *reg, int32_t count) {
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_layer_read_keyword(conn, layer->table_name, layer->layer_config, nullptr,
                                 "S_enable_spatial_type_column", &kw);
  if (rc != SE_SUCCESS) return rc;
  if (db_is_object_view(conn, layer->owner, layer->table_name)) {
    layer->eflags |= DB_LAYER_IS_VIEW;
    if (reg) reg->object_flags |= DB_REG_IS_VIEW;
    return SE_SUCCESS;
  }
  std::u16string definition = S_spatial_type_definition(conn, layer, n.column, kw);
  ColumnFacts existing;
  if ((rc = S_column_facts(conn, layer->owner, layer->table_name, layer->spatial_column,
                           &existing)) != SE_SUCCESS)
    return rc;
  // A column of another type in a table of more columns is left as it is.
  bool replaced = existing.exists && !existing.spatial_type && existing.columns == 1;
  if (replaced && (rc = S_replace_one_column_table(conn, n, layer, reg, existing.type,
                                                   definition)) != SE_SUCCESS)
    return rc;
  if (!replaced && (rc = S_add_type_column(conn, n.business, definition)) != SE_SUCCESS) return rc;
  if (!replaced && !n.adds.empty() &&
      (rc = S_add_adds_type_column(conn, n.adds, definition)) != SE_SUCCESS)
    return rc;
  if ((rc = S_sdo_anno_columns(conn, n, layer, reg, kw)) != SE_SUCCESS) return rc;
  if ((layer->eflags & DB_STORAGE_ST_GEOMETRY) &&
      (rc = db_stgeom_add_metadata(conn, layer)) != SE_SUCCESS)
    return rc;
  if ((rc = S_rowid_step(conn, layer, reg)) != SE_SUCCESS) return rc;
  if (layer->eflags & kLoadOnly) return SE_SUCCESS;
  if (layer->eflags & DB_STORAGE_ST_GEOMETRY) return S_st_spatial_index(conn, layer, kw, count);
  return S_sdo_metadata_and_index(conn, layer, reg, kw);
}

// The cascade trigger and A<n>_IX1 (A<n>_IX1_A) of a feature-table layer.
int S_trigger_and_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                        const SE_Registration *reg, bool versioned) {
  bool spatial_type = (layer->eflags & kSpatialTypeKinds) != 0;
  if (spatial_type) return SE_SUCCESS;
  int rc;
  if (!versioned) {
    if ((rc = DB_layer_create_user_trigger(conn, layer)) != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0, "DB_alter_user_table() Error creating trigger (%d).\n",
                       rc);
      return rc;
    }
    if (layer->eflags & kLoadOnly)
      return db_disable_user_trigger(conn, kCascadeTrigger, layer->layer_id);
  } else if (layer->eflags & kLoadOnly) {
    return SE_SUCCESS;
  }
  if (layer->gsize1 == -1.0) return SE_SUCCESS;
  rc = SE_SUCCESS;
  if (!reg || !(reg->object_flags & DB_REG_HISTORY_TABLE))
    rc = DB_layer_enable_attr_indices(conn, layer);
  if ((rc == SE_SUCCESS || rc == SE_INDEX_EXISTS) && versioned)
    rc = DB_layer_enable_adds_indices(conn, layer, reg->registration_id);
  if (rc == SE_SUCCESS || rc == SE_INDEX_EXISTS) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "DB_alter_user_table() Error creating index (%d).\n", rc);
  return rc;
}

}  // namespace

extern "C" int DB_layer_alter_user_table(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                         SE_Registration *reg) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  bool versioned = reg && (reg->object_flags & DB_REG_MULTIVERSION);
  AlterNames n;
  if (!db_layer_quoted_name(layer->owner, layer->table_name, &n.business) ||
      !db_layer_quoted_name(nullptr, layer->spatial_column, &n.column) ||
      (versioned && !db_layer_quoted_name(
                        layer->owner, db_wformat("A%d", reg->registration_id).c_str(), &n.adds)) ||
      (reg && reg->rowid_column[0] && !db_layer_quoted_name(nullptr, reg->rowid_column, &n.rowid)))
    return SE_INVALID_PARAM_VALUE;
  // A spatial-type column may re-make a versioned table and then its
  // multiversion view, which is refused inside the host's user transaction:
  // so is the whole alteration, before its first change.
  int rc = SE_SUCCESS;
  if (versioned && reg->imv_view_name[0] && (layer->eflags & kSpatialTypeKinds) &&
      (rc = db_refuse_ddl_in_user_trans(conn, "DB_layer_alter_user_table")) != SE_SUCCESS)
    return rc;
  int32_t count = 0;
  rc = S_count_values(conn, layer, n, &count);
  if (rc != SE_SUCCESS) return rc;
  // A populated ST_GEOMETRY column keeps its srid and gives the layer its
  // extent.
  if ((layer->eflags & DB_STORAGE_ST_GEOMETRY) && count > 0 &&
      ((rc = db_stgeom_verify_st_srid(conn, layer)) != SE_SUCCESS ||
       (rc = db_stgeom_update_layer_extents(conn, layer)) != SE_SUCCESS)) {
    layer->layer_mask |= kMaskMetadataKept;
    return rc;
  }
  if (layer->eflags & DB_STORAGE_SDO_GEOMETRY) {
    SE_LayerRecord *cached = nullptr;
    if (db_layer_get_info_by_stored_name(conn, nullptr, layer->owner, layer->table_name,
                                         layer->spatial_column, &cached) == SE_SUCCESS &&
        (cached->layer_mask & kMaskGeodetic) && !(layer->layer_mask & kMaskGeodetic))
      layer->layer_mask = cached->layer_mask;
  }
  if (layer->eflags & kSpatialTypeKinds) {
    rc = S_enable_spatial_type_column(conn, n, layer, reg, count);
  } else if (count > 0) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_alter_user_table() Invalid Spatial column (%U.%U).\nColumn must be NULL "
                     "before spatially enabling it.\n",
                     n.business.c_str(), n.column.c_str());
    return SE_COLUMN_NOT_EMPTY;
  } else {
    std::u16string definition = u"(" + n.column + u" INTEGER DEFAULT NULL)";
    rc = S_add_spatial_column(conn, n.business, definition);
    if (rc == SE_SUCCESS && versioned) rc = S_add_spatial_column(conn, n.adds, definition);
  }
  if (rc != SE_SUCCESS) return rc;
  return S_trigger_and_index(conn, layer, reg, versioned);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
