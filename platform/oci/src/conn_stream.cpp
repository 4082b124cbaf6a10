// Queries streamed into their cursors: a query's framed pipeline sent
// when it opens, its rows read in single-row mode as the client fetches,
// copied into its cursor (or dropped) when another command must go out,
// and its framing settled once its last result is read. Invariant 3: see
// conn.h.
// Elsewhere: the framing itself (conn_transactions.cpp); the cursor's rows
// fetched into the client's defines (query.cpp).
#include <algorithm>

#include "conn_internal.h"

namespace oci_pg {

bool Conn::open_query(Cursor *c, std::vector<Cmd> body, Wrap wrap, OraError *err) {
  if (!temp_names_.empty() && !temporary_grants_hold(body, err)) return false;
  std::vector<Cmd> again = body;
  if (open_query_once(c, std::move(body), wrap, err)) return true;
  if (!temps_wanted() || !attach_temporary_tables()) return false;
  c->error = OraError();
  c->exhausted = false;
  c->head.reset();
  drop_done_preparations(again);
  return open_query_once(c, std::move(again), wrap, err);
}

bool Conn::open_query_once(Cursor *c, std::vector<Cmd> body, Wrap wrap, OraError *err) {
  finish_stream(true);
  if (lost_) {
    *err = ora_error(ORA_NOT_CONNECTED);
    return false;
  }
  auto st = std::make_unique<Stream>();
  st->frame = open_frame(st->cmds, body, wrap, false);
  st->query_at = st->frame.body_end - 1;
  st->cursor = c;
  for (const Cmd &cmd : st->cmds)
    if (!send(cmd)) {
      *err = server_error(nullptr);
      return false;
    }
  if (!PQpipelineSync(pg_)) {
    *err = server_error(nullptr);
    return false;
  }
  c->in_tx = tx_open_ || st->frame.began;
  c->streaming = true;
  c->conn = this;
  cursors_.push_back(c);
  stream_ = std::move(st);
  // Results of the commands before the query; a failure among them ends the
  // pipeline as a failed query would.
  for (size_t i = 0; i < stream_->query_at; ++i) {
    PGresult *r = PQgetResult(pg_);
    if (!r) {
      stream_end(nullptr, int(i));
      break;
    }
    ExecStatusType rs = PQresultStatus(r);
    note_prepared(stream_->cmds[i], rs);
    while (PGresult *extra = PQgetResult(pg_)) PQclear(extra);
    if (rs == PGRES_FATAL_ERROR) {
      stream_end(r, int(i));
      break;
    }
    PQclear(r);
  }
  if (stream_) {
    PQsetSingleRowMode(pg_);
    stream_step(Keep::Live);
  }
  if (c->locks_rows) finish_stream(true);     // Oracle locks every row at OPEN
  if (c->batches.empty() && c->error.code) {  // failed before any row
    *err = c->error;
    c->conn = nullptr;
    cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), c), cursors_.end());
    return false;
  }
  return true;
}

void Conn::next_rows(Cursor *c) {
  if (stream_ && stream_->cursor == c) {
    stream_step(Keep::Live);
  } else {  // nothing arrives for it any more
    c->streaming = false;
    if (!c->exhausted && !c->dead) c->dead = ORA_FETCH_OUT_OF_SEQUENCE;
  }
}

void Conn::finish_stream(bool keep_rows) {
  while (stream_) stream_step(keep_rows ? Keep::Copy : Keep::Drop);
}

// Copies row 0 of a single-row result to the end of c's rows.
static void copy_row(Cursor *c, const PGresult *r) {
  if (c->batches.empty() || !c->batches.back().block ||
      c->batches.back().block->data.size() > kRowBlockBytes) {
    Batch b;
    b.block = std::make_unique<RowBlock>();
    b.block->nfields = PQnfields(r);
    c->batches.push_back(std::move(b));
  }
  RowBlock &k = *c->batches.back().block;
  for (int j = 0; j < k.nfields; ++j) {
    if (PQgetisnull(r, 0, j)) {
      k.at.push_back(-1);
      k.len.push_back(0);
      continue;
    }
    int n = PQgetlength(r, 0, j);
    k.at.push_back(int32_t(k.data.size()));
    k.len.push_back(n);
    k.data.append(PQgetvalue(r, 0, j), size_t(n));
    k.data.push_back('\0');
  }
}

// Reads the next result of the streaming query.
void Conn::stream_step(Keep keep) {
  Cursor *c = stream_->cursor;
  PGresult *r = PQgetResult(pg_);
  if (!r) {
    stream_end(nullptr, int(stream_->query_at));
    return;
  }
  ExecStatusType rs = PQresultStatus(r);
  if (rs != PGRES_SINGLE_TUPLE && rs != PGRES_TUPLES_OK) {
    while (PGresult *extra = PQgetResult(pg_)) PQclear(extra);
    stream_end(r, int(stream_->query_at));
    return;
  }
  const int n = keep == Keep::Drop ? 0 : PQntuples(r);
  if (keep == Keep::Drop) {
    PQclear(r);
  } else if (n == 0) {  // the end: kept for its column descriptions
    if (!c->head)
      c->head.reset(r);
    else
      PQclear(r);
  } else if (keep == Keep::Copy && n == 1) {
    copy_row(c, r);
    PQclear(r);
  } else {
    Batch &b = c->batches.emplace_back();
    b.res.reset(r);
    b.res_rows = n;
  }
  if (rs == PGRES_TUPLES_OK) {
    while (PGresult *extra = PQgetResult(pg_)) PQclear(extra);
    stream_end(nullptr, -1);
  }
}

// The query's results are all read (failure: the result of the command that
// failed, at index fi; a null failure with fi >= 0: the connection broke):
// reads the rest of the pipeline and settles the framing.
void Conn::stream_end(PGresult *failure, int fi) {
  std::unique_ptr<Stream> st = std::move(stream_);
  Cursor *c = st->cursor;
  c->streaming = false;
  OraError oe;
  if (fi >= 0) {
    oe = server_error(failure);
    PQclear(failure);
  }
  size_t from = fi >= 0 ? size_t(fi) + 1 : st->query_at + 1;
  for (size_t i = from; i < st->cmds.size() && !lost_; ++i) {
    PGresult *r = PQgetResult(pg_);
    if (!r) {
      oe = server_error(nullptr);
      break;
    }
    ExecStatusType rs = PQresultStatus(r);
    note_prepared(st->cmds[i], rs);
    if (rs == PGRES_FATAL_ERROR && fi < 0) {
      oe = server_error(r);
      fi = int(i);
    }
    PQclear(r);
    while (PGresult *extra = PQgetResult(pg_)) PQclear(extra);
  }
  if (!lost_) {
    PGresult *sync = PQgetResult(pg_);
    if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) oe = server_error(nullptr);
    if (sync) PQclear(sync);
    settings_hold(&oe);
  }
  if (lost_) {
    c->error = oe;
    return;
  }
  c->exhausted = true;
  if (fi < 0) {
    frame_succeeded(st->frame);
    return;
  }
  c->error = oe;
  frame_failed(st->frame, fi, st->cmds.size());
}

void Conn::close_cursor(std::unique_ptr<Cursor> c) {
  if (!c) return;
  if (stream_ && stream_->cursor == c.get()) finish_stream(false);
  c->conn = nullptr;
  cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), c.get()), cursors_.end());
}

}  // namespace oci_pg
