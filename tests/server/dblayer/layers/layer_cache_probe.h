// Looking at the connection's layer cache from a test: the record the
// cache holds for a layer, seen without a lookup (which could read the row
// again), and change times that make every lookup read the layer's row
// again, as another connection's changes do.
#pragma once

#include <cstdint>

#include "db_connection.h"
#include "db_layers.h"

namespace layertest {

// The cache's own record of layer_id, or null.
inline const SE_LayerRecord *cached_layer(const DB_ConnectionRecord *conn, int32_t layer_id) {
  const DB_LayerCache *c = conn->layer_cache;
  for (int i = 0; c && i < c->entries; i++)
    if (c->slots[i]->layer_id == layer_id) return c->slots[i];
  return nullptr;
}

// While it lives, the layer change time the connection reads moves at
// every call (every lookup of a layer then reads its LAYERS row again);
// the connection's own clock serves again after it.
class MovingLayerChangeTimes {
 public:
  explicit MovingLayerChangeTimes(DB_ConnectionRecord *conn) : conn_(conn) {
    conn_->host_block.layer_change_time_cb = S_next;
  }
  ~MovingLayerChangeTimes() { conn_->host_block.layer_change_time_cb = nullptr; }
  MovingLayerChangeTimes(const MovingLayerChangeTimes &) = delete;
  MovingLayerChangeTimes &operator=(const MovingLayerChangeTimes &) = delete;

 private:
  static uint32_t S_next(void *, int32_t) {
    static uint32_t tick = 1;
    return ++tick;
  }
  DB_ConnectionRecord *conn_;
};

}  // namespace layertest
