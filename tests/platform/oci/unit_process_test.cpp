// Process start-up calls (thread keys, cartridge memory, context values),
// language queries, descriptor arrays, and the interfaces answered with
// ORA-03001. None needs a database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <oci.h>

namespace {

struct Env {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  Env() {
    OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr);
  }
  ~Env() { OCIHandleFree(env, OCI_HTYPE_ENV); }
  int code() {
    sb4 c = 0;
    char buf[256];
    OCIErrorGet(err, 1, nullptr, &c, reinterpret_cast<OraText *>(buf), sizeof buf, OCI_HTYPE_ERROR);
    return c;
  }
};

int destroyed = 0;
void count_destroyed(void *) { ++destroyed; }

TEST(OciProcess, ThreadKeysHoldOneValuePerThread) {
  OCIThreadProcessInit();
  Env e;
  ASSERT_EQ(OCIThreadInit(e.env, e.err), OCI_SUCCESS);
  OCIThreadKey *key = nullptr;
  ASSERT_EQ(OCIThreadKeyInit(e.env, e.err, &key, count_destroyed), OCI_SUCCESS);
  int mine = 1, theirs = 2;
  void *v = &theirs;
  ASSERT_EQ(OCIThreadKeyGet(e.env, e.err, key, &v), OCI_SUCCESS);
  EXPECT_EQ(v, nullptr);
  ASSERT_EQ(OCIThreadKeySet(e.env, e.err, key, &mine), OCI_SUCCESS);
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
  ASSERT_EQ(OCIThreadKeyDestroy(e.env, e.err, &key), OCI_SUCCESS);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(OCIThreadTerm(e.env, e.err), OCI_SUCCESS);
  // A handle that is no environment or session is refused.
  EXPECT_EQ(OCIThreadKeyInit(e.err, e.err, &key, nullptr), OCI_INVALID_HANDLE);
}

TEST(OciProcess, MemoryAndContextValuesBelongToTheEnvironment) {
  Env e;
  void *mem = nullptr;
  ASSERT_EQ(OCIMemoryAlloc(e.env, e.err, &mem, OCI_DURATION_SESSION, 64, OCI_MEMORY_CLEARED), OCI_SUCCESS);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(std::memcmp(mem, std::string(64, '\0').data(), 64), 0);
  ub1 key[] = {'k', 'e', 'y'};
  void *got = &e;
  ASSERT_EQ(OCIContextGetValue(e.env, e.err, key, sizeof key, &got), OCI_SUCCESS);
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(OCIContextSetValue(e.env, e.err, OCI_DURATION_SESSION, key, sizeof key, mem), OCI_SUCCESS);
  ASSERT_EQ(OCIContextGetValue(e.env, e.err, key, sizeof key, &got), OCI_SUCCESS);
  EXPECT_EQ(got, mem);
  ASSERT_EQ(OCIContextClearValue(e.env, e.err, key, sizeof key), OCI_SUCCESS);
  EXPECT_EQ(OCIContextClearValue(e.env, e.err, key, sizeof key), OCI_ERROR);
  ASSERT_EQ(OCIMemoryFree(e.env, e.err, mem), OCI_SUCCESS);
  EXPECT_EQ(OCIMemoryFree(e.env, e.err, mem), OCI_ERROR);  // not twice
  // A block never freed goes with its environment (LeakSanitizer checks).
  ASSERT_EQ(OCIMemoryAlloc(e.env, e.err, &mem, OCI_DURATION_PROCESS, 16, 0), OCI_SUCCESS);
}

TEST(OciNls, CharacterSetNamesIdsAndWidths) {
  Env e;
  struct Case {
    const char *name;
    ub2 id;
  } const cases[] = {{"AL32UTF8", OCI_AL32UTF8ID}, {"utf8", OCI_UTF8ID},   {"AL16UTF16", OCI_AL16UTF16ID},
                     {"US7ASCII", OCI_US7ASCIIID}, {"WE8ISO8859P1", 31},   {"NO_SUCH_SET", 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(OCINlsCharSetNameToId(e.env, reinterpret_cast<const oratext *>(c.name)), c.id) << c.name;
    if (!c.id) continue;
    oratext buf[OCI_NLS_MAXBUFSZ];
    ASSERT_EQ(OCINlsCharSetIdToName(e.env, buf, sizeof buf, c.id), OCI_SUCCESS) << c.name;
    EXPECT_STRCASEEQ(reinterpret_cast<char *>(buf), c.name);
  }
  sb4 max = 0, fixed = 99;
  ASSERT_EQ(OCINlsNumericInfoGet(e.env, e.err, &max, OCI_NLS_CHARSET_MAXBYTESZ), OCI_SUCCESS);
  ASSERT_EQ(OCINlsNumericInfoGet(e.env, e.err, &fixed, OCI_NLS_CHARSET_FIXEDWIDTH), OCI_SUCCESS);
  EXPECT_EQ(max, 4);
  EXPECT_EQ(fixed, 0);
  EXPECT_EQ(OCINlsNumericInfoGet(e.env, e.err, &max, 12345), OCI_ERROR);
  EXPECT_EQ(e.code(), 24315);
}

TEST(OciNls, EnvironmentVariablesNameTheClientCharacterSets) {
  struct Case {
    const char *lang, *nchar;
    ub2 charset, ncharset;
  } const cases[] = {
      {nullptr, nullptr, OCI_AL32UTF8ID, OCI_AL32UTF8ID},
      {"AMERICAN_AMERICA.WE8ISO8859P1", nullptr, 31, 31},
      {"GERMAN_GERMANY.AL32UTF8", "AL16UTF16", OCI_AL32UTF8ID, OCI_AL16UTF16ID},
  };
  for (const Case &c : cases) {
    if (c.lang) setenv("NLS_LANG", c.lang, 1); else unsetenv("NLS_LANG");
    if (c.nchar) setenv("NLS_NCHAR", c.nchar, 1); else unsetenv("NLS_NCHAR");
    ub2 cs = 0, ncs = 0;
    size_t rsize = 0;
    ASSERT_EQ(OCINlsEnvironmentVariableGet(&cs, 0, OCI_NLS_CHARSET_ID, 0, &rsize), OCI_SUCCESS);
    ASSERT_EQ(OCINlsEnvironmentVariableGet(&ncs, 0, OCI_NLS_NCHARSET_ID, 0, &rsize), OCI_SUCCESS);
    EXPECT_EQ(cs, c.charset) << (c.lang ? c.lang : "unset");
    EXPECT_EQ(ncs, c.ncharset) << (c.lang ? c.lang : "unset");
    EXPECT_EQ(rsize, sizeof(ub2));
  }
  unsetenv("NLS_LANG");
  unsetenv("NLS_NCHAR");
}

TEST(OciProcess, DescriptorArraysAllocateAndFreeEveryElement) {
  Env e;
  void *arr = nullptr;
  ASSERT_EQ(OCIArrayDescriptorAlloc(e.env, &arr, OCI_DTYPE_TIMESTAMP, 5, 0, nullptr), OCI_SUCCESS);
  auto **items = static_cast<OCIDateTime **>(arr);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(OCIDateTimeConstruct(e.env, e.err, items[i], sb2(2000 + i), 1, 2, 3, 4, 5, 0, nullptr, 0),
              OCI_SUCCESS);
    sb2 y = 0;
    ub1 m = 0, d = 0;
    ASSERT_EQ(OCIDateTimeGetDate(e.env, e.err, items[i], &y, &m, &d), OCI_SUCCESS);
    EXPECT_EQ(y, 2000 + i);
  }
  EXPECT_EQ(OCIArrayDescriptorFree(static_cast<void **>(arr), OCI_DTYPE_TIMESTAMP), OCI_SUCCESS);
  EXPECT_EQ(OCIArrayDescriptorAlloc(e.env, &arr, OCI_HTYPE_STMT, 2, 0, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(arr, nullptr);
}

TEST(OciUnsupported, PoolsQueuesSubscriptionsAndSodaAnswerUnimplemented) {
  Env e;
  OCISvcCtx *svc = reinterpret_cast<OCISvcCtx *>(&e);
  boolean found = TRUE;
  void *coll = &e;
  OCISubscription *sub = reinterpret_cast<OCISubscription *>(&e);
  const sword rcs[] = {
      OCISessionPoolCreate(e.env, e.err, nullptr, nullptr, nullptr, nullptr, 0, 1, 2, 1, nullptr, 0, nullptr, 0, 0),
      OCISessionGet(e.env, e.err, &svc, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, &found, 0),
      OCIConnectionPoolCreate(e.env, e.err, nullptr, nullptr, nullptr, nullptr, 0, 1, 2, 1, nullptr, 0, nullptr,
                              0, 0),
      OCIAQEnq(nullptr, e.err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
      OCIAQDeq(nullptr, e.err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
      OCISubscriptionRegister(nullptr, &sub, 1, e.err, 0),
      OCISodaCollCreate(nullptr, nullptr, 0, &coll, e.err, 0),
  };
  for (sword rc : rcs) EXPECT_EQ(rc, OCI_ERROR);
  EXPECT_EQ(e.code(), 3001);
  EXPECT_EQ(svc, nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(coll, nullptr);
  EXPECT_EQ(sub, nullptr);
  // Their handle kinds are refused on the environment with the same error.
  void *pool = &e;
  EXPECT_EQ(OCIHandleAlloc(e.env, &pool, OCI_HTYPE_SPOOL, 0, nullptr), OCI_ERROR);
  EXPECT_EQ(pool, nullptr);
  sb4 code = 0;
  char buf[128];
  ASSERT_EQ(OCIErrorGet(e.env, 1, nullptr, &code, reinterpret_cast<OraText *>(buf), sizeof buf, OCI_HTYPE_ENV),
            OCI_SUCCESS);
  EXPECT_EQ(code, 3001);
}

}  // namespace
