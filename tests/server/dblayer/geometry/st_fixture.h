// Set-up of the ST_GEOMETRY tests against the server, over the shared
// fixtures (db_conn.h, the instance tests' repository fixture): the master
// schema QEL with its repository, the type schema's metadata tables, the
// ST_GEOMETRY type and its packages loaded from the QELHOME tree of the
// source (with the server module in a QELHOME of the binary's own when the
// build has it), and QEL opened as an instance.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db_geometry.h"
#include "db_instance_fixture.h"
#include "kvr.h"
#include "qel_feature.h"
#include "repo_fixture.h"

namespace sttest {

using Bytes = std::vector<unsigned char>;

// A zeroed feature that frees what it holds.
struct Feature : COMPRESSED_FEATURE {
  Feature() : COMPRESSED_FEATURE{} {}
  ~Feature() { SES_comp_feature_free(this); }
  Feature(const Feature &) = delete;
  Bytes bytes() const;
};

// Once per binary: the master schema QEL with the ST_Geometry schema
// installed in it (what StTest stands on), for tests of other fixtures
// whose tables take its types; failures fail the calling test.
void install_st_geometry();

// Tests on the QEL instance with the ST_Geometry schema installed.
class StTest : public ::testing::Test {
 protected:
  void SetUp() override;
  DB_ConnectionRecord *conn() const { return inst_->get(); }
  // A SPATIAL_REFERENCES row of the repository: its srid.
  int32_t repository_srid(double falsex, double xyunits, const char *srtext);
  // A coordinate reference (x/y origin -1000, units 1000; z, m origin
  // -100, units 1000) with the srid and text given.
  KvrCoordRefRecord *coordref(int32_t srid, const char *text = "UNKNOWN");
  // A stream of array size 10 with room for large shapes, released (its
  // ST_GEOMETRY buffers too) at tear-down.
  DB_StreamRecord *st_stream();
  std::unique_ptr<instancetest::Instance> inst_;
  std::vector<KvrCoordRefRecord *> refs_;
  std::vector<DB_StreamRecord *> st_streams_;
  void TearDown() override;
};

// A feature of `points` points along a line (or a point for 1), compressed
// for the coordinate reference; z and m when asked.
void make_line(Feature *f, KvrCoordRefRecord *cref, int32_t points, bool z, bool m);

// True when the server's plan of `query` (Oracle SQL, translated as the
// platform runs it; sequential scans discouraged, the tables being small)
// reads the index named `index` (any letter case); the plan in *plan.
bool plan_reads_index(const std::u16string &query, const std::string &index, std::string *plan);

// Prepares and runs `select`, whose one column is an ST_GEOMETRY value, on
// the stream with the value's object define, ready for db_sda_fetch. 0 or
// the first failing step's status.
int run_object_select(DB_StreamRecord *s, const char16_t *select);

}  // namespace sttest
