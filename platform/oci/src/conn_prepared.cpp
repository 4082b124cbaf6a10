// Prepared statements: each text's kept entry (by the text and its
// parameters' types), prepared on the server at its second use; which
// preparations took effect, and those a second run no longer sends;
// letting go of the texts past kMaxPrepared, and of a text whose plan went
// stale (DEALLOCATE at the start of the next round trip).
// Elsewhere: what a kept entry learns about its results' forms, and its
// wire texts (conn_forms.cpp).
#include <algorithm>
#include <memory>
#include <string>

#include "conn.h"

namespace oci_pg {

// Records whether a preparation sent in a pipeline took effect.
void Conn::note_prepared(const Cmd &c, ExecStatusType st) {
  if (c.op != Cmd::Op::Prepare || c.name.empty()) return;
  auto k = prepared_key_.find(c.name);
  if (k != prepared_key_.end())
    prepared_[k->second].state = st == PGRES_COMMAND_OK ? Prepared::Ready : Prepared::None;
}

void Conn::take_pending(std::vector<Cmd> &cmds) {
  for (auto &s : pending_) cmds.push_back(Cmd::sql(std::move(s)));
  pending_.clear();
}

// The preparations of cmds that took effect in a failed run: a second run
// only executes them.
void Conn::drop_done_preparations(std::vector<Cmd> &cmds) const {
  cmds.erase(std::remove_if(cmds.begin(), cmds.end(),
                            [&](const Cmd &c) {
                              if (c.op != Cmd::Op::Prepare || c.name.empty()) return false;
                              auto k = prepared_key_.find(c.name);
                              if (k == prepared_key_.end()) return false;
                              auto p = prepared_.find(k->second);
                              return p != prepared_.end() && p->second.state == Prepared::Ready;
                            }),
             cmds.end());
}

// The text, a NUL, then each parameter's type as its raw bytes and its
// format as one byte: a key made without a conversion per parameter (an
// array INSERT has thousands).
std::string Conn::prepared_key(const std::string &sql, const ParamRow *params) {
  const size_t n = params ? params->types.size() : 0;
  std::string key;
  key.reserve(sql.size() + 1 + n * (sizeof(Oid) + 1));
  key = sql;
  key.push_back('\0');
  if (n) {
    key.append(reinterpret_cast<const char *>(params->types.data()), n * sizeof(Oid));
    for (size_t i = 0; i < n; ++i) key.push_back(params->formats[i] ? 'b' : 't');
  }
  return key;
}

Conn::Prepared &Conn::prepared_entry(const std::string &sql, const ParamRow *params,
                                     std::string *key) {
  *key = prepared_key(sql, params);
  auto it = prepared_.find(*key);
  if (it == prepared_.end()) {
    if (prepared_.size() >= evict_at_) evict_prepared();
    it = prepared_.emplace(*key, Prepared{}).first;
  }
  return it->second;
}

void Conn::add_exec(std::vector<Cmd> &cmds, const std::string &sql, const ParamRow *params,
                    bool binary_results) {
  std::string key;
  add_exec_of(cmds, sql, params, prepared_entry(sql, params, &key), key, binary_results);
}

void Conn::add_exec_of(std::vector<Cmd> &cmds, const std::string &sql, const ParamRow *params,
                       Prepared &p, const std::string &key, bool binary_results) {
  ++p.uses;
  // Queued by commands given up before they were sent: it never happened.
  if (p.state == Prepared::Queued && !p.held()) p.state = Prepared::None;
  if (p.state == Prepared::None && p.uses >= 2) {
    if (p.name.empty()) {
      p.name = "oci_p" + std::to_string(next_prepared_id_++);
      p.holds = std::make_shared<char>();
      prepared_key_[p.name] = key;
    }
    Cmd prep;
    prep.op = Cmd::Op::Prepare;
    prep.name = p.name;
    prep.text = sql;
    if (params) prep.types = params->types;
    prep.holds = p.holds;
    cmds.push_back(std::move(prep));
    p.state = Prepared::Queued;
  }
  if (p.state != Prepared::None) {
    Cmd ex;
    ex.op = Cmd::Op::ExecPrepared;
    ex.text = p.name;
    ex.params = params;
    ex.holds = p.holds;
    cmds.push_back(std::move(ex));
  } else {
    cmds.push_back(Cmd::sql(sql, params));
  }
  cmds.back().result_format = binary_results ? 1 : 0;
}

// Lets go of every kept text no command names: a command built earlier
// (in a body still being built, kept for a second run, or in a streaming
// query's pipeline) goes out as built. The server statements go at the
// start of the next round trip, which holds no command naming them.
void Conn::evict_prepared() {
  for (auto it = prepared_.begin(); it != prepared_.end();) {
    const Prepared &p = it->second;
    if (p.held()) {
      ++it;
      continue;
    }
    if (p.state == Prepared::Ready) pending_.push_back("DEALLOCATE " + p.name);
    if (!p.name.empty()) prepared_key_.erase(p.name);
    it = prepared_.erase(it);
  }
  // Texts still named stay; the next eviction waits until as many again
  // are new, so that building a very long body does not scan at each one.
  evict_at_ = std::max(kMaxPrepared, prepared_.size() + kMaxPrepared / 2);
}

void Conn::forget_prepared(const std::string &sql, const ParamRow *params) {
  auto it = prepared_.find(prepared_key(sql, params));
  if (it == prepared_.end()) return;
  if (!it->second.wire_sql.empty()) {  // its wire text's plan went with it
    const std::string wire_sql = it->second.wire_sql;
    forget_prepared(wire_sql, params);
    it = prepared_.find(prepared_key(sql, params));
    if (it == prepared_.end()) return;
  }
  if (it->second.state == Prepared::Ready) pending_.push_back("DEALLOCATE " + it->second.name);
  prepared_key_.erase(it->second.name);
  prepared_.erase(it);
}

}  // namespace oci_pg
