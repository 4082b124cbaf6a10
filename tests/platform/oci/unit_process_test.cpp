// Process start-up calls: thread keys, cartridge memory and context values
// (process.cpp), without a database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "oci_unit_env.h"

using ocitest::Env8;

namespace {

// A plain int is enough: the count is raised on the other thread as it ends, and join() orders
// that before the read.
int destroyed = 0;
void count_destroyed(void *) { ++destroyed; }

TEST(OciProcess, ThreadKeysHoldOneValuePerThread) {
  // Thread calls come in a fixed order: process set-up, OCIThreadInit, the work on keys, then
  // OCIThreadTerm.
  OCIThreadProcessInit();
  Env8 e;
  ASSERT_EQ(OCIThreadInit(e.env, e.err), OCI_SUCCESS);
  OCIThreadKey *key = nullptr;
  ASSERT_EQ(OCIThreadKeyInit(e.env, e.err, &key, count_destroyed), OCI_SUCCESS);
  int mine = 1, theirs = 2;
  // v starts non-null to show that reading a key with no value succeeds and writes null.
  void *v = &theirs;
  ASSERT_EQ(OCIThreadKeyGet(e.env, e.err, key, &v), OCI_SUCCESS);
  EXPECT_EQ(v, nullptr);
  ASSERT_EQ(OCIThreadKeySet(e.env, e.err, key, &mine), OCI_SUCCESS);
  // The key already holds &mine on the main thread, and this thread must still read null. Its own
  // value must in turn leave the main thread's untouched, which is checked after the join.
  std::thread other([&] {
    void *seen = &mine;
    OCIThreadKeyGet(e.env, e.err, key, &seen);
    EXPECT_EQ(seen, nullptr);
    OCIThreadKeySet(e.env, e.err, key, &theirs);
  });
  other.join();
  EXPECT_EQ(destroyed, 1);  // the other thread's value went with the thread
  ASSERT_EQ(OCIThreadKeyGet(e.env, e.err, key, &v), OCI_SUCCESS);
  EXPECT_EQ(v, &mine);
  // Destroy takes the key's address because it also sets the caller's pointer to null.
  ASSERT_EQ(OCIThreadKeyDestroy(e.env, e.err, &key), OCI_SUCCESS);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(OCIThreadTerm(e.env, e.err), OCI_SUCCESS);
  // A handle that is no environment or session is refused.
  EXPECT_EQ(OCIThreadKeyInit(e.err, e.err, &key, nullptr), OCI_INVALID_HANDLE);
}

TEST(OciProcess, MemoryAndContextValuesBelongToTheEnvironment) {
  Env8 e;
  void *mem = nullptr;
  ASSERT_EQ(OCIMemoryAlloc(e.env, e.err, &mem, OCI_DURATION_SESSION, 64, OCI_MEMORY_CLEARED),
            OCI_SUCCESS);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(std::memcmp(mem, std::string(64, '\0').data(), 64), 0);
  // The key is counted bytes with no terminator, so its length goes with every call.
  ub1 key[] = {'k', 'e', 'y'};
  // Reading a missing key succeeds with null, whereas clearing a missing one, further down, is an
  // error.
  void *got = &e;
  ASSERT_EQ(OCIContextGetValue(e.env, e.err, key, sizeof key, &got), OCI_SUCCESS);
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(OCIContextSetValue(e.env, e.err, OCI_DURATION_SESSION, key, sizeof key, mem),
            OCI_SUCCESS);
  ASSERT_EQ(OCIContextGetValue(e.env, e.err, key, sizeof key, &got), OCI_SUCCESS);
  // The context hands back the very pointer it was given, not a copy of the block.
  EXPECT_EQ(got, mem);
  // Clearing drops only the entry; the block stays allocated, as the successful free after it
  // shows.
  ASSERT_EQ(OCIContextClearValue(e.env, e.err, key, sizeof key), OCI_SUCCESS);
  EXPECT_EQ(OCIContextClearValue(e.env, e.err, key, sizeof key), OCI_ERROR);
  ASSERT_EQ(OCIMemoryFree(e.env, e.err, mem), OCI_SUCCESS);
  EXPECT_EQ(OCIMemoryFree(e.env, e.err, mem), OCI_ERROR);  // not twice
  // A block never freed goes with its environment (LeakSanitizer checks).
  ASSERT_EQ(OCIMemoryAlloc(e.env, e.err, &mem, OCI_DURATION_PROCESS, 16, 0), OCI_SUCCESS);
}

}  // namespace
