// The describe-cache services of the access layer: the registered columns
// of a table from the host, the property lists of a described select (LOB,
// LONG RAW and XML-type columns), its extra define buffers, the
// feature-table attribute columns, the hit test of a cached entry, and the
// definitions of named columns taken from the cache. The cache itself and
// its describe routes are the layers subsystem's (describe_cache.cpp there).
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Starting value of an entry's property_size, before its lists. Each list element adds 4 bytes:
// one BLOB and one LONG RAW column, the latter with two elements, bring it to 592 + 4 + 8 = 604.
constexpr int32_t kPropertyRecordSize = 592;

// Feature-table attributes: name, host type, nullable.
struct PseudoColumn {
  const char16_t *name;
  int32_t qel_type;
  int32_t nullable;
};
// The order of the first two rows matters: db_describe_pseudo_shape_columns recognises AREA and
// LEN by their place in the table. The row with the null name ends the search and must stay last.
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
  // A null list is a valid start, since realloc then allocates. On failure the old list is still
  // there and still belongs to the caller, which is why *list is replaced only after the test.
  auto *grown =
      static_cast<int32_t *>(realloc(*list, sizeof(int32_t) * static_cast<size_t>(count + 1)));
  if (!grown) return false;
  grown[count] = value;
  *list = grown;
  // The count is left to the caller, who raises it once all the lists that share it have grown.
  return true;
}

// Extra define buffers of one registered column, by the first flag that
// applies.
int32_t S_extra_of_flags(int32_t flags) {
  // The order of the tests decides for a column with several flags: one marked both BLOB and SDO
  // geometry counts 1, not 3.
  if (flags & DB_REGCOL_LONG_RAW) return 3;
  if (flags & (DB_REGCOL_BLOB | DB_REGCOL_CLOB)) return 1;
  if (flags & DB_REGCOL_SDO_GEOMETRY) return 3;
  if (flags & DB_REGCOL_ST_GEOMETRY) return 1;
  if (flags & DB_REGCOL_XML) return 2;
  return 0;
}

// The same count taken from the Oracle type of a define. An object type counts 3 whatever it
// holds, because the type alone does not tell a geometry from XML.
int32_t S_extra_of_type(int32_t type) {
  switch (type) {
    case SQLT_LBI: return 3;
    case SQLT_CLOB:
    case SQLT_BLOB: return 1;
    case SQLT_NTY: return 3;
    default: return 0;
  }
}

}  // namespace

extern "C" {

// The host builds the list and keeps its own way of freeing it, so the list must go back through
// db_free_reg_cols_list and not to free.
int db_get_reg_cols_list(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                         SE_RegisteredColumnRecord **cols, int16_t *count) try {
  if (!conn || !table || !cols || !count) return SE_INVALID_POINTER;
  *cols = nullptr;
  *count = 0;
  const DB_HostBlock &host = conn->host_block;
  // S_describe_properties_of looks at the same callback to tell this failure from a real one.
  if (!host.host_column_defs_cb) return SE_FAILURE;
  void *list = nullptr;
  int rc = host.host_column_defs_cb(host.host_context, table, &list, count);
  *cols = static_cast<SE_RegisteredColumnRecord *>(list);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_free_reg_cols_list(DB_ConnectionRecord *conn, SE_RegisteredColumnRecord *cols,
                           int16_t count) try {
  // A null list is ignored, so callers may release after a failed read without testing.
  if (conn && cols && conn->host_block.host_free_column_defs_cb)
    conn->host_block.host_free_column_defs_cb(conn->host_block.host_context, count, cols);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Notes where a LONG RAW, LOB or XML column stands in the select. Call it once per matching
// column: a repeated position is appended again.
int db_set_dbms_column_properties(int32_t flags, int32_t position, int32_t table_index,
                                  DB_DescribeListRecord *entry) try {
  if (!entry) return SE_INVALID_POINTER;
  // Leaving here for other columns means that a select without such columns never gets a property
  // record.
  if (!(flags & (DB_REGCOL_LONG_RAW | DB_REGCOL_BLOB | DB_REGCOL_CLOB | DB_REGCOL_XML)))
    return SE_SUCCESS;
  // The record is made at the first column that needs one. Being zeroed, it starts with null lists
  // and zero counts, as S_append expects.
  if (!entry->properties) {
    entry->properties = calloc(1, sizeof(DB_DescribeColumnProperties));
    if (!entry->properties) return SE_OUT_OF_MEMORY;
    entry->property_size = kPropertyRecordSize;
  }
  auto *p = static_cast<DB_DescribeColumnProperties *>(entry->properties);
  bool ok = true;
  if (flags & DB_REGCOL_LONG_RAW) {
    // Positions and table indexes are parallel lists under one count. If the second append fails,
    // the count stays, so the extra element of the first list is out of use and the next append
    // overwrites it.
    ok = S_append(&p->longraw_positions, p->longraw_count, position) &&
         S_append(&p->longraw_tables, p->longraw_count, table_index);
    if (ok) {
      p->longraw_count++;
      entry->property_size += 8;
    }
  } else {
    // The test above lets only four flags in and LONG RAW is handled already, so what is neither
    // BLOB nor CLOB here is XML. A column with several flags goes into the first matching list
    // only.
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

// Frees the lists and the record but not the entry. The pointer and size are reset, so a second
// call does nothing.
int db_describe_cache_free_properties(DB_DescribeListRecord *entry) try {
  if (!entry || !entry->properties) return SE_SUCCESS;
  auto *p = static_cast<DB_DescribeColumnProperties *>(entry->properties);
  free(p->lob_positions_1);
  free(p->lob_positions_2);
  free(p->longraw_positions);
  free(p->longraw_tables);
  free(p->flagged_positions);
  free(p);
  entry->properties = nullptr;
  entry->property_size = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Sums the extra define buffers of a select. The Oracle types take precedence over the registered
// columns when both are given. Two CLOBs, one LONG RAW and one versioned table give 1 + 1 + 3 + 1
// = 6.
int db_get_num_cols_from_dbms_types(DB_ConnectionRecord *conn, DB_DescribeListRecord *entry,
                                    const SE_RegisteredColumnRecord *cols,
                                    const int32_t *define_types, int32_t count,
                                    int32_t *extra) try {
  if (!conn || !entry || !extra) return SE_INVALID_POINTER;
  int32_t sum = 0;
  for (int32_t i = 0; i < count; i++) {
    if (define_types)
      sum += S_extra_of_type(define_types[i]);
    else if (cols)
      sum += S_extra_of_flags(cols[i].object_flags);
  }
  for (int32_t t = 0; t < entry->table_count; t++) {
    // The keyset table only takes part in the join, so its registration adds nothing to the sum.
    if ((entry->flags & DB_DESC_KEYSET_JOIN) && t == entry->keyset_position) continue;
    if (!entry->reg_ids || entry->reg_ids[t] <= 0) continue;
    SE_Registration reg{};
    int rc = DBS_registration_get_by_id(conn, entry->reg_ids[t], &reg);
    // A table that is not registered (or a schema without a registry) is
    // not versioned.
    if (rc == SE_REGISTRATION_NOEXIST || rc == SE_TABLE_NOEXIST) continue;
    // Any other failure ends the call with *extra unwritten, so a partial sum is not handed out.
    if (rc != SE_SUCCESS) return rc;
    if (reg.object_flags & DB_REG_MULTIVERSION) sum++;
  }
  *extra = sum;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_describe_pseudo_shape_columns(DB_ConnectionRecord *conn, int32_t position,
                                     const SE_WCHAR *name, SE_COLUMN_DEFW *def,
                                     DB_DescribeListRecord *entry) try {
  if (!name || !def || !entry) return SE_INVALID_POINTER;
  const PseudoColumn *p = kPseudoColumns;
  while (p->name && SES_wstrcasecmp(name, p->name) != 0) p++;
  // SE_FAILURE here means that the name is not a feature attribute. Neither def nor entry has been
  // changed by then.
  if (!p->name) return SE_FAILURE;
  (void)conn;
  bool is_float = p->qel_type == DB_COLTYPE_FLOAT64;
  db_wcopy(def->name, DB_COLUMN_NAME_CAPACITY, name);
  def->qel_type = p->qel_type;
  // Two different sizes are set: this one is the column's width as described to the host, while
  // define_sizes below is the buffer in bytes. EMINX gets 19 here and 8 there, FID gets 10 and 4.
  def->size = is_float ? 19 : 10;
  def->decimal_digits = 0;
  def->nullable = p->nullable;
  def->row_id_type = DB_ROWID_NONE;
  // Both arrays are optional, but position is used as an index without a check, so it must lie
  // within them.
  if (entry->define_sizes) entry->define_sizes[position] = is_float ? 8 : 4;
  if (entry->define_types) entry->define_types[position] = is_float ? SQLT_FLT : SQLT_INT;
  // The row's address tells which attribute matched, which saves a second name comparison.
  if (p == &kPseudoColumns[0]) entry->area_position = position;
  if (p == &kPseudoColumns[1]) entry->len_position = position;
  entry->flags |= DB_DESC_FEATURE_TABLE_JOINED;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// For a connection that works through a proxy user, checks that access to each table owned by
// someone else can still be determined. Without an active proxy it succeeds at once.
int db_desc_cache_check_privs_for_proxy(DB_DescribeCache *cache, const DB_DescribeQuery *query) try {
  if (!cache || !query || !cache->connection) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = cache->connection;
  if (!(conn->proxy_used != 0 && conn->active_proxy_id > 0)) return SE_SUCCESS;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2] = {};
  db_wcopy(user, sizeof user / sizeof user[0], conn->user_name);
  // The user name may carry delimiters; without stripping them the comparison with the owner below
  // would miss the user's own tables.
  db_strip_delimiters(user);
  for (int32_t i = 0; i < query->table_count; i++) {
    SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, owner[DB_OWNER_NAME_UNITS] = {};
    SE_WCHAR table[DB_TABLE_NAME_UNITS] = {};
    db_parse_table_name(conn, query->tables[i], cache->user_name, db, owner, table);
    if (!owner[0] || SES_wstrcasecmp(owner, user) == 0) continue;
    int32_t mask = 0;
    // Only the status counts; the mask is needed for the call but not looked at.
    int rc = db_get_access_info_table(conn, nullptr, query->tables[i], &mask);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Turns the table names into registration ids, looks the select up in the connection's cache and
// hangs the entry found on the stream. The cache keeps the entry; the stream only points to it.
int db_describe_cache_get_select_info(DB_StreamRecord *stream, const DB_DescribeQuery *query) try {
  if (!stream || !stream->connection || !query || query->table_count < 1) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  auto *ids = static_cast<int32_t *>(calloc(static_cast<size_t>(query->table_count), 4));
  if (!ids) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < query->table_count; i++) {
    SE_Registration reg{};
    int rc = db_registration_get_by_name(conn, query->tables[i], &reg);
    // An unregistered table is accepted only in a join of two or more tables, and only if
    // db_desc_cache_verify_tables answers 0 for it. That call gets the address of the id so that
    // it can fill it in. Everything else ends as SE_FAILURE.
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
  // The flag applies to one lookup, so it is cleared whatever the scan returned.
  stream->describe_lookup_flag = 0;
  free(ids);
  // SE_FAILURE is let through: the lookup is still counted in the trace and the status returned
  // below, but the stream keeps its previous entry.
  if (rc != SE_SUCCESS && rc != SE_FAILURE) {
    if (rc == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(conn, stream);
    return rc;
  }
  if (rc == SE_SUCCESS) stream->describe_entry = entry;
  if (conn->session_trace) {
    conn->session_trace->describe_current.describes++;
    // A hit is an entry marked as cached; describes counts hits and misses alike.
    if (entry && entry->cached) conn->session_trace->describe_current.desc_hits++;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Tells whether a cached entry may serve this query: 1 if so, 0 if not. Only the first table's
// shape column is considered.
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
  const SE_WCHAR *shape = nullptr;
  // The name points into the host's list, which therefore has to live until the answer is known.
  // With several shape columns the last one is used.
  for (int16_t i = 0; i < count; i++)
    if (cols[i].qel_type == DB_COLTYPE_SHAPE) shape = cols[i].column_name;
  bool where = query->where_clause && !db_is_string_empty(query->where_clause);
  bool marked = (entry->flags & DB_DESC_FEATURE_ATTRS) != 0;
  int answer;
  // A where clause that names feature columns of the shape needs an entry marked with them. With a
  // where clause but no shape column, either kind of entry will do. In the remaining cases only an
  // unmarked entry fits.
  if (shape && where && db_check_for_aliased_feature_columns(conn, shape, query->where_clause))
    answer = marked ? 1 : 0;
  else if (!shape && where)
    answer = 1;
  else
    answer = marked ? 0 : 1;
  db_free_reg_cols_list(conn, cols, count);
  return answer;
} catch (...) {
  // The status is recorded but not returned, because a nonzero value would read as a match.
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

// Gives the definitions of named columns of one table through the same cache scan. Both outputs
// are optional; the arrays handed out belong to the caller and are released with free.
int db_desc_cache_add_select(DB_StreamRecord *stream, const SE_WCHAR *table, int16_t count,
                             const SE_WCHAR *const *names, SE_COLUMN_DEFW **defs,
                             SE_LayerRecord ***layers) try {
  if (!stream || !stream->connection || !table || count < 1 || !names) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  SE_Registration reg{};
  int rc = db_registration_get_by_name(conn, table, &reg);
  if (rc != SE_SUCCESS) return rc;
  // The query borrows the caller's names and the table parameter, so it is valid only during this
  // call.
  DB_DescribeQuery q{};
  q.table_count = 1;
  q.tables = &table;
  q.item_count = count;
  q.items = names;
  DB_DescribeListRecord *e = nullptr;
  // The single registration id serves as the id array, which is enough because the query has one
  // table.
  rc = db_describe_cache_scan(&conn->describe_cache, &reg.registration_id, &q, 0, &e);
  if (rc != SE_SUCCESS) return rc;
  // The copy below reads count definitions, so an entry with fewer must be turned away first.
  if (e->def_count < count) return SE_FAILURE;
  // Both arrays get one element more than asked for, left zeroed after the last column.
  auto *out = static_cast<SE_COLUMN_DEFW *>(calloc(count + 1, sizeof(SE_COLUMN_DEFW)));
  auto **lay = layers ? static_cast<SE_LayerRecord **>(calloc(count + 1, sizeof(void *))) : nullptr;
  if (!out || (layers && !lay)) {
    free(out);
    free(lay);
    return SE_OUT_OF_MEMORY;
  }
  // A copy is handed out, so the caller can change or free it without touching the cached entry.
  memcpy(out, e->column_defs, sizeof(SE_COLUMN_DEFW) * static_cast<size_t>(count));
  // Only shape columns get a layer, the others stay null. The pointers are the stream's own layer
  // and must not be freed with the array.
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

// Filters out the columns that have no properties to record, sparing them the name parsing and the
// host's column list. SQLT_INT is included for the row id column, which is recognised by its
// registration flag later.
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
  // An item that cannot be split into a column name is no error; it simply gets no properties.
  if (db_parse_column_name(conn, q->items[i], nullptr, db, o, tn, c) != SE_SUCCESS) return 0;
  db_parse_table_name(conn, q->tables[t], nullptr, db, to, tt);
  // A qualified item that names another table is left for that table's turn in the caller's loop.
  // An unqualified one is tried against each table.
  if (tn[0] && db_compare_names(conn, tn, tt) != 0) return SE_SUCCESS;
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int rc = db_get_reg_cols_list(conn, q->tables[t], &cols, &count);
  // Without a host callback there are no registered columns to match, and the describe goes on.
  // With one, the failure is real and is returned.
  if (rc != SE_SUCCESS) return conn->host_block.host_column_defs_cb ? rc : SE_SUCCESS;
  SE_Registration reg{};
  // The registration is needed below to tell who assigns row ids. If it cannot be read, the loop
  // does not start, the list is still freed and the status is returned.
  if (count > 0) rc = db_registration_get_by_name(conn, q->tables[t], &reg);
  int32_t type = e->define_types[i];
  for (int16_t k = 0; rc == SE_SUCCESS && k < count; k++) {
    const SE_RegisteredColumnRecord &col = cols[k];
    // Reading cols[0] is valid because the loop runs only with count above 0. It supplies the
    // owner when the table name was given without one.
    if (!S_names_column(conn, col, o, tn, c, to[0] ? to : cols[0].owner, tt)) continue;
    if (type == SQLT_LBI || type == SQLT_BLOB || type == SQLT_CLOB ||
        (col.object_flags & DB_REGCOL_XML)) {
      rc = db_set_dbms_column_properties(col.object_flags, i, t, e);
    } else if (col.object_flags & DB_REGCOL_ROWID) {
      // The table's registration, not the column's, decides whether the server or the user
      // supplies the row ids.
      e->column_defs[i].row_id_type =
          (reg.object_flags & DB_REG_ROWID_BY_SYSTEM) ? DB_ROWID_SERVER : DB_ROWID_USER;
      e->rowid_position = i;
    } else if (type == SQLT_NTY &&
               (col.object_flags & (DB_REGCOL_ST_GEOMETRY | DB_REGCOL_SDO_GEOMETRY))) {
      // The loop does not stop at a match, so with several matching columns the last one sets the
      // position.
      e->shape_position = i;
    }
  }
  db_free_reg_cols_list(conn, cols, count);
  return rc;
}

}  // namespace

// Completes an entry after its describe: each column of a special type is matched against each
// table of the query. The first failure ends the call, and properties recorded up to then stay in
// the entry.
extern "C" int db_set_described_column_properties(DB_ConnectionRecord *conn,
                                                  const DB_DescribeQuery *query,
                                                  DB_DescribeListRecord *entry) try {
  if (!conn || !query || !entry) return SE_INVALID_POINTER;
  // Column i is matched with the text of item i, so the two counts must agree; otherwise
  // properties would go to the wrong column.
  if (entry->column_count != query->item_count) return SE_FAILURE;
  // The second bound protects column_defs, which is written at index i when a row id column is
  // found.
  for (int32_t i = 0; i < entry->column_count && i < entry->def_count; i++) {
    if (!S_special_type(entry->define_types[i])) continue;
    for (int32_t t = 0; t < query->table_count; t++) {
      // The keyset table's columns are not looked up, the same exception that
      // db_get_num_cols_from_dbms_types makes.
      if ((entry->flags & DB_DESC_KEYSET_JOIN) && t == entry->keyset_position) continue;
      int rc = S_describe_properties_of(conn, query, i, t, entry);
      if (rc != SE_SUCCESS) return rc;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
