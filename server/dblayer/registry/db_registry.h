/* db_registry.h -- the operations of the table registry subsystem that
 * other subsystems call. Until the subsystem is built their bodies are
 * stand-ins in standins/registry.cpp, which the build drops once registry/
 * has its own CMakeLists.txt.
 */
#ifndef DB_REGISTRY_H
#define DB_REGISTRY_H

#include "db_column.h"
#include "db_connection.h"
#include "db_host_records.h"

struct KvrCoordRefRecord;

#ifdef __cplusplus
extern "C" {
#endif

/* Drops the connection's keyset table; -1 for a null name, -431 when the
 * drop fails. */
int DB_keysettable_remove(DB_ConnectionRecord *conn, const SE_WCHAR *table);
/* The coordinate reference of a spatial column; 0 or a negative status. */
int DB_table_get_coordref(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                          const SE_WCHAR *column, void *unused, struct KvrCoordRefRecord *coordref);
/* 0 with *flags the dimension bits (0x10000 z, 0x80000 measures) of a value. */
int db_table_get_sdo_eflags(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                            const SE_WCHAR *table, const SE_WCHAR *column, int32_t *flags);
/* Describes "SELECT * FROM <name>": count, definitions, define types and
 * define sizes (the caller frees the three arrays); 0 or the describe
 * status (-37 for a missing table). */
int db_table_describe_from_dbms(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                const SE_Registration *registration, int16_t *count,
                                SE_COLUMN_DEFW **defs, int32_t **define_types,
                                int32_t **define_sizes);

/* The registration of "[owner.]table"; 0, -220 when the table is not
 * registered, or a failure status. */
int DBS_registration_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                 SE_Registration *out);
/* Hands a spare row-id range back to the instance's pool; 0, -900 or a
 * failure status. */
int DBS_registration_return_rowid_range(DB_ConnectionRecord *conn, int32_t registration_id,
                                        uint32_t first, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* DB_REGISTRY_H */
