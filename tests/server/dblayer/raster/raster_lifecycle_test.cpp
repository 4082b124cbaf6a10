// A raster column's whole life in each storage kind, against the server:
// the column made, a raster of two bands with a pyramid level written
// through a stream (its row and its tiles; GeoRaster generates its level
// from the written one), its bands and tiles read back byte for byte, a
// band changed through an update stream, the table made multiversioned
// with an edit holding the raster while its base row goes, the raster
// deleted with its last row, and the column dropped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "db_instance.h"
#include "db_logfile.h"
#include "db_query.h"
#include "db_versioning.h"
#include "db_write.h"
#include "oci_fault.h"
#include "qel_query.h"
#include "qel_raster.h"
#include "qel_string.h"
#include "raster_fixture.h"
#include "raster_internal.h"

namespace rastertest {
namespace {

constexpr int32_t kTile = 16;  // 4 x 4 pixels of 8 bits

SE_COLUMN_DEFW S_column(const std::u16string &name, int32_t type) {
  SE_COLUMN_DEFW d{};
  SES_wstrncpy(d.name, name.c_str(), DB_COLUMN_NAME_CAPACITY - 1);
  d.qel_type = type;
  d.nullable = 1;
  d.row_id_type = DB_ROWID_NONE;
  return d;
}

SE_WCHAR *S_where(const std::u16string &text) {
  auto *w = static_cast<SE_WCHAR *>(calloc(text.size() + 1, sizeof(SE_WCHAR)));
  std::memcpy(w, text.c_str(), text.size() * sizeof(SE_WCHAR));
  return w;
}

// The bytes of one tile: every pixel tells its band, level, row and column.
std::string S_tile(int32_t band, int32_t level, int32_t row, int32_t column) {
  std::string t(kTile, '\0');
  for (int32_t i = 0; i < kTile; i++)
    t[size_t(i)] = char(band * 50 + level * 20 + row * 7 + column * 3 + i);
  return t;
}

using TileKey = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // band, level, row, column

class RasterLifecycle : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static const char *const kPackages[] = {"registry_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    ASSERT_EQ(DB_instance_states_table_create(conn(), nullptr), 0) << xerr();
    ASSERT_EQ(DB_instance_modified_table_create(conn(), nullptr), 0) << xerr();
    ASSERT_EQ(DB_instance_lineages_table_create(conn(), nullptr, 0, 1, 0), 0) << xerr();
  }
  int32_t kind() const { return kind_; }
  bool geo() const { return kind() == DB_RASTER_KIND_GEORASTER; }
  // The band's id in the tiles and band records: a band id of the host's,
  // or for GeoRaster storage the band's number.
  int32_t band_key(int32_t k) const { return geo() ? k : 100 + k; }
  SE_RasterBandRecord band(int32_t k, int32_t types) const {
    SE_RasterBandRecord b{};
    b.rasterband_id = band_key(k);
    b.sequence_nbr = k;
    b.raster_id = kRaster;
    b.rastercolumn_id = kColumn;
    b.band_types = types;
    b.band_width = b.band_height = 8;
    b.block_width = b.block_height = 4;
    b.band_flags = 1 << 16;  // pyramid up to level 1
    b.eminx = b.eminy = 0;
    b.emaxx = b.emaxy = 70;
    return b;
  }
  // The column, its storage and the table's registration.
  void make() {
    if (kind() == DB_RASTER_KIND_ST_RASTER) {
      std::string why;
      ASSERT_TRUE(install_st_raster(&why)) << why;
    }
    business_table(kColumn);
    reg_ = registration(kColumn, DB_REG_HAS_RASTER | DB_REG_HAS_ROWID);
    column_ = record(kColumn, kColumn, kind());
    ASSERT_NO_FATAL_FAILURE(add_column(&column_, reg_));
  }
  // Row 1 with the raster through an insert stream, then its tiles.
  void write(int32_t types) {
    bands_[0] = band(1, types);
    bands_[1] = band(2, types);
    if (!geo() && kind() != DB_RASTER_KIND_ST_RASTER) {
      SE_RasterRecord r{};
      r.raster_id = kRaster;
      r.rastercolumn_id = kColumn;
      ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
      for (const SE_RasterBandRecord &b : bands_)
        ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0);
    }
    DB_StreamRecord *s = raster_stream(kColumn, 100000);
    ASSERT_NE(s, nullptr);
    std::u16string id = u"ID", raster = u"RASTER", table = u"T" + S16(kColumn);
    const SE_WCHAR *names[] = {id.c_str(), raster.c_str()};
    ASSERT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg_, 0, 2, names, nullptr), 0)
        << xerr(s);
    SE_COLUMN_DEFW defs[] = {S_column(u"ID", DB_COLTYPE_INT32),
                             S_column(u"RASTER", DB_COLTYPE_RASTER)};
    if (geo()) {  // a block insert refused at a bind is made again by the next set-up
      QELOCIBindNameFault("QEL_RDT", ":col_nbr", 1036);
      EXPECT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), SE_DB_IO_ERROR);
      QELOCIBindNameFault(nullptr, nullptr, 0);
    }
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << xerr(s);
    int32_t row_id = 1;
    SE_RasterAttrRecord value{};
    value.raster_id = kRaster;
    value.band_count = value.band_slots = 2;
    value.bands = bands_;
    void *values[] = {&row_id, &value};
    int16_t indicators[] = {2, 2};
    ASSERT_EQ(DB_stream_execute_insert_table(s, indicators, values, 1, 0), 0) << xerr(s);
    for (int32_t k = 1; k <= 2; k++)
      for (int32_t level = 0; level <= (geo() ? 0 : 1); level++)
        for (int32_t row = 0; row < (level ? 1 : 2); row++)
          for (int32_t col = 0; col < (level ? 1 : 2); col++) {
            std::string t = std::string(4, '\0') + S_tile(k, level, row, col);
            ASSERT_EQ(
                DB_execute_insert_tile(s, kRaster, band_key(k), row, col, level,
                                       reinterpret_cast<unsigned char *>(t.data()), kTile, kTile),
                0)
                << xerr(s);
            written_[{band_key(k), level, row, col}] = S_tile(k, level, row, col);
          }
    ASSERT_EQ(DB_execute_insert_tile(s, kRaster, 0, 0, 0, 0, nullptr, 0, kTile), 0) << xerr(s);
    if (geo()) pyramid();
  }
  // GeoRaster: level 1 generated from level 0 by nearest neighbour, each
  // of its cells the level-0 cell at twice its row and column.
  void pyramid() {
    DB_StreamRecord *s = raster_stream(kColumn, 100000, 8);
    ASSERT_NE(s, nullptr);
    std::u16string column = u"RASTER", table = u"T" + S16(kColumn);
    const SE_WCHAR *names[] = {column.c_str()};
    ASSERT_EQ(DB_stream_init_update_table(s, &reg_, table.c_str(), 1, names, S_where(u"ID = 1")), 0)
        << xerr(s);
    SE_RasterAttrRecord value{};
    value.max_level = 1;
    value.resampling = 1;
    ASSERT_EQ(DB_geor_update_pyramid(s, &reg_, nullptr, &column_, &value, 0), 0) << xerr(s);
    for (int32_t k = 1; k <= 2; k++) {
      std::string t(kTile, '\0');
      for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++)
          t[size_t(y * 4 + x)] =
              S_tile(k, 0, (2 * y) / 4, (2 * x) / 4)[size_t(((2 * y) % 4) * 4 + (2 * x) % 4)];
      written_[{band_key(k), 1, 0, 0}] = t;
    }
  }
  // A query stream over ID and RASTER, executed.
  DB_StreamRecord *query() {
    DB_StreamRecord *s = raster_stream(kColumn, 100000, 2);
    if (!s) return nullptr;
    s->stream_settings.array_size = 2;
    id_ = u"ID";
    raster_ = u"RASTER";
    table_ = owner() + u".T" + S16(kColumn);
    order_ = u"ORDER BY ID";
    columns_[0] = id_.data();
    columns_[1] = raster_.data();
    tables_[0] = table_.data();
    construct_ = SE_SQL_CONSTRUCTW{1, tables_, nullptr};
    SES_initialize_queryinfo(&info_);
    info_.num_columns = 2;
    info_.columns = columns_;
    info_.sql_construct = &construct_;
    info_.by_clause = order_.data();
    EXPECT_EQ(DB_stream_init_query_layer(s, &info_, nullptr, nullptr, nullptr), 0) << xerr(s);
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    EXPECT_EQ(DB_stream_describe_sql(s, &reg_, &count, &described, nullptr, nullptr), 0) << xerr(s);
    EXPECT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0) << xerr(s);
    described_.push_back(described);
    return s;
  }
  // Reads row 1 back: its bands, then every tile at level (all bands).
  void read_back(int32_t types, int32_t level, int32_t levels = 1) {
    DB_StreamRecord *s = query();
    ASSERT_NE(s, nullptr);
    int32_t row_id = 0;
    SE_RasterAttrRecord value{};
    void *values[] = {&row_id, &value};
    int16_t indicators[2] = {0, 0};
    ASSERT_EQ(DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr), 0) << xerr(s);
    EXPECT_EQ(row_id, 1);
    EXPECT_EQ(indicators[1], 2);
    ASSERT_EQ(value.band_count, 2);
    for (int32_t k = 0; k < 2; k++) {
      const SE_RasterBandRecord &b = value.bands[k];
      EXPECT_EQ(b.rasterband_id, band_key(k + 1));
      EXPECT_EQ(b.sequence_nbr, k + 1);
      EXPECT_EQ(b.raster_id, kRaster);
      EXPECT_EQ(b.rastercolumn_id, kColumn);
      EXPECT_EQ(b.band_types >> 16, types >> 16);
      EXPECT_EQ(b.band_width, 8);
      EXPECT_EQ(b.band_height, 8);
      EXPECT_EQ(b.block_width, 4);
      EXPECT_EQ(b.block_height, 4);
      EXPECT_EQ(b.band_flags >> 16, levels) << "pyramid levels";
      EXPECT_DOUBLE_EQ(b.emaxx, 70.0);
    }
    auto *c =
        static_cast<SE_RasterConstraintRecord *>(calloc(1, sizeof(SE_RasterConstraintRecord)));
    c->level = level;
    c->order = DB_TILE_ORDER_BY_ROW;
    ASSERT_EQ(DB_stream_set_raster_constraint(s, c, 0, 0, kTile + 4), 0) << xerr(s);
    ASSERT_EQ(DB_stream_init_raster_query(s), 0) << xerr(s);
    std::map<TileKey, std::string> read;
    SE_RasterTileRecord t{};
    int rc;
    while ((rc = DB_stream_fetch_tile(s, kRaster, &t)) == 0)
      read[{t.rasterband_id, t.level, t.row, t.column}] =
          std::string(reinterpret_cast<char *>(t.data), size_t(t.length));
    EXPECT_EQ(rc, SE_FINISHED) << xerr(s);
    std::map<TileKey, std::string> expected;
    for (const auto &[key, bytes] : written_)
      if (std::get<1>(key) == level) expected[key] = bytes;
    EXPECT_EQ(read, expected);
    // An ST_Raster or GeoRaster raster's statement is made at its first
    // fetch: one refused at a bind is made again by the next fetch.
    if (kind() != DB_RASTER_KIND_BLOB) {
      ASSERT_EQ(DB_stream_init_raster_query(s), 0) << xerr(s);
      QELOCIBindFault(geo() ? "rasterBlock FROM" : "NO_EXPAND", 1036);
      EXPECT_EQ(DB_stream_fetch_tile(s, kRaster, &t), SE_DB_IO_ERROR);
      QELOCIBindFault(nullptr, 0);
      std::map<TileKey, std::string> again;
      while ((rc = DB_stream_fetch_tile(s, kRaster, &t)) == 0)
        again[{t.rasterband_id, t.level, t.row, t.column}] =
            std::string(reinterpret_cast<char *>(t.data), size_t(t.length));
      EXPECT_EQ(rc, SE_FINISHED) << xerr(s);
      EXPECT_EQ(again, expected);
    }
    // A constraint of band 2 handed to the stream twice still names band 2.
    auto *second =
        static_cast<SE_RasterConstraintRecord *>(calloc(1, sizeof(SE_RasterConstraintRecord)));
    second->level = level;
    second->order = DB_TILE_ORDER_BY_ROW;
    second->band_count = 1;
    second->bands = static_cast<int32_t *>(malloc(sizeof(int32_t)));
    second->bands[0] = 2;
    for (int round = 0; round < 2; round++)
      ASSERT_EQ(DB_stream_set_raster_constraint(s, second, 0, 0, kTile + 4), 0) << xerr(s);
    ASSERT_EQ(DB_stream_init_raster_query(s), 0) << xerr(s);
    std::set<int32_t> bands;
    int tiles = 0;
    while ((rc = DB_stream_fetch_tile(s, kRaster, &t)) == 0) bands.insert(t.rasterband_id), tiles++;
    EXPECT_EQ(rc, SE_FINISHED) << xerr(s);
    EXPECT_EQ(bands, std::set<int32_t>{band_key(2)});
    EXPECT_EQ(tiles, int(expected.size() / 2));
    // One band's tiles at level 0 through the pixel query.
    if (level == 0) {
      ENVELOPE window{0, 0, 1, 1};
      ASSERT_EQ(DB_stream_query_pixel_data(s, kRaster, band_key(2), 0, &window, 0, 0, kTile + 4,
                                           geo() ? 1 : 0, 0),
                0)
          << xerr(s);
      int32_t row = 0, col = 0, length = 0;
      unsigned char *data = nullptr;
      int n = 0;
      while ((rc = DB_stream_next_pixel_data(s, &row, &col, &data, &length, geo() ? 1 : 0,
                                             kTile)) == 0) {
        TileKey key{band_key(2), 0, row, col};
        EXPECT_EQ(std::string(reinterpret_cast<char *>(data), size_t(length)), written_[key]);
        n++;
      }
      EXPECT_EQ(rc, SE_FINISHED) << xerr(s);
      EXPECT_EQ(n, 4);
    }
    free(value.bands);
  }
  // Row 1's raster written again with the band type given, through an
  // update stream (native storage: the band rows).
  void update(int32_t types) {
    for (SE_RasterBandRecord &b : bands_) b.band_types = types;
    if (!geo() && kind() != DB_RASTER_KIND_ST_RASTER) {
      for (const SE_RasterBandRecord &b : bands_)
        ASSERT_EQ(DB_rasterband_def_update(conn(), &b), 0) << xerr();
    }
    DB_StreamRecord *s = raster_stream(kColumn, 100000, 4);
    ASSERT_NE(s, nullptr);
    std::u16string column = u"RASTER", table = u"T" + S16(kColumn);
    const SE_WCHAR *names[] = {column.c_str()};
    ASSERT_EQ(DB_stream_init_update_table(s, &reg_, table.c_str(), 1, names, S_where(u"ID = 1")), 0)
        << xerr(s);
    SE_COLUMN_DEFW defs[] = {S_column(u"RASTER", DB_COLTYPE_RASTER)};
    ASSERT_EQ(DB_stream_init_update_buffer(s, 1, defs), 0) << xerr(s);
    SE_RasterAttrRecord value{};
    value.raster_id = kRaster;
    value.band_count = value.band_slots = 2;
    value.bands = bands_;
    void *values[] = {&value};
    int16_t indicators[] = {2};
    ASSERT_EQ(DB_stream_execute_update_table(s, indicators, values, 0), 0) << xerr(s);
  }
  // Row 1's raster id (and for the object kinds its bands) through an
  // update stream's lookup, for fetch arrays of one row and of ten; reg
  // multiversioned: as the base state sees the row.
  void lookup(const SE_Registration &reg) {
    bool versioned = (reg.object_flags & DB_REG_MULTIVERSION) != 0;
    bool objects = geo() || kind() == DB_RASTER_KIND_ST_RASTER;
    for (int32_t array : {1, 10}) {
      SCOPED_TRACE(testing::Message() << "array " << array << (versioned ? " versioned" : ""));
      DB_StreamRecord *s = raster_stream(kColumn, 100000, 4);
      ASSERT_NE(s, nullptr);
      s->stream_settings.array_size = array;
      std::u16string column = u"RASTER", table = u"T" + S16(kColumn), other = u"ID";
      const SE_WCHAR *names[] = {column.c_str()};
      ASSERT_EQ(DB_stream_init_update_table(s, &reg_, table.c_str(), 1, names, S_where(u"ID = 1")),
                0)
          << xerr(s);
      DB_StateSelect select{};
      select.filter_type = DB_FILTER_STANDARD;
      int32_t raster_id = -1, count = -1;
      SE_RasterBandRecord *bands = nullptr;
      ASSERT_EQ(DB_stream_query_raster_id(s, &reg, &select, other.c_str(), nullptr, 0, &raster_id,
                                          &count, &bands),
                0)
          << xerr(s);
      EXPECT_EQ(raster_id, kRaster);
      EXPECT_EQ(count, objects ? 2 : 0);
      for (int32_t k = 0; bands && k < count; k++)
        EXPECT_EQ(bands[k].rasterband_id, band_key(k + 1));
      free(bands);
    }
  }
  // The deleted-raster logs of the edit's rows in adds (state 1, row 1):
  // by their state, and by a log of their row ids, each holds the raster.
  void deleted_logs(const SE_Registration &reg, const std::u16string &adds) {
    ASSERT_EQ(DB_log_init(conn()), 0) << xerr();
    auto ids_of = [&](SE_LogFile *log) {
      int32_t fd = 0, n = 0, ids[4] = {0, 0, 0, 0};
      EXPECT_EQ(DB_log_open(conn(), log, 0, &fd), 0) << xerr();
      DB_log_get_id_list(conn(), fd, 4, ids, &n);
      DB_log_close(conn(), fd);
      EXPECT_EQ(DB_log_delete(conn(), log->name), 0) << xerr();
      return n == 1 ? ids[0] : -n;
    };
    SE_LogFile log{};
    EXPECT_EQ(db_raster_create_deleted_logfile_by_state(conn(), &reg, adds.c_str(), u"1", &log), 0)
        << xerr();
    if (log.name[0]) {
      EXPECT_EQ(ids_of(&log), kRaster) << "by state";
    }
    SE_LogFile rows{};
    ASSERT_EQ(DB_log_make_name(conn(), rows.name), 0);
    db_wcopy(rows.table_name, DB_LOG_NAME_UNITS, adds.c_str());
    rows.registration_id = reg.registration_id;
    rows.registration = reg;
    rows.flags = SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;
    int32_t fd = 0, row = 1;
    ASSERT_EQ(DB_log_open(conn(), &rows, 1, &fd), 0) << xerr();
    ASSERT_EQ(DB_log_add_id_list(conn(), fd, &row, 1), 0) << xerr();
    ASSERT_EQ(DB_log_close(conn(), fd), 0);
    ASSERT_EQ(DB_log_get_by_name(conn(), rows.name, &rows), 0) << xerr();
    log = SE_LogFile{};
    EXPECT_EQ(db_raster_create_deleted_logfile(conn(), &reg, adds.c_str(), &rows, 1, &log), 0)
        << xerr();
    if (log.name[0]) {
      EXPECT_EQ(ids_of(&log), kRaster) << "by a log of row ids";
    }
    EXPECT_EQ(DB_log_delete(conn(), rows.name), 0);
    DB_log_end(conn());
  }
  // What is left of the raster: its tile count in the storage.
  int tiles() {
    std::u16string id = S16(kColumn);
    std::u16string sql =
        geo() ? u"SELECT COUNT(*) FROM qel_rdt_" + id : u"SELECT COUNT(*) FROM qel_blk_" + id;
    return std::atoi(one(sql).c_str());
  }
  void life();
  void TearDown() override {
    for (SE_COLUMN_DEFW *d : described_) free(d);
    RasterTest::TearDown();
  }

  // The kind of the pass, its raster column (and table) and raster.
  int32_t kind_ = 0, kColumn = 0, kRaster = 0;
  SE_Registration reg_{};
  SE_RasterColumnRecord column_{};
  SE_RasterBandRecord bands_[2]{};
  std::map<TileKey, std::string> written_;
  std::u16string id_, raster_, table_, order_;
  SE_WCHAR *columns_[2]{}, *tables_[1]{};
  SE_SQL_CONSTRUCTW construct_{};
  SE_QueryInfo info_{};
  std::vector<SE_COLUMN_DEFW *> described_;
};

// One pass for each storage kind, on a table of its own.
TEST_F(RasterLifecycle, EachStorageKind) {
  const struct {
    const char *name;
    int32_t kind;
  } kinds[] = {{"BLOB", DB_RASTER_KIND_BLOB},
               {"ST_RASTER", DB_RASTER_KIND_ST_RASTER},
               {"SDO_GEORASTER", DB_RASTER_KIND_GEORASTER}};
  int32_t column = 5;
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.name);
    kind_ = k.kind;
    kColumn = column++;
    kRaster = kColumn * 10;
    written_.clear();
    // A repository whose ST_Geometry types are its own still takes the
    // ST_Raster family from QEL, where its package is.
    if (kind_ == DB_RASTER_KIND_ST_RASTER) db_wcopy(conn()->st_geometry_owner, 32, owner().c_str());
    life();
    conn()->st_geometry_owner[0] = 0;
    if (HasFatalFailure()) return;
  }
}

void RasterLifecycle::life() {
  make();
  const int32_t k8 = 64 << 16, k16 = 128 << 16;  // 8-bit and 16-bit unsigned pixels
  write(k8);
  read_back(k8, 0);
  read_back(k8, 1);
  update(k16);
  read_back(k16, 0, geo() ? 0 : 1);  // a GeoRaster written anew has no pyramid until made
  lookup(reg_);

  // Versioned: an edit of the row holds the raster while the base row goes.
  SE_Registration versioned = reg_;
  versioned.object_flags |= DB_REG_MULTIVERSION;
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &versioned, 1), 0) << xerr();
  lookup(versioned);
  std::u16string id = S16(kColumn), adds = u"a" + id;
  repotest::exec(conn(), u"INSERT INTO " + adds +
                             u" (id, raster, qel_state_id) SELECT id, raster, "
                             u"1 FROM t" +
                             id);
  // A GeoRaster value has its raster id inside the object: its rasters
  // are not logged by these.
  if (!geo()) deleted_logs(versioned, owner() + u"." + adds);
  repotest::exec(conn(), u"DELETE FROM t" + id);
  EXPECT_EQ(tiles(), int(written_.size())) << "the edit still names the raster";
  repotest::exec(conn(), u"INSERT INTO t" + id + u" (id, raster) SELECT id, raster FROM " + adds);
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &versioned, 0), 0) << xerr();
  EXPECT_EQ(tiles(), int(written_.size())) << "the base row names the raster again";

  // The last row goes with its raster.
  DB_StreamRecord *d = raster_stream(kColumn, 100000, 16);
  ASSERT_EQ(DB_stream_delete_row(d, &reg_, 1), 0) << xerr(d);
  EXPECT_EQ(tiles(), 0);
  if (!geo() && kind() != DB_RASTER_KIND_ST_RASTER) {
    EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_bnd_" + id), "0");
  }

  ASSERT_EQ(DB_rastercolumn_drop_user_trigger(conn(), kColumn), 0) << xerr();
  ASSERT_EQ(DB_rastercolumn_set_null(conn(), &column_, &reg_), 0) << xerr();
  ASSERT_EQ(DB_rastercolumn_drop_tables(conn(), &column_), 0) << xerr();
  ASSERT_EQ(DB_sp_rastercolumn_def_delete(conn(), kColumn), 0) << xerr();
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_tables WHERE table_name LIKE 'QEL\\_%\\_" + id +
                u"' ESCAPE '\\'"),
            "0");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_tab_columns WHERE table_name = 'T" + id +
                u"' AND column_name = 'RASTER'"),
            "0");
  // Oracle's GeoRaster trigger stays with the table (it goes with it).
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_triggers WHERE trigger_name NOT LIKE 'GRDMLTR%'"), "0");
}

// ST_Raster values of band definitions written row after row through one
// stream: each row's object holds its own bands only and the one
// rastercolumnID property; a NULL raster is stored NULL, not as the row
// before's value.
TEST_F(RasterLifecycle, StValuesRowAfterRow) {
  kind_ = DB_RASTER_KIND_ST_RASTER;
  kColumn = 5;
  db_wcopy(conn()->st_geometry_owner, 32, owner().c_str());
  make();
  if (HasFatalFailure()) return;
  DB_StreamRecord *s = raster_stream(kColumn, 100000);
  ASSERT_NE(s, nullptr);
  std::u16string idc = u"ID", raster = u"RASTER", table = u"T5";
  const SE_WCHAR *names[] = {idc.c_str(), raster.c_str()};
  ASSERT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg_, 0, 2, names, nullptr), 0)
      << xerr(s);
  SE_COLUMN_DEFW defs[] = {S_column(u"ID", DB_COLTYPE_INT32),
                           S_column(u"RASTER", DB_COLTYPE_RASTER)};
  ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << xerr(s);
  for (int32_t row = 1; row <= 3; row++) {
    kRaster = 100 + row;
    SE_RasterBandRecord bands[3] = {band(1, 64 << 16), band(2, 64 << 16), band(3, 64 << 16)};
    for (SE_RasterBandRecord &b : bands) b.rasterband_id += 10 * row;
    SE_RasterAttrRecord value{};
    value.raster_id = kRaster;
    value.band_count = value.band_slots = row == 1 ? 3 : 1;
    value.bands = bands;
    int32_t row_id = row;
    void *values[] = {&row_id, &value};
    int16_t indicators[] = {2, int16_t(row == 3 ? 1 : 2)};
    ASSERT_EQ(DB_stream_execute_insert_table(s, indicators, values, 1, 0), 0) << xerr(s);
  }
  EXPECT_EQ(list(u"SELECT t.id || ':' || t.raster.raster_id || ':' || b.rasterband_id || ':' || "
                 u"b.sequence_nbr FROM t5 t, TABLE(t.raster.rasterband_list) b ORDER BY 1"),
            "1:101:111:1,1:101:112:2,1:101:113:3,2:102:121:1");
  EXPECT_EQ(list(u"SELECT t.id || ':' || p.name || '=' || p.value FROM t5 t, "
                 u"TABLE(t.raster.properties) p ORDER BY 1"),
            "1:rastercolumnID=5,2:rastercolumnID=5");
  EXPECT_EQ(one(u"SELECT count(*) FROM t5 t WHERE t.raster IS NULL AND t.id = 3"), "1");
  conn()->st_geometry_owner[0] = 0;
}

// The host's classification of the pass's raster column.
int32_t g_value_kind = 0;
int32_t S_value_kind(void *, const SE_RasterColumnRecord *) { return g_value_kind; }

// ST_Raster columns whose values the host classifies as auxiliary objects
// (3) or pixel data (4): no storage tables nor trigger of their own; a row
// written with its content, a NULL row, and a raster without content (no
// serialized object; pixel data without a pixel block, its bands kept),
// all read back; the last reuses the first row's place in the fetch array
// and reads no content of it.
TEST_F(RasterLifecycle, StValueKindsWriteTheirContent) {
  int32_t column = 8;
  for (int32_t v : {3, 4}) {
    SCOPED_TRACE(v);
    g_value_kind = v;
    conn()->host_block.raster_value_kind_cb = &S_value_kind;
    kind_ = DB_RASTER_KIND_ST_RASTER;
    kColumn = column++;
    kRaster = kColumn * 10;
    make();
    if (HasFatalFailure()) return;
    std::u16string id = S16(kColumn);
    EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_tables WHERE table_name LIKE 'QEL\\_%\\_" + id +
                  u"' ESCAPE '\\'"),
              "0");
    EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_triggers WHERE table_name = 'T" + id + u"'"), "0");

    // Row 1 with its content (and for pixel data its bands), row 2 NULL,
    // row 3 without content.
    const std::string content = serialized_bytes(v, 300);
    bands_[0] = band(1, 64 << 16);
    bands_[1] = band(2, 64 << 16);
    SerializedObject object(content.data(), int32_t(content.size()));
    SePixelBlock pixels;
    pixels.serialized.set(content.data(), int32_t(content.size()));
    DB_StreamRecord *s = raster_stream(kColumn, 100000);
    ASSERT_NE(s, nullptr);
    std::u16string idc = u"ID", raster = u"RASTER", table = u"T" + id;
    const SE_WCHAR *names[] = {idc.c_str(), raster.c_str()};
    ASSERT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg_, 0, 2, names, nullptr), 0)
        << xerr(s);
    SE_COLUMN_DEFW defs[] = {S_column(u"ID", DB_COLTYPE_INT32),
                             S_column(u"RASTER", DB_COLTYPE_RASTER)};
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << xerr(s);
    for (int32_t row = 1; row <= 3; row++) {
      int32_t row_id = row;
      SE_RasterAttrRecord value{};
      value.raster_id = kRaster;
      if (v == 4) {
        value.band_count = value.band_slots = 2;
        value.bands = bands_;
        value.pixel_block = row == 3 ? nullptr : &pixels;
      } else {
        value.serialized_object = row == 3 ? nullptr : &object;
      }
      void *values[] = {&row_id, &value};
      int16_t indicators[] = {2, int16_t(row == 2 ? 1 : 2)};
      ASSERT_EQ(DB_stream_execute_insert_table(s, indicators, values, 1, 0), 0) << xerr(s);
    }

    DB_StreamRecord *q = query();
    ASSERT_NE(q, nullptr);
    for (int32_t row = 1; row <= 3; row++) {
      SCOPED_TRACE(row);
      int32_t row_id = 0;
      SE_RasterAttrRecord value{};
      void *values[] = {&row_id, &value};
      int16_t indicators[2] = {0, 0};
      ASSERT_EQ(DB_stream_fetch_row(q, 0, values, indicators, nullptr, nullptr), 0) << xerr(q);
      EXPECT_EQ(row_id, row);
      EXPECT_EQ(indicators[1], row == 2 ? 1 : 2);
      auto *o = static_cast<SerializedObject *>(value.serialized_object);
      auto *p = static_cast<SePixelBlock *>(value.pixel_block);
      const SerializedObject *read = v == 3 ? o : (p ? &p->serialized : nullptr);
      if (row == 1) {
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(read->data()), size_t(read->length())),
                  content);
        ASSERT_EQ(value.band_count, v == 4 ? 2 : 0);
        for (int32_t k = 0; k < value.band_count; k++)
          EXPECT_EQ(value.bands[k].rasterband_id, band_key(k + 1));
      } else {
        EXPECT_TRUE(read == nullptr || read->length() == 0);
      }
      if (row == 3) {
        ASSERT_EQ(value.band_count, v == 4 ? 2 : 0);
        for (int32_t k = 0; k < value.band_count; k++)
          EXPECT_EQ(value.bands[k].rasterband_id, band_key(k + 1));
      }
      delete o;
      delete p;
      free(value.bands);
    }
  }
  conn()->host_block.raster_value_kind_cb = nullptr;
}

}  // namespace
}  // namespace rastertest
