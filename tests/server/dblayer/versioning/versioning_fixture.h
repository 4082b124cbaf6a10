// A versioned table PARCELS (registration 7) in the test user's schema with
// its adds table A7, deletes table D7 and the lineage table, over which the
// version filters are executed.
//
// Lineage 1: states 0, 1, 2. Lineage 3: states 0, 1, 3 (3 branches off 1).
// Base rows 1 a, 2 b, 3 c, 4 d.
// State 1 deletes row 1 and adds row 5 e.
// State 2 updates row 2 to b2 and row 5 to e2 (a delete and an add each).
// State 3 deletes row 3 and adds row 6 f.
// Lineage 4: states 0, 1, 4. State 4 updates row 2 to b4 and row 4 to d4,
// and deletes rows 3 and 5.
// STATES holds 0 to 4 (0 and 1 closed) and 9, whose lineage 9 has no rows;
// the version DEFAULT points at state 2.
#pragma once

#include <string>
#include <vector>

#include "db_conn.h"
#include "db_state_records.h"

namespace versiontest {

// The logged-on connection with the table made once per binary; the
// repository schema owner is the test user.
DB_ConnectionRecord *conn();

// A state record of the fixture with its lineage ids (the states before it).
struct State {
  SE_StateRecord rec{};
  unsigned char buffer[64]{};
  State(int64_t state_id, int64_t lineage_name, const std::vector<int64_t> &before);
};

// The ids of a state record's lineage list.
std::vector<int64_t> lineage_of(const SE_StateRecord &rec);

// The table entry of PARCELS (columns OBJECTID and NAME, alias text "v").
DB_StateSelectTable parcels_entry();

// "id:name" of the rows 1 to 6 the query shows, ordered by id, joined by ","
// (a row shown twice is written with its count instead of its id).
std::u16string rows_of(const std::u16string &from_item);

// The text with every occurrence of the bind name written as the value.
std::u16string with_value(std::u16string text, const std::u16string &bind, int64_t value);

// The clause of one filter type from source to difference over the table
// entry (its table as the statement names it, the repository owner),
// with the binds the connection's SL conditions name written in as their
// values; with restore the restores are looked for among the deletes of
// the source lineage.
std::u16string filter_clause(DB_ConnectionRecord *conn, int type, SE_StateRecord *source,
                             SE_StateRecord *difference, DB_StateSelectTable table,
                             const SE_WCHAR *owner, bool restore = false,
                             const SE_LogFile *log = nullptr);

// Layer id of owner's table (spatial column SHAPE, -1000 to 1000 in x and
// y) recorded by the layer writers, and its tables made as a layer's are
// (an SDO_GEOMETRY layer's metadata row with them).
void make_layer(DB_ConnectionRecord *conn, const std::u16string &owner, int32_t id,
                const std::u16string &table, int32_t eflags, double gsize1);

}  // namespace versiontest
