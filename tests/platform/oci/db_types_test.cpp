// Round trips of every supported external type through binds and defines,
// NULL indicators, truncation (1406) and NULL without indicator (1405),
// and select-list describe of every column type.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

// Builds a byte string from integers. Values above 127 are narrowed to char, and zeros are kept as
// data, so bytes({0, 1, 0xFF, 0x80}) is four bytes long.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(char(x));
  return s;
}
// The memory of a UTF-16 string in the machine's own byte order, without a terminator: u"abc"
// gives 6 bytes, and a character outside the basic plane gives 4.
std::string u16bytes(const std::u16string &u) {
  return std::string(reinterpret_cast<const char *>(u.data()), u.size() * 2);
}
// The object's own bytes in the machine's order. The template argument fixes the width, and so the
// size that is bound: raw<int16_t>(-7) has 2 bytes where raw<int8_t>(-7) has 1.
template <class T>
std::string raw(T v) {
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}
// The prefix counts bytes, not characters: u"xyz" is 6 bytes of text, so the result is a 2-byte 6
// and then the text, 8 bytes in all.
std::string with_len16(const std::string &s) {
  ub2 n = ub2(s.size());
  return raw(n) + s;
}
// As with_len16, with a 4-byte prefix: u"long" gives a prefix of 8 and 12 bytes in all.
std::string with_len32(const std::string &s) {
  sb4 n = sb4(s.size());
  return raw(n) + s;
}

// The tables are made once and shared by the tests, while gtest builds a new fixture object, and
// so a new session, for each test. Rows in rt are kept apart by id: the round trips count up from
// 1, the NULL cases from 100, and single rows use 200, 300 and 401. A new test needs ids of its
// own.
class OciTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    make_user("TYPER", "pw");
    Session s;
    ASSERT_EQ(s.logon("TYPER", "pw"), OCI_SUCCESS) << errtext(s.err);
    s.must(
        "CREATE TABLE rt (id NUMBER, vc VARCHAR2(200), nv NVARCHAR2(50), ch CHAR(10), "
        "num NUMBER, nps NUMBER(12,3), dbl BINARY_DOUBLE, flt BINARY_FLOAT, dt DATE, "
        "ts TIMESTAMP(6), rw RAW(200), lng LONG)");
    // Oracle allows one LONG or LONG RAW column in a table, and rt already has its LONG.
    s.must("CREATE TABLE rt_lr (id NUMBER, lr LONG RAW)");
  }
  void SetUp() override { ASSERT_EQ(s.logon("TYPER", "pw"), OCI_SUCCESS) << errtext(s.err); }

  // Inserts `in` (type in_dty) into column col under id, then fetches the
  // column as out_dty into a buffer of out_cap bytes.
  sword round_trip(int id, const std::string &col, ub2 in_dty, const std::string &in, ub2 out_dty,
                   sb4 out_cap, std::string &out, sb2 &ind, ub2 &rlen, ub2 &rcode,
                   const char *table = "rt") {
    // The insert binds by name and the select below by position, so both ways of binding are used
    // in each round trip.
    OCIStmt *ins =
        s.prepare(std::string("INSERT INTO ") + table + " (id, " + col + ") VALUES (:id, :v)");
    OCIBind *b1 = nullptr, *b2 = nullptr;
    std::string n1 = s.text(":id"), n2 = s.text(":v");
    // The bind call takes a pointer to writable memory, so the const input is copied. The copy
    // must live until the execute, which is when the bytes are read.
    std::string value = in;
    EXPECT_EQ(
        OCIBindByName(ins, &b1, s.err, reinterpret_cast<const OraText *>(n1.data()), sb4(n1.size()),
                      &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
        OCI_SUCCESS);
    EXPECT_EQ(OCIBindByName(ins, &b2, s.err, reinterpret_cast<const OraText *>(n2.data()),
                            sb4(n2.size()), value.data(), sb4(value.size()), in_dty, nullptr,
                            nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    sword rc = OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    OCIHandleFree(ins, OCI_HTYPE_STMT);
    // A refused value ends here with the insert's error still in s.err, and out, ind, rlen and
    // rcode are left as the caller had them.
    if (rc != OCI_SUCCESS) return rc;
    OCIStmt *sel = s.prepare("SELECT " + col + " FROM " + table + " WHERE id = :1");
    OCIBindByPos(sel, &b1, s.err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr, 0,
                 nullptr, OCI_DEFAULT);
    // The buffer gets its full size before its address goes to the define, and it must not be
    // resized until the execute has written to it. The 0x7f filler makes bytes the fetch did not
    // write stand out.
    out.assign(size_t(out_cap), '\x7f');
    OCIDefine *d = nullptr;
    OCIDefineByPos(sel, &d, s.err, 1, out.data(), out_cap, out_dty, &ind, &rlen, &rcode,
                   OCI_DEFAULT);
    // One iteration on a query executes it and fetches the first row in the same call, so a
    // conversion error on the way out also comes back here.
    rc = OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    return rc;
  }

  Session s;
};

// One value sent in as in_dty and read back as out_dty. Where the two types differ, the case tests
// a conversion as well as the transport.
struct TypeCase {
  const char *name;
  const char *column;
  ub2 in_dty;
  std::string in;
  ub2 out_dty;
  sb4 out_cap;
  std::string expect;  // first rlen bytes of the fetched buffer
};

TEST_F(OciTypes, RoundTripOfEachExternalType) {
  // The structure is compared byte by byte as a whole, so it starts from zero before its fields
  // are set.
  OCIDate od{};
  od.OCIDateYYYY = 1999;
  od.OCIDateMM = 12;
  od.OCIDateDD = 31;
  od.OCIDateTime.OCITimeHH = 23;
  od.OCIDateTime.OCITimeMI = 59;
  od.OCIDateTime.OCITimeSS = 58;
  // Used as it stands for SQLT_NUM, and behind a length byte of 4 for SQLT_VNU.
  const std::string num_123_45 = bytes({0xC2, 0x02, 0x18, 0x2E});
  // A length returned for SQLT_STR leaves the terminator out, while for the VCS, LVC and LVB forms
  // it includes the prefix. The "junk" after the terminator must not reach the column. "ab" in
  // CHAR(10) comes back padded to 20 bytes, .5 has no leading zero as text, and -12.5 read as an
  // integer drops its fraction to give -12.
  const TypeCase cases[] = {
      {"chr_utf16", "vc", SQLT_CHR, u16bytes(u"héllo €"), SQLT_CHR, 100, u16bytes(u"héllo €")},
      {"chr_surrogate_pair", "vc", SQLT_CHR, u16bytes(u"a\U0001F600b"), SQLT_CHR, 100,
       u16bytes(u"a\U0001F600b")},
      {"str_terminated", "vc", SQLT_STR, u16bytes(u"abc") + std::string(2, '\0') + "junk", SQLT_STR,
       20, u16bytes(u"abc")},
      {"vcs_prefixed", "vc", SQLT_VCS, with_len16(u16bytes(u"xyz")), SQLT_VCS, 40,
       with_len16(u16bytes(u"xyz"))},
      {"lvc_prefixed", "vc", SQLT_LVC, with_len32(u16bytes(u"long")), SQLT_LVC, 40,
       with_len32(u16bytes(u"long"))},
      {"afc_padded", "ch", SQLT_AFC, u16bytes(u"ab"), SQLT_AFC, 20, u16bytes(u"ab        ")},
      {"nvarchar", "nv", SQLT_CHR, u16bytes(u"ünï"), SQLT_CHR, 100, u16bytes(u"ünï")},
      {"int1", "num", SQLT_INT, raw<int8_t>(-7), SQLT_INT, 1, raw<int8_t>(-7)},
      {"int2", "num", SQLT_INT, raw<int16_t>(-30000), SQLT_INT, 2, raw<int16_t>(-30000)},
      {"int4", "num", SQLT_INT, raw<int32_t>(2000000000), SQLT_INT, 4, raw<int32_t>(2000000000)},
      {"int8", "num", SQLT_INT, raw<int64_t>(-9000000000000000000LL), SQLT_INT, 8,
       raw<int64_t>(-9000000000000000000LL)},
      {"uint4", "num", SQLT_UIN, raw<uint32_t>(4000000000u), SQLT_UIN, 4,
       raw<uint32_t>(4000000000u)},
      {"flt8", "dbl", SQLT_FLT, raw<double>(0.1), SQLT_FLT, 8, raw<double>(0.1)},
      {"flt4", "flt", SQLT_FLT, raw<float>(1.5f), SQLT_FLT, 4, raw<float>(1.5f)},
      {"bdouble", "dbl", SQLT_BDOUBLE, raw<double>(-2.5e300), SQLT_BDOUBLE, 8,
       raw<double>(-2.5e300)},
      {"num_bytes", "nps", SQLT_NUM, num_123_45, SQLT_NUM, 22, num_123_45},
      {"varnum", "nps", SQLT_VNU, bytes({4}) + num_123_45, SQLT_VNU, 22, bytes({4}) + num_123_45},
      {"num_as_text", "nps", SQLT_NUM, bytes({0xC0, 0x33}), SQLT_CHR, 40, u16bytes(u".5")},
      {"text_as_number", "num", SQLT_CHR, u16bytes(u"-12.5"), SQLT_INT, 4, raw<int32_t>(-12)},
      {"date", "dt", SQLT_DAT, bytes({120, 124, 2, 29, 14, 15, 16}), SQLT_DAT, 7,
       bytes({120, 124, 2, 29, 14, 15, 16})},
      {"date_bc", "dt", SQLT_DAT, bytes({53, 88, 1, 1, 1, 1, 1}), SQLT_DAT, 7,
       bytes({53, 88, 1, 1, 1, 1, 1})},
      {"ocidate", "dt", SQLT_ODT, raw(od), SQLT_ODT, sizeof(OCIDate), raw(od)},
      {"date_as_text", "dt", SQLT_DAT, bytes({120, 124, 2, 29, 1, 1, 1}), SQLT_STR, 40,
       u16bytes(u"29-FEB-24")},
      {"timestamp_11_bytes", "ts", 180,
       bytes({120, 124, 2, 29, 14, 15, 16, 0x07, 0x5B, 0xCA, 0x00}), 180, 11,
       bytes({120, 124, 2, 29, 14, 15, 16, 0x07, 0x5B, 0xCA, 0x00})},
      {"raw", "rw", SQLT_BIN, bytes({0, 1, 0xFF, 0x80}), SQLT_BIN, 200, bytes({0, 1, 0xFF, 0x80})},
      {"raw_as_text", "rw", SQLT_BIN, bytes({0xAB, 0x01}), SQLT_CHR, 40, u16bytes(u"AB01")},
      {"lvb", "rw", SQLT_LVB, with_len32(bytes({9, 8, 7})), SQLT_LVB, 40,
       with_len32(bytes({9, 8, 7}))},
      {"long", "lng", SQLT_LNG, u16bytes(u"a long text"), SQLT_LNG, 100, u16bytes(u"a long text")},
      {"long_raw", "lr", SQLT_LBI, bytes({1, 2, 3, 0}), SQLT_LBI, 100, bytes({1, 2, 3, 0})},
  };
  int id = 1;
  for (const auto &c : cases) {
    std::string out;
    // The indicator and return code start at 99, so the zeros expected below must have been
    // written by the fetch.
    sb2 ind = 99;
    ub2 rlen = 0, rcode = 99;
    sword rc = round_trip(id++, c.column, c.in_dty, c.in, c.out_dty, c.out_cap, out, ind, rlen,
                          rcode, std::string(c.column) == "lr" ? "rt_lr" : "rt");
    // Stops the test at the first failed case, because the buffer and lengths compared below mean
    // nothing after an error.
    ASSERT_EQ(rc, OCI_SUCCESS) << c.name << ": " << errtext(s.err);
    EXPECT_EQ(ind, 0) << c.name;
    EXPECT_EQ(rcode, 0) << c.name;
    // What lies past rlen is ignored: for "abc" read as SQLT_STR, 6 of the 20 bytes are compared.
    EXPECT_EQ(out.substr(0, rlen), c.expect) << c.name;
  }
}

TEST_F(OciTypes, NullsThroughIndicators) {
  // The size serves both the bind and the define, and must not exceed the 64 bytes of buf.
  const struct {
    const char *column;
    ub2 dty;
    sb4 size;
  } cases[] = {{"vc", SQLT_CHR, 40}, {"num", SQLT_INT, 4}, {"nps", SQLT_NUM, 22},
               {"dt", SQLT_DAT, 7},  {"rw", SQLT_BIN, 10}, {"dbl", SQLT_FLT, 8},
               {"ch", SQLT_AFC, 20}};
  int id = 100;
  for (const auto &c : cases) {
    OCIStmt *ins = s.prepare(std::string("INSERT INTO rt (id, ") + c.column + ") VALUES (:1, :2)");
    char buf[64] = {0};
    // An indicator of -1 sends NULL whatever the buffer holds, though the type and size must still
    // be given.
    sb2 null_ind = -1;
    OCIBind *b = nullptr;
    OCIBindByPos(ins, &b, s.err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
                 0);
    OCIBindByPos(ins, &b, s.err, 2, buf, c.size, c.dty, &null_ind, nullptr, nullptr, 0, nullptr, 0);
    ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << c.column << ": " << errtext(s.err);
    OCIHandleFree(ins, OCI_HTYPE_STMT);
    // Asks the server itself whether the column is NULL, so that a mistake made alike in bind and
    // define could not hide.
    EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM rt WHERE id = " + std::to_string(id) + " AND " +
                       c.column + " IS NULL"),
              "1")
        << c.column;
    // Fetching the NULL gives indicator -1; without an indicator, ORA-01405.
    OCIStmt *sel =
        s.prepare(std::string("SELECT ") + c.column + " FROM rt WHERE id = " + std::to_string(id));
    // Starts at 0, the value for a whole non-NULL result, so the -1 must come from the fetch.
    sb2 ind = 0;
    OCIDefine *d = nullptr;
    OCIDefineByPos(sel, &d, s.err, 1, buf, c.size, c.dty, &ind, nullptr, nullptr, 0);
    ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << c.column;
    EXPECT_EQ(ind, -1) << c.column;
    // The same statement is defined again with no indicator and executed again. Now nothing can
    // carry the NULL, so the call must fail rather than leave the old buffer looking like a value.
    OCIDefineByPos(sel, &d, s.err, 1, buf, c.size, c.dty, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_ERROR) << c.column;
    EXPECT_EQ(errcode(s.err), 1405) << c.column;
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    ++id;
  }
  // Oracle: an empty string is NULL.
  s.must("INSERT INTO rt (id, vc) VALUES (200, '')");
  EXPECT_EQ(s.scalar("SELECT vc FROM rt WHERE id = 200"), "<null>");
}

TEST_F(OciTypes, TruncationReportsOriginalLength) {
  s.must("INSERT INTO rt (id, vc) VALUES (300, 'abcdef')");
  OCIStmt *sel = s.prepare("SELECT vc FROM rt WHERE id = 300");
  // Room for three UTF-16 units, 6 bytes, against the 12 bytes of "abcdef": half the value fits,
  // and there is no space for a terminator.
  char16_t buf[3];
  sb2 ind = 0;
  ub2 rlen = 0, rcode = 0;
  OCIDefine *d = nullptr;
  OCIDefineByPos(sel, &d, s.err, 1, buf, sizeof buf, SQLT_CHR, &ind, &rlen, &rcode, 0);
  // Truncation is a warning, not an error: the row counts as fetched, and 1406 appears both in the
  // error handle and in the column's return code.
  EXPECT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(errcode(s.err), 1406);
  EXPECT_EQ(rcode, 1406);
  // A positive indicator gives the whole value's length, while rlen gives what was stored. A
  // caller can size a larger buffer from it.
  EXPECT_EQ(ind, 12);  // bytes the whole value needs
  EXPECT_EQ(rlen, 6);
  // The length is passed because the full buffer has no terminator.
  EXPECT_EQ(std::u16string(buf, 3), u"abc");
  OCIHandleFree(sel, OCI_HTYPE_STMT);
}

TEST_F(OciTypes, BadValuesAreErrorsNotCrashes) {
  struct {
    const char *name;
    ub2 dty;
    std::string in;
    int code;
  } cases[] = {
      {"lone_surrogate", SQLT_CHR, u16bytes(std::u16string(1, char16_t(0xDC00))), 29275},
      {"bad_date_month", SQLT_DAT, bytes({120, 124, 13, 1, 1, 1, 1}), 1843},
      {"bad_number_bytes", SQLT_NUM, bytes({0xC1, 0xFF}), 1722},
      {"int_of_odd_size", SQLT_INT, bytes({1, 2, 3}), 1460},
  };
  // The inserts are expected to fail, so the cases can share id 400, and the outputs need no
  // starting values because they are not read afterwards.
  for (const auto &c : cases) {
    std::string out;
    sb2 ind;
    ub2 rlen, rcode;
    EXPECT_EQ(round_trip(400, "vc", c.dty, c.in, SQLT_CHR, 10, out, ind, rlen, rcode), OCI_ERROR)
        << c.name;
    EXPECT_EQ(errcode(s.err), c.code) << c.name << ": " << errtext(s.err);
  }
  // A number too large for the integer asked for.
  s.must("INSERT INTO rt (id, num) VALUES (401, 70000)");
  OCIStmt *sel = s.prepare("SELECT num FROM rt WHERE id = 401");
  // A short ends at 32767. Without the range check 70000 would wrap to 70000 - 65536 = 4464, a
  // wrong number with no error.
  short small = 0;
  OCIDefine *d = nullptr;
  // No indicator is needed: the value is not NULL, so 1405 cannot get in the way of the 1455 under
  // test.
  OCIDefineByPos(sel, &d, s.err, 1, &small, sizeof small, SQLT_INT, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1455);
  OCIHandleFree(sel, OCI_HTYPE_STMT);
}

// What a describe must report for one column. Precision and scale are compared for NUMBER and
// TIMESTAMP alone, and a form of 0 means that the character set form is not compared.
struct DescCase {
  const char *name;
  ub2 type;
  // In bytes: NVARCHAR2(20) is 40, two for each character, while VARCHAR2(30) and CHAR(5) keep
  // their declared numbers.
  ub2 size;
  sb2 precision;
  // For a TIMESTAMP this holds the digits of the seconds' fraction, so TIMESTAMP(3) gives 3.
  sb1 scale;
  ub1 form;
};

TEST_F(OciTypes, DescribeOfEveryColumnType) {
  s.must(
      "CREATE TABLE described (a VARCHAR2(30) NOT NULL, b NVARCHAR2(20), c CHAR(5), d NUMBER, "
      "e NUMBER(9,2), f INTEGER, g FLOAT, h BINARY_FLOAT, i BINARY_DOUBLE, j DATE, k TIMESTAMP(3), "
      "l RAW(16), m BLOB, n CLOB, o NCLOB, p LONG)");
  // The entries stand in the order of the table's columns, because the loops index them by
  // position. A NUMBER with nothing declared has precision 0 and scale -127; FLOAT shares that
  // scale but has precision 126, and INTEGER is 38 and 0.
  const DescCase cases[] = {
      {"A", SQLT_CHR, 30, 0, 0, SQLCS_IMPLICIT},
      {"B", SQLT_CHR, 40, 0, 0, SQLCS_NCHAR},
      {"C", SQLT_AFC, 5, 0, 0, SQLCS_IMPLICIT},
      {"D", SQLT_NUM, 22, 0, -127, 0},
      {"E", SQLT_NUM, 22, 9, 2, 0},
      {"F", SQLT_NUM, 22, 38, 0, 0},
      {"G", SQLT_NUM, 22, 126, -127, 0},
      {"H", SQLT_IBFLOAT, 4, 0, 0, 0},
      {"I", SQLT_IBDOUBLE, 8, 0, 0, 0},
      {"J", SQLT_DAT, 7, 0, 0, 0},
      {"K", SQLT_TIMESTAMP, 11, 0, 3, 0},
      {"L", SQLT_BIN, 16, 0, 0, 0},
      {"M", SQLT_BLOB, 4000, 0, 0, 0},
      {"N", SQLT_CLOB, 4000, 0, 0, SQLCS_IMPLICIT},
      {"O", SQLT_CLOB, 4000, 0, 0, SQLCS_NCHAR},
      {"P", SQLT_LNG, 0, 0, 0, 0},
  };
  OCIStmt *st = s.prepare("SELECT * FROM described");
  // Describe-only makes the select list known without running the query, so no define is needed.
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY),
            OCI_SUCCESS)
      << errtext(s.err);
  ub4 count = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, s.err);
  // Must stop the test on a mismatch, since count is used below to index cases.
  ASSERT_EQ(count, sizeof cases / sizeof cases[0]);
  for (ub4 i = 0; i < count; ++i) {
    const DescCase &c = cases[i];
    OCIParam *p = nullptr;
    // Select-list positions start at 1, so column i of the table above is asked for as i + 1.
    ASSERT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), i + 1),
              OCI_SUCCESS);
    ub2 type = 0, size = 0;
    sb2 prec = 0;
    sb1 scale = 0;
    // The attribute is 0 or 1, so a start of 9 shows up a call that did not write it.
    ub1 form = 0, nullok = 9;
    // OCIAttrGet returns a pointer to the name here instead of copying it. The length is in bytes,
    // so it is halved to count UTF-16 units.
    OraText *name = nullptr;
    ub4 name_len = 0;
    OCIAttrGet(p, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &prec, nullptr, OCI_ATTR_PRECISION, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &form, nullptr, OCI_ATTR_CHARSET_FORM, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &nullok, nullptr, OCI_ATTR_IS_NULL, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &name, &name_len, OCI_ATTR_NAME, s.err);
    EXPECT_EQ(u8(reinterpret_cast<const char16_t *>(name), name_len / 2), c.name);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    if (type == SQLT_NUM || type == SQLT_TIMESTAMP) {
      EXPECT_EQ(prec, c.precision) << c.name;
      EXPECT_EQ(scale, c.scale) << c.name;
    }
    if (c.form) {
      EXPECT_EQ(form, c.form) << c.name;
    }
    // Column A is the one declared NOT NULL.
    EXPECT_EQ(nullok, i == 0 ? 0 : 1) << c.name;
    // OCIParamGet hands out a descriptor on each call, which the caller frees.
    OCIDescriptorFree(p, OCI_DTYPE_PARAM);
  }
  // After a real execution the cursor's own description gives the same answers.
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  // A sample of four kinds: B is national text, E a NUMBER with precision and scale, J a DATE and
  // L a RAW.
  for (ub4 pos : {2u, 5u, 10u, 12u}) {
    OCIParam *p = nullptr;
    ASSERT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), pos),
              OCI_SUCCESS);
    ub2 type = 0, size = 0;
    OCIAttrGet(p, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, s.err);
    EXPECT_EQ(type, cases[pos - 1].type) << cases[pos - 1].name;
    EXPECT_EQ(size, cases[pos - 1].size) << cases[pos - 1].name;
  }
  // One past the last column must be refused, not answered with some other column.
  OCIParam *beyond = nullptr;
  EXPECT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&beyond), count + 1),
            OCI_ERROR);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  // Computed columns are described by their value's type (a character
  // literal alone is a CHAR of its length).
  OCIStmt *calc = s.prepare("SELECT COUNT(*), 'abc', SYSDATE FROM DUAL");
  ASSERT_EQ(OCIStmtExecute(s.svc, calc, s.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY),
            OCI_SUCCESS);
  const ub2 calc_types[] = {SQLT_NUM, SQLT_AFC, SQLT_DAT};
  for (ub4 pos = 1; pos <= 3; ++pos) {
    OCIParam *p = nullptr;
    ASSERT_EQ(OCIParamGet(calc, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), pos),
              OCI_SUCCESS);
    ub2 type = 0;
    OCIAttrGet(p, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, s.err);
    EXPECT_EQ(type, calc_types[pos - 1]) << pos;
  }
  OCIHandleFree(calc, OCI_HTYPE_STMT);
}

// TIMESTAMP, TIMESTAMP WITH TIME ZONE and INTERVAL values through their
// descriptors (OCIDateTime*, OCIInterval*) in binds and defines.
// An interval descriptor bound IN OUT to a block: the block reads it as an
// interval and writes its new value back into the same descriptor.
TEST_F(OciTypes, IntervalDescriptorsInAndOutOfBlocks) {
  // dtype is the kind of descriptor to allocate and free, and dty the external type to bind it as;
  // the two must agree within a case.
  const struct {
    ub4 dtype;
    ub2 dty;
    const char *block;
  } cases[] = {
      {OCI_DTYPE_INTERVAL_DS, SQLT_INTERVAL_DS,
       "BEGIN :iv := :iv + NUMTODSINTERVAL(1, 'DAY'); END;"},
      {OCI_DTYPE_INTERVAL_YM, SQLT_INTERVAL_YM,
       "BEGIN :iv := :iv + NUMTOYMINTERVAL(13, 'MONTH'); END;"},
  };
  for (const auto &c : cases) {
    OCIInterval *iv = nullptr;
    ASSERT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&iv), c.dtype, 0, nullptr),
              OCI_SUCCESS);
    // The starting values are 1 day 2:03:04 and 1 year 2 months.
    if (c.dtype == OCI_DTYPE_INTERVAL_DS)
      OCIIntervalSetDaySecond(s.env, s.err, 1, 2, 3, 4, 0, iv);
    else
      OCIIntervalSetYearMonth(s.env, s.err, 1, 2, iv);
    OCIStmt *st = s.prepare(c.block);
    OCIBind *b = nullptr;
    sb2 ind = 0;
    const std::string name = s.text(":iv");
    // What is bound is the address of the descriptor pointer, and the size is that of the pointer.
    // iv must therefore stay in place until the statement has run.
    OCIBindByName(st, &b, s.err, reinterpret_cast<const OraText *>(name.data()), sb4(name.size()),
                  &iv, sizeof iv, c.dty, &ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << c.block << ": " << errtext(s.err);
    sb4 a = 0, b2 = 0, hr = 0, mm = 0, ss = 0, fs = 0;
    if (c.dtype == OCI_DTYPE_INTERVAL_DS) {
      OCIIntervalGetDaySecond(s.env, s.err, &a, &hr, &mm, &ss, &fs, iv);
      // One day added to 1 day 2:03:04 leaves the time fields alone: 2 days 2:03:04.
      EXPECT_EQ((std::vector<sb4>{a, hr, mm, ss, fs}), (std::vector<sb4>{2, 2, 3, 4, 0}));
    } else {
      OCIIntervalGetYearMonth(s.env, s.err, &a, &b2, iv);
      // 1 year 2 months is 14 months; with 13 more it is 27, which reads as 2 years 3 months.
      EXPECT_EQ((std::vector<sb4>{a, b2}), (std::vector<sb4>{2, 3}));
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
    // Freed after the statement, whose bind still pointed at it.
    OCIDescriptorFree(iv, c.dtype);
  }
}

// An interval bound from its descriptor and fetched as text reads as
// Oracle writes a value of no declared type: nine digits of days and of
// fraction, each field as the client gave it (a day back and a time
// forward is "-1 23:58:34", not their sum).
TEST_F(OciTypes, IntervalFetchedAsTextInOraclesForm) {
  // The value has one sign, written in front. In the second case the days are 0 and the time
  // fields negative, so the minus stands before nine zeros and the time is written without a sign
  // of its own.
  const struct {
    sb4 dy, hr, mm, ss, fs;
    const char *text;
  } cases[] = {
      {-1, 23, 58, 34, 431152000, "-000000001 23:58:34.431152000"},
      {0, -1, -2, -3, -500000000, "-000000000 01:02:03.500000000"},
      {12, 3, 4, 5, 250000000, "+000000012 03:04:05.250000000"},
  };
  OCIInterval *iv = nullptr;
  ASSERT_EQ(
      OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&iv), OCI_DTYPE_INTERVAL_DS, 0, nullptr),
      OCI_SUCCESS);
  for (const auto &c : cases) {
    // One descriptor serves all three cases, because each call sets all five fields anew.
    ASSERT_EQ(OCIIntervalSetDaySecond(s.env, s.err, c.dy, c.hr, c.mm, c.ss, c.fs, iv), OCI_SUCCESS);
    OCIStmt *st = s.prepare("SELECT :1 FROM dual");
    OCIBind *b = nullptr;
    OCIBindByPos(st, &b, s.err, 1, &iv, sizeof iv, SQLT_INTERVAL_DS, nullptr, nullptr, nullptr, 0,
                 nullptr, OCI_DEFAULT);
    char16_t out[64] = {};
    ub2 len = 0;
    OCIDefine *d = nullptr;
    // The value is never NULL, so the define has no indicator; len comes back in bytes and is
    // halved for the UTF-16 text.
    OCIDefineByPos(st, &d, s.err, 1, out, sizeof out, SQLT_CHR, nullptr, &len, nullptr,
                   OCI_DEFAULT);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
    EXPECT_EQ(u8(out, len / 2), c.text);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  OCIDescriptorFree(iv, OCI_DTYPE_INTERVAL_DS);
}

TEST_F(OciTypes, TimestampAndIntervalDescriptorsRoundTrip) {
  // exec and not must, because the table need not exist yet and a failed DROP is no fault.
  s.exec("DROP TABLE tsd");
  s.must(
      "CREATE TABLE tsd (id NUMBER, ts TIMESTAMP(6), tz TIMESTAMP(6) WITH TIME ZONE, "
      "ds INTERVAL DAY(3) TO SECOND(6), ym INTERVAL YEAR(2) TO MONTH)");
  // Values go in through one set of descriptors and come out through another, so what is read
  // cannot be a leftover of what was set.
  OCIDateTime *ts = nullptr, *tz = nullptr, *ts_out = nullptr, *tz_out = nullptr;
  OCIInterval *ds = nullptr, *ym = nullptr, *ds_out = nullptr, *ym_out = nullptr;
  OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&ts), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&ts_out), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&tz), OCI_DTYPE_TIMESTAMP_TZ, 0, nullptr);
  OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&tz_out), OCI_DTYPE_TIMESTAMP_TZ, 0, nullptr);
  OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&ds), OCI_DTYPE_INTERVAL_DS, 0, nullptr);
  OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&ds_out), OCI_DTYPE_INTERVAL_DS, 0, nullptr);
  OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&ym), OCI_DTYPE_INTERVAL_YM, 0, nullptr);
  OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&ym_out), OCI_DTYPE_INTERVAL_YM, 0, nullptr);
  // The fraction is in nanoseconds: 123456000 is .123456 seconds, which TIMESTAMP(6) holds without
  // rounding. A plain timestamp gets no zone text.
  ASSERT_EQ(OCIDateTimeConstruct(s.env, s.err, ts, 2024, 2, 29, 23, 59, 58, 123456000, nullptr, 0),
            OCI_SUCCESS);
  std::string zone = s.text("+05:30");
  // The zone text is in the environment's encoding, and its length is given in bytes.
  ASSERT_EQ(OCIDateTimeConstruct(s.env, s.err, tz, 1999, 12, 31, 1, 2, 3, 500000000,
                                 reinterpret_cast<OraText *>(zone.data()), zone.size()),
            OCI_SUCCESS);
  ASSERT_EQ(OCIIntervalSetDaySecond(s.env, s.err, 12, 3, 4, 5, 250000000, ds), OCI_SUCCESS);
  ASSERT_EQ(OCIIntervalSetYearMonth(s.env, s.err, 7, 11, ym), OCI_SUCCESS);

  OCIStmt *ins = s.prepare("INSERT INTO tsd VALUES (1, :1, :2, :3, :4)");
  OCIBind *b = nullptr;
  // As with intervals, the binds and defines here take the address of the descriptor pointer. The
  // pointers must not change before the execute.
  OCIBindByPos(ins, &b, s.err, 1, &ts, sizeof ts, SQLT_TIMESTAMP, nullptr, nullptr, nullptr, 0,
               nullptr, 0);
  OCIBindByPos(ins, &b, s.err, 2, &tz, sizeof tz, SQLT_TIMESTAMP_TZ, nullptr, nullptr, nullptr, 0,
               nullptr, 0);
  OCIBindByPos(ins, &b, s.err, 3, &ds, sizeof ds, SQLT_INTERVAL_DS, nullptr, nullptr, nullptr, 0,
               nullptr, 0);
  OCIBindByPos(ins, &b, s.err, 4, &ym, sizeof ym, SQLT_INTERVAL_YM, nullptr, nullptr, nullptr, 0,
               nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(ins, OCI_HTYPE_STMT);

  OCIStmt *sel = s.prepare("SELECT ts, tz, ds, ym FROM tsd WHERE id = 1");
  OCIDefine *d = nullptr;
  OCIDefineByPos(sel, &d, s.err, 1, &ts_out, sizeof ts_out, SQLT_TIMESTAMP, nullptr, nullptr,
                 nullptr, 0);
  OCIDefineByPos(sel, &d, s.err, 2, &tz_out, sizeof tz_out, SQLT_TIMESTAMP_TZ, nullptr, nullptr,
                 nullptr, 0);
  OCIDefineByPos(sel, &d, s.err, 3, &ds_out, sizeof ds_out, SQLT_INTERVAL_DS, nullptr, nullptr,
                 nullptr, 0);
  OCIDefineByPos(sel, &d, s.err, 4, &ym_out, sizeof ym_out, SQLT_INTERVAL_YM, nullptr, nullptr,
                 nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(sel, OCI_HTYPE_STMT);

  sb2 y = 0;
  ub1 mo = 0, dd = 0, hh = 0, mi = 0, ss = 0;
  ub4 fs = 0;
  // Dates and times come apart through two calls; the year is signed, and the other date fields
  // are single bytes.
  ASSERT_EQ(OCIDateTimeGetDate(s.env, s.err, ts_out, &y, &mo, &dd), OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeGetTime(s.env, s.err, ts_out, &hh, &mi, &ss, &fs), OCI_SUCCESS);
  EXPECT_EQ((std::vector<int>{y, mo, dd, hh, mi, ss}), (std::vector<int>{2024, 2, 29, 23, 59, 58}));
  EXPECT_EQ(fs, 123456000u);
  // The zoned value is the same instant; its fields read in its own zone.
  ASSERT_EQ(OCIDateTimeGetDate(s.env, s.err, tz_out, &y, &mo, &dd), OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeGetTime(s.env, s.err, tz_out, &hh, &mi, &ss, &fs), OCI_SUCCESS);
  // Signed, because zones west of UTC have negative offsets.
  sb1 zh = 0, zm = 0;
  ASSERT_EQ(OCIDateTimeGetTimeZoneOffset(s.env, s.err, tz_out, &zh, &zm), OCI_SUCCESS);
  // Takes the offset off the local time to get minutes of the day in UTC, so the check holds
  // whichever zone the value comes back in. 1:02 at +05:30 is 62 - 330 = -268, and adding a day
  // gives 1172, or 19:32. The day is added before the remainder to keep it from being negative.
  // The date is not compared, since it depends on the zone.
  int minutes = ((hh * 60 + mi) - (zh * 60 + zm) + 24 * 60) % (24 * 60);
  EXPECT_EQ(minutes, (1 * 60 + 2 - 5 * 60 - 30 + 24 * 60) % (24 * 60));
  EXPECT_EQ(ss, 3);
  EXPECT_EQ(fs, 500000000u);
  sb4 dy = 0, h = 0, m = 0, sec = 0, f = 0, yr = 0, mn = 0;
  ASSERT_EQ(OCIIntervalGetDaySecond(s.env, s.err, &dy, &h, &m, &sec, &f, ds_out), OCI_SUCCESS);
  EXPECT_EQ((std::vector<int>{dy, h, m, sec, f}), (std::vector<int>{12, 3, 4, 5, 250000000}));
  ASSERT_EQ(OCIIntervalGetYearMonth(s.env, s.err, &yr, &mn, ym_out), OCI_SUCCESS);
  EXPECT_EQ(yr, 7);
  EXPECT_EQ(mn, 11);
  // Each descriptor is freed with the type it was allocated with, hence one loop for each kind.
  for (void *p : {static_cast<void *>(ts), static_cast<void *>(ts_out)})
    OCIDescriptorFree(p, OCI_DTYPE_TIMESTAMP);
  for (void *p : {static_cast<void *>(tz), static_cast<void *>(tz_out)})
    OCIDescriptorFree(p, OCI_DTYPE_TIMESTAMP_TZ);
  for (void *p : {static_cast<void *>(ds), static_cast<void *>(ds_out)})
    OCIDescriptorFree(p, OCI_DTYPE_INTERVAL_DS);
  for (void *p : {static_cast<void *>(ym), static_cast<void *>(ym_out)})
    OCIDescriptorFree(p, OCI_DTYPE_INTERVAL_YM);
}

// A DATE fetched as text follows the session's NLS_DATE_FORMAT once ALTER
// SESSION sets it (Oracle's default DD-MON-RR before); a model Oracle does
// not recognize is ORA-01821 and leaves the format as it was.
TEST_F(OciTypes, DateAsTextFollowsTheSessionsDateFormat) {
  // A failed DROP is ignored, since the table may not exist yet.
  s.exec("DROP TABLE nls_d");
  s.must("CREATE TABLE nls_d (dt DATE)");
  s.must("INSERT INTO nls_d VALUES (TO_DATE('2024-03-05 14:07:09', 'YYYY-MM-DD HH24:MI:SS'))");
  // Prepares the query afresh on each call, so the text follows the format then in force. An error
  // comes back as text too, and so shows up in the comparison instead of ending the test.
  auto fetched = [&] {
    OCIStmt *sel = s.prepare("SELECT dt FROM nls_d");
    char16_t buf[64] = {};
    sb2 ind = 0;
    ub2 rlen = 0;
    OCIDefine *d = nullptr;
    OCIDefineByPos(sel, &d, s.err, 1, buf, sizeof buf, SQLT_STR, &ind, &rlen, nullptr, 0);
    sword rc = OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    return rc == OCI_SUCCESS ? u8(buf, rlen / 2) : "error " + errtext(s.err);
  };
  EXPECT_EQ(fetched(), "05-MAR-24");
  // 5 March 2024 is day 31 + 29 + 5 = 65 of the year and a Tuesday, day 3 counted from Sunday.
  // 14:07:09 is 50400 + 420 + 9 = 50829 seconds. Day pads its name to nine characters, while FM
  // drops the padding and the leading zero of the day.
  struct Case {
    const char *model, *expect;
  } cases[] = {
      {"YYYY-MM-DD HH24:MI:SS", "2024-03-05 14:07:09"},
      {"DD.MM.RRRR", "05.03.2024"},
      {"Mon DD, YYYY HH:MI AM", "Mar 05, 2024 02:07 PM"},
      {"FMMonth DD", "March 5"},
      {"Day", "Tuesday  "},
      {"dy DDD D", "tue 065 3"},
      {"\"Q\"Q YYYY SSSSS", "Q1 2024 50829"},
  };
  for (const Case &c : cases) {
    s.must(std::string("ALTER SESSION SET NLS_DATE_FORMAT = '") + c.model + "'");
    EXPECT_EQ(fetched(), c.expect) << c.model;
  }
  // Text bound into a DATE reads day, month and year in the model's order.
  const struct {
    // 6 March is chosen because its day and month can be swapped: a reader that ignored the model
    // would store 3 June, and the fetched text would differ.
    const char *model, *text;
  } reads[] = {
      {"DD.MM.RRRR", "06.03.2024"}, {"MM/DD/YYYY", "03/06/2024"}, {"YYYY-MM-DD", "2024-03-06"}};
  for (const auto &r : reads) {
    s.must(std::string("ALTER SESSION SET NLS_DATE_FORMAT = '") + r.model + "'");
    OCIStmt *ins = s.prepare("UPDATE nls_d SET dt = :1");
    std::string v = s.text(r.text);
    OCIBind *b = nullptr;
    OCIBindByPos(ins, &b, s.err, 1, v.data(), sb4(v.size()), SQLT_CHR, nullptr, nullptr, nullptr, 0,
                 nullptr, 0);
    EXPECT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
    OCIHandleFree(ins, OCI_HTYPE_STMT);
    EXPECT_EQ(fetched(), r.text) << r.model;
  }
  // Sets a known format first, so that the fetch after the refused change can tell whether that
  // format is still in force.
  s.must("ALTER SESSION SET NLS_DATE_FORMAT = '\"Q\"Q YYYY SSSSS'");
  EXPECT_EQ(s.exec("ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-KK'"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1821) << errtext(s.err);
  // The last date was bound from text with no time in it, so its seconds of the day are 0.
  EXPECT_EQ(fetched(), "Q1 2024 00000");
}

// One define of a fetch: the external type and the buffer's size.
struct Define {
  ub2 dty;
  sb4 cap;
};
// Every row of a query, each column as "indicator:bytes" (the bytes only
// when the indicator is 0).
using Fetched = std::vector<std::vector<std::string>>;

// A fetched value as fetch_all shows it, "" a NULL.
std::string shown(const std::string &text) { return (text.empty() ? "-1:" : "0:") + text; }

// Runs the query through a newly prepared statement and collects its rows, which is how the tests
// below repeat a query and compare the runs. defs must have one entry for each select-list column,
// in order.
Fetched fetch_all(Session &u, const std::string &sql, const std::vector<Define> &defs) {
  OCIStmt *st = u.prepare(sql);
  const size_t n = defs.size();
  // The vectors get their final size here because the defines keep the addresses of their
  // elements. Growing one later would leave those pointers dangling.
  std::vector<std::vector<char>> bufs(n);
  std::vector<sb2> ind(n);
  std::vector<ub2> len(n);
  for (size_t k = 0; k < n; ++k) {
    bufs[k].assign(size_t(defs[k].cap), 0);
    OCIDefine *d = nullptr;
    EXPECT_EQ(OCIDefineByPos(st, &d, u.err, ub4(k + 1), bufs[k].data(), defs[k].cap, defs[k].dty,
                             &ind[k], &len[k], nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
  }
  Fetched rows;
  // Zero iterations open the cursor without fetching, so the loop below sees the first row as
  // well.
  sword rc = OCIStmtExecute(u.svc, st, u.err, 0, 0, nullptr, nullptr, OCI_DEFAULT);
  EXPECT_EQ(rc, OCI_SUCCESS) << errtext(u.err);
  // The buffers are reused for each row, so a row is copied out before the next fetch overwrites
  // it. The loop ends on whatever is not plain success.
  while ((rc = OCIStmtFetch2(st, u.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS) {
    rows.emplace_back();
    for (size_t k = 0; k < n; ++k)
      rows.back().push_back(std::to_string(ind[k]) + ":" +
                            (ind[k] == 0 ? std::string(bufs[k].data(), len[k]) : ""));
  }
  // The normal end is OCI_NO_DATA. A truncation warning also ends the loop and fails here, so the
  // defines must be large enough for the data.
  EXPECT_EQ(rc, OCI_NO_DATA) << errtext(u.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return rows;
}

// A query run again and again on one session reads its results in binary
// once the session has learned that its columns allow it: every run must
// read what the first did, through each external type (numbers to 38
// digits and their text, bytes that look like bytea's hex text, NULLs,
// multibyte text).
TEST_F(OciTypes, RepeatedQueryReadsTheSameValuesEveryRun) {
  // In a UTF-8 environment the fetched text is plain bytes, which can be compared directly with
  // the char literals below.
  Session u(false);
  ASSERT_EQ(u.logon("TYPER", "pw"), OCI_SUCCESS) << errtext(u.err);
  u.exec("DROP TABLE rt_bin");
  u.must("CREATE TABLE rt_bin (id NUMBER(10), num NUMBER, vc VARCHAR2(40), rw RAW(40))");
  // The last row points into this string with c_str(), so it must not change once rows has been
  // built. With 39 more pairs it is 80 digits long, the same text RPAD makes in that row's SQL.
  std::string full_hex = "AB";  // 40 bytes
  for (int i = 0; i < 39; ++i) full_hex += "CD";
  struct Row {
    // Pasted into the INSERT as they stand, so text carries its own quotes and NULL is written as
    // a word.
    const char *num, *vc, *rw;      // SQL literals
    const char *num_text, *rw_hex;  // num_text null: not checked
  };
  // 9007199254740992 is 2^53, up to which a double holds each whole number; 9007199254740993 is
  // the first it cannot hold. As text both must keep their last digit.
  const Row rows[] = {
      {"0", "'plain'", "HEXTORAW('00FF10')", "0", "00FF10"},
      {"-12345678901234567890123456789012345678", "'h\xc3\xa9llo \xe4\xb8\x96'",
       "HEXTORAW('5C7830302D')", "-12345678901234567890123456789012345678", "5C7830302D"},
      {"0.000001", "NULL", "NULL", ".000001", ""},
      {"123456.789", "'x'", "HEXTORAW('5C78')", "123456.789", "5C78"},
      {"1E-30", "'y'", "HEXTORAW('01')", nullptr, "01"},
      {"-10000", "'z'", "HEXTORAW('5C783041')", "-10000", "5C783041"},
      {"99999999999999999999999999999999999999", "'w'", "HEXTORAW('FF')",
       "99999999999999999999999999999999999999", "FF"},
      {"NULL", "'v'", "HEXTORAW('7F')", "", "7F"},
      // Either side of what a double or an integer takes straight from the
      // digits: 53 bits, scales to 10^22, four groups of four digits.
      {"0.25", "'a'", "NULL", ".25", ""},
      {"-2.5", "'b'", "NULL", "-2.5", ""},
      {"0.1", "'c'", "NULL", ".1", ""},
      {"9007199254740992", "'d'", "NULL", "9007199254740992", ""},
      {"9007199254740993", "'e'", "NULL", "9007199254740993", ""},
      {"1E22", "'f'", "NULL", nullptr, ""},
      {"1E23", "'g'", "NULL", nullptr, ""},
      {"2E-22", "'h'", "NULL", nullptr, ""},
      {"3E-23", "'i'", "NULL", nullptr, ""},
      {"-123456789.987654321", "'j'", "NULL", "-123456789.987654321", ""},
      {"-999999999.5", "'k'", "NULL", "-999999999.5", ""},
      {"1234567890123.4567", "'l'", "NULL", "1234567890123.4567", ""},
      // Bytes that fill the RAW define exactly.
      {"2", "'m'", "HEXTORAW(RPAD('AB', 80, 'CD'))", "2", full_hex.c_str()},
  };
  // The id is the row's index, so with ORDER BY id the row first[i] belongs to rows[i].
  for (size_t i = 0; i < std::size(rows); ++i)
    u.must("INSERT INTO rt_bin VALUES (" + std::to_string(i) + ", " + rows[i].num + ", " +
           rows[i].vc + ", " + rows[i].rw + ")");
  u.must("COMMIT");

  // Each column through its defines: NUMBER as text, double and VARNUM, RAW
  // as bytes and as hex text.
  const std::vector<Define> defs = {{SQLT_INT, 4},  {SQLT_STR, 64}, {SQLT_FLT, 8}, {SQLT_VNU, 22},
                                    {SQLT_STR, 64}, {SQLT_BIN, 40}, {SQLT_STR, 96}};
  // num is selected three times and rw twice, so that one fetch reads the same value through
  // different types. Counting from 0, column 1 is the number's text and column 6 the bytes as hex.
  const char *sql = "SELECT id, num, num, num, vc, rw, rw FROM rt_bin ORDER BY id";
  // The first run is checked against the literals and later runs against the first. A wrong value
  // that came out the same in each run would still be caught in those columns.
  const Fetched first = fetch_all(u, sql, defs);
  ASSERT_EQ(first.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    if (rows[i].num_text) {
      EXPECT_EQ(first[i][1], shown(rows[i].num_text)) << "row " << i;
    }
    EXPECT_EQ(first[i][6], shown(rows[i].rw_hex)) << "row " << i;
  }
  // Several repeats, because the session may change to binary results after a run, and the runs
  // after the change must agree as well.
  for (int again = 1; again < 5; ++again)
    EXPECT_EQ(fetch_all(u, sql, defs), first) << "run " << again;
  // The numbers an integer takes, through integers of each width and a
  // float too.
  const std::vector<Define> narrow = {
      {SQLT_INT, 4}, {SQLT_INT, 4}, {SQLT_INT, 8}, {SQLT_FLT, 4}, {SQLT_BDOUBLE, 8}};
  // The limit of 2000000000 lies within a 4-byte integer, whose largest value is 2147483647, so no
  // row fails with ORA-01455.
  const char *small =
      "SELECT id, num, num, num, num FROM rt_bin WHERE num IS NULL OR ABS(num) < 2000000000 "
      "ORDER BY id";
  const Fetched small_first = fetch_all(u, small, narrow);
  // Seven rows lie past the limit: the two 38-digit numbers, the two around 2^53, 1E22, 1E23 and
  // 1234567890123.4567. A row added to the table with a number that large changes this count.
  ASSERT_EQ(small_first.size(), std::size(rows) - 7);
  for (int again = 1; again < 5; ++again)
    EXPECT_EQ(fetch_all(u, small, narrow), small_first) << "run " << again;
  u.must("DROP TABLE rt_bin");
}

// Numbers and integers read in binary go into integer and float defines
// straight from their digits: every run must read what the first (the
// server's text) did, through each width: fractions dropped toward zero,
// each width's limits, doubles either side of what digits and a power of
// ten give exactly (2^53, 10^22, 17 digits), digits past 19, NULLs; a value
// a define cannot take fails with the same error on every run.
TEST_F(OciTypes, RepeatedQueryReadsTheSameNumbersIntoIntegersAndFloats) {
  Session u(false);
  ASSERT_EQ(u.logon("TYPER", "pw"), OCI_SUCCESS) << errtext(u.err);
  u.exec("DROP TABLE rt_bin_if");
  u.must("CREATE TABLE rt_bin_if (id NUMBER(10), num NUMBER)");
  // From "1234567890123456" on: either side of four groups of four digits,
  // what an integer or a double takes straight from them.
  const char *nums[] = {"0",
                        "-0.5",
                        "2.999",
                        "-2.999",
                        "127",
                        "-128",
                        "255",
                        "32767",
                        "-32768",
                        "65535",
                        "2147483647",
                        "-2147483648",
                        "4294967295",
                        "9007199254740992",
                        "9007199254740993",
                        "-9007199254740993",
                        "9223372036854775807",
                        "-9223372036854775808",
                        "18446744073709551615",
                        "0.1",
                        "-0.30000000000000004",
                        "123456.789",
                        "0.000001",
                        "1E22",
                        "1E23",
                        "1E-22",
                        "1E-23",
                        "12345678.000000000000000001",
                        "1234567890123456789012345678.5",
                        "-99999999999999999999999999999999999999",
                        "1E-130",
                        "9.99E125",
                        "NULL",
                        "1234567890123456",
                        "-9999999999999999",
                        "12345678901234567",
                        "123456789012.3456",
                        "9007.199254740992",
                        "9007.199254740993",
                        "0.0000000000000001",
                        "-0.0001",
                        "123.45600",
                        "100000000",
                        "1E16",
                        "-1E18",
                        "1E19",
                        "1E20",
                        "2.5E-21"};
  // The index in nums becomes the id, and the checks further down name rows by it (17 is the
  // smallest 64-bit integer). A number put into the middle of the list would shift them, so new
  // ones belong at its end.
  for (size_t i = 0; i < std::size(nums); ++i)
    u.must("INSERT INTO rt_bin_if VALUES (" + std::to_string(i) + ", " + nums[i] + ")");
  u.must("COMMIT");

  // Each query takes the rows its integer defines hold; floats take all.
  const struct {
    // The bounds are one past the limits of the narrowest integer in the query and are exclusive,
    // so both limits are read: > -32769 and < 32768 lets in -32768 and 32767.
    const char *where;
    std::vector<Define> defs;
    // The expression selected once for each define; a query that names none reads the column
    // itself.
    const char *col = "num";
  } queries[] = {
      {"", {{SQLT_STR, 160}, {SQLT_FLT, 8}, {SQLT_FLT, 4}, {SQLT_BDOUBLE, 8}, {SQLT_BFLOAT, 4}}},
      {"WHERE num > -9223372036854775809 AND num < 9223372036854775808",
       {{SQLT_INT, 8}, {SQLT_FLT, 8}}},
      {"WHERE num >= 0 AND num < 18446744073709551616", {{SQLT_UIN, 8}, {SQLT_FLT, 4}}},
      {"WHERE num >= 0 AND num < 4294967296", {{SQLT_UIN, 4}, {SQLT_UIN, 8}}},
      {"WHERE num > -2147483649 AND num < 2147483648", {{SQLT_INT, 4}, {SQLT_INT, 8}}},
      {"WHERE num > -32769 AND num < 32768", {{SQLT_INT, 2}, {SQLT_FLT, 8}}},
      {"WHERE num > -129 AND num < 128", {{SQLT_INT, 1}, {SQLT_INT, 2}}},
      // An integer the server computes (its own integer type in binary).
      {"WHERE num IS NOT NULL",
       {{SQLT_INT, 2}, {SQLT_INT, 8}, {SQLT_FLT, 8}, {SQLT_FLT, 4}},
       "LENGTH(TO_CHAR(num))"},
  };
  for (const auto &q : queries) {
    // The row's id as an integer too: a NUMBER(10) column read in binary.
    std::vector<Define> defs = {{SQLT_INT, 4}};
    std::vector<std::string> cols = {"id"};
    // Adds one select-list entry for each define, which keeps the two lists the same length as
    // fetch_all needs. Two defines on num give "SELECT id, num, num FROM rt_bin_if".
    for (const auto &d : q.defs) defs.push_back(d), cols.push_back(q.col);
    std::string sql = "SELECT ";
    for (size_t k = 0; k < cols.size(); ++k) sql += (k ? ", " : "") + cols[k];
    sql += std::string(" FROM rt_bin_if ") + q.where + " ORDER BY id";
    const Fetched first = fetch_all(u, sql, defs);
    ASSERT_FALSE(first.empty()) << sql;
    // The query without a condition must return the whole list; the others return a part whose
    // size is not fixed here.
    if (*q.where == 0) {
      ASSERT_EQ(first.size(), std::size(nums));
    }
    for (int again = 1; again < 4; ++again) {
      const Fetched next = fetch_all(u, sql, defs);
      // The sizes must match before the rows are compared one by one, or next[i] could run past
      // its end.
      ASSERT_EQ(next.size(), first.size()) << sql << ": run " << again;
      for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(next[i], first[i]) << sql << ": run " << again << ", row " << i;
    }
  }
  // Skips the two characters "0:" and copies the rest, since the bytes in the string need not be
  // aligned for an int64_t. The value must not be NULL, as a NULL has no bytes after its prefix.
  auto as_int = [](const std::string &shown) {  // "0:" and the define's 8 bytes
    int64_t v = 0;
    std::memcpy(&v, shown.data() + 2, 8);
    return v;
  };
  // These ids are -0.5, 2.999, -2.999 and the smallest 64-bit integer. Dropping the fraction
  // toward zero gives 0, 2 and -2, where rounding down would give -1, 2 and -3.
  const Fetched ints = fetch_all(
      u, "SELECT num FROM rt_bin_if WHERE id IN (1, 2, 3, 17) ORDER BY id", {{SQLT_INT, 8}});
  ASSERT_EQ(ints.size(), 4u);
  EXPECT_EQ(as_int(ints[0][0]), 0);
  EXPECT_EQ(as_int(ints[1][0]), 2);
  EXPECT_EQ(as_int(ints[2][0]), -2);
  EXPECT_EQ(as_int(ints[3][0]), INT64_MIN);

  // Too wide for the define, or negative into an unsigned one: ORA-01455
  // on the first run and on the runs after it.
  const struct {
    // An index into nums, paired with a define that cannot hold that number: 255 and 32767 into
    // one byte, 65535 into two, -128 into an unsigned integer.
    int id;
    Define def;
  } fails[] = {{7, {SQLT_INT, 1}},  {6, {SQLT_INT, 1}},  {9, {SQLT_INT, 2}},
               {12, {SQLT_INT, 4}}, {18, {SQLT_INT, 8}}, {28, {SQLT_INT, 8}},
               {29, {SQLT_UIN, 8}}, {5, {SQLT_UIN, 4}},  {31, {SQLT_INT, 8}}};
  for (const auto &f : fails) {
    const std::string sql = "SELECT num FROM rt_bin_if WHERE id = " + std::to_string(f.id);
    // Four runs, so that the error is checked on the first reading and again after the session may
    // have gone over to binary.
    for (int run = 0; run < 4; ++run) {
      OCIStmt *st = u.prepare(sql);
      std::vector<char> buf(size_t(f.def.cap));
      sb2 ind = 0;
      OCIDefine *d = nullptr;
      ASSERT_EQ(OCIDefineByPos(st, &d, u.err, 1, buf.data(), f.def.cap, f.def.dty, &ind, nullptr,
                               nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      // One iteration makes the execute fetch the row, so the conversion error is the result of
      // this call.
      EXPECT_EQ(OCIStmtExecute(u.svc, st, u.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_ERROR)
          << sql << ": run " << run;
      EXPECT_EQ(errcode(u.err), 1455) << sql << ": run " << run << ": " << errtext(u.err);
      OCIHandleFree(st, OCI_HTYPE_STMT);
    }
  }
  u.must("DROP TABLE rt_bin_if");
}

// Every run of a query (the first reads text, the later ones binary) hands
// out the same indicators, lengths and return codes: bytes cut to a short
// RAW or LONG VARRAW define (1406, the full length as the indicator),
// NULLs into defines with an indicator and without one (ORA-01405). A
// column defined again between two fetches of one cursor takes its new
// define from the next fetch on.
TEST_F(OciTypes, RepeatedQueryKeepsIndicatorsErrorsAndChangedDefines) {
  Session u(false);
  ASSERT_EQ(u.logon("TYPER", "pw"), OCI_SUCCESS) << errtext(u.err);
  u.exec("DROP TABLE rt_bin_ind");
  u.must("CREATE TABLE rt_bin_ind (id NUMBER(10), num NUMBER, rw RAW(40))");
  u.must("INSERT INTO rt_bin_ind VALUES (1, 7, HEXTORAW('0102030405'))");
  u.must("INSERT INTO rt_bin_ind VALUES (2, NULL, NULL)");
  u.must("INSERT INTO rt_bin_ind VALUES (3, 2.5, HEXTORAW('AA'))");
  u.must("COMMIT");

  // One row fetched into one define: "rc error ind len rcode bytes-in-hex".
  auto one = [&](const char *sql, Define def, bool with_ind) {
    OCIStmt *st = u.prepare(sql);
    // The whole buffer goes into the result, and the 0xEE filler shows which bytes were left
    // alone: one byte read into three gives AAEEEE.
    std::vector<unsigned char> buf(size_t(def.cap), 0xEE);
    // Without an indicator this stays at 99 and appears so in the result, which keeps the strings
    // of different runs comparable.
    sb2 ind = 99;
    ub2 len = 99, rcode = 99;
    OCIDefine *d = nullptr;
    EXPECT_EQ(OCIDefineByPos(st, &d, u.err, 1, buf.data(), def.cap, def.dty,
                             with_ind ? &ind : nullptr, &len, &rcode, OCI_DEFAULT),
              OCI_SUCCESS);
    // No row is fetched yet, so this must succeed even where the fetch is to fail with 1405.
    EXPECT_EQ(OCIStmtExecute(u.svc, st, u.err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(u.err);
    const sword rc = OCIStmtFetch2(st, u.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    // The error handle is asked only when the fetch was not a plain success, because otherwise it
    // says nothing about this fetch.
    std::string out =
        std::to_string(rc) + " " + std::to_string(rc == OCI_SUCCESS ? 0 : errcode(u.err)) + " " +
        std::to_string(ind) + " " + std::to_string(len) + " " + std::to_string(rcode) + " ";
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char b : buf) out += kHex[b >> 4], out += kHex[b & 15];
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return out;
  };
  const struct {
    // Five bytes into a 3-byte RAW define give "1 1406 5 3 1406 010203": a warning, 1406, the full
    // length 5, the stored length 3, 1406 again and the bytes. With SQLT_LVB, 7 bytes hold a
    // 4-byte prefix and 3 of data, and the stored length counts both. Numbers are written in
    // little-endian order, so 7 in eight bytes starts with 07.
    const char *sql;
    Define def;
    bool with_ind;
    const char *want;  // null: only the same on every run
  } cases[] = {
      {"SELECT rw FROM rt_bin_ind WHERE id = 1", {SQLT_BIN, 3}, true, "1 1406 5 3 1406 010203"},
      {"SELECT rw FROM rt_bin_ind WHERE id = 1",
       {SQLT_LVB, 7},
       true,
       "1 1406 5 7 1406 03000000010203"},
      {"SELECT rw FROM rt_bin_ind WHERE id = 3", {SQLT_BIN, 3}, true, "0 0 0 1 0 AAEEEE"},
      {"SELECT rw FROM rt_bin_ind WHERE id = 2", {SQLT_BIN, 2}, true, "0 0 -1 0 0 EEEE"},
      {"SELECT rw FROM rt_bin_ind WHERE id = 2", {SQLT_BIN, 2}, false, nullptr},
      {"SELECT num FROM rt_bin_ind WHERE id = 2", {SQLT_INT, 4}, false, nullptr},
      {"SELECT num FROM rt_bin_ind WHERE id = 2", {SQLT_VNU, 22}, true, nullptr},
      {"SELECT num FROM rt_bin_ind WHERE id = 3", {SQLT_VNU, 4}, true, nullptr},
      {"SELECT num FROM rt_bin_ind WHERE id = 3", {SQLT_INT, 4}, true, "0 0 0 4 0 02000000"},
      // Values that fit their define whole, of each width; a NULL into each.
      {"SELECT rw FROM rt_bin_ind WHERE id = 1", {SQLT_BIN, 5}, true, "0 0 0 5 0 0102030405"},
      {"SELECT rw FROM rt_bin_ind WHERE id = 1", {SQLT_BIN, 6}, true, "0 0 0 5 0 0102030405EE"},
      {"SELECT num FROM rt_bin_ind WHERE id = 3", {SQLT_INT, 1}, true, "0 0 0 1 0 02"},
      {"SELECT num FROM rt_bin_ind WHERE id = 3", {SQLT_INT, 2}, true, "0 0 0 2 0 0200"},
      {"SELECT num FROM rt_bin_ind WHERE id = 1",
       {SQLT_INT, 8},
       true,
       "0 0 0 8 0 0700000000000000"},
      {"SELECT num FROM rt_bin_ind WHERE id = 3",
       {SQLT_FLT, 8},
       true,
       "0 0 0 8 0 0000000000000440"},
      {"SELECT num FROM rt_bin_ind WHERE id = 3", {SQLT_BFLOAT, 4}, true, "0 0 0 4 0 00002040"},
      {"SELECT num FROM rt_bin_ind WHERE id = 2", {SQLT_INT, 8}, true, nullptr},
      {"SELECT num FROM rt_bin_ind WHERE id = 2", {SQLT_FLT, 8}, false, nullptr},
  };
  for (const auto &c : cases) {
    const std::string first = one(c.sql, c.def, c.with_ind);
    if (c.want) {
      EXPECT_EQ(first, c.want) << c.sql;
    }
    // The first 7 characters are the return code and the error, here OCI_ERROR and 1405. The rest
    // of the string is left to the comparison between runs.
    if (!c.with_ind) {
      EXPECT_EQ(first.substr(0, 7), "-1 1405") << c.sql;
    }
    for (int run = 1; run < 4; ++run)
      EXPECT_EQ(one(c.sql, c.def, c.with_ind), first) << c.sql << ": run " << run;
  }

  // The second column as an integer for the first row, then as text.
  for (int run = 0; run < 3; ++run) {
    // Each run prepares the query again and starts with integer defines, so the change of define
    // is tried on the first run and on later ones.
    OCIStmt *st = u.prepare("SELECT id, num FROM rt_bin_ind ORDER BY id");
    int id = 0, n = 0;
    char text[16] = {};
    sb2 ind = 0;
    ub2 len = 0;
    OCIDefine *d1 = nullptr, *d2 = nullptr;
    ASSERT_EQ(
        OCIDefineByPos(st, &d1, u.err, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr, OCI_DEFAULT),
        OCI_SUCCESS);
    ASSERT_EQ(
        OCIDefineByPos(st, &d2, u.err, 2, &n, 4, SQLT_INT, &ind, nullptr, nullptr, OCI_DEFAULT),
        OCI_SUCCESS);
    // Executed without fetching, so that all three rows come through OCIStmtFetch2, with the
    // define changed between the first and the second.
    ASSERT_EQ(OCIStmtExecute(u.svc, st, u.err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(u.err);
    EXPECT_EQ(OCIStmtFetch2(st, u.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(n, 7) << "run " << run;
    // Position 2 now points at text while the cursor stays open. Position 1 is not defined again
    // and must go on filling id.
    ASSERT_EQ(OCIDefineByPos(st, &d2, u.err, 2, text, sizeof text, SQLT_STR, &ind, &len, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(OCIStmtFetch2(st, u.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    EXPECT_EQ(id, 2);
    // The second row's number is NULL, so the new define is first seen through its indicator; the
    // text itself is checked on the third row.
    EXPECT_EQ(ind, -1) << "run " << run;
    EXPECT_EQ(OCIStmtFetch2(st, u.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(ind, 0) << "run " << run;
    EXPECT_STREQ(text, "2.5") << "run " << run;
    EXPECT_EQ(n, 7) << "run " << run;  // the first define is no longer written
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  u.must("DROP TABLE rt_bin_ind");
}

// The same for floats, dates and timestamps, whose binary forms are read
// into the text the server would have sent: edge values of each (NaN, the
// infinities, -0, the smallest and largest exponents, shortest digits
// either side of the switch to exponent notation, dates before 1 AD,
// fractions of a second, NULLs), each column through the external types
// that read it.
TEST_F(OciTypes, RepeatedQueryReadsTheSameFloatsAndDatesEveryRun) {
  Session u(false);
  ASSERT_EQ(u.logon("TYPER", "pw"), OCI_SUCCESS) << errtext(u.err);
  u.exec("DROP TABLE rt_bin_fd");
  u.must(
      "CREATE TABLE rt_bin_fd (id NUMBER(10), dbl BINARY_DOUBLE, flt BINARY_FLOAT, dt DATE, "
      "ts TIMESTAMP(6))");
  struct Row {
    // An empty string becomes the SQL word NULL in the INSERT.
    const char *dbl, *flt, *dt, *ts;  // text of the values, "" for NULL
  };
  // The second query excludes rows by index: 2, 3 and 4 are NaN and the infinities, and 5 is the
  // largest double. New rows should go at the end to keep those places.
  const Row rows[] = {
      {"0", "0", "2000-01-01 00:00:00", "2000-01-01 00:00:00"},
      {"-0", "-0", "1999-12-31 23:59:59", "1999-12-31 23:59:59.999999"},
      {"NaN", "NaN", "0001-01-01 00:00:00", "0001-01-01 00:00:00.5"},
      {"Infinity", "Infinity", "9999-12-31 23:59:59", "9999-12-31 23:59:59.000001"},
      {"-Infinity", "-Infinity", "1582-10-15 12:00:00", "1900-02-28 01:02:03.04"},
      {"1.7976931348623157e308", "3.4028235e38", "2024-02-29 13:14:15", "2024-02-29 13:14:15.123"},
      {"4.9e-324", "1.4e-45", "1970-01-01 00:00:00", "1969-12-31 23:59:59.999"},
      {"2.2250738585072014e-308", "1.1754944e-38", "", ""},
      {"123456789012345", "123456", "2038-01-19 03:14:08", "2262-04-11 23:47:16.854775"},
      {"1234567890123456", "1234567", "", "2000-03-01 00:00:00"},
      {"0.0001", "0.0001", "2100-03-01 00:00:00", "1600-02-29 23:59:59"},
      {"0.00001234", "0.00001234", "2000-01-01 00:00:01", ""},
      {"-0.1", "-0.1", "2000-01-01 00:00:00", "2000-01-01 00:00:00.000001"},
      {"1e22", "1e10", "", ""},
      {"", "", "", ""},
      {"0.30000000000000004", "0.3", "1000-01-01 00:00:00", "1000-01-01 00:00:00"},
  };
  // Casting from text gets NaN, the infinities, -0 and the exact digits to the server without a
  // C++ number in between.
  auto value = [](const char *text, const char *type) {
    return *text ? std::string("CAST('") + text + "' AS " + type + ")" : std::string("NULL");
  };
  auto datetime = [](const char *text, const char *fn, const char *fmt) {
    return *text ? std::string(fn) + "('" + text + "', '" + fmt + "')" : std::string("NULL");
  };
  for (size_t i = 0; i < std::size(rows); ++i)
    u.must("INSERT INTO rt_bin_fd VALUES (" + std::to_string(i) + ", " +
           value(rows[i].dbl, "BINARY_DOUBLE") + ", " + value(rows[i].flt, "BINARY_FLOAT") + ", " +
           datetime(rows[i].dt, "TO_DATE", "YYYY-MM-DD HH24:MI:SS") + ", " +
           (*rows[i].ts ? "TIMESTAMP '" + std::string(rows[i].ts) + "'" : "NULL") + ")");
  // Dates before 1 AD, where the translator takes them.
  const char *bc[] = {"-0001-12-31 23:59:59", "-0044-03-15 12:00:00", "-4712-01-01 00:00:00"};
  // exec and not must: a date the server refuses is simply not in the table. Ids from 100 put
  // these rows after the others, so the indices of the first ones hold either way.
  for (size_t i = 0; i < std::size(bc); ++i)
    u.exec("INSERT INTO rt_bin_fd (id, dt, ts) VALUES (" + std::to_string(100 + i) + ", TO_DATE('" +
           bc[i] + "', 'SYYYY-MM-DD HH24:MI:SS'), TO_TIMESTAMP('" + bc[i] +
           "', 'SYYYY-MM-DD HH24:MI:SS'))");
  u.must("COMMIT");
  // SYYYY writes a minus before years BC and a space before the others, which is why an expected
  // text below begins with a space.
  u.must("ALTER SESSION SET NLS_DATE_FORMAT = 'SYYYY-MM-DD HH24:MI:SS'");
  u.must("ALTER SESSION SET NLS_TIMESTAMP_FORMAT = 'SYYYY-MM-DD HH24:MI:SS.FF'");
  // Every row through text, double, float and date defines; the finite
  // floats within NUMBER's range (not NaN, the infinities nor the largest
  // double) as VARNUM too.
  const struct {
    // One query reads each column through several types at once; the other asks for VARNUM, which
    // needs its own choice of rows.
    const char *sql;
    std::vector<Define> defs;
  } queries[] = {
      {"SELECT id, dbl, dbl, dbl, flt, flt, flt, dt, dt, dt, ts, ts FROM rt_bin_fd ORDER BY id",
       {{SQLT_INT, 4},
        {SQLT_STR, 64},
        {SQLT_FLT, 8},
        {SQLT_BDOUBLE, 8},
        {SQLT_STR, 64},
        {SQLT_FLT, 4},
        {SQLT_BFLOAT, 4},
        {SQLT_STR, 64},
        {SQLT_DAT, 7},
        {SQLT_ODT, sizeof(OCIDate)},
        {SQLT_STR, 64},
        {SQLT_DAT, 7}}},
      {"SELECT id, dbl, flt FROM rt_bin_fd WHERE id NOT IN (2, 3, 4, 5) ORDER BY id",
       {{SQLT_INT, 4}, {SQLT_VNU, 22}, {SQLT_VNU, 22}}},
  };
  for (const auto &q : queries) {
    const Fetched first = fetch_all(u, q.sql, q.defs);
    // A lower bound, since the BC rows may be absent. The second query leaves out four of the
    // rows, so at least 12 remain.
    ASSERT_GE(first.size(), std::size(rows) - 4) << q.sql;
    for (int again = 1; again < 5; ++again) {
      const Fetched next = fetch_all(u, q.sql, q.defs);
      ASSERT_EQ(next.size(), first.size()) << "run " << again;
      for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(next[i], first[i]) << q.sql << ": run " << again << ", row " << i;
    }
    // The columns checked here exist in the first query alone: column 1 is the double as text, and
    // column 10 the timestamp as text.
    if (&q == &queries[0]) {
      // The text of the first run (the server's own) for a few values.
      EXPECT_EQ(first[0][1], "0:0");
      // Negative zero equals zero as a number, so its sign would be lost by a path that compared
      // values instead of reading the sign bit.
      EXPECT_EQ(first[1][1], "0:-0");
      // TIMESTAMP(6) writes six digits of fraction, so .123 comes back as .123000.
      EXPECT_EQ(first[5][10], "0: 2024-02-29 13:14:15.123000");
    }
  }
  u.must("DROP TABLE rt_bin_fd");
}

// Zoned timestamps read in binary (while the session's zone is UTC or a
// fixed offset) as the server's text would give them in that zone: whole
// and half-hour offsets either side of UTC, a day and a year boundary, the
// fractions, dates before 1 AD, NULLs; as text, through the date and
// timestamp descriptors; in a region's zone the query reads text again.
TEST_F(OciTypes, RepeatedQueryReadsTheSameZonedTimestampsEveryRun) {
  Session u(false);
  ASSERT_EQ(u.logon("TYPER", "pw"), OCI_SUCCESS) << errtext(u.err);
  u.exec("DROP TABLE rt_bin_tz");
  u.must("CREATE TABLE rt_bin_tz (id NUMBER(10), tz TIMESTAMP(6) WITH TIME ZONE)");
  const char *values[] = {"2024-02-29 13:14:15.123 +05:30",
                          "1999-12-31 23:30:00.0 -01:00",
                          "2000-01-01 00:00:00.0 +00:00",
                          "1970-01-01 00:00:00.000001 +14:00",
                          "2262-04-11 23:47:16.854775 -12:00",
                          "1900-02-28 01:02:03.04 +09:45",
                          "0001-01-01 12:00:00.0 +00:00",
                          "9999-12-31 10:00:00.0 +02:00",
                          ""};
  // The empty last entry becomes NULL, with id 8.
  for (size_t i = 0; i < std::size(values); ++i)
    u.must("INSERT INTO rt_bin_tz VALUES (" + std::to_string(i) + ", " +
           (*values[i] ? std::string("TO_TIMESTAMP_TZ('") + values[i] +
                             "', 'YYYY-MM-DD HH24:MI:SS.FF TZH:TZM')"
                       : std::string("NULL")) +
           ")");
  u.exec(
      "INSERT INTO rt_bin_tz VALUES (100, TO_TIMESTAMP_TZ('-0044-03-15 12:00:00 +01:00', "
      "'SYYYY-MM-DD HH24:MI:SS TZH:TZM'))");  // where the translator takes it
  u.must("COMMIT");
  u.must("ALTER SESSION SET NLS_TIMESTAMP_TZ_FORMAT = 'SYYYY-MM-DD HH24:MI:SS.FF TZH:TZM'");
  // In a region's zone the values before its standard time (local mean
  // time, an offset in seconds) are left out.
  const char *sql = "SELECT id, tz, tz, tz FROM rt_bin_tz ORDER BY id";
  // Ids 5 and 6, from 1900 and the year 1, are left out, and so is the BC row with id 100.
  const char *modern = "SELECT id, tz, tz, tz FROM rt_bin_tz WHERE id IN (0, 1, 2, 3, 4, 7, 8)";
  // The same column as text, as a 7-byte date and as an OCIDate, so the shift into the session's
  // zone is checked in each of the three forms.
  const std::vector<Define> defs = {
      {SQLT_INT, 4}, {SQLT_STR, 64}, {SQLT_DAT, 7}, {SQLT_ODT, sizeof(OCIDate)}};
  // Keeps the first run of each zone. "+00:00" comes both first and last in the list, so its
  // second turn is compared with the earlier one.
  std::map<std::string, Fetched> seen;
  for (const char *zone : {"+00:00", "+05:30", "-03:00", "+09:45", "Europe/Paris", "+00:00"}) {
    SCOPED_TRACE(zone);
    // A region's name has a slash and a fixed offset has none, which is enough to tell the names
    // in this list apart.
    const bool region = std::strchr(zone, '/') != nullptr;
    // The zone changes within one session while the query text stays the same for the fixed
    // offsets. Anything the session remembered about the query must not carry the old zone over.
    u.must(std::string("ALTER SESSION SET TIME_ZONE = '") + zone + "'");
    const Fetched first = fetch_all(u, region ? modern : sql, defs);
    // Seven ids are named in the region's query. The other has nine values, and one more if the BC
    // row was accepted.
    ASSERT_GE(first.size(), region ? 7 : std::size(values));
    for (int again = 1; again < 5; ++again) {
      const Fetched next = fetch_all(u, region ? modern : sql, defs);
      ASSERT_EQ(next.size(), first.size()) << "run " << again;
      for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(next[i], first[i]) << "run " << again << ", row " << i;
    }
    // Coming back to a zone after the others must give what it gave before, including after the
    // region's zone.
    if (seen.count(zone)) {
      EXPECT_EQ(first, seen[zone]) << "the zone read again after the others";
    }
    seen[zone] = first;
  }
  // The offset shown is the session's, not the one the value was stored with. 13:14:15 at +05:30
  // is 07:44:15 in UTC and 08:44:15 in Paris, which is at +01:00 in February. Row 1, 23:30 at
  // -01:00, is half past midnight in UTC on the next day and year, and 21:30 on the old day at
  // -03:00.
  EXPECT_EQ(seen["+05:30"][0][1], shown(" 2024-02-29 13:14:15.123000 +05:30"));
  EXPECT_EQ(seen["+00:00"][0][1], shown(" 2024-02-29 07:44:15.123000 +00:00"));
  EXPECT_EQ(seen["-03:00"][1][1], shown(" 1999-12-31 21:30:00.000000 -03:00"));
  EXPECT_EQ(seen["Europe/Paris"][0][1], shown(" 2024-02-29 08:44:15.123000 +01:00"));
  u.must("DROP TABLE rt_bin_tz");
}

}  // namespace
