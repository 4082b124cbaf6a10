// Set-up of the layer-table tests (layer_tables_fixture.h).
#include "layer_tables_fixture.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "db_instance.h"
#include "qel_string.h"

namespace repotest {

// Widens digit by digit, which works because std::to_string yields only ASCII digits and a minus
// sign: -5 becomes u"-5".
std::u16string S16(int v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The names are copied without a terminator; the record starts zeroed, so each must be shorter
// than its array to stay terminated.
LayerRecord::LayerRecord(int32_t id, const std::u16string &owner, const std::u16string &table,
                         const std::u16string &column, int32_t eflags) {
  r.layer_id = id;
  std::copy(owner.begin(), owner.end(), r.owner);
  std::copy(table.begin(), table.end(), r.table_name);
  std::copy(column.begin(), column.end(), r.spatial_column);
  r.eflags = eflags;
  r.gsize1 = 100;
  r.minx = 0, r.miny = 0, r.maxx = 1000, r.maxy = 500;
  r.minz = r.minm = DB_LAYER_EMPTY_LOW;
  r.maxz = r.maxm = DB_LAYER_EMPTY_HIGH;
  r.minimum_id = 1;
  EXPECT_EQ(KvrCoordRefCreate(&r.coordref), 0);
  EXPECT_EQ(KvrCoordRefCreate(&r.secondary_coordref), 0);
  // Zeroed buffers, so the secondary reference's text stays empty until a test fills it.
  r.coordref->description = static_cast<char *>(calloc(1, 1024));
  r.secondary_coordref->description = static_cast<char *>(calloc(1, 1024));
  strcpy(r.coordref->description, "PROJCS[\"TEST_GRID\"]");
  r.coordref->falsex = -1000;
  r.coordref->falsey = -2000;
  r.coordref->xyunits = 1000;
  r.coordref->xycluster_tol = 0.001;
}

LayerRecord::~LayerRecord() {
  KvrCoordRefFree(r.coordref);
  KvrCoordRefFree(r.secondary_coordref);
}

void LayerTablesTest::SetUp() {
  RepositoryTest::SetUp();
  // A skip or fatal failure in the base set-up returns only from that function, so it is checked
  // here before the connection is used.
  if (IsSkipped() || HasFatalFailure()) return;
  // The reader user is made once per process and shared by every test on this fixture.
  static std::once_flag reader;
  std::call_once(reader, [] { instancetest::create_user(kReader); });
  static const char *const kPackages[] = {"layers_util", nullptr};
  load_packages(conn(), kPackages);
  ASSERT_EQ(DB_instance_geocol_table_create(conn(), nullptr), 0);
  ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0);
  // The cache the host's instance set-up makes.
  if (!conn()->layer_cache) {
    ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
  }
}

int LayerTablesTest::insert(LayerRecord &layer) {
  int rc = DB_sp_layers_def_insert(conn(), &layer.r);
  // Only a successful write is committed; after a failure the transaction is left as it stands and
  // the status returned.
  if (rc == 0) db_transaction_commit(conn());
  return rc;
}

int LayerTablesTest::make_table(const SE_WCHAR *table) {
  SE_COLUMN_DEFW id{};
  SES_wstrcpy(id.name, u"ID");
  id.qel_type = DB_COLTYPE_INT32;
  id.nullable = 1;
  return DB_table_create(conn(), table, 1, &id, u"", 0);
}

void LayerTablesTest::register_table(int32_t id, const std::u16string &table,
                                     int32_t object_flags) {
  // The names are pasted in as quoted literals, so they must hold no single quote.
  exec(conn(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
       u"registration_date, minimum_id) VALUES (" +
           S16(id) + u", '" + table + u"', '" + owner() + u"', " + S16(object_flags) + u", 0, 1)");
}

int LayerTablesTest::count(const std::u16string &sql) {
  // The query becomes a subselect, so it must be a complete SELECT without a semicolon. Its rows
  // are counted, not its values: passing a SELECT count(*) gives 1.
  return std::atoi(query(conn(), u"SELECT count(*) FROM (" + sql + u")").c_str());
}

}  // namespace repotest
