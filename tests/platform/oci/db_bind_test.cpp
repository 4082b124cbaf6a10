// Binds whose place in the statement gives them no type (a bare select-list
// item, arithmetic between binds and literals, ||): the value and the
// describe follow the client's bind, as Oracle's do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

class OciBindTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("BINDER", "pw"); }
  void SetUp() override { ASSERT_EQ(s.logon("BINDER", "pw"), OCI_SUCCESS) << errtext(s.err); }

  sword bind(OCIStmt *st, ub4 pos, void *v, sb4 size, ub2 dty) {
    OCIBind *b = nullptr;
    return OCIBindByPos(st, &b, s.err, pos, v, size, dty, nullptr, nullptr, nullptr, 0, nullptr,
                        OCI_DEFAULT);
  }

  // Runs st (binds done), returns column 1 as text and its described type.
  std::string first_value(OCIStmt *st, ub2 *type) {
    char16_t out[128] = {0};
    ub2 len = 0;
    OCIDefine *d = nullptr;
    OCIDefineByPos(st, &d, s.err, 1, out, sizeof out, SQLT_CHR, nullptr, &len, nullptr,
                   OCI_DEFAULT);
    if (OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS)
      return "<error> " + errtext(s.err);
    OCIParam *p = nullptr;
    OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), 1);
    OCIAttrGet(p, OCI_DTYPE_PARAM, type, nullptr, OCI_ATTR_DATA_TYPE, s.err);
    return u8(out, len / 2);
  }

  Session s;
};

TEST_F(OciBindTypes, ExpressionsOfBindsTakeTheBindsTypes) {
  int a = 40, b = 2;
  double half = 0.5;
  std::u16string x = u"ab", y = u"cd", forty = u"40", two = u"2";
  struct Case {
    const char *name, *sql;
    void *v1;
    sb4 s1;
    ub2 t1;
    void *v2;
    sb4 s2;
    ub2 t2;
    const char *value;
    ub2 type;
  } const cases[] = {
      {"sum_of_ints", "SELECT :a + :b FROM DUAL", &a, sizeof a, SQLT_INT, &b, sizeof b, SQLT_INT,
       "42", SQLT_NUM},
      {"product", "SELECT :a * :b FROM DUAL", &a, sizeof a, SQLT_INT, &b, sizeof b, SQLT_INT, "80",
       SQLT_NUM},
      {"quotient", "SELECT :a / :b FROM DUAL", &a, sizeof a, SQLT_INT, &b, sizeof b, SQLT_INT, "20",
       SQLT_NUM},
      {"bind_and_literal", "SELECT :a + 0.5 FROM DUAL", &a, sizeof a, SQLT_INT, nullptr, 0, 0,
       "40.5", SQLT_NUM},
      {"float_and_int", "SELECT :a - :b FROM DUAL", &half, sizeof half, SQLT_FLT, &b, sizeof b,
       SQLT_INT, "-1.5", SQLT_NUM},
      {"concat", "SELECT :1 || :2 FROM DUAL", x.data(), sb4(x.size() * 2), SQLT_CHR, y.data(),
       sb4(y.size() * 2), SQLT_CHR, "abcd", SQLT_CHR},
      {"concat_number", "SELECT :1 || 'x' FROM DUAL", &a, sizeof a, SQLT_INT, nullptr, 0, 0, "40x",
       SQLT_CHR},
      {"bare_number", "SELECT :n FROM DUAL", &a, sizeof a, SQLT_INT, nullptr, 0, 0, "40", SQLT_NUM},
      {"bare_text", "SELECT :n FROM DUAL", x.data(), sb4(x.size() * 2), SQLT_CHR, nullptr, 0, 0,
       "ab", SQLT_CHR},
      {"text_read_as_number", "SELECT :a + :b FROM DUAL", forty.data(), sb4(forty.size() * 2),
       SQLT_CHR, two.data(), sb4(two.size() * 2), SQLT_CHR, "42", SQLT_NUM},
  };
  for (const Case &c : cases) {
    OCIStmt *st = s.prepare(c.sql);
    ASSERT_EQ(bind(st, 1, c.v1, c.s1, c.t1), OCI_SUCCESS) << c.name;
    if (c.v2) {
      ASSERT_EQ(bind(st, 2, c.v2, c.s2, c.t2), OCI_SUCCESS) << c.name;
    }
    ub2 type = 0;
    EXPECT_EQ(first_value(st, &type), c.value) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

TEST_F(OciBindTypes, DateBindSelectedFromDualIsADate) {
  const unsigned char date[7] = {120, 124, 2, 29, 14, 15, 16};  // 2024-02-29 13:14:15
  OCIStmt *st = s.prepare("SELECT :d FROM DUAL");
  ASSERT_EQ(bind(st, 1, const_cast<unsigned char *>(date), 7, SQLT_DAT), OCI_SUCCESS);
  unsigned char out[7] = {0};
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, out, 7, SQLT_DAT, nullptr, nullptr, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(std::memcmp(out, date, 7), 0);
  OCIParam *p = nullptr;
  ASSERT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), 1), OCI_SUCCESS);
  ub2 type = 0;
  OCIAttrGet(p, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, s.err);
  EXPECT_EQ(type, SQLT_DAT);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(OciBindTypes, BindsComparedWithColumnsStillTakeTheColumnsType) {
  // A string bind against a NUMBER column keeps Oracle's implicit conversion.
  s.exec("DROP TABLE bt");
  s.must("CREATE TABLE bt (n NUMBER, v VARCHAR2(10))");
  s.must("INSERT INTO bt VALUES (7, '8')");
  std::u16string seven = u"7";
  int eight = 8;
  OCIStmt *st = s.prepare("SELECT COUNT(*) FROM bt WHERE n = :1 AND v = :2");
  ASSERT_EQ(bind(st, 1, seven.data(), 2, SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(bind(st, 2, &eight, sizeof eight, SQLT_INT), OCI_SUCCESS);
  ub2 type = 0;
  EXPECT_EQ(first_value(st, &type), "1");
  OCIHandleFree(st, OCI_HTYPE_STMT);
  // The select list of INSERT ... SELECT takes the type of its target columns.
  st = s.prepare("INSERT INTO bt (n, v) SELECT :1, :2 FROM DUAL");
  ASSERT_EQ(bind(st, 1, seven.data(), 2, SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(bind(st, 2, &eight, sizeof eight, SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM bt WHERE n = 7 AND v = '8'"), 2);
  // In a DISTINCT list the values are compared before they reach their
  // place: the bind's own type, one row per distinct value.
  int nine = 9;
  st = s.prepare("INSERT INTO bt (n, v) SELECT DISTINCT :1, v FROM bt");
  ASSERT_EQ(bind(st, 1, &nine, sizeof nine, SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM bt WHERE n = 9 AND v = '8'"), 1);
}

// Each execution takes the bind handles as they are then: a placeholder
// bound again reads its new buffer, a handle freed and made again serves
// its placeholder, and a statement prepared again keeps none of its old
// handles. Names match in any case; text of any characters goes as it is
// (the ASCII values and names and the others take different paths).
TEST_F(OciBindTypes, EachExecutionTakesTheBindsAsTheyAreThen) {
  OCIStmt *st = s.prepare("SELECT :a || :B FROM DUAL");
  std::u16string x = u"x", y = u16("y\u00e9\u00e0"), z = u"zz", w = u16("\u00fcw");
  auto by_name = [&](const char *name, std::u16string &v, OCIBind **b) {
    std::string n = s.text(name);
    return OCIBindByName(st, b, s.err, reinterpret_cast<const OraText *>(n.data()), sb4(n.size()),
                         v.data(), sb4(v.size() * 2), SQLT_CHR, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DEFAULT);
  };
  OCIBind *a = nullptr, *b = nullptr;
  ASSERT_EQ(by_name(":A", x, &a), OCI_SUCCESS) << errtext(s.err);
  ASSERT_EQ(by_name(":b", y, &b), OCI_SUCCESS) << errtext(s.err);
  ub2 type = 0;
  EXPECT_EQ(first_value(st, &type), "xy\u00e9\u00e0");
  ASSERT_EQ(by_name(":B", z, &b), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(first_value(st, &type), "xzz");
  ASSERT_EQ(OCIHandleFree(a, OCI_HTYPE_BIND), OCI_SUCCESS);
  EXPECT_EQ(first_value(st, &type).rfind("<error> ORA-01008", 0), 0u) << "a freed bind is gone";
  ASSERT_EQ(by_name(":a", w, &a), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(first_value(st, &type), "\u00fcwzz");
  std::string again = s.text("SELECT :b || :a FROM DUAL");
  ASSERT_EQ(OCIStmtPrepare(st, s.err, reinterpret_cast<const OraText *>(again.data()),
                           ub4(again.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(first_value(st, &type).rfind("<error> ORA-01008", 0), 0u) << "prepared again";
  ASSERT_EQ(by_name(":a", x, &a), OCI_SUCCESS) << errtext(s.err);
  ASSERT_EQ(by_name(":b", z, &b), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(first_value(st, &type), "zzx");
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// A bind keeps the character set form it is given (SQLCS_IMPLICIT until
// one is set), and reads it back from its handle; text bound in the
// national form reaches the statement unchanged.
TEST_F(OciBindTypes, BindKeepsItsCharacterSetForm) {
  OCIStmt *st = s.prepare("SELECT :a FROM DUAL");
  std::u16string v = u16("n\u00e9\u4e2d");
  std::string n = s.text(":a");
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByName(st, &b, s.err, reinterpret_cast<const OraText *>(n.data()), sb4(n.size()),
                          v.data(), sb4(v.size() * 2), SQLT_CHR, nullptr, nullptr, nullptr, 0,
                          nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << errtext(s.err);
  ub1 form = 99;
  ub4 size = 0;
  ASSERT_EQ(OCIAttrGet(b, OCI_HTYPE_BIND, &form, &size, OCI_ATTR_CHARSET_FORM, s.err), OCI_SUCCESS);
  EXPECT_EQ(form, SQLCS_IMPLICIT);
  EXPECT_EQ(size, sizeof(ub1));
  ub1 national = SQLCS_NCHAR;
  ASSERT_EQ(OCIAttrSet(b, OCI_HTYPE_BIND, &national, 0, OCI_ATTR_CHARSET_FORM, s.err), OCI_SUCCESS);
  ASSERT_EQ(OCIAttrGet(b, OCI_HTYPE_BIND, &form, nullptr, OCI_ATTR_CHARSET_FORM, s.err),
            OCI_SUCCESS);
  EXPECT_EQ(form, SQLCS_NCHAR);
  ub2 type = 0;
  EXPECT_EQ(first_value(st, &type), "n\u00e9\u4e2d");
  ASSERT_EQ(OCIAttrGet(b, OCI_HTYPE_BIND, &form, nullptr, OCI_ATTR_CHARSET_FORM, s.err),
            OCI_SUCCESS);
  EXPECT_EQ(form, SQLCS_NCHAR) << "kept after the execute";
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

}  // namespace
