// Spatial references against the real server: rows created under the
// table lock with the next srid, equal rows found instead of duplicated,
// rows read back with their coordinate references, deletes refused while a
// layer uses the row, and the repository package's raised codes mapped to
// host statuses with the procedure's name and the package's message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db_registry.h"
#include "kvr_coordref.h"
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
  void add_layer(int32_t layer_id, int32_t srid) {
    exec(conn(),
         u"INSERT INTO layers (layer_id, owner, table_name, spatial_column, eflags, layer_mask, "
         u"gsize1, "
         u"gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (" +
             S16(layer_id) + u", '" + owner() + u"', 'T" + S16(layer_id) +
             u"', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, "
             u"1, 1, 0, " +
             S16(srid) + u", 0)");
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
  EXPECT_EQ(DB_spatial_ref_create(conn(), &same.r), -254);
  EXPECT_EQ(same.r.srid, 1);
  EXPECT_EQ(DB_spatial_ref_check(conn(), &same.r), -254);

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
  EXPECT_EQ(DB_spatial_ref_check(conn(), &other.r), -255);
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

  EXPECT_EQ(DB_spatial_ref_get_info(conn(), 99, &read.r), -255);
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
  EXPECT_EQ(DB_spatial_ref_alter(conn(), &a.r), -255);

  add_layer(5, 1);
  int32_t layers = 0;
  ASSERT_EQ(db_sref_count_active_layers(conn(), 1, &layers), 0);
  EXPECT_EQ(layers, 1);
  EXPECT_EQ(DB_spatial_ref_delete(conn(), 1), -256);
  EXPECT_EQ(DB_spatial_ref_delete(conn(), 42), -255);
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

TEST(SpatialReferenceText, KnownAndUnknownCodes) {
  SE_WCHAR text[1024];
  EXPECT_EQ(DB_connection_get_srtext(4326, text, 1024), 0);
  EXPECT_NE(utf8(text).find("WGS"), std::string::npos);
  EXPECT_EQ(DB_connection_get_srtext(123456789, text, 1024), 0);
  EXPECT_EQ(utf8(text), "");
}

}  // namespace
}  // namespace repotest
