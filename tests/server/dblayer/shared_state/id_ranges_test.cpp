// Ids from the shared sequences against the real server: raster and band
// ids from a sequence made on first need, blocks handed to two real
// processes never overlapping, and the refusals of the feature-id ranges.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "shared_fixture.h"

namespace {

using sharedtest::utf8;

class IdRangesTest : public sharedtest::SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    rec_.conn = conn();
    rec_.qel_id = 3;
    column_.rastercolumn_id = 5;
    std::copy(owner().begin(), owner().end(), column_.owner);
    column_.minimum_id = 1000;
  }
  static int32_t S_largest(void *largest, const SE_RasterColumnRecord *) {
    return *static_cast<int32_t *>(largest);
  }
  SM_ServerRecord rec_{};
  SE_RasterColumnRecord column_{};
};

TEST_F(IdRangesTest, RasterAndBandIdsFromTheirSequences) {
  int32_t largest = 1500, id = 0;
  // Raster ids start at the larger of the largest id + 1 and the minimum.
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, S_largest, &largest, &id), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(id, 1501);
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, S_largest, &largest, &id), 0);
  EXPECT_EQ(id, 1502);
  largest = 0;
  ASSERT_EQ(SM_rasterband_get_id(&rec_, &column_, S_largest, &largest, &id), 0);
  EXPECT_EQ(id, 1);  // band ids ignore the minimum
  EXPECT_EQ(SM_raster_clear_ids(&rec_, &column_), 0);
  EXPECT_EQ(SM_raster_clear_ids(&rec_, &column_), -37);
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, S_largest, &largest, &id), 0);
  EXPECT_EQ(id, 1000);
  // Another owner's column gets no sequence.
  SE_RasterColumnRecord foreign = column_;
  std::u16string other = u"SOMEONE_ELSE";
  std::fill(std::begin(foreign.owner), std::end(foreign.owner), 0);
  std::copy(other.begin(), other.end(), foreign.owner);
  EXPECT_EQ(SM_raster_get_id(&rec_, &foreign, S_largest, &largest, &id), -1);
  EXPECT_EQ(SM_raster_clear_ids(&rec_, &foreign), 0);
  EXPECT_EQ(SM_raster_return_id(&rec_), 0);

  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 1, 2), -83);
  EXPECT_EQ(SM_layer_get_fid_range(&rec_, 1, -1), -1);
}

// Two processes take 10,000 ids each from one column: no id twice.
TEST_F(IdRangesTest, IdsOfTwoProcessesNeverOverlap) {
  constexpr int kIds = 10000;
  int32_t largest = 0, first = 0;
  ASSERT_EQ(SM_raster_get_id(&rec_, &column_, S_largest, &largest, &first),
            0);  // the sequence exists
  std::vector<int> pipes;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; p++) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      auto other = open_another();
      SM_ServerRecord mine{};
      mine.conn = other->get();
      std::vector<int32_t> ids(kIds, 0);
      for (int32_t &id : ids)
        if (SM_raster_get_id(&mine, &column_, S_largest, &largest, &id) != 0) _exit(2);
      const char *at = reinterpret_cast<const char *>(ids.data());
      size_t left = ids.size() * sizeof(int32_t);
      while (left > 0) {
        ssize_t n = write(fds[1], at, left);
        if (n <= 0) _exit(2);
        at += n;
        left -= static_cast<size_t>(n);
      }
      _exit(0);
    }
    close(fds[1]);
    pipes.push_back(fds[0]);
    children.push_back(child);
  }
  std::set<int32_t> seen{first};
  size_t total = 0;
  for (int fd : pipes) {
    int32_t id;
    while (read(fd, &id, sizeof id) == static_cast<ssize_t>(sizeof id)) {
      seen.insert(id);
      total++;
    }
    close(fd);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(total, static_cast<size_t>(2 * kIds));
  EXPECT_EQ(seen.size(), static_cast<size_t>(2 * kIds + 1));
}

}  // namespace
