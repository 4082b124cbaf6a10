// The statement-source check the SDO and ST write tests share: a stream
// handed the versioned-edit entry of a registration, after the bind under
// test was refused for an unknown source and for source 1 without an entry.
#pragma once

#include <gtest/gtest.h>

#include "db_edit_caches.h"
#include "db_instance.h"
#include "qel_status.h"

namespace edittest {

// The entry's adds-table insert (the stream then in source 1 with it), or
// null when the entry cannot be had.
template <class Bind>
DB_SDA_DEF *hand_edit_entry(DB_ConnectionRecord *conn, DB_StreamRecord *s, int32_t id, Bind bind) {
  DB_EditCacheEntry *entry = nullptr;
  EXPECT_EQ(db_cache_edit_get_by_id(conn, id, &entry), 0);
  if (!entry) return nullptr;
  s->feature_stmt_mode = 2;
  EXPECT_EQ(bind(), SE_DB_IO_ERROR) << "no such source";
  s->feature_stmt_mode = 1;
  EXPECT_EQ(bind(), SE_DB_IO_ERROR) << "no entry handed over";
  s->edit_cache_entry = entry;
  return &entry->adds_insert.sda;
}

}  // namespace edittest
