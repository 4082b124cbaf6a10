/* qel_coordref.h -- the host's default false origins and units of a
 * coordinate system, written into a shape-library coordinate reference.
 *
 * The defaults put the whole domain of the system into system units at
 * high precision: a geographic system gets origin (-400, -400) and a
 * billion units per degree; any other system origin
 * (-450359962737.05, -450359962737.05) and 10,000 units per unit; z and m
 * get origin -100000 and 10,000 units each.
 */
#ifndef QEL_COORDREF_H
#define QEL_COORDREF_H

#include <stdint.h>

#include "kvr_coordref.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets falsex, falsey, xyunits, falsez, zunits, falsem and munits of cref
 * from the coordinate system named by code (a well-known code) or, when
 * the code names none, by cref's description text; nothing else of cref
 * changes. The option bits are the caller's request flags; this host
 * accepts them and has no variant that depends on them. 0;
 * SE_INVALID_POINTER for a null reference; SE_INVALID_COORDSYS when
 * neither names a system. */
int SES_coordref_get_default_offsets_units(int32_t code, int32_t options, KvrCoordRef cref);

#ifdef __cplusplus
}
#endif

#endif /* QEL_COORDREF_H */
