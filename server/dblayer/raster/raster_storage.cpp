// A raster column's storage objects: the verification of its user table and
// column, the storage tables QEL_RAS_n, QEL_BND_n, QEL_AUX_n and QEL_BLK_n
// with their DBTUNE clauses, the storage views over a base raster column's
// tables, the user column with its index, and the row trigger
// RASTER_LAYER_n. Nulling, truncation, purges and grants are
// raster_upkeep.cpp; the catalogue row is raster_columns.cpp.
//
// Invariants:
//   1. Only the native kinds (0 LONG RAW, 1 BLOB) have objects here: the
//      platform has neither MDSYS.SDO_RASTER nor QEL.ST_RASTER, so creating
//      GeoRaster or ST_Raster storage answers -114; a column registered over
//      an existing GeoRaster column (mask 0x200000) has no objects at all.
//   2. Every new storage table or view takes the grants made on the user
//      table; statements already run stay when a later one fails.
//   3. Drops lock every storage table NOWAIT first, so a table another
//      connection holds makes the drop fail at once with -225.
#include <cstring>

#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "qel_string.h"
#include "raster_internal.h"

namespace {

constexpr int32_t kInvalidIdentifier = 904;
constexpr int32_t kTableMissing = 942;
constexpr int32_t kResourceBusy = 54;
constexpr int32_t kColumnExists = 1430;
constexpr int32_t kTriggerMissing = 4080;

// DBTUNE parameter ids of the raster keyword and the layer keyword.
enum {
  kBIndexRaster = 13,
  kAIndexRaster = 21,
  kRasStorage = 111,
  kRasIndexId = 112,
  kBndStorage = 113,
  kBndIndexId = 114,
  kBndIndexComposite = 115,
  kAuxStorage = 116,
  kAuxIndexComposite = 117,
  kBlkStorage = 118,
  kBlkIndexComposite = 119,
  kRasterStorage = 121,
};

const SE_WCHAR *S_param(const DBTUNE_KEYWORD_INFO *kw, int32_t id) {
  const SE_WCHAR *v = kw ? db_get_dbtune_str_param(kw, id) : nullptr;
  return v && v[0] ? v : nullptr;
}

const DBTUNE_KEYWORD_INFO *S_raster_keyword(DB_ConnectionRecord *conn,
                                            const SE_RasterColumnRecord *r) {
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  db_raster_check(db_read_raster_config(conn, r->config_keyword, &kw));
  return kw;
}

// " USING INDEX <index>) <storage>", each part only when the keyword has it.
std::u16string S_storage_clause(const DBTUNE_KEYWORD_INFO *kw, int32_t index, int32_t storage) {
  std::u16string out;
  if (const SE_WCHAR *v = S_param(kw, index)) out += u" USING INDEX " + std::u16string(v);
  out += u") ";
  if (const SE_WCHAR *v = S_param(kw, storage)) out += v;
  return out;
}

// The text after the last "." of a name.
std::u16string S_basename(const std::u16string &name) {
  size_t dot = name.rfind(u'.');
  std::u16string base = dot == std::u16string::npos ? name : name.substr(dot + 1);
  if (base.size() >= 2 && base.front() == u'"') base = base.substr(1, base.size() - 2);
  return base;
}

// Creates a table or view and gives it the user table's grants.
void S_create(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, const std::u16string &sql,
              const std::u16string &name) {
  db_raster_exec(conn, sql);
  db_raster_check(db_table_duplicate_grants(conn, r->table_name,
                                            reinterpret_cast<const SE_WCHAR *>(name.c_str()), 0));
}

struct StorageNames {
  std::u16string ras, bnd, aux, blk;
  StorageNames(const SE_WCHAR *owner, int32_t id)
      : ras(db_raster_object_name(owner, "QEL_RAS_", id)),
        bnd(db_raster_object_name(owner, "QEL_BND_", id)),
        aux(db_raster_object_name(owner, "QEL_AUX_", id)),
        blk(db_raster_object_name(owner, "QEL_BLK_", id)) {}
};

void S_require_native(const SE_RasterColumnRecord *r) {
  if (!db_raster_is_native(r)) throw int(SE_INVALID_STORAGE_TYPE);
}

void S_create_tables(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  if (r->rastercolumn_mask & DB_RASTER_EXISTING_GEORASTER) return;
  S_require_native(r);
  const DBTUNE_KEYWORD_INFO *kw = S_raster_keyword(conn, r);
  StorageNames n(r->owner, r->rastercolumn_id);
  const char16_t *lob = db_raster_kind(r) == DB_RASTER_KIND_BLOB ? u"BLOB" : u"LONG RAW";
  S_create(conn, r,
           u"CREATE TABLE " + n.ras +
               u" (raster_id INTEGER NOT NULL, raster_flags INTEGER NULL, description "
               u"NVARCHAR2(65) NULL, CONSTRAINT " +
               S_basename(n.ras) + u"_uk UNIQUE (raster_id)" +
               S_storage_clause(kw, kRasIndexId, kRasStorage),
           n.ras);
  std::u16string bnd_id;
  if (const SE_WCHAR *v = S_param(kw, kBndIndexId)) bnd_id = u" USING INDEX " + std::u16string(v);
  S_create(conn, r,
           u"CREATE TABLE " + n.bnd +
               u" (rasterband_id INTEGER NOT NULL, sequence_nbr INTEGER NOT NULL, raster_id "
               u"INTEGER NOT NULL, name NVARCHAR2(65) NULL, band_flags INTEGER NOT NULL, "
               u"band_width INTEGER NOT NULL, band_height INTEGER NOT NULL, band_types INTEGER NOT "
               u"NULL, block_width INTEGER NOT NULL, block_height INTEGER NOT NULL, block_origin_x "
               u"FLOAT(64) NOT NULL, block_origin_y FLOAT(64) NOT NULL, eminx FLOAT(64) NOT NULL, "
               u"eminy FLOAT(64) NOT NULL, emaxx FLOAT(64) NOT NULL, emaxy FLOAT(64) NOT NULL, "
               u"cdate INTEGER NOT NULL, mdate INTEGER NOT NULL, CONSTRAINT " +
               S_basename(n.bnd) + u"_uk1 UNIQUE (rasterband_id)" + bnd_id + u", CONSTRAINT " +
               S_basename(n.bnd) + u"_uk2 UNIQUE (raster_id, sequence_nbr)" +
               S_storage_clause(kw, kBndIndexComposite, kBndStorage),
           n.bnd);
  S_create(conn, r,
           u"CREATE TABLE " + n.aux +
               u" (rasterband_id INTEGER NOT NULL, type INTEGER NOT NULL, "
               u"object " +
               lob + u" NOT NULL, CONSTRAINT " + S_basename(n.aux) +
               u"_uk UNIQUE (rasterband_id, type)" +
               S_storage_clause(kw, kAuxIndexComposite, kAuxStorage),
           n.aux);
  S_create(conn, r,
           u"CREATE TABLE " + n.blk +
               u" (rasterband_id INTEGER NOT NULL, rrd_factor INTEGER NOT NULL, row_nbr INTEGER "
               u"NOT NULL, col_nbr INTEGER NOT NULL, block_data " +
               lob + u" NOT NULL, CONSTRAINT " + db_wformat("QEL_BLK_%d_UK", r->rastercolumn_id) +
               u" UNIQUE (rasterband_id, rrd_factor, row_nbr, col_nbr)" +
               S_storage_clause(kw, kBlkIndexComposite, kBlkStorage),
           n.blk);
}

// LOCK TABLE ... IN EXCLUSIVE MODE NOWAIT: -225 when another connection
// holds one of them; a missing table is passed over.
void S_lock(DB_ConnectionRecord *conn, const std::u16string &tables) {
  QelCursor cursor(conn);
  cursor.prepare(reinterpret_cast<const SE_WCHAR *>(
      (u"LOCK TABLE " + tables + u" IN EXCLUSIVE MODE NOWAIT").c_str()));
  try {
    cursor.execute(1, DB_EXEC_NROWS, kTableMissing);
  } catch (const QelOCIError &) {
    if (cursor.sda->ora_status == kResourceBusy) throw int(SE_TABLE_LOCKED);
    throw;
  }
}

void S_drop_tables(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  if (r->rastercolumn_mask & DB_RASTER_EXISTING_GEORASTER) return;
  S_require_native(r);
  StorageNames n(r->owner, r->rastercolumn_id);
  S_lock(conn, n.ras + u", " + n.bnd + u", " + n.blk + u", " + n.aux);
  for (const std::u16string *t : {&n.ras, &n.bnd, &n.blk, &n.aux})
    db_raster_exec(conn, u"DROP TABLE " + *t, kTableMissing);
}

void S_create_views(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  S_require_native(r);
  StorageNames mine(r->owner, r->rastercolumn_id);
  SE_RasterColumnRecord base = db_raster_column_load(conn, r->base_rastercolumn_id);
  StorageNames from(base.owner, base.rastercolumn_id);
  const std::u16string *pairs[4][2] = {{&mine.ras, &from.ras},
                                       {&mine.bnd, &from.bnd},
                                       {&mine.aux, &from.aux},
                                       {&mine.blk, &from.blk}};
  for (auto &p : pairs)
    S_create(conn, r, u"CREATE VIEW " + *p[0] + u" AS SELECT * FROM " + *p[1], *p[0]);
}

void S_drop_views(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  S_require_native(r);
  StorageNames n(r->owner, r->rastercolumn_id);
  for (const std::u16string *t : {&n.ras, &n.bnd, &n.blk, &n.aux})
    db_raster_exec(conn, u"DROP VIEW " + *t, kTableMissing);
}

// The native row trigger: a new raster id must exist in the raster table,
// a raster id leaving a row marks its raster unreferenced, and replacing
// one raster id by another is refused (-20015).
void S_create_trigger(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  if (!db_raster_is_native(r)) throw int(SE_INVALID_STORAGE_TYPE);
  std::u16string col = db_raster_column_sql(r);
  std::u16string ras = db_raster_object_name(r->owner, "QEL_RAS_", r->rastercolumn_id);
  std::u16string nw = u":new." + col, od = u":old." + col;
  std::u16string sql =
      db_wformat("CREATE OR REPLACE TRIGGER RASTER_LAYER_%d ", r->rastercolumn_id) +
      u"AFTER INSERT OR DELETE OR UPDATE OF " + col + u" ON " + db_raster_user_table(r) +
      u" FOR EACH ROW DECLARE CURSOR rasterID_cursor (newID NUMBER) IS SELECT raster_id FROM " +
      ras + u" WHERE newID = raster_id; rid NUMBER; e EXCEPTION; BEGIN IF INSERTING AND (" + nw +
      u" IS NOT NULL) OR UPDATING AND (" + nw + u" IS NOT NULL AND " + od +
      u" IS NULL) THEN OPEN rasterID_cursor (" + nw +
      u"); FETCH rasterID_cursor INTO rid; IF rasterID_cursor%NOTFOUND THEN RAISE e; END IF; "
      u"CLOSE rasterID_cursor; END IF; IF DELETING OR UPDATING AND (" +
      nw + u" IS NULL AND " + od + u" IS NOT NULL) THEN UPDATE " + ras +
      u" SET raster_flags = raster_id WHERE raster_id = " + od + u"; END IF; IF UPDATING AND (" +
      nw + u" IS NOT NULL AND " + od + u" IS NOT NULL AND " + nw + u" != " + od +
      u") THEN RAISE e; END IF; EXCEPTION WHEN e THEN raise_application_error "
      u"(-20015, 'Invalid raster ID '||TO_CHAR(" +
      nw + u")); END;";
  db_raster_exec(conn, sql);
}

void S_alter_table(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                   const SE_Registration *reg) {
  if (r->rastercolumn_mask & DB_RASTER_EXISTING_GEORASTER) return;
  S_require_native(r);
  if (!reg) throw int(SE_INVALID_POINTER);
  std::u16string index = db_wformat("qel_rix_%d", r->rastercolumn_id);
  bool versioned = reg->object_flags & DB_REG_MULTIVERSION;
  bool history = reg->object_flags & DB_REG_HISTORY_TABLE;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  db_raster_check(db_read_layer_config(conn, nullptr, r->config_keyword, &kw));
  const SE_WCHAR *b = S_param(kw, kBIndexRaster), *a = S_param(kw, kAIndexRaster);
  std::u16string table = db_raster_user_table(r), col = db_raster_column_sql(r);
  db_raster_exec(conn, u"ALTER TABLE " + table + u" ADD (" + col + u" INTEGER DEFAULT NULL)",
                 kColumnExists);
  db_raster_exec(conn, (history ? u"CREATE INDEX " : u"CREATE UNIQUE INDEX ") + index + u" ON " +
                           table + u" (" + col + u")" + (b ? u" " + std::u16string(b) : u""));
  S_create_trigger(conn, r);
  if (!versioned) return;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS + 8] = {0};
  db_make_adds_table_name(reg->registration_id, reg->owner, adds);
  std::u16string A = reinterpret_cast<const char16_t *>(adds);
  db_raster_exec(conn, u"ALTER TABLE " + A + u" ADD (" + col + u" INTEGER DEFAULT NULL)",
                 kColumnExists);
  db_raster_exec(conn, u"CREATE INDEX " + index + u"_a ON " + A + u" (" + col + u")" +
                           (a ? u" " + std::u16string(a) : u""));
}

// The storage kind RASTER_STORAGE names, or -1.
int32_t S_kind_of(const SE_WCHAR *text) {
  static const struct {
    const char *name;
    int32_t kind;
  } kKinds[] = {{"BLOB", DB_RASTER_KIND_BLOB},
                {"SDO_GEORASTER", DB_RASTER_KIND_GEORASTER},
                {"ST_RASTER", DB_RASTER_KIND_ST_RASTER},
                {nullptr, 0}};
  for (int i = 0; text && kKinds[i].name; i++)
    if (SES_wa_strcasecmp(text, kKinds[i].name) == 0) return kKinds[i].kind;
  return -1;
}

// Checks an existing column of the user table against the record's kind.
void S_check_column(DB_ConnectionRecord *conn, SE_RasterColumnRecord *r) {
  std::u16string sql =
      u"SELECT t." + db_raster_column_sql(r) + u" FROM " + db_raster_user_table(r) + u" t";
  QelCursor cursor(conn, 1, 0);
  cursor.prepare(reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  cursor.execute(0, DB_EXEC_DESCRIBE, kInvalidIdentifier);
  if (cursor.sda->ora_status == kInvalidIdentifier) return;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *sizes = nullptr, *types = nullptr;
  db_raster_check(db_describe_select(conn, nullptr, cursor.sda, &count, &defs, &sizes, &types));
  SE_COLUMN_DEFW def = defs[0];
  free(defs);
  free(sizes);
  free(types);
  int32_t &mask = r->rastercolumn_mask;
  int32_t kind = DB_RASTER_KIND(mask);
  if (def.qel_type == DB_COLTYPE_RASTER) {
    if ((mask & DB_RASTER_KIND_FROM_DBTUNE) && kind <= DB_RASTER_KIND_BLOB)
      throw int(SE_INVALID_STORAGE_TYPE);
    if (kind == DB_RASTER_KIND_GEORASTER) mask |= DB_RASTER_EXISTING_GEORASTER;
  } else if (def.qel_type == DB_COLTYPE_INT32) {
    if (!def.nullable) throw int(SE_COLUMN_NOT_NULLABLE);
  } else {
    throw int(SE_INVALID_STORAGE_TYPE);
  }
  mask &= ~DB_RASTER_KIND_FROM_DBTUNE;
}

void S_verify_table(DB_ConnectionRecord *conn, SE_RasterColumnRecord *r) {
  if (!r) throw int(SE_INVALID_POINTER);
  SE_WCHAR database[DB_OWNER_NAME_UNITS] = {0}, owner[DB_OWNER_NAME_UNITS] = {0};
  SE_WCHAR table[DB_TABLE_NAME_UNITS] = {0};
  db_parse_table_name(conn, r->table_name, conn->user_name, database, owner, table);
  if (!table[0]) throw int(SE_INVALID_POINTER);
  if (SES_wstrcmp(owner, conn->user_name) != 0) throw int(SE_NOT_TABLE_OWNER);
  if (!r->owner[0]) {
    db_wcopy(r->owner, DB_OWNER_NAME_UNITS, conn->user_name);
  } else {
    UPPERCASE(conn, r->owner, DB_OWNER_NAME_UNITS);
    if (SES_wstrcmp(r->owner, conn->user_name) != 0) throw int(SE_NOT_TABLE_OWNER);
  }
  if ((r->rastercolumn_mask & DB_RASTER_KIND_MASK) == 0) {
    int32_t kind = S_kind_of(S_param(S_raster_keyword(conn, r), kRasterStorage));
    if (kind >= 0) r->rastercolumn_mask |= (kind << 16) | DB_RASTER_KIND_FROM_DBTUNE;
  }
  UPPERCASE(conn, r->column_name, DB_COLUMN_NAME_UNITS);
  if (SES_wstrcmp(r->column_name, table) == 0) throw int(SE_RASTER_COLUMN_IS_TABLE_NAME);
  db_wcopy(r->table_name, DB_TABLE_NAME_UNITS, table);
  S_check_column(conn, r);
}

}  // namespace

extern "C" {

int DB_rastercolumn_verify_table(DB_ConnectionRecord *conn, SE_RasterColumnRecord *record) try {
  return db_raster_entry(conn, __func__, [&] { S_verify_table(conn, record); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_create_tables(DB_ConnectionRecord *conn,
                                  const SE_RasterColumnRecord *record) try {
  return db_raster_entry_for(conn, __func__, record, [&] { S_create_tables(conn, record); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_drop_tables(DB_ConnectionRecord *conn,
                                const SE_RasterColumnRecord *record) try {
  return db_raster_entry_for(conn, __func__, record, [&] { S_drop_tables(conn, record); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_alter_user_table(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                     const SE_Registration *registration) try {
  return db_raster_entry_for(conn, __func__, record,
                             [&] { S_alter_table(conn, record, registration); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_create_user_trigger(DB_ConnectionRecord *conn,
                                        const SE_RasterColumnRecord *record) try {
  return db_raster_entry_for(conn, __func__, record, [&] { S_create_trigger(conn, record); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_create_user_trigger(DB_ConnectionRecord *conn,
                                        const SE_RasterColumnRecord *record, const SE_WCHAR *) try {
  return db_raster_entry_for(conn, __func__, record, [&] { S_create_trigger(conn, record); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_drop_user_trigger(DB_ConnectionRecord *conn, int32_t id) try {
  return db_raster_entry(conn, __func__, [&] {
    db_raster_exec(conn, db_wformat("DROP TRIGGER RASTER_LAYER_%d", id), kTriggerMissing);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_create_views(DB_ConnectionRecord *conn,
                                 const SE_RasterColumnRecord *record) try {
  return db_raster_entry_for(conn, __func__, record, [&] { S_create_views(conn, record); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_drop_views(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record) try {
  return db_raster_entry_for(conn, __func__, record, [&] { S_drop_views(conn, record); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
