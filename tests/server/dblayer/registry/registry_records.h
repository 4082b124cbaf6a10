// Filling the host records of the registry tests.
#pragma once

#include <algorithm>
#include <string>

#include "db_access.h"
#include "db_layers.h"
#include "db_registry.h"
#include "kvr_coordref.h"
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

}  // namespace repotest
