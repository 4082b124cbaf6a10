// LOB locators: temporary LOBs written on the client and bound, stored LOBs
// fetched into locators and read in one piece, by polling and by amounts.
#include <gtest/gtest.h>

#include <string>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

const OraText *ot(const std::string &s) { return reinterpret_cast<const OraText *>(s.data()); }

class OciLob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("LOBBY", "pw"); }
  void SetUp() override {
    ASSERT_EQ(s.logon("LOBBY", "pw"), OCI_SUCCESS) << errtext(s.err);
    s.exec("DROP TABLE lobs");
    s.must("CREATE TABLE lobs (id NUMBER, b BLOB, c CLOB)");
  }
  OCILobLocator *locator() {
    OCILobLocator *l = nullptr;
    OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&l), OCI_DTYPE_LOB, 0, nullptr);
    return l;
  }
  Session s;
};

TEST_F(OciLob, TemporaryLobsBoundAndStoredLobsRead) {
  std::string blob(70000, '\0');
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
  amt = ub4(clob.size());
  ASSERT_EQ(OCILobWrite(s.svc, s.err, tc, &amt, 1, clob.data(), ub4(clob.size() * 2), OCI_ONE_PIECE,
                        nullptr, nullptr, OCI_UTF16ID, SQLCS_IMPLICIT),
            OCI_SUCCESS);
  EXPECT_EQ(amt, clob.size());
  OCIStmt *ins = s.prepare("INSERT INTO lobs (id, b, c) VALUES (1, :b, :c)");
  OCIBind *bb = nullptr;
  std::string nb = s.text(":b"), nc = s.text(":c");
  OCIBindByName(ins, &bb, s.err, ot(nb), sb4(nb.size()), &tb, 0, SQLT_BLOB, nullptr, nullptr, nullptr,
                0, nullptr, 0);
  OCIBindByName(ins, &bb, s.err, ot(nc), sb4(nc.size()), &tc, 0, SQLT_CLOB, nullptr, nullptr, nullptr,
                0, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS) << errtext(s.err);
  OCIHandleFree(ins, OCI_HTYPE_STMT);
  EXPECT_EQ(OCILobFreeTemporary(s.svc, s.err, tb), OCI_SUCCESS);

  OCIStmt *sel = s.prepare("SELECT b, c FROM lobs WHERE id = 1");
  OCILobLocator *fb = locator(), *fc = locator();
  OCIDefine *d = nullptr;
  OCIDefineByPos(sel, &d, s.err, 1, &fb, 0, SQLT_BLOB, nullptr, nullptr, nullptr, 0);
  OCIDefineByPos(sel, &d, s.err, 2, &fc, 0, SQLT_CLOB, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS) << errtext(s.err);
  ub4 len = 0;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, fb, &len), OCI_SUCCESS);
  EXPECT_EQ(len, blob.size());
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, fc, &len), OCI_SUCCESS);
  EXPECT_EQ(len, clob.size());  // characters

  // One piece from an offset.
  char part[10];
  amt = 10;
  ASSERT_EQ(OCILobRead(s.svc, s.err, fb, &amt, 1001, part, sizeof part, nullptr, nullptr, 0, 0),
            OCI_SUCCESS);
  EXPECT_EQ(std::string(part, 10), blob.substr(1000, 10));
  // Polling: amount 0 reads everything, buffer by buffer.
  std::string all;
  char buf[16384];
  sword rc;
  do {
    amt = 0;
    rc = OCILobRead(s.svc, s.err, fb, &amt, 1, buf, sizeof buf, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(rc == OCI_SUCCESS || rc == OCI_NEED_DATA) << errtext(s.err);
    all.append(buf, amt);
  } while (rc == OCI_NEED_DATA);
  EXPECT_EQ(all, blob);
  // Character amounts of a CLOB: 10 characters are 20 bytes.
  oraub8 bytes = 0, chars = 10;
  char16_t text[64];
  ASSERT_EQ(OCILobRead2(s.svc, s.err, fc, &bytes, &chars, 1, text, sizeof text, OCI_ONE_PIECE, nullptr,
                        nullptr, OCI_UTF16ID, SQLCS_IMPLICIT),
            OCI_SUCCESS);
  EXPECT_EQ(bytes, 20u);
  EXPECT_EQ(std::u16string(text, 10), clob.substr(0, 10));
  // A stored LOB is not written through its locator here.
  amt = 1;
  EXPECT_EQ(OCILobWrite(s.svc, s.err, fb, &amt, 1, part, 1, OCI_ONE_PIECE, nullptr, nullptr, 0, 0),
            OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 3001);
  OCIHandleFree(sel, OCI_HTYPE_STMT);
  for (OCILobLocator *l : {tb, tc, fb, fc}) OCIDescriptorFree(l, OCI_DTYPE_LOB);
}

TEST_F(OciLob, EmptyLobIsAValueAndNullIsNull) {
  OCILobLocator *empty = locator();
  ub4 zero = 0;
  ASSERT_EQ(OCIAttrSet(empty, OCI_DTYPE_LOB, &zero, 0, OCI_ATTR_LOBEMPTY, s.err), OCI_SUCCESS);
  OCIStmt *ins = s.prepare("INSERT INTO lobs (id, b) VALUES (2, :b)");
  OCIBind *b = nullptr;
  std::string nb = s.text(":b");
  OCIBindByName(ins, &b, s.err, ot(nb), sb4(nb.size()), &empty, 0, SQLT_BLOB, nullptr, nullptr, nullptr,
                0, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS) << errtext(s.err);
  OCIHandleFree(ins, OCI_HTYPE_STMT);
  OCIStmt *sel = s.prepare("SELECT b, c FROM lobs WHERE id = 2");
  OCILobLocator *fb = locator(), *fc = locator();
  sb2 ib = 9, ic = 9;
  OCIDefine *d = nullptr;
  OCIDefineByPos(sel, &d, s.err, 1, &fb, 0, SQLT_BLOB, &ib, nullptr, nullptr, 0);
  OCIDefineByPos(sel, &d, s.err, 2, &fc, 0, SQLT_CLOB, &ic, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(ib, 0);
  EXPECT_EQ(ic, -1);
  ub4 len = 99;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, fb, &len), OCI_SUCCESS);
  EXPECT_EQ(len, 0u);
  OCIHandleFree(sel, OCI_HTYPE_STMT);
  for (OCILobLocator *l : {empty, fb, fc}) OCIDescriptorFree(l, OCI_DTYPE_LOB);
}

TEST_F(OciLob, EqualityFollowsAssignmentAndCopy2Copies) {
  OCILobLocator *a = locator(), *b = locator(), *c = nullptr;
  for (OCILobLocator *l : {a, b})
    ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, l, 0, SQLCS_IMPLICIT, OCI_TEMP_BLOB, FALSE, OCI_DURATION_SESSION),
              OCI_SUCCESS);
  ub4 amt = 4;
  ASSERT_EQ(OCILobWrite(s.svc, s.err, a, &amt, 1, const_cast<char *>("abcd"), 4, OCI_ONE_PIECE, nullptr, nullptr, 0, 0),
            OCI_SUCCESS);
  ASSERT_EQ(OCILobCopy2(s.svc, s.err, b, a, 4, 1, 1), OCI_SUCCESS);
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

}  // namespace
