// Layer statistics rows: the extent, z and m ranges, feature and point
// counts of a layer (and of a layer as seen from a version) kept in the
// schema owner's qel_layer_stats, read directly and written through the
// layer_stats_util package. An empty range is stored NULL and read back as
// the empty values (9.999e35 minimum, -9.999e35 maximum). The analysis
// computes a row from the layer's data with one aggregate query over its
// storage (feature table, ST_GEOMETRY attributes or SDO_GEOMETRY
// functions), optionally as a version sees the table.
// Not here: the layer's own extent in LAYERS (layers subsystem).
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_state_records.h"
#include "qel_date.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

// The minimum lies above the maximum on purpose: S_write recognises an empty z or m range by min >
// max, so both constants must keep that order.
constexpr double kEmptyMin = 9.999e35, kEmptyMax = -9.999e35;

// Resets the four ranges only. Ids and counts keep their values, so S_analyze_layer_stats can call
// it again after a fetch without losing the key of the row.
void S_empty(DB_LAYER_STATS_Record *r) {
  r->minx = r->miny = r->minz = r->minm = kEmptyMin;
  r->maxx = r->maxy = r->maxz = r->maxm = kEmptyMax;
}

// Gives the statistics table's name ready to splice into SQL. When the quoting refuses the name,
// the plain name is used instead, so callers get no error from here.
std::u16string S_table(DB_ConnectionRecord *conn) {
  SE_WCHAR name[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS + 2];
  db_make_layer_stats_table_name(conn, name);
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  if (db_table_quoted_name(conn, name, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS)
    return name;
  return quoted;
}

// A version id of 0 or less stands for the layer itself, whose row has a NULL version. SQL needs
// IS NULL there because "= NULL" matches no row. Layer 12 with version 0 gives " WHERE layer_id =
// 12 AND version_id IS NULL"; with version 3 it ends in "version_id = 3". S_write and the delete
// use the same > 0 test, and all of them must agree to reach the same row.
std::u16string S_key(int32_t layer_id, int32_t version_id) {
  return version_id > 0 ? db_wformat(" WHERE layer_id = %d AND version_id = %d",
                                     static_cast<int>(layer_id), static_cast<int>(version_id))
                        : db_wformat(" WHERE layer_id = %d AND version_id IS NULL",
                                     static_cast<int>(layer_id));
}

// The binds of one record for the insert and update blocks.
struct S_StatsBinds {
  // A copy of the caller's record, because the binds take writable addresses and the caller's
  // record is const.
  DB_LAYER_STATS_Record r;
  // Indicators in Oracle's sense: -1 sends NULL, 0 sends the value. One indicator serves both ends
  // of a range, so z (or m) is stored with both bounds or with neither.
  sb2 version_ind, z_ind, m_ind;
  unsigned char date[7];
};

// Binds by address, so the S_StatsBinds behind context must stay alive and in place until the
// block has run. The || chain stops at the first bind that fails and reduces its code to 1; a
// caller learns that a bind failed, not which one or why.
int S_bind_stats(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<S_StatsBinds *>(context);
  auto dbl = [&](const char *name, double *v, sb2 *ind) {
    return db_sda_bind_by_name(sda, name, v, 8, SQLT_FLT, ind, nullptr);
  };
  auto int32 = [&](const char *name, int32_t *v, sb2 *ind) {
    return db_sda_bind_by_name(sda, name, v, 4, SQLT_INT, ind, nullptr);
  };
  return int32(":layer_id", &b->r.layer_id, nullptr) ||
         int32(":version_id", &b->r.version_id, &b->version_ind) ||
         dbl(":minx", &b->r.minx, nullptr) || dbl(":miny", &b->r.miny, nullptr) ||
         dbl(":maxx", &b->r.maxx, nullptr) || dbl(":maxy", &b->r.maxy, nullptr) ||
         dbl(":minz", &b->r.minz, &b->z_ind) || dbl(":maxz", &b->r.maxz, &b->z_ind) ||
         dbl(":minm", &b->r.minm, &b->m_ind) || dbl(":maxm", &b->r.maxm, &b->m_ind) ||
         int32(":total_features", &b->r.total_features, nullptr) ||
         int32(":total_points", &b->r.total_points, nullptr) ||
         db_sda_bind_by_name(sda, ":last_analyzed", b->date, 7, SQLT_DAT, nullptr, nullptr);
}

// Shared body of insert and update. The procedure argument is the package routine called in the
// block, while message only goes into the error text. The record's own last_analyzed is not used:
// each write stamps the row with the database's current time.
int S_write(DB_ConnectionRecord *conn, const DB_LAYER_STATS_Record *rec, const char *procedure,
            const char *message) {
  if (!conn || !rec) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  S_StatsBinds b{};
  b.r = *rec;
  b.version_ind = rec->version_id > 0 ? 0 : -1;
  // An untouched range is 9.999e35 > -9.999e35, so its indicator becomes -1 and NULL is stored. A
  // flat range such as 5 to 5 is not empty and is stored as it is.
  b.z_ind = rec->minz > rec->maxz ? -1 : 0;
  b.m_ind = rec->minm > rec->maxm ? -1 : 0;
  time_t now = 0;
  int rc = DB_dbms_current_time(conn, &now);
  if (rc != SE_SUCCESS) return rc;
  struct tm local {};
  SES_localtime(&now, &local);
  // Fills the seven bytes that S_bind_stats passes as SQLT_DAT, so this has to come before the
  // block runs.
  db_qel_date_to_dbms(&local, b.date);
  const SE_WCHAR *o = conn->schema_owner;
  // The format arguments follow the placeholders: owner for the record type, owner and procedure
  // for the call, owner for the success code. The block assigns minz, minm, maxz, maxm while the
  // binder goes minz, maxz, minm, maxm; that works because binding is by name, so a renamed
  // placeholder must change in both places. The handler turns an exception into :sql_code and
  // :error_string instead of letting it leave the block.
  std::u16string block = db_wformat(
      "DECLARE layer_stats  %U.layer_stats_util.layer_stats_record_t; BEGIN /* Korvex plsql */ "
      "layer_stats.layer_id := :layer_id; layer_stats.version_id := :version_id; layer_stats.minx "
      ":= :minx; layer_stats.miny := :miny; layer_stats.maxx := :maxx; layer_stats.maxy := :maxy; "
      "layer_stats.minz := :minz; layer_stats.minm := :minm; layer_stats.maxz := :maxz; "
      "layer_stats.maxm := :maxm; layer_stats.total_features := :total_features; "
      "layer_stats.total_points := :total_points; layer_stats.last_analyzed := :last_analyzed; "
      "%U.layer_stats_util.%s (layer_stats); :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN "
      "OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
      o, o, procedure, o);
  std::u16string text =
      db_wformat("Error executing stored procedure %U.layer_stats_util.%s", o, message);
  return db_package_run(conn, block.c_str(), text.c_str(), S_bind_stats, &b, 24, DB_EXEC_PLAIN);
}

struct S_DeleteBinds {
  int32_t layer_id, version_id;
  sb2 version_ind;
};

// Same contract as S_bind_stats: addresses are bound, and a nonzero result only says that one of
// the two binds failed.
int S_bind_delete(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<S_DeleteBinds *>(context);
  return db_sda_bind_by_name(sda, ":layer_id", &b->layer_id, 4, SQLT_INT, nullptr, nullptr) ||
         db_sda_bind_by_name(sda, ":version_id", &b->version_id, 4, SQLT_INT, &b->version_ind,
                             nullptr);
}

// Tested against object_flags of the registration, unlike the next constant, which is tested
// against eflags of the layer.
constexpr int32_t kMultiversioned = 8;
constexpr int32_t kPointsOnly = 2;
// Storages whose extents and point counts are read from the layer's feature table, so their query
// needs a join to it.
constexpr int32_t kFeatureTableStorages =
    DB_STORAGE_QELBINARY | DB_STORAGE_OGCWKB | DB_STORAGE_QELLOB;

// A null pointer becomes an empty string, so the SQL can be put together without a null test at
// each piece.
std::u16string S_w(const SE_WCHAR *text) {
  return text ? std::u16string(reinterpret_cast<const char16_t *>(text)) : std::u16string();
}

// The aggregates of one storage over alias.column; -196 for a storage
// without them.
int S_aggregates(const SE_LayerRecord *layer, const std::u16string &alias, std::u16string *out) {
  // The select list has a fixed order that S_analyze_layer_stats defines by position: count,
  // points, minx, miny, maxx, maxy, then the z pair if the layer has z, then the m pair if it has
  // m. Each branch must keep this order and number of columns. The storage flags are tested in
  // sequence, so the first match decides.
  const int32_t f = layer->eflags;
  const std::u16string c = S_w(layer->spatial_column), ac = alias + u"." + c;
  if (f & DB_STORAGE_ST_GEOMETRY) {
    *out = u"SELECT count(" + ac + u"),sum(" + ac + u".numpts),min(" + ac + u".minx),min(" + ac +
           u".miny),max(" + ac + u".maxx),max(" + ac + u".maxy) ";
    if (f & DB_LAYER_HAS_Z) *out += u",min(" + ac + u".minz),max(" + ac + u".maxz) ";
    if (f & DB_LAYER_HAS_M) *out += u",min(" + ac + u".minm),max(" + ac + u".maxm) ";
  } else if (f & DB_STORAGE_SDO_GEOMETRY) {
    *out = u"SELECT count(" + ac + u"),sum(SDO_UTIL." +
           ((f & kPointsOnly) ? u"GETNUMELEM(" : u"GETNUMVERTICES(") + ac + u")),";
    // Builds one extreme over all rows. With alias T and column SHAPE, mbr(u"MIN", u"min", 2)
    // gives min(SDO_GEOM.SDO_MIN_MBR_ORDINATE(T.SHAPE, 2)). The position is written as one digit,
    // which holds for the 1 to 3 used here.
    auto mbr = [&](const char16_t *which, const char16_t *agg, int pos) {
      return std::u16string(agg) + u"(SDO_GEOM.SDO_" + which + u"_MBR_ORDINATE(" + ac + u", " +
             char16_t(u'0' + pos) + u"))";
    };
    *out += mbr(u"MIN", u"min", 1) + u"," + mbr(u"MIN", u"min", 2) + u"," + mbr(u"MAX", u"max", 1) +
            u"," + mbr(u"MAX", u"max", 2) + u" ";
    if (f & DB_LAYER_HAS_Z)
      *out += u"," + mbr(u"MIN", u"min", 3) + u"," + mbr(u"MAX", u"max", 3) + u" ";
    // Two constants stand in the m positions, because the reader defines two m columns whenever
    // the layer has m. Leaving them out would make its defines run past the select list.
    if (f & DB_LAYER_HAS_M) *out += u",0,0";
  } else if (f & kFeatureTableStorages) {
    *out = u"SELECT count(" + c + u".FID),sum(" + c + u".NUMOFPTS),min(" + c + u".EMINX),min(" + c +
           u".EMINY),max(" + c + u".EMAXX),max(" + c + u".EMAXY) ";
    if (f & DB_LAYER_HAS_Z) *out += u",min(" + c + u".EMINZ),max(" + c + u".EMAXZ) ";
    if (f & DB_LAYER_HAS_M) *out += u",min(" + c + u".EMINM),max(" + c + u".EMAXM) ";
  } else {
    return SE_INVALID_LAYER_STORAGE;
  }
  return SE_SUCCESS;
}

}  // namespace

// Builds the aggregate query as text without running it. A null select, or one with filter_type 0,
// reads the table directly; otherwise the rows come from the version's state selection. On success
// *out is a malloc'ed string that the caller frees; on failure after the argument check it is
// null.
extern "C" int S_make_analyze_layer_stats_sql_stmt(DB_ConnectionRecord *conn,
                                                   const SE_LayerRecord *layer,
                                                   const SE_Registration *reg,
                                                   DB_StateSelect *select, SE_WCHAR **out) try {
  if (!conn || !layer || !reg || !out) return SE_INVALID_POINTER;
  *out = nullptr;
  // The layer's table as SQL writes it, which also qualifies its columns
  // ("Gsq" is not the table GSQ).
  std::u16string table;
  int rc = db_quote_table_name(layer->owner, layer->table_name, &table);
  if (rc != SE_SUCCESS) return rc;
  const std::u16string column = S_w(layer->spatial_column);
  // For layer 12 of owner GIS this is GIS.F12. In the joins below it gets the spatial column's
  // name as its alias, which is why S_aggregates writes SHAPE.FID or SHAPE.EMINX for a column
  // SHAPE.
  const std::u16string feature_table =
      S_w(layer->owner) + db_wformat(".F%d", static_cast<int>(layer->layer_id));
  const bool versioned = select && select->filter_type != 0;
  const int32_t f = layer->eflags;
  std::u16string from, alias;
  if (versioned) {
    // The aggregates are qualified with this alias, so a selection without a table or alias text
    // cannot be used.
    if (select->table_count < 1 || !select->tables || !select->tables[0].alias_text)
      return SE_INVALID_POINTER;
    alias = S_w(select->tables[0].alias_text);
    SE_WCHAR *clause = nullptr;
    rc = db_registry_versioning_services()->state_select_clause(conn, select, table.c_str(),
                                                                layer->owner, &clause);
    // Takes ownership before rc is looked at, so a clause handed back together with an error is
    // freed too.
    std::unique_ptr<SE_WCHAR, decltype(&free)> owned(clause, &free);
    if (rc != SE_SUCCESS) return rc;
    from = S_w(clause);
    // The join is appended as ", feature table WHERE ...", so the clause must end where a further
    // table may follow and must not have an outer WHERE of its own.
    if (f & kFeatureTableStorages)
      from += u", " + feature_table + u" " + column + u" WHERE " + alias + u"." + column + u" = " +
              column + u".FID";
  } else if (f & kFeatureTableStorages) {
    alias = table;
    from = table + u", " + feature_table + u" " + column + u" WHERE " + alias + u"." + column +
           u" = " + column + u".FID";
  } else if (f & DB_STORAGE_ST_GEOMETRY) {
    // Oracle reaches the attributes of an object column, as in a.SHAPE.minx, only through a table
    // alias; the table name in front would not do.
    alias = u"a";
    from = table + u" a";
  } else {
    // SDO_GEOMETRY columns are passed whole to functions, so the table name can qualify them. An
    // unknown storage also comes through here and is refused by S_aggregates just below.
    alias = table;
    from = table;
  }
  std::u16string sql;
  rc = S_aggregates(layer, alias, &sql);
  if (rc != SE_SUCCESS) return rc;
  sql += u" FROM " + from;
  // Uses malloc because the caller releases the text with free. Nothing after this can throw, so
  // the buffer cannot be lost before *out takes it.
  auto *text = static_cast<SE_WCHAR *>(std::malloc((sql.size() + 1) * sizeof(SE_WCHAR)));
  if (!text) return SE_OUT_OF_MEMORY;
  std::copy(sql.begin(), sql.end(), reinterpret_cast<char16_t *>(text));
  text[sql.size()] = 0;
  *out = text;
  return SE_SUCCESS;
} catch (const std::bad_alloc &) {
  return SE_OUT_OF_MEMORY;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Finds the layer by table name, chooses between the table and one version of it, runs the
// aggregate query into a record, then probes the statistics table to decide between update and
// insert.
extern "C" int S_analyze_layer_stats(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     const SE_WCHAR *version_name, const SE_WCHAR *version_owner,
                                     const SE_Registration *reg) try {
  if (!conn || !table || !reg) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR user[DB_OWNER_NAME_UNITS] = {0};
  DB_instance_get_current_user(conn, user);
  // The layer of the table the name names as SQL writes it ("\"Gsq\"" is
  // not the table GSQ).
  SE_LayerRecord *layer = nullptr;
  int rc =
      db_registry_layers_services()->layer_by_table(conn, nullptr, table, nullptr, user, &layer);
  if (rc != SE_SUCCESS) return rc;

  // The zeroed version_id means "no version" to S_key and S_write, so it needs setting only in the
  // versioned branch. The empty ranges set next remain for z and m when the layer lacks them.
  DB_LAYER_STATS_Record rec{};
  rec.layer_id = layer->layer_id;
  S_empty(&rec);
  DB_StateSelect select{};
  DB_StateSelectTable entry{};
  SE_WCHAR *lineage = nullptr;
  std::unique_ptr<SE_WCHAR, decltype(&free)> owned_lineage(nullptr, &free);
  // The layer's table as SQL writes it: the version selection splices it
  // and finds the table's layer and registration by it.
  std::u16string qualified;
  if ((rc = db_quote_table_name(layer->owner, layer->table_name, &qualified)) != SE_SUCCESS)
    return rc;
  // entry.alias_text points into this string and entry.table_name into the one above, so neither
  // may change or go out of scope before the query text is built.
  std::u16string alias;
  const SE_WCHAR *columns[2] = {layer->spatial_column, reg->rowid_column};
  // If the table is not multiversioned, the version name is null or empty, or the owner is null,
  // the table itself is analysed and the row is kept under a NULL version.
  const bool versioned =
      (reg->object_flags & kMultiversioned) && version_name && version_name[0] && version_owner;
  if (versioned) {
    SE_VersionRecord version{};
    const DB_RegistryVersioningServices *versioning = db_registry_versioning_services();
    rc = versioning->version_by_name(conn, version_owner, version_name, &version);
    if (rc != SE_SUCCESS) return rc;
    // Registration 57 gives the alias V__57.
    alias = db_wformat("V__%d", static_cast<int>(reg->registration_id));
    entry.table_name = qualified.c_str();
    entry.registration_id = reg->registration_id;
    entry.rowid_column = reg->rowid_column;
    entry.columns = columns;
    // An empty row id column is left out by passing a count of 1; the second pointer in columns is
    // then not counted.
    entry.ncolumns = reg->rowid_column[0] ? 2 : 1;
    entry.alias_text = reinterpret_cast<const SE_WCHAR *>(alias.c_str());
    rc = versioning->one_table_select(conn, version.state_id, 0, &entry, &select, &lineage);
    owned_lineage.reset(lineage);
    if (rc != SE_SUCCESS) return rc;
    // Keys the result to the version, so the probe and the write address its own row and not the
    // layer's.
    rec.version_id = version.version_id;
  }
  SE_WCHAR *sql = nullptr;
  rc = S_make_analyze_layer_stats_sql_stmt(conn, layer, reg, versioned ? &select : nullptr, &sql);
  std::unique_ptr<SE_WCHAR, decltype(&free)> owned_sql(sql, &free);
  if (rc != SE_SUCCESS) return rc;

  const bool has_z = layer->eflags & DB_LAYER_HAS_Z, has_m = layer->eflags & DB_LAYER_HAS_M;
  {
    // Six columns are fixed and each of z and m adds two, so a layer with both has 10. The inner
    // scope ends this statement before the probe opens its own.
    DB_ScopedSda sda(conn, 0, 6 + (has_z ? 2 : 0) + (has_m ? 2 : 0));
    rc = db_sda_prepare_stmt(sda, sql);
    if (rc != SE_SUCCESS) return rc;
    // The z and m values land in locals first, so a NULL bound cannot disturb the empty values
    // already in the record.
    double z[2] = {0, 0}, m[2] = {0, 0};
    sb2 ind[4] = {0, 0, 0, 0};
    auto dbl = [&](ub4 pos, double *v, sb2 *i) {
      return db_sda_define_by_pos(sda, pos, v, 8, SQLT_FLT, i, nullptr, nullptr);
    };
    ub4 pos = 7;
    rc =
        db_sda_define_by_pos(sda, 1, &rec.total_features, 4, SQLT_INT, nullptr, nullptr, nullptr) ||
        db_sda_define_by_pos(sda, 2, &rec.total_points, 4, SQLT_INT, nullptr, nullptr, nullptr) ||
        dbl(3, &rec.minx, nullptr) || dbl(4, &rec.miny, nullptr) || dbl(5, &rec.maxx, nullptr) ||
        dbl(6, &rec.maxy, nullptr);
    // The comma moves pos on after the z pair is defined: m is then at 9 and 10, or at 7 and 8 for
    // a layer without z. This must match the order in S_aggregates.
    if (rc == 0 && has_z) rc = dbl(pos, &z[0], &ind[0]) || dbl(pos + 1, &z[1], &ind[1]), pos += 2;
    if (rc == 0 && has_m) rc = dbl(pos, &m[0], &ind[2]) || dbl(pos + 1, &m[1], &ind[3]);
    if (rc != 0) {
      dberr(conn, db_sda_oci_error(sda));
      return SE_DB_IO_ERROR;
    }
    rc = db_sda_execute_and_fetch(sda, 1);
    // A layer without features fetches NULL sums and extremes into columns
    // without indicators: its row keeps the empty values.
    ErrorVector v = db_sda_oci_error(sda);
    // The NULL report is looked for both as the return code and as the code in the error vector
    // behind a general failure.
    if (rc == DB_ORA_NULL_FETCHED || (rc != SE_SUCCESS && v.code == DB_ORA_NULL_FETCHED)) {
      DB_instance_clear_xerr(conn);
      // The fetch writes straight into the record, so the ranges are set again. A layer without
      // features thus ends with counts of 0, x and y at the empty values, and z and m that S_write
      // turns into NULL.
      S_empty(&rec);
    } else if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
      SES_print_qelerr(db_conn_log(conn), 0, "S_analyze_layer_stats() Fetch Error(%d)\n", v.code);
      dberr(conn, v);
      return SE_DB_IO_ERROR;
    } else {
      // A range is taken only when both its bounds are present; one NULL bound leaves it empty.
      if (has_z && ind[0] != -1 && ind[1] != -1) rec.minz = z[0], rec.maxz = z[1];
      if (has_m && ind[2] != -1 && ind[3] != -1) rec.minm = m[0], rec.maxm = m[1];
    }
  }

  std::u16string probe = u"SELECT 1 FROM " + S_table(conn) + S_key(rec.layer_id, rec.version_id);
  DB_ScopedSda sda(conn, 0, 1);
  rc = db_sda_prepare_stmt(sda, probe.c_str());
  if (rc != SE_SUCCESS) return rc;
  int32_t one = 0;
  if (db_sda_define_by_pos(sda, 1, &one, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  // Only the existence of the row matters; the selected 1 is not used.
  const bool exists = db_sda_execute_and_fetch(sda, 1) == SE_SUCCESS;
  if (exists)
    db_sp_layer_stats_def_update(conn, &rec);
  else
    db_sp_layer_stats_def_insert(conn, &rec);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Reads one row directly, without the package. A missing row is not an error: the result is
// success with the given ids, empty ranges and zero counts, so success alone does not prove that
// statistics exist.
extern "C" int db_get_layer_stats(DB_ConnectionRecord *conn, int32_t layer_id, int32_t version_id,
                                  DB_LAYER_STATS_Record *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  *out = DB_LAYER_STATS_Record{};
  out->layer_id = layer_id;
  out->version_id = version_id;
  S_empty(out);
  std::u16string sql =
      u"SELECT minx, miny, maxx, maxy, minz, maxz, minm, maxm, total_features, "
      u"total_points, last_analyzed FROM " +
      S_table(conn) + S_key(layer_id, version_id);
  DB_ScopedSda sda(conn, 0, 11);
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc != SE_SUCCESS) return rc;
  double z[2] = {0, 0}, m[2] = {0, 0};
  sb2 zi = 0, zi2 = 0, mi = 0, mi2 = 0;
  // Positions 1 to 10 follow the select list above, where each minimum and maximum of z and m
  // stand side by side; reordering the list means renumbering these.
  auto dbl = [&](ub4 pos, double *v, sb2 *ind) {
    return db_sda_define_by_pos(sda, pos, v, 8, SQLT_FLT, ind, nullptr, nullptr);
  };
  rc = dbl(1, &out->minx, nullptr) || dbl(2, &out->miny, nullptr) || dbl(3, &out->maxx, nullptr) ||
       dbl(4, &out->maxy, nullptr) || dbl(5, &z[0], &zi) || dbl(6, &z[1], &zi2) ||
       dbl(7, &m[0], &mi) || dbl(8, &m[1], &mi2) ||
       db_sda_define_by_pos(sda, 9, &out->total_features, 4, SQLT_INT, nullptr, nullptr, nullptr) ||
       db_sda_define_by_pos(sda, 10, &out->total_points, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc != 0) {
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  // The defines point into *out, so the defaults are saved before the fetch and put back when no
  // row comes.
  DB_LAYER_STATS_Record kept = *out;
  rc = db_sda_execute_and_fetch(sda, 1);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    ErrorVector v = db_sda_oci_error(sda);
    SES_print_qelerr(db_conn_log(conn), 0, "db_get_layer_stats() Fetch Error(%d)\n", v.code);
    dberr(conn, v);
    return SE_DB_IO_ERROR;
  }
  if (rc == DB_ORA_NO_DATA) {
    *out = kept;
    return SE_SUCCESS;
  }
  // A range stored as NULL leaves the empty values set by S_empty in place.
  if (zi != -1 && zi2 != -1) out->minz = z[0], out->maxz = z[1];
  if (mi != -1 && mi2 != -1) out->minm = m[0], out->maxm = m[1];
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Does not look for an existing row; S_analyze_layer_stats probes first and calls this only when
// it found none.
extern "C" int db_sp_layer_stats_def_insert(DB_ConnectionRecord *conn,
                                            const DB_LAYER_STATS_Record *rec) try {
  return S_write(conn, rec, "insert_layer_stats", "insert_layers_stat");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Writes the whole record, not just changed fields, so the caller must fill in every range and
// count.
extern "C" int db_sp_layer_stats_def_update(DB_ConnectionRecord *conn,
                                            const DB_LAYER_STATS_Record *rec) try {
  return S_write(conn, rec, "update_layer_stats", "update_layer");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sp_layer_stats_def_delete(DB_ConnectionRecord *conn, int32_t layer_id,
                                            int32_t version_id) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // A version id of 0 or less is sent as NULL, which addresses the layer's own row. The cast is
  // needed because braces do not allow narrowing the int of the conditional to sb2.
  S_DeleteBinds b{layer_id, version_id, static_cast<sb2>(version_id > 0 ? 0 : -1)};
  const SE_WCHAR *o = conn->schema_owner;
  std::u16string block = db_wformat(
      "BEGIN /* Korvex plsql */ %U.layer_stats_util.delete_layer_stats (:layer_id, :version_id); "
      ":sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
      ":error_string := SQLERRM; END;",
      o, o);
  std::u16string text =
      db_wformat("Error executing stored procedure %U.layer_stats_util.delete_layer_stats", o);
  // The run is finished when this returns, so binding the addresses of the local b is enough.
  return db_package_run(conn, block.c_str(), text.c_str(), S_bind_delete, &b, 24, DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
