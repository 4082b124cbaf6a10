// BLOB split statements of a query stream: a select list with LONG RAW
// columns keeps fetching in arrays. The main statement delivers each value
// inline up to one piece (60000 bytes) and carries, behind the host's
// columns, the key of each LONG RAW column's row; a value the piece cut
// is read again whole by the column's own statement when the host asks
// for its segments. A plain table's key is the row's ROWID:
//   SELECT col  FROM owner.table WHERE  table.rowid = :rowid0
// A versioned table, read through its state-select clause, has no ROWID
// there: its key is the row-id column and the state id of the row version
// the clause chose, and the statement reads that version alone (a base
// row is state 0; an edited row's base version must not answer for it):
//   SELECT col  FROM owner.table WHERE  owner.table.id = :rowid0 AND
//   :state_id0 = 0 UNION ALL SELECT col  FROM owner.A<reg> WHERE
//   owner.A<reg>.id = :rowid0 AND owner.A<reg>.QEL_STATE_ID = :state_id0
// Also the expansion of an asterisk into column names, which the split
// needs where a bare "*" cannot stand beside the keys.
//
// Invariants:
//   1. The keys follow the host's columns (and an ST_GEOMETRY layer's
//      shape positions) in record order: one position
//      (key_position, typed as ROWID text by the attribute layout) for a
//      plain table, two for a versioned one (rowid_column_position, an
//      integer, and state_id_position, a VARNUM); blob_stmt_index counts
//      them. Record k reads host column select_position.
//   2. A record's statement is prepared on first use and bound per row;
//      its buffer holds the value of array row executed_row only, and
//      every converted row forgets it (executed_row -1).
//   3. A versioned table's clause shows only the columns its selection
//      entry lists: the statement builder adds the keys to that list while
//      it writes the clause. Tables are those FROM writes: an ANSI
//      join's sides, else the construct's. Queries that are not split read
//      their LONG RAW values whole, one row a fetch (query_attr.cpp).
// The segment entry points are query_segments.cpp; the key positions'
// layout is the instance subsystem's attribute-array set-up.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_string.h"
#include "query_internal.h"

namespace {

using Text = std::u16string;

constexpr uint16_t kLongRaw = 24;
constexpr uint16_t kRaw = 23;
constexpr int32_t kRowIdBytes = 38;  // the key as the layout defines it: ROWID text
constexpr int kNeedData = OCI_NEED_DATA;

struct S_Table {
  Text written;  // as the construct writes it, without alias
  Text alias;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR name[DB_TABLE_NAME_UNITS];
  // The selection's entry when the table is read through its state-select
  // clause, else null.
  const DB_StateSelectTable *version = nullptr;
  Text qualified() const { return owner[0] ? Text(owner) + u"." + Text(name) : Text(name); }
  // How a column reference names the table: its alias, else its name (a
  // ROWID is named through the table alone, as the server reads it); a
  // versioned table's rows stand under the clause's alias.
  Text qualifier() const {
    if (version) return Text(version->alias_text ? version->alias_text : u"");
    return alias.empty() ? Text(name) : alias;
  }
};

// The selection's entry of construct table i, when the query reads that
// table through its state-select clause.
const DB_StateSelectTable *S_version_entry(const DB_StreamRecord *s, int32_t i) {
  const DB_StateSelect *sel = s->state_select;
  if (!s->query.versioned || !sel || sel->filter_type == 0 || !sel->tables || i >= sel->table_count)
    return nullptr;
  const DB_StateSelectTable *e = &sel->tables[i];
  return e->registration_id != 0 ? e : nullptr;
}

// Whether a versioned table's rows can be keyed: its entry names its
// row-id column and an alias to name the keys by (the statement builder's
// clause shows both keys).
bool S_keys_versioned_rows(const DB_StateSelectTable *e) {
  return e->rowid_column && e->rowid_column[0] && e->alias_text && e->alias_text[0];
}

S_Table S_parse_entry(DB_ConnectionRecord *conn, const SE_WCHAR *user, const SE_WCHAR *entry) {
  S_Table t{};
  Text e(entry);
  size_t blank = e.find(u' ');
  t.written = e.substr(0, blank);
  size_t start = blank == Text::npos ? Text::npos : e.find_first_not_of(u' ', blank);
  if (start != Text::npos) t.alias = e.substr(start);
  SE_WCHAR database[DB_OWNER_NAME_UNITS];
  db_parse_table_name(conn, t.written.c_str(), user, database, t.owner, t.name);
  return t;
}

// Column names of a table (describe), each through the quoting path.
int S_table_columns(DB_ConnectionRecord *conn, const Text &table, std::vector<Text> *columns) {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int rc = DB_table_describe(conn, table.c_str(), nullptr, &count, &defs);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; i < count && rc == SE_SUCCESS; i++) {
    SE_WCHAR quoted[DB_COLUMN_NAME_UNITS + 3];
    rc = db_quote_identifier(defs[i].name, quoted, sizeof quoted / sizeof quoted[0]);
    if (rc == SE_SUCCESS) columns->push_back(quoted);
  }
  free(defs);
  return rc;
}

// Whether the stream's query may be split: tables through the statement
// builder (versioned ones with their keys in the clause), a layer whose
// shapes are feature-table rows, ST_GEOMETRY or SDO_GEOMETRY values (a
// topology's shapes come through a join of their own), and no layer's
// feature table named as a table of its own.
bool S_may_split(const DB_StreamRecord *s, const std::vector<S_Table> &tables) {
  const SE_QueryInfo *qi = s->query_info;
  if (!qi || tables.empty()) return false;
  for (const S_Table &t : tables)
    if (t.version && !S_keys_versioned_rows(t.version)) return false;
  // Two tables of one name without aliases: a key could not name its own.
  for (size_t i = 0; i < tables.size(); i++)
    for (size_t j = i + 1; j < tables.size(); j++)
      if (tables[i].qualifier() == tables[j].qualifier()) return false;
  const SE_LayerRecord *l = s->layer;
  if (l &&
      !(l->eflags & (DB_FEATURE_TABLE_STORAGE | DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)))
    return false;
  if (!l || !(l->eflags & DB_FEATURE_TABLE_STORAGE)) return true;
  SE_WCHAR feature[DB_QUALIFIED_NAME_UNITS];
  db_get_feature_table_name(l, feature, 0);
  for (const S_Table &t : tables)
    if (SES_wstrcasecmp(t.name, feature) == 0) return false;
  return true;
}

// The tables whose rows the statement reads: an ANSI join's sides in the
// order its FROM clause writes them (each under the alias its item
// gives; literal items are no tables), else the construct's.
std::vector<S_Table> S_query_tables(DB_StreamRecord *s, const SE_WCHAR *user) {
  std::vector<S_Table> tables;
  const SE_QueryInfo *qi = s->query_info;
  if (qi && qi->num_joins > 0 && qi->joins) {
    for (int32_t i = 0; i < qi->num_joins; i++)
      for (const SE_QueryTableItem *item : {qi->joins[i].join_left, qi->joins[i].join_right}) {
        if (!item || item->kind == SE_QUERY_ITEM_LITERAL) continue;
        Text entry(item->text ? item->text : u"");
        if (item->alias[0]) entry += u" " + Text(item->alias);
        tables.push_back(S_parse_entry(s->connection, user, entry.c_str()));
        tables.back().version = S_version_entry(s, int32_t(tables.size()) - 1);
      }
    return tables;
  }
  for (int32_t i = 0; i < s->query.num_tables; i++) {
    tables.push_back(S_parse_entry(s->connection, user, s->query.tables[i]));
    tables.back().version = S_version_entry(s, i);
  }
  return tables;
}

// The described main statement's positions: the host's columns, then the
// shape positions a spatial-type layer appends (an ST_GEOMETRY layer's
// row-id column and points; an SDO_GEOMETRY layer's shape the filters
// judge and its annotation and CAD columns), then where the split's keys
// go. The feature columns of a plan-2 join, an auto-log id column and an
// SDO_GEOMETRY layer's row-id column come behind the keys.
struct S_Positions {
  int16_t host = 0;
  int32_t keys = 0;
};

S_Positions S_positions(const DB_StreamRecord *s, int16_t described) {
  const SE_LayerRecord *l = s->layer;
  int32_t behind = s->autolog_column_added ? 1 : 0;
  if (s->query.plan == DB_PLAN_FEATURES && l && (l->eflags & DB_FEATURE_TABLE_STORAGE))
    behind += (l->eflags & DB_LAYER_ANNOTATION) ? 6 : 5;
  const bool sdo = l && (l->eflags & DB_STORAGE_SDO_GEOMETRY);
  if (sdo && s->feature_id_column_added) behind++;
  S_Positions p;
  p.keys = described - behind;
  int32_t shapes = 0;
  if (l && (l->eflags & DB_STORAGE_ST_GEOMETRY))
    shapes = db_st_shape_positions_added(s);
  else if (sdo)
    shapes =
        (s->one_shape_position_added ? 1 : 0) + std::max<int32_t>(s->anno_cad_columns_added, 0);
  p.host = int16_t(p.keys - shapes);
  return p;
}

// The table of a LONG RAW column: the table the host's select-list text
// names, the only table of the query, or the first table (FROM order)
// with a column of that name. -1 when none has it.
int S_column_table(DB_StreamRecord *s, const std::vector<S_Table> &tables, const SE_WCHAR *text,
                   const SE_WCHAR *column, const SE_WCHAR *user, int32_t *index) {
  *index = -1;
  if (tables.size() == 1) {
    *index = 0;
    return SE_SUCCESS;
  }
  if (text) {
    SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS],
        name[DB_COLUMN_NAME_UNITS];
    if (db_parse_column_name(s->connection, text, user, database, owner, table, name) == 0 &&
        table[0])
      for (size_t i = 0; i < tables.size() && *index < 0; i++)
        if (SES_wstrcasecmp(tables[i].alias.c_str(), table) == 0 ||
            (SES_wstrcasecmp(tables[i].name, table) == 0 &&
             SES_wstrcasecmp(tables[i].owner, owner) == 0))
          *index = int32_t(i);
    if (*index >= 0) return SE_SUCCESS;
  }
  for (size_t i = 0; i < tables.size(); i++) {
    std::vector<Text> columns;
    int rc = S_table_columns(s->connection, tables[i].qualified(), &columns);
    if (rc != SE_SUCCESS) return rc;
    SE_WCHAR quoted[DB_COLUMN_NAME_UNITS + 3];
    if (db_quote_identifier(column, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS)
      continue;
    for (const Text &c : columns)
      if (SES_wstrcasecmp(c.c_str(), quoted) == 0) {
        *index = int32_t(i);
        return SE_SUCCESS;
      }
  }
  return SE_SUCCESS;
}

// The host's select-list text of described column p, when the texts name
// the columns one for one (no asterisk among them).
const SE_WCHAR *S_select_text(const DB_StreamRecord *s, int16_t host, int32_t p) {
  const SE_QueryInfo *qi = s->query_info;
  if (qi->num_columns != host) return nullptr;
  for (int32_t i = 0; i < qi->num_columns; i++)
    if (SES_wstrchr(qi->columns[i], u'*')) return nullptr;
  return qi->columns[p];
}

// The statement of a versioned table's record: the base row when the key
// names state 0, else the adds row of that state.
int S_versioned_statement(const Text &column, const S_Table &t, Text *sql, Text *rowid) {
  SE_WCHAR quoted[DB_COLUMN_NAME_UNITS + 3], adds[DB_QUALIFIED_NAME_UNITS];
  int rc = db_quote_identifier(t.version->rowid_column, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  *rowid = quoted;
  db_make_adds_table_name(t.version->registration_id, t.owner[0] ? t.owner : nullptr, adds);
  const Text base = t.qualified(), added(adds);
  *sql = u"SELECT " + column + u"  FROM " + base + u" WHERE  " + base + u"." + *rowid +
         u" = :rowid0 AND :state_id0 = 0 UNION ALL SELECT " + column + u"  FROM " + added +
         u" WHERE  " + added + u"." + *rowid + u" = :rowid0 AND " + added +
         u".QEL_STATE_ID = :state_id0";
  return SE_SUCCESS;
}

// Fills record e for LONG RAW column p, read from table t; its keys take
// the positions from *next on.
int S_fill_record(DB_BlobStatement *e, const DB_COLUMN_PARAMS &c, int32_t p, int32_t *next,
                  const S_Table &t) {
  SE_WCHAR quoted[DB_COLUMN_NAME_UNITS + 3];
  int rc = db_quote_identifier(c.name, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  e->select_position = p;
  e->key_position = e->rowid_column_position = e->state_id_position = -1;
  e->executed_row = -1;
  e->nullable = c.nullable ? 1 : 0;
  Text sql, keycol;
  if (t.version) {
    Text rowid;
    if ((rc = S_versioned_statement(quoted, t, &sql, &rowid)) != SE_SUCCESS) return rc;
    keycol = t.qualifier() + u"." + rowid;
    e->rowid_column_position = (*next)++;
    e->state_id_position = (*next)++;
  } else {
    sql = u"SELECT " + Text(quoted) + u"  FROM " + t.qualified() + u" WHERE  " + Text(t.name) +
          u".rowid = :rowid0";
    keycol = t.qualifier() + u".rowid";
    e->key_position = (*next)++;
  }
  if (keycol.size() >= sizeof e->key_column / sizeof e->key_column[0])
    return SE_INVALID_PARAM_VALUE;
  if (!(e->statement_text = SES_wstrdup(sql.c_str()))) return SE_OUT_OF_MEMORY;
  memcpy(e->key_column, keycol.c_str(), (keycol.size() + 1) * sizeof(SE_WCHAR));
  return SE_SUCCESS;
}

void S_release_records(DB_StreamRecord *s) {
  for (int32_t i = 0; s->blob_stmts && i < s->blob_stmt_count; i++) {
    DB_BlobStatement &e = s->blob_stmts[i];
    if (e.sda_in_use) db_sda_free(&e.sda);
    free(e.statement_text);
    free(e.piece_buffer);
    free(e.return_codes);
  }
  free(s->blob_stmts);
  s->blob_stmts = nullptr;
  s->blob_stmt_count = s->blob_stmt_capacity = 0;
}

// Whether column of table t is LONG RAW, as the table itself describes it.
bool S_table_column_is_long_raw(DB_ConnectionRecord *conn, const S_Table &t,
                                const SE_WCHAR *column) {
  SE_WCHAR quoted[DB_COLUMN_NAME_UNITS + 3];
  if (db_quote_identifier(column, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS)
    return false;
  Text sql = u"SELECT " + Text(quoted) + u" FROM " + t.qualified();
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  DB_COLUMN_PARAMS c{};
  bool long_raw = db_sda_prepare_stmt(&sda, sql.c_str()) == SE_SUCCESS &&
                  db_sda_describe_params(&sda, &c, 1) == 0 && c.data_type == kLongRaw;
  db_sda_free(&sda);
  return long_raw;
}

// The described LONG RAW columns among the host's columns: their
// positions and descriptions (the statement is described position by
// position up to its last). A versioned query's RAW columns come too:
// through a state-select clause, whose union keeps no column type, a
// LONG RAW column is described as RAW (S_split asks its table).
int S_long_raw_columns(DB_StreamRecord *s, S_Positions *at, std::vector<int32_t> *positions,
                       std::vector<DB_COLUMN_PARAMS> *params) {
  std::vector<DB_COLUMN_PARAMS> described;
  for (int i = 1; i <= INT16_MAX; i++) {
    DB_COLUMN_PARAMS c{};
    int rc = db_sda_describe_params(&s->main_sda, &c, i);
    if (rc != 0 && i == 1) return SE_DB_IO_ERROR;
    if (rc != 0) break;
    described.push_back(c);
  }
  *at = S_positions(s, int16_t(described.size()));
  for (int16_t i = 0; i < at->host; i++) {
    uint16_t type = described[size_t(i)].data_type;
    if (type != kLongRaw && !(type == kRaw && s->query.versioned)) continue;
    positions->push_back(i);
    params->push_back(described[size_t(i)]);
  }
  return SE_SUCCESS;
}

int S_split(DB_StreamRecord *s) {
  DB_ConnectionRecord *conn = s->connection;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2] = {0};
  int rc = DB_instance_get_real_user(conn, user);
  if (rc != SE_SUCCESS) return rc;
  std::vector<S_Table> tables = S_query_tables(s, user);
  if (!S_may_split(s, tables)) return SE_SUCCESS;
  S_Positions at;
  std::vector<int32_t> positions;
  std::vector<DB_COLUMN_PARAMS> params;
  if ((rc = S_long_raw_columns(s, &at, &positions, &params)) != SE_SUCCESS || positions.empty())
    return rc;
  std::vector<int32_t> owners(positions.size());
  for (size_t k = 0; k < positions.size(); k++) {
    rc = S_column_table(s, tables, S_select_text(s, at.host, positions[k]), params[k].name, user,
                        &owners[k]);
    if (rc != SE_SUCCESS) return rc;
    // A raw select list names its values as it likes (an alias, an
    // expression): the described name must be the table's LONG RAW column.
    if (owners[k] >= 0 && s->query_info->raw_columns && params[k].data_type == kLongRaw &&
        !S_table_column_is_long_raw(conn, tables[size_t(owners[k])], params[k].name))
      owners[k] = -1;
    if (owners[k] >= 0 && params[k].data_type == kRaw) {
      // A RAW column of a versioned query: LONG RAW when its versioned
      // table says so, else no column of the split.
      const S_Table &t = tables[size_t(owners[k])];
      if (!t.version || !S_table_column_is_long_raw(conn, t, params[k].name)) owners[k] = -2;
    }
    if (owners[k] == -1) return SE_SUCCESS;  // an expression: read whole
  }
  for (size_t k = positions.size(); k-- > 0;)
    if (owners[k] < 0) {
      positions.erase(positions.begin() + long(k));
      params.erase(params.begin() + long(k));
      owners.erase(owners.begin() + long(k));
    }
  if (positions.empty()) return SE_SUCCESS;
  auto *records =
      static_cast<DB_BlobStatement *>(calloc(positions.size(), sizeof(DB_BlobStatement)));
  if (!records) return SE_OUT_OF_MEMORY;
  s->blob_stmts = records;
  s->blob_stmt_count = s->blob_stmt_capacity = int32_t(positions.size());
  int32_t next = at.keys;
  for (size_t k = 0; k < positions.size(); k++)
    if ((rc = S_fill_record(&records[k], params[k], positions[k], &next,
                            tables[size_t(owners[k])])) != SE_SUCCESS) {
      S_release_records(s);
      return rc;
    }
  s->blob_split = 1;
  s->blob_statements_open = 1;
  s->blob_fetch_pending = 0;
  s->blob_stmt_index = next - at.keys;  // the positions the keys add
  return SE_SUCCESS;
}

// The record's buffer holds at least want bytes.
int S_reserve(DB_BlobStatement *e, int32_t want) {
  if (e->piece_capacity >= want) return SE_SUCCESS;
  void *grown = realloc(e->piece_buffer, size_t(want));
  if (!grown) return SE_OUT_OF_MEMORY;
  e->piece_buffer = grown;
  e->piece_capacity = want;
  return SE_SUCCESS;
}

// The statement of record e prepared, its column defined dynamically (the
// value arrives in pieces). -51 with the Oracle error in the stream.
int S_prepare_record(DB_StreamRecord *s, DB_BlobStatement *e) {
  if (e->sda_in_use) return SE_SUCCESS;
  db_sda_init(s->connection, &e->sda);
  e->sda.ndfn_cols = 1;
  e->sda.nbind_cols = e->state_id_position >= 0 ? 2 : 1;
  e->sda_in_use = 1;
  int rc = S_reserve(e, DB_STREAM_BLOB_PIECE_BYTES);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_sda_prepare_stmt(&e->sda, e->statement_text)) == SE_SUCCESS &&
      (rc = db_sda_alloc_define_handles(&e->sda)) == SE_SUCCESS)
    rc = db_sda_define_by_pos(&e->sda, 1, e->piece_buffer, 0, SQLT_LBI, nullptr, nullptr, nullptr);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(s->connection), 0, "S_init_blob_statement OCI Define Error (%d).\n",
                   rc);
  s->extended_error.status = SE_DB_IO_ERROR;
  db_stream_err(s, db_sda_oci_error(&e->sda));
  db_sda_free(&e->sda);
  e->sda_in_use = 0;
  return SE_DB_IO_ERROR;
}

int S_read_failed(DB_StreamRecord *s, DB_BlobStatement *e, int rc, const char *format) {
  SES_print_qelerr(db_conn_log(s->connection), 0, format, rc);
  s->extended_error.status = SE_DB_IO_ERROR;
  db_stream_err(s, db_sda_oci_error(&e->sda));
  db_sda_free(&e->sda);
  e->sda_in_use = 0;
  e->executed_row = -1;
  return SE_DB_IO_ERROR;
}

// Binds the keys of array row `row` to record e: the ROWID text, or a
// versioned table's row id and state id as the main statement fetched them.
int S_bind_keys(DB_StreamRecord *s, DB_BlobStatement *e, int32_t row) {
  bool versioned = e->state_id_position >= 0;
  int32_t p = versioned ? e->rowid_column_position : e->key_position;
  void *key = db_attr_array_value(s, p, row);
  if (!key) return SE_INVALID_POINTER;
  int rc = db_sda_bind_by_name(
      &e->sda, ":rowid0", key, versioned ? s->define_sizes[p] : kRowIdBytes,
      versioned ? uint16_t(s->define_types[p]) : uint16_t(SQLT_STR), nullptr, nullptr);
  if (rc != 0) return S_read_failed(s, e, rc, "S_init_blob_statement OCI Bind Error (%d).\n");
  if (!versioned) return SE_SUCCESS;
  int32_t q = e->state_id_position;
  void *state = db_attr_array_value(s, q, row);
  if (!state) return SE_INVALID_POINTER;
  rc = db_sda_bind_by_name(&e->sda, ":state_id0", state, s->define_sizes[q],
                           uint16_t(s->define_types[q]), nullptr, nullptr);
  if (rc != 0)
    return S_read_failed(s, e, rc, "S_init_blob_statement OCI Bind (state_id64) Error (%d).\n");
  return SE_SUCCESS;
}

// Runs record e for array row `row` (its key bound) and reads the value
// whole, piece by piece, into the record's buffer.
int S_read_value(DB_StreamRecord *s, DB_BlobStatement *e, int32_t row) {
  int rc = S_prepare_record(s, e);
  if (rc == SE_SUCCESS) rc = S_bind_keys(s, e, row);
  if (rc != SE_SUCCESS) return rc;
  e->executed_row = -1;
  e->value_length = 0;
  if ((rc = db_sda_execute_nrows(&e->sda, 0)) != SE_SUCCESS)
    return S_read_failed(s, e, rc, "S_init_blob_statement OCI Execute Error (%d).\n");
  rc = db_sda_fetch(&e->sda, 1);
  while (rc == kNeedData) {
    int32_t position = 0;
    ub1 piece = 0;
    if (db_sda_get_define_piece(&e->sda, &position, &piece) != OCI_SUCCESS || position != 1) break;
    if ((rc = S_reserve(e, e->value_length + DB_STREAM_BLOB_PIECE_BYTES)) != SE_SUCCESS) return rc;
    ub4 length = DB_STREAM_BLOB_PIECE_BYTES;
    sb2 indicator = 0;
    char *at = static_cast<char *>(e->piece_buffer) + e->value_length;
    if (db_sda_set_piecewise_info(&e->sda, at, length, &indicator, &length, nullptr) != OCI_SUCCESS)
      break;
    rc = db_sda_fetch(&e->sda, 1);
    e->fetch_status = rc;
    if (rc == 0 || rc == kNeedData) e->value_length += int32_t(length);
  }
  // The row is gone since the main statement read it: its value is no more.
  if (rc != 0) return S_read_failed(s, e, rc, "db_array_fetch_attrs OCI Fetch blob Error (%d)\n");
  e->executed_row = row;
  return SE_SUCCESS;
}

}  // namespace

int db_stream_split_blob_columns(DB_StreamRecord *stream) try {
  db_stream_unsplit_blob_columns(stream);
  return S_split(stream);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_stream_unsplit_blob_columns(DB_StreamRecord *stream) try {
  if (!stream->blob_split) return;
  S_release_records(stream);
  stream->blob_split = 0;
  stream->blob_statements_open = 0;
  stream->blob_fetch_pending = 0;
  stream->blob_stmt_index = -1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_free_blob_cursors(DB_StreamRecord *stream) try {
  for (int32_t i = 0; stream->blob_stmts && i < stream->blob_stmt_count; i++) {
    DB_BlobStatement &e = stream->blob_stmts[i];
    if (e.sda_in_use) db_sda_free(&e.sda);
    e.sda_in_use = 0;
    e.executed_row = -1;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

std::vector<std::u16string> db_blob_key_columns(const DB_StreamRecord *stream) {
  std::vector<std::u16string> keys;
  for (int32_t i = 0; stream->blob_split && stream->blob_stmts && i < stream->blob_stmt_count;
       i++) {
    const DB_BlobStatement &e = stream->blob_stmts[i];
    keys.emplace_back(e.key_column);
    // A versioned table's state id stands under the alias of its row id.
    if (e.state_id_position >= 0)
      keys.push_back(keys.back().substr(0, keys.back().find(u'.')) + u".QEL_STATE_ID");
  }
  return keys;
}

DB_BlobStatement *db_blob_statement_of(DB_StreamRecord *stream, int32_t column) {
  for (int32_t i = 0; stream->blob_split && stream->blob_stmts && i < stream->blob_stmt_count; i++)
    if (stream->blob_stmts[i].select_position == column) return &stream->blob_stmts[i];
  return nullptr;
}

int db_blob_split_segment(DB_StreamRecord *stream, DB_BlobStatement *e, int32_t column,
                          int32_t size, int32_t *returned, void *buffer, bool rerun) try {
  *returned = 0;
  int32_t row = stream->fetch.current_row;
  int16_t indicator = stream->fetch.row_indicators[column];
  int32_t &delivered = stream->fetch.delivered_bytes[column];
  const char *value = nullptr;
  int32_t length = 0;
  if (indicator == -1) return SE_SUCCESS;
  if (indicator == 0) {  // delivered whole by the main statement
    value = static_cast<const char *>(db_attr_array_value(stream, column, row));
    length = stream->fetch.row_lengths[column];
  } else {
    if (rerun) {
      e->executed_row = -1;
      delivered = 0;
    }
    if (e->executed_row != row) {
      int rc = S_read_value(stream, e, row);
      if (rc != SE_SUCCESS) return rc;
    }
    value = static_cast<const char *>(e->piece_buffer);
    length = e->value_length;
  }
  int32_t n = length - delivered < size ? length - delivered : size;
  if (n <= 0 || !value) return SE_SUCCESS;
  memcpy(buffer, value + delivered, size_t(n));
  delivered += n;
  *returned = n;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_expand_asterisk(DB_ConnectionRecord *conn, const SE_WCHAR *user, const SE_WCHAR *text,
                       int32_t num_tables, SE_WCHAR *const *tables,
                       std::vector<std::u16string> *names) try {
  names->clear();
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS],
      column[DB_COLUMN_NAME_UNITS];
  int rc = db_parse_column_name(conn, text, user, database, owner, table, column);
  if (rc != SE_SUCCESS) return rc;
  for (int32_t i = 0; i < num_tables; i++) {
    S_Table t = S_parse_entry(conn, user, tables[i]);
    // "table.*": only the table the text names (by its name or alias).
    if (table[0] && SES_wstrcasecmp(t.alias.c_str(), table) != 0 &&
        !(SES_wstrcasecmp(t.name, table) == 0 && SES_wstrcasecmp(t.owner, owner) == 0))
      continue;
    std::vector<Text> columns;
    if ((rc = S_table_columns(conn, t.qualified(), &columns)) != SE_SUCCESS) return rc;
    for (const Text &c : columns) names->push_back(t.qualifier() + u"." + c);
    if (table[0]) break;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
