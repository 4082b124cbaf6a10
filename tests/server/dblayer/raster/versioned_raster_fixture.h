// A versioned raster table for the tests of versioned writes and state
// moves: the raster fixture's T1 made multiversioned by hand.
#pragma once

#include <string>

#include "db_state_records.h"
#include "raster_fixture.h"

namespace rastertest {

// A versioned table T1 (registration 1) with the BLOB raster column 1
// "RASTER", its adds table A1 and deletes table D1, and the lineage table:
// lineage 1 holds states 0 and 5 (the edit state), lineage 2 holds 0 and 6
// (a sibling). Base rows 1 to 3 hold rasters 10, 20 and 30; rasters 40 to
// 90 exist unreferenced for the edits. The tables of versions and of the
// tables they edited are empty.
class VersionedRasterTest : public RasterTest {
 protected:
  void SetUp() override;
  SE_Registration reg() const;
  // The selection of state (lineage 1 for 5, else 2).
  DB_StateSelect *selection(int64_t state);
  // "id:raster" of the rows state sees, by id.
  std::string view(int64_t state);
  // The raster ids of the column with their band counts, "10/2,20/2,...".
  std::string rasters();
  // An adds row (id, raster, state) and a deletes row hiding (id, state).
  void add_row(int32_t id, int32_t raster, int64_t state);
  void hide_row(int32_t id, int64_t state, int64_t deleted_at);

 private:
  DB_StateSelectTable entry_{};
  DB_StateSelect select_{};
  std::u16string lineage_;
};

}  // namespace rastertest
