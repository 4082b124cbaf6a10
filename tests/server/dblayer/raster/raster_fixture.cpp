// The raster column tests' set-up (see the header).
#include "raster_fixture.h"

#include "db_instance.h"
#include "qel_env.h"
#include "qel_string.h"

namespace rastertest {

// Builds the schema objects, records and streams that the raster column tests share. SetUp lays
// down the registry, DBTUNE and raster column tables, and business_table, record and add_column
// then build one raster column on top of them. Table number n ties the pieces together: T<n> is
// registered under id n, and raster_registration derives the same id from the name. Streams from
// raster_stream stay in streams_ until TearDown, so tests must not free them.
uint32_t RasterTest::tlm_ = 1;

void RasterTest::SetUp() {
  RepositoryTest::SetUp();
  // A fatal failure or skip in the base only returns from the base's SetUp, so it has to be
  // checked here before the connection is used.
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << xerr();
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << xerr();
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << xerr();
  static const char *const kPackages[] = {"layers_util", "rastercolumns_util", nullptr};
  repotest::load_packages(conn(), kPackages);
  repotest::exec(conn(),
                 u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES "
                 u"('DEFAULTS', 'RASTER_STORAGE', 'BLOB')");
  // The counter is static and keeps its value from one test to the next, hence the reset.
  tlm_ = 1;
  conn()->host_block.raster_change_time_cb = &RasterTest::S_tlm;
}

void RasterTest::business_table(int32_t n, const std::u16string &more) {
  std::u16string table = u"T" + S16(n);
  repotest::exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER" + more + u")");
  repotest::exec(conn(),
                 u"INSERT INTO table_registry (registration_id, table_name, owner, "
                 u"rowid_column, object_flags, registration_date) VALUES (" +
                     S16(n) + u", '" + table + u"', '" + owner() + u"', 'ID', 64, 0)");
}

SE_RasterColumnRecord RasterTest::record(int32_t id, int32_t table, int32_t kind) {
  SE_RasterColumnRecord r{};
  r.rastercolumn_id = id;
  db_wcopy(r.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, (u"T" + S16(table)).c_str());
  db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, u"RASTER");
  r.minimum_id = 1;
  r.base_rastercolumn_id = id;
  // The storage kind sits in the upper 16 bits of the mask, so kind 1 would give 0x10000.
  r.rastercolumn_mask = kind << 16;
  return r;
}

SE_RasterColumnRecord RasterTest::make_column(int32_t id, int32_t table) {
  business_table(table);
  SE_RasterColumnRecord r = record(id, table);
  // A fatal failure in add_column ends only that call; the record is still returned, so callers
  // check HasFatalFailure.
  add_column(&r, registration(table));
  return r;
}

void RasterTest::add_column(SE_RasterColumnRecord *r, const SE_Registration &reg) {
  ASSERT_EQ(DB_rastercolumn_verify_table(conn(), r), 0) << xerr();
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), r), 0) << xerr();
  ASSERT_EQ(DB_rastercolumn_create_tables(conn(), r), 0) << xerr();
  ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), r, &reg), 0) << xerr();
}

// Drops everything up to the last dot and takes the digit after T: "OWNER.T3" gives registration
// 3, while "T10" is three characters long and is reported as not existing.
int raster_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string t(reinterpret_cast<const char16_t *>(table));
  size_t dot = t.rfind(u'.');
  if (dot != std::u16string::npos) t = t.substr(dot + 1);
  if (t.size() != 2 || t[0] != u'T') return SE_REGISTRATION_NOEXIST;
  *out = SE_Registration{};
  out->registration_id = t[1] - u'0';
  out->object_flags = DB_REG_HAS_RASTER;
  return 0;
}

DB_StreamRecord *RasterTest::raster_stream(int32_t table, int32_t buffer, int32_t privileges) {
  DB_StreamSettings settings{};
  settings.array_size = 10;
  settings.attribute_buffer_size = 65536;
  settings.points_buffer_size = 1 << 16;
  settings.setting_10 = buffer;
  DB_StreamRecord *s = nullptr;
  EXPECT_EQ(DB_stream_init(&s, conn(), nullptr, &settings), 0);
  if (!s) return nullptr;
  // Recorded before the later expectations, so TearDown frees the stream even when the column
  // set-up fails.
  streams_.push_back(s);
  conn()->host_block.host_registration_cb = &raster_registration;
  std::u16string t = owner() + u".T" + S16(table);
  SE_WCHAR id[] = u"ID", raster[] = u"RASTER";
  SE_WCHAR *columns[] = {id, raster};
  SE_WCHAR *tables[] = {t.data()};
  EXPECT_EQ(db_raster_column_init(s, 2, columns, 1, tables, privileges), 0) << xerr();
  return s;
}

// The length passed leaves out the 4 zero bytes put in front: 16 bytes of data make a 20-byte
// buffer with length 16.
int RasterTest::write_tile(DB_StreamRecord *s, int32_t band, int32_t row, int32_t column,
                           int32_t level, const std::string &data, int32_t tile_size) {
  std::string tile(4, '\0');
  tile += data;
  return DB_execute_insert_tile(s, 0, band, row, column, level,
                                reinterpret_cast<unsigned char *>(tile.data()),
                                int32_t(data.size()), tile_size);
}

void RasterTest::add_raster(int32_t column, int32_t id) {
  SE_RasterRecord r{};
  r.raster_id = id;
  r.rastercolumn_id = column;
  ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
  for (int32_t k = 1; k <= 2; k++) {
    SE_RasterBandRecord b{};
    // Raster 9 gets bands 91 and 92; each 8x8 band divides into four 4x4 blocks.
    b.rasterband_id = id * 10 + k;
    b.raster_id = id;
    b.sequence_nbr = k;
    b.rastercolumn_id = column;
    b.band_width = b.band_height = 8;
    b.block_width = b.block_height = 4;
    ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << xerr();
  }
}

std::string serialized_bytes(int32_t seed, int32_t length) {
  std::string b(size_t(length), '\0');
  // Lowest byte first: length 300 is stored as 44, 1, 0, 0. The length must be at least 4, as
  // these bytes are written unconditionally.
  for (int32_t i = 0; i < 4; i++) b[size_t(i)] = char((length >> (8 * i)) & 0xff);
  for (int32_t i = 4; i < length; i++) b[size_t(i)] = char(seed * 31 + i * 7);
  return b;
}

// The outcome is kept in statics, so a failed install is not retried and later calls report the
// same reason.
bool install_st_raster(std::string *why) {
  static int done = 0;  // 1 installed, -1 failed
  static std::string reason;
  if (done == 0) {
    repotest::make_master_schema();
    instancetest::sys_exec(u"GRANT CREATE TYPE, CREATE LIBRARY, CREATE TRIGGER TO QEL");
    // Copied into a string before the variable is overwritten, so it can be restored afterwards.
    std::string saved = SES_getenv("QELHOME") ? SES_getenv("QELHOME") : "";
    SES_putenv("QELHOME=" QEL_HOME_DIR);
    {
      instancetest::Instance qel(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
      int rc = qel.status() == 0 ? DB_st_raster_setup_run(qel.get()) : qel.status();
      done = rc == 0 ? 1 : -1;
      if (rc != 0) reason = "ST_Raster install: " + std::to_string(rc);
    }
    SES_putenv(saved.empty() ? "QELHOME" : ("QELHOME=" + saved).c_str());
  }
  if (why) *why = reason;
  return done == 1;
}

SE_Registration RasterTest::registration(int32_t table, int32_t flags) {
  SE_Registration reg{};
  reg.registration_id = table;
  db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(reg.table_name, DB_TABLE_NAME_UNITS, (u"T" + S16(table)).c_str());
  db_wcopy(reg.rowid_column, DB_COLUMN_NAME_UNITS, u"ID");
  reg.object_flags = flags;
  return reg;
}

void RasterTest::TearDown() {
  // Streams were opened on the test's connection, so they go before the base tears down.
  for (DB_StreamRecord *s : streams_) {
    DB_stream_free(s);
    free(s);
  }
  streams_.clear();
  if (conn()) conn()->host_block.host_registration_cb = nullptr;
  RepositoryTest::TearDown();
}

}  // namespace rastertest
