// Index rebuild of a registered table and of the companion tables a mask
// chooses: raster tables, the layer's feature and spatial-index tables,
// the adds and deletes tables, the XML document and index tables. B-tree
// indexes are rebuilt with fresh statistics, spatial and XML domain indexes
// plainly, Oracle Text indexes optimised; other domain indexes are left.
// A failed rebuild ends the call with -1 and the Oracle error number as
// the extended error's status; statements already run stay run. A bind
// or define the client refuses to a catalogue select ends it with that
// Oracle number, likewise recorded. The catalogue select of a table's
// indexes is prepared once per call and serves every table the call
// visits.
// Not here: optimizer statistics (table_stats.cpp).
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_raster.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kRaster = 0x01, kLayer = 0x02, kVersioned = 0x04, kXml = 0x08, kCatalogue = 0x10;

// One rebuild statement; its failure logged in the step's words: with the
// index when given, else with the Oracle error alone.
int S_run_status(DB_ConnectionRecord *conn, const std::u16string &sql, const char *failure,
                 const SE_WCHAR *index) {
  if (sql.empty()) return SE_INVALID_PARAM_VALUE;
  int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  if (ora == 0) {
    SES_print_qelerr(db_conn_log(conn), 1, "DB_table_rebuild_index: SQL \"%U\"\n", sql.c_str());
    return SE_SUCCESS;
  }
  if (index)
    SES_print_qelerr(db_conn_log(conn), 0, failure, index, ora);
  else
    SES_print_qelerr(db_conn_log(conn), 0, failure, ora);
  conn->xerr.status = ora;
  return SE_FAILURE;
}

// "ALTER INDEX owner.index REBUILD ..." of a named system index; named:
// whether its failure line names the index.
int S_rebuild_named(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const std::u16string &index,
                    bool statistics, const char *failure, bool named = true) {
  std::u16string qowner = db_sql_identifier(owner), qindex = db_sql_identifier(index.c_str());
  if (qowner.empty() || qindex.empty()) return SE_INVALID_PARAM_VALUE;
  std::u16string full = qowner + u"." + qindex;
  std::u16string sql = u"ALTER INDEX " + full +
                       (statistics ? u" REBUILD COMPUTE STATISTICS NOLOGGING" : u" REBUILD");
  return S_run_status(conn, sql, failure, named ? full.c_str() : nullptr);
}

// Whether an ST spatial index's type is the ST_Geometry types' own: their
// owner (the connection's ST_Geometry schema, else where the installer put
// them), or the instance administrator when one is named.
bool S_st_index_owner(const DB_ConnectionRecord *conn, const std::u16string &owner) {
  return owner == db_st_type_owner(conn) || (conn->admin_user[0] && owner == conn->admin_user);
}

// A bind or define of a select the client refused: its Oracle number, as
// the extended error's status and as the call's.
int S_refused(DB_ConnectionRecord *conn, int ora) {
  conn->xerr.status = ora;
  return ora;
}

// The catalogue select of one call, prepared on first use and freed when
// the call ends.
struct RebuildInfo {
  DB_ConnectionRecord *conn;
  DB_ConnectionCursor slot{};
  explicit RebuildInfo(DB_ConnectionRecord *c) : conn(c) {}
  ~RebuildInfo() {
    db_cache_slot_forget(conn, &slot);
    free(slot.bind_buffer);
  }
  RebuildInfo(const RebuildInfo &) = delete;
  RebuildInfo &operator=(const RebuildInfo &) = delete;
};

// Every index of one table, by its kind. The catalogue rows are read whole
// before the first rebuild.
int S_rebuild_index_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                          RebuildInfo *info) {
  SE_WCHAR bare[DB_OWNER_NAME_UNITS + 2];
  db_wcopy(bare, DB_OWNER_NAME_UNITS + 2, owner);
  db_strip_delimiters(bare);
  DB_RegistryRows rows;
  int rc = db_registry_read_rows(conn,
                                 u"SELECT index_name, index_type, ityp_owner, ityp_name \nFROM "
                                 u"ALL_INDEXES \nWHERE owner = :owner AND table_name = :table_name",
                                 {30 + 1, 27 + 1, 30 + 1, 30 + 1}, &rows,
                                 {{":owner", bare}, {":table_name", table}}, &info->slot);
  if (rows.refused) return S_refused(conn, rows.refused);
  if (rc == SE_DB_IO_ERROR) {
    SES_print_qelerr(db_conn_log(conn), 0, "S_rebuild_index_table::OCI Exec/Fetch error (%d).\n",
                     conn->xerr.dbms_error);
    return rc;
  }
  if (rc != SE_SUCCESS) return rc;
  std::u16string qowner = db_sql_identifier(bare);
  for (const auto &r : rows.rows) {
    const std::u16string &name = r[0], &type = r[1], &ityp_owner = r[2], &ityp_name = r[3];
    std::u16string sql, full = qowner + u"." + db_sql_identifier(name.c_str());
    bool domain = type == u"DOMAIN" || type == u"FUNCTION-BASED DOMAIN";
    if (!domain) {
      sql = u"ALTER INDEX " + full + u" REBUILD COMPUTE STATISTICS NOLOGGING";
    } else if (ityp_name == u"CONTEXT" && ityp_owner == u"CTXSYS") {
      // the index name is a value of the call
      std::u16string literal = name;
      for (size_t at = 0; (at = literal.find(u'\'', at)) != std::u16string::npos; at += 2)
        literal.insert(at, 1, u'\'');
      sql = u"BEGIN CTX_DDL.OPTIMIZE_INDEX('" + literal + u"','FAST'); END;";
    } else if ((ityp_name == u"ST_SPATIAL_INDEX" && S_st_index_owner(conn, ityp_owner)) ||
               (ityp_name == u"SPATIAL_INDEX" && ityp_owner == u"MDSYS") ||
               (ityp_name == u"XMLINDEX" && ityp_owner == u"XDB")) {
      sql = u"ALTER INDEX " + full + u" REBUILD";
    } else {
      continue;
    }
    int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
    if (ora != 0) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "S_rebuild_index_table ExImmed Error (%d)\n SQL \"%U\"\n", ora, sql.c_str());
      conn->xerr.status = ora;
      return SE_FAILURE;
    }
    SES_print_qelerr(db_conn_log(conn), 0, "S_rebuild_index_table: SQL \"%U\"\n", sql.c_str());
  }
  return SE_SUCCESS;
}

int S_tables(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
             std::initializer_list<std::u16string> tables, RebuildInfo *info) {
  for (const auto &t : tables) {
    int rc = S_rebuild_index_table(conn, owner, t.c_str(), info);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

std::u16string S_id_name(const char *fmt, int32_t id) {
  return db_wformat(fmt, static_cast<int>(id));
}

// The part of an owner-qualified name after its owner.
std::u16string S_bare(const SE_WCHAR *name) {
  std::u16string s(name);
  size_t dot = s.rfind(u'.');
  return dot == std::u16string::npos ? s : s.substr(dot + 1);
}

int S_rebuild_index_spatial(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t mask,
                            RebuildInfo *info) {
  if (!(mask & kCatalogue)) {
    int rc;
    if (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) {
      SE_WCHAR index[DB_TABLE_NAME_UNITS];
      rc = db_make_sqltype_sidx_name(conn, layer->owner, layer->table_name, layer->spatial_column,
                                     index);
      if (rc != SE_SUCCESS) {
        conn->xerr.status = rc;
        return SE_FAILURE;
      }
      rc = S_rebuild_named(conn, layer->owner, index, false,
                           "S_rebuild_index_table (%U) ExImmed Error (%d)\n");
    } else {
      rc = S_rebuild_named(conn, layer->owner, S_id_name("A%d_IX1", layer->layer_id), true,
                           "S_rebuild_index_table (%U) ExImmed Error (%d)\n");
    }
    if (rc != SE_SUCCESS) return rc;
  }
  return S_tables(conn, layer->owner,
                  {S_id_name("F%d", layer->layer_id), S_id_name("S%d", layer->layer_id)}, info);
}

int S_rebuild_index_versioned(DB_ConnectionRecord *conn, const SE_Registration &reg, int32_t mask,
                              RebuildInfo *info) {
  if (!(mask & kCatalogue)) {
    int rc = S_rebuild_named(conn, reg.owner, S_id_name("R%d_QEL_ROWID_UK", reg.registration_id),
                             true, "S_rebuild_index_table (%U) ExImmed Error (%d)\n");
    if (rc != SE_SUCCESS) return rc;
  }
  return S_tables(conn, reg.owner,
                  {S_id_name("A%d", reg.registration_id), S_id_name("D%d", reg.registration_id)},
                  info);
}

int S_rebuild_index_xml(DB_ConnectionRecord *conn, const SE_Registration &reg, int32_t mask,
                        RebuildInfo *info) {
  DB_RegistryRows rows;
  int rc = db_registry_xml_column_ids(conn, reg.registration_id, &rows);
  if (rows.refused) return S_refused(conn, rows.refused);
  if (rc == SE_DB_IO_ERROR) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_rebuild_index_xml_columns::OCI Exec/Fetch error (%d).\n",
                     conn->xerr.dbms_error);
    return rc;
  }
  if (rc != SE_SUCCESS) return rc;
  for (const auto &r : rows.rows) {
    int32_t id = static_cast<int32_t>(std::stol(std::string(r[0].begin(), r[0].end())));
    if (!(mask & kCatalogue) &&
        (rc = S_rebuild_named(conn, reg.owner, S_id_name("QEL_XMLID_IX%d", id), true,
                              "S_rebuild_index_table ExImmed Error (%d)\n", false)) != SE_SUCCESS)
      return rc;
    if ((rc = S_tables(conn, reg.owner,
                       {S_id_name("QEL_XML_DOC%d", id), S_id_name("QEL_XML_IDX%d", id)}, info)) !=
        SE_SUCCESS)
      return rc;
  }
  return SE_SUCCESS;
}

int S_rebuild_index_raster(DB_ConnectionRecord *conn, const SE_Registration &reg,
                           RebuildInfo *info) {
  // the table by its stored names as SQL writes them ("Gs q" stays itself)
  std::u16string table;
  if (db_quote_table_name(reg.owner, reg.table_name, &table) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  SE_RasterColumnRecord raster{};
  int rc =
      DB_rastercolumn_get_info_by_name(conn, nullptr, table.c_str(), nullptr, nullptr, &raster);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR names[4][DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS + 2];
  db_make_raster_table_name(conn, nullptr, raster.rastercolumn_id, names[0]);
  db_make_band_table_name(conn, nullptr, raster.rastercolumn_id, names[1]);
  db_make_auxiliary_table_name(conn, nullptr, raster.rastercolumn_id, names[2]);
  db_make_block_table_name(conn, nullptr, raster.rastercolumn_id, names[3]);
  return S_tables(conn, raster.owner,
                  {S_bare(names[0]), S_bare(names[1]), S_bare(names[2]), S_bare(names[3])}, info);
}

}  // namespace

extern "C" int DB_table_rebuild_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                      int32_t mask, SE_Registration reg) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  RebuildInfo info(conn);
  if (mask & kCatalogue) {
    if (reg.owner[0] || reg.table_name[0]) {
      rc = S_rebuild_index_table(conn, reg.owner, reg.table_name, &info);
    } else {
      std::u16string owner, part;
      if (!db_table_stored_parts(conn, table, &owner, &part)) return SE_INVALID_PARAM_VALUE;
      if (owner.empty()) {
        SE_WCHAR user[DB_OWNER_NAME_UNITS];
        DB_instance_get_current_user(conn, user);
        owner = user;
      }
      rc = S_rebuild_index_table(conn, owner.c_str(), part.c_str(), &info);
    }
  } else if (reg.object_flags & DB_REG_HAS_ROWID) {
    rc = S_rebuild_named(conn, reg.owner, S_id_name("R%d_QEL_ROWID_UK", reg.registration_id), true,
                         "DB_table_rebuild_index (%U) ExImmed Error (%d)\n");
  }
  if (rc == SE_SUCCESS && (mask & kRaster)) rc = S_rebuild_index_raster(conn, reg, &info);
  if (rc == SE_SUCCESS && (mask & kLayer)) {
    SE_LayerRecord *layer = nullptr;
    rc = db_registry_layers_services()->layer_by_stored_name(conn, nullptr, reg.owner,
                                                             reg.table_name, nullptr, &layer);
    if (rc == SE_SUCCESS) rc = S_rebuild_index_spatial(conn, layer, mask, &info);
  }
  if (rc == SE_SUCCESS && (mask & kVersioned))
    rc = S_rebuild_index_versioned(conn, reg, mask, &info);
  if (rc == SE_SUCCESS && (mask & kXml)) rc = S_rebuild_index_xml(conn, reg, mask, &info);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_registry_xml_column_ids(DB_ConnectionRecord *conn, int32_t registration_id,
                               DB_RegistryRows *out) {
  std::u16string schema = db_sql_identifier(conn->schema_owner);
  return db_registry_read_rows(
      conn, u"SELECT column_id FROM " + schema + u".QEL_XML_COLUMNS WHERE registration_id = :id",
      {16}, out, {{":id", db_wformat("%d", static_cast<int>(registration_id))}});
}
