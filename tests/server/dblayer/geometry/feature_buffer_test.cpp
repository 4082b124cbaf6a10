// Buffered inserts against the server, for ST_GEOMETRY layers and for the
// feature-table storages (QELBINARY, QELLOB, OGCWKB): seven features with
// an array size of three flush 3, 3 and 1 rows, each row keeping its own
// points; a shape too large for the points buffer is flushed alone; the
// auto-lock function brackets every flush with the batch envelope; a
// refused lock writes nothing; a buffer that does not decode is refused; a
// flush writes the very rows the single-row INSERT writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_edit_caches.h"
#include "db_instance.h"
#include "geometry_fixture.h"
#include "geometry_internal.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

// One recorded call of the auto-lock callback. The row count taken at that moment is what lets the
// tests place each lock before its rows and each unlock after them.
struct LockCall {
  int32_t layer_id;
  // Ordered minx, miny, maxx, maxy, in the units of the features' own integer envelopes.
  int64_t env[4];
  int32_t lock;
  int rows_then;
};
// The callback is a plain function and ignores its first argument, so what it records and reads is
// kept in these globals. S_watch resets them together.
std::vector<LockCall> g_calls;
DB_ConnectionRecord *g_conn = nullptr;
std::u16string g_count_sql;  // the rows written so far, as the lock sees them
// The status S_lock returns for a lock request, or 0 to grant it. An unlock is granted whatever
// this holds.
int g_refuse = 0;

int S_lock(void *, int32_t layer_id, int64_t *env, int32_t lock) {
  // Counting over the stream's own connection makes the rows of its open transaction visible,
  // committed or not. The query runs in the middle of a flush, between the lock and the insert or
  // after the insert.
  g_calls.push_back(
      {layer_id, {env[0], env[1], env[2], env[3]}, lock, dbtest::query_int(g_conn, g_count_sql)});
  return lock && g_refuse ? g_refuse : 0;
}

// The binary values of a one-column select, whole (up to 200,000 bytes).
std::vector<Bytes> S_points(DB_ConnectionRecord *conn, const std::u16string &sql) {
  std::vector<Bytes> out;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  EXPECT_EQ(db_sda_prepare_stmt(&sda, sql.c_str()), 0);
  // One buffer serves every row: each fetch overwrites it, so the loop copies the bytes out before
  // it fetches again.
  std::vector<unsigned char> buf(200000);
  ub2 len = 0;
  EXPECT_EQ(
      db_sda_define_by_pos(&sda, 1, buf.data(), sb4(buf.size()), SQLT_LBI, nullptr, &len, nullptr),
      0);
  EXPECT_EQ(db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN), 0);
  while (db_sda_fetch(&sda, 1) == 0) out.emplace_back(buf.begin(), buf.begin() + len);
  db_sda_free(&sda);
  return out;
}

// Starts a fresh recording. The table named in count_sql has to exist before the first flush,
// because every callback runs that query. Clearing g_calls here lets a test that loops over
// storages count its calls from zero for each stream.
void S_watch(DB_ConnectionRecord *conn, const std::u16string &count_sql) {
  g_calls.clear();
  g_conn = conn;
  g_count_sql = count_sql;
  g_refuse = 0;
  // The cast to void* drops the signature, so the compiler no longer checks it: S_lock's
  // parameters must be kept matching what the library passes.
  db_set_auto_lock_func(reinterpret_cast<void *>(&S_lock));
}

class FeatureBuffer : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    // GoogleTest goes on to TearDown after a skip or a fatal failure in SetUp, but the rest of
    // this body would still run without this return.
    if (IsSkipped() || HasFatalFailure()) return;
    // The result is ignored because the table need not exist. The drop only clears what an earlier
    // run may have left, and the same holds for the sequence below.
    db_execute_ddlsql(conn(), u"DROP TABLE st_b", 0, DB_EXEC_PLAIN);
    repotest::exec(conn(), u"CREATE TABLE st_b (id INTEGER, shape QEL.ST_GEOMETRY)");
    db_execute_ddlsql(conn(), u"DROP SEQUENCE qel_b_seq", 0, DB_EXEC_PLAIN);
    repotest::exec(conn(), u"CREATE SEQUENCE qel_b_seq");
    cref_ = coordref(repository_srid(-1000, 1000, "UNKNOWN"));
    S_watch(conn(), u"SELECT count(*) FROM st_b");
  }
  void TearDown() override {
    // The callback uses g_conn, so it is removed before the base class tears the fixture down. It
    // is registered without naming a connection and would otherwise stay set after this test.
    db_set_auto_lock_func(nullptr);
    StTest::TearDown();
  }
  // An insert stream of array size 3 whose INSERT binds the row ids.
  std::unique_ptr<instancetest::LayerStream> stream(int32_t points_bytes) {
    auto ls =
        std::make_unique<instancetest::LayerStream>(conn(), 3, 100000, points_bytes, 0x4000000);
    SE_LayerRecord &l = ls->layer();
    l.layer_id = 7;
    l.eflags = 0x4000000 | 0x20000000 | 0x4;
    l.coordref = cref_;
    SES_wstrcpy(l.owner, u"QEL");
    SES_wstrcpy(l.table_name, u"ST_B");
    SES_wstrcpy(l.spatial_column, u"SHAPE");
    DB_StreamRecord *s = ls->get();
    s->storage_kind = 0x4000000;
    s->main_sda.nbind_cols = 15;
    EXPECT_EQ(db_sda_prepare_stmt(&s->main_sda,
                                  u"INSERT INTO st_b (id, shape) VALUES (QEL_B_SEQ.NEXTVAL, "
                                  u"QEL.ST_GEOMETRY(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,:st9,"
                                  u":st10,:st11,:st12,:st13,:st14))"),
              0);
    EXPECT_EQ(db_allocate_insert_feature_array(s), 0) << dbtest::utf8(conn()->xerr.message);
    return ls;
  }
  // The ids come from the sequence in insert order, so ordering by id gives the rows in the order
  // they were buffered and rows[i] can be compared with feature i.
  std::vector<Bytes> stored() {
    return S_points(conn(), u"SELECT t.shape.points FROM st_b t ORDER BY id");
  }
  KvrCoordRefRecord *cref_ = nullptr;
};

// With an array size of three, the third and sixth calls fill the batch and flush inside
// db_buffer_feature, which gives the counts 0, 0, 3, 3, 3, 6, 6. The seventh feature waits for
// db_execute_features.
TEST_F(FeatureBuffer, SevenFeaturesFlushThreeThreeOneBracketedByTheAutoLock) {
  auto ls = stream(60000);
  DB_StreamRecord *s = ls->get();
  // Held by pointer so that a feature's address stays the same while the vector grows, and kept to
  // the end because the envelopes and bytes are compared after the last flush.
  std::vector<std::unique_ptr<Feature>> features;
  std::vector<int> rows_after;
  for (int i = 0; i < 7; i++) {
    features.push_back(std::make_unique<Feature>());
    // The lines have 2 to 8 points, a different number each, so a row that received a neighbour's
    // points would not compare equal.
    make_line(features.back().get(), cref_, 2 + i, false, false);
    s->feature = features.back().get();
    int32_t fid = 0;
    ASSERT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), 0) << i;
    rows_after.push_back(dbtest::query_int(conn(), u"SELECT count(*) FROM st_b"));
  }
  ASSERT_EQ(db_execute_features(s), 0);
  s->feature = nullptr;
  EXPECT_EQ(rows_after, (std::vector<int>{0, 0, 3, 3, 3, 6, 6}));
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM st_b"), 7);
  ASSERT_EQ(g_calls.size(), 6u);
  const int flushed[] = {3, 6, 7};
  for (size_t k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    // Each flush leaves two records, the lock at an even index and its unlock right after it, so
    // three flushes give six.
    const LockCall &lock = g_calls[2 * k], &unlock = g_calls[2 * k + 1];
    EXPECT_EQ(lock.lock, 1);
    EXPECT_EQ(unlock.lock, 0);
    EXPECT_EQ(lock.layer_id, 7);
    // The expected count is that of the earlier batches: 3 - 3 = 0, 6 - 3 = 3 and, for the last
    // batch of one row, 7 - 1 = 6.
    EXPECT_EQ(lock.rows_then, flushed[k] - (k == 2 ? 1 : 3)) << "locked before the rows";
    EXPECT_EQ(unlock.rows_then, flushed[k]) << "unlocked after them";
    // The batch envelope: the union of the batch's features.
    int64_t maxx = 0;
    for (int i = flushed[k] - (k == 2 ? 1 : 3); i < flushed[k]; i++)
      maxx = std::max(maxx, features[size_t(i)]->maxx);
    // Only the upper x is compared here; the feature-table test of the same name pattern compares
    // all four sides.
    EXPECT_EQ(lock.env[2], maxx);
    EXPECT_EQ(unlock.env[2], maxx);
  }
  std::vector<Bytes> rows = stored();
  ASSERT_EQ(rows.size(), 7u);
  for (size_t i = 0; i < 7; i++) EXPECT_TRUE(rows[i] == features[i]->bytes()) << i;
}

// The 2000-point line is larger than the whole 4096-byte points buffer, so it can never share a
// batch. Buffering it first flushes small1, then writes the line by itself: two flushes, hence two
// rows and four callback calls.
TEST_F(FeatureBuffer, ALargeShapeIsFlushedAloneAndARefusedLockWritesNothing) {
  auto ls = stream(4096);
  DB_StreamRecord *s = ls->get();
  Feature small1, large, small2;
  make_line(&small1, cref_, 3, false, false);
  make_line(&large, cref_, 2000, false, false);
  make_line(&small2, cref_, 4, false, false);
  ASSERT_GT(SES_get_compressed_buffer_size(large.compressed), 4096);
  int32_t fid = 0;
  s->feature = &small1;
  ASSERT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), 0);
  s->feature = &large;
  // On this stream -10 is not a failure: the count below shows that the row was written by the
  // same call. The feature-table streams further down answer 0 for a large shape.
  EXPECT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), -10) << "its attributes are buffered";
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM st_b"), 2)
      << "the buffered row first, then the large one alone";
  EXPECT_EQ(g_calls.size(), 4u);
  s->feature = &small2;
  ASSERT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), 0);
  g_refuse = -49;
  EXPECT_EQ(db_execute_features(s), SE_LOCK_CONFLICT);
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM st_b"), 2) << "nothing written";
  g_refuse = 0;
  // Succeeds without buffering small2 again, which shows that the refused flush kept it in the
  // batch.
  ASSERT_EQ(db_execute_features(s), 0);
  s->feature = nullptr;
  std::vector<Bytes> rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0] == small1.bytes());
  EXPECT_TRUE(rows[1] == large.bytes());
  EXPECT_TRUE(rows[2] == small2.bytes());
}

}  // namespace

namespace geomtest {
namespace {

using shapecases::shape_cases;

struct Storage {
  const char *name;
  int32_t flag;
};
// The order matters: AFlushWritesTheRowsOfTheSingleRowInsert takes the first two entries by index,
// and they are the storages whose stored bytes equal the compressed shape. OGCWKB has to stay out
// of those two places.
const Storage kTableStorages[] = {{"QELBINARY", DB_STORAGE_QELBINARY},
                                  {"QELLOB", DB_STORAGE_QELLOB},
                                  {"OGCWKB", DB_STORAGE_OGCWKB}};

class FeatureTableBuffer : public GeometryTest {
 protected:
  void TearDown() override {
    db_set_auto_lock_func(nullptr);
    GeometryTest::TearDown();
  }
  // An array-insert stream of layer id (made here with its tables) whose
  // points buffer holds points_bytes; the lock watches F<id>.
  DB_StreamRecord *stream(int32_t id, int32_t storage, int32_t points_bytes) {
    make_layer(id, storage | 0x1e | 0x40000, 100);
    DB_StreamRecord *s = open_stream(id, 3);
    // Set before the array is allocated, so that the allocation below works with this size.
    s->stream_settings.points_buffer_size = points_bytes;
    EXPECT_EQ(db_init_insert_feature(s), 0);
    EXPECT_EQ(db_allocate_insert_feature_array(s), 0) << repotest::utf8(s->extended_error.message);
    // Comes after make_layer because the count reads the layer's own table. It also discards the
    // calls recorded for the previous storage.
    S_watch(conn(), u"SELECT count(*) FROM f" + S16(id));
    return s;
  }
  int rows(int32_t id) { return count_of(u"FROM f" + S16(id)); }
  // The stored row of fid holds exactly the shape sent.
  void expect_row(int32_t id, int32_t storage, int32_t fid, const Bytes &sent) {
    std::vector<Bytes> points =
        ::S_points(conn(), u"SELECT points FROM f" + S16(id) + u" WHERE fid = " + S16(fid));
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
    // to its next row.
    ASSERT_EQ(points.size(), 1u) << fid;
    const Bytes &stored = points[0];
    // The other two storages keep the compressed bytes as they were sent. OGCWKB keeps well-known
    // binary, so that row is decoded into a feature again before its compressed bytes are
    // compared.
    if (storage != DB_STORAGE_OGCWKB) {
      EXPECT_TRUE(stored == sent) << fid;
      return;
    }
    Feature back;
    ASSERT_EQ(db_comp_feature_from_wkb(stored.data(), int32_t(stored.size()), layer(id), 0, &back),
              0);
    EXPECT_TRUE(back.bytes() == sent) << fid;
  }
};

TEST_F(FeatureTableBuffer, SevenFeaturesFlushThreeThreeOneEachRowItsOwnShape) {
  int32_t id = 200;
  for (const Storage &storage : kTableStorages) {
    SCOPED_TRACE(storage.name);
    // Each storage gets a layer and tables of its own, 201 to 203, so the counts start at zero
    // every time.
    id++;
    DB_StreamRecord *s = stream(id, storage.flag, 1 << 20);
    SE_LayerRecord *l = layer(id);
    std::vector<std::unique_ptr<Feature>> features;
    std::vector<int32_t> fids;
    std::vector<int> rows_after;
    for (size_t i = 1; i <= 7; i++) {
      features.push_back(std::make_unique<Feature>());
      build(*features.back(), shape_cases()[i], l, false, false);
      s->feature = features.back().get();
      int32_t fid = 0;
      ASSERT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), 0)
          << i << repotest::utf8(s->extended_error.message);
      // The fid is already known when the feature is buffered, before its row exists, and is given
      // both in the record and through the out argument.
      EXPECT_EQ(features.back()->fid, fid);
      fids.push_back(fid);
      rows_after.push_back(rows(id));
    }
    ASSERT_EQ(db_execute_features(s), 0);
    s->feature = nullptr;
    EXPECT_EQ(rows_after, (std::vector<int>{0, 0, 3, 3, 3, 6, 6}));
    EXPECT_EQ(rows(id), 7);
    // Sorted in a copy because fids must keep the buffering order for the row checks below.
    // std::unique returns the end only when no two neighbours are equal.
    std::vector<int32_t> distinct = fids;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "a new fid each";
    for (size_t i = 0; i < 7; i++) {
      expect_row(id, storage.flag, fids[i], features[i]->bytes());
      EXPECT_GT(count_of(u"FROM s" + S16(id) + u" WHERE sp_fid = " + S16(fids[i])), 0)
          << "its grid rows";
    }
    ASSERT_EQ(g_calls.size(), 6u);
    const int flushed[] = {3, 6, 7};
    for (size_t k = 0; k < 3; k++) {
      SCOPED_TRACE(k);
      const LockCall &lock = g_calls[2 * k], &unlock = g_calls[2 * k + 1];
      int first = k == 0 ? 0 : flushed[k - 1];
      EXPECT_EQ(lock.lock, 1);
      EXPECT_EQ(unlock.lock, 0);
      EXPECT_EQ(lock.layer_id, id);
      EXPECT_EQ(lock.rows_then, first) << "locked before the rows";
      EXPECT_EQ(unlock.rows_then, flushed[k]) << "unlocked after them";
      // Starts inverted, with the minimums at the largest value and the maximums at the smallest,
      // so the first feature of the batch replaces all four.
      int64_t env[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
      for (int i = first; i < flushed[k]; i++) {
        const Feature &f = *features[size_t(i)];
        env[0] = std::min(env[0], f.minx), env[1] = std::min(env[1], f.miny);
        env[2] = std::max(env[2], f.maxx), env[3] = std::max(env[3], f.maxy);
      }
      for (int c = 0; c < 4; c++) {
        EXPECT_EQ(lock.env[c], env[c]) << "the batch envelope, " << c;
        EXPECT_EQ(unlock.env[c], env[c]) << c;
      }
    }
  }
}

TEST_F(FeatureTableBuffer, ALargeShapeIsFlushedAloneFromItsOwnCopy) {
  int32_t id = 210;
  for (const Storage &storage : kTableStorages) {
    SCOPED_TRACE(storage.name);
    id++;
    DB_StreamRecord *s = stream(id, storage.flag, 4096);
    SE_LayerRecord *l = layer(id);
    Feature small1, small2, small3, spoiled;
    build(small1, shape_cases()[3], l, false, false);
    build(small2, shape_cases()[7], l, true, false);
    build(small3, shape_cases()[5], l, false, false);
    build(spoiled, shape_cases()[6], l, false, false);
    // The point count now disagrees with the compressed points, which is what makes
    // db_buffer_feature refuse this shape in the second step.
    spoiled.numofpts += 1;
    sttest::Feature large1, large2;
    sttest::make_line(&large1, l->coordref, 3000, false, false);
    sttest::make_line(&large2, l->coordref, 2500, false, false);
    ASSERT_GT(SES_get_compressed_buffer_size(large2.compressed), 4096);
    // What each large line reads back as (through its WKB for OGCWKB).
    auto expected = [&](COMPRESSED_FEATURE *f) {
      // Copied now, because the step loop frees and rebuilds large1 before its row is read back.
      Bytes sent(f->compressed, f->compressed + SES_get_compressed_buffer_size(f->compressed));
      if (storage.flag != DB_STORAGE_OGCWKB) return sent;
      unsigned char *wkb = nullptr;
      int32_t capacity = 0, size = 0;
      Feature back;
      // The expected bytes take the same trip through WKB that the stored row takes in expect_row.
      // The WKB buffer is allocated by the call and released here with free.
      EXPECT_EQ(db_feature_to_wkb(f, l->coordref, &wkb, &capacity, &size), 0);
      EXPECT_EQ(db_comp_feature_from_wkb(wkb, size, l, 0, &back), 0);
      free(wkb);
      return back.bytes();
    };
    Bytes large1_sent = expected(&large1), large2_sent = expected(&large2);
    struct Step {
      COMPRESSED_FEATURE *feature;
      int status;
      int rows_after;
      const char *why;
    };
    // Rows after each step: large1 is held back (0) and the spoiled shape changes nothing (0).
    // small1 pushes large1 out and is written right after it (2). small2 and small3 wait (2).
    // large2 flushes those two (4) and is then written alone (5).
    const Step steps[] = {
        {&large1, 0, 0, "a large shape waits alone"},
        {&spoiled, SE_INVALID_SHAPE, 0, "a buffer that does not decode is refused"},
        {&small1, 0, 2, "the large shape goes first, alone; this one follows that flush"},
        {&small2, 0, 2, "buffered"},
        {&small3, 0, 2, "buffered"},
        {&large2, 0, 5, "what was buffered goes first, then the large shape alone"},
    };
    std::vector<int32_t> fids;
    for (const Step &step : steps) {
      SCOPED_TRACE(step.why);
      s->feature = step.feature;
      int32_t fid = 0;
      ASSERT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), step.status)
          << repotest::utf8(s->extended_error.message);
      // The refused step is pushed too, so that fids keeps the same indexes as steps: fids[2]
      // belongs to small1, not to the refused shape.
      fids.push_back(fid);
      EXPECT_EQ(rows(id), step.rows_after);
      if (step.feature == &large1) {
        // The host reuses its record before the large shape is written.
        SES_comp_feature_free(&large1);
        // Clears only the COMPRESSED_FEATURE part, so no pointer to the freed memory is left when
        // make_line builds a different, five-point line in the same record. The stored row must
        // still show the 3000-point one.
        static_cast<COMPRESSED_FEATURE &>(large1) = COMPRESSED_FEATURE{};
        sttest::make_line(&large1, l->coordref, 5, false, false);
      }
    }
    EXPECT_EQ(fids[1], 0) << "no fid for the refused shape";
    // Nothing is waiting any more, so this must succeed and leave the count at 5.
    ASSERT_EQ(db_execute_features(s), 0);
    s->feature = nullptr;
    EXPECT_EQ(rows(id), 5);
    expect_row(id, storage.flag, fids[0], large1_sent);
    expect_row(id, storage.flag, fids[2], small1.bytes());
    expect_row(id, storage.flag, fids[3], small2.bytes());
    expect_row(id, storage.flag, fids[4], small3.bytes());
    expect_row(id, storage.flag, fids[5], large2_sent);
    ASSERT_EQ(g_calls.size(), 8u) << "four flushes";
    // Lock and unlock pairs of the four flushes: large1 (0 to 1), small1 (1 to 2), small2 with
    // small3 (2 to 4) and large2 (4 to 5).
    const int rows_then[] = {0, 1, 1, 2, 2, 4, 4, 5};
    for (size_t k = 0; k < g_calls.size(); k++) {
      EXPECT_EQ(g_calls[k].lock, k % 2 == 0 ? 1 : 0) << k;
      EXPECT_EQ(g_calls[k].rows_then, rows_then[k]) << k;
    }
  }
}

// A polygon with z whose measures are all NaN: its row's measures are NULL.
void S_nan_measures(Feature &f, SE_LayerRecord *l) {
  static const double kAllNaN[5] = {shapecases::kNaN, shapecases::kNaN, shapecases::kNaN,
                                    shapecases::kNaN, shapecases::kNaN};
  // A closed ring, so the four corners take five points, the last repeating the first. The z and
  // measure arrays must hold five values to match.
  const auto ring = shapecases::P({0, 0, 0, 10, 10, 10, 10, 0, 0, 0});
  ASSERT_EQ(KvrsShapeInit(&f, l->coordref), 0);
  ASSERT_EQ(KvrShapeGeneratePolygon(&f, 5, 1, nullptr, ring.data(), shapecases::kZ, kAllNaN), 0);
  ASSERT_EQ(SES_feature_compress(&f, l->eflags), 0);
}

// One array execution writes the rows the single-row INSERT writes: every
// column of every row is its own feature's, with z on all rows and
// measures on some and NULL on others in the same batch, a nil shape among
// them.
TEST_F(FeatureTableBuffer, AFlushWritesTheRowsOfTheSingleRowInsert) {
  int32_t id = 230;
  for (const Storage &storage : {kTableStorages[0], kTableStorages[1]}) {
    SCOPED_TRACE(storage.name);
    const int32_t flags = storage.flag | 0x10000 | 0x80000;
    // Two layers per storage, 231 and 232, then 233 and 234. stream() adds the same 0x1e | 0x40000
    // as the make_layer call below, so both layers are created with equal flags.
    const int32_t one_id = ++id, buffered_id = ++id;
    make_layer(one_id, flags | 0x1e | 0x40000, 100);
    DB_StreamRecord *one = open_stream(one_id);
    ASSERT_EQ(db_init_insert_feature(one), 0);
    DB_StreamRecord *s = stream(buffered_id, flags, 1 << 20);
    // Every shape is built twice, once for each layer. The two inserts give out their own fids, so
    // rows are paired by index and never by fid.
    Feature singly[7], buffered[7];
    int32_t one_fids[7] = {}, fids[7] = {};
    // True for 1 and 4. The batches are 0 to 2, 3 to 5 and 6, so each full batch has one row with
    // NULL measures between two that are built the ordinary way.
    auto null_measures = [](size_t i) { return i % 3 == 1; };
    for (size_t i = 0; i < 7; i++) {
      SCOPED_TRACE(i);
      if (null_measures(i)) {
        S_nan_measures(singly[i], layer(one_id));
        S_nan_measures(buffered[i], layer(buffered_id));
      } else {
        build(singly[i], shape_cases()[i], layer(one_id), true, true);
        build(buffered[i], shape_cases()[i], layer(buffered_id), true, true);
      }
      ASSERT_EQ(db_bind_insert_update_feature(one, 1, &singly[i], 1), 0);
      ASSERT_EQ(db_execute_insert_feature(one, &one_fids[i]), 0)
          << repotest::utf8(one->extended_error.message);
      s->feature = &buffered[i];
      ASSERT_EQ(db_buffer_feature(s, nullptr, nullptr, &fids[i]), 0)
          << repotest::utf8(s->extended_error.message);
    }
    ASSERT_EQ(db_execute_features(s), 0) << repotest::utf8(s->extended_error.message);
    s->feature = nullptr;
    // Joins the columns into one text so that a single comparison covers the row. NVL spells out a
    // NULL measure, since Oracle's || would otherwise turn it into nothing and hide it.
    const std::u16string columns =
        u"SELECT TO_CHAR(numofpts) || ',' || TO_CHAR(entity) || ',' || TO_CHAR(eminx) || ',' || "
        u"TO_CHAR(eminy) || ',' || TO_CHAR(emaxx) || ',' || TO_CHAR(emaxy) || ',' || "
        u"TO_CHAR(eminz) || ',' || "
        u"TO_CHAR(emaxz) || ',' || NVL(TO_CHAR(min_measure), 'null') || ',' || "
        u"NVL(TO_CHAR(max_measure), "
        u"'null') || ',' || TO_CHAR(area) || ',' || TO_CHAR(len) ";
    for (size_t i = 0; i < 7; i++) {
      SCOPED_TRACE(i);
      const std::u16string theirs = u"FROM f" + S16(one_id) + u" WHERE fid = " + S16(one_fids[i]);
      const std::u16string ours = u"FROM f" + S16(buffered_id) + u" WHERE fid = " + S16(fids[i]);
      const std::string expected = repotest::utf8(dbtest::query_text(conn(), columns + theirs));
      EXPECT_EQ(repotest::utf8(dbtest::query_text(conn(), columns + ours)), expected);
      // Checks the reference row itself: without NULL measures there, equal texts would prove
      // nothing about NULLs within a batch.
      EXPECT_EQ(expected.find("null,null") != std::string::npos, null_measures(i)) << expected;
      expect_row(buffered_id, storage.flag, fids[i], buffered[i].bytes());
      EXPECT_EQ(count_of(u"FROM s" + S16(buffered_id) + u" WHERE sp_fid = " + S16(fids[i])),
                count_of(u"FROM s" + S16(one_id) + u" WHERE sp_fid = " + S16(one_fids[i])));
    }
  }
}

// An INSERT the server refuses: the flush answers -51 with the refusal on
// the stream and gives back the lock it took for the batch. Outside a user
// transaction it rolls the update transaction back (an uncommitted row of
// another table with it); in a user transaction it takes back only what the
// batch wrote (its feature rows, when its grid rows are refused), and the
// transaction stays open with the host's row.
TEST_F(FeatureTableBuffer, ARefusedInsertRollsBackTheTransactionAndUnlocks) {
  // Three cases by three storages use the ids 241 to 249. One more combination would reach 250,
  // the layer of the next test.
  int32_t id = 240;
  repotest::exec(conn(), u"CREATE TABLE marker (n INTEGER)");
  const struct {
    const char *name;
    bool user, grid;
  } cases[] = {{"feature rows refused", false, false},
               {"feature rows refused in a user transaction", true, false},
               {"grid rows refused in a user transaction", true, true}};
  for (const auto &c : cases)
    for (const Storage &storage : kTableStorages) {
      SCOPED_TRACE(std::string(c.name) + ", " + storage.name);
      id++;
      DB_StreamRecord *s = stream(id, storage.flag, 1 << 20);
      SE_LayerRecord *l = layer(id);
      Feature f[2];
      int32_t fid = 0;
      // Two features do not fill the array of three, so nothing is flushed until
      // db_execute_features runs with the fault set.
      for (int i = 0; i < 2; i++) {
        build(f[i], shape_cases()[size_t(i + 1)], l, false, false);
        s->feature = &f[i];
        ASSERT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), 0);
      }
      if (c.user) {
        ASSERT_EQ(DB_trans_user_start(conn()), 0);
      }
      // Left uncommitted on the stream's connection, so the marker row shares the transaction the
      // flush works in. Its fate tells a full rollback from one limited to the batch.
      ASSERT_EQ(dbtest::exec(conn(), u"INSERT INTO marker VALUES (1)", DB_EXEC_PLAIN), 0);
      // The fault picks its statement by a piece of SQL text: the grid insert's column list, or
      // the feature table's name such as "F241 (". The + binds tighter than ?:, so the id and " ("
      // belong to the second choice only.
      const std::string insert = c.grid ? "(sp_fid, gx" : "F" + std::to_string(id) + " (";
      QELOCIExecuteFault(insert.c_str(), 1652);
      EXPECT_EQ(db_execute_features(s), SE_DB_IO_ERROR);
      // Disarmed before the checks and the next combination run their own statements.
      QELOCIExecuteFault(nullptr, 0);
      s->feature = nullptr;
      EXPECT_EQ(s->extended_error.dbms_error, 1652);
      // In the grid case the feature rows had already been inserted when the grid insert was
      // refused, so a zero here shows they were taken back.
      EXPECT_EQ(rows(id), 0);
      EXPECT_EQ(count_of(u"FROM s" + S16(id)), 0);
      EXPECT_EQ(db_is_user_trans(conn()), c.user ? 1 : 0);
      EXPECT_EQ(count_of(u"FROM marker"), c.user ? 1 : 0)
          << (c.user ? "the host's row" : "the update transaction rolled back");
      if (c.user) {
        // Also removes the marker row, so the next combination starts from an empty marker table
        // and can again expect exactly 0 or 1.
        ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
      }
      ASSERT_EQ(g_calls.size(), 2u);
      EXPECT_EQ(g_calls[0].lock, 1);
      EXPECT_EQ(g_calls[1].lock, 0) << "the batch's lock given back";
    }
}

// A refused INSERT of a stream writing through a versioned-edit entry's
// statement lets that statement go: the next stream handed the entry
// prepares it anew and flushes its rows.
TEST_F(FeatureTableBuffer, ARefusedInsertThroughTheEditCacheLetsItsStatementGo) {
  const int32_t id = 250;
  make_layer(id, DB_STORAGE_QELBINARY | 0x1e | 0x40000, 100);
  DB_EditCacheEntry *entry = nullptr;
  ASSERT_EQ(db_cache_edit_get_by_id(conn(), 78, &entry), 0);
  // Both runs use the same entry but open a stream each. The first has its INSERT refused, the
  // second must work with what the first left in the entry.
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run == 0 ? "refused" : "the next stream");
    DB_StreamRecord *s = open_stream(id, 3);
    // The entry and source 1 are set before db_init_insert_feature so that the stream takes its
    // statement from the entry.
    s->edit_cache_entry = entry;
    s->feature_stmt_mode = 1;
    EXPECT_EQ(db_init_insert_feature(s), 0);
    EXPECT_EQ(db_allocate_insert_feature_array(s), 0) << repotest::utf8(s->extended_error.message);
    Feature f;
    build(f, shape_cases()[1], layer(id), false, false);
    s->feature = &f;
    int32_t fid = 0;
    EXPECT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), 0);
    if (run == 0) QELOCIExecuteFault("F250 (", 1652);
    EXPECT_EQ(db_execute_features(s), run == 0 ? SE_DB_IO_ERROR : 0)
        << repotest::utf8(s->extended_error.message);
    QELOCIExecuteFault(nullptr, 0);
    // Expects 0 after the refused run, the statement having been let go, and 1 after the second
    // run, which prepared it again and kept it.
    EXPECT_EQ(entry->feature_statements->feature_insert.prepared, run);
    // f ends with this pass of the loop, so the stream must not go on pointing at it. The entry is
    // detached as well before the next stream is handed it.
    s->feature = nullptr;
    s->feature_stmt_mode = 0;
    s->edit_cache_entry = nullptr;
  }
  // Only the second run's row; the refused one left none.
  EXPECT_EQ(rows(id), 1);
}

// A refused lock writes nothing and keeps the full batch; the next feature
// tries the flush again before it is buffered.
TEST_F(FeatureTableBuffer, ARefusedLockKeepsTheBatchForTheNextTry) {
  DB_StreamRecord *s = stream(220, DB_STORAGE_QELLOB, 1 << 20);
  SE_LayerRecord *l = layer(220);
  Feature f[4];
  for (int i = 0; i < 4; i++) build(f[i], shape_cases()[size_t(i + 1)], l, false, false);
  int32_t fid = 0;
  g_refuse = -49;
  for (int i = 0; i < 2; i++) {
    s->feature = &f[i];
    ASSERT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), 0);
  }
  s->feature = &f[2];
  // The third feature joins the batch even though the call reports the conflict: it is among the
  // four rows counted at the end without being sent again.
  EXPECT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), SE_LOCK_CONFLICT)
      << "the full batch's flush";
  s->feature = &f[3];
  // Here the flush is refused before f[3] gets a place, so this feature is not in the batch and
  // has to be sent once more.
  EXPECT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), SE_LOCK_CONFLICT)
      << "tried again, still refused";
  EXPECT_EQ(rows(220), 0);
  g_refuse = 0;
  ASSERT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), 0);
  s->feature = nullptr;
  // The kept batch first; this one follows that flush at once, as any
  // feature buffered while the flushed rows' attributes are pending.
  EXPECT_EQ(rows(220), 4);
  ASSERT_EQ(g_calls.size(), 6u) << "two refused locks (no unlock), then two flushes";
  // Calls 0 and 1 are the refused locks. Calls 2 and 3 bracket the kept batch, going from 0 to 3
  // rows, and calls 4 and 5 bracket f[3].
  EXPECT_EQ(g_calls[2].rows_then, 0);
  EXPECT_EQ(g_calls[3].rows_then, 3);
}

}  // namespace
}  // namespace geomtest
