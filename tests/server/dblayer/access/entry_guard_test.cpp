// The entry guard at the library's C interface: an exported operation whose
// allocations fail answers -12 through libqeldb.so, logs the failure and
// does not abort; an operation that allocates nothing is untouched. The
// binary replaces the global allocator with one that can be told to fail,
// so it runs on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "access_internal.h"
#include "db_access.h"
#include "log_capture.h"
#include "qel_status.h"

namespace {

std::atomic<int> g_failures{0};

void *S_allocate(std::size_t n) {
  if (g_failures.load(std::memory_order_relaxed) > 0 && g_failures.fetch_sub(1) > 0)
    throw std::bad_alloc();
  void *p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// The next `count` allocations made while alive fail with std::bad_alloc.
struct FailingAllocations {
  explicit FailingAllocations(int count) { g_failures = count; }
  ~FailingAllocations() { g_failures = 0; }
};

}  // namespace

void *operator new(std::size_t n) { return S_allocate(n); }
void *operator new[](std::size_t n) { return S_allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

struct BindStrings {
  int32_t count = -1;
  int32_t *values = nullptr;
  char **names = nullptr;
  SE_WCHAR *where = nullptr;
  ~BindStrings() {
    free(where);
    db_free_integer_bind_array(&values, names, count > 0 ? count : 0);
  }
  int make(const char16_t *clause) {
    return db_gen_bind_string(clause, u"ID", &count, &values, &names, &where);
  }
};

TEST(EntryGuard, FailedAllocationGivesOutOfMemoryNotAnAbort) {
  dbtest::LogCapture log;
  BindStrings b;
  int rc;
  {
    FailingAllocations failing(1);  // the log line finds memory again
    rc = b.make(u"ID IN (1,2,3) AND X = 1");
  }
  EXPECT_EQ(rc, SE_OUT_OF_MEMORY);
  EXPECT_EQ(b.count, 0) << "outputs are cleared before the failure";
  EXPECT_EQ(b.where, nullptr);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines().back().find("db_gen_bind_string"), std::string::npos) << log.lines().back();
  EXPECT_NE(log.lines().back().find("-12"), std::string::npos) << log.lines().back();
}

TEST(EntryGuard, TheSameCallSucceedsOnceMemoryIsBack) {
  BindStrings b;
  ASSERT_EQ(b.make(u"ID IN (1,2,3) AND X = 1"), 0);
  EXPECT_EQ(b.count, 3);
  EXPECT_EQ(std::u16string(b.where), u"ID IN (:s1,:s2,:s3)  AND X = 1");
}

TEST(EntryGuard, EveryAllocationFailingStillGivesOutOfMemory) {
  BindStrings b;
  int rc;
  {
    FailingAllocations failing(1 << 30);  // the log line is lost, the caller is not failed
    rc = b.make(u"ID IN (1,2,3)");
  }
  EXPECT_EQ(rc, SE_OUT_OF_MEMORY);
}

TEST(EntryGuard, OperationsThatAllocateNothingAreUntouched) {
  SE_WCHAR name[16] = u"O'Hara's";
  int blank, text;
  SE_WCHAR *quoted;
  {
    FailingAllocations failing(1 << 30);
    blank = db_is_string_empty(u"  ");
    text = db_is_string_empty(u" x ");
    quoted = db_sql_embed_quotes(name);  // doubled in place: no allocation can leave them single
  }
  EXPECT_EQ(blank, 1);
  EXPECT_EQ(text, 0);
  ASSERT_EQ(quoted, name);
  EXPECT_EQ(std::u16string(name), u"O''Hara''s");
}

}  // namespace
