/* kvr.h -- the shape library in one include: statuses, coordinate
 * references, shapes, the shape buffer, WKB and relations. */
#ifndef KVR_H
#define KVR_H

#include "kvr_binary.h"
#include "kvr_coordref.h"
#include "kvr_relation.h"
#include "kvr_shape.h"
#include "kvr_status.h"
#include "kvr_wkb.h"

#endif /* KVR_H */
