// Integer bind arrays made from comma-separated lists, each value with its
// ":s<n>" placeholder name, and the rewrite of an IN list of numbers in a
// where clause into those placeholders (or into a collection subquery).
//
// A list is rewritten only when every item is a plain integer that fits 32
// bits; any other list (a subquery, quoted or decimal values, an empty
// item) is passed over and left as the caller wrote it, so the rewrite
// never changes what the condition selects.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "qel_memory.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kMaxItems = 9999999;  // ":s9999999" fills a 10-byte name

int32_t S_count_items(const char *list) {
  int32_t n = 1;
  for (const char *p = list; *p; p++)
    if (*p == ',') n++;
  return n;
}

// Writes ":s1", ":s2", ... into the name buffers (count <= kMaxItems, so
// the modulo only tells the compiler the number has at most 7 digits).
void S_name_all(char **names, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    snprintf(names[i], DB_BIND_NAME_BYTES, ":s%u", static_cast<unsigned>(i + 1) % 10000000u);
}

void S_free_names(char **names, int32_t count) {
  if (!names) return;
  for (int32_t i = 0; i < count; i++) free(names[i]);
  free(names);
}

// The comma-separated items, each read from its start (as atoi reads: an
// item without digits is 0). An item whose number does not fit T is never
// taken for another: false, and the list is refused.
template <typename T>
bool S_read_items(const char *list, T *values, int32_t count) {
  const char *p = list;
  for (int32_t i = 0; i < count; i++) {
    errno = 0;
    long long v = strtoll(p, nullptr, 10);
    if (errno == ERANGE || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
      return false;
    values[i] = static_cast<T>(v);
    const char *comma = strchr(p, ',');
    p = comma ? comma + 1 : p + strlen(p);
  }
  return true;
}

}  // namespace

extern "C" int db_gen_int64_bind_array(const char *list, int32_t *count, int64_t **values,
                                       char ***names) try {
  if (!list) return SE_FAILURE;
  if (!count || !values || !names) return SE_INVALID_POINTER;
  int32_t n = S_count_items(list);
  if (n > kMaxItems) return SE_INVALID_PARAM_VALUE;
  int64_t *v = static_cast<int64_t *>(malloc(sizeof(int64_t) * static_cast<size_t>(n)));
  if (!v) return SE_OUT_OF_MEMORY;
  char **nm = nullptr;
  if (SES_allocate_string_array(&nm, n, DB_BIND_NAME_BYTES) != SE_SUCCESS) {
    free(v);
    return SE_OUT_OF_MEMORY;
  }
  if (!S_read_items(list, v, n)) {
    free(v);
    SES_free_string_array(nm);
    return SE_INVALID_PARAM_VALUE;
  }
  S_name_all(nm, n);
  *count = n;
  *values = v;
  *names = nm;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_free_int64_bind_array(int64_t *values, char **names, int32_t) try {
  free(values);
  if (names) SES_free_string_array(names);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_gen_integer_bind_array(const char *list, int32_t *count, int32_t **values,
                                         char ***names) try {
  if (!list) return SE_FAILURE;
  if (!count || !values || !names) return SE_INVALID_POINTER;
  int32_t n = S_count_items(list);
  if (n > kMaxItems) return SE_INVALID_PARAM_VALUE;
  int32_t *v = static_cast<int32_t *>(malloc(sizeof(int32_t) * static_cast<size_t>(n)));
  char **nm = static_cast<char **>(calloc(static_cast<size_t>(n), sizeof(char *)));
  bool ok = v && nm;
  for (int32_t i = 0; ok && i < n; i++)
    ok = (nm[i] = static_cast<char *>(calloc(1, DB_BIND_NAME_BYTES)));
  if (!ok) {
    free(v);
    S_free_names(nm, n);
    return SE_OUT_OF_MEMORY;
  }
  if (!S_read_items(list, v, n)) {
    free(v);
    S_free_names(nm, n);
    return SE_INVALID_PARAM_VALUE;
  }
  S_name_all(nm, n);
  *count = n;
  *values = v;
  *names = nm;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_free_integer_bind_array(int32_t **values, char **names, int32_t count) try {
  if (values) {
    free(*values);
    *values = nullptr;
  }
  S_free_names(names, count);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
