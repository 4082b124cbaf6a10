// The adds table A<id> and the deletes table D<id> of a multiversioned
// table: their creation with keys, indexes, grants and statistics, on
// which every versioned reader and writer relies; statistics for tables
// never analysed; the clearing of a table's modified-in-state marks; and
// the execute-immediate wrapper that forgives benign failures.
//
// Invariants:
//   1. Both tables are made unqualified, in the connected user's schema.
//   2. Once a table exists, a later failure of its creation drops it again
//      (and the adds table's spatial metadata row), the first failure's
//      extended error kept for the caller.
//   3. Names reach the DDL only as generated (A<id>, D<id>) or through
//      db_quote_identifier.
//   4. The DDL here and in the multiversion view runs only outside the
//      caller's user transaction, which the server would commit with it:
//      inside one the entry points refuse before any change (-288).
// Not here: turning versioning on and off (the callers).
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

// DBTUNE parameters of the delta-table indexes.
constexpr int32_t kAIndexRowid = 16;
constexpr int32_t kAIndexStateId = 18;
constexpr int32_t kDIndexStateRowid = 23;
constexpr int32_t kAIndexRaster = 21;
constexpr int32_t kAIndexXml = 20;

// A registration flag the index copy reads: unique indexes may be copied.
constexpr int32_t kRegUniqueWaiver = 0x10000;
constexpr uint16_t kOraNumber = 2;
constexpr int kNameUnits = 160;

// The statuses the execute-immediate wrapper forgives.
const int kBenign[] = {SE_SUCCESS,       SE_SET_TRANSACTION_NOT_FIRST,
                       SE_OBJECT_EXISTS, SE_INVALID_SQL,
                       SE_ATTR_NOEXIST,  SE_TABLE_NOEXIST,
                       SE_NO_PERMISSIONS};

// The keyword of the registration read and valid, or null without one.
int S_keyword(DB_ConnectionRecord *conn, const SE_Registration *reg, DBTUNE_KEYWORD_INFO **kw) {
  *kw = nullptr;
  if (!reg->config_keyword[0]) return SE_SUCCESS;
  int rc = db_read_layer_config(conn, reg, reg->config_keyword, kw);
  if (rc != SE_SUCCESS) return rc;
  return *kw && (*kw)->loaded ? SE_SUCCESS : SE_INVALID_DBTUNE_KEYWORD;
}

std::u16string S_param(const DBTUNE_KEYWORD_INFO *kw, int32_t id) {
  const SE_WCHAR *text = kw ? db_get_dbtune_str_param(kw, id) : nullptr;
  return text ? text : u"";
}

// One DDL statement of a creation, its failure logged as "<who> Execute
// Error (<status>) creating <what>".
int S_ddl(DB_ConnectionRecord *conn, const std::u16string &sql, const char *who,
          const std::u16string &what) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "%s Execute Error (%d) creating %U\nSQL stmt <%U>\n",
                     who, conn->xerr.status ? conn->xerr.status : rc, what.c_str(), sql.c_str());
  return rc;
}

// The primary key, with the keyword's index storage when there is some.
std::u16string S_primary_key(const SE_WCHAR *table, char prefix, int32_t id,
                             const std::u16string &columns, const std::u16string &storage) {
  std::u16string sql = db_wformat("ALTER TABLE %U ADD CONSTRAINT %c%d_PK PRIMARY KEY (%U)", table,
                                  prefix, id, columns.c_str());
  if (!storage.empty()) sql += u" USING INDEX " + storage;
  return sql;
}

// A foreign key of column to the repository owner's STATES.
std::u16string S_states_fk(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                           const std::u16string &name, const char16_t *column) {
  return db_wformat("ALTER TABLE %U ADD CONSTRAINT %U FOREIGN KEY (%U) REFERENCES %U.%s (state_id)",
                    table, name.c_str(), column, db_sql_identifier(conn->schema_owner).c_str(),
                    "STATES");
}

// Drops a half-made table, the caller's extended error kept.
void S_undo(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_LayerRecord *metadata_of,
            int32_t release) {
  DB_ExtendedErrorRecord saved = conn->xerr;
  DB_table_drop(conn, table);
  if (metadata_of)
    db_sqltype_delete_sdo_geom_metadata(conn, metadata_of->owner, table,
                                        metadata_of->spatial_column, release);
  conn->xerr = saved;
}

// The business columns as the adds table keeps them, QEL_STATE_ID last.
int S_adds_columns(const SE_Registration *reg, int16_t count, SE_COLUMN_DEFW *defs,
                   DB_COLUMN_PARAMS *params, std::vector<SE_COLUMN_DEFW> *out_defs,
                   std::vector<DB_COLUMN_PARAMS> *out_params) {
  out_defs->assign(defs, defs + count);
  out_params->assign(params, params + count);
  for (int16_t i = 0; i < count; i++) {
    SE_COLUMN_DEFW &d = (*out_defs)[i];
    // The shape column of a feature-table layer holds feature ids: the
    // adds table keeps them in a number column as the business table does.
    if (d.qel_type == DB_COLTYPE_SHAPE && params[i].data_type == kOraNumber) {
      d.qel_type = DB_COLTYPE_INT32;
      d.size = params[i].precision > 0 ? params[i].precision : 38;
      d.decimal_digits = 0;
    }
    // an INTEGER column stays a 38-digit number in the adds table
    if (d.qel_type == DB_COLTYPE_INT32 && d.size == 10 && params[i].precision == 38) d.size = 38;
    if (SES_wstrcasecmp(d.name, reg->rowid_column) == 0) d.nullable = 0;
  }
  SE_COLUMN_DEFW state{};
  SES_wstrcpy(state.name, u"QEL_STATE_ID");
  state.qel_type = DB_COLTYPE_INT32;
  state.size = 38;
  state.row_id_type = DB_ROWID_NONE;
  DB_COLUMN_PARAMS state_params{};
  state_params.data_type = kOraNumber;
  state_params.precision = 38;
  SES_wstrcpy(state_params.name, u"QEL_STATE_ID");
  out_defs->push_back(state);
  out_params->push_back(state_params);
  return SE_SUCCESS;
}

// Creates A<id> from the business table's description (*created says
// whether it was made); the SDO metadata layer (when a row was inserted)
// goes to *metadata_of.
int S_create_adds_columns(DB_ConnectionRecord *conn, const SE_Registration *reg,
                          const SE_WCHAR *adds, int32_t release, bool *created,
                          SE_LayerRecord **metadata_of) {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  DB_COLUMN_PARAMS *params = nullptr;
  const std::u16string table = db_sql_identifier(reg->table_name);
  if (table.empty()) return SE_INVALID_PARAM_VALUE;
  int rc = db_table_describe_dbmstypes(conn, table.c_str(), reg, &count, &defs, &params);
  if (rc != SE_SUCCESS) return rc;
  std::vector<SE_COLUMN_DEFW> d;
  std::vector<DB_COLUMN_PARAMS> p;
  S_adds_columns(reg, count, defs, params, &d, &p);
  free(defs);
  free(params);
  rc = db_table_create_using_dbmstypes(conn, adds, static_cast<int16_t>(d.size()), d.data(),
                                       reg->config_keyword, 1, p.data());
  if (rc != SE_SUCCESS) return rc;
  *created = true;
  for (const DB_COLUMN_PARAMS &c : p) {
    if (SES_wstrcmp(c.type_name, u"SDO_GEOMETRY") != 0) continue;
    rc = db_sqltype_insert_adds_metadata(conn, reg, adds, nullptr, release);
    if (rc == SE_SUCCESS)
      rc = db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr,
                                            metadata_of);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// The state-id index, the primary key and the STATES foreign key of A<id>.
int S_adds_keys(DB_ConnectionRecord *conn, const SE_Registration *reg, const SE_WCHAR *adds,
                const DBTUNE_KEYWORD_INFO *kw) {
  std::u16string index = std::u16string(adds) + u"_stateid_ix1";
  std::u16string sql =
      db_wformat("CREATE INDEX %U on %U (%U) ", index.c_str(), adds, u"QEL_STATE_ID") +
      S_param(kw, kAIndexRowid);
  int rc = S_ddl(conn, sql, "S_create_adds_table", u"index " + index);
  if (rc != SE_SUCCESS) return rc;
  std::u16string rowid = db_sql_identifier(reg->rowid_column);
  if (rowid.empty()) return SE_INVALID_PARAM_VALUE;
  sql = S_primary_key(adds, 'A', reg->registration_id, rowid + u",QEL_STATE_ID",
                      S_param(kw, kAIndexStateId));
  if ((rc = S_ddl(conn, sql, "S_create_adds_table", u"index " + index)) != SE_SUCCESS) return rc;
  if (!conn->delta_ri_enabled) return SE_SUCCESS;
  std::u16string fk = db_wformat("A%d_STATES_FK", reg->registration_id);
  return S_ddl(conn, S_states_fk(conn, adds, fk, u"QEL_STATE_ID"), "S_create_adds_table",
               u"constraint " + fk);
}

// The table's raster column, when it has one: 0 (id 0 without one) or
// the read's status.
int S_raster_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                    SE_RasterColumnRecord *out) {
  *out = SE_RasterColumnRecord{};
  if (!(reg->object_flags & DB_REG_HAS_RASTER)) return SE_SUCCESS;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_get_user_table_name(reg->owner, reg->table_name, table);
  return DB_rastercolumn_get_info_by_name(conn, nullptr, table, nullptr, nullptr, out);
}

// The raster column's index on A<id> (on the object's raster id for
// ST_Raster and GeoRaster storage; ST_Raster also gets its trigger
// there), with A_INDEX_RASTER of the
// raster column's keyword, else of the keyword kw read last.
int S_adds_raster_index(DB_ConnectionRecord *conn, const SE_RasterColumnRecord &raster,
                        const SE_WCHAR *adds, DBTUNE_KEYWORD_INFO *kw) {
  int rc = SE_SUCCESS;
  if (raster.config_keyword[0]) {
    rc = db_read_layer_config(conn, nullptr, raster.config_keyword, &kw);
    if (rc != SE_SUCCESS) return rc;
    if (!kw || !kw->loaded) return SE_INVALID_DBTUNE_KEYWORD;
  }
  std::u16string column = db_sql_identifier(raster.column_name);
  if (column.empty()) return SE_INVALID_PARAM_VALUE;
  const bool st = DB_RASTER_KIND(raster.rastercolumn_mask) == DB_RASTER_KIND_ST_RASTER;
  const bool geo = DB_RASTER_KIND(raster.rastercolumn_mask) == DB_RASTER_KIND_GEORASTER;
  std::u16string index = db_wformat("qel_rix_%d_a", raster.rastercolumn_id);
  // An object column is indexed on its raster id.
  const char *format = st    ? "CREATE INDEX %U on %U (%U.raster_id) "
                       : geo ? "CREATE INDEX %U on %U (%U.rasterid) "
                             : "CREATE INDEX %U on %U (%U) ";
  std::u16string sql =
      db_wformat(format, index.c_str(), adds, column.c_str()) + S_param(kw, kAIndexRaster);
  rc = S_ddl(conn, sql, "S_create_adds_table", u"index " + index);
  if (rc == SE_SUCCESS && st) rc = db_rastercolumn_create_user_trigger(conn, &raster, adds);
  return rc;
}

// The table's XML columns of the system's own storage (none without the
// flag); the caller frees the array, not its entries.
int S_xml_columns(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t *count,
                  DB_XmlColumnEntry ***list) {
  *count = 0;
  *list = nullptr;
  if (!(reg->object_flags & DB_REG_HAS_XML)) return SE_SUCCESS;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  DB_table_make_name(conn, reg->owner, reg->table_name, table);
  const SE_WCHAR *columns[1] = {u"*"};
  const SE_WCHAR *tables[1] = {table};
  return db_construct_xml_cache(conn, nullptr, 1, columns, 1, tables, count, list);
}

// Per XML column of the adds table: its reference to the column's document
// table (qel_xmlid_afk<n>) and its index (qel_xmlid_aix<n>, with
// A_INDEX_XML of the column's keyword, else of kw).
int S_adds_xml_objects(DB_ConnectionRecord *conn, const SE_WCHAR *adds, int32_t count,
                       DB_XmlColumnEntry *const *list, DBTUNE_KEYWORD_INFO *kw) {
  for (int32_t i = 0; i < count; i++) {
    const DB_XmlColumnEntry &e = *list[i];
    std::u16string column = db_sql_identifier(e.column);
    if (column.empty()) return SE_INVALID_PARAM_VALUE;
    SE_WCHAR doc[DB_QUALIFIED_NAME_UNITS];
    db_make_xmldoc_table_name(e.column_id, nullptr, doc);
    std::u16string fk = db_wformat("qel_xmlid_afk%d", e.column_id);
    int rc = S_ddl(conn,
                   db_wformat("ALTER TABLE %U ADD CONSTRAINT %U FOREIGN KEY (%U)REFERENCES %U (%U)",
                              adds, fk.c_str(), column.c_str(), doc, u"QEL_XML_ID"),
                   "S_create_adds_table", u"constraint " + fk);
    DBTUNE_KEYWORD_INFO *column_kw = kw;
    if (rc == SE_SUCCESS && e.config_keyword[0]) {
      rc = db_read_layer_config(conn, nullptr, e.config_keyword, &column_kw);
      if (rc == SE_SUCCESS && (!column_kw || !column_kw->loaded)) rc = SE_INVALID_DBTUNE_KEYWORD;
    }
    std::u16string index = db_wformat("qel_xmlid_aix%d", e.column_id);
    if (rc == SE_SUCCESS)
      rc = S_ddl(conn,
                 db_wformat("CREATE INDEX %U on %U (%U) ", index.c_str(), adds, column.c_str()) +
                     S_param(column_kw, kAIndexXml),
                 "S_create_adds_table", u"index " + index);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// The layer's shape index (a unique index the adds table copies as a
// plain one): a spatial-type layer's spatial index as the database names
// it, else (or without one) "A<layer id>_IX1"; empty for a table without
// a layer. 0 or the lookup's status.
int S_shape_index_name(DB_ConnectionRecord *conn, const SE_Registration *reg, SE_WCHAR *out) {
  out[0] = 0;
  if (!(reg->object_flags & DB_REG_HAS_LAYER)) return SE_SUCCESS;
  SE_LayerRecord *layer = nullptr;
  int rc =
      db_layer_get_info_by_stored_name(conn, nullptr, reg->owner, reg->table_name, nullptr, &layer);
  if (rc != SE_SUCCESS) return rc;
  if (layer->eflags & (DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_ST_GEOMETRY)) {
    rc = db_make_sqltype_sidx_name(conn, layer->owner, layer->table_name, layer->spatial_column,
                                   out);
    if (rc == SE_SUCCESS) return rc;
    if (rc != DB_ORA_NO_DATA) return rc;
  }
  SES_wsnprintf(out, kNameUnits, "A%d_IX1", layer->layer_id);
  return SE_SUCCESS;
}

// Grants, copies of indexes (not the row-id column's, nor the raster and
// XML columns', which get indexes of their own), defaults, the XML
// columns' references, checks, statistics.
int S_adds_copies(DB_ConnectionRecord *conn, const SE_Registration *reg, const SE_WCHAR *adds,
                  int32_t release, DBTUNE_KEYWORD_INFO *kw) {
  // The copies read the business table by its name in SQL form.
  const std::u16string source = db_sql_identifier(reg->table_name);
  if (source.empty()) return SE_INVALID_PARAM_VALUE;
  int rc = db_grant_all_privileges_to_qel(conn, adds);
  if (rc == SE_SUCCESS) rc = db_table_duplicate_grants(conn, source.c_str(), adds, 1);
  if (rc != SE_SUCCESS) return rc;
  SE_RasterColumnRecord raster;
  if ((rc = S_raster_column(conn, reg, &raster)) != SE_SUCCESS) return rc;
  int32_t nxml = 0;
  DB_XmlColumnEntry **xml = nullptr;
  if ((rc = S_xml_columns(conn, reg, &nxml, &xml)) != SE_SUCCESS) return rc;
  std::vector<SE_WCHAR> excluded(size_t(nxml + 2) * kNameUnits, 0);
  auto slot = [&](int32_t i) { return &excluded[size_t(i) * kNameUnits]; };
  rc = S_get_rowid_index_name(conn, reg, slot(0));
  int32_t nexcluded = 1;
  if (raster.rastercolumn_id > 0)
    SES_wsnprintf(slot(nexcluded++), kNameUnits, "QEL_RIX_%d", raster.rastercolumn_id);
  for (int32_t i = 0; i < nxml; i++)
    SES_wsnprintf(slot(nexcluded++), kNameUnits, "QEL_XMLID_IX%d", xml[i]->column_id);
  SE_WCHAR shape_index[kNameUnits];
  if (rc == SE_SUCCESS) rc = S_shape_index_name(conn, reg, shape_index);
  if (rc == SE_SUCCESS)
    rc = db_table_duplicate_indexes(conn, reg, source.c_str(), adds, slot(0), nexcluded,
                                    (reg->object_flags & kRegUniqueWaiver) ? 1 : 0, shape_index,
                                    shape_index[0] ? 1 : 0, reg->config_keyword, 1, release);
  if (rc == SE_SUCCESS) rc = db_table_duplicate_default_values(conn, source.c_str(), adds);
  if (rc == SE_SUCCESS) rc = S_adds_xml_objects(conn, adds, nxml, xml, kw);
  free(xml);
  if (rc == SE_SUCCESS && raster.rastercolumn_id > 0)
    rc = S_adds_raster_index(conn, raster, adds, kw);
  if (rc == SE_SUCCESS) rc = db_table_duplicate_check_constraints(conn, source.c_str(), adds);
  if (rc == SE_SUCCESS) rc = db_table_analyze_schema_object(conn, 1, reg->owner, adds, nullptr);
  return rc;
}

}  // namespace

int S_prepare_catalog_query(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const SE_WCHAR *sql,
                            int32_t ndefines, const SE_WCHAR *owner, const SE_WCHAR *table,
                            S_OwnerTable *names) {
  SES_wstrncpy(names->owner, owner, DB_OWNER_NAME_UNITS);
  SES_wstrncpy(names->table, table, DB_TABLE_NAME_UNITS);
  db_strip_delimiters(names->owner);
  db_strip_delimiters(names->table);
  db_sda_init(conn, sda);
  sda->nbind_cols = 2;
  sda->ndfn_cols = ndefines;
  int rc = db_sda_prepare_stmt(sda, sql);
  if (rc != SE_SUCCESS) {
    db_sda_free(sda);
    return rc;
  }
  // owner and table are values of the query, never part of its text
  if (db_sda_bind_by_name(sda, ":owner", names->owner, sizeof names->owner, SQLT_STR, nullptr,
                          nullptr) == 0 &&
      db_sda_bind_by_name(sda, ":table_name", names->table, sizeof names->table, SQLT_STR, nullptr,
                          nullptr) == 0)
    return SE_SUCCESS;
  dberr(conn, db_sda_oci_error(sda));
  db_sda_free(sda);
  return SE_DB_IO_ERROR;
}

extern "C" int S_create_adds_table(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                   int32_t release) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg->registration_id, nullptr, adds);
  SE_LayerRecord *metadata_of = nullptr;
  bool created = false;
  int rc = S_create_adds_columns(conn, reg, adds, release, &created, &metadata_of);
  if (!created) return rc;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if (rc == SE_SUCCESS) rc = S_keyword(conn, reg, &kw);
  if (rc == SE_SUCCESS) rc = S_adds_keys(conn, reg, adds, kw);
  if (rc == SE_SUCCESS) rc = S_adds_copies(conn, reg, adds, release, kw);
  if (rc != SE_SUCCESS) S_undo(conn, adds, metadata_of, release);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int S_create_deletes_table(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];
  db_make_deletes_table_name(reg->registration_id, nullptr, deletes);
  SE_COLUMN_DEFW defs[3]{};
  const char16_t *const names[] = {u"DELETED_AT", u"QEL_DELETES_ROW_ID", u"QEL_STATE_ID"};
  for (int i = 0; i < 3; i++) {
    SES_wstrcpy(defs[i].name, names[i]);
    defs[i].qel_type = DB_COLTYPE_INT32;
    defs[i].size = 38;
    defs[i].row_id_type = DB_ROWID_NONE;
  }
  int rc = DB_table_create(conn, deletes, 3, defs, reg->config_keyword, 2);
  if (rc != SE_SUCCESS) return rc;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  rc = S_keyword(conn, reg, &kw);
  std::u16string storage = S_param(kw, kDIndexStateRowid);
  std::u16string index = std::u16string(deletes) + u"_idx1";
  if (rc == SE_SUCCESS)
    rc = S_ddl(conn,
               db_wformat("CREATE INDEX %U on %U (%U) ", index.c_str(), deletes,
                          u"QEL_DELETES_ROW_ID,QEL_STATE_ID") +
                   storage,
               "S_create_deletes_table", u"index " + index);
  if (rc == SE_SUCCESS)
    rc = S_ddl(conn,
               S_primary_key(deletes, 'D', reg->registration_id,
                             u"DELETED_AT,QEL_DELETES_ROW_ID,QEL_STATE_ID", storage),
               "S_create_deletes_table", u"index " + index);
  for (int k = 1; k <= 2 && rc == SE_SUCCESS && conn->delta_ri_enabled; k++) {
    std::u16string fk = db_wformat("D%d_STATES_FK%d", reg->registration_id, k);
    rc = S_ddl(conn, S_states_fk(conn, deletes, fk, k == 1 ? u"DELETED_AT" : u"QEL_STATE_ID"),
               "S_create_deletes_table", u"constraint " + fk);
  }
  if (rc == SE_SUCCESS) rc = db_grant_all_privileges_to_qel(conn, deletes);
  if (rc == SE_SUCCESS)
    rc = db_table_duplicate_grants(conn, db_sql_identifier(reg->table_name).c_str(), deletes, 1);
  if (rc == SE_SUCCESS) rc = db_table_analyze_schema_object(conn, 1, reg->owner, deletes, nullptr);
  if (rc != SE_SUCCESS) S_undo(conn, deletes, nullptr, 0);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int S_check_and_analyze_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                         const SE_WCHAR *table) try {
  if (!conn || !owner || !table) return SE_INVALID_POINTER;
  DB_SDA_DEF sda;
  S_OwnerTable names;
  int rc = S_prepare_catalog_query(
      conn, &sda,
      u"SELECT last_analyzed FROM ALL_TABLES WHERE owner = :owner AND table_name = :table_name", 1,
      owner, table, &names);
  if (rc != SE_SUCCESS) return rc;
  unsigned char date[14] = {0};
  sb2 indicator = 0;
  if (db_sda_define_by_pos(&sda, 1, date, 7, SQLT_DAT, &indicator, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  rc = db_sda_execute_and_fetch(&sda, 1);
  bool listed = rc == SE_SUCCESS;
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) return SE_DB_IO_ERROR;
  if (!listed || indicator != -1) return SE_SUCCESS;
  // The names as read are stored names: quoted, they keep their case.
  const std::u16string quoted_owner = db_sql_identifier(names.owner),
                       quoted_table = db_sql_identifier(names.table);
  if (quoted_owner.empty() || quoted_table.empty()) return SE_INVALID_PARAM_VALUE;
  return db_table_analyze_schema_object(conn, 1, quoted_owner.c_str(), quoted_table.c_str(),
                                        nullptr);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int S_analyze_layer_schema(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  SE_WCHAR names[2][DB_QUALIFIED_NAME_UNITS];
  db_make_feature_table_name(conn, nullptr, layer->layer_id, names[0]);
  db_make_spix_table_name(conn, nullptr, layer->layer_id, names[1]);
  for (const SE_WCHAR *name : names) {
    SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
    db_parse_table_name(conn, name, layer->owner, database, owner, table);
    int rc = S_check_and_analyze_table(conn, owner, table);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

int S_bind_registration(DB_SDA_DEF *sda, void *id) {
  return db_sda_bind_by_name(sda, ":registration_id", id, 4, SQLT_INT, nullptr, nullptr);
}

}  // namespace

extern "C" int S_registered_table_clear_modified_flags(DB_ConnectionRecord *conn,
                                                       int32_t registration_id) try {
  if (!conn) return SE_INVALID_POINTER;
  std::u16string block = db_package_block(
      "BEGIN /* Korvex plsql */ %U.registry_util.clear_registration_modified(:registration_id);",
      conn->schema_owner);
  return db_package_run(conn, block.c_str(), "qel.registry_util.clear_registration_modified",
                        S_bind_registration, &registration_id, 3);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int S_execute_dmlsql(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int32_t mode,
                                const SE_WCHAR *description) try {
  if (!conn || !sql) return SE_INVALID_POINTER;
  int rc = db_execute_ddlsql(conn, sql, 0, mode);
  // the Oracle number when the statement reached the server, else a status
  if (rc == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (rc == DB_ORA_INSUFFICIENT_PRIVILEGES) return SE_NO_PERMISSIONS;
  int status = rc > 0 ? db_oracle_to_exec_status(rc) : rc;
  for (int benign : kBenign)
    if (status == benign) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "S_execute_dmlsql (\"%U\") Execute Immediate error (%d).\n%U\n", sql, status,
                   description ? description : u"");
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
