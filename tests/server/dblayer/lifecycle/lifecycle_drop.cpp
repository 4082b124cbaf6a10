// The end of a case's table as the server makes it (the table mode undone,
// the layer deleted with its tables, trigger, indexes and metadata, the
// extra column's storage removed, the registration deleted and the table
// dropped), the rasters the host writes, and the checks that nothing is
// left behind: rows of the side tables that no live row names, dictionary
// objects and catalogue rows of what was dropped.
#include <cstring>
#include <tuple>

#include "db_cursor_slots.h"
#include "db_edit_caches.h"
#include "db_layers.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_xml.h"
#include "lifecycle_case.h"
#include "qel_status.h"
#include "qel_string.h"

namespace lifecycle {
// The dictionary objects of LC_OWNER, but the connection's keyset table
// and log-file data tables, which live as long as the connection.
std::string Lifecycle::objects() {
  return host_.list(
      u"SELECT object_type || ' ' || object_name FROM user_objects WHERE object_name NOT LIKE "
      u"'KEYSET%' AND object_name NOT LIKE 'QEL_LOG%' ORDER BY 1");
}

namespace {

int32_t S_max_raster(void *conn, const SE_RasterColumnRecord *c) {
  int32_t v = 0;
  return DB_raster_get_max_id(static_cast<DB_ConnectionRecord *>(conn), c->rastercolumn_id, &v) == 0
             ? v
             : -1;
}
int32_t S_max_band(void *conn, const SE_RasterColumnRecord *c) {
  int32_t v = 0;
  return DB_rasterband_get_max_id(static_cast<DB_ConnectionRecord *>(conn), c->rastercolumn_id,
                                  &v) == 0
             ? v
             : -1;
}

// The raster column's record and the server record its id generators take.
struct RasterIds {
  SM_ServerRecord rec{};
  SE_RasterColumnRecord column{};
  int rc = 0;
  RasterIds(DB_ConnectionRecord *conn, int32_t id) {
    rec.conn = conn;
    rec.errlog = db_conn_log(conn);
    rc = DB_rastercolumn_get_info_by_id(conn, nullptr, id, &column);
  }
};

}  // namespace

// A raster with one band under ids from the column's generators, which the
// library's own raster copies draw from too.
void Lifecycle::add_raster(Row *row) {
  RasterIds ids(conn_, rastercolumn_id_);
  EXPECT_EQ(ids.rc, 0) << "the raster column " << host_.xerr();
  SE_RasterRecord r{};
  EXPECT_EQ(SM_raster_get_id(&ids.rec, &ids.column, S_max_raster, conn_, &r.raster_id), 0)
      << host_.xerr();
  r.rastercolumn_id = rastercolumn_id_;
  EXPECT_EQ(DB_raster_def_insert(conn_, &r), 0) << "DB_raster_def_insert " << host_.xerr();
  SE_RasterBandRecord b{};
  EXPECT_EQ(SM_rasterband_get_id(&ids.rec, &ids.column, S_max_band, conn_, &b.rasterband_id), 0)
      << host_.xerr();
  b.raster_id = r.raster_id;
  b.sequence_nbr = 1;
  b.rastercolumn_id = rastercolumn_id_;
  b.band_width = b.band_height = 4;
  b.block_width = b.block_height = 4;
  b.band_types = 0x10;
  EXPECT_EQ(DB_rasterband_def_insert(conn_, &b), 0) << "DB_rasterband_def_insert " << host_.xerr();
  band_of_[r.raster_id] = b.rasterband_id;
  row->raster = r.raster_id;
  row->bands = band_text(1, &b);
}

// The raster's one tile, the row's bytes, keyed by its band.
void Lifecycle::write_tile(DB_StreamRecord *s, const Row &r) {
  std::string tile(4, '\0');
  tile += r.extra;
  int32_t n = int32_t(r.extra.size());
  auto band = band_of_.find(r.raster);
  ASSERT_NE(band, band_of_.end()) << "raster " << r.raster << " has no band of the case";
  EXPECT_EQ(DB_execute_insert_tile(s, r.raster, band->second, 0, 0, 0,
                                   reinterpret_cast<unsigned char *>(tile.data()), n, n),
            0)
      << "tile of raster " << r.raster << ": " << Host::xerr(s);
  EXPECT_EQ(DB_execute_insert_tile(s, r.raster, 0, 0, 0, 0, nullptr, 0, n), 0)
      << "end of raster " << r.raster << ": " << Host::xerr(s);
}

std::string band_text(int32_t count, const SE_RasterBandRecord *bands) {
  std::string out;
  for (int32_t i = 0; bands && i < count; i++) {
    const SE_RasterBandRecord &b = bands[i];
    out += (out.empty() ? "" : "; ") + std::string("band ") + std::to_string(b.sequence_nbr) +
           ": " + std::to_string(b.band_width) + "x" + std::to_string(b.band_height) + " in " +
           std::to_string(b.block_width) + "x" + std::to_string(b.block_height) +
           " blocks, types " + std::to_string(b.band_types);
  }
  return out;
}

void Lifecycle::drop() {
  if (awaiting(Check::Drop)) return;
  end_history();
  drop_history();
  disable_mode();
  drop_xml_column(qualified(), reg_);
  std::vector<std::u16string> names;
  for (const SE_WCHAR *c : column_names(true, true)) names.push_back(c);
  drop_table(table_, &reg_, layer_id_, &layer_, rastercolumn_id_, names);
}

// The XML column of a table of the case: own-storage columns go with
// every object of theirs; an XMLType column through the column delete,
// which serves that kind.
void Lifecycle::drop_xml_column(const std::u16string &qualified_table, const SE_Registration &reg) {
  if (!(reg.object_flags & DB_REG_HAS_XML)) return;
  int rc = 0;
  if (c_.extra == Extra::XmlType) {
    SE_XmlColumnInfo info{};
    db_wcopy(info.table_name, 226, qualified_table.c_str());
    db_wcopy(info.column_name, 32, u"DOC");
    info.xflags = XFLAG_DB_XML;
    rc = DB_xmlcolumn_delete(conn_, &info, &reg);
  } else {
    rc = DB_xml_columns_delete_all(conn_, &reg);
  }
  EXPECT_EQ(rc, 0) << "removing the XML column of " << utf8(qualified_table) << " " << host_.xerr();
}

// A table of the case as the server removes it: its layer with the
// layer's tables, trigger, indexes and metadata, its raster column with
// the raster tables, its registration and column registry rows, the table.
void Lifecycle::drop_table(const std::u16string &table, SE_Registration *reg, int32_t layer_id,
                           SE_LayerRecord **layer, int32_t raster_id,
                           const std::vector<std::u16string> &columns) {
  if (*layer) {
    if (feature_table()) {
      EXPECT_EQ(DB_layer_drop_user_trigger(conn_, layer_id), 0) << host_.xerr();
    }
    EXPECT_EQ(DB_layer_disable_attr_indices(conn_, layer_id), 0) << host_.xerr();
    if (c_.storage == Storage::Sdo) {
      EXPECT_EQ(DB_layer_delete_sqltype_metadata(conn_, *layer), 0) << host_.xerr();
    }
    EXPECT_EQ(DB_layer_drop_tables(conn_, layer_id), 0) << "DB_layer_drop_tables " << host_.xerr();
    EXPECT_EQ(DB_sp_layers_def_delete(conn_, layer_id), 0)
        << "DB_sp_layers_def_delete " << host_.xerr();
    db_transaction_commit(conn_);
    *layer = nullptr;
    host_.touch();
  }
  if (raster_id) {
    SE_RasterColumnRecord r{};
    r.rastercolumn_id = raster_id;
    db_wcopy(r.owner, DB_OWNER_NAME_UNITS, kOwner);
    db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, table.c_str());
    db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, u"RASTER");
    r.rastercolumn_mask = DB_RASTER_KIND_BLOB << 16;
    {
      // The column's id generators go with it.
      RasterIds ids(conn_, raster_id);
      EXPECT_EQ(ids.rc, 0) << host_.xerr();
      // -37: the column never drew an id.
      for (int rc : {SM_raster_clear_ids(&ids.rec, &ids.column),
                     SM_rasterband_clear_ids(&ids.rec, &ids.column)})
        EXPECT_TRUE(rc == 0 || rc == SE_TABLE_NOEXIST)
            << "the raster id generators: " << rc << " " << host_.xerr();
    }
    EXPECT_EQ(DB_rastercolumn_drop_user_trigger(conn_, raster_id), 0) << host_.xerr();
    EXPECT_EQ(DB_rastercolumn_drop_tables(conn_, &r), 0)
        << "DB_rastercolumn_drop_tables " << host_.xerr();
    EXPECT_EQ(DB_sp_rastercolumn_def_delete(conn_, raster_id), 0) << host_.xerr();
    host_.touch();
  }
  if (reg->registration_id) {
    EXPECT_EQ(DB_sp_registry_def_delete(conn_, reg->registration_id), 0)
        << "DB_sp_registry_def_delete " << host_.xerr();
    for (const std::u16string &c : columns) {
      SE_RegisteredColumnRecord r{};
      db_wcopy(r.owner, 32, kOwner);
      db_wcopy(r.table_name, 160, table.c_str());
      db_wcopy(r.column_name, DB_COLUMN_NAME_CAPACITY, c.c_str());
      EXPECT_EQ(DB_column_registry_def_delete(conn_, &r), 0) << host_.xerr();
    }
    // The row-id sequence, when the server's ids were asked for.
    std::u16string sequence = std::u16string(kOwner) + u".R" + num(reg->registration_id);
    int rc = DBS_sequence_delete(conn_, sequence.c_str());
    EXPECT_TRUE(rc == 0 || rc == SE_TABLE_NOEXIST)
        << "the row-id sequence: " << rc << " " << host_.xerr();
  }
  EXPECT_EQ(DB_table_drop(conn_, table.c_str()), 0) << "DB_table_drop " << host_.xerr();
  db_transaction_commit(conn_);
}

// Nothing of the case is left: no dictionary object it made, no catalogue
// row naming its table, layer, registration or columns.
void Lifecycle::leftovers() {
  if (awaiting(Check::Leftovers)) return;
  EXPECT_EQ(objects(), objects_before_) << "dictionary objects left behind";
  // The statements the connection kept for the case's tables went with
  // their layers and registrations; from the second case of its kinds on
  // the connection on, the connection holds no more statements than before.
  const Held now = held();
  EXPECT_EQ(now.edit_entries, held_before_.edit_entries)
      << "edit entries of registrations that are gone";
  EXPECT_EQ(now.spatial, held_before_.spatial) << "spatial statements of layers that are gone";
  EXPECT_EQ(now.difference, held_before_.difference)
      << "difference statements of registrations that are gone";
  EXPECT_EQ(now.generic, held_before_.generic)
      << "generic statements of registrations that are gone";
  EXPECT_EQ(now.points_only, held_before_.points_only)
      << "points-only entries of layers that are gone";
  EXPECT_EQ(now.archive_edits, held_before_.archive_edits)
      << "archive edit records of registrations that are gone";
  if (kind_seen_) {
    EXPECT_EQ(now.statements, held_before_.statements) << "held statements left behind";
  }
  for (int32_t id : {reg_.registration_id, hreg_.registration_id}) {
    if (id == 0) continue;
    for (auto [what, cache, size] :
         {std::make_tuple("difference", conn_->diff_cache, conn_->diff_cache_size),
          std::make_tuple("generic", conn_->generic_cache, conn_->generic_cache_size)})
      for (int32_t i = 0; cache && i < size; i++)
        EXPECT_NE(cache[i].key, id) << what << " statements kept for registration " << id;
  }
  // The table's and its history table's names.
  std::u16string t = u" IN ('" + table_ + u"', '" + table_ + u"_H')", r = num(reg_.registration_id),
                 l = num(layer_id_);
  struct Probe {
    const char *what;
    std::u16string sql;
  } const probes[] = {
      {"LAYERS", u"SELECT COUNT(*) FROM qel.layers WHERE table_name" + t + u" OR layer_id = " + l},
      {"GEOMETRY_COLUMNS", u"SELECT COUNT(*) FROM qel.geometry_columns WHERE f_table_name" + t},
      {"TABLE_REGISTRY", u"SELECT COUNT(*) FROM qel.table_registry WHERE table_name" + t},
      {"COLUMN_REGISTRY", u"SELECT COUNT(*) FROM qel.column_registry WHERE table_name" + t},
      {"RASTER_COLUMNS", u"SELECT COUNT(*) FROM qel.raster_columns WHERE table_name" + t},
      {"XML columns", u"SELECT COUNT(*) FROM qel.qel_xml_columns WHERE registration_id = " + r},
      {"archives", u"SELECT COUNT(*) FROM qel.qel_archives WHERE archiving_regid = " + r},
      {"modified tables",
       u"SELECT COUNT(*) FROM qel.mvtables_modified WHERE registration_id = " + r},
      {"SDO metadata", u"SELECT COUNT(*) FROM user_sdo_geom_metadata WHERE table_name" + t},
      {"ST columns", u"SELECT COUNT(*) FROM qel.st_geometry_columns WHERE table_name" + t},
  };
  for (const Probe &p : probes) EXPECT_EQ(host_.count(p.sql), 0) << p.what << " rows left behind";
}

Lifecycle::Held Lifecycle::held() const {
  Held h{conn_->held_cursors,
         0,
         conn_->spatial_cache_nodes,
         conn_->diff_cache_nodes,
         conn_->generic_cache_nodes,
         conn_->ptsonly_cache_used,
         0};
  for (const DB_EditCache *e = conn_->edit_cache; e; e = e->next) h.edit_entries++;
  for (const DB_ArchiveEditRecord *a = conn_->archive_edit_cache; a; a = a->next) h.archive_edits++;
  return h;
}

// Side-table rows no live row names, after a step: features and grid
// rows, delta rows, documents, rasters with their bands and tiles (the
// history table's are checked with its rows).
void Lifecycle::expect_no_orphans(const char *when, bool marked_allowed) {
  if (awaiting(Check::Leftovers)) return;
  expect_no_orphans_of({table_, reg_.registration_id, bool(reg_.object_flags & DB_REG_MULTIVERSION),
                        layer_id_, c_.extra == Extra::XmlOwn ? xml_column_id_ : 0,
                        c_.extra == Extra::Raster ? rastercolumn_id_ : 0},
                       when, marked_allowed);
}

void Lifecycle::expect_no_history_orphans(const char *when) {
  if (awaiting(Check::Leftovers) || history_.empty()) return;
  expect_no_orphans_of(
      {history_, hreg_.registration_id, false, feature_table() ? history_layer_id_ : 0,
       c_.extra == Extra::XmlOwn ? history_xml_column_id_ : 0,
       c_.extra == Extra::Raster ? history_raster_id_ : 0},
      (std::string(when) + ", the history table").c_str(), false);
}

void Lifecycle::expect_no_orphans_of(const SideTables &t, const char *when, bool marked_allowed) {
  const std::u16string &table = t.table;
  std::u16string adds = u"A" + num(t.registration_id);
  auto used = [&](const std::u16string &column) {
    std::u16string u =
        u"SELECT " + column + u" FROM " + table + u" WHERE " + column + u" IS NOT NULL";
    if (t.versioned)
      u += u" UNION SELECT " + column + u" FROM " + adds + u" WHERE " + column + u" IS NOT NULL";
    return u;
  };
  if (feature_table() && t.layer_id) {
    std::u16string f = u"F" + num(t.layer_id), s = u"S" + num(t.layer_id);
    EXPECT_EQ(
        host_.count(u"SELECT COUNT(*) FROM " + f + u" WHERE fid NOT IN (" + used(u"SHAPE") + u")"),
        0)
        << when << ": feature rows no row names";
    EXPECT_EQ(host_.count(u"SELECT COUNT(*) FROM " + s + u" WHERE sp_fid NOT IN (SELECT fid FROM " +
                          f + u")"),
              0)
        << when << ": grid rows without feature";
    EXPECT_EQ(host_.count(u"SELECT COUNT(*) FROM (" + used(u"SHAPE") +
                          u") u WHERE u.shape NOT IN (SELECT fid FROM " + f + u")"),
              0)
        << when << ": rows naming a feature that is gone";
  }
  if (t.versioned) {
    // Delta rows belong to states that exist; a deletes row names a row
    // version there is: a base row, or its state's adds row.
    std::u16string deletes = u"D" + num(t.registration_id);
    EXPECT_EQ(host_.count(u"SELECT COUNT(*) FROM " + adds +
                          u" WHERE qel_state_id NOT IN (SELECT state_id FROM qel.states)"),
              0)
        << when << ": adds rows of states that are gone";
    EXPECT_EQ(
        host_.count(u"SELECT COUNT(*) FROM " + deletes +
                    u" d WHERE deleted_at NOT IN (SELECT state_id FROM qel.states) OR "
                    u"(d.qel_state_id = 0 AND d.qel_deletes_row_id NOT IN (SELECT OBJECTID "
                    u"FROM " +
                    table + u")) OR (d.qel_state_id <> 0 AND NOT EXISTS (SELECT 1 FROM " + adds +
                    u" a WHERE a.OBJECTID = d.qel_deletes_row_id AND a.qel_state_id = "
                    u"d.qel_state_id))"),
        0)
        << when << ": deletes rows that name no row version";
  }
  if (t.xml_column_id) {
    std::u16string doc = u"QEL_XML_DOC" + num(t.xml_column_id);
    EXPECT_EQ(host_.count(u"SELECT COUNT(*) FROM " + doc + u" WHERE qel_xml_id NOT IN (" +
                          used(u"DOC") + u")"),
              0)
        << when << ": documents no row names";
    EXPECT_EQ(host_.count(u"SELECT COUNT(*) FROM (" + used(u"DOC") +
                          u") u WHERE u.doc NOT IN (SELECT qel_xml_id FROM " + doc + u")"),
              0)
        << when << ": rows naming a document that is gone";
  }
  if (t.raster_column_id) {
    std::u16string n = num(t.raster_column_id);
    // A raster the trigger marked waits for the next orphan clean-up.
    EXPECT_EQ(
        host_.count(u"SELECT COUNT(*) FROM QEL_RAS_" + n + u" WHERE raster_id NOT IN (" +
                    used(u"RASTER") + u")" + (marked_allowed ? u" AND raster_flags IS NULL" : u"")),
        0)
        << when << ": rasters no row names";
    EXPECT_EQ(host_.count(u"SELECT COUNT(*) FROM QEL_BND_" + n +
                          u" WHERE raster_id NOT IN (SELECT raster_id FROM QEL_RAS_" + n + u")"),
              0)
        << when << ": bands without raster";
    EXPECT_EQ(
        host_.count(u"SELECT COUNT(*) FROM QEL_BLK_" + n +
                    u" WHERE rasterband_id NOT IN (SELECT rasterband_id FROM QEL_BND_" + n + u")"),
        0)
        << when << ": tiles without band";
  }
}

}  // namespace lifecycle
