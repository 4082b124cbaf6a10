// The GeoRaster column tests' fixture: T<n> with a GeoRaster column made
// through the library's own operations, rows written through an insert
// stream and read back through a query stream, the stored metadata read
// with the server's XPath functions, and update streams for pyramid
// requests and raster-id lookups.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_query.h"
#include "db_write.h"
#include "qel_query.h"
#include "qel_raster.h"
#include "qel_string.h"
#include "raster_fixture.h"

namespace rastertest {

const char16_t kNs[] = u"'xmlns=\"http://xmlns.oracle.com/spatial/georaster\"'";

inline SE_COLUMN_DEFW S_column(const std::u16string &name, int32_t type) {
  SE_COLUMN_DEFW d{};
  SES_wstrncpy(d.name, name.c_str(), DB_COLUMN_NAME_CAPACITY - 1);
  d.qel_type = type;
  d.nullable = 1;
  d.row_id_type = DB_ROWID_NONE;
  return d;
}

inline SE_WCHAR *S_where(const std::u16string &text) {
  auto *w = static_cast<SE_WCHAR *>(calloc(text.size() + 1, sizeof(SE_WCHAR)));
  std::memcpy(w, text.c_str(), text.size() * sizeof(SE_WCHAR));
  return w;
}

class GeoRasterTest : public RasterTest {
 protected:
  // T<n> with a GeoRaster column (raster column n), or a column of
  // another storage kind.
  void make(int32_t n, int32_t kind = DB_RASTER_KIND_GEORASTER) {
    n_ = n;
    business_table(n);
    reg_ = registration(n, DB_REG_HAS_RASTER | DB_REG_HAS_ROWID);
    column_ = record(n, n, kind);
    ASSERT_NO_FATAL_FAILURE(add_column(&column_, reg_));
  }
  std::u16string table() const { return u"T" + S16(n_); }
  // Row id with value (NULL for none) written through an insert stream.
  void write(int32_t id, SE_RasterAttrRecord *value) {
    DB_StreamRecord *s = raster_stream(n_, 100000);
    ASSERT_NE(s, nullptr);
    std::u16string idc = u"ID", raster = u"RASTER", t = table();
    const SE_WCHAR *names[] = {idc.c_str(), raster.c_str()};
    ASSERT_EQ(DB_stream_init_insert_table(s, t.c_str(), &reg_, 0, 2, names, nullptr), 0) << xerr(s);
    SE_COLUMN_DEFW defs[] = {S_column(u"ID", DB_COLTYPE_INT32),
                             S_column(u"RASTER", DB_COLTYPE_RASTER)};
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << xerr(s);
    void *values[] = {&id, value};
    int16_t indicators[] = {2, int16_t(value ? 2 : 1)};
    ASSERT_EQ(DB_stream_execute_insert_table(s, indicators, values, 1, 0), 0) << xerr(s);
  }
  // Row id's raster read back through a query stream; the fetch status.
  int fetch(int32_t id, SE_RasterAttrRecord *value) {
    DB_StreamRecord *s = nullptr;
    int rc = query(u"ID = " + S16(id), 4, &s);
    if (rc != 0) return rc;
    int32_t row_id = 0;
    void *values[] = {&row_id, value};
    int16_t indicators[2] = {0, 0};
    return DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr);
  }
  // A query stream of ID and RASTER of the rows where selects, fetching
  // array_size rows at a time, executed into *out; the status.
  int query(const std::u16string &where, int32_t array_size, DB_StreamRecord **out) {
    DB_StreamRecord *s = *out = raster_stream(n_, 100000, 2);
    if (!s) return SE_FAILURE;
    s->stream_settings.array_size = array_size;
    id_ = u"ID";
    raster_ = u"RASTER";
    table_ = owner() + u"." + table();
    where_ = where;
    columns_[0] = id_.data();
    columns_[1] = raster_.data();
    tables_[0] = table_.data();
    construct_ = SE_SQL_CONSTRUCTW{1, tables_, where_.data()};
    SES_initialize_queryinfo(&info_);
    info_.num_columns = 2;
    info_.columns = columns_;
    info_.sql_construct = &construct_;
    int rc = DB_stream_init_query_layer(s, &info_, nullptr, nullptr, nullptr);
    if (rc != 0) return rc;
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    rc = DB_stream_describe_sql(s, &reg_, &count, &described, nullptr, nullptr);
    described_.push_back(described);  // the stream's until it goes
    if (rc != 0) return rc;
    return DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
  }
  // An element's text in row id's stored metadata ("" when absent), and
  // whether the path selects a node ("1" or "0").
  std::string value(int32_t id, const std::u16string &path) {
    return one(u"SELECT EXTRACTVALUE(t.raster.metadata, '/georasterMetadata/" + path + u"', " +
               kNs + u") FROM " + table() + u" t WHERE id = " + S16(id));
  }
  std::string exists(int32_t id, const std::u16string &path) {
    return one(u"SELECT EXISTSNODE(t.raster.metadata, '/georasterMetadata/" + path + u"', " + kNs +
               u") FROM " + table() + u" t WHERE id = " + S16(id));
  }
  // Row id's metadata replaced by text (its blocks stay).
  void set_metadata(int32_t id, const std::u16string &text) {
    repotest::exec(conn(), u"UPDATE " + table() +
                               u" SET raster = MDSYS.SDO_GEORASTER(21001, "
                               u"NULL, 'QEL_RDT_" +
                               S16(n_) + u"', " + S16(id) + u", XMLTYPE('" + text + u"')) " +
                               u"WHERE id = " + S16(id));
  }
  // An update stream of row id, for pyramid requests.
  DB_StreamRecord *update_stream(int32_t id) {
    DB_StreamRecord *s = raster_stream(n_, 100000, 4);
    if (!s) return nullptr;
    std::u16string column = u"RASTER", t = table();
    const SE_WCHAR *names[] = {column.c_str()};
    EXPECT_EQ(
        DB_stream_init_update_table(s, &reg_, t.c_str(), 1, names, S_where(u"ID = " + S16(id))), 0)
        << xerr(s);
    return s;
  }

  void TearDown() override {
    RasterTest::TearDown();
    for (SE_COLUMN_DEFW *d : described_) free(d);
  }

  int32_t n_ = 0;
  std::vector<SE_COLUMN_DEFW *> described_;
  SE_Registration reg_{};
  SE_RasterColumnRecord column_{};
  std::u16string id_, raster_, table_, where_;
  SE_WCHAR *columns_[2]{}, *tables_[1]{};
  SE_SQL_CONSTRUCTW construct_{};
  SE_QueryInfo info_{};
};

inline SE_RasterBandRecord S_band(int32_t k, int32_t raster, int32_t types, int32_t flags,
                                  int32_t width, int32_t height, double minx, double miny,
                                  double maxx, double maxy) {
  SE_RasterBandRecord b{};
  b.rasterband_id = b.sequence_nbr = k;
  b.raster_id = raster;
  b.band_types = types;
  b.band_flags = flags;
  b.band_width = width;
  b.band_height = height;
  b.block_width = b.block_height = 4;
  b.eminx = minx;
  b.eminy = miny;
  b.emaxx = maxx;
  b.emaxy = maxy;
  return b;
}

}  // namespace rastertest
