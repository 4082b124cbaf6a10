// Column definitions of named columns against the real local server: the
// host's registered columns taken as registered, other names described by
// the database (logged), the host's list given back with its count, and a
// column name that is always a quoted identifier, never SQL text (the
// set-up: the stream tests' streams_db_fixture.h); and, without a server,
// whether a name is the stream's spatial or raster column.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_registry.h"
#include "log_capture.h"
#include "qel_status.h"
#include "registry_internal.h"
#include "streams_db_fixture.h"
#include "streams_test_util.h"

namespace {

using streamstest::StreamsDb;
using streamstest::ZeroConnection;

TEST(ColumnNames, StreamSpatialAndRasterColumn) {
  ZeroConnection conn;
  DB_StreamRecord s{};
  s.connection = conn.get();
  std::u16string(u"SHAPE").copy(s.layer_column_name, 31);
  std::u16string(u"GIS").copy(s.table_owner, 31);
  std::u16string(u"PARCELS").copy(s.table_name, 159);
  std::u16string(u"IMAGE").copy(s.raster_column, 31);
  std::u16string(u"GIS").copy(s.raster_owner, 31);
  std::u16string(u"PHOTOS").copy(s.raster_table, 159);
  static SE_WCHAR owner[] = u"GIS";
  s.info_owner = owner;
  struct Case {
    const char16_t *name;
    int spatial, raster;
  } cases[] = {
      {u"SHAPE", 1, 0},
      {u"shape", 1, 0},
      {u"GIS.PARCELS.SHAPE", 1, 0},
      {u"PARCELS.SHAPE", 1, 0},
      {u"OTHER.PARCELS.SHAPE", 0, 0},
      {u"GIS.ROADS.SHAPE", 0, 0},
      {u"IMAGE", 0, 1},
      {u"GIS.PHOTOS.IMAGE", 0, 1},
      {u"GIS.PARCELS.IMAGE", 0, 0},
  };
  for (const Case &c : cases) {
    std::u16string n(c.name);
    EXPECT_EQ(db_is_spatial_column(&s, c.name), c.spatial) << std::string(n.begin(), n.end());
    EXPECT_EQ(db_is_raster_column(&s, c.name), c.raster) << std::string(n.begin(), n.end());
  }
}

// The host's registered columns of ALLTYPES: N4 (row id, server ids) and
// V30 (nullable), both with types the describe would not give.
struct Host {
  int calls = 0, frees = 0, freed_count = -1;
  static int columns(void *ctx, const SE_WCHAR *, void **out, int16_t *count) {
    auto *host = static_cast<Host *>(ctx);
    host->calls++;
    auto *cols =
        static_cast<SE_RegisteredColumnRecord *>(calloc(2, sizeof(SE_RegisteredColumnRecord)));
    std::u16string(u"N4").copy(cols[0].column_name, 31);
    cols[0].qel_type = DB_COLTYPE_INT32;
    cols[0].column_size = 10;
    cols[0].object_flags = DB_REGCOL_ROWID | DB_REGCOL_SERVER_IDS | DB_REGCOL_GLOBALID;
    std::u16string(u"V30").copy(cols[1].column_name, 31);
    cols[1].qel_type = DB_COLTYPE_NSTRING;
    cols[1].column_size = 30;
    cols[1].object_flags = DB_REGCOL_NULLABLE;
    *out = cols;
    *count = 2;
    return 0;
  }
  static void release(void *ctx, int16_t count, void *cols) {
    static_cast<Host *>(ctx)->frees++;
    static_cast<Host *>(ctx)->freed_count = count;
    free(cols);
  }
};

TEST_F(StreamsDb, NamedColumnsFromRegisteredColumnsOrTheDatabase) {
  Host host;
  conn()->host_block.host_context = &host;
  conn()->host_block.host_column_defs_cb = &Host::columns;
  conn()->host_block.host_free_column_defs_cb = &Host::release;
  DB_StreamRecord *s = nullptr;
  ASSERT_EQ(DB_stream_init(&s, conn(), nullptr, nullptr), 0);
  SE_Registration reg{};
  reg.registration_id = 5;
  reg.object_flags = 0x40000 | 0x1 | 0x2;  // archiving, row id kept by the server
  std::u16string(u"N4").copy(reg.rowid_column, 31);

  const SE_WCHAR *registered[] = {u"v30", u"N4"};
  SE_COLUMN_DEFW *defs = nullptr;
  SE_LayerRecord **layers = nullptr;
  ASSERT_EQ(DB_table_get_column_defs(conn(), s, u"ALLTYPES", &reg, 2, registered, &defs, &layers),
            0);
  EXPECT_EQ(defs[0].qel_type, DB_COLTYPE_NSTRING);  // as registered, no describe
  EXPECT_EQ(defs[0].nullable, 1);
  EXPECT_EQ(defs[0].row_id_type, DB_ROWID_NONE);
  EXPECT_EQ(defs[1].row_id_type, DB_ROWID_SERVER);
  EXPECT_EQ(s->globalid_position, 1);
  free(defs);
  free(layers);

  dbtest::LogCapture log;
  const SE_WCHAR *mixed[] = {u"N4", u"D"};
  ASSERT_EQ(DB_table_get_column_defs(conn(), s, u"ALLTYPES", &reg, 2, mixed, &defs, nullptr), 0);
  EXPECT_EQ(defs[0].qel_type, DB_COLTYPE_INT16);  // described
  EXPECT_EQ(defs[0].row_id_type, DB_ROWID_SERVER);
  EXPECT_EQ(defs[1].qel_type, DB_COLTYPE_DATE);
  EXPECT_EQ(defs[1].row_id_type, DB_ROWID_NONE);
  EXPECT_TRUE(log.contains("Describe SQL (DBMS)(get_column_defs)..."));
  free(defs);
  EXPECT_EQ(host.calls, 2);
  EXPECT_EQ(host.frees, 2);
  EXPECT_EQ(host.freed_count, 2) << "the list goes back with its count";

  // A name is a quoted identifier, never SQL text.
  const SE_WCHAR *hostile[] = {u"N4 FROM ALLTYPES; --"};
  EXPECT_EQ(db_table_get_column_defs_from_dbms(conn(), s, u"ALLTYPES", nullptr, 1, hostile, &defs,
                                               nullptr),
            SE_ATTR_NOEXIST);
  EXPECT_EQ(defs, nullptr);
  const SE_WCHAR *unquotable[] = {u"N4\" FROM"};
  EXPECT_EQ(db_table_get_column_defs_from_dbms(conn(), s, u"ALLTYPES", nullptr, 1, unquotable,
                                               &defs, nullptr),
            SE_INVALID_PARAM_VALUE);
  conn()->host_block = DB_HostBlock{};
  DB_stream_free(s);
  free(s);
}

}  // namespace
