// Filling the host records of the registry tests.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_conn.h"
#include "db_layers.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_query.h"
#include "qel_types.h"

namespace repotest {

// Copies text into a record's text field, terminated (the caller sizes it).
inline void put_text(SE_WCHAR *dst, const std::u16string &text) {
  std::copy(text.begin(), text.end(), dst);
  dst[text.size()] = 0;
}

// Writes the LAYERS row of layer id on owner's table (spatial column
// SHAPE, extent 0..1000, a reference of origin -1000 and 1000 units) through
// the layer writer, with the eflags and description given, and commits.
// The writer's status.
inline int write_layer_row(DB_ConnectionRecord *conn, int32_t id, const std::u16string &owner,
                           const std::u16string &table, int32_t eflags,
                           const std::u16string &description = u"") {
  SE_LayerRecord l{};
  l.layer_id = id;
  put_text(l.owner, owner);
  put_text(l.table_name, table);
  put_text(l.spatial_column, u"SHAPE");
  put_text(l.description, description);
  l.eflags = eflags;
  l.gsize1 = 100;
  l.maxx = l.maxy = 1000;
  l.minz = l.minm = DB_LAYER_EMPTY_LOW;
  l.maxz = l.maxm = DB_LAYER_EMPTY_HIGH;
  l.minimum_id = 1;
  int rc = KvrCoordRefCreate(&l.coordref);
  if (rc != 0) return rc;
  KvrCoordRefSetXY(l.coordref, -1000, -1000, 1000);
  rc = DB_sp_layers_def_insert(conn, &l);
  KvrCoordRefFree(l.coordref);
  if (rc == 0) db_transaction_commit(conn);
  return rc;
}

// Makes the table ITEMS (ID, an auto-increment integer, and NAME, a
// string of 20) through the library's create from descriptions; its status.
inline int create_items_table(DB_ConnectionRecord *conn) {
  SE_DBMS_Column cols[2]{};
  put_text(cols[0].name, u"ID");
  cols[0].qel_type = DB_COLTYPE_INT32;
  cols[0].auto_increment = cols[0].is_unique = 1;
  put_text(cols[1].name, u"NAME");
  cols[1].qel_type = DB_COLTYPE_STRING;
  cols[1].size = 20;
  cols[1].nullable = 1;
  SE_DBMS_Table t{};
  put_text(t.table_name, u"ITEMS");
  t.columns = cols;
  t.column_count = 2;
  return DB_dbms_table_create_with_metadata(conn, nullptr, &t, nullptr);
}

// What the registry takes for the registration's table, one line a
// look-up, each led by the call's status: the object id of its registered
// column (of column type type), its row-query column, its side tables
// (the table named as SQL writes it, name), and the layer id, raster id
// and their columns a new view (view) of the column over name finds.
inline std::vector<std::pair<const char *, std::string>> registry_findings(
    DB_ConnectionRecord *conn, const SE_Registration &reg, const char16_t *name,
    const char16_t *column, int32_t type, const char16_t *view) {
  std::vector<std::pair<const char *, std::string>> found;
  auto status = [](int rc) { return std::to_string(rc); };
  SE_RegisteredColumnRecord rec{};
  put_text(rec.owner, reg.owner);
  put_text(rec.table_name, reg.table_name);
  put_text(rec.column_name, column);
  rec.qel_type = type;
  int rc = db_registered_column_set_object_id(conn, &rec);
  found.emplace_back("a registered column's object",
                     status(rc) + " " + std::to_string(rec.object_id));
  SE_WCHAR row_query[DB_COLUMN_NAME_UNITS] = {0};
  rc = DB_registered_table_get_row_query_column(conn, &reg, row_query);
  found.emplace_back("the row-query column", status(rc) + " " + dbtest::utf8(row_query));
  SE_WCHAR **names = nullptr;
  int32_t count = 0;
  rc = DB_registration_get_dependent_tables(conn, &reg, name, &names, &count);
  std::string listed = status(rc);
  for (int32_t i = 0; i < count; i++) {
    listed += " " + dbtest::utf8(names[i]);
    free(names[i]);
  }
  free(names);
  found.emplace_back("the side tables", listed);
  std::u16string from(name);
  SE_WCHAR *tables[] = {reinterpret_cast<SE_WCHAR *>(from.data())};
  const SE_WCHAR *select[] = {column};
  SE_SQL_CONSTRUCTW construct{};
  construct.num_tables = 1;
  construct.tables = tables;
  int32_t layer = 0, raster = 0;
  SE_WCHAR spatial[DB_COLUMN_NAME_UNITS] = {0}, raster_column[DB_COLUMN_NAME_UNITS] = {0};
  rc = DB_table_create_view(conn, view, 0, 1, nullptr, select, &construct, &layer, spatial, &raster,
                            raster_column);
  found.emplace_back("a view's layer and raster column",
                     status(rc) + " " + std::to_string(layer) + dbtest::utf8(spatial) + " " +
                         std::to_string(raster) + dbtest::utf8(raster_column));
  return found;
}

}  // namespace repotest
