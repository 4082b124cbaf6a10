// The layer cache against the real server: slots sized and grown five at a
// time and reused after a removal, entries read again only when the host's
// change time moves, privileges read per user with nothing cached for a
// user without SELECT, one slot per connection id, and lookups by table
// that find a layer by its column or its area column but never by a name
// that is no identifier; tables whose names differ in case alone keep
// their own layers, by name and in a stream's tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_state_records.h"
#include "kvr_coordref.h"
#include "layer_tables_fixture.h"
#include "layers_internal.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

uint32_t g_change_time = 1;
uint32_t S_change_time(void *, int32_t) { return g_change_time; }

class LayerCache : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    exec(conn(),
         u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
         u"munits, "
         u"object_flags, srtext) VALUES (1, -400, -300, 1000, 0, 1, 0, 1, 1, 'GEOGCS X')");
    conn()->host_block.layer_change_time_cb = S_change_time;
    g_change_time = 1;
    fresh_cache(3);
  }
  void TearDown() override {
    if (conn()) conn()->host_block.layer_change_time_cb = nullptr;
    RepositoryTest::TearDown();
  }
  void fresh_cache(int32_t n) {
    db_free_layers_cache(conn());
    ASSERT_EQ(db_layers_cache_create(conn(), n), 0);
  }
  // An SDO_GEOMETRY layer (privileges from the table alone) on table T<id>.
  void add_layer(int32_t id, int32_t eflags = 0x8000000) {
    exec(conn(), u"CREATE TABLE t" + S16(id) + u" (id INTEGER)");
    exec(conn(),
         u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, eflags, "
         u"layer_mask, "
         u"gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (" +
             S16(id) + u", 'first', '" + owner() + u"', 'T" + S16(id) + u"', 'SHAPE', " +
             S16(eflags) + u", 0, 0, 0, 0, 0, 0, 1, 1, 5, 1, 0)");
  }
  DB_LayerCache *cache() { return conn()->layer_cache; }
};

TEST_F(LayerCache, SlotArraySizes) {
  struct Case {
    int32_t requested, slots;
  } const cases[] = {{3, 5}, {5, 5}, {6, 6}, {500, 500}};
  for (const Case &c : cases) {
    fresh_cache(c.requested);
    EXPECT_EQ(cache()->slot_length, c.slots) << c.requested;
    EXPECT_EQ(cache()->blocks, 1) << c.requested;
    EXPECT_EQ(cache()->entries, 0) << c.requested;
  }
}

TEST_F(LayerCache, GrowsByFiveAndReusesRemovedSlots) {
  for (int id = 1; id <= 7; id++) add_layer(id);
  SE_LayerRecord *r = nullptr;
  for (int id = 1; id <= 6; id++) ASSERT_EQ(DB_layer_get_info(conn(), nullptr, id, &r), 0) << id;
  EXPECT_EQ(cache()->entries, 6);
  EXPECT_EQ(cache()->blocks, 2);
  EXPECT_EQ(cache()->slot_length, 10);
  EXPECT_EQ(r->privilege_mask, 30);  // the owner
  EXPECT_EQ(r->coordref->xyround, 0.001);

  EXPECT_EQ(db_remove_cached_layer(conn(), 3), 0);
  EXPECT_EQ(cache()->entries, 6);
  EXPECT_EQ(db_remove_cached_layer(conn(), 42), 0);
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 7, &r), 0);
  EXPECT_EQ(cache()->slots[2], r);  // the freed slot
  EXPECT_EQ(db_remove_cached_layer(conn(), 6), 0);
  EXPECT_EQ(cache()->entries, 5);
  EXPECT_EQ(db_is_table_cached(conn(), u"", owner().c_str(), u"T7", u"shape"), 1);
  EXPECT_EQ(db_is_table_cached(conn(), u"", owner().c_str(), u"T6", u"SHAPE"), 0);
}

TEST_F(LayerCache, ReadAgainOnlyWhenTheChangeTimeMoves) {
  add_layer(1);
  SE_LayerRecord *first = nullptr, *again = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 1, &first), 0);
  exec(conn(), u"UPDATE layers SET description = 'second' WHERE layer_id = 1");
  ASSERT_EQ(
      DB_layer_get_info_by_table_name(conn(), nullptr, u"t1", u"shape", owner().c_str(), &again),
      0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(utf8(again->description), "first");  // same change time: LAYERS not read

  g_change_time = 2;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 1, &again), 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(utf8(again->description), "second");
  EXPECT_EQ(cache()->entries, 1);

  exec(conn(), u"UPDATE layers SET description = 'third' WHERE layer_id = 1");
  g_change_time = 3;
  ASSERT_EQ(DB_layer_get_info_by_table_name(conn(), nullptr, u"T1", u"SHAPE.AREA", owner().c_str(),
                                            &again),
            0);
  EXPECT_EQ(utf8(again->description), "third");
  EXPECT_EQ(cache()->entries, 1);
}

TEST_F(LayerCache, ViewCopiesIntoTheCallersRecord) {
  add_layer(1);
  add_layer(2);
  SE_LayerRecord *cached = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 1, &cached), 0);
  for (int32_t id : {1, 2}) {
    SE_LayerRecord copy{};
    ASSERT_EQ(DB_layer_view_get_info(conn(), nullptr, id, &copy), 0) << id;
    EXPECT_EQ(copy.layer_id, id);
    ASSERT_NE(copy.coordref, nullptr);
    ASSERT_NE(copy.secondary_coordref, nullptr);
    EXPECT_NE(copy.coordref, cached->coordref);
    EXPECT_STREQ(copy.coordref->description, "GEOGCS X") << id;
    EXPECT_EQ(copy.coordref->xyunits, 1000.0);
    for (KvrCoordRefRecord *c : {copy.coordref, copy.secondary_coordref}) {
      free(c->description);
      c->description = nullptr;
      KvrCoordRefFree(c);
    }
  }
  EXPECT_EQ(cache()->entries, 1);  // the view of layer 2 cached nothing

  KvrCoordRefRecord *unknown = nullptr;
  ASSERT_EQ(KvrCoordRefCreate(&unknown), 0);
  ASSERT_EQ(db_set_unknown_coordref(unknown), 0);
  EXPECT_STREQ(unknown->description, "UNKNOWN");
  EXPECT_EQ(unknown->falsex, -45035996.0495);
  EXPECT_EQ(unknown->xyround, KvrsCalcCRound(10000000.0));
  EXPECT_EQ(unknown->zcluster_tol, 0.001);
  KvrCoordRefFree(unknown);
}

TEST_F(LayerCache, NamesThatAreNoLayer) {
  add_layer(1);
  SE_LayerRecord *r = nullptr;
  for (const char16_t *name : {u"T1' OR '1'='1", u"T1--", u"T2", u"\"T1\"\"X\""})
    EXPECT_EQ(DB_layer_get_info_by_table_name(conn(), nullptr, name, nullptr, owner().c_str(), &r),
              -20)
        << utf8(name);
  EXPECT_EQ(DB_layer_get_info(conn(), nullptr, 2, &r), SE_LAYER_NOEXIST);
  EXPECT_EQ(cache()->entries, 0);
}

TEST_F(LayerCache, PrivilegesPerUserAndConnectionId) {
  add_layer(1);
  add_layer(2, 0x8000000 | DB_LAYER_IS_VIEW);
  std::u16string other = owner().substr(0, 20) + u"_O";
  make_user(other);
  instancetest::Instance as_other(owner(), other, instancetest::password_of(other));
  ASSERT_EQ(as_other.status(), 0) << utf8(as_other->xerr.message);
  DB_ConnectionRecord *c = as_other.get();
  db_free_layers_cache(c);
  ASSERT_EQ(db_layers_cache_create(c, 5), 0);
  c->host_block.layer_change_time_cb = S_change_time;

  SE_LayerRecord *r = nullptr;
  EXPECT_EQ(DB_layer_get_info(c, nullptr, 1, &r), SE_NO_PERMISSIONS);
  EXPECT_EQ(c->layer_cache->entries, 0);

  exec(conn(), u"GRANT SELECT, UPDATE ON t1 TO " + other);
  exec(conn(), u"GRANT SELECT, UPDATE ON t2 TO " + other);
  ASSERT_EQ(DB_layer_get_info(c, nullptr, 1, &r), 0) << utf8(c->xerr.message);
  EXPECT_EQ(r->privilege_mask, 6);
  ASSERT_EQ(DB_layer_get_info(c, nullptr, 2, &r), 0);
  EXPECT_EQ(r->privilege_mask, 2);  // a view layer: SELECT only

  // Another connection id on the same session keeps a slot of its own.
  c->proxy_used = 1;
  c->active_proxy_id = 77;
  SE_LayerRecord *proxied = nullptr;
  ASSERT_EQ(DB_layer_get_info(c, nullptr, 1, &proxied), 0);
  EXPECT_NE(proxied, r);
  EXPECT_EQ(c->layer_cache->entries, 3);
  EXPECT_EQ(c->layer_cache->owners[2].qel_id, 77);
  c->proxy_used = 0;
  c->active_proxy_id = -1;
  c->host_block.layer_change_time_cb = nullptr;
}

int S_registration(void *context, const SE_WCHAR *table, SE_Registration *out) {
  return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(context), table, out);
}

class StreamPreload : public LayerCache {
 protected:
  void SetUp() override {
    LayerCache::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0);
    conn()->host_block.host_context = conn();
    conn()->host_block.host_registration_cb = S_registration;
    stream_ = static_cast<DB_StreamRecord *>(calloc(1, sizeof(DB_StreamRecord)));
    stream_->connection = conn();
    for (int id = 1; id <= 2; id++) {
      add_layer(id);
      exec(conn(),
           u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
           u"registration_date) VALUES (" +
               S16(id) + u", 'T" + S16(id) + u"', '" + owner() + u"', 4, 0)");
    }
    exec(conn(), u"CREATE TABLE plain (id INTEGER)");
  }
  void TearDown() override {
    free(stream_);
    if (conn()) conn()->host_block.host_registration_cb = nullptr;
    LayerCache::TearDown();
  }
  int preload(std::initializer_list<const char16_t *> columns,
              std::initializer_list<const char16_t *> tables) {
    std::vector<const SE_WCHAR *> c(columns), t(tables);
    return db_construct_layers_cache(conn(), stream_, static_cast<int32_t>(c.size()), c.data(),
                                     static_cast<int32_t>(t.size()), t.data());
  }
  DB_StreamRecord *stream_ = nullptr;
};

TEST_F(StreamPreload, TablesWithoutLayersReadNothing) {
  EXPECT_EQ(
      preload({u"ID"}, {u"ROZ_ITEMTYPES", u"roz_itemrelationships", u"ROZ_ITEMRELATIONSHIPTYPES"}),
      0);
  EXPECT_EQ(stream_->layer, nullptr);
  EXPECT_EQ(preload({u"ID"}, {u"PLAIN", u"NOSUCH' OR '1'='1"}), 0);
  EXPECT_EQ(stream_->layer, nullptr);
  EXPECT_EQ(cache()->entries, 0);
}

TEST_F(StreamPreload, TheNamedLayerBecomesTheStreamsLayer) {
  ASSERT_EQ(preload({u"ID", u"SHAPE"}, {u"t1"}), 0) << utf8(conn()->xerr.message);
  ASSERT_NE(stream_->layer, nullptr);
  EXPECT_EQ(stream_->layer->layer_id, 1);
  EXPECT_EQ(cache()->entries, 1);
  SE_LayerRecord *first = stream_->layer;

  // Cached now: the spatial column and its length select the layer once.
  exec(conn(), u"DROP TABLE layers");  // any read would fail
  EXPECT_EQ(preload({u"SHAPE", u"SHAPE.LEN"}, {u"T1"}), 0);
  EXPECT_EQ(stream_->layer, first);
  EXPECT_EQ(cache()->entries, 1);
}

TEST_F(StreamPreload, TwoLayersAreRefused) {
  EXPECT_EQ(preload({u"T1.SHAPE", u"T2.SHAPE"}, {u"T1", u"T2"}), SE_MULTIPLE_NEW_LAYERS);
  // Both cached: the cache alone answers the same.
  EXPECT_EQ(preload({u"T1.SHAPE", u"T2.SHAPE"}, {u"T1", u"T2"}), SE_MULTIPLE_NEW_LAYERS);
  // Read afresh, the table alone names its layer when no column does.
  fresh_cache(5);
  ASSERT_EQ(preload({u"ID"}, {u"T2"}), 0);
  ASSERT_NE(stream_->layer, nullptr);
  EXPECT_EQ(stream_->layer->layer_id, 2);
}

// A reference that writes its owner names that owner's table only: the
// stream's own T1 read beside it is not taken for it.
TEST_F(StreamPreload, AnOwnerWrittenInAReferenceIsKept) {
  const struct {
    std::initializer_list<const char16_t *> columns;
    int32_t layer;
  } cases[] = {
      {{u"NOBODY.T1.SHAPE", u"T2.SHAPE"}, 2},  // another owner's T1
      {{u"T1.SHAPE", u"T2.ID"}, 1},            // the stream's own T1
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layer);
    fresh_cache(5);
    ASSERT_EQ(preload(c.columns, {u"T1", u"T2"}), 0) << utf8(conn()->xerr.message);
    ASSERT_NE(stream_->layer, nullptr);
    EXPECT_EQ(stream_->layer->layer_id, c.layer);
    EXPECT_EQ(cache()->entries, 1);
  }
}

// The read takes every name its key blocks give: table, spatial column and
// owner, each bound to its numbered placeholder.
TEST_F(StreamPreload, KeyBlocksBindEveryGivenName) {
  DB_LayerKey keys[2] = {};
  keys[0].table_given = 1;
  SES_wstrcpy(keys[0].table_name, u"T1");
  keys[1].table_given = keys[1].column_given = keys[1].owner_given = 1;
  SES_wstrcpy(keys[1].table_name, u"T2");
  SES_wstrcpy(keys[1].spatial_column, u"SHAPE");
  SES_wstrcpy(keys[1].owner, owner().c_str());
  SE_WCHAR head[2048];
  db_layer_select_text(conn(), "ly.srid = sr.srid AND (", head, 2048);
  const std::u16string sql = std::u16string(head) +
                             u"(table_name = :table_name0 AND 1 = 0) OR (table_name = "
                             u":table_name1 AND spatial_column = :column_name1 AND owner = "
                             u":owner_name1))";
  const SE_WCHAR *columns[] = {u"SHAPE"};
  const SE_WCHAR *tables[] = {u"T1", u"T2"};
  ASSERT_EQ(
      db_construct_layers_cache_rows(conn(), stream_, keys, 1, columns, 2, tables, sql.c_str(), 2),
      0)
      << utf8(conn()->xerr.message);
  ASSERT_NE(stream_->layer, nullptr);
  EXPECT_EQ(stream_->layer->layer_id, 2);
  EXPECT_EQ(keys[1].table_given + keys[1].column_given + keys[1].owner_given, 0) << "bound once";
}

// A fetch after the first batch of 8 that fails answers -409 when the
// session is gone and -51 for any other error, either way left in the
// connection's error.
TEST_F(StreamPreload, ALaterBatchThatFailsEndsTheRead) {
  for (int id = 3; id <= 10; id++) add_layer(id);
  SE_WCHAR head[2048];
  db_layer_select_text(conn(), "ly.srid = sr.srid AND (", head, 2048);
  const std::u16string sql = std::u16string(head) + u"layer_id > 0)";
  const SE_WCHAR *columns[] = {u"SHAPE"};
  const SE_WCHAR *tables[] = {u"T1"};
  const struct { int ora, status; } cases[] = {{3113, SE_CONNECTION_LOST}, {1555, SE_DB_IO_ERROR}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ora);
    fresh_cache(5);
    DB_instance_clear_xerr(conn());
    DB_LayerKey keys[1] = {};
    QELOCIFetchFault("layer_id > 0", 0, c.ora);
    EXPECT_EQ(db_construct_layers_cache_rows(conn(), stream_, keys, 1, columns, 1, tables,
                                             sql.c_str(), 0),
              c.status);
    QELOCIFetchFault(nullptr, 0, 0);
    EXPECT_EQ(conn()->xerr.dbms_error, c.ora);
  }
}

// A stream with a version selection learns which of its tables holds its
// layer, whether the layer is read or found in the cache.
TEST_F(StreamPreload, TheVersionSelectionLearnsTheLayersTable) {
  DB_StateSelect selection{};
  stream_->state_select = &selection;
  const struct {
    std::initializer_list<const char16_t *> columns, tables;
    int32_t position;
  } cases[] = {
      {{u"SHAPE"}, {u"PLAIN", u"T1"}, 1},     // read and cached
      {{u"SHAPE"}, {u"T1"}, 0},               // the cache alone
      {{u"T1.SHAPE"}, {u"PLAIN", u"T1"}, 1},  // read, already cached
      {{u"ID"}, {u"PLAIN"}, -1},              // no layer
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.position);
    selection.spatial_table_index = -1;
    ASSERT_EQ(preload(c.columns, c.tables), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(selection.spatial_table_index, c.position);
  }
  stream_->state_select = nullptr;
}

// A shape attribute's name by the layer's storage: the feature table's or
// the ST_GEOMETRY names after the spatial column; the feature id of the
// spatial types is the registration's row-id column, SE_SDO_ROWID for a
// view over an SDO_GEOMETRY layer.
TEST_F(StreamPreload, ShapeAttributeNamesFollowTheLayersStorage) {
  add_layer(3, 0x1000000);
  add_layer(4, 0x4000000);
  add_layer(5, 0x8000000);
  for (int id : {3, 4, 5})
    exec(conn(),
         u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
         u"registration_date, rowid_column) VALUES (" +
             S16(id) + u", 'T" + S16(id) + u"', '" + owner() + u"', " + (id == 5 ? u"128" : u"4") +
             u", 0, 'OBJECTID')");
  const struct {
    const char16_t *table;
    int32_t attribute;
    int status;
    const char16_t *name;
  } cases[] = {
      {u"T3", 0, 0, u"SHAPE.NUMOFPTS"},
      {u"T3", 12, 0, u"SHAPE.ANNO_TEXT"},
      {u"T3", 13, 0, u"SHAPE.FID"},
      {u"T4", 0, 0, u"SHAPE.NUMPTS"},
      {u"T4", 8, 0, u"SHAPE.MINM"},
      {u"T4", 13, 0, u"OBJECTID"},
      {u"T1", 2, 0, u"SHAPE.EMINX"},
      {u"T5", 13, 0, u"SE_SDO_ROWID"},
      {u"T3", 14, SE_INVALID_PARAM_VALUE, u""},
      {u"PLAIN", 0, SE_LAYER_NOEXIST, u""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.table) + " " + std::to_string(c.attribute));
    SE_WCHAR name[DB_SHAPE_ATTR_NAME_UNITS] = {};
    EXPECT_EQ(DB_dbms_shape_attr_name_resolve(conn(), c.table, u"SHAPE", c.attribute, name),
              c.status);
    EXPECT_EQ(std::u16string(name), c.name);
  }
}

// Two layers of one owner whose tables differ in case alone: "Gsq" (layer
// 3 on SHAPE) and GSQ (layer 4 on GEOM). A host's name is read as SQL reads
// it, a stored name as it stands, and each finds its own table's layer,
// read from LAYERS, from the cache, and read again when its change time
// moves; where the look-up folded names, "Gsq" in double quotes and the
// stored Gsq answered GSQ's layer (or none).
class LayerLookupByName : public LayerTablesTest {
 protected:
  void SetUp() override {
    LayerTablesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char16_t *table : {u"\"Gsq\"", u"GSQ"})
      ASSERT_EQ(make_table(table), 0) << utf8(conn()->xerr.message);
    LayerRecord mixed(3, owner(), u"Gsq", u"SHAPE", DB_STORAGE_SDO_GEOMETRY);
    LayerRecord upper(4, owner(), u"GSQ", u"GEOM", DB_STORAGE_SDO_GEOMETRY);
    for (LayerRecord *l : {&upper, &mixed}) ASSERT_EQ(insert(*l), 0) << utf8(conn()->xerr.message);
    conn()->host_block.layer_change_time_cb = S_change_time;
    g_change_time = 1;
  }
  void TearDown() override {
    if (conn()) conn()->host_block.layer_change_time_cb = nullptr;
    LayerTablesTest::TearDown();
  }
};

TEST_F(LayerLookupByName, TablesDifferingInCaseAloneKeepTheirLayers) {
  const std::u16string mine = owner();
  const struct {
    bool stored;  // owner and table as stored, else a host's name
    std::u16string table;
    const char16_t *column;
    int status;
    int32_t layer;
  } cases[] = {
      {false, u"\"Gsq\"", nullptr, 0, 3},  {false, mine + u".\"Gsq\"", nullptr, 0, 3},
      {false, u"\"Gsq\"", u"SHAPE", 0, 3}, {false, u"\"Gsq\"", u"GEOM", SE_LAYER_NOEXIST, 0},
      {false, u"Gsq", nullptr, 0, 4},      {false, u"gsq", u"geom", 0, 4},
      {false, u"\"GSQ\"", nullptr, 0, 4},  {false, u"\"gsq\"", nullptr, SE_LAYER_NOEXIST, 0},
      {true, u"Gsq", nullptr, 0, 3},       {true, u"Gsq", u"SHAPE", 0, 3},
      {true, u"GSQ", nullptr, 0, 4},       {true, u"gsq", nullptr, SE_LAYER_NOEXIST, 0},
  };
  auto look_up = [&](const auto &c, SE_LayerRecord **out) {
    return c.stored ? db_layer_get_info_by_stored_name(conn(), nullptr, mine.c_str(),
                                                       c.table.c_str(), c.column, out)
                    : DB_layer_get_info_by_table_name(conn(), nullptr, c.table.c_str(), c.column,
                                                      mine.c_str(), out);
  };
  // Read from LAYERS into an empty cache, found in the cache holding both,
  // and read again by name once the change time moves.
  enum Pass { kRead, kCached, kReadAgain };
  for (Pass pass : {kRead, kCached, kReadAgain}) {
    if (pass == kCached) {
      SE_LayerRecord *r = nullptr;
      ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 4, &r), 0);
      ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 3, &r), 0);
    }
    for (const auto &c : cases) {
      SCOPED_TRACE(std::to_string(pass) + " " + utf8(c.table) + " " +
                   (c.column ? utf8(c.column) : "-") + (c.stored ? " stored" : ""));
      if (pass == kRead) {
        db_free_layers_cache(conn());
        ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
      }
      if (pass == kReadAgain) g_change_time++;
      SE_LayerRecord *r = nullptr;
      EXPECT_EQ(look_up(c, &r), c.status) << utf8(conn()->xerr.message);
      EXPECT_EQ(r ? r->layer_id : 0, c.layer);
    }
  }
  // The cached-column check takes owner and table as stored.
  EXPECT_EQ(db_is_table_cached(conn(), u"", mine.c_str(), u"Gsq", u"shape"), 1);
  EXPECT_EQ(db_is_table_cached(conn(), u"", mine.c_str(), u"GSQ", u"SHAPE"), 0);
  EXPECT_EQ(db_is_table_cached(conn(), u"", mine.c_str(), u"Gsq", u"GEOM"), 0);
  EXPECT_EQ(db_is_table_cached(conn(), u"", mine.c_str(), u"GSQ", u"GEOM"), 1);
}

// A stream's tables name their layers as SQL reads them, whether the
// layers are read or found in the cache: "Gsq" in double quotes is layer
// 3's table, a plain gsq layer 4's, and the version selection learns which
// entry holds the stream's layer. Where the names were folded, the stream
// over "Gsq" took no layer.
TEST_F(LayerLookupByName, AStreamsTablesNameTheirOwnLayers) {
  register_table(11, u"Gsq", DB_REG_HAS_LAYER);
  register_table(12, u"GSQ", DB_REG_HAS_LAYER);
  conn()->host_block.host_context = conn();
  conn()->host_block.host_registration_cb = S_registration;
  auto *stream = static_cast<DB_StreamRecord *>(calloc(1, sizeof(DB_StreamRecord)));
  stream->connection = conn();
  DB_StateSelect selection{};
  stream->state_select = &selection;
  const struct {
    const char16_t *column;
    std::vector<const SE_WCHAR *> tables;
    int32_t layer, position;
  } cases[] = {
      {u"SHAPE", {u"\"Gsq\""}, 3, 0},
      {u"GEOM", {u"gsq"}, 4, 0},
      {u"SHAPE", {u"GSQ", u"\"Gsq\""}, 3, 1},
      {u"GEOM", {u"\"Gsq\"", u"GSQ"}, 4, 1},
  };
  for (bool cached : {false, true}) {
    SE_LayerRecord *r = nullptr;
    if (cached) {
      for (int32_t id : {4, 3}) ASSERT_EQ(DB_layer_get_info(conn(), nullptr, id, &r), 0);
    }
    for (const auto &c : cases) {
      SCOPED_TRACE(utf8(c.tables.back()) + (cached ? " cached" : " read"));
      if (!cached) {
        db_free_layers_cache(conn());
        ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
      }
      selection.spatial_table_index = -1;
      const SE_WCHAR *columns[] = {c.column};
      ASSERT_EQ(db_construct_layers_cache(conn(), stream, 1, columns,
                                          static_cast<int32_t>(c.tables.size()), c.tables.data()),
                0)
          << utf8(conn()->xerr.message);
      EXPECT_EQ(stream->layer ? stream->layer->layer_id : 0, c.layer);
      EXPECT_EQ(selection.spatial_table_index, c.position);
    }
  }
  free(stream);
  conn()->host_block.host_registration_cb = nullptr;
}

}  // namespace
}  // namespace repotest
