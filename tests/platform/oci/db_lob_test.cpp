// LOB locators: temporary LOBs written on the client and bound, stored LOBs
// fetched into locators and read in one piece, by polling and by amounts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

// Lends the string's own bytes to a call without copying them. The pointer holds only while the
// string lives and is not changed, so callers keep the text in a named variable such as nb or name
// and pass its size beside it.
const OraText *ot(const std::string &s) { return reinterpret_cast<const OraText *>(s.data()); }

// Each test starts with a fresh lobs table and its own session s. The session's text is UTF-16, so
// names that go to a bind call pass through s.text first, and CLOB bytes are taken straight from
// char16_t strings.
class OciLob : public ::testing::Test {
 protected:
  // The view tests create lobs_v under LOBBY, which needs a privilege that SYS grants here once
  // for the whole suite.
  static void SetUpTestSuite() {
    make_user("LOBBY", "pw");
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE VIEW TO LOBBY");
  }
  // The result of the DROP is ignored because the table does not exist on the first run. The
  // CREATE must succeed, so that no row of an earlier test shares an id with this one.
  void SetUp() override {
    ASSERT_EQ(s.logon("LOBBY", "pw"), OCI_SUCCESS) << errtext(s.err);
    s.exec("DROP TABLE lobs");
    s.must("CREATE TABLE lobs (id NUMBER, b BLOB, c CLOB)");
  }
  // Returns a bare descriptor that belongs to the caller, who releases it with OCIDescriptorFree.
  // It names no LOB until a create, a write, an attribute or a fetch gives it one.
  OCILobLocator *locator() {
    OCILobLocator *l = nullptr;
    OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&l), OCI_DTYPE_LOB, 0, nullptr);
    return l;
  }
  Session s;
};

// A new locator the client trims and writes without making it a LOB
// first holds those bytes as a temporary LOB, bound as a BLOB or a CLOB.
TEST_F(OciLob, NewLocatorsWrittenFromBytesAreTemporaryLobs) {
  const std::u16string text = u"Grüße";
  // The BLOB's bytes are built with an explicit length of 4, as the zero byte among them would
  // otherwise end the string after two. The CLOB's bytes are the five UTF-16 units of the text, so
  // 10 bytes.
  const struct {
    const char *column;
    ub2 dty;
    std::string bytes;
    const char *stored;  // as the column reads back in hexadecimal or as text
  } cases[] = {
      {"b", SQLT_BLOB, std::string("\x01\x02\x00\xff", 4),
       "0102"
       "00FF"},
      {"c", SQLT_CLOB, std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2),
       "Grüße"},
  };
  int id = 0;
  for (const auto &c : cases) {
    OCILobLocator *l = locator();
    ASSERT_EQ(OCILobTrim2(s.svc, s.err, l, 0), OCI_SUCCESS) << c.column << ": " << errtext(s.err);
    // The amount is given in bytes with the character count left at 0, for the CLOB as well: 10
    // bytes there stand for 5 characters.
    oraub8 bytes = c.bytes.size(), chars = 0;
    ASSERT_EQ(OCILobWrite2(s.svc, s.err, l, &bytes, &chars, 1, const_cast<char *>(c.bytes.data()),
                           c.bytes.size(), OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << c.column << ": " << errtext(s.err);
    boolean temporary = FALSE;
    EXPECT_EQ(OCILobIsTemporary(s.env, s.err, l, &temporary), OCI_SUCCESS);
    EXPECT_TRUE(temporary);
    OCIStmt *ins =
        s.prepare(std::string("INSERT INTO lobs (id, ") + c.column + ") VALUES (:i, :l)");
    OCIBind *b = nullptr;
    // The id is raised before it is bound, so the first row gets 1. The binds take the addresses
    // of id and l, and both must stay alive until the execute has read them.
    ++id;
    OCIBindByPos(ins, &b, s.err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
                 OCI_DEFAULT);
    OCIBindByPos(ins, &b, s.err, 2, &l, 0, c.dty, nullptr, nullptr, nullptr, 0, nullptr,
                 OCI_DEFAULT);
    EXPECT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << c.column << ": " << errtext(s.err);
    OCIHandleFree(ins, OCI_HTYPE_STMT);
    // The locator goes before the row is read back, so the comparison below sees what the table
    // holds and not what the client's temporary LOB still has.
    OCIDescriptorFree(l, OCI_DTYPE_LOB);
    const std::string read = c.dty == SQLT_BLOB ? "RAWTOHEX(b)" : "TO_CHAR(c)";
    EXPECT_EQ(s.scalar("SELECT " + read + " FROM lobs WHERE id = " + std::to_string(id)), c.stored);
  }
}

// Follows one BLOB and one CLOB from client memory through temporary LOBs into a row, then back
// through fetched locators with each way of reading. It ends with a write that must be refused, as
// nothing holds the row's lock.
TEST_F(OciLob, TemporaryLobsBoundAndStoredLobsRead) {
  std::string blob(70000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the 16384-byte read buffer: 16384 %
  // 251 is 69. A buffer read twice, dropped or out of order therefore changes the text compared at
  // the end.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = char(i % 251);
  std::u16string clob = u"Grüße, CLOB text ";
  for (int i = 0; i < 8; ++i) clob += clob;  // 17 * 256 characters
  OCILobLocator *tb = locator(), *tc = locator();
  ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, tb, 0, SQLCS_IMPLICIT, OCI_TEMP_BLOB, FALSE,
                                  OCI_DURATION_SESSION),
            OCI_SUCCESS);
  ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, tc, 0, SQLCS_IMPLICIT, OCI_TEMP_CLOB, FALSE,
                                  OCI_DURATION_SESSION),
            OCI_SUCCESS);
  ub4 amt = ub4(blob.size());
  ASSERT_EQ(OCILobWrite(s.svc, s.err, tb, &amt, 1, blob.data(), ub4(blob.size()), OCI_ONE_PIECE,
                        nullptr, nullptr, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS);
  // For a CLOB the amount counts characters while the buffer length counts bytes: here 4352
  // characters in 8704 bytes. The amount also comes back in characters, which the check after the
  // write relies on.
  amt = ub4(clob.size());
  ASSERT_EQ(OCILobWrite(s.svc, s.err, tc, &amt, 1, clob.data(), ub4(clob.size() * 2), OCI_ONE_PIECE,
                        nullptr, nullptr, OCI_UTF16ID, SQLCS_IMPLICIT),
            OCI_SUCCESS);
  EXPECT_EQ(amt, clob.size());
  OCIStmt *ins = s.prepare("INSERT INTO lobs (id, b, c) VALUES (1, :b, :c)");
  OCIBind *bb = nullptr;
  std::string nb = s.text(":b"), nc = s.text(":c");
  OCIBindByName(ins, &bb, s.err, ot(nb), sb4(nb.size()), &tb, 0, SQLT_BLOB, nullptr, nullptr,
                nullptr, 0, nullptr, 0);
  OCIBindByName(ins, &bb, s.err, ot(nc), sb4(nc.size()), &tc, 0, SQLT_CLOB, nullptr, nullptr,
                nullptr, 0, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(ins, OCI_HTYPE_STMT);
  // The temporary LOB is released before anything is read, so the reads further down depend on the
  // row's own copy.
  EXPECT_EQ(OCILobFreeTemporary(s.svc, s.err, tb), OCI_SUCCESS);
  s.must("COMMIT");  // the row is no longer the open transaction's own

  OCIStmt *sel = s.prepare("SELECT b, c FROM lobs WHERE id = 1");
  OCILobLocator *fb = locator(), *fc = locator();
  OCIDefine *d = nullptr;
  OCIDefineByPos(sel, &d, s.err, 1, &fb, 0, SQLT_BLOB, nullptr, nullptr, nullptr, 0);
  OCIDefineByPos(sel, &d, s.err, 2, &fc, 0, SQLT_CLOB, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  ub4 len = 0;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, fb, &len), OCI_SUCCESS);
  EXPECT_EQ(len, blob.size());
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, fc, &len), OCI_SUCCESS);
  EXPECT_EQ(len, clob.size());  // characters

  // One piece from an offset.
  char part[10];
  // Offsets into a LOB start at 1 and those of a string at 0, so offset 1001 is compared with
  // substr(1000, 10).
  amt = 10;
  ASSERT_EQ(OCILobRead(s.svc, s.err, fb, &amt, 1001, part, sizeof part, nullptr, nullptr, 0, 0),
            OCI_SUCCESS);
  EXPECT_EQ(std::string(part, 10), blob.substr(1000, 10));
  // Polling: amount 0 reads everything, buffer by buffer.
  std::string all;
  char buf[16384];
  sword rc;
  do {
    // The amount works both ways: 0 on the way in asks for the rest, and on return it is the
    // number of bytes put in this buffer. With full buffers, 70000 bytes take four reads of 16384
    // and a last one of 4464. The offset stays 1 on each call, as the calls continue one read.
    amt = 0;
    rc = OCILobRead(s.svc, s.err, fb, &amt, 1, buf, sizeof buf, nullptr, nullptr, 0, 0);
    // An error has to stop the test here, since the amount would not be a count of bytes to
    // append.
    ASSERT_TRUE(rc == OCI_SUCCESS || rc == OCI_NEED_DATA) << errtext(s.err);
    all.append(buf, amt);
  } while (rc == OCI_NEED_DATA);
  EXPECT_EQ(all, blob);
  // Character amounts of a CLOB: 10 characters are 20 bytes.
  oraub8 bytes = 0, chars = 10;
  char16_t text[64];
  ASSERT_EQ(OCILobRead2(s.svc, s.err, fc, &bytes, &chars, 1, text, sizeof text, OCI_ONE_PIECE,
                        nullptr, nullptr, OCI_UTF16ID, SQLCS_IMPLICIT),
            OCI_SUCCESS);
  EXPECT_EQ(bytes, 20u);
  EXPECT_EQ(std::u16string(text, 10), clob.substr(0, 10));
  // A stored LOB of a row neither the query nor the transaction locked is
  // not written.
  amt = 1;
  // Had the insert not been committed above, its transaction would still hold the row's lock and
  // this write would go through. Error 22920 says that the row containing the LOB is not locked.
  EXPECT_EQ(OCILobWrite(s.svc, s.err, fb, &amt, 1, part, 1, OCI_ONE_PIECE, nullptr, nullptr, 0, 0),
            OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 22920);
  OCIHandleFree(sel, OCI_HTYPE_STMT);
  for (OCILobLocator *l : {tb, tc, fb, fc}) OCIDescriptorFree(l, OCI_DTYPE_LOB);
}

// A LOB fetched FOR UPDATE is written through its locator into its row:
// in one piece, in pieces and appended, BLOB and CLOB; a second write
// reaches the row the first one moved; a rollback undoes the writes.
TEST_F(OciLob, LockedRowsAreWrittenThroughTheirLocators) {
  // The columns start as empty LOBs and not as NULL, because a NULL column gives no locator to
  // write through. The commit then ends the insert's own locks, so the right to write comes from
  // FOR UPDATE alone.
  s.must("INSERT INTO lobs (id, b, c) VALUES (1, EMPTY_BLOB(), EMPTY_CLOB())");
  s.must("INSERT INTO lobs (id, b, c) VALUES (2, EMPTY_BLOB(), EMPTY_CLOB())");
  s.must("COMMIT");
  // Locks one row and leaves its LOBs in the caller's locators. The statement is freed on return,
  // yet the locators can still be written, because the lock belongs to the transaction and lasts
  // until its commit or rollback. On the way it checks that the client sees just the three columns
  // it asked for, after a real execute and after a describe.
  auto select_locked = [&](int id, OCILobLocator **b, OCILobLocator **c) {
    OCIStmt *sel =
        s.prepare("SELECT id, b, c FROM lobs WHERE id = " + std::to_string(id) + " FOR UPDATE");
    OCIDefine *d = nullptr;
    int fetched_id = 0;
    OCIDefineByPos(sel, &d, s.err, 1, &fetched_id, 4, SQLT_INT, nullptr, nullptr, nullptr, 0);
    OCIDefineByPos(sel, &d, s.err, 2, b, 0, SQLT_BLOB, nullptr, nullptr, nullptr, 0);
    OCIDefineByPos(sel, &d, s.err, 3, c, 0, SQLT_CLOB, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
    EXPECT_EQ(fetched_id, id) << "the row's address stays out of the select list";
    ub4 columns = 0;
    OCIAttrGet(sel, OCI_HTYPE_STMT, &columns, nullptr, OCI_ATTR_PARAM_COUNT, s.err);
    EXPECT_EQ(columns, 3u);
    // Zero iterations with OCI_DESCRIBE_ONLY fetch no row, so the locators filled by the first
    // execute are left as they are.
    EXPECT_EQ(OCIStmtExecute(s.svc, sel, s.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY),
              OCI_SUCCESS);
    OCIAttrGet(sel, OCI_HTYPE_STMT, &columns, nullptr, OCI_ATTR_PARAM_COUNT, s.err);
    EXPECT_EQ(columns, 3u) << "described alone";
    OCIHandleFree(sel, OCI_HTYPE_STMT);
  };
  OCILobLocator *b = locator(), *c = locator();
  select_locked(1, &b, &c);
  // 5000 bytes with a pattern of period 253. The pieces and the append bring the LOB to 5006
  // bytes.
  std::string wkb(5000, '\0');
  for (size_t i = 0; i < wkb.size(); ++i) wkb[i] = char(i % 253);
  ub4 amt = ub4(wkb.size());
  ASSERT_EQ(
      OCILobWrite(s.svc, s.err, b, &amt, 1, wkb.data(), amt, OCI_ONE_PIECE, nullptr, nullptr, 0, 0),
      OCI_SUCCESS)
      << errtext(s.err);
  // Pieces, then an append: each reaches the row again.
  amt = 0;
  // An amount of 0 leaves the total open, so the first piece is answered with OCI_NEED_DATA.
  // Offset 5001 is the first byte after the 5000 already there. The last piece carries on where
  // this one ended, and its offset argument of 0 does not name a position.
  ASSERT_EQ(OCILobWrite(s.svc, s.err, b, &amt, 5001, const_cast<char *>("ab"), 2, OCI_FIRST_PIECE,
                        nullptr, nullptr, 0, 0),
            OCI_NEED_DATA);
  ASSERT_EQ(OCILobWrite(s.svc, s.err, b, &amt, 0, const_cast<char *>("cd"), 2, OCI_LAST_PIECE,
                        nullptr, nullptr, 0, 0),
            OCI_SUCCESS);
  // The append takes no offset: it finds the end itself, which is after byte 5004 once "abcd" is
  // in.
  oraub8 bytes = 2, chars = 0;
  ASSERT_EQ(OCILobWriteAppend2(s.svc, s.err, b, &bytes, &chars, const_cast<char *>("ef"), 2,
                               OCI_ONE_PIECE, nullptr, nullptr, 0, 0),
            OCI_SUCCESS);
  std::u16string text = u"Grüße";
  amt = ub4(text.size());
  ASSERT_EQ(OCILobWrite(s.svc, s.err, c, &amt, 1, text.data(), ub4(text.size() * 2), OCI_ONE_PIECE,
                        nullptr, nullptr, OCI_UTF16ID, SQLCS_IMPLICIT),
            OCI_SUCCESS)
      << errtext(s.err);
  s.must("COMMIT");
  std::string hex;
  // The loop variable is unsigned because a plain char may be negative from 0x80 up, and shifting
  // it would then index before the digits.
  for (unsigned char ch : wkb + "abcdef") {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  EXPECT_EQ(s.scalar("SELECT length(rawtohex(b)) FROM lobs WHERE id = 1"),
            std::to_string(hex.size()));
  // The text has 10012 hexadecimal digits, and SQL's substr counts from 1, so position 9977 is
  // index 9976 of hex. The 36 digits left are the last 12 bytes of the first write and the 6 added
  // after it, which covers the seam between them.
  EXPECT_EQ(s.scalar("SELECT substr(rawtohex(b), 9977) FROM lobs WHERE id = 1"), hex.substr(9976));
  EXPECT_EQ(s.scalar("SELECT substr(rawtohex(b), 1, 40) FROM lobs WHERE id = 1"),
            hex.substr(0, 40));
  EXPECT_EQ(s.scalar("SELECT c FROM lobs WHERE id = 1"), "Grüße");
  // NVL makes an empty value read as 0 also where its length comes back as NULL. The query is used
  // again after the rollback.
  const char empty_2[] = "SELECT NVL(length(rawtohex(b)), 0) FROM lobs WHERE id = 2";
  EXPECT_EQ(s.scalar(empty_2), "0") << "row 2 alone";

  // Undone with the transaction that locked the row.
  select_locked(2, &b, &c);
  amt = 3;
  ASSERT_EQ(OCILobWrite(s.svc, s.err, b, &amt, 1, const_cast<char *>("xyz"), 3, OCI_ONE_PIECE,
                        nullptr, nullptr, 0, 0),
            OCI_SUCCESS);
  s.must("ROLLBACK");
  EXPECT_EQ(s.scalar(empty_2), "0");

  // A view's rows have no address: locked, read, but not written.
  s.must("CREATE OR REPLACE VIEW lobs_v AS SELECT id, b FROM lobs");
  for (int pass = 0; pass < 2; pass++) {  // the second run takes the kept plain text
    OCIStmt *sel = s.prepare("SELECT b FROM lobs_v WHERE id = 1 FOR UPDATE");
    OCIDefine *d = nullptr;
    OCIDefineByPos(sel, &d, s.err, 1, &b, 0, SQLT_BLOB, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
    ub4 len = 0;
    EXPECT_EQ(OCILobGetLength(s.svc, s.err, b, &len), OCI_SUCCESS);
    // Reading works through the view and gives 5000 + 6 bytes, so the refusal that follows
    // concerns writing alone.
    EXPECT_EQ(len, wkb.size() + 6);
    amt = 1;
    EXPECT_EQ(OCILobWrite(s.svc, s.err, b, &amt, 1, const_cast<char *>("x"), 1, OCI_ONE_PIECE,
                          nullptr, nullptr, 0, 0),
              OCI_ERROR);
    EXPECT_EQ(errcode(s.err), 22920);
    OCIHandleFree(sel, OCI_HTYPE_STMT);
  }
  s.must("ROLLBACK");
  s.must("DROP VIEW lobs_v");
  for (OCILobLocator *l : {b, c}) OCIDescriptorFree(l, OCI_DTYPE_LOB);
}

// A LOB of a row the session's own transaction wrote (inserted or
// updated), selected without FOR UPDATE, is written through its locator, as
// that transaction holds the row's lock; another row's is not (ORA-22920),
// nor its own once the transaction ended.
TEST_F(OciLob, RowsTheTransactionWroteAreWrittenWithoutLocking) {
  s.must("INSERT INTO lobs (id, b) VALUES (1, EMPTY_BLOB())");
  s.must("COMMIT");
  s.must("INSERT INTO lobs (id, b) VALUES (2, EMPTY_BLOB())");
  OCILobLocator *b = locator();
  // Selects the row anew for each write, without FOR UPDATE, so the locator reflects the
  // transaction's state at that moment. Returns 0 when the write succeeds and the ORA number
  // otherwise. The length comes from strlen, so the bytes must not contain a zero.
  auto write = [&](int id, const char *bytes) -> int {
    OCIStmt *sel = s.prepare("SELECT b FROM lobs WHERE id = " + std::to_string(id));
    OCIDefine *d = nullptr;
    OCIDefineByPos(sel, &d, s.err, 1, &b, 0, SQLT_BLOB, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    ub4 amt = ub4(std::strlen(bytes));
    sword rc = OCILobWrite(s.svc, s.err, b, &amt, 1, const_cast<char *>(bytes), amt, OCI_ONE_PIECE,
                           nullptr, nullptr, 0, 0);
    return rc == OCI_SUCCESS ? 0 : errcode(s.err);
  };
  EXPECT_EQ(write(2, "ab"), 0);
  EXPECT_EQ(write(1, "cd"), 22920);
  // Setting the id to itself changes no value, but it makes the row one that this transaction
  // wrote. The write refused just above then succeeds.
  s.must("UPDATE lobs SET id = 1 WHERE id = 1");
  EXPECT_EQ(write(1, "cd"), 0);
  s.must("COMMIT");
  // The scalar is the first row in id order, so this is row 1 with "cd", 6364 in hexadecimal.
  EXPECT_EQ(s.scalar("SELECT rawtohex(b) FROM lobs ORDER BY id"), "6364");
  EXPECT_EQ(s.scalar("SELECT rawtohex(b) FROM lobs WHERE id = 2"), "6162");
  EXPECT_EQ(write(2, "ef"), 22920);
  OCIDescriptorFree(b, OCI_DTYPE_LOB);
}

// The locators of a returned LOB come through an OUT callback, one a row.
sb4 returned_locator(void *ctx, OCIBind *, ub4, ub4 index, void **bufp, ub4 **alenp, ub1 *piecep,
                     void **indp, ub2 **rcodep) {
  // The callback hands out the addresses of these variables and OCI uses them after it has
  // returned, so they are static and not locals. Every call shares them, which is enough for
  // statements that return one row.
  static ub4 len;
  static sb2 ind;
  static ub2 code;
  // The context is the array given to OCIBindDynamic, indexed by the returned row, so it needs one
  // allocated locator for each row. The buffer handed back is the locator itself, where a direct
  // bind passes the address of the variable holding it.
  auto **locators = static_cast<OCILobLocator **>(ctx);
  len = sizeof(OCILobLocator *);
  *bufp = locators[index];
  *alenp = &len;
  *indp = &ind;
  *rcodep = &code;
  *piecep = OCI_ONE_PIECE;
  return OCI_CONTINUE;
}

// A LOB that an INSERT or UPDATE returns from a column of its table, or
// from an attribute of an object column, is written through its locator
// into the row the statement wrote, as Oracle's RETURNING ... INTO gives
// it; through a view (no row address) the statement runs and the LOB is
// not written.
TEST_F(OciLob, ReturnedLobsAreWrittenIntoTheirRows) {
  // The table goes before the type because its column g depends on it. Both drops may fail on a
  // first run, so their results are ignored.
  s.exec("DROP TABLE lobs_o");
  s.exec("DROP TYPE lob_obj");
  s.must("CREATE TYPE lob_obj AS OBJECT (n NUMBER, points BLOB)");
  s.must("CREATE TABLE lobs_o (id NUMBER, g lob_obj)");
  s.must("INSERT INTO lobs_o VALUES (2, lob_obj(0, EMPTY_BLOB()))");
  s.must("CREATE OR REPLACE VIEW lobs_v AS SELECT id, b FROM lobs");
  // Each case runs one statement, writes "ABC" through the returned locator and reads it back as
  // 414243. The object cases append the attribute n, so that 414243:7 also shows the update's new
  // object in place, with the write having left its other attribute alone.
  struct Case {
    const char *name;
    const char *sql;
    bool by_callback;
    const char *check;  // reads the value written back; "" where no write reaches a row
    const char *want;
  } const cases[] = {
      {"a column of an inserted row",
       "INSERT INTO lobs (id, b) VALUES (1, EMPTY_BLOB()) RETURNING b INTO :out", false,
       "SELECT rawtohex(b) FROM lobs WHERE id = 1", "414243"},
      {"an object attribute of an inserted row",
       "INSERT INTO lobs_o t (id, g) VALUES (1, lob_obj(1, EMPTY_BLOB())) RETURNING t.g.points "
       "INTO :out",
       true, "SELECT rawtohex(t.g.points) || ':' || t.g.n FROM lobs_o t WHERE id = 1", "414243:1"},
      {"an object attribute of an updated row",
       "UPDATE lobs_o x SET x.g = lob_obj(7, EMPTY_BLOB()) WHERE id = 2 RETURNING x.g.points INTO "
       ":out",
       true, "SELECT rawtohex(t.g.points) || ':' || t.g.n FROM lobs_o t WHERE id = 2", "414243:7"},
      {"a view's row", "INSERT INTO lobs_v (id, b) VALUES (5, EMPTY_BLOB()) RETURNING b INTO :out",
       false, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCIStmt *st = s.prepare(c.sql);
    OCILobLocator *l = locator();
    OCIBind *b = nullptr;
    std::string name = s.text(":out");
    if (c.by_callback) {
      // OCI_DATA_AT_EXEC with no value address tells OCI to ask for the buffer during the execute,
      // which is what lets OCIBindDynamic register the callback.
      ASSERT_EQ(
          OCIBindByName(st, &b, s.err, ot(name), sb4(name.size()), nullptr, sizeof(OCILobLocator *),
                        SQLT_BLOB, nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
          OCI_SUCCESS);
      // This array is the callback's context and lives only in this block, so the execute has to
      // happen inside it.
      OCILobLocator *locators[] = {l};
      ASSERT_EQ(OCIBindDynamic(b, s.err, nullptr, nullptr, locators, returned_locator),
                OCI_SUCCESS);
      ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
          << errtext(s.err);
    } else {
      ASSERT_EQ(
          OCIBindByName(st, &b, s.err, ot(name), sb4(name.size()), &l, sizeof(OCILobLocator *),
                        SQLT_BLOB, nullptr, nullptr, nullptr, 0, nullptr, 0),
          OCI_SUCCESS);
      ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
          << errtext(s.err);
    }
    ub4 amt = 3;
    // No SELECT ... FOR UPDATE comes before this write. The lock is the one the statement took on
    // the row it has just written.
    sword rc = OCILobWrite(s.svc, s.err, l, &amt, 1, const_cast<char *>("ABC"), 3, OCI_ONE_PIECE,
                           nullptr, nullptr, 0, 0);
    // An empty check string marks the view's case: the write must fail with 22920 while the insert
    // itself stands.
    if (*c.check) {
      ASSERT_EQ(rc, OCI_SUCCESS) << errtext(s.err);
      EXPECT_EQ(s.scalar(c.check), c.want);
    } else {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(errcode(s.err), 22920);
      EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM lobs WHERE id = 5"), "1") << "the row is written";
    }
    OCIDescriptorFree(l, OCI_DTYPE_LOB);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  // DROP statements commit the open transaction, so the rollback comes first and the rows of the
  // cases are not made permanent.
  s.must("ROLLBACK");
  s.must("DROP VIEW lobs_v");
  s.must("DROP TABLE lobs_o");
  s.must("DROP TYPE lob_obj");
}

TEST_F(OciLob, EmptyLobIsAValueAndNullIsNull) {
  OCILobLocator *empty = locator();
  ub4 zero = 0;
  // Marks the locator as an empty LOB on the client, with no temporary LOB created. Bound below,
  // it stores a LOB of length 0, while column c is left out of the insert and stays NULL.
  ASSERT_EQ(OCIAttrSet(empty, OCI_DTYPE_LOB, &zero, 0, OCI_ATTR_LOBEMPTY, s.err), OCI_SUCCESS);
  OCIStmt *ins = s.prepare("INSERT INTO lobs (id, b) VALUES (2, :b)");
  OCIBind *b = nullptr;
  std::string nb = s.text(":b");
  OCIBindByName(ins, &b, s.err, ot(nb), sb4(nb.size()), &empty, 0, SQLT_BLOB, nullptr, nullptr,
                nullptr, 0, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(ins, OCI_HTYPE_STMT);
  OCIStmt *sel = s.prepare("SELECT b, c FROM lobs WHERE id = 2");
  OCILobLocator *fb = locator(), *fc = locator();
  // The indicators start at 9, a value the fetch does not give, so the checks prove that it set
  // them: 0 for the empty LOB, -1 for NULL. The length starts at 99 for the same reason.
  sb2 ib = 9, ic = 9;
  OCIDefine *d = nullptr;
  OCIDefineByPos(sel, &d, s.err, 1, &fb, 0, SQLT_BLOB, &ib, nullptr, nullptr, 0);
  OCIDefineByPos(sel, &d, s.err, 2, &fc, 0, SQLT_CLOB, &ic, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(ib, 0);
  EXPECT_EQ(ic, -1);
  ub4 len = 99;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, fb, &len), OCI_SUCCESS);
  EXPECT_EQ(len, 0u);
  OCIHandleFree(sel, OCI_HTYPE_STMT);
  for (OCILobLocator *l : {empty, fb, fc}) OCIDescriptorFree(l, OCI_DTYPE_LOB);
}

// Equality asks whether two locators stand for the same LOB and does not look at the contents. A
// copy with the same four bytes is therefore unequal, and an assigned locator is equal.
TEST_F(OciLob, EqualityFollowsAssignmentAndCopy2Copies) {
  OCILobLocator *a = locator(), *b = locator(), *c = nullptr;
  for (OCILobLocator *l : {a, b})
    ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, l, 0, SQLCS_IMPLICIT, OCI_TEMP_BLOB, FALSE,
                                    OCI_DURATION_SESSION),
              OCI_SUCCESS);
  ub4 amt = 4;
  ASSERT_EQ(OCILobWrite(s.svc, s.err, a, &amt, 1, const_cast<char *>("abcd"), 4, OCI_ONE_PIECE,
                        nullptr, nullptr, 0, 0),
            OCI_SUCCESS);
  // The destination comes before the source: four bytes go from a to b, both from offset 1.
  ASSERT_EQ(OCILobCopy2(s.svc, s.err, b, a, 4, 1, 1), OCI_SUCCESS);
  // Starts as TRUE so that the FALSE expected below has to come from the call.
  boolean eq = TRUE;
  ASSERT_EQ(OCILobIsEqual(s.env, a, b, &eq), OCI_SUCCESS);
  EXPECT_FALSE(eq);  // same contents, different LOBs
  ASSERT_EQ(OCILobLocatorAssign(s.svc, s.err, a, &c), OCI_SUCCESS);
  ASSERT_EQ(OCILobIsEqual(s.env, a, c, &eq), OCI_SUCCESS);
  EXPECT_TRUE(eq);
  ASSERT_EQ(OCILobTrim(s.svc, s.err, b, 2), OCI_SUCCESS);
  oraub8 len = 0;
  ASSERT_EQ(OCILobGetLength2(s.svc, s.err, b, &len), OCI_SUCCESS);
  EXPECT_EQ(len, 2u);
  for (OCILobLocator *l : {a, b, c}) OCIDescriptorFree(l, OCI_DTYPE_LOB);
}

// A CLOB read by a client whose environment is not UTF-16: the text comes in
// the reader's character set (the call's csid, else the environment's, its
// national one for SQLCS_NCHAR), amounts in characters and bytes.
class OciLobCharset : public ::testing::Test {
 protected:
  // The table is built once for the suite, as the tests only read row 1. The text mixes characters
  // of one, two and three UTF-8 bytes, so counts in characters and in bytes differ.
  static void SetUpTestSuite() {
    make_user("LOBBY", "pw");
    Session w;
    ASSERT_EQ(w.logon("LOBBY", "pw"), OCI_SUCCESS) << errtext(w.err);
    w.exec("DROP TABLE texts");
    w.must("CREATE TABLE texts (id NUMBER, c CLOB, nc NCLOB)");
    w.must("INSERT INTO texts VALUES (1, 'Grüße €uro', 'ñandú')");
    w.must("COMMIT");
  }
  void SetUp() override { ASSERT_EQ(s.logon("LOBBY", "pw"), OCI_SUCCESS) << errtext(s.err); }

  // Fetches column col of row 1 into a new locator.
  OCILobLocator *fetch(const char *col) {
    OCILobLocator *l = nullptr;
    OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&l), OCI_DTYPE_LOB, 0, nullptr);
    OCIStmt *st = s.prepare(std::string("SELECT ") + col + " FROM texts WHERE id = 1");
    OCIDefine *d = nullptr;
    OCIDefineByPos(st, &d, s.err, 1, &l, 0, SQLT_CLOB, nullptr, nullptr, nullptr, OCI_DEFAULT);
    EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return l;
  }

  // False gives the environment that is not UTF-16, where a read with csid 0 returns UTF-8.
  Session s{false};
};

TEST_F(OciLobCharset, ReadsComeInTheReadersCharacterSet) {
  OCILobLocator *c = fetch("c");
  const std::string utf8 = "Grüße €uro";
  // An amount of 0 reads to the end. The whole text is 10 characters in either encoding, but 14
  // bytes in UTF-8 and 20 in UTF-16, so chars_out stays at 10 while the bytes expected change.
  struct Case {
    const char *name;
    ub2 csid;
    ub1 form;
    oraub8 chars_in;
    std::string expect;
    oraub8 chars_out;
  } const cases[] = {
      {"environment", 0, SQLCS_IMPLICIT, 0, utf8, 10},
      {"explicit_utf8", OCI_AL32UTF8ID, SQLCS_IMPLICIT, 0, utf8, 10},
      {"nchar_form_follows_environment", 0, SQLCS_NCHAR, 0, utf8, 10},
      {"first_five_chars", 0, SQLCS_IMPLICIT, 5, "Grüße", 5},
      {"explicit_utf16", OCI_UTF16ID, SQLCS_IMPLICIT, 0,
       std::string(reinterpret_cast<const char *>(u"Grüße €uro"), 20), 10},
  };
  for (const Case &k : cases) {
    char buf[64] = {0};
    oraub8 bytes = 0, chars = k.chars_in;
    ASSERT_EQ(OCILobRead2(s.svc, s.err, c, &bytes, &chars, 1, buf, sizeof buf, OCI_ONE_PIECE,
                          nullptr, nullptr, k.csid, k.form),
              OCI_SUCCESS)
        << k.name;
    EXPECT_EQ(std::string(buf, bytes), k.expect) << k.name;
    EXPECT_EQ(chars, k.chars_out) << k.name;
  }
  // OCILobRead: characters in, bytes out for a UTF-8 reader; from offset 7.
  char buf[64] = {0};
  // Characters 1 to 6 are "Grüße " with its blank, so offset 7 is the euro sign. Four characters
  // go in as the amount and 3 + 1 + 1 + 1 = 6 bytes come out in the same variable.
  ub4 amt = 4;
  ASSERT_EQ(
      OCILobRead(s.svc, s.err, c, &amt, 7, buf, sizeof buf, nullptr, nullptr, 0, SQLCS_IMPLICIT),
      OCI_SUCCESS);
  EXPECT_EQ(std::string(buf, amt), "€uro");
  EXPECT_EQ(amt, 6u);
  // Polling in a buffer too small for the whole text splits no character.
  std::string got;
  amt = 0;
  sword rc;
  do {
    // Four bytes have room for the longest character here, the three-byte euro sign. Filled with
    // whole characters, the buffers hold "Grü", "ße ", "€u" and "ro".
    char small[4];
    rc = OCILobRead(s.svc, s.err, c, &amt, 1, small, sizeof small, nullptr, nullptr, 0,
                    SQLCS_IMPLICIT);
    ASSERT_TRUE(rc == OCI_SUCCESS || rc == OCI_NEED_DATA) << errtext(s.err);
    got.append(small, amt);
  } while (rc == OCI_NEED_DATA);
  EXPECT_EQ(got, utf8);
  // A buffer that cannot hold the next character (the three bytes of the
  // euro sign in two) is refused, not taken as the end of the text.
  got.clear();
  do {
    char two[2];
    amt = 0;  // polling to the end
    rc = OCILobRead(s.svc, s.err, c, &amt, 1, two, sizeof two, nullptr, nullptr, 0, SQLCS_IMPLICIT);
    // Bytes are taken only from a read that succeeded. Two at a time these are "Gr", "ü", "ß" and
    // "e ", and then the euro sign does not fit: the call fails, which also ends the loop, and got
    // keeps the text before it.
    if (rc == OCI_SUCCESS || rc == OCI_NEED_DATA) got.append(two, amt);
  } while (rc == OCI_NEED_DATA);
  EXPECT_EQ(rc, OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 24801);
  EXPECT_EQ(got, "Grüße ");
  OCIDescriptorFree(c, OCI_DTYPE_LOB);
}

TEST_F(OciLobCharset, NclobAndTemporaryClobInAnEightBitEnvironment) {
  OCILobLocator *nc = fetch("nc");
  char buf[32] = {0};
  oraub8 bytes = 0, chars = 0;
  ASSERT_EQ(OCILobRead2(s.svc, s.err, nc, &bytes, &chars, 1, buf, sizeof buf, OCI_ONE_PIECE,
                        nullptr, nullptr, 0, SQLCS_NCHAR),
            OCI_SUCCESS);
  EXPECT_EQ(std::string(buf, bytes), "ñandú");
  EXPECT_EQ(chars, 5u);
  // A temporary CLOB written in UTF-8 is stored as the same text.
  OCILobLocator *t = nullptr;
  OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&t), OCI_DTYPE_LOB, 0, nullptr);
  ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, t, 0, SQLCS_IMPLICIT, OCI_TEMP_CLOB, FALSE,
                                  OCI_DURATION_SESSION),
            OCI_SUCCESS);
  std::string text = "Ærø 1";
  // Five characters is the amount, while the buffer length passed to the write is 7 bytes, since Æ
  // and ø take two each in UTF-8.
  ub4 amt = 5;
  ASSERT_EQ(OCILobWrite(s.svc, s.err, t, &amt, 1, text.data(), ub4(text.size()), OCI_ONE_PIECE,
                        nullptr, nullptr, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS)
      << errtext(s.err);
  ub4 len = 0;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, t, &len), OCI_SUCCESS);
  EXPECT_EQ(len, 5u);
  OCIStmt *ins = s.prepare("INSERT INTO texts (id, c) VALUES (2, :c)");
  OCIBind *b = nullptr;
  OCIBindByPos(ins, &b, s.err, 1, &t, 0, SQLT_CLOB, nullptr, nullptr, nullptr, 0, nullptr,
               OCI_DEFAULT);
  ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(ins, OCI_HTYPE_STMT);
  EXPECT_EQ(s.scalar("SELECT c FROM texts WHERE id = 2"), "Ærø 1");
  // Trimming and the open state of the locator.
  boolean open = TRUE;
  ASSERT_EQ(OCILobIsOpen(s.svc, s.err, t, &open), OCI_SUCCESS);
  EXPECT_FALSE(open);
  ASSERT_EQ(OCILobOpen(s.svc, s.err, t, OCI_LOB_READWRITE), OCI_SUCCESS);
  ASSERT_EQ(OCILobIsOpen(s.svc, s.err, t, &open), OCI_SUCCESS);
  EXPECT_TRUE(open);
  ASSERT_EQ(OCILobTrim2(s.svc, s.err, t, 3), OCI_SUCCESS);
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, t, &len), OCI_SUCCESS);
  EXPECT_EQ(len, 3u);
  // Both counts still hold the NCLOB read's results, 7 bytes and 5 characters, and would be taken
  // as amounts, so they go back to 0 to read everything.
  bytes = chars = 0;
  ASSERT_EQ(OCILobRead2(s.svc, s.err, t, &bytes, &chars, 1, buf, sizeof buf, OCI_ONE_PIECE, nullptr,
                        nullptr, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS);
  EXPECT_EQ(std::string(buf, bytes), "Ærø");
  // Trimming only shortens: the LOB has 3 characters left, so a new length of 4 is an error.
  EXPECT_EQ(OCILobTrim2(s.svc, s.err, t, 4), OCI_ERROR);
  for (OCILobLocator *l : {nc, t}) OCIDescriptorFree(l, OCI_DTYPE_LOB);
}

TEST_F(OciLobCharset, ClobFetchedAsStringIsNotPadded) {
  for (ub2 dty : {SQLT_STR, SQLT_CHR, SQLT_LNG}) {
    char buf[200];
    // The buffer is filled with x beforehand, so a reported length beyond the 14 bytes of text
    // would bring in padding, a terminator or an x and fail the comparison, for each of the three
    // string types.
    std::memset(buf, 'x', sizeof buf);
    ub2 len = 0;
    OCIStmt *st = s.prepare("SELECT c FROM texts WHERE id = 1");
    OCIDefine *d = nullptr;
    OCIDefineByPos(st, &d, s.err, 1, buf, sizeof buf, dty, nullptr, &len, nullptr, OCI_DEFAULT);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << dty << ": " << errtext(s.err);
    EXPECT_EQ(std::string(buf, len), "Grüße €uro") << dty;
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

}  // namespace
