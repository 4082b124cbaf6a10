// The ST_GEOMETRY tests' set-up: made once per binary in the master
// schema, then a fresh QEL instance per test.
#include "st_fixture.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "db_access.h"
#include "db_instance.h"
#include "db_setup.h"
#include "kvr_coordref.h"
#include "qel_test_db.h"
#include "setup_internal.h"
#include "translate.h"

namespace sttest {

namespace {

std::u16string S_widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

#ifdef QEL_ST_MODULE_FILE
// A QELHOME the server can read the module from wherever the build tree is
// (a checkout in a folder closed to others): a fresh folder under /tmp that
// only we may write, the folders of the module's path open to traverse,
// the module readable by all, and lib the source's; removed at exit.
class PrivateHome {
 public:
  PrivateHome() {
    char dir[] = "/tmp/qelsthome_XXXXXX";
    if (!mkdtemp(dir)) {
      why_ = "mkdtemp failed";
      return;
    }
    home_ = dir;
    try {
      make();
    } catch (const std::exception &e) {
      why_ = e.what();
      remove();
    }
  }
  ~PrivateHome() { remove(); }
  const std::string &path() const { return home_; }
  const std::string &why() const { return why_; }

 private:
  void make() {
    namespace fs = std::filesystem;
    const auto traverse = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
    const auto readable = traverse | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(home_, traverse);
    fs::path module_dir = home_;
    for (const char *part : {"DatabaseSupport", "Oracle", "SunOS64"}) {
      module_dir /= part;
      fs::create_directory(module_dir);
      fs::permissions(module_dir, traverse);
    }
    fs::path module = module_dir / "libst_kvrlib.so";
    fs::copy_file(QEL_ST_MODULE_FILE, module);
    fs::permissions(module, readable);
    fs::create_directory_symlink(std::string(QEL_HOME_DIR) + "/lib", home_ + "/lib");
  }
  void remove() {
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    home_.clear();
  }
  std::string home_, why_;
};
#endif

// The QELHOME the family installs from; "" with why when it could not be
// made.
std::string S_install_home(std::string *why) {
#ifdef QEL_ST_MODULE_FILE
  static PrivateHome home;
  *why = home.why();
  return home.path();
#else
  (void)why;
  return QEL_HOME_DIR;
#endif
}

}  // namespace

void install_st_geometry() {
  static bool done = false;
  if (done) return;
  done = true;
  repotest::make_master_schema();
  instancetest::sys_exec(
      u"GRANT CREATE TRIGGER, CREATE SEQUENCE, CREATE VIEW, CREATE TYPE, CREATE LIBRARY, "
      u"CREATE PUBLIC SYNONYM, "
      u"DROP PUBLIC SYNONYM TO QEL");
  // The repository packages the ST blocks call, then the ST_Geometry
  // schema as the installer makes it from the source's packages (and the
  // server module when built).
  static const char *const kPackages[] = {"layers_util", "sref_util", nullptr};
  repotest::load_packages(u"QEL", kPackages);
  std::string why;
  std::string home = S_install_home(&why);
  ASSERT_FALSE(home.empty()) << "QELHOME under /tmp: " << why;
  setenv("QELHOME", home.c_str(), 1);
  repotest::BareSchema qel(u"QEL");
  ASSERT_EQ(db_stgeom_install(qel.get()), 0)
      << repotest::utf8(qel.get()->xerr.message) << " / " << repotest::utf8(qel.get()->xerr.detail);
  EXPECT_EQ(repotest::query_list(qel.get(), u"SELECT name || ':' || text FROM user_errors"), "");
  EXPECT_EQ(qel.get()->st_geometry_release, 1012);
}

Bytes Feature::bytes() const {
  return Bytes(compressed, compressed + SES_get_compressed_buffer_size(compressed));
}

void StTest::SetUp() {
  std::string why;
  if (!repotest::prepare(&why)) GTEST_SKIP() << why;
  install_st_geometry();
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

int run_object_select(DB_StreamRecord *s, const char16_t *select) {
  s->main_sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&s->main_sda, select);
  if (rc == 0) rc = db_stgeom_alloc_define_buffers(s);
  if (rc == 0) rc = db_stgeom_define_udt_column(s, &s->main_sda, 1);
  if (rc == 0) rc = db_sda_execute_stmt(&s->main_sda, 0, DB_EXEC_PLAIN);
  return rc;
}

bool plan_reads_index(const std::u16string &query, const std::string &index, std::string *plan) {
  std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(repotest::utf8(query));
  EXPECT_EQ(t->ora_error, 0) << t->ora_message;
  *plan = qeltest::server_plan(t->sql,
                               "SET LOCAL enable_seqscan = off; SET LOCAL search_path = "
                               "\"QEL\", public");
  auto upper = [](std::string v) {
    for (char &c : v) c = char(std::toupper(static_cast<unsigned char>(c)));
    return v;
  };
  if (upper(*plan).find(upper(index)) != std::string::npos) return true;
  // An index built over rows the same transaction rewrote in place waits,
  // on this server, until no snapshot older than its build is left in the
  // cluster (pg_index.indcheckxmin); the other test programs sharing the
  // cluster hold such snapshots for a while. Such an index is judged by its
  // definition: the envelope key the window operator's translation reads.
  std::string waiting = qeltest::super_exec(
      "SELECT coalesce(bool_or(x.indcheckxmin AND pg_get_indexdef(x.indexrelid) LIKE "
      "'%USING gist (oci_sys.st_index_key(%'), false) FROM pg_catalog.pg_index x JOIN "
      "pg_catalog.pg_class c ON c.oid = x.indexrelid WHERE upper(c.relname) = upper('" +
      index + "')");
  if (waiting == "t" || waiting == "true") {
    *plan += "(index waiting for older snapshots; its definition holds the envelope key)\n";
    return true;
  }
  return false;
}

}  // namespace sttest
