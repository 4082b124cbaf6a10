/* db_layers.h -- the operations of the layers subsystem that other
 * subsystems call: the LAYERS reader with its key block, and the host
 * callbacks the layer modules reach through the connection.
 *
 * Status codes are the host's (0 success, negative failure).
 */
#ifndef DB_LAYERS_H
#define DB_LAYERS_H

#include <stdint.h>

#include "db_connection.h"
#include "db_host_records.h"
#include "db_stream.h"
#include "qel_types.h"

/* Empty z or m range of a layer record: minimum above maximum. */
#define DB_LAYER_EMPTY_LOW 9.999e35
#define DB_LAYER_EMPTY_HIGH -9.999e35

/* Layer eflags and layer_mask bits read across the subsystems. */
#define DB_LAYER_HAS_Z 0x10000
#define DB_LAYER_HAS_M 0x80000
#define DB_LAYER_IS_VIEW 0x20000000
#define DB_LAYER_CATALOGUE_FLAGS 0x6009f /* shape bits of a catalogue column */
#define DB_LAYER_MASK_SECONDARY 0x8

/* The key of one LAYERS read. The reader binds each given value once and
 * clears its flag. Allocated zeroed by the caller. */
typedef struct DB_LayerKey {
  int32_t table_given;
  int32_t column_given;
  int32_t owner_given;
  int32_t layer_id; /* bound when 1 or more */
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  SE_WCHAR spatial_column[DB_COLUMN_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR srtext[1024];                     /* receives the coordinate-system text */
  SE_WCHAR data_type[DB_TABLE_NAME_UNITS];   /* catalogue path: the column's type */
  SE_WCHAR data_type_owner[DB_OWNER_NAME_UNITS];
} DB_LayerKey;

#ifdef __cplusplus
extern "C" {
#endif

/* The 47-column select list of every LAYERS read ("%s" of the callers'
 * statement texts). */
extern const char *const DB_LAYERS_SELECT_LIST;

/* "<list> FROM LAYERS ly LEFT OUTER JOIN SPATIAL_REFERENCES sr2 ...,
 * SPATIAL_REFERENCES sr WHERE ly.srid = sr.srid" of the schema owner, into
 * out (units), followed by tail. */
void db_layer_select_text(DB_ConnectionRecord *conn, const char *tail, SE_WCHAR *out, size_t units);

/* Reads one layer with the statement sql (ignored without a repository,
 * where the catalogue's SDO_GEOMETRY and ST_GEOMETRY columns are the
 * layers) and the key's binds (table name upper-cased in place). With
 * to_cache clear, *result must point at a record owning both coordinate
 * references (each with a 1024-byte text buffer or none): it receives the
 * row, keeping its pointers. With to_cache set the record goes to the
 * layer cache; until the connection has one that gives -1.
 * 0; -20 no such layer (also a layer id without a repository, with no
 * statement run); -51 with the error recorded (on the stream when given);
 * the prepare's status; -12; the secondary spatial reference's status. */
int db_layer_get_info(DB_ConnectionRecord *conn, DB_StreamRecord *stream, const SE_WCHAR *sql,
                      SE_LayerRecord **result, DB_LayerKey *key, int32_t cache_mode,
                      int32_t to_cache);

/* The layer's time-last-modified: the host callback's answer, else the
 * current time in seconds. */
uint32_t db_layer_get_TLM(DB_ConnectionRecord *conn, int32_t layer_id);

/* The host's registration lookup; its status (-1 without a callback). */
int db_registration_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                SE_Registration *reg);

#ifdef __cplusplus
}
#endif

#endif /* DB_LAYERS_H */
