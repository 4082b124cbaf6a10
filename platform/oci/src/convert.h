// Value conversions between the server's text format and the OCI external
// types: server value -> define or OUT bind buffer, and bind buffer -> server
// parameter. The only place that knows the byte layouts of the external types.
// Not here: where buffers live and how rows are iterated (query.cpp, bind.cpp).
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "oci.h"

namespace oci_pg {
struct NlsFormats;
}

namespace oci_pg {

// What the server sent, by its (base) type.
enum class SrcKind : unsigned char {
  Text,
  Number,
  Float,
  Int,
  Bytea,
  Bytes,  // bytea in binary format: the bytes themselves
  Timestamp,
  TimestampTz,
  Date,
  Bool,
  IntervalYm,
  IntervalDs
};
// A timestamp(0) column is taken as an Oracle DATE (the server reports the
// DATE domain by its base type timestamp(0)).
SrcKind src_kind(Oid type, int typmod);

// The precisions an interval column was declared with, which its values as
// text show: the leading field's digits (DAY(3): "+001 ...", YEAR(4):
// "+0001-02") and the fraction's (SECOND(2): "...:04.50"; 0: no fraction).
struct IntervalShape {
  int leading = 2;
  int fraction = 6;
};
// Those the server's type modifier keeps (the fraction); the leading
// precision is Oracle's default. Without a modifier (a value of no declared
// type: a bind, a function's value) Oracle's widest, 9 and 9.
IntervalShape interval_shape(int typmod);

// Whether a query's result columns of these types can come in binary
// format: integers, numerics, floats, dates, timestamps without time zone
// and bytea (read by binary_value_text) and the
// text types, whose binary form is their text (varchar2 and nvarchar2 the
// session's type ids of the Oracle string types, 0 when not known).
bool binary_result_type(Oid type, Oid varchar2, Oid nvarchar2);

// A value of a column read in binary format, in the form the conversions
// take: an integer, numeric, float, date or timestamp as the server's text
// would give it (into out; a timestamp with time zone in the session's
// zone, zone seconds east of UTC), a text or bytea (kind Bytes) as it came.
// false for a malformed value.
bool binary_value_text(SrcKind k, const char *v, int len, std::string &out, int zone = 0);

// How the values of a type other than a plain scalar travel in binary
// format, as the session's catalogue says (describe.cpp): an object type
// (a composite), a collection (an array, or a domain over one) and each of
// their parts.
struct WireType {
  char kind = 'l';          // 'l' a scalar, 'd' a domain, 'a' an array, 'c' a composite
  Oid child = 0;            // a domain's base type, an array's element type
  std::vector<Oid> fields;  // a composite's field types, in order
  // 1: every part reads in binary (binary_result_type, or a timestamp with
  // time zone); 0: some part does not; -1: not settled yet.
  int binary = -1;
  bool zoned = false;  // some part is a timestamp with time zone
};
using WireTypes = std::unordered_map<Oid, WireType>;

// A big-endian 32-bit word of the binary wire format.
inline uint32_t be32(const char *p) {
  const auto *u = reinterpret_cast<const unsigned char *>(p);
  return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
}

// A big-endian 16-bit word of the same.
inline uint16_t be16(const char *p) {
  const auto *u = reinterpret_cast<const unsigned char *>(p);
  return uint16_t(u[0] << 8 | u[1]);
}

// The parts of a composite value (its fields) or of an array of at most
// one dimension (its elements) in binary format.
struct BinaryParts {
  int count = 0;   // fields or elements
  int lbound = 1;  // an array's lower bound
  Oid elem = 0;    // an array's element type
  // The next part: its type (a field's own, or the element type), its
  // bytes and length (-1 for NULL). false for a malformed part.
  bool next(Oid *type, const char **v, int *len) {
    if (record) {
      if (end - p < 8) return false;
      elem = Oid(be32(p));
      p += 4;
    } else if (end - p < 4) {
      return false;
    }
    const int32_t n = int32_t(be32(p));
    p += 4;
    if (n < -1 || n > end - p) return false;
    *type = elem;
    *v = p;
    *len = n;
    if (n > 0) p += n;
    return true;
  }

  const char *p = nullptr, *end = nullptr;
  bool record = false;
};
bool binary_record(const char *v, int len, BinaryParts &out);
bool binary_array(const char *v, int len, BinaryParts &out);

// A composite or array value of type (or a value of one of their parts)
// read in binary format, as the server's text would give it: record_out's
// and array_out's quoting, the parts as binary_value_text gives them, bytea
// in hex. false for a malformed value or a part of an unknown type.
// Nesting beyond kMaxWireDepth levels is refused.
constexpr int kMaxWireDepth = 32;
bool binary_structured_text(const WireTypes &types, Oid type, const char *v, int len, int zone,
                            std::string &out, int depth = 0);

// Result of storing one value into one slot.
struct Stored {
  ub4 len = 0;    // bytes written (the return length)
  sb2 ind = 0;    // indicator: 0, -1 NULL, or the original length when truncated
  ub2 rcode = 0;  // 0, 1405 (NULL without indicator) or 1406 (truncated)
  int error = 0;  // Oracle error of a failed conversion (1722, 1455, 932...)
};

// Bytes into a RAW (SQLT_BIN, SQLT_LBI) or LONG VARRAW (SQLT_LVB, a 4-byte
// length first) define of cap bytes, truncated to fit (o.rcode 1406 and,
// with an indicator, the full length in o.ind).
void store_bytes(std::string_view b, ub2 dty, char *buf, sb4 cap, bool has_ind, Stored &o);

// A numeric read in binary format stored as a NUMBER (dty SQLT_NUM) or
// VARNUM (SQLT_VNU) straight from its base-10,000 digits, the bytes the
// text conversion writes. false, nothing written, for what that
// conversion must decide (more than 40 digits, the extreme exponents, NaN,
// too small a buffer, any other type).
bool store_binary_number(const char *v, int len, ub2 dty, char *buf, sb4 cap, Stored &o);

// An integer or numeric (kind Int or Number) read in binary format stored
// into an integer (SQLT_INT, SQLT_UIN) or float define without its text:
// the value the text conversion stores, or its error in o.error. false,
// nothing written, for what that conversion must decide (NaN, the
// infinities, more than 19 significant digits, values out of the 64-bit
// range, a double the digits do not give exactly, any other type).
bool store_binary_scalar(const char *v, int len, SrcKind k, ub2 dty, char *buf, sb4 cap, Stored &o);

// The integer (its fraction dropped) and the double a binary integer or
// numeric reads as, what store_binary_scalar stores into an 8-byte SQLT_INT
// and a double, for the values whose digits give it at once: a numeric of
// at most four base-10,000 digits; for a double, at most 2^53 by a power
// of ten up to 10^22. false for the rest, which store_binary_scalar
// decides.
bool binary_to_int64(const char *v, int len, SrcKind k, int64_t *x);
bool binary_to_double(const char *v, int len, SrcKind k, double *d);

// Converts one server value into buf (cap bytes) as external type dty.
// DATE and TIMESTAMP values as text follow the session's models (null:
// Oracle's defaults, DD-MON-RR and DD-MON-RR HH.MI.SSXFF AM).
void store_value(const char *v, int len, bool null, SrcKind k, ub2 dty, bool utf16, char *buf,
                 sb4 cap, bool has_ind, Stored &out, const NlsFormats *nls = nullptr,
                 IntervalShape interval = {});

// The complete external form of a value, without a size limit (LONG and
// LONG RAW pieces, dynamic defines). 0 or an Oracle error number.
int render_value(const char *v, int len, SrcKind k, ub2 dty, bool utf16, std::string &out,
                 const NlsFormats *nls = nullptr);

// Fixed size of an external type's slot, 0 for variable-length types.
sb4 fixed_size(ub2 dty);

// One bind value for the server.
struct ParamValue {
  std::string text;
  bool null = true;
  bool binary = false;  // bytea in binary format
};

// Bind buffer (len bytes of type dty) -> parameter; 0 or an Oracle error
// (1460 unsupported conversion, 1722 bad NUMBER, 1843.. bad DATE, 1482 bad text).
int param_from_client(ub2 dty, const char *p, ub4 len, bool utf16, ParamValue &out);

// One-dimensional server array text ("{1,NULL,\"a b\"}") -> elements
// (nullopt for NULL); false when malformed.
bool parse_server_array(const char *v, int len, std::vector<std::optional<std::string>> &out);

// One element of an array's text, or field of a composite's: NULL, or its
// bytes at offset in the text itself, or (with escapes) in the unescaped
// copy kept beside the items.
struct TextItem {
  size_t offset = 0, size = 0;
  bool null = false, unescaped = false;
};
// The text of an item.
inline std::string_view item_text(const char *text, const std::string &unescaped,
                                  const TextItem &it) {
  return {(it.unescaped ? unescaped.data() : text) + it.offset, it.size};
}
// The elements of a server array's text as items (unescaped is cleared
// first); false when malformed. No copy is made of an element without
// escapes.
bool scan_server_array(const char *v, int len, std::vector<TextItem> &items,
                       std::string &unescaped);
// Kind of the elements of a server array type.
SrcKind array_element_kind(Oid array_type);

// True for the external types that carry character data.
bool is_char_type(ub2 dty);

// The bytes as hex digits, two a byte: upper case as Oracle shows a RAW,
// lower case as the server's bytea text has them (after its \x).
std::string hex_upper(std::string_view bytes);
std::string hex_lower(std::string_view bytes);

// Whose rules quote a part of a composite's or an array's text.
enum class PartText : unsigned char {
  Output,  // the server's record_out and array_out (a record doubles " and \)
  Input    // what record_in and array_in read back (\ escapes " and \ in both)
};
// Appends one part's text to a record's (element false) or an array's text,
// quoted when it must be: when empty, holding a quote, backslash, white
// space or the delimiters, or (an element) spelling NULL.
void append_part(std::string &out, std::string_view v, bool element, PartText rules);

}  // namespace oci_pg
