// The select-list pieces of the version filters: the columns of one branch
// qualified by its alias, the piece writer the filters append with, and the
// pieces that limit a branch to the ids of a log file or of a keyset.
// The spatial, id-list and XPath pieces of a stream's query:
// search_clause.cpp.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "db_access.h"
#include "db_layers.h"
#include "db_logfile.h"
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

int S_is_column_name(DB_ConnectionRecord *conn, const SE_WCHAR *text) {
  if (!text || !text[0]) return 0;
  if (SES_wstrcasecmp(text, u"null") == 0) return 0;
  return DB_check_identifier(conn, text) == 0 ? 1 : 0;
}

namespace {

bool S_entry_lists(const DB_StateSelectTable *entry, const SE_WCHAR *column) {
  for (int j = 0; j < entry->ncolumns; j++)
    if (SES_wstrcasecmp(entry->columns[j], column) == 0) return true;
  return false;
}

}  // namespace

int S_add_column_list(DB_ConnectionRecord *conn, const DB_StateSelectTable *entry,
                      const char *alias, int union_rowid, const SE_LogFile *column_log,
                      DB_SQLstring *text) {
  S_Pieces out{text};
  bool base = alias[0] == 'b' && alias[1] == 0;
  for (int j = 0; j < entry->ncolumns; j++) {
    const SE_WCHAR *column = entry->columns[j];
    if (j > 0) out.add(",");
    if (base && SES_wstrcasecmp(column, u"QEL_STATE_ID") == 0) {
      out.add("0 ");  // base rows belong to state 0
    } else if (S_is_column_name(conn, column)) {
      out.add(alias).add(".");
    }
    out.addW(column);
  }
  if (union_rowid) {
    out.add(",").add(alias).add(".rowid union_rowid");
    if (!S_entry_lists(entry, u"QEL_STATE_ID")) {
      if (base)
        out.add(",0 QEL_STATE_ID");
      else if (alias[0] == 'a' && alias[1] == 0)
        out.add(",a.QEL_STATE_ID");
    }
  }
  out.add(" ");
  if (column_log && std::strncmp(column_log->marker, "LoG", 4) == 0 &&
      (column_log->flags & SE_LOG_COLUMN_LOG) && !S_entry_lists(entry, column_log->column_name)) {
    if (!S_is_column_name(conn, column_log->column_name)) return SE_INVALID_PARAM_VALUE;
    out.add(",").add(alias).add(".").addW(column_log->column_name).add(" ");
  }
  return out.eol().status;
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
  // A shared data table holds many logs; the log's data id is a number of
  // the log record, written in place.
  bool own_table = (log->flags & SE_LOG_OWN_TABLE) && log->pool_table_id <= 0;
  if (!own_table)
    out.add(" WHERE ").addW(table).add(".logfile_data_id = ").num(log->data_id).add(" ").eol();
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
