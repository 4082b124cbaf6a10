// A stream's layer taken from the layer cache: the cached record becomes the
// stream's layer (a layer the stream made itself is released first).
#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"

extern "C" int DB_stream_set_layer(DB_StreamRecord *stream, const SE_WCHAR *table,
                                   const SE_WCHAR *owner) try {
  if (!stream) return SE_INVALID_POINTER;
  SE_LayerRecord *layer = nullptr;
  int rc =
      DB_layer_get_info_by_table_name(stream->connection, stream, table, nullptr, owner, &layer);
  if (rc != SE_SUCCESS) return rc;
  db_stream_release_own_layer(stream);
  stream->layer = layer;
  if (layer) db_wcopy(stream->layer_column_name, DB_COLUMN_NAME_UNITS, layer->spatial_column);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
