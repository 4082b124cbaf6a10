// The raster state of a stream: made on first use by the tile, pixel and
// band operations, released whole by db_free_raster_handle when the stream
// is closed; and the raster id of the row an update or delete stream
// selects. Tile writes are raster_tiles.cpp, tile reads
// raster_tile_query.cpp, band lists raster_band_query.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_query.h"
#include "db_state_records.h"
#include "db_versioning.h"
#include "qel_string.h"
#include "raster_internal.h"
#include "raster_stream.h"

DB_RasterStreamState::~DB_RasterStreamState() {
  if (constraint) free(constraint->bands);
  free(constraint);
  db_sda_free(&band_sda);
}

DB_RasterStreamState &db_raster_state(DB_StreamRecord *stream) {
  if (!stream->raster_state) {
    stream->raster_state = new DB_RasterStreamState();
    db_sda_init(stream->connection, &stream->raster_state->band_sda);
  }
  return *stream->raster_state;
}

int32_t db_raster_buffer_size(const DB_StreamRecord *stream) {
  return stream->stream_settings.setting_10;
}

void db_tile_array_init(DB_StreamRecord *stream, DB_TileArray &array, int32_t row_size,
                        bool whole_buffer) {
  int64_t size = db_raster_buffer_size(stream);
  if (row_size <= 0 || (whole_buffer ? 4 * size : size) < row_size) throw int(SE_TILE_TOO_LARGE);
  if (array.buffer.empty()) array.buffer.assign(size_t(size) * 4, 0);
  array.capacity = int32_t(array.buffer.size() / size_t(row_size));
  array.reset_counters();
}

OCIType *db_raster_value_tdo(DB_StreamRecord *stream, const std::u16string &type_name) {
  DB_RasterStreamState &st = db_raster_state(stream);
  if (st.value_tdo && st.value_type == type_name) return st.value_tdo;
  st.release_objects(stream->connection);
  st.value_tdo = nullptr;
  QelOCI oci(stream->connection);
  st.value_tdo = oci.getTDO(reinterpret_cast<const SE_WCHAR *>(type_name.c_str()));
  st.value_type = type_name;
  return st.value_tdo;
}

void db_raster_init_fetch_array(DB_StreamRecord *stream, OCIType *tdo, int32_t min_rows) {
  DB_RasterStreamState &st = db_raster_state(stream);
  int32_t n = stream->stream_settings.array_size;
  if (stream->attribute_rows > n) n = stream->attribute_rows;
  n = n < min_rows ? min_rows : (n > DB_STREAM_MAX_ARRAY_SIZE ? DB_STREAM_MAX_ARRAY_SIZE : n);
  QelOCI oci(stream->connection);
  while (st.fetch_values.size() < size_t(n)) {
    void *obj = oci.objectNew(OCI_TYPECODE_OBJECT, tdo), *ind = nullptr;
    st.fetch_values.push_back(obj);
    db_raster_check(db_oci_type_get_ind(stream->connection, obj, &ind));
    st.fetch_inds.push_back(ind);
  }
}

void db_raster_execute_lookup(QelCursor &c, bool unique) {
  c.execute(unique ? 2 : 1, DB_EXEC_NROWS);
  int32_t n = db_sda_get_rpc(c.sda);
  if (n < 1) throw int(SE_RASTER_ID_NOT_FOUND);
  if (unique && n > 1) {
    c.printError("DB_stream_query_raster_id()", "selection not unique");
    throw int(SE_NOT_SUPPORTED_FOR_OBJECT);
  }
}

void db_raster_copy_bands(const std::vector<SE_RasterBandRecord> &list, int32_t *count,
                          SE_RasterBandRecord **bands) {
  if (list.empty()) return;
  *bands = static_cast<SE_RasterBandRecord *>(calloc(list.size(), sizeof(SE_RasterBandRecord)));
  if (!*bands) throw int(SE_OUT_OF_MEMORY);
  std::memcpy(*bands, list.data(), list.size() * sizeof(SE_RasterBandRecord));
  *count = int32_t(list.size());
}

std::vector<int32_t> db_raster_distinct_ids(const std::vector<int32_t> &ids) {
  std::vector<int32_t> distinct;
  for (int32_t id : ids)
    if (id > 0) distinct.push_back(id);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  return distinct;
}

void db_raster_assign_row_bands(DB_RasterStreamState &st, const std::vector<int32_t> &ids,
                                const std::map<int32_t, std::vector<SE_RasterBandRecord>> &bands) {
  st.row_bands.assign(ids.size(), {});
  for (size_t j = 0; j < ids.size(); j++) {
    auto found = bands.find(ids[j]);
    if (found != bands.end()) st.row_bands[j] = found->second;
  }
}

void db_raster_set_value_bands(const DB_RasterStreamState &st, int32_t row, int32_t raster_id,
                               SE_RasterAttrRecord *v) {
  const std::vector<SE_RasterBandRecord> empty;
  const auto &list =
      row >= 0 && size_t(row) < st.row_bands.size() ? st.row_bands[size_t(row)] : empty;
  int32_t n = int32_t(list.size());
  if (n > v->band_slots) {
    void *grown = realloc(v->bands, sizeof(SE_RasterBandRecord) * size_t(n));
    if (!grown) throw int(SE_OUT_OF_MEMORY);
    v->bands = static_cast<SE_RasterBandRecord *>(grown);
    v->band_slots = n;
  }
  if (n > 0) std::memcpy(v->bands, list.data(), sizeof(SE_RasterBandRecord) * size_t(n));
  v->band_count = n;
  v->raster_id = raster_id;
  v->stored_raster_id = raster_id;
}

SE_RasterColumnRecord db_raster_stream_column(DB_StreamRecord *stream) {
  return db_raster_column_load(stream->connection, stream->rastercolumn_id);
}

namespace {

const SE_WCHAR *S_w(const std::u16string &s) {
  return reinterpret_cast<const SE_WCHAR *>(s.c_str());
}

// The where clause of the stream's update or delete.
const SE_WCHAR *S_stream_where(const DB_StreamRecord *s) {
  if (s->where_clause && s->where_clause[0]) return s->where_clause;
  if (s->update.delete_condition && s->update.delete_condition[0])
    return s->update.delete_condition;
  return nullptr;
}

bool S_starts_with_alias(const SE_WCHAR *where) {
  return where && (where[0] == u't' || where[0] == u'T') && where[1] == u'.';
}

// " WHERE " and the host's condition, checked as one condition (with a
// query's trailing ORDER BY) and in parentheses (db_condition_sql); throws
// -42 for text that is none.
std::u16string S_where_sql(const SE_WCHAR *condition) {
  std::u16string checked;
  bool ordered = false;
  if (int rc = db_condition_sql(condition, &checked, &ordered); rc != SE_SUCCESS)
    throw int(db_host_text_status(rc, SE_INVALID_SQL));
  return u" WHERE " + checked;
}

// The one row's raster id of the prepared lookup on the stream's raster-id
// descriptor: -235 none, -83 more than one (when unique).
int32_t S_fetch_one_id(QelCursor &c, bool unique) {
  int32_t ids[2] = {0, 0};
  sb2 ind[2] = {0, 0};
  c.define(1, ids, 4, SQLT_INT, ind, nullptr, nullptr);
  db_raster_execute_lookup(c, unique);
  return ind[0] ? 0 : ids[0];
}

// The one row's ST_Raster value of the prepared lookup: its raster id and
// bands (a malloc'd array the caller frees); -235 none, -83 more than one
// (when unique); a NULL value gives raster id 0 and no bands.
void S_fetch_one_st(DB_StreamRecord *s, QelCursor &c, int32_t *raster_id, int32_t *count,
                    SE_RasterBandRecord **bands, bool unique) {
  db_raster_check(db_init_st_raster_array(s));
  DB_RasterStreamState &st = db_raster_state(s);
  // The uniqueness check fetches a second row, whatever the array size.
  db_raster_init_fetch_array(s, st.value_tdo, 2);
  db_raster_check(db_sda_define_object_by_pos(c.sda, 1, st.value_tdo, st.fetch_values.data(),
                                              SQLT_NTY, st.fetch_inds.data()));
  db_raster_execute_lookup(c, unique);
  std::vector<SE_RasterBandRecord> list;
  db_raster_st_bands(s, st.fetch_values[0], st.fetch_inds[0], raster_id, &list);
  db_raster_copy_bands(list, count, bands);
  if (!list.empty() && list[0].raster_id) *raster_id = list[0].raster_id;
}

// The raster id (and for object storage the bands) of the one row the
// prepared lookup selects; unique: a second row is -83.
void S_fetch_lookup(DB_StreamRecord *s, QelCursor &c, int32_t *raster_id, int32_t *count,
                    SE_RasterBandRecord **bands, bool unique = true) {
  switch (s->raster_storage_kind) {
    case DB_RASTER_KIND_ST_RASTER:
      return S_fetch_one_st(s, c, raster_id, count, bands, unique);
    case DB_RASTER_KIND_GEORASTER:
      return db_raster_geor_lookup(s, c, raster_id, count, bands, unique);
    default:
      *raster_id = S_fetch_one_id(c, unique);
  }
}

// The stream's raster-id statement, freed when it was prepared for
// another form of the lookup (plain, plain binding a row's value under its
// marker, or versioned: other text, binds and defines), or for another
// table, raster column or where clause than the stream's now (the stream
// was set up again since).
DB_SDA_DEF *S_lookup_sda(DB_StreamRecord *s, const std::u16string &form, const SE_WCHAR *where) {
  DB_SDA_DEF *sda = &s->raster_sda[kSdaRasterId];
  DB_RasterStreamState &st = db_raster_state(s);
  std::u16string key = form + u" " + reinterpret_cast<const char16_t *>(s->table_owner) + u"." +
                       reinterpret_cast<const char16_t *>(s->table_name) + u"." +
                       reinterpret_cast<const char16_t *>(s->raster_column) + u" " +
                       (where ? reinterpret_cast<const char16_t *>(where) : u"");
  if (sda->ndfn_cols != 0 && st.lookup_key != key) db_sda_free(sda);
  st.lookup_key = std::move(key);
  return sda;
}

void S_prepare_lookup(DB_StreamRecord *s, const std::u16string &form) {
  DB_SDA_DEF *sda = S_lookup_sda(s, form, S_stream_where(s));
  if (sda->ndfn_cols != 0) return;
  std::u16string table;
  db_raster_check(db_quote_table_name(s->table_owner, s->table_name, &table));
  std::u16string sql = u"SELECT " + db_raster_name_sql(s->raster_column) + u" FROM " + table;
  const SE_WCHAR *where = S_stream_where(s);
  if (where) {
    bool object_kind = s->raster_storage_kind == DB_RASTER_KIND_GEORASTER ||
                       s->raster_storage_kind == DB_RASTER_KIND_ST_RASTER;
    if (object_kind && S_starts_with_alias(where)) sql += u" t";
    sql += S_where_sql(where);
  }
  QelCursor c(sda);
  c.initialize(s->connection);
  c.prepare(S_w(sql), 1, s->query.param_count + 1);
}

// The raster id of the one row the stream's own selection picks.
void S_query_raster_id(DB_StreamRecord *s, const SE_WCHAR *column, const STREAM_ROW *row,
                       bool row_value, int32_t *raster_id, int32_t *count,
                       SE_RasterBandRecord **bands) {
  if (row_value && (!row || row->column_count < 1 || !row->values)) throw int(SE_INVALID_POINTER);
  auto last_value = [&] {
    const void *v = row->values[row->column_count - 1];
    int32_t id = 0;
    if (v) std::memcpy(&id, v, 4);
    return id;
  };
  // The stream's own column, named as SQL writes it: "RASTER" in quotes is
  // that column.
  if (column && db_stored_name(s->connection, column) == s->raster_column) {
    *raster_id = row_value ? last_value() : db_raster_state(s).current_raster_id;
    return;
  }
  // A row's value is bound under its marker from the stream's own storage,
  // by a statement of its own: the statement a lookup without a row runs
  // binds no row value.
  std::string marker = row_value ? ":a" + std::to_string(row->column_count) : "";
  S_prepare_lookup(s, u"plain" + std::u16string(marker.begin(), marker.end()));
  DB_SDA_DEF *sda = &s->raster_sda[kSdaRasterId];
  QelCursor c(sda);
  if (s->query.param_count > 0) db_raster_check(db_stream_set_parameter_values(s, sda));
  if (row_value) {
    DB_RasterStreamState &st = db_raster_state(s);
    st.lookup_row_value = last_value();
    c.bind(marker.c_str(), &st.lookup_row_value, nullptr);
  }
  S_fetch_lookup(s, c, raster_id, count, bands);
}

// The where clause a versioned lookup selects by: the stream's query where
// clause, else its update's or delete's.
const SE_WCHAR *S_lookup_where(const DB_StreamRecord *s) {
  return s->query.where && s->query.where[0] ? s->query.where : S_stream_where(s);
}

// The where clause of the versioned lookup and its binds: the stream's
// query where clause (an update or delete stream's own when it has none),
// without leading blanks and "where ", its " ?" markers numbered ":i<n>",
// and an integer IN list on the registration's row-id column rewritten
// into placeholders of its own.
struct LookupWhere {
  std::u16string text;
  int32_t count = 0;
  int32_t *values = nullptr;
  char **names = nullptr;
  ~LookupWhere() { db_free_integer_bind_array(&values, names, count); }
  void prepare(DB_StreamRecord *s, const SE_Registration *reg) {
    const SE_WCHAR *where = S_lookup_where(s);
    const SE_WCHAR *trimmed = where ? db_leftjust_where_clause(where) : nullptr;
    if (!trimmed || db_is_string_empty(trimmed)) return;
    SE_WCHAR *numbered = nullptr;
    db_raster_check(db_stream_check_input_binds(s, trimmed, &numbered));
    std::unique_ptr<SE_WCHAR, decltype(&free)> owned(numbered, &free);
    const SE_WCHAR *clause = numbered ? numbered : trimmed;
    SE_WCHAR *rewritten = nullptr;
    if (reg->rowid_column[0])
      db_raster_check(
          db_gen_bind_string(clause, reg->rowid_column, &count, &values, &names, &rewritten));
    std::unique_ptr<SE_WCHAR, decltype(&free)> kept(rewritten, &free);
    text = S_where_sql(rewritten ? rewritten : clause);
  }
};

// The columns the versioned lookup's rows carry: the raster column, the
// row-id column and the columns the selection's own entry of the table
// lists, so that the where clause may name any of them.
std::vector<const SE_WCHAR *> S_lookup_columns(const DB_StreamRecord *s, const SE_Registration *reg,
                                               const DB_StateSelect *select,
                                               const SE_WCHAR *table) {
  std::vector<const SE_WCHAR *> columns{s->raster_column};
  auto add = [&](const SE_WCHAR *name) {
    if (!name || !name[0]) return;
    for (const SE_WCHAR *c : columns)
      if (SES_wstrcasecmp(c, name) == 0) return;
    columns.push_back(name);
  };
  add(reg->rowid_column);
  for (int32_t i = 0; select->tables && i < select->table_count; i++) {
    const DB_StateSelectTable &e = select->tables[i];
    if (!e.table_name || (SES_wstrcasecmp(e.table_name, table) != 0 &&
                          SES_wstrcasecmp(e.table_name, s->table_name) != 0))
      continue;
    for (int16_t c = 0; e.columns && c < e.ncolumns; c++) add(e.columns[c]);
  }
  return columns;
}

// "SELECT <raster column> FROM <the table as the selection's state sees
// it>" and the where clause.
std::u16string S_versioned_select(DB_StreamRecord *s, const SE_Registration *reg,
                                  const DB_StateSelect *select, const LookupWhere &where) {
  DB_ConnectionRecord *conn = s->connection;
  SE_StateRecord state{};
  state.state_id = select->source_state_id;
  state.lineage_name = select->source_lineage_name;
  SE_WCHAR *lineage = nullptr;
  db_raster_check(DB_state_lineage_string(conn, &state, nullptr, nullptr, &lineage, 1, 0, 4));
  std::unique_ptr<SE_WCHAR, decltype(&free)> owned(lineage, &free);
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, s->table_owner, s->table_name, table);
  std::vector<const SE_WCHAR *> columns = S_lookup_columns(s, reg, select, table);
  DB_StateSelectTable entry{};
  entry.table_name = table;
  entry.registration_id = reg->registration_id;
  entry.rowid_column = reg->rowid_column;
  entry.columns = columns.data();
  entry.ncolumns = int16_t(columns.size());
  entry.alias_text = u"t";
  DB_StateSelect copy = *select;
  copy.filter_type = DB_FILTER_STANDARD;
  copy.source_lineage_text = lineage;
  copy.difference_lineage_text = nullptr;
  copy.tables = &entry;
  copy.table_count = 1;
  copy.log_file = nullptr;
  SE_WCHAR *from = nullptr;
  db_raster_check(db_make_state_select_clause(conn, nullptr, &copy, nullptr, table, s->table_owner,
                                              0, 0, &from, 0, nullptr));
  std::unique_ptr<SE_WCHAR, decltype(&free)> clause(from, &free);
  return u"SELECT " + db_raster_name_sql(s->raster_column) + u" FROM " +
         reinterpret_cast<const char16_t *>(from) + where.text;
}

// The row id a versioned row update names by ":row_id": the row's last
// value, a 64-bit one by its low 32 bits.
int32_t S_row_id_of(const STREAM_ROW *row) {
  int16_t last = int16_t(row->column_count - 1);
  const void *v = row->values[last];
  if (!v) return 0;
  if (row->columns && row->columns[last].qel_type == DB_COLTYPE_INT64) {
    int64_t wide = 0;
    std::memcpy(&wide, v, 8);
    return int32_t(wide & 0xffffffff);
  }
  int32_t id = 0;
  std::memcpy(&id, v, 4);
  return id;
}

// The raster id of the one row the stream's selection picks in the
// version the selection names; a versioned update of one row at a time
// names its row by ":row_id", the given row's last value (and is not
// checked for a second row).
void S_query_versioned(DB_StreamRecord *s, const SE_Registration *reg, const DB_StateSelect *select,
                       const STREAM_ROW *row, int32_t *raster_id, int32_t *count,
                       SE_RasterBandRecord **bands) {
  if (!select) throw int(SE_INVALID_POINTER);
  DB_SDA_DEF *sda = S_lookup_sda(s, u"versioned", S_lookup_where(s));
  QelCursor c(sda);
  if (sda->ndfn_cols == 0) {
    LookupWhere where;
    where.prepare(s, reg);
    std::u16string sql = S_versioned_select(s, reg, select, where);
    c.initialize(s->connection);
    c.prepare(reinterpret_cast<const SE_WCHAR *>(sql.c_str()), 1,
              where.count + s->query.param_count + 5);
    DB_RasterStreamState &st = db_raster_state(s);
    try {
      if (db_sql_names_bind(sql, ":lf_data_id")) {
        st.lf_data_id = s->query.lf_data_id;
        c.bind(":lf_data_id", &st.lf_data_id, nullptr);
      }
      st.lookup_values.assign(where.values, where.values + where.count);
      for (int32_t i = 0; i < where.count; i++)
        c.bind(where.names[i], &st.lookup_values[size_t(i)], nullptr);
    } catch (...) {
      c.reset();  // its counts would mark it made without these binds
      throw;
    }
  }
  unsigned char state[24], lineage[24];
  c.bind(":source_state_id", select->source_state_id, state);
  c.bind(":source_lineage_name", select->source_lineage_name, lineage);
  if (s->query.param_count > 0) db_raster_check(db_stream_set_parameter_values(s, sda));
  const SE_WCHAR *where = S_stream_where(s);
  int32_t row_id = 0;
  bool by_row_id = where && SES_wa_strstr(where, ":row_id");
  if (by_row_id) {
    if (!row || row->column_count < 1 || !row->values) throw int(SE_INVALID_POINTER);
    row_id = S_row_id_of(row);
    c.bind(":row_id", &row_id, nullptr);
  }
  S_fetch_lookup(s, c, raster_id, count, bands, !by_row_id);
}

}  // namespace

extern "C" {

int DB_stream_query_raster_id(DB_StreamRecord *stream, const SE_Registration *registration,
                              const DB_StateSelect *select, const SE_WCHAR *column,
                              const STREAM_ROW *row, int32_t row_value, int32_t *raster_id,
                              int32_t *band_count, SE_RasterBandRecord **bands) try {
  if (!raster_id || !band_count || !bands) return SE_INVALID_POINTER;
  *raster_id = 0;
  *band_count = 0;
  *bands = nullptr;
  return db_raster_stream_entry(stream, __func__, [&] {
    // A versioned table's row is read as the selection's state sees it.
    if (registration && (registration->object_flags & DB_REG_MULTIVERSION))
      S_query_versioned(stream, registration, select, row, raster_id, band_count, bands);
    else
      S_query_raster_id(stream, column, row, row_value != 0, raster_id, band_count, bands);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_free_raster_handle(DB_StreamRecord *stream, int release_all) try {
  (void)release_all;  // every raster buffer of the stream goes with its statements
  if (!stream) return;
  for (DB_SDA_DEF &sda : stream->raster_sda) db_sda_free(&sda);
  if (stream->connection)
    db_cursor_release_pooled_sessions(stream->connection, int32_t(time(nullptr)));
  stream->raster_owner[0] = 0;
  stream->raster_table[0] = 0;
  stream->raster_column[0] = 0;
  stream->rastercolumn_id = 0;
  stream->raster_column_index = -1;
  stream->raster_storage_kind = 0;
  if (stream->raster_state) stream->raster_state->release_objects(stream->connection);
  delete stream->raster_state;
  stream->raster_state = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases the raster handle through its slot.
int S_release_raster(DB_StreamRecord *s, void *, int release_all) {
  db_free_raster_handle(s, release_all);
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_RASTER, S_release_raster);

}  // namespace
