// Set-up of the tests of the multiversion view and of what moves a state's
// edits into the table: PARCELS (rows 1 a, 2 b, 3 c) registered as
// multiversioned table 7 with its delta tables, its row-id sequence R7
// (from 100), the package version_user_ddl, and the view PARCELS_EVW.
#pragma once

#include <string>

#include "version_repo_fixture.h"

namespace versiontest {

class MvViewTest : public DeltaTableTest {
 protected:
  void SetUp() override;
  // Registers PARCELS (extra flags added), turns versioning on and makes
  // the view.
  SE_Registration make(int32_t extra_flags = 0);
  // PARCELS given an SDO_GEOMETRY column SHAPE that the layer operations
  // make layer 9 (its metadata row with it), then made as make() makes it,
  // with its layer.
  SE_Registration make_sdo_layer();
  // "id:name:state" of the view's rows.
  std::string view_rows();
  // "id:name" of the table's own rows.
  std::string base_rows();
  // The Oracle error a statement raises (0 when it runs); rolled back.
  int32_t raised(const std::u16string &sql);
  // Starts editing DEFAULT in a new edit state; that state's id.
  std::string edit_default();
  // Edits through the view in DEFAULT's new edit state: insert 10, update
  // 2, delete 3, and a row 11 inserted then updated in the same state. The
  // state's id.
  int64_t edit();
  // "<adds rows>/<deletes rows>".
  std::string delta_counts();
  // The lineage name of a state.
  int64_t lineage_name_of(int64_t state);
  // "id:name" of the rows a state sees, through its state-select clause.
  std::string seen(int64_t state);
};

}  // namespace versiontest
