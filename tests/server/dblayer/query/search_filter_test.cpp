// The envelope and shape tests of spatial filters (no server): records
// and features against filter rectangles, truth flags, mask rows kept in
// step with the passing ids, a failing shape call under a clear truth flag,
// and feature-record creation with a filter that holds no shape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "db_query.h"
#include "kvr.h"
#include "kvr_relation.h"
#include "kvr_status.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "ses_shape_error_map.h"

namespace {

struct Shape : COMPRESSED_FEATURE {
  Shape() : COMPRESSED_FEATURE{} {}
  ~Shape() { SES_comp_feature_free(this); }
  Shape(const Shape &) = delete;
};

// A coordinate reference of origin 0 and 1 unit (system units equal
// coordinates).
struct Ref {
  KvrCoordRefRecord *c = nullptr;
  explicit Ref(double units = 1) {
    KvrCoordRefCreate(&c);
    KvrCoordRefSetXY(c, 0, 0, units);
  }
  ~Ref() { KvrCoordRefFree(c); }
};

void S_rectangle(Shape *f, KvrCoordRefRecord *c, double x0, double y0, double x1, double y1,
                 int32_t fid) {
  ASSERT_EQ(KvrsShapeInit(f, c), 0);
  KvrShapeEnvelope e{x0, y0, x1, y1};
  ASSERT_EQ(KvrShapeGenerateRectangle(f, &e), 0);
  ASSERT_EQ(SES_feature_compress(f, 0), 0);
  f->fid = fid;
}

// A filter set over filters with specs and mask rows of its own.
struct Filters {
  std::vector<SE_FILTERW> filters;
  std::vector<std::vector<int32_t>> rows;
  std::vector<int32_t *> row_ptrs;
  DB_FilterSet set{};
  void *specs = nullptr;
  Filters(std::vector<SE_FILTERW> f, int nrows) : filters(std::move(f)) {
    for (int i = 0; i < nrows; i++) rows.emplace_back(filters.size() + 1, -7);
    for (auto &r : rows) row_ptrs.push_back(r.data());
    EXPECT_EQ(SES_generate_feature_specs(int16_t(filters.size()), filters.data(), &specs), 0);
    set.count = int16_t(filters.size());
    set.filters = filters.data();
    set.specs = static_cast<KvrsFilterSpec *>(specs);
    set.masks = row_ptrs.data();
    set.rows = nrows;
  }
  ~Filters() { SES_free_feature_specs(int16_t(filters.size()), 0, specs); }
};

SE_FILTERW S_filter(COMPRESSED_FEATURE *shape, int method, int truth) {
  SE_FILTERW f{};
  f.filter_type = SE_SHAPE_FILTER;
  f.shape = shape;
  f.method = method;
  f.truth = truth;
  return f;
}

TEST(SpatialFilters, EnvelopeTestsByCase) {
  Ref r;
  Shape box;
  S_rectangle(&box, r.c, 100, 100, 200, 200, 0);
  const std::vector<DB_SpixCandidate> records = {
      {1, 0, 0, 120, 120, 130, 130},  // inside
      {2, 0, 0, 300, 300, 310, 310},  // disjoint
      {3, 0, 0, 200, 150, 250, 160},  // touches the right edge
  };
  const struct {
    const char *name;
    std::vector<SE_FILTERW> filters;
    std::vector<int32_t> ids;
  } cases[] = {
      {"no filters: everything passes", {}, {1, 2, 3}},
      {"envelope filter: an edge touch is no disjoint", {S_filter(&box, KVR_SM_ENVP, 1)}, {1, 3}},
      {"envelope filter with truth clear: only the disjoint",
       {S_filter(&box, KVR_SM_ENVP_BY_GRID, 0)},
       {2}},
      {"two filters combine with AND",
       {S_filter(&box, KVR_SM_ENVP, 1), S_filter(&box, KVR_SM_ENVP, 0)},
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Filters f(c.filters, 3);
    std::vector<int32_t> ids(3, 0);
    int32_t passed = -1;
    ASSERT_EQ(SES_test_envelopes(3, records.data(), &f.set, f.set.masks, &passed, ids.data()), 0);
    ids.resize(size_t(passed));
    EXPECT_EQ(ids, c.ids);
    // The passing records' masks are the first rows, in step with the ids
    // (a failing record works in the row the next one reuses); the row
    // after that one is never reached.
    for (size_t row = 0; row < size_t(passed); row++)
      for (size_t j = 0; j < c.filters.size(); j++) EXPECT_EQ(f.rows[row][j], 0) << row << "," << j;
    for (size_t row = size_t(passed) + 1; row < 3; row++)
      for (size_t j = 0; j < c.filters.size(); j++)
        EXPECT_EQ(f.rows[row][j], -7) << row << "," << j;
  }
}

// A filter whose method the shape library judges (above 1) asks its
// envelope call: "cannot hold" (0) fails a record under a set truth flag
// and passes it under a clear one; "undecided" (1) passes it either way,
// its mask left for the shape test (0); "holds" (4096) passes it under a
// set truth flag with the mask 36992 and fails it under a clear one (a
// record that fails leaves its mask at 0 for the next one). An answer the
// call refuses (an unknown method) ends the test with its status.
TEST(SpatialFilters, TheEnvelopeCallsAnswersAgainstTheTruthFlag) {
  Ref r;
  Shape box;
  S_rectangle(&box, r.c, 100, 100, 200, 200, 0);
  const DB_SpixCandidate record = {7, 0, 0, 300, 300, 310, 310};  // apart from the box
  const DB_SpixCandidate partly = {8, 0, 0, 150, 150, 250, 250};  // across its edge
  const DB_SpixCandidate inside = {9, 0, 0, 120, 120, 130, 130};  // within it
  const struct {
    const char *name;
    DB_SpixCandidate record;
    int method, truth;
    int answer;  // what KvrsEnvSect says, checked below
    int status;
    bool passes;
    int32_t mask;
  } cases[] = {
      {"holds by the envelopes, truth set", record, KVR_SM_DISJOINT, 1, KVR_ENVSECT_TRUE, 0, true,
       KVR_MASK_ENVELOPE_TRUE},
      {"holds by the envelopes, truth clear", record, KVR_SM_DISJOINT, 0, KVR_ENVSECT_TRUE, 0,
       false, 0},
      {"cannot hold, truth set", partly, KVR_SM_WITHIN, 1, KVR_ENVSECT_FALSE, 0, false, 0},
      {"cannot hold, truth clear", partly, KVR_SM_WITHIN, 0, KVR_ENVSECT_FALSE, 0, true, 0},
      {"undecided, truth set", inside, KVR_SM_WITHIN, 1, KVR_ENVSECT_UNDECIDED, 0, true, 0},
      {"undecided, truth clear", inside, KVR_SM_WITHIN, 0, KVR_ENVSECT_UNDECIDED, 0, true, 0},
      {"a method the call refuses", inside, 13, 1, KVR_INVALID_METHOD,
       SES_map_shape_error_to_qel(KVR_INVALID_METHOD), false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Filters f({S_filter(&box, c.method, c.truth)}, 1);
    KvrsIntEnvelope env{c.record.minx, c.record.miny, c.record.maxx, c.record.maxy};
    ASSERT_EQ(KvrsEnvSect(&f.set.specs[0], &env, c.method), c.answer) << "the case's premise";
    int32_t passed = -1, id = 0;
    ASSERT_EQ(SES_test_envelopes(1, &c.record, &f.set, f.set.masks, &passed, &id), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(passed, c.passes ? 1 : 0);
    if (c.passes) {
      EXPECT_EQ(id, c.record.fid);
    }
    EXPECT_EQ(f.rows[0][0], c.mask) << "the filter's mask value";
  }
}

TEST(SpatialFilters, ShapeTestsMarkWhatFailsAndIgnoreAFailedCallUnderAClearTruth) {
  Ref r, other(10);
  Shape box, foreign;
  S_rectangle(&box, r.c, 100, 100, 200, 200, 0);
  S_rectangle(&foreign, other.c, 10, 10, 20, 20, 0);  // another reference: its calls fail
  Shape features[3];
  S_rectangle(&features[0], r.c, 120, 120, 130, 130, 11);  // within the box
  S_rectangle(&features[1], r.c, 150, 150, 260, 260, 12);  // overlaps it
  S_rectangle(&features[2], r.c, 300, 300, 310, 310, 13);  // disjoint
  const struct {
    const char *name;
    std::vector<SE_FILTERW> filters;
    int status;
    std::vector<int32_t> ids;
  } cases[] = {
      {"intersect", {S_filter(&box, KVR_SM_INTERSECT, 1)}, 0, {11, 12}},
      {"not intersecting", {S_filter(&box, KVR_SM_INTERSECT, 0)}, 0, {13}},
      {"feature within the filter", {S_filter(&box, KVR_SM_WITHIN, 1)}, 0, {11}},
      {"a failing call under a clear truth flag counts as satisfied",
       {S_filter(&box, KVR_SM_INTERSECT, 1), S_filter(&foreign, KVR_SM_INTERSECT, 0)},
       0,
       {11, 12}},
      {"a failing call under a set truth flag ends the test",
       {S_filter(&foreign, KVR_SM_INTERSECT, 1)},
       SE_COORDREF_MISMATCH,
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Filters f(c.filters, 3);
    for (auto &row : f.rows) std::fill(row.begin(), row.end(), 0);
    std::vector<int32_t> ids(3, 0);
    int32_t passed = -1;
    EXPECT_EQ(SES_test_features(3, features, nullptr, 1, nullptr, &f.set, f.set.masks, &passed,
                                ids.data()),
              c.status);
    ids.resize(size_t(passed < 0 ? 0 : passed));
    EXPECT_EQ(ids, c.ids);
  }
}

// With the mask flag the shape library fills every filter's mask: a
// relation matrix for the shape test, and for an envelope filter too.
TEST(SpatialFilters, TheMaskFlagFillsEveryFiltersMask) {
  Ref r;
  Shape box;
  S_rectangle(&box, r.c, 100, 100, 200, 200, 0);
  Shape feature[1];
  S_rectangle(&feature[0], r.c, 150, 150, 260, 260, 12);
  Filters f({S_filter(&box, KVR_SM_INTERSECT, 1), S_filter(&box, KVR_SM_ENVP, 1)}, 1);
  f.set.mask_flag = 1;
  for (auto &row : f.rows) std::fill(row.begin(), row.end(), 0);
  int32_t passed = 0, id = 0;
  ASSERT_EQ(SES_test_features(1, feature, nullptr, 1, nullptr, &f.set, f.set.masks, &passed, &id),
            0);
  EXPECT_EQ(passed, 1);
  EXPECT_EQ(id, 12);
  EXPECT_NE(f.rows[0][0] & KVR_MASK_MATRIX, 0) << "the relation's matrix";
  EXPECT_NE(f.rows[0][1] & KVR_MASK_MATRIX, 0)
      << "asked of the shape library for the envelope filter too";
  // Without the flag the envelope filter's mask is left as the envelope
  // test wrote it.
  Filters g({S_filter(&box, KVR_SM_ENVP, 1)}, 1);
  for (auto &row : g.rows) std::fill(row.begin(), row.end(), 0);
  ASSERT_EQ(SES_test_features(1, feature, nullptr, 1, nullptr, &g.set, g.set.masks, &passed, &id),
            0);
  EXPECT_EQ(g.rows[0][0], 0);
}

TEST(SpatialFilters, ASpecOfAFilterWithoutShapeIsRefusedButHandedOut) {
  Ref r;
  Shape box;
  S_rectangle(&box, r.c, 0, 0, 1, 1, 0);
  std::vector<SE_FILTERW> filters = {S_filter(&box, KVR_SM_INTERSECT, 1),
                                     S_filter(&box, KVR_SM_INTERSECT, 1)};
  filters[1].filter_type = 2;
  void *specs = nullptr;
  EXPECT_EQ(SES_generate_feature_specs(2, filters.data(), &specs), SE_FILTER_WITHOUT_SHAPE);
  ASSERT_NE(specs, nullptr) << "the caller frees what was made";
  EXPECT_EQ(static_cast<KvrsFilterSpec *>(specs)[0].shape, &box);
  SES_free_feature_specs(2, 0, specs);
  SES_free_feature_specs(2, 0, nullptr);
}

}  // namespace
