// The connection's two string pools: numbered UTF-16 and 8-bit conversion
// buffers behind TOWSTR and TOASTR, so that statement building converts
// short texts without allocating. The pools are cleared at log-on and freed
// at disconnect (logon.cpp, disconnect.cpp). Also the two connection
// settings the streams ask for: the array size of the server configuration
// and the host's feature-id ranges.
//
// Invariants:
//   1. Slot n is entry n - 1 of the arrays; count entries exist.
//   2. Every buffer holds at least 1024 units (bytes) and never shrinks.
//   3. A failed growth leaves every buffer and capacity as it was.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "db_server_config.h"
#include "qel_convert.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int kMinBuffer = 1024;
constexpr int kFirstSlots = 10;

SE_WCHAR S_wquestion[] = u"?";
char S_aquestion[] = "?";

// One pool seen through its three fields; Unit is SE_WCHAR or char.
template <typename Unit>
struct Pool {
  int32_t &count;
  int32_t *&sizes;
  Unit **&buffers;
};

template <typename Unit>
int S_grow_slot(Pool<Unit> pool, int index, int need) {
  if (pool.sizes[index] >= need) return SE_SUCCESS;
  void *grown = realloc(pool.buffers[index], static_cast<size_t>(need) * sizeof(Unit));
  if (!grown) return SE_OUT_OF_MEMORY;
  pool.buffers[index] = static_cast<Unit *>(grown);
  pool.sizes[index] = need;
  return SE_SUCCESS;
}

template <typename Unit>
int S_add_slots(Pool<Unit> pool, int slots, int need) {
  void *buffers = realloc(pool.buffers, static_cast<size_t>(slots) * sizeof(Unit *));
  if (!buffers) return SE_OUT_OF_MEMORY;
  pool.buffers = static_cast<Unit **>(buffers);
  void *sizes = realloc(pool.sizes, static_cast<size_t>(slots) * sizeof(int32_t));
  if (!sizes) return SE_OUT_OF_MEMORY;
  pool.sizes = static_cast<int32_t *>(sizes);
  int units = need > kMinBuffer ? need : kMinBuffer;
  for (int i = pool.count; i < slots; i++) {
    pool.buffers[i] = static_cast<Unit *>(malloc(static_cast<size_t>(units) * sizeof(Unit)));
    if (!pool.buffers[i]) {
      for (int j = pool.count; j < i; j++) free(pool.buffers[j]);
      return SE_OUT_OF_MEMORY;
    }
    pool.sizes[i] = units;
  }
  pool.count = slots;
  return SE_SUCCESS;
}

template <typename Unit>
int S_alloc_pool(Pool<Unit> pool, int slot, int need) {
  if (slot < 1 || need < 0) return SE_INVALID_PARAM_VALUE;
  if (pool.count >= slot) return S_grow_slot(pool, slot - 1, need);
  int slots = (pool.count == 0 && slot <= kFirstSlots) ? kFirstSlots : slot;
  return S_add_slots(pool, slots, need);
}

// Bytes the UTF-8 form of a UTF-16 text takes (a lone surrogate becomes
// one '?').
size_t S_utf8_bytes(const SE_WCHAR *text, size_t units) {
  size_t bytes = 0;
  for (size_t i = 0; i < units; i++) {
    SE_WCHAR c = text[i];
    bool pair = c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) {
      bytes += 4;
      i++;
    } else {
      bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 1 : 3;
    }
  }
  return bytes;
}

}  // namespace

extern "C" int S_alloc_wstr_pool(DB_ConnectionRecord *conn, int slot, int units) {
  if (!conn) return SE_INVALID_POINTER;
  return S_alloc_pool(
      Pool<SE_WCHAR>{conn->wstr_pool_count, conn->wstr_pool_sizes, conn->wstr_pool_buffers}, slot,
      units);
}

extern "C" int S_alloc_astr_pool(DB_ConnectionRecord *conn, int slot, int bytes) {
  if (!conn) return SE_INVALID_POINTER;
  return S_alloc_pool(
      Pool<char>{conn->astr_pool_count, conn->astr_pool_sizes, conn->astr_pool_buffers}, slot,
      bytes);
}

extern "C" SE_WCHAR *TOWSTR(DB_ConnectionRecord *conn, const char *text, int slot) {
  if (!conn || !text) return S_wquestion;
  size_t bytes = strlen(text);
  if (bytes >= INT_MAX) return S_wquestion;
  if (S_alloc_wstr_pool(conn, slot, static_cast<int>(bytes) + 1) != SE_SUCCESS) return S_wquestion;
  SE_WCHAR *out = conn->wstr_pool_buffers[slot - 1];
  SES_WCharsFromAChars(out, text, -1);
  return out;
}

// The slot is asked for twice the units plus one bytes, or more when the
// UTF-8 form of the text is longer than that (three bytes a unit), so that
// the conversion never writes past the buffer.
extern "C" char *TOASTR(DB_ConnectionRecord *conn, const SE_WCHAR *text, int slot) {
  if (!conn || !text) return S_aquestion;
  size_t units = SES_wstrlen(text);
  size_t need = 2 * units + 1;
  size_t exact = S_utf8_bytes(text, units) + 1;
  if (exact > need) need = exact;
  if (need >= INT_MAX) return S_aquestion;
  if (S_alloc_astr_pool(conn, slot, static_cast<int>(need)) != SE_SUCCESS) return S_aquestion;
  char *out = conn->astr_pool_buffers[slot - 1];
  SES_awstrcpy(out, text);
  return out;
}

extern "C" void db_get_string_pool_handle(DB_ConnectionRecord *conn,
                                          DB_SQLstringPoolNode **out) try {
  if (conn && out) *out = &conn->sql_string_pool;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {
constexpr int32_t kDefaultMaxArraySize = 100;  // MAXARRAYSIZE without a configuration
}

extern "C" int32_t db_conn_get_max_arr_size(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->server_config) return kDefaultMaxArraySize;
  return conn->server_config->MAXARRAYSIZE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int32_t db_layer_get_fid_range(DB_StreamRecord *stream, int32_t count) try {
  DB_ConnectionRecord *conn = stream ? stream->connection : nullptr;
  if (!conn || !conn->host_block.host_fid_range_cb || !stream->layer) return -1;
  return conn->host_block.host_fid_range_cb(conn->host_block.host_context, stream->layer->layer_id,
                                            count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
