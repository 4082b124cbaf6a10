// Well-known text to and from WKB, so that text goes through the same WKB
// codec of the shape library as binary input and output do.
#include <strings.h>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <cstring>

#include "st_kvrlib_internal.h"

namespace stk {
namespace {

// Bounds the recursion of both readers, so deeply nested input cannot exhaust the stack. The
// outermost geometry has depth 0 and the test is depth > kMaxDepth, so depths 0 to 8 pass and 9 is
// refused.
constexpr int kMaxDepth = 8;

struct Type {
  const char *word;
  uint32_t code;
};
// Order matters: the entry for code c must stay at index c - 1, because the WKB reader takes its
// word from kTypes[base - 1]. The text reader searches by word instead.
const Type kTypes[] = {
    {"POINT", 1},           {"LINESTRING", 2},   {"POLYGON", 3},           {"MULTIPOINT", 4},
    {"MULTILINESTRING", 5}, {"MULTIPOLYGON", 6}, {"GEOMETRYCOLLECTION", 7}};

// Recursive descent over the text, appending WKB to *out_ as it goes. Counts come before their
// items in WKB but are known only after parsing, so they are written as zero and patched later. z_
// and m_ must be settled before a header is written, since they go into its type code and each
// coordinate is checked against them.
class TextReader {
 public:
  // first_dims: the number count of the text's first coordinate (a text
  // without Z or M takes its dimensions from it).
  TextReader(const char *text, int first_dims, std::vector<unsigned char> *out)
      : p_(text), out_(out), z_(first_dims >= 3), m_(first_dims == 4) {}
  bool geometry(int depth);
  bool at_end() {
    blanks();
    return *p_ == '\0';
  }
  std::string why;

 private:
  const char *p_;
  std::vector<unsigned char> *out_;
  bool z_, m_;

  void blanks() {
    while (*p_ && isspace(static_cast<unsigned char>(*p_))) ++p_;
  }
  // Keeps the first reason only, so the innermost failure is the one reported. Returning false
  // lets callers end with return fail(...).
  bool fail(const char *what) {
    if (why.empty()) why = what;
    return false;
  }
  bool op(char c) {
    blanks();
    if (*p_ != c) return false;
    ++p_;
    return true;
  }
  std::string word() {
    blanks();
    std::string w;
    while (isalpha(static_cast<unsigned char>(*p_)))
      w += static_cast<char>(toupper(static_cast<unsigned char>(*p_++)));
    return w;
  }
  // Looks ahead without consuming the word. The character after the match must not be
  // alphanumeric, so "Z" does not match the start of "ZM". Reading p_[n] stays inside the text, as
  // it is reached only after n characters matched.
  bool peek_word(const char *w) {
    blanks();
    size_t n = strlen(w);
    return strncasecmp(p_, w, n) == 0 && !isalnum(static_cast<unsigned char>(p_[n]));
  }
  // Shifts put the low byte first whatever the host's byte order, in agreement with the order byte
  // 1 that head() writes.
  void u32(uint32_t v) {
    for (int i = 0; i < 4; i++) out_->push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  void f64(double d) {
    uint64_t v;
    memcpy(&v, &d, 8);
    for (int i = 0; i < 8; i++) out_->push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  // Order byte and ISO type code: 1000 is added for Z and 2000 for M, so a polygon with ZM is 3 +
  // 1000 + 2000 = 3003.
  void head(uint32_t base) {
    out_->push_back(1);
    u32(base + (z_ ? 1000 : 0) + (m_ ? 2000 : 0));
  }
  // Reserves four bytes and returns their index, not a pointer, because later push_backs may move
  // the vector's storage.
  size_t count_slot() {
    size_t at = out_->size();
    u32(0);
    return at;
  }
  void set_count(size_t at, uint32_t n) {
    for (int i = 0; i < 4; i++) (*out_)[at + size_t(i)] = static_cast<unsigned char>(n >> (8 * i));
  }
  bool number(double *d) {
    blanks();
    // NaN: an ordinate without a value (a missing measure).
    if (strncasecmp(p_, "nan", 3) == 0 && !isalnum(static_cast<unsigned char>(p_[3]))) {
      *d = std::nan("");
      p_ += 3;
      return true;
    }
    // Takes the longest run of number characters; the conversion below must then use up the whole
    // run, so "1-2" is refused rather than read as 1.
    const char *end = p_;
    while (*end && (isdigit(static_cast<unsigned char>(*end)) || strchr("+-.eE", *end))) ++end;
    if (end == p_) return fail("a coordinate is missing");
    // from_chars does not accept a leading plus sign, so it is stepped over.
    const char *from = *p_ == '+' ? p_ + 1 : p_;
    auto r = std::from_chars(from, end, *d);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(*d))
      return fail("a coordinate does not read as a number");
    p_ = end;
    return true;
  }
  // One coordinate: 2 to 4 numbers as the dimensions say (the first
  // coordinate of a text without Z or M sets them).
  bool coord() {
    double v[4];
    int n = 0;
    while (n < 4) {
      blanks();
      // A separator ends the coordinate only after two numbers; before that, number() meets it and
      // reports a missing coordinate.
      if (n >= 2 && (*p_ == ',' || *p_ == ')')) break;
      if (!number(&v[n])) return false;
      n++;
    }
    // With Z alone the count must be 3: "1 2 3" passes, while "1 2" and "1 2 3 4" fail. Nothing is
    // written until the count agrees.
    if (n != 2 + int(z_) + int(m_)) return fail("coordinates of differing dimensions");
    for (int i = 0; i < n; i++) f64(v[i]);
    return true;
  }
  bool coord_list(uint32_t *count) {
    if (!op('(')) return fail("'(' expected");
    *count = 0;
    do {
      if (!coord()) return false;
      ++*count;
    } while (op(','));
    if (!op(')')) return fail("')' expected");
    return true;
  }
  // Unlike the line and polygon bodies, this one expects the opening bracket to be consumed
  // already. A point has no count in WKB.
  bool point_body() {
    head(1);
    if (!coord()) return false;
    return op(')') || fail("')' expected");
  }
  bool line_body() {
    head(2);
    size_t at = count_slot();
    uint32_t n = 0;
    if (!coord_list(&n)) return false;
    set_count(at, n);
    return true;
  }
  bool polygon_body() {
    head(3);
    size_t at = count_slot();
    if (!op('(')) return fail("'(' expected");
    uint32_t rings = 0;
    do {
      size_t ring_at = count_slot();
      uint32_t n = 0;
      if (!coord_list(&n)) return false;
      set_count(ring_at, n);
      rings++;
    } while (op(','));
    if (!op(')')) return fail("')' expected");
    set_count(at, rings);
    return true;
  }
};

bool TextReader::geometry(int depth) {
  if (depth > kMaxDepth) return fail("nesting too deep");
  std::string w = word();
  const Type *t = nullptr;
  for (const Type &k : kTypes)
    if (w == k.word) t = &k;
  if (!t) return fail("unknown geometry type");
  if (peek_word("ZM")) {
    word();
    z_ = m_ = true;
  } else if (peek_word("Z")) {
    word();
    z_ = true, m_ = false;
  } else if (peek_word("M")) {
    word();
    z_ = false, m_ = true;
  }
  // An empty point has no count to set to zero, so it is written with NaN in each ordinate, which
  // the WKB reader turns back into EMPTY. The other types get a count of 0.
  if (peek_word("EMPTY")) {
    word();
    head(t->code);
    if (t->code == 1) {
      for (int i = 0; i < 2 + int(z_) + int(m_); i++) f64(std::nan(""));
    } else {
      u32(0);
    }
    return true;
  }
  if (!op('(')) return fail("'(' or EMPTY expected");
  switch (t->code) {
    case 1:
      return point_body();
    case 2:
      // The bracket was consumed to tell a body from EMPTY, but coord_list() expects it. op()
      // stops just past the bracket, so one step back lands on it.
      --p_;
      return line_body();
    case 3:
      --p_;
      return polygon_body();
    default:
      break;
  }
  head(t->code);
  size_t at = count_slot();
  uint32_t n = 0;
  do {
    bool ok;
    if (t->code == 4) {
      // (x y, x y) or ((x y), (x y))
      bool paren = op('(');
      // Members of a multi have no type word in the text, yet each needs its own WKB header. Here
      // it is written directly; line_body() and polygon_body() write theirs.
      head(1);
      ok = coord() && (!paren || op(')') || fail("')' expected"));
    } else if (t->code == 5) {
      ok = line_body();
    } else if (t->code == 6) {
      ok = polygon_body();
    } else {
      ok = geometry(depth + 1);
    }
    if (!ok) return false;
    n++;
  } while (op(','));
  if (!op(')')) return fail("')' expected");
  set_count(at, n);
  return true;
}

// ---- WKB to text ---------------------------------------------------------

class BinaryReader {
 public:
  BinaryReader(const unsigned char *p, size_t n) : p_(p), end_(p + n) {}
  // Appends the text of one geometry and leaves p_ just past it, so members are read by recursion.
  // Each call sets big_ from its own order byte, as members may differ in byte order.
  bool geometry(std::string *out, bool tagged, int depth);
  bool at_end() const { return p_ == end_; }
  std::string why;

 private:
  const unsigned char *p_, *end_;
  bool big_ = false;

  bool fail(const char *what) {
    if (why.empty()) why = what;
    return false;
  }
  bool u32(uint32_t *v) {
    if (end_ - p_ < 4) return fail("the WKB is truncated");
    *v = 0;
    for (int i = 0; i < 4; i++) *v |= uint32_t(p_[big_ ? 3 - i : i]) << (8 * i);
    p_ += 4;
    return true;
  }
  bool f64(double *d) {
    if (end_ - p_ < 8) return fail("the WKB is truncated");
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= uint64_t(p_[big_ ? 7 - i : i]) << (8 * i);
    p_ += 8;
    memcpy(d, &v, 8);
    return true;
  }
  static void num(std::string *out, double d) {
    if (std::isnan(d)) {
      *out += "NaN";
      return;
    }
    // Without a precision, to_chars gives the shortest form that reads back as the same double.
    // That is at most 24 characters, so the buffer suffices and r.ec needs no test.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out->append(buf, r.ptr);
  }
  bool coords(std::string *out, int dims) {
    for (int i = 0; i < dims; i++) {
      double d;
      if (!f64(&d)) return false;
      if (i) *out += ' ';
      num(out, d);
    }
    return true;
  }
  bool list(std::string *out, int dims) {
    uint32_t n;
    if (!u32(&n)) return false;
    // Refuses a count the remaining bytes cannot hold before any looping. The product is taken in
    // 64 bits: a 32-bit count times 4 * 8 cannot overflow it.
    if (uint64_t(n) * uint64_t(dims) * 8 > uint64_t(end_ - p_)) return fail("a count is too large");
    if (n == 0) {
      *out += "EMPTY";
      return true;
    }
    *out += '(';
    for (uint32_t i = 0; i < n; i++) {
      if (i) *out += ", ";
      if (!coords(out, dims)) return false;
    }
    *out += ')';
    return true;
  }
};

bool BinaryReader::geometry(std::string *out, bool tagged, int depth) {
  if (depth > kMaxDepth) return fail("nesting too deep");
  if (p_ == end_) return fail("the WKB is truncated");
  if (*p_ > 1) return fail("unknown byte order");
  big_ = *p_++ == 0;
  uint32_t code;
  if (!u32(&code)) return false;
  // Extended codes flag Z, M and an srid in the high bits. The srid is read only to step over it.
  bool z = (code & 0x80000000u) != 0, m = (code & 0x40000000u) != 0;
  if (code & 0x20000000u) {
    uint32_t srid;
    if (!u32(&srid)) return false;
  }
  code &= 0x0fffffffu;
  // ISO codes carry the dimensions in the thousands: 1 is Z, 2 is M, 3 is both. So 2002 gives m
  // and base 2, a line of three ordinates per point.
  z = z || (code / 1000) % 2 == 1 || code / 1000 == 3;
  m = m || code / 1000 >= 2;
  uint32_t base = code % 1000;
  if (base < 1 || base > 7 || code / 1000 > 3) return fail("a WKB type the codec does not know");
  int dims = 2 + int(z) + int(m);
  if (tagged) {
    *out += kTypes[base - 1].word;
    *out += z && m ? " ZM " : z ? " Z " : m ? " M " : " ";
  }
  switch (base) {
    case 1: {
      std::string c;
      // Peeks at the first ordinate and rewinds. A NaN there means an empty point, but its
      // ordinates are still consumed so that the next member starts in the right place.
      const unsigned char *at = p_;
      double first;
      if (!f64(&first)) return false;
      p_ = at;
      if (!coords(&c, dims)) return false;
      *out += std::isnan(first) ? std::string("EMPTY") : "(" + c + ")";
      return true;
    }
    case 2:
      return list(out, dims);
    case 3: {
      uint32_t n;
      if (!u32(&n)) return false;
      // Each ring takes at least the 4 bytes of its own count, which bounds n.
      if (uint64_t(n) * 4 > uint64_t(end_ - p_)) return fail("a count is too large");
      if (n == 0) {
        *out += "EMPTY";
        return true;
      }
      *out += '(';
      for (uint32_t i = 0; i < n; i++) {
        if (i) *out += ", ";
        if (!list(out, dims)) return false;
      }
      *out += ')';
      return true;
    }
    default: {
      uint32_t n;
      if (!u32(&n)) return false;
      // Each member takes at least 5 bytes, the order byte and the type code.
      if (uint64_t(n) * 5 > uint64_t(end_ - p_)) return fail("a count is too large");
      if (n == 0) {
        *out += "EMPTY";
        return true;
      }
      *out += '(';
      for (uint32_t i = 0; i < n; i++) {
        if (i) *out += ", ";
        // Members of a multi are written untagged, a collection's tagged.
        if (!geometry(out, base == 7, depth + 1)) return false;
      }
      *out += ')';
      return true;
    }
  }
}

// The number count of the first coordinate of a text (type words hold no
// digits, so the first number begins it); 2 for a text without one.
int S_first_dims(const char *p) {
  while (*p && !isdigit(static_cast<unsigned char>(*p)) && !strchr("+-.", *p)) ++p;
  // Counts blank-separated items up to the first comma or closing bracket: "LINESTRING (1 2 3, 4 5
  // 6)" gives 3, hence Z. A text such as "POINT EMPTY" leaves n at 0 and yields 2.
  int n = 0;
  while (*p && *p != ',' && *p != ')') {
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p || *p == ',' || *p == ')') break;
    n++;
    while (*p && !isspace(static_cast<unsigned char>(*p)) && *p != ',' && *p != ')') ++p;
  }
  return n < 2 ? 2 : n;
}

}  // namespace

bool wkt_to_wkb(const char *wkt, std::vector<unsigned char> *wkb, std::string *why) {
  // The reader only appends, so old content would end up in front of the result. After a failure
  // *wkb may hold a partial geometry; use it only on true.
  wkb->clear();
  TextReader r(wkt, S_first_dims(wkt), wkb);
  bool ok = r.geometry(0);
  if (ok && !r.at_end()) {
    *why = "text after the geometry";
    return false;
  }
  if (!ok) *why = r.why;
  return ok;
}

bool wkb_to_wkt(const unsigned char *wkb, size_t size, std::string *wkt, std::string *why) {
  BinaryReader r(wkb, size);
  wkt->clear();
  bool ok = r.geometry(wkt, true, 0);
  // The geometry must use up the input exactly; leftover bytes make the call fail although *wkt
  // already holds text.
  if (ok && !r.at_end()) {
    r.why = "bytes after the geometry";
    ok = false;
  }
  if (!ok) *why = r.why;
  return ok;
}

}  // namespace stk
