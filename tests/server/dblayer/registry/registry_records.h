// Filling the host records of the registry tests.
#pragma once

#include <algorithm>
#include <string>

#include "db_access.h"
#include "db_layers.h"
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

}  // namespace repotest
