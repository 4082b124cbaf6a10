// Raster ids of GeoRaster values: the value (and its bands) an update
// stream's raster-id lookup selects, and the one value a stream's
// condition, checked as one condition, selects for a pyramid request. The
// bands themselves are read by raster_georaster_read.cpp.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "db_query.h"
#include "raster_georaster.h"

void db_raster_geor_lookup(DB_StreamRecord *s, QelCursor &c, int32_t *raster_id, int32_t *count,
                           SE_RasterBandRecord **bands, bool unique) {
  db_geor_init_array(s);
  DB_RasterStreamState &st = db_raster_state(s);
  db_raster_check(db_sda_define_object_by_pos(c.sda, 1, st.value_tdo, st.fetch_values.data(),
                                              SQLT_NTY, st.fetch_inds.data()));
  db_raster_execute_lookup(c, unique);
  *raster_id = db_geor_slot_id(s, 0, nullptr);
  if (*raster_id <= 0) {
    *raster_id = 0;
    return;
  }
  std::map<int32_t, std::vector<SE_RasterBandRecord>> found;
  db_geor_read_metadata(s, {*raster_id}, &found);
  db_raster_copy_bands(found[*raster_id], count, bands);
}

namespace {

// The stream's where clause, "" when it has none.
std::u16string S_condition(const DB_StreamRecord *s) {
  const SE_WCHAR *w = s->where_clause && s->where_clause[0] ? s->where_clause
                      : s->update.delete_condition && s->update.delete_condition[0]
                          ? s->update.delete_condition
                          : nullptr;
  return db_geor_u16(w);
}

bool S_alias_t(const std::u16string &condition) {
  return condition.size() >= 2 && (condition[0] == u't' || condition[0] == u'T') &&
         condition[1] == u'.';
}

// Binds the stream's parameters and, with a row, ":a<n>" to its last value.
void S_bind_stream(DB_StreamRecord *s, QelCursor &c, const STREAM_ROW *row, int32_t *value) {
  if (s->query.param_count > 0) db_raster_check(db_stream_set_parameter_values(s, c.sda));
  if (!row) return;
  if (row->column_count < 1 || !row->values) throw int(SE_INVALID_POINTER);
  const void *v = row->values[row->column_count - 1];
  if (v) std::memcpy(value, v, 4);
  std::string name = ":a" + std::to_string(row->column_count);
  c.bind(name.c_str(), value, nullptr);
}

// The stream's condition as the raster-id lookup splices it: checked as
// one condition, in parentheses (db_condition_sql); "" for none. -42 for
// text that is not one condition.
std::u16string S_checked_condition(const DB_StreamRecord *s) {
  std::u16string raw = S_condition(s), checked;
  if (raw.empty()) return raw;
  if (int rc = db_condition_sql(raw.c_str(), &checked); rc != SE_SUCCESS)
    throw int(db_host_text_status(rc, SE_INVALID_SQL));
  return checked;
}

}  // namespace

// The raster id of the one GeoRaster value the stream's condition (and
// row) selects: -235 when none or the value is NULL; more than one fails as a select into one
// value does (ORA-01422). A condition that names the table "t" reads it
// under that alias; any other reads it by its own name.
int32_t db_geor_selected_raster_id(DB_StreamRecord *s, const SE_RasterColumnRecord *r,
                                   const std::u16string &table, const STREAM_ROW *row) {
  std::u16string col = db_raster_column_sql(r), condition = S_checked_condition(s);
  std::u16string where = condition.empty() ? u"" : u" WHERE " + condition;
  std::u16string sql = u"SELECT t." + col + u".rasterid ";
  if (row || !S_alias_t(S_condition(s)))
    sql += u"FROM (SELECT " + col + u" FROM " + table + where + u") t";
  else
    sql += u"FROM " + table + u" t" + where;
  QelCursor c(s->connection, 1, s->query.param_count + 1);
  c.prepare(db_geor_w(sql));
  int32_t bound = 0, id = 0;
  sb2 ind = 0;
  S_bind_stream(s, c, row, &bound);
  c.define(1, &id, &ind);
  c.execute(1, DB_EXEC_EXACT_FETCH, DB_ORA_NO_DATA);
  if (c.sda->ora_status == DB_ORA_NO_DATA || db_sda_get_rpc(c.sda) < 1 || ind != 0)
    throw int(SE_RASTER_ID_NOT_FOUND);
  return id;
}
