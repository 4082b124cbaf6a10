// The query set-up tests' layers: on the QEL instance with the ST_GEOMETRY
// schema (the geometry tests' fixture), one business table per geometry
// storage, each registered with its row-id column and made a layer, the
// registration lookup of the host answered from the registry, and a
// stream of the instance's connection.
#pragma once

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "db_query.h"
#include "st_fixture.h"

namespace querytest {

// Layers of the fixture: QELBINARY (shapes in F<id>), SDO_GEOMETRY and
// ST_GEOMETRY, one of another user's table that QEL may not select, an
// SDO_GEOMETRY table registered without row-id column, an SDO_GEOMETRY and
// an ST_GEOMETRY table whose row-id column "Row Id" needs quotes; Q_PLAIN is no layer
// and Q_SDO_FREE an SDO_GEOMETRY table without registration; Q_PAIRS has a
// column of a user-defined object type.
inline constexpr int32_t kBinaryLayer = 301, kSdoLayer = 302, kStLayer = 303, kOtherLayer = 304,
                         kSdoNoRowIdLayer = 305;
// The registration ids the suites of this binary give their own tables
// (the tables named after an id, A<id> and D<id>, follow it): every id of
// the binary is listed here, once.
inline constexpr int32_t kStArchLayer = 306, kVersionedStLayer = 307, kRasterRegistration = 308,
                         kStBlobLayer = 309, kStOldLayer = 310, kVersionedBlobs = 311,
                         kSdoBlobLayer = 312, kStDiffLayer = 313, kSdoQuotedIdLayer = 314,
                         kStQuotedIdLayer = 315, kStQuotedColumnLayer = 316, kStStatsLayer = 317,
                         kStExtentLayer = 318, kStNarrowIdLayer = 319;
inline constexpr int32_t kRegistrationIds[] = {
    kBinaryLayer,     kSdoLayer,         kStLayer,          kOtherLayer,
    kSdoNoRowIdLayer, kStArchLayer,      kVersionedStLayer, kRasterRegistration,
    kStBlobLayer,     kStOldLayer,       kVersionedBlobs,   kSdoBlobLayer,
    kStDiffLayer,     kSdoQuotedIdLayer, kStQuotedIdLayer,  kStQuotedColumnLayer,
    kStStatsLayer,    kStExtentLayer,    kStNarrowIdLayer};
consteval bool S_ids_distinct() {
  for (size_t i = 0; i < std::size(kRegistrationIds); i++)
    for (size_t j = i + 1; j < std::size(kRegistrationIds); j++)
      if (kRegistrationIds[i] == kRegistrationIds[j]) return false;
  return true;
}
static_assert(S_ids_distinct(), "two suites of the binary share a registration id");
inline constexpr const char16_t *kOtherUser = u"Q_OTHER";

// The LAYERS and TABLE_REGISTRY rows of one layer (spatial column SHAPE,
// srid 9301) of the fixture's repository.
void add_layer(DB_ConnectionRecord *conn, int32_t id, const std::u16string &owner,
               const std::u16string &table, int32_t eflags, const std::u16string &rowid,
               int32_t object_flags = 7);

// The table QEL.<table> (OBJECTID, NAME, SHAPE of ST_GEOMETRY) made layer
// id of areas (add_layer); its record of the layers cache, null with the
// failure recorded.
SE_LayerRecord *st_layer_table(DB_ConnectionRecord *conn, int32_t id, const std::u16string &table);

// Writes shapes (nullptr: a NULL) as OBJECTID first on, into the
// spatial-type layer's table (OBJECTID, SHAPE) through the library's insert
// stream, one row a call or buffered (array_flag); in a state above 0 into
// the table's adds table (reg then marks the table multiversioned).
// Failures are recorded.
void write_shape_rows(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const SE_Registration &reg,
                      int64_t state, int32_t first, const std::vector<COMPRESSED_FEATURE *> &shapes,
                      int32_t array_flag = 0);

// The host's registered columns of QEL.<table>, named with their host
// types (the first the row-id column the server keeps, strings of 20
// characters), answered by the connection's column-list callback while
// this object lives.
class RegisteredColumns {
 public:
  RegisteredColumns(DB_ConnectionRecord *conn, const std::u16string &table,
                    const std::vector<std::pair<std::u16string, int32_t>> &columns);
  ~RegisteredColumns();
  RegisteredColumns(const RegisteredColumns &) = delete;
  RegisteredColumns &operator=(const RegisteredColumns &) = delete;

 private:
  DB_ConnectionRecord *conn_;
};

class QueryLayerTest : public sttest::StTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Replaces stream_ by a new stream of the connection.
  void fresh_stream();
  // DB_stream_init_query_layer over the columns, tables and where text, on
  // stream_ as it is.
  int init(const std::vector<std::u16string> &columns, const std::vector<std::u16string> &tables,
           const std::u16string &where = u"", const std::u16string &by = u"");
  // Runs the stream's prepared statement and counts its rows; the status of
  // the execute or fetch that fails.
  int rows(int *count);
  // The text the stream's statement was prepared from.
  std::u16string prepared_sql();

  DB_StreamRecord *stream_ = nullptr;
};

}  // namespace querytest
