// The cursor classes against the server: typed binds and defines through a
// whole statement cycle, tolerated execution errors, the Oracle number and
// text an exception carries, a caller's descriptor left alone, BLOB writes
// and reads, and the pooled extra sessions (taken, reused after release,
// closed after the idle time, left alone inside a user transaction).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_access.h"
#include "db_ora_errors.h"
#include "objects_db.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"

namespace objectstest {
namespace {

// The exception's code and Oracle text, for failure messages.
std::string describe(const QelOCIError &e) {
  std::string out = std::to_string(e.code) + " / " + std::to_string(e.error.code) + ": ";
  // Units outside ASCII become '?', so a localised server message still prints as one char per
  // unit.
  for (const SE_WCHAR *p = e.error.message; *p; p++) out += *p < 0x80 ? static_cast<char>(*p) : '?';
  return out;
}

// Runs a test body, turning an escaping cursor exception into a failure.
#define CURSOR_BODY(...)                     \
  try {                                      \
    __VA_ARGS__                              \
  } catch (const QelOCIError &e) {           \
    FAIL() << "QelOCIError " << describe(e); \
  } catch (int status) {                     \
    FAIL() << "status " << status;           \
  }

// Gives each test a newly created, empty CURS table and a way to count the extra sessions its
// cursors caused.
class Cursors : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // A skip or fatal failure in the base set-up does not stop this function by itself; without
    // the return the statements below would run without a usable connection.
    if (IsSkipped() || HasFatalFailure()) return;
    // The status is ignored because the table is absent on the first run.
    db_execute_ddlsql(conn(), u"DROP TABLE CURS", 0, DB_EXEC_PLAIN);
    exec(
        u"CREATE TABLE CURS (id NUMBER(10), name NVARCHAR2(40), val BINARY_DOUBLE, big NUMBER(20), "
        u"b BLOB)");
  }
  void TearDown() override {
    // conn_ can still be null here when the base set-up skipped or failed.
    if (conn_) db_cursor_close_pooled_sessions(conn());
  }
  int pooled_count() {
    // The primary session is embedded in the connection record and heads the list, so counting
    // starts at its next and gives 0 when no extra session was opened.
    int n = 0;
    for (DB_OCI_SESSION_Record *r = conn()->primary_session.next; r; r = r->next) n++;
    return n;
  }
};

// The whole body is one macro argument; its bare commas survive because CURSOR_BODY is variadic.
// The first big value is 2^53 + 1, which a double cannot hold, so a detour through floating point
// would come back as ...992. That is also why the select reads it as TO_CHAR text. The names cover
// a Latin-1 letter and characters beyond it.
TEST_F(Cursors, TypedBindsAndDefinesThroughAStatementCycle){CURSOR_BODY({
  struct Row {
    int32_t id;
    std::u16string name;
    double val;
    int64_t big;
  } rows[] = {{1, u"Stra\u00dfe", 2.5, 9007199254740993LL}, {2, u"\u5730\u56f3", -1e-3, -42}};
  {
    QelCursor ins(conn());
    ins.prepare(u"INSERT INTO CURS (id, name, val, big) VALUES (:id, :name, :val, :big)", 0, 4);
    for (Row &r : rows) {
      // The indicator and the number buffer are bound by address, so they must live until the
      // execute at the end of this pass; the next pass binds again for its own row.
      sb2 ind = 0;
      unsigned char varnum[24];
      ins.bind(":id", &r.id, &ind);
      ins.bind(":name", r.name.c_str(), &ind);
      ins.bind(":val", &r.val);
      ins.bind(":big", r.big, varnum);
      ins.execute(1, DB_EXEC_PLAIN);
    }
    ins.commit();
  }
  QelCursor sel(conn(), 4, 0);
  sel.prepare("SELECT id, name, val, TO_CHAR(big) FROM CURS ORDER BY id");
  int32_t id = 0;
  double val = 0;
  SE_WCHAR name[41], big[41];
  sb2 ind[4] = {};
  sel.define(1, &id, &ind[0]);
  sel.define(2, name, 41, &ind[1]);
  sel.define(3, &val, &ind[2]);
  sel.define(4, big, 41, &ind[3]);
  sel.execute(0, DB_EXEC_PLAIN);
  for (const Row &r : rows) {
    // The execute fetched nothing (0 rows), so each fetch brings one row into the same defined
    // variables, and ORDER BY id keeps them in step with rows.
    sel.fetch(1);
    ASSERT_NE(sel.sda->ora_status, DB_ORA_NO_DATA);
    EXPECT_EQ(id, r.id);
    EXPECT_EQ(std::u16string(name), r.name);
    EXPECT_DOUBLE_EQ(val, r.val);
    std::string digits = std::to_string(r.big);
    EXPECT_EQ(std::u16string(big), std::u16string(digits.begin(), digits.end()));
  }
  sel.fetch(1);  // past the last row: normal
  EXPECT_EQ(sel.sda->ora_status, DB_ORA_NO_DATA);
})}

TEST_F(Cursors, ToleratedErrorsAndTheOracleErrorAnExceptionCarries) {
  QelCursor ddl(conn());
  ddl.prepare(u"CREATE TABLE CURS (x NUMBER)");
  // SetUp has already created CURS, so this fails with the name-in-use error; naming that code as
  // tolerated turns it into a normal return.
  ddl.execute(1, DB_EXEC_PLAIN, DB_ORA_NAME_IN_USE);  // already exists: tolerated
  try {
    // The same statement with 0 as the tolerated code must throw, which shows that tolerance lasts
    // for one execute and is not kept by the cursor.
    ddl.execute(1, DB_EXEC_PLAIN, 0);
    FAIL() << "no exception";
  } catch (const QelOCIError &e) {
    EXPECT_EQ(e.code, SE_DB_IO_ERROR);
    EXPECT_EQ(e.connection, conn());
    EXPECT_EQ(e.error.code, DB_ORA_NAME_IN_USE);
    EXPECT_NE(std::u16string(e.error.message).find(u"955"), std::u16string::npos);
  }
  QelCursor bad(conn());
  try {
    // Prepare and execute share the try block, so the test does not depend on which of them
    // reports the missing table.
    bad.prepare(u"SELECT x FROM NO_SUCH_TABLE_HERE");
    bad.execute(0, DB_EXEC_PLAIN);
    FAIL() << "no exception";
  } catch (const QelOCIError &e) {
    EXPECT_EQ(e.code, SE_DB_IO_ERROR);
    EXPECT_EQ(e.error.code, DB_ORA_NO_TABLE);
    // A copied exception must carry the message text too, not just the codes.
    QelOCIError copy = e;
    EXPECT_EQ(std::u16string(copy.error.message), std::u16string(e.error.message));
  }
}

// A cursor built over a caller's descriptor borrows it: its destructor leaves the statement handle
// in place, and the caller frees the descriptor with db_sda_free.
TEST_F(Cursors, ACallersDescriptorOutlivesTheCursor) {
  DB_SDA_DEF mine;
  db_sda_init(conn(), &mine);
  {
    QelCursor over(&mine);
    over.prepare(u"SELECT COUNT(*) FROM CURS", 1, 0);
  }
  ASSERT_NE(mine.stmthp, nullptr);
  int32_t n = -1;
  // The statement prepared through the destroyed cursor is defined and run directly on the
  // descriptor. n starts at -1, so the 0 read from the empty table is a real result.
  ASSERT_EQ(db_sda_define_by_pos(&mine, 1, &n, 4, SQLT_INT, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(db_sda_execute_stmt(&mine, 1, DB_EXEC_PLAIN), 0);
  EXPECT_EQ(n, 0);
  // A prepare the server refuses throws its error and leaves the caller's
  // descriptor reset: its counts no longer mark it set up.
  db_sda_free(&mine);
  db_sda_init(conn(), &mine);
  try {
    QelCursor over(&mine);
    // The fault is armed with a fragment that the next statement's text contains, and its number
    // must come back as the exception's error code.
    QELOCIPrepareFault("FROM CURS", 3114);
    over.prepare(u"SELECT id FROM CURS", 1, 1);
    FAIL() << "no exception";
  } catch (const QelOCIError &e) {
    EXPECT_EQ(e.error.code, 3114);
  }
  // Disarms the fault so that later prepares are not refused.
  QELOCIPrepareFault(nullptr, 0);
  // The prepare asked for one define and one bind; a sum of 0 shows that both counts were cleared,
  // not only the handle.
  EXPECT_EQ(mine.ndfn_cols + mine.nbind_cols, 0);
  EXPECT_EQ(mine.stmthp, nullptr);
  db_sda_free(&mine);
}

// The 70000-byte head follows i * 31 + 7 (7, 38, 69, ...), which repeats after 256 bytes, so
// pieces that are lost or shifted by another distance show up in the comparison. The insert
// commits before the read because the second cursor reads through another session, which sees
// committed rows only. The last read starts at 70000 + 4, skipping "the " of the tail, and must
// return "end".
TEST_F(Cursors, BlobWriteAppendAndReadThroughAPooledSession){CURSOR_BODY({
  std::string head(70000, '\0'), tail = "the end";
  for (size_t i = 0; i < head.size(); i++) head[i] = static_cast<char>(i * 31 + 7);
  {
    // Written on the client into a new locator, stored by the insert.
    QelCursor ins(conn());
    OCILobLocator *loc = ins.lobLocatorNew(nullptr);
    ASSERT_EQ(
        OCILobCreateTemporary(conn()->primary_session.svchp, conn()->primary_session.errhp, loc, 0,
                              SQLCS_IMPLICIT, OCI_TEMP_BLOB, FALSE, OCI_DURATION_SESSION),
        OCI_SUCCESS);
    EXPECT_EQ(ins.blobWrite(loc, 0, head.data(), head.size()), head.size());
    EXPECT_EQ(ins.blobAppend(loc, tail.data(), static_cast<ub4>(tail.size())), tail.size());
    int32_t id = 7;
    ins.prepare(u"INSERT INTO CURS (id, b) VALUES (:id, :b)", 0, 2);
    ins.bind(":id", &id, nullptr);
    ins.bind(":b", &loc, sizeof loc, SQLT_BLOB, nullptr, nullptr);
    ins.execute(1, DB_EXEC_PLAIN);
    ins.commit();
    OCILobFreeTemporary(conn()->primary_session.svchp, conn()->primary_session.errhp, loc);
    ins.lobLocatorFree(loc);
  }
  QelCursor first(conn()), second(conn());
  first.reinitialize();   // takes the primary session
  second.reinitialize();  // the primary is taken: a pooled session of its own
  ASSERT_EQ(pooled_count(), 1);
  EXPECT_EQ(second.sda->envhp, conn()->primary_session.next->envhp);
  OCILobLocator *loc = second.lobLocatorNew(nullptr);
  sb2 ind = 0;
  second.prepare(u"SELECT b FROM CURS WHERE id = 7", 1, 0);
  second.define(1, &loc, sizeof loc, SQLT_BLOB, &ind, nullptr, nullptr);
  second.execute(1, DB_EXEC_PLAIN);
  std::string back(head.size() + tail.size(), '\0');
  EXPECT_EQ(second.blobRead(loc, 0, back.data(), back.size()), back.size());
  EXPECT_EQ(back, head + tail);
  std::string part(3, '\0');
  EXPECT_EQ(second.blobRead(loc, head.size() + 4, part.data(), 3), 3u);
  EXPECT_EQ(part, "end");
  second.lobLocatorFree(loc);
})}

TEST_F(Cursors, PooledSessionsAreReusedAfterReleaseAndClosedWhenIdle) {
  QelCursor a(conn()), b(conn());
  // The first cursor to reinitialise takes the free primary session; b then finds it in use and
  // gets a pooled one. The rest of the test depends on this order.
  a.reinitialize();
  EXPECT_EQ(conn()->primary_session.in_use, 1);
  EXPECT_EQ(a.sda->envhp, conn()->primary_session.envhp);
  b.reinitialize();
  ASSERT_EQ(pooled_count(), 1);
  DB_OCI_SESSION_Record *pooled = conn()->primary_session.next;
  EXPECT_EQ(pooled->in_use, 1);

  // The pooled session answers as the same user.
  b.prepare(u"SELECT USER FROM DUAL", 1, 0);
  // Room for a 30-character user name and its terminator.
  SE_WCHAR user[31];
  sb2 ind = 0;
  b.define(1, user, 31, &ind);
  b.execute(1, DB_EXEC_PLAIN);
  EXPECT_EQ(std::u16string(user), u"OBJ_U");

  // Prepared on the pooled session: it stays there. Prepared on the primary:
  // it moves to the last pooled session.
  b.reinitialize();
  EXPECT_NE(b.sda->stmthp, nullptr);
  a.prepare(u"SELECT 1 FROM DUAL", 1, 0);
  // A statement handle belongs to the environment it was made in, so a's handle cannot follow it
  // to the pooled session: it is null and a must prepare again.
  a.reinitialize();
  EXPECT_EQ(a.sda->envhp, pooled->envhp);
  EXPECT_EQ(a.sda->stmthp, nullptr);

  // The clock is an argument of the release call, so the idle time can be tested with fixed values
  // and no waiting.
  const int32_t t0 = 1700000000;
  // Release works on the connection's sessions, not on the cursors: a and b still exist while
  // their session is marked free. The result 0 says that nothing was closed.
  EXPECT_EQ(db_cursor_release_pooled_sessions(conn(), t0), 0);
  EXPECT_EQ(pooled->in_use, 0);
  EXPECT_EQ(pooled->release_time, t0);
  QelCursor c(conn());
  c.reinitialize();  // a released session is taken again, none is made
  EXPECT_EQ(pooled_count(), 1);
  EXPECT_EQ(c.sda->envhp, pooled->envhp);
  // Taking the session clears its release time, so the idle period starts anew at the next
  // release.
  EXPECT_EQ(pooled->release_time, 0);

  EXPECT_EQ(db_cursor_release_pooled_sessions(conn(), t0), 0);
  // The limit itself still counts as within the idle time; the session is closed one second later.
  // After that close, pooled points to a freed record and must not be read.
  EXPECT_EQ(db_cursor_release_pooled_sessions(conn(), t0 + DB_POOLED_SESSION_IDLE_SECONDS), 0);
  EXPECT_EQ(pooled_count(), 1);
  EXPECT_EQ(db_cursor_release_pooled_sessions(conn(), t0 + DB_POOLED_SESSION_IDLE_SECONDS + 1), 1);
  EXPECT_EQ(pooled_count(), 0);
}

// Each case spoils one part of a working log-on: the service name, or the password with the
// fixture's own service kept (an empty attach stands for that).
TEST_F(Cursors, AFailedConnectThrowsAndLeavesNothingBehind) {
  struct Case {
    const char16_t *attach, *password;
  } cases[] = {{u"no_such_service_anywhere", u"pw_o"}, {u"", u"wrong password"}};
  for (const Case &c : cases) {
    // A copy is changed, so the log-on data stored in the connection stays valid.
    DB_OCI_CONNECTION_INFO login = conn()->primary_session.connection_info;
    SES_wstrcpy(login.attach,
                c.attach[0] ? c.attach : conn()->primary_session.connection_info.attach);
    SES_wstrcpy(login.password, c.password);
    // The cursor lives outside the try block so that its pending session can still be examined
    // after the throw.
    QelCursor cursor(conn());
    try {
      cursor.connect(login, static_cast<ub4>(conn()->primary_session.env_mode));
      // ADD_FAILURE does not return, so the remaining case still runs.
      ADD_FAILURE() << "connected";
    } catch (const QelOCIError &e) {
      EXPECT_EQ(e.code, SE_DB_IO_ERROR);
      EXPECT_NE(e.error.code, 0);
    }
    EXPECT_NE(cursor.pending_session, nullptr);  // freed by the destructor
  }
}

TEST_F(Cursors, InsideAUserTransactionTheStatementStaysPut) {
  QelCursor a(conn()), b(conn());
  // With a holding the primary session, b would normally move to a pooled one. The
  // open-transaction flag stops that, since a statement on another session would run outside the
  // user's transaction.
  a.reinitialize();
  conn()->user_trans_open = 1;
  b.prepare(u"SELECT 1 FROM DUAL", 1, 0);
  OCIStmt *before = b.sda->stmthp;
  b.reinitialize();
  // The flag was set by hand and is put back before the checks.
  conn()->user_trans_open = 0;
  EXPECT_EQ(b.sda->stmthp, before);
  EXPECT_EQ(b.sda->envhp, conn()->primary_session.envhp);
  EXPECT_EQ(pooled_count(), 0);
}

// Element positions count from 0, so in a collection of three, position 3 is past the end and
// gives false rather than an exception. Trimming without a count empties the collection. The
// negative values would come back as large positive numbers if they were appended as unsigned.
TEST_F(Cursors, CollectionsOfNumbers){CURSOR_BODY({
  exec(u"CREATE OR REPLACE TYPE CURS_NUMS IS TABLE OF NUMBER");
  QelOCI oci(conn());
  OCIType *tdo = nullptr;
  EXPECT_EQ(oci.getTDO("OBJ_U.CURS_NUMS", &tdo), tdo);
  ASSERT_NE(tdo, nullptr);
  auto *coll = static_cast<OCIColl *>(oci.objectNew(OCI_TYPECODE_TABLE, tdo));
  oci.collAppendInt(coll, -1);  // appended as signed
  const int32_t more[] = {-5, 12};
  oci.collAppendIntArray(coll, more, 2);  // appended as signed
  ASSERT_EQ(oci.collSize(coll), 3);
  const double want[] = {-1, -5, 12};
  for (sb4 i = 0; i < 3; i++) {
    void *elem = nullptr, *ind = nullptr;
    ASSERT_TRUE(oci.collGetElem(coll, i, &elem, &ind));
    double d = 0;
    oci.numberToDouble(static_cast<OCINumber *>(elem), &d);
    EXPECT_EQ(d, want[i]) << i;
  }
  void *elem = nullptr, *ind = nullptr;
  EXPECT_FALSE(oci.collGetElem(coll, 3, &elem, &ind));
  oci.collTrim(coll);
  EXPECT_EQ(oci.collSize(coll), 0);
  oci.objectFree(coll);
})}

// The object class makes its XML DB context once, keeps it across a
// second initialisation and frees it once; a context of its own comes
// from db_oci_xml_init.
TEST_F(Cursors, XmlContextIsMadeOnceAndFreedOnce) {
  QelOCI oci(conn());
  oci.XMLInitialize();
  void *first = oci.xml_context;
  EXPECT_NE(first, nullptr);
  oci.XMLInitialize();
  EXPECT_EQ(oci.xml_context, first);
  oci.XMLTerminate();
  EXPECT_EQ(oci.xml_context, nullptr);
  // A second terminate finds no context and must do nothing.
  oci.XMLTerminate();
  void *context = nullptr;
  EXPECT_EQ(db_oci_xml_init(conn(), &context), 0);
  EXPECT_NE(context, nullptr);
  db_oci_xml_free(context);
  // A null output pointer is accepted and reported as success.
  EXPECT_EQ(db_oci_xml_init(conn(), nullptr), 0);
}

TEST_F(Cursors, NumbersAndStrings) {
  QelOCI oci(conn());
  OCINumber n;
  int32_t back = 0;
  // With the signed flag off, the bits of -1 are read as unsigned, giving 2^32 - 1 = 4294967295;
  // with it on, -7 below makes the round trip unchanged.
  oci.numberFromInt(&n, -1, false);
  double d = 0;
  oci.numberToDouble(&n, &d);
  EXPECT_EQ(d, 4294967295.0);
  oci.numberFromInt(&n, -7, true);
  oci.numberToInt(&n, &back, true);
  EXPECT_EQ(back, -7);
  OCIString *s = oci.stringFromText("Parcel");
  SE_WCHAR text[16];
  oci.stringToText(s, text);
  EXPECT_EQ(std::u16string(text), u"Parcel");
  // Resizing to 0 releases the string's storage.
  OCIStringResize(conn()->primary_session.envhp, conn()->primary_session.errhp, 0, &s);
}

}  // namespace
}  // namespace objectstest
