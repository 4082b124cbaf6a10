// The describe-cache services: the registered columns
// of a table from the host, the property lists of a described select (LOB,
// LONG RAW and XML-type columns), its extra define buffers, the
// feature-table attribute columns, the hit test of a cached entry, and the
// definitions of named columns taken from the cache. The cache itself and
// its describe routes are describe_cache.cpp.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_registry.h"
#include "layers_internal.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Starting value of an entry's property_size, set when its property record is created. The record
// itself is allocated by its own sizeof, and the size then grows by 4 for each list element. One
// LONG RAW column (position and table) and two BLOB columns give 592 + 8 + 4 + 4 = 608.
constexpr int32_t kPropertyRecordSize = 592;

// Feature-table attributes: name, host type, nullable.
struct PseudoColumn {
  // A null name ends the table and stops the search that walks it.
  const char16_t *name;
  int32_t qel_type;
  int32_t nullable;
};
// The order matters: db_describe_pseudo_shape_columns recognises AREA and LEN by their places, 0
// and 1, so new rows belong after them and before the null row.
const PseudoColumn kPseudoColumns[] = {
    {u"AREA", DB_COLTYPE_FLOAT64, 0},        {u"LEN", DB_COLTYPE_FLOAT64, 0},
    {u"EMINX", DB_COLTYPE_FLOAT64, 0},       {u"EMAXX", DB_COLTYPE_FLOAT64, 0},
    {u"EMINY", DB_COLTYPE_FLOAT64, 0},       {u"EMAXY", DB_COLTYPE_FLOAT64, 0},
    {u"EMINZ", DB_COLTYPE_FLOAT64, 1},       {u"EMAXZ", DB_COLTYPE_FLOAT64, 1},
    {u"MIN_MEASURE", DB_COLTYPE_FLOAT64, 1}, {u"MAX_MEASURE", DB_COLTYPE_FLOAT64, 1},
    {u"FID", DB_COLTYPE_INT32, 0},           {u"NUMOFPTS", DB_COLTYPE_INT32, 0},
    {u"ENTITY", DB_COLTYPE_INT32, 0},        {nullptr, 0, 0},
};

// Appends one value to a list grown one element at a time.
bool S_append(int32_t **list, int32_t count, int32_t value) {
  // count is the length before the append, and a null list is a valid start because realloc then
  // allocates. The result goes to a separate pointer first, so when memory runs out the old list
  // is still valid and still owned by the record. The caller raises its counter only after
  // success.
  auto *grown =
      static_cast<int32_t *>(realloc(*list, sizeof(int32_t) * static_cast<size_t>(count + 1)));
  if (!grown) return false;
  grown[count] = value;
  *list = grown;
  return true;
}

// Extra define buffers of one registered column, by the first flag that
// applies.
int32_t S_extra_of_flags(int32_t flags) {
  // The tests run in order of precedence and the numbers are not added up: a column flagged both
  // LONG RAW and BLOB counts 3, not 4.
  if (flags & DB_REGCOL_LONG_RAW) return 3;
  if (flags & (DB_REGCOL_BLOB | DB_REGCOL_CLOB)) return 1;
  if (flags & DB_REGCOL_SDO_GEOMETRY) return 3;
  if (flags & DB_REGCOL_ST_GEOMETRY) return 1;
  if (flags & DB_REGCOL_XML) return 2;
  return 0;
}

// The same count taken from the host type, for selects whose define types are known. The type
// alone cannot tell one object type from another, so every SQLT_NTY counts 3, while the flags give
// 1 for ST_GEOMETRY.
int32_t S_extra_of_type(int32_t type) {
  switch (type) {
    case SQLT_LBI:
      return 3;
    case SQLT_CLOB:
    case SQLT_BLOB:
      return 1;
    case SQLT_NTY:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

namespace {

// The cached description of the select of names over one registered
// table (looked up, or described and added); -1 when it does not describe
// every name.
int S_cached_select(DB_StreamRecord *stream, const SE_WCHAR *table, int16_t count,
                    const SE_WCHAR *const *names, DB_DescribeListRecord **out) {
  if (!stream || !stream->connection || !table || count < 1 || !names) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  SE_Registration reg{};
  int rc = db_registration_get_by_name(conn, table, &reg);
  if (rc != SE_SUCCESS) return rc;
  DB_DescribeQuery q{};
  q.table_count = 1;
  // The parameter itself serves as a table list of one element, so q is only good until this
  // function returns.
  q.tables = &table;
  q.item_count = count;
  q.items = names;
  rc = db_describe_cache_scan(&conn->describe_cache, &reg.registration_id, &q, 0, out);
  if (rc != SE_SUCCESS) return rc;
  // Both callers copy count elements out of the entry's arrays, so an entry with fewer definitions
  // has to be refused here or they would read past its end.
  return (*out)->def_count < count ? SE_FAILURE : SE_SUCCESS;
}

}  // namespace

extern "C" {

// Files one select position under exactly one kind, tested in the order LONG RAW, BLOB, CLOB, XML.
// The lists grow with each call and are not searched for duplicates, so calling twice for the same
// column records it twice.
int db_set_dbms_column_properties(int32_t flags, int32_t position, int32_t table_index,
                                  DB_DescribeListRecord *entry) try {
  if (!entry) return SE_INVALID_POINTER;
  // Columns of other kinds leave the entry untouched, so an entry without such columns never gets
  // a property record.
  if (!(flags & (DB_REGCOL_LONG_RAW | DB_REGCOL_BLOB | DB_REGCOL_CLOB | DB_REGCOL_XML)))
    return SE_SUCCESS;
  // The record is created at the first column that needs it. calloc makes every list null and
  // every count zero, which is the state S_append and the free routine rely on.
  if (!entry->properties) {
    entry->properties = calloc(1, sizeof(DB_DescribeColumnProperties));
    if (!entry->properties) return SE_OUT_OF_MEMORY;
    entry->property_size = kPropertyRecordSize;
  }
  auto *p = static_cast<DB_DescribeColumnProperties *>(entry->properties);
  bool ok = true;
  if (flags & DB_REGCOL_LONG_RAW) {
    // LONG RAW needs two parallel lists, the position and the index of its table. The shared count
    // rises only when both have grown; if the second append fails, the extra position lies beyond
    // the count and is not seen.
    ok = S_append(&p->longraw_positions, p->longraw_count, position) &&
         S_append(&p->longraw_tables, p->longraw_count, table_index);
    if (ok) {
      p->longraw_count++;
      entry->property_size += 8;
    }
  } else {
    // The early return above leaves only BLOB, CLOB or XML here, so the last choice is the XML
    // list. The count and the list are picked by the same tests and must stay in step.
    int32_t *count = (flags & DB_REGCOL_BLOB)   ? &p->lob_count_1
                     : (flags & DB_REGCOL_CLOB) ? &p->lob_count_2
                                                : &p->flagged_count;
    int32_t **list = (flags & DB_REGCOL_BLOB)   ? &p->lob_positions_1
                     : (flags & DB_REGCOL_CLOB) ? &p->lob_positions_2
                                                : &p->flagged_positions;
    ok = S_append(list, *count, position);
    if (ok) {
      (*count)++;
      entry->property_size += 4;
    }
  }
  return ok ? SE_SUCCESS : SE_OUT_OF_MEMORY;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Releases what db_set_dbms_column_properties built up. Lists that were never grown are null,
// which free accepts.
int db_describe_cache_free_properties(DB_DescribeListRecord *entry) try {
  if (!entry || !entry->properties) return SE_SUCCESS;
  auto *p = static_cast<DB_DescribeColumnProperties *>(entry->properties);
  free(p->lob_positions_1);
  free(p->lob_positions_2);
  free(p->longraw_positions);
  free(p->longraw_tables);
  free(p->flagged_positions);
  free(p);
  // Clearing the pointer and the size makes a second call a no-op and lets the entry collect
  // properties afresh.
  entry->properties = nullptr;
  entry->property_size = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Adds up the extra define buffers of the columns and one more for each versioned table. For
// example, define types CLOB and NTY over one multiversion table give 1 + 3 + 1 = 5. The result is
// written only on success, so after an error *extra keeps its old value.
int db_get_num_cols_from_dbms_types(DB_ConnectionRecord *conn, DB_DescribeListRecord *entry,
                                    const SE_RegisteredColumnRecord *cols,
                                    const int32_t *define_types, int32_t count,
                                    int32_t *extra) try {
  if (!conn || !entry || !extra) return SE_INVALID_POINTER;
  int32_t sum = 0;
  for (int32_t i = 0; i < count; i++) {
    // Define types win over the registered columns when both are passed; with neither, the columns
    // add nothing and only the tables count.
    if (define_types)
      sum += S_extra_of_type(define_types[i]);
    else if (cols)
      sum += S_extra_of_flags(cols[i].object_flags);
  }
  for (int32_t t = 0; t < entry->table_count; t++) {
    // The keyset table is part of the entry's table list but is left out of the count.
    if ((entry->flags & DB_DESC_KEYSET_JOIN) && t == entry->keyset_position) continue;
    // An id of zero or less stands for a table without a registration, so there is nothing to look
    // up.
    if (!entry->reg_ids || entry->reg_ids[t] <= 0) continue;
    SE_Registration reg{};
    int rc = DBS_registration_get_by_id(conn, entry->reg_ids[t], &reg);
    // A table that is not registered (or a schema without a registry) is
    // not versioned.
    if (rc == SE_REGISTRATION_NOEXIST || rc == SE_TABLE_NOEXIST) continue;
    if (rc != SE_SUCCESS) return rc;
    if (reg.object_flags & DB_REG_MULTIVERSION) sum++;
  }
  *extra = sum;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Fills the definition of one feature-table attribute, found by name without regard to case.
// SE_FAILURE tells the caller that the name is not such an attribute, and nothing has been changed
// then. position must be a valid index into the entry's define arrays, as it is not checked here.
int db_describe_pseudo_shape_columns(DB_ConnectionRecord *conn, int32_t position,
                                     const SE_WCHAR *name, SE_COLUMN_DEFW *def,
                                     DB_DescribeListRecord *entry) try {
  if (!name || !def || !entry) return SE_INVALID_POINTER;
  const PseudoColumn *p = kPseudoColumns;
  while (p->name && SES_wstrcasecmp(name, p->name) != 0) p++;
  if (!p->name) return SE_FAILURE;
  (void)conn;
  bool is_float = p->qel_type == DB_COLTYPE_FLOAT64;
  // The name is stored as the caller wrote it, not in the spelling of the table.
  db_wcopy(def->name, DB_COLUMN_NAME_CAPACITY, name);
  def->qel_type = p->qel_type;
  def->size = is_float ? 19 : 10;
  def->decimal_digits = 0;
  def->nullable = p->nullable;
  def->row_id_type = DB_ROWID_NONE;
  // Size and host type belong together: 8 bytes for SQLT_FLT and 4 for SQLT_INT. Either array may
  // be absent, in which case it is skipped.
  if (entry->define_sizes) entry->define_sizes[position] = is_float ? 8 : 4;
  if (entry->define_types) entry->define_types[position] = is_float ? SQLT_FLT : SQLT_INT;
  // The comparison is by address, so it depends on AREA and LEN being the first two rows.
  if (p == &kPseudoColumns[0]) entry->area_position = position;
  if (p == &kPseudoColumns[1]) entry->len_position = position;
  entry->flags |= DB_DESC_FEATURE_TABLE_JOINED;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_desc_cache_check_privs_for_proxy(DB_DescribeCache *cache,
                                        const DB_DescribeQuery *query) try {
  if (!cache || !query || !cache->connection) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = cache->connection;
  // Only a connection that works through an active proxy is checked; for others the call succeeds
  // at once.
  if (!(conn->proxy_used != 0 && conn->active_proxy_id > 0)) return SE_SUCCESS;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2] = {};
  db_wcopy(user, sizeof user / sizeof user[0], conn->user_name);
  // The user name may carry delimiters, which would make the comparison with a parsed owner fail.
  db_strip_delimiters(user);
  for (int32_t i = 0; i < query->table_count; i++) {
    SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, owner[DB_OWNER_NAME_UNITS] = {};
    SE_WCHAR table[DB_TABLE_NAME_UNITS] = {};
    db_parse_table_name(conn, query->tables[i], cache->user_name, db, owner, table);
    // Tables of the user's own and names for which no owner can be worked out need no lookup.
    if (!owner[0] || SES_wstrcasecmp(owner, user) == 0) continue;
    int32_t mask = 0;
    int rc = db_get_access_info_table(conn, nullptr, query->tables[i], &mask);
    // The first lookup that fails ends the check, and its code becomes the answer for the whole
    // query.
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_describe_cache_get_select_info(DB_StreamRecord *stream, const DB_DescribeQuery *query) try {
  if (!stream || !stream->connection || !query || query->table_count < 1) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  // One registration id per table, in the order of the query; it is needed only for the scan and
  // is freed on each way out below.
  auto *ids = static_cast<int32_t *>(calloc(static_cast<size_t>(query->table_count), 4));
  if (!ids) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < query->table_count; i++) {
    SE_Registration reg{};
    int rc = db_registration_get_by_name(conn, query->tables[i], &reg);
    // A table that is not registered is accepted only in a query of two or more tables, and only
    // when db_desc_cache_verify_tables returns 0 for it. A single unregistered table, or any other
    // lookup error, ends in SE_FAILURE.
    if (rc == SE_SUCCESS) {
      ids[i] = reg.registration_id;
    } else if (rc != SE_REGISTRATION_NOEXIST || query->table_count < 2 ||
               db_desc_cache_verify_tables(&conn->describe_cache, query->tables[i], &ids[i]) != 0) {
      free(ids);
      return SE_FAILURE;
    }
  }
  DB_DescribeListRecord *entry = nullptr;
  int rc = db_describe_cache_scan(&conn->describe_cache, ids, query, stream->describe_lookup_flag,
                                  &entry);
  // The flag holds for one lookup only, so it is cleared whatever the scan returned.
  stream->describe_lookup_flag = 0;
  free(ids);
  // SE_FAILURE is let through so that the describe is still counted in the trace; other errors
  // leave here. For an I/O error the host's error is first copied from the connection to the
  // stream, where the caller of a stream operation finds it.
  if (rc != SE_SUCCESS && rc != SE_FAILURE) {
    if (rc == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(conn, stream);
    return rc;
  }
  // After SE_FAILURE the stream keeps the entry it had before.
  if (rc == SE_SUCCESS) stream->describe_entry = entry;
  if (conn->session_trace) {
    conn->session_trace->describe_current.describes++;
    // The entry may still be null here after SE_FAILURE, hence the test.
    if (entry && entry->cached) conn->session_trace->describe_current.desc_hits++;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Answers 1 when a cached entry fits the query and 0 when it does not. If the first table has a
// shape column and the where clause uses aliased feature columns, the entry must carry
// DB_DESC_FEATURE_ATTRS. Without a shape column, a query with a where clause accepts either kind.
// In the remaining cases the entry must not carry the flag.
int db_check_desc_properties(DB_DescribeCache *cache, const DB_DescribeQuery *query,
                             const DB_DescribeListRecord *entry) try {
  if (!cache || !query || !entry || query->table_count < 1) return 0;
  DB_ConnectionRecord *conn = cache->connection;
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  // A table whose registered columns cannot be read is taken to have no
  // shape column: refusing its entries would add a new one at every lookup.
  if (db_get_reg_cols_list(conn, query->tables[0], &cols, &count) != SE_SUCCESS) {
    cols = nullptr;
    count = 0;
  }
  // shape points into the column list, so the list may be freed only after the where clause has
  // been checked. With several shape columns the last one counts.
  const SE_WCHAR *shape = nullptr;
  for (int16_t i = 0; i < count; i++)
    if (cols[i].qel_type == DB_COLTYPE_SHAPE) shape = cols[i].column_name;
  bool where = query->where_clause && !db_is_string_empty(query->where_clause);
  bool marked = (entry->flags & DB_DESC_FEATURE_ATTRS) != 0;
  int answer;
  if (shape && where && db_check_for_aliased_feature_columns(conn, shape, query->where_clause))
    answer = marked ? 1 : 0;
  else if (!shape && where)
    answer = 1;
  else
    answer = marked ? 0 : 1;
  db_free_reg_cols_list(conn, cols, count);
  return answer;
} catch (...) {
  // An exception counts as no match.
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

// Hands the caller its own arrays, to be freed by the caller, so the cached entry stays unchanged.
// Either output may be null: without defs the copy is freed again, without layers no layer array
// is made.
int db_desc_cache_add_select(DB_StreamRecord *stream, const SE_WCHAR *table, int16_t count,
                             const SE_WCHAR *const *names, SE_COLUMN_DEFW **defs,
                             SE_LayerRecord ***layers) try {
  DB_DescribeListRecord *e = nullptr;
  int rc = S_cached_select(stream, table, count, names, &e);
  if (rc != SE_SUCCESS) return rc;
  // One zeroed element more than count ends each array.
  auto *out = static_cast<SE_COLUMN_DEFW *>(calloc(count + 1, sizeof(SE_COLUMN_DEFW)));
  auto **lay = layers ? static_cast<SE_LayerRecord **>(calloc(count + 1, sizeof(void *))) : nullptr;
  if (!out || (layers && !lay)) {
    free(out);
    free(lay);
    return SE_OUT_OF_MEMORY;
  }
  memcpy(out, e->column_defs, sizeof(SE_COLUMN_DEFW) * static_cast<size_t>(count));
  // Only shape columns get a layer, and it is the stream's own pointer, not a copy; the other
  // places stay null.
  for (int16_t i = 0; lay && i < count; i++)
    if (out[i].qel_type == DB_COLTYPE_SHAPE) lay[i] = stream->layer;
  if (defs)
    *defs = out;
  else
    free(out);
  if (layers) *layers = lay;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// types must have room for count values; they come in the order of names.
int db_desc_cache_select_types(DB_StreamRecord *stream, const SE_WCHAR *table, int16_t count,
                               const SE_WCHAR *const *names, int32_t *types) try {
  if (!types) return SE_INVALID_POINTER;
  DB_DescribeListRecord *e = nullptr;
  int rc = S_cached_select(stream, table, count, names, &e);
  if (rc != SE_SUCCESS) return rc;
  if (!e->define_types) return SE_FAILURE;
  memcpy(types, e->define_types, sizeof(int32_t) * static_cast<size_t>(count));
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// Whether the registered column is the select's column of the split name
// (an empty table part is the described table, an empty owner the first
// registered column's).
bool S_names_column(DB_ConnectionRecord *conn, const SE_RegisteredColumnRecord &c,
                    const SE_WCHAR *owner, const SE_WCHAR *table, const SE_WCHAR *column,
                    const SE_WCHAR *default_owner, const SE_WCHAR *default_table) {
  const SE_WCHAR *o = owner[0] ? owner : default_owner;
  const SE_WCHAR *t = table[0] ? table : default_table;
  return db_compare_names(conn, c.column_name, column) == 0 &&
         db_compare_names(conn, c.table_name, t) == 0 && db_compare_names(conn, c.owner, o) == 0;
}

// Only these types can lead to a property below: LONG RAW and LOB lists, integer row ids, and
// object types for XML or geometry. The check spares the registry reads for the other columns.
bool S_special_type(int32_t type) {
  return type == SQLT_LBI || type == SQLT_BLOB || type == SQLT_CLOB || type == SQLT_INT ||
         type == SQLT_NTY;
}

// One described column matched against the registered columns of one table.
int S_describe_properties_of(DB_ConnectionRecord *conn, const DB_DescribeQuery *q, int32_t i,
                             int32_t t, DB_DescribeListRecord *e) {
  SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, o[DB_OWNER_NAME_UNITS] = {};
  SE_WCHAR tn[DB_TABLE_NAME_UNITS] = {}, c[DB_COLUMN_NAME_UNITS] = {};
  SE_WCHAR to[DB_OWNER_NAME_UNITS] = {}, tt[DB_TABLE_NAME_UNITS] = {};
  // An item that does not parse as a column name, such as an expression, has no registered column
  // and is passed over without an error.
  if (db_parse_column_name(conn, q->items[i], nullptr, db, o, tn, c) != SE_SUCCESS) return 0;
  db_parse_table_name(conn, q->tables[t], nullptr, db, to, tt);
  // A qualified item belongs to one table only; an unqualified one is tried against each table in
  // turn.
  if (tn[0] && db_compare_names(conn, tn, tt) != 0) return SE_SUCCESS;
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int rc = db_get_reg_cols_list(conn, q->tables[t], &cols, &count);
  // A failed read counts as an error only when the host column callback is set; otherwise the
  // column simply gets no properties.
  if (rc != SE_SUCCESS) return conn->host_block.host_column_defs_cb ? rc : SE_SUCCESS;
  SE_Registration reg{};
  // The registration is needed for its row-id flag. If it cannot be read, rc keeps the loop from
  // running, yet the column list is still freed below.
  if (count > 0) rc = db_registration_get_by_name(conn, q->tables[t], &reg);
  int32_t type = e->define_types[i];
  for (int16_t k = 0; rc == SE_SUCCESS && k < count; k++) {
    const SE_RegisteredColumnRecord &col = cols[k];
    // The default owner is the one written in the table name, or else that of the first registered
    // column. cols[0] exists here because the loop runs only when count is above zero.
    if (!S_names_column(conn, col, o, tn, c, to[0] ? to : cols[0].owner, tt)) continue;
    // XML is told by the registered flag, not by the host type. The list is then chosen from the
    // column's flags, so a LOB type without a matching flag records nothing.
    if (type == SQLT_LBI || type == SQLT_BLOB || type == SQLT_CLOB ||
        (col.object_flags & DB_REGCOL_XML)) {
      rc = db_set_dbms_column_properties(col.object_flags, i, t, e);
    } else if (col.object_flags & DB_REGCOL_ROWID) {
      // The registration decides who supplies the row ids: with DB_REG_ROWID_BY_SYSTEM the column
      // is marked DB_ROWID_SERVER, otherwise DB_ROWID_USER.
      e->column_defs[i].row_id_type =
          (reg.object_flags & DB_REG_ROWID_BY_SYSTEM) ? DB_ROWID_SERVER : DB_ROWID_USER;
      e->rowid_position = i;
    } else if (type == SQLT_NTY &&
               (col.object_flags & (DB_REGCOL_ST_GEOMETRY | DB_REGCOL_SDO_GEOMETRY))) {
      e->shape_position = i;
    }
  }
  db_free_reg_cols_list(conn, cols, count);
  return rc;
}

}  // namespace

// Runs each described column of a special type against each table of the query. The entry must
// already have its define types and column definitions. After an error, properties recorded so far
// stay on the entry until db_describe_cache_free_properties releases them.
extern "C" int db_set_described_column_properties(DB_ConnectionRecord *conn,
                                                  const DB_DescribeQuery *query,
                                                  DB_DescribeListRecord *entry) try {
  if (!conn || !query || !entry) return SE_INVALID_POINTER;
  // One index is used for both the query's items and the entry's columns, so the two counts must
  // agree.
  if (entry->column_count != query->item_count) return SE_FAILURE;
  for (int32_t i = 0; i < entry->column_count && i < entry->def_count; i++) {
    if (!S_special_type(entry->define_types[i])) continue;
    for (int32_t t = 0; t < query->table_count; t++) {
      if ((entry->flags & DB_DESC_KEYSET_JOIN) && t == entry->keyset_position) continue;
      int rc = S_describe_properties_of(conn, query, i, t, entry);
      if (rc != SE_SUCCESS) return rc;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// These two kinds take their row id from the registered row-id column, and
// db_desc_add_feature_table passes them over.
bool S_is_sdo(int32_t kind) {
  return kind == DB_STORAGE_SDO_GEOMETRY || kind == DB_STORAGE_SDO_TOPO_GEOMETRY;
}

// A quoted name appended; false when the name is refused.
bool S_add_name(const SE_WCHAR *name, std::u16string *text) {
  SE_WCHAR quoted[DB_TABLE_NAME_UNITS + 2];
  // The name is quoted in a local buffer first, so a refused name leaves the text as it was.
  if (db_quote_identifier(name, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS)
    return false;
  *text += reinterpret_cast<const char16_t *>(quoted);
  return true;
}

// SE_ROW_ID of the select's layer table matching owner.table (any when
// table is empty): "<owner>.<table>.<row-id or spatial column> <alias> ".
int S_row_id_text(DB_DescribeCache *cache, const DB_DescribeQuery *q, const SE_WCHAR *owner,
                  const SE_WCHAR *table, const SE_WCHAR *column, std::u16string *text) {
  DB_ConnectionRecord *conn = cache->connection;
  // The first layer table that matches wins; tables without a layer are skipped. If none matches,
  // the result is SE_SUCCESS with the text left as it was.
  for (int32_t i = 0; i < q->table_count; i++) {
    SE_LayerRecord *layer = nullptr;
    if (DB_layer_get_info_by_table_name(conn, nullptr, q->tables[i], nullptr, cache->user_name,
                                        &layer) != SE_SUCCESS)
      continue;
    if (table[0] && (db_compare_names(conn, table, layer->table_name) != 0 ||
                     db_compare_names(conn, owner, layer->owner) != 0))
      continue;
    int32_t kind = 0;
    int rc = db_layer_get_storage_type(conn, nullptr, layer->layer_id, &kind);
    if (rc != SE_SUCCESS) return rc;
    SE_Registration reg{};
    // The spatial column stands in for the row id, except in the SDO kinds, where the registration
    // names the column. An SDO layer GIS.ROADS with row-id column OBJECTID gives
    // GIS.ROADS.OBJECTID SE_ROW_ID and a closing space, with the names quoted.
    const SE_WCHAR *id_column = layer->spatial_column;
    if (S_is_sdo(kind)) {
      std::u16string name = db_wformat("%U.%U", layer->owner, layer->table_name);
      rc =
          db_registration_get_by_name(conn, reinterpret_cast<const SE_WCHAR *>(name.c_str()), &reg);
      if (rc != SE_SUCCESS) return rc;
      id_column = reg.rowid_column;
    }
    // The text is built apart and assigned only when complete, so a name that cannot be quoted
    // never leaves half a column behind.
    std::u16string out;
    if (db_quote_table_name(layer->owner, layer->table_name, &out) != SE_SUCCESS) return SE_SUCCESS;
    out += u'.';
    if (!S_add_name(id_column, &out)) return SE_SUCCESS;
    out += u' ';
    if (!S_add_name(column, &out)) return SE_SUCCESS;
    *text = out + u' ';
    return SE_SUCCESS;
  }
  return SE_SUCCESS;
}

bool S_named_in(const SE_WCHAR *name, const char16_t *const *list) {
  for (; *list; list++)
    if (SES_wstrcasecmp(name, *list) == 0) return true;
  return false;
}

// "<table>.<spatial column>.<attribute>" (ST_GEOMETRY) or "0" (AREA and LEN
// of SDO_GEOMETRY) for an item "<table>.<spatial column>.<attribute>".
int S_attribute_text(DB_DescribeCache *cache, const DB_DescribeQuery *q, const SE_WCHAR *first,
                     const SE_WCHAR *second, const SE_WCHAR *column, std::u16string *text) {
  static const char16_t *const kSdo[] = {u"AREA", u"LEN", nullptr};
  static const char16_t *const kSt[] = {u"NUMPTS", u"ENTITY", u"MINX", u"MAXX", u"MINY",
                                        u"MAXY",   u"MINZ",   u"MAXZ", u"MINM", u"MAXM",
                                        u"AREA",   u"LEN",    nullptr};
  DB_ConnectionRecord *conn = cache->connection;
  // The layer is found by its spatial column alone; first is not compared with the layer's table
  // but only written into the result.
  for (int32_t i = 0; i < q->table_count; i++) {
    SE_LayerRecord *layer = nullptr;
    if (DB_layer_get_info_by_table_name(conn, nullptr, q->tables[i], nullptr, cache->user_name,
                                        &layer) != SE_SUCCESS ||
        db_compare_names(conn, second, layer->spatial_column) != 0)
      continue;
    int32_t kind = 0;
    int rc = db_layer_get_storage_type(conn, nullptr, layer->layer_id, &kind);
    if (rc != SE_SUCCESS) return rc;
    if (kind == DB_STORAGE_SDO_GEOMETRY && S_named_in(column, kSdo)) {
      *text = u"0";
      return SE_SUCCESS;
    }
    // When the attribute does not suit the storage kind of this layer, the loop goes on to the
    // next table.
    if (kind == DB_STORAGE_ST_GEOMETRY && S_named_in(column, kSt)) {
      std::u16string out;
      // The comma expressions put the dots between the names, and && stops at the first name
      // refused, in which case the text is not set.
      if (S_add_name(first, &out) && (out += u'.', S_add_name(layer->spatial_column, &out)) &&
          (out += u'.', S_add_name(column, &out)))
        *text = out;
      return SE_SUCCESS;
    }
  }
  return SE_SUCCESS;
}

}  // namespace

// Works out the select text for a described name that needs replacing. SE_SUCCESS with an empty
// text means that no replacement was found, which includes names that do not parse.
int db_check_desc_column_name(DB_DescribeCache *cache, const DB_DescribeQuery *query,
                              const SE_WCHAR *name, std::u16string *text,
                              DB_DescribeListRecord *entry) {
  try {
    if (!cache || !query || !name || !text || !entry) return SE_INVALID_POINTER;
    text->clear();
    DB_ConnectionRecord *conn = cache->connection;
    SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, o[DB_OWNER_NAME_UNITS] = {};
    SE_WCHAR t[DB_TABLE_NAME_UNITS] = {}, c[DB_COLUMN_NAME_UNITS] = {};
    if (db_parse_column_name(conn, name, nullptr, db, o, t, c) != SE_SUCCESS) return SE_SUCCESS;
    for (int32_t i = 0; i < query->table_count; i++)
      if (SES_wstrcasecmp(query->tables[i], u"sys.dual") == 0) entry->flags |= DB_DESC_SYS_DUAL;
    // The test is for a part of the name, and the whole column name becomes the alias of the row
    // id.
    if (SES_wstrstr(c, u"SE_ROW_ID")) {
      SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {};
      // A name without an owner is taken to be in the cache's user schema; the delimiters go
      // because the owner is compared with the layer's plain owner.
      db_wcopy(owner, DB_OWNER_NAME_UNITS, o[0] ? o : cache->user_name ? cache->user_name : u"");
      db_strip_delimiters(owner);
      return S_row_id_text(cache, query, owner, t, c, text);
    }
    // An item of three parts parses as owner, table and column, so for a feature attribute the
    // owner slot holds the table and the table slot holds the spatial column.
    if (o[0] && t[0]) return S_attribute_text(cache, query, o, t, c, text);
    return SE_SUCCESS;
  } catch (...) {
    return db_entry_failed(__func__, SE_FAILURE);
  }
}

namespace {

// Where the FROM list entry that is the table (a whole entry, as SQL
// tokens: not a longer name it begins, nor words of a select item) ends in
// the select text; npos when the list has none.
size_t S_from_entry_end(const std::u16string &text, const std::u16string &table) {
  std::vector<qel_sql::Token> tokens, name;
  if (!db_sql_tokens(text, &tokens) || !db_sql_tokens(table, &name)) return std::u16string::npos;
  name.pop_back();  // its End
  long depth = 0;
  size_t i = 0;
  // Finds the FROM of the outer select. One inside parentheses, as in EXTRACT(YEAR FROM D) or a
  // subquery, is at a depth above zero and is skipped.
  for (; tokens[i].kind != qel_sql::Tok::End; i++) {
    if (tokens[i].op("(")) depth++;
    if (tokens[i].op(")")) depth--;
    if (depth == 0 && tokens[i].word("FROM")) break;
  }
  for (bool entry_start = true; tokens[i].kind != qel_sql::Tok::End; i++) {
    const bool at_start = entry_start;
    entry_start = tokens[i].op(",") || tokens[i].word("FROM");
    // A comparison starts only right after FROM or a comma. The size test keeps the token after
    // the name within the list.
    if (!at_start || i + name.size() >= tokens.size()) continue;
    bool same = true;
    for (size_t k = 0; same && k < name.size(); k++)
      same = tokens[i + k].kind == name[k].kind && tokens[i + k].text == name[k].text;
    const qel_sql::Token &next = tokens[i + name.size()];
    // The entry must end right after the name, so a table that already has an alias does not
    // match. In "SELECT A FROM G.T,G.U" the table G.T covers offsets 14 to 16 and a comma follows,
    // so the result is 17.
    if (same && (next.op(",") || next.kind == qel_sql::Tok::End)) {
      const qel_sql::Token &last = tokens[i + name.size() - 1];
      return size_t(last.pos) + last.len;
    }
  }
  return std::u16string::npos;
}

}  // namespace

// Extends the FROM list for the first suitable layer table after *position, at most one per call.
// On return *position is the index of that table, or the table count when none was left, so a
// caller can go on from there.
void db_desc_add_feature_table(DB_DescribeCache *cache, const DB_DescribeQuery *query,
                               int32_t *position, DB_DescribeListRecord *entry,
                               std::u16string *text) {
  try {
    if (!cache || !query || !position || !entry || !text) return;
    DB_ConnectionRecord *conn = cache->connection;
    int32_t i = *position + 1;
    for (; i < query->table_count; i++) {
      SE_Registration reg{};
      SE_LayerRecord *layer = nullptr;
      int32_t kind = 0;
      // A table qualifies only if it is registered with a layer, its layer and storage kind can be
      // read, and the kind is not an SDO one. A failure here means trying the next table, not an
      // error.
      if (db_registration_get_by_name(conn, query->tables[i], &reg) != SE_SUCCESS ||
          !(reg.object_flags & DB_REG_HAS_LAYER) ||
          DB_layer_get_info_by_table_name(conn, nullptr, query->tables[i], nullptr,
                                          cache->user_name, &layer) != SE_SUCCESS ||
          db_layer_get_storage_type(conn, nullptr, layer->layer_id, &kind) != SE_SUCCESS ||
          S_is_sdo(kind))
        continue;
      std::u16string table;
      if (db_quote_table_name(layer->owner, layer->table_name, &table) != SE_SUCCESS) continue;
      if (kind == DB_STORAGE_ST_GEOMETRY) {
        // The table gets its own name as alias, right after it in the FROM list.
        size_t at = S_from_entry_end(*text, table);
        // The table is not a plain entry of the list, for instance because it already has an
        // alias, so the next one is tried.
        if (at == std::u16string::npos) continue;
        std::u16string alias;
        if (!S_add_name(layer->table_name, &alias)) continue;
        text->insert(at, u" " + alias);
      } else {
        // Other storage kinds join the layer's F table, with the spatial column as its alias:
        // layer 12 of owner GIS with column SHAPE adds ",GIS.F12 SHAPE", names quoted. It goes at
        // the end of the text, which must therefore end in the FROM list.
        std::u16string join = u",";
        if (!S_add_name(layer->owner, &join)) continue;
        join += db_wformat("%s%d ", ".F", layer->layer_id);
        if (!S_add_name(layer->spatial_column, &join)) continue;
        *text += join;
      }
      // Reached only once the text has been changed, so the flag and the text agree.
      entry->flags |= DB_DESC_FEATURE_TABLE_JOINED;
      break;
    }
    *position = i;
  } catch (...) {
    // There is no return code to carry the failure. *position is written last, so after an
    // exception it still has its old value.
    db_entry_failed(__func__, SE_FAILURE);
  }
}
