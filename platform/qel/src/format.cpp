/* format.cpp -- the UTF-16 printf engine (directives in qel_printf.h).
 *
 * vformat walks the 8-bit format: literal UTF-8 runs are widened; each
 * directive is parsed into a Spec, its argument fetched (all va_arg calls
 * stay in vformat), and one emitter appends it. Numbers go through the C
 * library's snprintf on a stack buffer, so their rendering is printf's own.
 */
#include "format_internal.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Length modifiers a directive can carry. S_parse_spec sets one; vformat uses it to pick the
// va_arg type, so a modifier that disagrees with the argument passed reads the wrong bytes from
// the list.
enum class Len { none, hh, h, l, ll, j, z, t, L };

// One parsed directive. S_parse_spec fills it, vformat then replaces starred width and precision
// with their arguments, and the emitters read the result.
struct Spec {
  // Room for the five distinct flags and the terminator. Repeated flags are dropped on parsing, so
  // "%---5d" stores a single '-' and the array stays a valid C string.
  char flags[6] = {}; /* the flag characters as written, for snprintf */
  bool left = false;  /* '-' */
  bool width_star = false;
  bool prec_star = false;
  int width = 0;
  int prec = -1; /* -1: none */
  Len len = Len::none;
  char conv = 0;
};

// Reads a run of decimal digits, possibly empty, and stores 0 when there is none. Once n reaches
// six digits further ones are consumed but ignored: "1234567" yields 123456, so the int conversion
// cannot overflow.
const char *S_parse_number(const char *p, int *v) {
  long n = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    n = n < 100000 ? n * 10 + (*p - '0') : n; /* caps absurd widths */
  *v = int(n);
  return p;
}

/* Parse the directive after '%'; returns the position after it. */
const char *S_parse_spec(const char *p, Spec &sp) {
  size_t nf = 0;
  // strchr also matches the terminating NUL of its set, hence the extra test of *p; without it a
  // format ending here would be read past its end.
  for (; std::strchr("-+ #0", *p) && *p; p++) {
    if (nf < sizeof sp.flags - 1 && !std::strchr(sp.flags, *p)) sp.flags[nf++] = *p;
    sp.left |= *p == '-';
  }
  if (*p == '*')
    sp.width_star = true, p++;
  else
    p = S_parse_number(p, &sp.width);
  // A dot with no digits after it gives precision 0, which differs from the -1 of a directive
  // without a dot.
  if (*p == '.') {
    p++;
    if (*p == '*')
      sp.prec_star = true, p++;
    else
      p = S_parse_number(p, &sp.prec);
  }
  switch (*p) {
    case 'h':
      sp.len = p[1] == 'h' ? (p++, Len::hh) : Len::h;
      p++;
      break;
    case 'l':
      sp.len = p[1] == 'l' ? (p++, Len::ll) : Len::l;
      p++;
      break;
    case 'q':
      sp.len = Len::ll;
      p++;
      break;
    case 'j':
      sp.len = Len::j;
      p++;
      break;
    case 'z':
      sp.len = Len::z;
      p++;
      break;
    case 't':
      sp.len = Len::t;
      p++;
      break;
    case 'L':
      sp.len = Len::L;
      p++;
      break;
    default:
      break;
  }
  // At the end of the format conv becomes 0 and the position stays on the NUL, so vformat copies
  // the incomplete directive as text and its loop ends.
  sp.conv = *p;
  return *p ? p + 1 : p;
}

// Code points above U+FFFF take two units: U+1F600 is appended as D83D DE00.
void S_append_cp(std::u16string &out, UChar32 c) {
  if (c > 0xFFFF) {
    out += char16_t(U16_LEAD(c));
    out += char16_t(U16_TRAIL(c));
  } else {
    out += char16_t(c);
  }
}

/* Append UTF-8 bytes [0, n); malformed bytes become U+FFFD. */
void S_append_utf8(std::u16string &out, const char *s, size_t n) {
  const auto *u = reinterpret_cast<const uint8_t *>(s);
  for (size_t i = 0; i < n;) {
    if (u[i] < 0x80) {
      out += char16_t(u[i++]);
      continue;
    }
    // U8_NEXT works on a signed index and moves it past the sequence it consumed, also when that
    // is malformed and c comes back negative, so the loop makes progress on bad bytes.
    int32_t j = int32_t(i);
    UChar32 c;
    U8_NEXT(u, j, int32_t(n), c);
    S_append_cp(out, c < 0 ? 0xFFFD : c);
    i = size_t(j);
  }
}

/* Append body (already rendered, `units` long) with the spec's padding. */
template <typename Body>
void S_padded(std::u16string &out, const Spec &sp, size_t units, Body body) {
  // Comparing before subtracting keeps the unsigned difference from wrapping when the body is
  // already wider than the field. Padding is blanks here; the '0' flag has no effect on text.
  const size_t pad = sp.width > 0 && size_t(sp.width) > units ? sp.width - units : 0;
  if (!sp.left) out.append(pad, u' ');
  body();
  if (sp.left) out.append(pad, u' ');
}

void S_emit_wtext(std::u16string &out, const Spec &sp, const char16_t *s) {
  if (s == nullptr) s = u"(null)";
  size_t n = 0;
  // With a precision the scan stops after that many units, otherwise at the terminator.
  const size_t max = sp.prec >= 0 ? size_t(sp.prec) : SIZE_MAX;
  while (n < max && s[n]) n++;
  // When the precision would split a surrogate pair the lead is dropped too: precision 1 on a text
  // that starts with a pair emits no units.
  if (n > 0 && n == max && U16_IS_LEAD(s[n - 1]) && U16_IS_TRAIL(s[n]))
    n--; /* keep a cut pair whole */
  S_padded(out, sp, n, [&] { out.append(s, n); });
}

void S_emit_atext(std::u16string &out, const Spec &sp, const char *s) {
  if (s == nullptr) s = "(null)";
  // Precision counts UTF-8 bytes, unlike S_emit_wtext, where it counts UTF-16 units. With "é" (C3
  // A9) and precision 1 the cut falls on A9, a continuation byte, and moves back to 0.
  size_t n = sp.prec >= 0 ? strnlen(s, size_t(sp.prec)) : std::strlen(s);
  if (sp.prec >= 0 && s[n] != 0) {
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) n--; /* cut back to a character start */
  }
  const size_t before = out.size();
  S_append_utf8(out, s, n);
  const size_t units = out.size() - before;
  const size_t pad = sp.width > 0 && size_t(sp.width) > units ? sp.width - units : 0;
  if (pad) /* the width counts units, known only after widening */
    out.insert(sp.left ? out.size() : before, pad, u' ');
}

void S_emit_char(std::u16string &out, const Spec &sp, UChar32 c) {
  // Values outside the Unicode range are replaced before U16_LENGTH measures them, so padding and
  // output agree on the character.
  if (c < 0 || c > 0x10FFFF) c = 0xFFFD;
  S_padded(out, sp, size_t(U16_LENGTH(c)), [&] { S_append_cp(out, c); });
}

/* Build "%<flags><width>.<prec><mod><conv>" for snprintf. */
void S_c_format(char *f, size_t cap, const Spec &sp, const char *mod) {
  // An absent width is still written, as 0. snprintf takes that as a '0' flag without a width,
  // which adds no padding to a number.
  if (sp.prec >= 0)
    std::snprintf(f, cap, "%%%s%d.%d%s%c", sp.flags, sp.width, sp.prec, mod, sp.conv);
  else
    std::snprintf(f, cap, "%%%s%d%s%c", sp.flags, sp.width, mod, sp.conv);
}

// T must be the type that mod and the conversion name together, since v goes through snprintf's
// variable arguments, where nothing converts it.
template <typename T>
void S_emit_number(std::u16string &out, const Spec &sp, const char *mod, T v) {
  // The longest result fits: '%', five flags, two ten-digit numbers, the dot, "ll", the conversion
  // and the NUL make 31 bytes.
  char f[40];
  S_c_format(f, sizeof f, sp, mod);
  char buf[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::snprintf(buf, sizeof buf, f, v);
  if (n < 0) return;
  // n leaves out the terminator, so 127 characters still fit in buf while 128 would be truncated.
  // Longer output, such as "%f" of 1e300, is rendered a second time into a string of the exact
  // size.
  if (size_t(n) < sizeof buf) {
    out.append(buf, buf + n);
    return;
  }
  std::string big(size_t(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), f, v);
#pragma GCC diagnostic pop
  out.append(big.data(), big.data() + n);
}

}  // namespace

namespace qel {

/* A dispatch over the conversion character, kept in one function because
 * every va_arg must run in the function that owns the va_list copy. */
void vformat(std::u16string &out, const char *fmt, va_list ap_in) {
  // Arguments are taken from a copy, so the caller's ap_in keeps its position.
  va_list ap;
  va_copy(ap, ap_in);
  for (const char *p = fmt; *p;) {
    const char *lit = p;
    while (*p && *p != '%') p++;
    S_append_utf8(out, lit, size_t(p - lit));
    if (!*p) break;
    const char *start = p;
    Spec sp;
    p = S_parse_spec(p + 1, sp);
    // Starred values are fetched in printf's order, width, then precision, then the value itself;
    // another order would shift the arguments that follow.
    if (sp.width_star) {
      sp.width = va_arg(ap, int);
      // A negative width means left alignment with its absolute value, so -8 acts as '-' with
      // width 8. INT32_MIN has no positive counterpart in int and becomes 0.
      if (sp.width < 0) {
        sp.left = true, sp.width = sp.width == INT32_MIN ? 0 : -sp.width;
        // S_c_format writes sp.flags and not sp.left, so numbers need the '-' in the flags as
        // well.
        if (!std::strchr(sp.flags, '-'))
          std::strncat(sp.flags, "-", sizeof sp.flags - std::strlen(sp.flags) - 1);
      }
    }
    if (sp.prec_star) {
      sp.prec = va_arg(ap, int);
      sp.prec = sp.prec < 0 ? -1 : sp.prec;
    }
    switch (sp.conv) {
      case 'd':
      case 'i': {
        long long v;
        switch (sp.len) {
          case Len::l:
            v = va_arg(ap, long);
            break;
          case Len::ll:
            v = va_arg(ap, long long);
            break;
          case Len::j:
            v = va_arg(ap, intmax_t);
            break;
          case Len::z:
            v = va_arg(ap, ptrdiff_t);
            break;
          case Len::t:
            v = va_arg(ap, ptrdiff_t);
            break;
          // Small types arrive promoted to int, and the cast brings back the narrow value: 300
          // under "%hhd" prints 44.
          case Len::hh:
            v = static_cast<signed char>(va_arg(ap, int));
            break;
          case Len::h:
            v = static_cast<short>(va_arg(ap, int));
            break;
          default:
            v = va_arg(ap, int);
            break;
        }
        // v is a long long whatever the directive said, so the modifier handed to snprintf is "ll"
        // and not the one written.
        S_emit_number(out, sp, "ll", v);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v;
        switch (sp.len) {
          case Len::l:
            v = va_arg(ap, unsigned long);
            break;
          case Len::ll:
            v = va_arg(ap, unsigned long long);
            break;
          case Len::j:
            v = va_arg(ap, uintmax_t);
            break;
          case Len::z:
            v = va_arg(ap, size_t);
            break;
          case Len::t:
            v = static_cast<unsigned long long>(va_arg(ap, ptrdiff_t));
            break;
          // As in the signed case the promoted argument is narrowed first, so -1 under "%hhx"
          // prints ff rather than a full-width value.
          case Len::hh:
            v = static_cast<unsigned char>(va_arg(ap, unsigned));
            break;
          case Len::h:
            v = static_cast<unsigned short>(va_arg(ap, unsigned));
            break;
          default:
            v = va_arg(ap, unsigned);
            break;
        }
        S_emit_number(out, sp, "ll", v);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (sp.len == Len::L)
          S_emit_number(out, sp, "L", va_arg(ap, long double));
        else
          S_emit_number(out, sp, "", va_arg(ap, double));
        break;
      case 'p':
        S_emit_number(out, sp, "", va_arg(ap, void *));
        break;
      case 'c':
        S_emit_char(out, sp, UChar32(va_arg(ap, int)));
        break;
      case 's':
        // Only "%ls" takes UTF-16 here; other lengths of 's' take UTF-8, while 'S' and 'U' take
        // UTF-16 without a modifier.
        if (sp.len == Len::l)
          S_emit_wtext(out, sp, va_arg(ap, const char16_t *));
        else
          S_emit_atext(out, sp, va_arg(ap, const char *));
        break;
      case 'U':
      case 'S':
        S_emit_wtext(out, sp, va_arg(ap, const char16_t *));
        break;
      // The pointer is still consumed, so later directives find their own arguments.
      case 'n':
        (void)va_arg(ap, void *); /* never store through it */
        break;
      case '%':
        out += u'%';
        break;
      // Starred width or precision arguments have been consumed by now, but no value is. A lone
      // '%' at the end of the format also lands here and is copied.
      default: /* unknown directive: copy it as written */
        S_append_utf8(out, start, size_t(p - start));
        break;
    }
  }
  va_end(ap);
}

// Appends to out. The length rules, not a terminator, so NUL units inside the text are converted
// like others.
void to_utf8(std::string &out, const char16_t *s, size_t n) {
  for (size_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(s, i, n, c);
    if (U_IS_SURROGATE(c)) c = '?';
    char buf[4];
    int32_t k = 0;
    U8_APPEND_UNSAFE(buf, k, c);
    out.append(buf, size_t(k));
  }
}

}  // namespace qel
