// Set-up of the tests of state writes and versions: a repository schema of
// its own per test (the instance tests' fixture) with STATES (the base
// state 0), STATE_LINEAGES, VERSIONS (the DEFAULT version), MVTABLES_MODIFIED
// and LINEAGES_MODIFIED made by their creators and the package version_util
// loaded from the source's QELHOME tree, opened as its own instance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db_versioning.h"
#include "repo_fixture.h"
#include "versioning_fixture.h"

namespace versiontest {

using repotest::utf8;

class VersionRepoTest : public repotest::RepositoryTest {
 protected:
  void SetUp() override;
  // A further connection to the same schema as its own instance.
  std::unique_ptr<instancetest::Instance> open_another() const;
  std::string q(const std::u16string &sql) { return repotest::query(conn(), sql); }
  // A new state under parent through the package: its id, or -1 with a
  // test failure.
  int64_t make_state(int64_t parent, bool closed = true);
  // The ids of lineage_name up to and including state_id, ascending.
  std::vector<int64_t> lineage_rows(int64_t lineage_name, int64_t state_id);
};

// A business table PARCELS (row-id column OBJECTID, a default, a check and
// two indexes) in the repository schema with DBTUNE and registry_util, for
// the adds and deletes tables and what works on them.
class DeltaTableTest : public VersionRepoTest {
 protected:
  void SetUp() override;
  // PARCELS registered as multiversioned table 7.
  SE_Registration reg(const char16_t *rowid = u"OBJECTID", const char16_t *keyword = u"");
  // The table "Gs q" ("Row Id" INTEGER NOT NULL, "Name" VARCHAR2(9)) with
  // row 1 'a', as registration 7 by its stored names (not inserted in the
  // registry).
  SE_Registration mixed_case_reg();
  // Raster column id of PARCELS, column IMAGE, in BLOB storage: its
  // catalogue row, storage tables, column, index and trigger (and the adds
  // table's column when r is multiversioned and A7 exists).
  void make_raster_column(int32_t id, const SE_Registration &r);
  // A feature-table layer in the repository (the caller makes the layers
  // cache first): layer 9 on ROADS (OBJECTID, SHAPE an integer), QELBINARY
  // storage, srid 1, with feature tables F9 and S9 holding features 11, 12
  // and 13, and the adds table A8 as the layer's would be, its shape column
  // an integer. *roads is base as registration 8 of ROADS with a layer (not
  // inserted in the registry; no deletes table).
  void make_roads_layer(const SE_Registration &base, SE_Registration *roads);
};

}  // namespace versiontest
