// The names the server would resolve that Oracle has not, and the check of
// the routines and relations a statement names against them: a name given
// in a statement's text reaches the server quoted as Oracle reads it, so
// the server finds it where Oracle would (the user's and granted objects,
// Oracle's own, all in Oracle's case) and, spelt in the server's own case,
// among its own routines, catalogues and schemas and the platform's
// helpers, which Oracle knows nothing of. Those are refused here as Oracle
// refuses a name it does not know.
// Not here: the names the translator writes itself (its built-in table,
// names.cpp), which never come from the text.
#include <atomic>
#include <mutex>

#include "names.h"
#include "translate.h"
#include "xlat.h"

namespace oci_pg {

namespace {

std::mutex g_names_mu;
std::shared_ptr<const ServerNames> g_names;  // guarded by g_names_mu
std::atomic<uint64_t> g_generation{0};

std::shared_ptr<const ServerNames> S_names() {
  std::lock_guard<std::mutex> lock(g_names_mu);
  return g_names;
}

// Names the server and the platform keep for their own whatever the
// catalogue says: the server's schemas and objects ("pg_") and the
// platform's schema and helpers ("oci_").
bool S_own_prefix(const std::string &name) {
  return name.rfind("pg_", 0) == 0 || name.rfind("oci_", 0) == 0;
}

// A schema of the server's or the platform's (the standard catalogue's
// among them), no Oracle user's.
bool S_server_schema(const ServerNames *names, const std::string &name) {
  return S_own_prefix(name) || name == "information_schema" ||
         (names && names->schemas.count(name));
}

// Whether the server would resolve name n (Oracle's case, one to three
// parts: [schema.]name or schema.package.member) among its own objects.
bool S_names_server_object(const NameParts &n, bool routine) {
  const std::shared_ptr<const ServerNames> names = S_names();
  if (n.size() >= 2)
    return S_server_schema(names.get(), n[0]) || (names && names->owned.count(n[0] + "." + n[1]));
  if (n.size() != 1) return false;
  if (S_own_prefix(n[0])) return true;
  return names && (routine ? names->routines : names->relations).count(n[0]);
}

}  // namespace

void set_server_names(std::shared_ptr<const ServerNames> names) {
  {
    std::lock_guard<std::mutex> lock(g_names_mu);
    g_names = std::move(names);
  }
  ++g_generation;
  forget_translations();
}

bool server_names_known() { return S_names() != nullptr; }

uint64_t server_names_generation() { return g_generation.load(); }

void Xlat::check_named_routine(const NameParts &n) const {
  if (!S_names_server_object(n, true)) return;
  std::string name;
  for (const std::string &part : n) name += (name.empty() ? "" : ".") + quote_ident(part);
  fail(ORA_INVALID_IDENTIFIER, name + ": invalid identifier");
}

void Xlat::check_named_relation(const NameParts &n, int code, const char *msg) const {
  if (S_names_server_object(n, false)) fail(code, msg);
}

}  // namespace oci_pg
