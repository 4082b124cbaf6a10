// Operations of the layers subsystem whose modules are not built yet: the
// XML and raster column caches, which hold nothing to release. The layer
// cache and the LAYERS reader are dblayer_cache and dbget_layer; the
// describe cache is describe_cache; the layer tables dblayer_io.
#include <cstdlib>

#include "db_guard.h"
#include "db_layers.h"
#include "qel_status.h"

extern "C" {

void db_xml_cache_free(DB_ConnectionRecord *) try {
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
void db_rastercolumn_cache_free(DB_ConnectionRecord *) try {
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
