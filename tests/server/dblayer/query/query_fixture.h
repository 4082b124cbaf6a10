// The query tests' host description: built from plain lists, its texts kept
// alive by the builder, the shape the host hands to DB_stream_init_query_layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_conn.h"
#include "db_query.h"
#include "db_state_records.h"
#include "kvr.h"
#include "qel_extent_stats.h"
#include "qel_status.h"
#include "qel_varint.h"

namespace querytest {

struct Description {
  std::vector<std::u16string> columns{};
  std::vector<std::u16string> tables{};
  std::u16string where{};
  std::u16string by_clause{};
  std::u16string hint{};
  int32_t raw_columns = 0;
  int32_t query_type = 0;
  std::vector<SE_JoinExpression> joins{};  // items and texts point into the fields below
  int32_t entity_mask = 0;                 // the kinds of shape the rows are restricted to
  int32_t tiling = 0;                      // a tiling query
  // The host record over the texts above; valid while this object lives.
  SE_QueryInfo *info();

  // Storage of info(), not set by the tests.
  std::vector<SE_WCHAR *> column_ptrs_{}, table_ptrs_{};
  SE_SQL_CONSTRUCTW construct_{};
  SE_QueryInfo info_{};
};

// A join side owning its text.
struct JoinItem {
  std::u16string text;
  SE_QueryTableItem item{};
  JoinItem(int32_t kind, std::u16string t, const std::u16string &alias = u"");
};

// A stream of its own array size and points buffer (attribute buffer of
// 65536 bytes) on conn; freed with free_query_stream, which also frees the
// columns a describe gave it (the host's).
DB_StreamRecord *new_query_stream(DB_ConnectionRecord *conn, int32_t rows, int32_t points_bytes);
void free_query_stream(DB_StreamRecord *stream);

// One spatial filter by shape: window (the caller's) related to each
// fetched shape by the shape library's method, with the truth asked.
std::vector<SE_FILTERW> shape_filter(COMPRESSED_FEATURE *window, int32_t method, int32_t truth);

// The rectangle env as a compressed shape of the layer in shape (a fresh
// record); 0 or the first failing shape status.
int compressed_rectangle(COMPRESSED_FEATURE *shape, const SE_LayerRecord *layer,
                         const KvrShapeEnvelope &env);

// The feature and point counts of each tile of one extent-statistics
// request of the query on stream (no version selection); a failure is
// recorded and gives no tiles.
struct ExtentFigures {
  std::vector<int32_t> features, points;
};
ExtentFigures extent_figures(DB_StreamRecord *stream, SE_QueryInfo *query, int32_t flags,
                             const SE_EXTENT_STATS_ENVP &request);

// Extent statistics of a layer holding the five squares of five points
// each {10,10,20,20}, {150,50,160,60}, {190,150,210,160}, {350,250,360,260}
// and {500,500,510,510} (layer units), and stored totals of 100 features
// and 700 points, queried on stream by each method: tiled over 0..400 x
// 0..300 cut into 4 x 3 tiles of 100 (a square in every tile its envelope
// meets: tiles 0, 1, 5, 6 and 11), aggregate over that window (the
// squares' own points), refined (their count with the stored average of 7
// points) and quick (the stored totals).
void expect_five_squares_statistics(DB_StreamRecord *stream, SE_QueryInfo *query);

// A state record of the host: id, lineage name and the ids of its lineage
// before it (encoded as the host keeps them).
struct HostState {
  SE_StateRecord rec{};
  unsigned char buffer[64]{};
  HostState(int64_t id, int64_t lineage_name, const std::vector<int64_t> &before) {
    std::memcpy(rec.marker, "StA", 4);
    rec.state_id = id;
    rec.lineage_name = lineage_name;
    rec.lineage_count = int32_t(before.size());
    unsigned char ids[48];
    unsigned char *end = ids;
    for (int64_t v : before) end = SES_encode_varINT64(end, v);
    unsigned char *p = SES_encode_varLONG(buffer, LONG(end - ids));
    std::memcpy(p, ids, size_t(end - ids));
    rec.lineage = buffer;
  }
};

// A stream with its own array size and attribute buffer, freed at the end.
class FetchStream {
 public:
  FetchStream(DB_ConnectionRecord *conn, int32_t array_size, int32_t attr_bytes) {
    DB_StreamSettings settings{};
    settings.array_size = array_size;
    settings.attribute_buffer_size = attr_bytes;
    settings.points_buffer_size = 16 * array_size;
    EXPECT_EQ(DB_stream_init(&s_, conn, nullptr, &settings), 0);
  }
  // The described column definitions are the caller's.
  ~FetchStream() {
    SE_COLUMN_DEFW *defs = s_->column_defs;
    DB_stream_free(s_);
    free(defs);
    free(s_);
  }
  FetchStream(const FetchStream &) = delete;
  FetchStream &operator=(const FetchStream &) = delete;
  DB_StreamRecord *get() const { return s_; }
  DB_StreamRecord *operator->() const { return s_; }

 private:
  DB_StreamRecord *s_ = nullptr;
};

// The host's value buffers of one row, made from the described columns.
class HostRow {
 public:
  explicit HostRow(const DB_StreamRecord *s) {
    int32_t n = s->column_count;
    store_.resize(size_t(n));
    values.resize(size_t(n));
    indicators.assign(size_t(n), 0);
    blobs.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) {
      const SE_COLUMN_DEFW &def = s->column_defs[i];
      bool blob = def.qel_type == DB_COLTYPE_BLOB || def.qel_type == DB_COLTYPE_CLOB ||
                  def.qel_type == DB_COLTYPE_NCLOB;
      store_[i].assign(blob ? 60000 : size_t(def.size + 2) * 2 + sizeof(struct tm) + 24, '\x5a');
      blobs[i].data = store_[i].data();
      values[i] = blob ? static_cast<void *>(&blobs[i]) : store_[i].data();
    }
  }
  template <typename T>
  T get(int i) const {
    T v;
    memcpy(&v, values[size_t(i)], sizeof v);
    return v;
  }
  std::u16string text(int i) const { return static_cast<const char16_t *>(values[size_t(i)]); }
  std::string bytes(int i) const {
    return std::string(static_cast<const char *>(blobs[size_t(i)].data),
                       size_t(blobs[size_t(i)].length));
  }
  std::vector<void *> values;
  std::vector<int16_t> indicators;
  std::vector<DB_BlobValue> blobs;

 private:
  std::vector<std::string> store_;
};

// A logged-on stream with the test tables of the query binaries.
// A layer record of the test user's table.
SE_LayerRecord layer_of(int32_t id, int32_t storage, const std::u16string &table,
                        const std::u16string &column);

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  DB_ConnectionRecord *conn() { return conn_->get(); }
  // The statement of d built on stream_ (0 and the text, or the status).
  int build(Description &d, std::u16string *sql);
  // Prepares sql afresh on the stream (DB_stream_prepare_sql), binds its
  // parameters, runs it and counts the rows; the status of the first step
  // that fails.
  int run(const std::u16string &sql, int *rows);

  std::unique_ptr<dbtest::Conn> conn_;
  DB_StreamRecord *stream_ = nullptr;
};

// A statement text with each run of blanks made one blank, none at either
// end (the builders' texts compared with golden ones).
std::string one_blank(const std::u16string &text);

}  // namespace querytest
