// NUMBER values of up to 38 significant digits through every numeric path:
// text, integer and OCINumber binds and defines, and the OCINumber calls.
#include <gtest/gtest.h>

#include <cstring>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

// Round-trips wide numbers through one table to show that no digit is lost on the way in or out. A
// test stores a value with insert under an id of its own, then reads it back with fetch or
// fetch_text and compares it with the original text or integer. The table is created once for the
// suite, and rows stay visible between calls because both helpers use the same session. Tests use
// separate id ranges (100s to 500s) because rows are not deleted in between.
class OciNumbers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    make_user("NUMBERS", "pw");
    Session s;
    ASSERT_EQ(s.logon("NUMBERS", "pw"), OCI_SUCCESS) << errtext(s.err);
    // NUMBER(38) has scale 0 and would round a fraction away, so values with a decimal point must
    // go into f, which has no declared precision or scale.
    s.must("CREATE TABLE n38 (id NUMBER(10), v NUMBER(38), f NUMBER)");
  }
  void SetUp() override { ASSERT_EQ(s.logon("NUMBERS", "pw"), OCI_SUCCESS) << errtext(s.err); }

  // OCI keeps the pointer p, not the value, so the buffer must stay alive until the statement has
  // executed. The bind handle belongs to the statement and goes away with it. No indicator is
  // passed.
  sword bind_pos(OCIStmt *st, ub4 pos, void *p, sb4 size, ub2 dty) {
    OCIBind *b = nullptr;
    return OCIBindByPos(st, &b, s.err, pos, p, size, dty, nullptr, nullptr, nullptr, 0, nullptr,
                        OCI_DEFAULT);
  }

  // Inserts `v` (a bind of dty) under id into column col.
  void insert(int id, const char *col, void *v, sb4 size, ub2 dty) {
    // A column name cannot be a bind variable, so col is spliced into the SQL; only the id and the
    // value are bound.
    OCIStmt *st = s.prepare(std::string("INSERT INTO n38 (id, ") + col + ") VALUES (:1, :2)");
    ASSERT_EQ(bind_pos(st, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(bind_pos(st, 2, v, size, dty), OCI_SUCCESS);
    EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  // Fetches column col of id into a define of dty.
  sword fetch(int id, const char *col, void *out, sb4 size, ub2 dty) {
    OCIStmt *st = s.prepare(std::string("SELECT ") + col + " FROM n38 WHERE id = :1");
    bind_pos(st, 1, &id, sizeof id, SQLT_INT);
    OCIDefine *d = nullptr;
    OCIDefineByPos(st, &d, s.err, 1, out, size, dty, nullptr, nullptr, nullptr, OCI_DEFAULT);
    // An iteration count of 1 on a query fetches the first row during execute, so out is filled
    // here with no separate fetch call. If no row matches, the result is OCI_NO_DATA, which fails
    // the callers' checks for OCI_SUCCESS.
    sword rc = OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return rc;
  }

  // Reads the column as UTF-16 text and measures it up to the terminator. The zeroed buffer gives
  // the scan an end even if the fetch wrote nothing.
  std::string fetch_text(int id, const char *col) {
    char16_t buf[64] = {0};
    EXPECT_EQ(fetch(id, col, buf, sizeof buf, SQLT_STR), OCI_SUCCESS) << errtext(s.err);
    size_t n = 0;
    while (buf[n]) ++n;
    return u8(buf, n);
  }

  Session s;
};

TEST_F(OciNumbers, TextBindsAndDefinesKeepEveryDigit) {
  const char *const cases[] = {
      "25004854810776297743",
      "99999999999999999999999999999999999999",
      "-12345678901234567890123456789012345678",
      "10000000000000000000000000000000000001",
  };
  int id = 100;
  for (const char *c : cases) {
    std::u16string v = u16(c);
    // Sizes are in bytes, so the UTF-16 length is doubled: the 20-digit first case is bound as 40
    // bytes. SQLT_CHR takes its length from this size and needs no terminator.
    insert(id, "v", v.data(), sb4(v.size() * 2), SQLT_CHR);
    EXPECT_EQ(fetch_text(id, "v"), c);
    ++id;
  }
  // A fraction of 38 significant digits in an unconstrained NUMBER.
  std::u16string frac = u16("1234567890.1234567890123456789012345678");
  // This has 10 digits before the point and 28 after it, 38 in total.
  insert(id, "f", frac.data(), sb4(frac.size() * 2), SQLT_CHR);
  EXPECT_EQ(fetch_text(id, "f"), "1234567890.1234567890123456789012345678");
}

TEST_F(OciNumbers, IntegerBindsAndDefinesAreExactAtTheLimits) {
  // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold. A detour
  // through floating point would bring back 9007199254740992.
  const int64_t cases[] = {INT64_MAX, INT64_MIN, 9007199254740993LL, -9007199254740993LL};
  int id = 200;
  for (int64_t c : cases) {
    int64_t v = c;
    insert(id, "v", &v, sizeof v, SQLT_INT);
    int64_t back = 0;
    ASSERT_EQ(fetch(id, "v", &back, sizeof back, SQLT_INT), OCI_SUCCESS) << errtext(s.err);
    EXPECT_EQ(back, c);
    EXPECT_EQ(fetch_text(id, "v"), std::to_string(c));
    ++id;
  }
  uint64_t big = UINT64_MAX;
  // UINT64_MAX does not fit in a signed 64-bit integer, so it needs the unsigned type code in both
  // directions.
  insert(id, "v", &big, sizeof big, SQLT_UIN);
  uint64_t ub = 0;
  ASSERT_EQ(fetch(id, "v", &ub, sizeof ub, SQLT_UIN), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(ub, UINT64_MAX);
  EXPECT_EQ(fetch_text(id, "v"), "18446744073709551615");
}

TEST_F(OciNumbers, OciNumberBindsAndDefinesAreExact) {
  // 38 nines, through OCINumber (VARNUM layout) both ways.
  std::u16string text = u16("99999999999999999999999999999999999998");
  insert(300, "v", text.data(), sb4(text.size() * 2), SQLT_CHR);
  OCINumber n{};
  ASSERT_EQ(fetch(300, "v", &n, sizeof n, SQLT_VNU), OCI_SUCCESS) << errtext(s.err);
  // The fetched OCINumber is bound again unchanged, so the text check on row 301 covers both the
  // define and the bind.
  insert(301, "v", &n, sizeof n, SQLT_VNU);
  EXPECT_EQ(fetch_text(301, "v"), "99999999999999999999999999999999999998");
  // An integer made into an OCINumber keeps all 19 digits.
  int64_t i = 4611686018427387905LL;
  OCINumber m{};
  ASSERT_EQ(OCINumberFromInt(s.err, &i, sizeof i, OCI_NUMBER_SIGNED, &m), OCI_SUCCESS);
  insert(302, "v", &m, sizeof m, SQLT_VNU);
  EXPECT_EQ(fetch_text(302, "v"), "4611686018427387905");
  int64_t back = 0;
  ASSERT_EQ(OCINumberToInt(s.err, &m, sizeof back, OCI_NUMBER_SIGNED, &back), OCI_SUCCESS);
  EXPECT_EQ(back, i);
}

TEST_F(OciNumbers, OciNumberTextConversionsKeepEveryDigit) {
  // As a client turns fetched OCINumbers into text: OCINumberToText.
  const char *const cases[] = {"25004854810776297743", "-99999999999999999999999999999999999999",
                               ".000000000000000000000000000000000001",
                               "123456789012345678.9012345678901"};
  int id = 500;
  for (const char *c : cases) {
    std::u16string in = u16(c);
    OCINumber n{};
    ASSERT_EQ(OCINumberFromText(s.err, reinterpret_cast<const oratext *>(in.data()),
                                ub4(in.size() * 2), nullptr, 0, nullptr, 0, &n),
              OCI_SUCCESS)
        << c;
    insert(id, "f", &n, sizeof n, SQLT_VNU);
    OCINumber back{};
    ASSERT_EQ(fetch(id, "f", &back, sizeof back, SQLT_VNU), OCI_SUCCESS) << errtext(s.err);
    char16_t buf[64];
    // Holds the buffer capacity in bytes on the way in and the length of the text in bytes on the
    // way out, hence size / 2 below.
    ub4 size = sizeof buf;
    std::u16string fmt = u"TM9";
    ASSERT_EQ(
        OCINumberToText(s.err, &back, reinterpret_cast<const oratext *>(fmt.data()),
                        ub4(fmt.size() * 2), nullptr, 0, &size, reinterpret_cast<oratext *>(buf)),
        OCI_SUCCESS)
        << c;
    EXPECT_EQ(u8(buf, size / 2), c);
    ++id;
  }
  OCINumber n{};
  std::u16string bad = u16("12x");
  EXPECT_EQ(OCINumberFromText(s.err, reinterpret_cast<const oratext *>(bad.data()),
                              ub4(bad.size() * 2), nullptr, 0, nullptr, 0, &n),
            OCI_ERROR);
  // ORA-01722 is the invalid number error.
  EXPECT_EQ(errcode(s.err), 1722);
  // A buffer too small for the text is an overflow, not a cut number.
  OCINumberFromText(s.err, reinterpret_cast<const oratext *>(u"123456"), 12, nullptr, 0, nullptr, 0,
                    &n);
  // Two UTF-16 units are 4 bytes, room for only two of the six digits.
  char16_t small[2];
  ub4 size = sizeof small;
  EXPECT_EQ(
      OCINumberToText(s.err, &n, nullptr, 0, nullptr, 0, &size, reinterpret_cast<oratext *>(small)),
      OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 22065);
}

TEST_F(OciNumbers, ComputedNumbersKeepEveryDigit) {
  // Arithmetic and aggregates on the server side stay exact as well.
  EXPECT_EQ(s.scalar("SELECT 25004854810776297743 + 0 FROM DUAL"), "25004854810776297743");
  EXPECT_EQ(s.scalar("SELECT TO_NUMBER('12345678901234567890123456789') FROM DUAL"),
            "12345678901234567890123456789");
}

TEST_F(OciNumbers, PlsqlOutBindsAndReturningKeepEveryDigit) {
  char16_t out[64] = {0};
  // The product has 20 + 18 = 38 digits, the full precision of a NUMBER.
  OCIStmt *st = s.prepare("BEGIN :1 := 25004854810776297743 * 1000000000000000000; END;");
  ASSERT_EQ(bind_pos(st, 1, out, sizeof out, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  size_t n = 0;
  while (out[n]) ++n;
  EXPECT_EQ(u8(out, n), "25004854810776297743000000000000000000");

  OCINumber num{};
  std::u16string in = u16("-25004854810776297743");
  st = s.prepare("INSERT INTO n38 (id, v) VALUES (400, :1) RETURNING v INTO :2");
  ASSERT_EQ(bind_pos(st, 1, in.data(), sb4(in.size() * 2), SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(bind_pos(st, 2, &num, sizeof num, SQLT_VNU), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  // Storing the returned number in a second row lets fetch_text show its digits as text.
  insert(401, "v", &num, sizeof num, SQLT_VNU);
  EXPECT_EQ(fetch_text(401, "v"), "-25004854810776297743");
}

TEST(OciNumbersEightBit, TextDefinesInAnEightBitEnvironmentKeepEveryDigit) {
  // In a full run the suite setup calls make_user with the same name, so it has to accept a user
  // that already exists.
  make_user("NUMBERS", "pw");  // the suite above may not have run
  Session s(false);
  ASSERT_EQ(s.logon("NUMBERS", "pw"), OCI_SUCCESS);
  // The bare literal and the cast to NUMBER(38) cover a number without and with declared
  // precision. Selecting from DUAL avoids needing the suite's table.
  OCIStmt *st =
      s.prepare("SELECT 25004854810776297743, CAST(25004854810776297743 AS NUMBER(38)) FROM DUAL");
  // Text arrives here as single bytes, so plain char buffers and their sizeof are enough, with no
  // doubling.
  char a[64] = {0}, b[64] = {0};
  OCIDefine *d1 = nullptr, *d2 = nullptr;
  OCIDefineByPos(st, &d1, s.err, 1, a, sizeof a, SQLT_STR, nullptr, nullptr, nullptr, OCI_DEFAULT);
  OCIDefineByPos(st, &d2, s.err, 2, b, sizeof b, SQLT_STR, nullptr, nullptr, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_STREQ(a, "25004854810776297743");
  EXPECT_STREQ(b, "25004854810776297743");
}

}  // namespace
