// Environments, the handle registry, and handle and descriptor allocation.
// A handle is valid only while registered (handles.h); allocation registers,
// freeing unregisters first and then releases what the handle owns.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "session.h"
#include "stmt.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

// Creates, looks up and frees OCI handles and descriptors. Allocation finds the live environment,
// makes a record for the requested kind, lists it among the environment's children and enters its
// address in a process-wide map from pointer to kind. Lookups read that map through a small
// per-thread cache. Freeing goes through destroy_handle, which recurses from an environment to its
// children and from a statement to its binds, defines and parameters. The map has one mutex and
// each environment another for its children; neither is taken here while the other is held.
std::mutex g_registry_mutex;
// Callers hold g_registry_mutex for as long as they use the map or an iterator into it.
std::unordered_map<const void *, ub4> &registry() {
  static auto *r = new std::unordered_map<const void *, ub4>;  // lives for the process
  return *r;
}
// Bumped whenever a handle leaves the registry.
std::atomic<uint64_t> g_registry_removals{0};

// Needs g_registry_mutex held by the caller. The address is looked up before anything is read
// through it, so an unknown pointer is refused without being dereferenced.
Handle *registry_lookup(const void *p, ub4 type) {
  auto it = registry().find(p);
  if (it == registry().end()) return nullptr;
  // Type 0 skips the kind check. Otherwise the kinds must be equal or fall in the same group: a
  // record registered as OCI_DTYPE_DATE also answers to OCI_DTYPE_TIMESTAMP_TZ, but not to
  // OCI_DTYPE_LOB.
  if (type && it->second != type) {
    // Descriptor kinds that share one record answer to each other's type.
    bool lob = (type == OCI_DTYPE_LOB || type == OCI_DTYPE_FILE) &&
               (it->second == OCI_DTYPE_LOB || it->second == OCI_DTYPE_FILE);
    bool dt = type >= OCI_DTYPE_DATE && type <= OCI_DTYPE_TIMESTAMP_LTZ &&
              it->second >= OCI_DTYPE_DATE && it->second <= OCI_DTYPE_TIMESTAMP_LTZ;
    if (!lob && !dt) return nullptr;
  }
  auto *h = static_cast<Handle *>(const_cast<void *>(p));
  return h->magic == kLiveMagic ? h : nullptr;
}

// Kinds that OCIHandleAlloc passes on to allocate. OCI_HTYPE_ENV is absent because an environment
// has no parent and is made by create_env.
bool is_handle_type(ub4 t) {
  switch (t) {
    case OCI_HTYPE_ERROR:
    case OCI_HTYPE_SVCCTX:
    case OCI_HTYPE_STMT:
    case OCI_HTYPE_DESCRIBE:
    case OCI_HTYPE_SERVER:
    case OCI_HTYPE_SESSION:
    case OCI_HTYPE_TRANS:
    case OCI_HTYPE_COMPLEXOBJECT:
    case OCI_HTYPE_SPOOL:
    case OCI_HTYPE_CPOOL:
      return true;
    default:
      return false;
  }
}

bool is_descriptor_type(ub4 t) {
  switch (t) {
    case OCI_DTYPE_LOB:
    case OCI_DTYPE_FILE:
    case OCI_DTYPE_SNAP:
    case OCI_DTYPE_PARAM:
    case OCI_DTYPE_ROWID:
    case OCI_DTYPE_DATE:
    case OCI_DTYPE_TIMESTAMP:
    case OCI_DTYPE_TIMESTAMP_TZ:
    case OCI_DTYPE_TIMESTAMP_LTZ:
    case OCI_DTYPE_INTERVAL_YM:
    case OCI_DTYPE_INTERVAL_DS:
      return true;
    default:
      return false;
  }
}

// A kind accepted by is_handle_type or is_descriptor_type needs a case here too, or allocate
// answers OCI_INVALID_HANDLE for it.
Handle *make(ub4 t) {
  switch (t) {
    case OCI_HTYPE_ERROR:
      return new OCIError;
    case OCI_HTYPE_SVCCTX:
      return new OCISvcCtx;
    case OCI_HTYPE_STMT:
      return new OCIStmt;
    case OCI_HTYPE_DESCRIBE:
      return new OCIDescribe;
    case OCI_HTYPE_SERVER:
      return new OCIServer;
    case OCI_HTYPE_SESSION:
      return new OCISession;
    case OCI_HTYPE_TRANS:
      return new OCITrans;
    case OCI_HTYPE_COMPLEXOBJECT:
      return new OCIComplexObject;
    case OCI_HTYPE_SPOOL:
      return new OCISPool;
    case OCI_HTYPE_CPOOL:
      return new OCICPool;
    case OCI_DTYPE_LOB:
    case OCI_DTYPE_FILE:
      return new OCILobLocator;
    case OCI_DTYPE_SNAP:
      return new OCISnapshot;
    case OCI_DTYPE_PARAM:
      return new OCIParam;
    case OCI_DTYPE_ROWID:
      return new OCIRowid;
    case OCI_DTYPE_DATE:
    case OCI_DTYPE_TIMESTAMP:
    case OCI_DTYPE_TIMESTAMP_TZ:
    case OCI_DTYPE_TIMESTAMP_LTZ:
      return new OCIDateTime;
    case OCI_DTYPE_INTERVAL_YM:
    case OCI_DTYPE_INTERVAL_DS:
      return new OCIInterval;
    default:
      return nullptr;
  }
}

// Allocates a handle or descriptor of kind t under env.
sword allocate(const void *parenth, void **out, ub4 t, size_t xtramem_sz, void **usrmempp) {
  if (!out) return OCI_INVALID_HANDLE;
  *out = nullptr;
  OCIEnv *env = live<OCIEnv>(parenth, OCI_HTYPE_ENV);
  if (!env) return OCI_INVALID_HANDLE;
  try {
    std::unique_ptr<Handle> h(make(t));
    if (!h) return OCI_INVALID_HANDLE;
    // The type must be set before registry_add, which copies it into the map as the kind later
    // lookups are checked against.
    h->type = t;
    h->env = env;
    if (xtramem_sz) {
      // The trailing parentheses zero the block. The handle owns it, so the caller's pointer dies
      // with the handle; with a size of 0, *usrmempp is left untouched.
      h->user_mem.reset(new char[xtramem_sz]());
      if (usrmempp) *usrmempp = h->user_mem.get();
    }
    {
      std::lock_guard<std::mutex> g(env->mu);
      env->children.insert(h.get());
    }
    registry_add(h.get());
    *out = h.release();
    return OCI_SUCCESS;
  } catch (...) {
    return OCI_ERROR;
  }
}

// Releases what a statement owns while the statement record itself still exists; destroy_handle
// deletes that afterwards.
void destroy_stmt_parts(OCIStmt *s) {
  // The lists are moved to locals because destroying a bind, define or parameter edits the
  // statement's own list, which would upset a loop running over it. Clearing each stmt pointer
  // below then makes destroy_handle skip that edit altogether.
  auto binds = std::move(s->binds);
  auto defines = std::move(s->defines);
  auto params = std::move(s->params);
  s->binds.clear();
  ++s->bind_epoch;
  s->defines.clear();
  s->params.clear();
  for (OCIBind *b : binds) {
    b->stmt = nullptr;
    destroy_handle(b);
  }
  for (OCIDefine *d : defines) {
    // Defines are indexed by position - 1, so a slot is null when its position was never defined
    // or its define was freed.
    if (!d) continue;
    d->stmt = nullptr;
    destroy_handle(d);
  }
  for (OCIParam *p : params) {
    p->stmt = nullptr;
    destroy_handle(p);
  }
  // The statement holds its connection weakly. If the connection still exists, the cursor is
  // closed through it under the call lock; if it has gone, only the local cursor object is
  // dropped.
  if (auto c = s->conn.lock()) {
    auto lock = call_lock(c.get(), s);
    c->close_cursor(std::move(s->cursor));
  }
  s->cursor.reset();
}

// Shared by both environment constructors. The environment's own env pointer stays null, so
// destroy_handle looks for no parent to detach it from.
sword create_env(OCIEnv **envhpp, ub4 mode, bool utf16, size_t xtramem_sz, void **usrmempp) {
  if (!envhpp) return OCI_ERROR;
  *envhpp = nullptr;
  try {
    auto env = std::make_unique<OCIEnv>();
    env->type = OCI_HTYPE_ENV;
    env->mode = mode;
    env->utf16 = utf16;
    if (xtramem_sz) {
      env->user_mem.reset(new char[xtramem_sz]());
      if (usrmempp) *usrmempp = env->user_mem.get();
    }
    registry_add(env.get());
    *envhpp = env.release();
    return OCI_SUCCESS;
  } catch (...) {
    return OCI_ERROR;
  }
}

}  // namespace

Handle::~Handle() = default;

void registry_add(Handle *h) {
  std::lock_guard<std::mutex> g(g_registry_mutex);
  registry()[h] = h->type;
}

// The counter rises after the erase and under the same lock, which makes every thread's cached
// answers stale at once, including those for other handles.
void registry_remove(Handle *h) {
  std::lock_guard<std::mutex> g(g_registry_mutex);
  registry().erase(h);
  g_registry_removals.fetch_add(1, std::memory_order_release);
}

Handle *registry_find(const void *p, ub4 type) {
  if (!p) return nullptr;
  // A thread's recent answers hold while no handle has left the registry
  // since: the calls of an execution or a fetch ask about the same few
  // handles (statement, error, service context, binds), each kept in a slot
  // of its own by its address.
  struct Answer {
    const void *p = nullptr;
    ub4 type = 0;
    uint64_t removals = 0;
  };
  constexpr size_t kSlots = 8;
  thread_local Answer answers[kSlots];
  const auto bits = reinterpret_cast<uintptr_t>(p);
  // Picks a slot from the address bits: 0x1010 gives (0x101 ^ 0x20) % 8 = 1, while 0x1000 and
  // 0x1090 both give 0 and displace each other. A collision only costs a locked lookup.
  Answer &last = answers[(bits >> 4 ^ bits >> 7) % kSlots];
  // The type compared is the one asked for, not the registered one, so asking for the same pointer
  // with type 0 and then with its exact kind misses the cache.
  if (last.p == p && last.type == type &&
      last.removals == g_registry_removals.load(std::memory_order_acquire)) {
    auto *h = static_cast<Handle *>(const_cast<void *>(p));
    return h->magic == kLiveMagic ? h : nullptr;
  }
  std::lock_guard<std::mutex> g(g_registry_mutex);
  Handle *h = registry_lookup(p, type);
  // Misses are not cached: registering a handle does not move the counter, so a remembered miss
  // would hide a handle later allocated at that address. A relaxed load is enough because removals
  // also happen under this mutex.
  if (h) last = {p, type, g_registry_removals.load(std::memory_order_relaxed)};
  return h;
}

// Does nothing on null. Otherwise h must be a live handle, since its fields are read without a
// registry check; the exported free calls do that check first.
void destroy_handle(Handle *h) {
  if (!h) return;
  registry_remove(h);
  h->magic = 0;
  if (h->type == OCI_HTYPE_ENV) {
    auto *env = static_cast<OCIEnv *>(h);
    // Statements first: they hold cursors of connections owned by servers.
    std::vector<Handle *> kids(env->children.begin(), env->children.end());
    std::stable_partition(kids.begin(), kids.end(),
                          [](Handle *k) { return k->type == OCI_HTYPE_STMT; });
    env->children.clear();
    // The loop runs over a copy because each child erases itself from children. It must not hold
    // env->mu, which each child locks for that erase, and the environment is deleted only after
    // the loop because the children still reach it through their env pointer.
    for (Handle *k : kids) destroy_handle(k);
  } else if (h->env) {
    std::lock_guard<std::mutex> g(h->env->mu);
    h->env->children.erase(h);
  }
  switch (h->type) {
    case OCI_HTYPE_STMT:
      destroy_stmt_parts(static_cast<OCIStmt *>(h));
      break;
    case OCI_HTYPE_BIND: {
      auto *b = static_cast<OCIBind *>(h);
      if (b->stmt) {
        // A bind freed by itself leaves its statement's list, and the new epoch forces the cached
        // bind map, which holds raw bind pointers, to be worked out again.
        std::erase(b->stmt->binds, b);
        ++b->stmt->bind_epoch;
      }
      break;
    }
    case OCI_HTYPE_DEFINE: {
      auto *d = static_cast<OCIDefine *>(h);
      // The slot is nulled, not erased, so the later defines keep their positions.
      if (d->stmt)
        for (auto &slot : d->stmt->defines)
          if (slot == d) slot = nullptr;
      break;
    }
    case OCI_DTYPE_PARAM: {
      auto *p = static_cast<OCIParam *>(h);
      if (p->stmt) std::erase(p->stmt->params, p);
      break;
    }
    default:
      break;
  }
  delete h;
}

}  // namespace oci_pg

extern "C" {

// The memory callbacks and their context are ignored. The character set follows the OCI_UTF16 bit
// of mode alone.
sword OCIEnvCreate(OCIEnv **envhpp, ub4 mode, void *, void *(*)(void *, size_t),
                   void *(*)(void *, void *, size_t), void (*)(void *, void *), size_t xtramem_sz,
                   void **usrmempp) {
  return create_env(envhpp, mode, (mode & OCI_UTF16) != 0, xtramem_sz, usrmempp);
}

sword OCIEnvNlsCreate(OCIEnv **envhpp, ub4 mode, void *, void *(*)(void *, size_t),
                      void *(*)(void *, void *, size_t), void (*)(void *, void *),
                      size_t xtramem_sz, void **usrmempp, ub2 charset, ub2 ncharset) {
  // 1000 (and 2000) are UTF-16; 0 (client default), 871 and 873 are UTF-8.
  auto known = [](ub2 cs) { return cs == 0 || cs == 871 || cs == 873 || cs == 1000 || cs == 2000; };
  // An explicit character set wins over mode: charset 871 with OCI_UTF16 set gives UTF-8, while
  // charset 0 with the same mode gives UTF-16.
  bool utf16 = charset == OCI_UTF16ID || charset == 2000 || (charset == 0 && (mode & OCI_UTF16));
  sword rc = create_env(envhpp, mode, utf16, xtramem_sz, usrmempp);
  if (rc == OCI_SUCCESS) (*envhpp)->ncharset = ncharset;
  // With an unknown character set the environment stays allocated and is still handed back, so the
  // caller can read the error from it and must free it.
  if (rc == OCI_SUCCESS && (!known(charset) || !known(ncharset))) {
    set_env_error(*envhpp, ORA_INVALID_CHARSET);
    return OCI_ERROR;
  }
  return rc;
}

// Releases nothing; environments are freed one by one through OCIHandleFree.
sword OCITerminate(ub4) { return OCI_SUCCESS; }

sword OCIHandleAlloc(const void *parenth, void **hndlpp, const ub4 type, const size_t xtramem_sz,
                     void **usrmempp) {
  if (!is_handle_type(type)) {
    // Handle kinds of interfaces this platform does not offer
    // (subscriptions, direct path, ...): ORA-03001 on the environment. Pool
    // handles are made: their calls answer ORA-03001 on the error handle.
    OCIEnv *env = live<OCIEnv>(parenth, OCI_HTYPE_ENV);
    // OCI_HTYPE_ENV and lower values, and those past OCI_HTYPE_LAST, are plain misuse and record
    // no error.
    if (!env || type <= OCI_HTYPE_ENV || type > OCI_HTYPE_LAST) return OCI_INVALID_HANDLE;
    if (hndlpp) *hndlpp = nullptr;
    set_env_error(env, ORA_UNIMPLEMENTED);
    return OCI_ERROR;
  }
  return allocate(parenth, hndlpp, type, xtramem_sz, usrmempp);
}

sword OCIHandleFree(void *hndlp, const ub4 type) {
  Handle *h = registry_find(hndlp, type);
  // The kind is checked again because a type of 0 finds any live record; a descriptor found that
  // way is refused here.
  if (!h || h->type >= OCI_DTYPE_FIRST) return OCI_INVALID_HANDLE;
  try {
    destroy_handle(h);
  } catch (...) {
    return OCI_ERROR;
  }
  return OCI_SUCCESS;
}

sword OCIDescriptorAlloc(const void *parenth, void **descpp, const ub4 type,
                         const size_t xtramem_sz, void **usrmempp) {
  if (!is_descriptor_type(type)) return OCI_INVALID_HANDLE;
  return allocate(parenth, descpp, type, xtramem_sz, usrmempp);
}

// An array of descriptors: each slot of the caller's array of array_size
// pointers gets a descriptor of its own. The first one remembers how many
// were made (OCIArrayDescriptorFree frees them all) and, when user memory
// is asked for, the array of the descriptors' chunks handed to the caller.
sword OCIArrayDescriptorAlloc(const void *parenth, void **descpp, const ub4 type, ub4 array_size,
                              const size_t xtramem_sz, void **usrmempp) {
  if (!descpp) return OCI_INVALID_HANDLE;
  if (!is_descriptor_type(type) || array_size == 0) return OCI_INVALID_HANDLE;
  std::unique_ptr<void *[]> chunks;
  try {
    if (xtramem_sz && usrmempp) chunks.reset(new void *[array_size]());
  } catch (...) {
    return OCI_ERROR;
  }
  for (ub4 i = 0; i < array_size; ++i) {
    sword rc = allocate(parenth, &descpp[i], type, xtramem_sz, chunks ? &chunks[i] : nullptr);
    if (rc != OCI_SUCCESS) {
      // A failure at index 2 frees slots 0 and 1; allocate has already nulled slot 2, and later
      // slots are untouched.
      for (ub4 k = 0; k < i; ++k) {
        OCIDescriptorFree(descpp[k], type);
        descpp[k] = nullptr;
      }
      return rc;
    }
  }
  auto *first = static_cast<Handle *>(descpp[0]);
  first->array_count = array_size;
  if (chunks) {
    *usrmempp = chunks.get();
    // The first descriptor owns the chunk array, so *usrmempp stays valid until that descriptor is
    // freed.
    first->array_chunks = std::move(chunks);
  }
  return OCI_SUCCESS;
}

sword OCIArrayDescriptorFree(void **descp, const ub4 type) {
  if (!descp) return OCI_INVALID_HANDLE;
  Handle *first = registry_find(descp[0], type);
  if (!first || first->type < OCI_DTYPE_FIRST || first->array_count == 0) return OCI_INVALID_HANDLE;
  const ub4 n = first->array_count;
  // Counts down so that slot 0, which holds the count and the chunk array, goes last. The count
  // was copied out beforehand, and null slots are skipped.
  for (ub4 i = n; i-- > 0;)
    if (descp[i]) OCIDescriptorFree(descp[i], type);
  return OCI_SUCCESS;
}

sword OCIDescriptorFree(void *descp, const ub4 type) {
  Handle *h = registry_find(descp, type);
  if (!h || h->type < OCI_DTYPE_FIRST) return OCI_INVALID_HANDLE;
  try {
    destroy_handle(h);
  } catch (...) {
    return OCI_ERROR;
  }
  return OCI_SUCCESS;
}

}  // extern "C"
