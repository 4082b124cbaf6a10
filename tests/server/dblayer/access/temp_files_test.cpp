// Temporary files: where they are made, who may read them, removal, and the
// failure status with its system error number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "qel_status.h"

namespace {

// Runs the temporary-file calls against a real private directory under /tmp. SetUp registers that
// directory and the address of ecode_ with the module, so a later failed open reports its errno
// there without a parameter of its own. The tests then open, inspect and clean up files on disk.
// TearDown uses rmdir, which removes only an empty directory, so a test has to delete what it
// opened.
class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel_tmpfiles_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::u16string wdir(dir_.begin(), dir_.end());
    initialize_temporary_files(wdir.c_str(), &ecode_);
  }
  void TearDown() override { rmdir(dir_.c_str()); }

  std::string dir_;
  int32_t ecode_ = 0;
};

TEST_F(TempFiles, OwnerOnlyFilesInTheDirectoryEvenUnderAnOpenUmask) {
  mode_t old = umask(0);  // the child-program service runs with umask 0
  char *a = nullptr, *b = nullptr;
  int fa = -1, fb = -1;
  ASSERT_EQ(open_temporary_file(&a, &fa), 0);
  ASSERT_EQ(open_temporary_file(&b, &fb), 0);
  umask(old);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STRNE(a, b);
  for (const char *p : {a, b}) {
    EXPECT_EQ(std::string(p).rfind(dir_ + "/qel", 0), 0u) << p;
    // lstat does not follow a symbolic link, so a link planted under that name would fail the
    // regular-file check.
    struct stat st;
    ASSERT_EQ(lstat(p, &st), 0) << p;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    EXPECT_EQ(st.st_uid, geteuid());
  }
  ASSERT_EQ(write(fa, "abc", 3), 3);
  // The names are copied first, so the later checks do not depend on the buffers handed to
  // cleanup.
  std::string kept_a = a, kept_b = b;
  cleanup_temporary_file(a, fa);
  cleanup_temporary_file(b, fb);
  EXPECT_NE(access(kept_a.c_str(), F_OK), 0);
  EXPECT_NE(access(kept_b.c_str(), F_OK), 0);
}

TEST_F(TempFiles, NullPathOnlyClosesTheDescriptor) {
  char *p = nullptr;
  int fd = -1;
  ASSERT_EQ(open_temporary_file(&p, &fd), 0);
  std::string kept = p;
  cleanup_temporary_file(nullptr, fd);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(access(kept.c_str(), F_OK), 0);
  // A path with descriptor -1 is the opposite half: the file goes, and nothing is left to close.
  cleanup_temporary_file(p, -1);
  EXPECT_NE(access(kept.c_str(), F_OK), 0);
}

TEST_F(TempFiles, MissingDirectoryGivesTheStatusAndErrorNumber) {
  std::u16string missing = u"/tmp/qel_no_such_dir_for_tmp/x";
  initialize_temporary_files(missing.c_str(), &ecode_);
  // A non-null start value proves that the failed open itself sets the pointer to null.
  char *p = reinterpret_cast<char *>(1);
  int fd = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(open_temporary_file(&p, &fd), SE_TEMP_FILE_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("OPEN"), std::string::npos);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(ecode_, ENOENT);
}

}  // namespace
