// The state-select clause: the one writer of the parenthesised query that
// stands for a versioned table as of one state, with its sizing twin and
// the set-operator test, and the filters that show one state (standard,
// types 2 and 3; insert, types 4 and 5). Column lists: select_columns.cpp.
//
// A base row is visible when no state of the lineage deleted it (a deletes
// row with QEL_STATE_ID 0 and DELETED_AT in the lineage); an adds row when a
// state of the lineage added it and no state of the lineage deleted that
// row version (QEL_DELETES_ROW_ID, QEL_STATE_ID).
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_versioning.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

int S_prepare_args(DB_ConnectionRecord *conn, const DB_StateSelect *select,
                   const SE_WCHAR *table_name, const SE_WCHAR *default_owner, int table_index,
                   FilterArgs *args) {
  if (!select->tables || table_index < 0 || !table_name) return SE_INVALID_POINTER;
  args->conn = conn;
  args->select = select;
  args->entry = &select->tables[table_index];
  args->table_name = table_name;
  SE_WCHAR database[DB_OWNER_NAME_UNITS];
  db_parse_table_name(conn, table_name, default_owner, database, args->owner, args->table);
  if (!args->table[0]) return SE_INVALID_PARAM_VALUE;
  db_make_adds_table_name(args->entry->registration_id, args->owner, args->adds);
  db_make_deletes_table_name(args->entry->registration_id, args->owner, args->deletes);
  db_make_deletes_table_name(args->entry->registration_id, nullptr, args->deletes_plain);
  if (!args->adds[0] || !args->deletes[0] || !args->entry->rowid_column)
    return SE_INVALID_PARAM_VALUE;
  if (db_quote_identifier(args->entry->rowid_column, args->rowid,
                          sizeof args->rowid / sizeof args->rowid[0]) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  return SE_SUCCESS;
}

namespace {

constexpr int kSizeProbe = 4096;
constexpr int kBaseStateExtra = 828;

// The lineage's source binds are used only when the lineage text names both.
bool S_has_source_binds(const SE_WCHAR *lineage) {
  return SES_wstrstr(lineage, u":source_state_id") && SES_wstrstr(lineage, u":source_lineage_name");
}

// The log-file and keyset pieces of a branch, each written when the
// selection's log file or the stream's keyset belongs to the entry.
void S_limit_from(const FilterArgs &f, S_Pieces &out) {
  if (f.log && out.status == 0)
    out.status = S_add_logfile_query_expression(f.conn, f.log, out.text);
  if (f.keyset && out.status == 0)
    out.status = S_add_keyset_query_expression(f.conn, f.keyset, f.keyset_table, out.text);
}

void S_limit_where(const FilterArgs &f, S_Pieces &out, const char *alias) {
  if (f.log && out.status == 0)
    out.status = S_add_logfile_where_element(f.conn, f.log, f.rowid, alias, out.text);
  if (f.keyset && out.status == 0)
    out.status = S_add_keyset_where_element(f.conn, f.keyset, alias, out.text);
}

// Inside a deletes subquery: only the deletes of the logged ids.
void S_limit_deletes(const FilterArgs &f, S_Pieces &out) {
  if (f.log) out.add("LF.qel_row_id = qel_deletes_row_id AND ").eol();
}

// The hint of the deletes subqueries: with a spatial search of the
// points-only plans, the deletes table's two indexes.
std::u16string S_deletes_hint(const FilterArgs &f) {
  const DB_SpatialTableRecord *sp = f.spatial;
  if (!sp || S_stream_storage(f.stream) == DB_STORAGE_SDO_GEOMETRY ||
      (sp->query_plan != DB_PLAN_POINTS_SEARCH && sp->query_plan != DB_PLAN_POINTS_SEARCH_ATTR))
    return u"/*+ HASH_AJ */";
  SE_WCHAR index[DB_QUALIFIED_NAME_UNITS], key[DB_QUALIFIED_NAME_UNITS];
  db_make_deletes_index_name(f.entry->registration_id, nullptr, index, key);
  std::u16string d(f.deletes);
  if (f.archiving) return u"/*+ HASH_AJ INDEX(" + d + u" " + index + u") */";
  return u"/*+ HASH_AJ INDEX(" + d + u" " + index + u") INDEX(" + d + u" " + key + u") */";
}

// Select part of a standard branch: the columns, with a spatial search
// its hint before them and the candidate columns after them.
int S_standard_select(const FilterArgs &f, DB_SQLstring *buf, const char *alias) {
  S_Pieces out{buf};
  out.add("SELECT ");
  if (f.spatial && out.status == 0)
    out.status = S_add_spatial_hint(f.stream, "/*+ LEADING */", buf);
  if (out.status == 0)
    out.status = S_add_column_list(f.conn, f.stream, f.entry, f.table_name, alias,
                                   f.archiving ? 1 : 0, f.column_log, buf);
  if (f.spatial && out.status == 0)
    out.status = S_add_spatial_column_list(f.stream, f.spatial->query_plan, buf);
  return out.status;
}

// From part: the search candidates, the XPath documents, the id list, the
// log's and the keyset's ids, then the branch's table. The adds rows of a
// lineage join, of an id list and of a spatial-type search (whose version
// condition names SL) are tied to the lineage table.
int S_standard_from(const FilterArgs &f, DB_SQLstring *buf, bool sl_join, int branch) {
  const char *alias = branch == 0 ? "b" : "a";
  S_Pieces out{buf};
  out.add(" FROM ");
  if (f.spatial && out.status == 0) out.status = S_add_spatial_table_expression(f.stream, buf);
  bool written = false;
  if (out.status == 0) out.status = S_add_xpath_from_element(f, &written, buf);
  if (f.id_list && out.status == 0)
    out.status = S_add_multiset_logfile_query_expression(f.conn, buf);
  S_limit_from(f, out);
  out.addW(branch == 0 ? f.table_name : f.adds).add(" ").add(alias).eol();
  bool spatial_type = f.spatial && (S_stream_storage(f.stream) &
                                    (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY));
  if (branch == 1 && (sl_join || f.id_list || spatial_type))
    out.add(",").addW(f.conn->schema_owner).add(".state_lineages SL");
  return out.status;
}

// The search's conditions at the head of the where part; *done when the
// spatial-type search wrote the branch's whole version condition.
int S_standard_search_where(const FilterArgs &f, DB_SQLstring *buf, int branch, bool *done) {
  const char *alias = branch == 0 ? "b" : "a";
  *done = false;
  if (!f.stream) return SE_SUCCESS;
  S_Pieces out{buf};
  bool written = false;
  out.status = S_add_xpath_where_element(f, alias, &written, buf);
  if (written) out.add(" AND ");
  if (!f.spatial || out.status) return out.status;
  out.status = S_add_spatial_where_element(f, branch, alias, buf);
  *done = (S_stream_storage(f.stream) & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) != 0;
  if (!*done) out.add(" AND ");
  return out.status;
}

// One branch of the standard filter: base (branch 0, alias b) or adds
// (branch 1, alias a).
int S_standard_branch(const FilterArgs &f, DB_SQLstring *buf, bool sl_join, int branch) {
  const char *alias = branch == 0 ? "b" : "a";
  const SE_WCHAR *lineage = f.select->source_lineage_text;
  S_Pieces out{buf};
  if ((out.status = S_standard_select(f, buf, alias)) != 0) return out.status;
  if ((out.status = S_standard_from(f, buf, sl_join, branch)) != 0) return out.status;
  out.add(" WHERE ");
  bool done = false;
  if (out.status == 0) out.status = S_standard_search_where(f, buf, branch, &done);
  if (done || out.status) return out.status;
  if (f.id_list) out.status = S_add_multiset_where_element(alias, f.rowid, buf);
  S_limit_where(f, out, alias);
  // Base rows by row id, adds rows by row version, as they are deleted.
  S_add_deletes_anti_join(out, S_deletes_hint(f).c_str(), f.deletes, alias, f.rowid, branch != 0);
  S_limit_deletes(f, out);
  if (f.id_list) out.add(" lf.ID = QEL_DELETES_ROW_ID AND ").eol();
  out.add("DELETED_AT").add(" IN (").addW(lineage).add(") ").eol();
  if (branch == 0) return out.add("AND QEL_STATE_ID = 0)").eol().status;
  out.add("AND QEL_STATE_ID > 0)").eol();
  if (!sl_join && !f.id_list)
    return out.add(" AND ")
        .add(alias)
        .add(".QEL_STATE_ID IN (")
        .addW(lineage)
        .add(") ")
        .eol()
        .status;
  out.add(" AND ").add(alias).eol();
  if (S_has_source_binds(lineage))
    return out
        .add(
            ".QEL_STATE_ID = SL.lineage_id AND SL.lineage_name = :source_lineage_name AND "
            "SL.lineage_id <= :source_state_id ")
        .eol()
        .status;
  out.add(".QEL_STATE_ID = SL.lineage_id AND SL.lineage_name = ")
      .num(f.select->source_lineage_name);
  return out.add(" AND SL.lineage_id <= ").num(f.select->source_state_id).eol().status;
}

// Types 2 (adds rows by IN (lineage)) and 3 (adds rows joined with the
// lineage table). An open selection leaves the closing parenthesis to a
// caller without a stream (the archiving clause: also to a stream over a
// spatial-type layer).
int S_make_standard_version_filter(const FilterArgs &f, DB_SQLstring *buf, bool sl_join,
                                   bool with_stream) {
  S_Pieces out{buf};
  out.add("(");
  if (out.status) return out.status;
  if ((out.status = S_standard_branch(f, buf, sl_join, 0)) != 0) return out.status;
  out.add(" UNION ALL ");
  if (out.status) return out.status;
  if ((out.status = S_standard_branch(f, buf, sl_join, 1)) != 0) return out.status;
  bool left_open = f.select->open && !with_stream;
  if (f.archiving && f.select->open && with_stream)
    left_open =
        (S_stream_storage(f.stream) & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) != 0;
  if (!left_open) out.add(") ").eol();
  return out.addW(f.entry->alias_text).status;
}

// The adds branch shared by both insert filters up to the lineage test.
int S_insert_adds_branch(const FilterArgs &f, DB_SQLstring *buf, bool sl_join) {
  const SE_WCHAR *lineage = f.select->source_lineage_text;
  S_Pieces out{buf};
  out.add("UNION ALL ").eol().add("SELECT ");
  if (out.status) return out.status;
  out.status =
      S_add_column_list(f.conn, f.stream, f.entry, f.table_name, "a", 0, f.column_log, buf);
  out.add(" FROM ").eol();
  S_limit_from(f, out);
  out.add(" ").addW(f.adds);
  if (sl_join)
    out.add(" a,").addW(f.conn->schema_owner).add(".state_lineages SL ").eol();
  else
    out.add(" a ").eol();
  out.add(" WHERE ").eol();
  S_limit_where(f, out, "a");
  out.add(" ");
  S_add_deletes_anti_join(out, u"/*+ HASH_AJ */", f.deletes, "a", f.rowid, true);
  S_limit_deletes(f, out);
  out.add("DELETED_AT IN (").addW(lineage).add("))").add(" AND ").eol();
  if (!sl_join) return out.add("a.QEL_STATE_ID IN (").addW(lineage).add(") ").eol().status;
  out.add("a.QEL_STATE_ID = SL.lineage_id AND SL.lineage_name = ")
      .num(f.select->source_lineage_name);
  return out.add(" AND SL.lineage_id <= ").num(f.select->source_state_id).add(" ").eol().status;
}

// Types 4 and 5: base rows by an outer join with the lineage's deletes.
// The deletes of the base branch are a FROM item of their own beside the
// log's ids, so they cannot name LF; the outer join to the limited base
// rows keeps only the deletes of logged ids anyway.
int S_make_insert_filter(const FilterArgs &f, DB_SQLstring *buf, bool sl_join) {
  const SE_WCHAR *lineage = f.select->source_lineage_text;
  S_Pieces out{buf};
  if (!sl_join && f.select->log_file)
    out.add("(SELECT /*+ USE_HASH (LF) USE_NL(b)*/ ");
  else
    out.add("(SELECT /*+  */ ");
  if (out.status) return out.status;
  out.status =
      S_add_column_list(f.conn, f.stream, f.entry, f.table_name, "b", 0, f.column_log, buf);
  out.add(" /* ")
      .add(sl_join ? "Korvex NORMAL_FILTER_INSERT_SL_JOIN" : "Korvex NORMAL_FILTER_INSERT")
      .add(" */ ")
      .eol();
  out.add("FROM ");
  S_limit_from(f, out);
  if (sl_join) {
    out.add("(SELECT /*+ USE_HASH(")
        .addW(f.deletes_plain)
        .add(") */ QEL_DELETES_ROW_ID,QEL_STATE_ID")
        .eol();
    out.add(" FROM ").addW(f.deletes).eol();
    out.add(" WHERE DELETED_AT IN (").addW(lineage).add(")) d, ").eol();
  } else {
    out.add("(SELECT QEL_DELETES_ROW_ID,QEL_STATE_ID").eol();
    out.add(" FROM ").addW(f.deletes).eol().add(" WHERE ").eol();
    out.add("DELETED_AT IN (").addW(lineage).add(")) d, ").eol();
  }
  out.addW(f.table_name).add(" b ").eol().add(sl_join ? "WHERE " : " WHERE ").eol();
  S_limit_where(f, out, "b");
  out.add(" b.").addW(f.rowid).add(" = d.QEL_DELETES_ROW_ID(+) AND ").eol();
  out.add("d.QEL_STATE_ID IS NULL ").eol();
  if (out.status) return out.status;
  if ((out.status = S_insert_adds_branch(f, buf, sl_join)) != 0) return out.status;
  return out.add(") ").addW(f.entry->alias_text).eol().status;
}

// The filters this module and its neighbours write, by type.
int S_dispatch(const FilterArgs &f, DB_SQLstring *buf, int type, bool with_stream) {
  switch (type) {
    case DB_FILTER_STANDARD:
      return S_make_standard_version_filter(f, buf, false, with_stream);
    case DB_FILTER_STANDARD_SL_JOIN:
      return S_make_standard_version_filter(f, buf, true, with_stream);
    case DB_FILTER_INSERT:
      return S_make_insert_filter(f, buf, false);
    case DB_FILTER_INSERT_SL_JOIN:
      return S_make_insert_filter(f, buf, true);
    default:
      return S_make_two_state_filter(f, buf, type);
  }
}

// A stream whose described select asks the entry for QEL_STATE_ID gets
// that column described once, after the requested and earlier added ones:
// a 64-bit integer fetched as VARNUM. A described select without room to
// grow is left as it is.
void S_check_for_qel_state_id(DB_StreamRecord *stream, const DB_StateSelect *select,
                              int table_index) {
  DB_DescribeListRecord *d = stream->describe_entry;
  if (!d || (d->flags & DB_DESC_STATE_ID) || !select->tables || table_index < 0) return;
  const DB_StateSelectTable *entry = &select->tables[table_index];
  bool asked = false;
  for (int i = 0; entry->columns && i < entry->ncolumns && !asked; i++)
    asked = entry->columns[i] && SES_wstrcasecmp(entry->columns[i], u"QEL_STATE_ID") == 0;
  if (!asked) return;
  SES_print_qelerr(db_conn_log(stream->connection), 1,
                   "S_check_for_qel_state_id: DB_SELECT_STATE_ID_FLAG not set in "
                   "properties.flags\n");
  // The column goes at (requested columns + extra columns); the arrays
  // keep every column their readers count (defined + extra ones) and grow
  // to hold the new one.
  const int32_t at = d->column_count + d->added_columns;
  const int32_t held = d->def_count + d->added_columns;
  const int32_t count = (at >= held ? at : held) + 1;
  auto *defs = static_cast<SE_COLUMN_DEFW *>(
      std::realloc(d->column_defs, sizeof(SE_COLUMN_DEFW) * static_cast<size_t>(count)));
  if (defs) d->column_defs = defs;
  auto *sizes = static_cast<int32_t *>(
      std::realloc(d->define_sizes, sizeof(int32_t) * static_cast<size_t>(count)));
  if (sizes) d->define_sizes = sizes;
  auto *types = static_cast<int32_t *>(
      std::realloc(d->define_types, sizeof(int32_t) * static_cast<size_t>(count)));
  if (types) d->define_types = types;
  if (!defs || !sizes || !types) return;
  for (int32_t i = held; i < count; i++) {
    defs[i] = SE_COLUMN_DEFW{};
    sizes[i] = types[i] = 0;
  }
  defs[at] = SE_COLUMN_DEFW{};
  SES_wstrcpy(defs[at].name, u"qel_state_id");
  defs[at].qel_type = DB_COLTYPE_INT64;
  defs[at].size = 24;
  defs[at].nullable = 0;
  defs[at].row_id_type = DB_ROWID_NONE;
  sizes[at] = 24;
  types[at] = SQLT_VNU;
  d->added_columns++;
  d->flags |= DB_DESC_STATE_ID;
}

// A spatial table record comes with the stream whose search it serves
// and is read by the standard filters only.
bool S_spatial_refused(const DB_StreamRecord *stream, const DB_SpatialTableRecord *spatial,
                       int type) {
  if (!spatial) return false;
  return !stream || !stream->layer ||
         (type != DB_FILTER_STANDARD && type != DB_FILTER_STANDARD_SL_JOIN);
}

// The log file and keyset that belong to the entry: the selection's log
// file of the entry's registration, the stream's keyset of the entry's
// position (which needs the connection's keyset table, -442 without).
int S_take_limits(DB_ConnectionRecord *conn, const DB_StreamRecord *stream,
                  const DB_StateSelect *select, int table_index, FilterArgs *args) {
  const SE_LogFile *log = select->log_file;
  if (log && log->registration_id == args->entry->registration_id) args->log = log;
  if (!stream || !stream->query.keyset || stream->query.keyset_table_position != table_index)
    return SE_SUCCESS;
  if (!conn->keyset_table_name || !conn->keyset_table_name[0]) return SE_NO_KEYSET_TABLE;
  args->keyset = static_cast<const SE_KeysetRecord *>(stream->query.keyset);
  args->keyset_table = conn->keyset_table_name;
  return SE_SUCCESS;
}

int S_build(DB_ConnectionRecord *conn, DB_StreamRecord *stream, DB_StateSelect *select,
            DB_SpatialTableRecord *spatial, const SE_WCHAR *table_name,
            const SE_WCHAR *default_owner, int table_index, int update_selector, DB_SQLstring *buf,
            bool archiving) {
  int type = select->filter_type;
  if (type < DB_FILTER_STANDARD || type > DB_FILTER_RETURNS_NO_ROWS) return SE_INVALID_PARAM_VALUE;
  if (S_spatial_refused(stream, spatial, type)) return SE_INVALID_PARAM_VALUE;
  if (type <= DB_FILTER_INSERT_SL_JOIN && !select->source_lineage_text) return SE_INVALID_POINTER;
  FilterArgs args{};
  int rc = S_prepare_args(conn, select, table_name, default_owner, table_index, &args);
  if (rc == SE_SUCCESS && stream) S_check_for_qel_state_id(stream, select, table_index);
  if (rc == SE_SUCCESS) rc = S_take_limits(conn, stream, select, table_index, &args);
  if (rc != SE_SUCCESS) return rc;
  args.stream = stream;
  args.spatial = spatial;
  args.id_list = stream && stream->update.id_list_flag;
  args.union_rowid = update_selector && type == DB_FILTER_DIFF_UPDATE;
  args.archiving = archiving;
  // A stream's column log adds its column to the rows of its own table.
  if (stream && stream->query.log_file_set &&
      stream->query.log_file.registration_id == args.entry->registration_id)
    args.column_log = &stream->query.log_file;
  return S_dispatch(args, buf, type, stream != nullptr);
}

// The clause into the caller's buffer, a fixed area of size characters at
// *text, or a growing text handed back through *text.
int S_make_clause(DB_ConnectionRecord *conn, DB_StreamRecord *stream, DB_StateSelect *select,
                  DB_SpatialTableRecord *spatial, const SE_WCHAR *table_name,
                  const SE_WCHAR *default_owner, int table_index, int size, SE_WCHAR **text,
                  int update_selector, DB_SQLstring *buffer, bool archiving) {
  DB_SQLstring local{};
  DB_SQLstring *buf = buffer;
  if (!buf) {
    buf = &local;
    local.pretty = SES_getenv("QELPRETTYSQL") ? 1 : 0;
    if (size > 0) {
      if (!*text) return SE_INVALID_POINTER;
      local.text = *text;
      local.capacity = static_cast<int64_t>(size) * 2;
      local.text[0] = 0;
    } else {
      local.growable = 1;
    }
  }
  int rc = S_build(conn, stream, select, spatial, table_name, default_owner, table_index,
                   update_selector, buf, archiving);
  if (size <= 0) *text = buf->text;
  return rc;
}

}  // namespace

extern "C" int db_make_state_select_clause(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                           DB_StateSelect *select, DB_SpatialTableRecord *spatial,
                                           const SE_WCHAR *table_name,
                                           const SE_WCHAR *default_owner, int table_index, int size,
                                           SE_WCHAR **text, int update_selector,
                                           DB_SQLstring *buffer) try {
  if (!conn || !select || !text) return SE_INVALID_POINTER;
  return S_make_clause(conn, stream, select, spatial, table_name, default_owner, table_index, size,
                       text, update_selector, buffer, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_state_select_take_lf_data_id(DB_ConnectionRecord *conn, int32_t *data_id) try {
  if (!conn || !data_id || !conn->lf_data_id_pending) return 0;
  *data_id = conn->lf_data_id;
  conn->lf_data_id_pending = 0;
  return 1;
} catch (...) {
  return db_entry_failed(__func__, 0);
}

extern "C" int db_make_archiving_state_select_clause(
    DB_ConnectionRecord *conn, DB_StreamRecord *stream, DB_StateSelect *select,
    DB_SpatialTableRecord *spatial, const SE_WCHAR *table_name, const SE_WCHAR *default_owner,
    int table_index, int size, SE_WCHAR **text, int, DB_SQLstring *buffer) try {
  if (!conn || !select || !text) return SE_INVALID_POINTER;
  // History tables are filled from the standard filter of one state only.
  if (select->filter_type != DB_FILTER_STANDARD) return SE_INVALID_PARAM_VALUE;
  return S_make_clause(conn, stream, select, spatial, table_name, default_owner, table_index, size,
                       text, 0, buffer, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sizeof_state_select_clause(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                             DB_StateSelect *select, DB_SpatialTableRecord *spatial,
                                             const SE_WCHAR *table_name,
                                             const SE_WCHAR *default_owner, int table_index) try {
  if (!conn || !select) return 1;
  static_assert(kSizeProbe > 0);
  SE_WCHAR *area = static_cast<SE_WCHAR *>(std::calloc(kSizeProbe, sizeof(SE_WCHAR)));
  if (!area) return 1;
  SE_WCHAR *pos = area;
  int rc = db_make_state_select_clause(conn, stream, select, spatial, table_name, default_owner,
                                       table_index, kSizeProbe, &pos, 0, nullptr);
  int64_t length = static_cast<int64_t>(SES_wstrlen(area));
  std::free(area);
  if (rc == SE_SQL_TEXT_TOO_LONG) {
    SE_WCHAR *grown = nullptr;
    db_make_state_select_clause(conn, stream, select, spatial, table_name, default_owner,
                                table_index, 0, &grown, 0, nullptr);
    length = grown ? static_cast<int64_t>(SES_wstrlen(grown)) : 0;
    std::free(grown);
  }
  int64_t need = length + 1 + (select->source_state_id == 0 ? kBaseStateExtra : 0);
  return static_cast<int>(need);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int32_t db_state_select_filter_type(const DB_StateSelect *selection) try {
  return selection ? selection->filter_type : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_state_select_has_set_operator(const DB_StateSelect *select,
                                                SE_ERRLOG errlog) try {
  if (!select) return 0;
  switch (select->filter_type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 13:
      return 1;
    case 6:
    case 7:
      return select->source_state_id != 0 ? 1 : 0;
    case 0:
    case 1:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 17:
      return 0;
    default:
      if (select->filter_type < 0) return 0;
      SES_print_qelerr(
          errlog, 0, "Unknown filter type %d encountered in db_state_select_has_set_operator().\n",
          select->filter_type);
      return 1;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 1;
}

namespace {

// The version values of a selection, by the text that asks for them.
struct S_VersionBind {
  const char *name;
  const SE_WCHAR *wide;
  const SE_WCHAR *DB_StateSelect::*text;
  int64_t DB_StateSelect::*value;
};

const S_VersionBind kVersionBinds[] = {
    {":source_state_id", u":source_state_id", &DB_StateSelect::source_lineage_text,
     &DB_StateSelect::source_state_id},
    {":source_lineage_name", u":source_lineage_name", &DB_StateSelect::source_lineage_text,
     &DB_StateSelect::source_lineage_name},
    {":diff_state_id", u":diff_state_id", &DB_StateSelect::difference_lineage_text,
     &DB_StateSelect::difference_state_id},
    {":diff_lineage_name", u":diff_lineage_name", &DB_StateSelect::difference_lineage_text,
     &DB_StateSelect::difference_lineage_name},
    {":source_common_ancestor", u":source_common_ancestor", &DB_StateSelect::source_sublineage_text,
     &DB_StateSelect::source_common_ancestor},
    {":diff_common_ancestor", u":diff_common_ancestor", &DB_StateSelect::difference_sublineage_text,
     &DB_StateSelect::difference_common_ancestor},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

extern "C" int db_state_select_bind_values(DB_SDA_DEF *sda, DB_StateSelect *select,
                                           int32_t *nbound) try {
  if (nbound) *nbound = 0;
  if (!sda || !select) return SE_INVALID_POINTER;
  for (const S_VersionBind *b = kVersionBinds; b->name; b++) {
    const SE_WCHAR *text = select->*(b->text);
    // a text written with its values in place asks for no bind
    if (!text || !SES_wstrstr(text, b->wide)) continue;
    int rc =
        db_sda_bind_by_name(sda, b->name, &(select->*(b->value)), 8, SQLT_INT, nullptr, nullptr);
    if (rc != 0) return SE_DB_IO_ERROR;
    if (nbound) (*nbound)++;
  }
  // The data id of the selection's log, which the clause limits the rows
  // to in a shared data table.
  if (!select->log_file || !sda->sql_text || !db_sql_names_bind(sda->sql_text, ":lf_data_id"))
    return SE_SUCCESS;
  auto *data_id = const_cast<int32_t *>(&select->log_file->data_id);
  if (db_sda_bind_by_name(sda, ":lf_data_id", data_id, 4, SQLT_INT, nullptr, nullptr) != 0)
    return SE_DB_IO_ERROR;
  if (nbound) (*nbound)++;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_state_select_one_table(DB_ConnectionRecord *conn, int64_t state_id, int bind,
                                         DB_StateSelectTable *table, DB_StateSelect *select,
                                         SE_WCHAR **lineage) try {
  if (!conn || !table || !select || !lineage) return SE_INVALID_POINTER;
  *lineage = nullptr;
  SE_StateRecord state{};
  int rc = DB_state_get_by_id(conn, state_id, 0, &state);
  if (rc != SE_SUCCESS) return rc;
  rc = DB_state_lineage_string(conn, &state, nullptr, nullptr, lineage, bind, 0, 6);
  free(state.lineage);
  if (rc != SE_SUCCESS) return rc;
  *select = DB_StateSelect{};
  select->filter_type = DB_FILTER_STANDARD;
  select->source_state_id = state.state_id;
  select->source_lineage_name = state.lineage_name;
  select->source_lineage_text = *lineage;
  select->tables = table;
  select->table_count = 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
