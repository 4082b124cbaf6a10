/* kro_coordsys.cpp -- coordinate systems of the projection library over
 * PROJ: creation from codes and text, text out, codes, equality, names,
 * linear units, geodesic areas and transformations between systems.
 *
 * Invariants:
 *   1. every PROJ call runs under the one library mutex on the one PROJ
 *      context (PROJ objects are tied to their context, and the handles are
 *      used from any thread);
 *   2. a kro_coordsys always holds a CRS (never another PROJ object kind).
 * Not here: NaN and byte-order helpers (kro_numeric.cpp).
 */
#include "kro.h"

#include <geodesic.h>
#include <proj.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Wraps PROJ objects in C handles and answers questions about them. Codes and texts are turned
// into a PJ and pass through S_wrap, which makes the handle; the queries work on the stored PJ or
// on the horizontal part that S_horizontal extracts from it. Transformations are a second kind of
// handle, holding a short chain of PROJ operations that kro_transform_point runs in order. PROJ
// results that do not end up in a handle are destroyed in the function that obtained them.
struct kro_coordsys_s {
  PJ *pj;
};

namespace {

// Not recursive: the public functions take it, and the helpers that touch PROJ expect it to be
// held already. A public function that calls another one, as kro_geogcs_del does, must not lock
// first.
std::mutex g_mutex;

// Created on first use and never destroyed, so handles can be released at any later time. PROJ's
// own logging is switched off; failures show only in the results.
PJ_CONTEXT *S_context() {
  static PJ_CONTEXT *ctx = [] {
    PJ_CONTEXT *c = proj_context_create();
    proj_log_level(c, PJ_LOG_NONE);
    return c;
  }();
  return ctx;
}

// Takes ownership of pj in every case: it ends up in the new handle or is destroyed here. Callers
// can therefore pass a creation result straight in, null included, and have nothing to clean up.
kro_coordsys S_wrap(PJ *pj) {
  if (pj == nullptr) return nullptr;
  if (!proj_is_crs(pj)) {
    proj_destroy(pj);
    return nullptr;
  }
  auto *cs = static_cast<kro_coordsys>(std::malloc(sizeof(kro_coordsys_s)));
  if (cs == nullptr) {
    proj_destroy(pj);
    return nullptr;
  }
  cs->pj = pj;
  return cs;
}

std::string S_trim(const char *text) {
  std::string s(text);
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

bool S_iequals(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

/* A positive code written as digits, or -1. */
long S_parse_code(const std::string &s) {
  // Nine digits at most keep the value, up to 999999999, within a 32-bit int, which the callers
  // cast to. A sign, a blank or a zero value also gives -1.
  if (s.empty() || s.size() > 9) return -1;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  long v = std::strtol(s.c_str(), nullptr, 10);
  return v > 0 ? v : -1;
}

PJ *S_from_code(long code) {
  std::string c = std::to_string(code);
  // The CRS category keeps a number that names another kind of EPSG object from being returned.
  return proj_create_from_database(S_context(), "EPSG", c.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
}

/* The horizontal CRS of a CRS: a bound CRS's source, a compound CRS's first
 * component. The result must be destroyed. */
PJ *S_horizontal(PJ *pj) {
  PJ_CONTEXT *ctx = S_context();
  PJ *cur = proj_clone(ctx, pj);
  // Each pass peels off one wrapper: a bound CRS around a compound one becomes the compound, then
  // its first component, which is returned on the third pass. After four peels the current object
  // is returned unexamined, so callers still have to test its type.
  for (int depth = 0; cur != nullptr && depth < 4; depth++) {
    PJ_TYPE t = proj_get_type(cur);
    PJ *next = nullptr;
    if (t == PJ_TYPE_BOUND_CRS)
      next = proj_get_source_crs(ctx, cur);
    else if (t == PJ_TYPE_COMPOUND_CRS)
      next = proj_crs_get_sub_crs(ctx, cur, 0);
    else
      return cur;
    // The inner object is a reference of its own, so the wrapper can go before the next pass.
    proj_destroy(cur);
    cur = next;
  }
  return cur;
}

bool S_is_geographic(PJ_TYPE t) {
  return t == PJ_TYPE_GEOGRAPHIC_2D_CRS || t == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// Common exit of the text writers. Null text means that the system has no such form. On failure a
// usable buffer is left holding an empty string, never a truncated text.
int S_copy_out(const char *text, char *buf, size_t size) {
  if (buf == nullptr || size == 0) return KRO_E_NULL_ARGUMENT;
  if (text == nullptr) {
    buf[0] = '\0';
    return KRO_E_NO_TEXT;
  }
  size_t n = std::strlen(text);
  // The terminator counts: "EPSG:4326" has 9 characters and needs a size of 10.
  if (n + 1 > size) {
    buf[0] = '\0';
    return KRO_E_BUFFER_TOO_SMALL;
  }
  std::memcpy(buf, text, n + 1);
  return KRO_OK;
}

int S_code_locked(PJ *pj) {
  const char *auth = proj_get_id_auth_name(pj, 0);
  const char *code = proj_get_id_code(pj, 0);
  // Only an identifier of the EPSG authority is taken directly; a system carrying another
  // authority's code goes on to the search below.
  if (auth != nullptr && code != nullptr && std::strcmp(auth, "EPSG") == 0) {
    long v = S_parse_code(code);
    if (v > 0) return static_cast<int>(v);
  }
  int *confidence = nullptr;
  PJ_OBJ_LIST *list = proj_identify(S_context(), pj, "EPSG", nullptr, &confidence);
  int result = 0;
  if (list != nullptr) {
    int n = proj_list_get_count(list);
    for (int i = 0; i < n && result == 0; i++) {
      // Confidence 100 is PROJ's mark for an exact match. Weaker candidates are passed over, so a
      // merely similar system yields 0 and not a wrong code.
      if (confidence[i] < 100) continue;
      PJ *cand = proj_list_get(S_context(), list, i);
      const char *cc = cand ? proj_get_id_code(cand, 0) : nullptr;
      // The code text belongs to the candidate, so it is parsed before the candidate is destroyed.
      long v = cc ? S_parse_code(cc) : -1;
      if (v > 0) result = static_cast<int>(v);
      proj_destroy(cand);
    }
    proj_list_destroy(list);
  }
  proj_int_list_destroy(confidence);
  return result;
}

/* WKT 1 on one line; WKT 2 when the system has no WKT 1 form. */
int S_to_wkt_locked(PJ *pj, char *buf, size_t size) {
  const char *const options[] = {"MULTILINE=NO", nullptr};
  const char *wkt = proj_as_wkt(S_context(), pj, PJ_WKT1_GDAL, options);
  if (wkt == nullptr) wkt = proj_as_wkt(S_context(), pj, PJ_WKT2_2019, options);
  return S_copy_out(wkt, buf, size);
}

// The null entry ends the loop in S_known_authority; new names go before it.
const char *const kAuthorities[] = {"oracle",   "epsg",       "postgis", "sqlserver",
                                    "teradata", "spatialite", nullptr};

bool S_known_authority(const char *authority) {
  if (authority == nullptr) return false;
  std::string a(authority);
  for (const char *const *p = kAuthorities; *p != nullptr; p++)
    if (S_iequals(a, *p)) return true;
  return false;
}

kro_coordsys S_from_string_locked(const char *text) {
  if (text == nullptr) return nullptr;
  std::string s = S_trim(text);
  if (s.empty() || S_iequals(s, "UNKNOWN")) return nullptr;
  // Digits alone are read as an EPSG code, so "4326" and " 4326 " give the same system. Other
  // text, including a number of more than nine digits, is left to PROJ's parser.
  long code = S_parse_code(s);
  if (code > 0) return S_wrap(S_from_code(code));
  return S_wrap(proj_create(S_context(), s.c_str()));
}

}  // namespace

extern "C" kro_coordsys kro_factory_coordsys(int code) {
  if (code <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  return S_wrap(S_from_code(code));
}

extern "C" kro_geogcs kro_factory_geogcs(int code) {
  if (code <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  PJ *pj = S_from_code(code);
  // The type is tested before wrapping, while the PJ is still owned here; a projected system's
  // code is refused.
  if (pj != nullptr && !S_is_geographic(proj_get_type(pj))) {
    proj_destroy(pj);
    return nullptr;
  }
  return S_wrap(pj);
}

extern "C" int kro_factory_code(kro_coordsys cs) {
  if (cs == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  return S_code_locked(cs->pj);
}

extern "C" kro_coordsys kro_coordsys_from_string(const char *text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return S_from_string_locked(text);
}

extern "C" kro_coordsys kro_coordsys_from_string_auth(const char *text, const char *authority) {
  // The authority is checked first and without the lock, since the check makes no PROJ call.
  // Beyond that only "epsg" changes how the text is read.
  if (!S_known_authority(authority) || text == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string s = S_trim(text);
  if (S_iequals(std::string(authority), "epsg")) {
    // The prefix is removed only when something follows it: "epsg:4326" becomes "4326" and is
    // looked up as a code, while a bare "EPSG:" stays as it is.
    if (s.size() > 5 && S_iequals(s.substr(0, 5), "EPSG:")) s = s.substr(5);
    long code = S_parse_code(s);
    if (code > 0) return S_wrap(S_from_code(code));
  }
  return S_from_string_locked(s.c_str());
}

extern "C" int kro_coordsys_to_string(kro_coordsys cs, char *buf, size_t size) {
  if (cs == nullptr || buf == nullptr || size == 0) return KRO_E_NULL_ARGUMENT;
  std::lock_guard<std::mutex> lock(g_mutex);
  return S_to_wkt_locked(cs->pj, buf, size);
}

extern "C" int kro_coordsys_to_string_auth(kro_coordsys cs, const char *authority, char *buf,
                                           size_t size) {
  if (cs == nullptr || buf == nullptr || size == 0) return KRO_E_NULL_ARGUMENT;
  // Cleared up front so that the early returns below also leave an empty string.
  buf[0] = '\0';
  if (!S_known_authority(authority)) return KRO_E_NO_TEXT;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (S_iequals(std::string(authority), "epsg")) {
    int code = S_code_locked(cs->pj);
    if (code <= 0) return KRO_E_NO_TEXT;
    std::string text = "EPSG:" + std::to_string(code);
    return S_copy_out(text.c_str(), buf, size);
  }
  return S_to_wkt_locked(cs->pj, buf, size);
}

extern "C" int kro_coordsys_eq(kro_coordsys a, kro_coordsys b) {
  if (a == nullptr || b == nullptr) return (a == nullptr && b == nullptr) ? 1 : 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  // For geographic systems the axis order is ignored, so latitude-first and longitude-first
  // definitions of the same system compare equal.
  return proj_is_equivalent_to_with_ctx(S_context(), a->pj, b->pj,
                                        PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS)
             ? 1
             : 0;
}

extern "C" kro_coordsys kro_coordsys_clone(kro_coordsys cs) {
  if (cs == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  // The clone holds a PJ of its own; both handles must be released, in either order.
  return S_wrap(proj_clone(S_context(), cs->pj));
}

extern "C" void kro_coordsys_del(kro_coordsys cs) {
  if (cs == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  proj_destroy(cs->pj);
  std::free(cs);
}

extern "C" int kro_projcs_p(kro_coordsys cs) {
  if (cs == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Testing the horizontal part makes a projected system with a height component count as
  // projected. A system that is neither projected nor geographic gets 0 from both this test and
  // kro_geogcs_p.
  PJ *h = S_horizontal(cs->pj);
  int r = (h != nullptr && proj_get_type(h) == PJ_TYPE_PROJECTED_CRS) ? 1 : 0;
  proj_destroy(h);
  return r;
}

extern "C" int kro_geogcs_p(kro_coordsys cs) {
  if (cs == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  PJ *h = S_horizontal(cs->pj);
  int r = (h != nullptr && S_is_geographic(proj_get_type(h))) ? 1 : 0;
  proj_destroy(h);
  return r;
}

extern "C" int kro_projcs_name(kro_coordsys cs, char *buf, size_t size) {
  if (cs == nullptr || buf == nullptr || size == 0) return KRO_E_NULL_ARGUMENT;
  std::lock_guard<std::mutex> lock(g_mutex);
  PJ *h = S_horizontal(cs->pj);
  int r = (h != nullptr && proj_get_type(h) == PJ_TYPE_PROJECTED_CRS)
              ? S_copy_out(proj_get_name(h), buf, size)
              : S_copy_out(nullptr, buf, size);
  proj_destroy(h);
  return r;
}

extern "C" int kro_geogcs_name(kro_coordsys cs, char *buf, size_t size) {
  if (cs == nullptr || buf == nullptr || size == 0) return KRO_E_NULL_ARGUMENT;
  std::lock_guard<std::mutex> lock(g_mutex);
  PJ *h = S_horizontal(cs->pj);
  // A geographic system supplies its own name, a projected one that of its base. For other kinds g
  // stays null, which S_copy_out turns into KRO_E_NO_TEXT.
  PJ *g = nullptr;
  if (h != nullptr && S_is_geographic(proj_get_type(h)))
    g = proj_clone(S_context(), h);
  else if (h != nullptr && proj_get_type(h) == PJ_TYPE_PROJECTED_CRS)
    g = proj_crs_get_geodetic_crs(S_context(), h);
  // The name belongs to g, so it is copied out before g is destroyed.
  int r = S_copy_out(g ? proj_get_name(g) : nullptr, buf, size);
  proj_destroy(g);
  proj_destroy(h);
  return r;
}

extern "C" int kro_geogcs_to_string(kro_geogcs gcs, char *buf, size_t size) {
  return kro_coordsys_to_string(gcs, buf, size);
}

extern "C" void kro_geogcs_del(kro_geogcs gcs) { kro_coordsys_del(gcs); }

extern "C" int kro_coordsys_linear_unit(kro_coordsys cs, double *to_metres) {
  if (cs == nullptr || to_metres == nullptr) return KRO_E_NULL_ARGUMENT;
  std::lock_guard<std::mutex> lock(g_mutex);
  PJ *h = S_horizontal(cs->pj);
  PJ *axes = h ? proj_crs_get_coordinate_system(S_context(), h) : nullptr;
  double factor = 0;
  // Lengths are the axes of a cartesian system only.
  int ok = axes && proj_cs_get_type(S_context(), axes) == PJ_CS_TYPE_CARTESIAN &&
           proj_cs_get_axis_info(S_context(), axes, 0, nullptr, nullptr, nullptr, &factor, nullptr,
                                 nullptr, nullptr);
  proj_destroy(axes);
  proj_destroy(h);
  // The caller's value is written only after this test, so a failed call leaves it unchanged.
  if (!ok || !(factor > 0)) return KRO_E_NO_TEXT;
  *to_metres = factor;
  return KRO_OK;
}

extern "C" int kro_linear_unit(const char *name, double *to_metres) {
  if (name == nullptr || to_metres == nullptr) return KRO_E_NULL_ARGUMENT;
  // Maps accepted spellings to the names the registry is searched for, so "Foot_US" is looked up
  // as "US survey foot". The second column must match registry names apart from case.
  static const std::pair<const char *, const char *> kSpellings[] = {
      {"meter", "metre"},           {"kilometer", "kilometre"}, {"centimeter", "centimetre"},
      {"millimeter", "millimetre"}, {"mile", "Statute mile"},   {"foot_us", "US survey foot"},
      {"mile_us", "US survey mile"}};
  std::string wanted = S_trim(name);
  for (const auto &s : kSpellings)
    if (S_iequals(wanted, s.first)) wanted = s.second;
  std::lock_guard<std::mutex> lock(g_mutex);
  int count = 0;
  PROJ_UNIT_INFO **units = proj_get_units_from_database(S_context(), "EPSG", "linear", 0, &count);
  int rc = KRO_E_NO_TEXT;
  for (int i = 0; units != nullptr && i < count; i++) {
    if (S_iequals(wanted, units[i]->name) && units[i]->conv_factor > 0) {
      *to_metres = units[i]->conv_factor;
      rc = KRO_OK;
      break;
    }
  }
  proj_unit_list_destroy(units);
  return rc;
}

extern "C" int kro_geodesic_area(kro_coordsys cs, const double *xy, size_t n,
                                 double *square_metres) {
  if (cs == nullptr || (xy == nullptr && n > 0) || square_metres == nullptr)
    return KRO_E_NULL_ARGUMENT;
  double a = 0, inverse_flattening = 0, to_radians = 0;
  {
    // The lock covers only the PROJ queries. The area calculation after this block uses plain
    // numbers and the separate geodesic routines, so a large ring does not hold up other threads.
    std::lock_guard<std::mutex> lock(g_mutex);
    PJ_CONTEXT *ctx = S_context();
    PJ *h = S_horizontal(cs->pj);
    bool geographic = h != nullptr && S_is_geographic(proj_get_type(h));
    PJ *ellipsoid = geographic ? proj_get_ellipsoid(ctx, h) : nullptr;
    PJ *axes = geographic ? proj_crs_get_coordinate_system(ctx, h) : nullptr;
    // Reads the semi-major axis and the unit of the first axis, which is applied to both
    // coordinates.
    int ok =
        ellipsoid && axes &&
        proj_ellipsoid_get_parameters(ctx, ellipsoid, &a, nullptr, nullptr, &inverse_flattening) &&
        proj_cs_get_axis_info(ctx, axes, 0, nullptr, nullptr, nullptr, &to_radians, nullptr,
                              nullptr, nullptr);
    proj_destroy(axes);
    proj_destroy(ellipsoid);
    proj_destroy(h);
    if (!ok || !(a > 0) || !(to_radians > 0)) return KRO_E_NO_TEXT;
  }
  // A sphere has no inverse flattening (0).
  geod_geodesic g;
  geod_init(&g, a, inverse_flattening > 0 ? 1 / inverse_flattening : 0);
  // The geodesic routines want degrees. For a system in degrees the factor is about 1; for one in
  // grads it is 0.9, so 200 becomes 180.
  const double to_degrees = to_radians * 180 / M_PI;
  std::vector<double> lats(n), lons(n);
  for (size_t i = 0; i < n; i++) {
    lons[i] = xy[2 * i] * to_degrees;
    lats[i] = xy[2 * i + 1] * to_degrees;
  }
  double area = 0;
  // Fewer than three points enclose nothing and keep the area at 0. The routine closes the ring
  // itself, and its sign depends on the orientation, hence the absolute value below.
  if (n >= 3) geod_polygonarea(&g, lats.data(), lons.data(), int(n), &area, nullptr);
  *square_metres = std::fabs(area);
  return KRO_OK;
}

// Up to three operations run in turn: the systems' own conversions around
// a named transformation between their datums, or one operation the
// registry picks.
struct kro_transform_s {
  PJ *op[3];
  PJ_DIRECTION direction[3];
  // Number of leading entries in use; the rest are never set, so loops must stop at n.
  int n;
};

namespace {

// The operation from one system to another the registry picks, its axes
// in x, y order; nullptr when there is none.
PJ *S_crs_to_crs(PJ *from, PJ *to) {
  PJ *op = proj_create_crs_to_crs_from_pj(S_context(), from, to, nullptr, nullptr);
  // Without this step geographic coordinates would follow the axis order of the system's
  // definition, often latitude first.
  PJ *normal = op ? proj_normalize_for_visualization(S_context(), op) : nullptr;
  proj_destroy(op);
  return normal;
}

// Takes ownership of all n operations. If one is null or the allocation fails, the others are
// destroyed and the result is null, so callers can pass creation results unchecked.
kro_transform S_transform_of(PJ *const *ops, const PJ_DIRECTION *directions, int n) {
  for (int i = 0; i < n; i++) {
    if (ops[i] != nullptr) continue;
    for (int j = 0; j < n; j++) proj_destroy(ops[j]);
    return nullptr;
  }
  auto *t = static_cast<kro_transform>(std::malloc(sizeof(kro_transform_s)));
  if (t == nullptr) {
    for (int j = 0; j < n; j++) proj_destroy(ops[j]);
    return nullptr;
  }
  t->n = n;
  for (int i = 0; i < n; i++) {
    t->op[i] = ops[i];
    t->direction[i] = directions[i];
  }
  return t;
}

// The datum of a system's geodetic base (a datum ensemble's datum).
PJ *S_datum(PJ *crs) {
  PJ_CONTEXT *ctx = S_context();
  PJ *h = S_horizontal(crs);
  PJ *geodetic = h ? proj_crs_get_geodetic_crs(ctx, h) : nullptr;
  // The forced form returns a datum even where the system refers to an ensemble, so that
  // S_same_datum compares datum with datum. A null at one step carries through to the result.
  PJ *datum = geodetic ? proj_crs_get_datum_forced(ctx, geodetic) : nullptr;
  proj_destroy(geodetic);
  proj_destroy(h);
  return datum;
}

bool S_same_datum(PJ *a, PJ *b) {
  // Two nulls do not count as the same datum; an operation without a known source or target must
  // not match by accident.
  return a != nullptr && b != nullptr &&
         proj_is_equivalent_to_with_ctx(S_context(), a, b, PJ_COMP_EQUIVALENT);
}

}  // namespace

extern "C" kro_transform kro_transform_create(kro_coordsys from, kro_coordsys to) {
  if (from == nullptr || to == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  PJ *op = S_crs_to_crs(from->pj, to->pj);
  const PJ_DIRECTION forward = PJ_FWD;
  return S_transform_of(&op, &forward, 1);
}

extern "C" kro_transform kro_transform_create_by_code(kro_coordsys from, kro_coordsys to,
                                                      int code) {
  if (from == nullptr || to == nullptr || code <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  PJ_CONTEXT *ctx = S_context();
  const std::string digits = std::to_string(code);
  PJ *op = proj_create_from_database(ctx, "EPSG", digits.c_str(), PJ_CATEGORY_COORDINATE_OPERATION,
                                     0, nullptr);
  const PJ_TYPE type = op ? proj_get_type(op) : PJ_TYPE_UNKNOWN;
  // A missing code leaves the type unknown and is refused here too, as are plain conversions such
  // as a map projection.
  if (type != PJ_TYPE_TRANSFORMATION && type != PJ_TYPE_CONCATENATED_OPERATION &&
      type != PJ_TYPE_OTHER_COORDINATE_OPERATION) {
    proj_destroy(op);
    return nullptr;
  }
  if (!proj_coordoperation_is_instantiable(ctx, op)) {  // a grid it needs is missing
    proj_destroy(op);
    return nullptr;
  }
  PJ *source = proj_get_source_crs(ctx, op), *target = proj_get_target_crs(ctx, op);
  PJ *d_from = S_datum(from->pj), *d_to = S_datum(to->pj);
  PJ *d_source = source ? S_datum(source) : nullptr, *d_target = target ? S_datum(target) : nullptr;
  const bool forward = S_same_datum(d_from, d_source) && S_same_datum(d_to, d_target);
  // Tried only when the forward match fails, so an operation that fits both ways runs forward.
  const bool inverse = !forward && S_same_datum(d_from, d_target) && S_same_datum(d_to, d_source);
  for (PJ *d : {d_from, d_to, d_source, d_target}) proj_destroy(d);
  kro_transform t = nullptr;
  if (forward || inverse) {
    // If the operation leads from datum A to B and the caller goes from B to A, the steps are from
    // to the operation's target, the operation run backwards, then its source to the caller's
    // system. All three use x, y order, so each output fits the next input.
    PJ *ops[3] = {S_crs_to_crs(from->pj, forward ? source : target),
                  proj_normalize_for_visualization(ctx, op),
                  S_crs_to_crs(forward ? target : source, to->pj)};
    const PJ_DIRECTION directions[3] = {PJ_FWD, forward ? PJ_FWD : PJ_INV, PJ_FWD};
    t = S_transform_of(ops, directions, 3);
  }
  // The three operations now belong to the transformation or are already destroyed; only the
  // lookup objects are left to release.
  proj_destroy(source);
  proj_destroy(target);
  proj_destroy(op);
  return t;
}

extern "C" int kro_transform_point(kro_transform t, double *x, double *y) {
  if (t == nullptr || x == nullptr || y == nullptr) return KRO_E_NULL_ARGUMENT;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Height is 0 and the infinite time tells PROJ that none is given.
  PJ_COORD c = proj_coord(*x, *y, 0, HUGE_VAL);
  for (int i = 0; i < t->n; i++) {
    c = proj_trans(t->op[i], t->direction[i], c);
    // Clears the error a failed point may leave on the operation, so that it does not carry over
    // to the next point.
    proj_errno_reset(t->op[i]);
    // PROJ reports failure as infinite coordinates. Returning here leaves the caller's point as it
    // was, even if earlier steps succeeded.
    if (!std::isfinite(c.xy.x) || !std::isfinite(c.xy.y)) return KRO_E_NO_TEXT;
  }
  *x = c.xy.x;
  *y = c.xy.y;
  return KRO_OK;
}

extern "C" void kro_transform_del(kro_transform t) {
  if (t == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (int i = 0; i < t->n; i++) proj_destroy(t->op[i]);
  std::free(t);
}
