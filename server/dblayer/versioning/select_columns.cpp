// The select-list pieces of the version filters: the columns of one branch
// qualified by its alias (an ST_GEOMETRY shape, for a stream that reads it
// so, as the branch marker and the shape's st_ attribute columns), the
// piece writer the filters append with, and the pieces that limit a branch
// to the ids of a log file or of a keyset. The spatial, id-list and XPath
// pieces of a stream's query: search_clause.cpp.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_registry.h"
#include "db_xml.h"
#include "db_xml_records.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

S_Pieces &S_Pieces::add(const char *piece) {
  if (status == 0) status = db_SQLstring_concat(text, piece);
  return *this;
}

S_Pieces &S_Pieces::addW(const SE_WCHAR *piece) {
  if (status == 0) status = db_SQLstring_concatW(text, piece);
  return *this;
}

S_Pieces &S_Pieces::num(int64_t value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%" PRId64, value);
  return add(digits);
}

S_Pieces &S_Pieces::eol() {
  if (status == 0) status = db_SQLstring_eol(text);
  return *this;
}

S_Pieces &S_add_deletes_anti_join(S_Pieces &out, const SE_WCHAR *hint, const SE_WCHAR *deletes,
                                  const char *alias, const SE_WCHAR *rowid, bool by_state) {
  out.add("NOT EXISTS (SELECT ").addW(hint).add(" 1").eol();
  out.add(" FROM ").addW(deletes).add(" WHERE ").eol();
  out.add("QEL_DELETES_ROW_ID = ").add(alias).add(".").addW(rowid).add(" AND ");
  if (by_state) out.add("QEL_STATE_ID = ").add(alias).add(".QEL_STATE_ID AND ");
  return out.eol();
}

int S_is_column_name(DB_ConnectionRecord *conn, const SE_WCHAR *text) {
  if (!text || !text[0]) return 0;
  if (SES_wstrcasecmp(text, u"null") == 0) return 0;
  return DB_check_identifier(conn, text) == 0 ? 1 : 0;
}

namespace {

// Described selects whose list the branch cannot follow: a feature table
// joined in, a function item, more than one row id, repeated names.
constexpr int32_t kDescribedMask = DB_DESC_FEATURE_TABLE_JOINED | DB_DESC_FUNCTION_ITEM |
                                   DB_DESC_MANY_ROWIDS | DB_DESC_DUPLICATE_NAMES;

bool S_entry_lists(const DB_StateSelectTable *entry, const SE_WCHAR *column) {
  for (int j = 0; j < entry->ncolumns; j++)
    if (SES_wstrcasecmp(entry->columns[j], column) == 0) return true;
  return false;
}

bool S_empty(const SE_WCHAR *text) { return !text || !text[0]; }

// The entry column named like a described column; -1 when none is.
int S_entry_column(const DB_StateSelectTable *entry, const SE_WCHAR *name) {
  for (int j = 0; j < entry->ncolumns; j++)
    if (entry->columns[j] && SES_wstrcasecmp(entry->columns[j], name) == 0) return j;
  return -1;
}

// The order the columns of a branch are written in: the described
// positions' entry columns first (when the stream's described select
// applies), then the entry columns it does not name. Those stay because
// the statement around the clause may read them by name (the keys and
// reserved columns a stream adds for its BLOB reads).
std::vector<int> S_column_order(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                const DB_StateSelectTable *entry, const SE_WCHAR *table_name,
                                bool *described) {
  std::vector<int> order;
  std::vector<bool> used(static_cast<size_t>(entry->ncolumns > 0 ? entry->ncolumns : 0), false);
  *described = S_set_desc_cache_plist(stream) &&
               S_table_entry_has_spatial_col(conn, stream, entry, table_name);
  if (*described) {
    const DB_DescribeListRecord *d = stream->describe_entry;
    for (int32_t p = 0; d->column_defs && p < d->column_count; p++) {
      int j = S_entry_column(entry, d->column_defs[p].name);
      if (j < 0 || used[static_cast<size_t>(j)]) continue;
      used[static_cast<size_t>(j)] = true;
      order.push_back(j);
    }
  }
  for (int j = 0; j < entry->ncolumns; j++)
    if (!used[static_cast<size_t>(j)]) order.push_back(j);
  return order;
}

// Whether name (an owner left out: any owner) names owner.table.
bool S_names_table(DB_ConnectionRecord *conn, const SE_WCHAR *name, const SE_WCHAR *owner,
                   const SE_WCHAR *table) {
  SE_WCHAR database[DB_OWNER_NAME_UNITS], name_owner[DB_OWNER_NAME_UNITS],
      name_table[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, name, owner, database, name_owner, name_table);
  return SES_wstrcasecmp(name_owner, owner) == 0 && SES_wstrcasecmp(name_table, table) == 0;
}

// The column part of the described select's row-id column when it is a
// column of the entry's table; empty otherwise.
std::u16string S_described_rowid(DB_ConnectionRecord *conn, const DB_DescribeListRecord *d,
                                 const SE_WCHAR *table_name) {
  if (!(d->flags & DB_DESC_HAS_ROWID) || !d->rowid_column[0]) return {};
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS],
      column[DB_COLUMN_NAME_UNITS];
  db_parse_column_name(conn, d->rowid_column, conn->user_name, database, owner, table, column);
  if (!column[0] || !S_is_column_name(conn, column)) return {};
  if (table[0] && !S_names_table(conn, table_name, owner, table)) return {};
  return column;
}

// The columns a described select adds after the positions, each unless
// already written: its row-id column, and the state column ("0
// QEL_STATE_ID" in the base branch, a.QEL_STATE_ID in the adds branch).
void S_described_extras(DB_ConnectionRecord *conn, const DB_StreamRecord *stream,
                        const SE_WCHAR *table_name, const char *alias, bool rowid_written,
                        bool state_written, S_Pieces &out) {
  const DB_DescribeListRecord *d = stream->describe_entry;
  std::u16string rowid = S_described_rowid(conn, d, table_name);
  if (!rowid_written && !rowid.empty()) out.add(",").add(alias).add(".").addW(rowid.c_str());
  if ((d->flags & DB_DESC_STATE_ID) && !state_written) {
    if (alias[0] == 'b' && alias[1] == 0)
      out.add(",0 QEL_STATE_ID");
    else if (alias[0] == 'a' && alias[1] == 0)
      out.add(",a.QEL_STATE_ID");
  }
}

}  // namespace

int S_set_desc_cache_plist(const DB_StreamRecord *stream) {
  if (!stream || !stream->describe_entry) return 0;
  const SE_QueryInfo *qi = stream->query_info;
  if (!S_empty(stream->query.where) || !S_empty(stream->update.delete_condition)) return 0;
  if (qi && qi->sql_construct && !S_empty(qi->sql_construct->where)) return 0;
  if (qi && !S_empty(qi->aux_text)) return 0;
  if (stream->autolog_on) return 0;
  for (int32_t i = 0; qi && qi->joins && i < qi->num_joins; i++) {
    const SE_JoinExpression &join = qi->joins[i];
    if (join.join_type != 0 && join.join_type != 5 && !S_empty(join.join_condition)) return 0;
  }
  return (stream->describe_entry->flags & kDescribedMask) ? 0 : 1;
}

int S_table_entry_has_spatial_col(DB_ConnectionRecord *conn, const DB_StreamRecord *stream,
                                  const DB_StateSelectTable *entry, const SE_WCHAR *table_name) {
  if (!stream || !stream->layer || !table_name) return 0;
  if (db_equal_table_names(conn, table_name, stream->layer->owner, stream->layer->table_name))
    return 1;
  SE_Registration reg{};
  int rc =
      conn->host_block.host_registration_cb
          ? conn->host_block.host_registration_cb(conn->host_block.host_context, table_name, &reg)
          : DBS_registration_get_by_id(conn, entry->registration_id, &reg);
  return rc == SE_SUCCESS && (reg.object_flags & DB_REG_HAS_LAYER) ? 1 : 0;
}

namespace {

// One column of a branch: QEL_STATE_ID of a base row as the constant 0
// under its name, a plain column name qualified by the alias, any other
// text (an expression, "null") as it stands.
void S_write_column(DB_ConnectionRecord *conn, const char *alias, const SE_WCHAR *column,
                    S_Pieces &out) {
  bool base = alias[0] == 'b' && alias[1] == 0;
  if (base && SES_wstrcasecmp(column, u"QEL_STATE_ID") == 0)
    out.add("0 ");  // base rows belong to state 0
  else if (S_is_column_name(conn, column))
    out.add(alias).add(".");
  out.addW(column);
}

// What the positions of a branch wrote, for the columns that follow them.
struct S_Written {
  bool rowid = false;
  bool state = false;
  bool marker = false;  // the shape column became the branch marker
};

// The shape column an ST_GEOMETRY layer's stream reads as the branch
// marker and the shape's attribute columns (the statement builder decided
// so, and the entry's table is the layer's own); null otherwise.
const SE_WCHAR *S_st_marker_column(DB_ConnectionRecord *conn, const DB_StreamRecord *stream,
                                   const SE_WCHAR *table_name) {
  if (!stream || !stream->query.st_marker_form || !stream->layer || !table_name ||
      !(stream->layer->eflags & DB_STORAGE_ST_GEOMETRY) || !stream->layer->spatial_column[0])
    return nullptr;
  const SE_LayerRecord *l = stream->layer;
  return db_equal_table_names(conn, table_name, l->owner, l->table_name) ? l->spatial_column
                                                                         : nullptr;
}

// "1 st_<column>$" in the base branch, "2 st_<column>$" in any other: the
// fetch knows from it which table the row's shape is read again from.
void S_write_marker(const char *alias, const SE_WCHAR *column, S_Pieces &out) {
  bool base = alias[0] == 'b' && alias[1] == 0;
  out.add(base ? "1 st_" : "2 st_").addW(column).add("$");
}

// The entry's columns in the branch's order, noting the described row-id
// column and the state column; mark (or null) decides which columns are
// written as the constant 1 under their name, marker (or null) the shape
// column written as the branch marker.
template <typename Mark>
S_Written S_write_positions(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                            const DB_StateSelectTable *entry, const SE_WCHAR *table_name,
                            const char *alias, bool *described, Mark mark, const SE_WCHAR *marker,
                            S_Pieces &out) {
  S_Written written;
  std::vector<int> order = S_column_order(conn, stream, entry, table_name, described);
  std::u16string rowid =
      *described ? S_described_rowid(conn, stream->describe_entry, table_name) : u"";
  bool first = true;
  for (int j : order) {
    const SE_WCHAR *column = entry->columns[j];
    if (!first) out.add(",");
    first = false;
    if (marker && !written.marker && SES_wstrcasecmp(column, marker) == 0) {
      S_write_marker(alias, marker, out);
      written.marker = true;
    } else if (mark(column)) {
      out.add("1 ").addW(column);
    } else {
      S_write_column(conn, alias, column, out);
    }
    if (!rowid.empty() && SES_wstrcasecmp(column, rowid.c_str()) == 0) written.rowid = true;
    if (SES_wstrcasecmp(column, u"QEL_STATE_ID") == 0) written.state = true;
  }
  return written;
}

// Whether the registered columns of the entry's table, asked for through
// the host's column-list callback when the entry's column-list flag is set,
// hold a LONG RAW column (of a described select: one it lists), whose
// reads need each row's union_rowid. Nothing to ask without a callback;
// the callback's failure is returned.
int S_listed_long_raw(DB_ConnectionRecord *conn, const DB_StreamRecord *stream,
                      const DB_StateSelectTable *entry, const SE_WCHAR *table_name, bool described,
                      bool *long_raw) {
  *long_raw = false;
  const SE_WCHAR *table = table_name ? table_name : entry->table_name;
  if (!entry->column_list || !conn->host_block.host_column_defs_cb || !table) return 0;
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int rc = db_get_reg_cols_list(conn, table, &cols, &count);
  for (int16_t i = 0; rc == SE_SUCCESS && cols && i < count && !*long_raw; i++) {
    if (!(cols[i].object_flags & DB_REGCOL_LONG_RAW)) continue;
    const DB_DescribeListRecord *d = described ? stream->describe_entry : nullptr;
    bool listed = !d;
    for (int32_t p = 0; d && d->column_defs && p < d->column_count && !listed; p++)
      listed = SES_wstrcasecmp(d->column_defs[p].name, cols[i].column_name) == 0;
    *long_raw = listed;
  }
  db_free_reg_cols_list(conn, cols, count);
  return rc;
}

}  // namespace

namespace {

// The shape column a described select marked for the shape's attributes
// names at its shape position: the described definition's name for a "*"
// the describe expanded, else the item as the host wrote it; null when
// there is none or it is no plain column name.
const SE_WCHAR *S_described_shape_column(DB_ConnectionRecord *conn,
                                         const DB_DescribeListRecord *d) {
  const int32_t p = d->shape_position;
  if (p < 0 || p >= d->column_count) return nullptr;
  const SE_WCHAR *name = nullptr;
  if (d->flags & DB_DESC_STAR_EXPANDED)
    name = d->column_defs ? d->column_defs[p].name : nullptr;
  else
    name = d->column_names ? d->column_names[p] : nullptr;
  return name && S_is_column_name(conn, name) ? name : nullptr;
}

// Whether the stream reads its shapes from their attribute columns: its
// where clause does not name the shape column, and it is no archive
// difference, or one under a spatial filter.
bool S_shape_as_attributes(const DB_StreamRecord *stream) {
  return !stream->query.where_names_shape &&
         (!stream->archive.difference_query || stream->query.filter_count > 0);
}

// The shape's columns a described select marked with
// DB_DESC_SHAPE_ATTRIBUTES adds to a branch of an ST_GEOMETRY layer: the
// shape's attribute columns when the stream reads the shape from them
// (unless the branch marker wrote them already), else the shape's points
// alone when the inner select is to carry them. Other storages keep no
// such attributes: nothing is added there.
void S_described_shape_attributes(DB_ConnectionRecord *conn, const DB_StreamRecord *stream,
                                  const char *alias, bool first, bool attributes_written,
                                  S_Pieces &out) {
  const DB_DescribeListRecord *d = stream->describe_entry;
  if (!(d->flags & DB_DESC_SHAPE_ATTRIBUTES) || d->shape_position < 0) return;
  if (!stream->layer || !(stream->layer->eflags & DB_STORAGE_ST_GEOMETRY)) return;
  const SE_WCHAR *shape = S_described_shape_column(conn, d);
  if (!shape) return;
  if (!S_shape_as_attributes(stream)) {
    if (S_add_stpoints_attr_to_inner_sel(stream))
      out.add(",").add(alias).add(".").addW(shape).add(".points");
  } else if (!attributes_written && out.status == 0) {
    out.status = S_stgeom_add_aliased_attributes(stream, out.text, alias, shape, first ? 1 : 0);
  }
}

}  // namespace

int S_add_stpoints_attr_to_inner_sel(const DB_StreamRecord *stream) {
  // A stream builder's marks for a select whose outer statement reads the
  // points of a document column's stream: the inner select leaves them out.
  constexpr int32_t kOuterPoints = DB_DESC_SHAPE_ATTRIBUTES | DB_DESC_STAR_EXPANDED | 0x200;
  if (!stream || !stream->describe_entry || !stream->xml_handle) return 1;
  if ((stream->describe_entry->flags & kOuterPoints) != kOuterPoints) return 1;
  return (db_xml_current_column_flags(stream) & XFLAG_QEL_XML) ? 0 : 1;
}

int S_add_column_list(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                      const DB_StateSelectTable *entry, const SE_WCHAR *table_name,
                      const char *alias, int union_rowid, const SE_LogFile *column_log,
                      DB_SQLstring *text) {
  S_Pieces out{text};
  bool base = alias[0] == 'b' && alias[1] == 0;
  bool described = false;
  const SE_WCHAR *marker = S_st_marker_column(conn, stream, table_name);
  S_Written written = S_write_positions(
      conn, stream, entry, table_name, alias, &described, [](const SE_WCHAR *) { return false; },
      marker, out);
  bool long_raw = false;
  int rc = S_listed_long_raw(conn, stream, entry, table_name, described, &long_raw);
  if (rc != SE_SUCCESS) return rc;
  if (union_rowid || long_raw) {
    out.add(",").add(alias).add(".rowid union_rowid");
    if (!written.state) {
      if (base)
        out.add(",0 QEL_STATE_ID");
      else if (alias[0] == 'a' && alias[1] == 0)
        out.add(",a.QEL_STATE_ID");
    }
    written.state = true;
  }
  if (described) {
    S_described_extras(conn, stream, table_name, alias, written.rowid, written.state, out);
    S_described_shape_attributes(conn, stream, alias, entry->ncolumns <= 0, written.marker, out);
  }
  out.add(" ");
  if (column_log && std::strncmp(column_log->marker, "LoG", 4) == 0 &&
      (column_log->flags & SE_LOG_COLUMN_LOG) && !S_entry_lists(entry, column_log->column_name)) {
    if (!S_is_column_name(conn, column_log->column_name)) return SE_INVALID_PARAM_VALUE;
    out.add(",").add(alias).add(".").addW(column_log->column_name).add(" ");
  }
  if (written.marker && out.status == 0)
    out.status = S_stgeom_add_aliased_attributes(stream, text, alias, marker, 0);
  return out.eol().status;
}

int S_stgeom_add_aliased_attributes(const DB_StreamRecord *, DB_SQLstring *text, const char *alias,
                                    const SE_WCHAR *column, int first) {
  static const char *const kAttributes[] = {
      "points as st_points", "numpts as st_numpts", "entity as st_entity", "minx as st_minx",
      "miny as st_miny",     "maxx as st_maxx",     "maxy as st_maxy",     "minz as st_minz",
      "maxz as st_maxz",     "minm as st_minm",     "maxm as st_maxm",     "area as st_area$",
      "len as st_len$"};
  S_Pieces out{text};
  if (!first) out.add(",");
  for (const char *attribute : kAttributes) {
    if (attribute != kAttributes[0]) out.add(",");
    out.add(alias).add(".").addW(column).add(".").add(attribute);
  }
  return out.add(",").add(alias).add(".rowid as st_rowid").status;
}

int S_add_column_list_update_nochg(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                   const DB_StateSelectTable *entry, const SE_WCHAR *table_name,
                                   const char *alias, int mark, const SE_WCHAR *changed,
                                   DB_SQLstring *text) {
  const char one[2] = {alias[0], 0};
  S_Pieces out{text};
  bool described = false;
  auto constant = [&](const SE_WCHAR *column) {
    if (!mark) return false;
    return (changed && changed[0] && SES_wstrcasecmp(column, changed) == 0) ||
           SES_wstrcasecmp(column, u"SE_ANNO_CAD_DATA") == 0;
  };
  S_Written written =
      S_write_positions(conn, stream, entry, table_name, one, &described, constant, nullptr, out);
  if (described)
    S_described_extras(conn, stream, table_name, one, written.rowid, written.state, out);
  return out.add(" ").eol().status;
}

int S_verify_spatialtype(DB_ConnectionRecord *conn, const SE_WCHAR *table_name, int *found,
                         SE_WCHAR *spatial_column) {
  *found = 0;
  spatial_column[0] = 0;
  SE_Registration reg{};
  int rc =
      conn->host_block.host_registration_cb
          ? conn->host_block.host_registration_cb(conn->host_block.host_context, table_name, &reg)
          : DBS_registration_get_by_name(conn, table_name, &reg);
  // A table without a registration (or a schema without the registry)
  // has no layer.
  if (rc == SE_REGISTRATION_NOEXIST || rc == SE_TABLE_NOEXIST) return SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  if (!(reg.object_flags & DB_REG_HAS_LAYER)) return SE_SUCCESS;
  SE_LayerRecord *layer = nullptr;
  rc = db_layer_get_info_by_stored_name(conn, nullptr, reg.owner[0] ? reg.owner : conn->user_name,
                                        reg.table_name, nullptr, &layer);
  if (rc != SE_SUCCESS) return rc;
  if (layer && (layer->eflags & DB_STORAGE_SDO_GEOMETRY)) {
    *found = 1;
    SES_wstrcpy(spatial_column, layer->spatial_column);
  }
  return SE_SUCCESS;
}

int S_add_logfile_query_expression(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                   DB_SQLstring *text) {
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, log->name, conn->user_name, database, owner, name);
  SE_WCHAR table[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS + 3], hint[DB_LOG_NAME_UNITS];
  db_make_logfile_data_table_name(nullptr, log, owner, table);
  db_make_logdata_table_for_index_hint(conn, log, hint);
  S_Pieces out{text};
  out.add(" (SELECT /*+ USE_HASH (").addW(hint).add(") */ DISTINCT qel_row_id ").eol();
  out.add("FROM ").addW(table).add(" ").eol();
  // A shared data table holds many logs: the log's data id is bound, so
  // that the clauses of all logs share one statement text; the executor
  // takes the value from the connection.
  bool own_table = (log->flags & SE_LOG_OWN_TABLE) && log->pool_table_id <= 0;
  if (!own_table) {
    out.add(" WHERE ").addW(table).add(".logfile_data_id = :lf_data_id ").eol();
    conn->lf_data_id = log->data_id;
    conn->lf_data_id_pending = 1;
  }
  return out.add(") LF,").eol().status;
}

namespace {

// The column a log's ids are matched with: the registration's row-id
// column; a column log's own column; a layer log's column (the spatial
// column, holding feature ids) unless the layer keeps its shapes in the
// business row, whose ids are then row ids.
const SE_WCHAR *S_logfile_column(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                 const SE_WCHAR *rowid_column) {
  const SE_WCHAR *column =
      log->registration.rowid_column[0] ? log->registration.rowid_column : rowid_column;
  if (!(log->flags & (SE_LOG_COLUMN_LOG | SE_LOG_LAYER_LOG)) || !log->column_name[0]) return column;
  if (!(log->flags & SE_LOG_LAYER_LOG)) return log->column_name;
  SE_LayerRecord *layer = nullptr;
  if (DB_layer_get_info_by_table_name(conn, nullptr, log->table_name, log->column_name,
                                      conn->user_name, &layer) == 0 &&
      layer && (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)))
    return column;
  return log->column_name;
}

}  // namespace

int S_add_logfile_where_element(DB_ConnectionRecord *conn, const SE_LogFile *log,
                                const SE_WCHAR *rowid_column, const char *alias,
                                DB_SQLstring *text) {
  S_Pieces out{text};
  out.add(" LF.qel_row_id = ").add(alias).add(".").addW(S_logfile_column(conn, log, rowid_column));
  return out.add(" AND ").eol().status;
}

namespace {

// The column part of the keyset's key column; -66 when it does not parse.
int S_keyset_column(DB_ConnectionRecord *conn, const SE_KeysetRecord *keyset, SE_WCHAR *column) {
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  int rc = db_parse_column_name(conn, keyset->key_column, conn->user_name, database, owner, table,
                                column);
  if (rc != 0 || !column[0] || DB_check_identifier(conn, column) != 0)
    return SE_INVALID_PARAM_VALUE;
  return SE_SUCCESS;
}

}  // namespace

int S_add_keyset_query_expression(DB_ConnectionRecord *conn, const SE_KeysetRecord *keyset,
                                  const SE_WCHAR *keyset_table, DB_SQLstring *text) {
  SE_WCHAR column[DB_COLUMN_NAME_UNITS];
  int rc = S_keyset_column(conn, keyset, column);
  if (rc != SE_SUCCESS) return rc;
  S_Pieces out{text};
  // The keyset table keeps the values in LONG_VAL (its layout).
  out.add(" (SELECT DISTINCT LONG_VAL ").eol();
  out.add("FROM ").addW(keyset_table).add(" ").eol();
  out.add("WHERE keyset_id = :keyset_id").eol();
  return out.add(") KS,").eol().status;
}

int S_add_keyset_where_element(DB_ConnectionRecord *conn, const SE_KeysetRecord *keyset,
                               const char *alias, DB_SQLstring *text) {
  SE_WCHAR column[DB_COLUMN_NAME_UNITS];
  int rc = S_keyset_column(conn, keyset, column);
  if (rc != SE_SUCCESS) return rc;
  S_Pieces out{text};
  out.add(" KS.LONG_VAL = ").add(alias).add(".").addW(column).add(" AND ");
  return out.eol().status;
}
