// The spatial searches of a case: windows, a shape filter joined with a
// where clause, and a keyset-limited search, each against a brute-force
// test of the same window or filter over the model's shapes (the model's
// envelopes, the shape library's relation of the model's shapes); in a
// version also the windows and the filter with the attributes alone.
#include <algorithm>
#include <cstring>

#include "kvr.h"
#include "lifecycle_case.h"
#include "qel_status.h"

namespace lifecycle {
namespace {

// The model's rows whose shapes the method relates to the filter shape.
Rows S_related(const Rows &rows, COMPRESSED_FEATURE *filter, int method, const ShapeRules &rules,
               int32_t min_code) {
  Rows out;
  KvrsFilterSpec spec{};
  spec.shape = filter;
  for (const auto &[id, r] : rows) {
    if (r.shape.null || r.shape.entity == 0 || r.code < min_code) continue;
    Feature f;
    if (SES_comp_feature_alloc_by_size(&f, rules.eflags, int32_t(r.shape.bytes.size())) != 0)
      continue;
    std::memcpy(f.compressed, r.shape.bytes.data(), r.shape.bytes.size());
    SES_FEATURE_LAYER fl{rules.eflags, rules.cref, nullptr};
    if (SES_feature_uncompress(1, &f, &fl) != 0) continue;
    int32_t mask = 0;
    if (KvrsSrchComp(&spec, &f, method, &mask, nullptr, 0) == 0) out[id] = r;
  }
  free(spec.buffer);
  return out;
}

Rows S_pick(const Rows &rows, const std::vector<int32_t> &ids) {
  Rows out;
  for (int32_t id : ids) out[id] = rows.at(id);
  return out;
}

}  // namespace

// Windows (with an attribute condition, so that the attribute statement
// runs, and without one), a shape filter with and without its window.
void Lifecycle::search() { search_rows(model_, nullptr, ""); }

// The searches over the rows a selection shows (the table's current rows
// without one, a version's with one), each against the same window or
// filter tested over those rows as the model holds them.
void Lifecycle::search_rows(const Rows &rows, DB_StateSelect *sel, const std::string &label) {
  querytest::Description d;
  for (const SE_WCHAR *c : column_names(true, true)) d.columns.push_back(c);
  d.tables = {table_};
  d.query_type = current_rows();
  d.where = u"CODE >= 0";
  const KvrShapeEnvelope windows[] = {
      {100.5, 120.5, 400.5, 380.5}, {-500, -500, 1500, 1500}, {700.25, 10.25, 720.75, 990.75}};
  for (bool condition : {true, false}) {
    if (!condition) {
      if (awaiting(Check::SearchWindowOnly)) break;
      d.where.clear();
    } else if (awaiting(Check::SearchWindow)) {
      continue;
    }
    // The same search text again takes the statement the search before it
    // left in the connection's cache, pointed at the new stream's arrays
    // (a stream with XML columns lays out its own: another stream's
    // statement of the same text would not place its documents).
    const bool reused = c_.extra != Extra::XmlType && c_.extra != Extra::XmlOwn;
    bool again = false;
    for (const KvrShapeEnvelope &w : windows) {
      int32_t hits = conn_->spatial_cache_hits;
      KvrsIntEnvelope sys{};
      ASSERT_EQ(KvrsEnvelopeToSystem(rules_.cref, &w, &sys), 0);
      const int64_t window[4] = {sys.minx, sys.miny, sys.maxx, sys.maxy};
      Rows want = S_pick(rows, envelope_hits(rows, sys.minx, sys.miny, sys.maxx, sys.maxy));
      int rc = 0;
      std::string when = label + (condition ? "" : "no attribute condition, ") + "window (" +
                         std::to_string(w.minx) + " " + std::to_string(w.miny) + ", " +
                         std::to_string(w.maxx) + " " + std::to_string(w.maxy) + ")";
      FetchOptions o;
      o.sel = sel;
      o.window = window;
      Rows got = fetch(d, o, &rc);
      EXPECT_EQ(rc, 0) << when << ": " << fetch_error_;
      if (rc == 0) expect_same(want, got, when.c_str());
      if (again && reused) {
        EXPECT_EQ(conn_->spatial_cache_hits, hits + 1) << when << ": a cached search";
      }
      again = true;
    }
  }
  // In a version, the attributes alone (the shape not among the columns):
  // an ST_GEOMETRY layer's search reads the version clause's marked rows,
  // the shapes' attributes and, for a shape filter, their points.
  querytest::Description attributes = d;
  attributes.columns.clear();
  for (const SE_WCHAR *c : column_names(false, true)) attributes.columns.push_back(c);
  auto without_shapes = [](Rows r) {
    for (auto &[id, row] : r) row.shape = Shape{};
    return r;
  };
  for (const KvrShapeEnvelope &w : windows) {
    if (!sel || awaiting(Check::SearchWindow)) break;
    KvrsIntEnvelope sys{};
    ASSERT_EQ(KvrsEnvelopeToSystem(rules_.cref, &w, &sys), 0);
    const int64_t window[4] = {sys.minx, sys.miny, sys.maxx, sys.maxy};
    Rows want = S_pick(rows, envelope_hits(rows, sys.minx, sys.miny, sys.maxx, sys.maxy));
    std::string when = label + "attributes alone, window (" + std::to_string(w.minx) + " " +
                       std::to_string(w.miny) + ", " + std::to_string(w.maxx) + " " +
                       std::to_string(w.maxy) + ")";
    FetchOptions o;
    o.sel = sel;
    o.window = window;
    int rc = 0;
    Rows got = fetch(attributes, o, &rc);
    EXPECT_EQ(rc, 0) << when << ": " << fetch_error_;
    if (rc == 0) expect_same(without_shapes(want), got, when.c_str());
  }
  {
    Feature rect;
    ASSERT_EQ(querytest::compressed_rectangle(&rect, layer_,
                                              KvrShapeEnvelope{200.5, 200.5, 800.5, 800.5}),
              0);
    std::vector<SE_FILTERW> filters = querytest::shape_filter(&rect, KVR_SM_INTERSECT, 1);
    std::copy(table_.begin(), table_.end(), filters[0].table);
    std::u16string column = u"SHAPE";
    std::copy(column.begin(), column.end(), filters[0].column);
    Rows want = S_related(rows, &rect, KVR_SM_INTERSECT, rules_, 30);
    querytest::Description w = d;
    w.where = u"CODE >= 30";
    const int64_t window[4] = {rect.minx, rect.miny, rect.maxx, rect.maxy};
    for (bool searched : {true, false}) {
      if (awaiting(searched ? Check::SearchFilter : Check::FilterNoWindow)) continue;
      int rc = 0;
      FetchOptions o;
      o.sel = sel;
      o.filters = &filters;
      o.window = searched ? window : nullptr;
      Rows got = fetch(w, o, &rc);
      std::string when = label + (searched ? "shape filter and its window, with a where clause"
                                           : "shape filter without window, with a where clause");
      EXPECT_EQ(rc, 0) << when << ": " << fetch_error_;
      if (rc == 0) expect_same(want, got, when.c_str());
      if (!sel || !searched) continue;
      querytest::Description a = attributes;
      a.where = w.where;
      got = fetch(a, o, &rc);
      when = label + "shape filter and its window, attributes alone";
      EXPECT_EQ(rc, 0) << when << ": " << fetch_error_;
      if (rc == 0) expect_same(without_shapes(want), got, when.c_str());
    }
  }
}

}  // namespace lifecycle
