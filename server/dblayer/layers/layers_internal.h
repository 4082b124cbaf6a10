/* layers_internal.h -- helpers shared by the modules of the layers
 * subsystem and not called from outside it (C++ only): the storage kind of
 * a flags word, quoted layer table names, the layers_util block runner,
 * and the default and WGS 84 coordinate references.
 */
#ifndef LAYERS_INTERNAL_H
#define LAYERS_INTERNAL_H

#include <string>

#include "db_access.h"
#include "db_layers.h"

struct KvrCoordRefRecord;

/* The feature-table storage kinds, the SDO pair. */
constexpr int32_t kLayerFeatureKinds = 0x13000000;
constexpr int32_t kLayerSdoKinds = 0x8800000;

/* The first storage bit of eflags in the order QELBINARY, ST_GEOMETRY,
 * QELLOB, SDO_TOPO_GEOMETRY, SDO_GEOMETRY, OGCWKB; -196 when none. */
int32_t db_layer_storage_of_flags(int32_t eflags);

/* "<owner>.<name>" with both parts as db_quote_identifier splices them
 * (owner omitted when empty); false when either is refused. */
bool db_layer_quoted_name(const SE_WCHAR *owner, const SE_WCHAR *name, std::u16string *out);

/* Runs a layers_util block: every "%U" of tmpl is the schema owner; the
 * procedure is named "<owner>.layers_util.<procedure>" in a failure. */
int db_layers_util_run(DB_ConnectionRecord *conn, const char *tmpl, const char *procedure,
                       int (*bind)(DB_SDA_DEF *sda, void *context), void *context, int nbinds);

/* 1 when cref is the default reference (srid 0, origins 0, units 1, xy
 * tolerance 2, z and m tolerances 0, and with check_text its text
 * "UNKNOWN" in any case), else 0. */
int S_is_default_coord_ref(const KvrCoordRefRecord *cref, int check_text);
/* Makes cref WGS 1984 (its text buffer must hold 1024 bytes). */
void S_set_default_coord_ref_to_WGS84(KvrCoordRefRecord *cref);

/* Sets to NULL the SDO shapes of an SDO layer whose SDO_GTYPE is of the
 * shape kinds flags names (0x1 also NULL types), and commits; 0 or -51. */
int S_sqltype_delete_feat_by_entity(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                    int32_t flags);

/* -29 when the dimension count of the column's metadata (2, 3 or 4)
 * disagrees with the layer's z and m flags; else 0 or -51. */
int S_compare_diminfo_etype(DB_ConnectionRecord *conn, const SE_LayerRecord *layer);

#endif /* LAYERS_INTERNAL_H */
