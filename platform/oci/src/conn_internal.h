// What the modules of the server session (conn.cpp and the conn_*.cpp
// beside it) share and nothing else sees: the framing of one Oracle
// statement, which conn_transactions.cpp opens and settles and a streamed
// query keeps until its last result, and the streamed query's pipeline,
// which the session reads to its end or drops. The rest of the session
// (its contract and invariants) is in conn.h.
#pragma once

#include <cstddef>
#include <vector>

#include "conn.h"

namespace oci_pg {

// Framing of one Oracle statement. Before it: COMMIT (DDL in a transaction),
// a savepoint of the chain (a statement inside a transaction), BEGIN (the
// first statement of one), or nothing; after it: COMMIT for a
// commit-on-success execution. The chain (see conn.h) is released as a whole
// before it grows past kMaxChain and before a user's SAVEPOINT.
struct Conn::Frame {
  bool savepoint = false, probe = false, began = false, commit_first = false;
  bool final_commit = false;
  bool new_savepoint = false;  // the chain grew by one (else its clean innermost one serves)
  int release_at = -1;         // index of the chain's RELEASE, when sent first
  int savepoint_at = -1;       // index of the new SAVEPOINT
  int depth = 0;               // chain savepoints below this statement's own
  size_t body_at = 0, body_end = 0;
  int first_commit_end = -1;  // index of the leading COMMIT (commit_first)
};

// Streaming queries. The pipeline of an open query: its framing commands,
// the query (in single-row mode) and the sync. Results come in order; those
// before the query are read by open_query, the rest by stream_step and
// stream_end.
struct Conn::Stream {
  Cursor *cursor = nullptr;
  std::vector<Cmd> cmds;
  Frame frame;
  size_t query_at = 0;  // index of the query in cmds
};

}  // namespace oci_pg
