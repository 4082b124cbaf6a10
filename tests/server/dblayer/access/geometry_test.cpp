// SDO_GEOMETRY values through object binds and defines of the statement
// layer, with the header read back (NULL attributes included); a number
// table of 10,000 ids bound as ":numtab"; and the number and collection
// helpers' edge cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "access_internal.h"
#include "db_ora_errors.h"
#include "db_sdo_geometry.h"
#include "objects_db.h"
#include "qel_status.h"

namespace objectstest {
namespace {

// Sends geometries and number collections to the database and compares what comes back. A GeomCase
// describes one geometry; fill turns it into an object and its indicator structure, and the first
// test inserts that, selects it again and checks the header and attributes against the same case.
// The second test binds ids as a nested table and fetches the matching rows in batches. The last
// one covers limits and NULLs of the number, collection, string and type helpers. The tests share
// the fixture's connection, so they need a working database.
struct GeomCase {
  const char *name;
  bool null_geometry;
  // An empty optional means a NULL attribute, which differs from a present zero: one case stores
  // srid 0, another stores no srid.
  std::optional<int> gtype, srid;
  // The outer optional says whether there is a point at all, the inner ones whether each
  // coordinate has a value.
  std::optional<std::vector<std::optional<double>>> point;
  std::optional<std::vector<int>> elem_info;
  std::optional<std::vector<double>> ordinates;
  int want_status;  // of db_oci_get_geom_info
  int want_point_only;
};

// A point without element arrays is valid and counts as point only. With no point, missing arrays
// and present but empty arrays both give SE_SDO_GEOMETRY_EMPTY, while a NULL geometry has its own
// status.
const GeomCase kCases[] = {
    {"point only with NULL srid and z", false, 2001, std::nullopt,
     std::vector<std::optional<double>>{1.5, -2.25, std::nullopt}, std::nullopt, std::nullopt, 0,
     1},
    {"polygon", false, 2003, 4326, std::nullopt, std::vector<int>{1, 1003, 1},
     std::vector<double>{0, 0, 10, 0, 10, 10.5, 0, 0}, 0, 0},
    {"no elements and no point", false, 2001, 8307, std::nullopt, std::nullopt, std::nullopt,
     SE_SDO_GEOMETRY_EMPTY, 0},
    {"empty element arrays", false, 2002, 0, std::nullopt, std::vector<int>{},
     std::vector<double>{}, SE_SDO_GEOMETRY_EMPTY, 0},
    {"NULL geometry", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
     SE_SDO_GEOMETRY_NULL, 0},
};

class Geometry : public ObjectsTest {
 protected:
  double to_double(const OCINumber &n) {
    // The start value -1 keeps a failed conversion from passing for a real zero.
    double d = -1;
    EXPECT_EQ(db_oci_NUMBER_to_double(conn(), &n, &d), 0);
    return d;
  }
  std::vector<double> read_all(OCIColl *coll) {
    // If the size call fails and leaves -1 in place, the loop below does not run. Element indexes
    // start at 0.
    sb4 n = -1;
    EXPECT_EQ(db_oci_get_collection_size(conn(), coll, &n), 0);
    std::vector<double> out;
    for (sb4 i = 0; i < n; i++) {
      boolean exists = FALSE;
      void *e = nullptr;
      int32_t is_null = -1;
      EXPECT_EQ(db_oci_get_element(conn(), coll, i, &exists, &e, &is_null), 0);
      EXPECT_TRUE(exists);
      EXPECT_EQ(is_null, 0);
      out.push_back(to_double(*static_cast<OCINumber *>(e)));
    }
    return out;
  }
  // Sets the value and the indicator side by side, because a number or collection in the object
  // does not itself say whether it is NULL. Values behind a NULL indicator are left untouched. The
  // ASSERT macros return without a value, so this method has to stay void.
  void fill(DB_SdoGeometry *g, DB_SdoGeometryInd *gi, const GeomCase &c) {
    gi->_atomic = c.null_geometry ? OCI_IND_NULL : OCI_IND_NOTNULL;
    gi->sdo_gtype = c.gtype ? OCI_IND_NOTNULL : OCI_IND_NULL;
    if (c.gtype) {
      ASSERT_EQ(db_oci_NUMBER_from_int(conn(), *c.gtype, 1, &g->sdo_gtype), 0);
    }
    gi->sdo_srid = c.srid ? OCI_IND_NOTNULL : OCI_IND_NULL;
    if (c.srid) {
      ASSERT_EQ(db_oci_NUMBER_from_int(conn(), *c.srid, 1, &g->sdo_srid), 0);
    }
    // The point is a nested object with its own _atomic indicator besides the one for each
    // coordinate. The first case therefore has a present point with x 1.5, y -2.25 and a NULL z.
    gi->sdo_point._atomic = c.point ? OCI_IND_NOTNULL : OCI_IND_NULL;
    if (c.point) {
      OCINumber *xyz[] = {&g->sdo_point.x, &g->sdo_point.y, &g->sdo_point.z};
      OCIInd *ind[] = {&gi->sdo_point.x, &gi->sdo_point.y, &gi->sdo_point.z};
      for (size_t k = 0; k < 3; k++) {
        *ind[k] = (*c.point)[k] ? OCI_IND_NOTNULL : OCI_IND_NULL;
        if ((*c.point)[k]) {
          ASSERT_EQ(db_oci_NUMBER_from_double(conn(), *(*c.point)[k], xyz[k]), 0);
        }
      }
    }
    gi->sdo_elem_info = c.elem_info ? OCI_IND_NOTNULL : OCI_IND_NULL;
    // An empty vector also gets here: the array is then marked not NULL and nothing is appended,
    // which is what the "empty element arrays" case relies on.
    if (c.elem_info) {
      ASSERT_EQ(db_oci_collection_append_int_array(conn(), c.elem_info->data(),
                                                   int32_t(c.elem_info->size()), g->sdo_elem_info),
                0);
    }
    gi->sdo_ordinates = c.ordinates ? OCI_IND_NOTNULL : OCI_IND_NULL;
    if (c.ordinates) {
      ASSERT_EQ(db_oci_collection_append_double_array(
                    conn(), c.ordinates->data(), int32_t(c.ordinates->size()), g->sdo_ordinates),
                0);
    }
  }
};

TEST_F(Geometry, ObjectBindThenObjectDefineKeepsEveryAttribute) {
  exec(u"CREATE TABLE GEOMS (id NUMBER, shape MDSYS.SDO_GEOMETRY)");
  OCIType *tdo = nullptr;
  // One type descriptor is enough for the binds and defines of all the cases.
  ASSERT_EQ(db_oci_get_tdo(conn(), u"MDSYS.SDO_GEOMETRY", &tdo), 0);
  int id = 0;
  for (const GeomCase &c : kCases) {
    SCOPED_TRACE(c.name);
    DB_SdoGeometry *g = nullptr;
    DB_SdoGeometryInd *gi = nullptr;
    ASSERT_EQ(db_oci_new_object(conn(), tdo, OCI_TYPECODE_OBJECT, reinterpret_cast<void **>(&g)),
              0);
    // The indicator structure is obtained from the object rather than created separately, so only
    // the object is freed later.
    ASSERT_EQ(db_oci_type_get_ind(conn(), g, reinterpret_cast<void **>(&gi)), 0);
    fill(g, gi, c);
    DB_SDA_DEF ins;
    db_sda_init(conn(), &ins);
    ins.nbind_cols = 2;
    ASSERT_EQ(db_sda_prepare_stmt(&ins, u"INSERT INTO GEOMS (id, shape) VALUES (:id, :shape)"), 0);
    // Rows are numbered from 1 in case order. The select below binds the same variable, so a case
    // reads back its own row.
    ++id;
    ASSERT_EQ(db_sda_bind_by_name(&ins, ":id", &id, sizeof id, SQLT_INT, nullptr, nullptr), 0);
    // The bind takes the addresses of both pointers, so the object and its indicator must stay
    // alive until the statement has run. They are freed only after db_sda_free.
    ASSERT_EQ(db_sda_bind_object_by_name(&ins, ":shape", tdo, reinterpret_cast<void **>(&g),
                                         SQLT_NTY, reinterpret_cast<void **>(&gi)),
              0);
    ASSERT_EQ(db_sda_execute_stmt(&ins, 1, DB_EXEC_PLAIN), 0);
    db_sda_free(&ins);
    EXPECT_EQ(db_oci_free_object(conn(), g), 0);

    DB_SDA_DEF sel;
    db_sda_init(conn(), &sel);
    sel.nbind_cols = 1;
    sel.ndfn_cols = 1;
    // Both pointers start out null and are filled through the define; the resulting object is
    // freed at the end of the loop body.
    DB_SdoGeometry *r = nullptr;
    DB_SdoGeometryInd *ri = nullptr;
    ASSERT_EQ(db_sda_prepare_stmt(&sel, u"SELECT shape FROM GEOMS WHERE id = :id"), 0);
    ASSERT_EQ(db_sda_bind_by_name(&sel, ":id", &id, sizeof id, SQLT_INT, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_define_object_by_pos(&sel, 1, tdo, reinterpret_cast<void **>(&r), SQLT_NTY,
                                          reinterpret_cast<void **>(&ri)),
              0);
    // Executing with a count of 1 also brings the single row into the define, so no fetch call
    // follows.
    ASSERT_EQ(db_sda_execute_stmt(&sel, 1, DB_EXEC_PLAIN), 0);
    DB_SdoReadContext ctx{};
    sdoGEOMETRY mem{};
    // No case uses srid -7, so the check below shows that the read replaced it. A NULL srid has to
    // come back as 0.
    mem.srid = -7;
    ctx.geometry = &mem;
    EXPECT_EQ(db_oci_get_geom_info(conn(), &ctx, r, ri), c.want_status);
    EXPECT_EQ(db_oci_geom_is_null(ri), c.null_geometry ? 1 : 0);
    // A NULL geometry has no attributes worth comparing; its status and the null test above are
    // the whole check.
    if (!c.null_geometry) {
      EXPECT_EQ(ctx.point_only, c.want_point_only);
      EXPECT_EQ(mem.srid, c.srid.value_or(0));
      EXPECT_EQ(ri->sdo_gtype == OCI_IND_NULL, !c.gtype);
      int32_t gtype = 0;
      if (c.gtype) {
        EXPECT_EQ(db_oci_NUMBER_to_int(conn(), &r->sdo_gtype, 1, &gtype), 0);
      }
      EXPECT_EQ(gtype, c.gtype.value_or(0));
      EXPECT_EQ(ri->sdo_point._atomic == OCI_IND_NULL, !c.point);
      if (c.point) {
        const OCINumber *xyz[] = {&r->sdo_point.x, &r->sdo_point.y, &r->sdo_point.z};
        const OCIInd ind[] = {ri->sdo_point.x, ri->sdo_point.y, ri->sdo_point.z};
        for (size_t k = 0; k < 3; k++) {
          ASSERT_EQ(ind[k] == OCI_IND_NULL, !(*c.point)[k]) << k;
          if ((*c.point)[k]) {
            // Exact comparison works because values such as 1.5, -2.25 and 10.5 have exact binary
            // forms.
            EXPECT_EQ(to_double(*xyz[k]), *(*c.point)[k]) << k;
          }
        }
      }
      ASSERT_EQ(ri->sdo_elem_info == OCI_IND_NULL, !c.elem_info);
      if (c.elem_info) {
        // The integers are widened to double because read_all returns doubles.
        std::vector<double> want(c.elem_info->begin(), c.elem_info->end());
        EXPECT_EQ(read_all(r->sdo_elem_info), want);
        // The count is of numbers in the array, not of triplets: the polygon's 1, 1003, 1 gives 3.
        EXPECT_EQ(ctx.element_count, int32_t(want.size()));
      }
      ASSERT_EQ(ri->sdo_ordinates == OCI_IND_NULL, !c.ordinates);
      if (c.ordinates) {
        EXPECT_EQ(read_all(r->sdo_ordinates), *c.ordinates);
      }
    }
    db_sda_free(&sel);
    EXPECT_EQ(db_oci_free_object(conn(), r), 0);
  }
}

TEST_F(Geometry, NumberTableOfTenThousandIdsSelectsExactlyThoseRows) {
  exec(u"CREATE OR REPLACE TYPE QELNUMTAB IS TABLE OF NUMBER");
  exec(u"CREATE TABLE IDS (id NUMBER)");
  std::vector<int> all(20000);
  // The table will hold the ids 1 to 20000 without gaps.
  for (int i = 0; i < 20000; i++) all[size_t(i)] = i + 1;
  DB_SDA_DEF ins;
  db_sda_init(conn(), &ins);
  ins.nbind_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&ins, u"INSERT INTO IDS (id) VALUES (:i)"), 0);
  // The bind covers the whole vector with a step of sizeof(int), so one execute call inserts all
  // 20,000 rows.
  ASSERT_EQ(db_sda_bind_array_by_name(&ins, ":i", all.data(), sizeof(int), SQLT_INT, nullptr,
                                      nullptr, 0, nullptr, 0, nullptr),
            0);
  ASSERT_EQ(db_sda_execute_nrows(&ins, ub4(all.size())), 0);
  db_sda_free(&ins);

  // The multiset bind below takes no type argument, so the descriptor is put on the connection
  // first. The mixed-case name finds the type that was created as QELNUMTAB.
  ASSERT_EQ(db_oci_get_tdo(conn(), u"OBJ_U.QELNumTab", &conn()->numtab_tdo), 0);
  std::vector<int32_t> ids;
  for (int32_t i = 7; ids.size() < 10000; i += 3) ids.push_back(i);  // 7 .. 30004
  std::set<int> want;
  // Ids above 20000 match no row. The last one that does is 7 + 3 * 6664 = 19999, so 6665 ids are
  // expected.
  for (int32_t i : ids)
    if (i <= 20000) want.insert(i);

  // calloc gives a stream whose bytes are all zero, and it is paired with the free at the end of
  // the test.
  auto *stream = static_cast<DB_StreamRecord *>(calloc(1, sizeof(DB_StreamRecord)));
  stream->connection = conn();
  DB_SDA_DEF sel;
  db_sda_init(conn(), &sel);
  sel.nbind_cols = 1;
  sel.ndfn_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&sel,
                                u"SELECT id FROM IDS WHERE id IN (select t.column_value from table "
                                u"(CAST (:numtab as OBJ_U.QELNumTab)) t) ORDER BY id"),
            0);
  ASSERT_EQ(db_sda_array_bind_multiset(stream, &sel, int32_t(ids.size()), ids.data()), 0);
  // The buffer size must match the row count passed to db_sda_fetch below, since a fetch can fill
  // all 250 places.
  std::vector<int> got(250);
  ASSERT_EQ(
      db_sda_define_by_pos(&sel, 1, got.data(), sizeof(int), SQLT_INT, nullptr, nullptr, nullptr),
      0);
  // With a count of 0 the query is started but no row is fetched; the loop does all the fetching.
  ASSERT_EQ(db_sda_execute_stmt(&sel, 0, DB_EXEC_PLAIN), 0);
  std::set<int> seen;
  int rc, before = 0;
  do {
    rc = db_sda_fetch(&sel, 250);
    ASSERT_TRUE(rc == 0 || rc == DB_ORA_NO_DATA) << rc;
    // rows_processed is a running total, so the difference from the previous total is the size of
    // this batch. The rows are taken before rc ends the loop, because the last batch can arrive
    // together with DB_ORA_NO_DATA: 6665 rows make 26 full batches and one of 165.
    for (int k = 0; k < sel.rows_processed - before; k++) seen.insert(got[size_t(k)]);
    before = sel.rows_processed;
  } while (rc == 0);
  EXPECT_EQ(seen, want);
  db_sda_free(&sel);
  // The collection is released after the statement that had it bound, and the stream's pointer
  // must be null afterwards.
  db_oci_free_multiset(stream);
  EXPECT_EQ(stream->multiset_object, nullptr);
  free(stream);
}

TEST_F(Geometry, CollectionAndNumberEdgeCases) {
  OCIType *tdo = nullptr;
  ASSERT_EQ(db_oci_get_tdo(conn(), u"MDSYS.SDO_ORDINATE_ARRAY", &tdo), 0);
  OCIColl *coll = nullptr;
  ASSERT_EQ(db_oci_new_object(conn(), tdo, OCI_TYPECODE_VARRAY, reinterpret_cast<void **>(&coll)),
            0);
  // With a count of zero the array pointer may be null, and the collection stays empty.
  EXPECT_EQ(db_oci_collection_append_int_array(conn(), nullptr, 0, coll), 0);
  sb4 size = -1;
  ASSERT_EQ(db_oci_get_collection_size(conn(), coll, &size), 0);
  EXPECT_EQ(size, 0);
  /* negative values keep their sign */
  const int32_t signed_values[] = {-1, INT32_MIN, INT32_MAX, 0};
  ASSERT_EQ(db_oci_collection_append_int_array(conn(), signed_values, 4, coll), 0);
  for (sb4 i = 0; i < 4; i++) {
    boolean there = FALSE;
    void *elem = nullptr;
    int32_t elem_null = -1;
    ASSERT_EQ(db_oci_get_element(conn(), coll, i, &there, &elem, &elem_null), 0);
    double back = 0;
    ASSERT_EQ(db_oci_NUMBER_to_double(conn(), static_cast<OCINumber *>(elem), &back), 0);
    // A double holds every 32-bit integer exactly, so both extremes can be compared for equality.
    EXPECT_EQ(back, double(signed_values[i])) << i;
  }
  // Emptying the collection restarts the indexes: the number appended next becomes element 0 and
  // the NULL element 1.
  ASSERT_EQ(db_oci_trim_elements(conn(), coll), 0);
  OCINumber n;
  ASSERT_EQ(db_oci_NUMBER_from_int64(conn(), int64_t(1) << 40, 1, &n), 0);
  ASSERT_EQ(db_oci_append_column_to_type(conn(), &n, coll), 0);
  ASSERT_EQ(db_oci_append_null_to_type(conn(), &n, coll), 0);
  boolean exists = FALSE;
  void *e = nullptr;
  int32_t is_null = -1;
  ASSERT_EQ(db_oci_get_element(conn(), coll, 1, &exists, &e, &is_null), 0);
  EXPECT_EQ(is_null, 1);
  int32_t small = 0;
  EXPECT_NE(db_oci_NUMBER_to_int(conn(), &n, 1, &small), 0);  // 2^40 does not fit
  float f = 0;
  ASSERT_EQ(db_oci_NUMBER_from_float(conn(), 0.5f, &n), 0);
  ASSERT_EQ(db_oci_NUMBER_to_float(conn(), &n, &f), 0);
  EXPECT_EQ(f, 0.5f);
  ASSERT_EQ(db_oci_trim_elements(conn(), coll), 0);
  ASSERT_EQ(db_oci_get_collection_size(conn(), coll, &size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(db_oci_free_object(conn(), coll), 0);

  OCIString *s = nullptr;
  ASSERT_EQ(db_oci_STRING_from_text(conn(), u"Ünïcode ✓", &s), 0);
  SE_WCHAR back[32];
  // The call is given no buffer size, so the caller must provide enough room. The text needs 9
  // units and a terminator.
  ASSERT_EQ(db_oci_STRING_to_text(conn(), back, s), 0);
  EXPECT_EQ(std::u16string(back), u"Ünïcode ✓");
  // Resizing an OCI string to 0 frees its memory.
  OCIStringResize(conn()->primary_session.envhp, conn()->primary_session.errhp, 0, &s);
  EXPECT_EQ(db_oci_global_set_attr(conn(), OCI_HTYPE_ERROR, nullptr, 0, 0), 0);
  EXPECT_EQ(db_oci_verify_object_existence(conn(), u"MDSYS.SDO_GEOMETRY"), 0);
  // The existence check turns a missing type into a status of its own, while db_oci_get_tdo passes
  // on the Oracle code and also leaves it in the connection's error record.
  EXPECT_EQ(db_oci_verify_object_existence(conn(), u"MDSYS.NO_SUCH_TYPE"), SE_TYPE_NOT_INSTALLED);
  EXPECT_EQ(db_oci_get_tdo(conn(), u"MDSYS.NO_SUCH_TYPE", &tdo), DB_ORA_NO_OBJECT);
  EXPECT_EQ(conn()->xerr.dbms_error, DB_ORA_NO_OBJECT);
}

}  // namespace
}  // namespace objectstest
