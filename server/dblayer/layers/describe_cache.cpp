// The describe cache of a connection: every select that has been described,
// kept in slots keyed by the registration id of its first table, each slot
// holding a chain of described selects. Lookups, growth, purges by
// registration id and the statistics written when the cache is freed. A
// single-table select is described from the table's registered columns
// when they answer for every item, otherwise through the database.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_registry.h"
#include "layers_internal.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Answers a select's description from memory and produces it on a miss. db_describe_cache_scan
// finds the slot by the first registration id and tests its chain with S_matches; on a miss
// S_add_to_slot describes the select into a free slot's head or a new entry at the chain's end.
// Registered columns are tried first, for one table or a join, and S_dbms_describe_stmt asks the
// database where they do not answer. A reg_id of 0 marks a slot as free, also below used_count.
// db_describe_cache_init has to run before the first scan; the connection's open and release
// services call it and db_describe_cache_free.
constexpr int32_t kGrowth = DB_DESCRIBE_CACHE_ENTRIES;

// Frees what an entry owns and zeroes it; the record itself stays.
void S_empty_entry(DB_DescribeListRecord *e) {
  free(e->column_defs);
  free(e->reg_ids);
  if (e->column_names) {
    // define_count can exceed column_count, because S_size_names enlarges the array for extra
    // buffers. The loop therefore runs to the larger of the two; unused places are null, which
    // free accepts.
    for (int32_t i = 0; i < e->define_count || i < e->column_count; i++) free(e->column_names[i]);
    free(e->column_names);
  }
  if (e->xml_count) free(e->xml_positions);
  free(e->define_sizes);
  free(e->define_types);
  if (e->property_size) db_describe_cache_free_properties(e);
  // The link survives the wipe, so emptying an entry does not cut the chain behind it. Unlinking
  // is left to the callers.
  DB_DescribeListRecord *next = e->next;
  memset(e, 0, sizeof *e);
  e->next = next;
}

// -1 means that the select has no such column, since 0 is a valid position. S_empty_entry leaves
// zeros in these fields, so this has to run before an entry is described.
void S_reset_positions(DB_DescribeListRecord *e) {
  e->rowid_position = e->shape_position = e->area_position = e->len_position = -1;
  e->st_blob_position = e->st_text_position = e->raster_position = -1;
}

// Frees the slot's chain (head emptied and kept, the others freed) and
// frees the slot.
void S_clear_slot(DB_DescribeCacheSlot *slot) {
  DB_DescribeListRecord *e = slot->head;
  if (e) {
    DB_DescribeListRecord *next = e->next;
    // The head record is emptied but not freed, because S_add_to_slot describes straight into the
    // head of a free slot without allocating one.
    S_empty_entry(e);
    e->next = nullptr;
    for (e = next; e; e = next) {
      next = e->next;
      S_empty_entry(e);
      free(e);
    }
  }
  // With reg_id at 0, S_get_next_cache_pos may hand the slot out again; the slot's own statistics
  // restart with it.
  slot->reg_id = slot->hits = slot->selects = 0;
}

// Adds capacity for 200 more slots, each with its zeroed head entry.
int S_describe_cache_realloc(DB_DescribeCache *cache) {
  int32_t capacity = cache->entry_count + kGrowth;
  auto *slots = static_cast<DB_DescribeCacheSlot *>(
      realloc(cache->slots, sizeof(DB_DescribeCacheSlot) * static_cast<size_t>(capacity)));
  if (!slots) return SE_OUT_OF_MEMORY;
  // Stored before the heads are allocated, because realloc may have moved the block and the old
  // address is then gone. entry_count keeps its old value until the end, so if a head cannot be
  // allocated the new slots stay out of use and the old ones remain valid.
  cache->slots = slots;
  for (int32_t i = cache->entry_count; i < capacity; i++) {
    slots[i] = DB_DescribeCacheSlot{};
    slots[i].head = static_cast<DB_DescribeListRecord *>(calloc(1, sizeof(DB_DescribeListRecord)));
    if (!slots[i].head) {
      // Frees the heads made in this call; those below entry_count belong to slots already in use.
      for (int32_t j = cache->entry_count; j < i; j++) free(slots[j].head);
      return SE_OUT_OF_MEMORY;
    }
  }
  cache->entry_count = capacity;
  return SE_SUCCESS;
}

// The lowest free slot, or a new one after growth.
int S_get_next_cache_pos(DB_DescribeCache *cache, int32_t *pos) {
  // Gaps left by a purge are filled before used_count rises. used_count is one past the highest
  // position handed out, so it bounds the scans and not the number of occupied slots.
  for (int32_t i = 0; i < cache->entry_count; i++) {
    if (cache->slots[i].reg_id == 0) {
      if (i >= cache->used_count) cache->used_count = i + 1;
      *pos = i;
      return SE_SUCCESS;
    }
  }
  // When no slot is free, used_count equals the old entry_count, so after the growth it is the
  // index of the first new slot: with 200 full slots the new position is 200 and used_count
  // becomes 201.
  int rc = S_describe_cache_realloc(cache);
  if (rc != SE_SUCCESS) return rc;
  *pos = cache->used_count++;
  return SE_SUCCESS;
}

int S_size_names(DB_DescribeListRecord *e, int32_t define_count);

int S_maybe_alias(DB_DescribeCache *cache, const DB_DescribeQuery *q, const SE_WCHAR *qualifier,
                  int32_t flags);

// One select-list item of the database route as SQL text: the replacement
// of db_check_desc_column_name, else "<qualifier>.<column>" (the qualifier
// as written when it is an alias, else the full table name), wrapped in its
// aggregate function; every name through the one quoting path.
int S_item_text(DB_DescribeCache *cache, const DB_DescribeQuery *q, const SE_WCHAR *item,
                DB_DescribeListRecord *e, std::u16string *sql) {
  DB_ConnectionRecord *conn = cache->connection;
  std::u16string text;
  int rc = db_check_desc_column_name(cache, q, item, &text, e);
  if (rc != SE_SUCCESS) return rc;
  // A replacement counts as finished SQL text and skips the parsing and quoting below.
  if (!text.empty()) {
    *sql += text;
    return SE_SUCCESS;
  }
  SE_WCHAR o[DB_OWNER_NAME_UNITS] = {}, t[DB_TABLE_NAME_UNITS] = {}, c[DB_COLUMN_NAME_UNITS] = {};
  SE_WCHAR function[DB_TABLE_NAME_UNITS] = {};
  db_parse_column_with_aggregate(conn, item, cache->user_name, nullptr, o, t, c, function);
  SE_WCHAR quoted[DB_TABLE_NAME_UNITS + 2];
  if (!c[0]) return SE_INVALID_PARAM_VALUE;
  // The text is put together from left to right. For MAX(A.POP), with A an alias, the pieces are
  // MAX, the opening parenthesis, A, a dot, POP and the closing parenthesis. Without a qualifier
  // the dot is left out too.
  if (function[0]) {
    rc = db_quote_identifier(function, quoted, sizeof quoted / sizeof quoted[0]);
    if (rc != SE_SUCCESS) return rc;
    text = reinterpret_cast<const char16_t *>(quoted);
    text += u'(';
  }
  // An alias is quoted alone, because an owner in front of it would turn it into the name of a
  // table that the FROM list does not hold.
  if (t[0] && S_maybe_alias(cache, q, t, e->flags)) {
    rc = db_quote_identifier(t, quoted, sizeof quoted / sizeof quoted[0]);
    if (rc != SE_SUCCESS) return rc;
    text += reinterpret_cast<const char16_t *>(quoted);
  } else if (t[0]) {
    rc = db_quote_table_name(o, t, &text);
    if (rc != SE_SUCCESS) return rc;
  }
  rc = db_quote_identifier(c, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  if (t[0]) text += u'.';
  text += reinterpret_cast<const char16_t *>(quoted);
  if (function[0]) text += u')';
  *sql += text;
  return SE_SUCCESS;
}

// The query's by-clause as the describes of routes 2 and 3 append it: a
// blank and the clause, an ORDER BY or GROUP BY followed by one piece of
// SQL the condition check accepts; nothing without one. -1 (the route
// does not describe the select) for any other text.
int S_by_text(const DB_DescribeQuery *q, std::u16string *out) {
  out->clear();
  if (!q->by_clause || db_is_string_empty(q->by_clause)) return SE_SUCCESS;
  const SE_WCHAR *t = q->by_clause;
  while (*t == u' ' || *t == u'\t' || *t == u'\n') t++;
  const SE_WCHAR *rest = nullptr;
  // For ORDER BY NAME, b moves over the blanks to BY, and rest then points behind BY. That
  // remainder is what db_check_condition gets, while the clause itself is passed on from its
  // keyword.
  for (const char16_t *kw : {u"ORDER", u"GROUP"}) {
    if (SES_wstrncasecmp(t, kw, 5) != 0) continue;
    const SE_WCHAR *b = t + 5;
    // The keyword has to end here: ORDERED BY X leaves the loop with rest still null, and the
    // clause is refused.
    if (*b != u' ' && *b != u'\t' && *b != u'\n') break;
    while (*b == u' ' || *b == u'\t' || *b == u'\n') b++;
    if (SES_wstrncasecmp(b, u"BY", 2) == 0 && (b[2] == u' ' || b[2] == u'\t' || b[2] == u'\n'))
      rest = b + 2;
  }
  if (!rest || db_check_condition(rest) != SE_SUCCESS) return SE_FAILURE;
  *out = u" ";
  *out += reinterpret_cast<const char16_t *>(t);
  return SE_SUCCESS;
}

// Steps 1 and 2 of the database route: the select text.
int S_dbms_text(DB_DescribeCache *cache, const DB_DescribeQuery *q, DB_DescribeListRecord *e,
                std::u16string *sql) {
  *sql = u"SELECT ";
  for (int32_t i = 0; i < q->item_count; i++) {
    if (i) *sql += u",";
    int rc = S_item_text(cache, q, q->items[i], e, sql);
    if (rc != SE_SUCCESS) return rc;
  }
  *sql += u" FROM ";
  // The FROM list ends the text on purpose: S_describe_with_feature_tables may still add a table
  // to it, and the by-clause has to come after that.
  for (int32_t i = 0; i < q->table_count; i++) {
    SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, o[DB_OWNER_NAME_UNITS] = {}, t[DB_TABLE_NAME_UNITS] = {};
    db_parse_table_name(cache->connection, q->tables[i], cache->user_name, db, o, t);
    if (i) *sql += u",";
    int rc = db_quote_table_name(o, t, sql);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// Step 3: the describe, retried with the feature table of one more layer
// joined each time while it fails.
int S_describe_with_feature_tables(DB_DescribeCache *cache, const DB_DescribeQuery *q,
                                   DB_DescribeListRecord *e, const std::u16string &sql,
                                   const std::u16string &by, int16_t *count, SE_COLUMN_DEFW **defs,
                                   int32_t **sizes, int32_t **types) {
  DB_ConnectionRecord *conn = cache->connection;
  int rc = db_describe_sql_stmt(conn, reinterpret_cast<const SE_WCHAR *>((sql + by).c_str()),
                                q->item_count, count, defs, sizes, types);
  // The loop ends on success or when position reaches the end of the FROM list. It relies on
  // db_desc_add_feature_table to move position forward; a call that left it unchanged would repeat
  // the same describe.
  for (int32_t position = -1; rc != SE_SUCCESS && position < q->table_count;) {
    // Each retry starts again from the plain select, so the text of a failed attempt is not
    // carried over. The by-clause is added last, behind the joined table.
    std::u16string text = sql;
    db_desc_add_feature_table(cache, q, &position, e, &text);
    if (position >= q->table_count) break;
    text += by;
    rc = db_describe_sql_stmt(conn, reinterpret_cast<const SE_WCHAR *>(text.c_str()), q->item_count,
                              count, defs, sizes, types);
    if (rc == SE_SUCCESS) SES_print_debug("   Described (F-table) SQL << %U >>\n", text.c_str());
  }
  return rc;
}

// Route 3 (S_dbms_describe_stmt): the select built as SQL and described by
// the database; positions and property lists from the registered columns.
int S_dbms_describe_stmt(DB_DescribeCache *cache, const DB_DescribeQuery *q,
                         DB_DescribeListRecord *e) {
  std::u16string sql, by;
  int rc = S_by_text(q, &by);
  if (rc == SE_SUCCESS) rc = S_dbms_text(cache, q, e, &sql);
  if (rc != SE_SUCCESS) return rc;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *sizes = nullptr, *types = nullptr;
  rc = S_describe_with_feature_tables(cache, q, e, sql, by, &count, &defs, &sizes, &types);
  if (rc != SE_SUCCESS) return rc;
  // The arrays made by the describe pass into the entry, which frees them in S_empty_entry. What
  // the entry held before is freed first.
  free(e->column_defs);
  free(e->define_sizes);
  free(e->define_types);
  e->column_defs = defs;
  e->define_sizes = sizes;
  e->define_types = types;
  // def_count is the number of columns the database returned, column_count the number of items
  // asked for. A star makes them differ: one item may stand for 8 columns. S_matches compares
  // column_count with the query, so it must stay the item count.
  e->def_count = count;
  e->column_count = q->item_count;
  int32_t extra = 0;
  rc = db_get_num_cols_from_dbms_types(cache->connection, e, nullptr, types, count, &extra);
  // The names array has to cover the extra define buffers too: 4 columns with 2 extra buffers need
  // 6 places.
  if (rc == SE_SUCCESS) rc = S_size_names(e, count + extra);
  if (rc != SE_SUCCESS) return rc;
  int32_t rowids = 0;
  for (int32_t i = 0; i < count; i++) {
    if (defs[i].row_id_type == DB_ROWID_SERVER || defs[i].row_id_type == DB_ROWID_USER) {
      // The first row id column keeps the position here, whereas S_set_column_properties lets the
      // last one win. More than one sets the flag below in either case.
      if (e->rowid_position < 0) e->rowid_position = i;
      rowids++;
    }
  }
  if (rowids > 1) e->flags |= DB_DESC_MANY_ROWIDS;
  rc = db_set_described_column_properties(cache->connection, q, e);
  if (rc == SE_SUCCESS && e->rowid_position >= 0) e->flags |= DB_DESC_HAS_ROWID;
  return rc;
}

// The copy includes the terminator and comes from malloc, as S_empty_entry releases names with
// free. Null means out of memory.
SE_WCHAR *S_copy(const SE_WCHAR *s) {
  size_t n = SES_wstrlen(s) + 1;
  auto *out = static_cast<SE_WCHAR *>(malloc(n * sizeof(SE_WCHAR)));
  if (out) memcpy(out, s, n * sizeof(SE_WCHAR));
  return out;
}

// ---- Route 1: a single-table select from the table's registered columns ----

// The special positions, define buffer and properties of one registered
// column at definition position p of table t (S_set_column_properties).
int S_set_column_properties(const SE_RegisteredColumnRecord &c, int32_t p, int32_t t,
                            DB_DescribeListRecord *e) {
  if (c.qel_type == DB_COLTYPE_SHAPE) e->shape_position = p;
  if (c.qel_type == DB_COLTYPE_RASTER) e->raster_position = p;
  if (c.qel_type == DB_COLTYPE_XML) {
    auto *grown = static_cast<int32_t *>(
        realloc(e->xml_positions, sizeof(int32_t) * static_cast<size_t>(e->xml_count + 1)));
    // On failure the old array is still in the entry with its old count, so S_empty_entry can free
    // it.
    if (!grown) return SE_OUT_OF_MEMORY;
    grown[e->xml_count++] = p;
    e->xml_positions = grown;
  }
  if (c.object_flags & DB_REGCOL_ROWID) {
    // -1 means that no row id has been seen yet. A second row id column at another position sets
    // the flag, and the position and name of the later one replace the earlier.
    if (e->rowid_position != -1 && e->rowid_position != p) e->flags |= DB_DESC_MANY_ROWIDS;
    e->rowid_position = p;
    SES_wsnprintf(e->rowid_column, 260, "%U.%U.%U", c.owner, c.table_name, c.column_name);
    e->flags |= DB_DESC_HAS_ROWID;
  }
  // Size and type are written at index p, so the arrays must already reach that far; S_alloc_defs
  // or S_grow_defs has to come first.
  int rc = db_map_dbtype_and_dbsize(&c, &e->define_sizes[p], &e->define_types[p]);
  if (rc != SE_SUCCESS) return rc;
  return db_set_dbms_column_properties(c.object_flags, p, t, e);
}

// Definitions, define sizes and types of n slots in the entry (old arrays
// freed); -12.
int S_alloc_defs(DB_DescribeListRecord *e, int32_t n) {
  free(e->column_defs);
  free(e->define_sizes);
  free(e->define_types);
  // At least one slot is requested, since calloc may return null for zero elements and that would
  // be read as out of memory below.
  size_t slots = static_cast<size_t>(n > 0 ? n : 1);
  e->column_defs = static_cast<SE_COLUMN_DEFW *>(calloc(slots, sizeof(SE_COLUMN_DEFW)));
  e->define_sizes = static_cast<int32_t *>(calloc(slots, sizeof(int32_t)));
  e->define_types = static_cast<int32_t *>(calloc(slots, sizeof(int32_t)));
  // If one allocation fails, the arrays that succeeded stay in the entry and are freed along with
  // it.
  return e->column_defs && e->define_sizes && e->define_types ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

// Grows the three arrays to n slots, keeping what they hold; -12.
int S_grow_defs(DB_DescribeListRecord *e, int32_t old_n, int32_t n) {
  auto *d = static_cast<SE_COLUMN_DEFW *>(
      realloc(e->column_defs, sizeof(SE_COLUMN_DEFW) * static_cast<size_t>(n)));
  // Each new address is stored at once, because a successful realloc has already released the old
  // block. If another of the three fails, the entry still points to valid memory. The sizes given
  // here are allocated slots, extra buffers included, and not def_count.
  if (d) e->column_defs = d;
  auto *sz = static_cast<int32_t *>(realloc(e->define_sizes, sizeof(int32_t) * n));
  if (sz) e->define_sizes = sz;
  auto *ty = static_cast<int32_t *>(realloc(e->define_types, sizeof(int32_t) * n));
  if (ty) e->define_types = ty;
  if (!d || !sz || !ty) return SE_OUT_OF_MEMORY;
  for (int32_t i = old_n; i < n; i++) {
    d[i] = SE_COLUMN_DEFW{};
    sz[i] = ty[i] = 0;
  }
  return SE_SUCCESS;
}

// The definitions dropped: the route cannot answer.
void S_drop_defs(DB_DescribeListRecord *e) {
  // reg_ids, column_names and define_count stay, because route 3 goes on with the same entry and
  // still needs the select's key.
  free(e->column_defs);
  free(e->define_sizes);
  free(e->define_types);
  // The nulls are needed: route 3 frees these fields again before it stores its own arrays.
  e->column_defs = nullptr;
  e->define_sizes = e->define_types = nullptr;
  e->def_count = 0;
  if (e->xml_count) free(e->xml_positions);
  e->xml_positions = nullptr;
  e->xml_count = 0;
  db_describe_cache_free_properties(e);
  // Route 3 takes a row id position while the field is negative, so a value left by a
  // half-finished route would hide the real one.
  S_reset_positions(e);
  e->flags &= ~(DB_DESC_HAS_ROWID | DB_DESC_MANY_ROWIDS | DB_DESC_STAR_EXPANDED |
                DB_DESC_FEATURE_TABLE_JOINED);
}

// A lone star: "*" or "<qualifier>.*".
bool S_is_star(const SE_WCHAR *item) {
  const SE_WCHAR *star = SES_wstrchr(item, u'*');
  if (!star) return false;
  // ROADS.* passes because a dot stands before the star; COUNT(*) does not, as its star follows a
  // parenthesis.
  return (star == item && item[1] == 0) || (star > item && star[-1] == u'.');
}

// Holds the registered columns of one table and frees them on leaving the scope, so the early
// returns of routes 1 and 2 need no cleanup of their own.
struct RegCols {
  DB_ConnectionRecord *conn;
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  ~RegCols() { db_free_reg_cols_list(conn, cols, count); }
};

// The registered columns in registry order from definition position p.
int S_expand_registered(const RegCols &rc, int32_t p, DB_DescribeListRecord *e) {
  for (int16_t k = 0; k < rc.count; k++) {
    db_copy_registered_column_def(&rc.cols[k], &e->column_defs[p + k]);
    // The table index is 0 because only route 1 expands a star and it has a single table. The
    // caller must have made room for count definitions from p on.
    int st = S_set_column_properties(rc.cols[k], p + k, 0, e);
    if (st != SE_SUCCESS) return st;
  }
  return SE_SUCCESS;
}

// Step 9b for one item at definition position *p; -1 when the item is no
// registered column, pseudo-column or feature-table attribute.
int S_describe_item(DB_DescribeCache *cache, const RegCols &reg, const SE_WCHAR *shape,
                    const SE_WCHAR *item, int32_t extra, int32_t *p, DB_DescribeListRecord *e) {
  DB_ConnectionRecord *conn = cache->connection;
  SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, o[DB_OWNER_NAME_UNITS] = {};
  SE_WCHAR t[DB_TABLE_NAME_UNITS] = {}, c[DB_COLUMN_NAME_UNITS] = {};
  if (db_parse_column_name(conn, item, cache->user_name, db, o, t, c) != SE_SUCCESS) {
    // A star that the parser rejects is still accepted: c is set by hand, so it reaches the same
    // expansion as one that was parsed.
    if (!S_is_star(item)) return SE_FAILURE;
    c[0] = u'*';
    c[1] = 0;
  }
  if (c[0] == u'*' && c[1] == 0) {
    // The star's own place is replaced by the registered columns. With the items ID, ROADS.* and
    // POP and a table of 5 columns, the count goes from 3 to 3 + 5 - 1 = 7.
    int32_t count = e->def_count + reg.count - 1;
    int rc = S_grow_defs(e, e->def_count + extra, count + extra);
    if (rc != SE_SUCCESS) return rc;
    e->def_count = count;
    rc = S_expand_registered(reg, *p, e);
    *p += reg.count;
    return rc;
  }
  // This value remains when no registered column has the item's name, and it is what sends the
  // select on to route 3.
  int rc = SE_FAILURE;
  // In an item such as SHAPE.X the parser puts the shape column's name where a table would stand.
  // A match here means a pseudo-column of the shape and not a column of another table.
  if (shape && t[0] && SES_wstrlen(t) == SES_wstrlen(shape) &&
      db_compare_names(conn, t, shape) == 0)
    rc = db_describe_pseudo_shape_columns(conn, *p, c, &e->column_defs[*p], e);
  else if (SES_wstrcasecmp(c, u"SE_ROW_ID") == 0 ||
           ((e->flags & DB_DESC_STATE_ID) && SES_wstrcasecmp(c, u"QEL_STATE_ID") == 0))
    rc = db_set_qel_col_info(conn, c, &e->column_defs[*p], &e->define_sizes[*p],
                             &e->define_types[*p]) == 2
             ? SE_SUCCESS
             : SE_FAILURE;
  else
    for (int16_t k = 0; k < reg.count; k++) {
      if (db_compare_names(conn, reg.cols[k].column_name, c) != 0) continue;
      db_copy_registered_column_def(&reg.cols[k], &e->column_defs[*p]);
      rc = S_set_column_properties(reg.cols[k], *p, 0, e);
      break;
    }
  (*p)++;
  return rc;
}

// Steps 6 and 9 (before the items): the names array of define-count slots.
int S_size_names(DB_DescribeListRecord *e, int32_t define_count) {
  // The array does not shrink: when it is already large enough, define_count keeps its larger
  // value.
  if (define_count <= e->define_count) return SE_SUCCESS;
  auto **names = static_cast<SE_WCHAR **>(
      realloc(e->column_names, sizeof(SE_WCHAR *) * static_cast<size_t>(define_count)));
  if (!names) return SE_OUT_OF_MEMORY;
  // New places are set to null because S_empty_entry frees the names up to define_count.
  for (int32_t i = e->define_count; i < define_count; i++) names[i] = nullptr;
  e->column_names = names;
  e->define_count = define_count;
  return SE_SUCCESS;
}

// Route 1 (S_set_column_def_and_properties): 0, -1 when the select cannot
// be described from the registered columns, or a failure.
int S_set_column_def_and_properties(DB_DescribeCache *cache, const DB_DescribeQuery *q,
                                    DB_DescribeListRecord *e) {
  DB_ConnectionRecord *conn = cache->connection;
  RegCols reg{conn};
  int rc = db_get_reg_cols_list(conn, q->tables[0], &reg.cols, &reg.count);
  if (rc == SE_SUCCESS) rc = db_desc_cache_check_privs_for_proxy(cache, q);
  // Nothing has been written to the entry at this point. SE_FAILURE lets the caller try route 3;
  // another code ends the describe.
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *shape = nullptr;
  for (int16_t k = 0; k < reg.count; k++)
    if (reg.cols[k].qel_type == DB_COLTYPE_SHAPE) shape = reg.cols[k].column_name;
  int32_t extra = 0;
  rc = db_get_num_cols_from_dbms_types(conn, e, reg.cols, nullptr, reg.count, &extra);
  if (rc == SE_SUCCESS) rc = S_size_names(e, q->item_count + extra);
  if (rc != SE_SUCCESS) return rc;
  e->column_count = q->item_count;
  if (q->item_count == 1 && S_is_star(q->items[0])) {
    rc = S_alloc_defs(e, reg.count + extra);
    e->def_count = reg.count;
    if (rc == SE_SUCCESS) rc = S_expand_registered(reg, 0, e);
    e->flags |= DB_DESC_STAR_EXPANDED;
  } else {
    rc = S_alloc_defs(e, q->item_count + extra);
    e->def_count = q->item_count;
    // p is the definition position and runs ahead of i after a star: in the example of ID, ROADS.*
    // and POP, the items take positions 0, 1 to 5, and 6.
    for (int32_t i = 0, p = 0; rc == SE_SUCCESS && i < q->item_count; i++) {
      // The items of a tiling query are described as ROZ_TILING without a look at their names. No
      // star is expanded, so i serves as the position.
      if (q->tiling) {
        db_set_qel_col_info(conn, u"ROZ_TILING", &e->column_defs[i], &e->define_sizes[i],
                            &e->define_types[i]);
        continue;
      }
      rc = S_describe_item(cache, reg, shape, q->items[i], extra, &p, e);
    }
    if (q->tiling) return rc;
  }
  if (rc != SE_SUCCESS) {
    S_drop_defs(e);
    return rc;
  }
  if (shape && q->where_clause && !db_is_string_empty(q->where_clause) &&
      db_check_for_aliased_feature_columns(conn, shape, q->where_clause))
    e->flags |= DB_DESC_FEATURE_ATTRS;
  return SE_SUCCESS;
}

// ---- Route 2: a join from the registered columns of each table ----------

// 1 when the qualifier names no table of the FROM list (an alias).
int S_maybe_alias(DB_DescribeCache *cache, const DB_DescribeQuery *q, const SE_WCHAR *qualifier,
                  int32_t flags) {
  if (flags & DB_DESC_SYS_DUAL) return 0;
  for (int32_t i = 0; i < q->table_count; i++) {
    SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, o[DB_OWNER_NAME_UNITS] = {}, t[DB_TABLE_NAME_UNITS] = {};
    db_parse_table_name(cache->connection, q->tables[i], cache->user_name, db, o, t);
    // The bare table name is compared, without its owner: with GIS.ROADS in the FROM list, the
    // qualifier ROADS is a table and not an alias.
    if (SES_wstrlen(t) == SES_wstrlen(qualifier) &&
        db_compare_names(cache->connection, t, qualifier) == 0)
      return 0;
  }
  return 1;
}

// One item of a join, split and checked (route 2, step 4).
struct JoinItem {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  SE_WCHAR column[DB_COLUMN_NAME_UNITS];
  // Used to find the item's table again: S_join_defs compares it with the item before, and
  // S_table_index looks it up in the FROM list.
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS]; /* owner.table */
};

// Steps 4 and 5: the items rewritten on their full table names and the
// join text; -1 for an item route 2 does not handle.
int S_join_text(DB_DescribeCache *cache, const DB_DescribeQuery *q, DB_DescribeListRecord *e,
                std::vector<JoinItem> *items, std::u16string *sql) {
  DB_ConnectionRecord *conn = cache->connection;
  *sql = u"SELECT ";
  for (int32_t i = 0; i < q->item_count; i++) {
    // An item must give exactly one definition here, as S_join_defs uses its index as the
    // position. A star is refused for that reason, also inside COUNT(*).
    if (SES_wstrchr(q->items[i], u'*')) return SE_FAILURE;
    JoinItem &it = (*items)[static_cast<size_t>(i)];
    SE_WCHAR aggregate[DB_TABLE_NAME_UNITS] = {};
    db_parse_column_with_aggregate(conn, q->items[i], cache->user_name, nullptr, it.owner, it.table,
                                   it.column, aggregate);
    // An item without a table, with an alias or with an aggregate cannot be matched by name to one
    // registered column, so it is left to the database.
    if (!it.table[0] || !it.column[0] || (e->flags & DB_DESC_SYS_DUAL) ||
        S_maybe_alias(cache, q, it.table, e->flags) || aggregate[0])
      return SE_FAILURE;
    DB_table_make_name(nullptr, it.owner, it.table, it.full);
    SE_WCHAR c[DB_COLUMN_NAME_UNITS + 2];
    if (i) *sql += u',';
    int rc = db_quote_table_name(it.owner, it.table, sql);
    if (rc == SE_SUCCESS) rc = db_quote_identifier(it.column, c, sizeof c / sizeof c[0]);
    if (rc != SE_SUCCESS) return SE_FAILURE;
    *sql += u'.';
    *sql += reinterpret_cast<const char16_t *>(c);
  }
  *sql += u" FROM ";
  for (int32_t i = 0; i < q->table_count; i++) {
    SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, o[DB_OWNER_NAME_UNITS] = {}, t[DB_TABLE_NAME_UNITS] = {};
    db_parse_table_name(conn, q->tables[i], cache->user_name, db, o, t);
    if (i) *sql += u',';
    if (db_quote_table_name(o, t, sql) != SE_SUCCESS) return SE_FAILURE;
  }
  return SE_SUCCESS;
}

// The last FROM-list position whose full name is full.
int32_t S_table_index(DB_DescribeCache *cache, const DB_DescribeQuery *q, const SE_WCHAR *full) {
  // 0 also comes back when no name matches, so the result alone does not prove that the table was
  // found.
  int32_t found = 0;
  for (int32_t i = 0; i < q->table_count; i++) {
    SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, o[DB_OWNER_NAME_UNITS] = {}, t[DB_TABLE_NAME_UNITS] = {};
    SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {};
    db_parse_table_name(cache->connection, q->tables[i], cache->user_name, db, o, t);
    DB_table_make_name(nullptr, o, t, name);
    if (SES_wstrcasecmp(name, full) == 0) found = i;
  }
  return found;
}

bool S_same_name(DB_ConnectionRecord *conn, const SE_WCHAR *a, const SE_WCHAR *b) {
  // Two empty names count as equal and an empty one differs from a filled one; db_compare_names is
  // asked when both are filled.
  if (!a[0] || !b[0]) return !a[0] && !b[0];
  return db_compare_names(conn, a, b) == 0;
}

// Step 10: each item's definition from its table's registered columns; -1
// when an item has no registered column.
int S_join_defs(DB_DescribeCache *cache, const DB_DescribeQuery *q,
                const std::vector<JoinItem> &items, DB_DescribeListRecord *e,
                std::u16string *shape) {
  DB_ConnectionRecord *conn = cache->connection;
  RegCols reg{conn};
  for (size_t i = 0; i < items.size(); i++) {
    const JoinItem &it = items[i];
    // The registered columns are read again when the table differs from that of the item before:
    // A.X, A.Y, B.Z takes two reads, but A.X, B.Z, A.Y takes three.
    if (i == 0 || SES_wstrcasecmp(items[i - 1].full, it.full) != 0) {
      db_free_reg_cols_list(conn, reg.cols, reg.count);
      // Cleared after the free by hand, because the destructor would otherwise free the same list
      // again if the next read failed.
      reg.cols = nullptr;
      reg.count = 0;
      int rc = db_get_reg_cols_list(conn, it.full, &reg.cols, &reg.count);
      if (rc != SE_SUCCESS) return rc;
      // A later table with such a column overwrites shape, so the where-clause test in the caller
      // works with the last one found.
      for (int16_t k = 0; k < reg.count; k++)
        if (reg.cols[k].object_flags & DB_REGCOL_ST_GEOMETRY) {
          *shape = reinterpret_cast<const char16_t *>(reg.cols[k].column_name);
          break;
        }
    }
    const SE_RegisteredColumnRecord *col = nullptr;
    for (int16_t k = 0; !col && k < reg.count; k++) {
      const SE_RegisteredColumnRecord &r = reg.cols[k];
      if (S_same_name(conn, r.owner, it.owner) && S_same_name(conn, r.table_name, it.table) &&
          S_same_name(conn, r.column_name, it.column))
        col = &r;
    }
    // Definitions already written for earlier items stay in the entry until
    // S_set_describe_list_info calls S_drop_defs.
    if (!col) return SE_FAILURE;
    int32_t p = static_cast<int32_t>(i);
    db_copy_registered_column_def(col, &e->column_defs[p]);
    int rc = S_set_column_properties(*col, p, S_table_index(cache, q, it.full), e);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// Route 2 (S_get_join_column_defs_from_metadata): the join text described
// once (to validate it and count the extra buffers), the definitions from
// the registered columns. 0, -1 or a failure; any of them but 0 sends the
// join to route 3.
int S_get_join_column_defs_from_metadata(DB_DescribeCache *cache, const DB_DescribeQuery *q,
                                         DB_DescribeListRecord *e) {
  DB_ConnectionRecord *conn = cache->connection;
  // Used as a test that each table is registered; the record itself is not needed. A join with an
  // unregistered table leaves here, before its text is built or described.
  for (int32_t i = 0; i < q->table_count; i++) {
    SE_Registration reg{};
    int rc = db_registration_get_by_name(conn, q->tables[i], &reg);
    if (rc != SE_SUCCESS) return rc;
  }
  std::vector<JoinItem> items(static_cast<size_t>(q->item_count));
  std::u16string sql, by;
  int rc = S_by_text(q, &by);
  if (rc == SE_SUCCESS) rc = S_join_text(cache, q, e, &items, &sql);
  if (rc != SE_SUCCESS) return rc;
  sql += by;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *sizes = nullptr, *types = nullptr, extra = 0;
  rc = db_describe_sql_stmt(conn, reinterpret_cast<const SE_WCHAR *>(sql.c_str()), q->item_count,
                            &count, &defs, &sizes, &types);
  if (rc != SE_SUCCESS) return rc;
  rc = db_get_num_cols_from_dbms_types(conn, e, nullptr, types, count, &extra);
  // The described arrays are released before the result of the count is looked at, so a failure
  // there does not leak them. The entry gets its own arrays below.
  free(defs);
  free(sizes);
  free(types);
  if (rc == SE_SUCCESS) rc = S_size_names(e, q->item_count + extra);
  if (rc == SE_SUCCESS) rc = S_alloc_defs(e, q->item_count + extra);
  if (rc != SE_SUCCESS) return rc;
  e->column_count = e->def_count = q->item_count;
  std::u16string shape;
  rc = S_join_defs(cache, q, items, e, &shape);
  if (rc != SE_SUCCESS) return rc;
  if (!shape.empty() && q->where_clause && !db_is_string_empty(q->where_clause) &&
      db_check_for_aliased_feature_columns(conn, reinterpret_cast<const SE_WCHAR *>(shape.c_str()),
                                           q->where_clause))
    e->flags |= DB_DESC_FEATURE_ATTRS;
  return SE_SUCCESS;
}

// Fills an emptied entry with the select's key and describes it.
int S_set_describe_list_info(DB_DescribeCache *cache, const int32_t *reg_ids,
                             const DB_DescribeQuery *q, int32_t flags, DB_DescribeListRecord *e) {
  S_reset_positions(e);
  e->keyset_position = -1;
  e->table_count = q->table_count;
  e->reg_ids =
      static_cast<int32_t *>(malloc(sizeof(int32_t) * static_cast<size_t>(q->table_count)));
  if (!e->reg_ids) return SE_OUT_OF_MEMORY;
  memcpy(e->reg_ids, reg_ids, sizeof(int32_t) * static_cast<size_t>(q->table_count));
  for (int32_t i = 0; i < q->table_count; i++) {
    // -1 is the id that db_desc_cache_verify_tables gives to a KEYSET_ table. Its place in the
    // FROM list and its name are kept; with several of them the last one stays.
    if (reg_ids[i] == -1) {
      e->keyset_position = i;
      SES_wstrncpy(e->keyset_table, q->tables[i], 159);
      e->flags |= DB_DESC_KEYSET_JOIN;
    }
  }
  e->column_count = e->define_count = q->item_count;
  e->column_names = static_cast<SE_WCHAR **>(
      calloc(static_cast<size_t>(q->item_count ? q->item_count : 1), sizeof(SE_WCHAR *)));
  if (!e->column_names) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < q->item_count; i++) {
    e->column_names[i] = S_copy(q->items[i]);
    if (!e->column_names[i]) return SE_OUT_OF_MEMORY;
    if (SES_wstrchr(q->items[i], u'(') && SES_wstrchr(q->items[i], u')'))
      e->flags |= DB_DESC_FUNCTION_ITEM;
    // Compares the item with those before it, ignoring case: NAME, ID, name sets the flag at the
    // third item.
    for (int32_t j = 0; j < i; j++)
      if (SES_wstrcasecmp(q->items[i], q->items[j]) == 0) e->flags |= DB_DESC_DUPLICATE_NAMES;
  }
  if (flags & DB_DESC_LOOKUP_STATE_ID) e->flags |= DB_DESC_STATE_ID;
  if (q->tiling) e->flags |= DB_DESC_TILING;
  if (q->table_count == 1) {
    int rc = S_set_column_def_and_properties(cache, q, e);
    // SE_FAILURE alone means that the registered columns cannot answer. Success and other failures
    // are final, so running out of memory, for example, does not lead to a database describe.
    if (rc != SE_FAILURE) return rc;
  } else if (S_get_join_column_defs_from_metadata(cache, q, e) == SE_SUCCESS) {
    return SE_SUCCESS;
  } else {
    S_drop_defs(e);
  }
  return S_dbms_describe_stmt(cache, q, e);
}

bool S_matches(DB_DescribeCache *cache, const int32_t *reg_ids, const DB_DescribeQuery *q,
               int32_t flags, const DB_DescribeListRecord *e) {
  if (e->column_count != q->item_count || !e->column_names) return false;
  if (q->table_count > 1) {
    if (e->table_count != q->table_count) return false;
    // Starts at 1 because the scan has already matched the first id against the slot.
    for (int32_t i = 1; i < q->table_count; i++)
      if (e->reg_ids[i] != reg_ids[i]) return false;
  }
  // This test works one way: an entry described with the state id also passes for a query that did
  // not ask for it.
  if ((flags & DB_DESC_LOOKUP_STATE_ID) && !(e->flags & DB_DESC_STATE_ID)) return false;
  // A tiling query's items are described as integers (ROZ_TILING): its
  // entries serve tiling queries alone, and the others none of them.
  if ((q->tiling != 0) != ((e->flags & DB_DESC_TILING) != 0)) return false;
  if (!db_check_desc_properties(cache, q, e)) return false;
  // Items are compared place by place, so A, B does not match a cached B, A; the positions kept in
  // the entry depend on that order.
  for (int32_t i = 0; i < q->item_count; i++) {
    const SE_WCHAR *name = e->column_names[i];
    if (!name || SES_wstrlen(name) != SES_wstrlen(q->items[i])) return false;
    if (db_compare_names(cache->connection, q->items[i], name) != 0) return false;
  }
  return true;
}

// Describes the select into an entry of the slot: its head when the slot is
// free, else a new entry at the end of its chain. On failure nothing stays.
int S_add_to_slot(DB_DescribeCache *cache, DB_DescribeCacheSlot *slot, const int32_t *reg_ids,
                  const DB_DescribeQuery *q, int32_t flags, DB_DescribeListRecord **out) {
  DB_DescribeListRecord *e = slot->head;
  DB_DescribeListRecord **link = nullptr;
  if (slot->reg_id != 0) {
    // link ends up at the last entry's next field, which lets the failure path below cut the new
    // entry off without walking the chain again.
    link = &slot->head->next;
    while (*link) link = &(*link)->next;
    e = static_cast<DB_DescribeListRecord *>(calloc(1, sizeof(DB_DescribeListRecord)));
    if (!e) return SE_OUT_OF_MEMORY;
    *link = e;
  } else {
    S_empty_entry(e);
  }
  int rc = S_set_describe_list_info(cache, reg_ids, q, flags, e);
  if (rc != SE_SUCCESS) {
    // A failed entry gives back what it had gathered. The head of a free slot is kept, empty, with
    // the slot's reg_id still 0, so the position can be taken again; a chained entry is also
    // unlinked and freed.
    S_empty_entry(e);
    if (link) {
      *link = nullptr;
      free(e);
    }
    return rc;
  }
  // The id is set after the describe has succeeded, and from then on the slot counts as taken.
  slot->reg_id = reg_ids[0];
  slot->selects++;
  // Both totals run on through purges: S_clear_slot resets the slot's own numbers and leaves these
  // alone.
  cache->tables_cached++;
  if (q->table_count > 1) cache->joins_cached++;
  *out = e;
  return SE_SUCCESS;
}

// The joined tables are checked from index 1, since the first id of each entry is the slot's own.
bool S_touches(const DB_DescribeCacheSlot &slot, int32_t reg_id) {
  if (slot.reg_id == reg_id) return true;
  for (const DB_DescribeListRecord *e = slot.head; e; e = e->next)
    for (int32_t i = 1; i < e->table_count; i++)
      if (e->reg_ids[i] == reg_id) return true;
  return false;
}

}  // namespace

extern "C" {

int db_describe_cache_init(DB_DescribeCache *cache) try {
  if (!cache) return SE_INVALID_POINTER;
  // The counts and the pointer must be zero before the growth: it starts at entry_count, and
  // realloc on a null pointer allocates a new block.
  cache->used_count = 0;
  cache->entry_count = 0;
  cache->slots = nullptr;
  return S_describe_cache_realloc(cache);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_describe_cache_scan(DB_DescribeCache *cache, const int32_t *reg_ids,
                           const DB_DescribeQuery *query, int32_t flags,
                           DB_DescribeListRecord **entry) try {
  if (!cache || !cache->slots || !reg_ids || !query || !entry || query->table_count < 1 ||
      !query->tables || (query->item_count > 0 && !query->items))
    return SE_INVALID_POINTER;
  *entry = nullptr;
  // 0 marks a free slot: a select keyed by it would be lost in one.
  if (query->item_count < 1 || reg_ids[0] == 0) return SE_INVALID_PARAM_VALUE;
  // Runs before the lookup, so a select answered from the cache passes the same privilege check as
  // a new one.
  int rc = db_desc_cache_check_privs_for_proxy(cache, query);
  if (rc != SE_SUCCESS) return rc;
  for (int32_t i = cache->used_count - 1; i >= 0; i--) {
    DB_DescribeCacheSlot &slot = cache->slots[i];
    if (slot.reg_id != reg_ids[0]) continue;
    for (DB_DescribeListRecord *e = slot.head; e; e = e->next) {
      if (!S_matches(cache, reg_ids, query, flags, e)) continue;
      // A newly described entry is handed out without this mark being set here; it is set from the
      // first hit on.
      e->cached = 1;
      slot.hits++;
      *entry = e;
      return SE_SUCCESS;
    }
    // The first slot with this id settles the search. A select that matches nothing in it joins
    // its chain, which keeps one slot for each id.
    return S_add_to_slot(cache, &slot, reg_ids, query, flags, entry);
  }
  int32_t pos = 0;
  rc = S_get_next_cache_pos(cache, &pos);
  if (rc != SE_SUCCESS) return rc;
  // The slot's address is taken after S_get_next_cache_pos, because growth may move the whole
  // array and leave earlier slot pointers stale.
  return S_add_to_slot(cache, &cache->slots[pos], reg_ids, query, flags, entry);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_desc_cache_verify_tables(DB_DescribeCache *cache, const SE_WCHAR *table,
                                int32_t *reg_id) try {
  if (!cache || !table || !reg_id) return SE_INVALID_POINTER;
  SE_WCHAR db[DB_OWNER_NAME_UNITS] = {}, o[DB_OWNER_NAME_UNITS] = {}, t[DB_TABLE_NAME_UNITS] = {};
  db_parse_table_name(cache->connection, table, cache->user_name, db, o, t);
  // Other tables return SE_FAILURE with reg_id unchanged, so the caller must look at the status
  // before using it.
  if (SES_wstrncmp(t, u"KEYSET_", 7) != 0) return SE_FAILURE;
  *reg_id = -1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Entries that a scan returned from a purged slot must not be used afterwards: the head is wiped
// and the rest of the chain is freed.
void db_describe_cache_remove_reg_id(DB_DescribeCache *cache, int32_t reg_id) try {
  if (!cache || !cache->slots || reg_id == 0) return;
  for (int32_t i = cache->used_count - 1; i >= 0; i--) {
    DB_DescribeCacheSlot &slot = cache->slots[i];
    // A slot is dropped whole when one of its joins uses the table: purging 7 also clears slot 3
    // if that holds a join of 3 and 7, along with the single-table selects of 3.
    if (slot.reg_id == 0 || !S_touches(slot, reg_id)) continue;
    // The id and the chain length are read before S_clear_slot wipes them, as the log lines below
    // still need both.
    int32_t own = slot.reg_id;
    int32_t count = 0;
    for (const DB_DescribeListRecord *e = slot.head; e; e = e->next) count++;
    S_clear_slot(&slot);
    if (own == reg_id)
      SES_print_qelerr(nullptr, 1, "\nDescribe Cache Remove Table Reg [%d]   \t   Selects[%d]\n",
                       own, count);
    else
      SES_print_qelerr(nullptr, 1,
                       "\nDescribe Cache Remove Table Reg [%d] joined with Table Reg [%d]  \t   "
                       "Selects[%d]\n",
                       own, reg_id, count);
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_describe_cache_free(DB_DescribeCache *cache, SE_ERRLOG errlog) try {
  if (!cache || !cache->slots) return;
  SES_print_qelerr(errlog, 1, "\nDescribe Cache...\n");
  SES_print_qelerr(errlog, 1, "\n\tCache Size............................. %d\n",
                   cache->entry_count);
  SES_print_qelerr(errlog, 1, "\n\tNumber of Table Objects Cached          (%d)\n",
                   cache->used_count);
  SES_print_qelerr(errlog, 1, "\n\tNumber of Selects Cached                (%d)\n",
                   cache->tables_cached);
  SES_print_qelerr(errlog, 1, "\n\tNumber of Joins Cached (DBMS-described) (%d)\n",
                   cache->joins_cached);
  SES_print_qelerr(errlog, 1,
                   "\n\t\t\t\tCached     Cached\n\t\t\t\t Hits    Statements\n\t\t\t       "
                   "---------------------\n");
  // Runs to entry_count and not to used_count, because unused slots have a head record too. The
  // statistics lines stop at used_count.
  for (int32_t i = 0; i < cache->entry_count; i++) {
    DB_DescribeCacheSlot &slot = cache->slots[i];
    if (i < cache->used_count)
      SES_print_qelerr(errlog, 1, "\n\tTable Reg [%d]   \t   %d         %d\n", slot.reg_id,
                       slot.hits, slot.selects);
    S_clear_slot(&slot);
    // S_clear_slot keeps the head record for reuse, so it has to be freed here.
    free(slot.head);
    slot.head = nullptr;
  }
  free(cache->slots);
  // With slots null, a later purge or second free returns at once and a scan reports
  // SE_INVALID_POINTER, until db_describe_cache_init runs again.
  cache->slots = nullptr;
  cache->used_count = 0;
  SES_print_qelerr(errlog, 1, "\n");
  SES_print_qelerr(errlog, 1, "    SELECT's DBMS Described: [%d][%d]\n\n",
                   cache->dbms_described_wraps, cache->dbms_described);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The connection open starts the describe cache through its slot, and the
// close releases it through another.
int S_start_describe_cache(DB_ConnectionRecord *conn, int32_t) {
  return db_describe_cache_init(&conn->describe_cache);
}
int S_release_describe_cache(DB_ConnectionRecord *conn, int32_t) {
  db_describe_cache_free(&conn->describe_cache, db_conn_log(conn));
  return 0;
}
// Both services are registered while this constant is initialized, which makes them available
// without a call from elsewhere. The sum serves to hold both calls in one initializer, and its
// value is not read here.
[[maybe_unused]] const int kServicesFilled =
    db_connection_set_service(DB_CONNECTION_OPEN_DESCRIBE_CACHE, S_start_describe_cache) +
    db_connection_set_service(DB_CONNECTION_RELEASE_DESCRIBE_CACHE, S_release_describe_cache);

}  // namespace
