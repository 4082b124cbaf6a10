// Layer statistics: counts per shape kind, extent, id, point, area and
// length ranges of a layer's shapes, optionally narrowed by a query's
// tables and where clause, a version selection and a log file. One SELECT
// reads the shapes' attributes (the feature table F<n>, or the attributes
// of an ST_GEOMETRY column) and the figures are accumulated here, row by
// row. Oracle SDO storages are refused.
// Not here: envelopes and column statistics of query streams.
//
// Invariants:
//   1. Layer and log names reach the text only as db_quote_identifier
//      gives them; the caller's table list is parsed and quoted too; the
//      where clause is the host's query text, checked as a condition.
//   2. The log file's data id is bound, never spliced, and only by the
//      request that wrote its placeholder.
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "layers_internal.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// The statement of one request and what its placeholders need.
struct StatsSql {
  std::u16string text;
  bool lf_bound = false;  // ":lf_data_id" is in the text
  int32_t lf_data_id = 0;
  bool state_bound = false;    // ":source_state_id" is in the text
  bool lineage_bound = false;  // ":source_lineage_name" is in the text
};

// The quoted names of the layer: feature table (the business table for
// ST_GEOMETRY), spatial column, owner.table, owner, table.
struct LayerNames {
  std::u16string feature, column, business, owner, table;
};

bool S_layer_names(const SE_LayerRecord *l, bool spatial, LayerNames *n) {
  std::u16string f = spatial ? l->table_name : db_wformat("F%d", l->layer_id);
  return db_layer_quoted_name(l->owner, f.c_str(), &n->feature) &&
         db_layer_quoted_name(nullptr, l->spatial_column, &n->column) &&
         db_layer_quoted_name(l->owner, l->table_name, &n->business) &&
         db_layer_quoted_name(nullptr, l->owner, &n->owner) &&
         db_layer_quoted_name(nullptr, l->table_name, &n->table);
}

// A host's "[owner.]table" as SQL text, each part as the catalogue stores
// it ("Gsq" in double quotes is the table Gsq, a plain gsq the table GSQ),
// with its owner (the user's when it names none) or without; false for a
// name that cannot be.
bool S_quoted_table(DB_ConnectionRecord *conn, const SE_WCHAR *name, bool with_owner,
                    std::u16string *out) {
  std::u16string owner, table;
  if (!db_table_stored_parts(conn, name, conn->user_name, &owner, &table)) return false;
  return db_layer_quoted_name(with_owner ? owner.c_str() : nullptr, table.c_str(), out);
}

// One entry of the caller's table list, "[owner.]table[ alias]", quoted
// (db_table_entry_name: the alias after the first blank outside double
// quotes); false for a name that cannot be.
bool S_quoted_table_item(DB_ConnectionRecord *conn, const SE_WCHAR *item, std::u16string *out) {
  std::u16string alias;
  std::u16string name = db_table_entry_name(item, &alias);
  if (!S_quoted_table(conn, name.c_str(), true, out)) return false;
  if (alias.empty()) return true;
  std::u16string quoted_alias;
  if (!db_layer_quoted_name(nullptr, alias.c_str(), &quoted_alias)) return false;
  *out += u" " + quoted_alias;
  return true;
}

// The version selection's entry of table i when that table is versioned.
const DB_StateSelectTable *S_versioned_entry(const DB_StateSelect *select, int32_t i) {
  if (!select || select->filter_type == 0 || i >= select->table_count || !select->tables)
    return nullptr;
  const DB_StateSelectTable *e = &select->tables[i];
  return e->registration_id != 0 ? e : nullptr;
}

// The alias a version clause gives its table (its alias text, trimmed).
std::u16string S_alias(const DB_StateSelectTable *e) {
  std::u16string a = e->alias_text ? e->alias_text : u"";
  size_t start = a.find_first_not_of(u" \t\n");
  size_t end = a.find_last_not_of(u" \t\n");
  return start == std::u16string::npos ? u"" : a.substr(start, end - start + 1);
}

// The version clause of entry i, followed by ", " (with the lineage of
// the selection's states for the layer's table or a query of one table).
// A log the clause limits by ":lf_data_id" gives out the data id to bind.
int S_version_clause(DB_ConnectionRecord *conn, DB_StateSelect *select, const SE_WCHAR *table,
                     int32_t i, bool with_lineage, std::u16string *from, StatsSql *out) {
  SE_WCHAR *text = nullptr;
  int rc = db_make_version_from_item(conn, select, table, conn->user_name, i, with_lineage, &text);
  if (rc == SE_SUCCESS && text) *from += std::u16string(text) + u", ";
  free(text);
  int32_t lf_data_id = 0;
  if (db_state_select_take_lf_data_id(conn, &lf_data_id) && rc == SE_SUCCESS) {
    out->lf_bound = true;
    out->lf_data_id = lf_data_id;
  }
  return rc;
}

// What the request's FROM list found while it was written.
struct FromState {
  bool layer_table = false;   // the layer's own table is in the list
  bool feature_item = false;  // a table stood for the feature table
  bool others = false;        // other tables are in the list
  const DB_StateSelectTable *layer_entry = nullptr;
  std::u16string qualifier;  // Q: the layer entry's alias
};

// The log file's distinct ids as the FROM item LF_: a standalone data
// table holds only the log's ids, a shared one is keyed by its data id.
void S_log_item(const SE_LogFile *log, std::u16string *from, StatsSql *out) {
  SE_WCHAR data_table[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS];
  db_make_logfile_data_table_name(nullptr, log, log->owner, data_table);
  *from += db_wformat(" (SELECT DISTINCT qel_row_id FROM %U ", data_table);
  if (!(log->flags & SE_LOG_OWN_TABLE) || log->pool_table_id > 0) {
    *from += db_wformat(" WHERE %U.logfile_data_id = :lf_data_id", data_table);
    out->lf_bound = true;
    out->lf_data_id = log->data_id;
  }
  *from += u") LF_, ";
}

// The FROM list; every item ends in ", ", the last cut off by the caller.
int S_from_list(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, const LayerNames &n,
                bool spatial, const SE_SQL_CONSTRUCTW *construct, DB_StateSelect *select,
                const SE_LogFile *log, bool has_where, StatsSql *out, std::u16string *from,
                FromState *st) {
  if (log) S_log_item(log, from, out);
  for (int32_t i = 0; construct && i < construct->num_tables; i++) {
    const SE_WCHAR *item = construct->tables[i];
    const DB_StateSelectTable *entry = S_versioned_entry(select, i);
    if (db_layer_on_table(conn, layer, item)) {
      st->layer_table = true;
      if (entry) st->layer_entry = entry;
      continue;
    }
    SE_WCHAR upper[DB_TABLE_NAME_UNITS] = {};
    db_wcopy(upper, DB_TABLE_NAME_UNITS, item);
    SES_wtoupper(upper, 0);
    if (SES_wstrcasecmp(upper, layer->spatial_column) == 0) {
      *from += db_wformat("%U %U, ", n.feature.c_str(), n.column.c_str());
      st->feature_item = true;
      continue;
    }
    st->others = true;
    if (entry) {
      int rc = S_version_clause(conn, select, item, i, construct->num_tables == 1, from, out);
      if (rc != SE_SUCCESS) return rc;
      continue;
    }
    std::u16string quoted;
    if (!S_quoted_table_item(conn, item, &quoted)) return SE_INVALID_PARAM_VALUE;
    *from += quoted + u", ";
  }
  // A spatial layer's table comes in through its version clause when the
  // selection versions it, else as itself.
  if (!st->feature_item && (!spatial || !st->layer_entry))
    *from += db_wformat("%U %U, ", n.feature.c_str(), spatial ? n.table.c_str() : n.column.c_str());
  bool log_joins_table = log && (log->flags & (SE_LOG_ROWID_LOG | SE_LOG_COLUMN_LOG));
  if (st->others || has_where || st->layer_table || log_joins_table) {
    if (st->layer_entry) {
      int32_t i = static_cast<int32_t>(st->layer_entry - select->tables);
      int rc = S_version_clause(conn, select, n.business.c_str(), i, true, from, out);
      if (rc != SE_SUCCESS) return rc;
      st->qualifier = S_alias(st->layer_entry);
    } else if (!spatial) {
      *from += n.business + u", ";
    }
    st->layer_table = true;
  }
  if (from->size() >= 2) from->resize(from->size() - 2);
  return SE_SUCCESS;
}

// The registered row-id column of the layer's table (quoted).
int S_rowid_column(DB_ConnectionRecord *conn, const LayerNames &n, std::u16string *column) {
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, n.business.c_str(), &reg);
  if (rc != SE_SUCCESS) return rc;
  return db_layer_quoted_name(nullptr, reg.rowid_column, column) ? SE_SUCCESS
                                                                 : SE_INVALID_PARAM_VALUE;
}

// The row-id condition of the log file's ids (j: the first select column).
std::u16string S_log_condition(DB_ConnectionRecord *conn, const SE_LogFile *log,
                               const std::u16string &j) {
  if (log->flags & SE_LOG_LAYER_LOG) return db_wformat(" LF_.qel_row_id = %U ", j.c_str());
  std::u16string name, column;
  const SE_WCHAR *id_column =
      (log->flags & SE_LOG_COLUMN_LOG) ? log->column_name : log->registration.rowid_column;
  if (!S_quoted_table(conn, log->table_name, (log->flags & SE_LOG_COLUMN_LOG) != 0, &name) ||
      !db_layer_quoted_name(nullptr, id_column, &column))
    return std::u16string();
  return db_wformat(" ( LF_.qel_row_id = %U.%U ) ", name.c_str(), column.c_str());
}

// The whole statement (the builder of the request).
int S_make_layer_stats_sql_stmt(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                const SE_SQL_CONSTRUCTW *construct, DB_StateSelect *select,
                                const SE_LogFile *log, StatsSql *out) {
  bool spatial = (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) != 0;
  LayerNames n;
  if (!S_layer_names(layer, spatial, &n)) return SE_INVALID_PARAM_VALUE;
  // A log file on a versioned table of the selection is applied by that
  // table's version clause.
  for (int32_t i = 0; log && select && i < select->table_count; i++)
    if (S_versioned_entry(select, i) && select->tables[i].registration_id == log->registration_id)
      log = nullptr;
  std::u16string where;
  if (construct && construct->where) {
    const SE_WCHAR *w = db_leftjust_where_clause(construct->where);
    if (w && w[0]) where = w;
  }
  if (int rc = where.empty() ? SE_SUCCESS : db_check_condition(where.c_str()); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  std::u16string from;
  FromState st;
  int rc =
      S_from_list(conn, layer, n, spatial, construct, select, log, !where.empty(), out, &from, &st);
  if (rc != SE_SUCCESS) return rc;
  std::u16string q = st.qualifier.empty() ? n.table : st.qualifier, j;
  if (spatial) {
    std::u16string rowid;
    if ((rc = S_rowid_column(conn, n, &rowid)) != SE_SUCCESS) return rc;
    j = q + u"." + rowid;
    std::u16string a = q + u"." + n.column;
    out->text = db_wformat(
        "SELECT %U, %U.entity, %U.numpts, %U.minx, %U.miny, %U.maxx, %U.maxy, %U.area, %U.len ",
        j.c_str(), a.c_str(), a.c_str(), a.c_str(), a.c_str(), a.c_str(), a.c_str(), a.c_str(),
        a.c_str());
  } else {
    const SE_WCHAR *c = n.column.c_str();
    j = n.column + u".fid";
    out->text = db_wformat(
        "SELECT %U, %U.entity, %U.numofpts, %U.eminx, %U.eminy, %U.emaxx, %U.emaxy, %U.area, "
        "%U.len ",
        j.c_str(), c, c, c, c, c, c, c, c);
  }
  out->text += u" FROM " + from;
  bool conditions = false;
  auto next = [&]() {
    out->text += conditions ? u" and " : u" where ";
    conditions = true;
  };
  if (!where.empty()) {
    if (select && select->filter_type != 0 && select->table_count > 0) {
      SE_WCHAR *copy = static_cast<SE_WCHAR *>(calloc(where.size() + 1, sizeof(SE_WCHAR)));
      if (!copy) return SE_OUT_OF_MEMORY;
      db_wcopy(copy, where.size() + 1, where.c_str());
      rc = db_parse_user_clause(conn, &copy, select, conn->user_name);
      if (rc == SE_SUCCESS) where = copy;
      free(copy);
      if (rc != SE_SUCCESS) return rc;
    }
    next();
    out->text += u"(" + where + u")";
  }
  if (log) {
    std::u16string cond = S_log_condition(conn, log, j);
    if (cond.empty()) return SE_INVALID_PARAM_VALUE;
    next();
    out->text += cond;
  }
  if (spatial) {
    next();
    out->text += db_wformat(" %U.%U.entity != 0", q.c_str(), n.column.c_str());
  } else if (st.others || st.layer_table) {
    next();
    out->text += st.layer_entry
                     ? db_wformat(" %U = %U.%U", j.c_str(), q.c_str(), n.column.c_str())
                     : db_wformat(" %U = %U.%U", j.c_str(), n.business.c_str(), n.column.c_str());
  }
  // The version clauses that read the source state and lineage bind them
  // (filter type 3, and type 2 which the clause writer turns into 3).
  bool versioned = select && select->filter_type != 0;
  out->state_bound = versioned && db_sql_names_bind(out->text, ":source_state_id");
  out->lineage_bound = versioned && db_sql_names_bind(out->text, ":source_lineage_name");
  return SE_SUCCESS;
}

// One fetched row; a NULL value reads as 0 (an ST_GEOMETRY value without a
// shape carries no area or length).
struct StatsRow {
  int32_t id, entity, points;
  double minx, miny, maxx, maxy, area, length;
  int16_t ind[9];
  // The value as read: NULL columns 0.
  void clear_nulls() {
    int32_t *ints[] = {&id, &entity, &points};
    double *doubles[] = {&minx, &miny, &maxx, &maxy, &area, &length};
    for (int k = 0; k < 3; k++)
      if (ind[k] == -1) *ints[k] = 0;
    for (int k = 0; k < 6; k++)
      if (ind[k + 3] == -1) *doubles[k] = 0;
  }
};

struct Sums {
  double points = 0, area = 0, length = 0;
};

// An ST_GEOMETRY value without points is a nil shape whatever its stored
// entity: repositories of later releases store nil shapes with the empty
// code of the layer's kind (4 to 19), which would read as a simple line or
// an area. Like the nil entity the statement leaves out, it has no shape
// and is not counted.
bool S_nil_st_value(const StatsRow &r, bool st) { return st && r.points == 0; }

void S_accumulate(const StatsRow &r, SE_LayerStatsRecord *s, Sums *sum) {
  s->total_count++;
  if (r.id < s->min_fid) s->min_fid = r.id;
  if (r.id > s->max_fid) s->max_fid = r.id;
  int32_t *counts[] = {
      &s->nil_count,       &s->point_count,       &s->multipoint_count,        &s->line_count,
      &s->multiline_count, &s->simple_line_count, &s->multi_simple_line_count, &s->area_count,
      &s->multi_area_count};
  static const int32_t kEntities[] = {0, 1, 257, 2, 258, 4, 260, 8, 264};
  int k = 0;
  while (k < 9 && kEntities[k] != r.entity) k++;
  if (k == 9) return;  // another kind counts in the total and the ids only
  (*counts[k])++;
  if (r.minx < s->minx) s->minx = r.minx;
  if (r.miny < s->miny) s->miny = r.miny;
  if (r.maxx > s->maxx) s->maxx = r.maxx;
  if (r.maxy > s->maxy) s->maxy = r.maxy;
  if (r.points < s->min_points) s->min_points = r.points;
  if (r.points > s->max_points) s->max_points = r.points;
  sum->points += r.points;
  bool area = r.entity == 8 || r.entity == 264;
  bool line = r.entity == 2 || r.entity == 4 || r.entity == 258 || r.entity == 260;
  if (area) {
    if (r.area < s->min_area) s->min_area = r.area;
    if (r.area > s->max_area) s->max_area = r.area;
    sum->area += r.area;
  }
  if (area || line) {
    if (r.length < s->min_length) s->min_length = r.length;
    if (r.length > s->max_length) s->max_length = r.length;
    sum->length += r.length;
  }
}

void S_start(SE_LayerStatsRecord *s, int32_t layer_id) {
  *s = SE_LayerStatsRecord{};
  s->layer_id = layer_id;
  s->min_fid = s->min_points = INT32_MAX;
  s->minx = s->miny = s->min_area = s->min_length = DBL_MAX;
  s->maxx = s->maxy = -DBL_MAX;
}

// With rows, a range no counted feature reached keeps its start values
// (the host tells "none of this kind" by them); only a layer without rows
// reads 0 in its minima.
void S_finish(SE_LayerStatsRecord *s, const Sums &sum) {
  if (s->total_count > 0) {
    s->avg_points = sum.points / s->total_count;
    s->avg_area = sum.area / s->total_count;
    s->avg_length = sum.length / s->total_count;
    return;
  }
  s->min_fid = s->min_points = 0;
  s->minx = s->miny = s->min_area = s->max_area = s->min_length = s->max_length = 0;
}

// Defines and binds of the prepared statement; the Oracle error recorded,
// -51, on failure.
int S_define_and_bind(DB_SDA_DEF *sda, StatsRow *r, const StatsSql &q, DB_StateSelect *select,
                      int32_t *lf_data_id, unsigned char varnums[2][24]) {
  int32_t *ints[] = {&r->id, &r->entity, &r->points};
  double *doubles[] = {&r->minx, &r->miny, &r->maxx, &r->maxy, &r->area, &r->length};
  int rc = SE_SUCCESS;
  for (ub4 k = 0; k < 3 && rc == SE_SUCCESS; k++)
    rc = db_sda_define_by_pos(sda, k + 1, ints[k], 4, SQLT_INT, &r->ind[k], nullptr, nullptr);
  for (ub4 k = 0; k < 6 && rc == SE_SUCCESS; k++)
    rc =
        db_sda_define_by_pos(sda, k + 4, doubles[k], 8, SQLT_FLT, &r->ind[k + 3], nullptr, nullptr);
  if (rc == SE_SUCCESS && q.state_bound) {
    db_int64_to_varnumber(select->source_state_id, varnums[0]);
    rc = db_sda_bind_by_name(sda, ":source_state_id", varnums[0], 22, SQLT_VNU, nullptr, nullptr);
  }
  if (rc == SE_SUCCESS && q.lineage_bound) {
    db_int64_to_varnumber(select->source_lineage_name, varnums[1]);
    rc = db_sda_bind_by_name(sda, ":source_lineage_name", varnums[1], 22, SQLT_VNU, nullptr,
                             nullptr);
  }
  if (rc == SE_SUCCESS && q.lf_bound) {
    *lf_data_id = q.lf_data_id;
    rc = db_sda_bind_by_name(sda, ":lf_data_id", lf_data_id, 4, SQLT_INT, nullptr, nullptr);
  }
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  dberr(sda->connection, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

// Runs the statement and accumulates its rows into *stats.
int S_fetch_stats(DB_ConnectionRecord *conn, const StatsSql &q, DB_StateSelect *select, bool st,
                  SE_LayerStatsRecord *stats) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 9;
  sda.nbind_cols = 3;
  StatsRow row{};
  int32_t lf_data_id = 0;
  unsigned char varnums[2][24] = {};
  int rc = db_sda_prepare_stmt(&sda, q.text.c_str());
  if (rc != SE_SUCCESS) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  rc = S_define_and_bind(&sda, &row, q, select, &lf_data_id, varnums);
  Sums sum;
  if (rc == SE_SUCCESS) {
    int status = db_sda_execute_and_fetch(&sda, 1);
    for (; status == SE_SUCCESS; status = db_sda_fetch(&sda, 1)) {
      row.clear_nulls();
      if (!S_nil_st_value(row, st)) S_accumulate(row, stats, &sum);
    }
    if (status != DB_ORA_NO_DATA) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "S_layer_get_stats_by_logfile() Fetch Error(%d)\nSQL: %U\n", sda.ora_status,
                       q.text.c_str());
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    }
  }
  db_sda_free(&sda);
  if (rc == SE_SUCCESS) S_finish(stats, sum);
  return rc;
}

int S_layer_get_stats_by_logfile(DB_ConnectionRecord *conn, int32_t layer_id,
                                 const SE_SQL_CONSTRUCTW *construct, DB_StateSelect *select,
                                 const SE_LogFile *log, SE_LayerStatsRecord *stats) {
  DB_instance_clear_xerr(conn);
  SE_LayerRecord *cached = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &cached);
  if (rc != SE_SUCCESS) return rc;
  if (cached->eflags & kLayerSdoKinds) return SE_NO_AUXILIARY_OBJECT;
  SE_LayerRecord layer = *cached;  // the cache may refresh it meanwhile
  StatsSql q;
  if ((rc = S_make_layer_stats_sql_stmt(conn, &layer, construct, select, log, &q)) != SE_SUCCESS)
    return rc;
  S_start(stats, layer_id);
  return S_fetch_stats(conn, q, select, (layer.eflags & DB_STORAGE_ST_GEOMETRY) != 0, stats);
}

}  // namespace

extern "C" int DB_layer_get_stats(DB_ConnectionRecord *conn, int32_t layer_id,
                                  SE_LayerStatsRecord *stats) try {
  if (!conn || !stats) return SE_INVALID_POINTER;
  DB_StateSelect plain{};
  return S_layer_get_stats_by_logfile(conn, layer_id, nullptr, &plain, nullptr, stats);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_get_stats_by_logfile(DB_ConnectionRecord *conn, int32_t layer_id,
                                             const SE_LogFile *log, DB_StateSelect *select,
                                             const SE_SQL_CONSTRUCTW *construct,
                                             SE_LayerStatsRecord *stats) try {
  if (!conn || !stats) return SE_INVALID_POINTER;
  DB_StateSelect plain{};
  return S_layer_get_stats_by_logfile(conn, layer_id, construct, select ? select : &plain, log,
                                      stats);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
