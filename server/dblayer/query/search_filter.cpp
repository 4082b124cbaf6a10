// Spatial filter tests of a stream: the cheap test of a row's envelope,
// then the test of a feature's shape, both walking the stream's filters in
// order with AND, each filter's truth flag deciding whether its relation
// must hold or must not. The shape library judges the geometry (its
// envelope and shape calls keep their state in one feature record per filter); this
// module decides which calls to make and how to read their answers. The
// fetched shape of a plain query is tested here too (db_test_feature).
//
// Invariants:
//   1. The envelope test moves its mask row only for a passing record, so
//      the mask rows stay in step with the passing ids.
//   2. The shape test's mask row k always belongs to feature k.
//   3. A filter's feature record owns its buffer, freed with it.
//
// Not here: where the rows come from (search_fetch.cpp) and the filters'
// installation (query_setup.cpp).
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_query.h"
#include "kvr_relation.h"
#include "qel_feature.h"
#include "query_internal.h"
#include "ses_shape_error_map.h"

namespace {

constexpr int32_t kMaskEnvelopeTrue = KVR_MASK_ENVELOPE_TRUE;
constexpr int kMaskOnlyMethod = KVR_SM_ANY_INTERACT;

bool S_disjoint(const DB_SpixCandidate &r, const KvrShapeRecord *shape) {
  return r.minx > shape->maxx || r.miny > shape->maxy || r.maxx < shape->minx ||
         r.maxy < shape->miny;
}

enum class S_Verdict { kSatisfied, kFails, kStatus };

// One filter's envelope test of one record; *status set for kStatus.
S_Verdict S_envelope_filter(DB_FilterSet *set, int j, const DB_SpixCandidate &r, int32_t *mask,
                            int *status) {
  const SE_FILTERW &f = set->filters[j];
  bool truth = f.truth != 0;
  // Disjoint envelopes end every relation but disjointness itself, which
  // they prove: that one is the shape library's envelope call to decide.
  bool disjoint = S_disjoint(r, f.shape) && f.method != KVR_SM_DISJOINT;
  if (disjoint && truth) return S_Verdict::kFails;
  if (!disjoint && f.method <= 1 && !truth) return S_Verdict::kFails;
  *mask = 0;
  if (f.method <= 1) return S_Verdict::kSatisfied;
  KvrsIntEnvelope env{r.minx, r.miny, r.maxx, r.maxy};
  int answer = KvrsEnvSect(&set->specs[j], &env, f.method);
  if (answer < 0) {
    int mapped = SES_map_shape_error_to_qel(answer);
    if (mapped < 0) {
      *status = mapped;
      return S_Verdict::kStatus;
    }
    return S_Verdict::kFails;
  }
  if (answer == KVR_ENVSECT_UNDECIDED) return S_Verdict::kSatisfied;
  if (answer == KVR_ENVSECT_FALSE && truth) return S_Verdict::kFails;
  if (answer == KVR_ENVSECT_TRUE) {
    if (!truth) return S_Verdict::kFails;
    *mask = kMaskEnvelopeTrue;
  }
  return S_Verdict::kSatisfied;
}

// Expands a feature once for the shape test and makes its envelope.
int S_prepare_feature(COMPRESSED_FEATURE *f, const int64_t *envelope, const SE_LayerRecord *layer) {
  SES_FEATURE_LAYER fl{layer ? layer->eflags : 0, layer ? layer->coordref : nullptr,
                       layer ? layer->secondary_coordref : nullptr};
  int rc = SES_feature_uncompress(1, f, layer ? &fl : nullptr);
  if (rc != 0) return rc;
  if ((rc = KvrsShapeGenerateParametricPts(f)) != 0) return SES_map_shape_error_to_qel(rc);
  if (envelope) {
    f->minx = envelope[0], f->miny = envelope[1], f->maxx = envelope[2], f->maxy = envelope[3];
    return 0;
  }
  rc = KvrsNvelop(f);
  return rc == 0 ? 0 : SES_map_shape_error_to_qel(rc);
}

// The relation of one filter with method above 1 that its envelope test
// left open: 0 holds, -1 does not hold, another status.
int S_shape_relation(DB_FilterSet *set, int i, COMPRESSED_FEATURE *f, int32_t *mask) {
  const SE_FILTERW &flt = set->filters[i];
  int r = SES_map_shape_error_to_qel(
      KvrsSrchComp(&set->specs[i], f, flt.method, mask, nullptr, set->mask_flag));
  if (flt.method != KVR_SM_RELATE || r != 0) return r;
  int e = KvrEvaluateRelation(flt.shape->entity, f->entity, *mask, nullptr,
                              flt.relation ? flt.relation : "");
  if (e == 1) return 0;
  if (e == 0) return SE_FAILURE;
  int mapped = SES_map_shape_error_to_qel(e);
  if (mapped == SE_FAILURE) return SE_SHAPE_RELATION_UNDECIDED;
  return mapped;  // a mapped 0 counts as holding
}

// Shape test of one feature: kSatisfied when every filter is, kFails, or
// kStatus with *status (a pending status of a mask-only call included).
S_Verdict S_feature_filters(DB_FilterSet *set, COMPRESSED_FEATURE *f, const int64_t *envelope,
                            int prepare, const SE_LayerRecord *layer, int32_t *masks, int *status) {
  bool prepared = false;
  int pending = 0;
  for (int i = 0; i < set->count; i++) {
    const SE_FILTERW &flt = set->filters[i];
    bool truth = flt.truth != 0;
    bool wants_shape = flt.method > 1 || set->mask_flag == 1;
    if (prepare && wants_shape && !prepared) {
      if ((*status = S_prepare_feature(f, envelope, layer)) != 0) return S_Verdict::kStatus;
      prepared = true;
    }
    int32_t &m = masks[i];
    if (flt.method > 1 && m == 0) {
      int r = S_shape_relation(set, i, f, &m);
      if (r == 0) {
        if (!truth) return S_Verdict::kFails;
      } else if (r == SE_FAILURE) {
        if (truth) return S_Verdict::kFails;
      } else if (truth) {
        *status = r;
        return S_Verdict::kStatus;
      }
      pending = 0;
      continue;
    }
    if (set->mask_flag == 0) continue;
    int r = SES_map_shape_error_to_qel(
        KvrsSrchComp(&set->specs[i], f, kMaskOnlyMethod, &m, nullptr, 1));
    if (r != 0 && r != SE_FAILURE) pending = r;
  }
  if (pending != 0) {
    *status = pending;
    return S_Verdict::kStatus;
  }
  return S_Verdict::kSatisfied;
}

// A fetched feature that failed the filters: plan 2 hands its attribute
// row out with feature id -1, the other plans skip the row (-1).
int S_feature_rejected(DB_StreamRecord *stream, COMPRESSED_FEATURE *f) {
  if (stream->query.plan != DB_PLAN_FEATURES) return SE_FAILURE;
  f->fid = -1;
  return 0;
}

}  // namespace

extern "C" {

int db_test_feature(DB_StreamRecord *stream, int32_t *results) try {
  if (!stream || !stream->feature) return SE_INVALID_POINTER;
  int16_t count = stream->query.filter_count;
  if (results)
    for (int16_t j = 0; j < count; j++) results[j] = 0;
  DB_FilterSet *set = nullptr;
  int rc = db_init_filters(stream, &set);
  if (rc != 0 || !set) return rc;
  COMPRESSED_FEATURE *f = stream->feature;
  if ((rc = S_prepare_feature(f, nullptr, stream->layer)) != 0)
    return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
  DB_SpixCandidate c{f->fid, 0, 0, f->minx, f->miny, f->maxx, f->maxy};
  int32_t passed = 0, id = 0;
  int64_t envelope[4] = {f->minx, f->miny, f->maxx, f->maxy};
  // Row 0 of the set's masks holds this feature's results.
  if ((rc = SES_test_envelopes(1, &c, set, set->masks, &passed, &id)) != 0) return rc;
  if (passed != 1) return S_feature_rejected(stream, f);
  rc = SES_test_features(1, f, envelope, 0, stream->layer, set, set->masks, &passed, &id);
  if (rc == SE_OUT_OF_CLMEM) return SE_OUT_OF_MEMORY;
  if (rc != 0) return SE_FAILURE;
  if (passed != 1) return S_feature_rejected(stream, f);
  if (results)
    for (int16_t j = 0; j < count; j++) results[j] = set->masks[0][j];
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int SES_generate_feature_specs(int16_t count, const SE_FILTERW *filters, void **specs) try {
  if (!specs || (count > 0 && !filters)) return SE_INVALID_POINTER;
  *specs = nullptr;
  if (count <= 0) return 0;
  auto *out = static_cast<KvrsFilterSpec *>(calloc(size_t(count), sizeof(KvrsFilterSpec)));
  if (!out) return SE_OUT_OF_MEMORY;
  *specs = out;
  for (int i = 0; i < count; i++) {
    if (filters[i].filter_type != SE_SHAPE_FILTER) return SE_FILTER_WITHOUT_SHAPE;
    out[i].shape = filters[i].shape;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void SES_free_feature_specs(int16_t count, int32_t, void *specs) try {
  auto *s = static_cast<KvrsFilterSpec *>(specs);
  if (!s) return;
  for (int i = 0; i < count; i++) {
    free(s[i].buffer);
    s[i].buffer = nullptr;
  }
  free(s);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int SES_test_envelopes(int32_t n, const DB_SpixCandidate *records, DB_FilterSet *set,
                       int32_t **masks, int32_t *passed, int32_t *ids) try {
  if (!passed) return SE_INVALID_POINTER;
  *passed = 0;
  if (n > 0 && (!records || !ids)) return SE_INVALID_POINTER;
  int32_t row = 0;
  for (int32_t k = 0; k < n; k++) {
    bool fails = false;
    for (int j = 0; set && j < set->count && !fails; j++) {
      int status = 0;
      S_Verdict v = S_envelope_filter(set, j, records[k], &masks[row][j], &status);
      if (v == S_Verdict::kStatus) return status;
      fails = v == S_Verdict::kFails;
    }
    if (fails) continue;
    ids[(*passed)++] = records[k].fid;
    if (set && set->count > 0) row++;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int SES_test_features(int32_t n, COMPRESSED_FEATURE *features, const int64_t *envelopes,
                      int32_t prepare, const SE_LayerRecord *layer, DB_FilterSet *set,
                      int32_t **masks, int32_t *passed, int32_t *ids) try {
  if (!passed) return SE_INVALID_POINTER;
  *passed = 0;
  if (n > 0 && (!features || !ids)) return SE_INVALID_POINTER;
  for (int32_t k = 0; k < n; k++) {
    COMPRESSED_FEATURE *f = &features[k];
    if (set && set->count > 0) {
      int status = 0;
      const int64_t *env = envelopes ? envelopes + 4 * k : nullptr;
      S_Verdict v = S_feature_filters(set, f, env, prepare, layer, masks[k], &status);
      if (v == S_Verdict::kStatus) return status;
      if (v == S_Verdict::kFails) continue;
    }
    ids[(*passed)++] = f->fid;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_init_filters(DB_StreamRecord *stream, DB_FilterSet **out) try {
  if (!stream || !out) return SE_INVALID_POINTER;
  *out = nullptr;
  int16_t count = stream->query.filter_count;
  if (count <= 0 || !stream->query.filters) return 0;
  if (stream->filter_work) {
    *out = static_cast<DB_FilterSet *>(stream->filter_work);
    return 0;
  }
  int32_t rows = stream->stream_settings.array_size > 0 ? stream->stream_settings.array_size : 1;
  // One block: the set, the row pointers, two scratch arrays and the rows.
  size_t words = size_t(count) * (2 + size_t(rows));
  size_t bytes = sizeof(DB_FilterSet) + sizeof(int32_t *) * size_t(rows) + sizeof(int32_t) * words;
  char *block = static_cast<char *>(calloc(1, bytes));
  if (!block) return SE_OUT_OF_MEMORY;
  auto *set = reinterpret_cast<DB_FilterSet *>(block);
  set->masks = reinterpret_cast<int32_t **>(block + sizeof(DB_FilterSet));
  auto *ints =
      reinterpret_cast<int32_t *>(block + sizeof(DB_FilterSet) + sizeof(int32_t *) * size_t(rows));
  set->scratch[0] = ints;
  set->scratch[1] = ints + count;
  for (int32_t r = 0; r < rows; r++) set->masks[r] = ints + count * (2 + r);
  set->count = count;
  set->rows = rows;
  set->filters = static_cast<SE_FILTERW *>(stream->query.filters);
  set->mask_flag = stream->query.search_word;
  void *specs = nullptr;
  int rc = SES_generate_feature_specs(count, set->filters, &specs);
  if (rc != 0) {
    // Nothing is kept for a refused filter: the next execute refuses it too.
    SES_free_feature_specs(count, 0, specs);
    free(block);
    return rc;
  }
  stream->filter_work = set;
  stream->feature_specs = specs;
  stream->spec_count = count;
  set->specs = static_cast<KvrsFilterSpec *>(specs);
  *out = set;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases the query specifications through its slot.
int S_release_feature_specs(DB_StreamRecord *s, void *, int) {
  SES_free_feature_specs(s->spec_count, 0, s->feature_specs);
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_FEATURE_SPECS, S_release_feature_specs);

}  // namespace
