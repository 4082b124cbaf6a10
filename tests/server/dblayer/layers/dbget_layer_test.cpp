// The LAYERS reader against the real server: one layer read by id or by
// table into a caller's record, NULL columns read as their sentinels, the
// secondary spatial reference completed from its own row, layers without a
// spatial reference row not found, names bound and never spliced, and the
// catalogue's spatial columns read as layers in a schema without LAYERS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_layers.h"
#include "db_session_trace.h"
#include "kvr_coordref.h"
#include "layer_tables_fixture.h"
#include "layers_internal.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// A caller's record owning both coordinate references with text buffers.
struct Layer {
  SE_LayerRecord r{};
  SE_LayerRecord *p = &r;
  Layer() {
    EXPECT_EQ(KvrCoordRefCreate(&r.coordref), 0);
    EXPECT_EQ(KvrCoordRefCreate(&r.secondary_coordref), 0);
    r.coordref->description = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
    r.secondary_coordref->description = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
  }
  ~Layer() {
    KvrCoordRefFree(r.coordref);
    KvrCoordRefFree(r.secondary_coordref);
  }
  Layer(const Layer &) = delete;
  Layer &operator=(const Layer &) = delete;
};

class LayersReader : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    exec(conn(),
         u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
         u"munits, "
         u"xycluster_tol, object_flags, srtext) VALUES (3, -400, -300, 1000, 0, 1, 0, 1, 0.25, 1, "
         u"'GEOGCS X')");
    exec(conn(),
         u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
         u"munits, "
         u"xycluster_tol, zcluster_tol, object_flags, srtext) VALUES (4, -40, -30, 100000, 0, 1, "
         u"0, 1, 0.5, "
         u"0.75, 1, 'GEOGCS HIGH')");
    // Layer 1: NULL z and m ranges and NULL optional columns, minimum_id 0.
    exec(conn(),
         u"INSERT INTO layers (layer_id, owner, table_name, spatial_column, eflags, layer_mask, "
         u"gsize1, "
         u"gsize2, gsize3, minx, miny, maxx, maxy, cdate, minimum_id, srid, base_layer_id) VALUES "
         u"(1, '" +
             owner() + u"', 'ROADS', 'SHAPE', 16777218, 0, 100, 0, 0, 1, 2, 3, 4, 77, 0, 3, 0)");
    // Layer 2: every column, with a secondary reference.
    exec(
        conn(),
        u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, eflags, "
        u"layer_mask, "
        u"gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, layer_config, optimal_array_size, "
        u"stats_date, minimum_id, srid, base_layer_id, minz, minm, maxz, maxm, secondary_srid) "
        u"VALUES (2, "
        u"'rivers', '" +
            owner() +
            u"', 'RIVERS', 'GEOM', 65538, 8, 50, 0, 0, 0, 0, 10, 10, 88, 'DEFAULTS', "
            u"200, 99, 500, 3, 0, -1, -2, 5, 6, 4)");
  }

  int by_id(int32_t id, Layer &out) {
    DB_LayerKey key{};
    key.layer_id = id;
    SE_WCHAR sql[2048];
    db_layer_select_text(conn(), "ly.layer_id = :layer_id AND ly.srid = sr.srid", sql, 2048);
    return db_layer_get_info(conn(), nullptr, sql, &out.p, &key, 1, 0);
  }

  int by_table(const char16_t *table, Layer &out) {
    DB_LayerKey key{};
    key.table_given = 1;
    std::u16string t(table);
    std::copy(t.begin(), t.end(), key.table_name);
    SE_WCHAR sql[2048];
    db_layer_select_text(conn(), "ly.srid = sr.srid AND ly.table_name = :table_name", sql, 2048);
    return db_layer_get_info(conn(), nullptr, sql, &out.p, &key, 1, 0);
  }
};

TEST_F(LayersReader, NullColumnsReadAsSentinels) {
  Layer l;
  ASSERT_EQ(by_id(1, l), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(l.r.layer_id, 1);
  EXPECT_EQ(utf8(l.r.table_name), "ROADS");
  EXPECT_EQ(utf8(l.r.spatial_column), "SHAPE");
  EXPECT_EQ(utf8(l.r.description), "");
  EXPECT_EQ(utf8(l.r.layer_config), "");
  EXPECT_EQ(l.r.minimum_id, 1);
  EXPECT_EQ(l.r.optimal_array_size, 0);
  EXPECT_EQ(l.r.stats_date, 0);
  EXPECT_EQ(l.r.minz, DB_LAYER_EMPTY_LOW);
  EXPECT_EQ(l.r.maxz, DB_LAYER_EMPTY_HIGH);
  EXPECT_EQ(l.r.minm, DB_LAYER_EMPTY_LOW);
  EXPECT_EQ(l.r.maxm, DB_LAYER_EMPTY_HIGH);
  EXPECT_EQ(l.r.maxy, 4.0);
  EXPECT_EQ(l.r.eflags, 16777218);
  EXPECT_EQ(l.r.cdate, 77);
  EXPECT_EQ(l.r.coordref->falsex, -400.0);
  EXPECT_EQ(l.r.coordref->xyunits, 1000.0);
  EXPECT_EQ(l.r.coordref->srid, 3);
  EXPECT_EQ(l.r.coordref->xycluster_tol, 0.25);
  EXPECT_EQ(l.r.coordref->zcluster_tol, 0.0);
  EXPECT_STREQ(l.r.coordref->description, "GEOGCS X");
  EXPECT_EQ(l.r.secondary_coordref->srid, 0);
}

TEST_F(LayersReader, EveryColumnWithTheSecondaryReference) {
  Layer l;
  ASSERT_EQ(by_table(u"RIVERS", l), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(l.r.layer_id, 2);
  EXPECT_EQ(utf8(l.r.description), "rivers");
  EXPECT_EQ(utf8(l.r.layer_config), "DEFAULTS");
  EXPECT_EQ(l.r.optimal_array_size, 200);
  EXPECT_EQ(l.r.stats_date, 99);
  EXPECT_EQ(l.r.minimum_id, 500);
  EXPECT_EQ(l.r.minz, -1.0);
  EXPECT_EQ(l.r.minm, -2.0);
  EXPECT_EQ(l.r.maxz, 5.0);
  EXPECT_EQ(l.r.maxm, 6.0);
  EXPECT_EQ(l.r.layer_mask, 8);
  EXPECT_EQ(l.r.secondary_coordref->srid, 4);
  EXPECT_EQ(l.r.secondary_coordref->xyunits, 100000.0);
  EXPECT_EQ(l.r.secondary_coordref->zcluster_tol, 0.75);
  EXPECT_STREQ(l.r.secondary_coordref->description, "GEOGCS HIGH");
  EXPECT_STREQ(l.r.coordref->description, "GEOGCS X");
}

TEST_F(LayersReader, LayersNotFound) {
  exec(conn(), u"ALTER TABLE layers DROP CONSTRAINT layers_fk");
  exec(conn(), u"UPDATE layers SET srid = 77 WHERE layer_id = 1");
  Layer l;
  EXPECT_EQ(by_id(1, l), SE_LAYER_NOEXIST);  // no spatial reference row
  EXPECT_EQ(by_id(9, l), SE_LAYER_NOEXIST);
  // The key holds the table as stored: rivers is not the table RIVERS.
  for (const char16_t *name : {u"ROADS' OR '1'='1", u"RIVERS--", u"NOSUCH", u"rivers"})
    EXPECT_EQ(by_table(name, l), SE_LAYER_NOEXIST);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM layers"), "2");
}

TEST_F(LayersReader, CatalogueColumnsWithoutRepository) {
  exec(conn(), u"CREATE TABLE parcels (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  conn()->system_tables_present = 0;
  Layer l;
  EXPECT_EQ(by_id(1, l), SE_LAYER_NOEXIST);
  ASSERT_EQ(by_table(u"PARCELS", l), 0)
      << utf8(conn()->xerr.message);  // the key holds it as stored
  EXPECT_EQ(utf8(l.r.spatial_column), "SHAPE");
  EXPECT_EQ(utf8(l.r.owner), utf8(owner()));
  EXPECT_EQ(l.r.eflags, DB_LAYER_CATALOGUE_FLAGS | DB_STORAGE_SDO_GEOMETRY);
  EXPECT_EQ(l.r.layer_id, 0);
  EXPECT_EQ(l.r.gsize1, -2.0);
  EXPECT_EQ(l.r.minx, DB_LAYER_EMPTY_LOW);
  EXPECT_EQ(l.r.minimum_id, 1);
  EXPECT_STREQ(l.r.coordref->description, "UNKNOWN");
  EXPECT_EQ(by_table(u"roads", l), SE_LAYER_NOEXIST);  // a plain LAYERS row is no catalogue column
  conn()->system_tables_present = 1;
}

TEST_F(LayersReader, ListHandsOutEveryLayerInIdOrder) {
  exec(conn(),
       u"BEGIN FOR i IN 10..239 LOOP INSERT INTO layers (layer_id, owner, table_name, "
       u"spatial_column, "
       u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, "
       u"base_layer_id) "
       u"VALUES (i, '" +
           owner() +
           u"', 'T' || i, 'SHAPE', 134217728, 0, 0, 0, 0, 0, 0, "
           u"1, 1, 0, 3, 0); END LOOP; END;");
  Layer l;
  int count = 0, last = 0;
  int rc = DB_layer_first(conn(), &l.r);
  for (; rc == 0; rc = DB_layer_next(conn(), &l.r)) {
    EXPECT_GT(l.r.layer_id, last);
    last = l.r.layer_id;
    EXPECT_EQ(l.r.privilege_mask, 30) << l.r.layer_id;  // the owner's
    if (l.r.layer_id == 2) {
      EXPECT_EQ(l.r.secondary_coordref->srid, 4);
      EXPECT_EQ(l.r.maxm, 6.0);
    }
    if (l.r.layer_id == 1) {
      EXPECT_EQ(l.r.minz, DB_LAYER_EMPTY_LOW);
    }
    count++;
  }
  EXPECT_EQ(rc, SE_FINISHED);
  EXPECT_EQ(count, 232);
  EXPECT_EQ(last, 239);
  EXPECT_EQ(l.r.coordref->xyround, 0.001);
  EXPECT_EQ(conn()->layer_list, nullptr);
  EXPECT_EQ(DB_layer_next(conn(), &l.r), SE_FINISHED);
}

TEST_F(LayersReader, ViewLayersOfABaseLayer) {
  exec(conn(),
       u"BEGIN FOR i IN 10..34 LOOP INSERT INTO layers (layer_id, owner, table_name, "
       u"spatial_column, "
       u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, "
       u"base_layer_id) "
       u"VALUES (i, '" +
           owner() +
           u"', 'V' || i, 'SHAPE', 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, "
           u"CASE WHEN i < 22 THEN 1 ELSE 2 END); END LOOP; END;");
  struct Case {
    int32_t base, count, sum;
  } const cases[] = {{1, 12, 10 * 12 + 66}, {2, 13, 22 * 13 + 78}, {99, 0, 0}};
  for (const Case &c : cases) {
    int32_t count = 0, *ids = nullptr;
    ASSERT_EQ(DB_view_layer_get_ids(conn(), c.base, &count, &ids), 0) << c.base;
    EXPECT_EQ(count, c.count) << c.base;
    int32_t sum = 0;
    for (int i = 0; i < count; i++) sum += ids[i];
    EXPECT_EQ(sum, c.sum) << c.base;
    free(ids);
  }
}

TEST_F(LayersReader, ListGivesEachUserItsPrivileges) {
  exec(conn(), u"CREATE TABLE rivers (id INTEGER)");
  exec(conn(), u"CREATE TABLE roads (id INTEGER)");
  exec(conn(), u"CREATE TABLE f1 (id INTEGER)");
  exec(conn(), u"UPDATE layers SET eflags = 134217728 WHERE layer_id = 2");
  std::u16string other = owner().substr(0, 20) + u"_L";
  make_user(other);
  exec(conn(), u"GRANT SELECT, INSERT ON rivers TO " + other);
  instancetest::Instance as_other(owner(), other, instancetest::password_of(other));
  ASSERT_EQ(as_other.status(), 0);
  SE_LayerRecord r{};  // no coordinate references: the list gives it its own
  std::vector<std::pair<int, int>> seen;
  int rc = DB_layer_first(as_other.get(), &r);
  for (; rc == 0 || rc == SE_NO_PERMISSIONS; rc = DB_layer_next(as_other.get(), &r))
    seen.push_back({r.layer_id, rc});
  EXPECT_EQ(rc, SE_FINISHED);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(1, -25));  // ROADS and its feature table F1: nothing granted
  EXPECT_EQ(seen[1], std::make_pair(2, 0));
  EXPECT_EQ(r.privilege_mask, 10);
  KvrCoordRefFree(r.coordref);
  KvrCoordRefFree(r.secondary_coordref);
}

// A listed layer without a secondary reference hands the caller's record
// an empty one marked not in use, whatever the layer before it had.
TEST_F(LayersReader, ListMarksAnUnusedSecondaryReference) {
  exec(conn(),
       u"INSERT INTO layers (layer_id, owner, table_name, spatial_column, eflags, layer_mask, "
       u"gsize1, gsize2, "
       u"gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (3, '" +
           owner() + u"', 'LAKES', 'SHAPE', 134217728, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, 0)");
  Layer l;
  l.r.secondary_coordref->srid = 99;  // what the caller's record held before
  std::vector<std::pair<int32_t, std::string>> seen;
  int rc = DB_layer_first(conn(), &l.r);
  for (; rc == 0; rc = DB_layer_next(conn(), &l.r)) {
    const KvrCoordRefRecord *s = l.r.secondary_coordref;
    ASSERT_NE(s, nullptr);
    bool unused = (s->flags & KVR_COORDREF_SECONDARY_UNUSED) != 0;
    seen.push_back({l.r.layer_id, std::to_string(s->srid) + (unused ? " unused" : "") + " " +
                                      std::to_string(int64_t(s->xyunits)) + " " + s->description});
  }
  EXPECT_EQ(rc, SE_FINISHED);
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {1, "0 unused 0 "}, {2, "4 100000 GEOGCS X"}, {3, "0 unused 0 "}};
  EXPECT_EQ(seen, expected);
}

// A list of 200 layers made through the LAYERS writer, on four tables,
// read by another user: one privilege query for the whole list, each layer getting its own
// table's grants (its feature table's play no part), a view keeping SELECT
// only; while the list is loaded, a table's privileges come from it.
class LayerList : public LayerTablesTest {
 protected:
  void TearDown() override {
    unsetenv("QELSERVERTRACE");
    LayerTablesTest::TearDown();
  }
};

TEST_F(LayerList, TwoHundredLayersWithOnePrivilegeQuery) {
  constexpr int kLayers = 200;
  // Layer i is column S<i> of table G<i % 4>, granted by i % 4: SELECT;
  // SELECT, INSERT; SELECT, UPDATE, DELETE; nothing.
  std::u16string other = owner().substr(0, 20) + u"_P";
  make_user(other);
  const char16_t *grants[] = {u"SELECT", u"SELECT, INSERT", u"SELECT, UPDATE, DELETE", nullptr};
  const int32_t masks[] = {2, 10, 22, 0};
  for (int g = 0; g < 4; g++) {
    std::u16string columns;
    for (int i = g == 0 ? 4 : g; i <= kLayers; i += 4) columns += u", s" + S16(i) + u" INTEGER";
    exec(conn(), u"CREATE TABLE G" + S16(g) + u" (id INTEGER" + columns + u")");
    if (grants[g])
      exec(conn(), u"GRANT " + std::u16string(grants[g]) + u" ON G" + S16(g) + u" TO " + other);
  }
  for (int i = 1; i <= kLayers; i++) {
    int32_t eflags = DB_STORAGE_QELBINARY | 0x14 | (i == 5 ? 0x20000000 : 0);  // 5: a view
    LayerRecord l(i, owner(), u"G" + S16(i % 4), u"S" + S16(i), eflags);
    ASSERT_EQ(insert(l), 0) << i << " " << utf8(conn()->xerr.message);
  }
  setenv("QELSERVERTRACE", "1", 1);
  instancetest::Instance as_other(owner(), other, instancetest::password_of(other));
  ASSERT_EQ(as_other.status(), 0);
  DB_ConnectionRecord *c = as_other.get();
  ASSERT_NE(c->session_trace, nullptr);
  int32_t global = 0;
  ASSERT_EQ(db_get_global_privileges(c, &global), 0);
  DB_TraceStatementCounters before = c->session_trace->current;
  SE_LayerRecord r{};
  int rc = DB_layer_first(c, &r);
  DB_TraceStatementCounters after = c->session_trace->current;
  // The list's statement and the privilege query, nothing else.
  EXPECT_EQ(after.execute - before.execute, 2);
  EXPECT_EQ(after.selects - before.selects, 2);
  // While the list is loaded a layer's table is answered from it.
  int32_t mask = 0;
  EXPECT_EQ(db_get_access_info_table(c, nullptr, (owner() + u".G2").c_str(), &mask), 0);
  EXPECT_EQ(mask, 22);
  EXPECT_EQ(db_get_access_info_table(c, nullptr, (owner() + u".F9").c_str(), &mask), 0);
  EXPECT_EQ(mask, 10);
  EXPECT_EQ(db_get_access_info_table(c, nullptr, (owner() + u".G3").c_str(), &mask),
            SE_NO_PERMISSIONS);
  EXPECT_EQ(c->session_trace->current.execute, after.execute);
  int count = 0;
  for (; rc == 0 || rc == SE_NO_PERMISSIONS; rc = DB_layer_next(c, &r), count++) {
    int32_t want = r.layer_id == 5 ? 2 : masks[r.layer_id % 4];
    EXPECT_EQ(r.privilege_mask | 0, want) << r.layer_id;
    EXPECT_EQ(rc, want ? 0 : -25) << r.layer_id;
  }
  EXPECT_EQ(rc, SE_FINISHED);
  EXPECT_EQ(count, kLayers);
  KvrCoordRefFree(r.coordref);
  KvrCoordRefFree(r.secondary_coordref);
}

// Two tables whose names differ in case alone, granted apart: GSQ (layer 1)
// SELECT and INSERT, "Gsq" (layer 2) SELECT. Each listed layer takes its
// own table's grants, and while the list is loaded each table is answered
// from its own layer, where "Gsq" was answered with GSQ's privileges.
TEST_F(LayerList, TablesDifferingInCaseAloneKeepTheirOwnPrivileges) {
  std::u16string other = owner().substr(0, 20) + u"_Q";
  make_user(other);
  const struct {
    const char16_t *table, *stored;
    int32_t layer, mask;
  } cases[] = {{u"GSQ", u"GSQ", 1, DB_PRIV_SELECT | DB_PRIV_INSERT},
               {u"\"Gsq\"", u"Gsq", 2, DB_PRIV_SELECT}};
  for (const auto &c : cases) {
    ASSERT_EQ(make_table(c.table), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_table_grant_access(conn(), c.table, c.mask, 0, other.c_str()), 0);
    LayerRecord l(c.layer, owner(), c.stored, u"SHAPE", DB_STORAGE_QELBINARY | 0x14);
    ASSERT_EQ(insert(l), 0) << utf8(conn()->xerr.message);
  }
  instancetest::Instance as_other(owner(), other, instancetest::password_of(other));
  ASSERT_EQ(as_other.status(), 0);
  DB_ConnectionRecord *c = as_other.get();
  SE_LayerRecord r{};
  int rc = DB_layer_first(c, &r);
  for (const auto &t : cases) {
    int32_t mask = 0;
    EXPECT_EQ(db_get_access_info_table(c, nullptr, (owner() + u"." + t.table).c_str(), &mask), 0);
    EXPECT_EQ(mask, t.mask) << utf8(t.table);
  }
  for (const auto &t : cases) {
    EXPECT_EQ(rc, 0) << utf8(t.table);
    EXPECT_EQ(r.layer_id, t.layer);
    EXPECT_EQ(r.privilege_mask, t.mask) << utf8(t.table);
    rc = DB_layer_next(c, &r);
  }
  EXPECT_EQ(rc, SE_FINISHED);
  KvrCoordRefFree(r.coordref);
  KvrCoordRefFree(r.secondary_coordref);
}

}  // namespace
}  // namespace repotest
