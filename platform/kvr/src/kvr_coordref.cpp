/* kvr_coordref.cpp -- coordinate references: life cycle, copy, equality,
 * precision, coordinate systems and axis values.
 * Not here: value and envelope conversions (kvr_units.cpp). */
#include "kvr_coordref.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kvr_internal.h"

namespace {

// Marks a record set up by KvrCoordRefCreate; S_created tests it.
constexpr uint32_t kCoordRefMagic = 0x4b565243u;  // "KVRC"

// Has to run whenever an axis gets new units, or the rounding values would belong to the old ones.
// The half unit is computed from the rounded value, so the order of the two lines matters.
void S_derive(double units, double *round, double *halfsu) {
  *round = KvrsCalcCRound(units);
  *halfsu = KvrsCalcHalfSU(*round);
}

// Leaves the coordinate systems, the description and the magic alone. KvrCoordRefCreate relies on
// calloc for those, and KvrsCoordRefReset clears the first three itself.
void S_set_defaults(KvrCoordRef c) {
  c->falsex = c->falsey = c->falsez = c->falsem = 0.0;
  c->xyunits = c->zunits = c->munits = 1.0;
  S_derive(1.0, &c->xyround, &c->xyhalfsu);
  S_derive(1.0, &c->zround, &c->zhalfsu);
  S_derive(1.0, &c->mround, &c->mhalfsu);
  c->srid = 0;
  c->object_flags = 0;
  c->flags = 0;
  c->xycluster_tol = c->zcluster_tol = c->mcluster_tol = 0.0;
  c->precision = KVR_PRECISION_HIGH;
}

// Conversions divide by the units, so zero, negative, infinite and NaN values are all refused.
bool S_valid_units(double units) { return std::isfinite(units) && units > 0.0; }

bool S_created(KvrCoordRef c) { return c != nullptr && c->magic == kCoordRefMagic; }

/* Copy text into the reference's description, replacing the buffer by a
 * larger one when the text does not fit the usual size. */
int S_store_description(KvrCoordRef c, const char *text) {
  size_t n = std::strlen(text);
  // A buffer is never smaller than KVR_DESCRIPTION_SIZE, which KvrCoordRefDuplicate counts on when
  // it copies up to that size. The new one is allocated before the old is freed, so running out of
  // memory leaves the old text in place.
  if (c->description == nullptr || n + 1 > KVR_DESCRIPTION_SIZE) {
    size_t size = n + 1 > KVR_DESCRIPTION_SIZE ? n + 1 : KVR_DESCRIPTION_SIZE;
    char *buf = static_cast<char *>(std::calloc(size, 1));
    if (buf == nullptr) return KVR_OUT_OF_MEMORY;
    std::free(c->description);
    c->description = buf;
  }
  std::memcpy(c->description, text, n + 1);
  return KVR_SUCCESS;
}

bool S_equal_axis(double fa, double ua, double fb, double ub) { return fa == fb && ua == ub; }

// A missing or empty text matches anything; only two real texts can differ.
bool S_same_text(const char *a, const char *b) {
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return true;
  return std::strcmp(a, b) == 0;
}

}  // namespace

// The caller owns the result and releases it with KvrCoordRefFree. *out is not written on failure.
extern "C" int KvrCoordRefCreate(KvrCoordRef *out) {
  if (out == nullptr) return KVR_NULL_POINTER;
  auto *c = static_cast<KvrCoordRef>(std::calloc(1, sizeof(KvrCoordRefRecord)));
  if (c == nullptr) return KVR_OUT_OF_MEMORY;
  S_set_defaults(c);
  c->magic = kCoordRefMagic;
  *out = c;
  return KVR_SUCCESS;
}

// Releases the three things the record owns: both coordinate systems and the description.
extern "C" void KvrCoordRefFree(KvrCoordRef cref) {
  if (cref == nullptr) return;
  kro_coordsys_del(cref->coordsys);
  kro_coordsys_del(cref->vertcs);
  std::free(cref->description);
  cref->magic = 0;
  std::free(cref);
}

extern "C" int KvrCoordRefDuplicate(KvrCoordRef src, KvrCoordRef dst) {
  if (src == nullptr || dst == nullptr) return KVR_NULL_POINTER;
  if (!S_created(dst)) return KVR_INVALID_COORDREF;
  // Copying onto itself has to stop here, as memcpy and strncpy below need separate source and
  // target.
  if (src == dst) return KVR_SUCCESS;
  // Both clones are made before dst is changed, so a failed allocation leaves dst as it was.
  kro_coordsys cs = src->coordsys ? kro_coordsys_clone(src->coordsys) : nullptr;
  kro_coordsys vcs = src->vertcs ? kro_coordsys_clone(src->vertcs) : nullptr;
  if ((src->coordsys && !cs) || (src->vertcs && !vcs)) {
    kro_coordsys_del(cs);
    kro_coordsys_del(vcs);
    return KVR_OUT_OF_MEMORY;
  }
  char *keep_text = dst->description;
  kro_coordsys_del(dst->coordsys);
  kro_coordsys_del(dst->vertcs);
  // Copies only the fields laid out before magic, which keeps dst's own mark. The pointers that
  // come along belong to src and must be replaced by dst's own below, or both records would free
  // the same objects.
  std::memcpy(dst, src, offsetof(KvrCoordRefRecord, magic));
  dst->precision = src->precision == KVR_PRECISION_BASIC ? KVR_PRECISION_BASIC : KVR_PRECISION_HIGH;
  dst->coordsys = cs;
  dst->vertcs = vcs;
  dst->description = keep_text;
  if (keep_text != nullptr) {
    const char *text = src->description ? src->description : "";
    std::strncpy(keep_text, text, KVR_DESCRIPTION_SIZE - 1);
    // strncpy adds no terminator when the text fills the whole length, so a longer text is cut to
    // KVR_DESCRIPTION_SIZE - 1 characters and closed here.
    keep_text[KVR_DESCRIPTION_SIZE - 1] = '\0';
  }
  return KVR_SUCCESS;
}

// Brings an existing reference back to the defaults without giving up the record or its
// description buffer, which is only emptied. The pointers are set to null so that a later free
// does not delete the systems twice.
extern "C" int KvrsCoordRefReset(KvrCoordRef cref) {
  if (cref == nullptr) return KVR_NULL_POINTER;
  kro_coordsys_del(cref->coordsys);
  kro_coordsys_del(cref->vertcs);
  cref->coordsys = nullptr;
  cref->vertcs = nullptr;
  if (cref->description != nullptr) cref->description[0] = '\0';
  S_set_defaults(cref);
  return KVR_SUCCESS;
}

// Looks at the x and y units alone; kvr_coordref_usable asks for those of z and m as well.
extern "C" int KvrsCoordRefIsActive(KvrCoordRef cref) {
  return (S_created(cref) && S_valid_units(cref->xyunits)) ? 1 : 0;
}

// The cheap number tests come first and the projection library last. Numbers are compared exactly,
// without a tolerance. The vertical system, the srid and the cluster tolerances take no part.
extern "C" int KvrCoordRefIsEqual(KvrCoordRef a, KvrCoordRef b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a == b) return 1;
  // falsey is compared separately because x and y share one units value.
  if (!S_equal_axis(a->falsex, a->xyunits, b->falsex, b->xyunits) || a->falsey != b->falsey ||
      !S_equal_axis(a->falsez, a->zunits, b->falsez, b->zunits) ||
      !S_equal_axis(a->falsem, a->munits, b->falsem, b->munits))
    return 0;
  if (kvr_coordref_precision(a) != kvr_coordref_precision(b)) return 0;
  // A reference with a coordinate system never equals one without. The descriptions alone decide
  // only when neither has one.
  if (a->coordsys != nullptr || b->coordsys != nullptr) {
    if (a->coordsys == nullptr || b->coordsys == nullptr) return 0;
    // Equal texts settle it without asking the projection library, which
    // is slow and callers ask once per fetched row.
    if (a->description && b->description && a->description[0] != '\0' &&
        std::strcmp(a->description, b->description) == 0)
      return 1;
    return kro_coordsys_eq(a->coordsys, b->coordsys);
  }
  return S_same_text(a->description, b->description) ? 1 : 0;
}

extern "C" int KvrCoordRefSetPrecision(KvrCoordRef cref, int precision) {
  if (cref == nullptr) return KVR_NULL_POINTER;
  if (precision != KVR_PRECISION_BASIC && precision != KVR_PRECISION_HIGH)
    return KVR_INVALID_ARGUMENT;
  cref->precision = precision;
  return KVR_SUCCESS;
}

// Reports through kvr_coordref_precision, so the answer is one of the two known values whatever
// the field holds.
extern "C" int KvrCoordRefGetPrecision(KvrCoordRef cref, int *precision) {
  if (cref == nullptr || precision == nullptr) return KVR_NULL_POINTER;
  *precision = kvr_coordref_precision(cref);
  return KVR_SUCCESS;
}

extern "C" int KvrCoordRefSetCoordSys(KvrCoordRef cref, kro_coordsys cs) {
  if (cref == nullptr) return KVR_NULL_POINTER;
  kro_coordsys copy = nullptr;
  // The reference keeps a clone and the caller keeps cs. Cloning before the delete preserves the
  // old system on failure and also allows cs to be the reference's own. A null cs removes the
  // system.
  if (cs != nullptr && (copy = kro_coordsys_clone(cs)) == nullptr) return KVR_OUT_OF_MEMORY;
  kro_coordsys_del(cref->coordsys);
  cref->coordsys = copy;
  return KVR_SUCCESS;
}

extern "C" int KvrCoordRefSetByDescription(KvrCoordRef cref, const char *description) {
  if (cref == nullptr || description == nullptr) return KVR_NULL_POINTER;
  kro_coordsys cs = kro_coordsys_from_string(description);
  // A text that does not parse is accepted only when it is blank or says UNKNOWN; the reference
  // then ends up without a coordinate system.
  if (cs == nullptr && !kvr_text_is_unknown(description)) return KVR_INVALID_COORDSYS;
  // The one step that can still fail comes before the old system is deleted, so text and system
  // change together or not at all.
  int rc = S_store_description(cref, description);
  if (rc != KVR_SUCCESS) {
    kro_coordsys_del(cs);
    return rc;
  }
  kro_coordsys_del(cref->coordsys);
  cref->coordsys = cs;
  return KVR_SUCCESS;
}

extern "C" int KvrCoordRefSetVertCs(KvrCoordRef cref, const char *description) {
  if (cref == nullptr) return KVR_NULL_POINTER;
  kro_coordsys cs = nullptr;
  // A null or empty text removes the vertical system. A text that does not parse leaves the
  // present one in place.
  if (description != nullptr && description[0] != '\0') {
    cs = kro_coordsys_from_string(description);
    if (cs == nullptr) return KVR_INVALID_COORDSYS;
  }
  kro_coordsys_del(cref->vertcs);
  cref->vertcs = cs;
  return KVR_SUCCESS;
}

// All three values are tested before any is stored, so a refused call changes nothing.
// KvrCoordRefSetZ and KvrCoordRefSetM keep the same rule.
extern "C" int KvrCoordRefSetXY(KvrCoordRef cref, double falsex, double falsey, double xyunits) {
  if (cref == nullptr) return KVR_NULL_POINTER;
  if (!S_valid_units(xyunits) || !std::isfinite(falsex) || !std::isfinite(falsey))
    return KVR_INVALID_ARGUMENT;
  cref->falsex = falsex;
  cref->falsey = falsey;
  cref->xyunits = xyunits;
  S_derive(xyunits, &cref->xyround, &cref->xyhalfsu);
  return KVR_SUCCESS;
}

extern "C" int KvrCoordRefGetXY(KvrCoordRef cref, double *falsex, double *falsey, double *xyunits) {
  if (cref == nullptr || falsex == nullptr || falsey == nullptr || xyunits == nullptr)
    return KVR_NULL_POINTER;
  *falsex = cref->falsex;
  *falsey = cref->falsey;
  *xyunits = cref->xyunits;
  return KVR_SUCCESS;
}

extern "C" int KvrCoordRefSetZ(KvrCoordRef cref, double falsez, double zunits) {
  if (cref == nullptr) return KVR_NULL_POINTER;
  if (!S_valid_units(zunits) || !std::isfinite(falsez)) return KVR_INVALID_ARGUMENT;
  cref->falsez = falsez;
  cref->zunits = zunits;
  // Keeps the derived z values in step with the new units.
  S_derive(zunits, &cref->zround, &cref->zhalfsu);
  return KVR_SUCCESS;
}

extern "C" int KvrCoordRefGetZ(KvrCoordRef cref, double *falsez, double *zunits) {
  if (cref == nullptr || falsez == nullptr || zunits == nullptr) return KVR_NULL_POINTER;
  *falsez = cref->falsez;
  *zunits = cref->zunits;
  return KVR_SUCCESS;
}

extern "C" int KvrCoordRefSetM(KvrCoordRef cref, double falsem, double munits) {
  if (cref == nullptr) return KVR_NULL_POINTER;
  if (!S_valid_units(munits) || !std::isfinite(falsem)) return KVR_INVALID_ARGUMENT;
  cref->falsem = falsem;
  cref->munits = munits;
  S_derive(munits, &cref->mround, &cref->mhalfsu);
  return KVR_SUCCESS;
}

extern "C" int KvrCoordRefGetM(KvrCoordRef cref, double *falsem, double *munits) {
  if (cref == nullptr || falsem == nullptr || munits == nullptr) return KVR_NULL_POINTER;
  *falsem = cref->falsem;
  *munits = cref->munits;
  return KVR_SUCCESS;
}

extern "C" int KvrCoordRefGetXYEnvelope(KvrCoordRef cref, KvrShapeEnvelope *env) {
  if (cref == nullptr || env == nullptr) return KVR_NULL_POINTER;
  if (!S_valid_units(cref->xyunits)) return KVR_INVALID_COORDREF;
  // The limit in system units, which depends on the precision, becomes a plane distance when
  // divided by the units and reaches equally far on both sides of the false origin. With falsex
  // 100 and xyunits 2, x runs from 100 - lim / 2 to 100 + lim / 2.
  double lim = static_cast<double>(kvr_max_system(cref));
  env->minx = cref->falsex - lim / cref->xyunits;
  env->miny = cref->falsey - lim / cref->xyunits;
  env->maxx = cref->falsex + lim / cref->xyunits;
  env->maxy = cref->falsey + lim / cref->xyunits;
  return KVR_SUCCESS;
}

/* ---- library-internal helpers ---------------------------------------- */

int kvr_coordref_precision(KvrCoordRef c) {
  // A null reference and any stored value other than KVR_PRECISION_BASIC count as high precision.
  return (c != nullptr && c->precision == KVR_PRECISION_BASIC) ? KVR_PRECISION_BASIC
                                                               : KVR_PRECISION_HIGH;
}

int64_t kvr_max_system(KvrCoordRef c) {
  return kvr_coordref_precision(c) == KVR_PRECISION_BASIC ? KVR_BASIC_MAX_SYSTEM
                                                          : KVR_HIGH_MAX_SYSTEM;
}

// The test to make before converting values: all three units must be valid divisors, whichever
// dimensions the shape has.
bool kvr_coordref_usable(KvrCoordRef c) {
  return c != nullptr && S_valid_units(c->xyunits) && S_valid_units(c->zunits) &&
         S_valid_units(c->munits);
}

// True for a text of blanks only and for the word UNKNOWN in any mix of case with blanks around
// it: " unknown " passes, "UNKNOWN1" does not. The text must not be null.
bool kvr_text_is_unknown(const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') text++;
  if (*text == '\0') return true;
  const char *u = "UNKNOWN";
  size_t i = 0;
  // Clearing bit 0x20 turns a lower-case ASCII letter into its capital, so 'u' (0x75) becomes 'U'
  // (0x55). A shorter text stops at its terminator, which matches no letter, so nothing past its
  // end is read.
  for (; u[i] != '\0'; i++)
    if ((text[i] & ~0x20) != u[i]) return false;
  for (text += i; *text != '\0'; text++)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  return true;
}
