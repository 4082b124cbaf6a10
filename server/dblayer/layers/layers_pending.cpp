// Operations of the layers subsystem whose modules are not built yet: the
// release of the XML column cache, which the XML column subsystem keeps.
// The layer cache and the LAYERS reader
// are dblayer_cache and dbget_layer; the describe cache is describe_cache;
// the layer tables dblayer_io; the other migrations dblayer_migrate*.
#include <cstdlib>

#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_xml.h"
#include "layers_migrate.h"
#include "qel_status.h"

extern "C" {

void db_xml_cache_free(DB_ConnectionRecord *conn) try {
  db_xml_column_cache_free(conn);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The connection close releases the XML column cache through its slot.
[[maybe_unused]] const int kServiceFilled = db_connection_set_service(
    DB_CONNECTION_RELEASE_XML_CACHE, db_connection_release_service<db_xml_cache_free>);

}  // namespace
