// The pieces a stream's own work adds to the branches of a one-state
// filter: the spatial search (hint, candidate columns, grid-index FROM item
// and the condition joining the candidates, or for the spatial types the
// window predicate with the branch's whole version condition), the bound
// id list of an update or delete by ids, and the stream's XPath filters.
// The filters themselves: state_select.cpp; the grid subquery and the
// window predicate: the query streams; the XPath texts: the XML columns.
#include <string>

#include "db_access.h"
#include "db_query.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

constexpr SE_WCHAR kHashAj[] = u"/*+ HASH_AJ */";

constexpr int32_t kStorageMask = DB_STORAGE_SDO_TOPO_GEOMETRY | DB_STORAGE_QELBINARY |
                                 DB_STORAGE_OGCWKB | DB_STORAGE_ST_GEOMETRY |
                                 DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_QELLOB;

bool S_spatial_type(const DB_StreamRecord *stream) {
  return (S_stream_storage(stream) & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) != 0;
}

// The lineage of the states before the deletes a branch may not see
// (number 1 or 2), each bound by the search.
void S_search_lineage(S_Pieces &out, const SE_WCHAR *owner, int number) {
  out.add("SELECT  l.lineage_id FROM ").addW(owner).add(".state_lineages l WHERE ");
  out.add("l.lineage_name = :lineage_name").num(number).add(" AND l.lineage_id <= :state_id");
  out.num(number);
}

// The log's ids joined to the branch's rows.
void S_search_log(const FilterArgs &f, S_Pieces &out, const char *alias) {
  if (!f.log) return;
  out.add(" AND LF.qel_row_id = ").add(alias).add(".").addW(f.rowid).add(" ").eol();
}

// ST_GEOMETRY: the window predicate, then the branch's version condition.
int S_add_stgeom_spatial_where_element(const FilterArgs &f, int branch, const char *alias,
                                       DB_SQLstring *text) {
  const SE_WCHAR *qel = f.conn->schema_owner;
  S_Pieces out{text};
  out.addW(db_window_predicate(f.stream, std::u16string(branch == 0 ? u"b" : u"a")).c_str());
  S_search_log(f, out, branch == 0 ? "b" : "a");
  if (branch == 0) {
    S_add_deletes_anti_join(out.add(" AND "), kHashAj, f.deletes, alias, f.rowid, false);
    out.add("DELETED_AT IN (").eol();
    S_search_lineage(out, qel, 1);
    return out.add(") AND QEL_STATE_ID = 0)").eol().status;
  }
  S_add_deletes_anti_join(out.add(" AND "), kHashAj, f.deletes, alias, f.rowid, true);
  out.add("DELETED_AT IN (");
  S_search_lineage(out, qel, 2);
  out.add(") AND QEL_STATE_ID > 0) AND ").eol().add(alias).eol();
  out.add(".QEL_STATE_ID = SL.lineage_id AND SL.lineage_name = :lineage_name3 AND ");
  return out.add("SL.lineage_id <= :state_id3").eol().status;
}

// SDO_GEOMETRY: the same conditions in the order the sdo_filter form
// takes them.
int S_add_spatialtype_spatial_where_element(const FilterArgs &f, int branch, const char *alias,
                                            DB_SQLstring *text) {
  const SE_WCHAR *qel = f.conn->schema_owner;
  S_Pieces out{text};
  out.addW(db_window_predicate(f.stream, std::u16string(alias, alias + 1)).c_str());
  S_search_log(f, out, alias);
  if (branch == 0) {
    S_add_deletes_anti_join(out.add(" AND "), kHashAj, f.deletes, alias, f.rowid, false);
    out.add("DELETED_AT IN (");
    S_search_lineage(out, qel, 1);
    return out.add(") AND QEL_STATE_ID = 0 )").eol().status;
  }
  S_add_deletes_anti_join(out.add(" AND "), kHashAj, f.deletes, alias, f.rowid, true);
  out.add("DELETED_AT IN (");
  S_search_lineage(out, qel, 2);
  out.add(")) AND ").add(alias).add(".QEL_STATE_ID = SL.lineage_id AND ").eol();
  out.add(alias).add(".QEL_STATE_ID > 0 AND SL.lineage_name = :lineage_name3 AND ");
  return out.add("SL.lineage_id <= :state_id3").eol().status;
}

}  // namespace

int32_t S_stream_storage(const DB_StreamRecord *stream) {
  return stream && stream->layer ? stream->layer->eflags & kStorageMask : 0;
}

int S_add_spatial_hint(const DB_StreamRecord *stream, const char *hint, DB_SQLstring *text) {
  if (S_spatial_type(stream)) return SE_SUCCESS;
  S_Pieces out{text};
  return out.add(hint).add(" ").eol().status;
}

int S_add_spatial_column_list(const DB_StreamRecord *stream, int32_t plan, DB_SQLstring *text) {
  if (!stream || S_spatial_type(stream)) return SE_SUCCESS;
  S_Pieces out{text};
  switch (plan) {
    case DB_PLAN_SEARCH:
    case DB_PLAN_SEARCH_ATTR:
      return out.add(",S_.sp_fid,S_.eminx,S_.eminy,S_.emaxx,S_.emaxy ").eol().status;
    case DB_PLAN_POINTS_SEARCH:
    case DB_PLAN_POINTS_SEARCH_ATTR:
      return out.add(",S_.sp_fid,S_.emaxx,S_.emaxy  ").eol().status;
    default:
      return SE_INVALID_QUERY_PLAN;
  }
}

int S_add_spatial_table_expression(const DB_StreamRecord *stream, DB_SQLstring *text) {
  if (!stream || !stream->layer || S_spatial_type(stream)) return SE_SUCCESS;
  S_Pieces out{text};
  return out.addW(db_gen_spatial_sqlstmt(stream, nullptr).c_str()).add("S_, ").eol().status;
}

int S_add_spatial_where_element(const FilterArgs &f, int branch, const char *alias,
                                DB_SQLstring *text) {
  if (!f.stream || !f.stream->layer) return SE_SUCCESS;
  int32_t storage = S_stream_storage(f.stream);
  if (storage == DB_STORAGE_ST_GEOMETRY)
    return S_add_stgeom_spatial_where_element(f, branch, alias, text);
  if (storage == DB_STORAGE_SDO_GEOMETRY)
    return S_add_spatialtype_spatial_where_element(f, branch, alias, text);
  S_Pieces out{text};
  out.add("S_.SP_FID = ").add(alias).add(".").addW(f.stream->layer->spatial_column);
  return out.eol().status;
}

int S_add_multiset_logfile_query_expression(DB_ConnectionRecord *conn, DB_SQLstring *text) {
  S_Pieces out{text};
  out.add(" (select /*+ CARDINALITY (t 1) */  t.column_value as ID from ");
  out.add(" TABLE (CAST (:numtab AS ").eol().addW(conn->schema_owner).eol();
  return out.add(".qelnumtab)) t) lf,").eol().status;
}

int S_add_multiset_where_element(const char *alias, const SE_WCHAR *column, DB_SQLstring *text) {
  S_Pieces out{text};
  return out.add(" LF.id = ").add(alias).add(".").addW(column).add("  AND ").eol().status;
}

int S_add_xpath_from_element(const FilterArgs &f, bool *written, DB_SQLstring *text) {
  *written = false;
  if (!f.stream || !f.stream->xml_handle) return SE_SUCCESS;
  std::u16string items;
  int rc = db_xml_query_from_items(f.stream, f.owner, f.table, DB_XML_ROW_LIMITS, &items);
  if (rc != SE_SUCCESS || items.empty()) return rc;
  *written = true;
  S_Pieces out{text};
  return out.addW(items.c_str()).eol().status;
}

int S_add_xpath_where_element(const FilterArgs &f, const char *alias, bool *written,
                              DB_SQLstring *text) {
  *written = false;
  if (!f.stream || !f.stream->xml_handle) return SE_SUCCESS;
  std::u16string conditions;
  int rc =
      db_xml_query_conditions(f.stream, f.owner, f.table,
                              std::u16string(alias, alias + std::char_traits<char>::length(alias)),
                              DB_XML_ROW_LIMITS, &conditions);
  if (rc != SE_SUCCESS || conditions.empty()) return rc;
  // The writer opens its first condition with " WHERE ": the branch's own
  // WHERE stands already.
  const std::u16string opening = u" WHERE ";
  if (conditions.compare(0, opening.size(), opening) == 0) conditions.erase(0, opening.size());
  *written = true;
  S_Pieces out{text};
  return out.add("  ").addW(conditions.c_str()).eol().status;
}
