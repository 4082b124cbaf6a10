// The keyed cursor caches against the real server: spatial statements per
// layer found again by id and select list, generic statements per table and
// query type, the points-only entries, and that every statement a cache
// holds is counted once, kept under the connection's ceiling and released by
// a reset, an orphan release or the close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cursor_cache_fixture.h"
#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_instance_fixture.h"
#include "db_ora_errors.h"
#include "db_row_buffers.h"
#include "db_state_records.h"
#include "instance_internal.h"
#include "qel_query.h"
#include "qel_status.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

// A difference query as the query path hands it to the cache: the query
// description's select list and construct, the stream's where clause and
// the version selection of two tables.
struct DiffQuery {
  std::vector<std::u16string> names;
  std::vector<SE_WCHAR *> columns;
  SE_SQL_CONSTRUCTW construct{};
  SE_QueryInfo info{};
  DB_StateSelectTable tables[2]{};
  DB_StateSelect select{};
  std::u16string construct_where;
  Query stream;

  DiffQuery(DB_ConnectionRecord *conn, std::vector<std::u16string> cols, const char16_t *where,
            int32_t registration = 21)
      : names(std::move(cols)), stream(conn, 3, {}, where) {
    for (auto &n : names) columns.push_back(reinterpret_cast<SE_WCHAR *>(n.data()));
    info.num_columns = static_cast<int32_t>(columns.size());
    info.columns = columns.data();
    info.sql_construct = &construct;
    select.filter_type = DB_FILTER_UPDATE_UPDATE;
    select.source_state_id = 5;
    select.difference_state_id = 9;
    select.source_lineage_name = 5;
    tables[0].registration_id = registration;
    tables[1].registration_id = 22;
    select.tables = tables;
    select.table_count = 2;
    stream->query_info = &info;
    stream->state_select = &select;
    stream->main_sda.nbind_cols = 1;
  }
  ~DiffQuery() {
    stream->query_info = nullptr;
    stream->state_select = nullptr;
  }
};

// Search statements are found again by the layer's keys and their text: one
// held by another stream ends the lookup and marks the stream to use its
// own statement; one made for another user of a proxy session, for another
// select list or of another text is not taken; where the cache takes no more
// (the ceiling, the layer's limit) the search is told to use its own
// statement, counted as a miss.
TEST_F(CursorCaches, SearchStatementsAreFoundByTheirKeysAndText) {
  const std::u16string other = std::u16string(kLayerQuery) + u" AND layer_id < 100";
  Query a(conn_, 3, {u"NAME"}), b(conn_, 3, {u"NAME"}), wider(conn_, 3, {u"NAME", u"LANES"});
  DB_SpatialCursorNode *first = nullptr, *found = nullptr;
  ASSERT_EQ(db_cache_spatial_add_search(a.get(), kLayerQuery, 1, 2, &first), 0);
  EXPECT_EQ(db_cache_spatial_find_search(b.get(), kLayerQuery, &found), -1) << "held by a";
  EXPECT_NE(b->query_flags & DB_QFLAG_NO_CACHE_NODE, 0);
  DB_SpatialCursorNode *node = nullptr;
  EXPECT_EQ(db_cache_spatial_add_search(b.get(), kLayerQuery, 1, 2, &node), -1)
      << "a marked stream adds no node";
  first->search_holder = nullptr;  // a is done with it
  int32_t hits = conn_->spatial_cache_hits;
  ASSERT_EQ(db_cache_spatial_find_search(b.get(), kLayerQuery, &found), 0);
  EXPECT_EQ(found, first);
  EXPECT_EQ(b->query_flags, 0);
  found->search_holder = nullptr;
  EXPECT_EQ(conn_->spatial_cache_hits, hits + 1);
  EXPECT_EQ(db_cache_spatial_find_search(b.get(), other.c_str(), &found), -1);
  EXPECT_EQ(db_cache_spatial_find_search(wider.get(), kLayerQuery, &found), -1)
      << "another select list";

  // Another user of a proxy session.
  SE_WCHAR user[66];
  memcpy(user, conn_->user_name, sizeof user);
  conn_->proxy_used = 1;
  copy16(conn_->user_name, u"SOMEONE_ELSE");
  EXPECT_EQ(db_cache_spatial_find_search(b.get(), kLayerQuery, &found), -1);
  conn_->proxy_used = 0;
  memcpy(conn_->user_name, user, sizeof user);

  // The layer's limit, then the ceiling.
  conn_->max_spatial_cursors_per_layer = 1;
  int32_t misses = conn_->spatial_cache_misses;
  Query c(conn_, 3, {u"NAME"});
  EXPECT_EQ(db_cache_spatial_add_search(c.get(), other.c_str(), 1, 2, &node), -1);
  EXPECT_NE(c->query_flags & DB_QFLAG_NO_CACHE_NODE, 0);
  EXPECT_EQ(conn_->spatial_cache_misses, misses + 1);
  conn_->max_spatial_cursors_per_layer = 10;
  int32_t ceiling = conn_->max_held_cursors;
  conn_->max_held_cursors = conn_->held_cursors + 1;
  Query d(conn_, 4, {u"NAME"});
  EXPECT_EQ(db_cache_spatial_add_search(d.get(), kLayerQuery, 1, 2, &node), -1);
  EXPECT_NE(d->query_flags & DB_QFLAG_NO_CACHE_NODE, 0);
  EXPECT_EQ(conn_->spatial_cache_misses, misses + 2);
  conn_->max_held_cursors = ceiling;
}

TEST_F(CursorCaches, SpatialNodeIsFoundByLayerAndSelectList) {
  {
    Query first(conn_, 3, {u"NAME", u"LANES"}, u" where (lanes > 2) ");
    DB_SDA_DEF *sda = add(first);
    ASSERT_NE(sda, nullptr);
    EXPECT_NE(sda, &first->spatial_sda);  // a cache node, not the stream's own
    EXPECT_EQ(conn_->held_cursors, baseline_ + 1);
    EXPECT_EQ(conn_->spatial_cache_nodes, 1);
    EXPECT_EQ(conn_->spatial_cache_misses, 1);
  }
  const struct {
    const char *name;
    int32_t layer;
    std::vector<std::u16string> columns;
    const char16_t *where;
    bool hit;
  } cases[] = {
      {"same_query", 3, {u"NAME", u"LANES"}, u" where (lanes > 2) ", true},
      {"column_case_differs", 3, {u"name", u"Lanes"}, u" where (lanes > 2) ", true},
      {"other_where", 3, {u"NAME", u"LANES"}, u" where (lanes > 3) ", false},
      {"no_where", 3, {u"NAME", u"LANES"}, nullptr, false},
      {"other_columns", 3, {u"NAME", u"WIDTH"}, u" where (lanes > 2) ", false},
      {"fewer_columns", 3, {u"NAME"}, u" where (lanes > 2) ", false},
      {"other_layer", 7, {u"NAME", u"LANES"}, u" where (lanes > 2) ", false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Query q(conn_, k.layer, k.columns, k.where);
    q->shape_position = -7;
    DB_SpatialCursorNode *node = nullptr;
    int32_t hits = conn_->spatial_cache_hits;
    EXPECT_EQ(db_cache_spatial_scan_by_id(conn_, q.get(), k.layer, &node), k.hit ? 0 : -1);
    EXPECT_EQ(node != nullptr, k.hit);
    EXPECT_EQ(conn_->spatial_cache_hits, hits + (k.hit ? 1 : 0));
    if (!k.hit) continue;
    EXPECT_EQ(q->shape_position, -1);  // taken back from the node
    // The statement found runs for the new stream.
    int32_t since = 0;
    ASSERT_EQ(db_sda_bind_by_pos(&node->sda, 1, &since, sizeof since, SQLT_INT, nullptr, nullptr),
              0);
    EXPECT_EQ(db_sda_execute_stmt(&node->sda, 0, DB_EXEC_PLAIN), 0);
  }
}

// A layer searched under two search flags, version filters or with and
// without its shape keeps a statement of each in its slot: a later node is
// found by its own keys, not refused because the slot's first node has
// others, and a search of a third kind finds neither.
TEST_F(CursorCaches, LaterNodeOfASlotIsFoundByItsOwnKeys) {
  struct Keyed {
    DB_StateSelect select{};
    Query q;
    Keyed(DB_ConnectionRecord *conn, void (*set)(Keyed &, int32_t), int32_t value)
        : q(conn, 3, {u"NAME"}) {
      set(*this, value);
    }
    ~Keyed() { q->state_select = nullptr; }
  };
  const struct {
    const char *name;
    void (*set)(Keyed &, int32_t);
    int32_t first, later, neither;
  } cases[] = {
      {"search_flags", [](Keyed &k, int32_t v) { k.q->grid_flags = v; }, 1, 2, 4},
      {"version_filter",
       [](Keyed &k, int32_t v) {
         k.select.filter_type = v;
         k.q->state_select = &k.select;
       },
       DB_FILTER_STANDARD, DB_FILTER_INSERT, DB_FILTER_UPDATE_DELETE},
      {"shape_fetched", [](Keyed &k, int32_t v) { k.q->shape_fetched = v; }, 1, 0, 2},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    db_cache_spatial_reset(conn_);
    DB_SDA_DEF *first = nullptr, *later = nullptr;
    {
      Keyed a(conn_, k.set, k.first), b(conn_, k.set, k.later);
      first = add(a.q);
      later = add(b.q);
      ASSERT_NE(first, &a.q->spatial_sda);
      ASSERT_NE(later, &b.q->spatial_sda);
      ASSERT_NE(first, later);
      db_buffer_deactivate(a.q.get());
      db_buffer_deactivate(b.q.get());
    }
    ASSERT_EQ(conn_->spatial_cache_nodes, 2);
    const struct {
      int32_t value;
      DB_SDA_DEF *expected;
    } lookups[] = {{k.later, later}, {k.first, first}, {k.neither, nullptr}};
    for (const auto &l : lookups) {
      SCOPED_TRACE(l.value);
      Keyed q(conn_, k.set, l.value);
      DB_SpatialCursorNode *node = nullptr;
      EXPECT_EQ(db_cache_spatial_scan_by_id(conn_, q.q.get(), 3, &node), l.expected ? 0 : -1);
      EXPECT_EQ(node ? &node->sda : nullptr, l.expected);
    }
  }
}

TEST_F(CursorCaches, NodeHeldByAnotherStreamOrUserIsNotReused) {
  Query first(conn_, 3, {u"NAME"});
  ASSERT_NE(add(first), nullptr);
  DB_SpatialCursorNode *node = nullptr;
  // Busy: the first stream still holds the node's spatial row buffer.
  Query second(conn_, 3, {u"NAME"});
  EXPECT_EQ(db_cache_spatial_scan_by_id(conn_, second.get(), 3, &node), -1);
  EXPECT_TRUE(second->query_flags & DB_QFLAG_NO_CACHE_NODE);
  db_buffer_deactivate(first.get());
  Query third(conn_, 3, {u"NAME"});
  ASSERT_EQ(db_cache_spatial_scan_by_id(conn_, third.get(), 3, &node), 0);

  // Made by another user while a proxy session runs.
  conn_->proxy_used = 1;
  copy16(node->user_name, u"SOMEONE_ELSE");
  Query fourth(conn_, 3, {u"NAME"});
  DB_SpatialCursorNode *other = nullptr;
  EXPECT_EQ(db_cache_spatial_scan_by_id(conn_, fourth.get(), 3, &other), -1);
  copy16(node->user_name, u"INST_R");
  EXPECT_EQ(db_cache_spatial_scan_by_id(conn_, fourth.get(), 3, &other), 0);
  conn_->proxy_used = 0;
}

TEST_F(CursorCaches, ReusedNodeLendsItsRowBuffersToOneStreamAtATime) {
  void *feature = nullptr;
  {
    Query first(conn_, 3, {u"NAME"});
    first->fetches_attributes = 1;
    ASSERT_NE(add(first), nullptr);
    feature = first->spatial_buffer_node;
    ASSERT_NE(feature, nullptr);
    ASSERT_NE(first->attribute_buffer_node, nullptr);
    // The attribute path is done with its buffer.
    static_cast<DB_AttributeBuffer *>(first->attribute_buffer_node)->in_use = 0;
  }  // the first stream is done
  Query second(conn_, 3, {u"NAME"});
  second->fetches_attributes = 1;
  DB_SpatialCursorNode *node = nullptr;
  ASSERT_EQ(db_cache_spatial_scan_by_id(conn_, second.get(), 3, &node), 0);
  ASSERT_EQ(db_cache_buffer_check_status(second.get(), node), 0);
  EXPECT_EQ(second->spatial_buffer_node, feature);
  EXPECT_EQ(second->spatial_index_buffer_node, node->spatial_index_buffer);
  EXPECT_EQ(second->attribute_buffer_node, node->attribute_buffer);
  EXPECT_EQ(node->buffers_attached, 0);

  // While the second stream holds them, nobody else gets the node.
  Query third(conn_, 3, {u"NAME"});
  DB_SpatialCursorNode *busy = nullptr;
  EXPECT_EQ(db_cache_spatial_scan_by_id(conn_, third.get(), 3, &busy), -1);
  db_buffer_deactivate(second.get());

  // The node's attribute buffer is still the second stream's: a fresh one.
  third->fetches_attributes = 1;
  ASSERT_EQ(db_cache_spatial_scan_by_id(conn_, third.get(), 3, &node), 0);
  ASSERT_EQ(db_cache_buffer_check_status(third.get(), node), 0);
  EXPECT_NE(third->attribute_buffer_node, second->attribute_buffer_node);
  EXPECT_EQ(node->attribute_buffer, third->attribute_buffer_node);
  EXPECT_EQ(node->buffers_attached, 1);
  EXPECT_EQ(third->spatial_buffer_node, feature);
}

TEST_F(CursorCaches, FullCachesFallBackToTheStreamsOwnStatement) {
  conn_->max_spatial_cursors_per_layer = 2;
  std::vector<std::unique_ptr<Query>> held;
  for (const char16_t *column : {u"A", u"B"}) {
    held.push_back(std::make_unique<Query>(conn_, 3, std::vector<std::u16string>{column}));
    EXPECT_NE(add(*held.back()), &(*held.back())->spatial_sda);
  }
  Query third(conn_, 3, {u"C"});
  EXPECT_EQ(add(third), &third->spatial_sda);
  EXPECT_TRUE(third->query_flags & DB_QFLAG_NO_CACHE_NODE);
  EXPECT_EQ(conn_->spatial_cache[0].node_count, 2);

  // Layer id 0 is the mark of a free slot: never a key.
  Query unkeyed(conn_, 0, {u"A"});
  int32_t slots = conn_->spatial_cache_slots_used;
  EXPECT_EQ(add(unkeyed), &unkeyed->spatial_sda);
  EXPECT_EQ(conn_->spatial_cache_slots_used, slots);

  // 200 layers take every slot; the 201st uses its own statement.
  conn_->max_held_cursors = 10000;
  for (int32_t layer = 100; layer < 299; layer++) {
    Query q(conn_, layer, {u"A"});
    EXPECT_NE(add(q), &q->spatial_sda) << layer;
  }
  EXPECT_EQ(conn_->spatial_cache_slots_used, 200);
  Query extra(conn_, 299, {u"A"});
  int32_t misses = conn_->spatial_cache_misses;
  EXPECT_EQ(add(extra), &extra->spatial_sda);
  EXPECT_TRUE(extra->query_flags & DB_QFLAG_NO_CACHE_NODE);
  EXPECT_EQ(conn_->spatial_cache_misses, misses + 1);
}

// A test that asks for more statements than open_cursors allows: the
// caches together never hold more than the ceiling, and a reset gives
// every statement back exactly once.
TEST_F(CursorCaches, CeilingHoldsAcrossAllCachesAndResetFreesEverything) {
  int32_t open_cursors = 0;
  ASSERT_EQ(db_get_sga_parameter(conn_, u"open_cursors", &open_cursors), 0);
  ASSERT_EQ(db_cache_generic_initialize(conn_), 0);
  ASSERT_EQ(db_cache_diff_initialize(conn_), 0);
  for (int32_t i = 1; i <= open_cursors + 20; i++) {
    DB_GenericCursorNode *g = nullptr;
    ASSERT_EQ(db_cache_generic_add_by_id(conn_, 5000 + i, 10, &g), 0);
    db_sda_init(conn_, &g->sda);
    ASSERT_EQ(db_sda_prepare_stmt(&g->sda, kLayerQuery), 0);
    g->hits = 1;
    db_cache_check_max_cursors_by_sda(conn_, &g->sda, &g->hits, &g->in_use);
    Query q(conn_, i, {u"NAME"});
    add(q);
    DiffQuery d(conn_, {u"NAME"}, nullptr, 7000 + i);
    DB_SDA_DEF *sda = nullptr;
    ASSERT_EQ(db_cache_diff_add_cursor(d.stream.get(), &sda, kLayerQuery), 0);
    EXPECT_LE(conn_->held_cursors, conn_->max_held_cursors) << i;
  }
  EXPECT_LT(conn_->max_held_cursors, open_cursors);
  EXPECT_GT(conn_->spatial_cache_nodes, 0);
  EXPECT_GT(conn_->diff_cache_nodes, 0);
  int32_t diff_held = conn_->diff_cache_nodes;
  int32_t generic_held = 0;
  for (int32_t i = 0; i < conn_->generic_cache_size; i++)
    for (auto *n = static_cast<DB_GenericCursorNode *>(conn_->generic_cache[i].head); n;
         n = n->next)
      generic_held += n->sda.stmthp != nullptr;
  db_cache_spatial_reset(conn_);
  EXPECT_EQ(conn_->spatial_cache_nodes, 0);
  EXPECT_EQ(conn_->spatial_cache_slots_used, 0);
  // What stays held is the generic and difference statements.
  EXPECT_EQ(conn_->held_cursors, baseline_ + generic_held + diff_held);
  db_cache_spatial_reset(conn_);  // a second reset finds nothing to free
  EXPECT_EQ(conn_->held_cursors, baseline_ + generic_held + diff_held);
  Query after(conn_, 3, {u"NAME"});
  EXPECT_NE(add(after), &after->spatial_sda);  // the slots are used again
}

TEST_F(CursorCaches, OrphanReleaseFreesOnlyTheDroppedLayer) {
  Query roads(conn_, 3, {u"NAME"});
  Query rivers(conn_, 7, {u"NAME"});
  add(roads);
  add(rivers);
  int32_t index = -1;
  ASSERT_EQ(db_cache_ptsonly_add_by_id(roads.get(), 3, &index), 0);
  conn_->ptsonly_cache[index].in_use = 1;
  int32_t held = conn_->held_cursors;
  db_buffer_deactivate(rivers.get());
  db_cache_spatial_free_orphans_by_id(conn_, 3);
  EXPECT_EQ(conn_->held_cursors, held - 2);  // the node and the entry
  EXPECT_EQ(conn_->ptsonly_cache[index].layer_id, 0);
  DB_SpatialCursorNode *node = nullptr;
  Query again(conn_, 7, {u"NAME"});
  EXPECT_EQ(db_cache_spatial_scan_by_id(conn_, again.get(), 7, &node), 0);
  Query gone(conn_, 3, {u"NAME"});
  EXPECT_EQ(db_cache_spatial_scan_by_id(conn_, gone.get(), 3, &node), -1);

  // Without spatial nodes the dropped layer's points-only entry still goes
  // (its statement names the dropped table); another layer's stays.
  db_cache_spatial_reset(conn_);
  ASSERT_EQ(conn_->spatial_cache_nodes, 0);
  int32_t other = -1;
  ASSERT_EQ(db_cache_ptsonly_add_by_id(roads.get(), 3, &index), 0);
  ASSERT_EQ(db_cache_ptsonly_add_by_id(rivers.get(), 7, &other), 0);
  held = conn_->held_cursors;
  db_cache_spatial_free_orphans_by_id(conn_, 3);
  EXPECT_EQ(conn_->ptsonly_cache[index].layer_id, 0);
  EXPECT_EQ(conn_->ptsonly_cache[other].layer_id, 7);
  EXPECT_EQ(conn_->held_cursors, held - 1);
}

TEST_F(CursorCaches, GenericNodesByTableAndQueryType) {
  ASSERT_EQ(db_cache_generic_initialize(conn_), 0);
  DB_GenericCursorNode *node = nullptr;
  EXPECT_EQ(db_cache_generic_scan_by_id(conn_, 42, 10, &node), -1);
  ASSERT_EQ(db_cache_generic_add_by_id(conn_, 42, 10, &node), 0);
  node->bind_buffer = calloc(1, 64);  // freed with the node
  db_sda_init(conn_, &node->sda);
  ASSERT_EQ(db_sda_prepare_stmt(&node->sda, kLayerQuery), 0);
  DB_GenericCursorNode *other = nullptr;
  ASSERT_EQ(db_cache_generic_add_by_id(conn_, 42, 14, &other), 0);
  EXPECT_NE(other, node);
  EXPECT_EQ(conn_->generic_cache[0].node_count, 2);
  EXPECT_EQ(conn_->generic_cache[0].adds, 2);

  const struct {
    int32_t table, type;
    bool hit;
  } cases[] = {{42, 10, true}, {42, 14, true}, {42, 11, false}, {43, 10, false}};
  for (const auto &k : cases) {
    SCOPED_TRACE(std::to_string(k.table) + "/" + std::to_string(k.type));
    DB_GenericCursorNode *found = nullptr;
    EXPECT_EQ(db_cache_generic_scan_by_id(conn_, k.table, k.type, &found), k.hit ? 0 : -1);
    if (k.hit) {
      EXPECT_EQ(found, k.type == 10 ? node : other);
    }
  }
  EXPECT_EQ(conn_->generic_cache_hits, 2);

  // A 201st table grows the cache by ten slots.
  for (int32_t t = 1; t < 200; t++)
    ASSERT_EQ(db_cache_generic_add_by_id(conn_, 1000 + t, 5, &other), 0);
  EXPECT_EQ(conn_->generic_cache_size, 200);
  ASSERT_EQ(db_cache_generic_add_by_id(conn_, 9999, 5, &other), 0);
  EXPECT_EQ(conn_->generic_cache_size, 210);
  ASSERT_EQ(db_cache_generic_scan_by_id(conn_, 42, 10, &node), 0);  // survived the move
  EXPECT_EQ(db_cache_generic_scan_by_id(conn_, 9999, 5, &other), 0);
}

TEST_F(CursorCaches, DifferenceChainsAreCountedAndReleasedAtClose) {
  ASSERT_EQ(db_cache_diff_initialize(conn_), 0);
  EXPECT_TRUE(conn_->cursor_cache_flags & 0x4);
  EXPECT_EQ(conn_->diff_cache_size, 200);
  EXPECT_EQ(db_cache_diff_create(conn_, 200), SE_INVALID_POINTER);  // no such slot
  conn_->diff_cache[4].key = 77;
  ASSERT_EQ(db_cache_diff_create(conn_, 4), 0);
  ASSERT_EQ(db_cache_diff_create(conn_, 4), 0);
  EXPECT_EQ(conn_->diff_cache[4].node_count, 2);
  EXPECT_EQ(conn_->diff_cache_nodes, 2);
  EXPECT_EQ(conn_->held_cursors, baseline_ + 2);
  auto *node = static_cast<DB_DiffCursorNode *>(conn_->diff_cache[4].head)->next->next;
  ASSERT_NE(node, nullptr);
  db_sda_init(conn_, &node->sda);
  ASSERT_EQ(db_sda_prepare_stmt(&node->sda, kLayerQuery), 0);
  node->where_clause = static_cast<SE_WCHAR *>(calloc(8, sizeof(SE_WCHAR)));
  db_cache_diff_close(conn_);  // everything freed (LeakSanitizer watches)
  EXPECT_EQ(conn_->diff_cache, nullptr);
  EXPECT_FALSE(conn_->cursor_cache_flags & 0x4);
  ASSERT_EQ(db_cache_diff_initialize(conn_), 0);  // made again on the next use
}

TEST_F(CursorCaches, PointsOnlyEntries) {
  Query q(conn_, 3, {u"NAME"});
  int32_t index = -1;
  EXPECT_EQ(db_cache_ptsonly_scan_by_id(q.get(), 3, &index), -1);
  ASSERT_EQ(db_cache_ptsonly_add_by_id(q.get(), 3, &index), 0);
  EXPECT_EQ(index, 0);
  // Not ready until its user marks it in use.
  EXPECT_EQ(db_cache_ptsonly_scan_by_id(q.get(), 3, &index), -1);
  conn_->ptsonly_cache[0].in_use = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&conn_->ptsonly_cache[0].points_sda, kLayerQuery), 0);
  EXPECT_EQ(db_cache_ptsonly_scan_by_id(q.get(), 3, &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(conn_->ptsonly_cache_hits, 1);

  conn_->ptsonly_cache_bypass = 1;
  EXPECT_EQ(db_cache_ptsonly_scan_by_id(q.get(), 3, &index), -1);
  EXPECT_EQ(db_cache_ptsonly_add_by_id(q.get(), 4, &index), -1);
  conn_->ptsonly_cache_bypass = 0;

  for (int32_t layer = 10; layer < 59; layer++)
    ASSERT_EQ(db_cache_ptsonly_add_by_id(q.get(), layer, &index), 0);
  EXPECT_EQ(db_cache_ptsonly_add_by_id(q.get(), 60, &index), -1);  // all 50 taken
  EXPECT_EQ(index, -1);
  int32_t held = conn_->held_cursors;
  db_cache_spatial_reset(conn_);
  EXPECT_EQ(conn_->ptsonly_cache_entries, 0);
  EXPECT_EQ(conn_->held_cursors, held - 50);  // one count each, however many statements
}

TEST_F(CursorCaches, DifferenceNodeIsFoundBySelectListAndSelection) {
  ASSERT_EQ(db_cache_diff_initialize(conn_), 0);
  {
    DiffQuery first(conn_, {u"NAME", u"LANES"}, u" where (lanes > 2) ");
    DB_SDA_DEF *sda = nullptr;
    ASSERT_EQ(db_cache_diff_add_cursor(first.stream.get(), &sda, kLayerQuery), 0);
    EXPECT_NE(sda, &first.stream->main_sda);  // a node of the cache
    EXPECT_EQ(conn_->held_cursors, baseline_ + 1);
    EXPECT_EQ(conn_->diff_cache_nodes, 1);
    EXPECT_EQ(conn_->diff_cache_misses, 1);
  }
  enum Change {
    kNone,
    kColumnCase,
    kWhere,
    kConstructWhere,
    kFilter,
    kStateZero,
    kSameTable,
    kLayer,
    kRegistration
  };
  const struct {
    const char *name;
    Change change;
    bool hit;
  } cases[] = {
      {"same_query", kNone, true},
      {"column_case_differs", kColumnCase, true},
      {"other_where", kWhere, false},
      {"construct_has_where", kConstructWhere, false},
      {"other_filter_type", kFilter, false},
      {"source_state_zero", kStateZero, false},
      {"second_table_repeats_first", kSameTable, false},
      {"other_layer", kLayer, false},
      {"other_registration", kRegistration, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    DiffQuery q(conn_, {k.change == kColumnCase ? u"name" : u"NAME", u"LANES"},
                k.change == kWhere ? u" where (lanes > 3) " : u" where (lanes > 2) ",
                k.change == kRegistration ? 99 : 21);
    if (k.change == kConstructWhere) {
      q.construct_where = u"lanes > 2";
      q.construct.where = reinterpret_cast<SE_WCHAR *>(q.construct_where.data());
    }
    if (k.change == kFilter) q.select.filter_type = DB_FILTER_UPDATE_DELETE;
    if (k.change == kStateZero) q.select.source_state_id = 0;
    if (k.change == kSameTable) q.tables[1].registration_id = 21;
    if (k.change == kLayer) q.stream->layer->layer_id = 4;
    DB_DiffCursorNode *node = nullptr;
    int32_t hits = conn_->diff_cache_hits;
    EXPECT_EQ(db_cache_diff_scan_by_id(conn_, q.stream.get(), q.tables[0].registration_id, &node),
              k.hit ? 0 : -1);
    EXPECT_EQ(node != nullptr, k.hit);
    EXPECT_EQ(conn_->diff_cache_hits, hits + (k.hit ? 1 : 0));
    if (!k.hit) continue;
    int32_t since = 0;
    ASSERT_EQ(db_sda_bind_by_pos(&node->sda, 1, &since, sizeof since, SQLT_INT, nullptr, nullptr),
              0);
    EXPECT_EQ(db_sda_execute_stmt(&node->sda, 0, DB_EXEC_PLAIN), 0);
  }
  // A second statement for the registration chains behind the first; the
  // close releases both (LeakSanitizer watches).
  DiffQuery other(conn_, {u"WIDTH"}, nullptr);
  DB_SDA_DEF *sda = nullptr;
  ASSERT_EQ(db_cache_diff_add_cursor(other.stream.get(), &sda, kLayerQuery), 0);
  EXPECT_EQ(conn_->diff_cache_slots_used, 1);
  EXPECT_EQ(conn_->diff_cache_nodes, 2);
  EXPECT_EQ(conn_->held_cursors, baseline_ + 2);
  db_cache_diff_close(conn_);
}

TEST_F(CursorCaches, DifferenceQueriesUseTheStreamsStatementWhenTheCacheMayNotGrow) {
  ASSERT_EQ(db_cache_diff_initialize(conn_), 0);
  const struct {
    const char *name;
    bool at_ceiling;
    bool flagged;
  } cases[] = {{"ceiling_minus_one", true, false}, {"stream_flagged", false, true}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    DiffQuery q(conn_, {u"NAME"}, nullptr);
    int32_t max = conn_->max_held_cursors;
    if (k.at_ceiling) conn_->max_held_cursors = conn_->held_cursors + 1;
    if (k.flagged) q.stream->query_flags |= DB_QFLAG_NO_CACHE_NODE;
    int32_t held = conn_->held_cursors, spatial_misses = conn_->spatial_cache_misses;
    DB_SDA_DEF *sda = nullptr;
    EXPECT_EQ(db_cache_diff_add_cursor(q.stream.get(), &sda, kLayerQuery), 0);
    conn_->max_held_cursors = max;
    EXPECT_EQ(sda, &q.stream->main_sda);
    EXPECT_EQ(conn_->held_cursors, held);
    EXPECT_EQ(conn_->spatial_cache_misses, spatial_misses + 1);
  }
  // 200 registrations fill the cache; the 201st gets the stream's own
  // statement and the stream is marked.
  for (int32_t r = 1; r <= 200; r++) {
    DiffQuery q(conn_, {u"NAME"}, nullptr, r);
    DB_SDA_DEF *sda = nullptr;
    ASSERT_EQ(db_cache_diff_add_cursor(q.stream.get(), &sda, u"SELECT 1 FROM DUAL"), 0);
  }
  DiffQuery last(conn_, {u"NAME"}, nullptr, 201);
  DB_SDA_DEF *sda = nullptr;
  ASSERT_EQ(db_cache_diff_add_cursor(last.stream.get(), &sda, kLayerQuery), 0);
  EXPECT_EQ(sda, &last.stream->main_sda);
  EXPECT_TRUE(last.stream->query_flags & DB_QFLAG_NO_CACHE_NODE);
  EXPECT_EQ(conn_->diff_cache_nodes, 200);
}

// A statement of a registration that goes stays whole for each open
// stream it is lent to, in the difference and in the generic cache: the
// stream fetches on to its last row, and the statement goes, uncounted,
// when the stream lets it go; the one no stream holds goes at once; the
// slot is free again once the last lent statement went. No lookup or add
// of the key finds the released slot meanwhile.
TEST_F(CursorCaches, AReleasedKeyKeepsTheStatementsOpenStreamsHoldUntilTheyLetGo) {
  ASSERT_EQ(db_cache_diff_initialize(conn_), 0);
  ASSERT_EQ(db_cache_generic_initialize(conn_), 0);
  constexpr const char16_t *kFiveRows = u"SELECT LEVEL FROM DUAL CONNECT BY LEVEL <= 5";
  constexpr int32_t kKey = 21;
  for (bool generic : {false, true}) {
    SCOPED_TRACE(generic ? "generic" : "difference");
    DiffQuery a(conn_, {u"N"}, nullptr, kKey), b(conn_, {u"N"}, nullptr, kKey),
        idle(conn_, {u"N"}, nullptr, kKey);
    // A statement of the key lent to each of three streams; the third
    // stream lets its statement go again.
    auto lend = [&](DiffQuery &q) -> DB_SDA_DEF * {
      q.stream->main_sda.ndfn_cols = 1;
      DB_SDA_DEF *sda = nullptr;
      if (!generic) {
        EXPECT_EQ(db_cache_diff_add_cursor(q.stream.get(), &sda, kFiveRows), 0);
        return sda;
      }
      DB_GenericCursorNode *node = nullptr;
      EXPECT_EQ(db_cache_generic_add_by_id(conn_, kKey, 10, &node), 0);
      db_sda_init(conn_, &node->sda);
      node->sda.ndfn_cols = 1;
      EXPECT_EQ(db_sda_prepare_stmt(&node->sda, kFiveRows), 0);
      EXPECT_EQ(db_cache_generic_lend(q.stream.get(), node), 0);
      return &node->sda;
    };
    DB_SDA_DEF *sa = lend(a), *sb = lend(b);
    lend(idle);
    ASSERT_TRUE(sa && sb && sa != sb);
    db_cache_release_stream(idle.stream.get());
    const int32_t &nodes = generic ? conn_->generic_cache_nodes : conn_->diff_cache_nodes;
    ASSERT_EQ(nodes, 3);
    ASSERT_EQ(conn_->held_cursors, baseline_ + 3);
    int32_t va = 0, vb = 0;
    auto next = [](DB_SDA_DEF *sda) { return db_sda_fetch(sda, 1); };
    for (auto [sda, v] : {std::pair{sa, &va}, std::pair{sb, &vb}}) {
      ASSERT_EQ(db_sda_define_by_pos(sda, 1, v, 4, SQLT_INT, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN), 0);
      ASSERT_EQ(next(sda), 0);
      ASSERT_EQ(next(sda), 0);
    }
    ASSERT_EQ(va, 2);

    if (generic)
      db_cache_generic_release_by_id(conn_, kKey);
    else
      db_cache_diff_release_by_id(conn_, kKey);
    EXPECT_EQ(nodes, 2) << "the statement no stream holds went";
    EXPECT_EQ(conn_->held_cursors, baseline_ + 2);
    DB_GenericCursorNode *found = nullptr;
    DB_DiffCursorNode *diff_found = nullptr;
    EXPECT_EQ(generic ? db_cache_generic_scan_by_id(conn_, kKey, 10, &found)
                      : db_cache_diff_scan_by_id(conn_, idle.stream.get(), kKey, &diff_found),
              -1);
    for (auto [sda, v] : {std::pair{sa, &va}, std::pair{sb, &vb}}) {
      std::string rows;
      int rc = 0;
      while ((rc = next(sda)) == 0) rows += std::to_string(*v);
      EXPECT_EQ(rows, "345") << "each open stream fetches on";
      EXPECT_EQ(rc, DB_ORA_NO_DATA);
    }
    db_cache_release_stream(a.stream.get());
    EXPECT_EQ(nodes, 1);
    EXPECT_EQ(conn_->held_cursors, baseline_ + 1);
    db_cache_release_stream(b.stream.get());
    EXPECT_EQ(nodes, 0);
    EXPECT_EQ(conn_->held_cursors, baseline_);
    DB_CursorCacheSlot *slots = generic ? conn_->generic_cache : conn_->diff_cache;
    EXPECT_EQ(slots[0].key, 0) << "the slot is free again";
    EXPECT_EQ(slots[0].node_count, 0);
    EXPECT_TRUE(generic ? !static_cast<DB_GenericCursorNode *>(slots[0].head)->next
                        : !static_cast<DB_DiffCursorNode *>(slots[0].head)->next);
  }
}

}  // namespace
}  // namespace instancetest
