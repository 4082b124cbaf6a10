// The ST_GEOMETRY tests' set-up: made once per binary in the master
// schema, then a fresh QEL instance per test.
#include "st_fixture.h"

#include <cstdlib>

#include "db_access.h"
#include "db_instance.h"
#include "db_setup.h"
#include "kvr_coordref.h"

namespace sttest {

namespace {

std::u16string S_widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

void S_install_once() {
  static bool done = false;
  if (done) return;
  done = true;
  repotest::make_master_schema();
  instancetest::sys_exec(
      u"GRANT CREATE TRIGGER, CREATE SEQUENCE, CREATE VIEW, CREATE TYPE, CREATE LIBRARY, "
      u"CREATE PUBLIC SYNONYM, "
      u"DROP PUBLIC SYNONYM TO QEL");
  // The repository packages the ST blocks call, then the ST_Geometry
  // schema as the installer makes it from the QELHOME tree of the source.
  static const char *const kPackages[] = {"layers_util", "sref_util", nullptr};
  repotest::load_packages(u"QEL", kPackages);
  setenv("QELHOME", QEL_HOME_DIR, 1);
  repotest::BareSchema qel(u"QEL");
  ASSERT_EQ(db_stgeom_install(qel.get()), 0)
      << repotest::utf8(qel.get()->xerr.message) << " / " << repotest::utf8(qel.get()->xerr.detail);
  EXPECT_EQ(repotest::query_list(qel.get(), u"SELECT name || ':' || text FROM user_errors"), "");
  EXPECT_EQ(qel.get()->st_geometry_release, 1012);
}

}  // namespace

Bytes Feature::bytes() const {
  return Bytes(compressed, compressed + SES_get_compressed_buffer_size(compressed));
}

void StTest::SetUp() {
  std::string why;
  if (!repotest::prepare(&why)) GTEST_SKIP() << why;
  S_install_once();
  if (HasFatalFailure()) return;
  inst_ =
      std::make_unique<instancetest::Instance>(u"QEL", u"QEL", instancetest::password_of(u"QEL"));
  ASSERT_EQ(inst_->status(), 0) << repotest::utf8(conn()->xerr.message);
}

void StTest::TearDown() {
  for (DB_StreamRecord *s : st_streams_) {
    db_buffer_deactivate(s);
    DB_stream_free(s);
    free(s);
  }
  st_streams_.clear();
  for (KvrCoordRefRecord *c : refs_) KvrCoordRefFree(c);
  refs_.clear();
}

DB_StreamRecord *StTest::st_stream() {
  DB_StreamSettings settings{};
  settings.array_size = 10;
  settings.attribute_buffer_size = 65536;
  settings.points_buffer_size = 1 << 20;
  DB_StreamRecord *s = nullptr;
  EXPECT_EQ(DB_stream_init(&s, conn(), nullptr, &settings), 0);
  if (s) st_streams_.push_back(s);
  return s;
}

int32_t StTest::repository_srid(double falsex, double xyunits, const char *srtext) {
  int32_t srid =
      dbtest::query_int(conn(), u"SELECT NVL(MAX(srid), 100) + 1 FROM spatial_references");
  std::string sql =
      "INSERT INTO spatial_references (srid, description, falsex, falsey, xyunits, "
      "falsez, zunits, falsem, munits, object_flags, srtext) VALUES (" +
      std::to_string(srid) + ", 'test', " + std::to_string(falsex) + ", -1000, " +
      std::to_string(xyunits) + ", -100, 1000, -100, 1000, 1, '" + srtext + "')";
  repotest::exec(conn(), S_widen(sql));
  return srid;
}

KvrCoordRefRecord *StTest::coordref(int32_t srid, const char *text) {
  KvrCoordRefRecord *c = nullptr;
  EXPECT_EQ(KvrCoordRefCreate(&c), 0);
  KvrCoordRefSetXY(c, -1000, -1000, 1000);
  KvrCoordRefSetZ(c, -100, 1000);
  KvrCoordRefSetM(c, -100, 1000);
  c->srid = srid;
  if (text) {
    c->description = static_cast<char *>(calloc(1, 1024));
    snprintf(c->description, 1024, "%s", text);
  }
  refs_.push_back(c);
  return c;
}

void make_line(Feature *f, KvrCoordRefRecord *cref, int32_t points, bool z, bool m) {
  ASSERT_EQ(KvrsShapeInit(f, cref), 0);
  std::vector<KvrShapePoint> pts;
  std::vector<double> zs, ms;
  for (int32_t i = 0; i < points; i++) {
    pts.push_back({double(i % 997) + i * 0.001, double(i / 997) + 0.5});
    zs.push_back(i * 0.5);
    ms.push_back(i * 0.25);
  }
  int rc = points == 1 ? KvrShapeGeneratePoint(f, 1, pts.data(), z ? zs.data() : nullptr,
                                               m ? ms.data() : nullptr)
                       : KvrShapeGenerateLine(f, points, 1, nullptr, pts.data(),
                                              z ? zs.data() : nullptr, m ? ms.data() : nullptr);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(SES_feature_compress(f, 0), 0);
}

}  // namespace sttest
