// The spatial cursor cache's test set-up, shared by the tests of the cache
// and of the binding of a node to a search: a stream querying one layer's
// table as the query paths hand it to the cache, and the owner's connection
// with the spatial cache created.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_instance_fixture.h"
#include "instance_internal.h"

namespace instancetest {

constexpr const char16_t *kLayerQuery =
    u"SELECT layer_id, table_name FROM LAYERS WHERE layer_id > :1";

inline void copy16(SE_WCHAR *dst, const std::u16string &src) {
  memcpy(dst, src.c_str(), (src.size() + 1) * sizeof(SE_WCHAR));
}

// A stream on the connection querying one layer's table with a select list
// and an optional where clause, as the query paths hand it to the cache.
class Query {
 public:
  Query(DB_ConnectionRecord *conn, int32_t layer_id, std::vector<std::u16string> columns,
        const char16_t *where = nullptr, int32_t query_kind = 5)
      : stream_(conn, 10, 1000, 1600) {
    DB_StreamRecord *s = stream_.get();
    stream_.layer().layer_id = layer_id;
    stream_.layer().gsize1 = 100;
    copy16(s->table_name, u"ROADS");
    defs_.resize(columns.size());
    for (size_t i = 0; i < columns.size(); i++) copy16(defs_[i].name, columns[i]);
    s->column_defs = defs_.data();
    s->column_count = static_cast<int16_t>(columns.size());
    s->query_kind = query_kind;
    s->spatial_sda.nbind_cols = 1;  // the query builder's counts
    if (where) {
      std::u16string w(where);
      s->where_clause = static_cast<SE_WCHAR *>(calloc(w.size() + 1, sizeof(SE_WCHAR)));
      copy16(s->where_clause, w);
    }
  }
  ~Query() { stream_->column_defs = nullptr; }
  DB_StreamRecord *operator->() const { return stream_.get(); }
  DB_StreamRecord *get() const { return stream_.get(); }

 private:
  LayerStream stream_;
  std::vector<SE_COLUMN_DEFW> defs_;
};

// The owner's connection with the spatial cache created; baseline_ is the
// statements it held before the test.
class CursorCaches : public OwnerConnectionTest {
 protected:
  void SetUp() override {
    OwnerConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(db_cache_spatial_initialize(conn_, nullptr), 0);
    baseline_ = conn_->held_cursors;
  }
  // Adds a spatial node for q and checks that the statement it got runs.
  DB_SDA_DEF *add(const Query &q) {
    DB_SDA_DEF *sda = nullptr;
    EXPECT_EQ(db_cache_spatial_add_cursor(q.get(), &sda, kLayerQuery), 0);
    return sda;
  }
  int32_t baseline_ = 0;
};

}  // namespace instancetest
