// The host's lock operations on a server record: who owns a lock (the
// active proxy session's id or the record's), the record's local lists of
// its layer, state and table locks (an automatic lock covered by a lock of
// the same owner costs no database call and is written when the covering
// lock goes), and listing, search and display of the instance's locks. The
// lock rows and their conflicts are the lock-table module's.
//
// Invariants of the local lists:
//   1. An entry is recorded exactly when a lock row stands for it.
//   2. An unrecorded layer entry has code 4 and an unrecorded state entry a
//      code of 4 or more; each is covered by an explicit entry of its owner.
//   3. Table entries are always recorded.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "qel_status.h"
#include "shared_state_internal.h"

namespace {

// Locks are filed under this id when they are taken and looked up by it when they are released. It
// is worked out afresh on each call: with active_proxy_id 57 the owner is 57, with 0 or no
// connection it is rec->qel_id. A lock taken under one proxy is therefore found again only while
// that proxy is the active one.
int32_t S_owner(const SM_ServerRecord *rec) {
  const DB_ConnectionRecord *c = rec->conn;
  return c && c->active_proxy_id >= 1 ? c->active_proxy_id : rec->qel_id;
}

// Must stay the same test as in S_owner, since it tells the delete-user calls whether locks may
// stand under a proxy's id rather than the record's.
bool S_proxy_active(const SM_ServerRecord *rec) {
  return rec->conn && rec->conn->active_proxy_id >= 1;
}

// Unlinks the first entry of a list that pred accepts; true when one was.
template <typename Entry, typename Pred>
bool S_unlink_first(Entry **head, Pred pred) {
  // Walks the links rather than the entries, so removing the head needs no special case: *at is
  // then the list head itself.
  for (Entry **at = head; *at; at = &(*at)->next) {
    if (pred(**at)) {
      Entry *gone = *at;
      *at = gone->next;
      // Entries come from calloc, hence free. Pointers to the entry kept by a caller are dead
      // after this.
      free(gone);
      return true;
    }
  }
  return false;
}

// Gives the first match or null. S_push adds at the head, so with several matches the newest entry
// is the one found.
template <typename Entry, typename Pred>
Entry *S_find(Entry *head, Pred pred) {
  for (Entry *e = head; e; e = e->next)
    if (pred(*e)) return e;
  return nullptr;
}

// The list takes over the entry, so the caller must not free it after the push.
template <typename Entry>
void S_push(Entry **head, Entry *e) {
  e->next = *head;
  *head = e;
}

// ---- Layer locks ------------------------------------------------------------

int S_layer_delete(SM_ServerRecord *rec, int32_t layer_id, bool automatic) {
  int32_t owner = S_owner(rec);
  // Entries of other owners on the same layer are passed over: one record can hold locks under its
  // own id and under proxy ids.
  auto mine = [&](const SM_LayerLockEntry &e) {
    return e.layer_id == layer_id && e.qel_id == owner;
  };
  if (automatic) {
    // An unrecorded automatic lock has no row, so dropping its entry is the whole release. It is
    // tried first so that no row delete is sent for a row that was not written.
    auto unwritten = [&](const SM_LayerLockEntry &e) {
      return mine(e) && e.code == 4 && !e.recorded;
    };
    if (S_unlink_first(&rec->layer_lock_list, unwritten)) return SE_SUCCESS;
    // Past this test the automatic lock is a recorded one, because an unrecorded one would have
    // been unlinked above.
    if (!S_find(rec->layer_lock_list,
                [&](const SM_LayerLockEntry &e) { return mine(e) && e.code == 4; }))
      return SE_TABLE_NOT_LOCKED;
  } else {
    // Tested before the covered lock is looked at, so a delete without an explicit lock changes
    // neither the list nor the database.
    if (!S_find(rec->layer_lock_list,
                [&](const SM_LayerLockEntry &e) { return mine(e) && e.code != 4; }))
      return SE_TABLE_NOT_LOCKED;
    // The automatic lock the explicit one covered now needs its own row.
    SM_LayerLockEntry *covered = S_find(rec->layer_lock_list, [&](const SM_LayerLockEntry &e) {
      return mine(e) && e.code == 4 && !e.recorded;
    });
    // The automatic row is written before the explicit one is deleted, so there is no moment
    // between the two in which the owner has neither. If the write is refused, the entry is
    // dropped to keep the list in step with the rows, and the explicit delete still goes ahead.
    if (covered) {
      if (DBS_layer_lock_add(rec->conn, owner, layer_id, 4, covered->area) == SE_SUCCESS)
        covered->recorded = 1;
      else
        S_unlink_first(&rec->layer_lock_list,
                       [&](const SM_LayerLockEntry &e) { return &e == covered; });
    }
  }
  // The flag tells the lock table which of the owner's locks on the layer to remove, since an
  // automatic and an explicit one can stand side by side.
  int rc = DBS_layer_lock_delete(rec->conn, owner, layer_id, automatic ? 1 : 0);
  // After an I/O error the row may still stand, so the entry stays and the delete can be tried
  // again. Other results, failures included, let the entry go.
  if (rc == SE_DB_IO_ERROR) return rc;
  // Matches only the kind being deleted. Deleting an explicit lock of code 1 leaves the code 4
  // entry that was just written, because (4 == 4) is not equal to automatic, which is false.
  S_unlink_first(&rec->layer_lock_list,
                 [&](const SM_LayerLockEntry &e) { return mine(e) && (e.code == 4) == automatic; });
  return rc;
}

// ---- State locks ------------------------------------------------------------

bool S_exclusive_state_code(int code) { return code == 1 || code == 3 || code == 5 || code == 6; }

// Builds an entry for the current owner but does not link it; until S_push the caller has to free
// it on each way out. The code is narrowed to 16 bits, and calloc leaves the remaining fields
// zero.
SM_StateLockEntry *S_state_entry(SM_ServerRecord *rec, int64_t state_id, int32_t code,
                                 int recorded) {
  auto *e = static_cast<SM_StateLockEntry *>(calloc(1, sizeof(SM_StateLockEntry)));
  if (!e) return nullptr;
  e->lock.qel_id = S_owner(rec);
  e->lock.state_id = state_id;
  e->lock.lock_type = static_cast<int16_t>(code);
  e->recorded = recorded;
  return e;
}

// ---- Display ----------------------------------------------------------------

const char *const kLayerNames[] = {"Shared Layer", "Update Layer", "Shared Area", "Update Area",
                                   "Auto Area"};
// The position is the lock code, so the order matters: 0 to 3 are the explicit codes, 4 and above
// the automatic ones and the mark. The count given to S_name must grow with the table.
const char *const kStateNames[] = {"Shared Tree",     "Exclusive Tree",    "Shared State",
                                   "Exclusive State", "Auto Shared State", "Auto Exclusive State",
                                   "State Mark"};
const char *const kTableNames[] = {"", "Shared Table", "Exclusive Table"};
const char *const kObjectNames[] = {"Shared Object", "Exclusive Object", "Auto Exclusive Object"};

// The bounds test keeps an unexpected code in a lock row from reading past the table. With the
// seven state names, code 6 gives "State Mark" and code 7 gives "Unknown".
const char *S_name(const char *const *names, int n, int code) {
  return code >= 0 && code < n ? names[code] : "Unknown";
}

// The result is a string constant, so callers neither free nor copy it.
const char *S_application(int32_t id) {
  switch (id) {
    case 1:
      return "User";
    case 999:
      return "Korvex Internal";
    case 1001:
      return "Durorodazuv";
    default:
      return "Other";
  }
}

// Hands a formatted line to the log as text (never as a format).
void S_print(SE_ERRLOG log, const char *line) { SES_print_qelerr(log, 0, "%s", line); }

// ---- Reading ----------------------------------------------------------------

// Runs a scan to its end (or the callback's nonzero answer); -4 given as 0.
template <typename Record, typename Step, typename Call>
int S_find_all(Step step, Call call) {
  // One record serves the whole scan and is overwritten by each step, so a callback that wants to
  // keep a row must copy it.
  Record r{};
  // Mode 1 both starts the scan and delivers the first row; mode 2 fetches the next one. An empty
  // table answers SE_FINISHED here already, and the loop is skipped.
  int rc = step(1, &r);
  while (rc == SE_SUCCESS) {
    int answer = call(&r);
    if (answer != 0) {
      // Stopping early leaves the scan open, so mode 3 closes it before the answer is returned.
      // The handle belongs to the record and is used again by the next scan.
      step(3, &r);
      // A callback can stop with SE_FINISHED to say it has seen enough, which counts as success.
      // Another nonzero answer reaches the caller unchanged.
      return answer == SE_FINISHED ? SE_SUCCESS : answer;
    }
    rc = step(2, &r);
  }
  return rc == SE_FINISHED ? SE_SUCCESS : rc;
}

// The scan steps of each lock table on the record's scan handle; the
// condition (or none) applies to the start.
auto S_layer_rows(SM_ServerRecord *rec, const SE_WCHAR *condition) {
  // Captures the condition as a pointer, not its text, so the buffer must live until the scan has
  // started. The handle is the record's single one for layer locks: a callback that begins another
  // layer scan on the same record would work on the handle of the running one.
  return [rec, condition](int mode, layer_lock_t *r) {
    return DBS_layer_lock_scan(rec->conn, mode, mode == 1 ? condition : nullptr, r,
                               &rec->layer_lock_scan);
  };
}
auto S_state_rows(SM_ServerRecord *rec) {
  // State locks are read without a condition, so a caller that wants fewer rows filters them in
  // its callback.
  return [rec](int mode, state_lock_t *r) {
    return DBS_state_lock_scan(rec->conn, mode, nullptr, 0, r, &rec->state_lock_scan);
  };
}
auto S_table_rows(SM_ServerRecord *rec, const SE_WCHAR *condition) {
  return [rec, condition](int mode, table_lock_t *r) {
    return DBS_table_lock_scan(rec->conn, mode, mode == 1 ? condition : nullptr, r,
                               &rec->table_lock_scan);
  };
}
auto S_object_rows(SM_ServerRecord *rec, const SE_WCHAR *condition) {
  return [rec, condition](int mode, object_lock_t *r) {
    return DBS_object_lock_scan(rec->conn, mode, mode == 1 ? condition : nullptr, r,
                                &rec->object_lock_scan);
  };
}

// Every row of a layer (table) lock scan, or those of the condition, to
// the host's callback.
int S_layer_find(SM_ServerRecord *rec, const SE_WCHAR *condition,
                 int (*callback)(void *, layer_lock_t *), void *user_data) {
  return S_find_all<layer_lock_t>(S_layer_rows(rec, condition),
                                  [&](layer_lock_t *r) { return callback(user_data, r); });
}
int S_table_find(SM_ServerRecord *rec, const SE_WCHAR *condition,
                 int (*callback)(void *, table_lock_t *), void *user_data) {
  return S_find_all<table_lock_t>(S_table_rows(rec, condition),
                                  [&](table_lock_t *r) { return callback(user_data, r); });
}

}  // namespace

// ---- Layer locks ------------------------------------------------------------------

extern "C" int SM_lock_add(SM_ServerRecord *rec, int32_t layer_id, int32_t code,
                           const int64_t *area) try {
  // The function try block around the body keeps exceptions from leaving a C entry point; they end
  // in db_entry_failed instead. The entry points below follow the same pattern.
  if (!rec) return SE_INVALID_POINTER;
  // With bypass_shared set the call reports success and does nothing: no row and no entry. The
  // matching deletes make the same test, otherwise they would answer SE_TABLE_NOT_LOCKED for a
  // lock reported as taken.
  if (rec->bypass_shared) return SE_SUCCESS;
  // An area lock without its area is refused, as the lock table refuses it
  // (an entry kept here would be written later with an empty box).
  if (code >= 2 && !area) return SE_INVALID_PARAM_VALUE;
  // Allocated before the database call, so running out of memory cannot leave a row without its
  // entry.
  auto *e = static_cast<SM_LayerLockEntry *>(calloc(1, sizeof(SM_LayerLockEntry)));
  if (!e) return SE_OUT_OF_MEMORY;
  e->qel_id = S_owner(rec);
  e->layer_id = layer_id;
  e->code = code;
  // Copies the full size of the entry's area, so the caller must supply that many values. For
  // codes below 2 the area may be null, and the zeros from calloc stay.
  if (area) std::memcpy(e->area, area, sizeof e->area);
  // Only code 1 of the same owner covers an automatic lock. With code 1 held on layer 12, adding
  // code 4 makes an entry but no row; with code 0 or 3 held, the row is written.
  bool covered = code == 4 && S_find(rec->layer_lock_list, [&](const SM_LayerLockEntry &x) {
                   return x.layer_id == layer_id && x.qel_id == e->qel_id && x.code == 1;
                 });
  if (!covered) {
    int rc = DBS_layer_lock_add(rec->conn, e->qel_id, layer_id, code, e->area);
    if (rc != SE_SUCCESS) {
      free(e);
      return rc;
    }
    e->recorded = 1;
  }
  // Pushed only once the row stands or the cover is known, so a refused lock leaves no trace in
  // the list.
  S_push(&rec->layer_lock_list, e);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Code 4 is an area lock, so a null area is refused by SM_lock_add with SE_INVALID_PARAM_VALUE.
extern "C" int SM_autolock_add(SM_ServerRecord *rec, int32_t layer_id, const int64_t *area) try {
  return SM_lock_add(rec, layer_id, 4, area);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_lock_modify(SM_ServerRecord *rec, int32_t layer_id, int32_t code,
                              const int64_t *area) try {
  if (!rec) return SE_INVALID_POINTER;
  if (rec->bypass_shared) return SE_SUCCESS;
  int32_t owner = S_owner(rec);
  // The local list decides whether there is something to modify. An automatic lock alone does not
  // count, so the call then answers SE_TABLE_NOT_LOCKED without going to the database.
  if (!S_find(rec->layer_lock_list, [&](const SM_LayerLockEntry &e) {
        return e.layer_id == layer_id && e.qel_id == owner && e.code != 4;
      }))
    return SE_TABLE_NOT_LOCKED;
  return DBS_layer_lock_modify(rec->conn, owner, layer_id, code, area);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_lock_delete(SM_ServerRecord *rec, int32_t layer_id) try {
  if (!rec) return SE_INVALID_POINTER;
  if (rec->bypass_shared) return SE_SUCCESS;
  return S_layer_delete(rec, layer_id, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_autolock_delete(SM_ServerRecord *rec, int32_t layer_id) try {
  if (!rec) return SE_INVALID_POINTER;
  if (rec->bypass_shared) return SE_SUCCESS;
  return S_layer_delete(rec, layer_id, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void SM_locks_delete_user(SM_ServerRecord *rec, int32_t qel_id) try {
  if (!rec) return;
  // Rows taken while a proxy was active stand under the proxy's id, which a delete by qel_id alone
  // would not reach.
  if (S_proxy_active(rec)) db_layer_locks_delete_for_proxies(rec->conn);
  DBS_layer_lock_delete_user(rec->conn, qel_id);
  S_free_list(&rec->layer_lock_list);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// ---- State locks ------------------------------------------------------------------

extern "C" int SM_state_lock_add(SM_ServerRecord *rec, int64_t state_id, int32_t code) try {
  if (!rec) return SE_INVALID_POINTER;
  if (rec->bypass_shared) return SE_SUCCESS;
  // Made as recorded, which suits the path that writes a row; the covered path below sets it back
  // to 0.
  SM_StateLockEntry *e = S_state_entry(rec, state_id, code, 1);
  if (!e) return SE_OUT_OF_MEMORY;
  int32_t owner = e->lock.qel_id;
  auto mine = [&](const SM_StateLockEntry &x) {
    return x.lock.state_id == state_id && x.lock.qel_id == owner;
  };
  // An exclusive lock covers both automatic kinds, a shared one only the shared kind. Code 4 is
  // covered by 2 or 3. Code 5 under code 2 is not, since 2 is not exclusive and 5 is, so it goes
  // on to the database.
  if (code >= 4) {
    SM_StateLockEntry *cover = S_find(rec->state_lock_list, [&](const SM_StateLockEntry &x) {
      return mine(x) && (S_exclusive_state_code(x.lock.lock_type) ||
                         S_exclusive_state_code(x.lock.lock_type) == S_exclusive_state_code(code));
    });
    // The cover is explicit: the automatic lock is kept as an unrecorded entry, so that deleting
    // the explicit lock can find it.
    if (cover && cover->lock.lock_type < 4) {
      e->recorded = 0;
      S_push(&rec->state_lock_list, e);
      return SE_SUCCESS;
    }
    // The cover is itself automatic, so no second entry is made and automatic state locks do not
    // nest. Two adds of code 4 on state 20 leave one entry; the first automatic delete releases it
    // and a second one answers SE_TABLE_NOT_LOCKED.
    if (cover) {
      free(e);
      return SE_SUCCESS;
    }
  }
  int rc = DBS_state_lock_add(rec->conn, owner, state_id, code);
  if (rc != SE_SUCCESS) {
    free(e);
    return rc;
  }
  // A new explicit lock takes the place of the owner's earlier one on the state. This waits for
  // the database's consent, so a refusal keeps the old entry, and it precedes the push, since the
  // predicate would otherwise pick the new entry.
  if (code < 4)
    S_unlink_first(&rec->state_lock_list,
                   [&](const SM_StateLockEntry &x) { return mine(x) && x.lock.lock_type < 4; });
  S_push(&rec->state_lock_list, e);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_state_lock_delete(SM_ServerRecord *rec, int64_t state_id, int32_t automatic) try {
  if (!rec) return SE_INVALID_POINTER;
  if (rec->bypass_shared) return SE_SUCCESS;
  int32_t owner = S_owner(rec);
  auto mine = [&](const SM_StateLockEntry &x) {
    return x.lock.state_id == state_id && x.lock.qel_id == owner;
  };
  if (automatic) {
    // No row was written for this lock, so removing the entry releases it without a database call.
    if (S_unlink_first(&rec->state_lock_list, [&](const SM_StateLockEntry &x) {
          return mine(x) && x.lock.lock_type >= 4 && !x.recorded;
        }))
      return SE_SUCCESS;
    if (!S_find(rec->state_lock_list,
                [&](const SM_StateLockEntry &x) { return mine(x) && x.lock.lock_type >= 4; }))
      return SE_TABLE_NOT_LOCKED;
  } else {
    if (!S_find(rec->state_lock_list,
                [&](const SM_StateLockEntry &x) { return mine(x) && x.lock.lock_type < 4; }))
      return SE_TABLE_NOT_LOCKED;
    // Only an automatic shared lock (code 4) is written when its cover goes.
    SM_StateLockEntry *covered = S_find(rec->state_lock_list, [&](const SM_StateLockEntry &x) {
      return mine(x) && x.lock.lock_type == 4 && !x.recorded;
    });
    // Same order as for layers: the covered lock gets its row while the explicit one still stands,
    // and a covered lock that cannot be written is dropped from the list.
    if (covered) {
      if (DBS_state_lock_add(rec->conn, owner, state_id, covered->lock.lock_type) == SE_SUCCESS)
        covered->recorded = 1;
      else
        S_unlink_first(&rec->state_lock_list,
                       [&](const SM_StateLockEntry &x) { return &x == covered; });
    }
  }
  int rc = DBS_state_lock_delete(rec->conn, owner, state_id, automatic);
  // The entry outlives an I/O error because the row may still be there; after other results it is
  // removed.
  if (rc == SE_DB_IO_ERROR) return rc;
  // Codes of 4 or more count as automatic. Deleting an explicit code 3 therefore passes over the
  // code 4 entry written just before.
  S_unlink_first(&rec->state_lock_list, [&](const SM_StateLockEntry &x) {
    return mine(x) && (x.lock.lock_type >= 4) == (automatic != 0);
  });
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Notes a lock in the list without touching the database. The entry is marked recorded, so the
// caller must make sure the row already exists under the current owner. There is no bypass_shared
// test here.
extern "C" int SM_state_lock_record(SM_ServerRecord *rec, int64_t state_id, int32_t code) try {
  if (!rec) return SE_INVALID_POINTER;
  SM_StateLockEntry *e = S_state_entry(rec, state_id, code, 1);
  if (!e) return SE_OUT_OF_MEMORY;
  S_push(&rec->state_lock_list, e);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void SM_state_locks_delete_user(SM_ServerRecord *rec, int32_t qel_id) try {
  if (!rec) return;
  if (S_proxy_active(rec)) db_state_locks_delete_for_proxies(rec->conn);
  DBS_state_lock_delete_user(rec->conn, qel_id);
  S_free_list(&rec->state_lock_list);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The callback goes on with nonzero and stops with 0, the reverse of the database scans in this
// module. It sees unrecorded entries too, and entries of different owners. It must not remove the
// entry it is given, because the link to the next one is read afterwards.
extern "C" void SM_state_locks_scan_local(SM_ServerRecord *rec,
                                          int (*callback)(state_lock_t *, void *),
                                          void *user_data) try {
  if (!rec || !callback) return;
  for (SM_StateLockEntry *e = rec->state_lock_list; e; e = e->next)
    if (callback(&e->lock, user_data) == 0) return;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// A failed lookup answers 0, the same as an unmarked state, so callers cannot tell the two apart.
extern "C" int SM_state_is_marked(SM_ServerRecord *rec, int64_t state_id) try {
  if (!rec) return 0;
  int32_t marked = 0;
  return DBS_state_is_marked(rec->conn, state_id, &marked) == SE_SUCCESS ? marked : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Table and object locks -------------------------------------------------------

extern "C" int SM_table_lock_add(SM_ServerRecord *rec, int32_t registration_id, int32_t code) try {
  if (!rec) return SE_INVALID_POINTER;
  if (rec->bypass_shared) return SE_SUCCESS;
  int32_t owner = S_owner(rec);
  // An owner has one entry per registration here; a second add changes its code instead of pushing
  // another.
  SM_TableLockEntry *e = S_find(rec->table_lock_list, [&](const SM_TableLockEntry &x) {
    return x.registration_id == registration_id && x.qel_id == owner;
  });
  if (e) {
    // The same code is already held, so no database call is needed.
    if (e->code == code) return SE_SUCCESS;
    // The entry takes the new code first and gets the old one back if the lock table refuses, so
    // after a refusal it still describes the row that stands.
    int old = e->code;
    e->code = code;
    int rc = DBS_table_lock_add(rec->conn, owner, registration_id, code);
    if (rc != SE_SUCCESS) e->code = old;
    return rc;
  }
  e = static_cast<SM_TableLockEntry *>(calloc(1, sizeof(SM_TableLockEntry)));
  if (!e) return SE_OUT_OF_MEMORY;
  *e = {owner, registration_id, code, nullptr};
  int rc = DBS_table_lock_add(rec->conn, owner, registration_id, code);
  if (rc != SE_SUCCESS) {
    free(e);
    return rc;
  }
  S_push(&rec->table_lock_list, e);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_table_lock_delete(SM_ServerRecord *rec, int32_t registration_id) try {
  if (!rec) return SE_INVALID_POINTER;
  if (rec->bypass_shared) return SE_SUCCESS;
  int32_t owner = S_owner(rec);
  // The row is deleted without asking the list first, so the lock table decides what a missing
  // lock means. The entry goes only on success, whereas layer and state deletes keep theirs only
  // after an I/O error.
  int rc = DBS_table_lock_delete(rec->conn, owner, registration_id);
  if (rc != SE_SUCCESS) return rc;
  S_unlink_first(&rec->table_lock_list, [&](const SM_TableLockEntry &x) {
    return x.registration_id == registration_id && x.qel_id == owner;
  });
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_table_locks_delete_user(SM_ServerRecord *rec, int32_t qel_id) try {
  if (!rec) return SE_INVALID_POINTER;
  // Proxy rows stand under other ids than qel_id and need their own delete.
  if (S_proxy_active(rec)) db_table_locks_delete_for_proxies(rec->conn);
  return DBS_table_lock_delete_user(rec->conn, qel_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_object_lock_add(SM_ServerRecord *rec, const object_lock_t *lock,
                                  int32_t code) try {
  if (!rec) return SE_INVALID_POINTER;
  if (rec->bypass_shared) return SE_SUCCESS;
  // Object locks have no local list: the caller's record goes straight to the lock table, and
  // S_owner is not applied to it.
  return DBS_object_lock_add(rec->conn, lock, code);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_object_lock_delete(SM_ServerRecord *rec, const object_lock_t *lock,
                                     int32_t automatic) try {
  if (!rec) return SE_INVALID_POINTER;
  if (rec->bypass_shared) return SE_SUCCESS;
  return DBS_object_lock_delete(rec->conn, lock, automatic);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_object_locks_delete_user(SM_ServerRecord *rec, int32_t qel_id) try {
  if (!rec) return SE_INVALID_POINTER;
  if (S_proxy_active(rec)) db_object_locks_delete_for_proxies(rec->conn);
  return DBS_object_lock_delete_user(rec->conn, qel_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Display -------------------------------------------------------------------------

extern "C" void SM_lock_display(const layer_lock_t *l, SE_ERRLOG log, int32_t number,
                                int32_t area) try {
  if (!l) return;
  char line[1024] = {0};
  const char *name = S_name(kLayerNames, 5, l->lock_type);
  // A number of 0 means no numbering and leaves out the leading column. The length is kept because
  // the area text is appended at that place.
  int n = number ? snprintf(line, sizeof line, "%3d  QEL Id: %5d, Map Layer: %3d, Lock Type: %s\n",
                            number, l->qel_id, l->layer_id, name)
                 : snprintf(line, sizeof line, "QEL Id: %5d, Map Layer: %3d, Lock Type: %s\n",
                            l->qel_id, l->layer_id, name);
  // Only codes 2 to 4 carry an area. snprintf returns the length it wanted, which can exceed the
  // buffer, so n is checked before it serves as an offset and is subtracted from the size.
  if (area && l->lock_type >= 2 && l->lock_type <= 4 && n > 0 &&
      static_cast<size_t>(n) < sizeof line)
    snprintf(line + n, sizeof line - static_cast<size_t>(n),
             "    Lock Area: minx: %.0f, miny: %.0f, maxx: %.0f, maxy: %.0f\n",
             static_cast<double>(l->minx), static_cast<double>(l->miny),
             static_cast<double>(l->maxx), static_cast<double>(l->maxy));
  S_print(log, line);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The unnamed last parameter gives this the same shape as SM_lock_display; a state lock has no
// area to show.
extern "C" void SM_state_lock_display(const state_lock_t *l, SE_ERRLOG log, int32_t number,
                                      int32_t) try {
  if (!l) return;
  char line[1024] = {0};
  const char *name = S_name(kStateNames, 7, l->lock_type);
  // Widened to match the %lld in the formats, whatever type int64_t is on the platform.
  long long state = l->state_id;
  if (number)
    snprintf(line, sizeof line, "%3d  QEL Id: %5d, State: %3lld, Lock Type: %s\n", number,
             l->qel_id, state, name);
  else
    snprintf(line, sizeof line, "QEL Id: %5d, State: %3lld, Lock Type: %s\n", l->qel_id, state,
             name);
  S_print(log, line);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void SM_table_lock_display(const table_lock_t *l, SE_ERRLOG log, int32_t number,
                                      int32_t) try {
  if (!l) return;
  char line[1024] = {0};
  const char *name = S_name(kTableNames, 3, l->lock_type);
  if (number)
    snprintf(line, sizeof line, "%3d  QEL Id: %5d, table: %3d, Lock Type: %s\n", number, l->qel_id,
             l->registration_id, name);
  else
    snprintf(line, sizeof line, "QEL Id: %5d, table: %3d, Lock Type: %s\n", l->qel_id,
             l->registration_id, name);
  S_print(log, line);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void SM_object_lock_display(const object_lock_t *l, SE_ERRLOG log, int32_t number,
                                       int32_t) try {
  if (!l) return;
  char line[1024] = {0};
  const char *name = S_name(kObjectNames, 3, l->lock_type);
  // Turned into text here because the line shows the application by name, not by id.
  const char *app = S_application(l->application_id);
  if (number)
    snprintf(
        line, sizeof line,
        "%3d  QEL Id: %5d, Object Id: %3d, Object Type: %3d Application: [%s]  Lock Type: %s\n",
        number, l->qel_id, l->object_id, l->object_type, app, name);
  else
    snprintf(line, sizeof line,
             "QEL Id: %5d, Object Id: %3d, Object Type: %3d Application: [%s]  Lock Type: %s\n",
             l->qel_id, l->object_id, l->object_type, app, name);
  S_print(log, line);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// ---- Reading the lock tables ----------------------------------------------------------

extern "C" int SM_locks_display_used(SM_ServerRecord *rec, void (*callback)(layer_lock_t *)) try {
  if (!rec) return 0;
  // The heading belongs to the printed form only; a host with its own callback gets just the rows.
  if (!callback) SES_print_qelerr(rec->errlog, 0, "LOCKS IN USE:\n");
  int count = 0;
  // The scan's result is not passed on: a scan that breaks off after three rows gives 3, and one
  // that cannot start gives 0. The inner 0 keeps the scan running, since the host's callback
  // returns nothing.
  S_find_all<layer_lock_t>(S_layer_rows(rec, nullptr), [&](layer_lock_t *r) {
    callback ? callback(r) : SM_lock_display(r, rec->errlog, 0, 1);
    count++;
    return 0;
  });
  return count;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_state_locks_display_used(SM_ServerRecord *rec,
                                           void (*callback)(state_lock_t *)) try {
  if (!rec) return 0;
  if (!callback) SES_print_qelerr(rec->errlog, 0, "STATE LOCKS IN USE:\n");
  int count = 0;
  S_find_all<state_lock_t>(S_state_rows(rec), [&](state_lock_t *r) {
    // Skipped before the count as well, so the returned number matches the rows shown.
    if (r->lock_type == 6) return 0;  // state marks are no locks in use
    callback ? callback(r) : SM_state_lock_display(r, rec->errlog, 0, 1);
    count++;
    return 0;
  });
  return count;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_table_locks_display_used(SM_ServerRecord *rec,
                                           void (*callback)(table_lock_t *)) try {
  if (!rec) return 0;
  if (!callback) SES_print_qelerr(rec->errlog, 0, "TABLE LOCKS IN USE:\n");
  int count = 0;
  S_find_all<table_lock_t>(S_table_rows(rec, nullptr), [&](table_lock_t *r) {
    callback ? callback(r) : SM_table_lock_display(r, rec->errlog, 0, 1);
    count++;
    return 0;
  });
  return count;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_object_locks_display_used(SM_ServerRecord *rec,
                                            void (*callback)(object_lock_t *)) try {
  if (!rec) return 0;
  if (!callback) SES_print_qelerr(rec->errlog, 0, "OBJECT LOCKS IN USE:\n");
  int count = 0;
  // Works on the rows of the instance's lock table, not on those of this record alone.
  S_find_all<object_lock_t>(S_object_rows(rec, nullptr), [&](object_lock_t *r) {
    callback ? callback(r) : SM_object_lock_display(r, rec->errlog, 0, 1);
    count++;
    return 0;
  });
  return count;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_locks_find_on_layer(SM_ServerRecord *rec, int32_t layer_id, void *,
                                      int (*callback)(void *, layer_lock_t *),
                                      void *user_data) try {
  if (!rec || !callback) return SE_INVALID_POINTER;
  // Room for the longest case: the fixed text has 11 characters and an int32_t at most 11, so 22
  // and the terminator fit in 40.
  SE_WCHAR condition[40];
  SES_wsnprintf(condition, 40, "layer_id = %d", layer_id);
  return S_layer_find(rec, condition, callback, user_data);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_locks_find_on_table(SM_ServerRecord *rec, int32_t registration_id, void *,
                                      int (*callback)(void *, table_lock_t *),
                                      void *user_data) try {
  if (!rec || !callback) return SE_INVALID_POINTER;
  // The fixed text has 18 characters here, so with the longest number 29 and the terminator fit in
  // 48.
  SE_WCHAR condition[48];
  SES_wsnprintf(condition, 48, "registration_id = %d", registration_id);
  return S_table_find(rec, condition, callback, user_data);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The get-all forms: every row of a lock table, as the find operations
// without a condition.
extern "C" int SM_layer_locks_get_all(void *, SM_ServerRecord *rec, void *user_data,
                                      int (*callback)(void *, layer_lock_t *)) try {
  if (!rec || !callback) return SE_INVALID_POINTER;
  return S_layer_find(rec, nullptr, callback, user_data);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_state_locks_get_all(void *, SM_ServerRecord *rec, void *user_data,
                                      int (*callback)(void *, state_lock_t *)) try {
  // Unlike SM_state_locks_display_used, this form also delivers state marks (code 6).
  if (!rec || !callback) return SE_INVALID_POINTER;
  return S_find_all<state_lock_t>(S_state_rows(rec),
                                  [&](state_lock_t *r) { return callback(user_data, r); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_table_locks_get_all(void *, SM_ServerRecord *rec, void *user_data,
                                      int (*callback)(void *, table_lock_t *)) try {
  if (!rec || !callback) return SE_INVALID_POINTER;
  return S_table_find(rec, nullptr, callback, user_data);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The callback differs from the other get-all forms: it receives the record as its first argument,
// ahead of user_data.
extern "C" int SM_object_locks_get_all(void *, SM_ServerRecord *rec, void *user_data,
                                       int (*callback)(SM_ServerRecord *, void *,
                                                       object_lock_t *)) try {
  if (!rec || !callback) return SE_INVALID_POINTER;
  return S_find_all<object_lock_t>(S_object_rows(rec, nullptr),
                                   [&](object_lock_t *r) { return callback(rec, user_data, r); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_object_locks_find_by_example(SM_ServerRecord *rec, const object_lock_t *example,
                                               void *, int (*callback)(void *, object_lock_t *),
                                               void *user_data) try {
  if (!rec || !example || !callback) return SE_INVALID_POINTER;
  // The longest condition has 86 characters: 23, 25 and 28 for the three parts with 11-character
  // numbers, and twice 5 for " AND ". A further part needs this sum done again.
  SE_WCHAR condition[128] = {0};
  struct {
    const char *text;
    int32_t value;
  } parts[] = {{"OBJECT_ID = %d", example->object_id},
               {"OBJECT_TYPE = %d", example->object_type},
               {"APPLICATION_ID = %d", example->application_id}};
  // Zero fields of the example are left out and so match anything. Object id 7, type 0 and
  // application 999 give "OBJECT_ID = 7 AND APPLICATION_ID = 999".
  for (const auto &p : parts) {
    if (p.value == 0) continue;
    // The length is measured again for each part and after the joining word, so each piece lands
    // on the terminator of the one before. The first part finds 0 and gets no " AND ".
    size_t used = SES_wstrlen(condition);
    if (used) {
      SES_wsnprintf(condition + used, 128 - used, " AND ");
      used = SES_wstrlen(condition);
    }
    SES_wsnprintf(condition + used, 128 - used, p.text, p.value);
  }
  // A scan that cannot start, fails or ends gives 0; only the callback's
  // nonzero answer comes back.
  int answer = 0;
  // The answer is kept outside the scan because S_find_all turns SE_FINISHED into success; a
  // callback that stops with SE_FINISHED gets that very value back to the caller here.
  S_find_all<object_lock_t>(S_object_rows(rec, condition),
                            [&](object_lock_t *r) { return answer = callback(user_data, r); });
  return answer;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
