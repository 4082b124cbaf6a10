// The OCINumber functions of the object interface: native integers and reals
// to and from the 22-byte OCINumber (length byte, then the NUMBER bytes).
#include <cstring>

#include "handles.h"
#include "number.h"
#include "text.h"

using namespace oci_pg;

namespace {

// Checks the length byte alone: 1 to 21 keeps a read of that many bytes inside the 22-byte struct.
// Whether those bytes form a NUMBER is left to the converters in number.h, which return false when
// they do not.
bool valid(const OCINumber *n) {
  return n && n->OCINumberPart[0] >= 1 && n->OCINumberPart[0] <= kNumberMaxBytes;
}

// Parses into a local buffer first, so number keeps its old contents when the text is refused. On
// success the length byte and len bytes are written, and the rest of the struct stays as it was.
// The caller must have checked number for null.
sword from_text(OCIError *err, const std::string &t, OCINumber *number) {
  unsigned char b[kNumberMaxBytes + 1];
  int len = 0;
  int e = number_from_text(t, b, &len);
  if (e) return fail(err, e == ORA_NUMERIC_OVERFLOW ? ORA_OVERFLOW : ORA_FORMAT_OVERFLOW);
  number->OCINumberPart[0] = ub1(len);
  std::memcpy(number->OCINumberPart + 1, b, size_t(len));
  return OCI_SUCCESS;
}

// The length check must come first, because number_to_text is handed the length byte as its size.
bool to_text(const OCINumber *n, std::string &t) {
  return valid(n) && number_to_text(n->OCINumberPart + 1, n->OCINumberPart[0], t);
}

}  // namespace

extern "C" {

// Goes through decimal text, so one parser builds the bytes for integers and reals alike. The two
// bytes FF FF give "-1" when signed, stored as length 3 and 62, 100, 102; when unsigned they give
// "65535", stored as length 4 and 195, 7, 56, 36.
sword OCINumberFromInt(OCIError *errhp, const void *inum, uword inum_length, uword inum_s_flag,
                       OCINumber *number) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!inum || !number) return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  if (inum_s_flag != OCI_NUMBER_SIGNED && inum_s_flag != OCI_NUMBER_UNSIGNED)
    return fail(err, ORA_BAD_FORMAT_TEXT);
  const bool s = inum_s_flag == OCI_NUMBER_SIGNED;
  std::string t;
  if (!client_int_text(inum, inum_length, !s, t)) return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  return from_text(err, t, number);
}

// Converts to text, then to a 64-bit integer with the fraction dropped, then narrows to
// rsl_length. The result is written as the last step, so rsl is untouched when the call fails.
sword OCINumberToInt(OCIError *errhp, const OCINumber *number, uword rsl_length, uword rsl_flag,
                     void *rsl) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  std::string t;
  if (!rsl || !to_text(number, t)) return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  if (rsl_flag == OCI_NUMBER_SIGNED) {
    int64_t v;
    // A nonzero return of either kind, not a number or out of range, is reported as overflow here.
    if (decimal_to_int64(t, &v)) return fail(err, ORA_OVERFLOW);
    switch (rsl_length) {
      case 1:
        // The range is tested before the cast: 300 asked for as one signed byte fails, where the
        // cast alone would give 44.
        if (v < INT8_MIN || v > INT8_MAX) return fail(err, ORA_OVERFLOW);
        {
          int8_t x = int8_t(v);
          std::memcpy(rsl, &x, 1);
        }
        break;
      case 2:
        if (v < INT16_MIN || v > INT16_MAX) return fail(err, ORA_OVERFLOW);
        {
          int16_t x = int16_t(v);
          std::memcpy(rsl, &x, 2);
        }
        break;
      case 4:
        if (v < INT32_MIN || v > INT32_MAX) return fail(err, ORA_OVERFLOW);
        {
          int32_t x = int32_t(v);
          std::memcpy(rsl, &x, 4);
        }
        break;
      case 8:
        // No range test is needed for 8 bytes, since decimal_to_int64 has already refused what
        // does not fit.
        std::memcpy(rsl, &v, 8);
        break;
      default:
        return fail(err, ORA_BAD_NUMBER_ARGUMENT);
    }
  } else if (rsl_flag == OCI_NUMBER_UNSIGNED) {
    uint64_t v;
    // The unsigned branch has its own parser because values above INT64_MAX are valid here and
    // would not fit the signed one.
    if (decimal_to_uint64(t, &v)) return fail(err, ORA_OVERFLOW);
    switch (rsl_length) {
      case 1:
        if (v > UINT8_MAX) return fail(err, ORA_OVERFLOW);
        {
          uint8_t x = uint8_t(v);
          std::memcpy(rsl, &x, 1);
        }
        break;
      case 2:
        if (v > UINT16_MAX) return fail(err, ORA_OVERFLOW);
        {
          uint16_t x = uint16_t(v);
          std::memcpy(rsl, &x, 2);
        }
        break;
      case 4:
        if (v > UINT32_MAX) return fail(err, ORA_OVERFLOW);
        {
          uint32_t x = uint32_t(v);
          std::memcpy(rsl, &x, 4);
        }
        break;
      case 8:
        std::memcpy(rsl, &v, 8);
        break;
      default:
        return fail(err, ORA_BAD_NUMBER_ARGUMENT);
    }
  } else {
    return fail(err, ORA_BAD_FORMAT_TEXT);
  }
  return OCI_SUCCESS;
}

// A float is widened to double before the text is made, so the NUMBER holds the float's exact
// neighbourhood in double digits: 0.1f is stored as 0.10000000149011612, not as 0.1.
sword OCINumberFromReal(OCIError *errhp, const void *rnum, uword rnum_length, OCINumber *number) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!rnum || !number) return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  double d;
  if (rnum_length == sizeof(float)) {
    float f;
    std::memcpy(&f, rnum, sizeof f);
    d = f;
  } else if (rnum_length == sizeof(double)) {
    std::memcpy(&d, rnum, sizeof d);
  } else {
    return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  }
  return from_text(err, double_text(d), number);
}

sword OCINumberToReal(OCIError *errhp, const OCINumber *number, uword rsl_length, void *rsl) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  double d;
  // Converts before looking at rsl_length, so a bad NUMBER and a bad length give the same error,
  // and rsl is written only once both are accepted.
  if (!rsl || !valid(number) ||
      !number_to_double(number->OCINumberPart + 1, number->OCINumberPart[0], &d))
    return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  if (rsl_length == sizeof(float)) {
    float f = float(d);
    std::memcpy(rsl, &f, sizeof f);
  } else if (rsl_length == sizeof(double)) {
    std::memcpy(rsl, &d, sizeof d);
  } else {
    return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  }
  return OCI_SUCCESS;
}

// Every NUMBER of the array into the caller's contiguous array of floats or
// doubles (rsl_length 4 or 8), each as OCINumberToReal converts it. An
// invalid NUMBER fails the call; the values before it are written.
sword OCINumberToRealArray(OCIError *errhp, const OCINumber **number, uword elems, uword rsl_length,
                           void *rsl) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  // Null arrays are accepted when elems is 0, but rsl_length must be 4 or 8 even then.
  if ((elems && (!number || !rsl)) || (rsl_length != sizeof(float) && rsl_length != sizeof(double)))
    return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  auto *out = static_cast<char *>(rsl);
  for (uword i = 0; i < elems; ++i) {
    const OCINumber *n = number[i];
    double d;
    // The inline conversion is tried first and the text-based one runs only if it declines; d
    // comes from whichever succeeded. For 12.5 the bytes 193, 13, 51 give the integer 1250 and
    // scale -2, so the inline path yields 1250 / 100.
    if (!valid(n) || (!number_to_double_exact(n->OCINumberPart + 1, n->OCINumberPart[0], &d) &&
                      !number_to_double(n->OCINumberPart + 1, n->OCINumberPart[0], &d)))
      return fail(err, ORA_BAD_NUMBER_ARGUMENT);
    if (rsl_length == sizeof(double)) {
      std::memcpy(out + i * sizeof d, &d, sizeof d);
    } else {
      float f = float(d);
      std::memcpy(out + i * sizeof f, &f, sizeof f);
    }
  }
  return OCI_SUCCESS;
}

// Text in the error handle's environment encoding. The format is read as
// "TM9" (Oracle's shortest text, every digit kept) whatever mask is given;
// the language parameters are not used.
sword OCINumberToText(OCIError *errhp, const OCINumber *number, const oratext *, ub4,
                      const oratext *, ub4, ub4 *buf_size, oratext *buf) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!valid(number) || !buf_size || !buf) return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  return guarded(err, [&]() -> sword {
    std::string utf8, out;
    if (!number_to_oracle_text(number->OCINumberPart + 1, number->OCINumberPart[0], utf8))
      return fail(err, ORA_BAD_NUMBER_ARGUMENT);
    // An error handle without an environment is treated as UTF-16.
    if (!utf8_to_client(err->env ? err->env->utf16 : true, utf8, out))
      return fail(err, ORA_BAD_NUMBER_ARGUMENT);
    // buf_size is the capacity in bytes on entry and the length written on return. "100" in UTF-16
    // needs 6. When it does not fit, neither buf nor buf_size is changed.
    if (out.size() > *buf_size) return fail(err, ORA_FORMAT_OVERFLOW);
    std::memcpy(buf, out.data(), out.size());
    *buf_size = ub4(out.size());
    return OCI_SUCCESS;
  });
}

// Decimal text ("-12.5", "1e-7", blanks around) in the environment's
// encoding; the format and language parameters are not used.
sword OCINumberFromText(OCIError *errhp, const oratext *str, ub4 str_length, const oratext *, ub4,
                        const oratext *, ub4, OCINumber *number) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!str || !number) return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  return guarded(err, [&]() -> sword {
    std::string t;
    if (!client_to_utf8(err->env ? err->env->utf16 : true, str, str_length, t))
      return fail(err, ORA_INVALID_NUMBER);
    // Trims spaces only. For "  12 " a is 2 and b is 3, so two characters are parsed.
    size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
    // Must precede the substr below: with nothing but blanks both positions are npos and describe
    // no range.
    if (a == std::string::npos) return fail(err, ORA_INVALID_NUMBER);
    unsigned char bytes[kNumberMaxBytes + 1];
    int len = 0;
    int e = number_from_text(std::string_view(t).substr(a, b - a + 1), bytes, &len);
    if (e) return fail(err, e == ORA_NUMERIC_OVERFLOW ? ORA_OVERFLOW : ORA_INVALID_NUMBER);
    number->OCINumberPart[0] = ub1(len);
    std::memcpy(number->OCINumberPart + 1, bytes, size_t(len));
    return OCI_SUCCESS;
  });
}

// Has no way to report an error, so a null num is ignored. The memset also gives the bytes after
// the zero a defined value.
void OCINumberSetZero(OCIError *, OCINumber *num) {
  if (!num) return;
  std::memset(num, 0, sizeof *num);
  num->OCINumberPart[0] = 1;
  num->OCINumberPart[1] = 0x80;
}

// Zero has a single encoding, so comparing the length and one byte is enough.
sword OCINumberIsZero(OCIError *errhp, const OCINumber *number, boolean *result) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!valid(number) || !result) return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  *result = number->OCINumberPart[0] == 1 && number->OCINumberPart[1] == 0x80;
  return OCI_SUCCESS;
}

sword OCINumberAssign(OCIError *errhp, const OCINumber *from, OCINumber *to) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!from || !to) return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  // memmove, not memcpy, so that assigning a number to itself is defined. The whole struct is
  // copied without checking that it holds a valid NUMBER.
  std::memmove(to, from, sizeof *to);
  return OCI_SUCCESS;
}

sword OCINumberCmp(OCIError *errhp, const OCINumber *a, const OCINumber *b, sword *result) {
  OCIError *err = error_of(errhp);
  if (!err) return OCI_INVALID_HANDLE;
  if (!valid(a) || !valid(b) || !result) return fail(err, ORA_BAD_NUMBER_ARGUMENT);
  // The NUMBER bytes order as the values do (that is what the format is for).
  int la = a->OCINumberPart[0], lb = b->OCINumberPart[0];
  // Compares unsigned bytes over the shorter length. -1 is 62, 100, 102 and -1.5 is 62, 100, 51,
  // 102: the terminator 102 against 51 makes -1 the larger, which is what the terminator is needed
  // for.
  int c = std::memcmp(a->OCINumberPart + 1, b->OCINumberPart + 1, size_t(std::min(la, lb)));
  // With a common prefix the longer number is larger: 1 is 193, 2 and 1.5 is 193, 2, 51, so the
  // difference in length is -1 and 1 sorts first.
  if (c == 0) c = la - lb;
  *result = c < 0 ? -1 : c > 0 ? 1 : 0;
  return OCI_SUCCESS;
}

}  // extern "C"
