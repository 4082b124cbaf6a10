// Table describe: the column definitions (SE_COLUMN_DEFW) of a table, from
// the host's own column list of a registered table when the host offers
// one, else from the DBMS describe of "SELECT * FROM <table>" with the
// registration's row-id column marked, a layer's shape column given its
// host type back from the layers cache or LAYERS and a raster column from
// the raster column catalogue; the same with the Oracle column descriptions
// kept beside (for copying a table). The select describe itself is the
// access subsystem's.
//
// Invariants:
//   1. The arrays handed out are the caller's, also after a failing marking
//      step; a host column list always goes back to the host's release
//      callback.
//   2. Table and owner names reach LAYERS only as bound values.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

enum : int32_t { kShape = 8, kInteger = 2, kRaster = 9, kXml = 10 };

// Row-id types of a DBMS describe (step 3).
void S_mark_rowid(const SE_Registration *r, int16_t count, SE_COLUMN_DEFW *defs, bool any_case) {
  bool marked = false;
  for (int16_t i = 0; i < count; i++) {
    defs[i].row_id_type = DB_ROWID_NONE;
    if (marked || !r || !(r->object_flags & DB_REG_HAS_ROWID)) continue;
    bool same = any_case ? SES_wstrcasecmp(defs[i].name, r->rowid_column) == 0
                         : SES_wstrcmp(defs[i].name, r->rowid_column) == 0;
    if (same) {
      defs[i].row_id_type =
          (r->object_flags & DB_REG_ROWID_BY_SYSTEM) ? DB_ROWID_SERVER : DB_ROWID_USER;
      marked = true;
    }
  }
}

void S_make_shape(SE_COLUMN_DEFW *d) {
  d->qel_type = kShape;
  d->size = 0;
  d->decimal_digits = 0;
}

// Step 4 of the spatial marking: the layer's column named in LAYERS.
int S_shape_from_layers(DB_ConnectionRecord *c, DB_SDA_DEF *sda, const SE_WCHAR *owner,
                        const SE_WCHAR *table, int16_t count, SE_COLUMN_DEFW *defs) {
  std::u16string sql = db_wformat(
      "SELECT spatial_column FROM %U.LAYERS WHERE table_name = :table_name AND owner = :owner",
      c->schema_owner);
  SE_WCHAR column[DB_COLUMN_NAME_UNITS] = {0};
  SE_WCHAR t[DB_TABLE_NAME_UNITS], o[DB_OWNER_NAME_UNITS];
  db_wcopy(t, DB_TABLE_NAME_UNITS, table);
  db_wcopy(o, DB_OWNER_NAME_UNITS, owner);
  db_sda_free(sda);
  db_sda_init(c, sda);
  sda->ndfn_cols = 1;
  sda->nbind_cols = 2;
  int rc = db_sda_prepare_stmt(sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  if (rc != SE_SUCCESS) return rc;
  if (db_sda_define_by_pos(sda, 1, column, sizeof column, SQLT_STR, nullptr, nullptr, nullptr) !=
          0 ||
      db_sda_bind_by_name(sda, ":table_name", t, sizeof t, SQLT_STR, nullptr, nullptr) != 0 ||
      db_sda_bind_by_name(sda, ":owner", o, sizeof o, SQLT_STR, nullptr, nullptr) != 0) {
    dberr(c, db_sda_oci_error(sda));
    db_sda_free(sda);
    return SE_DB_IO_ERROR;
  }
  rc = db_sda_execute_and_fetch(sda, 1);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    dberr(c, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  for (int16_t i = 0; column[0] && i < count; i++)
    if (SES_wstrcasecmp(defs[i].name, column) == 0) {
      S_make_shape(&defs[i]);
      break;
    }
  db_sda_free(sda);
  return SE_SUCCESS;
}

// DB_table_describe step 2: the host's list copied into definitions.
// Without a registration, shape, XML and raster columns read as the
// integers they are stored as, but for an ST_Raster column, whose values
// are objects of their own (its kind from the table's raster column).
int S_from_host_list(DB_ConnectionRecord *c, const SE_WCHAR *name, const SE_Registration *r,
                     const SE_RegisteredColumnRecord *list, int16_t count, SE_COLUMN_DEFW **out) {
  auto *defs = static_cast<SE_COLUMN_DEFW *>(calloc(count, sizeof(SE_COLUMN_DEFW)));
  if (!defs) return SE_OUT_OF_MEMORY;
  int32_t raster_kind = -1;
  for (int16_t i = 0; !r && raster_kind < 0 && i < count; i++) {
    if (list[i].qel_type != kRaster) continue;
    SE_RasterColumnRecord raster{};
    int rc = DB_rastercolumn_get_info_by_name(c, nullptr, name, nullptr, nullptr, &raster);
    if (rc != SE_SUCCESS) {
      free(defs);
      return rc;
    }
    raster_kind = DB_RASTER_KIND(raster.rastercolumn_mask);
  }
  for (int16_t i = 0; i < count; i++) {
    const SE_RegisteredColumnRecord &col = list[i];
    SE_COLUMN_DEFW &d = defs[i];
    db_wcopy(d.name, DB_COLUMN_NAME_CAPACITY, col.column_name);
    d.decimal_digits = static_cast<int16_t>(col.decimal_digits);
    d.nullable = (col.object_flags & DB_REGCOL_NULLABLE) ? 1 : 0;
    d.size = col.column_size;
    d.qel_type = col.qel_type;
    d.row_id_type = DB_ROWID_NONE;
    if (!r) {
      if (d.qel_type == kShape || d.qel_type == kXml ||
          (d.qel_type == kRaster && raster_kind != DB_RASTER_KIND_ST_RASTER))
        d.qel_type = kInteger;
    } else if (col.object_flags & DB_REGCOL_ROWID) {
      d.row_id_type = (col.object_flags & DB_REGCOL_SERVER_IDS) ? DB_ROWID_SERVER : DB_ROWID_USER;
    }
  }
  *out = defs;
  return SE_SUCCESS;
}

// "owner.table" of a possibly qualified name, each part in the one quoted
// form; false for a name that is no table name.
bool S_sql_table(DB_ConnectionRecord *c, const SE_WCHAR *name, std::u16string *out) {
  std::u16string owner, table;
  if (!db_table_stored_parts(c, name, c->user_name, &owner, &table)) return false;
  *out = db_table_sql(owner.c_str(), table.c_str());
  return !out->empty();
}

}  // namespace

extern "C" {

int db_find_spatial_column(DB_ConnectionRecord *c, int16_t count, SE_COLUMN_DEFW *defs,
                           const SE_WCHAR *name, DB_SDA_DEF *sda) try {
  if (!c || !defs || !name || !sda) return SE_INVALID_POINTER;
  // owner and table as LAYERS holds them: a quoted part keeps its case
  std::u16string owner, table;
  db_table_stored_parts(c, name, c->user_name, &owner, &table);
  for (int16_t i = 0; i < count; i++)
    if (defs[i].qel_type == kShape) return SE_SUCCESS;
  for (int16_t i = 0; i < count; i++)
    if (defs[i].qel_type == kInteger &&
        db_registry_layers_services()->table_cached(c, u"", owner.c_str(), table.c_str(),
                                                    defs[i].name) == 1) {
      S_make_shape(&defs[i]);
      return SE_SUCCESS;
    }
  return S_shape_from_layers(c, sda, owner.c_str(), table.c_str(), count, defs);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_find_raster_column(DB_ConnectionRecord *c, int16_t count, SE_COLUMN_DEFW *defs,
                          const SE_WCHAR *name) try {
  if (!c || !defs || !name) return SE_INVALID_POINTER;
  SE_RasterColumnRecord raster{};
  int rc = DB_rastercolumn_get_info_by_name(c, nullptr, name, nullptr, nullptr, &raster);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < count; i++)
    if (SES_wstrcasecmp(defs[i].name, raster.column_name) == 0) {
      defs[i].qel_type = kRaster;
      defs[i].size = 0;
      defs[i].decimal_digits = 0;
    }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_describe_from_dbms(DB_ConnectionRecord *c, const SE_WCHAR *name,
                                const SE_Registration *r, int16_t *count, SE_COLUMN_DEFW **defs,
                                int32_t **define_types, int32_t **define_sizes) try {
  if (!c || !name || !count || !defs) return SE_INVALID_POINTER;
  int rc = db_describe_table_select(c, name, count, defs, define_types, define_sizes);
  if (rc != SE_SUCCESS) return rc;
  S_mark_rowid(r, *count, *defs, true);
  if (!r) return SE_SUCCESS;
  if (r->object_flags & DB_REG_HAS_LAYER) {
    DB_SDA_DEF sda;
    db_sda_init(c, &sda);
    rc = db_find_spatial_column(c, *count, *defs, name, &sda);
    db_sda_free(&sda);
  }
  if (rc == SE_SUCCESS && (r->object_flags & DB_REG_HAS_RASTER))
    rc = db_find_raster_column(c, *count, *defs, name);
  if (rc == SE_SUCCESS && (r->object_flags & DB_REG_HAS_XML))
    rc = db_find_xml_column(c, r, *count, *defs);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_table_describe_from_dbms(DB_ConnectionRecord *c, const SE_WCHAR *name,
                                const SE_Registration *r, int16_t *count,
                                SE_COLUMN_DEFW **defs) try {
  int32_t *types = nullptr, *sizes = nullptr;
  int rc = db_table_describe_from_dbms(c, name, r, count, defs, &types, &sizes);
  free(types);
  free(sizes);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_table_describe(DB_ConnectionRecord *c, const SE_WCHAR *name, const SE_Registration *r,
                      int16_t *count, SE_COLUMN_DEFW **defs) try {
  if (!c || !name || !count || !defs) return SE_INVALID_POINTER;
  db_clear_qel_error(c);
  *count = 0;
  *defs = nullptr;
  DB_HostBlock &h = c->host_block;
  void *list = nullptr;
  int16_t listed = 0;
  int rc = h.host_column_defs_cb && h.host_context
               ? h.host_column_defs_cb(h.host_context, name, &list, &listed)
               : -1;
  if (rc == SE_SUCCESS && listed > 0) {
    rc = S_from_host_list(c, name, r, static_cast<const SE_RegisteredColumnRecord *>(list), listed,
                          defs);
    if (rc == SE_SUCCESS) *count = listed;
  } else {
    rc = DB_table_describe_from_dbms(c, name, r, count, defs);
  }
  if (list && h.host_free_column_defs_cb) h.host_free_column_defs_cb(h.host_context, listed, list);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_describe_dbmstypes(DB_ConnectionRecord *c, const SE_WCHAR *name,
                                const SE_Registration *r, int16_t *count, SE_COLUMN_DEFW **defs,
                                DB_COLUMN_PARAMS **params) try {
  if (!c || !name || !count || !defs || !params) return SE_INVALID_POINTER;
  *params = nullptr;
  int32_t *types = nullptr, *sizes = nullptr;
  int rc = db_describe_table_select(c, name, count, defs, &types, &sizes);
  free(types);
  free(sizes);
  if (rc != SE_SUCCESS) return rc;
  *params =
      static_cast<DB_COLUMN_PARAMS *>(calloc(*count > 0 ? *count : 1, sizeof(DB_COLUMN_PARAMS)));
  if (!*params) return SE_OUT_OF_MEMORY;
  std::u16string table;
  if (!S_sql_table(c, name, &table)) return SE_INVALID_PARAM_VALUE;
  DB_SDA_DEF sda;
  db_sda_init(c, &sda);
  sda.ndfn_cols = *count;
  std::u16string sql = u"SELECT * FROM " + table;
  rc = db_sda_prepare_stmt(&sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  for (int16_t i = 0; rc == SE_SUCCESS && i < *count; i++)
    rc = db_sda_describe_params(&sda, &(*params)[i], i + 1);
  if (rc > 0) {  // the server's refusal, as a status
    dberr(c, db_sda_oci_error(&sda));
    rc = db_oracle_to_exec_status(rc);
  }
  if (rc == SE_SUCCESS) {
    S_mark_rowid(r, *count, *defs, false);
    if (r && (r->object_flags & DB_REG_HAS_LAYER))
      rc = db_find_spatial_column(c, *count, *defs, name, &sda);
    if (rc == SE_SUCCESS && r && (r->object_flags & DB_REG_HAS_RASTER))
      rc = db_find_raster_column(c, *count, *defs, name);
  }
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
