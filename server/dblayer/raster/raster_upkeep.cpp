// Upkeep of a raster column's contents: dropping or nulling the column of
// the user table (and its adds table), emptying the storage tables, purging
// the rasters no row references any more, copying rasters into the raster
// column of a history table, and granting or revoking privileges on the
// user table together with its storage tables. The
// objects themselves are made and dropped by raster_storage.cpp.
//
// Invariants:
//   1. A column registered over an existing GeoRaster column (mask
//      0x200000) is never nulled or emptied here, and its grants stop after
//      the user table.
//   2. Truncation locks the storage tables NOWAIT first: another
//      connection's lock fails it at once with -225, emptying nothing;
//      then it nulls the column, and only then empties the tables.
//   3. Statements already run stay when a later one fails.
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_state_records.h"
#include "qel_string.h"
#include "raster_internal.h"

namespace {
constexpr int32_t kResourceBusy = 54;

const SE_WCHAR *S_w(const std::u16string &s) {
  return reinterpret_cast<const SE_WCHAR *>(s.c_str());
}

bool S_existing_georaster(const SE_RasterColumnRecord *r) {
  return r->rastercolumn_mask & DB_RASTER_EXISTING_GEORASTER;
}

// The adds table of a multiversioned registration, or empty.
std::u16string S_adds_table(const SE_Registration *reg) {
  if (!reg || !(reg->object_flags & DB_REG_MULTIVERSION)) return u"";
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS + 8] = {0};
  db_make_adds_table_name(reg->registration_id, reg->owner, adds);
  return reinterpret_cast<const char16_t *>(adds);
}

void S_set_null(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                const SE_Registration *reg) {
  if (S_existing_georaster(r)) return;
  std::u16string col = db_raster_column_sql(r);
  db_raster_exec(conn, u"ALTER TABLE " + db_raster_user_table(r) + u" DROP COLUMN " + col);
  if (db_raster_kind(r) == DB_RASTER_KIND_GEORASTER) return;
  std::u16string adds = S_adds_table(reg);
  if (!adds.empty()) db_raster_exec(conn, u"ALTER TABLE " + adds + u" DROP COLUMN " + col);
}

void S_update_to_null(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                      const SE_Registration *reg) {
  std::u16string col = db_raster_column_sql(r);
  db_raster_exec(conn, u"UPDATE " + db_raster_user_table(r) + u" SET " + col + u" = NULL");
  std::u16string adds = S_adds_table(reg);
  if (!adds.empty()) db_raster_exec(conn, u"UPDATE " + adds + u" SET " + col + u" = NULL");
}

// Native storage empties its four tables, ST_Raster its auxiliary and
// block tables; GeoRaster storage leaves its raster data table to the
// GeoRaster trigger that nulling the column fires. The column is nulled
// before the tables are emptied for good: a refused update leaves every
// row its raster.
void S_truncate(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                const SE_Registration *reg) {
  if (S_existing_georaster(r)) return;
  if (db_raster_kind(r) == DB_RASTER_KIND_GEORASTER) return S_update_to_null(conn, r, reg);
  {
    int32_t id = r->rastercolumn_id;
    std::vector<std::u16string> tables;
    if (db_raster_is_native(r)) {
      tables.push_back(db_raster_object_name(r->owner, "QEL_RAS_", id));
      tables.push_back(db_raster_object_name(r->owner, "QEL_BND_", id));
    }
    tables.push_back(db_raster_object_name(r->owner, "QEL_BLK_", id));
    tables.push_back(db_raster_object_name(r->owner, "QEL_AUX_", id));
    std::u16string list;
    for (const std::u16string &t : tables) list += (list.empty() ? u"" : u", ") + t;
    QelCursor lock(conn);
    lock.prepare(S_w(u"LOCK TABLE " + list + u" IN EXCLUSIVE MODE NOWAIT"));
    try {
      lock.execute(1, DB_EXEC_NROWS, DB_ORA_NO_TABLE);
    } catch (const QelOCIError &) {
      if (lock.sda->ora_status == kResourceBusy) throw int(SE_TABLE_LOCKED);
      throw;
    }
    S_update_to_null(conn, r, reg);
    for (const std::u16string &t : tables)
      db_raster_exec(conn, u"TRUNCATE TABLE " + t + u" DROP STORAGE", DB_ORA_NO_TABLE);
  }
}

// Deletes each raster the query selects, with its bands.
void S_delete_selected(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, QelCursor &c,
                       bool commit) {
  int32_t raster = 0;
  c.define(1, &raster, nullptr);
  std::vector<int32_t> ids;
  c.execute(1, DB_EXEC_NROWS);
  while (db_sda_get_rpc(c.sda) > int32_t(ids.size())) {
    ids.push_back(raster);
    c.fetch(1);
  }
  // The ids are read in full before the first delete commits.
  for (int32_t id : ids)
    db_raster_check(DB_raster_def_delete(conn, r->rastercolumn_id, id, commit ? 1 : 0));
}

void S_purge(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  if (!db_raster_is_native(r)) return;
  QelCursor c(conn, 1, 0);
  c.prepare(S_w(u"SELECT raster_id FROM " +
                db_raster_object_name(r->owner, "QEL_RAS_", r->rastercolumn_id) +
                u" WHERE raster_flags is NOT NULL"));
  S_delete_selected(conn, r, c, true);
}

// The condition on raster table R that no row of the registration's
// table, nor of its adds table when it is multiversioned, names the raster.
std::u16string S_unnamed(const SE_Registration *reg, const SE_RasterColumnRecord *r,
                         const std::u16string &R) {
  std::u16string col = db_raster_column_sql(r), T, A = S_adds_table(reg);
  db_raster_check(db_quote_table_name(reg->owner, reg->table_name, &T));
  std::u16string sql = u"NOT EXISTS (SELECT " + col + u" FROM " + T + u" WHERE " + T + u"." + col +
                       u" = " + R + u".raster_id)";
  if (!A.empty())
    sql += u" AND NOT EXISTS (SELECT " + col + u" FROM " + A + u" WHERE " + A + u"." + col +
           u" = " + R + u".raster_id)";
  return sql;
}

void S_purge_by_log(DB_ConnectionRecord *conn, const SE_Registration *reg,
                    const SE_RasterColumnRecord *r, const SE_LogFile *log, bool commit) {
  if (!reg || !log) throw int(SE_INVALID_POINTER);
  if (!db_raster_is_native(r)) return;
  SE_WCHAR data[DB_QUALIFIED_NAME_UNITS + 8] = {0};
  db_make_logfile_data_table_name(nullptr, log, conn->user_name, data);
  std::u16string R = db_raster_object_name(r->owner, "QEL_RAS_", r->rastercolumn_id);
  bool filtered = log->pool_table_id > 0 || !(log->flags & SE_LOG_OWN_TABLE);
  std::u16string sql = u"SELECT raster_id FROM " + R +
                       u" WHERE raster_id IN (SELECT qel_row_id FROM " +
                       reinterpret_cast<const char16_t *>(data) +
                       (filtered ? u" WHERE logfile_data_id = :logfile_data_id" : u"") + u") AND " +
                       S_unnamed(reg, r, R);
  QelCursor c(conn, 1, 1);
  c.prepare(S_w(sql));
  int32_t data_id = log->data_id;
  if (filtered) c.bind(":logfile_data_id", &data_id, nullptr);
  S_delete_selected(conn, r, c, commit);
}

// Deletes, among the rasters given, those no row names any more.
void S_purge_ids(DB_ConnectionRecord *conn, const SE_Registration *reg,
                 const SE_RasterColumnRecord *r, const int32_t *ids, int32_t count) {
  if (!reg || (count > 0 && !ids)) throw int(SE_INVALID_POINTER);
  if (!db_raster_is_native(r)) return;
  std::u16string R = db_raster_object_name(r->owner, "QEL_RAS_", r->rastercolumn_id);
  constexpr int32_t kChunk = 500;
  for (int32_t at = 0; at < count; at += kChunk) {
    std::u16string list;
    for (int32_t i = at; i < count && i < at + kChunk; i++)
      list += (list.empty() ? u"" : u",") + db_wformat("%d", ids[i]);
    QelCursor c(conn, 1, 0);
    c.prepare(S_w(u"SELECT raster_id FROM " + R + u" WHERE raster_id IN (" + list + u") AND " +
                  S_unnamed(reg, r, R)));
    S_delete_selected(conn, r, c, true);
  }
}

// ---- History copies ------------------------------------------------------------------

// The four storage tables of a raster column.
struct Storage {
  std::u16string ras, bnd, aux, blk;
  explicit Storage(const SE_RasterColumnRecord &r)
      : ras(db_raster_object_name(r.owner, "QEL_RAS_", r.rastercolumn_id)),
        bnd(db_raster_object_name(r.owner, "QEL_BND_", r.rastercolumn_id)),
        aux(db_raster_object_name(r.owner, "QEL_AUX_", r.rastercolumn_id)),
        blk(db_raster_object_name(r.owner, "QEL_BLK_", r.rastercolumn_id)) {}
};

// The select lists of the auxiliary and block copies: LONG RAW data is
// turned into BLOBs on the way.
struct CopyLists {
  const char16_t *aux = u"*", *blk = u"*";
};

CopyLists S_copy_lists(DB_ConnectionRecord *conn, const Storage &source) {
  std::u16string sql = u"SELECT block_data FROM " + source.blk;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *sizes = nullptr, *types = nullptr;
  db_raster_check(db_describe_sql_stmt(conn, S_w(sql), 1, &count, &defs, &sizes, &types));
  bool long_raw = count > 0 && types[0] == SQLT_LBI;
  free(defs);
  free(sizes);
  free(types);
  CopyLists lists;
  if (long_raw) {
    lists.aux = u"rasterband_id, type, to_lob(object)";
    lists.blk = u"rasterband_id, rrd_factor, row_nbr, col_nbr, to_lob(block_data)";
  }
  return lists;
}

// One INSERT ... SELECT of a history copy with its 64-bit binds (those
// the text names).
void S_copy(DB_ConnectionRecord *conn, const std::u16string &sql,
            const std::vector<std::pair<std::string, int64_t>> &binds) {
  QelCursor c(conn, 0, int32_t(binds.size()));
  c.prepare(S_w(sql));
  std::vector<std::array<unsigned char, 24>> varnums(binds.size());
  for (size_t i = 0; i < binds.size(); i++)
    if (db_sql_names_bind(sql, binds[i].first.c_str()))
      c.bind(binds[i].first.c_str(), binds[i].second, varnums[i].data());
  c.execute(1, DB_EXEC_NROWS);
}

// The source column and the history column with their tables.
struct HistoryPair {
  SE_RasterColumnRecord source, history;
  HistoryPair(DB_ConnectionRecord *conn, const SE_Registration *s, const SE_Registration *h)
      : source(db_raster_column_load(conn, s)), history(db_raster_column_load(conn, h)) {}
  int32_t kind() const { return db_raster_kind(&source); }
  // A column over an existing GeoRaster column has no storage of its own.
  bool own_storage() const {
    return !S_existing_georaster(&source) && !S_existing_georaster(&history);
  }
};

// The rows of x whose key the history table e does not hold yet, by NOT
// EXISTS: the keys take no null in either table, so it keeps what NOT IN
// would, and the server plans it as a hash anti-join at any size (a NOT IN
// list is compared row by row once it outgrows its hash memory).
std::u16string S_absent_from(const std::u16string &history, const char16_t *key) {
  return std::u16string(u" AND NOT EXISTS (SELECT 1 FROM ") + history + u" e WHERE e." + key +
         u" = x." + key + u")";
}

// ST_Raster band definitions: the auxiliary objects and tiles of the bands
// the selected values name that the history's tables lack (values of kinds
// 3 and 4 carry their content in the row).
void S_copy_st_raster(DB_ConnectionRecord *conn, const HistoryPair &pair,
                      const std::u16string &values,
                      const std::vector<std::pair<std::string, int64_t>> &binds) {
  int32_t v = db_raster_value_kind(conn, &pair.source);
  if (v == 3 || v == 4) return;
  Storage s(pair.source), h(pair.history);
  std::u16string bands = u"(SELECT b.rasterband_id FROM (" + values + u") v, TABLE(v." +
                         db_raster_column_sql(&pair.source) + u".rasterband_list) b)";
  for (const auto &[from, to] : {std::pair(s.aux, h.aux), std::pair(s.blk, h.blk)})
    S_copy(conn,
           u"INSERT INTO " + to + u" SELECT * FROM " + from + u" x WHERE x.rasterband_id IN " +
               bands + S_absent_from(to, u"rasterband_id"),
           binds);
}

// The rasters of the native storage kinds: raster, band, auxiliary and
// block rows of the rasters values selects not copied yet; the bands last,
// as the auxiliary and block copies skip rasters whose bands are there.
void S_copy_native(DB_ConnectionRecord *conn, const HistoryPair &pair, const std::u16string &values,
                   const std::vector<std::pair<std::string, int64_t>> &binds) {
  Storage s(pair.source), h(pair.history);
  CopyLists lists = S_copy_lists(conn, s);
  std::u16string ids = u"(" + values + u")";
  std::u16string new_bands = u"(SELECT rasterband_id FROM " + s.bnd + u" x WHERE raster_id IN " +
                             ids + S_absent_from(h.bnd, u"raster_id") + u")";
  S_copy(conn,
         u"INSERT INTO " + h.ras + u" SELECT * FROM " + s.ras + u" x WHERE raster_id IN " + ids +
             S_absent_from(h.ras, u"raster_id"),
         binds);
  S_copy(conn,
         u"INSERT INTO " + h.aux + u" SELECT " + lists.aux + u" FROM " + s.aux +
             u" WHERE rasterband_id IN " + new_bands,
         binds);
  S_copy(conn,
         u"INSERT INTO " + h.blk + u" SELECT " + lists.blk + u" FROM " + s.blk +
             u" WHERE rasterband_id IN " + new_bands,
         binds);
  S_copy(conn,
         u"INSERT INTO " + h.bnd + u" SELECT * FROM " + s.bnd + u" x WHERE raster_id IN " + ids +
             S_absent_from(h.bnd, u"raster_id"),
         binds);
}

// The history's copy of what the source column's values (the query
// values) name, in the storage of each kind. GeoRaster values keep naming
// the source's raster data table, whose trigger keeps every block a row
// of the schema names.
void S_copy_history(DB_ConnectionRecord *conn, const HistoryPair &pair,
                    const std::u16string &values,
                    const std::vector<std::pair<std::string, int64_t>> &binds) {
  if (!pair.own_storage()) return;
  switch (pair.kind()) {
    case DB_RASTER_KIND_GEORASTER:
      return;
    case DB_RASTER_KIND_ST_RASTER:
      return S_copy_st_raster(conn, pair, values, binds);
    default:
      return S_copy_native(conn, pair, values, binds);
  }
}

void S_create_history(DB_ConnectionRecord *conn, const SE_Registration *source_reg,
                      const SE_Registration *history_reg, const SE_WCHAR *from,
                      const DB_StateSelect *select) {
  if (!from || !select) throw int(SE_INVALID_POINTER);
  HistoryPair pair(conn, source_reg, history_reg);
  S_copy_history(conn, pair,
                 u"SELECT " + db_raster_column_sql(&pair.source) + u" FROM " +
                     reinterpret_cast<const char16_t *>(from),
                 {{":source_state_id", select->source_state_id},
                  {":source_lineage_name", select->source_lineage_name}});
}

void S_update_history(DB_ConnectionRecord *conn, const SE_Registration *source_reg,
                      const SE_Registration *history_reg, const SE_WCHAR *subquery,
                      const DB_ListSubquery *list) {
  if (!subquery || !list) throw int(SE_INVALID_POINTER);
  HistoryPair pair(conn, source_reg, history_reg);
  // Each of the two subqueries binds its own values under its suffix.
  std::vector<std::pair<std::string, int64_t>> binds;
  for (int k = 0; k < 2; k++) {
    std::string suffix(1, list[k].suffix ? list[k].suffix : char('1' + k));
    binds.push_back({":start_id" + suffix, list[k].start_id});
    binds.push_back({":state_id" + suffix, list[k].state_id});
    binds.push_back({":lineage_name" + suffix, list[k].lineage_name});
  }
  S_copy_history(conn, pair,
                 u"SELECT " + db_raster_column_sql(&pair.source) + u" " +
                     reinterpret_cast<const char16_t *>(subquery),
                 binds);
}

// The history rows' ST_Raster values of band definitions made the history
// column's own (its rastercolumnID property), so that the history's
// trigger releases the history's copies, never the source's.
void S_own_history(DB_ConnectionRecord *conn, const SE_Registration *source_reg,
                   const SE_Registration *history_reg) {
  HistoryPair pair(conn, source_reg, history_reg);
  if (!pair.own_storage() || pair.kind() != DB_RASTER_KIND_ST_RASTER) return;
  int32_t v = db_raster_value_kind(conn, &pair.source);
  if (v == 3 || v == 4) return;
  std::u16string table = db_raster_user_table(&pair.history),
                 col = db_raster_column_sql(&pair.history);
  QelCursor c(conn, 0, 1);
  c.prepare(S_w(u"UPDATE " + table + u" t SET t." + col + u" = " +
                db_st_type_name(conn, "ST_RASTER") + u"(t." + col + u".raster_id, t." + col +
                u".raster_type, t." + col + u".extent, t." + col + u".description, t." + col +
                u".rasterband_list, " + db_st_type_name(conn, "SE_RASTERPROPERTY_LIST") + u"(" +
                db_st_type_name(conn, "SE_RASTERPROPERTY") + u"('rastercolumnID', :history_id, " +
                u"NULL)), t." + col + u".content) WHERE t." + col + u".raster_id IS NOT NULL"));
  c.bind(":history_id", &pair.history.rastercolumn_id, nullptr);
  c.execute(1, DB_EXEC_NROWS);
}

// The storage tables that follow the user table's grants, in grant order:
// native raster, auxiliary, band and block tables; ST_Raster auxiliary and
// block tables (none for value kinds 3 and 4); GeoRaster its raster data
// table.
std::vector<std::u16string> S_granted_tables(DB_ConnectionRecord *conn,
                                             const SE_RasterColumnRecord *r) {
  if (S_existing_georaster(r)) return {};
  int32_t id = r->rastercolumn_id, value = db_raster_value_kind(conn, r);
  switch (db_raster_kind(r)) {
    case DB_RASTER_KIND_GEORASTER:
      return {db_raster_object_name(r->owner, "QEL_RDT_", id)};
    case DB_RASTER_KIND_ST_RASTER:
      if (value == 3 || value == 4) return {};
      return {db_raster_object_name(r->owner, "QEL_AUX_", id),
              db_raster_object_name(r->owner, "QEL_BLK_", id)};
    default:
      return {db_raster_object_name(r->owner, "QEL_RAS_", id),
              db_raster_object_name(r->owner, "QEL_AUX_", id),
              db_raster_object_name(r->owner, "QEL_BND_", id),
              db_raster_object_name(r->owner, "QEL_BLK_", id)};
  }
}

void S_grant(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, int32_t privileges,
             int32_t option, const SE_WCHAR *grantee) {
  if (privileges & (4 | 8 | 16)) privileges |= 2;
  std::u16string table = db_raster_user_table(r);
  db_raster_check(db_table_grant_access(conn, S_w(table), privileges, option, grantee));
  int32_t storage = (privileges & 4) ? 30 : privileges;
  for (const std::u16string &t : S_granted_tables(conn, r))
    db_raster_check(db_table_grant_access(conn, S_w(t), storage, option, grantee));
}

void S_revoke(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r, int32_t privileges,
              const SE_WCHAR *grantee) {
  if (privileges == 0) return;
  std::u16string table = db_raster_user_table(r);
  db_raster_check(db_table_revoke_access(conn, S_w(table), privileges, grantee));
  for (const std::u16string &t : S_granted_tables(conn, r))
    db_raster_check(db_table_revoke_access(conn, S_w(t), privileges, grantee));
}

}  // namespace

extern "C" {

int DB_rastercolumn_set_null(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                             const SE_Registration *registration) try {
  return db_raster_entry_for(conn, __func__, record, [&] {
    try {
      S_set_null(conn, record, registration);
    } catch (const QelOCIError &e) {
      // A missing table: the statement layer has recorded its error.
      if (e.error.code == DB_ORA_NO_TABLE || e.error.code == -DB_ORA_NO_TABLE)
        throw int(SE_TABLE_NOEXIST);
      throw;
    }
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_truncate_tables(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                    const SE_Registration *registration) try {
  return db_raster_entry_for(conn, __func__, record,
                             [&] { S_truncate(conn, record, registration); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_grant_access(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                 int32_t privileges, int32_t grant_option,
                                 const SE_WCHAR *grantee) try {
  return db_raster_entry(conn, __func__, [&] {
    if (!record || !grantee) throw int(SE_INVALID_POINTER);
    S_grant(conn, record, privileges, grant_option, grantee);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_revoke_access(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                  int32_t privileges, const SE_WCHAR *grantee) try {
  return db_raster_entry(conn, __func__, [&] {
    if (!record || !grantee) throw int(SE_INVALID_POINTER);
    S_revoke(conn, record, privileges, grantee);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_delete_orphan_rasters(DB_ConnectionRecord *conn,
                                          const SE_RasterColumnRecord *record) try {
  return db_raster_entry_for(conn, __func__, record, [&] { S_purge(conn, record); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_delete_unnamed_rasters(DB_ConnectionRecord *conn,
                                           const SE_Registration *registration,
                                           const SE_RasterColumnRecord *record, const int32_t *ids,
                                           int32_t count) try {
  return db_raster_entry_for(conn, __func__, record,
                             [&] { S_purge_ids(conn, registration, record, ids, count); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_create_history(DB_ConnectionRecord *conn, const SE_Registration *source,
                                   const SE_Registration *history, const SE_WCHAR *from,
                                   const DB_StateSelect *select) try {
  return db_raster_entry(conn, "dbRasterColumn::createHistory",
                         [&] { S_create_history(conn, source, history, from, select); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_update_history(DB_ConnectionRecord *conn, const SE_Registration *source,
                                   const SE_Registration *history, const SE_WCHAR *subquery,
                                   const DB_ListSubquery *list) try {
  return db_raster_entry(conn, "dbRasterColumn::updateHistory",
                         [&] { S_update_history(conn, source, history, subquery, list); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_own_history(DB_ConnectionRecord *conn, const SE_Registration *source,
                                const SE_Registration *history) try {
  return db_raster_entry(conn, "dbRasterColumn::ownHistory",
                         [&] { S_own_history(conn, source, history); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_delete_orphan_rasters_by_log(DB_ConnectionRecord *conn,
                                                 const SE_Registration *registration,
                                                 const SE_RasterColumnRecord *record,
                                                 const SE_LogFile *log, int32_t commit) try {
  return db_raster_entry_for(conn, __func__, record,
                             [&] { S_purge_by_log(conn, registration, record, log, commit != 0); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
