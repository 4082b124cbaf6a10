// A version selection over one versioned table, as the tests of the
// versioned readers build it: the table's entry (registration, row-id
// column, the two columns its view lists, alias "v") and the selection of
// one state of one lineage over it. The record points into itself: it
// stays where it was made.
#pragma once

#include <cstdint>

#include "db_state_records.h"

namespace dbtest {

struct OneVersionedTable {
  const SE_WCHAR *columns[2];
  DB_StateSelectTable entry{};
  DB_StateSelect select{};

  OneVersionedTable(const SE_WCHAR *table, int32_t registration_id, const SE_WCHAR *rowid_column,
                    const SE_WCHAR *second_column, int64_t state_id, int64_t lineage_name)
      : columns{rowid_column, second_column} {
    entry.table_name = table;
    entry.registration_id = registration_id;
    entry.rowid_column = rowid_column;
    entry.columns = columns;
    entry.ncolumns = 2;
    entry.alias_text = u"v";
    select.filter_type = DB_FILTER_STANDARD;
    select.source_state_id = state_id;
    select.source_lineage_name = lineage_name;
    select.tables = &entry;
    select.table_count = 1;
  }
  OneVersionedTable(const OneVersionedTable &) = delete;
  OneVersionedTable &operator=(const OneVersionedTable &) = delete;
};

}  // namespace dbtest
