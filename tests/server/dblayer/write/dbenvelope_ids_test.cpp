// The extent of an id list against the real server: for row ids (in chunks
// of 150) and for feature ids, the envelope of a few features equals the
// union of their single envelopes; rows without shapes give the empty
// envelope.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "db_query.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_fixture.h"

namespace writetest {
namespace {

using repotest::utf8;

class IdListEnvelope : public WriteTest {
 protected:
  // The union of the single envelopes of fids, in system units.
  std::vector<int64_t> Union(const std::vector<int32_t> &fids) {
    std::vector<int64_t> e = {INT64_MAX, INT64_MAX, 0, 0};
    for (int32_t fid : fids) {
      KvrShapeEnvelope env{};
      double minz = 0, maxz = 0;
      EXPECT_EQ(DB_envelope_get_by_fids(conn(), layer(5), 1, &fid, nullptr, &env, &minz, &maxz),
                SE_SUCCESS);
      KvrsIntEnvelope sys{};
      EXPECT_EQ(KvrsEnvelopeToSystem(layer(5)->coordref, &env, &sys), 0);
      e = {std::min(e[0], sys.minx), std::min(e[1], sys.miny), std::max(e[2], sys.maxx),
           std::max(e[3], sys.maxy)};
    }
    return e;
  }
};

TEST_F(IdListEnvelope, AFewFeaturesGiveTheUnionOfTheirEnvelopes) {
  make_layer(5, DB_STORAGE_QELBINARY | 0x1e, 100);
  for (const char16_t *row : {u"(1, 10)", u"(2, 20)", u"(3, 30)", u"(4, NULL)"})
    repotest::exec(conn(), u"INSERT INTO t5 (id, shape) VALUES " + std::u16string(row));
  const int32_t boxes[][5] = {
      {10, 1000, 2000, 5000, 7000}, {20, 3000, 500, 9000, 4000}, {30, 40000, 41000, 42000, 43000}};
  for (const auto &b : boxes)
    repotest::exec(conn(),
                   u"INSERT INTO f5 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, "
                   u"area, len) VALUES (" +
                       S16(b[0]) + u", 4, 1, " + S16(b[1]) + u", " + S16(b[2]) + u", " + S16(b[3]) +
                       u", " + S16(b[4]) + u", 0, 0)");
  std::vector<int32_t> many;
  for (int32_t id = 1; id <= 301; ++id) many.push_back(id);
  SE_Registration by_row = registration(5, owner(), u"T5", DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
  SE_Registration by_feature = registration(5, owner(), u"T5", DB_REG_HAS_LAYER);
  by_feature.rowid_column[0] = 0;
  // A user row-id column of no integer type: streams read the feature ids.
  repotest::exec(conn(), u"ALTER TABLE t5 ADD (code VARCHAR2(10))");
  repotest::exec(conn(), u"UPDATE t5 SET code = 'c' || id");
  SE_Registration by_text_rowid =
      registration(5, owner(), u"T5", DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
  SES_wstrcpy(by_text_rowid.rowid_column, u"CODE");
  // A row-id column whose name stands in SQL only in double quotes.
  repotest::exec(conn(), u"ALTER TABLE t5 ADD (\"ROW ID\" INTEGER)");
  repotest::exec(conn(), u"UPDATE t5 SET \"ROW ID\" = 100 + id");
  SE_Registration by_quoted_rowid =
      registration(5, owner(), u"T5", DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
  SES_wstrcpy(by_quoted_rowid.rowid_column, u"ROW ID");
  struct {
    const char *name;
    const SE_Registration *reg;
    std::vector<int32_t> ids;
    std::vector<int32_t> fids;  // whose union is expected; none: empty
  } const cases[] = {
      {"two row ids", &by_row, {1, 2}, {10, 20}},
      {"301 row ids in three chunks", &by_row, many, {10, 20, 30}},
      {"a row without a shape", &by_row, {4}, {}},
      {"feature ids", &by_feature, {20, 30}, {20, 30}},
      {"feature ids behind a text row-id column", &by_text_rowid, {10, 30}, {10, 30}},
      {"row ids of a column named in quotes", &by_quoted_rowid, {101, 103}, {10, 30}},
  };
  DB_StreamRecord *s = open_stream(5);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int64_t got[4] = {1, 1, 1, 1};
    ASSERT_EQ(DB_envelope_get_id_list(s, c.reg, layer(5), c.ids.data(),
                                      static_cast<int32_t>(c.ids.size()), got),
              SE_SUCCESS)
        << utf8(s->extended_error.message);
    std::vector<int64_t> expected = Union(c.fids);
    if (!c.fids.empty()) {
      EXPECT_LT(expected[0], expected[2]) << "the features have extents";
    }
    EXPECT_EQ(std::vector<int64_t>(got, got + 4), expected);
  }
}

}  // namespace
}  // namespace writetest
