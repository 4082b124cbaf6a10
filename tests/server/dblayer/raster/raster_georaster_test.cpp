// GeoRaster columns against the server: the metadata document written for
// a raster value, checked element by element against the value and read
// back as the value's bands; metadata the band query cannot read; colour
// maps and statistics kept in the metadata as auxiliary objects; pyramid
// requests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "db_query.h"
#include "db_write.h"
#include "hostile_text.h"
#include "qel_query.h"
#include "qel_raster.h"
#include "qel_string.h"
#include "raster_fixture.h"

namespace rastertest {
namespace {

// An SQL string literal with its quotes included, ready to be the last argument of EXTRACTVALUE
// and EXISTSNODE. It declares the default namespace; without it the unprefixed steps of a path
// would match no element of the document.
const char16_t kNs[] = u"'xmlns=\"http://xmlns.oracle.com/spatial/georaster\"'";

// A nullable column definition for the insert stream. The record starts zeroed and the copy stops
// one short of the capacity, which keeps the last character free for the terminator.
SE_COLUMN_DEFW S_column(const std::u16string &name, int32_t type) {
  SE_COLUMN_DEFW d{};
  SES_wstrncpy(d.name, name.c_str(), DB_COLUMN_NAME_CAPACITY - 1);
  d.qel_type = type;
  d.nullable = 1;
  d.row_id_type = DB_ROWID_NONE;
  return d;
}

// Gives each stream its own heap copy of the condition. The extra element calloc zeroes is the
// terminator, since the memcpy leaves it out.
SE_WCHAR *S_where(const std::u16string &text) {
  auto *w = static_cast<SE_WCHAR *>(calloc(text.size() + 1, sizeof(SE_WCHAR)));
  std::memcpy(w, text.c_str(), text.size() * sizeof(SE_WCHAR));
  return w;
}

// Fixture for one business table with a GeoRaster column. make must run first: it sets n_, reg_
// and column_, on which the other helpers rely. The helpers that assert return from themselves
// alone on a failure, so a test has to look at HasFatalFailure before it goes on.
class GeoRasterTest : public RasterTest {
 protected:
  // T<n> with a GeoRaster column (raster column n).
  void make(int32_t n) {
    n_ = n;
    business_table(n);
    reg_ = registration(n, DB_REG_HAS_RASTER | DB_REG_HAS_ROWID);
    column_ = record(n, n, DB_RASTER_KIND_GEORASTER);
    // The order matters: the column record is checked, then entered, then its tables are created,
    // and the business table is altered last. A failed step leaves make at once, so the later
    // steps don't run on half a column.
    ASSERT_EQ(DB_rastercolumn_verify_table(conn(), &column_), 0) << xerr();
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &column_), 0) << xerr();
    ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &column_), 0) << xerr();
    ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &column_, &reg_), 0) << xerr();
  }
  std::u16string table() const { return u"T" + S16(n_); }
  // Row id with value written through an insert stream.
  void write(int32_t id, SE_RasterAttrRecord *value) {
    DB_StreamRecord *s = raster_stream(n_, 100000);
    ASSERT_NE(s, nullptr);
    std::u16string idc = u"ID", raster = u"RASTER", t = table();
    const SE_WCHAR *names[] = {idc.c_str(), raster.c_str()};
    ASSERT_EQ(DB_stream_init_insert_table(s, t.c_str(), &reg_, 0, 2, names, nullptr), 0) << xerr(s);
    // Definitions, names and values are three parallel arrays and must keep the same order, ID
    // before RASTER.
    SE_COLUMN_DEFW defs[] = {S_column(u"ID", DB_COLTYPE_INT32),
                             S_column(u"RASTER", DB_COLTYPE_RASTER)};
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << xerr(s);
    void *values[] = {&id, value};
    int16_t indicators[] = {2, 2};
    ASSERT_EQ(DB_stream_execute_insert_table(s, indicators, values, 1, 0), 0) << xerr(s);
  }
  // Row id's raster read back through a query stream; the fetch status.
  int fetch(int32_t id, SE_RasterAttrRecord *value) {
    DB_StreamRecord *s = raster_stream(n_, 100000, 2);
    if (!s) return SE_FAILURE;
    s->stream_settings.array_size = 4;
    // The texts are kept in members because construct_ and info_ hold bare pointers into them, and
    // the stream stays open after fetch returns. Locals would leave those pointers dangling.
    id_ = u"ID";
    raster_ = u"RASTER";
    table_ = owner() + u"." + table();
    where_ = u"ID = " + S16(id);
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
    // Recorded before the status is looked at, so that a failed describe loses nothing; a null
    // pointer in the list does no harm when TearDown frees it.
    described_.push_back(described);  // the stream's until it goes
    if (rc != 0) return rc;
    if ((rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr)) != 0) return rc;
    int32_t row_id = 0;
    void *values[] = {&row_id, value};
    int16_t indicators[2] = {0, 0};
    // Reads a single row. The caller owns the bands array placed in value and frees it.
    return DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr);
  }
  // An element's text in row id's stored metadata ("" when absent), and
  // whether the path selects a node ("1" or "0").
  std::string value(int32_t id, const std::u16string &path) {
    // The path is relative to the root element: rasterInfo/pyramid/type becomes
    // /georasterMetadata/rasterInfo/pyramid/type. EXTRACTVALUE wants a single node, so a path that
    // could match several needs a predicate such as cell[2].
    return one(u"SELECT EXTRACTVALUE(t.raster.metadata, '/georasterMetadata/" + path + u"', " +
               kNs + u") FROM " + table() + u" t WHERE id = " + S16(id));
  }
  std::string exists(int32_t id, const std::u16string &path) {
    // Tells a missing element from one that is there without text of its own, which value cannot
    // do: both come back as an empty string.
    return one(u"SELECT EXISTSNODE(t.raster.metadata, '/georasterMetadata/" + path + u"', " + kNs +
               u") FROM " + table() + u" t WHERE id = " + S16(id));
  }
  // Row id's metadata replaced by text (its blocks stay).
  void set_metadata(int32_t id, const std::u16string &text) {
    // The object is built anew and takes the row id as its raster id, so raster 7 in row 1 becomes
    // raster 1. The text stands in a quoted SQL literal and must hold no single quote; the
    // documents here use double quotes for their attributes.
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
    // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. The
    // stream is returned even when its setup failed, with the failure recorded.
    EXPECT_EQ(
        DB_stream_init_update_table(s, &reg_, t.c_str(), 1, names, S_where(u"ID = " + S16(id))), 0)
        << xerr(s);
    return s;
  }

  void TearDown() override {
    // The base class goes first: the streams use the described definitions until they are gone, so
    // freeing the definitions earlier would pull them from under an open stream.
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

SE_RasterBandRecord S_band(int32_t k, int32_t raster, int32_t types, int32_t flags, int32_t width,
                           int32_t height, double minx, double miny, double maxx, double maxy) {
  SE_RasterBandRecord b{};
  b.rasterband_id = b.sequence_nbr = k;
  b.raster_id = raster;
  b.band_types = types;
  b.band_flags = flags;
  b.band_width = width;
  b.band_height = height;
  // The tests count on 4 x 4 blocks. A raster 10 wide and 6 high, for example, takes 3 block
  // columns and 2 block rows, the last of each partly filled.
  b.block_width = b.block_height = 4;
  b.eminx = minx;
  b.eminy = miny;
  b.emaxx = maxx;
  b.emaxy = maxy;
  return b;
}

struct Element {
  const char16_t *path;
  const char *text;  // "" for none
};

// The document of each value, element by element, and the bands the band
// query makes of it again.
TEST_F(GeoRasterTest, MetadataDocumentDescribesTheValue) {
  make(1);
  // The pixel type is held from bit 16 up. These two are expected as the cell depths 8BIT_U and
  // 16BIT_S.
  const int32_t k8u = 64 << 16, k16s = 129 << 16;
  RasterColormap map;
  map.count = 2;
  // Three components to a colour, red, green, blue. The last one, 300, is past what a byte holds,
  // and the document must still show it as the blue of cell 2.
  map.entries = {10, 20, 30, 11, 21, 300};
  struct Case {
    const char *name;
    // types is what is written and read_types what must come back, and the two may differ. JPEG
    // goes in as 2 and returns as 6, and the interleaving bit of the four-band raster, which is
    // stored as BSQ, is gone on reading.
    int32_t bands, types, read_types, flags, width, height;
    // The extent runs between the centres of the outer cells, so the resolution divides by one
    // less than the cell count: (100 - 10) / (10 - 1) = 10. In the expected polynomials column =
    // -1 + 0.1x, giving 0 at x 10 and 9 at x 100, and row = 7 - 0.1y, giving 0 at y 70 and 5 at y
    // 20.
    double minx, miny, maxx, maxy;
    // A quality of 0 means none was given; the JPEG case then expects 75 in the document.
    int32_t quality;
    const RasterColormap *map;
    std::vector<Element> elements;
  } cases[] = {
      {"one band with a colour map",
       1,
       k8u,
       k8u,
       0x2000,
       10,
       6,
       10,
       20,
       100,
       70,
       0,
       &map,
       {{u"objectInfo/rasterType", "20001"},
        {u"objectInfo/isBlank", "false"},
        {u"objectInfo/defaultRed", "1"},
        {u"objectInfo/defaultBlue", "1"},
        {u"rasterInfo/cellRepresentation", "UNDEFINED"},
        {u"rasterInfo/cellDepth", "8BIT_U"},
        {u"rasterInfo/totalDimensions", "2"},
        {u"rasterInfo/dimensionSize[@type=\"ROW\"]/size", "6"},
        {u"rasterInfo/dimensionSize[@type=\"COLUMN\"]/size", "10"},
        {u"rasterInfo/dimensionSize[@type=\"BAND\"]/size", ""},
        {u"rasterInfo/ULTCoordinate/band", ""},
        {u"rasterInfo/blocking/totalRowBlocks", "2"},
        {u"rasterInfo/blocking/totalColumnBlocks", "3"},
        {u"rasterInfo/blocking/totalBandBlocks", ""},
        {u"rasterInfo/blocking/bandBlockSize", ""},
        {u"rasterInfo/interleaving", "BSQ"},
        {u"rasterInfo/pyramid/type", "NONE"},
        {u"rasterInfo/compression/type", "NONE"},
        {u"spatialReferenceInfo/modelType", "FunctionalFitting"},
        {u"spatialReferenceInfo/spatialResolution[@dimensionType=\"X\"]/resolution", "10"},
        {u"spatialReferenceInfo/spatialResolution[@dimensionType=\"Y\"]/resolution", "10"},
        {u"spatialReferenceInfo/polynomialModel/pPolynomial/polynomialCoefficients", "7 0 -0.1"},
        {u"spatialReferenceInfo/polynomialModel/rPolynomial/polynomialCoefficients", "-1 0.1 0"},
        {u"spatialReferenceInfo/polynomialModel/pPolynomial/@nCoefficients", "3"},
        {u"layerInfo/layerDimension", "BAND"},
        {u"layerInfo/subLayer/layerID", "subLayer1"},
        {u"layerInfo/subLayer/colorMap/colors/cell[2]/@blue", "300"}}},
      {"three pixel-interleaved bands, JPEG without a quality",
       3,
       k16s | (2 << 10) | (1 << 8),
       k16s | (6 << 10) | (1 << 8),
       0,
       8,
       8,
       0,
       0,
       70,
       70,
       0,
       nullptr,
       {{u"objectInfo/rasterType", "21001"},
        {u"objectInfo/defaultRed", "1"},
        {u"objectInfo/defaultGreen", "2"},
        {u"objectInfo/defaultBlue", "3"},
        {u"rasterInfo/cellDepth", "16BIT_S"},
        {u"rasterInfo/totalDimensions", "3"},
        {u"rasterInfo/dimensionSize[@type=\"BAND\"]/size", "3"},
        {u"rasterInfo/ULTCoordinate/band", "0"},
        {u"rasterInfo/blocking/totalBandBlocks", "3"},
        {u"rasterInfo/blocking/bandBlockSize", "3"},
        {u"rasterInfo/interleaving", "BIP"},
        {u"rasterInfo/compression/type", "JPEG-F"},
        {u"rasterInfo/compression/quality", "75"},
        {u"layerInfo/subLayer/layerID", ""}}},
      {"four bands with an inverted extent",
       4,
       k8u | (1 << 8),
       k8u,
       0,
       5,
       5,
       1,
       1,
       0,
       0,
       0,
       nullptr,
       {{u"objectInfo/defaultRed", "1"},
        {u"rasterInfo/blocking/bandBlockSize", "1"},
        {u"rasterInfo/interleaving", "BSQ"},
        {u"spatialReferenceInfo/modelType", ""}}},
  };
  int32_t id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    std::vector<SE_RasterBandRecord> bands;
    // Bands count from 1, and every band of a value gets the same types, flags, size and extent,
    // so one set of expected numbers serves them all when they are read back.
    for (int32_t k = 1; k <= c.bands; k++)
      bands.push_back(
          S_band(k, 100 + id, c.types, c.flags, c.width, c.height, c.minx, c.miny, c.maxx, c.maxy));
    SE_RasterAttrRecord v{};
    v.raster_id = 100 + id;
    v.band_count = v.band_slots = c.bands;
    v.bands = bands.data();
    v.compression_quality = c.quality;
    // The cast is there because the record's pointer is not const. It stays null for the cases
    // without a colour map.
    v.colormap = const_cast<RasterColormap *>(c.map);
    write(id, &v);
    if (HasFatalFailure()) return;
    for (const Element &e : c.elements) EXPECT_EQ(value(id, e.path), e.text) << utf8(e.path);
    // A maximum below the minimum means the raster has no extent, and then the whole element must
    // be missing, not merely empty.
    EXPECT_EQ(exists(id, u"spatialReferenceInfo"), c.maxx < c.minx ? "0" : "1");
    // The raster id and the block table name are attributes of the stored object, outside the XML
    // document, so they are selected directly.
    EXPECT_EQ(one(u"SELECT t.raster.rasterid FROM " + table() + u" t WHERE id = " + S16(id)),
              utf8(S16(100 + id)));
    EXPECT_EQ(one(u"SELECT t.raster.rasterdatatable FROM " + table() + u" t WHERE id = " + S16(id)),
              "QEL_RDT_1");

    // The band query reads the same values back.
    SE_RasterAttrRecord read{};
    ASSERT_EQ(fetch(id, &read), 0);
    // A fatal check, because the loop below indexes the array by the expected count.
    ASSERT_EQ(read.band_count, c.bands);
    for (int32_t k = 0; k < c.bands; k++) {
      const SE_RasterBandRecord &b = read.bands[k];
      EXPECT_EQ(b.rasterband_id, k + 1);
      EXPECT_EQ(b.sequence_nbr, k + 1);
      EXPECT_EQ(b.raster_id, 100 + id);
      EXPECT_EQ(b.rastercolumn_id, 1);
      EXPECT_EQ(b.band_types, c.read_types) << "pixel type, compression, interleaving";
      // The other flag bits are masked out; this compares the colour map bit alone.
      EXPECT_EQ(b.band_flags & 0x2000, c.map ? 0x2000 : 0) << "colour map";
      EXPECT_EQ(b.band_width, c.width);
      EXPECT_EQ(b.band_height, c.height);
      EXPECT_EQ(b.block_width, 4);
      EXPECT_EQ(b.block_height, 4);
      // An empty extent reads back as a minimum of 1 and a maximum of 0, whatever inverted numbers
      // were written, and its block origin stays at 0.
      if (c.maxx < c.minx) {
        EXPECT_EQ(b.eminx, 1.0);
        EXPECT_EQ(b.emaxx, 0.0);
        EXPECT_EQ(b.block_origin_x, 0.0);
      } else {
        EXPECT_DOUBLE_EQ(b.eminx, c.minx);
        EXPECT_DOUBLE_EQ(b.eminy, c.miny);
        EXPECT_DOUBLE_EQ(b.emaxx, c.maxx);
        EXPECT_DOUBLE_EQ(b.emaxy, c.maxy);
        // Blocks are counted from the upper left corner, hence the smallest x together with the
        // largest y.
        EXPECT_DOUBLE_EQ(b.block_origin_x, c.minx);
        EXPECT_DOUBLE_EQ(b.block_origin_y, c.maxy);
      }
    }
    free(read.bands);
  }
}

// A document the band query cannot read refuses the row with -446 and
// says why; a pyramid it can read gives the bands its levels.
TEST_F(GeoRasterTest, UnreadableMetadataIsRefused) {
  make(2);
  // Three bands are written so that row 1 holds a proper raster; from then on what a fetch sees is
  // decided by the document put in its place.
  std::vector<SE_RasterBandRecord> bands = {S_band(1, 7, 64 << 16, 0, 8, 8, 0, 0, 7, 7),
                                            S_band(2, 7, 64 << 16, 0, 8, 8, 0, 0, 7, 7),
                                            S_band(3, 7, 64 << 16, 0, 8, 8, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 7;
  v.band_count = v.band_slots = 3;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;
  // The size and blocking are fixed at 8 x 8 cells in 4 x 4 blocks, and the case's text follows
  // them. That sets the bound for levels: 8 halves to 4, 2 and 1, so level 3 is a single cell,
  // maxLevel 4 is refused and 2 is accepted.
  auto document = [](const std::u16string &raster) {
    return u"<georasterMetadata xmlns=\"http://xmlns.oracle.com/spatial/georaster\">"
           u"<rasterInfo><dimensionSize type=\"ROW\"><size>8</size></dimensionSize>"
           u"<dimensionSize type=\"COLUMN\"><size>8</size></dimensionSize>"
           u"<blocking><rowBlockSize>4</rowBlockSize><columnBlockSize>4</columnBlockSize>"
           u"</blocking>" +
           raster + u"</rasterInfo></georasterMetadata>";
  };
  const struct {
    const char *name;
    std::u16string raster;
    int status;
    // Compared for refused rows; the readable document leaves it empty.
    const char *message;
  } cases[] = {
      {"cell depth of 2 bits", u"<cellDepth>2BIT</cellDepth>", SE_INVALID_RASTER_METADATA,
       "Invalid cell depth"},
      {"three bands interleaved by band",
       u"<dimensionSize type=\"BAND\"><size>3</size></dimensionSize>"
       u"<interleaving>BSQ</interleaving>",
       SE_INVALID_RASTER_METADATA, "Invalid bandBlockSize"},
      {"unknown pyramid", u"<pyramid><type>INCREASE</type></pyramid>", SE_INVALID_RASTER_METADATA,
       "Invalid pyramid type"},
      {"unknown resampling",
       u"<pyramid><type>DECREASE</type><resampling>SPLINE</resampling></pyramid>",
       SE_INVALID_RASTER_METADATA, "Invalid resampling type"},
      {"unknown compression", u"<compression><type>LZW</type></compression>",
       SE_INVALID_RASTER_METADATA, "Invalid compression type"},
      {"a band count below one", u"<dimensionSize type=\"BAND\"><size>-5</size></dimensionSize>",
       SE_INVALID_RASTER_METADATA, "Invalid dimensionSize"},
      {"100,000 bands", u"<dimensionSize type=\"BAND\"><size>100000</size></dimensionSize>",
       SE_INVALID_RASTER_METADATA, "Invalid dimensionSize"},
      {"a band block of no band",
       u"<dimensionSize type=\"BAND\"><size>3</size></dimensionSize>"
       u"<interleaving>BIP</interleaving><blocking><bandBlockSize>0</bandBlockSize></blocking>",
       SE_INVALID_RASTER_METADATA, "Invalid bandBlockSize"},
      {"a pyramid level past the last cell",
       u"<pyramid><type>DECREASE</type><resampling>NN</resampling><maxLevel>4</maxLevel>"
       u"</pyramid>",
       SE_INVALID_RASTER_METADATA, "Invalid maxLevel"},
      {"three bands interleaved by pixel, a pyramid of 2 levels",
       u"<cellDepth>32BIT_REAL</cellDepth>"
       u"<dimensionSize type=\"BAND\"><size>3</size></dimensionSize>"
       u"<interleaving>BIP</interleaving>"
       u"<pyramid><type>DECREASE</type><resampling>CUBIC</resampling><maxLevel>2</maxLevel>"
       u"</pyramid><compression><type>DEFLATE</type></compression>",
       0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    set_metadata(1, document(c.raster));
    SE_RasterAttrRecord read{};
    int rc = fetch(1, &read);
    EXPECT_EQ(rc, c.status);
    if (rc != 0) {
      // fetch returns just the status. The text has to come from the stream it opened, which is
      // the last one in streams_.
      EXPECT_EQ(utf8(streams_.back()->extended_error.message), c.message);
    } else {
      ASSERT_EQ(read.band_count, 3);
      // The codes follow from the last document: 258 for 32BIT_REAL, 4 for DEFLATE, 1 for BIP, at
      // bits 16, 10 and 8.
      EXPECT_EQ(read.bands[2].band_types, (258 << 16) | (4 << 10) | (1 << 8));
      // Level count and resampling share this field: maxLevel 2 above bit 16, CUBIC as 3 below.
      EXPECT_EQ(read.bands[2].band_flags, (2 << 16) | 3);
      EXPECT_EQ(read.bands[2].eminx, 1.0) << "no spatial reference: an empty extent";
    }
    // Runs for refused rows too, where the zeroed record leaves a null pointer unless the fetch
    // has set one.
    free(read.bands);
  }
}

// Colour maps and statistics set, read, replaced and removed inside the
// raster's metadata; a layer without a subLayer gets one.
TEST_F(GeoRasterTest, ColourMapAndStatisticsLiveInTheMetadata) {
  make(3);
  std::vector<SE_RasterBandRecord> bands = {S_band(1, 9, 64 << 16, 0, 8, 8, 0, 0, 7, 7),
                                            S_band(2, 9, 64 << 16, 0, 8, 8, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 9;
  v.band_count = v.band_slots = 2;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;

  RasterColormap map;
  // Depth 1 goes with components above 255, as the 700, 800 and 900 below; the smaller map later
  // in this test uses depth 0.
  map.depth = 1;
  map.count = 3;
  map.entries = {1, 2, 3, 4, 5, 6, 700, 800, 900};
  std::vector<unsigned char> bytes = map.serialize();
  // The arguments name raster column 3, raster 9, layer 1 and object type 3, the colour map. Type
  // 2, used further down, is the statistics.
  ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 3, 9, 1, 3, bytes.data(),
                                                int32_t(bytes.size()), 1),
            0)
      << xerr();
  // XPath counts from 1, so the green of cell 3 is entry 2 * 3 + 1 = 7 of the array, 800.
  EXPECT_EQ(value(1, u"layerInfo/subLayer/colorMap/colors/cell[3]/@green"), "800");
  void *data = nullptr;
  int32_t size = 0;
  ASSERT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, 1, 3, &data, &size), 0) << xerr();
  RasterColormap back;
  ASSERT_TRUE(back.deserialize(data, size));
  EXPECT_EQ(back.kind, RasterColormap::kRGB);
  EXPECT_EQ(back.depth, 1) << "components above 255";
  EXPECT_EQ(back.count, 3);
  EXPECT_EQ(back.entries, map.entries);
  // The object is handed over in memory of its own, and each successful get needs its own free,
  // since data is reused for the next one.
  free(data);

  SeStatistics stats;
  stats.min = 1;
  stats.max = 250;
  stats.mean = 100.5;
  stats.stddev = 12.25;
  stats.histogram = {3, 0, 7};
  bytes = stats.serialize();
  // The two layers start from different states: layer 1 already has a subLayer from its colour
  // map, layer 2 has none and must be given one.
  for (int32_t layer : {1, 2}) {
    SCOPED_TRACE(layer);
    ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 3, 9, layer, 2, bytes.data(),
                                                  int32_t(bytes.size()), 1),
              0)
        << xerr();
    ASSERT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, layer, 2, &data, &size), 0)
        << xerr();
    SeStatistics read;
    ASSERT_TRUE(read.deserialize(data, size));
    free(data);
    EXPECT_EQ(read.min, 1);
    EXPECT_EQ(read.max, 250);
    EXPECT_EQ(read.getMean(), 100.5);
    EXPECT_EQ(read.getStdDev(), 12.25);
    EXPECT_EQ(read.histogram, stats.histogram);
  }
  // XMLSEQUENCE turns each matching node into a row, so the count is the number of subLayer
  // elements. A third would mean that layer 1's statistics had not joined the existing one.
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM " + table() +
                u" t, TABLE(XMLSEQUENCE(EXTRACT(t.raster.metadata, "
                u"'/georasterMetadata/layerInfo/subLayer', " +
                kNs + u"))) u"),
            "2")
      << "layer 1's statistics beside its colour map, layer 2 in a subLayer of its own";
  // The colour map replaced, then the statistics of layer 2 removed.
  map.count = 1;
  map.depth = 0;
  map.entries = {9, 8, 7};
  bytes = map.serialize();
  ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 3, 9, 1, 3, bytes.data(),
                                                int32_t(bytes.size()), 1),
            0)
      << xerr();
  // One cell is left out of three, which shows that the new map takes the place of the old one and
  // is not added to it.
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM " + table() +
                u" t, TABLE(XMLSEQUENCE(EXTRACT(t.raster.metadata, "
                u"'/georasterMetadata/layerInfo/subLayer/colorMap/colors/cell', " +
                kNs + u"))) u"),
            "1");
  // A size of -1 asks for removal. The pointer still holds the colour map's bytes, which play no
  // part in it.
  ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 3, 9, 2, 2, bytes.data(), -1, 1), 0)
      << xerr();
  // Layer 2 now has no statistics while those of layer 1 are still there, so the removal kept to
  // its own layer. The last two calls tell apart an object type that has nothing to give and a
  // raster that doesn't exist.
  EXPECT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, 2, 2, &data, &size),
            SE_INVALID_RASTER_STATISTICS);
  EXPECT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, 1, 2, &data, &size), 0);
  free(data);
  EXPECT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 9, 1, 5, &data, &size),
            SE_NO_AUXILIARY_OBJECT);
  EXPECT_EQ(DB_rasterband_get_serialized_object(conn(), 3, 77, 1, 2, &data, &size),
            SE_RASTER_ID_NOT_FOUND);
}

// Pyramid requests: refused on a multiversioned table and for a resampling
// it does not know, level 0 deleting whatever the resampling, level -1 as
// many levels as the blocks allow.
TEST_F(GeoRasterTest, PyramidRequests) {
  make(4);
  std::vector<SE_RasterBandRecord> bands = {S_band(1, 5, 64 << 16, 0, 16, 8, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 5;
  v.band_count = v.band_slots = 1;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;
  DB_StreamRecord *s = raster_stream(4, 100000);
  // 8 rows and 16 columns in 4 x 4 blocks make 2 block rows of 4 blocks.
  for (int32_t r = 0; r < 2; r++)
    for (int32_t c = 0; c < 4; c++) {
      // Four zero bytes followed by the 16 cells of a block, all of one value: block row 1, column
      // 2 is filled with 6. The buffer thus holds 20 bytes, though the size passed counts the
      // cells alone.
      std::string tile = std::string(4, '\0') + std::string(16, char(r * 4 + c));
      ASSERT_EQ(DB_execute_insert_tile(s, 5, 1, r, c, 0,
                                       reinterpret_cast<unsigned char *>(tile.data()), 16, 16),
                0)
          << xerr(s);
    }
  DB_StreamRecord *u = update_stream(1);
  ASSERT_NE(u, nullptr);
  SE_RasterAttrRecord request{};
  request.max_level = 1;
  request.resampling = 0;
  EXPECT_EQ(DB_geor_update_pyramid(u, &reg_, nullptr, &column_, &request, 0),
            SE_INVALID_PARAM_VALUE);
  // The flag is set on a copy, because the later requests pass reg_ and must not meet it.
  SE_Registration versioned = reg_;
  versioned.object_flags |= DB_REG_MULTIVERSION;
  // A resampling that is known, so the refusal can come from the multiversion flag alone. It stays
  // in the request and is the BILINEAR found in the metadata further down.
  request.resampling = 2;
  EXPECT_EQ(DB_geor_update_pyramid(u, &versioned, nullptr, &column_, &request, 0),
            SE_MULTIVERSION_TABLE);
  // Levels no raster of 16 x 8 cells can have: past the one of a single
  // cell (4), and below -1.
  for (int32_t level : {5, 2000, -7}) {
    request.max_level = level;
    EXPECT_EQ(DB_geor_update_pyramid(u, &reg_, nullptr, &column_, &request, 0),
              SE_INVALID_PARAM_VALUE)
        << level;
  }
  // The 8 blocks inserted above, so none of the refused requests left any behind.
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_rdt_4"), "8") << "no level was made";
  // 16 x 8 cells in 4 x 4 blocks: levels up to 1 (rows), not 2 (columns).
  request.max_level = -1;
  // Rows allow 8 / 4 = 2, one halving, and columns 16 / 4 = 4, two halvings; the smaller wins.
  // Level 1 is then 8 x 4 cells, which fill the 2 blocks counted below.
  ASSERT_EQ(DB_geor_update_pyramid(u, &reg_, nullptr, &column_, &request, 0), 0) << xerr(u);
  EXPECT_EQ(value(1, u"rasterInfo/pyramid/maxLevel"), "1");
  EXPECT_EQ(value(1, u"rasterInfo/pyramid/resampling"), "BILINEAR");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_rdt_4 WHERE pyramidLevel = 1"), "2");
  request.max_level = 0;
  request.resampling = 9;
  ASSERT_EQ(DB_geor_update_pyramid(u, &reg_, nullptr, &column_, &request, 0), 0) << xerr(u);
  EXPECT_EQ(value(1, u"rasterInfo/pyramid/type"), "NONE");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_rdt_4"), "8");
  // No row: -235.
  DB_StreamRecord *none = update_stream(2);
  request.max_level = 1;
  request.resampling = 1;
  EXPECT_EQ(DB_geor_update_pyramid(none, &reg_, nullptr, &column_, &request, 0),
            SE_RASTER_ID_NOT_FOUND);
}

// The stream's where text never stands in the pyramid block: text that is
// not one condition is refused, and nothing of it reaches the server; a
// condition on the alias t still chooses the value.
TEST_F(GeoRasterTest, PyramidRequestTakesNoHostText) {
  // The number matters here: one of the texts below names T6 itself.
  make(6);
  std::vector<SE_RasterBandRecord> bands = {S_band(1, 7, 64 << 16, 0, 16, 8, 0, 0, 7, 7)};
  SE_RasterAttrRecord v{};
  v.raster_id = 7;
  v.band_count = v.band_slots = 1;
  v.bands = bands.data();
  write(1, &v);
  if (HasFatalFailure()) return;
  DB_StreamRecord *tiles = raster_stream(n_, 100000);
  for (int32_t r = 0; r < 2; r++)
    for (int32_t c = 0; c < 4; c++) {
      std::string tile = std::string(4, '\0') + std::string(16, char(r * 4 + c));
      ASSERT_EQ(DB_execute_insert_tile(tiles, 7, 1, r, c, 0,
                                       reinterpret_cast<unsigned char *>(tile.data()), 16, 16),
                0)
          << xerr(tiles);
    }
  // Set up before the first text is sent, so that it can tell after each one whether anything was
  // changed.
  hostiletest::CanaryWatch watch(conn());
  std::vector<hostiletest::Hostile> cases = hostiletest::hostile_texts(u"ID = 1");
  // Placed after a WHERE inside a block, this text would end the select, run a statement of its
  // own and open a second select that the rest of the block completes. It would therefore raise no
  // syntax error that could stand in for the refusal.
  cases.push_back({"a statement that fits the block",
                   u"ID = 1; DELETE FROM CANARY; SELECT raster INTO gr FROM T6 WHERE ID = 1"});
  // Left at zero for these cases: level 0 asks for a deletion, for which no resampling has to be
  // chosen.
  SE_RasterAttrRecord request{};
  std::u16string column = u"RASTER", t = table();
  const SE_WCHAR *names[] = {column.c_str()};
  for (const auto &h : cases) {
    SCOPED_TRACE(h.name);
    DB_StreamRecord *s = raster_stream(n_, 100000, 4);
    ASSERT_NE(s, nullptr);
    int rc = DB_stream_init_update_table(s, &reg_, t.c_str(), 1, names, S_where(h.text));
    // The text may be turned away while the stream is set up or by the request itself. Either is
    // accepted, as the first status that isn't 0 is the one compared.
    if (rc == 0) rc = DB_geor_update_pyramid(s, &reg_, nullptr, &column_, &request, 0);
    EXPECT_EQ(rc, SE_INVALID_SQL);
    watch.expect_untouched();
  }
  DB_StreamRecord *s = raster_stream(n_, 100000, 4);
  // The counterpart to the refusals: an ordinary condition must still work, here with the alias t
  // before the column, and must lead to row 1 getting its level.
  ASSERT_EQ(DB_stream_init_update_table(s, &reg_, t.c_str(), 1, names, S_where(u"t.ID = 1")), 0)
      << xerr(s);
  request.max_level = 1;
  request.resampling = 1;
  ASSERT_EQ(DB_geor_update_pyramid(s, &reg_, nullptr, &column_, &request, 0), 0) << xerr(s);
  EXPECT_EQ(value(1, u"rasterInfo/pyramid/maxLevel"), "1");
}

// The raster id lookup of an update stream reads the selected row's value
// and its bands from the metadata.
TEST_F(GeoRasterTest, RasterIdLookupReadsTheBands) {
  make(5);
  // Two rows, holding rasters 21 and 22, so that a lookup can match one, none or both.
  for (int32_t id : {1, 2}) {
    std::vector<SE_RasterBandRecord> bands = {S_band(1, 20 + id, 64 << 16, 0, 8, 8, 0, 0, 7, 7),
                                              S_band(2, 20 + id, 64 << 16, 0, 8, 8, 0, 0, 7, 7)};
    SE_RasterAttrRecord v{};
    v.raster_id = 20 + id;
    v.band_count = v.band_slots = 2;
    v.bands = bands.data();
    write(id, &v);
    if (HasFatalFailure()) return;
  }
  // The conditions select one row, no row and two rows. The lookup answers for exactly one: no
  // match is a missing raster, and several are refused rather than settled by taking the first.
  const struct {
    const char16_t *where;
    int status;
    int32_t raster_id, bands;
  } cases[] = {
      {u"ID = 2", 0, 22, 2},
      {u"ID = 9", SE_RASTER_ID_NOT_FOUND, 0, 0},
      {u"ID > 0", SE_NOT_SUPPORTED_FOR_OBJECT, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.where));
    DB_StreamRecord *s = raster_stream(n_, 100000, 4);
    std::u16string column = u"RASTER", t = table(), other = u"ID";
    const SE_WCHAR *names[] = {column.c_str()};
    ASSERT_EQ(DB_stream_init_update_table(s, &reg_, t.c_str(), 1, names, S_where(c.where)), 0)
        << xerr(s);
    // Zeroed before the call, so that the refused cases can expect 0 for both and a leftover value
    // can't pass for a result.
    int32_t raster_id = 0, count = 0;
    SE_RasterBandRecord *bands = nullptr;
    EXPECT_EQ(DB_stream_query_raster_id(s, nullptr, nullptr, other.c_str(), nullptr, 0, &raster_id,
                                        &count, &bands),
              c.status)
        << xerr(s);
    EXPECT_EQ(raster_id, c.raster_id);
    EXPECT_EQ(count, c.bands);
    // Guards the index: in the refused cases there is no second band to look at.
    if (count == 2) {
      EXPECT_EQ(bands[1].sequence_nbr, 2);
      EXPECT_EQ(bands[1].raster_id, c.raster_id);
      EXPECT_EQ(bands[1].band_width, 8);
    }
    // The bands belong to the caller after the lookup; where it was refused the pointer is
    // expected to be null still, which free ignores.
    free(bands);
  }
}

}  // namespace
}  // namespace rastertest
