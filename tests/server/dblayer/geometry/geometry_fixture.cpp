// The geometry tests' set-up over the repository fixture (see the header).
#include "geometry_fixture.h"

#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_instance.h"
#include "kvr.h"
#include "qel_status.h"

namespace geomtest {
namespace {

// Next id to hand out. SetUp sets it back to 1, so tests can count on their first feature having
// fid 1.
int32_t g_next_fid = 1;
// Reserves count consecutive ids and returns the first: a request for 10 when the counter is 1
// returns 1 and leaves 11. Ids are never handed back, so a failed insert leaves a gap.
int32_t S_fid_range(void *, int32_t, int32_t count) {
  int32_t first = g_next_fid;
  g_next_fid += count;
  return first;
}

// The host's registration of "OWNER.T<n>": registration id n.
int S_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string name(reinterpret_cast<const char16_t *>(table));
  // Finds where the trailing digits begin. In OWNER.T12 the last non-digit is at index 6, so
  // digits is 7 and the id is 12. A name ending in a non-digit gives digits equal to its size and
  // is reported as a table that doesn't exist.
  size_t digits = name.find_last_not_of(u"0123456789") + 1;
  if (digits >= name.size()) return SE_TABLE_NOEXIST;
  *out = SE_Registration{};
  out->registration_id = std::stoi(std::string(name.begin() + digits, name.end()));
  return SE_SUCCESS;
}

// Runs a query and returns the first column of its first row as text; the helpers for bytes,
// numbers, counts and nulls all go through it. Errors are recorded as test failures without
// stopping, so the caller still gets a string, possibly an empty one.
std::string S_text(DB_ConnectionRecord *conn, const std::u16string &sql, bool *null_out) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  // The buffer starts as zeros, so a column that writes nothing reads as an empty string. It holds
  // 16,383 characters and a terminator, which limits bytes_of to 8,191 bytes. The define takes
  // bytes, hence the size times 2.
  std::vector<SE_WCHAR> buf(16384);
  sb2 ind = 0;
  ub2 len = 0;
  std::string out;
  EXPECT_EQ(db_sda_prepare_stmt(&sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str())), 0)
      << repotest::utf8(sql);
  EXPECT_EQ(db_sda_define_by_pos(&sda, 1, buf.data(), (sb4)(buf.size() * 2), SQLT_STR, &ind, &len,
                                 nullptr),
            0);
  EXPECT_EQ(db_sda_execute_and_fetch(&sda, 1), 0) << repotest::utf8(sql);
  // OCI sets the indicator to -1 for NULL, which tells it apart from other values that leave the
  // text empty.
  if (null_out) *null_out = ind == -1;
  // Each character is cut to one byte, which suits the hex digits and numbers these queries return
  // but not text beyond ASCII.
  for (size_t i = 0; buf[i]; i++) out += static_cast<char>(buf[i]);
  db_sda_free(&sda);
  return out;
}

}  // namespace

Bytes Feature::bytes() const {
  // The length comes from the compressed buffer, not from alloc_size, so spare room after the data
  // isn't compared. The buffer must be present.
  return Bytes(compressed, compressed + SES_get_compressed_buffer_size(compressed));
}

// Each entry changes one thing in a correctly built feature. The caller's shape must have an
// entity other than 1 and at least 20 bytes of buffer, since the last entry overwrites bytes 8 to
// 19. The truncated case lowers only the stated size; the memory stays.
std::vector<HostileCase> hostile_buffer_cases() {
  return {
      {"count that does not match", [](Feature &f) { f.numofpts += 1; }},
      {"entity that does not match", [](Feature &f) { f.entity = 1; }},
      {"a million points claimed", [](Feature &f) { f.numofpts = 1000000; }},
      {"truncated buffer", [](Feature &f) { f.alloc_size = 10; }},
      {"body length beyond the buffer",
       [](Feature &f) {
         f.compressed[0] = 0x7f;
         f.compressed[1] = 0x7f;
       }},
      {"garbage body", [](Feature &f) { std::memset(f.compressed + 8, 0xff, 12); }},
  };
}

// Widens decimal digits one by one, which works because digits and the minus sign are ASCII.
std::u16string S16(long long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

void GeometryTest::SetUp() {
  RepositoryTest::SetUp();
  // The base set-up may skip or fail, and its return alone doesn't stop this function, so nothing
  // below may use the connection without this check.
  if (IsSkipped() || HasFatalFailure()) return;
  // System units are (plane - false origin) times 1000: x = 10 becomes 410000. The layer rows
  // refer to this srid 1, and the cell numbers expected in the tests rest on these values.
  repotest::exec(conn(),
                 u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
                 u"falsem, munits, object_flags, srtext) VALUES (1, -400, -300, 1000, -100, 1000, "
                 u"-100, 1000, 1, 'UNKNOWN')");
  conn()->host_block.host_fid_range_cb = S_fid_range;
  conn()->host_block.host_registration_cb = S_registration;
  g_next_fid = 1;
  // The id-list collection type the grid deletion binds.
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
  std::u16string numtab = owner() + u".QELNUMTAB";
  // The type descriptor is looked up by its owner-qualified name, so the type has to be created
  // first.
  ASSERT_EQ(db_oci_get_tdo(conn(), reinterpret_cast<const SE_WCHAR *>(numtab.c_str()),
                           &conn()->numtab_tdo),
            0);
  if (!conn()->layer_cache) {
    ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
  }
}

void GeometryTest::TearDown() {
  // Streams go before the base class closes the connection they were opened on. DB_stream_free
  // releases what a stream holds, and the record itself is freed after it.
  for (DB_StreamRecord *s : streams_) {
    db_buffer_deactivate(s);
    DB_stream_free(s);
    free(s);
  }
  streams_.clear();
  // After a skipped set-up there may be no connection, hence the tests for null.
  if (conn()) conn()->host_block.host_fid_range_cb = nullptr;
  if (conn()) conn()->host_block.host_registration_cb = nullptr;
  RepositoryTest::TearDown();
}

void GeometryTest::insert_layer_row(int32_t id, const std::u16string &table, int32_t eflags,
                                    double gsize1, double gsize2) {
  // Grid sizes are cut to whole numbers, so 0.5 would be stored as 0. The third grid size is
  // always 0, and srid is the 1 that SetUp inserted.
  repotest::exec(
      conn(),
      u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, eflags, "
      u"layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) "
      u"VALUES (" +
          S16(id) + u", 'geometry', '" + owner() + u"', '" + table + u"', 'SHAPE', " + S16(eflags) +
          u", 0, " + S16((long long)gsize1) + u", " + S16((long long)gsize2) +
          u", 0, 0, 0, 1, 1, 5, 1, 0)");
  // An SDO_GEOMETRY layer gets its column's metadata row as the library
  // makes a layer: through its table set-up (a row already there stays).
  if (eflags & DB_STORAGE_SDO_GEOMETRY) {
    ASSERT_EQ(DB_layer_create_tables(conn(), id, table.c_str(), 0, 0, 0, u""), 0)
        << repotest::utf8(conn()->xerr.message);
  }
}

// Creates the business, feature and grid tables by hand, which fixes their columns whatever the
// library would make; create_layer leaves the last two to the library. The layer row uses
// upper-case T because the server folds unquoted names to upper case.
void GeometryTest::make_layer(int32_t id, int32_t eflags, double gsize1, double gsize2) {
  std::u16string n = S16(id);
  repotest::exec(conn(), u"CREATE TABLE t" + n + u" (id INTEGER, shape INTEGER)");
  insert_layer_row(id, u"T" + n, eflags, gsize1, gsize2);
  // The storage flag decides the type of points: QELBINARY gets LONG RAW, and all others get a
  // BLOB that can be read and written through a locator.
  std::u16string points = (eflags & DB_STORAGE_QELBINARY) ? u"LONG RAW" : u"BLOB";
  std::u16string anno = (eflags & 0x200000) ? u", anno_text NVARCHAR2(256)" : u"";
  repotest::exec(conn(), u"CREATE TABLE f" + n +
                             u" (fid INTEGER NOT NULL, numofpts INTEGER NOT NULL, entity "
                             u"SMALLINT NOT NULL, eminx FLOAT(64) NOT NULL, eminy FLOAT(64) NOT "
                             u"NULL, emaxx FLOAT(64) NOT NULL, emaxy FLOAT(64) NOT NULL, eminz "
                             u"FLOAT(64), emaxz FLOAT(64), min_measure FLOAT(64), max_measure "
                             u"FLOAT(64), area FLOAT(64) NOT NULL, len FLOAT(64) NOT NULL, "
                             u"points " +
                             points + anno + u")");
  repotest::exec(conn(), u"CREATE TABLE s" + n +
                             u" (sp_fid INTEGER NOT NULL, gx INTEGER NOT NULL, gy INTEGER NOT "
                             u"NULL, eminx INTEGER NOT NULL, eminy INTEGER NOT NULL, emaxx "
                             u"INTEGER NOT NULL, emaxy INTEGER NOT NULL)");
  // Being unique over all seven columns, the index refuses a second row for the same feature, cell
  // and envelope, so grid rows written twice fail the insert.
  repotest::exec(conn(), u"CREATE UNIQUE INDEX s" + n + u"_ix1 ON s" + n +
                             u" (gx, gy, emaxx, emaxy, eminx, eminy, sp_fid)");
}

// Only the business table and the layer row are made here; DB_layer_create_tables does the rest,
// so a test can check the library's own table set-up.
void GeometryTest::create_layer(int32_t id, int32_t eflags, double gsize1, double gsize2) {
  std::u16string n = S16(id);
  repotest::exec(conn(), u"CREATE TABLE t" + n + u" (id INTEGER, shape INTEGER)");
  insert_layer_row(id, u"T" + n, eflags, gsize1, gsize2);
  std::u16string table = u"T" + n;
  ASSERT_EQ(DB_layer_create_tables(conn(), id, reinterpret_cast<const SE_WCHAR *>(table.c_str()), 0,
                                   0, 0, reinterpret_cast<const SE_WCHAR *>(u"")),
            0)
      << repotest::utf8(conn()->xerr.message);
}

SE_LayerRecord *GeometryTest::layer(int32_t id) {
  SE_LayerRecord *l = nullptr;
  EXPECT_EQ(DB_layer_get_info(conn(), nullptr, id, &l), 0);
  return l;
}

DB_StreamRecord *GeometryTest::open_stream(int32_t id, int32_t rows) {
  DB_StreamSettings settings{};
  settings.array_size = rows;
  settings.attribute_buffer_size = 65536;
  settings.points_buffer_size = 1 << 20;
  DB_StreamRecord *s = nullptr;
  EXPECT_EQ(DB_stream_init(&s, conn(), nullptr, &settings), 0);
  // An id of 0 opens a stream without a layer. The stream is recorded in streams_, and TearDown
  // frees it, so callers must not.
  s->layer = id ? layer(id) : nullptr;
  streams_.push_back(s);
  return s;
}

void GeometryTest::build(Feature &f, const shapecases::ShapeCase &c, SE_LayerRecord *l, bool z,
                         bool m) {
  // The layer's coordinate reference comes first because the shape is converted to system units
  // with it. Compressing comes last, with the layer's flags, so that the buffer matches the
  // finished shape.
  ASSERT_EQ(KvrsShapeInit(&f, l->coordref), 0);
  ASSERT_EQ(shapecases::build(c, &f, z, m), 0) << c.name;
  ASSERT_EQ(SES_feature_compress(&f, l->eflags), 0) << c.name;
}

Bytes GeometryTest::bytes_of(const std::u16string &sql) {
  std::string hex = S_text(conn(), sql, nullptr);
  Bytes out;
  // Two hex digits make one byte: 0AFF gives 10 and 255. An empty text gives no bytes, and an odd
  // last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

double GeometryTest::number_of(const std::u16string &expr, const std::u16string &rest) {
  // The value must not be NULL: that would come back as an empty string, and std::stod throws on
  // it. Columns that may be NULL are tested with is_null.
  return std::stod(S_text(conn(), u"SELECT TO_CHAR(" + expr + u") " + rest, nullptr));
}

int GeometryTest::count_of(const std::u16string &sql) {
  return std::stoi(S_text(conn(), u"SELECT TO_CHAR(COUNT(*)) " + sql, nullptr));
}

// Looks at the indicator only and ignores the text. If the query fails, the failure is recorded by
// S_text.
bool GeometryTest::is_null(const std::u16string &sql) {
  bool null = false;
  S_text(conn(), sql, &null);
  return null;
}

}  // namespace geomtest
