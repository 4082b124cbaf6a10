// Rasters, bands and auxiliary objects of a native raster column: raster
// rows of QEL_RAS_n, band rows of QEL_BND_n with their tiles in QEL_BLK_n,
// and the bands' serialized objects in QEL_AUX_n; the largest ids that seed
// the id sequences; raster ids shared by a base row and an adds row;
// copies of a raster under new ids, which the closed row versions of a
// table keeping its history in its own rows take. The storage tables
// themselves are raster_storage.cpp.
//
// Invariants:
//   1. Band writes and raster inserts commit, raster deletes and object
//      writes when asked; none commits inside the caller's user
//      transaction, which commits them with the rest of its work.
//   2. Records handed out are cleared before their columns are copied in;
//      lists and objects handed out are the caller's to free().
//   3. A band's delete takes its tiles and objects first, so a failure part
//      way leaves no object without its band.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "db_guard.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_shared_state.h"
#include "qel_string.h"
#include "raster_internal.h"

namespace {

constexpr int32_t kUniqueViolation = 1;
constexpr int32_t kBandsPerFetch = 10;
constexpr int32_t kLargestObject = 1 << 30;

const SE_WCHAR *S_w(const std::u16string &s) {
  return reinterpret_cast<const SE_WCHAR *>(s.c_str());
}

// The storage tables of a raster column, from its (cached) record.
struct Tables {
  SE_RasterColumnRecord column;
  std::u16string ras, bnd, aux, blk;
  Tables(DB_ConnectionRecord *conn, int32_t id) : column(db_raster_column_load(conn, id)) {
    ras = db_raster_object_name(column.owner, "QEL_RAS_", id);
    bnd = db_raster_object_name(column.owner, "QEL_BND_", id);
    aux = db_raster_object_name(column.owner, "QEL_AUX_", id);
    blk = db_raster_object_name(column.owner, "QEL_BLK_", id);
  }
  bool st_raster() const { return db_raster_kind(&column) == DB_RASTER_KIND_ST_RASTER; }
};

// The execution mode of a write that commits (when commit asks for it):
// never inside the caller's user transaction, which commits it whole.
int32_t S_write_mode(DB_ConnectionRecord *conn, bool commit = true) {
  return commit && !db_is_user_trans(conn) ? DB_EXEC_COMMIT : DB_EXEC_NROWS;
}

// As db_raster_entry, with a unique-key violation answered by status
// after it was recorded.
template <class Body>
int S_entry_unique(DB_ConnectionRecord *conn, const char *operation, int status, Body &&body) {
  int32_t oracle = 0;
  int rc = db_raster_entry(conn, operation, [&] {
    try {
      body();
    } catch (const QelOCIError &e) {
      oracle = e.error.code;
      throw;
    }
  });
  return rc == SE_DB_IO_ERROR && (oracle == kUniqueViolation || oracle == -kUniqueViolation)
             ? status
             : rc;
}

// ---- Rasters -------------------------------------------------------------------

void S_raster_get(DB_ConnectionRecord *conn, int32_t column, int32_t raster, SE_RasterRecord *out) {
  if (!out) throw int(SE_INVALID_POINTER);
  Tables t(conn, column);
  QelCursor c(conn, 2, 1);
  c.prepare(S_w(u"SELECT raster_id, description FROM " + t.ras + u" WHERE raster_id = :raster_id"));
  c.bind(":raster_id", &raster, nullptr);
  SE_RasterRecord row{};
  sb2 ind = 0;
  c.define(1, &row.raster_id, nullptr);
  c.define(2, row.description, DB_RASTER_DESCRIPTION_UNITS, &ind);
  c.execute(1, DB_EXEC_NROWS);
  if (db_sda_get_rpc(c.sda) < 1) throw int(SE_RASTER_NOEXIST);
  if (ind) row.description[0] = 0;
  row.rastercolumn_id = column;
  *out = row;
}

void S_raster_insert(DB_ConnectionRecord *conn, const SE_RasterRecord *r) {
  if (!r) throw int(SE_INVALID_POINTER);
  Tables t(conn, r->rastercolumn_id);
  QelCursor c(conn, 0, 2);
  c.prepare(S_w(u"INSERT INTO " + t.ras +
                u" (raster_id, description) VALUES (:raster_id, :description)"));
  int32_t id = r->raster_id;
  sb2 ind = r->description[0] ? 0 : -1;
  c.bind(":raster_id", &id, nullptr);
  c.bind(":description", r->description, &ind);
  c.execute(1, S_write_mode(conn));
}

uint32_t S_max(DB_ConnectionRecord *conn, const std::u16string &sql) {
  QelCursor c(conn, 1, 0);
  c.prepare(S_w(sql));
  int32_t v = 0;
  sb2 ind = 0;
  c.define(1, &v, &ind);
  c.execute(1, DB_EXEC_NROWS, DB_ORA_NULL_FETCHED);
  return ind || db_sda_get_rpc(c.sda) < 1 ? 0 : uint32_t(v);
}

uint32_t S_raster_max(DB_ConnectionRecord *conn, int32_t column) {
  Tables t(conn, column);
  int32_t kind = db_raster_kind(&t.column);
  if (kind == DB_RASTER_KIND_GEORASTER || kind == DB_RASTER_KIND_ST_RASTER)
    return S_max(conn, u"SELECT MAX(t." + db_raster_column_sql(&t.column) +
                           (kind == DB_RASTER_KIND_GEORASTER ? u".rasterid" : u".raster_id") +
                           u") FROM " + db_raster_user_table(&t.column) + u" t");
  return S_max(conn, u"SELECT MAX(raster_id) FROM " + t.ras);
}

// ---- Copies -----------------------------------------------------------------------

// Deletes a raster with its bands, objects and tiles (below); commit: the
// raster row's delete commits; band_commit: the band deletes commit when
// no user transaction is open.
void S_raster_delete(DB_ConnectionRecord *conn, int32_t column, int32_t raster, bool commit,
                     bool band_commit);

int32_t S_largest_raster(void *conn, const SE_RasterColumnRecord *c) {
  int32_t v = 0;
  return DB_raster_get_max_id(static_cast<DB_ConnectionRecord *>(conn), c->rastercolumn_id, &v) ==
                 SE_SUCCESS
             ? v
             : -1;
}

int32_t S_largest_band(void *conn, const SE_RasterColumnRecord *c) {
  int32_t v = 0;
  return DB_rasterband_get_max_id(static_cast<DB_ConnectionRecord *>(conn), c->rastercolumn_id,
                                  &v) == SE_SUCCESS
             ? v
             : -1;
}

// The next raster (or band) id of the column from its id sequence, which
// the host's ids come from too.
int32_t S_next_id(DB_ConnectionRecord *conn, const SE_RasterColumnRecord &column, bool band) {
  SM_ServerRecord rec{};
  rec.conn = conn;
  rec.errlog = db_conn_log(conn);
  int32_t id = 0;
  db_raster_check(band ? SM_rasterband_get_id(&rec, &column, S_largest_band, conn, &id)
                       : SM_raster_get_id(&rec, &column, S_largest_raster, conn, &id));
  return id;
}

// Runs an INSERT ... SELECT that copies the rows of one raster or band
// under a new id (":to") from the old one (":from").
void S_copy_rows(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t from, int32_t to) {
  QelCursor c(conn, 0, 2);
  c.prepare(S_w(sql));
  c.bind(":to", &to, nullptr);
  c.bind(":from", &from, nullptr);
  c.execute(1, DB_EXEC_NROWS);
}

// A copy of a native raster under a new raster id, each band under a new
// band id with its auxiliary objects and tiles; nothing committed.
void S_raster_copy(DB_ConnectionRecord *conn, int32_t column, int32_t raster, int32_t *copy) {
  if (!copy) throw int(SE_INVALID_POINTER);
  Tables t(conn, column);
  // LONG RAW values cannot be copied by INSERT ... SELECT on Oracle.
  if (db_raster_kind(&t.column) != DB_RASTER_KIND_BLOB) throw int(SE_NOT_SUPPORTED_FOR_OBJECT);
  std::vector<int32_t> bands;
  {
    QelCursor c(conn, 1, 1);
    c.prepare(S_w(u"SELECT rasterband_id FROM " + t.bnd +
                  u" WHERE raster_id = :raster_id ORDER BY sequence_nbr"));
    c.bind(":raster_id", &raster, nullptr);
    int32_t band = 0;
    c.define(1, &band, nullptr);
    c.execute(1, DB_EXEC_NROWS);
    while (db_sda_get_rpc(c.sda) > int32_t(bands.size())) {
      bands.push_back(band);
      c.fetch(1);
    }
  }
  const int32_t id = S_next_id(conn, t.column, false);
  // Marked unreferenced until a row names it: a copy that fails half-way,
  // or is never attached, goes with the next purge.
  S_copy_rows(conn,
              u"INSERT INTO " + t.ras +
                  u" (raster_id, raster_flags, description) SELECT :to, :to, description FROM " +
                  t.ras + u" WHERE raster_id = :from",
              raster, id);
  for (int32_t band : bands) {
    const int32_t to = S_next_id(conn, t.column, true);
    const std::u16string kept =
        u"name, band_flags, band_width, band_height, band_types, block_width, block_height, "
        u"block_origin_x, block_origin_y, eminx, eminy, emaxx, emaxy, cdate, mdate";
    S_copy_rows(conn,
                u"INSERT INTO " + t.bnd + u" (rasterband_id, sequence_nbr, raster_id, " + kept +
                    u") SELECT :to, sequence_nbr, " + db_wformat("%d", int(id)) + u", " + kept +
                    u" FROM " + t.bnd + u" WHERE rasterband_id = :from",
                band, to);
    S_copy_rows(conn,
                u"INSERT INTO " + t.aux +
                    u" (rasterband_id, type, object) SELECT :to, type, object FROM " + t.aux +
                    u" WHERE rasterband_id = :from",
                band, to);
    S_copy_rows(conn,
                u"INSERT INTO " + t.blk +
                    u" (rasterband_id, rrd_factor, row_nbr, col_nbr, block_data) SELECT :to, "
                    u"rrd_factor, row_nbr, col_nbr, block_data FROM " +
                    t.blk + u" WHERE rasterband_id = :from",
                band, to);
  }
  *copy = id;
}

// Runs one statement on the user table with ":oid" bound to a row's
// version number and, when given, ":raster" to a raster id.
void S_row_statement(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t oid,
                     int32_t *raster) {
  QelCursor c(conn, 0, 2);
  c.prepare(S_w(sql));
  c.bind(":oid", &oid, nullptr);
  if (raster) c.bind(":raster", raster, nullptr);
  c.execute(1, DB_EXEC_NROWS);
}

// The raster of the row whose version number is oid; 0 for none.
int32_t S_row_raster(DB_ConnectionRecord *conn, const std::u16string &table,
                     const std::u16string &column, int32_t oid) {
  QelCursor c(conn, 1, 1);
  c.prepare(S_w(u"SELECT " + column + u" FROM " + table + u" WHERE roz_archive_oid = :oid"));
  c.bind(":oid", &oid, nullptr);
  int32_t raster = 0;
  sb2 ind = 0;
  c.define(1, &raster, &ind);
  c.execute(1, DB_EXEC_NROWS);
  return db_sda_get_rpc(c.sda) < 1 || ind ? 0 : raster;
}

// The native raster column of a registration's table with the quoted
// names its row statements use; false for another storage kind.
struct RowRasters {
  SE_RasterColumnRecord column{};
  std::u16string table, col, ras;
  bool load(DB_ConnectionRecord *conn, const SE_Registration *reg) {
    column = db_raster_column_load(conn, reg);
    if (!db_raster_is_native(&column)) return false;
    db_raster_check(db_quote_table_name(reg->owner, reg->table_name, &table));
    col = db_raster_column_sql(&column);
    ras = db_raster_object_name(column.owner, "QEL_RAS_", column.rastercolumn_id);
    return true;
  }
  // The raster is named by a row: not unreferenced.
  void unmark(DB_ConnectionRecord *conn, int32_t raster) const {
    QelCursor c(conn, 0, 1);
    c.prepare(S_w(u"UPDATE " + ras + u" SET raster_flags = NULL WHERE raster_id = :raster"));
    c.bind(":raster", &raster, nullptr);
    c.execute(1, DB_EXEC_NROWS);
  }
};

// Each listed row version takes a copy of its native raster. The raster
// trigger refuses one raster id replacing another, so the row lets its
// raster go first (which marks the raster unreferenced) and the mark is
// taken back afterwards: the caller's other row still names the raster.
void S_rows_take_raster_copies(DB_ConnectionRecord *conn, const SE_Registration *reg,
                               const int32_t *oids, int32_t count) {
  if (!reg || (count > 0 && !oids)) throw int(SE_INVALID_POINTER);
  RowRasters r;
  if (!r.load(conn, reg)) return;
  const std::u16string where = u" WHERE roz_archive_oid = :oid";
  for (int32_t i = 0; i < count; i++) {
    int32_t raster = S_row_raster(conn, r.table, r.col, oids[i]);
    if (raster == 0) continue;
    int32_t copy = 0;
    S_raster_copy(conn, r.column.rastercolumn_id, raster, &copy);
    S_row_statement(conn, u"UPDATE " + r.table + u" SET " + r.col + u" = NULL" + where, oids[i],
                    nullptr);
    S_row_statement(conn, u"UPDATE " + r.table + u" SET " + r.col + u" = :raster" + where, oids[i],
                    &copy);
    r.unmark(conn, raster);
    r.unmark(conn, copy);
  }
}

// The newest version of the object whose row id is object (the current
// row an archive update copied): its version number into *version and its
// raster (0 for none).
int32_t S_newest_raster(DB_ConnectionRecord *conn, const RowRasters &r, const SE_WCHAR *rowid,
                        int32_t object, int32_t *version) {
  QelCursor c(conn, 2, 1);
  c.prepare(S_w(u"SELECT roz_archive_oid, " + r.col + u" FROM " + r.table + u" WHERE " +
                std::u16string(rowid) + u" = :object ORDER BY roz_archive_oid DESC"));
  c.bind(":object", &object, nullptr);
  int32_t raster = 0;
  sb2 ind = 0;
  c.define(1, version, nullptr);
  c.define(2, &raster, &ind);
  c.execute(1, DB_EXEC_NROWS);
  return db_sda_get_rpc(c.sda) < 1 || ind ? 0 : raster;
}

// Undoes S_rows_take_raster_copies while the current rows still stand:
// each closed version takes back the raster its current row holds (which
// lets it go first, so that deleting the current row marks nothing) and
// its copy is deleted.
void S_rows_return_rasters(DB_ConnectionRecord *conn, const SE_Registration *reg,
                           const int32_t *oids, const int32_t *objects, int32_t count) {
  if (!reg || (count > 0 && (!oids || !objects))) throw int(SE_INVALID_POINTER);
  RowRasters r;
  if (!r.load(conn, reg)) return;
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2];
  db_raster_check(db_quote_identifier(reg->rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2));
  const std::u16string where = u" WHERE roz_archive_oid = :oid";
  for (int32_t i = 0; i < count; i++) {
    int32_t current = 0;
    int32_t kept = S_newest_raster(conn, r, rowid, objects[i], &current);
    int32_t copy = S_row_raster(conn, r.table, r.col, oids[i]);
    if (kept == 0 || copy == 0 || kept == copy || current == oids[i]) continue;
    for (int32_t version : {current, oids[i]})
      S_row_statement(conn, u"UPDATE " + r.table + u" SET " + r.col + u" = NULL" + where, version,
                      nullptr);
    S_row_statement(conn, u"UPDATE " + r.table + u" SET " + r.col + u" = :raster" + where, oids[i],
                    &kept);
    r.unmark(conn, kept);
    S_raster_delete(conn, r.column.rastercolumn_id, copy, false, false);
  }
}

// The rasters the listed row versions name are not unreferenced.
void S_rows_keep_rasters(DB_ConnectionRecord *conn, const SE_Registration *reg, const int32_t *oids,
                         int32_t count) {
  if (!reg || (count > 0 && !oids)) throw int(SE_INVALID_POINTER);
  RowRasters r;
  if (!r.load(conn, reg)) return;
  for (int32_t i = 0; i < count; i++) {
    int32_t raster = S_row_raster(conn, r.table, r.col, oids[i]);
    if (raster != 0) r.unmark(conn, raster);
  }
}

// ---- Bands -----------------------------------------------------------------------

}  // namespace

const char16_t db_raster_band_columns[] =
    u"SELECT rasterband_id, sequence_nbr, raster_id, band_flags, eminx, eminy, emaxx, emaxy, "
    u"cdate, mdate, band_width, band_height, block_width, block_height, block_origin_x, "
    u"block_origin_y, band_types, name FROM ";

namespace {

// Fetch buffers of kBandsPerFetch band rows, defined as an array of
// records (each column skips one record).
struct BandRows {
  SE_RasterBandRecord rows[kBandsPerFetch];
  sb2 name_ind[kBandsPerFetch];
};

void S_define_at(QelCursor &c, int pos, void *field, int32_t size, int type, sb2 *ind) {
  if (db_sda_define_array_by_pos(c.sda, ub4(pos), field, size, ub2(type), ind, nullptr,
                                 sizeof(SE_RasterBandRecord), nullptr) != SE_SUCCESS)
    throw QelOCIError(&c, SE_DB_IO_ERROR);
}

void S_define_bands(QelCursor &c, BandRows &b) {
  SE_RasterBandRecord *r = b.rows;
  int pos = 1;
  for (int32_t *p : {&r->rasterband_id, &r->sequence_nbr, &r->raster_id, &r->band_flags})
    S_define_at(c, pos++, p, 4, SQLT_INT, nullptr);
  for (double *p : {&r->eminx, &r->eminy, &r->emaxx, &r->emaxy})
    S_define_at(c, pos++, p, 8, SQLT_FLT, nullptr);
  for (int32_t *p :
       {&r->cdate, &r->mdate, &r->band_width, &r->band_height, &r->block_width, &r->block_height})
    S_define_at(c, pos++, p, 4, SQLT_INT, nullptr);
  for (double *p : {&r->block_origin_x, &r->block_origin_y})
    S_define_at(c, pos++, p, 8, SQLT_FLT, nullptr);
  S_define_at(c, pos++, &r->band_types, 4, SQLT_INT, nullptr);
  S_define_at(c, pos, r->name, 2 * DB_RASTER_DESCRIPTION_UNITS, SQLT_STR, b.name_ind);
}

}  // namespace

void db_raster_fetch_bands(QelCursor &c, int32_t column,
                           const std::function<void(const SE_RasterBandRecord &)> &take) {
  auto b = std::make_unique<BandRows>();
  std::memset(b.get(), 0, sizeof(BandRows));
  S_define_bands(c, *b);
  c.execute(kBandsPerFetch, DB_EXEC_NROWS);
  int32_t handed = 0;
  for (;;) {
    int32_t total = db_sda_get_rpc(c.sda);
    for (; handed < total; handed++) {
      int i = handed % kBandsPerFetch;
      SE_RasterBandRecord row = b->rows[i];
      row.host_word = 0;
      std::memset(row.host_rest, 0, sizeof row.host_rest);
      if (b->name_ind[i]) row.name[0] = 0;
      row.rastercolumn_id = column;
      take(row);
    }
    if (c.sda->ora_status != 0) return;
    c.fetch(kBandsPerFetch);
    if (db_sda_get_rpc(c.sda) == total) return;
  }
}

namespace {

void S_band_get(DB_ConnectionRecord *conn, int32_t column, int32_t band, SE_RasterBandRecord *out) {
  if (!out) throw int(SE_INVALID_POINTER);
  Tables t(conn, column);
  QelCursor c(conn, 18, 1);
  c.prepare(S_w(db_raster_band_columns + t.bnd + u" WHERE rasterband_id = :rasterband_id"));
  c.bind(":rasterband_id", &band, nullptr);
  SE_RasterBandRecord found{};
  found.rastercolumn_id = column;
  db_raster_fetch_bands(c, column, [&](const SE_RasterBandRecord &row) { found = row; });
  *out = found;
}

// The raster's bands by band id (all bands of the column for raster 0 or
// less), as a calloc'd array grown by doubling from 10.
void S_band_list(DB_ConnectionRecord *conn, int32_t column, int32_t raster,
                 SE_RasterBandRecord **list, int32_t *count) {
  if (!list || !count) throw int(SE_INVALID_POINTER);
  *list = nullptr;
  *count = 0;
  Tables t(conn, column);
  QelCursor c(conn, 18, 1);
  std::u16string sql = db_raster_band_columns + t.bnd;
  if (raster > 0) sql += u" WHERE raster_id = :raster_id ORDER BY rasterband_id";
  c.prepare(S_w(sql));
  if (raster > 0) c.bind(":raster_id", &raster, nullptr);
  int32_t capacity = kBandsPerFetch;
  *list = static_cast<SE_RasterBandRecord *>(calloc(size_t(capacity), sizeof(SE_RasterBandRecord)));
  if (!*list) throw int(SE_OUT_OF_MEMORY);
  db_raster_fetch_bands(c, column, [&](const SE_RasterBandRecord &row) {
    if (*count == capacity) {
      auto *grown = static_cast<SE_RasterBandRecord *>(
          realloc(*list, sizeof(SE_RasterBandRecord) * size_t(capacity) * 2));
      if (!grown) throw int(SE_OUT_OF_MEMORY);
      std::memset(grown + capacity, 0, sizeof(SE_RasterBandRecord) * size_t(capacity));
      *list = grown;
      capacity *= 2;
    }
    (*list)[(*count)++] = row;
  });
}

// Binds the band's columns but its id's companions cdate, mdate and name.
void S_bind_band(QelCursor &c, SE_RasterBandRecord &r) {
  struct {
    const char *name;
    int32_t *value;
  } ints[] = {{":rasterband_id", &r.rasterband_id}, {":sequence_nbr", &r.sequence_nbr},
              {":raster_id", &r.raster_id},         {":band_flags", &r.band_flags},
              {":band_width", &r.band_width},       {":band_height", &r.band_height},
              {":band_types", &r.band_types},       {":block_width", &r.block_width},
              {":block_height", &r.block_height}};
  for (auto &i : ints) c.bind(i.name, i.value, nullptr);
  struct {
    const char *name;
    double *value;
  } floats[] = {{":eminx", &r.eminx},
                {":eminy", &r.eminy},
                {":emaxx", &r.emaxx},
                {":emaxy", &r.emaxy},
                {":block_origin_x", &r.block_origin_x},
                {":block_origin_y", &r.block_origin_y}};
  for (auto &f : floats) c.bind(f.name, f.value);
}

void S_band_write(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band, bool insert) {
  if (!band) throw int(SE_INVALID_POINTER);
  Tables t(conn, band->rastercolumn_id);
  SE_RasterBandRecord r = *band;
  int32_t now = db_raster_now();
  sb2 name_ind = r.name[0] ? 0 : -1;
  QelCursor c(conn, 0, 18);
  if (insert)
    c.prepare(
        S_w(u"INSERT INTO " + t.bnd +
            u" (rasterband_id, sequence_nbr, raster_id, band_flags, eminx, eminy, emaxx, "
            u"emaxy, cdate, mdate, name, band_width, band_height, band_types, block_width, "
            u"block_height, block_origin_x, block_origin_y) VALUES (:rasterband_id, "
            u":sequence_nbr, :raster_id, :band_flags, :eminx, :eminy, :emaxx, :emaxy, :cdate, "
            u":mdate, :name, :band_width, :band_height, :band_types, :block_width, "
            u":block_height, :block_origin_x, :block_origin_y)"));
  else
    c.prepare(S_w(u"UPDATE " + t.bnd +
                  u" SET sequence_nbr = :sequence_nbr, raster_id = :raster_id, band_flags = "
                  u":band_flags, eminx = :eminx, eminy = :eminy, emaxx = :emaxx, emaxy = :emaxy, "
                  u"mdate = :mdate, name = :name, band_width = :band_width, band_height = "
                  u":band_height, band_types = :band_types, block_width = :block_width, "
                  u"block_height = :block_height, block_origin_x = :block_origin_x, block_origin_y "
                  u"= :block_origin_y WHERE rasterband_id = :rasterband_id"));
  S_bind_band(c, r);
  int32_t cdate = now, mdate = now;
  if (insert) c.bind(":cdate", &cdate, nullptr);
  c.bind(":mdate", &mdate, nullptr);
  c.bind(":name", r.name, &name_ind);
  c.execute(1, S_write_mode(conn));
}

// Deletes one band's tiles, objects and row (no band row for ST_Raster).
void S_band_delete(DB_ConnectionRecord *conn, const Tables &t, int32_t band, int32_t mode) {
  for (const std::u16string *table : {&t.blk, &t.aux}) {
    QelCursor c(conn, 0, 1);
    c.prepare(S_w(u"DELETE FROM " + *table + u" WHERE rasterband_id = :rasterband_id"));
    c.bind(":rasterband_id", &band, nullptr);
    c.execute(1, t.st_raster() && table == &t.aux ? mode : DB_EXEC_NROWS);
  }
  if (t.st_raster()) return;
  QelCursor c(conn, 0, 1);
  c.prepare(S_w(u"DELETE FROM " + t.bnd + u" WHERE rasterband_id = :rasterband_id"));
  c.bind(":rasterband_id", &band, nullptr);
  c.execute(1, mode);
}

void S_raster_delete(DB_ConnectionRecord *conn, int32_t column, int32_t raster, bool commit,
                     bool band_commit) {
  Tables t(conn, column);
  SE_RasterBandRecord *bands = nullptr;
  int32_t n = 0;
  std::unique_ptr<SE_RasterBandRecord, decltype(&free)> owned(nullptr, &free);
  if (!t.st_raster()) {
    S_band_list(conn, column, raster, &bands, &n);
    owned.reset(bands);
  }
  int32_t mode = S_write_mode(conn, band_commit);
  for (int32_t i = 0; i < n; i++) S_band_delete(conn, t, bands[i].rasterband_id, mode);
  QelCursor c(conn, 0, 1);
  c.prepare(S_w(u"DELETE FROM " + t.ras + u" WHERE raster_id = :raster_id"));
  c.bind(":raster_id", &raster, nullptr);
  c.execute(1, S_write_mode(conn, commit));
}

// ---- Auxiliary objects -------------------------------------------------------------

int32_t S_first_fetch_size(int32_t type) {
  switch (type) {
    case 2:
    case 3:
      return 5120;
    case 4:
      return 27360;
    case 6:
      return 8;
    default:
      return 4096;
  }
}

// GeoRaster keeps statistics (2) and colour maps (3) in the raster's
// metadata document.
bool S_georaster(const Tables &t) { return db_raster_kind(&t.column) == DB_RASTER_KIND_GEORASTER; }

void S_object_set(DB_ConnectionRecord *conn, int32_t column, int32_t raster, int32_t band,
                  int32_t type, const void *data, int32_t size, bool commit) {
  Tables t(conn, column);
  if (S_georaster(t))
    return db_geor_set_serialized_object(conn, &t.column, raster, band, type, data, size, commit);
  if (!data || size < 0) throw int(SE_INVALID_POINTER);
  QelCursor probe(conn, 1, 2);
  probe.prepare(S_w(u"SELECT rasterband_id FROM " + t.aux +
                    u" WHERE rasterband_id = :rasterband_id AND type = :type"));
  probe.bind(":rasterband_id", &band, nullptr);
  probe.bind(":type", &type, nullptr);
  int32_t found = 0;
  probe.define(1, &found, nullptr);
  probe.execute(1, DB_EXEC_NROWS);
  bool exists = db_sda_get_rpc(probe.sda) > 0;
  QelCursor c(conn, 0, 3);
  c.prepare(S_w(exists ? u"UPDATE " + t.aux +
                             u" SET object = :object WHERE rasterband_id = :rasterband_id AND type "
                             u"= :type"
                       : u"INSERT INTO " + t.aux +
                             u" (rasterband_id, type, object) VALUES (:rasterband_id, :type, "
                             u":object)"));
  c.bind(":rasterband_id", &band, nullptr);
  c.bind(":type", &type, nullptr);
  c.bind(":object", const_cast<void *>(data), size, SQLT_LBI, nullptr, nullptr);
  c.execute(1, S_write_mode(conn, commit));
}

// Reads the object with a buffer of the type's first-fetch size, grown
// while the object does not fit; *size is the object's own length.
void S_object_get(DB_ConnectionRecord *conn, int32_t column, int32_t raster, int32_t band,
                  int32_t type, void **buffer, int32_t *size) {
  Tables t(conn, column);
  if (S_georaster(t))
    return db_geor_get_serialized_object(conn, &t.column, raster, band, type, buffer, size);
  int32_t capacity = S_first_fetch_size(type);
  *buffer = malloc(size_t(capacity));
  if (!*buffer) throw int(SE_OUT_OF_MEMORY);
  for (;;) {
    std::vector<unsigned char> fetched(size_t(capacity) + 4);
    QelCursor c(conn, 1, 2);
    c.prepare(S_w(u"SELECT object FROM " + t.aux +
                  u" WHERE rasterband_id = :rasterband_id AND type = :type"));
    c.bind(":rasterband_id", &band, nullptr);
    c.bind(":type", &type, nullptr);
    c.define(1, fetched.data(), int32_t(fetched.size()), SQLT_LVB, nullptr, nullptr, nullptr);
    c.execute(1, DB_EXEC_NROWS, DB_ORA_TRUNCATED);
    if (db_sda_get_rpc(c.sda) < 1 && c.sda->ora_status != DB_ORA_TRUNCATED) return;
    if (c.sda->ora_status == DB_ORA_TRUNCATED) {
      if (capacity >= kLargestObject / 2) throw int(SE_OUT_OF_MEMORY);
      capacity *= 2;
      void *grown = realloc(*buffer, size_t(capacity));
      if (!grown) throw int(SE_OUT_OF_MEMORY);
      *buffer = grown;
      continue;
    }
    int32_t length = 0;
    std::memcpy(&length, fetched.data(), 4);
    std::memcpy(*buffer, fetched.data() + 4, size_t(length));
    *size = length;
    return;
  }
}

// Whether more than one row of the base and adds tables holds the raster
// id, on the caller's statement (prepared when asked, else reused). The
// row-id and raster column names go through the quoting pair (a name
// already in double quotes is kept); each row's values are read with
// their indicators.
int32_t S_multiply_used(DB_StreamRecord *stream, const SE_WCHAR *base, const SE_WCHAR *adds,
                        const SE_WCHAR *rowid, const SE_WCHAR *column, int32_t raster, bool prepare,
                        DB_SDA_DEF *sda) {
  QelCursor c(sda);
  if (prepare) {
    std::u16string r = db_raster_name_sql(rowid);
    std::u16string col = db_raster_name_sql(column);
    db_sda_init(stream->connection, sda);
    c.prepare(
        S_w(u"SELECT " + r + u", 0 as QEL_STATE_ID FROM " +
            reinterpret_cast<const char16_t *>(base) + u" WHERE " + col +
            u" = :base_raster_id UNION ALL SELECT " + r + u", QEL_STATE_ID FROM " +
            reinterpret_cast<const char16_t *>(adds) + u" WHERE " + col + u" = :adds_raster_id"),
        2, 2);
  }
  int32_t base_id = raster, adds_id = raster, row[2] = {0, 0};
  unsigned char state[2][24] = {{0}};
  sb2 row_ind[2] = {0, 0}, state_ind[2] = {0, 0};
  c.bind(":base_raster_id", &base_id, nullptr);
  c.bind(":adds_raster_id", &adds_id, nullptr);
  c.define(1, row, 4, SQLT_INT, row_ind, nullptr, nullptr);
  c.define(2, state, 24, SQLT_VNU, state_ind, nullptr, nullptr);
  c.execute(2, DB_EXEC_NROWS);
  return db_sda_get_rpc(c.sda) > 1 ? 1 : 0;
}

// ---- Log files of deleted rasters ---------------------------------------------------

// The expression of a row's raster id: "<prefix>.<column>.raster_id" for
// ST_Raster storage, the column alone otherwise.
std::u16string S_raster_id_sql(const SE_RasterColumnRecord *r, const char16_t *prefix) {
  std::u16string column = db_raster_column_sql(r);
  if (db_raster_kind(r) != DB_RASTER_KIND_ST_RASTER) return column;
  return (prefix ? std::u16string(prefix) + u"." : u"") + column + u".raster_id";
}

// Whether a log's rows carry its data id in their data table.
bool S_log_rows_keyed(const SE_LogFile *log) {
  return !(log->flags & SE_LOG_OWN_TABLE) || log->pool_table_id > 0;
}

// A new temporary row-id log of the registration's table whose rows go
// with it, opened empty for writing, with the table's raster column. The
// ids are read from the table under the alias t, which an ST_Raster
// column's raster id (an attribute) needs in the condition as well.
struct DeletedLog {
  DB_ConnectionRecord *conn;
  SE_RasterColumnRecord column{};
  std::u16string table;  // the rows the ids are read from
  int32_t descriptor = 0;
  explicit DeletedLog(DB_ConnectionRecord *c) : conn(c) {}
  ~DeletedLog() {
    if (descriptor) DB_log_close(conn, descriptor);
  }
  void open(const SE_Registration *reg, const SE_WCHAR *table, SE_LogFile *target) {
    if (!reg || !table || !target) throw int(SE_INVALID_POINTER);
    column = db_raster_column_load(conn, reg);
    *target = SE_LogFile{};
    db_raster_check(DB_log_make_name(conn, target->name));
    db_wcopy(target->table_name, DB_LOG_NAME_UNITS, table);
    this->table = reinterpret_cast<const char16_t *>(table);
    target->registration_id = reg->registration_id;
    target->registration = *reg;
    target->flags = SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;
    db_raster_check(DB_log_open(conn, target, 1, &descriptor));
  }
  void add(const std::u16string &where) {
    std::u16string expr = S_raster_id_sql(&column, u"t");
    db_raster_check(
        db_log_add_user_ids_by_query(conn, descriptor, S_w(expr), nullptr, S_w(table), S_w(where)));
  }
};

// Runs body on a deleted-raster log; the log is closed whatever happens.
template <class Body>
int S_deleted_log(DB_ConnectionRecord *conn, Body &&body) {
  DeletedLog log(conn);
  try {
    body(log);
    return SE_SUCCESS;
  } catch (int status) {
    return status;
  }
}

}  // namespace

extern "C" {

int db_raster_create_deleted_logfile(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     const SE_WCHAR *table, const SE_LogFile *source,
                                     int64_t state_id, SE_LogFile *target) try {
  if (!conn || !source) return SE_INVALID_POINTER;
  return S_deleted_log(conn, [&](DeletedLog &log) {
    log.open(reg, table, target);
    SE_WCHAR data[DB_QUALIFIED_NAME_UNITS] = {0};
    db_make_logfile_data_table_name(nullptr, source, conn->user_name, data);
    std::u16string rowid = db_raster_name_sql(reg->rowid_column);
    std::u16string where =
        db_wformat("%U = %lld AND ", QEL_STATE_ID_W, static_cast<long long>(state_id)) +
        S_raster_id_sql(&log.column, u"t") + u" IS NOT NULL AND " + rowid +
        u" IN (SELECT qel_row_id FROM " + reinterpret_cast<const char16_t *>(data) + u" ";
    if (S_log_rows_keyed(source))
      where += db_wformat("WHERE logfile_data_id = %d", source->data_id);
    log.add(where + u")");
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_raster_create_deleted_logfile_by_state(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                              const SE_WCHAR *table, const SE_WCHAR *states,
                                              SE_LogFile *target) try {
  if (!conn || !states) return SE_INVALID_POINTER;
  return S_deleted_log(conn, [&](DeletedLog &log) {
    log.open(reg, table, target);
    log.add(db_wformat("%U IN (%U) AND ", QEL_STATE_ID_W, states) +
            S_raster_id_sql(&log.column, u"t") + u" IS NOT NULL");
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_raster_create_deleted_logfile_by_query(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                              const SE_WCHAR *adds, const SE_WCHAR *deletes,
                                              const SE_WCHAR *deleted_at_states,
                                              const SE_WCHAR *adds_states, SE_LogFile *target) try {
  if (!conn || !adds || !deletes || !deleted_at_states || !adds_states) return SE_INVALID_POINTER;
  return S_deleted_log(conn, [&](DeletedLog &log) {
    log.open(reg, adds, target);
    std::u16string data_id =
        S_log_rows_keyed(target) ? db_wformat("%d, ", target->data_id) : std::u16string();
    std::u16string expr = S_raster_id_sql(&log.column, nullptr), table;
    db_raster_check(db_quote_table_name(reg->owner, reg->table_name, &table));
    std::u16string rowid = db_raster_name_sql(reg->rowid_column);
    std::u16string sql =
        u"SELECT " + data_id + u"b." + expr + u" FROM " + table + u" b WHERE b." + rowid +
        db_wformat(" IN (SELECT DISTINCT %U FROM %U WHERE %U IN (%U)) AND b.", QEL_DELETES_ROW_ID_W,
                   deletes, QEL_DELETED_AT_W, deleted_at_states) +
        expr + u" IS NOT NULL UNION SELECT " + data_id + u"a." + expr + u" FROM " +
        reinterpret_cast<const char16_t *>(adds) +
        db_wformat(" a WHERE %U IN (%U) AND a.", QEL_STATE_ID_W, adds_states) + expr +
        u" IS NOT NULL";
    db_raster_check(db_log_add_ids_by_complete_query(conn, log.descriptor, S_w(sql)));
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_is_raster_multiply_used(DB_StreamRecord *stream, const SE_WCHAR *base, const SE_WCHAR *adds,
                               const SE_WCHAR *rowid, const SE_WCHAR *column, int32_t raster,
                               int32_t prepare, DB_SDA_DEF *sda, int32_t *out) try {
  if (!stream || !base || !adds || !rowid || !column || !sda || !out) return SE_INVALID_POINTER;
  *out = 0;
  try {
    *out = S_multiply_used(stream, base, adds, rowid, column, raster, prepare != 0, sda);
    return SE_SUCCESS;
  } catch (const QelOCIError &e) {
    db_stream_err(stream, e.error);
    e.printError("db_is_raster_multiply_used()");
    return e.code;
  } catch (int status) {
    return status;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_raster_def_insert(DB_ConnectionRecord *conn, const SE_RasterRecord *raster) try {
  return S_entry_unique(conn, __func__, SE_DUPLICATE_RASTER,
                        [&] { S_raster_insert(conn, raster); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_raster_def_delete(DB_ConnectionRecord *conn, int32_t column, int32_t raster,
                         int32_t commit) try {
  return db_raster_entry(conn, __func__,
                         [&] { S_raster_delete(conn, column, raster, commit != 0, true); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_raster_copy(DB_ConnectionRecord *conn, int32_t column, int32_t raster, int32_t *copy) try {
  return db_raster_entry(conn, __func__, [&] { S_raster_copy(conn, column, raster, copy); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_copy_row_rasters(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     const int32_t *oids, int32_t count) try {
  return db_raster_entry(conn, __func__,
                         [&] { S_rows_take_raster_copies(conn, reg, oids, count); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_return_row_rasters(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                       const int32_t *oids, const int32_t *objects,
                                       int32_t count) try {
  return db_raster_entry(conn, __func__,
                         [&] { S_rows_return_rasters(conn, reg, oids, objects, count); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_keep_row_rasters(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     const int32_t *oids, int32_t count) try {
  return db_raster_entry(conn, __func__, [&] { S_rows_keep_rasters(conn, reg, oids, count); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_raster_get_info_by_id(DB_ConnectionRecord *conn, void *, int32_t column, int32_t raster,
                             SE_RasterRecord *out) try {
  return db_raster_entry(conn, __func__, [&] { S_raster_get(conn, column, raster, out); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_raster_get_max_id(DB_ConnectionRecord *conn, int32_t column, int32_t *out) try {
  return db_raster_entry_for(conn, __func__, out,
                             [&] { *out = int32_t(S_raster_max(conn, column)); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_def_insert(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band) try {
  return S_entry_unique(conn, __func__, SE_DUPLICATE_BAND, [&] { S_band_write(conn, band, true); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_def_update(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band) try {
  return S_entry_unique(conn, __func__, SE_DUPLICATE_BAND,
                        [&] { S_band_write(conn, band, false); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_def_delete(DB_ConnectionRecord *conn, const SE_RasterBandRecord *band) try {
  return db_raster_entry_for(conn, __func__, band, [&] {
    Tables t(conn, band->rastercolumn_id);
    S_band_delete(conn, t, band->rasterband_id, S_write_mode(conn));
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_get_info_by_id(DB_ConnectionRecord *conn, void *, int32_t column, int32_t band,
                                 SE_RasterBandRecord *out) try {
  return db_raster_entry(conn, __func__, [&] { S_band_get(conn, column, band, out); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_get_info_list(DB_ConnectionRecord *conn, int32_t column, int32_t raster,
                                SE_RasterBandRecord **list, int32_t *count) try {
  int rc = db_raster_entry(conn, __func__, [&] { S_band_list(conn, column, raster, list, count); });
  if (rc != SE_SUCCESS && list && count) {
    free(*list);
    *list = nullptr;
    *count = 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_get_max_id(DB_ConnectionRecord *conn, int32_t column, int32_t *out) try {
  return db_raster_entry_for(conn, __func__, out, [&] {
    Tables t(conn, column);
    *out = t.st_raster() ? 0 : int32_t(S_max(conn, u"SELECT MAX(rasterband_id) FROM " + t.bnd));
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_get_serialized_object(DB_ConnectionRecord *conn, int32_t column, int32_t raster,
                                        int32_t band, int32_t type, void **buffer,
                                        int32_t *size) try {
  if (!buffer || !size) return SE_INVALID_POINTER;
  *buffer = nullptr;
  *size = 0;
  int rc = db_raster_entry(conn, __func__,
                           [&] { S_object_get(conn, column, raster, band, type, buffer, size); });
  if (rc != SE_SUCCESS) {
    free(*buffer);
    *buffer = nullptr;
    *size = 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rasterband_set_serialized_object(DB_ConnectionRecord *conn, int32_t column, int32_t raster,
                                        int32_t band, int32_t type, const void *data, int32_t size,
                                        int32_t commit) try {
  return db_raster_entry(conn, __func__, [&] {
    S_object_set(conn, column, raster, band, type, data, size, commit != 0);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_delete(DB_ConnectionRecord *conn, const SE_WCHAR *table) try {
  if (!table || !table[0]) return SE_SUCCESS;
  // The name reaches the SQL text as written only when it is one.
  if (!db_is_sql_name(table, SES_wstrlen(table), 2)) return SE_INVALID_PARAM_VALUE;
  return db_raster_entry(conn, __func__, [&] {
    db_raster_exec(conn,
                   u"DELETE FROM " + std::u16string(reinterpret_cast<const char16_t *>(table)));
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
