// Envelopes of edited rows against the real server: a layer table of four
// unit squares written through an insert stream, an update stream over it,
// and the envelopes of an insert, of the rows an update selects merged
// with the new shape, of one row by its id, and of a row to delete,
// compared with the envelopes of the very features written.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "db_query.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_fixture.h"

namespace writetest {
namespace {

using repotest::utf8;
using Env = std::array<int64_t, 4>;

constexpr int32_t kLayer = 21;
const Env kUntouched{-7, -7, -7, -7};

class EnvelopeEdits : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    layer_rows(kLayer, 4);  // row i: the unit square at x = 10 + i, y = 10
    if (HasFatalFailure()) return;
    for (int i = 1; i <= 4; i++) {
      features_.push_back(std::make_unique<geomtest::Feature>());
      square(*features_.back(), kLayer, 10 + i);
    }
    square(moved_, kLayer, 30);
  }

  // An update stream of T21 (ID, SHAPE) over the where clause.
  DB_StreamRecord *update_stream(const std::u16string &where) {
    DB_StreamRecord *s = open_stream(kLayer);
    SE_Registration reg = registration(kLayer, owner(), u"T21", DB_REG_HAS_LAYER);
    const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
    EXPECT_EQ(DB_stream_init_update_table(s, &reg, u"T21", 2, names, SES_wstrdup(where.c_str())), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_update_buffer(s, 2, defs_), 0) << utf8(s->extended_error.message);
    return s;
  }

  static Env env_of(const COMPRESSED_FEATURE &f) { return {f.minx, f.miny, f.maxx, f.maxy}; }
  Env row(int i) const { return env_of(*features_[size_t(i - 1)]); }
  static Env merged(Env a, const Env &b) {
    for (int k = 0; k < 2; k++) a[size_t(k)] = std::min(a[size_t(k)], b[size_t(k)]);
    for (int k = 2; k < 4; k++) a[size_t(k)] = std::max(a[size_t(k)], b[size_t(k)]);
    return a;
  }
  // Layer coordinates back to system units.
  Env system(const KvrShapeEnvelope &e) {
    KvrsIntEnvelope ie{};
    EXPECT_EQ(KvrsEnvelopeToSystem(layer(kLayer)->coordref, &e, &ie), 0);
    return {ie.minx, ie.miny, ie.maxx, ie.maxy};
  }

  std::vector<std::unique_ptr<geomtest::Feature>> features_;
  geomtest::Feature moved_;  // a new shape: the unit square at x = 30
  SE_COLUMN_DEFW defs_[2] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
};

TEST_F(EnvelopeEdits, UpdatesMergeTheStoredRowsWithTheNewShape) {
  const struct {
    const char *name;
    const char16_t *where;
    bool new_shape;
    Env expected;
    int32_t layer_id;
  } cases[] = {
      {"two rows and a new shape", u"ID <= 2", true, merged(merged(row(1), row(2)), env_of(moved_)),
       kLayer},
      {"two rows, no new shape", u"ID IN (2, 4)", false, merged(row(2), row(4)), kLayer},
      {"no row, a new shape", u"ID > 100", true, env_of(moved_), kLayer},
      {"no row and no new shape: nothing written", u"ID > 100", false, kUntouched, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamRecord *s = update_stream(c.where);
    Row r(2);
    r.set_int(0, 1);
    if (c.new_shape) r.set_value(1, &moved_);
    Env out = kUntouched;
    int32_t layer_id = -1;
    EXPECT_EQ(
        DB_envelope_get_update(s, r.indicators.data(), r.values.data(), out.data(), &layer_id), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(layer_id, c.layer_id);
    // The stream's envelope cursor is prepared once and runs again.
    out = kUntouched;
    EXPECT_EQ(
        DB_envelope_get_update(s, r.indicators.data(), r.values.data(), out.data(), &layer_id), 0);
    EXPECT_EQ(out, c.expected) << "second run";
    // The same shape for an insert, and the readjust of a given envelope.
    out = kUntouched;
    EXPECT_EQ(
        DB_envelope_get_insert(s, r.indicators.data(), r.values.data(), out.data(), &layer_id), 0);
    EXPECT_EQ(out, c.new_shape ? env_of(moved_) : kUntouched);
  }
}

// An update stream set up again with another where clause: its envelope
// cursor reads the rows of the new one, not those of the text it was
// first prepared from.
TEST_F(EnvelopeEdits, AnUpdateSetUpAgainReadsItsNewRows) {
  DB_StreamRecord *s = update_stream(u"ID <= 2");
  Row r(2);
  r.set_int(0, 1);
  r.set_value(1, &moved_);
  Env out = kUntouched;
  int32_t layer_id = -1;
  ASSERT_EQ(DB_envelope_get_update(s, r.indicators.data(), r.values.data(), out.data(), &layer_id),
            0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(out, merged(merged(row(1), row(2)), env_of(moved_)));
  SE_Registration reg = registration(kLayer, owner(), u"T21", DB_REG_HAS_LAYER);
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  ASSERT_EQ(DB_stream_init_update_table(s, &reg, u"T21", 2, names, SES_wstrdup(u"ID = 4")), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 2, defs_), 0) << utf8(s->extended_error.message);
  out = kUntouched;
  ASSERT_EQ(DB_envelope_get_update(s, r.indicators.data(), r.values.data(), out.data(), &layer_id),
            0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(out, merged(row(4), env_of(moved_)));
}

TEST_F(EnvelopeEdits, OneRowByItsIdAndARowToDelete) {
  DB_StreamRecord *s = update_stream(u"ID = 3");
  Row r(2);
  r.set_value(1, &moved_);
  int32_t id = 3, *id_ref = &id, layer_id = -1;
  KvrShapeEnvelope stored{};
  ASSERT_EQ(DB_envelope_get_rows_update(s, nullptr, &stored, nullptr, &id_ref, u"ID", &layer_id,
                                        r.values.data()),
            0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(system(stored), row(3));
  EXPECT_EQ(layer_id, kLayer);
  id = 4;  // the row-envelope statement runs again for another row
  ASSERT_EQ(DB_envelope_get_rows_update(s, nullptr, &stored, nullptr, &id_ref, u"ID", &layer_id,
                                        r.values.data()),
            0);
  EXPECT_EQ(system(stored), row(4));
  EXPECT_EQ(DB_envelope_get_rows_update(s, nullptr, &stored, nullptr, &id_ref, u"ID = 1 OR 1",
                                        &layer_id, r.values.data()),
            SE_INVALID_PARAM_VALUE)
      << "a row-id column that is no name";
  // Readjust: the stored envelope merged with the new shape; an empty one
  // gives the new shape; no new shape and an empty envelope: untouched.
  Env out = kUntouched;
  EXPECT_EQ(DB_envelope_readjust(s, r.indicators.data(), r.values.data(), &stored, out.data()), 0);
  EXPECT_EQ(out, merged(row(4), env_of(moved_)));
  const KvrShapeEnvelope empty{9.223372036854776e18, 9.223372036854776e18, 0, 0};
  out = kUntouched;
  EXPECT_EQ(DB_envelope_readjust(s, r.indicators.data(), r.values.data(), &empty, out.data()), 0);
  EXPECT_EQ(out, env_of(moved_));
  Row none(2);
  out = kUntouched;
  EXPECT_EQ(DB_envelope_readjust(s, none.indicators.data(), none.values.data(), &empty, out.data()),
            0);
  EXPECT_EQ(out, kUntouched);
  // A row to delete, and one that is not there.
  SE_Registration reg = registration(kLayer, owner(), u"T21", DB_REG_HAS_LAYER);
  out = kUntouched;
  ASSERT_EQ(DB_envelope_get_delete_by_id(s, &reg, 2, out.data(), &layer_id), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(out, row(2));
  out = kUntouched;
  EXPECT_EQ(DB_envelope_get_delete_by_id(s, &reg, 99, out.data(), &layer_id), SE_ROW_NOEXIST);
  EXPECT_EQ(out, kUntouched);
}

// A stream set up for a versioned update keeps its columns in its
// state-update record: the readjust finds the new shape among them (the
// stream's own shape index is never set on that path).
TEST_F(EnvelopeEdits, AVersionedUpdateStreamReadjustsByItsOwnColumns) {
  DB_StreamRecord *s = open_stream(kLayer);
  SE_Registration reg =
      registration(kLayer, owner(), u"T21", DB_REG_HAS_LAYER | DB_REG_MULTIVERSION);
  // The shape first, then the id: the shape is no longer where a plain
  // update's columns would put it.
  SE_COLUMN_DEFW defs[2] = {column(u"SHAPE", DB_COLTYPE_SHAPE), column(u"ID", DB_COLTYPE_INT32)};
  ASSERT_EQ(DB_stream_set_row_state_init(s, &reg, 2, defs, 3), 0)
      << utf8(s->extended_error.message);
  Row r(2);
  r.set_value(0, &moved_);
  r.set_int(1, 3);
  const KvrShapeEnvelope empty{9.223372036854776e18, 9.223372036854776e18, 0, 0};
  Env out = kUntouched;
  EXPECT_EQ(DB_envelope_readjust(s, r.indicators.data(), r.values.data(), &empty, out.data()), 0);
  EXPECT_EQ(out, env_of(moved_));
}

TEST_F(EnvelopeEdits, AStreamWithoutShapeColumnAnswersNothing) {
  DB_StreamRecord *s = open_stream(kLayer);
  SE_Registration reg = registration(kLayer, owner(), u"T21", DB_REG_HAS_LAYER);
  const SE_WCHAR *names[] = {u"ID"};
  ASSERT_EQ(DB_stream_init_update_table(s, &reg, u"T21", 1, names, SES_wstrdup(u"ID = 1")), 0);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 1, defs_), 0);
  Row r(1);
  r.set_int(0, 1);
  Env out = kUntouched;
  int32_t layer_id = -1, id = 1, *id_ref = &id;
  KvrShapeEnvelope env{1, 2, 3, 4};
  EXPECT_EQ(DB_envelope_get_insert(s, r.indicators.data(), r.values.data(), out.data(), &layer_id),
            0);
  EXPECT_EQ(DB_envelope_get_update(s, r.indicators.data(), r.values.data(), out.data(), &layer_id),
            0);
  EXPECT_EQ(DB_envelope_readjust(s, r.indicators.data(), r.values.data(), &env, out.data()), 0);
  EXPECT_EQ(DB_envelope_get_rows_update(s, nullptr, &env, nullptr, &id_ref, u"ID", &layer_id,
                                        r.values.data()),
            0);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(layer_id, -1);
}

}  // namespace
}  // namespace writetest
