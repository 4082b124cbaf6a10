// Raster operations whose modules are not built yet: a stream's raster
// handle is only its statements. The shared XML document writer is
// xml_writer.cpp.
#include "db_access.h"
#include "db_guard.h"
#include "db_raster.h"
#include "qel_status.h"

extern "C" {

void db_free_raster_handle(DB_StreamRecord *stream, int) try {
  if (!stream) return;
  for (DB_SDA_DEF &sda : stream->raster_sda) db_sda_free(&sda);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
