// Versioned updates: rows of a multiversioned table updated as an edit
// state sees them, chosen by a where clause or by one row id. A row version
// of another state (the base table's or an ancestor state's) is first
// copied into A<id> under the edit state, whole and on the server (but for
// a LONG RAW value, which no INSERT ... SELECT copies: a placeholder first,
// then the value read and written back piece by piece), and
// marked deleted in D<id>; then every chosen row, now a row of the edit
// state in A<id>, gets the new values. A new shape of a feature-table layer
// rewrites the row's feature in place, its id kept, when no other row (of
// the table or of any state) names it; a row whose feature is shared loses
// its reference first and gets a feature of its own as a row without one
// does in a plain update, so a feature shared with other states stays
// whole. A shape set NULL deletes the row's feature unless another row
// names it. The features written widen
// the stream's extent, and the stream's auto-log receives the updated rows'
// ids (a layer log their feature ids, an SDO_GEOMETRY or ST_GEOMETRY
// layer's log their row ids, any other log their row ids).
// An SDO_GEOMETRY or ST_GEOMETRY shape lives in the row and is written with
// the other values; a native raster column takes the raster id of the
// host's raster value, and the stream then writes the raster's tiles.
// Each copied row counts two writes towards the connection's auto-commit
// interval inside a user transaction; outside one the execution commits
// once it is complete. Not here: the version query
// (dbversion_query.cpp), the plain UPDATE the values are written with
// (dbupdate.cpp and its neighbours).
//
// An ordered list of more than 150 ids goes into a temporary log of the
// table, which the version query joins through a copy of the host's
// selection (the host's record is not written: it may outlive the log).
//
// Invariants:
//   1. The stream's versioned-update work record holds the settings of the
//      set-up: buffers[0] the S_UpdateSettings, buffers[1] the column
//      definitions, buffers[2] the where clause (or null); log_buffer the
//      ordered list's ids, or the record of the temporary log that holds
//      them (log_flag and temp_log_name set); the stream's close frees
//      them and deletes that log.
//   2. An execution changes no row outside the edit state's A<id> rows
//      and the D<id> rows of the versions it copied.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_raster.h"
#include "db_raster_records.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "db_write.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

// The nested stream the values of a plain versioned update are written
// through, kept between executions.
constexpr int kValuesStream = 1;
// The savepoint an update of a state's rows undoes its work to.
constexpr const char *kStateUpdateMark = "QEL_STATE_UPDATE";

struct S_UpdateSettings {
  int32_t ncolumns;
  int32_t registration_id;
  int32_t row_id_mode;  // the last column's value names the row to update
  int32_t ordered;      // rows of a list of ids, one per execution, in id order
  int32_t nids;         // the list's ids (log_buffer)
  int32_t id_log;       // the ids are in a temporary log (its record in log_buffer)
  int32_t nfound;       // the visible rows among them (buffers[3]), once found
  int32_t next;         // the next of those to update
  int32_t found_ready;
};

DB_StateUpdateWork *S_work(DB_StreamRecord *s) {
  if (!s->state_update_work)
    s->state_update_work =
        static_cast<DB_StateUpdateWork *>(std::calloc(1, sizeof(DB_StateUpdateWork)));
  return s->state_update_work;
}

// The column definitions the kept values stream was set up for, with the
// edit state it writes (the work record's values_columns).
struct S_ValuesColumns {
  int64_t edit;
  int32_t count;
  SE_COLUMN_DEFW *defs() { return reinterpret_cast<SE_COLUMN_DEFW *>(this + 1); }
};

// Whether the kept values stream was set up for these columns and state.
bool S_values_stream_fits(const DB_StateUpdateWork *w, int64_t edit,
                          const std::vector<SE_COLUMN_DEFW> &defs) {
  auto *kept = static_cast<S_ValuesColumns *>(w->values_columns);
  return w->nested_streams[kValuesStream] && kept && kept->edit == edit &&
         kept->count == int32_t(defs.size()) &&
         std::memcmp(kept->defs(), defs.data(), sizeof(SE_COLUMN_DEFW) * defs.size()) == 0;
}

void S_drop_values_stream(DB_StateUpdateWork *w) {
  DB_StreamRecord *&us = w->nested_streams[kValuesStream];
  if (us) DB_stream_free(us);
  std::free(us);
  us = nullptr;
  std::free(w->values_columns);
  w->values_columns = nullptr;
}

// A raster column among the columns: the stream's raster handling and its
// tile writes, as for a plain update of the table.
int S_raster_setup(DB_StreamRecord *s, const SE_Registration &reg, int16_t n,
                   const SE_COLUMN_DEFW *defs) {
  if (!(reg.object_flags & DB_REG_HAS_RASTER)) return 0;
  for (int16_t i = 0; i < n; i++) {
    if (defs[i].qel_type != DB_COLTYPE_RASTER) continue;
    U16 table = S_registration_table(reg);
    const SE_WCHAR *names[] = {defs[i].name};
    int rc = dbwrite::db_write_raster_init(s, table.c_str(), 1, names, false);
    if (rc == 0 && s->raster_column_index >= 0) rc = db_init_insert_raster(s);
    return rc;
  }
  return 0;
}

// The stream's where clause, as the raster-id lookup reads the rows an
// update chooses: a copy of where, or none when it is empty.
int S_set_stream_where(DB_StreamRecord *s, const U16 &where) {
  std::free(s->where_clause);
  s->where_clause = nullptr;
  if (where.empty()) return 0;
  s->where_clause = SES_wstrdup(where.c_str());
  return s->where_clause ? 0 : SE_OUT_OF_MEMORY;
}

// Keeps the columns and the where clause for the executions.
int S_store(DB_StreamRecord *s, const SE_Registration *reg, int16_t n, const SE_COLUMN_DEFW *defs,
            const U16 &where) {
  if (!s || !s->connection || !reg || !defs) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(s);
  if (!(reg->object_flags & DB_REG_MULTIVERSION)) return SE_INVALID_PARAM_VALUE;
  if (!reg->rowid_column[0]) return SE_NO_ROWID_COLUMN;
  if (n < 1) return SE_INVALID_PARAM_VALUE;
  // The table the stream updates, as the raster-id lookup reads it.
  SES_wstrncpy(s->table_owner, reg->owner, DB_OWNER_NAME_UNITS - 1);
  SES_wstrncpy(s->table_name, reg->table_name, DB_TABLE_NAME_UNITS - 1);
  int rc = S_raster_setup(s, *reg, n, defs);
  if (rc != 0) return rc;
  DB_StateUpdateWork *w = S_work(s);
  if (!w) return SE_OUT_OF_MEMORY;
  for (void *&b : w->buffers) {
    std::free(b);
    b = nullptr;
  }
  std::free(w->log_buffer);
  w->log_buffer = nullptr;
  if (w->log_flag && w->temp_log_name) DB_log_delete(s->connection, w->temp_log_name);
  std::free(w->temp_log_name);
  w->temp_log_name = nullptr;
  w->log_flag = 0;
  S_drop_values_stream(w);
  auto *settings = static_cast<S_UpdateSettings *>(std::calloc(1, sizeof(S_UpdateSettings)));
  auto *columns = static_cast<SE_COLUMN_DEFW *>(std::malloc(sizeof(SE_COLUMN_DEFW) * size_t(n)));
  SE_WCHAR *text = nullptr;
  if (!where.empty())
    text = static_cast<SE_WCHAR *>(std::malloc((where.size() + 1) * sizeof(SE_WCHAR)));
  if (!settings || !columns || (!where.empty() && !text)) {
    std::free(settings);
    std::free(columns);
    std::free(text);
    return SE_OUT_OF_MEMORY;
  }
  settings->ncolumns = n;
  settings->registration_id = reg->registration_id;
  std::memcpy(static_cast<void *>(columns), defs, sizeof(SE_COLUMN_DEFW) * size_t(n));
  if (text) std::memcpy(text, where.c_str(), (where.size() + 1) * sizeof(SE_WCHAR));
  w->buffers[0] = settings;
  w->buffers[1] = columns;
  w->buffers[2] = text;
  return S_set_stream_where(s, where);
}

// The business table's columns as a copy of its rows names them: each as
// SQL joined by "," in list, and in select the same but for a LONG RAW
// column, which no INSERT ... SELECT can copy: a placeholder stands for it
// and long_raw gets its name (empty without one).
struct S_Columns {
  U16 list, select, long_raw;
};
int S_table_columns(DB_StreamRecord *s, const SE_Registration &reg, S_Columns *columns) {
  DB_CopyColumns c;
  const int rc = db_copy_columns(s->connection, S_registration_table(reg).c_str(), &c);
  dbwrite::Items items, select;
  for (size_t i = 0; rc == 0 && i < c.names.size(); i++) {
    items.add(c.names[i]);
    select.add(c.select[i]);
  }
  columns->list = items.text;
  columns->select = select.text;
  columns->long_raw = c.long_raw;
  return rc;
}

// The LONG RAW value of each row version copied into A<id> under the edit
// state, read whole from the version it was copied from.
int S_copy_longraw(DB_StreamRecord *s, const SE_Registration &reg, const U16 &column,
                   const SE_WCHAR *adds, int64_t edit, S_Found *found) {
  const U16 rowid = db_sql_identifier(reg.rowid_column);
  const U16 head = U16(u"SELECT ") + column + u"," + rowid + u" FROM ";
  const U16 from_base = head + S_registration_table(reg) + u" WHERE " + rowid + u" = :r";
  const U16 from_adds = head + adds + u" WHERE " + rowid + u" = :r AND QEL_STATE_ID = :s";
  const U16 edited = db_wformat("QEL_STATE_ID = %lld", static_cast<long long>(edit));
  for (size_t i = 0; i < found->del_rows.size(); i++) {
    const bool base = found->del_states[i] == 0;
    DB_SDA_DEF select;
    db_sda_init(s->connection, &select);
    select.nbind_cols = 2;
    select.ndfn_cols = 2;
    int rc = db_sda_prepare_stmt(&select, (base ? from_base : from_adds).c_str());
    if (rc == 0)
      rc = db_sda_bind_by_name(&select, ":r", &found->del_rows[i], 4, SQLT_INT, nullptr, nullptr);
    if (rc == 0 && !base)
      rc = db_sda_bind_by_name(&select, ":s", &found->del_states[i], 8, SQLT_INT, nullptr, nullptr);
    if (rc != 0) {
      db_sda_free(&select);
      return rc;
    }
    rc = db_copy_longraw_values(s->connection, &select, adds, column.c_str(), rowid.c_str(),
                                edited.c_str());
    if (rc != 0) return rc;
  }
  return 0;
}

// Copies the other states' row versions into A<id> under the edit state
// and records their deletion in D<id>.
int S_copy_rows(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit, S_Found *found) {
  if (found->del_rows.empty()) return 0;
  S_Columns columns;
  int rc = S_table_columns(s, reg, &columns);
  if (rc != 0) return rc;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg.registration_id, reg.owner, adds);
  U16 head = U16(u"INSERT INTO ") + adds + u" (" + columns.list + u",QEL_STATE_ID) SELECT " +
             columns.select + u",:d FROM ";
  const U16 rowid = db_sql_identifier(reg.rowid_column);
  U16 from_base = head + S_registration_table(reg) + u" WHERE " + rowid + u" = :r AND 0 = :s";
  U16 from_adds = head + adds + u" WHERE " + rowid + u" = :r AND QEL_STATE_ID = :s";
  std::vector<int64_t> edits(found->del_rows.size(), edit);
  S_RowStatement copy_base(s, from_base, true, 1, "S_copy_row_to_adds", adds);
  S_RowStatement copy_adds(s, from_adds, true, 1, "S_copy_row_to_adds", adds);
  for (size_t i = 0; i < found->del_rows.size(); i++) {
    S_RowStatement &copy = found->del_states[i] == 0 ? copy_base : copy_adds;
    rc = copy.run(1, &found->del_rows[i], &found->del_states[i], &edits[i]);
    if (rc != 0) return rc;
  }
  if (!columns.long_raw.empty() &&
      (rc = S_copy_longraw(s, reg, columns.long_raw, adds, edit, found)) != 0)
    return rc;
  return S_record_deletes(s, reg, edit, found->del_rows, found->del_states);
}

// The position of the update column named like the layer's spatial column.
int S_shape_column(const SE_LayerRecord *layer, const SE_COLUMN_DEFW *defs, int32_t n) {
  for (int32_t i = 0; layer && i < n; i++)
    if (SES_wstrcasecmp(defs[i].name, layer->spatial_column) == 0) return i;
  return -1;
}

// The nested stream's extent merged into the stream's.
void S_take_extent(DB_StreamRecord *s, const DB_StreamRecord *nested) {
  const double *e = nested->write_extent;
  if (e[0] <= e[2] && e[1] <= e[3]) db_layer_update_extent(s, e, nested->write_zm_range);
}

// Points every row's spatial column at its feature (fids, -1 for none) or,
// without fids, at no feature.
int S_set_features(DB_StreamRecord *s, const SE_Registration &reg, const SE_LayerRecord *layer,
                   int64_t edit, std::vector<int32_t> &rows, const std::vector<int32_t> *fids) {
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg.registration_id, reg.owner, adds);
  std::vector<int64_t> fid_values(rows.size(), 0);
  if (fids)
    for (size_t i = 0; i < rows.size(); i++) fid_values[i] = (*fids)[i];
  U16 sql = U16(u"UPDATE ") + adds + u" SET " + layer->spatial_column +
            (fids ? u" = :d" : u" = NULL WHERE 0 = :d AND ") + (fids ? u" WHERE " : u"") +
            db_sql_identifier(reg.rowid_column) + u" = :r AND QEL_STATE_ID = :s";
  std::vector<int64_t> edits(rows.size(), edit);
  S_RowStatement set(s, sql, true, 1, "S_execute_update_state_row", adds);
  for (size_t i = 0; i < rows.size(); i++) {
    int rc = set.run(1, &rows[i], &edits[i], &fid_values[i]);
    if (rc != 0) return rc;
  }
  return 0;
}

// Readies the rows for their new shape (fids: each row's feature, -1 for
// none). A row whose feature another row (of the table or of any state)
// names loses it here, so that the update gives it a feature of its own;
// a row's own feature stays to be rewritten in place, keeping its id.
// Without a new shape every row's feature reference goes, and the features
// no other row names are deleted. fids keeps the features rewritten in
// place (-1 elsewhere).
int S_ready_shapes(DB_StreamRecord *s, const SE_Registration &reg, const SE_LayerRecord *layer,
                   int64_t edit, std::vector<int32_t> &rows, std::vector<int32_t> *fids, bool set) {
  std::vector<int32_t> shared, gone;
  S_UseCount uses_of(s, reg, layer->spatial_column);
  for (size_t i = 0; i < rows.size(); i++) {
    const int32_t fid = (*fids)[i];
    int32_t uses = 0;
    int rc = fid >= 0 ? uses_of.count(fid, &uses) : 0;
    if (rc != 0) return rc;
    const bool own = fid >= 0 && uses <= 1;
    if (set && fid >= 0 && !own) {
      shared.push_back(rows[i]);
      (*fids)[i] = -1;
    } else if (!set && own) {
      gone.push_back(fid);
    }
  }
  if (!set) {
    int rc = S_set_features(s, reg, layer, edit, rows, nullptr);
    if (rc == 0) rc = S_delete_features(s, layer, gone);
    fids->assign(rows.size(), -1);
    return rc;
  }
  return S_set_features(s, reg, layer, edit, shared, nullptr);
}

// A plain update stream on A<id> for the rows of the stream's id list in
// the edit state (of the table's layer when one is given): one statement
// text whatever the rows.
int S_open_values_stream(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit, int16_t n,
                         SE_COLUMN_DEFW *defs, SE_LayerRecord *layer, DB_StreamRecord **out) {
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg.registration_id, reg.owner, adds);
  std::vector<const SE_WCHAR *> names;
  for (int16_t i = 0; i < n; i++) names.push_back(defs[i].name);
  U16 where = S_id_list_condition(s, db_sql_identifier(reg.rowid_column)) + u"AND QEL_STATE_ID = " +
              dbwrite::S_num(edit);
  SE_WCHAR *text = SES_wstrdup(where.c_str());
  if (!text) return SE_OUT_OF_MEMORY;
  DB_StreamRecord *us = nullptr;
  int rc = DB_stream_init(&us, s->connection, nullptr, nullptr);
  if (rc != 0) {
    std::free(text);
    return rc;
  }
  *out = us;
  us->update.id_list_flag = 1;
  rc = S_init_update_table_of_layer(us, nullptr, adds, n, names.data(), text, layer);
  if (rc == 0) rc = DB_stream_init_update_buffer(us, n, defs);
  return rc;
}

// Runs the values stream once over rows.
int S_run_values_stream(DB_StreamRecord *s, DB_StreamRecord *us, const std::vector<int32_t> &rows,
                        std::vector<int16_t> &indicators, std::vector<void *> &values,
                        std::vector<int32_t> *made) {
  us->update.id_list = rows.data();
  us->update.id_count = int32_t(rows.size());
  us->update.new_fid_count = 0;
  int rc = DB_stream_execute_update_table(us, indicators.data(), values.data(), 0);
  us->update.id_list = nullptr;
  us->update.id_count = 0;
  if (rc != 0) DB_stream_set_xerr(s, &us->extended_error);
  made->insert(made->end(), us->update.new_fids, us->update.new_fids + us->update.new_fid_count);
  S_take_extent(s, us);
  return rc;
}

// The values written into the rows, all in one execution with the row ids
// bound as a collection, through a plain update stream on A<id> (of the
// table's layer, when a shape is among the values). A feature-table shape
// rewrites the features the rows have in place and gives each row without
// one a new feature (made receives their ids), as a plain update of a
// layer's table does. Without a layer the stream is kept for the next
// execution with the same columns and edit state, its statement prepared.
int S_update_values(DB_StreamRecord *s, const SE_Registration &reg, int64_t edit,
                    const std::vector<int32_t> &rows, std::vector<SE_COLUMN_DEFW> &defs,
                    std::vector<int16_t> &indicators, std::vector<void *> &values,
                    const SE_LayerRecord *row_layer, std::vector<int32_t> *made) {
  if (defs.empty() || rows.empty()) return 0;
  DB_StateUpdateWork *w = s->state_update_work;
  if (!row_layer) {
    if (!S_values_stream_fits(w, edit, defs)) {
      S_drop_values_stream(w);
      size_t bytes = sizeof(S_ValuesColumns) + sizeof(SE_COLUMN_DEFW) * defs.size();
      auto *kept = static_cast<S_ValuesColumns *>(std::malloc(bytes));
      if (!kept) return SE_OUT_OF_MEMORY;
      kept->edit = edit;
      kept->count = int32_t(defs.size());
      std::memcpy(static_cast<void *>(kept->defs()), defs.data(),
                  sizeof(SE_COLUMN_DEFW) * defs.size());
      w->values_columns = kept;
      int rc = S_open_values_stream(s, reg, edit, int16_t(kept->count), kept->defs(), nullptr,
                                    &w->nested_streams[kValuesStream]);
      if (rc != 0) {
        S_drop_values_stream(w);
        return rc;
      }
    }
    int rc =
        S_run_values_stream(s, w->nested_streams[kValuesStream], rows, indicators, values, made);
    if (rc != 0) S_drop_values_stream(w);
    return rc;
  }
  // The layer as the adds table's: the statements name A<id> as the
  // table whose rows hold the shapes.
  SE_LayerRecord adds_layer = *row_layer;
  db_wcopy(adds_layer.owner, DB_OWNER_NAME_UNITS, reg.owner);
  db_wcopy(adds_layer.table_name, DB_TABLE_NAME_UNITS,
           db_wformat("A%d", reg.registration_id).c_str());
  DB_StreamRecord *us = nullptr;
  int rc = S_open_values_stream(s, reg, edit, int16_t(defs.size()), defs.data(), &adds_layer, &us);
  if (rc == 0) rc = S_run_values_stream(s, us, rows, indicators, values, made);
  if (us) {
    db_buffer_deactivate(us);
    us->layer = nullptr;
    DB_stream_free(us);
    std::free(us);
  }
  return rc;
}

// Each occurrence of pattern followed directly by "." replaced (the text
// before a match is not examined); whether anything was.
bool S_replace_qualifier(U16 *text, const U16 &pattern, const U16 &replacement) {
  if (pattern.empty()) return false;
  U16 out;
  bool any = false;
  size_t at = 0;
  for (size_t hit; (hit = text->find(pattern, at)) != U16::npos;) {
    out += text->substr(at, hit - at);
    size_t after = hit + pattern.size();
    bool qualifies = after < text->size() && (*text)[after] == u'.';
    out += qualifies ? replacement : pattern;
    any = any || qualifies;
    at = after;
  }
  if (!any) return false;
  *text = out + text->substr(at);
  return true;
}

}  // namespace

void S_parse_where_clause(DB_StreamRecord *, const SE_Registration &reg, U16 *where,
                          const U16 &adds) {
  std::vector<SE_WCHAR> upper(where->begin(), where->end());
  upper.push_back(0);
  SES_wtoupper(upper.data(), static_cast<LONG>(upper.size()));
  *where = upper.data();
  size_t dot = adds.rfind(u'.');
  U16 bare = dot == U16::npos ? adds : adds.substr(dot + 1);
  U16 owner(reg.owner), table(reg.table_name);
  if (reg.database_name[0])
    S_replace_qualifier(where, U16(reg.database_name) + u"." + owner + u"." + table, bare);
  S_replace_qualifier(where, owner + u"." + table, bare);
  S_replace_qualifier(where, table, bare);
  if (dot != U16::npos) S_replace_qualifier(where, bare, adds);
}

namespace {

// Proves that Oracle takes the where clause against the adds table: the
// check's statement is prepared, described (a prepare alone reaches no
// server) and freed at once. 0, -42 for text that is not one condition
// (db_condition_sql), the prepare's status, or the write status of the
// describe's Oracle error (recorded in the stream).
int S_check_where(DB_StreamRecord *s, const SE_Registration &reg, const SE_COLUMN_DEFW &first,
                  const U16 &where) {
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg.registration_id, reg.owner, adds);
  SE_WCHAR column[DB_COLUMN_NAME_CAPACITY + 3];
  if (db_quote_identifier(first.name, column, DB_COLUMN_NAME_CAPACITY + 3) != 0)
    return SE_INVALID_PARAM_VALUE;
  U16 condition = where, checked;
  S_parse_where_clause(s, reg, &condition, adds);
  if (int rc = db_condition_sql(condition.c_str(), &checked); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_SQL);
  U16 sql = U16(u"SELECT ") + column + u" FROM " + adds + u" WHERE " + checked;
  DB_SDA_DEF sda;
  db_sda_init(s->connection, &sda);
  sda.ndfn_cols = 1;
  int rc = db_stream_prepare_stmt(s, &sda, sql.c_str());
  if (rc == 0 && db_sda_execute_stmt(&sda, 0, DB_EXEC_DESCRIBE) != 0) {
    ErrorVector e = db_sda_oci_error(&sda);
    db_stream_err(s, e);
    rc = S_write_status(e.code);
  }
  db_sda_free(&sda);
  return rc;
}

// The versioned commit counting of an execution that copied `copies` rows,
// each an adds and a deletes row: counted per copy inside a user
// transaction (committing when the interval is reached), else one commit
// of the complete execution. Only whole executions are committed, never a
// copy whose values are not written yet. The user transaction is the
// active session's: a proxy session's own while one is active.
int S_count_copies(DB_StreamRecord *s, size_t copies) {
  for (size_t i = 0; i < copies; i++) {
    int rc = db_commit_versioned_update(s->connection);
    if (rc != 0) {
      db_copy_dberrno_to_stream(s->connection, s);
      return rc;
    }
    if (!db_is_user_trans(s->connection)) break;
  }
  return 0;
}

// The updated rows into the stream's auto-log: a layer log takes the
// feature ids of a feature-table layer's rows (the rows without a feature
// none) and the row ids of a layer keeping its shapes in the rows; any other
// log the row ids.
int S_log_rows(DB_StreamRecord *s, const SE_LayerRecord *feature_layer,
               const std::vector<int32_t> &rows, const std::vector<int32_t> &fids) {
  if (!s->autolog_on) return 0;
  std::vector<int32_t> features;
  for (int32_t fid : fids)
    if (fid > 0) features.push_back(fid);
  const std::vector<int32_t> &ids = feature_layer ? features : rows;
  return S_autolog_ids(s, ids.data(), int32_t(ids.size()), rows.data(), int32_t(rows.size()));
}

// Updates the rows of where (or of the stream's where clause) with the
// first ncolumns values.
int S_update_rows(DB_StreamRecord *s, const SE_Registration *reg, DB_StateSelect *sel,
                  const int16_t *indicators, void *const *values, int32_t ncolumns,
                  const SE_WCHAR *where, int32_t log_fd) {
  const auto *defs = static_cast<const SE_COLUMN_DEFW *>(s->state_update_work->buffers[1]);
  const SE_LayerRecord *layer = nullptr;
  SE_LayerRecord *any_layer = nullptr;
  int rc = S_layer_of(s, *reg, &any_layer);
  if (rc == 0) rc = S_feature_layer_of(s, *reg, &layer);
  if (rc != 0) return rc;
  // SDO_GEOMETRY and ST_GEOMETRY shapes live in the row: written with the
  // other values through their layer.
  SE_LayerRecord *row_layer = layer ? nullptr : any_layer;
  int shape = S_shape_column(layer, defs, ncolumns);
  int row_shape = S_shape_column(row_layer, defs, ncolumns);
  // A new feature-table shape goes with the other values too, through the
  // layer: the rows' own features are rewritten in place.
  const bool new_shape = shape >= 0 && indicators[shape] != 1 && values[shape];
  std::vector<SE_COLUMN_DEFW> plain;
  std::vector<int16_t> plain_ind;
  std::vector<void *> plain_values;
  for (int32_t i = 0; i < ncolumns; i++) {
    if (i == shape && !new_shape) continue;
    // own-storage documents: S_update_state_xml
    if (defs[i].qel_type == DB_COLTYPE_XML && (reg->object_flags & DB_REG_HAS_XML)) continue;
    if (defs[i].qel_type == DB_COLTYPE_SHAPE && i != row_shape && i != shape)
      return SE_NOT_SUPPORTED_FOR_OBJECT;
    // The raster id written is the one the host's value carries now.
    if (defs[i].qel_type == DB_COLTYPE_RASTER && indicators[i] != 1 && values[i]) {
      auto *raster = static_cast<SE_RasterAttrRecord *>(values[i]);
      raster->stored_raster_id = raster->raster_id;
    }
    plain.push_back(defs[i]);
    plain_ind.push_back(indicators[i]);
    plain_values.push_back(values[i]);
  }
  if (log_fd > 0 && !s->autolog_on && (rc = DB_stream_set_auto_log(s, log_fd)) != 0) return rc;
  // A trim of the table's states waits for this transaction.
  if ((rc = db_table_lock_against_trim(s->connection, reg)) != 0) {
    db_copy_dberrno_to_stream(s->connection, s);
    return rc;
  }
  S_Found found;
  if ((rc = S_find_rows(s, *reg, *sel, layer, where, nullptr, 0, &found)) != 0) return rc;
  if (found.adds_rows.empty() && found.del_rows.empty()) return SE_NO_ROW_UPDATED;
  const int64_t edit = sel->source_state_id;
  // A failing step undoes the copies and values written before it: the
  // caller's transaction keeps none of this execution.
  return S_undone_on_failure(s, kStateUpdateMark, [&] {
    if ((rc = S_copy_rows(s, *reg, edit, &found)) != 0) return rc;
    std::vector<int32_t> rows = found.adds_rows;
    rows.insert(rows.end(), found.del_rows.begin(), found.del_rows.end());
    // Each row's feature: the copies name their versions' features.
    std::vector<int32_t> fids = found.adds_row_fids;
    fids.insert(fids.end(), found.del_fids.begin(), found.del_fids.end());
    fids.resize(rows.size(), -1);
    if (shape >= 0 && (rc = S_ready_shapes(s, *reg, layer, edit, rows, &fids, new_shape)) != 0)
      return rc;
    const SE_LayerRecord *values_layer = new_shape ? layer : row_shape >= 0 ? row_layer : nullptr;
    std::vector<int32_t> made;
    if ((rc = S_update_values(s, *reg, edit, rows, plain, plain_ind, plain_values, values_layer,
                              &made)) != 0)
      return rc;
    fids.insert(fids.end(), made.begin(), made.end());
    if ((reg->object_flags & DB_REG_HAS_XML) &&
        (rc = S_update_state_xml(s, *reg, edit, rows, defs, ncolumns, indicators, values)) != 0)
      return rc;
    if ((rc = S_log_rows(s, layer, rows, fids)) != 0) return rc;
    return S_count_copies(s, found.del_rows.size());
  });
}

U16 S_row_where(const SE_Registration &reg, int32_t row_id) {
  return db_sql_identifier(reg.rowid_column) + u" = " + dbwrite::S_num(row_id);
}

// The row of each execution of a row-id mode, as the raster-id lookup
// names it: the row's last value is bound as ":row_id".
U16 S_row_id_where(const SE_Registration &reg) {
  return db_sql_identifier(reg.rowid_column) + u" = :row_id";
}

// The most ids the ordered set-up binds as a list; more go into a log.
constexpr int32_t kMostListedIds = 150;

// Stores the ids in a new temporary log of the registration's table (a
// row-id log whose rows go with it), kept with the stream: the version
// query joins it, the stream's close deletes it. 0, -12, or the status of
// the failed log operation, nothing then left behind.
int S_ids_into_log(DB_StreamRecord *s, const SE_Registration &reg, const int32_t *ids,
                   int32_t count) {
  DB_ConnectionRecord *conn = s->connection;
  auto *log = static_cast<SE_LogFile *>(std::calloc(1, sizeof(SE_LogFile)));
  if (!log) return SE_OUT_OF_MEMORY;
  int rc = DB_log_make_name(conn, log->name);
  const U16 table = U16(reg.owner) + u"." + U16(reg.table_name);
  db_wcopy(log->table_name, DB_LOG_NAME_UNITS, table.c_str());
  log->registration_id = reg.registration_id;
  log->flags = SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;
  log->registration = reg;
  int32_t descriptor = 0;
  if (rc == 0) rc = DB_log_open(conn, log, 1, &descriptor);
  if (rc != 0) {
    std::free(log);
    return rc;
  }
  rc = DB_log_add_id_list(conn, descriptor, ids, count);
  int closed = DB_log_close(conn, descriptor);
  if (rc == 0) rc = closed;
  DB_StateUpdateWork *w = s->state_update_work;
  if (rc == 0 && !(w->temp_log_name = SES_wstrdup(log->name))) rc = SE_OUT_OF_MEMORY;
  if (rc != 0) {
    DB_log_delete(conn, log->name);
    std::free(log);
    return rc;
  }
  w->log_flag = 1;
  w->log_buffer = log;
  return 0;
}

// The visible rows of the ordered list, in row-id order, found once: the
// list bound with the query, or the query joined with the ids' log.
int S_find_ordered(DB_StreamRecord *s, const SE_Registration &reg, DB_StateSelect *sel,
                   S_UpdateSettings *settings) {
  DB_StateUpdateWork *w = s->state_update_work;
  const SE_LayerRecord *layer = nullptr;
  int rc = S_feature_layer_of(s, reg, &layer);
  S_Found found;
  if (rc == 0 && settings->id_log) {
    // The host's selection, limited to the ids of the log.
    DB_StateSelect logged = *sel;
    logged.log_file = static_cast<const SE_LogFile *>(w->log_buffer);
    rc = S_find_rows(s, reg, logged, layer, nullptr, nullptr, 0, &found);
  } else if (rc == 0) {
    const auto *ids = static_cast<const int32_t *>(w->log_buffer);
    rc = S_find_rows(s, reg, *sel, layer, nullptr, ids, settings->nids, &found);
  }
  if (rc != 0) return rc;
  std::vector<int32_t> rows = found.adds_rows;
  rows.insert(rows.end(), found.del_rows.begin(), found.del_rows.end());
  std::sort(rows.begin(), rows.end());
  auto *kept = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * (rows.size() + 1)));
  if (!kept) return SE_OUT_OF_MEMORY;
  std::copy(rows.begin(), rows.end(), kept);
  w->buffers[3] = kept;
  settings->nfound = int32_t(rows.size());
  settings->found_ready = 1;
  return 0;
}

int S_execute(DB_StreamRecord *s, const SE_Registration *reg, DB_StateSelect *sel,
              const int16_t *indicators, void *const *values, int32_t log_fd) {
  if (!s || !s->connection || !reg || !sel || !indicators || !values) return SE_INVALID_POINTER;
  DB_StateUpdateWork *w = s->state_update_work;
  if (!w || !w->buffers[0] || !w->buffers[1]) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(s);
  if (!(reg->object_flags & DB_REG_MULTIVERSION)) return SE_INVALID_PARAM_VALUE;
  auto *settings = static_cast<S_UpdateSettings *>(w->buffers[0]);
  const auto *defs = static_cast<const SE_COLUMN_DEFW *>(w->buffers[1]);
  const auto *where = static_cast<const SE_WCHAR *>(w->buffers[2]);
  if (!settings->row_id_mode)
    return S_update_rows(s, reg, sel, indicators, values, settings->ncolumns, where, log_fd);
  int32_t last = settings->ncolumns - 1;
  int32_t expected = indicators[last] == 1 ? 0 : S_read_rowid(defs[last], values[last]);
  if (!settings->ordered) {
    int rc = S_update_rows(s, reg, sel, indicators, values, last,
                           S_row_where(*reg, expected).c_str(), log_fd);
    // The host hands its rows one at a time and goes on with the next: a
    // row the state does not see is passed over, not a failure.
    return rc == SE_NO_ROW_UPDATED ? SE_SUCCESS : rc;
  }
  int rc = settings->found_ready ? 0 : S_find_ordered(s, *reg, sel, settings);
  if (rc != 0) return rc;
  U16 table = S_registration_table(*reg);
  if (settings->next >= settings->nfound) {
    SES_print_qelerr(
        db_conn_log(s->connection), 0,
        "In DB_stream_execute_update_state(), performing an ordered update on %U\n*** Row id "
        "%d not found. ***\n",
        table.c_str(), expected);
    return SE_ROW_NOEXIST;
  }
  int32_t row = static_cast<const int32_t *>(w->buffers[3])[settings->next];
  if (row != expected) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "In DB_stream_execute_update_state(), performing an ordered update on %U\n*** "
                     "Expected row id %d, received row id %d ***\n",
                     table.c_str(), expected, row);
    return SE_ROWID_OUT_OF_ORDER;
  }
  settings->next++;
  rc = S_update_rows(s, reg, sel, indicators, values, last, S_row_where(*reg, row).c_str(), log_fd);
  return rc == SE_NO_ROW_UPDATED ? SE_ROW_NOEXIST : rc;
}

}  // namespace

extern "C" {

int DB_stream_update_state_init(DB_StreamRecord *s, const SE_Registration *reg, int16_t ncolumns,
                                const SE_COLUMN_DEFW *columns, const SE_WCHAR *where) try {
  const SE_WCHAR *w = where ? db_leftjust_where_clause(where) : nullptr;
  U16 condition = w && !db_is_string_empty(w) ? U16(w) : U16();
  if (!condition.empty() && s && s->connection && reg && columns && ncolumns > 0) {
    int rc = S_check_where(s, *reg, columns[0], condition);
    if (rc != 0) return rc;
  }
  return S_store(s, reg, ncolumns, columns, condition);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_set_row_state_init(DB_StreamRecord *s, const SE_Registration *reg, int16_t ncolumns,
                                 const SE_COLUMN_DEFW *columns, int32_t row_id) try {
  if (!reg) return SE_INVALID_POINTER;
  return S_store(s, reg, ncolumns, columns, S_row_where(*reg, row_id));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_update_row_state_init(DB_StreamRecord *s, const SE_Registration *reg,
                                    int16_t ncolumns, const SE_COLUMN_DEFW *columns) try {
  if (ncolumns < 2) return SE_INVALID_PARAM_VALUE;
  int rc = S_store(s, reg, ncolumns, columns, U16());
  if (rc != 0) return rc;
  static_cast<S_UpdateSettings *>(s->state_update_work->buffers[0])->row_id_mode = 1;
  return S_set_stream_where(s, S_row_id_where(*reg));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_update_ordered_state_init(DB_StreamRecord *s, const SE_Registration *reg,
                                        const int32_t *ids, int32_t count, int16_t ncolumns,
                                        const SE_COLUMN_DEFW *columns, DB_StateSelect *) try {
  if (!ids) return SE_INVALID_POINTER;
  if (ncolumns < 2 || count < 1) return SE_INVALID_PARAM_VALUE;
  int rc = S_store(s, reg, ncolumns, columns, U16());
  if (rc != 0) return rc;
  DB_StateUpdateWork *w = s->state_update_work;
  auto *settings = static_cast<S_UpdateSettings *>(w->buffers[0]);
  if (count > kMostListedIds) {
    if ((rc = S_ids_into_log(s, *reg, ids, count)) != 0) return rc;
    settings->id_log = 1;
  } else {
    auto *kept = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(count)));
    if (!kept) return SE_OUT_OF_MEMORY;
    std::memcpy(kept, ids, sizeof(int32_t) * size_t(count));
    w->log_buffer = kept;
  }
  settings->row_id_mode = 1;
  settings->ordered = 1;
  settings->nids = count;
  return S_set_stream_where(s, S_row_id_where(*reg));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_execute_update_state(DB_StreamRecord *s, const SE_Registration *reg,
                                   DB_StateSelect *sel, const int16_t *indicators,
                                   void *const *values, int32_t log_fd) try {
  return S_execute(s, reg, sel, indicators, values, log_fd);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t db_state_update_shape_column(const DB_StreamRecord *s) try {
  const DB_StateUpdateWork *w = s ? s->state_update_work : nullptr;
  if (!w || !w->buffers[0] || !w->buffers[1]) return -1;
  const auto *settings = static_cast<const S_UpdateSettings *>(w->buffers[0]);
  const auto *defs = static_cast<const SE_COLUMN_DEFW *>(w->buffers[1]);
  for (int32_t i = settings->ncolumns - 1; i >= 0; i--)
    if (defs[i].qel_type == DB_COLTYPE_SHAPE) return i;
  return -1;
} catch (...) {
  return db_entry_failed(__func__, -1);
}

}  // extern "C"
