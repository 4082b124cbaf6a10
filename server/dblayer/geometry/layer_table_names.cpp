// The feature and spatial-index table names of a layer, made from its
// record (read through the layer cache) and, for the typed storages, from
// the index the database holds. Names that need no record are the floor's
// (names_lookup.cpp, names_objects.cpp).
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_layers.h"
#include "geometry_internal.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// The lookup's status stops here: a failure goes to the connection's log with the error held in
// conn->xerr, and the caller gets no return value to test.
void S_sdo_spix_name(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, SE_WCHAR *out) {
  int rc = db_make_sqltype_sidx_table_name(conn, layer->owner, layer->table_name,
                                           layer->spatial_column, out);
  if (rc == 0) return;
  const DB_ExtendedErrorRecord &x = conn->xerr;
  SES_print_qelerr(db_conn_log(conn), 1,
                   "ERROR getting spatial index table.\nError: %d\nDBMS error code: %d\n%U\n%U\n",
                   rc, x.dbms_error, x.message, x.detail);
}

}  // namespace

extern "C" {

void db_make_feature_table_name(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                                SE_WCHAR *out) try {
  SE_LayerRecord *layer = nullptr;
  if (conn && DB_layer_get_info(conn, context, layer_id, &layer) == 0 && layer) {
    db_get_feature_table_name(layer, out, 1);
    return;
  }
  // Without a record, a zeroed one carrying just the id stands in, so the name can depend on
  // nothing else of the layer; the last argument changes from 1 to 0 with it.
  SE_LayerRecord blank{};
  blank.layer_id = layer_id;
  db_get_feature_table_name(&blank, out, 0);
} catch (...) {
  // Nothing thrown may cross the C boundary, and a void function has no status to hand back.
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_spix_table_name(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                             SE_WCHAR *out) try {
  if (!out) return;
  SE_LayerRecord *layer = nullptr;
  // The null test comes first so that the cache is never asked without a connection.
  if (!conn || DB_layer_get_info(conn, context, layer_id, &layer) != 0 || !layer) {
    // No owner is known here, so layer 12 gives plain "S12".
    db_print_name(out, "S%d", layer_id);
    return;
  }
  int32_t kind = 0;
  // A failed lookup discards whatever it left in kind.
  if (db_layer_get_storage_type(conn, context, layer_id, &kind) != 0) kind = 0;
  switch (kind) {
    case DB_STORAGE_QELBINARY:
    case DB_STORAGE_OGCWKB:
    case DB_STORAGE_QELLOB:
      // Owner GIS and layer 12 give "GIS.S12".
      db_print_name(out, "%U.S%d", layer->owner, layer_id);
      break;
    case DB_STORAGE_ST_GEOMETRY:
      db_stgeom_get_spix_table_name(conn, layer->owner, layer->table_name, out);
      break;
    case DB_STORAGE_SDO_GEOMETRY:
      S_sdo_spix_name(conn, layer, out);
      break;
    default:
      // Other storages get an empty string, not the "S" fallback.
      out[0] = 0;
      break;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
