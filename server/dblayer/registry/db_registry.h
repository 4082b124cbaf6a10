/* db_registry.h -- the operations of the table registry that other
 * subsystems call: registration lookups of TABLE_REGISTRY rows and the
 * spatial references of SPATIAL_REFERENCES.
 *
 * Status codes are the host's (0 success, negative failure); failures are
 * recorded in the connection's extended error as each comment says.
 */
#ifndef DB_REGISTRY_H
#define DB_REGISTRY_H

#include <stdint.h>

#include "db_connection.h"
#include "db_host_records.h"
#include "qel_types.h"

/* object_flags bits of a registration. */
#define DB_REG_HAS_ROWID 0x1
#define DB_REG_ROWID_BY_SYSTEM 0x2
#define DB_REG_HAS_LAYER 0x4
#define DB_REG_MULTIVERSION 0x8
#define DB_REG_ROW_LOCKS 0x20
#define DB_REG_HAS_RASTER 0x40
#define DB_REG_IS_VIEW 0x80
#define DB_REG_SINGLE_ROWIDS 0x1000
#define DB_REG_HAS_XML 0x2000
#define DB_REG_ROWID_FROM_NATIVE 0x20000
#define DB_REG_ARCHIVING 0x40000
#define DB_REG_HISTORY_TABLE 0x100000
#define DB_REG_MIGRATING 0x200000
#define DB_REG_CARRIED_FROM_SPATIAL 0x400000

#ifdef __cplusplus
extern "C" {
#endif

/* One TABLE_REGISTRY row by "[owner.]table" (the current user when no
 * owner) or by registration id, into *reg, which is cleared first. Each
 * lookup keeps its statement prepared in its own slot of the connection.
 * 0 found (marker "ReG"); -37 no TABLE_REGISTRY; -220 no such row; -12;
 * -66 for a name that does not parse; the prepare's status; -51 (or the
 * statement layer's status) with the Oracle error in the extended error.
 * A name that is no identifier is simply not found. imv_view_name is kept
 * only when that view exists. */
int DBS_registration_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                 SE_Registration *reg);
int DBS_registration_get_by_id(DB_ConnectionRecord *conn, int32_t registration_id,
                               SE_Registration *reg);

#ifdef __cplusplus
}
#endif

#endif /* DB_REGISTRY_H */
