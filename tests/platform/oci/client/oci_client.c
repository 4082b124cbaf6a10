/* An OCI client as an existing program is written: built against oci.h
 * alone, it loads the client library named on its command line with dlopen
 * and resolves every OCI function it calls with dlsym. It starts up as OCI
 * clients do, logs on in an 8-bit (UTF-8) environment, and prints one line
 * per step for the test that runs it:
 *   oci_client <library> <user> <password> [threads]
 * With "threads" it only runs the case of threads sharing one connection
 * (the run under the thread sanitizer). Exit status 0 when every step ran;
 * a failed step prints "FAIL <step>: ..." and ends the program with
 * status 1. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oci.h"

// clang-format off
#define OCI_FUNCTIONS(X)          \
  X(OCIThreadProcessInit)         \
  X(OCIThreadKeyInit)             \
  X(OCIThreadKeyGet)              \
  X(OCIThreadKeySet)              \
  X(OCIThreadKeyDestroy)          \
  X(OCIMemoryAlloc)               \
  X(OCIMemoryFree)                \
  X(OCIContextSetValue)           \
  X(OCIContextGetValue)           \
  X(OCINlsEnvironmentVariableGet) \
  X(OCINlsCharSetNameToId)        \
  X(OCINlsNumericInfoGet)         \
  X(OCIEnvNlsCreate)              \
  X(OCIHandleAlloc)               \
  X(OCIHandleFree)                \
  X(OCIDescriptorAlloc)           \
  X(OCIDescriptorFree)            \
  X(OCIArrayDescriptorAlloc)      \
  X(OCIArrayDescriptorFree)       \
  X(OCIAttrSet)                   \
  X(OCIAttrGet)                   \
  X(OCIServerAttach)              \
  X(OCIServerDetach)              \
  X(OCISessionBegin)              \
  X(OCISessionEnd)                \
  X(OCIStmtPrepare)               \
  X(OCIStmtExecute)               \
  X(OCIStmtFetch2)                \
  X(OCIBindByPos)                 \
  X(OCIBindByName)                \
  X(OCIDefineByPos)               \
  X(OCIDefineObject)              \
  X(OCIParamGet)                  \
  X(OCIErrorGet)                  \
  X(OCIDateTimeConstruct)         \
  X(OCIDateTimeGetDate)           \
  X(OCIDateTimeGetTime)           \
  X(OCILobRead2)                  \
  X(OCILobWrite2)                 \
  X(OCILobTrim2)                  \
  X(OCILobCreateTemporary)        \
  X(OCILobIsTemporary)            \
  X(OCILobGetLength2)             \
  X(OCINumberFromInt)             \
  X(OCINumberToInt)               \
  X(OCINumberToText)              \
  X(OCITransCommit)               \
  X(OCIObjectPin)                 \
  X(OCIDescribeAny)               \
  X(OCICollSize)                  \
  X(OCICollGetElem)               \
  X(OCIIntervalGetDaySecond)      \
  X(OCIObjectGetAttr)             \
  X(OCIObjectSetAttr)             \
  X(OCIObjectCopy)                \
  X(OCITableSize)                 \
  X(OCITableExists)               \
  X(OCITableDelete)               \
  X(OCITableFirst)                \
  X(OCITableLast)                 \
  X(OCITableNext)                 \
  X(OCITablePrev)                 \
  X(OCITypeByFullName)            \
  X(OCIStmtGetBindInfo)           \
  X(OCIDateTimeConvert)           \
  X(OCIDateTimeSubtract)          \
  X(OCIDateTimeIntervalAdd)       \
  X(OCINlsCharSetConvert)         \
  X(OCINlsNameMap)
// clang-format on

#define DECLARE(name) static __typeof__(&name) p_##name;
// Makes one static pointer p_<name> for each listed function, its type taken from the prototype in
// oci.h, so the compiler checks calls through it like direct calls. The pointers are null until
// main resolves them. A new OCI call needs its name added to OCI_FUNCTIONS first.
OCI_FUNCTIONS(DECLARE)

static OCIEnv *env;
// Shared by all steps on the main thread and null until start_up allocates it, which fail_step
// allows for. The worker threads allocate their own instead.
static OCIError *err;
// log_on allocates these three handles and links them: srv and ses are set as attributes of svc,
// and svc is what the statements are executed with. They stay in use until the end of main.
static OCIServer *srv;
static OCISvcCtx *svc;
static OCISession *ses;

// Does not return: it prints the step with the first record of the shared error handle and ends
// the process with status 1, so callers need no clean-up path. A step that fails on a comparison
// of values has no OCI error of its own, which leaves the step name to identify it.
static void fail_step(const char *step) {
  sb4 code = 0;
  char text[OCI_ERROR_MAXMSG_SIZE] = "";
  // Failures before the error handle exists print an empty text.
  if (err) p_OCIErrorGet(err, 1, NULL, &code, (OraText *)text, sizeof text, OCI_HTYPE_ERROR);
  printf("FAIL %s: %s\n", step, text);
  exit(1);
}

// Evaluates the call once and accepts OCI_SUCCESS_WITH_INFO as well as OCI_SUCCESS. OCI_NO_DATA
// counts as a failure, so fetch loops test their result themselves. The do/while wrapper makes the
// macro one statement, which lets it stand under an if without braces.
#define CHECK(step, call)                                     \
  do {                                                        \
    sword rc_ = (call);                                       \
    if (rc_ != OCI_SUCCESS && rc_ != OCI_SUCCESS_WITH_INFO) { \
      fail_step(step);                                        \
    }                                                         \
  } while (0)

// Returns a statement handle that the caller must free. The SQL text doubles as the step name, so
// a failed prepare prints the statement itself.
static OCIStmt *prepare(const char *sql) {
  OCIStmt *st = NULL;
  CHECK("stmt", p_OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, NULL));
  // The length is in bytes without the terminator, so UTF-8 text inside a statement counts by its
  // encoded size.
  CHECK(sql, p_OCIStmtPrepare(st, err, (const OraText *)sql, (ub4)strlen(sql), OCI_NTV_SYNTAX,
                              OCI_DEFAULT));
  return st;
}

// For statements with no binds and no result to read. OCI_DEFAULT does not commit; later steps see
// the rows because they use the same session.
static void run(const char *sql) {
  OCIStmt *st = prepare(sql);
  // A statement that is not a query needs an iteration count of at least 1. The selects elsewhere
  // may pass 0, which runs them without fetching.
  CHECK(sql, p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* Start-up calls every OCI client makes before its first database call. */
static void start_up(void) {
  // The order matters: the character set ids are needed to create the environment, the environment
  // to allocate the error handle, and both handles for the calls after that.
  ub2 charset = 0, ncharset = 0;
  size_t rsize = 0;
  OCIThreadKey *key = NULL;
  void *mem = NULL, *value = NULL;
  ub1 ctx_key[] = {'a', 'p', 'p'};
  sb4 max_bytes = 0;
  // Process-level set-up for the OCIThread calls, so it comes before the key functions below.
  p_OCIThreadProcessInit();
  // Both ids are read without an environment handle, since none exists yet. The comparison is
  // direct and accepts plain OCI_SUCCESS alone.
  if (p_OCINlsEnvironmentVariableGet(&charset, 0, OCI_NLS_CHARSET_ID, 0, &rsize) != OCI_SUCCESS ||
      p_OCINlsEnvironmentVariableGet(&ncharset, 0, OCI_NLS_NCHARSET_ID, 0, &rsize) != OCI_SUCCESS)
    fail_step("nls environment");
  // OCI_THREADED is what lets thread_queries share this environment and its service context, and
  // OCI_OBJECT enables the object calls in sdo_geometry_fetch. The two ids fix the encoding of
  // text passed in and out.
  if (p_OCIEnvNlsCreate(&env, OCI_THREADED | OCI_OBJECT, NULL, NULL, NULL, NULL, 0, NULL, charset,
                        ncharset) != OCI_SUCCESS)
    fail_step("environment");
  // From here on a failing step can print the library's own message.
  CHECK("error handle", p_OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, NULL));
  CHECK("thread key", p_OCIThreadKeyInit(env, err, &key, NULL));
  // The address of charset is stored as an arbitrary pointer, not its value, so the check below
  // compares pointers.
  CHECK("thread key set", p_OCIThreadKeySet(env, err, key, &charset));
  CHECK("thread key get", p_OCIThreadKeyGet(env, err, key, &value));
  if (value != &charset) fail_step("thread key value");
  // Takes the address of the key variable, where set and get take the key itself.
  CHECK("thread key destroy", p_OCIThreadKeyDestroy(env, err, &key));
  CHECK("memory", p_OCIMemoryAlloc(env, err, &mem, OCI_DURATION_PROCESS, 128, OCI_MEMORY_CLEARED));
  // The key is three bytes with an explicit length and no terminator. The value kept under it is
  // the pointer mem, so reading it back must give the same address.
  CHECK("context set",
        p_OCIContextSetValue(env, err, OCI_DURATION_SESSION, ctx_key, sizeof ctx_key, mem));
  CHECK("context get", p_OCIContextGetValue(env, err, ctx_key, sizeof ctx_key, &value));
  if (value != mem) fail_step("context value");
  CHECK("memory free", p_OCIMemoryFree(env, err, mem));
  // Asks for the largest number of bytes one character can take in the environment's character
  // set; the result is printed as maxbytes.
  CHECK("charset width", p_OCINlsNumericInfoGet(env, err, &max_bytes, OCI_NLS_CHARSET_MAXBYTESZ));
  printf("startup charset=%u al32utf8=%u maxbytes=%d\n", (unsigned)charset,
         (unsigned)p_OCINlsCharSetNameToId(env, (const oratext *)"AL32UTF8"), (int)max_bytes);
}

// Builds the connection from separate handles instead of one combined logon call: attach the
// server, put it into the service context, set the credentials on the session, begin the session,
// then put that into the service context too.
static void log_on(const char *user, const char *password) {
  const char *driver = "oci-client : 1";
  CHECK("server", p_OCIHandleAlloc(env, (void **)&srv, OCI_HTYPE_SERVER, 0, NULL));
  CHECK("svcctx", p_OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, NULL));
  CHECK("session", p_OCIHandleAlloc(env, (void **)&ses, OCI_HTYPE_SESSION, 0, NULL));
  CHECK("attach", p_OCIServerAttach(srv, err, (const OraText *)"", 0, OCI_DEFAULT));
  // Must come before OCISessionBegin, which reaches the server through the service context.
  CHECK("set server", p_OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err));
  // User, password and driver name all go in with a byte length, so no terminator is counted.
  CHECK("set user", p_OCIAttrSet(ses, OCI_HTYPE_SESSION, (void *)user, (ub4)strlen(user),
                                 OCI_ATTR_USERNAME, err));
  CHECK("set password", p_OCIAttrSet(ses, OCI_HTYPE_SESSION, (void *)password,
                                     (ub4)strlen(password), OCI_ATTR_PASSWORD, err));
  CHECK("set driver", p_OCIAttrSet(ses, OCI_HTYPE_SESSION, (void *)driver, (ub4)strlen(driver),
                                   OCI_ATTR_DRIVER_NAME, err));
  CHECK("logon", p_OCISessionBegin(svc, err, ses, OCI_CRED_RDBMS, OCI_DEFAULT));
  // Beginning the session is separate from selecting it: statements run as the session stored in
  // the service context, so this has to happen before the first execute.
  CHECK("set session", p_OCIAttrSet(svc, OCI_HTYPE_SVCCTX, ses, 0, OCI_ATTR_SESSION, err));
  printf("logon ok\n");
}

// Inserts three rows whose ids arrive in three bind forms: text, a 64-bit integer and an
// OCINumber. Rows b and c leave created and doc NULL. describe_and_fetch, fetch_ocinumber,
// read_clob and describe_handle_type all read this table, so it has to be filled first.
static void fill_table(void) {
  // 38 digits, the full precision of NUMBER(38) and more than a 64-bit integer or a double can
  // hold exactly, which is why it is bound as text.
  const char *big = "12345678901234567890123456789012345678";
  // The largest signed 64-bit value.
  long long edge = 9223372036854775807LL;
  int third = 0;
  OCINumber num;
  OCIDateTime *ts = NULL;
  OCIBind *b = NULL;
  OCIStmt *st;
  run("CREATE TABLE client_rows (id NUMBER(38), name VARCHAR2(30), created TIMESTAMP(6), doc "
      "CLOB)");
  CHECK("timestamp", p_OCIDescriptorAlloc(env, (void **)&ts, OCI_DTYPE_TIMESTAMP, 0, NULL));
  // The fraction is in nanoseconds: 123456000 is .123456 s, which TIMESTAMP(6) keeps without
  // rounding. 29 February is a valid day because 2024 is a leap year.
  CHECK("construct",
        p_OCIDateTimeConstruct(env, err, ts, 2024, 2, 29, 23, 59, 58, 123456000, NULL, 0));
  st = prepare("INSERT INTO client_rows VALUES (:1, 'a', :2, 'Grüße, €uro')");
  // SQLT_STR is a terminated string, so the size includes the terminator.
  CHECK("bind text", p_OCIBindByPos(st, &b, err, 1, (void *)big, (sb4)strlen(big) + 1, SQLT_STR,
                                    NULL, NULL, NULL, 0, NULL, OCI_DEFAULT));
  // A descriptor is bound through the address of its pointer, with the size of the pointer. The
  // descriptor has to live until the execute, which is when it is read.
  CHECK("bind timestamp", p_OCIBindByPos(st, &b, err, 2, &ts, sizeof ts, SQLT_TIMESTAMP, NULL, NULL,
                                         NULL, 0, NULL, OCI_DEFAULT));
  CHECK("insert a", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  st = prepare("INSERT INTO client_rows (id, name) VALUES (:1, 'b')");
  // SQLT_INT takes its width from the size argument, here 8 bytes.
  CHECK("bind int", p_OCIBindByPos(st, &b, err, 1, &edge, sizeof edge, SQLT_INT, NULL, NULL, NULL,
                                   0, NULL, OCI_DEFAULT));
  CHECK("insert b", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  // Only this nine-digit negative value goes through the C int. The statement multiplies it on the
  // server, which gives an id far outside the 64-bit range.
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
  // Ordering by name fixes the output order as a, b, c.
  OCIStmt *st = prepare("SELECT id, name, created FROM client_rows ORDER BY name");
  const char *names[3];
  ub4 lens[3];
  char id[64], name[32];
  OCIDateTime *ts = NULL;
  OCIDefine *d = NULL;
  sb2 ind[3];
  ub4 pos;
  sword rc;
  // An iteration count of 0 runs the query without fetching, so the columns can be described first
  // and the output variables defined afterwards.
  CHECK("execute select", p_OCIStmtExecute(svc, st, err, 0, 0, NULL, NULL, OCI_DEFAULT));
  // Parameter positions start at 1, while the local arrays start at 0.
  for (pos = 1; pos <= 3; ++pos) {
    OCIParam *p = NULL;
    OraText *n = NULL;
    CHECK("param", p_OCIParamGet(st, OCI_HTYPE_STMT, err, (void **)&p, pos));
    CHECK("name", p_OCIAttrGet(p, OCI_DTYPE_PARAM, &n, &lens[pos - 1], OCI_ATTR_NAME, err));
    // Only the pointer is kept. The printf after the loop therefore relies on the name text
    // outliving its parameter descriptor, for as long as the statement handle exists.
    names[pos - 1] = (const char *)n;
    p_OCIDescriptorFree(p, OCI_DTYPE_PARAM);
  }
  // Names come with a length, so they are printed by length and not as terminated strings.
  printf("names %.*s %.*s %.*s\n", (int)lens[0], names[0], (int)lens[1], names[1], (int)lens[2],
         names[2]);
  CHECK("timestamp", p_OCIDescriptorAlloc(env, (void **)&ts, OCI_DTYPE_TIMESTAMP, 0, NULL));
  // The 64 bytes leave room for 38 digits, a sign and the terminator.
  CHECK("define id", p_OCIDefineByPos(st, &d, err, 1, id, sizeof id, SQLT_STR, &ind[0], NULL, NULL,
                                      OCI_DEFAULT));
  CHECK("define name", p_OCIDefineByPos(st, &d, err, 2, name, sizeof name, SQLT_STR, &ind[1], NULL,
                                        NULL, OCI_DEFAULT));
  // The third indicator is needed because created is NULL in rows b and c; it is the only one read
  // below.
  CHECK("define created", p_OCIDefineByPos(st, &d, err, 3, &ts, sizeof ts, SQLT_TIMESTAMP, &ind[2],
                                           NULL, NULL, OCI_DEFAULT));
  // Each fetch overwrites the same variables. The loop ends on anything but plain OCI_SUCCESS, so
  // the check after it accepts only OCI_NO_DATA as the regular end and reports the rest.
  while ((rc = p_OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS) {
    printf("row %s %s", name, id);
    // For a NULL the descriptor holds no value of this row, so rows b and c print their name and
    // id alone.
    if (ind[2] == 0) {
      sb2 y;
      ub1 mo, dd, hh, mi, ss;
      ub4 fs;
      CHECK("date", p_OCIDateTimeGetDate(env, err, ts, &y, &mo, &dd));
      CHECK("time", p_OCIDateTimeGetTime(env, err, ts, &hh, &mi, &ss, &fs));
      // Nine digits show the nanoseconds in full: 123456000 prints as .123456000.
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
  // SQLT_VNU is the external type whose layout matches OCINumber, so the 38 digits arrive without
  // passing through a C number. The define comes before the execute because an iteration count of
  // 1 fetches the first row during the execute.
  CHECK("define number", p_OCIDefineByPos(st, &d, err, 1, &num, sizeof num, SQLT_VNU, NULL, NULL,
                                          NULL, OCI_DEFAULT));
  CHECK("execute number", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  // TM9 asks for the shortest plain decimal text. size goes in as the room in the buffer and comes
  // back as the length written, which the printf uses.
  CHECK("number text",
        p_OCINumberToText(err, &num, (const oratext *)"TM9", 3, NULL, 0, &size, (oratext *)text));
  printf("ocinumber %.*s\n", (int)size, text);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

// Fetches a locator rather than the text, then reads the content through it in one piece starting
// at offset 1.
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
  // The two counters report the same text in different units. The stored 'Grüße, €uro' has 11
  // characters; in UTF-8 the ü and ß take 2 bytes each and the € takes 3, so it is 15 bytes.
  CHECK("read doc", p_OCILobRead2(svc, err, lob, &bytes, &chars, 1, buf, sizeof buf, OCI_ONE_PIECE,
                                  NULL, NULL, 0, SQLCS_IMPLICIT));
  // The buffer is not terminated by the read, so the byte count limits the print.
  printf("clob %.*s bytes=%u chars=%u\n", (int)bytes, buf, (unsigned)bytes, (unsigned)chars);
  p_OCIDescriptorFree(lob, OCI_DTYPE_LOB);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

// The error is the expected outcome here. Preparing does not consult the server's tables, so the
// missing table shows up at the execute, and a result other than OCI_ERROR fails the step.
static void missing_table(void) {
  OCIStmt *st = prepare("SELECT * FROM no_such_table");
  sb4 code = 0;
  char text[OCI_ERROR_MAXMSG_SIZE] = "";
  ub2 offset = 0;
  if (p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT) != OCI_ERROR)
    fail_step("no error");
  // The offset counts bytes from the start of the statement, beginning at 0; the table name starts
  // at 14 in this text.
  CHECK("offset",
        p_OCIAttrGet(err, OCI_HTYPE_ERROR, &offset, NULL, OCI_ATTR_PARSE_ERROR_OFFSET, err));
  p_OCIErrorGet(err, 1, NULL, &code, (OraText *)text, sizeof text, OCI_HTYPE_ERROR);
  printf("error %d %s offset=%u\n", (int)code, text, (unsigned)offset);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* Column attributes read with the describe handle type, as clients pass
 * it for the parameters OCIParamGet gives them. */
static void describe_handle_type(void) {
  OCIStmt *st = prepare("SELECT id, name FROM client_rows");
  OCIParam *p = NULL;
  OraText *n = NULL;
  ub4 len = 0;
  ub2 type = 0;
  // OCI_DESCRIBE_ONLY returns the column descriptions without running the query, so no output
  // variables are defined.
  CHECK("execute describe", p_OCIStmtExecute(svc, st, err, 0, 0, NULL, NULL, OCI_DESCRIBE_ONLY));
  CHECK("param 2", p_OCIParamGet(st, OCI_HTYPE_STMT, err, (void **)&p, 2));
  CHECK("name by describe", p_OCIAttrGet(p, OCI_HTYPE_DESCRIBE, &n, &len, OCI_ATTR_NAME, err));
  CHECK("type by describe",
        p_OCIAttrGet(p, OCI_HTYPE_DESCRIBE, &type, NULL, OCI_ATTR_DATA_TYPE, err));
  // name is a VARCHAR2 column, whose type code is SQLT_CHR, 1.
  printf("describe handle %.*s %u\n", (int)len, n, (unsigned)type);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* Four timestamps fetched in one array into an array of descriptors. */
static void timestamp_array(void) {
  // Row 3 is NULL and row 4 has half a second, so the array holds both a gap and a fraction.
  // formats_char_interval reads row 4 of this table later.
  OCIStmt *st;
  OCIDateTime *ts[4] = {NULL, NULL, NULL, NULL};
  OCIDefine *d = NULL;
  sb2 ind[4];
  ub4 i, fetched = 0;
  run("CREATE TABLE client_ts (n NUMBER, t TIMESTAMP)");
  run("INSERT INTO client_ts VALUES (1, TIMESTAMP '2024-01-01 10:00:00')");
  run("INSERT INTO client_ts VALUES (2, TIMESTAMP '2024-02-02 11:00:00')");
  run("INSERT INTO client_ts VALUES (3, NULL)");
  run("INSERT INTO client_ts VALUES (4, TIMESTAMP '2024-04-04 13:00:00.5')");
  // One call fills all four elements of ts. They are released together by the matching array free
  // at the end, not one by one.
  CHECK("array alloc",
        p_OCIArrayDescriptorAlloc(env, (void **)&ts[0], OCI_DTYPE_TIMESTAMP, 4, 0, NULL));
  st = prepare("SELECT t FROM client_ts ORDER BY n");
  // With a size of one pointer, row i goes to ts[i] and its indicator to ind[i].
  CHECK("define array", p_OCIDefineByPos(st, &d, err, 1, &ts[0], sizeof ts[0], SQLT_TIMESTAMP, ind,
                                         NULL, NULL, OCI_DEFAULT));
  // Fetches all four rows within the execute. The table must hold at least four, because running
  // out of rows gives OCI_NO_DATA, which CHECK treats as a failure.
  CHECK("execute array", p_OCIStmtExecute(svc, st, err, 4, 0, NULL, NULL, OCI_DEFAULT));
  CHECK("fetched", p_OCIAttrGet(st, OCI_HTYPE_STMT, &fetched, NULL, OCI_ATTR_ROWS_FETCHED, err));
  printf("timestamps %u", (unsigned)fetched);
  for (i = 0; i < 4; ++i) {
    sb2 y;
    ub1 mo, dd, hh, mi, ss;
    ub4 fs;
    // Skips the descriptor of a NULL row, here index 2.
    if (ind[i] != 0) {
      printf(" null");
      continue;
    }
    CHECK("array date", p_OCIDateTimeGetDate(env, err, ts[i], &y, &mo, &dd));
    CHECK("array time", p_OCIDateTimeGetTime(env, err, ts[i], &hh, &mi, &ss, &fs));
    // Reduces nanoseconds to tenths: 500000000 prints as 5.
    printf(" %04d-%02d-%02dT%02d:%02d:%02d.%u", y, mo, dd, hh, mi, ss, (unsigned)(fs / 100000000));
  }
  printf("\n");
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  CHECK("array free", p_OCIArrayDescriptorFree((void **)&ts[0], OCI_DTYPE_TIMESTAMP));
}

/* A PL/SQL block executed with four iterations runs four times. */
static void plsql_iterations(void) {
  OCIStmt *st;
  OCIBind *b = NULL;
  int ids[4] = {11, 12, 13, 14};
  ub4 rows = 0;
  char count[16];
  OCIDefine *d = NULL;
  run("CREATE TABLE client_iter (id NUMBER)");
  st = prepare("begin insert into client_iter values (:1); end;");
  // The size is that of one element, so iteration i reads ids[i].
  CHECK("bind iter", p_OCIBindByPos(st, &b, err, 1, ids, sizeof ids[0], SQLT_INT, NULL, NULL, NULL,
                                    0, NULL, OCI_DEFAULT));
  CHECK("execute iters", p_OCIStmtExecute(svc, st, err, 4, 0, NULL, NULL, OCI_DEFAULT));
  CHECK("row count", p_OCIAttrGet(st, OCI_HTYPE_STMT, &rows, NULL, OCI_ATTR_ROW_COUNT, err));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  // Count and sum come back as one string. All four iterations give 4:50, since 11 + 12 + 13 + 14
  // is 50; a block run only once would give 1:11. ref_cursor reads the same rows later.
  st = prepare("SELECT COUNT(*) || ':' || SUM(id) FROM client_iter");
  CHECK("define count", p_OCIDefineByPos(st, &d, err, 1, count, sizeof count, SQLT_STR, NULL, NULL,
                                         NULL, OCI_DEFAULT));
  CHECK("count iter", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  printf("plsql iterations rowcount=%u rows=%s\n", (unsigned)rows, count);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* A block executed three times: each iteration's OUT value lands in its
 * own element of the bound array. */
static void plsql_out_iterations(void) {
  // Bound by name because :2 stands before :1 in the text, and positions in a block follow first
  // appearance.
  OCIStmt *st = prepare("begin :2 := :1 * 2; end;");
  OCIBind *b = NULL;
  int in[3] = {1, 2, 3}, out[3] = {0, 0, 0};
  // Starting at -1, with out at 0, makes an element that no iteration wrote visible as 0/-1. The
  // written ones should read 2/0, 4/0 and 6/0.
  sb2 ind[3] = {-1, -1, -1};
  // The placeholder length of 2 counts the colon.
  CHECK("bind in", p_OCIBindByName(st, &b, err, (const OraText *)":1", 2, in, sizeof in[0],
                                   SQLT_INT, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT));
  CHECK("bind out", p_OCIBindByName(st, &b, err, (const OraText *)":2", 2, out, sizeof out[0],
                                    SQLT_INT, ind, NULL, NULL, 0, NULL, OCI_DEFAULT));
  CHECK("execute out iters", p_OCIStmtExecute(svc, st, err, 3, 0, NULL, NULL, OCI_DEFAULT));
  printf("plsql out iterations %d/%d %d/%d %d/%d\n", out[0], ind[0], out[1], ind[1], out[2],
         ind[2]);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* A procedure's OUT parameters through positional binds of numbers in
 * their Oracle form, the block run three times, as array-binding clients
 * run it: each iteration's values land in their own elements. */
static void plsql_out_positions(void) {
  OCIStmt *st;
  OCIBind *b = NULL;
  OCINumber in[3], out[3];
  char text[3][8];
  sb2 ind[3] = {-1, -1, -1}, text_ind[3] = {-1, -1, -1};
  int k, got[3] = {0, 0, 0};
  // An OUT parameter starts as NULL, so c grows by one X per loop pass: a = 3 gives b = 6 and c =
  // 'XXX'. The text length thus differs between iterations, which shows whether each landed in its
  // own slot.
  run("CREATE OR REPLACE PROCEDURE client_em (a IN NUMBER, b OUT NUMBER, c OUT VARCHAR2) AS "
      "BEGIN b := a * 2; FOR i IN 1 .. a LOOP c := c || 'X'; END LOOP; END;");
  for (k = 0; k < 3; ++k) {
    // The conversion copies the value into in[k] at once, so v need not outlive the loop pass.
    int v = k + 1;
    CHECK("number", p_OCINumberFromInt(err, &v, sizeof v, OCI_NUMBER_SIGNED, &in[k]));
  }
  st = prepare("BEGIN client_em(:1, :2, :3); END;");
  CHECK("bind pos 1", p_OCIBindByPos(st, &b, err, 1, in, sizeof in[0], SQLT_VNU, NULL, NULL, NULL,
                                     0, NULL, OCI_DEFAULT));
  CHECK("bind pos 2", p_OCIBindByPos(st, &b, err, 2, out, sizeof out[0], SQLT_VNU, ind, NULL, NULL,
                                     0, NULL, OCI_DEFAULT));
  // Each iteration has its own 8-byte row of text, enough for seven characters and the terminator.
  CHECK("bind pos 3", p_OCIBindByPos(st, &b, err, 3, text, sizeof text[0], SQLT_STR, text_ind, NULL,
                                     NULL, 0, NULL, OCI_DEFAULT));
  CHECK("execute out positions", p_OCIStmtExecute(svc, st, err, 3, 0, NULL, NULL, OCI_DEFAULT));
  // Converts only the elements marked as not NULL; the others keep the 0 that got was set to.
  for (k = 0; k < 3; ++k)
    if (ind[k] == 0)
      CHECK("to int", p_OCINumberToInt(err, &out[k], sizeof got[k], OCI_NUMBER_SIGNED, &got[k]));
  // A dash stands in for text whose indicator is not 0, since that slot may hold no string. The
  // expected values are 2/X, 4/XX and 6/XXX.
  printf("plsql out positions %d/%s %d/%s %d/%s\n", got[0], text_ind[0] ? "-" : text[0], got[1],
         text_ind[1] ? "-" : text[1], got[2], text_ind[2] ? "-" : text[2]);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* A ROWID read, then bound into one UPDATE after another: each finds the
 * row, which the first one moved. */
static void row_ids(void) {
  OCIStmt *st;
  OCIDefine *d = NULL;
  OCIBind *b = NULL;
  char rid[32];
  ub4 rows[2] = {0, 0};
  int k;
  run("CREATE TABLE client_kept (id NUMBER, n NUMBER)");
  run("INSERT INTO client_kept VALUES (1, 0)");
  st = prepare("SELECT ROWID FROM client_kept");
  CHECK("define rowid",
        p_OCIDefineByPos(st, &d, err, 1, rid, sizeof rid, SQLT_STR, NULL, NULL, NULL, OCI_DEFAULT));
  CHECK("select rowid", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  st = prepare("UPDATE client_kept SET n = n + 1 WHERE ROWID = :r");
  // Binding stores the address of rid, so the same text is read again at each execute and the
  // statement needs no second bind.
  CHECK("bind rowid",
        p_OCIBindByName(st, &b, err, (const OraText *)":r", 2, rid, (sb4)strlen(rid) + 1, SQLT_STR,
                        NULL, NULL, NULL, 0, NULL, OCI_DEFAULT));
  for (k = 0; k < 2; ++k) {
    CHECK("update by rowid", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
    // The count is read after each execute because an UPDATE that matches no row still succeeds;
    // only a count of 0 would show that the row was not found.
    CHECK("updated", p_OCIAttrGet(st, OCI_HTYPE_STMT, &rows[k], NULL, OCI_ATTR_ROW_COUNT, err));
  }
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  printf("row ids %u chars, updated %u then %u\n", (unsigned)strlen(rid), (unsigned)rows[0],
         (unsigned)rows[1]);
}

/* A package body naming its header's types bare, called with values of
 * them; the result comes back through an OUT bind. */
static void package_types(void) {
  OCIStmt *st;
  OCIBind *b = NULL;
  char out[64] = "";
  // The two types are declared in the header alone. The body below uses t_l and t_r without the
  // package name, while the calling block has to write client_pkg in front of them.
  run("CREATE OR REPLACE PACKAGE client_pkg AS TYPE t_r IS RECORD (a NUMBER, b VARCHAR2(10)); "
      "TYPE t_l IS TABLE OF NUMBER INDEX BY BINARY_INTEGER; "
      "PROCEDURE twice (a IN OUT t_l); PROCEDURE bump (a IN OUT t_r); END client_pkg;");
  run("CREATE OR REPLACE PACKAGE BODY client_pkg AS "
      "PROCEDURE twice (a IN OUT t_l) IS BEGIN a(1) := a(1) * 2; END; "
      "PROCEDURE bump (a IN OUT t_r) IS BEGIN a.a := a.a + 1; END; END client_pkg;");
  // twice doubles 21 to 42 and bump raises 1 to 2, so the text returned is 42,2.
  st = prepare(
      "DECLARE l client_pkg.t_l; r client_pkg.t_r; BEGIN l(1) := 21; "
      "client_pkg.twice(l); r.a := 1; client_pkg.bump(r); :o := l(1) || ',' || r.a; END;");
  // For an OUT value the size is the room available, so the whole buffer is offered rather than
  // the length of its present content.
  CHECK("bind package out", p_OCIBindByName(st, &b, err, (const OraText *)":o", 2, out, sizeof out,
                                            SQLT_STR, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT));
  CHECK("call package", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  printf("package types %s\n", out);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* Threads sharing one service context: OCI serialises their calls. */
enum { kThreads = 8, kQueriesPerThread = 20 };
// Each thread writes only its own element, and shared_connection reads them after joining, so no
// lock is needed.
static int thread_ok[kThreads];

// Runs its queries on the shared environment and service context, but with its own error,
// statement, bind and define handles. Failures do not go through fail_step, which would read the
// main thread's error handle; they leave this thread's count short, and the printed total shows
// it.
static void *thread_queries(void *arg) {
  // The index travels inside the pointer argument itself, matching the cast at pthread_create, so
  // no thread depends on the loop variable.
  int me = (int)(long)arg, q;
  OCIError *terr = NULL;
  if (p_OCIHandleAlloc(env, (void **)&terr, OCI_HTYPE_ERROR, 0, NULL) != OCI_SUCCESS) return NULL;
  for (q = 0; q < kQueriesPerThread; ++q) {
    const char *sql = "SELECT :1 + 1 FROM dual";
    OCIStmt *st = NULL;
    OCIBind *b = NULL;
    OCIDefine *d = NULL;
    // Every query has its own input: thread 3, query 7 sends 307 and must get 308. A reply handed
    // to the wrong thread would therefore fail the comparison below.
    int in = me * 100 + q, out = 0;
    if (p_OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, NULL) != OCI_SUCCESS) break;
    // The chain stops at the first failing call and still reaches the free below, so a failed
    // query does not leave its statement handle behind.
    if (p_OCIStmtPrepare(st, terr, (const OraText *)sql, (ub4)strlen(sql), OCI_NTV_SYNTAX,
                         OCI_DEFAULT) == OCI_SUCCESS &&
        p_OCIBindByPos(st, &b, terr, 1, &in, sizeof in, SQLT_INT, NULL, NULL, NULL, 0, NULL,
                       OCI_DEFAULT) == OCI_SUCCESS &&
        p_OCIDefineByPos(st, &d, terr, 1, &out, sizeof out, SQLT_INT, NULL, NULL, NULL,
                         OCI_DEFAULT) == OCI_SUCCESS &&
        p_OCIStmtExecute(svc, st, terr, 1, 0, NULL, NULL, OCI_DEFAULT) == OCI_SUCCESS &&
        out == in + 1)
      thread_ok[me]++;
    p_OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  p_OCIHandleFree(terr, OCI_HTYPE_ERROR);
  return NULL;
}

// Used both alone, for the run with the extra argument, and between the other steps. It needs no
// tables, as the query reads dual.
static void shared_connection(void) {
  pthread_t t[kThreads];
  int i, total = 0;
  for (i = 0; i < kThreads; ++i)
    if (pthread_create(&t[i], NULL, thread_queries, (void *)(long)i) != 0) fail_step("thread");
  // All threads must be finished before the counts are summed; joining also makes their writes
  // visible here.
  for (i = 0; i < kThreads; ++i) pthread_join(t[i], NULL);
  for (i = 0; i < kThreads; ++i) total += thread_ok[i];
  // A complete run prints 160, 8 threads with 20 queries each.
  printf("threads %d queries %d\n", kThreads, total);
}

/* SDO_GEOMETRY as a client reads it: the column's type through
 * OCI_ATTR_REF_TDO, OCIObjectPin and OCIDescribeAny, then the value through
 * an object define in the layout a type generator writes. */
typedef struct {
  // Held by value inside sdo_geometry, because an embedded object is laid out inline and not
  // through a pointer.
  OCINumber x, y, z;
} sdo_point;
// The members must keep the order and form of the type's attributes, since OCI lays out the
// fetched object and this struct is only a view of it. Collections are pointers to be read through
// the OCIColl calls.
typedef struct {
  OCINumber gtype, srid;
  sdo_point point;
  OCIArray *elem_info, *ordinates;
} sdo_geometry;
// Parallel to sdo_geometry: first an indicator for the whole object, then one per attribute. The
// embedded point has a nested struct with its own leading indicator, while each collection has a
// single one.
typedef struct {
  OCIInd atomic, gtype, srid;
  struct {
    OCIInd atomic, x, y, z;
  } point;
  OCIInd elem_info, ordinates;
} sdo_geometry_ind;

// Works from the column to its type and then to the value: the define needs the type descriptor,
// and that is reached from the column's parameter. The query therefore runs first without
// fetching.
static void sdo_geometry_fetch(void) {
  OCIStmt *st;
  OCIParam *col = NULL, *type = NULL, *attrs = NULL, *attr = NULL;
  OCIRef *ref = NULL;
  OCIType *tdo = NULL;
  OCIDescribe *dsc = NULL;
  OCIDefine *d = NULL;
  sdo_geometry *g = NULL;
  sdo_geometry_ind *gi = NULL;
  ub2 nattrs = 0;
  OraText *aname = NULL;
  ub4 alen = 0;
  int gtype = 0, k;
  sb4 n = 0;
  run("CREATE TABLE client_geoms (id NUMBER, g MDSYS.SDO_GEOMETRY)");
  // SRID and the point are NULL and there are four ordinates, so the value line should read
  // gtype=2002 srid=null ordinates=4, followed by 1 2 3 4.
  run("INSERT INTO client_geoms VALUES (1, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, "
      "MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(1, 2, 3, 4)))");
  st = prepare("SELECT g FROM client_geoms");
  CHECK("execute geoms", p_OCIStmtExecute(svc, st, err, 0, 0, NULL, NULL, OCI_DEFAULT));
  CHECK("geom param", p_OCIParamGet(st, OCI_HTYPE_STMT, err, (void **)&col, 1));
  CHECK("ref tdo", p_OCIAttrGet(col, OCI_DTYPE_PARAM, &ref, NULL, OCI_ATTR_REF_TDO, err));
  // Turns the reference into the type descriptor itself, which the describe, the object define and
  // the attribute read below all take.
  CHECK("pin", p_OCIObjectPin(env, err, ref, NULL, OCI_PIN_ANY, OCI_DURATION_SESSION, OCI_LOCK_NONE,
                              (void **)&tdo));
  CHECK("describe", p_OCIHandleAlloc(env, (void **)&dsc, OCI_HTYPE_DESCRIBE, 0, NULL));
  // The type is given as a pointer to its descriptor and not by name, so the length is 0.
  CHECK("describe ptr",
        p_OCIDescribeAny(svc, err, tdo, 0, OCI_OTYPE_PTR, OCI_DEFAULT, OCI_PTYPE_TYPE, dsc));
  CHECK("type param", p_OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &type, NULL, OCI_ATTR_PARAM, err));
  CHECK("attr count",
        p_OCIAttrGet(type, OCI_DTYPE_PARAM, &nattrs, NULL, OCI_ATTR_NUM_TYPE_ATTRS, err));
  CHECK("attr list",
        p_OCIAttrGet(type, OCI_DTYPE_PARAM, &attrs, NULL, OCI_ATTR_LIST_TYPE_ATTRS, err));
  printf("sdo type %u:", (unsigned)nattrs);
  // Parameter positions run from 1 up to and including the count.
  for (k = 1; k <= nattrs; ++k) {
    CHECK("attr", p_OCIParamGet(attrs, OCI_DTYPE_PARAM, err, (void **)&attr, (ub4)k));
    CHECK("attr name", p_OCIAttrGet(attr, OCI_DTYPE_PARAM, &aname, &alen, OCI_ATTR_NAME, err));
    printf(" %.*s", (int)alen, aname);
  }
  // No buffer is given here because an object's storage is supplied by OCIDefineObject, which
  // needs the define handle made by this call.
  CHECK("define geom",
        p_OCIDefineByPos(st, &d, err, 1, NULL, 0, SQLT_NTY, NULL, NULL, NULL, OCI_DEFAULT));
  // g and gi are both NULL at this point, so OCI allocates the object and its indicator struct and
  // sets the two pointers at the fetch.
  CHECK("define object", p_OCIDefineObject(d, err, tdo, (void **)&g, NULL, (void **)&gi, NULL));
  CHECK("fetch geom", p_OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT));
  {
    /* The attribute as a client reads it by name. */
    const oratext *path[1] = {(const oratext *)"SDO_GTYPE"};
    // The length of SDO_GTYPE.
    ub4 path_len[1] = {9};
    // Starts as NULL so that a call which leaves the status unset fails the check below.
    OCIInd status = OCI_IND_NULL;
    void *value = NULL;
    CHECK("get attr", p_OCIObjectGetAttr(env, err, g, gi, tdo, path, path_len, 1, NULL, 0, &status,
                                         NULL, &value, NULL));
    // The value has to be the address of the member inside the fetched object, not a copy. That
    // also confirms that the struct places gtype where OCI does.
    if (status != OCI_IND_NOTNULL || value != &g->gtype) fail_step("gtype attribute");
  }
  CHECK("gtype", p_OCINumberToInt(err, &g->gtype, sizeof gtype, OCI_NUMBER_SIGNED, &gtype));
  CHECK("ordinates", p_OCICollSize(env, err, g->ordinates, &n));
  printf(" | gtype=%d srid=%s ordinates=%d", gtype, gi->srid == OCI_IND_NULL ? "null" : "set",
         (int)n);
  // Collection elements are indexed from 0, unlike the parameters above. v is set to point at the
  // element.
  for (k = 0; k < n; ++k) {
    boolean exists = 0;
    OCINumber *v = NULL;
    int iv = 0;
    CHECK("ordinate", p_OCICollGetElem(env, err, g->ordinates, k, &exists, (void **)&v, NULL));
    CHECK("ordinate value", p_OCINumberToInt(err, v, sizeof iv, OCI_NUMBER_SIGNED, &iv));
    printf(" %d", iv);
  }
  printf("\n");
  p_OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* Text of a value as the client fetches it (SQLT_STR). */
static void print_text(const char *label, const char *sql) {
  // Fetches the first column of the first row during the execute, with the label also serving as
  // step name. The query must return a row, since OCI_NO_DATA fails the step, and there is no
  // indicator, so it should yield a value that is not NULL.
  OCIStmt *st = prepare(sql);
  OCIDefine *d = NULL;
  char buf[128];
  CHECK(label,
        p_OCIDefineByPos(st, &d, err, 1, buf, sizeof buf, SQLT_STR, NULL, NULL, NULL, OCI_DEFAULT));
  CHECK(label, p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  printf("%s %s\n", label, buf);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* The session's timestamp model; CHAR and INTERVAL values. */
static void formats_char_interval(void) {
  OCIStmt *st;
  OCIDefine *d = NULL;
  char fixed[40];
  ub2 len = 0;
  OCIParam *p = NULL;
  ub2 type = 0;
  OCIInterval *iv = NULL;
  sb4 dy, hr, mm, ss, fs;
  // Changes how the session turns timestamps into text from here on. FF3 gives three fraction
  // digits, so row 4 of client_ts reads 2024-04-04 13:00:00.500. That table comes from
  // timestamp_array, which must have run.
  run("ALTER SESSION SET NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF3'");
  print_text("timestamp format", "SELECT t FROM client_ts WHERE n = 4");
  run("CREATE TABLE client_chars (c CHAR(10), d INTERVAL DAY TO SECOND)");
  // 90061.5 seconds are 86400 + 3600 + 60 + 1.5, so each field of the interval is 1 and the
  // fraction is a half.
  run("INSERT INTO client_chars VALUES ('ab', NUMTODSINTERVAL(90061.5, 'SECOND'))");
  st = prepare("SELECT c, d FROM client_chars");
  // SQLT_AFC is fixed-length text without a terminator, so the length returned in len limits the
  // print. The brackets there make the blanks that pad the CHAR(10) value visible.
  CHECK("define char", p_OCIDefineByPos(st, &d, err, 1, fixed, sizeof fixed, SQLT_AFC, NULL, &len,
                                        NULL, OCI_DEFAULT));
  CHECK("interval", p_OCIDescriptorAlloc(env, (void **)&iv, OCI_DTYPE_INTERVAL_DS, 0, NULL));
  CHECK("define interval", p_OCIDefineByPos(st, &d, err, 2, &iv, sizeof iv, SQLT_INTERVAL_DS, NULL,
                                            NULL, NULL, OCI_DEFAULT));
  CHECK("execute chars", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  CHECK("interval param", p_OCIParamGet(st, OCI_HTYPE_STMT, err, (void **)&p, 2));
  CHECK("interval type", p_OCIAttrGet(p, OCI_DTYPE_PARAM, &type, NULL, OCI_ATTR_DATA_TYPE, err));
  CHECK("interval value", p_OCIIntervalGetDaySecond(env, err, &dy, &hr, &mm, &ss, &fs, iv));
  // The fraction is in nanoseconds and is cut to tenths, so 500000000 prints as 5.
  printf("char [%.*s] len=%u interval type=%u %d %02d:%02d:%02d.%d\n", (int)len, fixed,
         (unsigned)len, (unsigned)type, (int)dy, (int)hr, (int)mm, (int)ss, (int)(fs / 100000000));
  p_OCIDescriptorFree(iv, OCI_DTYPE_INTERVAL_DS);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

/* An array insert in batch-errors mode: the duplicate is reported with its
 * row, the other rows go in. */
static void batch_errors(void) {
  OCIStmt *st;
  OCIBind *b = NULL;
  // The third element repeats the second and breaks the primary key, so the failing row has offset
  // 2, counted from 0.
  int ids[4] = {1, 2, 2, 3};
  ub4 nerrs = 0, offset = 0;
  OCIError *row_err = NULL;
  sb4 code = 0;
  char text[OCI_ERROR_MAXMSG_SIZE];
  sword rc;
  run("CREATE TABLE client_keys (id NUMBER PRIMARY KEY)");
  st = prepare("INSERT INTO client_keys VALUES (:1)");
  CHECK("bind keys", p_OCIBindByPos(st, &b, err, 1, ids, sizeof ids[0], SQLT_INT, NULL, NULL, NULL,
                                    0, NULL, OCI_DEFAULT));
  // Without OCI_BATCH_ERRORS the execute would stop at the duplicate, and the last id, 3, would
  // not be inserted.
  rc = p_OCIStmtExecute(svc, st, err, 4, 0, NULL, NULL, OCI_BATCH_ERRORS);
  if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO) fail_step("batch execute");
  CHECK("dml errors", p_OCIAttrGet(st, OCI_HTYPE_STMT, &nerrs, NULL, OCI_ATTR_NUM_DML_ERRORS, err));
  // The handle is allocated beforehand; OCIParamGet then fills it with the error at index 0,
  // counted from 0, out of the errors collected in err.
  CHECK("row error", p_OCIHandleAlloc(env, (void **)&row_err, OCI_HTYPE_ERROR, 0, NULL));
  CHECK("batch error", p_OCIParamGet(err, OCI_HTYPE_ERROR, err, (void **)&row_err, 0));
  CHECK("row offset",
        p_OCIAttrGet(row_err, OCI_HTYPE_ERROR, &offset, NULL, OCI_ATTR_DML_ROW_OFFSET, err));
  p_OCIErrorGet(row_err, 1, NULL, &code, (OraText *)text, sizeof text, OCI_HTYPE_ERROR);
  printf("batch errors %u offset=%u code=%d\n", (unsigned)nerrs, (unsigned)offset, (int)code);
  p_OCIHandleFree(row_err, OCI_HTYPE_ERROR);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  // Ids 1, 2 and 3 remain, so the count is 3.
  print_text("batch rows", "SELECT COUNT(*) FROM client_keys");
}

/* A LOB variable set from bytes: a temporary LOB written and bound. */
static void lob_from_bytes(void) {
  OCILobLocator *lob = NULL;
  OCIStmt *st;
  OCIBind *b = NULL;
  // Starts at 1, so a printed 0 can only come from the call, which asks about the locator before
  // the temporary LOB is created.
  boolean temporary = 1;
  oraub8 bytes = 5, chars = 0;
  run("CREATE TABLE client_blobs (b BLOB)");
  CHECK("lob alloc", p_OCIDescriptorAlloc(env, (void **)&lob, OCI_DTYPE_LOB, 0, NULL));
  CHECK("is temporary", p_OCILobIsTemporary(env, err, lob, &temporary));
  CHECK("create temporary", p_OCILobCreateTemporary(svc, err, lob, 0, SQLCS_IMPLICIT, OCI_TEMP_BLOB,
                                                    0, OCI_DURATION_SESSION));
  CHECK("trim", p_OCILobTrim2(svc, err, lob, 0));
  // For a BLOB the amount is given in bytes, with the character count at 0, and the offset starts
  // at 1. The octal escapes are five single bytes, which RAWTOHEX shows as 0102030405.
  CHECK("write", p_OCILobWrite2(svc, err, lob, &bytes, &chars, 1, (void *)"\1\2\3\4\5", 5,
                                OCI_ONE_PIECE, NULL, NULL, 0, SQLCS_IMPLICIT));
  st = prepare("INSERT INTO client_blobs VALUES (:1)");
  CHECK("bind lob",
        p_OCIBindByPos(st, &b, err, 1, &lob, 0, SQLT_BLOB, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT));
  CHECK("insert lob", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  // The locator is released only after the insert has taken the content over into the table.
  p_OCIDescriptorFree(lob, OCI_DTYPE_LOB);
  printf("lob was temporary=%d\n", (int)temporary);
  print_text("lob value", "SELECT RAWTOHEX(b) FROM client_blobs");
}

/* A CLOB variable filled from bytes as clients fill one: a new locator
 * trimmed to nothing and written, never made a temporary LOB, then bound. */
static void clob_from_bytes(void) {
  OCILobLocator *lob = NULL;
  OCIStmt *st;
  OCIBind *b = NULL;
  oraub8 bytes = 5, chars = 0;
  run("CREATE TABLE client_clobs (c CLOB)");
  CHECK("clob alloc", p_OCIDescriptorAlloc(env, (void **)&lob, OCI_DTYPE_LOB, 0, NULL));
  CHECK("clob trim", p_OCILobTrim2(svc, err, lob, 0));
  // Five bytes make three characters here, a, b and the three-byte €, so the query below returns
  // ab€|3. A byte count taken for a character count would show up as a different length.
  CHECK("clob write", p_OCILobWrite2(svc, err, lob, &bytes, &chars, 1, (void *)"ab\xe2\x82\xac", 5,
                                     OCI_ONE_PIECE, NULL, NULL, 0, SQLCS_IMPLICIT));
  st = prepare("INSERT INTO client_clobs VALUES (:1)");
  CHECK("bind clob",
        p_OCIBindByPos(st, &b, err, 1, &lob, 0, SQLT_CLOB, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT));
  CHECK("insert clob", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
  p_OCIDescriptorFree(lob, OCI_DTYPE_LOB);
  print_text("clob from bytes", "SELECT c || '|' || LENGTH(c) FROM client_clobs");
}

/* A REF CURSOR a block opens, read through the statement bound to it. */
static void ref_cursor(void) {
  // Reads the four ids that plsql_iterations inserted, so it must run after that step; the
  // expected values are 11 12 13 14.
  OCIStmt *st = prepare("BEGIN OPEN :c FOR SELECT id FROM client_iter ORDER BY id; END;");
  OCIStmt *cur = NULL;
  OCIBind *b = NULL;
  OCIDefine *d = NULL;
  int id = 0;
  // The handle is allocated but not prepared or executed by the client. The block's OPEN gives it
  // its query, so the define and the fetches have to wait until the block has run.
  CHECK("cursor handle", p_OCIHandleAlloc(env, (void **)&cur, OCI_HTYPE_STMT, 0, NULL));
  CHECK("bind cursor", p_OCIBindByName(st, &b, err, (const OraText *)":c", 2, &cur, 0, SQLT_RSET,
                                       NULL, NULL, NULL, 0, NULL, OCI_DEFAULT));
  CHECK("open cursor", p_OCIStmtExecute(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT));
  CHECK("define cursor",
        p_OCIDefineByPos(cur, &d, err, 1, &id, sizeof id, SQLT_INT, NULL, NULL, NULL, OCI_DEFAULT));
  printf("ref cursor");
  // Any result other than OCI_SUCCESS ends the loop, so the printed list shows how far the
  // fetching got.
  while (p_OCIStmtFetch2(cur, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS)
    printf(" %d", id);
  printf("\n");
  p_OCIHandleFree(cur, OCI_HTYPE_STMT);
  p_OCIHandleFree(st, OCI_HTYPE_STMT);
}

// Returns 2 for a wrong argument count and 1 for a library that cannot be loaded or lacks a
// function. A fourth argument after the program name selects the thread run by its presence alone;
// its text is not compared.
int main(int argc, char **argv) {
  void *lib;
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: %s <library> <user> <password> [threads]\n", argv[0]);
    return 2;
  }
  // RTLD_NOW binds the library's own undefined functions at once, so a missing one shows here and
  // not in a later step. RTLD_LOCAL keeps its symbols out of the lookup for other libraries.
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    printf("FAIL dlopen: %s\n", dlerror());
    return 1;
  }
// Stringizing the name keeps the looked-up symbol and the pointer in step, and a missing function
// is reported by name.
#define RESOLVE(name)                              \
  p_##name = (__typeof__(&name))dlsym(lib, #name); \
  if (!p_##name) {                                 \
    printf("FAIL dlsym: %s\n", #name);             \
    return 1;                                      \
  }
  // All pointers are filled before the first OCI call, so the steps below need no null checks.
  OCI_FUNCTIONS(RESOLVE)
  start_up();
  log_on(argv[2], argv[3]);
  if (argc == 5) {
    shared_connection();
  } else {
    // The order carries dependencies: fill_table comes before its four readers, timestamp_array
    // before formats_char_interval, and plsql_iterations before ref_cursor. The tables are not
    // dropped afterwards, and CREATE TABLE fails on an existing name, so the account must not hold
    // them yet.
    fill_table();
    describe_and_fetch();
    fetch_ocinumber();
    read_clob();
    missing_table();
    describe_handle_type();
    timestamp_array();
    plsql_iterations();
    plsql_out_iterations();
    plsql_out_positions();
    row_ids();
    package_types();
    shared_connection();
    sdo_geometry_fetch();
    formats_char_interval();
    batch_errors();
    lob_from_bytes();
    clob_from_bytes();
    ref_cursor();
  }
  // Takes the connection down in reverse order: the session ends while the server is still
  // attached. Freeing the environment last also frees the handles allocated under it, such as err,
  // srv, svc and ses.
  p_OCISessionEnd(svc, err, ses, OCI_DEFAULT);
  p_OCIServerDetach(srv, err, OCI_DEFAULT);
  p_OCIHandleFree(env, OCI_HTYPE_ENV);
  printf("done\n");
  /* The library stays loaded: its process-wide state lives until exit. */
  return 0;
}
