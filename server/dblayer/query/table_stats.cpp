// Statistics of one column over the rows a query selects: minimum,
// average, maximum, standard deviation and row count from one aggregate
// statement, and the column's distinct values with their frequencies from
// one ordered statement counted in a single pass. The rows may be seen
// from a version (each versioned table read through its state-select
// clause) and restricted to a log file's ids. A column the listed tables
// lack is looked for in each listed layer's feature table, joined on the
// feature id.
//
// Invariants:
//   1. Each statement is checked by a describe-only execution before it
//      runs; nothing is fetched from a statement that failed its check.
//   2. The distinct values arrive ordered, so each is compared with the
//      last one kept only; the list's texts live in blocks of 50 slots.
//   3. The column reaches SQL only as a plain (possibly qualified) name;
//      the tables and where clause are the host's query and are written as
//      given.
//
// Not here: the layer's own statistics (layers/dblayer_stats.cpp).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_versioning.h"
#include "qel_column_stats.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "query_internal.h"

namespace {

using Text = std::u16string;

constexpr int32_t kNumberFlags = SE_STATS_MIN | SE_STATS_AVG | SE_STATS_MAX | SE_STATS_STDDEV;
constexpr int32_t kBlock = 50;
constexpr int32_t kBatchBytes = 20000;

// One request: what every statement of it is built from.
struct Request {
  DB_ConnectionRecord *conn;
  Text column;
  const SE_SQL_CONSTRUCTW *construct;
  DB_StateSelect *sel;              // null unless versioned
  const SE_LogFile *log;            // null unless this statement restricts to it
  const SE_LogFile *log_in_clause;  // a log of a versioned table, for its clause
  Text where;                       // the host's, with the version's aliases
  Text hint;                        // the log's index hint
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2];
  std::vector<SE_LayerRecord *> layers;  // per table; null for a plain table
  bool spatial_column = false;           // the column is a listed layer's shape
  // The data id a versioned table's clause limits its log's rows to,
  // bound as ":lf_data_id".
  mutable int32_t lf_data_id = 0;
};

const DB_StateSelectTable *S_entry(const Request &r, int32_t i) {
  if (!r.sel || i >= r.sel->table_count) return nullptr;
  const DB_StateSelectTable *e = &r.sel->tables[i];
  return e->registration_id != 0 ? e : nullptr;
}

Text S_trimmed(const SE_WCHAR *w) {
  Text a = w ? w : u"";
  size_t b = a.find_first_not_of(u" \t\n"), e = a.find_last_not_of(u" \t\n");
  return b == Text::npos ? Text() : a.substr(b, e - b + 1);
}

// The table's name without the alias that may follow it.
Text S_table_name(const SE_WCHAR *item) {
  Text t = item ? item : u"";
  return t.substr(0, t.find_first_of(u" \t"));
}

Text S_feature_table(const Request &r, const SE_LayerRecord *l) {
  SE_WCHAR ft[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_feature_table_name(r.conn, nullptr, l->layer_id, ft);
  Text t(ft);
  return t.find(u'.') == Text::npos ? Text(l->owner) + u"." + t : t;
}

// Table i names a looked-up layer's feature table ("<owner>.<spatial column>").
const SE_LayerRecord *S_feature_item(const Request &r, int32_t i) {
  for (const SE_LayerRecord *l : r.layers)
    if (l && db_equal_table_names(r.conn, r.construct->tables[i], l->owner, l->spatial_column))
      return l;
  return nullptr;
}

int S_version_clause(const Request &r, int32_t i, const SE_WCHAR *table, Text *out) {
  SE_WCHAR *clause = nullptr;
  // A log of a versioned table restricts its rows through the clause,
  // which reads it from the selection.
  const SE_LogFile *saved = r.sel->log_file;
  if (r.log_in_clause && !saved) r.sel->log_file = r.log_in_clause;
  int rc = db_make_version_from_item(r.conn, r.sel, table, r.user, i, 1, &clause);
  r.sel->log_file = saved;
  int32_t lf_data_id = 0;
  if (db_state_select_take_lf_data_id(r.conn, &lf_data_id)) r.lf_data_id = lf_data_id;
  if (rc == 0 && clause) *out += u" " + Text(clause) + u",";
  free(clause);
  return rc;
}

// The log's distinct ids as the FROM item LF_ (its data id written as a
// number).
Text S_log_item(const Request &r) {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {0}, name[DB_TABLE_NAME_UNITS] = {0};
  db_parse_table_name(r.conn, r.log->name, r.user, nullptr, owner, name);
  SE_WCHAR data[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS] = {0};
  db_make_logfile_data_table_name(nullptr, r.log, owner, data);
  Text t = db_wformat(" (SELECT DISTINCT qel_row_id FROM %U ", data);
  if (!(r.log->flags & SE_LOG_OWN_TABLE) || r.log->pool_table_id > 0)
    t += db_wformat(" WHERE %U.logfile_data_id = %d", data, r.log->data_id);
  return t + u") LF_, ";
}

Text S_log_condition(const Request &r) {
  const SE_LogFile *l = r.log;
  const SE_WCHAR *column = (l->flags & (SE_LOG_LAYER_LOG | SE_LOG_COLUMN_LOG))
                               ? l->column_name
                               : l->registration.rowid_column;
  return db_wformat(" LF_.qel_row_id = %U.%U", l->table_name, column);
}

// " from " and the FROM items; *cut is where the feature-table retry
// rewrites the text.
int S_from(const Request &r, Text *sql, size_t *cut) {
  *sql += u" from ";
  if (r.log) *sql += S_log_item(r);
  for (int32_t i = 0; i < r.construct->num_tables; i++) {
    const SE_WCHAR *item = r.construct->tables[i];
    const DB_StateSelectTable *e = S_entry(r, i);
    const SE_LayerRecord *fl = S_feature_item(r, i);
    if (e) {
      if (int rc = S_version_clause(r, i, item, sql)) return rc;
    } else if (fl) {
      *sql += u" " + S_feature_table(r, fl) + u" " + Text(fl->spatial_column) + u",";
    } else {
      *sql += u" " + Text(item) + u",";
    }
  }
  sql->pop_back();
  *cut = sql->size();
  return 0;
}

Text S_tail(const Request &r, bool order_by, bool joined) {
  Text t;
  if (!r.where.empty()) t += (joined ? u" and (" : u" where (") + r.where + u")";
  if (r.log) t += (joined || !r.where.empty() ? u" and " : u" where ") + S_log_condition(r);
  if (order_by) t += u" order by " + r.column;
  return t;
}

// How table i is named in a join: its version clause's alias or its name.
Text S_reference(const Request &r, int32_t i) {
  const DB_StateSelectTable *e = S_entry(r, i);
  return e ? S_trimmed(e->alias_text) : S_table_name(r.construct->tables[i]);
}

int S_checked(DB_SDA_DEF *sda, const Text &sql) {
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_DESCRIBE);
  return rc == 0 ? 0 : sda->ora_status ? sda->ora_status : rc;
}

// The statement head + FROM + WHERE (+ ORDER BY) prepared and checked on
// sda; on an unknown column, again with each layer's feature table joined.
int S_prepare_stats_statement(Request &r, DB_SDA_DEF *sda, Text head, bool order_by, Text *out) {
  // A layer's shape has no statistics (the distinct pass answers -104).
  if (r.spatial_column) return SE_INVALID_STATS_TYPE;
  size_t cut = 0;
  if (int rc = S_from(r, &head, &cut)) return rc;
  Text sql = head + S_tail(r, order_by, false);
  int ora = S_checked(sda, sql);
  for (int32_t i = 0; ora == DB_ORA_INVALID_IDENTIFIER && i < r.construct->num_tables; i++) {
    const SE_LayerRecord *l = r.layers[size_t(i)];
    if (!l) continue;
    Text sc(l->spatial_column);
    sql = head.substr(0, cut) + u"," + S_feature_table(r, l) + u" " + sc + u" where " + sc +
          u".FID = " + S_reference(r, i) + u"." + sc + S_tail(r, order_by, true);
    ora = S_checked(sda, sql);
  }
  *out = sql;
  if (ora == 0) return 0;
  SES_print_qelerr(db_conn_log(r.conn), 1, "Column statistics SQL (%d): %U\n", ora, sql.c_str());
  if (ora == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (ora == DB_ORA_INVALID_IDENTIFIER) return SE_ATTR_NOEXIST;
  if (ora == DB_ORA_INCONSISTENT_DATATYPES || ora == DB_ORA_ILLEGAL_LONG ||
      ora == DB_ORA_INVALID_NUMBER)
    return SE_INVALID_STATS_TYPE;
  dberr(r.conn, db_sda_oci_error(sda));
  if (ora == DB_ORA_INVALID_RELATIONAL_OPERATOR) return r.conn->xerr.status = SE_INVALID_SQL;
  return SE_DB_IO_ERROR;
}

Text S_select(const Request &r) {
  return r.log ? u"select /*+ ORDERED " + r.hint + u" */ " : Text(u"select ");
}

// The version values the statement's clauses read, as NUMBERs.
int S_bind_version(const Request &r, DB_SDA_DEF *sda, const Text &sql,
                   unsigned char values[2][24]) {
  if (!r.sel) return 0;
  db_sda_reset_bind_by_name_index(sda);
  const struct {
    const char16_t *name;
    int64_t value;
  } binds[] = {{u":source_state_id", r.sel->source_state_id},
               {u":source_lineage_name", r.sel->source_lineage_name}};
  for (int k = 0; k < 2; k++) {
    std::string name(binds[k].name, binds[k].name + SES_wstrlen(binds[k].name));
    if (!db_sql_names_bind(sql, name.c_str())) continue;
    db_int64_to_varnumber(binds[k].value, values[k]);
    if (int rc =
            db_sda_bind_by_name(sda, name.c_str(), values[k], 22, SQLT_VNU, nullptr, nullptr)) {
      dberr(r.conn, db_sda_oci_error(sda));
      return rc < 0 ? rc : SE_DB_IO_ERROR;
    }
  }
  if (!db_sql_names_bind(sql, ":lf_data_id")) return 0;
  if (int rc =
          db_sda_bind_by_name(sda, ":lf_data_id", &r.lf_data_id, 4, SQLT_INT, nullptr, nullptr)) {
    dberr(r.conn, db_sda_oci_error(sda));
    return rc < 0 ? rc : SE_DB_IO_ERROR;
  }
  return 0;
}

// The numbers: minimum .. standard deviation and the count, as asked.
int S_numbers(Request &r, int32_t flags, SE_COLUMN_STATS *stats) {
  static const struct {
    int32_t flag;
    const char16_t *function;
  } kFunctions[] = {{SE_STATS_MIN, u"min"},
                    {SE_STATS_AVG, u"avg"},
                    {SE_STATS_MAX, u"max"},
                    {SE_STATS_STDDEV, u"stddev"}};
  double *fields[] = {&stats->min, &stats->avg, &stats->max, &stats->stddev};
  Text head = S_select(r);
  for (const auto &f : kFunctions)
    if (flags & f.flag) head += u" " + Text(f.function) + u" (" + r.column + u"),";
  if (flags & SE_STATS_COUNT) head += u"count(*),";
  head.pop_back();
  DB_SDA_DEF sda;
  db_sda_init(r.conn, &sda);
  sda.ndfn_cols = 5;
  sda.nbind_cols = 4;
  Text sql;
  int rc = S_prepare_stats_statement(r, &sda, head, false, &sql);
  double values[4] = {0, 0, 0, 0};
  int16_t ind[4] = {-1, -1, -1, -1};
  ub4 p = 0;
  for (int k = 0; rc == 0 && k < 4; k++)
    if (flags & kFunctions[k].flag)
      rc = db_sda_define_by_pos(&sda, ++p, &values[k], 8, SQLT_FLT, &ind[k], nullptr, nullptr);
  if (rc == 0 && (flags & SE_STATS_COUNT))
    rc = db_sda_define_by_pos(&sda, ++p, &stats->count, 4, SQLT_INT, nullptr, nullptr, nullptr);
  unsigned char version[2][24] = {};
  if (rc == 0) rc = S_bind_version(r, &sda, sql, version);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  if (rc < 0 && rc != SE_FINISHED && sda.ora_status != 0) {
    int ora = sda.ora_status;
    if (ora == DB_ORA_NULL_FETCHED)
      rc = 0;
    else if (ora == DB_ORA_INCONSISTENT_DATATYPES || ora == DB_ORA_ILLEGAL_LONG ||
             ora == DB_ORA_INVALID_NUMBER)
      rc = SE_INVALID_STATS_TYPE;
  }
  if (rc == 0 || rc == DB_ORA_NO_DATA || rc == SE_FINISHED) {
    rc = 0;
    for (int k = 0; k < 4; k++)
      if (ind[k] != -1) *fields[k] = values[k];
  }
  db_sda_free(&sda);
  return rc;
}

/* ---- Distinct values ------------------------------------------------------- */

void S_free_list(SE_DISTINCT_LIST *list) {
  if (!list) return;
  for (int32_t b = 0; list->text_blocks && b * kBlock < list->capacity; b++)
    free(list->text_blocks[b]);
  free(list->text_blocks);
  free(list->entries);
  free(list);
}

// Room for kBlock more entries (and their text slots).
int S_alloc_distinct(SE_DISTINCT_LIST *list) {
  int32_t cap = list->capacity + kBlock;
  auto *e = static_cast<SE_DISTINCT_VALUE *>(
      realloc(list->entries, sizeof(SE_DISTINCT_VALUE) * size_t(cap)));
  if (!e) return SE_OUT_OF_MEMORY;
  list->entries = e;
  memset(static_cast<void *>(e + list->capacity), 0, sizeof(SE_DISTINCT_VALUE) * kBlock);
  if (list->text_units > 0) {
    auto **blocks = static_cast<SE_WCHAR **>(
        realloc(list->text_blocks, sizeof(SE_WCHAR *) * size_t(cap / kBlock)));
    if (!blocks) return SE_OUT_OF_MEMORY;
    list->text_blocks = blocks;
    auto *block = static_cast<SE_WCHAR *>(
        calloc(size_t(kBlock) * size_t(list->text_units), sizeof(SE_WCHAR)));
    blocks[cap / kBlock - 1] = block;
    if (!block) return SE_OUT_OF_MEMORY;
    for (int32_t k = 0; k < kBlock; k++)
      e[list->capacity + k].value.text = block + size_t(k) * size_t(list->text_units);
  }
  list->capacity = cap;
  return 0;
}

// The fetch of one batch of the column's values.
struct Batch {
  int32_t type = 0;  // DB_COLTYPE_* of the values
  // An integer NUMBER of 38 digits: read as reals (a value may pass 32
  // bits), handed out as integers when every value fits them.
  bool wide = false;
  int32_t rows = 0;
  int32_t size = 0;  // bytes of one value
  std::vector<unsigned char> values;
  std::vector<int16_t> ind;
  const unsigned char *at(int32_t i) const { return values.data() + size_t(i) * size_t(size); }
};

int S_define_distinct_output(Request &r, DB_SDA_DEF *sda, Batch *b, int32_t *column_size) {
  DB_COLUMN_PARAMS p{};
  int rc = db_sda_describe_params(sda, &p, 1);
  if (rc != 0) return db_oracle_to_qel_error(r.conn, rc);
  *column_size = p.data_size;
  int32_t chars = p.data_size + 1;
  if (p.data_type == 1 || p.data_type == 96) {
    b->type = p.charset_form == 2 ? DB_COLTYPE_NSTRING : DB_COLTYPE_STRING;
    b->rows = kBatchBytes / chars, b->size = 2 * chars;
  } else if (p.data_type == 2 && p.scale == 0 && p.precision < 10) {
    b->type = DB_COLTYPE_INT32, b->rows = 5000, b->size = 4;
  } else if (p.data_type == 2) {
    // A scaled NUMBER(38,s) is no integer; NUMBER(38) may pass 32 bits.
    b->wide = p.scale == 0 && p.precision == 38;
    b->type = DB_COLTYPE_FLOAT64, b->rows = 2500, b->size = 8;
  } else if (p.data_type == 12) {
    b->type = DB_COLTYPE_DATE, b->rows = 2857, b->size = 7;
  } else {
    return SE_INVALID_DISTINCT_TYPE;
  }
  if (b->rows < 1) b->rows = 1;
  b->values.assign(size_t(b->rows) * size_t(b->size), 0);
  b->ind.assign(size_t(b->rows), 0);
  static const ub2 kDty[] = {0, 0, SQLT_INT, 0, SQLT_FLT, SQLT_STR, 0, SQLT_DAT};
  ub2 dty = b->type == DB_COLTYPE_NSTRING ? SQLT_STR : kDty[b->type];
  rc = db_sda_define_array_by_pos(sda, 1, b->values.data(), b->size, dty, b->ind.data(), nullptr,
                                  ub4(b->size), nullptr);
  if (rc == 0 && b->type == DB_COLTYPE_NSTRING)
    rc = db_sda_set_define_unicode_attrs(r.conn, sda, 1);
  if (rc == 0) return 0;
  dberr(r.conn, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

bool S_equal(const SE_DISTINCT_LIST *l, const SE_DISTINCT_VALUE &last, const Batch &b,
             const unsigned char *v, const unsigned char *last_date) {
  switch (b.type) {
    case DB_COLTYPE_INT32:
      return memcmp(&last.value.integer, v, 4) == 0;
    case DB_COLTYPE_FLOAT64: {
      double d;
      memcpy(&d, v, 8);
      return d == last.value.real;
    }
    case DB_COLTYPE_DATE:
      return memcmp(last_date, v, 7) == 0;
    default:
      return SES_wstrncmp(last.value.text, reinterpret_cast<const SE_WCHAR *>(v),
                          size_t(l->text_units - 1)) == 0;
  }
}

void S_store(SE_DISTINCT_LIST *l, SE_DISTINCT_VALUE *e, const Batch &b, const unsigned char *v) {
  switch (b.type) {
    case DB_COLTYPE_INT32:
      memcpy(&e->value.integer, v, 4);
      break;
    case DB_COLTYPE_FLOAT64:
      memcpy(&e->value.real, v, 8);
      break;
    case DB_COLTYPE_DATE:
      db_dbms_to_qel_date(v, &e->value.date);
      break;
    default:
      SES_wstrncpy(e->value.text, reinterpret_cast<const SE_WCHAR *>(v), size_t(l->text_units - 1));
      e->value.text[l->text_units - 1] = 0;
  }
  e->frequency = 1;
}

// One fetched value into the list (invariant 2).
int S_classify(SE_DISTINCT_LIST *l, const Batch &b, const unsigned char *v, int32_t limit,
               unsigned char last_date[7]) {
  if (l->count > 0 && S_equal(l, l->entries[l->count - 1], b, v, last_date)) {
    l->entries[l->count - 1].frequency++;
    return 0;
  }
  if (limit > 0 && l->count >= limit) return SE_TOO_MANY_DISTINCTS;
  if (l->count == l->capacity)
    if (int rc = S_alloc_distinct(l)) return rc;
  S_store(l, &l->entries[l->count++], b, v);
  if (b.type == DB_COLTYPE_DATE) memcpy(last_date, v, 7);
  return 0;
}

// The values of a wide integer column as integers when each fits 32 bits;
// else they stay reals.
void S_narrow(SE_DISTINCT_LIST *l) {
  for (int32_t i = 0; i < l->count; i++) {
    const double v = l->entries[i].value.real;
    if (!(v >= INT32_MIN && v <= INT32_MAX) || v != double(int32_t(v))) return;
  }
  for (int32_t i = 0; i < l->count; i++) {
    const int32_t v = int32_t(l->entries[i].value.real);
    l->entries[i].value.integer = v;
  }
  l->column_type = DB_COLTYPE_INT32;
}

// A failed execution (a host status, recorded already) or fetch (an
// Oracle error number, recorded here).
int S_fetch_failed(Request &r, DB_SDA_DEF *sda, int rc) {
  if (sda->ora_status == DB_ORA_ILLEGAL_LONG || rc == DB_ORA_ILLEGAL_LONG)
    return SE_INVALID_DISTINCT_TYPE;
  if (rc < 0) return rc;
  dberr(r.conn, db_sda_oci_error(sda));
  return db_oracle_to_qel_error(r.conn, rc);
}

int S_calc_distinct(Request &r, int32_t limit, int32_t *column_size, SE_DISTINCT_LIST *list) {
  DB_SDA_DEF sda;
  db_sda_init(r.conn, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = 4;
  Text sql;
  int rc = S_prepare_stats_statement(r, &sda, S_select(r) + r.column + u" ", true, &sql);
  if (rc == SE_INVALID_STATS_TYPE) rc = SE_INVALID_DISTINCT_TYPE;
  Batch b;
  if (rc == 0) rc = S_define_distinct_output(r, &sda, &b, column_size);
  unsigned char version[2][24] = {};
  if (rc == 0) rc = S_bind_version(r, &sda, sql, version);
  list->column_type = b.type;
  list->text_units =
      b.type == DB_COLTYPE_STRING || b.type == DB_COLTYPE_NSTRING ? *column_size + 1 : 0;
  unsigned char last_date[7] = {0};
  int status = rc == 0 ? db_sda_execute_and_fetch(&sda, ub4(b.rows)) : 0;
  for (int32_t seen = 0; rc == 0;) {
    if (status != 0 && status != DB_ORA_NO_DATA && status != SE_FINISHED) {
      rc = S_fetch_failed(r, &sda, status);
      break;
    }
    int32_t fresh = sda.rows_processed - seen;
    seen = sda.rows_processed;
    for (int32_t i = 0; rc == 0 && i < fresh; i++)
      if (b.ind[size_t(i)] != -1) rc = S_classify(list, b, b.at(i), limit, last_date);
    if (status != 0 || fresh == 0) break;
    status = db_sda_fetch(&sda, ub4(b.rows));
  }
  db_sda_free(&sda);
  if (b.wide && (rc == 0 || rc == SE_TOO_MANY_DISTINCTS)) S_narrow(list);
  return rc;
}

/* ---- The request ----------------------------------------------------------- */

// The layer of each table (-20: a plain table), noting whether the column
// is a layer's spatial column.
int S_look_up_layers(Request &r) {
  for (int32_t i = 0; i < r.construct->num_tables; i++) {
    SE_LayerRecord *l = nullptr;
    Text name = S_table_name(r.construct->tables[i]);
    int rc = DB_layer_get_info_by_table_name(r.conn, nullptr, name.c_str(), nullptr, r.user, &l);
    if (rc == SE_LAYER_NOEXIST || rc == SE_TABLE_NOEXIST)
      l = nullptr;
    else if (rc != 0)
      return rc;
    if (l && db_equal_column_names(r.conn, r.column.c_str(), r.user, u"", l->owner, l->table_name,
                                   l->spatial_column))
      r.spatial_column = true;
    r.layers.push_back(l);
  }
  return 0;
}

int S_set_up(Request &r, const SE_WCHAR *column, DB_StateSelect *sel, const SE_LogFile *log) {
  int rc = DB_instance_get_current_user(r.conn, r.user);
  if (rc != 0) return rc;
  r.column = column ? column : u"";
  if (!r.column.empty() && !db_is_sql_name(column, r.column.size(), 3))
    return SE_INVALID_PARAM_VALUE;
  bool versioned = sel && sel->filter_type != 0 && sel->tables && sel->table_count > 0;
  r.sel = versioned ? sel : nullptr;
  r.log = log;
  for (int32_t i = 0; log && versioned && i < sel->table_count; i++)
    if (sel->tables[i].registration_id != 0 &&
        sel->tables[i].registration_id == log->registration_id)
      r.log = nullptr, r.log_in_clause = log;  // the version clause restricts to it
  if (r.log) {
    const SE_WCHAR *id = (log->flags & (SE_LOG_LAYER_LOG | SE_LOG_COLUMN_LOG))
                             ? log->column_name
                             : log->registration.rowid_column;
    if (!db_is_sql_name(log->table_name, SES_wstrlen(log->table_name), 3) ||
        !db_is_sql_name(id, SES_wstrlen(id), 1))
      return SE_INVALID_PARAM_VALUE;
    SE_WCHAR hint[512] = {0};
    db_make_logfile_data_index_hint(r.conn, log, hint);
    r.hint = hint;
  }
  const SE_WCHAR *w = db_leftjust_where_clause(r.construct->where);
  if (int rc = w && *w ? db_check_condition(w) : SE_SUCCESS; rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  if (w && *w) {
    SE_WCHAR *where = SES_wstrdup(w);
    if (!where) return SE_OUT_OF_MEMORY;
    if (r.sel) rc = db_parse_user_clause(r.conn, &where, r.sel, r.user);
    if (rc == 0) r.where = where;
    free(where);
    if (rc != 0) return rc;
  }
  return S_look_up_layers(r);
}

int S_table_calculate_stats(DB_ConnectionRecord *conn, const SE_WCHAR *column, int32_t flags,
                            const SE_SQL_CONSTRUCTW *construct, DB_StateSelect *sel,
                            const SE_LogFile *log, int32_t limit, int32_t *column_size,
                            SE_COLUMN_STATS *stats) {
  db_clear_qel_error(conn);
  *stats = SE_COLUMN_STATS{};
  bool named = column && column[0];
  if ((flags & kNumberFlags) && !named) return SE_ATTR_NOEXIST;
  if ((flags & SE_STATS_DISTINCT) && !named) return SE_ATTR_NOEXIST;
  if (construct->num_tables < 1 || !construct->tables) return SE_INVALID_PARAM_VALUE;
  Request r{};
  r.conn = conn;
  r.construct = construct;
  int rc = S_set_up(r, column, sel, log);
  if (rc == 0 && (flags & (kNumberFlags | SE_STATS_COUNT))) rc = S_numbers(r, flags, stats);
  if (rc != 0 || !(flags & SE_STATS_DISTINCT)) return rc;
  auto *list = static_cast<SE_DISTINCT_LIST *>(calloc(1, sizeof(SE_DISTINCT_LIST)));
  if (!list) return SE_OUT_OF_MEMORY;
  int32_t size = 0;
  rc = S_calc_distinct(r, limit, &size, list);
  if (column_size) *column_size = size;
  if (rc == 0 || rc == SE_TOO_MANY_DISTINCTS)
    stats->distinct = list;
  else
    S_free_list(list);
  return rc;
}

}  // namespace

extern "C" {

int DB_table_calculate_stats_by_logfile(DB_ConnectionRecord *conn, const SE_WCHAR *column,
                                        int32_t flags, const SE_SQL_CONSTRUCTW *construct,
                                        DB_StateSelect *select, const SE_LogFile *log,
                                        int32_t distinct_limit, int32_t *column_size,
                                        SE_COLUMN_STATS *stats) try {
  if (!conn || !construct || !stats) return SE_INVALID_POINTER;
  return S_table_calculate_stats(conn, column, flags, construct, select, log, distinct_limit,
                                 column_size, stats);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_table_calculate_stats(DB_ConnectionRecord *conn, const SE_WCHAR *column, int32_t flags,
                             const SE_SQL_CONSTRUCTW *construct, int32_t distinct_limit,
                             int32_t *column_size, SE_COLUMN_STATS *stats) try {
  if (!conn || !construct || !stats) return SE_INVALID_POINTER;
  return S_table_calculate_stats(conn, column, flags, construct, nullptr, nullptr, distinct_limit,
                                 column_size, stats);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_column_stats_free(SE_COLUMN_STATS *stats) try {
  if (!stats) return;
  S_free_list(stats->distinct);
  stats->distinct = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
