// A feature's shape as OGC WKB for the OGCWKB storage and back, the
// soundness test every feature-table writer runs before it writes, the
// rectangle test of the SDO_GEOMETRY writer, and the stream extent
// accumulator that every shape writer of the subsystem merges into. The
// rows themselves are written by feature_rows.cpp.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "kvr_shape.h"
#include "kvr_wkb.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "ses_shape_error_map.h"

namespace {

// Returns the status it logs, so a caller can report and return in one expression; callers pass a
// status already mapped, and that is the number printed.
int S_log(int status, const char *message) {
  SES_print_qelerr(nullptr, 1, message, status);
  return status;
}

int S_mapped(int rc) { return SES_map_shape_error_to_qel(rc); }

// A stored bound is kept only when strictly beyond the incoming one; every
// other case (NaN included) takes the incoming value.
void S_keep_or_replace(double *low, double *high, double in_low, double in_high) {
  if (!(*low < in_low)) *low = in_low;
  if (!(*high > in_high)) *high = in_high;
}

}  // namespace

extern "C" {

// Works through a temporary shape: the feature is duplicated into it, its WKB size is asked for,
// the caller's buffer is grown if too small, and the shape is then written out. The caller keeps
// the buffer between calls and frees it in the end.
int db_feature_to_wkb(COMPRESSED_FEATURE *f, KvrCoordRefRecord *cref, unsigned char **buffer,
                      int32_t *capacity, int32_t *size) try {
  if (!buffer || !capacity || !size || !f) {
    SES_print_qelerr(nullptr, 1, "db_feature_to_wkb: buffer pointer is NULL.\n\n");
    return SE_INVALID_POINTER;
  }
  KvrShape shape = nullptr;
  int rc = KvrShapeCreate(cref, &shape);
  if (rc != 0) return S_log(S_mapped(rc), "db_feature_to_wkb: Error creating shape, rc = %d.\n\n");
  // Marker bytes are saved before the feature is made active and put back even if the duplication
  // fails, so the caller gets its feature back with the marker it came with.
  char marker[4];
  memcpy(marker, f->marker, sizeof marker);
  KvrsShapeSetActive(f);
  rc = KvrShapeDuplicate(f, shape);
  memcpy(f->marker, marker, sizeof marker);
  int32_t need = 0;
  if (rc != 0) {
    rc = S_log(S_mapped(rc), "db_feature_to_wkb: Error duplicating shape, rc = %d.\n\n");
  } else if ((rc = KvrShapeGetWkbSize(shape, &need)) != 0) {
    rc = S_log(S_mapped(rc), "db_feature_to_wkb: Error getting OGC WKB size, rc = %d.\n\n");
  } else if (!*buffer || *capacity < need) {
    // The result goes into a separate pointer because a failed realloc leaves the old block
    // allocated; *buffer and *capacity then still describe it. With a capacity of 100, a need of
    // 93 reuses the block and a need of 141 grows it to exactly 141.
    void *grown = realloc(*buffer, need > 0 ? need : 1);
    if (!grown) {
      rc =
          S_log(SE_OUT_OF_MEMORY, "db_feature_to_wkb: Error allocating OGC WKB points buffer.\n\n");
    } else {
      *buffer = static_cast<unsigned char *>(grown);
      *capacity = need;
    }
  }
  if (rc == 0 && (rc = KvrShapeToWkb(shape, *capacity, size, *buffer)) != 0) {
    rc = S_log(S_mapped(rc), "db_feature_to_wkb: Error converting shape to OGC WKB, rc = %d.\n\n");
    // Pointer and capacity are cleared together, so the next call allocates afresh instead of
    // writing into freed memory.
    free(*buffer);
    *buffer = nullptr;
    *capacity = 0;
  }
  KvrShapeFree(shape);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Parses the WKB into a temporary shape, then rebuilds f from it and compresses the result. f must
// be initialised on entry, because its old contents are released here. Statuses of the Kvr calls
// are mapped; those of the SES calls are returned as they are.
int db_comp_feature_from_wkb(const unsigned char *wkb, int32_t size, const SE_LayerRecord *layer,
                             int16_t entity, COMPRESSED_FEATURE *f) try {
  if (!f) {
    SES_print_qelerr(nullptr, 1,
                     "db_comp_feature_from_wkb: COMPRESSED_FEATURE pointer is NULL.\n\n");
    return SE_INVALID_POINTER;
  }
  if (!layer) {
    SES_print_qelerr(nullptr, 1, "db_comp_feature_from_wkb: SE_LAYER pointer is NULL.\n\n");
    return SE_INVALID_POINTER;
  }
  KvrShape shape = nullptr;
  int rc = KvrShapeCreate(layer->coordref, &shape);
  if (rc != 0)
    return S_log(S_mapped(rc), "db_comp_feature_from_wkb: Error creating shape, rc = %d.\n\n");
  if ((rc = KvrShapeFromWkbOfEntity(shape, wkb, size, entity)) != 0) {
    KvrShapeFree(shape);
    return S_log(S_mapped(rc),
                 "db_comp_feature_from_wkb: Error converting OGC WKB to shape, rc = %d.\n\n");
  }
  // Done only after the WKB has parsed, so input that does not convert leaves f as it was.
  SES_comp_feature_free(f);
  memset(static_cast<void *>(f), 0, sizeof *f);
  rc = SES_comp_feature_alloc2(f, shape->numofpts, shape->nparts, shape->dims, layer->eflags, 1);
  if (rc != 0) {
    KvrShapeFree(shape);
    return S_log(rc, "db_comp_feature_from_wkb: Error allocating compressed feature, rc = %d.\n\n");
  }
  rc = KvrsShapeMemcpy(f, shape);
  KvrShapeFree(shape);
  if (rc != 0) {
    SES_comp_feature_free(f);
    return S_log(
        S_mapped(rc),
        "db_comp_feature_from_wkb: Error copying shape to compressed feature, rc = %d.\n\n");
  }
  if ((rc = SES_feature_compress(f, layer->eflags)) != 0) {
    SES_comp_feature_free(f);
    return S_log(rc, "db_comp_feature_from_wkb: Error compressing feature, rc = %d.\n\n");
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_is_feature_rectangle(const COMPRESSED_FEATURE *f) try {
  if (!f || f->entity != KVR_ENTITY_AREA || f->numofpts != 5 || !f->points) return 0;
  const KvrsIntPoint *p = f->points;
  // Comparing integer coordinates needs no tolerance. (0,0) (4,0) (4,3) (0,3) (0,0) passes; the
  // same box drawn up y first, (0,0) (0,3) (4,3) (4,0) (0,0), fails because p[0].x is 0 and p[3].x
  // is 4.
  return p[0].x == p[3].x && p[3].x == p[4].x && p[1].x == p[2].x && p[0].y == p[1].y &&
         p[1].y == p[4].y && p[2].y == p[3].y;
} catch (...) {
  return db_entry_failed(__func__, 0);
}

// Decodes a private copy of the compressed bytes and compares the outcome with the feature's own
// fields; f itself is not changed.
int db_feature_check_sound(const COMPRESSED_FEATURE *f) try {
  if (!f || !f->compressed) return SE_INVALID_SHAPE;
  // The size is checked against the allocation before any byte is copied; a result below the head
  // size, negative ones included, is refused, so malloc and memcpy get a positive length.
  int32_t size = SES_get_compressed_buffer_size_checked(f->compressed, f->alloc_size);
  if (size < SES_COMP_HEAD_SIZE) return SE_INVALID_SHAPE;
  COMPRESSED_FEATURE probe;
  memset(static_cast<void *>(&probe), 0, sizeof probe);
  KvrsShapeInit(&probe, nullptr);
  probe.compressed = static_cast<unsigned char *>(malloc(size));
  if (!probe.compressed) return SE_OUT_OF_MEMORY;
  memcpy(probe.compressed, f->compressed, size);
  probe.alloc_size = size;
  int rc = SES_feature_uncompress(0, &probe, nullptr);
  // Entity 0 skips the envelope comparison; for it only the entity and the point count have to
  // agree.
  bool same = rc == 0 && probe.entity == f->entity && probe.numofpts == f->numofpts &&
              (f->entity == 0 || (probe.minx == f->minx && probe.miny == f->miny &&
                                  probe.maxx == f->maxx && probe.maxy == f->maxy));
  SES_comp_feature_free(&probe);
  KvrsShapeRelease(&probe);
  return same ? SE_SUCCESS : SE_INVALID_SHAPE;
} catch (...) {
  return db_entry_failed(__func__, SE_INVALID_SHAPE);
}

int db_feature_update_extent(DB_StreamRecord *s, const COMPRESSED_FEATURE *f) try {
  if (!s || !s->layer || !f) return SE_INVALID_POINTER;
  const KvrCoordRefRecord *c = s->layer->coordref;
  if (!c || f->entity <= 0 || f->numofpts == 0) return SE_SUCCESS;  // a nil shape has no extent
  // Z and M start inverted, minimum above maximum, which marks them as absent. Merged into a
  // stored range of 2 to 8, such a pair leaves 2 to 8.
  double env[4] = {}, zm[4] = {9.999e35, 9.999e35, -9.999e35, -9.999e35};
  S_convert_to_plane(f->minx, &env[0], c, 1);
  S_convert_to_plane(f->miny, &env[1], c, 2);
  S_convert_to_plane(f->maxx, &env[2], c, 1);
  S_convert_to_plane(f->maxy, &env[3], c, 2);
  if (s->layer->eflags & SES_EFLAG_HAS_Z) {
    S_convert_to_plane(f->minz, &zm[0], c, 3);
    S_convert_to_plane(f->maxz, &zm[2], c, 3);
  }
  // A minimum measure of -1 counts as no measures, so the inverted pair stays in place.
  if ((s->layer->eflags & SES_EFLAG_HAS_M) && f->minm != -1) {
    S_convert_to_plane(f->minm, &zm[1], c, 4);
    S_convert_to_plane(f->maxm, &zm[3], c, 4);
  }
  return db_layer_update_extent(s, env, zm);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Takes envelope as minx, miny, maxx, maxy and zm as minz, minm, maxz, maxm, in plane units, and
// widens the stream's running extent.
int db_layer_update_extent(DB_StreamRecord *s, const double *envelope, const double *zm) try {
  if (!s || !envelope || !zm) return SE_SUCCESS;
  const double minx = envelope[0], miny = envelope[1], maxx = envelope[2], maxy = envelope[3];
  const double minz = zm[0], minm = zm[1], maxz = zm[2], maxm = zm[3];
  // Skipped only when all four ranges are inverted; a flat shape with a real envelope but no Z or
  // M still merges.
  if (minx > maxx && miny > maxy && minz > maxz && minm > maxm) return SE_SUCCESS;
  double *e = s->write_extent, *r = s->write_zm_range;
  // An extent inverted on either axis holds nothing yet, so the first envelope replaces it whole.
  if (e[0] > e[2] || e[1] > e[3]) {
    e[0] = minx, e[1] = miny, e[2] = maxx, e[3] = maxy;
  } else {
    S_keep_or_replace(&e[0], &e[2], minx, maxx);
    S_keep_or_replace(&e[1], &e[3], miny, maxy);
  }
  int32_t eflags = s->layer ? s->layer->eflags : 0;
  // Without Z on the layer the range is pinned to 0, whatever the caller passed; M is treated
  // likewise below.
  if (!(eflags & SES_EFLAG_HAS_Z)) {
    r[0] = r[2] = 0;
  } else if (r[0] > r[2]) {
    r[0] = minz, r[2] = maxz;
  } else {
    S_keep_or_replace(&r[0], &r[2], minz, maxz);
  }
  if (!(eflags & SES_EFLAG_HAS_M)) {
    // A range with both measures NaN is passed over, because the merge would otherwise store the
    // NaN over good bounds.
    r[1] = r[3] = 0;
  } else if (!(minm != minm && maxm != maxm)) {
    if (r[3] < r[1]) {
      r[1] = minm, r[3] = maxm;
    } else {
      S_keep_or_replace(&r[1], &r[3], minm, maxm);
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_SUCCESS);
}

}  // extern "C"
