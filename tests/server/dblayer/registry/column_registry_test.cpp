// COLUMN_REGISTRY rows against the real server: the registry_util writers
// store NULL where the host type carries no value, a failing record leaves
// the call uncommitted, rows are read back per table, and shape columns
// take their layer's id and storage bit.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "registry_internal.h"
#include "registry_records.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

const char *const kRegistryPackages[] = {"registry_util", nullptr};

class ColumnRegistry : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0)
        << utf8(conn()->xerr.message);
    load_packages(owner(), kRegistryPackages);
  }
  SE_RegisteredColumnRecord rec(const char16_t *column, int32_t type, int32_t size, int32_t digits,
                                int32_t flags, int32_t object_id) {
    SE_RegisteredColumnRecord r{};
    std::copy(owner().begin(), owner().end(), r.owner);
    std::u16string t(u"ROADS"), c(column);
    std::copy(t.begin(), t.end(), r.table_name);
    std::copy(c.begin(), c.end(), r.column_name);
    r.qel_type = type;
    r.column_size = size;
    r.decimal_digits = digits;
    r.object_flags = flags;
    r.object_id = object_id;
    return r;
  }
  // A connection lost at the prepare of call's statement (its text holds
  // fault_text) is -69, also in the extended error; any other refused
  // prepare is logged as the parse error parse_line.
  void expect_prepare_failures(const char *fault_text, const std::string &parse_line,
                               const std::function<int()> &call) {
    const struct {
      int ora, status;
      bool logged;
    } prepares[] = {{3114, SE_CONNECTION_GONE, false},
                    {1092, SE_CONNECTION_GONE, false},
                    {1031, SE_DB_IO_ERROR, true}};
    for (const auto &p : prepares) {
      dbtest::LogCapture log;
      conn()->xerr = DB_ExtendedErrorRecord{};
      QELOCIPrepareFault(fault_text, p.ora);
      EXPECT_EQ(call(), p.status) << p.ora;
      QELOCIPrepareFault(nullptr, 0);
      if (p.status == SE_CONNECTION_GONE) {
        EXPECT_EQ(conn()->xerr.status, SE_CONNECTION_GONE) << p.ora;
      }
      EXPECT_EQ(log.contains(parse_line), p.logged) << p.ora;
    }
  }
  // "COLUMN:type:size:digits:flags:id" of every row, NULL as "-".
  std::string rows() {
    return query_list(conn(),
                      u"SELECT column_name || ':' || qel_type || ':' || "
                      u"NVL(TO_CHAR(column_size), '-') || ':' || "
                      u"NVL(TO_CHAR(decimal_digits), '-') || ':' || object_flags || ':' "
                      u"|| NVL(TO_CHAR(object_id), '-') FROM column_registry WHERE "
                      u"table_name = 'ROADS' ORDER BY column_name");
  }
};

TEST_F(ColumnRegistry, WrittenReadUpdatedAndDeleted) {
  SE_RegisteredColumnRecord recs[] = {
      rec(u"NAME", DB_COLTYPE_STRING, 40, 3, DB_REGCOL_NULLABLE, 7),
      rec(u"LEN", DB_COLTYPE_FLOAT64, 15, 4, DB_REGCOL_NULLABLE, 7),
      rec(u"DOC", DB_COLTYPE_CLOB, 0, 0, DB_REGCOL_CLOB, 7),
      rec(u"SHAPE", DB_COLTYPE_SHAPE, 9, 9, DB_REGCOL_ST_GEOMETRY, 12),
  };
  ASSERT_EQ(DB_column_registry_def_insert(conn(), recs, 4), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), "DOC:13:-:-:32:-,LEN:4:15:4:4:-,NAME:5:40:-:4:-,SHAPE:8:-:-:32768:12");

  SE_RegisteredColumnRecord *read = nullptr;
  int16_t count = -1;
  ASSERT_EQ(S_fetch_registered_columns(conn(), u"roads", &read, &count), 0);
  ASSERT_EQ(count, 4);
  std::string names;
  for (int16_t i = 0; i < count; i++) {
    EXPECT_STREQ(read[i].marker, "CoL");
    EXPECT_EQ(utf8(read[i].table_name), "ROADS");
    names += utf8(read[i].column_name) +
             (read[i].qel_type == DB_COLTYPE_SHAPE ? ":" + std::to_string(read[i].object_id) : "") +
             " ";
  }
  EXPECT_NE(names.find("SHAPE:12"), std::string::npos) << names;
  free(read);

  recs[0].column_size = 80;
  EXPECT_EQ(DB_column_registry_def_update(conn(), &recs[0]), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_column_registry_def_delete(conn(), &recs[2]), 0);
  EXPECT_EQ(rows(), "LEN:4:15:4:4:-,NAME:5:80:-:4:-,SHAPE:8:-:-:32768:12");
  SE_RegisteredColumnRecord gone = rec(u"GONE", DB_COLTYPE_INT32, 0, 0, 0, 0);
  EXPECT_EQ(DB_column_registry_def_update(conn(), &gone), SE_ATTR_NOEXIST);
  EXPECT_NE(std::u16string(conn()->xerr.message).find(u"update_registered_column"),
            std::u16string::npos);

  ASSERT_EQ(S_fetch_registered_columns(conn(), u"other_t", &read, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(read, nullptr);
}

// The second record of a call fails: nothing of the call is committed.
TEST_F(ColumnRegistry, FailingRecordCommitsNothing) {
  SE_RegisteredColumnRecord recs[] = {
      rec(u"A", DB_COLTYPE_INT32, 10, 0, 0, 0),
      rec(u"B", DB_COLTYPE_UNSUPPORTED, 0, 0, 0, 0),
  };
  EXPECT_EQ(DB_column_registry_def_insert(conn(), recs, 2), SE_UNSUPPORTED_COLUMN_TYPE);
  db_transaction_rollback(conn());
  EXPECT_EQ(rows(), "");
  SE_RegisteredColumnRecord twice[] = {rec(u"A", DB_COLTYPE_INT32, 10, 0, 0, 0),
                                       rec(u"A", DB_COLTYPE_INT32, 10, 0, 0, 0)};
  EXPECT_EQ(DB_column_registry_def_insert(conn(), twice, 2), SE_DB_IO_ERROR);
  db_transaction_rollback(conn());
  EXPECT_EQ(rows(), "");
}

// A shape column without a layer keeps object id 0; a spatial-type column
// takes its storage bit from its Oracle type.
TEST_F(ColumnRegistry, ObjectIdsOfSpatialColumns) {
  exec(conn(), u"CREATE TABLE roads (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  ASSERT_EQ(db_layers_cache_create(conn(), 5), 0);
  SE_RegisteredColumnRecord shape = rec(u"SHAPE", DB_COLTYPE_SHAPE, 0, 0, 0, 5);
  EXPECT_EQ(db_registered_column_set_object_id(conn(), &shape), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(shape.object_id, 0);
  SE_RegisteredColumnRecord native = rec(u"SHAPE", 31, 0, 0, 0, 0);
  EXPECT_EQ(db_registered_column_set_object_id(conn(), &native), 0);
  EXPECT_EQ(native.object_flags, DB_REGCOL_SDO_GEOMETRY);
  SE_RegisteredColumnRecord plain = rec(u"ID", 31, 0, 0, 0, 0);
  EXPECT_EQ(db_registered_column_set_object_id(conn(), &plain), SE_INVALID_LAYER_STORAGE);

  // A raster column takes its raster column's id, description and the
  // storage bit of its kind; one without a raster column keeps id 0.
  exec(conn(), u"CREATE TABLE pics (img INTEGER, pic INTEGER, other INTEGER)");
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  for (const char16_t *row : {u"8, 'IMG', 'images', 0", u"9, 'PIC', 'pictures', 131072"})
    exec(conn(),
         u"INSERT INTO raster_columns (rastercolumn_id, raster_column, description, "
         u"rastercolumn_mask, owner, table_name, cdate, base_rastercolumn_id) VALUES (" +
             std::u16string(row) + u", '" + owner() + u"', 'PICS', 0, 0)");
  const struct {
    const char16_t *column;
    int32_t id, flags;
    const char *description;
  } rasters[] = {
      {u"IMG", 8, 0x80000, "images"}, {u"PIC", 9, 0x10000000, "pictures"}, {u"OTHER", 0, 0, ""}};
  for (const auto &r : rasters) {
    SE_RegisteredColumnRecord raster = rec(r.column, DB_COLTYPE_RASTER, 0, 0, 0, 5);
    std::u16string pics = u"PICS";
    std::copy(pics.begin(), pics.end() + 1, raster.table_name);
    EXPECT_EQ(db_registered_column_set_object_id(conn(), &raster), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(raster.object_id, r.id) << utf8(r.column);
    EXPECT_EQ(raster.object_flags, r.flags) << utf8(r.column);
    EXPECT_EQ(utf8(raster.description), r.description);
  }

  SE_RegisteredColumnRecord blob = rec(u"DOC", DB_COLTYPE_BLOB, 0, 0, DB_REGCOL_LONG_RAW, 0);
  int32_t changed = 0;
  S_check_BLOB_column_change(113, &changed, &blob);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(blob.object_flags, DB_REGCOL_BLOB);
}

// Of two tables whose names differ only in case, the native storage of a
// spatial-type column is read from its own table as stored: "Gsq" has an
// SDO_GEOMETRY column SHAPE, GSQ an integer one.
TEST_F(ColumnRegistry, NativeStorageIsReadFromTheTableAsStored) {
  exec(conn(), u"CREATE TABLE \"Gsq\" (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  exec(conn(), u"CREATE TABLE GSQ (id INTEGER, shape INTEGER)");
  const struct {
    const char16_t *table;
    int status;
    int32_t flags;
  } cases[] = {{u"Gsq", 0, DB_REGCOL_SDO_GEOMETRY}, {u"GSQ", SE_INVALID_LAYER_STORAGE, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.table));
    SE_RegisteredColumnRecord native = rec(u"SHAPE", 31, 0, 0, 0, 0);
    put_text(native.table_name, c.table);
    EXPECT_EQ(db_registered_column_set_object_id(conn(), &native), c.status)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(native.object_flags, c.flags);
  }
}

// A call whose block itself fails (the package is gone) writes the record
// it was running into the log, field by field, and records the error.
TEST_F(ColumnRegistry, FailedExecuteLogsTheRecordsFields) {
  exec(conn(), u"DROP PACKAGE registry_util");
  SE_RegisteredColumnRecord r = rec(u"NAME", DB_COLTYPE_STRING, 40, 0, DB_REGCOL_NULLABLE, 0);
  dbtest::LogCapture log;
  EXPECT_EQ(DB_column_registry_def_insert(conn(), &r, 1), SE_DB_IO_ERROR);
  EXPECT_NE(conn()->xerr.dbms_error, 0);
  EXPECT_TRUE(log.contains("DB_column_registry_def_insert() OCI Exec error ("));
  for (const char *line :
       {"column_name      = \"NAME\"", "size             = 40", "object_flags     = 0x4"})
    EXPECT_TRUE(log.contains(line)) << line;
}

// The migration writer renames and rewrites a row in one package call, in
// the caller's transaction: the row registered under the old name takes
// the record's name and values, with size, digits and object id NULL by
// host type; an old name that is not registered is the package's -38.
TEST_F(ColumnRegistry, MigrationWriterRewritesTheRowUnderItsOldName) {
  SE_RegisteredColumnRecord recs[] = {
      rec(u"NAME", DB_COLTYPE_STRING, 40, 0, DB_REGCOL_NULLABLE, 0),
      rec(u"SHAPE", DB_COLTYPE_SHAPE, 0, 0, DB_REGCOL_LONG_RAW, 12),
      rec(u"LEN", DB_COLTYPE_FLOAT64, 15, 4, 0, 0),
  };
  ASSERT_EQ(DB_column_registry_def_insert(conn(), recs, 3), 0) << utf8(conn()->xerr.message);
  const std::string before = "LEN:4:15:4:0:-,NAME:5:40:-:4:-,SHAPE:8:-:-:8:12";
  ASSERT_EQ(rows(), before);
  const struct {
    const char *what;
    const char16_t *old_name;
    SE_RegisteredColumnRecord to;
    int status;
    std::string after;
  } cases[] = {
      {"shape renamed", u"SHAPE", rec(u"SHAPE_T", DB_COLTYPE_SHAPE, 9, 9, DB_REGCOL_BLOB, 12),
       SE_SUCCESS, "LEN:4:15:4:0:-,NAME:5:40:-:4:-,SHAPE_T:8:-:-:16:12"},
      {"float kept its name", u"LEN", rec(u"LEN", DB_COLTYPE_FLOAT32, 7, 2, 0, 5), SE_SUCCESS,
       "LEN:3:7:2:0:-,NAME:5:40:-:4:-,SHAPE:8:-:-:8:12"},
      {"string renamed", u"NAME", rec(u"TITLE", DB_COLTYPE_STRING, 80, 3, 0, 5), SE_SUCCESS,
       "LEN:4:15:4:0:-,SHAPE:8:-:-:8:12,TITLE:5:80:-:0:-"},
      {"old name not registered", u"GONE", rec(u"NAME", DB_COLTYPE_STRING, 80, 0, 0, 0),
       SE_ATTR_NOEXIST, before},
  };
  for (const auto &c : cases) {
    const unsigned calls = QELOCIStmtPrepares("registry_util.");
    conn()->xerr = DB_ExtendedErrorRecord{};
    EXPECT_EQ(db_update_column_registry(conn(), &c.to, c.old_name), c.status) << c.what;
    EXPECT_EQ(QELOCIStmtPrepares("registry_util.") - calls, 1u) << c.what << ": one call";
    EXPECT_EQ(rows(), c.after) << c.what;
    if (c.status != SE_SUCCESS) {
      EXPECT_EQ(utf8(conn()->xerr.message),
                "Error executing stored procedure qel.registry_util.update_registered_column");
      EXPECT_NE(utf8(conn()->xerr.detail).find("GONE"), std::string::npos) << c.what;
    }
    db_transaction_rollback(conn());  // nothing was committed
    EXPECT_EQ(rows(), before) << c.what;
  }
}

// A connection lost at the prepare of the migration writer is -69 in the
// extended error; any other refused prepare is logged as its parse error.
// A block that fails to run logs the record, the flags in bare hexadecimal.
TEST_F(ColumnRegistry, MigrationWriterFailuresAreMappedAndLogged) {
  SE_RegisteredColumnRecord r = rec(u"NAME", DB_COLTYPE_STRING, 40, 0, 0x14, 0);
  ASSERT_EQ(DB_column_registry_def_insert(conn(), &r, 1), 0) << utf8(conn()->xerr.message);
  expect_prepare_failures("update_registered_column (reg_column, :old_column_name)",
                          "DB_column_registry_def_update OCI oparse error.",
                          [&] { return db_update_column_registry(conn(), &r, u"NAME"); });

  exec(conn(), u"DROP PACKAGE registry_util");
  dbtest::LogCapture log;
  EXPECT_EQ(db_update_column_registry(conn(), &r, u"OLD"), SE_DB_IO_ERROR);
  EXPECT_NE(conn()->xerr.dbms_error, 0);
  EXPECT_TRUE(log.contains("DB_column_registry_def_update() OCI Exec error ("));
  for (const char *line :
       {"column_name      = \"NAME\"", "size             = 40", "description      = \"\"",
        "object_flags     = 14", "object_id        = 0"})
    EXPECT_TRUE(log.contains(line)) << line;
}

TEST_F(ColumnRegistry, PlainInsertsTakeEveryTypeAndCommit) {
  SE_RegisteredColumnRecord recs[] = {
      rec(u"NAME", DB_COLTYPE_STRING, 40, 3, DB_REGCOL_NULLABLE, 7),
      rec(u"ODD", DB_COLTYPE_UNSUPPORTED, 5, 0, 0, 0),
      rec(u"SHAPE", DB_COLTYPE_SHAPE, 0, 0, 0, 12),
  };
  ASSERT_EQ(DB_column_registry_def_direct_insert(conn(), recs, 3), 0) << utf8(conn()->xerr.message);
  exec(conn(), u"ROLLBACK");
  EXPECT_EQ(rows(), "NAME:5:40:-:4:-,ODD:99:5:-:0:-,SHAPE:8:-:-:0:12");
  EXPECT_EQ(DB_column_registry_def_direct_insert(conn(), recs, 1), SE_DB_IO_ERROR);  // taken
}

// The plain insert maps a connection lost at its prepare to -69 in the
// extended error and logs any other refused prepare as its parse error;
// a refused bind is logged by its placeholder's name and is -51 with the
// Oracle error recorded. Nothing is written either way.
TEST_F(ColumnRegistry, PlainInsertFailuresAreMappedAndNamed) {
  SE_RegisteredColumnRecord r = rec(u"NAME", DB_COLTYPE_STRING, 40, 0, 0, 0);
  expect_prepare_failures("column_registry (table_name",
                          "DB_column_registry_def_direct_insert OCI oparse error.",
                          [&] { return DB_column_registry_def_direct_insert(conn(), &r, 1); });
  for (const char *placeholder : {":table_name", ":qel_type", ":description", ":object_id"}) {
    dbtest::LogCapture log;
    conn()->xerr = DB_ExtendedErrorRecord{};
    QELOCIBindNameFault("column_registry (table_name", placeholder, 1036);
    EXPECT_EQ(DB_column_registry_def_direct_insert(conn(), &r, 1), SE_DB_IO_ERROR) << placeholder;
    QELOCIBindNameFault(nullptr, nullptr, 0);
    EXPECT_EQ(conn()->xerr.dbms_error, 1036) << placeholder;
    EXPECT_TRUE(log.contains("Error in binding " + std::string(placeholder))) << placeholder;
  }
  db_transaction_rollback(conn());
  EXPECT_EQ(rows(), "");
}

// A shape column of a layer takes the layer's id and the storage bit of
// the layer's storage kind (an OGCWKB layer none), and the layer's
// description when it has none of its own.
TEST_F(ColumnRegistry, ShapeColumnsTakeTheirLayersIdAndStorageBit) {
  static const char *const kLayerPackages[] = {"qel_util", "layers_util", nullptr};
  load_packages(owner(), kLayerPackages);
  ASSERT_EQ(DB_instance_geocol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
  const struct {
    const char *storage;
    int32_t eflags, bit;
  } cases[] = {{"QELBINARY", DB_STORAGE_QELBINARY, 0x10000},
               {"ST_GEOMETRY", DB_STORAGE_ST_GEOMETRY, DB_REGCOL_ST_GEOMETRY},
               {"SDO_GEOMETRY", DB_STORAGE_SDO_GEOMETRY, DB_REGCOL_SDO_GEOMETRY},
               {"SDO_TOPO_GEOMETRY", DB_STORAGE_SDO_TOPO_GEOMETRY, DB_REGCOL_SDO_GEOMETRY},
               {"QELLOB", DB_STORAGE_QELLOB, 0x40000},
               {"OGCWKB", DB_STORAGE_OGCWKB, 0}};
  int32_t id = 40;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.storage);
    const std::string name = "L" + std::to_string(id);
    const std::u16string table(name.begin(), name.end());
    exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER, shape INTEGER)");
    // The layer writer makes an ST_GEOMETRY layer's catalogue entries of
    // the type family, which this schema has not: its row is written as
    // another storage's and given its storage bit after.
    const bool st = c.eflags == DB_STORAGE_ST_GEOMETRY;
    ASSERT_EQ(write_layer_row(conn(), id, owner(), table, (st ? DB_STORAGE_OGCWKB : c.eflags) | 0x4,
                              u"the layer's own"),
              0)
        << utf8(conn()->xerr.message);
    if (st) {
      const std::string sql =
          "UPDATE layers SET eflags = eflags - " + std::to_string(DB_STORAGE_OGCWKB) + " + " +
          std::to_string(DB_STORAGE_ST_GEOMETRY) + " WHERE table_name = '" + name + "'";
      exec(conn(), std::u16string(sql.begin(), sql.end()));
    }
    SE_RegisteredColumnRecord shape = rec(u"SHAPE", DB_COLTYPE_SHAPE, 0, 0, DB_REGCOL_NULLABLE, 0);
    std::fill(std::begin(shape.table_name), std::end(shape.table_name), 0);
    std::copy(table.begin(), table.end(), shape.table_name);
    EXPECT_EQ(db_registered_column_set_object_id(conn(), &shape), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(shape.object_id, id);
    EXPECT_EQ(shape.object_flags, DB_REGCOL_NULLABLE | c.bit);
    EXPECT_EQ(utf8(shape.description), "the layer's own");
    id++;
  }
}

}  // namespace
}  // namespace repotest
