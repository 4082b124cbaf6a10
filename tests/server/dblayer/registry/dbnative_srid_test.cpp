// The srid of a coordinate reference for a native spatial column against
// the real server: Oracle coordinate systems found by code or by their
// text, texts that are no coordinate system, and the references that
// cannot be asked about at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db_registry.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

using NativeSrid = RepositoryTest;

TEST_F(NativeSrid, CoordinateReferencesMapToOracleSrids) {
  // The WKT of 3857 as the projection library writes it.
  char web_mercator[4096] = {};
  kro_coordsys cs = kro_factory_coordsys(3857);
  ASSERT_NE(cs, nullptr);
  ASSERT_EQ(kro_coordsys_to_string(cs, web_mercator, sizeof web_mercator), KRO_OK);
  kro_coordsys_del(cs);
  struct Case {
    const char *name;
    const char *text;  // nullptr: no text
    double xyunits;    // 0: an inactive reference
    int32_t kind;
    int status;
    int32_t srid;
  } const cases[] = {
      {"a code Oracle knows", "EPSG:4326", 1000, 4, 0, 4326},
      {"a projected system's text", web_mercator, 1000, 4, 0, 3857},
      {"a text that is no coordinate system", "GEOGCS[\"nowhere\"]", 1000, 4, 0, -999},
      {"no text", nullptr, 1000, 4, SE_NO_AUTHORITY_SRID, -999},
      {"an inactive reference", "EPSG:4326", 0, 4, SE_COORDREF_INACTIVE, -999},
      {"a kind that is no native type", "EPSG:4326", 1000, 7, SE_INVALID_LAYER_STORAGE, -999},
      {"an ST srid without the ST catalogue", "EPSG:4326", 1000, 3, SE_NO_AUTHORITY_SRID, -999},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KvrCoordRefRecord *cref = nullptr;
    ASSERT_EQ(KvrCoordRefCreate(&cref), 0);
    if (c.text) {
      if (KvrCoordRefSetByDescription(cref, c.text) != 0) {
        free(cref->description);
        cref->description = strdup(c.text);
      }
    }
    if (c.xyunits > 0)
      ASSERT_EQ(KvrCoordRefSetXY(cref, -400, -400, c.xyunits), 0);
    else
      cref->xyunits = 0;
    int32_t srid = 0;
    EXPECT_EQ(DB_connection_get_valid_srid(conn(), c.kind, cref, &srid), c.status);
    EXPECT_EQ(srid, c.srid);
    KvrCoordRefFree(cref);
  }
}

}  // namespace
}  // namespace repotest
