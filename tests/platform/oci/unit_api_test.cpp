// OCI runtime without a server: handle validation, error records, and the
// OCINumber byte format (public Oracle NUMBER layout, checked byte for byte).
#include <gtest/gtest.h>
#include <oci.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "oci_unit_env.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the bytes the process holds allocated (its
// allocator interface; the compiler's headers do not all declare it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Drives the OCI functions with no server behind them and checks return codes, error numbers and
// exact bytes. Most tests open an Env, whose environment works in UTF-16, so texts go in and come
// back as char16_t with their lengths in bytes. A failing call leaves a record in the error
// handle, and code() reads that record's number. The number tests share one list of decimal texts:
// one compares two spellings of each value byte for byte, another compares the doubles read back
// with strtod. The rest cover descriptors, datetimes, placeholders and the memory a statement
// leaves behind.
struct Env {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  // UTF-16 is asked for twice, for the ordinary and for the national character set. The results
  // are not checked here; a failure shows in the first call a test makes with the handles.
  Env() {
    OCIEnvNlsCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, OCI_UTF16ID,
                    OCI_UTF16ID);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr);
  }
  // Only the environment is freed. The error handle and any statement a test left open go with it,
  // as FreeingTheEnvironmentFreesItsHandles checks.
  ~Env() { OCIHandleFree(env, OCI_HTYPE_ENV); }
  // Gives the number of the first error record, or 0 when there is none, since c then keeps its
  // starting value. Reading does not use the record up: a test can fetch it again afterwards.
  int code() {
    sb4 c = 0;
    char16_t buf[256];
    OCIErrorGet(err, 1, nullptr, &c, reinterpret_cast<OraText *>(buf), sizeof buf, OCI_HTYPE_ERROR);
    return c;
  }
};

// A pointer that is not a live handle of the expected kind must give OCI_INVALID_HANDLE, whether
// it is null, points at something else, is a handle of another kind or has been freed.
TEST(OciHandles, WrongFreedAndNullHandlesAreRefused) {
  Env e;
  // Its address can be read but is no handle, so a null check alone would not catch it.
  int not_a_handle = 42;
  OCIStmt *st = nullptr;
  EXPECT_EQ(OCIHandleAlloc(nullptr, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(
      OCIHandleAlloc(&not_a_handle, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
      OCI_INVALID_HANDLE);
  ASSERT_EQ(OCIHandleAlloc(e.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
            OCI_SUCCESS);
  // A statement handle passed as an error handle, and the other way round.
  EXPECT_EQ(OCIStmtFetch(st, reinterpret_cast<OCIError *>(st), 1, OCI_FETCH_NEXT, OCI_DEFAULT),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStmtFetch(reinterpret_cast<OCIStmt *>(e.err), e.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT),
            OCI_INVALID_HANDLE);
  // Here the statement and the error handle are good, and only the service context is missing.
  EXPECT_EQ(OCIStmtExecute(nullptr, st, e.err, 1, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_INVALID_HANDLE);
  ub4 rows = 0;
  EXPECT_EQ(OCIAttrGet(&not_a_handle, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, e.err),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
  // st keeps its old address after the free, so this call and the next show that a freed handle is
  // told from a live one.
  EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, e.err),
            OCI_INVALID_HANDLE);
  // An error handle is live but is not a descriptor. The refused call must leave it alone, as e
  // still owns it.
  EXPECT_EQ(OCIDescriptorFree(e.err, OCI_DTYPE_PARAM), OCI_INVALID_HANDLE);
}

// Uses an environment of its own instead of Env, whose destructor would free the same environment
// a second time.
TEST(OciHandles, FreeingTheEnvironmentFreesItsHandles) {
  OCIEnv *env = nullptr;
  ASSERT_EQ(OCIEnvCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            OCI_SUCCESS);
  OCIStmt *st = nullptr;
  OCIError *err = nullptr;
  OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
  OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr);
  // st and err are deliberately not freed first; the two calls below then find that both have gone
  // with their parent.
  ASSERT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIHandleFree(err, OCI_HTYPE_ERROR), OCI_INVALID_HANDLE);
}

// The calls run while the table is being built, in the order written, and the loop at the end only
// compares. They share one statement that is never successfully prepared, which is what
// bind_unprepared and fetch_unexecuted depend on. A missing handle gives OCI_INVALID_HANDLE, and
// so does a null place for OCIParamGet's result. The other bad arguments give OCI_ERROR.
TEST(OciHandles, NullArgumentsAreRefusedNotFollowed) {
  Env e;
  OCIStmt *st = nullptr;
  OCIHandleAlloc(e.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
  OCIBind *b = nullptr;
  OCIDefine *d = nullptr;
  int v = 0;
  const struct {
    const char *call;
    // got is the result of the call itself, already made when the loop reads it.
    sword got, want;
  } cases[] = {
      {"prepare_null_text", OCIStmtPrepare(st, e.err, nullptr, 10, OCI_NTV_SYNTAX, 0), OCI_ERROR},
      {"bind_null_name",
       OCIBindByName(st, &b, e.err, nullptr, 4, &v, 4, SQLT_INT, nullptr, nullptr, nullptr, 0,
                     nullptr, 0),
       OCI_ERROR},
      {"bind_unprepared",
       OCIBindByPos(st, &b, e.err, 1, &v, 4, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, 0),
       OCI_ERROR},
      {"define_position_0",
       OCIDefineByPos(st, &d, e.err, 0, &v, 4, SQLT_INT, nullptr, nullptr, nullptr, 0), OCI_ERROR},
      {"define_no_error_handle",
       OCIDefineByPos(st, &d, nullptr, 1, &v, 4, SQLT_INT, nullptr, nullptr, nullptr, 0),
       OCI_INVALID_HANDLE},
      {"attr_set_null_handle",
       OCIAttrSet(nullptr, OCI_HTYPE_STMT, &v, 0, OCI_ATTR_PREFETCH_ROWS, e.err),
       OCI_INVALID_HANDLE},
      {"attr_get_null_value",
       OCIAttrGet(st, OCI_HTYPE_STMT, nullptr, nullptr, OCI_ATTR_ROW_COUNT, e.err), OCI_ERROR},
      {"param_get_null_out", OCIParamGet(st, OCI_HTYPE_STMT, e.err, nullptr, 1),
       OCI_INVALID_HANDLE},
      {"fetch_unexecuted", OCIStmtFetch2(st, e.err, 1, OCI_FETCH_NEXT, 0, 0), OCI_ERROR},
      {"execute_null_stmt", OCIStmtExecute(nullptr, nullptr, e.err, 1, 0, nullptr, nullptr, 0),
       OCI_INVALID_HANDLE},
      {"attach_null_server", OCIServerAttach(nullptr, e.err, nullptr, 0, 0), OCI_INVALID_HANDLE},
      {"session_begin_null", OCISessionBegin(nullptr, e.err, nullptr, OCI_CRED_RDBMS, 0),
       OCI_INVALID_HANDLE},
      {"commit_null", OCITransCommit(nullptr, e.err, 0), OCI_INVALID_HANDLE},
      {"lob_read_null",
       OCILobRead(nullptr, e.err, nullptr, nullptr, 1, nullptr, 0, nullptr, nullptr, 0, 0),
       OCI_INVALID_HANDLE},
      {"number_null", OCINumberToInt(e.err, nullptr, 4, OCI_NUMBER_SIGNED, &v), OCI_ERROR},
      {"piece_info_none",
       OCIStmtGetPieceInfo(st, e.err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
       OCI_ERROR},
      {"env_create_null", OCIEnvCreate(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
       OCI_ERROR},
  };
  // EXPECT rather than ASSERT, so one wrong answer does not hide those after it; the label tells
  // which call it was.
  for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.call;
}

TEST(OciErrors, NoErrorGivesNoDataAndUnknownAttributeIsReported) {
  Env e;
  sb4 code = 0;
  char16_t buf[128];
  // Nothing has failed on this handle yet, so there is no first record to give.
  EXPECT_EQ(OCIErrorGet(e.err, 1, nullptr, &code, reinterpret_cast<OraText *>(buf), sizeof buf,
                        OCI_HTYPE_ERROR),
            OCI_NO_DATA);
  OCIStmt *st = nullptr;
  OCIHandleAlloc(e.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
  ub4 v = 0;
  // The user name belongs to a session, not to a statement. The statement handle is valid, so the
  // answer is OCI_ERROR with a record (ORA-24315, illegal attribute type) and not
  // OCI_INVALID_HANDLE.
  EXPECT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, &v, nullptr, OCI_ATTR_USERNAME, e.err), OCI_ERROR);
  EXPECT_EQ(e.code(), 24315);
  // The message comes back in UTF-16, truncated to the buffer and terminated.
  char16_t small[8];
  // sizeof small is 16 bytes, room for seven characters and the terminator. Cutting the message
  // short still counts as success.
  ASSERT_EQ(OCIErrorGet(e.err, 1, nullptr, &code, reinterpret_cast<OraText *>(small), sizeof small,
                        OCI_HTYPE_ERROR),
            OCI_SUCCESS);
  EXPECT_EQ(std::u16string(small), u"ORA-243");
  // Records are numbered from 1 and the failure above left just one, so asking for the second ends
  // the list.
  EXPECT_EQ(OCIErrorGet(e.err, 2, nullptr, &code, reinterpret_cast<OraText *>(buf), sizeof buf,
                        OCI_HTYPE_ERROR),
            OCI_NO_DATA);
}

TEST(OciStatements, InvalidUtf16TextIsAnErrorAtPrepare) {
  Env e;
  OCIStmt *st = nullptr;
  OCIHandleAlloc(e.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
  // 0xD800 opens a surrogate pair and must be followed by its second half, but 'X' comes next. The
  // array has no terminator; its length of 10 bytes is passed instead.
  const char16_t bad[] = {u'S', u'E', u'L', 0xD800, u'X'};  // unpaired surrogate
  EXPECT_EQ(OCIStmtPrepare(st, e.err, reinterpret_cast<const OraText *>(bad), sizeof bad,
                           OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_ERROR);
  EXPECT_EQ(e.code(), 29275);
  // Three bytes are one and a half UTF-16 units, so the length alone is enough to refuse the text.
  const char odd[] = "SEL";  // an odd byte count is no UTF-16 text
  EXPECT_EQ(OCIStmtPrepare(st, e.err, reinterpret_cast<const OraText *>(odd), 3, OCI_NTV_SYNTAX,
                           OCI_DEFAULT),
            OCI_ERROR);
}

// One integer with the exact bytes it must become. The length byte does not count itself: 123 has
// three bytes after it, so its list starts with 3 and holds four entries.
struct NumberCase {
  const char *name;
  long long value;
  std::vector<unsigned char> bytes;  // length byte first
};

TEST(OciNumber, IntegersEncodeAsOracleDoes) {
  // Numbers are stored as base-100 digits after an exponent byte. 123 is the digits 1 and 23; each
  // is stored plus one, as 0x02 and 0x18 (24), after 0xC2. For -123 the exponent byte is inverted
  // to 0x3D, each digit is taken from 101, giving 100 (0x64) and 78 (0x4E), and a closing 0x66
  // follows. Trailing zero digits are dropped, which is why 100 is as short as 1.
  const NumberCase cases[] = {
      {"zero", 0, {1, 0x80}},
      {"one", 1, {2, 0xC1, 0x02}},
      {"hundred", 100, {2, 0xC2, 0x02}},
      {"123", 123, {3, 0xC2, 0x02, 0x18}},
      {"minus_one", -1, {3, 0x3E, 0x64, 0x66}},
      {"minus_123", -123, {4, 0x3D, 0x64, 0x4E, 0x66}},
      {"int64_max",
       9223372036854775807LL,
       {11, 0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x08}},
  };
  Env e;
  for (const auto &c : cases) {
    OCINumber n;
    // Filled with a value other than zero, so that a byte the conversion fails to write shows up
    // in the comparison.
    std::memset(&n, 0xEE, sizeof n);
    ASSERT_EQ(OCINumberFromInt(e.err, &c.value, sizeof c.value, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS)
        << c.name;
    // The first byte counts those after it, hence + 1 to take in the length byte as well. What
    // lies beyond is not compared.
    std::vector<unsigned char> got(n.OCINumberPart, n.OCINumberPart + n.OCINumberPart[0] + 1);
    EXPECT_EQ(got, c.bytes) << c.name;
    long long back = 0;
    ASSERT_EQ(OCINumberToInt(e.err, &n, sizeof back, OCI_NUMBER_SIGNED, &back), OCI_SUCCESS)
        << c.name;
    // The way back is checked too, at full 64-bit width for the largest value.
    EXPECT_EQ(back, c.value) << c.name;
  }
}

TEST(OciNumber, RealsFractionsAndLimits) {
  Env e;
  // The last two cases are powers of ten at the ends of the range. 1e125 is 10 times 100 to the
  // 62nd, so its exponent byte is 193 + 62 = 255 (0xFF) and its digit 10 + 1 = 0x0B. 1e-130 is 100
  // to the -65th, so its exponent byte is 193 - 65 = 128 (0x80). Zero has that byte too, but no
  // digit after it, so the length tells the two apart.
  struct {
    double v;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {0.5, {2, 0xC0, 0x33}},   {-0.5, {3, 0x3F, 0x33, 0x66}}, {1.25, {3, 0xC1, 0x02, 0x1A}},
      {1e125, {2, 0xFF, 0x0B}}, {1e-130, {2, 0x80, 0x02}},
  };
  for (const auto &c : cases) {
    OCINumber n;
    ASSERT_EQ(OCINumberFromReal(e.err, &c.v, sizeof c.v, &n), OCI_SUCCESS) << c.v;
    std::vector<unsigned char> got(n.OCINumberPart, n.OCINumberPart + n.OCINumberPart[0] + 1);
    EXPECT_EQ(got, c.bytes) << c.v;
    double back = 0;
    ASSERT_EQ(OCINumberToReal(e.err, &n, sizeof back, &back), OCI_SUCCESS);
    // Allows a few units in the last place; RealIsTheDoubleNearestToTheText asks for identical
    // bits.
    EXPECT_DOUBLE_EQ(back, c.v);
  }
  // Ten times the largest power of ten that was accepted above: refused, not cut down to the
  // limit.
  double too_big = 1e126;
  OCINumber n;
  EXPECT_EQ(OCINumberFromReal(e.err, &too_big, sizeof too_big, &n), OCI_ERROR);
  // Fractions are discarded on the way to an integer; overflow is refused.
  double f = -2.75;
  OCINumberFromReal(e.err, &f, sizeof f, &n);
  int i = 0;
  ASSERT_EQ(OCINumberToInt(e.err, &n, sizeof i, OCI_NUMBER_SIGNED, &i), OCI_SUCCESS);
  // Cut towards zero; rounding down would give -3.
  EXPECT_EQ(i, -2);
  // The size passed below sets the range: 70000 fits an int but not a two-byte short, whose
  // largest value is 32767.
  double big = 70000;
  OCINumberFromReal(e.err, &big, sizeof big, &n);
  short s = 0;
  EXPECT_EQ(OCINumberToInt(e.err, &n, sizeof s, OCI_NUMBER_SIGNED, &s), OCI_ERROR);
  // Byte order is value order.
  OCINumber a, b;
  // The two encodings differ in length: -5 takes three bytes after the length byte and 3 takes
  // two. A comparison that began at the length byte would therefore put -5 above 3.
  long long x = -5, y = 3;
  OCINumberFromInt(e.err, &x, sizeof x, OCI_NUMBER_SIGNED, &a);
  OCINumberFromInt(e.err, &y, sizeof y, OCI_NUMBER_SIGNED, &b);
  sword cmp = 0;
  OCINumberCmp(e.err, &a, &b, &cmp);
  EXPECT_LT(cmp, 0);
}

// OCINumberFromText of text in the environment's encoding (UTF-16).
sword number_of_text(Env &e, const std::string &t, OCINumber *n) {
  // Widens each char to one UTF-16 unit, which is right for ASCII only; the number texts here are
  // all ASCII.
  std::u16string u(t.begin(), t.end());
  // The length is in bytes, two for each character. No format and no language settings are given.
  // The status goes back unchecked, as some callers expect a refusal.
  return OCINumberFromText(e.err, reinterpret_cast<const OraText *>(u.data()), ub4(u.size() * 2),
                           nullptr, 0, nullptr, 0, n);
}

// Returns the length byte and the bytes it counts, so unused bytes at the end cannot make equal
// numbers differ. The two pointers in braces form a range, not a list of two elements. n must hold
// a converted number, because its first byte decides how far to read.
std::vector<unsigned char> bytes_of(const OCINumber &n) {
  return {n.OCINumberPart, n.OCINumberPart + n.OCINumberPart[0] + 1};
}

// Plain decimal texts: fixed ones at the limits of 38 to 41 digits, of the
// exponent range and of the sign, and random ones of 1 to 40 digits.
std::vector<std::string> plain_number_texts() {
  // Several entries come in pairs around a limit. 9007199254740992 is 2 to the 53rd, and the
  // integer after it has no double of its own. A 1 with 126 zeros is 1e126, too large, while 125
  // zeros still fit. With 130 zeros after the point the value is 1e-131, below the smallest power
  // of ten; with 126 it is 1e-127, within range.
  std::vector<std::string> t = {"0",
                                "-0",
                                "+12",
                                "5.",
                                ".5",
                                "-.5",
                                "1095.106",
                                "-1095.106",
                                "0.000123",
                                "-0.000000000001",
                                "100",
                                "1000",
                                "1003",
                                "2147483647",
                                "9007199254740992",
                                "9007199254740993",
                                "123456789012345.67",
                                "10000000000000000000000",
                                "100000000000000000000000",
                                "0.0000000000000000000001",
                                "0.00000000000000000000001",
                                "12345678901234567890123456789012345678",
                                "123456789012345678901234567890123456789",
                                "1234567890123456789012345678901234567890",
                                "-1234567890123456789012345678901234567890",
                                "12345678901234567890123456789012345678901",
                                "123456789012345678901234567890123456789.5",
                                "99999999999999999999999999999999999999999",
                                "1" + std::string(126, '0'),
                                "1" + std::string(125, '0'),
                                "0." + std::string(130, '0') + "1",
                                "0." + std::string(126, '0') + "1"};
  // A fixed seed, and plain remainders instead of a library distribution, give the same texts on
  // each run and platform, so a failing text comes up again.
  std::mt19937 rng(29);
  for (int k = 0; k < 4000; k++) {
    // point may equal digits, and the loop below then does not reach it and writes no point. With
    // 3 digits, point 0 gives a text like ".407", point 1 "4.07" and point 3 "407".
    size_t digits = 1 + rng() % 40, point = rng() % (digits + 1);
    std::string s = rng() % 3 == 0 ? "-" : "";
    for (size_t i = 0; i < digits; i++) {
      if (i == point) s += '.';
      s += char('0' + rng() % 10);
    }
    t.push_back(s);
  }
  return t;
}

TEST(OciNumber, PlainTextEncodesAsItsExponentForm) {
  Env e;
  for (const std::string &t : plain_number_texts()) {
    OCINumber plain, exp;
    std::memset(&plain, 0, sizeof plain);
    std::memset(&exp, 0, sizeof exp);
    // Adding "e0" multiplies by one: the value stays the same and only the spelling changes, so
    // any difference lies in how the two forms are read.
    sword a = number_of_text(e, t, &plain), b = number_of_text(e, t + "e0", &exp);
    // The status must agree as well, so a text past the range has to be refused in both forms. The
    // bytes are compared only after success.
    ASSERT_EQ(a, b) << t;
    if (a == OCI_SUCCESS) {
      ASSERT_EQ(bytes_of(plain), bytes_of(exp)) << t;
    }
  }
  // Not plain decimal text: refused as before.
  for (const char *bad : {"1.2.3", "12a", "-", ".", "1e", "--1"}) {
    OCINumber n;
    // "1e" shows that an exponent mark needs digits after it, and "-" and "." that a sign or a
    // point alone is no number.
    EXPECT_EQ(number_of_text(e, bad, &n), OCI_ERROR) << bad;
  }
}

// Each number alone (OCINumberToReal) and all of them in one call
// (OCINumberToRealArray) give the same doubles and floats.
TEST(OciNumber, RealIsTheDoubleNearestToTheText) {
  Env e;
  std::vector<OCINumber> all;
  std::vector<double> wanted;
  for (const std::string &t : plain_number_texts()) {
    // Leaves out texts with more than 40 characters from the first nonzero digit on, for which
    // strtod sees digits the number does not keep. "0." with 126 zeros and a 1 is long, but its
    // digit is the last character, so it stays. A point is counted as a digit, so some texts of
    // exactly 40 digits are left out too. The size is tested first because size() - 40 would wrap
    // round for a short text.
    if (t.size() > 40 && t.find_first_not_of("-0.") < t.size() - 40)
      continue;  // rounded to 40 digits
    OCINumber n;
    // Refused texts have no number to read back; PlainTextEncodesAsItsExponentForm covers them.
    if (number_of_text(e, t, &n) != OCI_SUCCESS) continue;
    double got = 0, want = std::strtod(t.c_str(), nullptr);
    // Length 1 with 0x80 is zero. Besides values too small to keep, this catches "-0": strtod
    // gives a negative zero, while the stored zero has no sign, and the bitwise comparison below
    // would tell the two apart.
    if (n.OCINumberPart[1] == 0x80 && n.OCINumberPart[0] == 1) want = 0.0;  // below the range
    ASSERT_EQ(OCINumberToReal(e.err, &n, sizeof got, &got), OCI_SUCCESS) << t;
    // Compares the bits, so a result one step away from the nearest double fails.
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << " " << got << " " << want;
    all.push_back(n);
    wanted.push_back(want);
  }
  // The pointers are taken only after all has stopped growing; a push_back that moved its elements
  // would have left them dangling.
  std::vector<const OCINumber *> ptrs;
  for (const OCINumber &n : all) ptrs.push_back(&n);
  std::vector<double> doubles(all.size());
  std::vector<float> floats(all.size());
  // The size argument picks the type of the results: the same pointers are converted once to
  // doubles and once to floats.
  ASSERT_EQ(
      OCINumberToRealArray(e.err, ptrs.data(), uword(ptrs.size()), sizeof(double), doubles.data()),
      OCI_SUCCESS);
  ASSERT_EQ(
      OCINumberToRealArray(e.err, ptrs.data(), uword(ptrs.size()), sizeof(float), floats.data()),
      OCI_SUCCESS);
  for (size_t i = 0; i < all.size(); ++i) {
    float f = 0;
    ASSERT_EQ(OCINumberToReal(e.err, &all[i], sizeof f, &f), OCI_SUCCESS);
    ASSERT_EQ(std::memcmp(&doubles[i], &wanted[i], sizeof(double)), 0) << i;
    // The float is compared with a direct conversion to float and not with wanted cut down,
    // because rounding first to double and then to float can end on a different value.
    ASSERT_EQ(std::memcmp(&floats[i], &f, sizeof f), 0) << i;
  }
}

// The caller's array of pointers gets one descriptor per slot, each with
// its own user memory when asked; the free takes the same array.
TEST(OciHandles, DescriptorArraysAllocateAndFreeEveryElement) {
  ocitest::Env8 e;
  // The slots start as null, so one that the allocation skipped is caught below.
  OCIDateTime *items[5] = {};
  // Receives an array with one pointer per descriptor, each to that descriptor's own 16 bytes.
  void **chunks = nullptr;
  ASSERT_EQ(OCIArrayDescriptorAlloc(e.env, reinterpret_cast<void **>(&items[0]),
                                    OCI_DTYPE_TIMESTAMP, 5, 16, reinterpret_cast<void **>(&chunks)),
            OCI_SUCCESS);
  ASSERT_NE(chunks, nullptr);
  // All five chunks are filled before any date is built, so a chunk that overlapped a descriptor
  // could spoil the dates in the next loop.
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(items[i], nullptr);
    ASSERT_NE(chunks[i], nullptr);
    std::memset(chunks[i], 0x5A, 16);  // each chunk is the caller's to use
  }
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(
        OCIDateTimeConstruct(e.env, e.err, items[i], sb2(2000 + i), 1, 2, 3, 4, 5, 0, nullptr, 0),
        OCI_SUCCESS);
    sb2 y = 0;
    ub1 m = 0, d = 0;
    ASSERT_EQ(OCIDateTimeGetDate(e.env, e.err, items[i], &y, &m, &d), OCI_SUCCESS);
    EXPECT_EQ(y, 2000 + i);
  }
  // The call takes no count, so how many slots to free has to be known from the allocation. items
  // still holds the old addresses, which the loop below uses.
  EXPECT_EQ(OCIArrayDescriptorFree(reinterpret_cast<void **>(&items[0]), OCI_DTYPE_TIMESTAMP),
            OCI_SUCCESS);
  // Every element went: none answers as a descriptor any more.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(OCIDescriptorFree(items[i], OCI_DTYPE_TIMESTAMP), OCI_INVALID_HANDLE);
  // A statement is a handle and not a descriptor, so its type is refused here and the slot stays
  // null.
  void *stmts[2] = {};
  EXPECT_EQ(OCIArrayDescriptorAlloc(e.env, stmts, OCI_HTYPE_STMT, 2, 0, nullptr),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(stmts[0], nullptr);
}

// Datetime arithmetic on descriptors: a difference as a day-to-second
// interval (of the instants where the values have zones), an interval
// added (months moving the month, refused where the day is not in it), and
// a value converted into another kind.
TEST(OciDatetime, SubtractAddAndConvert) {
  Env e;
  OCIDateTime *a = nullptr, *b = nullptr, *z = nullptr, *out = nullptr;
  OCIInterval *ds = nullptr, *ym = nullptr;
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&a), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&b), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&z), OCI_DTYPE_TIMESTAMP_TZ, 0, nullptr);
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&out), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&ds), OCI_DTYPE_INTERVAL_DS, 0, nullptr);
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&ym), OCI_DTYPE_INTERVAL_YM, 0, nullptr);
  // a is 2024-03-01 00:00:01.5 and b is 2024-02-28 23:59:00. 2024 is a leap year, so one day leads
  // to 29 February 23:59, one minute to midnight, and 1.5 seconds remain: 1 day, 0 hours, 1
  // minute, 1 second and 500,000,000 nanoseconds.
  ASSERT_EQ(OCIDateTimeConstruct(e.env, e.err, a, 2024, 3, 1, 0, 0, 1, 500000000, nullptr, 0),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeConstruct(e.env, e.err, b, 2024, 2, 28, 23, 59, 0, 0, nullptr, 0),
            OCI_SUCCESS);
  sb4 dy, hr, mm, ss, fs;
  ASSERT_EQ(OCIDateTimeSubtract(e.env, e.err, a, b, ds), OCI_SUCCESS);
  OCIIntervalGetDaySecond(e.env, e.err, &dy, &hr, &mm, &ss, &fs, ds);
  EXPECT_EQ((std::vector<sb4>{dy, hr, mm, ss, fs}), (std::vector<sb4>{1, 0, 1, 1, 500000000}));
  // With the operands swapped, each nonzero part is negative; the sign is not left to the days
  // alone.
  ASSERT_EQ(OCIDateTimeSubtract(e.env, e.err, b, a, ds), OCI_SUCCESS);
  OCIIntervalGetDaySecond(e.env, e.err, &dy, &hr, &mm, &ss, &fs, ds);
  EXPECT_EQ((std::vector<sb4>{dy, hr, mm, ss, fs}), (std::vector<sb4>{-1, 0, -1, -1, -500000000}));
  // The result's kind is checked: a difference cannot go into a year-to-month interval.
  EXPECT_EQ(OCIDateTimeSubtract(e.env, e.err, a, b, ym), OCI_ERROR);
  // 10:00 at +02:00 is 08:00 UTC: two hours before 10:00 without a zone.
  const std::string zone = "+02:00";
  // The zone name is text like any other, so it goes in as UTF-16 with its length in bytes, 12 for
  // these six characters.
  std::u16string zone16(zone.begin(), zone.end());
  ASSERT_EQ(OCIDateTimeConstruct(e.env, e.err, z, 2024, 3, 1, 10, 0, 0, 0,
                                 reinterpret_cast<OraText *>(zone16.data()), zone16.size() * 2),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeConstruct(e.env, e.err, b, 2024, 3, 1, 10, 0, 0, 0, nullptr, 0),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeSubtract(e.env, e.err, b, z, ds), OCI_SUCCESS);
  OCIIntervalGetDaySecond(e.env, e.err, &dy, &hr, &mm, &ss, &fs, ds);
  // Comparing wall clocks would have given 0, as both read 10:00.
  EXPECT_EQ(hr, 2);
  // 2024-03-01 00:00:01.5 + (1 day -1 second) and + 1 month; 2024-01-31 + 1 month.
  OCIIntervalSetDaySecond(e.env, e.err, 0, 23, 59, 59, 0, ds);
  ASSERT_EQ(OCIDateTimeIntervalAdd(e.env, e.err, a, ds, out), OCI_SUCCESS);
  sb2 y;
  ub1 mo, d, h, mi, se;
  ub4 f;
  OCIDateTimeGetDate(e.env, e.err, out, &y, &mo, &d);
  OCIDateTimeGetTime(e.env, e.err, out, &h, &mi, &se, &f);
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, se, int(f)}),
            (std::vector<int>{2024, 3, 2, 0, 0, 0, 500000000}));
  OCIIntervalSetYearMonth(e.env, e.err, 0, 1, ym);
  ASSERT_EQ(OCIDateTimeIntervalAdd(e.env, e.err, a, ym, out), OCI_SUCCESS);
  OCIDateTimeGetDate(e.env, e.err, out, &y, &mo, &d);
  EXPECT_EQ((std::vector<int>{y, mo, d}), (std::vector<int>{2024, 4, 1}));
  ASSERT_EQ(OCIDateTimeConstruct(e.env, e.err, b, 2024, 1, 31, 0, 0, 0, 0, nullptr, 0),
            OCI_SUCCESS);
  // There is no 31 February. The sum is refused with ORA-01839, not moved to the last day of the
  // month.
  EXPECT_EQ(OCIDateTimeIntervalAdd(e.env, e.err, b, ym, out), OCI_ERROR);
  EXPECT_EQ(e.code(), 1839);
  // A zoned value into a plain timestamp keeps its wall clock.
  ASSERT_EQ(OCIDateTimeConvert(e.env, e.err, z, out), OCI_SUCCESS);
  OCIDateTimeGetTime(e.env, e.err, out, &h, &mi, &se, &f);
  EXPECT_EQ(h, 10);
  // Freeing needs the kind each descriptor was allocated with, so the plain timestamps, the zoned
  // one and the two intervals are freed by separate calls.
  for (void *p : {static_cast<void *>(a), static_cast<void *>(b), static_cast<void *>(out)})
    OCIDescriptorFree(p, OCI_DTYPE_TIMESTAMP);
  OCIDescriptorFree(z, OCI_DTYPE_TIMESTAMP_TZ);
  OCIDescriptorFree(ds, OCI_DTYPE_INTERVAL_DS);
  OCIDescriptorFree(ym, OCI_DTYPE_INTERVAL_YM);
}

// Datetime arithmetic over the whole range of years a value may have (an
// instant of 0001 or 9999 is past 64 bits of nanoseconds): the difference
// of 0001-01-01 and 9999-12-31 and back; a sum past 9999 refused (ORA-01841)
// with the result untouched; interval parts past what the descriptor holds
// refused (ORA-01873).
TEST(OciDatetime, ArithmeticOverTheWholeRangeOfYears) {
  Env e;
  OCIDateTime *a = nullptr, *b = nullptr, *out = nullptr;
  OCIInterval *ds = nullptr, *ym = nullptr;
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&a), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&b), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&out), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&ds), OCI_DTYPE_INTERVAL_DS, 0, nullptr);
  OCIDescriptorAlloc(e.env, reinterpret_cast<void **>(&ym), OCI_DTYPE_INTERVAL_YM, 0, nullptr);
  ASSERT_EQ(OCIDateTimeConstruct(e.env, e.err, a, 9999, 12, 31, 0, 0, 0, 0, nullptr, 0),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeConstruct(e.env, e.err, b, 1, 1, 1, 0, 0, 0, 0, nullptr, 0), OCI_SUCCESS);
  sb4 dy = 0, hr, mm, ss, fs;
  ASSERT_EQ(OCIDateTimeSubtract(e.env, e.err, a, b, ds), OCI_SUCCESS);
  ASSERT_EQ(OCIIntervalGetDaySecond(e.env, e.err, &dy, &hr, &mm, &ss, &fs, ds), OCI_SUCCESS);
  // The years 1 to 9999 have 9999 * 365 = 3,649,635 days and 2,424 leap days, together 3,652,059;
  // from the first day to the last is one less. The leap years are counted by the Gregorian rule
  // over the whole range.
  EXPECT_EQ(dy, 3652058);
  // The difference added back to the first day must land exactly on the last.
  ASSERT_EQ(OCIDateTimeIntervalAdd(e.env, e.err, b, ds, out), OCI_SUCCESS);
  sb2 y = 0;
  ub1 mo = 0, d = 0;
  OCIDateTimeGetDate(e.env, e.err, out, &y, &mo, &d);
  EXPECT_EQ((std::vector<int>{y, mo, d}), (std::vector<int>{9999, 12, 31}));
  // One day past 9999-12-31; the year added further down goes past the same end by the other kind
  // of interval.
  OCIIntervalSetDaySecond(e.env, e.err, 1, 0, 0, 0, 0, ds);
  EXPECT_EQ(OCIDateTimeIntervalAdd(e.env, e.err, a, ds, out), OCI_ERROR);
  EXPECT_EQ(e.code(), 1841);
  OCIIntervalSetYearMonth(e.env, e.err, 1, 0, ym);
  EXPECT_EQ(OCIDateTimeIntervalAdd(e.env, e.err, a, ym, out), OCI_ERROR);
  EXPECT_EQ(e.code(), 1841);
  // out still holds the sum from before the two refused additions.
  OCIDateTimeGetDate(e.env, e.err, out, &y, &mo, &d);
  EXPECT_EQ((std::vector<int>{y, mo, d}), (std::vector<int>{9999, 12, 31})) << "untouched";
  EXPECT_EQ(OCIIntervalSetYearMonth(e.env, e.err, 2000000000, 0, ym), OCI_ERROR);
  EXPECT_EQ(e.code(), 1873);
  // 2,000,000,000 hours are 7.2e21 nanoseconds, more than 64 bits can hold (about 9.2e18). The
  // 2,400,000 hours set below come to 8.64e18 and are taken.
  EXPECT_EQ(OCIIntervalSetDaySecond(e.env, e.err, 0, 2000000000, 0, 0, 0, ds), OCI_ERROR);
  EXPECT_EQ(e.code(), 1873);
  // A time part of 100,000 days beside a day count near the largest.
  ASSERT_EQ(OCIIntervalSetDaySecond(e.env, e.err, 2147483000, 2400000, 0, 0, 0, ds), OCI_SUCCESS);
  // Setting succeeded, but 2,147,483,000 days and the 100,000 from the hours make 2,147,583,000,
  // above the 2,147,483,647 an sb4 can return. The read is refused, so the caller gets an error in
  // place of a wrapped count.
  EXPECT_EQ(OCIIntervalGetDaySecond(e.env, e.err, &dy, &hr, &mm, &ss, &fs, ds), OCI_ERROR);
  EXPECT_EQ(e.code(), 1873);
  for (void *p : {static_cast<void *>(a), static_cast<void *>(b), static_cast<void *>(out)})
    OCIDescriptorFree(p, OCI_DTYPE_TIMESTAMP);
  OCIDescriptorFree(ds, OCI_DTYPE_INTERVAL_DS);
  OCIDescriptorFree(ym, OCI_DTYPE_INTERVAL_YM);
}

// The placeholders of a prepared statement by position: each name once,
// without its colon, the handle bound to it, and a negative count while
// more are left than the arrays hold.
TEST(OciStatements, BindInfoListsThePlaceholders) {
  Env e;
  OCIStmt *st = nullptr;
  OCIHandleAlloc(e.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
  // Has four placeholders but three names, as :a stands twice. They are listed as A, BEE and C.
  const std::u16string sql = u"SELECT :a, :bee, :a FROM t WHERE x = :c";
  ASSERT_EQ(OCIStmtPrepare(st, e.err, reinterpret_cast<const OraText *>(sql.data()),
                           ub4(sql.size() * 2), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  int v = 0;
  OCIBind *bound = nullptr;
  const std::u16string bee = u":BEE";
  // The name is given with its colon and in capitals, and still has to match :bee in the text.
  OCIBindByName(st, &bound, e.err, reinterpret_cast<const OraText *>(bee.data()),
                sb4(bee.size() * 2), &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
                OCI_DEFAULT);
  // Room for two entries, one fewer than there are names, so the first call cannot return all of
  // them.
  OraText *names[2], *inds[2];
  ub1 name_lens[2], ind_lens[2], dups[2];
  OCIBind *handles[2];
  sb4 found = 0;
  ASSERT_EQ(
      OCIStmtGetBindInfo(st, e.err, 2, 1, &found, names, name_lens, inds, ind_lens, dups, handles),
      OCI_SUCCESS);
  // The size is the number of names, and the minus sign says that some did not fit.
  EXPECT_EQ(found, -3);
  // Lengths are in bytes, so they are halved to count UTF-16 units.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(names[0]), name_lens[0] / 2), u"A");
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(names[1]), name_lens[1] / 2), u"BEE");
  // A has not been bound yet, so its handle is null; BEE's below is the very handle the bind
  // returned.
  EXPECT_EQ(handles[0], nullptr);
  EXPECT_EQ(handles[1], bound);
  // Positions count from 1, so the third is the last name. The count that comes back is again the
  // total of 3, now positive, not the single entry returned.
  ASSERT_EQ(
      OCIStmtGetBindInfo(st, e.err, 2, 3, &found, names, name_lens, inds, ind_lens, dups, handles),
      OCI_SUCCESS);
  EXPECT_EQ(found, 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(names[0]), name_lens[0] / 2), u"C");
  const std::u16string none = u"SELECT 1 FROM dual";
  // Preparing again on the same handle replaces the statement, and the old placeholders must be
  // gone with it.
  OCIStmtPrepare(st, e.err, reinterpret_cast<const OraText *>(none.data()), ub4(none.size() * 2),
                 OCI_NTV_SYNTAX, OCI_DEFAULT);
  EXPECT_EQ(
      OCIStmtGetBindInfo(st, e.err, 2, 1, &found, names, name_lens, inds, ind_lens, dups, handles),
      OCI_NO_DATA);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// What a prepare costs the process stays with its statement handle: once
// the handle is freed, nothing of a long statement is kept, neither its
// translation nor its text (the counts of prepares keep no texts). Read
// from the sanitizer's count of allocated bytes, so in the sanitizer tree
// only.
TEST(OciStatements, ALongStatementIsNotKeptAfterItsHandle) {
#if defined(__SANITIZE_ADDRESS__)
  Env e;
  // Grows to at least 200,000 characters, or 400,000 bytes in UTF-16, so that one kept copy stands
  // out from small allocations.
  std::u16string condition;
  while (condition.size() < 200000) condition += u"ID = 12345 OR NAME <> 'abc' OR ";
  // Measured after the environment and condition exist, so neither counts as kept.
  const size_t before = __sanitizer_get_current_allocated_bytes();
  for (int k = 0; k < 2; k++) {  // two texts, as two calls of a host would send
    // Only the last digit differs between the two texts, so anything stored under the whole text
    // would be stored twice.
    const std::u16string sql = u"SELECT ID FROM T WHERE (" + condition + u"ID = " +
                               std::u16string(1, char16_t(u'0' + k)) + u")";
    OCIStmt *st = nullptr;
    OCIHandleAlloc(e.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
    ASSERT_EQ(OCIStmtPrepare(st, e.err, reinterpret_cast<const OraText *>(sql.data()),
                             ub4(sql.size() * 2), OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  const size_t kept = __sanitizer_get_current_allocated_bytes() - before;
  // The limit is about 50,000 bytes. A single kept copy would exceed it even at one byte per
  // character, while small fixed costs still pass.
  EXPECT_LT(kept, condition.size() / 4)
      << kept << " bytes kept of texts of " << condition.size() << " characters";
#else
  // Without the sanitizer there is no such count, so the test reports itself as skipped and not as
  // passed.
  GTEST_SKIP() << "needs the sanitizer's count of allocated bytes";
#endif
}

}  // namespace
