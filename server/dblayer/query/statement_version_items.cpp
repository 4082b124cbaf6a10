// The FROM item of a versioned table: its state-select clause under the
// selection entry's alias, written by the version layer from the stream's
// selection with what the stream puts into it for the call and takes out
// again afterwards: the lineage texts with the version binds, the stream's
// log file, the BLOB split's key columns and the reserved annotation and
// CAD columns the select list reads; and a spatial search's window in the
// branches of the layer's table.
// Not here: the clause itself (the version layer, db_versioning.h).
#include <cstdlib>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_versioning.h"
#include "qel_printf.h"
#include "qel_string.h"
#include "query_internal.h"
#include "statement_internal.h"

namespace dbstatement {

namespace {

// A lineage text with the version binds, put into the selection for the
// FROM item of one versioned table; the selection's own text comes back
// when the item is written.
struct S_LineageSwap {
  DB_StateSelect *sel;
  const SE_WCHAR *source = nullptr, *difference = nullptr;
  SE_WCHAR *made_source = nullptr, *made_difference = nullptr;
  explicit S_LineageSwap(DB_StateSelect *s)
      : sel(s), source(s->source_lineage_text), difference(s->difference_lineage_text) {}
  ~S_LineageSwap() {
    sel->source_lineage_text = source;
    sel->difference_lineage_text = difference;
    free(made_source);
    free(made_difference);
  }
  int install(DB_ConnectionRecord *conn) {
    SE_StateRecord state{};
    state.state_id = sel->source_state_id;
    state.lineage_name = sel->source_lineage_name;
    int rc = DB_state_lineage_string(conn, &state, nullptr, nullptr, &made_source, 1, 0, 4);
    if (rc != 0) return rc;
    sel->source_lineage_text = made_source;
    sel->lineage_text_count += 2;
    if (difference) {
      state.state_id = sel->difference_state_id;
      state.lineage_name = sel->difference_lineage_name;
      if ((rc = DB_state_lineage_string(conn, &state, nullptr, nullptr, &made_difference, 1, 1,
                                        5)) != 0)
        return rc;
      sel->difference_lineage_text = made_difference;
      sel->lineage_text_count += 2;
    }
    return 0;
  }
};

// The selection's log file for the clause: the stream's, for the call.
struct S_LogFileSwap {
  DB_StateSelect *sel;
  const SE_LogFile *kept;
  S_LogFileSwap(DB_StateSelect *s, const DB_StreamRecord *stream) : sel(s), kept(s->log_file) {
    if (stream && stream->query.log_file_set) sel->log_file = &stream->query.log_file;
  }
  ~S_LogFileSwap() { sel->log_file = kept; }
};

// The FROM item text; with a stream its log file and keyset limit the
// rows of the entry they belong to, and a spatial record puts the stream's
// search into the branches.
int S_version_from_item(DB_ConnectionRecord *conn, DB_StreamRecord *stream, DB_StateSelect *sel,
                        const SE_WCHAR *table, const SE_WCHAR *user, int32_t index,
                        int with_lineage, SE_WCHAR **clause,
                        DB_SpatialTableRecord *spatial = nullptr) {
  if (!conn || !sel || !table || !clause) return SE_INVALID_POINTER;
  *clause = nullptr;
  S_LineageSwap swap(sel);
  S_LogFileSwap log_swap(sel, stream);
  if (sel->filter_type != DB_FILTER_RETURNS_NO_ROWS) {
    if (with_lineage) {
      int rc = swap.install(conn);
      if (rc != 0) return rc;
    }
    if (sel->filter_type == DB_FILTER_STANDARD) {
      sel->filter_type = DB_FILTER_STANDARD_SL_JOIN;
      sel->lineage_text_count += 2;
    }
  }
  return db_make_state_select_clause(conn, stream, sel, spatial, table, user, index, 0, clause, 0,
                                     nullptr);
}

// The keys by which BLOB statements read a versioned table's LONG RAW
// columns (its row-id column and QEL_STATE_ID), and the reserved annotation
// and CAD columns the select list adds for the layer's table, shown by its
// clause for the call when the entry does not list them; the entry's own
// list comes back.
// A QEL_STATE_ID shown only as a key is no column of the host's: while the
// clause is written, the stream's described select counts it as present,
// so the selection adds no described column for it (the select list would
// then define one position more than the statement returns).
struct S_KeyColumnsSwap {
  DB_StateSelectTable *entry;
  const SE_WCHAR *const *columns;
  int16_t count;
  std::vector<const SE_WCHAR *> shown;
  DB_DescribeListRecord *marked = nullptr;
  S_KeyColumnsSwap(DB_StreamRecord *s, DB_StateSelectTable *e, bool layer_table)
      : entry(e), columns(e->columns), count(e->ncolumns) {
    bool keys = S_keys_read(s, e);
    bool reserved = layer_table && s->anno_cad_columns_added > 0;
    if (!keys && !reserved) return;
    shown.assign(columns, columns + (columns ? count : 0));
    if (reserved) S_show_reserved(s);
    entry->columns = shown.data();
    entry->ncolumns = int16_t(shown.size());
    if (!keys) return;
    for (const SE_WCHAR *key : {e->rowid_column, static_cast<const SE_WCHAR *>(u"QEL_STATE_ID")}) {
      bool listed = false;
      for (const SE_WCHAR *c : shown) listed = listed || (c && S_same(c, key));
      if (listed) continue;
      shown.push_back(key);
      if (key != e->rowid_column && s->describe_entry &&
          !(s->describe_entry->flags & DB_DESC_STATE_ID)) {
        marked = s->describe_entry;
        marked->flags |= DB_DESC_STATE_ID;
      }
    }
    entry->columns = shown.data();
    entry->ncolumns = int16_t(shown.size());
  }
  ~S_KeyColumnsSwap() {
    entry->columns = columns;
    entry->ncolumns = count;
    if (marked) marked->flags &= ~DB_DESC_STATE_ID;
  }
  // The reserved annotation and CAD columns the select list reads of the
  // layer's table (SE_ANNO_CAD_DATA unless the host listed it; then
  // SE_ANNO_TEXT, the second one added or the only one when the host listed
  // the first): the clause shows them under its alias too.
  void S_show_reserved(const DB_StreamRecord *s) {
    auto listed = [this](const SE_WCHAR *name) {
      for (const SE_WCHAR *c : shown)
        if (c && S_same(c, name)) return true;
      return false;
    };
    const SE_WCHAR *cad = u"SE_ANNO_CAD_DATA", *text = u"SE_ANNO_TEXT";
    bool cad_listed = listed(cad);
    if (!cad_listed) shown.push_back(cad);
    if (!listed(text) && (s->anno_cad_columns_added > 1 || cad_listed)) shown.push_back(text);
  }
  // Whether a BLOB statement of the split reads by the entry's keys: its
  // key column stands under the entry's alias.
  static bool S_keys_read(const DB_StreamRecord *s, const DB_StateSelectTable *e) {
    if (!e->rowid_column || !e->alias_text) return false;
    const Text prefix = Text(e->alias_text) + u".";
    for (const Text &key : db_blob_key_columns(s))
      if (key.starts_with(prefix) && key.ends_with(u".QEL_STATE_ID")) return true;
    return false;
  }
};

}  // namespace

// The FROM item of a versioned table: its state-select clause under the
// entry's alias.
int S_versioned_item(S_Build &b, const Text &table, const SE_WCHAR *owner, const SE_WCHAR *name,
                     int32_t index, Text &out) {
  const bool layer_table = S_is_layer_table(b, owner, name);
  S_KeyColumnsSwap keys(b.s, &b.sel->tables[index], layer_table);
  // A search of an ST_GEOMETRY layer tests its window in each branch of
  // the layer's table.
  DB_SpatialTableRecord spatial{};
  const bool window = b.search && layer_table && db_search_window_in_version(b.s);
  if (window) {
    const SE_LayerRecord *l = b.s->layer;
    spatial.layer_id = l->layer_id;
    SES_wsnprintf(spatial.table_name, DB_QUALIFIED_NAME_UNITS, "%U.%U", l->owner, l->table_name);
    SES_wsnprintf(spatial.spatial_column, DB_COLUMN_NAME_UNITS, "%U", l->spatial_column);
    spatial.query_plan = b.s->query.plan;
  }
  SE_WCHAR *clause = nullptr;
  int rc = S_version_from_item(b.conn, b.s, b.sel, table.c_str(), b.user, index,
                               b.s->query.num_tables == 1 || layer_table, &clause,
                               window ? &spatial : nullptr);
  if (rc == 0 && clause) out += u" " + Text(clause) + u",";
  free(clause);
  // The clause limits the stream's log rows by its bound data id.
  int32_t lf_data_id = 0;
  if (db_state_select_take_lf_data_id(b.conn, &lf_data_id) && rc == 0)
    b.s->query.lf_data_id = lf_data_id;
  return rc;
}

}  // namespace dbstatement

using dbstatement::S_version_from_item;

extern "C" int db_make_version_from_item(DB_ConnectionRecord *conn, DB_StateSelect *sel,
                                         const SE_WCHAR *table, const SE_WCHAR *user, int32_t index,
                                         int with_lineage, SE_WCHAR **clause) try {
  return S_version_from_item(conn, nullptr, sel, table, user, index, with_lineage, clause);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
