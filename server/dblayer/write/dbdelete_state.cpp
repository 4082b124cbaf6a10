// Versioned deletes: rows of a multiversioned table deleted as an edit
// state sees them, chosen by a where clause or by a list of row ids. A row
// version the edit state made itself lives only in A<id> and is removed
// from there, with its feature when no other row of the table or of any
// state still uses it; any other row version stays for the other states
// and gets a D<id> row (row id, its QEL_STATE_ID, DELETED_AT the edit
// state). A removed A<id> row's raster (a raster column of the system's
// own storage) goes too when no other row uses it; that clean-up commits
// its deletes. Otherwise nothing is committed here; the host commits or
// rolls back. The repeatable form keeps its version SELECT and the
// statements that write what it finds (the D<id> insert, the A<id> delete,
// the use checks) in its stream from one execution to the next.
// Not here: the plain deletes (dbdelete.cpp), the version query
// (dbversion_query.cpp).
//
// The XML documents of the state's own rows go with them when no other
// row names them (dbstate_xml.cpp); so do their native rasters.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

constexpr int32_t kFetchRows = 250;
// The savepoint a versioned delete undoes its writes to.
constexpr const char *kStateDeleteMark = "QEL_STATE_DELETE";

// A statement object kept for one key (its text, or what makes it), with
// the table name its failures name.
template <class T>
struct S_Kept {
  std::unique_ptr<T> held;
  U16 key, table;
  void forget() {
    held.reset();
    key.clear();
  }
};

}  // namespace

// The version SELECT of a versioned update or delete and its fetch
// arrays. A one-shot call holds one for itself; the repeatable delete keeps
// one in its stream (update.state_delete_select) between executions, its
// statement prepared while the text stays the same, and with it the
// statements that write the rows it found.
struct DB_StateDeleteSelect {
  DB_SDA_DEF sda{};
  bool prepared = false;
  U16 sql;
  std::unique_ptr<S_VersionQuery> q; /* what the version binds point into */
  std::vector<int32_t> rows = std::vector<int32_t>(kFetchRows);
  std::vector<int32_t> fids = std::vector<int32_t>(kFetchRows);
  std::vector<int32_t> raster_ids = std::vector<int32_t>(kFetchRows);
  std::vector<int16_t> fid_ind = std::vector<int16_t>(kFetchRows);
  std::vector<int16_t> raster_ind = std::vector<int16_t>(kFetchRows);
  std::vector<int64_t> states = std::vector<int64_t>(kFetchRows);
  /* The write statements of the repeatable form, kept for the texts they
   * were made with: the D<id> insert, the A<id> delete and the use checks
   * of features and rasters. */
  S_Kept<S_RowStatement> record, remove;
  S_Kept<S_UseCount> feature_uses, raster_uses;
  ~DB_StateDeleteSelect() {
    if (prepared) db_sda_free(&sda);
  }
  void forget() {
    if (prepared) db_sda_free(&sda);
    prepared = false;
    sql.clear();
  }
  // After a failed write: the next execution prepares them again.
  void forget_writes() {
    record.forget();
    remove.forget();
    feature_uses.forget();
    raster_uses.forget();
  }
};

namespace {

// A statement failure recorded on the connection and the stream; the
// write statuses of the Oracle error.
int S_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *where, const SE_WCHAR *table) {
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(s->connection), 0, "OCI error in %s()\n  table = %U\n", where,
                   table);
  dberr(s->connection, e);
  db_stream_err(s, e);
  return S_write_status(e.code);
}

// The statement kept for key, made again (with make) when it was made for
// another key or not at all; table names its failures.
template <class T, class Make>
T &S_kept_for(S_Kept<T> *k, const U16 &key, const SE_WCHAR *table, Make make) {
  if (!k->held || k->key != key) {
    k->held.reset();
    k->key = key;
    k->table = table;
    k->held = make(k->table.c_str());
  }
  return *k->held;
}

U16 S_deletes_insert_text(const SE_WCHAR *deletes) {
  return U16(u"INSERT INTO ") + deletes +
         u" (QEL_DELETES_ROW_ID,QEL_STATE_ID,DELETED_AT) VALUES (:r,:s,:d)";
}

// The D<id> rows of those row versions on insert, 250 an execution.
int S_record_deletes_on(S_RowStatement &insert, int64_t edit_state,
                        const std::vector<int32_t> &rows, const std::vector<int64_t> &states) {
  std::vector<int64_t> edit(kFetchRows, edit_state);
  size_t total = rows.size();
  for (size_t at = 0; at < total; at += kFetchRows) {
    int32_t n = static_cast<int32_t>(std::min(total - at, size_t(kFetchRows)));
    int rc = insert.run(n, &rows[at], &states[at], edit.data());
    if (rc != 0) return rc;
  }
  return 0;
}

constexpr int32_t kAddsBatch = 150;

// The edit state's own rows removed from A<id> by remove, 150 an
// execution, each batch with the XML documents (xml: null without XML
// columns) only its rows named.
int S_delete_from_adds(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit_state,
                       S_Found *found, DB_XmlStateDelete *xml, S_RowStatement &remove) {
  std::vector<int64_t> state(kAddsBatch, edit_state);
  size_t total = found->adds_rows.size();
  for (size_t at = 0; at < total; at += kAddsBatch) {
    int32_t n = static_cast<int32_t>(std::min(total - at, size_t(kAddsBatch)));
    int rc = S_state_delete_xml_queue(s, reg, edit_state, n, &found->adds_rows[at], xml);
    if (rc == 0) rc = remove.run(n, &found->adds_rows[at], state.data(), nullptr);
    if (rc == 0 && xml) rc = db_state_delete_xmldocs(s, xml);
    if (rc != 0) return rc;
  }
  return 0;
}

// The adds rows removed, with their documents for a table with XML
// columns; the delete statement is the one k keeps for the adds table.
int S_delete_adds_rows(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit_state,
                       S_Found *found, S_Kept<S_RowStatement> *k) {
  if (found->adds_rows.empty()) return 0;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg.registration_id, reg.owner, adds);
  U16 sql = U16(u"DELETE FROM ") + adds + u" WHERE " + db_sql_identifier(reg.rowid_column) +
            u" = :r AND QEL_STATE_ID = :s";
  S_RowStatement &remove = S_kept_for(k, sql, adds, [&](const SE_WCHAR *table) {
    return std::make_unique<S_RowStatement>(s, sql, false, kAddsBatch, "S_delete_from_adds", table);
  });
  if (!(reg.object_flags & DB_REG_HAS_XML))
    return S_delete_from_adds(s, reg, edit_state, found, nullptr, remove);
  DB_XmlStateDelete xml;
  int rc = db_xml_state_delete_init(s, &reg, &xml);
  if (rc == 0) rc = S_delete_from_adds(s, reg, edit_state, found, &xml, remove);
  db_xml_state_delete_free(&xml);
  return rc;
}

// The use check of column (the layer's spatial column, the raster column)
// that k keeps for the registration's table.
S_UseCount &S_use_count(DB_StreamRecord *s, const SE_Registration &reg, const SE_WCHAR *column,
                        S_Kept<S_UseCount> *k) {
  U16 table = S_registration_table(reg);
  return S_kept_for(k, table + u"." + column, table.c_str(),
                    [&](const SE_WCHAR *) { return std::make_unique<S_UseCount>(s, reg, column); });
}

int S_delete_unused_features_on(DB_StreamRecord *s, const SE_LayerRecord *layer,
                                const std::vector<int32_t> &fids, S_UseCount &uses_of);
int S_delete_unused_rasters_on(DB_StreamRecord *s, const SE_RasterColumnRecord &raster,
                               const std::vector<int32_t> &ids, S_UseCount &uses_of);

int S_find_rows_on(DB_StreamRecord *s, const SE_Registration &reg, const DB_StateSelect &sel,
                   const SE_LayerRecord *layer, const SE_WCHAR *where, const int32_t *ids,
                   int32_t count, S_Found *found, DB_StateDeleteSelect *k, bool keep);

// Writes what the select k found: the D<id> rows, the A<id> deletes, the
// features and rasters no row uses any more; on k's statements.
int S_write_found(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit_state,
                  const SE_LayerRecord *layer, S_Found *found, DB_StateDeleteSelect *k) {
  int rc = 0;
  if (!found->del_rows.empty()) {
    SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];
    db_make_deletes_table_name(reg.registration_id, reg.owner, deletes);
    U16 sql = S_deletes_insert_text(deletes);
    S_RowStatement &insert = S_kept_for(&k->record, sql, deletes, [&](const SE_WCHAR *table) {
      return std::make_unique<S_RowStatement>(s, sql, true, kFetchRows,
                                              "S_stream_delete_state_finish", table);
    });
    rc = S_record_deletes_on(insert, edit_state, found->del_rows, found->del_states);
  }
  if (rc == 0) rc = S_delete_adds_rows(s, reg, edit_state, found, &k->remove);
  if (rc == 0 && layer && !found->adds_fids.empty())
    rc = S_delete_unused_features_on(s, layer, found->adds_fids,
                                     S_use_count(s, reg, layer->spatial_column, &k->feature_uses));
  if (rc == 0 && !found->adds_rasters.empty())
    rc =
        S_delete_unused_rasters_on(s, found->raster, found->adds_rasters,
                                   S_use_count(s, reg, found->raster.column_name, &k->raster_uses));
  return rc;
}

// kept: the stream's select of the repeatable form, which keeps its
// statements for the next execution; null for a one-shot delete.
int S_delete_state(DB_StreamRecord *s, const SE_Registration *reg, const SE_WCHAR *where,
                   const int32_t *ids, int32_t count, DB_StateSelect *sel,
                   DB_StateDeleteSelect *kept = nullptr) {
  if (!s || !s->connection || !reg || !sel) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(s);
  if (!(reg->object_flags & DB_REG_MULTIVERSION)) return SE_INVALID_PARAM_VALUE;
  if (!reg->rowid_column[0]) return SE_NO_ROWID_COLUMN;
  if (ids && count <= 0) return SE_NO_ROW_DELETED;
  // A trim of the table's states waits for this transaction.
  int rc = db_table_lock_against_trim(s->connection, reg);
  if (rc != 0) {
    db_copy_dberrno_to_stream(s->connection, s);
    return rc;
  }
  const SE_LayerRecord *layer = nullptr;
  rc = S_feature_layer_of(s, *reg, &layer);
  S_Found found;
  if (rc == 0) rc = S_raster_of(s, *reg, &found.raster);
  DB_StateDeleteSelect once;
  DB_StateDeleteSelect *k = kept ? kept : &once;
  if (rc == 0)
    rc = S_find_rows_on(s, *reg, *sel, layer, where, ids, count, &found, k, kept != nullptr);
  if (rc != 0) return rc;
  if (found.adds_rows.empty() && found.del_rows.empty()) return SE_NO_ROW_DELETED;
  // A refused step undoes the deletes rows and removals written before it.
  rc = S_undone_on_failure(s, kStateDeleteMark, [&] {
    return S_write_found(s, *reg, sel->source_state_id, layer, &found, k);
  });
  if (rc != 0) k->forget_writes();
  return rc;
}

}  // namespace

int S_layer_of(DB_StreamRecord *s, const SE_Registration &reg, SE_LayerRecord **out) {
  *out = nullptr;
  if (!(reg.object_flags & DB_REG_HAS_LAYER)) return 0;
  SE_LayerRecord *layer = s->layer;
  if (!layer) {
    const SE_WCHAR *owner = reg.owner[0] ? reg.owner : s->connection->user_name;
    int rc =
        db_layer_get_info_by_stored_name(s->connection, s, owner, reg.table_name, nullptr, &layer);
    if (rc != 0) return rc;
  }
  *out = layer;
  return 0;
}

int S_feature_layer_of(DB_StreamRecord *s, const SE_Registration &reg, const SE_LayerRecord **out) {
  SE_LayerRecord *layer = nullptr;
  int rc = S_layer_of(s, reg, &layer);
  *out = layer && (layer->eflags & (DB_STORAGE_QELBINARY | DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB))
             ? layer
             : nullptr;
  return rc;
}

int S_raster_of(DB_StreamRecord *s, const SE_Registration &reg, SE_RasterColumnRecord *out) {
  *out = SE_RasterColumnRecord{};
  if (!(reg.object_flags & DB_REG_HAS_RASTER)) return 0;
  U16 table = S_registration_table(reg);
  SE_RasterColumnRecord column{};
  int rc = DB_rastercolumn_get_info_by_name(s->connection, nullptr, table.c_str(), nullptr, nullptr,
                                            &column);
  if (rc != 0) {
    db_copy_dberrno_to_stream(s->connection, s);
    return rc;
  }
  // Only the native kinds keep raster ids to purge: an ST_Raster or
  // GeoRaster value lives in the row and goes with it (the column's own
  // trigger releases what no row names any more).
  if (column.rastercolumn_id > 0 && DB_RASTER_KIND(column.rastercolumn_mask) <= DB_RASTER_KIND_BLOB)
    *out = column;
  return 0;
}

namespace {

// Prepares the select's text and defines its fetch arrays, unless the
// statement kept from an earlier execution has that text. 0 or the
// prepare's status; false in *ok when a define failed.
int S_select_ready(DB_StreamRecord *s, DB_StateDeleteSelect *k, const U16 &sql, bool layer,
                   bool rasters, bool *ok) {
  *ok = true;
  if (k->prepared && k->sql == sql) return 0;
  k->forget();
  db_sda_init(s->connection, &k->sda);
  k->sda.ndfn_cols = 4;
  k->sda.nbind_cols = 8 + s->query.marker_count;
  int rc = db_stream_prepare_stmt(s, &k->sda, sql.c_str());
  if (rc != 0) {
    db_sda_free(&k->sda);  // a refused text keeps nothing of its own
    return rc;
  }
  k->prepared = true;
  k->sql = sql;
  ub4 pos = 1;
  *ok = db_sda_define_by_pos(&k->sda, pos++, k->rows.data(), 4, SQLT_INT, nullptr, nullptr,
                             nullptr) == 0 &&
        (!layer || db_sda_define_by_pos(&k->sda, pos++, k->fids.data(), 4, SQLT_INT,
                                        k->fid_ind.data(), nullptr, nullptr) == 0) &&
        (!rasters || db_sda_define_by_pos(&k->sda, pos++, k->raster_ids.data(), 4, SQLT_INT,
                                          k->raster_ind.data(), nullptr, nullptr) == 0) &&
        db_sda_define_by_pos(&k->sda, pos, k->states.data(), 8, SQLT_INT, nullptr, nullptr,
                             nullptr) == 0;
  return 0;
}

// Sorts the fetched rows by their state into found.
void S_sort_rows(const DB_StateDeleteSelect &k, int32_t got, int64_t source, bool layer,
                 bool rasters, S_Found *found) {
  for (int32_t i = 0; i < got; i++) {
    if (k.states[i] == source) {
      found->adds_rows.push_back(k.rows[i]);
      if (layer && k.fid_ind[i] != -1) found->adds_fids.push_back(k.fids[i]);
      found->adds_row_fids.push_back(layer && k.fid_ind[i] != -1 ? k.fids[i] : -1);
      if (rasters && k.raster_ind[i] != -1) found->adds_rasters.push_back(k.raster_ids[i]);
    } else {
      found->del_rows.push_back(k.rows[i]);
      found->del_states.push_back(k.states[i]);
      found->del_fids.push_back(layer && k.fid_ind[i] != -1 ? k.fids[i] : -1);
    }
  }
}

// S_find_rows on the select k: kept prepared after success when keep is
// set, let go otherwise.
int S_find_rows_on(DB_StreamRecord *s, const SE_Registration &reg, const DB_StateSelect &sel,
                   const SE_LayerRecord *layer, const SE_WCHAR *where, const int32_t *ids,
                   int32_t count, S_Found *found, DB_StateDeleteSelect *k, bool keep) {
  const bool rasters = found->raster.rastercolumn_id > 0;
  std::vector<U16> list{db_sql_identifier(reg.rowid_column)};
  if (layer) list.emplace_back(layer->spatial_column);
  if (rasters) list.emplace_back(found->raster.column_name);
  list.emplace_back(u"QEL_STATE_ID");
  auto q = std::make_unique<S_VersionQuery>();
  U16 condition;
  // " ?" markers of the host's condition become the stream's parameters.
  bool params = false;
  if (!ids && where && db_bind_parameter_check(where) > 0) {
    SE_WCHAR *rewritten = nullptr;
    int rc = db_stream_check_input_binds(s, where, &rewritten);
    if (rc != 0) return rc;
    if (rewritten)
      condition = rewritten;
    else
      condition = where;
    std::free(rewritten);
    where = condition.c_str();
    params = true;
  }
  // The host's condition is one, spliced in parentheses by the version
  // query; the id condition is the library's own.
  const SE_WCHAR *host = !ids && where ? db_leftjust_where_clause(where) : nullptr;
  if (host && !db_is_string_empty(host)) {
    if (int rc = db_check_condition(host); rc != SE_SUCCESS)
      return db_host_text_status(rc, SE_INVALID_SQL);
  }
  if (ids) condition = S_id_list_condition(s, db_sql_identifier(reg.rowid_column));
  int rc = S_version_query_make(s, reg, sel, list, ids ? condition.c_str() : where, q.get());
  if (rc != 0) return rc;
  U16 table = S_registration_table(reg);
  bool ok = true;
  if ((rc = S_select_ready(s, k, q->sql, layer != nullptr, rasters, &ok)) != 0) return rc;
  // The version values and parameters are bound again at every execution:
  // the selection's values and the parameters may have changed.
  ok = ok && S_version_query_bind(q.get(), &k->sda) == 0 &&
       (!params || db_stream_set_parameter_values(s, &k->sda) == 0) &&
       (!ids || db_sda_array_bind_multiset(s, &k->sda, count, ids) == 0) &&
       db_sda_execute_stmt(&k->sda, 0, DB_EXEC_PLAIN) == 0;
  k->q = std::move(q);
  for (int32_t seen = 0; ok;) {
    int f = db_sda_fetch(&k->sda, kFetchRows);
    if (f != 0 && f != DB_ORA_NO_DATA) {
      ok = false;
      break;
    }
    int32_t got = k->sda.rows_processed - seen;
    seen = k->sda.rows_processed;
    S_sort_rows(*k, got, sel.source_state_id, layer != nullptr, rasters, found);
    if (f == DB_ORA_NO_DATA || got == 0) break;
  }
  if (!ok) rc = S_failed(s, &k->sda, "S_stream_delete_state_where", table.c_str());
  if (!ok || !keep) k->forget();
  if (ids) db_oci_free_multiset(s);
  return rc;
}

}  // namespace

int S_find_rows(DB_StreamRecord *s, const SE_Registration &reg, const DB_StateSelect &sel,
                const SE_LayerRecord *layer, const SE_WCHAR *where, const int32_t *ids,
                int32_t count, S_Found *found) {
  DB_StateDeleteSelect once;
  return S_find_rows_on(s, reg, sel, layer, where, ids, count, found, &once, false);
}

void dbwrite::forget_state_delete_select(DB_StreamRecord *s) {
  delete s->update.state_delete_select;
  s->update.state_delete_select = nullptr;
}

S_RowStatement::S_RowStatement(DB_StreamRecord *s, U16 sql, bool edits, int32_t capacity,
                               const char *where, const SE_WCHAR *table)
    : s_(s),
      sql_(std::move(sql)),
      edits_(edits),
      where_(where),
      table_(table),
      r_(size_t(capacity)),
      st_(size_t(capacity)),
      d_(edits ? size_t(capacity) : 0) {}

S_RowStatement::~S_RowStatement() {
  if (prepared_) db_sda_free(&sda_);
}

namespace {

// Prepares sql on sda for a statement its owner runs again (*prepared set);
// 0 or the prepare's status with nothing kept.
int S_prepare_kept(DB_StreamRecord *s, DB_SDA_DEF *sda, bool *prepared, const U16 &sql,
                   int32_t nbinds, int32_t ndefines) {
  db_sda_init(s->connection, sda);
  sda->nbind_cols = nbinds;
  sda->ndfn_cols = ndefines;
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc != 0) {
    db_sda_free(sda);
    return rc;
  }
  *prepared = true;
  return 0;
}

// A failed bind or define of a kept statement: recorded as S_failed does,
// and the statement let go, so that the next run prepares it again.
int S_binds_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, bool *prepared, const char *where,
                   const SE_WCHAR *table) {
  int rc = S_failed(s, sda, where, table);
  db_sda_free(sda);
  *prepared = false;
  return rc;
}

}  // namespace

int S_RowStatement::run(int32_t n, const int32_t *rows, const int64_t *states,
                        const int64_t *edits) {
  if (n <= 0) return 0;
  if (n > int32_t(r_.size())) return SE_INVALID_PARAM_VALUE;
  if (!prepared_) {
    int rc = S_prepare_kept(s_, &sda_, &prepared_, sql_, 3, 0);
    if (rc != 0) return rc;
    bool ok = db_sda_bind_by_name(&sda_, ":r", r_.data(), 4, SQLT_INT, nullptr, nullptr) == 0 &&
              db_sda_bind_by_name(&sda_, ":s", st_.data(), 8, SQLT_INT, nullptr, nullptr) == 0 &&
              (!edits_ ||
               db_sda_bind_by_name(&sda_, ":d", d_.data(), 8, SQLT_INT, nullptr, nullptr) == 0);
    if (!ok) return S_binds_failed(s_, &sda_, &prepared_, where_, table_);
  }
  std::copy(rows, rows + n, r_.begin());
  std::copy(states, states + n, st_.begin());
  if (edits_) std::copy(edits, edits + n, d_.begin());
  if (db_sda_execute_stmt(&sda_, static_cast<ub4>(n), DB_EXEC_PLAIN) != 0)
    return S_failed(s_, &sda_, where_, table_);
  return 0;
}

int S_record_deletes(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit_state,
                     std::vector<int32_t> &rows, std::vector<int64_t> &states) {
  SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];
  db_make_deletes_table_name(reg.registration_id, reg.owner, deletes);
  S_RowStatement insert(s, S_deletes_insert_text(deletes), true, kFetchRows,
                        "S_stream_delete_state_finish", deletes);
  return S_record_deletes_on(insert, edit_state, rows, states);
}

S_UseCount::S_UseCount(DB_StreamRecord *s, const SE_Registration &reg, const SE_WCHAR *column)
    : s_(s), table_(S_registration_table(reg)) {
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg.registration_id, reg.owner, adds);
  const U16 rowid = db_sql_identifier(reg.rowid_column);
  sql_ = db_wformat(
      "SELECT COUNT(*) FROM (SELECT %U,0 FROM %U WHERE %U = :feature_id UNION ALL SELECT %U,%s "
      "FROM %U WHERE %U = :feature_id2) u",
      rowid.c_str(), table_.c_str(), column, rowid.c_str(), "QEL_STATE_ID", adds, column);
}

S_UseCount::~S_UseCount() {
  if (prepared_) db_sda_free(&sda_);
}

int S_UseCount::count(int32_t id, int32_t *uses) {
  *uses = 0;
  if (!prepared_) {
    int rc = S_prepare_kept(s_, &sda_, &prepared_, sql_, 2, 1);
    if (rc != 0) return rc;
    bool ok =
        db_sda_bind_by_name(&sda_, ":feature_id", &id_, 4, SQLT_INT, nullptr, nullptr) == 0 &&
        db_sda_bind_by_name(&sda_, ":feature_id2", &id_, 4, SQLT_INT, nullptr, nullptr) == 0 &&
        db_sda_define_by_pos(&sda_, 1, &uses_, 4, SQLT_INT, nullptr, nullptr, nullptr) == 0;
    if (!ok)
      return S_binds_failed(s_, &sda_, &prepared_, "S_is_shape_multiply_used", table_.c_str());
  }
  id_ = id;
  uses_ = 0;
  if (db_sda_execute_and_fetch(&sda_, 1) != 0)
    return S_failed(s_, &sda_, "S_is_shape_multiply_used", table_.c_str());
  *uses = uses_;
  return 0;
}

namespace {

int S_delete_unused_features_on(DB_StreamRecord *s, const SE_LayerRecord *layer,
                                const std::vector<int32_t> &fids, S_UseCount &uses_of) {
  std::vector<int32_t> unused;
  for (int32_t fid : fids) {
    bool seen = false;
    for (int32_t u : unused) seen = seen || u == fid;
    int32_t uses = 0;
    int rc = seen ? 0 : uses_of.count(fid, &uses);
    if (rc != 0) return rc;
    if (!seen && uses == 0) unused.push_back(fid);
  }
  return S_delete_features(s, layer, unused);
}

int S_delete_unused_rasters_on(DB_StreamRecord *s, const SE_RasterColumnRecord &raster,
                               const std::vector<int32_t> &ids, S_UseCount &uses_of) {
  std::vector<int32_t> done;
  for (int32_t id : ids) {
    if (std::find(done.begin(), done.end(), id) != done.end()) continue;
    done.push_back(id);
    int32_t uses = 0;
    int rc = uses_of.count(id, &uses);
    if (rc == 0 && uses == 0)
      rc = DB_raster_def_delete(s->connection, raster.rastercolumn_id, id, 1);
    if (rc != 0) {
      db_copy_dberrno_to_stream(s->connection, s);
      return rc;
    }
  }
  return 0;
}

}  // namespace

int S_delete_unused_features(DB_StreamRecord *s, const SE_Registration &reg,
                             const SE_LayerRecord *layer, const std::vector<int32_t> &fids) {
  if (!layer || fids.empty()) return 0;
  S_UseCount uses_of(s, reg, layer->spatial_column);
  return S_delete_unused_features_on(s, layer, fids, uses_of);
}

int S_delete_unused_rasters(DB_StreamRecord *s, const SE_Registration &reg,
                            const SE_RasterColumnRecord &raster, const std::vector<int32_t> &ids) {
  S_UseCount uses_of(s, reg, raster.column_name);
  return S_delete_unused_rasters_on(s, raster, ids, uses_of);
}

extern "C" {

int DB_stream_delete_state_where(DB_StreamRecord *s, const SE_Registration *reg,
                                 const SE_WCHAR *where, DB_StateSelect *sel) try {
  return S_delete_state(s, reg, where, nullptr, 0, sel);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_execute_delete_state(DB_StreamRecord *s, const SE_Registration *reg,
                                   DB_StateSelect *sel) try {
  if (!s) return SE_INVALID_POINTER;
  // The version SELECT stays prepared in the stream for the next execution.
  DB_StateDeleteSelect *&kept = s->update.state_delete_select;
  if (!kept) kept = new (std::nothrow) DB_StateDeleteSelect;
  if (!kept) return SE_OUT_OF_MEMORY;
  return S_delete_state(s, reg, s->update.delete_condition, nullptr, 0, sel, kept);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_delete_state_by_ids(DB_StreamRecord *s, const SE_Registration *reg,
                                  const int32_t *ids, int32_t count, DB_StateSelect *sel) try {
  if (!ids) return SE_INVALID_POINTER;
  return S_delete_state(s, reg, nullptr, ids, count, sel);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
