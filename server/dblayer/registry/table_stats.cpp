// Optimizer statistics of a registered table, of the companion tables a
// mask chooses (0x02 adds, 0x04 deletes, 0x10 layer tables, 0x20 the table
// itself, 0x40 raster tables, 0x80 XML tables), of all their indexes or of
// one named index. Each gathering is one DBMS_STATS call with the names as
// values (db_table_analyze_schema_object). The mask 246 (every bit) asks
// for all and makes a missing companion harmless. Owners and object names
// are carried as the catalogue stores them and quoted for the call: the
// table's as parsed from its SQL name, the companions' made by the name
// makers (SQL form) taken to their stored form first.
// Not here: index rebuilds (index_rebuild.cpp).
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kAdds = 0x02, kDeletes = 0x04, kLayer = 0x10, kTable = 0x20, kRaster = 0x40,
                  kXml = 0x80, kActing = 0xf6, kAll = 246;

// What one call works on.
struct S_Stats {
  DB_ConnectionRecord *conn;
  std::u16string owner, table, qualified;
  int32_t mask;
  bool all, gathered = false;
  SE_LayerRecord *layer = nullptr;
  bool layer_read = false;
  int layer_status = SE_SUCCESS;
};

bool S_tolerated(const S_Stats &s, int rc, std::initializer_list<int> codes) {
  if (!s.all) return false;
  for (int c : codes)
    if (rc == c) return true;
  return false;
}

// Statistics of one table (is_table non-zero) or index by its owner and
// name as stored, each part quoted so that DBMS_STATS does not fold it.
int S_analyze(DB_ConnectionRecord *conn, int16_t is_table, const SE_WCHAR *owner,
              const SE_WCHAR *name) {
  std::u16string quoted;
  int rc = db_quote_table_name(owner, name, &quoted);
  if (rc != SE_SUCCESS) return rc;
  return db_table_analyze_schema_object(conn, is_table, nullptr, quoted.c_str(), nullptr);
}

int S_gather_table(const S_Stats &s, const SE_WCHAR *owner, const SE_WCHAR *name) {
  return S_analyze(s.conn, 1, owner, name);
}

// The table part of a name maker's "[owner.]table", as stored.
std::u16string S_stored_table(DB_ConnectionRecord *conn, const SE_WCHAR *name) {
  std::u16string owner, table;
  db_table_stored_parts(conn, name, &owner, &table);
  return table;
}

int S_layer(S_Stats *s) {
  if (!s->layer_read) {
    s->layer_read = true;
    // by owner and table as stored: "Gsq" does not take the layer of "GSQ"
    s->layer_status = db_registry_layers_services()->layer_by_stored_name(
        s->conn, nullptr, s->owner.c_str(), s->table.c_str(), nullptr, &s->layer);
  }
  return s->layer_status;
}

// Whether owner.table (as stored, compared as stored: "Gs q" is not "GS Q")
// is the table of an ST_GEOMETRY layer.
bool S_is_st_layer_table(S_Stats *s, const SE_WCHAR *owner, const SE_WCHAR *table) {
  return S_layer(s) == SE_SUCCESS && (s->layer->eflags & DB_STORAGE_ST_GEOMETRY) &&
         s->owner == owner && s->table == table;
}

// Index statistics of every index of one table (table statistics for the
// table of an ST_GEOMETRY layer); -64 when it has none. Owner and table
// as stored.
int S_analyze_table_indexes(S_Stats *s, const SE_WCHAR *owner, const SE_WCHAR *table) {
  if (S_is_st_layer_table(s, owner, table)) return S_gather_table(*s, owner, table);
  DB_RegistryRows rows;
  int rc = db_registry_read_rows(
      s->conn,
      u"SELECT index_name FROM all_indexes WHERE table_owner = :owner AND table_name = :table_name",
      {31}, &rows, {{":owner", owner}, {":table_name", table}});
  if (rc == SE_DB_IO_ERROR)
    SES_print_qelerr(db_conn_log(s->conn), 0, "S_analyze_table_indexes() Fetch Error(%d)\n",
                     s->conn->xerr.dbms_error);
  if (rc != SE_SUCCESS) return rc;
  if (rows.rows.empty()) return SE_INDEX_NOEXIST;
  for (const auto &r : rows.rows) {
    rc = S_analyze(s->conn, 0, owner, r[0].c_str());
    if (rc == SE_INVALID_PARAM_VALUE) continue;  // a name no SQL text can hold
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// The registration when the table has one (not registered is no failure).
int S_registration(S_Stats *s, SE_Registration *reg, bool *found) {
  int rc = db_registration_lookup(s->conn, s->qualified.c_str(), reg);
  *found = rc == SE_SUCCESS;
  // without a registry no table is registered
  return rc == SE_REGISTRATION_NOEXIST || rc == SE_TABLE_NOEXIST ? SE_SUCCESS : rc;
}

int S_versioned_tables(S_Stats *s, bool indexes) {
  if (!(s->mask & (kAdds | kDeletes))) return SE_SUCCESS;
  SE_Registration reg{};
  bool found = false;
  int rc = S_registration(s, &reg, &found);
  if (rc != SE_SUCCESS) return rc;
  if (!found || !(reg.object_flags & DB_REG_MULTIVERSION))
    return s->all ? SE_SUCCESS : SE_NOT_MULTIVERSION;
  SE_WCHAR name[DB_TABLE_NAME_UNITS];
  for (int32_t bit : {kAdds, kDeletes}) {
    if (!(s->mask & bit)) continue;
    if (bit == kAdds)
      db_make_adds_table_name(reg.registration_id, nullptr, name);
    else
      db_make_deletes_table_name(reg.registration_id, nullptr, name);
    bool st_adds =
        bit == kAdds && S_layer(s) == SE_SUCCESS && (s->layer->eflags & DB_STORAGE_ST_GEOMETRY);
    rc = indexes && !st_adds ? S_analyze_table_indexes(s, s->owner.c_str(), name)
                             : S_gather_table(*s, s->owner.c_str(), name);
    if (rc != SE_SUCCESS && !S_tolerated(*s, rc, {SE_TABLE_NOEXIST, SE_INDEX_NOEXIST})) return rc;
  }
  return SE_SUCCESS;
}

int S_raster(S_Stats *s, bool indexes) {
  SE_RasterColumnRecord raster{};
  int rc = DB_rastercolumn_get_info_by_name(s->conn, nullptr, s->qualified.c_str(), nullptr,
                                            nullptr, &raster);
  if (rc == SE_RASTER_COLUMN_NOEXIST) return s->all || indexes ? SE_SUCCESS : rc;
  if (rc != SE_SUCCESS) return rc;
  int32_t kind = (raster.rastercolumn_mask >> 16) & 0x3, id = raster.rastercolumn_id;
  SE_WCHAR band[DB_TABLE_NAME_UNITS * 2], block[DB_TABLE_NAME_UNITS * 2],
      aux[DB_TABLE_NAME_UNITS * 2], ras[DB_TABLE_NAME_UNITS * 2], sdo[DB_TABLE_NAME_UNITS * 2];
  db_make_band_table_name(s->conn, nullptr, id, band);
  db_make_block_table_name(s->conn, nullptr, id, block);
  db_make_auxiliary_table_name(s->conn, nullptr, id, aux);
  db_make_raster_table_name(s->conn, nullptr, id, ras);
  db_make_sdo_raster_table_name(s->conn, nullptr, id, sdo);
  const SE_WCHAR *owner = raster.owner;
  auto one = [&](const SE_WCHAR *t) {
    std::u16string n = S_stored_table(s->conn, t);
    return indexes ? S_analyze_table_indexes(s, owner, n.c_str())
                   : S_gather_table(*s, owner, n.c_str());
  };
  if (kind == 2) return one(sdo);
  if (kind == 3) {
    one(block);
    if (!indexes) one(aux);
    return SE_SUCCESS;
  }
  std::vector<const SE_WCHAR *> tables = indexes
                                             ? std::vector<const SE_WCHAR *>{band, block}
                                             : std::vector<const SE_WCHAR *>{band, block, aux, ras};
  for (const SE_WCHAR *t : tables)
    if ((rc = one(t)) != SE_SUCCESS) return rc;
  return SE_SUCCESS;
}

// The XML columns by the table's registration (found by its name as
// stored), each column's document and index tables in the table's owner.
int S_xml(S_Stats *s, bool indexes) {
  SE_Registration reg{};
  bool found = false;
  int rc = S_registration(s, &reg, &found);
  if (rc != SE_SUCCESS) return rc;
  DB_RegistryRows rows;
  if (found && (rc = db_registry_xml_column_ids(s->conn, reg.registration_id, &rows)) != SE_SUCCESS)
    return rc;
  if (rows.rows.empty()) return s->all ? SE_SUCCESS : SE_XML_COLUMN_NOEXIST;
  const SE_WCHAR *owner = reg.owner;
  for (size_t i = 0; rc == SE_SUCCESS && i < rows.rows.size(); i++) {
    int32_t id = static_cast<int32_t>(
        std::stol(std::string(rows.rows[i][0].begin(), rows.rows[i][0].end())));
    SE_WCHAR doc[DB_TABLE_NAME_UNITS * 2], idx[DB_TABLE_NAME_UNITS * 2];
    db_make_xmldoc_table_name(id, owner, doc);
    db_make_xmlidx_table_name(id, owner, idx);
    std::u16string d = S_stored_table(s->conn, doc), x = S_stored_table(s->conn, idx);
    if (indexes) {
      rc = S_analyze_table_indexes(s, owner, d.c_str());
      if (S_tolerated(*s, rc, {SE_INDEX_NOEXIST})) rc = SE_SUCCESS;
      if (rc == SE_SUCCESS) {
        rc = S_analyze_table_indexes(s, owner, x.c_str());
        if (rc == SE_INDEX_NOEXIST) rc = SE_SUCCESS;
      }
    } else {
      rc = S_gather_table(*s, owner, d.c_str());
      if (S_tolerated(*s, rc, {SE_TABLE_NOEXIST})) rc = SE_SUCCESS;
      if (rc == SE_SUCCESS) S_gather_table(*s, owner, x.c_str());
    }
  }
  return rc;
}

int S_layer_tables(S_Stats *s) {
  int rc = S_layer(s);
  if (rc == SE_LAYER_NOEXIST) return s->all ? SE_SUCCESS : rc;
  if (rc != SE_SUCCESS) return rc;
  if (s->layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY))
    return db_analyze_sqltype_index_table(s->conn, s->layer, nullptr,
                                          s->layer->eflags & DB_STORAGE_ST_GEOMETRY
                                              ? DB_STORAGE_ST_GEOMETRY
                                              : DB_STORAGE_SDO_GEOMETRY);
  SE_WCHAR f[DB_TABLE_NAME_UNITS * 2], sp[DB_TABLE_NAME_UNITS * 2];
  db_make_feature_table_name(s->conn, nullptr, s->layer->layer_id, f);
  db_make_spix_table_name(s->conn, nullptr, s->layer->layer_id, sp);
  rc = S_gather_table(*s, s->owner.c_str(), S_stored_table(s->conn, f).c_str());
  if (rc != SE_SUCCESS && rc != SE_TABLE_NOEXIST) return rc;
  return S_gather_table(*s, s->owner.c_str(), S_stored_table(s->conn, sp).c_str());
}

int S_analyze_tables(S_Stats *s) {
  int rc;
  if ((s->mask & kTable) && !s->gathered &&
      (rc = S_gather_table(*s, s->owner.c_str(), s->table.c_str())) != SE_SUCCESS)
    return rc;
  if ((s->mask & kLayer) && (rc = S_layer_tables(s)) != SE_SUCCESS) return rc;
  if ((s->mask & kRaster) && (rc = S_raster(s, false)) != SE_SUCCESS) return rc;
  if ((s->mask & kXml) && (rc = S_xml(s, false)) != SE_SUCCESS) return rc;
  return S_versioned_tables(s, false);
}

int S_analyze_all_indexes_by_keyword(S_Stats *s) {
  int rc;
  if (s->mask & kActing) {
    if (S_layer(s) == SE_SUCCESS && (s->layer->eflags & DB_STORAGE_ST_GEOMETRY) && !s->gathered) {
      if ((rc = S_gather_table(*s, s->owner.c_str(), s->table.c_str())) != SE_SUCCESS) return rc;
      s->gathered = true;
    }
    if ((rc = S_versioned_tables(s, true)) != SE_SUCCESS) return rc;
    if (s->mask & kLayer) {
      rc = S_layer(s);
      if (rc != SE_SUCCESS && !(rc == SE_LAYER_NOEXIST && s->all)) return rc;
      if (rc == SE_SUCCESS &&
          !(s->layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY))) {
        SE_WCHAR f[DB_TABLE_NAME_UNITS * 2];
        db_make_feature_table_name(s->conn, nullptr, s->layer->layer_id, f);
        std::u16string stored = S_stored_table(s->conn, f);
        if ((rc = S_analyze_table_indexes(s, s->owner.c_str(), stored.c_str())) != SE_SUCCESS)
          return rc;
      }
    }
    if ((s->mask & kRaster) && (rc = S_raster(s, true)) != SE_SUCCESS) return rc;
    if ((s->mask & kXml) && (rc = S_xml(s, true)) != SE_SUCCESS) return rc;
    if (!(s->mask & kTable) || s->gathered) return SE_SUCCESS;
  }
  return S_analyze_table_indexes(s, s->owner.c_str(), s->table.c_str());
}

// The table a named index must be on, by the mask.
int S_index_exists_on_table_by_keyword(S_Stats *s, const SE_WCHAR *owner, const SE_WCHAR *index) {
  std::u16string table;
  int32_t m = s->mask;
  if (!(m & kActing) || m == kTable) {
    table = s->table;
  } else if (m == kAdds || m == kDeletes) {
    SE_Registration reg{};
    bool found = false;
    int rc = S_registration(s, &reg, &found);
    if (rc != SE_SUCCESS) return rc;
    if (!found || !(reg.object_flags & DB_REG_MULTIVERSION)) return SE_NOT_MULTIVERSION;
    table = db_wformat(m == kAdds ? "A%d" : "D%d", static_cast<int>(reg.registration_id));
  } else if (m == kLayer) {
    int rc = S_layer(s);
    if (rc != SE_SUCCESS) return rc;
    table = db_wformat("F%d", static_cast<int>(s->layer->layer_id));
  } else {
    return SE_INDEX_NOEXIST;
  }
  DB_RegistryRows rows;
  int rc = db_registry_read_rows(
      s->conn,
      u"SELECT COUNT(*) FROM all_indexes WHERE index_name = :index_name "
      u"AND table_name = :table_name AND table_owner = :owner",
      {16}, &rows, {{":index_name", index}, {":table_name", table}, {":owner", owner}});
  if (rc != SE_SUCCESS || rows.rows.empty() || rows.rows[0][0] == u"0") return SE_INDEX_NOEXIST;
  return SE_SUCCESS;
}

// Whether the table (owner and table as stored) has an SDO_GEOMETRY or
// ST_GEOMETRY column. The describe reads the names as SQL writes them, so
// each is quoted where it needs it ("Gsq" is not the table GSQ).
bool S_has_native_spatial_column(DB_ConnectionRecord *conn, const std::u16string &owner,
                                 const std::u16string &table, int *status) {
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t n = 0, view = 0, id = 0;
  *status = db_registry_describe_stored(conn, owner.c_str(), table.c_str(), &cols, &n, &view, &id);
  bool found = false;
  for (int32_t i = 0; i < n; i++)
    found = found || SES_wa_strcmp(cols[i].type_name, "SDO_GEOMETRY") == 0 ||
            SES_wa_strcmp(cols[i].type_name, "ST_GEOMETRY") == 0;
  free(cols);
  return found;
}

}  // namespace

extern "C" int db_analyze_sqltype_index_table(DB_ConnectionRecord *conn,
                                              const SE_LayerRecord *layer, void *,
                                              int32_t storage) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  if (storage != DB_STORAGE_ST_GEOMETRY) return SE_SUCCESS;
  SE_WCHAR name[DB_TABLE_NAME_UNITS * 2];
  int rc = db_stgeom_get_spix_table_name(conn, layer->owner, layer->table_name, name);
  if (rc == SE_TABLE_NOEXIST) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  S_analyze(conn, 1, layer->owner, S_stored_table(conn, name).c_str());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_update_dbms_stats(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                          const SE_WCHAR *index, void *, int32_t mask) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  S_Stats s{conn, u"", u"", u"", mask, mask == kAll};
  if (!db_table_stored_parts(conn, table, &s.owner, &s.table)) return SE_INVALID_PARAM_VALUE;
  if (s.owner.empty()) {
    SE_WCHAR user[DB_OWNER_NAME_UNITS];
    DB_instance_get_current_user(conn, user);
    s.owner = user;
  }
  // the lookups of the registration and columns read the name in SQL form
  if (db_quote_table_name(s.owner.c_str(), s.table.c_str(), &s.qualified) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  int status = SE_SUCCESS;
  bool spatial = S_has_native_spatial_column(conn, s.owner, s.table, &status);
  bool all_indexes = index && SES_wstrcasecmp(index, u"ALL") == 0;
  int rc;
  if ((all_indexes || (mask & kActing)) && spatial && (mask & kTable)) {
    if ((rc = S_gather_table(s, s.owner.c_str(), s.table.c_str())) != SE_SUCCESS) return rc;
    s.gathered = true;
  }
  if (all_indexes) return S_analyze_all_indexes_by_keyword(&s);
  if (index && index[0]) {
    if (mask == kAll) return SE_INDEX_NOEXIST;
    // the host's index name, its owner the table's when it names none
    std::u16string iowner, iname;
    if (!db_table_stored_parts(conn, index, &iowner, &iname)) return SE_INVALID_PARAM_VALUE;
    if (iowner.empty()) iowner = s.owner;
    if ((rc = S_index_exists_on_table_by_keyword(&s, iowner.c_str(), iname.c_str())) != SE_SUCCESS)
      return rc;
    return S_analyze(conn, 0, iowner.c_str(), iname.c_str());
  }
  if (!(mask & kActing)) return status;
  if ((rc = S_analyze_tables(&s)) != SE_SUCCESS) return rc;
  rc = S_analyze_all_indexes_by_keyword(&s);
  return rc == SE_INDEX_NOEXIST ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
