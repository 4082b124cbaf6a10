// The host's default origins and units: geographic and projected systems by
// code, a system named only by the reference's text, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "qel_coordref.h"
#include "qel_status.h"

namespace {

// Runs SES_coordref_get_default_offsets_units over a table of systems, each on a fresh reference,
// and compares the status, origin and units found in it afterwards. A row gives one number for
// both false x and false y. Refused rows expect origin 0 and units 1, and skip the z and m checks
// made for accepted ones.
struct Case {
  int32_t code;
  const char *text;  // the reference's description, or null
  int status;
  double falsex, xyunits;
};

TEST(DefaultOffsetsUnits, BySystemKind) {
  const Case cases[] = {
      {4326, nullptr, SE_SUCCESS, -400.0, 1e9},
      {3857, nullptr, SE_SUCCESS, -450359962737.05, 10000.0},
      {0,
       "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
       "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
       SE_SUCCESS, -400.0, 1e9},
      {999999, "UNKNOWN", SE_INVALID_COORDSYS, 0.0, 1.0},
      {-5, nullptr, SE_INVALID_COORDSYS, 0.0, 1.0},
  };
  for (const Case &c : cases) {
    KvrCoordRef cref = nullptr;
    ASSERT_EQ(KvrCoordRefCreate(&cref), 0);
    if (c.text) {
      // The table's text is constant and description is a writable pointer, so the reference gets
      // its own heap copy, terminator included.
      cref->description = static_cast<char *>(malloc(strlen(c.text) + 1));
      strcpy(cref->description, c.text);
    }
    EXPECT_EQ(SES_coordref_get_default_offsets_units(c.code, 0x90080, cref), c.status) << c.code;
    EXPECT_EQ(cref->falsex, c.falsex) << c.code;
    EXPECT_EQ(cref->falsey, c.falsex) << c.code;
    EXPECT_EQ(cref->xyunits, c.xyunits) << c.code;
    if (c.status == SE_SUCCESS) {
      EXPECT_EQ(cref->falsez, -100000.0);
      EXPECT_EQ(cref->zunits, 10000.0);
      EXPECT_EQ(cref->falsem, -100000.0);
      EXPECT_EQ(cref->munits, 10000.0);
      EXPECT_EQ(cref->coordsys, nullptr) << "the reference's own system is left alone";
    }
    KvrCoordRefFree(cref);
  }
  // The table accepts 4326, so this status must come from the null reference and not from an
  // unknown system.
  EXPECT_EQ(SES_coordref_get_default_offsets_units(4326, 0, nullptr), SE_INVALID_POINTER);
}

}  // namespace
