/* An OCI client as an existing program is written: built against oci.h
 * alone, it loads the client library named on its command line with dlopen
 * and resolves every OCI function it calls with dlsym. It starts up as OCI
 * clients do, logs on in an 8-bit (UTF-8) environment, and prints one line
 * per step for the test that runs it:
 *   oci_client <library> <user> <password>
 * Exit status 0 when every step ran; a failed step prints "FAIL <step>: ..."
 * and ends the program with status 1. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oci.h"

#define OCI_FUNCTIONS(X)                                                                       \
  X(OCIThreadProcessInit)                                                                      \
  X(OCIThreadKeyInit) X(OCIThreadKeyGet) X(OCIThreadKeySet) X(OCIThreadKeyDestroy)             \
      X(OCIMemoryAlloc) X(OCIMemoryFree) X(OCIContextSetValue) X(OCIContextGetValue)           \
          X(OCINlsEnvironmentVariableGet) X(OCINlsCharSetNameToId) X(OCINlsNumericInfoGet)     \
              X(OCIEnvNlsCreate) X(OCIHandleAlloc) X(OCIHandleFree) X(OCIDescriptorAlloc)      \
                  X(OCIDescriptorFree) X(OCIAttrSet) X(OCIAttrGet) X(OCIServerAttach)          \
                      X(OCIServerDetach) X(OCISessionBegin) X(OCISessionEnd) X(OCIStmtPrepare) \
                          X(OCIStmtExecute) X(OCIStmtFetch2) X(OCIBindByPos) X(OCIDefineByPos) \
                              X(OCIParamGet) X(OCIErrorGet) X(OCIDateTimeConstruct)            \
                                  X(OCIDateTimeGetDate) X(OCIDateTimeGetTime) X(OCILobRead2)   \
                                      X(OCINumberFromInt) X(OCINumberToText) X(OCITransCommit)

#define DECLARE(name) static __typeof__(&name) p_##name;
OCI_FUNCTIONS(DECLARE)

static OCIEnv *env;
static OCIError *err;
static OCIServer *srv;
static OCISvcCtx *svc;
static OCISession *ses;

static void fail_step(const char *step) {
  sb4 code = 0;
  char text[OCI_ERROR_MAXMSG_SIZE] = "";
  if (err) p_OCIErrorGet(err, 1, NULL, &code, (OraText *)text, sizeof text, OCI_HTYPE_ERROR);
  printf("FAIL %s: %s\n", step, text);
  exit(1);
}

#define CHECK(step, call)                                     \
  do {                                                        \
    sword rc_ = (call);                                       \
    if (rc_ != OCI_SUCCESS && rc_ != OCI_SUCCESS_WITH_INFO) { \
      fail_step(step);                                        \
    }                                                         \
  } while (0)

static OCIStmt *prepare(const char *sql) {
  OCIStmt *st = NULL;
  CHECK("stmt", p_OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, NULL));
  CHECK(sql, p_OCIStmtPrepare(st, err, (const OraText *)sql, (ub4)strlen(sql), OCI_NTV_SYNTAX,
                              OCI_DEFAULT));
  return st;
}

static void run(const char *sql) {
  OCIStmt *st = prepare(sql);
  CHECK(sql, p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* Start-up calls every OCI client makes before its first database call. */
static void start_up(void) {
  ub2 charset = 0, ncharset = 0;
  size_t rsize = 0;
  OCIThreadKey *key = NULL;
  void *mem = NULL, *value = NULL;
  ub1 ctx_key[] = {'a', 'p', 'p'};
  sb4 max_bytes = 0;
  p_OCIThreadProcessInit();
  if (p_OCINlsEnvironmentVariableGet(&charset, 0, OCI_NLS_CHARSET_ID, 0, &rsize) != OCI_SUCCESS ||
      p_OCINlsEnvironmentVariableGet(&ncharset, 0, OCI_NLS_NCHARSET_ID, 0, &rsize) != OCI_SUCCESS)
    fail_step("nls environment");
  if (p_OCIEnvNlsCreate(&env, OCI_THREADED | OCI_OBJECT, NULL, NULL, NULL, NULL, 0, NULL, charset,
                        ncharset) != OCI_SUCCESS)
    fail_step("environment");
  CHECK("error handle", p_OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, NULL));
  CHECK("thread key", p_OCIThreadKeyInit(env, err, &key, NULL));
  CHECK("thread key set", p_OCIThreadKeySet(env, err, key, &charset));
  CHECK("thread key get", p_OCIThreadKeyGet(env, err, key, &value));
  if (value != &charset) fail_step("thread key value");
  CHECK("thread key destroy", p_OCIThreadKeyDestroy(env, err, &key));
  CHECK("memory", p_OCIMemoryAlloc(env, err, &mem, OCI_DURATION_PROCESS, 128, OCI_MEMORY_CLEARED));
  CHECK("context set",
        p_OCIContextSetValue(env, err, OCI_DURATION_SESSION, ctx_key, sizeof ctx_key, mem));
  CHECK("context get", p_OCIContextGetValue(env, err, ctx_key, sizeof ctx_key, &value));
  if (value != mem) fail_step("context value");
  CHECK("memory free", p_OCIMemoryFree(env, err, mem));
  CHECK("charset width", p_OCINlsNumericInfoGet(env, err, &max_bytes, OCI_NLS_CHARSET_MAXBYTESZ));
  printf("startup charset=%u al32utf8=%u maxbytes=%d\n", (unsigned)charset,
         (unsigned)p_OCINlsCharSetNameToId(env, (const oratext *)"AL32UTF8"), (int)max_bytes);
}

static void log_on(const char *user, const char *password) {
  const char *driver = "oci-client : 1";
  CHECK("server", p_OCIHandleAlloc(env, (void **)&srv, OCI_HTYPE_SERVER, 0, NULL));
  CHECK("svcctx", p_OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, NULL));
  CHECK("session", p_OCIHandleAlloc(env, (void **)&ses, OCI_HTYPE_SESSION, 0, NULL));
  CHECK("attach", p_OCIServerAttach(srv, err, (const OraText *)"", 0, OCI_DEFAULT));
  CHECK("set server", p_OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err));
  CHECK("set user", p_OCIAttrSet(ses, OCI_HTYPE_SESSION, (void *)user, (ub4)strlen(user),
                                 OCI_ATTR_USERNAME, err));
  CHECK("set password", p_OCIAttrSet(ses, OCI_HTYPE_SESSION, (void *)password,
                                     (ub4)strlen(password), OCI_ATTR_PASSWORD, err));
  CHECK("set driver", p_OCIAttrSet(ses, OCI_HTYPE_SESSION, (void *)driver, (ub4)strlen(driver),
                                   OCI_ATTR_DRIVER_NAME, err));
  CHECK("logon", p_OCISessionBegin(svc, err, ses, OCI_CRED_RDBMS, OCI_DEFAULT));
  CHECK("set session", p_OCIAttrSet(svc, OCI_HTYPE_SVCCTX, ses, 0, OCI_ATTR_SESSION, err));
  printf("logon ok\n");
}

static void fill_table(void) {
  const char *big = "12345678901234567890123456789012345678";
  long long edge = 9223372036854775807LL;
  int third = 0;
  OCINumber num;
  OCIDateTime *ts = NULL;
  OCIBind *b = NULL;
  OCIStmt *st;
  run("CREATE TABLE client_rows (id NUMBER(38), name VARCHAR2(30), created TIMESTAMP(6), doc "
      "CLOB)");
  CHECK("timestamp", p_OCIDescriptorAlloc(env, (void **)&ts, OCI_DTYPE_TIMESTAMP, 0, NULL));
  CHECK("construct",
        p_OCIDateTimeConstruct(env, err, ts, 2024, 2, 29, 23, 59, 58, 123456000, NULL, 0));
  st = prepare("INSERT INTO client_rows VALUES (:1, 'a', :2, 'Grüße, €uro')");
  CHECK("bind text", p_OCIBindByPos(st, &b, err, 1, (void *)big, (sb4)strlen(big) + 1, SQLT_STR,
                                    NULL, NULL, NULL, 0, NULL, OCI_DEFAULT));
  CHECK("bind timestamp", p_OCIBindByPos(st, &b, err, 2, &ts, sizeof ts, SQLT_TIMESTAMP, NULL, NULL,
                                         NULL, 0, NULL, OCI_DEFAULT));
  CHECK("insert a", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  st = prepare("INSERT INTO client_rows (id, name) VALUES (:1, 'b')");
  CHECK("bind int", p_OCIBindByPos(st, &b, err, 1, &edge, sizeof edge, SQLT_INT, NULL, NULL, NULL,
                                   0, NULL, OCI_DEFAULT));
  CHECK("insert b", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  third = -987654321;
  CHECK("number", p_OCINumberFromInt(err, &third, sizeof third, OCI_NUMBER_SIGNED, &num));
  st = prepare("INSERT INTO client_rows (id, name) VALUES (:1 * 100000000000000000000, 'c')");
  CHECK("bind number", p_OCIBindByPos(st, &b, err, 1, &num, sizeof num, SQLT_VNU, NULL, NULL, NULL,
                                      0, NULL, OCI_DEFAULT));
  CHECK("insert c", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  p_OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
  CHECK("commit", p_OCITransCommit(svc, err, OCI_DEFAULT));
}

/* Describes the three-column select, freeing each parameter descriptor
 * right after reading its name; prints the names afterwards. */
static void describe_and_fetch(void) {
  OCIStmt *st = prepare("SELECT id, name, created FROM client_rows ORDER BY name");
  const char *names[3];
  ub4 lens[3];
  char id[64], name[32];
  OCIDateTime *ts = NULL;
  OCIDefine *d = NULL;
  sb2 ind[3];
  ub4 pos;
  sword rc;
  CHECK("execute select", p_OCIStmtExecute(svc, st, err, 0, 0, NULL, NULL, OCI_DEFAULT));
  for (pos = 1; pos <= 3; ++pos) {
    OCIParam *p = NULL;
    OraText *n = NULL;
    CHECK("param", p_OCIParamGet(st, OCI_HTYPE_STMT, err, (void **)&p, pos));
    CHECK("name", p_OCIAttrGet(p, OCI_DTYPE_PARAM, &n, &lens[pos - 1], OCI_ATTR_NAME, err));
    names[pos - 1] = (const char *)n;
    p_OCIDescriptorFree(p, OCI_DTYPE_PARAM);
  }
  printf("names %.*s %.*s %.*s\n", (int)lens[0], names[0], (int)lens[1], names[1], (int)lens[2],
         names[2]);
  CHECK("timestamp", p_OCIDescriptorAlloc(env, (void **)&ts, OCI_DTYPE_TIMESTAMP, 0, NULL));
  CHECK("define id", p_OCIDefineByPos(st, &d, err, 1, id, sizeof id, SQLT_STR, &ind[0], NULL, NULL,
                                      OCI_DEFAULT));
  CHECK("define name", p_OCIDefineByPos(st, &d, err, 2, name, sizeof name, SQLT_STR, &ind[1], NULL,
                                        NULL, OCI_DEFAULT));
  CHECK("define created", p_OCIDefineByPos(st, &d, err, 3, &ts, sizeof ts, SQLT_TIMESTAMP, &ind[2],
                                           NULL, NULL, OCI_DEFAULT));
  while ((rc = p_OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS) {
    printf("row %s %s", name, id);
    if (ind[2] == 0) {
      sb2 y;
      ub1 mo, dd, hh, mi, ss;
      ub4 fs;
      CHECK("date", p_OCIDateTimeGetDate(env, err, ts, &y, &mo, &dd));
      CHECK("time", p_OCIDateTimeGetTime(env, err, ts, &hh, &mi, &ss, &fs));
      printf(" %04d-%02d-%02d %02d:%02d:%02d.%09u", y, mo, dd, hh, mi, ss, (unsigned)fs);
    }
    printf("\n");
  }
  if (rc != OCI_NO_DATA) fail_step("fetch");
  p_OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* NUMBER(38) fetched into an OCINumber and turned into text by the client. */
static void fetch_ocinumber(void) {
  OCIStmt *st = prepare("SELECT id FROM client_rows WHERE name = 'a'");
  OCINumber num;
  OCIDefine *d = NULL;
  char text[64];
  ub4 size = sizeof text;
  CHECK("define number", p_OCIDefineByPos(st, &d, err, 1, &num, sizeof num, SQLT_VNU, NULL, NULL,
                                          NULL, OCI_DEFAULT));
  CHECK("execute number", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  CHECK("number text",
        p_OCINumberToText(err, &num, (const oratext *)"TM9", 3, NULL, 0, &size, (oratext *)text));
  printf("ocinumber %.*s\n", (int)size, text);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

static void read_clob(void) {
  OCIStmt *st = prepare("SELECT doc FROM client_rows WHERE name = 'a'");
  OCILobLocator *lob = NULL;
  OCIDefine *d = NULL;
  char buf[256];
  oraub8 bytes = 0, chars = 0;
  CHECK("lob", p_OCIDescriptorAlloc(env, (void **)&lob, OCI_DTYPE_LOB, 0, NULL));
  CHECK("define doc",
        p_OCIDefineByPos(st, &d, err, 1, &lob, 0, SQLT_CLOB, NULL, NULL, NULL, OCI_DEFAULT));
  CHECK("execute doc", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  CHECK("read doc", p_OCILobRead2(svc, err, lob, &bytes, &chars, 1, buf, sizeof buf, OCI_ONE_PIECE,
                                  NULL, NULL, 0, SQLCS_IMPLICIT));
  printf("clob %.*s bytes=%u chars=%u\n", (int)bytes, buf, (unsigned)bytes, (unsigned)chars);
  p_OCIDescriptorFree(lob, OCI_DTYPE_LOB);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

static void missing_table(void) {
  OCIStmt *st = prepare("SELECT * FROM no_such_table");
  sb4 code = 0;
  char text[OCI_ERROR_MAXMSG_SIZE] = "";
  ub2 offset = 0;
  if (p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT) != OCI_ERROR)
    fail_step("no error");
  CHECK("offset",
        p_OCIAttrGet(err, OCI_HTYPE_ERROR, &offset, NULL, OCI_ATTR_PARSE_ERROR_OFFSET, err));
  p_OCIErrorGet(err, 1, NULL, &code, (OraText *)text, sizeof text, OCI_HTYPE_ERROR);
  printf("error %d %s offset=%u\n", (int)code, text, (unsigned)offset);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

int main(int argc, char **argv) {
  void *lib;
  if (argc != 4) {
    fprintf(stderr, "usage: %s <library> <user> <password>\n", argv[0]);
    return 2;
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    printf("FAIL dlopen: %s\n", dlerror());
    return 1;
  }
#define RESOLVE(name)                              \
  p_##name = (__typeof__(&name))dlsym(lib, #name); \
  if (!p_##name) {                                 \
    printf("FAIL dlsym: %s\n", #name);             \
    return 1;                                      \
  }
  OCI_FUNCTIONS(RESOLVE)
  start_up();
  log_on(argv[2], argv[3]);
  fill_table();
  describe_and_fetch();
  fetch_ocinumber();
  read_clob();
  missing_table();
  p_OCISessionEnd(svc, err, ses, OCI_DEFAULT);
  p_OCIServerDetach(srv, err, OCI_DEFAULT);
  p_OCIHandleFree(env, OCI_HTYPE_ENV);
  printf("done\n");
  /* The library stays loaded: its process-wide state lives until exit. */
  return 0;
}
