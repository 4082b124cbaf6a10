// Registered columns kept in step with their table against the real
// server: the rows of a newly registered table, their synchronisation after
// the table changed outside the system, and the list in table order.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "qel_status.h"
#include "registry_records.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// Runs the create, update, list, alter and view calls for registered columns and compares
// column_registry, and in places Oracle's own dictionary, with what each step should leave. The
// fixture creates ROADS and its registration but registers no columns, so a test first calls
// DB_registered_column_metadata_create, or DB_registered_column_metadata_view for a view. Tests
// then change the table by plain DDL, or edit a copy of a listed record and pass it to the alter
// call. The create, update and alter calls work from a registration record, while the list and
// view calls take a name.
const char *const kRegistryPackages[] = {"registry_util", nullptr};

class RegisteredColumns : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // A skip in the base SetUp returns from that function only, so without this test the setup
    // would go on without a usable connection.
    if (IsSkipped()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0);
    ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0);
    // The package list ends with nullptr because load_packages is given no count.
    load_packages(owner(), kRegistryPackages);
    // The order and types of these columns are built into the tests: they index listed records by
    // position and compare whole row strings.
    exec(conn(),
         u"CREATE TABLE roads (objectid INTEGER NOT NULL, name VARCHAR2(40), "
         u"len NUMBER(15,4), doc BLOB, k NUMBER(5))");
    reg_.registration_id = 3;
    put_text(reg_.owner, owner());
    put_text(reg_.table_name, u"ROADS");
    put_text(reg_.rowid_column, u"OBJECTID");
    put_text(reg_.description, u"roads of the town");
    reg_.object_flags = DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg_), 0) << utf8(conn()->xerr.message);
  }
  // "COLUMN:type:size:flags" of every row, by name.
  std::string rows() {
    // A NULL size shows as '-', as for the BLOB column DOC. Flag 4 is the nullable bit, so
    // OBJECTID, declared NOT NULL, shows 3 without it.
    return query_list(conn(),
                      u"SELECT column_name || ':' || qel_type || ':' || "
                      u"NVL(TO_CHAR(column_size), '-') || ':' || object_flags FROM "
                      u"column_registry WHERE table_name = 'ROADS' ORDER BY column_name");
  }
  SE_Registration reg_{};
};

TEST_F(RegisteredColumns, CreatedSynchronisedAndListed) {
  // The one definition passed overrides what the table says of K: a NUMBER(5) is registered as
  // INT64, type 11 with size 18. The other columns are read from the table, and the lower-case k
  // still finds K.
  SE_COLUMN_DEFW k{};
  put_text(k.name, u"k");
  k.qel_type = DB_COLTYPE_INT64;
  ASSERT_EQ(DB_registered_column_metadata_create(conn(), &reg_, &k, 1), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "DOC:6:-:20,K:11:18:4,LEN:4:15:4,NAME:5:40:4,OBJECTID:2:10:3");
  // The column was given no description of its own and takes the registration's.
  EXPECT_EQ(query(conn(), u"SELECT description FROM column_registry WHERE column_name = 'NAME'"),
            "roads of the town");

  exec(conn(), u"ALTER TABLE roads ADD (extra VARCHAR2(8))");
  exec(conn(), u"ALTER TABLE roads DROP (len)");
  exec(conn(), u"ALTER TABLE roads MODIFY (name VARCHAR2(80) NOT NULL)");
  // With no definitions passed, K keeps the 11:18 given at creation instead of falling back to its
  // NUMBER(5). LEN's row goes, EXTRA gets one, and NAME takes size 80 and loses the nullable bit,
  // 4 to 0.
  ASSERT_EQ(DB_registered_column_metadata_update(conn(), &reg_, nullptr), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "DOC:6:-:20,EXTRA:5:8:4,K:11:18:4,NAME:5:80:0,OBJECTID:2:10:3");

  exec(conn(), u"ALTER TABLE roads ADD (late INTEGER)");
  SE_RegisteredColumnRecord *list = nullptr;
  int16_t count = 0;
  // LATE was added after the last update call, yet the list holds it, so no separate
  // synchronisation is needed before listing. The caller owns the array and releases it with free.
  ASSERT_EQ(DB_registered_columns_get_list(conn(), u"roads", &list, &count), 0)
      << utf8(conn()->xerr.message);
  std::string names;
  for (int16_t i = 0; i < count; i++) names += (i ? "," : "") + utf8(list[i].column_name);
  free(list);
  EXPECT_EQ(names, "OBJECTID,NAME,DOC,K,EXTRA,LATE");
  EXPECT_EQ(DB_registered_columns_get_list(conn(), u"not_registered", &list, &count),
            SE_REGISTRATION_NOEXIST);
}

// Sizes only grow while the table holds rows; on an empty table a type
// change replaces the column.
TEST_F(RegisteredColumns, AlteredWithinTheRules) {
  ASSERT_EQ(DB_registered_column_metadata_create(conn(), &reg_, nullptr, 0), 0)
      << utf8(conn()->xerr.message);
  // LEN is left NULL on purpose of the type case below: the change is refused because the table
  // has a row, even though the column holds no value.
  exec(conn(), u"INSERT INTO roads (objectid, name, k) VALUES (1, 'a', 7)");
  SE_RegisteredColumnRecord *list = nullptr;
  int16_t count = 0;
  ASSERT_EQ(DB_registered_columns_get_list(conn(), u"roads", &list, &count), 0);
  // Stops the test before the fixed indexes below could read past the array or pick another
  // column.
  ASSERT_EQ(count, 5);  // OBJECTID, NAME, LEN, DOC, K
  SE_RegisteredColumnRecord objectid = list[0], name = list[1], len = list[2], k = list[4];
  free(list);
  struct Case {
    const char *what;
    SE_RegisteredColumnRecord rec;
    int status;
  } cases[] = {
      {"row-id column", objectid, SE_REGISTERED_COLUMN_CHANGE},
      {"number widened", k, 0},
      {"number narrowed", k, SE_REGISTERED_COLUMN_CHANGE},
      {"string grown without national strings", name, SE_REGISTERED_COLUMN_CHANGE},
      {"type changed with rows", len, SE_REGISTERED_COLUMN_CHANGE},
  };
  // K goes from 5 to 10 and is accepted, then 4 is refused. NAME at 60 is refused although it is
  // larger than the stored 40.
  cases[1].rec.column_size = 10;
  cases[2].rec.column_size = 4;
  cases[3].rec.column_size = 60;
  cases[4].rec.qel_type = DB_COLTYPE_INT32;
  cases[4].rec.column_size = 10;
  cases[4].rec.decimal_digits = 0;
  for (const Case &c : cases)
    EXPECT_EQ(DB_registered_column_metadata_alter(conn(), &reg_, &c.rec), c.status)
        << c.what << " " << utf8(conn()->xerr.message);
  // Still 10 after the narrowing attempt, so the refused request left the table's column alone.
  EXPECT_EQ(query(conn(),
                  u"SELECT data_precision FROM user_tab_columns WHERE table_name = "
                  u"'ROADS' AND column_name = 'K'"),
            "10");
  SE_RegisteredColumnRecord gone = k;
  put_text(gone.column_name, u"GONE");
  EXPECT_EQ(DB_registered_column_metadata_alter(conn(), &reg_, &gone), SE_ATTR_NOEXIST);

  exec(conn(), u"DELETE FROM roads");
  // The same LEN record that was refused above, so the emptied table is the only difference. The
  // row ends as INT32, 2:10:4.
  EXPECT_EQ(DB_registered_column_metadata_alter(conn(), &reg_, &cases[4].rec), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "DOC:6:-:20,K:2:10:4,LEN:2:10:4,NAME:5:40:4,OBJECTID:2:10:3");
}

// Of two registered tables whose names differ only in case, "Gsq" and GSQ,
// the registered columns of each are made from, listed for and altered on
// its own table as stored.
TEST_F(RegisteredColumns, EachTableAsStoredHasItsOwnColumns) {
  exec(conn(), u"CREATE TABLE \"Gsq\" (objectid INTEGER NOT NULL, mixed NUMBER(5))");
  exec(conn(), u"CREATE TABLE GSQ (objectid INTEGER NOT NULL, upper NUMBER(5))");
  SE_Registration regs[2] = {reg_, reg_};
  const char16_t *tables[] = {u"Gsq", u"GSQ"};
  for (int i = 0; i < 2; i++) {
    regs[i].registration_id = 11 + i;
    // The record holds the name as stored, without quotes; only names given to the list call are
    // written with them.
    put_text(regs[i].table_name, tables[i]);
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &regs[i]), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_registered_column_metadata_create(conn(), &regs[i], nullptr, 0), 0)
        << utf8(tables[i]) << " " << utf8(conn()->xerr.message);
  }
  // The name field is what a caller would write: quoted it keeps its case, while unquoted gsq is
  // read as GSQ. The rows field is sorted by column name and listed follows the table, hence
  // MIXED,OBJECTID against OBJECTID,MIXED.
  const struct {
    const char16_t *table, *name;
    const char *rows, *listed;
  } cases[] = {{u"Gsq", u"\"Gsq\"", "MIXED,OBJECTID", "OBJECTID,MIXED"},
               {u"GSQ", u"gsq", "OBJECTID,UPPER", "OBJECTID,UPPER"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.table));
    EXPECT_EQ(query_list(conn(), u"SELECT column_name FROM column_registry WHERE table_name = '" +
                                     std::u16string(c.table) + u"' ORDER BY column_name"),
              c.rows);
    SE_RegisteredColumnRecord *list = nullptr;
    int16_t count = 0;
    ASSERT_EQ(DB_registered_columns_get_list(conn(), c.name, &list, &count), 0)
        << utf8(conn()->xerr.message);
    std::string names;
    for (int16_t i = 0; i < count; i++) names += (i ? "," : "") + utf8(list[i].column_name);
    free(list);
    EXPECT_EQ(names, c.listed);
  }
  // MIXED of "Gsq" widened: the registry row and the table's column.
  SE_RegisteredColumnRecord *list = nullptr;
  int16_t count = 0;
  ASSERT_EQ(DB_registered_columns_get_list(conn(), u"\"Gsq\"", &list, &count), 0);
  ASSERT_EQ(count, 2);
  // The list is in table order, so index 1 is the column after OBJECTID.
  SE_RegisteredColumnRecord mixed = list[1];
  free(list);
  mixed.column_size = 10;
  EXPECT_EQ(DB_registered_column_metadata_alter(conn(), &regs[0], &mixed), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT data_precision FROM user_tab_columns WHERE table_name = 'Gsq' "
                  u"AND column_name = 'MIXED'"),
            "10");
}

// A versioned table whose adds table holds rows keeps a column NULL-able:
// NOT NULL is refused, unless the change only adds free bits, which the
// registry alone records; with no adds rows the column is made NOT NULL.
TEST_F(RegisteredColumns, NotNullWaitsForAnEmptyAddsTable) {
  ASSERT_EQ(DB_registered_column_metadata_create(conn(), &reg_, nullptr, 0), 0)
      << utf8(conn()->xerr.message);
  // The adds table is named after registration id 3. ROADS itself has no rows, so the row here is
  // what holds back NOT NULL.
  exec(conn(),
       u"CREATE TABLE a3 (objectid INTEGER, name VARCHAR2(40), k NUMBER(5), qel_state_id "
       u"INTEGER)");
  exec(conn(), u"INSERT INTO a3 VALUES (1, NULL, NULL, 1)");
  SE_Registration versioned = reg_;
  // The flag is set on this copy only; the stored registration is unchanged, and the alter call
  // goes by the record it is given.
  versioned.object_flags |= DB_REG_MULTIVERSION;
  SE_RegisteredColumnRecord *list = nullptr;
  int16_t count = 0;
  ASSERT_EQ(DB_registered_columns_get_list(conn(), u"roads", &list, &count), 0);
  SE_RegisteredColumnRecord name = list[1], k = list[4];
  free(list);
  ASSERT_EQ(utf8(name.column_name), "NAME");
  auto nullable = [this](const char16_t *column = u"NAME") {
    return query(conn(),
                 u"SELECT nullable FROM user_tab_columns WHERE table_name = 'ROADS' AND "
                 u"column_name = '" +
                     std::u16string(column) + u"'");
  };
  SE_RegisteredColumnRecord not_null = name;
  not_null.object_flags &= ~DB_REGCOL_NULLABLE;
  EXPECT_EQ(DB_registered_column_metadata_alter(conn(), &versioned, &not_null),
            SE_REGISTERED_COLUMN_CHANGE);
  EXPECT_EQ(nullable(), "Y");
  SE_RegisteredColumnRecord flagged = not_null;
  // The nullable bit is still cleared in this record, so the registry ends with 4 removed and
  // 0x100 added, which is 256, while the table's column stays nullable.
  flagged.object_flags |= 0x100;
  EXPECT_EQ(DB_registered_column_metadata_alter(conn(), &versioned, &flagged), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(nullable(), "Y");
  EXPECT_EQ(query(conn(), u"SELECT object_flags FROM column_registry WHERE column_name = 'NAME'"),
            "256");
  exec(conn(), u"DELETE FROM a3");
  // K is used here because NAME's registry row has already lost its nullable bit, while K has it
  // in both places.
  k.object_flags &= ~DB_REGCOL_NULLABLE;
  EXPECT_EQ(DB_registered_column_metadata_alter(conn(), &versioned, &k), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(nullable(u"K"), "N");
}

// The columns of a view on an SDO_GEOMETRY layer are registered from the
// view itself when the caller gives none.
TEST_F(RegisteredColumns, ViewOfANativeLayer) {
  ASSERT_EQ(db_layers_cache_create(conn(), 5), 0);
  // The layer row below refers to srid 9, so its spatial reference goes in first.
  exec(conn(),
       u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
       u"falsem, munits, object_flags, srtext) VALUES (9, 0, 0, 1000, 0, 1, 0, 1, 1, "
       u"'UNKNOWN')");
  exec(conn(), u"CREATE TABLE geo (objectid INTEGER, shape MDSYS.SDO_GEOMETRY)");
  exec(conn(), u"CREATE VIEW geo_v AS SELECT objectid AS gid, shape FROM geo");
  exec(conn(),
       u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
       u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, "
       u"base_layer_id) VALUES (10, 'view', '" +
           owner() +
           u"', 'GEO_V', 'SHAPE', 134217728, 0, 100, 0, 0, 0, 0, 1000, 1000, "
           u"5, 9, 0)");
  SE_Registration view = reg_;
  view.registration_id = 10;
  put_text(view.table_name, u"GEO_V");
  // The copied record names OBJECTID as row-id column, which the view does not have: it exposes
  // that column as gid. The flags are replaced for the same reason.
  put_text(view.rowid_column, u"");
  view.object_flags = DB_REG_HAS_LAYER;
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &view), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_registered_column_metadata_view(conn(), u"geo_v", nullptr, 0), 0)
      << utf8(conn()->xerr.message);
  // The view's columns are registered in lower case, unlike those of ROADS. The shape column
  // carries the nullable bit, 131072 + 4, and the object id 10, while gid has no object id.
  EXPECT_EQ(query_list(conn(),
                       u"SELECT column_name || ':' || object_flags || ':' || "
                       u"NVL(TO_CHAR(object_id), '-') FROM column_registry WHERE "
                       u"table_name = 'GEO_V' ORDER BY column_name"),
            "gid:4:-,shape:131076:10");
}

}  // namespace
}  // namespace repotest
