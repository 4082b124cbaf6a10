/* errlog.cpp -- the host error log: handles, the default log, line writes
 * and the capture hook for tests.
 *
 * Invariants:
 *   1. A line is formatted completely before the log's lock is taken, and
 *      written with one fwrite + fflush under it: lines never interleave.
 *   2. The default log lives for the whole process (never closed), so it may
 *      be used from static destructors and from any thread.
 *   3. Without QEL_ERRLOG the default log writes errors and notices (level
 *      0) to stderr and nothing more, unless the host sets its level.
 * Status texts are in status.cpp; the formatter in format.cpp.
 */
#include "qel_log.h"
#include "qel_status.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include "format_internal.h"

struct qel_errlog {
  FILE *fp = nullptr;
  bool owned = false;
  std::atomic<int> max_level{1};
  std::atomic<bool> level_set{false};  // the host chose the limit
  SES_errlog_writer writer = nullptr;  // lines go to the host instead of fp
  void *writer_context = nullptr;
  std::mutex lock;
};

namespace {

std::mutex g_hook_lock;
std::atomic<bool> g_hook_set{false};
SES_errlog_hook g_hook = nullptr;
void *g_hook_context = nullptr;

qel_errlog *S_default_log() {
  static qel_errlog *log = [] {
    auto *l = new qel_errlog;
    const char *path = std::getenv("QEL_ERRLOG");
    l->fp = path && *path ? std::fopen(path, "a") : nullptr;
    l->owned = l->fp != nullptr;
    if (!l->fp) {
      // Nobody asked for a log: only errors and notices reach stderr.
      l->fp = stderr;
      l->max_level.store(0);
    }
    return l;
  }();
  return log;
}

/* Format the message as UTF-8 without leading or trailing line breaks. */
void S_render(std::string &line, const char *fmt, va_list ap) {
  thread_local std::u16string text;
  text.clear();
  qel::vformat(text, fmt, ap);
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == u'\n' || text[b] == u'\r')) b++;
  while (e > b && (text[e - 1] == u'\n' || text[e - 1] == u'\r')) e--;
  line.clear();
  qel::to_utf8(line, text.data() + b, e - b);
}

/* Hand the line to the capture hook; false when none is set. */
bool S_capture(SE_ERRLOG log, int level, const std::string &line) {
  if (!g_hook_set.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> guard(g_hook_lock);
  if (!g_hook) return false;
  g_hook(g_hook_context, log, level, line.c_str());
  return true;
}

void S_write_line(qel_errlog *log, int level, const std::string &line) {
  if (log->writer) {
    std::lock_guard<std::mutex> guard(log->lock);
    log->writer(log->writer_context, level, line.c_str());
    return;
  }
  char prefix[64];
  const time_t now = time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  size_t n = strftime(prefix, sizeof prefix, "%Y-%m-%d %H:%M:%S", &tm_now);
  snprintf(prefix + n, sizeof prefix - n, " [%ld] L%d ", long(getpid()), level);
  thread_local std::string out;
  out.assign(prefix);
  out += line;
  out += '\n';
  std::lock_guard<std::mutex> guard(log->lock);
  fwrite(out.data(), 1, out.size(), log->fp);
  fflush(log->fp);
}

}  // namespace

extern "C" {

int SES_errlog_open(const char *path, SE_ERRLOG *out) {
  if (out == nullptr) return SE_INVALID_POINTER;
  *out = nullptr;
  auto *log = new (std::nothrow) qel_errlog;
  if (!log) return SE_OUT_OF_MEMORY;
  log->fp = path ? std::fopen(path, "a") : stderr;
  if (!log->fp) {
    delete log;
    return SE_FAILURE;
  }
  log->owned = path != nullptr;
  *out = log;
  return SE_SUCCESS;
}

int SES_errlog_open_writer(SES_errlog_writer writer, void *context, SE_ERRLOG *out) {
  if (out == nullptr) return SE_INVALID_POINTER;
  *out = nullptr;
  if (writer == nullptr) return SE_INVALID_POINTER;
  auto *log = new (std::nothrow) qel_errlog;
  if (!log) return SE_OUT_OF_MEMORY;
  log->writer = writer;
  log->writer_context = context;
  *out = log;
  return SE_SUCCESS;
}

void SES_errlog_close(SE_ERRLOG log) {
  if (!log || log == S_default_log()) return;
  if (log->owned && log->fp) std::fclose(log->fp);
  delete log;
}

void SES_errlog_set_level(SE_ERRLOG log, int max_level) {
  qel_errlog *target = log ? log : S_default_log();
  target->max_level.store(max_level);
  target->level_set.store(true);
}

int SES_vprint_qelerr(SE_ERRLOG log, int level, const char *fmt, va_list ap) {
  if (fmt == nullptr) return SE_INVALID_POINTER;
  try {
    /* the default log is made on first use, which can run out of memory */
    qel_errlog *target = log ? log : S_default_log();
    int limit = target->max_level.load(std::memory_order_relaxed);
    // A capture stands for a log file: the default log then keeps what a
    // file named by QEL_ERRLOG would.
    if (!log && !target->level_set.load() && g_hook_set.load(std::memory_order_acquire)) limit = 1;
    if (level > limit) return SE_SUCCESS;
    thread_local std::string line;
    S_render(line, fmt, ap);
    if (!S_capture(log, level, line)) S_write_line(target, level, line);
  } catch (...) {
    /* out of memory: the line is lost, the caller is not failed */
  }
  return SE_SUCCESS;
}

int SES_print_qelerr(SE_ERRLOG log, int level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int rc = SES_vprint_qelerr(log, level, fmt, ap);
  va_end(ap);
  return rc;
}

void SES_print_debug(const char *fmt, ...) {
  if (fmt == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  try {
    std::u16string text;
    qel::vformat(text, fmt, ap);
    std::string out;
    qel::to_utf8(out, text.data(), text.size());
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
  } catch (...) {
  }
  va_end(ap);
}

void SES_errlog_set_capture(SES_errlog_hook hook, void *context) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_hook = hook;
  g_hook_context = context;
  g_hook_set.store(hook != nullptr, std::memory_order_release);
}

}  // extern "C"
