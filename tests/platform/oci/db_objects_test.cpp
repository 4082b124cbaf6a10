// Named object types and collections: SDO_GEOMETRY values through object
// binds and defines (NULL attributes kept), constructors in SQL, user types
// made with CREATE TYPE, a number table bound as a collection, and the
// collection functions' bounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "oci_fault.h"
#include "oci_test_util.h"

using namespace ocitest;

namespace {

// The structures a type generator writes for SDO_GEOMETRY.
struct SdoPoint {
  OCINumber x, y, z;
};
struct SdoGeometry {
  OCINumber gtype, srid;
  SdoPoint point;
  OCIArray *elem_info;
  OCIArray *ordinates;
};
struct SdoPointInd {
  OCIInd atomic, x, y, z;
};
struct SdoGeometryInd {
  OCIInd atomic, gtype, srid;
  SdoPointInd point;
  OCIInd elem_info, ordinates;
};

const OraText *ot(const std::string &s) { return reinterpret_cast<const OraText *>(s.data()); }

using Nums = std::optional<std::vector<double>>;
struct Geom {
  const char *name;
  std::optional<int> gtype, srid;
  std::optional<std::vector<std::optional<double>>> point;  // x, y, z
  Nums elem_info, ordinates;
};

class OciObjects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("OBJY", "pw"); }
  void SetUp() override { ASSERT_EQ(s.logon("OBJY", "pw"), OCI_SUCCESS) << errtext(s.err); }

  OCIType *type(const std::string &schema, const std::string &name) {
    std::string sc = s.text(schema), nm = s.text(name);
    OCIType *t = nullptr;
    EXPECT_EQ(OCITypeByName(s.env, s.err, s.svc, ot(sc), ub4(sc.size()), ot(nm), ub4(nm.size()),
                            nullptr, 0, OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &t),
              OCI_SUCCESS)
        << errtext(s.err);
    return t;
  }
  // A new instance of the collection type (null, the failure recorded,
  // when it cannot be made).
  OCITable *new_table(OCIType *tdo) {
    OCITable *tab = nullptr;
    EXPECT_EQ(OCIObjectNew(s.env, s.err, s.svc, OCI_TYPECODE_TABLE, tdo, nullptr,
                           OCI_DURATION_SESSION, FALSE, reinterpret_cast<void **>(&tab)),
              OCI_SUCCESS)
        << errtext(s.err);
    return tab;
  }
  // The collection bound by name to the statement as an object of its type.
  void bind_table(OCIStmt *st, const char *name, OCIType *tdo, OCITable **tab) {
    OCIBind *b = nullptr;
    std::string n = s.text(name);
    ASSERT_EQ(OCIBindByName(st, &b, s.err, ot(n), sb4(n.size()), nullptr, 0, SQLT_NTY, nullptr,
                            nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(
        OCIBindObject(b, s.err, tdo, reinterpret_cast<void **>(tab), nullptr, nullptr, nullptr),
        OCI_SUCCESS);
  }
  OCINumber num(double v) {
    OCINumber n;
    EXPECT_EQ(OCINumberFromReal(s.err, &v, sizeof v, &n), OCI_SUCCESS);
    return n;
  }
  double real(const OCINumber &n) {
    double v = -1;
    EXPECT_EQ(OCINumberToReal(s.err, &n, sizeof v, &v), OCI_SUCCESS);
    return v;
  }
  void fill(OCIArray *a, const Nums &v, OCIInd *ind) {
    *ind = v ? OCI_IND_NOTNULL : OCI_IND_NULL;
    if (!v) return;
    for (double d : *v) {
      OCINumber n = num(d);
      ASSERT_EQ(OCICollAppend(s.env, s.err, &n, nullptr, a), OCI_SUCCESS) << errtext(s.err);
    }
  }
  // Runs sql (one object column) with its column defined into *value and
  // *ind, fetching iters rows at once (0: none yet); null on a failure.
  OCIStmt *select_objects(const std::string &sql, OCIType *tdo, void **value, void **ind,
                          ub4 iters) {
    OCIStmt *sel = s.prepare(sql);
    OCIDefine *d = nullptr;
    EXPECT_EQ(OCIDefineByPos(sel, &d, s.err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(OCIDefineObject(d, s.err, tdo, value, nullptr, ind, nullptr), OCI_SUCCESS);
    sword rc = OCIStmtExecute(s.svc, sel, s.err, iters, 0, nullptr, nullptr, 0);
    EXPECT_EQ(rc, OCI_SUCCESS) << errtext(s.err);
    if (rc == OCI_SUCCESS) return sel;
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    return nullptr;
  }
  Nums read(OCIArray *a, OCIInd ind) {
    if (ind == OCI_IND_NULL) return std::nullopt;
    sb4 n = -1;
    EXPECT_EQ(OCICollSize(s.env, s.err, a, &n), OCI_SUCCESS);
    std::vector<double> out;
    for (sb4 i = 0; i < n; ++i) {
      boolean exists = FALSE;
      void *e = nullptr, *ei = nullptr;
      EXPECT_EQ(OCICollGetElem(s.env, s.err, a, i, &exists, &e, &ei), OCI_SUCCESS);
      out.push_back(real(*static_cast<OCINumber *>(e)));
    }
    return out;
  }
  // A NUMBER's bytes ("len.b1.b2..."), or "null".
  static std::string number_bytes(const OCINumber &n, OCIInd ind) {
    if (ind == OCI_IND_NULL) return "null";
    std::string out;
    for (int k = 0; k <= n.OCINumberPart[0] && k < OCI_NUMBER_SIZE; ++k)
      out += std::to_string(n.OCINumberPart[k]) + ".";
    // The bytes past the number are zero, however the value came.
    for (int k = n.OCINumberPart[0] + 1; k < OCI_NUMBER_SIZE; ++k)
      if (n.OCINumberPart[k] != 0) out += "[byte " + std::to_string(k) + " not cleared]";
    return out;
  }
  // A collection of NUMBERs element by element as number_bytes, or "null".
  std::string numbers_bytes(OCIArray *a, OCIInd ind) {
    if (ind == OCI_IND_NULL) return "null";
    sb4 n = -1;
    EXPECT_EQ(OCICollSize(s.env, s.err, a, &n), OCI_SUCCESS);
    std::string out = "{";
    for (sb4 i = 0; i < n; ++i) {
      boolean exists = FALSE;
      void *e = nullptr, *ei = nullptr;
      EXPECT_EQ(OCICollGetElem(s.env, s.err, a, i, &exists, &e, &ei), OCI_SUCCESS);
      out += number_bytes(*static_cast<OCINumber *>(e), *static_cast<OCIInd *>(ei)) + " ";
    }
    return out + "}";
  }
  // An SDO_GEOMETRY instance as one line of its numbers' bytes.
  std::string geometry_bytes(const SdoGeometry *g, const SdoGeometryInd *gi) {
    if (gi->atomic == OCI_IND_NULL) return "null";
    return number_bytes(g->gtype, gi->gtype) + " " + number_bytes(g->srid, gi->srid) + " (" +
           (gi->point.atomic == OCI_IND_NULL ? std::string("null")
                                             : number_bytes(g->point.x, gi->point.x) + " " +
                                                   number_bytes(g->point.y, gi->point.y) + " " +
                                                   number_bytes(g->point.z, gi->point.z)) +
           ") " + numbers_bytes(g->elem_info, gi->elem_info) + " " +
           numbers_bytes(g->ordinates, gi->ordinates);
  }
  Session s;
};

const Geom kGeoms[] = {
    {"point only, z and srid NULL", 2001, std::nullopt,
     std::vector<std::optional<double>>{1.5, -2.25, std::nullopt}, std::nullopt, std::nullopt},
    {"polygon with srid", 2003, 4326, std::nullopt, std::vector<double>{1, 1003, 1},
     std::vector<double>{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}},
    {"empty arrays and no gtype", std::nullopt, 8307, std::nullopt, std::vector<double>{},
     std::vector<double>{}},
    {"point and ordinates", 3001, 0, std::vector<std::optional<double>>{1e10, 0.000123, 7},
     std::vector<double>{1, 1, 1}, std::vector<double>{-1e-5, 123456789.125, 3}},
};

// The live-instance count follows each object made and freed.
TEST_F(OciObjects, LiveInstancesCounted) {
  OCIType *tdo = type("MDSYS", "SDO_GEOMETRY");
  ASSERT_NE(tdo, nullptr);
  ub4 before = QELOCIObjectInstances();
  void *g = nullptr;
  ASSERT_EQ(OCIObjectNew(s.env, s.err, s.svc, OCI_TYPECODE_OBJECT, tdo, nullptr,
                         OCI_DURATION_SESSION, FALSE, &g),
            OCI_SUCCESS);
  EXPECT_EQ(QELOCIObjectInstances(), before + 1);
  EXPECT_EQ(OCIObjectFree(s.env, s.err, g, OCI_OBJECTFREE_FORCE), OCI_SUCCESS);
  EXPECT_EQ(QELOCIObjectInstances(), before);
}

// Attributes set by name (a nested one by its path, NULL by indicator),
// an instance copied deep, and a type named as SQL names it.
TEST_F(OciObjects, AttributesSetCopiedAndTypesByFullName) {
  OCIType *tdo = type("MDSYS", "SDO_GEOMETRY");
  ASSERT_NE(tdo, nullptr);
  for (const char *full : {"MDSYS.SDO_GEOMETRY", "mdsys.sdo_geometry", "\"MDSYS\".SDO_GEOMETRY"}) {
    const std::string f = s.text(full);
    OCIType *by_full = nullptr;
    EXPECT_EQ(OCITypeByFullName(s.env, s.err, s.svc, ot(f), ub4(f.size()), nullptr, 0,
                                OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &by_full),
              OCI_SUCCESS)
        << full << ": " << errtext(s.err);
    EXPECT_EQ(by_full, tdo) << full;
  }
  const std::string missing = s.text("MDSYS.NO_SUCH_TYPE");
  OCIType *none = nullptr;
  EXPECT_EQ(OCITypeByFullName(s.env, s.err, s.svc, ot(missing), ub4(missing.size()), nullptr, 0,
                              OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &none),
            OCI_ERROR);
  SdoGeometry *g = nullptr, *copy = nullptr;
  for (SdoGeometry **p : {&g, &copy})
    ASSERT_EQ(OCIObjectNew(s.env, s.err, s.svc, OCI_TYPECODE_OBJECT, tdo, nullptr,
                           OCI_DURATION_SESSION, FALSE, reinterpret_cast<void **>(p)),
              OCI_SUCCESS);
  auto path = [&](std::initializer_list<const char *> parts, std::vector<std::string> &texts,
                  std::vector<const oratext *> &names, std::vector<ub4> &lens) {
    for (const char *p : parts) texts.push_back(s.text(p));
    for (const std::string &t : texts) {
      names.push_back(ot(t));
      lens.push_back(ub4(t.size()));
    }
  };
  auto set = [&](void *obj, std::initializer_list<const char *> parts, int value, OCIInd ind) {
    std::vector<std::string> texts;
    std::vector<const oratext *> names;
    std::vector<ub4> lens;
    path(parts, texts, names, lens);
    OCINumber n;
    OCINumberFromInt(s.err, &value, sizeof value, OCI_NUMBER_SIGNED, &n);
    return OCIObjectSetAttr(s.env, s.err, obj, nullptr, tdo, names.data(), lens.data(),
                            ub4(names.size()), nullptr, 0, ind, nullptr, &n);
  };
  auto get = [&](void *obj, std::initializer_list<const char *> parts) -> std::string {
    std::vector<std::string> texts;
    std::vector<const oratext *> names;
    std::vector<ub4> lens;
    path(parts, texts, names, lens);
    OCIInd status = OCI_IND_NULL;
    void *value = nullptr;
    if (OCIObjectGetAttr(s.env, s.err, obj, nullptr, tdo, names.data(), lens.data(),
                         ub4(names.size()), nullptr, 0, &status, nullptr, &value,
                         nullptr) != OCI_SUCCESS)
      return "error";
    if (status == OCI_IND_NULL) return "null";
    int v = 0;
    OCINumberToInt(s.err, static_cast<OCINumber *>(value), sizeof v, OCI_NUMBER_SIGNED, &v);
    return std::to_string(v);
  };
  ASSERT_EQ(set(g, {"SDO_GTYPE"}, 2001, OCI_IND_NOTNULL), OCI_SUCCESS) << errtext(s.err);
  ASSERT_EQ(set(g, {"SDO_POINT", "X"}, 5, OCI_IND_NOTNULL), OCI_SUCCESS) << errtext(s.err);
  ASSERT_EQ(set(g, {"SDO_SRID"}, 0, OCI_IND_NULL), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(set(g, {"NO_SUCH"}, 1, OCI_IND_NOTNULL), OCI_ERROR);
  EXPECT_EQ(get(g, {"SDO_GTYPE"}), "2001");
  EXPECT_EQ(get(g, {"SDO_POINT", "X"}), "5");
  EXPECT_EQ(get(g, {"SDO_SRID"}), "null");
  SdoGeometryInd *gi = nullptr, *ci = nullptr;
  OCIObjectGetInd(s.env, s.err, g, reinterpret_cast<void **>(&gi));
  OCIObjectGetInd(s.env, s.err, copy, reinterpret_cast<void **>(&ci));
  ASSERT_EQ(OCIObjectCopy(s.env, s.err, s.svc, g, gi, copy, ci, tdo, OCI_DURATION_SESSION,
                          OCI_OBJECTCOPY_NOREF),
            OCI_SUCCESS)
      << errtext(s.err);
  ASSERT_EQ(set(g, {"SDO_GTYPE"}, 3001, OCI_IND_NOTNULL), OCI_SUCCESS);
  EXPECT_EQ(get(copy, {"SDO_GTYPE"}), "2001");
  EXPECT_EQ(get(copy, {"SDO_POINT", "X"}), "5");
  EXPECT_EQ(get(copy, {"SDO_SRID"}), "null");
  OCIObjectFree(s.env, s.err, g, 0);
  OCIObjectFree(s.env, s.err, copy, 0);
}

// A nested table's elements deleted in place: the others keep their
// indexes, which OCITable* walk; OCICollSize still counts the deleted.
TEST_F(OciObjects, NestedTablesWalkPastDeletedElements) {
  s.exec("DROP TYPE objy_nums");
  s.must("CREATE TYPE objy_nums AS TABLE OF NUMBER");
  OCIType *tdo = type("OBJY", "OBJY_NUMS");
  ASSERT_NE(tdo, nullptr);
  OCITable *tab = new_table(tdo);
  ASSERT_NE(tab, nullptr);
  for (int v : {10, 20, 30, 40}) {
    OCINumber n;
    OCINumberFromInt(s.err, &v, sizeof v, OCI_NUMBER_SIGNED, &n);
    ASSERT_EQ(OCICollAppend(s.env, s.err, &n, nullptr, tab), OCI_SUCCESS);
  }
  ASSERT_EQ(OCITableDelete(s.env, s.err, 1, tab), OCI_SUCCESS);
  EXPECT_EQ(OCITableDelete(s.env, s.err, 1, tab), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 22160);
  EXPECT_EQ(OCITableDelete(s.env, s.err, 9, tab), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 22165);
  sb4 size = 0, coll_size = 0, at = -1;
  OCITableSize(s.env, s.err, tab, &size);
  OCICollSize(s.env, s.err, tab, &coll_size);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(coll_size, 4);
  boolean exists = TRUE;
  OCITableExists(s.env, s.err, tab, 1, &exists);
  EXPECT_FALSE(exists);
  void *elem = nullptr;
  OCICollGetElem(s.env, s.err, tab, 1, &exists, &elem, nullptr);
  EXPECT_FALSE(exists);
  std::vector<sb4> walked;
  ASSERT_EQ(OCITableFirst(s.env, s.err, tab, &at), OCI_SUCCESS);
  for (exists = TRUE; exists; OCITableNext(s.env, s.err, at, tab, &at, &exists))
    walked.push_back(at);
  EXPECT_EQ(walked, (std::vector<sb4>{0, 2, 3}));
  ASSERT_EQ(OCITableLast(s.env, s.err, tab, &at), OCI_SUCCESS);
  EXPECT_EQ(at, 3);
  OCITablePrev(s.env, s.err, 2, tab, &at, &exists);
  EXPECT_TRUE(exists);
  EXPECT_EQ(at, 0);
  OCITablePrev(s.env, s.err, 0, tab, &at, &exists);
  EXPECT_FALSE(exists);
  // Bound, the table holds its remaining elements only.
  OCIStmt *st = s.prepare(
      "SELECT SUM(t.COLUMN_VALUE) || '/' || COUNT(*) FROM TABLE(CAST(:t AS OBJY.OBJY_NUMS)) t");
  bind_table(st, ":t", tdo, &tab);
  char16_t sum[32];
  ub2 len = 0;
  OCIDefine *d = nullptr;
  OCIDefineByPos(st, &d, s.err, 1, sum, sizeof sum, SQLT_CHR, nullptr, &len, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(u8(sum, len / 2), "80/3");
  OCIHandleFree(st, OCI_HTYPE_STMT);
  OCICollTrim(s.env, s.err, 4, tab);
  EXPECT_EQ(OCITableFirst(s.env, s.err, tab, &at), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 22166);
  OCIObjectFree(s.env, s.err, tab, 0);
}

TEST_F(OciObjects, GeometryRoundTripsThroughObjectBindAndDefine) {
  s.exec("DROP TABLE geoms");
  s.must("CREATE TABLE geoms (id NUMBER, g MDSYS.SDO_GEOMETRY)");
  OCIType *tdo = type("MDSYS", "SDO_GEOMETRY");
  ASSERT_NE(tdo, nullptr);
  int id = 0;
  for (const Geom &c : kGeoms) {
    SCOPED_TRACE(c.name);
    SdoGeometry *g = nullptr;
    ASSERT_EQ(OCIObjectNew(s.env, s.err, s.svc, OCI_TYPECODE_OBJECT, tdo, nullptr,
                           OCI_DURATION_SESSION, FALSE, reinterpret_cast<void **>(&g)),
              OCI_SUCCESS)
        << errtext(s.err);
    SdoGeometryInd *gi = nullptr;
    ASSERT_EQ(OCIObjectGetInd(s.env, s.err, g, reinterpret_cast<void **>(&gi)), OCI_SUCCESS);
    gi->atomic = OCI_IND_NOTNULL;
    gi->gtype = c.gtype ? OCI_IND_NOTNULL : OCI_IND_NULL;
    if (c.gtype) g->gtype = num(*c.gtype);
    gi->srid = c.srid ? OCI_IND_NOTNULL : OCI_IND_NULL;
    if (c.srid) g->srid = num(*c.srid);
    gi->point.atomic = c.point ? OCI_IND_NOTNULL : OCI_IND_NULL;
    if (c.point) {
      OCINumber *xyz[] = {&g->point.x, &g->point.y, &g->point.z};
      OCIInd *ixyz[] = {&gi->point.x, &gi->point.y, &gi->point.z};
      for (int k = 0; k < 3; ++k) {
        *ixyz[k] = (*c.point)[size_t(k)] ? OCI_IND_NOTNULL : OCI_IND_NULL;
        if ((*c.point)[size_t(k)]) *xyz[k] = num(*(*c.point)[size_t(k)]);
      }
    }
    fill(g->elem_info, c.elem_info, &gi->elem_info);
    fill(g->ordinates, c.ordinates, &gi->ordinates);

    OCIStmt *ins = s.prepare("INSERT INTO geoms (id, g) VALUES (" + std::to_string(++id) + ", :g)");
    OCIBind *b = nullptr;
    std::string ng = s.text(":g");
    ASSERT_EQ(OCIBindByName(ins, &b, s.err, ot(ng), sb4(ng.size()), nullptr, 0, SQLT_NTY, nullptr,
                            nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindObject(b, s.err, tdo, reinterpret_cast<void **>(&g), nullptr,
                            reinterpret_cast<void **>(&gi), nullptr),
              OCI_SUCCESS)
        << errtext(s.err);
    ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
    OCIHandleFree(ins, OCI_HTYPE_STMT);
    EXPECT_EQ(OCIObjectFree(s.env, s.err, g, OCI_OBJECTFREE_FORCE), OCI_SUCCESS);

    OCIStmt *sel = s.prepare("SELECT g FROM geoms WHERE id = " + std::to_string(id));
    SdoGeometry *r = nullptr;
    SdoGeometryInd *ri = nullptr;
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(sel, &d, s.err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIDefineObject(d, s.err, tdo, reinterpret_cast<void **>(&r), nullptr,
                              reinterpret_cast<void **>(&ri), nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(ri, nullptr);
    EXPECT_EQ(ri->atomic, OCI_IND_NOTNULL);
    EXPECT_EQ(ri->gtype == OCI_IND_NULL, !c.gtype);
    if (c.gtype) {
      EXPECT_EQ(real(r->gtype), *c.gtype);
    }
    EXPECT_EQ(ri->srid == OCI_IND_NULL, !c.srid);
    if (c.srid) {
      EXPECT_EQ(real(r->srid), *c.srid);
    }
    EXPECT_EQ(ri->point.atomic == OCI_IND_NULL, !c.point);
    if (c.point) {
      const OCINumber *xyz[] = {&r->point.x, &r->point.y, &r->point.z};
      const OCIInd ixyz[] = {ri->point.x, ri->point.y, ri->point.z};
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(ixyz[k] == OCI_IND_NULL, !(*c.point)[size_t(k)]) << k;
        if ((*c.point)[size_t(k)]) {
          EXPECT_EQ(real(*xyz[k]), *(*c.point)[size_t(k)]) << k;
        }
      }
    }
    EXPECT_EQ(read(r->elem_info, ri->elem_info), c.elem_info);
    EXPECT_EQ(read(r->ordinates, ri->ordinates), c.ordinates);
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    EXPECT_EQ(OCIObjectFree(s.env, s.err, r, OCI_OBJECTFREE_FORCE), OCI_SUCCESS);
  }
  // Constructors in SQL, and a NULL object.
  s.must(
      "INSERT INTO geoms VALUES (90, MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(1, 2, "
      "NULL), NULL, NULL))");
  s.must("INSERT INTO geoms VALUES (91, NULL)");
  EXPECT_EQ(s.scalar("SELECT t.g.sdo_point.y FROM geoms t WHERE id = 90"), "2");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM geoms t WHERE t.g IS NULL"), 1);
}

// One define fetched into row after row: each row's collections hold its
// own elements only (longer, shorter, with NULL elements, NULL, empty), each
// element the very NUMBER its text makes.
TEST_F(OciObjects, ObjectDefineRefilledRowAfterRowHoldsEachRowsOwnValues) {
  using Ords = std::optional<std::vector<const char *>>;  // nullptr: a NULL element
  const Ords rows[] = {
      std::vector<const char *>{"1.5", "2.25", "3", "4", "5", "6", "7", "8"},
      std::vector<const char *>{"9", nullptr, "-10.125"},
      std::nullopt,
      std::vector<const char *>{},
      std::vector<const char *>{"1095.106", "-0.001", "123456789.125", "1e-5", "0", "7",
                                "12345678901234567890.5", "8", "9", "10", "11", "12"},
      std::vector<const char *>{nullptr, "5"},
  };
  s.exec("DROP TABLE refills");
  s.must("CREATE TABLE refills (id NUMBER, g MDSYS.SDO_GEOMETRY)");
  for (size_t k = 0; k < std::size(rows); k++) {
    std::string ords = "NULL";
    if (rows[k]) {
      ords = "MDSYS.SDO_ORDINATE_ARRAY(";
      for (size_t i = 0; i < rows[k]->size(); i++)
        ords += std::string(i ? ", " : "") + ((*rows[k])[i] ? (*rows[k])[i] : "NULL");
      ords += ")";
    }
    s.must("INSERT INTO refills VALUES (" + std::to_string(k) +
           ", MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), " + ords +
           "))");
  }
  s.must("INSERT INTO refills VALUES (99, NULL)");
  OCIType *tdo = type("MDSYS", "SDO_GEOMETRY");
  ASSERT_NE(tdo, nullptr);
  SdoGeometry *r = nullptr;
  SdoGeometryInd *ri = nullptr;
  OCIStmt *sel = select_objects("SELECT g FROM refills ORDER BY id", tdo,
                                reinterpret_cast<void **>(&r), reinterpret_cast<void **>(&ri), 0);
  ASSERT_NE(sel, nullptr);
  for (size_t k = 0; k < std::size(rows); k++) {
    SCOPED_TRACE(k);
    ASSERT_EQ(OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
    ASSERT_EQ(ri->atomic, OCI_IND_NOTNULL);
    EXPECT_EQ(read(r->elem_info, ri->elem_info), (std::vector<double>{1, 2, 1}));
    ASSERT_EQ(ri->ordinates == OCI_IND_NULL, !rows[k]);
    sb4 n = -1;
    ASSERT_EQ(OCICollSize(s.env, s.err, r->ordinates, &n), OCI_SUCCESS);
    ASSERT_EQ(size_t(n), rows[k] ? rows[k]->size() : 0u);
    for (sb4 i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      boolean exists = FALSE;
      void *e = nullptr, *ei = nullptr;
      ASSERT_EQ(OCICollGetElem(s.env, s.err, r->ordinates, i, &exists, &e, &ei), OCI_SUCCESS);
      const char *text = (*rows[k])[size_t(i)];
      ASSERT_EQ(*static_cast<OCIInd *>(ei) == OCI_IND_NULL, text == nullptr);
      OCINumber want;
      std::memset(&want, 0, sizeof want);  // a fresh element's bytes past its value are 0
      if (text) {
        std::string t = s.text(text);
        ASSERT_EQ(OCINumberFromText(s.err, ot(t), ub4(t.size()), nullptr, 0, nullptr, 0, &want),
                  OCI_SUCCESS);
      } else {
        OCINumberSetZero(s.err, &want);  // a NULL element reads as a fresh one
      }
      EXPECT_EQ(std::memcmp(e, &want, sizeof want), 0);
    }
  }
  ASSERT_EQ(OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(ri->atomic, OCI_IND_NULL);
  OCIHandleFree(sel, OCI_HTYPE_STMT);
}

TEST_F(OciObjects, NumberTableSelectsExactlyTheBoundIds) {
  s.exec("DROP TABLE ids");
  s.exec("DROP TYPE QELNUMTAB");
  s.must("CREATE OR REPLACE TYPE QELNUMTAB IS TABLE OF NUMBER");
  s.must("CREATE TABLE ids (id NUMBER)");
  std::vector<int> all(20000);
  for (int i = 0; i < 20000; ++i) all[size_t(i)] = i + 1;
  OCIStmt *ins = s.prepare("INSERT INTO ids (id) VALUES (:i)");
  OCIBind *b = nullptr;
  std::string ni = s.text(":i");
  OCIBindByName(ins, &b, s.err, ot(ni), sb4(ni.size()), all.data(), sizeof(int), SQLT_INT, nullptr,
                nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, ub4(all.size()), 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(ins, OCI_HTYPE_STMT);

  OCIType *tdo = type("OBJY", "QELNUMTAB");
  ASSERT_NE(tdo, nullptr);
  OCITable *tab = new_table(tdo);
  ASSERT_NE(tab, nullptr);
  long long want = 0;
  for (int i = 3; i <= 30000; i += 3) {  // 10,000 ids, a third of them not in the table
    OCINumber n;
    ASSERT_EQ(OCINumberFromInt(s.err, &i, sizeof i, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS);
    ASSERT_EQ(OCICollAppend(s.env, s.err, &n, nullptr, tab), OCI_SUCCESS);
    if (i <= 20000) want += i;
  }
  sb4 size = 0;
  ASSERT_EQ(OCICollSize(s.env, s.err, tab, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 10000);
  OCIStmt *sel = s.prepare(
      "SELECT COUNT(*), SUM(id) FROM ids WHERE id IN (SELECT t.column_value FROM "
      "TABLE(CAST(:numtab AS "
      "OBJY.QELNUMTAB)) t)");
  bind_table(sel, ":numtab", tdo, &tab);
  if (HasFatalFailure()) return;
  long long count = 0, sum = 0;
  OCIDefine *d = nullptr;
  OCIDefineByPos(sel, &d, s.err, 1, &count, sizeof count, SQLT_INT, nullptr, nullptr, nullptr,
                 OCI_DEFAULT);
  OCIDefineByPos(sel, &d, s.err, 2, &sum, sizeof sum, SQLT_INT, nullptr, nullptr, nullptr,
                 OCI_DEFAULT);
  ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(count, 6666);
  EXPECT_EQ(sum, want);
  OCIHandleFree(sel, OCI_HTYPE_STMT);

  // Trim empties the collection; trimming more than there is fails.
  ASSERT_EQ(OCICollTrim(s.env, s.err, size, tab), OCI_SUCCESS);
  ASSERT_EQ(OCICollSize(s.env, s.err, tab, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(OCICollTrim(s.env, s.err, 1, tab), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 22167);
  EXPECT_EQ(OCIObjectFree(s.env, s.err, tab, OCI_OBJECTFREE_FORCE), OCI_SUCCESS);
}

// A bound table of strings reaches the server as it was built: elements
// the collection's text must quote (white space at either end, vertical tab
// and form feed among it, delimiters, quotes, backslashes, a NULL's
// spelling) keep every character.
TEST_F(OciObjects, StringTableElementsKeepEveryCharacter) {
  s.exec("DROP TYPE QELSTRTAB");
  s.must("CREATE OR REPLACE TYPE QELSTRTAB IS TABLE OF VARCHAR2(40)");
  OCIType *tdo = type("OBJY", "QELSTRTAB");
  ASSERT_NE(tdo, nullptr);
  OCITable *tab = new_table(tdo);
  ASSERT_NE(tab, nullptr);
  const char *const kValues[] = {"\va",   "b\f",     " c\t", "\rd\n",
                                 "e,{f}", "g\"h\\i", "NULL", "plain"};
  for (const char *v : kValues) {
    std::string text = s.text(v);
    OCIString *str = nullptr;
    ASSERT_EQ(OCIStringAssignText(s.env, s.err, ot(text), ub4(text.size()), &str), OCI_SUCCESS);
    ASSERT_EQ(OCICollAppend(s.env, s.err, str, nullptr, tab), OCI_SUCCESS) << errtext(s.err);
    OCIStringResize(s.env, s.err, 0, &str);
  }
  OCIStmt *sel = s.prepare(
      "SELECT COUNT(*) FROM TABLE(CAST(:strtab AS OBJY.QELSTRTAB)) t WHERE t.column_value IN "
      "(CHR(11) || 'a', 'b' || CHR(12), ' c' || CHR(9), CHR(13) || 'd' || CHR(10), 'e,{f}', "
      "'g\"h\\i', 'NULL', 'plain')");
  bind_table(sel, ":strtab", tdo, &tab);
  if (HasFatalFailure()) return;
  long long count = 0;
  OCIDefine *d = nullptr;
  OCIDefineByPos(sel, &d, s.err, 1, &count, sizeof count, SQLT_INT, nullptr, nullptr, nullptr,
                 OCI_DEFAULT);
  ASSERT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(count, static_cast<long long>(std::size(kValues)));
  OCIHandleFree(sel, OCI_HTYPE_STMT);
  EXPECT_EQ(OCIObjectFree(s.env, s.err, tab, OCI_OBJECTFREE_FORCE), OCI_SUCCESS);
}

TEST_F(OciObjects, VarrayBoundAndUnknownType) {
  OCIType *tdo = type("MDSYS", "SDO_DIM_ARRAY");
  ASSERT_NE(tdo, nullptr);
  OCIArray *dims = nullptr;
  ASSERT_EQ(OCIObjectNew(s.env, s.err, s.svc, OCI_TYPECODE_VARRAY, tdo, nullptr,
                         OCI_DURATION_SESSION, FALSE, reinterpret_cast<void **>(&dims)),
            OCI_SUCCESS);
  EXPECT_EQ(OCICollMax(s.env, dims), 4);
  struct DimElement {
    OCIString *name;
    OCINumber lb, ub, tol;
  } e{};
  struct DimInd {
    OCIInd atomic, name, lb, ub, tol;
  } ei{};
  std::string x = s.text("X");
  ASSERT_EQ(OCIStringAssignText(s.env, s.err, ot(x), ub4(x.size()), &e.name), OCI_SUCCESS);
  e.lb = num(-180);
  e.ub = num(180);
  e.tol = num(0.005);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(OCICollAppend(s.env, s.err, &e, &ei, dims), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(OCICollAppend(s.env, s.err, &e, &ei, dims), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 22165);
  boolean exists = FALSE;
  void *elem = nullptr, *ind = nullptr;
  ASSERT_EQ(OCICollGetElem(s.env, s.err, dims, 3, &exists, &elem, &ind), OCI_SUCCESS);
  ASSERT_TRUE(exists);
  auto *got = static_cast<DimElement *>(elem);
  EXPECT_EQ(OCIStringSize(s.env, got->name), x.size());
  EXPECT_EQ(real(got->tol), 0.005);
  ASSERT_EQ(OCICollGetElem(s.env, s.err, dims, 4, &exists, &elem, &ind), OCI_SUCCESS);
  EXPECT_FALSE(exists);
  OCIStringResize(s.env, s.err, 0, &e.name);
  OCIObjectFree(s.env, s.err, dims, OCI_OBJECTFREE_FORCE);

  std::string sc = s.text("MDSYS"), nm = s.text("NO_SUCH_TYPE");
  OCIType *none = nullptr;
  EXPECT_EQ(OCITypeByName(s.env, s.err, s.svc, ot(sc), ub4(sc.size()), ot(nm), ub4(nm.size()),
                          nullptr, 0, OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &none),
            OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 4043);
}

TEST_F(OciObjects, DescribeAnyOfTableAndType) {
  s.exec("DROP TABLE shapes");
  s.must(
      "CREATE TABLE shapes (id NUMBER(10) NOT NULL, name VARCHAR2(30), shape MDSYS.SDO_GEOMETRY)");
  OCIDescribe *dsc = nullptr;
  ASSERT_EQ(OCIHandleAlloc(s.env, reinterpret_cast<void **>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr),
            OCI_SUCCESS);
  std::string tn = s.text("OBJY.SHAPES");
  ASSERT_EQ(OCIDescribeAny(s.svc, s.err, const_cast<char *>(tn.data()), ub4(tn.size()),
                           OCI_OTYPE_NAME, 1, OCI_PTYPE_TABLE, dsc),
            OCI_SUCCESS)
      << errtext(s.err);
  OCIParam *root = nullptr, *cols = nullptr, *col = nullptr;
  ASSERT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &root, nullptr, OCI_ATTR_PARAM, s.err),
            OCI_SUCCESS);
  ub1 ptype = 0;
  ub2 ncols = 0, dtype = 0;
  ub4 objid = 0;
  OCIAttrGet(root, OCI_DTYPE_PARAM, &ptype, nullptr, OCI_ATTR_PTYPE, s.err);
  OCIAttrGet(root, OCI_DTYPE_PARAM, &ncols, nullptr, OCI_ATTR_NUM_COLS, s.err);
  OCIAttrGet(root, OCI_DTYPE_PARAM, &objid, nullptr, OCI_ATTR_OBJID, s.err);
  EXPECT_EQ(ptype, OCI_PTYPE_TABLE);
  EXPECT_EQ(ncols, 3);
  EXPECT_NE(objid, 0u);
  ASSERT_EQ(OCIAttrGet(root, OCI_DTYPE_PARAM, &cols, nullptr, OCI_ATTR_LIST_COLUMNS, s.err),
            OCI_SUCCESS);
  ASSERT_EQ(OCIParamGet(cols, OCI_DTYPE_PARAM, s.err, reinterpret_cast<void **>(&col), 3),
            OCI_SUCCESS);
  OCIAttrGet(col, OCI_DTYPE_PARAM, &dtype, nullptr, OCI_ATTR_DATA_TYPE, s.err);
  EXPECT_EQ(dtype, SQLT_NTY);
  OraText *txt = nullptr;
  ub4 len = 0;
  ASSERT_EQ(OCIAttrGet(col, OCI_DTYPE_PARAM, &txt, &len, OCI_ATTR_TYPE_NAME, s.err), OCI_SUCCESS);
  EXPECT_EQ(u8(reinterpret_cast<const char16_t *>(txt), len / 2), "SDO_GEOMETRY");
  ASSERT_EQ(OCIAttrGet(col, OCI_DTYPE_PARAM, &txt, &len, OCI_ATTR_SCHEMA_NAME, s.err), OCI_SUCCESS);
  EXPECT_EQ(u8(reinterpret_cast<const char16_t *>(txt), len / 2), "MDSYS");
  EXPECT_EQ(OCIParamGet(cols, OCI_DTYPE_PARAM, s.err, reinterpret_cast<void **>(&col), 4),
            OCI_ERROR);

  // The type: its attributes and, through the reference, its descriptor.
  std::string ty = s.text("MDSYS.SDO_GEOMETRY");
  ASSERT_EQ(OCIDescribeAny(s.svc, s.err, const_cast<char *>(ty.data()), ub4(ty.size()),
                           OCI_OTYPE_NAME, 1, OCI_PTYPE_TYPE, dsc),
            OCI_SUCCESS)
      << errtext(s.err);
  ASSERT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &root, nullptr, OCI_ATTR_PARAM, s.err),
            OCI_SUCCESS);
  ub2 nattrs = 0;
  OCITypeCode code = 0;
  OCIAttrGet(root, OCI_DTYPE_PARAM, &nattrs, nullptr, OCI_ATTR_NUM_TYPE_ATTRS, s.err);
  OCIAttrGet(root, OCI_DTYPE_PARAM, &code, nullptr, OCI_ATTR_TYPECODE, s.err);
  EXPECT_EQ(nattrs, 5);
  EXPECT_EQ(code, OCI_TYPECODE_OBJECT);
  OCIParam *attrs = nullptr, *attr = nullptr;
  ASSERT_EQ(OCIAttrGet(root, OCI_DTYPE_PARAM, &attrs, nullptr, OCI_ATTR_LIST_TYPE_ATTRS, s.err),
            OCI_SUCCESS);
  ASSERT_EQ(OCIParamGet(attrs, OCI_DTYPE_PARAM, s.err, reinterpret_cast<void **>(&attr), 4),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrGet(attr, OCI_DTYPE_PARAM, &txt, &len, OCI_ATTR_NAME, s.err), OCI_SUCCESS);
  EXPECT_EQ(u8(reinterpret_cast<const char16_t *>(txt), len / 2), "SDO_ELEM_INFO");
  OCIAttrGet(attr, OCI_DTYPE_PARAM, &code, nullptr, OCI_ATTR_TYPECODE, s.err);
  EXPECT_EQ(code, OCI_TYPECODE_NAMEDCOLLECTION);
  OCIRef *ref = nullptr;
  ASSERT_EQ(OCIAttrGet(root, OCI_DTYPE_PARAM, &ref, nullptr, OCI_ATTR_REF_TDO, s.err), OCI_SUCCESS);
  OCIType *pinned = nullptr;
  ASSERT_EQ(OCIObjectPin(s.env, s.err, ref, nullptr, OCI_PIN_ANY, OCI_DURATION_SESSION,
                         OCI_LOCK_NONE, reinterpret_cast<void **>(&pinned)),
            OCI_SUCCESS);
  EXPECT_EQ(pinned, type("MDSYS", "SDO_GEOMETRY"));

  std::string none = s.text("OBJY.NO_SUCH_TABLE");
  EXPECT_EQ(OCIDescribeAny(s.svc, s.err, const_cast<char *>(none.data()), ub4(none.size()),
                           OCI_OTYPE_NAME, 1, OCI_PTYPE_TABLE, dsc),
            OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 4043);
  OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE);
}

}  // namespace

namespace {

// A user type with a BLOB attribute, as a type generator writes it.
// Each row of a two-column query read as text, the columns joined by sep
// ("null" for a NULL).
std::vector<std::string> two_columns_as_text(Session &u, const char *sql, const char *sep) {
  std::vector<std::string> out;
  OCIStmt *sel = u.prepare(sql);
  char buf[2][4000];
  sb2 ind[2] = {};
  ub2 len[2] = {};
  for (ub4 k = 0; k < 2; ++k) {
    OCIDefine *d = nullptr;
    EXPECT_EQ(OCIDefineByPos(sel, &d, u.err, k + 1, buf[k], sizeof buf[k], SQLT_CHR, &ind[k],
                             &len[k], nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
  }
  EXPECT_EQ(OCIStmtExecute(u.svc, sel, u.err, 0, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(u.err);
  sword rc;
  while ((rc = OCIStmtFetch2(sel, u.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS)
    out.push_back((ind[0] ? "null" : std::string(buf[0], len[0])) + sep +
                  (ind[1] ? "null" : std::string(buf[1], len[1])));
  EXPECT_EQ(rc, OCI_NO_DATA) << errtext(u.err);
  OCIHandleFree(sel, OCI_HTYPE_STMT);
  return out;
}

struct Blobbed {
  OCINumber id;
  OCILobLocator *bytes;
};
struct BlobbedInd {
  OCIInd atomic, id, bytes;
};

std::string pattern(size_t n) {
  std::string v(n, '\0');
  for (size_t i = 0; i < n; i++) v[i] = char((i * 7 + i / 251) & 0xff);
  return v;
}

// The C layouts of the types of the next test.
struct RtInner {
  OCINumber n;
  OCIString *s;
};
struct RtInnerInd {
  OCIInd atomic, n, s;
};
struct RtOuter {
  OCINumber n;
  OCIString *s;
  OCIDate d;
  OCIRaw *r;
  RtInner inner;
  OCIArray *nums;
};
struct RtOuterInd {
  OCIInd atomic, n, s, d, r;
  RtInnerInd inner;
  OCIInd nums;
};

// A query of object values run again and again on one session reads them
// in binary once the session knows their types: every run reads what the
// first did (the server's text), through object defines (each NUMBER to
// its bytes, strings, dates, raws, embedded objects and collections, NULL
// attributes, elements and objects; collections of numbers growing and
// shrinking from row to row, their numbers beyond 40 digits or of extreme
// exponents among the others) and as text (quoting of fields and elements
// as the server writes it).
TEST_F(OciObjects, RepeatedQueryReadsTheSameObjectsEveryRun) {
  s.exec("DROP TABLE rt_objs");
  s.exec("DROP TYPE RT_OUTER");
  s.exec("DROP TYPE RT_NUMS");
  s.exec("DROP TYPE RT_INNER");
  s.must("CREATE TYPE RT_INNER AS OBJECT (n NUMBER, s VARCHAR2(60))");
  s.must("CREATE TYPE RT_NUMS AS VARRAY(20) OF NUMBER");
  s.must(
      "CREATE TYPE RT_OUTER AS OBJECT (n NUMBER, s VARCHAR2(80), d DATE, r RAW(16), inner "
      "RT_INNER, nums RT_NUMS)");
  s.must("CREATE TABLE rt_objs (id NUMBER(10), o RT_OUTER, g MDSYS.SDO_GEOMETRY)");
  const char *rows[][2] = {
      {"RT_OUTER(12345678901234567890123456789012345678, 'plain', TO_DATE('2024-02-29 13:14:15', "
       "'YYYY-MM-DD HH24:MI:SS'), HEXTORAW('00FF5C78'), RT_INNER(-0.000001, 'a \"quoted\", "
       "(paren) {brace} \\back'), RT_NUMS(1, -2.5, NULL, 1E-30, "
       "99999999999999999999999999999999999999, -1E125))",
       "MDSYS.SDO_GEOMETRY(2003, 4326, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1), "
       "MDSYS.SDO_ORDINATE_ARRAY(0, 0, 10.125, 0, 10.125, 10, 0, 10, 0, 0))"},
      {"RT_OUTER(NULL, NULL, NULL, NULL, NULL, NULL)", "NULL"},
      {"NULL",
       "MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(1.5, -2.25, NULL), NULL, NULL)"},
      {"RT_OUTER(0, 'NULL', TO_DATE('0001-01-01 00:00:00', 'YYYY-MM-DD HH24:MI:SS'), "
       "HEXTORAW('5C78'), RT_INNER(NULL, ' lead space'), RT_NUMS())",
       "MDSYS.SDO_GEOMETRY(NULL, 8307, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(), "
       "MDSYS.SDO_ORDINATE_ARRAY())"},
      {"RT_OUTER(-0.5, 'h\xc3\xa9llo \xe4\xb8\x96', TO_DATE('1999-12-31 23:59:59', "
       "'YYYY-MM-DD HH24:MI:SS'), HEXTORAW('01'), RT_INNER(7, 'null'), RT_NUMS(NULL, -1E125, "
       "1.23456789012345678901234567890123456789012345, 7, NULL, 0, -123.45))",
       "MDSYS.SDO_GEOMETRY(3001, 0, MDSYS.SDO_POINT_TYPE(1E10, 0.000123, 7), "
       "MDSYS.SDO_ELEM_INFO_ARRAY(1, 1, 1), MDSYS.SDO_ORDINATE_ARRAY(-1E-5, 123456789.125, 3))"},
  };
  for (size_t i = 0; i < std::size(rows); ++i)
    s.must("INSERT INTO rt_objs VALUES (" + std::to_string(i) + ", " + rows[i][0] + ", " +
           rows[i][1] + ")");
  s.must("COMMIT");
  OCIType *outer = type("", "RT_OUTER"), *geom = type("MDSYS", "SDO_GEOMETRY");
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(geom, nullptr);
  auto number = &OciObjects::number_bytes;
  auto numbers = [&](OCIArray *a, OCIInd ind) { return numbers_bytes(a, ind); };
  auto bytes = [](const void *p, ub4 n, OCIInd ind) {
    return ind == OCI_IND_NULL ? std::string("null")
                               : "'" + std::string(static_cast<const char *>(p), n) + "'";
  };
  // Each row through the object defines, as one line.
  auto by_objects = [&] {
    std::vector<std::string> out;
    OCIStmt *sel = s.prepare("SELECT o, g FROM rt_objs ORDER BY id");
    RtOuter *o = nullptr;
    RtOuterInd *oi = nullptr;
    SdoGeometry *g = nullptr;
    SdoGeometryInd *gi = nullptr;
    OCIDefine *d1 = nullptr, *d2 = nullptr;
    EXPECT_EQ(OCIDefineByPos(sel, &d1, s.err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(OCIDefineObject(d1, s.err, outer, reinterpret_cast<void **>(&o), nullptr,
                              reinterpret_cast<void **>(&oi), nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(OCIDefineByPos(sel, &d2, s.err, 2, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(OCIDefineObject(d2, s.err, geom, reinterpret_cast<void **>(&g), nullptr,
                              reinterpret_cast<void **>(&gi), nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(OCIStmtExecute(s.svc, sel, s.err, 0, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
    sword rc;
    while ((rc = OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS) {
      std::string line;
      if (oi->atomic == OCI_IND_NULL) {
        line = "null";
      } else {
        const OCIDate &d = o->d;
        line =
            number(o->n, oi->n) + " " +
            bytes(OCIStringPtr(s.env, o->s), OCIStringSize(s.env, o->s), oi->s) + " " +
            (oi->d == OCI_IND_NULL
                 ? std::string("null")
                 : std::to_string(d.OCIDateYYYY) + "-" + std::to_string(d.OCIDateMM) + "-" +
                       std::to_string(d.OCIDateDD) + " " + std::to_string(d.OCIDateTime.OCITimeHH) +
                       ":" + std::to_string(d.OCIDateTime.OCITimeMI) + ":" +
                       std::to_string(d.OCIDateTime.OCITimeSS)) +
            " " + bytes(OCIRawPtr(s.env, o->r), OCIRawSize(s.env, o->r), oi->r) + " (" +
            (oi->inner.atomic == OCI_IND_NULL
                 ? std::string("null")
                 : number(o->inner.n, oi->inner.n) + " " +
                       bytes(OCIStringPtr(s.env, o->inner.s), OCIStringSize(s.env, o->inner.s),
                             oi->inner.s)) +
            ") " + numbers(o->nums, oi->nums);
      }
      out.push_back(line + " | " + geometry_bytes(g, gi));
    }
    EXPECT_EQ(rc, OCI_NO_DATA) << errtext(s.err);
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    for (void *v : {static_cast<void *>(o), static_cast<void *>(g)}) {
      if (v) {
        EXPECT_EQ(OCIObjectFree(s.env, s.err, v, OCI_OBJECTFREE_FORCE), OCI_SUCCESS);
      }
    }
    return out;
  };
  // Each row's values as text (a UTF-8 session).
  Session u(false);
  ASSERT_EQ(u.logon("OBJY", "pw"), OCI_SUCCESS) << errtext(u.err);
  auto by_text = [&] {
    return two_columns_as_text(u, "SELECT o, g FROM rt_objs ORDER BY id", " | ");
  };
  const std::vector<std::string> objects = by_objects(), texts = by_text();
  ASSERT_EQ(objects.size(), std::size(rows));
  ASSERT_EQ(texts.size(), std::size(rows));
  EXPECT_EQ(
      texts[0],
      "(12345678901234567890123456789012345678,plain,\"2024-02-29 13:14:15\",\"\\\\x00ff5c78\","
      "\"(-0.000001,\"\"a \"\"\"\"quoted\"\"\"\", (paren) {brace} \\\\\\\\back\"\")\","
      "\"{1,-2.5,NULL,0.000000000000000000000000000001,"
      "99999999999999999999999999999999999999,-1" +
          std::string(125, '0') +
          "}\") | (2003,4326,,\"{1,1003,1}\",\"{0,0,10.125,0,10.125,10,0,10,0,0}\")");
  for (int run = 1; run < 6; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(by_objects(), objects);
    EXPECT_EQ(by_text(), texts);
  }
  s.must("DROP TABLE rt_objs");
}

// Once a query of SDO_GEOMETRY values is known to read in binary, its
// geometries come in their compact wire form (one server routine writes
// each numeric's stored digits, no generic send per element): every later
// run gives the object define the bytes, indicators and collections the
// first run (the server's text) gave it, and a text define the text, for
// values of every awkward kind: 38-digit and 40-digit ordinates, negative
// and tiny numbers, extreme exponents, trailing zeros of a scale, NULL
// ordinates and attributes, NULL point, elem info and ordinates, empty
// arrays, an atomically NULL object.
TEST_F(OciObjects, GeometriesReadInTheirWireFormAsInTheirText) {
  s.exec("DROP TABLE sdo_wire_t");
  s.must("CREATE TABLE sdo_wire_t (id NUMBER(10), g MDSYS.SDO_GEOMETRY)");
  const char *rows[] = {
      "MDSYS.SDO_GEOMETRY(2003, 4326, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(12345678901234567890123456789012345678, "
      "-0.00000000000000000000000000000000000001, 99999999999999999999999999999999999999, "
      "-1E125, 9.99E125, 1E-130, -1E-130, 1.23456789012345678901234567890123456789012345, 0, "
      "-0, 100, -123.45, 0.0001))",
      "MDSYS.SDO_GEOMETRY(2005, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1, 3), "
      "MDSYS.SDO_ORDINATE_ARRAY(1, NULL, -2.5, NULL, NULL, 3))",
      "MDSYS.SDO_GEOMETRY(3001, 0, MDSYS.SDO_POINT_TYPE(1E10, -0.000123, NULL), NULL, NULL)",
      "MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(NULL, NULL, NULL), "
      "MDSYS.SDO_ELEM_INFO_ARRAY(), MDSYS.SDO_ORDINATE_ARRAY())",
      "NULL",
      "MDSYS.SDO_GEOMETRY(NULL, NULL, NULL, NULL, NULL)",
      "MDSYS.SDO_GEOMETRY(NULL, 8307, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(7), "
      "MDSYS.SDO_ORDINATE_ARRAY(-7))",
      "MDSYS.SDO_GEOMETRY(2002, 262152, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(-180, -90, 180, 90, 0.5, 0.25, 10.50, 0.000, -1.10, 100.00, "
      "0.0100, -123456789012345678901234567890123456.7890, 1E-120, 1E120))",
      // Digits of the server's that begin or end with a zero pair (12.34,
      // 1234.5, 100), twenty base-100 digits and twenty-one, either sign.
      "MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(12.34, 1234.5, -1234.5, 0.01, -0.01, 100, 1000000, -1000000, "
      "1234567890123456789.0123456789012345678, -1234567890123456789.0123456789012345678, "
      "12345678901234567890.123456789012345678, -12345678901234567890.123456789012345678, "
      "99.99, -99.99, 1E118, -1E-118, 5E-121, 10203.0405))",
      // Measured lines in three dimensions (a NULL measure, a NULL z), with
      // numbers of 2 to 12 digits ending the value: the form's last number
      // with fewer or exactly as many bytes behind it as a word, or more.
      "MDSYS.SDO_GEOMETRY(4402, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(1.5, -2.5, 100000.000001, NULL, 123456.789012, -123456.789012, "
      "1E-125, 12.5, -7, 8.25, 1234567.8901234, 0.123456))",
      "MDSYS.SDO_GEOMETRY(4402, 4326, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(0, 0, NULL, 0, -1E125, 9.5E-130, 1, 1.234567))",
      "MDSYS.SDO_GEOMETRY(3302, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(10, 20, 0.5, 11, 21, 123456.789012))",
      "MDSYS.SDO_GEOMETRY(3302, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      "MDSYS.SDO_ORDINATE_ARRAY(10, 20, 0.5, 11, 21, -99.5))",
  };
  for (size_t i = 0; i < std::size(rows); ++i)
    s.must("INSERT INTO sdo_wire_t VALUES (" + std::to_string(i) + ", " + rows[i] + ")");
  s.must("COMMIT");
  OCIType *geom = type("MDSYS", "SDO_GEOMETRY");
  ASSERT_NE(geom, nullptr);
  // Each row's geometry through one object define kept across the rows.
  auto by_objects = [&] {
    std::vector<std::string> out;
    SdoGeometry *g = nullptr;
    SdoGeometryInd *gi = nullptr;
    OCIStmt *sel = select_objects("SELECT g FROM sdo_wire_t ORDER BY id", geom,
                                  reinterpret_cast<void **>(&g), reinterpret_cast<void **>(&gi), 0);
    if (!sel) return out;
    sword rc;
    while ((rc = OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS)
      out.push_back(geometry_bytes(g, gi));
    EXPECT_EQ(rc, OCI_NO_DATA) << errtext(s.err);
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    if (g) {
      EXPECT_EQ(OCIObjectFree(s.env, s.err, g, OCI_OBJECTFREE_FORCE), OCI_SUCCESS);
    }
    return out;
  };
  // Each row's geometry as text, with the id beside it (a UTF-8 session).
  Session u(false);
  ASSERT_EQ(u.logon("OBJY", "pw"), OCI_SUCCESS) << errtext(u.err);
  auto by_text = [&] {
    return two_columns_as_text(u, "SELECT id, g FROM sdo_wire_t ORDER BY id", " ");
  };
  const std::vector<std::string> objects = by_objects(), texts = by_text();
  ASSERT_EQ(objects.size(), std::size(rows));
  ASSERT_EQ(texts.size(), std::size(rows));
  EXPECT_EQ(objects[4], "null");
  EXPECT_EQ(texts[4], "4 null");
  EXPECT_EQ(texts[1], "1 (2005,,,\"{1,1,3}\",\"{1,NULL,-2.5,NULL,NULL,3}\")");
  EXPECT_EQ(texts[3], "3 (2001,,\"(,,)\",{},{})");
  EXPECT_EQ(texts[6], "6 (,8307,,{7},{-7})");
  for (int run = 1; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(by_objects(), objects);
    EXPECT_EQ(by_text(), texts);
  }
  // The later runs came in the wire form where the server has its routine,
  // which the stand-in's own small module holds.
  EXPECT_EQ(qeltest::super_exec("SELECT COUNT(*) FROM pg_proc WHERE proname = 'oci_sdo_wire_1' "
                                "AND probin = 'liboci_server'"),
            "1")
      << "the template has no oci_sdo_wire_1 (server module not built?)";
  const std::string wire_prepared =
      "SELECT COUNT(*) FROM pg_prepared_statements WHERE statement LIKE '%oci_sdo_wire_1(q.c%'";
  EXPECT_EQ(s.server_value(wire_prepared), "1");
  EXPECT_EQ(u.server_value(wire_prepared), "1");
  // Reading shapes loaded that module and not the shape codec's (the
  // geometry and projection libraries): the session's server process maps
  // the one and not the other.
  const int64_t backend = std::stoll(s.server_value("SELECT pg_backend_pid()"));
  std::ifstream maps("/proc/" + std::to_string(backend) + "/maps");
  if (maps) {
    const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
    EXPECT_NE(mapped.find("/liboci_server.so"), std::string::npos);
    EXPECT_EQ(mapped.find("/libst_kvrlib.so"), std::string::npos);
  }
  s.must("DROP TABLE sdo_wire_t");
}

// A run of one object column's attributes named one by one in a select
// list (as a spatial search reads an ST_GEOMETRY's envelope, entity, point
// count and points) comes, once the query is known to read in binary, as
// one value the server makes from one deformation of the object, split
// into the columns: every define (exact NUMBER bytes, double, integers,
// text, the points' bytes) gets on every later run what the first run (the
// server's text) gave it, and what the same attributes selected under
// aliases (each its own select, in binary) give, for a NULL object, NULL
// attributes, an empty shape, big, tiny, negative and long numbers and
// points of 0 to 5,000 bytes. A run the server refuses (an attribute of a
// type the routine does not read) runs the plain text from then on.
TEST_F(OciObjects, AttributesOfOneObjectReadAsOneValueAsOneByOne) {
  s.exec("DROP TABLE stf_t");
  s.exec("DROP TYPE STF_SHAPE");
  s.must(
      "CREATE TYPE STF_SHAPE AS OBJECT (entity NUMBER(38), numpts NUMBER(38), minx NUMBER, "
      "miny NUMBER, maxx NUMBER, maxy NUMBER, srid NUMBER(38), ratio BINARY_DOUBLE, points BLOB)");
  s.must("CREATE TABLE stf_t (id NUMBER(10), g STF_SHAPE)");
  // A points value of n bytes.
  auto points = [](int n) {
    return n == 0 ? std::string("EMPTY_BLOB()")
                  : "HEXTORAW(RPAD('0', " + std::to_string(2 * n) + ", '0123456789ABCDEF'))";
  };
  const std::string rows[] = {
      "NULL",
      "STF_SHAPE(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      "STF_SHAPE(0, 0, 0, 0, 0, 0, 1, NULL, " + points(0) + ")",
      "STF_SHAPE(8, 5, 12345678901234567890123456789012345678, -1E125, 9.99E125, 1E-130, 2, "
      "NULL, " +
          points(1) + ")",
      "STF_SHAPE(2, 3, -0.00000000000000000000000000000000000001, "
      "1.23456789012345678901234567890123456789012345, -123.45, 0.0001, 3, "
      "0.5, " +
          points(200) + ")",
      "STF_SHAPE(4, 4000, 10.50, -0, 100.00, -1.10, NULL, NULL, " + points(5000) + ")",
      "STF_SHAPE(NULL, 7, 0.25, NULL, 1E120, -7, 4, NULL, NULL)",
  };
  for (size_t i = 0; i < std::size(rows); ++i)
    s.must("INSERT INTO stf_t VALUES (" + std::to_string(i) + ", " + rows[i] + ")");
  s.must("COMMIT");
  // Each row's columns through defines of several types, as one line.
  auto read = [&](const std::string &sql) {
    std::vector<std::string> out;
    OCIStmt *sel = s.prepare(sql);
    OCINumber minx{}, maxy{};
    double miny = 0;
    int32_t id = 0, numpts = 0;
    int16_t entity = 0;
    char maxx[200];
    std::vector<unsigned char> pts(8000);
    sb2 ind[8] = {};
    ub2 len[8] = {}, rc[8] = {};
    struct {
      void *v;
      sb4 size;
      ub2 type;
    } defs[] = {{&minx, sizeof minx, SQLT_VNU},
                {&miny, sizeof miny, SQLT_FLT},
                {&id, sizeof id, SQLT_INT},
                {maxx, sizeof maxx, SQLT_STR},
                {&entity, sizeof entity, SQLT_INT},
                {&numpts, sizeof numpts, SQLT_INT},
                {pts.data(), sb4(pts.size()), SQLT_LBI},
                {&maxy, sizeof maxy, SQLT_NUM}};
    for (ub4 k = 0; k < 8; ++k) {
      OCIDefine *d = nullptr;
      EXPECT_EQ(OCIDefineByPos(sel, &d, s.err, k + 1, defs[k].v, defs[k].size, defs[k].type,
                               &ind[k], &len[k], &rc[k], OCI_DEFAULT),
                OCI_SUCCESS);
    }
    EXPECT_EQ(OCIStmtExecute(s.svc, sel, s.err, 0, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
    auto hex = [](const void *p, size_t n) {
      static const char digits[] = "0123456789abcdef";
      std::string h;
      for (size_t i = 0; i < n; ++i) {
        const unsigned char b = static_cast<const unsigned char *>(p)[i];
        h += digits[b >> 4];
        h += digits[b & 15];
      }
      return h;
    };
    sword r;
    while ((r = OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS ||
           r == OCI_SUCCESS_WITH_INFO) {
      std::string line = r == OCI_SUCCESS ? "" : "(truncated) ";
      for (int k = 0; k < 8; ++k)
        line += std::to_string(ind[k]) + "/" + std::to_string(len[k]) + "/" +
                std::to_string(rc[k]) + " ";
      if (!ind[0])
        line += hex(&minx, std::min<size_t>(minx.OCINumberPart[0] + 1u, sizeof minx)) + " ";
      if (!ind[1]) line += hex(&miny, sizeof miny) + " ";
      line += std::to_string(id) + " ";
      if (!ind[3]) line += std::string(maxx) + " ";
      if (!ind[4]) line += std::to_string(entity) + " ";
      if (!ind[5]) line += std::to_string(numpts) + " ";
      if (!ind[6]) line += std::to_string(len[6]) + ":" + hex(pts.data(), len[6]) + " ";
      if (!ind[7]) line += hex(&maxy, std::min<size_t>(len[7], sizeof maxy));
      out.push_back(line);
    }
    EXPECT_EQ(r, OCI_NO_DATA) << errtext(s.err);
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    return out;
  };
  const std::string one_by_one =
      "SELECT t.g.minx, t.g.miny, t.id, t.g.maxx, t.g.entity, t.g.numpts, t.g.points, t.g.maxy "
      "FROM stf_t t ORDER BY t.id";
  const std::string aliased =
      "SELECT t.g.minx a, t.g.miny b, t.id, t.g.maxx c, t.g.entity d, t.g.numpts e, "
      "t.g.points f, t.g.maxy h FROM stf_t t ORDER BY t.id";
  const std::vector<std::string> first = read(one_by_one);
  ASSERT_EQ(first.size(), std::size(rows));
  EXPECT_EQ(first[0].substr(0, 3), "-1/");  // the NULL object's attributes are NULL
  for (int run = 1; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(read(one_by_one), first);
    EXPECT_EQ(read(aliased), first);
  }
  const std::string fields_prepared =
      "SELECT COUNT(*) FROM pg_prepared_statements WHERE statement LIKE '%oci_st_fields_1(q.c%' "
      "AND statement NOT LIKE '%pg_prepared_statements%'";
  EXPECT_EQ(qeltest::super_exec("SELECT COUNT(*) FROM pg_proc WHERE proname = 'oci_st_fields_1' "
                                "AND probin = 'liboci_server'"),
            "1")
      << "the template has no oci_st_fields_1 (server module not built?)";
  EXPECT_EQ(s.server_value(fields_prepared), "1");  // the one-by-one query's, not the aliased one's
  // An attribute of another type (a BINARY_DOUBLE) is no part of a run:
  // its own select reads it, the run's two attributes come as one value.
  const std::string with_ratio =
      "SELECT t.g.ratio, t.g.minx, t.id, t.g.maxx FROM stf_t t ORDER BY t.id";
  auto two = [&] { return two_columns_as_text(s, with_ratio.c_str(), " "); };
  const std::vector<std::string> ratios = two();
  ASSERT_EQ(ratios.size(), std::size(rows));
  for (int run = 1; run < 4; ++run) EXPECT_EQ(two(), ratios) << "run " << run;
  EXPECT_EQ(s.server_value(fields_prepared), "2");
  // Runs of one object's attributes in each query of a UNION ALL (the
  // envelopes of a table's and its adds table's shapes) read as they are,
  // run after run: no object is appended to the first query alone.
  const std::string both =
      "SELECT b.g.minx, b.g.miny, b.g.maxx, b.g.maxy FROM stf_t b WHERE b.id IN (2, 4, 5, 6) "
      "UNION ALL SELECT a.g.minx, a.g.miny, a.g.maxx, a.g.maxy FROM stf_t a WHERE a.id IN (4, 6)";
  auto envelopes = [&] {
    std::vector<std::string> out;
    OCIStmt *sel = s.prepare(both);
    double v[4][10] = {};
    sb2 ind[4][10] = {};
    for (ub4 k = 0; k < 4; ++k) {
      OCIDefine *d = nullptr;
      EXPECT_EQ(OCIDefineByPos(sel, &d, s.err, k + 1, v[k], sizeof v[k][0], SQLT_FLT, ind[k],
                               nullptr, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    // Executed with an array fetch of its rows, as the library reads them.
    const sword rc = OCIStmtExecute(s.svc, sel, s.err, 10, 0, nullptr, nullptr, 0);
    EXPECT_TRUE(rc == OCI_SUCCESS || rc == OCI_NO_DATA) << errtext(s.err);
    ub4 rows = 0;
    OCIAttrGet(sel, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, s.err);
    for (ub4 r = 0; r < rows && r < 10; ++r) {
      std::string line;
      for (int k = 0; k < 4; ++k) line += ind[k][r] ? "- " : std::to_string(v[k][r]) + " ";
      out.push_back(line);
    }
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> union_first = envelopes();
  ASSERT_EQ(union_first.size(), 6u);
  for (int run = 1; run < 5; ++run) EXPECT_EQ(envelopes(), union_first) << "union, run " << run;
  s.must("DROP TABLE stf_t");
  s.must("DROP TYPE STF_SHAPE");
}

// Ordinates of every shape a decimal can take (1 to 40 digits, the point
// anywhere, leading and trailing zeros, negatives, the extremes of the
// exponent, a NULL now and then) read again and again through an object
// define: every run (the later ones in binary) gives each NUMBER the bytes
// the first run (the server's text) gave it, and the collection's numbers
// converted in one OCINumberToRealArray call are, double for double and
// float for float, those of OCINumberToReal one at a time.
TEST_F(OciObjects, RepeatedQueryReadsTheSameOrdinatesAndConvertsThemAsOne) {
  s.exec("DROP TABLE rt_ords");
  s.must("CREATE TABLE rt_ords (id NUMBER(10), g MDSYS.SDO_GEOMETRY)");
  std::mt19937 rng(41);
  const char *fixed[] = {"0",
                         "100",
                         "10000",
                         "0.0001",
                         "0.000001",
                         "-0.01",
                         "12.5",
                         "123456.789",
                         "-999999999.5",
                         "9007199254740993",
                         "1E-130",
                         "-1E-130",
                         "9.99E125",
                         "-9.99E125",
                         "1E22",
                         "3E-23",
                         "1E-100",
                         "-1E-101",
                         "-5.5E-104",
                         "1.5E119",
                         "-1.5E119",
                         "1E120",
                         "-0.0000000001",
                         "1.23456789012345678901234567890123456789012345"};
  size_t count = 0;
  for (int row = 0; row < 20; ++row) {
    std::string ords;
    for (int k = 0; k < 90; ++k) {  // a function takes up to 100 arguments
      std::string t;
      if (row == 0 && size_t(k) < std::size(fixed)) {
        t = fixed[k];
      } else if (rng() % 37 == 0) {
        t = "NULL";
      } else {
        size_t digits = 1 + rng() % 40, point = rng() % (digits + 1);
        t = rng() % 3 == 0 ? "-" : "";
        for (size_t i = 0; i < digits; i++) {
          if (i == point) t += '.';
          t += char('0' + (rng() % 4 == 0 ? 0 : rng() % 10));
        }
        if (t.back() == '.' || t == "-") t += '0';
      }
      ords += (ords.empty() ? "" : ", ") + t;
      ++count;
    }
    s.must("INSERT INTO rt_ords VALUES (" + std::to_string(row) +
           ", MDSYS.SDO_GEOMETRY(2005, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1, 45), "
           "MDSYS.SDO_ORDINATE_ARRAY(" +
           ords + ")))");
  }
  s.must("COMMIT");
  OCIType *geom = type("MDSYS", "SDO_GEOMETRY");
  ASSERT_NE(geom, nullptr);
  // Each number's bytes, or "null", one line per row.
  auto run = [&] {
    std::vector<std::string> out;
    SdoGeometry *g = nullptr;
    SdoGeometryInd *gi = nullptr;
    OCIStmt *sel = select_objects("SELECT g FROM rt_ords ORDER BY id", geom,
                                  reinterpret_cast<void **>(&g), reinterpret_cast<void **>(&gi), 0);
    if (!sel) return out;
    sword rc;
    while ((rc = OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS) {
      sb4 n = -1;
      EXPECT_EQ(OCICollSize(s.env, s.err, g->ordinates, &n), OCI_SUCCESS);
      std::vector<void *> elems(static_cast<size_t>(n)), inds(static_cast<size_t>(n));
      boolean exists = FALSE;
      uword got = uword(n);
      EXPECT_EQ(OCICollGetElemArray(s.env, s.err, g->ordinates, 0, &exists, elems.data(),
                                    inds.data(), &got),
                OCI_SUCCESS);
      EXPECT_EQ(got, uword(n));
      std::string line;
      std::vector<const OCINumber *> nums;
      for (sb4 i = 0; i < n; ++i) {
        const auto *num = static_cast<const OCINumber *>(elems[size_t(i)]);
        if (*static_cast<OCIInd *>(inds[size_t(i)]) == OCI_IND_NULL) {
          line += "null ";
          continue;
        }
        for (int k = 0; k <= num->OCINumberPart[0] && k < OCI_NUMBER_SIZE; ++k)
          line += std::to_string(num->OCINumberPart[k]) + ".";
        line += " ";
        nums.push_back(num);
      }
      std::vector<double> doubles(nums.size(), -1);
      std::vector<float> floats(nums.size(), -1);
      EXPECT_EQ(OCINumberToRealArray(s.err, nums.data(), uword(nums.size()), sizeof(double),
                                     doubles.data()),
                OCI_SUCCESS);
      EXPECT_EQ(OCINumberToRealArray(s.err, nums.data(), uword(nums.size()), sizeof(float),
                                     floats.data()),
                OCI_SUCCESS);
      for (size_t i = 0; i < nums.size(); ++i) {
        double d = 0;
        float f = 0;
        EXPECT_EQ(OCINumberToReal(s.err, nums[i], sizeof d, &d), OCI_SUCCESS);
        EXPECT_EQ(OCINumberToReal(s.err, nums[i], sizeof f, &f), OCI_SUCCESS);
        EXPECT_EQ(std::memcmp(&d, &doubles[i], sizeof d), 0) << d << " " << doubles[i];
        EXPECT_EQ(std::memcmp(&f, &floats[i], sizeof f), 0) << f << " " << floats[i];
      }
      out.push_back(line);
    }
    EXPECT_EQ(rc, OCI_NO_DATA) << errtext(s.err);
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    if (g) {
      EXPECT_EQ(OCIObjectFree(s.env, s.err, g, OCI_OBJECTFREE_FORCE), OCI_SUCCESS);
    }
    return out;
  };
  const std::vector<std::string> first = run();
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(first[0].substr(0, 8), "1.128. 2");  // zero, then 100: exponent 193, digit 2
  for (int again = 1; again < 5; ++again) EXPECT_EQ(run(), first) << "run " << again;
  // Not a number, the wrong width or no output: refused.
  OCINumber bad{};
  bad.OCINumberPart[0] = 0;
  const OCINumber *one[] = {&bad};
  double d = 0;
  EXPECT_EQ(OCINumberToRealArray(s.err, one, 1, sizeof d, &d), OCI_ERROR);
  OCINumber ten = num(10);
  one[0] = &ten;
  EXPECT_EQ(OCINumberToRealArray(s.err, one, 1, 2, &d), OCI_ERROR);
  EXPECT_EQ(OCINumberToRealArray(s.err, one, 1, sizeof d, nullptr), OCI_ERROR);
  EXPECT_EQ(OCINumberToRealArray(s.err, one, 0, sizeof d, nullptr), OCI_SUCCESS);
  EXPECT_EQ(OCINumberToRealArray(s.err, one, 1, sizeof d, &d), OCI_SUCCESS);
  EXPECT_EQ(d, 10.0);
  EXPECT_GT(count, 1000u);
  s.must("DROP TABLE rt_ords");
}

}  // namespace

// A type made without its owner's name serves every user: another user's
// call of its constructor (qualified with the owner) builds the value.
TEST_F(OciObjects, ConstructorsWorkForOtherUsers) {
  s.exec("DROP TYPE SHARED_PT");
  s.must("CREATE TYPE SHARED_PT AS OBJECT (x NUMBER, y NUMBER)");
  s.exec("DROP TYPE SHARED_IDS");
  s.must("CREATE TYPE SHARED_IDS AS TABLE OF NUMBER");
  make_user("OBJY_OTHER", "pw");
  Session other;
  ASSERT_EQ(other.logon("OBJY_OTHER", "pw"), OCI_SUCCESS) << errtext(other.err);
  EXPECT_EQ(other.scalar("SELECT v.p.y FROM (SELECT OBJY.SHARED_PT(1, 2) p FROM dual) v"), "2")
      << errtext(other.err);
  EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM TABLE(OBJY.SHARED_IDS(4, 5, 6))"), "3")
      << errtext(other.err);
}

TEST_F(OciObjects, BlobAttributeTravelsWithTheObjectAndItsSourceKeepsItsComments) {
  s.exec("DROP TABLE blobbed_t");
  s.exec("DROP TYPE BLOBBED");
  s.must("CREATE TYPE BLOBBED AS OBJECT (\n  -- C_Type_Release 1012\n  id NUMBER, bytes BLOB)");
  s.must("CREATE TABLE blobbed_t (k NUMBER, v BLOBBED)");
  EXPECT_EQ(s.scalar("SELECT text FROM USER_TYPE_VERSIONS WHERE type_name = 'BLOBBED' AND text "
                     "LIKE '%C_Type_Release%'"),
            "  -- C_Type_Release 1012\n");
  OCIType *tdo = type("", "BLOBBED");
  ASSERT_NE(tdo, nullptr);
  // Written by the constructor from raw bytes (as a LONG RAW bind), an
  // empty value (NULL, as Oracle takes an empty RAW), and a NULL object.
  const std::vector<std::string> values = {pattern(70000), std::string(), pattern(3)};
  for (size_t k = 0; k < values.size(); k++) {
    OCIStmt *ins =
        s.prepare("INSERT INTO blobbed_t VALUES (" + std::to_string(k) + ", BLOBBED(:i, :b))");
    OCIBind *bi = nullptr, *bb = nullptr;
    int32_t id = int32_t(k) + 10;
    std::string ni = s.text(":i"), nb = s.text(":b");
    ASSERT_EQ(OCIBindByName(ins, &bi, s.err, ot(ni), sb4(ni.size()), &id, 4, SQLT_INT, nullptr,
                            nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindByName(ins, &bb, s.err, ot(nb), sb4(nb.size()),
                            const_cast<char *>(values[k].data()), sb4(values[k].size()), SQLT_LBI,
                            nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
        << errtext(s.err);
    OCIHandleFree(ins, OCI_HTYPE_STMT);
  }
  s.must("INSERT INTO blobbed_t VALUES (9, NULL)");
  // Read back through the object define: the locator holds the bytes, on
  // every run of the query (the later ones read the rows in binary).
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Blobbed *r = nullptr;
    BlobbedInd *ri = nullptr;
    OCIStmt *sel = select_objects("SELECT v FROM blobbed_t ORDER BY k", tdo,
                                  reinterpret_cast<void **>(&r), reinterpret_cast<void **>(&ri), 0);
    ASSERT_NE(sel, nullptr);
    for (size_t k = 0; k <= values.size(); k++) {
      SCOPED_TRACE(k);
      ASSERT_EQ(OCIStmtFetch2(sel, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
          << errtext(s.err);
      if (k == values.size()) {
        EXPECT_EQ(ri->atomic, OCI_IND_NULL);
        break;
      }
      ASSERT_EQ(ri->atomic, OCI_IND_NOTNULL);
      ub4 len = 0;
      if (values[k].empty()) {
        // An empty RAW is NULL; the locator keeps no bytes of an earlier row.
        EXPECT_EQ(ri->bytes, OCI_IND_NULL);
        ASSERT_EQ(OCILobGetLength(s.svc, s.err, r->bytes, &len), OCI_SUCCESS) << errtext(s.err);
        EXPECT_EQ(len, 0u);
        continue;
      }
      EXPECT_EQ(ri->bytes, OCI_IND_NOTNULL);
      ASSERT_EQ(OCILobGetLength(s.svc, s.err, r->bytes, &len), OCI_SUCCESS) << errtext(s.err);
      ASSERT_EQ(len, values[k].size());
      std::string got(len, '\0');
      ub4 amount = len;
      if (len) {
        ASSERT_EQ(OCILobRead(s.svc, s.err, r->bytes, &amount, 1, got.data(), len, nullptr, nullptr,
                             0, SQLCS_IMPLICIT),
                  OCI_SUCCESS)
            << errtext(s.err);
      }
      EXPECT_TRUE(got == values[k]);
    }
    OCIHandleFree(sel, OCI_HTYPE_STMT);
  }
  // An object bound whole carries its locator's bytes to the server.
  Blobbed *g = nullptr;
  BlobbedInd *gi = nullptr;
  ASSERT_EQ(OCIObjectNew(s.env, s.err, s.svc, OCI_TYPECODE_OBJECT, tdo, nullptr,
                         OCI_DURATION_SESSION, FALSE, reinterpret_cast<void **>(&g)),
            OCI_SUCCESS);
  ASSERT_EQ(OCIObjectGetInd(s.env, s.err, g, reinterpret_cast<void **>(&gi)), OCI_SUCCESS);
  ASSERT_NE(g->bytes, nullptr);
  g->id = num(5);
  gi->id = gi->bytes = OCI_IND_NOTNULL;
  ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, g->bytes, 0, SQLCS_IMPLICIT, OCI_TEMP_BLOB, FALSE,
                                  OCI_DURATION_SESSION),
            OCI_SUCCESS)
      << errtext(s.err);
  std::string bytes = pattern(5000);
  ub4 amount = ub4(bytes.size());
  ASSERT_EQ(OCILobWrite(s.svc, s.err, g->bytes, &amount, 1, bytes.data(), amount, OCI_ONE_PIECE,
                        nullptr, nullptr, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS)
      << errtext(s.err);
  OCIStmt *ins = s.prepare("INSERT INTO blobbed_t VALUES (20, :g)");
  OCIBind *b = nullptr;
  std::string ng = s.text(":g");
  ASSERT_EQ(OCIBindByName(ins, &b, s.err, ot(ng), sb4(ng.size()), nullptr, 0, SQLT_NTY, nullptr,
                          nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindObject(b, s.err, tdo, reinterpret_cast<void **>(&g), nullptr,
                          reinterpret_cast<void **>(&gi), nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, ins, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  OCIHandleFree(ins, OCI_HTYPE_STMT);
  EXPECT_EQ(OCIObjectFree(s.env, s.err, g, OCI_OBJECTFREE_FORCE), OCI_SUCCESS);
  OCIStmt *back = s.prepare("SELECT t.v.bytes FROM blobbed_t t WHERE k = 20");
  std::string got(6000, '\0');
  ub2 got_len = 0;
  OCIDefine *bd = nullptr;
  ASSERT_EQ(OCIDefineByPos(back, &bd, s.err, 1, got.data(), sb4(got.size()), SQLT_LBI, nullptr,
                           &got_len, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(s.svc, back, s.err, 1, 0, nullptr, nullptr, 0), OCI_SUCCESS)
      << errtext(s.err);
  got.resize(got_len);
  EXPECT_TRUE(got == bytes) << got.size();
  OCIHandleFree(back, OCI_HTYPE_STMT);
}

// A type body's static method and constructor, called as Oracle calls
// them; a library as a catalogue entry and the external declarations over it; a
// unique key on an attribute of an object column.
TEST_F(OciObjects, TypeBodiesLibrariesAndAttributeKeys) {
  {
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE TYPE, CREATE LIBRARY, CREATE PROCEDURE TO OBJY");
  }
  Session s;
  ASSERT_EQ(s.logon("OBJY", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.exec("DROP TABLE keyed_t");
  s.exec("DROP TYPE pair_t");
  s.must(
      "CREATE TYPE pair_t AS OBJECT (a NUMBER, b NUMBER, STATIC FUNCTION getVersion RETURN "
      "NUMBER, CONSTRUCTOR FUNCTION pair_t (a NUMBER) RETURN SELF AS RESULT)");
  s.must(
      "CREATE TYPE BODY pair_t AS STATIC FUNCTION getVersion RETURN NUMBER IS BEGIN RETURN "
      "42; END; CONSTRUCTOR FUNCTION pair_t (a NUMBER) RETURN SELF AS RESULT IS BEGIN SELF.a := "
      "a; SELF.b := a * 2; RETURN; END; END;");
  EXPECT_EQ(s.scalar("SELECT OBJY.pair_t.getVersion() FROM dual"), "42");
  EXPECT_EQ(s.scalar("SELECT p.v.b FROM (SELECT pair_t(5) v FROM dual) p"), "10");
  EXPECT_EQ(s.scalar("SELECT p.v.b FROM (SELECT pair_t(1, 7) v FROM dual) p"), "7");
  // Replaced, the body's methods are those of the new text; dropped with
  // the type.
  s.must(
      "CREATE OR REPLACE TYPE BODY pair_t AS STATIC FUNCTION getVersion RETURN NUMBER IS "
      "BEGIN RETURN 43; END; END;");
  EXPECT_EQ(s.scalar("SELECT OBJY.pair_t.getVersion() FROM dual"), "43");
  EXPECT_NE(s.exec("SELECT pair_t(5) FROM dual"), OCI_SUCCESS);

  s.must("CREATE TABLE keyed_t (k NUMBER)");
  s.must("ALTER TABLE keyed_t ADD (v pair_t DEFAULT NULL, CONSTRAINT keyed_uk UNIQUE (v.a))");
  s.must("INSERT INTO keyed_t VALUES (1, pair_t(1, 2))");
  EXPECT_NE(s.exec("INSERT INTO keyed_t VALUES (2, pair_t(1, 3))"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 1);
  s.must("INSERT INTO keyed_t VALUES (3, NULL)");
  s.must("INSERT INTO keyed_t VALUES (4, NULL)");
  s.must("DROP TABLE keyed_t");
  s.must("DROP TYPE pair_t");
  EXPECT_NE(s.exec("SELECT OBJY.pair_t.getVersion() FROM dual"), OCI_SUCCESS);

  s.exec("DROP LIBRARY objy_lib");
  s.must("CREATE LIBRARY objy_lib AS '/opt/lib/libx.so'");
  EXPECT_EQ(s.scalar("SELECT file_spec FROM user_libraries WHERE library_name = 'OBJY_LIB'"),
            "/opt/lib/libx.so");
  EXPECT_NE(s.exec("CREATE LIBRARY objy_lib AS '/opt/lib/liby.so'"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 955);
  s.must("CREATE OR REPLACE LIBRARY objy_lib AS '/opt/lib/liby.so'");
  EXPECT_EQ(s.scalar("SELECT file_spec FROM user_libraries"), "/opt/lib/liby.so");
  EXPECT_EQ(s.scalar("SELECT object_type || ':' || status FROM user_objects WHERE object_name = "
                     "'OBJY_LIB'"),
            "LIBRARY:VALID");
  EXPECT_EQ(s.scalar("SELECT owner FROM all_libraries WHERE library_name = 'OBJY_LIB'"), "OBJY");
  // An external declaration over the library: a STRICT C function of the library's
  // file and symbol, in the package's naming; its file is loaded at the
  // first call (a file that is not there fails that call, not the
  // package).
  s.must(
      "CREATE OR REPLACE PACKAGE objy_pkg AS FUNCTION twice (n NUMBER, b BLOB) RETURN NUMBER; "
      "END objy_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY objy_pkg AS FUNCTION c_twice (n NUMBER, b BLOB) RETURN "
      "NUMBER AS LANGUAGE C LIBRARY objy_lib NAME \"twice_c\" WITH CONTEXT PARAMETERS (CONTEXT, "
      "n OCINUMBER, b OCILOBLOCATOR); FUNCTION twice (n NUMBER, b BLOB) RETURN NUMBER IS BEGIN "
      "RETURN c_twice(n, b); END twice; END objy_pkg;");
  EXPECT_NE(s.exec("SELECT OBJY.objy_pkg.twice(2, HEXTORAW('01')) FROM dual"), OCI_SUCCESS)
      << "/opt/lib/liby.so is not there";
  EXPECT_EQ(errcode(s.err), 6520) << errtext(s.err);
  // So does a file in a directory the server may not enter (a private
  // home's): the body is made, its call fails as a missing file's.
  {
    char dir[] = "/tmp/objy_libXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    s.must("CREATE OR REPLACE LIBRARY objy_lib AS '" + std::string(dir) + "/libx.so'");
    s.must(
        "CREATE OR REPLACE PACKAGE BODY objy_pkg AS FUNCTION c_twice (n NUMBER) RETURN NUMBER "
        "AS LANGUAGE C LIBRARY objy_lib NAME \"twice_c\"; FUNCTION twice (n NUMBER, b BLOB) "
        "RETURN NUMBER IS BEGIN RETURN c_twice(n); END twice; END objy_pkg;");
    EXPECT_NE(s.exec("SELECT OBJY.objy_pkg.twice(2, HEXTORAW('01')) FROM dual"), OCI_SUCCESS);
    EXPECT_EQ(errcode(s.err), 6520) << errtext(s.err);
    rmdir(dir);
  }
  // Replaced, the body keeps one external declaration of the new signature.
  s.must(
      "CREATE OR REPLACE PACKAGE BODY objy_pkg AS FUNCTION c_twice (n NUMBER) RETURN NUMBER AS "
      "LANGUAGE C LIBRARY objy_lib NAME \"twice_c\"; FUNCTION twice (n NUMBER, b BLOB) RETURN "
      "NUMBER IS BEGIN RETURN c_twice(n); END twice; END objy_pkg;");
  // A library of another user is not the caller's to use; one that does
  // not exist is refused when the external declaration is made.
  EXPECT_NE(s.exec("CREATE OR REPLACE FUNCTION objy_f (n NUMBER) RETURN NUMBER AS LANGUAGE C "
                   "LIBRARY no_such_lib NAME \"f\";"),
            OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 6520);
  EXPECT_NE(s.exec("CREATE OR REPLACE FUNCTION objy_f (n NUMBER) RETURN NUMBER AS LANGUAGE C "
                   "LIBRARY objy_lib NAME \"f; DROP TABLE x\";"),
            OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 6521);
  s.must("DROP PACKAGE objy_pkg");
  s.must("DROP LIBRARY objy_lib");
  EXPECT_EQ(s.count("SELECT library_name FROM user_libraries"), 0);
  EXPECT_EQ(s.count("SELECT object_id FROM all_objects WHERE object_name = 'OBJY_LIB'"), 0);
  EXPECT_NE(s.exec("DROP LIBRARY objy_lib"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 4043);
}

// Subtypes (CREATE TYPE ... UNDER): a chain of two under an object type;
// each keeps the root's attributes, is listed with its supertype, has its
// constructor and its body's methods, goes where its supertype goes (a
// routine's argument, a column of the supertype) and is found by name like
// any object type. A supertype with subtypes is not dropped.
TEST_F(OciObjects, SubtypesUnderAnObjectType) {
  {
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE TYPE, CREATE PROCEDURE TO OBJY");
  }
  Session s;
  ASSERT_EQ(s.logon("OBJY", "pw"), OCI_SUCCESS) << errtext(s.err);
  for (const char *drop : {"DROP TABLE shapes_t", "DROP FUNCTION area_of", "DROP TYPE dot_t",
                           "DROP TYPE point_t", "DROP TYPE shape_t"})
    s.exec(drop);
  s.must("CREATE TYPE shape_t AS OBJECT (kind NUMBER, area NUMBER) NOT FINAL");
  s.must(
      "CREATE OR REPLACE TYPE point_t UNDER shape_t (\n  -- C_Type_Release 1001\n  STATIC "
      "FUNCTION tag RETURN NUMBER\n) NOT FINAL");
  s.must(
      "CREATE OR REPLACE TYPE BODY point_t AS STATIC FUNCTION tag RETURN NUMBER IS BEGIN "
      "RETURN 7; END; END;");
  s.must("CREATE TYPE dot_t UNDER OBJY.point_t");
  s.must("ALTER TYPE point_t COMPILE BODY");

  struct Listed {
    const char *type, *supertype, *inherited;
  } listed[] = {{"SHAPE_T", "", "NO"}, {"POINT_T", "SHAPE_T", "YES"}, {"DOT_T", "POINT_T", "YES"}};
  for (const Listed &l : listed) {
    std::string where = std::string(" WHERE type_name = '") + l.type + "'";
    EXPECT_EQ(s.scalar("SELECT typecode || ':' || attributes || ':' || supertype_name FROM "
                       "user_types" +
                       where),
              std::string("OBJECT:2:") + l.supertype)
        << l.type;
    EXPECT_EQ(s.scalar("SELECT attr_name || '/' || inherited FROM user_type_attrs" + where +
                       " AND attr_no = 2"),
              std::string("AREA/") + l.inherited)
        << l.type;
    EXPECT_EQ(s.count("SELECT count(*) FROM user_type_attrs" + where), 2) << l.type;
    EXPECT_NE(type("OBJY", l.type), nullptr) << l.type;
  }
  // The source, with its release line, as the dictionary keeps it.
  EXPECT_EQ(s.scalar("SELECT count(*) FROM user_type_versions WHERE type_name = 'POINT_T' AND "
                     "text LIKE '%C_Type_Release 1001%'"),
            "1");

  EXPECT_EQ(s.scalar("SELECT OBJY.point_t.tag() FROM dual"), "7");
  EXPECT_EQ(s.scalar("SELECT p.v.area FROM (SELECT dot_t(1, 9) v FROM dual) p"), "9");
  s.must("CREATE FUNCTION area_of (s shape_t) RETURN NUMBER IS BEGIN RETURN s.area; END;");
  EXPECT_EQ(s.scalar("SELECT area_of(point_t(1, 4)) + area_of(dot_t(2, 5)) FROM dual"), "9");
  s.must("CREATE TABLE shapes_t (id NUMBER, shape shape_t)");
  s.must("INSERT INTO shapes_t VALUES (1, dot_t(3, 6))");
  EXPECT_EQ(s.scalar("SELECT t.shape.area FROM shapes_t t WHERE id = 1"), "6");

  // Refusals: a supertype with subtypes, an unknown supertype, a subtype
  // adding attributes.
  EXPECT_NE(s.exec("DROP TYPE point_t"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 2303);
  EXPECT_NE(s.exec("CREATE TYPE lost_t UNDER no_such_t"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 22303);
  EXPECT_NE(s.exec("CREATE TYPE wide_t UNDER shape_t (extra NUMBER)"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 3001);

  s.must("DROP TABLE shapes_t");
  s.must("DROP FUNCTION area_of");
  s.must("DROP TYPE dot_t");
  s.must("DROP TYPE point_t");
  EXPECT_NE(s.exec("SELECT OBJY.point_t.tag() FROM dual"), OCI_SUCCESS);
  s.must("DROP TYPE shape_t");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_types WHERE type_name IN ('SHAPE_T', 'POINT_T', "
                    "'DOT_T')"),
            0);
}

// CREATE OR REPLACE TYPE of a type that a table or another type depends on
// is refused (ORA-02303), FORCE included when a table holds it; the type,
// its constructor and the table's rows stay as they were. ALTER TYPE ...
// CASCADE changes it in place. Without dependents the type is replaced.
TEST_F(OciObjects, ReplacingATypeWithDependentsIsRefused) {
  {
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE TYPE, CREATE PROCEDURE TO OBJY");
  }
  Session s;
  ASSERT_EQ(s.logon("OBJY", "pw"), OCI_SUCCESS) << errtext(s.err);
  for (const char *drop :
       {"DROP TABLE kept_t", "DROP TYPE leaf_t", "DROP TYPE held_t", "DROP TYPE base_t"})
    s.exec(drop);
  const char *held = "CREATE OR REPLACE TYPE held_t AS OBJECT (a NUMBER, b NUMBER)";
  const char *base = "CREATE OR REPLACE TYPE base_t AS OBJECT (a NUMBER) NOT FINAL";
  s.must(held);
  s.must(base);
  s.must(held);  // no dependents: replaced
  s.must("CREATE TABLE kept_t (id NUMBER, v held_t)");
  s.must("INSERT INTO kept_t VALUES (1, held_t(2, 3))");
  s.must("CREATE TYPE leaf_t UNDER base_t");
  // The dictionary lists what is built on each type.
  EXPECT_EQ(s.scalar("SELECT name || ':' || type FROM user_dependencies WHERE referenced_name = "
                     "'HELD_T' AND referenced_type = 'TYPE'"),
            "KEPT_T:TABLE");
  EXPECT_EQ(s.scalar("SELECT name || ':' || type FROM all_dependencies WHERE referenced_owner = "
                     "'OBJY' AND referenced_name = 'BASE_T'"),
            "LEAF_T:TYPE");
  struct Refused {
    const char *sql;
  } const refused[] = {
      {held},
      {"CREATE OR REPLACE TYPE held_t FORCE AS OBJECT (a NUMBER, b NUMBER, c NUMBER)"},
      {"CREATE OR REPLACE TYPE held_t AS OBJECT (a NUMBER)"},
      {base},
  };
  for (const Refused &r : refused) {
    EXPECT_NE(s.exec(r.sql), OCI_SUCCESS) << r.sql;
    EXPECT_EQ(errcode(s.err), 2303) << r.sql;
  }
  EXPECT_EQ(s.scalar("SELECT t.v.a + t.v.b FROM kept_t t WHERE id = 1"), "5");
  EXPECT_EQ(s.scalar("SELECT p.v.b FROM (SELECT held_t(4, 5) v FROM dual) p"), "5");
  EXPECT_EQ(s.scalar("SELECT p.v.a FROM (SELECT leaf_t(6) v FROM dual) p"), "6");
  // In place: the table follows.
  s.must("ALTER TYPE held_t ADD ATTRIBUTE (c NUMBER) CASCADE");
  EXPECT_EQ(s.scalar("SELECT count(*) FROM kept_t t WHERE t.v.c IS NULL"), "1");
  s.must("DROP TABLE kept_t");
  s.must("CREATE OR REPLACE TYPE held_t AS OBJECT (a NUMBER)");
  EXPECT_EQ(s.scalar("SELECT count(*) FROM user_type_attrs WHERE type_name = 'HELD_T'"), "1");
  s.must("DROP TYPE leaf_t");
  s.must("DROP TYPE held_t");
  s.must("DROP TYPE base_t");
}

// The aggregate interface over numbers: the spread (largest less smallest)
// of a group; a negative value is an error of Iterate.
const char *const kSpreadType =
    "CREATE OR REPLACE TYPE spread_t AS OBJECT (lo NUMBER, hi NUMBER,\n"
    "  STATIC FUNCTION ODCIAggregateInitialize(sctx IN OUT spread_t) RETURN NUMBER,\n"
    "  MEMBER FUNCTION ODCIAggregateIterate(self IN OUT spread_t, value IN NUMBER) RETURN "
    "NUMBER,\n"
    "  MEMBER FUNCTION ODCIAggregateTerminate(self IN spread_t, returnValue OUT NUMBER, flags "
    "IN NUMBER) RETURN NUMBER,\n"
    "  MEMBER FUNCTION ODCIAggregateMerge(self IN OUT spread_t, ctx2 IN spread_t) RETURN "
    "NUMBER)";
const char *const kSpreadBody =
    "CREATE OR REPLACE TYPE BODY spread_t IS\n"
    "  STATIC FUNCTION ODCIAggregateInitialize(sctx IN OUT spread_t) RETURN NUMBER IS\n"
    "  BEGIN sctx := spread_t(NULL, NULL); RETURN ODCIConst.Success; END;\n"
    "  MEMBER FUNCTION ODCIAggregateIterate(self IN OUT spread_t, value IN NUMBER) RETURN "
    "NUMBER IS\n"
    "  BEGIN\n"
    "    IF value < 0 THEN RETURN ODCIConst.Error; END IF;\n"
    "    IF self.lo IS NULL OR value < self.lo THEN self.lo := value; END IF;\n"
    "    IF self.hi IS NULL OR value > self.hi THEN self.hi := value; END IF;\n"
    "    RETURN ODCIConst.Success;\n"
    "  END;\n"
    "  MEMBER FUNCTION ODCIAggregateTerminate(self IN spread_t, returnValue OUT NUMBER, flags "
    "IN NUMBER) RETURN NUMBER IS\n"
    "  BEGIN returnValue := self.hi - self.lo; RETURN ODCIConst.Success; END;\n"
    "  MEMBER FUNCTION ODCIAggregateMerge(self IN OUT spread_t, ctx2 IN spread_t) RETURN "
    "NUMBER IS\n"
    "  BEGIN\n"
    "    IF ctx2.lo < self.lo THEN self.lo := ctx2.lo; END IF;\n"
    "    IF ctx2.hi > self.hi THEN self.hi := ctx2.hi; END IF;\n"
    "    RETURN ODCIConst.Success;\n"
    "  END;\n"
    "END;";

// owner.type in PL/SQL is the owner's object type; package.type is still
// the package's (a stored unit, an anonymous block).
TEST_F(OciObjects, TwoPartTypeNamesInPlsql) {
  {
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE TYPE, CREATE PROCEDURE, CREATE TABLE TO OBJY");
  }
  for (const char *drop : {"DROP TABLE pt_out", "DROP FUNCTION twice_pt", "DROP FUNCTION pair_sum",
                           "DROP PACKAGE pt_pk", "DROP TYPE pt_t"})
    s.exec(drop);
  s.must("CREATE OR REPLACE TYPE pt_t AS OBJECT (x NUMBER)");
  s.must("CREATE OR REPLACE PACKAGE pt_pk AS TYPE pair IS RECORD (a NUMBER, b NUMBER); END pt_pk;");
  s.must(
      "CREATE OR REPLACE FUNCTION twice_pt (p IN objy.pt_t) RETURN OBJY.pt_t IS v objy.pt_t; "
      "BEGIN v := pt_t(p.x * 2); RETURN v; END;");
  s.must(
      "CREATE OR REPLACE FUNCTION pair_sum (a NUMBER, b NUMBER) RETURN NUMBER IS r pt_pk.pair; "
      "BEGIN r.a := a; r.b := b; RETURN r.a + r.b; END;");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_errors WHERE name IN ('TWICE_PT', 'PAIR_SUM')"), 0);
  EXPECT_EQ(s.scalar("SELECT t.v.x FROM (SELECT twice_pt(pt_t(4)) v FROM dual) t"), "8");
  EXPECT_EQ(s.scalar("SELECT pair_sum(2, 5) FROM dual"), "7");

  s.must("CREATE TABLE pt_out (x NUMBER)");
  s.must(
      "DECLARE v objy.pt_t; BEGIN v := twice_pt(pt_t(21)); INSERT INTO pt_out VALUES (v.x); END;");
  EXPECT_EQ(s.scalar("SELECT x FROM pt_out"), "42");
  s.must("DROP TABLE pt_out");
  for (const char *drop :
       {"DROP FUNCTION twice_pt", "DROP FUNCTION pair_sum", "DROP PACKAGE pt_pk", "DROP TYPE pt_t"})
    s.must(drop);
}

// A user-defined aggregate: an object type implementing the aggregate
// interface (its static Initialize, its member Iterate, Terminate and
// Merge), and a function AGGREGATE USING it, run over groups of rows:
// NULL values are not iterated, an empty group is terminated from a fresh
// object, a method answering ODCIConst.Error fails the query. The function
// is replaced and dropped as any function; dropping the type first (as a
// schema's removal does) leaves the function to its own drop.
TEST_F(OciObjects, UserDefinedAggregateOverRows) {
  {
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE TYPE, CREATE PROCEDURE, CREATE TABLE TO OBJY");
  }
  for (const char *drop : {"DROP TABLE agg_rows", "DROP FUNCTION spread", "DROP TYPE spread_t"})
    s.exec(drop);
  const std::string aggregate =
      "CREATE OR REPLACE FUNCTION spread (input NUMBER) RETURN NUMBER AGGREGATE USING spread_t";
  s.must(kSpreadType);
  s.must(kSpreadBody);
  s.must(aggregate);
  s.must("CREATE TABLE agg_rows (g NUMBER, v NUMBER)");
  for (const char *row : {"1, 3", "1, 9", "1, NULL", "1, 5", "2, 4", "2, 14"})
    s.must(std::string("INSERT INTO agg_rows VALUES (") + row + ")");

  struct Case {
    const char *sql, *want;
  } cases[] = {
      {"SELECT spread(v) FROM agg_rows WHERE g = 1", "6"},
      {"SELECT spread(v) FROM agg_rows WHERE g = 2", "10"},
      {"SELECT sum(sp) FROM (SELECT g, spread(v) sp FROM agg_rows GROUP BY g)", "16"},
      {"SELECT nvl(to_char(spread(v)), 'none') FROM agg_rows WHERE g = 3", "none"},
      {"SELECT nvl(to_char(spread(v)), 'none') FROM agg_rows WHERE v IS NULL", "none"},
  };
  for (const Case &c : cases) EXPECT_EQ(s.scalar(c.sql), c.want) << c.sql;

  s.must("INSERT INTO agg_rows VALUES (2, -1)");
  EXPECT_NE(s.exec("SELECT spread(v) FROM agg_rows WHERE g = 2"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 29400);
  EXPECT_EQ(s.scalar("SELECT spread(v) FROM agg_rows WHERE g = 1"), "6");

  // Replaced, then dropped after its type.
  s.must(aggregate);
  EXPECT_EQ(s.scalar("SELECT spread(v) FROM agg_rows WHERE g = 1"), "6");
  s.must("DROP TYPE spread_t");
  EXPECT_NE(s.exec("SELECT spread(v) FROM agg_rows WHERE g = 1"), OCI_SUCCESS);
  s.must("DROP FUNCTION spread");
  EXPECT_NE(s.exec("DROP FUNCTION spread"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 4043);
  s.must("DROP TABLE agg_rows");
}

// The server's plan of a query and its answer ("<plan>=<answer>") with
// parallel plans made free, so that a table of some thousand rows is read
// by workers.
std::string parallel_plan_and_answer(const std::string &query) {
  return server_plan(query,
                     "SET LOCAL parallel_setup_cost = 0; SET LOCAL parallel_tuple_cost = 0; "
                     "SET LOCAL min_parallel_table_scan_size = 0; "
                     "SET LOCAL max_parallel_workers_per_gather = 2",
                     true);
}

// Merge: an aggregate whose type has ODCIAggregateMerge combines the
// states of two parts of a group through it. A PARALLEL_ENABLE aggregate
// is split among the server's workers (partial aggregates, merged at the
// end) and still answers for the whole group; one without PARALLEL_ENABLE
// is never split. The combine function called directly merges two
// groups' states, a state without rows leaving the other. An aggregate
// over a type without Merge has no combine function.
TEST_F(OciObjects, UserDefinedAggregateMergesPartsOfAGroup) {
  {
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE TYPE, CREATE PROCEDURE, CREATE TABLE TO OBJY");
  }
  for (const char *drop : {"DROP TABLE par_rows", "DROP FUNCTION pspread", "DROP FUNCTION spread",
                           "DROP FUNCTION nomerge", "DROP TYPE spread_t", "DROP TYPE nomerge_t"})
    s.exec(drop);
  s.must(kSpreadType);
  s.must(kSpreadBody);
  s.must(
      "CREATE OR REPLACE FUNCTION pspread (input NUMBER) RETURN NUMBER PARALLEL_ENABLE AGGREGATE "
      "USING spread_t");
  s.must("CREATE FUNCTION spread (input NUMBER) RETURN NUMBER AGGREGATE USING spread_t");
  s.must("CREATE TABLE par_rows (v NUMBER)");
  s.must("INSERT INTO par_rows SELECT LEVEL FROM dual CONNECT BY LEVEL <= 50000");
  s.must("COMMIT");
  qeltest::super_exec("ANALYZE \"OBJY\".\"PAR_ROWS\"");

  std::string split =
      parallel_plan_and_answer("SELECT \"OBJY\".\"PSPREAD\"(\"V\") FROM \"OBJY\".\"PAR_ROWS\"");
  EXPECT_NE(split.find("Partial Aggregate"), std::string::npos) << split;
  EXPECT_EQ(split.substr(split.rfind('=') + 1), "49999") << split;
  std::string whole =
      parallel_plan_and_answer("SELECT \"OBJY\".\"SPREAD\"(\"V\") FROM \"OBJY\".\"PAR_ROWS\"");
  EXPECT_EQ(whole.find("Partial Aggregate"), std::string::npos) << whole;
  EXPECT_EQ(whole.substr(whole.rfind('=') + 1), "49999") << whole;
  EXPECT_EQ(s.scalar("SELECT pspread(v) FROM par_rows WHERE v < 100"), "98");

  const struct {
    const char *a, *b, *want;
  } merges[] = {{"3", "10", "7"}, {"10", "3", "7"}, {"NULL", "10", "0"}, {"4", "NULL", "0"}};
  for (const auto &m : merges) {
    auto state = [](const char *v) {
      return std::string("\"OBJY\".\"SPREAD.oci_aggr_step\"(NULL, ") + v + "::numeric)";
    };
    EXPECT_EQ(
        qeltest::super_exec(
            std::string(
                "SELECT \"OBJY\".\"SPREAD.oci_aggr_final\"(\"OBJY\".\"SPREAD.oci_aggr_merge\"(") +
            state(m.a) + ", " + state(m.b) + "))"),
        m.want)
        << m.a << " / " << m.b;
  }

  s.must(
      "CREATE TYPE nomerge_t AS OBJECT (n NUMBER,\n"
      "  STATIC FUNCTION ODCIAggregateInitialize(sctx IN OUT nomerge_t) RETURN NUMBER,\n"
      "  MEMBER FUNCTION ODCIAggregateIterate(self IN OUT nomerge_t, value IN NUMBER) RETURN "
      "NUMBER,\n"
      "  MEMBER FUNCTION ODCIAggregateTerminate(self IN nomerge_t, returnValue OUT NUMBER, flags "
      "IN NUMBER) RETURN NUMBER)");
  s.must(
      "CREATE TYPE BODY nomerge_t IS\n"
      "  STATIC FUNCTION ODCIAggregateInitialize(sctx IN OUT nomerge_t) RETURN NUMBER IS\n"
      "  BEGIN sctx := nomerge_t(0); RETURN ODCIConst.Success; END;\n"
      "  MEMBER FUNCTION ODCIAggregateIterate(self IN OUT nomerge_t, value IN NUMBER) RETURN "
      "NUMBER IS\n"
      "  BEGIN self.n := self.n + 1; RETURN ODCIConst.Success; END;\n"
      "  MEMBER FUNCTION ODCIAggregateTerminate(self IN nomerge_t, returnValue OUT NUMBER, flags "
      "IN NUMBER) RETURN NUMBER IS\n"
      "  BEGIN returnValue := self.n; RETURN ODCIConst.Success; END;\n"
      "END;");
  s.must(
      "CREATE FUNCTION nomerge (input NUMBER) RETURN NUMBER PARALLEL_ENABLE AGGREGATE USING "
      "nomerge_t");
  const std::string combine =
      "SELECT a.aggcombinefn::text FROM pg_catalog.pg_aggregate a WHERE a.aggfnoid = "
      "'\"OBJY\".\"%s\"'::regproc";
  auto combine_of = [&](const std::string &name) {
    std::string q = combine;
    return qeltest::super_exec(q.replace(q.find("%s"), 2, name));
  };
  EXPECT_EQ(combine_of("NOMERGE"), "-");
  EXPECT_EQ(combine_of("PSPREAD"), "\"OBJY\".\"PSPREAD.oci_aggr_merge\"");
  EXPECT_EQ(s.scalar("SELECT nomerge(v) FROM par_rows WHERE v <= 10"), "10");

  for (const char *drop : {"DROP TABLE par_rows", "DROP FUNCTION pspread", "DROP FUNCTION spread",
                           "DROP FUNCTION nomerge", "DROP TYPE spread_t", "DROP TYPE nomerge_t"})
    s.must(drop);
}
