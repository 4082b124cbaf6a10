// Spatial references against the real server: rows created under the
// table lock with the next srid, equal rows found instead of duplicated,
// rows read back with their coordinate references, deletes refused while a
// layer uses the row, and the repository package's raised codes mapped to
// host statuses with the procedure's name and the package's message; and
// whether SDO layers sharing an srid may keep it, by their metadata.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// A record with a new coordinate reference, freed with the test.
struct Sref {
  SE_SpatialRefRecord r{};
  Sref(double falsex, const char *text) {
    EXPECT_EQ(KvrCoordRefCreate(&r.coordref), 0);
    r.coordref->falsex = falsex;
    r.coordref->falsey = -100.0;
    r.coordref->xyunits = 1000.0;
    r.coordref->object_flags = 1;
    if (text) {
      EXPECT_EQ(KvrCoordRefSetByDescription(r.coordref, text), 0);
    }
  }
  ~Sref() { KvrCoordRefFree(r.coordref); }
  Sref(const Sref &) = delete;
  Sref &operator=(const Sref &) = delete;
};

class SpatialReferences : public RepositoryTest {
 protected:
  // The layer's LAYERS row, on the table given or else T<layer_id>.
  void add_layer(int32_t layer_id, int32_t srid, int32_t eflags = 0,
                 const std::u16string &table = u"") {
    exec(conn(),
         u"INSERT INTO layers (layer_id, owner, table_name, spatial_column, eflags, layer_mask, "
         u"gsize1, "
         u"gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (" +
             S16(layer_id) + u", '" + owner() + u"', '" +
             (table.empty() ? u"T" + S16(layer_id) : table) + u"', 'SHAPE', " + S16(eflags) +
             u", 0, 1, 0, 0, 0, 0, 1, 1, 0, " + S16(srid) + u", 0)");
  }
  static std::u16string S16(int v) {
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
  }
};

TEST_F(SpatialReferences, CreateGivesNextSridAndFindsEqualRows) {
  Sref a(-400.0, "4326");
  ASSERT_EQ(DB_spatial_ref_create(conn(), &a.r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(a.r.srid, 1);

  Sref same(-400.0, "4326");
  EXPECT_EQ(DB_spatial_ref_create(conn(), &same.r), SE_SPATIALREF_EXISTS);
  EXPECT_EQ(same.r.srid, 1);
  EXPECT_EQ(DB_spatial_ref_check(conn(), &same.r), SE_SPATIALREF_EXISTS);

  // With an authority srid an equal row is created all the same.
  Sref authority(-400.0, "4326");
  authority.r.auth_srid = 4326;
  std::memcpy(authority.r.auth_name, u"EPSG", 10);
  ASSERT_EQ(DB_spatial_ref_create(conn(), &authority.r), 0);
  EXPECT_EQ(authority.r.srid, 2);
  EXPECT_EQ(
      query(conn(), u"SELECT auth_name || ':' || auth_srid FROM spatial_references WHERE srid = 2"),
      "EPSG:4326");

  Sref other(0.0, nullptr);
  EXPECT_EQ(DB_spatial_ref_check(conn(), &other.r), SE_SPATIALREF_NOEXIST);
  // After the last 32-bit srid there is none to hand out (-41), no wrap.
  exec(conn(),
       u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
       u"munits, object_flags, srtext) VALUES (2147483647, -1, -1, 1, 0, 1, 0, 1, 1, 'UNKNOWN')");
  EXPECT_EQ(DB_spatial_ref_create(conn(), &other.r), SE_VALUE_TOO_LARGE);
  EXPECT_EQ(query(conn(), u"SELECT COUNT(*) FROM spatial_references"), "3");
}

TEST_F(SpatialReferences, RowsReadBackWithTheirCoordinateReferences) {
  Sref text(-400.0, "4326");
  text.r.coordref->xycluster_tol = 0.5;
  std::memcpy(text.r.description, u"world", 12);
  ASSERT_EQ(DB_spatial_ref_create(conn(), &text.r), 0);
  Sref bare(5.0, nullptr);  // no text: stored as UNKNOWN
  bare.r.coordref->zcluster_tol = -1.0;
  std::memcpy(bare.r.auth_name, u"EPSG", 10);  // without an authority srid: not stored
  ASSERT_EQ(DB_spatial_ref_create(conn(), &bare.r), 0);
  EXPECT_EQ(
      query(
          conn(),
          u"SELECT srtext || ':' || NVL(auth_name, 'null') FROM spatial_references WHERE srid = 2"),
      "UNKNOWN:null");

  Sref read(0.0, nullptr);
  ASSERT_EQ(DB_spatial_ref_get_info(conn(), 1, &read.r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(read.r.srid, 1);
  EXPECT_EQ(utf8(read.r.description), "world");
  EXPECT_EQ(read.r.coordref->falsex, -400.0);
  EXPECT_EQ(read.r.coordref->xyunits, 1000.0);
  EXPECT_EQ(read.r.coordref->xycluster_tol, 0.5);
  ASSERT_NE(read.r.coordref->description, nullptr);
  EXPECT_STREQ(read.r.coordref->description, "4326");
  EXPECT_GT(read.r.coordref->xyround, 0.0);

  ASSERT_EQ(DB_spatial_ref_get_info(conn(), 2, &read.r), 0);  // replaces the reference it held
  EXPECT_EQ(read.r.coordref->description, nullptr);
  EXPECT_EQ(read.r.coordref->xyround, 0.0);
  EXPECT_EQ(read.r.coordref->zcluster_tol, 0.0);
  EXPECT_EQ(read.r.auth_srid, 0);
  EXPECT_EQ(utf8(read.r.auth_name), "");

  EXPECT_EQ(DB_spatial_ref_get_info(conn(), 99, &read.r), SE_SPATIALREF_NOEXIST);
  conn()->repository_present = 0;
  EXPECT_EQ(DB_spatial_ref_get_info(conn(), 1, &read.r), 0);
  EXPECT_EQ(read.r.srid, 0);
  conn()->repository_present = 1;
}

TEST_F(SpatialReferences, ListReadsEveryBatch) {
  exec(conn(),
       u"BEGIN FOR i IN 1..230 LOOP INSERT INTO spatial_references (srid, falsex, falsey, xyunits, "
       u"falsez, "
       u"zunits, falsem, munits, object_flags, srtext) VALUES (i, i, 0, 1, 0, 1, 0, 1, 0, "
       u"'UNKNOWN'); "
       u"END LOOP; END;");
  SE_SpatialRefRecord *list = nullptr;
  int32_t count = 0;
  ASSERT_EQ(DB_spatial_ref_get_info_list(conn(), &list, &count), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(count, 230);
  double sum = 0;
  for (int i = 0; i < count; i++) sum += list[i].coordref->falsex;
  EXPECT_EQ(sum, 230.0 * 231.0 / 2.0);
  DB_spatial_ref_list_free(list, count);
}

TEST_F(SpatialReferences, AlterAndDeleteOnlyWhatExistsAndIsFree) {
  Sref a(1.0, nullptr);
  ASSERT_EQ(DB_spatial_ref_create(conn(), &a.r), 0);
  std::memcpy(a.r.description, u"renamed", 16);
  ASSERT_EQ(DB_spatial_ref_alter(conn(), &a.r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT description FROM spatial_references WHERE srid = 1"), "renamed");
  a.r.srid = 42;
  EXPECT_EQ(DB_spatial_ref_alter(conn(), &a.r), SE_SPATIALREF_NOEXIST);

  add_layer(5, 1);
  int32_t layers = 0;
  ASSERT_EQ(db_sref_count_active_layers(conn(), 1, &layers), 0);
  EXPECT_EQ(layers, 1);
  EXPECT_EQ(DB_spatial_ref_delete(conn(), 1), SE_SPATIALREF_IN_USE);
  EXPECT_EQ(DB_spatial_ref_delete(conn(), 42), SE_SPATIALREF_NOEXIST);
  exec(conn(), u"DELETE FROM layers");
  EXPECT_EQ(DB_spatial_ref_delete(conn(), 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM spatial_references"), "0");
}

TEST_F(SpatialReferences, PackageRaisesBecomeHostStatuses) {
  struct Case {
    const char *what;
    const char16_t *raise;
    int status;
    int dbms_error;
  } const cases[] = {
      {"application code", u"raise_application_error(-20015, 'refused here')", -15, 0},
      {"other error", u"raise_application_error(-20999, 'out of range')", -51, -20999},
  };
  for (const Case &c : cases) {
    exec(conn(),
         u"CREATE OR REPLACE PACKAGE BODY sref_util AS "
         u"PROCEDURE insert_spatial_references (spref IN sref_util.sref_record_t) IS BEGIN " +
             std::u16string(c.raise) +
             u"; END; "
             u"PROCEDURE alter_spatial_references (spref IN sref_util.sref_record_t) IS BEGIN "
             u"NULL; END; "
             u"PROCEDURE delete_spatial_references (srid_in IN INTEGER) IS BEGIN NULL; END; "
             u"PROCEDURE lock_spatial_references IS BEGIN NULL; END; END sref_util;");
    Sref a(1.0, nullptr);
    EXPECT_EQ(DB_spatial_ref_create(conn(), &a.r), c.status) << c.what;
    EXPECT_EQ(a.r.srid, 0) << c.what;
    EXPECT_EQ(conn()->xerr.dbms_error, c.dbms_error) << c.what;
    EXPECT_EQ(utf8(conn()->xerr.message),
              "Error executing stored procedure qel.sref_util.insert_spatial_references")
        << c.what;
    EXPECT_NE(utf8(conn()->xerr.detail).find(c.status == -15 ? "refused here" : "out of range"),
              std::string::npos)
        << c.what << ": " << utf8(conn()->xerr.detail);
  }
}

// While another session holds SPATIAL_REFERENCES, every writer is refused
// at the table lock with -49 (the package's NOWAIT lock meets ORA-00054)
// and changes nothing; once that session ends its transaction they work.
TEST_F(SpatialReferences, ALockHeldElsewhereRefusesEveryWriterWithALockConflict) {
  Sref kept(-400.0, "4326");
  ASSERT_EQ(DB_spatial_ref_create(conn(), &kept.r), 0) << utf8(conn()->xerr.message);
  BareSchema other(owner());
  DB_SDA_DEF lock;
  db_sda_init(other.get(), &lock);
  ASSERT_EQ(
      db_sda_prepare_stmt(
          &lock, (u"LOCK TABLE " + owner() + u".spatial_references IN EXCLUSIVE MODE").c_str()),
      0);
  ASSERT_EQ(db_sda_execute_stmt(&lock, 1, DB_EXEC_PLAIN), 0);  // held until rolled back
  db_sda_free(&lock);
  Sref fresh(7.0, nullptr);
  const struct {
    const char *writer;
    std::function<int()> call;
  } cases[] = {
      {"create", [&] { return DB_spatial_ref_create(conn(), &fresh.r); }},
      {"alter", [&] { return DB_spatial_ref_alter(conn(), &kept.r); }},
      {"delete", [&] { return DB_spatial_ref_delete(conn(), kept.r.srid); }},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.call(), SE_LOCK_CONFLICT) << c.writer << ": " << utf8(conn()->xerr.message);
    EXPECT_EQ(conn()->xerr.status, SE_LOCK_CONFLICT) << c.writer;
  }
  EXPECT_EQ(fresh.r.srid, 0);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM spatial_references"), "1");
  db_transaction_rollback(other.get());
  EXPECT_EQ(DB_spatial_ref_create(conn(), &fresh.r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(fresh.r.srid, kept.r.srid + 1);
}

TEST(SpatialReferenceText, KnownAndUnknownCodes) {
  SE_WCHAR text[1024];
  EXPECT_EQ(DB_connection_get_srtext(4326, text, 1024), 0);
  EXPECT_NE(utf8(text).find("WGS"), std::string::npos);
  EXPECT_EQ(DB_connection_get_srtext(123456789, text, 1024), 0);
  EXPECT_EQ(utf8(text), "");
}

}  // namespace
}  // namespace repotest

namespace repotest {
namespace {

// Layers sharing an srid keep it only when all are SDO_GEOMETRY layers and
// the other one's metadata equals the layer's; the layer itself, among the
// sharing rows, is not its own witness, and a layer on a table whose name
// differs from the layer's only in case is another layer, with its own
// metadata.
TEST_F(SpatialReferences, SharedSridKeptOnlyUnderEqualSdoMetadata) {
  struct Case {
    const char *name;
    int32_t other_eflags;
    double other_upper;  // X upper bound of the other's metadata; 0: no metadata
    int32_t n;
    int status;
    int32_t allowed;
    const char16_t *mine_table = u"", *other_table = u"";  // empty: T<layer id>
  } const cases[] = {
      {"equal metadata", DB_STORAGE_SDO_GEOMETRY, 1000, 2, 0, 1},
      {"other bounds", DB_STORAGE_SDO_GEOMETRY, 2000, 2, 0, 0},
      {"the other has no metadata", DB_STORAGE_SDO_GEOMETRY, 0, 2, SE_NO_SDO_METADATA, 0},
      {"the other is no SDO layer", DB_STORAGE_QELBINARY, 1000, 2, 0, 0},
      {"fewer rows than said", DB_STORAGE_SDO_GEOMETRY, 1000, 3, SE_DB_IO_ERROR, 0},
      {"names differing in case, equal metadata", DB_STORAGE_SDO_GEOMETRY, 1000, 2, 0, 1, u"Gsq",
       u"GSQ"},
      {"names differing in case, other bounds", DB_STORAGE_SDO_GEOMETRY, 2000, 2, 0, 0, u"Gs q",
       u"GS Q"},
  };
  auto table_of = [](int32_t id, const char16_t *table) {
    return table[0] ? std::u16string(table) : u"T" + S16(id);
  };
  auto metadata = [&](const std::u16string &table, double upper) {
    DB_SdoGeomMetadataRecord md{};
    SES_wstrcpy(md.table_name, table.c_str());
    SES_wstrcpy(md.column_name, u"SHAPE");
    md.dim_count = 2;
    md.srid = 4326;
    md.dims[0] = {{}, 0, upper, 0.005};
    md.dims[1] = {{}, 0, 500, 0.005};
    SES_wstrcpy(md.dims[0].name, u"X");
    SES_wstrcpy(md.dims[1].name, u"Y");
    ASSERT_EQ(db_sqltype_insert_sdo_geom_metadata(conn(), &md, conn()->dbms_release), 0)
        << utf8(conn()->xerr.message);
  };
  int32_t id = 10, srid = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t mine = id++, other = id++;
    srid++;
    exec(conn(),
         u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
         u"munits, object_flags, srtext) VALUES (" +
             S16(srid) + u", 0, 0, 1000, 0, 1, 0, 1, 1, 'UNKNOWN')");
    const std::u16string mine_table = table_of(mine, c.mine_table),
                         other_table = table_of(other, c.other_table);
    // The layer's own row first, as the server is likely to return it.
    add_layer(mine, srid, DB_STORAGE_SDO_GEOMETRY, mine_table);
    add_layer(other, srid, c.other_eflags, other_table);
    metadata(mine_table, 1000);
    if (c.other_upper > 0) metadata(other_table, c.other_upper);
    SE_LayerRecord layer{};
    layer.layer_id = mine;
    SES_wstrcpy(layer.owner, owner().c_str());
    SES_wstrcpy(layer.table_name, mine_table.c_str());
    SES_wstrcpy(layer.spatial_column, u"SHAPE");
    SE_SpatialRefRecord r{};
    r.srid = srid;
    int32_t allowed = -1;
    DB_instance_clear_xerr(conn());
    EXPECT_EQ(db_check_shared_srid_conditions(conn(), &layer, &r, c.n, &allowed), c.status);
    EXPECT_EQ(allowed, c.allowed);
    if (c.status == SE_DB_IO_ERROR) {
      // The refusal is recorded on the connection with the fetch's error.
      EXPECT_EQ(conn()->xerr.status, SE_DB_IO_ERROR);
      EXPECT_EQ(conn()->xerr.dbms_error, 1403);
    }
  }
}

}  // namespace
}  // namespace repotest
