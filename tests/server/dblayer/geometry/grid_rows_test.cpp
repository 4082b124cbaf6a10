// Deleting the grid rows of a fid list against the real server: one
// execution removes the rows of every listed id through the ":numtab"
// collection and nothing else, the statement is kept per registered table
// and reused, and the refusals come before anything is deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "geometry_fixture.h"
#include "geometry_internal.h"
#include "qel_status.h"

namespace geomtest {
namespace {

using repotest::utf8;

class GridRows : public GeometryTest {
 protected:
  // Layer 60 with grid rows for fids 1..12, two cells each.
  DB_StreamRecord *twelve() {
    create_layer(60, DB_STORAGE_QELBINARY | 0x1e, 1);
    DB_StreamRecord *s = open_stream(60, 50);
    EXPECT_EQ(db_buffer_spatial_initialize(conn(), s), 0);
    EXPECT_EQ(db_init_insert_spix(s), 0);
    conn()->release_major = 10, conn()->release_minor = 1;
    for (int32_t fid = 1; fid <= 12; fid++) {
      COMPRESSED_FEATURE f{};
      f.fid = fid;
      f.minx = fid * 1000, f.miny = 0, f.maxx = fid * 1000 + 1500, f.maxy = 500;
      EXPECT_EQ(db_gen_feature_spix_records(s, &f), 0);
    }
    EXPECT_EQ(db_execute_insert_spix(s), 0);
    return s;
  }
  std::string fids_left() {
    return repotest::query_list(conn(), u"SELECT DISTINCT sp_fid FROM s60 ORDER BY sp_fid");
  }
};

TEST_F(GridRows, OneExecutionDeletesEveryListedFid) {
  DB_StreamRecord *s = twelve();
  ASSERT_EQ(count_of(u"FROM s60"), 24);
  const int32_t ten[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 12};
  ASSERT_EQ(db_init_delete_spix_array(s, 1, 10, ten), 0) << utf8(conn()->xerr.message);
  int32_t held = conn()->held_cursors;
  ASSERT_EQ(db_execute_delete_spix_array(s, nullptr, 10, ten), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(fids_left(), "6,11");

  // The next list, on the same table, runs the statement kept for it.
  int32_t hits = conn()->generic_cache_hits;
  const int32_t one[] = {11};
  ASSERT_EQ(db_init_delete_spix_array(s, 0, 1, one), 0);
  SE_Registration reg{};
  reg.registration_id = 60;
  ASSERT_EQ(db_execute_delete_spix_array(s, &reg, 1, one), 0);
  EXPECT_EQ(fids_left(), "6");
  EXPECT_GT(conn()->generic_cache_hits, hits);
  EXPECT_EQ(conn()->held_cursors, held) << "no statement added for the same table";
}

// Past the connection's ceiling the table's statement may go after a use,
// but its cache entry counts once from its add until the table's entries
// are released.
TEST_F(GridRows, AtTheCeilingTheTablesEntryCountsOnceUntilItsRelease) {
  DB_StreamRecord *s = twelve();
  const int32_t before = conn()->held_cursors, ceiling = conn()->max_held_cursors;
  conn()->max_held_cursors = before;  // the entry's add passes it
  SE_Registration reg{};
  reg.registration_id = 60;
  for (const int32_t fid : {1, 2, 3, 4}) {
    ASSERT_EQ(db_init_delete_spix_array(s, 0, 1, &fid), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(db_execute_delete_spix_array(s, &reg, 1, &fid), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(conn()->held_cursors, before + 1) << "after deleting fid " << fid;
  }
  EXPECT_EQ(fids_left(), "5,6,7,8,9,10,11,12");
  conn()->max_held_cursors = ceiling;
  db_cache_generic_release_by_id(conn(), 60);
  EXPECT_EQ(conn()->held_cursors, before) << "the release uncounts the entry once";
}

TEST_F(GridRows, RefusalsDeleteNothing) {
  DB_StreamRecord *s = twelve();
  const int32_t ids[] = {1, 2};
  const struct {
    const char *name;
    bool lookup, numtab;
    int32_t registration;  // given to the execution; 0 for none
    int status;
  } cases[] = {
      {"no_registration_lookup", false, true, 0, SE_FAILURE},
      {"no_collection_type", true, false, 0, SE_INVALID_POINTER},
      {"registration_without_statement", true, true, 99, -1},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    auto lookup = conn()->host_block.host_registration_cb;
    OCIType *numtab = conn()->numtab_tdo;
    if (!k.lookup) conn()->host_block.host_registration_cb = nullptr;
    if (!k.numtab) conn()->numtab_tdo = nullptr;
    if (k.registration) {
      SE_Registration reg{};
      reg.registration_id = k.registration;
      EXPECT_EQ(db_execute_delete_spix_array(s, &reg, 2, ids), k.status);
    } else {
      EXPECT_EQ(db_init_delete_spix_array(s, 1, 2, ids), k.status);
    }
    conn()->host_block.host_registration_cb = lookup;
    conn()->numtab_tdo = numtab;
    EXPECT_EQ(count_of(u"FROM s60"), 24);
  }
}

}  // namespace
}  // namespace geomtest
