// A raster column's storage objects: the verification of its user table and
// column, the storage tables of its kind (native QEL_RAS_n, QEL_BND_n,
// QEL_AUX_n, QEL_BLK_n; ST_Raster QEL_AUX_n, QEL_BLK_n; GeoRaster the raster
// data table QEL_RDT_n) with their DBTUNE clauses, the storage views over a
// base raster column's tables, the user column with its index or key, and
// the row trigger of the kind. Nulling, truncation, purges and grants are
// raster_upkeep.cpp; the catalogue row is raster_columns.cpp.
//
// Invariants:
//   1. A column registered over an existing GeoRaster column (mask
//      0x200000) has no objects at all; an ST_Raster column whose value
//      kind is 3 or 4 has no storage tables and no trigger.
//   2. Every new storage table or view takes the grants made on the user
//      table; statements already run stay when a later one fails.
//   3. Drops lock every storage table NOWAIT first, so a table another
//      connection holds makes the drop fail at once with -225.
//   4. A native column of a multiversioned table gets no trigger: a raster
//      its base row gives up may still be named by an adds row, and the
//      versioned edits purge rasters through their logs instead.
#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_string.h"
#include "raster_internal.h"

namespace {
constexpr int32_t kResourceBusy = 54;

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
  kRdtStorage = 122,
  kRdtIndexComposite = 123,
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

// Creates a table or view and gives it the user table's grants (the
// table named as SQL writes it: its stored name may hold lower case).
void S_create(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, const std::u16string &sql,
              const std::u16string &name) {
  db_raster_exec(conn, sql);
  db_raster_check(db_table_duplicate_grants(conn, db_raster_user_table(r).c_str(),
                                            reinterpret_cast<const SE_WCHAR *>(name.c_str()), 0));
}

struct StorageNames {
  std::u16string ras, bnd, aux, blk, rdt;
  StorageNames(const SE_WCHAR *owner, int32_t id)
      : ras(db_raster_object_name(owner, "QEL_RAS_", id)),
        bnd(db_raster_object_name(owner, "QEL_BND_", id)),
        aux(db_raster_object_name(owner, "QEL_AUX_", id)),
        blk(db_raster_object_name(owner, "QEL_BLK_", id)),
        rdt(db_raster_object_name(owner, "QEL_RDT_", id)) {}
  // The storage tables of a kind, in the order they are dropped.
  std::vector<const std::u16string *> of(int32_t kind) const {
    if (kind == DB_RASTER_KIND_GEORASTER) return {&rdt};
    if (kind == DB_RASTER_KIND_ST_RASTER) return {&aux, &blk};
    return {&ras, &bnd, &blk, &aux};
  }
};

bool S_existing_georaster(const SE_RasterColumnRecord *r) {
  return (r->rastercolumn_mask & DB_RASTER_EXISTING_GEORASTER) != 0;
}

// An ST_Raster column of value kind 3 or 4 keeps its values in the rows.
bool S_st_without_tables(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  int32_t v = db_raster_value_kind(conn, r);
  return db_raster_kind(r) == DB_RASTER_KIND_ST_RASTER && (v == 3 || v == 4);
}

std::u16string S_aux_sql(const StorageNames &n, const DBTUNE_KEYWORD_INFO *kw,
                         const char16_t *lob) {
  return u"CREATE TABLE " + n.aux + u" (rasterband_id INTEGER NOT NULL, type INTEGER NOT NULL, " +
         u"object " + lob + u" NOT NULL, CONSTRAINT " + S_basename(n.aux) +
         u"_uk UNIQUE (rasterband_id, type)" +
         S_storage_clause(kw, kAuxIndexComposite, kAuxStorage);
}

std::u16string S_blk_sql(const StorageNames &n, const DBTUNE_KEYWORD_INFO *kw, const char16_t *lob,
                         int32_t id) {
  return u"CREATE TABLE " + n.blk +
         u" (rasterband_id INTEGER NOT NULL, rrd_factor INTEGER NOT NULL, row_nbr INTEGER "
         u"NOT NULL, col_nbr INTEGER NOT NULL, block_data " +
         lob + u" NOT NULL, CONSTRAINT " + db_wformat("QEL_BLK_%d_UK", id) +
         u" UNIQUE (rasterband_id, rrd_factor, row_nbr, col_nbr)" +
         S_storage_clause(kw, kBlkIndexComposite, kBlkStorage);
}

void S_create_native(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                     const DBTUNE_KEYWORD_INFO *kw, const StorageNames &n) {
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
  S_create(conn, r, S_aux_sql(n, kw, lob), n.aux);
  S_create(conn, r, S_blk_sql(n, kw, lob, r->rastercolumn_id), n.blk);
}

void S_create_tables(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  if (S_existing_georaster(r) || S_st_without_tables(conn, r)) return;
  const DBTUNE_KEYWORD_INFO *kw = S_raster_keyword(conn, r);
  StorageNames n(r->owner, r->rastercolumn_id);
  switch (db_raster_kind(r)) {
    case DB_RASTER_KIND_ST_RASTER:
      S_create(conn, r, S_aux_sql(n, kw, u"BLOB"), n.aux);
      S_create(conn, r, S_blk_sql(n, kw, u"BLOB", r->rastercolumn_id), n.blk);
      return;
    case DB_RASTER_KIND_GEORASTER:
      S_create(conn, r,
               u"CREATE TABLE " + n.rdt + u" OF MDSYS.SDO_RASTER (CONSTRAINT " + S_basename(n.rdt) +
                   u"_pk PRIMARY KEY (rasterId, pyramidLevel, bandBlockNumber, rowBlockNumber, "
                   u"columnBlockNumber)" +
                   S_storage_clause(kw, kRdtIndexComposite, kRdtStorage),
               n.rdt);
      return;
    default:
      S_create_native(conn, r, kw, n);
  }
}

// LOCK TABLE ... IN EXCLUSIVE MODE NOWAIT: -225 when another connection
// holds one of them; a missing table is passed over.
void S_lock(DB_ConnectionRecord *conn, const std::u16string &tables) {
  QelCursor cursor(conn);
  cursor.prepare(reinterpret_cast<const SE_WCHAR *>(
      (u"LOCK TABLE " + tables + u" IN EXCLUSIVE MODE NOWAIT").c_str()));
  try {
    cursor.execute(1, DB_EXEC_NROWS, DB_ORA_NO_TABLE);
  } catch (const QelOCIError &) {
    if (cursor.sda->ora_status == kResourceBusy) throw int(SE_TABLE_LOCKED);
    throw;
  }
}

// "a, b, ..." of the tables, in the lock order of their kind (native:
// raster, band, block, auxiliary).
std::u16string S_table_list(const std::vector<const std::u16string *> &tables) {
  std::u16string out;
  for (const std::u16string *t : tables) out += (out.empty() ? u"" : u", ") + *t;
  return out;
}

void S_drop_tables(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  if (S_existing_georaster(r)) return;
  StorageNames n(r->owner, r->rastercolumn_id);
  std::vector<const std::u16string *> tables = n.of(db_raster_kind(r));
  S_lock(conn, S_table_list(tables));
  for (const std::u16string *t : tables) db_raster_exec(conn, u"DROP TABLE " + *t, DB_ORA_NO_TABLE);
}

void S_create_views(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  StorageNames mine(r->owner, r->rastercolumn_id);
  SE_RasterColumnRecord base = db_raster_column_load(conn, r->base_rastercolumn_id);
  StorageNames from(base.owner, base.rastercolumn_id);
  std::vector<const std::u16string *> views = mine.of(db_raster_kind(r));
  std::vector<const std::u16string *> tables = from.of(db_raster_kind(r));
  for (size_t i = 0; i < views.size(); i++)
    S_create(conn, r, u"CREATE VIEW " + *views[i] + u" AS SELECT * FROM " + *tables[i], *views[i]);
}

void S_drop_views(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  StorageNames n(r->owner, r->rastercolumn_id);
  for (const std::u16string *t : n.of(db_raster_kind(r)))
    db_raster_exec(conn, u"DROP VIEW " + *t, DB_ORA_NO_TABLE);
}

// The native row trigger: a new raster id must exist in the raster table,
// a raster id leaving a row marks its raster unreferenced, and replacing
// one raster id by another is refused (-20015).
void S_native_trigger(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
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

// The ST_Raster row trigger, on the user table or (table given, the name
// ending in "_a") on another table: the ST_Raster package checks new
// values and lets go of the rasters rows give up.
void S_st_trigger(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                  const SE_WCHAR *table) {
  std::u16string col = db_raster_column_sql(r);
  std::u16string on =
      table ? std::u16string(reinterpret_cast<const char16_t *>(table)) : db_raster_user_table(r);
  std::u16string id = db_wformat("%d", r->rastercolumn_id);
  std::u16string sql = u"create or replace trigger RASTER_LAYER_" + id + (table ? u"_a " : u" ") +
                       u"before insert or delete or update of " + col + u" on " + on + u" " +
                       u"for each row begin if inserting then qel.st_raster_util.triggerInsert "
                       u"(:new." +
                       col + u", " + id + u"); end if; if updating then " +
                       u"qel.st_raster_util.triggerUpdate (:new." + col + u", :old." + col + u", " +
                       id + u"); end if; if deleting then qel.st_raster_util.triggerDelete (:old." +
                       col + u"); end if; end;";
  db_raster_exec(conn, sql);
}

// Oracle's GeoRaster DML trigger of the column. The procedure reads each
// name as SQL writes it, so the stored names go to it in that form: "Gs q"
// in double quotes (refused bare, or read as GS Q); -66 for a name no SQL
// text can hold.
void S_georaster_trigger(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  std::u16string table = db_raster_name_sql(r->table_name), column = db_raster_column_sql(r);
  db_raster_exec(conn, u"BEGIN MDSYS.SDO_GEOR_UTL.createDMLTrigger (" +
                           db_sql_literal(table.c_str()) + u", " + db_sql_literal(column.c_str()) +
                           u"); END;");
}

// The trigger of the record's kind (table: the ST_Raster trigger's table).
void S_create_trigger(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                      const SE_WCHAR *table = nullptr) {
  switch (db_raster_kind(r)) {
    case DB_RASTER_KIND_GEORASTER:
      return S_georaster_trigger(conn, r);
    case DB_RASTER_KIND_ST_RASTER:
      if (!S_st_without_tables(conn, r)) S_st_trigger(conn, r, table);
      return;
    default:
      S_native_trigger(conn, r);
  }
}

// SELECT t.<column>.raster_id: -53 when the column has no such attribute
// (it is no ST_RASTER column).
void S_st_column_verify(DB_ConnectionRecord *conn, const std::u16string &table,
                        const std::u16string &column) {
  QelCursor cursor(conn, 1, 0);
  cursor.prepare(reinterpret_cast<const SE_WCHAR *>(
      (u"SELECT t." + column + u".raster_id FROM " + table + u" t").c_str()));
  int32_t id = 0;
  sb2 ind = 0;
  cursor.define(1, &id, &ind);
  try {
    cursor.execute(1, DB_EXEC_NROWS);
  } catch (const QelOCIError &) {
    if (cursor.sda->ora_status == DB_ORA_INVALID_IDENTIFIER) throw int(SE_INVALID_COLUMN_TYPE);
    throw;
  }
}

// " <clause>" of a DBTUNE value, or nothing.
std::u16string S_clause(const SE_WCHAR *v, const char16_t *lead = u" ") {
  return v ? lead + std::u16string(v) : std::u16string();
}

void S_alter_native(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, bool versioned,
                    bool history, const SE_WCHAR *b, const std::u16string &index) {
  std::u16string table = db_raster_user_table(r), col = db_raster_column_sql(r);
  db_raster_exec(conn, u"ALTER TABLE " + table + u" ADD (" + col + u" INTEGER DEFAULT NULL)",
                 DB_ORA_COLUMN_EXISTS);
  db_raster_exec(conn, (history ? u"CREATE INDEX " : u"CREATE UNIQUE INDEX ") + index + u" ON " +
                           table + u" (" + col + u")" + S_clause(b));
  if (!versioned) S_native_trigger(conn, r);
}

void S_alter_st(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, const SE_WCHAR *b,
                const std::u16string &index) {
  std::u16string table = db_raster_user_table(r), col = db_raster_column_sql(r);
  std::u16string sql = u"ALTER TABLE " + table + u" ADD (" + col + u" " +
                       db_st_type_name(conn, "ST_RASTER") + u" DEFAULT NULL, CONSTRAINT " + index +
                       u" UNIQUE (" + col + u".raster_id)" + S_clause(b, u" USING INDEX ") + u")";
  if (db_raster_exec(conn, sql, DB_ORA_COLUMN_EXISTS) == DB_ORA_COLUMN_EXISTS)
    S_st_column_verify(conn, table, col);
  if (!S_st_without_tables(conn, r)) S_st_trigger(conn, r, nullptr);
}

void S_alter_georaster(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, const SE_WCHAR *b,
                       const std::u16string &index) {
  std::u16string table = db_raster_user_table(r), col = db_raster_column_sql(r);
  db_raster_exec(conn, u"ALTER TABLE " + table + u" ADD (" + col +
                           u" SDO_GEORASTER DEFAULT NULL, CONSTRAINT " + index + u" UNIQUE (" +
                           col + u".rasterid)" + S_clause(b, u" USING INDEX ") + u")");
  S_georaster_trigger(conn, r);
}

// The adds table's column and index: for an object column an index on its
// raster id attribute, not unique (the rows of several states may carry a
// row's raster), and for ST_Raster the "_a" trigger.
void S_alter_adds(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                  const SE_Registration *reg, const SE_WCHAR *a, const std::u16string &index) {
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS + 8] = {0};
  db_make_adds_table_name(reg->registration_id, reg->owner, adds);
  std::u16string A = reinterpret_cast<const char16_t *>(adds), col = db_raster_column_sql(r);
  int32_t kind = db_raster_kind(r);
  std::u16string type = kind == DB_RASTER_KIND_ST_RASTER ? u" " + db_st_type_name(conn, "ST_RASTER")
                        : kind == DB_RASTER_KIND_GEORASTER ? u" SDO_GEORASTER"
                                                           : u" INTEGER";
  const char16_t *key = kind == DB_RASTER_KIND_ST_RASTER   ? u".raster_id"
                        : kind == DB_RASTER_KIND_GEORASTER ? u".rasterid"
                                                           : u"";
  db_raster_exec(conn, u"ALTER TABLE " + A + u" ADD (" + col + type + u" DEFAULT NULL)",
                 DB_ORA_COLUMN_EXISTS);
  db_raster_exec(conn,
                 u"CREATE INDEX " + index + u"_a ON " + A + u" (" + col + key + u")" + S_clause(a));
  if (kind == DB_RASTER_KIND_ST_RASTER && !S_st_without_tables(conn, r))
    S_st_trigger(conn, r, adds);
}

void S_alter_table(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                   const SE_Registration *reg) {
  if (S_existing_georaster(r)) return;
  if (!reg) throw int(SE_INVALID_POINTER);
  std::u16string index = db_wformat("qel_rix_%d", r->rastercolumn_id);
  bool versioned = reg->object_flags & DB_REG_MULTIVERSION;
  bool history = reg->object_flags & DB_REG_HISTORY_TABLE;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  db_raster_check(db_read_layer_config(conn, nullptr, r->config_keyword, &kw));
  const SE_WCHAR *b = S_param(kw, kBIndexRaster), *a = S_param(kw, kAIndexRaster);
  switch (db_raster_kind(r)) {
    case DB_RASTER_KIND_ST_RASTER:
      S_alter_st(conn, r, b, index);
      break;
    case DB_RASTER_KIND_GEORASTER:
      S_alter_georaster(conn, r, b, index);
      break;
    default:
      S_alter_native(conn, r, versioned, history, b, index);
  }
  if (versioned) S_alter_adds(conn, r, reg, a, index);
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
  cursor.execute(0, DB_EXEC_DESCRIBE, DB_ORA_INVALID_IDENTIFIER);
  if (cursor.sda->ora_status == DB_ORA_INVALID_IDENTIFIER) return;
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
  // The record keeps the table as the catalogue stores it: a quoted name
  // keeps its case ("Gs q" is not the table "GS Q").
  std::u16string stored_owner, stored;
  db_table_stored_parts(conn, r->table_name, &stored_owner, &stored);
  db_wcopy(table, DB_TABLE_NAME_UNITS, stored.c_str());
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
  // The column likewise: "Rast" is not the column RAST, which the name
  // upper-cased would check and register.
  db_wcopy(r->column_name, DB_COLUMN_NAME_UNITS, db_stored_name(conn, r->column_name).c_str());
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
                                        const SE_RasterColumnRecord *record,
                                        const SE_WCHAR *table) try {
  return db_raster_entry_for(conn, __func__, record,
                             [&] { S_create_trigger(conn, record, table); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_drop_user_trigger(DB_ConnectionRecord *conn, int32_t id) try {
  return db_raster_entry(conn, __func__, [&] {
    db_raster_exec(conn, db_wformat("DROP TRIGGER RASTER_LAYER_%d", id), DB_ORA_NO_TRIGGER);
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
