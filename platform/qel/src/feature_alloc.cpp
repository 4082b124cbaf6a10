/* feature_alloc.cpp -- storage and accessors of the host's compressed shape.
 *
 * Sizes a record's points buffer (for a point count, or in bytes), frees
 * what a record holds, computes the fields a feature row does not carry,
 * and answers what a feature has (z, measures, annotation, CAD). The buffer
 * encoding is feature_codec.cpp's.
 */
#include <cstdlib>
#include <cstring>

#include "feature_internal.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "ses_shape_error_map.h"

using namespace qelfeature;

namespace {

/* Bytes a compressed shape of npoints points in nparts parts takes at most
 * (without annotation and CAD parts, which compression adds room for). */
size_t S_points_bound(int32_t npoints, int64_t nparts, int16_t dims) {
  size_t n = npoints > 0 ? (size_t)npoints : 0;
  size_t p = nparts > 0 ? (size_t)nparts : n;
  size_t b = SES_COMP_HEAD_SIZE + 3 * kV32 + 4 * kV64 + p * kV32 + 2 * n * kV64;
  if (dims & KVR_DIM_Z) b += (2 + n) * kV64;
  if (dims & KVR_DIM_M) b += (2 + n) * kV64;
  if (dims & KVR_DIM_IDS) b += n * kV32;
  return b;
}

int16_t S_dims_of_layer(int32_t eflags) {
  return (int16_t)(((eflags & SES_EFLAG_HAS_Z) ? KVR_DIM_Z : 0) |
                   ((eflags & SES_EFLAG_HAS_M) ? KVR_DIM_M : 0));
}

}  // namespace

extern "C" {

int SES_comp_feature_alloc(COMPRESSED_FEATURE *feature, int32_t npoints, int32_t eflags, int init) {
  return SES_comp_feature_alloc2(feature, npoints, npoints, S_dims_of_layer(eflags), eflags, init);
}

int SES_comp_feature_alloc2(COMPRESSED_FEATURE *feature, int32_t npoints, int64_t nparts,
                            int16_t dims, int32_t eflags, int init) {
  (void)init; /* an unmarked record is marked either way */
  if (feature == nullptr) return SE_INVALID_POINTER;
  if (npoints < 0 || npoints > KVR_MAX_POINTS || nparts > KVR_MAX_PARTS)
    return SE_INVALID_PARAM_VALUE;
  S_make_active(feature);
  int16_t all = (int16_t)(dims | S_dims_of_layer(eflags));
  return S_reserve_buffer(feature, S_points_bound(npoints, nparts, all)) ? 0 : SE_OUT_OF_CLMEM;
}

int SES_comp_feature_alloc_by_size(COMPRESSED_FEATURE *feature, int32_t eflags, int32_t size) {
  (void)eflags; /* the size already covers the layer's parts */
  if (feature == nullptr) return SE_INVALID_POINTER;
  if (size < 0) return SE_INVALID_PARAM_VALUE;
  bool fresh = feature->compressed == nullptr;
  size_t need = size < SES_COMP_HEAD_SIZE ? SES_COMP_HEAD_SIZE : (size_t)size;
  if (!S_reserve_buffer(feature, need)) return SE_OUT_OF_CLMEM;
  if (fresh) std::memset(feature->compressed, 0, (size_t)feature->alloc_size); /* the empty shape */
  return 0;
}

void SES_comp_feature_free(COMPRESSED_FEATURE *feature) {
  if (feature == nullptr) return;
  std::free(feature->compressed);
  feature->compressed = nullptr;
  feature->alloc_size = 0;
  KvrsShapeRelease(feature);
  SES_anno_free(feature->anno);
  feature->anno = nullptr;
  if (feature->cad != nullptr) std::free(feature->cad->data);
  std::free(feature->cad);
  feature->cad = nullptr;
}

int SES_calc_notransmit_fields(COMPRESSED_FEATURE *feature) {
  if (feature == nullptr) return SE_INVALID_POINTER;
  int rc = KvrsNvelop(feature);
  KvrCoordRef cref = feature->coordref;
  if (rc != 0 || cref == nullptr || !KvrsCoordRefIsActive(cref))
    return SES_map_shape_error_to_qel(rc);
  double area = 0, len = 0;
  rc = KvrShapeGetArea(feature, &area);
  if (rc == 0) rc = KvrShapeGetLength(feature, &len);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  feature->area = area * cref->xyunits * cref->xyunits;
  feature->len = len * cref->xyunits;
  feature->flags |= KVR_SHAPE_AREA_VALID | KVR_SHAPE_LENGTH_VALID;
  return 0;
}

int SES_comp_feature_has_3D(const COMPRESSED_FEATURE *feature) {
  if (feature == nullptr) return 0;
  return (feature->dims & KVR_DIM_Z) != 0 || (S_buffer_content(feature) & SES_COMP_Z) != 0;
}

int SES_comp_feature_has_measure(const COMPRESSED_FEATURE *feature) {
  if (feature == nullptr) return 0;
  return (feature->dims & KVR_DIM_M) != 0 || (S_buffer_content(feature) & SES_COMP_M) != 0;
}

int SES_comp_feature_has_anno(const COMPRESSED_FEATURE *feature) {
  if (feature == nullptr) return 0;
  return feature->anno != nullptr || (S_buffer_content(feature) & SES_COMP_ANNO) != 0;
}

int SES_comp_feature_has_cad(const COMPRESSED_FEATURE *feature) {
  if (feature == nullptr) return 0;
  bool record = feature->cad != nullptr && feature->cad->length > 0;
  return record || (S_buffer_content(feature) & SES_COMP_CAD) != 0;
}

int SES_comp_feature_entity_has_cad(const COMPRESSED_FEATURE *feature) {
  return feature != nullptr && (S_buffer_content(feature) & SES_COMP_CAD) != 0;
}

}  // extern "C"
