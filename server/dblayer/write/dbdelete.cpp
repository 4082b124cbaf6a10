// Deletes outside versioning: the rows of a table (registered or not)
// chosen by a where clause or by a list of row ids, once or repeatedly on a
// prepared stream, and directly in a versioned table's deletes, adds and
// base tables in schema edit mode. The features of the deleted rows of a
// feature-table layer go with them: their ids are read before the rows are
// deleted, and their feature rows and grid rows deleted after (of a
// multiversioned table, those no row of a state names any more).
// Not here: the delete of one row by id (dbupdate.cpp) and the versioned
// delete of an edit state.
//
// A table that keeps its history in its own rows is not deleted from: its
// current rows are closed at the stream's moment (the archive form), and
// their feature rows stay with the closed versions. After a delete from a
// registered table, the XML documents and native rasters that no row names
// any more are deleted by those subsystems' orphan clean-ups (which
// commit).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_archive.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_raster.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

constexpr int32_t kIdListQueryKind = 5;
constexpr int32_t kIdChunk = 150;
constexpr int32_t kNoGridSteps = 0x100000;
// The savepoint a delete of rows with features undoes its writes to when
// a feature or grid delete is refused.
constexpr const char *kRowsDeleteMark = "QEL_ROWS_DELETE";

// The holder the id-list statement's cache entry keeps: the collection
// object first (the cache frees it with the entry) and its indicator.
struct IdListBinds {
  void *collection;
  int16_t indicator;
};

// The condition of the where form: "1 = 1" for a blank where clause; the
// host's clause checked and in parentheses, so that an OR in it cannot
// reach past it into the conditions the statement adds (the id-list form's
// condition is the library's own). 0 or -42 for a clause that is not one
// condition.
int S_condition(const DB_StreamRecord *s, const SE_WCHAR *where, U16 *cond) {
  const SE_WCHAR *w = where ? db_leftjust_where_clause(where) : nullptr;
  if (!w || db_is_string_empty(w)) {
    *cond = u"1 = 1";
    return 0;
  }
  if (s->update.id_list_flag) {
    *cond = w;
    return 0;
  }
  return db_host_text_status(db_condition_sql(w, cond), SE_INVALID_SQL);
}

// An execution failure of a delete: recorded on the connection and the
// stream, mapped by the write statuses.
int S_failed(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  ErrorVector e = db_sda_oci_error(sda);
  dberr(s->connection, e);
  db_stream_err(s, e);
  return S_write_status(e.code);
}

bool S_feature_layer(const SE_LayerRecord *l) {
  return l && (l->eflags & (DB_STORAGE_QELBINARY | DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB));
}

// "col IN (id,id,...)" of one chunk of ids.
U16 S_in_list(const SE_WCHAR *column, const int32_t *ids, int32_t n) {
  U16 text = U16(column) + u" IN (";
  for (int32_t i = 0; i < n; i++) text += dbwrite::S_num(ids[i]) + (i + 1 < n ? u"," : u")");
  return text;
}

// Whether the registered table's raster column keeps GeoRaster or
// ST_Raster objects; 0 or the raster column lookup's status.
int S_object_raster(DB_StreamRecord *s, const SE_Registration *reg, const U16 &table,
                    bool *object) {
  *object = false;
  if (!reg || !reg->registration_id || !(reg->object_flags & DB_REG_HAS_RASTER)) return 0;
  SE_RasterColumnRecord column{};
  int rc =
      DB_rastercolumn_get_info_by_name(s->connection, s, table.c_str(), nullptr, nullptr, &column);
  if (rc != 0) return rc;
  int32_t kind = DB_RASTER_KIND(column.rastercolumn_mask);
  *object = kind == DB_RASTER_KIND_GEORASTER || kind == DB_RASTER_KIND_ST_RASTER;
  return 0;
}

// The layer of a registered table with a feature-table storage; null for
// any other table.
SE_LayerRecord *S_feature_layer_of(DB_StreamRecord *s, const SE_Registration &reg) {
  if (!(reg.object_flags & DB_REG_HAS_LAYER)) return nullptr;
  SE_LayerRecord *layer = nullptr;
  const SE_WCHAR *owner = reg.owner[0] ? reg.owner : s->connection->user_name;
  if (db_layer_get_info_by_stored_name(s->connection, s, owner, reg.table_name, nullptr, &layer) !=
      0)
    return nullptr;
  return S_feature_layer(layer) ? layer : nullptr;
}

// Runs text once on a statement of its own; *rows the rows it touched.
// With moments, the text's ":roz2" and ":max_date" are bound to the
// stream's moment and the open-ended date, and *error (may be null) gets
// the failed execution's Oracle error.
int S_run_status(DB_StreamRecord *s, const U16 &text, int32_t *rows, bool moments = false,
                 ErrorVector *error = nullptr) {
  DB_SDA_DEF sda;
  db_sda_init(s->connection, &sda);
  sda.nbind_cols = moments ? 2 : 0;
  int rc = db_stream_prepare_stmt(s, &sda, text.c_str());
  if (rc == 0 && moments) rc = db_archive_delete_set_date_bind(s, &sda);
  if (rc == 0 && db_sda_execute_nrows(&sda, 1) != 0) {
    if (error) *error = db_sda_oci_error(&sda);
    rc = S_failed(s, &sda);
  }
  *rows = sda.rows_processed;
  db_sda_free(&sda);
  return rc;
}

// The archive form of a delete: the current rows of cond are closed at the
// stream's moment. Rows whose current version began at that moment cannot
// be closed (their closed version holds the key): those go outright and
// the close runs again for the others. 0, -1002 when no row was touched,
// or the mapped failure.
int S_close_where(DB_StreamRecord *s, const SE_Registration &reg, const U16 &table,
                  const U16 &cond) {
  U16 text = u"UPDATE " + table + u" set roz_to_date = :roz2 WHERE " + cond +
             u" and roz_to_date = :max_date";
  int32_t rows = 0, removed = 0;
  ErrorVector e{};
  int rc = S_run_status(s, text, &rows, true, &e);
  if (rc != 0 && S_closed_at_moment(e)) {
    int gone = db_archive_delete_by_where(s, &reg, nullptr, cond.c_str());
    if (gone != 0 && gone != -1) return gone;
    removed = gone == 0 ? 1 : 0;
    rc = S_run_status(s, text, &rows, true);
  }
  if (rc != 0) return rc;
  return rows < 1 && !removed ? SE_NO_ROW_DELETED : 0;
}

// The where form on a statement of its own: 0, -1002 when it deleted no
// row, or the mapped failure.
int S_delete_where(DB_StreamRecord *s, const U16 &table, const U16 &cond) {
  int32_t rows = 0;
  int rc = S_run_status(s, u"DELETE FROM " + table + u" WHERE " + cond, &rows);
  return rc != 0 ? rc : rows < 1 ? SE_NO_ROW_DELETED : 0;
}

// The deletes, adds and base table of a versioned table in schema edit
// mode, in that order.
int S_stream_delete_where_schema_edit_mode(DB_StreamRecord *s, const SE_Registration &reg,
                                           const SE_WCHAR *where) {
  if (!reg.rowid_column[0]) return SE_NO_ROWID_COLUMN;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS], deletes[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg.registration_id, reg.owner, adds);
  db_make_deletes_table_name(reg.registration_id, reg.owner, deletes);
  U16 table = S_registration_table(reg), cond;
  int rc = S_condition(s, where, &cond);
  if (rc != 0) return rc;
  U16 col = db_sql_identifier(reg.rowid_column);
  U16 in_either = u"QEL_DELETES_ROW_ID IN ( SELECT " + col + u" FROM " + table + u" WHERE " + cond +
                  u" UNION SELECT " + col + u" FROM " + adds + u" WHERE " + cond + u")";
  const std::pair<U16, U16> steps[] = {{deletes, in_either}, {adds, cond}, {table, cond}};
  bool any = false;
  for (const auto &[target, c] : steps) {
    rc = S_delete_where(s, target, c);
    if (rc != 0 && rc != SE_NO_ROW_DELETED) return rc;
    any = any || rc == 0;
  }
  return any ? 0 : SE_NO_ROW_DELETED;
}

// The id-list statement of the registration in the connection's generic
// cache, made and prepared on first use. The node counts once in the held
// statements from its add to its registration's release, whether or not
// its statement is prepared just then. While the connection holds as many
// statements as its ceiling allows the cache takes no new one: a
// registration without a kept statement gets own, which its caller frees.
// A kept statement made for another text (the registration's table as it
// was named then, or its history kept since) is prepared again with text.
int S_id_list_entry(DB_StreamRecord *s, int32_t reg_id, const U16 &text,
                    DB_GenericCursorNode **node, DB_GenericCursorNode *own) {
  DB_ConnectionRecord *c = s->connection;
  int rc = db_cache_generic_initialize(c);
  if (rc != 0) return rc;
  if (db_cache_generic_scan_by_id(c, reg_id, kIdListQueryKind, node) == 0 && (*node)->sda.stmthp &&
      (*node)->sda.sql_text && text == (*node)->sda.sql_text)
    return 0;
  if (!*node && c->held_cursors >= c->max_held_cursors)
    *node = own;
  else if (!*node && (rc = db_cache_generic_add_by_id(c, reg_id, kIdListQueryKind, node)) != 0)
    return rc;
  DB_GenericCursorNode *n = *node;
  if (!n->bind_buffer && !(n->bind_buffer = calloc(1, sizeof(IdListBinds))))
    return SE_OUT_OF_MEMORY;
  db_sda_free(&n->sda);
  db_sda_init(c, &n->sda);
  n->sda.nbind_cols = 3;
  if (db_sda_prepare_stmt(&n->sda, text.c_str()) != 0) return S_failed(s, &n->sda);
  auto *binds = static_cast<IdListBinds *>(n->bind_buffer);
  if (binds->collection) return 0;
  rc = db_oci_new_object(c, c->numtab_tdo, OCI_TYPECODE_VARRAY, &binds->collection);
  if (rc != 0) binds->collection = nullptr;
  return rc;
}

// The id-list form: the stream's ids as one collection bound to ":numtab";
// in the archive form the current rows of the ids are closed (cond is the
// id condition, for rows that cannot be closed).
int S_delete_id_list(DB_StreamRecord *s, const SE_Registration &reg, const U16 &text,
                     const U16 &cond) {
  DB_ConnectionRecord *c = s->connection;
  if (!c->numtab_tdo) return SE_INVALID_POINTER;
  DB_GenericCursorNode *node = nullptr;
  // The statement of its own, when the cache takes none, goes at the end.
  IdListBinds own_binds{};
  DB_GenericCursorNode own{};
  own.bind_buffer = &own_binds;
  struct OwnRelease {
    DB_ConnectionRecord *c;
    DB_GenericCursorNode *own;
    ~OwnRelease() {
      auto *binds = static_cast<IdListBinds *>(own->bind_buffer);
      if (binds->collection) db_oci_free_object(c, binds->collection);
      db_sda_free(&own->sda);
    }
  } release{c, &own};
  int rc = S_id_list_entry(s, reg.registration_id, text, &node, &own);
  if (rc != 0) return rc;
  auto *binds = static_cast<IdListBinds *>(node->bind_buffer);
  auto *coll = static_cast<OCIColl *>(binds->collection);
  rc = db_oci_trim_elements(c, coll);
  if (rc == 0)
    rc = db_oci_collection_append_int_array(c, s->update.id_list, s->update.id_count, coll);
  bool history = S_keeps_history(&reg);
  if (rc == 0 && history && db_archive_delete_set_date_bind(s, &node->sda) != 0)
    return S_failed(s, &node->sda);
  if (rc == 0 && db_sda_bind_object_by_name(&node->sda, ":numtab", c->numtab_tdo,
                                            &binds->collection, SQLT_NTY, nullptr) != 0)
    return S_failed(s, &node->sda);
  if (rc != 0) return rc;
  if (db_sda_execute_nrows(&node->sda, 1) != 0) {
    if (!history || !S_closed_at_moment(db_sda_oci_error(&node->sda)))
      return S_failed(s, &node->sda);
    // Rows whose current version began at the stream's moment go outright;
    // then the others are closed.
    int gone = db_archive_delete_by_where(s, &reg, &binds->collection, cond.c_str());
    if (gone != 0 && gone != -1) return gone;
    if (db_sda_execute_nrows(&node->sda, 1) != 0) return S_failed(s, &node->sda);
  }
  if (node != &own) db_cache_check_max_cursors_by_entry(c, &node->sda, &node->hits);
  return 0;
}

// The rasters rows deleted from a multiversioned table gave up (read
// before the delete by S_versioned_rasters_before).
struct S_GivenUp {
  SE_RasterColumnRecord column{};
  std::vector<int32_t> rasters;
};

// The documents and rasters that rows deleted from (or closed in) a
// registered table leave behind: each subsystem's orphan clean-up
// (committed; a closed row still names its own); for a
// multiversioned table, documents the adds table still names stay, and
// the rasters given up are those read before the delete. 0 or the failing
// clean-up's status, copied into the stream.
int S_delete_orphans(DB_StreamRecord *s, const SE_Registration &reg, const S_GivenUp &given_up) {
  DB_ConnectionRecord *c = s->connection;
  int rc = 0;
  bool versioned = reg.object_flags & DB_REG_MULTIVERSION;
  if (reg.object_flags & DB_REG_HAS_XML) rc = db_xml_delete_orphan_docs(c, &reg, versioned ? 1 : 0);
  if (rc == 0 && versioned) {
    return S_delete_given_up_rasters(s, reg, given_up.column, given_up.rasters);
  } else if (rc == 0 && !versioned && (reg.object_flags & DB_REG_HAS_RASTER)) {
    SE_RasterColumnRecord column{};
    U16 table = U16(reg.owner) + u"." + U16(reg.table_name);
    rc = DB_rastercolumn_get_info_by_name(c, nullptr, table.c_str(), nullptr, nullptr, &column);
    if (rc == 0) rc = db_rastercolumn_delete_orphan_rasters(c, &column);
  }
  if (rc != 0) s->extended_error = c->xerr;
  return rc;
}

}  // namespace

namespace {

// The values of integer column (not null) over the rows of cond; the
// stream's id list and parameters are bound when the condition names them.
int S_collect_ids(DB_StreamRecord *s, const SE_WCHAR *column, const SE_WCHAR *table,
                  const SE_WCHAR *cond, std::vector<int32_t> *fids) {
  fids->clear();
  DB_UpdateRecord &u = s->update;
  U16 text =
      db_wformat("SELECT %U FROM %U WHERE (%U) AND %U IS NOT NULL", column, table, cond, column);
  DB_SDA_DEF sda;
  db_sda_init(s->connection, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = 1 + s->query.marker_count;
  std::vector<int32_t> chunk(kIdChunk);
  int rc = db_stream_prepare_stmt(s, &sda, text.c_str());
  if (rc == 0 && u.id_list_flag) rc = db_sda_array_bind_multiset(s, &sda, u.id_count, u.id_list);
  if (rc == 0 && !u.id_list_flag && s->query.marker_count > 0 && db_sql_names_bind(cond, ":i1"))
    rc = db_stream_set_parameter_values(s, &sda);
  if (rc == 0 &&
      (db_sda_define_by_pos(&sda, 1, chunk.data(), 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
       db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN) != 0))
    rc = S_failed(s, &sda);
  for (int32_t seen = 0; rc == 0;) {
    int f = db_sda_fetch(&sda, kIdChunk);
    if (f != 0 && f != DB_ORA_NO_DATA) {
      rc = S_failed(s, &sda);
      break;
    }
    int32_t got = sda.rows_processed - seen;
    seen = sda.rows_processed;
    fids->insert(fids->end(), chunk.begin(), chunk.begin() + got);
    if (f == DB_ORA_NO_DATA || got == 0) break;
  }
  db_sda_free(&sda);
  db_oci_free_multiset(s);
  return rc;
}

}  // namespace

int S_versioned_rasters_before(DB_StreamRecord *s, const SE_Registration &reg,
                               const SE_WCHAR *table, const SE_WCHAR *cond,
                               SE_RasterColumnRecord *column, std::vector<int32_t> *rasters) {
  rasters->clear();
  if (!(reg.object_flags & DB_REG_MULTIVERSION) || !(reg.object_flags & DB_REG_HAS_RASTER))
    return 0;
  U16 full = U16(reg.owner) + u"." + U16(reg.table_name);
  int rc = DB_rastercolumn_get_info_by_name(s->connection, nullptr, full.c_str(), nullptr, nullptr,
                                            column);
  if (rc != 0) return rc;
  int32_t kind = DB_RASTER_KIND(column->rastercolumn_mask);
  if (kind == DB_RASTER_KIND_GEORASTER || kind == DB_RASTER_KIND_ST_RASTER) return 0;
  SE_WCHAR quoted[DB_COLUMN_NAME_UNITS + 3];
  rc = db_quote_identifier(column->column_name, quoted, sizeof quoted / sizeof quoted[0]);
  return rc != 0 ? rc : S_collect_ids(s, quoted, table, cond, rasters);
}

int S_delete_given_up_rasters(DB_StreamRecord *s, const SE_Registration &reg,
                              const SE_RasterColumnRecord &column,
                              const std::vector<int32_t> &rasters) {
  if (rasters.empty()) return 0;
  DB_ConnectionRecord *c = s->connection;
  int rc = db_rastercolumn_delete_unnamed_rasters(c, &reg, &column, rasters.data(),
                                                  int32_t(rasters.size()));
  if (rc != 0) s->extended_error = c->xerr;
  return rc;
}

int S_delete_collect_fids(DB_StreamRecord *s, const SE_LayerRecord *layer, const SE_WCHAR *table,
                          const SE_WCHAR *cond, std::vector<int32_t> *fids) {
  fids->clear();
  if (!S_feature_layer(layer)) return 0;
  return S_collect_ids(s, layer->spatial_column, table, cond, fids);
}

int S_delete_features(DB_StreamRecord *s, const SE_LayerRecord *layer,
                      const std::vector<int32_t> &fids) {
  if (!S_feature_layer(layer) || fids.empty()) return 0;
  SE_WCHAR features[DB_QUALIFIED_NAME_UNITS] = {}, grid[DB_QUALIFIED_NAME_UNITS] = {};
  db_make_feature_table_name(s->connection, s, layer->layer_id, features);
  db_make_spix_table_name(s->connection, s, layer->layer_id, grid);
  bool grid_kept = !(layer->eflags & kNoGridSteps);
  for (size_t at = 0; at < fids.size(); at += kIdChunk) {
    int32_t n = int32_t(std::min(fids.size() - at, size_t(kIdChunk)));
    int32_t rows = 0;
    int rc = S_run_status(
        s, u"DELETE FROM " + U16(features) + u" WHERE " + S_in_list(u"fid", &fids[at], n), &rows);
    if (rc == 0 && grid_kept)
      rc = S_run_status(
          s, u"DELETE FROM " + U16(grid) + u" WHERE " + S_in_list(u"sp_fid", &fids[at], n), &rows);
    if (rc != 0) return rc;
  }
  return 0;
}

int S_delete_row_features(DB_StreamRecord *s, const SE_Registration *reg,
                          const SE_LayerRecord *layer, const std::vector<int32_t> &fids) {
  if (reg && (reg->object_flags & DB_REG_MULTIVERSION))
    return S_delete_unused_features(s, *reg, layer, fids);
  return S_delete_features(s, layer, fids);
}

extern "C" {

int DB_stream_delete_where(DB_StreamRecord *s, const SE_WCHAR *table, const SE_WCHAR *where) try {
  if (!s || !s->connection || !table) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  SE_Registration reg{};
  int rc = 0;
  if (s->schema_edit_mode == 1) {
    if ((rc = db_registration_get_by_name(c, table, &reg)) != 0) return rc;
    if (reg.object_flags & DB_REG_MULTIVERSION)
      return S_stream_delete_where_schema_edit_mode(s, reg, where);
  }
  reg = SE_Registration{};
  int found = db_registration_get_by_name(c, table, &reg);
  bool registered = found == 0;
  if (s->update.id_list_flag && !registered) return found;
  bool history = registered && S_keeps_history(&reg);
  U16 cond;
  if ((rc = S_condition(s, where, &cond)) != 0) return rc;
  U16 text = history ? u"UPDATE " + U16(table) + u" set roz_to_date = :roz2 WHERE " + cond +
                           u" and roz_to_date = :max_date"
                     : u"DELETE FROM " + U16(table) + u" WHERE " + cond;
  SE_LayerRecord *layer = registered && !history ? S_feature_layer_of(s, reg) : nullptr;
  std::vector<int32_t> fids;
  if (layer && (rc = S_delete_collect_fids(s, layer, table, cond.c_str(), &fids)) != 0) return rc;
  S_GivenUp given_up;
  if (registered && !history &&
      (rc = S_versioned_rasters_before(s, reg, table, cond.c_str(), &given_up.column,
                                       &given_up.rasters)) != 0)
    return rc;
  // The rows go before their features: a refused feature delete takes
  // the rows back.
  auto remove = [&] {
    int step = s->update.id_list_flag ? S_delete_id_list(s, reg, text, cond)
               : history              ? S_close_where(s, reg, table, cond)
                                      : S_delete_where(s, table, cond);
    return step != 0 ? step : S_delete_row_features(s, registered ? &reg : nullptr, layer, fids);
  };
  rc = fids.empty() ? remove() : S_undone_on_failure(s, kRowsDeleteMark, remove);
  if (rc == 0 && registered) rc = S_delete_orphans(s, reg, given_up);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_delete_by_ids(DB_StreamRecord *s, const SE_Registration *reg, const int32_t *ids,
                            int32_t count) try {
  if (!s || !s->connection || (count > 0 && !ids)) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(s);
  if (s->noreg_dml_mode) {
    U16 table = U16(s->table_owner) + u"." + U16(s->table_name);
    bool any = false;
    for (int32_t at = 0; at < count; at += kIdChunk) {
      U16 cond = S_in_list(s->noreg_dml_table, ids + at, std::min(count - at, kIdChunk));
      int rc = DB_stream_delete_where(s, table.c_str(), cond.c_str());
      if (rc != 0 && rc != SE_NO_ROW_DELETED) return rc;
      any = any || rc == 0;
    }
    return any ? 0 : SE_NO_ROW_DELETED;
  }
  if (!reg) return SE_INVALID_POINTER;
  if (!reg->rowid_column[0]) return SE_NO_ROWID_COLUMN;
  U16 table = S_registration_table(*reg);
  U16 cond = S_id_list_condition(s, db_sql_identifier(reg->rowid_column));
  DB_UpdateRecord &u = s->update;
  u.id_list = ids;
  u.id_count = count;
  u.id_list_flag = 1;
  int rc = DB_stream_delete_where(s, table.c_str(), cond.c_str());
  u.id_list = nullptr;
  u.id_count = 0;
  u.id_list_flag = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_init_delete_table(DB_StreamRecord *s, const SE_WCHAR *table,
                                const SE_WCHAR *where) try {
  if (!s || !s->connection || !table) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(s);
  SE_WCHAR db[DB_OWNER_NAME_UNITS];
  db_parse_table_name(s->connection, table,
                      s->info_owner ? s->info_owner : s->connection->user_name, db, s->table_owner,
                      s->table_name);
  DB_UpdateRecord &u = s->update;
  free(u.delete_condition);
  u.delete_condition = nullptr;
  const SE_WCHAR *w = where ? db_leftjust_where_clause(where) : nullptr;
  dbwrite::forget_delete_statement(s);
  if (!w || db_is_string_empty(w)) return 0;
  // Every statement of the delete splices the condition kept here.
  if (int rc = db_check_condition(db_input_binds_numbered(w).c_str()); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_SQL);
  return (u.delete_condition = SES_wstrdup(w)) ? 0 : SE_OUT_OF_MEMORY;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_execute_delete_table(DB_StreamRecord *s, const SE_Registration *reg) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  DB_UpdateRecord &u = s->update;
  DB_SDA_DEF *sda = &u.delete_sda;
  U16 table = U16(s->table_owner) + u"." + U16(s->table_name);
  int rc = 0;
  // A GeoRaster or ST_Raster value's attributes are reached through the
  // alias "t" (t.raster.raster_id): the condition may name it.
  bool object_raster = false;
  if ((rc = S_object_raster(s, reg, table, &object_raster)) != 0) return rc;
  if (object_raster) table += u" t";
  bool history = S_keeps_history(reg);
  if (!u.delete_prepared) {
    if (u.delete_condition && s->query.param_count > 0) {
      // The " ?" markers become ":i<n>" binds; the rewritten text is kept.
      SE_WCHAR *rewritten = nullptr;
      if ((rc = db_stream_check_input_binds(s, u.delete_condition, &rewritten)) != 0) return rc;
      if (rewritten) {
        free(u.delete_condition);
        u.delete_condition = rewritten;
      }
    }
    // The condition checked and in parentheses: one operand beside the
    // close's own.
    U16 cond = u"1 = 1";
    if (int rc = u.delete_condition ? db_condition_sql(u.delete_condition, &cond) : SE_SUCCESS;
        rc != SE_SUCCESS)
      return db_host_text_status(rc, SE_INVALID_SQL);
    U16 text = u"DELETE FROM " + table + u" WHERE " + cond;
    if (history)
      text = u"UPDATE " + table + u" set roz_to_date = :roz2 WHERE " + cond +
             u" and roz_to_date = :max_date";
    db_sda_init(c, sda);
    sda->nbind_cols = s->query.marker_count + (history ? 2 : 0);
    if (db_sda_prepare_stmt(sda, text.c_str()) != 0) return S_failed(s, sda);
    u.delete_prepared = 1;
    c->held_cursors++;
  }
  u.delete_uses++;
  U16 cond = u.delete_condition ? U16(u.delete_condition) : U16(u"1 = 1");
  SE_LayerRecord *layer =
      reg && reg->registration_id && !history ? S_feature_layer_of(s, *reg) : nullptr;
  std::vector<int32_t> fids;
  if (layer && (rc = S_delete_collect_fids(s, layer, table.c_str(), cond.c_str(), &fids)) != 0)
    return rc;
  S_GivenUp given_up;
  if (reg && reg->registration_id && !history &&
      (rc = S_versioned_rasters_before(s, *reg, table.c_str(), cond.c_str(), &given_up.column,
                                       &given_up.rasters)) != 0)
    return rc;
  if (s->query.param_count > 0 && (rc = db_stream_set_parameter_values(s, sda)) != 0) return rc;
  if (history && (rc = db_archive_delete_set_date_bind(s, sda)) != 0) return rc;
  bool closed_only = false;  // only rows that began at the stream's moment went
  // The rows go before their features: a refused feature delete takes
  // the rows back.
  auto remove = [&] {
    int erc = db_sda_execute_nrows(sda, 1);
    if (erc != 0 && history && s->query.param_count == 0 &&
        S_closed_at_moment(db_sda_oci_error(sda))) {
      // Rows whose current version began at the stream's moment go
      // outright; then the others are closed.
      int gone = db_archive_delete_by_where(s, reg, nullptr, cond.c_str());
      if (gone != 0 && gone != -1) return gone;
      erc = db_sda_execute_nrows(sda, 1);
      if ((closed_only = erc == 0 && gone == 0 && sda->rows_processed < 1)) return 0;
    }
    if (erc != 0) {
      ErrorVector e = db_sda_oci_error(sda);
      SES_print_qelerr(db_conn_log(c), 0, "DB_stream_execute_delete_table Error (%d)\n", e.code);
      db_stream_err(s, e);
      // The statement is gone: the next execution prepares it again.
      dbwrite::forget_delete_statement(s);
      return int(SE_DB_IO_ERROR);
    }
    if (sda->rows_processed < 1) return int(SE_NO_ROW_DELETED);
    int32_t prepared = 1;
    db_cache_check_max_cursors_by_sda(c, sda, &u.delete_uses, &prepared);
    if (!prepared) u.delete_prepared = 0;
    return S_delete_row_features(s, reg, layer, fids);
  };
  rc = fids.empty() ? remove() : S_undone_on_failure(s, kRowsDeleteMark, remove);
  if (rc == 0 && !closed_only && reg && reg->registration_id)
    rc = S_delete_orphans(s, *reg, given_up);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_envelope_get_delete(DB_StreamRecord *, const SE_Registration *, SE_LayerRecord *,
                           const int32_t *, int32_t, int64_t *) try {
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

void dbwrite::forget_delete_statement(DB_StreamRecord *s) {
  DB_UpdateRecord &u = s->update;
  if (u.delete_prepared && s->connection) s->connection->held_cursors--;
  if (u.delete_prepared || u.delete_sda.stmthp) db_sda_free(&u.delete_sda);
  u.delete_prepared = 0;
  forget_state_delete_select(s);
}
