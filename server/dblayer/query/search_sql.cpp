// The search statement of a stream and the grid cells of its window. One
// SELECT per search: the stream's attribute columns (plan 4) or none (plan
// 3), then the columns the candidate fetch reads, by the layer's storage:
//   - feature tables: the grid index S<id> read through the candidate
//     subquery "S_" (cells of every grid level of the window, features
//     kept whole in the overflow row -1/-1, envelopes meeting the window),
//     joined to the feature table F<id> aliased by the spatial column;
//   - ST_GEOMETRY: the shape's envelope attributes, row id and points
//     (in a versioned search with the shape object, whose locator reads
//     cut points whole, or, when the clause marks its rows, the clause's
//     st_ columns with the branch marker and the row's ROWID), filtered by
//     ST_EnvIntersects on the window (in a versioned search inside each
//     branch of the version clause, with the branch's own window binds,
//     unless a keyset or id list limits the stream);
//   - SDO_GEOMETRY: the row id and the shape object, filtered by
//     mdsys.sdo_filter on the window geometry;
//   - SDO_TOPO_GEOMETRY: the row id and the feature's geometry (its
//     get_geometry()) of the table under "tg", filtered by SDO_ANYINTERACT
//     on the window geometry (a versioned search as SDO_GEOMETRY's).
// A versioned search reads the layer's table as the version sees it (the
// version's clause under its alias, from the query builder's FROM text)
// when the selection versions that table; otherwise as it stands, beside
// the query's versioned tables.
// The host's tables, where clause and ORDER BY or GROUP BY come from the
// query builder's parts (query_statement.cpp); a search without attribute
// columns leaves the layer's table out only when those parts restrict
// nothing (no keyset, log file, row-lock selection, shape kinds or where
// text). In spatial order the rows come by grid cell (feature tables:
// their first cell of the window; ST_GEOMETRY: the cell of the envelope's
// lower-left corner; SDO_GEOMETRY: that corner), the host's ORDER BY items
// ordering the rows of one cell. Binds are search_setup.cpp's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_geometry.h"
#include "db_layers.h"
#include "kvr_coordref.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_string.h"
#include "query_internal.h"
#include "search_internal.h"
#include "ses_shape_error_map.h"

namespace dbsearch {

namespace {

constexpr int32_t kUsesBaseTables = 0x20000000;
// The candidate columns of an ST_GEOMETRY layer before its points: the
// envelope, the row id, the entity and the point count.
constexpr int32_t kStCandidateItems = 7;

Text S_num(int64_t v) {
  std::string s = std::to_string(v);
  return Text(s.begin(), s.end());
}

int32_t S_index_layer(const SE_LayerRecord *l) {
  return (l->eflags & kUsesBaseTables) && l->base_layer_id > 0 ? l->base_layer_id : l->layer_id;
}

// The grid cells of a window, level by level, then the envelope test:
//   "((<level 1>) OR (<level 2>) ... OR (SP_.gx < 0 AND SP_.gy < 0)) AND
//    SP_.eminx <= :n ...".
// A level's first kListedColumns cell columns (:1 onwards) are listed one
// by one by a row generator, so that the index on (gx, gy, ...) is entered
// once per column at its first row of :3, where a range of gx would read
// every row of those columns whatever their gy; the columns past them, in a
// window that wide, are read as a range. "SP_.gx <= :2" keeps an empty
// range empty (the generator always yields its first value).
constexpr int kListedColumns = 1024;

Text S_grid_filter(const DB_StreamRecord *s, int32_t *placeholders) {
  int levels = 1;
  while (levels < 3 && s->grid_sizes[levels] != 0) levels++;
  const Text k = S_num(kListedColumns);
  Text t = u"((";
  int n = 0;
  for (int l = 0; l < levels; l++) {
    if (l > 0) t += u") OR (";
    Text lo = u":" + S_num(n + 1), hi = u":" + S_num(n + 2);
    Text rows = u" AND SP_.gx <= " + hi + u" AND SP_.gy >= :" + S_num(n + 3) + u" AND SP_.gy <= :" +
                S_num(n + 4);
    t += u"SP_.gx IN (SELECT " + lo + u" + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= LEAST(" + hi +
         u" - " + lo + u" + 1, " + k + u"))" + rows + u") OR (SP_.gx >= " + lo + u" + " + k + rows;
    n += 4;
  }
  t += u") OR (SP_.gx < 0 AND SP_.gy < 0)) AND SP_.eminx <= :" + S_num(n + 1) +
       u" AND SP_.eminy <= :" + S_num(n + 2) + u" AND SP_.emaxx >= :" + S_num(n + 3) +
       u" AND SP_.emaxy >= :" + S_num(n + 4);
  *placeholders = n;
  return t;
}

struct Parts {
  Text select, from, where, by;
  Text alias;  // a versioned query: the alias of the layer's table
};

// The host's ORDER BY split off the where text joins its ORDER BY or
// GROUP BY text, so that a search's own conditions and its spatial order
// can follow the where text: after a GROUP BY it stands as it is, after
// an ORDER BY its items follow that clause's.
void S_merge_order_by(Parts *p) {
  Text order_by = db_query_split_order_by(p->where);
  if (order_by.empty()) return;
  size_t i = p->by.find_first_not_of(u" \t\n");
  if (i == Text::npos)
    p->by = order_by;
  else if (SES_wstrncasecmp(p->by.c_str() + i, u"ORDER BY", 8) == 0)
    p->by += u", " + order_by.substr(8);
  else
    p->by += u" " + order_by;
}

int S_parts(DB_StreamRecord *s, Parts *p) {
  SE_WCHAR *select = nullptr, *from = nullptr, *where = nullptr, *by = nullptr, *alias = nullptr;
  int rc = db_stream_make_statement_parts(s, &select, &from, &where, &by, &alias);
  if (rc == 0) *p = Parts{select, from, where, by, alias ? Text(alias) : Text()};
  free(select), free(from), free(where), free(by), free(alias);
  if (rc == 0) S_merge_order_by(p);
  return rc;
}

// The text after a leading keyword and blanks ("SELECT ", " FROM ", " WHERE ").
Text S_after(const Text &t, const char16_t *keyword) {
  size_t i = t.find_first_not_of(u" \t\n");
  size_t n = SES_wstrlen(keyword);
  if (i == Text::npos) return Text();
  if (SES_wstrncasecmp(t.c_str() + i, keyword, n) == 0) i += n;
  return t.substr(i);
}

// The host's ORDER BY or GROUP BY text of a search in spatial order:
// `order` (the spatial keys) first, the host's ORDER BY items then order
// the rows of equal keys; its GROUP BY text stands before the order.
Text S_ordered_tail(const Text &by, const Text &order) {
  size_t i = by.find_first_not_of(u" \t\n");
  if (i == Text::npos) return order;
  if (SES_wstrncasecmp(by.c_str() + i, u"ORDER BY", 8) != 0) return by + order;
  return order + u", " + by.substr(i + 8);
}

// The tail of a grid search in spatial order: each candidate at its first
// cell of the window alone, the rows in the order of those cells.
Text S_spatial_order_tail(const Text &by) {
  return u" AND s_.rn =1 " + S_ordered_tail(by, u"  order by s_.gx, s_.gy ");
}

// The spatial order of an SDO_GEOMETRY search, which has no grid cells:
// the rows by the lower-left corner of their bounding rectangles, least x
// first, then least y (the order of the cells as they shrink).
Text S_sdo_spatial_order(const Text &shape) {
  return u" ORDER BY SDO_GEOM.SDO_MIN_MBR_ORDINATE(" + shape +
         u", 1), SDO_GEOM.SDO_MIN_MBR_ORDINATE(" + shape + u", 2)";
}

// A layer's number as an SQL literal in parentheses, exact to the last bit
// of the double (a negative one never follows a "-" bare).
Text S_real(double v) {
  char text[40];
  snprintf(text, sizeof text, "(%.17g)", v);
  return Text(text, text + strlen(text));
}

// The spatial order of an ST_GEOMETRY search, which the type's operator
// keeps on its own server ('OrderByGrid') and a server without its index
// may not: the rows by the first-level grid cell of their envelope's
// lower-left corner, column then row, as the grid index orders its cells;
// by the corner itself on a layer without a grid size.
Text S_st_spatial_order(const SE_LayerRecord *l, const Text &minx, const Text &miny) {
  if (!(l->gsize1 > 0)) return u" ORDER BY " + minx + u", " + miny;
  const KvrCoordRefRecord *c = l->coordref;
  auto cell = [&](const Text &v, double origin) {
    return u"FLOOR((" + v + u" - " + S_real(origin) + u") / " + S_real(l->gsize1) + u")";
  };
  return u" ORDER BY " + cell(minx, c ? c->falsex : 0) + u", " + cell(miny, c ? c->falsey : 0);
}

// The host's where text joined after the search's own conditions; in
// spatial order (grid searches only) the tail above in place of the
// host's ORDER BY or GROUP BY text.
Text S_and_where(const Parts &p, const Text &own, bool spatial_order = false) {
  Text rest = S_after(p.where, u"WHERE");
  Text t = own.empty() ? Text() : u" WHERE " + own;
  if (!rest.empty()) t += (own.empty() ? u" WHERE " : u" AND ") + rest;
  if (spatial_order) return t + S_spatial_order_tail(p.by);
  if (!p.by.empty()) t += u" " + p.by;
  return t;
}

Text S_attributes(const DB_StreamRecord *s, const SearchState *st, const Parts &p) {
  if (!attribute_plan(st) || s->column_count <= 0) return Text();
  Text list = S_after(p.select, u"SELECT");
  while (!list.empty() && list.back() == u' ') list.pop_back();
  return list.empty() ? list : list + u", ";
}

// Whether the stream's statement restricts its rows beyond the layer's
// table (keyset, log file, row locks, shape kinds, the host's where): a
// search then reads them through the statement's FROM and WHERE.
bool S_restricted(const Parts &p) { return !S_after(p.where, u"WHERE").empty(); }

// The candidate columns of a layer of points: in spatial order every cell
// row of a point comes numbered by cell (the search keeps the first, the
// tail of S_spatial_order_tail orders by it), else each point once.
Text S_points_candidate_columns(bool spatial_order) {
  return spatial_order ? u"sp_fid, emaxx, emaxy, gx, gy, row_number() over (partition by sp_fid "
                         u"order by gx,gy) rn "
                       : u"DISTINCT sp_fid, emaxx, emaxy ";
}

// The points alone in spatial order: each at its first cell of the window,
// in the order of those cells.
Text S_points_in_spatial_order(const Text &hint, const Text &grid) {
  return u"SELECT S_.sp_fid, S_.emaxx, S_.emaxy FROM (SELECT " + hint +
         S_points_candidate_columns(true) + grid + u") S_ WHERE s_.rn = 1 ORDER BY s_.gx, s_.gy";
}

// A layer of points (plans 10 and 11): the point is the grid row's
// envelope corner, so the feature table is not read at all (a query
// restricted to kinds of shape joins it and takes plans 3 and 4).
int S_points_grid_sql(DB_StreamRecord *s, SearchState *st, const Parts &p, const Text &id,
                      Text table, Text *sql) {
  const SE_LayerRecord *l = s->layer;
  const Text sc = db_layer_column_sql(l), grid_table = u"S" + id;
  Text hint = u"/*+ INDEX(SP_ S" + id + u"_IX1) */ ";
  Text grid = u"FROM " + db_table_sql(l->owner, grid_table.c_str()) + u" SP_ WHERE " +
              S_grid_filter(s, &st->placeholders);
  const bool versioned = st->layer_versioned;
  const bool ordered = db_spatial_order(s);
  if (st->plan == DB_PLAN_POINTS_SEARCH && !versioned && !S_restricted(p)) {
    *sql = ordered ? S_points_in_spatial_order(hint, grid)
                   : u"SELECT " + hint + u"DISTINCT sp_fid, emaxx, emaxy " + grid;
    return 0;
  }
  *sql = u"SELECT /*+ LEADING INDEX(S_ S" + id + u"_IX1) INDEX(" +
         db_sql_identifier(l->table_name) + u" A" + id + u"_IX1) */ " + S_attributes(s, st, p) +
         u"S_.sp_fid, S_.emaxx, S_.emaxy FROM (SELECT " + hint +
         S_points_candidate_columns(ordered) + grid + u") S_ , " + S_after(p.from, u"FROM") +
         S_and_where(p, u"S_.sp_fid = " + table + u"." + sc, ordered);
  return 0;
}

// The host's ORDER BY or GROUP BY text of a search without the layer's
// table (plan 3): the feature table stands under the spatial column's
// name, so each bare mention of the spatial column (a name of its own, not
// behind or before a ".") becomes that table's ".FID". The text is read as
// SQL tokens: literals, quoted names of other columns and comments stay as
// written.
Text S_postfix_for_spatial_column(const Text &by, const SE_WCHAR *spatial_column) {
  std::vector<qel_sql::Token> tokens, column;
  if (!db_sql_tokens(by, &tokens) || !db_sql_tokens(db_sql_identifier(spatial_column), &column) ||
      column.size() != 2)
    return by;
  const qel_sql::Token &name = column[0];
  auto same = [&](const qel_sql::Token &t) {
    return (t.kind == qel_sql::Tok::Word || t.kind == qel_sql::Tok::QIdent) && t.text == name.text;
  };
  Text out = by;
  for (size_t i = tokens.size() - 1; i-- > 0;) {
    const qel_sql::Token &t = tokens[i];
    if (!same(t) || (i > 0 && tokens[i - 1].op(".")) || tokens[i + 1].op(".")) continue;
    out.insert(t.pos + t.len, u".FID");
  }
  return out;
}

int S_grid_sql(DB_StreamRecord *s, SearchState *st, const Parts &p, Text *sql) {
  const SE_LayerRecord *l = s->layer;
  const Text sc = db_layer_column_sql(l), id = S_num(S_index_layer(l));
  Text table = db_table_sql(l->owner, l->table_name);
  // A search of a versioned layer table always joins the version's rows
  // (under their alias): the grid index and the feature table hold every
  // state's.
  const bool versioned = st->layer_versioned;
  if (versioned) table = p.alias;
  if (points_plan(st)) return S_points_grid_sql(s, st, p, id, table, sql);
  Text sub = db_gen_spatial_sqlstmt(s, &st->placeholders);
  Text columns = u"S_.eminx,S_.eminy,S_.emaxx,S_.emaxy ," + sc + u".fid," + sc + u".numofpts," +
                 sc + u".entity" + (st->points_wanted ? u"," + sc + u".points " : Text(u" "));
  const Text features = u"F" + id;
  Text feature_table = db_table_sql(l->owner, features.c_str()) + u" " + sc;
  if (st->plan == DB_PLAN_SEARCH && !versioned && !S_restricted(p)) {
    *sql = u"SELECT /*+ INDEX(" + sc + u" F" + id + u"_UK1) */ " + columns + u"FROM " + sub +
           u" S_, " + feature_table + u" WHERE S_.sp_fid = " + sc + u".fid";
    Text by = p.by.empty() ? p.by : S_postfix_for_spatial_column(p.by, l->spatial_column);
    if (db_spatial_order(s))
      *sql += S_spatial_order_tail(by);
    else if (!by.empty())
      *sql += u" " + by;
    return 0;
  }
  Text from = S_after(p.from, u"FROM");
  if (!s->query.feature_in_from) from += u", " + feature_table;
  *sql = u"SELECT /*+ LEADING INDEX(S_ S" + id + u"_IX1) INDEX(" + sc + u" F" + id +
         u"_UK1) INDEX(" + db_sql_identifier(l->table_name) + u" A" + id + u"_IX1) */ " +
         S_attributes(s, st, p) + columns + u"FROM " + sub + u" S_ , " + from +
         S_and_where(p, u"S_.sp_fid = " + sc + u".fid AND S_.sp_fid = " + table + u"." + sc,
                     db_spatial_order(s));
  return 0;
}

// The registered row-id column of the layer's table, as SQL text.
int S_rowid_column(DB_StreamRecord *s, Text *column) {
  const SE_LayerRecord *l = s->layer;
  Text name = db_table_sql(l->owner, l->table_name);
  SE_Registration reg{};
  int rc = db_registration_get_by_name(s->connection, name.c_str(), &reg);
  if (rc != 0) return rc;
  if (!reg.rowid_column[0]) return SE_NO_ROWID_COLUMN;
  return db_sql_identifier(reg.rowid_column, column);
}

// The window geometry of an SDO search, bound as ":gtype1" ..; for a
// geodetic layer on a release that needs it, its viewport.
Text S_sdo_window(const DB_StreamRecord *s) {
  Text window = u"MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1)";
  if (!db_geodetic_window(s)) return window;
  // The window's corners are longitudes and latitudes of the layer's
  // srid, bound apart (":srid3") for the viewport transform.
  SES_print_qelerr(db_conn_log(s->connection), 1,
                   "spatialtype_spatial_query::geodetic layer query.\n");
  return u"MDSYS.SDO_CS.VIEWPORT_TRANSFORM(" + window + u",:srid3)";
}

// The spatial types: the table's own rows with the candidate columns
// after the attributes, filtered by the window predicate.
int S_type_sql(DB_StreamRecord *s, SearchState *st, const Parts &p, Text *sql) {
  const SE_LayerRecord *l = s->layer;
  Text rowid;
  int rc = S_rowid_column(s, &rowid);
  if (rc != 0) return rc;
  // A versioned layer table's rows are read under their clause's alias.
  const bool versioned = st->layer_versioned;
  Text columns, predicate, order;
  if (st->storage == DB_STORAGE_ST_GEOMETRY && st->marked) {
    // The clause's st_ columns under its alias (its branches test the
    // window); with the points the branch marker and the row's ROWID, by
    // which a cut value is read again from its branch's table.
    const Text v = p.alias + u".";
    columns = v + u"st_minx, " + v + u"st_miny, " + v + u"st_maxx, " + v + u"st_maxy, " + v +
              rowid + u", " + v + u"st_entity, " + v + u"st_numpts";
    st->points_item = st->object_item = 0;
    if (st->points_wanted) {
      columns += u", " + v + u"st_points, " + v + u"st_" + Text(l->spatial_column) + u"$, " + v +
                 u"st_rowid";
      st->points_item = kStCandidateItems + 1;
    }
    columns += u" ";
    st->window_in_version = true;
    if (db_spatial_order(s))
      order = S_ordered_tail(p.by, S_st_spatial_order(l, v + u"st_minx", v + u"st_miny"));
  } else if (st->storage == DB_STORAGE_ST_GEOMETRY) {
    Text t = versioned ? p.alias : db_sql_identifier(l->table_name);
    Text shape = t + u"." + db_layer_column_sql(l);
    columns = shape + u".minx, " + shape + u".miny, " + shape + u".maxx, " + shape + u".maxy, " +
              t + u"." + rowid + u", " + shape + u".entity, " + shape + u".numpts";
    st->points_item = st->object_item = 0;
    DB_StgeomSearchColumns added;
    if (st->points_wanted && versioned) {
      // A row id may stand for rows of several states: the candidate's
      // shape object comes along (or is the host's shape item), whose
      // locator reads cut points whole.
      rc = db_stgeom_search_add_feature(s, &columns, 1, p.alias.c_str(), l->spatial_column, &added);
      if (rc != 0) return rc;
      st->object_item = added.object >= 0 ? kStCandidateItems + 1 + added.object : kHostsObject;
      if (added.points >= 0) st->points_item = kStCandidateItems + 1 + added.points;
    }
    if (st->points_wanted && st->points_item == 0) {
      const int32_t appended = (added.rowid >= 0) + (added.object >= 0);
      if (columns.back() == u' ') columns.pop_back();
      columns += u", " + shape + u".points";
      st->points_item = kStCandidateItems + appended + 1;
    }
    if (columns.back() != u' ') columns += u" ";
    // The version clause of the layer's table carries the window in each
    // of its branches (the statement builder's choice).
    st->window_in_version = versioned && db_search_window_in_version(s);
    if (!st->window_in_version) predicate = db_window_predicate(s, t);
    if (db_spatial_order(s))
      order = S_ordered_tail(p.by, S_st_spatial_order(l, shape + u".minx", shape + u".miny"));
  } else if (st->storage == DB_STORAGE_SDO_TOPO_GEOMETRY) {
    // The table stands under "tg" (a version's rows under their alias);
    // each feature's geometry is the topology's.
    Text t = versioned ? p.alias : Text(u"tg"), shape = t + u"." + db_layer_column_sql(l);
    columns = t + u"." + rowid + u", " + shape + u".get_geometry() ";
    predicate = versioned ? db_window_predicate(s, t)
                          : u"SDO_ANYINTERACT(" + shape + u", " + S_sdo_window(s) + u") = 'TRUE'";
  } else {
    Text table = versioned ? p.alias : db_table_sql(l->owner, l->table_name);
    columns = table + u"." + rowid + u", " + table + u"." + db_layer_column_sql(l) + u" ";
    predicate = db_window_predicate(s, table);
    if (db_spatial_order(s))
      order = S_ordered_tail(p.by, S_sdo_spatial_order(table + u"." + db_layer_column_sql(l)));
  }
  Parts q = p;
  if (!order.empty()) q.by.clear();  // the order takes the host's text in
  *sql = u"SELECT " + S_attributes(s, st, p) + columns + u"FROM " + S_after(p.from, u"FROM") +
         S_and_where(q, predicate) + order;
  return 0;
}

}  // namespace

}  // namespace dbsearch

std::u16string db_layer_column_sql(const SE_LayerRecord *layer) {
  return db_sql_identifier(layer->spatial_column);
}

std::u16string db_gen_spatial_sqlstmt(const DB_StreamRecord *s, int32_t *placeholders) {
  using namespace dbsearch;
  const SE_LayerRecord *l = s->layer;
  Text id = S_num(S_index_layer(l));
  const Text grid = u"S" + id;
  int32_t cells = 0;
  Text filter = S_grid_filter(s, &cells);
  if (placeholders) *placeholders = cells;
  // In spatial order every cell of a candidate comes, numbered by cell
  // (the search keeps the first).
  Text columns = db_spatial_order(s) ? u" sp_fid, eminx, eminy, emaxx, emaxy, gx, gy, row_number() "
                                       u" over (partition by sp_fid order by gx,gy) rn "
                                     : u"DISTINCT sp_fid, eminx, eminy, emaxx, emaxy ";
  return u"(SELECT /*+ INDEX(SP_ S" + id + u"_IX1) */ " + columns + u"FROM " +
         db_table_sql(l->owner, grid.c_str()) + u" SP_ WHERE " + filter + u")";
}

std::u16string db_window_predicate(const DB_StreamRecord *s, const std::u16string &qualifier) {
  using dbsearch::Text;
  const SE_LayerRecord *l = s->layer;
  Text shape = qualifier + u"." + db_layer_column_sql(l);
  if (l->eflags & DB_STORAGE_ST_GEOMETRY) {
    Text owner = db_sql_identifier(
        s->connection->st_geometry_owner[0] ? s->connection->st_geometry_owner : l->owner);
    // The base rows of a version clause bind the window apart.
    Text binds = s->query.versioned && qualifier == u"b" ? u",:5,:6,:7,:8" : u",:1,:2,:3,:4";
    // In spatial order the operator hands the rows out by grid cell.
    return owner + u".ST_EnvIntersects(" + shape + binds +
           (db_spatial_order(s) ? u",'OrderByGrid') = 1" : u") = 1");
  }
  return u"mdsys.sdo_filter(" + shape + u", " + dbsearch::S_sdo_window(s) +
         u", 'querytype=window') = 'TRUE'";
}

bool db_search_window_in_version(const DB_StreamRecord *s) {
  return s && s->layer && s->query.versioned && (s->layer->eflags & DB_STORAGE_ST_GEOMETRY) &&
         !s->query.keyset && !s->update.id_list_flag;
}

bool db_geodetic_window(const DB_StreamRecord *s) {
  if (!s->layer || !(s->layer->layer_mask & 0x2)) return false;
  // The release index the SDO binds go by (the stream's, else the
  // connection's): the database releases that need the viewport form.
  int32_t r = s->sqltype.release_index > 0 ? s->sqltype.release_index
              : s->dbms_release > 0        ? s->dbms_release
                                           : s->connection->dbms_release;
  return r >= 10 && r <= 12;
}

namespace dbsearch {

int whole_points_sql(DB_StreamRecord *s, SearchState *st, Text *sql) {
  const SE_LayerRecord *l = s->layer;
  if (st->storage == DB_STORAGE_ST_GEOMETRY) {
    // A row id may stand for a row of several states: a search of a
    // versioned layer table cannot tell which one's points to read again.
    if (st->layer_versioned) return SE_SHAPE_BUFFER_TOO_SMALL;
    Text rowid;
    if (int rc = S_rowid_column(s, &rowid)) return rc;
    Text t = db_sql_identifier(l->table_name);
    *sql = u"SELECT " + t + u"." + db_layer_column_sql(l) + u".points FROM " +
           db_table_sql(l->owner, l->table_name) + u" " + t + u" WHERE " + t + u"." + rowid +
           u" = :id";
    return 0;
  }
  const Text features = u"F" + S_num(S_index_layer(l));
  *sql = u"SELECT points FROM " + db_table_sql(l->owner, features.c_str()) + u" WHERE fid = :id";
  return 0;
}

int set_grid_envps(DB_StreamRecord *s) {
  const SE_LayerRecord *l = s->layer;
  double units = l->coordref ? l->coordref->xyunits : 1.0;
  const double sizes[3] = {l->gsize1, l->gsize2, l->gsize3};
  if (s->grid_level == 0) {
    memset(s->grid_sizes, 0, sizeof s->grid_sizes);
    memset(s->grid_envelopes, 0, sizeof s->grid_envelopes);
    s->grid_layer_id = l->layer_id;
    for (int i = 0; i < 3 && sizes[i] > 0; i++) {
      int rc = KvrsValueToSystem(0, units, sizes[i], &s->grid_sizes[i]);
      if (rc != 0) return SES_map_shape_error_to_qel(rc);
    }
    int32_t offsets[3];
    DB_GRID_ENVP ranges[3]{};
    db_compute_grid_envps(s->grid_sizes, s->query.envelope, offsets, ranges);
    for (int i = 0; i < 3; i++) {
      const DB_GRID_ENVP &r = ranges[i];
      int64_t *e = s->grid_envelopes[i];
      e[0] = r.minx, e[1] = r.miny, e[2] = r.maxx, e[3] = r.maxy;
    }
  }
  // The current level's cells as the bind values of the block.
  const int64_t *cur = s->grid_envelopes[s->grid_level];
  for (int k = 0; k < 4; k++) db_int64_to_varnumber(cur[k], s->grid_bind_values[k]);
  return 0;
}

int make_search_sql(DB_StreamRecord *s, SearchState *st, Text *sql) {
  Parts p;
  int rc = S_parts(s, &p);
  if (rc != 0) return rc;
  // The statement builder names the layer's table by its clause's alias
  // exactly when the selection versions that table.
  st->layer_versioned = s->query.versioned != 0 && !p.alias.empty();
  // The builder wrote the layer's clause with marked rows (an ST_GEOMETRY
  // shape as its attributes) for this search.
  st->marked =
      st->layer_versioned && st->storage == DB_STORAGE_ST_GEOMETRY && s->query.st_marker_form != 0;
  if (st->storage & DB_FEATURE_TABLE_STORAGE) {
    if ((rc = set_grid_envps(s)) != 0) return rc;
    return S_grid_sql(s, st, p, sql);
  }
  if (st->storage == DB_STORAGE_ST_GEOMETRY || (st->storage & kTypeStorage))
    return S_type_sql(s, st, p, sql);
  return SE_INVALID_LAYER_STORAGE;
}

}  // namespace dbsearch
