// ST_GEOMETRY layers made by the library for the table module's tests, on
// the QEL instance with the ST_Geometry schema (the geometry tests' ST
// fixture): the repository's tables and packages a layer, its statistics
// and its versions need; the layer's business table made from a metadata
// record (which catalogues its shape column), its ST index when asked,
// its LAYERS and GEOMETRY_COLUMNS rows written by the layer writer; and
// states and versions made through the state and version writers.
#pragma once

#include <string>

#include "db_layers.h"
#include "st_fixture.h"

namespace sttest {

class StLayerTest : public StTest {
 protected:
  void SetUp() override;
  // Layer id on table (made afresh: ID INTEGER NOT NULL, DOC BLOB, SHAPE
  // ST_GEOMETRY) with the shape-type and dimension flags given (storage
  // ST_GEOMETRY added); with an ST index of grids 10 and 20 when indexed.
  // The layer's record as written (its reference one of the fixture's).
  SE_LayerRecord st_layer(int32_t id, const std::u16string &table, int32_t shape_flags,
                          bool indexed);
  // The LAYERS and GEOMETRY_COLUMNS rows of layer id (owner QEL, spatial
  // column SHAPE) on the table, by the layer writer; the record written.
  SE_LayerRecord write_layer(int32_t id, const std::u16string &table, int32_t eflags);
  // A registration of the layer's table, row-id column ID.
  SE_Registration registration(int32_t id, const std::u16string &table, int32_t object_flags);
  // A closed state under the base state 0; its id, or -1 with a failure.
  int64_t child_of_base_state();
  // Version name (owner QEL) on the state; its id, or 0 with a failure.
  int32_t version_on(const std::u16string &name, int64_t state_id);
  // An ST value text of a line of `points` points with this envelope and
  // z range (NULL z when zmin > zmax), srid 0 and no points buffer.
  static std::u16string st_value(int points, int minx, int miny, int maxx, int maxy, int zmin,
                                 int zmax);
};

}  // namespace sttest
