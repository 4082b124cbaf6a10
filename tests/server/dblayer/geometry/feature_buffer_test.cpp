// Buffered inserts of an ST_GEOMETRY layer against the server: seven
// features with an array size of three flush 3, 3 and 1 rows, each row
// keeping its own points; a shape too large for the points buffer is
// flushed alone; the auto-lock function brackets every flush with the
// batch envelope; a refused lock writes nothing.
#include <gtest/gtest.h>

#include "qel_string.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

struct LockCall {
  int32_t layer_id;
  int64_t env[4];
  int32_t lock;
  int rows_then;
};
std::vector<LockCall> g_calls;
DB_ConnectionRecord *g_conn = nullptr;
int g_refuse = 0;

int S_lock(void *, int32_t layer_id, int64_t *env, int32_t lock) {
  g_calls.push_back({layer_id, {env[0], env[1], env[2], env[3]}, lock,
                     dbtest::query_int(g_conn, u"SELECT count(*) FROM st_b")});
  return lock && g_refuse ? g_refuse : 0;
}

class FeatureBuffer : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_execute_ddlsql(conn(), u"DROP TABLE st_b", 0, DB_EXEC_PLAIN);
    repotest::exec(conn(), u"CREATE TABLE st_b (id INTEGER, shape QEL.ST_GEOMETRY)");
    db_execute_ddlsql(conn(), u"DROP SEQUENCE qel_b_seq", 0, DB_EXEC_PLAIN);
    repotest::exec(conn(), u"CREATE SEQUENCE qel_b_seq");
    cref_ = coordref(repository_srid(-1000, 1000, "UNKNOWN"));
    g_calls.clear();
    g_conn = conn();
    g_refuse = 0;
    db_set_auto_lock_func(reinterpret_cast<void *>(&S_lock));
  }
  void TearDown() override {
    db_set_auto_lock_func(nullptr);
    StTest::TearDown();
  }
  // An insert stream of array size 3 whose INSERT binds the row ids.
  std::unique_ptr<instancetest::LayerStream> stream(int32_t points_bytes) {
    auto ls = std::make_unique<instancetest::LayerStream>(conn(), 3, 100000, points_bytes,
                                                          0x4000000);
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
  std::vector<Bytes> stored() {
    std::vector<Bytes> out;
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.ndfn_cols = 1;
    EXPECT_EQ(db_sda_prepare_stmt(&sda, u"SELECT t.shape.points FROM st_b t ORDER BY id"), 0);
    std::vector<unsigned char> buf(200000);
    ub2 len = 0;
    EXPECT_EQ(db_sda_define_by_pos(&sda, 1, buf.data(), sb4(buf.size()), SQLT_LBI, nullptr, &len,
                                   nullptr),
              0);
    EXPECT_EQ(db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN), 0);
    while (db_sda_fetch(&sda, 1) == 0) out.emplace_back(buf.begin(), buf.begin() + len);
    db_sda_free(&sda);
    return out;
  }
  KvrCoordRefRecord *cref_ = nullptr;
};

TEST_F(FeatureBuffer, SevenFeaturesFlushThreeThreeOneBracketedByTheAutoLock) {
  auto ls = stream(60000);
  DB_StreamRecord *s = ls->get();
  std::vector<std::unique_ptr<Feature>> features;
  std::vector<int> rows_after;
  for (int i = 0; i < 7; i++) {
    features.push_back(std::make_unique<Feature>());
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
    const LockCall &lock = g_calls[2 * k], &unlock = g_calls[2 * k + 1];
    EXPECT_EQ(lock.lock, 1);
    EXPECT_EQ(unlock.lock, 0);
    EXPECT_EQ(lock.layer_id, 7);
    EXPECT_EQ(lock.rows_then, flushed[k] - (k == 2 ? 1 : 3)) << "locked before the rows";
    EXPECT_EQ(unlock.rows_then, flushed[k]) << "unlocked after them";
    // The batch envelope: the union of the batch's features.
    int64_t maxx = 0;
    for (int i = flushed[k] - (k == 2 ? 1 : 3); i < flushed[k]; i++)
      maxx = std::max(maxx, features[size_t(i)]->maxx);
    EXPECT_EQ(lock.env[2], maxx);
    EXPECT_EQ(unlock.env[2], maxx);
  }
  std::vector<Bytes> rows = stored();
  ASSERT_EQ(rows.size(), 7u);
  for (size_t i = 0; i < 7; i++) EXPECT_TRUE(rows[i] == features[i]->bytes()) << i;
}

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
  EXPECT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), -10) << "its attributes are buffered";
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM st_b"), 2)
      << "the buffered row first, then the large one alone";
  EXPECT_EQ(g_calls.size(), 4u);
  s->feature = &small2;
  ASSERT_EQ(db_buffer_feature(s, nullptr, nullptr, &fid), 0);
  g_refuse = -49;
  EXPECT_EQ(db_execute_features(s), -49);
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM st_b"), 2) << "nothing written";
  g_refuse = 0;
  ASSERT_EQ(db_execute_features(s), 0);
  s->feature = nullptr;
  std::vector<Bytes> rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0] == small1.bytes());
  EXPECT_TRUE(rows[1] == large.bytes());
  EXPECT_TRUE(rows[2] == small2.bytes());
}

}  // namespace
