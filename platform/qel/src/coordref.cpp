// The host's default false origins and units of a coordinate system (see
// qel_coordref.h): geographic systems in degrees at a billion units per
// degree, every other system over the widest high-precision domain.
#include "qel_coordref.h"

#include "kro.h"
#include "qel_status.h"

namespace {

constexpr double kGeographicOrigin = -400.0;
constexpr double kGeographicUnits = 1000000000.0;
constexpr double kPlaneOrigin = -450359962737.05;
constexpr double kPlaneUnits = 10000.0;
constexpr double kZmOrigin = -100000.0;
constexpr double kZmUnits = 10000.0;

}  // namespace

extern "C" int SES_coordref_get_default_offsets_units(int32_t code, int32_t options,
                                                      KvrCoordRef cref) {
  (void)options;
  if (!cref) return SE_INVALID_POINTER;
  kro_coordsys cs = code > 0 ? kro_factory_coordsys(code) : nullptr;
  if (!cs && cref->description && cref->description[0])
    cs = kro_coordsys_from_string(cref->description);
  if (!cs) return SE_INVALID_COORDSYS;
  bool geographic = kro_geogcs_p(cs) && !kro_projcs_p(cs);
  kro_coordsys_del(cs);
  double origin = geographic ? kGeographicOrigin : kPlaneOrigin;
  cref->falsex = origin;
  cref->falsey = origin;
  cref->xyunits = geographic ? kGeographicUnits : kPlaneUnits;
  cref->falsez = kZmOrigin;
  cref->zunits = kZmUnits;
  cref->falsem = kZmOrigin;
  cref->munits = kZmUnits;
  return SE_SUCCESS;
}
