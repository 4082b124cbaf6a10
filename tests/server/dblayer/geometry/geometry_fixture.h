// Set-up of the geometry subsystem's database tests, over the repository
// fixture: one spatial reference, layers of any storage with their F<id>
// and S<id> tables made directly or by the layers subsystem, a writing
// stream bound to a layer, the host's feature-id range and registration
// lookup (table T<n> is registration n), the id-list collection type,
// compressed features built from the shared shape cases, and readers of
// stored bytes and numbers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db_geometry.h"
#include "db_layers.h"
#include "qel_feature.h"
#include "repo_fixture.h"
#include "shape_cases.h"

namespace geomtest {

using Bytes = std::vector<unsigned char>;

// Spatial reference 1: false origins -400, -300, z -100, m -100; 1000 units
// on every axis.
constexpr int32_t kSrid = 1;

// A zeroed compressed feature that frees what it holds.
struct Feature : COMPRESSED_FEATURE {
  Feature() : COMPRESSED_FEATURE{} {}
  ~Feature() { SES_comp_feature_free(this); }
  Feature(const Feature &) = delete;
  Bytes bytes() const;
};

std::u16string S16(long long v);

// Spoilings of a built feature that every shape writer must refuse with
// SE_INVALID_SHAPE, writing nothing: counts and entity that do not match
// the buffer, a million points claimed, a buffer cut short of its head's
// length or announcing more than it holds, a body that does not decode.
struct HostileCase {
  const char *name;
  void (*spoil)(Feature &);
};
std::vector<HostileCase> hostile_buffer_cases();

class GeometryTest : public repotest::RepositoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The LAYERS row of layer id on table (column SHAPE, spatial reference 1).
  void insert_layer_row(int32_t id, const std::u16string &table, int32_t eflags, double gsize1 = 0,
                        double gsize2 = 0);
  // A LAYERS row of the given flags and grid size on table T<id> (made
  // too), with F<id> and S<id> in the feature-table layouts.
  void make_layer(int32_t id, int32_t eflags, double gsize1 = 100, double gsize2 = 0);
  // The same layer with its F<id> and S<id> made by the layers subsystem
  // (DB_layer_create_tables).
  void create_layer(int32_t id, int32_t eflags, double gsize1 = 100, double gsize2 = 0);
  // A stream of array size rows whose layer is the cached record of id
  // (none for id 0).
  DB_StreamRecord *open_stream(int32_t id, int32_t rows = 10);
  SE_LayerRecord *layer(int32_t id);
  // Builds the shape case with the layer's reference and compresses it.
  void build(Feature &f, const shapecases::ShapeCase &c, SE_LayerRecord *layer, bool z, bool m);
  // The bytes of a RAW or BLOB expression of one row (rawtohex on the server).
  Bytes bytes_of(const std::u16string &sql);
  // expr of the first row of "FROM ..." rest, as a number.
  double number_of(const std::u16string &expr, const std::u16string &rest);
  int count_of(const std::u16string &sql);
  bool is_null(const std::u16string &sql);

 private:
  std::vector<DB_StreamRecord *> streams_;
};

}  // namespace geomtest
