// The birth of a case's table as the server makes it: the business table
// from column definitions, its registration with a server-kept row-id
// column, the layer through the layer operations (the table check, the
// LAYERS row, the storage's tables, the spatial column with its trigger,
// index and metadata, the repository owner's grant), the extra column
// through its own subsystem, and the table mode: versioning, archiving in
// the table's own rows, or a history table filled from the states.
#include <cstring>

#include "db_archive.h"
#include "db_layers.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "kvr_coordref.h"
#include "lifecycle_case.h"
#include "qel_status.h"
#include "qel_string.h"

namespace lifecycle {
namespace {

// Shape kinds every layer of the suite takes: nil, points, lines, simple
// lines, areas, multipart.
constexpr int32_t kShapeKinds = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x40000;

int32_t S_storage_bit(Storage s) {
  switch (s) {
    case Storage::Binary:
      return DB_STORAGE_QELBINARY;
    case Storage::Lob:
      return DB_STORAGE_QELLOB;
    case Storage::Wkb:
      return DB_STORAGE_OGCWKB;
    case Storage::St:
      return DB_STORAGE_ST_GEOMETRY;
    case Storage::Sdo:
      return DB_STORAGE_SDO_GEOMETRY;
  }
  return 0;
}

SE_COLUMN_DEFW S_def(const char16_t *name, int32_t type, int32_t size = 0, int16_t digits = 0,
                     int32_t nullable = 1) {
  SE_COLUMN_DEFW d{};
  db_wcopy(d.name, DB_COLUMN_NAME_CAPACITY, name);
  d.qel_type = type;
  d.size = size;
  d.decimal_digits = digits;
  d.nullable = nullable;
  d.row_id_type = DB_ROWID_NONE;
  return d;
}

}  // namespace

std::u16string Lifecycle::extra_column() const {
  switch (c_.extra) {
    case Extra::XmlOwn:
    case Extra::XmlType:
      return u"DOC";
    case Extra::Raster:
      return u"RASTER";
    case Extra::LongRaw:
      return u"RAWDATA";
    default:
      return u"";
  }
}

int32_t Lifecycle::extra_type() const {
  switch (c_.extra) {
    case Extra::XmlOwn:
    case Extra::XmlType:
      return DB_COLTYPE_XML;
    case Extra::Raster:
      return DB_COLTYPE_RASTER;
    case Extra::LongRaw:
      return DB_COLTYPE_BLOB;
    default:
      return 0;
  }
}

std::vector<SE_COLUMN_DEFW> Lifecycle::column_defs(bool with_shape, bool with_extra) const {
  std::vector<SE_COLUMN_DEFW> defs = {
      S_def(u"OBJECTID", DB_COLTYPE_INT32, 0, 0, 0), S_def(u"NAME", DB_COLTYPE_NSTRING, 40),
      S_def(u"CODE", DB_COLTYPE_INT32), S_def(u"VAL", DB_COLTYPE_FLOAT64, 15, 4)};
  defs[0].row_id_type = DB_ROWID_SERVER;
  if (with_shape) defs.push_back(S_def(u"SHAPE", DB_COLTYPE_SHAPE));
  if (with_extra && extra_type()) defs.push_back(S_def(extra_column().c_str(), extra_type()));
  return defs;
}

bool Lifecycle::create() {
  return create_table() && register_table() && create_extra() && create_layer() && enable_mode();
}

// A creation step's status: 0 goes on; the refusal the case expects is
// noted and stops the creation; anything else fails the case.
bool Lifecycle::ok(int rc, const char *what) {
  if (rc == 0) return true;
  if (c_.refused && rc == c_.refused) {
    refusal_seen_ = true;
    return false;
  }
  ADD_FAILURE() << what << ": " << rc << " " << host_.xerr();
  return false;
}

// The business table: the row-id column, three attributes and, for LONG
// RAW, a binary column of a keyword whose attributes are LONG RAW.
bool Lifecycle::create_table() {
  std::vector<SE_COLUMN_DEFW> defs = column_defs(false, c_.extra == Extra::LongRaw);
  int rc = DB_table_create(conn_, table_.c_str(), int16_t(defs.size()), defs.data(),
                           c_.extra == Extra::LongRaw ? kLongRawKeyword : u"", 0);
  ok(rc, "DB_table_create");
  return rc == 0;
}

// TABLE_REGISTRY and COLUMN_REGISTRY rows, the row-id column made NOT
// NULL and unique.
bool Lifecycle::register_table() {
  reg_ = SE_Registration{};
  reg_.object_flags = DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM;
  if (c_.extra == Extra::LongRaw) db_wcopy(reg_.config_keyword, 32, kLongRawKeyword);
  return register_table(table_, &reg_, u"OBJECTID", column_defs(false, c_.extra == Extra::LongRaw));
}

// A table's registration (its flags and keyword set by the caller) with a
// server-kept row-id column, and its columns' registry rows.
bool Lifecycle::register_table(const std::u16string &table, SE_Registration *reg,
                               const char16_t *rowid, const std::vector<SE_COLUMN_DEFW> &columns) {
  std::memcpy(reg->marker, "ReG", 4);
  reg->registration_id = host_.next_registration_id();
  db_wcopy(reg->owner, DB_OWNER_NAME_UNITS, kOwner);
  db_wcopy(reg->table_name, DB_TABLE_NAME_UNITS, table.c_str());
  db_wcopy(reg->rowid_column, DB_COLUMN_NAME_UNITS, rowid);
  reg->minimum_id = 1;
  int rc = DB_sp_registry_def_insert(conn_, reg);
  ok(rc, "DB_sp_registry_def_insert");
  if (rc == 0) {
    rc = DB_registered_table_add_rowid_column(conn_, reg);
    ok(rc, "DB_registered_table_add_rowid_column");
  }
  std::vector<SE_RegisteredColumnRecord> cols;
  for (const SE_COLUMN_DEFW &d : columns) {
    SE_RegisteredColumnRecord r{};
    db_wcopy(r.owner, 32, kOwner);
    db_wcopy(r.table_name, 160, table.c_str());
    db_wcopy(r.column_name, DB_COLUMN_NAME_CAPACITY, d.name);
    r.qel_type = d.qel_type;
    r.column_size = d.size;
    r.decimal_digits = d.decimal_digits;
    r.object_flags = d.nullable ? DB_REGCOL_NULLABLE : 0;
    if (d.row_id_type == DB_ROWID_SERVER) r.object_flags |= DB_REGCOL_ROWID | DB_REGCOL_SERVER_IDS;
    if (d.qel_type == DB_COLTYPE_BLOB) r.object_flags |= DB_REGCOL_LONG_RAW;
    cols.push_back(r);
  }
  if (rc == 0) {
    rc = DB_column_registry_def_insert(conn_, cols.data(), int16_t(cols.size()));
    ok(rc, "DB_column_registry_def_insert");
  }
  return rc == 0;
}

bool Lifecycle::create_layer() {
  KvrCoordRefCreate(&cref_);
  cref_->description = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
  std::strcpy(cref_->description, "UNKNOWN");
  KvrCoordRefSetXY(cref_, -1000, -1000, 1000);
  KvrCoordRefSetZ(cref_, -100000, 1000);
  KvrCoordRefSetM(cref_, -100000, 1000);
  cref_->xycluster_tol = 0.001;
  bool made = make_layer(table_, &reg_, &layer_id_, &layer_);
  rules_.cref = layer_ ? layer_->coordref : cref_;
  rules_.eflags = layer_ ? layer_->eflags : 0;
  // Circular arcs stay arcs in the compressed points (feature tables of
  // binary and LOB points, ST_GEOMETRY); OGC WKB and SDO_GEOMETRY read them
  // back as points.
  rules_.arcs =
      c_.storage == Storage::Binary || c_.storage == Storage::Lob || c_.storage == Storage::St;
  rules_.anno = c_.extra == Extra::Anno;
  // 2,200 points of x, y, z and m: 70,400 bytes of ordinates.
  if (c_.storage == Storage::Sdo) rules_.big_points = 2200;
  return made;
}

// A layer on table's SHAPE column: record, checks, LAYERS row, tables,
// spatial column, grants and the column's registry row.
bool Lifecycle::make_layer(const std::u16string &table, SE_Registration *reg, int32_t *layer_id,
                           SE_LayerRecord **layer, bool history) {
  *layer_id = host_.next_layer_id();
  SE_LayerRecord l{};
  l.layer_id = *layer_id;
  db_wcopy(l.owner, DB_OWNER_NAME_UNITS, kOwner);
  db_wcopy(l.table_name, DB_TABLE_NAME_UNITS, table.c_str());
  db_wcopy(l.spatial_column, DB_COLUMN_NAME_UNITS, u"SHAPE");
  db_wcopy(l.description, 64, u"life-cycle layer");
  l.eflags = S_storage_bit(c_.storage) | kShapeKinds | SES_EFLAG_HAS_Z | SES_EFLAG_HAS_M;
  // Annotation text, and CAD data where the storage keeps it (an OGC WKB
  // layer keeps none).
  if (c_.extra == Extra::Anno)
    l.eflags |= SES_EFLAG_ANNO | (c_.storage == Storage::Wkb ? 0 : SES_EFLAG_CAD);
  l.gsize1 = history ? 350 : 100;
  l.minx = 0, l.miny = 0, l.maxx = 1000, l.maxy = 1000;
  if (history) l.maxx = l.maxy = 1;
  l.minz = l.minm = DB_LAYER_EMPTY_LOW;
  l.maxz = l.maxm = DB_LAYER_EMPTY_HIGH;
  l.minimum_id = 1;
  l.coordref = cref_;
  int rc = DB_layer_verify_table(conn_, &l, reg);
  ok(rc, "DB_layer_verify_table");
  if (rc == 0) {
    rc = DB_layer_verify(conn_, &l, nullptr, nullptr, nullptr);
    ok(rc, "DB_layer_verify");
  }
  if (rc == 0) {
    rc = DB_sp_layers_def_insert(conn_, &l);
    ok(rc, "DB_sp_layers_def_insert");
    if (rc == 0) db_transaction_commit(conn_);
  }
  if (rc == 0) {
    rc = DB_layer_create_tables(conn_, *layer_id, table.c_str(), 0, 0, 0, u"");
    ok(rc, "DB_layer_create_tables");
  }
  if (rc == 0) {
    rc = DB_layer_alter_user_table(conn_, &l, reg);
    ok(rc, "DB_layer_alter_user_table");
  }
  if (rc == 0) {
    reg->object_flags |= DB_REG_HAS_LAYER;
    rc = DB_sp_registry_def_update(conn_, reg);
    ok(rc, "DB_sp_registry_def_update");
  }
  if (rc == 0) {
    rc = DB_layer_grant_qel_privileges(conn_, &l, 1);
    ok(rc, "DB_layer_grant_qel_privileges");
  }
  if (rc == 0) {
    SE_RegisteredColumnRecord shape{};
    db_wcopy(shape.owner, 32, kOwner);
    db_wcopy(shape.table_name, 160, table.c_str());
    db_wcopy(shape.column_name, DB_COLUMN_NAME_CAPACITY, u"SHAPE");
    shape.qel_type = DB_COLTYPE_SHAPE;
    shape.object_flags = DB_REGCOL_NULLABLE;
    if (!history || feature_table()) rc = db_registered_column_set_object_id(conn_, &shape);
    if (rc == 0) rc = DB_column_registry_def_insert(conn_, &shape, 1);
    ok(rc, "COLUMN_REGISTRY row of SHAPE");
  }
  host_.touch();
  if (rc == 0) {
    rc = DB_layer_get_info(conn_, nullptr, *layer_id, layer);
    ok(rc, "DB_layer_get_info");
  }
  return rc == 0;
}

// A native raster column RASTER (BLOB kind) on table: checks, catalogue
// row, raster tables, the column and the registration's flag.
bool Lifecycle::make_raster_column(const std::u16string &table, SE_Registration *reg, int32_t *id) {
  SE_RasterColumnRecord r{};
  *id = host_.next_rastercolumn_id();
  r.rastercolumn_id = *id;
  db_wcopy(r.owner, DB_OWNER_NAME_UNITS, kOwner);
  db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, table.c_str());
  db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, u"RASTER");
  r.minimum_id = 1;
  r.base_rastercolumn_id = *id;
  r.rastercolumn_mask = DB_RASTER_KIND_BLOB << 16;
  int rc = DB_rastercolumn_verify_table(conn_, &r);
  if (ok(rc, "DB_rastercolumn_verify_table")) {
    rc = DB_sp_rastercolumn_def_insert(conn_, &r);
    ok(rc, "DB_sp_rastercolumn_def_insert");
  }
  if (rc == 0) {
    rc = DB_rastercolumn_create_tables(conn_, &r);
    ok(rc, "DB_rastercolumn_create_tables");
  }
  if (rc == 0) {
    reg->object_flags |= DB_REG_HAS_RASTER;
    rc = DB_rastercolumn_alter_user_table(conn_, &r, reg);
    ok(rc, "DB_rastercolumn_alter_user_table");
  }
  if (rc == 0) {
    rc = DB_sp_registry_def_update(conn_, reg);
    ok(rc, "DB_sp_registry_def_update");
  }
  host_.touch();
  return rc == 0;
}

// The extra column through its own subsystem.
bool Lifecycle::create_extra() {
  int rc = 0;
  if (c_.extra == Extra::XmlOwn || c_.extra == Extra::XmlType) {
    SE_XmlColumnInfo info{};
    db_wcopy(info.table_name, 226, qualified().c_str());
    db_wcopy(info.column_name, 32, u"DOC");
    info.xflags = c_.extra == Extra::XmlType ? XFLAG_DB_XML : XFLAG_QEL_XML;
    info.minimum_id = 1;
    rc = DB_xmlcolumn_create(conn_, &info, &reg_);
    ok(rc, "DB_xmlcolumn_create");
    xml_column_id_ = info.column_id;
    if (rc == 0) {
      reg_.object_flags |= DB_REG_HAS_XML;
      if (c_.extra == Extra::XmlType) reg_.object_flags |= DB_REG_HAS_XMLTYPE;
      rc = DB_sp_registry_def_update(conn_, &reg_);
      ok(rc, "DB_sp_registry_def_update");
    }
  } else if (c_.extra == Extra::Raster) {
    return make_raster_column(table_, &reg_, &rastercolumn_id_);
  }
  return rc == 0;
}

}  // namespace lifecycle
